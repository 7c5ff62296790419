// Copies out of the EFB, what VI shows, and the frame screenshots.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/frame_writer.h"
#include "console/gx.h"
#include "console/gx_state.h"
#include "console/host.h"
#include "console/mtx.h"
#include "console/png_file.h"
#include "console/vi.h"
#include "support/host_support.h"

namespace {

// A 64 × 32 EFB picture: colour from position, depth rising to the right.
void fillEfb()
{
    GXInit(nullptr, 0);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++)
            gxEfbPoke(x, y, GXColor{ (u8)(x * 4), (u8)(y * 8), 200, 255 }, (u32)x << 18);
}

TEST(GXCopy, DisplayCopyWritesYuvAndKeepsThePicture)
{
    fillEfb();
    GXSetDispCopySrc(0, 0, 64, 32);
    GXSetDispCopyDst(64, 32);
    std::vector<u8> xfb(64 * 32 * 2, 0xAA);
    GXCopyDisp(xfb.data(), GX_FALSE);

    SGXPicture p = gxDisplayPicture(xfb.data());
    ASSERT_TRUE(p.rgba);
    EXPECT_EQ(p.width, 64);
    EXPECT_EQ(p.height, 32);
    EXPECT_EQ(p.rgba[(5 * 64 + 10) * 4 + 0], 40);
    EXPECT_EQ(p.rgba[(5 * 64 + 10) * 4 + 1], 40);
    // Studio-range luma of the first pixel (0, 0, 200): 16 + 25 × 200 / 256.
    EXPECT_NEAR(xfb[0], 16 + 25 * 200 / 256, 1);
    // Pure white would be 235; black 16: every luma byte lies within.
    for (size_t i = 0; i < xfb.size(); i += 2)
        ASSERT_TRUE(xfb[i] >= 16 && xfb[i] <= 235);
    // Without clear the EFB is untouched.
    EXPECT_EQ(gxEfbColor(10, 5).r, 40);
    EXPECT_EQ(gxDisplayPicture(nullptr).copyNumber, 1u);
}

TEST(GXCopy, DisplayCopyScalesLinesAndClearsWithTheCopyClearValues)
{
    fillEfb();
    GXSetDispCopySrc(0, 0, 64, 16);
    GXSetDispCopyDst(64, 32);
    EXPECT_EQ(GXSetDispCopyYScale(GXGetYScaleFactor(16, 32)), 32u);
    GXSetCopyClear(GXColor{ 1, 2, 3, 255 }, 0x123456);
    GXCopyDisp(nullptr, GX_TRUE);
    SGXPicture p = gxDisplayPicture(nullptr);
    ASSERT_EQ(p.height, 32);
    // Line 2k and 2k + 1 both come from source line k.
    EXPECT_EQ(p.rgba[(7 * 64) * 4 + 1], 3 * 8);
    EXPECT_EQ(p.rgba[(6 * 64) * 4 + 1], 3 * 8);
    EXPECT_EQ(gxEfbColor(3, 3).b, 3);
    EXPECT_EQ(gxEfbDepth(3, 3), 0x123456u);
    EXPECT_EQ(gxEfbColor(3, 20).b, 200);   // outside the source
}

// A source wider than the XFB's rows is cut at the row: nothing is written
// past the buffer the destination size describes.
TEST(GXCopy, DisplayCopyStaysInsideTheDestination)
{
    fillEfb();
    GXSetDispCopySrc(0, 0, 64, 32);
    GXSetDispCopyDst(32, 16);
    std::vector<u8> xfb(32 * 16 * 2 + 64, 0xAA);
    GXCopyDisp(xfb.data(), GX_FALSE);
    GXDrawDone();
    for (size_t i = 32 * 16 * 2; i < xfb.size(); i++)
        ASSERT_EQ(xfb[i], 0xAA) << i;
    EXPECT_NE(xfb[0], 0xAA);
}

// The deflicker modes' vertical filter spreads a one-line stripe over the
// lines beside it in the XFB (a quarter each way); the plain filter leaves
// it alone. The picture kept for screenshots is the EFB's, unsoftened.
TEST(GXCopy, DisplayCopyAppliesTheVerticalFilterToTheXfb)
{
    GXInit(nullptr, 0);
    for (int x = 0; x < 16; x++)
        gxEfbPoke(x, 8, GXColor{ 200, 200, 200, 255 }, 0);
    GXSetDispCopySrc(0, 0, 16, 16);
    GXSetDispCopyDst(16, 16);
    std::vector<u8> xfb(16 * 16 * 2);
    auto luma = [&](int line) { return (int)xfb[line * 32 + 6]; };
    auto expectedLuma = [](int grey) { return (66 * grey + 129 * grey + 25 * grey + 128) / 256 + 16; };

    GXSetCopyFilter(GX_FALSE, GXNtsc480IntDf.sample_pattern, GX_TRUE, GXNtsc480IntDf.vfilter);
    GXCopyDisp(xfb.data(), GX_FALSE);
    GXDrawDone();
    EXPECT_EQ(luma(7), expectedLuma(50));
    EXPECT_EQ(luma(8), expectedLuma(100));
    EXPECT_EQ(luma(9), expectedLuma(50));
    EXPECT_EQ(luma(10), expectedLuma(0));
    SGXPicture p = gxDisplayPicture(xfb.data());
    EXPECT_EQ(p.rgba[(7 * 16 + 3) * 4], 0);
    EXPECT_EQ(p.rgba[(8 * 16 + 3) * 4], 200);

    GXSetCopyFilter(GX_FALSE, GXNtsc480Prog.sample_pattern, GX_TRUE, GXNtsc480Prog.vfilter);
    GXCopyDisp(xfb.data(), GX_FALSE);
    GXDrawDone();
    EXPECT_EQ(luma(7), expectedLuma(0));
    EXPECT_EQ(luma(8), expectedLuma(200));
}

// Copies the EFB's kW × kH corner to an XFB through the vertical filter and
// checks every XFB byte against the conversion worked out pixel by pixel:
// filtered in 64ths, studio-range YUV rounded towards zero, chroma averaged
// over each pair (an odd last pixel pairs with itself); and the picture
// kept, the source unfiltered and made opaque.
void expectDisplayCopyOfEfb(int kW, int kH, const u8* vfilter)
{
    const int kStride = (kW + 15) & ~15;
    GXSetDispCopySrc(0, 0, (u16)kW, (u16)kH);
    GXSetDispCopyDst((u16)kW, (u16)kH);
    GXSetCopyFilter(GX_FALSE, GXNtsc480Prog.sample_pattern, GX_TRUE, vfilter);
    std::vector<u8> xfb(kStride * kH * 2);
    GXCopyDisp(xfb.data(), GX_FALSE);
    GXDrawDone();
    const u8* f = vfilter;
    const int above = f[0] + f[1], centre = f[2] + f[3] + f[4], below = f[5] + f[6];
    auto filtered = [&](int x, int y, int k) {
        auto at = [&](int row) {
            GXColor c = gxEfbColor(x, row < 0 ? 0 : row >= kH ? kH - 1 : row);
            return k == 0 ? c.r : k == 1 ? c.g : c.b;
        };
        return (at(y - 1) * above + at(y) * centre + at(y + 1) * below + 32) / 64;
    };
    for (int y = 0; y < kH; y++) {
        for (int x = 0; x < kW; x += 2) {
            int yuv[2][3];
            for (int i = 0; i < 2; i++) {
                int px = x + i < kW ? x + i : x;
                int r = filtered(px, y, 0), g = filtered(px, y, 1), b = filtered(px, y, 2);
                yuv[i][0] = (66 * r + 129 * g + 25 * b + 128) / 256 + 16;
                yuv[i][1] = (-38 * r - 74 * g + 112 * b + 128) / 256 + 128;
                yuv[i][2] = (112 * r - 94 * g - 18 * b + 128) / 256 + 128;
            }
            const u8* out = &xfb[(y * kStride + x) * 2];
            ASSERT_EQ(out[0], yuv[0][0]) << x << "," << y;
            ASSERT_EQ(out[1], (yuv[0][1] + yuv[1][1]) / 2) << x << "," << y;
            ASSERT_EQ(out[2], yuv[1][0]) << x << "," << y;
            ASSERT_EQ(out[3], (yuv[0][2] + yuv[1][2]) / 2) << x << "," << y;
        }
    }
    SGXPicture p = gxDisplayPicture(xfb.data());
    ASSERT_EQ(p.width, kW);
    ASSERT_EQ(p.height, kH);
    for (int y = 0; y < kH; y++) {
        for (int x = 0; x < kW; x++) {
            GXColor c = gxEfbColor(x, y);
            const u8* px = &p.rgba[(y * kW + x) * 4];
            ASSERT_EQ(std::vector<int>({ px[0], px[1], px[2], px[3] }), std::vector<int>({ c.r, c.g, c.b, 255 }))
                << x << "," << y;
        }
    }
}

const u8 kUnevenFilter[7] = { 4, 8, 12, 16, 20, 1, 3 };   // more weight above than below

// Every XFB byte of varied colours under the deflicker, the plain and an
// uneven filter, against the conversion worked out pixel by pixel. Both the
// copy for hosts with AVX2 and the other, at widths that leave each of
// their shorter steps and the pixel-by-pixel end something to do.
TEST(GXCopy, DisplayCopyConvertsEveryPixelToYuv)
{
    const int kH = 5;
    const u8* const kFilters[] = { GXNtsc480IntDf.vfilter, GXNtsc480Prog.vfilter, kUnevenFilter };
    for (bool wide : { false, true })
    for (int kW : { 37, 61 })
    for (const u8* vfilter : kFilters) {
        SCOPED_TRACE(testing::Message() << "wide " << wide << " width " << kW << " filter " << (int)vfilter[0]);
        if (gxDisplayCopyUseWide(wide) != wide)
            continue;   // this host has no wide copy to check
        GXInit(nullptr, 0);
        u32 seed = 12345;
        for (int y = 0; y < kH; y++) {
            for (int x = 0; x < kW; x++) {
                seed = seed * 1103515245u + 12345u;
                gxEfbPoke(x, y, GXColor{ (u8)(seed >> 8), (u8)(seed >> 16), (u8)(seed >> 24), 255 }, 0);
            }
        }
        expectDisplayCopyOfEfb(kW, kH, vfilter);
    }
    gxDisplayCopyUseWide(true);
}

// The colour cube's corners and the values beside them, where the
// conversion's sums are largest and smallest, in every lane of a step and
// at every height of a copy taller than the lines one thread takes at a
// time (the rows the filter reads across the seams between them): every
// XFB byte is the conversion's, with either copy and each filter.
TEST(GXCopy, DisplayCopyConvertsTheExtremeColoursOfATallCopy)
{
    const int kW = 56, kH = 100;
    const u8 kValues[4] = { 0, 1, 254, 255 };
    const u8* const kFilters[] = { GXNtsc480IntDf.vfilter, GXNtsc480Prog.vfilter, kUnevenFilter };
    for (bool wide : { false, true })
    for (const u8* vfilter : kFilters) {
        SCOPED_TRACE(testing::Message() << "wide " << wide << " filter " << (int)vfilter[0]);
        if (gxDisplayCopyUseWide(wide) != wide)
            continue;   // this host has no wide copy to check
        GXInit(nullptr, 0);
        u32 seed = 777;
        for (int y = 0; y < kH; y++) {
            for (int x = 0; x < kW; x++) {
                seed = seed * 1103515245u + 12345u;
                // Mostly the extremes, in every mix of the three channels;
                // some rows wholly one colour, so the filter's sums reach
                // their ends too.
                const u32 pick = y % 7 == 3 ? (u32)y * 2654435761u : seed;
                gxEfbPoke(x, y, GXColor{ kValues[(pick >> 8) & 3], kValues[(pick >> 12) & 3],
                                         kValues[(pick >> 16) & 3], 255 }, 0);
            }
        }
        expectDisplayCopyOfEfb(kW, kH, vfilter);
    }
    gxDisplayCopyUseWide(true);
}

// A vertical scale so small that lines fall past the source keeps to the
// source's last row instead of reading outside the EFB.
TEST(GXCopy, DisplayCopyWithATinyScaleKeepsToTheSource)
{
    fillEfb();
    GXSetDispCopySrc(0, 0, 64, 32);
    GXSetDispCopyDst(64, 8);
    GXSetDispCopyYScale(1e-30f);
    GXCopyDisp(nullptr, GX_FALSE);
    SGXPicture p = gxDisplayPicture(nullptr);
    ASSERT_EQ(p.height, 8);
    EXPECT_EQ(p.rgba[(0 * 64 + 1) * 4 + 1], 0);          // line 0: row 0
    EXPECT_EQ(p.rgba[(5 * 64 + 1) * 4 + 1], 31 * 8);     // the rest: row 31
}

TEST(GXCopy, TextureCopyEncodesTheFormatAndHalvesWithTheBoxFilter)
{
    fillEfb();
    // Full size, RGB565: decodes back to the EFB colours within 565 precision.
    std::vector<u8> tex(GXGetTexBufferSize(64, 32, GX_TF_RGB565, GX_FALSE, 0));
    GXSetTexCopySrc(0, 0, 64, 32);
    GXSetTexCopyDst(64, 32, GX_TF_RGB565, GX_FALSE);
    GXCopyTex(tex.data(), GX_FALSE);
    std::vector<u8> rgba(64 * 32 * 4);
    ASSERT_TRUE(gxDecodeTexture(tex.data(), GX_TF_RGB565, 64, 32, nullptr, 0, 0, rgba.data()));
    EXPECT_NEAR(rgba[(9 * 64 + 30) * 4 + 0], 120, 8);
    EXPECT_NEAR(rgba[(9 * 64 + 30) * 4 + 1], 72, 4);

    // Box filter: each texel averages 2 × 2 pixels.
    std::vector<u8> half(GXGetTexBufferSize(32, 16, GX_TF_RGBA8, GX_FALSE, 0));
    GXSetTexCopyDst(32, 16, GX_TF_RGBA8, GX_TRUE);
    GXCopyTex(half.data(), GX_TRUE);
    std::vector<u8> hr(32 * 16 * 4);
    ASSERT_TRUE(gxDecodeTexture(half.data(), GX_TF_RGBA8, 32, 16, nullptr, 0, 0, hr.data()));
    EXPECT_EQ(hr[(3 * 32 + 5) * 4 + 0], (40 + 44 + 40 + 44 + 2) / 4);
    EXPECT_EQ(hr[(3 * 32 + 5) * 4 + 1], (48 + 48 + 56 + 56 + 2) / 4);
    EXPECT_EQ(gxEfbColor(5, 5).r, 0);       // cleared to the copy-clear colour
    EXPECT_EQ(gxCounters().texCopies, 2u);
}

// Texture copies from an odd corner and of odd sizes (tiles cut at the
// right and the bottom), with and without the EFB's alpha and the box
// filter, in the formats that have paths of their own (the frame's colour
// copies, the post effects' halved colour and depth) and some that share
// the general one: the bytes the texture's encoder makes of the same pixels,
// each the rounded mean of its 2 × 2 pixels under the box filter.
TEST(GXCopy, TextureCopiesAreTheEncodersBytes)
{
    struct SCase {
        u32 format;
        u32 pixelFormat;
        bool box;
        int x0, y0, w, h;
    };
    const SCase kCases[] = {
        { GX_TF_RGBA8, GX_PF_RGB8_Z24, false, 0, 0, 64, 32 },
        { GX_TF_RGBA8, GX_PF_RGB8_Z24, false, 3, 5, 37, 13 },
        { GX_TF_RGBA8, GX_PF_RGBA6_Z24, false, 1, 2, 43, 11 },
        { GX_TF_RGB565, GX_PF_RGB8_Z24, false, 2, 1, 29, 14 },
        // Whole tiles by pairs, one tile left over, and texels past both.
        { GX_TF_RGB565, GX_PF_RGB8_Z24, false, 0, 0, 64, 32 },
        { GX_TF_RGB565, GX_PF_RGB8_Z24, false, 1, 3, 46, 21 },
        { GX_TF_RGBA8, GX_PF_RGB8_Z24, false, 4, 2, 47, 16 },
        { GX_TF_RGBA8, GX_PF_RGBA6_Z24, false, 2, 0, 41, 24 },
        { GX_TF_RGBA8, GX_PF_RGB8_Z24, true, 0, 0, 64, 32 },
        { GX_TF_RGBA8, GX_PF_RGB8_Z24, true, 3, 5, 75, 27 },
        { GX_TF_RGBA8, GX_PF_RGBA6_Z24, true, 1, 2, 47, 23 },
        { GX_TF_RGB565, GX_PF_RGB8_Z24, true, 2, 1, 45, 30 },
        { GX_TF_RGB565, GX_PF_RGB8_Z24, true, 0, 0, 96, 64 },
        { GX_TF_RGBA8, GX_PF_RGBA6_Z24, true, 5, 3, 82, 40 },
        { GX_TF_I8, GX_PF_RGB8_Z24, true, 1, 3, 50, 19 },
        { GX_TF_IA8, GX_PF_RGBA6_Z24, false, 5, 0, 21, 9 },
        { GX_TF_I4, GX_PF_RGB8_Z24, false, 0, 1, 27, 17 },
        { GX_TF_Z16, GX_PF_RGB8_Z24, false, 0, 0, 64, 32 },
        { GX_TF_Z16, GX_PF_RGB8_Z24, false, 3, 2, 35, 15 },
        { GX_TF_Z16, GX_PF_RGB8_Z24, true, 1, 1, 51, 29 },
        { GX_TF_Z24X8, GX_PF_RGB8_Z24, false, 2, 3, 18, 11 },
        { GX_TF_Z8, GX_PF_RGB8_Z24, true, 0, 2, 42, 26 },
    };
    // Both the copy for hosts with AVX2 and the other.
    for (bool wide : { false, true })
    for (const SCase& c : kCases) {
        if (gxTexCopyUseWide(wide) != wide)
            continue;   // this host has no wide copy to check
        GXInit(nullptr, 0);
        const int step = c.box ? 2 : 1, w = c.w / step, h = c.h / step;
        std::vector<u8> rgba((size_t)w * h * 4);
        std::vector<u32> depth((size_t)w * h);
        std::vector<u32> sums((size_t)w * h * 5, 0);
        for (int y = 0; y < 64; y++) {
            for (int x = 0; x < 96; x++) {
                const GXColor k = { (u8)(x * 7 + y), (u8)(y * 11 ^ x), (u8)(x * y + 3), (u8)(255 - x * 3 - y) };
                const u32 z = ((u32)x * 2654435761u ^ (u32)y * 40503u) & 0xFFFFFF;
                gxEfbPoke(x, y, k, z);
                const int u = (x - c.x0) / step, v = (y - c.y0) / step;
                if (x >= c.x0 && y >= c.y0 && u < w && v < h) {
                    u32* s = &sums[((size_t)v * w + u) * 5];
                    s[0] += k.r, s[1] += k.g, s[2] += k.b;
                    s[3] += c.pixelFormat == GX_PF_RGBA6_Z24 ? k.a : 255;
                    s[4] += z;
                }
            }
        }
        const u32 n = (u32)(step * step);
        for (size_t i = 0; i < depth.size(); i++) {
            for (int k = 0; k < 4; k++)
                rgba[i * 4 + k] = (u8)((sums[i * 5 + k] + n / 2) / n);
            depth[i] = sums[i * 5 + 4] / n;
        }
        GXSetPixelFmt((GXPixelFmt)c.pixelFormat, GX_ZC_LINEAR);
        const u32 bytes = GXGetTexBufferSize((u16)w, (u16)h, c.format, GX_FALSE, 0);
        std::vector<u8> copied(bytes, 0xA5), encoded(bytes, 0xA5);
        GXSetTexCopySrc((u16)c.x0, (u16)c.y0, (u16)c.w, (u16)c.h);
        GXSetTexCopyDst((u16)w, (u16)h, (GXTexFmt)c.format, c.box ? GX_TRUE : GX_FALSE);
        GXCopyTex(copied.data(), GX_FALSE);
        GXDrawDone();
        gxEncodeTexture(encoded.data(), c.format, w, h, rgba.data(), depth.data());
        EXPECT_TRUE(copied == encoded) << c.format << (c.box ? " boxed " : " ") << c.w << "x" << c.h
                                       << (wide ? " wide" : "");
    }
    gxTexCopyUseWide(true);
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
}

TEST(GXCopy, DepthCopyKeepsTheHighByteWhereIntensityIs)
{
    fillEfb();
    std::vector<u8> tex(GXGetTexBufferSize(64, 32, GX_TF_Z16, GX_FALSE, 0));
    GXSetTexCopySrc(0, 0, 64, 32);
    GXSetTexCopyDst(64, 32, GX_TF_Z16, GX_FALSE);
    GXCopyTex(tex.data(), GX_FALSE);
    std::vector<u8> rgba(64 * 32 * 4);
    ASSERT_TRUE(gxDecodeTexture(tex.data(), GX_TF_IA8, 64, 32, nullptr, 0, 0, rgba.data()));
    // Depth x << 18: the high byte is x << 2, the next byte 0.
    EXPECT_EQ(rgba[(4 * 64 + 33) * 4 + 0], 33 << 2);
    EXPECT_EQ(rgba[(4 * 64 + 33) * 4 + 3], 0);
}

// Draws map 2 over the w × h pixels at (x0, y0), texel for pixel.
void drawMap2At(int x0, int y0, int w, int h)
{
    Mtx44 o;
    C_MTXOrtho(o, 0, 528, 0, 640, 0, 10);
    GXSetProjection(o, GX_ORTHOGRAPHIC);
    GXSetViewport(0, 0, 640, 528, 0, 1);
    GXSetScissor(0, 0, 640, 528);
    GXSetCullMode(GX_CULL_NONE);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP2, GX_COLOR_NULL);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    const f32 x1 = (f32)(x0 + w), y1 = (f32)(y0 + h);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition3f32((f32)x0, (f32)y0, -1); GXTexCoord2f32(0, 0);
    GXPosition3f32(x1, (f32)y0, -1);      GXTexCoord2f32(1, 0);
    GXPosition3f32(x1, y1, -1);           GXTexCoord2f32(1, 1);
    GXPosition3f32((f32)x0, y1, -1);      GXTexCoord2f32(0, 1);
}

// Draws map 2 over the 8 × 4 pixels at (100, 100), texel for pixel.
void drawMap2()
{
    drawMap2At(100, 100, 8, 4);
}

// A loaded texture keeps the texels it was loaded with, like the console's
// texture cache, until an invalidation or a new load.
TEST(GXCopy, LoadedTextureReadsACopyOnlyAfterInvalidation)
{
    fillEfb();
    std::vector<u8> tex(GXGetTexBufferSize(8, 4, GX_TF_I8, GX_FALSE, 0), 0);
    GXTexObj obj;
    GXInitTexObj(&obj, tex.data(), 8, 4, GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&obj, GX_TEXMAP2);
    drawMap2();
    EXPECT_EQ(gxEfbColor(103, 101).r, 0);

    // Copy the 8 × 4 pixels at (40, 0) as intensities into the texture.
    GXSetTexCopySrc(40, 0, 8, 4);
    GXSetTexCopyDst(8, 4, GX_TF_I8, GX_FALSE);
    GXCopyTex(tex.data(), GX_FALSE);
    drawMap2();
    EXPECT_EQ(gxEfbColor(103, 101).r, 0);     // still the cached texels

    GXInvalidateTexAll();
    drawMap2();
    GXColor efb = gxEfbColor(43, 1);          // the pixel that became texel (3, 1)
    int expected = (efb.r * 77 + efb.g * 150 + efb.b * 29 + 128) >> 8;
    EXPECT_EQ(gxEfbColor(103, 101).r, expected);
}

// A render texture: the EFB copied into the same memory frame after frame
// and drawn at once, while the copy is still queued, so that its decoded
// image is brought up to date from the copy's bytes. Each frame must draw
// the texels a plain decode of the copied bytes makes: a few pixels
// changed (most tiles as they were), then every one, in the formats the
// copies have paths of their own for and one that has not, tiles cut at
// the right and the bottom.
TEST(GXCopy, CopyOverACachedImageDrawsTheCopiedTexels)
{
    struct SCase {
        u32 format;
        bool box;
        int w, h;   // the source's
    };
    const SCase kCases[] = {
        { GX_TF_RGB565, false, 29, 14 }, { GX_TF_RGB565, true, 45, 30 }, { GX_TF_RGB565, false, 64, 32 },
        { GX_TF_RGBA8, false, 37, 13 },  { GX_TF_RGBA8, true, 75, 27 },  { GX_TF_I8, false, 21, 9 },
    };
    const int kX0 = 3, kY0 = 5, kDrawX = 200, kDrawY = 150;
    for (const SCase& c : kCases) {
        GXInit(nullptr, 0);
        const int step = c.box ? 2 : 1, w = c.w / step, h = c.h / step;
        std::vector<u8> tex(GXGetTexBufferSize((u16)w, (u16)h, c.format, GX_FALSE, 0), 0);
        GXTexObj obj;
        GXInitTexObj(&obj, tex.data(), (u16)w, (u16)h, (GXTexFmt)c.format, GX_CLAMP, GX_CLAMP, GX_FALSE);
        GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        std::vector<u8> otherTexels(GXGetTexBufferSize(4, 4, GX_TF_I8, GX_FALSE, 0), 0x80);
        GXTexObj other;
        GXInitTexObj(&other, otherTexels.data(), 4, 4, GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_FALSE);
        for (int frame = 0; frame < 3; frame++) {
            for (int y = 0; y < c.h; y++) {
                for (int x = 0; x < c.w; x++) {
                    // Frame 1 changes a block of 5 × 3 pixels of frame 0's.
                    const bool changed = frame == 2 || (frame == 1 && x >= 9 && x < 14 && y >= 2 && y < 5);
                    const int k = changed ? 91 : 0;
                    gxEfbPoke(kX0 + x, kY0 + y,
                              GXColor{ (u8)(x * 7 + y + k), (u8)(y * 11 ^ x ^ k), (u8)(x * y + 3 + k * 2), 255 }, 0);
                }
            }
            GXSetTexCopySrc(kX0, kY0, (u16)c.w, (u16)c.h);
            GXSetTexCopyDst((u16)w, (u16)h, (GXTexFmt)c.format, c.box ? GX_TRUE : GX_FALSE);
            GXCopyTex(tex.data(), GX_FALSE);
            GXLoadTexObj(&obj, GX_TEXMAP2);
            drawMap2At(kDrawX, kDrawY, w, h);
            GXDrawDone();
            // A draw of another map after it, so that no draw still holds
            // the copy's image at the next frame's load.
            GXLoadTexObj(&other, GX_TEXMAP2);
            drawMap2At(kDrawX, kDrawY + 40, 4, 4);
            GXDrawDone();
            std::vector<u8> want((size_t)w * h * 4);
            ASSERT_TRUE(gxDecodeTexture(tex.data(), c.format, w, h, nullptr, 0, 0, want.data()));
            int differing = 0;
            for (int y = 0; y < h; y++) {
                for (int x = 0; x < w; x++) {
                    const GXColor got = gxEfbColor(kDrawX + x, kDrawY + y);
                    const u8* t = &want[((size_t)y * w + x) * 4];
                    differing += got.r != t[0] || got.g != t[1] || got.b != t[2];
                }
            }
            EXPECT_EQ(differing, 0) << c.format << (c.box ? " boxed " : " ") << c.w << "x" << c.h << ", frame "
                                    << frame;
        }
    }
}

TEST(VI, PreRetraceCallbackShowsTheNextFrameBufferAtTheFlush)
{
    static u8 frame[16];
    static int calls;
    calls = 0;
    VIInit();
    VISetPreRetraceCallback([](u32) {
        calls++;
        VISetNextFrameBuffer(frame);
        VIFlush();
    });
    VIWaitForRetrace();
    VISetPreRetraceCallback(nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(VIGetCurrentFrameBuffer(), frame);
    u32 count = VIGetRetraceCount();
    VIWaitForRetrace();
    EXPECT_EQ(VIGetRetraceCount(), count + 1);
    EXPECT_EQ(calls, 1);
}

TEST(VI, ScanModeFollowsTheConfiguredMode)
{
    VIConfigure(&GXNtsc480Prog);
    EXPECT_EQ(VIGetScanMode(), (u32)VI_PROGRESSIVE);
    VIConfigure(&GXNtsc480IntDf);
    EXPECT_EQ(VIGetScanMode(), (u32)VI_INTERLACE);
    EXPECT_EQ(viState().xfbHeight, 480);
}

TEST(VI, TvFormatComesFromTheCommandLine)
{
    const char* argv[] = { "ruvu", "--tv", "pal", "--png-every", "3" };
    int status = -1;
    ASSERT_TRUE(hostParseOptions(5, (char**)argv, &status));
    gxSetDisplayCopyHook(nullptr);
    EXPECT_EQ(VIGetTvFormat(), (u32)VI_PAL);
    const char* bad[] = { "ruvu", "--tv", "secam" };
    testing::internal::CaptureStderr();
    EXPECT_FALSE(hostParseOptions(3, (char**)bad, &status));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, kHostExitUsage);
    EXPECT_TRUE(viTvOption("eurgb60"));
    EXPECT_EQ(VIGetTvFormat(), (u32)VI_EURGB60);
    viTvOption("ntsc");
}

// The file of the run's frame n.
std::string frameFile(int n)
{
    char name[64];
    snprintf(name, sizeof name, "frames/frame_%06d.png", n);
    return name;
}

TEST(FrameWriter, WritesEveryNthCopyAndTheLast)
{
    CScopedOutputDir out;
    EXPECT_FALSE(frameWriterEveryOption("0"));
    EXPECT_FALSE(frameWriterEveryOption("x"));
    ASSERT_TRUE(frameWriterEveryOption("2"));
    fillEfb();
    GXSetDispCopySrc(0, 0, 64, 32);
    GXSetDispCopyDst(64, 32);
    const int first = hostFrameCount() + 1;
    for (int i = 0; i < 5; i++)
        GXCopyDisp(nullptr, GX_FALSE);
    frameWriterFlush();
    gxSetDisplayCopyHook(nullptr);

    for (int frame = first; frame < first + 5; frame++)
        EXPECT_EQ(hostFileExists(out.file(frameFile(frame).c_str())), frame % 2 == 0) << frame;

    ASSERT_TRUE(frameWriterWriteLast());
    std::vector<u8> rgba;
    int w, h;
    ASSERT_TRUE(pngRead(out.file("last_frame.png").c_str(), rgba, &w, &h));
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 32);
    EXPECT_EQ(rgba[(5 * 64 + 10) * 4 + 0], 40);
    EXPECT_EQ(rgba[(5 * 64 + 10) * 4 + 2], 200);
}

TEST(FrameWriter, WritesTheListedCopies)
{
    CScopedOutputDir out;
    for (const char* bad : { "", "0", "x", "3,", ",3", "3,,4", "-3", "+3", " 3", "3 ", "3;4", "99999999999",
                             "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,"
                             "33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,"
                             "63,64,65" })
        EXPECT_FALSE(frameWriterAtOption(bad)) << '"' << bad << '"';
    // A step no frame of this program reaches: only the listed ones are written.
    ASSERT_TRUE(frameWriterEveryOption("1000000"));
    fillEfb();
    GXSetDispCopySrc(0, 0, 64, 32);
    GXSetDispCopyDst(64, 32);
    const int first = hostFrameCount() + 1;
    // Out of order, and with a frame the run never reaches.
    std::string frames = std::to_string(first + 4) + "," + std::to_string(first + 1) + ",1000000000";
    ASSERT_TRUE(frameWriterAtOption(frames.c_str()));
    for (int i = 0; i < 6; i++)
        GXCopyDisp(nullptr, GX_FALSE);
    frameWriterFlush();
    gxSetDisplayCopyHook(nullptr);
    ASSERT_TRUE(frameWriterAtOption("1000000000"));   // listed no more
    gxSetDisplayCopyHook(nullptr);

    for (int frame = first; frame < first + 6; frame++)
        EXPECT_EQ(hostFileExists(out.file(frameFile(frame).c_str())), frame == first + 1 || frame == first + 4)
            << frame;
}

// An 8 × 8 picture of one shade of red, copied for display.
void copyRed(u8 red)
{
    GXSetDispCopySrc(0, 0, 8, 8);
    GXSetDispCopyDst(8, 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            gxEfbPoke(x, y, GXColor{ red, 0, 0, 255 }, 0);
    GXCopyDisp(nullptr, GX_FALSE);
}

// Frame numbers are the run's: a GXInit between copies (as the renderer's
// restart after the HOME menu does) does not start them again, so no frame
// is written over. A frame the same as the one before gets the same bytes.
TEST(FrameWriter, NumbersFramesOverTheWholeRun)
{
    CScopedOutputDir out;
    GXInit(nullptr, 0);
    ASSERT_TRUE(frameWriterEveryOption("1"));
    const u8 kReds[4] = { 10, 10, 60, 110 };
    const int first = hostFrameCount() + 1;
    for (int i = 0; i < 4; i++) {
        if (i == 2)
            GXInit(nullptr, 0);
        copyRed(kReds[i]);
    }
    frameWriterFlush();
    gxSetDisplayCopyHook(nullptr);
    for (int i = 0; i < 4; i++) {
        std::string name = frameFile(first + i);
        std::vector<u8> rgba;
        int w, h;
        ASSERT_TRUE(pngRead(out.file(name.c_str()).c_str(), rgba, &w, &h)) << name;
        EXPECT_EQ(rgba[0], kReds[i]) << name;
    }
    EXPECT_EQ(readHostFile(out.file(frameFile(first).c_str())), readHostFile(out.file(frameFile(first + 1).c_str())));
    EXPECT_FALSE(hostFileExists(out.file(frameFile(first + 4).c_str())));
}

// Frames encoded by the pool of writing threads, many at a time, are each
// written whole under its own number, byte for byte the file that encoding
// the picture alone on this thread gives, repeated frames included.
TEST(FrameWriter, ThePoolWritesEveryFrameAsEncodingItAloneDoes)
{
    CScopedOutputDir out;
    GXInit(nullptr, 0);
    ASSERT_TRUE(frameWriterEveryOption("1"));
    const int kFrames = 40, kWidth = 160, kHeight = 120;
    GXSetDispCopySrc(0, 0, kWidth, kHeight);
    GXSetDispCopyDst(kWidth, kHeight);
    const int first = hostFrameCount() + 1;
    std::vector<std::string> expected;
    for (int i = 0; i < kFrames; i++) {
        // Every fifth frame repeats the one before it.
        for (int y = 0; i % 5 != 4 && y < kHeight; y++)
            for (int x = 0; x < kWidth; x++)
                gxEfbPoke(x, y, GXColor{ (u8)(x * i), (u8)(y * 2 + i), (u8)((x ^ y) * (i + 1)), 255 }, 0);
        GXCopyDisp(nullptr, GX_FALSE);
        SGXPicture picture = gxDisplayPicture(nullptr);
        size_t size = 0;
        u8* bytes = pngEncode(picture.rgba, picture.width, picture.height, false, &size);
        ASSERT_TRUE(bytes);
        expected.emplace_back((const char*)bytes, size);
        free(bytes);
    }
    frameWriterFlush();
    gxSetDisplayCopyHook(nullptr);
    for (int i = 0; i < kFrames; i++) {
        std::string path = out.file(frameFile(first + i).c_str());
        std::vector<u8> rgba;
        int w = 0, h = 0;
        ASSERT_TRUE(pngRead(path.c_str(), rgba, &w, &h)) << path;
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        EXPECT_TRUE(readHostFile(path) == expected[i]) << path << " differs from the frame encoded alone";
    }
    EXPECT_FALSE(hostFileExists(out.file(frameFile(first + kFrames).c_str())));
}

// A frame that cannot be written is reported once, with the reason, and
// ends the run with a failure: at the next copy or flush while the game
// runs, and as the run ends when the write fails only then.
TEST(FrameWriter, AFailedWriteIsReportedOnceAndFailsTheRun)
{
    auto once = testing::Truly([](const std::string& err) {
        size_t first = err.find("can't write the frame");
        return first != std::string::npos && err.find("can't write the frame", first + 1) == std::string::npos;
    });
    auto reason = testing::ContainsRegex("can't write the frame frames/frame_[0-9]+\\.png: Not a directory");
    for (bool atExit : { false, true }) {
        EXPECT_EXIT(
            {
                // The output directory is a file: nothing can be made in it.
                std::string dir = makeScratchDirectory("ruvu-test") + "/file";
                FILE* f = fopen(dir.c_str(), "w");
                fclose(f);
                snprintf(hostOptions().outputDir, sizeof hostOptions().outputDir, "%s", dir.c_str());
                GXInit(nullptr, 0);
                frameWriterEveryOption("1");
                for (int i = 0; i < (atExit ? 1 : 3); i++)
                    copyRed((u8)(i * 40));
                if (atExit)
                    hostExit(kHostExitQuit);
                frameWriterFlush();
                _exit(99);
            },
            testing::ExitedWithCode(kHostExitFatal), testing::AllOf(once, reason))
            << (atExit ? "at exit" : "while running");
    }
}

}  // namespace
