// Texture sampling of the rasteriser, inline for the pixel stages: texel
// addressing with the wrap modes, and the one-level nearest and bilinear
// filters. Texels are RGBA bytes packed in a u32 as they lie in memory (red
// in the low byte). Only src/console/gx_*.cpp include it.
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
