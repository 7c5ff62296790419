/*
 * Answers questions about a texture from its type number and size: its name, its cube class,
 * whether it can be loaded, and how many bytes it takes in memory or in a file. isValidTextureSize
 * is the gate: the file and level sizes are computed in plain int without checks, so a format has
 * to pass it first. Memory and file sizes are separate rules because the palettes differ, 1024
 * bytes in memory against 768 in a file for types 1 and 2. textureFileDataSize picks the rule for
 * a type and relies on the other size functions for the levels.
 */
#include "platform/gx/texture_formats.h"

#include "core/memory/gtfo.h"

// Indexed directly by type number, so an entry's position is its meaning: inserting a name in the
// middle would rename the types after it.
static const char* const kTextureTypeNames[eTextureTypeCount] = {
    "(unknown format)", "paletted (24)", "8-bit w/ opac map", "32-bit", "16-bit (565)", "16-bit (4444)",
    "PS2 paletted (24)", "PS2 32-bit", "paletted (32)", "PS2 paletted (32)", "PS2 paletted (4)", "GC compressed",
    "XBOX DXT3", "XBOX paletted (24)", "XBOX paletted (32)", "XBOX 32-bit", "(unknown format)", "GC 32-bit",
    "GC paletted (24)", "GC paletted (32)", "Render texture", "Render cube map", "XBOX2 32-bit", "Win32 DXT3",
    "Cube map 32-bit", "XBOX cube map paletted (24)", "XBOX2 DXT3", "XBOX2 cube map 8888", "XBOX2 DXN",
    "PSP 32-bit", "PSP 16-bit", "PSP 16-bit+alpha", "PSP DXT3", "PSP Paletted (32)", "PSP Paletted (24)",
    "PSP paletted (4)", "(unknown format)", "PS3 DXT3", "PS3 cube map 8888", "PS3 32-bit", "XBOX2 DXT1",
    "(unknown format)", "GC paletted (4)", "Win32 DXT1", "PS3 DXT1", "(unknown format)", "(unknown format)",
    "Win32 XY Normal Map", "XBOX2 XY Normal Map", "PS3 XY Normal Map", "Win32 DXT5", "XBOX2 DXT5", "PS3 DXT5",
    "Wii cube map 8888", "XBOX2 cube map DXT1", "8-bit Grayscale", "GC 8-bit Grayscale",
    "XBOX2 YUY2 Little Endian Linear", "XBOX2 cube map 8888 lin", "GC 8-bit Grayscale+Alpha",
};

const char* getTextureTypeName(int type)
{
    // The type is a plain int, so values outside 0 to 59 must be caught before they index the
    // table.
    if (type < 0 || type >= eTextureTypeCount)
        return "(unknown format)";
    return kTextureTypeNames[type];
}

int getTextureClassForTextureType(int type)
{
    switch (type) {
    case 21: case 24: case 25: case 27: case 38: case 53: case 54: case 58:
        // Class 2 is what makes getMemorySizeInBytes multiply the texels by six faces.
        return 2;
    default:
        return 0;
    }
}

bool isConsoleTextureType(int type)
{
    switch (type) {
    case 11: case 17: case 18: case 19: case 42: case 56: case 59:
        return true;
    default:
        return false;
    }
}

bool isLoadableTextureType(int type)
{
    switch (type) {
    case 1: case 2: case 3: case 8: case 23: case 24: case 43: case 47: case 50: case 53:
        return true;
    default:
        // Types not listed here fall to the console's own set, so a type added to
        // isConsoleTextureType becomes loadable as well.
        return isConsoleTextureType(type);
    }
}

static bool isPowerOfTwoUpTo(int v, int limit)
{
    // v & (v - 1) clears the lowest set bit, leaving zero only for a power of two: 64 & 63 is 0,
    // but 96 & 95 is 64. Zero would pass that test, hence v > 0.
    return v > 0 && v <= limit && (v & (v - 1)) == 0;
}

static int log2Of(int powerOfTwo)
{
    int n = 0;
    // Doubles until the value is reached, so 64 gives 6. The caller has already limited the value
    // to 1024, which keeps the shift small.
    while ((1 << n) < powerOfTwo)
        n++;
    return n;
}

bool isValidTextureSize(const SAPITextureFormat& f)
{
    if (!isPowerOfTwoUpTo(f.width, kMaxTextureSize) || !isPowerOfTwoUpTo(f.height, kMaxTextureSize))
        return false;
    // The smaller side sets the limit: 256 x 64 allows 6 levels below the top, because 64 >> 6 is
    // 1 and a seventh would be 0.
    const int smaller = f.width < f.height ? f.width : f.height;
    return f.mipLevels >= 0 && f.mipLevels <= log2Of(smaller);
}

// ---- The memory size rule --------------------------------------------------------------

struct STexelSize {
    int bits;
    int paletteBytes;
};

// A bits value of 0 marks a type without a size here, which getMemorySizeInBytes reports as 0
// bytes.
static STexelSize texelSizeOf(int type)
{
    switch (type) {
    case 3: case 7: case 15: case 17: case 24: case 29: case 53:
        return {32, 0};
    case 4: case 5: case 30: case 31: case 47: case 59:
        return {16, 0};
    case 2:
        // Sixteen bits stand for two separate planes, one index byte and one opacity byte a texel.
        return {16, 1024};
    case 1: case 8: case 13: case 14: case 25: case 33: case 34:
        return {8, 1024};
    case 18: case 19:
        return {8, 512};
    case 12: case 23: case 32: case 50: case 55: case 56:
        return {8, 0};
    case 35:
        return {4, 64};
    case 42:
        return {4, 32};
    case 11: case 43:
        return {4, 0};
    default:
        return {0, 0};
    }
}

int SAPITextureFormat::getMemorySizeInBytes() const
{
    const STexelSize size = texelSizeOf(type);
    if (size.bits == 0 || width <= 0 || height <= 0)
        return 0;
    // Wide arithmetic: the record may come from a caller before any check.
    s64 texels = 0;
    const s64 top = (s64)width * height;
    // Each level has a quarter of the texels of the one above: 64 x 64 with two more levels is
    // 4096 + 1024 + 256 = 5376. The bound of 62 keeps the shift valid when mipLevels is absurdly
    // large.
    for (int k = 0; k <= mipLevels && 2 * k < 62; k++)
        texels += top >> (2 * k);
    if (getTextureClassForTextureType(type) == 2)
        texels *= kCubeFaces;
    // The palette is added after the face multiplication, so it counts once. Multiplying by bits
    // before dividing by 8 keeps the half bytes of 4-bit types until the total is known.
    const s64 bytes = texels * size.bits / 8 + size.paletteBytes;
    // The result is an int, so a larger byte count is held at the maximum instead of being cut to
    // a wrong small or negative number.
    return bytes > 0x7FFFFFFF ? 0x7FFFFFFF : (int)bytes;
}

int SAPITextureFormat::getMipLevelOffset(int) const
{
    switch (type) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12:
    case 13: case 14: case 15: case 16: case 17: case 18: case 19: case 20: case 21: case 23: case 24: case 25:
    case 29: case 30: case 31: case 32: case 33: case 34: case 35: case 36: case 42: case 43: case 46: case 47:
    case 50: case 53: case 56: case 59:
        GTFO("Unhandled texture type");
    default:
        return -1;
    }
}

// ---- File data ---------------------------------------------------------------------------------

int dxtTextureSize(const SAPITextureFormat& f)
{
    const int blockBytes = f.type == eTextureTypeDXT1 ? 8 : 16;
    int size = 0;
    for (int k = 0; k <= f.mipLevels; k++) {
        // A side under 4 texels still takes one block. A 16 x 16 DXT1 texture with mipLevels 4 has
        // 16 + 4 + 1 + 1 + 1 = 23 blocks, or 184 bytes.
        const int bw = (f.width >> k) / 4, bh = (f.height >> k) / 4;
        size += (bw > 1 ? bw : 1) * (bh > 1 ? bh : 1) * blockBytes;
    }
    return size;
}

int consoleTexturePaletteSize(int type)
{
    return type == 18 || type == 19 ? 512 : type == 42 ? 32 : 0;
}

int consoleTextureLevelSize(int type, int width, int height, int level)
{
    const int texels = (width >> level) * (height >> level);
    switch (type) {
    case 11: case 42: return texels / 2;
    case 17: return texels * 4;
    case 59: return texels * 2;
    default: return texels;   // 18, 19, 56
    }
}

static int texelCount(const SAPITextureFormat& f)
{
    int n = 0;
    for (int k = 0; k <= f.mipLevels; k++)
        n += (f.width >> k) * (f.height >> k);
    return n;
}

int textureFileDataSize(const SAPITextureFormat& f)
{
    switch (f.type) {
    case 1: return kTextureFilePaletteSize + texelCount(f);
    // The 256 alpha bytes follow the 768 colour bytes, which makes the same 1024 as the palette in
    // memory.
    case 8: return kTextureFilePaletteSize + 256 + texelCount(f);
    case 2: return kTextureFilePaletteSize + 2 * texelCount(f);
    // These types have no palette, so file and memory sizes agree, six cube faces included.
    case 3: case 24: case 47: case 53: return f.getMemorySizeInBytes();
    case 23: case 43: case 50: return dxtTextureSize(f);
    default:
        break;
    }
    // Must come before the level sum, since consoleTextureLevelSize would count an unknown type as
    // one byte a texel.
    if (!isConsoleTextureType(f.type))
        return -1;
    // The palette counts once, before the levels: type 42 at 32 x 32 without further levels is 32
    // + 512 = 544 bytes.
    int size = consoleTexturePaletteSize(f.type);
    for (int k = 0; k <= f.mipLevels; k++)
        size += consoleTextureLevelSize(f.type, f.width, f.height, k);
    return size;
}
