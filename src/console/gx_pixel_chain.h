// The wide copy's eight-lane bodies: two quads shaded side by side (any
// stack of maps whose counts are made constants), and the runs made for
// the chains of modulations: one map, and the lamps' three.

#pragma once

#include "console/gx_pixel_span.h"

namespace GX_PIXEL_NAMESPACE {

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
            // Added straight to the EFB, the colour is 0 where both maps'
            // texels are black: it adds nothing then (blendChainWords).
            const bool dropBlack = kinds.chainBlend == kLaneBlendAdd && straightBlend();
            const bool alphaOfB = s.chain == kChainAlphaTexel;
            __m256i bytesA, bytesB;
            int made;
            if (kinds.top.wrap == kWrapPow2) {
                if (tops[1].wrap == kWrapClamp)
                    made = pairTopTexels<kWrapPow2, kWrapClamp>(a, b, sc, tc, bytesA, bytesB, dropBlack, mask,
                                                                alphaOfB);
                else
                    made = pairTopTexels<kWrapPow2, kWrapPow2>(a, b, sc, tc, bytesA, bytesB, dropBlack, mask,
                                                               alphaOfB);
            } else {
                if (tops[1].wrap == kWrapClamp)
                    made = pairTopTexels<kWrapClamp, kWrapClamp>(a, b, sc, tc, bytesA, bytesB, dropBlack, mask,
                                                                 alphaOfB);
                else
                    made = pairTopTexels<kWrapClamp, kWrapPow2>(a, b, sc, tc, bytesA, bytesB, dropBlack, mask,
                                                                alphaOfB);
            }
            if (made == kPairBlack) {
                chainBlendWords(SLaneWords{ _mm256_setzero_si256(), _mm256_setzero_si256() }, true);
                return true;
            }
            const SLaneWords first = wordsOf((v8i)bytesA), second = wordsOf((v8i)bytesB);
            // A first map black in every lane modulates the lit colour to
            // 0 (its alpha unread), so the colour is not made.
            SLaneWords c = { _mm256_setzero_si256(), _mm256_setzero_si256() };
            if (made != kPairABlack) {
                inverseW();
                const SLaneWords lit = litWords();
                c = { modulateWords(first.even, lit.even), modulateWords(first.odd, lit.odd) };
            }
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

// The pixels from x on of row y of a chain of three maps over more than one
// coordinate whose colour goes straight to the EFB added or mixed by its
// alpha (kBlend, kLaneBlendAdd or kLaneBlendMix: no fog, no alpha test; the
// lamps' passes over the walls), eight at a time while a group lies inside
// the EFB, each lane as shadeTwoQuads makes it; answers where it stopped.
// Made in gx_pixel_chain_three_add.cpp and gx_pixel_chain_three_mix.cpp
// (gx_pixel_three_run.h), once for both colour channels' span bodies.
template <int kBlend>
int threeMapRunOf(const SGXTriangle& t, const SSpanKinds& kinds, const SChainTop* tops, SWideQuad& q,
                  const SPlaneLanes* plane, int y, int x, int x1, u32& written);
extern template int threeMapRunOf<kLaneBlendAdd>(const SGXTriangle&, const SSpanKinds&, const SChainTop*,
                                                 SWideQuad&, const SPlaneLanes*, int, int, int, u32&);
extern template int threeMapRunOf<kLaneBlendMix>(const SGXTriangle&, const SSpanKinds&, const SChainTop*,
                                                 SWideQuad&, const SPlaneLanes*, int, int, int, u32&);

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

}  // namespace GX_PIXEL_NAMESPACE
