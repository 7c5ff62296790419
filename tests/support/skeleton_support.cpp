/*
 * Turns source records into file bytes with the engine's writers, then feeds those bytes through
 * memory streams to the loaders and package handlers, so that fixtures are parsed as real files
 * are. The functions that return bytes are the base the loading and caching helpers build on. The
 * two rigs refer to bones, animations and range names by position, so their lists have to be kept
 * in step. SkeletalCacheTest starts the caches such fixtures live in and stops them in reverse
 * order.
 */
#include "support/skeleton_support.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <memory>

#include "animation/animation_file_cache.h"
#include "animation/dfm_cache.h"
#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "animation/dfm_writer.h"
#include "animation/skeletal_system.h"
#include "animation/skeleton_cache.h"
#include "animation/skeletal_animation.h"
#include "animation/skeleton.h"
#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "render/resources/material_cache.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"
#include "render/scene/render_context.h"
#include "render/resources/skinned_packet_writer.h"
#include "support/model_support.h"
#include "render/resources/texture_cache.h"

std::string skeletonFileBytes(const SSkeletonSource& source)
{
    std::string bytes, error;
    // EXPECT_ and not ASSERT_, which cannot be used in a function that returns a value: a failed
    // write is recorded and the caller still gets whatever bytes there are.
    EXPECT_TRUE(writeSkeletonFile(source, bytes, error)) << error;
    return bytes;
}

void loadSkeletonSource(CSkeleton& skeleton, const SSkeletonSource& source, const char* name)
{
    // Kept in a local that outlives the stream, which is given only a pointer and a length.
    const std::string bytes = skeletonFileBytes(source);
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    DynamicString error;
    EXPECT_TRUE(skeleton.loadStreamBinary(in, name, error)) << (const char*)error;
}

SSkeletonSource::SAnimation fileLessAnimation(const char* name, int frames, float framesPerSecond)
{
    SSkeletonSource::SAnimation a;
    a.name = name;
    a.frameCount = frames;
    a.framesPerSecond = framesPerSecond;
    // testModelSkeleton later gives such an animation a file name and keeps this flag.
    a.flags = CSkeletalAnimation::eFlagNoPreload;
    return a;
}

std::vector<SSkeletonSource::SBone> boneChain(const std::vector<std::string>& names)
{
    std::vector<SSkeletonSource::SBone> bones;
    // The parent is the index before: three names get parents -1, 0 and 1, and -1 marks the root.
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

void nameTestModel(CDeformableModel& model, const char* name, CSkeleton* skeleton)
{
    // A name longer than the model's array is cut to fit and still terminated.
    snprintf(model.name, sizeof model.name, "%s", name);
    DynamicString error;
    // With a null skeleton no call is made, so the model's binding stays as it was.
    if (skeleton)
        model.setSkeletonPtr(skeleton, error);
}

void cacheTestModel(const SSkeletonSource& skeleton, const char* skeletonName, const char* modelName,
                    const std::vector<std::string>& parts)
{
    // The handlers below need the system running. Under SkeletalCacheTest it already is and this
    // does nothing; elsewhere, stopping it is left to the caller.
    if (!isSkeletalSystemInitialised())
        initSkeletalSystem();
    const std::string skb = skeletonFileBytes(skeleton);
    CInStreamMemory skl(skb.data(), (int)skb.size());
    CSkeletonCache::packageHandler__skl(0, skeletonName, skl);
    SDeformableModelSource model;
    model.lodCount = 0;
    model.skeleton = skeletonName;
    for (const std::string& part : parts)
        model.parts.push_back({ part, 0, CBoundingBox3D(CVector(0, 0, 0), CVector(1, 1, 1)) });
    // One origin for each bone, so that the model's bone count agrees with the skeleton's.
    model.boneOrigins.assign(skeleton.bones.size(), CVector(0, 0, 0));
    std::string bfm, error;
    // A failure here leaves this function only: the skeleton has been delivered by then, the model
    // has not, and the caller runs on.
    ASSERT_TRUE(writeDeformableModelFile(model, bfm, error)) << error;
    CInStreamMemory dfm(bfm.data(), (int)bfm.size());
    CDeformableModelCache::packageHandler__dfm(0, modelName, dfm);
}

void removeUnusedSkeletalAssets()
{
    // Goes from user to used, models before skeletons before animation files, so that what one
    // step lets go of can be dropped by the next.
    CDeformableModelCache::removeUnused(false);
    CSkeletonCache::removeUnused(false);
    CSkeletalAnimationFileCache::removeUnused(false);
}

SDeformableModelSource testModelSource()
{
    SDeformableModelSource m;
    m.skeleton = "figure.skb";
    m.boneOrigins = { CVector(0, 1, 0), CVector(0, 1, 0), CVector(0, 1, 0) };
    // Root leads to spine and spine to head; -1 ends the chain.
    m.childBones = { 1, 2, -1 };
    m.parts = { { "body", 1, CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1)) } };
    m.materials = { "plain" };
    // The palette maps each slot to the bone of the same number, so a vertex's bone index reads
    // the same either way.
    m.palettes = { { 0, 1, 2 } };
    std::vector<SSkinnedVertex> vertices(3);
    // Vertex i lies one unit along axis i and follows bone i alone at full weight: vertex 2 is at
    // (0, 0, 1) on the head. Moving one bone therefore moves exactly one corner.
    for (int i = 0; i < 3; i++) {
        vertices[i] = SSkinnedVertex();
        vertices[i].position[i] = 1.0f;
        vertices[i].normal[1] = 1.0f;
        vertices[i].boneCount = 1;
        vertices[i].bones[0] = (u8)i;
        vertices[i].weights[0] = 1.0f;
    }
    SDeformableModelSource::SPacket packet;
    packet.showParts = { 0 };
    // These counts have to match the three vertices and the one index triple written into the
    // packet below.
    packet.vertexCount = 3;
    packet.faceCount = 1;
    DynamicString error;
    EXPECT_TRUE(writeSkinnedRenderPacket(vertices, { 0, 1, 2 }, packet.data, error)) << (const char*)error;
    m.packets = { packet };
    return m;
}

std::string deformableModelBytes(const SDeformableModelSource& source, int* headerSize, int* padding)
{
    std::string bytes, error;
    EXPECT_TRUE(writeDeformableModelFile(source, bytes, error, headerSize, padding)) << error;
    return bytes;
}

SSkeletonSource testModelSkeleton()
{
    SSkeletonSource s;
    s.bones = boneChain({ "root", "spine", "head" });
    SSkeletonSource::SAnimation walk = fileLessAnimation("walk", 11);
    walk.file = "walk.ani";
    s.animations = { walk };
    return s;
}

SSkeletonSource humanoidRigSkeleton(bool ankles)
{
    SSkeletonSource s;
    // The second value is the parent's index in this same list: "bone_R_Toe" names 9, the right
    // foot or ankle. Inserting or reordering bones shifts these parents, the head index below and
    // the part and tag bones in humanoidRigModel. The ankles switch changes two names and no
    // index.
    s.bones = { { "root", -1 },           { "bone_Pelvis", 0 },     { "bone_Spine1", 1 },
                { "bone_Spine2", 2 },     { "bone_Spine3", 3 },     { "bone_Neck", 4 },
                { "bone_Head", 5 },       { "bone_L_upperarm", 4 }, { "bone_R_upperarm", 4 },
                { ankles ? "bone_R_ankle" : "bone_R_Foot", 1 },         { "bone_R_Toe", 9 },
                { ankles ? "bone_L_ankle" : "bone_L_Foot", 1 },
                { "bone_L_Toe", 11 } };
    s.head = 6;
    s.variables = { { "AimPitch", 0.0f, -60.0f, 60.0f },       { "AimHeading", 0.0f, -60.0f, 60.0f },
                    { "MovementSpeed", 0.0f, 0.0f, 1.0f },     { "MovementHeading", 0.0f, -180.0f, 180.0f },
                    { "HurtHeading", 0.0f, 0.0f, 360.0f },     { "GunPoiseAimedPct", 0.0f, 0.0f, 1.0f },
                    { "StandPct", 0.0f, 0.0f, 1.0f } };
    // Each range below opens with an index into this list, so 3 is "jumpHangTime". No animation
    // here uses the last name.
    s.rangeNames = { "standAni", "turnAni", "jumpAni", "jumpHangTime", "jumpLanding" };
    s.animations = { fileLessAnimation("bind", 1),
                     fileLessAnimation("stand_empty_blend", 31),
                     fileLessAnimation("move_empty_blend_forward", 21),
                     fileLessAnimation("turn_empty_blend_right", 21),
                     fileLessAnimation("turn_empty_blend_left", 21),
                     fileLessAnimation("jump_up", 31),
                     fileLessAnimation("flail", 31) };
    // Animations are picked by position in the list above: 1 stands, 3 and 4 turn, 5 jumps. A
    // range ends on the last frame's index, so 31 frames run from 0 to 30 and 21 frames from 0 to
    // 20.
    s.animations[1].ranges = { { 0, 0.0f, 30.0f } };
    s.animations[3].ranges = { { 1, 0.0f, 20.0f } };
    s.animations[4].ranges = { { 1, 0.0f, 20.0f } };
    s.animations[5].ranges = { { 2, 0.0f, 30.0f }, { 3, 10.0f, 30.0f } };
    return s;
}

SDeformableModelSource humanoidRigModel(const char* skeletonName, bool rightHandTag)
{
    SDeformableModelSource m;
    m.lodCount = 0;
    m.skeleton = skeletonName;
    const CBoundingBox3D box(CVector(-1, 0, -1), CVector(1, 6, 1));
    m.parts = { { "hands", 8, box }, { "legs", 1, box }, { "torso", 3, box }, { "head", 6, box } };
    m.tags = { { "L_Hand", 7, kXFormIdentity } };
    if (rightHandTag)
        m.tags.push_back({ "R_Hand", 8, kXFormIdentity });
    // The count is taken from the rig itself; the default call serves both variants, since ankles
    // only rename bones.
    m.boneOrigins.assign(humanoidRigSkeleton().bones.size(), CVector(0, 0.5f, 0));
    return m;
}

void SkeletalCacheTest::SetUp()
{
    // A forked child's fatal exit would remove the test disc from under the
    // tests that follow it: children start afresh instead.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    initTexture(768);
    addModelMaterials(disc);
    CMaterialCache::init();
    initSkeletalSystem();
}

void SkeletalCacheTest::TearDown()
{
    // Stopped in the reverse of the order SetUp starts them, so the materials and textures outlast
    // the skeletal system.
    killSkeletalSystem();
    CMaterialCache::kill();
    killTexture();
}

void loadTestModel(CDeformableModel& model, const SDeformableModelSource& source, CSkeleton* skeleton,
                   const char* name)
{
    const std::string bytes = deformableModelBytes(source);
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    DynamicString error;
    // The data is read only after the header has succeeded, from where the header left the stream.
    EXPECT_TRUE(model.loadHeader(in, name, error) && model.loadData(in, error)) << (const char*)error;
    // Runs even after a failed load, and passes a null skeleton on, unlike nameTestModel.
    model.setSkeletonPtr(skeleton, error);
}

void drawInstanceLit(CDeformableModelInstance& instance)
{
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    list->reset();
    SDeformableModelRenderOptions options;
    options.setDefaults();
    // Has to follow setDefaults, which would otherwise overwrite it.
    options.drawTransparent = false;
    CDisplayListNode* node = instance.addToDisplayListNoTrivialReject(*list, instance.getDisplayListFlags(), options);
    // Leaves before the node is used below when the instance added nothing.
    ASSERT_NE(node, nullptr);
    SDisplayListCallbackInfo info;
    // Clears the whole record first; the fields set after it are the ones this draw chooses.
    info.reset();
    info.setRenderOptions(list->renderOptions);
    info.renderMode = eRenderModeLitGen2;
    info.displayList = list.get();
    info.node = node;
    node->callback(&info);
}
