// Golden-image tests of the software rasteriser: small scenes drawn through
// the GX calls and compared with the PNGs in tests/console/golden/ within a
// small tolerance. RUVU_UPDATE_GOLDEN=1 writes the pictures instead.

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "console/gx.h"
#include "console/gx_internal.h"
#include "console/gx_pixel_copies.h"
#include "console/gx_state.h"
#include "console/mtx.h"
#include "support/golden_support.h"
#include "support/gx_frame_support.h"

namespace {

// The common starting state of every scene: a cleared 160 × 120 frame,
// a perspective camera at the origin looking down -Z, vertex colours passed
// straight through one TEV stage.
// beginScene for a frame of width × height.
void beginSceneOf(int width, int height, GXColor clear)
{
    beginGXFrame(width, height, clear);

    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);

    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
}

void beginScene(GXColor clear)
{
    beginSceneOf(kW, kH, clear);
}

// Screen-space drawing: logical pixels, (0, 0) top left, as the back end's
// screen quads do.
void screenSpace()
{
    Mtx44 o;
    C_MTXOrtho(o, 0, kH, 0, kW, 0, 10);
    GXSetProjection(o, GX_ORTHOGRAPHIC);
}

std::vector<u8> gXfb(640 * 528 * 2);

// Copies the frame out, as the frame flip does, and answers its picture.
SGXPicture finishScene()
{
    GXCopyDisp(gXfb.data(), GX_FALSE);
    return gxDisplayPicture(gXfb.data());
}

void expectGolden(const char* name, const SGXPicture& pic)
{
    expectGoldenImage(goldenPath(__FILE__, name), name, pic.rgba, pic.width, pic.height, "gx_");
}

void vertex(f32 x, f32 y, f32 z, u32 rgba)
{
    GXPosition3f32(x, y, z);
    GXColor1u32(rgba);
}

// ---- Textures in the console's layouts ---------------------------------------

struct STexture {
    std::vector<u8> image;
    GXTexObj obj;
};

// A picture to put in textures: colour bands across, a brightness ramp down,
// a transparent disc in the middle and a dark frame.
void testPicture(int w, int h, std::vector<u8>& rgba)
{
    rgba.resize((size_t)w * h * 4);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            u8* p = &rgba[((size_t)y * w + x) * 4];
            int band = x * 4 / w;
            static const u8 kBands[4][3] = { { 230, 40, 40 }, { 40, 200, 60 }, { 50, 80, 230 }, { 240, 220, 60 } };
            int shade = 96 + 159 * y / (h - 1);
            for (int c = 0; c < 3; c++)
                p[c] = (u8)(kBands[band][c] * shade / 255);
            f32 dx = x - w / 2 + 0.5f, dy = y - h / 2 + 0.5f;
            p[3] = dx * dx + dy * dy < (w / 4.0f) * (w / 4.0f) ? 0 : 255;
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1)
                p[0] = p[1] = p[2] = 20;
        }
    }
}

void makeTexture(STexture& t, u32 format, int w, int h, const std::vector<u8>& rgba, GXTexWrapMode wrap,
                 GXTexFilter filter)
{
    t.image.assign(gxTexLevelSize(format, w, h), 0);
    gxEncodeTexture(t.image.data(), format, w, h, rgba.data(), nullptr);
    GXInitTexObj(&t.obj, t.image.data(), (u16)w, (u16)h, (GXTexFmt)format, wrap, wrap, GX_FALSE);
    GXInitTexObjLOD(&t.obj, filter, filter, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
}

// Colour-indexed textures: the indices laid out as intensity textures of the
// same tile shape; the palette in RGB5A3, big-endian.
void makeIndexed(STexture& t, std::vector<u8>& palette, bool four, int w, int h)
{
    std::vector<u8> idx((size_t)w * h * 4);
    int colours = four ? 16 : 256;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            int i = four ? ((x / 4 + y / 4) % 16) : ((x * 8 + y * 3) & 255);
            u8 v = (u8)(four ? i << 4 : i);
            u8* p = &idx[((size_t)y * w + x) * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    }
    palette.assign(colours * 2, 0);
    for (int i = 0; i < colours; i++) {
        int r = four ? (i * 2) & 31 : i >> 3;
        int g = four ? 31 - i * 2 : (i * 5) & 31;
        int b = four ? (i & 1) * 31 : 31 - (i >> 3);
        gxStoreBE16(&palette[i * 2], (u16)(0x8000 | r << 10 | g << 5 | b));
    }
    u32 carrier = four ? GX_TF_I4 : GX_TF_I8;
    t.image.assign(gxTexLevelSize(carrier, w, h), 0);
    gxEncodeTexture(t.image.data(), carrier, w, h, idx.data(), nullptr);
    GXInitTexObjCI(&t.obj, t.image.data(), (u16)w, (u16)h, four ? GX_TF_C4 : GX_TF_C8, GX_CLAMP, GX_CLAMP,
                   GX_FALSE, GX_TLUT0);
    GXInitTexObjLOD(&t.obj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
}

// The compressed format: 8 × 8 tiles of four 4 × 4 blocks, two RGB565
// colours and 2-bit indices each; blocks alternate between the opaque
// four-colour mode and the three-colour mode with transparency.
void makeCmpr(STexture& t, int w, int h)
{
    t.image.assign(gxTexLevelSize(GX_TF_CMPR, w, h), 0);
    u8* p = t.image.data();
    int blocks = 0;
    for (int ty = 0; ty < h / 8; ty++) {
        for (int tx = 0; tx < w / 8; tx++) {
            for (int b = 0; b < 4; b++, blocks++) {
                u16 c0 = (u16)(31 << 11 | (blocks * 7 & 63) << 5), c1 = (u16)(blocks * 3 & 31);
                bool transparentMode = (blocks & 3) == 3;
                if (transparentMode) {
                    u16 tmp = c0;
                    c0 = c1;
                    c1 = tmp;
                }
                gxStoreBE16(p, c0);
                gxStoreBE16(p + 2, c1);
                for (int row = 0; row < 4; row++)
                    p[4 + row] = (u8)(0x1B << (row & 1));   // indices 0, 1, 2, 3 shifted per row
                p += 8;
            }
        }
    }
    GXInitTexObj(&t.obj, t.image.data(), (u16)w, (u16)h, GX_TF_CMPR, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&t.obj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
}

void textureStage(GXTevMode mode)
{
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, mode);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
}

void quad2D(f32 x0, f32 y0, f32 x1, f32 y1, f32 s0, f32 t0, f32 s1, f32 t1, u32 rgba)
{
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    vertex(x0, y0, -1, rgba); GXTexCoord2f32(s0, t0);
    vertex(x1, y0, -1, rgba); GXTexCoord2f32(s1, t0);
    vertex(x1, y1, -1, rgba); GXTexCoord2f32(s1, t1);
    vertex(x0, y1, -1, rgba); GXTexCoord2f32(s0, t1);
}

// ---- Scenes ----------------------------------------------------------------------

SGXPicture drawTexturedTriangle()
{
    beginScene({ 30, 30, 40, 255 });
    std::vector<u8> pic;
    testPicture(32, 32, pic);
    STexture tex;
    makeTexture(tex, GX_TF_RGB565, 32, 32, pic, GX_REPEAT, GX_LINEAR);
    GXLoadTexObj(&tex.obj, GX_TEXMAP0);
    textureStage(GX_MODULATE);

    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    vertex(-2.0f, -1.2f, -3.0f, 0xFFFFFFFF); GXTexCoord2f32(0, 2);
    vertex(2.0f, -1.2f, -3.0f, 0xFFFFFFFF);  GXTexCoord2f32(2, 2);
    vertex(0.0f, 2.0f, -9.0f, 0xFFC0C0FF);   GXTexCoord2f32(1, 0);
    GXEnd();
    return finishScene();
}

TEST(GXRender, TexturedPerspectiveTriangle)
{
    expectGolden("textured", drawTexturedTriangle());
}

// A sphere of triangle strips lit by two coloured lights and an ambient
// colour, with the material colour from a register.
SGXPicture drawLitSphere()
{
    beginScene({ 10, 10, 20, 255 });
    GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_NONE);
    GXSetChanCtrl(GX_COLOR0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0 | GX_LIGHT1, GX_DF_CLAMP, GX_AF_NONE);
    GXSetChanCtrl(GX_ALPHA0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanAmbColor(GX_COLOR0A0, { 30, 30, 50, 255 });
    GXSetChanMatColor(GX_COLOR0A0, { 230, 200, 160, 255 });
    GXLightObj key, rim;
    GXInitLightPos(&key, -1000, 1000, 600);
    GXInitLightColor(&key, { 255, 255, 240, 255 });
    GXInitLightAttn(&key, 1, 0, 0, 1, 0, 0);
    GXLoadLightObjImm(&key, GX_LIGHT0);
    GXInitLightPos(&rim, 1000, -200, -100);
    GXInitLightColor(&rim, { 200, 40, 40, 255 });
    GXInitLightAttn(&rim, 1, 0, 0, 1, 0, 0);
    GXLoadLightObjImm(&rim, GX_LIGHT1);

    Mtx m;
    PSMTXTrans(m, 0, 0, -4);
    GXLoadPosMtxImm(m, GX_PNMTX0);
    PSMTXIdentity(m);
    GXLoadNrmMtxImm(m, GX_PNMTX0);

    const int kRings = 12, kSegments = 20;
    for (int r = 0; r < kRings; r++) {
        f32 a0 = 3.14159265f * r / kRings, a1 = 3.14159265f * (r + 1) / kRings;
        GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, (kSegments + 1) * 2);
        for (int s = 0; s <= kSegments; s++) {
            f32 b = 2 * 3.14159265f * s / kSegments;
            for (f32 a : { a0, a1 }) {
                f32 x = sinf(a) * cosf(b), y = cosf(a), z = sinf(a) * sinf(b);
                GXPosition3f32(x * 1.5f, y * 1.5f, z * 1.5f);
                GXNormal3f32(x, y, z);
            }
        }
    }
    return finishScene();
}

TEST(GXRender, VertexLitSphere)
{
    expectGolden("lit", drawLitSphere());
}

// Strips of floor going away from the camera through linear fog.
SGXPicture drawFoggedFloor()
{
    beginScene({ 140, 170, 210, 255 });
    GXSetFog(GX_FOG_PERSP_LIN, 3, 20, 1, 100, { 140, 170, 210, 255 });
    static const u32 kColours[] = { 0xE04040FF, 0x40C040FF, 0x4060E0FF, 0xE0C040FF, 0xC040C0FF, 0x40C0C0FF };
    for (int i = 0; i < 6; i++) {
        f32 z0 = -2.0f - i * 4.0f, z1 = z0 - 4.0f;
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        vertex(-3, -1, z0, kColours[i]);
        vertex(3, -1, z0, kColours[i]);
        vertex(3, -1, z1, kColours[i]);
        vertex(-3, -1, z1, kColours[i]);
        // A post at each strip's far edge.
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        vertex(-1.6f + i * 0.6f, -1, z1 + 0.5f, 0xFFFFFFFF);
        vertex(-1.2f + i * 0.6f, -1, z1 + 0.5f, 0xFFFFFFFF);
        vertex(-1.2f + i * 0.6f, 1.5f, z1 + 0.5f, 0xFFFFFFFF);
        vertex(-1.6f + i * 0.6f, 1.5f, z1 + 0.5f, 0xFFFFFFFF);
    }
    return finishScene();
}

TEST(GXRender, LinearFog)
{
    expectGolden("fog", drawFoggedFloor());
}

// Translucent, additive and subtractive triangles over a striped background.
SGXPicture drawBlendedTriangles()
{
    beginScene({ 0, 0, 0, 255 });
    screenSpace();
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    for (int i = 0; i < 8; i++) {
        u32 c = i & 1 ? 0xD0D0D0FF : 0x303030FF;
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        vertex(i * 20.0f, 0, -1, c);
        vertex(i * 20.0f + 20, 0, -1, c);
        vertex(i * 20.0f + 20, kH, -1, c);
        vertex(i * 20.0f, kH, -1, c);
    }
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    vertex(10, 10, -1, 0xFF000020);
    vertex(90, 20, -1, 0xFF0000C0);
    vertex(30, 110, -1, 0xFF000080);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    vertex(70, 10, -1, 0x0040C0FF);
    vertex(150, 30, -1, 0x0040C0FF);
    vertex(100, 100, -1, 0x00FF00FF);
    GXSetBlendMode(GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    vertex(100, 60, -1, 0x808000FF);
    vertex(155, 70, -1, 0x808000FF);
    vertex(120, 115, -1, 0x808000FF);
    return finishScene();
}

TEST(GXRender, BlendModes)
{
    expectGolden("blend", drawBlendedTriangles());
}

// Two triangles pierce each other; a back-facing one is culled; one is
// tested but leaves the depth alone, so a later one draws over it.
SGXPicture drawDepthAndCulling()
{
    beginScene({ 20, 20, 20, 255 });
    GXSetCullMode(GX_CULL_BACK);
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 6);
    // Clockwise on the screen: front.
    vertex(-2, 1.2f, -3, 0xE03030FF);
    vertex(2, 0.8f, -7, 0xE03030FF);
    vertex(-1.5f, -1.5f, -7, 0xE03030FF);
    vertex(2, 1.2f, -3, 0x30E030FF);
    vertex(1.5f, -1.5f, -7, 0x30E030FF);
    vertex(-2, 0.8f, -7, 0x30E030FF);
    GXEnd();
    // Counter-clockwise: the back, culled.
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    vertex(-0.5f, -0.2f, -2, 0xFFFFFFFF);
    vertex(0.5f, -0.2f, -2, 0xFFFFFFFF);
    vertex(-0.5f, 0.5f, -2, 0xFFFFFFFF);
    GXEnd();
    // Tested, not written: drawn over the others, but hidden by nothing.
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_FALSE);
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    vertex(-1, 0.5f, -4, 0x3050F0FF);
    vertex(0.2f, 0.5f, -4, 0x3050F0FF);
    vertex(-0.4f, -0.8f, -4, 0x3050F0FF);
    GXEnd();
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    vertex(-0.6f, 0.2f, -5, 0xF0F040FF);
    vertex(0.6f, 0.2f, -5, 0xF0F040FF);
    vertex(0, -1.0f, -5, 0xF0F040FF);
    GXEnd();
    return finishScene();
}

TEST(GXRender, DepthTestAndCulling)
{
    expectGolden("depth", drawDepthAndCulling());
}

// Screen-space sprites as the back end draws them: an RGB5A3 picture with
// a transparent hole under an alpha test, mirrored, a 4-bit and an 8-bit
// colour-indexed sprite with palettes, tinted by the vertex colour.
SGXPicture drawSprites()
{
    beginScene({ 60, 60, 90, 255 });
    screenSpace();
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    textureStage(GX_MODULATE);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    GXSetAlphaCompare(GX_GREATER, 128, GX_AOP_AND, GX_ALWAYS, 0);

    std::vector<u8> pic;
    testPicture(32, 32, pic);
    STexture rgb5a3;
    makeTexture(rgb5a3, GX_TF_RGB5A3, 32, 32, pic, GX_CLAMP, GX_NEAR);
    GXLoadTexObj(&rgb5a3.obj, GX_TEXMAP0);
    quad2D(8, 8, 72, 72, 0, 0, 1, 1, 0xFFFFFFFF);
    quad2D(84, 8, 148, 72, 1, 0, 0, 1, 0xFFFFFFFF);   // mirrored left-right

    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    STexture c4, c8;
    std::vector<u8> pal4, pal8;
    makeIndexed(c4, pal4, true, 32, 32);
    makeIndexed(c8, pal8, false, 32, 32);
    GXTlutObj tlut;
    GXInitTlutObj(&tlut, pal4.data(), GX_TL_RGB5A3, 16);
    GXLoadTlut(&tlut, GX_TLUT0);
    GXLoadTexObj(&c4.obj, GX_TEXMAP0);
    quad2D(8, 80, 72, 112, 0, 0, 1, 0.5f, 0xFFFFFFFF);
    GXInitTlutObj(&tlut, pal8.data(), GX_TL_RGB5A3, 256);
    GXLoadTlut(&tlut, GX_TLUT0);
    GXLoadTexObj(&c8.obj, GX_TEXMAP0);
    quad2D(84, 80, 148, 112, 0, 0, 1, 0.5f, 0xFF8080FF);
    return finishScene();
}

TEST(GXRender, Sprites)
{
    expectGolden("sprites", drawSprites());
}

// The same picture in every texel format the back end uploads.
SGXPicture drawTexelFormats()
{
    beginScene({ 255, 0, 255, 255 });
    screenSpace();
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    textureStage(GX_REPLACE);
    std::vector<u8> pic;
    testPicture(16, 16, pic);
    static const u32 kFormats[] = { GX_TF_I4, GX_TF_I8, GX_TF_IA4, GX_TF_IA8, GX_TF_RGB565, GX_TF_RGB5A3, GX_TF_RGBA8 };
    STexture tex[7];
    for (int i = 0; i < 7; i++) {
        makeTexture(tex[i], kFormats[i], 16, 16, pic, GX_CLAMP, GX_NEAR);
        GXLoadTexObj(&tex[i].obj, GX_TEXMAP0);
        f32 x = 4 + (i % 4) * 39.0f, y = 4 + (i / 4) * 39.0f;
        quad2D(x, y, x + 32, y + 32, 0, 0, 1, 1, 0xFFFFFFFF);
    }
    STexture cmpr;
    makeCmpr(cmpr, 16, 16);
    GXLoadTexObj(&cmpr.obj, GX_TEXMAP0);
    quad2D(4 + 3 * 39.0f, 43, 4 + 3 * 39.0f + 32, 75, 0, 0, 1, 1, 0xFFFFFFFF);
    // Alpha of the formats that have it, shown as grey.
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXA);
    for (int i = 0; i < 4; i++) {
        static const int kAlphaFormats[4] = { 2, 3, 5, 6 };
        GXLoadTexObj(&tex[kAlphaFormats[i]].obj, GX_TEXMAP0);
        f32 x = 4 + i * 39.0f;
        quad2D(x, 82, x + 32, 114, 0, 0, 1, 1, 0xFFFFFFFF);
    }
    return finishScene();
}

TEST(GXRender, TexelFormats)
{
    expectGolden("formats", drawTexelFormats());
}

// A repeated 64 × 64 map of seven levels, a chequer of another colour on
// each, sampled trilinearly.
void makeMipmapped(std::vector<u8>& image, GXTexObj& obj, int width = 64, int height = 64,
                   GXTexWrapMode wrap = GX_REPEAT, GXTexFilter minFilter = GX_LIN_MIP_LIN,
                   GXTexFilter magFilter = GX_LINEAR, f32 lodBias = 0)
{
    image.assign(GXGetTexBufferSize((u16)width, (u16)height, GX_TF_RGBA8, GX_TRUE, 7), 0);
    static const u8 kLevelColours[7][3] = {
        { 255, 255, 255 }, { 255, 80, 80 }, { 80, 255, 80 }, { 80, 80, 255 },
        { 255, 255, 80 }, { 255, 80, 255 }, { 80, 255, 255 },
    };
    size_t offset = 0;
    for (int level = 0, w = width, h = height; level < 7; level++) {
        std::vector<u8> rgba((size_t)w * h * 4);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                bool check = ((x * 8 / w) + (y * 8 / h)) & 1;
                u8* p = &rgba[((size_t)y * w + x) * 4];
                for (int c = 0; c < 3; c++)
                    p[c] = (u8)(kLevelColours[level][c] * (check ? 1.0f : 0.6f));
                p[3] = 255;
            }
        }
        gxEncodeTexture(image.data() + offset, GX_TF_RGBA8, w, h, rgba.data(), nullptr);
        offset += gxTexLevelSize(GX_TF_RGBA8, w, h);
        if (w == 1 && h == 1)
            break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    GXInitTexObj(&obj, image.data(), (u16)width, (u16)height, GX_TF_RGBA8, wrap, wrap, GX_TRUE);
    GXInitTexObjLOD(&obj, minFilter, magFilter, 0, 6, lodBias, GX_FALSE, GX_FALSE, GX_ANISO_1);
}

// A floor with a mip-mapped texture whose levels have different colours:
// the level changes with distance, blended between levels.
SGXPicture drawMipmappedFloor()
{
    beginScene({ 0, 0, 0, 255 });
    std::vector<u8> image;
    GXTexObj obj;
    makeMipmapped(image, obj);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    textureStage(GX_REPLACE);
    // The texture repeats through a texture matrix rather than big coordinates.
    f32 scale[2][4] = { { 8, 0, 0, 0 }, { 0, 16, 0, 0 } };
    GXLoadTexMtxImm(scale, GX_TEXMTX0, GX_MTX2x4);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0);

    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    vertex(-4, -1, -1.5f, 0xFFFFFFFF); GXTexCoord2f32(0, 0);
    vertex(4, -1, -1.5f, 0xFFFFFFFF);  GXTexCoord2f32(1, 0);
    vertex(4, -1, -60, 0xFFFFFFFF);    GXTexCoord2f32(1, 1);
    vertex(-4, -1, -60, 0xFFFFFFFF);   GXTexCoord2f32(0, 1);
    return finishScene();
}

TEST(GXRender, MipmappedFloor)
{
    expectGolden("mipmaps", drawMipmappedFloor());
}

// A projected texture from positions through a 3×4 matrix, combined in a
// second TEV stage with a constant colour and the vertex colour.
SGXPicture drawProjectedTexture()
{
    beginScene({ 0, 0, 0, 255 });
    std::vector<u8> pic;
    testPicture(32, 32, pic);
    STexture tex;
    makeTexture(tex, GX_TF_RGBA8, 32, 32, pic, GX_CLAMP, GX_LINEAR);
    GXLoadTexObj(&tex.obj, GX_TEXMAP1);

    // Projects the square x, y ∈ [-1, 1] at z = -4 onto the texture.
    Mtx proj;
    C_MTXLightFrustum(proj, 1, -1, -1, 1, 4, 0.5f, -0.5f, 0.5f, 0.5f);
    GXLoadTexMtxImm(proj, GX_TEXMTX1, GX_MTX3x4);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX1);

    GXSetNumTevStages(2);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP1, GX_COLOR_NULL);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVREG0);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVREG0);
    // Where the texture is transparent the vertex colour shows through; then
    // everything is tinted by a constant colour and brightened twofold.
    GXSetNumTevStages(3);
    GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_RASC, GX_CC_C0, GX_CC_A0, GX_CC_ZERO);
    GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevKColor(GX_KCOLOR2, { 255, 160, 100, 255 });
    GXSetTevKColorSel(GX_TEVSTAGE2, GX_TEV_KCSEL_K2);
    GXSetTevOrder(GX_TEVSTAGE2, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevColorIn(GX_TEVSTAGE2, GX_CC_ZERO, GX_CC_CPREV, GX_CC_KONST, GX_CC_ZERO);
    GXSetTevColorOp(GX_TEVSTAGE2, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaIn(GX_TEVSTAGE2, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    GXSetTevAlphaOp(GX_TEVSTAGE2, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);

    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    vertex(-1.6f, 1.2f, -4, 0x204080FF);
    vertex(1.6f, 1.2f, -4, 0x802040FF);
    vertex(1.6f, -1.2f, -4, 0x208040FF);
    vertex(-1.6f, -1.2f, -4, 0x404040FF);
    return finishScene();
}

TEST(GXRender, ProjectedTextureAndTwoStages)
{
    expectGolden("projected", drawProjectedTexture());
}

// The scenes above, for the checks that draw them all.
struct SScene {
    const char* golden;
    SGXPicture (*draw)();
};

const SScene kScenes[] = {
    { "textured", drawTexturedTriangle },
    { "lit", drawLitSphere },
    { "fog", drawFoggedFloor },
    { "blend", drawBlendedTriangles },
    { "depth", drawDepthAndCulling },
    { "sprites", drawSprites },
    { "formats", drawTexelFormats },
    { "mipmaps", drawMipmappedFloor },
    { "projected", drawProjectedTexture },
};

// Rows are rasterised by several host threads: every scene is the same to
// the byte on one thread and on many.
TEST(GXRender, ScenesAreTheSameOnOneThreadAndOnMany)
{
    for (const SScene& scene : kScenes) {
        gxSetRasterThreads(1);
        SGXPicture one = scene.draw();
        std::vector<u8> single(one.rgba, one.rgba + one.width * one.height * 4);
        u32 pixels = gxCounters().pixelsWritten;
        gxSetRasterThreads(7);
        SGXPicture many = scene.draw();
        ASSERT_EQ(many.width * many.height * 4, (int)single.size()) << scene.golden;
        EXPECT_EQ(memcmp(single.data(), many.rgba, single.size()), 0) << scene.golden;
        EXPECT_EQ(gxCounters().pixelsWritten, pixels) << scene.golden;
        EXPECT_GT(pixels, 0u) << scene.golden;
    }
    gxSetRasterThreads(0);
}

// ---- Equivalences and edges ----------------------------------------------------

// Layers over one another, as a level draws its clears, its sky, its rooms
// and what goes over them: the rasteriser leaves out what a later layer
// replaces whole. The picture, the depth buffer and the count of pixels
// written are those of drawing every layer on its own, in order.
struct SLayer {
    s16 x0, y0, x1, y1;
    f32 z;
    u32 rgba;
    GXBool zEnable;
    GXCompare zFunc;
    GXBool zUpdate;
    GXBlendMode blend;
    enum { kShaded, kConstant, kAlphaTested, kDepthOnly } kind;
};

const SLayer kLayers[] = {
    // A depth clear, then a sky of blended layers behind everything.
    { 0, 0, 160, 120, -9.9f, 0x000000FF, GX_TRUE, GX_ALWAYS, GX_TRUE, GX_BM_NONE, SLayer::kDepthOnly },
    { 0, 0, 160, 120, -9.0f, 0x4080C0FF, GX_FALSE, GX_ALWAYS, GX_FALSE, GX_BM_NONE, SLayer::kConstant },
    { 0, 0, 160, 90, -9.0f, 0xFFFFFF60, GX_FALSE, GX_ALWAYS, GX_FALSE, GX_BM_BLEND, SLayer::kShaded },
    // The room: a wall, a floor in front of it, and a pillar that writes
    // no depth.
    { 0, 0, 160, 100, -6.0f, 0x806040FF, GX_TRUE, GX_LEQUAL, GX_TRUE, GX_BM_NONE, SLayer::kShaded },
    { 0, 60, 160, 120, -3.0f, 0xA07050FF, GX_TRUE, GX_LESS, GX_TRUE, GX_BM_NONE, SLayer::kShaded },
    { 50, 10, 70, 110, -4.0f, 0x30A030FF, GX_TRUE, GX_LEQUAL, GX_FALSE, GX_BM_NONE, SLayer::kShaded },
    // A leaf pattern whose alpha test keeps some pixels, then a solid
    // panel over part of it that passes where the depth is greater.
    { 20, 20, 100, 80, -2.0f, 0xF0F0F0FF, GX_TRUE, GX_LEQUAL, GX_TRUE, GX_BM_NONE, SLayer::kAlphaTested },
    { 40, 30, 130, 70, -8.0f, 0xC02020FF, GX_TRUE, GX_GREATER, GX_TRUE, GX_BM_NONE, SLayer::kShaded },
    // Glass in front, tested against all of it, and a constant panel over
    // everything with the depth left alone.
    { 10, 40, 150, 100, -1.0f, 0x2020FF80, GX_TRUE, GX_LEQUAL, GX_FALSE, GX_BM_BLEND, SLayer::kShaded },
    { 120, 0, 160, 50, -0.5f, 0x10101080, GX_TRUE, GX_ALWAYS, GX_FALSE, GX_BM_NONE, SLayer::kConstant },
    { 0, 0, 30, 30, -5.0f, 0xE0E0E0FF, GX_TRUE, GX_LEQUAL, GX_TRUE, GX_BM_NONE, SLayer::kShaded },
};

void drawLayer(const SLayer& l)
{
    GXSetZMode(l.zEnable, l.zFunc, l.zUpdate);
    GXSetBlendMode(l.blend, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    GXSetColorUpdate(l.kind == SLayer::kDepthOnly ? GX_FALSE : GX_TRUE);
    GXSetAlphaCompare(l.kind == SLayer::kAlphaTested ? GX_GREATER : GX_ALWAYS, 128, GX_AOP_AND, GX_ALWAYS, 0);
    const bool constant = l.kind == SLayer::kConstant || l.kind == SLayer::kDepthOnly;
    if (constant) {
        const GXColor k = { (u8)(l.rgba >> 24), (u8)(l.rgba >> 16), (u8)(l.rgba >> 8), (u8)l.rgba };
        GXSetTevKColor(GX_KCOLOR0, k);
        GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
        GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    } else {
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    }
    // Colours and alpha that change over the layer (the alpha test keeps a
    // diagonal band).
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    vertex(l.x0, l.y0, l.z, l.rgba);
    vertex(l.x1, l.y0, l.z, l.rgba ^ 0x00FF0000);
    vertex(l.x1, l.y1, l.z, l.rgba & 0xFFFFFF00);
    vertex(l.x0, l.y1, l.z, l.rgba ^ 0x3F00FF00);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
}

struct SLayered {
    std::vector<u8> picture;
    std::vector<u32> depth;
    u32 written;
};

// The layers drawn one after another, rasterised at the end or after each.
SLayered drawLayers(bool eachAlone, const SLayer* layers = kLayers, size_t count = std::size(kLayers))
{
    beginScene({ 10, 10, 10, 255 });
    screenSpace();
    gxResetCounters();
    for (const SLayer* l = layers; l < layers + count; l++) {
        drawLayer(*l);
        if (eachAlone)
            GXDrawDone();
    }
    SGXPicture pic = finishScene();
    SLayered out;
    out.picture.assign(pic.rgba, pic.rgba + pic.width * pic.height * 4);
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++)
            out.depth.push_back(gxEfbDepth(x, y));
    out.written = gxCounters().pixelsWritten;
    return out;
}

TEST(GXRender, LayersReplacedWholeAreLeftOutExactly)
{
    for (int threads : { 1, 4 }) {
        gxSetRasterThreads(threads);
        const SLayered alone = drawLayers(true);
        const SLayered together = drawLayers(false);
        EXPECT_EQ(alone.picture, together.picture) << threads;
        EXPECT_EQ(alone.depth, together.depth) << threads;
        EXPECT_EQ(alone.written, together.written) << threads;
        EXPECT_GT(alone.written, (u32)(kW * kH * 4)) << threads;
    }
    gxSetRasterThreads(0);
}

// Runs of opaque quads that may or may not leave a pixel of an earlier
// quad of the run out: the two halves of a quad over the screen, tiles that
// meet edge to edge or overlap by one column or row, and opaque quads behind,
// in front of or at the depth of earlier ones. Queued together each run is
// drawn with or without hidden-surface removal; either way the picture, the
// depth buffer and the count of pixels written are those of drawing the
// quads one at a time.
struct SRunCase {
    const char* what;
    std::vector<SLayer> layers;
};

const SLayer kSky = { 0, 0, 160, 120, -9.0f, 0x4080C0FF, GX_TRUE, GX_ALWAYS, GX_TRUE, GX_BM_NONE, SLayer::kShaded };

const SRunCase kRunCases[] = {
    { "a quad over the screen without the depth test",
      { { 0, 0, 160, 120, -5.0f, 0x806040FF, GX_FALSE, GX_ALWAYS, GX_FALSE, GX_BM_NONE, SLayer::kShaded } } },
    { "two quads over the screen without the depth test",
      { { 0, 0, 160, 120, -5.0f, 0x806040FF, GX_FALSE, GX_ALWAYS, GX_FALSE, GX_BM_NONE, SLayer::kShaded },
        { 0, 0, 160, 120, -5.0f, 0x30A030FF, GX_FALSE, GX_ALWAYS, GX_FALSE, GX_BM_NONE, SLayer::kShaded } } },
    { "tiles edge to edge",
      { kSky,
        { 0, 0, 80, 60, -5.0f, 0x806040FF, GX_TRUE, GX_LEQUAL, GX_TRUE, GX_BM_NONE, SLayer::kShaded },
        { 80, 0, 160, 60, -4.0f, 0x30A030FF, GX_TRUE, GX_LEQUAL, GX_TRUE, GX_BM_NONE, SLayer::kShaded },
        { 0, 60, 80, 120, -3.0f, 0xA07050FF, GX_TRUE, GX_LESS, GX_TRUE, GX_BM_NONE, SLayer::kShaded },
        { 80, 60, 160, 120, -6.0f, 0x2020FFFF, GX_TRUE, GX_LEQUAL, GX_TRUE, GX_BM_NONE, SLayer::kShaded } } },
    { "tiles over one column",
      { { 0, 0, 81, 120, -5.0f, 0x806040FF, GX_TRUE, GX_LEQUAL, GX_TRUE, GX_BM_NONE, SLayer::kShaded },
        { 80, 0, 160, 120, -5.0f, 0x30A030FF, GX_TRUE, GX_LEQUAL, GX_TRUE, GX_BM_NONE, SLayer::kShaded } } },
    { "tiles over one row, the later behind",
      { { 0, 0, 160, 61, -3.0f, 0x806040FF, GX_TRUE, GX_LEQUAL, GX_TRUE, GX_BM_NONE, SLayer::kShaded },
        { 0, 60, 160, 120, -5.0f, 0x30A030FF, GX_TRUE, GX_LEQUAL, GX_TRUE, GX_BM_NONE, SLayer::kShaded } } },
    { "an opaque quad behind a blended one",
      { kSky,
        { 30, 20, 130, 100, -2.0f, 0xF0F0F080, GX_TRUE, GX_LEQUAL, GX_TRUE, GX_BM_BLEND, SLayer::kShaded },
        { 0, 0, 160, 120, -6.0f, 0x806040FF, GX_TRUE, GX_LEQUAL, GX_TRUE, GX_BM_NONE, SLayer::kShaded } } },
    { "an opaque quad in front of a blended one",
      { kSky,
        { 30, 20, 130, 100, -6.0f, 0xF0F0F080, GX_TRUE, GX_LEQUAL, GX_TRUE, GX_BM_BLEND, SLayer::kShaded },
        { 20, 10, 100, 90, -2.0f, 0x806040FF, GX_TRUE, GX_LEQUAL, GX_TRUE, GX_BM_NONE, SLayer::kShaded } } },
    { "an opaque quad at the depth of an earlier one",
      { { 10, 10, 150, 110, -4.0f, 0x806040FF, GX_TRUE, GX_LEQUAL, GX_TRUE, GX_BM_NONE, SLayer::kShaded },
        { 40, 30, 120, 90, -4.0f, 0x30A030FF, GX_TRUE, GX_LEQUAL, GX_TRUE, GX_BM_NONE, SLayer::kShaded },
        { 0, 0, 160, 120, -4.0f, 0xA07050FF, GX_TRUE, GX_LESS, GX_TRUE, GX_BM_NONE, SLayer::kShaded } } },
};

TEST(GXRender, RunsThatHideNothingDrawAsQuadsOneByOne)
{
    for (const SRunCase& c : kRunCases) {
        for (int threads : { 1, 4 }) {
            SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
            gxSetRasterThreads(threads);
            const SLayered alone = drawLayers(true, c.layers.data(), c.layers.size());
            const SLayered together = drawLayers(false, c.layers.data(), c.layers.size());
            EXPECT_EQ(alone.picture, together.picture);
            EXPECT_EQ(alone.depth, together.depth);
            EXPECT_EQ(alone.written, together.written);
            EXPECT_GE(alone.written, (u32)(kW * kH));
        }
    }
    gxSetRasterThreads(0);
}


// Pictures copied through one stage that passes the texel's colour on (the
// pixel stages' shortest path): spans of every length and start, clamped,
// repeated and mirrored, magnified and minified, straight and skewed, with
// a rasterised channel and without.
SGXPicture drawTexelCopies()
{
    beginScene({ 0, 0, 0, 255 });
    screenSpace();
    textureStage(GX_REPLACE);
    std::vector<u8> pic, square;
    testPicture(40, 24, pic);
    testPicture(16, 16, square);
    STexture clamped, repeated, mirrored;
    makeTexture(clamped, GX_TF_RGBA8, 40, 24, pic, GX_CLAMP, GX_LINEAR);
    makeTexture(repeated, GX_TF_RGB565, 16, 16, square, GX_REPEAT, GX_LINEAR);
    makeTexture(mirrored, GX_TF_RGBA8, 40, 24, pic, GX_MIRROR, GX_LINEAR);
    GXLoadTexObj(&clamped.obj, GX_TEXMAP0);
    for (int i = 0; i < 9; i++)
        quad2D(1.0f + i * 3.3f, 2.0f + i * 4, 9.5f + i * 13.7f, 5.7f + i * 4, -0.2f, 0, 1.1f, 1, 0xFFFFFFFF);
    GXLoadTexObj(&repeated.obj, GX_TEXMAP0);
    quad2D(3, 42, 157, 70, -1.3f, 0.2f, 5.4f, 1.9f, 0xFFFFFFFF);
    GXLoadTexObj(&mirrored.obj, GX_TEXMAP0);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    vertex(10, 75, -1, 0xFFFFFFFF); GXTexCoord2f32(-1.5f, -0.5f);
    vertex(150, 80, -1, 0xFFFFFFFF); GXTexCoord2f32(2.5f, -0.2f);
    vertex(140, 118, -1, 0xFFFFFFFF); GXTexCoord2f32(2.2f, 1.7f);
    vertex(5, 112, -1, 0xFFFFFFFF); GXTexCoord2f32(-1.2f, 1.5f);
    // Without a rasterised channel, as screen copies are drawn: copied,
    // then tinted by a constant colour and blended by the texels' alpha.
    GXSetNumChans(0);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    GXLoadTexObj(&clamped.obj, GX_TEXMAP0);
    for (int i = 0; i < 5; i++)
        quad2D(2.5f + i * 7.1f, 44.0f + i * 5, 30.0f + i * 25.3f, 48.5f + i * 5, 0.1f, 0.2f, 0.9f, 0.7f, 0xFFFFFFFF);
    GXSetTevKColor(GX_KCOLOR1, { 250, 180, 90, 255 });
    GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K1);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    GXLoadTexObj(&mirrored.obj, GX_TEXMAP0);
    quad2D(41, 71, 148.5f, 117, -0.4f, 0.1f, 1.3f, 0.95f, 0xFFFFFFFF);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    return finishScene();
}

// The EFB as drawn (colour then depth of each pixel) and the count of
// pixels written.
struct SDrawn {
    std::vector<u32> pixels;
    u32 written;
};

// The drawn of a frame width × height.
SDrawn drawnIn(int width, int height)
{
    SDrawn r;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            GXColor c = gxEfbColor(x, y);
            r.pixels.push_back((u32)c.r | (u32)c.g << 8 | (u32)c.b << 16 | (u32)c.a << 24);
            r.pixels.push_back(gxEfbDepth(x, y));
        }
    }
    r.written = gxCounters().pixelsWritten;
    return r;
}

// The drawn of the frame most tests draw into.
SDrawn drawnSoFar()
{
    return drawnIn(kW, kH);
}

// The first word (a pixel's colour or depth, as drawnSoFar lists them)
// where two drawings differ; -1 where they are the same.
long firstDifference(const SDrawn& a, const SDrawn& b)
{
    const size_t n = a.pixels.size() < b.pixels.size() ? a.pixels.size() : b.pixels.size();
    for (size_t i = 0; i < n; i++)
        if (a.pixels[i] != b.pixels[i])
            return (long)i;
    return a.pixels.size() == b.pixels.size() ? -1 : (long)n;
}

// 150 triangles of random places, depths, depth functions and kinds,
// queued together (drawn by hidden-surface removal where runs of them are
// opaque) or one at a time with the queue emptied between. Textured: lit
// by the vertex colours, a map modulates them (a mip-mapped one or one
// with transparent texels), and the depth test comes before or after
// texturing at random.
SDrawn drawRandomTriangles(bool oneByOne, bool textured)
{
    const GXCompare kFuncs[] = { GX_LEQUAL, GX_LESS, GX_GREATER, GX_EQUAL, GX_ALWAYS, GX_GEQUAL, GX_NEVER, GX_NEQUAL };
    const f32 kDepths[] = { -2, -4, -4, -6, -8 };
    beginScene({ 0, 0, 0, 255 });
    screenSpace();
    GXSetTevKColor(GX_KCOLOR0, { 30, 200, 90, 255 });
    GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
    GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
    std::vector<u8> pic, mipImage;
    testPicture(32, 32, pic);
    STexture map;
    GXTexObj mip;
    if (textured) {
        makeTexture(map, GX_TF_RGB5A3, 32, 32, pic, GX_REPEAT, GX_LINEAR);
        makeMipmapped(mipImage, mip);
        textureStage(GX_MODULATE);
    }
    u32 seed = 2024;
    auto next = [&](u32 n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int i = 0; i < 150; i++) {
        GXCompare func = next(2) ? GX_LEQUAL : kFuncs[next(8)];
        GXSetZMode(next(8) != 0, func, next(4) != 0);
        u32 kind = next(10);
        // 0-5 shaded, 6-7 a constant fill, 8 fogged, 9 blended or alpha-tested.
        const bool constant = kind == 6 || kind == 7;
        GXSetTevOrder(GX_TEVSTAGE0, textured && !constant ? GX_TEXCOORD0 : GX_TEXCOORD_NULL,
                      textured && !constant ? GX_TEXMAP0 : GX_TEXMAP_NULL, constant ? GX_COLOR_NULL : GX_COLOR0A0);
        if (constant) {
            GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
            GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
        } else {
            GXSetTevOp(GX_TEVSTAGE0, textured ? GX_MODULATE : GX_PASSCLR);
        }
        if (kind == 8)
            GXSetFog(GX_FOG_ORTHO_LIN, 0.2f, 0.8f, 0, 10, { 140, 170, 210, 255 });
        else
            GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, { 0, 0, 0, 0 });
        bool blended = kind == 9 && next(2);
        GXSetBlendMode(blended ? GX_BM_BLEND : GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
        GXSetAlphaCompare(kind == 9 && !blended ? GX_GREATER : GX_ALWAYS, 100, GX_AOP_AND, GX_ALWAYS, 0);
        if (textured) {
            GXSetZCompLoc(next(3) != 0);
            GXLoadTexObj(i % 2 ? &map.obj : &mip, GX_TEXMAP0);
        }
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        for (int k = 0; k < 3; k++) {
            u32 rgba = (u32)(i * 2654435761u) & 0xFFFFFF00u;
            vertex(next(200) - 20.0f, next(160) - 20.0f, kDepths[next(5)], rgba | next(256));
            if (textured)
                GXTexCoord2f32(next(64) / 16.0f - 2, next(64) / 16.0f - 2);
        }
        if (oneByOne)
            GXDrawDone();
    }
    GXDrawDone();
    return drawnSoFar();
}

// Lit draws of one textured stage (the commonest draws) in the ways the
// pixel stages tell apart: trilinear, nearest and paletted maps, linear and
// exponential fog, the alpha test before and after texturing, blends, the
// TEV's comparisons and scaled sums, and thin triangles whose spans start
// and end anywhere.
SGXPicture drawLitTexturedStages()
{
    beginScene({ 20, 30, 40, 255 });
    std::vector<u8> mipImage, pic;
    GXTexObj mip;
    makeMipmapped(mipImage, mip);
    testPicture(32, 32, pic);
    STexture sprite, nearest;
    makeTexture(sprite, GX_TF_RGB5A3, 32, 32, pic, GX_REPEAT, GX_LINEAR);
    makeTexture(nearest, GX_TF_RGBA8, 32, 32, pic, GX_MIRROR, GX_NEAR);
    textureStage(GX_MODULATE);
    f32 scale[2][4] = { { 6, 0, 0, 0 }, { 0, 12, 0, 0 } };
    GXLoadTexMtxImm(scale, GX_TEXMTX0, GX_MTX2x4);
    auto quad = [](const f32 (*corner)[3], const u32* rgba, f32 s1, f32 t1) {
        static const f32 kCoords[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        for (int i = 0; i < 4; i++) {
            vertex(corner[i][0], corner[i][1], corner[i][2], rgba[i]);
            GXTexCoord2f32(kCoords[i][0] * s1, kCoords[i][1] * t1);
        }
    };
    const u32 lit[4] = { 0xFFFFFFFF, 0xFFC080FF, 0x80C0FF80, 0x40FF40C0 };

    // A floor, trilinear and fogged.
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0);
    GXLoadTexObj(&mip, GX_TEXMAP0);
    GXSetFog(GX_FOG_PERSP_LIN, 3, 40, 1, 100, { 140, 170, 210, 255 });
    const f32 floor[4][3] = { { -5, -1, -1.5f }, { 5, -1, -1.5f }, { 5, -1, -60 }, { -5, -1, -60 } };
    quad(floor, lit, 1, 1);
    // A slanted wall, the nearest map mirrored, in exponential fog.
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXLoadTexObj(&nearest.obj, GX_TEXMAP0);
    GXSetFog(GX_FOG_PERSP_EXP2, 2, 30, 1, 100, { 200, 120, 90, 255 });
    const f32 wall[4][3] = { { -3.3f, 0.1f, -5 }, { 2.9f, 0.4f, -14 }, { 2.7f, 2.6f, -13 }, { -3.1f, 2.2f, -5.5f } };
    quad(wall, lit, 3.3f, 2.1f);
    GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, { 0, 0, 0, 0 });
    // A sprite tested after texturing and blended over them.
    GXLoadTexObj(&sprite.obj, GX_TEXMAP0);
    GXSetZCompLoc(GX_FALSE);
    GXSetZMode(GX_TRUE, GX_LESS, GX_FALSE);
    GXSetAlphaCompare(GX_GREATER, 100, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    const f32 sprite1[4][3] = { { -1.9f, -0.7f, -4 }, { 0.3f, -1.1f, -4.5f }, { 0.7f, 1.3f, -4.5f }, { -1.5f, 1.5f, -4 } };
    quad(sprite1, lit, 1.7f, 1.3f);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetZCompLoc(GX_TRUE);
    // Added and taken away.
    GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
    const f32 added[4][3] = { { 0.2f, -1.6f, -5 }, { 2.3f, -1.5f, -5 }, { 2.1f, 0.3f, -6 }, { 0.4f, 0.2f, -6 } };
    quad(added, lit, 2, 1);
    GXSetBlendMode(GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
    const f32 taken[4][3] = { { -2.6f, 0.9f, -3.5f }, { -0.9f, 0.8f, -3.5f }, { -1.1f, 1.9f, -3.5f }, { -2.5f, 2.0f, -3.5f } };
    quad(taken, lit, 1, 1);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    // The TEV's comparisons, then a sum scaled and biased with an alpha
    // comparison.
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_TEXC, GX_CC_RASC, GX_CC_RASC, GX_CC_ZERO);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_COMP_RGB8_GT, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    const f32 compared[4][3] = { { 1.1f, 0.5f, -3 }, { 1.9f, 0.6f, -3 }, { 1.8f, 1.4f, -3 }, { 1.0f, 1.3f, -3 } };
    quad(compared, lit, 1, 1);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_COMP_BGR24_EQ, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    const f32 equal[4][3] = { { 1.1f, -0.5f, -3 }, { 1.9f, -0.4f, -3 }, { 1.8f, 0.4f, -3 }, { 1.0f, 0.3f, -3 } };
    quad(equal, lit, 1, 1);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_RASC, GX_CC_TEXC, GX_CC_TEXA, GX_CC_HALF);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_SUB, GX_TB_ADDHALF, GX_CS_SCALE_2, GX_FALSE, GX_TEVPREV);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_TEXA, GX_CA_RASA, GX_CA_KONST, GX_CA_ZERO);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_COMP_A8_GT, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    const f32 scaled[4][3] = { { -1.0f, -1.6f, -3 }, { 0.1f, -1.6f, -3 }, { 0.0f, -0.7f, -3 }, { -0.9f, -0.8f, -3 } };
    quad(scaled, lit, 2, 2);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    // Thin triangles of a fan, the map copied where they are lit white.
    GXLoadTexObj(&sprite.obj, GX_TEXMAP0);
    for (int i = 0; i < 14; i++) {
        GXSetTevOp(GX_TEVSTAGE0, i % 3 ? GX_MODULATE : GX_REPLACE);
        GXLoadTexObj(i % 2 ? &sprite.obj : &nearest.obj, GX_TEXMAP0);
        f32 a = i * 0.45f, b = a + 0.05f + i * 0.004f;
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        vertex(-2.2f, -0.3f, -3.2f, 0xFFFFFFFF); GXTexCoord2f32(0.5f, 0.5f);
        vertex(-2.2f + cosf(a) * 1.9f, -0.3f + sinf(a) * 1.4f, -3.6f, lit[i & 3]); GXTexCoord2f32(cosf(a), sinf(a));
        vertex(-2.2f + cosf(b) * 1.9f, -0.3f + sinf(b) * 1.4f, -2.9f, lit[(i + 1) & 3]); GXTexCoord2f32(cosf(b), sinf(b));
    }
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    return finishScene();
}

// Lit draws of mip-mapped maps whose pixels' levels of detail change within
// a quad and a row: floors turned across the view and steep walls, levels
// of sizes that are not powers of two down to 1 × 1, repeated, mirrored and
// clamped, by every mip-map filter, with and without a bias, and with
// coordinates beyond the limit.
SGXPicture drawMipmappedWraps()
{
    beginScene({ 10, 20, 30, 255 });
    textureStage(GX_MODULATE);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0);
    const u32 lit[4] = { 0xFFFFFFFF, 0xFFC080FF, 0x80C0FF80, 0xC0FF40C0 };
    struct SMap {
        int width, height;
        GXTexWrapMode wrap;
        GXTexFilter minFilter, magFilter;
        f32 lodBias, scale;
        f32 corner[4][3];
    };
    const SMap kMaps[] = {
        { 40, 24, GX_MIRROR, GX_LIN_MIP_LIN, GX_LINEAR, 0, 7, { { -6, -1, -1.2f }, { 2, -1, -1.5f }, { 9, -1, -50 }, { -12, -1, -40 } } },
        { 40, 24, GX_CLAMP, GX_LIN_MIP_NEAR, GX_LINEAR, 0, 1.3f, { { 0.2f, -0.8f, -2 }, { 3, -0.6f, -30 }, { 3, 3, -30 }, { 0.2f, 0.9f, -2 } } },
        { 64, 64, GX_REPEAT, GX_LIN_MIP_LIN, GX_LINEAR, 0.7f, 5, { { -4, 0.5f, -2 }, { -0.5f, 0.6f, -9 }, { -0.4f, 3, -40 }, { -4, 2, -3 } } },
        { 64, 64, GX_REPEAT, GX_NEAR_MIP_LIN, GX_LINEAR, 0, 9, { { -1, -1.3f, -1.6f }, { 1, -1.3f, -1.6f }, { 4, 0, -30 }, { -4, 0, -30 } } },
        { 64, 64, GX_REPEAT, GX_LIN_MIP_LIN, GX_NEAR, 0, 6, { { 0.5f, -1.2f, -2.5f }, { 3.5f, -1.2f, -2.5f }, { 3.5f, 1, -60 }, { 0.5f, 1, -60 } } },
        { 24, 40, GX_REPEAT, GX_LIN_MIP_LIN, GX_LINEAR, -0.4f, 2000, { { -3, 1, -3 }, { -1, 1.2f, -3.5f }, { -1, 2, -20 }, { -3, 2, -15 } } },
    };
    std::vector<u8> images[std::size(kMaps)];
    GXTexObj objs[std::size(kMaps)];
    for (size_t i = 0; i < std::size(kMaps); i++) {
        const SMap& m = kMaps[i];
        makeMipmapped(images[i], objs[i], m.width, m.height, m.wrap, m.minFilter, m.magFilter, m.lodBias);
        GXLoadTexObj(&objs[i], GX_TEXMAP0);
        // A turned matrix: s and t change across rows and along them.
        f32 mtx[2][4] = { { m.scale * 0.8f, m.scale * 0.6f, -0.3f, 0 }, { -m.scale * 0.6f, m.scale * 0.8f, 0.2f, 0 } };
        GXLoadTexMtxImm(mtx, GX_TEXMTX0, GX_MTX2x4);
        static const f32 kCoords[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        for (int k = 0; k < 4; k++) {
            vertex(m.corner[k][0], m.corner[k][1], m.corner[k][2], lit[k]);
            GXTexCoord2f32(kCoords[k][0], kCoords[k][1]);
        }
    }
    return finishScene();
}

// Clamped maps of one to a few texels a side, magnified far past their
// edges by the linear filter, straight and skewed: every pixel's texels
// are edge texels or their neighbours, and the smallest maps' rows end
// where their texel blocks do.
SGXPicture drawSmallClampedMaps()
{
    beginScene({ 0, 0, 0, 255 });
    screenSpace();
    textureStage(GX_MODULATE);
    static const int kSizes[][2] = { { 1, 1 }, { 2, 2 }, { 1, 4 }, { 4, 1 }, { 3, 5 }, { 2, 7 }, { 5, 2 }, { 8, 3 } };
    STexture maps[std::size(kSizes)];
    for (size_t i = 0; i < std::size(kSizes); i++) {
        const int w = kSizes[i][0], h = kSizes[i][1];
        std::vector<u8> pic((size_t)w * h * 4);
        for (size_t k = 0; k < pic.size(); k++)
            pic[k] = (u8)(k * 97 + i * 41 + 13);
        makeTexture(maps[i], GX_TF_RGBA8, w, h, pic, GX_CLAMP, GX_LINEAR);
        GXLoadTexObj(&maps[i].obj, GX_TEXMAP0);
        const f32 x = 4.0f + (f32)(i % 4) * 39.0f, y = 3.0f + (f32)(i / 4) * 58.0f;
        quad2D(x, y, x + 35.5f, y + 26.0f, -0.7f, -0.4f, 1.8f, 1.6f, 0xFFE0C0FF);
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        vertex(x + 1, y + 29, -1, 0xFFFFFFFF); GXTexCoord2f32(-0.9f, 1.3f);
        vertex(x + 37, y + 31, -1, 0xC0FF80FF); GXTexCoord2f32(1.1f, -0.8f);
        vertex(x + 33, y + 55, -1, 0x80C0FFFF); GXTexCoord2f32(2.0f, 1.9f);
        vertex(x + 2, y + 53, -1, 0xFFFFFFFF); GXTexCoord2f32(-0.3f, 2.2f);
    }
    return finishScene();
}

// The pixel stages' two builds draw every scene, the layers the marking
// passes leave out and random textured triangles (queued together and one
// by one) the same to the byte, the EFB's colours, depths and counts
// included.
TEST(GXRender, BothPixelStageBuildsDrawTheSame)
{
    if (!gxWidePixelStagesAvailable())
        GTEST_SKIP() << "this host lacks AVX2";
    gxSetRasterThreads(1);
    std::vector<SScene> scenes(std::begin(kScenes), std::end(kScenes));
    scenes.push_back({ "texel copies", drawTexelCopies });
    scenes.push_back({ "lit textured stages", drawLitTexturedStages });
    scenes.push_back({ "mip-mapped wraps", drawMipmappedWraps });
    scenes.push_back({ "small clamped maps", drawSmallClampedMaps });
    for (const SScene& scene : scenes) {
        ASSERT_FALSE(gxUseWidePixelStages(false));
        SGXPicture base = scene.draw();
        std::vector<u8> baseline(base.rgba, base.rgba + base.width * base.height * 4);
        const SDrawn baseEfb = drawnSoFar();
        ASSERT_TRUE(gxUseWidePixelStages(true));
        SGXPicture wide = scene.draw();
        ASSERT_EQ(wide.width * wide.height * 4, (int)baseline.size()) << scene.golden;
        EXPECT_EQ(memcmp(baseline.data(), wide.rgba, baseline.size()), 0) << scene.golden;
        const SDrawn wideEfb = drawnSoFar();
        EXPECT_EQ(firstDifference(baseEfb, wideEfb), -1) << scene.golden;
        EXPECT_EQ(baseEfb.written, wideEfb.written) << scene.golden;
        EXPECT_GT(baseEfb.written, 0u) << scene.golden;
    }
    gxUseWidePixelStages(false);
    const SLayered base = drawLayers(false);
    gxUseWidePixelStages(true);
    const SLayered wide = drawLayers(false);
    EXPECT_EQ(base.picture, wide.picture);
    EXPECT_EQ(base.depth, wide.depth);
    EXPECT_EQ(base.written, wide.written);
    for (bool oneByOne : { false, true }) {
        gxUseWidePixelStages(false);
        const SDrawn baseDrawn = drawRandomTriangles(oneByOne, true);
        gxUseWidePixelStages(true);
        const SDrawn wideDrawn = drawRandomTriangles(oneByOne, true);
        EXPECT_EQ(firstDifference(baseDrawn, wideDrawn), -1) << oneByOne;
        EXPECT_EQ(baseDrawn.written, wideDrawn.written) << oneByOne;
        EXPECT_GT(baseDrawn.written, (u32)(kW * kH)) << oneByOne;
    }
    gxSetRasterThreads(0);
}

// Stacks of two and three maps, each stage modulating the one before by
// its own coordinate (one of them projected), lit by one channel or two:
// the draws the span functions made for their counts take. Each case is a
// perspective floor and wall, an overlapping run of quads (queued together,
// so the marked passes draw them) and a thin fan whose spans start and end
// anywhere.
struct SStackCase {
    const char* name;
    int stages, chans;
    GXTexFilter filter;         // of the second map; GX_LIN_MIP_LIN: mip-mapped
    GXBlendMode blend;
    GXBlendFactor blendDst;
    int fog;                    // kFog*: the fog the draw takes (true: kFogLinear)
    bool alphaTest;
    int coords;                 // interpolated, read by the stages in turn (the last one by the rest); 0: one a stage
    int chain;                  // kStacked: the stages below; otherwise a chain of modulations (kChain*)
    // The first map: clamped, or repeated or mirrored at `filter` (the
    // mip-mapped map for GX_LIN_MIP_LIN).
    GXTexWrapMode firstWrap;
    // The first coordinate scaled by this (t by half of it) and taken
    // twice it back (0: as it is): far out, past ±1024 both ways.
    f32 firstScale;
    int depth;                  // kDepth*: the depth test the draw takes
};

// The depth test of a stack's draw: the scene's (less or equal, written),
// any depth but the stored one (written: a pixel behind one drawn before
// is drawn over it), or none.
enum { kDepthAsScene, kDepthNotEqual, kDepthNone };

// The fog of a stack's draw: none; linear in the eye's depth; linear in
// the depth of an orthographic view; or one whose start and end meet, all
// fog past that depth and none before it.
enum { kFogNone, kFogLinear, kFogOrtho, kFogStep };

// The stages drawStackedMaps sets up: each map times the light (the first
// stage, and the second with two lights) or what the stages before made,
// the last added to that; or a chain of modulations as the lit walls' lamp
// passes are drawn (each map times the light, then times what the stage
// before made, passed on through the previous colour and a register, the
// last stage's alpha its map's), as it is or with one thing changed.
enum {
    kStacked,
    kChainAsWalls,
    kChainSecondLit,        // the second stage reads the second light, not what the first made
    kChainSwapped,          // the second stage takes what the first made times its map (the weight from the map)
    kChainScaled,           // the last stage doubles its colour
    kChainBiased,           // the second stage adds a half
    kChainUnclamped,        // the last stage's colour is not clamped (which a product of bytes never needs)
    kChainAlphaByConstant,  // the last stage's alpha is its map's times a constant below 255
    kChainAddsPrevious,     // the last stage adds what the first made
    kChainInTheDark,        // the chain as the walls where the light (one) and the maps' left halves are black
    kChainAsLamps,          // every coordinate projected from one light, the second map black in a checker
    kChainAsLampsOnClear,   // as the lamps, over a frame cleared to an alpha below full (black adds nothing but it)
    kChainAsLampsPlain,     // as the lamps, the third map one colour throughout (as a lamp without a gobo)
    kChainAsLampsNearPlain, // as the lamps, the third map one colour but for its last texel
    kChainAsLampsBehind,    // as the lamps with a plain map, the light's depth (q) passing 0 across the floor and wall
    // The second stage adds its map weighting the constant colour to what
    // the first made (a glow map over a lit one), as it is or with one
    // thing changed. The alpha is the first stage's (its map's times the
    // light's), passed on.
    kChainGlow,
    kChainGlowTexelAlpha,   // the last stage's alpha is its map's
    kChainGlowWeighted,     // the constant colour weights the map, not the map the constant
    kChainGlowOnRegister,   // the map's share is added to a register, not to what the first made
    kChainGlowAlphaMapped,  // the second stage's alpha is its map's times the first's
    kChainGlowClamped,      // the second map clamped (the first as firstWrap says), of the first's size
    kChainLitAlpha,         // the chain as the walls, the alpha as kChainGlow's
    // One stage, no light: the texel passed through, with its own alpha
    // or a constant's (180, or 255 which a mix turns into a copy); or,
    // just outside that, the texel times the constant colour, the texel's
    // channels swapped, or its alpha doubled.
    kUnlitTexel,
    kUnlitConstantAlpha,
    kUnlitFullAlpha,
    kUnlitTimesConstant,
    kUnlitSwapped,
    kUnlitAlphaScaled,
};

void unlitStage(const SStackCase& c)
{
    const bool times = c.chain == kUnlitTimesConstant;
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, times ? GX_CC_TEXC : GX_CC_ZERO, times ? GX_CC_KONST : GX_CC_ZERO,
                    times ? GX_CC_ZERO : GX_CC_TEXC);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    const bool constant = c.chain == kUnlitConstantAlpha || c.chain == kUnlitFullAlpha;
    GXSetTevKAlphaSel(GX_TEVSTAGE0, c.chain == kUnlitFullAlpha ? GX_TEV_KASEL_1 : GX_TEV_KASEL_K0_A);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, constant ? GX_CA_KONST : GX_CA_TEXA);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, c.chain == kUnlitAlphaScaled ? GX_CS_SCALE_2 : GX_CS_SCALE_1,
                    GX_TRUE, GX_TEVPREV);
    if (c.chain == kUnlitSwapped) {
        GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_BLUE, GX_CH_GREEN, GX_CH_RED, GX_CH_ALPHA);
        GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP1);
    }
}

// Screen quads of an unlit draw's map (32 × 32 texels): drawn texel for
// texel at the texels' centres (once, and repeated three times across),
// off them by a quarter of a pixel, scaled by 1.5, and across the left and
// right edges of the screen.
void drawScreenQuads()
{
    screenSpace();
    quad2D(8, 6, 40, 38, 0, 0, 1, 1, 0xFFFFFFFF);
    quad2D(44, 6, 140, 26, 0, 0.25f, 3, 0.875f, 0xFFFFFFFF);
    quad2D(50.25f, 40, 82.25f, 72, 0, 0, 1, 1, 0xFFFFFFFF);
    quad2D(90, 40, 138, 88, 0, 0, 1, 1, 0xFFFFFFFF);
    quad2D(-13, 80, 19, 112, 0, 0, 1, 1, 0xFFFFFFFF);
    quad2D(kW - 20, 90, kW + 12, 122, 0, 0, 1, 1, 0xFFFFFFFF);
}

void chainStage(const SStackCase& c, int i, GXTevStageID stage)
{
    const bool last = i == c.stages - 1;
    const GXTevColorArg carried = i == 0 ? GX_CC_RASC : i == 1 ? GX_CC_CPREV : GX_CC_C2;
    const bool secondLit = c.chain == kChainSecondLit && i == 1;
    const bool swapped = c.chain == kChainSwapped && i == 1;
    const bool weighted = c.chain == kChainGlowWeighted;
    if (c.chain >= kChainGlow && c.chain != kChainLitAlpha && i == 1)
        GXSetTevColorIn(stage, GX_CC_ZERO, weighted ? GX_CC_TEXC : GX_CC_KONST, weighted ? GX_CC_KONST : GX_CC_TEXC,
                        c.chain == kChainGlowOnRegister ? GX_CC_C1 : carried);
    else
        GXSetTevColorIn(stage, GX_CC_ZERO, swapped ? carried : GX_CC_TEXC,
                        swapped ? GX_CC_TEXC : secondLit ? GX_CC_RASC : carried,
                        c.chain == kChainAddsPrevious && last ? GX_CC_CPREV : GX_CC_ZERO);
    GXSetTevColorOp(stage, GX_TEV_ADD, c.chain == kChainBiased && i == 1 ? GX_TB_ADDHALF : GX_TB_ZERO,
                    c.chain == kChainScaled && last ? GX_CS_SCALE_2 : GX_CS_SCALE_1,
                    c.chain == kChainUnclamped && last ? GX_FALSE : GX_TRUE,
                    i == 1 && c.stages == 3 ? GX_TEVREG2 : GX_TEVPREV);
    GXSetTevKAlphaSel(stage, c.chain == kChainAlphaByConstant ? GX_TEV_KASEL_K0_A : GX_TEV_KASEL_1);
    // One map alone is lit in alpha too, and so is the first of a chain
    // that passes its alpha on.
    const bool litAlpha = c.chain >= kChainGlow && c.chain != kChainGlowTexelAlpha;
    if (litAlpha && i > 0) {
        const bool mapped = c.chain == kChainGlowAlphaMapped;
        GXSetTevAlphaIn(stage, GX_CA_ZERO, mapped ? GX_CA_TEXA : GX_CA_ZERO, mapped ? GX_CA_APREV : GX_CA_ZERO,
                        mapped ? GX_CA_ZERO : GX_CA_APREV);
    } else {
        GXSetTevAlphaIn(stage, GX_CA_ZERO, last || litAlpha ? GX_CA_TEXA : GX_CA_ZERO,
                        c.stages == 1 || litAlpha ? GX_CA_RASA : last ? GX_CA_KONST : GX_CA_ZERO,
                        last || litAlpha ? GX_CA_ZERO : GX_CA_KONST);
    }
    GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
}

void drawStackedMaps(const SStackCase& c)
{
    const bool plain =
        c.chain == kChainAsLampsPlain || c.chain == kChainAsLampsNearPlain || c.chain == kChainAsLampsBehind;
    const bool lamps = c.chain == kChainAsLamps || c.chain == kChainAsLampsOnClear || plain;
    beginScene({ 20, 25, 30, (u8)(c.chain == kChainAsLampsOnClear ? 90 : 255) });
    std::vector<u8> pic, mipImage;
    testPicture(32, 32, pic);
    if (c.chain == kChainInTheDark)
        for (size_t i = 0; i < pic.size(); i += 4)
            if (i / 4 % 32 < 16)
                pic[i] = pic[i + 1] = pic[i + 2] = 0;
    STexture clamped, repeated;
    makeTexture(clamped, GX_TF_RGB5A3, 32, 32, pic, GX_CLAMP, GX_LINEAR);
    makeTexture(repeated, GX_TF_RGBA8, 32, 32, pic, GX_REPEAT, c.filter == GX_NEAR ? GX_NEAR : GX_LINEAR);
    // The lamps' gobo: black in a checker of eight texels, where the first
    // map is lit.
    std::vector<u8> gobo = pic;
    for (size_t i = 0; i < gobo.size(); i += 4)
        if ((i / 4 % 32 / 8 + i / 4 / 32 / 8) % 2 == 0)
            gobo[i] = gobo[i + 1] = gobo[i + 2] = 0;
    STexture lampGobo;
    makeTexture(lampGobo, GX_TF_RGBA8, 32, 32, gobo, GX_CLAMP, GX_LINEAR);
    GXTexObj mip;
    makeMipmapped(mipImage, mip);
    GXLoadTexObj(&clamped.obj, GX_TEXMAP0);
    STexture first;
    if (c.firstWrap != GX_CLAMP) {
        makeTexture(first, GX_TF_RGBA8, 32, 32, pic, c.firstWrap, c.filter == GX_LIN_MIP_LIN ? GX_LINEAR : c.filter);
        GXLoadTexObj(c.filter == GX_LIN_MIP_LIN ? &mip : &first.obj, GX_TEXMAP0);
    }
    GXLoadTexObj(lamps                               ? &lampGobo.obj
                 : c.chain == kChainGlowClamped      ? &clamped.obj
                 : c.filter == GX_LIN_MIP_LIN        ? &mip
                                                     : &repeated.obj,
                 GX_TEXMAP1);
    GXLoadTexObj(&repeated.obj, GX_TEXMAP2);
    // A small repeated map of one colour, its alpha below full; or that
    // but for its last texel.
    std::vector<u8> plainPic;
    for (int i = 0; i < 8 * 8; i++)
        plainPic.insert(plainPic.end(), { 230, 180, 90, 200 });
    if (c.chain == kChainAsLampsNearPlain)
        plainPic[plainPic.size() - 3] = 60;
    STexture plainMap;
    if (plain) {
        makeTexture(plainMap, GX_TF_RGBA8, 8, 8, plainPic, GX_REPEAT, GX_LINEAR);
        GXLoadTexObj(&plainMap.obj, GX_TEXMAP2);
    }

    const bool unlit = c.chain >= kUnlitTexel;
    STexture unlitMap;
    if (unlit) {
        makeTexture(unlitMap, GX_TF_RGBA8, 32, 32, pic, c.blendDst == GX_BL_ONE ? GX_REPEAT : GX_CLAMP, c.filter);
        GXLoadTexObj(&unlitMap.obj, GX_TEXMAP0);
    }
    GXSetNumChans((u8)c.chans);
    GXSetChanCtrl(GX_COLOR1A1, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanMatColor(GX_COLOR1A1, { 250, 190, 120, 200 });
    f32 scale[2][4] = { { 3, 0.5f, 0, 0.2f }, { -0.5f, 2, 0, 0 } };
    GXLoadTexMtxImm(scale, GX_TEXMTX0, GX_MTX2x4);
    Mtx proj;
    C_MTXLightFrustum(proj, 1, -1, -1, 1, 4, 0.5f, -0.5f, 0.5f, 0.5f);
    // The light 8 units further in: what lies nearer is behind it (q below
    // 0), and the spans across z = -8 take q through 0, where 1/q and the
    // coordinates run out of range.
    const f32 lightDepth = c.chain == kChainAsLampsBehind ? -8.0f : 0.0f;
    proj[2][3] = lightDepth;
    GXLoadTexMtxImm(proj, GX_TEXMTX1, GX_MTX3x4);
    const int coords = c.coords ? c.coords : c.stages;
    GXSetNumTexGens((u8)coords);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    if (c.firstScale != 0) {
        const f32 k = c.firstScale;
        f32 far[2][4] = { { k, 0, 0, -2 * k }, { 0, k * 0.5f, 0, -2 * k } };
        GXLoadTexMtxImm(far, GX_TEXMTX4, GX_MTX2x4);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX4);
    }
    GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0);
    GXSetTexCoordGen(GX_TEXCOORD2, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX1);
    if (lamps) {
        // The light's other maps: its frustum turned and moved across,
        // the same depth (q) at every point; the first map's s by height
        // (as a falloff), the same along the floor's rows.
        Mtx turned, moved;
        C_MTXLightFrustum(turned, 1, -1, -1, 1, 4, -0.5f, 0.5f, 0.5f, 0.5f);
        turned[0][1] = turned[0][0];
        turned[0][0] = 0;
        C_MTXLightFrustum(moved, 1, -1, -1, 1, 4, 0.25f, -0.5f, 0.25f, 0.5f);
        turned[2][3] = moved[2][3] = lightDepth;
        GXLoadTexMtxImm(turned, GX_TEXMTX2, GX_MTX3x4);
        GXLoadTexMtxImm(moved, GX_TEXMTX3, GX_MTX3x4);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX2);
        GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX3);
    }
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetNumTevStages((u8)c.stages);
    GXSetTevKColor(GX_KCOLOR0, { 200, 220, 255, 180 });
    static const GXTexCoordID kCoords[3] = { GX_TEXCOORD0, GX_TEXCOORD1, GX_TEXCOORD2 };
    static const GXTexMapID kMaps[3] = { GX_TEXMAP0, GX_TEXMAP1, GX_TEXMAP2 };
    for (int i = 0; i < c.stages; i++) {
        const GXTevStageID stage = (GXTevStageID)(GX_TEVSTAGE0 + i);
        // A chain is lit by the second light where there are two (as the
        // walls are), in its first stage alone unless the case changes that.
        const bool lit = i == 0 || (c.chain ? c.chain == kChainSecondLit && i == 1 : c.chans == 2 && i == 1);
        const GXChannelID light = (c.chain ? c.chans == 1 : i == 0) ? GX_COLOR0A0 : GX_COLOR1A1;
        GXSetTevOrder(stage, kCoords[i < coords ? i : coords - 1], kMaps[i], lit && !unlit ? light : GX_COLOR_NULL);
        GXSetTevKColorSel(stage, GX_TEV_KCSEL_K0);
        if (unlit) {
            unlitStage(c);
            continue;
        }
        if (c.chain) {
            chainStage(c, i, stage);
            continue;
        }
        GXSetTevKAlphaSel(stage, GX_TEV_KASEL_K0_A);
        // The texel times the light (the first stage) or times what the
        // stages before made, kept in a register the last stage reads.
        const GXTevColorArg before = i == 0 ? GX_CC_RASC : i == 1 ? GX_CC_CPREV : GX_CC_C2;
        GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_TEXC, lit && i ? GX_CC_RASC : before, i == 2 ? GX_CC_CPREV : GX_CC_ZERO);
        GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE,
                        i == 1 && c.stages == 3 ? GX_TEVREG2 : GX_TEVPREV);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_TEXA, i ? GX_CA_KONST : GX_CA_RASA, GX_CA_ZERO);
        GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    }
    GXSetBlendMode(c.blend, GX_BL_SRCALPHA, c.blendDst, GX_LO_CLEAR);
    if (c.alphaTest)
        GXSetAlphaCompare(GX_GREATER, 60, GX_AOP_AND, GX_ALWAYS, 0);
    if (c.fog == kFogLinear)
        GXSetFog(GX_FOG_PERSP_LIN, 3, 30, 1, 100, { 140, 170, 210, 255 });
    else if (c.fog == kFogOrtho)
        GXSetFog(GX_FOG_ORTHO_LIN, 10, 60, 1, 100, { 200, 90, 40, 255 });
    else if (c.fog == kFogStep)
        GXSetFog(GX_FOG_PERSP_LIN, 6, 6, 1, 100, { 30, 200, 120, 255 });

    if (c.depth == kDepthNotEqual)
        GXSetZMode(GX_TRUE, GX_NEQUAL, GX_TRUE);
    else if (c.depth == kDepthNone)
        GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);

    const bool dark = c.chain == kChainInTheDark;
    // In the dark the light is black but at the fan's middle.
    const u32 lights[2][4] = { { 0xFFFFFFFF, 0xFFC080FF, 0x80C0FF80, 0x40FF40C0 },
                               { 0x000000FF, 0x000000FF, 0x000000C0, 0x00000040 } };
    const u32* lit = lights[dark];
    auto quad = [&](const f32 (*corner)[3], f32 s1, f32 t1) {
        static const f32 kUv[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        for (int i = 0; i < 4; i++) {
            vertex(corner[i][0], corner[i][1], corner[i][2], lit[i]);
            GXTexCoord2f32(kUv[i][0] * s1, kUv[i][1] * t1);
        }
    };
    const f32 floor[4][3] = { { -5, -1, -1.5f }, { 5, -1, -1.5f }, { 5, -1, -40 }, { -5, -1, -40 } };
    quad(floor, 4, 6);
    const f32 wall[4][3] = { { -3.3f, 0.1f, -5 }, { 2.9f, 0.4f, -14 }, { 2.7f, 2.6f, -13 }, { -3.1f, 2.2f, -5.5f } };
    quad(wall, 2, 1.5f);
    for (int i = 0; i < 5; i++) {
        const f32 x = -1.5f + i * 0.45f, z = -3.0f - (i % 3) * 0.4f;
        const f32 run[4][3] = { { x, -0.9f, z }, { x + 1.1f, -0.8f, z }, { x + 1.0f, 0.5f, z - 0.3f }, { x, 0.4f, z - 0.3f } };
        quad(run, 1 + i * 0.3f, 1);
    }
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3 * 12);
    for (int i = 0; i < 12; i++) {
        const f32 a = i * 0.52f, b = a + 0.04f + i * 0.01f;
        vertex(1.6f, 0.8f, -3.2f, 0xFFFFFFFF); GXTexCoord2f32(0.5f, 0.5f);
        vertex(1.6f + cosf(a) * 1.2f, 0.8f + sinf(a), -3.6f, lit[i & 3]); GXTexCoord2f32(cosf(a), sinf(a));
        vertex(1.6f + cosf(b) * 1.2f, 0.8f + sinf(b), -2.9f, lit[(i + 1) & 3]); GXTexCoord2f32(cosf(b), sinf(b));
    }
    // Sprites facing the view, each at one depth (1/w the same across and
    // down): of one colour; of one colour along each row but another down
    // it; of one colour, its alpha changing across; of one colour along
    // each row, under the one before and the fan (corners bottom left,
    // bottom right, top right, top left).
    static const u32 kSprites[4][4] = {
        { 0xC08040B0, 0xC08040B0, 0xC08040B0, 0xC08040B0 },
        { 0x4080C080, 0x4080C080, 0xF0A060FF, 0xF0A060FF },
        { 0xA0C0E0FF, 0xA0C0E030, 0xA0C0E030, 0xA0C0E0FF },
        { 0x20E0A0FF, 0x20E0A0FF, 0xE0602040, 0xE0602040 },
    };
    for (int k = 0; k < 4; k++) {
        const f32 x = -2.4f + k * 1.1f, y = k == 3 ? 0.1f : -0.7f, z = -2.6f - k * 0.15f, w = k == 3 ? 2.3f : 0.9f;
        const f32 corner[4][3] = { { x, y, z }, { x + w, y, z }, { x + w, y + 0.8f, z }, { x, y + 0.8f, z } };
        static const f32 kUv[4][2] = { { 0.1f, 0.9f }, { 0.8f, 1.0f }, { 0.9f, 0.1f }, { 0.0f, 0.2f } };
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        for (int i = 0; i < 4; i++) {
            vertex(corner[i][0], corner[i][1], corner[i][2], kSprites[k][i]);
            GXTexCoord2f32(kUv[i][0], kUv[i][1]);
        }
    }
    if (unlit)
        drawScreenQuads();
    GXDrawDone();
    GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, { 0, 0, 0, 0 });
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    GXSetNumChans(1);
}

// The span functions made for common counts draw what the general one
// does, to the bit (colours, depths and the count of pixels written), in
// both builds of the pixel stages.
TEST(GXRender, SpansMadeForTheirCountsDrawAsTheGeneralOne)
{
    const SStackCase kCases[] = {
        { "two maps, opaque", 2, 1, GX_LINEAR, GX_BM_NONE, GX_BL_ZERO, false, false },
        { "two maps, two lights, added", 2, 2, GX_LINEAR, GX_BM_BLEND, GX_BL_ONE, false, false },
        { "two maps, nearest, fogged", 2, 1, GX_NEAR, GX_BM_NONE, GX_BL_ZERO, true, false },
        { "three maps, added", 3, 2, GX_LINEAR, GX_BM_BLEND, GX_BL_ONE, false, false },
        { "three maps, mip-mapped, added", 3, 2, GX_LIN_MIP_LIN, GX_BM_BLEND, GX_BL_ONE, false, false },
        { "three maps, one light, opaque", 3, 1, GX_LIN_MIP_LIN, GX_BM_NONE, GX_BL_ZERO, false, false },
        { "three maps, blended, alpha-tested", 3, 1, GX_LINEAR, GX_BM_BLEND, GX_BL_INVSRCALPHA, false, true },
        { "three maps, fogged, taken away", 3, 2, GX_NEAR, GX_BM_SUBTRACT, GX_BL_ONE, true, false },
        { "two maps on one coordinate, opaque", 2, 1, GX_LINEAR, GX_BM_NONE, GX_BL_ZERO, false, false, 1 },
        { "two maps on one coordinate, two lights, mip-mapped, added", 2, 2, GX_LIN_MIP_LIN, GX_BM_BLEND, GX_BL_ONE,
          false, false, 1 },
        { "two maps on one coordinate, nearest, fogged, alpha-tested", 2, 1, GX_NEAR, GX_BM_BLEND, GX_BL_INVSRCALPHA,
          true, true, 1 },
        { "one map, lit, added", 1, 1, GX_LINEAR, GX_BM_BLEND, GX_BL_ONE, false, false },
        { "one map, lit, mixed", 1, 1, GX_LINEAR, GX_BM_BLEND, GX_BL_INVSRCALPHA, false, false },
        { "one map, lit, opaque, fogged", 1, 1, GX_LINEAR, GX_BM_NONE, GX_BL_ZERO, true, false },
        // The one lit map's samplings: its top level clamped (above),
        // repeated, mirrored or by the nearest texel; its levels.
        { "one map repeated, lit, mixed", 1, 1, GX_LINEAR, GX_BM_BLEND, GX_BL_INVSRCALPHA, false, false, 0, kStacked,
          GX_REPEAT },
        { "one map repeated, nearest, lit, added", 1, 1, GX_NEAR, GX_BM_BLEND, GX_BL_ONE, false, false, 0, kStacked,
          GX_REPEAT },
        { "one map mirrored, lit, mixed", 1, 1, GX_LINEAR, GX_BM_BLEND, GX_BL_INVSRCALPHA, false, false, 0, kStacked,
          GX_MIRROR },
        { "one map mip-mapped, lit, added", 1, 1, GX_LIN_MIP_LIN, GX_BM_BLEND, GX_BL_ONE, false, false, 0, kStacked,
          GX_REPEAT },
        // Opaque, no fog: the lit map's colour replaces the pixel (the
        // overlapping quads in marked passes), the map clamped, repeated
        // or mip-mapped.
        { "one map, lit, opaque", 1, 1, GX_LINEAR, GX_BM_NONE, GX_BL_ZERO, false, false },
        { "one map repeated, lit, opaque", 1, 1, GX_LINEAR, GX_BM_NONE, GX_BL_ZERO, false, false, 0, kStacked,
          GX_REPEAT },
        { "one map mip-mapped, lit, opaque", 1, 1, GX_LIN_MIP_LIN, GX_BM_NONE, GX_BL_ZERO, false, false, 0, kStacked,
          GX_REPEAT },
        { "one map repeated, lit, mixed, fogged", 1, 1, GX_LINEAR, GX_BM_BLEND, GX_BL_INVSRCALPHA, true, false, 0,
          kStacked, GX_REPEAT },
        { "one map mip-mapped, lit, added, fogged", 1, 1, GX_LIN_MIP_LIN, GX_BM_BLEND, GX_BL_ONE, true, false, 0,
          kStacked, GX_REPEAT },
        // The fogs of an orthographic view's depth and of a step at one
        // depth, over the one lit map's writes.
        { "one map repeated, lit, mixed, fogged by the view's depth", 1, 1, GX_LINEAR, GX_BM_BLEND,
          GX_BL_INVSRCALPHA, kFogOrtho, false, 0, kStacked, GX_REPEAT },
        { "one map, lit, opaque, fogged by the view's depth", 1, 1, GX_LINEAR, GX_BM_NONE, GX_BL_ZERO, kFogOrtho,
          false },
        { "one map repeated, lit, added, fogged past a depth", 1, 1, GX_LINEAR, GX_BM_BLEND, GX_BL_ONE, kFogStep,
          false, 0, kStacked, GX_REPEAT },
        { "one map mip-mapped, lit, opaque, fogged past a depth", 1, 1, GX_LIN_MIP_LIN, GX_BM_NONE, GX_BL_ZERO,
          kFogStep, false, 0, kStacked, GX_REPEAT },
        // Blends the lane blends do not take: through the general write of
        // eight-bit channels.
        { "one map, lit, blended by its alpha both ways", 1, 1, GX_LINEAR, GX_BM_BLEND, GX_BL_SRCALPHA, false, false },
        { "one map repeated, lit, taken away, fogged", 1, 1, GX_LINEAR, GX_BM_SUBTRACT, GX_BL_ZERO, true, false, 0,
          kStacked, GX_REPEAT },
        // Coordinates far out on the clamped and the repeated map.
        { "one map far out, lit, opaque", 1, 1, GX_LINEAR, GX_BM_NONE, GX_BL_ZERO, false, false, 0, kStacked, GX_CLAMP,
          700 },
        { "one map far out, lit, mixed", 1, 1, GX_LINEAR, GX_BM_BLEND, GX_BL_INVSRCALPHA, false, false, 0, kStacked,
          GX_CLAMP, 700 },
        { "one map repeated far out, lit, added", 1, 1, GX_LINEAR, GX_BM_BLEND, GX_BL_ONE, false, false, 0, kStacked,
          GX_REPEAT, 700 },
        { "chain of three, second light, mip-mapped, added", 3, 2, GX_LIN_MIP_LIN, GX_BM_BLEND, GX_BL_ONE, false, false,
          0, kChainAsWalls },
        { "chain of three, one light, added", 3, 1, GX_LINEAR, GX_BM_BLEND, GX_BL_ONE, false, false, 0, kChainAsWalls },
        { "chain of three, mixed, alpha-tested", 3, 2, GX_LIN_MIP_LIN, GX_BM_BLEND, GX_BL_INVSRCALPHA, false, true, 0,
          kChainAsWalls },
        { "chain of three, fogged, added", 3, 2, GX_NEAR, GX_BM_BLEND, GX_BL_ONE, true, false, 0, kChainAsWalls },
        { "chain of three, second stage lit", 3, 2, GX_LIN_MIP_LIN, GX_BM_BLEND, GX_BL_ONE, false, false, 0,
          kChainSecondLit },
        { "chain of three, second stage swapped", 3, 1, GX_LIN_MIP_LIN, GX_BM_BLEND, GX_BL_ONE, false, false, 0,
          kChainSwapped },
        { "chain of three, scaled", 3, 2, GX_LIN_MIP_LIN, GX_BM_BLEND, GX_BL_ONE, false, false, 0, kChainScaled },
        { "chain of three, biased", 3, 2, GX_LIN_MIP_LIN, GX_BM_BLEND, GX_BL_ONE, false, false, 0, kChainBiased },
        { "chain of three, unclamped", 3, 2, GX_LIN_MIP_LIN, GX_BM_BLEND, GX_BL_ONE, false, false, 0,
          kChainUnclamped },
        { "chain of three, alpha by a constant", 3, 2, GX_LIN_MIP_LIN, GX_BM_BLEND, GX_BL_ONE, false, false, 0,
          kChainAlphaByConstant },
        { "chain of three, adding the first", 3, 2, GX_LIN_MIP_LIN, GX_BM_BLEND, GX_BL_ONE, false, false, 0,
          kChainAddsPrevious },
        { "chain of three, black in places, mip-mapped, added", 3, 1, GX_LIN_MIP_LIN, GX_BM_BLEND, GX_BL_ONE, false,
          false, 0, kChainInTheDark },
        { "chain of three, black maps, second light, added", 3, 2, GX_LINEAR, GX_BM_BLEND, GX_BL_ONE, false, false, 0,
          kChainInTheDark },
        { "chain of three, as the lamps, added", 3, 2, GX_LINEAR, GX_BM_BLEND, GX_BL_ONE, false, false, 0,
          kChainAsLamps },
        { "chain of three, as the lamps, one light, mixed", 3, 1, GX_LINEAR, GX_BM_BLEND, GX_BL_INVSRCALPHA, false,
          false, 0, kChainAsLamps },
        { "chain of three, as the lamps, added over a clear alpha", 3, 2, GX_LINEAR, GX_BM_BLEND, GX_BL_ONE, false,
          false, 0, kChainAsLampsOnClear },
        { "chain of three, as the lamps, a plain map, added", 3, 2, GX_LINEAR, GX_BM_BLEND, GX_BL_ONE, false, false, 0,
          kChainAsLampsPlain },
        { "chain of three, as the lamps, a plain map, mixed", 3, 2, GX_LINEAR, GX_BM_BLEND, GX_BL_INVSRCALPHA, false,
          false, 0, kChainAsLampsPlain },
        { "chain of three, as the lamps, a map plain but for a texel, added", 3, 2, GX_LINEAR, GX_BM_BLEND, GX_BL_ONE,
          false, false, 0, kChainAsLampsNearPlain },
        { "chain of three, as the lamps, a plain map, the scene partly behind the light, added", 3, 2, GX_LINEAR,
          GX_BM_BLEND, GX_BL_ONE, false, false, 0, kChainAsLampsBehind },
        { "chain of three, as the lamps, a plain map, the scene partly behind the light, mixed", 3, 2, GX_LINEAR,
          GX_BM_BLEND, GX_BL_INVSRCALPHA, false, false, 0, kChainAsLampsBehind },
        // The lamps' chain under a depth test other than the scene's (drawn
        // over what lies nearer) and without one.
        { "chain of three, as the lamps, added, drawn where not equal", 3, 2, GX_LINEAR, GX_BM_BLEND, GX_BL_ONE, false,
          false, 0, kChainAsLamps, GX_CLAMP, 0, kDepthNotEqual },
        { "chain of three, as the lamps, mixed, no depth test", 3, 2, GX_LINEAR, GX_BM_BLEND, GX_BL_INVSRCALPHA, false,
          false, 0, kChainAsLamps, GX_CLAMP, 0, kDepthNone },
        { "chain of three, mip-mapped, added, drawn where not equal", 3, 2, GX_LIN_MIP_LIN, GX_BM_BLEND, GX_BL_ONE,
          false, false, 0, kChainAsWalls, GX_CLAMP, 0, kDepthNotEqual },
        { "chain of two on one coordinate, as the walls, mixed", 2, 1, GX_LINEAR, GX_BM_BLEND, GX_BL_INVSRCALPHA, false,
          false, 1, kChainAsWalls },
        { "chain of two on one coordinate, second light, lit alpha, added", 2, 2, GX_LINEAR, GX_BM_BLEND, GX_BL_ONE,
          false, false, 1, kChainLitAlpha },
        { "glow on one coordinate, added", 2, 1, GX_LINEAR, GX_BM_BLEND, GX_BL_ONE, false, false, 1, kChainGlow },
        { "glow on one coordinate, second light, mip-mapped, mixed", 2, 2, GX_LIN_MIP_LIN, GX_BM_BLEND,
          GX_BL_INVSRCALPHA, false, false, 1, kChainGlow },
        { "glow on one coordinate, nearest, fogged, alpha-tested", 2, 1, GX_NEAR, GX_BM_BLEND, GX_BL_ONE, true, true,
          1, kChainGlow },
        { "glow on one coordinate, opaque", 2, 1, GX_LINEAR, GX_BM_NONE, GX_BL_ZERO, false, false, 1, kChainGlow },
        { "glow on one coordinate, its map's alpha, mixed", 2, 1, GX_LINEAR, GX_BM_BLEND, GX_BL_INVSRCALPHA, false,
          false, 1, kChainGlowTexelAlpha },
        { "glow on one coordinate, weighted by the constant", 2, 1, GX_LINEAR, GX_BM_BLEND, GX_BL_ONE, false, false, 1,
          kChainGlowWeighted },
        { "glow on one coordinate, onto a register", 2, 1, GX_LINEAR, GX_BM_BLEND, GX_BL_ONE, false, false, 1,
          kChainGlowOnRegister },
        { "glow on one coordinate, alpha mapped again", 2, 1, GX_LINEAR, GX_BM_BLEND, GX_BL_INVSRCALPHA, false, false,
          1, kChainGlowAlphaMapped },
        // Both maps' top levels, of one size, sampled at the one coordinate:
        // repeated and clamped in each order, both repeated, both clamped,
        // the coordinates inside the maps and past their edges.
        { "glow on one coordinate, the first map repeated, added", 2, 1, GX_LINEAR, GX_BM_BLEND, GX_BL_ONE, false,
          false, 1, kChainGlow, GX_REPEAT },
        { "glow clamped on one coordinate, the first map repeated, added", 2, 1, GX_LINEAR, GX_BM_BLEND, GX_BL_ONE,
          false, false, 1, kChainGlowClamped, GX_REPEAT },
        { "glow clamped on one coordinate, the first map repeated, mixed", 2, 2, GX_LINEAR, GX_BM_BLEND,
          GX_BL_INVSRCALPHA, false, false, 1, kChainGlowClamped, GX_REPEAT },
        { "glow clamped on one coordinate, the first map clamped, added", 2, 1, GX_LINEAR, GX_BM_BLEND, GX_BL_ONE,
          false, false, 1, kChainGlowClamped },
        { "glow clamped on one coordinate, the first map repeated, opaque, fogged", 2, 1, GX_LINEAR, GX_BM_NONE,
          GX_BL_ZERO, true, false, 1, kChainGlowClamped, GX_REPEAT },
        // Unlit: a repeated map where the blend adds (GX_BL_ONE), else a clamped one.
        { "unlit, opaque", 1, 0, GX_LINEAR, GX_BM_NONE, GX_BL_ZERO, false, false, 0, kUnlitTexel },
        { "unlit, nearest, opaque", 1, 0, GX_NEAR, GX_BM_NONE, GX_BL_ZERO, false, false, 0, kUnlitTexel },
        { "unlit, mixed", 1, 0, GX_LINEAR, GX_BM_BLEND, GX_BL_INVSRCALPHA, false, false, 0, kUnlitTexel },
        { "unlit, nearest, mixed", 1, 0, GX_NEAR, GX_BM_BLEND, GX_BL_INVSRCALPHA, false, false, 0, kUnlitTexel },
        { "unlit, repeated, added", 1, 0, GX_LINEAR, GX_BM_BLEND, GX_BL_ONE, false, false, 0, kUnlitTexel },
        { "unlit, constant alpha, mixed", 1, 0, GX_LINEAR, GX_BM_BLEND, GX_BL_INVSRCALPHA, false, false, 0,
          kUnlitConstantAlpha },
        { "unlit, full alpha, mixed", 1, 0, GX_LINEAR, GX_BM_BLEND, GX_BL_INVSRCALPHA, false, false, 0,
          kUnlitFullAlpha },
        { "unlit, nearest, repeated, full alpha, added", 1, 0, GX_NEAR, GX_BM_BLEND, GX_BL_ONE, false, false, 0,
          kUnlitFullAlpha },
        { "unlit, mixed, fogged", 1, 0, GX_LINEAR, GX_BM_BLEND, GX_BL_INVSRCALPHA, true, false, 0, kUnlitTexel },
        { "unlit, opaque, alpha-tested", 1, 0, GX_LINEAR, GX_BM_NONE, GX_BL_ZERO, false, true, 0, kUnlitTexel },
        { "unlit, taken away", 1, 0, GX_LINEAR, GX_BM_SUBTRACT, GX_BL_ZERO, false, false, 0, kUnlitTexel },
        { "unlit, times a constant, mixed", 1, 0, GX_LINEAR, GX_BM_BLEND, GX_BL_INVSRCALPHA, false, false, 0,
          kUnlitTimesConstant },
        { "unlit, swapped, opaque", 1, 0, GX_LINEAR, GX_BM_NONE, GX_BL_ZERO, false, false, 0, kUnlitSwapped },
        { "unlit, alpha doubled, mixed", 1, 0, GX_LINEAR, GX_BM_BLEND, GX_BL_INVSRCALPHA, false, false, 0,
          kUnlitAlphaScaled },
    };
    gxSetRasterThreads(1);
    std::vector<bool> builds = { false };
    if (gxWidePixelStagesAvailable())
        builds.push_back(true);
    for (const SStackCase& c : kCases) {
        for (bool wide : builds) {
            gxUseWidePixelStages(wide);
            gxUseGeneralSpans(true);
            drawStackedMaps(c);
            const SDrawn general = drawnSoFar();
            gxUseGeneralSpans(false);
            drawStackedMaps(c);
            const SDrawn made = drawnSoFar();
            EXPECT_EQ(firstDifference(general, made), -1) << c.name << (wide ? ", wide" : "");
            EXPECT_EQ(general.written, made.written) << c.name;
            EXPECT_GT(general.written, (u32)(kW * kH / 2)) << c.name;
        }
    }
    gxUseGeneralSpans(false);
    gxUseWidePixelStages(true);
    gxSetRasterThreads(0);
}

// A scene of wide × tall pixels cleared to a dark blue, drawn in screen
// units (an orthographic projection over it).
void beginScreenScene(int wide, int tall)
{
    beginSceneOf(wide, tall, { 10, 20, 30, 255 });
    Mtx44 o;
    C_MTXOrtho(o, 0, tall, 0, wide, 0, 10);
    GXSetProjection(o, GX_ORTHOGRAPHIC);
}

// One stage passing map 0's texels through unlit, written as `blend` says
// (mixed by their alpha where it blends).
void unlitPictureStage(GXBlendMode blend)
{
    textureStage(GX_REPLACE);
    GXSetNumChans(0);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    GXSetBlendMode(blend, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
}

// Unlit draws at the EFB's right edge (640 pixels wide): spans that end at
// its last pixel or a few before it, and short ones that start within its
// last eight pixels, of a map drawn ten times its size (t the same along
// each row) and texel for texel, linear and nearest, opaque and mixed by
// alpha, with the depth test and without it, draw what the general span
// does (colours, depths, counts).
TEST(GXRender, UnlitSpansAtTheEfbsRightEdgeDrawAsTheGeneralOne)
{
    const int kWide = 640, kTall = 24;
    std::vector<u8> pic;
    testPicture(32, 32, pic);
    STexture map;
    auto draw = [&](GXTexFilter filter, GXBlendMode blend, bool depthTest) {
        beginScreenScene(kWide, kTall);
        GXSetZMode(depthTest, GX_LEQUAL, depthTest);
        makeTexture(map, GX_TF_RGBA8, 32, 32, pic, GX_CLAMP, filter);
        GXLoadTexObj(&map.obj, GX_TEXMAP0);
        unlitPictureStage(blend);
        quad2D(300, 0, kWide, 12, 0, 0, 1, 0.375f, 0xFFFFFFFF);
        quad2D(601.3f, 12, 637.6f, 14, 0, 0.5f, 1, 0.55f, 0xFFFFFFFF);
        quad2D(634.2f, 14, 638.7f, 17, 0.2f, 0.6f, 0.8f, 0.7f, 0xFFFFFFFF);
        quad2D(608, 17, kWide, kTall, 0, 0.5f, 1, 0.71875f, 0xFFFFFFFF);
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        vertex(kWide - 2.5f, 0, -1, 0xFFFFFFFF); GXTexCoord2f32(0.9f, 0.1f);
        vertex(kWide + 1, 0, -1, 0xFFFFFFFF); GXTexCoord2f32(1, 0.1f);
        vertex(kWide - 30, kTall, -1, 0xFFFFFFFF); GXTexCoord2f32(0.2f, 0.9f);
        GXDrawDone();
        return drawnIn(kWide, kTall);
    };
    gxSetRasterThreads(1);
    for (GXTexFilter filter : { GX_LINEAR, GX_NEAR }) {
        for (GXBlendMode blend : { GX_BM_NONE, GX_BM_BLEND }) {
            for (bool depthTest : { true, false }) {
                gxUseGeneralSpans(true);
                const SDrawn general = draw(filter, blend, depthTest);
                gxUseGeneralSpans(false);
                const SDrawn made = draw(filter, blend, depthTest);
                const std::string what = std::string(filter == GX_NEAR ? "nearest" : "linear") +
                                         (blend == GX_BM_BLEND ? ", mixed" : ", opaque") +
                                         (depthTest ? "" : ", no depth test");
                EXPECT_EQ(firstDifference(general, made), -1) << what;
                EXPECT_EQ(general.written, made.written) << what;
                EXPECT_GT(general.written, (u32)(340 * 12)) << what;
            }
        }
    }
    gxSetRasterThreads(0);
}

// Lit one-map draws (the map times the vertex colour) at the EFB's right
// edge (640 pixels wide): spans that end at its last pixel or a few before
// it, from starts at every offset from a group of eight, and short ones
// that start within its last eight pixels, the colour the same along each
// row (quads) and changing along it (a triangle), and a quad reaching past
// the map's edges away from the EFB's; clamped and repeated,
// linear and nearest, replaced, mixed and added, with the depth test and
// without it, the alpha the texel's times the vertex's or the texel's
// alone. Each draws what the general span does (colours, depths, counts).
TEST(GXRender, LitOneMapSpansAtTheEfbsRightEdgeDrawAsTheGeneralOne)
{
    const int kWide = 640, kTall = 24;
    std::vector<u8> pic;
    testPicture(32, 32, pic);
    STexture map;
    auto draw = [&](GXTexWrapMode wrap, GXTexFilter filter, GXBlendMode blend, GXBlendFactor dst, bool depthTest,
                    bool texelAlpha) {
        beginScreenScene(kWide, kTall);
        GXSetZMode(depthTest, GX_LEQUAL, depthTest);
        makeTexture(map, GX_TF_RGBA8, 32, 32, pic, wrap, filter);
        GXLoadTexObj(&map.obj, GX_TEXMAP0);
        textureStage(GX_MODULATE);
        if (texelAlpha)
            GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
        GXSetBlendMode(blend, GX_BL_SRCALPHA, dst, GX_LO_CLEAR);
        // Rows of one to eight pixels short of a whole group from x0 to the
        // edge, then rows ending before it.
        for (int i = 0; i < 8; i++)
            quad2D(600.0f + (f32)i, (f32)i, (f32)kWide, (f32)i + 1, 0.1f * (f32)i, 0, 1.7f, 0.4f, 0xE0C0A0B0);
        quad2D(601.3f, 8, 637.6f, 10, 0, 0.5f, 1, 0.55f, 0xFFFFFFFF);
        quad2D(634.2f, 10, 638.7f, 13, 0.2f, 0.6f, 0.8f, 0.7f, 0x80FF40C0);
        // Away from the edge, a map reaching past its edges on all four
        // sides (its first and last rows and columns held or repeated).
        quad2D(97.4f, 14.5f, 341.8f, (f32)kTall, -0.35f, -0.6f, 1.3f, 1.45f, 0xC0A0E0D0);
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        vertex(kWide - 3.5f, 13, -1, 0xFF204080); GXTexCoord2f32(0.9f, 0.1f);
        vertex(kWide + 1, 13, -1, 0x40FF80FF); GXTexCoord2f32(1.3f, 0.1f);
        vertex(kWide - 60, kTall, -1, 0x8080FF60); GXTexCoord2f32(-0.2f, 1.9f);
        GXDrawDone();
        return drawnIn(kWide, kTall);
    };
    struct SWrite {
        const char* name;
        GXBlendMode blend;
        GXBlendFactor dst;
    };
    const SWrite kWrites[] = { { "opaque", GX_BM_NONE, GX_BL_ZERO },
                               { "mixed", GX_BM_BLEND, GX_BL_INVSRCALPHA },
                               { "added", GX_BM_BLEND, GX_BL_ONE } };
    gxSetRasterThreads(1);
    for (GXTexWrapMode wrap : { GX_CLAMP, GX_REPEAT }) {
        for (GXTexFilter filter : { GX_LINEAR, GX_NEAR }) {
            for (const SWrite& write : kWrites) {
                for (bool depthTest : { true, false }) {
                    for (bool texelAlpha : { false, true }) {
                        gxUseGeneralSpans(true);
                        const SDrawn general = draw(wrap, filter, write.blend, write.dst, depthTest, texelAlpha);
                        gxUseGeneralSpans(false);
                        const SDrawn made = draw(wrap, filter, write.blend, write.dst, depthTest, texelAlpha);
                        const std::string what = std::string(wrap == GX_CLAMP ? "clamped" : "repeated") +
                                                 (filter == GX_NEAR ? ", nearest, " : ", linear, ") + write.name +
                                                 (depthTest ? "" : ", no depth test") +
                                                 (texelAlpha ? ", texel's alpha" : "");
                        EXPECT_EQ(firstDifference(general, made), -1) << what;
                        EXPECT_EQ(general.written, made.written) << what;
                        EXPECT_GT(general.written, (u32)(8 * 36 + 2 * 36)) << what;
                    }
                }
            }
        }
    }
    gxSetRasterThreads(0);
}

// Runs of opaque triangles whose rows end anywhere along the EFB's 640
// pixels, up to its last one: a far pair, a nearer pair over it a few
// pixels to the side with edges of another slope, and a slim one nearer
// still (rows of one to ten pixels). Queued together they are drawn by
// hidden-surface removal, which must leave the colours, depths and counts
// that drawing them one at a time leaves, under each depth function and in
// both builds.
TEST(GXRender, MarkedRunsEndingAnywhereAlongTheRowDrawAsOneAtATime)
{
    const int kWide = 640, kTall = 24;
    auto draw = [&](GXCompare func, bool oneByOne) {
        beginSceneOf(kWide, kTall, { 10, 20, 30, 255 });
        Mtx44 o;
        C_MTXOrtho(o, 0, kTall, 0, kWide, 0, 10);
        GXSetProjection(o, GX_ORTHOGRAPHIC);
        GXSetZMode(GX_TRUE, func, GX_TRUE);
        auto triangle = [&](f32 xa, f32 ya, f32 xb, f32 yb, f32 xc, f32 yc, f32 z, u32 rgba) {
            GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
            vertex(xa, ya, z, rgba);
            vertex(xb, yb, z, rgba);
            vertex(xc, yc, z, rgba);
            if (oneByOne)
                GXDrawDone();
        };
        triangle(3, 0, kWide + 1, 0, kWide - 34, kTall, -6, 0xFF2040FF);
        triangle(3, 0, kWide - 34, kTall, 3, kTall, -6.5f, 0x40FF80FF);
        triangle(5.5f, 0, kWide - 0.5f, 0, kWide - 27.3f, kTall, -3, 0x8040FFFF);
        triangle(5.5f, 0, kWide - 27.3f, kTall, 1.25f, kTall, -2.5f, 0xFFFF40FF);
        triangle(kWide - 9.7f, 0, kWide - 0.2f, 0, kWide - 3.1f, kTall, -1, 0x20C0C0FF);
        GXDrawDone();
        return drawnIn(kWide, kTall);
    };
    gxSetRasterThreads(1);
    std::vector<bool> builds = { false };
    if (gxWidePixelStagesAvailable())
        builds.push_back(true);
    for (bool wide : builds) {
        gxUseWidePixelStages(wide);
        for (GXCompare func : { GX_LEQUAL, GX_LESS, GX_NEQUAL, GX_ALWAYS }) {
            const SDrawn alone = draw(func, true), together = draw(func, false);
            const std::string what = std::string(wide ? "wide" : "baseline") + ", function " + std::to_string(func);
            EXPECT_EQ(firstDifference(alone, together), -1) << what;
            EXPECT_EQ(alone.written, together.written) << what;
            EXPECT_GT(alone.written, (u32)(kWide * kTall)) << what;
        }
    }
    gxUseWidePixelStages(true);
    gxSetRasterThreads(0);
}

// Draws `draw(blend)` opaque and mixed by alpha, each with the depth test
// (as beginSceneOf sets it) and without it, through the general span on
// one drawing thread, then through the spans made for it on one thread and
// on three: each must draw the same colours, depths and counts, and write
// more than `leastWritten` pixels (so an empty draw cannot pass).
template <class Draw>
void expectUnlitDrawsAsTheGeneralOne(Draw draw, u32 leastWritten)
{
    for (GXBlendMode blend : { GX_BM_NONE, GX_BM_BLEND }) {
        for (bool depthTest : { true, false }) {
            auto drawn = [&] {
                return draw(blend, [&] { GXSetZMode(depthTest, GX_LEQUAL, depthTest); });
            };
            gxSetRasterThreads(1);
            gxUseGeneralSpans(true);
            const SDrawn general = drawn();
            gxUseGeneralSpans(false);
            for (int threads : { 1, 3 }) {
                gxSetRasterThreads(threads);
                const SDrawn made = drawn();
                const std::string what = std::string(blend == GX_BM_BLEND ? "mixed" : "opaque") +
                                         (depthTest ? "" : ", no depth test") + ", " + std::to_string(threads) +
                                         " threads";
                EXPECT_EQ(firstDifference(general, made), -1) << what;
                EXPECT_EQ(general.written, made.written) << what;
                EXPECT_GT(general.written, leastWritten) << what;
            }
        }
    }
    gxSetRasterThreads(0);
}

// Stretched unlit pictures (t the same along each row) drawn one after
// another with s planes that are the same to the bit (pictures of one
// size at the same columns, whatever their rows) or just apart: the same
// s over maps of another width and another wrap, over more columns to the
// left of those drawn before (a triangle of the picture first), an s a
// hair steeper, and one that changes down the picture. Each draws what
// the general span does (colours, depths, counts), on one drawing thread
// and on several.
TEST(GXRender, StretchedUnlitPicturesSharingTheirColumnsDrawAsTheGeneralOne)
{
    const int kWide = 320, kTall = 96;
    std::vector<u8> pic32, pic64;
    testPicture(32, 32, pic32);
    testPicture(64, 32, pic64);
    STexture narrow, wide, repeated;
    // s from s0 to s1 over x 40 to 280, rows y to y + 12; `shear` added
    // to s at the bottom. `half`: the top right half alone.
    auto picture = [&](STexture& map, f32 y, f32 s0, f32 s1, f32 shear, bool half = false) {
        GXLoadTexObj(&map.obj, GX_TEXMAP0);
        GXBegin(half ? GX_TRIANGLES : GX_QUADS, GX_VTXFMT0, half ? 3 : 4);
        vertex(40, y, -1, 0xFFFFFFFF); GXTexCoord2f32(s0, 0.1f);
        vertex(280, y, -1, 0xFFFFFFFF); GXTexCoord2f32(s1, 0.1f);
        vertex(280, y + 12, -1, 0xFFFFFFFF); GXTexCoord2f32(s1 + shear, 0.9f);
        if (!half) {
            vertex(40, y + 12, -1, 0xFFFFFFFF); GXTexCoord2f32(s0 + shear, 0.9f);
        }
    };
    auto draw = [&](GXBlendMode blend, auto depthMode) {
        beginScreenScene(kWide, kTall);
        depthMode();
        makeTexture(narrow, GX_TF_RGBA8, 32, 32, pic32, GX_CLAMP, GX_LINEAR);
        makeTexture(wide, GX_TF_RGBA8, 64, 32, pic64, GX_CLAMP, GX_LINEAR);
        makeTexture(repeated, GX_TF_RGBA8, 32, 32, pic32, GX_REPEAT, GX_LINEAR);
        unlitPictureStage(blend);
        picture(narrow, 0, -0.1f, 1.1f, 0);
        picture(wide, 12, -0.1f, 1.1f, 0);
        picture(repeated, 24, -0.1f, 1.1f, 0);
        picture(narrow, 36, -0.1f, 1.1f, 0);
        picture(narrow, 48, 0.05f, 0.9f, 0, true);
        picture(narrow, 60, 0.05f, 0.9f, 0);
        picture(narrow, 72, 0.05f, 0.9001f, 0);
        picture(narrow, 84, 0.05f, 0.9f, 0.3f);
        GXDrawDone();
        return drawnIn(kWide, kTall);
    };
    expectUnlitDrawsAsTheGeneralOne(draw, 240 * 80);
}

// Unlit pictures stretched down (t the same along each row, several rows
// of the EFB between the same two rows of the map), whose rows blend what
// the rows above them blended across: a picture drawn over one of another
// map at the same place (same planes, same size, other texels), the
// halves of a picture (rows that reach further right, or start further
// left, than the row above), a repeated map, and
// a picture behind a nearer one that hides groups of its pixels from the
// depth test; each draws what the general span does (colours, depths,
// counts), on one drawing thread and on several.
TEST(GXRender, UnlitPicturesStretchedDownDrawAsTheGeneralOne)
{
    const int kWide = 320, kTall = 200;
    std::vector<u8> pic, other;
    testPicture(32, 32, pic);
    testPicture(32, 32, other);
    for (size_t i = 0; i < other.size(); i++)
        other[i] = (u8)(other[i] * 5 + i / 4 * 3);
    STexture first, second, repeated;
    // x 20 to 300, rows y to y + 40 (z the depth), s from -0.1 to 1.1 and t
    // from t0 to t1. `half`: 1 the lower left half alone, 2 the upper
    // right.
    auto picture = [&](STexture& map, f32 y, f32 t0, f32 t1, f32 z = -1, int half = 0) {
        // The corners clockwise from the upper left, and those each shape
        // draws.
        const f32 corner[4][4] = { { 20, y, -0.1f, t0 }, { 300, y, 1.1f, t0 }, { 300, y + 40, 1.1f, t1 },
                                   { 20, y + 40, -0.1f, t1 } };
        static const int kCorners[3][4] = { { 0, 1, 2, 3 }, { 0, 2, 3, -1 }, { 0, 1, 2, -1 } };
        GXLoadTexObj(&map.obj, GX_TEXMAP0);
        GXBegin(half ? GX_TRIANGLES : GX_QUADS, GX_VTXFMT0, half ? 3 : 4);
        for (int i = 0; i < (half ? 3 : 4); i++) {
            const f32* c = corner[kCorners[half][i]];
            vertex(c[0], c[1], z, 0xFFFFFFFF); GXTexCoord2f32(c[2], c[3]);
        }
    };
    auto draw = [&](GXBlendMode blend, auto depthMode) {
        beginScreenScene(kWide, kTall);
        depthMode();
        makeTexture(first, GX_TF_RGBA8, 32, 32, pic, GX_CLAMP, GX_LINEAR);
        makeTexture(second, GX_TF_RGBA8, 32, 32, other, GX_CLAMP, GX_LINEAR);
        makeTexture(repeated, GX_TF_RGBA8, 32, 32, other, GX_REPEAT, GX_LINEAR);
        unlitPictureStage(blend);
        picture(first, 0, 0.2f, 0.45f);
        picture(second, 0, 0.2f, 0.45f);
        picture(first, 40, 0.3f, 0.5f, -1, 1);
        picture(second, 40, 0.3f, 0.5f, -1, 2);
        picture(repeated, 80, 0.6f, 1.4f);
        // Nearer, over some of the columns and rows of the last picture.
        picture(second, 135, 0.1f, 0.3f, -0.5f);
        picture(first, 120, 0.1f, 0.35f);
        picture(first, 160, 0.2f, 0.45f);
        GXDrawDone();
        return drawnIn(kWide, kTall);
    };
    expectUnlitDrawsAsTheGeneralOne(draw, 280 * 180);
}

// Unlit pictures stretched down whose rows widen or narrow on both sides
// (triangles with their apex above or below their base, s following x
// alone and t y alone): the blends across a row keeps from the row above
// lie inside its span with pixels of its own on either side, or reach
// past both its ends, at every alignment of the row's first pixel to
// them. Each draws what the general span does (colours, depths, counts),
// on one drawing thread and on several.
TEST(GXRender, UnlitPicturesWideningOrNarrowingDownDrawAsTheGeneralOne)
{
    const int kWide = 320, kTall = 200;
    std::vector<u8> pic;
    testPicture(32, 32, pic);
    STexture clamped, repeated;
    struct SShape {
        f32 apexX;
        bool apexUp;
        bool repeat;
    };
    static const SShape kShapes[] = { { 160, true, false }, { 101, true, true }, { 160, false, false },
                                      { 233, false, true } };
    // The base from x 20 to 300 and the apex at apexX, 45 rows apart from
    // y; t from 0.25 at the top to 0.5 at the bottom, several rows of the
    // EFB to a row of the map.
    auto triangle = [&](const SShape& shape, f32 y) {
        auto s = [](f32 x) { return (x - 20) / 256 - 0.0625f; };
        GXLoadTexObj(shape.repeat ? &repeated.obj : &clamped.obj, GX_TEXMAP0);
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        // Clockwise on the screen.
        if (shape.apexUp) {
            vertex(shape.apexX, y, -1, 0xFFFFFFFF); GXTexCoord2f32(s(shape.apexX), 0.25f);
            vertex(300, y + 45, -1, 0xFFFFFFFF); GXTexCoord2f32(s(300), 0.5f);
            vertex(20, y + 45, -1, 0xFFFFFFFF); GXTexCoord2f32(s(20), 0.5f);
        } else {
            vertex(20, y, -1, 0xFFFFFFFF); GXTexCoord2f32(s(20), 0.25f);
            vertex(300, y, -1, 0xFFFFFFFF); GXTexCoord2f32(s(300), 0.25f);
            vertex(shape.apexX, y + 45, -1, 0xFFFFFFFF); GXTexCoord2f32(s(shape.apexX), 0.5f);
        }
    };
    auto draw = [&](GXBlendMode blend, auto depthMode) {
        beginScreenScene(kWide, kTall);
        depthMode();
        makeTexture(clamped, GX_TF_RGBA8, 32, 32, pic, GX_CLAMP, GX_LINEAR);
        makeTexture(repeated, GX_TF_RGBA8, 32, 32, pic, GX_REPEAT, GX_LINEAR);
        unlitPictureStage(blend);
        for (size_t i = 0; i < std::size(kShapes); i++)
            triangle(kShapes[i], 5 + 48 * (f32)i);
        GXDrawDone();
        return drawnIn(kWide, kTall);
    };
    expectUnlitDrawsAsTheGeneralOne(draw, 4 * 280 * 45 / 2 - 2000);
}

// Opaque draws near the viewer and, behind them wherever they overlap,
// draws whose depth test comes after texturing: alpha-tested, fogged
// (linear and exponential), copied texels, two maps over one coordinate and
// a blend, with depths that change across their rows. Near first, the far
// draws' hidden pixels fail the depth test; far first, the near draws cover
// them.
SDrawn drawNearAndFar(bool nearFirst, bool oneByOne)
{
    beginScene({ 30, 40, 50, 255 });
    screenSpace();
    std::vector<u8> pic;
    testPicture(32, 32, pic);
    STexture sprite, mirrored;
    makeTexture(sprite, GX_TF_RGB5A3, 32, 32, pic, GX_REPEAT, GX_LINEAR);
    makeTexture(mirrored, GX_TF_RGBA8, 32, 32, pic, GX_MIRROR, GX_LINEAR);
    textureStage(GX_MODULATE);
    GXLoadTexObj(&sprite.obj, GX_TEXMAP0);
    GXLoadTexObj(&mirrored.obj, GX_TEXMAP1);
    auto quad = [&](f32 x0, f32 y0, f32 x1, f32 y1, f32 zLeft, f32 zRight, u32 rgba) {
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        vertex(x0, y0, zLeft, rgba); GXTexCoord2f32(-0.3f, 0.1f);
        vertex(x1, y0, zRight, rgba ^ 0x00FF0000); GXTexCoord2f32(2.2f, -0.2f);
        vertex(x1, y1, zRight, rgba ^ 0x3F00FF00); GXTexCoord2f32(1.9f, 1.7f);
        vertex(x0, y1, zLeft, rgba); GXTexCoord2f32(-0.1f, 1.4f);
        if (oneByOne)
            GXDrawDone();
    };
    auto nearDraws = [&] {
        GXSetZCompLoc(GX_FALSE);
        GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
        GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
        quad(20.5f, 15, 120.25f, 50.5f, -1, -2.5f, 0xFFFFFFFF);
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
        quad(45.3f, 40, 99.9f, 110, -2.5f, -1.5f, 0xC08040FF);
    };
    auto farDraws = [&] {
        GXSetZCompLoc(GX_FALSE);
        GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
        GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
        GXSetAlphaCompare(GX_GREATER, 100, GX_AOP_AND, GX_ALWAYS, 0);
        quad(3.5f, 2, 90.25f, 60, -3, -8, 0xFFE0C0FF);
        GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
        GXSetFog(GX_FOG_ORTHO_LIN, 0.1f, 0.9f, 0, 10, { 140, 170, 210, 255 });
        quad(60.75f, 10, 155, 70, -9, -3.5f, 0xFFFFFFFF);
        GXSetFog(GX_FOG_ORTHO_EXP2, 0.1f, 0.9f, 0, 10, { 200, 120, 90, 255 });
        quad(1, 55, 70.6f, 118, -4, -6, 0x80C0FFFF);
        GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, { 0, 0, 0, 0 });
        GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
        quad(30.2f, 33, 133, 64.5f, -7, -3.2f, 0xFFFFFFFF);
        // The second map modulates what the first made.
        GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
        GXSetNumTevStages(2);
        GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD0, GX_TEXMAP1, GX_COLOR0A0);
        GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_CPREV, GX_CC_ZERO);
        GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_TEXA, GX_CA_APREV, GX_CA_ZERO);
        GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        quad(55, 45.5f, 158.7f, 115, -3.1f, -8.5f, 0xFFC080FF);
        GXSetNumTevStages(1);
        GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
        quad(10.4f, 20, 140, 100.5f, -5, -5.5f, 0x40FF40C0);
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    };
    if (nearFirst) {
        nearDraws();
        farDraws();
    } else {
        farDraws();
        nearDraws();
    }
    GXDrawDone();
    GXSetZCompLoc(GX_TRUE);
    return drawnSoFar();
}

// Pixels a nearer opaque draw hides are left alone by a draw tested after
// texturing as if it had come first: the same colours and depths in either
// order, in both builds, with the spans made for their counts or the
// general one, queued together (the marked passes) or one by one. Drawn
// near first, fewer pixels are written.
TEST(GXRender, DrawsBehindANearerOneLeaveItAsIfDrawnFirst)
{
    gxSetRasterThreads(1);
    std::vector<bool> builds = { false };
    if (gxWidePixelStagesAvailable())
        builds.push_back(true);
    SDrawn reference;
    bool haveReference = false;
    for (bool wide : builds) {
        gxUseWidePixelStages(wide);
        for (bool general : { false, true }) {
            gxUseGeneralSpans(general);
            for (bool oneByOne : { false, true }) {
                const std::string what = std::string(wide ? "wide" : "baseline") + (general ? ", general" : "") +
                                         (oneByOne ? ", one by one" : ", queued");
                const SDrawn nearFirst = drawNearAndFar(true, oneByOne);
                const SDrawn farFirst = drawNearAndFar(false, oneByOne);
                EXPECT_EQ(firstDifference(nearFirst, farFirst), -1) << what;
                EXPECT_LT(nearFirst.written, farFirst.written) << what;
                EXPECT_GT(nearFirst.written, (u32)(kW * kH)) << what;
                if (!haveReference) {
                    reference = nearFirst;
                    haveReference = true;
                }
                EXPECT_EQ(firstDifference(reference, nearFirst), -1) << what;
                EXPECT_EQ(reference.written, nearFirst.written) << what;
            }
        }
    }
    gxUseGeneralSpans(false);
    gxUseWidePixelStages(true);
    gxSetRasterThreads(0);
}

// A quad receding from the camera, lit differently at each corner, its
// texture repeated three times across and twice up.
void drawLitReceding()
{
    static const f32 kCorner[4][3] = { { -3, -1, -2 }, { 3, -1, -2 }, { 2.5f, 1.5f, -9 }, { -2.5f, 1.5f, -9 } };
    static const u32 kLit[4] = { 0xFF2040FF, 0x40FF80C0, 0x8040FF60, 0xFFFFFFFF };
    static const f32 kUv[4][2] = { { 0, 0 }, { 3, 0 }, { 3, 2 }, { 0, 2 } };
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    for (int i = 0; i < 4; i++) {
        vertex(kCorner[i][0], kCorner[i][1], kCorner[i][2], kLit[i]);
        GXTexCoord2f32(kUv[i][0], kUv[i][1]);
    }
}

// A register holding more than a byte (a signed 10-bit value) is read by a
// stage's lerp and modulation as its low byte, as one holding that byte
// is: a textured, lit quad whose one stage adds such a lerp or modulates by
// the register draws the same pixels with either, in both builds and with
// the spans made for its counts or the general one.
TEST(GXRender, RegistersBeyondAByteAreReadAsTheirLowByte)
{
    struct SStage {
        const char* name;
        GXTevColorArg color[4];
        GXTevAlphaArg alpha[4];
    };
    const SStage kStages[] = {
        { "lerp to the register by the light, alpha modulated",
          { GX_CC_TEXC, GX_CC_C0, GX_CC_RASC, GX_CC_ZERO }, { GX_CA_ZERO, GX_CA_A0, GX_CA_TEXA, GX_CA_ZERO } },
        { "colour modulated, alpha lerped to the register",
          { GX_CC_ZERO, GX_CC_C0, GX_CC_RASC, GX_CC_ZERO }, { GX_CA_TEXA, GX_CA_A0, GX_CA_RASA, GX_CA_ZERO } },
        { "the register as the weight",
          { GX_CC_RASC, GX_CC_TEXC, GX_CC_C0, GX_CC_ZERO }, { GX_CA_RASA, GX_CA_TEXA, GX_CA_A0, GX_CA_ZERO } },
    };
    std::vector<u8> pic;
    testPicture(32, 32, pic);
    STexture tex;
    auto draw = [&](const SStage& st, GXColorS10 reg0) {
        beginScene({ 10, 20, 30, 255 });
        GXSetTevColorS10(GX_TEVREG0, reg0);
        makeTexture(tex, GX_TF_RGBA8, 32, 32, pic, GX_REPEAT, GX_LINEAR);
        GXLoadTexObj(&tex.obj, GX_TEXMAP0);
        textureStage(GX_MODULATE);
        GXSetTevColorIn(GX_TEVSTAGE0, st.color[0], st.color[1], st.color[2], st.color[3]);
        GXSetTevAlphaIn(GX_TEVSTAGE0, st.alpha[0], st.alpha[1], st.alpha[2], st.alpha[3]);
        GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
        drawLitReceding();
        GXDrawDone();
        return drawnSoFar();
    };
    gxSetRasterThreads(1);
    std::vector<bool> builds = { false };
    if (gxWidePixelStagesAvailable())
        builds.push_back(true);
    for (const SStage& st : kStages) {
        for (bool wide : builds) {
            gxUseWidePixelStages(wide);
            for (bool general : { false, true }) {
                gxUseGeneralSpans(general);
                // Red past a byte, green below zero, blue a byte's worth
                // over, alpha 2 below; then their low bytes.
                const SDrawn beyond = draw(st, { 300, -60, 511, -2 });
                const SDrawn low = draw(st, { 44, 196, 255, 254 });
                const std::string what = std::string(st.name) + (wide ? ", wide" : "") + (general ? ", general" : "");
                EXPECT_EQ(firstDifference(beyond, low), -1) << what;
                EXPECT_EQ(beyond.written, low.written) << what;
                EXPECT_GT(low.written, (u32)(kW * kH / 4)) << what;
            }
        }
    }
    gxUseGeneralSpans(false);
    gxUseWidePixelStages(true);
    gxSetRasterThreads(0);
}

// Stages that hand their results on through a register, that write a
// result a later stage writes over unread, and that modulate by full white
// draw what the plain stages draw: the texel times the light, the
// register's value read where a stage wrote it (not its first value), the
// result written over left out, and a modulation by 255 the value itself.
// Each in both builds, with the spans made for their counts or the
// general one, blended by alpha so that alpha shows too.
TEST(GXRender, StagesHandOnWhatIsReadAndLeaveWhatIsNot)
{
    std::vector<u8> pic;
    testPicture(32, 32, pic);
    STexture tex;
    auto stage = [](int i, GXTevColorArg d, GXTevAlphaArg da, GXTevRegID out) {
        const GXTevStageID id = (GXTevStageID)(GX_TEVSTAGE0 + i);
        GXSetTevOrder(id, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevColorIn(id, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, d);
        GXSetTevAlphaIn(id, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, da);
        GXSetTevColorOp(id, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, out);
        GXSetTevAlphaOp(id, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, out);
        GXSetTevKColorSel(id, GX_TEV_KCSEL_K0);
        GXSetTevKAlphaSel(id, GX_TEV_KASEL_K0_A);
    };
    auto modulate = [](int i, GXTevColorArg b, GXTevColorArg c, GXTevAlphaArg ba, GXTevAlphaArg ca) {
        const GXTevStageID id = (GXTevStageID)(GX_TEVSTAGE0 + i);
        GXSetTevColorIn(id, GX_CC_ZERO, b, c, GX_CC_ZERO);
        GXSetTevAlphaIn(id, GX_CA_ZERO, ba, ca, GX_CA_ZERO);
    };
    // kind 0: the texel times the light, copied on through the previous
    // colour; 1: the same handed on through register 2 (its first value
    // another colour), after a stage whose result is written over unread;
    // 2: the light copied into register 2 as a modulation by full white
    // (one, and a constant of 255), then the texel times the register.
    auto draw = [&](int kind) {
        beginScene({ 10, 20, 30, 255 });
        makeTexture(tex, GX_TF_RGBA8, 32, 32, pic, GX_REPEAT, GX_LINEAR);
        GXLoadTexObj(&tex.obj, GX_TEXMAP0);
        textureStage(GX_MODULATE);
        GXSetTevColor(GX_TEVREG2, { 40, 200, 90, 60 });
        GXSetTevKColor(GX_KCOLOR0, kind == 2 ? GXColor{ 255, 255, 255, 255 } : GXColor{ 70, 140, 210, 30 });
        if (kind == 1) {
            GXSetNumTevStages(3);
            stage(0, GX_CC_KONST, GX_CA_KONST, GX_TEVPREV);
            stage(1, GX_CC_ZERO, GX_CA_ZERO, GX_TEVREG2);
            modulate(1, GX_CC_TEXC, GX_CC_RASC, GX_CA_TEXA, GX_CA_RASA);
            stage(2, GX_CC_C2, GX_CA_A2, GX_TEVPREV);
        } else {
            GXSetNumTevStages(2);
            stage(0, GX_CC_ZERO, GX_CA_ZERO, GX_TEVPREV);
            modulate(0, GX_CC_TEXC, GX_CC_RASC, GX_CA_TEXA, GX_CA_RASA);
            stage(1, GX_CC_CPREV, GX_CA_APREV, GX_TEVPREV);
        }
        if (kind == 2) {
            stage(0, GX_CC_ZERO, GX_CA_ZERO, GX_TEVREG2);
            modulate(0, GX_CC_RASC, GX_CC_ONE, GX_CA_RASA, GX_CA_KONST);
            modulate(1, GX_CC_TEXC, GX_CC_C2, GX_CA_TEXA, GX_CA_A2);
        }
        GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
        drawLitReceding();
        GXDrawDone();
        GXSetNumTevStages(1);
        return drawnSoFar();
    };
    gxSetRasterThreads(1);
    std::vector<bool> builds = { false };
    if (gxWidePixelStagesAvailable())
        builds.push_back(true);
    for (bool wide : builds) {
        gxUseWidePixelStages(wide);
        for (bool general : { false, true }) {
            gxUseGeneralSpans(general);
            const SDrawn plain = draw(0);
            const std::string what = std::string(wide ? "wide" : "baseline") + (general ? ", general" : "");
            EXPECT_GT(plain.written, (u32)(kW * kH / 4)) << what;
            for (int kind : { 1, 2 }) {
                const SDrawn other = draw(kind);
                EXPECT_EQ(firstDifference(plain, other), -1) << what << ", kind " << kind;
                EXPECT_EQ(plain.written, other.written) << what << ", kind " << kind;
            }
        }
    }
    gxUseGeneralSpans(false);
    gxUseWidePixelStages(true);
    gxSetRasterThreads(0);
}

// The same triangle drawn from indexed arrays in a display list and from
// immediate vertices makes the same pixels.
TEST(GXRender, DisplayListWithIndexedArraysMatchesImmediateVertices)
{
    beginScene({ 0, 0, 0, 255 });
    screenSpace();
    vertex(0, 0, 0, 0);   // not inside a primitive: bad data, draws nothing
    EXPECT_EQ(gxCounters().badData, 2u);
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    vertex(10, 10, -1, 0xFF0000FF);
    vertex(150, 30, -1, 0x00FF00FF);
    vertex(60, 110, -1, 0x0000FFFF);
    SGXPicture direct = finishScene();
    std::vector<u8> first(direct.rgba, direct.rgba + direct.width * direct.height * 4);

    beginScene({ 0, 0, 0, 255 });
    screenSpace();
    // Positions as s16 with 2 fraction bits, colours RGB565; both big-endian.
    u8 positions[3][6], colours[3][2];
    const s16 kPos[3][3] = { { 40, 40, -4 }, { 600, 120, -4 }, { 240, 440, -4 } };
    const u16 kClr[3] = { 0xF800, 0x07E0, 0x001F };
    for (int i = 0; i < 3; i++) {
        for (int c = 0; c < 3; c++)
            gxStoreBE16(&positions[i][c * 2], (u16)kPos[i][c]);
        gxStoreBE16(colours[i], kClr[i]);
    }
    GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
    GXSetVtxDesc(GX_VA_CLR0, GX_INDEX16);
    GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_POS, GX_POS_XYZ, GX_S16, 2);
    GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_CLR0, GX_CLR_RGB, GX_RGB565, 0);
    GXSetArray(GX_VA_POS, positions, 6);
    gxSetArrayLimit(GX_VA_POS, positions + 3);
    GXSetArray(GX_VA_CLR0, colours, 2);
    gxSetArrayLimit(GX_VA_CLR0, colours + 3);
    const u8 list[] = { 0x00, (u8)GX_TRIANGLES | (u8)GX_VTXFMT3, 0, 3, 0, 0, 0, 1, 0, 1, 2, 0, 2, 0x48, 0x00, 0x00 };
    GXCallDisplayList(list, sizeof list);
    SGXPicture indexed = finishScene();
    EXPECT_EQ(gxCounters().badData, 0u);
    EXPECT_EQ(memcmp(first.data(), indexed.rgba, first.size()), 0);
    EXPECT_GT(gxCounters().pixelsWritten, 1000u);
}

// Every immediate writer puts its values in the console's byte order: a
// triangle sent through the writers draws what a display list of the same
// values, laid out big-endian by hand, draws. A value in the host's order
// would throw the corners off the frame or change the colours.
TEST(GXRender, ImmediateWritersPutTheBytesOfADisplayList)
{
    struct SCase {
        const char* name;
        GXCompCnt posCount;
        GXCompType pos;
        GXCompCnt colourCount;
        GXCompType colour;
    };
    const SCase kCases[] = {
        { "xyz f32, rgba8 word", GX_POS_XYZ, GX_F32, GX_CLR_RGBA, GX_RGBA8 },
        { "xyz u16, rgb565", GX_POS_XYZ, GX_U16, GX_CLR_RGB, GX_RGB565 },
        { "xyz s16, rgba8 bytes", GX_POS_XYZ, GX_S16, GX_CLR_RGBA, GX_RGBA8 },
        { "xy f32, rgb8", GX_POS_XY, GX_F32, GX_CLR_RGB, GX_RGB8 },
        { "xy u16, rgba8 word", GX_POS_XY, GX_U16, GX_CLR_RGBA, GX_RGBA8 },
        { "xy s16, rgb565", GX_POS_XY, GX_S16, GX_CLR_RGB, GX_RGB565 },
    };
    const int kCorners[3][2] = { { 10, 12 }, { 150, 30 }, { 60, 110 } };
    const u32 kColours[3] = { 0xF0400CFFu, 0x20D870FFu, 0x5C10E8FFu };
    for (const SCase& k : kCases) {
        auto begin = [&] {
            beginScene({ 0, 0, 0, 255 });
            screenSpace();
            // The corners lie at z 0 in the model: one unit in front of the eye.
            Mtx m;
            PSMTXTrans(m, 0, 0, -1);
            GXLoadPosMtxImm(m, GX_PNMTX0);
            GXSetCurrentMtx(GX_PNMTX0);
            GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, k.posCount, k.pos, 0);
            GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, k.colourCount, k.colour, 0);
        };
        auto picture = [&] {
            SGXPicture p = finishScene();
            return std::vector<u8>(p.rgba, p.rgba + p.width * p.height * 4);
        };

        begin();
        const u32 written = gxCounters().pixelsWritten;
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        for (int i = 0; i < 3; i++) {
            const int x = kCorners[i][0], y = kCorners[i][1];
            const bool xyz = k.posCount == GX_POS_XYZ;
            if (k.pos == GX_F32)
                xyz ? GXPosition3f32((f32)x, (f32)y, 0) : GXPosition2f32((f32)x, (f32)y);
            else if (k.pos == GX_U16)
                xyz ? GXPosition3u16((u16)x, (u16)y, 0) : GXPosition2u16((u16)x, (u16)y);
            else
                xyz ? GXPosition3s16((s16)x, (s16)y, 0) : GXPosition2s16((s16)x, (s16)y);
            const u32 c = kColours[i];
            if (k.colour == GX_RGB565)
                GXColor1u16((u16)((c >> 27) << 11 | ((c >> 18) & 63) << 5 | ((c >> 11) & 31)));
            else if (k.colour == GX_RGB8)
                GXColor3u8((u8)(c >> 24), (u8)(c >> 16), (u8)(c >> 8));
            else if (k.pos == GX_S16)
                GXColor4u8((u8)(c >> 24), (u8)(c >> 16), (u8)(c >> 8), (u8)c);
            else
                GXColor1u32(c);
        }
        const std::vector<u8> immediate = picture();
        EXPECT_GT(gxCounters().pixelsWritten - written, 3000u) << k.name;

        // The same values as the list's bytes.
        std::vector<u8> list = { 0x00, (u8)GX_TRIANGLES | (u8)GX_VTXFMT0, 0, 3 };
        auto putBytes = [&](const u8* b, int n) { list.insert(list.end(), b, b + n); };
        for (int i = 0; i < 3; i++) {
            const int values = k.posCount == GX_POS_XYZ ? 3 : 2;
            const int coords[3] = { kCorners[i][0], kCorners[i][1], 0 };
            for (int c = 0; c < values; c++) {
                u8 b[4];
                if (k.pos == GX_F32) {
                    gxStoreBEf32(b, (f32)coords[c]);
                    putBytes(b, 4);
                } else {
                    gxStoreBE16(b, (u16)coords[c]);
                    putBytes(b, 2);
                }
            }
            const u32 c = kColours[i];
            u8 b[4];
            if (k.colour == GX_RGB565) {
                gxStoreBE16(b, (u16)((c >> 27) << 11 | ((c >> 18) & 63) << 5 | ((c >> 11) & 31)));
                putBytes(b, 2);
            } else {
                gxStoreBE32(b, c);
                putBytes(b, k.colour == GX_RGB8 ? 3 : 4);
            }
        }
        while (list.size() % 32)
            list.push_back(0x00);
        begin();
        GXCallDisplayList(list.data(), (u32)list.size());
        EXPECT_TRUE(picture() == immediate) << k.name;
        EXPECT_EQ(gxCounters().badData, 0u) << k.name;
    }
}

// A render packet's layout: one interleaved record a vertex (s16 position
// with 7 fraction bits, a normal-binormal-tangent triple of s8, an RGB565
// colour, s16 texture coordinates with 10 fraction bits), every attribute
// indexed by the same 16-bit index. Lit and textured, it draws the same
// pixels as the same quad sent as float vertices.
TEST(GXRender, InterleavedPacketArraysMatchFloatVertices)
{
    struct SV { f32 x, y, z, nx, ny, nz; u16 rgb565; f32 s, t; };
    const SV kQuad[4] = {
        { -1.5f, 1.0f, -3.0f, 0.0f, 0.0f, 1.0f, 0xF800, 0.0f, 0.0f },
        { 1.5f, 1.0f, -3.5f, 0.5f, 0.0f, 0.875f, 0x07E0, 2.0f, 0.0f },
        { 1.5f, -1.0f, -4.0f, 0.0f, -0.5f, 0.875f, 0x001F, 2.0f, 1.5f },
        { -1.5f, -1.0f, -3.0f, -0.5f, 0.5f, 0.75f, 0xFFFF, 0.0f, 1.5f },
    };
    std::vector<u8> pic;
    testPicture(32, 32, pic);
    STexture tex;
    auto setUp = [&](bool packet) {
        beginScene({ 0, 0, 0, 255 });
        makeTexture(tex, GX_TF_RGB565, 32, 32, pic, GX_REPEAT, GX_LINEAR);
        GXLoadTexObj(&tex.obj, GX_TEXMAP0);
        textureStage(GX_MODULATE);
        GXSetChanCtrl(GX_COLOR0, GX_TRUE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
        GXSetChanAmbColor(GX_COLOR0A0, { 40, 40, 40, 255 });
        GXLightObj light;
        GXInitLightPos(&light, 300, 500, 1000);
        GXInitLightColor(&light, { 255, 255, 255, 255 });
        GXInitLightAttn(&light, 1, 0, 0, 1, 0, 0);
        GXLoadLightObjImm(&light, GX_LIGHT0);
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, packet ? GX_INDEX16 : GX_DIRECT);
        GXSetVtxDesc(packet ? GX_VA_NBT : GX_VA_NRM, packet ? GX_INDEX16 : GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, packet ? GX_INDEX16 : GX_DIRECT);
        GXSetVtxDesc(GX_VA_TEX0, packet ? GX_INDEX16 : GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, GX_S16, 7);
        GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_NBT, GX_NRM_NBT, GX_S8, 6);
        GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_CLR0, GX_CLR_RGB, GX_RGB565, 0);
        GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_TEX0, GX_TEX_ST, GX_S16, 10);
    };

    setUp(false);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    for (const SV& v : kQuad) {
        GXPosition3f32(v.x, v.y, v.z);
        GXNormal3f32(v.nx, v.ny, v.nz);
        GXColor4u8((u8)((v.rgb565 >> 11) * 255 / 31), (u8)(((v.rgb565 >> 5) & 63) * 255 / 63),
                   (u8)((v.rgb565 & 31) * 255 / 31), 255);
        GXTexCoord2f32(v.s, v.t);
    }
    SGXPicture floats = finishScene();
    std::vector<u8> first(floats.rgba, floats.rgba + floats.width * floats.height * 4);

    setUp(true);
    const int kStride = 6 + 9 + 2 + 4;
    u8 records[4 * kStride] = {};
    for (int i = 0; i < 4; i++) {
        u8* r = records + i * kStride;
        const SV& v = kQuad[i];
        gxStoreBE16(r + 0, (u16)(s16)lrintf(v.x * 128));
        gxStoreBE16(r + 2, (u16)(s16)lrintf(v.y * 128));
        gxStoreBE16(r + 4, (u16)(s16)lrintf(v.z * 128));
        r[6] = (u8)(s8)lrintf(v.nx * 64);
        r[7] = (u8)(s8)lrintf(v.ny * 64);
        r[8] = (u8)(s8)lrintf(v.nz * 64);   // binormal and tangent stay 0
        gxStoreBE16(r + 15, v.rgb565);
        gxStoreBE16(r + 17, (u16)(s16)lrintf(v.s * 1024));
        gxStoreBE16(r + 19, (u16)(s16)lrintf(v.t * 1024));
    }
    static const struct { GXAttr attr; int offset; } kArrays[] = {
        { GX_VA_POS, 0 }, { GX_VA_NBT, 6 }, { GX_VA_CLR0, 15 }, { GX_VA_TEX0, 17 },
    };
    for (const auto& a : kArrays) {
        GXSetArray(a.attr, records + a.offset, kStride);
        gxSetArrayLimit(a.attr, records + sizeof records);
    }
    u8 list[3 + 4 * 8];
    list[0] = (u8)GX_QUADS | (u8)GX_VTXFMT7;
    gxStoreBE16(list + 1, 4);
    for (int i = 0; i < 4; i++)
        for (int a = 0; a < 4; a++)
            gxStoreBE16(list + 3 + i * 8 + a * 2, (u16)i);
    GXCallDisplayList(list, sizeof list);
    SGXPicture packet = finishScene();
    EXPECT_EQ(gxCounters().badData, 0u);
    ASSERT_EQ(packet.width * packet.height * 4, (int)first.size());
    int differing = 0;
    for (size_t i = 0; i < first.size(); i++)
        differing += abs((int)first[i] - (int)packet.rgba[i]) > 1;
    EXPECT_EQ(differing, 0);
    EXPECT_GT(gxCounters().pixelsWritten, 3000u);
}

TEST(GXRender, IndexPastItsArrayDrawsNothing)
{
    beginScene({ 0, 0, 0, 255 });
    screenSpace();
    f32 positions[2][3];
    for (int i = 0; i < 2; i++)
        for (int c = 0; c < 3; c++)
            gxStoreBEf32(&positions[i][c], (f32)(i * 50 + c));
    GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
    GXSetVtxDesc(GX_VA_CLR0, GX_NONE);
    GXSetArray(GX_VA_POS, positions, 12);
    gxSetArrayLimit(GX_VA_POS, positions + 2);
    const u8 list[] = { (u8)GX_TRIANGLES | (u8)GX_VTXFMT0, 0, 3, 0, 1, 2 };
    GXCallDisplayList(list, sizeof list);
    EXPECT_EQ(gxCounters().badData, 1u);
    EXPECT_EQ(gxCounters().primitives, 0u);
    EXPECT_EQ(gxCounters().pixelsWritten, 0u);
}

// Large primitives are decoded and transformed in blocks: a bad index in a
// late block still refuses the whole primitive, and each vertex naming a
// matrix past the matrix memory is counted once and drawn with the first.
TEST(GXRender, LargePrimitivesRefuseAndCountAsSmallOnes)
{
    // Large enough for the transforms to be shared among the host's threads,
    // so the bad index late in it is met on a helper's block.
    const int kVertices = 4800;
    std::vector<f32> positions(kVertices * 3);
    for (int i = 0; i < kVertices; i++)
        for (int c = 0; c < 3; c++)
            gxStoreBEf32(&positions[i * 3 + c], c == 2 ? -1.0f : (f32)((i * 7 + c * 13) % 100));
    for (int bad : { 0, kVertices - 1 }) {
        beginScene({ 0, 0, 0, 255 });
        screenSpace();
        GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
        GXSetVtxDesc(GX_VA_CLR0, GX_NONE);
        GXSetArray(GX_VA_POS, positions.data(), 12);
        gxSetArrayLimit(GX_VA_POS, positions.data() + positions.size());
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, kVertices);
        for (int i = 0; i < kVertices; i++)
            GXPosition1x16((u16)(i == bad ? kVertices : i));
        EXPECT_EQ(gxCounters().badData, 1u) << bad;
        EXPECT_EQ(gxCounters().primitives, 0u) << bad;
        finishScene();
        EXPECT_EQ(gxCounters().pixelsWritten, 0u) << bad;
    }
    // Every third vertex names matrix 63, whose rows run past the memory.
    auto draw = [&](bool pastTheMemory) {
        beginScene({ 0, 0, 0, 255 });
        screenSpace();
        GXSetVtxDesc(GX_VA_PNMTXIDX, GX_DIRECT);
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, kVertices);
        for (int i = 0; i < kVertices; i++) {
            GXMatrixIndex1x8(pastTheMemory && i % 3 == 0 ? 63 : GX_PNMTX0);
            vertex((f32)((i * 7) % 100), (f32)((i * 7 + 13) % 100), -1, 0xFFFFFFFF);
        }
        SGXPicture picture = finishScene();
        return std::vector<u8>(picture.rgba, picture.rgba + picture.width * picture.height * 4);
    };
    std::vector<u8> expected = draw(false);
    EXPECT_EQ(gxCounters().badData, 0u);
    u32 pixels = gxCounters().pixelsWritten;
    EXPECT_EQ(draw(true), expected);
    EXPECT_EQ(gxCounters().badData, (u32)(kVertices + 2) / 3);
    EXPECT_EQ(gxCounters().pixelsWritten, pixels);
    EXPECT_GT(pixels, 0u);
}

// A list of triangles whose corners repeat (an indexed mesh's shared
// vertices) transforms each distinct vertex once: the picture and the
// counters are those of the same triangles sent one primitive each, lit,
// with some corners naming a matrix past the memory (counted at every
// corner) and one vertex whose colour alone tells it from its twin.
// Corners no clipping plane cuts are mapped to the screen once for every
// triangle that shares them; a grid that leans through the near plane and
// past the guard band has triangles cut and whole in one primitive. With
// the grid's left columns turned to face away and culled, vertices used by
// culled triangles alone, by culled and drawn ones, and by cut ones in the
// leaning grid all come in one primitive.
TEST(GXRender, SharedCornersDrawAsTrianglesSentAlone)
{
    const int kSide = 7;   // a grid of kSide × kSide vertices
    std::vector<f32> positions(kSide * kSide * 3), normals(kSide * kSide * 3);
    auto placeGrid = [&](f32 lean) {
        for (int y = 0; y < kSide; y++)
            for (int x = 0; x < kSide; x++) {
                const int v = y * kSide + x;
                const f32 p[3] = { -1.5f + x * 0.5f, -1.2f + y * 0.4f,
                                   -3.0f - 0.1f * ((x * y) % 3) + lean * (y - 2.5f) };
                const f32 n[3] = { 0.1f * (x - 3), 0.1f * (y - 3), 0.9f };
                for (int c = 0; c < 3; c++) {
                    gxStoreBEf32(&positions[v * 3 + c], p[c]);
                    gxStoreBEf32(&normals[v * 3 + c], n[c]);
                }
            }
    };
    // Two triangles a cell; each corner a position and normal index, a
    // matrix index and a colour index (two colours, so that vertex 24 comes
    // once in each and is two vertices).
    struct SCorner { u8 matrix; u8 index; u8 colour; };
    u8 colours[2][4] = { { 255, 255, 255, 255 }, { 40, 255, 40, 255 } };

    struct SCase {
        const char* name;
        int pastTheMemory;   // vertex whose corners name matrix 63, or −1
        f32 lean;            // the grid's rise towards the eye, a row to the next
        int awayColumns;     // cells of these first columns face away (the rest are turned), and back faces are culled
    };
    const SCase kCases[] = {
        { "all good", -1, 0, 0 },
        { "one vertex past the memory", 8, 0, 0 },
        { "leaning through the near plane", -1, 0.8f, 0 },
        { "leaning through the near plane, one vertex past the memory", 40, 0.8f, 0 },
        { "left columns facing away", -1, 0, 2 },
        { "left columns facing away, one of their vertices past the memory", 15, 0, 2 },
        { "left columns facing away, leaning through the near plane", -1, 0.8f, 2 },
    };
    for (const SCase& k : kCases) {
        placeGrid(k.lean);
        std::vector<SCorner> corners;
        for (int y = 0; y + 1 < kSide; y++)
            for (int x = 0; x + 1 < kSide; x++) {
                const u8 a = (u8)(y * kSide + x), b = (u8)(a + 1), c = (u8)(a + kSide), d = (u8)(c + 1);
                // The grid's cells face away from the eye as they are.
                const bool turned = k.awayColumns && x >= k.awayColumns;
                for (u8 v : { a, turned ? d : b, turned ? b : d, a, turned ? c : d, turned ? d : c })
                    corners.push_back({ GX_PNMTX0, v, (u8)(v == 24 && x == 3 ? 1 : 0) });
            }
        std::vector<std::vector<u8>> drawn;
        std::vector<u32> bad, triangles, culled;
        for (bool alone : { true, false }) {
            beginScene({ 0, 0, 0, 255 });
            GXSetCullMode(k.awayColumns ? GX_CULL_BACK : GX_CULL_NONE);
            GXSetChanCtrl(GX_COLOR0, GX_TRUE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT0 | GX_LIGHT1, GX_DF_CLAMP,
                          GX_AF_SPOT);
            GXSetChanAmbColor(GX_COLOR0A0, { 30, 30, 50, 255 });
            GXLightObj key, fill;
            GXInitLightPos(&key, -2, 2, 1);
            GXInitLightDir(&key, 0.5f, -0.5f, -0.7f);
            GXInitLightColor(&key, { 255, 240, 200, 255 });
            GXInitLightAttn(&key, 0.2f, 0.8f, 0, 1, 0.05f, 0.01f);
            GXLoadLightObjImm(&key, GX_LIGHT0);
            GXInitLightPos(&fill, 3, -1, 2);
            GXInitLightDir(&fill, -0.6f, 0.2f, -0.8f);
            GXInitLightColor(&fill, { 60, 60, 200, 255 });
            GXInitLightAttn(&fill, 1, 0, 0, 1, 0.1f, 0);
            GXLoadLightObjImm(&fill, GX_LIGHT1);
            Mtx m;
            PSMTXTrans(m, 0.1f, 0, 0);
            GXLoadPosMtxImm(m, GX_PNMTX0);
            PSMTXIdentity(m);
            GXLoadNrmMtxImm(m, GX_PNMTX0);
            GXClearVtxDesc();
            GXSetVtxDesc(GX_VA_PNMTXIDX, GX_DIRECT);
            GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
            GXSetVtxDesc(GX_VA_NRM, GX_INDEX8);
            GXSetVtxDesc(GX_VA_CLR0, GX_INDEX8);
            GXSetArray(GX_VA_POS, positions.data(), 12);
            gxSetArrayLimit(GX_VA_POS, positions.data() + positions.size());
            GXSetArray(GX_VA_NRM, normals.data(), 12);
            gxSetArrayLimit(GX_VA_NRM, normals.data() + normals.size());
            GXSetArray(GX_VA_CLR0, colours, 4);
            gxSetArrayLimit(GX_VA_CLR0, colours + 2);
            auto send = [&](const SCorner& c) {
                GXMatrixIndex1x8(c.index == k.pastTheMemory ? 63 : c.matrix);
                GXPosition1x8(c.index);
                GXNormal1x8(c.index);
                GXColor1x8(c.colour);
            };
            if (!alone)
                GXBegin(GX_TRIANGLES, GX_VTXFMT0, (u16)corners.size());
            for (size_t i = 0; i < corners.size(); i++) {
                if (alone && i % 3 == 0)
                    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
                send(corners[i]);
            }
            SGXPicture picture = finishScene();
            drawn.emplace_back(picture.rgba, picture.rgba + picture.width * picture.height * 4);
            bad.push_back(gxCounters().badData);
            triangles.push_back(gxCounters().triangles);
            culled.push_back(gxCounters().trianglesCulled);
        }
        EXPECT_EQ(drawn[1], drawn[0]) << k.name;
        EXPECT_EQ(bad[1], bad[0]) << k.name;
        EXPECT_EQ(bad[0], k.pastTheMemory < 0 ? 0u : 6u) << k.name;   // an inner vertex has six corners
        EXPECT_EQ(triangles[1], triangles[0]) << k.name;
        EXPECT_EQ(culled[1], culled[0]) << k.name;
        // The cells facing away are culled, each of their two triangles
        // (those the near plane cuts, before or after the cut).
        if (k.awayColumns && k.lean == 0) {
            EXPECT_EQ(culled[0], (u32)(kSide - 1) * k.awayColumns * 2) << k.name;
        } else if (k.awayColumns) {
            EXPECT_GE(culled[0], (u32)(kSide - 1) * k.awayColumns) << k.name;
        }
        // Clipping makes more triangles of those it cuts.
        if (k.lean == 0)
            EXPECT_EQ(triangles[0], (u32)(kSide - 1) * (kSide - 1) * 2) << k.name;
        else
            EXPECT_GT(triangles[0], (u32)(kSide - 1) * (kSide - 1) * 2) << k.name;
        // The green twin shows: some pixel is greener than it is red.
        bool green = false;
        for (size_t i = 0; i + 3 < drawn[0].size(); i += 4)
            green = green || drawn[0][i + 1] > drawn[0][i] + 60;
        EXPECT_TRUE(green) << k.name;
    }
}

// Corners whose bytes are the same are one vertex, whatever the vertex's
// size; corners whose bytes differ in their last byte alone (or the one
// before it) are two. A grid of direct vertices with a twin of its centre
// vertex, told from it by the colour's last bytes, draws as list the
// picture it draws a triangle at a time, in every layout from 6 bytes a
// vertex to 29, and the twin shows.
TEST(GXRender, CornersOfEveryVertexSizeShareOnlyTheSameBytes)
{
    struct SCase {
        bool matrix, normal;
        GXCompType pos;      // GX_S8, GX_S16 or GX_F32, whole pixels
        GXCompType colour;   // GX_RGB565, GX_RGB8 or GX_RGBA8
        int size;            // the vertex's bytes
    };
    const SCase kCases[] = {
        { false, false, GX_S8, GX_RGB8, 6 },     { false, false, GX_S8, GX_RGBA8, 7 },
        { false, false, GX_S16, GX_RGB565, 8 },  { false, false, GX_S16, GX_RGB8, 9 },
        { true, false, GX_S16, GX_RGBA8, 11 },   { false, false, GX_F32, GX_RGB565, 14 },
        { false, false, GX_F32, GX_RGB8, 15 },   { true, false, GX_F32, GX_RGB8, 16 },
        { true, false, GX_F32, GX_RGBA8, 17 },   { false, true, GX_F32, GX_RGB8, 27 },
        { false, true, GX_F32, GX_RGBA8, 28 },   { true, true, GX_F32, GX_RGBA8, 29 },
    };
    const int kSide = 5, kCentre = 12;
    for (const SCase& k : kCases) {
        // Two triangles a cell; the centre's corners in the right-hand cells
        // are its twin.
        struct SCorner { int v; bool twin; };
        std::vector<SCorner> corners;
        for (int y = 0; y + 1 < kSide; y++)
            for (int x = 0; x + 1 < kSide; x++) {
                const int a = y * kSide + x, b = a + 1, c = a + kSide, d = c + 1;
                for (int v : { a, b, d, a, d, c })
                    corners.push_back({ v, v == kCentre && x >= 2 });
            }
        auto send = [&](const SCorner& c) {
            if (k.matrix)
                GXMatrixIndex1x8(GX_PNMTX0);
            const int px = 8 + 26 * (c.v % kSide), py = 6 + 26 * (c.v / kSide);
            if (k.pos == GX_S8)
                GXPosition3s8((s8)px, (s8)py, -1);
            else if (k.pos == GX_S16)
                GXPosition3s16((s16)px, (s16)py, -1);
            else
                GXPosition3f32((f32)px, (f32)py, -1);
            if (k.normal)
                GXNormal3f32(0, 0, 1);
            const u8 r = (u8)(60 + 37 * c.v), g = (u8)(200 - 23 * c.v), b = (u8)(90 + 51 * c.v);
            if (k.colour == GX_RGB565) {
                const u16 packed = (u16)((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
                GXColor1u16(c.twin ? packed ^ 0x1F : packed);                  // the last byte's blue
            } else if (k.colour == GX_RGB8) {
                GXColor3u8(r, g, c.twin ? (u8)(b ^ 0xFF) : b);                 // the last byte
            } else {
                GXColor4u8(r, g, c.twin ? (u8)(b ^ 0xFF) : b, 255);            // the byte before the last
            }
        };
        auto draw = [&](bool alone, bool twins) {
            beginScene({ 0, 0, 0, 255 });
            screenSpace();
            GXClearVtxDesc();
            if (k.matrix)
                GXSetVtxDesc(GX_VA_PNMTXIDX, GX_DIRECT);
            GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
            if (k.normal)
                GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
            GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
            GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, k.pos, 0);
            GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, k.colour == GX_RGBA8 ? GX_CLR_RGBA : GX_CLR_RGB, k.colour, 0);
            if (!alone)
                GXBegin(GX_TRIANGLES, GX_VTXFMT0, (u16)corners.size());
            for (size_t i = 0; i < corners.size(); i++) {
                if (alone && i % 3 == 0)
                    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
                SCorner c = corners[i];
                c.twin = c.twin && twins;
                send(c);
            }
            SGXPicture picture = finishScene();
            return std::vector<u8>(picture.rgba, picture.rgba + picture.width * picture.height * 4);
        };
        const u32 bad = gxCounters().badData;
        const std::vector<u8> alone = draw(true, true);
        ASSERT_EQ(gxCounters().badData, bad) << k.size << " bytes: the vertices do not fill the format";
        EXPECT_EQ(draw(false, true), alone) << k.size << " bytes";
        EXPECT_NE(draw(false, false), alone) << k.size << " bytes: the twin does not show";
        EXPECT_EQ(gxCounters().badData, bad) << k.size << " bytes";
    }
}

// A triangle the near plane cuts is cut from its corners' own colours,
// whatever primitive brings it and whatever the primitive drawn before it
// left behind: a green square drawn first, then a red floor running from
// in front of the camera to behind it, every one of whose triangles the
// near plane cuts, is red and nothing else where it shows.
TEST(GXRender, CutTrianglesTakeTheirCornersOwnValues)
{
    const f32 kSquare[4][2] = { { -0.3f, 0.3f }, { 0.3f, 0.3f }, { 0.3f, 0.6f }, { -0.3f, 0.6f } };
    const f32 kFloor[4][3] = { { -1, -0.5f, -5 }, { 1, -0.5f, -5 }, { 1, -0.5f, 1 }, { -1, -0.5f, 1 } };
    struct SCase {
        const char* name;
        GXPrimitive primitive;
        std::vector<int> corners;   // of kFloor
    };
    const SCase kCases[] = {
        { "quads", GX_QUADS, { 0, 1, 2, 3 } },
        { "triangles sharing corners", GX_TRIANGLES, { 0, 1, 2, 0, 2, 3 } },
        { "strip", GX_TRIANGLESTRIP, { 1, 0, 2, 3 } },
        { "fan", GX_TRIANGLEFAN, { 0, 1, 2, 3 } },
    };
    for (const SCase& k : kCases) {
        beginScene({ 0, 0, 0, 255 });
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        for (const auto& c : kSquare)
            vertex(c[0], c[1], -3, 0x00FF00FF);
        GXBegin(k.primitive, GX_VTXFMT0, (u16)k.corners.size());
        for (int c : k.corners)
            vertex(kFloor[c][0], kFloor[c][1], kFloor[c][2], 0xFF0000FF);
        EXPECT_EQ(gxCounters().badData, 0u) << k.name;
        const GXColor square = gxEfbColor(kW / 2, 45);
        EXPECT_EQ(square.g, 255) << k.name;
        int floorPixels = 0;
        for (int y = 60; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                const GXColor c = gxEfbColor(x, y);
                if (c.r == 0 && c.g == 0 && c.b == 0)
                    continue;
                floorPixels++;
                ASSERT_EQ(c.r, 255) << k.name << " at " << x << "," << y;
                ASSERT_EQ(c.g, 0) << k.name << " at " << x << "," << y;
                ASSERT_EQ(c.b, 0) << k.name << " at " << x << "," << y;
            }
        EXPECT_GT(floorPixels, kW * 20) << k.name;
        EXPECT_EQ(gxEfbColor(kW / 2, 100).r, 255) << k.name;
    }
}

// Queued triangles are drawn early when the queue is full, here in the
// middle of the second primitive, whose texture and state must outlive the
// triangles drawn so far: the picture is the one drawn in two parts.
TEST(GXRender, DrawingPastTheFullQueueMatchesDrawingInParts)
{
    std::vector<u8> pic;
    testPicture(16, 16, pic);
    STexture tex[2];
    makeTexture(tex[0], GX_TF_RGB565, 16, 16, pic, GX_REPEAT, GX_NEAR);
    makeTexture(tex[1], GX_TF_I8, 16, 16, pic, GX_REPEAT, GX_LINEAR);
    auto draw = [&](bool finishBetween) {
        beginScene({ 0, 0, 0, 255 });
        screenSpace();
        GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
        textureStage(GX_MODULATE);
        // Two strips of 40000 slivers zigzagging over the frame, each
        // sliver a pixel or so wide and 8 high, later rows over earlier ones.
        const int kVertices = 40002;
        for (int strip = 0; strip < 2; strip++) {
            GXLoadTexObj(&tex[strip].obj, GX_TEXMAP0);
            GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, kVertices);
            for (int i = 0; i < kVertices; i++) {
                int column = (i / 2) % 150, row = (i / 300 + strip * 5) % 11;
                f32 x = 5.0f + column, y = 10.0f + row * 9 + (i & 1) * 8;
                vertex(x, y, -1, (u32)(i + strip * 7919) * 2654435761u | 0xFF);
                GXTexCoord2f32(x / 16, y / 16);
            }
            if (finishBetween)
                GXDrawDone();
        }
        return finishScene();
    };
    SGXPicture parts = draw(true);
    std::vector<u8> expected(parts.rgba, parts.rgba + parts.width * parts.height * 4);
    u32 pixels = gxCounters().pixelsWritten;
    SGXPicture whole = draw(false);
    EXPECT_EQ(memcmp(expected.data(), whole.rgba, expected.size()), 0);
    EXPECT_EQ(gxCounters().pixelsWritten, pixels);
    EXPECT_GT(pixels, 100000u);
}

// Pixels on the shared edge of two triangles are drawn exactly once.
TEST(GXRender, SharedEdgesDrawEachPixelOnce)
{
    beginScene({ 0, 0, 0, 255 });
    screenSpace();
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    vertex(10.3f, 7.7f, -1, 0x404040FF);
    vertex(140.1f, 20.5f, -1, 0x404040FF);
    vertex(120.9f, 100.2f, -1, 0x404040FF);
    vertex(30.6f, 110.4f, -1, 0x404040FF);
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++)
            ASSERT_TRUE(gxEfbColor(x, y).r == 0 || gxEfbColor(x, y).r == 0x40) << x << "," << y;
}

// Two triangles of one flat quad that the near plane or the guard band cuts:
// each is clipped on its own, the shared edge running one way in the first
// and the other way in the second, and still every pixel along it is drawn
// exactly once. The quad's picture is convex, so the pixels drawn in every
// row and every column form one unbroken run: a crack breaks a run, a pixel
// drawn twice adds up to a second level. A crack needs the two cuts of the
// edge to round apart across a sub-pixel step, so the quads are turned about
// the eye to where they did; both diagonals are drawn.
TEST(GXRender, SharedEdgesCutByClippingDrawEachPixelOnce)
{
    struct SPlane {
        f32 origin[3], u[3], v[3];
        f32 corner[4][2];   // a convex quad in the plane, drawn as triangles 0-1-2 and 0-2-3
    };
    // A floor from behind the eye into the distance.
    const SPlane kFloor = { { 0, -1, 0 }, { 1, 0, 0 }, { 0, 0, -1 },
                            { { -3.1f, -2.3f }, { 2.7f, -1.9f }, { 3.3f, 30.2f }, { -2.9f, 29.7f } } };
    // A floor far wider than the view, around the eye: the guard band cuts it too.
    const SPlane kWideFloor = { { 0, -3, -5 }, { 0.9988f, 0, 0.05f }, { 0.05f, 0, -0.9988f },
                                { { -60, -60 }, { 60, -60 }, { 60, 60 }, { -60, 60 } } };
    // A wall that leans over the eye.
    const SPlane kWall = { { 0, 0, -3 }, { 1, 0, 0.1f }, { 0.05f, 1, 0.9f },
                           { { -2.5f, -4.1f }, { 2.3f, -4.3f }, { 2.1f, 5.2f }, { -2.6f, 4.9f } } };
    struct SCase {
        const char* name;
        const SPlane* plane;
        f32 turn;   // radians about the eye's vertical
    };
    const SCase kCases[] = {
        { "floor through the near plane", &kFloor, 0.055f },
        { "wide floor, turned left", &kWideFloor, 0.0875f },
        { "wide floor, turned sideways", &kWideFloor, 1.703f },
        { "wall, turned right", &kWall, -0.117f },
        { "wall, turned slightly right", &kWall, -0.045f },
    };
    for (const SCase& c : kCases) {
        f32 cs = cosf(c.turn), sn = sinf(c.turn);
        for (int reversed = 0; reversed < 2; reversed++) {
            beginScene({ 0, 0, 0, 255 });
            GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
            GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
            GXBegin(GX_QUADS, GX_VTXFMT0, 4);
            for (int i = 0; i < 4; i++) {
                const SPlane& q = *c.plane;
                const f32* ab = q.corner[reversed ? 3 - i : i];
                f32 p[3];
                for (int k = 0; k < 3; k++)
                    p[k] = q.origin[k] + ab[0] * q.u[k] + ab[1] * q.v[k];
                vertex(cs * p[0] + sn * p[2], p[1], cs * p[2] - sn * p[0], 0x404040FF);
            }
            GXDrawDone();

            int drawn = 0, twice = 0, brokenRows = 0, brokenColumns = 0;
            for (int line = 0; line < kW + kH; line++) {
                bool row = line < kH;
                int length = row ? kW : kH, runs = 0;
                bool before = false;
                for (int i = 0; i < length; i++) {
                    u8 r = row ? gxEfbColor(i, line).r : gxEfbColor(line - kH, i).r;
                    bool in = r != 0;
                    if (row) {
                        drawn += in;
                        twice += r != 0 && r != 0x40;
                    }
                    runs += in && !before;
                    before = in;
                }
                (row ? brokenRows : brokenColumns) += runs > 1;
            }
            SCOPED_TRACE(std::string(c.name) + (reversed ? ", other diagonal" : ""));
            EXPECT_GT(drawn, kW * kH / 8);
            EXPECT_EQ(twice, 0);
            EXPECT_EQ(brokenRows, 0);
            EXPECT_EQ(brokenColumns, 0);
        }
    }
}

// Triangles queued together are drawn by hidden-surface removal where runs
// of them are opaque; drawn one at a time with the queue emptied between,
// each is drawn on its own. Both leave the same colours, depths and count of
// pixels written, through every depth function, with depth writes or the
// depth test off, constant-colour fills, fog, ties in depth, and blended or
// alpha-tested triangles that break the runs.
TEST(GXRender, HiddenSurfaceRemovalMatchesDrawingOneByOne)
{
    for (int threads : { 1, 4 }) {
        gxSetRasterThreads(threads);
        SDrawn alone = drawRandomTriangles(true, false), together = drawRandomTriangles(false, false);
        EXPECT_EQ(alone.pixels, together.pixels) << threads;
        EXPECT_EQ(alone.written, together.written) << threads;
        EXPECT_GT(alone.written, (u32)(kW * kH)) << threads;
    }
    gxSetRasterThreads(0);
}

// A pass over a clamped map, its colour the map's times the vertex colour
// and its alpha the map's times the vertex alpha, drawn over a wall part of
// which a nearer quad hides: a light's pass added over the picture (source
// alpha, destination one) or a haze mixed with it by its alpha. A quad lying
// wholly past the map's right edge reads that edge's column at every pixel:
// with the column black, added, or clear, weighed by its alpha, it changes
// no pixel, yet counts the pixels that pass the depth test as the same quad
// over a grey column does. Every case is drawn again with a last stage that
// passes the colour and alpha on as they are, through a comparison nothing
// reads past (so no triangle is taken for one that changes nothing): both
// drawings leave the same pixels and counts. Inside the map a faint alpha
// times a faint vertex alpha rounds to 0 as well (9·13 does, 10·13 rounds
// to 1), across a map's top level or, minified, the coarser levels its
// footprint selects; the pass is then drawn in part or whole as a depth
// test alone (the strips so drawn are counted).
struct SZeroEdgeCase {
    const char* what;
    GXBlendFactor dst = GX_BL_ONE;   // the source is weighed by its alpha
    u8 edge = 0;                     // the grey of the map's last column
    u8 edgeAlpha = 255;              // and its alpha
    bool blackMap = false;           // every other texel black, and the column black but its bottom texel
    f32 s0 = 1.1f, s1 = 2.5f;        // the quad's s across
    bool addsVertex = false;         // the stage adds the vertex colour and alpha to the modulations
    bool fog = false;
    GXCompare alphaTest = GX_ALWAYS;
    u8 alphaRef = 0;
    bool counted = true;   // the pass's pixels that pass the depth test count as written
    bool unchanged = false;
    u8 mapAlpha = 255;               // the alpha of the other texels of the top level
    bool alphaRamp = false;          // or 2·x for texel column x, and the texels white (an alpha of 1 shows)
    u8 vertexAlpha[2] = { 255, 255 };   // the pass's vertex alpha, left and right
    bool mipmapped = false;          // 128 × 128 and its levels, minified: s and t from 0 to 2
    u8 coarseAlpha = 255;            // the alpha of the levels past the top (the last column's is edgeAlpha)
    bool perspective = false;        // the pass recedes, through a perspective camera
    int depthOnly = -1;              // strips drawn as a depth test alone: none (0), some (1) or either (-1)
};

SDrawn drawZeroEdgePass(const SZeroEdgeCase& c, bool passOn, SDrawn& before)
{
    beginScene({ 20, 30, 40, 255 });
    screenSpace();
    auto quad = [](f32 x0, f32 y0, f32 x1, f32 y1, f32 z, f32 s0, f32 s1, u32 rgba) {
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        vertex(x0, y0, z, rgba); GXTexCoord2f32(s0, 0);
        vertex(x1, y0, z, rgba); GXTexCoord2f32(s1, 0);
        vertex(x1, y1, z, rgba); GXTexCoord2f32(s1, 1);
        vertex(x0, y1, z, rgba); GXTexCoord2f32(s0, 1);
    };
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    quad(10, 10, 150, 110, -4, 0, 0, 0x806040FF);   // the wall
    quad(60, 40, 100, 80, -2, 0, 0, 0x40A040FF);    // nearer, hiding part of the pass
    before = drawnSoFar();

    const int size = c.mipmapped ? 128 : 16, levels = c.mipmapped ? 8 : 1;
    STexture tex;
    tex.image.assign(GXGetTexBufferSize((u16)size, (u16)size, GX_TF_RGBA8, c.mipmapped, (u8)levels), 0);
    size_t offset = 0;
    for (int level = 0, w = size; level < levels; level++, w /= 2) {
        std::vector<u8> rgba((size_t)w * w * 4);
        for (int y = 0; y < w; y++) {
            for (int x = 0; x < w; x++) {
                u8* p = &rgba[(y * w + x) * 4];
                const bool last = x == w - 1;
                u8 grey = last ? c.edge : c.alphaRamp ? 255 : (u8)(120 + x % 16 * 8);
                if (c.blackMap)
                    grey = last && y == w - 1 ? c.edge : 0;
                p[0] = p[1] = p[2] = grey;
                p[3] = last ? c.edgeAlpha : level ? c.coarseAlpha : c.alphaRamp ? (u8)(2 * x) : c.mapAlpha;
            }
        }
        gxEncodeTexture(tex.image.data() + offset, GX_TF_RGBA8, w, w, rgba.data(), nullptr);
        offset += gxTexLevelSize(GX_TF_RGBA8, w, w);
    }
    GXInitTexObj(&tex.obj, tex.image.data(), (u16)size, (u16)size, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, c.mipmapped);
    GXInitTexObjLOD(&tex.obj, c.mipmapped ? GX_LIN_MIP_LIN : GX_LINEAR, GX_LINEAR, 0, (f32)(levels - 1), 0, GX_FALSE,
                    GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&tex.obj, GX_TEXMAP0);
    textureStage(GX_MODULATE);
    if (c.addsVertex) {
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_RASC);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_RASA);
    }
    if (passOn) {
        GXSetNumTevStages(2);
        GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
        GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV);
        GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_COMP_R8_GT, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
        GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_COMP_A8_GT, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    }
    if (c.fog)
        GXSetFog(GX_FOG_ORTHO_LIN, 0.2f, 0.8f, 0, 10, { 140, 170, 210, 255 });
    GXSetAlphaCompare(c.alphaTest, c.alphaRef, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, c.dst, GX_LO_CLEAR);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_FALSE);
    const u32 left = 0xFFFFFF00 | c.vertexAlpha[0], right = 0xFFFFFF00 | c.vertexAlpha[1];
    const f32 s0 = c.mipmapped ? 0 : c.s0, s1 = c.mipmapped ? 2 : c.s1, t1 = c.mipmapped ? 2 : 1;
    if (c.perspective) {
        // Nearer than the wall at the bottom, behind it at the top.
        Mtx44 p;
        C_MTXPerspective(p, 60, (f32)kW / kH, 2, 100);
        GXSetProjection(p, GX_PERSPECTIVE);
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        vertex(-3, -2, -2.5f, left); GXTexCoord2f32(s0, 1);
        vertex(3, -2, -2.5f, right); GXTexCoord2f32(s1, 1);
        vertex(2, 2, -6, right);     GXTexCoord2f32(s1, 0);
        vertex(-2, 2, -6, left);     GXTexCoord2f32(s0, 0);
    } else {
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        vertex(20, 20, -4, left);   GXTexCoord2f32(s0, 0);
        vertex(140, 20, -4, right); GXTexCoord2f32(s1, 0);
        vertex(140, 100, -4, right); GXTexCoord2f32(s1, t1);
        vertex(20, 100, -4, left);  GXTexCoord2f32(s0, t1);
    }
    return drawnSoFar();
}

TEST(GXRender, PassPastAZeroEdgeChangesNoPixelAndCountsAsDrawn)
{
    const SZeroEdgeCase kCases[] = {
        { .what = "added past a black edge", .unchanged = true },
        { .what = "added past a grey edge", .edge = 40 },
        { .what = "added, reaching into the map", .s0 = 0.5f },
        { .what = "added, adding the vertex colour", .addsVertex = true },
        { .what = "added, fogged", .fog = true },
        { .what = "added past an edge black but its bottom texel", .edge = 200, .blackMap = true },
        { .what = "added past a clear grey edge", .edge = 200, .edgeAlpha = 0, .unchanged = true },
        { .what = "mixed past a clear edge", .dst = GX_BL_INVSRCALPHA, .edge = 200, .edgeAlpha = 0,
          .unchanged = true },
        { .what = "mixed past a faint edge", .dst = GX_BL_INVSRCALPHA, .edge = 200, .edgeAlpha = 40 },
        { .what = "mixed past a black opaque edge", .dst = GX_BL_INVSRCALPHA },
        { .what = "mixed, reaching into the map", .dst = GX_BL_INVSRCALPHA, .edge = 200, .edgeAlpha = 0,
          .s0 = 0.5f },
        { .what = "mixed, adding the vertex alpha", .dst = GX_BL_INVSRCALPHA, .edge = 200, .edgeAlpha = 0,
          .addsVertex = true },
        { .what = "mixed and fogged past a clear edge", .dst = GX_BL_INVSRCALPHA, .edge = 200, .edgeAlpha = 0,
          .fog = true, .unchanged = true },
        { .what = "mixed past a clear edge, an alpha test 0 passes", .dst = GX_BL_INVSRCALPHA, .edge = 200,
          .edgeAlpha = 0, .alphaTest = GX_LESS, .alphaRef = 10, .unchanged = true },
        { .what = "mixed past a clear edge, an alpha test 0 fails", .dst = GX_BL_INVSRCALPHA, .edge = 200,
          .edgeAlpha = 0, .alphaTest = GX_GREATER, .counted = false, .unchanged = true },
        { .what = "mixed, faint across the map", .dst = GX_BL_INVSRCALPHA, .edgeAlpha = 9, .s0 = 0, .s1 = 1,
          .unchanged = true, .mapAlpha = 9, .vertexAlpha = { 13, 13 }, .depthOnly = 1 },
        { .what = "added, faint across the map", .edgeAlpha = 9, .s0 = 0, .s1 = 1, .unchanged = true,
          .mapAlpha = 9, .vertexAlpha = { 13, 13 }, .depthOnly = 1 },
        { .what = "mixed, inside the map rounding to 1", .dst = GX_BL_INVSRCALPHA, .edgeAlpha = 10, .s0 = 0,
          .s1 = 1, .mapAlpha = 10, .vertexAlpha = { 13, 13 }, .depthOnly = 0 },
        { .what = "mixed, faint, adding the vertex alpha", .dst = GX_BL_INVSRCALPHA, .edgeAlpha = 9, .s0 = 0,
          .s1 = 1, .addsVertex = true, .mapAlpha = 9, .vertexAlpha = { 13, 13 }, .depthOnly = 0 },
        { .what = "mixed, the map's alpha rising across", .dst = GX_BL_INVSRCALPHA, .edgeAlpha = 0, .s0 = 0,
          .s1 = 1, .alphaRamp = true, .vertexAlpha = { 13, 13 }, .depthOnly = 1 },
        { .what = "mixed in perspective, the map's and the vertex alpha rising across", .dst = GX_BL_INVSRCALPHA,
          .edgeAlpha = 0, .s0 = 0, .s1 = 1, .alphaRamp = true, .vertexAlpha = { 8, 40 }, .perspective = true,
          .depthOnly = 1 },
        { .what = "mixed, minified: a faint top level, coarser levels not", .dst = GX_BL_INVSRCALPHA,
          .edgeAlpha = 9, .mapAlpha = 9, .vertexAlpha = { 13, 13 }, .mipmapped = true, .coarseAlpha = 200,
          .depthOnly = 0 },
        { .what = "mixed, minified: faint coarser levels", .dst = GX_BL_INVSRCALPHA, .edgeAlpha = 9,
          .unchanged = true, .mapAlpha = 200, .vertexAlpha = { 13, 13 }, .mipmapped = true, .coarseAlpha = 9,
          .depthOnly = 1 },
    };
    for (int threads : { 1, 4 }) {
        gxSetRasterThreads(threads);
        SDrawn greyBefore;
        const SDrawn grey = drawZeroEdgePass(kCases[1], false, greyBefore);
        // 120 × 80 pixels of the pass, 40 × 40 of them behind the nearer quad.
        const u32 passed = grey.written - greyBefore.written;
        EXPECT_EQ(passed, (u32)(120 * 80 - 40 * 40)) << threads;
        for (const SZeroEdgeCase& c : kCases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
            SDrawn before, passedOnBefore;
            const SDrawn after = drawZeroEdgePass(c, false, before);
            const u32 depthOnly = gxCounters().depthOnly;
            const SDrawn passedOn = drawZeroEdgePass(c, true, passedOnBefore);
            EXPECT_EQ(gxCounters().depthOnly, 0u);
            if (c.depthOnly >= 0) {
                EXPECT_EQ(depthOnly > 0, c.depthOnly > 0);
            }
            if (c.perspective)
                EXPECT_GT(after.written - before.written, 1000u);
            else
                EXPECT_EQ(after.written - before.written, c.counted ? passed : 0u);
            EXPECT_EQ(passedOn.written - passedOnBefore.written, after.written - before.written);
            EXPECT_EQ(firstDifference(after, passedOn), -1);
            if (c.unchanged)
                EXPECT_EQ(firstDifference(before, after), -1);
            else
                EXPECT_NE(firstDifference(before, after), -1);
        }
    }
    gxSetRasterThreads(0);
}

// Alpha test against the reference and depth written only by pixels that pass.
TEST(GXRender, AlphaTestKeepsFailedPixelsOutOfTheDepthBuffer)
{
    beginScene({ 0, 0, 0, 255 });
    screenSpace();
    GXSetZCompLoc(GX_FALSE);
    GXSetAlphaCompare(GX_GREATER, 128, GX_AOP_AND, GX_ALWAYS, 0);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    vertex(0, 0, -1, 0xFFFFFF00);
    vertex(kW, 0, -1, 0xFFFFFFFF);
    vertex(kW, kH, -1, 0xFFFFFFFF);
    vertex(0, kH, -1, 0xFFFFFF00);
    EXPECT_EQ(gxEfbColor(5, 60).r, 0);          // alpha ~ 8: fails
    EXPECT_EQ(gxEfbDepth(5, 60), 0xFFFFFFu);
    EXPECT_EQ(gxEfbColor(150, 60).r, 255);      // alpha ~ 250: passes
    EXPECT_LT(gxEfbDepth(150, 60), 0xFFFFFFu);
}

}  // namespace

namespace {

// What the flat-fill tests read back of the EFB: colours and depths, row by
// row.
struct SFillEfb {
    std::vector<GXColor> color;
    std::vector<u32> depth;
};

void readFillEfb(int wide, int tall, SFillEfb& out)
{
    out.color.clear();
    out.depth.clear();
    for (int y = 0; y < tall; y++) {
        for (int x = 0; x < wide; x++) {
            out.color.push_back(gxEfbColor(x, y));
            out.depth.push_back(gGXEfbDepth[y][x]);
        }
    }
}

bool sameRgb(GXColor a, GXColor b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// A flat fill of `fill` under the depth function fn, the depth and the
// colour written or not.
void flatFillStage(int fn, bool zUpdate, bool colorUpdate, GXColor fill)
{
    GXSetZMode(GX_TRUE, (GXCompare)fn, zUpdate);
    GXSetColorUpdate(colorUpdate);
    GXSetTevKColor(GX_KCOLOR0, fill);
    GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
    GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
}

// Draws the fill under every depth function, the depth and the colour
// written or not (draw(fn, zUpdate, colorUpdate, true, out)): each pixel
// `always` shows covered takes the fill where fn passes its depth there
// (fillDepth, a pixel's own) against the depth in `before`, alpha full
// whether the colour is written or not, and keeps its colour, alpha and
// depth where it fails; the functions that pass only some pixels pass more
// than `leastPassed`.
template <class Draw>
void expectFillsPassPixelByPixel(Draw draw, GXColor fill, const SFillEfb& before, const SFillEfb& always,
                                 const std::vector<u32>& fillDepth, int leastPassed)
{
    SFillEfb after;
    for (int fn = GX_NEVER; fn <= GX_ALWAYS; fn++) {
        for (int zUpdate = 0; zUpdate < 2; zUpdate++) {
            for (int colorUpdate = 0; colorUpdate < 2; colorUpdate++) {
                SCOPED_TRACE(testing::Message() << "function " << fn << ", depth written " << zUpdate
                                                << ", colour written " << colorUpdate);
                draw(fn, zUpdate, colorUpdate, true, after);
                int passed = 0, wrong = 0;
                for (size_t i = 0; i < after.color.size(); i++) {
                    const u32 d = before.depth[i], f = fillDepth[i];
                    const bool pass = sameRgb(always.color[i], fill) &&
                                      ((f < d && (fn & 1)) || (f == d && (fn & 2)) || (f > d && (fn & 4)));
                    passed += pass;
                    const GXColor color = pass && colorUpdate ? fill : before.color[i];
                    const u8 alpha = pass ? 255 : before.color[i].a;
                    const u32 depth = pass && zUpdate ? f : d;
                    wrong += !sameRgb(after.color[i], color) || after.color[i].a != alpha || after.depth[i] != depth;
                }
                EXPECT_EQ(wrong, 0);
                if (fn == GX_LESS || fn == GX_EQUAL || fn == GX_GREATER) {
                    EXPECT_GT(passed, leastPassed);
                }
            }
        }
    }
}

// expectFillsPassPixelByPixel for a fill of one depth throughout.
template <class Draw>
void expectFillsTakeWhatTheirFunctionPasses(Draw draw, GXColor fill, const SFillEfb& before,
                                            const SFillEfb& always, u32 fillDepth, int leastPassed)
{
    expectFillsPassPixelByPixel(draw, fill, before, always, std::vector<u32>(always.depth.size(), fillDepth),
                                leastPassed);
}

// A fill of one colour at one depth, drawn over a ramp whose depth rises
// across the frame and a strip at the fill's own depth (ties), through
// every depth function with the depth and the colour written or not: each
// pixel it covers takes it where the function passes against the depth
// there before, and keeps its colour and depth where it fails. The pixels
// covered and the fill's depth are those the same fill leaves with the test
// off.
TEST(GXRender, FlatFillsUnderTheDepthTestTakeThePixelsTheirFunctionPasses)
{
    const GXColor kFill = { 30, 200, 90, 255 };
    auto draw = [&](int fn, bool zUpdate, bool colorUpdate, bool fill, SFillEfb& out) {
        beginScene({ 10, 20, 30, 255 });
        screenSpace();
        GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
        GXBegin(GX_QUADS, GX_VTXFMT0, 8);
        vertex(0, 0, -1, 0x806040FF);
        vertex(kW * 2 / 3, 0, -9, 0x806040FF);
        vertex(kW * 2 / 3, kH, -9, 0x806040FF);
        vertex(0, kH, -1, 0x806040FF);
        vertex(kW * 2 / 3, 0, -5, 0x408060FF);
        vertex(kW, 0, -5, 0x408060FF);
        vertex(kW, kH, -5, 0x408060FF);
        vertex(kW * 2 / 3, kH, -5, 0x408060FF);
        GXEnd();
        if (fill) {
            flatFillStage(fn, zUpdate, colorUpdate, kFill);
            GXBegin(GX_QUADS, GX_VTXFMT0, 4);
            vertex(2.3f, 1.7f, -5, 0xFFFFFFFF);
            vertex(kW - 3.1f, 1.7f, -5, 0xFFFFFFFF);
            vertex(kW - 3.1f, kH - 2.2f, -5, 0xFFFFFFFF);
            vertex(2.3f, kH - 2.2f, -5, 0xFFFFFFFF);
            GXEnd();
            GXSetColorUpdate(GX_TRUE);
        }
        GXDrawDone();
        readFillEfb(kW, kH, out);
    };
    SFillEfb before, always;
    draw(GX_ALWAYS, false, true, false, before);
    draw(GX_ALWAYS, true, true, true, always);
    u32 fillDepth = 0;
    int covered = 0;
    for (size_t i = 0; i < always.color.size(); i++) {
        if (sameRgb(always.color[i], kFill)) {
            fillDepth = always.depth[i];
            covered++;
        }
    }
    ASSERT_GT(covered, kW * kH / 2);
    expectFillsTakeWhatTheirFunctionPasses(draw, kFill, before, always, fillDepth, kW * kH / 8);
}

// A scene of wide × tall written with the depth test off: a ramp from
// depth -1 to -9 over x 0..500, a strip at -5 from there to the right
// edge, and with `band` a band across rows 8..12 sloping the other way.
void beginRampAndStrip(int wide, int tall, bool band)
{
    beginSceneOf(wide, tall, { 10, 20, 30, 255 });
    Mtx44 o;
    C_MTXOrtho(o, 0, tall, 0, wide, 0, 10);
    GXSetProjection(o, GX_ORTHOGRAPHIC);
    GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    GXBegin(GX_QUADS, GX_VTXFMT0, band ? 12 : 8);
    vertex(0, 0, -1, 0x806040FF);
    vertex(500, 0, -9, 0x806040FF);
    vertex(500, tall, -9, 0x806040FF);
    vertex(0, tall, -1, 0x806040FF);
    vertex(500, 0, -5, 0x408060FF);
    vertex(wide, 0, -5, 0x408060FF);
    vertex(wide, tall, -5, 0x408060FF);
    vertex(500, tall, -5, 0x408060FF);
    if (band) {
        vertex(0, 8, -4, 0x604080FF);
        vertex(wide, 8, -6, 0x604080FF);
        vertex(wide, 12, -6, 0x604080FF);
        vertex(0, 12, -4, 0x604080FF);
    }
    GXEnd();
}

// Flat fills whose rows start and end anywhere, on an EFB 640 wide: rows
// of one to three pixels, rows ending at its last pixel whatever their
// length, and long rows over a ramp and a strip at the fill's own depth.
// Under every depth function, with the depth and the colour written or
// not, each pixel covered takes the fill where the function passes against
// the depth there before and keeps its colour and depth where it fails.
// The pixels covered and the fill's depth are those the same fill leaves
// with the test off.
TEST(GXRender, FlatFillsOfRowsAnyWhereTakeThePixelsTheirFunctionPasses)
{
    const int kWide = 640, kTall = 24;
    const GXColor kFill = { 30, 200, 90, 255 };
    auto draw = [&](int fn, bool zUpdate, bool colorUpdate, bool fill, SFillEfb& out) {
        beginRampAndStrip(kWide, kTall, false);
        if (fill) {
            flatFillStage(fn, zUpdate, colorUpdate, kFill);
            const f32 kTriangles[][3][2] = {
                { { 20.2f, 0 }, { 23.9f, 0 }, { 21.1f, kTall } },     // one to three pixels a row
                { { 331.6f, 2 }, { kWide, 0.5f }, { kWide, 9.7f } },  // to the last pixel
                { { 611.3f, 11 }, { kWide, 11 }, { kWide, 19.2f } },
                { { 636.4f, 20 }, { kWide, 20 }, { 637.9f, kTall } },
                { { 40.7f, 12 }, { 598.2f, 13.4f }, { 140.3f, kTall } },
            };
            GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3 * (u16)(sizeof kTriangles / sizeof kTriangles[0]));
            for (const auto& tri : kTriangles)
                for (const auto& corner : tri)
                    vertex(corner[0], corner[1], -5, 0xFFFFFFFF);
            GXEnd();
            GXSetColorUpdate(GX_TRUE);
        }
        GXDrawDone();
        readFillEfb(kWide, kTall, out);
    };
    SFillEfb before, always;
    draw(GX_ALWAYS, false, true, false, before);
    draw(GX_ALWAYS, true, true, true, always);
    u32 fillDepth = 0;
    int covered = 0, atTheEdge = 0;
    for (size_t i = 0; i < always.color.size(); i++) {
        if (sameRgb(always.color[i], kFill)) {
            fillDepth = always.depth[i];
            covered++;
            atTheEdge += i % kWide == kWide - 1;
        }
    }
    ASSERT_GT(covered, 1500);
    ASSERT_GT(atTheEdge, 12);
    expectFillsTakeWhatTheirFunctionPasses(draw, kFill, before, always, fillDepth, 200);
}

// Fills whose depth changes across their rows (and one level one on the
// strip), none over another, on an EFB 640 wide over a ramp, a strip at one depth and a band
// sloping the other way: rows of one to three pixels, rows ending at the
// EFB's last pixel, and long rows whose depth crosses the ramp's. Under
// every depth function, with the depth and the colour written or not, in
// both builds of the pixel stages, each pixel covered takes the fill where
// the function passes its own depth against the one there before, alpha
// full, and keeps what it had where it fails. The pixels covered and their
// depths are those the same fills leave with the test off.
TEST(GXRender, SlopedFillsUnderTheDepthTestTakeThePixelsTheirFunctionPasses)
{
    const int kWide = 640, kTall = 24;
    const GXColor kFill = { 30, 200, 90, 255 };
    auto draw = [&](int fn, bool zUpdate, bool colorUpdate, bool fill, SFillEfb& out) {
        beginRampAndStrip(kWide, kTall, true);
        if (fill) {
            flatFillStage(fn, zUpdate, colorUpdate, kFill);
            const f32 kTriangles[][3][3] = {
                { { 20.2f, 0, -2 }, { 23.9f, 0, -3 }, { 21.1f, kTall, -2.5f } },       // one to three a row
                { { 331.6f, 2, -3 }, { kWide, 0.5f, -7 }, { kWide, 9.7f, -6 } },       // to the last pixel
                { { 611.3f, 11, -4 }, { kWide, 11, -6 }, { kWide, 19.2f, -5 } },
                { { 636.4f, 20, -5 }, { kWide, 20, -4 }, { 637.9f, kTall, -6 } },
                { { 40.7f, 12, -2 }, { 598.2f, 13.4f, -8 }, { 140.3f, kTall, -3 } },  // across the ramp
                { { 30.1f, 0.2f, -1.5f }, { 320.4f, 0.7f, -9.5f }, { 32.6f, 11.3f, -1.5f } },
                { { 540.0f, 17, -5 }, { 605.0f, 17, -5 }, { 605.0f, 23.8f, -5 } },  // level, on the strip
            };
            GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3 * (u16)(sizeof kTriangles / sizeof kTriangles[0]));
            for (const auto& tri : kTriangles)
                for (const auto& corner : tri)
                    vertex(corner[0], corner[1], corner[2], 0xFFFFFFFF);
            GXEnd();
            GXSetColorUpdate(GX_TRUE);
        }
        GXDrawDone();
        readFillEfb(kWide, kTall, out);
    };
    std::vector<bool> builds = { false };
    if (gxWidePixelStagesAvailable())
        builds.push_back(true);
    for (bool wide : builds) {
        SCOPED_TRACE(wide ? "wide" : "baseline");
        gxUseWidePixelStages(wide);
        SFillEfb before, always;
        draw(GX_ALWAYS, false, true, false, before);
        draw(GX_ALWAYS, true, true, true, always);
        std::set<u32> depths;
        int covered = 0, atTheEdge = 0;
        for (size_t i = 0; i < always.color.size(); i++) {
            if (sameRgb(always.color[i], kFill)) {
                depths.insert(always.depth[i]);
                covered++;
                atTheEdge += i % kWide == kWide - 1;
            }
        }
        ASSERT_GT(covered, 3000);
        ASSERT_GT(atTheEdge, 12);
        ASSERT_GT(depths.size(), 1000u);
        expectFillsPassPixelByPixel(draw, kFill, before, always, always.depth, 100);
    }
    gxUseWidePixelStages(true);
}

// A textured, lit draw of one stage that is no chain of modulations (a
// decal of an opaque map over the vertex colour) over the ramp, the strip
// and the band: rows of one to three pixels, rows ending at the EFB's last
// pixel, rows wholly behind what is there and rows whose depth crosses it.
// Under every depth function, with the depth written or not, in both builds
// of the pixel stages and with the spans made for their counts or the
// general one, each pixel covered takes the draw's colour and depth where
// the function passes against the depth there before and keeps its colour
// and depth where it fails. The pixels covered, their colours and depths
// are those the same draw leaves with the test off. Drawn in a batch of
// their own or queued with the ramp (a marked run).
TEST(GXRender, DecalsUnderTheDepthTestTakeThePixelsTheirFunctionPasses)
{
    const int kWide = 640, kTall = 24;
    // Red of 200 or more throughout, which the ramp, the strip, the band
    // and the clear colour never reach.
    std::vector<u8> texels(8 * 8 * 4);
    for (int i = 0; i < 64; i++) {
        texels[i * 4] = (u8)(200 + i % 8 * 7);
        texels[i * 4 + 1] = (u8)(30 + i * 3);
        texels[i * 4 + 2] = (u8)(250 - i * 2);
        texels[i * 4 + 3] = 255;
    }
    STexture tex;
    makeTexture(tex, GX_TF_RGBA8, 8, 8, texels, GX_REPEAT, GX_LINEAR);
    // apart: the ramp drawn first, the decals alone in their own batch;
    // else queued with it, which draws them in a marked run.
    bool apart = false;
    auto draw = [&](int fn, bool zUpdate, bool decal, SFillEfb& out) {
        beginRampAndStrip(kWide, kTall, true);
        if (apart)
            GXDrawDone();
        if (decal) {
            GXLoadTexObj(&tex.obj, GX_TEXMAP0);
            textureStage(GX_DECAL);
            GXSetZMode(GX_TRUE, (GXCompare)fn, zUpdate);
            const f32 kTriangles[][3][3] = {
                { { 20.2f, 0, -2 }, { 23.9f, 0, -3 }, { 21.1f, kTall, -2.5f } },       // one to three a row
                { { 331.6f, 2, -3 }, { kWide, 0.5f, -7 }, { kWide, 9.7f, -6 } },       // to the last pixel
                { { 611.3f, 11, -4 }, { kWide, 11, -6 }, { kWide, 19.2f, -5 } },
                { { 636.4f, 20, -5 }, { kWide, 20, -4 }, { 637.9f, kTall, -6 } },
                { { 40.7f, 12, -2 }, { 598.2f, 13.4f, -8 }, { 140.3f, kTall, -3 } },  // across the ramp
                { { 30.1f, 0.2f, -1.5f }, { 320.4f, 0.7f, -9.5f }, { 32.6f, 11.3f, -1.5f } },
                { { 468.5f, 18.6f, -9.8f }, { 537.2f, 18.9f, -9.9f }, { 500.3f, 23.9f, -9.8f } },  // behind
                { { 540.0f, 17, -5 }, { 605.0f, 17, -5 }, { 605.0f, 23.8f, -5 } },  // level, on the strip
            };
            GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3 * (u16)(sizeof kTriangles / sizeof kTriangles[0]));
            for (const auto& tri : kTriangles) {
                for (const auto& corner : tri) {
                    vertex(corner[0], corner[1], corner[2], 0x203040FF);
                    GXTexCoord2f32(corner[0] / 16, corner[1] / 16);
                }
            }
            GXEnd();
        }
        GXDrawDone();
        readFillEfb(kWide, kTall, out);
    };
    gxSetRasterThreads(1);
    std::vector<bool> builds = { false };
    if (gxWidePixelStagesAvailable())
        builds.push_back(true);
    for (bool wide : builds) {
        gxUseWidePixelStages(wide);
        for (int way = 0; way < 4; way++) {
            const bool general = way & 1;
            apart = way & 2;
            SCOPED_TRACE(std::string(wide ? "wide" : "baseline") + (general ? ", general" : "") +
                         (apart ? ", apart" : ", queued"));
            gxUseGeneralSpans(general);
            SFillEfb before, always, after;
            draw(GX_ALWAYS, false, false, before);
            draw(GX_ALWAYS, true, true, always);
            int covered = 0, atTheEdge = 0;
            for (size_t i = 0; i < always.color.size(); i++) {
                const bool drawn = always.color[i].r >= 160;
                covered += drawn;
                atTheEdge += drawn && i % kWide == kWide - 1;
            }
            ASSERT_GT(covered, 3000);
            ASSERT_GT(atTheEdge, 12);
            for (int fn = GX_NEVER; fn <= GX_ALWAYS; fn++) {
                for (int zUpdate = 0; zUpdate < 2; zUpdate++) {
                    SCOPED_TRACE(testing::Message() << "function " << fn << ", depth written " << zUpdate);
                    draw(fn, zUpdate, true, after);
                    int passed = 0, failed = 0, wrong = 0;
                    for (size_t i = 0; i < after.color.size(); i++) {
                        const u32 d = before.depth[i], f = always.depth[i];
                        const bool drawn = always.color[i].r >= 160;
                        const bool pass = drawn && ((f < d && (fn & 1)) || (f == d && (fn & 2)) || (f > d && (fn & 4)));
                        passed += pass;
                        failed += drawn && !pass;
                        const GXColor color = pass ? always.color[i] : before.color[i];
                        const u32 depth = pass && zUpdate ? f : d;
                        wrong += !sameRgb(after.color[i], color) || after.color[i].a != color.a ||
                                 after.depth[i] != depth;
                    }
                    EXPECT_EQ(wrong, 0);
                    if (fn == GX_LESS || fn == GX_GREATER) {
                        EXPECT_GT(passed, 1000);
                        EXPECT_GT(failed, 1000);
                    }
                    if (fn == GX_EQUAL) {
                        EXPECT_GT(passed, 100);
                    }
                }
            }
        }
    }
    gxUseGeneralSpans(false);
    gxUseWidePixelStages(true);
    gxSetRasterThreads(0);
}

}  // namespace
