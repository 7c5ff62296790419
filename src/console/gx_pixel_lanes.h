// The pixel stages' lanes: the vectors of four (and, in the wide copy,
// eight) neighbouring pixels every stage works on, the planes stepped to
// a row, the sources the TEV stages read, and the 16-bit arithmetic of
// their lerps and modulations. Every value is worked out with the same
// operations in the same order whatever the lane, so a pixel is the same
// whichever thread draws it and whatever its neighbours are.

#pragma once

#include <float.h>
#include <math.h>
#include <string.h>

#include <atomic>

#ifdef __SSE4_1__
#include <smmintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/gx_internal.h"
#include "console/gx_pixel_copies.h"
#include "console/gx_sample.h"
#include "console/host_cpu.h"

// Every file of the pixel stages is compiled twice: as it is for every
// x86-64 host, and again with GX_PIXEL_WIDE defined (the build makes a
// file that defines it and includes the stage's file) with AVX2 for hosts
// that have it, where some loops work on eight lanes at once. The headers
// above stay outside the wide copy, so no function shared with other files
// is ever made of its instructions; each copy's own names live in a
// namespace of their own (GX_PIXEL_NAMESPACE), so the two link into one
// program. Both copies do the same operations on the same numbers (no
// fused multiply-adds: -ffp-contract=off), so a pixel is the same bit for
// bit whichever copy draws it.
#if GX_PIXEL_WIDE
#include <immintrin.h>
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,fma,f16c,lzcnt,movbe")
#define GX_PIXEL_COPY(name) name##Wide
#else
#define GX_PIXEL_COPY(name) name##Baseline
#endif
#define GX_PIXEL_NAMESPACE GX_PIXEL_COPY(gxPixel)

namespace GX_PIXEL_NAMESPACE {

typedef f32 v4f __attribute__((vector_size(16)));
typedef s32 v4i __attribute__((vector_size(16)));
typedef u32 v4u __attribute__((vector_size(16)));

inline v4f splatf(f32 v) { return (v4f){ v, v, v, v }; }
inline v4i splati(s32 v) { return (v4i){ v, v, v, v }; }

inline bool anyLane(v4i mask)
{
#ifdef __SSE4_1__
    return !_mm_testz_si128((__m128i)mask, (__m128i)mask);
#else
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
}

// Lanes set in a mask of whole lanes (-1 or 0).
inline u32 countLanes(v4i mask)
{
#ifdef __SSE2__
    return (u32)__builtin_popcount(_mm_movemask_ps((__m128)mask));
#else
    return (u32)-(mask[0] + mask[1] + mask[2] + mask[3]);
#endif
}

// Whether every lane of a mask of whole lanes is set.
inline bool allLanes(v4i mask)
{
#ifdef __SSE2__
    return _mm_movemask_ps((__m128)mask) == 15;
#else
    return (mask[0] & mask[1] & mask[2] & mask[3]) != 0;
#endif
}

// Not-a-number becomes 0, as in the vertex stage.
inline f32 clamp01(f32 v)
{
    return v > 0 ? (v < 1 ? v : 1) : 0;
}

// The same, as a maximum then a minimum (not-a-number fails the first
// comparison and becomes 0).
inline v4f clamp01(v4f v)
{
#ifdef __SSE2__
    // maxps answers its second operand unless the first is greater.
    return (v4f)_mm_min_ps(_mm_max_ps((__m128)v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
#else
    const v4f zero = splatf(0), one = splatf(1);
    v4f m = v > zero ? v : zero;
    return m < one ? m : one;
#endif
}

inline int clampInt(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

inline v4i clampLanes(v4i v, s32 lo, s32 hi)
{
#ifdef __SSE4_1__
    return (v4i)_mm_min_epi32(_mm_max_epi32((__m128i)v, _mm_set1_epi32(lo)), _mm_set1_epi32(hi));
#else
    const v4i l = splati(lo), h = splati(hi);
    v = v < l ? l : v;
    return v > h ? h : v;
#endif
}

#ifdef __SSE4_1__
inline v4i minLanes(v4i v, v4i hi) { return (v4i)_mm_min_epi32((__m128i)v, (__m128i)hi); }
#endif

inline v4i splatLike(v4i, s32 v) { return splati(v); }
inline v4f splatLike(v4f, f32 v) { return splatf(v); }

#if GX_PIXEL_WIDE
// Eight lanes: two neighbouring quads side by side, the first in the low
// half. Each lane sees the operations a quad's lane sees.
typedef f32 v8f __attribute__((vector_size(32)));
typedef s32 v8i __attribute__((vector_size(32)));
typedef u32 v8u __attribute__((vector_size(32)));

inline v8i splat8(s32 v) { return (v8i){ v, v, v, v, v, v, v, v }; }
inline v8f splat8f(f32 v) { return (v8f){ v, v, v, v, v, v, v, v }; }
inline v8i splatLike(v8i, s32 v) { return splat8(v); }
inline v8f splatLike(v8f, f32 v) { return splat8f(v); }

// Four lanes of a, then four of b.
inline v8i joinLanes(v4i a, v4i b) { return (v8i)_mm256_set_m128i((__m128i)b, (__m128i)a); }
inline v8f joinLanes(v4f a, v4f b) { return (v8f)_mm256_set_m128((__m128)b, (__m128)a); }
inline v4i lowLanes(v8i v) { return (v4i)_mm256_castsi256_si128((__m256i)v); }
inline v4i highLanes(v8i v) { return (v4i)_mm256_extracti128_si256((__m256i)v, 1); }
inline v4f lowLanes(v8f v) { return (v4f)_mm256_castps256_ps128((__m256)v); }
inline v4f highLanes(v8f v) { return (v4f)_mm256_extractf128_ps((__m256)v, 1); }

inline bool anyLane(v8i mask) { return !_mm256_testz_si256((__m256i)mask, (__m256i)mask); }
inline u32 countLanes(v8i mask) { return (u32)__builtin_popcount(_mm256_movemask_ps((__m256)mask)); }
inline bool allLanes(v8i mask) { return _mm256_movemask_ps((__m256)mask) == 255; }

inline v8f clamp01(v8f v)
{
    return (v8f)_mm256_min_ps(_mm256_max_ps((__m256)v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

inline v8i minLanes(v8i v, v8i hi) { return (v8i)_mm256_min_epi32((__m256i)v, (__m256i)hi); }

inline v8i clampLanes(v8i v, s32 lo, s32 hi)
{
    return (v8i)_mm256_min_epi32(_mm256_max_epi32((__m256i)v, _mm256_set1_epi32(lo)), _mm256_set1_epi32(hi));
}
#endif

// Four (or eight) pixels of an EFB row, those outside `mask` kept: a full
// mask stores without reading the row first (the read would wait on memory
// that the store alone never waits for).
template <class V>
inline void storeLanes(u32* row, V mask, V value)
{
    if (!allLanes(mask)) {
        V old;
        memcpy(&old, row, sizeof old);
        value = mask ? value : old;
    }
    memcpy(row, &value, sizeof value);
}

// The float lanes of a vector of whole-number lanes.
template <class V> struct SFloatLanes;
template <> struct SFloatLanes<v4i> { typedef v4f type; };
#if GX_PIXEL_WIDE
template <> struct SFloatLanes<v8i> { typedef v8f type; };
#endif

// A plane made ready for a row: a0 and dx in every lane, and the row's
// dy·y worked out once. The wide copy keeps eight lanes, which its
// arithmetic reads straight from memory (four lanes kept would need a load
// that broadcasts them for each use); four-lane work reads the first four.
struct SPlaneLanes {
#if GX_PIXEL_WIDE
    v8f a0, dx, dyPy;
#else
    v4f a0, dx, dyPy;
#endif
};

// The first four lanes of a plane's values.
inline const v4f& quadLanes(const v4f& v) { return v; }
#if GX_PIXEL_WIDE
inline const v4f& quadLanes(const v8f& v) { return gxConstantLanes<v4f>(v); }
#endif

inline v4f planeAt(const SPlaneLanes& p, v4f px)
{
    return quadLanes(p.a0) + quadLanes(p.dx) * px + quadLanes(p.dyPy);
}

#if GX_PIXEL_WIDE
inline v8f planeAt(const SPlaneLanes& p, v8f px)
{
    return p.a0 + p.dx * px + p.dyPy;
}
#endif

enum { kMaxPlanes = 2 + 8 + 24 + 1 };

// ---- TEV --------------------------------------------------------------------------------

// What the stages read for four pixels: every input of a stage is one of
// these sources (gxCompileTevSources numbers them).
enum {
    kSrcReg = 0,        // register r, component k at r·4 + k (r 0 is the previous colour)
    kSrcTex = 16,       // the stage's texel, swapped
    kSrcRas = 20,       // the rasterised colours: channel c, component k at c·4 + k
    kSrcZero = 28,
    kSrcOne = 29,
    kSrcHalf = 30,
    kSrcKonst = 31,     // stage i's constant colour and alpha at i·4
    kSources = kSrcKonst + GX_MAX_TEVSTAGE * 4,
};

// How a stage combines its inputs: d clamped, d + lerp clamped (the usual
// add with no bias or scale), any of the operations, a comparison, or b·c
// alone (a and d zero: the modulations, where neither clamp changes the
// product of two bytes).
enum { kCombineCopy, kCombinePlain, kCombineAny, kCombineCompare, kCombineModulate };

// Draws whose stages are a chain of modulations (the lit walls and their
// lamp passes) run a body made for them: each stage's colour is its
// texel's times a colour, the first stage's a rasterised one, each later
// stage's the one the stage before made, and only the last stage's colour
// and alpha are read after. A later stage may instead add its texel
// weighting its constant colour to the one the stage before made, held to
// 255 (a glow map over a lit one: SGXDrawSetup::chainAdds). The alpha is
// the last texel's (kChainAlphaTexel) or the first stage's texel's times
// the rasterised alpha, which the later stages pass on (kChainAlphaLit).
enum { kChainNone, kChainAlphaTexel, kChainAlphaLit };

// Draws of one stage that pass their texel's colour straight through (the
// frame drawn back for the post effects, screen corners put back, sprites)
// run a body made for them too: the alpha is the texel's
// (kUnlitAlphaTexel) or one byte for the draw (kUnlitAlphaConstant).
enum { kUnlitNone, kUnlitAlphaTexel, kUnlitAlphaConstant };

struct SChainRows;

struct SQuad {
    v4i src[kSources];
    v4f s[8], t[8];             // texture coordinates (normalised) by coordinate
    v4f dsdx[8], dtdx[8], dsdy[8], dtdy[8];
    f32 prevTexel[4][2];        // indirect offsets carried to the next stage, by lane
    SChainRows* chainRows;      // what a chain of stages decides once for the rows (the wide copy's)
};

#if GX_PIXEL_WIDE
// What the stages read for two quads side by side, for draws whose stages
// read interpolated coordinates only (SQuad's, by coordinate).
struct SWideQuad {
    v8i src[kSources];
    v8f s[8], t[8];
    v8f dsdx[8], dtdx[8], dsdy[8], dtdy[8];
    int chainLead;              // the stage a chain samples first (chainWords), -1 for none
    v8i rowTexels[3];           // a chain's stage's texels where they are the same along the span (SSpanKinds)
    u32 rowReady;               // bit i: stage i's are there
};
#endif

// The sources that stay the same over a draw.
template <class Q>
void setUpConstantSources(const SGXDrawSetup& s, Q& q)
{
    q.src[kSrcZero] = splatLike(q.src[kSrcZero], 0);
    q.src[kSrcOne] = splatLike(q.src[kSrcOne], 255);
    q.src[kSrcHalf] = splatLike(q.src[kSrcHalf], 128);
    for (int i = 0; i < s.stages; i++)
        for (int k = 0; k < 4; k++)
            q.src[kSrcKonst + i * 4 + k] = splatLike(q.src[kSrcKonst], s.stage[i].konst[k]);
}

// x·y for x and y within 16 bits signed (y not negative): one multiply-add
// of 16-bit halves, the upper halves of y being 0.
inline v4i mul16(v4i x, v4i y)
{
#ifdef __SSE2__
    return (v4i)_mm_madd_epi16((__m128i)x, (__m128i)y);
#else
    return x * y;
#endif
}

#if GX_PIXEL_WIDE
inline v8i mul16(v8i x, v8i y) { return (v8i)_mm256_madd_epi16((__m256i)x, (__m256i)y); }
#endif

#ifdef __SSSE3__
// Whole-number lanes as pairs of 16-bit halves: the lerps below keep every
// value in a lane's lower half, its upper half 0.
inline v4i add16(v4i x, v4i y) { return (v4i)_mm_add_epi16((__m128i)x, (__m128i)y); }
inline v4i sub16(v4i x, v4i y) { return (v4i)_mm_sub_epi16((__m128i)x, (__m128i)y); }
inline v4i adds16(v4i x, v4i y) { return (v4i)_mm_adds_epi16((__m128i)x, (__m128i)y); }
// (x·y + 2^14) >> 15 of each signed half.
inline v4i mulRound15(v4i x, v4i y) { return (v4i)_mm_mulhrs_epi16((__m128i)x, (__m128i)y); }
#endif

#if GX_PIXEL_WIDE
inline v8i add16(v8i x, v8i y) { return (v8i)_mm256_add_epi16((__m256i)x, (__m256i)y); }
inline v8i sub16(v8i x, v8i y) { return (v8i)_mm256_sub_epi16((__m256i)x, (__m256i)y); }
inline v8i adds16(v8i x, v8i y) { return (v8i)_mm256_adds_epi16((__m256i)x, (__m256i)y); }
inline v8i mulRound15(v8i x, v8i y) { return (v8i)_mm256_mulhrs_epi16((__m256i)x, (__m256i)y); }
#endif

// The TEV's lerp of a and b by c, all 8-bit: (a·(256 − c) + b·c + 128) >> 8
// with c taken to 256 from 128 up, that is a + ((b − a)·c + 128) >> 8. The
// weight c·128 (c + 1 from 128 up, so 256·128 for 255, held to 32767) makes
// that a rounded multiply of 16-bit halves, ((b − a)·c·128 + 2^14) >> 15;
// for 255 it is (b − a)·32767, which rounds to b − a, as (b − a)·256 does.
// The sum lies between a and b: 16 bits hold it. kBytes: a, b and c are
// known to be 0..255 (the inputs are read as bytes otherwise).
template <bool kBytes, class V>
inline __attribute__((always_inline)) V lerpOf(V a, V b, V c)
{
    if (!kBytes) {
        const V byte = splatLike(a, 255);
        a &= byte;
        b &= byte;
        c &= byte;
    }
#ifdef __SSSE3__
    const V weight = adds16(c << 7, c & splatLike(c, 128));
    return add16(a, mulRound15(sub16(b, a), weight));
#else
    c += c >> 7;
    return ((a << 8) + mul16(b - a, c) + splatLike(a, 128)) >> 8;
#endif
}

template <class V>
inline V lerpLanes(V a, V b, V c)
{
    return lerpOf<false>(a, b, c);
}

// lerpOf(0, b, c): (b·c + 128) >> 8 with c taken to 256 from 128 up, from 0
// to 255.
template <bool kBytes, class V>
inline __attribute__((always_inline)) V modulateOf(V b, V c)
{
    if (!kBytes) {
        const V byte = splatLike(b, 255);
        b &= byte;
        c &= byte;
    }
#ifdef __SSSE3__
    return mulRound15(b, adds16(c << 7, c & splatLike(c, 128)));
#else
    c += c >> 7;
    return (mul16(b, c) + splatLike(b, 128)) >> 8;
#endif
}

}  // namespace GX_PIXEL_NAMESPACE
