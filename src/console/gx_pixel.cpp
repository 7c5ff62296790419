// The software rasteriser's pixel stages: for each row of a queued triangle
// the span of pixels inside it, then, four neighbouring pixels at a time,
// depth, the interpolated colours and texture coordinates, the TEV combiner,
// fog, the alpha test and the blend into the EFB. Every value is worked out
// with the same operations in the same order whatever the lane, so a pixel
// is the same whichever thread draws it and whatever its neighbours are.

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

// The stages below are compiled twice: as they are for every x86-64 host,
// and again (gx_pixel_wide.cpp defines GX_PIXEL_WIDE) with AVX2 for hosts
// that have it, where some loops work on eight lanes at once. The headers
// above stay outside the wide copy, so no function shared with other files
// is ever made of its instructions. Both copies do the same operations on
// the same numbers (no fused multiply-adds: -ffp-contract=off), so a pixel
// is the same bit for bit whichever copy draws it.
#if GX_PIXEL_WIDE
#include <immintrin.h>
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,fma,f16c,lzcnt,movbe")
#define GX_PIXEL_COPY(name) name##Wide
#else
#define GX_PIXEL_COPY(name) name##Baseline
#endif

namespace {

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

// One TEV operation on one component: d ± lerp(a, b, c) with bias and scale.
// a, b and c are 8-bit, d and the result up to 11 bits signed.
template <class V>
inline __attribute__((always_inline)) V tevCombine(V a, V b, V c, V d, u8 op, u8 bias, u8 scale, u8 clamp,
                                                   bool lerpZero)
{
    V v = d;
    if (!lerpZero) {
        V lerp = lerpLanes(a, b, c);
        v = op == GX_TEV_SUB ? d - lerp : d + lerp;
    }
    if (bias == GX_TB_ADDHALF)
        v += splatLike(v, 128);
    else if (bias == GX_TB_SUBHALF)
        v -= splatLike(v, 128);
    switch (scale) {
    case GX_CS_SCALE_2:  v *= splatLike(v, 2); break;
    case GX_CS_SCALE_4:  v *= splatLike(v, 4); break;
    case GX_CS_DIVIDE_2: v /= splatLike(v, 2); break;
    default: break;
    }
    return clamp ? clampLanes(v, 0, 255) : clampLanes(v, -1024, 1023);
}

// The comparison operations: d + (a op b ? c : 0), compared as one channel,
// two channels (16 bits), three (24 bits) or per component. Each input is
// three sources, red, green and blue.
template <class Q, class V>
void tevCompareColor(const Q& q, const u8 in[4][3], u8 op, V out[3])
{
    int kind = (op - GX_TEV_COMP_R8_GT) >> 1;
    bool equal = (op - GX_TEV_COMP_R8_GT) & 1;
    const V byte = splatLike(out[0], 255);
    auto value = [&](const u8 x[3]) {
        switch (kind) {
        case 0: return q.src[x[0]] & byte;
        case 1: return (q.src[x[1]] & byte) << 8 | (q.src[x[0]] & byte);
        default: return (q.src[x[2]] & byte) << 16 | (q.src[x[1]] & byte) << 8 | (q.src[x[0]] & byte);
        }
    };
    V va = value(in[0]), vb = value(in[1]);
    for (int i = 0; i < 3; i++) {
        V pass;
        if (kind == 3) {
            V ai = q.src[in[0][i]] & byte, bi = q.src[in[1][i]] & byte;
            pass = equal ? ai == bi : ai > bi;
        } else {
            pass = equal ? va == vb : va > vb;
        }
        out[i] = clampLanes(q.src[in[3][i]] + (pass & (q.src[in[2][i]] & byte)), -1024, 1023);
    }
}

// The squared footprint of a pixel in texels (the larger of its steps across
// and down), from which the level of detail is log2 / 2.
template <class F>
inline F footprintOf(F dsdx, F dtdx, F dsdy, F dtdy, const SGXSampler& sampler)
{
    f32 w = (f32)sampler.width, h = (f32)sampler.height;
    F ax = dsdx * w, ay = dtdx * h;
    F bx = dsdy * w, by = dtdy * h;
    F rho2 = ax * ax + ay * ay;
    F other = bx * bx + by * by;
    return other > rho2 ? other : rho2;
}

v4f footprint(const SQuad& q, int coord, const SGXSampler& sampler)
{
    return footprintOf(q.dsdx[coord], q.dtdx[coord], q.dsdy[coord], q.dtdy[coord], sampler);
}

f32 levelOfDetail(f32 rho2)
{
    if (!(rho2 > 0))
        return 0.0f;
    return 0.5f * log2f(rho2);
}

// The indirect offset of a stage for one pixel: the texture coordinate in
// texels moved by the indirect map's offsets, wrapped and added to the
// previous stage's. Answers it in normalised coordinates.
void indirectCoord(const SGXDrawSetup& s, const SGXTevStageSetup& st, const SQuad& q, int lane, f32 prevTexel[2],
                   f32& sOut, f32& tOut)
{
    const SGXSampler& own = s.samplers[st.map];
    int w = own.width, h = own.height;
    f32 ts = sOut * w, tv = tOut * h;   // in texels
    static const f32 kWrap[7] = { 0, 256, 128, 64, 32, 16, 0 };
    if (st.indWrapS == GX_ITW_0)
        ts = 0;
    else if (st.indWrapS > GX_ITW_OFF && st.indWrapS < GX_ITW_0)
        ts = fmodf(ts, kWrap[st.indWrapS]);
    if (st.indWrapT == GX_ITW_0)
        tv = 0;
    else if (st.indWrapT > GX_ITW_OFF && st.indWrapT < GX_ITW_0)
        tv = fmodf(tv, kWrap[st.indWrapT]);
    if (st.indMatrix >= GX_ITM_0 && st.indMatrix <= GX_ITM_2) {
        int coord = s.indTexOrder[st.indStage][0];
        int map = s.indTexOrder[st.indStage][1] & 7;
        f32 is = 0, it = 0;
        if (coord < 8) {
            f32 scaleS = (f32)(1 << s.indTexScale[st.indStage][0]);
            f32 scaleT = (f32)(1 << s.indTexScale[st.indStage][1]);
            is = q.s[coord][lane] / scaleS;
            it = q.t[coord][lane] / scaleT;
        }
        u32 packed = gxSample(s.samplers[map], is, it, 0.0f);
        const u8 texel[4] = { (u8)packed, (u8)(packed >> 8), (u8)(packed >> 16), (u8)(packed >> 24) };
        // Offsets come from alpha, blue and green, in that order.
        static const int kBits[4] = { 8, 5, 4, 3 };
        int bits = kBits[st.indFormat & 3];
        int comp[3] = { texel[3] >> (8 - bits), texel[2] >> (8 - bits), texel[1] >> (8 - bits) };
        int biasValue = st.indFormat == GX_ITF_8 ? -128 : 1;
        for (int k = 0; k < 3; k++)
            if (st.indBias & (1 << k))
                comp[k] += biasValue;
        int m = st.indMatrix - GX_ITM_0;
        f32 scale = ldexpf(1.0f, s.indMtxScale[m]);
        const f32 (*mx)[3] = s.indMtx[m];
        ts += (mx[0][0] * comp[0] + mx[0][1] * comp[1] + mx[0][2] * comp[2]) * scale;
        tv += (mx[1][0] * comp[0] + mx[1][1] * comp[1] + mx[1][2] * comp[2]) * scale;
    }
    if (st.indAddPrev) {
        ts += prevTexel[0];
        tv += prevTexel[1];
    }
    prevTexel[0] = ts;
    prevTexel[1] = tv;
    sOut = w ? ts / w : 0;
    tOut = h ? tv / h : 0;
}

inline v4f floorLanes(v4f v)
{
#ifdef __SSE4_1__
    return _mm_floor_ps(v);
#else
    return (v4f){ floorf(v[0]), floorf(v[1]), floorf(v[2]), floorf(v[3]) };
#endif
}

// The constants of the bilinear sums and the blends of levels, each in
// eight lanes (four lanes read the first four), and those of the eight-lane
// texel positions (in 256ths, less half a texel) and their limits. Read
// through a pointer the compiler cannot see through (as gxDetailConstants),
// they fold into the arithmetic as memory operands, in place of a splat
// made from a scalar for each sample.
struct SSampleConstants {
    GXS32x8 full, byte, roundRows, roundMix, flip, one;
    GXF32x8 steps, halfTexel, limit, lowLimit;
};

alignas(32) const SSampleConstants kSampleConstants = {
    GX_EIGHT(256), GX_EIGHT(255), GX_EIGHT(32768 * 256 + 32768), GX_EIGHT(128), GX_EIGHT((s32)0x80008000), GX_EIGHT(1),
    GX_EIGHT(256.0f), GX_EIGHT(128.0f), GX_EIGHT(1024.0f), GX_EIGHT(-1024.0f),
};

inline const SSampleConstants* sampleConstants()
{
    return gxOpaque(&kSampleConstants);
}

// A constant's first lanes, as many as V has.
template <class V>
inline __attribute__((always_inline)) V sampleConstant(const GXS32x8& c)
{
    return gxConstantLanes<V>(c);
}

// One texture level for each of four pixels: its size and its texels.
struct SLevelLanes {
    v4i w, h;
    const u8* texels[4];
    bool pow2;          // every lane's size is a power of two both ways
};

inline v4i wrapLanes(v4i i, v4i size, u8 mode, bool pow2)
{
    if (mode == GX_REPEAT && pow2)
        return i & (size - splati(1));
    if (mode != GX_REPEAT && mode != GX_MIRROR) {
        const v4i zero = splati(0), last = size - splati(1);
        i = i < zero ? zero : i;
        return i > last ? last : i;
    }
    for (int lane = 0; lane < 4; lane++)
        i[lane] = gxWrapCoord(i[lane], size[lane], mode);
    return i;
}

// How a specialised sampler wraps both axes: clamped, repeated over sizes
// that are powers of two (every level of such a map is), or as the
// sampler's modes say.
enum { kWrapClamp, kWrapPow2, kWrapAny };

template <int kWrap>
inline __attribute__((always_inline)) v4i wrapKind(v4i i, v4i size, u8 mode, bool pow2)
{
    if (kWrap == kWrapPow2)
        return i & (size - splati(1));
    if (kWrap == kWrapClamp) {
#ifdef __SSE4_1__
        return (v4i)_mm_min_epi32(_mm_max_epi32((__m128i)i, _mm_setzero_si128()), (__m128i)(size - splati(1)));
#else
        const v4i zero = splati(0), last = size - splati(1);
        i = i < zero ? zero : i;
        return i > last ? last : i;
#endif
    }
    return wrapLanes(i, size, mode, pow2);
}

// The wrap kind a sampler's map takes.
inline int wrapKindOf(const SGXSampler& o)
{
    if (o.wrapS == GX_CLAMP && o.wrapT == GX_CLAMP)
        return kWrapClamp;
    if (o.wrapS == GX_REPEAT && o.wrapT == GX_REPEAT && o.levels->pow2[0])
        return kWrapPow2;
    return kWrapAny;
}

inline s32 texelAt(const u8* texels, s32 index)
{
    s32 v;
    memcpy(&v, texels + (size_t)(u32)index * 4, 4);
    return v;
}

// The lanes' texels, put together in registers (lanes written one by one
// through memory would make the processor wait to read them back whole).
inline v4i gatherTexels(const SLevelLanes& level, v4i index)
{
#ifdef __SSE4_1__
    __m128i i = (__m128i)index;
    return (v4i)_mm_setr_epi32(texelAt(level.texels[0], _mm_cvtsi128_si32(i)),
                               texelAt(level.texels[1], _mm_extract_epi32(i, 1)),
                               texelAt(level.texels[2], _mm_extract_epi32(i, 2)),
                               texelAt(level.texels[3], _mm_extract_epi32(i, 3)));
#else
    return (v4i){ texelAt(level.texels[0], index[0]), texelAt(level.texels[1], index[1]),
                  texelAt(level.texels[2], index[2]), texelAt(level.texels[3], index[3]) };
#endif
}

// The first word of each lane's cell (x, y) in a level w wide (see
// SGXTexLevels): the texel there; the texel below it is the next word.
template <class V>
inline __attribute__((always_inline)) V cellIndex(V w, V x, V y)
{
    return (y * (w + splatLike(w, 1)) + x) << 1;
}

inline v4i gatherTexels(const SLevelLanes& level, v4i x, v4i y)
{
    return gatherTexels(level, cellIndex(level.w, x, y));
}

#ifdef __SSE4_1__
// The bilinear sums of four lanes from their footprints' texels, each
// lane's four as two neighbouring cells keep them (upper left, lower left,
// upper right, lower right). One byte shuffle takes two of a footprint's
// channels to 16-bit words, each row's two texels paired, so that one
// multiply-add by (256 − ax, ax) gives the rows' blends c0·(256 − ax) +
// c1·ax of both rows side by side (at most 255·256), the upper row's
// first; packed to 16 bits less 32768 (which then fit signed), the rows of
// each channel pair with (256 − ay, ay) in a second multiply-add, the
// 32768·256 taken off added back with the 32768 of the rounding: the sums
// gxSampleLevel makes, in another order, each exact up to the rounding's
// shift. Answers each lane's four bytes.
inline __attribute__((always_inline)) __m128i bilinearFour(const __m128i cells[4], __m128i wx, __m128i wy)
{
    const __m128i lowChannels = _mm_setr_epi8(0, -1, 8, -1, 4, -1, 12, -1, 1, -1, 9, -1, 5, -1, 13, -1);
    const __m128i highChannels = _mm_setr_epi8(2, -1, 10, -1, 6, -1, 14, -1, 3, -1, 11, -1, 7, -1, 15, -1);
    const SSampleConstants* c = sampleConstants();
    const __m128i flip = sampleConstant<__m128i>(c->flip), round = sampleConstant<__m128i>(c->roundRows);
    auto lane = [&](int k, __m128i across, __m128i down) __attribute__((always_inline)) {
        const __m128i low = _mm_madd_epi16(_mm_shuffle_epi8(cells[k], lowChannels), across);
        const __m128i high = _mm_madd_epi16(_mm_shuffle_epi8(cells[k], highChannels), across);
        const __m128i rows = _mm_xor_si128(_mm_packus_epi32(low, high), flip);
        return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(rows, down), round), 16);
    };
    const __m128i l0 = lane(0, _mm_shuffle_epi32(wx, 0x00), _mm_shuffle_epi32(wy, 0x00));
    const __m128i l1 = lane(1, _mm_shuffle_epi32(wx, 0x55), _mm_shuffle_epi32(wy, 0x55));
    const __m128i l2 = lane(2, _mm_shuffle_epi32(wx, 0xAA), _mm_shuffle_epi32(wy, 0xAA));
    const __m128i l3 = lane(3, _mm_shuffle_epi32(wx, 0xFF), _mm_shuffle_epi32(wy, 0xFF));
    return _mm_packus_epi16(_mm_packus_epi32(l0, l1), _mm_packus_epi32(l2, l3));
}
#endif

// The rows a linear sample of a level reads at t, lane by lane: the word
// of the first texel of the upper and of the lower row (cellIndex at x 0),
// and the lower row's weight. `paired`: in every lane the lower row is the
// one its cells keep below the upper (bottom is top + 1), so that a cell
// holds both of a footprint's rows.
struct SRowsLanes {
    v4i top, bottom;
    v4u ay;
    bool paired;
};

template <int kWrap>
inline __attribute__((always_inline)) SRowsLanes rowsAt(const SLevelLanes& level, v4f t, const SGXSampler& o)
{
    v4f v = t * __builtin_convertvector(level.h, v4f);
    v4i fv = __builtin_convertvector(floorLanes(v * 256.0f - 128.0f), v4i);
    v4i y0 = fv >> 8;
    SRowsLanes rows;
    rows.ay = (v4u)(fv & splati(255));
    const v4i stride = (level.w + splati(1)) << 1;
    if (kWrap == kWrapClamp) {
        // A lane off the top or the bottom reads its edge row twice, whose
        // weights sum to 256: the same as the edge row weighted 256 and the
        // row its cells keep below it 0. The position held between the
        // first row and the last, in 256ths, gives that row and a weight
        // of 0.
        const v4i zero = splati(0), last = (level.h - splati(1)) << 8;
        fv = fv < zero ? zero : fv;
        fv = fv > last ? last : fv;
        rows.ay = (v4u)(fv & splati(255));
        rows.top = (fv >> 8) * stride;
        rows.bottom = rows.top + splati(1);
        rows.paired = true;
        return rows;
    }
    const v4i ya = wrapKind<kWrap>(y0, level.h, o.wrapT, level.pow2);
    const v4i yb = wrapKind<kWrap>(y0 + splati(1), level.h, o.wrapT, level.pow2);
    rows.top = ya * stride;
    // Repeated over a power of two, the row below is always the one kept.
    rows.paired = kWrap == kWrapPow2 ||
                  allLanes((yb == ya + splati(1)) | ((yb == splati(0)) & (ya == level.h - splati(1))));
    rows.bottom = rows.paired ? rows.top + splati(1) : yb * stride;
    return rows;
}

// The linear gxSampleLevel for four pixels at once, its rows worked out
// (rowsAt): the same texels, addresses and weights, side by side. s is a
// number within the limit.
template <int kWrap>
inline __attribute__((always_inline)) v4i sampleRowsLinear(const SLevelLanes& level, v4f s, const SRowsLanes& rows,
                                                           const SGXSampler& o)
{
    v4f u = s * __builtin_convertvector(level.w, v4f);
    v4i fu = __builtin_convertvector(floorLanes(u * 256.0f - 128.0f), v4i);
    v4i x0 = fu >> 8;
    v4u ax = (v4u)(fu & splati(255)), ay = rows.ay;
#ifdef __SSE4_1__
    v4i xa, xb;
    bool adjacent;
    if (kWrap == kWrapClamp) {
        // As sampleEightSums: a clamped lane off either side reads its edge
        // texel weighted 256, its neighbour 0.
        fu = (v4i)_mm_min_epi32(_mm_max_epi32((__m128i)fu, _mm_setzero_si128()), (__m128i)((level.w - splati(1)) << 8));
        xa = fu >> 8;
        ax = (v4u)(fu & splati(255));
        xb = xa + splati(1);
        adjacent = true;
    } else if (kWrap == kWrapPow2) {
        // The cell right of a row's last is its first again.
        xa = x0 & (level.w - splati(1));
        xb = xa + splati(1);
        adjacent = true;
    } else {
        xa = wrapKind<kWrap>(x0, level.w, o.wrapS, level.pow2);
        xb = wrapKind<kWrap>(x0 + splati(1), level.w, o.wrapS, level.pow2);
        adjacent = _mm_movemask_ps((__m128)((xb == xa + splati(1)) |
                                            ((xb == splati(0)) & (xa == level.w - splati(1))))) == 15;
        xb = adjacent ? xa + splati(1) : xb;
    }
    const v4u full = sampleConstant<v4u>(sampleConstants()->full);
    __m128i wx = (__m128i)((full - ax) | ax << 16);
    __m128i wy = (__m128i)((full - ay) | ay << 16);
    __m128i cells[4];
    if (adjacent && rows.paired) {
        // Every lane's footprint is two neighbouring cells: one load of
        // its four texels.
        v4i at = rows.top + (xa << 1);
        for (int lane = 0; lane < 4; lane++)
            cells[lane] = _mm_loadu_si128((const __m128i*)(level.texels[lane] + (size_t)(u32)at[lane] * 4));
    } else {
        // The four texels of each lane put together as two cells hold them.
        xa <<= 1;
        xb <<= 1;
        __m128i c00 = (__m128i)gatherTexels(level, rows.top + xa), c10 = (__m128i)gatherTexels(level, rows.top + xb);
        __m128i c01 = (__m128i)gatherTexels(level, rows.bottom + xa);
        __m128i c11 = (__m128i)gatherTexels(level, rows.bottom + xb);
        const __m128i left01 = _mm_unpacklo_epi32(c00, c01), right01 = _mm_unpacklo_epi32(c10, c11);
        const __m128i left23 = _mm_unpackhi_epi32(c00, c01), right23 = _mm_unpackhi_epi32(c10, c11);
        cells[0] = _mm_unpacklo_epi64(left01, right01);
        cells[1] = _mm_unpackhi_epi64(left01, right01);
        cells[2] = _mm_unpacklo_epi64(left23, right23);
        cells[3] = _mm_unpackhi_epi64(left23, right23);
    }
    return (v4i)bilinearFour(cells, wx, wy);
#else
    v4i xa = wrapKind<kWrap>(x0, level.w, o.wrapS, level.pow2) << 1;
    v4i xb = wrapKind<kWrap>(x0 + splati(1), level.w, o.wrapS, level.pow2) << 1;
    v4u c00 = (v4u)gatherTexels(level, rows.top + xa), c10 = (v4u)gatherTexels(level, rows.top + xb);
    v4u c01 = (v4u)gatherTexels(level, rows.bottom + xa), c11 = (v4u)gatherTexels(level, rows.bottom + xb);
    // As gxSampleLevel: rows blended two channels at a time in 16 bits,
    // then each channel down in 32.
    const v4u m = (v4u)splati(0x00FF00FF), full = (v4u)splati(256);
    v4u bx = full - ax, by = full - ay;
    v4u topRB = (c00 & m) * bx + (c10 & m) * ax, topGA = (c00 >> 8 & m) * bx + (c10 >> 8 & m) * ax;
    v4u botRB = (c01 & m) * bx + (c11 & m) * ax, botGA = (c01 >> 8 & m) * bx + (c11 >> 8 & m) * ax;
    const v4u low = (v4u)splati(0xFFFF), half = (v4u)splati(32768);
    auto down = [&](v4u top, v4u bottom) { return (top * by + bottom * ay + half) >> 16; };
    v4u r = down(topRB & low, botRB & low), b = down(topRB >> 16, botRB >> 16);
    v4u g = down(topGA & low, botGA & low), a = down(topGA >> 16, botGA >> 16);
    return (v4i)(r | g << 8 | b << 16 | a << 24);
#endif
}

// gxSampleLevel for four pixels at once. s and t are numbers within the
// limit.
template <int kWrap>
inline __attribute__((always_inline)) v4i sampleLevelLanes(const SLevelLanes& level, v4f s, v4f t, bool linear,
                                                           const SGXSampler& o)
{
    if (!linear) {
        v4f u = s * __builtin_convertvector(level.w, v4f), v = t * __builtin_convertvector(level.h, v4f);
        v4i x = wrapKind<kWrap>(__builtin_convertvector(floorLanes(u), v4i), level.w, o.wrapS, level.pow2);
        v4i y = wrapKind<kWrap>(__builtin_convertvector(floorLanes(v), v4i), level.h, o.wrapT, level.pow2);
        return gatherTexels(level, x, y);
    }
    return sampleRowsLinear<kWrap>(level, s, rowsAt<kWrap>(level, t, o), o);
}

// Coordinates as gxSample takes them: not-a-number lanes answer 0 (the
// mask says which), far ones are held within the limit.
inline v4i limitLanes(v4f& s, v4f& t)
{
    v4i valid = (s == s) & (t == t);
    const v4f zero = splatf(0), limit = splatf(1024.0f);
    s = valid ? s : zero;
    t = valid ? t : zero;
#ifdef __SSE2__
    // Numbers now: the minimum and maximum clamp as the comparisons do.
    s = (v4f)_mm_max_ps(_mm_min_ps((__m128)s, (__m128)limit), (__m128)-limit);
    t = (v4f)_mm_max_ps(_mm_min_ps((__m128)t, (__m128)limit), (__m128)-limit);
#else
    s = s < -limit ? -limit : s > limit ? limit : s;
    t = t < -limit ? -limit : t > limit ? limit : t;
#endif
    return valid;
}

#if GX_PIXEL_WIDE
inline v8i limitLanes(v8f& s, v8f& t)
{
    v8i valid = (s == s) & (t == t);
    const SSampleConstants* c = sampleConstants();
    const v8f zero = splat8f(0), limit = gxConstantLanes<v8f>(c->limit), low = gxConstantLanes<v8f>(c->lowLimit);
    s = valid ? s : zero;
    t = valid ? t : zero;
    s = (v8f)_mm256_max_ps(_mm256_min_ps((__m256)s, (__m256)limit), (__m256)low);
    t = (v8f)_mm256_max_ps(_mm256_min_ps((__m256)t, (__m256)limit), (__m256)low);
    return valid;
}
#endif

SLevelLanes levelLanes(const SGXTexLevels& d, v4i level)
{
    SLevelLanes out;
    if (!anyLane(level != splati(level[0]))) {
        // Neighbouring pixels mostly share their level.
        int l = level[0];
        out.w = splati(d.width[l]);
        out.h = splati(d.height[l]);
        out.texels[0] = out.texels[1] = out.texels[2] = out.texels[3] = d.rgba[l];
        out.pow2 = d.pow2[l] != 0;
        return out;
    }
    bool pow2 = true;
    for (int lane = 0; lane < 4; lane++) {
        int l = level[lane];
        out.w[lane] = d.width[l];
        out.h[lane] = d.height[l];
        out.texels[lane] = d.rgba[l];
        pow2 = pow2 && d.pow2[l];
    }
    out.pow2 = pow2;
    return out;
}

// gxSampleTop for four pixels at once.
template <int kWrap>
inline __attribute__((always_inline)) v4i sampleTopLanes(const SGXSampler& o, v4f s, v4f t)
{
    const SGXTexLevels& d = *o.levels;
    v4i valid = limitLanes(s, t);
    int w = d.width[0], h = d.height[0];
    SLevelLanes top = { splati(w), splati(h), { d.rgba[0], d.rgba[0], d.rgba[0], d.rgba[0] }, d.pow2[0] != 0 };
    return sampleLevelLanes<kWrap>(top, s, t, o.magFilter != GX_NEAR, o) & valid;
}

#if GX_PIXEL_WIDE
// wrapKind over two levels' four lanes side by side.
template <int kWrap>
inline __attribute__((always_inline)) v8i wrapKindTwo(v8i i, v8i size, u8 mode, bool pow2a, bool pow2b)
{
    if (kWrap == kWrapPow2)
        return i & (size - splat8(1));
    if (kWrap == kWrapClamp)
        return (v8i)_mm256_min_epi32(_mm256_max_epi32((__m256i)i, _mm256_setzero_si256()),
                                     (__m256i)(size - splat8(1)));
    return joinLanes(wrapLanes(lowLanes(i), lowLanes(size), mode, pow2a),
                     wrapLanes(highLanes(i), highLanes(size), mode, pow2b));
}

// The bilinear sums of eight lanes from their footprints' texels: `cells`
// holds lanes k and k + 4's four texels of each footprint as two cells
// keep them (upper left, lower left, upper right, lower right; lane k in
// the low half). One byte shuffle takes a footprint's two channels to
// 16-bit words, each row's two texels paired, so that one multiply-add
// by (256 − ax, ax) gives the rows' blends c0·(256 − ax) + c1·ax of both
// rows side by side (at most 255·256), the upper row's first; packed to
// 16 bits less 32768 (which then fit signed), the rows of each channel
// pair with (256 − ay, ay) in a second multiply-add, the 32768·256 taken
// off added back with the 32768 of the rounding. Every sum is exact up to
// the rounding's shift, so the answer is gxSampleLevel's bit for bit.
// The sums of each channel come back as 32-bit words (at most 255), lanes
// k and k + 4 in sums[k].
struct SEightSums {
    __m256i sums[4];
};

// kSameDown: every lane's weights down are wy's first pair (a span along
// one row of the map), taken as they are.
template <bool kSameDown = false>
inline __attribute__((always_inline)) SEightSums bilinearEight(const __m256i cells[4], __m256i wx, __m256i wy)
{
    const __m256i lowChannels = _mm256_setr_epi8(0, -1, 8, -1, 4, -1, 12, -1, 1, -1, 9, -1, 5, -1, 13, -1, 0, -1, 8,
                                                 -1, 4, -1, 12, -1, 1, -1, 9, -1, 5, -1, 13, -1);
    const __m256i highChannels = _mm256_setr_epi8(2, -1, 10, -1, 6, -1, 14, -1, 3, -1, 11, -1, 7, -1, 15, -1, 2, -1,
                                                  10, -1, 6, -1, 14, -1, 3, -1, 11, -1, 7, -1, 15, -1);
    const SSampleConstants* c = sampleConstants();
    const __m256i flip = sampleConstant<__m256i>(c->flip), round = sampleConstant<__m256i>(c->roundRows);
    SEightSums out;
    auto lane = [&](int k, __m256i across, __m256i down) __attribute__((always_inline)) {
        const __m256i low = _mm256_madd_epi16(_mm256_shuffle_epi8(cells[k], lowChannels), across);
        const __m256i high = _mm256_madd_epi16(_mm256_shuffle_epi8(cells[k], highChannels), across);
        const __m256i rows = _mm256_xor_si256(_mm256_packus_epi32(low, high), flip);
        out.sums[k] = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(rows, down), round), 16);
    };
    lane(0, _mm256_shuffle_epi32(wx, 0x00), kSameDown ? wy : _mm256_shuffle_epi32(wy, 0x00));
    lane(1, _mm256_shuffle_epi32(wx, 0x55), kSameDown ? wy : _mm256_shuffle_epi32(wy, 0x55));
    lane(2, _mm256_shuffle_epi32(wx, 0xAA), kSameDown ? wy : _mm256_shuffle_epi32(wy, 0xAA));
    lane(3, _mm256_shuffle_epi32(wx, 0xFF), kSameDown ? wy : _mm256_shuffle_epi32(wy, 0xFF));
    return out;
}

// The sums as each lane's four bytes, lanes 0 to 3 in the low half.
inline __attribute__((always_inline)) __m256i packSums(const SEightSums& v)
{
    return _mm256_packus_epi16(_mm256_packus_epi32(v.sums[0], v.sums[1]), _mm256_packus_epi32(v.sums[2], v.sums[3]));
}

// Where the texels of eight lanes are read: each lane's from its own
// level's memory, or (kOneLevel) every lane's from one level's. Loads one
// by one: on hosts of this build a gather costs more than its loads.
template <bool kOneLevel>
struct SEightTexels {
    const u8* texels[kOneLevel ? 1 : 8];

    __attribute__((always_inline)) const u8* of(int lane) const { return texels[kOneLevel ? 0 : lane]; }
    // Lanes `lane` and `lane` + 4's four words from `index`: 16 bytes a
    // lane, the first lane's in the low half.
    __attribute__((always_inline)) __m256i four(const v8i& index, int lane) const
    {
        const __m128i low = _mm_loadu_si128((const __m128i*)(of(lane) + (size_t)(u32)index[lane] * 4));
        const __m128i high = _mm_loadu_si128((const __m128i*)(of(lane + 4) + (size_t)(u32)index[lane + 4] * 4));
        return _mm256_set_m128i(high, low);
    }
    // Each lane's texel at `index`.
    __attribute__((always_inline)) __m256i single(const v8i& index) const
    {
        __m128i i = (__m128i)lowLanes(index), j = (__m128i)highLanes(index);
        return _mm256_setr_epi32(
            texelAt(of(0), _mm_cvtsi128_si32(i)), texelAt(of(1), _mm_extract_epi32(i, 1)),
            texelAt(of(2), _mm_extract_epi32(i, 2)), texelAt(of(3), _mm_extract_epi32(i, 3)),
            texelAt(of(4), _mm_cvtsi128_si32(j)), texelAt(of(5), _mm_extract_epi32(j, 1)),
            texelAt(of(6), _mm_extract_epi32(j, 2)), texelAt(of(7), _mm_extract_epi32(j, 3)));
    }
};

// The sizes of eight lanes' levels and what the samples work out from
// them: the sizes as floats, the words between rows of cells, the last
// texel both ways and its position in 256ths.
struct SEightSizes {
    v8i w, h;
    v8f wf, hf;
    v8i stride, lastX, lastY, lastU, lastV;
};

// The sizes come in as splats: with the constant 1 read from the table,
// the rest is worked out in lanes, not as scalars each then splat.
inline __attribute__((always_inline)) SEightSizes eightSizes(v8i w, v8i h)
{
    const v8i one = sampleConstant<v8i>(sampleConstants()->one);
    const v8i lastX = w - one, lastY = h - one;
    return { w, h, __builtin_convertvector(w, v8f), __builtin_convertvector(h, v8f), (w + one) << 1, lastX, lastY,
             lastX << 8, lastY << 8 };
}

// The linear sampleLevelLanes of two sets of four lanes at once: sizes z
// (and whether they are powers of two, pow2a for the low four lanes, pow2b
// for the high four) at the coordinates of s and t, each lane by the
// operations sampleLevelLanes makes for it alone, its texels read from
// `texels` (SEightTexels). Answers the sums (SEightSums).
template <int kWrap, class T>
inline __attribute__((always_inline)) SEightSums sampleEightSums(const T& texels, const SEightSizes& z, bool pow2a,
                                                               bool pow2b, v8f s, v8f t, const SGXSampler& o)
{
    const SSampleConstants* c = sampleConstants();
    const v8f steps = gxConstantLanes<v8f>(c->steps), halfTexel = gxConstantLanes<v8f>(c->halfTexel);
    const v8i w = z.w, h = z.h;
    v8f u = s * z.wf, v = t * z.hf;
    v8i fu = __builtin_convertvector((v8f)_mm256_floor_ps((__m256)(u * steps - halfTexel)), v8i);
    v8i fv = __builtin_convertvector((v8f)_mm256_floor_ps((__m256)(v * steps - halfTexel)), v8i);
    const v8i byte = sampleConstant<v8i>(c->byte);
    v8i x0 = fu >> 8, y0 = fv >> 8;
    v8u ax = (v8u)(fu & byte), ay = (v8u)(fv & byte);
    const v8i stride = z.stride;
    v8i xa, xb, ya, yb;
    bool adjacent;
    if (kWrap == kWrapClamp) {
        // Clamped, a lane off either side reads its edge texel twice, whose
        // weights sum to 256: the same as the edge texel weighted 256 and
        // its neighbour 0 (every row keeps a cell right of its last, every
        // cell a texel below its own). The position held between the first
        // texel and the last, in 256ths, gives that texel and a weight of
        // 0; and so for the rows. Every lane reads two neighbouring cells.
        const __m256i zero = _mm256_setzero_si256();
        const __m256i lastU = (__m256i)z.lastU, lastV = (__m256i)z.lastV;
        fu = (v8i)_mm256_min_epi32(_mm256_max_epi32((__m256i)fu, zero), lastU);
        fv = (v8i)_mm256_min_epi32(_mm256_max_epi32((__m256i)fv, zero), lastV);
        xa = fu >> 8;
        ya = fv >> 8;
        ax = (v8u)(fu & byte);
        ay = (v8u)(fv & byte);
        xb = xa + splat8(1);
        yb = ya + splat8(1);
        adjacent = true;
    } else if (kWrap == kWrapPow2) {
        // Repeated, the cells right of a row's last and below the last row
        // are the first again.
        xa = x0 & z.lastX;
        ya = y0 & z.lastY;
        xb = xa + splat8(1);
        yb = ya + splat8(1);
        adjacent = true;
    } else {
        xa = wrapKindTwo<kWrap>(x0, w, o.wrapS, pow2a, pow2b);
        xb = wrapKindTwo<kWrap>(x0 + splat8(1), w, o.wrapS, pow2a, pow2b);
        ya = wrapKindTwo<kWrap>(y0, h, o.wrapT, pow2a, pow2b);
        yb = wrapKindTwo<kWrap>(y0 + splat8(1), h, o.wrapT, pow2a, pow2b);
        const v8i one = splat8(1), zero = splat8(0);
        adjacent = allLanes(((xb == xa + one) | ((xb == zero) & (xa == w - one))) &
                         ((yb == ya + one) | ((yb == zero) & (ya == h - one))));
    }
    const v8u full = sampleConstant<v8u>(c->full);
    __m256i wx = (__m256i)((full - ax) | ax << 16);
    __m256i wy = (__m256i)((full - ay) | ay << 16);
    __m256i cells[4];
    if (adjacent) {
        // Every lane's footprint is two neighbouring cells: one load of its
        // four texels.
        const v8i at = ya * stride + (xa << 1);
        for (int k = 0; k < 4; k++)
            cells[k] = texels.four(at, k);
    } else {
        // The four texels of each lane put together as two cells hold them.
        const v8i top = ya * stride, bottom = yb * stride;
        xa <<= 1;
        xb <<= 1;
        const __m256i c00 = texels.single(top + xa), c10 = texels.single(top + xb);
        const __m256i c01 = texels.single(bottom + xa), c11 = texels.single(bottom + xb);
        const __m256i left01 = _mm256_unpacklo_epi32(c00, c01), right01 = _mm256_unpacklo_epi32(c10, c11);
        const __m256i left23 = _mm256_unpackhi_epi32(c00, c01), right23 = _mm256_unpackhi_epi32(c10, c11);
        cells[0] = _mm256_unpacklo_epi64(left01, right01);
        cells[1] = _mm256_unpackhi_epi64(left01, right01);
        cells[2] = _mm256_unpacklo_epi64(left23, right23);
        cells[3] = _mm256_unpackhi_epi64(left23, right23);
    }
    return bilinearEight(cells, wx, wy);
}

// sampleEightSums as each lane's four bytes.
template <int kWrap, class T>
inline __attribute__((always_inline)) __m256i sampleEightLinear(const T& texels, const SEightSizes& z, bool pow2a,
                                                               bool pow2b, v8f s, v8f t, const SGXSampler& o)
{
    return packSums(sampleEightSums<kWrap>(texels, z, pow2a, pow2b, s, t, o));
}

// sampleEightLinear of level a at the coordinates of s and t's low halves
// (the answer's low half) and level b at their high halves.
template <int kWrap>
inline __attribute__((always_inline)) __m256i sampleTwoLevelsLinear(const SLevelLanes& a, const SLevelLanes& b,
                                                                   v8f s, v8f t, const SGXSampler& o)
{
    const SEightTexels<false> texels = { { a.texels[0], a.texels[1], a.texels[2], a.texels[3], b.texels[0],
                                           b.texels[1], b.texels[2], b.texels[3] } };
    return sampleEightLinear<kWrap>(texels, eightSizes(joinLanes(a.w, b.w), joinLanes(a.h, b.h)), a.pow2, b.pow2, s,
                                    t, o);
}

// One level of a map in every lane of eight, as sampleEightSums reads it.
struct SLevelEight {
    SEightTexels<true> texels;
    SEightSizes sizes;
    bool pow2;
};

inline __attribute__((always_inline)) SLevelEight levelEight(const SGXTexLevels& d, int level)
{
    return { { { d.rgba[level] } }, eightSizes(splat8(d.width[level]), splat8(d.height[level])), d.pow2[level] != 0 };
}

template <int kWrap>
inline __attribute__((always_inline)) SEightSums sampleLevelSums(const SLevelEight& l, v8f s, v8f t,
                                                                const SGXSampler& o)
{
    return sampleEightSums<kWrap>(l.texels, l.sizes, l.pow2, l.pow2, s, t, o);
}

// sampleEightSums of one level, `level` of the map, in every lane.
template <int kWrap>
inline __attribute__((always_inline)) SEightSums sampleLevelSums(const SGXTexLevels& d, int level, v8f s, v8f t,
                                                                const SGXSampler& o)
{
    return sampleLevelSums<kWrap>(levelEight(d, level), s, t, o);
}

#endif

// sampleTopLanes with the linear filter where t is the same in every lane
// of every quad of a span: the rows it reads worked out at the first quad
// (rows, ready) and kept. A quad with a not-a-number lane (its t answered
// as 0) is sampled as sampleTopLanes does.
template <int kWrap>
inline __attribute__((always_inline)) v4i sampleTopRows(const SGXSampler& o, v4f s, v4f t, SRowsLanes& rows,
                                                        bool& ready)
{
    v4f sl = s, tl = t;
    if (!allLanes(limitLanes(sl, tl)))
        return sampleTopLanes<kWrap>(o, s, t);
    const SGXTexLevels& d = *o.levels;
    int w = d.width[0], h = d.height[0];
    SLevelLanes top = { splati(w), splati(h), { d.rgba[0], d.rgba[0], d.rgba[0], d.rgba[0] }, d.pow2[0] != 0 };
    if (!ready) {
        rows = rowsAt<kWrap>(top, tl, o);
        ready = true;
    }
    return sampleRowsLinear<kWrap>(top, sl, rows, o);
}

#if GX_PIXEL_WIDE
// sampleTopLanes of two quads with the linear filter, their coordinates
// side by side (the first's in the low half, as its texels).
template <int kWrap>
inline __attribute__((always_inline)) __m256i sampleTopEight(const SLevelEight& top, v8f s, v8f t,
                                                            const SGXSampler& o)
{
    const v8i valid = limitLanes(s, t);
    return _mm256_and_si256(packSums(sampleLevelSums<kWrap>(top, s, t, o)), (__m256i)valid);
}

template <int kWrap>
inline __attribute__((always_inline)) __m256i sampleTopEight(const SGXSampler& o, v8f s, v8f t)
{
    return sampleTopEight<kWrap>(levelEight(*o.levels, 0), s, t, o);
}

// sampleTopEight of two quads' coordinates apart.
template <int kWrap>
inline __attribute__((always_inline)) __m256i sampleTopTwoQuads(const SGXSampler& o, v4f s0, v4f t0, v4f s1, v4f t1)
{
    return sampleTopEight<kWrap>(o, joinLanes(s0, s1), joinLanes(t0, t1));
}

// The blend of two levels' texels (level a's four in the low half, b's in
// the high) by frac, as sampleLodLanes mixes them four lanes at a time:
// a·(256 − frac) + b·frac + 128 over 256 of each channel, a multiply-add of
// the channels paired with the weights, two lanes to a half.
inline __attribute__((always_inline)) v4i mixLevels(__m256i both, v4i frac)
{
    __m256i split = _mm256_permute4x64_epi64(both, 0xD8);   // lanes 0 and 1 of a and b, then 2 and 3
    __m256i pairs = _mm256_unpacklo_epi8(split, _mm256_bsrli_epi128(split, 8));
    __m256i weights = _mm256_castsi128_si256((__m128i)((splati(256) - frac) | frac << 16));
    __m256i even = _mm256_permutevar8x32_epi32(weights, _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2));
    __m256i odd = _mm256_permutevar8x32_epi32(weights, _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3));
    const __m256i zero = _mm256_setzero_si256(), round = _mm256_set1_epi32(128);
    __m256i lanes02 = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi8(pairs, zero), even), round), 8);
    __m256i lanes13 = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi8(pairs, zero), odd), round), 8);
    __m256i words = _mm256_packus_epi32(lanes02, lanes13);   // lanes 0 and 1, then 2 and 3
    return (v4i)_mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}
#endif

// gxSample's choices for lanes side by side, each with its own level of
// detail (before the bias), for the lanes of `mask`: the first level
// (0 for the others), the second and the blend's weight of it (0 where a
// lane takes the first alone), and which lanes the linear filter samples.
template <class I>
struct SLodChoices {
    I first, second, frac, blend, linear;
};

template <class F, class I>
inline __attribute__((always_inline)) SLodChoices<I> lodChoices(const SGXSampler& o, F detail, I mask)
{
    const SGXTexLevels& d = *o.levels;
    const F zero = splatLike(detail, 0.0f);
    F lod = detail + o.lodBias;
    lod = lod == lod ? lod : zero;
    const bool mipmapped = !(d.levels == 1 || o.minFilter <= GX_LINEAR);
    I low = lod <= zero;
    I mip = mipmapped ? mask & ~low : splatLike(mask, 0);
    f32 lo, hi;
    gxLodRange(o, d.levels, lo, hi);
    F l = lod < splatLike(lod, lo) ? splatLike(lod, lo) : lod;
    l = l > splatLike(lod, hi) ? splatLike(lod, hi) : l;
    const s32 magLinear = o.magFilter != GX_NEAR ? -1 : 0;
    const s32 minLinear = gxLinearMinFilter(o.minFilter) ? -1 : 0;
    const s32 mipLinear = o.minFilter == GX_LIN_MIP_NEAR || o.minFilter == GX_LIN_MIP_LIN ? -1 : 0;
    SLodChoices<I> c;
    c.linear = low ? splatLike(mask, magLinear) : splatLike(mask, mipmapped ? mipLinear : minLinear);
    c.second = c.frac = c.blend = splatLike(mask, 0);
    if (!(o.minFilter == GX_NEAR_MIP_LIN || o.minFilter == GX_LIN_MIP_LIN)) {
        c.first = mip & __builtin_convertvector(l + 0.5f, I);
    } else {
        I level = __builtin_convertvector(l, I);
        I f = __builtin_convertvector((l - __builtin_convertvector(level, F)) * 256.0f, I);
        c.first = mip & level;
        c.blend = mip & (f > splatLike(mask, 0)) & (level + splatLike(mask, 1) < splatLike(mask, d.levels));
        c.second = c.blend & (level + splatLike(mask, 1));
        c.frac = c.blend & f;
    }
    return c;
}

// gxSample for the lanes in `mask`, each with its own level of detail
// (before the bias): the level or the two levels each lane's detail picks,
// sampled side by side.
template <int kWrap>
v4i sampleLodLanes(const SGXSampler& o, v4f s, v4f t, v4f detail, v4i mask)
{
    const SGXTexLevels& d = *o.levels;
    v4i valid = limitLanes(s, t);
    const SLodChoices<v4i> choices = lodChoices(o, detail, mask);
    const v4i first = choices.first, second = choices.second, frac = choices.frac, blend = choices.blend;
    const v4i linear = choices.linear;
    auto sample = [&](v4i level) {
        SLevelLanes lanes = levelLanes(d, level);
        v4i linearLanes = mask & (linear != splati(0));
        v4i out = splati(0);
        if (anyLane(linearLanes))
            out = sampleLevelLanes<kWrap>(lanes, s, t, true, o);
        if (anyLane(mask & ~linearLanes))
            out = linearLanes ? out : sampleLevelLanes<kWrap>(lanes, s, t, false, o);
        return out;
    };
    v4i result, next = splati(0);
    const bool blends = anyLane(blend);
#if GX_PIXEL_WIDE
    // Both levels in one pass where each lane's two samples are linear (as
    // sample makes every lane when any of the mask is linear).
    if (blends && o.magFilter != GX_NEAR && o.minFilter == GX_LIN_MIP_LIN && anyLane(mask)) {
        __m256i both = sampleTwoLevelsLinear<kWrap>(levelLanes(d, first), levelLanes(d, second), joinLanes(s, s),
                                                    joinLanes(t, t), o);
        result = (v4i)_mm256_castsi256_si128(both);
        return (blend ? mixLevels(both, frac) : result) & valid;
    } else
#endif
    {
        result = sample(first);
        if (blends)
            next = sample(second);
    }
    if (blends) {
        v4i mixed = splati(0);
#ifdef __SSE4_1__
        // a·(256 − frac) + b·frac of each channel as one multiply-add of the
        // channels paired (16 bits) with the weights, lane by lane.
        __m128i weights = (__m128i)((splati(256) - frac) | frac << 16);
        __m128i low = _mm_unpacklo_epi8((__m128i)result, (__m128i)next);
        __m128i high = _mm_unpackhi_epi8((__m128i)result, (__m128i)next);
        const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi32(128);
        auto lane = [&](__m128i pairs, __m128i w) {
            return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, w), round), 8);
        };
        __m128i l0 = lane(_mm_cvtepu8_epi16(low), _mm_shuffle_epi32(weights, 0x00));
        __m128i l1 = lane(_mm_unpackhi_epi8(low, zero), _mm_shuffle_epi32(weights, 0x55));
        __m128i l2 = lane(_mm_cvtepu8_epi16(high), _mm_shuffle_epi32(weights, 0xAA));
        __m128i l3 = lane(_mm_unpackhi_epi8(high, zero), _mm_shuffle_epi32(weights, 0xFF));
        mixed = (v4i)_mm_packus_epi16(_mm_packus_epi32(l0, l1), _mm_packus_epi32(l2, l3));
#else
        for (int k = 0; k < 4; k++) {
            v4i a = result >> (8 * k) & splati(255), b = next >> (8 * k) & splati(255);
            mixed |= ((a * (splati(256) - frac) + b * frac + splati(128)) >> 8) << (8 * k);
        }
#endif
        result = blend ? mixed : result;
    }
    return result & valid;
}

// The lanes of `mask` sampled at (s, t), those of `top` at the top level,
// the others at the level of detail of their squared footprint.
template <int kWrap>
inline __attribute__((always_inline)) v4i sampleLanes(const SGXSampler& sampler, v4f sc, v4f tc, v4i mask, v4i top,
                                                         bool lod, v4f rho2)
{
    if (!anyLane(mask & ~top))
        return sampleTopLanes<kWrap>(sampler, sc, tc);
    // Lanes at the top level go along with the others, with a level of
    // detail of 0.
    v4f detail = splatf(0);
    if (lod) {
        v4i need = mask & ~top;
        if (sampler.lodBias == 0) {
            // Then `top` holds the footprints of at most a texel: the rest
            // are above 1.
            need &= ~gxDetailLanes(rho2, need, detail);
        }
        if (anyLane(need))
            for (int lane = 0; lane < 4; lane++)
                if (need[lane])
                    detail[lane] = levelOfDetail(rho2[lane]);
    }
    return sampleLodLanes<kWrap>(sampler, sc, tc, detail, mask);
}

// A stage's texels as its sources, swapped as it asks.
inline v4i topBytes(v4i v) { return (v4i)((v4u)v >> 24); }
#if GX_PIXEL_WIDE
inline v8i topBytes(v8i v) { return (v8i)((v8u)v >> 24); }
#endif

template <class V>
inline __attribute__((always_inline)) void storeTexels(const SGXTevStageSetup& st, V* src, V packed)
{
    const V byte = splatLike(packed, 255);
    if (st.texSwapPlain) {
        src[kSrcTex] = packed & byte;
        src[kSrcTex + 1] = packed >> 8 & byte;
        src[kSrcTex + 2] = packed >> 16 & byte;
        src[kSrcTex + 3] = topBytes(packed);
    } else {
        for (int k = 0; k < 4; k++)
            src[kSrcTex + k] = packed >> (8 * st.texSwap[k]) & byte;
    }
}

// The texels of a stage for the lanes in `mask`, swapped as the stage asks.
void sampleStage(const SGXDrawSetup& s, const SGXTevStageSetup& st, SQuad& q, v4i mask)
{
    const SGXSampler& sampler = s.samplers[st.map];
    bool lod = st.coord >= 0 && st.lodMatters;
    v4f rho2 = lod ? footprint(q, st.coord, sampler) : splatf(0);
    // With no bias, a footprint of at most a texel (a level of detail of at
    // most 0) samples the top level by the magnification filter: the
    // logarithm is not needed.
    v4i top = sampler.lodBias == 0 ? (lod ? ~(rho2 > splatf(1.0f)) : splati(-1)) : splati(0);
    v4i packed = splati(0);
    v4i rest = mask;
    if (!st.indirect && sampler.levels) {
        v4f sc = st.coord >= 0 ? q.s[st.coord] : splatf(0), tc = st.coord >= 0 ? q.t[st.coord] : splatf(0);
        switch (wrapKindOf(sampler)) {
        case kWrapClamp: packed = sampleLanes<kWrapClamp>(sampler, sc, tc, mask, top, lod, rho2); break;
        case kWrapPow2:  packed = sampleLanes<kWrapPow2>(sampler, sc, tc, mask, top, lod, rho2); break;
        default:         packed = sampleLanes<kWrapAny>(sampler, sc, tc, mask, top, lod, rho2); break;
        }
        rest = splati(0);
    }
    if (anyLane(rest)) {
        for (int lane = 0; lane < 4; lane++) {
            if (!rest[lane])
                continue;
            f32 sc = st.coord >= 0 ? q.s[st.coord][lane] : 0.0f;
            f32 tc = st.coord >= 0 ? q.t[st.coord][lane] : 0.0f;
            if (st.indirect)
                indirectCoord(s, st, q, lane, q.prevTexel[lane], sc, tc);
            if (top[lane])
                packed[lane] = (s32)gxSampleTop(sampler, sc, tc);
            else
                packed[lane] = (s32)gxSample(sampler, sc, tc, lod ? levelOfDetail(rho2[lane]) : 0.0f);
        }
    }
    storeTexels(st, q.src, packed);
}

// sampleStage for a stage that samples only the top level (see
// gxCompileSampling), all four lanes, made inline in the pixel stages.
template <int kWrap>
inline __attribute__((always_inline)) void sampleTopStage(const SGXDrawSetup& s, const SGXTevStageSetup& st,
                                                          SQuad& q)
{
    storeTexels(st, q.src, sampleTopLanes<kWrap>(s.samplers[st.map], q.s[st.coord], q.t[st.coord]));
}

inline void loadRegister(v4i& to, const s32 from[4]) { memcpy(&to, from, sizeof to); }
inline void clearIndirect(SQuad& q) { memset(q.prevTexel, 0, sizeof q.prevTexel); }

#if GX_PIXEL_WIDE
// A register's first value is the same in every lane of a quad's.
inline void loadRegister(v8i& to, const s32 from[4])
{
    to = (v8i)_mm256_broadcast_ps((const __m128*)from);
}
inline void clearIndirect(SWideQuad&) {}

// The stage's top-level texels of two quads at coordinate c: both sampled
// in one pass by the linear filter, each on its own by the nearest.
template <int kWrap>
inline __attribute__((always_inline)) v8i sampleTopTwo(const SGXSampler& o, const SWideQuad& q, int c)
{
    const v8f s = q.s[c], t = q.t[c];
    if (o.magFilter != GX_NEAR)
        return (v8i)sampleTopEight<kWrap>(o, s, t);
    return joinLanes(sampleTopLanes<kWrap>(o, lowLanes(s), lowLanes(t)),
                     sampleTopLanes<kWrap>(o, highLanes(s), highLanes(t)));
}

template <int kWrap>
inline __attribute__((always_inline)) void sampleTopStage(const SGXDrawSetup& s, const SGXTevStageSetup& st,
                                                          SWideQuad& q)
{
    storeTexels(st, q.src, sampleTopTwo<kWrap>(s.samplers[st.map], q, st.coord));
}

// The blend of eight lanes' sums a and b (SEightSums) by frac, as
// sampleLodLanes mixes two levels' texels: a·(256 − frac) + b·frac + 128
// over 256 of each channel, rounded down, which is a + ((b − a)·frac +
// 128) / 256 rounded down. In 16-bit words that is one rounded high
// multiply of b − a by frac·128, ((b − a)·frac·128 + 2^14) >> 15, added
// to a: two lanes' four channels to a half of a register.
inline __attribute__((always_inline)) __m256i mixEight(const SEightSums& a, const SEightSums& b, v8i frac)
{
    const __m256i weights = _mm256_slli_epi32((__m256i)frac, 7);
    // Each of lanes k and k + 1's weights over the words of its channels
    // (lanes k + 4 and k + 5 in the high half).
    const __m256i lanes01 = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, 0, 1, 0, 1, 0, 1, 0, 1, 4,
                                             5, 4, 5, 4, 5, 4, 5);
    const __m256i lanes23 = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13, 8, 9, 8, 9, 8, 9,
                                             8, 9, 12, 13, 12, 13, 12, 13, 12, 13);
    auto mix = [&](int k, __m256i w) __attribute__((always_inline)) {
        const __m256i first = _mm256_packus_epi32(a.sums[k], a.sums[k + 1]);
        const __m256i second = _mm256_packus_epi32(b.sums[k], b.sums[k + 1]);
        return _mm256_add_epi16(first, _mm256_mulhrs_epi16(_mm256_sub_epi16(second, first), w));
    };
    return _mm256_packus_epi16(mix(0, _mm256_shuffle_epi8(weights, lanes01)),
                               mix(2, _mm256_shuffle_epi8(weights, lanes23)));
}

// sampleLodLanes for the two quads of a SWideQuad: where every lane is
// sampled by the linear filter and the lanes of `mask` share their first
// level, that level (and the next, for a blend) is sampled once over all
// eight lanes; otherwise each quad with a lane in `mask` on its own
// (those with none answer 0).
template <int kWrap>
v8i sampleLodEight(const SGXSampler& o, v8f s, v8f t, v8f detail, v8i mask)
{
    const SGXTexLevels& d = *o.levels;
    const bool mipmapped = !(d.levels == 1 || o.minFilter <= GX_LINEAR);
    const bool allLinear = o.magFilter != GX_NEAR && (mipmapped ? o.minFilter == GX_LIN_MIP_NEAR ||
                                                                      o.minFilter == GX_LIN_MIP_LIN
                                                                : gxLinearMinFilter(o.minFilter));
    if (allLinear) {
        v8f sl = s, tl = t;
        const v8i valid = limitLanes(sl, tl);
        const SLodChoices<v8i> c = lodChoices(o, detail, mask);
        const int level = c.first[__builtin_ctz(_mm256_movemask_ps((__m256)mask))];
        if (allLanes(~mask | (c.first == splat8(level)))) {
            // Lanes out of `mask` read the same level (their texels are
            // not used); a lane that does not blend mixes with a weight of
            // 0, which leaves its first texel as it is.
            const SEightSums first = sampleLevelSums<kWrap>(d, level, sl, tl, o);
            const __m256i result = anyLane(c.blend)
                                       ? mixEight(first, sampleLevelSums<kWrap>(d, level + 1, sl, tl, o), c.frac)
                                       : packSums(first);
            return (v8i)result & valid;
        }
    }
    v4i quads[2];
    for (int h = 0; h < 2; h++) {
        const v4i m = h ? highLanes(mask) : lowLanes(mask);
        quads[h] = anyLane(m) ? sampleLodLanes<kWrap>(o, h ? highLanes(s) : lowLanes(s), h ? highLanes(t) : lowLanes(t),
                                                      h ? highLanes(detail) : lowLanes(detail), m)
                              : splati(0);
    }
    return joinLanes(quads[0], quads[1]);
}

// The level the last trilinear sample of this thread read (see
// sampleStepsEight).
thread_local int tStepsLevel;

// sampleQuads of a map sampled trilinearly, with no bias, where some lane
// of `mask` minifies (`need`: its squared footprint is above 1, those of
// the others at most 1). The lanes' levels of detail go no further than
// the 1/256 step each falls in (gxDetailStepsOf): held between the
// sampler's bounds' steps (loStep and hiStep, their 256ths rounded down:
// the step of a number held between bounds is its step held between
// theirs), a step's 256ths are its level and its weight of the next.
// Given those steps of the lanes of `need` (before the bounds), where the
// lanes of `mask` share that level it is sampled over all eight lanes with
// the next, as sampleLodEight samples them; otherwise (answers false)
// sampleLodEight samples them from their levels of detail.
template <int kWrap>
inline __attribute__((always_inline)) bool sampleStepsEight(const SGXSampler& o, v8f s, v8f t, v8i mask, v8i need,
                                                            v8i steps, v8i& out)
{
    const SGXTexLevels& d = *o.levels;
    steps = (v8i)_mm256_min_epi32(_mm256_max_epi32((__m256i)steps, _mm256_set1_epi32(o.loStep)),
                                  _mm256_set1_epi32(o.hiStep));
    // Lanes out of `need` magnify (or are not drawn): the top level alone.
    const v8i first = need & (steps >> 8), f = steps & splat8(255);
    const int level = first[__builtin_ctz(_mm256_movemask_ps((__m256)mask))];
    if (!allLanes(~mask | (first == splat8(level))))
        return false;
    // The level is known only at the end of the logarithm's chain; the
    // sizes and texels are read at the level this thread sampled last,
    // which the branch below makes `level` whenever they differ, so that
    // (the branch foreseen) the texels' addresses do not wait for it. The
    // guess is hidden from the compiler, which would otherwise take
    // `level` itself where the two are equal.
    const int guess = tStepsLevel;
    int at = guess;
    __asm__("" : "+r"(at));
    if (__builtin_expect(level != guess, 0)) {
        tStepsLevel = level;
        at = level;
    }
    v8f sl = s, tl = t;
    const v8i valid = limitLanes(sl, tl);
    const SEightSums sums = sampleLevelSums<kWrap>(d, at, sl, tl, o);
    // A lane that does not blend mixes with a weight of 0, which leaves
    // its first texel as it is.
    const v8i blend = need & (f > splat8(0));
    if (anyLane(blend) && at + 1 < d.levels)
        out = (v8i)mixEight(sums, sampleLevelSums<kWrap>(d, at + 1, sl, tl, o), blend & f) & valid;
    else
        out = (v8i)packSums(sums) & valid;
    return true;
}

// sampleQuads where some lane of `mask` is not at the top level and
// sampleStepsEight does not answer: levels of detail apart, biases and
// other filters.
template <int kWrap>
__attribute__((noinline)) v8i sampleQuadsByDetail(const SGXSampler& sampler, const SWideQuad& q, int c, v8i mask,
                                                  v8i need, bool lod, v8f rho2)
{
    // Lanes at the top level go along with the others, with a level of
    // detail of 0.
    v8f detail = splat8f(0);
    if (lod) {
        if (sampler.lodBias == 0) {
            // Then `top` holds the footprints of at most a texel: the rest
            // are above 1.
            v8i answered;
            gxDetailLanesOf(rho2, need, detail, answered);
            need &= ~answered;
        }
        if (anyLane(need))
            for (int lane = 0; lane < 8; lane++)
                if (need[lane])
                    detail[lane] = levelOfDetail(rho2[lane]);
    }
    return sampleLodEight<kWrap>(sampler, q.s[c], q.t[c], detail, mask);
}

// sampleQuads of a sampler with trilinearSteps where the lanes of `rest`
// (of `need`) are near the edges of their steps: their steps from log2f
// (held between the bounds before they are made whole, which keeps an
// infinite level of detail at the top bound), the others' as `steps` has
// them.
template <int kWrap>
__attribute__((noinline)) v8i sampleStepsByLog(const SGXSampler& sampler, const SWideQuad& q, int c, v8i mask,
                                               v8i need, v8f rho2, v8i steps, v8i rest)
{
    f32 lo, hi;
    gxLodRange(sampler, sampler.levels->levels, lo, hi);
    for (u32 m = (u32)_mm256_movemask_ps((__m256)rest); m; m &= m - 1) {
        const int lane = __builtin_ctz(m);
        f32 l = levelOfDetail(rho2[lane]);
        l = l < lo ? lo : l;
        l = l > hi ? hi : l;
        steps[lane] = (s32)(l * 256.0f);
    }
    v8i out;
    if (sampleStepsEight<kWrap>(sampler, q.s[c], q.t[c], mask, need, steps, out))
        return out;
    return sampleQuadsByDetail<kWrap>(sampler, q, c, mask, need, true, rho2);
}

// The top level of two quads by the nearest filter.
template <int kWrap>
__attribute__((noinline)) v8i sampleTopNearest(const SGXSampler& o, const SWideQuad& q, int c)
{
    return sampleTopTwo<kWrap>(o, q, c);
}

// sampleLanes for the two quads of a SWideQuad. Only what most samples
// take is here (every lane at the top level by the linear filter, or
// trilinear with no bias, one level over the lanes): the rest goes to
// functions of their own, which this one calls last, so that it keeps
// nothing across those calls.
template <int kWrap>
inline v8i sampleQuads(const SGXSampler& sampler, const SWideQuad& q, int c, v8i mask, v8i top, bool lod,
                       v8f rho2)
{
    const v8i need = mask & ~top;
    if (!anyLane(need)) {
        if (sampler.magFilter == GX_NEAR)
            return sampleTopNearest<kWrap>(sampler, q, c);
        return (v8i)sampleTopEight<kWrap>(sampler, q.s[c], q.t[c]);
    }
    if (lod && sampler.trilinearSteps) {
        v8i steps, clear;
        gxDetailStepsOf(rho2, need, steps, clear);
        const v8i rest = need & ~clear;
        if (anyLane(rest))
            return sampleStepsByLog<kWrap>(sampler, q, c, mask, need, rho2, steps, rest);
        v8i out;
        if (sampleStepsEight<kWrap>(sampler, q.s[c], q.t[c], mask, need, steps, out))
            return out;
    }
    return sampleQuadsByDetail<kWrap>(sampler, q, c, mask, need, lod, rho2);
}

// The texels of two quads of a stage that is not indirect and whose
// sampler has its levels, unswapped.
v8i sampleStageTexels(const SGXDrawSetup& s, const SGXTevStageSetup& st, const SWideQuad& q, v8i mask)
{
    const SGXSampler& sampler = s.samplers[st.map];
    const bool lod = st.lodMatters;
    const int c = st.coord;
    const v8f rho2 = lod ? footprintOf(q.dsdx[c], q.dtdx[c], q.dsdy[c], q.dtdy[c], sampler) : splat8f(0);
    const v8i top = sampler.lodBias == 0 ? (lod ? ~(rho2 > splat8f(1.0f)) : splat8(-1)) : splat8(0);
    switch (wrapKindOf(sampler)) {
    case kWrapClamp: return sampleQuads<kWrapClamp>(sampler, q, c, mask, top, lod, rho2);
    case kWrapPow2:  return sampleQuads<kWrapPow2>(sampler, q, c, mask, top, lod, rho2);
    default:         return sampleQuads<kWrapAny>(sampler, q, c, mask, top, lod, rho2);
    }
}

// sampleStage for two quads of such a stage.
inline void sampleStage(const SGXDrawSetup& s, const SGXTevStageSetup& st, SWideQuad& q, v8i mask)
{
    storeTexels(st, q.src, sampleStageTexels(s, st, q, mask));
}

// ---- Chains of modulations --------------------------------------------------------------

// Eight lanes' four bytes as 16-bit words: each lane's red and blue (red
// in the low half) in `even`, its green and alpha in `odd`. A chain's
// colours go from stage to stage so, each modulation one rounded multiply
// over four channels of four lanes, with no shuffle on the way in or out.
struct SLaneWords {
    __m256i even, odd;
};

// The constants of the words' arithmetic, each in every 16-bit word (the
// full alpha in every lane). Read through a pointer the compiler cannot see
// through, as sampleConstants, they fold into the arithmetic as memory
// operands: made from scalars, they cost three instructions each for every
// two quads (the stores into the EFB keep them from being kept).
struct SWordConstants {
    GXS32x8 byte, half, belowHalf, one, alphaFull, lowWord;
};

alignas(32) const SWordConstants kWordConstants = {
    GX_EIGHT(255 * 0x10001), GX_EIGHT(128 * 0x10001), GX_EIGHT(127 * 0x10001), GX_EIGHT(0x10001),
    GX_EIGHT((s32)0xFF000000), GX_EIGHT(0xFFFF),
};

inline const SWordConstants* wordConstants()
{
    return gxOpaque(&kWordConstants);
}

inline __attribute__((always_inline)) __m256i wordConstant(const GXS32x8& c)
{
    return sampleConstant<__m256i>(c);
}

inline __attribute__((always_inline)) SLaneWords wordsOf(v8i bytes)
{
    return { _mm256_and_si256((__m256i)bytes, wordConstant(wordConstants()->byte)),
             _mm256_srli_epi16((__m256i)bytes, 8) };
}

// The words back as each lane's four bytes (each word at most 255).
inline __attribute__((always_inline)) v8i bytesOf(SLaneWords w)
{
    return (v8i)_mm256_or_si256(w.even, _mm256_slli_epi16(w.odd, 8));
}

// The weight modulateWords multiplies by for words c: c taken to 256 from
// 128 up, in 1/128ths.
inline __attribute__((always_inline)) __m256i modulateWeight(__m256i c)
{
    return _mm256_adds_epi16(_mm256_slli_epi16(c, 7), _mm256_and_si256(c, wordConstant(wordConstants()->half)));
}

// modulateOf<true> of every word: b·c rounded, c taken to 256 from 128 up.
inline __attribute__((always_inline)) __m256i modulateWords(__m256i b, __m256i c)
{
    return _mm256_mulhrs_epi16(b, modulateWeight(c));
}

// A stage's texels for two quads, sampled as runTev samples them.
inline __attribute__((always_inline)) v8i stageTexels(const SGXDrawSetup& s, const SGXTevStageSetup& st,
                                                      const SWideQuad& q, v8i mask)
{
    switch (st.topSampling) {
    case kTopNone:  return sampleStageTexels(s, st, q, mask);
    case kTopClamp: return sampleTopTwo<kWrapClamp>(s.samplers[st.map], q, st.coord);
    case kTopPow2:  return sampleTopTwo<kWrapPow2>(s.samplers[st.map], q, st.coord);
    default:        return sampleTopTwo<kWrapAny>(s.samplers[st.map], q, st.coord);
    }
}

// A chain's first stage where it samples the top level of a map clamped
// or repeated over powers of two, by the linear filter, at the draw's
// first coordinate: `wrap` says which (kWrapAny: the stage is sampled as
// stageTexels samples it), and `level` is that level made ready once for
// a span's steps.
struct SChainTop {
    int wrap;
    SLevelEight level;
};

inline SChainTop chainTopOf(const SGXDrawSetup& s)
{
    const SGXTevStageSetup& st = s.stage[0];
    const SGXSampler& o = s.samplers[st.map];
    SChainTop top = { kWrapAny, {} };
    if ((st.topSampling == kTopClamp || st.topSampling == kTopPow2) && o.magFilter != GX_NEAR &&
        st.coord == s.coordList[0]) {
        top.wrap = st.topSampling == kTopClamp ? kWrapClamp : kWrapPow2;
        top.level = levelEight(*o.levels, 0);
    }
    return top;
}

// The same of any stage of a chain, read at its own coordinate: the level
// is left unset where `wrap` is kWrapAny (it is not read then), as made
// for each span of a draw.
inline void stageTopOf(const SGXDrawSetup& s, int stage, SChainTop& top)
{
    const SGXTevStageSetup& st = s.stage[stage];
    const SGXSampler& o = s.samplers[st.map];
    top.wrap = kWrapAny;
    if ((st.topSampling == kTopClamp || st.topSampling == kTopPow2) && o.magFilter != GX_NEAR) {
        top.wrap = st.topSampling == kTopClamp ? kWrapClamp : kWrapPow2;
        top.level = levelEight(*o.levels, 0);
    }
}

// The word of each lane's first cell of a linear sample of a level clamped
// or repeated over powers of two, from the positions in 256ths fu and fv
// the level's sizes give; a clamped level's positions are held inside it
// (fu and fv as the weights are then taken from).
template <int kWrap>
inline __attribute__((always_inline)) v8i footprintAt(const SEightSizes& z, v8i& fu, v8i& fv)
{
    static_assert(kWrap == kWrapClamp || kWrap == kWrapPow2, "a footprint of two neighbouring cells");
    v8i xa, ya;
    if (kWrap == kWrapClamp) {
        const __m256i zero = _mm256_setzero_si256();
        fu = (v8i)_mm256_min_epi32(_mm256_max_epi32((__m256i)fu, zero), (__m256i)z.lastU);
        fv = (v8i)_mm256_min_epi32(_mm256_max_epi32((__m256i)fv, zero), (__m256i)z.lastV);
        xa = fu >> 8;
        ya = fv >> 8;
    } else {
        xa = (fu >> 8) & z.lastX;
        ya = (fv >> 8) & z.lastY;
    }
    return ya * z.stride + (xa << 1);
}

// Whether every texel the linear filter reads at s and t from the top
// level `l` (clamped or repeated over powers of two, as sampleEightSums
// finds the footprints) is black in each lane of mask: its samples there
// are then black too. Lanes whose coordinate is not a number sample 0.
template <int kWrap>
inline __attribute__((always_inline)) bool footprintsBlack(const SLevelEight& l, v8f s, v8f t, v8i mask)
{
    mask &= limitLanes(s, t);
    const SSampleConstants* c = sampleConstants();
    const v8f steps = gxConstantLanes<v8f>(c->steps), halfTexel = gxConstantLanes<v8f>(c->halfTexel);
    const SEightSizes& z = l.sizes;
    const v8f u = s * z.wf, v = t * z.hf;
    v8i fu = __builtin_convertvector((v8f)_mm256_floor_ps((__m256)(u * steps - halfTexel)), v8i);
    v8i fv = __builtin_convertvector((v8f)_mm256_floor_ps((__m256)(v * steps - halfTexel)), v8i);
    const v8i at = footprintAt<kWrap>(z, fu, fv);
    // Lanes k and k + 4's two cells (their four texels), each lane's
    // bytes of colour kept where it is in the mask.
    const __m256i colour = _mm256_and_si256((__m256i)mask, _mm256_set1_epi32(0xFFFFFF));
    __m256i any = _mm256_and_si256(l.texels.four(at, 0), _mm256_shuffle_epi32(colour, 0x00));
    any = _mm256_or_si256(any, _mm256_and_si256(l.texels.four(at, 1), _mm256_shuffle_epi32(colour, 0x55)));
    any = _mm256_or_si256(any, _mm256_and_si256(l.texels.four(at, 2), _mm256_shuffle_epi32(colour, 0xAA)));
    any = _mm256_or_si256(any, _mm256_and_si256(l.texels.four(at, 3), _mm256_shuffle_epi32(colour, 0xFF)));
    return _mm256_testz_si256(any, any) != 0;
}

// Whether a stage of a chain samples only the top level of its map, by the
// linear filter, and that level (a small one: it is read for each
// triangle) holds one texel throughout, answered in `texel`. Every word
// of the level is a texel of it, those past its right edge and below its
// last row too.
inline bool uniformTop(const SGXDrawSetup& s, const SGXTevStageSetup& st, u32& texel)
{
    const SGXSampler& o = s.samplers[st.map];
    if ((st.topSampling != kTopClamp && st.topSampling != kTopPow2) || o.magFilter == GX_NEAR)
        return false;
    const SGXTexLevels& d = *o.levels;
    if (d.width[0] * d.height[0] > 256)
        return false;
    const u32* words = (const u32*)d.rgba[0];
    const size_t n = gxTexLevelBytes(d.width[0], d.height[0]) / 4;
    u32 differ = 0;
    for (size_t i = 0; i < n; i++)
        differ |= words[i] ^ words[0];
    texel = words[0];
    return differ == 0;
}

// A chain's stage's texels at s and t where its top level is made ready
// (its wrap clamped or over powers of two).
inline __attribute__((always_inline)) v8i readyTopTexels(const SChainTop& top, const SGXSampler& o, v8f sc, v8f tc)
{
    return top.wrap == kWrapClamp ? (v8i)sampleTopEight<kWrapClamp>(top.level, sc, tc, o)
                                  : (v8i)sampleTopEight<kWrapPow2>(top.level, sc, tc, o);
}

// Where a linear sample of a level clamped or repeated over powers of two
// reads (the word of each lane's first cell) and its weights across and
// down, from the positions in 256ths fu and fv the level's sizes give: as
// sampleEightSums works them out.
struct SEightFootprint {
    v8i at;
    __m256i wx, wy;
};

template <int kWrap>
inline __attribute__((always_inline)) SEightFootprint eightFootprint(const SEightSizes& z, v8i fu, v8i fv)
{
    static_assert(kWrap == kWrapClamp || kWrap == kWrapPow2, "a footprint of two neighbouring cells");
    const SSampleConstants* c = sampleConstants();
    const v8i byte = sampleConstant<v8i>(c->byte);
    const v8i at = footprintAt<kWrap>(z, fu, fv);
    const v8u ax = (v8u)(fu & byte), ay = (v8u)(fv & byte);
    const v8u full = sampleConstant<v8u>(c->full);
    return { at, (__m256i)((full - ax) | ax << 16), (__m256i)((full - ay) | ay << 16) };
}

// The bilinear texels of a level at a footprint, the lanes of `valid` kept.
inline __attribute__((always_inline)) __m256i footprintTexels(const SLevelEight& l, const SEightFootprint& f,
                                                             v8i valid)
{
    __m256i cells[4];
    for (int k = 0; k < 4; k++)
        cells[k] = l.texels.four(f.at, k);
    return _mm256_and_si256(packSums(bilinearEight(cells, f.wx, f.wy)), (__m256i)valid);
}

// readyTopTexels of two top levels of one size at the same s and t, a
// stage's of wrap kWrapA and of kWrapB: the coordinates are held and put
// in 256ths of a texel once for both. Where both wraps are the same the
// footprint is one; where one clamps and the other repeats, it is one
// wherever no lane of the eight lies past the last texel's position (the
// clamp and the wrap then leave every position as it is).
template <int kWrapA, int kWrapB>
inline __attribute__((always_inline)) void pairTopTexels(const SLevelEight& a, const SLevelEight& b, v8f s, v8f t,
                                                         __m256i& texelsA, __m256i& texelsB)
{
    const v8i valid = limitLanes(s, t);
    const SSampleConstants* c = sampleConstants();
    const v8f steps = gxConstantLanes<v8f>(c->steps), halfTexel = gxConstantLanes<v8f>(c->halfTexel);
    const SEightSizes& z = a.sizes;
    const v8f u = s * z.wf, v = t * z.hf;
    const v8i fu = __builtin_convertvector((v8f)_mm256_floor_ps((__m256)(u * steps - halfTexel)), v8i);
    const v8i fv = __builtin_convertvector((v8f)_mm256_floor_ps((__m256)(v * steps - halfTexel)), v8i);
    if (kWrapA == kWrapB) {
        const SEightFootprint f = eightFootprint<kWrapA>(z, fu, fv);
        texelsA = footprintTexels(a, f, valid);
        texelsB = footprintTexels(b, f, valid);
        return;
    }
    // Both positions within 0 .. the last texel's, as unsigned numbers.
    const __m256i inU = _mm256_cmpeq_epi32(_mm256_min_epu32((__m256i)fu, (__m256i)z.lastU), (__m256i)fu);
    const __m256i inV = _mm256_cmpeq_epi32(_mm256_min_epu32((__m256i)fv, (__m256i)z.lastV), (__m256i)fv);
    if (_mm256_testc_si256(_mm256_and_si256(inU, inV), _mm256_set1_epi32(-1))) {
        const SEightFootprint f = eightFootprint<kWrapPow2>(z, fu, fv);
        texelsA = footprintTexels(a, f, valid);
        texelsB = footprintTexels(b, f, valid);
        return;
    }
    texelsA = footprintTexels(a, eightFootprint<kWrapA>(z, fu, fv), valid);
    texelsB = footprintTexels(b, eightFootprint<kWrapB>(b.sizes, fu, fv), valid);
}

// The texels of the first stage of a chain, its coordinates (the draw's
// first) at hand as s and t.
inline __attribute__((always_inline)) v8i firstChainTexels(const SGXDrawSetup& s, const SWideQuad& q, v8i mask,
                                                           const SChainTop& top, v8f sc, v8f tc)
{
    const SGXSampler& o = s.samplers[s.stage[0].map];
    switch (top.wrap) {
    case kWrapClamp: return (v8i)sampleTopEight<kWrapClamp>(top.level, sc, tc, o);
    case kWrapPow2:  return (v8i)sampleTopEight<kWrapPow2>(top.level, sc, tc, o);
    default:         return stageTexels(s, s.stage[0], q, mask);
    }
}

// Whether the colour words (every channel but alpha) are 0 in each lane
// of mask.
inline __attribute__((always_inline)) bool blackWords(SLaneWords c, v8i mask)
{
    const __m256i colour = _mm256_or_si256(c.even, _mm256_and_si256(c.odd, wordConstant(wordConstants()->lowWord)));
    return _mm256_testz_si256(colour, (__m256i)mask) != 0;
}

// runTev for a chain of modulations (kChain*) whose first stage reads the
// rasterised colour litOf() answers (as words): the previous colour and
// alpha as words. texelsOf(i) answers stage i's texels as words; the colour
// and each stage's texels are asked for only when a stage needs them. With
// `dropBlack` (a draw that adds its colour: black adds nothing) it stops
// where every lane of mask is black after a stage, before a run of
// modulations to the end, which would keep it black, and answers black
// (`black` set): the later stages' maps are not read. The lamps' passes go
// black there where their falloff maps end and outside their gobos; the
// light itself is seldom black across eight pixels, and testing it cost
// the lit one-stage draws more than it saved. `lead` (-1: none) is a stage
// that modulates, as every one after it, whose texels were black where
// the span last went black: its map is read first, and where its texels
// are black in every lane of mask so is the answer, the other maps unread
// (a black factor makes every product after it 0, whatever the order).
template <int kStages, class Lit, class Texels>
inline __attribute__((always_inline)) SLaneWords chainWords(const SGXDrawSetup& s, v8i mask, Lit litOf,
                                                            Texels texelOf, bool dropBlack, int& lead, bool& black)
{
    static_assert(kStages > 0, "a chain's stages are counted");
    // A lead is one of the chain's stages (or -1): said where the compiler
    // can see it, as the stages' lookups are indexed by it.
    if (lead >= kStages)
        __builtin_unreachable();
    const SLaneWords none = { _mm256_setzero_si256(), _mm256_setzero_si256() };
    black = true;
    // The lead's texels, taken in turn when its stage comes.
    int early = -1;
    SLaneWords leadTexel = none;
    if (kStages > 1 && dropBlack && lead >= 0) {
        leadTexel = texelOf(lead);
        if (blackWords(leadTexel, mask))
            return none;
        early = lead;
    }
    SLaneWords c = litOf(), texel;
    __m256i firstOdd = c.odd;
    // Stage i; false where the chain stops black before it.
    auto stage = [&](int i) __attribute__((always_inline)) {
        if (dropBlack && i > 0 && !(s.chainAdds >> i) && blackWords(c, mask)) {
            // The stage before leads where its own texels were black (not
            // the colour it took, nor a product rounded to 0).
            lead = !(s.chainAdds >> (i - 1)) && blackWords(texel, mask) ? i - 1 : -1;
            return false;
        }
        texel = i == early ? leadTexel : texelOf(i);
        if (i > 0 && (s.chainAdds >> i & 1)) {
            // d + lerp(0, konst, texel) held to 255: the sum of two bytes
            // fits a word. The alpha word adds 0.
            const s32* k = s.stage[i].konst;
            const __m256i byte = wordConstant(wordConstants()->byte);
            const __m256i konstEven = _mm256_set1_epi32(k[0] | k[2] << 16), konstOdd = _mm256_set1_epi32(k[1]);
            c.even = _mm256_min_epu16(_mm256_add_epi16(c.even, modulateWords(konstEven, texel.even)), byte);
            c.odd = _mm256_min_epu16(_mm256_add_epi16(c.odd, modulateWords(konstOdd, texel.odd)), byte);
        } else {
            c.even = modulateWords(texel.even, c.even);
            c.odd = modulateWords(texel.odd, c.odd);
        }
        if (i == 0)
            firstOdd = c.odd;
        return true;
    };
    if constexpr (kStages == 3) {
        // Three stages one after another, not in a loop: each one's place
        // in the chain is then known where it is compiled.
        if (!stage(0) || !stage(1) || !stage(2))
            return none;
    } else {
        for (int i = 0; i < kStages; i++)
            if (!stage(i))
                return none;
    }
    black = false;
    // The alpha words are the upper halves of the odd words' lanes.
    if (s.chain == kChainAlphaTexel)
        c.odd = _mm256_blend_epi16(c.odd, texel.odd, 0xAA);
    else if (kStages > 1)
        c.odd = _mm256_blend_epi16(c.odd, firstOdd, 0xAA);
    return c;
}

#endif

// The usual add, d + lerp(a, b, c) held to 0..255. With every input a byte
// the sum is at least 0.
template <bool kBytes, class V>
inline __attribute__((always_inline)) V plainOf(V a, V b, V c, V d)
{
    const V sum = d + lerpOf<kBytes>(a, b, c);
    if (kBytes) {
#ifdef __SSE4_1__
        return minLanes(sum, splatLike(sum, 255));
#endif
    }
    return clampLanes(sum, 0, 255);
}

template <bool kBytes, class V>
inline __attribute__((always_inline)) void plainColor(const SGXTevStageSetup& st, const V* a, V color[3])
{
    for (int k = 0; k < 3; k++)
        color[k] = plainOf<kBytes>(a[st.colorSrc[0][k]], a[st.colorSrc[1][k]], a[st.colorSrc[2][k]],
                                   a[st.colorSrc[3][k]]);
}

template <bool kBytes, class V>
inline __attribute__((always_inline)) void modulateColor(const SGXTevStageSetup& st, const V* a, V color[3])
{
    for (int k = 0; k < 3; k++)
        color[k] = modulateOf<kBytes>(a[st.colorSrc[1][k]], a[st.colorSrc[2][k]]);
}

// Runs the TEV stages; answers the final colour and alpha, 0..255. The
// constant sources are set up (setUpConstantSources) and the rasterised
// colours and texture coordinates filled in.
template <int kStages, class Q, class V>
inline __attribute__((always_inline)) void runTev(const SGXDrawSetup& s, Q& q, V mask, V out[4])
{
    const int stages = kStages > 0 ? kStages : s.stages;
    // Only the registers some stage reads before any writes them.
    for (u32 used = s.regsRead; used; used &= used - 1) {
        int slot = __builtin_ctz(used);
        loadRegister(q.src[kSrcReg + slot], s.tevRegLanes[slot]);
    }
    clearIndirect(q);
    for (int i = 0; i < stages; i++) {
        const SGXTevStageSetup& st = s.stage[i];
        switch (st.topSampling) {
        case kTopNone:  if (st.textured) sampleStage(s, st, q, mask); break;
        case kTopClamp: sampleTopStage<kWrapClamp>(s, st, q); break;
        case kTopPow2:  sampleTopStage<kWrapPow2>(s, st, q); break;
        default:        sampleTopStage<kWrapAny>(s, st, q); break;
        }
        // The colour is written before the alpha is worked out: the alpha
        // inputs are alpha slots, texels, rasterised colours and constants,
        // never a register's colour.
        const V* a = q.src;
        if (!st.colorUnread) {
            V color[3];
            switch (st.colorKind) {
            case kCombineCopy:
                for (int k = 0; k < 3; k++)
                    color[k] = st.colorBytes ? a[st.colorSrc[3][k]] : clampLanes(a[st.colorSrc[3][k]], 0, 255);
                break;
            case kCombinePlain:
                if (st.colorBytes)
                    plainColor<true>(st, a, color);
                else
                    plainColor<false>(st, a, color);
                break;
            case kCombineModulate:
                if (st.colorBytes)
                    modulateColor<true>(st, a, color);
                else
                    modulateColor<false>(st, a, color);
                break;
            case kCombineAny:
                for (int k = 0; k < 3; k++)
                    color[k] = tevCombine(a[st.colorSrc[0][k]], a[st.colorSrc[1][k]], a[st.colorSrc[2][k]],
                                          a[st.colorSrc[3][k]], st.colorOp, st.colorBias, st.colorScale,
                                          st.colorClamp, st.colorLerpZero);
                break;
            default:
                tevCompareColor(q, st.colorSrc, st.colorOp, color);
                break;
            }
            V* dst = &q.src[kSrcReg + st.colorOut * 4];
            dst[0] = color[0];
            dst[1] = color[1];
            dst[2] = color[2];
        }
        if (st.alphaUnread)
            continue;
        V alpha;
        switch (st.alphaKind) {
        case kCombineCopy:
            alpha = st.alphaBytes ? a[st.alphaSrc[3]] : clampLanes(a[st.alphaSrc[3]], 0, 255);
            break;
        case kCombinePlain:
            alpha = st.alphaBytes ? plainOf<true>(a[st.alphaSrc[0]], a[st.alphaSrc[1]], a[st.alphaSrc[2]],
                                                  a[st.alphaSrc[3]])
                                  : plainOf<false>(a[st.alphaSrc[0]], a[st.alphaSrc[1]], a[st.alphaSrc[2]],
                                                   a[st.alphaSrc[3]]);
            break;
        case kCombineModulate:
            alpha = st.alphaBytes ? modulateOf<true>(a[st.alphaSrc[1]], a[st.alphaSrc[2]])
                                  : modulateOf<false>(a[st.alphaSrc[1]], a[st.alphaSrc[2]]);
            break;
        case kCombineAny:
            alpha = tevCombine(a[st.alphaSrc[0]], a[st.alphaSrc[1]], a[st.alphaSrc[2]], a[st.alphaSrc[3]], st.alphaOp,
                               st.alphaBias, st.alphaScale, st.alphaClamp, st.alphaLerpZero);
            break;
        default: {
            bool equal = (st.alphaOp - GX_TEV_COMP_R8_GT) & 1;
            const V byte = splatLike(mask, 255);
            V a0 = a[st.alphaSrc[0]] & byte, a1 = a[st.alphaSrc[1]] & byte;
            V pass = equal ? a0 == a1 : a0 > a1;
            alpha = clampLanes(a[st.alphaSrc[3]] + (pass & (a[st.alphaSrc[2]] & byte)), -1024, 1023);
            break;
        }
        }
        q.src[kSrcReg + st.alphaOut * 4 + 3] = alpha;
    }
    if (s.outBytes) {
        for (int k = 0; k < 4; k++)
            out[k] = q.src[kSrcReg + k];
    } else {
        for (int k = 0; k < 4; k++)
            out[k] = clampLanes(q.src[kSrcReg + k], 0, 255);
    }
}

// ---- Fog, alpha test, depth and blending --------------------------------------------

// A comparison of the alpha test or the depth test, lane by lane. Depth
// values are below 2^25, so the signed lane comparisons order them as the
// unsigned ones do. Always inline: where fn is a constant (depthPasses),
// the switch folds away.
template <class V>
inline __attribute__((always_inline)) V compareLanes(u8 fn, V v, V ref)
{
    switch (fn) {
    case GX_NEVER:   return splatLike(v, 0);
    case GX_LESS:    return v < ref;
    case GX_EQUAL:   return v == ref;
    case GX_LEQUAL:  return v <= ref;
    case GX_GREATER: return v > ref;
    case GX_NEQUAL:  return v != ref;
    case GX_GEQUAL:  return v >= ref;
    default:         return splatLike(v, -1);
    }
}

template <class V>
V alphaPassesLanes(const SGXDrawSetup& s, V a)
{
    V a0 = compareLanes(s.alphaComp0, a, splatLike(a, s.alphaRef0));
    V a1 = compareLanes(s.alphaComp1, a, splatLike(a, s.alphaRef1));
    switch (s.alphaOp) {
    case GX_AOP_OR:   return a0 | a1;
    case GX_AOP_XOR:  return a0 ^ a1;
    case GX_AOP_XNOR: return ~(a0 ^ a1);
    default:          return a0 & a1;
    }
}

void applyFog(const SGXDrawSetup& s, int color[4], f32 eyeZ, f32 depth)
{
    f32 z = s.fogType >= GX_FOG_ORTHO_LIN ? s.fogNearZ + depth * (s.fogFarZ - s.fogNearZ) : eyeZ;
    f32 range = s.fogEndZ - s.fogStartZ;
    f32 x = range != 0 ? (z - s.fogStartZ) / range : (z >= s.fogEndZ ? 1.0f : 0.0f);
    x = clamp01(x);
    f32 f;
    switch (s.fogType & 7) {
    case 4:  f = 1.0f - exp2f(-8.0f * x); break;
    case 5:  f = 1.0f - exp2f(-8.0f * x * x); break;
    case 6:  f = exp2f(-8.0f * (1.0f - x)); break;
    case 7:  f = exp2f(-8.0f * (1.0f - x) * (1.0f - x)); break;
    default: f = x; break;
    }
    int k = (int)(f * 256.0f + 0.5f);
    for (int i = 0; i < 3; i++)
        color[i] = (color[i] * (256 - k) + s.fogColor[i] * k + 128) >> 8;
}

int blendFactor(u8 factor, bool source, int component, const int src[4], const u8 dst[4])
{
    switch (factor) {
    case GX_BL_ZERO:        return 0;
    case GX_BL_ONE:         return 255;
    case GX_BL_SRCCLR:      return source ? dst[component] : src[component];
    case GX_BL_INVSRCCLR:   return 255 - (source ? dst[component] : src[component]);
    case GX_BL_SRCALPHA:    return src[3];
    case GX_BL_INVSRCALPHA: return 255 - src[3];
    case GX_BL_DSTALPHA:    return dst[3];
    default:                return 255 - dst[3];
    }
}

int logicOp(u8 op, int s, int d)
{
    switch (op) {
    case GX_LO_CLEAR:   return 0;
    case GX_LO_AND:     return s & d;
    case GX_LO_REVAND:  return s & ~d;
    case GX_LO_COPY:    return s;
    case GX_LO_INVAND:  return ~s & d;
    case GX_LO_NOOP:    return d;
    case GX_LO_XOR:     return s ^ d;
    case GX_LO_OR:      return s | d;
    case GX_LO_NOR:     return ~(s | d);
    case GX_LO_EQUIV:   return ~(s ^ d);
    case GX_LO_INV:     return ~d;
    case GX_LO_REVOR:   return s | ~d;
    case GX_LO_INVCOPY: return ~s;
    case GX_LO_INVOR:   return ~s | d;
    case GX_LO_NAND:    return ~(s & d);
    default:            return 255;
    }
}

// Keeps only the bits the pixel format stores, repeated into the low bits so
// that a stored value reads back as the nearest byte.
u8 quantize(int v, int bits)
{
    int q = v >> (8 - bits);
    return (u8)(q << (8 - bits) | q >> (2 * bits - 8 > 0 ? 2 * bits - 8 : 0));
}

void writePixel(const SGXDrawSetup& s, int x, int y, const int src[4], u32 z)
{
    u8* p = gGXEfbColor[y][x];
    u8 dst[4] = { p[0], p[1], p[2], (u8)(s.alphaChannel ? p[3] : 255) };
    int out[4];
    switch (s.blendMode) {
    case GX_BM_BLEND:
        for (int i = 0; i < 4; i++) {
            int sf = blendFactor(s.blendSrc, true, i, src, dst);
            int df = blendFactor(s.blendDst, false, i, src, dst);
            out[i] = clampInt((src[i] * sf + dst[i] * df + 127) / 255, 0, 255);
        }
        break;
    case GX_BM_SUBTRACT:
        for (int i = 0; i < 4; i++)
            out[i] = clampInt(dst[i] - src[i], 0, 255);
        break;
    case GX_BM_LOGIC:
        for (int i = 0; i < 4; i++)
            out[i] = logicOp(s.logicOp, src[i], dst[i]) & 255;
        break;
    default:
        memcpy(out, src, sizeof out);
        break;
    }
    if (s.colorUpdate) {
        if (s.pixelFmt == GX_PF_RGB565_Z16) {
            p[0] = quantize(out[0], 5);
            p[1] = quantize(out[1], 6);
            p[2] = quantize(out[2], 5);
        } else if (s.pixelFmt == GX_PF_RGBA6_Z24) {
            for (int i = 0; i < 3; i++)
                p[i] = quantize(out[i], 6);
        } else {
            for (int i = 0; i < 3; i++)
                p[i] = (u8)out[i];
        }
    }
    if (s.alphaChannel) {
        if (s.dstAlphaEnable)
            p[3] = quantize(s.dstAlpha, 6);
        else if (s.alphaUpdate)
            p[3] = quantize(out[3], 6);
    } else {
        p[3] = 255;
    }
    if (s.zEnable && s.zUpdate)
        gGXEfbDepth[y][x] = z;
}

// Whether writeLanes takes a draw's pixels: formats of eight bits a channel
// and no alpha, and every blend but the logic operations.
inline bool writesLanes(const SGXDrawSetup& s)
{
    return !s.alphaChannel && s.blendMode != GX_BM_LOGIC && s.pixelFmt != GX_PF_RGB565_Z16 &&
           s.pixelFmt != GX_PF_RGBA6_Z24;
}

// A blend factor of writePixel for four pixels, one component.
template <class V>
inline V blendFactorLanes(u8 factor, bool source, int k, const V src[4], const V dst[4])
{
    const V full = splatLike(src[0], 255);
    switch (factor) {
    case GX_BL_ZERO:        return splatLike(src[0], 0);
    case GX_BL_ONE:         return full;
    case GX_BL_SRCCLR:      return source ? dst[k] : src[k];
    case GX_BL_INVSRCCLR:   return full - (source ? dst[k] : src[k]);
    case GX_BL_SRCALPHA:    return src[3];
    case GX_BL_INVSRCALPHA: return full - src[3];
    case GX_BL_DSTALPHA:    return dst[3];
    default:                return full - dst[3];
    }
}

// Each byte's sum held to 255 (below).
inline v4i addBytesHeld(v4i x, v4i y);
#if GX_PIXEL_WIDE
inline v8i addBytesHeld(v8i x, v8i y);
#endif

// writePixel for the lanes of `mask` at x .. x + 3 of row y (x + 4 within
// the EFB), for the draws writesLanes takes; src holds 0..255. The pixels
// of lanes outside the mask are stored back as they were: the row is this
// thread's alone. Answers the pixels written.
template <class V>
u32 writeLanes(const SGXDrawSetup& s, int x, int y, V mask, const V src[4], V z)
{
    u32* colorRow = (u32*)gGXEfbColor[y] + x;
    V old;
    memcpy(&old, colorRow, sizeof old);
    const V byte = splatLike(mask, 255), alphaFull = splatLike(mask, (s32)0xFF000000);
    V packed;
    if (!s.colorUpdate) {
        packed = old | alphaFull;
    } else if (s.blendMode == GX_BM_BLEND && s.blendDst == GX_BL_ONE &&
               (s.blendSrc == GX_BL_ONE || s.blendSrc == GX_BL_DSTALPHA)) {
        // The source added whole (alpha reads full): its share below,
        // (src·255 + 127) / 255, is src, and the sum held to 255 is a
        // saturating add of the packed bytes (alpha, 0 in the source, is
        // set full after).
        packed = addBytesHeld(old, src[0] | src[1] << 8 | src[2] << 16) | alphaFull;
    } else if (s.blendMode == GX_BM_BLEND || s.blendMode == GX_BM_SUBTRACT) {
        // Alpha reads as full in these formats.
        const V dst[4] = { old & byte, old >> 8 & byte, old >> 16 & byte, byte };
        V out[3];
        for (int k = 0; k < 3; k++) {
            if (s.blendMode == GX_BM_SUBTRACT) {
                out[k] = clampLanes(dst[k] - src[k], 0, 255);
                continue;
            }
            V sf = blendFactorLanes(s.blendSrc, true, k, src, dst);
            if (s.blendDst == GX_BL_ONE) {
                // Added: (src·sf + 255·dst + 127) / 255 is dst + (src·sf +
                // 127) / 255, of a sum below 2^16, whose quotient by 255 is
                // (n + 1 + n / 256) / 256 for every such n.
                V n = mul16(src[k], sf) + splatLike(mask, 127);
                out[k] = clampLanes(dst[k] + ((n + splatLike(mask, 1) + (n >> 8)) >> 8), 0, 255);
                continue;
            }
            V df = blendFactorLanes(s.blendDst, false, k, src, dst);
            // n / 255 of n = sum + 127, below 2^17: with m = n + 1 it is
            // (m + (m >> 8) + (m >> 16)) >> 8 for every such n.
            V m = mul16(src[k], sf) + mul16(dst[k], df) + splatLike(mask, 128);
            V q = (m + (m >> 8) + (m >> 16)) >> 8;
            out[k] = clampLanes(q, 0, 255);
        }
        packed = out[0] | out[1] << 8 | out[2] << 16 | alphaFull;
    } else {
        packed = src[0] | src[1] << 8 | src[2] << 16 | alphaFull;
    }
    packed = mask ? packed : old;
    memcpy(colorRow, &packed, sizeof packed);
    if (s.zEnable && s.zUpdate)
        storeLanes(&gGXEfbDepth[y][x], mask, z);
    return countLanes(mask);
}

// The blends writeLanes takes that are worth their own body: the source
// weighed by its alpha and added to the EFB, or mixed with it by that alpha.
// Decided once a draw.
enum { kLaneBlendAny, kLaneBlendAdd, kLaneBlendMix };

inline int laneBlendOf(const SGXDrawSetup& s)
{
    if (!s.colorUpdate || s.blendMode != GX_BM_BLEND || s.blendSrc != GX_BL_SRCALPHA)
        return kLaneBlendAny;
    return s.blendDst == GX_BL_ONE ? kLaneBlendAdd : s.blendDst == GX_BL_INVSRCALPHA ? kLaneBlendMix : kLaneBlendAny;
}

// Each byte's sum held to 255.
inline v4i addBytesHeld(v4i x, v4i y)
{
#ifdef __SSE2__
    return (v4i)_mm_adds_epu8((__m128i)x, (__m128i)y);
#else
    v4i sum = splati(0);
    for (int k = 0; k < 32; k += 8) {
        const v4i b = (x >> k & splati(255)) + (y >> k & splati(255));
        sum |= (b > splati(255) ? splati(255) : b) << k;
    }
    return sum;
#endif
}

#if GX_PIXEL_WIDE
inline v8i addBytesHeld(v8i x, v8i y) { return (v8i)_mm256_adds_epu8((__m256i)x, (__m256i)y); }

// Each channel's share of the added blend, (src·a + 127) / 255 as
// blendLanes works it out, for words w and the alpha in both words of a
// lane: n = src·a + 127 is below 2^16 and so is n + 1 + n / 256.
inline __attribute__((always_inline)) __m256i addedShare(__m256i w, __m256i alpha)
{
    const SWordConstants* k = wordConstants();
    const __m256i n = _mm256_add_epi16(_mm256_mullo_epi16(w, alpha), wordConstant(k->belowHalf));
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(n, wordConstant(k->one)), _mm256_srli_epi16(n, 8)), 8);
}

// Each channel of the alpha mix, (src·a + dst·(255 − a) + 128) / 255 as
// blendLanes works it out, for words and the alpha in both words of a
// lane: the sum m is at most 255·255 + 128 and m + m / 256 below 2^16.
inline __attribute__((always_inline)) __m256i mixedWords(__m256i src, __m256i dst, __m256i alpha)
{
    const SWordConstants* k = wordConstants();
    const __m256i rest = _mm256_sub_epi16(wordConstant(k->byte), alpha);
    const __m256i m = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(src, alpha), _mm256_mullo_epi16(dst, rest)), wordConstant(k->half));
    return _mm256_srli_epi16(_mm256_add_epi16(m, _mm256_srli_epi16(m, 8)), 8);
}

// blendLanes<kBlend> (added or mixed) of a chain's words. `black`: every
// colour word is 0 (added, each channel's share is then 0 whatever the
// alpha).
template <int kBlend>
inline __attribute__((always_inline)) u32 blendChainWordsTo(bool zWrite, int x, int y, v8i mask, SLaneWords c, v8i z,
                                                            bool black = false)
{
    u32* colorRow = (u32*)gGXEfbColor[y] + x;
    v8i old;
    memcpy(&old, colorRow, sizeof old);
    // The alpha byte of the sums is set full after, as blendLanes sets it.
    // The alpha (the upper word of `odd`) in both words of each lane.
    const __m256i a = _mm256_srli_epi32(c.odd, 16), alpha = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
    v8i packed;
    bool unchanged = false;
    if (kBlend == kLaneBlendAdd && black) {
        // Black adds nothing: the row is left as it is where its alpha
        // bytes are full already.
        packed = old;
        unchanged = _mm256_testc_si256((__m256i)old,
                                       _mm256_and_si256((__m256i)mask, wordConstant(wordConstants()->alphaFull)));
    } else if (kBlend == kLaneBlendAdd) {
        packed = addBytesHeld(old, bytesOf({ addedShare(c.even, alpha), addedShare(c.odd, alpha) }));
    } else {
        const SLaneWords dst = wordsOf(old);
        packed = bytesOf({ mixedWords(c.even, dst.even, alpha), mixedWords(c.odd, dst.odd, alpha) });
    }
    if (!unchanged) {
        packed |= (v8i)wordConstant(wordConstants()->alphaFull);
        packed = mask ? packed : old;
        memcpy(colorRow, &packed, sizeof packed);
    }
    if (zWrite)
        storeLanes(&gGXEfbDepth[y][x], mask, z);
    return countLanes(mask);
}

// The same, the depth written where the draw writes it.
template <int kBlend>
inline __attribute__((always_inline)) u32 blendChainWords(const SGXDrawSetup& s, int x, int y, v8i mask,
                                                          SLaneWords c, v8i z, bool black = false)
{
    return blendChainWordsTo<kBlend>(s.zEnable && s.zUpdate, x, y, mask, c, z, black);
}
#endif

// writeLanes for the blends of kLaneBlendAdd and kLaneBlendMix, with the
// same sums. Added: each channel's (src·a + 127) / 255 is at most 255 and
// the EFB's byte is one, so dst + it held to 255 is a saturating add of the
// packed bytes (alpha, 0 in the sum, is set full after). Mixed: the sum
// src·a + dst·(255 − a) + 128 stays below 2^16, so the quotient's third
// term is 0 and the quotient at most 255: the clamp changes nothing, and
// the two products are one multiply-add of the pair (src, dst) with the
// pair (a, 255 − a).
template <int kBlend, class V>
inline __attribute__((always_inline)) u32 blendLanes(const SGXDrawSetup& s, int x, int y, V mask, const V src[4],
                                                     V z)
{
    u32* colorRow = (u32*)gGXEfbColor[y] + x;
    V old;
    memcpy(&old, colorRow, sizeof old);
    const V alphaFull = splatLike(mask, (s32)0xFF000000);
    V packed;
    if (kBlend == kLaneBlendAdd) {
        V q[3];
        for (int k = 0; k < 3; k++) {
            const V n = mul16(src[k], src[3]) + splatLike(mask, 127);
            q[k] = (n + splatLike(mask, 1) + (n >> 8)) >> 8;
        }
        packed = addBytesHeld(old, q[0] | q[1] << 8 | q[2] << 16) | alphaFull;
    } else {
        const V pairByte = splatLike(mask, 0xFF0000);
        const V weights = src[3] | (splatLike(mask, 255) - src[3]) << 16;
        const V pairs[3] = { src[0] | (old << 16 & pairByte), src[1] | (old << 8 & pairByte),
                             src[2] | (old & pairByte) };
        V q[3];
        for (int k = 0; k < 3; k++) {
            const V m = mul16(pairs[k], weights) + splatLike(mask, 128);
            q[k] = (m + (m >> 8)) >> 8;
        }
        packed = q[0] | q[1] << 8 | q[2] << 16 | alphaFull;
    }
    packed = mask ? packed : old;
    memcpy(colorRow, &packed, sizeof packed);
    if (s.zEnable && s.zUpdate)
        storeLanes(&gGXEfbDepth[y][x], mask, z);
    return countLanes(mask);
}

// writeLanes with the blend decided for the draw (laneBlendOf).
template <class V>
inline __attribute__((always_inline)) u32 writeLanesAs(int blend, const SGXDrawSetup& s, int x, int y, V mask,
                                                       const V src[4], V z)
{
    switch (blend) {
    case kLaneBlendAdd: return blendLanes<kLaneBlendAdd>(s, x, y, mask, src, z);
    case kLaneBlendMix: return blendLanes<kLaneBlendMix>(s, x, y, mask, src, z);
    default:            return writeLanes(s, x, y, mask, src, z);
    }
}

// A linear fog's weight of its colour, 0 to 256, lane by lane: of the
// depth scaled between the near and far planes where the view is
// orthographic, else of the eye's depth.
template <class V, class F>
inline __attribute__((always_inline)) V fogWeightLanes(bool ortho, f32 nearZ, f32 depthScale, f32 startZ, f32 endZ,
                                                       F eyeZ, F depth)
{
    const F z = ortho ? nearZ + depth * depthScale : eyeZ;
    const f32 range = endZ - startZ;
    F x;
    if (range != 0)
        x = (z - startZ) / range;
    else
        x = z >= splatLike(z, endZ) ? splatLike(z, 1.0f) : splatLike(z, 0.0f);
    return __builtin_convertvector(clamp01(x) * 256.0f + 0.5f, V);
}

// applyFog for four pixels, in the linear fogs; the same operations lane by
// lane.
template <class V, class F>
inline __attribute__((always_inline)) void applyFogLanes(const SGXDrawSetup& s, V color[3], F eyeZ, F depth)
{
    const V k = fogWeightLanes<V>(s.fogType >= GX_FOG_ORTHO_LIN, s.fogNearZ, s.fogFarZ - s.fogNearZ, s.fogStartZ,
                                  s.fogEndZ, eyeZ, depth);
    const V inverse = splatLike(k, 256) - k;
    for (int i = 0; i < 3; i++)
        color[i] = (mul16(color[i], inverse) + mul16(splatLike(k, s.fogColor[i]), k) + splatLike(k, 128)) >> 8;
}

inline bool linearFog(const SGXDrawSetup& s)
{
    return (s.fogType & 7) < 4;
}

#if GX_PIXEL_WIDE
// What applyFogLanes reads of a draw's linear fog, read once for a
// triangle's rows, and the fog's colour as a chain's words (its alpha word
// 0).
struct SFogLanes {
    bool ortho;
    f32 nearZ, depthScale, startZ, endZ;
    SLaneWords color;
};

inline void fogLanesOf(const SGXDrawSetup& s, SFogLanes& f)
{
    f.ortho = s.fogType >= GX_FOG_ORTHO_LIN;
    f.nearZ = s.fogNearZ;
    f.depthScale = s.fogFarZ - s.fogNearZ;
    f.startZ = s.fogStartZ;
    f.endZ = s.fogEndZ;
    f.color = { (__m256i)splat8(s.fogColor[0] | s.fogColor[2] << 16), (__m256i)splat8(s.fogColor[1]) };
}

// applyFogLanes over a chain's words, with the same numbers: the fog's
// weight k (0 to 256) as applyFogLanes makes it, then each colour word c
// becomes (c·(256 − k) + fog·k + 128) / 256, whose sum is at most
// 255·256 + 128 and so is worked in 16-bit words; the alpha word is kept.
inline __attribute__((always_inline)) SLaneWords fogWords(const SFogLanes& f, SLaneWords c, v8f eyeZ, v8f depth)
{
    const __m256i k = (__m256i)fogWeightLanes<v8i>(f.ortho, f.nearZ, f.depthScale, f.startZ, f.endZ, eyeZ, depth);
    const __m256i kw = _mm256_blend_epi16(k, _mm256_slli_epi32(k, 16), 0xAA);
    const __m256i inverse = _mm256_sub_epi16(_mm256_set1_epi16(256), kw);
    const __m256i half = wordConstant(wordConstants()->half);
    auto fogged = [&](__m256i w, __m256i fog) __attribute__((always_inline)) {
        const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(w, inverse), _mm256_mullo_epi16(fog, kw));
        return _mm256_srli_epi16(_mm256_add_epi16(sum, half), 8);
    };
    return { fogged(c.even, f.color.even), _mm256_blend_epi16(fogged(c.odd, f.color.odd), c.odd, 0xAA) };
}
#endif

// ---- Spans ------------------------------------------------------------------------------

// The lanes of a drawing pass at x (gxDrawMarkedRows): those whose mark
// is a later triangle are left out of `mask`; `force` gets those whose mark
// is this one, drawn without their depth test, and `after` their depth.
// False when no lane is left.
inline bool markedLanes(const u32* last, const u32* depthAfter, int x, u32 index, v4i& mask, v4i& force, v4i& after)
{
    v4i mark;
    memcpy(&mark, last + x, 16);
    const v4i self = splati((s32)index);
    // kNone is -1 here, before every triangle.
    mask &= ~(mark > self);
    if (!anyLane(mask))
        return false;
    force = mask & (mark == self);
    if (anyLane(force))
        memcpy(&after, depthAfter + x, 16);
    return true;
}

// The lanes of z that pass the depth test kFn against those stored, for
// loops built for each depth function.
template <int kFn, class V>
inline __attribute__((always_inline)) V depthPasses(V z, V stored)
{
    return compareLanes((u8)kFn, z, stored);
}

// The lanes of `inside` at x of a flat fill (one colour, one depth) under
// the depth test kFn: those it refuses are stored back as they were (the
// row is this thread's alone). kKeep: the colour keeps the bytes of `keep`.
template <int kFn, bool kKeep, class V>
inline __attribute__((always_inline)) void flatTestedLanes(u32* colorRow, u32* depthRow, int x, V inside, V z,
                                                           V color, V keep, bool zWrite, u32& written)
{
    V stored, old;
    memcpy(&stored, depthRow + x, sizeof stored);
    const V mask = inside & depthPasses<kFn>(z, stored);
    if (!anyLane(mask))
        return;
    memcpy(&old, colorRow + x, sizeof old);
    const V out = mask ? (kKeep ? (old & keep) | (color & ~keep) : color) : old;
    memcpy(colorRow + x, &out, sizeof out);
    if (zWrite) {
        const V now = mask ? z : stored;
        memcpy(depthRow + x, &now, sizeof now);
    }
    written += countLanes(mask);
}

// The depths of a fill's plane at pixels x.. of a row (py its centre), as
// the lanes of every span make them.
template <class V, class F>
inline __attribute__((always_inline)) V fillDepthAt(const SGXPlane& dp, int x, f32 py, bool depth16)
{
    V lane;
    for (unsigned i = 0; i < sizeof lane / sizeof lane[0]; i++)
        lane[i] = (s32)i;
    const F px = __builtin_convertvector(lane + splatLike(V(), x), F) + splatLike(F(), 0.5f);
    const F d = splatLike(F(), dp.a0) + splatLike(F(), dp.dx) * px + splatLike(F(), dp.dy * py);
    V z = __builtin_convertvector(clamp01(d) * 16777215.0f + 0.5f, V);
    if (depth16)
        z &= splatLike(V(), 0xFFFF00);
    return z;
}

// Pixels x0..x1 of a fill under the depth test kFn, in whole groups of
// lanes and a last group with the lanes past x1 left out (x1 + 4 within
// the EFB's row, or x1 − x0 + 1 a multiple of four). kSloped: the depth
// changes across the row and each group works out its own from the plane
// (dp, at the row's centre py); otherwise every pixel takes `depth`.
template <int kFn, bool kKeep, bool kSloped>
inline __attribute__((always_inline)) void flatTestedRun(u32* colorRow, u32* depthRow, int x0, int x1, s32 depth,
                                                         s32 colour, s32 kept, bool zWrite, u32& written,
                                                         const SGXPlane& dp, f32 py, bool depth16)
{
    int x = x0;
#if GX_PIXEL_WIDE
    {
        const v8i color = splat8(colour), keep = splat8(kept), all = splat8(-1);
        v8i z = splat8(depth);
        for (; x + 7 <= x1; x += 8) {
            if (kSloped)
                z = fillDepthAt<v8i, v8f>(dp, x, py, depth16);
            flatTestedLanes<kFn, kKeep>(colorRow, depthRow, x, all, z, color, keep, zWrite, written);
        }
    }
#endif
    const v4i color = splati(colour), keep = splati(kept), lane = { 0, 1, 2, 3 };
    v4i z = splati(depth);
    for (; x <= x1; x += 4) {
        if (kSloped)
            z = fillDepthAt<v4i, v4f>(dp, x, py, depth16);
        flatTestedLanes<kFn, kKeep>(colorRow, depthRow, x, lane < splati(x1 - x + 1), z, color, keep, zWrite,
                                    written);
    }
}

// flatTestedRun, called.
template <int kFn, bool kKeep, bool kSloped>
void flatTestedSpan(u32* colorRow, u32* depthRow, int x0, int x1, s32 depth, s32 colour, s32 kept, bool zWrite,
                    u32& written, const SGXPlane& dp, f32 py, bool depth16)
{
    flatTestedRun<kFn, kKeep, kSloped>(colorRow, depthRow, x0, x1, depth, colour, kept, zWrite, written, dp, py,
                                       depth16);
}

// flatTestedSpan for the draw's depth function and kept bytes.
template <bool kSloped>
inline void flatTestedSpanAs(u8 fn, u32* colorRow, u32* depthRow, int x0, int x1, s32 depth, s32 colour, s32 kept,
                             bool zWrite, u32& written, const SGXPlane& dp, f32 py, bool depth16)
{
#define GX_FLAT_FN(F)                                                                                    \
    case F:                                                                                               \
        if (kept)                                                                                         \
            flatTestedSpan<F, true, kSloped>(colorRow, depthRow, x0, x1, depth, colour, kept, zWrite,    \
                                             written, dp, py, depth16);                                   \
        else                                                                                              \
            flatTestedSpan<F, false, kSloped>(colorRow, depthRow, x0, x1, depth, colour, kept, zWrite,   \
                                              written, dp, py, depth16);                                  \
        return;
    switch (fn) {
    case GX_NEVER:
        return;
    GX_FLAT_FN(GX_LESS)
    GX_FLAT_FN(GX_EQUAL)
    GX_FLAT_FN(GX_LEQUAL)
    GX_FLAT_FN(GX_GREATER)
    GX_FLAT_FN(GX_NEQUAL)
    GX_FLAT_FN(GX_GEQUAL)
    default:
        GX_FLAT_FN(GX_ALWAYS)
    }
#undef GX_FLAT_FN
}

// Stores value at x0 .. x1 of a row, in wide lanes where they fit.
inline void storeRun(u32* row, int x0, int x1, u32 value)
{
    int x = x0;
#if GX_PIXEL_WIDE
    const v8i wide = splat8((s32)value);
    for (; x + 31 <= x1; x += 32) {
        memcpy(row + x, &wide, sizeof wide);
        memcpy(row + x + 8, &wide, sizeof wide);
        memcpy(row + x + 16, &wide, sizeof wide);
        memcpy(row + x + 24, &wide, sizeof wide);
    }
    for (; x + 7 <= x1; x += 8)
        memcpy(row + x, &wide, sizeof wide);
#endif
    const v4i quad = splati((s32)value);
    for (; x + 3 <= x1; x += 4)
        memcpy(row + x, &quad, sizeof quad);
    for (; x <= x1; x++)
        row[x] = value;
}

// Sets the bytes of x0..x1 of a row that `kept` leaves out to those of
// value, in wide lanes where they fit.
inline void keepRun(u32* row, int x0, int x1, u32 value, u32 kept)
{
    int x = x0;
#if GX_PIXEL_WIDE
    const v8i keep = splat8((s32)kept), set = splat8((s32)(value & ~kept));
    for (; x + 7 <= x1; x += 8) {
        v8i v;
        memcpy(&v, row + x, sizeof v);
        v = (v & keep) | set;
        memcpy(row + x, &v, sizeof v);
    }
#endif
    for (; x <= x1; x++)
        row[x] = (row[x] & kept) | (value & ~kept);
}

// What the spans of a triangle's fill share, made once for its rows.
struct SFillRows {
    const SGXPlane* depth;
    s32 colour;  // alpha full
    s32 kept;    // the bytes of the colour kept: none, or all but alpha
    u8 zFunc;
    bool zTest, zWrite, zEnable, colorUpdate, depth16;
    // A depth plane that does not change across the span gives every
    // pixel the same depth.
    bool flat;
};

inline void fillRowsOf(const SGXTriangle& t, SFillRows& f)
{
    const SGXDrawSetup& s = *t.setup;
    f.depth = &t.plane[0];
    f.colour = s.constant[0] | s.constant[1] << 8 | s.constant[2] << 16 | (s32)0xFF000000;
    f.kept = s.colorUpdate ? 0 : 0x00FFFFFF;
    f.zFunc = s.zFunc;
    f.zTest = s.zEnable && s.zFunc != GX_ALWAYS;
    f.zWrite = s.zEnable && s.zUpdate;
    f.zEnable = s.zEnable;
    f.colorUpdate = s.colorUpdate;
    f.depth16 = s.depth16;
    f.flat = t.plane[0].dx == 0;
}

// A span of one opaque colour, as clears and solid fills draw: the colour
// and (when it is updated) the depth stored four pixels at a time. With the
// colour not updated (a depth clear) only alpha is set, full as in a format
// without it. kMarked: the drawing pass of a marked run (markedLanes).
template <bool kMarked>
u32 fillSpan(const SFillRows& f, int y, int x0, int x1, const u32* last, const u32* depthAfter, u32 index)
{
    const SGXPlane& dp = *f.depth;
    const f32 py = y + 0.5f;
    const v4i color = splati(f.colour), keep = splati(f.kept);
    const bool zTest = f.zTest, zWrite = f.zWrite, flat = f.flat;
    u32* colorRow = (u32*)gGXEfbColor[y];
    u32* depthRow = gGXEfbDepth[y];
    u32 written = 0;
    v4i z = splati(0);
    const v4i lane = { 0, 1, 2, 3 };
    int start = x0;
    // The whole span when its last group of four lanes fits in the row.
    const bool lastFits = ((x1 - x0 + 1) & 3) == 0 || x1 + 4 <= kGXEfbMaxWidth;
    if (!kMarked && !zTest && flat) {
        // Every pixel of the span takes the colour (and the depth) as the
        // loop below would give it, in runs of wide stores.
        if (f.colorUpdate)
            storeRun(colorRow, x0, x1, (u32)f.colour);
        else
            keepRun(colorRow, x0, x1, (u32)f.colour, (u32)f.kept);
        // The plane is flat: every lane has the same depth.
        if (zWrite)
            storeRun(depthRow, x0, x1, (u32)fillDepthAt<v4i, v4f>(dp, x0, py, f.depth16)[0]);
        return (u32)(x1 - x0 + 1);
    } else if (!kMarked && zTest && lastFits) {
        // Under the depth test, with one depth for every lane or each
        // group's own.
        if (flat)
            flatTestedSpanAs<false>(f.zFunc, colorRow, depthRow, x0, x1,
                                    fillDepthAt<v4i, v4f>(dp, x0, py, f.depth16)[0], f.colour, f.kept, zWrite,
                                    written, dp, py, f.depth16);
        else
            flatTestedSpanAs<true>(f.zFunc, colorRow, depthRow, x0, x1, 0, f.colour, f.kept, zWrite, written, dp,
                                   py, f.depth16);
        return written;
    }
    for (int x = start; x <= x1; x += 4) {
        int n = x1 - x + 1 < 4 ? x1 - x + 1 : 4;
        if (!flat || x == start) {
            z = fillDepthAt<v4i, v4f>(dp, x, py, f.depth16);
        }
        v4i mask = lane < splati(n);
        v4i force = splati(0), after = splati(0);
        if (kMarked && !markedLanes(last, depthAfter, x, index, mask, force, after))
            continue;
        if (n == 4 && !zTest && (!kMarked || (countLanes(mask) == 4 && !anyLane(force)))) {
            v4i out = color;
            if (!f.colorUpdate) {
                memcpy(&out, colorRow + x, 16);
                out = (out & keep) | (color & ~keep);
            }
            memcpy(colorRow + x, &out, 16);
            if (zWrite)
                memcpy(depthRow + x, &z, 16);
            written += 4;
            continue;
        }
        if (n == 4) {
            // A whole quad, its lanes chosen by the test: the lanes left
            // out are stored back as they were (the four pixels are all
            // this span's).
            v4i stored, old;
            memcpy(&stored, depthRow + x, 16);
            if (f.zEnable)
                mask &= force | compareLanes(f.zFunc, z, stored);
            if (!anyLane(mask))
                continue;
            memcpy(&old, colorRow + x, 16);
            const v4i out = mask ? (old & keep) | (color & ~keep) : old;
            memcpy(colorRow + x, &out, 16);
            if (kMarked || zWrite) {
                v4i depth = zWrite ? z : stored;
                if (kMarked)
                    depth = force ? after : depth;
                depth = mask ? depth : stored;
                memcpy(depthRow + x, &depth, 16);
            }
            written += countLanes(mask);
            continue;
        }
        v4i stored = splati(0);
        for (int i = 0; i < n; i++)
            stored[i] = (s32)depthRow[x + i];
        if (f.zEnable)
            mask &= force | compareLanes(f.zFunc, z, stored);
        for (int i = 0; i < n; i++) {
            if (!mask[i])
                continue;
            colorRow[x + i] = (colorRow[x + i] & (u32)keep[i]) | ((u32)color[i] & ~(u32)keep[i]);
            if (kMarked && force[i])
                depthRow[x + i] = (u32)after[i];
            else if (zWrite)
                depthRow[x + i] = (u32)z[i];
            written++;
        }
    }
    return written;
}

// Whether texture coordinate i of a draw (the i-th interpolated) is
// projected: a q of 1 across the triangle (as in flat quads) is
// 1 + 0·x + 0·y = 1 at every pixel, and 1/q is 1.
inline bool projectsCoord(const SGXTriangle& t, int i)
{
    const SGXPlane& qPlane = t.plane[t.setup->planeTex + i * 3 + 2];
    return !(qPlane.a0 == 1.0f && qPlane.dx == 0.0f && qPlane.dy == 0.0f);
}

// 1/q of a texture coordinate at four (or eight) pixel centres of a row,
// from its plane of q. `projected`: projectsCoord.
template <class F>
inline __attribute__((always_inline)) F inverseQOf(const SPlaneLanes& qPlane, bool projected, F px)
{
    F iq = splatLike(px, 1.0f);
    if (projected) {
        F qv = planeAt(qPlane, px);
        qv = qv == splatLike(px, 0.0f) ? splatLike(px, 1e-20f) : qv;
        iq = splatLike(px, 1.0f) / qv;
    }
    return iq;
}

// The coordinate itself there, s/q and t/q, from its planes of s and t in
// turn, its 1/q given.
template <class F>
inline __attribute__((always_inline)) void coordOf(const SPlaneLanes* p, F iq, F px, F& sOut, F& tOut)
{
    sOut = planeAt(p[0], px) * iq;
    tOut = planeAt(p[1], px) * iq;
}

// Both, from the coordinate's planes of s, t and q in turn. Answers 1/q.
template <class F>
inline __attribute__((always_inline)) F projectedCoordOf(const SPlaneLanes* p, bool projected, F px, F& sOut,
                                                         F& tOut)
{
    const F iq = inverseQOf(p[2], projected, px);
    coordOf(p, iq, px, sOut, tOut);
    return iq;
}

// The same of texture coordinate i of a draw (the i-th interpolated).
template <class F>
inline __attribute__((always_inline)) F inverseQ(const SGXTriangle& t, const SPlaneLanes* plane, int i,
                                                 bool projected, F px)
{
    return inverseQOf(plane[t.setup->planeTex + i * 3 + 2], projected, px);
}

template <class F>
inline __attribute__((always_inline)) void coordWith(const SGXTriangle& t, const SPlaneLanes* plane, int i, F iq,
                                                     F px, F& sOut, F& tOut)
{
    coordOf(plane + t.setup->planeTex + i * 3, iq, px, sOut, tOut);
}

template <class F>
inline __attribute__((always_inline)) F projectedCoord(const SGXTriangle& t, const SPlaneLanes* plane, int i,
                                                       bool projected, F px, F& sOut, F& tOut)
{
    return projectedCoordOf(plane + t.setup->planeTex + i * 3, projected, px, sOut, tOut);
}

// Depth at the lanes' pixel centres, as the depth test and fog take it.
template <class V, class F, class P>
inline __attribute__((always_inline)) void depthLanes(const SGXDrawSetup& s, const P& plane, F px, F& depth, V& z)
{
    depth = clamp01(planeAt(plane, px));
    z = __builtin_convertvector(depth * 16777215.0f + 0.5f, V);
    if (s.depth16)
        z &= splatLike(z, 0xFFFF00);
}

// Fog over the colours of the first `lanes` lanes of `mask`: the linear fogs
// side by side, the others lane by lane.
template <class V, class F>
inline __attribute__((always_inline)) void fogLanes(const SGXDrawSetup& s, V mask, V color[3], F eyeZ, F depth,
                                                    int lanes)
{
    if (linearFog(s)) {
        applyFogLanes(s, color, eyeZ, depth);
        return;
    }
    for (int i = 0; i < lanes; i++) {
        if (!mask[i])
            continue;
        int src[3] = { color[0][i], color[1][i], color[2][i] };
        applyFog(s, src, eyeZ[i], depth[i]);
        for (int k = 0; k < 3; k++)
            color[k][i] = src[k];
    }
}

// Opaque bytes (the texel's, or the colour's) straight into the row for
// the lanes of `mask`, the pixels past the span written back as they are:
// the row is this thread's alone. Forced lanes take their depth after.
// Answers the pixels written.
template <bool kMarked, class V>
inline __attribute__((always_inline)) u32 writeOpaqueLanes(const SGXDrawSetup& s, int x, int y, V mask, V force,
                                                           V after, V z, bool texelCopy, V texel, const V color[3])
{
    const V alphaFull = splatLike(mask, (s32)0xFF000000);
    const V packed = texelCopy ? texel | alphaFull : color[0] | color[1] << 8 | color[2] << 16 | alphaFull;
    storeLanes((u32*)gGXEfbColor[y][x], mask, packed);
    const bool zWrite = s.zEnable && s.zUpdate;
    if (zWrite || (kMarked && anyLane(force)))
        storeLanes(&gGXEfbDepth[y][x], zWrite ? mask : force, force ? after : z);
    return countLanes(mask);
}

// writePixel for lanes first..end - 1 of `mask`, at x + lane; forced lanes
// take their depth after. Answers the pixels written.
template <class V>
u32 writePixelLanes(const SGXDrawSetup& s, int x, int y, int first, int end, V mask, V force, V after, V z,
                    const V color[4])
{
    u32 written = 0;
    for (int i = first; i < end; i++) {
        if (!mask[i])
            continue;
        int src[4] = { color[0][i], color[1][i], color[2][i], color[3][i] };
        writePixel(s, x + i, y, src, (u32)(force[i] ? after[i] : z[i]));
        if (force[i])
            gGXEfbDepth[y][x + i] = (u32)after[i];
        written++;
    }
    return written;
}

#if GX_PIXEL_WIDE
// What shadeSpan decides once for a draw's spans.
struct SSpanKinds {
    bool zTest, plainWrite, laneWrite, texelCopy;
    int chainBlend;  // the blend (laneBlendOf) a chain's colour goes to straight, with no fog nor alpha test
    u8 projected;   // bit i: projectsCoord(t, i)
    int laneBlend;  // laneBlendOf
    // A chain's, read once for a span (the setup lies in memory the EFB's
    // stores might alias as far as the compiler knows, which would read
    // them again at each step): the plane of the first component of the
    // rasterised colour it reads, whether its alpha is lit, and its first
    // stage's sampling.
    const SPlaneLanes* lit;
    bool litAlpha;
    SChainTop top;
    const SPlaneLanes* tex;   // the planes of the coordinates (plane + planeTex), read once for a span
    // For a chain of more than one stage, whose coordinates are made as
    // its stages come to them: the place in coordList of each stage's
    // coordinate, and whether every coordinate's q plane is the same (one
    // 1/q serves all).
    u8 coordPlace[GX_MAX_TEVSTAGE];
    bool sameQ;
    // Bit i: stage i samples only the top level at a coordinate whose s, t
    // and q do not change across a row (a + 0·x + dy·y is one number): its
    // texels are the same in every lane of the span.
    u8 rowTexels;
    // Bit i: stage i samples only the top level of its map by the linear
    // filter, and that level holds one texel throughout: every sample is
    // that texel (a blend of equal texels whose weights sum to 256·256
    // rounds back to it) where the coordinate is a number, 0 where not.
    // Its words are in uniform[i].
    u8 uniformTexels;
    SLaneWords uniform[3];
};

// SSpanKinds of a chain of more than one stage, with what only some of
// them read.
struct SChainKinds : SSpanKinds {
    // A chain of two maps at the one coordinate, the second adding its
    // texel weighting its constant colour, both top levels made ready and
    // of one size: sampled together (pairTopTexels). konstEven and
    // konstOdd: the constant colour as the words of a lane (red and blue,
    // green and an alpha of 0).
    bool pairedTops;
    s32 konstEven, konstOdd;
};

// What shadeSpan decides for a chain of more than one stage, made at the
// first span of a triangle's rows and kept for the others (rasterRows
// clears `ready`): nothing of it changes from row to row, and making it
// again for every span cost nearly as much as a step of two quads.
struct SChainRows {
    bool ready;
    bool twoQuads;
    int oneMapWrite;  // a one-map chain's kOneMap* (oneMapRowsOf)
    // A one-map chain's lit colour the same in every pixel of a row: its
    // planes and that of 1/w do not change across (dx is 0), so each is
    // a0 + 0·x + dy·y, one number along the row (the draws of sprites
    // facing the view, at one depth, of one colour).
    bool litFixed;
    // A one-map chain's unprojected coordinate whose t does not change
    // across (dx is 0), its map clamped or repeated over powers of two:
    // every pixel of a row reads the same row of texels with the same
    // weights, worked out once a span.
    bool rowFixed;
    SChainKinds kinds;
    SChainTop tops[3];
};

// Whether shadeTwoQuads takes a draw of `chans` rasterised channels and
// `stages` stages: each stage reads one of those channels (or none), and
// samples without indirect offsets, at an interpolated coordinate, from a
// map with its levels.
inline bool twoQuadsTake(const SGXDrawSetup& s, int chans, int stages)
{
    for (int i = 0; i < stages; i++) {
        const SGXTevStageSetup& st = s.stage[i];
        if (st.indirect || st.chan >= chans)
            return false;
        if (!st.textured)
            continue;
        if (st.topSampling == kTopNone && !s.samplers[st.map].levels)
            return false;
        bool interpolated = false;
        for (int k = 0; k < s.coords; k++)
            interpolated = interpolated || st.coord == s.coordList[k];
        if (!interpolated)
            return false;
    }
    return true;
}

// shadeSpan's body for the quads at x and x + 4 of row y side by side,
// the first `inside` pixels (1 to 8) inside the span: each lane goes
// through the operations it would in its own quad, so the pixels, depths
// and counts are the same to the bit. The lanes past the span's end are
// left out of the mask from the start: nothing of theirs is written or
// counted, and what they read (the row's eight pixels, depths and marks,
// texels at coordinates held within the map) lies in bounds. False
// (nothing done) when a marked pass leaves one of two whole quads
// without lanes.
template <int kChans, int kCoords, int kStages, bool kMarked, bool kChain>
inline __attribute__((always_inline)) bool shadeTwoQuads(const SGXTriangle& t, SWideQuad& q, const SPlaneLanes* plane,
                                                         int y, int x, int inside, const u32* last,
                                                         const u32* depthAfter, u32 index, const SSpanKinds& kinds,
                                                         const SChainTop* tops, u32& written)
{
    const SGXDrawSetup& s = *t.setup;
    const v8i lane = { 0, 1, 2, 3, 4, 5, 6, 7 };
    v8i mask = lane < splat8(inside), force = splat8(0), after = splat8(0);
    if (kMarked) {
        v4i mask0 = lowLanes(mask), force0 = splati(0), after0 = splati(0);
        v4i mask1 = highLanes(mask), force1 = splati(0), after1 = splati(0);
        // Two whole quads go on together only when both have lanes to
        // draw; the span's last pixels whenever any has (a quad without
        // lanes writes nothing, as the quad on its own would).
        const bool any0 = markedLanes(last, depthAfter, x, index, mask0, force0, after0);
        const bool any1 = inside > 4 && markedLanes(last, depthAfter, x + 4, index, mask1, force1, after1);
        if (inside == 8 ? !(any0 && any1) : !(any0 || any1))
            return inside < 8;
        mask = joinLanes(mask0, mask1);
        force = joinLanes(force0, force1);
        after = joinLanes(after0, after1);
    }
    const v8f px = __builtin_convertvector(lane + splat8(x), v8f) + splat8f(0.5f);
    // A quad all of whose lanes are forced needs no depth; working it out
    // for it along with the other changes nothing (its lanes take `after`).
    const bool test = kinds.zTest && (!kMarked || anyLane(mask & ~force));
    v8f depth = splat8f(0);
    v8i z = splat8(0);
    if (test || s.fog)
        depthLanes(s, plane[0], px, depth, z);
    // The depth test before shading whether the draw asks for it before
    // or after texturing: nothing on the way changes a depth, the stored
    // ones or the forced lanes, and a lane it fails is dropped either way.
    if (test) {
        v8i stored;
        memcpy(&stored, &gGXEfbDepth[y][x], sizeof stored);
        mask &= force | compareLanes(s.zFunc, z, stored);
    }
    if (!anyLane(mask))
        return true;

    v8f w = splat8f(0);
    auto inverseW = [&]() __attribute__((always_inline)) {
        const v8f invW = planeAt(plane[1], px);
        w = invW != splat8f(0) ? splat8f(1.0f) / invW : splat8f(0);
    };
    // The components some stage reads: of one channel each in turn (most
    // are read), of two only those read, one by one.
    auto component = [&](const SPlaneLanes& p) __attribute__((always_inline)) {
        const v8f v = planeAt(p, px) * w;
        return __builtin_convertvector(clamp01(v) * 255.0f + 0.5f, v8i);
    };
    auto interpolate = [&](int k) __attribute__((always_inline)) {
        q.src[kSrcRas + k] = component(plane[s.planeClr + k]);
    };
    // A chain reads one channel's colour (and alpha, for one stage), put
    // together as its words straight from the components.
    auto litWords = [&]() __attribute__((always_inline)) {
        v8i odd = component(kinds.lit[1]);
        if (kinds.litAlpha)
            odd |= component(kinds.lit[3]) << 16;
        return SLaneWords{ (__m256i)(component(kinds.lit[0]) | component(kinds.lit[2]) << 16), (__m256i)odd };
    };
    // Coordinate i (the i-th interpolated), its 1/q given, and its steps
    // where a stage works out a level of detail from them.
    auto makeCoord = [&](int i, v8f iq, v8f& sc, v8f& tc) __attribute__((always_inline)) {
        const int c = s.coordList[i];
        const SPlaneLanes* cp = kinds.tex + i * 3;
        coordOf(cp, iq, px, sc, tc);
        q.s[c] = sc;
        q.t[c] = tc;
        if (!s.coordFootprint[c])
            return;
        const SGXPlane* p = &t.plane[s.planeTex + i * 3];
        q.dsdx[c] = (cp[0].dx - sc * cp[2].dx) * iq;
        q.dtdx[c] = (cp[1].dx - tc * cp[2].dx) * iq;
        q.dsdy[c] = (p[0].dy - sc * p[2].dy) * iq;
        q.dtdy[c] = (p[1].dy - tc * p[2].dy) * iq;
    };
    auto chainBlendWords = [&](const SLaneWords& words, bool black) __attribute__((always_inline)) {
        written += kinds.chainBlend == kLaneBlendAdd ? blendChainWords<kLaneBlendAdd>(s, x, y, mask, words, z, black)
                                                     : blendChainWords<kLaneBlendMix>(s, x, y, mask, words, z);
    };
    // Whether a chain's colour words can go straight into the EFB.
    auto straightBlend = [&]() __attribute__((always_inline)) {
        return kinds.chainBlend != kLaneBlendAny && (!kMarked || !anyLane(force));
    };
    bool black = false;
    if constexpr (kChain && kStages > 1 && kCoords > 1) {
        // Straight to the blend: the colour, each coordinate and each 1/q
        // made only when a stage comes to it, none of it where the chain
        // goes black before. (Over one coordinate, it cost the chains of
        // two maps more than it saved.)
        if (straightBlend()) {
            // 1/q the same for all where their q planes are.
            const v8f sharedIq = kinds.sameQ ? inverseQOf(kinds.tex[2], (kinds.projected & 1) != 0, px) : splat8f(1.0f);
            auto inverseQAt = [&](int i) __attribute__((always_inline)) {
                return kinds.sameQ ? sharedIq : inverseQOf(kinds.tex[i * 3 + 2], (kinds.projected >> i & 1) != 0, px);
            };
            auto ready = [&](int stage) __attribute__((always_inline)) {
                const int i = kinds.coordPlace[stage];
                v8f sc, tc;
                makeCoord(i, inverseQAt(i), sc, tc);
            };
            // A stage whose texels are the same all along the row is
            // sampled once for the span.
            bool leading = kinds.chainBlend == kLaneBlendAdd;
            auto texelsOf = [&](int stage) __attribute__((always_inline)) {
                if (kStages == 3 && (kinds.uniformTexels >> stage & 1)) {
                    // The map's one texel, 0 in the lanes whose
                    // coordinate is not a number (limitLanes).
                    const int i = kinds.coordPlace[stage];
                    v8f sc, tc;
                    coordOf(kinds.tex + i * 3, inverseQAt(i), px, sc, tc);
                    const __m256i valid = (__m256i)((sc == sc) & (tc == tc));
                    const SLaneWords& c = kinds.uniform[stage];
                    return SLaneWords{ _mm256_and_si256(c.even, valid), _mm256_and_si256(c.odd, valid) };
                }
                if (kinds.rowTexels >> stage & 1) {
                    if (!(q.rowReady >> stage & 1)) {
                        ready(stage);
                        q.rowTexels[stage] = stageTexels(s, s.stage[stage], q, mask);
                        q.rowReady |= 1u << stage;
                    }
                    return wordsOf(q.rowTexels[stage]);
                }
                const SChainTop& top = tops[stage];
                if (top.wrap == kWrapAny) {
                    ready(stage);
                    return wordsOf(stageTexels(s, s.stage[stage], q, mask));
                }
                // Its top level made ready for the span: the coordinate
                // goes straight to it.
                const int i = kinds.coordPlace[stage];
                v8f sc, tc;
                coordOf(kinds.tex + i * 3, inverseQAt(i), px, sc, tc);
                // The lead (asked for first, where the span last went
                // black) answers black, unfiltered, where every texel its
                // lanes' footprints read is: its filtered texels would be.
                if (kStages == 3 && leading && stage == q.chainLead) {
                    leading = false;
                    if (top.wrap == kWrapClamp ? footprintsBlack<kWrapClamp>(top.level, sc, tc, mask)
                                               : footprintsBlack<kWrapPow2>(top.level, sc, tc, mask))
                        return SLaneWords{ _mm256_setzero_si256(), _mm256_setzero_si256() };
                }
                return wordsOf(readyTopTexels(top, s.samplers[s.stage[stage].map], sc, tc));
            };
            auto lit = [&]() __attribute__((always_inline)) {
                inverseW();
                return litWords();
            };
            const SLaneWords words = chainWords<kStages>(s, mask, lit, texelsOf, kinds.chainBlend == kLaneBlendAdd,
                                                         q.chainLead, black);
            chainBlendWords(words, black);
            return true;
        }
    }
    v8i color[4], texel = splat8(0);
    // A chain's colour words blended straight into the EFB where the draw
    // takes them (true), or else left in `color` as bytes for what follows.
    auto chainOut = [&](const SLaneWords& c, bool blackWords = false) __attribute__((always_inline)) {
        if (straightBlend()) {
            chainBlendWords(c, blackWords);
            return true;
        }
        const v8i bytes = bytesOf(c);
        for (int k = 0; k < 3; k++)
            color[k] = bytes >> (8 * k) & splat8(255);
        color[3] = topBytes(bytes);
        return false;
    };
    bool paired = false;
    if constexpr (kChain && kStages == 2 && kCoords == 1) {
        // Two maps at the one coordinate sampled together, then the lit
        // colour the first modulates (not held across the sampling), then
        // the second's texel weighting the constant colour added: as
        // chainWords makes them.
        const SChainKinds& chain = static_cast<const SChainKinds&>(kinds);
        if (chain.pairedTops) {
            const v8f iq = inverseQOf(kinds.tex[2], (kinds.projected & 1) != 0, px);
            v8f sc, tc;
            coordOf(kinds.tex, iq, px, sc, tc);
            const SLevelEight& a = kinds.top.level;
            const SLevelEight& b = tops[1].level;
            __m256i bytesA, bytesB;
            if (kinds.top.wrap == kWrapPow2) {
                if (tops[1].wrap == kWrapClamp)
                    pairTopTexels<kWrapPow2, kWrapClamp>(a, b, sc, tc, bytesA, bytesB);
                else
                    pairTopTexels<kWrapPow2, kWrapPow2>(a, b, sc, tc, bytesA, bytesB);
            } else {
                if (tops[1].wrap == kWrapClamp)
                    pairTopTexels<kWrapClamp, kWrapClamp>(a, b, sc, tc, bytesA, bytesB);
                else
                    pairTopTexels<kWrapClamp, kWrapPow2>(a, b, sc, tc, bytesA, bytesB);
            }
            const SLaneWords first = wordsOf((v8i)bytesA), second = wordsOf((v8i)bytesB);
            inverseW();
            const SLaneWords lit = litWords();
            SLaneWords c = { modulateWords(first.even, lit.even), modulateWords(first.odd, lit.odd) };
            const __m256i firstOdd = c.odd;
            const __m256i byte = wordConstant(wordConstants()->byte);
            c.even = _mm256_min_epu16(
                _mm256_add_epi16(c.even, modulateWords(_mm256_set1_epi32(chain.konstEven), second.even)), byte);
            c.odd = _mm256_min_epu16(
                _mm256_add_epi16(c.odd, modulateWords(_mm256_set1_epi32(chain.konstOdd), second.odd)), byte);
            // The alpha words are the upper halves of the odd words' lanes.
            c.odd = _mm256_blend_epi16(c.odd, s.chain == kChainAlphaTexel ? second.odd : firstOdd, 0xAA);
            if (chainOut(c))
                return true;
            paired = true;
        }
    }
    if (paired) {
        // Made above.
    } else if constexpr (kChain && kStages == 1 && kCoords == 1) {
        // One map at the one coordinate: its texels first, then the lit
        // colour they modulate, which is then not held across the sampling.
        const v8f iq = inverseQOf(kinds.tex[2], (kinds.projected & 1) != 0, px);
        v8f sc, tc;
        SLaneWords c;
        if (kinds.top.wrap != kWrapAny) {
            coordOf(kinds.tex, iq, px, sc, tc);
            c = wordsOf(readyTopTexels(kinds.top, s.samplers[s.stage[0].map], sc, tc));
        } else {
            makeCoord(0, iq, sc, tc);
            c = wordsOf(stageTexels(s, s.stage[0], q, mask));
        }
        inverseW();
        const SLaneWords lit = litWords();
        const __m256i texelOdd = c.odd;
        c.even = modulateWords(c.even, lit.even);
        c.odd = modulateWords(c.odd, lit.odd);
        // The alpha words are the upper halves of the odd words' lanes.
        if (s.chain == kChainAlphaTexel)
            c.odd = _mm256_blend_epi16(c.odd, texelOdd, 0xAA);
        if (chainOut(c))
            return true;
    } else {
        if (kChans > 0 || s.fog)
            inverseW();
        SLaneWords lit = {};
        if constexpr (kChain) {
            lit = litWords();
        } else if (kChans == 1) {
            for (int k = 0; k < 4; k++)
                if (s.rasRead >> k & 1)
                    interpolate(k);
        } else {
            for (u32 read = s.rasRead & ((1u << 4 * kChans) - 1); read; read &= read - 1)
                interpolate(__builtin_ctz(read));
        }
        // The first coordinate's, which a chain's first stage may take as they are.
        v8f s0 = splat8f(0), t0 = splat8f(0);
        for (int i = 0; i < kCoords; i++) {
            v8f sc, tc;
            makeCoord(i, inverseQOf(kinds.tex[i * 3 + 2], (kinds.projected >> i & 1) != 0, px), sc, tc);
            if (i == 0) {
                s0 = sc;
                t0 = tc;
            }
        }
        const SGXTevStageSetup& first = s.stage[0];
        if constexpr (kChain) {
            // Here the stages go in their order.
            int noLead = -1;
            const bool straight = straightBlend();
            const SLaneWords words = chainWords<kStages>(
                s, mask, [&]() __attribute__((always_inline)) { return lit; },
                [&](int i) __attribute__((always_inline)) {
                    if (i == 0)
                        return wordsOf(firstChainTexels(s, q, mask, kinds.top, s0, t0));
                    if (kStages > 1 && tops[i].wrap != kWrapAny) {
                        // Over one coordinate every stage reads the first.
                        const int c = s.stage[i].coord;
                        return wordsOf(readyTopTexels(tops[i], s.samplers[s.stage[i].map], kCoords == 1 ? s0 : q.s[c],
                                                      kCoords == 1 ? t0 : q.t[c]));
                    }
                    return wordsOf(stageTexels(s, s.stage[i], q, mask));
                },
                straight && kinds.chainBlend == kLaneBlendAdd, noLead, black);
            if (chainOut(words, black))
                return true;
        } else if (kinds.texelCopy) {
            const SGXSampler& sampler = s.samplers[first.map];
            switch (first.topSampling) {
            case kTopClamp: texel = sampleTopTwo<kWrapClamp>(sampler, q, first.coord); break;
            case kTopPow2:  texel = sampleTopTwo<kWrapPow2>(sampler, q, first.coord); break;
            default:        texel = sampleTopTwo<kWrapAny>(sampler, q, first.coord); break;
            }
        } else {
            runTev<kStages>(s, q, mask, color);
        }
    }
    v8f eyeZ = splat8f(0);
    if (s.fog)
        eyeZ = planeAt(plane[s.planeEyeZ], px) * w;
    if (!s.alphaAlways)
        mask &= alphaPassesLanes(s, color[3]);
    if (!anyLane(mask))
        return true;
    if (s.fog)
        fogLanes(s, mask, color, eyeZ, depth, 8);
    if (kinds.plainWrite) {
        written += writeOpaqueLanes<kMarked>(s, x, y, mask, force, after, z, kinds.texelCopy, texel, color);
        return true;
    }
    if (kinds.laneWrite && (!kMarked || !anyLane(force))) {
        written += writeLanesAs(kinds.laneBlend, s, x, y, mask, color, z);
        return true;
    }
    // As each quad would be written on its own.
    for (int h = 0; h < 2; h++) {
        const v4i quadMask = h ? highLanes(mask) : lowLanes(mask), quadForce = h ? highLanes(force) : lowLanes(force);
        if (!anyLane(quadMask))
            continue;
        if (kinds.laneWrite && !anyLane(quadForce)) {
            const v4i src[4] = { h ? highLanes(color[0]) : lowLanes(color[0]), h ? highLanes(color[1]) : lowLanes(color[1]),
                                 h ? highLanes(color[2]) : lowLanes(color[2]), h ? highLanes(color[3]) : lowLanes(color[3]) };
            written += writeLanesAs(kinds.laneBlend, s, x + h * 4, y, quadMask, src, h ? highLanes(z) : lowLanes(z));
            continue;
        }
        written += writePixelLanes(s, x, y, h * 4, h * 4 + 4, mask, force, after, z, color);
    }
    return true;
}
#endif

#if GX_PIXEL_WIDE
// How a one-map chain's colour goes to the EFB without the general stages
// (no alpha test; no fog, or a linear one): replacing it (kOneMapOpaque),
// through the lane blends, or through writeLanes (kOneMapLanes: the other
// writes of eight-bit channels). kOneMapNone: through shadeSpan's general
// body.
enum { kOneMapNone = -1, kOneMapOpaque, kOneMapAdd, kOneMapMix, kOneMapLanes };

// What the spans of a one-map chain (shadeSpan<1, 1, 1, *, true>) share,
// made at the first span of a triangle's rows and kept for the others
// (rasterRows clears `ready`): the same as shadeSpan would make at each
// span, and how its colour is written.
inline void oneMapRowsOf(const SGXTriangle& t, const SPlaneLanes* plane, SChainRows& rows)
{
    const SGXDrawSetup& s = *t.setup;
    const bool plainWrite = s.blendMode != GX_BM_BLEND && s.blendMode != GX_BM_SUBTRACT &&
                            s.blendMode != GX_BM_LOGIC && s.colorUpdate && s.pixelFmt != GX_PF_RGB565_Z16 &&
                            s.pixelFmt != GX_PF_RGBA6_Z24;
    const bool laneWrite = writesLanes(s);
    const int laneBlend =
        laneWrite && !gGXGeneralSpans.load(std::memory_order_relaxed) ? laneBlendOf(s) : kLaneBlendAny;
    const bool straight = !s.fog && s.alphaAlways, fogged = s.fog && linearFog(s) && s.alphaAlways;
    rows.twoQuads = twoQuadsTake(s, 1, 1);
    // Field by field: a whole SSpanKinds made and copied in would clear
    // and copy the top level's hundreds of bytes for every triangle.
    SSpanKinds& k = rows.kinds;
    k.zTest = s.zEnable != 0;
    k.plainWrite = plainWrite;
    k.laneWrite = laneWrite;
    k.texelCopy = false;
    k.chainBlend = laneWrite && straight ? laneBlend : kLaneBlendAny;
    k.projected = (u8)(projectsCoord(t, 0) ? 1 : 0);
    k.laneBlend = laneBlend;
    k.lit = nullptr;
    k.litAlpha = false;
    k.top.wrap = kWrapAny;  // its level is not read then
    k.tex = plane + s.planeTex;
    memset(k.coordPlace, 0, sizeof k.coordPlace);
    k.sameQ = true;
    k.rowTexels = 0;
    k.uniformTexels = 0;
    rows.oneMapWrite = kOneMapNone;
    rows.litFixed = false;
    rows.rowFixed = false;
    if (rows.twoQuads) {
        k.lit = plane + s.planeClr + (s.chainRas - kSrcRas);
        k.litAlpha = s.chain == kChainAlphaLit;
        const SGXPlane* lit = &t.plane[s.planeClr + (s.chainRas - kSrcRas)];
        rows.litFixed = t.plane[1].dx == 0.0f && lit[0].dx == 0.0f && lit[1].dx == 0.0f && lit[2].dx == 0.0f &&
                        (!k.litAlpha || lit[3].dx == 0.0f);
        // chainTopOf's, made in place: a whole SChainTop made and copied in
        // would clear and copy its level's hundreds of bytes for every
        // triangle, and the level is read only where `wrap` says so.
        const SGXTevStageSetup& st = s.stage[0];
        const SGXSampler& o = s.samplers[st.map];
        if ((st.topSampling == kTopClamp || st.topSampling == kTopPow2) && o.magFilter != GX_NEAR &&
            st.coord == s.coordList[0]) {
            k.top.wrap = st.topSampling == kTopClamp ? kWrapClamp : kWrapPow2;
            k.top.level = levelEight(*o.levels, 0);
            rows.rowFixed = !k.projected && t.plane[s.planeTex + 1].dx == 0.0f;
        }
        if ((straight || fogged) && plainWrite)
            rows.oneMapWrite = kOneMapOpaque;
        else if ((straight || fogged) && laneWrite)
            rows.oneMapWrite = laneBlend == kLaneBlendAdd   ? kOneMapAdd
                               : laneBlend == kLaneBlendMix ? kOneMapMix
                                                            : kOneMapLanes;
    }
    rows.ready = true;
}

// The bilinear texels of eight lanes of a level laid out in cells, at
// positions fu, fv in 256ths of a texel (the cell and the weight of the
// next in its low byte), lanes not `valid` answering 0; repeated over
// powers of two (kWrapPow2), the cells right of a row's last and below the
// last row are the first again.
struct SOneMapRow {
    v8i at;       // the first cell of each lane's row of cells
    __m256i wy;   // the rows' weights, as bilinearEight takes them
};

// oneMapCellsAt's part that reads fv alone.
template <int kWrap>
inline __attribute__((always_inline)) SOneMapRow oneMapRowAt(const SLevelEight& top, v8i fv)
{
    const SSampleConstants* c = sampleConstants();
    v8i ya = fv >> 8;
    if constexpr (kWrap == kWrapPow2)
        ya &= top.sizes.lastY;
    const v8u ay = (v8u)(fv & sampleConstant<v8i>(c->byte));
    const v8u full = sampleConstant<v8u>(c->full);
    return { ya * top.sizes.stride, (__m256i)((full - ay) | ay << 16) };
}

// oneMapCellsAt with its rows' part made (oneMapRowAt).
template <int kWrap>
inline __attribute__((always_inline)) __m256i oneMapCellsAcross(const SLevelEight& top, v8i fu,
                                                                const SOneMapRow& row, v8i valid)
{
    const SSampleConstants* c = sampleConstants();
    v8i xa = fu >> 8;
    if constexpr (kWrap == kWrapPow2)
        xa &= top.sizes.lastX;
    const v8u ax = (v8u)(fu & sampleConstant<v8i>(c->byte));
    const v8u full = sampleConstant<v8u>(c->full);
    const __m256i wx = (__m256i)((full - ax) | ax << 16);
    // Every lane's footprint is two neighbouring cells (sampleEightSums).
    const v8i at = row.at + (xa << 1);
    __m256i cells[4];
    for (int k = 0; k < 4; k++)
        cells[k] = top.texels.four(at, k);
    return _mm256_and_si256(packSums(bilinearEight(cells, wx, row.wy)), (__m256i)valid);
}

template <int kWrap>
inline __attribute__((always_inline)) __m256i oneMapCellsAt(const SLevelEight& top, v8i fu, v8i fv, v8i valid)
{
    return oneMapCellsAcross<kWrap>(top, fu, oneMapRowAt<kWrap>(top, fv), valid);
}

// sampleTopEight of a one-map chain's map, clamped or repeated over
// powers of two, with the same answers. Clamped, each position is held
// between the first texel and the last as a float, before it is made a
// whole number: floor keeps the order and the bounds are whole numbers, so
// that gives the whole numbers held as sampleEightSums holds them, and a
// coordinate far out (which sampleTopEight first holds within ±1024) comes
// to the edge it reaches from there. `lastU` and `lastV` are the level's
// as floats. Repeated, a coordinate is held within ±1024 as limitLanes
// holds it, a not-a-number one taken to the limit (its lane answers 0
// either way). Max and min pass their second operand on for a
// not-a-number first one, which holds such lanes at a texel of the map.
template <int kWrap>
inline __attribute__((always_inline)) __m256i oneMapTexels(const SLevelEight& top, v8f lastU, v8f lastV, v8f s,
                                                           v8f t, const SGXSampler& o)
{
    const v8i valid = (s == s) & (t == t);
    const SSampleConstants* c = sampleConstants();
    if constexpr (kWrap == kWrapClamp) {
        const v8f steps = gxConstantLanes<v8f>(c->steps), halfTexel = gxConstantLanes<v8f>(c->halfTexel);
        const __m256i zero = _mm256_setzero_si256();
        auto held = [&](v8f position, v8f last) __attribute__((always_inline)) {
            const __m256 p = _mm256_max_ps((__m256)(position * steps - halfTexel), (__m256)zero);
            return __builtin_convertvector((v8f)_mm256_floor_ps(_mm256_min_ps(p, (__m256)last)), v8i);
        };
        return oneMapCellsAt<kWrapClamp>(top, held(s * top.sizes.wf, lastU), held(t * top.sizes.hf, lastV), valid);
    } else {
        const __m256 limit = (__m256)gxConstantLanes<v8f>(c->limit), low = (__m256)gxConstantLanes<v8f>(c->lowLimit);
        const v8f sl = (v8f)_mm256_max_ps(_mm256_min_ps((__m256)s, limit), low);
        const v8f tl = (v8f)_mm256_max_ps(_mm256_min_ps((__m256)t, limit), low);
        return _mm256_and_si256(packSums(sampleLevelSums<kWrap>(top, sl, tl, o)), (__m256i)valid);
    }
}

// A one-map chain's opaque colour (its channels' bytes, alpha made full)
// into eight pixels at x of row y, with the depth where the draw writes it
// (a marked run's forced lanes write the depth they are left with,
// `after`); answers the pixels written.
template <bool kMarked>
inline __attribute__((always_inline)) u32 oneMapOpaqueOut(bool zWrite, int x, int y, v8i mask, v8i rgb, v8i z,
                                                          v8i force, v8i after)
{
    storeLanes((u32*)gGXEfbColor[y][x], mask, rgb | splat8((s32)0xFF000000));
    if (zWrite || (kMarked && anyLane(force)))
        storeLanes(&gGXEfbDepth[y][x], zWrite ? mask : force, force ? after : z);
    return countLanes(mask);
}

// A one-map chain's colour, as channels, written as kWrite says.
template <int kWrite, bool kMarked>
inline __attribute__((always_inline)) u32 oneMapLanesOut(const SGXDrawSetup& s, bool zWrite, int x, int y, v8i mask,
                                                         v8i color[4], v8i z, v8i force, v8i after)
{
    if constexpr (kWrite == kOneMapLanes)
        return writeLanes(s, x, y, mask, color, z);
    else if constexpr (kWrite == kOneMapOpaque)
        return oneMapOpaqueOut<kMarked>(zWrite, x, y, mask, color[0] | color[1] << 8 | color[2] << 16, z, force,
                                        after);
    else
        return blendLanes<kWrite == kOneMapAdd ? kLaneBlendAdd : kLaneBlendMix>(s, x, y, mask, color, z);
}

// A one-map chain's colour, as the words of its modulation, written as
// kWrite says (kOneMapLanes goes through oneMapLanesOut).
template <int kWrite, bool kMarked>
inline __attribute__((always_inline)) u32 oneMapWordsOut(bool zWrite, int x, int y, v8i mask, const SLaneWords& c,
                                                         v8i z, v8i force, v8i after)
{
    if constexpr (kWrite == kOneMapAdd)
        return blendChainWordsTo<kLaneBlendAdd>(zWrite, x, y, mask, c, z);
    else if constexpr (kWrite == kOneMapMix)
        return blendChainWordsTo<kLaneBlendMix>(zWrite, x, y, mask, c, z);
    else
        return oneMapOpaqueOut<kMarked>(zWrite, x, y, mask, bytesOf(c), z, force, after);
}

// A one-map chain's texels as words where its map is sampled the general
// way (kWrapAny): the coordinate, and its footprint where the stage takes
// one, put into the quad for stageTexels.
inline __attribute__((always_inline)) SLaneWords oneMapSampledWords(const SGXTriangle& t, SWideQuad& q,
                                                                   const SPlaneLanes* tex, v8f iq, v8f sc, v8f tc,
                                                                   v8i mask)
{
    const SGXDrawSetup& s = *t.setup;
    const int coord = s.coordList[0];
    q.s[coord] = sc;
    q.t[coord] = tc;
    if (s.coordFootprint[coord]) {
        const SGXPlane* texPlane = &t.plane[s.planeTex];
        q.dsdx[coord] = (tex[0].dx - sc * tex[2].dx) * iq;
        q.dtdx[coord] = (tex[1].dx - tc * tex[2].dx) * iq;
        q.dsdy[coord] = (texPlane[0].dy - sc * texPlane[2].dy) * iq;
        q.dtdy[coord] = (texPlane[1].dy - tc * texPlane[2].dy) * iq;
    }
    return wordsOf(stageTexels(s, s.stage[0], q, mask));
}

// 1/w and the lit colour's words at pixel centres `at`, as the weights the
// texels' words are multiplied by (modulateWeight); the alpha's word is the
// lit alpha's where it is lit, else `alphaWord`.
inline __attribute__((always_inline)) void oneMapLitAt(const SPlaneLanes* plane, const SPlaneLanes* lit,
                                                      bool litAlpha, v8i alphaWord, v8f at, v8f& w,
                                                      __m256i& evenWeight, __m256i& oddWeight)
{
    const v8f invW = planeAt(plane[1], at);
    w = invW != splat8f(0) ? splat8f(1.0f) / invW : splat8f(0);
    auto component = [&](const SPlaneLanes& p) __attribute__((always_inline)) {
        const v8f v = planeAt(p, at) * w;
        return __builtin_convertvector(clamp01(v) * 255.0f + 0.5f, v8i);
    };
    v8i odd = component(lit[1]);
    odd |= litAlpha ? component(lit[3]) << 16 : alphaWord;
    const __m256i even = (__m256i)(component(lit[0]) | component(lit[2]) << 16);
    evenWeight = modulateWeight(even);
    oddWeight = modulateWeight((__m256i)odd);
}

// oneMapTexels for the drawing loop outside marked runs, clamped or
// repeated over powers of two, with the same answers: the positions in
// 256ths are the coordinate times the level's size times 256 (`uSteps`,
// `vSteps`, made once for the span), the same floats as the size's product
// then scaled by 256 (a power of two scales a product's rounding with it,
// and a product too small to keep its bits comes to the same -128 once the
// half texel is taken off). A lane is a number where its s and t are
// ordered.
template <int kWrap>
inline __attribute__((always_inline)) v8i oneMapDrawPosition(v8f steps, v8f last, v8f coord)
{
    const SSampleConstants* c = sampleConstants();
    const v8f halfTexel = gxConstantLanes<v8f>(c->halfTexel);
    if constexpr (kWrap == kWrapClamp) {
        const __m256 p = _mm256_max_ps((__m256)(coord * steps - halfTexel), _mm256_setzero_ps());
        return __builtin_convertvector((v8f)_mm256_floor_ps(_mm256_min_ps(p, (__m256)last)), v8i);
    } else {
        // Held within ±1024 as limitLanes holds it (a lane not a number
        // taken to the limit answers 0 below).
        const __m256 limit = (__m256)gxConstantLanes<v8f>(c->limit), low = (__m256)gxConstantLanes<v8f>(c->lowLimit);
        const v8f held = (v8f)_mm256_max_ps(_mm256_min_ps((__m256)coord, limit), low);
        return __builtin_convertvector((v8f)_mm256_floor_ps((__m256)(held * steps - halfTexel)), v8i);
    }
}

template <int kWrap>
inline __attribute__((always_inline)) __m256i oneMapDrawTexels(const SLevelEight& top, v8f uSteps, v8f vSteps,
                                                               v8f lastU, v8f lastV, v8f s, v8f t)
{
    const v8i valid = (v8i)_mm256_cmp_ps((__m256)s, (__m256)t, _CMP_ORD_Q);
    return oneMapCellsAt<kWrap>(top, oneMapDrawPosition<kWrap>(uSteps, lastU, s),
                                oneMapDrawPosition<kWrap>(vSteps, lastV, t), valid);
}

// The map's sizes scaled to 256ths of a texel (oneMapDrawPosition's
// `steps`) and, where it is clamped, its last texels: made once for a run.
struct SOneMapSteps {
    v8f u, v, lastU, lastV;
};

template <int kWrap>
inline __attribute__((always_inline)) SOneMapSteps oneMapStepsOf(const SLevelEight& top)
{
    SOneMapSteps m = { splat8f(0), splat8f(0), splat8f(0), splat8f(0) };
    if constexpr (kWrap != kWrapAny) {
        const v8f steps = gxConstantLanes<v8f>(sampleConstants()->steps);
        m.u = top.sizes.wf * steps;
        m.v = top.sizes.hf * steps;
        if constexpr (kWrap == kWrapClamp) {
            m.lastU = __builtin_convertvector(top.sizes.lastU, v8f);
            m.lastV = __builtin_convertvector(top.sizes.lastV, v8f);
        }
    }
    return m;
}

// A one-map chain's loop for the spans outside marked runs (kProjected and
// kTest 0 or 1), each lane through the same operations as the marked
// pass's (oneMapMarkedRows), so the same pixels,
// depths and counts to the bit, up to the span's end (the pixels at the
// EFB's right edge too). Kept apart from the marked pass's so that
// neither carries the other's state: the lanes' mask comes from the pixel
// centres (whole numbers and halves below 2^24, exact as floats), the
// depth is made only where it is tested (and again for fog: the depth is
// written only by draws that test it), the count is kept in a register,
// and a texel's alpha kept whole (kChainAlphaTexel) goes through the
// modulation with a weight of 32767, which gives back every byte as it
// is. Out of line: inside shadeSpan, whose general body holds hundreds of
// values, the compiler kept the loop's x, its end, its count and the
// lanes' mask on the stack and went to memory for them at every group.
// kRowFixed: the row of texels is the same at every pixel (rowFixed).
template <int kWrite, int kWrap, int kProjected, int kTest, bool kRowFixed = false>
__attribute__((noinline)) int oneMapDrawRun(const SGXTriangle& t, const SChainRows& rows, const SPlaneLanes* plane,
                                            int y, int x, int x1, u32& written)
{
    const SGXDrawSetup& s = *t.setup;
    const SSpanKinds& kinds = rows.kinds;
    const bool lessEqual = s.zFunc == GX_LEQUAL, fog = s.fog;
    // The 16-bit depth keeps the upper 16 of the 24 bits: one mask for the
    // span, not a test at every group (the 24-bit depth keeps every bit: a
    // depth of 1 rounds to 2^24).
    const v8i depthBits = splat8(s.depth16 ? 0xFFFF00 : -1);
    const SPlaneLanes& eyeZPlane = plane[s.planeEyeZ];
    // A draw writes the depth only where it tests it.
    const bool zWrite = kTest != 0 && s.zEnable && s.zUpdate;
    const u8 zFunc = s.zFunc;
    const bool litAlpha = kinds.litAlpha;
    const v8i alphaWord = splat8(s.chain == kChainAlphaTexel ? 255 << 16 : 0);
    const SPlaneLanes* lit = kinds.lit;
    const SPlaneLanes* tex = kinds.tex;
    const SOneMapSteps mapSteps = oneMapStepsOf<kWrap>(kinds.top.level);
    const v8f uSteps = mapSteps.u, vSteps = mapSteps.v, lastU = mapSteps.lastU, lastV = mapSteps.lastV;
    // The pixel centres, stepped by eight (whole numbers and halves below
    // 2^24: the float sums are exact, as converting each x is), and the
    // last one's.
    const v8i lane = { 0, 1, 2, 3, 4, 5, 6, 7 };
    v8f px = __builtin_convertvector(lane + splat8(x), v8f) + splat8f(0.5f);
    const v8f lastPx = splat8f((f32)x1 + 0.5f);
    auto litOf = [&](v8f at, v8f& w, __m256i& evenWeight, __m256i& oddWeight) __attribute__((always_inline)) {
        oneMapLitAt(plane, lit, litAlpha, alphaWord, at, w, evenWeight, oddWeight);
    };
    // Where the lit colour does not change along the row, every lane of
    // every group works out the same numbers (0·x is 0 at every centre):
    // they are made once for the span.
    const bool litFixed = rows.litFixed;
    v8f fixedW = splat8f(0);
    __m256i fixedEven = _mm256_setzero_si256(), fixedOdd = _mm256_setzero_si256();
    if (litFixed)
        litOf(px, fixedW, fixedEven, fixedOdd);
    // Unprojected, t's lanes are its plane's a0 + 0·x + dy·y at every
    // group: the same numbers, made once.
    v8f rowT = splat8f(0);
    SOneMapRow row = {};
    if constexpr (kRowFixed) {
        static_assert(kProjected == 0 && kWrap != kWrapAny, "a fixed row is read from a top level, unprojected");
        rowT = planeAt(tex[1], px) * inverseQOf(tex[2], false, px);
        row = oneMapRowAt<kWrap>(kinds.top.level, oneMapDrawPosition<kWrap>(vSteps, lastV, rowT));
    }
    SWideQuad q;
    q.chainLead = -1;
    q.rowReady = 0;
    u32 count = 0;
    for (; x <= x1; x += 8, px += splat8f(8.0f)) {
        v8i mask = px <= lastPx;
        if (x + 8 > kGXEfbMaxWidth) {
            // The row's last pixels past the last whole group inside the EFB:
            // the EFB's last eight, those before x left out (no lane's work
            // depends on another's). The loop ends after them.
            const v8f first = splat8f((f32)x + 0.5f);
            px -= splat8f((f32)(x - (kGXEfbMaxWidth - 8)));
            x = kGXEfbMaxWidth - 8;
            mask = (px <= lastPx) & (px >= first);
        }
        v8i z = splat8(0);
        if constexpr (kTest != 0) {
            const v8f depth = clamp01(planeAt(plane[0], px));
            z = __builtin_convertvector(depth * 16777215.0f + 0.5f, v8i) & depthBits;
            v8i stored;
            memcpy(&stored, &gGXEfbDepth[y][x], sizeof stored);
            mask &= lessEqual ? z <= stored : compareLanes(zFunc, z, stored);
            if (!anyLane(mask))
                continue;
        }
        // The map's texels first, then the lit colour they modulate.
        const v8f iq = inverseQOf(tex[2], kProjected != 0, px);
        v8f sc, tc;
        SLaneWords c;
        if constexpr (kRowFixed) {
            sc = planeAt(tex[0], px) * iq;
            const v8i valid = (v8i)_mm256_cmp_ps((__m256)sc, (__m256)rowT, _CMP_ORD_Q);
            c = wordsOf((v8i)oneMapCellsAcross<kWrap>(kinds.top.level, oneMapDrawPosition<kWrap>(uSteps, lastU, sc),
                                                      row, valid));
        } else if constexpr (kWrap != kWrapAny) {
            coordOf(tex, iq, px, sc, tc);
            c = wordsOf((v8i)oneMapDrawTexels<kWrap>(kinds.top.level, uSteps, vSteps, lastU, lastV, sc, tc));
        } else {
            coordOf(tex, iq, px, sc, tc);
            c = oneMapSampledWords(t, q, tex, iq, sc, tc, mask);
        }
        v8f w = fixedW;
        __m256i evenWeight = fixedEven, oddWeight = fixedOdd;
        if (!litFixed)
            litOf(px, w, evenWeight, oddWeight);
        c.even = _mm256_mulhrs_epi16(c.even, evenWeight);
        c.odd = _mm256_mulhrs_epi16(c.odd, oddWeight);
        if (fog || kWrite == kOneMapLanes) {
            const v8i bytes = bytesOf(c);
            v8i color[4];
            for (int k = 0; k < 3; k++)
                color[k] = bytes >> (8 * k) & splat8(255);
            color[3] = topBytes(bytes);
            if (fog)
                applyFogLanes(s, color, planeAt(eyeZPlane, px) * w, clamp01(planeAt(plane[0], px)));
            count += oneMapLanesOut<kWrite, false>(s, zWrite, x, y, mask, color, z, splat8(0), z);
            continue;
        }
        count += oneMapWordsOut<kWrite, false>(zWrite, x, y, mask, c, z, splat8(0), z);
    }
    written += count;
    return x;
}

// oneMapDrawRun for the draw's map.
template <int kWrite, int kProjected, int kTest>
inline __attribute__((always_inline)) int oneMapDrawWrapped(const SGXTriangle& t, const SChainRows& rows,
                                                            const SPlaneLanes* plane, int y, int x, int x1,
                                                            u32& written)
{
    switch (rows.kinds.top.wrap) {
    case kWrapClamp:
        if constexpr (kProjected == 0)
            if (rows.rowFixed)
                return oneMapDrawRun<kWrite, kWrapClamp, 0, kTest, true>(t, rows, plane, y, x, x1, written);
        return oneMapDrawRun<kWrite, kWrapClamp, kProjected, kTest>(t, rows, plane, y, x, x1, written);
    case kWrapPow2:
        if constexpr (kProjected == 0)
            if (rows.rowFixed)
                return oneMapDrawRun<kWrite, kWrapPow2, 0, kTest, true>(t, rows, plane, y, x, x1, written);
        return oneMapDrawRun<kWrite, kWrapPow2, kProjected, kTest>(t, rows, plane, y, x, x1, written);
    default:
        return oneMapDrawRun<kWrite, kWrapAny, kProjected, kTest>(t, rows, plane, y, x, x1, written);
    }
}

// oneMapDrawRun for the draw: a loop for whether the coordinate is
// projected and whether the depth is tested. (A marked run's drawing pass
// walks the triangle's rows in oneMapMarkedRows.)
template <int kWrite>
inline __attribute__((always_inline)) int oneMapRunAs(const SGXTriangle& t, const SChainRows& rows,
                                                      const SPlaneLanes* plane, int y, int x, int x1, u32& written)
{
    const bool projected = (rows.kinds.projected & 1) != 0, test = rows.kinds.zTest;
    if (!projected && !test)
        return oneMapDrawWrapped<kWrite, 0, 0>(t, rows, plane, y, x, x1, written);
    if (!projected)
        return oneMapDrawWrapped<kWrite, 0, 1>(t, rows, plane, y, x, x1, written);
    if (!test)
        return oneMapDrawWrapped<kWrite, 1, 0>(t, rows, plane, y, x, x1, written);
    return oneMapDrawWrapped<kWrite, 1, 1>(t, rows, plane, y, x, x1, written);
}

// How a stage of a three-map chain's run finds its texels (threeMapRun),
// chosen once for a span from the span's kinds and top levels.
enum { kStageUniform, kStageRow, kStageClamp, kStagePow2, kStageSampled };

inline int threeMapStageKind(const SSpanKinds& kinds, const SChainTop* tops, int k)
{
    return kinds.uniformTexels >> k & 1 ? kStageUniform
           : kinds.rowTexels >> k & 1   ? kStageRow
           : tops[k].wrap == kWrapClamp ? kStageClamp
           : tops[k].wrap == kWrapPow2  ? kStagePow2
                                        : kStageSampled;
}

// The pixels from x on of row y of a chain of three maps over more than one
// coordinate whose colour goes straight to the EFB added or mixed by its
// alpha (kBlend, a kLaneBlend*: no fog, no alpha test; the lamps' passes
// over the walls), eight at a time (the lanes past x1 masked) while a
// group lies inside the EFB. Each lane goes through the operations
// shadeTwoQuads makes for it (the same 1/q, coordinates and colour; the
// same chain, its maps read in the same order, the lead asked for first
// where the span last went black), so the pixels, depths and counts are
// the same to the bit; what a step reads of the draw, the kinds and the
// top levels is read once for the span, so that the group's loop keeps
// little but its lanes. Answers where it stopped. kKind0 to kKind2: how
// each stage finds its texels (kStage*) where the span's kinds are known to
// say so, -1 where they are read. kNumbers: the coordinate of every stage
// of one texel is a number at each pixel of the span (uniformCoordsNumbers),
// so that texel is every lane's. Out of line: more of the loop's values stay
// in registers than inside the span's body.
template <int kBlend, int kKind0 = -1, int kKind1 = -1, int kKind2 = -1, bool kNumbers = false>
__attribute__((noinline)) int threeMapRun(const SGXTriangle& t, const SSpanKinds& kinds, const SChainTop* tops,
                                          SWideQuad& q, const SPlaneLanes* plane, int y, int x, int x1,
                                          u32& written)
{
    const SGXDrawSetup& s = *t.setup;
    const bool zTest = kinds.zTest, depth16 = s.depth16, zWrite = s.zEnable && s.zUpdate;
    const u8 zFunc = s.zFunc;
    const bool sameQ = kinds.sameQ, litAlpha = kinds.litAlpha;
    const u8 projected = kinds.projected;
    const SPlaneLanes* lit = kinds.lit;
    const SPlaneLanes* tex = kinds.tex;
    // Each stage's planes of its coordinate, whether its q is projected,
    // how its texels are found, and a clamped top level's last positions.
    const SPlaneLanes* coordPlanes[3];
    bool coordProjected[3];
    int kind[3];
    v8f lastU[3], lastV[3];
    for (int k = 0; k < 3; k++) {
        const int i = kinds.coordPlace[k];
        coordPlanes[k] = tex + i * 3;
        coordProjected[k] = (projected >> i & 1) != 0;
        kind[k] = threeMapStageKind(kinds, tops, k);
        lastU[k] = kind[k] == kStageClamp ? __builtin_convertvector(tops[k].level.sizes.lastU, v8f) : splat8f(0);
        lastV[k] = kind[k] == kStageClamp ? __builtin_convertvector(tops[k].level.sizes.lastV, v8f) : splat8f(0);
    }
    const bool firstProjected = (projected & 1) != 0;
    const v8i lane = { 0, 1, 2, 3, 4, 5, 6, 7 };
    v8i laneX = lane + splat8(x);
    const v8i lastX = splat8(x1);
    int lead = q.chainLead;
    // What the span keeps of the stages sampled once for it, as words.
    u32 rowReady = q.rowReady;
    SLaneWords rowWords[3];
    for (int k = 0; k < 3; k++)
        rowWords[k] = rowReady >> k & 1 ? wordsOf(q.rowTexels[k]) : SLaneWords{};
    u32 count = 0;
    for (; x <= x1 && x + 8 <= kGXEfbMaxWidth; x += 8, laneX += splat8(8)) {
        v8i mask = laneX <= lastX;
        const v8f px = __builtin_convertvector(laneX, v8f) + splat8f(0.5f);
        v8i z = splat8(0);
        if (zTest) {
            const v8f depth = clamp01(planeAt(plane[0], px));
            z = __builtin_convertvector(depth * 16777215.0f + 0.5f, v8i);
            if (depth16)
                z &= splat8(0xFFFF00);
            v8i stored;
            memcpy(&stored, &gGXEfbDepth[y][x], sizeof stored);
            mask &= zFunc == GX_LEQUAL ? z <= stored : compareLanes(zFunc, z, stored);
            if (!anyLane(mask))
                continue;
        }
        // 1/q the same for all where their q planes are.
        const v8f sharedIq = sameQ ? inverseQOf(tex[2], firstProjected, px) : splat8f(1.0f);
        auto coordAt = [&](int stage, v8f& sc, v8f& tc) __attribute__((always_inline)) {
            const v8f iq = sameQ ? sharedIq : inverseQOf(coordPlanes[stage][2], coordProjected[stage], px);
            coordOf(coordPlanes[stage], iq, px, sc, tc);
            return iq;
        };
        // A stage whose texels are worked out as stageTexels works them
        // out: its coordinate (with its steps where a stage works out a
        // level of detail) laid in q first.
        auto sampled = [&](int stage) __attribute__((always_inline)) {
            const int c = s.coordList[kinds.coordPlace[stage]];
            v8f sc, tc;
            const v8f iq = coordAt(stage, sc, tc);
            q.s[c] = sc;
            q.t[c] = tc;
            if (s.coordFootprint[c]) {
                const SPlaneLanes* cp = coordPlanes[stage];
                const SGXPlane* p = &t.plane[s.planeTex + kinds.coordPlace[stage] * 3];
                q.dsdx[c] = (cp[0].dx - sc * cp[2].dx) * iq;
                q.dtdx[c] = (cp[1].dx - tc * cp[2].dx) * iq;
                q.dsdy[c] = (p[0].dy - sc * p[2].dy) * iq;
                q.dtdy[c] = (p[1].dy - tc * p[2].dy) * iq;
            }
            return stageTexels(s, s.stage[stage], q, mask);
        };
        bool leading = kBlend == kLaneBlendAdd;
        auto texelsOf = [&](int stage) __attribute__((always_inline)) {
            const bool first = leading && stage == lead;
            leading = false;
            const int stageKind = stage == 0 && kKind0 >= 0   ? kKind0
                                  : stage == 1 && kKind1 >= 0 ? kKind1
                                  : stage == 2 && kKind2 >= 0 ? kKind2
                                                              : kind[stage];
            switch (stageKind) {
            case kStageUniform: {
                // The map's one texel, 0 in the lanes whose coordinate is
                // not a number (limitLanes).
                if (kNumbers)
                    return kinds.uniform[stage];
                v8f sc, tc;
                coordAt(stage, sc, tc);
                const __m256i valid = (__m256i)((sc == sc) & (tc == tc));
                const SLaneWords& c = kinds.uniform[stage];
                return SLaneWords{ _mm256_and_si256(c.even, valid), _mm256_and_si256(c.odd, valid) };
            }
            case kStageRow:
                if (!(rowReady >> stage & 1)) {
                    const v8i texels = sampled(stage);
                    q.rowTexels[stage] = texels;
                    rowWords[stage] = wordsOf(texels);
                    rowReady |= 1u << stage;
                }
                return rowWords[stage];
            case kStageClamp:
            case kStagePow2: {
                v8f sc, tc;
                coordAt(stage, sc, tc);
                const SChainTop& top = tops[stage];
                const SGXSampler& o = s.samplers[s.stage[stage].map];
                // The lead answers black, unfiltered, where every texel its
                // lanes' footprints read is: its filtered texels would be.
                if (stageKind == kStageClamp) {
                    if (first && footprintsBlack<kWrapClamp>(top.level, sc, tc, mask))
                        return SLaneWords{ _mm256_setzero_si256(), _mm256_setzero_si256() };
                    return wordsOf((v8i)oneMapTexels<kWrapClamp>(top.level, lastU[stage], lastV[stage], sc, tc, o));
                }
                if (first && footprintsBlack<kWrapPow2>(top.level, sc, tc, mask))
                    return SLaneWords{ _mm256_setzero_si256(), _mm256_setzero_si256() };
                return wordsOf((v8i)oneMapTexels<kWrapPow2>(top.level, lastU[stage], lastV[stage], sc, tc, o));
            }
            default:
                return wordsOf(sampled(stage));
            }
        };
        auto litOf = [&]() __attribute__((always_inline)) {
            const v8f invW = planeAt(plane[1], px);
            const v8f w = invW != splat8f(0) ? splat8f(1.0f) / invW : splat8f(0);
            auto component = [&](const SPlaneLanes& p) __attribute__((always_inline)) {
                const v8f v = planeAt(p, px) * w;
                return __builtin_convertvector(clamp01(v) * 255.0f + 0.5f, v8i);
            };
            v8i odd = component(lit[1]);
            if (litAlpha)
                odd |= component(lit[3]) << 16;
            return SLaneWords{ (__m256i)(component(lit[0]) | component(lit[2]) << 16), (__m256i)odd };
        };
        bool black = false;
        const SLaneWords words = chainWords<3>(s, mask, litOf, texelsOf, kBlend == kLaneBlendAdd, lead, black);
        count += blendChainWordsTo<kBlend>(zWrite, x, y, mask, words, z, black);
    }
    q.chainLead = lead;
    q.rowReady = rowReady;
    written += count;
    return x;
}

// Whether the coordinate of every stage of one texel (kinds' uniformTexels)
// is a number at each pixel x..x1 of the row, as threeMapRun makes it: s
// and t (their planes' values times 1/q) are not a number only where a
// plane's value is not, or where one factor is infinite and the other 0.
// Each step of a plane's value a0 + dx·px + dy·y keeps the order of px (px
// is above 0), so where its values at the span's ends are finite so are
// its terms (an infinite or not-a-number term gives no finite sum) and
// every value between; where q is projected and its values at both ends
// are finite, of one sign and at least the least normal number, so is
// every q between, and 1/q is finite and not 0.
inline bool uniformCoordsNumbers(const SSpanKinds& kinds, int x, int x1)
{
    const v8f ends = { x + 0.5f, x1 + 0.5f, x + 0.5f, x1 + 0.5f, x + 0.5f, x1 + 0.5f, x + 0.5f, x1 + 0.5f };
    for (int k = 0; k < 3; k++) {
        if (!(kinds.uniformTexels >> k & 1))
            continue;
        const int i = kinds.coordPlace[k];
        const SPlaneLanes* p = kinds.tex + i * 3;
        // v − v is 0 for finite v, not a number for infinite or not a number.
        const v8f sv = planeAt(p[0], ends), tv = planeAt(p[1], ends);
        if ((_mm256_movemask_ps((__m256)((sv - sv == 0.0f) & (tv - tv == 0.0f))) & 3) != 3)
            return false;
        if (!(kinds.projected >> (kinds.sameQ ? 0 : i) & 1))
            continue;
        const v8f q = planeAt(kinds.sameQ ? kinds.tex[2] : p[2], ends);
        const int above = _mm256_movemask_ps((__m256)((q >= FLT_MIN) & (q <= FLT_MAX))) & 3;
        const int below = _mm256_movemask_ps((__m256)((q <= -FLT_MIN) & (q >= -FLT_MAX))) & 3;
        if (above != 3 && below != 3)
            return false;
    }
    return true;
}

// threeMapRun of the span: the lamps' passes (the falloff map's texels
// the same along the row or sampled clamped, the gobo clamped, the last map
// of one texel) with their stages' kinds made constants.
template <int kBlend>
inline __attribute__((always_inline)) int threeMapRunOf(const SGXTriangle& t, const SSpanKinds& kinds,
                                                        const SChainTop* tops, SWideQuad& q, const SPlaneLanes* plane,
                                                        int y, int x, int x1, u32& written)
{
    if (kBlend == kLaneBlendAdd && threeMapStageKind(kinds, tops, 1) == kStageClamp &&
        threeMapStageKind(kinds, tops, 2) == kStageUniform) {
        const bool numbers = uniformCoordsNumbers(kinds, x, x1);
        switch (threeMapStageKind(kinds, tops, 0)) {
        case kStageRow:
            return numbers ? threeMapRun<kBlend, kStageRow, kStageClamp, kStageUniform, true>(t, kinds, tops, q, plane,
                                                                                            y, x, x1, written)
                         : threeMapRun<kBlend, kStageRow, kStageClamp, kStageUniform>(t, kinds, tops, q, plane, y, x,
                                                                                      x1, written);
        case kStageClamp:
            return numbers ? threeMapRun<kBlend, kStageClamp, kStageClamp, kStageUniform, true>(t, kinds, tops, q, plane,
                                                                                              y, x, x1, written)
                         : threeMapRun<kBlend, kStageClamp, kStageClamp, kStageUniform>(t, kinds, tops, q, plane, y,
                                                                                        x, x1, written);
        default:
            break;
        }
    }
    return threeMapRun<kBlend>(t, kinds, tops, q, plane, y, x, x1, written);
}

// Whether the depth test passes at any pixel x0..x1 of row y, worked out as
// the spans work it out (depthLanes, compareLanes), eight pixels a step; true
// as well where the test is off, always passes, or a step would reach past
// the EFB's row.
inline bool depthPassesInSpan(const SGXDrawSetup& s, const SPlaneLanes& depthPlane, int y, int x0, int x1)
{
    if (!s.zEnable || s.zFunc == GX_ALWAYS)
        return true;
    const u8 zFunc = s.zFunc;
    const v8i lane = { 0, 1, 2, 3, 4, 5, 6, 7 };
    const u32* row = gGXEfbDepth[y];
    for (int x = x0; x <= x1; x += 8) {
        if (x + 8 > kGXEfbMaxWidth)
            return true;
        const v8f px = __builtin_convertvector(lane + splat8(x), v8f) + splat8f(0.5f);
        v8f depth;
        v8i z, stored;
        depthLanes(s, depthPlane, px, depth, z);
        memcpy(&stored, row + x, sizeof stored);
        if (anyLane((lane < splat8(x1 - x + 1)) & compareLanes(zFunc, z, stored)))
            return true;
    }
    return false;
}
#endif

// Shades pixels x0..x1 of row y; answers the pixels written. q holds the
// draw's constant sources. The counts of rasterised channels, coordinates
// and stages are the draw's, made constants for the common draws (-1: as
// the draw has them). kMarked: the drawing pass of a marked run
// (markedLanes).
template <int kChans, int kCoords, int kStages, bool kMarked, bool kChain = false>
u32 shadeSpan(const SGXTriangle& t, SQuad& q, const SPlaneLanes* plane, int y, int x0, int x1, const u32* last,
              const u32* depthAfter, u32 index)
{
    u32 written = 0;
#if GX_PIXEL_WIDE
    if constexpr (kChain && kStages == 1 && kCoords == 1 && !kMarked) {
        // The one-map chain's spans that go straight to the EFB: what they
        // share made once for the triangle's rows. (A marked run's go
        // through oneMapMarkedRows, which leaves its pixels at the EFB's
        // right edge to the general body below.)
        SChainRows& rows = *q.chainRows;
        if (!rows.ready)
            oneMapRowsOf(t, plane, rows);
        switch (rows.oneMapWrite) {
        case kOneMapOpaque:
            x0 = oneMapRunAs<kOneMapOpaque>(t, rows, plane, y, x0, x1, written);
            break;
        case kOneMapAdd:
            x0 = oneMapRunAs<kOneMapAdd>(t, rows, plane, y, x0, x1, written);
            break;
        case kOneMapMix:
            x0 = oneMapRunAs<kOneMapMix>(t, rows, plane, y, x0, x1, written);
            break;
        case kOneMapLanes:
            x0 = oneMapRunAs<kOneMapLanes>(t, rows, plane, y, x0, x1, written);
            break;
        default:
            break;
        }
        if (x0 > x1)
            return written;
    }
    if constexpr (!kChain && !kMarked) {
        // Some draws' spans lie mostly behind what is drawn already (a body
        // drawn after the wall in front of it): a span whose every pixel
        // fails the depth test writes nothing, and is left before its
        // set-up is made, which costs several times the test.
        if (!depthPassesInSpan(*t.setup, plane[0], y, x0, x1))
            return 0;
    }
#endif
    const SGXDrawSetup& s = *t.setup;
    const int chans = kChans >= 0 ? kChans : s.chans, coords = kCoords >= 0 ? kCoords : s.coords;
    const bool zTest = s.zEnable != 0;
    // Colour replaced whole in the formats that keep eight bits a channel
    // and no alpha.
    const bool plainWrite = s.blendMode != GX_BM_BLEND && s.blendMode != GX_BM_SUBTRACT &&
                            s.blendMode != GX_BM_LOGIC && s.colorUpdate && s.pixelFmt != GX_PF_RGB565_Z16 &&
                            s.pixelFmt != GX_PF_RGBA6_Z24;
    const bool laneWrite = writesLanes(s);
    // The general spans write through writeLanes alone, for the tests
    // that hold the blends made for common draws to it.
    const int laneBlend =
        laneWrite && !gGXGeneralSpans.load(std::memory_order_relaxed) ? laneBlendOf(s) : kLaneBlendAny;
    // A draw whose one stage copies its texel's colour (the top level's,
    // unswapped) and whose alpha nothing reads — no alpha test, no fog, no
    // blend, no alpha channel: the texel's bytes are the pixel's with
    // alpha full, the TEV's copies and clamps (of values already 0..255)
    // change nothing. (A chain's stage modulates.)
    const SGXTevStageSetup& first = s.stage[0];
    const bool projected0 = coords > 0 && projectsCoord(t, 0);
    const bool texelCopy = !kChain && kStages == 1 && plainWrite && !s.constantColor && !s.fog && s.alphaAlways &&
                           first.topSampling != kTopNone && first.texSwapPlain && first.colorOut == GX_TEVPREV &&
                           first.colorKind == kCombineCopy && first.colorSrc[3][0] == kSrcTex &&
                           first.colorSrc[3][1] == kSrcTex + 1 && first.colorSrc[3][2] == kSrcTex + 2;
    // A texel copy whose t is the same all along the row (no step across, a
    // q of 1: a + 0·x + dy·y is one number) reads the same rows of the map
    // at every pixel of the span, worked out once.
    const bool sameRows = texelCopy && coords == 1 && s.coordList[0] == first.coord &&
                          s.samplers[first.map].magFilter != GX_NEAR && t.plane[s.planeTex + 1].dx == 0.0f &&
                          t.plane[s.planeTex + 2].a0 == 1.0f && t.plane[s.planeTex + 2].dx == 0.0f &&
                          t.plane[s.planeTex + 2].dy == 0.0f;
    SRowsLanes rows = {};
    bool rowsReady = false;
#if GX_PIXEL_WIDE
    // The texel copy samples two quads at a time where the next quad's
    // coordinate is the first one interpolated and the filter is linear.
    const bool pairs = texelCopy && coords == 1 && s.coordList[0] == first.coord &&
                       s.samplers[first.map].magFilter != GX_NEAR;
    int pairedX = -1;
    v4i pairedTexel = splati(0);
    // Draws of counts made constants whose stages read interpolated
    // coordinates go two quads at a time wherever both lie inside the span;
    // the span's last quad on its own (but for a chain).
    constexpr bool kTwoQuads = kChans >= 0 && kCoords >= 1 && kStages >= 1;
    auto twoQuadsOf = [&]() __attribute__((always_inline)) {
        return kTwoQuads && (kChain || x1 - x0 >= 7) && twoQuadsTake(s, kChans, kStages);
    };
    // The span's kinds and the later stages' top levels of a chain (every
    // stage's where its coordinates are made stage by stage), made ready
    // for the steps of two quads.
    auto makeKinds = [&](bool twoQuads, SSpanKinds& kinds, SChainTop* topsMade) __attribute__((always_inline)) {
        u8 projected = projected0 ? 1 : 0;
        for (int i = 1; twoQuads && i < coords; i++)
            projected |= (u8)(projectsCoord(t, i) ? 1 << i : 0);
        const int chainBlend = kChain && laneWrite && !s.fog && s.alphaAlways ? laneBlend : kLaneBlendAny;
        kinds = SSpanKinds{ zTest, plainWrite, laneWrite, texelCopy, chainBlend, projected, laneBlend, nullptr,
                            false, { kWrapAny, {} }, plane + s.planeTex, {}, true, 0 };
        if (kChain && twoQuads) {
            kinds.lit = plane + s.planeClr + (s.chainRas - kSrcRas);
            kinds.litAlpha = s.chain == kChainAlphaLit;
            kinds.top = chainTopOf(s);
        }
        if (kChain && kStages > 1 && kCoords > 1 && twoQuads) {
            for (int i = 1; i < coords; i++)
                kinds.sameQ = kinds.sameQ && !memcmp(&t.plane[s.planeTex + 2], &t.plane[s.planeTex + i * 3 + 2],
                                                     sizeof(SGXPlane));
            for (int k = 0; k < kStages; k++) {
                for (int i = 0; i < coords; i++)
                    if (s.coordList[i] == s.stage[k].coord)
                        kinds.coordPlace[k] = (u8)i;
                const SGXPlane* p = &t.plane[s.planeTex + kinds.coordPlace[k] * 3];
                if (s.stage[k].topSampling != kTopNone && p[0].dx == 0.0f && p[1].dx == 0.0f && p[2].dx == 0.0f)
                    kinds.rowTexels |= (u8)(1 << k);
                u32 texel;
                if (kStages == 3 && uniformTop(s, s.stage[k], texel)) {
                    kinds.uniformTexels |= (u8)(1 << k);
                    kinds.uniform[k] = wordsOf(splat8((s32)texel));
                }
            }
        }
        if (kChain && kStages > 1 && twoQuads)
            for (int k = kCoords > 1 ? 0 : 1; k < kStages; k++)
                stageTopOf(s, k, topsMade[k]);
    };
    // A chain of more than one stage makes them at the first span of the
    // triangle's rows (SChainRows); the other draws for each span, their
    // top levels read through gxOpaque: the compiler cannot tell they are
    // made for each span that reads them.
    static_assert(!kChain || kStages <= 3, "a chain has at most three stages");
    bool twoQuads;
    const SSpanKinds* kindsOf;
    const SChainTop* tops;
    SSpanKinds kindsMade;
    SChainTop topsMade[kChain && kStages > 1 ? kStages : 1];
    if constexpr (kChain && kStages > 1) {
        SChainRows& rows = *q.chainRows;
        if (!rows.ready) {
            rows.twoQuads = twoQuadsOf();
            makeKinds(rows.twoQuads, rows.kinds, rows.tops);
            if constexpr (kStages == 2 && kCoords == 1) {
                const SChainTop& a = rows.kinds.top;
                const SChainTop& b = rows.tops[1];
                rows.kinds.pairedTops = rows.twoQuads && s.chainAdds == 2 && a.wrap != kWrapAny &&
                                        b.wrap != kWrapAny && a.level.sizes.w[0] == b.level.sizes.w[0] &&
                                        a.level.sizes.h[0] == b.level.sizes.h[0];
                const s32* k = s.stage[1].konst;
                rows.kinds.konstEven = k[0] | k[2] << 16;
                rows.kinds.konstOdd = k[1];
            }
            rows.ready = true;
        }
        twoQuads = rows.twoQuads;
        kindsOf = &rows.kinds;
        tops = rows.tops;
    } else {
        twoQuads = twoQuadsOf();
        makeKinds(twoQuads, kindsMade, topsMade);
        kindsOf = &kindsMade;
        tops = gxOpaque(topsMade);
    }
    const SSpanKinds& kinds = *kindsOf;
    SWideQuad wide;
    wide.chainLead = -1;
    wide.rowReady = 0;
    if constexpr (kChain && kStages == 3 && kCoords > 1 && !kMarked) {
        // Straight to the blend: a run of its own.
        if (twoQuads && kinds.chainBlend != kLaneBlendAny) {
            x0 = kinds.chainBlend == kLaneBlendAdd
                     ? threeMapRunOf<kLaneBlendAdd>(t, kinds, tops, wide, plane, y, x0, x1, written)
                     : threeMapRunOf<kLaneBlendMix>(t, kinds, tops, wide, plane, y, x0, x1, written);
            if (x0 > x1)
                return written;
        }
    }
    // A chain reads no constant source.
    if (twoQuads && !kChain)
        setUpConstantSources(s, wide);
#endif
#if GX_PIXEL_WIDE
    if constexpr (kChain && ((kCoords == 1 && (kStages == 1 || kStages == 2)) || kStages == 3)) {
        // The groups of eight with no lane past the span's end first, as
        // the loop below would take them: their mask starts full, which
        // leaves out the work on the span's end for each of them (the
        // lamps' chains of three maps too). A marked
        // pass's group that the loop would take quad by quad is left to it
        // (nothing of it is done here).
        if (twoQuads)
            for (; x1 - x0 >= 7 && x0 + 8 <= kGXEfbMaxWidth; x0 += 8)
                if (!shadeTwoQuads<kChans, kCoords, kStages, kMarked, kChain>(t, wide, plane, y, x0, 8, last,
                                                                              depthAfter, index, kinds, tops, written))
                    break;
    }
#endif
    for (int x = x0; x <= x1; x += 4) {
#if GX_PIXEL_WIDE
        if constexpr (kTwoQuads) {
            // A chain's last pixels (fewer than eight, the whole of a short
            // span) go as two quads too, their lanes past the end masked:
            // the chain's few operations over eight lanes cost less than
            // the general stages over four.
            const int inside = x1 - x + 1 < 8 ? x1 - x + 1 : 8;
            if (twoQuads && (kChain || inside == 8) && x + 8 <= kGXEfbMaxWidth &&
                shadeTwoQuads<kChans, kCoords, kStages, kMarked, kChain>(t, wide, plane, y, x, inside, last,
                                                                         depthAfter, index, kinds, tops, written)) {
                x += 4;
                continue;
            }
        }
#endif
        int n = x1 - x + 1 < 4 ? x1 - x + 1 : 4;
        const v4i lane = { 0, 1, 2, 3 };
        v4i mask = lane < splati(n);
        v4i force = splati(0), after = splati(0);
        if (kMarked && !markedLanes(last, depthAfter, x, index, mask, force, after))
            continue;
        v4f px = __builtin_convertvector(lane + splati(x), v4f) + splatf(0.5f);
        // Depth, for the depth test and fog; lanes drawn without the test
        // (every lane of the marked triangle of most groups) need none.
        const bool test = zTest && (!kMarked || anyLane(mask & ~force));
        v4f depth = splatf(0);
        v4i z = splati(0);
        if (test || s.fog)
            depthLanes(s, plane[0], px, depth, z);
        // The depth test comes before shading, wherever the draw asks for
        // it: shading changes no depth, stored or forced lane, so the
        // pixels that fail it are those it would drop after texturing, and
        // a quad it hides whole is neither sampled nor combined.
        if (test) {
            const u32* row = &gGXEfbDepth[y][x];
            v4i stored = splati(0);
            if (x + 4 <= kGXEfbMaxWidth) {
                memcpy(&stored, row, 16);
            } else {
                for (int i = 0; i < n; i++)
                    stored[i] = (s32)row[i];
            }
            mask &= force | compareLanes(s.zFunc, z, stored);
        }
        if (!anyLane(mask))
            continue;

        v4f w = splatf(0);
        if ((!s.constantColor && chans > 0) || s.fog) {
            v4f invW = planeAt(plane[1], px);
            w = invW != splatf(0) ? splatf(1.0f) / invW : splatf(0);
        }
        v4i color[4], texel = splati(0);
        if (s.constantColor) {
            for (int k = 0; k < 4; k++)
                color[k] = splati(s.constant[k]);
        } else {
            for (u32 read = s.rasRead & ((1u << 4 * chans) - 1); read; read &= read - 1) {
                const int k = __builtin_ctz(read);
                v4f v = planeAt(plane[s.planeClr + k], px) * w;
                q.src[kSrcRas + k] = __builtin_convertvector(clamp01(v) * 255.0f + 0.5f, v4i);
            }
            for (int i = 0; i < coords; i++) {
                int c = s.coordList[i];
                const SPlaneLanes& sp = plane[s.planeTex + i * 3];
                const SPlaneLanes& tp = plane[s.planeTex + i * 3 + 1];
                const SPlaneLanes& qp = plane[s.planeTex + i * 3 + 2];
                const v4f iq = projectedCoord(t, plane, i, i == 0 ? projected0 : projectsCoord(t, i), px, q.s[c],
                                              q.t[c]);
                if (!s.coordFootprint[c])
                    continue;
                const SGXPlane* p = &t.plane[s.planeTex + i * 3];
                q.dsdx[c] = (quadLanes(sp.dx) - q.s[c] * quadLanes(qp.dx)) * iq;
                q.dtdx[c] = (quadLanes(tp.dx) - q.t[c] * quadLanes(qp.dx)) * iq;
                q.dsdy[c] = (p[0].dy - q.s[c] * p[2].dy) * iq;
                q.dtdy[c] = (p[1].dy - q.t[c] * p[2].dy) * iq;
            }
            if (texelCopy && x + 4 <= kGXEfbMaxWidth) {
                const SGXSampler& sampler = s.samplers[first.map];
                const v4f sc = q.s[first.coord], tc = q.t[first.coord];
#if GX_PIXEL_WIDE
                // This quad's texels and the next one's in one pass: the
                // next quad's coordinates made as its turn will make them.
                if (x == pairedX) {
                    texel = pairedTexel;
                } else if (pairs && x + 4 <= x1 && x + 8 <= kGXEfbMaxWidth) {
                    const v4f nextPx = __builtin_convertvector(lane + splati(x + 4), v4f) + splatf(0.5f);
                    v4f nextS, nextT;
                    projectedCoord(t, plane, 0, projected0, nextPx, nextS, nextT);
                    __m256i both;
                    switch (first.topSampling) {
                    case kTopClamp: both = sampleTopTwoQuads<kWrapClamp>(sampler, sc, tc, nextS, nextT); break;
                    case kTopPow2:  both = sampleTopTwoQuads<kWrapPow2>(sampler, sc, tc, nextS, nextT); break;
                    default:        both = sampleTopTwoQuads<kWrapAny>(sampler, sc, tc, nextS, nextT); break;
                    }
                    texel = (v4i)_mm256_castsi256_si128(both);
                    pairedTexel = (v4i)_mm256_extracti128_si256(both, 1);
                    pairedX = x + 4;
                } else
#endif
                switch (first.topSampling) {
                case kTopClamp:
                    texel = sameRows ? sampleTopRows<kWrapClamp>(sampler, sc, tc, rows, rowsReady)
                                     : sampleTopLanes<kWrapClamp>(sampler, sc, tc);
                    break;
                case kTopPow2:
                    texel = sameRows ? sampleTopRows<kWrapPow2>(sampler, sc, tc, rows, rowsReady)
                                     : sampleTopLanes<kWrapPow2>(sampler, sc, tc);
                    break;
                default:
                    texel = sameRows ? sampleTopRows<kWrapAny>(sampler, sc, tc, rows, rowsReady)
                                     : sampleTopLanes<kWrapAny>(sampler, sc, tc);
                    break;
                }
            } else {
                runTev<kStages>(s, q, mask, color);
            }
        }
        v4f eyeZ = splatf(0);
        if (s.fog)
            eyeZ = planeAt(plane[s.planeEyeZ], px) * w;

        // The alpha test (fog leaves alpha alone).
        if (s.constantColor)
            mask &= splati(s.constantPasses ? -1 : 0);
        else if (!s.alphaAlways)
            mask &= alphaPassesLanes(s, color[3]);
        if (!anyLane(mask))
            continue;
        if (s.fog)
            fogLanes(s, mask, color, eyeZ, depth, n);
        if (plainWrite && x + 4 <= kGXEfbMaxWidth) {
            written += writeOpaqueLanes<kMarked>(s, x, y, mask, force, after, z, texelCopy, texel, color);
            continue;
        }
        // Only a triangle that replaces a pixel whole is ever the mark, so
        // no lane is forced in the blends.
        if (laneWrite && x + 4 <= kGXEfbMaxWidth && (!kMarked || !anyLane(force))) {
            written += writeLanesAs(laneBlend, s, x, y, mask, color, z);
            continue;
        }
        written += writePixelLanes(s, x, y, 0, n, mask, force, after, z, color);
    }
    return written;
}

#if GX_PIXEL_WIDE
// ---- Texels passed through --------------------------------------------------------------

// How unlitSpan writes a draw's texels: replacing the EFB's colour (the
// draws without a blend, and those mixed by a constant alpha of 255, whose
// (src·255 + dst·0 + 127) / 255 is src), added by their alpha or mixed by
// it. kUnlitWriteNone: unlitSpan does not take the draw.
enum { kUnlitWriteNone = -1, kUnlitWriteOpaque, kUnlitWriteAdd, kUnlitWriteMix };

inline int unlitWriteOf(const SGXDrawSetup& s)
{
    const SGXTevStageSetup& st = s.stage[0];
    if (!s.unlit || s.stages != 1 || s.coords != 1 || s.chans != 0 || s.constantColor || s.fog || !s.alphaAlways ||
        !s.colorUpdate || !writesLanes(s) || st.topSampling == kTopNone || s.coordList[0] != st.coord)
        return kUnlitWriteNone;
    if (s.blendMode != GX_BM_BLEND && s.blendMode != GX_BM_SUBTRACT)
        return kUnlitWriteOpaque;
    switch (laneBlendOf(s)) {
    case kLaneBlendAdd:
        return kUnlitWriteAdd;
    case kLaneBlendMix:
        return s.unlit == kUnlitAlphaConstant && s.unlitAlpha == 255 ? kUnlitWriteOpaque : kUnlitWriteMix;
    default:
        return kUnlitWriteNone;
    }
}

// The top level of an unlit draw's map, read once for a span: the loop's
// stores to the EFB would otherwise have each of these read again for
// every eight pixels.
struct SUnlitMap {
    const SGXSampler* sampler;
    const u8* texels;
    int w, h;
    bool pow2, nearest;
    u8 wrapS, wrapT;
};

inline SUnlitMap unlitMapOf(const SGXSampler& o)
{
    const SGXTexLevels& d = *o.levels;
    return { &o, d.rgba[0], d.width[0], d.height[0], d.pow2[0] != 0, o.magFilter == GX_NEAR, o.wrapS, o.wrapT };
}

// The top-level texels of eight lanes at (s, t), as sampleTopTwoQuads answers
// them. Where the linear filter's weights are 0 both ways in every lane
// (a map drawn texel for texel, at the texels' centres), the sum it makes
// is the texel at the footprint's corner, (c·256·256 + 32768) >> 16, and
// where that corner is clamped off an edge its weight of 256 goes to the
// edge texel: each lane's texel is read as it is, the corners worked out
// with the sampler's own operations. The nearest filter reads its texels
// so always. Lanes along one row of the map take two loads.
template <int kWrap>
inline __attribute__((always_inline)) v8i unlitTexels(const SUnlitMap& m, v8f s, v8f t)
{
    v8f sl = s, tl = t;
    const v8i valid = limitLanes(sl, tl);
    const int w = m.w, h = m.h;
    const v8f u = sl * __builtin_convertvector(splat8(w), v8f), v = tl * __builtin_convertvector(splat8(h), v8f);
    v8i x, y;
    if (!m.nearest) {
        const v8i fu = __builtin_convertvector((v8f)_mm256_floor_ps((__m256)(u * 256.0f - 128.0f)), v8i);
        const v8i fv = __builtin_convertvector((v8f)_mm256_floor_ps((__m256)(v * 256.0f - 128.0f)), v8i);
        if (!allLanes(((fu | fv) & splat8(255)) == splat8(0)))
            return (v8i)sampleTopTwoQuads<kWrap>(*m.sampler, lowLanes(s), lowLanes(t), highLanes(s), highLanes(t));
        x = fu >> 8;
        y = fv >> 8;
    } else {
        x = __builtin_convertvector((v8f)_mm256_floor_ps((__m256)u), v8i);
        y = __builtin_convertvector((v8f)_mm256_floor_ps((__m256)v), v8i);
    }
    x = wrapKindTwo<kWrap>(x, splat8(w), m.wrapS, m.pow2, m.pow2);
    y = wrapKindTwo<kWrap>(y, splat8(h), m.wrapT, m.pow2, m.pow2);
    const v8i index = cellIndex(splat8(w), x, y);
    const v8i lane = { 0, 1, 2, 3, 4, 5, 6, 7 };
    __m256i texels;
    if (allLanes((x == splat8(x[0]) + lane) & (y == splat8(y[0])))) {
        // Texels every other word (each cell keeps the texel below it
        // too): the even words of 16 from the first lane's.
        const u8* at = m.texels + (size_t)(u32)index[0] * 4;
        const __m256 first = _mm256_loadu_ps((const float*)at), second = _mm256_loadu_ps((const float*)(at + 32));
        const __m256 even = _mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
        texels = _mm256_permute4x64_epi64((__m256i)even, _MM_SHUFFLE(3, 1, 2, 0));
    } else {
        const SEightTexels<true> one = { { m.texels } };
        texels = one.single(index);
    }
    return (v8i)texels & valid;
}

// A row of a span whose t is the same at every pixel (no step across, a q
// of 1): the rows of the map the linear filter reads there and their
// weights, worked out once with sampleEightLinear's operations.
struct SFixedRows {
    v8i top;          // the upper row's first word (cellIndex at x 0), the lower the next word
    __m256i wy;       // the rows' weights (256 − ay, ay) as 16-bit pairs, the same in every lane
    v8f w;            // the map's width
    v8i lastX;        // clamped, the last cell a footprint starts at; repeated, the width less 1
};

// Answers false (rows not set) where the row's t is not a number or the
// linear filter's weight down is 0 (unlitTexels then reads texels alone
// where the weight across is 0 too).
template <int kWrap>
inline bool fixedRowsOf(const SUnlitMap& m, v8f t, SFixedRows& rows)
{
    v8f s = splat8f(0);
    if (!allLanes(limitLanes(s, t)))
        return false;
    const v8i w = splat8(m.w), h = splat8(m.h);
    const v8f v = t * __builtin_convertvector(h, v8f);
    const v8i fv = __builtin_convertvector((v8f)_mm256_floor_ps((__m256)(v * 256.0f - 128.0f)), v8i);
    if (allLanes((fv & splat8(255)) == splat8(0)))
        return false;
    const v8i y0 = fv >> 8;
    v8u ay = (v8u)(fv & splat8(255));
    v8i ya;
    if (kWrap == kWrapClamp) {
        const v8i lastY = (v8i)_mm256_max_epi32((__m256i)(h - splat8(2)), _mm256_setzero_si256());
        ay = (v8u)((y0 < splat8(0)) ? splat8(0) : (v8i)ay);
        ay = (v8u)((y0 > lastY) ? splat8(256) : (v8i)ay);
        ya = (v8i)_mm256_min_epi32(_mm256_max_epi32((__m256i)y0, _mm256_setzero_si256()), (__m256i)lastY);
        rows.lastX = (v8i)_mm256_max_epi32((__m256i)(w - splat8(2)), _mm256_setzero_si256());
    } else {
        ya = y0 & (h - splat8(1));
        rows.lastX = w - splat8(1);
    }
    rows.top = ya * ((w + splat8(1)) << 1);
    rows.wy = (__m256i)(((v8u)splat8(256) - ay) | ay << 16);
    rows.w = __builtin_convertvector(w, v8f);
    return true;
}

// The footprints across of eight lanes at s (none a NaN), as
// sampleEightLinear works them out for the linear filter, clamped or
// repeated over a power of two: each lane's first cell's word in its row
// and the weights (256 − ax, ax) as 16-bit pairs.
template <int kWrap>
inline __attribute__((always_inline)) void fixedColumnsOf(const SFixedRows& rows, v8f s, v8i& at, __m256i& wx)
{
    s = (v8f)_mm256_max_ps(_mm256_min_ps((__m256)s, _mm256_set1_ps(1024.0f)), _mm256_set1_ps(-1024.0f));
    const v8f u = s * rows.w;
    const v8i fu = __builtin_convertvector((v8f)_mm256_floor_ps((__m256)(u * 256.0f - 128.0f)), v8i);
    const v8i x0 = fu >> 8;
    v8u ax = (v8u)(fu & splat8(255));
    v8i xa;
    if (kWrap == kWrapClamp) {
        ax = (v8u)((x0 < splat8(0)) ? splat8(0) : (v8i)ax);
        ax = (v8u)((x0 > rows.lastX) ? splat8(256) : (v8i)ax);
        xa = (v8i)_mm256_min_epi32(_mm256_max_epi32((__m256i)x0, _mm256_setzero_si256()), (__m256i)rows.lastX);
    } else {
        xa = x0 & rows.lastX;
    }
    wx = (__m256i)(((v8u)splat8(256) - ax) | ax << 16);
    at = xa << 1;
}

// The bilinear sums of eight lanes whose footprints across are `at` and
// `wx` (fixedColumnsOf) on the rows of `rows`, as each lane's four bytes.
inline __attribute__((always_inline)) v8i fixedCellTexels(const SUnlitMap& m, const SFixedRows& rows, v8i at,
                                                          __m256i wx)
{
    at += rows.top;
    const SEightTexels<true> texels = { { m.texels } };
    const __m256i cells[4] = { texels.four(at, 0), texels.four(at, 1), texels.four(at, 2), texels.four(at, 3) };
    return (v8i)packSums(bilinearEight<true>(cells, wx, rows.wy));
}

// sampleTopTwoQuads (linear, clamped or repeated over a power of two) of
// eight lanes at s on the rows of `rows`: sampleEightLinear's operations
// across, those down taken from the rows.
template <int kWrap>
inline __attribute__((always_inline)) v8i fixedRowTexels(const SUnlitMap& m, const SFixedRows& rows, v8f s)
{
    const v8i valid = s == s;
    v8i at;
    __m256i wx;
    fixedColumnsOf<kWrap>(rows, valid ? s : splat8f(0), at, wx);
    return fixedCellTexels(m, rows, at, wx) & valid;
}

// The footprints across (fixedColumnsOf) of a run of the EFB's columns,
// kept from one span to the next: a stretched picture's s is the same in
// a column on every row, so its rows read the same columns of the map
// with the same weights. Kept for one s plane (the bits of its terms as
// the spans work s out, so any row whose s is the same to the bit finds
// them) and one map width and wrap. Zeroed, it keeps no columns.
//
// With them, the blends across of the map's two rows a span reads (the
// first step of the bilinear sums, before the weights down), kept for one
// pair of rows of one triangle's texels: the rows below it whose t falls
// between the same two rows of the map (a picture stretched down) blend
// them down with their own weights and read no texels. Each column keeps
// its pixel's eight 16-bit words (for red, green, blue and alpha the upper
// row's blend, then the lower's, less 32768), the columns side by side.
struct SUnlitColumns {
    u32 a0, dx, dyPy;  // the s plane's terms
    s32 w, wrap;
    s32 lo, end;       // the columns kept: lo to end − 1
    s32 rowsTop;       // the map's rows the blends across are for (SFixedRows::top)
    s32 rowsLo, rowsEnd;  // the columns whose blends across are kept (within lo to end − 1)
    alignas(32) s32 at[kGXEfbMaxWidth];
    alignas(32) u32 wx[kGXEfbMaxWidth];
    alignas(32) __m128i across[kGXEfbMaxWidth];
};

thread_local SUnlitColumns tUnlitColumns;

inline u32 bitsOfFloat(f32 f)
{
    u32 b;
    memcpy(&b, &f, sizeof b);
    return b;
}

// The columns kept for the s plane `sp` (its lanes the same), a map of
// width w and the wrap kWrap: those kept before if they are for the same,
// else none.
template <int kWrap>
inline SUnlitColumns* unlitColumnsFor(const SPlaneLanes& sp, int w)
{
    SUnlitColumns& c = tUnlitColumns;
    const u32 a0 = bitsOfFloat(sp.a0[0]), dx = bitsOfFloat(sp.dx[0]), dyPy = bitsOfFloat(sp.dyPy[0]);
    if (c.a0 != a0 || c.dx != dx || c.dyPy != dyPy || c.w != w || c.wrap != kWrap) {
        c.a0 = a0;
        c.dx = dx;
        c.dyPy = dyPy;
        c.w = w;
        c.wrap = kWrap;
        c.lo = c.end = 0;
        c.rowsLo = c.rowsEnd = 0;
    }
    return &c;
}

// The blends across of eight columns whose footprints across are `at`
// and `wx` (fixedColumnsOf) on the rows of `rows`: bilinearEight's first
// step, with columns 2k and 2k + 1 in across[k] (the first in the low half)
// so that the eight columns' words lie in order.
inline __attribute__((always_inline)) void fixedAcross(const SUnlitMap& m, const SFixedRows& rows, v8i at,
                                                       __m256i wx, __m256i across[4])
{
    const __m256i lowChannels = _mm256_setr_epi8(0, -1, 8, -1, 4, -1, 12, -1, 1, -1, 9, -1, 5, -1, 13, -1, 0, -1, 8,
                                                 -1, 4, -1, 12, -1, 1, -1, 9, -1, 5, -1, 13, -1);
    const __m256i highChannels = _mm256_setr_epi8(2, -1, 10, -1, 6, -1, 14, -1, 3, -1, 11, -1, 7, -1, 15, -1, 2, -1,
                                                  10, -1, 6, -1, 14, -1, 3, -1, 11, -1, 7, -1, 15, -1);
    const __m256i flip = sampleConstant<__m256i>(sampleConstants()->flip);
    at += rows.top;
    // The even columns' weights in the low half, the odd ones' in the high.
    const __m256i pairs = _mm256_permutevar8x32_epi32(wx, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    auto two = [&](int k, __m256i weights) __attribute__((always_inline)) {
        const __m128i first = _mm_loadu_si128((const __m128i*)(m.texels + (size_t)(u32)at[2 * k] * 4));
        const __m128i second = _mm_loadu_si128((const __m128i*)(m.texels + (size_t)(u32)at[2 * k + 1] * 4));
        const __m256i cells = _mm256_set_m128i(second, first);
        const __m256i low = _mm256_madd_epi16(_mm256_shuffle_epi8(cells, lowChannels), weights);
        const __m256i high = _mm256_madd_epi16(_mm256_shuffle_epi8(cells, highChannels), weights);
        across[k] = _mm256_xor_si256(_mm256_packus_epi32(low, high), flip);
    };
    two(0, _mm256_shuffle_epi32(pairs, 0x00));
    two(1, _mm256_shuffle_epi32(pairs, 0x55));
    two(2, _mm256_shuffle_epi32(pairs, 0xAA));
    two(3, _mm256_shuffle_epi32(pairs, 0xFF));
}

// The bilinear sums of eight columns from their blends across (fixedAcross)
// and the weights down wy, as each lane's four bytes: bilinearEight's
// second step and packSums.
inline __attribute__((always_inline)) v8i fixedDown(const __m256i across[4], __m256i wy)
{
    const __m256i round = sampleConstant<__m256i>(sampleConstants()->roundRows);
    __m256i sums[4];
    for (int k = 0; k < 4; k++)
        sums[k] = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(across[k], wy), round), 16);
    // Packed, the low half holds columns 0, 2, 4 and 6, the high half the
    // odd ones.
    const __m256i packed =
        _mm256_packus_epi16(_mm256_packus_epi32(sums[0], sums[1]), _mm256_packus_epi32(sums[2], sums[3]));
    return (v8i)_mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// fixedRowTexels of the eight columns from x (their s at px), the
// footprints across read from the columns kept where they are kept, else
// worked out and kept, and the blends across read where they are kept
// for `rows` (sumsLo to sumsEnd − 1), else worked out and written to the
// columns (unlitRun keeps their run). Lanes whose s is a NaN are worked
// out as fixedRowTexels does and nothing is kept: `whole` is then cleared.
template <int kWrap>
inline __attribute__((always_inline)) v8i keptColumnTexels(const SUnlitMap& m, const SFixedRows& rows,
                                                           SUnlitColumns& c, int sumsLo, int sumsEnd,
                                                           const SPlaneLanes& sp, int x, v8f px, bool& whole)
{
    __m256i* across = (__m256i*)(c.across + x);
    if (x >= sumsLo && x + 8 <= sumsEnd) {
        const __m256i kept[4] = { _mm256_loadu_si256(across), _mm256_loadu_si256(across + 1),
                                  _mm256_loadu_si256(across + 2), _mm256_loadu_si256(across + 3) };
        return fixedDown(kept, rows.wy);
    }
    v8i at;
    __m256i wx;
    if (x >= c.lo && x + 8 <= c.end) {
        memcpy(&at, c.at + x, sizeof at);
        memcpy(&wx, c.wx + x, sizeof wx);
    } else {
        const v8f s = planeAt(sp, px);
        if (!allLanes(s == s)) {
            whole = false;
            return fixedRowTexels<kWrap>(m, rows, s);
        }
        fixedColumnsOf<kWrap>(rows, s, at, wx);
        memcpy(c.at + x, &at, sizeof at);
        memcpy(c.wx + x, &wx, sizeof wx);
        // The columns kept stay one run: these join it where they touch it,
        // else take its place.
        if (c.lo < c.end && x <= c.end && x + 8 >= c.lo) {
            c.lo = x < c.lo ? x : c.lo;
            c.end = x + 8 > c.end ? x + 8 : c.end;
        } else {
            c.lo = x;
            c.end = x + 8;
        }
    }
    __m256i made[4];
    fixedAcross(m, rows, at, wx, made);
    for (int k = 0; k < 4; k++)
        _mm256_storeu_si256(across + k, made[k]);
    return fixedDown(made, rows.wy);
}

// What the eight-pixel groups of an unlit span read, made ready once.
struct SUnlitSpan {
    // The planes are read where they lie: each group reads them as memory
    // operands either way, and a copy of all four cost more a span than
    // the groups' reads of them.
    const SPlaneLanes* depth;
    const SPlaneLanes* coord;  // the coordinate's s, t and q
    SUnlitMap map;
    SFixedRows rows;
    SUnlitColumns* columns;  // the columns kept for the span's s (rows set)
    int sumsLo, sumsEnd;  // the columns whose blends across are kept for `rows` (fixed)
    bool fixed;       // rows set: t the same along the span
    bool projected;   // projectsCoord
    bool zTest;
    bool alphaSet;    // the draw's alpha byte, not the texel's
    v8i alpha;        // the draw's alpha byte, in place
    int write;        // unlitWriteOf
};

// shadeTwoQuads for a draw unlitWriteOf takes: the texel's bytes, its
// alpha set as the draw has it, written as they are or blended as chains
// of modulations blend theirs. The same pixels, depths and counts to the
// bit. `mask`: the lanes of x..x + 7 that lie in the span. Those outside
// it (past its end, or before its start where the group is the EFB's last
// eight pixels) are left out from the start: nothing of theirs is written
// or counted, and what they read (the row's pixels, depths and marks,
// texels at coordinates held within the map) lies in bounds. kOpaque: the
// draw writes opaque texels without the depth test (and so without depth
// writes), which the loop then need not ask at every group.
template <int kWrap, bool kMarked, bool kOpaque>
inline __attribute__((always_inline)) void unlitTwoQuads(const SGXDrawSetup& s, const SUnlitSpan& k, int y, int x,
                                                         v8f px, v8i mask, const u32* last, const u32* depthAfter,
                                                         u32 index, u32& written, bool& whole)
{
    v8i force = splat8(0), after = splat8(0);
    if (kMarked) {
        // A quad the marks leave without lanes goes along with none.
        v4i mask0 = lowLanes(mask), force0 = splati(0), after0 = splati(0);
        v4i mask1 = highLanes(mask), force1 = splati(0), after1 = splati(0);
        if (!markedLanes(last, depthAfter, x, index, mask0, force0, after0))
            mask0 = force0 = splati(0);
        if (!markedLanes(last, depthAfter, x + 4, index, mask1, force1, after1))
            mask1 = force1 = splati(0);
        mask = joinLanes(mask0, mask1);
        force = joinLanes(force0, force1);
        after = joinLanes(after0, after1);
        if (!anyLane(mask)) {
            whole = false;
            return;
        }
    }
    const bool test = !kOpaque && k.zTest && (!kMarked || anyLane(mask & ~force));
    v8f depth = splat8f(0);
    v8i z = splat8(0);
    if (test) {
        depthLanes(s, *k.depth, px, depth, z);
        v8i stored;
        memcpy(&stored, &gGXEfbDepth[y][x], sizeof stored);
        mask &= force | compareLanes(s.zFunc, z, stored);
        if (!anyLane(mask)) {
            whole = false;
            return;
        }
    }
    v8f sc, tc;
    v8i texel;
    if (kWrap != kWrapAny && k.fixed) {
        texel = keptColumnTexels<kWrap>(k.map, k.rows, *k.columns, k.sumsLo, k.sumsEnd, k.coord[0], x, px, whole);
    } else {
        projectedCoordOf(k.coord, k.projected, px, sc, tc);
        texel = unlitTexels<kWrap>(k.map, sc, tc);
    }
    if (kOpaque || k.write == kUnlitWriteOpaque) {
        // writeOpaqueLanes of the texel, whose alpha byte is set full
        // whatever the draw's alpha: the full alpha read from memory, not
        // made again at every group.
        const v8i packed = texel | (v8i)wordConstant(wordConstants()->alphaFull);
        storeLanes((u32*)gGXEfbColor[y][x], mask, packed);
        const bool zWrite = !kOpaque && s.zEnable && s.zUpdate;
        if (zWrite || (kMarked && anyLane(force)))
            storeLanes(&gGXEfbDepth[y][x], zWrite ? mask : force, force ? after : z);
        written += countLanes(mask);
        return;
    }
    if (k.alphaSet)
        texel = (texel & splat8(0xFFFFFF)) | k.alpha;
    // Only a triangle that replaces a pixel whole is ever the mark: a
    // forced lane here is written as the general spans write it.
    if (kMarked && anyLane(force)) {
        const v8i color[4] = { texel & splat8(255), texel >> 8 & splat8(255), texel >> 16 & splat8(255),
                               topBytes(texel) };
        written += writePixelLanes(s, x, y, 0, 8, mask, force, after, z, color);
        return;
    }
    written += k.write == kUnlitWriteAdd ? blendChainWords<kLaneBlendAdd>(s, x, y, mask, wordsOf(texel), z)
                                         : blendChainWords<kLaneBlendMix>(s, x, y, mask, wordsOf(texel), z);
}

// The whole groups of eight from x of a span to x1 whose rows are fixed
// (k.fixed), drawn opaque without the depth test or marks: unlitTwoQuads
// with every lane in the span, its checks made once for the span. A run
// of groups whose blends across are kept goes through a loop of its own,
// which reads nothing else. Answers where the whole groups end; px steps
// with x.
template <int kWrap>
inline __attribute__((always_inline)) int fixedOpaqueGroups(const SUnlitSpan& k, int y, int x, int x1, v8f& px,
                                                            u32& written, bool& whole)
{
    u32* row = (u32*)gGXEfbColor[y];
    const v8i alpha = (v8i)wordConstant(wordConstants()->alphaFull);
    SUnlitColumns& c = *k.columns;
    const int first = x, sumsLo = k.sumsLo, sumsEnd = k.sumsEnd;
    // The groups' last pixel within the span (so within the EFB's row).
    while (x + 7 <= x1) {
        if (x >= sumsLo && x + 8 <= sumsEnd) {
            const int stop = x1 + 1 < sumsEnd ? x1 + 1 : sumsEnd;
            const __m256i wy = k.rows.wy;
            do {
                const __m256i* across = (const __m256i*)(c.across + x);
                const __m256i kept[4] = { _mm256_loadu_si256(across), _mm256_loadu_si256(across + 1),
                                          _mm256_loadu_si256(across + 2), _mm256_loadu_si256(across + 3) };
                const v8i packed = fixedDown(kept, wy) | alpha;
                memcpy(row + x, &packed, sizeof packed);
                x += 8;
                px += splat8f(8.0f);
            } while (x + 8 <= stop);
            continue;
        }
        // No kept blends across here: keptColumnTexels asked for none.
        const v8i packed = keptColumnTexels<kWrap>(k.map, k.rows, c, 0, 0, k.coord[0], x, px, whole) | alpha;
        memcpy(row + x, &packed, sizeof packed);
        x += 8;
        px += splat8f(8.0f);
    }
    written += (u32)(x - first);
    return x;
}

// The groups of eight of a span from x to x1 (unlitTwoQuads), px the
// first's pixel centres. Answers where the groups end. The span's last
// pixels (fewer than eight) go as two quads too, their lanes past the end
// masked. The centres step by whole pixels, exactly.
template <int kWrap, bool kMarked, bool kOpaque>
inline __attribute__((always_inline)) int unlitGroups(const SGXDrawSetup& s, const SUnlitSpan& k, int y, int x,
                                                      int x1, v8f px, const u32* last, const u32* depthAfter,
                                                      u32 index, u32& written, bool& whole)
{
    const v8i lane = { 0, 1, 2, 3, 4, 5, 6, 7 };
    if (kOpaque && !kMarked && kWrap != kWrapAny && k.fixed)
        x = fixedOpaqueGroups<kWrap>(k, y, x, x1, px, written, whole);
    for (; x <= x1 && x + 8 <= kGXEfbMaxWidth; x += 8, px += splat8f(8.0f))
        unlitTwoQuads<kWrap, kMarked, kOpaque>(s, k, y, x, px, lane < splat8(x1 - x + 1), last, depthAfter, index,
                                               written, whole);
    if (x > x1)
        return x;
    // Pixels left at the EFB's right edge: its last eight, those before
    // them left out.
    const int at = kGXEfbMaxWidth - 8;
    const v8f edge = __builtin_convertvector(lane + splat8(at), v8f) + splat8f(0.5f);
    unlitTwoQuads<kWrap, kMarked, kOpaque>(s, k, y, at, edge, (lane >= splat8(x - at)) & (lane <= splat8(x1 - at)),
                                           last, depthAfter, index, written, whole);
    return kGXEfbMaxWidth;
}

// What the spans of an unlit draw's triangle share over its rows: the
// planes (the depth's, and the coordinate's s, t and q), the map, the
// draw's alpha and how it writes (unlitWriteOf).
inline void unlitSpanOf(const SGXTriangle& t, const SPlaneLanes* depth, const SPlaneLanes* coord, int write,
                        SUnlitSpan& k)
{
    const SGXDrawSetup& s = *t.setup;
    k.depth = depth;
    k.coord = coord;
    k.map = unlitMapOf(s.samplers[s.stage[0].map]);
    k.projected = projectsCoord(t, 0);
    k.zTest = s.zEnable != 0;
    k.alphaSet = s.unlit == kUnlitAlphaConstant;
    k.alpha = splat8((s32)((u32)s.unlitAlpha << 24));
    k.write = write;
}

// Pixels x..x1 of row y of a triangle whose spans share k (unlitSpanOf).
// firstRow: the first row drawn of the triangle's rows.
template <int kWrap, bool kMarked>
inline __attribute__((always_inline)) u32 unlitRowOf(const SGXTriangle& t, SUnlitSpan& k, int y, int x, int x1,
                                                     const u32* last, const u32* depthAfter, u32 index,
                                                     bool firstRow)
{
    const SGXDrawSetup& s = *t.setup;
    const v8i lane = { 0, 1, 2, 3, 4, 5, 6, 7 };
    v8f px = __builtin_convertvector(lane + splat8(x), v8f) + splat8f(0.5f);
    const SFixedRows none = {};
    k.rows = none;
    // t the same all along the row (a + 0·x + dy·y, with q 1): the rows the
    // linear filter reads are worked out once.
    k.fixed = kWrap != kWrapAny && !k.projected && t.plane[s.planeTex + 1].dx == 0.0f && !k.map.nearest &&
              fixedRowsOf<kWrap>(k.map, planeAt(k.coord[1], splat8f((f32)x + 0.5f)), k.rows);
    k.columns = k.fixed ? unlitColumnsFor<kWrap>(k.coord[0], k.map.w) : nullptr;
    // The blends across kept hold for one triangle's texels (its map's
    // memory may hold other texels by the next triangle) and one pair of
    // the map's rows.
    if (k.fixed && (firstRow || k.columns->rowsTop != k.rows.top[0])) {
        k.columns->rowsTop = k.rows.top[0];
        k.columns->rowsLo = k.columns->rowsEnd = 0;
    }
    k.sumsLo = k.fixed ? k.columns->rowsLo : 0;
    k.sumsEnd = k.fixed ? k.columns->rowsEnd : 0;
    const int first = x;
    bool whole = true;  // every group's blends across were kept or read
    u32 written = 0;
    const int end = !kMarked && !k.zTest && k.write == kUnlitWriteOpaque
                        ? unlitGroups<kWrap, kMarked, true>(s, k, y, x, x1, px, last, depthAfter, index, written, whole)
                        : unlitGroups<kWrap, kMarked, false>(s, k, y, x, x1, px, last, depthAfter, index, written,
                                                             whole);
    // The groups read or wrote the blends across of columns first to
    // end − 1, one run with those kept where it touches them. A group that
    // wrote none leaves the run as it was: what it holds is still so.
    if (k.fixed && whole) {
        SUnlitColumns& c = *k.columns;
        if (c.rowsLo < c.rowsEnd && first <= c.rowsEnd && end >= c.rowsLo) {
            c.rowsLo = first < c.rowsLo ? first : c.rowsLo;
            c.rowsEnd = end > c.rowsEnd ? end : c.rowsEnd;
        } else {
            c.rowsLo = first;
            c.rowsEnd = end;
        }
    }
    return written;
}

template <int kWrap, bool kMarked>
u32 unlitRun(const SGXTriangle& t, const SPlaneLanes* plane, int y, int x, int x1, const u32* last,
             const u32* depthAfter, u32 index, int write, bool firstRow)
{
    SUnlitSpan k;
    unlitSpanOf(t, plane, plane + t.setup->planeTex, write, k);
    return unlitRowOf<kWrap, kMarked>(t, k, y, x, x1, last, depthAfter, index, firstRow);
}

// shadeSpan for the draws unlitWriteOf takes: two quads at a time.
template <bool kMarked>
u32 unlitSpan(const SGXTriangle& t, SQuad& q, const SPlaneLanes* plane, int y, int x0, int x1, const u32* last,
              const u32* depthAfter, u32 index)
{
    const SGXDrawSetup& s = *t.setup;
    const int write = unlitWriteOf(s);
    // rasterRows clears `ready` before a triangle's first row; the unlit
    // spans make nothing else of it.
    const bool firstRow = !q.chainRows->ready;
    q.chainRows->ready = true;
    switch (s.stage[0].topSampling) {
    case kTopClamp:
        return unlitRun<kWrapClamp, kMarked>(t, plane, y, x0, x1, last, depthAfter, index, write, firstRow);
    case kTopPow2:
        return unlitRun<kWrapPow2, kMarked>(t, plane, y, x0, x1, last, depthAfter, index, write, firstRow);
    default:
        return unlitRun<kWrapAny, kMarked>(t, plane, y, x0, x1, last, depthAfter, index, write, firstRow);
    }
}
#endif

}  // namespace

#if !GX_PIXEL_WIDE
namespace {

// Whether a draw's stages are a chain of modulations (kChain*), and the
// source of the rasterised colour its first stage reads and the stages that
// add their texel weighting their constant colour (bit i: stage i).
// Every input is checked as the stages name it: a chain's sums are the
// modulations' own only where each stage multiplies the unswapped texel by
// the colour the chain carries (or adds its constant colour times the
// texel to it), with no bias, scale, or term besides.
int chainOf(const SGXDrawSetup& s, u8& ras, u8& adds)
{
    adds = 0;
    if (s.stages < 1 || s.stages > 3 || !s.outBytes)
        return kChainNone;
    const SGXTevStageSetup& first = s.stage[0];
    const int lit = first.colorSrc[2][0];
    if (lit != kSrcRas && lit != kSrcRas + 4)
        return kChainNone;
    u8 added = 0;
    for (int i = 0; i < s.stages; i++) {
        const SGXTevStageSetup& st = s.stage[i];
        if (!st.textured || st.indirect || !st.texSwapPlain || st.colorUnread || !st.colorBytes)
            return kChainNone;
        const int carried = i == 0 ? lit : kSrcReg + s.stage[i - 1].colorOut * 4;
        bool modulates = st.colorKind == kCombineModulate, adding = i > 0 && st.colorKind == kCombinePlain;
        for (int k = 0; k < 3; k++) {
            modulates = modulates && st.colorSrc[1][k] == kSrcTex + k && st.colorSrc[2][k] == carried + k;
            adding = adding && st.colorSrc[0][k] == kSrcZero && st.colorSrc[1][k] == kSrcKonst + i * 4 + k &&
                     st.colorSrc[2][k] == kSrcTex + k && st.colorSrc[3][k] == carried + k;
        }
        if (!modulates && !adding)
            return kChainNone;
        added |= (u8)(adding ? 1 << i : 0);
    }
    const SGXTevStageSetup& end = s.stage[s.stages - 1];
    if (end.colorOut != GX_TEVPREV || end.alphaOut != GX_TEVPREV)
        return kChainNone;
    // The last texel's alpha, the earlier stages' unread.
    bool texelAlpha = end.alphaKind == kCombineCopy && end.alphaSrc[3] == kSrcTex + 3;
    for (int i = 0; i < s.stages - 1; i++)
        texelAlpha = texelAlpha && s.stage[i].alphaUnread;
    // The first texel's alpha times the rasterised one, copied on.
    bool litAlpha = first.alphaKind == kCombineModulate && first.alphaBytes && first.alphaSrc[1] == kSrcTex + 3 &&
                    first.alphaSrc[2] == lit + 3;
    for (int i = 0; i < s.stages; i++) {
        const SGXTevStageSetup& st = s.stage[i];
        litAlpha = litAlpha && st.alphaOut == GX_TEVPREV &&
                   (i == 0 || (st.alphaKind == kCombineCopy && st.alphaBytes && st.alphaSrc[3] == kSrcReg + 3));
    }
    if (!texelAlpha && !litAlpha)
        return kChainNone;
    ras = (u8)lit;
    adds = added;
    return texelAlpha ? kChainAlphaTexel : kChainAlphaLit;
}

// Whether a draw's one stage passes its texel through (kUnlit*), and the
// alpha byte when that is a constant. The stage copies the unswapped
// texel's colour and its alpha or a byte that stays the same over the
// draw, into the previous colour and alpha, with no term besides.
int unlitOf(const SGXDrawSetup& s, u8& alpha)
{
    if (s.stages != 1 || !s.outBytes)
        return kUnlitNone;
    const SGXTevStageSetup& st = s.stage[0];
    if (!st.textured || st.indirect || !st.texSwapPlain || st.colorKind != kCombineCopy ||
        st.alphaKind != kCombineCopy || st.colorOut != GX_TEVPREV || st.alphaOut != GX_TEVPREV)
        return kUnlitNone;
    for (int k = 0; k < 3; k++)
        if (st.colorSrc[3][k] != kSrcTex + k)
            return kUnlitNone;
    const int a = st.alphaSrc[3];
    if (a == kSrcTex + 3)
        return kUnlitAlphaTexel;
    s32 value;
    switch (a) {
    case kSrcZero: value = 0; break;
    case kSrcOne:  value = 255; break;
    case kSrcHalf: value = 128; break;
    default:
        if (a < kSrcKonst || a >= kSrcKonst + 4)
            return kUnlitNone;
        value = st.konst[a - kSrcKonst];
        break;
    }
    if (value < 0 || value > 255)
        return kUnlitNone;
    alpha = (u8)value;
    return kUnlitAlphaConstant;
}

}  // namespace

void gxCompileTevSources(SGXTevStageSetup& st, int stage)
{
    // An untextured stage's texel is white; a stage without a rasterised
    // channel reads zero.
    int tex = st.textured ? kSrcTex : -1;
    auto ras = [&](int k) { return st.chan >= 0 ? kSrcRas + st.chan * 4 + st.rasSwap[k] : kSrcZero; };
    for (int k = 0; k < 4; k++) {
        u8* c = st.colorSrc[k];
        u8 sel = st.colorIn[k];
        auto three = [&](int first) { c[0] = (u8)first; c[1] = (u8)(first + 1); c[2] = (u8)(first + 2); };
        auto one = [&](int source) { c[0] = c[1] = c[2] = (u8)source; };
        if (sel <= GX_CC_A2) {
            int reg = sel / 2;
            if (sel & 1)
                one(kSrcReg + reg * 4 + 3);
            else
                three(kSrcReg + reg * 4);
        } else {
            switch (sel) {
            case GX_CC_TEXC:  if (tex < 0) one(kSrcOne); else three(tex); break;
            case GX_CC_TEXA:  one(tex < 0 ? kSrcOne : tex + 3); break;
            case GX_CC_RASC:  c[0] = (u8)ras(0); c[1] = (u8)ras(1); c[2] = (u8)ras(2); break;
            case GX_CC_RASA:  one(ras(3)); break;
            case GX_CC_ONE:   one(kSrcOne); break;
            case GX_CC_HALF:  one(kSrcHalf); break;
            case GX_CC_KONST: three(kSrcKonst + stage * 4); break;
            default:          one(kSrcZero); break;
            }
        }
        int a;
        switch (st.alphaIn[k]) {
        case GX_CA_APREV: a = kSrcReg + 3; break;
        case GX_CA_A0:    a = kSrcReg + 7; break;
        case GX_CA_A1:    a = kSrcReg + 11; break;
        case GX_CA_A2:    a = kSrcReg + 15; break;
        case GX_CA_TEXA:  a = tex < 0 ? kSrcOne : tex + 3; break;
        case GX_CA_RASA:  a = ras(3); break;
        case GX_CA_KONST: a = kSrcKonst + stage * 4 + 3; break;
        default:          a = kSrcZero; break;
        }
        st.alphaSrc[k] = (u8)a;
    }
    // ((0 << 8) + 0·c + 128) >> 8 is 0 whatever c is.
    st.colorLerpZero = 1;
    for (int k = 0; k < 3; k++)
        st.colorLerpZero &= st.colorSrc[0][k] == kSrcZero && st.colorSrc[1][k] == kSrcZero;
    st.alphaLerpZero = st.alphaSrc[0] == kSrcZero && st.alphaSrc[1] == kSrcZero;
    // a and d zero: the sum is the product b·c of two bytes, within both
    // clamps.
    bool colorModulates = true;
    for (int k = 0; k < 3; k++)
        colorModulates &= st.colorSrc[0][k] == kSrcZero && st.colorSrc[3][k] == kSrcZero;
    const bool alphaModulates = st.alphaSrc[0] == kSrcZero && st.alphaSrc[3] == kSrcZero;
    auto kind = [](u8 op, u8 bias, u8 scale, u8 clamp, bool lerpZero, bool modulates) {
        if (op > GX_TEV_SUB)
            return kCombineCompare;
        if (op == GX_TEV_ADD && bias == GX_TB_ZERO && scale == GX_CS_SCALE_1 && modulates && !lerpZero)
            return kCombineModulate;
        if (op == GX_TEV_ADD && bias == GX_TB_ZERO && scale == GX_CS_SCALE_1 && clamp)
            return lerpZero ? kCombineCopy : kCombinePlain;
        return kCombineAny;
    };
    st.colorKind = (u8)kind(st.colorOp, st.colorBias, st.colorScale, st.colorClamp, st.colorLerpZero, colorModulates);
    st.alphaKind = (u8)kind(st.alphaOp, st.alphaBias, st.alphaScale, st.alphaClamp, st.alphaLerpZero, alphaModulates);
    // A byte modulated by 255 is itself ((b·32767 + 2^14) >> 15 is b for b
    // up to 2^14): such a modulation is a copy of b. Only sources that are
    // bytes whatever the registers hold: the texel, the rasterised colours,
    // the fixed numbers and this stage's constants within a byte.
    auto full = [&](int source) {
        return source == kSrcOne || (source >= kSrcKonst + stage * 4 && source < kSrcKonst + stage * 4 + 4 &&
                                     st.konst[source - kSrcKonst - stage * 4] == 255);
    };
    auto byte = [&](int source) {
        if (source >= kSrcKonst + stage * 4 && source < kSrcKonst + stage * 4 + 4) {
            const s32 v = st.konst[source - kSrcKonst - stage * 4];
            return v >= 0 && v <= 255;
        }
        return source >= kSrcTex && source < kSrcKonst;
    };
    bool colorCopies = st.colorKind == kCombineModulate;
    for (int k = 0; k < 3; k++)
        colorCopies = colorCopies && full(st.colorSrc[2][k]) && byte(st.colorSrc[1][k]);
    if (colorCopies) {
        for (int k = 0; k < 3; k++)
            st.colorSrc[3][k] = st.colorSrc[1][k];
        st.colorKind = kCombineCopy;
    }
    if (st.alphaKind == kCombineModulate && full(st.alphaSrc[2]) && byte(st.alphaSrc[1])) {
        st.alphaSrc[3] = st.alphaSrc[1];
        st.alphaKind = kCombineCopy;
    }
    st.texSwapPlain = st.texSwap[0] == 0 && st.texSwap[1] == 1 && st.texSwap[2] == 2 && st.texSwap[3] == 3;
}

void gxCompileSampling(SGXDrawSetup& s)
{
    for (int i = 0; i < s.stages; i++) {
        SGXTevStageSetup& st = s.stage[i];
        const SGXSampler& sampler = s.samplers[st.map];
        // No level of detail can change a sample and no bias moves it off
        // the top level (sampleStage would find every lane at the top).
        bool top = st.textured && !st.indirect && st.coord >= 0 && !st.lodMatters && sampler.levels &&
                   sampler.lodBias == 0;
        if (!top) {
            st.topSampling = kTopNone;
            continue;
        }
        switch (wrapKindOf(sampler)) {
        case kWrapClamp: st.topSampling = kTopClamp; break;
        case kWrapPow2:  st.topSampling = kTopPow2; break;
        default:         st.topSampling = kTopAny; break;
        }
    }
}

void gxCompileTevRegisters(SGXDrawSetup& s)
{
    // Register slots read before a stage writes them keep their first values.
    u32 written = 0, read = 0;
    auto reads = [&](int source) {
        if (source < kSrcReg + 16 && !(written & (1u << source)))
            read |= 1u << source;
    };
    for (int i = 0; i < s.stages; i++) {
        const SGXTevStageSetup& st = s.stage[i];
        for (int k = 0; k < 4; k++) {
            for (int c = 0; c < 3; c++)
                reads(st.colorSrc[k][c]);
            reads(st.alphaSrc[k]);
        }
        written |= 7u << (st.colorOut * 4);
        written |= 8u << (st.alphaOut * 4);
    }
    for (int k = 0; k < 4; k++)
        reads(kSrcReg + k);
    s.regsRead = read;
    // The rasterised components the stages' combiners take in: a
    // component no combiner reads is not interpolated. A combiner reads
    // only some of its inputs: d alone where the lerp adds nothing, b and
    // c where it modulates.
    u32 ras = 0;
    auto rasRead = [&](int source) {
        if (source >= kSrcRas && source < kSrcRas + 8)
            ras |= 1u << (source - kSrcRas);
    };
    auto combinerReads = [&](u8 kind, bool lerpZero, int input) {
        switch (kind) {
        case kCombineCopy:     return input == 3;
        case kCombineModulate: return input == 1 || input == 2;
        case kCombineAny:      return !lerpZero || input == 3;
        default:               return true;
        }
    };
    // Which sources hold bytes, stage by stage: texels, rasterised colours
    // and the constants always do; a register does where its first value
    // is one, and after a stage that clamps to 0..255 writes it.
    bool bytes[kSources];
    for (int i = 0; i < kSources; i++)
        bytes[i] = true;
    for (int slot = 0; slot < 16; slot++)
        bytes[kSrcReg + slot] = s.tevRegs[slot / 4][slot % 4] >= 0 && s.tevRegs[slot / 4][slot % 4] <= 255;
    for (int i = 0; i < s.stages; i++) {
        for (int k = 0; k < 4; k++)
            bytes[kSrcKonst + i * 4 + k] = s.stage[i].konst[k] >= 0 && s.stage[i].konst[k] <= 255;
    }
    auto clampsToBytes = [](u8 kind, u8 clamp) {
        return kind == kCombineCopy || kind == kCombinePlain || kind == kCombineModulate ||
               (kind == kCombineAny && clamp);
    };
    for (int i = 0; i < s.stages; i++) {
        SGXTevStageSetup& st = s.stage[i];
        st.colorBytes = st.alphaBytes = 1;
        for (int k = 0; k < 4; k++) {
            if (combinerReads(st.colorKind, st.colorLerpZero, k)) {
                for (int c = 0; c < 3; c++) {
                    rasRead(st.colorSrc[k][c]);
                    st.colorBytes &= bytes[st.colorSrc[k][c]];
                }
            }
            if (combinerReads(st.alphaKind, st.alphaLerpZero, k)) {
                rasRead(st.alphaSrc[k]);
                st.alphaBytes &= bytes[st.alphaSrc[k]];
            }
        }
        for (int c = 0; c < 3; c++)
            bytes[kSrcReg + st.colorOut * 4 + c] = clampsToBytes(st.colorKind, st.colorClamp);
        bytes[kSrcReg + st.alphaOut * 4 + 3] = clampsToBytes(st.alphaKind, st.alphaClamp);
    }
    s.rasRead = (u8)ras;
    s.outBytes = bytes[kSrcReg] && bytes[kSrcReg + 1] && bytes[kSrcReg + 2] && bytes[kSrcReg + 3];
    // From the last stage back, the register slots read before they are
    // written again: the pixel reads the previous colour and alpha. A
    // result no one reads is not worked out (its slots are written again
    // before any read, or never read).
    u32 live = 15;
    for (int i = s.stages - 1; i >= 0; i--) {
        SGXTevStageSetup& st = s.stage[i];
        const u32 colorSlots = 7u << (st.colorOut * 4), alphaSlot = 8u << (st.alphaOut * 4);
        st.colorUnread = !(live & colorSlots);
        st.alphaUnread = !(live & alphaSlot);
        live &= ~(colorSlots | alphaSlot);
        auto readSlot = [&](int source) {
            if (source < kSrcReg + 16)
                live |= 1u << source;
        };
        for (int k = 0; k < 4; k++) {
            if (!st.colorUnread && combinerReads(st.colorKind, st.colorLerpZero, k))
                for (int c = 0; c < 3; c++)
                    readSlot(st.colorSrc[k][c]);
            if (!st.alphaUnread && combinerReads(st.alphaKind, st.alphaLerpZero, k))
                readSlot(st.alphaSrc[k]);
        }
    }
    s.chain = (u8)chainOf(s, s.chainRas, s.chainAdds);
    s.unlitAlpha = 0;
    s.unlit = (u8)unlitOf(s, s.unlitAlpha);
}

void gxConstantTev(SGXDrawSetup& s)
{
    SQuad q;
    memset(&q, 0, sizeof q);
    setUpConstantSources(s, q);
    v4i color[4];
    runTev<-1>(s, q, splati(-1), color);
    for (int k = 0; k < 4; k++)
        s.constant[k] = color[k][0];
    s.constantPasses = alphaPassesLanes(s, splati(s.constant[3]))[0] != 0;
}
#endif  // !GX_PIXEL_WIDE

namespace {

typedef u32 (*SpanFn)(const SGXTriangle& t, SQuad& q, const SPlaneLanes* plane, int y, int x0, int x1,
                      const u32* last, const u32* depthAfter, u32 index);

// The span function for a draw: one made for its counts when they are
// common ones. Besides the one-stage draws, the stacks of maps the rooms
// light their walls with: a stage for each coordinate, modulated by one
// channel or both, and two maps over one coordinate.
template <bool kMarked>
SpanFn spanFunction(const SGXDrawSetup& s)
{
    if (s.constantColor || gGXGeneralSpans.load(std::memory_order_relaxed))
        return shadeSpan<-1, -1, -1, kMarked>;
#if GX_PIXEL_WIDE
    // Chains of modulations, with a body of their own where two quads go
    // side by side: the lit one-stage draws, the stacked walls and two maps
    // over one coordinate.
    if (s.chain && s.stages == 1 && s.coords == 1 && s.chans == 1)
        return shadeSpan<1, 1, 1, kMarked, true>;
    if (s.chain && s.stages == s.coords && s.stages == 3 && s.chans >= 1)
        return s.chans == 1 ? shadeSpan<1, 3, 3, kMarked, true> : shadeSpan<2, 3, 3, kMarked, true>;
    if (s.chain && s.stages == 2 && s.coords == 1 && s.chans >= 1)
        return s.chans == 1 ? shadeSpan<1, 1, 2, kMarked, true> : shadeSpan<2, 1, 2, kMarked, true>;
    // Texels passed through, two quads at a time.
    if (unlitWriteOf(s) != kUnlitWriteNone)
        return unlitSpan<kMarked>;
#endif
    if (s.stages == 1 && s.coords <= 1 && s.chans <= 1) {
        static const SpanFn kOneStage[2][2] = {
            { shadeSpan<0, 0, 1, kMarked>, shadeSpan<0, 1, 1, kMarked> },
            { shadeSpan<1, 0, 1, kMarked>, shadeSpan<1, 1, 1, kMarked> },
        };
        return kOneStage[s.chans][s.coords];
    }
    if (s.stages == s.coords && s.stages >= 2 && s.stages <= 3 && s.chans >= 1) {
        static const SpanFn kStacked[2][2] = {
            { shadeSpan<1, 2, 2, kMarked>, shadeSpan<1, 3, 3, kMarked> },
            { shadeSpan<2, 2, 2, kMarked>, shadeSpan<2, 3, 3, kMarked> },
        };
        return kStacked[s.chans - 1][s.stages - 2];
    }
    // Two maps read at the same coordinate (a detail or light map over the
    // wall's own), as the corridors draw their walls.
    if (s.stages == 2 && s.coords == 1 && s.chans >= 1) {
        static const SpanFn kTwoOnOne[2] = { shadeSpan<1, 1, 2, kMarked>, shadeSpan<2, 1, 2, kMarked> };
        return kTwoOnOne[s.chans - 1];
    }
    return shadeSpan<-1, -1, -1, kMarked>;
}

// Each edge's shortfall at the first pixel of row y: threshold − e.
inline void rowNeeds(const SGXTriangle& t, int y, s64 need[3])
{
    for (int i = 0; i < 3; i++)
        need[i] = t.threshold[i] - (t.e0[i] + t.ey[i] * (y - t.y0));
}

// The pixels of a row inside a triangle, lo..hi, from its shortfalls
// (rowNeeds); false when there are none. Then the shortfalls of the next
// row.
inline bool rowSpan(const SGXTriangle& t, s64 needs[3], s64& lo, s64& hi)
{
    lo = t.x0;
    hi = t.x1;
    bool inside = true;
    for (int i = 0; i < 3; i++) {
        // Inside this edge: e + ex·(x − x0) ≥ threshold. An edge the row's
        // first pixel is inside of (need ≤ 0) with ex ≥ 0 leaves the row's
        // start; one it is outside of with ex ≤ 0 leaves no pixel. Only
        // shortfalls of one sign are divided, rounding towards 0.
        const s64 ex = t.ex[i], need = needs[i];
        needs[i] -= t.ey[i];
        if (ex > 0) {
            if (need > 0) {
                const s64 first = t.x0 + (need + ex - 1) / ex;
                lo = first > lo ? first : lo;
            }
        } else if (need > 0) {
            inside = false;
        } else if (ex < 0) {
            const s64 last = t.x0 + need / ex;
            hi = last < hi ? last : hi;
        }
    }
    return inside && lo <= hi;
}

// Calls draw(y, lo, hi, last, depthAfter) for each row ya..yb the triangle
// covers, with the row's pixels lo..hi and, in a marked pass, the row's
// marks (null otherwise); answers the sum of what draw answers.
template <bool kMarked, class Draw>
inline __attribute__((always_inline)) u32 forEachRowSpan(const SGXTriangle& t, int ya, int yb,
                                                        const SGXBandMarks* marks, Draw draw)
{
    u32 written = 0;
    s64 needs[3];
    rowNeeds(t, ya, needs);
    for (int y = ya; y <= yb; y++) {
        s64 lo, hi;
        if (!rowSpan(t, needs, lo, hi))
            continue;
        const u32* last = nullptr;
        const u32* depthAfter = nullptr;
        if (kMarked) {
            const size_t row = (size_t)(y - marks->top) * SGXBandMarks::kStride;
            last = marks->last + row;
            depthAfter = marks->depthAfter + row;
        }
        written += draw(y, (int)lo, (int)hi, last, depthAfter);
    }
    return written;
}

// Rows ya..yb of a fill under the depth test kFn (not GX_NEVER), as
// fillSpan draws them: each span whose last group of four lanes fits goes
// through flatTestedRun, in the rows' loop, the rest through fillSpan's
// general loop.
// kSloped: the depth plane is not flat across the rows.
template <int kFn, bool kKeep, bool kSloped>
u32 fillTestedRows(const SGXTriangle& t, const SFillRows& f, int ya, int yb)
{
    const SGXPlane& dp = *f.depth;
    return forEachRowSpan<false>(
        t, ya, yb, nullptr, [&](int y, int lo, int hi, const u32*, const u32*) __attribute__((always_inline)) {
            if (((hi - lo + 1) & 3) != 0 && hi + 4 > kGXEfbMaxWidth)
                return fillSpan<false>(f, y, lo, hi, nullptr, nullptr, 0);
            const f32 py = y + 0.5f;
            u32 written = 0;
            flatTestedRun<kFn, kKeep, kSloped>((u32*)gGXEfbColor[y], gGXEfbDepth[y], lo, hi,
                                               kSloped ? 0 : fillDepthAt<v4i, v4f>(dp, lo, py, f.depth16)[0],
                                               f.colour, f.kept, f.zWrite, written, dp, py, f.depth16);
            return written;
        });
}

typedef u32 (*FillRowsFn)(const SGXTriangle& t, const SFillRows& f, int ya, int yb);

// fillTestedRows for a depth function other than GX_NEVER.
template <bool kKeep, bool kSloped>
FillRowsFn fillTestedRowsFor(u8 fn)
{
    switch (fn) {
    case GX_LESS:    return fillTestedRows<GX_LESS, kKeep, kSloped>;
    case GX_EQUAL:   return fillTestedRows<GX_EQUAL, kKeep, kSloped>;
    case GX_LEQUAL:  return fillTestedRows<GX_LEQUAL, kKeep, kSloped>;
    case GX_GREATER: return fillTestedRows<GX_GREATER, kKeep, kSloped>;
    case GX_NEQUAL:  return fillTestedRows<GX_NEQUAL, kKeep, kSloped>;
    case GX_GEQUAL:  return fillTestedRows<GX_GEQUAL, kKeep, kSloped>;
    default:         return fillTestedRows<GX_ALWAYS, kKeep, kSloped>;
    }
}

// Rows ya..yb of a fill without the depth test whose depth is flat, as
// fillSpan draws them: runs of wide stores.
u32 fillPlainRows(const SGXTriangle& t, const SFillRows& f, int ya, int yb)
{
    return forEachRowSpan<false>(
        t, ya, yb, nullptr, [&](int y, int lo, int hi, const u32*, const u32*) __attribute__((always_inline)) {
            u32* colorRow = (u32*)gGXEfbColor[y];
            if (f.colorUpdate)
                storeRun(colorRow, lo, hi, (u32)f.colour);
            else
                keepRun(colorRow, lo, hi, (u32)f.colour, (u32)f.kept);
            if (f.zWrite)
                storeRun(gGXEfbDepth[y], lo, hi, (u32)fillDepthAt<v4i, v4f>(*f.depth, lo, y + 0.5f, f.depth16)[0]);
            return (u32)(hi - lo + 1);
        });
}

// Draws rows ya..yb of a fill (fillSpan), or with marks its drawing pass.
template <bool kMarked>
u32 fillRows(const SGXTriangle& t, int ya, int yb, const SGXBandMarks* marks, u32 index)
{
    // A fill that fails the alpha test draws nothing.
    if (!t.setup->constantPasses)
        return 0;
    SFillRows f;
    fillRowsOf(t, f);
    // Outside the marked passes, the two loops fillSpan takes for most
    // spans are chosen once for the rows.
    if (!kMarked && f.zTest && f.zFunc != GX_NEVER) {
        const FillRowsFn rows = f.kept ? (f.flat ? fillTestedRowsFor<true, false>(f.zFunc)
                                                 : fillTestedRowsFor<true, true>(f.zFunc))
                                       : (f.flat ? fillTestedRowsFor<false, false>(f.zFunc)
                                                 : fillTestedRowsFor<false, true>(f.zFunc));
        return rows(t, f, ya, yb);
    }
    if (!kMarked && !f.zTest && f.flat)
        return fillPlainRows(t, f, ya, yb);
    return forEachRowSpan<kMarked>(t, ya, yb, marks,
                                   [&](int y, int lo, int hi, const u32* last, const u32* depthAfter)
                                       __attribute__((always_inline)) {
                                           return fillSpan<kMarked>(f, y, lo, hi, last, depthAfter, index);
                                       });
}

#if GX_PIXEL_WIDE
// Draws rows ya..yb of a triangle of a draw unlitSpan takes, outside the
// marked passes: what its spans share is made once for the rows, and only
// the planes they read (the depth and the coordinate's s, t and q) are
// stepped to each row, as rasterRows steps them.
template <int kWrap>
u32 unlitRows(const SGXTriangle& t, int ya, int yb)
{
    const SGXDrawSetup& s = *t.setup;
    typedef decltype(SPlaneLanes::dyPy) F;
    // The depth's plane, then the coordinate's three.
    SPlaneLanes lanes[4];
    F dy[4];
    for (int i = 0; i < 4; i++) {
        const SGXPlane& p = t.plane[i ? s.planeTex + i - 1 : 0];
        lanes[i].a0 = splatLike(F(), p.a0);
        lanes[i].dx = splatLike(F(), p.dx);
        dy[i] = splatLike(F(), p.dy);
    }
    SUnlitSpan k;
    unlitSpanOf(t, lanes, lanes + 1, unlitWriteOf(s), k);
    bool firstRow = true;
    return forEachRowSpan<false>(t, ya, yb, nullptr,
                                 [&](int y, int lo, int hi, const u32*, const u32*) __attribute__((always_inline)) {
                                     const F py = splatLike(F(), y + 0.5f);
                                     for (int i = 0; i < 4; i++)
                                         lanes[i].dyPy = dy[i] * py;
                                     const u32 written =
                                         unlitRowOf<kWrap, false>(t, k, y, lo, hi, nullptr, nullptr, 0, firstRow);
                                     firstRow = false;
                                     return written;
                                 });
}
#endif

#if GX_PIXEL_WIDE
// A marked run's drawing pass (markedLanes, over eight lanes; a quad left
// without lanes is drawn with the other as it would be on its own) of a
// one-map chain's triangle whose colour goes straight to the EFB
// (rows.oneMapWrite, written as kWrite says), the map sampled as kWrap says
// (kWrapAny: as stageTexels samples it): each lane through the operations
// shadeTwoQuads makes for it, so the pixels, depths and counts are the same
// to the bit. Rows y..yb, `needs` the edges' shortfalls at row y
// (rowNeeds); each row steps the planes' dy·y as rasterRows does (`dy`:
// each plane's dy in every lane), and what the rows share (the draw's
// decisions, the map's sizes, the fog) is read once for them. A fogged
// draw's colour goes through the fog in its words (fogWords), then as the
// others'. A row's pixels at the EFB's right edge go to `shade`, the
// general body.
template <int kWrite, int kWrap>
u32 oneMapMarkedRows(const SGXTriangle& t, SQuad& quad, SPlaneLanes* plane, const v8f* dy, int y,
                     int yb, s64 needs[3], const SGXBandMarks& marks, u32 index, SpanFn shade)
{
    const SGXDrawSetup& s = *t.setup;
    const SChainRows& rows = *quad.chainRows;
    const SSpanKinds& kinds = rows.kinds;
    // A one-map chain's planes: the depth, 1/w, the channel's four, the
    // coordinate's three, and the eye's depth where the draw is fogged.
    const bool fogPlane = s.planes > 9;
    const bool zTest = kinds.zTest;
    const bool lessEqual = s.zFunc == GX_LEQUAL, depth16 = s.depth16, fog = s.fog;
    const SPlaneLanes& eyeZPlane = plane[s.planeEyeZ];
    // A draw writes the depth only where it tests it.
    const bool zWrite = s.zEnable && s.zUpdate;
    const u8 zFunc = s.zFunc;
    const bool projected = (kinds.projected & 1) != 0;
    const bool litAlpha = kinds.litAlpha;
    const bool alphaTexel = s.chain == kChainAlphaTexel;
    const SPlaneLanes* lit = kinds.lit;
    const SPlaneLanes* tex = kinds.tex;
    const SOneMapSteps mapSteps = oneMapStepsOf<kWrap>(kinds.top.level);
    const v8f uSteps = mapSteps.u, vSteps = mapSteps.v, lastU = mapSteps.lastU, lastV = mapSteps.lastV;
    SFogLanes fogLanes;
    fogLanesOf(s, fogLanes);
    SWideQuad q;
    q.chainLead = -1;
    q.rowReady = 0;
    const v8i lane = { 0, 1, 2, 3, 4, 5, 6, 7 }, self = splat8((s32)index);
    const bool litFixed = rows.litFixed;
    auto litOf = [&](v8f at, v8f& w, __m256i& evenWeight, __m256i& oddWeight) __attribute__((always_inline)) {
        oneMapLitAt(plane, lit, litAlpha, splat8(0), at, w, evenWeight, oddWeight);
    };
    // Where the lit colour changes neither along the rows nor down them (dx
    // and dy 0: each plane's value a0 + 0·x + 0·y at every pixel, py being
    // above 0), it is made once for the triangle.
    const SGXPlane* litPlane = &t.plane[lit - plane];
    const bool litUniform = litFixed && t.plane[1].dy == 0.0f && litPlane[0].dy == 0.0f &&
                            litPlane[1].dy == 0.0f && litPlane[2].dy == 0.0f && (!litAlpha || litPlane[3].dy == 0.0f);
    bool litMade = false;
    v8f fixedW = splat8f(0);
    __m256i fixedEven = _mm256_setzero_si256(), fixedOdd = _mm256_setzero_si256();
    u32 written = 0;
    for (; y <= yb; y++) {
        s64 lo, hi;
        if (!rowSpan(t, needs, lo, hi))
            continue;
        const size_t row = (size_t)(y - marks.top) * SGXBandMarks::kStride;
        const u32* last = marks.last + row;
        const u32* depthAfter = marks.depthAfter + row;
        const v8f py = splat8f(y + 0.5f);
        for (int i = 0; i < 9; i++)
            plane[i].dyPy = dy[i] * py;
        if (fogPlane)
            plane[9].dyPy = dy[9] * py;
        int x = (int)lo;
        const int x1 = (int)hi;
        // The lanes' x and pixel centres, stepped by eight (whole numbers
        // below 2^24: the float sums are exact, as converting each x is).
        v8i laneX = lane + splat8(x);
        const v8i lastX = splat8(x1);
        v8f px = __builtin_convertvector(laneX, v8f) + splat8f(0.5f);
        // Where the lit colour does not change along the row, every lane of
        // every group works out the same numbers (0·x is 0 at every centre):
        // they are made once for the row.
        if (litFixed && !(litUniform && litMade)) {
            litOf(px, fixedW, fixedEven, fixedOdd);
            litMade = true;
        }
        for (; x <= x1 && x + 8 <= kGXEfbMaxWidth; x += 8, laneX += splat8(8), px += splat8f(8.0f)) {
            v8i mask = laneX <= lastX, force = splat8(0), after = splat8(0);
            v8i mark;
            memcpy(&mark, last + x, sizeof mark);
            // kNone is -1 here, before every triangle.
            mask &= ~(mark > self);
            if (!anyLane(mask))
                continue;
            force = mask & (mark == self);
            if (anyLane(force))
                memcpy(&after, depthAfter + x, sizeof after);
            // Lanes drawn without the test (forced) need no depth but for fog.
            const bool test = zTest && anyLane(mask & ~force);
            v8f depth = splat8f(0);
            v8i z = splat8(0);
            if (test || fog) {
                depth = clamp01(planeAt(plane[0], px));
                z = __builtin_convertvector(depth * 16777215.0f + 0.5f, v8i);
                if (depth16)
                    z &= splat8(0xFFFF00);
            }
            if (test) {
                v8i stored;
                memcpy(&stored, &gGXEfbDepth[y][x], sizeof stored);
                mask &= force | (lessEqual ? z <= stored : compareLanes(zFunc, z, stored));
                if (!anyLane(mask))
                    continue;
            }
            // The map's texels first, then the lit colour they modulate.
            const v8f iq = inverseQOf(tex[2], projected, px);
            v8f sc, tc;
            coordOf(tex, iq, px, sc, tc);
            SLaneWords c;
            if constexpr (kWrap != kWrapAny) {
                c = wordsOf((v8i)oneMapDrawTexels<kWrap>(kinds.top.level, uSteps, vSteps, lastU, lastV, sc, tc));
            } else {
                c = oneMapSampledWords(t, q, tex, iq, sc, tc, mask);
            }
            v8f w = fixedW;
            __m256i evenWeight = fixedEven, oddWeight = fixedOdd;
            if (!litFixed)
                litOf(px, w, evenWeight, oddWeight);
            const __m256i texelOdd = c.odd;
            c.even = _mm256_mulhrs_epi16(c.even, evenWeight);
            c.odd = _mm256_mulhrs_epi16(c.odd, oddWeight);
            // The alpha words are the upper halves of the odd words' lanes.
            if (alphaTexel)
                c.odd = _mm256_blend_epi16(c.odd, texelOdd, 0xAA);
            if (fog)
                c = fogWords(fogLanes, c, planeAt(eyeZPlane, px) * w, depth);
            // Only a triangle that replaces a pixel whole is ever the mark;
            // were a lane forced in another write, each quad goes as it
            // would on its own.
            const bool forcedBlend = kWrite != kOneMapOpaque && anyLane(force);
            if (kWrite == kOneMapLanes || forcedBlend) {
                const v8i bytes = bytesOf(c);
                v8i color[4];
                for (int k = 0; k < 3; k++)
                    color[k] = bytes >> (8 * k) & splat8(255);
                color[3] = topBytes(bytes);
                if (forcedBlend) {
                    for (int h = 0; h < 2; h++) {
                        const v4i quadMask = h ? highLanes(mask) : lowLanes(mask);
                        const v4i quadForce = h ? highLanes(force) : lowLanes(force);
                        if (!anyLane(quadMask))
                            continue;
                        if (!anyLane(quadForce)) {
                            const v4i quadColor[4] = { h ? highLanes(color[0]) : lowLanes(color[0]),
                                                       h ? highLanes(color[1]) : lowLanes(color[1]),
                                                       h ? highLanes(color[2]) : lowLanes(color[2]),
                                                       h ? highLanes(color[3]) : lowLanes(color[3]) };
                            written += writeLanesAs(kinds.laneBlend, s, x + h * 4, y, quadMask, quadColor,
                                                    h ? highLanes(z) : lowLanes(z));
                            continue;
                        }
                        written += writePixelLanes(s, x, y, h * 4, h * 4 + 4, mask, force, after, z, color);
                    }
                } else {
                    written += oneMapLanesOut<kWrite, true>(s, zWrite, x, y, mask, color, z, force, after);
                }
                continue;
            }
            written += oneMapWordsOut<kWrite, true>(zWrite, x, y, mask, c, z, force, after);
        }
        if (x <= x1)
            written += shade(t, quad, plane, y, x, x1, last, depthAfter, index);
    }
    return written;
}

// oneMapMarkedRows for the draw's write and map.
template <int kWrite>
u32 oneMapMarkedRowsAs(const SGXTriangle& t, SQuad& quad, SPlaneLanes* plane, const v8f* dy, int y,
                       int yb, s64 needs[3], const SGXBandMarks& marks, u32 index, SpanFn shade)
{
    switch (quad.chainRows->kinds.top.wrap) {
    case kWrapClamp:
        return oneMapMarkedRows<kWrite, kWrapClamp>(t, quad, plane, dy, y, yb, needs, marks, index, shade);
    case kWrapPow2:
        return oneMapMarkedRows<kWrite, kWrapPow2>(t, quad, plane, dy, y, yb, needs, marks, index, shade);
    default:
        return oneMapMarkedRows<kWrite, kWrapAny>(t, quad, plane, dy, y, yb, needs, marks, index, shade);
    }
}
#endif

// Draws rows ya..yb of a triangle, or with marks its drawing pass.
template <bool kMarked>
u32 rasterRows(const SGXTriangle& t, int ya, int yb, const SGXBandMarks* marks, u32 index)
{
    const SGXDrawSetup& s = *t.setup;
    // A pass that writes no colour (a depth clear) leaves the blend unused,
    // and sets alpha full in the formats without it.
    bool fill = s.constantColor && !s.fog &&
                (s.colorUpdate ? s.blendMode != GX_BM_BLEND && s.blendMode != GX_BM_SUBTRACT &&
                                     s.blendMode != GX_BM_LOGIC && s.pixelFmt != GX_PF_RGB565_Z16 &&
                                     s.pixelFmt != GX_PF_RGBA6_Z24
                               : !s.alphaChannel);
    if (fill)
        return fillRows<kMarked>(t, ya, yb, marks, index);
    SQuad q;
    // Each plane's dy in every lane, in groups of four (the last one filled
    // out with 0): a row's dy·y of a plane is one multiply of the lanes,
    // four planes to a step. The lanes past the last plane take the
    // products of the filling, and no span reads them.
    enum { kGroups = (kMaxPlanes + 3) / 4 };
    typedef decltype(SPlaneLanes::dyPy) F;
    SPlaneLanes lanes[kGroups * 4];
    F dy[kGroups * 4];
    const int groups = (s.planes + 3) / 4;
    const SpanFn shade = spanFunction<kMarked>(s);
#if GX_PIXEL_WIDE
    if (!kMarked && shade == unlitSpan<false>) {
        switch (s.stage[0].topSampling) {
        case kTopClamp: return unlitRows<kWrapClamp>(t, ya, yb);
        case kTopPow2:  return unlitRows<kWrapPow2>(t, ya, yb);
        default:        return unlitRows<kWrapAny>(t, ya, yb);
        }
    }
    // A marked run's one-map chain walks its rows itself (oneMapMarkedRows),
    // from the first with pixels: a triangle without any in the band is left
    // before its planes are set up.
    const bool oneMapMarked = kMarked && shade == shadeSpan<1, 1, 1, true, true>;
    int firstRow = ya;
    s64 needs[3];
    if (oneMapMarked) {
        for (rowNeeds(t, ya, needs); firstRow <= yb; firstRow++) {
            s64 at[3] = { needs[0], needs[1], needs[2] }, lo, hi;
            if (rowSpan(t, at, lo, hi))
                break;
            memcpy(needs, at, sizeof needs);
        }
        if (firstRow > yb)
            return 0;
    }
#endif
    if (groups) {
        // The last group's filling first (at most its last three lanes),
        // then the planes over it; the count is read once, as the stores
        // might otherwise be taken to change it.
        const int planes = s.planes;
        for (int i = groups * 4 - 3; i < groups * 4; i++)
            dy[i] = splatLike(F(), 0.0f);
        for (int i = 0; i < planes; i++) {
            lanes[i].a0 = splatLike(F(), t.plane[i].a0);
            lanes[i].dx = splatLike(F(), t.plane[i].dx);
            dy[i] = splatLike(F(), t.plane[i].dy);
        }
    }
    if (!s.constantColor) {
        setUpConstantSources(s, q);
        // An indirect stage may read a coordinate that is not interpolated:
        // it reads 0.
        for (int i = 0; i < s.stages; i++) {
            if (s.stage[i].indirect) {
                memset(q.s, 0, sizeof q.s);
                memset(q.t, 0, sizeof q.t);
                break;
            }
        }
    }
#if GX_PIXEL_WIDE
    SChainRows chainRows;
    chainRows.ready = false;
    q.chainRows = &chainRows;
    if constexpr (kMarked) {
        if (oneMapMarked) {
            oneMapRowsOf(t, lanes, chainRows);
            switch (chainRows.oneMapWrite) {
            case kOneMapOpaque:
                return oneMapMarkedRowsAs<kOneMapOpaque>(t, q, lanes, dy, firstRow, yb, needs, *marks, index, shade);
            case kOneMapAdd:
                return oneMapMarkedRowsAs<kOneMapAdd>(t, q, lanes, dy, firstRow, yb, needs, *marks, index, shade);
            case kOneMapMix:
                return oneMapMarkedRowsAs<kOneMapMix>(t, q, lanes, dy, firstRow, yb, needs, *marks, index, shade);
            case kOneMapLanes:
                return oneMapMarkedRowsAs<kOneMapLanes>(t, q, lanes, dy, firstRow, yb, needs, *marks, index, shade);
            default:
                break;
            }
        }
    }
#endif
    return forEachRowSpan<kMarked>(
        t, ya, yb, marks,
        [&](int y, int lo, int hi, const u32* last, const u32* depthAfter) __attribute__((always_inline)) {
            const F py = splatLike(F(), y + 0.5f);
            for (int g = 0; g < groups * 4; g += 4) {
                lanes[g].dyPy = dy[g] * py;
                lanes[g + 1].dyPy = dy[g + 1] * py;
                lanes[g + 2].dyPy = dy[g + 2] * py;
                lanes[g + 3].dyPy = dy[g + 3] * py;
            }
            return shade(t, q, lanes, y, lo, hi, last, depthAfter, index);
        });
}

}  // namespace

u32 GX_PIXEL_COPY(gxRasterRows)(const SGXTriangle& t, int ya, int yb)
{
    return rasterRows<false>(t, ya, yb, nullptr, 0);
}

void GX_PIXEL_COPY(gxDrawMarkedRows)(const SGXTriangle& t, int ya, int yb, u32 index, const SGXBandMarks& marks)
{
    rasterRows<true>(t, ya, yb, &marks, index);
}

namespace {

// The marking pass over the lanes of `inside` at x of a row, their centres
// px: those the depth test kFn passes take the depth (when written) and,
// when the triangle replaces pixels whole, the mark and the depth after it.
// The depth as depthLanes works it out, its low bits cleared by zKeep.
// Answers the lanes passed.
template <int kFn, class V, class F>
inline __attribute__((always_inline)) u32 markLanes(const SPlaneLanes& depth, F px, V inside, V zKeep, int x,
                                                    u32 index, bool replaces, bool zWrite, u32* last,
                                                    u32* depthAfter, u32* depthRow)
{
    const F d = clamp01(planeAt(depth, px));
    const V z = __builtin_convertvector(d * 16777215.0f + 0.5f, V) & zKeep;
    V stored;
    memcpy(&stored, depthRow + x, sizeof stored);
    const V mask = inside & depthPasses<kFn>(z, stored);
    if (!anyLane(mask))
        return 0;
    V now = stored;
    if (zWrite) {
        now = mask ? z : stored;
        memcpy(depthRow + x, &now, sizeof now);
    }
    if (replaces) {
        V mark, afterNow;
        memcpy(&mark, last + x, sizeof mark);
        memcpy(&afterNow, depthAfter + x, sizeof afterNow);
        mark = mask ? splatLike(inside, (s32)index) : mark;
        afterNow = mask ? now : afterNow;
        memcpy(last + x, &mark, sizeof mark);
        memcpy(depthAfter + x, &afterNow, sizeof afterNow);
    }
    return countLanes(mask);
}

// gxMarkRows for a draw whose depth test is kFn (GX_ALWAYS: the test off,
// every pixel passing and the depth staying; -1: every pixel passing).
template <int kFn>
u32 markRows(const SGXTriangle& t, int ya, int yb, u32 index, const SGXBandMarks& marks)
{
    const SGXDrawSetup& s = *t.setup;
    // The depth as the pixel stages work it out (shadeSpan, fillSpan).
    SPlaneLanes depth;
    typedef decltype(depth.a0) F;
    depth.a0 = splatLike(F(), t.plane[0].a0);
    depth.dx = splatLike(F(), t.plane[0].dx);
    const v4i lane = { 0, 1, 2, 3 }, zKeep = splati(s.depth16 ? 0xFFFF00 : -1);
    const bool replaces = s.opaque, zWrite = s.zEnable && s.zUpdate;
    u32 written = 0;
    s64 needs[3];
    rowNeeds(t, ya, needs);
    for (int y = ya; y <= yb; y++) {
        s64 lo, hi;
        if (!rowSpan(t, needs, lo, hi))
            continue;
        const size_t row = (size_t)(y - marks.top) * SGXBandMarks::kStride;
        u32* last = marks.last + row;
        u32* depthAfter = marks.depthAfter + row;
        u32* depthRow = marks.depth + row;
        written += (u32)(hi - lo + 1);
        if (kFn == GX_ALWAYS) {
            if (replaces) {
                for (s64 x = lo; x <= hi; x++) {
                    last[x] = index;
                    depthAfter[x] = depthRow[x];
                }
            }
            continue;
        }
        depth.dyPy = splatLike(depth.dyPy, t.plane[0].dy * (y + 0.5f));
        // The rows are kStride wide: four lanes from any pixel of the row
        // fit, and eight from any but the last four. The lanes' centres go
        // up by whole pixels, exactly.
        int x = (int)lo;
#if GX_PIXEL_WIDE
        {
            const v8i lanes8 = { 0, 1, 2, 3, 4, 5, 6, 7 }, all = splat8(-1), zKeep8 = splat8(zKeep[0]);
            v8f px = __builtin_convertvector(lanes8 + splat8(x), v8f) + 0.5f;
            for (; x + 7 <= (int)hi; x += 8, px += 8.0f)
                written -= 8 - markLanes<kFn>(depth, px, all, zKeep8, x, index, replaces, zWrite, last, depthAfter,
                                              depthRow);
            // The last few pixels as one group of eight, those past hi left
            // out, where the rows hold eight lanes from x: the lanes left
            // out are stored back as they were.
            if (x <= (int)hi && x + 8 <= SGXBandMarks::kStride) {
                const int n = (int)hi - x + 1;
                written -= (u32)n - markLanes<kFn>(depth, px, lanes8 < splat8(n), zKeep8, x, index, replaces, zWrite,
                                                   last, depthAfter, depthRow);
                continue;
            }
        }
#endif
        for (; x <= (int)hi; x += 4) {
            const int n = (int)hi - x + 1 < 4 ? (int)hi - x + 1 : 4;
            const v4f px = __builtin_convertvector(lane + splati(x), v4f) + 0.5f;
            written -= (u32)n - markLanes<kFn>(depth, px, lane < splati(n), zKeep, x, index, replaces, zWrite, last,
                                               depthAfter, depthRow);
        }
    }
    return written;
}

}  // namespace

u32 GX_PIXEL_COPY(gxMarkRows)(const SGXTriangle& t, int ya, int yb, u32 index, const SGXBandMarks& marks)
{
    const SGXDrawSetup& s = *t.setup;
    // A constant colour the alpha test refuses draws nothing.
    if (s.constantColor && !s.constantPasses)
        return 0;
    if (!s.zEnable)
        return markRows<GX_ALWAYS>(t, ya, yb, index, marks);
    switch (s.zFunc) {
    case GX_NEVER:   return markRows<GX_NEVER>(t, ya, yb, index, marks);
    case GX_LESS:    return markRows<GX_LESS>(t, ya, yb, index, marks);
    case GX_EQUAL:   return markRows<GX_EQUAL>(t, ya, yb, index, marks);
    case GX_LEQUAL:  return markRows<GX_LEQUAL>(t, ya, yb, index, marks);
    case GX_GREATER: return markRows<GX_GREATER>(t, ya, yb, index, marks);
    case GX_NEQUAL:  return markRows<GX_NEQUAL>(t, ya, yb, index, marks);
    case GX_GEQUAL:  return markRows<GX_GEQUAL>(t, ya, yb, index, marks);
    default:         return markRows<-1>(t, ya, yb, index, marks);   // every pixel passing
    }
}

#undef GX_PIXEL_COPY

#if GX_PIXEL_WIDE
#pragma GCC pop_options
#else
// ---- The copy a host runs ---------------------------------------------------------------

namespace {

struct SPixelCopy {
    u32 (*rasterRows)(const SGXTriangle& t, int ya, int yb);
    void (*drawMarkedRows)(const SGXTriangle& t, int ya, int yb, u32 index, const SGXBandMarks& marks);
    u32 (*markRows)(const SGXTriangle& t, int ya, int yb, u32 index, const SGXBandMarks& marks);
};

const SPixelCopy kBaselineCopy = { gxRasterRowsBaseline, gxDrawMarkedRowsBaseline, gxMarkRowsBaseline };
#if GX_PIXEL_HAS_WIDE
const SPixelCopy kWideCopy = { gxRasterRowsWide, gxDrawMarkedRowsWide, gxMarkRowsWide };
#endif

const SPixelCopy* pickedCopy(bool wide)
{
#if GX_PIXEL_HAS_WIDE
    if (wide && hostRunsX86V3())
        return &kWideCopy;
#endif
    return &kBaselineCopy;
}

// Read by the rasterising threads at each primitive's rows; changed only
// between frames (gxUseWidePixelStages), when no thread draws. The baseline
// from the start (a constant), the wide copy once start-up picks it.
std::atomic<const SPixelCopy*> gPixelCopy{ &kBaselineCopy };
const bool gPickedWide = gxUseWidePixelStages(true);

}  // namespace

std::atomic<bool> gGXGeneralSpans{ false };

void gxUseGeneralSpans(bool general) { gGXGeneralSpans.store(general, std::memory_order_relaxed); }

bool gxWidePixelStagesAvailable() { return pickedCopy(true) != &kBaselineCopy; }

bool gxUseWidePixelStages(bool wide)
{
    const SPixelCopy* copy = pickedCopy(wide);
    gPixelCopy.store(copy, std::memory_order_relaxed);
    return copy != &kBaselineCopy;
}

u32 gxRasterRows(const SGXTriangle& t, int ya, int yb)
{
    return gPixelCopy.load(std::memory_order_relaxed)->rasterRows(t, ya, yb);
}

void gxDrawMarkedRows(const SGXTriangle& t, int ya, int yb, u32 index, const SGXBandMarks& marks)
{
    gPixelCopy.load(std::memory_order_relaxed)->drawMarkedRows(t, ya, yb, index, marks);
}

u32 gxMarkRows(const SGXTriangle& t, int ya, int yb, u32 index, const SGXBandMarks& marks)
{
    return gPixelCopy.load(std::memory_order_relaxed)->markRows(t, ya, yb, index, marks);
}
#endif  // GX_PIXEL_WIDE
