/*
 * Reads compiled subtitle sets, shares them through a fixed table and picks the line to show at a
 * given time. An instance asks the cache for a name. A hit adds a reference, and a miss takes a
 * slot and loads the set from disk. Package chunks fill the same table ahead of use, so a later
 * request by name finds the set without opening a file. The cache's language is read once at init
 * and decides which text the loader keeps, so init must run before sets are loaded.
 */
#include "core/text/subtitle.h"

#include <stdio.h>
#include <string.h>

#include <new>

#include "core/io/dosio.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"

const char* const kSubtitleDirectory = "data\\subtitle";

// Used slots are packed at the front: entries 0 to cacheUsedCount - 1 hold sets, and each set's
// cacheIndex matches its slot. Allocation, release and removeUnused keep this true, and findCached
// relies on it.
CSubtitleSet* CSubtitleCache::cacheList[kMaxSets];
int CSubtitleCache::cacheUsedCount;
bool CSubtitleCache::initted;
ELanguage CSubtitleCache::language;

namespace {

// Reads and discards in pieces of up to 16 bytes, so no seek is needed. An n of 0 succeeds without
// touching the stream; a short read fails.
bool skipBytes(CInStream& in, int n)
{
    u8 buf[16];
    while (n > 0) {
        int k = n < 16 ? n : 16;
        if (in.read(buf, k) != k)
            return false;
        n -= k;
    }
    return true;
}

// The asset build dependency list. A corrupt list is refused rather than
// fatal: the file is bad data, not a broken program.
bool skipDependencyList(CInStream& in)
{
    if (!skipBytes(in, 16))
        return false;
    for (;;) {
        int c = in.getChar();
        if (c < 0)
            return false;
        if (c == 0)
            break;
        // The first character was already taken by the test for an empty name, so this eats the
        // rest of the name and its NUL. A negative c afterwards means the stream ended inside the
        // name.
        while ((c = in.getChar()) > 0) {
        }
        if (c < 0 || !skipBytes(in, 16))
            return false;
    }
    for (;;) {
        // Alignment here follows the stream position, not the bytes consumed: ending at position
        // 22 skips two bytes to reach 24.
        int position = in.tell();
        if (position < 0)
            return false;
        if (position % 4 == 0)
            return true;
        if (in.getChar() < 0)
            return false;
    }
}

// A NUL-terminated text padded to a multiple of 4 bytes from its first byte.
// keep stores it; otherwise it is only skipped.
bool readPaddedText(CInStream& in, DynamicString* keep)
{
    // Text is gathered in pieces of 256 characters plus a terminator, so its length has no fixed
    // limit. A 300-character text is appended as 256 and then 44.
    char chunk[257];
    int filled = 0;
    int consumed = 0;
    if (keep)
        *keep = "";
    for (;;) {
        int c = in.getChar();
        if (c < 0)
            return false;
        consumed++;
        if (c == 0)
            break;
        if (!keep)
            continue;
        chunk[filled++] = (char)c;
        if (filled == 256) {
            chunk[filled] = 0;
            *keep += chunk;
            filled = 0;
        }
    }
    if (keep && filled) {
        chunk[filled] = 0;
        *keep += chunk;
    }
    // consumed includes the NUL. "Hello" takes 6 bytes, so 2 pad bytes follow; "abc" takes 4, and
    // the outer % 4 turns the resulting 4 into 0.
    return skipBytes(in, (4 - consumed % 4) % 4);
}

void destroySet(CSubtitleSet* set)
{
    delete set;
}

} // namespace

// ---- CSubtitleSet -----------------------------------------------------------------

void CSubtitleSet::empty()
{
    lines.freeMemory();
}

bool CSubtitleSet::loadBinary(CInStream& in, String& err)
{
    empty();
    u32 version;
    if (!readBinary(in, &version)) {
        err = "CSubtitleSet::loadBinary - the file is too short";
        return false;
    }
    if (version != kVersion)
        GTFO("CSubtitleSet::loadBinary - Bad version %d must be %d", (int)version, (int)kVersion);
    if (!skipDependencyList(in)) {
        err = "CSubtitleSet::loadBinary - corrupt dependency list";
        return false;
    }
    u32 count;
    if (!readBinary(in, &count)) {
        err = "CSubtitleSet::loadBinary - the file is too short";
        return false;
    }
    // An out-of-range language falls back to keeping text 0. Every text is still read through,
    // since the next one starts where its padding ends.
    int keep = CSubtitleCache::language < 0 ? 0 : CSubtitleCache::language;
    if (keep >= eLanguageCount)
        keep = 0;
    // Lines are added as they are read: a count the data cannot hold ends
    // in a short read, not in a huge allocation.
    for (u32 i = 0; i < count; i++) {
        SSubtitle* line = lines.add();
        for (int l = 0; l < eLanguageCount; l++) {
            if (!readPaddedText(in, l == keep ? &line->text[l] : nullptr)) {
                err = "CSubtitleSet::loadBinary - truncated line text";
                // Lines read so far are dropped too, so a failed load leaves no partial set
                // behind.
                empty();
                return false;
            }
        }
        if (!readBinary(in, &line->start) || !readBinary(in, &line->end)) {
            err = "CSubtitleSet::loadBinary - truncated line times";
            empty();
            return false;
        }
    }
    return true;
}

bool CSubtitleSet::load(const char* name, String& err, CStrList& warnings)
{
    empty();
    char fileName[kMaxPath];
    snprintf(fileName, sizeof fileName, "%s", name ? name : "");
    changeExtension(fileName, ".subb");
    // The disk guard is lifted just for the open and put back at once, whether or not the open
    // succeeded.
    bool saved = gShouldNotHitTheDisk;
    gShouldNotHitTheDisk = false;
    CInStreamFile in;
    bool opened = in.open(kSubtitleDirectory, fileName, eFileModeBinary);
    gShouldNotHitTheDisk = saved;
    DynamicString why;
    if (!opened || !loadBinary(in, why)) {
        // The detailed reason in why stays here; the caller gets one message for both a missing
        // and a corrupt file.
        err.printf("CSubtitleSet - unable to open file %s", name ? name : "");
        return false;
    }
    // Set after a successful load, so a failed set cannot be found under this name.
    this->name = name;
    return true;
}

// ---- CSubtitleCache -----------------------------------------------------------------

void CSubtitleCache::init()
{
    for (int i = 0; i < kMaxSets; i++)
        cacheList[i] = nullptr;
    cacheUsedCount = 0;
    initted = true;
    language = getCurrentLanguage();
}

void CSubtitleCache::kill()
{
    for (int i = 0; i < kMaxSets; i++) {
        destroySet(cacheList[i]);
        cacheList[i] = nullptr;
    }
    cacheUsedCount = 0;
    initted = false;
}

CSubtitleSet* CSubtitleCache::allocFromCache(String& err)
{
    // A full table first tries to reclaim sets with a count of 0, such as package sets no instance
    // has claimed. The second test fails if that freed nothing.
    if (cacheUsedCount >= kMaxSets)
        removeUnused(false);
    if (cacheUsedCount >= kMaxSets) {
        err.printf("Subtitle cache full. The cache can store a maximum of %d files.", (int)kMaxSets);
        return nullptr;
    }
    CSubtitleSet*& slot = cacheList[cacheUsedCount];
    if (slot) {
        slot->empty();
        slot->name = "";
    } else {
        slot = new (std::nothrow) CSubtitleSet;
        if (!slot) {
            err.printf("Subtitle cache full. The cache can store a maximum of %d files.", (int)kMaxSets);
            return nullptr;
        }
    }
    // The count stays 0 until the caller takes a reference, so another allocation on a full table
    // could destroy this set before then.
    slot->cacheIndex = cacheUsedCount;
    slot->refCount = 0;
    cacheUsedCount++;
    return slot;
}

CSubtitleSet* CSubtitleCache::findCached(const char* name)
{
    for (int i = 0; i < cacheUsedCount; i++) {
        if (cacheList[i] && __zevi_stricmp(cacheList[i]->name, name) == 0)
            return cacheList[i];
    }
    return nullptr;
}

void CSubtitleCache::release(CSubtitleSet* set)
{
    // A null set is ignored, which lets an instance release without checking whether it holds one.
    if (!set || --set->refCount > 0)
        return;
    int slot = set->cacheIndex;
    int last = cacheUsedCount - 1;
    if (slot >= 0 && slot <= last && cacheList[slot] == set) {
        // The last set fills the hole so the table stays packed. With 5 sets, releasing slot 1
        // moves slot 4 there, sets its cacheIndex to 1, clears slot 4 and leaves a count of 4.
        // Clearing comes after the move, which also covers releasing the last slot itself.
        cacheList[slot] = cacheList[last];
        if (cacheList[slot])
            cacheList[slot]->cacheIndex = slot;
        cacheList[last] = nullptr;
        cacheUsedCount--;
    }
    destroySet(set);
}

void CSubtitleCache::removeUnused(bool listRemaining)
{
    if (!initted) {
        debugPrint("CSubtitleCache::removeUnused called, but we're not initialized.\n");
        return;
    }
    debugText(DEBUG_CHANNEL_GENERAL, "SUBTITLE: Removing unused models from the cache...\n");
    int kept = 0;
    for (int i = 0; i < kMaxSets; i++) {
        CSubtitleSet* set = cacheList[i];
        // The slot is cleared before the set is placed again. As kept never exceeds i, packing
        // cannot overwrite an entry not yet visited: counts 1, 0, 2 leave the first set in slot 0
        // and the third in slot 1.
        cacheList[i] = nullptr;
        if (!set)
            continue;
        if (set->refCount > 0) {
            set->cacheIndex = kept;
            cacheList[kept++] = set;
        } else {
            destroySet(set);
        }
    }
    cacheUsedCount = kept;
    if (kept == 0) {
        debugText(DEBUG_CHANNEL_GENERAL, "SUBTITLE: no subtitles in use, cache is empty\n");
        return;
    }
    debugText(DEBUG_CHANNEL_GENERAL, "SUBTITLE: %d subtitles still in use, left in cache\n", kept);
    if (listRemaining) {
        debugPrintIndent(1);
        for (int i = 0; i < kept; i++)
            debugText(DEBUG_CHANNEL_GENERAL, "%s   (x %d)\n", (const char*)cacheList[i]->name, cacheList[i]->refCount);
        debugPrintIndent(-1);
    }
}

void CSubtitleCache::packageHandler__sub(int tag, const char* name, CInStream& stream)
{
    // A set already cached under this name wins, and the chunk's stream is left unread.
    if (findCached(name))
        return;
    DynamicString err;
    CSubtitleSet* set = allocFromCache(err);
    if (!set)
        GTFO("Can't load %s - %s", name, (const char*)err);
    if (!set->loadBinary(stream, err))
        GTFO("Subtitle '%s' in package is corrupt.  %s", name, (const char*)err);
    // The set stays in the cache with a count of 0, so it lasts until an instance claims it or
    // removeUnused runs.
    set->name = name;
}

// ---- CSubtitleSetInstance --------------------------------------------------------------

CSubtitleSetInstance::CSubtitleSetInstance() : currentLine(-1), set(nullptr) {}

CSubtitleSetInstance::~CSubtitleSetInstance()
{
    freeMemory();
}

void CSubtitleSetInstance::freeMemory()
{
    CSubtitleCache::release(set);
    set = nullptr;
    currentLine = -1;
}

bool CSubtitleSetInstance::cache(const char* name, String& err, CStrList& warnings)
{
    // The old set goes first, so asking again for a set that this instance alone holds destroys it
    // and loads it anew.
    freeMemory();
    if (CSubtitleSet* found = CSubtitleCache::findCached(name)) {
        found->refCount++;
        set = found;
        return true;
    }
    CSubtitleSet* fresh = CSubtitleCache::allocFromCache(err);
    if (!fresh)
        return false;
    fresh->refCount++;
    if (!fresh->load(name, err, warnings)) {
        // Drops the reference taken above from 1 to 0, which removes the set from the table and
        // destroys it.
        CSubtitleCache::release(fresh);
        return false;
    }
    set = fresh;
    return true;
}

bool CSubtitleSetInstance::update(float time)
{
    if (!set) {
        bool changed = currentLine != -1;
        currentLine = -1;
        return changed;
    }
    for (int i = 0; i < set->lines.n(); i++) {
        const CSubtitleSet::SSubtitle& line = set->lines[i];
        if (line.start <= time && time < line.end) {
            if (i == currentLine)
                return false;
            currentLine = i;
            return true;
        }
    }
    // In a gap between lines, the first call answers true so the old text can be removed; later
    // calls answer false.
    bool changed = currentLine != -1;
    currentLine = -1;
    return changed;
}

const char* CSubtitleSetInstance::getCurrentText(float* duration)
{
    // Without a set, *duration is left untouched, unlike the case below where no line is current
    // and it becomes 0.
    if (!set)
        return nullptr;
    if (currentLine < 0 || currentLine >= set->lines.n()) {
        if (duration)
            *duration = 0;
        return nullptr;
    }
    const CSubtitleSet::SSubtitle& line = set->lines[currentLine];
    bool named = !set->name.isEmpty();
    if (duration)
        *duration = named ? line.end - line.start : 0;
    // An out-of-range language gives no text, even though the loader kept text 0 for it; the
    // duration has already been stored.
    if (!named || CSubtitleCache::language < 0 || CSubtitleCache::language >= eLanguageCount)
        return nullptr;
    return line.text[CSubtitleCache::language];
}
