// The pixel stages' span set-up: the lanes of a marked run, flat fills,
// the interpolated coordinates, depth and fog of a group of lanes, the
// writes of a span's lanes, and the rows' edges (which pixels of a row
// lie inside a triangle).

#pragma once

#include "console/gx_pixel_blend.h"

namespace GX_PIXEL_NAMESPACE {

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

// The span body a draw's rows go through (spanFunction).
typedef u32 (*SpanFn)(const SGXTriangle& t, SQuad& q, const SPlaneLanes* plane, int y, int x0, int x1,
                      const u32* last, const u32* depthAfter, u32 index);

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

}  // namespace GX_PIXEL_NAMESPACE
