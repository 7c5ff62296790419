// The wide copy's runs of the chains of three maps that go straight to the
// blend (threeMapRunOf, gx_pixel_chain.h), for the two files that make them,
// one a blend: gx_pixel_chain_three_add.cpp and gx_pixel_chain_three_mix.cpp.
// The runs stay inside the file that makes them, so the compiler makes each
// for its one caller there.

#pragma once

#include "console/gx_pixel_chain.h"

#if GX_PIXEL_WIDE
namespace GX_PIXEL_NAMESPACE {
namespace {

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

}  // namespace

// threeMapRun of the span: the lamps' passes (the falloff map's texels
// the same along the row or sampled clamped, the gobo clamped, the last map
// of one texel) with their stages' kinds made constants.
template <int kBlend>
int threeMapRunOf(const SGXTriangle& t, const SSpanKinds& kinds, const SChainTop* tops, SWideQuad& q,
                  const SPlaneLanes* plane, int y, int x, int x1, u32& written)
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

}  // namespace GX_PIXEL_NAMESPACE
#endif
