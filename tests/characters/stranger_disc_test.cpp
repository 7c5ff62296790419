// The first hall's stranger as the sample disc holds it, converted from its
// sources by the disc builder: its model on the figure rig, its character
// definition with its variants and its ragdoll, set up as the game sets a
// character up; and the figure skeleton's entries a humanoid character
// finds by name, with the blends its moves play and how far they carry it.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "animation/anim_vars.h"
#include "animation/bonesim.h"
#include "animation/character_info.h"
#include "animation/character_info_variant.h"
#include "animation/dfm_model.h"
#include "animation/skeletal_animation.h"
#include "animation/skeleton.h"
#include "characters/stranger.h"
#include "discbuild/character_build.h"
#include "guide_picture_fixture.h"
#include "physics/core/collision_kernel.h"
#include "physics/world/physics.h"
#include "physics/world/soft_body.h"
#include "render/resources/material.h"

namespace {

// A character that ragdolls, so that set-up reads its model's ".sbs" as a
// human's does.
class CStrangerStandIn : public CTestCharacter {
public:
    bool needsSoftBody() const override { return true; }
};

class StrangerDisc : public GuidePictureTest {
protected:
    void SetUp() override
    {
        GuidePictureTest::SetUp();
        CSkeletalSimFileCache::reset();
        for (const char* m : { "stranger_shirt", "stranger_trousers", "stranger_hair", "stranger_coat",
                               "stranger_coat_brown", "stranger_coat_navy", "stranger_hat" }) {
            ASSERT_NO_FATAL_FAILURE(addConvertedFile(disc, kSources + "WIIART.POD/art/" + m + ".png",
                                                     std::string("art/") + m + ".png", buildTextureSource));
            ASSERT_NO_FATAL_FAILURE(addConvertedFile(disc, kSources + "WIIMODEL.POD/materials/" + m + ".mat",
                                                     std::string("materials/") + m + ".mat", buildMaterialSource));
        }
        std::string bytes, error;
        int header = 0;
        ASSERT_TRUE(convertSkinnedGltfFile(kSkeletal + "/stranger.gltf", bytes, header, error)) << error;
        disc.addFile("skeletal/stranger.bfm", bytes);
        const std::string sbs = readHostFile(kSkeletal + "/stranger.sbs");
        ASSERT_FALSE(sbs.empty());
        disc.addFile("skeletal/stranger.sbs", sbs);
        ASSERT_NO_FATAL_FAILURE(addConvertedFile(disc, RUVU_SOURCE_DIR "/disc-src/loose/data/stranger.character",
                                                 "data/stranger.character", buildCharacterSource));
    }
    void TearDown() override
    {
        // The definitions hold the variants' materials: they go once the
        // characters have gone, before the material cache stops.
        game->unloadLevel();
        CCharacterInfoManager::reset();
        GuidePictureTest::TearDown();
        CSkeletalSimFileCache::reset();
    }

    // The stranger of the variant set up at the origin, as a level's
    // character with "charInfoFilename" stranger.
    CStrangerStandIn* stranger(const char* variantName)
    {
        CStrangerStandIn* c = new CStrangerStandIn;
        c->setName("Stranger0");
        c->modelInstance.setModelName("stranger.dfm");
        c->charInfoFilename = "stranger";
        c->variantName = variantName;
        game->addActorToList(c);
        const CVector at(0, 0, 0);
        c->setPos(&at, nullptr);
        DynamicString error;
        CStrList warnings;
        EXPECT_TRUE(c->setupGracefully(error, warnings)) << variantName << ": " << (const char*)error;
        return c;
    }
};

// What a humanoid character finds by name in its skeleton: the bones of
// its body (a model called "stranger.dfm" looks up the ankles, not the
// feet), the seven blend variables it sets each frame, the stand, move and
// turn tables' blends after the people's 31 entries, and the ranges that
// tell it a stand or a turn plays.
TEST_F(StrangerDisc, TheFigureSkeletonHoldsWhatAHumanLooksUp)
{
    CStrangerStandIn* c = stranger("grey");
    const CSkeleton* s = c->modelInstance.getSkeletonPtr();
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(c->modelInstance.getModelPtr()->skeletonName, "figure.skb");
    for (const char* bone : { "bone_Pelvis", "bone_Spine1", "bone_Spine2", "bone_Spine3", "bone_Neck", "bone_Head",
                              "bone_L_upperarm", "bone_R_upperarm", "bone_R_ankle", "bone_R_Toe", "bone_L_ankle",
                              "bone_L_Toe", "bone_R_Thigh", "bone_R_Calf", "bone_L_Thigh", "bone_L_Calf" })
        EXPECT_GE(s->findBoneByName(bone, nullptr), 0) << bone;
    for (const char* variable : { "AimPitch", "AimHeading", "MovementSpeed", "MovementHeading", "HurtHeading",
                                  "GunPoiseAimedPct", "StandPct" })
        EXPECT_NE(s->getVariableDefByName(variable), nullptr) << variable;
    const struct {
        const char* animation;
        const char* range;   // the range the whole animation lies in
    } kTables[] = {
        { "stand_empty_blend", "standAni" },       { "move_empty_blend_forward", nullptr },
        { "move_empty_blend_back", nullptr },      { "move_empty_blend_right", nullptr },
        { "move_empty_blend_left", nullptr },      { "turn_empty_blend_right", "turnAni" },
        { "turn_empty_blend_left", "turnAni" },
    };
    for (const auto& t : kTables) {
        const int i = s->findAnimationByName(t.animation, nullptr);
        ASSERT_GE(i, 31) << t.animation << ": after the people's entries";
        const CSkeletalAnimation* a = s->animation(i);
        EXPECT_NE(a->blendNode, nullptr) << t.animation;
        if (!t.range)
            continue;
        const int range = s->findRangeByName(t.range, nullptr);
        ASSERT_GE(range, 0) << t.range;
        bool covered = false;
        for (int r = 0; r < a->rangeCount; r++)
            covered = covered || (a->ranges[r].rangeIndex == range && a->ranges[r].start <= 0.0f &&
                                  a->ranges[r].end >= (float)a->frameCount - 1.0f);
        EXPECT_TRUE(covered) << t.animation << " in " << t.range;
    }
    EXPECT_EQ(s->findRangeByName("standAni", nullptr), 0) << "the people's stand keeps its range";
}

// The move blends carry the character by their root motion, from the
// slower to the faster move as "MovementSpeed" goes from 0 to 1: forward
// and back along z, right (+x) and left; a cycle of the walks (two strides,
// 61 frames) goes 7.2 ft slow and 11.2 ft fast, of the side steps 1.6 and
// 2.6 ft. The stand and the turns stay on the spot.
TEST_F(StrangerDisc, TheMoveBlendsCarryTheCharacterItsWayByItsSpeed)
{
    CStrangerStandIn* c = stranger("grey");
    const CSkeleton* s = c->modelInstance.getSkeletonPtr();
    ASSERT_NE(s, nullptr);
    const SAnimationVarDef* speed = s->getVariableDefByName("MovementSpeed");
    ASSERT_NE(speed, nullptr);
    const struct {
        const char* animation;
        float speed;
        float x, z;   // the travel over the whole animation
    } kCases[] = {
        { "move_empty_blend_forward", 0.0f, 0.0f, 7.2f },  { "move_empty_blend_forward", 1.0f, 0.0f, 11.2f },
        { "move_empty_blend_forward", 0.5f, 0.0f, 9.2f },  { "move_empty_blend_back", 0.0f, 0.0f, -7.2f },
        { "move_empty_blend_back", 1.0f, 0.0f, -11.2f },   { "move_empty_blend_right", 0.0f, 1.6f, 0.0f },
        { "move_empty_blend_right", 1.0f, 2.6f, 0.0f },    { "move_empty_blend_left", 0.0f, -1.6f, 0.0f },
        { "move_empty_blend_left", 1.0f, -2.6f, 0.0f },    { "stand_empty_blend", 1.0f, 0.0f, 0.0f },
        { "turn_empty_blend_right", 0.0f, 0.0f, 0.0f },    { "turn_empty_blend_left", 0.0f, 0.0f, 0.0f },
    };
    for (const auto& k : kCases) {
        const int i = s->findAnimationByName(k.animation, nullptr);
        ASSERT_GE(i, 0) << k.animation;
        const CSkeletalAnimation* a = s->animation(i);
        CAnimationVarContext variables;
        variables.set(speed, SAnimationVarValue{ k.speed });
        CVector travel(9.0f, 9.0f, 9.0f);
        CQuat turn;
        a->sumCanceledMovement(0.0f, (float)a->frameCount - 1.0f, &travel, &turn, false, variables, s);
        EXPECT_NEAR(travel.x, k.x, 0.05f) << k.animation << " at " << k.speed;
        EXPECT_NEAR(travel.y, 0.0f, 0.05f) << k.animation << " at " << k.speed;
        EXPECT_NEAR(travel.z, k.z, 0.05f) << k.animation << " at " << k.speed;
    }
}

// The model: on the figure rig, in feet, its eyes 5.5 ft up, its hands
// tagged; its first parts are the hat and the coat, which the variants
// switch and colour. Grey wears the hat, brown does not and has the brown
// coat; navy's crown always follows its brim. The ragdoll is the model's
// own ".sbs", on the figure's bones.
TEST_F(StrangerDisc, TheVariantsDressTheStrangerOnTheFigureRig)
{
    CStrangerStandIn* grey = stranger("grey");
    const CDeformableModel* model = grey->modelInstance.getModelPtr();
    ASSERT_NE(model, nullptr);
    const CSkeleton* s = grey->modelInstance.getSkeletonPtr();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(model->boneCount, s->boneCount);
    for (const char* eye : { "bone_L_eye", "bone_R_eye" }) {
        float height = 0.0f;
        for (int b = s->findBoneByName(eye, nullptr); b >= 0; b = s->bones[b].parent)
            height += model->boneOrigins[b].y;
        EXPECT_NEAR(height, 5.5f, 0.01f) << eye;
    }
    EXPECT_GE(model->findTagByName("R_Hand"), 0);
    EXPECT_GE(model->findTagByName("L_Hand"), 0);
    const char* const kFirstParts[] = { "hat_brim", "hat_crown", "coat", "coat_tail_l", "coat_tail_r" };
    for (int p = 0; p < 5; p++)
        EXPECT_STREQ(grey->modelInstance.getPartName(p), kFirstParts[p]);

    const struct {
        const char* variant;
        int hat;   // 1 on, 0 off, -1 either (brim and crown alike)
        const char* coat;
    } kVariants[] = {
        { "grey", 1, "stranger_coat" },
        { "brown", 0, "stranger_coat_brown" },
        { "navy", -1, "stranger_coat_navy" },
    };
    for (const auto& v : kVariants) {
        CStrangerStandIn* c = strcmp(v.variant, "grey") ? stranger(v.variant) : grey;
        ASSERT_NE(c->variant, nullptr) << v.variant;
        EXPECT_STREQ(c->variant->getVariantName(), v.variant);
        const CDeformableModelInstance& m = c->modelInstance;
        const bool brim = m.getPartStatus(0);
        EXPECT_EQ(m.getPartStatus(1), brim) << v.variant << ": the crown goes with the brim";
        if (v.hat >= 0) {
            EXPECT_EQ(brim, v.hat == 1) << v.variant;
        }
        for (int p = 2; p < 5; p++)
            EXPECT_TRUE(m.getPartStatus(p)) << v.variant << " " << kFirstParts[p];
        bool coloured = false;
        for (int i = 0; i < c->variant->materials.n(); i++)
            coloured = coloured || (c->variant->materials[i].material &&
                                    !strcmp(c->variant->materials[i].material->name, v.coat));
        EXPECT_EQ(coloured, strcmp(v.coat, "stranger_coat") != 0) << v.variant;
    }

    CSoftBodySim sim;
    sim.reset();
    DynamicString error;
    ASSERT_TRUE(sim.load("stranger.sbs", error)) << error.text;
    ASSERT_EQ(sim.getBoneCount(), 11);
    for (int b = 0; b < sim.getBoneCount(); b++)
        EXPECT_GE(s->findBoneByName(sim.getBone(b)->name, nullptr), 0) << sim.getBone(b)->name;
}

// The hall's stranger, of its own class, high above the hall's floor: the
// AI finds no floor under its feet and lets it fall limp, flailing. Run as
// the game runs a character each frame, it falls, lies still on the floor
// with its shapes off, and gets up where it lies, standing with its shapes
// back on. Its set-up hands its ragdoll to the hero's collisions and gives
// the parts the variant's parents.
TEST_F(StrangerDisc, FallenFromHighItGoesLimpLiesAndGetsUpThroughItsOwnFrame)
{
    ASSERT_NO_FATAL_FAILURE(loadHall());
    gPhysics->initSet();
    CMainCharacterStranger* c = new CMainCharacterStranger;
    c->setName("Stranger0");
    c->charInfoFilename = "stranger";
    c->variantName = "grey";
    game->addActorToList(c);
    const CVector high(0, 11, 10);
    c->setPos(&high, nullptr);
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(c->setupGracefully(error, warnings)) << (const char*)error;
    c->enable(true);
    game->characters[game->characterCount++] = c;
    ASSERT_NE(c->softBody, nullptr);
    EXPECT_TRUE(c->softBody->getCollideWithHero());
    EXPECT_EQ(c->getPartInfo(3).parentPart, 2) << "coat_tail_l hangs from the coat";
    EXPECT_EQ(c->getPartInfo(4).parentPart, 2) << "coat_tail_r hangs from the coat";
    EXPECT_EQ(c->getPartInfo(2).parentPart, -1);
    EXPECT_EQ(c->animSet[CAnimSet::eGetupBack], -1) << "the figure rig has no get-up: the first animation stands it";
    EXPECT_STREQ(CMainCharacter::animationNameList[CMainCharacter::kGetupAnimationEntry], "GETUP_GADGET_BACK");

    const float kFrame = 1.0f / 30.0f;
    const int head = c->modelInstance.getSkeletonPtr()->findBoneByName("bone_Head", nullptr);
    ASSERT_GE(head, 0);
    // The frame of a character as the game runs it: its autonomy and
    // process steps, the pass after posing, then the physics step.
    auto frame = [&] {
        c->processAutonomy(kFrame);
        c->process(kFrame);
        c->processPresentationPostPose(kFrame);
        gPhysics->process(kFrame, 2);
    };
    struct STrace {
        bool limp;
        float head;
        bool shapes;
    };
    std::vector<STrace> trace;
    captureReport([&] {
        for (int i = 0; i < 8 * 30; i++) {
            frame();
            trace.push_back({ c->isSoftBodyActive(), c->boneWorldPosition(head).y,
                              c->mainGeom && GeomIsEnabled(c->mainGeom) != 0 });
            if (!c->isSoftBodyActive() && trace.size() > 1 && trace[trace.size() - 2].limp)
                break;
        }
        // A second on its feet.
        for (int i = 0; i < 30; i++)
            frame();
    });
    ASSERT_FALSE(trace.empty());
    EXPECT_TRUE(trace[0].limp) << "the first frame sends it limp";
    size_t limpFrames = 0;
    while (limpFrames < trace.size() && trace[limpFrames].limp)
        limpFrames++;
    ASSERT_LT(limpFrames, trace.size()) << "it never got up";
    EXPECT_GT(limpFrames, 20u) << "it fell and lay a while first";
    float lowest = 1e9f;
    for (size_t i = 0; i < limpFrames; i++) {
        lowest = std::min(lowest, trace[i].head);
        EXPECT_FALSE(trace[i].shapes) << i << ": no shapes while limp";
    }
    EXPECT_LT(trace[0].head, high.y + 6.0f);
    EXPECT_LT(lowest, 2.0f) << "its head came down to the floor";
    EXPECT_LT(trace[limpFrames - 1].head, 2.0f) << "lying when it got up";

    EXPECT_FALSE(c->isSoftBodyActive());
    EXPECT_EQ(c->getPhysicsMode(), ePhysicsModeSimulated);
    EXPECT_TRUE(c->mainGeom && GeomIsEnabled(c->mainGeom)) << "its shapes are back";
    EXPECT_NEAR(c->getPos().y, 0.0f, 0.1f) << "on the floor";
    EXPECT_LT(fabsf(c->getPos().x), 6.0f) << "where it fell";
    EXPECT_GT(c->boneWorldPosition(head).y, 4.5f) << "standing";
}

} // namespace
