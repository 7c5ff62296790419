#include "support/skeleton_support.h"

#include <gtest/gtest.h>

#include "animation/skeletal_animation.h"
#include "animation/skeleton.h"
#include "core/io/woxstream_memory.h"

std::string skeletonFileBytes(const SSkeletonSource& source)
{
    std::string bytes, error;
    EXPECT_TRUE(writeSkeletonFile(source, bytes, error)) << error;
    return bytes;
}

void loadSkeletonSource(CSkeleton& skeleton, const SSkeletonSource& source, const char* name)
{
    const std::string bytes = skeletonFileBytes(source);
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    skeleton.loadStreamBinary(in, name);
}

SSkeletonSource::SAnimation fileLessAnimation(const char* name, int frames, float framesPerSecond)
{
    SSkeletonSource::SAnimation a;
    a.name = name;
    a.frameCount = frames;
    a.framesPerSecond = framesPerSecond;
    a.flags = CSkeletalAnimation::eFlagNoPreload;
    return a;
}

std::vector<SSkeletonSource::SBone> boneChain(const std::vector<std::string>& names)
{
    std::vector<SSkeletonSource::SBone> bones;
    for (size_t i = 0; i < names.size(); i++)
        bones.push_back({ names[i], (int)i - 1 });
    return bones;
}

std::string animationFileBytes(const SAnimationFileSource& source)
{
    std::string bytes, error;
    EXPECT_TRUE(writeAnimationFile(source, bytes, error)) << error;
    return bytes;
}
