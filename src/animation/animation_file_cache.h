// The animation file cache: every animation file loaded, shared by
// reference count between the skeleton animation records that name it.
// Loading a file binds it to every record of a cached skeleton that waits
// for it.
#pragma once

class CSkeletalAnimationFile;
class CStrList;
class String;

class CSkeletalAnimationFileCache {
public:
    enum { kCapacity = 1400 };

    // The cached file of that name (ignoring case), or null.
    static CSkeletalAnimationFile* find(const char* name);
    // The cached file with one more reference, or the file read from
    // "animations\<name>" with one reference for the caller and one for
    // each waiting record it was bound to; null with the reason.
    static CSkeletalAnimationFile* load(const char* name, String& error, CStrList& warnings);
    // A null file is fatal.
    static void addReference(CSkeletalAnimationFile* file);
    // Null is ignored; a file whose count reaches zero leaves the cache.
    static void removeReference(CSkeletalAnimationFile* file);
    static int getUsedCount();
};
