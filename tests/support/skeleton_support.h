// Builds skeletons and animation files for the tests of every reader of
// them, with the engine's own writers.
#pragma once

#include <string>
#include <vector>

#include "animation/animation_file_writer.h"
#include "animation/skeleton_writer.h"

class CSkeleton;
class CSkeletalAnimationFile;

// Reads the description's file into the skeleton, as the skeleton cache
// would, under the name.
void loadSkeletonSource(CSkeleton& skeleton, const SSkeletonSource& source, const char* name = "test.skb");
// The skeleton file's bytes; the test fails when it cannot be written.
std::string skeletonFileBytes(const SSkeletonSource& source);
// An animation of that many frames that names no file and loads none.
SSkeletonSource::SAnimation fileLessAnimation(const char* name, int frames, float framesPerSecond = 30.0f);
// Bones by name, each the child of the one before; the first is the root.
std::vector<SSkeletonSource::SBone> boneChain(const std::vector<std::string>& names);
// The animation file's bytes; the test fails when it cannot be written.
std::string animationFileBytes(const SAnimationFileSource& source);
