// The skinned model cache: at most 40 shared models, found by the name they
// were loaded under, each counting the instances that hold it. Models arrive
// loaded by name from "skeletal\<name>.bfm" or in "_dfm" package chunks (a
// whole model) and "sdfm" chunks (its header only, the data streamed
// later); those wait unreferenced until something loads them.
#pragma once

#include "animation/dfm_model.h"

class CInStream;
class COutStream;
class CStrList;
class String;

class CDeformableModelCacheEntry : public CDeformableModel {
public:
    void addRef() override;
    // removeReference with removal at zero.
    void removeRef() override;

    s32 slotIndex = -1;
    s32 referenceCount = 0;
};

class CDeformableModelCache {
public:
    enum { kCapacity = 40 };

    // The cached model with one more reference (prepared with cache first
    // when nobody held it), or the model read from its file and prepared;
    // null with the reason (the model freed and out of the cache).
    static CDeformableModel* load(const char* name, bool flag, String& error, CStrList& warnings);
    static CDeformableModel* find(const char* name);
    // Fatal "CDeformableModelCache::addReference - can't add reference to
    // NULL dfm!" for null.
    static void addReference(CDeformableModel* model);
    // Null is ignored; at zero, and only with removeAtZero, the model leaves
    // the cache and is destroyed.
    static void removeReference(CDeformableModel* model, bool removeAtZero);
    // A fresh entry with count 0, or null with "Deformable Model cache full.
    // The cache can store a maximum of %d files.".
    static CDeformableModelCacheEntry* allocFromCache(String& error);
    static void removeUnused(bool verbose);
    static void memoryUsageReport(COutStream& out, bool detailed);
    // The "_dfm" chunk: a whole model (completing one that was streaming);
    // "sdfm": a model's header, marked streaming.
    static void packageHandler__dfm(int tag, const char* name, CInStream& in);
    static void packageHandler__sdfm(int tag, const char* name, CInStream& in);

    static int getUsedCount();
    static bool isInitialised();
    static void setInitialised(bool on);
};
