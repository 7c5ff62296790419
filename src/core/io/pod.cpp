#include "core/io/pod.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "console/byte_order.h"
#include "core/codec/codec.h"
#include "core/containers/sorted_search.h"
#include "core/io/woxstream.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/woxiheap.h"
#include "core/text/strutil.h"

PodMessageLookupFcn gPodMessageLookup;

static CPod ourPodSystem;
CPod* gPod = &ourPodSystem;

namespace {

ProfileTag gTagPodGetFileInfo("CPod_getFileInfo");

const char* const kPlatformCode = "WII";
const char* const kEnglishCode = "en";

const char* podText(const char* key)
{
    return gPodMessageLookup ? gPodMessageLookup(key) : key;
}

void copyText(char* out, const u8* field)
{
    // The file's texts need not be terminated; the copy always is.
    memcpy(out, field, kPodTextSize);
    out[kPodTextSize - 1] = 0;
}

int compareNames(const void* a, const void* b)
{
    return __zevi_stricmp(((const fileEntryStruct*)a)->name, ((const fileEntryStruct*)b)->name);
}

int compareHashes(const void* a, const void* b)
{
    return compareNumbers((s32)((const fileEntryStruct*)a)->hash, (s32)((const fileEntryStruct*)b)->hash);
}

// ---- The lookup table's keys ----------------------------------------------------

// Eight bytes of a name with bit 0x20 set in each: a letter and its capital
// then read the same (so do a few other pairs, which the compare tells apart).
const u64 kNameCaseBits = 0x2020202020202020ull;

inline u64 loadNameWord(const char* p)
{
    u64 w;
    memcpy(&w, p, 8);
    return w;
}

inline u64 mixKeyWord(u64 h, u64 w)
{
    const unsigned __int128 m = (unsigned __int128)(h ^ w) * 0x9E3779B97F4A7C15ull;
    return (u64)m ^ (u64)(m >> 64);
}

// A hash of the name that names equal in any letter case share.
u32 lookupKeyOfName(const char* name, size_t length)
{
    u64 h = mixKeyWord(0x243F6A8885A308D3ull, length);
    size_t i = 0;
    for (; i + 8 <= length; i += 8)
        h = mixKeyWord(h, loadNameWord(name + i) | kNameCaseBits);
    if (i < length) {
        u64 w = 0;
        if (length >= 8) {
            w = loadNameWord(name + length - 8);   // the last eight, overlapping the word before
        } else {
            for (size_t j = 0; j < length; j++)
                w |= (u64)(u8)name[j] << (8 * j);
        }
        h = mixKeyWord(h, w | kNameCaseBits);
    }
    return (u32)(h ^ (h >> 32));
}

// Each of the eight bytes lowered as gCharToLowerTable lowers it ('A'-'Z' only).
inline u64 lowerNameWord(u64 w)
{
    const u64 low7 = w & 0x7f7f7f7f7f7f7f7full;
    const u64 fromA = low7 + 0x3f3f3f3f3f3f3f3full;    // top bit set from 'A' (0x41) up
    const u64 pastZ = low7 + 0x2525252525252525ull;    // and from '[' (0x5b) up
    const u64 upper = fromA & ~pastZ & ~w & 0x8080808080808080ull;
    return w | (upper >> 2);
}

inline bool sameNameWord(u64 a, u64 b)
{
    return a == b || lowerNameWord(a) == lowerNameWord(b);
}

// An archive chains only to another archive file in the disc root: a plain
// file name, no directory, drive or dot parts.
bool isPlainArchiveName(const char* name)
{
    if (!name[0] || !strcmp(name, ".") || !strcmp(name, ".."))
        return false;
    return !strpbrk(name, "/\\:");
}

} // namespace

// ---- One archive --------------------------------------------------------------

CPodFile::CPodFile()
    : version(0), priority(1000), word92(0), word96(1000), recordCount(0), hashMode(false), entryCount(0),
      entries(nullptr), nameTable(nullptr), nameTableSize(0), nameTableEnd(0), recordsEnd(0), lookup(nullptr),
      lookupShift(32), lookupMask(0), lookupMode(kLookupNone)
{
    physicalName[0] = text1[0] = text2[0] = text3[0] = nextArchive[0] = 0;
    physicalFile.discEntry = -1;
}

CPodFile::~CPodFile()
{
    dismount();
}

void CPodFile::dismount()
{
    ourFree(entries);
    entries = nullptr;
    ourFree(nameTable);
    nameTable = nullptr;
    ourFree(lookup);
    lookup = nullptr;
    lookupShift = 32;
    lookupMask = 0;
    lookupMode = kLookupNone;
    version = 0;
    text1[0] = text2[0] = text3[0] = nextArchive[0] = 0;
    entryCount = 0;
    nameTableSize = 0;
    nameTableEnd = recordsEnd = 0;
    recordCount = 0;
    word92 = 0;
    priority = 1000;
    word96 = 1000;
}

bool CPodFile::fail(char* error, const char* key)
{
    snprintf(error, kPodErrorSize, "%s", podText(key));
    dismount();
    return false;
}

bool CPodFile::mount(const char* name, char* error)
{
    dismount();
    physicalName[0] = 0;
    physicalFile.discEntry = -1;
    SFileInfo info;
    memset(&info, 0, sizeof info);
    if (!info.setName(nullptr, name) || !getLocalFileInfo(&info))
        return fail(error, "File not found");
    snprintf(physicalName, sizeof physicalName, "%s", info.physicalName);
    physicalFile.discEntry = info.discEntry;
    CInStreamFile in;
    if (!in.open(info, eFileModeBinary)) {
        snprintf(error, kPodErrorSize, "%s '%s'", podText("Unable to open file"), physicalName);
        dismount();
        return false;
    }
    bool mounted = readDirectory(in, info.storedSize, error);
    in.close();
    return mounted;
}

bool CPodFile::readDirectory(CInStream& in, int fileLength, char* error)
{
    dismount();
    u8 header[kPodHeaderSize5];
    if (in.seek(0, 0) != 1 || in.read(header, 4) != 4)
        return failIO(error);
    in.seek(0, 0);
    if (header[0] != 'P' || header[1] != 'O' || header[2] != 'D' || header[3] < '3' || header[3] > '5')
        return failCorrupt(error);
    int digit = header[3] - '0';
    int headerSize = digit == 5 ? kPodHeaderSize5 : kPodHeaderSize3;
    if (in.read(header, headerSize) != headerSize)
        return failIO(error);

    u32 count = loadLE32(header + kPodCountAt);
    if (count > kPodMaxEntries)
        return failCorrupt(error);
    copyText(text1, header + kPodText1At);
    copyText(text2, header + kPodText2At);
    copyText(text3, header + kPodText3At);
    if (digit == 5)
        copyText(nextArchive, header + kPodNextArchiveAt);
    word92 = loadLE32(header + kPodWord92At);
    word96 = loadLE32(header + kPodWord96At);
    priority = (s32)loadLE32(header + kPodPriorityAt);
    recordCount = loadLE32(header + kPodRecordCountAt);
    u32 directoryOffset = loadLE32(header + kPodDirectoryAt);
    u32 tableSize = loadLE32(header + kPodNameTableSizeAt);

    // The directory and the name table that follows it must lie inside the
    // file; that also bounds what is allocated for them. The table ends in a
    // terminator, so an archive without entries (and an empty table) is corrupt.
    int entrySize = digit == 3 ? kPodEntrySize3 : kPodEntrySize4;
    if (tableSize < count || (u64)tableSize > 256 * (u64)count || tableSize == 0)
        return failCorrupt(error);
    if ((u64)directoryOffset + (u64)count * entrySize + tableSize > (u64)(fileLength < 0 ? 0 : fileLength))
        return failCorrupt(error);

    version = digit * 100;
    entryCount = (int)count;
    entries = (fileEntryStruct*)ourMalloc(entryCount * (int)sizeof(fileEntryStruct));
    if (!entries)
        return fail(error, "Out of memory");
    if (in.seek((int)directoryOffset, 0) != 1)
        return failIO(error);
    // The name offsets, and whether each entry is damaged (its bytes outside
    // the file, or sizes or a compression type the file stream cannot read).
    u32* nameOffsets = (u32*)ourMalloc(entryCount * (int)sizeof(u32));
    u8* damaged = (u8*)ourMalloc(entryCount);
    if (!nameOffsets || !damaged) {
        ourFree(nameOffsets);
        ourFree(damaged);
        return fail(error, "Out of memory");
    }
    auto failWith = [&](bool (CPodFile::*failure)(char*)) {
        ourFree(nameOffsets);
        ourFree(damaged);
        return (this->*failure)(error);
    };
    for (int i = 0; i < entryCount; i++) {
        u8 raw[kPodEntrySize4];
        if (in.read(raw, entrySize) != entrySize)
            return failWith(&CPodFile::failIO);
        fileEntryStruct& e = entries[i];
        nameOffsets[i] = loadLE32(raw);
        e.name = nullptr;
        e.hash = 0;
        e.storedSize = (s32)loadLE32(raw + 4);
        e.offset = (s32)loadLE32(raw + 8);
        if (digit == 3) {
            e.uncompressedSize = e.storedSize;
            e.compressionType = eCompressionNone;
        } else {
            e.uncompressedSize = (s32)loadLE32(raw + 12);
            e.compressionType = (s32)loadLE32(raw + 16);
        }
        // An entry whose bytes lie outside the archive file, or whose sizes
        // or compression type the file stream cannot read, spoils only itself.
        damaged[i] = e.storedSize < 0 || e.offset < 0 || (s64)e.offset + e.storedSize > fileLength ||
                     e.uncompressedSize < 0 || e.compressionType < 0 || e.compressionType >= kCompressionTypeCount;
    }

    nameTableSize = (int)tableSize;
    nameTable = (char*)ourMalloc(nameTableSize);
    if (!nameTable) {
        ourFree(damaged);
        ourFree(nameOffsets);
        return fail(error, "Out of memory");
    }
    if (in.read(nameTable, nameTableSize) != nameTableSize)
        return failWith(&CPodFile::failIO);
    nameTableEnd = in.tell();
    s64 end = (s64)nameTableEnd + (s64)kPodRecordSize * recordCount;
    recordsEnd = end > 0x7fffffff ? 0x7fffffff : (int)end;
    if (!in.ok())
        return failWith(&CPodFile::failIO);

    // A name table that does not end in a terminator would let the last name
    // run on past the table.
    bool corrupt = nameTable[nameTableSize - 1] != 0;
    for (int i = 0; i < entryCount && !corrupt; i++) {
        if (nameOffsets[i] >= (u32)nameTableSize)
            corrupt = true;
        else
            entries[i].name = nameTable + nameOffsets[i];
    }
    if (corrupt)
        return failWith(&CPodFile::failCorrupt);
    // Each damaged entry on a line of its own, between the mounting line and
    // the line that ends it.
    bool anyDamaged = false;
    for (int i = 0; i < entryCount; i++) {
        if (damaged[i]) {
            markDamaged(entries[i], fileLength);
            anyDamaged = true;
        }
    }
    if (anyDamaged)
        debugPrint("\n");
    ourFree(damaged);
    ourFree(nameOffsets);
    sortEntries();
    return true;
}

void CPodFile::markDamaged(fileEntryStruct& e, int fileLength)
{
    debugPrintf("\nPOD: damaged entry '%s' in %s: %d bytes (%d uncompressed, compression type %d) at %d, "
                "in a file of %d bytes",
                e.name, physicalName[0] ? physicalName : "the archive", e.storedSize, e.uncompressedSize,
                e.compressionType, e.offset, fileLength);
    e.storedSize = kPodDamagedSize;
    e.uncompressedSize = kPodDamagedSize;
    e.compressionType = 0;
}

void CPodFile::sortEntries()
{
    if (!hashMode) {
        qsort(entries, entryCount, sizeof(fileEntryStruct), compareNames);
    } else {
        for (int i = 0; i < entryCount; i++) {
            entries[i].hash = computeStringHashIgnoreCase(entries[i].name, 0);
            entries[i].name = nullptr;
        }
        ourFree(nameTable);
        nameTable = nullptr;
        qsort(entries, entryCount, sizeof(fileEntryStruct), compareHashes);
    }
    buildLookup();
}

void CPodFile::buildLookup()
{
    ourFree(lookup);
    lookup = nullptr;
    lookupMode = kLookupNone;
    if (entryCount <= 0)
        return;
    if (!hashMode) {
        for (int i = 0; i < entryCount; i++) {
            if (!entries[i].name)
                return;
        }
    }
    // Between a third and two thirds of the slots in use.
    int bits = 1;
    while ((1 << bits) < entryCount + entryCount / 2)
        bits++;
    const int slots = 1 << bits;
    // Without the table (no memory for it) the halving answers alone.
    lookup = (SLookupSlot*)ourMalloc(slots * (int)sizeof(SLookupSlot));
    if (!lookup)
        return;
    for (int s = 0; s < slots; s++) {
        lookup[s].key = 0;
        lookup[s].entry = kLookupEmpty;
    }
    lookupShift = 32 - bits;
    lookupMask = (u32)slots - 1;
    lookupMode = hashMode ? kLookupHashes : kLookupNames;
    // Equal entries lie next to one another in the sorted order.
    auto sameAsNext = [&](int i) {
        return hashMode ? entries[i].hash == entries[i + 1].hash : !__zevi_stricmp(entries[i].name, entries[i + 1].name);
    };
    for (int i = 0; i < entryCount;) {
        int end = i + 1;
        while (end < entryCount && sameAsNext(end - 1))
            end++;
        const u32 key = hashMode ? entries[i].hash : lookupKeyOfName(entries[i].name, strlen(entries[i].name));
        u32 s = (key * 2654435761u) >> lookupShift;
        while (lookup[s].entry != kLookupEmpty)
            s = (s + 1) & lookupMask;
        lookup[s].key = key;
        lookup[s].entry = end - i > 1 ? (i | kLookupShared) : i;
        i = end;
    }
}

// Whether entry i's name is the name (length characters) in any letter case,
// a word at a time. The entry's bytes are read only inside the name table,
// which ends in a terminator: an entry that would run past it is shorter.
bool CPodFile::isNameAt(int i, const char* name, size_t length) const
{
    const char* entry = entries[i].name;
    if ((size_t)(nameTable + nameTableSize - entry) <= length || entry[length] != 0)
        return false;
    size_t at = 0;
    for (; at + 8 <= length; at += 8) {
        if (!sameNameWord(loadNameWord(entry + at), loadNameWord(name + at)))
            return false;
    }
    if (at == length)
        return true;
    if (length >= 8)
        return sameNameWord(loadNameWord(entry + length - 8), loadNameWord(name + length - 8));
    for (; at < length; at++) {
        if (gCharToLowerTable[(u8)entry[at]] != gCharToLowerTable[(u8)name[at]])
            return false;
    }
    return true;
}

int CPodFile::findHashByHalving(u32 hash) const
{
    // Sorted by the hash as a signed number.
    return findSorted(entryCount, [&](int i) { return compareNumbers((s32)entries[i].hash, (s32)hash); });
}

int CPodFile::find(const char* name) const
{
    if (hashMode) {
        const u32 hash = computeStringHashIgnoreCase(name, 0);
        if (lookupMode != kLookupHashes)
            return findHashByHalving(hash);
        for (u32 s = (hash * 2654435761u) >> lookupShift;; s = (s + 1) & lookupMask) {
            const SLookupSlot slot = lookup[s];
            if (slot.entry == kLookupEmpty)
                return -1;
            if (slot.key == hash)
                return slot.entry & kLookupShared ? findHashByHalving(hash) : slot.entry;
        }
    }
    if (!name)
        return findSorted(entryCount, [&](int i) { return __zevi_stricmp(entries[i].name, name); });
    if (lookupMode != kLookupNames)
        return findByHalving(name);
    const size_t length = strlen(name);
    const u32 key = lookupKeyOfName(name, length);
    for (u32 s = (key * 2654435761u) >> lookupShift;; s = (s + 1) & lookupMask) {
        const SLookupSlot slot = lookup[s];
        if (slot.entry == kLookupEmpty)
            return -1;
        if (slot.key == key && isNameAt(slot.entry & ~kLookupShared, name, length))
            return slot.entry & kLookupShared ? findByHalving(name) : slot.entry;
    }
}

int CPodFile::findByHalving(const char* name) const
{
    // The halving of findSorted, comparing as __zevi_stricmp does but from
    // the first character that may differ: the entries are sorted that way
    // at mount, so every entry between two already compared shares with the
    // name the shorter of their two common (lowered) beginnings. Archive
    // names share long directory beginnings, which are then read once.
    int lo = 0, hi = entryCount - 1;
    int sameLo = 0, sameHi = 0;   // characters in common with the entries just outside [lo, hi]
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const char* entry = entries[mid].name;
        int same = sameLo < sameHi ? sameLo : sameHi;
        int order = 0;
        if (!entry) {
            order = -1;   // as __zevi_stricmp answers for a missing name
            same = 0;
        } else {
            for (;; same++) {
                const s8 ce = (s8)gCharToLowerTable[(u8)entry[same]];
                const s8 cn = (s8)gCharToLowerTable[(u8)name[same]];
                if (ce != cn) {
                    order = ce < cn ? -1 : 1;
                    break;
                }
                if (!ce)
                    break;
            }
        }
        if (order == 0)
            return mid;
        if (order < 0) {
            lo = mid + 1;
            sameLo = same;
        } else {
            hi = mid - 1;
            sameHi = same;
        }
    }
    return -1;
}

int CPodFile::getMemoryUsage() const
{
    int bytes = 628 + 20 * entryCount;
    if (!hashMode) {
        for (int i = 0; i < entryCount; i++)
            bytes += (int)strlen(entries[i].name) + 1;
    }
    if (lookup)
        bytes += (int)(lookupMask + 1) * (int)sizeof(SLookupSlot);
    return bytes;
}

// ---- The archive system ---------------------------------------------------------

CPod::CPod()
    : count(0)
{
}

CPod::~CPod()
{
    // The static archive system goes at program exit, mounted or not; only
    // a real shut-down is worth a line.
    if (count > 0)
        dismountAll();
}

void CPod::dismountAll()
{
    debugPrint("POD: Shutting down and unmounting all POD volumes...\n");
    for (int i = 0; i < count; i++)
        delete pods[i];
    count = 0;
}

void CPod::removeAt(int i)
{
    delete pods[i];
    memmove(pods + i, pods + i + 1, (count - i - 1) * sizeof pods[0]);
    count--;
}

void CPod::init(const char* languageCode)
{
    dismountAll();
    mountDefaultPodFiles(languageCode);
}

void CPod::kill()
{
    dismountAll();
}

bool CPod::mountPodSet(const char* name, char* error, bool hashNames)
{
    error[0] = 0;
    char next[kMaxPath];
    snprintf(next, sizeof next, "%s", name ? name : "");
    // The archives this call mounted, to refuse a chain that comes back to
    // one of them: remounting would replace it and chain on for ever.
    const CPodFile* set[kPodMaxMounted];
    int setCount = 0;
    bool chained = false;
    while (next[0]) {
        debugPrintf("POD: mounting %s...", next);
        if (chained && !isPlainArchiveName(next)) {
            snprintf(error, kPodErrorSize, "%s '%s'", podText("Bad next POD name"), next);
            debugPrintf("FAILED.  %s\n", error);
            return false;
        }
        CPodFile* pod = new (std::nothrow) CPodFile();
        if (!pod) {
            snprintf(error, kPodErrorSize, "%s", podText("Out of memory"));
            debugPrintf("FAILED.  %s\n", error);
            return false;
        }
        pod->setHashMode(hashNames);
        if (!pod->mount(next, error)) {
            delete pod;
            debugPrintf("FAILED.  %s\n", error);
            return false;
        }
        for (int i = 0; i < setCount; i++) {
            if (!__zevi_stricmp(set[i]->getPhysicalName(), pod->getPhysicalName())) {
                snprintf(error, kPodErrorSize, "%s %s", podText("POD set loops back to"), pod->getPhysicalName());
                delete pod;
                debugPrintf("FAILED.  %s\n", error);
                return false;
            }
        }
        // A new mount of an archive replaces the old one.
        for (int i = 0; i < count;) {
            if (!__zevi_stricmp(pods[i]->getPhysicalName(), pod->getPhysicalName()))
                removeAt(i);
            else
                i++;
        }
        if (count >= kPodMaxMounted) {
            delete pod;
            snprintf(error, kPodErrorSize, "%s", podText("Too many PODs already mounted"));
            debugPrintf("FAILED.  %s\n", error);
            return false;
        }
        pods[count++] = pod;
        set[setCount++] = pod;
        debugPrintf("Mounted %s OK.  %d files\n", pod->getPhysicalName(), pod->getEntryCount());
        snprintf(next, sizeof next, "%s", pod->getNextArchiveName());
        chained = true;
    }
    return true;
}

namespace {

const char kTestArchiveName[] = "TEST.POD";

// True when the disc itself has a file of that name.
bool isArchiveOnDisc(const char* name)
{
    SFileInfo info;
    memset(&info, 0, sizeof info);
    return info.setName(nullptr, name) && getLocalFileInfo(&info);
}

} // namespace

void CPod::mountDefaultPodFiles(const char* languageCode)
{
    if (!languageCode || !languageCode[0])
        languageCode = kEnglishCode;
    char error[kPodErrorSize];
    char name[kMaxPath];
    char english[kMaxPath];
    // Each name is formatted, then upper-cased.
    auto format = [](char* out, const char* pattern, const char* a, const char* b) {
        snprintf(out, kMaxPath, pattern, a, b);
        __zevi_strupr(out);
    };
    // The localised archive, else the English one.
    auto mountLocalised = [&](const char* pattern, const char* bothFailed) {
        format(name, pattern, kPlatformCode, languageCode);
        if (mountPodSet(name, error, false))
            return true;
        debugPrintf("WARNING: Can't mount %s.  Trying English version.\n", name);
        format(english, pattern, kPlatformCode, kEnglishCode);
        if (mountPodSet(english, error, false))
            return true;
        debugPrintf(bothFailed, english);
        return false;
    };

    debugPrint("CPod::mountDefaultPodFiles {\n");
    debugPrintIndent(1);
    bool packageArt = false;
    // The test archive is a developer's probe that a real disc never holds:
    // its absence is no failure worth a line. One that is there but does not
    // mount is still reported.
    if (isArchiveOnDisc(kTestArchiveName) && mountPodSet(kTestArchiveName, error, false)) {
        debugPrint("Test POD in use.  Will not mount packages.\n");
    } else {
        bool localised = mountLocalised("%sPKG%s.POD", "Can't mount %s.  Loading will be slow.\n");
        format(name, "%sPKG.POD", kPlatformCode, nullptr);
        bool common = mountPodSet(name, error, false);
        if (!common)
            debugPrintf("WARNING: Can't mount %s.  Loading will be slow.\n", name);
        if (localised || common) {
            format(name, "%sPKGART.POD", kPlatformCode, nullptr);
            packageArt = mountPodSet(name, error, false);
            if (!packageArt)
                debugPrintf("WARNING: Can't mount %s.  Loading will be slow.\n", name);
        }
    }

    mountLocalised("%s%sSND.POD", "Can't mount %s.  You might have audio problems.\n");
    format(name, "%sMUSND.POD", kPlatformCode, nullptr);
    if (!mountPodSet(name, error, false))
        debugPrintf("WARNING: Can't mount %s.  You might have audio problems.\n", name);

    const char* const required[] = { "%sSET.POD", "%sART.POD", "%sMODEL.POD", "%sSOUND.POD", "LANGUAGE.POD", "COMMON.POD" };
    for (const char* pattern : required) {
        if (packageArt && !strcmp(pattern, "%sART.POD"))
            continue;
        format(name, pattern, kPlatformCode, nullptr);
        if (!mountPodSet(name, error, false))
            GTFO("Can't mount %s: %s", name, error);
    }

    debugPrint("} CPod::mountDefaultPodFiles\n");
    enforceMountPriority();
    debugPrintIndent(-1);
}

void CPod::enforceMountPriority()
{
    for (int pass = 0; pass < count; pass++) {
        bool swapped = false;
        for (int i = 0; i + 1 < count - pass; i++) {
            if (pods[i]->getPriority() > pods[i + 1]->getPriority()) {
                CPodFile* t = pods[i];
                pods[i] = pods[i + 1];
                pods[i + 1] = t;
                swapped = true;
            }
        }
        if (!swapped)
            break;
    }
}

bool CPod::getFileInfo(SFileInfo* info) const
{
    for (int i = 0; i < count; i++) {
        const CPodFile* pod = pods[i];
        int index = pod->find(info->name);
        if (index < 0)
            continue;
        const fileEntryStruct& e = pod->getEntry(index);
        if (e.storedSize == kPodDamagedSize)
            debugPrintf("%s: %s\n", info->name, podText("I/O Error accessing file, or file is corrupt"));
        snprintf(info->physicalName, sizeof info->physicalName, "%s", pod->getPhysicalName());
        info->offset = e.offset;
        info->storedSize = e.storedSize;
        info->uncompressedSize = e.uncompressedSize;
        info->compressionType = e.compressionType;
        info->location = eFileInArchive;
        info->reserved[0] = info->reserved[1] = 0;
        info->discEntry = pod->getDiscEntry();
        return true;
    }
    return false;
}

void CPod::getMemoryUsageReport(COutStream& out, bool detailed) const
{
    int files = 0;
    int bytes = 0;
    for (int i = 0; i < count; i++) {
        int used = pods[i]->getMemoryUsage();
        if (detailed)
            out.printf("%-20s %6d files %7.1fK\n", pods[i]->getPhysicalName(), pods[i]->getEntryCount(), used / 1024.0);
        files += pods[i]->getEntryCount();
        bytes += used;
    }
    if (detailed)
        out.printf("%-20s %6d files %7.1fK\n", "TOTAL", files, bytes / 1024.0);
    else
        out.printf("%d PODs, %d files, %.1fK\n", count, files, bytes / 1024.0);
}

bool getFileInfoPod(SFileInfo* info)
{
    if (!gPod)
        return false;
    PROFILE_ENTER(gTagPodGetFileInfo);
    bool found = gPod->getFileInfo(info);
    PROFILE_EXIT(gTagPodGetFileInfo);
    return found;
}

// ---- The file-system start-up ---------------------------------------------------

bool mountArchiveFileSystem(const char* languageCode)
{
    resetGetFileInfoHooks();
    const char* marker = "staging.yes";
    SFileInfo info;
    memset(&info, 0, sizeof info);
    info.setName(nullptr, marker);
    bool staging = getLocalFileInfo(&info);
    // The staging area is a developer's set-up; a disc without it is the rule.
    if (staging) {
        debugPrintf("File '%s' is present\n", marker);
        debugPrintf("CGameBase::enableStagingArea(%d)\n", 1);
    } else {
        debugDetail(DEBUG_CHANNEL_GENERAL, "File '%s' is not present\n", marker);
        debugDetail(DEBUG_CHANNEL_GENERAL, "CGameBase::enableStagingArea(%d)\n", 0);
    }
    removeGetFileInfoHook(getFileInfoPod);
    removeGetFileInfoHook(getStagingAreaFileInfo);
    gUseStagingArea = staging;
    gUsePods = !staging;
    addGetFileInfoHook(staging ? getStagingAreaFileInfo : getFileInfoPod);
    addGetFileInfoHook(getLocalFileInfo);
    if (gUsePods) {
        if (!gPod)
            GTFO("CPod::init - No .POD to init!");
        gPod->init(languageCode);
    }
    return gUsePods;
}
