// Copies out of the EFB: the display copy into an external frame buffer and
// the texture copy into texture memory, both optionally clearing the source.

#include <math.h>
#include <string.h>

#ifdef __SSE4_1__
#include <smmintrin.h>
#endif
#if defined(__SSE4_1__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include <vector>

#include "console/gx_internal.h"
#include "console/host.h"
#include "console/host_cpu.h"

u8  gGXEfbColor[kGXEfbMaxHeight][kGXEfbMaxWidth][4];
u32 gGXEfbDepth[kGXEfbMaxHeight][kGXEfbMaxWidth];

GXColor gxEfbColor(int x, int y)
{
    gxFinishDrawing();
    if ((u32)x >= kGXEfbMaxWidth || (u32)y >= kGXEfbMaxHeight)
        return { 0, 0, 0, 0 };
    const u8* p = gGXEfbColor[y][x];
    return { p[0], p[1], p[2], p[3] };
}

u32 gxEfbDepth(int x, int y)
{
    gxFinishDrawing();
    if ((u32)x >= kGXEfbMaxWidth || (u32)y >= kGXEfbMaxHeight)
        return 0;
    return gGXEfbDepth[y][x];
}

void gxEfbPoke(int x, int y, GXColor color, u32 depth)
{
    gxFinishDrawing();
    if ((u32)x >= kGXEfbMaxWidth || (u32)y >= kGXEfbMaxHeight)
        return;
    u8* p = gGXEfbColor[y][x];
    p[0] = color.r;
    p[1] = color.g;
    p[2] = color.b;
    p[3] = color.a;
    gGXEfbDepth[y][x] = depth & 0xFFFFFF;
}

// The source rectangle clipped to the EFB.
static bool clipSource(const u16 src[4], int& x0, int& y0, int& w, int& h)
{
    x0 = src[0];
    y0 = src[1];
    w = src[2];
    h = src[3];
    if (x0 >= kGXEfbMaxWidth || y0 >= kGXEfbMaxHeight)
        return false;
    if (x0 + w > kGXEfbMaxWidth)
        w = kGXEfbMaxWidth - x0;
    if (y0 + h > kGXEfbMaxHeight)
        h = kGXEfbMaxHeight - y0;
    return w > 0 && h > 0;
}

struct SClear {
    int x0, y0, w, h;
    u32 color, depth;
};

static void clearRows(int block, void* context)
{
    const SClear& c = *(const SClear*)context;
    for (int y = c.y0 + block * 16; y < c.y0 + c.h && y < c.y0 + block * 16 + 16; y++) {
        u32* color = (u32*)gGXEfbColor[y][c.x0];
        u32* depth = &gGXEfbDepth[y][c.x0];
        int x = 0;
#ifdef __SSE4_1__
        const __m128i fillColor = _mm_set1_epi32((int)c.color), fillDepth = _mm_set1_epi32((int)c.depth);
        for (; x + 4 <= c.w; x += 4) {
            _mm_storeu_si128((__m128i*)(color + x), fillColor);
            _mm_storeu_si128((__m128i*)(depth + x), fillDepth);
        }
#endif
        for (; x < c.w; x++) {
            color[x] = c.color;
            depth[x] = c.depth;
        }
    }
}

// The clear of a copy's source, with the clear colour and depth set now.
static SClear clearOf(int x0, int y0, int w, int h)
{
    const GXColor k = gGX.copyClearColor;
    return SClear{ x0, y0, w, h, (u32)k.r | (u32)k.g << 8 | (u32)k.b << 16 | (u32)k.a << 24, gGX.copyClearZ };
}

static void clearSource(const SClear& c)
{
    gxParallelFor((c.h + 15) / 16, clearRows, const_cast<SClear*>(&c), (u64)c.w * c.h);
}

// ---- Display copy ------------------------------------------------------------

struct SGXStoredPicture {
    const void* xfb;
    u32 copyNumber;
    int width, height;
    std::vector<u8> rgba;
};

// The last pictures by XFB address; a program uses one or two XFBs.
enum { kStoredPictures = 4 };
static SGXStoredPicture gPictures[kStoredPictures];
static int gLatestPicture = -1;
static GXDisplayCopyHook gDisplayCopyHook;
// The batch of the last display copy queued: its picture is whole once that
// batch is drawn.
static u64 gDisplayCopyBatch;
static SGXPicture gShownPicture;   // gxShowPicture's, until the next display copy

u32 gxDisplayCopies()
{
    return gGXCounters.dispCopies;
}

void gxSetDisplayCopyHook(GXDisplayCopyHook hook)
{
    gDisplayCopyHook = hook;
}

static SGXPicture pictureOf(const SGXStoredPicture& p)
{
    SGXPicture out = { p.width, p.height, p.rgba.empty() ? nullptr : p.rgba.data(), p.copyNumber };
    return out;
}

void gxShowPicture(const u8* rgba, int width, int height)
{
    gShownPicture = SGXPicture{ width, height, rgba, gGXCounters.dispCopies + 1 };
}

SGXPicture gxDisplayPicture(const void* xfb)
{
    gxAwaitDrawn(gDisplayCopyBatch);
    if (!xfb && gShownPicture.rgba)
        return gShownPicture;
    if (!xfb)
        return gLatestPicture >= 0 ? pictureOf(gPictures[gLatestPicture]) : SGXPicture{ 0, 0, nullptr, 0 };
    for (const SGXStoredPicture& p : gPictures)
        if (p.copyNumber && p.xfb == xfb)
            return pictureOf(p);
    return SGXPicture{ 0, 0, nullptr, 0 };
}

static SGXStoredPicture& pictureSlot(const void* xfb)
{
    int oldest = 0;
    for (int i = 0; i < kStoredPictures; i++) {
        if (gPictures[i].copyNumber && gPictures[i].xfb == xfb)
            return gPictures[i];
        if (gPictures[i].copyNumber < gPictures[oldest].copyNumber)
            oldest = i;
    }
    return gPictures[oldest];
}

static u8 clampByte(int v)
{
    return (u8)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The display copy's gamma: 1.0 passes values through; 1.7 and 2.2 raise
// them to 1 / gamma.
static const u8* gammaTable(u8 gamma)
{
    static u8 tables[3][256];
    static bool made;
    if (!made) {
        static const double kGamma[3] = { 1.0, 1.7, 2.2 };
        for (int g = 0; g < 3; g++)
            for (int i = 0; i < 256; i++)
                tables[g][i] = (u8)(255.0 * pow(i / 255.0, 1.0 / kGamma[g]) + 0.5);
        made = true;
    }
    return tables[gamma < 3 ? gamma : 0];
}

// Studio-range YUV of the console's video output.
static void toYuv(const u8* rgb, int& y, int& u, int& v)
{
    int r = rgb[0], g = rgb[1], b = rgb[2];
    y = (66 * r + 129 * g + 25 * b + 128) / 256 + 16;
    u = (-38 * r - 74 * g + 112 * b + 128) / 256 + 128;
    v = (112 * r - 94 * g - 18 * b + 128) / 256 + 128;
}

// What every line of a display copy needs.
struct SDisplayCopy {
    int x0, y0, w, h, lines, stride, xfbWidth;
    f32 yScale;
    int above, centre, below, total;   // the vertical filter, in parts of total
    const u8* gamma;
    bool plainGamma;                   // gamma 1.0: the table changes nothing
    u8* xfb;
    u8* picture;
};

// The XFB's pixels of one line, vertically filtered, as Y0 U Y1 V for each
// pair of pixels with the chroma averaged.
static void xfbLineGeneral(const SDisplayCopy& c, const u8* rowAbove, const u8* row, const u8* rowBelow, u8* xfb)
{
    u8 filtered[kGXEfbMaxWidth * 4];
    for (int x = 0; x < c.xfbWidth; x++) {
        for (int k = 0; k < 3; k++) {
            int v = (rowAbove[x * 4 + k] * c.above + row[x * 4 + k] * c.centre + rowBelow[x * 4 + k] * c.below +
                     c.total / 2) / c.total;
            filtered[x * 4 + k] = c.gamma[clampByte(v)];
        }
    }
    for (int x = 0; x < c.xfbWidth; x += 2) {
        int ya, ua, va, yb, ub, vb;
        toYuv(&filtered[x * 4], ya, ua, va);
        if (x + 1 < c.xfbWidth)
            toYuv(&filtered[(x + 1) * 4], yb, ub, vb);
        else
            yb = ya, ub = ua, vb = va;
        xfb[x * 2 + 0] = clampByte(ya);
        xfb[x * 2 + 1] = clampByte((ua + ub) / 2);
        xfb[x * 2 + 2] = clampByte(yb);
        xfb[x * 2 + 3] = clampByte((va + vb) / 2);
    }
}

// The picture's RGBA of pixels x to w of a line for gamma 1.0: the row
// made opaque.
static void pictureRest(const u8* row, u8* out, int x, int w)
{
    for (; x < w; x++) {
        u32 p;
        memcpy(&p, row + x * 4, 4);
        p |= 0xFF000000u;
        memcpy(out + x * 4, &p, 4);
    }
}

#ifdef __SSE4_1__
// A source row as red, green and blue in 16 bits each, a plane per channel:
// each row is split once for the three lines its filter reaches.
struct SChannelRow {
    int row;                 // -1: none yet
    alignas(32) u16 ch[3][kGXEfbMaxWidth];
};

struct SChannelRows {
    SChannelRow slot[3];
    int next;
    // Whether the split of a row writes its picture line too: when each
    // line shows its own row, the rows from `first` to before `end` (the
    // block's lines) are split once each in the block.
    bool pictures;
    int first, end;
};

// Eight pixels of RGBA from p split into the channel planes at x.
static inline void splitEight(const u8* p, SChannelRow& r, int x)
{
    const __m128i planar = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    __m128i lo = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(p + x * 4)), planar);
    __m128i hi = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(p + x * 4 + 16)), planar);
    __m128i rg = _mm_unpacklo_epi32(lo, hi), ba = _mm_unpackhi_epi32(lo, hi);
    _mm_store_si128((__m128i*)(r.ch[0] + x), _mm_cvtepu8_epi16(rg));
    _mm_store_si128((__m128i*)(r.ch[1] + x), _mm_cvtepu8_epi16(_mm_srli_si128(rg, 8)));
    _mm_store_si128((__m128i*)(r.ch[2] + x), _mm_cvtepu8_epi16(ba));
}

// The filter and conversion of eight pixels at x, written as four Y0 U Y1 V
// words at xfb + x * 2.
static inline void xfbEight(const SDisplayCopy& c, const SChannelRow& rowAbove, const SChannelRow& row,
                            const SChannelRow& rowBelow, u8* xfb, int x)
{
    const bool plain = c.above == 0 && c.below == 0;
    // n / 256 rounded towards zero, for n within 16 bits signed.
    auto divide = [](__m128i n) {
        return _mm_srai_epi16(_mm_add_epi16(n, _mm_and_si128(_mm_srai_epi16(n, 15), _mm_set1_epi16(255))), 8);
    };
    auto mul = [](__m128i v, int k) { return _mm_mullo_epi16(v, _mm_set1_epi16((short)k)); };
    const __m128i ones = _mm_set1_epi16(1), bias = _mm_set1_epi16(128);
    __m128i rgb[3];
    for (int k = 0; k < 3; k++) {
        __m128i centre = _mm_load_si128((const __m128i*)(row.ch[k] + x));
        if (plain) {
            rgb[k] = centre;
            continue;
        }
        __m128i above = _mm_load_si128((const __m128i*)(rowAbove.ch[k] + x));
        __m128i below = _mm_load_si128((const __m128i*)(rowBelow.ch[k] + x));
        __m128i sum = _mm_add_epi16(mul(above, c.above), mul(centre, c.centre));
        sum = _mm_add_epi16(sum, mul(below, c.below));
        rgb[k] = _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(32)), 6);
    }
    __m128i r = rgb[0], g = rgb[1], b = rgb[2];
    __m128i y = _mm_add_epi16(_mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(mul(r, 66), mul(g, 129)),
                                                           _mm_add_epi16(mul(b, 25), bias)), 8),
                              _mm_set1_epi16(16));
    __m128i u = _mm_add_epi16(divide(_mm_add_epi16(_mm_sub_epi16(mul(b, 112), _mm_add_epi16(mul(r, 38), mul(g, 74))),
                                                   bias)), bias);
    __m128i v = _mm_add_epi16(divide(_mm_add_epi16(_mm_sub_epi16(mul(r, 112), _mm_add_epi16(mul(g, 94), mul(b, 18))),
                                                   bias)), bias);
    // Pairs: Y0 in bits 0-7 and Y1 in 16-23 already; the averaged U and V
    // go between.
    __m128i uPair = _mm_srli_epi32(_mm_madd_epi16(u, ones), 1), vPair = _mm_srli_epi32(_mm_madd_epi16(v, ones), 1);
    __m128i words = _mm_or_si128(y, _mm_or_si128(_mm_slli_epi32(uPair, 8), _mm_slli_epi32(vPair, 24)));
    _mm_storeu_si128((__m128i*)(xfb + x * 2), words);
}

// xfbLineGeneral for a filter in 64ths and gamma 1.0, eight pixels at a
// time in 16-bit lanes: the filtered channels stay below 256 and every sum
// within 16 bits, so each value is the one the general line makes. Answers
// the pixels done; the rest are left to the general line.
static int xfbLineFast(const SDisplayCopy& c, const SChannelRow& rowAbove, const SChannelRow& row,
                       const SChannelRow& rowBelow, u8* xfb)
{
    int x = 0;
    for (; x + 8 <= c.xfbWidth; x += 8)
        xfbEight(c, rowAbove, row, rowBelow, xfb, x);
    return x;
}

// The picture's RGBA of one line for gamma 1.0: the row made opaque. Answers
// the pixels done.
static int pictureLineFast(const u8* row, u8* out, int w)
{
    const __m128i opaque = _mm_set1_epi32((int)0xFF000000u);
    int x = 0;
    for (; x + 4 <= w; x += 4)
        _mm_storeu_si128((__m128i*)(out + x * 4), _mm_or_si128(_mm_loadu_si128((const __m128i*)(row + x * 4)), opaque));
    return x;
}

#if defined(__x86_64__)
#define RUVU_WIDE __attribute__((target("avx2")))

// The split of a row sixteen pixels a step, for hosts with AVX2; with
// kPicture, the pixels made opaque are written to `picture` as well, from
// the same loads. Answers the pixels whose picture is written. Each group of
// sixteen lies in its planes as pixels 0-3 and 8-11, then 4-7 and 12-15:
// the order byte shuffles of the group's two loads leave them in, each half
// of a load holding four pixels (xfbLineWideOf puts its words back in
// order). The pixels past the last group keep their order.
template <bool kPicture>
RUVU_WIDE static int splitRowWide(const u8* p, SChannelRow& r, int width, u8* picture)
{
    // Within each half: four reds then four greens as 16-bit words; or four
    // blues in the first or the second eight bytes, the rest 0.
    const __m256i redsGreens = _mm256_setr_epi8(0, -1, 4, -1, 8, -1, 12, -1, 1, -1, 5, -1, 9, -1, 13, -1,
                                                0, -1, 4, -1, 8, -1, 12, -1, 1, -1, 5, -1, 9, -1, 13, -1);
    const __m256i bluesLow = _mm256_setr_epi8(2, -1, 6, -1, 10, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                              2, -1, 6, -1, 10, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i bluesHigh = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 2, -1, 6, -1, 10, -1, 14, -1,
                                               -1, -1, -1, -1, -1, -1, -1, -1, 2, -1, 6, -1, 10, -1, 14, -1);
    const __m256i opaque = _mm256_set1_epi32((int)0xFF000000u);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i a = _mm256_loadu_si256((const __m256i*)(p + x * 4));        // pixels 0-3 | 4-7
        const __m256i b = _mm256_loadu_si256((const __m256i*)(p + x * 4 + 32));   // pixels 8-11 | 12-15
        if (kPicture) {
            _mm256_storeu_si256((__m256i*)(picture + x * 4), _mm256_or_si256(a, opaque));
            _mm256_storeu_si256((__m256i*)(picture + x * 4 + 32), _mm256_or_si256(b, opaque));
        }
        const __m256i rgA = _mm256_shuffle_epi8(a, redsGreens), rgB = _mm256_shuffle_epi8(b, redsGreens);
        _mm256_store_si256((__m256i*)(r.ch[0] + x), _mm256_unpacklo_epi64(rgA, rgB));
        _mm256_store_si256((__m256i*)(r.ch[1] + x), _mm256_unpackhi_epi64(rgA, rgB));
        _mm256_store_si256((__m256i*)(r.ch[2] + x),
                           _mm256_or_si256(_mm256_shuffle_epi8(a, bluesLow), _mm256_shuffle_epi8(b, bluesHigh)));
    }
    if (x + 8 <= width)
        splitEight(p, r, x);
    return x;
}

// The split of row `row` (from p) into r sixteen pixels a step, for hosts
// with AVX2; it writes the row's picture line too when the rows say so
// (SChannelRows::pictures).
RUVU_WIDE static void splitRowWideOf(const SChannelRows& rows, const SDisplayCopy& c, int row, const u8* p,
                                     SChannelRow& r)
{
    if (rows.pictures && row >= rows.first && row < rows.end) {
        u8* picture = c.picture + (size_t)row * c.w * 4;
        pictureRest(p, picture, splitRowWide<true>(p, r, c.xfbWidth, picture), c.w);
    } else {
        splitRowWide<false>(p, r, c.xfbWidth, nullptr);
    }
}

// The vertical filter's weights: none beside the line, the same above and
// below (the deflicker modes'), or any.
enum EXfbFilter { eXfbPlain, eXfbEven, eXfbAny };

// One channel of sixteen pixels at x through the vertical filter, in 64ths
// rounded half up. The weights above and below, when the same, multiply
// the two rows' sum: one product in place of two, the same 16-bit value.
template <int kFilter>
RUVU_WIDE static inline __m256i filteredWide(const SChannelRow& rowAbove, const SChannelRow& row,
                                             const SChannelRow& rowBelow, int k, int x, __m256i wa, __m256i wc,
                                             __m256i wb)
{
    const __m256i centre = _mm256_load_si256((const __m256i*)(row.ch[k] + x));
    if (kFilter == eXfbPlain)
        return centre;
    const __m256i above = _mm256_load_si256((const __m256i*)(rowAbove.ch[k] + x));
    const __m256i below = _mm256_load_si256((const __m256i*)(rowBelow.ch[k] + x));
    const __m256i sides = kFilter == eXfbEven
                              ? _mm256_mullo_epi16(_mm256_add_epi16(above, below), wa)
                              : _mm256_add_epi16(_mm256_mullo_epi16(above, wa), _mm256_mullo_epi16(below, wb));
    // (sum + 32) >> 6 as one rounding multiply: (sum · 512 + 2^14) >> 15,
    // the sum of weights of 64 keeping it below 2^15.
    return _mm256_mulhrs_epi16(_mm256_add_epi16(sides, _mm256_mullo_epi16(centre, wc)), _mm256_set1_epi16(512));
}

// n / 256 rounded towards zero, for n within 16 bits signed: the
// magnitude's quotient given n's sign back.
RUVU_WIDE static inline __m256i towardsZeroWide(__m256i n)
{
    return _mm256_sign_epi16(_mm256_srli_epi16(_mm256_abs_epi16(n), 8), n);
}

// k in every 16-bit lane, a value the compiler takes as unknown: a product
// by it stays one multiply, not the shifts and adds it makes of a known
// factor (three to six for each of these).
RUVU_WIDE static inline __m256i factorWide(int k)
{
    __m256i v = _mm256_set1_epi16((short)k);
    __asm__("" : "+x"(v));
    return v;
}

// A pair of byte weights for _mm256_maddubs_epi16: `low` for the low byte
// of each 16-bit lane, `high` for the high one.
RUVU_WIDE static inline __m256i bytePairWide(int low, int high)
{
    return _mm256_set1_epi16((short)((u8)low | (u8)high << 8));
}

// xfbLineFast sixteen pixels a step, for hosts with AVX2, from the planes
// splitRowWide lays out: the same filter and the same 16-bit sums (the
// luma's offset of 16 folded into its rounding bias, exact as the sum stays
// below 65536; the chroma's offsets of 128 added to each pair's sum), so
// every byte is the same.
template <int kFilter>
RUVU_WIDE static int xfbLineWideOf(const SDisplayCopy& c, const SChannelRow& rowAbove, const SChannelRow& row,
                                   const SChannelRow& rowBelow, u8* xfb)
{
    const __m256i wa = _mm256_set1_epi16((short)c.above), wc = _mm256_set1_epi16((short)c.centre);
    const __m256i wb = _mm256_set1_epi16((short)c.below);
    const __m256i offsets = _mm256_set1_epi16(256), lumaBias = _mm256_set1_epi16(128 + 16 * 256);
    const __m256i chroma = _mm256_setr_epi8(-1, 1, -1, 9, -1, 3, -1, 11, -1, 5, -1, 13, -1, 7, -1, 15,
                                            -1, 1, -1, 9, -1, 3, -1, 11, -1, 5, -1, 13, -1, 7, -1, 15);
    // The filtered channels fit a byte: red and blue go into one lane's two
    // bytes, green beside a byte of 128 (the chroma's rounding bias), so
    // that each of the products' sums below is one byte multiply-add. No
    // sum of two products reaches past 16 bits signed (the largest,
    // 112 · 255 + 128, is 28688), so none saturates, and every sum is the
    // one the products make one by one.
    const __m256i yRB = bytePairWide(66, 25), uRB = bytePairWide(-38, 112), vRB = bytePairWide(112, -18);
    const __m256i uG = bytePairWide(-74, 1), vG = bytePairWide(-94, 1);
    const __m256i greenBias = _mm256_set1_epi16((short)0x8000);
    const __m256i k129 = factorWide(129);
    const int width = c.xfbWidth;   // read once: the stores could reach it, for all the compiler knows
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i r = filteredWide<kFilter>(rowAbove, row, rowBelow, 0, x, wa, wc, wb);
        const __m256i g = filteredWide<kFilter>(rowAbove, row, rowBelow, 1, x, wa, wc, wb);
        const __m256i b = filteredWide<kFilter>(rowAbove, row, rowBelow, 2, x, wa, wc, wb);
        const __m256i rb = _mm256_or_si256(r, _mm256_slli_epi16(b, 8));
        const __m256i gBias = _mm256_or_si256(g, greenBias);
        const __m256i y = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(rb, yRB), _mm256_mullo_epi16(g, k129)), lumaBias),
            8);
        // U and V less their offset of 128, which the pairs' sums take back
        // as 256.
        const __m256i u = towardsZeroWide(_mm256_add_epi16(_mm256_maddubs_epi16(rb, uRB), _mm256_maddubs_epi16(gBias, uG)));
        const __m256i v = towardsZeroWide(_mm256_add_epi16(_mm256_maddubs_epi16(rb, vRB), _mm256_maddubs_epi16(gBias, vG)));
        // Each half's four pairs' U sums, then their V sums; shifted so each
        // sum's high byte is its half, which goes between Y0 and Y1. The
        // words are those of pairs 0, 1, 4, 5, then 2, 3, 6, 7 (the planes'
        // order): the permute puts them back in order.
        const __m256i sums = _mm256_slli_epi16(_mm256_add_epi16(_mm256_hadd_epi16(u, v), offsets), 7);
        const __m256i words = _mm256_or_si256(y, _mm256_shuffle_epi8(sums, chroma));
        _mm256_storeu_si256((__m256i*)(xfb + x * 2), _mm256_permute4x64_epi64(words, 0xD8));
    }
    if (x + 8 <= width) {
        xfbEight(c, rowAbove, row, rowBelow, xfb, x);
        x += 8;
    }
    return x;
}

RUVU_WIDE static int xfbLineWide(const SDisplayCopy& c, const SChannelRow& rowAbove, const SChannelRow& row,
                                 const SChannelRow& rowBelow, u8* xfb)
{
    if (c.above == 0 && c.below == 0)
        return xfbLineWideOf<eXfbPlain>(c, rowAbove, row, rowBelow, xfb);
    if (c.above == c.below)
        return xfbLineWideOf<eXfbEven>(c, rowAbove, row, rowBelow, xfb);
    return xfbLineWideOf<eXfbAny>(c, rowAbove, row, rowBelow, xfb);
}

RUVU_WIDE static int pictureLineWide(const u8* row, u8* out, int w)
{
    const __m256i opaque = _mm256_set1_epi32((int)0xFF000000u);
    int x = 0;
    for (; x + 8 <= w; x += 8)
        _mm256_storeu_si256((__m256i*)(out + x * 4),
                            _mm256_or_si256(_mm256_loadu_si256((const __m256i*)(row + x * 4)), opaque));
    return x;
}
#endif
#else
struct SChannelRows {
};
#endif

#ifdef __SSE4_1__
// A source row split into its channels, kept in one of the rows' slots for
// the lines after that read it too.
static const SChannelRow& channelRow(SChannelRows& rows, const SDisplayCopy& c, int row, bool wide)
{
    for (const SChannelRow& r : rows.slot)
        if (r.row == row)
            return r;
    SChannelRow& r = rows.slot[rows.next];
    rows.next = (rows.next + 1) % 3;
    r.row = row;
    const u8* p = gGXEfbColor[c.y0 + row][c.x0];
#if defined(__x86_64__)
    if (wide) {
        splitRowWideOf(rows, c, row, p, r);
        return r;
    }
#endif
    (void)wide;
    for (int x = 0; x + 8 <= c.xfbWidth; x += 8)
        splitEight(p, r, x);
    return r;
}
#endif

// Whether the display copy takes its copy for hosts with AVX2.
static bool gDisplayCopyWide = hostTakesX86V3Copy(true);

bool gxDisplayCopyUseWide(bool wide)
{
    gDisplayCopyWide = hostTakesX86V3Copy(wide);
    return gDisplayCopyWide;
}

static void copyLine(const SDisplayCopy& c, SChannelRows& rows, int line, bool wide)
{
    // The line's source row; a scale that would reach past the source keeps
    // to its last row.
    f32 at = line / c.yScale;
    int sy = at < c.h ? (int)at : c.h - 1;
    int above = sy > 0 ? sy - 1 : 0, below = sy + 1 < c.h ? sy + 1 : sy;
    const u8* rowAbove = gGXEfbColor[c.y0 + above][c.x0];
    const u8* row = gGXEfbColor[c.y0 + sy][c.x0];
    const u8* rowBelow = gGXEfbColor[c.y0 + below][c.x0];

    u8* out = c.picture + (size_t)line * c.w * 4;
#if defined(__SSE4_1__) && defined(__x86_64__)
    const bool pictured = rows.pictures;   // by the split of its row, below
#else
    const bool pictured = false;
#endif
    if (!pictured && c.plainGamma) {
        int x = 0;
#ifdef __SSE4_1__
#if defined(__x86_64__)
        if (wide)
            x = pictureLineWide(row, out, c.w);
        else
#endif
            x = pictureLineFast(row, out, c.w);
#endif
        pictureRest(row, out, x, c.w);
    } else if (!pictured) {
        for (int x = 0; x < c.w; x++) {
            for (int k = 0; k < 3; k++)
                out[x * 4 + k] = c.gamma[row[x * 4 + k]];
            out[x * 4 + 3] = 255;
        }
    }
    if (!c.xfb)
        return;
    u8* xfb = c.xfb + (size_t)line * c.stride * 2;
#ifdef __SSE4_1__
    if (c.plainGamma && c.total == 64) {
        const SChannelRow& a = channelRow(rows, c, above, wide);
        const SChannelRow& r = channelRow(rows, c, sy, wide);
        const SChannelRow& b = channelRow(rows, c, below, wide);
        int done;
#if defined(__x86_64__)
        if (wide)
            done = xfbLineWide(c, a, r, b, xfb);
        else
#endif
            done = xfbLineFast(c, a, r, b, xfb);
        if (done < c.xfbWidth) {
            SDisplayCopy rest = c;
            rest.xfbWidth -= done;
            xfbLineGeneral(rest, rowAbove + done * 4, row + done * 4, rowBelow + done * 4, xfb + done * 2);
        }
        return;
    }
#endif
    (void)wide;
    xfbLineGeneral(c, rowAbove, row, rowBelow, xfb);
}

// Lines a display copy's block writes. The rows the vertical filter reads
// above and below a block are split again by the block beside it: longer
// blocks split fewer rows twice, while two or more drawing threads still
// share a copy's fifteen blocks (at 480 lines) evenly enough.
enum { kDisplayCopyBlock = 32 };

static void copyLines(int block, void* context)
{
    const SDisplayCopy& c = *(const SDisplayCopy*)context;
    SChannelRows rows;
    const bool wide = gDisplayCopyWide;
#ifdef __SSE4_1__
    for (SChannelRow& r : rows.slot)
        r.row = -1;
    rows.next = 0;
    // The wide split writes the picture of a line that shows its own row
    // (each row is split once in the block then).
    rows.pictures = wide && c.xfb && c.plainGamma && c.total == 64 && c.lines == c.h && c.yScale == 1.0f;
    rows.first = block * kDisplayCopyBlock;
    rows.end = c.lines < rows.first + kDisplayCopyBlock ? c.lines : rows.first + kDisplayCopyBlock;
#endif
    for (int line = block * kDisplayCopyBlock; line < c.lines && line < (block + 1) * kDisplayCopyBlock; line++)
        copyLine(c, rows, line, wide);
}

struct SDisplayCopyCommand {
    SDisplayCopy copy;
    SClear clear;
    bool clears;
};

static void runDisplayCopy(void* payload)
{
    SDisplayCopyCommand& k = *(SDisplayCopyCommand*)payload;
    gxParallelFor((k.copy.lines + kDisplayCopyBlock - 1) / kDisplayCopyBlock, copyLines, &k.copy, (u64)k.copy.w * k.copy.lines);
    if (k.clears)
        clearSource(k.clear);
}

void GXCopyDisp(void* dest, GXBool clear)
{
    gGXCounters.dispCopies++;
    hostCountFrame();
    SDisplayCopyCommand k;
    SDisplayCopy& c = k.copy;
    if (!clipSource(gGX.dispCopySrc, c.x0, c.y0, c.w, c.h))
        return;
    // The copy writes dispCopyDst lines, scaling the source vertically.
    c.lines = gGX.dispCopyDst[1] ? gGX.dispCopyDst[1] : c.h;
    // The XFB's rows are dispCopyDst wide (padded to 16 pixels); a source
    // wider than that is cut, so the copy never writes past the buffer the
    // destination settings describe.
    c.stride = (gGX.dispCopyDst[0] + 15) & ~15;
    c.xfbWidth = c.w < c.stride ? c.w : c.stride;
    c.yScale = gGX.dispCopyYScale > 0 ? gGX.dispCopyYScale : 1.0f;

    // The pictures are not touched while a copy still writes one.
    gxAwaitBatch(gDisplayCopyBatch);
    gShownPicture = SGXPicture{ 0, 0, nullptr, 0 };
    SGXStoredPicture& pic = pictureSlot(dest);
    pic.xfb = dest;
    pic.copyNumber = gGXCounters.dispCopies;
    pic.width = c.w;
    pic.height = c.lines;
    pic.rgba.resize((size_t)c.w * c.lines * 4);
    gLatestPicture = (int)(&pic - gPictures);

    // The vertical filter weighs the line above, the line itself and the
    // line below (coefficients in 64ths; the deflicker modes soften across
    // lines); the copy clamps at the top and bottom of the source. It shapes
    // the XFB, which is what a television shows; the picture kept for
    // screenshots is the EFB's own, unsoftened.
    c.above = 0;
    c.centre = 64;
    c.below = 0;
    if (gGX.copyVFilterOn) {
        const u8* f = gGX.copyVFilter;
        c.above = f[0] + f[1];
        c.centre = f[2] + f[3] + f[4];
        c.below = f[5] + f[6];
    }
    c.total = c.above + c.centre + c.below;
    if (c.total <= 0)
        c.total = 1;
    c.gamma = gammaTable(gGX.dispCopyGamma);
    c.plainGamma = true;
    for (int i = 0; i < 256; i++)
        c.plainGamma = c.plainGamma && c.gamma[i] == i;
    c.xfb = (u8*)dest;
    c.picture = pic.rgba.data();
    k.clears = clear;
    k.clear = clearOf(c.x0, c.y0, c.w, c.h);
    // The copy is drawn in its turn after the triangles before it; the
    // program goes on meanwhile.
    gDisplayCopyBatch = gxQueueCommand(runDisplayCopy, &k, sizeof k, dest, dest ? (size_t)c.stride * 2 * c.lines : 0, true);
    if (gDisplayCopyHook)
        gDisplayCopyHook(gxDisplayPicture(dest));
}

// ---- Texture copy --------------------------------------------------------------

static u8 intensity(const u8* p)
{
    return (u8)((p[0] * 77 + p[1] * 150 + p[2] * 29 + 128) >> 8);
}

// Writes one texel of a copy format at tile position i of `tile`.
static void encodeTexel(u8* tile, int i, u32 format, const u8* c, u32 z)
{
    switch (format) {
    case GX_TF_I4: case GX_CTF_R4: {
        u8 v = (u8)((format == GX_TF_I4 ? intensity(c) : c[0]) >> 4);
        u8& b = tile[i / 2];
        b = i & 1 ? (u8)((b & 0xF0) | v) : (u8)((b & 0x0F) | v << 4);
        break;
    }
    case GX_TF_I8:   tile[i] = intensity(c); break;
    case GX_CTF_R8:  tile[i] = c[0]; break;
    case GX_CTF_G8:  tile[i] = c[1]; break;
    case GX_CTF_B8:  tile[i] = c[2]; break;
    case GX_CTF_A8:  tile[i] = c[3]; break;
    case GX_TF_Z8:   tile[i] = (u8)(z >> 16); break;
    case GX_TF_IA4:  tile[i] = (u8)((c[3] & 0xF0) | intensity(c) >> 4); break;
    case GX_CTF_RA4: tile[i] = (u8)((c[3] & 0xF0) | c[0] >> 4); break;
    case GX_TF_IA8:  tile[i * 2] = c[3]; tile[i * 2 + 1] = intensity(c); break;
    case GX_CTF_RA8: tile[i * 2] = c[3]; tile[i * 2 + 1] = c[0]; break;
    case GX_CTF_RG8: tile[i * 2] = c[1]; tile[i * 2 + 1] = c[0]; break;
    case GX_CTF_GB8: tile[i * 2] = c[2]; tile[i * 2 + 1] = c[1]; break;
    // The 16 high bits of depth: the low byte where IA8 keeps alpha, the high
    // byte where it keeps intensity, so that an indirect lookup reads the
    // high byte as its main offset.
    case GX_TF_Z16:  tile[i * 2] = (u8)(z >> 8); tile[i * 2 + 1] = (u8)(z >> 16); break;
    case GX_TF_RGB565:
        gxStoreBE16(tile + i * 2, (u16)((c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3));
        break;
    case GX_TF_RGB5A3:
        if (c[3] >= 224)
            gxStoreBE16(tile + i * 2, (u16)(0x8000 | (c[0] >> 3) << 10 | (c[1] >> 3) << 5 | c[2] >> 3));
        else
            gxStoreBE16(tile + i * 2, (u16)((c[3] >> 5) << 12 | (c[0] >> 4) << 8 | (c[1] >> 4) << 4 | c[2] >> 4));
        break;
    case GX_TF_Z24X8:
        tile[i * 2] = 0xFF;
        tile[i * 2 + 1] = (u8)(z >> 16);
        tile[32 + i * 2] = (u8)(z >> 8);
        tile[32 + i * 2 + 1] = (u8)z;
        break;
    default:   // GX_TF_RGBA8
        tile[i * 2] = c[3];
        tile[i * 2 + 1] = c[0];
        tile[32 + i * 2] = c[1];
        tile[32 + i * 2 + 1] = c[2];
        break;
    }
}

static void tileOf(u32 format, int& tw, int& th, int& bytes)
{
    switch (format) {
    case GX_TF_I4: case GX_CTF_R4:
        tw = 8; th = 8; bytes = 32; return;
    case GX_TF_I8: case GX_TF_IA4: case GX_TF_Z8: case GX_CTF_RA4:
    case GX_CTF_A8: case GX_CTF_R8: case GX_CTF_G8: case GX_CTF_B8:
        tw = 8; th = 4; bytes = 32; return;
    case GX_TF_RGBA8: case GX_TF_Z24X8:
        tw = 4; th = 4; bytes = 64; return;
    default:
        tw = 4; th = 4; bytes = 32; return;
    }
}

void gxEncodeTexture(u8* dest, u32 format, int width, int height, const u8* rgba, const u32* depth)
{
    int tw, th, bytes;
    tileOf(format, tw, th, bytes);
    int tilesX = (width + tw - 1) / tw;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            u8* tile = dest + (size_t)((y / th) * tilesX + x / tw) * bytes;
            int i = (y % th) * tw + x % tw;
            size_t at = (size_t)y * width + x;
            encodeTexel(tile, i, format, rgba + at * 4, depth ? depth[at] : 0);
        }
    }
}

struct STexCopy {
    u8* dest;
    u32 format;
    int x0, y0, step, outW, outH;
    int tw, th, bytes, tilesX;
    bool alpha;
};

// One RGBA texel into texel i of an RGB565 or RGBA8 tile; alphaMask sets
// the alpha when the frame buffer keeps none.
template <u32 kFormat>
static inline void storeColourTexel(u8* tile, int i, const u8* p, u8 alphaMask)
{
    if (kFormat == GX_TF_RGB565) {
        gxStoreBE16(tile + i * 2, (u16)((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3));
    } else {
        tile[i * 2] = p[3] | alphaMask;
        tile[i * 2 + 1] = p[0];
        tile[32 + i * 2] = p[1];
        tile[32 + i * 2 + 1] = p[2];
    }
}

#ifdef __SSE4_1__
// Four texels' RGBA bytes as big-endian RGB565, each in the low half of
// its 32-bit lane: the bytes storeColourTexel makes.
static inline __m128i rgb565Words(__m128i texels)
{
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128i red = _mm_and_si128(texels, byte);
    const __m128i green = _mm_and_si128(_mm_srli_epi32(texels, 8), byte);
    const __m128i blue = _mm_and_si128(_mm_srli_epi32(texels, 16), byte);
    const __m128i v = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(red, 3), 11),
                                                _mm_slli_epi32(_mm_srli_epi32(green, 2), 5)),
                                   _mm_srli_epi32(blue, 3));
    return _mm_or_si128(_mm_slli_epi32(_mm_and_si128(v, byte), 8), _mm_srli_epi32(v, 8));
}

// rgb565Words in the register's low eight bytes.
static inline __m128i rgb565Lanes(__m128i texels)
{
    const __m128i words = rgb565Words(texels);
    return _mm_packus_epi32(words, words);
}
#endif

#ifdef __SSE4_1__
// The whole tiles of a row of tiles whose four rows are all copied, two
// rows a step: a tile keeps its rows one after the other (in RGBA8, in
// each half: the AR pairs, then the GB pairs), so two rows' texels are one
// 16-byte store (one a half), from texel x0 across (a multiple of four: the
// tiles before it are done). Answers the texels across done.
template <u32 kFormat>
static int copyWholeTiles(const STexCopy& c, int ty, u8* tileRow, u8 alphaMask, int x0 = 0)
{
    const __m128i pairs = _mm_setr_epi8(3, 0, 7, 4, 11, 8, 15, 12, 1, 2, 5, 6, 9, 10, 13, 14);
    const __m128i alpha = _mm_set1_epi16(alphaMask);   // the A of each AR pair
    const u8* rows[4];
    for (int r = 0; r < 4; r++)
        rows[r] = gGXEfbColor[c.y0 + ty * 4 + r][c.x0];
    for (; x0 + 4 <= c.outW; x0 += 4) {
        u8* tile = tileRow + (size_t)(x0 / 4) * c.bytes;
        for (int r = 0; r < 4; r += 2) {
            const __m128i upper = _mm_loadu_si128((const __m128i*)(rows[r] + x0 * 4));
            const __m128i lower = _mm_loadu_si128((const __m128i*)(rows[r + 1] + x0 * 4));
            if (kFormat == GX_TF_RGBA8) {
                const __m128i a = _mm_shuffle_epi8(upper, pairs), b = _mm_shuffle_epi8(lower, pairs);
                _mm_storeu_si128((__m128i*)(tile + r * 8), _mm_or_si128(_mm_unpacklo_epi64(a, b), alpha));
                _mm_storeu_si128((__m128i*)(tile + 32 + r * 8), _mm_unpackhi_epi64(a, b));
            } else {
                _mm_storeu_si128((__m128i*)(tile + r * 8), _mm_packus_epi32(rgb565Words(upper), rgb565Words(lower)));
            }
        }
    }
    return x0;
}
#endif

#if defined(__SSE4_1__) && defined(__x86_64__)
// rgb565Words for eight texels, for hosts with AVX2: the same bytes, the
// value's high byte ((R & 0xF8) | G >> 5) and low byte ((G & 0x1C) << 3 |
// B >> 3) taken straight to their places in the lane's low half.
RUVU_WIDE static inline __m256i rgb565WordsWide(__m256i v)
{
    const __m256i red = _mm256_and_si256(v, _mm256_set1_epi32(0xF8));
    const __m256i greenHigh = _mm256_and_si256(_mm256_srli_epi32(v, 13), _mm256_set1_epi32(0x7));
    const __m256i greenLow = _mm256_and_si256(_mm256_slli_epi32(v, 3), _mm256_set1_epi32(0xE000));
    const __m256i blue = _mm256_and_si256(_mm256_srli_epi32(v, 11), _mm256_set1_epi32(0x1F00));
    return _mm256_or_si256(_mm256_or_si256(red, greenHigh), _mm256_or_si256(greenLow, blue));
}

// copyWholeTiles for hosts with AVX2, two tiles a step: a 32-byte load of
// a row holds a row of each tile in its halves, so the halves of what is
// made from four rows are the two tiles, which lie one after the other.
// Answers the texels across done: a tile left over past the last pair is
// the caller's, for copyWholeTiles.
template <u32 kFormat>
RUVU_WIDE static int copyWholeTilesWide(const STexCopy& c, int ty, u8* tileRow, u8 alphaMask)
{
    const __m256i pairs = _mm256_setr_epi8(3, 0, 7, 4, 11, 8, 15, 12, 1, 2, 5, 6, 9, 10, 13, 14,
                                           3, 0, 7, 4, 11, 8, 15, 12, 1, 2, 5, 6, 9, 10, 13, 14);
    const __m256i alpha = _mm256_set1_epi16(alphaMask);   // the A of each AR pair
    const u8* rows[4];
    for (int r = 0; r < 4; r++)
        rows[r] = gGXEfbColor[c.y0 + ty * 4 + r][c.x0];
    int x0 = 0;
    for (; x0 + 8 <= c.outW; x0 += 8) {
        u8* tile = tileRow + (size_t)(x0 / 4) * c.bytes;
        const __m256i row0 = _mm256_loadu_si256((const __m256i*)(rows[0] + x0 * 4));
        const __m256i row1 = _mm256_loadu_si256((const __m256i*)(rows[1] + x0 * 4));
        const __m256i row2 = _mm256_loadu_si256((const __m256i*)(rows[2] + x0 * 4));
        const __m256i row3 = _mm256_loadu_si256((const __m256i*)(rows[3] + x0 * 4));
        if (kFormat == GX_TF_RGBA8) {
            const __m256i a0 = _mm256_shuffle_epi8(row0, pairs), a1 = _mm256_shuffle_epi8(row1, pairs);
            const __m256i a2 = _mm256_shuffle_epi8(row2, pairs), a3 = _mm256_shuffle_epi8(row3, pairs);
            const __m256i ar01 = _mm256_or_si256(_mm256_unpacklo_epi64(a0, a1), alpha);
            const __m256i ar23 = _mm256_or_si256(_mm256_unpacklo_epi64(a2, a3), alpha);
            const __m256i gb01 = _mm256_unpackhi_epi64(a0, a1), gb23 = _mm256_unpackhi_epi64(a2, a3);
            _mm256_storeu_si256((__m256i*)tile, _mm256_permute2x128_si256(ar01, ar23, 0x20));
            _mm256_storeu_si256((__m256i*)(tile + 32), _mm256_permute2x128_si256(gb01, gb23, 0x20));
            _mm256_storeu_si256((__m256i*)(tile + 64), _mm256_permute2x128_si256(ar01, ar23, 0x31));
            _mm256_storeu_si256((__m256i*)(tile + 96), _mm256_permute2x128_si256(gb01, gb23, 0x31));
        } else {
            const __m256i w01 = _mm256_packus_epi32(rgb565WordsWide(row0), rgb565WordsWide(row1));
            const __m256i w23 = _mm256_packus_epi32(rgb565WordsWide(row2), rgb565WordsWide(row3));
            _mm256_storeu_si256((__m256i*)tile, _mm256_permute2x128_si256(w01, w23, 0x20));
            _mm256_storeu_si256((__m256i*)(tile + 32), _mm256_permute2x128_si256(w01, w23, 0x31));
        }
    }
    return x0;
}

// Four texels' channel means from eight pixels of each of two rows, the
// first two texels in the low half, the other two in the high.
RUVU_WIDE static inline __m256i meanOfPairsWide(__m256i a, __m256i b)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_add_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero));
    const __m256i hi = _mm256_add_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero));
    const __m256i sum = _mm256_add_epi16(_mm256_unpacklo_epi64(lo, hi), _mm256_unpackhi_epi64(lo, hi));
    return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(2)), 2);
}

// One row of a copy through the box filter (copyTileRowHalved) for hosts
// with AVX2, eight texels (two tiles' rows) a step from 64 bytes of each
// source row, the means made as copyTileRowHalved makes them. Answers the
// texels across done.
template <u32 kFormat>
RUVU_WIDE static int halvedRowWide(const u8* above, const u8* below, u8* tileRow, int bytes, int r, int outW,
                                   u8 alphaMask)
{
    const __m256i pairs = _mm256_setr_epi8(3, 0, 7, 4, 11, 8, 15, 12, 1, 2, 5, 6, 9, 10, 13, 14,
                                           3, 0, 7, 4, 11, 8, 15, 12, 1, 2, 5, 6, 9, 10, 13, 14);
    const __m256i alpha = _mm256_setr_epi8((char)alphaMask, 0, (char)alphaMask, 0, (char)alphaMask, 0,
                                           (char)alphaMask, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           (char)alphaMask, 0, (char)alphaMask, 0, (char)alphaMask, 0,
                                           (char)alphaMask, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    int x0 = 0;
    for (; x0 + 8 <= outW; x0 += 8) {
        u8* tile = tileRow + (size_t)(x0 / 4) * bytes;
        const u8 *a = above + x0 * 8, *b = below + x0 * 8;
        const __m256i first =
            meanOfPairsWide(_mm256_loadu_si256((const __m256i*)a), _mm256_loadu_si256((const __m256i*)b));
        const __m256i second =
            meanOfPairsWide(_mm256_loadu_si256((const __m256i*)(a + 32)), _mm256_loadu_si256((const __m256i*)(b + 32)));
        // The RGBA bytes of the eight in order: the first tile's row in the
        // low half, the second's in the high.
        const __m256i texels = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
        if (kFormat == GX_TF_RGBA8) {
            const __m256i t = _mm256_or_si256(_mm256_shuffle_epi8(texels, pairs), alpha);
            const __m128i lo = _mm256_castsi256_si128(t), hi = _mm256_extracti128_si256(t, 1);
            _mm_storel_epi64((__m128i*)(tile + r * 2), lo);
            _mm_storel_epi64((__m128i*)(tile + 32 + r * 2), _mm_unpackhi_epi64(lo, lo));
            _mm_storel_epi64((__m128i*)(tile + bytes + r * 2), hi);
            _mm_storel_epi64((__m128i*)(tile + bytes + 32 + r * 2), _mm_unpackhi_epi64(hi, hi));
        } else {
            const __m256i w = rgb565WordsWide(texels);
            const __m256i words = _mm256_packus_epi32(w, w);
            _mm_storel_epi64((__m128i*)(tile + r * 2), _mm256_castsi256_si128(words));
            _mm_storel_epi64((__m128i*)(tile + bytes + r * 2), _mm256_extracti128_si256(words, 1));
        }
    }
    return x0;
}
#endif

// Texture copies with the whole-tile copy for hosts with AVX2 (where the
// host has it) or the other.
static bool gTexCopyWide = hostTakesX86V3Copy(true);

bool gxTexCopyUseWide(bool wide)
{
    gTexCopyWide = hostTakesX86V3Copy(wide);
    return gTexCopyWide;
}

// The texels of a copy without the box filter in the two colour formats
// the back end copies every frame, written tile by tile (both have tiles of
// 4 × 4 texels): the bytes encodeTexel makes.
template <u32 kFormat>
static void copyTileRowPlain(const STexCopy& c, int ty)
{
    const u8 alphaMask = c.alpha ? 0x00 : 0xFF;
    u8* tileRow = c.dest + (size_t)ty * c.tilesX * c.bytes;
    int whole = 0;   // texels across already copied as whole tiles
#ifdef __SSE4_1__
    if (ty * 4 + 4 <= c.outH) {
#if defined(__x86_64__)
        if (gTexCopyWide)
            whole = copyWholeTilesWide<kFormat>(c, ty, tileRow, alphaMask);
#endif
        whole = copyWholeTiles<kFormat>(c, ty, tileRow, alphaMask, whole);
    }
#endif
    for (int y = ty * 4; y < c.outH && y < ty * 4 + 4; y++) {
        const u8* row = gGXEfbColor[c.y0 + y][c.x0];
        const int r = (y % 4) * 4;
        int x0 = whole;
#ifdef __SSE4_1__
        if (kFormat == GX_TF_RGBA8) {
            // Four texels' RGBA bytes to their AR pairs and GB pairs, one
            // shuffle, each half stored where its tile keeps it.
            const __m128i pairs = _mm_setr_epi8(3, 0, 7, 4, 11, 8, 15, 12, 1, 2, 5, 6, 9, 10, 13, 14);
            const __m128i alpha = _mm_setr_epi8((char)alphaMask, 0, (char)alphaMask, 0, (char)alphaMask, 0,
                                                (char)alphaMask, 0, 0, 0, 0, 0, 0, 0, 0, 0);
            for (; x0 + 4 <= c.outW; x0 += 4) {
                u8* tile = tileRow + (size_t)(x0 / 4) * c.bytes;
                __m128i texels = _mm_loadu_si128((const __m128i*)(row + x0 * 4));
                texels = _mm_or_si128(_mm_shuffle_epi8(texels, pairs), alpha);
                _mm_storel_epi64((__m128i*)(tile + r * 2), texels);
                _mm_storel_epi64((__m128i*)(tile + 32 + r * 2), _mm_unpackhi_epi64(texels, texels));
            }
        } else {
            for (; x0 + 4 <= c.outW; x0 += 4) {
                u8* tile = tileRow + (size_t)(x0 / 4) * c.bytes;
                _mm_storel_epi64((__m128i*)(tile + r * 2),
                                 rgb565Lanes(_mm_loadu_si128((const __m128i*)(row + x0 * 4))));
            }
        }
#endif
        for (; x0 < c.outW; x0 += 4) {
            u8* tile = tileRow + (size_t)(x0 / 4) * c.bytes;
            const int n = c.outW - x0 < 4 ? c.outW - x0 : 4;
            for (int k = 0; k < n; k++) {
                storeColourTexel<kFormat>(tile, r + k, row + (x0 + k) * 4, alphaMask);
            }
        }
    }
}

// A copy through the box filter in the two colour formats the back end
// halves the frame into (the back buffer's copy, the post effects' images):
// each texel is the rounded mean of its 2 × 2 pixels, four texels at a time
// in 16-bit lanes (a sum of four bytes and the rounding stay below 1024),
// stored as copyTileRowPlain stores them.
template <u32 kFormat>
static void copyTileRowHalved(const STexCopy& c, int ty)
{
    const u8 alphaMask = c.alpha ? 0x00 : 0xFF;
    u8* tileRow = c.dest + (size_t)ty * c.tilesX * c.bytes;
    for (int y = ty * 4; y < c.outH && y < ty * 4 + 4; y++) {
        const u8* above = gGXEfbColor[c.y0 + y * 2][c.x0];
        const u8* below = gGXEfbColor[c.y0 + y * 2 + 1][c.x0];
        const int r = (y % 4) * 4;
        int x0 = 0;
#ifdef __SSE4_1__
#if defined(__x86_64__)
        if (gTexCopyWide)
            x0 = halvedRowWide<kFormat>(above, below, tileRow, c.bytes, r, c.outW, alphaMask);
#endif
        const __m128i pairs = _mm_setr_epi8(3, 0, 7, 4, 11, 8, 15, 12, 1, 2, 5, 6, 9, 10, 13, 14);
        const __m128i alpha = _mm_setr_epi8((char)alphaMask, 0, (char)alphaMask, 0, (char)alphaMask, 0,
                                            (char)alphaMask, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
        // Two texels' channel means from two pixels of each row: the
        // pixels of each pair sit in a register's two halves.
        auto meanOfPairs = [&](__m128i a, __m128i b) {
            const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
            const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
            const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
            return _mm_srli_epi16(_mm_add_epi16(sum, two), 2);
        };
        for (; x0 + 4 <= c.outW; x0 += 4) {
            u8* tile = tileRow + (size_t)(x0 / 4) * c.bytes;
            const u8 *a = above + x0 * 8, *b = below + x0 * 8;
            const __m128i first = meanOfPairs(_mm_loadu_si128((const __m128i*)a), _mm_loadu_si128((const __m128i*)b));
            const __m128i second =
                meanOfPairs(_mm_loadu_si128((const __m128i*)(a + 16)), _mm_loadu_si128((const __m128i*)(b + 16)));
            __m128i texels = _mm_packus_epi16(first, second);   // RGBA bytes of the four
            if (kFormat == GX_TF_RGBA8) {
                texels = _mm_or_si128(_mm_shuffle_epi8(texels, pairs), alpha);
                _mm_storel_epi64((__m128i*)(tile + r * 2), texels);
                _mm_storel_epi64((__m128i*)(tile + 32 + r * 2), _mm_unpackhi_epi64(texels, texels));
            } else {
                _mm_storel_epi64((__m128i*)(tile + r * 2), rgb565Lanes(texels));
            }
        }
#endif
        for (; x0 < c.outW; x0++) {
            u8* tile = tileRow + (size_t)(x0 / 4) * c.bytes;
            const int i = r + x0 % 4;
            const u8 *a = above + x0 * 8, *b = below + x0 * 8;
            u8 mean[4];
            for (int k = 0; k < 4; k++)
                mean[k] = (u8)((a[k] + a[4 + k] + b[k] + b[4 + k] + 2) >> 2);
            storeColourTexel<kFormat>(tile, i, mean, alphaMask);
        }
    }
}

static bool isDepthFormat(u32 format)
{
    return format == GX_TF_Z8 || format == GX_TF_Z16 || format == GX_TF_Z24X8;
}

// The depth copy without the box filter into Z16 (the depth of field's):
// the bytes encodeTexel makes.
static void copyTileRowDepth16(const STexCopy& c, int ty)
{
    u8* tileRow = c.dest + (size_t)ty * c.tilesX * c.bytes;
    for (int y = ty * 4; y < c.outH && y < ty * 4 + 4; y++) {
        const u32* row = &gGXEfbDepth[c.y0 + y][c.x0];
        const int r = (y % 4) * 4;
        for (int x = 0; x < c.outW; x++) {
            u8* texel = tileRow + (size_t)(x / 4) * c.bytes + (r + x % 4) * 2;
            texel[0] = (u8)(row[x] >> 8);
            texel[1] = (u8)(row[x] >> 16);
        }
    }
}

// Any format, with or without the box filter (kStep 2 or 1): each texel
// is the mean of its kStep × kStep pixels rounded half up, of the colour or
// of the depth, whichever the format keeps.
template <int kStep>
static void copyTileRowGeneral(const STexCopy& c, int ty)
{
    const u8 zeros[4] = { 0, 0, 0, 0 };
    const bool depth = isDepthFormat(c.format);
    for (int y = ty * c.th; y < c.outH && y < (ty + 1) * c.th; y++) {
        for (int x = 0; x < c.outW; x++) {
            u8* tile = c.dest + (size_t)((y / c.th) * c.tilesX + x / c.tw) * c.bytes;
            const int i = (y % c.th) * c.tw + x % c.tw;
            if (depth) {
                u64 sum = 0;
                for (int dy = 0; dy < kStep; dy++)
                    for (int dx = 0; dx < kStep; dx++)
                        sum += gGXEfbDepth[c.y0 + y * kStep + dy][c.x0 + x * kStep + dx];
                encodeTexel(tile, i, c.format, zeros, (u32)(kStep == 1 ? sum : sum >> 2));
                continue;
            }
            int sum[4] = { 0, 0, 0, 0 };
            for (int dy = 0; dy < kStep; dy++) {
                for (int dx = 0; dx < kStep; dx++) {
                    const u8* p = gGXEfbColor[c.y0 + y * kStep + dy][c.x0 + x * kStep + dx];
                    for (int k = 0; k < 4; k++)
                        sum[k] += k == 3 && !c.alpha ? 255 : p[k];
                }
            }
            u8 texel[4];
            for (int k = 0; k < 4; k++)
                texel[k] = (u8)(kStep == 1 ? sum[k] : (sum[k] + 2) >> 2);
            encodeTexel(tile, i, c.format, texel, 0);
        }
    }
}

// One row of tiles of a texture copy: rows of tiles share no bytes, so
// they are made on the host's threads.
static void copyTileRow(int ty, void* context)
{
    const STexCopy& c = *(const STexCopy*)context;
    if (c.step == 1 && c.format == GX_TF_RGB565)
        copyTileRowPlain<GX_TF_RGB565>(c, ty);
    else if (c.step == 1 && c.format == GX_TF_RGBA8)
        copyTileRowPlain<GX_TF_RGBA8>(c, ty);
    else if (c.step == 2 && c.format == GX_TF_RGB565)
        copyTileRowHalved<GX_TF_RGB565>(c, ty);
    else if (c.step == 2 && c.format == GX_TF_RGBA8)
        copyTileRowHalved<GX_TF_RGBA8>(c, ty);
    else if (c.step == 1 && c.format == GX_TF_Z16)
        copyTileRowDepth16(c, ty);
    else if (c.step == 1)
        copyTileRowGeneral<1>(c, ty);
    else
        copyTileRowGeneral<2>(c, ty);
}

struct STexCopyCommand {
    STexCopy copy;
    bool copies;
    SClear clear;
    bool clears;
};

static void runTexCopy(void* payload)
{
    STexCopyCommand& k = *(STexCopyCommand*)payload;
    const STexCopy& c = k.copy;
    if (k.copies)
        gxParallelFor((c.outH + c.th - 1) / c.th, copyTileRow, &k.copy, (u64)c.outW * c.outH * c.step * c.step);
    if (k.clears)
        clearSource(k.clear);
}

void GXCopyTex(void* dest, GXBool clear)
{
    gGXCounters.texCopies++;
    int x0, y0, w, h;
    if (!clipSource(gGX.texCopySrc, x0, y0, w, h))
        return;
    STexCopyCommand k;
    k.copies = false;
    size_t destBytes = 0;
    int dstW = gGX.texCopyDst[0], dstH = gGX.texCopyDst[1];
    if (dest && dstW > 0 && dstH > 0) {
        STexCopy& c = k.copy;
        c.dest = (u8*)dest;
        c.format = gGX.texCopyFormat;
        c.x0 = x0;
        c.y0 = y0;
        // The box filter averages 2 × 2 source pixels into one.
        c.step = gGX.texCopyMipmap ? 2 : 1;
        c.outW = w / c.step;
        c.outH = h / c.step;
        if (c.outW > dstW)
            c.outW = dstW;
        if (c.outH > dstH)
            c.outH = dstH;
        c.alpha = gGX.pixelFmt == GX_PF_RGBA6_Z24;
        tileOf(c.format, c.tw, c.th, c.bytes);
        c.tilesX = (dstW + c.tw - 1) / c.tw;
        // Texels outside the copied area keep what the texture held.
        k.copies = c.outW > 0 && c.outH > 0;
        destBytes = (size_t)c.tilesX * ((c.outH + c.th - 1) / c.th) * c.bytes;
    }
    k.clears = clear;
    k.clear = clearOf(x0, y0, w, h);
    if (k.copies || k.clears)
        gxQueueCommand(runTexCopy, &k, sizeof k, k.copies ? dest : nullptr, k.copies ? destBytes : 0, true);
}
