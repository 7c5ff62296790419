// Bodies, worlds, joints and joint groups: a new body's state, pose and
// velocity setters, forces, waking, sleeping and locking through joints,
// attaching and destroying joints, and the two arenas of a joint group.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>

#include "core/math/vector.h"
#include "physics/core/collision_space.h"
#include "physics/core/collision_std.h"
#include "physics/core/math_and_rotation.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "support/test_support.h"

namespace {

// Joint types of the test: records of the base's size, or larger.
const phJointVtable kHinge = { (s32)sizeof(phJoint), nullptr, nullptr, nullptr, kJointTypeHinge };
const phJointVtable kContact = { (s32)sizeof(phJoint), nullptr, nullptr, nullptr, kJointTypeContact };
// The first field is the record size that createJoint asks the arena for. At 1000 bytes, 16 of
// these fill a block, so a test needs only a few dozen joints to spread a group over several
// blocks.
const phJointVtable kLarge = { 1000, nullptr, nullptr, nullptr, kJointTypeBall };

const char* const kUnlockMessage =
    "velocity_JointAttach - Attaching an unlocked body to a locked body.  Unlocking it.\n";
// The report is matched whole, so the block size in it is part of the check: an arena that grew by
// another amount would count as not having grown at all.
const char* const kGrowMessage = "WARNING: phObjectStack::alloc - Growing arena by 16384 bytes\n";

// The search resumes one character after each hit, so overlapping matches count separately. The
// text must match exactly, including the two spaces and the line end in the messages above.
int countOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

class PhysicsBodies : public testing::Test {
protected:
    void SetUp() override { world = WorldCreate(); }
    // Bodies and ungrouped joints are left for WorldDestroy to deal with. A joint group is not the
    // world's, so a test that makes one has to destroy it itself before this runs.
    void TearDown() override { WorldDestroy(world); }
    // Bodies joined in a row by hinges: body i to body i + 1.
    void chain(phBody** bodies, int n)
    {
        // All bodies must exist before the first joint, since joint i needs body i + 1. n bodies
        // get n - 1 joints, and the joints are in no group, so they belong to the world alone.
        for (int i = 0; i < n; i++)
            bodies[i] = BodyCreate(world);
        for (int i = 0; i + 1 < n; i++)
            JointAttach(createJoint(world, nullptr, &kHinge), bodies[i], bodies[i + 1]);
    }
    // The length of the world's enabled list, walked both ways.
    int enabledListLength() const
    {
        // Only the next links are followed; the prev link of each body is compared with the body
        // just left, null for the first one. EXPECT does not stop the walk, so a broken back link
        // is reported and the count still comes back.
        int n = 0;
        const phBody* last = nullptr;
        for (const phBody* b = world->firstEnabledBody; b; b = b->nextEnabled) {
            EXPECT_EQ(last, b->prevEnabled);
            last = b;
            n++;
        }
        return n;
    }
    phWorld* world = nullptr;
};

TEST_F(PhysicsBodies, ANewWorldAndBody)
{
    EXPECT_FLOAT_EQ(0.2f, world->globalErp);
    EXPECT_FLOAT_EQ(1e-5f, world->globalCfm);
    EXPECT_EQ(0.0f, world->gravity[1]);
    phBody* body = BodyCreate(world);
    EXPECT_EQ(1, world->bodyCount);
    EXPECT_EQ(body, world->firstBody);
    EXPECT_EQ(0, BodyIsEnabled(body)) << "asleep";
    EXPECT_EQ(kBodyDisabled, body->flags);
    EXPECT_EQ(0, world->enabledBodyCount);
    EXPECT_EQ(1.0f, BodyGetMassValue(body));
    EXPECT_EQ(1.0f, body->invMass);
    // Three rows of four floats, the fourth of each row being padding. memcmp compares the bytes,
    // so the padding has to be zero too, and a -0.0 anywhere would fail although it equals 0.
    const float identity[12] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0 };
    EXPECT_EQ(0, memcmp(identity, body->rotation, sizeof identity));
    EXPECT_EQ(0, memcmp(identity, body->mass.inertia, sizeof identity));
    EXPECT_EQ(0, memcmp(identity, body->invInertia, sizeof identity));
    // The scalar part comes first, so the identity is (1, 0, 0, 0), and x, y and z follow at
    // indices 1 to 3.
    const float q[4] = { 1, 0, 0, 0 };
    EXPECT_EQ(0, memcmp(q, body->quaternion, sizeof q));
    EXPECT_EQ(15.707964f, body->angularVelLimit) << "5π";
    EXPECT_EQ(1000.0f, body->linearVelLimit);
    EXPECT_EQ(0.0f, body->autoDisableTimer);
    EXPECT_EQ(eSimFidelityNormal, body->fidelity);
    EXPECT_EQ(1.0f, body->timeFactor);
    EXPECT_EQ(1.0f, body->gravityScale);
    EXPECT_EQ(nullptr, BodyGetOwner(body));
    EXPECT_EQ((int)sizeof(phBody), BodyGetSizeInBytes(body));
}

TEST_F(PhysicsBodies, VelocitiesAreClampedPerComponent)
{
    phBody* body = BodyCreate(world);
    struct SCase {
        bool angular;
        float in[3], out[3];
    } const cases[] = {
        { false, { 2000, -2000, 5 }, { 1000, -1000, 5 } },
        { false, { 1000, -999, 0 }, { 1000, -999, 0 } },
        { true, { 20, -20, 1 }, { 15.707964f, -15.707964f, 1 } },
    };
    for (const SCase& c : cases) {
        // Cleared for each case, so that the 1 expected at the end can only come from this case's
        // setter and not from an earlier one.
        body->autoDisableTimer = 0;
        if (c.angular)
            BodySetAngularVel(body, c.in[0], c.in[1], c.in[2]);
        else
            BodySetLinearVel(body, c.in[0], c.in[1], c.in[2]);
        const float* v = c.angular ? BodyGetAngularVel(body) : BodyGetLinearVel(body);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(c.out[i], v[i]) << c.in[0];
        EXPECT_EQ(1.0f, body->autoDisableTimer);
    }
    // The limit belongs to the body and replaces the default 1000: the next velocity set, 11, is
    // cut to 10.
    BodySetLinearVelLimit(body, 10);
    BodySetLinearVel(body, 11, 0, 0);
    EXPECT_EQ(10.0f, BodyGetLinearVel(body)[0]);
    // v + ω × (p − position): ω (0, 0, 2) at the point (1, 0, 0) from the origin gives (0, 2, 0).
    BodySetLinearVel(body, 1, 0, 0);
    BodySetAngularVel(body, 0, 0, 2);
    float v[3];
    BodyGetPointVel(body, 1, 0, 0, v);
    EXPECT_EQ(CVector(1, 2, 0), CVector(v[0], v[1], v[2]));
    BodyAngularVelDamp(body, 0.5f, 0.5f);
    EXPECT_EQ(1.5f, BodyGetAngularVel(body)[2]);
}

TEST_F(PhysicsBodies, PoseSettersTeleportAndMoveTheGeoms)
{
    phSpace* space = SimpleSpaceCreate(nullptr);
    phBody* body = BodyCreate(world);
    phGeom* geom = CreateBox(space, 1, 1, 1);
    GeomSetBody(geom, body);
    // Clears the moved flags left by creating and attaching the geom. Without it the kGeomMoved
    // check below would pass even if BodySetPosition did not mark the geom.
    static_cast<phSimpleSpace*>(space)->cleanGeoms();
    body->tunnelHoldCount = 2;
    // The body's address serves only as a non-null marker and is no real contactGroupLink. It must
    // never be followed; the test relies on BodySetPosition setting the field to null without
    // reading through it.
    body->lastContactGroups = (contactGroupLink*)body;
    BodySetPosition(body, 1, 2, 3);
    // The previous position jumps along with the new one, so a teleport does not look like a move
    // from (0, 0, 0) to (1, 2, 3) within one step.
    EXPECT_EQ(CVector(1, 2, 3), CVector(body->prevPosition[0], body->prevPosition[1], body->prevPosition[2]));
    EXPECT_EQ(0, body->tunnelHoldCount);
    EXPECT_EQ(1.0f, body->autoDisableTimer);
    EXPECT_TRUE(geom->flags & kGeomMoved);
    EXPECT_EQ(nullptr, body->lastContactGroups);

    // A quarter turn about z keeps its exact values through the quaternion.
    const float R[12] = { 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0 };
    BodySetRotation(body, R);
    for (int i = 0; i < 12; i++)
        if (i % 4 != 3) {
            EXPECT_NEAR(R[i], body->rotation[i], 1e-6f) << i;
        }
    // A turn by 90 degrees about z has w = cos 45° and z = sin 45°, both 0.7071, at indices 0 and
    // 3.
    EXPECT_NEAR(0.70710678f, body->quaternion[0], 1e-6f);
    EXPECT_NEAR(0.70710678f, body->quaternion[3], 1e-6f);
    // A scaled matrix comes back a rotation.
    const float scaled[12] = { 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0 };
    BodySetRotation(body, scaled);
    EXPECT_NEAR(1.0f, body->rotation[0], 1e-6f);
    SpaceDestroy(space);
}

TEST_F(PhysicsBodies, MassAndItsInverse)
{
    phBody* body = BodyCreate(world);
    struct SCase {
        const char* what;
        float mass, i11, i22, i33;
        float invMass, inv11, inv22, inv33;
        bool message;
    } const cases[] = {
        { "a box", 12, 13, 10, 5, 1.0f / 12, 1.0f / 13, 0.1f, 0.2f, false },
        { "no mass", 0, 13, 10, 5, 0, 0, 0, 0, false },
        { "an impossible inertia", 2, 1, -1, 1, 0.5f, 1, 1, 1, true },
    };
    // One body serves all cases, so each call also has to overwrite the inverses the previous case
    // left; the zeros of the massless case would otherwise survive or be missed.
    for (const SCase& c : cases) {
        Mass m;
        MassSetZero(&m);
        m.mass = c.mass;
        m.inertia[0] = c.i11;
        m.inertia[5] = c.i22;
        m.inertia[10] = c.i33;
        const std::string said = captureReport([&] { BodySetMass(body, &m); });
        EXPECT_FLOAT_EQ(c.invMass, body->invMass) << c.what;
        EXPECT_FLOAT_EQ(c.inv11, body->invInertia[0]) << c.what;
        EXPECT_FLOAT_EQ(c.inv22, body->invInertia[5]) << c.what;
        EXPECT_FLOAT_EQ(c.inv33, body->invInertia[10]) << c.what;
        EXPECT_EQ(c.message ? 1 : 0, countOf(said, "p_BodySetMass - inertia not positive definite")) << c.what;
        // The mass is kept as it was given, even where the inverse is a fallback. The comparison
        // is of raw bytes, which is why MassSetZero runs first: entries the test does not set must
        // still have known values.
        Mass back;
        BodyGetMass(body, &back);
        EXPECT_EQ(0, memcmp(&m, &back, sizeof m)) << c.what;
    }
}

TEST_F(PhysicsBodies, ForcesTorquesAndImpulses)
{
    phBody* body = BodyCreate(world);
    BodySetPosition(body, 1, 0, 0);
    body->autoDisableTimer = 0;
    // At (1, 1, 0), one unit above the centre: (0, 1, 0) × (2, 0, 0) = (0, 0, -2).
    BodyAddForceAtPos(body, 2, 0, 0, 1, 1, 0);
    EXPECT_EQ(CVector(2, 0, 0), CVector(body->force[0], body->force[1], body->force[2]));
    EXPECT_EQ(CVector(0, 0, -2), CVector(body->torque[0], body->torque[1], body->torque[2]));
    EXPECT_EQ(1.0f, body->autoDisableTimer);
    body->autoDisableTimer = 0;
    BodyAddDampeningForce(body, 1, 0, 0);
    BodyAddDampeningTorque(body, 0, 0, 1);
    // Dampening is added to the force and torque already there: 2 + 1 = 3 and -2 + 1 = -1.
    EXPECT_EQ(3.0f, body->force[0]);
    EXPECT_EQ(-1.0f, body->torque[2]);
    EXPECT_EQ(0.0f, body->autoDisableTimer) << "dampening never keeps a body awake";
    // An impulse is delivered over one step of the simulation rate.
    BodySetForce(body, 0, 0, 0);
    BodyAddImpulse(body, CVector(0, 0.5f, 0), gPhysics->getImpulseScalar());
    EXPECT_EQ(0.5f * gPhysics->getImpulseScalar(), body->force[1]);
    // The body is still at (1, 0, 0), so the point (1, 2, 0) is an arm of (0, 2, 0). The result
    // goes into the external torque, which is separate from the torque checked above.
    BodyAddExternalForceAtPos(body, 0, 0, 3, 1, 2, 0);
    // (0, 2, 0) × (0, 0, 3) = (6, 0, 0).
    EXPECT_EQ(CVector(6, 0, 0), CVector(body->externalTorque[0], body->externalTorque[1], body->externalTorque[2]));

    // A locked body takes no external force at all.
    BodyLock(body);
    // A value that is neither 0 nor 1, so that both clearing the timer and raising it would show
    // up in the byte comparison. The copy is taken after the lock and the timer are set, so only
    // the three external calls can make a difference.
    body->autoDisableTimer = 0.25f;
    phBody before;
    memcpy(&before, body, sizeof before);
    BodyAddExternalForce(body, 1, 2, 3);
    BodyAddExternalTorque(body, 1, 2, 3);
    BodyAddExternalForceAtPos(body, 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(0, memcmp(&before, body, sizeof before));
}

TEST_F(PhysicsBodies, EnablingWakesTheSleepingChainAndOnlyItsFirstBodyGetsATimer)
{
    phBody* bodies[4];
    chain(bodies, 4);
    phBody* apart = BodyCreate(world);
    // Starts from the middle of the chain, so waking has to travel both ways: to body 0, and
    // through body 2 to body 3. The body apart has no joint and stays asleep.
    BodyEnable(bodies[1]);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(1, BodyIsEnabled(bodies[i])) << i;
        EXPECT_EQ(i == 1 ? 1.0f : 0.0f, bodies[i]->autoDisableTimer) << i;
    }
    EXPECT_EQ(0, BodyIsEnabled(apart));
    EXPECT_EQ(4, world->enabledBodyCount);
    EXPECT_EQ(4, enabledListLength());
    EXPECT_EQ(0, world->lockDepth);

    // Enabling an awake body changes nothing; disabling does not spread.
    BodySetLinearVel(bodies[2], 1, 2, 3);
    BodyEnable(bodies[2]);
    EXPECT_EQ(4, world->enabledBodyCount);
    BodyDisable(bodies[2]);
    EXPECT_EQ(0, BodyIsEnabled(bodies[2]));
    EXPECT_EQ(0.0f, BodyGetLinearVel(bodies[2])[0]) << "a sleeping body is still";
    EXPECT_EQ(1, BodyIsEnabled(bodies[3]));
    EXPECT_EQ(3, world->enabledBodyCount);
    EXPECT_EQ(3, enabledListLength());
    // Disabling a sleeping body must be a no-op: taking it off the list again would drop the count
    // to 2 and damage the links.
    BodyDisable(bodies[2]);
    EXPECT_EQ(3, world->enabledBodyCount);
}

TEST_F(PhysicsBodies, LockingHoldsTheWholeGroupAsleep)
{
    phBody* bodies[3];
    chain(bodies, 3);
    // All three are awake before the lock, so the lock has to put them to sleep as well as mark
    // them. It is set at one end and must pass through body 1 to reach body 0; unlocking later
    // starts from the other end.
    BodyEnable(bodies[0]);
    BodyLock(bodies[2]);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(1, BodyIsLocked(bodies[i])) << i;
        EXPECT_EQ(0, BodyIsEnabled(bodies[i])) << i;
    }
    EXPECT_EQ(0, world->enabledBodyCount);
    BodyEnable(bodies[1]);
    EXPECT_EQ(0, BodyIsEnabled(bodies[1])) << "enabling a locked body does nothing";
    BodyUnlock(bodies[0]);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(0, BodyIsLocked(bodies[i])) << i;
        EXPECT_EQ(0, BodyIsEnabled(bodies[i])) << i << ": unlocking wakes nothing";
    }
    // The pending flag alone does not stop the body from being a candidate for auto-disable;
    // raising its timer does.
    BodyInputNextFrame(bodies[0]);
    EXPECT_TRUE(bodies[0]->flags & kBodyInputPending);
    EXPECT_EQ(1, BodyIsAutoDisableCandidate(bodies[0]));
    BodySetAutoDisableTimerToMax(bodies[0]);
    EXPECT_EQ(0, BodyIsAutoDisableCandidate(bodies[0]));
}

TEST_F(PhysicsBodies, AttachingAJoint)
{
    phBody* a = BodyCreate(world);
    phBody* b = BodyCreate(world);
    phJoint* joint = createJoint(world, nullptr, &kHinge);
    EXPECT_EQ(1, world->jointCount);
    EXPECT_EQ(-1.0f, joint->jointErp);
    EXPECT_EQ(kJointTypeHinge, JointGetType(joint));
    EXPECT_EQ((int)sizeof(phJoint), JointGetSizeInBytes(joint));
    struct SCase {
        const char* what;
        phBody* b1;
        phBody* b2;
        bool reversed;
        phBody* get0;
        phBody* get1;
    } const cases[] = {
        { "two bodies", a, b, false, a, b },
        { "only the second", nullptr, b, true, nullptr, b },
        { "only the first", a, nullptr, false, a, nullptr },
    };
    // The same joint goes through all cases without being detached in between, so each JointAttach
    // first has to take it out of the lists the previous case put it in.
    for (const SCase& c : cases) {
        JointAttach(joint, c.b1, c.b2);
        EXPECT_EQ(c.reversed, (joint->flags & kJointReversed) != 0) << c.what;
        EXPECT_EQ(c.get0, JointGetBody(joint, 0)) << c.what;
        EXPECT_EQ(c.get1, JointGetBody(joint, 1)) << c.what;
        EXPECT_EQ(nullptr, JointGetBody(joint, 2)) << c.what;
        EXPECT_EQ(nullptr, JointGetBody(joint, -1)) << c.what;
        // Each body's list names the body at the other end.
        const phBody* first = c.b1 ? c.b1 : c.b2;
        const phBody* second = c.b1 ? c.b2 : nullptr;
        ASSERT_NE(nullptr, first->firstJoint) << c.what;
        EXPECT_EQ(second, first->firstJoint->body) << c.what;
        EXPECT_EQ(nullptr, first->firstJoint->next) << c.what << ": attaching again detached it first";
        if (second) {
            EXPECT_EQ(first, second->firstJoint->body) << c.what;
        }
        // The body this case leaves out must have an empty list. In the last case that is b, which
        // the case before had attached; in the first case both bodies are used and the check is
        // skipped.
        const phBody* untouched = first == a ? b : a;
        if (untouched != second) {
            EXPECT_EQ(nullptr, untouched->firstJoint) << c.what;
        }
    }
    JointAttach(joint, a, b);
    // Joints of the given type are ignored. The one joint here is a hinge, so leaving out hinges
    // finds no connection and leaving out contacts finds it.
    EXPECT_EQ(0, AreConnectedExcluding(a, b, kJointTypeHinge));
    EXPECT_EQ(1, AreConnectedExcluding(a, b, kJointTypeContact));
    JointDestroy(joint);
    EXPECT_EQ(0, world->jointCount);
    EXPECT_EQ(nullptr, a->firstJoint);
    EXPECT_EQ(nullptr, b->firstJoint);
}

TEST_F(PhysicsBodies, JoiningALockedBodyToAnUnlockedOneUnlocksItsGroup)
{
    struct SCase {
        bool lockFirst;
    } const cases[] = { { true }, { false } };
    for (const SCase& c : cases) {
        phBody* locked[2];
        chain(locked, 2);
        // The lock is put on one body and the joint is made to the other, so the unlocking has to
        // run back through the chain to reach locked[0]. The message is expected once for the
        // attach, not once for each body unlocked.
        BodyLock(locked[0]);
        phBody* free = BodyCreate(world);
        phJoint* joint = createJoint(world, nullptr, &kHinge);
        const std::string said = captureReport([&] {
            if (c.lockFirst)
                JointAttach(joint, locked[1], free);
            else
                JointAttach(joint, free, locked[1]);
        });
        EXPECT_EQ(1, countOf(said, kUnlockMessage)) << c.lockFirst;
        EXPECT_EQ(0, BodyIsLocked(locked[0])) << c.lockFirst;
        EXPECT_EQ(0, BodyIsLocked(locked[1])) << c.lockFirst;
        EXPECT_EQ(0, BodyIsLocked(free)) << c.lockFirst;
    }
    // Two locked bodies stay locked, without a message.
    phBody* x = BodyCreate(world);
    phBody* y = BodyCreate(world);
    BodyLock(x);
    BodyLock(y);
    const std::string said = captureReport([&] { JointAttach(createJoint(world, nullptr, &kHinge), x, y); });
    EXPECT_EQ(0, countOf(said, kUnlockMessage));
    EXPECT_EQ(1, BodyIsLocked(x));
}

TEST_F(PhysicsBodies, DestroyingABodyLeavesItsJointsAndGeomsBehind)
{
    phSpace* space = SimpleSpaceCreate(nullptr);
    phBody* bodies[3];
    chain(bodies, 3);
    BodyEnable(bodies[0]);
    BodySetPosition(bodies[1], 4, 5, 6);
    phGeom* geom = CreateSphere(space, 1);
    GeomSetBody(geom, bodies[1]);
    // Must be read before the body is destroyed: afterwards the list of bodies[0] is empty and no
    // longer leads to the joint.
    phJoint* toFirst = bodies[0]->firstJoint->joint;
    BodyDestroy(bodies[1]);
    EXPECT_EQ(2, world->bodyCount);
    EXPECT_EQ(2, world->enabledBodyCount);
    EXPECT_EQ(2, enabledListLength());
    EXPECT_EQ(nullptr, bodies[0]->firstJoint) << "the other body's list lost the joint";
    EXPECT_EQ(nullptr, bodies[2]->firstJoint);
    EXPECT_EQ(nullptr, JointGetBody(toFirst, 0)) << "the joint is attached to nothing";
    EXPECT_EQ(nullptr, JointGetBody(toFirst, 1));
    EXPECT_EQ(2, world->jointCount) << "and survives";
    EXPECT_EQ(nullptr, GeomGetBody(geom));
    EXPECT_EQ(6.0f, GeomGetPosition(geom)[2]) << "the geom keeps the body's last pose";
    SpaceDestroy(space);
}

// ---- Joint groups -----------------------------------------------------------------------------

TEST_F(PhysicsBodies, JointGroupsUseTheirTwoArenasInTurn)
{
    // Records placed in the arenas as the physics world places its contact
    // groups, which are in no list of the world.
    phJointGroup* group = JointGroupCreate(0);
    phObjectStack* first = group->currentStack;
    EXPECT_EQ(group->stackA, first);
    EXPECT_EQ(nullptr, first->firstBlock) << "blocks come at first use";
    void* made[3];
    for (void*& p : made)
        p = group->currentStack->alloc(100);
    EXPECT_EQ(112, (int)((u8*)made[1] - (u8*)made[0])) << "16-byte places";
    JointGroupClear(group);
    EXPECT_EQ(group->stackB, group->currentStack);
    EXPECT_EQ(0, group->allocatedCount);
    // A 16-byte header and three places of 112, the 100 bytes rounded up to a multiple of 16: 352.
    // Clearing resets the arena it switches to, not the one it leaves, so records live through one
    // clear and are given up at the second.
    EXPECT_EQ(16 + 3 * 112, first->firstBlock->used) << "the last step's records stay as they were";
    JointGroupClear(group);
    EXPECT_EQ(first, group->currentStack) << "two clears: back to the first arena";
    EXPECT_EQ((int)phObjectStack::kHeaderSize, first->firstBlock->used) << "reset";
    EXPECT_EQ(first->firstBlock, first->currentBlock);
    EXPECT_EQ(made[0], group->currentStack->alloc(100)) << "reused from the start";
    JointGroupClear(group);
    JointGroupDestroy(group);
}

TEST_F(PhysicsBodies, AnArenaGrowsOnceAndReusesItsBlocks)
{
    phJointGroup* group = JointGroupCreate(0);
    phObjectStack* arena = group->currentStack;
    // 16 records of 1000 bytes (1008 on their boundaries) fill a block.
    const std::string filling = captureReport([&] {
        // 16 + 16 * 1008 = 16144 bytes are used after sixteen records, and a seventeenth would
        // need 17152, more than the 16384 of a block. The arena therefore grows once and the last
        // four records go into the second block.
        for (int i = 0; i < 20; i++)
            ASSERT_NE(nullptr, arena->alloc(1000));
    });
    EXPECT_EQ(1, countOf(filling, kGrowMessage)) << filling;
    ASSERT_NE(nullptr, arena->firstBlock->next);
    EXPECT_EQ(16 + 16 * 1008, arena->firstBlock->used);
    // The first clear moves the group to its other arena, the second comes back to this one and
    // resets it, keeping both blocks. With a single clear the arena would still be full.
    JointGroupClear(group);
    JointGroupClear(group);
    const std::string again = captureReport([&] {
        for (int i = 0; i < 20; i++)
            arena->alloc(1000);
    });
    EXPECT_EQ(0, countOf(again, kGrowMessage)) << "the grown block is reused";
    EXPECT_EQ(nullptr, arena->firstBlock->next->next);

    // A record larger than any block is refused, not written past the block.
    const phJointVtable huge = { 16358, nullptr, nullptr, nullptr, kJointTypeBall };
    phJoint* refused = nullptr;
    const std::string said = captureReport([&] { refused = createJoint(world, group, &huge); });
    EXPECT_EQ(nullptr, refused);
    EXPECT_EQ(1, countOf(said, "phObjectStack::alloc - Trying to allocate 16358 bytes, but max is 16357 bytes\n"));
    EXPECT_EQ(0, world->jointCount);
    EXPECT_EQ(0, group->allocatedCount);
    // 16357 rounds up to 16368, and with the 16-byte header that is exactly 16384. The current
    // block already holds four records, so this one is placed at the start of another.
    u8* largest = (u8*)arena->alloc(16357);
    ASSERT_NE(nullptr, largest) << "the largest fits a fresh block";
    EXPECT_EQ(16, (int)(largest - (u8*)arena->currentBlock));
    JointGroupClear(group);
    JointGroupDestroy(group);

    // A preallocated first block holds as much as it was given.
    phJointGroup* sized = JointGroupCreate(4096);
    ASSERT_NE(nullptr, sized->stackB->firstBlock);
    EXPECT_EQ(4096, sized->stackA->firstBlock->size);
    // Four records take 16 + 4 * 1008 = 4048 of the 4096 bytes. The fifth would need 5056, so it
    // makes the arena grow, and by the standard block size rather than by another 4096.
    for (int i = 0; i < 4; i++)
        sized->currentStack->alloc(1000);
    EXPECT_EQ(nullptr, sized->stackA->firstBlock->next);
    const std::string grown = captureReport([&] { sized->currentStack->alloc(1000); });
    EXPECT_EQ(1, countOf(grown, kGrowMessage));
    JointGroupClear(sized);
    JointGroupDestroy(sized);
}

TEST_F(PhysicsBodies, AJointMadeWhereAnOldOneLayOwnsNothing)
{
    // A group's records are reused every other step: a new contact must not
    // keep the owner the record's last joint was given.
    phJointGroup* group = JointGroupCreate(0);
    int owner = 0;
    phJoint* old = createJoint(world, group, &kContact);
    JointSetOwner(old, &owner);
    EXPECT_EQ(&owner, JointGetOwner(old));
    // JointGroupEmpty also switches arenas, so together with the clear this makes two switches and
    // returns to the first arena. Only then does the next joint land on the old record, which the
    // test depends on.
    JointGroupEmpty(group);
    JointGroupClear(group);
    phJoint* made = createJoint(world, group, &kContact);
    ASSERT_EQ(old, made) << "the same record";
    EXPECT_EQ(nullptr, JointGetOwner(made));
    JointGroupEmpty(group);
    JointGroupDestroy(group);
}

TEST_F(PhysicsBodies, EmptyingAGroupDetachesItsJoints)
{
    phJointGroup* group = JointGroupCreate(0);
    phBody* a = BodyCreate(world);
    phBody* b = BodyCreate(world);
    phJoint* free = createJoint(world, nullptr, &kHinge);
    JointAttach(free, a, b);
    // At 16 records to a block, 40 joints reach into a third block, so emptying the group has to
    // step from block to block to detach them all.
    for (int i = 0; i < 40; i++)
        JointAttach(createJoint(world, group, &kLarge), a, b);
    EXPECT_EQ(41, world->jointCount);
    JointGroupEmpty(group);
    EXPECT_EQ(1, world->jointCount);
    EXPECT_EQ(free, world->firstJoint);
    EXPECT_EQ(free, a->firstJoint->joint);
    EXPECT_EQ(nullptr, a->firstJoint->next);
    EXPECT_EQ(nullptr, b->firstJoint->next);
    EXPECT_EQ(group->stackB, group->currentStack);
    JointGroupDestroy(group);
    EXPECT_EQ(1, world->jointCount);
}

// Uses no fixture, because the test destroys the world itself and the fixture's TearDown would add
// a world of its own that plays no part.
TEST(PhysicsWorlds, DestroyingAWorldLeavesGroupedJointsToTheirGroup)
{
    phWorld* world = WorldCreate();
    WorldSetGravity(world, 0, -32, 0);
    WorldSetERP(world, 0.5f);
    WorldSetCFM(world, 0.01f);
    EXPECT_EQ(-32.0f, world->gravity[1]);
    EXPECT_EQ(0.5f, world->globalErp);
    EXPECT_EQ(0.01f, world->globalCfm);
    phJointGroup* group = JointGroupCreate(0);
    phBody* a = BodyCreate(world);
    phBody* b = BodyCreate(world);
    JointAttach(createJoint(world, nullptr, &kHinge), a, b);
    phJoint* grouped[2];
    for (phJoint*& j : grouped) {
        j = createJoint(world, group, &kContact);
        JointAttach(j, a, b);
    }
    const std::string said = captureReport([&] { WorldDestroy(world); });
    EXPECT_EQ(2, countOf(said, "WorldDestroy - world contains joint group\n"));
    // The records lie in the group's arena and can still be read after the world is gone. Their
    // world and body pointers have to be null by now, since a and b no longer exist. The ungrouped
    // hinge went with the world and caused no message.
    for (phJoint* j : grouped) {
        EXPECT_EQ(nullptr, j->world);
        EXPECT_EQ(nullptr, JointGetBody(j, 0));
    }
    JointGroupDestroy(group);   // touches neither the world nor the bodies
}

} // namespace
