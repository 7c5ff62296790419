/*
 * Shares loaded fonts by name, so that callers asking for the same one get the same object and a
 * raised count. Releasing a font only lowers its count; destruction waits for a sweep, which runs
 * when a load finds the table full or when the cache is shut down. Until init has run, neither the
 * sweep nor kill frees anything. The table, its used count and the initialised flag are static
 * state with no locking here.
 */
#include "render/resources/font_cache.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "core/io/woxstream.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"

namespace {

bool initted;
int cacheUsedCount;
// Slots 0 to cacheUsedCount - 1 hold entries without gaps and the rest are null, so loops over the
// used part need no null test.
CBitFontCacheEntry* cacheList[CFontCache::kMaxFonts];

CBitFontCacheEntry* findByName(const char* name)
{
    for (int i = 0; i < cacheUsedCount; i++)
        if (!__zevi_stricmp(cacheList[i]->name, name))
            return cacheList[i];
    return nullptr;
}

// The report's size of a font: its record, its batch and its glyphs.

} // namespace

void CFontCache::init()
{
    initted = true;
}

bool CFontCache::isInitialised()
{
    return initted;
}

int CFontCache::getCount()
{
    return cacheUsedCount;
}

void CFontCache::kill()
{
    if (!initted)
        return;
    // The verbose sweep comes first so that the names and counts of fonts still held reach the
    // debug output before the fatal error below.
    removeUnused(true);
    if (cacheUsedCount > 0)
        GTFO("%d font left in the fnt cache.  See debug output for more info.", cacheUsedCount);
    initted = false;
}

CBitFontCacheEntry* CFontCache::load(const char* name, String& error, CStrList& warnings)
{
    if (CBitFontCacheEntry* found = findByName(name)) {
        // A font waiting at count 0 is revived here without reading its descriptor again.
        found->referenceCount++;
        return found;
    }
    // At most 63 characters pass, which leaves room for the terminator and keeps the strcpy below
    // within the name array.
    if (strlen(name) >= CBitFontCacheEntry::kNameSize) {
        error.printf("Font name %s is too long", name);
        return nullptr;
    }
    // Unreferenced fonts are given up only when all 16 slots are taken; if every one is in use,
    // the second test fails the load.
    if (cacheUsedCount >= kMaxFonts)
        removeUnused(false);
    if (cacheUsedCount >= kMaxFonts) {
        error.printf("Font cache full. The cache can store a maximum of %d fonts.", (int)kMaxFonts);
        return nullptr;
    }
    CBitFontCacheEntry* font = new (std::nothrow) CBitFontCacheEntry;
    if (!font)
        GTFO("Out of memory");
    if (!font->loadFnt(name, error, warnings)) {
        delete font;
        return nullptr;
    }
    // The entry joins the table only after its descriptor has loaded, so a failed load leaves the
    // table without it.
    strcpy(font->name, name);
    font->referenceCount = 1;
    font->cacheIndex = cacheUsedCount;
    cacheList[cacheUsedCount++] = font;
    return font;
}

void CFontCache::removeReference(CBitFontCacheEntry* font)
{
    if (font && font->referenceCount > 0)
        font->referenceCount--;
}

void CFontCache::removeUnused(bool verbose)
{
    if (!initted) {
        debugPrint("CFontCache::removeUnused called, but we're not initialized.\n");
        return;
    }
    debugPrint("FONT: Removing unused fonts from the cache...\n");
    // Survivors slide down in order: counts 2, 0, 1 leave the third font in slot 1 and kept at 2.
    // As kept never passes i, no unread slot is overwritten, and cacheIndex follows each move.
    int kept = 0;
    for (int i = 0; i < cacheUsedCount; i++) {
        CBitFontCacheEntry* f = cacheList[i];
        if (f->referenceCount != 0) {
            f->cacheIndex = kept;
            cacheList[kept++] = f;
        } else {
            delete f;
        }
    }
    for (int i = kept; i < cacheUsedCount; i++)
        cacheList[i] = nullptr;
    cacheUsedCount = kept;
    if (kept == 0) {
        debugPrint("FONT: no fonts in use, cache is empty\n");
        return;
    }
    debugPrintf("FONT: %d fonts still in use, left in cache\n", kept);
    if (verbose) {
        debugPrintIndent(1);
        for (int i = 0; i < kept; i++)
            debugPrintf("%s   (x %d)\n", cacheList[i]->name, cacheList[i]->referenceCount);
        debugPrintIndent(-1);
    }
}

int sortBitFontByName(const void* a, const void* b)
{
    const CBitFontCacheEntry* fa = *(CBitFontCacheEntry* const*)a;
    const CBitFontCacheEntry* fb = *(CBitFontCacheEntry* const*)b;
    // A null a against a real b gives 1 - 0 = 1, placing the null later; two nulls compare equal.
    if (!fa || !fb)
        return (fa ? 0 : 1) - (fb ? 0 : 1);
    return __zevi_stricmp(fa->name, fb->name);
}

void CFontCache::memoryUsageReport(COutStream& out, bool verbose)
{
    CBitFontCacheEntry* used[kMaxFonts];
    int count = 0;
    for (int i = 0; i < cacheUsedCount; i++)
        if (cacheList[i]->referenceCount > 0)
            used[count++] = cacheList[i];
    qsort(used, (size_t)count, sizeof used[0], sortBitFontByName);
    if (verbose) {
        out.printf("%-45s%10s%8s%8s\n", "font", "bytes", "parts", "frames");
        out.printf("%-45s%10s%8s%8s\n", "-----------", "-----", "-----", "------");
    }
    int total = 0;
    for (int i = 0; i < count; i++) {
        const int bytes = used[i]->getMemorySizeInBytes();
        total += bytes;
        if (verbose)
            out.printf("%-45s%10d\n", used[i]->name, bytes);
    }
    if (verbose) {
        char label[64];
        snprintf(label, sizeof label, "TOTAL for %d fonts", count);
        out.printf("--------------\n");
        out.printf("%-45s%10d\n", label, total);
    } else {
        // Fonts at count 0 are in neither figure; a total of 1536 bytes prints as 1.5K.
        out.printf("%d fonts: %.1fK\n", count, (double)total / 1024.0);
    }
}
