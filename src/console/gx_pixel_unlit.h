// The wide copy's draws of one stage that pass their texels straight
// through (the frame drawn back for the post effects, screen corners put
// back, sprites), two quads at a time, and their rows.

#pragma once

#include "console/gx_pixel_shade.h"

namespace GX_PIXEL_NAMESPACE {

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

inline thread_local SUnlitColumns tUnlitColumns;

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
// Made in gx_pixel_unlit.cpp.
extern template u32 unlitSpan<false>(const SGXTriangle&, SQuad&, const SPlaneLanes*, int, int, int, const u32*,
                                     const u32*, u32);
extern template u32 unlitSpan<true>(const SGXTriangle&, SQuad&, const SPlaneLanes*, int, int, int, const u32*,
                                    const u32*, u32);
extern template u32 unlitRows<kWrapClamp>(const SGXTriangle&, int, int);
extern template u32 unlitRows<kWrapPow2>(const SGXTriangle&, int, int);
extern template u32 unlitRows<kWrapAny>(const SGXTriangle&, int, int);
#endif

}  // namespace GX_PIXEL_NAMESPACE
