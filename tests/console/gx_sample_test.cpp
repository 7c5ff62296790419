// The level of detail worked out without the logarithm (gxDetailLanes):
// every lane it answers must make the choices sampling makes from
// log2f's level of detail, over footprints from 1 texel to infinity and
// against bounds on and between the 1/256 steps.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "console/gx_sample.h"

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
            for (int lane = 0; lane < 4; lane++) {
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

}  // namespace
