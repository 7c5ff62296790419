// The skeleton cache: every skeleton loaded, by its stored name (the name
// it was loaded under with the extension ".skl").
#pragma once

class CSkeleton;
class CSkeletalAnimation;
class String;

class CSkeletonCache {
public:
    enum { kCapacity = 48 };

    // A cached skeleton of that name (ignoring case), or null.
    static CSkeleton* find(const char* name);
    // The cached skeleton stored under the name with the extension ".skl",
    // or the one read from "skeletal\<name with the extension .skb>"; null
    // with "Can't open '%s\%s'" when there is no such file.
    static CSkeleton* load(const char* name, String& error);
    // Takes the skeleton into the cache, which owns it from now on; false
    // when the cache is full (the skeleton is then freed).
    static bool add(CSkeleton* skeleton);
    // The first animation of that name in any cached skeleton, or null.
    static CSkeletalAnimation* getSkeletalAnimation(const char* name);
    // Drops every skeleton.
    static void removeAll();
    static int getUsedCount();
    // The skeleton in a slot below getUsedCount.
    static CSkeleton* get(int slot);
};
