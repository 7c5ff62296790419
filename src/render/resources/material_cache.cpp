/*
 * Keeps a packed array of reference-counted materials and hands out shared pointers to them. Named
 * loads search the list first and read a file only on a miss; records inside other files join
 * through readBinary, and package chunks arrive with count 0 to be found later by name. New
 * entries come from takeEntry and leave through removeReference or removeUnused, which keep the
 * used positions contiguous and each entry's cacheIndex equal to its position. init loads the
 * stock materials; kill drops their permanent mark and requires that no other references remain.
 */
#include "render/resources/material_cache.h"

#include <stdio.h>
#include <string.h>

#include <new>

#include "core/io/file_path_manip.h"
#include "core/io/woxstream.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"

static CMaterialCacheEntry* cacheList[CMaterialCache::kMaxMaterials];
static int cacheCount;
static bool materialCacheInitted;
static CMaterialCacheEntry* stockMaterialList[eStockMaterialCount];

// A name from a file is cut to this in messages (a message holds 4,095
// characters): "..." follows a name that was cut.
static const int kNameShownInMessages = 64;

static const char* cutMark(const char* name)
{
    return strlen(name) > (size_t)kNameShownInMessages ? "..." : "";
}

static const char* const kStockMaterialNames[eStockMaterialCount] = {
    "stock\\white_diffuse", "stock\\white_self_illuminated", "stock\\black", "stock\\heinous",
    "stock\\texture_diffuse",
};

bool CMaterialCache::isInitialised()
{
    return materialCacheInitted;
}

const char* CMaterialCache::getStockMaterialName(EStockMaterial stock)
{
    return kStockMaterialNames[stock];
}

int CMaterialCache::getCount()
{
    return cacheCount;
}

CMaterialCacheEntry* CMaterialCache::getEntry(int index)
{
    return index >= 0 && index < cacheCount ? cacheList[index] : nullptr;
}

CMaterialCacheEntry* CMaterialCache::getStockMaterial(EStockMaterial which)
{
    return stockMaterialList[which];
}

// ---- Entries -------------------------------------------------------------------------------------

static CMaterialCacheEntry* findByName(const char* name)
{
    // Entries from inline records hold an empty name, so no real name finds them and each such
    // record keeps its own entry.
    for (int i = 0; i < cacheCount; i++)
        if (__zevi_stricmp(cacheList[i]->name, name) == 0)
            return cacheList[i];
    return nullptr;
}

// A new entry at the end of the list, reset, with count 0.
static CMaterialCacheEntry* takeEntry()
{
    if (cacheCount >= CMaterialCache::kMaxMaterials)
        GTFO("Material cache full!");
    CMaterialCacheEntry*& slot = cacheList[cacheCount];
    if (!slot) {
        slot = new (std::nothrow) CMaterialCacheEntry;
        if (!slot)
            GTFO("Can't allocate another material");
    }
    slot->setDefaults();
    // The entry is counted in before it is loaded, so a caller whose load fails has to take it out
    // again, as failLoad does.
    slot->cacheIndex = cacheCount++;
    slot->referenceCount = 0;
    return slot;
}

void CMaterialCache::addReference(CMaterial* material)
{
    if (!material)
        GTFO("CMaterialCache::addReference - can't add reference to NULL material!");
    // The downcast holds only for materials this cache handed out, which takeEntry allocates as
    // CMaterialCacheEntry; a CMaterial made elsewhere has no count to raise.
    CMaterialCacheEntry* e = (CMaterialCacheEntry*)material;
    if (e->referenceCount != CMaterialCacheEntry::kPermanent)
        e->referenceCount++;
}

void CMaterialCache::removeReference(CMaterial* material)
{
    if (!material)
        return;
    CMaterialCacheEntry* e = (CMaterialCacheEntry*)material;
    if (e->referenceCount == CMaterialCacheEntry::kPermanent)
        return;
    if (--e->referenceCount != 0)
        return;
    // The last entry moves into the freed position.
    const int index = e->cacheIndex;
    // Freeing position 0 of 3 lowers the count to 2, moves entry 2 to position 0 and gives it
    // cacheIndex 0. When the freed entry is itself the last, it is moved onto itself and then
    // cleared. The vacated position must become null, because takeEntry reuses whatever pointer it
    // finds there.
    cacheCount--;
    cacheList[index] = cacheList[cacheCount];
    cacheList[index]->cacheIndex = index;
    cacheList[cacheCount] = nullptr;
    delete e;
}

static void failLoad(CMaterialCacheEntry* e, const String& error)
{
    e->setDefaults();
    // A count of 1 makes removeReference reach 0 and destroy the entry, so the caller must not use
    // e afterwards.
    e->referenceCount = 1;
    CMaterialCache::removeReference(e);
    debugPrintf("    **FAILED** %s\n", (const char*)error);
}

static bool supportsGeometry(const CMaterial& m, int geometryTypes, String& error)
{
    // What remains is the requested bits the material lacks: asking for 6 of a material with 3
    // leaves 4 and is refused, while asking for 2 leaves 0 and passes.
    if ((geometryTypes & ~m.geometryTypes) == 0)
        return true;
    error.printf("The material '%s' doesn't support the requested geometry types.  (Edit the material to enable "
                 "these geometry types.)",
                 m.name);
    return false;
}

CMaterial* CMaterialCache::loadByName(const char* name, int geometryTypes, String& error)
{
    if (CMaterialCacheEntry* found = findByName(name)) {
        if (!supportsGeometry(*found, geometryTypes, error)) {
            debugPrintf("    **FAILED** %s\n", (const char*)error);
            return nullptr;
        }
        addReference(found);
        return found;
    }
    if (strlen(name) >= kMaterialNameSize) {
        // A longer name would not match itself once stored.
        error.printf("Material name '%.*s%s' is too long", kNameShownInMessages, name, cutMark(name));
        debugPrintf("    **FAILED** %s\n", (const char*)error);
        return nullptr;
    }
    CMaterialCacheEntry* e = takeEntry();
    // This is the caller's reference, matching the one a cache hit adds, so each successful load
    // is paid back with one removeReference.
    e->referenceCount = 1;
    debugDetail(DEBUG_CHANNEL_MATERIAL, "MATERIAL: Loading %s\n", name);
    if (e->load(name, error) && supportsGeometry(*e, geometryTypes, error))
        return e;
    failLoad(e, error);
    return nullptr;
}

CMaterial* CMaterialCache::loadByName(const char* name, int geometryTypes, char* error)
{
    DynamicString reason;
    CMaterial* m = loadByName(name, geometryTypes, reason);
    if (!m && error)
        snprintf(error, 512, "%s", (const char*)reason);
    return m;
}

CMaterial* CMaterialCache::loadBinary(CInStream& in, int geometryTypes)
{
    DynamicString error;
    CMaterial* m = readBinary(in, geometryTypes, error);
    if (!m)
        GTFO("%s", (const char*)error);
    return m;
}

CMaterial* CMaterialCache::readBinary(CInStream& in, int geometryTypes, String& error)
{
    // A first byte above 0 starts a name; peek leaves it in the stream for the name reader.
    if (in.peek() > 0) {
        FastString name;
        name.readBinary(in, -4);
        DynamicString reason;
        CMaterial* m = loadByName(name, geometryTypes, reason);
        if (!m)
            error.printf("Can't cache material '%.*s%s'.  %s", kNameShownInMessages, (const char*)name,
                         cutMark(name), (const char*)reason);
        return m;
    }
    s32 zero = -1;
    // The whole word must be zero: bytes 0, 1, 0, 0 do not count as a name above, but are refused
    // here before an entry is taken.
    if (!::readBinary(in, &zero) || zero != 0) {
        error = "A material record is cut short";
        return nullptr;
    }
    CMaterialCacheEntry* e = takeEntry();
    e->referenceCount = 1;
    DynamicString refusal;
    // Only a refusal discards the entry. A record that ends early still yields a material, with
    // defaults in the fields not reached.
    if (e->readBinary(in, refusal) == eBinaryReadRefused) {
        error = refusal;
        failLoad(e, refusal);
        return nullptr;
    }
    return e;
}

void CMaterialCache::removeUnused(bool verbose)
{
    if (!materialCacheInitted) {
        debugText(DEBUG_CHANNEL_MATERIAL,
                  "MATERIAL: Tried removing unused materials from the cache but cache not initted.\n");
        return;
    }
    debugDetail(DEBUG_CHANNEL_MATERIAL, "MATERIAL: Removing unused materials from the cache...\n");
    int kept = 0;
    // Packs the list in place: kept never passes i, so a write never lands on an entry not yet
    // looked at. Counts 2, 0, 1 leave the first entry at 0, destroy the second and move the third
    // from position 2 to 1.
    for (int i = 0; i < kMaxMaterials; i++) {
        CMaterialCacheEntry* e = cacheList[i];
        cacheList[i] = nullptr;
        if (!e)
            continue;
        if (i < cacheCount && e->referenceCount != 0) {
            e->cacheIndex = kept;
            cacheList[kept++] = e;
        } else {
            delete e;
        }
    }
    cacheCount = kept;
    if (kept == 0) {
        debugDetail(DEBUG_CHANNEL_MATERIAL, "MATERIAL: no materials in use, cache is empty\n");
        return;
    }
    debugDetail(DEBUG_CHANNEL_MATERIAL, "MATERIAL: %d materials still in use, left in cache\n", kept);
    if (verbose) {
        debugPrintIndent(1);
        for (int i = 0; i < kept; i++)
            if (cacheList[i]->referenceCount != CMaterialCacheEntry::kPermanent)
                debugText(DEBUG_CHANNEL_MATERIAL, "%s   (x %d)\n", cacheList[i]->name, cacheList[i]->referenceCount);
        debugPrintIndent(-1);
    }
}

// ---- Life cycle and stock materials ------------------------------------------------------------------

void CMaterialCache::init()
{
    materialCacheInitted = true;
    debugDetail(DEBUG_CHANNEL_MATERIAL, "MATERIAL: Loading stock materials...\n");
    for (int i = 0; i < eStockMaterialCount; i++) {
        DynamicString error;
        CMaterial* m = loadByName(kStockMaterialNames[i], kAllGeometryTypes, error);
        if (!m)
            GTFO("Can't load stock material '%s'.  %s", kStockMaterialNames[i], (const char*)error);
        stockMaterialList[i] = (CMaterialCacheEntry*)m;
        // Replaces the count of 1 from loadByName; from here on addReference and removeReference
        // leave the entry alone.
        stockMaterialList[i]->referenceCount = CMaterialCacheEntry::kPermanent;
    }
}

void CMaterialCache::kill()
{
    if (!materialCacheInitted)
        return;
    for (CMaterialCacheEntry*& stock : stockMaterialList) {
        // A count of 0 in place of the permanent mark lets removeUnused destroy the stock entries;
        // the pointers are cleared first, so getStockMaterial does not answer a destroyed one.
        if (stock)
            stock->referenceCount = 0;
        stock = nullptr;
    }
    removeUnused(true);
    if (cacheCount > 0)
        GTFO("%d materials left in the material cache.  See debug output for more info.", cacheCount);
    materialCacheInitted = false;
}

void CMaterialCache::cacheStockMaterials()
{
    if (!materialCacheInitted)
        return;
    for (int i = 0; i < eStockMaterialCount; i++) {
        DynamicString error;
        CStrList warnings;
        if (stockMaterialList[i] && !stockMaterialList[i]->cache(error, warnings))
            GTFO("Error caching stock material '%s'.  %s", kStockMaterialNames[i], (const char*)error);
    }
}

void CMaterialCache::packageHandler__mat(int, const char* chunkName, CInStream& in)
{
    char name[kMaxPath];
    snprintf(name, sizeof name, "%s", chunkName);
    // A chunk named "materials\stock\black.mtb" becomes "stock\black", the form loadByName
    // searches for.
    removeLeadingDirectory(name, "materials");
    removeExtension(name);
    if (strlen(name) >= kMaterialNameSize) {
        debugPrintf("**WARNING** MATERIAL: the package material '%s' has too long a name\n", name);
        return;
    }
    if (findByName(name))
        return;
    CMaterialCacheEntry* e = takeEntry();
    e->loadBinary(in);
    // The record has no name of its own, so the chunk's is stored for findByName; the length test
    // above keeps it to 39 characters and the NUL. With its count still 0, the entry lasts until
    // removeUnused unless loadByName has raised the count by then.
    strcpy(e->name, name);
}
