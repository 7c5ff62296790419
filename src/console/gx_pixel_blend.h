// The pixel stages' end: fog, the alpha test, the depth comparison, the
// blend and logic operations, and the writes into the EFB, a pixel or a
// group of lanes at a time.

#pragma once

#include "console/gx_pixel_tev.h"

namespace GX_PIXEL_NAMESPACE {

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

[[maybe_unused]] static void applyFog(const SGXDrawSetup& s, int color[4], f32 eyeZ, f32 depth)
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

[[maybe_unused]] static int blendFactor(u8 factor, bool source, int component, const int src[4], const u8 dst[4])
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

[[maybe_unused]] static int logicOp(u8 op, int s, int d)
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
[[maybe_unused]] static u8 quantize(int v, int bits)
{
    int q = v >> (8 - bits);
    return (u8)(q << (8 - bits) | q >> (2 * bits - 8 > 0 ? 2 * bits - 8 : 0));
}

[[maybe_unused]] static void writePixel(const SGXDrawSetup& s, int x, int y, const int src[4], u32 z)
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

}  // namespace GX_PIXEL_NAMESPACE
