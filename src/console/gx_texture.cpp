// Texture objects, palettes, the console's tiled texel layouts and texture
// sampling. A map's texels are decoded into RGBA once per load (and again
// after an invalidation), like a fill of the console's texture cache.

#include <math.h>
#include <string.h>
#ifdef __SSE4_1__
#include <smmintrin.h>
#elif defined(__SSSE3__)
#include <tmmintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <atomic>

#include <vector>

#include "console/gx_internal.h"
#include "console/gx_sample.h"

// ---- Layouts -----------------------------------------------------------------------

struct SGXTileShape {
    int width, height, bits;
};

static bool tileShape(u32 format, SGXTileShape& shape)
{
    switch (format) {
    case GX_TF_I4: case GX_TF_C4: case GX_TF_CMPR: case GX_CTF_R4:
        shape = { 8, 8, 4 };
        return true;
    case GX_TF_I8: case GX_TF_IA4: case GX_TF_C8: case GX_TF_Z8:
    case GX_CTF_RA4: case GX_CTF_A8: case GX_CTF_R8: case GX_CTF_G8: case GX_CTF_B8:
        shape = { 8, 4, 8 };
        return true;
    case GX_TF_IA8: case GX_TF_RGB565: case GX_TF_RGB5A3: case GX_TF_C14X2: case GX_TF_Z16:
    case GX_CTF_RA8: case GX_CTF_RG8: case GX_CTF_GB8:
        shape = { 4, 4, 16 };
        return true;
    case GX_TF_RGBA8: case GX_TF_Z24X8:
        shape = { 4, 4, 32 };
        return true;
    default:
        return false;
    }
}

u32 gxTexLevelSize(u32 format, int width, int height)
{
    SGXTileShape t;
    if (!tileShape(format, t) || width <= 0 || height <= 0)
        return 0;
    u32 tilesX = (u32)(width + t.width - 1) / t.width;
    u32 tilesY = (u32)(height + t.height - 1) / t.height;
    return tilesX * tilesY * (u32)(t.width * t.height * t.bits / 8);
}

u32 GXGetTexBufferSize(u16 width, u16 height, u32 format, GXBool mipmap, u8 maxLod)
{
    if (!mipmap)
        return gxTexLevelSize(format, width, height);
    u32 size = 0;
    int w = width, h = height;
    for (int level = 0; level < maxLod; level++) {
        size += gxTexLevelSize(format, w, h);
        if (w == 1 && h == 1)
            break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return size;
}

// ---- Texel decoding ------------------------------------------------------------

static void rgb565(u16 v, u8* out)
{
    out[0] = (u8)(((v >> 11) & 31) * 255 / 31);
    out[1] = (u8)(((v >> 5) & 63) * 255 / 63);
    out[2] = (u8)((v & 31) * 255 / 31);
    out[3] = 255;
}

static void rgb5a3(u16 v, u8* out)
{
    if (v & 0x8000) {
        out[0] = (u8)(((v >> 10) & 31) * 255 / 31);
        out[1] = (u8)(((v >> 5) & 31) * 255 / 31);
        out[2] = (u8)((v & 31) * 255 / 31);
        out[3] = 255;
    } else {
        out[0] = (u8)(((v >> 8) & 15) * 17);
        out[1] = (u8)(((v >> 4) & 15) * 17);
        out[2] = (u8)((v & 15) * 17);
        out[3] = (u8)(((v >> 12) & 7) * 255 / 7);
    }
}

static void ia8(u8 alpha, u8 intensity, u8* out)
{
    out[0] = out[1] = out[2] = intensity;
    out[3] = alpha;
}

static void paletteEntry(const u8* tlut, u32 tlutFormat, int entries, u32 index, u8* out)
{
    if (!tlut || (int)index >= entries) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    u16 v = gxLoadBE16(tlut + index * 2);
    switch (tlutFormat) {
    case GX_TL_IA8:    ia8((u8)(v >> 8), (u8)v, out); break;
    case GX_TL_RGB565: rgb565(v, out); break;
    default:           rgb5a3(v, out); break;
    }
}

// One 4 × 4 block of the console's compressed format (colours big-endian).
static void decodeCmprBlock(const u8* block, u8 out[16][4])
{
    u16 c0 = gxLoadBE16(block), c1 = gxLoadBE16(block + 2);
    u8 pal[4][4];
    rgb565(c0, pal[0]);
    rgb565(c1, pal[1]);
    for (int i = 0; i < 3; i++) {
        if (c0 > c1) {
            pal[2][i] = (u8)((2 * pal[0][i] + pal[1][i]) / 3);
            pal[3][i] = (u8)((pal[0][i] + 2 * pal[1][i]) / 3);
        } else {
            pal[2][i] = (u8)((pal[0][i] + pal[1][i]) / 2);
            pal[3][i] = 0;
        }
    }
    pal[2][3] = 255;
    pal[3][3] = c0 > c1 ? 255 : 0;
    for (int y = 0; y < 4; y++) {
        u8 bits = block[4 + y];
        for (int x = 0; x < 4; x++)
            memcpy(out[y * 4 + x], pal[(bits >> (6 - 2 * x)) & 3], 4);
    }
}

// storeTile's cells; kAcross and kRows, when not 0, are `across` and
// `rows` known when compiled (a whole tile of 4 × 4, the most common), so
// that its loops are laid out straight.
template <int kAcross, int kRows>
static inline void storeCells(u32* words, int w, int h, int x0, int y0, const u32* texels, int stride, int across,
                              int rows)
{
    if (kAcross)
        across = kAcross;
    if (kRows)
        rows = kRows;
    for (int y = 0; y + 1 < rows; y++) {
        const u32* row = texels + y * stride;
        const u32* below = row + stride;
        u32* own = words + gxTexelIndex(w, x0, y0 + y);
        int i = 0;
#ifdef __SSE2__
        for (; i + 4 <= across; i += 4) {
            const __m128i a = _mm_loadu_si128((const __m128i*)(row + i));
            const __m128i b = _mm_loadu_si128((const __m128i*)(below + i));
            _mm_storeu_si128((__m128i*)(own + 2 * i), _mm_unpacklo_epi32(a, b));
            _mm_storeu_si128((__m128i*)(own + 2 * i + 4), _mm_unpackhi_epi32(a, b));
        }
#endif
        for (; i < across; i++) {
            own[2 * i] = row[i];
            own[2 * i + 1] = below[i];
        }
    }
    const u32* last = texels + (rows - 1) * stride;
    u32* own = words + gxTexelIndex(w, x0, y0 + rows - 1);
    u32* up = words + gxTexelIndex(w, x0, y0 > 0 ? y0 - 1 : h - 1) + 1;
    for (int i = 0; i < across; i++) {
        own[2 * i] = last[i];
        up[2 * i] = texels[i];
    }
    if (x0 == 0) {
        for (int y = y0; y < y0 + rows; y++) {
            words[gxTexelIndex(w, w, y)] = texels[(y - y0) * stride];
            words[gxTexelIndex(w, w, y > 0 ? y - 1 : h - 1) + 1] = texels[(y - y0) * stride];
        }
    }
}

// A tile's texels (`rows` rows of `across`, `stride` apart, red in the
// low byte) at (x0, y0) of a level of w × h: laid out for sampling
// (`cells`, SGXTexLevels) or as plain rows of w texels. In cells, a row
// of the tile but its last gets its cells whole (its texels and those of
// the row below); the last row's texels below are the next tile's first
// row's, which that tile writes into the words above it (the bottom row's
// for the top row), as it writes the first texel of each row into the
// row's last cell.
static void storeTile(bool cells, u8* level, int w, int h, int x0, int y0, const u32* texels, int stride,
                      int across, int rows)
{
    u32* words = (u32*)level;
    if (!cells) {
        for (int y = 0; y < rows; y++)
            memcpy(words + (size_t)(y0 + y) * w + x0, texels + y * stride, (size_t)across * 4);
        return;
    }
    if (across == 4 && rows == 4)
        storeCells<4, 4>(words, w, h, x0, y0, texels, stride, across, rows);
    else
        storeCells<0, 0>(words, w, h, x0, y0, texels, stride, across, rows);
}

// A whole 4 × 4 tile of the 32-bit format (alpha and red pairs in its
// first half, green and blue in its second) at (x0, y0) of a level of
// w × h (storeTile): the generic path's bytes.
static void decodeRgba8Tile(const u8* tile, bool cells, u8* level, int w, int h, int x0, int y0)
{
    u32 texels[16];
#ifdef __SSSE3__
    // A row's four pairs of each half side by side, each texel's red, green,
    // blue and alpha picked out of them; two rows at a time.
    const __m128i order = _mm_setr_epi8(1, 8, 9, 0, 3, 10, 11, 2, 5, 12, 13, 4, 7, 14, 15, 6);
    for (int y = 0; y < 4; y += 2) {
        const __m128i ar = _mm_loadu_si128((const __m128i*)(tile + y * 8));
        const __m128i gb = _mm_loadu_si128((const __m128i*)(tile + 32 + y * 8));
        _mm_storeu_si128((__m128i*)(texels + y * 4), _mm_shuffle_epi8(_mm_unpacklo_epi64(ar, gb), order));
        _mm_storeu_si128((__m128i*)(texels + y * 4 + 4), _mm_shuffle_epi8(_mm_unpackhi_epi64(ar, gb), order));
    }
#else
    for (int y = 0; y < 4; y++) {
        const u8* ar = tile + y * 8;
        const u8* gb = tile + 32 + y * 8;
        for (int x = 0; x < 4; x++)
            texels[y * 4 + x] =
                (u32)ar[x * 2 + 1] | (u32)gb[x * 2] << 8 | (u32)gb[x * 2 + 1] << 16 | (u32)ar[x * 2] << 24;
    }
#endif
    storeTile(cells, level, w, h, x0, y0, texels, 4, 4, 4);
}

// A tile's bytes against those its texels were last decoded from: false
// when they are the same; else they are kept anew and true. The tiles are
// 32 or 64 bytes, compared and kept in lanes in one pass.
#ifdef __SSE2__
template <int kLanes>
static inline bool keepChangedLanes(u8* kept, const u8* tile)
{
    __m128i now[kLanes], diff = _mm_setzero_si128();
    for (int i = 0; i < kLanes; i++) {
        now[i] = _mm_loadu_si128((const __m128i*)(tile + i * 16));
        diff = _mm_or_si128(diff, _mm_xor_si128(now[i], _mm_loadu_si128((const __m128i*)(kept + i * 16))));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())) == 0xFFFF)
        return false;
    for (int i = 0; i < kLanes; i++)
        _mm_storeu_si128((__m128i*)(kept + i * 16), now[i]);
    return true;
}
#endif

static inline bool keepChangedTile(u8* kept, const u8* tile, int bytes)
{
#ifdef __SSE2__
    if (bytes == 32)
        return keepChangedLanes<2>(kept, tile);
    if (bytes == 64)
        return keepChangedLanes<4>(kept, tile);
#endif
    if (memcmp(kept, tile, bytes) == 0)
        return false;
    memcpy(kept, tile, bytes);
    return true;
}

#ifdef __SSE2__
// A 4 × 4 tile of big-endian RGB565 texels as rgb565 makes them, a row of
// four a register, made eight at a time in 16-bit lanes: a field of five
// bits v scaled to v * 255 / 31 is (v << 9) * 1053 >> 16, one of six bits
// (v << 6) * 4145 >> 16, exactly for every v.
static inline void rgb565Rows(const u8* tile, __m128i rows[4])
{
    const __m128i fives = _mm_set1_epi16(1053), sixes = _mm_set1_epi16(4145);
    const __m128i redBits = _mm_set1_epi16(0x3E00), greenBits = _mm_set1_epi16(0x07E0);
    const __m128i opaque = _mm_set1_epi16((short)0xFF00);
    for (int half = 0; half < 2; half++) {
        __m128i v = _mm_loadu_si128((const __m128i*)(tile + half * 16));
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));   // to host order
        const __m128i r = _mm_mulhi_epu16(_mm_and_si128(_mm_srli_epi16(v, 2), redBits), fives);
        const __m128i g = _mm_mulhi_epu16(_mm_slli_epi16(_mm_and_si128(v, greenBits), 1), sixes);
        const __m128i b = _mm_mulhi_epu16(_mm_srli_epi16(_mm_slli_epi16(v, 11), 2), fives);
        const __m128i rg = _mm_or_si128(r, _mm_slli_epi16(g, 8));
        const __m128i ba = _mm_or_si128(b, opaque);
        rows[half * 2] = _mm_unpacklo_epi16(rg, ba);
        rows[half * 2 + 1] = _mm_unpackhi_epi16(rg, ba);
    }
}
#endif

// A 4 × 4 tile of big-endian RGB565 texels as rgb565 makes them.
static void decodeRgb565Tile(const u8* tile, u32 texels[16])
{
#ifdef __SSE2__
    __m128i rows[4];
    rgb565Rows(tile, rows);
    for (int y = 0; y < 4; y++)
        _mm_storeu_si128((__m128i*)(texels + y * 4), rows[y]);
#else
    for (int i = 0; i < 16; i++)
        rgb565(gxLoadBE16(tile + i * 2), (u8*)&texels[i]);
#endif
}

struct STexDecode {
    const u8* src;
    const u8* pal;
    u32 format, tlutFormat;
    int width, height, tlutEntries;
    SGXTileShape t;
    u8* rgbaOut;
    bool cells;           // rgbaOut is a level laid out for sampling (SGXTexLevels), not plain rows
    // Null, or the bytes rgbaOut was last decoded from (the level's, tile
    // for tile as in src): a tile whose bytes are unchanged is skipped, one
    // that changed is kept here anew and decoded.
    u8* kept;
    const int* rows;      // null: every row of tiles; else the rows to decode
    std::atomic<bool> failed;
};

#ifdef __SSE4_1__
// Tiles 0 to `whole` - 1 of row `ty` of the 32-bit format or of RGB565
// (tiles of 4 × 4, `tilesX` to the row), laid into cells: each tile's rows
// are made in registers, as decodeRgba8Tile and decodeRgb565Tile make
// them, and go straight to the words storeCells<4, 4> writes, with the
// same bytes.
template <u32 kFormat>
static void decodeCellsRow(const STexDecode& d, int ty, int tilesX, int whole)
{
    constexpr int kTileBytes = kFormat == GX_TF_RGB565 ? 32 : 64;
    const int w = d.width, h = d.height, y0 = ty * 4;
    u32* words = (u32*)d.rgbaOut;
    u32* const row0 = words + gxTexelIndex(w, 0, y0);
    u32* const row1 = words + gxTexelIndex(w, 0, y0 + 1);
    u32* const row2 = words + gxTexelIndex(w, 0, y0 + 2);
    u32* const row3 = words + gxTexelIndex(w, 0, y0 + 3);
    // The odd words of the row above (the bottom row's for the top row)
    // hold the texels below them: this row's first.
    u32* const up = words + gxTexelIndex(w, 0, y0 > 0 ? y0 - 1 : h - 1) + 1;
    const __m128i order = _mm_setr_epi8(1, 8, 9, 0, 3, 10, 11, 2, 5, 12, 13, 4, 7, 14, 15, 6);
    const u8* tile = d.src + (size_t)ty * tilesX * kTileBytes;
    for (int tx = 0; tx < whole; tx++, tile += kTileBytes) {
        if (d.kept && !keepChangedLanes<kTileBytes / 16>(d.kept + (tile - d.src), tile))
            continue;
        __m128i r0, r1, r2, r3;
        if (kFormat == GX_TF_RGB565) {
            __m128i rows[4];
            rgb565Rows(tile, rows);
            r0 = rows[0], r1 = rows[1], r2 = rows[2], r3 = rows[3];
        } else {
            // Alpha and red pairs of rows 0-1 and 2-3, then green and blue.
            const __m128i ar01 = _mm_loadu_si128((const __m128i*)tile);
            const __m128i ar23 = _mm_loadu_si128((const __m128i*)(tile + 16));
            const __m128i gb01 = _mm_loadu_si128((const __m128i*)(tile + 32));
            const __m128i gb23 = _mm_loadu_si128((const __m128i*)(tile + 48));
            r0 = _mm_shuffle_epi8(_mm_unpacklo_epi64(ar01, gb01), order);
            r1 = _mm_shuffle_epi8(_mm_unpackhi_epi64(ar01, gb01), order);
            r2 = _mm_shuffle_epi8(_mm_unpacklo_epi64(ar23, gb23), order);
            r3 = _mm_shuffle_epi8(_mm_unpackhi_epi64(ar23, gb23), order);
        }
        const int at = tx * 8;   // the tile's first cell, two words a texel
        _mm_storeu_si128((__m128i*)(row0 + at), _mm_unpacklo_epi32(r0, r1));
        _mm_storeu_si128((__m128i*)(row0 + at + 4), _mm_unpackhi_epi32(r0, r1));
        _mm_storeu_si128((__m128i*)(row1 + at), _mm_unpacklo_epi32(r1, r2));
        _mm_storeu_si128((__m128i*)(row1 + at + 4), _mm_unpackhi_epi32(r1, r2));
        _mm_storeu_si128((__m128i*)(row2 + at), _mm_unpacklo_epi32(r2, r3));
        _mm_storeu_si128((__m128i*)(row2 + at + 4), _mm_unpackhi_epi32(r2, r3));
        // The last row's texels, whose words below the next row of tiles
        // writes, and the first row's into the words above, word by word:
        // the words between are another row's.
        row3[at] = (u32)_mm_cvtsi128_si32(r3);
        row3[at + 2] = (u32)_mm_extract_epi32(r3, 1);
        row3[at + 4] = (u32)_mm_extract_epi32(r3, 2);
        row3[at + 6] = (u32)_mm_extract_epi32(r3, 3);
        up[at] = (u32)_mm_cvtsi128_si32(r0);
        up[at + 2] = (u32)_mm_extract_epi32(r0, 1);
        up[at + 4] = (u32)_mm_extract_epi32(r0, 2);
        up[at + 6] = (u32)_mm_extract_epi32(r0, 3);
        if (tx == 0) {
            // Each row's first texel again past its last.
            const u32 first[4] = { (u32)_mm_cvtsi128_si32(r0), (u32)_mm_cvtsi128_si32(r1),
                                   (u32)_mm_cvtsi128_si32(r2), (u32)_mm_cvtsi128_si32(r3) };
            for (int y = y0; y < y0 + 4; y++) {
                words[gxTexelIndex(w, w, y)] = first[y - y0];
                words[gxTexelIndex(w, w, y > 0 ? y - 1 : h - 1) + 1] = first[y - y0];
            }
        }
    }
}
#endif

// Decodes row `ty` of tiles; false for a format it cannot read.
static bool decodeTileRow(const STexDecode& d, int ty)
{
    const SGXTileShape& t = d.t;
    const u8* src = d.src;
    const u8* pal = d.pal;
    const u32 format = d.format, tlutFormat = d.tlutFormat;
    const int width = d.width, height = d.height, tlutEntries = d.tlutEntries;
    u8* rgbaOut = d.rgbaOut;
    int tilesX = (width + t.width - 1) / t.width;
    int tileBytes = t.width * t.height * t.bits / 8;
    int tx = 0;
#ifdef __SSE4_1__
    if ((format == GX_TF_RGBA8 || format == GX_TF_Z24X8) && d.cells && (ty + 1) * 4 <= height) {
        tx = width / 4;   // the whole tiles; a last one cut at the right goes below
        decodeCellsRow<GX_TF_RGBA8>(d, ty, tilesX, tx);
    } else if (format == GX_TF_RGB565 && d.cells && (ty + 1) * 4 <= height) {
        tx = width / 4;
        decodeCellsRow<GX_TF_RGB565>(d, ty, tilesX, tx);
    }
#endif
    for (; tx < tilesX; tx++) {
        const size_t offset = (size_t)(ty * tilesX + tx) * tileBytes;
        const u8* tile = src + offset;
        if (d.kept && !keepChangedTile(d.kept + offset, tile, tileBytes))
            continue;
        if ((format == GX_TF_RGBA8 || format == GX_TF_Z24X8) && (tx + 1) * 4 <= width && (ty + 1) * 4 <= height) {
            decodeRgba8Tile(tile, d.cells, rgbaOut, width, height, tx * 4, ty * 4);
            continue;
        }
        u32 texels[64];   // red in the low byte
        int n = t.width * t.height;
        if (format == GX_TF_RGB565) {
            decodeRgb565Tile(tile, texels);
        } else if (format == GX_TF_CMPR) {
            // Four 4 × 4 blocks: top left, top right, bottom left, bottom right.
            for (int b = 0; b < 4; b++) {
                u8 block[16][4];
                decodeCmprBlock(tile + b * 8, block);
                int bx = (b & 1) * 4, by = (b >> 1) * 4;
                for (int i = 0; i < 16; i++)
                    memcpy(&texels[(by + i / 4) * 8 + bx + i % 4], block[i], 4);
            }
        } else {
            // The format chosen once for the tile, each texel then decoded
            // by the same steps.
            auto each = [&](auto decode) {
                for (int i = 0; i < n; i++)
                    decode(i, (u8*)&texels[i]);
            };
            switch (format) {
            case GX_TF_I4: case GX_CTF_R4:
                each([&](int i, u8* o) {
                    u8 v = (tile[i / 2] >> (i & 1 ? 0 : 4)) & 15;
                    o[0] = o[1] = o[2] = o[3] = (u8)(v * 17);
                });
                break;
            case GX_TF_I8: case GX_TF_Z8:
            case GX_CTF_A8: case GX_CTF_R8: case GX_CTF_G8: case GX_CTF_B8:
                each([&](int i, u8* o) { o[0] = o[1] = o[2] = o[3] = tile[i]; });
                break;
            case GX_TF_IA4: case GX_CTF_RA4:
                each([&](int i, u8* o) { ia8((u8)((tile[i] >> 4) * 17), (u8)((tile[i] & 15) * 17), o); });
                break;
            case GX_TF_IA8: case GX_TF_Z16: case GX_CTF_RA8: case GX_CTF_RG8: case GX_CTF_GB8:
                each([&](int i, u8* o) { ia8(tile[i * 2], tile[i * 2 + 1], o); });
                break;
            case GX_TF_RGB5A3:
                each([&](int i, u8* o) { rgb5a3(gxLoadBE16(tile + i * 2), o); });
                break;
            case GX_TF_RGBA8: case GX_TF_Z24X8:
                // Alpha and red pairs in the first half, green and blue in the second.
                each([&](int i, u8* o) {
                    o[3] = tile[i * 2];
                    o[0] = tile[i * 2 + 1];
                    o[1] = tile[32 + i * 2];
                    o[2] = tile[32 + i * 2 + 1];
                });
                break;
            case GX_TF_C4:
                each([&](int i, u8* o) {
                    paletteEntry(pal, tlutFormat, tlutEntries, (tile[i / 2] >> (i & 1 ? 0 : 4)) & 15, o);
                });
                break;
            case GX_TF_C8:
                each([&](int i, u8* o) { paletteEntry(pal, tlutFormat, tlutEntries, tile[i], o); });
                break;
            case GX_TF_C14X2:
                each([&](int i, u8* o) {
                    paletteEntry(pal, tlutFormat, tlutEntries, gxLoadBE16(tile + i * 2) & 0x3FFF, o);
                });
                break;
            default:
                return false;
            }
        }
        // The tile's rows into the picture, cut at its right and bottom.
        const int x0 = tx * t.width, y0 = ty * t.height;
        const int across = width - x0 < t.width ? width - x0 : t.width;
        const int rows = height - y0 < t.height ? height - y0 : t.height;
        storeTile(d.cells, rgbaOut, width, height, x0, y0, texels, t.width, across, rows);
    }
    return true;
}

static void decodeTileRows(int item, void* context)
{
    STexDecode& d = *(STexDecode*)context;
    if (!decodeTileRow(d, d.rows ? d.rows[item] : item))
        d.failed = true;
}

// gxDecodeTexture, or with `kept` its refresh of the tiles that changed
// (STexDecode::kept); with `cells`, into a level laid out for sampling.
static bool decodeTexture(const void* image, u32 format, int width, int height, const void* tlut, u32 tlutFormat,
                          int tlutEntries, u8* rgbaOut, u8* kept, bool cells)
{
    STexDecode d;
    if (!image || !tileShape(format, d.t) || width <= 0 || height <= 0)
        return false;
    d.kept = kept;
    d.src = (const u8*)image;
    d.pal = (const u8*)tlut;
    d.format = format;
    d.tlutFormat = tlutFormat;
    d.width = width;
    d.height = height;
    d.tlutEntries = tlutEntries;
    d.rgbaOut = rgbaOut;
    d.cells = cells;
    d.failed = false;
    // Rows of tiles write rows of texels of their own (in a level laid out
    // for sampling, also the words of the row above that hold the texels
    // below it, which no other row writes): the host's threads share them.
    int tilesY = (height + d.t.height - 1) / d.t.height;
    d.rows = nullptr;
    const int kMaxListedRows = 256;
    if (!kept || tilesY > kMaxListedRows) {
        gxParallelFor(tilesY, decodeTileRows, &d, (u64)width * height);
        return !d.failed;
    }
    // A refresh first finds the rows of tiles that changed (rows lie whole
    // in memory), so that the threads are shared out for the work there is.
    const size_t rowBytes = (size_t)((width + d.t.width - 1) / d.t.width) * (d.t.width * d.t.height * d.t.bits / 8);
    int changed[kMaxListedRows];
    int count = 0;
    for (int ty = 0; ty < tilesY; ty++)
        if (memcmp(kept + ty * rowBytes, d.src + ty * rowBytes, rowBytes) != 0)
            changed[count++] = ty;
    d.rows = changed;
    gxParallelFor(count, decodeTileRows, &d, (u64)count * width * d.t.height);
    return !d.failed;
}

bool gxDecodeTexture(const void* image, u32 format, int width, int height,
                     const void* tlut, u32 tlutFormat, int tlutEntries, u8* rgbaOut)
{
    // The texels are read after any copy still queued into them.
    if (width > 0 && height > 0)
        gxAwaitWritesTo(image, gxTexLevelSize(format, width, height));
    return decodeTexture(image, format, width, height, tlut, tlutFormat, tlutEntries, rgbaOut, nullptr, false);
}

// ---- Objects -----------------------------------------------------------------------

static bool isColorIndexed(u32 format)
{
    return format == GX_TF_C4 || format == GX_TF_C8 || format == GX_TF_C14X2;
}

void GXInitTexObj(GXTexObj* obj, const void* image, u16 width, u16 height, GXTexFmt format,
                  GXTexWrapMode wrapS, GXTexWrapMode wrapT, GXBool mipmap)
{
    memset(obj, 0, sizeof *obj);
    obj->image = image;
    obj->width = width;
    obj->height = height;
    obj->format = format;
    obj->wrapS = (u8)wrapS;
    obj->wrapT = (u8)wrapT;
    obj->mipmap = mipmap;
    // The console's defaults: linear filtering, trilinear with mip-maps, and
    // every level the size allows.
    obj->minFilter = mipmap ? GX_LIN_MIP_LIN : GX_LINEAR;
    obj->magFilter = GX_LINEAR;
    obj->minLod = 0;
    int levels = 0;
    for (int s = width > height ? width : height; s > 1; s /= 2)
        levels++;
    obj->maxLod = mipmap ? (f32)levels : 0;
    obj->edgeLod = 0;
    obj->biasClamp = 0;
    obj->anisotropy = GX_ANISO_1;
}

void GXInitTexObjCI(GXTexObj* obj, const void* image, u16 width, u16 height, GXCITexFmt format,
                    GXTexWrapMode wrapS, GXTexWrapMode wrapT, GXBool mipmap, u32 tlut)
{
    GXInitTexObj(obj, image, width, height, (GXTexFmt)format, wrapS, wrapT, mipmap);
    obj->tlut = tlut;
}

void GXInitTexObjLOD(GXTexObj* obj, GXTexFilter minFilter, GXTexFilter magFilter, f32 minLod, f32 maxLod,
                     f32 lodBias, GXBool biasClamp, GXBool edgeLod, GXAnisotropy anisotropy)
{
    obj->minFilter = (u8)minFilter;
    obj->magFilter = (u8)magFilter;
    obj->minLod = minLod;
    obj->maxLod = maxLod;
    obj->lodBias = lodBias;
    obj->biasClamp = biasClamp;
    obj->edgeLod = edgeLod;
    obj->anisotropy = (u8)anisotropy;
}

void GXInitTexObjWrapMode(GXTexObj* obj, GXTexWrapMode wrapS, GXTexWrapMode wrapT)
{
    obj->wrapS = (u8)wrapS;
    obj->wrapT = (u8)wrapT;
}

void GXInitTexObjFilter(GXTexObj* obj, GXTexFilter minFilter, GXTexFilter magFilter)
{
    obj->minFilter = (u8)minFilter;
    obj->magFilter = (u8)magFilter;
}

void GXInitTexObjTlut(GXTexObj* obj, u32 tlut)              { obj->tlut = tlut; }
void GXInitTexObjData(GXTexObj* obj, const void* image)     { obj->image = image; }
void GXInitTexObjUserData(GXTexObj* obj, u32 userData)      { obj->userData = userData; }
u32  GXGetTexObjUserData(const GXTexObj* obj)               { return obj->userData; }
const void* GXGetTexObjData(const GXTexObj* obj)            { return obj->image; }
u16  GXGetTexObjWidth(const GXTexObj* obj)                  { return obj->width; }
u16  GXGetTexObjHeight(const GXTexObj* obj)                 { return obj->height; }
u32  GXGetTexObjFmt(const GXTexObj* obj)                    { return obj->format; }

void GXInitTlutObj(GXTlutObj* obj, const void* lut, GXTlutFmt format, u16 entries)
{
    obj->data = lut;
    obj->format = format;
    obj->entries = entries;
}

// ---- Texture memory: decoded maps and loaded palettes ------------------------------
// A map is decoded at its first use after a load or an invalidation, like a
// fill of the console's texture cache. Decoded images are kept in a small
// cache with a copy of the bytes they were made from: a texture loaded again
// with the same bytes (a font, a sprite sheet) is not decoded again. Images
// live outside the engine's heaps and are held by the maps and the queued
// draws that read them.

static const int kMaxTlutEntries = 16384;

struct SGXTexImage {
    SGXTexImage* next;            // the cache, most recently used first
    int refs;
    // What it was decoded from.
    const void* image;
    u32 format, tlutFormat;
    int width, height, maxLevels, tlutEntries;
    u8* source;                   // the image bytes, then the palette's
    size_t sourceSize;
    bool complete;                // every level was decoded
    // The batch at whose end the render thread decodes the texels (0: they
    // are decoded): until it is drawn, only the image's shape may be read.
    u64 pendingBatch;
    // The texels: RGBA bytes of each level, laid out for sampling.
    SGXTexLevels texels;
    size_t texelBytes;
    // The texels' maxima (gxTexMaxes), made when first asked for: null
    // until then, and again whenever the texels are decoded anew.
    SGXTexMaxes* maxes;
};

struct SGXMapSlot {
    bool dirty;
    SGXTexImage* image;           // null when nothing could be decoded
};

static SGXMapSlot gMaps[GX_MAX_TEXMAP];
static std::vector<u8> gTlutMemory[GX_MAX_TLUT];
static SGXTexImage* gImageCache;
// Unheld images are dropped past these limits, the least recently used first.
// A level's frames sample 40 to 80 images (the halls the most); with fewer
// kept than a frame samples, the least recently used are the ones the next
// frame wants first, and every frame decoded most of its maps again and
// made its render textures' images anew. The count is set well above a
// frame's; the bytes bound what is kept (decoded levels keep each texel
// twice: see SGXTexLevels).
static const int kCacheImages = 256;
static const size_t kCacheBytes = 96u << 20;
// What the cache holds now: every image made, until it is dropped.
static int gCachedImages;
static size_t gCachedBytes;

void GXLoadTlut(const GXTlutObj* obj, u32 tlut)
{
    if (tlut >= GX_MAX_TLUT)
        return;
    gGX.tluts[tlut] = *obj;
    gGX.tlutLoaded[tlut] = 1;
    // The entries are copied now, as the console copies them into its
    // texture memory; a palette changed later needs loading again.
    int entries = obj->entries > kMaxTlutEntries ? kMaxTlutEntries : obj->entries;
    std::vector<u8>& mem = gTlutMemory[tlut];
    if (obj->data) {
        gxAwaitWritesTo(obj->data, (size_t)entries * 2);
        mem.assign((const u8*)obj->data, (const u8*)obj->data + entries * 2);
    } else {
        mem.clear();
    }
    for (int m = 0; m < GX_MAX_TEXMAP; m++)
        if (gGX.texMapLoaded[m] && isColorIndexed(gGX.texMaps[m].format) && gGX.texMaps[m].tlut == tlut)
            gMaps[m].dirty = true;
}

void GXLoadTexObj(const GXTexObj* obj, GXTexMapID map)
{
    if ((u32)map >= GX_MAX_TEXMAP)
        return;
    gGX.texMaps[map] = *obj;
    gGX.texMapLoaded[map] = 1;
    gMaps[map].dirty = true;
}

// Called by GXInvalidateTexAll's counter path too: every loaded map reads its
// texels again.
void gxInvalidateDecodedTextures()
{
    for (int m = 0; m < GX_MAX_TEXMAP; m++)
        gMaps[m].dirty = true;
}

void gxHoldTexImage(SGXTexImage* image)
{
    if (image)
        image->refs++;
}

static void dropMaxes(SGXTexImage* image)
{
    if (image->maxes)
        free((void*)image->maxes->block[0][0]);
    free(image->maxes);
    image->maxes = nullptr;
}

static void freeImage(SGXTexImage* image)
{
    dropMaxes(image);
    free(image->source);
    free(image->texels.rgba[0]);
    free(image);
}

// Whether the render thread is still to decode the image's texels.
static bool decodePending(SGXTexImage& image)
{
    if (image.pendingBatch && gxBatchDrawn(image.pendingBatch))
        image.pendingBatch = 0;
    return image.pendingBatch != 0;
}

// Drops unheld images beyond the cache's limits.
static void trimImageCache()
{
    if (gCachedImages <= kCacheImages && gCachedBytes <= kCacheBytes)
        return;
    int count = 0;
    size_t bytes = 0;
    for (SGXTexImage** link = &gImageCache; *link;) {
        SGXTexImage* image = *link;
        count++;
        bytes += image->texelBytes + image->sourceSize;
        if (image->refs == 0 && (count > kCacheImages || bytes > kCacheBytes) && !decodePending(*image)) {
            *link = image->next;
            count--;
            bytes -= image->texelBytes + image->sourceSize;
            gCachedImages--;
            gCachedBytes -= image->texelBytes + image->sourceSize;
            freeImage(image);
            continue;
        }
        link = &image->next;
    }
}

void gxReleaseTexImage(SGXTexImage* image)
{
    if (image && --image->refs == 0)
        trimImageCache();
}

// What a map's decode reads: the object's levels and, for a colour-indexed
// format, its loaded palette.
struct SGXTexSource {
    const u8* image;
    u32 format, tlutFormat;
    int width, height, maxLevels;
    const u8* tlut;
    int tlutEntries;
    size_t imageBytes;
};

static bool sourceOfMap(int map, SGXTexSource& src)
{
    const GXTexObj& o = gGX.texMaps[map];
    if (!gGX.texMapLoaded[map] || !o.image || !o.width || !o.height || !gxTexLevelSize(o.format, 1, 1))
        return false;
    src.image = (const u8*)o.image;
    src.format = o.format;
    src.width = o.width;
    src.height = o.height;
    src.tlut = nullptr;
    src.tlutFormat = GX_TL_RGB5A3;
    src.tlutEntries = 0;
    if (isColorIndexed(o.format) && o.tlut < GX_MAX_TLUT && gGX.tlutLoaded[o.tlut]) {
        src.tlut = gTlutMemory[o.tlut].data();
        src.tlutFormat = gGX.tluts[o.tlut].format;
        src.tlutEntries = (int)gTlutMemory[o.tlut].size() / 2;
    }
    src.maxLevels = 1;
    if (o.mipmap) {
        f32 m = o.maxLod;
        src.maxLevels = m > 10 ? 11 : m >= 0 ? (int)m + 1 : 1;
    }
    src.imageBytes = 0;
    int w = src.width, h = src.height;
    for (int level = 0; level < src.maxLevels; level++) {
        src.imageBytes += gxTexLevelSize(src.format, w, h);
        if (w == 1 && h == 1)
            break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return true;
}

static bool sameSource(SGXTexImage& image, const SGXTexSource& src)
{
    if (decodePending(image) || image.image != src.image || image.format != src.format || image.width != src.width ||
        image.height != src.height || image.maxLevels != src.maxLevels || image.tlutFormat != src.tlutFormat ||
        image.tlutEntries != src.tlutEntries || image.sourceSize != src.imageBytes + (size_t)src.tlutEntries * 2)
        return false;
    return memcmp(image.source, src.image, src.imageBytes) == 0 &&
           (!src.tlutEntries || memcmp(image.source + src.imageBytes, src.tlut, (size_t)src.tlutEntries * 2) == 0);
}

// The levels' shapes and places in the image's block of texels.
static void layOutLevels(SGXTexImage* image, const SGXTexSource& src)
{
    SGXTexLevels& t = image->texels;
    u8* block = t.rgba[0];
    int w = src.width, h = src.height;
    t.levels = 0;
    for (int level = 0; level < src.maxLevels; level++) {
        t.rgba[level] = block;
        t.width[level] = w;
        t.height[level] = h;
        t.pow2[level] = (w & (w - 1)) == 0 && (h & (h - 1)) == 0;
        t.levels = level + 1;
        block += gxTexLevelBytes(w, h);
        if (w == 1 && h == 1)
            break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
}

// Decodes every level of the image's source into its texels; with
// `refresh`, only the tiles whose bytes differ from those the image keeps
// (which are brought up to date). Answers false when a level cannot be
// decoded.
static bool decodeLevels(SGXTexImage* image, const SGXTexSource& src, bool refresh)
{
    gGXCounters.texDecodes++;
    layOutLevels(image, src);
    SGXTexLevels& t = image->texels;
    size_t offset = 0;
    for (int level = 0; level < t.levels; level++) {
        const int w = t.width[level], h = t.height[level];
        if (!decodeTexture(src.image + offset, src.format, w, h, src.tlut, src.tlutFormat, src.tlutEntries,
                           t.rgba[level], refresh ? image->source + offset : nullptr, true)) {
            t.levels = level;
            return false;
        }
        offset += gxTexLevelSize(src.format, w, h);
    }
    return true;
}

// An image with room for the source's texels; nothing decoded.
static SGXTexImage* newImage(const SGXTexSource& src)
{
    SGXTexImage* image = (SGXTexImage*)calloc(1, sizeof(SGXTexImage));
    if (!image)
        return nullptr;
    image->image = src.image;
    image->format = src.format;
    image->tlutFormat = src.tlutFormat;
    image->width = src.width;
    image->height = src.height;
    image->maxLevels = src.maxLevels;
    image->tlutEntries = src.tlutEntries;
    image->sourceSize = src.imageBytes + (size_t)src.tlutEntries * 2;
    image->source = (u8*)malloc(image->sourceSize ? image->sourceSize : 1);

    size_t texels = 0;
    int w = src.width, h = src.height;
    for (int level = 0; level < src.maxLevels; level++) {
        texels += gxTexLevelBytes(w, h);
        if (w == 1 && h == 1)
            break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    // Cache-line aligned, so that a footprint's 16 bytes straddle two lines
    // only where its cells do (one cell in eight).
    u8* block = (u8*)aligned_alloc(64, (texels + 63) & ~(size_t)63);
    if (!image->source || !block) {
        free(block);
        image->texels.rgba[0] = nullptr;
        freeImage(image);
        return nullptr;
    }
    image->texelBytes = texels;
    image->texels.rgba[0] = block;
    // Every image made joins the cache (mapImage links it in).
    gCachedImages++;
    gCachedBytes += image->texelBytes + image->sourceSize;
    return image;
}

static SGXTexImage* decodeImage(const SGXTexSource& src)
{
    SGXTexImage* image = newImage(src);
    if (!image)
        return nullptr;
    memcpy(image->source, src.image, src.imageBytes);
    if (src.tlutEntries)
        memcpy(image->source + src.imageBytes, src.tlut, (size_t)src.tlutEntries * 2);
    image->complete = decodeLevels(image, src, false);
    return image;
}

// The decode of an image whose source a queued copy writes, run on the
// render thread after the copy: the levels were laid out when it was set
// up (layOutLevels), and only the bytes are written here.
struct SDeferredDecode {
    SGXTexImage* image;
    SGXTexSource src;
    bool refresh;           // only the tiles whose bytes changed
};


static void runDeferredDecode(void* payload)
{
    const SDeferredDecode& d = *(const SDeferredDecode*)payload;
    SGXTexImage* image = d.image;
    const SGXTexSource& src = d.src;
    if (!d.refresh)
        memcpy(image->source, src.image, src.imageBytes);
    const SGXTexLevels& t = image->texels;
    size_t offset = 0;
    bool complete = true;
    for (int level = 0; level < t.levels; level++) {
        const int w = t.width[level], h = t.height[level];
        if (!decodeTexture(src.image + offset, src.format, w, h, nullptr, src.tlutFormat, 0, t.rgba[level],
                           d.refresh ? image->source + offset : nullptr, true)) {
            // Samples of a level that cannot be read are 0.
            memset(t.rgba[level], 0, gxTexLevelBytes(w, h));
            complete = false;
        }
        offset += gxTexLevelSize(src.format, w, h);
    }
    image->complete = complete;
    // An image that is not whole matches no source.
    if (!complete)
        image->image = nullptr;
}

// Queues the decode of an image (new, or brought up to date in place) from
// bytes a queued copy writes; the texels are made in their turn, after the
// copy and before any triangle that reads them.
static void deferDecode(SGXTexImage* image, const SGXTexSource& src, bool refresh)
{
    gGXCounters.texDecodes++;
    if (!refresh)
        layOutLevels(image, src);
    SDeferredDecode d = { image, src, refresh };
    // The program's memory is read on the render thread: freeing it waits.
    image->pendingBatch = gxQueueCommand(runDeferredDecode, &d, sizeof d, src.image, src.imageBytes, false);
}

// Whether an image could be brought up to date with a source of the same
// address and shape in place of decoding a new one: it was decoded whole
// and nothing but the map being loaded (`old`) holds it.
static bool refreshable(SGXTexImage& image, const SGXTexSource& src, const SGXTexImage* old)
{
    return !decodePending(image) && image.complete && (image.refs == 0 || (&image == old && image.refs == 1)) && image.image == src.image &&
           image.format == src.format && image.width == src.width && image.height == src.height &&
           image.maxLevels == src.maxLevels && image.tlutFormat == src.tlutFormat &&
           image.tlutEntries == src.tlutEntries && image.sourceSize == src.imageBytes + (size_t)src.tlutEntries * 2;
}

// Brings a refreshable image up to date with its source: the tiles whose
// bytes changed are decoded again (all of them when the palette changed,
// which every texel may read). False, the image then matching no source,
// when a level cannot be decoded.
static bool refreshImage(SGXTexImage* image, const SGXTexSource& src)
{
    const size_t paletteBytes = (size_t)src.tlutEntries * 2;
    bool tiles = !paletteBytes || memcmp(image->source + src.imageBytes, src.tlut, paletteBytes) == 0;
    if (!tiles) {
        memcpy(image->source, src.image, src.imageBytes);
        memcpy(image->source + src.imageBytes, src.tlut, paletteBytes);
    }
    image->complete = decodeLevels(image, src, tiles);
    if (!image->complete)
        image->image = nullptr;
    return image->complete;
}

// The decoded image of a map, decoded (or found in the cache) at its first
// use after a load or an invalidation. An image of the same texture memory
// that nothing else holds (the last frame's copy into a render texture, as
// a rule) is brought up to date in place: only its changed tiles are
// decoded, and no new memory is touched.
static SGXTexImage* mapImage(int map)
{
    SGXMapSlot& slot = gMaps[map];
    if (!slot.dirty)
        return slot.image;
    slot.dirty = false;
    SGXTexImage* old = slot.image;
    slot.image = nullptr;
    SGXTexSource src;
    if (sourceOfMap(map, src)) {
        // Bytes a queued copy still writes (a render texture, as a rule) are
        // decoded after it on the render thread; with a palette, whose
        // memory the program may load anew meanwhile, they are waited for.
        const bool deferred = gxWritesPending(src.image, src.imageBytes) && !src.tlutEntries;
        if (!deferred)
            gxAwaitWritesTo(src.image, src.imageBytes);
        SGXTexImage** link = &gImageCache;
        while (!deferred && *link && !sameSource(**link, src))
            link = &(*link)->next;
        SGXTexImage* image = deferred ? nullptr : *link;
        // Any other image's texels are decoded (again) below.
        const SGXTexImage* same = image;
        if (deferred) {
            for (link = &gImageCache; *link && !refreshable(**link, src, old);)
                link = &(*link)->next;
            image = *link;
            if (image) {
                *link = image->next;
                deferDecode(image, src, true);
            } else {
                image = newImage(src);
                if (image)
                    deferDecode(image, src, false);
            }
        } else {
            if (!image) {
                for (link = &gImageCache; *link && !refreshable(**link, src, old);)
                    link = &(*link)->next;
                image = *link;
                if (image && !refreshImage(image, src))
                    image = nullptr;   // stays in the cache, matching nothing, until it is dropped
            }
            if (image)
                *link = image->next;
            else
                image = decodeImage(src);
        }
        if (image && image != same)
            dropMaxes(image);
        if (image) {
            image->next = gImageCache;
            gImageCache = image;
            image->refs++;
            slot.image = image;
        }
    }
    gxReleaseTexImage(old);
    trimImageCache();
    return slot.image;
}

const SGXTexMaxes* gxTexMaxes(SGXTexImage* image)
{
    if (!image || decodePending(*image) || image->texels.levels <= 0)
        return nullptr;
    if (image->maxes)
        return image->maxes;
    const SGXTexLevels& t = image->texels;
    SGXTexMaxes* m = (SGXTexMaxes*)calloc(1, sizeof(SGXTexMaxes));
    if (!m)
        return nullptr;
    // The blocks' sizes, then one allocation for all of them.
    size_t words = 0;
    m->levels = t.levels;
    for (int level = 0; level < t.levels; level++) {
        int w = t.width[level], h = t.height[level], k = 0;
        for (;; k++) {
            m->width[level][k] = w;
            m->height[level][k] = h;
            words += (size_t)w * h;
            if ((w == 1 && h == 1) || k == 15)
                break;
            w = (w + 1) / 2;
            h = (h + 1) / 2;
        }
        m->steps[level] = k + 1;
    }
    u32* words0 = (u32*)malloc(words * 4);
    if (!words0) {
        free(m);
        return nullptr;
    }
    u32* next = words0;
    u32 all = 0, least = 0xFFFFFFFF;
    for (int level = 0; level < t.levels; level++) {
        const int w = t.width[level], h = t.height[level];
        u32* step0 = next;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                memcpy(&step0[y * w + x], t.rgba[level] + gxTexelIndex(w, x, y) * 4, 4);
        for (int i = 0; i < w * h; i++)
            least = ~gxMaxBytes(~least, ~step0[i]);
        m->block[level][0] = step0;
        next += (size_t)w * h;
        for (int k = 1; k < m->steps[level]; k++) {
            const u32* from = m->block[level][k - 1];
            const int fw = m->width[level][k - 1], fh = m->height[level][k - 1];
            const int bw = m->width[level][k], bh = m->height[level][k];
            u32* to = next;
            for (int y = 0; y < bh; y++) {
                for (int x = 0; x < bw; x++) {
                    u32 most = from[2 * y * fw + 2 * x];
                    if (2 * x + 1 < fw)
                        most = gxMaxBytes(most, from[2 * y * fw + 2 * x + 1]);
                    if (2 * y + 1 < fh) {
                        most = gxMaxBytes(most, from[(2 * y + 1) * fw + 2 * x]);
                        if (2 * x + 1 < fw)
                            most = gxMaxBytes(most, from[(2 * y + 1) * fw + 2 * x + 1]);
                    }
                    to[y * bw + x] = most;
                }
            }
            m->block[level][k] = to;
            next += (size_t)bw * bh;
        }
        const int last = m->steps[level] - 1;
        for (int i = 0; i < m->width[level][last] * m->height[level][last]; i++)
            all = gxMaxBytes(all, m->block[level][last][i]);
    }
    m->all = all;
    m->least = least;
    image->maxes = m;
    return m;
}

const SGXTexMaxes* gxTexBoxes(SGXTexImage* image)
{
    if (!gxTexMaxes(image) || image->maxes->boxed)
        return image->maxes;
    SGXTexMaxes& m = *image->maxes;
    // The boxes of each byte's texels, then of those of it and more.
    for (int c = 0; c < 4; c++) {
        for (int v = 0; v <= 256; v++) {
            s16* b = m.box[c][v];
            b[0] = b[1] = 0x7FFF;
            b[2] = b[3] = -1;
        }
    }
    const int w = image->texels.width[0];
    for (int y = 0; y < image->texels.height[0]; y++) {
        for (int x = 0; x < w; x++) {
            const u32 texel = m.block[0][0][y * w + x];
            for (int c = 0; c < 4; c++) {
                s16* b = m.box[c][texel >> (8 * c) & 255];
                b[0] = x < b[0] ? (s16)x : b[0];
                b[1] = y < b[1] ? (s16)y : b[1];
                b[2] = x > b[2] ? (s16)x : b[2];
                b[3] = y > b[3] ? (s16)y : b[3];
            }
        }
    }
    for (int c = 0; c < 4; c++) {
        for (int v = 254; v >= 0; v--) {
            s16* b = m.box[c][v];
            const s16* above = m.box[c][v + 1];
            for (int k = 0; k < 2; k++) {
                b[k] = above[k] < b[k] ? above[k] : b[k];
                b[k + 2] = above[k + 2] > b[k + 2] ? above[k + 2] : b[k + 2];
            }
        }
    }
    m.boxed = true;
    return &m;
}

void gxMapSampler(int map, SGXSampler& out)
{
    memset(&out, 0, sizeof out);
    if ((u32)map >= GX_MAX_TEXMAP)
        return;
    SGXTexImage* image = mapImage(map);
    const GXTexObj& o = gGX.texMaps[map];
    if (gGX.texMapLoaded[map]) {
        out.width = o.width;
        out.height = o.height;
    }
    out.image = image;
    out.levels = image ? &image->texels : nullptr;
    int levels = image ? image->texels.levels : 0;
    if (levels == 0)
        out.levels = nullptr;
    out.wrapS = o.wrapS;
    out.wrapT = o.wrapT;
    out.minFilter = o.minFilter;
    out.magFilter = o.magFilter;
    out.minLod = o.minLod;
    out.maxLod = o.maxLod;
    out.lodBias = o.lodBias;
    out.lodMatters = levels > 1 || gxLinearMinFilter(o.minFilter) != (o.magFilter != GX_NEAR);
    if (out.lodBias == 0 && out.minFilter == GX_LIN_MIP_LIN && out.magFilter != GX_NEAR && levels > 1) {
        f32 lo, hi;
        gxLodRange(out, levels, lo, hi);
        out.trilinearSteps = hi >= 0;
        out.loStep = (s32)(lo * 256.0f);
        out.hiStep = (s32)(hi * 256.0f);
    }
}

// ---- Sampling ----------------------------------------------------------------------

u32 gxSample(const SGXSampler& o, f32 s, f32 t, f32 lod)
{
    if (!o.levels || !(s == s) || !(t == t))
        return 0;
    const SGXTexLevels& d = *o.levels;
    gxLimitCoords(s, t);
    lod += o.lodBias;
    if (!(lod == lod))
        lod = 0;
    u32 result;
    bool magnify = lod <= 0 || d.levels == 1 || o.minFilter <= GX_LINEAR;
    if (lod <= 0) {
        result = gxSampleLevel(d, 0, s, t, o.magFilter != GX_NEAR, o);
    } else if (magnify) {
        result = gxSampleLevel(d, 0, s, t, gxLinearMinFilter(o.minFilter), o);
    } else {
        f32 lo, hi;
        gxLodRange(o, d.levels, lo, hi);
        if (lod < lo)
            lod = lo;
        if (lod > hi)
            lod = hi;
        bool linear = o.minFilter == GX_LIN_MIP_NEAR || o.minFilter == GX_LIN_MIP_LIN;
        bool between = o.minFilter == GX_NEAR_MIP_LIN || o.minFilter == GX_LIN_MIP_LIN;
        if (!between) {
            int level = (int)(lod + 0.5f);
            result = gxSampleLevel(d, level, s, t, linear, o);
        } else {
            int level = (int)lod;
            int frac = (int)((lod - level) * 256.0f);
            result = gxSampleLevel(d, level, s, t, linear, o);
            if (frac > 0 && level + 1 < d.levels) {
                u32 next = gxSampleLevel(d, level + 1, s, t, linear, o);
                u32 mixed = 0;
                for (int i = 0; i < 4; i++) {
                    u32 a = result >> (8 * i) & 255, b = next >> (8 * i) & 255;
                    mixed |= ((a * (256 - frac) + b * frac + 128) >> 8) << (8 * i);
                }
                result = mixed;
            }
        }
    }
    return result;
}
