// Bone-simulation actors: a chain of four bones hanging from the actor,
// simulated as a soft body: gusts within their range, following a camera
// path and its end, the push of a hit and of the same attack again, and
// which collision queries reach the chain.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "support/actor_kinds_fixture.h"
#include "actorbase/damage_info.h"
#include "characters/bonesim_actor.h"
#include "actors/paths/camera_path_actor.h"
#include "animation/bonesim.h"
#include "animation/dfm_cache.h"
#include "animation/dfm_writer.h"
#include "animation/skeleton_cache.h"
#include "animation/skeletal_system.h"
#include "collision/collision_info.h"
#include "core/io/woxstream_memory.h"
#include "core/math/mathutil.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "physics/world/soft_body.h"
#include "support/skeletal_sim_support.h"
#include "support/skeleton_support.h"

namespace {

const int kChainBones = 4;

// The chain's skeleton "root" - b0 ... b3 - "tip", each bone 1 below its
// parent, a part on each bone; its description hangs b0 ... b3 as boxes
// from "root" with ball joints.
void cacheChain()
{
    SSkeletonSource skeleton;
    std::vector<std::string> names = { "root" };
    for (int i = 0; i < kChainBones; i++)
        names.push_back("b" + std::to_string(i));
    names.push_back("tip");
    skeleton.bones = boneChain(names);
    if (!isSkeletalSystemInitialised())
        initSkeletalSystem();
    const std::string skb = skeletonFileBytes(skeleton);
    CInStreamMemory skl(skb.data(), (int)skb.size());
    CSkeletonCache::packageHandler__skl(0, "chain.skl", skl);
    SDeformableModelSource model;
    model.lodCount = 0;
    model.skeleton = "chain.skl";
    for (size_t b = 0; b < names.size(); b++) {
        model.boneOrigins.push_back(b == 0 ? CVector(0, 0, 0) : CVector(0, -1, 0));
        model.childBones.push_back(b + 1 < names.size() ? (int)b + 1 : -1);
        model.parts.push_back({ names[b], (int)b, CBoundingBox3D(CVector(-0.1f, -1, -0.1f), CVector(0.1f, 0, 0.1f)) });
    }
    std::string bfm, error;
    ASSERT_TRUE(writeDeformableModelFile(model, bfm, error)) << error;
    CInStreamMemory dfm(bfm.data(), (int)bfm.size());
    CDeformableModelCache::packageHandler__dfm(0, "chain.dfm", dfm);

    std::string text = "Chain\n13\nBones\n" + std::to_string(kChainBones) + "\nList\n";
    for (int i = 0; i < kChainBones; i++) {
        text += "b" + std::to_string(i) + "\nend\n0,-1,0\ns\n9999.9,-9999.9\ns\n9999.9,-9999.9\ns\n9999.9,-9999.9\n";
        text += "offset\n0,-0.5,0\nshape\n0.2,1,0.2\nweight\n16\njoint\n0,1\ngeom\n0\npinned\n0\nlock\n0\nfixed\n0.5,0.1\n";
    }
    text += "Links\n0\nList\n";
    cacheSkeletalSimText("chain.sbs", text);
}

class BoneSimActorTest : public ActorKindsTest {
protected:
    void SetUp() override
    {
        ActorKindsTest::SetUp();
        CSkeletalSimFileCache::reset();
        ASSERT_NO_FATAL_FAILURE(cacheChain());
    }
    void TearDown() override
    {
        ActorKindsTest::TearDown();
        CSkeletalSimFileCache::reset();
        removeUnusedSkeletalAssets();
    }
    // A chain hanging from (0, 10, 0), started.
    CBoneSimActor* makeChain(CCameraPathActor* path = nullptr, bool deleteAtEnd = true)
    {
        CBoneSimActor* actor = new CBoneSimActor;
        actor->modelInstance.setModelName("chain.dfm");
        if (path)
            actor->hCameraPath = HActor(static_cast<CActor*>(path));
        actor->deleteAtEndOfPath = deleteAtEnd;
        setUpActor(actor, "Chain", CVector(0, 10, 0));
        actor->startProcessing();
        return actor;
    }
    // A camera path of two keys 4 s apart, from the chain's end sideways.
    CCameraPathActor* makePath()
    {
        CCameraPathActor* path = new CCameraPathActor;
        path->setKeyCount(2);
        path->getKey(0)->position = CVector(0, 6, 0);
        path->getKey(1)->position = CVector(4, 6, 0);
        for (int i = 0; i < 2; i++) {
            path->getKey(i)->duration = 4.0f;
            path->getKey(i)->tangentMode = CSplinePath::eTangentsModeLine;
        }
        path->getKey(1)->duration = 0.0f;
        return setUpActor(path, "Nudge", CVector(0, 0, 0));
    }
    void frame(CBoneSimActor* actor, float dt = 1.0f / 30.0f)
    {
        actor->process(dt);
        gPhysics->process(dt, 2);
    }
};

TEST_F(BoneSimActorTest, GustsStayWithinTheirRange)
{
    CBoneSimActor* actor = makeChain();
    actor->setMinWind(CVector(-1, 0, -1));
    actor->setMaxWind(CVector(1, 0, 1));
    float lowX = 1, highX = -1;
    for (int i = 0; i < 1000; i++) {
        const CVector g = actor->drawGust();
        ASSERT_GE(g.x, -1.0f);
        ASSERT_LT(g.x, 1.0f);
        ASSERT_GE(g.z, -1.0f);
        ASSERT_LT(g.z, 1.0f);
        ASSERT_EQ(g.y, 0.0f);
        lowX = fminf(lowX, g.x);
        highX = fmaxf(highX, g.x);
    }
    EXPECT_LT(lowX, -0.9f);   // the draws cover the range
    EXPECT_GT(highX, 0.9f);
    const u32 before = gRandomNumber;
    actor->drawGust();
    EXPECT_NE(gRandomNumber, before);
}

TEST_F(BoneSimActorTest, SetUpBindsTheChainAndHangsItFromTheActor)
{
    CBoneSimActor* actor = makeChain();
    ASSERT_NE(actor->softBodySim, nullptr);
    EXPECT_EQ(actor->softBodySim->getBoneCount(), kChainBones);
    EXPECT_TRUE(actor->flags & kActorFlag_Collides);
    EXPECT_TRUE(actor->softBodySim->isSBSActive());
    // Self-collision is off unless asked for.
    EXPECT_EQ(actor->softBodySim->getCollideBits() & CSoftBodySim::kBoneCategoryBits, 0u);
    EXPECT_NEAR(actor->getMass(), kChainBones * CPhysics::convertLbsToMass(16), 1e-6f);
    for (int i = 0; i < 30; i++)
        frame(actor);
    const float* p = BodyGetPosition(actor->softBodySim->getBone(kChainBones - 1)->body);
    EXPECT_NEAR(p[1], 10.0f - kChainBones - 0.5f, 0.1f);   // still hanging below the actor

    // A model without a description is refused with the cache's reason.
    CBoneSimActor* bare = new CBoneSimActor;
    bare->modelInstance.setModelName("chain.dfm");
    CSkeletalSimFileCache::reset();
    bare->setName("Bare");
    game->addActorToList(bare);
    DynamicString error;
    CStrList warnings;
    EXPECT_FALSE(bare->setup(error, warnings));
    EXPECT_STREQ(error.text, "Can't find file chain.sbs");
    EXPECT_EQ(bare->hasSoftBodySim, 0);
}

TEST_F(BoneSimActorTest, FollowingAPathStartsAtZeroAndEndsWhenItsTimeIsPassed)
{
    struct {
        bool deleteAtEnd;
        bool enabledAfter;
    } rows[] = { { true, false }, { false, true } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.deleteAtEnd);
        CCameraPathActor* path = makePath();
        CBoneSimActor* actor = makeChain(path, row.deleteAtEnd);
        actor->followCameraPath(kChainBones);   // no such bone
        EXPECT_FALSE(actor->following);
        actor->followCameraPath(kChainBones - 1);
        EXPECT_TRUE(actor->following);
        EXPECT_EQ(actor->followTime, 0.0f);
        EXPECT_EQ(actor->followBone, kChainBones - 1);
        // The frame whose time first passes 4 s ends the follow.
        int expected = 0;
        for (float t = 0.0f; t <= 4.0f; t += 1.0f / 30.0f)
            expected++;
        int frames = 0;
        while (actor->following && actor->isEnabled() && frames < 300) {
            frame(actor);
            frames++;
        }
        EXPECT_EQ(frames, expected);
        EXPECT_EQ(actor->isEnabled(), row.enabledAfter);
        const float* p = BodyGetPosition(actor->softBodySim->getBone(kChainBones - 1)->body);
        EXPECT_GT(p[0], 0.5f);   // dragged along the path, which ends at x = 4
        game->unloadLevel();
        removeUnusedSkeletalAssets();
        ASSERT_NO_FATAL_FAILURE(cacheChain());
    }
}

TEST_F(BoneSimActorTest, AHitPushesTheBodiesNearItAndTheSameAttackAgainLess)
{
    CBoneSimActor* actor = makeChain();
    SDamageInfo damage;
    // The bodies' centres are 1 ft apart from 8.5 down; the hit is 0.2
    // above b1's.
    damage.notify.result.point = CVector(0, 7.7f, 0);
    damage.wSourceOfDamage = CVector(-5, 7.7f, 0);
    struct {
        float force;      // on each body within reach
        int pushed;       // within 2 ft: b0, b1, b2; within 1 ft: b0, b1
    } rows[] = { { 5.0f, 3 }, { 2.5f, 2 } };
    // The same attack twice: its second hit has no strength.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.force);
        damage.strength = 12.0f;
        for (int i = 0; i < kChainBones; i++)
            memset(actor->softBodySim->getBone(i)->body->externalForce, 0, sizeof(float) * 3);
        EXPECT_TRUE(actor->getHurt(damage));
        int pushed = 0;
        for (int i = 0; i < kChainBones; i++) {
            const phBody* body = actor->softBodySim->getBone(i)->body;
            if (body->externalForce[0] == 0.0f)
                continue;
            pushed++;
            EXPECT_FLOAT_EQ(body->externalForce[0], row.force);
            EXPECT_FLOAT_EQ(body->externalForce[1], 0.0f);
        }
        EXPECT_EQ(pushed, row.pushed);
    }
    EXPECT_EQ(damage.strength, 0.0f);
}

TEST_F(BoneSimActorTest, QueriesReachOnlyBoneZerosBoxAndNeverTheCameras)
{
    CBoneSimActor* actor = makeChain();
    struct {
        int purpose;
        float y;   // a ray across the chain at this height
        bool hit;
    } rows[] = {
        { kCollisionPurposeCamera, 8.5f, false }, { 1, 8.5f, false }, { 12, 8.5f, false },
        { 0, 8.5f, true },                        { 0, 7.5f, false },  // b1: not bone 0
        { 7, 8.5f, true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.purpose * 100 + row.y);
        CCollisionInfo query;
        query.setDefaults();
        query.purpose = row.purpose;
        query.setupRay(CVector(-3, row.y, 0), CVector(3, row.y, 0));
        EXPECT_EQ(actor->collideWithMe(query), row.hit);
        if (row.hit) {
            EXPECT_NEAR(query.getResult().point.x, -0.1f, 1e-3f);
            EXPECT_EQ(query.getResult().context.partIndex, 1);   // b0's skeleton bone
        }
    }
}

} // namespace
