// The skeleton cache: at most 48 shared skeletons, each stored under its
// name with the extension ".skl" and counting the models and callers that
// hold it. Skeletons arrive loaded by name from "skeletal\<name>.skb" or in
// "_skl" package chunks, which wait unreferenced until something loads them.
#pragma once

#include "animation/skeleton.h"

class CInStream;
class COutStream;
class CStrList;
class String;

class CSkeletonCacheEntry : public CSkeleton {
public:
    void addRef() override;
    // At zero the entry leaves the cache and is destroyed.
    void removeRef() override;

    s32 slotIndex = -1;
    s32 referenceCount = 0;
};

class CSkeletonCache {
public:
    enum { kCapacity = 48 };

    // The skeleton stored under the name with the extension ".skl", with one
    // more reference; else one read from "skeletal\<name with .skb>" with one
    // reference. Null with "Can't open '%s\%s'" or the cache's full message.
    static CSkeleton* load(const char* name, String& error, CStrList& warnings);
    // The cached skeleton stored under the name (its extension made ".skl").
    static CSkeleton* find(const char* name);
    // The first animation of that name in any cached skeleton, or null.
    static CSkeletalAnimation* getSkeletalAnimation(const char* name);
    // Fatal "SkeletonCache::addReference - can't add reference to NULL
    // skeleton!" for null.
    static void addReference(CSkeleton* skeleton);
    // A fresh entry with count 0, or null with "Animation file cache full.
    // The cache can store a maximum of %d models.\n".
    static CSkeletonCacheEntry* allocFromCache(String& error);
    static void removeUnused(bool verbose);
    static void memoryUsageReport(COutStream& out, bool detailed);
    // The "_skl" chunk: a skeleton kept unreferenced unless one of the name
    // is cached already.
    static void packageHandler__skl(int tag, const char* name, CInStream& in);

    static int getUsedCount();
    // The skeleton in a slot below getUsedCount.
    static CSkeleton* get(int slot);
    static bool isInitialised();
    static void setInitialised(bool on);
};
