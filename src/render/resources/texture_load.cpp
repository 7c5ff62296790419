// The ".tex" loaders: the stream loader (files and package chunks), the
// background loader over the asynchronous load manager, the names that stand
// for render targets, the package entry, and the streaming textures whose
// texels belong to the caller.
#include <stdio.h>
#include <string.h>

#include <new>

#include "core/io/dosio.h"
#include "core/io/file_path_manip.h"
#include "core/io/woxstream_file.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"
#include "framework/asset_build_list.h"
#include "platform/asyncload.h"
#include "platform/gx/render_texture_sizes.h"
#include "render/resources/mini3d.h"
#include "render/resources/texture_cache_internal.h"

enum {
    kTextureVersion = 7,
    // Seven 32-bit words, read straight over SAPITextureFormat, so that struct's field order and
    // size have to match the file.
    kFormatBytes = 28,
    // The background loader's first read: the version word, the dependency
    // list and the format. A list too long for it is loaded synchronously.
    kAsyncHeaderBytes = 256,
};

// ---- Small helpers ---------------------------------------------------------------------------------

static bool readExactly(CInStream& in, void* buffer, int n)
{
    // Zero bytes succeed without touching the stream, so an empty part of a file does not count as
    // a short read.
    return n == 0 || in.read(buffer, n) == n;
}

// Moves the stream on by n bytes: a seek where the stream can, else reading.
static bool skipBytes(CInStream& in, int n)
{
    // Nothing to skip is a success, while a negative count is a failure.
    if (n <= 0)
        return n == 0;
    const int before = in.tell();
    // The seek is believed only when tell confirms the new position; otherwise the bytes are read
    // and thrown away, 600 of them as 256, 256 and 88.
    if (before >= 0 && in.seek(n, 1) > 0 && in.tell() == before + n)
        return true;
    u8 scratch[256];
    while (n > 0) {
        const int chunk = n < (int)sizeof scratch ? n : (int)sizeof scratch;
        if (in.read(scratch, chunk) != chunk)
            return false;
        n -= chunk;
    }
    return true;
}

// A size of zero or less still asks for one byte, so a null block can only mean that memory ran
// out. Callers use the result unchecked.
static u8* allocateOrDie(int size, const char* message)
{
    u8* block = (u8*)ourMalloc(size > 0 ? size : 1);
    if (!block)
        GTFO("%s", message);
    return block;
}

// The first five format words into the host's order (the last two are
// copied as stored).
static void fixFormatWords(SAPITextureFormat& f)
{
    FixBytes(f.type);
    FixBytes(f.width);
    FixBytes(f.height);
    FixBytes(f.alphaKind);
    FixBytes(f.mipLevels);
}

// The file's 32-bit texels (little-endian) into the host's order.
static void fixWords(u8* data, int size)
{
    u32* words = (u32*)data;
    // Only whole words are turned; up to three bytes left over at the end stay as they were.
    for (int i = 0; i < size / 4; i++)
        FixBytes(words[i]);
}

// Builds each value from its two bytes, low byte first, so the result is right on a host of either
// byte order: 34 12 becomes 0x1234. An odd last byte is left alone.
static void fixHalfWords(u8* data, int size)
{
    for (int i = 0; i + 1 < size; i += 2) {
        const u16 v = (u16)(data[i] | data[i + 1] << 8);
        memcpy(data + i, &v, 2);
    }
}

// Each texture a level loads is named: a routine line, kept for --verbose.
static void printLoading(const char* what, const STextureEntry& e)
{
    if (e.format.mipLevels > 0)
        debugDetail(DEBUG_CHANNEL_TEXTURE, "%s '%s': %dx%d %s %d miplevels\n", what, e.name, e.format.width,
                    e.format.height, getTextureTypeName(e.format.type), e.format.mipLevels);
    else
        debugDetail(DEBUG_CHANNEL_TEXTURE, "%s '%s': %dx%d %s\n", what, e.name, e.format.width, e.format.height,
                    getTextureTypeName(e.format.type));
}

static void copyName(STextureEntry& e, const char* name)
{
    // A name that is already the entry's own buffer is left alone, since strncpy must not copy a
    // buffer onto itself. strncpy adds no terminator when it fills its limit, hence the explicit
    // zero.
    if (name != e.name) {
        strncpy(e.name, name, sizeof e.name - 1);
        e.name[sizeof e.name - 1] = 0;
    }
}

bool gForceSkipFirstMIP;

// The rule of dropping the top level ("skipmip.yes"): never for a cube map,
// whose faces each have their own top level.
static bool dropsTopLevel(const STextureEntry& e)
{
    // Both sides must exceed 32, so 64x64 may drop to 32x32 but 64x32 stays whole. Asking for at
    // least one in mipLevels keeps the count from going below zero when dropTopLevel lowers it.
    const SAPITextureFormat& f = e.format;
    return gForceSkipFirstMIP && f.mipLevels >= 1 && getTextureClassForTextureType(f.type) != 2 && f.width > 32 &&
           f.height > 32;
}

// Rewrites the format to describe only what is kept: 256x128 with mipLevels 5 becomes 128x64 with
// 4. From then on skippedFirstMip is what tells undroppedFormat and droppedLevelBytes that the
// file holds more, so the flag and the format must change together.
static void dropTopLevel(STextureEntry& e)
{
    e.skippedFirstMip = 1;
    e.format.mipLevels--;
    e.format.width /= 2;
    e.format.height /= 2;
}

// The format of the texture before its top level was dropped.
static SAPITextureFormat undroppedFormat(const STextureEntry& e)
{
    SAPITextureFormat f = e.format;
    if (e.skippedFirstMip) {
        f.width *= 2;
        f.height *= 2;
        f.mipLevels++;
    }
    return f;
}

// Bytes before the data the loaders keep: the dropped top level of a type
// whose level 0 comes first.
static int droppedLevelBytes(const STextureEntry& e)
{
    if (!e.skippedFirstMip)
        return 0;
    const SAPITextureFormat& f = e.format;
    switch (f.type) {
    // The format is already halved, so the dropped level had four times its texels at four bytes
    // each. A 256x256 file now reads 128x128, and 128 * 128 * 16 gives the 262144 bytes of the old
    // top level.
    case 3: case 24: case 53: return f.width * f.height * 16;
    // The same sum for two bytes a texel.
    case 47: return f.width * f.height * 8;
    case 23: case 50: case 43: {
        // Block types are counted in 4x4 blocks of the original size, with at least one block each
        // way. For a format halved to 128x128 that is 64x64 blocks: 32768 bytes at 8 a block for
        // type 43, 65536 at 16 for the others.
        const int bw = 2 * f.width / 4, bh = 2 * f.height / 4;
        return (bw > 1 ? bw : 1) * (bh > 1 ? bh : 1) * (f.type == 43 ? 8 : 16);
    }
    // Types 1, 2 and 8 end here with 0, because their palette comes before the top level;
    // loadPalettedTexture works out its own skip.
    default:
        return isConsoleTextureType(f.type) ? consoleTextureLevelSize(f.type, 2 * f.width, 2 * f.height, 0) : 0;
    }
}

// ---- Special names -----------------------------------------------------------------------------

// A decimal number as the C library's atoi reads one (leading blanks, a
// sign, digits up to the first other character; none gives 0), kept in range.
static int numberAfter(const char* text)
{
    while (isWhiteSpace(*text))
        text++;
    bool negative = false;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    long long value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + (*text++ - '0');
        // Pinning the value one past the largest int keeps any number of further digits from
        // overflowing, and still lets a minus sign reach the smallest int. A positive value is cut
        // to 0x7FFFFFFF below.
        if (value > 0x7FFFFFFF)
            value = 0x80000000LL;
    }
    value = negative ? -value : value;
    return value > 0x7FFFFFFF ? 0x7FFFFFFF : (int)value;
}

// Recognises a name by its prefix and fills the entry without opening a file: "renderTexture2"
// becomes render target 2 if at least three have been created, and "renderTexture" alone means 0.
// A number out of range leaves the type at 0, so the answer is false and the name is treated as an
// ordinary file. The type is overwritten even when the answer is false, so call this before the
// format is read.
bool STextureEntry::checkSpecialType(const char* name)
{
    format.type = 0;
    if (__zevi_strnicmp(name, "renderTexture", 13) == 0) {
        const int n = numberAfter(name + 13);
        if (n >= 0 && n < renderTexturesCreated()) {
            format.type = eTextureTypeRenderTexture;
            hardwareTexture = n;
        }
    } else if (__zevi_strnicmp(name, "renderCubeMap", 13) == 0) {
        const int n = numberAfter(name + 13);
        if (n >= 0 && n < renderCubeMapsCreated()) {
            format.type = eTextureTypeRenderCubeMap;
            hardwareTexture = n;
        }
    } else if (__zevi_strnicmp(name, "directHandle", 12) == 0) {
        format.type = eTextureType32Bit;
        hardwareTexture = numberAfter(name + 12);
    }
    if (format.type == 0)
        return false;
    // No size is taken from the target or handle; zero marks it as not recorded here.
    format.width = format.height = 0;
    copyName(*this, name);
    return true;
}

// ---- The stream loader ----------------------------------------------------------------------------

// The console types' data, as stored: the palette and the levels in one
// block, uploaded as they are. A dropped top level is cut out after the
// palette. Answers false for a short read.
static bool loadConsoleTexture(STextureEntry& e, CInStream& in)
{
    const SAPITextureFormat full = undroppedFormat(e);
    // The whole file data is read, dropped level included, so the size comes from the format
    // before the drop.
    const int size = textureFileDataSize(full);
    u8* data = allocateOrDie(size, "loadOptimizedTextureGC::loadOptimized - Out of memory");
    const int palette = consoleTexturePaletteSize(full.type);
    // Both pointers lead into the one block, and palette stays null for a type that has none.
    e.palette = palette ? data : nullptr;
    e.pixels = data + palette;
    if (!readExactly(in, data, size))
        return false;
    const int dropped = droppedLevelBytes(e);
    // Closes the gap: palette, dropped level, rest becomes palette, rest. The two ranges can
    // overlap, which is why this is memmove.
    if (dropped)
        memmove(data + palette, data + palette + dropped, size - palette - dropped);
    e.upload();
    return true;
}

// Reads in file order: the palette, 256 more palette bytes for eTextureTypePaletted32, the index
// levels, then a second plane of equal size for eTextureTypeOpacityMap. A dropped top level has to
// be skipped at the head of each plane.
static bool loadPalettedTexture(STextureEntry& e, CInStream& in)
{
    const SAPITextureFormat& f = e.format;
    // Sizing the data as type 1 and taking off the palette leaves the bytes of one plane,
    // whichever of the three types this is.
    const int n = textureFileDataSize(SAPITextureFormat{1, f.width, f.height, 0, f.mipLevels, 0, 0}) -
                  kTextureFilePaletteSize;
    // One byte a texel over the original size: a format halved to 128x128 skips 128 * 128 * 4 =
    // 65536 bytes, the old 256x256 level.
    const int dropped = e.skippedFirstMip ? f.width * f.height * 4 : 0;
    e.palette = allocateOrDie(kTexturePaletteBlockSize, "STextureEntry::loadOptimized - Out of memory");
    if (!readExactly(in, e.palette, kTextureFilePaletteSize))
        return false;
    if (f.type == eTextureTypePaletted32) {
        if (!readExactly(in, e.palette + kTextureFilePaletteSize, 256))
            return false;
    } else {
        // The other types store no such bytes, so the end of the palette block is filled here and
        // upload finds the same layout for all three.
        memset(e.palette + kTextureFilePaletteSize, 255, 256);
    }
    if (!skipBytes(in, dropped))
        return false;
    e.pixels = allocateOrDie(n, "STextureEntry::loadOptimized - Out of memory");
    if (!readExactly(in, e.pixels, n))
        return false;
    if (f.type == eTextureTypeOpacityMap) {
        if (!skipBytes(in, dropped))
            return false;
        e.opacityMap = allocateOrDie(n, "STextureEntry::loadOptimized - Out of memory");
        if (!readExactly(in, e.opacityMap, n))
            return false;
    }
    e.upload();
    return true;
}

// Types whose data is one plane: 32-bit, DXT and the normal map.
static bool loadPlainTexture(STextureEntry& e, CInStream& in)
{
    // The format is already reduced if the top level was dropped, so this counts only the levels
    // kept, and the skip below passes over the other one.
    const int size = textureFileDataSize(e.format);
    if (!skipBytes(in, droppedLevelBytes(e)))
        return false;
    e.pixels = allocateOrDie(size, "STextureEntry::loadOptimized - Out of memory");
    if (!readExactly(in, e.pixels, size))
        return false;
    // Only data made of whole words or half words is put in host order; block-compressed data goes
    // to upload as read.
    if (e.format.type == 3 || e.format.type == 24 || e.format.type == 53)
        fixWords(e.pixels, size);
    else if (e.format.type == eTextureTypeXYNormalMap)
        fixHalfWords(e.pixels, size);
    e.upload();
    return true;
}

// Answers false in every case, so a loader can return its result directly. The slot is empty
// afterwards.
static bool failLoad(STextureEntry& e, const char* name)
{
    // The name first: emptying the slot clears it.
    FastString kept = name;
    emptyTextureSlot(e);
    debugText(DEBUG_CHANNEL_TEXTURE, "TEXTURE: Optimized version of '%s' - file is legacy or corrupt\n",
              (const char*)kept);
    return false;
}

static bool refuseType(STextureEntry& e, const char* name)
{
    FastString kept = name;
    // The type is saved for the message because emptying the slot clears the format too.
    const int type = e.format.type;
    emptyTextureSlot(e);
    debugText(DEBUG_CHANNEL_TEXTURE, "TEXTURE: WARNING - type %d for '%s' not supported on this platform\n", type,
              (const char*)kept);
    return false;
}

// Checks the version, passes the dependency list and reads the format, in that order. On success
// the stream stands at the first byte of texture data; loadOptimizedAsyncHeaderCallback depends on
// this when it takes the data offset from tell. On failure the format may already have been
// overwritten.
bool readTextureFileHeader(CInStream& in, SAPITextureFormat& format)
{
    u32 version = 0;
    if (!readExactly(in, &version, 4))
        return false;
    FixBytes(version);
    if (version != kTextureVersion || !readPastAssetBuildDependencyList(in))
        return false;
    if (!readExactly(in, &format, kFormatBytes))
        return false;
    fixFormatWords(format);
    return isValidTextureSize(format);
}

// Loads header and texels in one go from a stream. cacheControl must be set beforehand, since it
// decides whether the top level may be dropped and whether headerOnly is honoured. Any failure
// after the name check empties the slot.
bool STextureEntry::loadOptimized(const char* name, CInStream& in, bool headerOnly, bool fromPackage)
{
    if (checkSpecialType(name))
        GTFO("STextureEntry::loadOptimized - Special texture '%s' should not be handled this way", name);
    FastString kept = name;
    if (!readTextureFileHeader(in, format))
        return failLoad(*this, kept);
    // Refused before anything is allocated for it.
    if (!isLoadableTextureType(format.type))
        return refuseType(*this, kept);
    // Managed and header-only entries keep their full format. The drop has to come before
    // allocateHardware, so that the hardware texture is made for the reduced size.
    if (dropsTopLevel(*this) && cacheControl != eTextureManaged && !headerOnly)
        dropTopLevel(*this);
    copyName(*this, kept);
    printLoading(headerOnly ? "TEXTURE: Loading header" : "TEXTURE: Loading", *this);
    allocateHardware();
    if (cacheControl == eTextureManaged) {
        if (!fromPackage && format.mipLevels > 0 && format.width >= 2 && format.height >= 2)
            format.getMipLevelOffset(1);
        // A managed texture reads its texels even when only the header was asked for.
        headerOnly = false;
    }
    if (headerOnly)
        return true;

    bool ok;
    if (format.type == 1 || format.type == 2 || format.type == 8)
        ok = loadPalettedTexture(*this, in);
    else if (isConsoleTextureType(format.type))
        ok = loadConsoleTexture(*this, in);
    else
        ok = loadPlainTexture(*this, in);
    // The hardware texture exists by now, so a short read must empty the slot rather than leave it
    // half loaded.
    return ok ? true : failLoad(*this, kept);
}

bool loadTextureFile(STextureEntry& e, const char* name)
{
    if (!isRelativeDiscPath(name))
        return false;
    char file[kMaxPath];
    snprintf(file, sizeof file, "%s", name);
    changeExtension(file, ".tex");
    CInStreamFile in;
    if (!in.open("art", file, eFileModeBinary))
        return false;
    // The entry is given the name as the caller wrote it, not the one ending in ".tex".
    return e.loadOptimized(name, in, false, false);
}

// ---- The background loader -------------------------------------------------------------------------

static void loadOptimizedAsyncHeaderCallback(const SAsyncLoadRequest& request);
static void loadOptimizedAsyncDataCallback(const SAsyncLoadRequest& request);

// What a background load keeps between its two reads.
struct SAsyncTextureLoad {
    // The first request writes here, so the state must stay alive until the header callback has
    // run.
    u8 header[kAsyncHeaderBytes];
    // Size of the whole file, used to limit the first read and to reject a format that asks for
    // more data than there is.
    int fileSize;
    // Where the texture data starts in the file; zero until the header callback sets it.
    int dataOffset;
    // Kept for the second request, which is made after the first call's local path buffer is gone.
    FastString path;
};

static SAsyncTextureLoad* asyncStateOf(STextureEntry& e)
{
    return (SAsyncTextureLoad*)e.asyncLoad;
}

void endAsyncState(STextureEntry& e)
{
    // Deleting null does nothing, so this may be called before a state exists, as
    // loadSynchronously does when the file is not found.
    delete asyncStateOf(e);
    e.asyncLoad = nullptr;
}

// The slot emptied and the texture loaded synchronously instead.
static bool loadSynchronously(STextureEntry& e)
{
    FastString name = e.name;
    endAsyncState(e);
    // cacheTextureAsync has already copied this serial into the caller's handle. Emptying the slot
    // clears the entry, so the serial is put back to keep that handle matched to it, and the use
    // count is set again for the same caller.
    const u32 serial = e.serial;
    emptyTextureSlot(e);
    e.serial = serial;
    e.useCount = 1;
    return loadTextureFile(e, name);
}

// For failures that reading again would not cure: a bad header in a file that fitted the first
// read, or a file too short for its format.
static bool failAsync(STextureEntry& e)
{
    FastString name = e.name;
    endAsyncState(e);
    return failLoad(e, name);
}

// Runs twice for one texture. With a name it requests the header; loadOptimizedAsyncHeaderCallback
// then fills format and dataOffset and calls it again with null, and that pass allocates memory
// and requests the texels. True means that a read is under way or that the synchronous fallback
// succeeded.
bool STextureEntry::loadOptimizedAsync(const char* name, int priority)
{
    if (name) {
        if (checkSpecialType(name))
            GTFO("STextureEntry::loadOptimizedAsync - Special texture '%s' should not be handled this way", name);
        copyName(*this, name);
        char file[kMaxPath];
        snprintf(file, sizeof file, "art\\%s", name);
        changeExtension(file, ".tex");
        SFileInfo info;
        if (!isRelativeDiscPath(name) || !lookUpFile(nullptr, file, &info))
            return loadSynchronously(*this);
        SAsyncTextureLoad* state = new (std::nothrow) SAsyncTextureLoad;
        if (!state)
            GTFO("STextureEntry::loadOptimizedAsync - Out of memory");
        state->fileSize = info.uncompressedSize;
        state->dataOffset = 0;
        state->path = file;
        asyncLoad = state;
        SAsyncLoadRequest request;
        request.priority = priority;
        request.buffer = state->header;
        request.fileName = file;
        request.offset = 0;
        // A file shorter than the header buffer is asked for only what it has: 100 bytes for a
        // 100-byte file.
        request.length = state->fileSize < kAsyncHeaderBytes ? state->fileSize : kAsyncHeaderBytes;
        request.callback = loadOptimizedAsyncHeaderCallback;
        request.userData = this;
        // An empty file makes no request; the id 0 then takes the same failure path as a refused
        // request, since valid ids start at 1.
        asyncLoadId = request.length > 0 ? gAsyncLoadManager->request(request) : 0;
        if (asyncLoadId < 1) {
            FastString kept = this->name;
            endAsyncState(*this);
            emptyTextureSlot(*this);
            debugText(DEBUG_CHANNEL_TEXTURE,
                      "TEXTURE: Optimized version of '%s' - unable to begin asynchronous texture header read\n",
                      (const char*)kept);
            return false;
        }
        return true;
    }

    SAsyncTextureLoad* state = asyncStateOf(*this);
    if (dropsTopLevel(*this))
        dropTopLevel(*this);
    printLoading("TEXTURE: Loading asynchronously", *this);
    allocateHardware();

    SAsyncLoadRequest request;
    request.priority = priority;
    request.fileName = state->path;
    // A dropped level is passed over by starting further on. With data at 40 and a 256x256 top
    // level of 32-bit texels, the read starts at 40 + 262144 = 262184.
    request.offset = state->dataOffset + droppedLevelBytes(*this);
    request.callback = loadOptimizedAsyncDataCallback;
    request.userData = this;
    const int type = format.type;
    // The file has to hold everything its own format promises, dropped level included. This is
    // checked before the texel memory is allocated.
    const int dataSize = textureFileDataSize(undroppedFormat(*this));
    if (state->dataOffset + dataSize > state->fileSize)
        return failAsync(*this);
    if (type == 1 || type == 2 || type == 8) {
        if (skippedFirstMip) {
            debugPrintf("Cannot shrink asynchronously loaded paletted texture '%s' - it breaks up our read to skip a "
                        "mip level.",
                        this->name);
            debugPrintf("Loading synchronously instead. Standby for pain.\n");
            return loadSynchronously(*this);
        }
        // Bytes of one plane, worked out as in loadPalettedTexture.
        const int n = textureFileDataSize(SAPITextureFormat{1, format.width, format.height, 0, format.mipLevels, 0, 0}) -
                      kTextureFilePaletteSize;
        const int planes = type == 2 ? 2 * n : n;
        // Palette, index plane and, for type 2, opacity plane share one block, so a single read
        // can fill them.
        palette = allocateOrDie(planes + kTexturePaletteBlockSize, "STextureEntry::loadOptimizedAsync - Out of memory");
        pixels = palette + kTexturePaletteBlockSize;
        opacityMap = type == 2 ? pixels + n : nullptr;
        request.buffer = palette;
        // The file's palette is 256 bytes shorter than the palette block for types 1 and 2, so
        // their planes arrive 256 bytes too early and loadOptimizedAsyncDataCallback moves them
        // up. Type 8 stores the full block and lands in place.
        request.length = planes + (type == 8 ? kTexturePaletteBlockSize : kTextureFilePaletteSize);
    } else if (isConsoleTextureType(type)) {
        const int paletteBytes = consoleTexturePaletteSize(type);
        if (skippedFirstMip && paletteBytes) {
            // The dropped level lies between the palette and the rest.
            return loadSynchronously(*this);
        }
        const int size = textureFileDataSize(format);
        u8* block = allocateOrDie(size, "loadOptimizedTextureGC::loadOptimized - Out of memory");
        palette = paletteBytes ? block : nullptr;
        pixels = block + paletteBytes;
        request.buffer = block;
        request.length = size;
    } else if (type == 3 || type == 24 || type == 53 || type == 23 || type == 50 || type == 43 || type == 47) {
        const int size = textureFileDataSize(format);
        pixels = allocateOrDie(size, type == 23 || type == 50 || type == 47
                                         ? "STextureEntry::loadOptimized - Out of memory"
                                         : "STextureEntry::loadOptimizedAsync - Out of memory");
        request.buffer = pixels;
        request.length = size;
    } else {
        // Reached by a type that isLoadableTextureType accepts but none of the branches above can
        // read in one piece.
        debugText(DEBUG_CHANNEL_TEXTURE,
                  "TEXTURE: Cannot asynchronously load type %d for '%s' - attempting to load synchronously\n", type,
                  this->name);
        return loadSynchronously(*this);
    }
    asyncLoadId = gAsyncLoadManager->request(request);
    if (asyncLoadId < 1) {
        debugText(DEBUG_CHANNEL_TEXTURE,
                  "TEXTURE: failed to start async load for '%s' - attempting to load synchronously\n", this->name);
        return loadSynchronously(*this);
    }
    return true;
}

static void loadOptimizedAsyncHeaderCallback(const SAsyncLoadRequest& request)
{
    STextureEntry& e = *(STextureEntry*)request.userData;
    SAsyncTextureLoad* state = asyncStateOf(e);
    // The first read is over; the second one gets an id of its own.
    e.asyncLoadId = 0;
    // The header is read from the file's start, so the dependency list may
    // have any length that fits the first read.
    CInStreamMemory in(state->header, request.length);
    if (!readTextureFileHeader(in, e.format)) {
        // A full buffer from a larger file may only mean that the header did not fit: a 5000-byte
        // file with a 300-byte list is tried again synchronously, while a 200-byte file that fails
        // was seen whole and is given up.
        if (request.length == kAsyncHeaderBytes && state->fileSize > kAsyncHeaderBytes)
            loadSynchronously(e);   // a list longer than the first read
        else
            failAsync(e);
        return;
    }
    if (!isLoadableTextureType(e.format.type)) {
        FastString name = e.name;
        endAsyncState(e);
        refuseType(e, name);
        return;
    }
    // The buffer starts at byte 0 of the file, so the position in it is also the file offset. It
    // must be stored before the second pass, which reads it.
    state->dataOffset = in.tell();
    // The result can be ignored, as the second pass deals with the slot itself when it fails.
    e.loadOptimizedAsync(nullptr, request.priority);
}

static void loadOptimizedAsyncDataCallback(const SAsyncLoadRequest& request)
{
    STextureEntry& e = *(STextureEntry*)request.userData;
    printLoading("TEXTURE: Finished loading asynchronously", e);
    // The texels were read into the entry's own memory, not into the state, so the state can go
    // before they are used.
    endAsyncState(e);
    const int type = e.format.type;
    if (type == 1 || type == 2) {
        const int planes = request.length - kTextureFilePaletteSize;
        // The planes move up by 256 bytes first; filling the gap before that would overwrite their
        // start. Source and target overlap, hence memmove.
        memmove(e.palette + kTexturePaletteBlockSize, e.palette + kTextureFilePaletteSize, planes);
        memset(e.palette + kTextureFilePaletteSize, 255, 256);
        e.upload();
    } else if (type == 3 || type == 24 || type == 53) {
        fixWords(e.pixels, e.format.getMemorySizeInBytes());
        e.upload();
    } else if (type == eTextureTypeXYNormalMap) {
        fixHalfWords(e.pixels, request.length);
        e.upload();
    } else {
        // Type 8, block-compressed and console data need no change after the read.
        e.upload();
    }
    // Cleared only after upload, so the entry still carries a load id while its texels are being
    // prepared.
    e.asyncLoadId = 0;
}

bool CMini3D::cacheTextureAsync(textureStruct* h, int priority, String& error, CStrList& warnings)
{
    // Names that are found, empty or too long take the ordinary way.
    if (!h->name[0] || strnlen(h->name, sizeof h->name) >= sizeof h->name || findSlot(h))
        return cacheTexture(h, error, warnings);
    // The handle gets its slot and serial before loading starts, because the load may finish long
    // after this call returns.
    h->slot = findFreeSlot();
    STextureEntry& e = *getTextureCacheSlot(h->slot);
    h->slotSerial = e.serial;
    // A render target or direct handle is complete at once and needs no read.
    if (e.checkSpecialType(h->name))
        return true;
    e.cacheControl = eTextureStatic;
    if (e.loadOptimizedAsync(h->name, priority))
        return true;
    emptyTextureSlot(e);
    error.printf("'%s': Error loading file", h->name);
    return false;
}

// ---- Packages ------------------------------------------------------------------------------------

bool cacheOptimizedTexture(const char* name, bool managed, CInStream& in)
{
    // Tested here because setName treats a name that is too long as fatal, while a package texture
    // should only fail to load.
    if (strlen(name) > textureStruct::kMaxNameLength) {
        debugText(DEBUG_CHANNEL_TEXTURE, "TEXTURE: '%s': texture name is too long\n", name);
        return false;
    }
    textureStruct h;
    h.setName(name);
    STextureEntry* e = findSlot(&h);
    if (!e) {
        e = getTextureCacheSlot(findFreeSlot());
        // Set before the load, which reads it to decide about the top level.
        e->cacheControl = managed ? eTextureManaged : eTextureStatic;
        return e->loadOptimized(name, in, false, true);
    }
    if (e->cacheControl == eTextureStreaming) {
        debugPrintf("Texture %s already cached as streaming texture but is being changed to non-streaming.\n", name);
        // The stages may still hold this slot's hardware texture, which is about to be released.
        forgetTextureStages();
        // Only registered texels need this, and it must come before release, while hardwareTexture
        // still names the texture they were registered for.
        if (e->streamData && pAPIDLLunregisterTexture)
            pAPIDLLunregisterTexture(e->hardwareTexture);
        e->streamData = nullptr;
        e->release();
        e->cacheControl = managed ? eTextureManaged : eTextureStatic;
        return e->loadOptimized(name, in, false, true);
    }
    debugPrintf("WARNING: %s was already cached.  Not loading.\n", name);
    // Counts as success, with the stream left unread.
    return true;
}

void packageHandler_1tex(int, const char* chunkName, CInStream& in)
{
    // A texture that fails is only reported; the handler returns nothing that could stop the
    // package.
    if (!cacheOptimizedTexture(chunkName, false, in))
        debugPrintf("**WARNING** TEXTURE: the package texture '%s' did not load\n", chunkName);
}

// ---- Streaming textures ----------------------------------------------------------------------------

void CMini3D::cacheTextureHeader(textureStruct* h)
{
    STextureEntry* e = findSlot(h);
    if (!e) {
        const int index = findFreeSlot();
        e = getTextureCacheSlot(index);
        char file[kMaxPath];
        snprintf(file, sizeof file, "%s", h->name);
        changeExtension(file, ".tex");
        CInStreamFile in;
        // The true asks for the header alone: the entry gets its format and hardware texture, and
        // the texels come later through loadStreamingTexture. There is no error result, so a
        // failure here is fatal.
        if (!isRelativeDiscPath(h->name) || !in.open("art", file, eFileModeBinary) ||
            !e->loadOptimized(h->name, in, true, false))
            GTFO("CMini3D::cacheStreamingTexture - Unable to load %s\n", h->name);
        h->slot = index;
        h->slotSerial = e->serial;
        e->cacheControl = eTextureStreaming;
        e->streamData = nullptr;
        return;
    }
    if (e->cacheControl == eTextureStatic)
        debugText(DEBUG_CHANNEL_TEXTURE,
                  "TEXTURE: **WARNING** '%s' was requested to be streamed, but we already cached it as non-streaming\n",
                  h->name);
}

bool CMini3D::cacheTextureHeader(const SAPITextureFormat* format, textureStruct* h, String& error,
                                 CStrList& warnings)
{
    STextureEntry* e = findSlot(h);
    if (!e) {
        const int index = findFreeSlot();
        e = getTextureCacheSlot(index);
        // The caller's format replaces the file header, so no file is opened. It must be in place
        // before allocateHardware runs.
        e->format = *format;
        copyName(*e, h->name);
        e->cacheControl = eTextureStreaming;
        e->streamData = nullptr;
        e->allocateHardware();
        h->slot = index;
        h->slotSerial = e->serial;
        return true;
    }
    // An entry already cached this way is kept as it is; the format passed in is not compared with
    // it.
    if (e->cacheControl != eTextureManaged)
        return true;
    debugPrintf("TEXTURE: Converting texture %s from streaming into non-streaming\n", h->name);
    if (e->streamData && pAPIDLLunregisterTexture)
        pAPIDLLunregisterTexture(e->hardwareTexture);
    e->streamData = nullptr;
    e->cacheControl = eTextureStatic;
    e->release();
    const bool ok = loadTextureFile(*e, h->name);
    if (!ok)
        emptyTextureSlot(*e);
    return ok;
}

// Hands the caller's texels to the back end and keeps only the pointer. A non-null streamData
// means registered, so a second call without freeStreamingTexture between them is fatal. A slot
// that is not streaming is quietly left alone.
void CMini3D::loadStreamingTexture(textureStruct* h, unsigned char* texels)
{
    STextureEntry* e = getTextureCacheSlot(h->slot);
    if (!e || e->cacheControl != eTextureStreaming)
        return;
    if (e->streamData)
        GTFO("CMini3D::loadStreamingTexture - %s is already loaded", h->name);
    if (!pAPIDLLregisterTexture)
        GTFO("CMini3D::loadStreamingTexture - Not in hardware mode");
    pAPIDLLregisterTexture(e->hardwareTexture, texels);
    e->streamData = texels;
}

// Undoes loadStreamingTexture and must be paired with it: freeing what is not loaded is fatal. The
// caller's memory is not freed.
void CMini3D::freeStreamingTexture(textureStruct* h)
{
    STextureEntry* e = getTextureCacheSlot(h->slot);
    if (!e || e->cacheControl != eTextureStreaming)
        return;
    if (!e->streamData)
        GTFO("CMini3D::freeStreamingTexture - %s is not loaded", h->name);
    if (!pAPIDLLunregisterTexture)
        GTFO("CMini3D::freeStreamingTexture - Not in hardware mode");
    pAPIDLLunregisterTexture(e->hardwareTexture);
    // Null again, so new texels may be registered for the same entry.
    e->streamData = nullptr;
}
