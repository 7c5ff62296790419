// The physics driver: its two worlds and spaces, the frame's substeps, the
// level's geom and contact groups, the simulation rate, waking touched
// bodies, the contact and moved notifications, island activation and the
// emptiness check at level unload.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "console/host.h"
#include "core/memory/scratch.h"
#include "physics/core/collision_space.h"
#include "physics/core/collision_std.h"
#include "physics/core/joint.h"
#include "physics/core/joint_ball_hinge_slider.h"
#include "physics/core/mass.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "support/physics_world_support.h"
#include "collision/portbvt.h"

namespace {

using PhysicsDriver = SPhysicsDriverTest;

// Checks the state the fixture's CPhysics starts in, then changes gravity, rate and the level's
// geom in turn. The steps share one driver, so their order counts: the contact groups have to be
// null before initSet, and the last init call relies on the worlds still being there.
TEST_F(PhysicsDriver, WorldsSpacesAndTheLevelsGeom)
{
    CPhysics& physics = *gPhysics;
    struct SCase {
        const char* what;
        phWorld* world;
        float erp;
    } const cases[] = {
        { "main", physics.world, 0.5f },
        { "chunk", physics.chunkWorld, 0.75f },
    };
    // The two worlds differ in ERP alone here. ERP and CFM are compared exactly, since they are
    // stored constants and not results of arithmetic.
    for (const SCase& c : cases) {
        ASSERT_NE(nullptr, c.world) << c.what;
        EXPECT_EQ(c.erp, c.world->globalErp) << c.what;
        EXPECT_EQ(0.00001f, c.world->globalCfm) << c.what;
        EXPECT_EQ(-32.0f, c.world->gravity[1]) << c.what;
    }
    ASSERT_NE(nullptr, physics.space);
    ASSERT_NE(nullptr, physics.chunkSpace);
    EXPECT_EQ(eGeomSpace, physics.chunkSpace->classId);
    EXPECT_EQ((int)sizeof(phChunkSpace), physics.chunkSpace->getSizeInBytes());
    EXPECT_EQ(nullptr, physics.contactGroup) << "made by initSet or the first process";
    EXPECT_EQ(nullptr, physics.chunkContactGroup);

    // Gravity goes to the main world; the chunk world keeps its own.
    physics.setGravity(CVector(0, -10, 1));
    // y and z are both changed, so a setter that passed on just the vertical part would fail on z.
    // The chunk world still reads -32 afterwards.
    EXPECT_EQ(-10.0f, physics.world->gravity[1]);
    EXPECT_EQ(1.0f, physics.world->gravity[2]);
    EXPECT_EQ(-32.0f, physics.chunkWorld->gravity[1]);
    physics.setGravity(CVector(0, -32, 0));

    // The rate sets the impulse scale and the main world's ERP.
    struct SRate {
        float rate, erp;
    } const rates[] = { { 30, 0.75f }, { 30.5f, 0.5f }, { 15, 0.75f }, { 60, 0.5f } };
    // The rows 30 and 30.5 pin the switch: at 30 or below the main world gets ERP 0.75, just above
    // it 0.5. The second impulse scalar is half the rate, so 60 gives 30. The chunk world's ERP is
    // read again in each row because a rate change must leave it at 0.75.
    for (const SRate& r : rates) {
        physics.setSimRate(r.rate);
        EXPECT_EQ(r.erp, physics.world->globalErp) << r.rate;
        EXPECT_EQ(r.rate, physics.getImpulseScalar()) << r.rate;
        EXPECT_EQ(0.5f * r.rate, physics.getImpulseScalar2()) << r.rate;
        EXPECT_EQ(0.75f, physics.chunkWorld->globalErp) << r.rate;
    }

    physics.initSet();
    ASSERT_NE(nullptr, physSetID);
    EXPECT_EQ(eGeomSet, GeomGetClass(physSetID));
    EXPECT_EQ(nullptr, physSetID->parentSpace);
    EXPECT_EQ(1u, physSetID->categoryBits);
    EXPECT_EQ(0xFFFFFFFFu, physSetID->collideBits);
    // The geom neither owns a pose nor waits in a list of moved geoms, which fits its having no
    // parent space.
    EXPECT_EQ(0u, physSetID->flags & (kGeomOwnsPose | kGeomMoved));
    ASSERT_NE(nullptr, physics.contactGroup);
    ASSERT_NE(nullptr, physics.chunkContactGroup);
    phGeom* keptSet = physSetID;
    // A second initSet must hand back the same geom: a new one would leave the pointer kept by
    // earlier users behind. killSet then undoes the whole of initSet, both contact groups
    // included.
    physics.initSet();
    EXPECT_EQ(keptSet, physSetID) << "made once";
    physics.killSet();
    EXPECT_EQ(nullptr, physSetID);
    EXPECT_EQ(nullptr, physics.contactGroup);
    EXPECT_EQ(nullptr, physics.chunkContactGroup);

    // EXPECT_EXIT runs its statement in a child process, so the fatal exit ends the child and this
    // test goes on with its driver untouched. The text is matched against what the child wrote to
    // stderr.
    EXPECT_EXIT(physics.init(), testing::ExitedWithCode(kHostExitFatal), "CPhysics::init - World already created");
    EXPECT_EXIT(physics.chunkSpace->collide2(nullptr, nullptr, nearCallback),
                testing::ExitedWithCode(kHostExitFatal), "phChunkSpace::collide2 - Not necessary");
}

// Follows one falling body in each world through the same frames. The expected heights come from
// stepping speed first and position second, so they tell how many steps were made and how long
// each was, not just that the bodies fell.
TEST_F(PhysicsDriver, AFrameIsTwoMainSubstepsAndOneChunkStep)
{
    CPhysics& physics = *gPhysics;
    phBody* falling = addBody(physics.world, physics.space, kSphere, 0, 10, 0);
    phBody* chunk = addBody(physics.chunkWorld, physics.chunkSpace, kBox, 0, 10, 0);
    SCallbackCounts counts;
    watchBody(falling, &counts);

    // No time: the space is cleaned, nothing else happens.
    physics.process(0.0f, 2);
    ASSERT_NE(nullptr, physics.contactGroup) << "made on the first process";
    EXPECT_EQ(nullptr, physics.chunkContactGroup);
    EXPECT_EQ(10.0f, falling->position[1]);
    EXPECT_EQ(0, counts.moved);
    // The sphere is the sole geom in the main space at this point, so firstGeom is its geom. Its
    // dirty flag is cleared even though no time passed.
    EXPECT_EQ(0u, physics.space->firstGeom->flags & kGeomDirty);

    // Before initSet the chunk world has no contact group: it stands still.
    const float h = 1.0f / 60.0f, H = 1.0f / 30.0f;
    physics.process(H, 2);
    EXPECT_EQ(10.0f, chunk->position[1]);
    // Two steps of h with speed updated before position drop the body by g h^2 (1 + 2): 32 * 3 /
    // 3600, about 0.027. A single step of 1/30 would give 32 / 900, about 0.036, well outside the
    // tolerance.
    EXPECT_NEAR(10.0f - 32.0f * h * h * 3, falling->position[1], 1e-4f);
    EXPECT_EQ(1, counts.moved) << "once a frame";
    EXPECT_EQ(1, counts.frameEnds);
    EXPECT_EQ(1, physics.getMovedBodyCount());

    physics.initSet();
    for (int frame = 1; frame <= 20; frame++) {
        physics.process(H, 2);
        // Main: two steps of h a frame; chunks: one of H. Each follows
        // y0 - g h^2 n (n + 1) / 2 over its steps n.
        const int n = 2 * frame + 2;
        // The frame before initSet already made two main steps, hence the + 2 in n. In frame 1 the
        // sphere is at n = 4 and has dropped 32 * 10 / 3600, about 0.089, while the chunk makes
        // its first step and drops 32 / 900, about 0.036.
        ASSERT_NEAR(10.0f - 32.0f * h * h * n * (n + 1) / 2, falling->position[1], 2e-3f) << "frame " << frame;
        ASSERT_NEAR(10.0f - 32.0f * H * H * frame * (frame + 1) / 2, chunk->position[1], 2e-3f) << "frame " << frame;
    }
    // One call from the frame before initSet and twenty from the loop; the frame of no time adds
    // none.
    EXPECT_EQ(21, counts.moved);

    // One substep of 1/30: the main world steps by the whole of it.
    const float before = falling->position[1];
    const float speed = falling->linearVel[1];
    physics.process(H, 1);
    // Speed and height are read before the frame, so the expected value is one step of the same
    // rule: gravity goes into the speed first, and the new speed moves the body.
    EXPECT_NEAR(before + (speed - 32.0f * H) * H, falling->position[1], 1e-3f);
}

// Fallen below the level, or flung as far out of it on another axis: the
// body is put to rest where it is, and its actor is not told it moved.
TEST_F(PhysicsDriver, ABodyFallenOrFlungOutOfTheLevelSleepsWithoutItsMovedCallback)
{
    CPhysics& physics = *gPhysics;
    struct SCase {
        float x, y, z;
        bool awake;
        int moved;
    } const cases[] = {
        { 0, -32667.5f, 0, false, 0 }, { 0, -32667.0f, 0, true, 1 }, { 0, -40000.0f, 0, false, 0 },
        { 0, 32668.0f, 0, false, 0 },  { 40000.0f, 0, 0, false, 0 },  { 0, 0, -32667.5f, false, 0 },
        { 32667.0f, 0, -32667.0f, true, 1 },
    };
    // The rows at 32667.0 and 32667.5 bracket the limit on either side, and the others try the
    // remaining axes and signs. Gravity is scaled to zero so that a body set down close to the
    // limit is not carried across it by the frame itself.
    for (const SCase& c : cases) {
        phBody* body = addBody(physics.world, physics.space, kSphere, c.x, c.y, c.z);
        BodySetGravityScale(body, 0.0f);
        SCallbackCounts counts;
        watchBody(body, &counts);
        physics.process(1.0f / 30.0f, 2);
        EXPECT_EQ(c.awake, BodyIsEnabled(body) != 0) << c.x << "," << c.y << "," << c.z;
        EXPECT_EQ(c.moved, counts.moved) << c.x << "," << c.y << "," << c.z;
        // The body rests where it was found; it is not pulled back to the limit.
        EXPECT_EQ(c.y, body->position[1]) << c.y;
        // The body goes before counts leaves its scope, since watchBody was handed the address of
        // that local.
        destroyBody(body);
    }

    // A body flung so hard its speed is no longer a number stops with it.
    phBody* body = addBody(physics.world, physics.space, kSphere, 0, 0, 0);
    BodySetGravityScale(body, 0.0f);
    // An ordered comparison with NaN is false, so a test of the form "position beyond the limit"
    // would let this body through. The driver has to catch it in another way.
    BodySetLinearVel(body, NAN, 0.0f, 0.0f);
    SCallbackCounts counts;
    watchBody(body, &counts);
    physics.process(1.0f / 30.0f, 1);
    EXPECT_FALSE(BodyIsEnabled(body));
    EXPECT_EQ(0, counts.moved);
    // NaN equals nothing, so this passes only if the speed was really reset to zero.
    EXPECT_EQ(0.0f, body->linearVel[0]);
    destroyBody(body);
}

TEST_F(PhysicsDriver, AContactGroupReachesEachCallbackOncePerSubstep)
{
    CPhysics& physics = *gPhysics;
    physics.initSet();
    BodySetGravityScale(addBody(physics.world, physics.space, kBox, 0, 0, 0), 0.0f);
    BodySetGravityScale(addBody(physics.world, physics.space, kBox, 0.8f, 0, 0), 0.0f);
    // The floor is 1 high about y = -0.5, so its top lies at 0 and the body at 0.49 sinks slightly
    // into it. It spans x from 8 to 12, well away from the pair near the origin, so the two groups
    // cannot mix.
    phGeom* floor = CreateBox(physics.space, 4, 1, 4);
    GeomSetPosition(floor, 10, -0.5f, 0);
    phBody* resting = addBody(physics.world, physics.space, kBox, 10, 0.49f, 0);
    SContactCounts pair[2], ground[2];
    int i = 0;
    // Geoms are told apart by pointer and body, not by their place in the space's list. Whatever
    // is neither the floor nor the resting body falls to pair, which has room for just the two
    // boxes.
    for (phGeom* g = physics.space->firstGeom; g; g = g->next) {
        if (g == floor)
            watchContacts(g, &ground[1]);
        else if (g->body == resting)
            watchContacts(g, &ground[0]);
        else
            watchContacts(g, &pair[i++]);
    }
    physics.process(1.0f / 30.0f, 2);
    struct SCase {
        const char* what;
        const SContactCounts& counts;
    } const cases[] = {
        { "first of the awake pair", pair[0] },
        { "second of the awake pair", pair[1] },
        { "body on the static floor", ground[0] },
        { "the static floor", ground[1] },
    };
    // Two calls with two distinct groups mean that each substep delivers a group of its own. One
    // call a frame, or the same group delivered twice, would fail one of the two checks.
    for (const SCase& c : cases) {
        EXPECT_EQ(2, c.counts.calls) << c.what;
        EXPECT_EQ(2, c.counts.distinctGroups) << c.what << ": one group a substep";
    }

    // A speed threshold above the pair's closing speed silences a geom.
    for (phGeom* g = physics.space->firstGeom; g; g = g->next)
        GeomSetNotifyContactThreshold(g, g == floor ? 0.0f : 100.0f);
    // Assigning in place keeps the addresses given to watchContacts valid while the counts start
    // again. The floor keeps threshold 0 and still gets its two calls, so the threshold is judged
    // for the geom and not for the touching pair as a whole.
    ground[0] = ground[1] = SContactCounts();
    physics.process(1.0f / 30.0f, 2);
    EXPECT_EQ(0, ground[0].calls);
    EXPECT_EQ(2, ground[1].calls);
}

// Runs the collision pass, the waking pass and the contact handler by hand instead of through
// process, so that the lists they share in CPhysics can be read between the steps.
TEST_F(PhysicsDriver, TouchedSleepersWakeAndJointedPairsMakeNoContacts)
{
    CPhysics& physics = *gPhysics;
    physics.initSet();
    phBody* awake = addBody(physics.world, physics.space, kBox, 0, 0, 0);
    phBody* asleep = addBody(physics.world, physics.space, kBox, 0.9f, 0, 0);
    BodySetGravityScale(awake, 0.0f);
    BodySetGravityScale(asleep, 0.0f);
    BodyDisable(asleep);
    SPhysicsContext context = { physics.world, physics.space, physics.contactGroup };
    physics.geomsToWake.count = 0;
    SpaceCollide(physics.space, &context, nearCallback);
    // The contact just lists the sleeper's geom. Waking is left to enableCollidedBodies, which
    // must therefore run after the collision pass that filled the list.
    ASSERT_EQ(1, physics.geomsToWake.count);
    EXPECT_EQ(asleep->firstGeom, physics.geomsToWake.geoms[0]);
    EXPECT_FALSE(BodyIsEnabled(asleep)) << "woken by the driver, not the contact";
    enableCollidedBodies(&context);
    EXPECT_TRUE(BodyIsEnabled(asleep));
    // Waking also restarts the timer that puts the body to sleep. The entry stays in the list for
    // this pass; the next one finds the body awake and sets the entry to null.
    EXPECT_EQ(1.0f, asleep->autoDisableTimer);
    EXPECT_EQ(asleep->firstGeom, physics.geomsToWake.geoms[0]);
    // Awake already by the next pass: the entry is cleared.
    enableCollidedBodies(&context);
    EXPECT_EQ(nullptr, physics.geomsToWake.geoms[0]);
    JointGroupClear(physics.contactGroup);

    // In the chunk world a touched sleeper wakes at once.
    phBody* chunkAwake = addBody(physics.chunkWorld, physics.chunkSpace, kBox, 0, 0, 0);
    phBody* chunkAsleep = addBody(physics.chunkWorld, physics.chunkSpace, kBox, 0.9f, 0, 0);
    BodyDisable(chunkAsleep);
    SPhysicsContext chunks = { physics.chunkWorld, physics.chunkSpace, physics.chunkContactGroup };
    // A contact filled in by hand: one point with a normal along -x and a depth of 0.1, the rest
    // zero. It spares the chunk pair a collision pass and serves the jointed pair below as well.
    Contact contact = {};
    contact.geom.normal[0] = -1.0f;
    contact.geom.depth = 0.1f;
    physics.geomsToWake.count = 0;
    EXPECT_EQ(1, physics.processContacts(&chunks, chunkAwake->firstGeom, chunkAsleep->firstGeom, &contact, 1));
    EXPECT_TRUE(BodyIsEnabled(chunkAsleep));
    EXPECT_EQ(0, physics.geomsToWake.count);

    // A jointed pair: no contacts, but both geoms are listed as jointed
    // geoms in contact (once each, however often they touch).
    phJoint* joint = JointCreateBall(physics.world, nullptr);
    // The joint ties the same two bodies that made contacts above, so the joint is what now stops
    // them from making any.
    JointAttach(joint, awake, asleep);
    physics.jointedGeomsInContact.count = 0;
    // Three passes must leave the step's contact count as it was and the list at two geoms, in the
    // order they were passed in. Without the check for duplicates it would hold six.
    const int stepContacts = physics.world->stepContactCount;
    for (int pass = 0; pass < 3; pass++)
        EXPECT_EQ(0, physics.processContacts(&context, awake->firstGeom, asleep->firstGeom, &contact, 1));
    EXPECT_EQ(stepContacts, physics.world->stepContactCount);
    ASSERT_EQ(2, physics.jointedGeomsInContact.count);
    EXPECT_EQ(awake->firstGeom, physics.jointedGeomsInContact.geoms[0]);
    EXPECT_EQ(asleep->firstGeom, physics.jointedGeomsInContact.geoms[1]);
    JointDestroy(joint);
}

// Uses a static pane first and a body second as the start of the island. No time is stepped, so a
// body found awake was woken by activateIsland and not by a contact in a frame.
TEST_F(PhysicsDriver, ActivatingAnIslandWakesTheSleepersTouchingIt)
{
    CPhysics& physics = *gPhysics;
    // A pane 4 wide and 3 high about (0, 1.5, 0), fixed in the space.
    phGeom* pane = CreateBox(physics.space, 4, 3, 0.1f);
    GeomSetPosition(pane, 0, 1.5f, 0);
    struct SCase {
        const char* what;
        float x, y, z;
        bool woken;
    } const cases[] = {
        { "resting on its top edge", 0, 3.4f, 0, true },
        { "leaning on its face", 1, 1, 0.5f, true },
        { "a foot beside it", 3.6f, 1, 0, false },
        { "far below", 0, -5, 0, false },
    };
    std::vector<phBody*> bodies;
    for (const SCase& c : cases) {
        bodies.push_back(addBody(physics.world, physics.space, kBox, c.x, c.y, c.z));
        BodyDisable(bodies.back());
    }
    physics.activateIsland(pane);
    EXPECT_GE(pane->sweepIndex, 0) << "entered in the sweep objects";
    for (size_t i = 0; i < bodies.size(); i++)
        EXPECT_EQ(BodyIsEnabled(bodies[i]) != 0, cases[i].woken) << cases[i].what;

    // A body's island: the body itself and whatever touches its geoms.
    for (phBody* b : bodies)
        BodyDisable(b);
    // All bodies were put back to sleep, so the first one being awake shows that the call wakes
    // its own starting body too. The body beside the pane touches nothing and sleeps on.
    physics.activateIsland(bodies[0]);
    EXPECT_TRUE(BodyIsEnabled(bodies[0]));
    EXPECT_FALSE(BodyIsEnabled(bodies[2]));
    // Null is accepted for a geom and for a body; the casts pick the overload.
    physics.activateIsland((phGeom*)nullptr);
    physics.activateIsland((phBody*)nullptr);
}

TEST_F(PhysicsDriver, ANewGravityWakesTheSleepersThatAreNotLocked)
{
    CPhysics& physics = *gPhysics;
    physics.initSet();
    struct SCase {
        const char* what;
        CVector gravity;
        bool locked;
        bool woken;
    } const cases[] = {
        { "the same gravity again", CVector(0, -32, 0), false, false },
        { "turned along -x", CVector(-32, 0, 0), false, true },
        { "turned, but held locked", CVector(-32, 0, 0), true, false },
        { "tipped a little", CVector(-2, -32, 0), false, true },
    };
    float x = 0.0f;
    for (const SCase& c : cases) {
        // After a row that turned gravity, setting it back is itself a change. The frame lets that
        // take effect before this row's body exists, so what happens to the body is due to
        // c.gravity alone.
        physics.setGravity(CVector(0, -32, 0));
        physics.process(1.0f / 30.0f, 2);
        phBody* b = addBody(physics.world, physics.space, kBox, x, 50, 0);
        BodyDisable(b);
        if (c.locked)
            BodyLock(b);
        physics.setGravity(c.gravity);
        physics.process(1.0f / 30.0f, 2);
        EXPECT_EQ(c.woken, BodyIsEnabled(b) != 0) << c.what;
        if (c.woken) {
            // The gravities that wake a body have a negative x part, so a fall shows as a smaller
            // x. A sleeper is not moved at all, and its position is compared exactly.
            EXPECT_LT(b->position[0], x) << c.what << ": it fell along the new gravity";
        } else {
            EXPECT_EQ(x, b->position[0]) << c.what;
            EXPECT_EQ(50.0f, b->position[1]) << c.what;
        }
        // The bodies of earlier rows stay in the world, so each new one is set down 10 further
        // along.
        x += 10.0f;
    }
    physics.setGravity(CVector(0, -32, 0));
}

TEST_F(PhysicsDriver, AnUnloadedLevelMustLeaveBothWorldsEmpty)
{
    CPhysics& physics = *gPhysics;
    physics.initSet();
    // With nothing left behind the check simply returns; a leftover would end the process, as the
    // rows below show.
    physics.makeSureWorldIsEmpty();
    // The level's geom alone may stay in a space.
    SpaceAdd(physics.space, physSetID);
    physics.makeSureWorldIsEmpty();
    SpaceRemove(physics.space, physSetID);

    struct SCase {
        const char* what;
        void (*leave)(CPhysics&);
        const char* message;
    } const cases[] = {
        { "a body in the main world",
          [](CPhysics& p) { BodyCreate(p.world); },
          "Body list is not NULL(.|\n)*World is NOT empty" },
        { "a body in the chunk world",
          [](CPhysics& p) { BodyCreate(p.chunkWorld); },
          "Body list is not NULL(.|\n)*World is NOT empty" },
        { "a joint", [](CPhysics& p) { JointCreateBall(p.world, nullptr); },
          "Joint list is not NULL(.|\n)*joint at .* is type 1(.|\n)*World is NOT empty" },
        { "a static geom", [](CPhysics& p) { CreateSphere(p.space, 1.0f); },
          "Geom list is not NULL(.|\n)*is type 0(.|\n)*World is NOT empty" },
    };
    // Each row's leftover is made in the child process of EXPECT_EXIT, so it does not pile up for
    // the next row. The (.|\n)* in the patterns lets the match run across lines, from the first
    // complaint to the closing message.
    for (const SCase& c : cases) {
        EXPECT_EXIT(
            {
                c.leave(physics);
                physics.makeSureWorldIsEmpty();
            },
            testing::ExitedWithCode(kHostExitFatal), c.message)
            << c.what;
    }
}

} // namespace
