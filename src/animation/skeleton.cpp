#include "animation/skeleton.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "core/text/strutil.h"

u32 computeBoneNameHash(const char* name)
{
    return computeStringHashIgnoreCase(name, 0);
}

int CSkeleton::addBone(const char* boneName)
{
    if (boneCount >= kMaxBones)
        return -1;
    SSkeletonBone& b = bones[boneCount];
    b = SSkeletonBone();
    snprintf(b.name, sizeof b.name, "%s", boneName);
    b.nameHash = (s32)computeBoneNameHash(boneName);
    b.parent = -1;
    b.mirror = -1;
    for (int i = 0; i < 9; i++)
        b.trackAxis[i] = i % 4 == 0 ? 1.0f : 0.0f;
    b.lastDescendant = boneCount;
    return boneCount++;
}

int CSkeleton::findBoneByNameHash(u32 hash) const
{
    for (int i = 0; i < boneCount; i++)
        if ((u32)bones[i].nameHash == hash)
            return i;
    return -1;
}

float CSkeletalAnimation::getLengthInSeconds() const
{
    if (frameCount <= 1 || framesPerSecond <= 0.0f)
        return 0.0f;
    return (float)(frameCount - 1) / framesPerSecond;
}

bool CSkeletalAnimation::addSoundEvent(int frame, const char* eventName, const char* cueName)
{
    if (eventCount >= kMaxEvents)
        return false;
    SAnimationSoundEventData& d = soundData[eventCount];
    snprintf(d.name, sizeof d.name, "%s", eventName);
    snprintf(d.cue, sizeof d.cue, "%s", cueName);
    SAnimationEvent& e = events[eventCount];
    e.frame = (s16)frame;
    e.kind = SAnimationEvent::eSound;
    e.data = &d;
    eventCount++;
    return true;
}

int CSkeleton::findAnimationByName(const char* animationName, char* error) const
{
    for (int i = 0; i < animationCount; i++)
        if (strcasecmp(animations[i].name, animationName) == 0)
            return i;
    if (error)
        sprintf(error, "Can't find animation \"%.64s\" in skeleton \"%.128s\"", animationName, name);
    return -1;
}

CSkeletalAnimation* CSkeleton::addAnimation(const char* animationName, int frameCount, float framesPerSecond)
{
    if (animationCount >= kMaxAnimations)
        return nullptr;
    CSkeletalAnimation& a = animations[animationCount++];
    a = CSkeletalAnimation();
    snprintf(a.name, sizeof a.name, "%s", animationName);
    a.frameCount = frameCount;
    a.framesPerSecond = framesPerSecond;
    return &a;
}

static CSkeleton* cacheList[CSkeletonCache::kCapacity];
static int cacheUsedCount;

CSkeleton* CSkeletonCache::find(const char* name)
{
    for (int i = 0; i < cacheUsedCount; i++)
        if (strcasecmp(cacheList[i]->name, name) == 0)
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
