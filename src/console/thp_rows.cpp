// A film picture's rows from its 4:2:0 YCbCr planes: the chroma upsampled
// smoothly and every pixel converted to RGB in one pass, with the JPEG
// library's own integer arithmetic, so the pictures are the ones its
// upsampler and colour converter give, bit for bit, for less than those
// cost (they go through the picture a row group at a time, with a buffer
// and a call for each stage).
//
// Upsampling: a chroma sample's two output pixels of a row mix it 3:1 with
// the nearest chroma row (above for even rows, below for odd ones) into a
// column sum, then each pixel mixes its column's sum 3:1 with the next
// column's towards it; the rounding biases are 8 on the left pixel and 7 on
// the right one. Past the picture's edges the edge row and column repeat.
//
// Colour: with x = chroma - 128, in 16.16 fixed point rounded by adding
// one half and shifting down (floor):
//   R = Y + (91881 xr + 32768) >> 16
//   G = Y + (-22554 xb - 46802 xr + 32768) >> 16
//   B = Y + (116130 xb + 32768) >> 16
// each clamped to 0..255. The lanes split the factors too big for 16 bits
// into a multiple of 65536, which leaves the shift exactly as a whole
// multiple of x: 91881 = 65536 + 26345, -46802 = 18734 - 65536,
// 116130 = 2 × 65536 - 14942.

#include "console/thp_shared.h"

#if defined(__SSSE3__)
#include <immintrin.h>
#endif

#include "console/host_cpu.h"

#if defined(__SSSE3__)
bool gThpRowLanes = true;
#else
bool gThpRowLanes = false;
#endif

namespace {

u8 clampByte(int v)
{
    return (u8)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Column sums of one chroma plane's two rows, less 4 × 128 (so that the
// upsampled value comes out less 128), from column j on; the edge columns
// are repeated at sums[-1] and sums[width].
void columnSums(const u8* onRow, const u8* besideRow, u32 j, u32 width, s16* sums)
{
#if defined(__SSSE3__)
    if (gThpRowLanes) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i centre = _mm_set1_epi16(4 * 128);
        for (; j + 8 <= width; j += 8) {
            __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(onRow + j)), zero);
            __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(besideRow + j)), zero);
            __m128i sum = _mm_add_epi16(_mm_add_epi16(a, _mm_add_epi16(a, a)), b);
            _mm_storeu_si128((__m128i*)(sums + j), _mm_sub_epi16(sum, centre));
        }
    }
#endif
    for (; j < width; j++)
        sums[j] = (s16)(3 * onRow[j] + besideRow[j] - 4 * 128);
    sums[-1] = sums[0];
    sums[width] = sums[width - 1];
}

// Pixels from..width-1 of the row, one at a time.
void pixelsPlain(const u8* luma, const s16* cbSums, const s16* crSums, u32 from, u32 width, u8* rgb)
{
    for (u32 x = from; x < width; x++) {
        const s32 j = (s32)(x >> 1);
        int xb, xr;
        if (x & 1) {
            xb = (3 * cbSums[j] + cbSums[j + 1] + 7) >> 4;
            xr = (3 * crSums[j] + crSums[j + 1] + 7) >> 4;
        } else {
            xb = (3 * cbSums[j] + cbSums[j - 1] + 8) >> 4;
            xr = (3 * crSums[j] + crSums[j - 1] + 8) >> 4;
        }
        const int y = luma[x];
        u8* out = rgb + 3 * x;
        out[0] = clampByte(y + ((91881 * xr + 32768) >> 16));
        out[1] = clampByte(y + ((-22554 * xb - 46802 * xr + 32768) >> 16));
        out[2] = clampByte(y + ((116130 * xb + 32768) >> 16));
    }
}

#if defined(__SSSE3__)

// The shuffles that interleave sixteen R, G and B bytes into 48 bytes of
// RGB: output block b (16 bytes) takes byte k of it from channel (16b + k) % 3
// of pixel (16b + k) / 3; -128 clears the byte for the other channels. Each
// shuffle is there twice over, for both halves of the AVX2 lanes.
struct SInterleave {
    alignas(32) s8 masks[9][32];   // [3 × block + channel][byte]
    SInterleave()
    {
        for (int b = 0; b < 3; b++)
            for (int c = 0; c < 3; c++)
                for (int k = 0; k < 32; k++) {
                    const int at = 16 * b + k % 16;
                    masks[3 * b + c][k] = at % 3 == c ? (s8)(at / 3) : (s8)-128;
                }
    }
};

const SInterleave gInterleave;

// The upsampled chroma of sixteen pixels from eight column sums, as x =
// chroma - 128: lo holds pixels 0..7, hi 8..15. The sums are centred (less
// 4 × 128), which takes the 128 off the shifted result exactly.
inline void upsample16(const s16* sums, __m128i* lo, __m128i* hi)
{
    const __m128i s = _mm_loadu_si128((const __m128i*)sums);
    const __m128i left = _mm_loadu_si128((const __m128i*)(sums - 1));
    const __m128i right = _mm_loadu_si128((const __m128i*)(sums + 1));
    const __m128i s3 = _mm_add_epi16(s, _mm_add_epi16(s, s));
    const __m128i even = _mm_srai_epi16(_mm_add_epi16(s3, _mm_add_epi16(left, _mm_set1_epi16(8))), 4);
    const __m128i odd = _mm_srai_epi16(_mm_add_epi16(s3, _mm_add_epi16(right, _mm_set1_epi16(7))), 4);
    *lo = _mm_unpacklo_epi16(even, odd);
    *hi = _mm_unpackhi_epi16(even, odd);
}

// (x × f + 32768) >> 16 for a factor f that fits 16 bits: the high half of
// 2x × f, rounded by adding one and halving, is the same floor.
inline __m128i mulRound(__m128i x, __m128i factor)
{
    return _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(_mm_add_epi16(x, x), factor), _mm_set1_epi16(1)), 1);
}

// R, G and B of eight pixels as 16-bit values, before clamping.
inline void convert8(__m128i y, __m128i xb, __m128i xr, __m128i* r, __m128i* g, __m128i* b)
{
    const __m128i gFactors = _mm_setr_epi16(-22554, 18734, -22554, 18734, -22554, 18734, -22554, 18734);
    const __m128i half = _mm_set1_epi32(32768);
    *r = _mm_add_epi16(_mm_add_epi16(y, xr), mulRound(xr, _mm_set1_epi16(26345)));
    *b = _mm_add_epi16(_mm_add_epi16(y, _mm_add_epi16(xb, xb)), mulRound(xb, _mm_set1_epi16(-14942)));
    const __m128i gLo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(xb, xr), gFactors), half), 16);
    const __m128i gHi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(xb, xr), gFactors), half), 16);
    *g = _mm_sub_epi16(_mm_add_epi16(y, _mm_packs_epi32(gLo, gHi)), xr);
}

// Pixels from..width-1 in lanes, sixteen at a time; answers where it
// stopped.
u32 pixelsLanes(const u8* luma, const s16* cbSums, const s16* crSums, u32 from, u32 width, u8* rgb)
{
    const __m128i zero = _mm_setzero_si128();
    u32 x = from;
    for (; x + 16 <= width; x += 16) {
        __m128i cbLo, cbHi, crLo, crHi;
        upsample16(cbSums + x / 2, &cbLo, &cbHi);
        upsample16(crSums + x / 2, &crLo, &crHi);
        const __m128i y = _mm_loadu_si128((const __m128i*)(luma + x));
        __m128i rLo, gLo, bLo, rHi, gHi, bHi;
        convert8(_mm_unpacklo_epi8(y, zero), cbLo, crLo, &rLo, &gLo, &bLo);
        convert8(_mm_unpackhi_epi8(y, zero), cbHi, crHi, &rHi, &gHi, &bHi);
        const __m128i r = _mm_packus_epi16(rLo, rHi);
        const __m128i g = _mm_packus_epi16(gLo, gHi);
        const __m128i b = _mm_packus_epi16(bLo, bHi);
        __m128i* out = (__m128i*)(rgb + 3 * x);
        for (int k = 0; k < 3; k++) {
            const __m128i* m = (const __m128i*)gInterleave.masks[3 * k];
            const __m128i block = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, _mm_load_si128(m)),
                                                            _mm_shuffle_epi8(g, _mm_load_si128(m + 2))),
                                               _mm_shuffle_epi8(b, _mm_load_si128(m + 4)));
            _mm_storeu_si128(out + k, block);
        }
    }
    return x;
}

// The same in the 256-bit lanes of AVX2, thirty-two pixels at a time. Its
// operations work on two 128-bit halves: the first holds pixels 0..15 of
// each group of thirty-two, the second 16..31, and every step keeps them
// apart until the two halves' 48 bytes of RGB are stored.
#define RUVU_WIDE __attribute__((target("avx2")))

RUVU_WIDE inline void upsample32(const s16* sums, __m256i* lo, __m256i* hi)
{
    const __m256i s = _mm256_loadu_si256((const __m256i*)sums);
    const __m256i left = _mm256_loadu_si256((const __m256i*)(sums - 1));
    const __m256i right = _mm256_loadu_si256((const __m256i*)(sums + 1));
    const __m256i s3 = _mm256_add_epi16(s, _mm256_add_epi16(s, s));
    const __m256i even = _mm256_srai_epi16(_mm256_add_epi16(s3, _mm256_add_epi16(left, _mm256_set1_epi16(8))), 4);
    const __m256i odd = _mm256_srai_epi16(_mm256_add_epi16(s3, _mm256_add_epi16(right, _mm256_set1_epi16(7))), 4);
    // Sums 0..7 and 8..15 sit in the two halves; their pixels are 0..15 and
    // 16..31, so lo holds pixels 0..7 and 16..23, hi 8..15 and 24..31.
    *lo = _mm256_unpacklo_epi16(even, odd);
    *hi = _mm256_unpackhi_epi16(even, odd);
}

RUVU_WIDE inline __m256i mulRoundWide(__m256i x, __m256i factor)
{
    return _mm256_srai_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(_mm256_add_epi16(x, x), factor), _mm256_set1_epi16(1)), 1);
}

RUVU_WIDE inline void convert16(__m256i y, __m256i xb, __m256i xr, __m256i* r, __m256i* g, __m256i* b)
{
    const __m256i gFactors = _mm256_setr_epi16(-22554, 18734, -22554, 18734, -22554, 18734, -22554, 18734,
                                               -22554, 18734, -22554, 18734, -22554, 18734, -22554, 18734);
    const __m256i half = _mm256_set1_epi32(32768);
    *r = _mm256_add_epi16(_mm256_add_epi16(y, xr), mulRoundWide(xr, _mm256_set1_epi16(26345)));
    *b = _mm256_add_epi16(_mm256_add_epi16(y, _mm256_add_epi16(xb, xb)), mulRoundWide(xb, _mm256_set1_epi16(-14942)));
    const __m256i gLo = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(xb, xr), gFactors), half), 16);
    const __m256i gHi = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(xb, xr), gFactors), half), 16);
    *g = _mm256_sub_epi16(_mm256_add_epi16(y, _mm256_packs_epi32(gLo, gHi)), xr);
}

// Output block k of each half's sixteen pixels.
RUVU_WIDE inline __m256i interleaveWide(__m256i r, __m256i g, __m256i b, int k)
{
    const __m256i* m = (const __m256i*)gInterleave.masks[3 * k];
    return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(r, _mm256_load_si256(m)),
                                           _mm256_shuffle_epi8(g, _mm256_load_si256(m + 1))),
                           _mm256_shuffle_epi8(b, _mm256_load_si256(m + 2)));
}

// Column sums of both chroma planes, sixteen columns at a time; answers
// where it stopped.
RUVU_WIDE u32 columnSumsWide(const u8* const cb[2], const u8* const cr[2], u32 width, s16* cbSums, s16* crSums)
{
    const __m256i centre = _mm256_set1_epi16(4 * 128);
    u32 j = 0;
    for (; j + 16 <= width; j += 16) {
        const __m256i cb0 = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(cb[0] + j)));
        const __m256i cb1 = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(cb[1] + j)));
        const __m256i cr0 = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(cr[0] + j)));
        const __m256i cr1 = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(cr[1] + j)));
        const __m256i cbSum = _mm256_add_epi16(_mm256_add_epi16(cb0, _mm256_add_epi16(cb0, cb0)), cb1);
        const __m256i crSum = _mm256_add_epi16(_mm256_add_epi16(cr0, _mm256_add_epi16(cr0, cr0)), cr1);
        _mm256_storeu_si256((__m256i*)(cbSums + j), _mm256_sub_epi16(cbSum, centre));
        _mm256_storeu_si256((__m256i*)(crSums + j), _mm256_sub_epi16(crSum, centre));
    }
    return j;
}

RUVU_WIDE u32 pixelsWide(const u8* luma, const s16* cbSums, const s16* crSums, u32 width, u8* rgb)
{
    const __m256i zero = _mm256_setzero_si256();
    u32 x = 0;
    for (; x + 32 <= width; x += 32) {
        __m256i cbLo, cbHi, crLo, crHi;
        upsample32(cbSums + x / 2, &cbLo, &cbHi);
        upsample32(crSums + x / 2, &crLo, &crHi);
        // The same split of the luma: 0..7 and 16..23, 8..15 and 24..31.
        const __m256i y = _mm256_loadu_si256((const __m256i*)(luma + x));
        __m256i rLo, gLo, bLo, rHi, gHi, bHi;
        convert16(_mm256_unpacklo_epi8(y, zero), cbLo, crLo, &rLo, &gLo, &bLo);
        convert16(_mm256_unpackhi_epi8(y, zero), cbHi, crHi, &rHi, &gHi, &bHi);
        // Packing puts each half's sixteen pixels back in order.
        const __m256i r = _mm256_packus_epi16(rLo, rHi);
        const __m256i g = _mm256_packus_epi16(gLo, gHi);
        const __m256i b = _mm256_packus_epi16(bLo, bHi);
        const __m256i block0 = interleaveWide(r, g, b, 0);
        const __m256i block1 = interleaveWide(r, g, b, 1);
        const __m256i block2 = interleaveWide(r, g, b, 2);
        // Block k's first half is bytes 16k.. of pixels 0..15, its second
        // half bytes 16k.. of pixels 16..31 (48 bytes on).
        __m256i* out = (__m256i*)(rgb + 3 * x);
        _mm256_storeu_si256(out, _mm256_permute2x128_si256(block0, block1, 0x20));
        _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(block2, block0, 0x30));
        _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(block1, block2, 0x31));
    }
    return x;
}

// AVX2 comes with the x86-64-v3 level the other wide copies ask for.
const bool gWide = hostRunsX86V3();

#endif

} // namespace

void thpYccRowToRgb(const u8* luma, const u8* const cb[2], const u8* const cr[2], u32 width, s16* sums,
                    u8* rgb)
{
    const u32 chromaWidth = (width + 1) / 2;
    s16* cbSums = sums + 1;
    s16* crSums = sums + chromaWidth + 3;
    u32 j = 0;
#if defined(__SSSE3__)
    if (gThpRowLanes && gWide)
        j = columnSumsWide(cb, cr, chromaWidth, cbSums, crSums);
#endif
    columnSums(cb[0], cb[1], j, chromaWidth, cbSums);
    columnSums(cr[0], cr[1], j, chromaWidth, crSums);
    u32 x = 0;
#if defined(__SSSE3__)
    if (gThpRowLanes) {
        if (gWide)
            x = pixelsWide(luma, cbSums, crSums, width, rgb);
        x = pixelsLanes(luma, cbSums, crSums, x, width, rgb);
    }
#endif
    pixelsPlain(luma, cbSums, crSums, x, width, rgb);
}
