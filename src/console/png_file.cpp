#include "console/png_file.h"

#include <errno.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

// The encoded bytes as libpng hands them out.
struct SPngBuffer {
    u8* bytes;
    size_t size, capacity;
    bool failed;
};

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    SPngBuffer* b = (SPngBuffer*)png_get_io_ptr(png);
    if (b->failed)
        return;
    if (b->size + length > b->capacity) {
        size_t grown = b->capacity ? b->capacity * 2 : 65536;
        while (grown < b->size + length)
            grown *= 2;
        u8* bigger = (u8*)realloc(b->bytes, grown);
        if (!bigger) {
            b->failed = true;
            return;
        }
        b->bytes = bigger;
        b->capacity = grown;
    }
    memcpy(b->bytes + b->size, data, length);
    b->size += length;
}

void flushNothing(png_structp)
{
}

// ---- Choosing each row's filter ------------------------------------------------------
// libpng chooses a row's filter by trying the five in turn and keeping the
// one whose bytes, read as signed, have the least sum of magnitudes, the
// first of equals in the order None, Sub, Up, Average, Paeth. Its search
// runs a byte at a time, five times over each row; the same choice is made
// here in one pass, sixteen bytes at a time, and libpng is told to use that
// filter alone, so the file is the one its own search makes.

// The filters by their numbers in the file.
enum EPngFilter { ePngFilterNone, ePngFilterSub, ePngFilterUp, ePngFilterAverage, ePngFilterPaeth, ePngFilterCount };

// Rows are kept with this many zero bytes before them (the pixel left of
// the first has no bytes) and after them (whole blocks of sixteen can be
// read past the end).
const size_t kRowMargin = 16;

inline u32 filterCost(u8 v)
{
    return v < 128 ? v : 256 - v;
}

inline u8 paethPredictor(int a, int b, int c)
{
    int pa = abs(b - c), pb = abs(a - c), pc = abs(a + b - 2 * c);
    return (u8)(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

#if defined(__SSE2__) && defined(__x86_64__)

inline __m128i absolute16(__m128i v)
{
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// The Paeth predictions of eight pixels' bytes in 16-bit lanes.
inline __m128i paethPredictor16(__m128i a, __m128i b, __m128i c)
{
    __m128i pa = absolute16(_mm_sub_epi16(b, c));
    __m128i pb = absolute16(_mm_sub_epi16(a, c));
    __m128i pc = absolute16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
    __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    __m128i notB = _mm_cmpgt_epi16(pb, pc);
    __m128i bOrC = _mm_or_si128(_mm_andnot_si128(notB, b), _mm_and_si128(notB, c));
    return _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, bOrC));
}

// Adds the costs of sixteen filtered bytes, those outside keep left out.
inline __m128i addCosts(__m128i sum, __m128i filtered, __m128i keep)
{
    __m128i cost = _mm_min_epu8(filtered, _mm_sub_epi8(_mm_setzero_si128(), filtered));
    return _mm_add_epi64(sum, _mm_sad_epu8(_mm_and_si128(cost, keep), _mm_setzero_si128()));
}

inline u64 lanesSum(__m128i v)
{
    return (u64)_mm_cvtsi128_si64(v) + (u64)_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v));
}

void filterSums(const u8* row, const u8* prior, size_t size, size_t bpp, u64 sums[ePngFilterCount])
{
    static const u8 kKeep[32] = { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };
    const __m128i zero = _mm_setzero_si128();
    __m128i none = zero, sub = zero, up = zero, average = zero, paeth = zero;
    for (size_t i = 0; i < size; i += 16) {
        __m128i keep = size - i >= 16 ? _mm_set1_epi8(-1) : _mm_loadu_si128((const __m128i*)(kKeep + 16 - (size - i)));
        __m128i x = _mm_loadu_si128((const __m128i*)(row + i));
        __m128i a = _mm_loadu_si128((const __m128i*)(row + i - bpp));
        __m128i b = _mm_loadu_si128((const __m128i*)(prior + i));
        __m128i c = _mm_loadu_si128((const __m128i*)(prior + i - bpp));
        none = addCosts(none, x, keep);
        sub = addCosts(sub, _mm_sub_epi8(x, a), keep);
        up = addCosts(up, _mm_sub_epi8(x, b), keep);
        // The mean rounded down: the rounded-up mean less the bit it added.
        __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
        average = addCosts(average, _mm_sub_epi8(x, mean), keep);
        __m128i low = paethPredictor16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
        __m128i high = paethPredictor16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
        paeth = addCosts(paeth, _mm_sub_epi8(x, _mm_packus_epi16(low, high)), keep);
    }
    sums[ePngFilterNone] = lanesSum(none);
    sums[ePngFilterSub] = lanesSum(sub);
    sums[ePngFilterUp] = lanesSum(up);
    sums[ePngFilterAverage] = lanesSum(average);
    sums[ePngFilterPaeth] = lanesSum(paeth);
}

#else

void filterSums(const u8* row, const u8* prior, size_t size, size_t bpp, u64 sums[ePngFilterCount])
{
    for (int f = 0; f < ePngFilterCount; f++)
        sums[f] = 0;
    for (size_t i = 0; i < size; i++) {
        int x = row[i], a = row[i - bpp], b = prior[i], c = prior[i - bpp];
        sums[ePngFilterNone] += filterCost((u8)x);
        sums[ePngFilterSub] += filterCost((u8)(x - a));
        sums[ePngFilterUp] += filterCost((u8)(x - b));
        sums[ePngFilterAverage] += filterCost((u8)(x - ((a + b) >> 1)));
        sums[ePngFilterPaeth] += filterCost((u8)(x - paethPredictor(a, b, c)));
    }
}

#endif

// The filter libpng's search would choose for a row of size bytes (bpp to
// a pixel) under the prior row; both have kRowMargin zero bytes around them.
// Pictures one pixel wide are filtered with None or Up only, as libpng does.
int chooseFilter(const u8* row, const u8* prior, size_t size, size_t bpp, bool onePixelWide)
{
    u64 sums[ePngFilterCount];
    filterSums(row, prior, size, bpp, sums);
    int best = ePngFilterNone;
    for (int f = ePngFilterSub; f < ePngFilterCount; f++) {
        if (onePixelWide && f != ePngFilterUp)
            continue;
        if (sums[f] < sums[best])
            best = f;
    }
    return best;
}

const int kLibpngFilters[ePngFilterCount] = { PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                                              PNG_FILTER_PAETH };

}  // namespace

u8* pngEncode(const u8* rgba, int width, int height, bool keepAlpha, size_t* size)
{
    if (!rgba || width <= 0 || height <= 0)
        return nullptr;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return nullptr;
    }
    SPngBuffer out = { nullptr, 0, 0, false };
    const size_t bpp = keepAlpha ? 4 : 3;
    const size_t rowBytes = (size_t)width * bpp;
    const size_t stride = kRowMargin + rowBytes + kRowMargin;
    // Two rows with their margins: the one to write and the one before it.
    u8* rows = (u8*)calloc(2, stride);
    if (!rows || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        free(rows);
        free(out.bytes);
        return nullptr;
    }
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    png_set_IHDR(png, info, width, height, 8, keepAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    u8* row = rows + kRowMargin;
    u8* prior = rows + stride + kRowMargin;
    for (int y = 0; y < height; y++) {
        const u8* src = rgba + (size_t)y * width * 4;
        if (keepAlpha) {
            memcpy(row, src, rowBytes);
        } else {
            for (int x = 0; x < width; x++) {
                row[x * 3 + 0] = src[x * 4 + 0];
                row[x * 3 + 1] = src[x * 4 + 1];
                row[x * 3 + 2] = src[x * 4 + 2];
            }
        }
        // libpng sets itself up for every filter at the first row, which
        // its own search filters; the filters of the rows after it are
        // chosen here. Its search is left alone for a picture one row high,
        // where it offers no filter that needs a row before.
        if (y > 0)
            png_set_filter(png, PNG_FILTER_TYPE_BASE, kLibpngFilters[chooseFilter(row, prior, rowBytes, bpp, width == 1)]);
        png_write_row(png, row);
        u8* written = row;
        row = prior;
        prior = written;
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    free(rows);
    if (out.failed) {
        free(out.bytes);
        return nullptr;
    }
    *size = out.size;
    return out.bytes;
}

bool pngWriteFile(const char* path, const u8* bytes, size_t size, int* error)
{
    // Written whole under a name of its own beside the file, then renamed
    // over it: a full disk or a crash never leaves a cut picture.
    const std::string whole = path;
    const size_t slash = whole.rfind('/');
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    std::string aside = whole.substr(0, name) + "." + whole.substr(name) + ".XXXXXX";
    int fd = mkstemp(&aside[0]);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    // mkstemp makes it private; a picture is for anyone to look at.
    fchmod(fd, 0644);
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        *error = errno;
        close(fd);
        unlink(aside.c_str());
        return false;
    }
    errno = 0;
    bool ok = fwrite(bytes, 1, size, f) == size;
    int reason = ok ? 0 : (errno ? errno : EIO);
    errno = 0;
    if (fclose(f) != 0 && ok) {
        ok = false;
        reason = errno ? errno : EIO;
    }
    if (ok && rename(aside.c_str(), path) != 0) {
        ok = false;
        reason = errno;
    }
    if (!ok)
        unlink(aside.c_str());
    *error = reason;
    return ok;
}

bool pngWrite(const char* path, const u8* rgba, int width, int height, bool keepAlpha, int* error)
{
    int reason = ENOMEM;
    size_t size = 0;
    u8* bytes = pngEncode(rgba, width, height, keepAlpha, &size);
    bool ok = bytes && pngWriteFile(path, bytes, size, &reason);
    free(bytes);
    if (!ok && error)
        *error = reason;
    return ok;
}

bool pngRead(const char* path, std::vector<u8>& rgba, int* width, int* height)
{
    FILE* f = fopen(path, "rb");
    if (!f)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        fclose(f);
        return false;
    }
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (w == 0 || h == 0 || w > 16384 || h > 16384)
        png_error(png, "bad size");
    // Whatever the file holds becomes 8-bit RGBA.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != (size_t)w * 4)
        png_error(png, "unexpected layout");
    rgba.assign((size_t)w * h * 4, 0);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; y++)
        rows[y] = rgba.data() + (size_t)y * w * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    *width = (int)w;
    *height = (int)h;
    return true;
}
