// The pixel stages' span body: shadeSpan shades a row's pixels of a draw,
// a quad (or, in the wide copy, two) at a time, through every stage.

#pragma once

#include "console/gx_pixel_chain.h"

namespace GX_PIXEL_NAMESPACE {

#if GX_PIXEL_WIDE
// shadeTwoQuads of a chain of three maps, out of line, for shadeSpan.
template <int kChans, int kCoords, bool kMarked>
static __attribute__((noinline)) bool shadeThreeMapQuads(const SGXTriangle& t, SWideQuad& q, const SPlaneLanes* plane,
                                                         int y, int x, int inside, const u32* last,
                                                         const u32* depthAfter, u32 index, const SSpanKinds& kinds,
                                                         const SChainTop* tops, u32& written)
{
    return shadeTwoQuads<kChans, kCoords, 3, kMarked, true>(t, q, plane, y, x, inside, last, depthAfter, index, kinds,
                                                            tops, written);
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
    // The two quads at x (`inside` of their pixels in the span). A chain of
    // three maps takes them out of line: its body is by far the largest of
    // the chains', and is then made once for the two places below. (Made
    // only where a place below is: the general counts have none.)
    auto twoQuadsAt = [&](auto x, int inside) __attribute__((always_inline)) {
        if constexpr (kChain && kStages == 3)
            return shadeThreeMapQuads<kChans, kCoords, kMarked>(t, wide, plane, y, x, inside, last, depthAfter, index,
                                                                kinds, tops, written);
        else
            return shadeTwoQuads<kChans, kCoords, kStages, kMarked, kChain>(t, wide, plane, y, x, inside, last,
                                                                            depthAfter, index, kinds, tops, written);
    };
    if constexpr (kChain && ((kCoords == 1 && (kStages == 1 || kStages == 2)) || kStages == 3)) {
        // The groups of eight with no lane past the span's end first, as
        // the loop below would take them: their mask starts full, which
        // leaves out the work on the span's end for each of them (the
        // lamps' chains of three maps too). A marked
        // pass's group that the loop would take quad by quad is left to it
        // (nothing of it is done here).
        if (twoQuads)
            for (; x1 - x0 >= 7 && x0 + 8 <= kGXEfbMaxWidth; x0 += 8)
                if (!twoQuadsAt(x0, 8))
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
                twoQuadsAt(x, inside)) {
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

// The span bodies of the common counts (spanFunction), each made in one
// file of its own: gx_pixel_span.cpp the general one and those of one
// stage, gx_pixel_maps.cpp and gx_pixel_maps_two.cpp the stacks of maps
// (of one and of two colour channels), and the wide copy's chains
// of modulations: those of one map in gx_pixel_chain_one.cpp (their marked
// rows in gx_pixel_chain_one_marked.cpp), each of two and of three maps in
// a gx_pixel_chain_two_*.cpp or gx_pixel_chain_three_*.cpp of its own (the
// runs of three straight to the blend in gx_pixel_chain_three_add.cpp and
// _mix.cpp).
#define GX_SHADE_SPAN(kChans, kCoords, kStages, kMarked, kChain)                                          \
    template u32 shadeSpan<kChans, kCoords, kStages, kMarked, kChain>(const SGXTriangle&, SQuad&,          \
                                                                      const SPlaneLanes*, int, int, int, \
                                                                      const u32*, const u32*, u32)
#define GX_SHADE_SPANS_GENERAL(X) \
    X(-1, -1, -1, false, false) X(-1, -1, -1, true, false) X(0, 0, 1, false, false) X(0, 0, 1, true, false) \
    X(0, 1, 1, false, false) X(0, 1, 1, true, false) X(1, 0, 1, false, false) X(1, 0, 1, true, false) \
    X(1, 1, 1, false, false) X(1, 1, 1, true, false)
#define GX_SHADE_SPANS_MAPS(X) \
    X(1, 2, 2, false, false) X(1, 2, 2, true, false) X(1, 3, 3, false, false) X(1, 3, 3, true, false) \
    X(2, 2, 2, false, false) X(2, 2, 2, true, false) X(2, 3, 3, false, false) X(2, 3, 3, true, false) \
    X(1, 1, 2, false, false) X(1, 1, 2, true, false) X(2, 1, 2, false, false) X(2, 1, 2, true, false)
#define GX_SHADE_SPANS_CHAINS(X) \
    X(1, 1, 1, false, true) X(1, 1, 1, true, true) X(1, 3, 3, false, true) X(1, 3, 3, true, true) \
    X(2, 3, 3, false, true) X(2, 3, 3, true, true) X(1, 1, 2, false, true) X(1, 1, 2, true, true) \
    X(2, 1, 2, false, true) X(2, 1, 2, true, true)
// Declared in every file, made in one (GX_SHADE_SPAN_MADE_HERE).
#define GX_SHADE_SPAN_MADE_ELSEWHERE(kChans, kCoords, kStages, kMarked, kChain) \
    extern GX_SHADE_SPAN(kChans, kCoords, kStages, kMarked, kChain);
#define GX_SHADE_SPAN_MADE_HERE(kChans, kCoords, kStages, kMarked, kChain) \
    GX_SHADE_SPAN(kChans, kCoords, kStages, kMarked, kChain);
GX_SHADE_SPANS_GENERAL(GX_SHADE_SPAN_MADE_ELSEWHERE)
GX_SHADE_SPANS_MAPS(GX_SHADE_SPAN_MADE_ELSEWHERE)
#if GX_PIXEL_WIDE
GX_SHADE_SPANS_CHAINS(GX_SHADE_SPAN_MADE_ELSEWHERE)
#endif

}  // namespace GX_PIXEL_NAMESPACE
