// The universal joint actor with box actors: the break threshold, the bend
// sound's frequency, the axes taken at attach time, the stops holding under
// a push, and a script's break.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "support/actor_kinds_fixture.h"
#include "actor_kinds_support.h"
#include "actors/box_actor.h"
#include "actors/ujoint_actor.h"
#include "physics/core/joint.h"
#include "physics/core/joint_hinge2_universal_fixed.h"
#include "physics/core/velocity.h"
#include "physics/world/geomutil.h"
#include "physics/world/physics.h"
#include "support/model_support.h"
#include "support/tree_support.h"

namespace {

void registerJointClasses()
{
    static bool done;
    if (done)
        return;
    done = true;
    registerActorKinds();
    CUniversalJointActor::initClass(gActorClassRegistry);
}

class UniversalJointTest : public ActorKindsTest {
protected:
    void SetUp() override
    {
        ActorKindsTest::SetUp();
        registerJointClasses();
        // A board hanging from its top edge.
        SModelFile board;
        board.materials = { "plain" };
        const CBoundingBox3D box(CVector(-1, -3, -0.25f), CVector(1, 0, 0.25f));
        board.parts = { boxPart("board", 0, box) };
        board.box = box;
        disc.addFile("models/test_board.smb", modelFileBytes(board));
        std::vector<STreeTri> floor;
        addFloor(floor, -40, -40, 40, 40, 0.0f);
        ASSERT_NO_FATAL_FAILURE(loadFloor(floor));
        gPhysics->initSet();
        gPhysics->setGravity(CVector(0, -32, 0));
    }

    CBoxActor* makeBoard()
    {
        CBoxActor* b = new CBoxActor;
        b->modelInstance.setModelName("test_board.smb");
        b->weightLBS = 10.0f;
        setUpActor(b, "Board", CVector(0, 8, 0));
        b->startProcessing();
        return b;
    }

    CUniversalJointActor* makeJoint(CBoxActor* board, float headingDegrees = 0.0f)
    {
        CUniversalJointActor* j = new CUniversalJointActor;
        j->hObject1 = HActor(board);
        return setUpActor(j, "Hinge", CVector(0, 8, 0), headingDegrees);
    }

    void run(CBoxActor* board, CUniversalJointActor* joint, int frames, const std::function<void(int)>& each = nullptr)
    {
        for (int i = 0; i < frames; i++) {
            if (joint->isEnabled())
                joint->process(1.0f / 30.0f);
            board->process(1.0f / 30.0f);
            gPhysics->process(1.0f / 30.0f, 2);
            if (each)
                each(i);
        }
    }
};

TEST_F(UniversalJointTest, TheLoadBreaksItOnlyAboveItsThreshold)
{
    struct SCase {
        float threshold;
        float force;   // length of the feedback force on the first body
        bool broken;
    } const cases[] = { { 10, 19, false }, { 10, 21, true }, { 0, 1e6f, false } };
    for (const SCase& c : cases) {
        CBoxActor* board = makeBoard();
        CUniversalJointActor* j = makeJoint(board);
        j->maxBreakVelocity = c.threshold;
        j->process(1.0f / 30.0f);   // attaches
        ASSERT_FALSE(j->isAttachPending());
        JointFeedback& f = j->getFeedback();
        f.force1[0] = c.force * 0.6f;
        f.force1[1] = c.force * 0.8f;
        j->process(1.0f / 30.0f);
        EXPECT_EQ(c.broken, !j->isEnabled()) << c.force;
        EXPECT_EQ(c.broken, JointGetBody(j->getJoint(), 0) == nullptr) << c.force;
        delete j;
        delete board;
    }
}

TEST_F(UniversalJointTest, TheBendSoundsPitchFollowsTheRate)
{
    CUniversalJointActor j;
    struct SCase {
        int lo, hi;
        float rate, frequency;
    } const cases[] = {
        { 0, 30, 15.0f, 0.55f },
        { 0, 30, 30.0f, 1.0f },
        { 10, 20, 10.0f, 0.1f },
        // Equal rates leave no span: the low frequency, not a division by zero.
        { 20, 20, 20.0f, 0.1f },
    };
    for (const SCase& c : cases) {
        j.bentLoRate = c.lo;
        j.bentHiRate = c.hi;
        EXPECT_NEAR(c.frequency, j.bendFrequency(c.rate), 1e-5f) << c.lo << " " << c.hi;
    }
}

TEST_F(UniversalJointTest, TheAxesComeFromTheActorAtAttachTime)
{
    CBoxActor* board = makeBoard();
    // Turned 90° about y: its X axis points along world -z or +z.
    CUniversalJointActor* j = makeJoint(board, 90.0f);
    const CVector x = j->getDirMat().getBodyXAxisInInertialSpace();
    j->process(1.0f / 30.0f);
    const phJointUniversal* u = static_cast<const phJointUniversal*>(j->getJoint());
    ASSERT_NE(nullptr, u);
    // The board is not turned: its frame is the world's, as the second
    // axis's is without a second body.
    const float* axis1 = u->axis1;
    const float* axis2 = u->axis2;
    EXPECT_NEAR(x.x, axis1[0], 1e-4f);
    EXPECT_NEAR(x.z, axis1[2], 1e-4f);
    EXPECT_NEAR(1.0f, fabsf(axis1[2]), 1e-4f) << "along world z";
    EXPECT_NEAR(1.0f, axis2[1], 1e-4f) << "the second axis is the actor's Y";
    // Turning the actor later does not move the axes.
    const CEulerAngles none(0, 0, 0);
    j->setPosEulerAngles(nullptr, &none);
    j->process(1.0f / 30.0f);
    EXPECT_NEAR(1.0f, fabsf(u->axis1[2]), 1e-3f);
    delete j;
    delete board;
}

TEST_F(UniversalJointTest, TheStopsHoldBothAnglesUnderAPush)
{
    CBoxActor* board = makeBoard();
    CUniversalJointActor* j = makeJoint(board);
    float most1 = 0.0f, most2 = 0.0f;
    run(board, j, 2);
    // A shove along x and z, enough to swing it past the stops.
    BodySetLinearVel(board->getPhysBody(nullptr), 10.0f, 0.0f, 10.0f);
    run(board, j, 90, [&](int) {
        most1 = fmaxf(most1, fabsf(JointGetUniversalAngle1(j->getJoint())));
        most2 = fmaxf(most2, fabsf(JointGetUniversalAngle2(j->getJoint())));
    });
    const float limit = 30.0f * 3.1415927f / 180.0f + 0.02f;
    EXPECT_GT(most1, 0.2f) << "the push bent it";
    EXPECT_LE(most1, limit);
    EXPECT_LE(most2, limit);
    // The board still hangs from the anchor.
    const float* p = BodyGetPosition(board->getPhysBody(nullptr));
    EXPECT_GT(p[1], 4.0f);
    delete j;
    delete board;
}

TEST_F(UniversalJointTest, BreakingDetachesAndDisablesEvenTwice)
{
    CBoxActor* board = makeBoard();
    CUniversalJointActor* j = makeJoint(board);
    run(board, j, 5);
    EXPECT_NE(nullptr, JointGetBody(j->getJoint(), 0));
    EXPECT_TRUE(j->isEnabled());
    for (int i = 0; i < 2; i++) {
        j->breakJoint();
        EXPECT_EQ(nullptr, JointGetBody(j->getJoint(), 0)) << i;
        EXPECT_FALSE(j->isEnabled()) << i;
    }
    const float before = BodyGetPosition(board->getPhysBody(nullptr))[1];
    run(board, j, 15);
    EXPECT_LT(BodyGetPosition(board->getPhysBody(nullptr))[1], before - 1.0f) << "it falls free";
    delete j;
    delete board;
}

// A joint of the board to itself is refused at set-up, naming both.
TEST_F(UniversalJointTest, AJointOfABoardToItselfIsRefused)
{
    CBoxActor* board = makeBoard();
    CUniversalJointActor* j = new CUniversalJointActor;
    j->hObject1 = j->hObject2 = HActor(board);
    j->setName("Self");
    game->addActorToList(j);
    DynamicString error;
    CStrList warnings;
    EXPECT_FALSE(j->setup(error, warnings));
    EXPECT_STREQ("CUniversalJointActor 'Self' joins 'Board' to itself", (const char*)error);
    delete j;
    delete board;
}

// A hung board's own weight loads its joint below the threshold; a heavy
// ball rolling into it loads it past, and the hit breaks the joint.
TEST_F(UniversalJointTest, ABallsHitBreaksWhatTheBoardsWeightDoesNot)
{
    SModelFile ball;
    ball.materials = { "plain" };
    ball.parts = { roundPart("ball", 0, CVector(0, 0, 0), 0.75f, 0.0f, 16, true) };
    ball.box = ball.parts[0].box;
    disc.addFile("models/test_heavy_ball.smb", modelFileBytes(ball));
    struct SCase {
        float speed;   // the ball's, towards the board
        bool broken;
    } const cases[] = { { 0.0f, false }, { 12.0f, true } };
    for (const SCase& c : cases) {
        CBoxActor* board = makeBoard();
        CUniversalJointActor* j = makeJoint(board);
        j->maxBreakVelocity = 0.6f;
        CBoxActor* b = new CBoxActor;
        b->modelInstance.setModelName("test_heavy_ball.smb");
        b->geomType = eGeomTypeSphere;
        b->weightLBS = 20.0f;
        // Its middle 1.6 ft above the board's lower edge, 2 ft before it.
        setUpActor(b, "Ball", CVector(0, 5.85f, -2.0f));
        b->startProcessing();
        if (c.speed > 0.0f)
            b->setInertialVelocity(CVector(0, 0, c.speed));
        bool sawLoad = false;
        run(board, j, 30, [&](int) {
            b->process(1.0f / 30.0f);
            const float* f = j->getFeedback().force1;
            sawLoad = sawLoad || f[0] * f[0] + f[1] * f[1] + f[2] * f[2] > 0.0f;
        });
        EXPECT_TRUE(sawLoad || !j->isEnabled()) << c.speed << ": the weight loads the joint";
        EXPECT_EQ(c.broken, !j->isEnabled()) << c.speed;
        EXPECT_EQ(c.broken, JointGetBody(j->getJoint(), 0) == nullptr) << c.speed;
        delete b;
        delete j;
        delete board;
    }
}

} // namespace
