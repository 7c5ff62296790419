/*
 * Keeps every shared skeleton in one static table, which the static CSkeletonCache methods and the
 * entries' own reference counting both work on. A request by name is first turned into its ".skl"
 * form and looked up; load then adds a reference to the skeleton found or reads the file into a
 * new entry. A package chunk fills an entry without a reference, so a later load finds it and
 * makes its count 1. The last removeRef takes an entry out of the table.
 */
#include "animation/skeleton_cache.h"

#include <stdio.h>
#include <string.h>

#include "animation/cache_table.h"
#include "animation/skeletal_animation.h"
#include "core/io/file_path_manip.h"
#include "core/io/package.h"
#include "core/io/woxstream.h"
#include "core/io/woxstream_file.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/text/strlist.h"

static ProfileTag gTagPackageSkl("PACKAGE_skl");

namespace {

// The name the table knows an entry by. loadStreamBinary gives it the extension ".skl", as
// storedName does for the name looked up.
const char* skeletonName(const CSkeletonCacheEntry* e)
{
    return e->name;
}

TCacheTable<CSkeletonCacheEntry, CSkeletonCache::kCapacity, skeletonName> table;

const SCacheMessages kMessages = {
    "CSkeletonCache::removeUnused called, but we're not initialized.\n",
    "SkeletonCache: Removing unused skeletons from the cache...\n",
    "SkeletonCache: %d skeleton(s) still in use, left in cache\n",
    "SkeletonCache: no skeletons in use, cache is empty\n",
};

// The name a skeleton is stored under: the extension replaced by ".skl".
void storedName(const char* name, char (&out)[kMaxPath])
{
    // A null name becomes an empty one. The copy is needed because changeExtension edits its
    // buffer in place.
    snprintf(out, sizeof out, "%s", name ? name : "");
    changeExtension(out, ".skl");
}

// The bytes a skeleton takes: the record, and for each animation its record,
// its names and its lists.
int skeletonBytes(const CSkeleton* s)
{
    int bytes = (int)sizeof(CSkeleton);
    for (int i = 0; i < s->getAnimationCount(); i++) {
        const CSkeletalAnimation* a = s->animation(i);
        // Each name counts as its length plus 4: names of 9 and 4 characters add 13 and 8 bytes.
        bytes += (int)sizeof(CSkeletalAnimation) + (int)strlen(a->fileName) + 4 + (int)strlen(a->name) + 4;
        bytes += a->eventCount * (int)sizeof(SAnimationEvent) +
                 a->soundEventCount * (int)sizeof(SAnimationSoundEventData) + a->integerCount * 4 +
                 a->rangeCount * (int)sizeof(SAnimationRange);
    }
    return bytes;
}

} // namespace

void CSkeletonCacheEntry::addRef()
{
    referenceCount++;
}

void CSkeletonCacheEntry::removeRef()
{
    // The entry must not be touched after this call when its count was 1 or less.
    if (--referenceCount <= 0)
        table.remove(this);
}

// Adds no reference: a caller that keeps the skeleton takes its own through addReference or load.
CSkeleton* CSkeletonCache::find(const char* name)
{
    char stored[kMaxPath];
    storedName(name, stored);
    return table.find(stored);
}

void CSkeletonCache::addReference(CSkeleton* skeleton)
{
    if (!skeleton)
        GTFO("SkeletonCache::addReference - can't add reference to NULL skeleton!");
    skeleton->addRef();
}

CSkeletonCacheEntry* CSkeletonCache::allocFromCache(String& error)
{
    return table.alloc(error, "Animation file cache full. The cache can store a maximum of %d models.\n");
}

CSkeleton* CSkeletonCache::load(const char* name, String& error, CStrList&)
{
    // A skeleton asked for by its ".skb" name is stored under ".skl": the
    // two are compared as the one stored name.
    if (CSkeleton* cached = find(name)) {
        // For a skeleton that came in a package chunk this is the first reference, 0 to 1.
        cached->addRef();
        return cached;
    }
    CSkeletonCacheEntry* e = allocFromCache(error);
    if (!e)
        return nullptr;
    // Taken before anything can fail, so that the removeRef of each failure path below brings the
    // count from 1 to 0 and removes the entry.
    e->addRef();
    char file[kMaxPath];
    snprintf(file, sizeof file, "%s", name);
    changeExtension(file, ".skb");
    debugText("SKELETON", "SKELETON: loading %s\n", file);
    CInStreamFile in;
    // The path is tested first, so a name that is not a relative disc path is never opened; both
    // cases give the same error.
    if (!isRelativeDiscPath(file) || !in.open("skeletal", file, eFileModeBinary)) {
        error.printf("Can't open '%s\\%s'", "skeletal", file);
        e->removeRef();
        return nullptr;
    }
    if (!e->loadStreamBinary(in, name, error)) {
        e->removeRef();
        return nullptr;
    }
    return e;
}

CSkeletalAnimation* CSkeletonCache::getSkeletalAnimation(const char* name)
{
    // Searches in slot order. The animation returned belongs to its skeleton and no reference is
    // taken for the caller.
    for (int i = 0; i < table.used; i++) {
        const int a = table.list[i]->findAnimationByName(name, nullptr);
        if (a >= 0)
            return table.list[i]->animation(a);
    }
    return nullptr;
}

void CSkeletonCache::removeUnused(bool verbose)
{
    table.removeUnused(verbose, kMessages);
}

void CSkeletonCache::memoryUsageReport(COutStream& out, bool detailed)
{
    CSkeletonCacheEntry* used[kCapacity];
    const int n = table.referenced(used);
    float total = 0.0f;
    if (detailed) {
        out.printf("%-45s%10s\n", "skeleton", "bytes");
        out.printf("%-45s%10s\n", "-----------", "-----");
    }
    for (int i = 0; i < n; i++) {
        // 1536 bytes are shown as 1.5K.
        const float k = skeletonBytes(used[i]) / 1024.0f;
        total += k;
        if (detailed)
            out.printf("%-45s%10.1fK\n", used[i]->name, k);
    }
    if (detailed) {
        char label[64];
        snprintf(label, sizeof label, "TOTAL for %d skeletons", n);
        out.printf("--------------\n");
        out.printf("%-45s%10.1fK\n\n", label, total);
    } else {
        out.printf("%d skeletons: %.1fK\n", n, total);
    }
}

void CSkeletonCache::packageHandler__skl(int, const char* name, CInStream& in)
{
    PROFILE_ENTER(gTagPackageSkl);
    if (!find(name)) {
        DynamicString error;
        CSkeletonCacheEntry* e = allocFromCache(error);
        // A full table is fatal here, while load reports it to its caller.
        if (!e)
            GTFO("packageHandler__skl - Out of memory");
        // A damaged skeleton leaves no entry (none refers to it yet).
        if (!e->loadStreamBinary(in, name, error)) {
            // The count is still 0, so the entry is removed directly. The reason is in a local
            // string and outlives it.
            table.remove(e);
            refusePackageChunk("%s", (const char*)error);
        }
    }
    PROFILE_EXIT(gTagPackageSkl);
}

int CSkeletonCache::getUsedCount()
{
    return table.used;
}

CSkeleton* CSkeletonCache::get(int slot)
{
    return table.list[slot];
}

bool CSkeletonCache::isInitialised()
{
    return table.initted;
}

// Sets the flag alone; the entries stay as they are.
void CSkeletonCache::setInitialised(bool on)
{
    table.initted = on;
}
