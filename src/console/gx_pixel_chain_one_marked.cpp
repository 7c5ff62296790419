// The wide copy's drawing pass of a one-map chain's marked runs
// (oneMapMarkedRowsAs, for gx_pixel_rows.cpp), made in a file of its own so
// that it compiles beside the chains' span bodies.

#include "console/gx_pixel_shade.h"

#if GX_PIXEL_WIDE
namespace GX_PIXEL_NAMESPACE {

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

template u32 oneMapMarkedRowsAs<kOneMapOpaque>(const SGXTriangle&, SQuad&, SPlaneLanes*, const v8f*, int, int,
                                               s64[3], const SGXBandMarks&, u32, SpanFn);
template u32 oneMapMarkedRowsAs<kOneMapAdd>(const SGXTriangle&, SQuad&, SPlaneLanes*, const v8f*, int, int, s64[3],
                                            const SGXBandMarks&, u32, SpanFn);
template u32 oneMapMarkedRowsAs<kOneMapMix>(const SGXTriangle&, SQuad&, SPlaneLanes*, const v8f*, int, int, s64[3],
                                            const SGXBandMarks&, u32, SpanFn);
template u32 oneMapMarkedRowsAs<kOneMapLanes>(const SGXTriangle&, SQuad&, SPlaneLanes*, const v8f*, int, int,
                                              s64[3], const SGXBandMarks&, u32, SpanFn);

}  // namespace GX_PIXEL_NAMESPACE
#endif
