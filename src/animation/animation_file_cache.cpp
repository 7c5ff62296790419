/*
 * Shares one loaded copy of each animation file among the skeleton records that name it, through a
 * single static table searched by name. A file enters on request through load or as a package
 * chunk through packageHandler__ani; both look for the name first, take a fresh entry, read into
 * it and then hand it to bindWaitingRecords. From then on the reference count decides its life:
 * load, addReference and the bound records raise it, and removeReference drops the entry when it
 * reaches zero.
 */
#include "animation/animation_file_cache.h"

#include <stdio.h>
#include <string.h>

#include "animation/animation_file.h"
#include "animation/cache_table.h"
#include "animation/skeleton.h"
#include "animation/skeleton_cache.h"
#include "core/io/package.h"
#include "core/io/woxstream.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"

static ProfileTag gTagPackageAni("PACKAGE_ani");

namespace {

// The table reads an entry's name through this, straight from the file's own buffer, so an entry
// can be found by name only once that buffer is filled.
const char* fileName(const CSkeletalAnimationFile* f)
{
    return f->name;
}

TCacheTable<CSkeletalAnimationFile, CSkeletalAnimationFileCache::kCapacity, fileName> table;

const SCacheMessages kMessages = {
    "CSkeletalAnimationFileCache::removeUnused called, but we're not initialized.\n",
    "Animation File Cache: Removing unused animations from the cache...\n",
    "Animation File Cache: %d animation(s) still in use, left in cache\n",
    "Animation File Cache: no animations in use, cache is empty\n",
};

// Binds the file to every record of a cached skeleton that names it and has
// none yet; each bound record holds a reference.
void bindWaitingRecords(CSkeletalAnimationFile* file)
{
    // This walks every animation of every cached skeleton, so its cost grows with both; it runs
    // once per newly read file, not on a cache hit.
    for (int s = 0; s < CSkeletonCache::getUsedCount(); s++) {
        CSkeleton* skeleton = CSkeletonCache::get(s);
        for (int a = 0; a < skeleton->getAnimationCount(); a++) {
            CSkeletalAnimation* record = skeleton->animation(a);
            // Blend nodes are passed over, and so are records that already have a file, so binding
            // again never takes a second reference for the same record. The name comparison
            // ignores case.
            if (!record->animationFile && !record->blendNode && __zevi_stricmp(record->fileName, file->name) == 0)
                record->setAnimationDataPtr(skeleton, file);
        }
    }
}

} // namespace

CSkeletalAnimationFile* CSkeletalAnimationFileCache::find(const char* name)
{
    return table.find(name);
}

CSkeletalAnimationFile* CSkeletalAnimationFileCache::allocFromCache(String& error)
{
    return table.alloc(error, "Animation file cache full. The cache can store a maximum of %d files.\n");
}

CSkeletalAnimationFile* CSkeletalAnimationFileCache::load(const char* name, String& error, CStrList&)
{
    if (CSkeletalAnimationFile* cached = find(name)) {
        addReference(cached);
        return cached;
    }
    CSkeletalAnimationFile* file = allocFromCache(error);
    if (!file)
        return nullptr;
    // The caller's reference is taken before reading, so that a failed read can undo everything
    // with removeReference: the count goes from 1 to 0 and the entry leaves the table. After a
    // successful read that two waiting records were bound to, the count is 3.
    addReference(file);
    if (!file->loadBinary(name, error)) {
        removeReference(file);
        return nullptr;
    }
    bindWaitingRecords(file);
    return file;
}

void CSkeletalAnimationFileCache::addReference(CSkeletalAnimationFile* file)
{
    if (!file)
        GTFO("CSkeletalAnimationFileCache::addReference - can't add reference to NULL animation!");
    file->referenceCount++;
}

void CSkeletalAnimationFileCache::removeReference(CSkeletalAnimationFile* file)
{
    // The count drops before the test, so giving up the last reference removes the entry at once;
    // a caller must not use the pointer afterwards.
    if (file && --file->referenceCount <= 0)
        table.remove(file);
}

void CSkeletalAnimationFileCache::removeUnused(bool verbose)
{
    table.removeUnused(verbose, kMessages);
}

void CSkeletalAnimationFileCache::memoryUsageReport(COutStream& out, bool detailed)
{
    // Static because 1400 pointers are a lot for the stack; the calls share the array, so two
    // reports must not run at the same time.
    static CSkeletalAnimationFile* used[kCapacity];
    const int n = table.referenced(used);
    float overhead = 0.0f, data = 0.0f;
    if (detailed) {
        out.printf("%-45s%11s%11s%11s\n", "Animation", "overhead", "data", "total");
        out.printf("%-45s%11s%11s%11s\n", "---------", "--------", "----", "-----");
    }
    for (int i = 0; i < n; i++) {
        SSkeletalAnimationFileStats stats;
        used[i]->getStats(&stats);
        // Bytes become kilobytes here, so 1536 bytes print as 1.50K; the totals add up these
        // unrounded values.
        const float o = stats.overheadBytes / 1024.0f, d = stats.keyDataBytes / 1024.0f;
        overhead += o;
        data += d;
        if (detailed)
            out.printf("%-45s%10.2fK%10.2fK%10.2fK\n", used[i]->name, o, d, o + d);
    }
    if (detailed) {
        char label[64];
        snprintf(label, sizeof label, "TOTAL for %d animations", n);
        out.printf("--------------\n");
        out.printf("%-45s%10.1fK%10.1fK%10.1fK\n\n", label, overhead, data, overhead + data);
    } else {
        out.printf("%d animations: %.1fK\n", n, overhead + data);
    }
}

void CSkeletalAnimationFileCache::packageHandler__ani(int, const char* name, CInStream& in)
{
    PROFILE_ENTER(gTagPackageAni);
    // A name already cached keeps its present file, and the chunk's stream is left unread. A new
    // file takes no reference for the handler itself, so with no record waiting it stays in the
    // table at count 0.
    if (!find(name)) {
        DynamicString error;
        CSkeletalAnimationFile* file = allocFromCache(error);
        if (!file)
            GTFO("Can't load %s because animation file cache is full.  (Size is %d)", name, (int)kCapacity);
        // A damaged file leaves no entry (none refers to it yet).
        if (!file->loadStreamBinary(in, error)) {
            table.remove(file);
            refusePackageChunk("Failed to load animation %s from package.  %s", name, (const char*)error);
        } else {
            // The reader is given only a stream, so the name comes from the chunk. It must be
            // stored before binding, which compares it with the names in the records.
            snprintf(file->name, sizeof file->name, "%s", name);
            bindWaitingRecords(file);
        }
    }
    PROFILE_EXIT(gTagPackageAni);
}

int CSkeletalAnimationFileCache::getUsedCount()
{
    return table.used;
}

bool CSkeletalAnimationFileCache::isInitialised()
{
    return table.initted;
}

void CSkeletalAnimationFileCache::setInitialised(bool on)
{
    table.initted = on;
}
