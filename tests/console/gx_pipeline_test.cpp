// The numbers of the pixel pipeline: TEV arithmetic, lighting, fog, texture
// coordinate generation, indirect lookups and the pixel formats, each read
// back from EFB pixels of small draws.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <random>
#include <vector>

#include "console/gx.h"
#include "console/gx_internal.h"
#include "console/gx_state.h"
#include "console/mtx.h"

namespace {

// A 64 × 64 frame in screen space: logical units are pixels, (0, 0) top left.
void beginFlat()
{
    GXInit(nullptr, 0);
    GXSetViewport(0, 0, 64, 64, 0, 1);
    GXSetScissor(0, 0, 64, 64);
    Mtx44 o;
    C_MTXOrtho(o, 0, 64, 0, 64, 0, 100);
    GXSetProjection(o, GX_ORTHOGRAPHIC);
    Mtx m;
    PSMTXIdentity(m);
    GXLoadPosMtxImm(m, GX_PNMTX0);
    GXLoadNrmMtxImm(m, GX_PNMTX0);
    GXSetCullMode(GX_CULL_NONE);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
}

// A 16 × 16 square at (0, 0), z = -depth, one normal and colour.
void square(f32 depth, const f32 normal[3], u32 rgba)
{
    static const f32 kCorners[4][2] = { { 0, 0 }, { 16, 0 }, { 16, 16 }, { 0, 16 } };
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    for (const auto& c : kCorners) {
        GXPosition3f32(c[0], c[1], -depth);
        GXNormal3f32(normal[0], normal[1], normal[2]);
        GXColor1u32(rgba);
    }
}

const f32 kFacing[3] = { 0, 0, 1 };

TEST(GXPipeline, TevArithmetic)
{
    // d ± lerp(a, b, c), then bias and scale; a, b, c from the registers.
    struct {
        const char* what;
        u8 op, bias, scale, clamp;
        GXColor a, b, c, d;
        int expected;   // red of the result
    } cases[] = {
        { "lerp a quarter", GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, { 200 }, { 100 }, { 64 }, { 0 }, 175 },
        { "c = 255 is the whole of b", GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, { 200 }, { 100 }, { 255 }, { 0 }, 100 },
        { "plus d", GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, { 10 }, { 0 }, { 0 }, { 20 }, 30 },
        { "subtract", GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, 1, { 50 }, { 0 }, { 0 }, { 120 }, 70 },
        { "subtract below zero clamps", GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, 1, { 150 }, { 0 }, { 0 }, { 120 }, 0 },
        { "add half", GX_TEV_ADD, GX_TB_ADDHALF, GX_CS_SCALE_1, 1, { 10 }, { 0 }, { 0 }, { 0 }, 138 },
        { "subtract half", GX_TEV_ADD, GX_TB_SUBHALF, GX_CS_SCALE_1, 1, { 200 }, { 0 }, { 0 }, { 0 }, 72 },
        { "times two", GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, 1, { 100 }, { 0 }, { 0 }, { 10 }, 220 },
        { "times two saturates", GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, 1, { 200 }, { 0 }, { 0 }, { 0 }, 255 },
        { "times four", GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_4, 1, { 30 }, { 0 }, { 0 }, { 0 }, 120 },
        { "halved", GX_TEV_ADD, GX_TB_ZERO, GX_CS_DIVIDE_2, 1, { 201 }, { 0 }, { 0 }, { 0 }, 100 },
        { "compare red greater: d + c", GX_TEV_COMP_R8_GT, 0, 0, 1, { 90 }, { 80 }, { 33 }, { 7 }, 40 },
        { "compare red greater fails: d", GX_TEV_COMP_R8_GT, 0, 0, 1, { 80 }, { 80 }, { 33 }, { 7 }, 7 },
        { "compare red equal: d + c", GX_TEV_COMP_R8_EQ, 0, 0, 1, { 80 }, { 80 }, { 33 }, { 7 }, 40 },
    };
    for (const auto& c : cases) {
        beginFlat();
        GXSetTevColor(GX_TEVREG0, c.a);
        GXSetTevColor(GX_TEVREG1, c.b);
        GXSetTevColor(GX_TEVREG2, c.c);
        GXSetTevColor(GX_TEVPREV, c.d);
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_C0, GX_CC_C1, GX_CC_C2, GX_CC_CPREV);
        GXSetTevColorOp(GX_TEVSTAGE0, (GXTevOp)c.op, (GXTevBias)c.bias, (GXTevScale)c.scale, c.clamp, GX_TEVPREV);
        square(1, kFacing, 0xFFFFFFFF);
        EXPECT_EQ(gxEfbColor(5, 5).r, c.expected) << c.what;
    }
}

// An unclamped stage keeps a negative value for the next stage to use.
TEST(GXPipeline, UnclampedRegistersCarryNegativeValues)
{
    beginFlat();
    GXSetNumTevStages(2);
    GXSetTevColor(GX_TEVREG0, { 100, 0, 0, 0 });
    GXSetTevColor(GX_TEVPREV, { 40, 0, 0, 0 });
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_C0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, GX_FALSE, GX_TEVREG1);   // -60
    GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C1);
    GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ADDHALF, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    square(1, kFacing, 0xFFFFFFFF);
    EXPECT_EQ(gxEfbColor(5, 5).r, 128 - 60);
}

// One white light: diffuse n·L, and the specular attenuation the back end
// programs (a = cos², k = s + (1 − s)·cos² with s half the shininess).
TEST(GXPipeline, DiffuseAndSpecularLighting)
{
    const f32 kS = 0.7071068f;
    struct {
        const char* what;
        u8 diffuse, attn;
        f32 lightDir[3];   // direction the light shines in, eye space
        f32 normal[3];
        f32 expected;      // fraction of the material colour
    } cases[] = {
        { "diffuse head on", GX_DF_CLAMP, GX_AF_NONE, { 0, 0, -1 }, { 0, 0, 1 }, 1.0f },
        { "diffuse at 60 degrees", GX_DF_CLAMP, GX_AF_NONE, { 0, -0.8660254f, -0.5f }, { 0, 0, 1 }, 0.5f },
        { "diffuse from behind is clamped", GX_DF_CLAMP, GX_AF_NONE, { 0, 0, 1 }, { 0, 0, 1 }, 0.0f },
        { "specular along the half-angle", GX_DF_NONE, GX_AF_SPEC, { 0, 0, -1 }, { 0, 0, 1 }, 1.0f },
        { "specular off the half-angle", GX_DF_NONE, GX_AF_SPEC, { -kS, 0, -kS }, { 0, 0, 1 }, -1 },
    };
    for (const auto& c : cases) {
        beginFlat();
        GXSetChanCtrl(GX_COLOR0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT2, (GXDiffuseFn)c.diffuse, (GXAttnFn)c.attn);
        GXSetChanAmbColor(GX_COLOR0A0, { 0, 0, 0, 255 });
        GXSetChanMatColor(GX_COLOR0A0, { 200, 200, 200, 255 });
        GXLightObj light;
        GXInitLightColor(&light, { 255, 255, 255, 255 });
        f32 shininess = 8.0f, k = shininess * 0.5f;
        if (c.attn == GX_AF_SPEC) {
            GXInitSpecularDir(&light, c.lightDir[0], c.lightDir[1], c.lightDir[2]);
            GXInitLightAttn(&light, 0, 0, 1, k, 0, 1 - k);
        } else {
            GXInitLightPos(&light, -c.lightDir[0] * 1e6f, -c.lightDir[1] * 1e6f, -c.lightDir[2] * 1e6f);
            GXInitLightAttn(&light, 1, 0, 0, 1, 0, 0);
        }
        GXLoadLightObjImm(&light, GX_LIGHT2);
        square(1, c.normal, 0xFFFFFFFF);
        f32 expected = c.expected;
        if (expected < 0) {
            // The half-angle of a light 45° off the view axis is 22.5° off the normal.
            f32 cs = cosf(22.5f * 3.14159265f / 180.0f), c2 = cs * cs;
            expected = c2 / (k + (1 - k) * c2);
        }
        EXPECT_NEAR(gxEfbColor(5, 5).r, 200 * expected, 1.5f) << c.what;
    }
}

// The channel's alpha lights separately from its colour, and vertex colour
// can stand for the material.
TEST(GXPipeline, ChannelSourcesAndAmbient)
{
    beginFlat();
    GXSetChanCtrl(GX_COLOR0, GX_TRUE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanCtrl(GX_ALPHA0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanAmbColor(GX_COLOR0A0, { 128, 64, 255, 255 });
    GXSetChanMatColor(GX_COLOR0A0, { 0, 0, 0, 77 });
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    square(1, kFacing, 0xC8C8C8FF);
    GXColor c = gxEfbColor(5, 5);
    EXPECT_NEAR(c.r, 200 * 128 / 255, 4);   // vertex material × ambient (6 bits kept)
    EXPECT_NEAR(c.g, 200 * 64 / 255, 4);
    EXPECT_NEAR(c.b, 200, 4);
    EXPECT_NEAR(c.a, 77, 4);                // the register's alpha, unlit
}

TEST(GXPipeline, LinearFogAtKnownDepths)
{
    for (f32 depth : { 10.0f, 30.0f, 50.0f, 80.0f }) {
        beginFlat();
        GXSetFog(GX_FOG_ORTHO_LIN, 20, 60, 0, 100, { 0, 0, 200, 255 });
        square(depth, kFacing, 0xC80000FF);
        f32 f = (depth - 20) / 40;
        f = f < 0 ? 0 : f > 1 ? 1 : f;
        GXColor c = gxEfbColor(5, 5);
        EXPECT_NEAR(c.r, 200 * (1 - f), 2) << depth;
        EXPECT_NEAR(c.b, 200 * f, 2) << depth;
    }
}

// Each vertex can name its own texture matrix.
TEST(GXPipeline, PerVertexTextureMatrixIndex)
{
    beginFlat();
    // A 4 × 4 texture, columns black, red, green, blue... read with nearest.
    std::vector<u8> rgba(16 * 4, 255), image(gxTexLevelSize(GX_TF_RGBA8, 4, 4));
    for (int i = 0; i < 16; i++) {
        rgba[i * 4 + 0] = (u8)((i % 4) * 80);
        rgba[i * 4 + 1] = (u8)((i / 4) * 80);
        rgba[i * 4 + 2] = 0;
    }
    gxEncodeTexture(image.data(), GX_TF_RGBA8, 4, 4, rgba.data(), nullptr);
    GXTexObj obj;
    GXInitTexObj(&obj, image.data(), 4, 4, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    // Matrix 1 maps every coordinate to texel (2, 1); matrix 2 to (3, 3).
    f32 m1[2][4] = { { 0, 0, 0, 0.625f }, { 0, 0, 0, 0.375f } };
    f32 m2[2][4] = { { 0, 0, 0, 0.875f }, { 0, 0, 0, 0.875f } };
    GXLoadTexMtxImm(m1, GX_TEXMTX1, GX_MTX2x4);
    GXLoadTexMtxImm(m2, GX_TEXMTX2, GX_MTX2x4);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_TEX0MTXIDX, GX_DIRECT);
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    for (u8 index : { (u8)GX_TEXMTX1, (u8)GX_TEXMTX2 }) {
        f32 x = index == GX_TEXMTX1 ? 0 : 32;
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        GXMatrixIndex1u8(index); GXPosition3f32(x, 0, -1); GXTexCoord2f32(0, 0);
        GXMatrixIndex1u8(index); GXPosition3f32(x + 16, 0, -1); GXTexCoord2f32(1, 0);
        GXMatrixIndex1u8(index); GXPosition3f32(x, 16, -1); GXTexCoord2f32(0, 1);
    }
    EXPECT_EQ(gxEfbColor(3, 3).r, 160);
    EXPECT_EQ(gxEfbColor(3, 3).g, 80);
    EXPECT_EQ(gxEfbColor(35, 3).r, 240);
    EXPECT_EQ(gxEfbColor(35, 3).g, 240);
}

// The depth-of-field lookup: an indirect stage reads a 16-bit depth from an
// IA8 texture and offsets the table's coordinate by it, so each pixel takes
// the table entry of its depth.
TEST(GXPipeline, IndirectLookupByDepth)
{
    beginFlat();
    // Depth texture, 4 × 4 IA8: depth of texel i = i × 4096 (high byte 16·i).
    std::vector<u8> depthTex(gxTexLevelSize(GX_TF_IA8, 4, 4));
    std::vector<u32> depth(16);
    std::vector<u8> unused(16 * 4, 0);
    for (int i = 0; i < 16; i++)
        depth[i] = (u32)i << 20;   // 24-bit depth; Z16 keeps the top 16 bits
    gxEncodeTexture(depthTex.data(), GX_TF_Z16, 4, 4, unused.data(), depth.data());
    // Table: 1024 × 4 IA8, entry c has intensity c / 4.
    std::vector<u8> table(gxTexLevelSize(GX_TF_IA8, 1024, 4)), tableRgba(1024 * 4 * 4);
    for (int y = 0; y < 4; y++)
        for (int c = 0; c < 1024; c++) {
            u8* p = &tableRgba[(y * 1024 + c) * 4];
            p[0] = p[1] = p[2] = (u8)(c / 4);
            p[3] = 255;
        }
    gxEncodeTexture(table.data(), GX_TF_IA8, 1024, 4, tableRgba.data(), nullptr);
    GXTexObj dObj, tObj;
    GXInitTexObj(&dObj, depthTex.data(), 4, 4, GX_TF_IA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&dObj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXInitTexObj(&tObj, table.data(), 1024, 4, GX_TF_IA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&tObj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&dObj, GX_TEXMAP0);
    GXLoadTexObj(&tObj, GX_TEXMAP1);

    GXSetNumTexGens(2);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetNumIndStages(1);
    GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD0, GX_TEXMAP0);
    GXSetIndTexCoordScale(GX_INDTEXSTAGE0, GX_ITS_1, GX_ITS_1);
    const f32 k = 0.125f * 1024 / 256;
    const f32 mtx[2][3] = { { k / 256, k, 0 }, { 0, 0, 0 } };
    GXSetIndTexMtx(GX_ITM_0, mtx, 3);
    GXSetTevIndirect(GX_TEVSTAGE0, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_NONE, GX_ITM_0, GX_ITW_0, GX_ITW_0,
                     GX_FALSE, GX_FALSE, GX_ITBA_OFF);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD1, GX_TEXMAP1, GX_COLOR_NULL);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition3f32(0, 0, -1);   GXTexCoord2f32(0, 0);
    GXPosition3f32(16, 0, -1);  GXTexCoord2f32(1, 0);
    GXPosition3f32(16, 16, -1); GXTexCoord2f32(1, 1);
    GXPosition3f32(0, 16, -1);  GXTexCoord2f32(0, 1);
    // Pixel (x, y) lies on depth texel (x / 4, y / 4): i = 4·(y/4) + x/4,
    // 16-bit depth i << 12, table column (i << 12) / 64 = 64·i, intensity 16·i.
    for (int i : { 0, 1, 5, 10, 15 }) {
        int x = (i % 4) * 4 + 1, y = (i / 4) * 4 + 1;
        EXPECT_EQ(gxEfbColor(x, y).r, 16 * i) << "texel " << i;
    }
}

// Strips alternate their winding so that a strip of front faces stays front.
TEST(GXPipeline, StripsKeepTheirWindingUnderCulling)
{
    beginFlat();
    GXSetCullMode(GX_CULL_BACK);
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 6);
    for (int i = 0; i < 6; i++) {
        GXPosition3f32((f32)(i / 2) * 20, (i & 1) ? 0.0f : 20.0f, -1);
        GXNormal3f32(0, 0, 1);
        GXColor1u32(0xFFFFFFFF);
    }
    EXPECT_EQ(gxCounters().trianglesCulled, 0u);
    EXPECT_EQ(gxCounters().triangles, 4u);
    EXPECT_EQ(gxEfbColor(30, 10).r, 255);
    GXSetCullMode(GX_CULL_FRONT);
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 3);
    for (int i = 0; i < 3; i++) {
        GXPosition3f32((f32)(i / 2) * 20, (i & 1) ? 0.0f : 20.0f, -1);
        GXNormal3f32(0, 0, 1);
        GXColor1u32(0xFFFFFFFF);
    }
    EXPECT_EQ(gxCounters().trianglesCulled, 1u);
}

// The 16-bit pixel format keeps 5, 6 and 5 bits; the 24-bit one all eight.
TEST(GXPipeline, PixelFormatsKeepTheirBits)
{
    beginFlat();
    GXSetPixelFmt(GX_PF_RGB565_Z16, GX_ZC_LINEAR);
    square(1, kFacing, 0x8B4D27FF);
    GXColor c = gxEfbColor(5, 5);
    EXPECT_EQ(c.r >> 3, 0x8B >> 3);
    EXPECT_EQ(c.g >> 2, 0x4D >> 2);
    EXPECT_EQ(c.b & 7, (c.b >> 5) & 7);     // low bits repeat the high ones
    EXPECT_NE(c.b, 0x27);
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    square(1, kFacing, 0x8B4D27FF);
    c = gxEfbColor(5, 5);
    EXPECT_EQ(c.r, 0x8B);
    EXPECT_EQ(c.b, 0x27);
    EXPECT_EQ(c.a, 255);
}

// Colour and alpha writes switch off separately; a destination alpha
// replaces the written alpha.
TEST(GXPipeline, UpdateMasksAndDestinationAlpha)
{
    beginFlat();
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    gxEfbPoke(5, 5, { 12, 12, 12, 12 }, 0);
    GXSetColorUpdate(GX_FALSE);
    square(1, kFacing, 0xFFFFFFFF);
    EXPECT_EQ(gxEfbColor(5, 5).r, 12);
    EXPECT_EQ(gxEfbColor(5, 5).a, 255);
    GXSetColorUpdate(GX_TRUE);
    GXSetDstAlpha(GX_TRUE, 0x40);
    square(1, kFacing, 0x808080FF);
    EXPECT_EQ(gxEfbColor(5, 5).r, 0x82);   // 0x80 in six bits, read back as a byte
    EXPECT_EQ(gxEfbColor(5, 5).a, 0x41);
}

// A square of one colour from the TEV's registers (no rasterised channel).
void registerSquare(GXColor color)
{
    GXSetNumChans(0);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevColor(GX_TEVREG0, color);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A0);
    square(1, kFacing, 0xFFFFFFFF);
}

// Every pair of blend factors, and the subtraction, to the last bit: the
// source times its factor plus the destination times its own, divided by
// 255 with rounding, held to a byte. Alpha reads as full in a format
// without it.
TEST(GXPipeline, BlendFactorsToTheBit)
{
    struct {
        GXColor src, dst;
    } pairs[] = {
        { { 200, 100, 30, 96 }, { 60, 180, 250, 255 } },
        { { 255, 0, 128, 255 }, { 0, 255, 127, 255 } },
        { { 1, 254, 77, 0 }, { 254, 1, 129, 255 } },
    };
    for (const auto& p : pairs) {
        const int src[4] = { p.src.r, p.src.g, p.src.b, p.src.a };
        const int dst[4] = { p.dst.r, p.dst.g, p.dst.b, 255 };
        auto factor = [&](int f, bool source, int k) {
            const int colour = source ? dst[k] : src[k];
            const int values[8] = { 0, 255, colour, 255 - colour, src[3], 255 - src[3], dst[3], 255 - dst[3] };
            return values[f];
        };
        for (int mode : { GX_BM_BLEND, GX_BM_SUBTRACT }) {
            for (int sf = GX_BL_ZERO; sf <= GX_BL_INVDSTALPHA; sf++) {
                for (int df = GX_BL_ZERO; df <= GX_BL_INVDSTALPHA; df++) {
                    beginFlat();
                    for (int x : { 5, 15 })
                        gxEfbPoke(x, 5, p.dst, 0);
                    GXSetBlendMode((GXBlendMode)mode, (GXBlendFactor)sf, (GXBlendFactor)df, GX_LO_CLEAR);
                    registerSquare(p.src);
                    for (int x : { 5, 15 }) {
                        GXColor c = gxEfbColor(x, 5);
                        const int got[3] = { c.r, c.g, c.b };
                        for (int k = 0; k < 3; k++) {
                            int want = mode == GX_BM_SUBTRACT
                                           ? (dst[k] > src[k] ? dst[k] - src[k] : 0)
                                           : (src[k] * factor(sf, true, k) + dst[k] * factor(df, false, k) + 127) / 255;
                            want = want > 255 ? 255 : want;
                            EXPECT_EQ(got[k], want) << "mode " << mode << " factors " << sf << ", " << df
                                                    << " component " << k << " x " << x;
                        }
                        EXPECT_EQ(c.a, 255);
                    }
                    if (mode == GX_BM_SUBTRACT)
                        break;   // the factors play no part
                }
                if (mode == GX_BM_SUBTRACT)
                    break;
            }
        }
    }
}

// A pass with colour writes off (a depth clear) writes depth and a full
// alpha in a format without alpha, and keeps the colour.
TEST(GXPipeline, DepthOnlyPassKeepsTheColour)
{
    beginFlat();
    GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    registerSquare({ 90, 90, 90, 255 });
    const u32 depth = gxEfbDepth(5, 5);
    ASSERT_NE(depth, 0x123456u);
    for (int x : { 0, 5, 15 })
        gxEfbPoke(x, 5, { 10, 20, 30, 40 }, 0x123456);
    gxEfbPoke(16, 5, { 10, 20, 30, 40 }, 0x123456);
    GXSetColorUpdate(GX_FALSE);
    registerSquare({ 200, 200, 200, 255 });
    for (int x : { 0, 5, 15 }) {
        GXColor c = gxEfbColor(x, 5);
        EXPECT_EQ(c.r, 10) << x;
        EXPECT_EQ(c.g, 20) << x;
        EXPECT_EQ(c.b, 30) << x;
        EXPECT_EQ(c.a, 255) << x;
        EXPECT_EQ(gxEfbDepth(x, 5), depth) << x;
    }
    // The pixel past the square is left alone.
    EXPECT_EQ(gxEfbColor(16, 5).a, 40);
    EXPECT_EQ(gxEfbDepth(16, 5), 0x123456u);
}

// A decoded 4 × 4 block of the compressed format, both modes.
TEST(GXPipeline, CompressedBlocksDecode)
{
    u8 tile[32] = {};
    // Block 0: c0 = red > c1 = blue, four colours; rows use indices 0..3.
    tile[0] = 0xF8; tile[1] = 0x00; tile[2] = 0x00; tile[3] = 0x1F;
    for (int r = 0; r < 4; r++)
        tile[4 + r] = 0x1B;
    // Block 1: c0 < c1, three colours and transparent black for index 3.
    tile[8] = 0x00; tile[9] = 0x1F; tile[10] = 0xF8; tile[11] = 0x00;
    for (int r = 0; r < 4; r++)
        tile[12 + r] = 0x1B;
    u8 rgba[8 * 8 * 4];
    ASSERT_TRUE(gxDecodeTexture(tile, GX_TF_CMPR, 8, 8, nullptr, 0, 0, rgba));
    auto px = [&](int x, int y) { return rgba + (y * 8 + x) * 4; };
    EXPECT_EQ(px(0, 0)[0], 255);                    // c0
    EXPECT_EQ(px(1, 0)[2], 255);                    // c1
    EXPECT_EQ(px(2, 0)[0], (2 * 255 + 0) / 3);      // two thirds of the way
    EXPECT_EQ(px(3, 0)[0], (255 + 0) / 3);
    EXPECT_EQ(px(6, 2)[0], 255 / 2);                // second block: the midpoint
    EXPECT_EQ(px(6, 2)[2], 255 / 2);
    EXPECT_EQ(px(7, 2)[3], 0);                      // transparent
    EXPECT_EQ(px(5, 3)[0], 255);                    // its c1 is red
}

// ---- Vertex lighting ------------------------------------------------------------
// Vertex lighting worked out four lights (and four components) at a time
// must give the numbers of the plain formulas, one light and one component
// at a time, to the bit: the pictures of the game depend on every rounding.
f32 dot3(const f32* a, const f32* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// One light's diffuse and attenuation term for a channel control.
f32 termOf(const GXLightObj& light, const SGXChannel& ctrl, const f32 eye[3], const f32 n[3])
{
    f32 l[3] = { light.pos[0] - eye[0], light.pos[1] - eye[1], light.pos[2] - eye[2] };
    const f32 dist = sqrtf(dot3(l, l));
    if (dist > 0) {
        for (f32& c : l)
            c /= dist;
    }
    const f32 nl = dot3(n, l);
    f32 diffuse = 1.0f;
    if (ctrl.diffuseFn == GX_DF_SIGN)
        diffuse = nl;
    else if (ctrl.diffuseFn == GX_DF_CLAMP)
        diffuse = nl > 0 ? nl : 0;
    f32 atten = 1.0f;
    if (ctrl.attnFn == GX_AF_SPEC) {
        f32 c = 0;
        if (nl > 0) {
            c = dot3(n, light.dir);
            c = c > 0 ? c : 0;
        }
        const f32 a = light.a[0] + light.a[1] * c + light.a[2] * c * c;
        const f32 k = light.k[0] + light.k[1] * c + light.k[2] * c * c;
        atten = k > 0 ? a / k : 0;
        atten = atten > 0 ? atten : 0;
    } else if (ctrl.attnFn == GX_AF_SPOT) {
        const f32 c = dot3(l, light.dir);
        f32 a = light.a[0] + light.a[1] * c + light.a[2] * c * c;
        a = a > 0 ? a : 0;
        const f32 k = light.k[0] + light.k[1] * dist + light.k[2] * dist * dist;
        atten = k > 0 ? a / k : 0;
    }
    return diffuse * atten;
}

// Component i of channel c lit by a control, the lights summed in the order
// of their numbers.
f32 componentOf(int c, int i, const SGXChannel& ctrl, const f32 colour[4], const f32 eye[3], const f32 n[3])
{
    const GXColor& m = gGX.matColor[c];
    const GXColor& a = gGX.ambColor[c];
    const u8 mat[4] = { m.r, m.g, m.b, m.a }, amb[4] = { a.r, a.g, a.b, a.a };
    const f32 material = ctrl.matSrc == GX_SRC_VTX ? colour[i] : mat[i] / 255.0f;
    if (!ctrl.enable)
        return material;
    f32 lit = ctrl.ambSrc == GX_SRC_VTX ? colour[i] : amb[i] / 255.0f;
    for (int l = 0; l < 8; l++) {
        if (!(ctrl.lightMask & (1u << l)))
            continue;
        const GXColor& k = gGX.lights[l].color;
        const u8 bytes[4] = { k.r, k.g, k.b, k.a };
        lit += bytes[i] / 255.0f * termOf(gGX.lights[l], ctrl, eye, n);
    }
    lit = lit > 0 ? (lit < 1 ? lit : 1) : 0;
    return material * lit;
}

class CLightingState {
public:
    explicit CLightingState(u32 seed) : random(seed) {}

    f32 any(f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(random); }
    u32 below(u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(random); }

    // A light anywhere near the vertex, now and then exactly on it, with
    // coefficients that make k and a of either sign or zero.
    GXLightObj light()
    {
        GXLightObj l;
        l.color = { (u8)below(256), (u8)below(256), (u8)below(256), (u8)below(256) };
        for (int r = 0; r < 3; r++) {
            l.pos[r] = below(8) == 0 ? 0.0f : any(-50, 50);
            l.dir[r] = any(-1, 1);
            l.a[r] = below(5) == 0 ? 0.0f : any(-2, 2);
            l.k[r] = below(5) == 0 ? 0.0f : any(-1, 3);
        }
        return l;
    }

    SGXChannel control()
    {
        static const u8 kDiffuse[] = { GX_DF_NONE, GX_DF_SIGN, GX_DF_CLAMP };
        static const u8 kAttn[] = { GX_AF_SPEC, GX_AF_SPOT, GX_AF_NONE };
        SGXChannel c;
        c.enable = below(6) != 0;
        c.ambSrc = (u8)below(2);
        c.matSrc = (u8)below(2);
        c.lightMask = below(256);
        c.diffuseFn = kDiffuse[below(3)];
        c.attnFn = kAttn[below(3)];
        return c;
    }

    std::mt19937 random;
};

TEST(GXLighting, LanesGiveTheFormulasNumbersToTheBit)
{
    CLightingState s(20251216);
    for (int trial = 0; trial < 3000; trial++) {
        GXInit(nullptr, 0);
        GXSetNumChans((u8)(s.below(3)));
        for (int l = 0; l < 8; l++) {
            const GXLightObj light = s.light();
            GXLoadLightObjImm(&light, (GXLightID)(1u << l));
        }
        for (int c = 0; c < 2; c++) {
            GXSetChanMatColor((GXChannelID)(GX_COLOR0A0 + c),
                              { (u8)s.below(256), (u8)s.below(256), (u8)s.below(256), (u8)s.below(256) });
            GXSetChanAmbColor((GXChannelID)(GX_COLOR0A0 + c),
                              { (u8)s.below(256), (u8)s.below(256), (u8)s.below(256), (u8)s.below(256) });
            const SGXChannel colour = s.control();
            // The alpha often shares the colour's control, as GX_COLOR0A0 sets it.
            const SGXChannel alpha = s.below(2) ? colour : s.control();
            gGX.chanCtrl[GX_COLOR0 + c] = colour;
            gGX.chanCtrl[GX_ALPHA0 + c] = alpha;
        }
        SGXVertex v;
        memset(&v, 0, sizeof v);
        for (auto& channel : v.clr)
            for (f32& x : channel)
                x = s.any(0, 1);
        f32 eye[3], n[3];
        for (int r = 0; r < 3; r++) {
            eye[r] = s.any(-40, 40);
            n[r] = s.any(-1, 1);
        }
        if (s.below(10) == 0)
            memcpy(eye, gGX.lights[s.below(8)].pos, sizeof eye);   // a light at the vertex

        static SGXLightPlan plan;
        gxPlanLighting(plan);
        const f32 kUntouched = -1234.5f;
        f32 out[8];
        for (f32& x : out)
            x = kUntouched;
        gxLightVertex(plan, v, eye, n, out);

        const int channels = gGX.numChans;
        for (int c = 0; c < 2; c++) {
            for (int i = 0; i < 4; i++) {
                const f32 got = out[4 * c + i];
                if (c >= channels) {
                    EXPECT_EQ(got, kUntouched) << "trial " << trial << ": channel " << c << " is not lit";
                    continue;
                }
                const SGXChannel& ctrl = gGX.chanCtrl[(i < 3 ? GX_COLOR0 : GX_ALPHA0) + c];
                const f32 want = componentOf(c, i, ctrl, v.clr[c], eye, n);
                u32 gotBits, wantBits;
                memcpy(&gotBits, &got, 4);
                memcpy(&wantBits, &want, 4);
                ASSERT_EQ(gotBits, wantBits) << "trial " << trial << ", channel " << c << ", component " << i << ": "
                                             << got << " against " << want;
            }
        }
    }
}

}  // namespace
