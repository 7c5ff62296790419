// The material cache: at most 1024 shared, reference-counted materials,
// found by name ignoring case. A material comes from "materials\<name>.mtb",
// from a material record inside another file (a model, a level set), or from
// a "_mat" package chunk. Entries are packed at the front of the list: one
// whose count falls to 0 leaves at once and the last entry takes its place.
// Five stock materials are loaded at start and never freed.
#pragma once

#include "render/resources/material.h"

class CInStream;
class String;

enum EStockMaterial {
    eStockWhiteDiffuse,           // "stock\white_diffuse"
    eStockWhiteSelfIlluminated,   // "stock\white_self_illuminated"
    eStockBlack,                  // "stock\black"
    eStockHeinous,                // "stock\heinous"
    eStockTextureDiffuse,         // "stock\texture_diffuse"
    eStockMaterialCount,
};

class CMaterialCache {
public:
    enum { kMaxMaterials = 1024 };

    // Loads the stock materials (a failure is fatal "Can't load stock
    // material '%s'.  %s") and makes them permanent.
    static void init();
    // Frees everything; a material still referenced is fatal "%d materials
    // left in the material cache.  See debug output for more info.".
    static void kill();
    static bool isInitialised();
    // The disc name of a stock material ("stock\white_diffuse", ...).
    static const char* getStockMaterialName(EStockMaterial stock);

    // The cached material of the name (its count raised), or loaded from its
    // ".mtb" file; null with the reason in error when it cannot be loaded or
    // does not allow the geometry types asked for (bits of
    // CMaterialGen2::geometryTypes). A full cache is fatal "Material cache
    // full!".
    static CMaterial* loadByName(const char* name, int geometryTypes, String& error);
    // The same with the reason copied into a caller's buffer (at most 511
    // characters and the NUL).
    static CMaterial* loadByName(const char* name, int geometryTypes, char* error);
    // A material record inside another file: a name padded to 4 bytes, loaded
    // through the cache (fatal "Can't cache material '%s'.  %s" when it
    // cannot be), or a zero word and a nameless ".mtb" record, which takes an
    // entry of its own with count 1.
    static CMaterial* loadBinary(CInStream& in, int geometryTypes);
    // The same without the fatal exit: null with the reason ("Can't cache
    // material '%s'.  %s", "A material record is cut short", or the record's
    // own refusal), so that a damaged model is refused, not fatal.
    static CMaterial* readBinary(CInStream& in, int geometryTypes, String& error);
    // Null is fatal.
    static void addReference(CMaterial* material);
    // Null is ignored; at 0 the material leaves the cache and is destroyed.
    static void removeReference(CMaterial* material);
    // Destroys every entry whose count is 0 (package materials never
    // referenced among them).
    static void removeUnused(bool verbose);
    // Caches the stock materials' textures (a failure is fatal "Error caching
    // stock material '%s'.  %s").
    static void cacheStockMaterials();
    // The handler of the package chunk tag "_mat": the chunk name without a
    // leading "materials" directory and without extension names the
    // material; one already cached is not loaded again. Its count stays 0.
    static void packageHandler__mat(int tag, const char* chunkName, CInStream& in);

    static CMaterialCacheEntry* getStockMaterial(EStockMaterial which);
    static int getCount();
    // The entry at a position of the list (null outside the used part).
    static CMaterialCacheEntry* getEntry(int index);
};
