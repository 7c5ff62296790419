// Texture sampling's own paths. The level of detail worked out without
// log2f (gxDetailLanes, from gxLog2Lanes' estimate): every lane it answers
// must make the choices sampling makes from log2f's level of detail (as a
// level of detail and as its 1/256 step), over footprints from 1 texel to
// infinity and against bounds on and between the steps, and lie in
// log2f's step for every mantissa.
// Mirrored wrapping, which the golden scenes do not use: a mirrored map
// must draw as the same map laid out mirrored at twice the size and
// repeated, at half the coordinates, which the power-of-two path samples.
// Decoded maps kept across loads: texture memory rewritten in place and
// loaded again must draw as the same bytes loaded fresh from elsewhere.
// Decoded texels are kept two rows to a cell (each texel also below the
// one above it, the first column again past the last): sampling must read
// what the plain rows hold, for every shape, wrap mode, filter and level,
// and the pixel stages' samplers must draw as sampling pixel by pixel.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "console/gx.h"
#include "console/gx_sample.h"
#include "console/gx_state.h"
#include "support/gx_frame_support.h"

namespace {

// What sampling reads from a level of detail l within lo..hi: whether it
// magnifies, the level and the blend's fraction between levels, and the
// nearest level.
struct SChoice {
    bool magnify;
    int level, fraction, nearest;
};

SChoice choose(f32 lod, f32 lo, f32 hi)
{
    f32 l = lod < lo ? lo : lod;
    l = l > hi ? hi : l;
    int level = (int)l;
    return { lod <= 0, level, (int)((l - level) * 256.0f), (int)(l + 0.5f) };
}

f32 floatOfBits(u32 bits)
{
    f32 f;
    memcpy(&f, &bits, 4);
    return f;
}

u32 bitsOfFloat(f32 f)
{
    u32 bits;
    memcpy(&bits, &f, 4);
    return bits;
}

TEST(GXSampleDetail, AnsweredLanesChooseAsTheLogarithmDoes)
{
    // Bounds of decoded maps: the whole range, a maximum inside a step, a
    // minimum inside a step, and both inside steps, one of them by half a
    // step and the other by a quarter.
    static const struct {
        f32 lo, hi;
    } kBounds[] = { { 0, 10 }, { 0, 6.3f }, { 1.5f, 7 }, { 0.2f, 3.7f }, { 2.0f + 1.0f / 512, 9.0f - 1.0f / 1024 } };
    // Footprints: a spread of the floats from 1 to 2^40, the floats next
    // to each step's edge 2^(k/128), and the largest and infinity; made as
    // they are checked, four at a time.
    auto footprint = [](u32 i) {
        const u32 kSpread = (bitsOfFloat(1099511627776.0f) - bitsOfFloat(1.0f)) / 61, kEdges = 128 * 24 * 128;
        if (i < kSpread)
            return floatOfBits(bitsOfFloat(1.0f) + 1 + i * 61);
        i -= kSpread;
        if (i < kEdges)
            return floatOfBits(bitsOfFloat(exp2f((i / 128 + 1) / 128.0f)) + (i % 128) - 64);
        return i == kEdges ? floatOfBits(0x7F7FFFFF) : INFINITY;
    };
    const u32 kFootprints = (bitsOfFloat(1099511627776.0f) - bitsOfFloat(1.0f)) / 61 + 128 * 24 * 128 + 2;

    for (const auto& b : kBounds) {
        u32 answered = 0, asked = 0;
        for (u32 i = 0; i + 4 <= kFootprints; i += 4) {
            GXF32x4 rho2 = { footprint(i), footprint(i + 1), footprint(i + 2), footprint(i + 3) };
            // One lane left out now and then, to see that it stays untouched.
            const GXS32x4 need = { -1, -1, -1, (s32)(i / 4 % 2 ? -1 : 0) };
            GXF32x4 out = { -7, -7, -7, -7 };
            GXS32x4 clear = gxDetailLanes(rho2, need, out);
            // The same lanes answered as steps, whose 256ths held between
            // the bounds' must be the level and the blend's fraction.
            GXS32x4 steps = { -7, -7, -7, -7 };
            const GXS32x4 stepsClear = gxDetailSteps(rho2, need, steps);
            for (int lane = 0; lane < 4; lane++) {
                ASSERT_EQ(stepsClear[lane], clear[lane]) << rho2[lane];
                if (!need[lane]) {
                    ASSERT_EQ(clear[lane], 0);
                    ASSERT_EQ(out[lane], -7.0f);
                    continue;
                }
                asked++;
                if (!clear[lane]) {
                    ASSERT_EQ(out[lane], -7.0f);
                    continue;
                }
                answered++;
                f32 exact = 0.5f * log2f(rho2[lane]);
                SChoice want = choose(exact, b.lo, b.hi), got = choose(out[lane], b.lo, b.hi);
                const int held = std::min(std::max(steps[lane], (s32)(b.lo * 256.0f)), (s32)(b.hi * 256.0f));
                ASSERT_EQ(want.level, held >> 8) << rho2[lane] << " within " << b.lo << ".." << b.hi;
                ASSERT_EQ(want.fraction, held & 255) << rho2[lane] << " within " << b.lo << ".." << b.hi;
                ASSERT_EQ(want.magnify, got.magnify) << rho2[lane] << " within " << b.lo << ".." << b.hi;
                ASSERT_EQ(want.level, got.level) << rho2[lane] << " within " << b.lo << ".." << b.hi;
                ASSERT_EQ(want.fraction, got.fraction) << rho2[lane] << " within " << b.lo << ".." << b.hi;
                ASSERT_EQ(want.nearest, got.nearest) << rho2[lane] << " within " << b.lo << ".." << b.hi;
            }
        }
        // Most lanes are answered, even with a third of the footprints
        // crowded at the steps' edges.
        EXPECT_GT(answered, asked / 2) << b.lo << ".." << b.hi;
    }
}

// Every float mantissa of a few octaves, the smallest footprints above a
// texel and the largest floats among them: the logarithm's estimate keeps
// its stated error bound, every answered lane lies in the 1/256 step that
// log2f's level of detail lies in, and all but the lanes within a 256th of
// a step's edge are answered.
TEST(GXSampleDetail, EveryMantissaAnswersInTheStepOfLog2f)
{
    for (u32 exponent : { 0u, 1u, 24u, 127u }) {
        u32 answered = 0, asked = 0;
        for (u32 mantissa = 0; mantissa < (1u << 23); mantissa += 4) {
            GXF32x4 rho2;
            for (int lane = 0; lane < 4; lane++)
                rho2[lane] = floatOfBits((exponent + 127) << 23 | (mantissa + lane));
            const GXF32x4 estimate = gxLog2Lanes(rho2);
            const GXS32x4 need = rho2 > 1.0f;   // as sampling asks: above a texel
            GXF32x4 out = { -7, -7, -7, -7 };
            const GXS32x4 clear = gxDetailLanes(rho2, need, out);
            for (int lane = 0; lane < 4; lane++) {
                const f32 exact = log2f(rho2[lane]);
                // The estimate's bound: 2^-18.5, and half a unit in the last
                // place of the result.
                const double bound = exp2(-18.5) + exp2(-24) * fabsf(estimate[lane]);
                ASSERT_LE(fabs(estimate[lane] - log2((double)rho2[lane])), bound) << rho2[lane];
                if (!need[lane]) {
                    ASSERT_EQ(clear[lane], 0);
                    continue;
                }
                asked++;
                if (!clear[lane]) {
                    ASSERT_EQ(out[lane], -7.0f) << rho2[lane];
                    continue;
                }
                answered++;
                ASSERT_EQ(floorf(256.0f * out[lane]), floorf(256.0f * (0.5f * exact))) << rho2[lane];
            }
        }
        // Only a 256th of each step at either edge is left out.
        EXPECT_GT((double)answered / asked, 0.991) << "2^" << exponent;
    }
}

// A map of `levels` levels from `size` × `size` down, each mirrored
// `mirrorS` and `mirrorT` times to the right and down (0 or 1): the texel
// at (x, y) of a level of side n is a pattern of (x, y) that changes with
// the level and differs between all neighbours.
std::vector<u8> mirroredMap(int size, int levels, int mirrorS, int mirrorT)
{
    int w = size << mirrorS, h = size << mirrorT;
    std::vector<u8> image(GXGetTexBufferSize((u16)w, (u16)h, GX_TF_RGBA8, levels > 1, (u8)levels));
    size_t offset = 0;
    for (int level = 0; level < levels; level++) {
        int n = size >> level, lw = w >> level, lh = h >> level;
        std::vector<u8> rgba((size_t)lw * lh * 4);
        for (int y = 0; y < lh; y++) {
            for (int x = 0; x < lw; x++) {
                int sx = x < n ? x : 2 * n - 1 - x, sy = y < n ? y : 2 * n - 1 - y;
                u8* p = &rgba[((size_t)y * lw + x) * 4];
                p[0] = (u8)(sx * 37 + sy * 11 + level * 50);
                p[1] = (u8)(sy * 53 + sx * 7);
                p[2] = (u8)((sx ^ sy) * 29 + level * 90);
                p[3] = (u8)(255 - sx * 5 - sy * 3);
            }
        }
        gxEncodeTexture(image.data() + offset, GX_TF_RGBA8, lw, lh, rgba.data(), nullptr);
        offset += gxTexLevelSize(GX_TF_RGBA8, lw, lh);
    }
    return image;
}

// A frame of kW × kH begun for one stage reading map 0 through the first
// coordinate, with positions and coordinates sent directly.
void beginTexturedFrame()
{
    beginGXFrame(kW, kH, { 0, 0, 0, 255 });
    GXSetNumChans(0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
}

// A floor in perspective (near pixels magnify the map, far ones minify
// it) with texture coordinates from -3 to 5 times `scaleS` across and
// `scaleT` down, drawn with `obj` and read back from the EFB whole; in a
// frame begun here, or (not `begin`) as the caller began it.
std::vector<u8> drawFloor(GXTexObj& obj, f32 scaleS, f32 scaleT, bool begin = true)
{
    if (begin)
        beginTexturedFrame();
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition3f32(-6, -1, -1.2f); GXTexCoord2f32(-3 * scaleS, -3 * scaleT);
    GXPosition3f32(6, -1, -1.2f);  GXTexCoord2f32(5 * scaleS, -3 * scaleT);
    GXPosition3f32(6, -1, -40);    GXTexCoord2f32(5 * scaleS, 5 * scaleT);
    GXPosition3f32(-6, -1, -40);   GXTexCoord2f32(-3 * scaleS, 5 * scaleT);
    std::vector<u8> efb(GXGetTexBufferSize(kW, kH, GX_TF_RGBA8, GX_FALSE, 0));
    GXSetTexCopySrc(0, 0, kW, kH);
    GXSetTexCopyDst(kW, kH, GX_TF_RGBA8, GX_FALSE);
    GXCopyTex(efb.data(), GX_FALSE);
    GXDrawDone();
    return efb;
}

TEST(GXSampleWrap, MirroredMapsDrawAsTheirMirroredLayoutRepeated)
{
    static const struct {
        GXTexFilter minFilter, magFilter;
        int levels;
    } kFilters[] = {
        { GX_LINEAR, GX_LINEAR, 1 },         { GX_NEAR, GX_NEAR, 1 },           { GX_NEAR, GX_LINEAR, 1 },
        { GX_LIN_MIP_LIN, GX_LINEAR, 4 },    { GX_LIN_MIP_NEAR, GX_LINEAR, 4 }, { GX_NEAR_MIP_LIN, GX_NEAR, 4 },
        { GX_NEAR_MIP_NEAR, GX_LINEAR, 4 },
    };
    const int kSize = 16;
    for (const auto& f : kFilters) {
        for (int mirrorT = 0; mirrorT < 2; mirrorT++) {
            // Mirrored across (and down, or repeated down), against the
            // laid-out map repeated both ways at half the coordinates.
            GXTexWrapMode wrapT = mirrorT ? GX_MIRROR : GX_REPEAT;
            std::vector<u8> plain = mirroredMap(kSize, f.levels, 0, 0);
            std::vector<u8> laidOut = mirroredMap(kSize, f.levels, 1, mirrorT);
            GXTexObj mirrored, repeated;
            bool mip = f.levels > 1;
            GXInitTexObj(&mirrored, plain.data(), kSize, kSize, GX_TF_RGBA8, GX_MIRROR, wrapT, mip);
            GXInitTexObjLOD(&mirrored, f.minFilter, f.magFilter, 0, (f32)(f.levels - 1), 0, GX_FALSE, GX_FALSE,
                            GX_ANISO_1);
            GXInitTexObj(&repeated, laidOut.data(), kSize * 2, (u16)(kSize << mirrorT), GX_TF_RGBA8, GX_REPEAT,
                         GX_REPEAT, mip);
            GXInitTexObjLOD(&repeated, f.minFilter, f.magFilter, 0, (f32)(f.levels - 1), 0, GX_FALSE, GX_FALSE,
                            GX_ANISO_1);
            std::vector<u8> want = drawFloor(repeated, 0.5f, mirrorT ? 0.5f : 1.0f);
            std::vector<u8> got = drawFloor(mirrored, 1.0f, 1.0f);
            ASSERT_EQ(want.size(), got.size());
            // The floor covers much of the frame in many colours.
            std::vector<u32> colours;
            for (size_t i = 0; i + 64 <= want.size(); i += 64)
                colours.push_back((u32)want[i + 1] << 16 | (u32)want[i + 32] << 8 | want[i + 33]);
            std::sort(colours.begin(), colours.end());
            EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 100);
            size_t differing = 0;
            for (size_t i = 0; i < want.size(); i++)
                differing += want[i] != got[i];
            EXPECT_EQ(differing, 0u) << "filters " << f.minFilter << "/" << f.magFilter << ", mirrored down "
                                     << mirrorT;
        }
    }
}

// Texture memory rewritten between loads, as copies into render textures
// are every frame: the map decoded again from its changed tiles (or whole,
// for a new palette) must draw exactly as the same bytes at an address
// never seen before, which are decoded from scratch.
TEST(GXTextureCache, TextureMemoryRewrittenInPlaceDrawsAsAFreshLoad)
{
    const int kSize = 16, kLevels = 4;
    std::vector<u8> other = mirroredMap(kSize, kLevels, 0, 0);
    for (size_t i = 0; i < other.size(); i++)
        other[i] = (u8)(other[i] * 7 + i);
    const size_t level0 = gxTexLevelSize(GX_TF_RGBA8, kSize, kSize);
    static const struct {
        const char* what;
        size_t from, bytes;   // the range of `other` written over the map
    } kEdits[] = {
        { "as loaded", 0, 0 },
        { "one tile of the top level", 64 * 5, 64 },
        { "the third level", level0 + level0 / 4, level0 / 16 },
        { "every byte", 0, 0x7FFFFFFF },
    };
    std::vector<u8> map = mirroredMap(kSize, kLevels, 0, 0);
    std::vector<u8> last;
    for (const auto& edit : kEdits) {
        size_t end = edit.from + edit.bytes < map.size() ? edit.from + edit.bytes : map.size();
        memcpy(map.data() + edit.from, other.data() + edit.from, end - edit.from);
        std::vector<u8> fresh(map);
        GXTexObj kept, anew;
        GXInitTexObj(&kept, map.data(), kSize, kSize, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, GX_TRUE);
        GXInitTexObjLOD(&kept, GX_LIN_MIP_LIN, GX_LINEAR, 0, kLevels - 1, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXInitTexObj(&anew, fresh.data(), kSize, kSize, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, GX_TRUE);
        GXInitTexObjLOD(&anew, GX_LIN_MIP_LIN, GX_LINEAR, 0, kLevels - 1, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        std::vector<u8> got = drawFloor(kept, 1.0f, 1.0f);
        EXPECT_TRUE(got == drawFloor(anew, 1.0f, 1.0f)) << edit.what;
        if (!last.empty()) {
            EXPECT_FALSE(got == last) << edit.what << " changed nothing drawn";
        }
        last = got;
    }
}

// The same for maps of one level whose sides are not a multiple of their
// tiles, in formats of 32-byte tiles (compared and kept in lanes) and of
// 64: a tile rewritten, then every byte.
TEST(GXTextureCache, MapsOfEveryTileSizeRewrittenInPlaceDrawAsAFreshLoad)
{
    static const u32 kFormats[] = { GX_TF_RGB565, GX_TF_I8, GX_TF_IA4, GX_TF_I4, GX_TF_CMPR, GX_TF_RGB5A3, GX_TF_RGBA8 };
    const int kWidth = 13, kHeight = 10;
    for (u32 format : kFormats) {
        const size_t bytes = gxTexLevelSize(format, kWidth, kHeight);
        std::vector<u8> map(bytes), last;
        for (size_t i = 0; i < bytes; i++)
            map[i] = (u8)(i * 29 + (i >> 3) * 7);
        for (int edit = 0; edit < 3; edit++) {
            if (edit == 1)
                for (size_t i = 16; i < 32; i++)
                    map[i] ^= 0xC3;   // the second half of the first tile's first 32 bytes
            if (edit == 2)
                for (size_t i = 0; i < bytes; i++)
                    map[i] = (u8)(map[i] * 5 + 17);
            std::vector<u8> fresh(map);
            GXTexObj kept, anew;
            GXInitTexObj(&kept, map.data(), kWidth, kHeight, (GXTexFmt)format, GX_CLAMP, GX_CLAMP, GX_FALSE);
            GXInitTexObj(&anew, fresh.data(), kWidth, kHeight, (GXTexFmt)format, GX_CLAMP, GX_CLAMP, GX_FALSE);
            std::vector<u8> got = drawFloor(kept, 0.25f, 0.25f);
            EXPECT_TRUE(got == drawFloor(anew, 0.25f, 0.25f)) << "format " << format << ", edit " << edit;
            if (!last.empty()) {
                EXPECT_FALSE(got == last) << "format " << format << ", edit " << edit << " changed nothing drawn";
            }
            last = got;
        }
    }
}

// Every RGB565 value decodes to each field scaled to 0..255 rounded down
// (v * 255 / 31, v * 255 / 63) and opaque, in levels whose sides are and
// are not a multiple of the 4 × 4 tile.
TEST(GXTextureDecode, Rgb565TexelsScaleEveryField)
{
    static const struct {
        int width, height;
    } kSizes[] = { { 256, 256 }, { 13, 7 }, { 5, 3 }, { 1, 1 } };
    for (const auto& size : kSizes) {
        const int w = size.width, h = size.height, tilesX = (w + 3) / 4;
        std::vector<u8> image(gxTexLevelSize(GX_TF_RGB565, w, h));
        // At 256 × 256 every value once.
        for (size_t i = 0; i < image.size() / 2; i++) {
            const u16 v = (u16)(i * 40503u);
            image[i * 2] = (u8)(v >> 8);
            image[i * 2 + 1] = (u8)v;
        }
        std::vector<u8> rgba((size_t)w * h * 4);
        ASSERT_TRUE(gxDecodeTexture(image.data(), GX_TF_RGB565, w, h, nullptr, 0, 0, rgba.data()));
        int differing = 0;
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                const size_t at = ((size_t)(y / 4) * tilesX + x / 4) * 32 + ((y % 4) * 4 + x % 4) * 2;
                const u32 v = (u32)image[at] << 8 | image[at + 1];
                const u8 want[4] = { (u8)((v >> 11) * 255 / 31), (u8)(((v >> 5) & 63) * 255 / 63),
                                     (u8)((v & 31) * 255 / 31), 255 };
                differing += memcmp(want, &rgba[((size_t)y * w + x) * 4], 4) != 0;
            }
        }
        EXPECT_EQ(differing, 0) << w << "x" << h;
    }
}

// The EFB's colours, row by row, three bytes a pixel.
std::vector<u8> efbColours()
{
    std::vector<u8> efb;
    for (int y = 0; y < kH; y++) {
        for (int x = 0; x < kW; x++) {
            GXColor c = gxEfbColor(x, y);
            efb.insert(efb.end(), { c.r, c.g, c.b });
        }
    }
    return efb;
}

// Two quads of a floor, the left and the right half, each drawn after
// load(half) loads map 0, queued together and drawn at the end; answers
// the EFB's colours.
std::vector<u8> drawHalves(const std::function<void(int half)>& load)
{
    beginTexturedFrame();
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    for (int half = 0; half < 2; half++) {
        load(half);
        f32 x0 = half ? 0.0f : -6.0f, x1 = half ? 6.0f : 0.0f;
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        GXPosition3f32(x0, -1, -1.2f); GXTexCoord2f32(0, 0);
        GXPosition3f32(x1, -1, -1.2f); GXTexCoord2f32(3, 0);
        GXPosition3f32(x1, -1, -40);   GXTexCoord2f32(3, 3);
        GXPosition3f32(x0, -1, -40);   GXTexCoord2f32(0, 3);
    }
    GXDrawDone();
    return efbColours();
}

// The same for a colour-indexed map: its indices rewritten, then its
// palette loaded anew over the old one.
TEST(GXTextureCache, IndexedTextureRedrawsWithNewIndicesAndANewPalette)
{
    const int kSize = 16;
    std::vector<u8> indices(GXGetTexBufferSize(kSize, kSize, GX_TF_C8, GX_FALSE, 0));
    for (size_t i = 0; i < indices.size(); i++)
        indices[i] = (u8)(i * 5 % 64);
    std::vector<u8> palette(256 * 2);
    std::vector<u8> last;
    for (int step = 0; step < 3; step++) {
        if (step == 1)
            indices[40] ^= 0x21;   // one tile's index
        for (size_t i = 0; i < palette.size(); i++)
            palette[i] = (u8)(i * 13 + (step == 2 ? 91 : 0));
        std::vector<u8> fresh[2] = { indices, indices };
        auto draw = [&](const u8* left) {
            return drawHalves([&](int half) {
                GXTlutObj tlut;
                GXInitTlutObj(&tlut, palette.data(), GX_TL_RGB565, 256);
                GXLoadTlut(&tlut, GX_TLUT0);
                GXTexObj obj;
                GXInitTexObjCI(&obj, half ? fresh[1].data() : left, kSize, kSize, GX_TF_C8, GX_REPEAT, GX_REPEAT,
                               GX_FALSE, GX_TLUT0);
                GXLoadTexObj(&obj, GX_TEXMAP0);
            });
        };
        // The map kept across the steps on the left, against bytes never
        // loaded before.
        std::vector<u8> got = draw(indices.data());
        EXPECT_TRUE(got == draw(fresh[0].data())) << "step " << step;
        if (!last.empty()) {
            EXPECT_FALSE(got == last) << "step " << step << " changed nothing drawn";
        }
        last = got;
    }
}

// A draw still queued holds the texels it was set up with: texture memory
// rewritten and loaded again into the same map before the queue is drawn
// changes only the draws after it.
TEST(GXTextureCache, QueuedDrawKeepsTheTexelsOfItsLoad)
{
    const int kSize = 16;
    std::vector<u8> first = mirroredMap(kSize, 1, 0, 0), second(first.size());
    for (size_t i = 0; i < second.size(); i++)
        second[i] = (u8)(first[i] ^ 0x5A);
    // The left half drawn from `left`, the right from `right`; in place,
    // the left's bytes are rewritten with the right's before the right half.
    auto draw = [&](const std::vector<u8>& left, const std::vector<u8>& right, bool inPlace) {
        std::vector<u8> map(left), other(right);
        return drawHalves([&](int half) {
            if (half == 1 && inPlace)
                memcpy(map.data(), right.data(), map.size());
            GXTexObj obj;
            GXInitTexObj(&obj, (half == 1 && !inPlace ? other : map).data(), kSize, kSize, GX_TF_RGBA8, GX_REPEAT,
                         GX_REPEAT, GX_FALSE);
            GXLoadTexObj(&obj, GX_TEXMAP0);
        });
    };
    std::vector<u8> want = draw(first, second, false);
    EXPECT_FALSE(want == draw(first, first, false));
    EXPECT_TRUE(want == draw(first, second, true));
}

// ---- Texels laid out for sampling --------------------------------------------------

// A map of w × h with `levels` levels in the 32-bit format, every texel of
// a level unlike its neighbours and the levels unlike each other; `plain`
// gets each level's texels in rows (red in the low byte).
std::vector<u8> patternMap(int w, int h, int levels, std::vector<std::vector<u32>>& plain)
{
    std::vector<u8> image(GXGetTexBufferSize((u16)w, (u16)h, GX_TF_RGBA8, levels > 1, (u8)levels));
    plain.clear();
    size_t offset = 0;
    for (int level = 0; level < levels; level++) {
        std::vector<u32> texels((size_t)w * h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                texels[(size_t)y * w + x] = ((u32)(x * 37 + y * 11 + level * 50) & 255) |
                                            ((u32)(y * 53 + x * 7 + level * 20) & 255) << 8 |
                                            ((u32)((x ^ y) * 29 + level * 90) & 255) << 16 |
                                            ((u32)(255 - x * 5 - y * 3 - level * 9) & 255) << 24;
        gxEncodeTexture(image.data() + offset, GX_TF_RGBA8, w, h, (const u8*)texels.data(), nullptr);
        offset += gxTexLevelSize(GX_TF_RGBA8, w, h);
        plain.push_back(texels);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return image;
}

int wrapPlain(int i, int n, int mode)
{
    if (mode == GX_REPEAT)
        return (i % n + n) % n;
    if (mode == GX_MIRROR) {
        int k = (i % (2 * n) + 2 * n) % (2 * n);
        return k < n ? k : 2 * n - 1 - k;
    }
    return std::min(std::max(i, 0), n - 1);
}

// One level sampled from its plain rows: the nearest texel, or each
// channel of the four around (u, v) weighted in 256ths across and down,
// rounded once.
u32 sampleLevelPlain(const std::vector<u32>& texels, int w, int h, f32 s, f32 t, bool linear, int wrapS, int wrapT)
{
    f32 u = s * w, v = t * h;
    auto at = [&](int x, int y) { return texels[(size_t)wrapPlain(y, h, wrapT) * w + wrapPlain(x, w, wrapS)]; };
    if (!linear)
        return at((int)floorf(u), (int)floorf(v));
    int fu = (int)floorf(u * 256.0f - 128.0f), fv = (int)floorf(v * 256.0f - 128.0f);
    int x = fu >> 8, y = fv >> 8, ax = fu & 255, ay = fv & 255;
    u32 out = 0;
    for (int k = 0; k < 32; k += 8) {
        auto c = [&](int dx, int dy) { return (u32)(at(x + dx, y + dy) >> k & 255); };
        u32 top = c(0, 0) * (256 - ax) + c(1, 0) * ax, bottom = c(0, 1) * (256 - ax) + c(1, 1) * ax;
        out |= ((top * (256 - ay) + bottom * ay + 32768) >> 16) << k;
    }
    return out;
}

const GXTexWrapMode kWrapModes[] = { GX_CLAMP, GX_REPEAT, GX_MIRROR };

// Every level of maps of many shapes (powers of two or not, one texel wide
// or high), in every pair of wrap modes, by both filters and between two
// levels, at points on and off the map's edges: sampling must read the
// texels the plain rows hold there.
TEST(GXSampleLayout, EveryLevelWrapAndFilterReadsThePlainTexels)
{
    static const struct {
        int w, h, levels;
    } kShapes[] = { { 8, 8, 4 }, { 6, 5, 3 }, { 1, 4, 3 }, { 4, 1, 3 }, { 1, 1, 1 }, { 16, 2, 5 } };
    beginGXFrame(kW, kH, { 0, 0, 0, 255 });
    for (const auto& shape : kShapes) {
        std::vector<std::vector<u32>> plain;
        std::vector<u8> image = patternMap(shape.w, shape.h, shape.levels, plain);
        for (GXTexWrapMode wrapS : kWrapModes) {
            for (GXTexWrapMode wrapT : kWrapModes) {
                for (int level = 0; level < shape.levels; level++) {
                    const int w = std::max(shape.w >> level, 1), h = std::max(shape.h >> level, 1);
                    for (int filter = 0; filter < 3; filter++) {
                        // The level alone, nearest or linear; or a quarter
                        // of the way to the next, linear in both.
                        const bool linear = filter > 0, between = filter == 2 && level + 1 < shape.levels;
                        const f32 lod = level + (between ? 0.25f : 0.0f);
                        GXTexObj obj;
                        GXInitTexObj(&obj, image.data(), (u16)shape.w, (u16)shape.h, GX_TF_RGBA8, wrapS, wrapT,
                                     shape.levels > 1);
                        GXInitTexObjLOD(&obj, linear ? GX_LIN_MIP_LIN : GX_NEAR_MIP_NEAR, linear ? GX_LINEAR : GX_NEAR,
                                        lod, (f32)(shape.levels - 1), 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
                        GXLoadTexObj(&obj, GX_TEXMAP0);
                        SGXSampler sampler;
                        gxMapSampler(0, sampler);
                        ASSERT_TRUE(sampler.levels);
                        int wrong = 0;
                        for (f32 t = -1.3f; t < 2.3f; t += 0.0371f) {
                            for (f32 s = -1.3f; s < 2.3f; s += 0.0419f) {
                                u32 want = sampleLevelPlain(plain[level], w, h, s, t, linear, wrapS, wrapT);
                                if (between) {
                                    u32 next = sampleLevelPlain(plain[level + 1], std::max(w / 2, 1),
                                                                std::max(h / 2, 1), s, t, true, wrapS, wrapT);
                                    u32 mixed = 0;
                                    for (int k = 0; k < 32; k += 8)
                                        mixed |= (((want >> k & 255) * 192 + (next >> k & 255) * 64 + 128) >> 8) << k;
                                    want = mixed;
                                }
                                wrong += gxSample(sampler, s, t, lod) != want;
                            }
                        }
                        EXPECT_EQ(wrong, 0) << shape.w << " x " << shape.h << ", wrap " << wrapS << "/" << wrapT
                                            << ", level " << level << ", filter " << filter;
                    }
                }
            }
        }
    }
    GXDrawDone();
}

// The floor of drawFloor with each stage's texels sampled lane by lane at
// the same coordinates (an indirect stage that only adds the previous
// stage's offset, which is 0, takes the per-pixel path of gxSample), or
// by the pixel stages' own samplers.
std::vector<u8> drawFloorLaneByLane(GXTexObj& obj, f32 scaleS, f32 scaleT)
{
    beginTexturedFrame();
    GXSetNumIndStages(1);
    GXSetTevIndirect(GX_TEVSTAGE0, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_NONE, GX_ITM_OFF, GX_ITW_OFF, GX_ITW_OFF, GX_TRUE,
                     GX_FALSE, GX_ITBA_OFF);
    return drawFloor(obj, scaleS, scaleT, false);
}

// The floor drawn through the pixel stages' samplers (got) against the one
// sampled pixel by pixel (want): drawn, in more colours than a few texels
// make (nearest, a 1 x 8 map makes a dozen), and the same in every byte.
::testing::AssertionResult sameDrawnFloor(const std::vector<u8>& want, const std::vector<u8>& got)
{
    if (want.size() != got.size())
        return ::testing::AssertionFailure() << "sizes " << want.size() << " and " << got.size();
    std::vector<u32> colours;
    for (size_t i = 0; i + 34 <= want.size(); i += 4)
        colours.push_back((u32)want[i] << 24 | (u32)want[i + 1] << 16 | (u32)want[i + 32] << 8 | want[i + 33]);
    std::sort(colours.begin(), colours.end());
    const long distinct = std::unique(colours.begin(), colours.end()) - colours.begin();
    if (distinct <= 8)
        return ::testing::AssertionFailure() << "only " << distinct << " colours drawn";
    size_t differing = 0;
    for (size_t i = 0; i < want.size(); i++)
        differing += want[i] != got[i];
    if (differing != 0)
        return ::testing::AssertionFailure() << differing << " bytes differ";
    return ::testing::AssertionSuccess();
}

// Drawn, the same maps in every pair of wrap modes and by every filter
// (magnified near, minified far, on and off every edge) must come out of
// the pixel stages' samplers (two quads at a time, one level over eight
// lanes, the kept rows of a span) as sampled pixel by pixel.
TEST(GXSampleLayout, PixelStagesDrawAsSamplingPixelByPixel)
{
    static const struct {
        GXTexFilter minFilter, magFilter;
    } kFilters[] = { { GX_LINEAR, GX_LINEAR }, { GX_NEAR, GX_NEAR }, { GX_LIN_MIP_LIN, GX_LINEAR },
                     { GX_LIN_MIP_NEAR, GX_LINEAR }, { GX_NEAR_MIP_LIN, GX_NEAR } };
    static const struct {
        int w, h, levels;
    } kShapes[] = { { 16, 16, 5 }, { 1, 8, 4 }, { 8, 1, 4 }, { 32, 4, 3 } };
    for (const auto& shape : kShapes) {
        std::vector<std::vector<u32>> plain;
        std::vector<u8> image = patternMap(shape.w, shape.h, shape.levels, plain);
        for (GXTexWrapMode wrapS : kWrapModes) {
            for (GXTexWrapMode wrapT : kWrapModes) {
                for (const auto& f : kFilters) {
                    GXTexObj obj;
                    GXInitTexObj(&obj, image.data(), (u16)shape.w, (u16)shape.h, GX_TF_RGBA8, wrapS, wrapT, GX_TRUE);
                    GXInitTexObjLOD(&obj, f.minFilter, f.magFilter, 0, (f32)(shape.levels - 1), 0, GX_FALSE,
                                    GX_FALSE, GX_ANISO_1);
                    const std::vector<u8> want = drawFloorLaneByLane(obj, 1.0f, 1.0f);
                    EXPECT_TRUE(sameDrawnFloor(want, drawFloor(obj, 1.0f, 1.0f)))
                        << shape.w << " x " << shape.h << ", wrap " << wrapS << "/" << wrapT << ", filters "
                        << f.minFilter << "/" << f.magFilter;
                }
            }
        }
    }
}

// Trilinear maps whose bounds on the level of detail lie inside the 1/256
// steps (and on them), in both wraps the pixel stages specialise: drawn
// through the pixel stages' samplers, which take each lane's level and
// blend from its step held between the bounds', they must come out as
// sampled pixel by pixel from the level of detail itself. So too bounds
// the map's levels hold in turn: a maximum past its last level, a minimum
// above the maximum, a maximum below 0 (every sample at the top level)
// and a minimum below 0.
TEST(GXSampleLayout, TrilinearBoundsInsideStepsDrawAsSamplingPixelByPixel)
{
    static const struct {
        f32 lo, hi;
    } kBounds[] = { { 0.3f, 2.7f },   { 1.0f + 1.0f / 512, 3.0f - 1.0f / 1024 },
                    { 0.0f, 0.6f },   { 2.5f, 4.0f },
                    { 1.25f, 1.25f }, { 1.7f, 9.5f },
                    { 3.3f, 2.1f },   { 0.0f, -0.5f },
                    { -2.0f, 1.6f } };
    const int kSize = 16, kLevels = 5;
    std::vector<std::vector<u32>> plain;
    std::vector<u8> image = patternMap(kSize, kSize, kLevels, plain);
    for (GXTexWrapMode wrap : { GX_REPEAT, GX_CLAMP }) {
        for (const auto& b : kBounds) {
            GXTexObj obj;
            GXInitTexObj(&obj, image.data(), kSize, kSize, GX_TF_RGBA8, wrap, wrap, GX_TRUE);
            GXInitTexObjLOD(&obj, GX_LIN_MIP_LIN, GX_LINEAR, b.lo, b.hi, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
            const std::vector<u8> want = drawFloorLaneByLane(obj, 2.0f, 3.0f);
            EXPECT_TRUE(sameDrawnFloor(want, drawFloor(obj, 2.0f, 3.0f)))
                << "wrap " << wrap << ", bounds " << b.lo << ".." << b.hi;
        }
    }
}

// A frame that samples many maps, as a level's does (a hall's some 80),
// decodes each at its first use and keeps it: drawn again, with every map
// loaded anew, it decodes none of them and draws the same picture.
TEST(GXTextureCache, FrameOfManyMapsDecodesEachOnce)
{
    const int kMaps = 80, kSize = 4;
    std::vector<std::vector<u8>> maps;
    for (int m = 0; m < kMaps; m++) {
        std::vector<u8> rgba(kSize * kSize * 4);
        for (size_t i = 0; i < rgba.size(); i++)
            rgba[i] = i % 4 == 3 ? 255 : (u8)(m * 3 + (i % 4) * 85 + i / 4 * 7);
        maps.emplace_back(GXGetTexBufferSize(kSize, kSize, GX_TF_RGBA8, GX_FALSE, 0));
        gxEncodeTexture(maps.back().data(), GX_TF_RGBA8, kSize, kSize, rgba.data(), nullptr);
    }
    // Each map on a strip of a wall across the frame; answers the EFB's
    // colours and counts the decodes.
    auto drawFrame = [&](u32& decodes) {
        beginTexturedFrame();
        GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
        GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
        const u32 before = gxCounters().texDecodes;
        for (int m = 0; m < kMaps; m++) {
            GXTexObj obj;
            GXInitTexObj(&obj, maps[m].data(), kSize, kSize, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
            GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
            GXLoadTexObj(&obj, GX_TEXMAP0);
            const f32 x0 = -1.5f + 3.0f * m / kMaps, x1 = -1.5f + 3.0f * (m + 1) / kMaps;
            GXBegin(GX_QUADS, GX_VTXFMT0, 4);
            GXPosition3f32(x0, -1, -2); GXTexCoord2f32(0, 0);
            GXPosition3f32(x1, -1, -2); GXTexCoord2f32(1, 0);
            GXPosition3f32(x1, 1, -2);  GXTexCoord2f32(1, 1);
            GXPosition3f32(x0, 1, -2);  GXTexCoord2f32(0, 1);
        }
        GXDrawDone();
        decodes = gxCounters().texDecodes - before;
        return efbColours();
    };
    u32 firstDecodes = 0, againDecodes = 0;
    const std::vector<u8> first = drawFrame(firstDecodes);
    const std::vector<u8> again = drawFrame(againDecodes);
    EXPECT_EQ(firstDecodes, (u32)kMaps);
    EXPECT_EQ(againDecodes, 0u);
    EXPECT_TRUE(first == again);
    // The strips show their own maps: a row across them has most maps'
    // colours.
    std::vector<u32> colours;
    for (int x = 0; x < kW; x++) {
        const u8* p = &first[((size_t)kH / 2 * kW + x) * 3];
        colours.push_back((u32)p[0] << 16 | p[1] << 8 | p[2]);
    }
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), kMaps / 2);
}

}  // namespace
