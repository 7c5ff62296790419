/*
 * Shares loaded models by name and counts their references. The used entries fill the front of
 * cacheList without gaps, and each entry's cacheIndex is its slot, which removal has to preserve.
 * CModelCache::load finds or reads a model and takes a reference for the caller; removeReference
 * deletes the entry when the last one goes. The package handlers add entries without a reference,
 * and these stay until removeUnused clears them, which also happens when the cache is full. A
 * streaming entry has its header first and receives its data from a later chunk.
 */
#include "render/resources/model_cache.h"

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
#include "render/resources/material.h"
#include "render/resources/material_cache.h"

namespace {

// While this is false, kill returns at once and removeUnused just prints a message.
bool initted;
int cacheUsedCount;
CModelCacheEntry* cacheList[CModelCache::kMaxModels];

// Removes an entry whose count reached 0: the last entry takes its place.
void removeEntry(CModelCacheEntry* e)
{
    // With five entries and index 1 removed, entry 4 moves to slot 1, takes cacheIndex 1 and slot
    // 4 becomes null. If e is itself the last entry it is moved onto itself and then cleared, so
    // it may be deleted only after these steps.
    const int index = e->cacheIndex;
    cacheUsedCount--;
    cacheList[index] = cacheList[cacheUsedCount];
    cacheList[index]->cacheIndex = index;
    cacheList[cacheUsedCount] = nullptr;
    e->freeMemory();
    delete e;
}

// Every palette material present and cached.
bool cachePalette(CModel& m, String& error, CStrList& warnings)
{
    for (int i = 0; i < m.materialCount; i++) {
        if (!m.materialPal[i]) {
            error.printf("materialPal[%d] == NULL, materialCount = %d", i, m.materialCount);
            return false;
        }
        if (!m.materialPal[i]->cache(error, warnings))
            return false;
    }
    return true;
}

void nameModel(CModel& m, const char* chunkName)
{
    // A name longer than 47 characters is cut to fit.
    snprintf(m.name, sizeof m.name, "%s", chunkName);
}

} // namespace

void CModelCache::init()
{
    initted = true;
}

bool CModelCache::isInitialised()
{
    return initted;
}

int CModelCache::getCount()
{
    return cacheUsedCount;
}

CModelCacheEntry* CModelCache::find(const char* name)
{
    // The comparison ignores case, and a streaming entry is found like any other.
    for (int i = 0; i < cacheUsedCount; i++)
        if (!__zevi_stricmp(cacheList[i]->name, name))
            return cacheList[i];
    return nullptr;
}

void CModelCache::kill()
{
    if (!initted)
        return;
    // Entries without references are dropped and the rest are listed in the debug output. Models
    // still held after that are fatal, so their holders must release them before this call.
    removeUnused(true);
    if (cacheUsedCount > 0)
        GTFO("%d model left in the smf cache.  See debug output for more info.", cacheUsedCount);
    initted = false;
}

// The entry comes back with a count of 0, so a removeUnused before the caller takes a reference
// would delete it. When the cache is full, unreferenced models are cleared out first, those added
// by packages included.
CModelCacheEntry* CModelCache::allocFromCache(String& error)
{
    if (cacheUsedCount >= kMaxModels)
        removeUnused(false);
    if (cacheUsedCount >= kMaxModels) {
        error.printf("Model cache full. The cache can store a maximum of %d files.", (int)kMaxModels);
        return nullptr;
    }
    CModelCacheEntry*& slot = cacheList[cacheUsedCount];
    if (!slot) {
        slot = new (std::nothrow) CModelCacheEntry;
        if (!slot) {
            error.printf("Model cache full. The cache can store a maximum of %d files.", (int)kMaxModels);
            return nullptr;
        }
    }
    slot->construct();
    slot->cacheIndex = cacheUsedCount++;
    slot->referenceCount = 0;
    return slot;
}

CModel* CModelCache::load(const char* name, String& error, CStrList& warnings)
{
    if (CModelCacheEntry* found = find(name)) {
        found->referenceCount++;
        return found;
    }
    CModelCacheEntry* e = allocFromCache(error);
    if (!e)
        return nullptr;
    // The reference is taken before loading, so that on failure removeReference brings the count
    // from 1 to 0 and removes the half-loaded entry with everything it holds.
    e->referenceCount++;
    if (e->load(name, error, warnings) && cachePalette(*e, error, warnings))
        return e;
    removeReference(e);
    return nullptr;
}

// The model must have come from this cache: the cast relies on the count that CModelCacheEntry
// adds to CModel. Null is fatal here, while removeReference ignores it.
void CModelCache::addReference(CModel* model)
{
    if (!model)
        GTFO("CModelCache::addReference - NULL model");
    ((CModelCacheEntry*)model)->referenceCount++;
}

// Each call must match one load or addReference. The pointer must not be used afterwards, as the
// entry may be gone.
void CModelCache::removeReference(CModel* model)
{
    if (!model)
        return;
    CModelCacheEntry* e = (CModelCacheEntry*)model;
    if (--e->referenceCount == 0)
        removeEntry(e);
}

void CModelCache::removeUnused(bool verbose)
{
    if (!initted) {
        debugPrint("CModelCache::removeUnused called, but we're not initialized.\n");
        return;
    }
    debugPrint("MODEL: Removing unused models from the cache...\n");
    // Packs the kept entries forward in their old order. Counts of 1, 0 and 2 leave two entries,
    // the third moving to slot 1. kept does not pass i, so no entry is overwritten before it is
    // read.
    int kept = 0;
    for (int i = 0; i < cacheUsedCount; i++) {
        CModelCacheEntry* e = cacheList[i];
        if (e->referenceCount != 0) {
            e->cacheIndex = kept;
            cacheList[kept++] = e;
        } else {
            e->freeMemory();
            delete e;
        }
    }
    // allocFromCache reuses a slot that is not null, so a pointer left here would bring back a
    // moved or deleted entry.
    for (int i = kept; i < cacheUsedCount; i++)
        cacheList[i] = nullptr;
    cacheUsedCount = kept;
    if (kept == 0) {
        debugPrint("MODEL: no models in use, cache is empty\n");
        return;
    }
    debugPrintf("MODEL: %d models still in use, left in cache\n", kept);
    if (verbose) {
        debugPrintIndent(1);
        for (int i = 0; i < kept; i++)
            debugPrintf("%s   (x %d)\n", cacheList[i]->name, cacheList[i]->referenceCount);
        debugPrintIndent(-1);
    }
}

// qsort passes pointers to array elements that are pointers themselves, hence the double
// indirection. Null entries sort first.
int sortModelByName(const void* a, const void* b)
{
    const CModelCacheEntry* ma = *(CModelCacheEntry* const*)a;
    const CModelCacheEntry* mb = *(CModelCacheEntry* const*)b;
    if (!ma || !mb)
        return (ma ? 1 : 0) - (mb ? 1 : 0);
    return __zevi_stricmp(ma->name, mb->name);
}

void CModelCache::memoryUsageReport(COutStream& out, bool verbose)
{
    // Sorting a copy leaves cacheList in order, so the cacheIndex values stay true. Models without
    // references are left out of the report.
    CModelCacheEntry* used[kMaxModels];
    int count = 0;
    for (int i = 0; i < cacheUsedCount; i++)
        if (cacheList[i]->referenceCount > 0)
            used[count++] = cacheList[i];
    qsort(used, (size_t)count, sizeof used[0], sortModelByName);
    if (verbose) {
        out.printf("%-45s%10s%8s%8s\n", "model", "bytes", "parts", "frames");
        out.printf("%-45s%10s%8s%8s\n", "-----------", "-----", "-----", "-----");
    }
    int total = 0;
    for (int i = 0; i < count; i++) {
        const int bytes = used[i]->getMemoryUsage(-1, false);
        total += bytes;
        // The parts column shows the node count, which includes collision parts and tags.
        if (verbose)
            out.printf("%-45s%10d%8d%8d\n", used[i]->name, bytes, used[i]->getNodeCount(), used[i]->frameCount);
    }
    if (verbose) {
        char label[64];
        snprintf(label, sizeof label, "TOTAL for %d models", count);
        out.printf("--------------\n");
        out.printf("%-45s%10d\n", label, total);
    } else {
        out.printf("%d simple models: %.1fK\n", count, (double)total / 1024.0);
    }
}

// A model already complete is kept and the chunk is not read. A streaming one is filled in place,
// so pointers to it stay valid: loadHeader sees its parts and reads into them. A new entry gets no
// reference here.
void CModelCache::packageHandler__smf(int, const char* chunkName, CInStream& in)
{
    CModelCacheEntry* e = find(chunkName);
    if (e && !e->streaming)
        return;
    DynamicString error;
    CStrList warnings;
    if (e) {
        debugPrintf("%s was streaming, but now cached as non-streaming!\n", chunkName);
        e->streaming = 0;
    } else {
        e = allocFromCache(error);
        if (!e)
            GTFO("Can't load %s because model manager is full.  (Size is %d)", chunkName, (int)kMaxModels);
    }
    if (!e->loadHeader(in, error) || !e->loadData(in, error))
        GTFO("Model '%s' in package is corrupt.  %s", chunkName, (const char*)error);
    if (!cachePalette(*e, error, warnings))
        GTFO("Error caching model %s.  %s", chunkName, (const char*)error);
    // loadHeader does not set the name, so a new entry has to be given the chunk's name for find
    // to match it.
    nameModel(*e, chunkName);
}

// Reads the header and leaves the mesh data and the caching of the palette to packageHandler__smf.
// The streaming flag is what makes that handler accept a name that is already present.
void CModelCache::packageHandler__ssmf(int, const char* chunkName, CInStream& in)
{
    if (find(chunkName))
        return;
    DynamicString error;
    CModelCacheEntry* e = allocFromCache(error);
    if (!e)
        GTFO("Can't load %s because model manager is full.  (Size is %d)", chunkName, (int)kMaxModels);
    if (!e->loadHeader(in, error))
        GTFO("Model '%s' in package is corrupt.  %s", chunkName, (const char*)error);
    e->streaming = 1;
    nameModel(*e, chunkName);
}
