// The model cache: at most 256 shared, reference-counted models, found by
// name ignoring case. Entries are packed at the front of the list: one whose
// count falls to 0 leaves at once and the last entry takes its place.
// Models from "_smf" and "ssmf" package chunks start at 0 and live until the
// next removeUnused unless someone loads them by name.
#pragma once

#include "render/resources/model.h"

class CInStream;
class COutStream;
class CStrList;
class String;

class CModelCache {
public:
    enum { kMaxModels = 256 };

    static void init();
    // Empties the cache; a model still referenced is fatal "%d model left in
    // the smf cache.  See debug output for more info.".
    static void kill();
    static bool isInitialised();

    // The cached model of the name (its count raised), or the model loaded
    // from "models\<name>.smb" with its palette cached, with a count of 1.
    // Null with the reason.
    static CModel* load(const char* name, String& error, CStrList& warnings);
    // Null is ignored; at 0 the model leaves the cache and is destroyed.
    static void removeReference(CModel* model);
    static void addReference(CModel* model);
    static void removeUnused(bool verbose);
    // A fresh entry with count 0, or null ("Model cache full. The cache can
    // store a maximum of %d files.") when 256 are held.
    static CModelCacheEntry* allocFromCache(String& error);
    static void memoryUsageReport(COutStream& out, bool verbose);
    static int getCount();
    static CModelCacheEntry* find(const char* name);

    // The package chunk handlers of "_smf" (a whole model) and "ssmf" (a
    // model's header, its packet data streamed later). Failures are fatal.
    static void packageHandler__smf(int tag, const char* chunkName, CInStream& in);
    static void packageHandler__ssmf(int tag, const char* chunkName, CInStream& in);
};

// qsort order of entry pointers: by name ignoring case, missing models first.
int sortModelByName(const void* a, const void* b);
