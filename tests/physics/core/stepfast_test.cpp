// The world step against closed forms: free fall, a box resting and going
// to sleep, a head-on elastic collision, a sliding box stopped by friction,
// a stack of boxes; and the island rules: wake pass, static ground, sleep.
#include <gtest/gtest.h>
#include <math.h>

#include "physics/core/collision_space.h"
#include "physics/core/collision_std.h"
#include "physics/core/stepfast.h"
#include "support/physics_scene.h"

namespace {

const float kStep = 1.0f / 60.0f;

TEST(PhysicsStep, FreeFallFollowsTheStepsClosedForm)
{
    struct SCase {
        float gravity, y0;
    } const cases[] = { { 32.0f, 10.0f }, { 9.8f, 3.0f } };
    for (const SCase& c : cases) {
        SPhysicsScene scene(-c.gravity);
        phBody* ball = scene.addSphere(0.5f, 1.0f, 0.0f, c.y0, 0.0f);
        for (int n = 1; n <= 60; n++) {
            scene.step(kStep);
            // Velocity first, then position: y0 - g h^2 n (n + 1) / 2.
            const float expected = c.y0 - c.gravity * kStep * kStep * n * (n + 1) / 2.0f;
            ASSERT_NEAR(expected, ball->position[1], 1e-4f) << "g " << c.gravity << " step " << n;
        }
    }
    SPhysicsScene scene;
    phBody* ball = scene.addSphere(0.5f, 1.0f, 0.0f, 10.0f, 0.0f);
    for (int n = 0; n < 60; n++)
        scene.step(kStep);
    EXPECT_NEAR(-6.26667f, ball->position[1], 1e-4f);
}

TEST(PhysicsStep, ABoxSetOnAPlaneRestsAndSleepsAtTheEndOfThe61stQuietStep)
{
    SPhysicsScene scene;
    scene.addPlane(0, 1, 0, 0);
    phBody* box = scene.addBox(1, 1, 1, 1, 0, 0.5f, 0);
    for (int n = 1; n <= 61; n++) {
        ASSERT_TRUE(BodyIsEnabled(box)) << "asleep before the end of step " << n;
        scene.step(kStep);
        EXPECT_NEAR(0.5f, box->position[1], 0.01f) << "step " << n;
    }
    EXPECT_FALSE(BodyIsEnabled(box));
    EXPECT_EQ(0.0f, box->linearVel[1]);
}

TEST(PhysicsStep, HeadOnSpheresWithBounce1KeepTheirMomentumAndGainNoEnergy)
{
    struct SCase {
        float m1, v1, m2, v2;
    } const cases[] = { { 1, 6, 1, -6 }, { 1, 6, 2, -3 }, { 3, 2, 1, -10 } };
    for (const SCase& c : cases) {
        SPhysicsScene scene(0.0f);
        scene.surface.mode = kContactBounce;
        scene.surface.bounce = 1.0f;
        scene.surface.bounceMinSpeed = 0.0f;
        scene.surface.friction = 0.0f;
        phBody* a = scene.addSphere(1, c.m1, -2, 0, 0);
        phBody* b = scene.addSphere(1, c.m2, 2, 0, 0);
        BodySetLinearVel(a, c.v1, 0, 0);
        BodySetLinearVel(b, c.v2, 0, 0);
        const float momentum = c.m1 * c.v1 + c.m2 * c.v2;
        const float energy = 0.5f * (c.m1 * c.v1 * c.v1 + c.m2 * c.v2 * c.v2);
        for (int n = 0; n < 60; n++)
            scene.step(kStep);
        const float u1 = a->linearVel[0], u2 = b->linearVel[0];
        EXPECT_LT(u1, u2) << "they part after meeting";
        EXPECT_NEAR(momentum, c.m1 * u1 + c.m2 * u2, 1e-5f * (fabsf(c.m1 * c.v1) + fabsf(c.m2 * c.v2)));
        EXPECT_LE(0.5f * (c.m1 * u1 * u1 + c.m2 * u2 * u2), energy * (1 + 1e-5f));
        // Elastic: the relative speed comes back whole.
        EXPECT_NEAR(c.v1 - c.v2, u2 - u1, 1e-3f * fabsf(c.v1 - c.v2));
    }
}

TEST(PhysicsStep, ABoxSlidingWithFrictionStopsWhereTheClosedFormSays)
{
    struct SCase {
        float friction, speed;
    } const cases[] = { { 0.5f, 10.0f }, { 0.3f, 6.0f }, { 0.82f, 15.0f } };
    for (const SCase& c : cases) {
        SPhysicsScene scene;
        scene.surface.friction = c.friction;
        scene.surface.bounce = 0.0f;
        scene.addPlane(0, 1, 0, 0);
        phBody* box = scene.addBox(1, 1, 1, 1, 0, 0.5f, 0);
        BodySetLinearVel(box, c.speed, 0, 0);
        for (int n = 0; n < 600 && BodyIsEnabled(box); n++)
            scene.step(kStep);
        const float expected = c.speed * c.speed / (2 * c.friction * 32.0f);
        EXPECT_NEAR(expected, box->position[0], 0.05f * expected) << "friction " << c.friction;
        EXPECT_NEAR(0.5f, box->position[1], 0.02f);
        EXPECT_NEAR(0.0f, box->position[2], 0.01f);
    }
}

TEST(PhysicsStep, FiveStackedBoxesStayStackedAndSleepWithin3Seconds)
{
    // On a plane (3 contacts under the bottom box) and on a static slab
    // (4). Ten sweeps leave a stack of five a little lean: each box stays
    // within 0.02 of the one below it, and each settles within the contact
    // tolerance of 0.04 a layer.
    for (int onSlab = 0; onSlab < 2; onSlab++) {
        SPhysicsScene scene;
        if (onSlab)
            GeomSetPosition(CreateBox(scene.space, 8, 1, 8), 0, -0.5f, 0);
        else
            scene.addPlane(0, 1, 0, 0);
        for (int i = 0; i < 5; i++)
            scene.addBox(1, 1, 1, 1, 0, 0.5f + i, 0);
        int asleepAt = 0;
        for (int n = 1; n <= 180 && !asleepAt; n++) {
            scene.step(kStep);
            bool allAsleep = true;
            for (phBody* b : scene.bodies)
                allAsleep = allAsleep && !BodyIsEnabled(b);
            asleepAt = allAsleep ? n : 0;
        }
        EXPECT_GT(asleepAt, 0) << "still awake after 3 s, on the slab " << onSlab;
        float belowX = 0, belowZ = 0;
        for (size_t i = 0; i < scene.bodies.size(); i++) {
            const phBody* b = scene.bodies[i];
            EXPECT_LT(hypotf(b->position[0] - belowX, b->position[2] - belowZ), 0.02f) << onSlab << " box " << i;
            EXPECT_LT(hypotf(b->position[0], b->position[2]), 0.05f) << onSlab << " box " << i;
            EXPECT_NEAR(0.5f + i, b->position[1], 0.04f * (i + 1)) << onSlab << " box " << i;
            belowX = b->position[0];
            belowZ = b->position[2];
        }
    }
}

TEST(PhysicsStep, ABodyAsleepWhenTheStepReachesItIsStaticGround)
{
    // A box on a box on a plane; the lower one goes to sleep after the
    // contacts are made. The step reaches it through the upper box's
    // contacts but leaves it out of its arrays: it holds the upper box up
    // like the ground and neither moves nor wakes.
    SPhysicsScene scene;
    scene.addPlane(0, 1, 0, 0);
    phBody* lower = scene.addBox(1, 1, 1, 1, 0, 0.5f, 0);
    phBody* upper = scene.addBox(1, 1, 1, 1, 0, 1.49f, 0);
    scene.collide();
    ASSERT_FALSE(scene.contactsOf(upper).empty());
    BodyDisable(lower);
    scene.finishStep(kStep);
    EXPECT_FALSE(BodyIsEnabled(lower));
    EXPECT_EQ(0.5f, lower->position[1]);
    EXPECT_EQ(0.0f, lower->linearVel[1]);
    EXPECT_TRUE(BodyIsEnabled(upper));
    // Unsupported, one step of gravity would leave it at -g h.
    EXPECT_GT(upper->linearVel[1], -0.1f * 32.0f * kStep);
    EXPECT_NEAR(1.49f, upper->position[1], 0.005f);
}

} // namespace
