// The animation file cache: at most 1400 animation files, shared by
// reference count between the skeleton animation records that name them.
// A file loaded by name, or arriving in an "_ani" package chunk, is bound at
// once to every record of a cached skeleton that waits for it.
#pragma once

class CInStream;
class COutStream;
class CSkeletalAnimationFile;
class CStrList;
class String;

class CSkeletalAnimationFileCache {
public:
    enum { kCapacity = 1400 };

    // The cached file of that name (ignoring case), or null.
    static CSkeletalAnimationFile* find(const char* name);
    // The cached file with one more reference, or the file read from
    // "animations\<name>" with one reference for the caller and one for each
    // waiting record it was bound to; null with the reason.
    static CSkeletalAnimationFile* load(const char* name, String& error, CStrList& warnings);
    // Fatal "CSkeletalAnimationFileCache::addReference - can't add reference
    // to NULL animation!" for null.
    static void addReference(CSkeletalAnimationFile* file);
    // Null is ignored; a file whose count reaches zero leaves the cache.
    static void removeReference(CSkeletalAnimationFile* file);
    // A fresh entry with count 0, or null with "Animation file cache full.
    // The cache can store a maximum of %d files.\n".
    static CSkeletalAnimationFile* allocFromCache(String& error);
    static void removeUnused(bool verbose);
    static void memoryUsageReport(COutStream& out, bool detailed);
    // The "_ani" chunk: the file, bound to the records waiting for it; a
    // full cache or a damaged file is fatal.
    static void packageHandler__ani(int tag, const char* name, CInStream& in);

    static int getUsedCount();
    static bool isInitialised();
    static void setInitialised(bool on);
};
