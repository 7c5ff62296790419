#include "animation/skeletal_system.h"

#include "animation/animation_file_cache.h"
#include "animation/dfm_cache.h"
#include "animation/pose.h"
#include "animation/skeletal_animation.h"
#include "animation/skeleton_cache.h"
#include "core/io/woxstream.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"

CJobListener animCapBusy;

namespace {

// The script functions' way into the caches: a file cached by name stays
// until unused entries are removed.
bool cacheAnimationFile(const char* fileName, String& error)
{
    // The load needs somewhere to put its warnings; they are dropped here, and only a failure's
    // reason reaches the caller.
    CStrList warnings;
    CSkeletalAnimationFile* file = CSkeletalAnimationFileCache::load(fileName, error, warnings);
    if (!file)
        return false;
    CSkeletalAnimationFileCache::removeReference(file);
    return true;
}

const char* findAnimationFile(const char* animationName)
{
    const CSkeletalAnimation* a = CSkeletonCache::getSkeletalAnimation(animationName);
    // The text belongs to the animation, so it should not be kept beyond the life of its skeleton.
    return a ? (const char*)a->fileName : nullptr;
}

} // namespace

namespace {

bool noAnimationFile(const char* fileName, String& error)
{
    error.printf("Can't load animation file '%s': no skeletal animation file cache", fileName);
    return false;
}

const char* noSkeleton(const char*)
{
    return nullptr;
}

} // namespace

// Filled from the start, so callers can call through either pointer without testing it for null.
SSkeletalAnimationCaching gSkeletalAnimationCaching = { noAnimationFile, noSkeleton };

void initSkeletalSystem()
{
    CSkeletalAnimationFileCache::setInitialised(true);
    CSkeletonCache::setInitialised(true);
    CDeformableModelCache::setInitialised(true);
    // Connected after the caches are marked initialised, so a call through the table finds them
    // ready.
    gSkeletalAnimationCaching.cacheFile = cacheAnimationFile;
    gSkeletalAnimationCaching.findAnimationFile = findAnimationFile;
}

void killSkeletalSystem()
{
    // Each cache is tested on its own, so calling this before start-up or a second time does
    // nothing.
    if (CDeformableModelCache::isInitialised()) {
        CDeformableModelCache::removeUnused(true);
        if (CDeformableModelCache::getUsedCount() > 0)
            GTFO("%d model(s) left in the dfm cache.  See debug output for more info.",
                 CDeformableModelCache::getUsedCount());
        CDeformableModelCache::setInitialised(false);
    }
    // Must come before the animation files: destroying a skeleton destroys its animations, and
    // each of those gives back its file reference. The other way round, files still bound would
    // count as used and stop the program.
    if (CSkeletonCache::isInitialised()) {
        CSkeletonCache::removeUnused(true);
        if (CSkeletonCache::getUsedCount() > 0)
            GTFO("%d skeleton(s) left in the cache.  See debug output for more info.", CSkeletonCache::getUsedCount());
        CSkeletonCache::setInitialised(false);
    }
    if (CSkeletalAnimationFileCache::isInitialised()) {
        CSkeletalAnimationFileCache::removeUnused(true);
        if (CSkeletalAnimationFileCache::getUsedCount() > 0)
            GTFO("%d animation(s) left in the animation file cache.  See debug output for more info.",
                 CSkeletalAnimationFileCache::getUsedCount());
        CSkeletalAnimationFileCache::setInitialised(false);
    }
}

bool isSkeletalSystemInitialised()
{
    // One flag answers for all three, since start-up sets them together. During shut-down it stays
    // true until the skeletons are gone.
    return CSkeletonCache::isInitialised();
}

void skeletalModelMemoryUsageReport(COutStream& out, bool detailed)
{
    CSkeletalAnimationFileCache::memoryUsageReport(out, detailed);
    CSkeletonCache::memoryUsageReport(out, detailed);
    CDeformableModelCache::memoryUsageReport(out, detailed);
}

void poseToHome(SPoseBone* pose, const CBoneSet* bones, const CVector* origins)
{
    // Block ends are inclusive, and i is an int so that a block ending at 255 still ends the loop.
    // A set without blocks writes nothing.
    for (int b = 0; b < bones->blockCount; b++)
        for (int i = bones->blocks[b].first; i <= bones->blocks[b].last; i++) {
            pose[i].position = origins[i];
            pose[i].rotation.identity();
            pose[i].scale = kHomePoseBoneScale;
        }
}

// Adds to what is there, so it must run once per evaluated pose: an offset of 1 on an origin of 5
// gives 6, and a second call 11. After poseToHome, which already stores the origins, it would
// count them twice.
void addDefaultBoneOrgToPose(SPoseBone* pose, const CVector* origins, const CBoneSet* bones)
{
    for (int b = 0; b < bones->blockCount; b++)
        for (int i = bones->blocks[b].first; i <= bones->blocks[b].last; i++)
            pose[i].position += origins[i];
}
