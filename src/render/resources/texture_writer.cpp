/*
 * Turns RGBA pictures into the bytes of a texture file, in memory. writeTextureFile checks the
 * options, has makeLevels build a chain of levels for each face, writes the header and hands the
 * chains to encodeConsoleData or encodeEngineData by type. Paletted types go through palettise,
 * which cuts one palette with medianCut and maps texels with nearest. Block types go through
 * encodeDXTLevel, whose blocks the console path then reorders into tiles. The helpers keep no
 * state between calls, and the size of the encoded data is checked against the format's before it
 * is added to the file.
 */
#include "render/resources/texture_writer.h"

#include <string.h>

#include <algorithm>

#include "console/gx.h"
#include "core/text/woxstring.h"
#include "framework/asset_build_list.h"
#include "platform/gx/texture_formats.h"
#include "platform/gx/texture_tiles.h"

namespace {

typedef std::vector<u8> Bytes;

// One mip level. rgba holds width * height * 4 bytes with no padding between rows, so channel c of
// texel (x, y) is at (y * width + x) * 4 + c; the encoders below index it that way without checks.
struct SLevel {
    int width, height;
    Bytes rgba;
};

// Appends the word low byte first whatever the host's byte order: 7 becomes 07 00 00 00.
void putWord(Bytes& out, u32 v)
{
    for (int i = 0; i < 4; i++)
        out.push_back((u8)(v >> (8 * i)));
}

void append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// The picture and its smaller levels, each the average of 2 x 2 texels.
std::vector<SLevel> makeLevels(const u8* rgba, int width, int height, int mipLevels)
{
    std::vector<SLevel> levels(1);
    levels[0] = {width, height, Bytes(rgba, rgba + width * height * 4)};
    for (int k = 1; k <= mipLevels; k++) {
        // The reference points into levels, so it holds only until the push_back at the end of the
        // pass, which may move the vector's storage. The smaller level is therefore built
        // completely before it is added.
        const SLevel& up = levels.back();
        // Halving drops an odd remainder and would reach 0 from a side of 1. writeTextureFile
        // refuses such level counts before it gets here, through maxTextureMipLevels.
        SLevel down = {up.width / 2, up.height / 2, Bytes()};
        down.rgba.resize(down.width * down.height * 4);
        for (int y = 0; y < down.height; y++)
            for (int x = 0; x < down.width; x++)
                for (int c = 0; c < 4; c++) {
                    int sum = 0;
                    for (int dy = 0; dy < 2; dy++)
                        for (int dx = 0; dx < 2; dx++)
                            sum += up.rgba[((2 * y + dy) * up.width + 2 * x + dx) * 4 + c];
                    // Adding 2 rounds to nearest instead of down: texels of 0, 0, 255 and 255 sum
                    // to 510 and give 512 / 4 = 128.
                    down.rgba[(y * down.width + x) * 4 + c] = (u8)((sum + 2) / 4);
                }
        levels.push_back(std::move(down));
    }
    return levels;
}

// The weights add up to 256, so the shift by 8 keeps the full range: white gives (255 * 256 + 128)
// >> 8 = 255. Alpha is not read.
u8 luminance(const u8* c)
{
    return (u8)((c[0] * 77 + c[1] * 150 + c[2] * 29 + 128) >> 8);
}

// ---- Palettes ------------------------------------------------------------------------------------

// Median cut: boxes of colours split at the median of their widest channel
// until there are as many as entries; each entry is its box's average.
std::vector<u32> medianCut(const std::vector<u32>& colours, int entries, bool withAlpha)
{
    struct SBox {
        std::vector<u32> c;
    };
    auto channel = [](u32 c, int k) { return (int)((c >> (8 * k)) & 255); };
    const int channels = withAlpha ? 4 : 3;
    // Returns the channel with the largest spread and leaves that spread in range. On a tie the
    // lower channel stays, and alpha competes only when withAlpha is set.
    auto widest = [&](const SBox& b, int& range) {
        int best = 0;
        range = -1;
        for (int k = 0; k < channels; k++) {
            int lo = 255, hi = 0;
            for (u32 c : b.c) {
                lo = std::min(lo, channel(c, k));
                hi = std::max(hi, channel(c, k));
            }
            if (hi - lo > range) {
                range = hi - lo;
                best = k;
            }
        }
        return best;
    };
    std::vector<SBox> boxes(1);
    boxes[0].c = colours;
    // Each pass splits the box with the widest spread. pickRange starts at 0, so a box of one
    // repeated colour is not split, and the loop ends early when a picture has fewer colours than
    // entries.
    while ((int)boxes.size() < entries) {
        int pick = -1, pickRange = 0, pickChannel = 0;
        for (int i = 0; i < (int)boxes.size(); i++) {
            int range;
            const int k = widest(boxes[i], range);
            if (boxes[i].c.size() > 1 && range > pickRange) {
                pick = i;
                pickRange = range;
                pickChannel = k;
            }
        }
        if (pick < 0)
            break;
        std::vector<u32>& c = boxes[pick].c;
        // The split is by count, not by value, and duplicates are kept, so frequent colours pull
        // entries towards themselves. With reds 10, 20, 200 and 210 and two entries, the halves
        // {10, 20} and {200, 210} average to 15 and 205 after rounding.
        std::sort(c.begin(), c.end(), [&](u32 a, u32 b) { return channel(a, pickChannel) < channel(b, pickChannel); });
        SBox upper;
        // The upper half is copied out before c is cut short, and boxes grows last, because c
        // refers to an element of boxes that push_back may move.
        upper.c.assign(c.begin() + c.size() / 2, c.end());
        c.resize(c.size() / 2);
        boxes.push_back(std::move(upper));
    }
    std::vector<u32> palette;
    for (const SBox& b : boxes) {
        u64 sum[4] = {0, 0, 0, 0};
        for (u32 c : b.c)
            for (int k = 0; k < 4; k++)
                sum[k] += channel(c, k);
        u32 entry = 0;
        // With no colours at all the one box is empty; dividing by 1 then gives an entry of zeros
        // instead of a division by zero.
        const u64 n = b.c.size() ? b.c.size() : 1;
        for (int k = 0; k < 4; k++)
            entry |= (u32)((sum[k] + n / 2) / n) << (8 * k);
        if (!withAlpha)
            entry |= 0xFF000000u;
        palette.push_back(entry);
    }
    // Callers write the palette at its full size, so entries left over by an early end are filled:
    // transparent black with alpha, opaque black without.
    while ((int)palette.size() < entries)
        palette.push_back(withAlpha ? 0 : 0xFF000000u);
    return palette;
}

// Colours as 0xAABBGGRR words (red in the low byte, as RGBA bytes read).
u32 packed(const u8* c)
{
    return (u32)c[0] | (u32)c[1] << 8 | (u32)c[2] << 16 | (u32)c[3] << 24;
}

// Squared distance over three or four channels; at most 4 * 255 * 255 = 260100, so an int is
// enough. The comparison is strict, so the lowest index wins among equal entries. palettise stores
// the result in a byte, which limits palettes to 256 entries.
int nearest(const std::vector<u32>& palette, u32 c, bool withAlpha)
{
    int best = 0, bestDistance = 0x7FFFFFFF;
    for (int i = 0; i < (int)palette.size(); i++) {
        int d = 0;
        for (int k = 0; k < (withAlpha ? 4 : 3); k++) {
            const int e = (int)((palette[i] >> (8 * k)) & 255) - (int)((c >> (8 * k)) & 255);
            d += e * e;
        }
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// A palette for every level's texels, the texels as its indices, level after level.
void palettise(const std::vector<SLevel>& levels, int entries, bool withAlpha, std::vector<u32>& palette,
               std::vector<Bytes>& indices, const std::vector<u32>* shownAs = nullptr)
{
    // All levels are gathered into one list because they share one palette. Without alpha the top
    // byte is forced to 255, so texels that differ only in alpha count as the same colour.
    std::vector<u32> all;
    for (const SLevel& l : levels)
        for (size_t i = 0; i < l.rgba.size(); i += 4)
            all.push_back(packed(&l.rgba[i]) | (withAlpha ? 0 : 0xFF000000u));
    palette = medianCut(all, entries, withAlpha);
    // shownAs, when given, stands in for the palette during matching only. It must list its
    // colours in the palette's order, since the index found in it is used as an index into the
    // palette.
    const std::vector<u32>& compare = shownAs ? *shownAs : palette;
    indices.clear();
    for (const SLevel& l : levels) {
        Bytes idx;
        for (size_t i = 0; i < l.rgba.size(); i += 4)
            idx.push_back((u8)nearest(compare, packed(&l.rgba[i]) | (withAlpha ? 0 : 0xFF000000u), withAlpha));
        indices.push_back(std::move(idx));
    }
}

// ---- Console colours -------------------------------------------------------------------------------

u16 rgb565(u32 c)
{
    // Keeps the top 5, 6 and 5 bits and moves red from the low byte to the high bits: opaque red
    // 0xFF0000FF becomes 0xF800. Alpha is dropped.
    return (u16)(((c & 0xFF) >> 3) << 11 | (((c >> 8) & 0xFF) >> 2) << 5 | ((c >> 16) & 0xFF) >> 3);
}

u16 rgb5a3(u32 c)
{
    const u32 r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF, a = c >> 24;
    // From 224 up, the 3-bit alpha would be 7, which is fully opaque anyway, so the form without
    // alpha is used and each colour gets 5 bits. Below that, colours drop to 4 bits: alpha 128 is
    // stored as 4, which shown5a3 reads back as 145.
    if (a >= 224)
        return (u16)(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
    return (u16)((a >> 5) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4);
}

// The colour a console palette entry shows, to map texels against.
u32 shown565(u16 v)
{
    // Scaling by 255 / 31 and 255 / 63 makes the largest field value come out as 255, so white
    // stays white.
    const u32 r = ((v >> 11) & 31) * 255 / 31, g = ((v >> 5) & 63) * 255 / 63, b = (v & 31) * 255 / 31;
    return r | g << 8 | b << 16 | 0xFF000000u;
}

u32 shown5a3(u16 v)
{
    if (v & 0x8000) {
        const u32 r = ((v >> 10) & 31) * 255 / 31, g = ((v >> 5) & 31) * 255 / 31, b = (v & 31) * 255 / 31;
        return r | g << 8 | b << 16 | 0xFF000000u;
    }
    // 4-bit colours are multiplied by 17, which takes 15 to 255; the 3-bit alpha is scaled by 255
    // / 7.
    const u32 r = ((v >> 8) & 15) * 17, g = ((v >> 4) & 15) * 17, b = (v & 15) * 17, a = ((v >> 12) & 7) * 255 / 7;
    return r | g << 8 | b << 16 | a << 24;
}

// ---- DXT blocks ------------------------------------------------------------------------------------

u16 to565(const int* c)
{
    return (u16)((c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3);
}

void from565(u16 v, int* c)
{
    c[0] = ((v >> 11) & 31) * 255 / 31;
    c[1] = ((v >> 5) & 63) * 255 / 63;
    c[2] = (v & 31) * 255 / 31;
}

// The 16 texels of the block at (bx, by), edge texels repeated for a level
// smaller than a block.
void blockTexels(const SLevel& l, int bx, int by, u8 out[16][4])
{
    for (int i = 0; i < 16; i++) {
        // In a 2 x 2 level, columns 2 and 3 read column 1 and rows 2 and 3 read row 1. The clamp
        // keeps the copy inside rgba for levels that do not fill a block.
        const int x = std::min(bx * 4 + i % 4, l.width - 1), y = std::min(by * 4 + i / 4, l.height - 1);
        memcpy(out[i], &l.rgba[(y * l.width + x) * 4], 4);
    }
}

// An 8-byte colour block (little-endian colours, indices from the low bits).
// With punchThrough, texels whose alpha is below 128 take the transparent
// index of the three-colour mode.
void encodeColourBlock(const u8 texels[16][4], bool punchThrough, u8* out)
{
    bool transparent[16];
    bool anyTransparent = false;
    for (int i = 0; i < 16; i++) {
        transparent[i] = punchThrough && texels[i][3] < 128;
        anyTransparent |= transparent[i];
    }
    // The ends: the bounding box of the opaque colours, along the diagonal
    // whose direction follows how green moves with red and blue.
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0}, mean[3] = {0, 0, 0}, n = 0;
    for (int i = 0; i < 16; i++) {
        if (transparent[i])
            continue;
        n++;
        for (int k = 0; k < 3; k++) {
            lo[k] = std::min(lo[k], (int)texels[i][k]);
            hi[k] = std::max(hi[k], (int)texels[i][k]);
            mean[k] += texels[i][k];
        }
    }
    // Reached only with punchThrough, and it must return here because the means below divide by n.
    if (n == 0) {
        memset(out, 0, 4);
        memset(out + 4, 0xFF, 4);   // every texel transparent (colour 0 = colour 1, index 3)
        return;
    }
    for (int k = 0; k < 3; k++)
        mean[k] /= n;
    // Only the signs of these two sums matter. If red falls while green rises, covRG is negative
    // and the red ends are swapped, so the line runs along the other diagonal of the box; blue is
    // treated the same way.
    int covRG = 0, covBG = 0;
    for (int i = 0; i < 16; i++) {
        if (transparent[i])
            continue;
        const int g = texels[i][1] - mean[1];
        covRG += (texels[i][0] - mean[0]) * g;
        covBG += (texels[i][2] - mean[2]) * g;
    }
    int a[3] = {hi[0], hi[1], hi[2]}, b[3] = {lo[0], lo[1], lo[2]};
    if (covRG < 0)
        std::swap(a[0], b[0]);
    if (covBG < 0)
        std::swap(a[2], b[2]);
    u16 c0 = to565(a), c1 = to565(b);
    const bool fourColours = !anyTransparent;
    // The decoder picks the mode from the order of the two ends: c0 above c1 means four colours,
    // otherwise three colours and a transparent index. Swapping the ends keeps the same line, so
    // for an opaque block 0x001F and 0xF800 are simply stored with 0xF800 first.
    if (fourColours ? c0 < c1 : c0 > c1)
        std::swap(c0, c1);
    int palette[4][3];
    from565(c0, palette[0]);
    from565(c1, palette[1]);
    // In three-colour mode the search stops before index 3, so an opaque texel cannot be given the
    // transparent index.
    const int choices = (fourColours && c0 != c1) ? 4 : 3;
    for (int k = 0; k < 3; k++) {
        if (choices == 4) {
            palette[2][k] = (2 * palette[0][k] + palette[1][k]) / 3;
            palette[3][k] = (palette[0][k] + 2 * palette[1][k]) / 3;
        } else {
            palette[2][k] = (palette[0][k] + palette[1][k]) / 2;
            palette[3][k] = 0;
        }
    }
    out[0] = (u8)c0;
    out[1] = (u8)(c0 >> 8);
    out[2] = (u8)c1;
    out[3] = (u8)(c1 >> 8);
    for (int row = 0; row < 4; row++) {
        u8 bits = 0;
        for (int x = 0; x < 4; x++) {
            const int i = row * 4 + x;
            int best = 0;
            if (transparent[i]) {
                best = 3;
            } else if (fourColours && c0 == c1) {
                best = 0;   // equal ends read as the three-colour mode: index 3 would be transparent
            } else {
                int bestDistance = 0x7FFFFFFF;
                for (int p = 0; p < choices; p++) {
                    int d = 0;
                    for (int k = 0; k < 3; k++)
                        d += (palette[p][k] - texels[i][k]) * (palette[p][k] - texels[i][k]);
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = p;
                    }
                }
            }
            // The leftmost texel takes the lowest two bits: indices 1, 0, 0, 3 in a row give 1 | 3
            // << 6 = 0xC1.
            bits |= (u8)(best << (2 * x));
        }
        out[4 + row] = bits;
    }
}

// Writes the two alpha ends, then sixteen 3-bit indices. The larger end goes first because that
// order selects the mode with six steps between the ends; for 255 and 0, index 2 stands for 6 *
// 255 / 7 = 218. When all alphas are equal, every candidate is the same and index 0 wins, which
// reads as the first end in either mode.
void encodeDXT5Alpha(const u8 texels[16][4], u8* out)
{
    int lo = 255, hi = 0;
    for (int i = 0; i < 16; i++) {
        lo = std::min(lo, (int)texels[i][3]);
        hi = std::max(hi, (int)texels[i][3]);
    }
    int alphas[8] = {hi, lo};
    for (int k = 1; k < 7; k++)
        alphas[k + 1] = hi > lo ? ((7 - k) * hi + k * lo) / 7 : hi;
    out[0] = (u8)hi;
    out[1] = (u8)lo;
    u64 bits = 0;
    for (int i = 0; i < 16; i++) {
        int best = 0, bestDistance = 256;
        for (int p = 0; p < 8; p++) {
            const int d = std::abs(alphas[p] - texels[i][3]);
            if (d < bestDistance) {
                bestDistance = d;
                best = p;
            }
        }
        bits |= (u64)best << (3 * i);
    }
    // The 48 index bits go out low byte first, so texel 0 is in the lowest bits of the first byte.
    for (int b = 0; b < 6; b++)
        out[2 + b] = (u8)(bits >> (8 * b));
}

Bytes encodeDXTLevel(const SLevel& l, int type)
{
    // A level narrower or lower than 4 texels still needs one whole block, hence the minimum of 1;
    // blockTexels fills it by repeating the edge.
    const int bw = std::max(1, l.width / 4), bh = std::max(1, l.height / 4);
    Bytes out;
    for (int by = 0; by < bh; by++)
        for (int bx = 0; bx < bw; bx++) {
            u8 texels[16][4];
            blockTexels(l, bx, by, texels);
            u8 block[16] = {};
            if (type == eTextureTypeDXT1 || type == eTextureTypeGCCompressed) {
                encodeColourBlock(texels, true, block);
                out.insert(out.end(), block, block + 8);
                continue;
            }
            if (type == eTextureTypeDXT3) {
                // Alpha is rounded to 4 bits, 128 becoming (128 * 15 + 127) / 255 = 8, and the
                // first texel of each pair takes the low half of the byte.
                for (int i = 0; i < 16; i++)
                    block[i / 2] |= (u8)(((texels[i][3] * 15 + 127) / 255) << (4 * (i & 1)));
            } else {
                encodeDXT5Alpha(texels, block);
            }
            // Alpha already has its own 8 bytes here, so the colours are coded without
            // punch-through and land in the second half of the block.
            encodeColourBlock(texels, false, block + 8);
            out.insert(out.end(), block, block + 16);
        }
    return out;
}

// ---- Console levels ---------------------------------------------------------------------------------

Bytes tiled(u32 gxFormat, const Bytes& rows, int width, int height)
{
    Bytes out(consoleLevelSize(gxFormat, width, height), 0);
    tileTexels(gxFormat, rows.data(), width, height, out.data());
    return out;
}

// Maps a console texture type to the tile format it is stored in. The default also catches types
// that are not console types, so callers test isConsoleTextureType first.
u32 consoleFormatOf(int type)
{
    switch (type) {
    case 11: return GX_TF_CMPR;
    case 17: return GX_TF_RGBA8;
    case 18: case 19: return GX_TF_C8;
    case 42: return GX_TF_C4;
    case 56: return GX_TF_I8;
    default: return GX_TF_IA8;   // 59
    }
}

Bytes encodeConsoleData(int type, const std::vector<SLevel>& levels)
{
    Bytes out;
    if (type == 18 || type == 19 || type == 42) {
        const int entries = type == 42 ? 16 : 256;
        const bool alpha = type != 18;
        // The palette first, in the console's entries; texels are mapped to
        // the colours the entries show.
        std::vector<u32> palette;
        std::vector<Bytes> indices;
        // The first pass is needed for its palette; its indices are replaced by the second pass,
        // once the colours the entries really show are known.
        palettise(levels, entries, alpha, palette, indices);
        std::vector<u32> shown;
        for (u32 c : palette) {
            const u16 v = type == 18 ? rgb565(c) : rgb5a3(c);
            // Palette entries are stored high byte first, unlike the header's words from putWord.
            out.push_back((u8)(v >> 8));
            out.push_back((u8)v);
            shown.push_back(type == 18 ? shown565(v) : shown5a3(v));
        }
        // Rounding moves the entries, so the closest one can change: a 565 red of 200 is stored as
        // 25 and shows as 205. This pass cuts the same colours the same way, so the palette
        // already written and the shown list still match the new indices entry for entry.
        palettise(levels, entries, alpha, palette, indices, &shown);
        for (size_t k = 0; k < levels.size(); k++) {
            Bytes rows = indices[k];
            if (type == 42) {
                // Two indices share a byte, the even texel in the high half: 3 followed by 10
                // gives 0x3A.
                Bytes packedRows((rows.size() + 1) / 2, 0);
                for (size_t i = 0; i < rows.size(); i++)
                    packedRows[i / 2] |= (u8)((rows[i] & 15) << (i & 1 ? 0 : 4));
                rows = packedRows;
            }
            append(out, tiled(consoleFormatOf(type), rows, levels[k].width, levels[k].height));
        }
        return out;
    }
    for (const SLevel& l : levels) {
        const int n = l.width * l.height;
        if (type == 17) {
            Bytes level(consoleLevelSize(GX_TF_RGBA8, l.width, l.height), 0);
            tileRGBA8(l.rgba.data(), l.width, l.height, level.data());
            append(out, level);
        } else if (type == 11) {
            // The blocks are built in plain row order first and only then rearranged into the
            // console's tiles.
            const Bytes blocks = encodeDXTLevel(l, type);
            Bytes level(consoleLevelSize(GX_TF_CMPR, l.width, l.height), 0);
            dxt1ToConsoleTiles(blocks.data(), l.width, l.height, level.data());
            append(out, level);
        } else {
            Bytes rows;
            for (int i = 0; i < n; i++) {
                const u8* c = &l.rgba[i * 4];
                // With type 59 each texel is two bytes, alpha before luminance; the other type
                // that comes here gets luminance alone.
                if (type == 59)
                    rows.push_back(c[3]);
                rows.push_back(luminance(c));
            }
            append(out, tiled(consoleFormatOf(type), rows, l.width, l.height));
        }
    }
    return out;
}

// ---- The other types -----------------------------------------------------------------------------------

Bytes encodeEngineData(int type, const std::vector<std::vector<SLevel>>& faces)
{
    Bytes out;
    const std::vector<SLevel>& levels = faces[0];
    // These types use the first face only. The palette comes first as 256 RGB triples, then 256
    // alpha bytes for type 8, then the indices of all levels; type 2 puts its alpha bytes after
    // all the indices. A 16 x 16 picture without mip levels takes 768 + 256 + 256 = 1280 bytes for
    // type 8 or type 2.
    if (type == 1 || type == 2 || type == 8) {
        std::vector<u32> palette;
        std::vector<Bytes> indices;
        // Type 2 carries alpha in its own plane: its palette is of colours alone.
        palettise(levels, 256, type == 8, palette, indices);
        for (u32 c : palette)
            for (int k = 0; k < 3; k++)
                out.push_back((u8)(c >> (8 * k)));
        if (type == 8)
            for (u32 c : palette)
                out.push_back((u8)(c >> 24));
        for (const Bytes& idx : indices)
            append(out, idx);
        if (type == 2)
            for (const SLevel& l : levels)
                for (size_t i = 3; i < l.rgba.size(); i += 4)
                    out.push_back(l.rgba[i]);
        return out;
    }
    // Each face is written with all its levels before the next face begins.
    for (const std::vector<SLevel>& face : faces) {
        for (const SLevel& l : face) {
            if (type == 23 || type == 43 || type == 50) {
                append(out, encodeDXTLevel(l, type));
                continue;
            }
            for (size_t i = 0; i < l.rgba.size(); i += 4) {
                const u8* c = &l.rgba[i];
                if (type == eTextureTypeXYNormalMap) {
                    out.push_back(c[0]);   // x, the low byte
                    out.push_back(c[1]);   // y
                } else {
                    // putWord stores the low byte first, so the bytes in the file are blue, green,
                    // red, alpha.
                    putWord(out, (u32)c[3] << 24 | (u32)c[0] << 16 | (u32)c[1] << 8 | c[2]);
                }
            }
        }
    }
    return out;
}

} // namespace

int maxTextureMipLevels(int type, int width, int height)
{
    int minW = 1, minH = 1;
    if (isConsoleTextureType(type)) {
        STileShape shape;
        consoleTileShape(consoleFormatOf(type), shape);
        minW = shape.width;
        minH = shape.height;
    }
    int levels = 0;
    // Both sides must still hold a whole tile, so the shorter one ends the chain. A 32 x 8 picture
    // gets 16 x 4, 8 x 2 and 4 x 1, three levels, as an engine type, but only one level if the
    // tile is 8 x 4.
    while ((width >> (levels + 1)) >= minW && (height >> (levels + 1)) >= minH && (width >> (levels + 1)) >= 1 &&
           (height >> (levels + 1)) >= 1)
        levels++;
    return levels;
}

bool writeTextureFile(const u8* const* faces, int width, int height, const STextureWriteOptions& options,
                      std::vector<u8>& out, String& error)
{
    const int type = options.type;
    const SAPITextureFormat format = {type, width, height, options.alphaKind, options.mipLevels, 0, 0};
    // These three checks come before the picture is read and before out is touched, so a refusal
    // here leaves out as it was. makeLevels and the encoders rely on them for their sizes.
    if (!isLoadableTextureType(type)) {
        error.printf("type %d is not a texture type the game loads", type);
        return false;
    }
    if (!isValidTextureSize(format)) {
        error.printf("%d x %d with %d mip levels is not a texture size (powers of two up to %d)", width, height,
                     options.mipLevels, (int)kMaxTextureSize);
        return false;
    }
    if (options.mipLevels > maxTextureMipLevels(type, width, height)) {
        error.printf("%d mip levels go below the smallest level of %s (at most %d)", options.mipLevels,
                     getTextureTypeName(type), maxTextureMipLevels(type, width, height));
        return false;
    }
    // faces must hold this many pictures, six for a type of class 2, each of width * height * 4
    // bytes; they are read without further checks.
    const int faceCount = getTextureClassForTextureType(type) == 2 ? kCubeFaces : 1;
    std::vector<std::vector<SLevel>> levels;
    for (int f = 0; f < faceCount; f++)
        levels.push_back(makeLevels(faces[f], width, height, options.mipLevels));

    out.clear();
    putWord(out, 7);
    appendAssetBuildDependencyList(out, options.dependencies);
    // After the dependency list come seven words with the same values, in the same order, as the
    // fields of format above, including its two zeros.
    putWord(out, (u32)type);
    putWord(out, (u32)width);
    putWord(out, (u32)height);
    putWord(out, (u32)options.alphaKind);
    putWord(out, (u32)options.mipLevels);
    putWord(out, 0);
    putWord(out, 0);
    const Bytes data = isConsoleTextureType(type) ? encodeConsoleData(type, levels[0]) : encodeEngineData(type, levels);
    // The encoders and textureFileDataSize work out the size separately, so a change to a type's
    // layout has to be made in both. On this failure out already holds the header; callers should
    // use it only after true.
    if ((int)data.size() != textureFileDataSize(format)) {
        error.printf("%s data came to %d bytes, not %d", getTextureTypeName(type), (int)data.size(),
                     textureFileDataSize(format));
        return false;
    }
    append(out, data);
    return true;
}
