// Render textures, the back end's special textures, the oversize frame buffer
// with its depth of field, and the texture-cache reset, drawn by the GX
// stand-in's rasteriser. Pictures are compared with the PNGs in
// tests/render/golden/ within a small tolerance; RUVU_UPDATE_GOLDEN=1
// writes them instead.
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "console/gx_state.h"
#include "console/host.h"
#include "console/vi.h"
#include "core/text/woxstring.h"
#include "platform/gcflags.h"
#include "platform/gx/wiirend.h"
#include "platform/gx/wiirend_rtex.h"
#include "render/resources/apidll.h"
#include "render/resources/mini3d.h"
#include "platform/gx/render_texture_sizes.h"
#include "support/backend_support.h"
#include "support/golden_support.h"
#include "support/test_support.h"

namespace {

// The visible 640 x 480 frame as it stands in the EFB.
std::vector<u8> framePixels()
{
    std::vector<u8> rgba(640 * 480 * 4);
    for (int y = 0; y < 480; y++) {
        for (int x = 0; x < 640; x++) {
            GXColor c = gxEfbColor(x, y);
            u8* p = &rgba[(y * 640 + x) * 4];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = 255;
        }
    }
    return rgba;
}

void expectGolden(const char* name, const std::vector<u8>& rgba)
{
    expectGoldenImage(goldenPath(__FILE__, name), name, rgba.data(), 640, 480, "rtex_");
}

void expectColour(GXColor c, int r, int g, int b, int tolerance, const char* where)
{
    EXPECT_LE(abs(c.r - r), tolerance) << where << " red " << (int)c.r;
    EXPECT_LE(abs(c.g - g), tolerance) << where << " green " << (int)c.g;
    EXPECT_LE(abs(c.b - b), tolerance) << where << " blue " << (int)c.b;
}

typedef std::vector<std::pair<int, int>> SSizes;

void setUserTextures(const SSizes& sizes)
{
    memset(&gSpecialTextures, 0, sizeof(gSpecialTextures));
    gSpecialTextures.userTextureCount = (s32)sizes.size();
    int i = 0;
    for (const auto& s : sizes) {
        gSpecialTextures.userTextureSize[i][0] = s.first;
        gSpecialTextures.userTextureSize[i][1] = s.second;
        i++;
    }
}

// A screen-space rectangle in one colour, or textured from stage 0 (u, v
// from 0 to 1) when textured is set. Screen-space lists draw without depth.
void drawRect(float x0, float y0, float x1, float y1, u32 argb, bool textured = false)
{
    const SD3DTLVertex v[4] = {
        {x0, y0, 2, 0.5f, argb, 0, 0, 0},
        {x1, y0, 2, 0.5f, argb, 0, 1, 0},
        {x1, y1, 2, 0.5f, argb, 0, 1, 1},
        {x0, y1, 2, 0.5f, argb, 0, 0, 1},
    };
    static const u16 idx[6] = {0, 1, 2, 0, 2, 3};
    if (!textured)
        APIDLLdisableTextureStage(0);
    APIDLLpolyListD3DTL(v, 4, idx, 2, 0);
}

// Vertical stripes two virtual pixels wide, black and white (or both of one
// colour), over the screen rectangle [x0, x1) x [y0, y1), drawn in 3D at eye
// distance z with depth test and write (identity view, the fixture's
// projection).
void drawStripesAtDepth(float x0, float y0, float x1, float y1, float z, u32 even = 0xFF000000,
                        u32 odd = 0xFFFFFFFF)
{
    std::vector<SD3DLVertex> v;
    std::vector<u16> idx;
    // Screen x = 320 + 320 X / z and y = 240 - 320 Y / z.
    auto eyeX = [&](float sx) { return (sx - 320.0f) * z / 320.0f; };
    auto eyeY = [&](float sy) { return (240.0f - sy) * z / 320.0f; };
    int n = 0;
    for (float x = x0; x < x1; x += 2.0f, n++) {
        const u32 colour = (n & 1) ? odd : even;
        const u16 base = (u16)v.size();
        v.push_back({eyeX(x), eyeY(y0), z, 1, colour, 0, 0, 0});
        v.push_back({eyeX(x + 2), eyeY(y0), z, 1, colour, 0, 0, 0});
        v.push_back({eyeX(x + 2), eyeY(y1), z, 1, colour, 0, 0, 0});
        v.push_back({eyeX(x), eyeY(y1), z, 1, colour, 0, 0, 0});
        for (int k : {0, 1, 2, 0, 2, 3})
            idx.push_back((u16)(base + k));
    }
    APIDLLdisableTextureStage(0);
    APIDLLpolyListD3DL(v.data(), (int)v.size(), idx.data(), (int)idx.size() / 3, 0xC0);
}

// The largest difference between neighbouring pixels along a row segment,
// and the mean of the segment.
void rowContrast(int y, int x0, int x1, int& maxStep, int& mean)
{
    maxStep = 0;
    int sum = 0;
    for (int x = x0; x < x1; x++) {
        const int a = gxEfbColor(x, y).g, b = gxEfbColor(x + 1, y).g;
        maxStep = abs(a - b) > maxStep ? abs(a - b) : maxStep;
        sum += a;
    }
    mean = sum / (x1 - x0);
}

class GXRenderTextures : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(startBackend());
        bindRendererTable();
    }

    static void TearDownTestSuite()
    {
        APIDLLfreeSpecialTextures();
        unloadDLL();
    }

    void SetUp() override
    {
        resetBackendScene();
        APIDLLenableCulling(0);
        CMini3D::useLighting = 0;
        APIDLLenableLighting(0);
        APIDLLsetSrcBlend(0);
        APIDLLsetDestBlend(0);
        gWiiRendDOFStrength = 0.0f;
        APIDLLclear(3, 0xFF102030);
    }

    void TearDown() override
    {
        wiiRendEndOversizeEFBMode();
        APIDLLendRenderToTexture();
        APIDLLfreeSpecialTextures();
        APIDLLsetAmbientLightColor(0.5f, 0.5f, 0.5f);
        CMini3D::useLighting = 1;
    }
};

// ---- The pool --------------------------------------------------------------------------------

TEST_F(GXRenderTextures, SlotLayoutSizesAndPool)
{
    struct SCase {
        SSizes users;
        int saveSlot;
        int userBytes, saveBytes;
    };
    // RGB565 user textures; the save image is RGBA8 of the largest width
    // and height; system part: 320 x 264 RGB565, 640 x 528 RGBA8, 320 x 264
    // and 160 x 132 RGBA8, 640 x 528 IA8, 1024 x 4 IA8.
    const int system = 320 * 264 * 2 + 640 * 528 * 4 + 320 * 264 * 4 + 160 * 132 * 4 + 640 * 528 * 2 + 1024 * 4 * 2;
    const SCase cases[] = {
        {{}, -1, 0, 0},
        {{{128, 64}, {64, 128}}, 2, 128 * 64 * 2 * 2, 128 * 128 * 4},
        // Sizes that are not whole 4 x 4 tiles are padded to them.
        {{{30, 10}}, 1, 32 * 12 * 2, 32 * 12 * 4},
        {{{8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}, {16, 4}}, 9, 8 * 8 * 8 * 2 + 16 * 4 * 2,
         16 * 8 * 4},
    };
    for (const SCase& c : cases) {
        setUserTextures(c.users);
        for (int& w : gSpecialTextures.singleWord)
            w = 77;
        const int users = (int)c.users.size();
        std::string out = captureReport([] { EXPECT_EQ(1, APIDLLcreateSpecialTextures()); });
        SCOPED_TRACE(users);
        for (int w : gSpecialTextures.singleWord)
            EXPECT_EQ(0, w);
        EXPECT_EQ(c.saveSlot, frameBufferSaveTextureSlot);
        const int first = users + (c.saveSlot >= 0 ? 1 : 0);
        EXPECT_EQ(first, backBufferAsRenderTexture);
        EXPECT_EQ(first + 1, postFxColorRenderTexture);
        EXPECT_EQ(first + 2, postFxHalfSizeColorRenderTexture);
        EXPECT_EQ(first + 3, postFxQuarterSizeColorRenderTexture);
        EXPECT_EQ(first + 4, postFxDepthRenderTexture);
        EXPECT_EQ(first + 5, depthToBlurAmountRenderTexture);
        EXPECT_EQ(first + 6, renderTextureCount);
        EXPECT_EQ(c.userBytes, renderTextureUserSize);
        EXPECT_EQ(c.saveBytes, renderTextureSaveSize);
        EXPECT_EQ(system, renderTextureSystemSize);

        struct SExpect {
            int slot, width, height, format;
            u32 gxFormat;
            u8 filter;
        };
        const SExpect slots[] = {
            {backBufferAsRenderTexture, 320, 264, 4, GX_TF_RGB565, GX_LINEAR},
            {postFxColorRenderTexture, 640, 528, 3, GX_TF_RGBA8, GX_LINEAR},
            {postFxHalfSizeColorRenderTexture, 320, 264, 3, GX_TF_RGBA8, GX_LINEAR},
            {postFxQuarterSizeColorRenderTexture, 160, 132, 3, GX_TF_RGBA8, GX_LINEAR},
            {postFxDepthRenderTexture, 640, 528, 59, GX_TF_IA8, GX_NEAR},
            {depthToBlurAmountRenderTexture, 1024, 4, 59, GX_TF_IA8, GX_LINEAR},
        };
        // The back-buffer copy follows the user textures; the post-effects
        // textures lie one after another from the end of the save image, over
        // the user textures.
        const u8* expectImage = renderTexturePoolPtr + renderTextureSaveSize;
        for (const SExpect& e : slots) {
            if (e.slot == backBufferAsRenderTexture) {
                EXPECT_EQ(renderTexturePoolPtr + renderTextureSaveSize + c.userBytes,
                          renderTextureList[e.slot].image);
                EXPECT_EQ(e.width, renderTextureList[e.slot].width);
                EXPECT_EQ(e.height, renderTextureList[e.slot].height);
                EXPECT_EQ(e.gxFormat, renderTextureList[e.slot].gxTexture->format);
                continue;
            }
            const CGXTexture& t = renderTextureList[e.slot];
            EXPECT_EQ(e.width, t.width) << e.slot;
            EXPECT_EQ(e.height, t.height) << e.slot;
            EXPECT_EQ(e.format, t.format) << e.slot;
            EXPECT_EQ(e.gxFormat, t.gxTexture->format) << e.slot;
            EXPECT_EQ(e.filter, t.gxTexture->minFilter) << e.slot;
            EXPECT_EQ(GX_CLAMP, t.gxTexture->wrapS) << e.slot;
            EXPECT_EQ(expectImage, t.image) << e.slot;
            EXPECT_EQ(expectImage, t.gxTexture->image) << e.slot;
            expectImage += t.imageSize;
        }
        const u8* userImage = renderTexturePoolPtr + renderTextureSaveSize;
        for (int i = 0; i < users; i++) {
            const CGXTexture& t = renderTextureList[i];
            EXPECT_EQ(gSpecialTextures.userTextureSize[i][0], t.width);
            EXPECT_EQ(4, t.format);
            EXPECT_EQ((u32)GX_TF_RGB565, t.gxTexture->format);
            EXPECT_EQ(userImage, t.image);
            userImage += t.imageSize;
        }
        if (c.saveSlot >= 0) {
            EXPECT_EQ(renderTexturePoolPtr, renderTextureList[c.saveSlot].image);
            EXPECT_EQ(GX_NEAR, renderTextureList[c.saveSlot].gxTexture->minFilter);
            EXPECT_EQ(3, renderTextureList[c.saveSlot].format);
        }
        const int back = 320 * 264 * 2;
        const int pool = c.saveBytes + (c.userBytes + back > system - back ? c.userBytes + back : system - back);
        char line[80];
        snprintf(line, sizeof line, "  Total pool size  . . . . . . . . : %dK\n", pool / 1024);
        EXPECT_NE(std::string::npos, out.find("Render textures:\n"));
        EXPECT_NE(std::string::npos, out.find(line)) << out;
    }

    APIDLLfreeSpecialTextures();
    EXPECT_EQ(0, renderTextureCount);
    EXPECT_EQ(nullptr, renderTexturePoolPtr);
    EXPECT_EQ(-1, backBufferAsRenderTexture);
    EXPECT_EQ(-1, frameBufferSaveTextureSlot);
    EXPECT_EQ(nullptr, renderTextureList[0].gxTexture);
}

TEST_F(GXRenderTextures, MoreUserTexturesThanTheTableHoldsAreRefused)
{
    // Nine fit (9 + 7 = 16 slots); ten would write past the table.
    setUserTextures({{8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}});
    std::string out = captureReport([] { EXPECT_EQ(0, APIDLLcreateSpecialTextures()); });
    EXPECT_NE(std::string::npos, out.find("10 user render textures asked for, at most 9 fit; none made.")) << out;
    EXPECT_EQ(0, renderTextureCount);
    EXPECT_EQ(nullptr, renderTexturePoolPtr);
    EXPECT_EQ(0, APIDLLselectRenderTexture(0, 0));
    EXPECT_EQ(0, APIDLLbeginRenderToTexture(0, 0));
    EXPECT_EQ(-1, curRenderTextureSlot);

    // Counts the table cannot hold at all, and sizes GX cannot, are refused too.
    gSpecialTextures.userTextureCount = 33;
    EXPECT_EQ(0, APIDLLcreateSpecialTextures());
    gSpecialTextures.userTextureCount = -1;
    EXPECT_EQ(0, APIDLLcreateSpecialTextures());
    setUserTextures({{64, 64}, {2048, 16}});
    out = captureReport([] { EXPECT_EQ(0, APIDLLcreateSpecialTextures()); });
    EXPECT_NE(std::string::npos, out.find("user render texture 1 has a bad size 2048 x 16")) << out;
    EXPECT_EQ(0, renderTextureCount);

    // A pool already built is freed by a refused request, not left half-made.
    setUserTextures({{64, 64}});
    ASSERT_EQ(1, APIDLLcreateSpecialTextures());
    gSpecialTextures.userTextureCount = 12;
    EXPECT_EQ(0, APIDLLcreateSpecialTextures());
    EXPECT_EQ(0, renderTextureCount);
    EXPECT_EQ(nullptr, renderTexturePoolPtr);
}

TEST_F(GXRenderTextures, OnlyUserSlotsAndMappedStagesAreAccepted)
{
    setUserTextures({{64, 32}, {32, 32}});
    ASSERT_EQ(1, APIDLLcreateSpecialTextures());
    struct SCase {
        int slot, stage, expect;
    };
    const SCase cases[] = {
        {0, 0, 1}, {1, 1, 1}, {-1, 0, 0}, {2, 0, 0},      // slot 2 is the frame-buffer save
        {backBufferAsRenderTexture, 0, 0}, {0, 2, 0},     // stage 2 has no texture map
        {0, 36, 0}, {0, -1, 0},
    };
    for (const SCase& c : cases) {
        APIDLLdisableTextureStage(0);
        EXPECT_EQ(c.expect, APIDLLselectRenderTexture(c.slot, c.stage)) << c.slot << " " << c.stage;
        if (c.expect) {
            EXPECT_EQ(&renderTextureList[c.slot], desiredTexture[c.stage]);
        }
    }
    for (int slot : {-1, 2, 7, 16}) {
        EXPECT_EQ(0, APIDLLbeginRenderToTexture(slot, 0)) << slot;
        EXPECT_EQ(0, APIDLLcopyBackBufferToRenderTexture(slot, 0, 0, 640, 480, 0)) << slot;
    }
    EXPECT_EQ(-1, curRenderTextureSlot);
    // End without a current slot draws nothing.
    const u32 copies = gxCounters().texCopies;
    EXPECT_EQ(0, APIDLLendRenderToTexture());
    EXPECT_EQ(copies, gxCounters().texCopies);

    // A freed pool forgets the stages that still selected its textures, and
    // a render texture left open.
    ASSERT_EQ(1, APIDLLselectRenderTexture(1, 0));
    ASSERT_EQ(1, APIDLLbeginRenderToTexture(0, 0));
    EXPECT_TRUE(forceZBufferOff);
    APIDLLfreeSpecialTextures();
    EXPECT_EQ(nullptr, desiredTexture[0]);
    EXPECT_EQ(-1, curRenderTextureSlot);
    EXPECT_FALSE(forceZBufferOff);
    EXPECT_EQ(0, APIDLLendRenderToTexture());
    EXPECT_EQ(0, APIDLLselectRenderTexture(0, 0));
}

// ---- Drawing into render textures -----------------------------------------------------------------

TEST_F(GXRenderTextures, RenderToTextureAndBackBufferCopy)
{
    setUserTextures({{128, 64}, {64, 64}});
    captureReport([] { ASSERT_EQ(1, APIDLLcreateSpecialTextures()); });

    // The frame: a grey block over the corner the render textures use, and a
    // yellow bar lower down.
    drawRect(0, 0, 200, 150, 0xFF808080);
    drawRect(0, 420, 640, 470, 0xFFFFFF00);

    // Into texture 0: red, with a green block in the middle.
    ASSERT_EQ(1, APIDLLbeginRenderToTexture(0, 0));
    EXPECT_TRUE(forceZBufferOff);
    EXPECT_EQ(0, curRenderTextureSlot);
    drawRect(0, 0, 128, 64, 0xFFFF0000);
    drawRect(32, 16, 96, 48, 0xFF00FF00);
    // Screen-space lists keep depth off while a render texture is open.
    EXPECT_TRUE(forceZBufferOff);
    ASSERT_EQ(1, APIDLLendRenderToTexture());
    EXPECT_FALSE(forceZBufferOff);
    EXPECT_EQ(-1, curRenderTextureSlot);
    // The corner is the frame's again.
    expectColour(gxEfbColor(10, 10), 128, 128, 128, 1, "restored corner");
    expectColour(gxEfbColor(64, 32), 128, 128, 128, 1, "restored middle of the corner");
    expectColour(gxEfbColor(150, 100), 128, 128, 128, 0, "frame beside the texture");
    EXPECT_EQ(0, gxState().viewport[0]);
    EXPECT_EQ(640, gxState().viewport[2]);

    // Texture 1 takes the whole frame, shrunk to 64 x 64.
    ASSERT_EQ(1, APIDLLcopyBackBufferToRenderTexture(1, 0, 0, 640, 480, 0));
    expectColour(gxEfbColor(10, 10), 128, 128, 128, 1, "corner after the back-buffer copy");

    // Both drawn onto the frame, texture 0 at twice its size.
    ASSERT_EQ(1, APIDLLselectRenderTexture(0, 0));
    drawRect(300, 180, 556, 308, 0xFFFFFFFF, true);
    ASSERT_EQ(1, APIDLLselectRenderTexture(1, 0));
    drawRect(300, 330, 428, 458, 0xFFFFFFFF, true);

    expectColour(gxEfbColor(310, 190), 255, 0, 0, 2, "texture 0 red");
    expectColour(gxEfbColor(428, 244), 0, 255, 0, 2, "texture 0 green");
    // Texture 1: the grey corner top left, the yellow bar near the bottom,
    // the clear colour between.
    expectColour(gxEfbColor(305, 335), 128, 128, 128, 6, "texture 1 grey corner");
    expectColour(gxEfbColor(364, 447), 255, 255, 0, 8, "texture 1 yellow bar");
    expectColour(gxEfbColor(400, 400), 0x10, 0x20, 0x30, 6, "texture 1 background");
    expectGolden("render_texture", framePixels());
}

TEST_F(GXRenderTextures, BackBufferCopySamplesOnlyTheCopiedImage)
{
    // A 640 x 480 frame copies into 320 x 240 of the 320 x 264 back-buffer
    // texture: t must end at 240 / 264, or the bottom of the render texture
    // would show the texture's unused rows.
    setUserTextures({{64, 64}});
    captureReport([] { ASSERT_EQ(1, APIDLLcreateSpecialTextures()); });
    drawRect(0, 0, 640, 240, 0xFF0000FF);
    drawRect(0, 240, 640, 480, 0xFFFFFF00);
    ASSERT_EQ(1, APIDLLcopyBackBufferToRenderTexture(0, 0, 0, 640, 480, 0));
    APIDLLclear(3, 0xFF000000);
    ASSERT_EQ(1, APIDLLselectRenderTexture(0, 0));
    drawRect(0, 0, 256, 256, 0xFFFFFFFF, true);
    expectColour(gxEfbColor(128, 2), 0, 0, 255, 4, "top row");
    expectColour(gxEfbColor(128, 100), 0, 0, 255, 4, "upper half");
    expectColour(gxEfbColor(128, 160), 255, 255, 0, 4, "lower half");
    expectColour(gxEfbColor(128, 253), 255, 255, 0, 4, "bottom row");
    expectColour(gxEfbColor(2, 253), 255, 255, 0, 4, "bottom left");
    expectColour(gxEfbColor(253, 253), 255, 255, 0, 4, "bottom right");
}

TEST_F(GXRenderTextures, BeginFlagsKeepTheBackgroundAndLeaveDepthOff)
{
    setUserTextures({{64, 64}});
    captureReport([] { ASSERT_EQ(1, APIDLLcreateSpecialTextures()); });
    ASSERT_EQ(1, APIDLLbeginRenderToTexture(0, 0));
    drawRect(0, 0, 64, 64, 0xFF0000FF);
    ASSERT_EQ(1, APIDLLendRenderToTexture());

    // Flag 2: the texture's blue stays as the background of a small red
    // block.
    ASSERT_EQ(1, APIDLLbeginRenderToTexture(0, 2));
    EXPECT_TRUE(forceZBufferOff);
    // Without flag 1 a 3D draw asking for depth test and write gets neither.
    drawStripesAtDepth(0, 0, 16, 16, 5.0f);
    EXPECT_EQ(0, gxState().zEnable);
    drawRect(24, 24, 40, 40, 0xFFFF0000);
    ASSERT_EQ(1, APIDLLendRenderToTexture());

    ASSERT_EQ(1, APIDLLselectRenderTexture(0, 0));
    drawRect(300, 300, 364, 364, 0xFFFFFFFF, true);
    expectColour(gxEfbColor(350, 310), 0, 0, 255, 2, "kept background");
    expectColour(gxEfbColor(332, 332), 255, 0, 0, 2, "new block");

    // Without flag 2 the texture starts from whatever the EFB corner held.
    captureReport([] { ASSERT_EQ(1, APIDLLbeginRenderToTexture(0, 0)); });
    drawRect(0, 0, 8, 8, 0xFF00FF00);
    ASSERT_EQ(1, APIDLLendRenderToTexture());
    ASSERT_EQ(1, APIDLLselectRenderTexture(0, 0));
    drawRect(300, 300, 364, 364, 0xFFFFFFFF, true);
    expectColour(gxEfbColor(302, 302), 0, 255, 0, 2, "the new block");
    expectColour(gxEfbColor(350, 310), 0x10, 0x20, 0x30, 2, "the frame's corner, not the old texture");
}

// Flag 1: the pass tests and writes the corner's depth (a reflection drawn
// before its scene); the end leaves the corner's depth at the far plane.
TEST_F(GXRenderTextures, DepthAskedForIsTestedAndWrittenAndLeftFar)
{
    setUserTextures({{64, 64}});
    captureReport([] { ASSERT_EQ(1, APIDLLcreateSpecialTextures()); });
    APIDLLclear(3, 0xFF000000);
    ASSERT_EQ(1, APIDLLbeginRenderToTexture(0, 1));
    EXPECT_FALSE(forceZBufferOff);
    // Red 5 away, then green 10 away over a larger square: the red stays.
    // The projection spans the texture: the screen's (0, 0) to (160, 120)
    // is its texels 0 to 16.
    drawStripesAtDepth(0, 0, 160, 120, 5.0f, 0xFFFF0000, 0xFFFF0000);
    EXPECT_EQ(1, gxState().zEnable);
    drawStripesAtDepth(0, 0, 320, 240, 10.0f, 0xFF00FF00, 0xFF00FF00);
    // Screen-space drawing in between keeps depth off only while it draws.
    drawRect(40, 40, 48, 48, 0xFF0000FF);
    EXPECT_FALSE(forceZBufferOff);
    ASSERT_EQ(1, APIDLLendRenderToTexture());
    EXPECT_FALSE(forceZBufferOff);

    ASSERT_EQ(1, APIDLLselectRenderTexture(0, 0));
    drawRect(300, 300, 364, 364, 0xFFFFFFFF, true);
    expectColour(gxEfbColor(308, 308), 255, 0, 0, 2, "the nearer red");
    expectColour(gxEfbColor(324, 324), 0, 255, 0, 2, "the farther green beside it");
    // The frame's own drawing in the corner is not hidden by the pass.
    drawStripesAtDepth(0, 0, 16, 16, 20.0f, 0xFF0000FF, 0xFF0000FF);
    expectColour(gxEfbColor(8, 8), 0, 0, 255, 2, "the corner's depth is far again");
}

// ---- The oversize frame buffer ---------------------------------------------------------------------

TEST_F(GXRenderTextures, OversizeModeScalesAndRestores)
{
    captureReport([] { setUserTextures({}); ASSERT_EQ(1, APIDLLcreateSpecialTextures()); });
    APIDLLsetViewport(10, 20, 300, 200);
    wiiRendBeginOversizeEFBMode();
    EXPECT_TRUE(oversizeEFBActive);
    EXPECT_EQ(640.0f, efbSizeX);
    EXPECT_EQ(528.0f, efbSizeY);
    EXPECT_FLOAT_EQ(1.1f, scaleY);
    EXPECT_FLOAT_EQ(1.1f, screenScaleY);
    // The logical viewport again, in oversized pixels.
    EXPECT_EQ(10.0f, gxState().viewport[0]);
    EXPECT_EQ(22.0f, gxState().viewport[1]);
    EXPECT_EQ(220.0f, gxState().viewport[3]);

    APIDLLsetViewport(0, 0, 640, 480);
    APIDLLclear(3, 0xFF102030);
    drawRect(0, 0, 640, 40, 0xFFFF0000);
    // Below line 480 of the EFB: only the copy-out brings it into the frame.
    drawRect(0, 440, 640, 480, 0xFF00FF00);
    expectColour(gxEfbColor(320, 500), 0, 255, 0, 0, "oversized EFB");
    expectColour(gxEfbColor(320, 470), 0x10, 0x20, 0x30, 0, "above the green band");

    const u32 triangles = CMini3D::stats[0];
    wiiRendEndOversizeEFBMode();
    EXPECT_FALSE(oversizeEFBActive);
    EXPECT_EQ(480.0f, efbSizeY);
    EXPECT_EQ(1.0f, scaleY);
    EXPECT_EQ(480.0f, gxState().viewport[3]);
    EXPECT_EQ(GX_PERSPECTIVE, gxState().projectionType);
    EXPECT_EQ(GX_PNMTX0, gxState().currentMtx);
    EXPECT_EQ(0, gxState().numIndStages);
    EXPECT_GE(CMini3D::stats[0], triangles + 2);
    // The 528 lines squeezed into 480: the green band ends the frame.
    expectColour(gxEfbColor(320, 445), 0, 255, 0, 2, "green band");
    expectColour(gxEfbColor(320, 478), 0, 255, 0, 2, "green band at the bottom");
    expectColour(gxEfbColor(320, 20), 255, 0, 0, 2, "red band");
    expectColour(gxEfbColor(320, 200), 0x10, 0x20, 0x30, 2, "between");
    // A second end does nothing.
    const u32 copies = gxCounters().texCopies;
    wiiRendEndOversizeEFBMode();
    EXPECT_EQ(copies, gxCounters().texCopies);
}

TEST_F(GXRenderTextures, FlipEndsAnOversizeSceneLeftOpen)
{
    // With post-processing off nothing ends the oversize mode; the flip
    // does, so the bottom of the scene is shown, not cut off.
    captureReport([] { setUserTextures({}); ASSERT_EQ(1, APIDLLcreateSpecialTextures()); });
    wiiRendBeginOversizeEFBMode();
    APIDLLclear(3, 0xFF102030);
    drawRect(0, 440, 640, 480, 0xFF00FF00);
    enableVSync = 0;
    APIDLLtoggle();
    enableVSync = 1;
    EXPECT_FALSE(oversizeEFBActive);
    EXPECT_EQ(1.0f, scaleY);
    const SGXPicture picture = gxDisplayPicture(nullptr);
    ASSERT_NE(nullptr, picture.rgba);
    ASSERT_EQ(480, picture.height);
    const u8* bottom = picture.rgba + (470 * picture.width + 320) * 4;
    expectColour(GXColor{bottom[0], bottom[1], bottom[2], 255}, 0, 255, 0, 6, "shown bottom band");
    const u8* above = picture.rgba + (400 * picture.width + 320) * 4;
    expectColour(GXColor{above[0], above[1], above[2], 255}, 0x10, 0x20, 0x30, 6, "above it");
}

TEST_F(GXRenderTextures, DepthToBlurTable)
{
    captureReport([] { setUserTextures({}); ASSERT_EQ(1, APIDLLcreateSpecialTextures()); });
    gWiiRendDOFNearBlurry = 1.5f;
    gWiiRendDOFNearFocus = 2.0f;
    gWiiRendDOFFarFocus = 10.0f;
    gWiiRendDOFFarBlurry = 100.0f;
    const CGXTexture& t = renderTextureList[depthToBlurAmountRenderTexture];
    // (alpha, intensity) of column c in row r, tile by tile.
    auto texel = [&](int c, int r) {
        const u8* p = t.image + ((r / 4) * (t.width / 4) + c / 4) * 32 + ((r % 4) * 4 + c % 4) * 2;
        return std::make_pair((int)p[0], (int)p[1]);
    };
    // The column holding eye distance e, from the projection (near 1, far 1000).
    const float A = perspectiveProjectionMatrix[2][2], B = perspectiveProjectionMatrix[2][3];
    auto column = [&](float e) { return (int)lrintf((1.0f - (A - B / e)) * 1023.0f); };

    struct SCase {
        float strength;
        float eye;
        int alpha, intensity;
    };
    const SCase cases[] = {
        {1.0f, 1000.0f, 255, 255},   // beyond far blurry: the quarter image
        {0.5f, 1000.0f, 255, 0},     // half strength: the half image
        {1.0f, 5.0f, 0, 0},          // in focus
        {1.0f, 1.0f, 255, 255},      // nearer than near blurry
        {2.0f, 1000.0f, 255, 255},
    };
    for (const SCase& c : cases) {
        gWiiRendDOFStrength = c.strength;
        fillDepthToBlurTexture();
        const int col = c.eye >= 1000.0f ? 1023 : c.eye <= 1.0f ? 0 : column(c.eye);
        for (int r = 0; r < 4; r++) {
            EXPECT_EQ(c.alpha, texel(col, r).first) << c.strength << " " << c.eye << " row " << r;
            EXPECT_EQ(c.intensity, texel(col, r).second) << c.strength << " " << c.eye << " row " << r;
        }
    }
    // Halfway between far focus and far blurry, at full strength: b = 0.5
    // gives (255, 0); a quarter of the way, b = 0.25, (128, 0).
    gWiiRendDOFStrength = 1.0f;
    fillDepthToBlurTexture();
    const int mid = column(55.0f);
    EXPECT_NEAR(255, texel(mid, 0).first, 12);
    EXPECT_NEAR(0, texel(mid, 0).second, 12);
    const int quarter = column(32.5f);
    EXPECT_NEAR(128, texel(quarter, 2).first, 12);
    EXPECT_EQ(0, texel(quarter, 2).second);
}

TEST_F(GXRenderTextures, DepthOfFieldInTheOversizeScene)
{
    captureReport([] { setUserTextures({}); ASSERT_EQ(1, APIDLLcreateSpecialTextures()); });
    gWiiRendDOFNearBlurry = 1.5f;
    gWiiRendDOFNearFocus = 2.0f;
    gWiiRendDOFFarFocus = 10.0f;
    gWiiRendDOFFarBlurry = 100.0f;

    // Two-pixel stripes near (in focus) on the left and far (blurred) on the
    // right, and a far red block: the scene drawn twice, without and with
    // depth of field.
    auto drawScene = [&](float strength) {
        gWiiRendDOFStrength = strength;
        wiiRendBeginOversizeEFBMode();
        APIDLLsetViewport(0, 0, 640, 480);
        APIDLLclear(3, 0xFF102030);
        drawStripesAtDepth(40, 100, 280, 380, 5.0f);
        drawStripesAtDepth(360, 100, 600, 380, 500.0f);
        wiiRendEndOversizeEFBMode();
    };

    drawScene(0.0f);
    int step, mean;
    rowContrast(240, 400, 560, step, mean);
    EXPECT_GT(step, 150) << "far stripes stay sharp without depth of field";
    std::vector<u8> sharp = framePixels();

    drawScene(1.0f);
    rowContrast(240, 60, 260, step, mean);
    EXPECT_GT(step, 150) << "near stripes in focus";
    rowContrast(240, 400, 560, step, mean);
    EXPECT_LT(step, 40) << "far stripes blurred";
    EXPECT_NEAR(128, mean, 20) << "blurred stripes average to grey";
    // The background, beyond far blurry too, keeps its colour.
    expectColour(gxEfbColor(320, 40), 0x10, 0x20, 0x30, 3, "background");
    EXPECT_EQ(0, gxState().numIndStages);
    // The composite's indirect matrix spans the table with the 16-bit depth.
    EXPECT_FLOAT_EQ(0.5f, gxState().indMtx[0][0][1]);
    EXPECT_EQ(3, gxState().indMtxScale[0]);
    expectGolden("oversize_dof", framePixels());

    // Depth of field off again: the same picture as before.
    drawScene(0.0f);
    std::vector<u8> again = framePixels();
    EXPECT_EQ(0, memcmp(sharp.data(), again.data(), sharp.size()));
    expectGolden("oversize_plain", again);
}

// In the 528-line mode the oversized scene is as tall as the normal frame:
// the composite must cover the frame exactly (528 lines), not overshoot it.
// Run afresh in a child process started in that mode.
static void oversizeSceneInThe528LineMode()
{
    rendgcInitialized = 0;
    hostOptions().progressive = 0;
    viSetHostTvFormat(VI_PAL, 0);
    VIConfigure(&GXNtsc480IntDf);
    if (!CMini3D::tempVertexBuffer)
        CMini3D::init();
    setupScreen();
    DynamicString error;
    loadDLL(error);
    APImode = 1;
    setUserTextures({});
    APIDLLcreateSpecialTextures();
    APIDLLsetProjection(0, 1.0f, 4.0f / 3.0f, 1.0f, 1000.0f);
    CMini3D::setARGB(0xFFFFFFFF);
    CMini3D::useLighting = 0;
    APIDLLenableLighting(0);
    wiiRendBeginOversizeEFBMode();
    APIDLLsetViewport(0, 0, 640, 480);
    APIDLLclear(3, 0xFF102030);
    drawRect(0, 0, 640, 40, 0xFFFF0000);
    drawRect(0, 440, 640, 480, 0xFF00FF00);
    wiiRendEndOversizeEFBMode();
    const GXColor top = gxEfbColor(320, 2), bottom = gxEfbColor(320, 524), middle = gxEfbColor(320, 470);
    fprintf(stderr, "efb %d top %d %d %d bottom %d %d %d middle %d %d %d\n", (int)efbSizeY, top.r, top.g, top.b,
            bottom.r, bottom.g, bottom.b, middle.r, middle.g, middle.b);
    fflush(stderr);
    _exit(0);
}

TEST(GXRenderTexturesModes, OversizeCompositeCoversThe528LineFrame)
{
    EXPECT_EXIT(oversizeSceneInThe528LineMode(), testing::ExitedWithCode(0),
                "efb 528 top 255 0 0 bottom 0 255 0 middle 16 32 48");
}

// Shutting the back end down frees the render-texture pool with every other
// texture (run in a child process: the back end stays down after it).
static void killFreesThePool()
{
    if (!CMini3D::tempVertexBuffer)
        CMini3D::init();
    setupScreen();
    setUserTextures({{64, 64}});
    APIDLLcreateSpecialTextures();
    const bool made = renderTexturePoolPtr && renderTextureCount == 8;
    APIDLLkill();
    fprintf(stderr, "made %d pool %d count %d gx %d\n", made ? 1 : 0, renderTexturePoolPtr ? 1 : 0,
            renderTextureCount, renderTextureList[0].gxTexture ? 1 : 0);
    fflush(stderr);
    _exit(0);
}

TEST(GXRenderTexturesModes, KillFreesThePool)
{
    EXPECT_EXIT(killFreesThePool(), testing::ExitedWithCode(0), "made 1 pool 0 count 0 gx 0");
}

// ---- Freeing what texture maps were loaded with -----------------------------------------------------

// A screen quad whose one stage samples the map as it stands, without
// loading it, after the texels are invalidated: what any later program that
// reads the map sees.
void drawSamplingLoadedMap(int map, float x0, float y0, float x1, float y1)
{
    APIDLLsetConstantColor(1.0f, 1.0f, 1.0f, 1.0f);
    enableLighting = 0;
    setRenderStates(0, eWiiVertexPrelit, nullptr);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, (GXTexMapID)map, GX_COLOR_NULL);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetNumTevStages(1);
    GXSetNumIndStages(0);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
    GXSetNumTexGens(1);
    GXInvalidateTexAll();
    GXSetProjection(screenSpaceOrthoProjectionMatrix, GX_ORTHOGRAPHIC);
    GXSetCurrentMtx(GX_PNMTX1);
    renderQuadVertices(x0, y0, x1, y1, 0.99999f * zMax, 0, 0, 1, 1);
    GXSetCurrentMtx(GX_PNMTX0);
    GXSetProjection(perspectiveProjectionMatrix, GX_PERSPECTIVE);
    invalidateTevProgram();
}

// Texture memory freed while a GX texture map still holds it would be read
// by the next stage that samples the map (the texels are read again after
// every copy). Whatever loaded the maps, freeing leaves none of them on the
// freed bytes, and a stage sampling such a map reads no texels (black).
TEST_F(GXRenderTextures, FreedTextureMemoryIsLeftByEveryTextureMap)
{
    struct SCase {
        const char* name;
        void (*load)();   // loads map 0 (at least) with the memory to be freed
        void (*free)();
        bool freesPool;   // else the texture in plainSlot
    };
    static int plainSlot;
    const SCase cases[] = {
        {"a user render texture drawn from",
         [] {
             ASSERT_EQ(1, APIDLLbeginRenderToTexture(0, 0));
             drawRect(0, 0, 64, 64, 0xFFFF0000);
             ASSERT_EQ(1, APIDLLendRenderToTexture());
             ASSERT_EQ(1, APIDLLselectRenderTexture(0, 0));
             drawRect(300, 200, 364, 264, 0xFFFFFFFF, true);
             expectColour(gxEfbColor(332, 232), 255, 0, 0, 2, "the render texture drawn");
         },
         [] { APIDLLfreeSpecialTextures(); }, true},
        {"the depth-of-field composite",
         [] {
             gWiiRendDOFNearBlurry = 1.5f;
             gWiiRendDOFNearFocus = 2.0f;
             gWiiRendDOFFarFocus = 10.0f;
             gWiiRendDOFFarBlurry = 100.0f;
             gWiiRendDOFStrength = 1.0f;
             wiiRendBeginOversizeEFBMode();
             APIDLLsetViewport(0, 0, 640, 480);
             drawRect(0, 0, 640, 480, 0xFFFF0000);
             wiiRendEndOversizeEFBMode();
             gWiiRendDOFStrength = 0.0f;
         },
         [] { APIDLLfreeSpecialTextures(); }, true},
        {"a texture of the table drawn from",
         [] {
             SAPITextureFormat f = {56, 8, 8, 0, 0, 0, 0};
             plainSlot = APIDLLallocateTexture(&f, 0);
             ASSERT_GT(plainSlot, 0);
             memset(textureList[plainSlot].image, 0xFF, textureList[plainSlot].imageSize);
             ASSERT_EQ(1, APIDLLselectTexture(plainSlot, 0));
             drawRect(300, 200, 364, 264, 0xFFFFFFFF, true);
             expectColour(gxEfbColor(332, 232), 255, 255, 255, 2, "the texture drawn");
         },
         [] { APIDLLfreeTexture(plainSlot); }, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        setUserTextures({{64, 64}});
        captureReport([] { ASSERT_EQ(1, APIDLLcreateSpecialTextures()); });
        ASSERT_NO_FATAL_FAILURE(c.load());
        std::vector<std::pair<const u8*, const u8*>> freed;
        for (const CGXTexture& t : renderTextureList)
            if (t.image && c.freesPool)
                freed.push_back({t.image, t.image + t.imageSize});
        if (!c.freesPool)
            freed.push_back({textureList[plainSlot].image,
                             textureList[plainSlot].image + textureList[plainSlot].imageSize});
        ASSERT_TRUE(gxState().texMapLoaded[0]);
        const u8* loaded = (const u8*)gxState().texMaps[0].image;
        bool mapOnFreedMemory = false;
        for (const auto& r : freed)
            mapOnFreedMemory = mapOnFreedMemory || (loaded >= r.first && loaded < r.second);
        ASSERT_TRUE(mapOnFreedMemory) << "map 0 holds memory the case frees";

        c.free();
        for (int m = 0; m < GX_MAX_TEXMAP; m++) {
            const u8* image = (const u8*)gxState().texMaps[m].image;
            for (const auto& r : freed)
                EXPECT_FALSE(gxState().texMapLoaded[m] && image >= r.first && image < r.second) << "map " << m;
        }
        APIDLLclear(3, 0xFF102030);
        drawSamplingLoadedMap(0, 100, 100, 200, 200);
        expectColour(gxEfbColor(150, 150), 0, 0, 0, 0, "a stage sampling map 0 afterwards");
        APIDLLfreeSpecialTextures();
    }
}

// ---- Texture-cache reset ------------------------------------------------------------------------------

TEST_F(GXRenderTextures, TextureCacheResetReleasesEveryTextureButTheRenderTextures)
{
    setUserTextures({{32, 32}});
    captureReport([] { ASSERT_EQ(1, APIDLLcreateSpecialTextures()); });
    SAPITextureFormat f = {56, 8, 8, 0, 0, 0, 0};
    const int a = APIDLLallocateTexture(&f, 0);
    const int b = APIDLLallocateTexture(&f, 0);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    ASSERT_EQ(1, APIDLLselectTexture(a, 0));
    ASSERT_EQ(1, APIDLLselectRenderTexture(0, 1));
    lastTexture[3] = &textureList[b];

    // The reset waits for the HOME-button thread to go idle.
    inWiiHomeButtonThreaded = true;
    enableWiiHomeButtonThreaded = true;
    std::atomic<bool> sawDisabled{false};
    std::thread home([&] {
        while (enableWiiHomeButtonThreaded)
            std::this_thread::yield();
        sawDisabled = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        inWiiHomeButtonThreaded = false;
    });
    EXPECT_EQ(1, APIDLLresetTextureCache());
    home.join();
    EXPECT_TRUE(sawDisabled);
    EXPECT_FALSE(inWiiHomeButtonThreaded);
    EXPECT_TRUE(enableWiiHomeButtonThreaded);

    EXPECT_EQ(0, textureList[a].imageSize);
    EXPECT_EQ(nullptr, textureList[a].image);
    EXPECT_EQ(nullptr, textureList[b].image);
    for (CGXTexture* t : desiredTexture)
        EXPECT_EQ(nullptr, t);
    for (CGXTexture* t : lastTexture)
        EXPECT_EQ(nullptr, t);
    // The slots are free for the next level's textures; render textures stay.
    EXPECT_EQ(a, APIDLLallocateTexture(&f, 0));
    APIDLLfreeTexture(a);
    EXPECT_NE(nullptr, renderTextureList[0].image);
    EXPECT_EQ(1, APIDLLselectRenderTexture(0, 0));
    enableWiiHomeButtonThreaded = false;
}

}   // namespace
