// The character's body: its shape and geoms, the floor cache across moves,
// the physics modes, the heading, the motor drive and the body copied back.
#include <gtest/gtest.h>
#include <math.h>

#include "actorbase/physics_owner.h"
#include "support/character_fixture.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/joint.h"
#include "physics/core/joint_motor.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"

namespace {

using CharacterBody = CharacterTest;

// These number the velocity and the maximum force among a motor's parameters. Alone they address
// the motor's first axis; adding 0x100 or 0x200, as the tests below do, addresses its second or
// third axis.
const int kVel = 2, kFMax = 3;

// At radius 1 the two caps take 2 of the height, so 2.04 leaves a straight part of 0.04 and turns
// into a cylinder, while 2.05 leaves 0.05 and stays a capsule. A radius or a height of 0.24 is
// refused, and the refused shape stays a capsule even where the height is below twice the radius.
TEST_F(CharacterBody, AShortCapsuleBecomesACylinderAndATinyOneIsRefused)
{
    const struct {
        float radius, height;
        bool accepted;
        int shape;
        int mainGeomClass;
    } cases[] = {
        { 1.0f, 2.04f, true, CCharacter::kShapeCylinder, eGeomCylinder },
        { 1.0f, 2.05f, true, CCharacter::kShapeCapsule, eGeomCapsule },
        { 1.0f, 5.0f, true, CCharacter::kShapeCapsule, eGeomCapsule },
        { 0.24f, 5.0f, false, CCharacter::kShapeCapsule, eGeomCapsule },
        { 1.0f, 0.24f, false, CCharacter::kShapeCapsule, eGeomCapsule },
    };
    for (const auto& c : cases) {
        // The probe is only verified, which is enough to settle its shape kind. The geom's class
        // needs a character that has gone through the fixture's set-up, hence the second object of
        // the same size. Refused sizes go through that set-up too and still get a main geom.
        CTestCharacter probe(c.height, c.radius);
        CStrList warnings;
        EXPECT_EQ(probe.verifyCollisionSetup(warnings), c.accepted) << c.height << " " << c.radius;
        EXPECT_EQ(probe.shapeKind, c.shape) << c.height;
        CTestCharacter* ch = makeCharacter("c", CVector(0, 0, 0), ePhysicsModeLocked, c.height, c.radius);
        ASSERT_NE(ch->mainGeom, nullptr);
        EXPECT_EQ(GeomGetClass(ch->mainGeom), c.mainGeomClass) << c.height;
        delete ch;
    }
}

// The main geom's mask 0x210D7 holds each bit of the upper cylinder's 0x96 but not the full
// cylinder's 0x4000, so the three aren't interchangeable. They share category, material, actor and
// body, and only the main one has a contact callback.
TEST_F(CharacterBody, EachGeomHasItsCollideBitsAndOnlyTheMainOneReportsContacts)
{
    CTestCharacter* c = makeCharacter("c", CVector(1, 2, 3));
    const struct {
        phGeom* geom;
        u32 collideBits;
        bool reports;
    } geoms[] = {
        { c->mainGeom, 0x210D7, true },
        { c->upperCylinder, 0x96, false },
        { c->fullCylinder, 0x4000, false },
    };
    for (const auto& g : geoms) {
        ASSERT_NE(g.geom, nullptr);
        EXPECT_EQ(GeomGetCollideBits(g.geom), g.collideBits);
        EXPECT_EQ(g.geom->categoryBits, 0x10u);
        EXPECT_EQ((int)GeomGetMaterial(g.geom), eGeomMaterialCharacter);
        EXPECT_EQ(GeomGetActor(g.geom), c);
        EXPECT_EQ(GeomGetBody(g.geom), c->body);
        EXPECT_EQ(g.geom->notifyContactCallback != nullptr, g.reports);
        EXPECT_TRUE(GeomIsEnabled(g.geom));
    }
    // The body stands at the centre of gravity, half the height up.
    const float* p = BodyGetPosition(c->body);
    // The default height is 5, so an actor standing at y = 2 has its body at 2 + 2.5 = 4.5. The
    // actor's position is at the feet, the body's at the middle, and code that moves one to the
    // other has to add or take off this half height.
    EXPECT_FLOAT_EQ(p[1], 2.0f + 2.5f);
    // The capsule lies along the vertical: its top end point is 4 above.
    float* r = GeomGetPosition(c->mainGeom);
    EXPECT_NEAR(r[1], 4.5f, 1e-5f);
    c->enable(false);
    EXPECT_FALSE(GeomIsEnabled(c->mainGeom));
}

// The limit holds for a rise and a fall alike: a straight vertical move of exactly 5 keeps the
// cached floor, 5.01 drops it. Sideways there is no slack at all, since even 0.01 along x or z may
// put another floor underneath.
TEST_F(CharacterBody, OnlyARiseOfFiveOrLessKeepsTheFloorCache)
{
    ASSERT_NO_FATAL_FAILURE(loadHall());
    const struct {
        CVector move;
        bool kept;
    } cases[] = {
        { CVector(0, 5.0f, 0), true },   { CVector(0, -5.0f, 0), true },   { CVector(0, 5.01f, 0), false },
        { CVector(0, -5.01f, 0), false }, { CVector(0.01f, 0, 0), false }, { CVector(0, 0, -0.01f), false },
    };
    CTestCharacter* c = makeCharacter("c", CVector(0, 0, 0));
    for (const auto& k : cases) {
        const CVector start(0, 0, 0);
        c->setPos(&start, nullptr);
        // This call fills the cache, which the previous row may have left empty. The assertion
        // after it makes sure a floor was found in the hall, as otherwise a row that expects the
        // cache to be dropped would pass without testing anything.
        c->getFloorHeight();
        ASSERT_NE(c->getFloorHeightCache(), CCharacter::kNoFloor);
        const CVector to = start + k.move;
        c->setPos(&to, nullptr);
        EXPECT_EQ(c->getFloorHeightCache() != CCharacter::kNoFloor, k.kept) << k.move.x << " " << k.move.y;
    }
}

// Only the simulated mode ties the two motors to the body, and only the locked mode locks it; the
// free mode does neither. The locked mode comes twice, entered from simulated and from free, so
// that it has to undo both.
TEST_F(CharacterBody, TheModeDecidesTheLockAndTheMotors)
{
    const struct {
        EPhysicsMode mode;
        bool locked;
        bool motorsAttached;
    } cases[] = {
        { ePhysicsModeLocked, true, false },
        { ePhysicsModeSimulated, false, true },
        { ePhysicsModeFree, false, false },
        { ePhysicsModeLocked, true, false },
    };
    CTestCharacter* c = makeCharacter("c", CVector(0, 0, 0), ePhysicsModeSimulated);
    for (const auto& k : cases) {
        c->setPhysicsMode(k.mode);
        EXPECT_EQ(c->isBodyLocked(), k.locked);
        // The character's own answer and the physics body's state are compared separately, because
        // the two could drift apart.
        EXPECT_EQ(BodyIsLocked(c->body) != 0, k.locked) << k.mode;
        EXPECT_EQ(JointGetBody(c->linearMotor, 0) == c->body, k.motorsAttached) << k.mode;
        EXPECT_EQ(JointGetBody(c->angularMotor, 0) == c->body, k.motorsAttached) << k.mode;
    }
    // The same mode again does nothing: the body is not locked again.
    BodyUnlock(c->body);
    // The body was unlocked behind the character's back, and the call returns without touching it
    // since the mode is unchanged. Setting the current mode therefore can't be used to restore a
    // lock.
    c->setPhysicsMode(ePhysicsModeLocked);
    EXPECT_FALSE(BodyIsLocked(c->body));
}

TEST_F(CharacterBody, ModeOneTurnsAtOnceModeZeroThroughTheMotor)
{
    CTestCharacter* locked = makeCharacter("locked", CVector(0, 0, 0), ePhysicsModeLocked);
    CTestCharacter* driven = makeCharacter("driven", CVector(5, 0, 0), ePhysicsModeSimulated);
    for (CTestCharacter* c : { locked, driven }) {
        c->pendingHeadingChange = 0.25f;
        c->platformHeadingChange = 0.25f;
        // The character's own turn and the platform's are summed, 0.25 + 0.25 = 0.5, and both are
        // cleared in either mode, so a turn is applied once.
        c->applyDeltaHeading();
        EXPECT_EQ(c->pendingHeadingChange, 0.0f);
        EXPECT_EQ(c->platformHeadingChange, 0.0f);
    }
    EXPECT_NEAR(locked->getOrient().heading, 0.5f, 1e-6f);
    EXPECT_NEAR(JointGetAMotorParam(locked->angularMotor, kVel), 0.0f, 1e-6f);
    EXPECT_EQ(driven->getOrient().heading, 0.0f);
    // The driven character's heading hasn't moved yet. The turn of 0.5 is meant for one step, so
    // it is scaled to a speed for the motor, and the heading follows only when the body has
    // turned.
    EXPECT_NEAR(JointGetAMotorParam(driven->angularMotor, kVel), 0.5f * gPhysics->getImpulseScalar2(), 1e-5f);
    EXPECT_EQ(JointGetAMotorParam(driven->angularMotor, kFMax), 10000.0f);
    EXPECT_EQ(JointGetAMotorParam(driven->angularMotor, kFMax + 0x100), 0.0f);
}

TEST_F(CharacterBody, TheFirstHerosForceGrowsWithSpeedOthersStayConstant)
{
    CTestCharacter* hero = makeCharacter("hero", CVector(0, 0, 0), ePhysicsModeSimulated);
    CTestCharacter* other = makeCharacter("other", CVector(10, 0, 0), ePhysicsModeSimulated);
    gHeroList[0] = hero;
    const float s = gPhysics->getImpulseScalar2();
    const float otherForce = 5.0f / CPhysics::convertLbsToMass(200.0f) / s;
    const struct {
        float step;          // the displacement along x this frame
        float heroSpeed;     // the speed the hero's force is made from
    } cases[] = {
        { 0.01f, 4.0f },     // slow: never below 4 while moving
        { 0.05f, 4.0f },
        { 0.2f, 0.2f * 30.0f },
        { 0.5f, 0.5f * 30.0f },
    };
    for (const auto& k : cases) {
        for (CTestCharacter* c : { hero, other }) {
            CVector d(k.step, 0, 0);
            c->collisionDetection(d);
            // The displacement of one step becomes the motor's speed by the scalar, while bodyDisp
            // keeps the displacement unscaled.
            EXPECT_FLOAT_EQ(JointGetLMotorParam(c->linearMotor, kVel), k.step * s);
            EXPECT_EQ(c->bodyDisp.x, k.step);
        }
        EXPECT_FLOAT_EQ(JointGetLMotorParam(hero->linearMotor, kFMax), k.heroSpeed / s) << k.step;
        EXPECT_FLOAT_EQ(JointGetLMotorParam(other->linearMotor, kFMax), otherForce) << k.step;
        EXPECT_FLOAT_EQ(JointGetLMotorParam(other->linearMotor, kFMax + 0x200), otherForce);
    }
    // The hero list is global and would otherwise still point at this test's character after it is
    // gone.
    gHeroList[0] = nullptr;
}

TEST_F(CharacterBody, TheActorFollowsItsBodyOutsideModeOne)
{
    CTestCharacter* c = makeCharacter("c", CVector(0, 0, 0), ePhysicsModeSimulated);
    BodySetPosition(c->body, 3.0f, 4.0f, 5.0f);
    c->simUpdate();
    // Half the height is taken off the body's position: 4 - 2.5 = 1.5.
    EXPECT_EQ(c->getPos(), CVector(3.0f, 4.0f - 2.5f, 5.0f));
    c->setPhysicsMode(ePhysicsModeLocked);
    BodySetPosition(c->body, 9.0f, 9.0f, 9.0f);
    // In the locked mode the update ignores the body, so the actor stays where the last copy put
    // it.
    c->simUpdate();
    EXPECT_EQ(c->getPos(), CVector(3.0f, 1.5f, 5.0f));
    // In mode 1 the body follows the actor instead.
    const CVector to(1, 2, 3);
    c->setPos(&to, nullptr);
    EXPECT_FLOAT_EQ(BodyGetPosition(c->body)[1], 2.0f + 2.5f);
}

TEST_F(CharacterBody, ABodyFlownOutOfTheWorldIsFatal)
{
    CTestCharacter* c = makeCharacter("flier", CVector(0, 0, 0), ePhysicsModeSimulated);
    BodySetPosition(c->body, 0.0f, 40000.0f, 0.0f);
    // The statement runs in a child process, so the fatal exit doesn't end the test run. The
    // message has to carry the actor's name.
    EXPECT_DEATH(c->simUpdate(), "Actor flier tried to move to invalid position");
}

} // namespace

TEST_F(CharacterBody, AHerosTruncatedStateIsRefusedAnOthersIsNotRead)
{
    CTestCharacter* hero = makeCharacter("hero", CVector(0, 0, 0), ePhysicsModeSimulated);
    CTestCharacter* other = makeCharacter("other", CVector(10, 0, 0), ePhysicsModeSimulated);
    gHeroList[0] = hero;
    const u8 bytes[6] = { 0, 0, 0, 1, 0, 0 };   // the status, then a cut position
    for (CTestCharacter* c : { hero, other }) {
        // Each character gets a fresh stream, so what the hero reads can't shift where the other
        // would start. The hero fails with an error text; the other succeeds on the same bytes
        // with none.
        CInStreamMemory in(bytes, (int)sizeof bytes);
        DynamicString error;
        EXPECT_EQ(c->loadState(in, error), c != hero) << c->getName();
        EXPECT_EQ(error.isEmpty(), c != hero) << (const char*)error;
    }
    gHeroList[0] = nullptr;
}
