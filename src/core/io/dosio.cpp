/*
 * Finds files by name and fills a record with where their bytes lie, how many there are and how
 * they are compressed. getFileInfo asks the registered hooks, or the disc when there are none. The
 * staging-area lookup has the same signature as a hook; it tries its cache, then the platform
 * directory, then the common one, and remembers what it finds. The hook table, the staging cache
 * and the disc guard are plain globals shared by these functions, with no locking here.
 */
#include "core/io/dosio.h"

#include <stdio.h>
#include <string.h>

#include "console/dvd.h"
#include "core/codec/codec.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/woxiheap.h"
#include "core/text/strutil.h"

bool gShouldNotHitTheDisk;
bool gUsePods;
bool gUseStagingArea;
bool gCompressedStagingArea;

const char* const kStagingPlatformCode = "WII";

NameConcatFcn nameConcatHook = defaultNameConcatenationFcn;

namespace {

const int kMaxHooks = 5;
FileInfoHook gHooks[kMaxHooks];
int gHookCount;

ProfileTag gTagGetFileInfo("getFileInfo");
ProfileTag gTagGetLocalFileInfo("getLocalFileInfo");
ProfileTag gTagGetStagingAreaFileInfo("getStagingAreaFileInfo");

// One remembered staging-area file, keyed by the hash of the name asked for.
struct SStagingEntry {
    u32 hash;
    s32 storedSize;         // 0: the entry is empty
    s32 uncompressedSize;
    u16 compressionType;
    u16 common;             // 1: found in the common directory
};
static_assert(sizeof(SStagingEntry) == 16, "staging cache entries are 16 bytes");

const int kStagingEntries = 3000;
SStagingEntry* gStagingCache;
// The slot the next find is written to. Slots fill from the front, which lets a search stop at the
// first empty one.
int gStagingNext;

// Copies text into a buffer that must hold kMaxPath characters. A text that does not fit with its
// terminator leaves an empty string, not a cut one.
bool copyName(char* out, const char* text)
{
    size_t n = strlen(text);
    if (n >= kMaxPath) {
        out[0] = 0;
        return false;
    }
    memcpy(out, text, n + 1);
    return true;
}

void lowerCase(char* s)
{
    // The cast to u8 keeps characters above 127 from becoming negative table indexes.
    for (; *s; s++)
        *s = (char)gCharToLowerTable[(u8)*s];
}

SStagingEntry* stagingCache()
{
    if (!gStagingCache) {
        gStagingCache = (SStagingEntry*)ourMalloc(kStagingEntries * (int)sizeof(SStagingEntry));
        if (!gStagingCache)
            GTFO("Out of memory");
        // Zeroing marks every entry empty, since a stored size of 0 ends the search.
        memset(gStagingCache, 0, kStagingEntries * sizeof(SStagingEntry));
        gStagingNext = 0;
    }
    return gStagingCache;
}

// Looks for path (replacing the record's name), compressed first when the
// staging area keeps compressed files; the disc guard is off for the call.
bool findStagingFile(SFileInfo* info, const char* path)
{
    if (!copyName(info->name, path))
        return false;
    lowerCase(info->name);
    if (gCompressedStagingArea && getKVZFileInfo(info, getLocalFileInfo))
        return true;
    // The guard makes getLocalFileInfo print warnings; its old value is put back whatever the
    // result.
    bool guard = gShouldNotHitTheDisk;
    gShouldNotHitTheDisk = false;
    bool found = getLocalFileInfo(info);
    gShouldNotHitTheDisk = guard;
    return found;
}

} // namespace

bool defaultNameConcatenationFcn(char* out, int outSize, const char* dir, const char* name)
{
    if (!name)
        name = "";
    // An empty or null directory gives the name alone; "a" and "b" give "a\b". snprintf returns
    // the length it wanted to write, so a result of outSize or more means the text was cut.
    int n = dir && *dir ? snprintf(out, outSize, "%s\\%s", dir, name) : snprintf(out, outSize, "%s", name);
    if (n < 0 || n >= outSize) {
        out[0] = 0;
        return false;
    }
    return true;
}

bool SFileInfo::setName(const char* dir, const char* fileName)
{
    return nameConcatHook(name, (int)sizeof name, dir, fileName);
}

// ---- Hooks -------------------------------------------------------------------

void addGetFileInfoHook(FileInfoHook hook)
{
    if (gHookCount >= kMaxHooks)
        GTFO("addGetFileInfoHook - too many!");
    gHooks[gHookCount++] = hook;
}

// Removes the first entry equal to hook; one that was not registered changes nothing.
void removeGetFileInfoHook(FileInfoHook hook)
{
    for (int i = 0; i < gHookCount; i++) {
        if (gHooks[i] == hook) {
            // Closing the gap keeps the others in order, which matters because getFileInfo asks
            // them in that order.
            memmove(gHooks + i, gHooks + i + 1, (gHookCount - i - 1) * sizeof gHooks[0]);
            gHookCount--;
            return;
        }
    }
}

void resetGetFileInfoHooks()
{
    gHookCount = 0;
}

// Hooks replace the disc lookup rather than add to it: once one is registered, the disc is asked
// only if a hook does so itself. The first hook that finds the file ends the search.
bool getFileInfo(SFileInfo* info)
{
    PROFILE_ENTER(gTagGetFileInfo);
    info->compressionType = 0;
    bool found = false;
    if (gHookCount == 0) {
        found = getLocalFileInfo(info);
    } else {
        for (int i = 0; i < gHookCount && !found; i++)
            found = gHooks[i](info);
    }
    // A hook may leave the uncompressed size unset for a plain file; here it is made equal to the
    // stored size.
    if (found && info->compressionType == 0)
        info->uncompressedSize = info->storedSize;
    PROFILE_EXIT(gTagGetFileInfo);
    return found;
}

// ---- The disc ----------------------------------------------------------------

bool getLocalFileInfo(SFileInfo* info)
{
    if (!info || !info->name[0])
        return false;
    PROFILE_ENTER(gTagGetLocalFileInfo);
    // The guard only warns; the lookup goes on.
    if (gShouldNotHitTheDisk) {
        debugPrint("**WARNING** You are hitting the disk syncronously\n");
        debugPrintf("**WARNING** Querying for file info for %s\n", info->name);
    }
    // The result is kept in a variable so that every path from here reaches PROFILE_EXIT.
    bool found = false;
    char path[kMaxPath];
    // Slashes are changed in a copy, so the caller's name keeps its form and physicalName gets the
    // converted one.
    copyName(path, info->name);
    swapSlashesDosToUnix(path);
    s32 entry = DVDConvertPathToEntrynum(path);
    DVDFileInfo file;
    // The file is opened just to learn its length and closed again at once.
    if (entry >= 0 && DVDFastOpen(entry, &file)) {
        s32 length = (s32)file.length;
        DVDClose(&file);
        // A length of 2 GB or more turns negative in the cast and counts as not found.
        if (length >= 0) {
            copyName(info->physicalName, path);
            info->offset = 0;
            info->storedSize = length;
            info->uncompressedSize = length;
            info->compressionType = 0;
            info->location = eFileOnDisc;
            info->reserved[0] = info->reserved[1] = 0;
            info->discEntry = entry;
            found = true;
        }
    }
    PROFILE_EXIT(gTagGetLocalFileInfo);
    return found;
}

bool lookUpFile(const char* dir, const char* name, SFileInfo* info)
{
    // Clearing the record first leaves zero in the fields that a hook does not set.
    memset(info, 0, sizeof *info);
    return info->setName(dir, name) && getFileInfo(info);
}

int dosFileLength(const char* dir, const char* name)
{
    SFileInfo info;
    // For a compressed file this is the size after decoding, not the size on disc; -1 means not
    // found.
    return lookUpFile(dir, name, &info) ? info.uncompressedSize : -1;
}

// ---- Compressed files --------------------------------------------------------

bool getKVZFileInfo(SFileInfo* info, FileInfoHook lookup)
{
    int nameLength = (int)strlen(info->name);
    // Leaves room for the four added characters and the terminator.
    if (nameLength + 4 >= kMaxPath) {
        debugPrintf("Filename %s is too long to append '.kvz' - skipping compressed version.\n", info->name);
        return false;
    }
    memcpy(info->name + nameLength, ".kvz", 5);
    bool found = lookup(info);
    if (found) {
        CInStreamRawFile raw;
        u8 header[12];
        if (!raw.open(*info)) {
            debugPrintf("Couldn't open %s after getLocalFileInfo confirmed its existence!\n", info->name);
            found = false;
        } else if (raw.read(header, 12) != 12) {
            debugPrintf("Error reading KVZ header from %s!\n", info->name);
            found = false;
        } else if (memcmp(header, "kvz", 4) != 0) {
            debugPrintf("First four bytes of KVZ header from %s weren't \"kvz\"!\n", info->name);
            found = false;
        } else {
            // Little-endian fields, read byte by byte.
            int version = header[4] | header[5] << 8;
            int type = header[6] | header[7] << 8;
            // Widening to u32 before the shifts keeps a high top byte from overflowing int; E8 03
            // 00 00 gives 1000.
            s32 size = (s32)((u32)header[8] | (u32)header[9] << 8 | (u32)header[10] << 16 | (u32)header[11] << 24);
            if (version != 0) {
                debugPrintf("KVZ header version for %s was %d (expected %d)!\n", info->name, version, 0);
                found = false;
            } else if (size < 0) {
                debugPrintf("Error reading KVZ header from %s!\n", info->name);
                found = false;
            } else if (!getCompressionTypeName(type)) {
                // Every loader of the file decodes it by this type.
                debugPrintf("KVZ header of %s names unknown compression type %d!\n", info->name, type);
                found = false;
            } else {
                info->compressionType = type;
                info->uncompressedSize = size;
                // Steps past the header: a 500-byte file at offset 0 becomes 488 bytes at offset
                // 12.
                info->storedSize -= 12;
                info->offset += 12;
            }
        }
        raw.close();
    }
    // The suffix is cut off again on success and failure alike, so the caller sees the name it
    // passed in.
    info->name[nameLength] = 0;
    return found;
}

// ---- The staging area --------------------------------------------------------

bool getStagingAreaFileInfoCached(SFileInfo* info)
{
    SStagingEntry* cache = stagingCache();
    // The hash ignores case, so names that differ only in case share an entry.
    u32 hash = computeStringHashIgnoreCase(info->name, 0);
    for (int i = 0; i < kStagingEntries && cache[i].storedSize != 0; i++) {
        const SStagingEntry& e = cache[i];
        if (e.hash != hash)
            continue;
        char physical[kMaxPath];
        // The path is rebuilt from the name and the common flag, which keeps the entries small.
        int n = e.common ? snprintf(physical, sizeof physical, "editdata\\staging\\common\\%s", info->name)
                         : snprintf(physical, sizeof physical, "editdata\\staging\\%s\\%s", kStagingPlatformCode, info->name);
        if (n < 0 || n >= (int)sizeof physical)
            return false;
        lowerCase(physical);
        swapSlashesDosToUnix(physical);
        copyName(info->physicalName, physical);
        info->offset = 0;
        info->storedSize = e.storedSize;
        info->uncompressedSize = e.uncompressedSize;
        info->compressionType = e.compressionType;
        info->location = eFileOnDisc;
        info->reserved[0] = info->reserved[1] = 0;
        info->discEntry = 0;
        return true;
    }
    return false;
}

bool getStagingAreaFileInfo(SFileInfo* info)
{
    PROFILE_ENTER(gTagGetStagingAreaFileInfo);
    bool found = getStagingAreaFileInfoCached(info);
    if (!found) {
        char asked[kMaxPath];
        // findStagingFile overwrites the record's name with each path it tries; this copy feeds
        // the second try and the cache key, and is put back afterwards.
        copyName(asked, info->name);
        char platformDir[kMaxPath];
        char path[kMaxPath];
        appendPath("editData\\staging", kStagingPlatformCode, platformDir);
        appendPath(platformDir, asked, path);
        found = findStagingFile(info, path);
        bool common = false;
        if (!found) {
            appendPath("editData\\staging\\common", asked, path);
            found = common = findStagingFile(info, path);
        }
        copyName(info->name, asked);
        // Empty files and misses are not remembered, because a stored size of 0 would mark the
        // slot empty and end later searches there. They are looked up on the disc each time.
        if (found && info->storedSize > 0) {
            SStagingEntry* cache = stagingCache();
            SStagingEntry& e = cache[gStagingNext];
            e.hash = computeStringHashIgnoreCase(asked, 0);
            e.storedSize = info->storedSize;
            e.uncompressedSize = info->compressionType ? info->uncompressedSize : info->storedSize;
            e.compressionType = (u16)info->compressionType;
            e.common = common ? 1 : 0;
            // After slot 2999 the next find goes to slot 0, replacing the oldest entry.
            if (++gStagingNext >= kStagingEntries) {
                debugPrint("Staging area entry cache wrapped\n");
                gStagingNext = 0;
            }
        }
    }
    PROFILE_EXIT(gTagGetStagingAreaFileInfo);
    return found;
}

// Forgets the remembered files; the next staging lookup allocates a fresh, zeroed cache. Call it
// when staged files may have changed, since a cached entry is not checked against the disc.
void killFileInfoCache()
{
    ourFree(gStagingCache);
    gStagingCache = nullptr;
    gStagingNext = 0;
}
