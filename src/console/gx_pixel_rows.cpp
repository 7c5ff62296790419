// The pixel stages' rows: a queued triangle's rows ya..yb, each row's span
// of pixels inside it going to the span body made for the draw
// (spanFunction) or to the fills' loops, and the marking pass of the runs
// drawn with hidden-surface removal. The entry points of each copy.

#include "console/gx_pixel_unlit.h"

namespace GX_PIXEL_NAMESPACE {

#if GX_PIXEL_WIDE
// Made in gx_pixel_chain_one_marked.cpp.
template <int kWrite>
u32 oneMapMarkedRowsAs(const SGXTriangle& t, SQuad& quad, SPlaneLanes* plane, const v8f* dy, int y, int yb,
                       s64 needs[3], const SGXBandMarks& marks, u32 index, SpanFn shade);
#endif

// The rows' own functions stay in this file, where the compiler may
// inline those called once.
namespace {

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
}  // namespace GX_PIXEL_NAMESPACE

u32 GX_PIXEL_COPY(gxRasterRows)(const SGXTriangle& t, int ya, int yb)
{
    return GX_PIXEL_NAMESPACE::rasterRows<false>(t, ya, yb, nullptr, 0);
}

void GX_PIXEL_COPY(gxDrawMarkedRows)(const SGXTriangle& t, int ya, int yb, u32 index, const SGXBandMarks& marks)
{
    GX_PIXEL_NAMESPACE::rasterRows<true>(t, ya, yb, &marks, index);
}

namespace GX_PIXEL_NAMESPACE {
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
}  // namespace GX_PIXEL_NAMESPACE

using namespace GX_PIXEL_NAMESPACE;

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
