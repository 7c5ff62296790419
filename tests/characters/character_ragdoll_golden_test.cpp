// The guide of the sample's people ragdolls on the first hall's floor with
// the figure rig's ".sbs": pushed at the chest it falls limp on its back,
// lies still, and gets up into its first animation. The camera stands to
// its right, the floor a grey slab.
#include <gtest/gtest.h>

#include "animation/bonesim.h"
#include "animation/skeleton.h"
#include "core/math/mathutil.h"
#include "guide_picture_fixture.h"
#include "physics/world/physics.h"
#include "physics/world/soft_body.h"

namespace {

const float kRagdollFrame = 1.0f / 30.0f;

// The plain character that ragdolls.
class CLimpGuide : public CTestCharacter {
public:
    bool needsSoftBody() const override { return true; }
};

class CharacterRagdollGolden : public GuidePictureTest {
protected:
    void SetUp() override
    {
        GuidePictureTest::SetUp();
        CSkeletalSimFileCache::reset();
        // The people share the figure's rig, so the guide's model takes the
        // figure's description.
        const std::string sbs = readHostFile(kSkeletal + "/figure.sbs");
        ASSERT_FALSE(sbs.empty());
        disc.addFile("skeletal/guide_female_01.sbs", sbs);
        ASSERT_NO_FATAL_FAILURE(loadHall());
        gPhysics->initSet();
    }
    void TearDown() override
    {
        GuidePictureTest::TearDown();
        CSkeletalSimFileCache::reset();
    }

    // The character's frame as the kinds that ragdoll run it, then the
    // physics step.
    static void frame(CLimpGuide* c)
    {
        c->processAutonomy(kRagdollFrame);
        c->process(kRagdollFrame);
        if (c->isSoftBodyActive())
            c->processSoftBodySim(kRagdollFrame);
        gPhysics->process(kRagdollFrame, 2);
    }
    static bool gettingUp(CLimpGuide* c) { return c->softBody->isTweeningActive() != 0; }
    static float headHeight(CLimpGuide* c)
    {
        const int head = c->modelInstance.getSkeletonPtr()->findBoneByName("bone_Head", nullptr);
        EXPECT_GE(head, 0);
        return c->boneWorldPosition(head).y;
    }

    // From the guide's right, a little above its waist, looking down a
    // little; the floor a slab under it.
    SGXPicture drawSide(CLimpGuide* c, const char* golden)
    {
        const CBoundingBox3D slab(CVector(-7.0f, -0.4f, -9.0f), CVector(7.0f, 0.0f, 5.0f));
        return drawGuide(c, golden, CVector(14.0f, 4.0f, -2.0f), CEulerAngles(0.12f, -kPi * 0.5f, 0.0f), &slab);
    }
};

TEST_F(CharacterRagdollGolden, PushedItFallsLimpLiesStillAndGetsUp)
{
    CLimpGuide* c = guide<CLimpGuide>();
    ASSERT_NE(c->softBody, nullptr);
    c->modelInstance.setAnimation(c->modelInstance.getSkeletonPtr()->findAnimationByName("stand", nullptr), 0.0f,
                                  0.0f, 0);
    c->modelInstance.poseToAnimation();
    const float standing = headHeight(c);
    ASSERT_GT(standing, 4.5f);

    // A push backwards at the chest, in the guide's own frame.
    CVector push(0.0f, 0.0f, -6.0f), chest(0.0f, 4.0f, 0.0f);
    c->startSoftBodySim(&push, &chest, 0);
    ASSERT_TRUE(c->isSoftBodyActive());
    for (int i = 0; i < 8; i++)
        frame(c);
    ASSERT_TRUE(c->isSoftBodyActive());
    ASSERT_FALSE(gettingUp(c));
    const float falling = headHeight(c);
    EXPECT_LT(falling, standing - 0.5f) << "falling";
    EXPECT_GT(falling, 1.0f) << "not yet down";
    drawSide(c, "ragdoll_falling");

    // It lies until it comes to rest, then the get-up starts.
    int frames = 0;
    while (!gettingUp(c) && frames++ < 10 * 30)
        frame(c);
    ASSERT_LT(frames, 10 * 30) << "no get-up in 10 s";
    EXPECT_GT(frames, 15) << "it lies a while first";
    EXPECT_LT(headHeight(c), 1.5f) << "lying";
    EXPECT_LT(c->getPos().z, -1.0f) << "on its back, behind where it stood";
    drawSide(c, "ragdoll_lying");

    for (int i = 0; i < 5; i++)
        frame(c);
    ASSERT_TRUE(gettingUp(c));
    drawSide(c, "ragdoll_getting_up");

    frames = 0;
    while (gettingUp(c) && frames++ < 30)
        frame(c);
    ASSERT_LT(frames, 30) << "the get-up lasts under a second";
    frame(c);
    EXPECT_FALSE(c->isSoftBodyActive());
    EXPECT_GT(headHeight(c), standing - 0.5f) << "standing again";
    EXPECT_EQ(c->getPhysicsMode(), ePhysicsModeSimulated);
    EXPECT_EQ(c->modelInstance.getCurrentAnimation(0), 1) << "it gets up into its first animation";
    drawSide(c, "ragdoll_standing");
}

} // namespace
