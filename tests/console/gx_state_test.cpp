// The GX stand-in keeps state exactly as the calls set it.

#include <gtest/gtest.h>
#include <string.h>

#include "console/gx.h"
#include "console/gx_state.h"
#include "console/mtx.h"

namespace {

// Fixture for tests that call a GX setter and then read the result back, mostly through gxState().
// That state is global and outlives a test, so GXInit runs before each one. Some checks depend on
// the values it leaves, such as the 255 in an untouched material colour or the alpha update flag
// that stays 1.
class GXStateTest : public ::testing::Test {
protected:
    void SetUp() override { GXInit(nullptr, 0); }
};

TEST_F(GXStateTest, DescriptorListsRoundTripAndNormalsShareOneSlot)
{
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
    GXSetVtxDesc(GX_VA_NRM, GX_INDEX8);
    GXSetVtxDesc(GX_VA_TEX1, GX_DIRECT);

    // One slot more than the highest attribute number, which leaves room for the entry that ends
    // the list.
    GXVtxDescList list[GX_VA_MAX_ATTR + 1];
    GXGetVtxDescv(list);
    // Clearing between the get and the set means the values checked below can only have come from
    // the list, not from the earlier calls.
    GXClearVtxDesc();
    EXPECT_EQ(gxState().vtxDesc[GX_VA_POS], GX_NONE);
    GXSetVtxDescv(list);
    EXPECT_EQ(gxState().vtxDesc[GX_VA_POS], GX_INDEX16);
    EXPECT_EQ(gxState().vtxDesc[GX_VA_NRM], GX_INDEX8);
    EXPECT_EQ(gxState().vtxDesc[GX_VA_TEX1], GX_DIRECT);
    // TEX0 was never set, so restoring the list must leave it off while its neighbour TEX1 comes
    // back.
    EXPECT_EQ(gxState().vtxDesc[GX_VA_TEX0], GX_NONE);

    // The triple replaces the plain normal.
    GXSetVtxDesc(GX_VA_NBT, GX_DIRECT);
    EXPECT_EQ(gxState().vtxDesc[GX_VA_NRM], GX_NONE);
    EXPECT_EQ(gxState().vtxDesc[GX_VA_NBT], GX_DIRECT);

    GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, GX_S16, 7);
    GXCompCnt cnt;
    GXCompType type;
    u8 frac;
    GXGetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, &cnt, &type, &frac);
    EXPECT_EQ(cnt, GX_POS_XYZ);
    EXPECT_EQ(type, GX_S16);
    EXPECT_EQ(frac, 7);
}

TEST_F(GXStateTest, ChannelColoursSetOnlyTheNamedParts)
{
    // Gives channel 0 a known alpha of 4. The next call passes alpha 40 under a colour-only name,
    // so a setter that wrote all four parts would show up as 40.
    GXSetChanMatColor(GX_COLOR0A0, GXColor{ 1, 2, 3, 4 });
    GXSetChanMatColor(GX_COLOR0, GXColor{ 10, 20, 30, 40 });
    GXSetChanMatColor(GX_ALPHA1, GXColor{ 99, 99, 99, 77 });
    // This must be a reference to the live state, because the GXSetChanCtrl call further down is
    // checked through it as well.
    const SGXState& s = gxState();
    EXPECT_EQ(s.matColor[0].r, 10);
    EXPECT_EQ(s.matColor[0].b, 30);
    EXPECT_EQ(s.matColor[0].a, 4);      // the colour-only call left alpha
    EXPECT_EQ(s.matColor[1].a, 77);
    EXPECT_EQ(s.matColor[1].r, 255);    // the alpha-only call left colour

    GXSetChanCtrl(GX_COLOR1A1, GX_TRUE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT0 | GX_LIGHT3, GX_DF_CLAMP, GX_AF_SPEC);
    // The light ids are single bits, so lights 0 and 3 give 1 | 8 = 9. The combined COLOR1A1 id
    // has to reach both the COLOR1 and ALPHA1 entries, and channel 0 must stay disabled.
    EXPECT_EQ(s.chanCtrl[GX_COLOR1].lightMask, 9u);
    EXPECT_EQ(s.chanCtrl[GX_ALPHA1].attnFn, GX_AF_SPEC);
    EXPECT_EQ(s.chanCtrl[GX_COLOR0].enable, 0);
}

TEST_F(GXStateTest, MatricesLandInTheirRows)
{
    Mtx m;
    PSMTXTrans(m, 5, 6, 7);
    GXLoadPosMtxImm(m, GX_PNMTX1);
    // Matrix ids are row numbers in the shared matrix memory. A translation sits in column 3, one
    // axis per row, so y = 6 is found one row after GX_PNMTX1.
    EXPECT_FLOAT_EQ(gxState().posTexMtxMem[GX_PNMTX1 + 1][3], 6.0f);

    f32 tex[2][4] = { { 2, 0, 0, 0.5f }, { 0, 3, 0, 0.25f } };
    GXLoadTexMtxImm(tex, GX_TEXMTX2, GX_MTX2x4);
    // Views the memory from the texture matrix's first row, so rows[2] is the third row, for which
    // the 2x4 source has no data.
    const f32 (*rows)[4] = &gxState().posTexMtxMem[GX_TEXMTX2];
    EXPECT_FLOAT_EQ(rows[0][3], 0.5f);
    EXPECT_FLOAT_EQ(rows[1][1], 3.0f);
    // q of a 2×4 matrix stays 1.
    EXPECT_FLOAT_EQ(rows[2][2], 1.0f);
    EXPECT_FLOAT_EQ(rows[2][0], 0.0f);

    GXSetCurrentMtx(GX_PNMTX1);
    EXPECT_EQ(gxState().currentMtx, (u32)GX_PNMTX1);
}

TEST_F(GXStateTest, TevStagesKeepEveryField)
{
    GXSetNumTevStages(3);
    // Stage 2 and mostly non-zero arguments are used so that a setter writing to the wrong stage
    // or swapping two fields is noticed.
    GXSetTevOrder(GX_TEVSTAGE2, GX_TEXCOORD4, GX_TEXMAP7, GX_COLOR1A1);
    GXSetTevColorIn(GX_TEVSTAGE2, GX_CC_C1, GX_CC_TEXC, GX_CC_APREV, GX_CC_KONST);
    GXSetTevAlphaOp(GX_TEVSTAGE2, GX_TEV_SUB, GX_TB_SUBHALF, GX_CS_SCALE_4, GX_FALSE, GX_TEVREG2);
    GXSetTevKColorSel(GX_TEVSTAGE2, GX_TEV_KCSEL_K3_A);
    GXSetTevSwapMode(GX_TEVSTAGE2, GX_TEV_SWAP1, GX_TEV_SWAP3);
    // Blue is repeated in the alpha position, so entry [1][3] differs from the plain red, green,
    // blue, alpha order.
    GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_BLUE);

    const SGXTevStage& t = gxState().tev[2];
    EXPECT_EQ(gxState().numTevStages, 3);
    EXPECT_EQ(t.texCoord, GX_TEXCOORD4);
    EXPECT_EQ(t.texMap, GX_TEXMAP7);
    EXPECT_EQ(t.channel, GX_COLOR1A1);
    EXPECT_EQ(t.colorIn[0], GX_CC_C1);
    EXPECT_EQ(t.colorIn[3], GX_CC_KONST);
    EXPECT_EQ(t.alphaOp, GX_TEV_SUB);
    EXPECT_EQ(t.alphaBias, GX_TB_SUBHALF);
    EXPECT_EQ(t.alphaScale, GX_CS_SCALE_4);
    EXPECT_EQ(t.alphaClamp, 0);
    EXPECT_EQ(t.alphaOut, GX_TEVREG2);
    EXPECT_EQ(t.kColorSel, GX_TEV_KCSEL_K3_A);
    EXPECT_EQ(t.rasSwap, GX_TEV_SWAP1);
    EXPECT_EQ(t.texSwap, GX_TEV_SWAP3);
    EXPECT_EQ(gxState().swapTable[1][3], GX_CH_BLUE);
}

TEST_F(GXStateTest, TextureBufferSizesFollowTheTiles)
{
    // Sizes are counted in whole tiles, with each mip level rounded up separately. For I8 at 16x16
    // with two levels, 8x4 tiles of 32 bytes give 2 * 4 * 32 = 256, then 8x8 gives 1 * 2 * 32 =
    // 64. Rows without mipmaps pass 0 levels, and the base image is still counted.
    struct { u16 w, h; u32 fmt; GXBool mip; u8 lods; u32 bytes; } cases[] = {
        { 256, 256, GX_TF_RGBA8, GX_FALSE, 0, 262144 },
        { 640, 528, GX_TF_RGBA8, GX_FALSE, 0, 640 * 528 * 4 },
        { 320, 264, GX_TF_RGB565, GX_FALSE, 0, 320 * 264 * 2 },
        { 1024, 4, GX_TF_IA8, GX_FALSE, 0, 8192 },
        { 64, 64, GX_TF_C4, GX_FALSE, 0, 2048 },
        { 2, 2, GX_TF_I4, GX_FALSE, 0, 32 },          // one whole 8×8 tile
        { 8, 8, GX_TF_CMPR, GX_TRUE, 4, 32 * 4 },     // 8, 4, 2, 1: each a whole tile
        { 16, 16, GX_TF_I8, GX_TRUE, 2, 256 + 64 },
    };
    // EXPECT lets the loop go on after a mismatch, and the streamed size and format tell which row
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ(GXGetTexBufferSize(c.w, c.h, c.fmt, c.mip, c.lods), c.bytes) << c.w << "x" << c.h << " fmt " << c.fmt;
}

TEST_F(GXStateTest, OverscanTakesLinesOffBothEdges)
{
    GXRenderModeObj out;
    // The vertical margin comes off the top and the bottom, so 480 - 2 * 16 = 448, while the
    // origin moves down by 16 only. The horizontal margin of 0 leaves the width at 640.
    GXAdjustForOverscan(&GXMpal480IntDf, &out, 0, 16);
    EXPECT_EQ(out.efbHeight, 448);
    EXPECT_EQ(out.xfbHeight, 448);
    EXPECT_EQ(out.viHeight, 448);
    EXPECT_EQ(out.viYOrigin, GXMpal480IntDf.viYOrigin + 16);
    EXPECT_EQ(out.fbWidth, 640);
    EXPECT_EQ(GXPal528IntDf.efbHeight, 528);
}

// The argument order of the pixel-engine, copy and viewport setters, as the
// back end's tests read them back.
TEST_F(GXStateTest, PixelEngineAndCopySettersKeepTheirArguments)
{
    GXSetFog(GX_FOG_PERSP_LIN, 3, 20, 1, 8192, { 9, 8, 7, 255 });
    GXSetBlendMode(GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_SRCCLR, GX_LO_COPY);
    GXSetAlphaCompare(GX_GREATER, 128, GX_AOP_OR, GX_LESS, 7);
    GXSetZMode(GX_TRUE, GX_GEQUAL, GX_FALSE);
    GXSetZCompLoc(GX_FALSE);
    GXSetColorUpdate(GX_FALSE);
    GXSetPixelFmt(GX_PF_RGB565_Z16, GX_ZC_LINEAR);
    // The depth passed here is wider than 24 bits, so the top bit must be dropped: 0x1FFFFFF is
    // kept as 0xFFFFFF.
    GXSetCopyClear({ 1, 2, 3, 4 }, 0x1FFFFFF);
    GXSetDispCopySrc(1, 2, 600, 400);
    GXSetDispCopyDst(608, 456);
    GXSetTexCopySrc(5, 6, 32, 16);
    GXSetTexCopyDst(16, 8, GX_TF_Z16, GX_TRUE);
    GXSetViewport(1, 2, 300, 200, 0.25f, 0.75f);
    GXSetScissor(3, 4, 100, 50);
    // Each post-transform matrix takes three rows, so adding 6 selects the third one, and the
    // state keeps that row number as given.
    GXSetTexCoordGen2(GX_TEXCOORD5, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX3, GX_TRUE, GX_PTTEXMTX0 + 6);

    const SGXState& s = gxState();
    EXPECT_EQ(s.fogType, GX_FOG_PERSP_LIN);
    EXPECT_FLOAT_EQ(s.fogStartZ, 3);
    EXPECT_FLOAT_EQ(s.fogEndZ, 20);
    EXPECT_FLOAT_EQ(s.fogFarZ, 8192);
    EXPECT_EQ(s.fogColor.r, 9);
    EXPECT_EQ(s.blendMode, GX_BM_SUBTRACT);
    EXPECT_EQ(s.blendSrc, GX_BL_ONE);
    EXPECT_EQ(s.blendDst, GX_BL_SRCCLR);
    EXPECT_EQ(s.logicOp, GX_LO_COPY);
    EXPECT_EQ(s.alphaComp0, GX_GREATER);
    EXPECT_EQ(s.alphaRef0, 128);
    EXPECT_EQ(s.alphaOp, GX_AOP_OR);
    EXPECT_EQ(s.alphaComp1, GX_LESS);
    EXPECT_EQ(s.alphaRef1, 7);
    EXPECT_EQ(s.zEnable, 1);
    EXPECT_EQ(s.zFunc, GX_GEQUAL);
    EXPECT_EQ(s.zUpdate, 0);
    EXPECT_EQ(s.zCompBeforeTex, 0);
    EXPECT_EQ(s.colorUpdate, 0);
    // Nothing in this test sets alpha update, so turning colour update off must not touch it.
    EXPECT_EQ(s.alphaUpdate, 1);
    EXPECT_EQ(s.pixelFmt, GX_PF_RGB565_Z16);
    EXPECT_EQ(s.copyClearColor.a, 4);
    EXPECT_EQ(s.copyClearZ, 0xFFFFFFu);      // depth is 24 bits
    EXPECT_EQ(s.dispCopySrc[2], 600);
    EXPECT_EQ(s.dispCopyDst[1], 456);
    EXPECT_EQ(s.texCopySrc[1], 6);
    EXPECT_EQ(s.texCopyDst[0], 16);
    EXPECT_EQ(s.texCopyFormat, (u32)GX_TF_Z16);
    EXPECT_EQ(s.texCopyMipmap, 1);
    // The viewport is stored in argument order: left, top, width, height, near, far. Index 3 is
    // therefore the height and index 4 the near depth.
    EXPECT_FLOAT_EQ(s.viewport[3], 200);
    EXPECT_FLOAT_EQ(s.viewport[4], 0.25f);
    // GXSetViewport takes no field argument, and the state records that as all bits set.
    EXPECT_EQ(s.viewportField, ~0u);
    EXPECT_EQ(s.scissor[0], 3u);
    EXPECT_EQ(s.scissor[3], 50u);
    EXPECT_EQ(s.texGens[5].type, GX_TG_MTX3x4);
    EXPECT_EQ(s.texGens[5].src, GX_TG_POS);
    EXPECT_EQ(s.texGens[5].mtx, (u32)GX_TEXMTX3);
    EXPECT_EQ(s.texGens[5].normalize, 1);
    EXPECT_EQ(s.texGens[5].postMtx, (u32)GX_PTTEXMTX0 + 6);
}

// Lights with their spot and distance functions off keep plain
// coefficients; a directional light's direction is kept towards the light.
TEST_F(GXStateTest, LightObjectsHoldTheirCoefficients)
{
    GXLightObj l;
    // Fills the object with junk so that the values read below must have been written by the init
    // calls, not left over as zeros.
    memset(&l, 0x55, sizeof l);
    GXInitLightSpot(&l, 0, GX_SP_OFF);
    GXInitLightDistAttn(&l, 0, 0, GX_DA_OFF);
    GXInitLightDir(&l, 0, -1, 0);
    GXInitLightPos(&l, 1, 2, 3);
    GXInitLightColor(&l, { 10, 20, 30, 255 });
    GXLoadLightObjImm(&l, GX_LIGHT5);
    // GX_LIGHT5 is a bit, not an index, so the load has to turn it into slot 5.
    const GXLightObj& s = gxState().lights[5];
    // With the spot function off the angle coefficients are 1, 0, 0, a constant factor of 1. The
    // distance coefficients follow the same pattern.
    EXPECT_FLOAT_EQ(s.a[0], 1);
    EXPECT_FLOAT_EQ(s.a[1], 0);
    EXPECT_FLOAT_EQ(s.k[0], 1);
    EXPECT_FLOAT_EQ(s.k[2], 0);
    // The direction was given as (0, -1, 0) and is stored negated, so y reads back as 1.
    EXPECT_FLOAT_EQ(s.dir[1], 1);
    EXPECT_FLOAT_EQ(s.pos[2], 3);
    EXPECT_EQ(s.color.g, 20);

    // Medium distance attenuation halves the brightness at the reference distance.
    GXInitLightDistAttn(&l, 10, 0.5f, GX_DA_MEDIUM);
    // Brightness is divided by k0 + k1 * d + k2 * d * d. At d = 10 that sum has to be 2, which
    // gives the requested 0.5. This reads the local object, since it is not loaded again after the
    // change.
    EXPECT_NEAR(l.k[0] + l.k[1] * 10 + l.k[2] * 100, 2.0f, 1e-5f);
}

TEST_F(GXStateTest, DrawSyncTokenIsReachedAtOnce)
{
    // The token is read back with no wait or flush in between. The second, different value shows
    // that a later token replaces the earlier one.
    GXSetDrawSync(0xFEED);
    EXPECT_EQ(GXReadDrawSync(), 0xFEED);
    GXSetDrawSync(0xBEEF);
    EXPECT_EQ(GXReadDrawSync(), 0xBEEF);
}

}  // namespace
