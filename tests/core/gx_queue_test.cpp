// Drawing runs on the render thread while the program goes on: what the
// program reads of it (EFB pixels, copied textures, display copies, the
// counters) is whole when it reads it, and the pictures are those drawing
// in order on one thread makes.

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#include "console/frame_writer.h"
#include "console/gx.h"
#include "console/gx_internal.h"
#include "console/gx_state.h"
#include "console/host.h"
#include "console/mtx.h"
#include "core/memory/woxiheap.h"
#include "support/host_support.h"

namespace {

// Enough threads that drawing is handed to the render thread.
class GXQueue : public ::testing::Test {
protected:
    void SetUp() override { gxSetRasterThreads(4); }
    void TearDown() override
    {
        gxSetDisplayCopyHook(nullptr);
        GXSetDrawSyncCallback(nullptr);
        gxSetRasterThreads(0);
    }
};

// The whole EFB in screen space: logical units are pixels, (0, 0) top left.
void beginScreen()
{
    GXInit(nullptr, 0);
    GXSetViewport(0, 0, 640, 528, 0, 1);
    GXSetScissor(0, 0, 640, 528);
    Mtx44 o;
    C_MTXOrtho(o, 0, 528, 0, 640, 0, 100);
    GXSetProjection(o, GX_ORTHOGRAPHIC);
    Mtx m;
    PSMTXIdentity(m);
    GXLoadPosMtxImm(m, GX_PNMTX0);
    GXSetCullMode(GX_CULL_NONE);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
}

// A rectangle of one colour.
void rect(f32 x0, f32 y0, f32 x1, f32 y1, u32 rgba)
{
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition3f32(x0, y0, -1); GXColor1u32(rgba);
    GXPosition3f32(x1, y0, -1); GXColor1u32(rgba);
    GXPosition3f32(x1, y1, -1); GXColor1u32(rgba);
    GXPosition3f32(x0, y1, -1); GXColor1u32(rgba);
}

// A rectangle showing the whole of texture map 0.
void texturedRect(f32 x0, f32 y0, f32 x1, f32 y1)
{
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition3f32(x0, y0, -1); GXTexCoord2f32(0, 0);
    GXPosition3f32(x1, y0, -1); GXTexCoord2f32(1, 0);
    GXPosition3f32(x1, y1, -1); GXTexCoord2f32(1, 1);
    GXPosition3f32(x0, y1, -1); GXTexCoord2f32(0, 1);
}

void loadTexture(GXTexObj& obj, void* texels, int width, int height, GXTexFmt format)
{
    GXInitTexObj(&obj, texels, (u16)width, (u16)height, format, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&obj, GX_TEXMAP0);
}

// Bands of colour down the screen, each a few hundred thousand pixels of
// drawing: enough to be drawn on the host's threads.
u32 bandColour(u32 seed, int band)
{
    return 0xFF | (seed * 0x01030507u + (u32)band * 0x2B1D0900u) << 8;
}

void bands(u32 seed)
{
    for (int i = 0; i < 8; i++)
        rect(0, (f32)(i * 66), 640, (f32)(i * 66 + 66), bandColour(seed, i));
}

u32 efbRgba(int x, int y)
{
    GXColor c = gxEfbColor(x, y);
    return (u32)c.r << 24 | (u32)c.g << 16 | (u32)c.b << 8 | c.a;
}

TEST_F(GXQueue, AReadOfTheEfbRightAfterADrawSeesItsPixels)
{
    struct SCase {
        f32 x0, y0, x1, y1;
        u32 rgba;
        int insideX, insideY, outsideX, outsideY;
    };
    const SCase kCases[] = {
        { 0, 0, 640, 528, 0x336699FF, 639, 527, -1, -1 },
        { 100, 200, 600, 500, 0xC0FFEEFF, 599, 499, 50, 50 },
        { 0, 0, 320, 264, 0x102030FF, 0, 0, 321, 265 },
    };
    beginScreen();
    u32 under = efbRgba(0, 0);
    for (const SCase& c : kCases) {
        if (c.outsideX >= 0)
            under = efbRgba(c.outsideX, c.outsideY);
        rect(c.x0, c.y0, c.x1, c.y1, c.rgba);
        EXPECT_EQ(efbRgba(c.insideX, c.insideY), c.rgba) << std::hex << c.rgba;
        EXPECT_EQ(efbRgba((int)c.x0, (int)c.y0), c.rgba) << std::hex << c.rgba;
        if (c.outsideX >= 0) {
            EXPECT_EQ(efbRgba(c.outsideX, c.outsideY), under) << std::hex << c.rgba;
        }
    }
}

// A run kept for its late frames drops the primitives of the pictures
// before the frame it draws from, and draws that frame's as always.
TEST_F(GXQueue, PicturesBeforeTheFrameToDrawFromAreNotDrawn)
{
    struct SCase {
        int drawFromAhead;   // the frame drawn from, counted from the picture being drawn
        bool drawn;
    };
    const SCase kCases[] = { { 0, true }, { 1, false }, { 5, false }, { -3, true } };
    beginScreen();
    u32 colour = 0x11223300;
    for (const SCase& c : kCases) {
        colour += 0x10101010;
        rect(0, 0, 640, 528, 0x000000FF);
        const u32 before = efbRgba(10, 10);
        gxSetDrawFrom(hostFrameCount() + 1 + c.drawFromAhead);
        rect(0, 0, 640, 528, colour | 0xFF);
        EXPECT_EQ(efbRgba(10, 10), c.drawn ? (colour | 0xFF) : before) << "ahead " << c.drawFromAhead;
        gxSetDrawFrom(0);
    }
    // The frame it names is drawn once the count reaches it.
    gxSetDrawFrom(hostFrameCount() + 2);
    rect(0, 0, 640, 528, 0x445566FF);
    EXPECT_NE(efbRgba(10, 10), 0x445566FFu);
    hostCountFrame();
    rect(0, 0, 640, 528, 0x445566FF);
    EXPECT_EQ(efbRgba(10, 10), 0x445566FFu);
    gxSetDrawFrom(0);
}

// A run kept for a few frames draws only the pictures of the frames up to
// each one it writes, as many as it is told, and every one without the count.
TEST_F(GXQueue, OnlyThePicturesNearTheFramesWrittenAreDrawn)
{
    CScopedOutputDir out;
    beginScreen();
    const int next = hostFrameCount() + 1;   // the picture being drawn
    // A step this program never reaches: the listed frames alone are written.
    ASSERT_TRUE(frameWriterEveryOption("1000000"));
    ASSERT_TRUE(frameWriterAtOption((std::to_string(next + 3) + "," + std::to_string(next + 20)).c_str()));
    struct SCase {
        int near;
        int ahead;   // frames counted before the picture is drawn
        bool drawn;
    };
    const SCase kCases[] = {
        { 0, 0, true },    // no count: every picture
        { 3, 0, false },   // next + 3 is the fourth frame from here
        { 4, 0, true },
        { 2, 1, false },   // next + 1 and next + 2
        { 3, 1, true },    // next + 1 to next + 3
        { 1, 2, false },
        { 1, 3, true },    // the written frame itself
        { 16, 4, false },  // next + 4 to next + 19: nothing written there
        { 16, 5, true },   // ... next + 20 is
    };
    u32 colour = 0x11223300;
    int counted = 0;
    for (const SCase& c : kCases) {
        for (; counted < c.ahead; counted++)
            hostCountFrame();
        colour += 0x10101010;
        rect(0, 0, 640, 528, 0x000000FF);
        const u32 before = efbRgba(10, 10);
        gxSetDrawNear(c.near);
        rect(0, 0, 640, 528, colour | 0xFF);
        EXPECT_EQ(efbRgba(10, 10), c.drawn ? (colour | 0xFF) : before) << "near " << c.near << ", ahead " << c.ahead;
        gxSetDrawNear(0);
    }
    ASSERT_TRUE(frameWriterAtOption("1000000000"));   // listed no more
    gxSetDisplayCopyHook(nullptr);
}

TEST_F(GXQueue, ADrawAfterACopyToTextureReadsTheCopiedTexels)
{
    beginScreen();
    bands(1);
    rect(10, 10, 60, 90, 0xFF0000FF);
    std::vector<u8> tex(GXGetTexBufferSize(128, 128, GX_TF_RGBA8, GX_FALSE, 0), 0);
    GXSetTexCopySrc(0, 0, 128, 128);
    GXSetTexCopyDst(128, 128, GX_TF_RGBA8, GX_FALSE);
    GXCopyTex(tex.data(), GX_FALSE);
    GXInvalidateTexAll();
    GXTexObj obj;
    loadTexture(obj, tex.data(), 128, 128, GX_TF_RGBA8);
    texturedRect(300, 300, 428, 428);
    // Drawn over the copied area after the copy: not in the texture.
    rect(0, 0, 128, 128, 0x00FF00FF);
    for (int y = 0; y < 128; y += 3) {
        for (int x = 0; x < 128; x += 5) {
            const bool red = y >= 10 && y < 90 && x >= 10 && x < 60;
            ASSERT_EQ(efbRgba(300 + x, 300 + y), red ? 0xFF0000FFu : bandColour(1, y / 66)) << x << "," << y;
        }
    }
    EXPECT_EQ(efbRgba(20, 20), 0x00FF00FFu);
}

// After the end of drawing the program reads copied memory itself.
TEST_F(GXQueue, TheEndOfDrawingWaitsForTheCopiesMemory)
{
    beginScreen();
    for (u32 frame = 1; frame <= 4; frame++) {
        bands(frame);
        rect(0, 0, 8, 8, 0x11223300u | frame);
        std::vector<u8> tex(GXGetTexBufferSize(640, 528, GX_TF_RGBA8, GX_FALSE, 0), 0);
        GXSetTexCopySrc(0, 0, 640, 528);
        GXSetTexCopyDst(640, 528, GX_TF_RGBA8, GX_FALSE);
        GXCopyTex(tex.data(), GX_FALSE);
        std::vector<u8> xfb(640 * 528 * 2, 0);
        GXSetDispCopySrc(0, 0, 640, 528);
        GXSetDispCopyDst(640, 528);
        GXCopyDisp(xfb.data(), GX_FALSE);
        GXDrawDone();
        // Texel (0, 0) of an RGBA8 tile: alpha, red, then green and blue 32 bytes on.
        EXPECT_EQ(tex[1], 0x11) << frame;
        EXPECT_EQ(tex[32], 0x22) << frame;
        EXPECT_EQ(tex[33], 0x33) << frame;
        // The last line's luma, studio range: never 0 once written.
        EXPECT_GE(xfb[(size_t)527 * 640 * 2 + 1278], 16) << frame;
    }
}

// The end of drawing also waits for the texture made from a copy to be read
// out of the copy's memory: after it, the program may rewrite that memory.
TEST_F(GXQueue, AfterTheEndOfDrawingACopiedTexturesMemoryIsTheProgramsAgain)
{
    beginScreen();
    bands(2);
    rect(0, 0, 64, 64, 0x0000FFFF);
    std::vector<u8> tex(GXGetTexBufferSize(64, 64, GX_TF_RGBA8, GX_FALSE, 0), 0);
    GXSetTexCopySrc(0, 0, 64, 64);
    GXSetTexCopyDst(64, 64, GX_TF_RGBA8, GX_FALSE);
    GXCopyTex(tex.data(), GX_FALSE);
    GXInvalidateTexAll();
    GXTexObj obj;
    loadTexture(obj, tex.data(), 64, 64, GX_TF_RGBA8);
    texturedRect(300, 300, 364, 364);
    GXDrawDone();
    memset(tex.data(), 0xEE, tex.size());
    EXPECT_EQ(efbRgba(300, 300), 0x0000FFFFu);
    EXPECT_EQ(efbRgba(363, 363), 0x0000FFFFu);
}

// A program that frees memory a queued copy still writes, without waiting
// for the end of drawing: the heap takes the block back only after the copy,
// so whoever gets the block next keeps what they write into it.
TEST_F(GXQueue, TakingBackMemoryACopyStillWritesWaitsForTheCopy)
{
    beginScreen();
    const int bytes = (int)GXGetTexBufferSize(512, 512, GX_TF_RGBA8, GX_FALSE, 0);
    GXSetTexCopySrc(0, 0, 512, 512);
    GXSetTexCopyDst(512, 512, GX_TF_RGBA8, GX_FALSE);

    // Asked directly, for one byte inside the copy.
    bands(4);
    rect(0, 0, 4, 4, 0xABCDEFFF);
    std::vector<u8> kept(bytes, 0);
    GXCopyTex(kept.data(), GX_FALSE);
    gxAwaitRelease(kept.data() + bytes / 2, 1);
    EXPECT_EQ(kept[1], 0xAB);
    EXPECT_EQ(kept[32], 0xCD);
    EXPECT_EQ(kept[33], 0xEF);

    // Through the engine's heap: the block freed is the next one given out.
    bands(5);
    u8* freed = (u8*)ourMalloc(bytes);
    ASSERT_NE(freed, nullptr);
    GXCopyTex(freed, GX_FALSE);
    ourFree(freed);
    u8* again = (u8*)ourMalloc(bytes);
    ASSERT_EQ(again, freed);
    memset(again, 0x5A, (size_t)bytes);
    GXDrawDone();
    EXPECT_EQ(again[1], 0x5A);
    EXPECT_EQ(again[bytes - 1], 0x5A);
    ourFree(again);
}

std::vector<u8> gCopiedAtToken;
const std::vector<u8>* gWatchedTexture;

void onToken(u16)
{
    gCopiedAtToken = *gWatchedTexture;
}

TEST_F(GXQueue, ADrawSyncTokenIsReachedAfterTheCopiesBeforeIt)
{
    beginScreen();
    bands(3);
    rect(0, 0, 4, 4, 0xABCDEFFF);
    std::vector<u8> tex(GXGetTexBufferSize(512, 512, GX_TF_RGBA8, GX_FALSE, 0), 0);
    gWatchedTexture = &tex;
    GXSetDrawSyncCallback(onToken);
    GXSetTexCopySrc(0, 0, 512, 512);
    GXSetTexCopyDst(512, 512, GX_TF_RGBA8, GX_FALSE);
    GXCopyTex(tex.data(), GX_FALSE);
    GXSetDrawSync(7);
    EXPECT_EQ(GXReadDrawSync(), 7);
    ASSERT_EQ(gCopiedAtToken.size(), tex.size());
    EXPECT_EQ(gCopiedAtToken[1], 0xAB);
    EXPECT_EQ(gCopiedAtToken[32], 0xCD);
    EXPECT_EQ(gCopiedAtToken[33], 0xEF);
}

// The texels a draw reads are those of its time, as the console's texture
// cache keeps them.
TEST_F(GXQueue, RewritingTextureMemoryAfterADrawKeepsItsTexels)
{
    beginScreen();
    std::vector<u8> tex(GXGetTexBufferSize(64, 64, GX_TF_I8, GX_FALSE, 0), 60);
    GXTexObj obj;
    loadTexture(obj, tex.data(), 64, 64, GX_TF_I8);
    texturedRect(0, 0, 640, 528);
    memset(tex.data(), 200, tex.size());
    EXPECT_EQ(gxEfbColor(320, 300).r, 60);
    EXPECT_EQ(gxEfbColor(639, 527).r, 60);
    GXInvalidateTexAll();
    texturedRect(0, 0, 640, 528);
    EXPECT_EQ(gxEfbColor(320, 300).r, 200);
}

std::vector<std::vector<u8>> gHooked;

void keepPicture(const SGXPicture& p)
{
    gHooked.emplace_back(p.rgba, p.rgba + (size_t)p.width * p.height * 4);
}

TEST_F(GXQueue, TheDisplayCopysPictureIsWholeWhenItIsHandedOn)
{
    beginScreen();
    gHooked.clear();
    gxSetDisplayCopyHook(keepPicture);
    GXSetDispCopySrc(0, 0, 640, 480);
    GXSetDispCopyDst(640, 480);
    GXSetCopyClear(GXColor{ 0, 0, 0, 255 }, 0xFFFFFF);
    std::vector<u8> xfb(640 * 480 * 2);
    const u32 kColours[] = { 0x4080C0FF, 0xC08040FF, 0x20E010FF };
    for (u32 colour : kColours) {
        rect(0, 0, 640, 480, colour);
        GXCopyDisp(xfb.data(), GX_TRUE);
    }
    ASSERT_EQ(gHooked.size(), 3u);
    for (size_t f = 0; f < 3; f++) {
        const u8 want[4] = { (u8)(kColours[f] >> 24), (u8)(kColours[f] >> 16), (u8)(kColours[f] >> 8), 255 };
        for (size_t i = 0; i < gHooked[f].size(); i += 4)
            ASSERT_EQ(memcmp(&gHooked[f][i], want, 4), 0) << "frame " << f << " pixel " << i / 4;
    }
    // The last copy cleared the EFB as it went.
    EXPECT_EQ(efbRgba(10, 10), 0x000000FFu);
    EXPECT_EQ(gxDisplayPicture(xfb.data()).copyNumber, 3u);
}

// Frames of copies to texture, draws from them and display copies: the
// pictures and the pixels counted are those of drawing on one thread.
std::vector<std::vector<u8>> drawFrames(int threads, u32& pixelsWritten)
{
    gxSetRasterThreads(threads);
    beginScreen();
    gHooked.clear();
    gxSetDisplayCopyHook(keepPicture);
    GXSetDispCopySrc(0, 0, 640, 480);
    GXSetDispCopyDst(640, 480);
    std::vector<u8> tex(GXGetTexBufferSize(160, 132, GX_TF_RGB565, GX_FALSE, 0), 0);
    std::vector<u8> xfb(640 * 480 * 2);
    GXTexObj obj;
    for (u32 frame = 0; frame < 6; frame++) {
        bands(frame + 5);
        GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
        rect((f32)(frame * 40), 30, (f32)(frame * 40 + 200), 400, 0x8000FFFFu + frame * 0x10000000u);
        GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
        GXSetTexCopySrc(0, 0, 320, 264);
        GXSetTexCopyDst(160, 132, GX_TF_RGB565, GX_TRUE);
        GXCopyTex(tex.data(), GX_FALSE);
        GXInvalidateTexAll();
        loadTexture(obj, tex.data(), 160, 132, GX_TF_RGB565);
        texturedRect(320, 200, 640, 480);
        GXCopyDisp(xfb.data(), frame & 1 ? GX_TRUE : GX_FALSE);
        GXDrawDone();
    }
    pixelsWritten = gxCounters().pixelsWritten;
    gxSetDisplayCopyHook(nullptr);
    return gHooked;
}

TEST_F(GXQueue, PicturesAreThoseOfDrawingOnOneThread)
{
    u32 alonePixels = 0, threadedPixels = 0;
    const std::vector<std::vector<u8>> alone = drawFrames(1, alonePixels);
    const std::vector<std::vector<u8>> threaded = drawFrames(4, threadedPixels);
    ASSERT_EQ(alone.size(), 6u);
    ASSERT_EQ(threaded.size(), alone.size());
    for (size_t f = 0; f < alone.size(); f++)
        EXPECT_TRUE(alone[f] == threaded[f]) << "frame " << f;
    EXPECT_EQ(alonePixels, threadedPixels);
    EXPECT_GT(alonePixels, 6u * 640 * 480);
}


// ---- Fills a later fill rewrites ------------------------------------------------------

// A step of a fill case: a rectangle of one colour (a clear) with its depth
// and colour settings, or a rectangle shaded from its vertex colour.
struct SFillStep {
    f32 x0, y0, x1, y1, z;
    u32 rgba;
    bool shaded, colour, blend;
    GXBool zEnable;
    GXCompare zFunc;
    GXBool zUpdate;
};

void fillStep(const SFillStep& f)
{
    GXSetZMode(f.zEnable, f.zFunc, f.zUpdate);
    GXSetColorUpdate(f.colour ? GX_TRUE : GX_FALSE);
    GXSetBlendMode(f.blend ? GX_BM_BLEND : GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    if (f.shaded) {
        rect(f.x0, f.y0, f.x1, f.y1, f.rgba);
    } else {
        GXSetTevKColor(GX_KCOLOR0, { (u8)(f.rgba >> 24), (u8)(f.rgba >> 16), (u8)(f.rgba >> 8), (u8)f.rgba });
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetNumTexGens(0);
        GXSetNumTevStages(1);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
        GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
        GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        GXPosition3f32(f.x0, f.y0, f.z);
        GXPosition3f32(f.x1, f.y0, f.z);
        GXPosition3f32(f.x1, f.y1, f.z);
        GXPosition3f32(f.x0, f.y1, f.z);
    }
    GXSetColorUpdate(GX_TRUE);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
}

struct SFillCase {
    const char* name;
    SFillStep steps[3];
    int count;
    u32 leftOut;   // triangles drawn as one with a later fill when the steps are drawn together
};

// Depth-only, colour-and-depth and colour-only clears of one rectangle.
const SFillStep kDepthClear = { 10, 8, 300, 200, -99, 0x102030FF, false, false, false, GX_TRUE, GX_ALWAYS, GX_TRUE };
const SFillStep kFullClear = { 10, 8, 300, 200, -99, 0x5080B0FF, false, true, false, GX_TRUE, GX_ALWAYS, GX_TRUE };
const SFillStep kColourClear = { 10, 8, 300, 200, -50, 0x80B050FF, false, true, false, GX_FALSE, GX_ALWAYS, GX_FALSE };

const SFillCase kFillCases[] = {
    { "depth then colour and depth", { kDepthClear, kFullClear }, 2, 2 },
    { "the same clear twice", { kFullClear, kFullClear }, 2, 2 },
    { "three in a row", { kColourClear, kFullClear, kFullClear }, 3, 4 },
    { "depth then colour only", { kDepthClear, kColourClear }, 2, 2 },
    { "colour and depth then depth only", { kFullClear, kDepthClear }, 2, 2 },
    { "colour only then alpha only",
      { kColourClear, { 10, 8, 300, 200, -20, 0x102030FF, false, false, false, GX_FALSE, GX_ALWAYS, GX_FALSE } }, 2, 2 },
    { "a smaller rectangle after",
      { kFullClear, { 10, 8, 300, 190, -99, 0x5080B0FF, false, true, false, GX_TRUE, GX_ALWAYS, GX_TRUE } }, 2, 0 },
    { "a shaded draw between",
      { kFullClear, { 50, 50, 120, 90, -10, 0xC04020FF, true, true, false, GX_FALSE, GX_ALWAYS, GX_FALSE }, kFullClear },
      3, 0 },
    { "the first blended",
      { { 10, 8, 300, 200, -99, 0x40404080, false, true, true, GX_FALSE, GX_ALWAYS, GX_FALSE }, kFullClear }, 2, 0 },
    { "the first depth tested",
      { { 10, 8, 300, 200, -99, 0x102030FF, false, true, false, GX_TRUE, GX_LEQUAL, GX_TRUE }, kFullClear }, 2, 0 },
};

struct SFillResult {
    std::vector<u32> pixels;   // colour, then depth, of each pixel of the corner drawn on
    u32 written, leftOut;
};

SFillResult drawFillCase(const SFillCase& c, bool apart)
{
    beginScreen();
    // Something to cover, so that a fill left out wrongly shows.
    GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    rect(0, 0, 320, 240, 0x336699FF);
    GXDrawDone();
    gxResetCounters();
    for (int i = 0; i < c.count; i++) {
        fillStep(c.steps[i]);
        if (apart)
            GXDrawDone();
    }
    GXDrawDone();
    SFillResult r;
    for (int y = 0; y < 240; y++) {
        for (int x = 0; x < 320; x++) {
            r.pixels.push_back(efbRgba(x, y));
            r.pixels.push_back(gxEfbDepth(x, y));
        }
    }
    r.written = gxCounters().pixelsWritten;
    r.leftOut = gxCounters().fillsLeftOut;
    return r;
}

// Two fills of the same pixels with nothing drawn between are drawn as one;
// the pixels, the depth and the count of pixels written are those of
// drawing each fill alone.
TEST_F(GXQueue, FillsOfTheSamePixelsInARowAreDrawnAsOne)
{
    for (const SFillCase& c : kFillCases) {
        const SFillResult apart = drawFillCase(c, true), together = drawFillCase(c, false);
        EXPECT_EQ(apart.leftOut, 0u) << c.name;
        EXPECT_EQ(together.leftOut, c.leftOut) << c.name;
        EXPECT_TRUE(apart.pixels == together.pixels) << c.name;
        EXPECT_EQ(apart.written, together.written) << c.name;
        EXPECT_GE(apart.written, 290u * 192u) << c.name;
    }
}

// The host threads' parallel loop: every item of every loop runs exactly
// once, and what the items wrote is there when the loop returns, however
// many threads share the loops and however quickly the loops follow one
// another (a helper woken late must take nothing of a later loop twice).

struct SPoolLoop {
    int number;                        // of the loop, from 1
    std::vector<std::atomic<int>>* runs;   // times each item ran
    std::vector<int>* marks;           // the loop's number, written plainly by each item
    int nested;                        // items of a loop each item starts inside itself (0: none)
};

void poolNestedItem(int item, void* context)
{
    (*(std::vector<std::atomic<int>>*)context)[item].fetch_add(1);
}

void poolItem(int item, void* context)
{
    SPoolLoop& loop = *(SPoolLoop*)context;
    // Items of different lengths, so that threads end at different times.
    volatile int work = 0;
    for (int i = 0; i < (item * 37 + loop.number) % 200; i++)
        work = work + i;
    (*loop.runs)[item].fetch_add(1);
    (*loop.marks)[item] = loop.number;
    if (loop.nested) {
        std::vector<std::atomic<int>> inner(loop.nested);
        gxParallelFor(loop.nested, poolNestedItem, &inner, 1u << 20);
        for (int i = 0; i < loop.nested; i++)
            ASSERT_EQ(inner[i].load(), 1) << "item " << i << " of a loop inside item " << item;
    }
}

class GXPool : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { gxSetRasterThreads(GetParam()); }
    void TearDown() override { gxSetRasterThreads(0); }
};

TEST_P(GXPool, EveryItemOfEachLoopRunsOnceAndIsDoneWhenTheLoopReturns)
{
    const int kMaxItems = 67;
    std::vector<std::atomic<int>> runs(kMaxItems);
    std::vector<int> marks(kMaxItems);
    for (int number = 1; number <= 3000; number++) {
        // Sizes from one item to more than the threads, pixels on both
        // sides of the size that is worth the helpers; some loops start a
        // loop inside each item.
        const int items = 1 + (number * 7) % kMaxItems;
        const u64 pixels = number % 5 == 0 ? 100 : (u64)items << 14;
        SPoolLoop loop{ number, &runs, &marks, number % 97 == 0 ? 9 : 0 };
        for (int i = 0; i < kMaxItems; i++)
            runs[i].store(0);
        gxParallelFor(items, poolItem, &loop, pixels);
        for (int i = 0; i < kMaxItems; i++) {
            ASSERT_EQ(runs[i].load(), i < items ? 1 : 0) << "item " << i << " of loop " << number;
            if (i < items) {
                ASSERT_EQ(marks[i], number) << "item " << i << " of loop " << number;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, GXPool, ::testing::Values(1, 2, 3, 8));

}  // namespace
