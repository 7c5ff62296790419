// Texture sampling of the rasteriser, inline for the pixel stages: texel
// addressing with the wrap modes, and the one-level nearest and bilinear
// filters. Texels are RGBA bytes packed in a u32 as they lie in memory (red
// in the low byte). Only src/console/gx_*.cpp and their tests include it.
#pragma once

#include <math.h>
#include <string.h>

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
    memcpy(&v, d.rgba[level] + gxTexelIndex(w, x, y) * 4, 4);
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
typedef f32 GXF32x8 __attribute__((vector_size(32)));
typedef s32 GXS32x8 __attribute__((vector_size(32)));

// The constants of gxLog2Lanes and gxDetailLanes, each in eight lanes (four
// lanes read the first four). GCC makes a splat of a float constant from a
// scalar load and a shuffle; read through a pointer it cannot see through,
// these fold into the arithmetic as memory operands.
struct SGXDetailConstants {
    GXS32x8 rootHalf, mantissa, wholeOne, partsOfStep;
    GXF32x8 one, c0, c1, c2, c3, c4, c5;
    GXF32x8 partsOfLog2, half, step;
};

// A constant in each of eight lanes.
#define GX_EIGHT(v) { v, v, v, v, v, v, v, v }

// p through a register the compiler cannot see through: a table of
// constants read through it folds into the arithmetic as memory operands,
// in place of splats made again from scalars wherever stores between the
// uses keep the compiler from holding them.
template <class T>
inline const T* gxOpaque(const T* p)
{
    __asm__("" : "+r"(p));
    return p;
}

alignas(32) inline const SGXDetailConstants kGXDetailConstants = {
    GX_EIGHT(0x3F3504F3),
    GX_EIGHT(0x7FFFFF),
    GX_EIGHT(1),
    GX_EIGHT(255),
    GX_EIGHT(1.0f),
    GX_EIGHT(1.442713499e+00f),
    GX_EIGHT(-7.211318612e-01f),
    GX_EIGHT(4.793480039e-01f),
    GX_EIGHT(-3.674899936e-01f),
    GX_EIGHT(3.221547902e-01f),
    GX_EIGHT(-2.065917403e-01f),
    GX_EIGHT(32768.0f),
    GX_EIGHT(0.5f),
    GX_EIGHT(1.0f / 256),
};

inline const SGXDetailConstants* gxDetailConstants()
{
    return gxOpaque(&kGXDetailConstants);
}

// The first lanes of a constant, as many as V has.
template <class V, class C>
inline __attribute__((always_inline)) const V& gxConstantLanes(const C& c)
{
    static_assert(sizeof(V) <= sizeof(C), "a constant has eight lanes");
    return *(const V*)&c;
}

// log2 of positive normal floats (F: four or eight lanes, I the whole
// numbers of as many), within 2^-18.5 of it and half a unit in the last
// place of the result (the polynomial's error, its arithmetic's rounding
// included, is below 2^-18.7 over every float mantissa). Vectors go by
// reference: eight lanes by value would need AVX's calling convention,
// which code outside the wide pixel stages does not have.
template <class F, class I>
inline __attribute__((always_inline)) void gxLog2LanesOf(const F& x, F& log2)
{
    const SGXDetailConstants* k = gxDetailConstants();
    const I rootHalf = gxConstantLanes<I>(k->rootHalf);
    const F one = gxConstantLanes<F>(k->one);
    // x = 2^e·m with m in [√½, √2): x's bits less those of √½ hold e in
    // their exponent field and m's bits less √½'s in their mantissa.
    const I off = (I)x - rootHalf;
    const F m = (F)((off & gxConstantLanes<I>(k->mantissa)) + rootHalf);
    const F e = __builtin_convertvector(off >> 23, F);
    // log2(1 + u) ≈ u·q(u), q of degree 5 with the least greatest error
    // over [√½ − 1, √2 − 1], in Estrin's order for a short chain.
    const F u = m - one, u2 = u * u;
    const F q = (gxConstantLanes<F>(k->c0) + gxConstantLanes<F>(k->c1) * u) +
                u2 * ((gxConstantLanes<F>(k->c2) + gxConstantLanes<F>(k->c3) * u) +
                      u2 * (gxConstantLanes<F>(k->c4) + gxConstantLanes<F>(k->c5) * u));
    log2 = e + u * q;
}

inline GXF32x4 gxLog2Lanes(GXF32x4 x)
{
    GXF32x4 log2;
    gxLog2LanesOf<GXF32x4, GXS32x4>(x, log2);
    return log2;
}

// Levels of detail without the logarithm, for the lanes of `need`, whose
// squared footprints are above 1 and whose sampler has no bias. Sampling
// reads a level of detail l = log2(rho2) / 2 only through the 1/256 step
// it falls in, once held between the sampler's bounds (the level, the
// blend's fraction, the nearest level): a bound inside l's step holds l
// within that step. A lane whose l is certainly inside one step gets that
// step, floor(256 · l), in `steps`; the others, within a 256th of a step
// of its edges (1 lane in 128), are left out of the answered mask `clear`
// for log2f. A 256th of a step is 2^-15 of log2(rho2): gxLog2Lanes' error
// (2^-18.5 and half a unit in the last place of its result) and log2f's
// own (under a unit in its last place) stay below it even for the
// largest floats, whose log2's unit in the last place is 2^-17. Each lane
// sent to log2f costs the sampler a second pass (and its caller a branch
// it cannot foresee), so the margin is kept as thin as those errors let.
template <class F, class I>
inline __attribute__((always_inline)) void gxDetailStepsOf(const F& rho2, const I& need, I& steps, I& clear)
{
    const SGXDetailConstants* k = gxDetailConstants();
    // l in 256ths of a step: 256 · 256 · log2(rho2) / 2, truncated (l > 0).
    F log2;
    gxLog2LanesOf<F, I>(rho2, log2);
    const I parts = __builtin_convertvector(log2 * gxConstantLanes<F>(k->partsOfLog2), I);
    // Clear of the step's edges: 1 to 254 256ths into it.
    clear = need & (((parts + gxConstantLanes<I>(k->wholeOne)) & gxConstantLanes<I>(k->partsOfStep)) >
                    gxConstantLanes<I>(k->wholeOne));
    steps = parts >> 8;
}

// The same as levels of detail: an answered lane gets the middle of its
// step, which makes the same choices.
template <class F, class I>
inline __attribute__((always_inline)) void gxDetailLanesOf(const F& rho2, const I& need, F& out, I& clear)
{
    const SGXDetailConstants* k = gxDetailConstants();
    I steps;
    gxDetailStepsOf<F, I>(rho2, need, steps, clear);
    const F middle =
        (__builtin_convertvector(steps, F) + gxConstantLanes<F>(k->half)) * gxConstantLanes<F>(k->step);
    out = clear ? middle : out;
}

inline GXS32x4 gxDetailLanes(GXF32x4 rho2, GXS32x4 need, GXF32x4& out)
{
    GXS32x4 clear;
    gxDetailLanesOf(rho2, need, out, clear);
    return clear;
}

inline GXS32x4 gxDetailSteps(GXF32x4 rho2, GXS32x4 need, GXS32x4& steps)
{
    GXS32x4 clear;
    gxDetailStepsOf(rho2, need, steps, clear);
    return clear;
}
