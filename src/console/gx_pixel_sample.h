// The pixel stages' texture sampling: the footprint and level of detail,
// indirect coordinates, wrapping, the texel reads and bilinear blends of
// four lanes, and in the wide copy of eight (two quads side by side).

#pragma once

#include "console/gx_pixel_lanes.h"

namespace GX_PIXEL_NAMESPACE {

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

[[maybe_unused]] static v4f footprint(const SQuad& q, int coord, const SGXSampler& sampler)
{
    return footprintOf(q.dsdx[coord], q.dtdx[coord], q.dsdy[coord], q.dtdy[coord], sampler);
}

[[maybe_unused]] static f32 levelOfDetail(f32 rho2)
{
    if (!(rho2 > 0))
        return 0.0f;
    return 0.5f * log2f(rho2);
}

// The indirect offset of a stage for one pixel: the texture coordinate in
// texels moved by the indirect map's offsets, wrapped and added to the
// previous stage's. Answers it in normalised coordinates.
[[maybe_unused]] static void indirectCoord(const SGXDrawSetup& s, const SGXTevStageSetup& st, const SQuad& q, int lane, f32 prevTexel[2],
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

[[maybe_unused]] static SLevelLanes levelLanes(const SGXTexLevels& d, v4i level)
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
[[maybe_unused]] static void sampleStage(const SGXDrawSetup& s, const SGXTevStageSetup& st, SQuad& q, v4i mask)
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
inline thread_local int tStepsLevel;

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
[[maybe_unused]] static v8i sampleStageTexels(const SGXDrawSetup& s, const SGXTevStageSetup& st, const SWideQuad& q, v8i mask)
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
#endif

}  // namespace GX_PIXEL_NAMESPACE
