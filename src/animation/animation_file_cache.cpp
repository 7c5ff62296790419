#include "animation/animation_file_cache.h"

#include <string.h>

#include "animation/animation_file.h"
#include "animation/skeleton.h"
#include "animation/skeleton_cache.h"
#include "core/memory/gtfo.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"

namespace {

CSkeletalAnimationFile* cacheList[CSkeletalAnimationFileCache::kCapacity];
int cacheUsedCount;

// Binds the file to every record of a cached skeleton that names it and has
// none yet; each bound record holds a reference.
void bindWaitingRecords(CSkeletalAnimationFile* file)
{
    for (int s = 0; s < CSkeletonCache::getUsedCount(); s++) {
        CSkeleton* skeleton = CSkeletonCache::get(s);
        for (int a = 0; a < skeleton->getAnimationCount(); a++) {
            CSkeletalAnimation* record = skeleton->animation(a);
            if (!record->animationFile && !record->blendNode &&
                __zevi_stricmp(record->fileName, file->name) == 0)
                record->setAnimationDataPtr(skeleton, file);
        }
    }
}

void removeEntry(CSkeletalAnimationFile* file)
{
    const int slot = file->slotIndex;
    // A file the cache does not hold (a caller's own) is the caller's to free.
    if (slot < 0 || slot >= cacheUsedCount || cacheList[slot] != file)
        return;
    cacheUsedCount--;
    if (slot != cacheUsedCount) {
        cacheList[slot] = cacheList[cacheUsedCount];
        cacheList[slot]->slotIndex = slot;
    }
    cacheList[cacheUsedCount] = nullptr;
    delete file;
}

} // namespace

CSkeletalAnimationFile* CSkeletalAnimationFileCache::find(const char* name)
{
    for (int i = 0; i < cacheUsedCount; i++)
        if (__zevi_stricmp(cacheList[i]->name, name) == 0)
            return cacheList[i];
    return nullptr;
}

CSkeletalAnimationFile* CSkeletalAnimationFileCache::load(const char* name, String& error, CStrList&)
{
    if (CSkeletalAnimationFile* cached = find(name)) {
        addReference(cached);
        return cached;
    }
    if (cacheUsedCount >= kCapacity) {
        error.printf("Animation file cache full. The cache can store a maximum of %d files.\n", (int)kCapacity);
        return nullptr;
    }
    CSkeletalAnimationFile* file = new CSkeletalAnimationFile;
    if (!file) {
        error.printf("Animation file cache full. The cache can store a maximum of %d files.\n", (int)kCapacity);
        return nullptr;
    }
    file->slotIndex = cacheUsedCount;
    cacheList[cacheUsedCount++] = file;
    addReference(file);
    if (!file->loadBinary(name, error)) {
        removeReference(file);
        return nullptr;
    }
    bindWaitingRecords(file);
    return file;
}

void CSkeletalAnimationFileCache::addReference(CSkeletalAnimationFile* file)
{
    if (!file)
        GTFO("CSkeletalAnimationFileCache::addReference - can't add reference to NULL animation!");
    file->referenceCount++;
}

void CSkeletalAnimationFileCache::removeReference(CSkeletalAnimationFile* file)
{
    if (!file)
        return;
    if (--file->referenceCount <= 0)
        removeEntry(file);
}

int CSkeletalAnimationFileCache::getUsedCount()
{
    return cacheUsedCount;
}
