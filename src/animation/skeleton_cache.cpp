#include "animation/skeleton_cache.h"

#include <stdio.h>

#include "animation/skeleton.h"
#include "core/io/file_path_manip.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"

static CSkeleton* cacheList[CSkeletonCache::kCapacity];
static int cacheUsedCount;

CSkeleton* CSkeletonCache::find(const char* name)
{
    for (int i = 0; i < cacheUsedCount; i++)
        if (__zevi_stricmp(cacheList[i]->name, name) == 0)
            return cacheList[i];
    return nullptr;
}

bool CSkeletonCache::add(CSkeleton* skeleton)
{
    if (cacheUsedCount >= kCapacity) {
        delete skeleton;
        return false;
    }
    cacheList[cacheUsedCount++] = skeleton;
    return true;
}

CSkeletalAnimation* CSkeletonCache::getSkeletalAnimation(const char* name)
{
    for (int i = 0; i < cacheUsedCount; i++) {
        int a = cacheList[i]->findAnimationByName(name, nullptr);
        if (a >= 0)
            return cacheList[i]->animation(a);
    }
    return nullptr;
}

void CSkeletonCache::removeAll()
{
    for (int i = 0; i < cacheUsedCount; i++) {
        delete cacheList[i];
        cacheList[i] = nullptr;
    }
    cacheUsedCount = 0;
}

int CSkeletonCache::getUsedCount()
{
    return cacheUsedCount;
}

CSkeleton* CSkeletonCache::get(int slot)
{
    return cacheList[slot];
}

CSkeleton* CSkeletonCache::load(const char* name, String& error)
{
    char stored[kMaxPath];
    snprintf(stored, sizeof stored, "%s", name);
    changeExtension(stored, ".skl");
    if (CSkeleton* cached = find(stored))
        return cached;
    char file[kMaxPath];
    snprintf(file, sizeof file, "%s", name);
    changeExtension(file, ".skb");
    debugText("SKELETON", "SKELETON: loading %s\n", file);
    CInStreamFile in;
    if (!isRelativeDiscPath(file) || !in.open("skeletal", file, eFileModeBinary)) {
        error.printf("Can't open '%s\\%s'", "skeletal", file);
        return nullptr;
    }
    CSkeleton* skeleton = new CSkeleton;
    if (!skeleton) {
        error.printf("Out of memory");
        return nullptr;
    }
    skeleton->loadStreamBinary(in, file);
    if (!add(skeleton)) {
        error.printf("Animation file cache full. The cache can store a maximum of %d models.\n", (int)kCapacity);
        return nullptr;
    }
    return skeleton;
}
