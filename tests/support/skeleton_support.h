// Builds skeletons and animation files for the tests of every reader of
// them, with the engine's own writers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/dfm_writer.h"
#include "support/disc_support.h"

#include "animation/animation_file_writer.h"
#include "animation/skeleton_writer.h"

class CDeformableModel;
class CDeformableModelInstance;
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
// Names the model and binds the skeleton to it (none when null), as a
// model read from its file and cached would be.
void nameTestModel(CDeformableModel& model, const char* name, CSkeleton* skeleton);
// Delivers the skeleton (stored under skeletonName with ".skl") and a model
// on it named modelName, with no geometry and the given parts, as package
// chunks do: both wait in their caches until something loads them. The
// skeletal system is started when it is not.
void cacheTestModel(const SSkeletonSource& skeleton, const char* skeletonName, const char* modelName,
                    const std::vector<std::string>& parts);
// Drops the entries of the three skeletal caches that nothing holds.
void removeUnusedSkeletalAssets();

// A skinned model of the three bones root - spine - head (origins 1 up
// each) on the skeleton "figure.skb": one part "body" on the spine, the
// material "plain" (addModelMaterials), one palette of the three bones and
// one packet of one triangle shown by the part.
SDeformableModelSource testModelSource();
std::string deformableModelBytes(const SDeformableModelSource& source, int* headerSize = nullptr,
                                 int* padding = nullptr);
// A humanoid rig for the main characters: a root with the twelve bones
// they look up (pelvis, three spine bones, neck, head, both upper arms,
// feet and toes: "bone_R_Foot" and "bone_L_Foot", or with ankles
// "bone_R_ankle" and "bone_L_ankle" as the main models name them), their
// seven blending variables, and the animations "bind", "stand_empty_blend"
// (range "standAni"), "move_empty_blend_forward", "turn_empty_blend_right"
// and "turn_empty_blend_left" (range "turnAni"), "jump_up" (range
// "jumpAni" over its 31 frames, "jumpHangTime" from 10) and "flail", none
// loading a file.
SSkeletonSource humanoidRigSkeleton(bool ankles = false);
// A model of no geometry on that skeleton with the parts "hands", "legs",
// "torso" and "head" and the tags "L_Hand" and, unless left out, "R_Hand".
SDeformableModelSource humanoidRigModel(const char* skeletonName, bool rightHandTag = true);

// Reads the description's file into the model, as the model cache would,
// and binds the skeleton.
void loadTestModel(CDeformableModel& model, const SDeformableModelSource& source, CSkeleton* skeleton,
                   const char* name = "figure.dfm");
// The skeleton of testModelSource's bones with one animation "walk" of 11
// frames that names "walk.ani" and loads it only when cached.
SSkeletonSource testModelSkeleton();

// Adds the posed instance to a fresh display list (no visibility reject, no
// transparent pass) and draws its node in the lit pass as a view draws it,
// under the camera, lights and picture already set.
void drawInstanceLit(CDeformableModelInstance& instance);

// A test over the skeletal caches: a test disc with the model materials
// (model_support.h), the texture and material caches and the skeletal
// system started; at the end the skeletal system stops, which fails the
// test (a fatal exit) when anything is left in its caches.
class SkeletalCacheTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CScopedDiscRoot disc;
};
