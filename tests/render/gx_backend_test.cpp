// The GX back end through the GX stand-in's recorded state: frame flip
// timing, the state cache, refused operations, texture records and sizes,
// vertex descriptors, skinned packets and drawn pixels.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/gx_state.h"
#include "console/host.h"
#include "console/vi.h"
#include "platform/gx/wiirend.h"
#include "platform/gx/wiirend_internal.h"
#include "render/resources/mini3d.h"
#include "core/io/woxstream_memory.h"
#include "support/backend_support.h"
#include "support/test_support.h"

namespace {

// Drives the back end's drawing and state entry points, then reads what reached GX from gxState()
// and gxCounters(), next to the back end's own globals. Those globals outlive a test, so the
// fixture's SetUp puts the shared ones to known values and drawTriangle gives most state tests a
// small draw that flushes pending state. The skinning tests build packets with makeHeader and
// makeSkinnedPacket and draw them with APIDLLpolyListGCBoneVertex; CMini3D::boneCacheID decides
// whether the vertices land in a cache record or in CMini3D::tempVertexBuffer. Fatal refusals run
// inside EXPECT_EXIT, in a child process, so the state they damage does not reach the next test.
class GXBackend : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(startBackend());
    }

    void SetUp() override
    {
        // Also empties the skinning cache, so records an earlier test made under some key cannot
        // be found by this one.
        wiiReInit(false);
        // The flip and cache tests leave these two switches changed and count on this reset; with
        // vsync left off, the flip timing would no longer be what the next test expects.
        enableVSync = 1;
        gLockTo30Hz = true;
        APIDLLsetMultiTextureBlend(0);
        APIDLLenableLighting(0);
        APIDLLsetConstantColor(1, 1, 1, 1);
        APIDLLsetAmbientLightColor(0.5f, 0.5f, 0.5f);
        for (int i = 0; i < 8; i++)
            CMini3D::setLightVector(CVector(0, 0, 0), i);
        resetRendererView();
        APIDLLsetTransform(CMini3D::vptr);
        APIDLLsetTextureTransform(nullptr, -1);
        // A first argument of 0 gives the perspective projection and 1 the orthographic one. Tests
        // that switch to orthographic rely on this call to bring perspective back.
        APIDLLsetProjection(0, 1.0f, 4.0f / 3.0f, 1.0f, 1000.0f);
        // A selected texture stays recorded after its test has freed it or left it behind, as the
        // font sheet test does. Without this loop the next draw would pick up the old selection.
        for (int s = 0; s < kNumTextureStages; s++)
            APIDLLdisableTextureStage(s);
        APIDLLselectMaterial(nullptr);
        // Key 0 draws without a cache record. It is reset here as well as at the end of the tests
        // that set it, because a failed ASSERT returns before reaching the test's own reset.
        CMini3D::boneCacheID = 0;
    }

    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    // One pre-lit triangle in front of the eye.
    static void drawTriangle(int flags)
    {
        static const SD3DLVertex v[3] = {
            {-1, -1, -5, 1, 0xFFFF0000, 0, 0, 0},
            {1, -1, -5, 1, 0xFF00FF00, 0, 1, 0},
            {0, 1, -5, 1, 0xFF0000FF, 0, 0, 1},
        };
        static const u16 idx[3] = {0, 1, 2};
        APIDLLpolyListD3DL(v, 3, idx, 1, flags);
    }
};

// Before C++17 a static constexpr array needs this definition outside the class once its address
// is used, and passing it to APIDLLsetTextureTransform does that. Removing it can break the link.
constexpr float GXBackend::kIdentity[16];

// ---- Frame flip -------------------------------------------------------------------------------

TEST_F(GXBackend, FlipWaitsForTheRetraceAndLocksTo30Hz)
{
    struct Case {
        const char* what;
        int vsync;
        bool lock;
        int retracesBefore;   // retraces that pass between two flips
        u32 waited;           // retraces the second flip waits for
    };
    // With the lock on, a flip waits until two retraces have passed since the last one, but for at
    // least one: none passed means 2 to wait, one passed means 1, and three passed still means 1.
    // Without the lock it waits for the next retrace, and without vsync for none.
    const Case cases[] = {
        {"early, locked", 1, true, 0, 2},
        {"late, locked", 1, true, 1, 1},
        {"very late, locked", 1, true, 3, 1},
        {"early, unlocked", 1, false, 0, 1},
        {"no vsync", 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        enableVSync = c.vsync;
        gLockTo30Hz = c.lock;
        // This first flip only sets the starting point, so that the second one is measured from a
        // flip made under the same settings and not under those of the previous case.
        APIDLLtoggle();
        for (int i = 0; i < c.retracesBefore; i++)
            VIWaitForRetrace();
        // Counted after the retraces above, so the difference holds only those that pass inside
        // the second flip.
        const u32 before = VIGetRetraceCount();
        const int frame = currentFrameNumber;
        const u32 copies = gxCounters().dispCopies;
        APIDLLtoggle();
        EXPECT_EQ(c.waited, VIGetRetraceCount() - before) << c.what;
        EXPECT_EQ(frame + 1, currentFrameNumber) << c.what;
        EXPECT_EQ(copies + 1, gxCounters().dispCopies) << c.what;
    }
}

TEST_F(GXBackend, SecondInitChangesNothing)
{
    // The suite's set-up has already started the back end, so this call must report success
    // without copying another picture to the display.
    const u32 copies = gxCounters().dispCopies;
    char text[256] = "";
    EXPECT_EQ(1, APIDLLinit(text));
    EXPECT_EQ(copies, gxCounters().dispCopies);
    EXPECT_EQ(640, PIXX);
    EXPECT_EQ(480, PIXY);
}

// The render mode by TV format, cable and the progressive setting: each case
// starts the back end afresh in a child process and prints what it chose.
static void startWith(u32 tvFormat, u32 dtvStatus, int progressive)
{
    // Changes process-wide state and ends in _exit, so it may be called only as the statement of a
    // death test. The child takes the changes with it, and each case begins from the parent's
    // untouched state.
    rendgcInitialized = 0;
    hostOptions().progressive = progressive;
    viSetHostTvFormat(tvFormat, dtvStatus);
    // The scan mode the console is in when the program starts.
    VIConfigure(progressive ? &GXNtsc480Prog : &GXNtsc480IntDf);
    setupScreen();
    fprintf(stderr, "mode %u overscan %d efb %d x0 %d\n", mode.viTVmode, overScanY, mode.efbHeight, mode.viXOrigin);
    // _exit does not flush stdio, so the line is pushed out by hand; the parent matches its
    // pattern against the child's stderr.
    fflush(stderr);
    _exit(0);
}

TEST(GXRenderModeChoice, ByTvFormatAndScanMode)
{
    struct Case {
        u32 tv, dtv;
        int progressive;
        const char* expected;
    };
    // Progressive needs both the setting and a DTV status of 1: NTSC with status 0 falls back to
    // mode 0. Within one TV format the progressive mode is the interlaced one plus 2, as 0 and 2,
    // 8 and 10, 20 and 22 show. PAL prints a refusal and stays at mode 4, and its pattern lets
    // other output stand between the two lines.
    const Case cases[] = {
        {VI_NTSC, 1, 1, "mode 2 overscan 0 efb 480 x0 40"},
        {VI_NTSC, 0, 1, "mode 0 overscan 0 efb 480 x0 40"},
        {VI_NTSC, 1, 0, "mode 0 overscan 0 efb 480 x0 40"},
        {VI_PAL, 1, 1, "Progressive mode not supported on PAL.\n(.|\n)*mode 4 overscan 0 efb 528"},
        {VI_MPAL, 0, 0, "mode 8 overscan 16 efb 448"},
        {VI_MPAL, 1, 1, "mode 10 overscan 0 efb 480"},
        {VI_EURGB60, 0, 0, "mode 20 overscan 0 efb 480 x0 48"},
        {VI_EURGB60, 1, 1, "mode 22 overscan 0 efb 480 x0 40"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(startWith(c.tv, c.dtv, c.progressive), testing::ExitedWithCode(0), c.expected) << c.expected;
}

// ---- Refused and unimplemented operations -------------------------------------------------------

TEST_F(GXBackend, UnimplementedOperationsPrintTheirNameAndRefuse)
{
    struct Case {
        int (*fn)();
        const char* text;
        int result;
    };
    // The captured text is compared whole, so a row must hold exactly what is printed, which is
    // not always the function's name letter for letter. The last two rows expect silence: they
    // return 0 and print nothing.
    const Case cases[] = {
        {APIDLLlockFrame, "APIDLLlockFrame -- not implemented\n", 0},
        {APIDLLunlockFrame, "APIDLLunlockFrame -- not implemented\n", 0},
        {APIDLLcreateDynamicMeshBasis, "APIDLLcreateDynamicMeshBasis -- not implemented\n", -1},
        {APIDLLrenderDynamicMeshBasis, "APIDLrenderDynamicMeshBasis -- not implemented\n", -1},
        {APIDLLpolyListStencil, "APIDLLpolyListStencil -- not implemented\n", -1},
        {APIDLLdotListD3DL, "APIDLLdotListD3DL -- not implemented\n", 0},
        {APIDLLdotListD3DTL, "APIDLLdotListD3DTL -- not implemented\n", 0},
        {APIDLLdrawPixels, "APIDLLdrawPixels -- not implemented\n", 0},
        {APIDLLbeginCubeMapRender, "APIDLLbeginCubeMapRender -- not implemented\n", 0},
        {APIDLLendCubeMapRender, "APIDLLendCubeMapRender -- not implemented\n", 0},
        {APIDLLselectCubeTexture, "APIDLLselectCubeTexture -- not implemented\n", 0},
        {APIDLLbeginShadowMapRender, "APIDLbeginShadowMapRender -- yeah, right.\n", -1},
        {APIDLLendShadowMapRender, "APIDLLendShadowMapRender -- yeah, right.\n", -1},
        {APIDLLselectShadowMapTexture, "APIDLLselectShadowMapTexture -- yeah, right.\n", -1},
        {APIDLLsetStencilEnable, "APIDLLsetStencilEnable -- not implemented\n", 0},
        {APIDLLsetStencilPass, "APIDLLsetStencilPass -- not implemented\n", 0},
        {APIDLLsetStencilFunc, "APIDLLsetStencilFunc -- not implemented\n", 0},
        {APIDLLallocVertexBuffer, "APIDLLallocVertexBuffer -- not implemented\n", -1},
        {APIDLLfreeVertexBuffer, "APIDLLfreeVertexBuffer -- not implemented\n", -1},
        {APIDLLunregisterVertexBuffer, "APIDLunregisterVertexBuffer -- not implemented\n", -1},
        {APIDLLallocIndexBuffer, "APIDLLallocIndexBuffer -- not implemented\n", -1},
        {APIDLLfreeIndexBuffer, "APIDLLfreeIndexBuffer -- not implemented\n", -1},
        {APIDLLunregisterIndexBuffer, "APIDLLunregisterIndexBuffer -- not implemented\n", -1},
        {APIDLLsetWaterConstants, "APIDLLsetWaterConstants -- not implemented\n", -1},
        {APIDLLgetVertexBuffer, "", 0},
        {APIDLLgetIndexBuffer, "", 0},
    };
    for (const Case& c : cases) {
        // No row expects 99, so a result that was not written cannot pass by chance.
        int result = 99;
        std::string out = captureReport([&] { result = c.fn(); });
        EXPECT_EQ(c.result, result) << c.text;
        EXPECT_EQ(c.text, out);
    }
    // These three take arguments or return nothing, so they do not fit the table's function
    // pointer type and are called one by one.
    int result = 99;
    EXPECT_EQ("APIDLLlineListD3DTL -- not implemented\n", captureReport([&] { result = APIDLLlineListD3DTL(0, 0, 0, 0); }));
    EXPECT_EQ(0, result);
    EXPECT_EQ("APIDLLsetFillMode -- not implemented\n", captureReport([&] { result = APIDLLsetFillMode(1); }));
    EXPECT_EQ(0, result);
    EXPECT_EQ("APIDLLsetMatrixPalette -- not implemented\n", captureReport([] { APIDLLsetMatrixPalette(); }));
}

TEST_F(GXBackend, RefusedArgumentsChangeNothing)
{
    char text[256] = "";
    EXPECT_EQ(-1, APIDLLinitCard(0, nullptr, text));
    EXPECT_STREQ("You should not call initCard on the GC if you can avoid it.", text);
    // Without a buffer for the message the call must still refuse, with the same -1.
    EXPECT_EQ(-1, APIDLLinitCard(0, nullptr, nullptr));

    const float r = lightR[3];
    // Light numbers run from 0 to 7, so 8 and -1 are the nearest values outside on either side.
    EXPECT_EQ(0, APIDLLsetLightColor(8, 1, 1, 1));
    EXPECT_EQ(0, APIDLLsetLightColor(-1, 1, 1, 1));
    EXPECT_EQ(r, lightR[3]);

    // Sets GX_GEQUAL first, so that the refused 2 can be seen to leave the earlier choice in
    // place; the call with 1 then moves away from it for the tests that follow.
    APIDLLsetZCmpFunc(3);
    EXPECT_EQ(-1, APIDLLsetZCmpFunc(2));
    EXPECT_EQ(GX_GEQUAL, zCompare);
    APIDLLsetZCmpFunc(1);

    EXPECT_EQ(0, APIDLLclear(0, 0xFFFFFFFF));
    // While quick clear is on, a clear draws no quad and returns 0. It is switched off again at
    // once because SetUp does not touch it and other tests count the quads that clears draw.
    setQuickClear(true);
    const u32 primitives = gxCounters().primitives;
    EXPECT_EQ(0, APIDLLclear(3, 0xFFFFFFFF));
    EXPECT_EQ(primitives, gxCounters().primitives);
    setQuickClear(false);

    // Stage 2 has no GX map; slot 768 is past the table.
    EXPECT_EQ(0, APIDLLselectTexture(5, 2));
    EXPECT_EQ(0, APIDLLselectTexture(768, 0));
    EXPECT_EQ(nullptr, desiredTexture[2]);
    EXPECT_EQ(0, APIDLLfreeTexture(768));
    EXPECT_EQ(0, APIDLLsetTextureClamp(1, 36));
    EXPECT_EQ(0, APIDLLsetTextureTransform(kIdentity, 3));

    EXPECT_EQ("APIDLLsetColorWriteEnable - can't disable individual color channels!\n",
              captureReport([] { APIDLLsetColorWriteEnable(1 | 2); }));
    // Reads backwards: it passes when colorUpdate is not 0, so the partial mask was reported and
    // colour writes stayed on. The checks below show that the full mask 1 | 2 | 4 | 8 turns colour
    // writes off, while 1 alone turns on both colour and alpha.
    EXPECT_EQ(0, gxState().colorUpdate == 0);
    APIDLLsetColorWriteEnable(1 | 2 | 4 | 8);
    EXPECT_EQ(0, gxState().colorUpdate);
    APIDLLsetColorWriteEnable(1);
    EXPECT_EQ(1, gxState().colorUpdate);
    EXPECT_EQ(1, gxState().alphaUpdate);
}

TEST_F(GXBackend, FatalRefusals)
{
    EXPECT_EXIT(APIDLLsetMultiTextureBlend(3), testing::ExitedWithCode(kHostExitFatal),
                "Unsupported multitexture blend mode: 3!");
    EXPECT_EXIT(CMini3D::isLightActive(8), testing::ExitedWithCode(kHostExitFatal),
                "CMini3D::isLightActive - Bad index");
    // A copy with the same contents as a known descriptor but another address. It is refused, so
    // callers must pass the descriptor object itself, not a duplicate of it.
    static const CVertexDesc other = *kSVertexDesc;
    EXPECT_EXIT(APIDLLpolyList(&other, nullptr, 0, nullptr, 0, 0), testing::ExitedWithCode(kHostExitFatal),
                "APIDLLpolyList - Unknown vertex type");
    EXPECT_EXIT(APIDLLtriList(nullptr, nullptr, 3, 0), testing::ExitedWithCode(kHostExitFatal),
                "APIDLLtriList - Unknown vertex type");
    EXPECT_EXIT(APIDLLquadList(nullptr, nullptr, 4, 0), testing::ExitedWithCode(kHostExitFatal),
                "APIDLLquadList - Unknown vertex type");
    EXPECT_EXIT(APIDLLsetClut(16, 0, nullptr), testing::ExitedWithCode(kHostExitFatal),
                "Palette not supplied for setClut\\(\\)");
}

// ---- The state cache ----------------------------------------------------------------------------

TEST_F(GXBackend, IdenticalDrawsSendTheirStatesOnce)
{
    APIDLLsetFog(0.5f, 0.5f, 0.5f, 10, 100, 1);
    drawTriangle(0xC0 | kRenderBlend | kRenderFog);
    // A reference to the live record, so the checks below see each later change without asking for
    // it again.
    const SGXState& gx = gxState();
    ASSERT_EQ(GX_BM_BLEND, gx.blendMode);
    ASSERT_EQ(GX_FOG_PERSP_LIN, gx.fogType);
    ASSERT_EQ(1, gx.zEnable);

    // Someone else changes GX behind the back end's back.
    GXSetBlendMode(GX_BM_LOGIC, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
    // The planted values all differ from what the triangle needs. If the next draw sent any of
    // these groups again, its planted value would be overwritten and the check on it would fail.
    GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, GXColor{});
    GXSetZMode(GX_FALSE, GX_NEVER, GX_FALSE);
    GXSetNumChans(2);
    GXSetChanAmbColor(GX_COLOR0A0, GXColor{1, 2, 3, 4});
    GXSetChanMatColor(GX_COLOR0A0, GXColor{5, 6, 7, 8});
    GXSetNumTevStages(7);
    // Its extra stages sample nothing: the texture maps loaded last may be
    // an earlier test's, whose memory is gone.
    for (int stage = GX_TEVSTAGE1; stage < GX_TEVSTAGE7; stage++)
        GXSetTevOrder((GXTevStageID)stage, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);

    // The same draw again: nothing of it is sent.
    drawTriangle(0xC0 | kRenderBlend | kRenderFog);
    // The planted values survive because the back end compares a draw with what it last sent
    // itself, not with GX. Code that calls GX directly must therefore set forceStateChanges, or
    // later draws run with its settings.
    EXPECT_EQ(GX_BM_LOGIC, gx.blendMode);
    EXPECT_EQ(GX_FOG_NONE, gx.fogType);
    EXPECT_EQ(0, gx.zEnable);
    EXPECT_EQ(2, gx.numChans);
    EXPECT_EQ(1, gx.ambColor[0].r);
    EXPECT_EQ(5, gx.matColor[0].r);
    EXPECT_EQ(7, gx.numTevStages);

    // Forcing sends every group again.
    forceStateChanges = true;
    drawTriangle(0xC0 | kRenderBlend | kRenderFog);
    EXPECT_EQ(GX_BM_BLEND, gx.blendMode);
    EXPECT_EQ(GX_FOG_PERSP_LIN, gx.fogType);
    EXPECT_EQ(1, gx.zEnable);
    EXPECT_EQ(1, gx.numChans);
    EXPECT_EQ(127, gx.ambColor[0].r);   // 255 x 0.5, truncated
    EXPECT_EQ(255, gx.matColor[0].r);
    EXPECT_NE(7, gx.numTevStages);
    // The request lasts for one draw: the draw that sends everything also clears the flag, so the
    // one after it goes back to comparing.
    EXPECT_FALSE(forceStateChanges);
}

TEST_F(GXBackend, DepthFlagsAndTheScreenSpaceOverride)
{
    struct Case {
        int flags;
        bool screenSpace;
        u8 enable, func, update;
    };
    // Bit 0x40 asks for the depth compare and 0x80 for the depth write. GX writes no depth while
    // its Z unit is disabled, so 0x80 alone keeps it enabled and compares with GX_ALWAYS. Only
    // with both bits clear is it turned off.
    const Case cases[] = {
        {0xC0, false, 1, GX_LEQUAL, 1},
        {0x80, false, 1, GX_ALWAYS, 1},
        {0x40, false, 1, GX_LEQUAL, 0},
        {0x00, false, 0, GX_ALWAYS, 0},
        {0xC0, true, 0, GX_ALWAYS, 0},
    };
    for (const Case& c : cases) {
        if (c.screenSpace) {
            static const SD3DTLVertex v[3] = {{10, 10, 2, 0.5f, 0xFFFFFFFF, 0, 0, 0},
                                              {100, 10, 2, 0.5f, 0xFFFFFFFF, 0, 1, 0},
                                              {10, 100, 2, 0.5f, 0xFFFFFFFF, 0, 0, 1}};
            static const u16 idx[3] = {0, 1, 2};
            APIDLLpolyListD3DTL(v, 3, idx, 1, c.flags);
            // A pre-transformed draw turns depth off for itself, whatever its flags say: 0xC0 ends
            // as 0, GX_ALWAYS, 0. The override must be dropped afterwards, or the next ordinary
            // draw would lose its depth test too.
            EXPECT_FALSE(forceZBufferOff);
            EXPECT_EQ((u32)GX_PNMTX0, gxState().currentMtx);
        } else {
            drawTriangle(c.flags);
        }
        EXPECT_EQ(c.enable, gxState().zEnable) << c.flags;
        EXPECT_EQ(c.func, gxState().zFunc) << c.flags;
        EXPECT_EQ(c.update, gxState().zUpdate) << c.flags;
    }
}

TEST_F(GXBackend, FogChangeWhileUnfoggedWaitsForTheNextFoggedDraw)
{
    APIDLLsetFog(0, 0, 0, 10, 100, 1);
    drawTriangle(0xC0 | kRenderFog);
    drawTriangle(0xC0);
    EXPECT_EQ(GX_FOG_NONE, gxState().fogType);
    // Changed between two draws without fog. The new values must be remembered but not sent, since
    // sending them would switch fog on in GX for the unfogged draw that follows.
    APIDLLsetFog(1, 0, 0, 20, 200, 2);
    drawTriangle(0xC0);
    EXPECT_EQ(GX_FOG_NONE, gxState().fogType);
    drawTriangle(0xC0 | kRenderFog);
    EXPECT_EQ(GX_FOG_PERSP_LIN, gxState().fogType);
    EXPECT_EQ(255, gxState().fogColor.r);
    // The start distance arrives as given, while the end of 200 arrives as 100, half of it, with a
    // last argument of 2.
    EXPECT_FLOAT_EQ(20.0f, gxState().fogStartZ);
    EXPECT_FLOAT_EQ(100.0f, gxState().fogEndZ);
}

TEST_F(GXBackend, AlphaReferenceAndSubtractiveMaterial)
{
    APIDLLsetAlphaRef(0);
    // With a reference of 0 no pixel can be rejected by alpha, so depth may be settled before the
    // texture is read. With 128 a texel may be thrown away, and its depth must not be written
    // before that is known, so the early test goes off.
    EXPECT_EQ(GX_ALWAYS, gxState().alphaComp0);
    EXPECT_EQ(1, gxState().zCompBeforeTex);
    APIDLLsetAlphaRef(128);
    EXPECT_EQ(GX_GREATER, gxState().alphaComp0);
    EXPECT_EQ(128, gxState().alphaRef0);
    EXPECT_EQ(0, gxState().zCompBeforeTex);
    APIDLLsetAlphaRef(0);

    APIDLLsetDestBlend(5);
    APIDLLsetConstantColor(0.5f, 1, 1, 1);
    drawTriangle(0xC0 | kRenderBlend);
    EXPECT_EQ(GX_BM_SUBTRACT, gxState().blendMode);
    // 0.5 x 255 = 127.5, truncated to 127. Only the first argument is below 1, yet both red and
    // alpha come out at 127: GX ignores the blend factors when it subtracts, so the fading has to
    // be in the colour already.
    EXPECT_EQ(127, gxState().matColor[0].r);
    EXPECT_EQ(127, gxState().matColor[0].a);
    APIDLLsetDestBlend(0);
}

// ---- Lights, transforms, viewport ----------------------------------------------------------------

TEST_F(GXBackend, ViewportAndScreenSpaceProjection)
{
    APIDLLsetViewport(0, 0, 640, 480);
    const float(&m)[4][4] = screenSpaceOrthoProjectionMatrix;
    // Uses only the scale and offset of each row, which is enough for points on the screen. For
    // 640 x 480 the results mean x scaled by 2/640 and moved by -1, and y scaled by -2/480 and
    // moved by 1, so (0, 0) is the top left at (-1, 1).
    auto project = [&](float x, float y, float out[2]) {
        out[0] = m[0][0] * x + m[0][3];
        out[1] = m[1][1] * y + m[1][3];
    };
    float a[2], b[2];
    project(0, 0, a);
    project(640, 480, b);
    EXPECT_FLOAT_EQ(-1.0f, a[0]);
    EXPECT_FLOAT_EQ(1.0f, a[1]);
    EXPECT_FLOAT_EQ(1.0f, b[0]);
    EXPECT_FLOAT_EQ(-1.0f, b[1]);
    EXPECT_FLOAT_EQ(640.0f, gxState().viewport[2]);
    EXPECT_FLOAT_EQ(480.0f, gxState().viewport[3]);
    EXPECT_EQ(640u, gxState().scissor[2]);
}

TEST_F(GXBackend, OmniLightAboveOneHalvesWithDoubleScale)
{
    APIDLLsetOmniLight(10, 2, 1, 0.5f);
    // The largest component, 2, is above 1, so all three are halved to (1, 0.5, 0.25) and then
    // scaled by 255. The scale factor of 1 makes up for the halving by doubling the result later.
    EXPECT_FLOAT_EQ(255.0f, omniLightColorR);
    EXPECT_FLOAT_EQ(127.5f, omniLightColorG);
    EXPECT_FLOAT_EQ(63.75f, omniLightColorB);
    EXPECT_EQ(1, omniLightScaleFactor);
    APIDLLsetOmniLight(0, 0, 0, 0);
    EXPECT_EQ(0, omniLightScaleFactor);
}

TEST_F(GXBackend, OrthographicProjectionIsRestoredAfterScreenQuads)
{
    APIDLLsetProjection(1, 1, 1, 1, 100);
    // The clear draws a quad in screen space with a projection of its own. The scene's projection
    // must be back in GX afterwards, which the last matrix row shows: 1 in [3][3] for
    // orthographic, -1 in [3][2] for perspective.
    APIDLLclear(1, 0xFF000000);
    EXPECT_EQ(GX_ORTHOGRAPHIC, gxState().projectionType);
    EXPECT_FLOAT_EQ(1.0f, gxState().projection[3][3]);
    APIDLLsetProjection(0, 1, 1, 1, 100);
    APIDLLclear(1, 0xFF000000);
    EXPECT_EQ(GX_PERSPECTIVE, gxState().projectionType);
    EXPECT_FLOAT_EQ(-1.0f, gxState().projection[3][2]);
}

TEST_F(GXBackend, DepthOnlyClearLeavesColourWritesOn)
{
    const u32 primitives = gxCounters().primitives;
    // A depth clear is a quad drawn like any other, hence the one extra primitive. Colour and
    // alpha writes must be on when it is done, or the draws after it would leave no picture.
    EXPECT_EQ(1, APIDLLclear(2, 0xFF00FF00));
    EXPECT_EQ(primitives + 1, gxCounters().primitives);
    EXPECT_EQ(1, gxState().colorUpdate);
    EXPECT_EQ(1, gxState().alphaUpdate);
}

TEST_F(GXBackend, LightWithEyeDirectionStraightAheadIsNudged)
{
    APIDLLenableLighting(1);
    APIDLLsetLightColor(0, 1, 1, 1);
    CMini3D::setLightVector(CVector(0, 0, -1), 0);   // the model-view flips z
    static const SVertex v[3] = {{-1, -1, -5, 0, 0, 1, 0, 0}, {1, -1, -5, 0, 0, 1, 1, 0}, {0, 1, -5, 0, 0, 1, 0, 1}};
    static const u16 idx[3] = {0, 1, 2};
    APIDLLpolyListV(v, 3, idx, 1, 0xC0);
    // The light sits far against its direction: (0, 0.01, 0.99) reversed.
    const GXLightObj& l = gxState().lights[0];
    EXPECT_EQ(0.0f, l.pos[0]);
    EXPECT_LT(l.pos[1], 0.0f);
    // Compares a ratio because only the direction matters, not how far away the light is put. y is
    // negative and the ratio positive, so z is negative too, which makes the whole direction
    // reversed.
    EXPECT_NEAR(0.01f / 0.99f, l.pos[1] / l.pos[2], 1e-5f);
    EXPECT_EQ(255, l.color.r);
}

// ---- Texture records ---------------------------------------------------------------------------------

TEST(GXTextureSizes, ImageAndStreamSizes)
{
    struct Case {
        int format, width, height, mips;
        int imageSize, paletteSize, streamSize;
    };
    // mips counts the levels below the base: 256 x 256 RGBA8 with 2 gives 262144 + 65536 + 16384 =
    // 344064. In memory each level fills whole 32-byte tiles, but the stream holds only the
    // texels: CMPR 8 x 8 with one mip is 32 + 32 = 64 in memory and 32 + 8 = 40 in the stream. A
    // stream size of 0 marks a format that has no converted data.
    const Case cases[] = {
        {17, 256, 256, 2, 344064, 0, 344064},
        {42, 64, 64, 0, 2048, 32, 2080},
        {18, 32, 32, 0, 1024, 512, 1536},
        {56, 4, 4, 0, 32, 0, 16},
        {11, 8, 8, 1, 64, 0, 40},
        // Six faces, each with its levels as RGBA8 tiles (the 2 x 2 level takes a whole tile).
        {53, 16, 16, 3, 6 * (1024 + 256 + 64 + 64), 0, 0},
        {1, 16, 16, 1, 1024 + 256, 0, 0},
        {43, 16, 8, 1, 64 + 32, 0, 0},
        {59, 16, 8, 0, 256, 0, 256},
    };
    for (const Case& c : cases) {
        SAPITextureFormat f = {c.format, c.width, c.height, 0, c.mips, 0, 0};
        EXPECT_EQ(c.imageSize, textureImageSize(c.format, c.width, c.height, c.mips)) << c.format;
        EXPECT_EQ(c.paletteSize, texturePaletteSize(c.format)) << c.format;
        EXPECT_EQ(c.streamSize, optimizedTextureDataSize(f, c.format)) << c.format;
        const int slot = APIDLLallocateTexture(&f, 0);
        ASSERT_GT(slot, 0);
        EXPECT_EQ(c.imageSize, textureList[slot].imageSize) << c.format;
        EXPECT_EQ(c.paletteSize, textureList[slot].paletteSize) << c.format;
        EXPECT_NE(nullptr, textureList[slot].image);
        EXPECT_EQ(1, APIDLLfreeTexture(slot));
        // Freeing must clear the record's size too, so that the slot does not look occupied when
        // it is handed out again.
        EXPECT_EQ(0, textureList[slot].imageSize);
    }
}

TEST(GXTextureSizes, BadSizesAndFormatsAreFatal)
{
    // 48 is not a power of two, and 2048 is past the 1024 texels that GX allows on a side; 64 is
    // valid in both, so only the width can cause the refusal.
    SAPITextureFormat wide = {17, 48, 64, 0, 0, 0, 0};
    EXPECT_EXIT(APIDLLallocateTexture(&wide, 0), testing::ExitedWithCode(kHostExitFatal),
                "CTexture::allocate - invalid texture size 48x64!");
    SAPITextureFormat huge = {17, 2048, 64, 0, 0, 0, 0};
    EXPECT_EXIT(APIDLLallocateTexture(&huge, 0), testing::ExitedWithCode(kHostExitFatal),
                "CTexture::allocate - invalid texture size 2048x64!");
    SAPITextureFormat odd = {7, 64, 64, 0, 0, 0, 0};
    EXPECT_EXIT(APIDLLallocateTexture(&odd, 0), testing::ExitedWithCode(kHostExitFatal),
                "APIDLLallocateTexture : Unsupported texture format 7!");
    // 565 is allocated for data placed in it, never uploaded.
    auto uploadFormat4 = [] {
        SAPITextureFormat f = {4, 8, 8, 0, 0, 0, 0};
        int slot = APIDLLallocateTexture(&f, 0);
        // Hands the record its own image as the source, so the data pointer is valid and only the
        // format can stop the upload.
        SAPITexture t = {f, textureList[slot].image, nullptr, nullptr};
        APIDLLuploadTexture(slot, &t);
    };
    EXPECT_EXIT(uploadFormat4(), testing::ExitedWithCode(kHostExitFatal), "Invalid texture type.");
    auto uploadWithoutPalette = [] {
        SAPITextureFormat f = {8, 8, 8, 0, 0, 0, 0};
        int slot = APIDLLallocateTexture(&f, 0);
        static u8 indices[64];
        // The texels are there but the palette pointer is null, which a paletted format must
        // refuse just as it refuses missing texels.
        SAPITexture t = {f, indices, nullptr, nullptr};
        APIDLLuploadTexture(slot, &t);
    };
    EXPECT_EXIT(uploadWithoutPalette(), testing::ExitedWithCode(kHostExitFatal), "CGXTexture::upload - no texture data!");
    auto uploadWithoutMemory = [] {
        SAPITextureFormat f = {17, 8, 8, 0, 0, 0, 0};
        // A second argument of 1 makes a record without memory of its own, meant for data
        // registered later. Uploading into it has nowhere to copy to.
        int slot = APIDLLallocateTexture(&f, 1);
        static u8 data[256];
        SAPITexture t = {f, data, nullptr, nullptr};
        APIDLLuploadTexture(slot, &t);
    };
    EXPECT_EXIT(uploadWithoutMemory(), testing::ExitedWithCode(kHostExitFatal),
                "CGXTexture::upload - no texture memory allocated!");
}

TEST(GXTextureSizes, RgbaWithMipsWarns)
{
    SAPITextureFormat f = {17, 64, 64, 0, 1, 0, 0};
    int slot = 0;
    // The warning does not stop the allocation, so the slot is taken inside the capture and freed
    // below.
    EXPECT_EQ("CTexture::allocate - WARNING: Use of RGBA8888 textures with mipmaps can cause TMEM cache issues!\n",
              captureReport([&] { slot = APIDLLallocateTexture(&f, 0); }));
    APIDLLfreeTexture(slot);
}

TEST(GXTextureRecords, RegisteredDataAndStreamLoads)
{
    // A registered paletted texture points into the caller's data.
    SAPITextureFormat f = {42, 64, 64, 0, 0, 0, 0};
    const int slot = APIDLLallocateTexture(&f, 1);
    // 2080 bytes are 32 of palette, 16 entries of two bytes, followed by 64 x 64 / 2 = 2048 of
    // texels. Registering therefore points the palette at offset 0 and the image at offset 32.
    std::vector<u8> data(2080, 0x11);
    EXPECT_EQ(1, APIDLLregisterTexture(slot, data.data()));
    EXPECT_EQ(data.data(), textureList[slot].palette);
    EXPECT_EQ(data.data() + 32, textureList[slot].image);
    // Uploading the registered data onto itself copies nothing.
    SAPITexture t = {f, data.data() + 32, nullptr, data.data()};
    APIDLLuploadTexture(slot, &t);
    EXPECT_EQ(0x11, data[100]);
    // The bytes belong to the vector, so the record must let go of them before it is freed and
    // before the vector goes away.
    APIDLLunregisterTexture(slot);
    EXPECT_EQ(nullptr, textureList[slot].image);
    APIDLLfreeTexture(slot);

    // A stream load reads the palette first, then the texels.
    const int owned = APIDLLallocateTexture(&f, 0);
    std::vector<u8> stream(2080);
    // Numbered bytes give away a wrong split: the palette must begin with 0 and the image with 32.
    for (size_t i = 0; i < stream.size(); i++)
        stream[i] = (u8)i;
    CInStreamMemory in(stream.data(), (int)stream.size());
    SAPITexture desc = {f, nullptr, nullptr, nullptr};
    loadOptimizedTextureGC(owned, &desc, in, 42);
    EXPECT_EQ(0, memcmp(textureList[owned].palette, stream.data(), 32));
    EXPECT_EQ(0, memcmp(textureList[owned].image, stream.data() + 32, 2048));
    APIDLLfreeTexture(owned);

    auto shortRead = [&] {
        const int s = APIDLLallocateTexture(&f, 0);
        // 100 bytes cover the whole palette but only 68 of the 2048 texel bytes, so it is the
        // second read that comes up short.
        CInStreamMemory shortIn(stream.data(), 100);
        loadOptimizedTextureGC(s, &desc, shortIn, 42);
    };
    EXPECT_EXIT(shortRead(), testing::ExitedWithCode(kHostExitFatal), "Unable to read optimized texture.");
}

TEST_F(GXBackend, PaletteEntries)
{
    u32 colours[16] = {};
    colours[0] = 0x00FFFFFF;   // transparent
    colours[1] = 0xFFFFFFFF;   // opaque white
    colours[2] = 0x80FF0000;
    APIDLLsetClut(16, 0, colours);
    const SGXState& gx = gxState();
    ASSERT_TRUE(gx.tlutLoaded[0]);
    const u8* e = (const u8*)gx.tluts[0].data;
    // The entries are RGB5A3, big-endian. Alpha 0 gives 0x0000, dropping the white as well.
    // Otherwise the top bit marks an opaque 5:5:5 colour: 0x80FF0000 becomes 0x8000 + (31 << 10) =
    // 0xFC00, so half alpha comes out as opaque red.
    EXPECT_EQ(0x0000, gxLoadBE16(e));
    EXPECT_EQ(0xFFFF, gxLoadBE16(e + 2));
    EXPECT_EQ(0xFC00, gxLoadBE16(e + 4));
}

TEST_F(GXBackend, FontSheetBecomesTheBaseTexture)
{
    static u8 sheet[64 * 64 / 2];
    APIDLLsetDestBlend(3);
    selectSystemFont(sheet, 64, 64, GX_TF_I4, 0);
    ASSERT_NE(nullptr, desiredTexture[0]);
    EXPECT_EQ(64, desiredTexture[0]->width);
    // No texture counts as loaded in map 0 after the selection, so the next draw has to load the
    // sheet and cannot take the old contents for it.
    EXPECT_EQ(nullptr, lastTexture[0]);
    EXPECT_EQ(GX_BL_INVSRCALPHA, destBlend);
    drawTriangle(0xC0);
    EXPECT_EQ(sheet, gxState().texMaps[0].image);
    EXPECT_EQ((u32)GX_TF_I4, gxState().texMaps[0].format);
}

TEST_F(GXBackend, SelectingOnlyRecordsTheStage)
{
    SAPITextureFormat f = {56, 8, 8, 0, 0, 0, 0};
    const int slot = APIDLLallocateTexture(&f, 0);
    EXPECT_EQ(1, APIDLLselectTexture(slot, 12));
    EXPECT_EQ(&textureList[slot], desiredTexture[12]);
    // Stage 12 is drawn through map 4, so a load made by the selection itself would show up here.
    // Loading waits for a draw.
    EXPECT_EQ(nullptr, lastTexture[4]);
    APIDLLinvalidateTextureStage(12);
    EXPECT_EQ(nullptr, desiredTexture[12]);
    APIDLLfreeTexture(slot);
}

// ---- Coordinate generators ----------------------------------------------------------------------------

static SGCPacketHeader makeHeader(u32 flags, int format)
{
    SGCPacketHeader h;
    memset(&h, 0, sizeof(h));
    // Header fields wider than a byte are big-endian, as on the disc, so they go through the store
    // helpers and must not be assigned directly. The other values are common defaults that callers
    // overwrite, and the rest stays zero.
    gxStoreBE32(h.vertexDataFlagsBE, flags);
    h.format = (u8)format;
    h.version = 6;
    h.posFrac = 7;
    h.indexSize = 2;
    return h;
}

TEST_F(GXBackend, NineCoordinateGeneratorsAreFatal)
{
    auto nineGenerators = [] {
        APIDLLenableLighting(1);
        CMini3D::setLightVector(CVector(0, -1, 0), 0);
        const int stages[] = {0, 6, 12, 20, 1, 13, 10};
        int size = 4;
        for (int stage : stages) {
            // The size doubles from 4 to 256 over the seven stages, so no two textures can share a
            // coordinate generator. Together with what the lit NBT vertex needs, they go past the
            // eight that GX has.
            SAPITextureFormat f = {56, size, size, 0, 0, 0, 0};
            size *= 2;
            APIDLLselectTexture(APIDLLallocateTexture(&f, 0), stage);
        }
        SGCPacketHeader h = makeHeader(0x19 | kVtxNBT, 7);
        setRenderStates(0xC0, eWiiVertexPacket, &h);
    };
    EXPECT_EXIT(nineGenerators(), testing::ExitedWithCode(kHostExitFatal), "Too many tex coord gens!");
}

TEST_F(GXBackend, EqualSourcesAndSizesShareAGenerator)
{
    SAPITextureFormat f = {56, 16, 16, 0, 0, 0, 0};
    const int a = APIDLLallocateTexture(&f, 0);
    const int b = APIDLLallocateTexture(&f, 0);
    SAPITextureFormat g = {56, 32, 32, 0, 0, 0, 0};
    const int c = APIDLLallocateTexture(&g, 0);
    APIDLLselectTexture(a, 0);
    APIDLLselectTexture(b, 12);
    drawTriangle(0xC0);
    // a and b are different textures, but their source and size agree, so one generator serves
    // both stages. Replacing b by the 32 x 32 texture changes only the size, and that alone asks
    // for a second generator.
    EXPECT_EQ(1, gxState().numTexGens);
    APIDLLselectTexture(c, 12);
    drawTriangle(0xC0);
    EXPECT_EQ(2, gxState().numTexGens);
    APIDLLfreeTexture(a);
    APIDLLfreeTexture(b);
    APIDLLfreeTexture(c);
}

TEST_F(GXBackend, ProjectedModeDrawsTheBaseTextureAsTheGobo)
{
    SAPITextureFormat f = {56, 16, 16, 0, 0, 0, 0};
    const int a = APIDLLallocateTexture(&f, 0);
    APIDLLselectTexture(a, 0);
    APIDLLsetMultiTextureBlend(2);
    drawTriangle(0xC0);
    const SGXState& gx = gxState();
    EXPECT_EQ(1, gx.numTexGens);
    // In this mode the coordinates are made from the vertex position through a texture matrix, not
    // from the vertex's own set, and the texture goes to map 1 although it was selected for stage
    // 0.
    EXPECT_EQ(GX_TG_POS, gx.texGens[0].src);
    EXPECT_EQ((u32)GX_TEXMTX1, gx.texGens[0].mtx);
    EXPECT_EQ(GX_TEXMAP1, gx.tev[0].texMap);
    EXPECT_EQ(&textureList[a], lastTexture[1]);

    // A new base texture is the next projected draw's gobo, not the old one.
    const int b = APIDLLallocateTexture(&f, 0);
    APIDLLselectTexture(b, 0);
    drawTriangle(0xC0);
    EXPECT_EQ(&textureList[b], lastTexture[1]);
    APIDLLsetMultiTextureBlend(0);
    APIDLLfreeTexture(a);
    APIDLLfreeTexture(b);
}

// ---- Vertex descriptors -------------------------------------------------------------------------------

TEST_F(GXBackend, PacketDescriptors)
{
    // Set up by hand because this test calls setVertexType without a draw. A request to force
    // still pending would make the second call send the layout again and hide what is tested.
    forceStateChanges = false;
    SGCPacketHeader h = makeHeader(0x19 | kVtxColor0Alpha, 3);
    setVertexType(eWiiVertexPacket, &h);
    EXPECT_EQ(GX_INDEX16, gxState().vtxDesc[GX_VA_POS]);
    EXPECT_EQ(GX_INDEX16, gxState().vtxDesc[GX_VA_CLR0]);
    // The same layout again sends nothing.
    GXClearVtxDesc();
    // The descriptors were just wiped in GX without the back end's knowledge. GX_NONE below proves
    // that the repeated call recognised the layout and skipped sending it.
    setVertexType(eWiiVertexPacket, &h);
    EXPECT_EQ(GX_NONE, gxState().vtxDesc[GX_VA_POS]);

    // Direct positions and normals for one packet only.
    directSkeletalPosNormMode = true;
    setVertexType(eWiiVertexPacket, &h);
    EXPECT_EQ(GX_DIRECT, gxState().vtxDesc[GX_VA_POS]);
    EXPECT_EQ(GX_DIRECT, gxState().vtxDesc[GX_VA_NRM]);
    EXPECT_EQ(GX_INDEX16, gxState().vtxDesc[GX_VA_TEX0]);
    // The mode is used up by one call. The next one must send the layout again although the header
    // is the same, so the mode has to count in the comparison.
    EXPECT_FALSE(directSkeletalPosNormMode);
    setVertexType(eWiiVertexPacket, &h);
    EXPECT_EQ(GX_INDEX16, gxState().vtxDesc[GX_VA_POS]);

    // Colour alpha with light-map coordinates: colour 0 only, RGB565.
    SGCPacketHeader l = makeHeader(0x19 | kVtxColor0Alpha | kVtxLightMap | kVtxColor1, 7);
    l.posFrac = 255;
    setVertexType(eWiiVertexPacket, &l);
    EXPECT_EQ(GX_INDEX16, gxState().vtxDesc[GX_VA_CLR0]);
    EXPECT_EQ(GX_NONE, gxState().vtxDesc[GX_VA_CLR1]);
    EXPECT_EQ(GX_INDEX16, gxState().vtxDesc[GX_VA_TEX1]);
    EXPECT_EQ(GX_RGB565, gxState().vtxAttrFmt[7][GX_VA_CLR0].type);
    EXPECT_EQ(GX_F32, gxState().vtxAttrFmt[7][GX_VA_POS].type);
}

// ---- Skinned packets -----------------------------------------------------------------------------------

// A packet of one triangle of three one- or two-bone vertices, 8-bit
// indices, format 6 (float positions and normals).
struct SSkinnedPacket {
    // Header, display list, vertex array and skin records, one after the other. Cache records name
    // the start of this buffer as their owner, so it must not be resized or moved between a draw
    // and the search for its record.
    std::vector<u8> data;
    const SGCPacketHeader* header() const { return (const SGCPacketHeader*)data.data(); }
};

// Lays out 32 bytes of header, 32 of display list, three zeroed vertices of the given stride and
// the skin records: with the defaults 32 + 32 + 12 + 54 = 130 bytes. badBone replaces the second
// bone of vertex 2 and badIndex the last index; 0 leaves either as it should be.
static SSkinnedPacket makeSkinnedPacket(u8 badBone = 0, u8 badIndex = 0, u32 flags = 0x19, u8 stride = 4)
{
    const int vertices = 3;
    // A no-op, the triangle command and its count, then one index a vertex.
    std::vector<u8> dl = {0x00, 0x90 | 6, 0, 3};
    for (u8 i = 0; i < 3; i++)
        dl.push_back(i == 2 && badIndex ? badIndex : i);
    // GX takes display lists in whole blocks of 32 bytes. The seven bytes used here are filled up
    // with zeros, which GX reads as no-ops.
    while (dl.size() % 32)
        dl.push_back(0);
    SGCPacketHeader h = makeHeader(flags, 6);
    h.indexSize = 1;
    h.posFrac = 8;
    h.stride = stride;
    h.indicesPerVertex = 1;
    gxStoreBE32(h.displayListSizeBE, (u32)dl.size());
    gxStoreBE32(h.vertexArraySizeBE, vertices * stride);
    SSkinnedPacket p;
    p.data = dl;
    // The header is copied into the data here, so its sizes have to be filled in before this line;
    // later changes to h would not reach the packet.
    p.data.insert(p.data.begin(), (const u8*)&h, (const u8*)&h + 32);
    p.data.resize(p.data.size() + vertices * stride, 0);
    auto s16 = [&](int v) {
        p.data.push_back((u8)(v >> 8));
        p.data.push_back((u8)v);
    };
    // Vertex 0: one bone; vertices 1 and 2: two bones 0.25 / 0.75.
    const int pos[3][3] = {{256, 0, 0}, {0, 256, 0}, {0, 0, 256}};
    // One record per vertex: the bone count, the position, one weight per bone, the normal, then
    // the bone numbers. That is 16 bytes with one bone and 19 with two, so records can only be
    // walked from the first. Positions and weights have 8 fraction bits: 256 is 1.0, 64 is 0.25
    // and 192 is 0.75.
    for (int v = 0; v < 3; v++) {
        p.data.push_back(v == 0 ? 1 : 2);
        for (int k = 0; k < 3; k++)
            s16(pos[v][k]);
        if (v == 0) {
            s16(256);
        } else {
            s16(64);
            s16(192);
        }
        s16(0);
        s16(0);
        // 32767 / 32768 is just below 1, the largest value a normal can hold, which is why tests
        // compare it with a tolerance.
        s16(32767);
        p.data.push_back(0);
        if (v != 0)
            p.data.push_back(v == 2 && badBone ? badBone : 1);
    }
    return p;
}

TEST_F(GXBackend, SkinnedPacketBlendsItsBones)
{
    CWiiBoneXForm bones[2] = {};
    for (int r = 0; r < 3; r++)
        bones[0].m[r][r] = bones[1].m[r][r] = 1.0f;
    bones[1].m[0][3] = 8.0f;   // bone 1 moves 8 along x
    SSkinnedPacket p = makeSkinnedPacket();
    const u32 vertices = gxCounters().vertices;
    ASSERT_EQ(1, APIDLLpolyListGCBoneVertex(p.header(), 3, nullptr, 1, bones, 2, 0xC0, (int)p.data.size()));
    EXPECT_EQ(vertices + 3, gxCounters().vertices);
    // Without a cache key the skinned vertices stay here in the host's byte order, six floats
    // each: the position, then the normal. Vertex 1 therefore starts at out[6].
    const float* out = (const float*)CMini3D::tempVertexBuffer;
    EXPECT_FLOAT_EQ(1.0f, out[0]);                  // one bone, weight 1
    EXPECT_FLOAT_EQ(0.75f * 8.0f, out[6 + 0]);      // 0.25 B0 p + 0.75 B1 p
    EXPECT_FLOAT_EQ(1.0f, out[6 + 1]);
    EXPECT_NEAR(1.0f, out[6 + 5], 1e-4f);           // the normal
}

// Each vertex's rows are the bones' rows by its position and normal, summed
// bone after bone and weighted, to the bit; the bones are read anew by every
// packet, the same array with other matrices too.
TEST_F(GXBackend, SkinnedRowsAreTheBonesRowsToTheBit)
{
    SSkinnedPacket p = makeSkinnedPacket();
    const int boneOf[3][2] = {{0, 0}, {0, 1}, {0, 1}};
    const float weights[3][2] = {{1.0f, 0}, {0.25f, 0.75f}, {0.25f, 0.75f}};
    u32 seed = 12345;
    auto next = [&seed] {
        // The lowest bits of such a generator repeat after a few steps, so the bottom eight are
        // dropped. The fixed seed makes a failure come back the same on every run.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // Positions (8 fraction bits) and normals of every sign and size, in
    // place of the packet's.
    float positions[3][3], normals[3][3];
    u8* record = p.data.data() + 32 + p.header()->displayListSize() + p.header()->vertexArraySize();
    for (int v = 0; v < 3; v++) {
        const int bones = record[0];
        for (int i = 0; i < 3; i++) {
            const s16 q = (s16)next(), n = (s16)next();
            gxStoreBE16(record + 1 + 2 * i, (u16)q);
            // The normal lies behind the count byte, six bytes of position and two bytes per
            // weight, at 7 + 2 x bones: 9 for one bone, 11 for two. Weights and bone numbers are
            // left as they were built.
            gxStoreBE16(record + 7 + 2 * bones + 2 * i, (u16)n);
            positions[v][i] = q * (1.0f / 256.0f);
            normals[v][i] = n * (1.0f / 32768.0f);
        }
        record += 1 + 6 + 2 * bones + 6 + bones;
    }
    CWiiBoneXForm bones[2];
    for (int round = 0; round < 3; round++) {
        for (CWiiBoneXForm& b : bones)
            for (auto& row : b.m)
                for (float& x : row)
                    x = (float)(int)next() / (float)(1 << 22) - 2.0f;
        ASSERT_EQ(1, APIDLLpolyListGCBoneVertex(p.header(), 3, nullptr, 1, bones, 2, 0xC0, (int)p.data.size()));
        const float* out = (const float*)CMini3D::tempVertexBuffer;
        for (int v = 0; v < 3; v++) {
            float want[6] = {0, 0, 0, 0, 0, 0};
            const float *q = positions[v], *n = normals[v];
            for (int k = 0; k < (v == 0 ? 1 : 2); k++) {
                const CWiiBoneXForm& m = bones[boneOf[v][k]];
                for (int r = 0; r < 3; r++) {
                    // The order of these sums is part of the check. Float addition gives other
                    // last bits when regrouped, so rewriting this line, or adding the bones in
                    // another order, would break the comparison even though the mathematics stays
                    // the same.
                    want[r] += weights[v][k] * (m.m[r][0] * q[0] + m.m[r][1] * q[1] + m.m[r][2] * q[2] + m.m[r][3] * 1.0f);
                    want[3 + r] += weights[v][k] * (m.m[r][0] * n[0] + m.m[r][1] * n[1] + m.m[r][2] * n[2]);
                }
            }
            for (int i = 0; i < 6; i++) {
                u32 got, wanted;
                // Compares the bits, not the floats: == takes 0 and -0 for equal and would miss a
                // difference in sign.
                memcpy(&got, out + 6 * v + i, 4);
                memcpy(&wanted, want + i, 4);
                EXPECT_EQ(wanted, got) << "round " << round << ", vertex " << v << ", value " << i;
            }
        }
    }
}

// A packet drawn under a key keeps its vertices in a cache record as GX
// reads them, big-endian: every vertex's six values the same bits as the
// packet drawn without a key leaves in the host's order, the last vertex's
// too.
TEST_F(GXBackend, SkinnedCacheRecordsHoldTheRowsBigEndian)
{
    SSkinnedPacket p = makeSkinnedPacket();
    u32 seed = 99;
    CWiiBoneXForm bones[2];
    for (CWiiBoneXForm& b : bones)
        for (auto& row : b.m)
            for (float& x : row) {
                seed = seed * 1664525u + 1013904223u;
                x = (float)(int)(seed >> 8) / (float)(1 << 21) - 4.0f;
            }
    CMini3D::boneCacheID = 0;
    ASSERT_EQ(1, APIDLLpolyListGCBoneVertex(p.header(), 3, nullptr, 1, bones, 2, 0xC0, (int)p.data.size()));
    u8 host[3 * 24];
    // Saved before the second draw, because the buffer is shared by all draws and need not keep
    // these values.
    memcpy(host, CMini3D::tempVertexBuffer, sizeof host);
    CMini3D::boneCacheID = 31;
    ASSERT_EQ(1, APIDLLpolyListGCBoneVertex(p.header(), 3, nullptr, 1, bones, 2, 0xC0, (int)p.data.size()));
    const SSkeletalRenderCacheEntry* entry = nullptr;
    // A block of 0 marks a record that is not in use. Key and owner must both match, since either
    // one alone may belong to another packet's record.
    for (const SSkeletalRenderCacheEntry& e : skeletalRenderCacheEntries)
        if (e.block && e.key == 31 && e.owner == p.header())
            entry = &e;
    ASSERT_NE(nullptr, entry);
    const u8* block = (const u8*)(uintptr_t)entry->block;
    for (int v = 0; v < 3; v++) {
        for (int i = 0; i < 6; i++) {
            u32 wanted;
            memcpy(&wanted, host + v * 24 + i * 4, 4);
            EXPECT_EQ(wanted, gxLoadBE32(block + v * 24 + i * 4)) << "vertex " << v << ", value " << i;
        }
    }
    CMini3D::boneCacheID = 0;
}

// Every colour and texture set the descriptor names reads from the packet's
// own arrays, never from one a packet drawn before bound.
TEST_F(GXBackend, SkinnedPacketsBindEverySetTheirDescriptorNames)
{
    CWiiBoneXForm bones[2] = {};
    struct SCase {
        u32 flags;
        u8 stride;
    };
    // The strides add up from the sets in the flags: 4 bytes for each pair of texture coordinates
    // and 2 for each colour. Two colours, the base set and the light map make 2 + 2 + 4 + 4 = 12.
    const SCase cases[] = {
        { 0x19, 4 },
        { 0x19 | kVtxLightMap, 8 },
        { 0x19 | kVtxTexExtra2, 8 },
        { 0x19 | kVtxLightMap | kVtxTexExtra1 | kVtxTexExtra2, 16 },
        { 0x19 | kVtxColor0 | kVtxColor1 | kVtxLightMap, 12 },
    };
    static const u8 left[64] = {};
    for (const SCase& c : cases) {
        for (int key : { 0, 9 }) {
            // Points every attribute at memory outside the packet first. One that the draw forgets
            // to bind keeps this address and fails the range check below. Both keys are tried,
            // since drawing with and without a record may bind differently.
            for (int attr = GX_VA_CLR0; attr <= GX_VA_TEX7; attr++)
                GXSetArray((GXAttr)attr, left, 4);
            SSkinnedPacket p = makeSkinnedPacket(0, 0, c.flags, c.stride);
            CMini3D::boneCacheID = key;
            ASSERT_EQ(1, APIDLLpolyListGCBoneVertex(p.header(), 3, nullptr, 1, bones, 2, 0xC0, (int)p.data.size()));
            CMini3D::boneCacheID = 0;
            const SGXState& gx = gxState();
            for (int attr = GX_VA_CLR0; attr <= GX_VA_TEX7; attr++) {
                // GX does not read the array of an attribute that is absent from the descriptor,
                // so an old address left there does no harm.
                if (gx.vtxDesc[attr] == GX_NONE)
                    continue;
                const u8* base = (const u8*)gx.arrays[attr].base;
                EXPECT_TRUE(base >= p.data.data() && base < p.data.data() + p.data.size())
                    << "flags " << std::hex << c.flags << " attribute " << std::dec << attr << " key " << key;
            }
        }
    }
}

TEST_F(GXBackend, SkinnedPacketCacheSkinsOncePerFrameAndKey)
{
    CWiiBoneXForm bones[2] = {};
    for (int r = 0; r < 3; r++)
        bones[0].m[r][r] = bones[1].m[r][r] = 1.0f;
    SSkinnedPacket p = makeSkinnedPacket();
    CMini3D::boneCacheID = 77;
    const u32 lists = gxCounters().displayLists;
    ASSERT_EQ(1, APIDLLpolyListGCBoneVertex(p.header(), 3, nullptr, 1, bones, 2, 0xC0, (int)p.data.size()));
    EXPECT_EQ(lists + 1, gxCounters().displayLists);
    const SSkeletalRenderCacheEntry* entry = nullptr;
    for (const SSkeletalRenderCacheEntry& e : skeletalRenderCacheEntries)
        if (e.key == 77 && e.owner == p.header())
            entry = &e;
    ASSERT_NE(nullptr, entry);
    const u8* block = (const u8*)(uintptr_t)entry->block;
    union { u32 u; float f; } x;
    x.u = gxLoadBE32(block);
    EXPECT_FLOAT_EQ(1.0f, x.f);
    // A second draw in the same frame reuses the block: moved bones change nothing.
    bones[0].m[0][3] = 100.0f;
    ASSERT_EQ(1, APIDLLpolyListGCBoneVertex(p.header(), 3, nullptr, 1, bones, 2, 0xC0, (int)p.data.size()));
    x.u = gxLoadBE32(block);
    EXPECT_FLOAT_EQ(1.0f, x.f);
    // The second draw still runs its display list; only the skinning is left out. A caller that
    // changes the bones within a frame has to change the key as well.
    EXPECT_EQ(lists + 2, gxCounters().displayLists);
    CMini3D::boneCacheID = 0;
}

TEST_F(GXBackend, SkinnedCacheRecordsAreGivenBackOnceTheirFrameIsDrawn)
{
    CWiiBoneXForm bones[2] = {};
    SSkinnedPacket p = makeSkinnedPacket();
    auto used = [] {
        int n = 0;
        for (const SSkeletalRenderCacheEntry& e : skeletalRenderCacheEntries)
            n += e.block != 0;
        return n;
    };
    CMini3D::boneCacheID = 5;
    // Far more draws than records over many frames: every frame finds a record.
    for (int frame = 0; frame < 600; frame++) {
        ASSERT_EQ(1, APIDLLpolyListGCBoneVertex(p.header(), 3, nullptr, 1, bones, 2, 0xC0, (int)p.data.size()));
        ASSERT_EQ(1, used()) << frame;
        // Without this, 600 flips would each wait for a retrace.
        enableVSync = 0;
        APIDLLtoggle();
        ASSERT_EQ(0, used()) << frame;
    }
    // A re-initialisation drops records and their blocks alike.
    ASSERT_EQ(1, APIDLLpolyListGCBoneVertex(p.header(), 3, nullptr, 1, bones, 2, 0xC0, (int)p.data.size()));
    wiiReInit(false);
    EXPECT_EQ(0, used());
    CMini3D::boneCacheID = 0;
}

// Among many packets and keys in a frame, each packet finds the record made
// for it and its key, and no other: drawn again with moved bones it keeps
// the vertices of its first draw, under another key it is skinned anew,
// and the next frame, or a cache dropped in the middle of one, skins it
// again.
TEST_F(GXBackend, SkinnedCacheFindsEachPacketsOwnRecordAmongMany)
{
    CWiiBoneXForm bones[2] = {};
    for (int r = 0; r < 3; r++)
        bones[0].m[r][r] = bones[1].m[r][r] = 1.0f;
    const int kPackets = 200;   // two keys each: 400 records of the 512
    std::vector<SSkinnedPacket> packets(kPackets);
    for (SSkinnedPacket& p : packets)
        p = makeSkinnedPacket();
    // Keys repeat every seven packets, so the key alone does not tell packets apart. The next
    // round moves each packet on by one: packet 0 goes from 100 to 101, the key packet 1 had
    // before, so a search that ignored the owner would find the wrong record.
    auto keyOf = [](int i, int round) { return (u32)(100 + (i + round) % 7); };
    // The x of the packet's first vertex in its record (1 + bone 0's move),
    // or -1 when it has none.
    auto recordX = [](const SSkinnedPacket& p, u32 key) {
        for (const SSkeletalRenderCacheEntry& e : skeletalRenderCacheEntries) {
            if (e.block && e.key == key && e.owner == p.header()) {
                union { u32 u; float f; } x;
                x.u = gxLoadBE32((const u8*)(uintptr_t)e.block);
                return x.f;
            }
        }
        return -1.0f;
    };
    auto drawAll = [&](int round, float move) {
        for (int i = 0; i < kPackets; i++) {
            CMini3D::boneCacheID = keyOf(i, round);
            // Gives each packet its own x: packet 5 drawn with a move of 1000 has 1 + 1000 + 5 =
            // 1006 in its record. These are small whole numbers, exact in a float, so they can be
            // compared without a tolerance, and a wrong record shows whose it is.
            bones[0].m[0][3] = move + (float)i;
            ASSERT_EQ(1, APIDLLpolyListGCBoneVertex(packets[i].header(), 3, nullptr, 1, bones, 2, 0xC0,
                                                    (int)packets[i].data.size()));
        }
    };
    auto expectRecords = [&](int round, float move, const char* when) {
        for (int i = 0; i < kPackets; i++)
            EXPECT_EQ(1.0f + move + (float)i, recordX(packets[i], keyOf(i, round))) << when << ", packet " << i;
    };
    enableVSync = 0;
    // Starts a new frame, so the 400 records this test makes in one frame find the cache free of
    // older ones.
    APIDLLtoggle();
    drawAll(0, 0.0f);
    expectRecords(0, 0.0f, "first draws");
    drawAll(0, 1000.0f);   // the same keys: the records are found, not made again
    expectRecords(0, 0.0f, "drawn again");
    drawAll(1, 2000.0f);   // other keys: records of their own
    expectRecords(1, 2000.0f, "other keys");
    expectRecords(0, 0.0f, "the first keys' records beside them");
    APIDLLtoggle();
    drawAll(0, 3000.0f);
    expectRecords(0, 3000.0f, "the next frame");
    wiiReInit(false);
    drawAll(0, 4000.0f);
    expectRecords(0, 4000.0f, "after the cache was dropped");
    drawAll(0, 5000.0f);
    expectRecords(0, 4000.0f, "drawn again after the cache was dropped");
    CMini3D::boneCacheID = 0;
}

TEST_F(GXBackend, ScreenQuadsDoNotLeaveTheirProgramToTheNextDraw)
{
    SAPITextureFormat f = {56, 16, 16, 0, 0, 0, 0};
    const int a = APIDLLallocateTexture(&f, 0);
    APIDLLselectTexture(a, 12);
    CMini3D::useLighting = 0;   // the clear puts the renderer's lighting switch back
    drawTriangle(0xC0);
    const int stages = gxState().numTevStages;
    ASSERT_EQ(GX_TEXMAP4, gxState().tev[0].texMap);
    APIDLLclear(1, 0xFF000000);
    // The clear leaves its own one-stage program in GX. The draw below asks for the same states as
    // the triangle before it, so the back end must notice that the program was replaced and send
    // its own again.
    ASSERT_EQ(1, gxState().numTevStages);
    drawTriangle(0xC0);
    EXPECT_EQ(stages, gxState().numTevStages);
    EXPECT_EQ(GX_TEXMAP4, gxState().tev[0].texMap);
    CMini3D::useLighting = 1;
    APIDLLfreeTexture(a);
}

TEST_F(GXBackend, DamagedSkinnedPacketsAreNotDrawn)
{
    CWiiBoneXForm bones[2] = {};
    struct Case {
        const char* what;
        u8 badBone, badIndex;
        int vertexCount, faceCount, boneCount, cut;
    };
    // Each row damages one thing. The second keeps the valid bone 1 but passes only one bone, so
    // the limit is the caller's count. Forty faces need 120 indices, far more than the list can
    // hold. Cutting 10 of the 130 bytes ends inside the last skin record, which is 19 bytes long.
    const Case cases[] = {
        {"bone past the list", 5, 0, 3, 1, 2, 0},
        {"bone past the bone count", 1, 0, 3, 1, 1, 0},
        {"index past the vertices", 0, 9, 3, 1, 2, 0},
        {"more faces than indices", 0, 0, 3, 40, 2, 0},
        {"skin records cut short", 0, 0, 3, 1, 2, 10},
        {"more vertices than records", 0, 0, 6, 1, 2, 0},
        {"too many vertices", 0, 0, 8193, 1, 2, 0},
    };
    for (const Case& c : cases) {
        SSkinnedPacket p = makeSkinnedPacket(c.badBone, c.badIndex);
        const u32 vertices = gxCounters().vertices;
        const int size = (int)p.data.size() - c.cut;
        // Begins with the value that means success, so the check passes only if the draw really
        // returned 0. The messages are captured to keep them out of the test's output and are not
        // compared.
        int result = 1;
        captureReport([&] {
            result = APIDLLpolyListGCBoneVertex(p.header(), c.vertexCount, nullptr, c.faceCount, bones, c.boneCount,
                                                0xC0, size);
        });
        EXPECT_EQ(0, result) << c.what;
        EXPECT_EQ(vertices, gxCounters().vertices) << c.what;
    }
}

// Two-byte indices are read big-endian, every one of them, wherever in the
// list a bad one sits.
TEST_F(GXBackend, SkinnedPacketsCheckEveryTwoByteIndex)
{
    CWiiBoneXForm bones[2] = {};
    for (int r = 0; r < 3; r++)
        bones[0].m[r][r] = bones[1].m[r][r] = 1.0f;
    const int kFaces = 3, kIndices = 3 * kFaces;
    struct Case {
        int at;        // the index replaced, or −1
        u16 value;
        int drawn;
    };
    // Valid indices are 0 to 2, and a bad one is tried at the start, in the middle and at the end.
    // 0x0100 is 256 when read big-endian but would pass as 1 with its bytes swapped. The first and
    // last rows are intact and must be drawn, so refusing everything fails too.
    const Case cases[] = {
        {-1, 0, 1},
        {0, 3, 0},           // one past the vertices, first
        {5, 3, 0},
        {7, 0xFFFF, 0},
        {8, 3, 0},           // the last
        {2, 0x0100, 0},      // 256, not 1
        {6, 2, 1},
    };
    for (const Case& c : cases) {
        SSkinnedPacket p = makeSkinnedPacket();
        ((SGCPacketHeader*)p.data.data())->indexSize = 2;
        // Skips the 32-byte header and the four bytes of no-op, command and count. Nine two-byte
        // indices end at byte 22 of the list, inside its 32 bytes, so nothing behind the list
        // moves.
        u8* indices = p.data.data() + 32 + 4;
        for (int i = 0; i < kIndices; i++)
            gxStoreBE16(indices + 2 * i, (u16)(i == c.at ? c.value : i % 3));
        int result = -1;
        captureReport([&] {
            result = APIDLLpolyListGCBoneVertex(p.header(), 3, nullptr, kFaces, bones, 2, 0xC0, (int)p.data.size());
        });
        EXPECT_EQ(c.drawn, result) << "index " << c.at << " = " << c.value;
    }
}

TEST_F(GXBackend, PolygonListWithAnIndexPastItsVerticesIsNotDrawn)
{
    // Three vertices allow the indices 0 to 2, so 3 is the first one out of range. The whole list
    // is refused, and no vertex of it may reach GX.
    static const SD3DLVertex v[3] = {};
    static const u16 idx[3] = {0, 1, 3};
    const u32 vertices = gxCounters().vertices;
    int result = 1;
    captureReport([&] { result = APIDLLpolyListD3DL(v, 3, idx, 1, 0xC0); });
    EXPECT_EQ(0, result);
    EXPECT_EQ(vertices, gxCounters().vertices);
}

}   // namespace

namespace {

// The planar-reflection stage's coordinates: a point lands where the eye's
// projection, zooms included, puts it on the screen (0 to 1 across, v
// downward), mirrored left to right for a reflection drawn from a mirrored
// camera.
TEST_F(GXBackend, ThePlanarReflectionMapPutsAPointWhereTheScreenShowsIt)
{
    // u is 0.5 + 0.5 x zoomX x x / z and v is 0.5 - 0.5 x zoomY x y / z, measured from the eye.
    // The first row gives 0.5 + 0.75 / 4 = 0.6875 and 0.5 - 1 / 4 = 0.25. Mirroring turns u into 1
    // - u, here 0.3125, and leaves v alone; a point straight ahead stays at the centre either way.
    const struct {
        float zoomX, zoomY;
        CVector eye, point;
        bool mirrored;
        float u, v;
    } cases[] = {
        { 1.5f, 2.0f, CVector(0, 0, 0), CVector(1, 1, 4), false, 0.6875f, 0.25f },
        { 1.5f, 2.0f, CVector(0, 0, 0), CVector(1, 1, 4), true, 0.3125f, 0.25f },
        { 1.0f, 1.0f, CVector(0, 0, -2), CVector(-2, -1, 2), false, 0.25f, 0.625f },
        { 1.0f, 1.0f, CVector(0, 0, -2), CVector(-2, -1, 2), true, 0.75f, 0.625f },
        { 2.0f, 2.6666667f, CVector(1, 2, 3), CVector(1, 2, 5), true, 0.5f, 0.5f },
    };
    for (const auto& c : cases) {
        CMini3D::setZoomValues(c.zoomX, c.zoomY);
        CMini3D::setViewPosition(c.eye);
        const int api = APImode;
        APImode = 0;
        CMini3D::setViewOrientation(kMatrixIdentity);
        APImode = api;
        CMini3D::setOrigin(CVector(0, 0, 0));
        gUsePlanarReflectionUVMapping = c.mirrored;
        // Builds the matrix from the zoom, eye, orientation, origin and mirror switch as they are
        // now, so it has to come after all of them are set.
        loadPlanarReflectionMatrix();
        float r[3];
        for (int i = 0; i < 3; i++) {
            const float* m = planarTexMat3x4[i];
            r[i] = m[0] * c.point.x + m[1] * c.point.y + m[2] * c.point.z + m[3];
        }
        // The third row gives the divisor, as for a projected texture: only after the division do
        // the first two rows become screen coordinates.
        EXPECT_NEAR(c.u, r[0] / r[2], 1e-6f) << c.zoomX << (c.mirrored ? " mirrored" : "");
        EXPECT_NEAR(c.v, r[1] / r[2], 1e-6f) << c.zoomX << (c.mirrored ? " mirrored" : "");
    }
    // SetUp does not reset this switch, so a mirrored last case would otherwise carry over into
    // later tests.
    gUsePlanarReflectionUVMapping = false;
    resetRendererView();
}

}   // namespace
