/*
 * Keeps the shared deformable models in one fixed table and decides when each is prepared,
 * referenced and removed. Models enter through load, which hands back a counted reference, or
 * through the two package handlers, which leave them at count zero. A later load finds such an
 * entry by name, prepares it and takes the first reference. All methods work on the single
 * file-level table.
 */
#include "animation/dfm_cache.h"

#include <stdio.h>

#include "animation/cache_table.h"
#include "core/io/package.h"
#include "core/io/woxstream.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/text/strlist.h"

static ProfileTag gTagPackageDfm("PACKAGE_dfm");
static ProfileTag gTagPackageSdfm("PACKAGE_sdfm");

namespace {

const char* modelName(const CDeformableModelCacheEntry* e)
{
    return e->name;
}

TCacheTable<CDeformableModelCacheEntry, CDeformableModelCache::kCapacity, modelName> table;

const SCacheMessages kMessages = {
    "CDeformableModelCache::removeUnused called, but we're not initialized.\n",
    "Deformable Model: Removing unused models from the cache...\n",
    "Deformable Model: %d model(s) still in use, left in cache\n",
    "Deformable Model: no models in use, cache is empty\n",
};

// A new entry for a package chunk; none is fatal.
CDeformableModelCacheEntry* chunkEntry(const char* name)
{
    DynamicString error;
    CDeformableModelCacheEntry* e = CDeformableModelCache::allocFromCache(error);
    if (!e)
        GTFO("Can't load %s because deformable model manager is full.  (Size is %d)", name,
             (int)CDeformableModelCache::kCapacity);
    return e;
}

} // namespace

void CDeformableModelCacheEntry::addRef()
{
    referenceCount++;
}

void CDeformableModelCacheEntry::removeRef()
{
    // The entry may be destroyed inside this call, so callers must not touch it afterwards.
    CDeformableModelCache::removeReference(this, true);
}

CDeformableModel* CDeformableModelCache::find(const char* name)
{
    return table.find(name);
}

void CDeformableModelCache::addReference(CDeformableModel* model)
{
    if (!model)
        GTFO("CDeformableModelCache::addReference - can't add reference to NULL dfm!");
    model->addRef();
}

void CDeformableModelCache::removeReference(CDeformableModel* model, bool removeAtZero)
{
    if (!model)
        return;
    // The cast holds only for models that came out of this cache; one built elsewhere has no count
    // to lower.
    CDeformableModelCacheEntry* e = static_cast<CDeformableModelCacheEntry*>(model);
    // The count drops even when removeAtZero is false: going from 1 to 0 then leaves the entry in
    // the table, unreferenced, for a later load to pick up.
    if (--e->referenceCount <= 0 && removeAtZero)
        table.remove(e);
}

CDeformableModelCacheEntry* CDeformableModelCache::allocFromCache(String& error)
{
    return table.alloc(error, "Deformable Model cache full. The cache can store a maximum of %d files.");
}

CDeformableModel* CDeformableModelCache::load(const char* name, bool flag, String& error, CStrList& warnings)
{
    if (CDeformableModelCacheEntry* cached = table.find(name)) {
        // Count zero means nobody holds the model, as after a package chunk, so it is prepared
        // before its first reference. A model already held skips this step.
        if (cached->referenceCount == 0 && !cached->cache(flag, error, warnings)) {
            cached->freeMemory();
            table.remove(cached);
            return nullptr;
        }
        cached->addRef();
        return cached;
    }
    CDeformableModelCacheEntry* e = allocFromCache(error);
    if (!e)
        return nullptr;
    // Taken before loading so that removeRef on the failure path brings the count from 1 to 0 and
    // removes the entry; on success it becomes the caller's reference.
    e->addRef();
    if (!e->load(name, error) || !e->cache(flag, error, warnings)) {
        e->freeMemory();
        e->removeRef();
        return nullptr;
    }
    return e;
}

void CDeformableModelCache::removeUnused(bool verbose)
{
    table.removeUnused(verbose, kMessages);
}

void CDeformableModelCache::memoryUsageReport(COutStream& out, bool detailed)
{
    CDeformableModelCacheEntry* used[kCapacity];
    const int n = table.referenced(used);
    float total = 0.0f;
    if (detailed) {
        out.printf("%-45s%10s\n", "model", "bytes");
        out.printf("%-45s%10s\n", "-----------", "-----");
    }
    for (int i = 0; i < n; i++) {
        const float k = used[i]->getMemoryUsage(-1, false) / 1024.0f;
        total += k;
        if (detailed)
            out.printf("%-45s%10.1fK\n", used[i]->name, k);
    }
    if (detailed) {
        char label[64];
        // The label is formatted first so that the count is part of the text padded to 45 columns.
        snprintf(label, sizeof label, "TOTAL for %d models", n);
        out.printf("--------------\n");
        out.printf("%-45s%10.1fK\n\n", label, total);
    } else {
        out.printf("%d skeletal models: %.1fK\n", n, total);
    }
}

void CDeformableModelCache::packageHandler__dfm(int, const char* name, CInStream& in)
{
    PROFILE_ENTER(gTagPackageDfm);
    CDeformableModelCacheEntry* cached = table.find(name);
    DynamicString error;
    if (!cached) {
        // The new entry stays at count zero and is not prepared here; load does that when the
        // model is first asked for.
        CDeformableModelCacheEntry* e = chunkEntry(name);
        // A damaged model leaves no entry (none refers to it yet).
        if (!e->loadHeader(in, name, error) || !e->loadData(in, error)) {
            table.remove(e);
            refusePackageChunk("%s", (const char*)error);
        }
    } else if (cached->streaming) {
        debugPrintf("%s was streaming, but now cached as non-streaming!\n", name);
        CStrList warnings;
        // The data goes into the existing entry, so pointers already handed out stay good. The
        // streaming mark is cleared only when header, data and preparation all succeed.
        if (!cached->loadHeader(in, name, error) || !cached->loadData(in, error))
            refusePackageChunk("%s", (const char*)error);
        else if (!cached->cache(error, warnings))
            refusePackageChunk("Error caching model %s.  %s", name, (const char*)error);
        else
            cached->streaming = false;
    }
    PROFILE_EXIT(gTagPackageDfm);
}

void CDeformableModelCache::packageHandler__sdfm(int, const char* name, CInStream& in)
{
    PROFILE_ENTER(gTagPackageSdfm);
    // An entry already under this name wins, whole or streaming, and the chunk is left unread.
    if (!table.find(name)) {
        CDeformableModelCacheEntry* e = chunkEntry(name);
        DynamicString error;
        if (!e->loadHeader(in, name, error)) {
            table.remove(e);
            refusePackageChunk("%s", (const char*)error);
        } else {
            // Lets the whole-model handler complete this entry later instead of skipping it as
            // already present.
            e->streaming = true;
        }
    }
    PROFILE_EXIT(gTagPackageSdfm);
}

int CDeformableModelCache::getUsedCount()
{
    return table.used;
}

bool CDeformableModelCache::isInitialised()
{
    return table.initted;
}

void CDeformableModelCache::setInitialised(bool on)
{
    table.initted = on;
}
