// The pixel stages' texture environment: one TEV operation over lanes, the
// comparisons, the chains of modulations in 16-bit words (the wide copy's),
// and runTev, every stage of a draw over a quad or two.

#pragma once

#include "console/gx_pixel_sample.h"

namespace GX_PIXEL_NAMESPACE {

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

#if GX_PIXEL_WIDE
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

// Whether the cells a linear sample reads (lanes k and k + 4's four
// texels in cells[k]) hold only black texels (0 in every channel but
// alpha) in each lane of `lanes`: the lanes' samples are then black too.
// `every`: lanes holds all eight, and the cells are taken whole.
inline __attribute__((always_inline)) bool cellsBlack(const __m256i cells[4], v8i lanes, bool every)
{
    const __m256i colourBytes = _mm256_set1_epi32(0xFFFFFF);
    if (every) {
        const __m256i any = _mm256_or_si256(_mm256_or_si256(cells[0], cells[1]), _mm256_or_si256(cells[2], cells[3]));
        return _mm256_testz_si256(any, colourBytes) != 0;
    }
    const __m256i colour = _mm256_and_si256((__m256i)lanes, colourBytes);
    __m256i any = _mm256_and_si256(cells[0], _mm256_shuffle_epi32(colour, 0x00));
    any = _mm256_or_si256(any, _mm256_and_si256(cells[1], _mm256_shuffle_epi32(colour, 0x55)));
    any = _mm256_or_si256(any, _mm256_and_si256(cells[2], _mm256_shuffle_epi32(colour, 0xAA)));
    any = _mm256_or_si256(any, _mm256_and_si256(cells[3], _mm256_shuffle_epi32(colour, 0xFF)));
    return _mm256_testz_si256(any, any) != 0;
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
    // Lanes k and k + 4's two cells (their four texels).
    __m256i cells[4];
    for (int k = 0; k < 4; k++)
        cells[k] = l.texels.four(at, k);
    return cellsBlack(cells, mask, _mm256_testc_si256((__m256i)mask, _mm256_set1_epi32(-1)) != 0);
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

// The cells a linear sample of a level reads at a footprint: lanes k and
// k + 4's four texels in cells[k].
inline __attribute__((always_inline)) void footprintCells(const SLevelEight& l, const SEightFootprint& f,
                                                          __m256i cells[4])
{
    for (int k = 0; k < 4; k++)
        cells[k] = l.texels.four(f.at, k);
}

// The bilinear texels of those cells, the lanes of `valid` kept.
inline __attribute__((always_inline)) __m256i cellsTexels(const __m256i cells[4], const SEightFootprint& f, v8i valid)
{
    return _mm256_and_si256(packSums(bilinearEight(cells, f.wx, f.wy)), (__m256i)valid);
}

// What pairTopTexels made: both maps' texels, or which it left out because
// every texel its lanes read is black.
enum { kPairBoth = 0, kPairABlack = 1, kPairBBlack = 2, kPairBlack = 3 };

// readyTopTexels of two top levels of one size at the same s and t, a
// stage's of wrap kWrapA and of kWrapB: the coordinates are held and put
// in 256ths of a texel once for both. Where both wraps are the same the
// footprint is one; where one clamps and the other repeats, it is one
// wherever no lane of the eight lies past the last texel's position (the
// clamp and the wrap then leave every position as it is).
//
// With `dropBlack` (a draw that adds a colour which is 0 where both maps'
// texels are black) a map whose footprints in the lanes of `mask` read only
// black texels is not filtered: where both are, neither is made
// (kPairBlack); where one is and its alpha is not read (`alphaOfB`: the
// alpha is b's, else a's), its texels are left 0 (kPairABlack,
// kPairBBlack), which is what its filter gives in those lanes' colours.
template <int kWrapA, int kWrapB>
inline __attribute__((always_inline)) int pairTopTexels(const SLevelEight& a, const SLevelEight& b, v8f s, v8f t,
                                                        __m256i& texelsA, __m256i& texelsB, bool dropBlack,
                                                        v8i mask, bool alphaOfB)
{
    const v8i valid = limitLanes(s, t);
    const SSampleConstants* c = sampleConstants();
    const v8f steps = gxConstantLanes<v8f>(c->steps), halfTexel = gxConstantLanes<v8f>(c->halfTexel);
    const SEightSizes& z = a.sizes;
    const v8f u = s * z.wf, v = t * z.hf;
    const v8i fu = __builtin_convertvector((v8f)_mm256_floor_ps((__m256)(u * steps - halfTexel)), v8i);
    const v8i fv = __builtin_convertvector((v8f)_mm256_floor_ps((__m256)(v * steps - halfTexel)), v8i);
    auto both = [&](const SEightFootprint& fa, const SEightFootprint& fb) __attribute__((always_inline)) {
        __m256i cellsA[4], cellsB[4];
        footprintCells(a, fa, cellsA);
        footprintCells(b, fb, cellsB);
        if (dropBlack) {
            // Lanes whose coordinate is not a number sample 0.
            const v8i lanes = mask & valid;
            const bool every = _mm256_testc_si256((__m256i)lanes, _mm256_set1_epi32(-1)) != 0;
            const bool blackA = cellsBlack(cellsA, lanes, every), blackB = cellsBlack(cellsB, lanes, every);
            if (blackA && blackB)
                return (int)kPairBlack;
            if (blackA && alphaOfB) {
                texelsA = _mm256_setzero_si256();
                texelsB = cellsTexels(cellsB, fb, valid);
                return (int)kPairABlack;
            }
            if (blackB && !alphaOfB) {
                texelsA = cellsTexels(cellsA, fa, valid);
                texelsB = _mm256_setzero_si256();
                return (int)kPairBBlack;
            }
        }
        texelsA = cellsTexels(cellsA, fa, valid);
        texelsB = cellsTexels(cellsB, fb, valid);
        return (int)kPairBoth;
    };
    if (kWrapA == kWrapB) {
        const SEightFootprint f = eightFootprint<kWrapA>(z, fu, fv);
        return both(f, f);
    }
    // Both positions within 0 .. the last texel's, as unsigned numbers.
    const __m256i inU = _mm256_cmpeq_epi32(_mm256_min_epu32((__m256i)fu, (__m256i)z.lastU), (__m256i)fu);
    const __m256i inV = _mm256_cmpeq_epi32(_mm256_min_epu32((__m256i)fv, (__m256i)z.lastV), (__m256i)fv);
    if (_mm256_testc_si256(_mm256_and_si256(inU, inV), _mm256_set1_epi32(-1))) {
        const SEightFootprint f = eightFootprint<kWrapPow2>(z, fu, fv);
        return both(f, f);
    }
    return both(eightFootprint<kWrapA>(z, fu, fv), eightFootprint<kWrapB>(b.sizes, fu, fv));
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

}  // namespace GX_PIXEL_NAMESPACE
