// The engine's texture types as the graphics processor samples them. The
// console's own layouts (11, 17, 18, 19, 42, 56, 59) are used as stored; the
// others are turned into one at upload: DXT1 into the console's compressed
// format (the same blocks, reordered), everything else into 32-bit RGBA8
// tiles, exactly. A cube map keeps its six faces one after another and is
// sampled as a flat texture through its first face.
#include <math.h>
#include <string.h>

#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "platform/gx/texture_formats.h"
#include "platform/gx/texture_tiles.h"
#include "platform/gx/wiirend_internal.h"

// Starts from the RGBA8 conversion defaults, so the types converted to RGBA8 return early and the
// console layouts change only what differs before leaving the switch. `out` is overwritten even
// when the type is unknown and the result is false. A nonzero `tlutEntries` is what marks a format
// as indexed for `CGXTexture::load`.
bool nativeTextureOf(int type, SNativeTexture& out)
{
    out = SNativeTexture{GX_TF_RGBA8, GX_TL_RGB5A3, 0, 1, eConvertToRGBA8};
    switch (type) {
    case 1: case 2: case 3: case 8: case 23: case 47: case 50:
        return true;
    case 24: case 53:
        out.faces = kCubeFaces;
        return true;
    case 43:
        out.gxFormat = GX_TF_CMPR;
        out.conversion = eConvertDXT1ToCMPR;
        return true;
    case 4:
        // Allocated for in-place data; nothing uploads it.
        out.gxFormat = GX_TF_RGB565;
        out.conversion = eConvertNone;
        return true;
    case 11: out.gxFormat = GX_TF_CMPR; break;
    case 17: out.gxFormat = GX_TF_RGBA8; break;
    case 56: out.gxFormat = GX_TF_I8; break;
    case 59: out.gxFormat = GX_TF_IA8; break;
    case 18: out.gxFormat = GX_TF_C8; out.tlutFormat = GX_TL_RGB565; out.tlutEntries = 256; break;
    case 19: out.gxFormat = GX_TF_C8; out.tlutEntries = 256; break;
    case 42: out.gxFormat = GX_TF_C4; out.tlutEntries = 16; break;
    default:
        return false;
    }
    // Only the console layouts that broke out of the switch get here. Types 19 and 42 keep the
    // default RGB5A3 palette format, while 18 replaced it.
    out.conversion = eConvertCopy;
    return true;
}

// `mipLevels` counts the levels after the base, so 0 still gives one level. Sides that shift down
// to zero count as 1, since a size can be asked for with a chain that `allocate` has not
// shortened. The total covers all faces and is rounded up to 32 bytes, so 40 becomes 64.
int nativeImageSize(const SNativeTexture& native, int width, int height, int mipLevels)
{
    int size = 0;
    for (int k = 0; k <= mipLevels; k++) {
        const int w = width >> k, h = height >> k;
        size += consoleLevelSize(native.gxFormat, w > 0 ? w : 1, h > 0 ? h : 1);
    }
    return (size * native.faces + 31) & ~31;
}

// ---- Decoding the engine's layouts into RGBA bytes ------------------------------------------

static void colour565(u16 v, u8* out)
{
    out[0] = (u8)(((v >> 11) & 31) * 255 / 31);
    out[1] = (u8)(((v >> 5) & 63) * 255 / 63);
    out[2] = (u8)((v & 31) * 255 / 31);
    out[3] = 255;
}

static u16 loadLE16(const u8* p)
{
    return (u16)(p[0] | p[1] << 8);
}

// The four colours of a DXT colour block; with fourColours false (DXT1 when
// the first colour is not above the second) the last is transparent black.
static void dxtPalette(const u8* block, bool alwaysFourColours, u8 palette[4][4])
{
    const u16 c0 = loadLE16(block), c1 = loadLE16(block + 2);
    colour565(c0, palette[0]);
    colour565(c1, palette[1]);
    // The raw 16-bit values are compared, not the expanded colours. With c0 = 0xF800 (red) and c1
    // = 0x001F (blue) there are four colours, and the third is (170, 0, 85).
    const bool four = alwaysFourColours || c0 > c1;
    for (int i = 0; i < 3; i++) {
        if (four) {
            palette[2][i] = (u8)((2 * palette[0][i] + palette[1][i]) / 3);
            palette[3][i] = (u8)((palette[0][i] + 2 * palette[1][i]) / 3);
        } else {
            palette[2][i] = (u8)((palette[0][i] + palette[1][i]) / 2);
            palette[3][i] = 0;
        }
    }
    palette[2][3] = 255;
    palette[3][3] = four ? 255 : 0;
}

// Sixteen texels of one DXT3 (16-byte) or DXT5 block.
static void decodeDXTAlphaBlock(const u8* block, int type, u8 out[16][4])
{
    u8 palette[4][4];
    dxtPalette(block + 8, true, palette);
    // The colour half follows the 8 alpha bytes. Its last four bytes hold one row each, two bits
    // per texel, with the leftmost texel in the lowest bits.
    for (int i = 0; i < 16; i++)
        memcpy(out[i], palette[(block[12 + i / 4] >> (2 * (i % 4))) & 3], 4);
    if (type == eTextureTypeDXT3) {
        for (int i = 0; i < 16; i++) {
            // Each byte holds two texels, the low nibble first. Multiplying by 17 spreads 0..15
            // over 0..255 exactly, so 8 becomes 136.
            const int a = (block[i / 2] >> (4 * (i & 1))) & 15;
            out[i][3] = (u8)(a * 17);
        }
        return;
    }
    const int a0 = block[0], a1 = block[1];
    int alphas[8] = {a0, a1};
    // When a0 > a1, six steps fill entries 2 to 7; 255 and 0 give 218 as the first. Otherwise only
    // four steps are made, and the last two entries are fixed at 0 and 255.
    for (int k = 1; k < 7 && a0 > a1; k++)
        alphas[k + 1] = ((7 - k) * a0 + k * a1) / 7;
    if (a0 <= a1) {
        for (int k = 1; k < 5; k++)
            alphas[k + 1] = ((5 - k) * a0 + k * a1) / 5;
        alphas[6] = 0;
        alphas[7] = 255;
    }
    // The 16 three-bit indices span 48 bits, lowest byte first, so the cast to `u64` must come
    // before the shift.
    u64 bits = 0;
    for (int b = 0; b < 6; b++)
        bits |= (u64)block[2 + b] << (8 * b);
    for (int i = 0; i < 16; i++)
        out[i][3] = (u8)alphas[(bits >> (3 * i)) & 7];
}

static void decodeDXTLevel(const u8* blocks, int type, int width, int height, u8* rgba)
{
    // A level smaller than a block still takes one whole 16-byte block. A 2x2 level therefore
    // decodes 16 texels, and the bounds test below keeps only the 4 inside it.
    const int bw = width / 4 > 1 ? width / 4 : 1, bh = height / 4 > 1 ? height / 4 : 1;
    for (int by = 0; by < bh; by++) {
        for (int bx = 0; bx < bw; bx++) {
            u8 texels[16][4];
            decodeDXTAlphaBlock(blocks + (by * bw + bx) * 16, type, texels);
            for (int i = 0; i < 16; i++) {
                const int x = bx * 4 + i % 4, y = by * 4 + i / 4;
                if (x < width && y < height)
                    memcpy(rgba + ((size_t)y * width + x) * 4, texels[i], 4);
            }
        }
    }
}

// Rebuilds the third component of a unit normal, with bytes 0..255 standing for -1..1. Rounding
// can push x and y outside the unit circle, so a negative remainder counts as zero: (255, 128)
// gives 128.
static u8 normalZ(u8 x, u8 y)
{
    const float fx = x / 127.5f - 1.0f, fy = y / 127.5f - 1.0f;
    const float zz = 1.0f - fx * fx - fy * fy;
    const float z = zz > 0.0f ? sqrtf(zz) : 0.0f;
    const int v = (int)(z * 127.5f + 127.5f + 0.5f);
    return (u8)(v > 255 ? 255 : v);
}

// Where the engine's data of one level begins, and how the level reads.
struct SSourceCursor {
    int texels;   // texels of the earlier levels (faces included)
    int blocks;   // bytes of the earlier DXT levels
};

// Writes w * h tightly packed RGBA texels for one level. Palettized and uncompressed types find
// their data through `at.texels`, the DXT types through `at.blocks`.
static void decodeLevel(int type, const SAPITexture& t, const SSourceCursor& at, int w, int h, u8* rgba)
{
    const int n = w * h;
    switch (type) {
    case 1: case 2: case 8: {
        const u8* indices = t.pixels + at.texels;
        for (int i = 0; i < n; i++) {
            const u8* entry = t.palette + indices[i] * 3;
            u8* o = rgba + i * 4;
            o[0] = entry[0];
            o[1] = entry[1];
            o[2] = entry[2];
            // The palette block holds the three-byte colours first and one alpha byte per entry
            // after them. Type 2 takes alpha from its opacity plane instead, at the same texel
            // offset as the index.
            o[3] = type == 2 ? t.opacityMap[at.texels + i] : t.palette[kTextureFilePaletteSize + indices[i]];
        }
        break;
    }
    case 3: case 24: case 53: {
        // The cast comes before the addition, so the offset counts 32-bit words. Alpha is in the
        // top byte: 0x80FF4020 becomes (255, 64, 32, 128).
        const u32* words = (const u32*)t.pixels + at.texels;
        for (int i = 0; i < n; i++) {
            const u32 c = words[i];
            u8* o = rgba + i * 4;
            o[0] = (u8)(c >> 16);
            o[1] = (u8)(c >> 8);
            o[2] = (u8)c;
            o[3] = (u8)(c >> 24);
        }
        break;
    }
    case 47: {
        const u16* values = (const u16*)t.pixels + at.texels;
        for (int i = 0; i < n; i++) {
            const u8 x = (u8)values[i], y = (u8)(values[i] >> 8);
            u8* o = rgba + i * 4;
            o[0] = x;
            o[1] = y;
            o[2] = normalZ(x, y);
            o[3] = 255;
        }
        break;
    }
    case 23: case 50:
        decodeDXTLevel(t.pixels + at.blocks, type, w, h, rgba);
        break;
    }
}

static void convertToRGBA8(const CGXTexture& record, const SAPITexture& t, u8* image)
{
    const int type = record.format;
    // Sized for the base level and reused, as every later level is smaller.
    u8* rgba = (u8*)ourMalloc(record.width * record.height * 4);
    if (!rgba)
        GTFO("Out of texture heap space");
    // The cursor is not reset between faces, because each face's whole mip chain follows the
    // previous one in the source.
    SSourceCursor at = {0, 0};
    const int faces = getTextureClassForTextureType(type) == 2 ? kCubeFaces : 1;
    for (int face = 0; face < faces; face++) {
        for (int k = 0; k <= record.mipLevels; k++) {
            const int w = record.width >> k, h = record.height >> k;
            decodeLevel(type, t, at, w, h, rgba);
            tileRGBA8(rgba, w, h, image);
            // The destination advances by whole tiles but the source by actual texels, so the two
            // offsets drift apart on levels smaller than a tile.
            image += consoleLevelSize(GX_TF_RGBA8, w, h);
            at.texels += w * h;
            const int bw = w / 4 > 1 ? w / 4 : 1, bh = h / 4 > 1 ? h / 4 : 1;
            at.blocks += bw * bh * 16;
        }
    }
    ourFree(rgba);
}

// Source blocks are 8 bytes each, with at least one per level. A 4x4 level uses 8 source bytes,
// while the output still moves on by the full console level size.
static void convertDXT1(const CGXTexture& record, const u8* blocks, u8* image)
{
    for (int k = 0; k <= record.mipLevels; k++) {
        const int w = record.width >> k, h = record.height >> k;
        const int bw = w / 4 > 1 ? w / 4 : 1, bh = h / 4 > 1 ? h / 4 : 1;
        dxt1ToConsoleTiles(blocks, w, h, image);
        blocks += bw * bh * 8;
        image += consoleLevelSize(GX_TF_CMPR, w, h);
    }
}

void convertTextureToNative(const CGXTexture& record, const SAPITexture& source, u8* image)
{
    // Clears the rounding at the end and whatever the levels leave unwritten. `image` must hold
    // `record.imageSize` bytes.
    memset(image, 0, record.imageSize);
    SNativeTexture native;
    nativeTextureOf(record.format, native);
    // `upload` handles copied and unconvertible types itself, so anything that is not DXT1 is
    // taken as RGBA8 here. A new conversion kind needs its own branch.
    if (native.conversion == eConvertDXT1ToCMPR)
        convertDXT1(record, source.pixels, image);
    else
        convertToRGBA8(record, source, image);
}
