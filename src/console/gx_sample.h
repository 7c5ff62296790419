// Texture sampling of the rasteriser, inline for the pixel stages: texel
// addressing with the wrap modes, and the one-level nearest and bilinear
// filters. Texels are RGBA bytes packed in a u32 as they lie in memory (red
// in the low byte). Only src/console/gx_*.cpp and their tests include it.
#pragma once

#include <math.h>
#include <string.h>

#ifdef __SSE4_1__
#include <smmintrin.h>
#endif

#include "console/gx_internal.h"

inline bool gxLinearMinFilter(u8 filter)
{
    return filter == GX_LINEAR || filter == GX_LIN_MIP_NEAR || filter == GX_LIN_MIP_LIN;
}

// Keeps far coordinates from overflowing the fixed-point texel address; the
// limit is an even number of repeats, so wrapping is unchanged.
inline void gxLimitCoords(f32& s, f32& t)
{
    const f32 kLimit = 1024.0f;
    s = s < -kLimit ? -kLimit : s > kLimit ? kLimit : s;
    t = t < -kLimit ? -kLimit : t > kLimit ? kLimit : t;
}

// The range a minified sample's level of detail is held to: the object's
// minimum and maximum within the levels there are.
inline void gxLodRange(const SGXSampler& o, int levels, f32& lo, f32& hi)
{
    lo = o.minLod;
    hi = o.maxLod;
    if (!(hi <= levels - 1))
        hi = (f32)(levels - 1);
    if (!(lo >= 0))
        lo = 0;
    if (lo > hi)
        lo = hi;
}

inline int gxWrapCoord(int i, int size, u8 mode)
{
    switch (mode) {
    case GX_REPEAT:
        if ((size & (size - 1)) == 0)
            return i & (size - 1);
        i %= size;
        return i < 0 ? i + size : i;
    case GX_MIRROR: {
        int period = size * 2;
        i %= period;
        if (i < 0)
            i += period;
        return i < size ? i : period - 1 - i;
    }
    default:
        return i < 0 ? 0 : i >= size ? size - 1 : i;
    }
}

inline u32 gxTexelAt(const SGXTexLevels& d, int level, int x, int y, const SGXSampler& o)
{
    int w = d.width[level], h = d.height[level];
    x = gxWrapCoord(x, w, o.wrapS);
    y = gxWrapCoord(y, h, o.wrapT);
    u32 v;
    memcpy(&v, d.rgba[level] + ((size_t)y * w + x) * 4, 4);
    return v;
}

// One level, nearest or bilinear; the filter weights have 8 fraction bits
// so that every machine makes the same texels.
inline u32 gxSampleLevel(const SGXTexLevels& d, int level, f32 s, f32 t, bool linear, const SGXSampler& o)
{
    f32 u = s * d.width[level], v = t * d.height[level];
    if (!linear)
        return gxTexelAt(d, level, (int)floorf(u), (int)floorf(v), o);
    int fu = (int)floorf(u * 256.0f - 128.0f), fv = (int)floorf(v * 256.0f - 128.0f);
    int x0 = fu >> 8, y0 = fv >> 8;
    u32 ax = fu & 255, ay = fv & 255;
    u32 c00 = gxTexelAt(d, level, x0, y0, o);
    u32 c10 = gxTexelAt(d, level, x0 + 1, y0, o);
    u32 c01 = gxTexelAt(d, level, x0, y0 + 1, o);
    u32 c11 = gxTexelAt(d, level, x0 + 1, y0 + 1, o);
    // (top·(256 − ay) + bottom·ay + 32768) >> 16 with top and bottom the
    // rows' blends c0·(256 − ax) + c1·ax: two channels at a time, red and
    // blue then green and alpha, in 16 bits across and in 32 bits down.
    const u32 m = 0x00FF00FF;
    u32 topRB = (c00 & m) * (256 - ax) + (c10 & m) * ax;
    u32 topGA = (c00 >> 8 & m) * (256 - ax) + (c10 >> 8 & m) * ax;
    u32 botRB = (c01 & m) * (256 - ax) + (c11 & m) * ax;
    u32 botGA = (c01 >> 8 & m) * (256 - ax) + (c11 >> 8 & m) * ax;
    auto spread = [](u32 x) { return (u64)(x & 0xFFFF) | (u64)(x >> 16) << 32; };
    const u64 half = 0x0000800000008000ull;
    u64 rb = (spread(topRB) * (256 - ay) + spread(botRB) * ay + half) >> 16;
    u64 ga = (spread(topGA) * (256 - ay) + spread(botGA) * ay + half) >> 16;
    return (u32)(rb & 0xFF) | (u32)(ga & 0xFF) << 8 | (u32)(rb >> 32 & 0xFF) << 16 | (u32)(ga >> 32 & 0xFF) << 24;
}

// The sample of a map whose level of detail (with its bias) is at most 0:
// the top level by the magnification filter.
inline u32 gxSampleTop(const SGXSampler& o, f32 s, f32 t)
{
    if (!o.levels || !(s == s) || !(t == t))
        return 0;
    gxLimitCoords(s, t);
    return gxSampleLevel(*o.levels, 0, s, t, o.magFilter != GX_NEAR, o);
}

typedef f32 GXF32x4 __attribute__((vector_size(16)));
typedef s32 GXS32x4 __attribute__((vector_size(16)));

// Levels of detail without the logarithm, for the lanes of `need`, whose
// squared footprints are above 1 and whose sampler has no bias. Sampling
// reads a level of detail l = log2(rho2) / 2 only through the 1/256 step
// it falls in, once held between the sampler's bounds (the level, the
// blend's fraction, the nearest level): a bound inside l's step holds l
// within that step. A lane whose l is certainly inside one step gets the
// middle of that step, which makes the same choices; the others, too near
// a step's edge for the estimate (about 1 in 30), are left out of the
// answered mask for log2f. The estimate is log2 of the mantissa, taken to
// [0.71, 1.42), by its series in (m − 1)/(m + 1) to the seventh power:
// below 2^-24 from log2, and with the rounding of the floats and the
// library's own error still far below the 2^-6 of a step kept clear at
// each edge.
inline GXS32x4 gxDetailLanes(GXF32x4 rho2, GXS32x4 need, GXF32x4& out)
{
    const GXS32x4 bits = (GXS32x4)rho2;
    const GXS32x4 mantissaBits = { 0x7FFFFF, 0x7FFFFF, 0x7FFFFF, 0x7FFFFF };
    const GXS32x4 one = { 0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000 };
    GXF32x4 m = (GXF32x4)((bits & mantissaBits) | one);
    GXS32x4 e = ((bits >> 23) & 255) - 127;
    GXS32x4 high = m > 1.41421356f;
    m = high ? m * 0.5f : m;
    e -= high;   // true lanes are -1
    GXF32x4 t = (m - 1.0f) / (m + 1.0f), t2 = t * t;
    GXF32x4 series = t * (2.8853900817779268f + t2 * (0.9617966939259756f + t2 * (0.5770780163555854f +
                                                                                  t2 * 0.41219858311113244f)));
    // 256·l = 128·log2(rho2).
    GXF32x4 steps = (__builtin_convertvector(e, GXF32x4) + series) * 128.0f;
#ifdef __SSE4_1__
    GXF32x4 floorSteps = (GXF32x4)_mm_floor_ps((__m128)steps);
#else
    GXF32x4 floorSteps = { floorf(steps[0]), floorf(steps[1]), floorf(steps[2]), floorf(steps[3]) };
#endif
    GXF32x4 inStep = steps - floorSteps;
    const f32 kEdge = 1.0f / 64;
    GXS32x4 clear = need & (inStep > kEdge) & (inStep < 1.0f - kEdge) & (steps > 0.0f) & (steps < 65536.0f);
    GXF32x4 middle = (floorSteps + 0.5f) * (1.0f / 256);
    out = clear ? middle : out;
    return clear;
}
