// The solver of a world step: how many sweeps a step runs, the body order of
// a row, the velocity clean-up, clamps and time factor of the integration,
// and joint feedback that sums over the steps it is not cleared in.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "physics/core/joint.h"
#include "physics/core/qstep.h"
#include "physics/core/stepfast.h"
#include "support/physics_scene.h"

namespace {

const float kSolverStep = 1.0f / 60.0f;

// The sweeps a solver of these bodies would run, without stepping them.
int sweepsOf(phWorld* world, phBody** bodies, int count)
{
    SSolverInstance solver;
    solver.setup(world, bodies, count, nullptr, 0, nullptr, 0, kSolverStep);
    solver.computeUnconstrainedVelocities();
    const int sweeps = solver.iterations;
    solver.freeMemory();
    return sweeps;
}

TEST(PhysicsSolver, SweepsRiseWithFidelityJointsAndTheOneShotRequest)
{
    const phJointVtable hinge = { (s32)sizeof(phJoint), nullptr, nullptr, nullptr, kJointTypeHinge };
    struct SCase {
        const char* what;
        ESimFidelity fidelity;
        bool once, jointed;
        int first, second;  // sweeps of two steps in a row
    } const cases[] = {
        { "free", eSimFidelityNormal, false, false, 10, 10 },
        { "high fidelity", eSimFidelityHigh, false, false, 100, 100 },
        { "one-shot", eSimFidelityNormal, true, false, 100, 10 },
        { "jointed", eSimFidelityNormal, false, true, 20, 20 },
        { "jointed, high fidelity", eSimFidelityHigh, false, true, 100, 100 },
    };
    for (const SCase& c : cases) {
        phWorld* world = WorldCreate();
        // The rule is the step's: one such body among plain ones is enough.
        phBody* bodies[3] = { BodyCreate(world), BodyCreate(world), BodyCreate(world) };
        BodySetFidelity(bodies[1], c.fidelity);
        if (c.once)
            bodies[1]->flags |= kBodyHighFidelityOnce;
        if (c.jointed)
            JointAttach(createJoint(world, nullptr, &hinge), bodies[1], nullptr);
        EXPECT_EQ(c.first, sweepsOf(world, bodies, 3)) << c.what;
        EXPECT_EQ(c.second, sweepsOf(world, bodies, 3)) << c.what;
        WorldDestroy(world);
    }
}

TEST(PhysicsSolver, ATallStackOfContactsGetsTwiceItsHeightInSweeps)
{
    // The walk down from the top box counts the steps before the bottom
    // one, the lowest body of the step: 13 boxes count 11, 12 count 10.
    struct SCase {
        int boxes, sweeps;
    } const cases[] = { { 13, 22 }, { 12, 10 }, { 3, 10 }, { 60, 100 } };
    for (const SCase& c : cases) {
        SPhysicsScene scene;
        scene.addPlane(0, 1, 0, 0);
        for (int i = 0; i < c.boxes; i++)
            scene.addBox(1, 1, 1, 1, 0, 0.49f + 0.99f * i, 0);
        scene.collide();
        for (int i = 1; i < c.boxes; i++)
            ASSERT_FALSE(scene.contactsOf(scene.bodies[i]).empty()) << "box " << i << " touches the one below";
        EXPECT_EQ(c.sweeps, sweepsOf(scene.world, scene.bodies.data(), c.boxes)) << c.boxes << " boxes";
        scene.finishStep();
    }
}

TEST(PhysicsSolver, ARowNamesItsLowerIndexedBodyFirst)
{
    // A contact pushing its first body up off its second: the first body's
    // normal-row coefficients point up, the second's down.
    struct SCase {
        int first, second;     // the bodies' indices in the step; -1 none
        int body1, body2;      // as the row names them
        float linear1Sign;     // the sign of the row's first-named y coefficient
    } const cases[] = {
        { 5, 2, 2, 5, -1.0f },
        { 2, 5, 2, 5, 1.0f },
        { 3, -1, 3, -1, 1.0f },
    };
    for (const SCase& c : cases) {
        phWorld* world = WorldCreate();
        phBody* bodies[6];
        for (int i = 0; i < 6; i++) {
            bodies[i] = BodyCreate(world);
            BodySetPosition(bodies[i], 0, (float)i, 0);
        }
        phJointContact joint{};
        joint.typeTable = &__contact_vtable;
        joint.world = world;
        joint.node0.body = bodies[c.first];
        joint.node1.body = c.second >= 0 ? bodies[c.second] : nullptr;
        joint.contact.surface = standardContactSurface();
        joint.contact.geom.normal[1] = 1.0f;
        phJoint* contacts[1] = { &joint };
        SSolverInstance solver;
        solver.setup(world, bodies, 6, nullptr, 0, contacts, 1, kSolverStep);
        solver.computeUnconstrainedVelocities();
        solver.computeJacobianArray(0, solver.jointCount);
        ASSERT_EQ(3, solver.rowTotal);
        const SSolverRow& normal = solver.rows[0];
        EXPECT_EQ(c.body1, normal.body1) << c.first << "-" << c.second;
        EXPECT_EQ(c.body2, normal.body2) << c.first << "-" << c.second;
        EXPECT_GT(c.linear1Sign * normal.linear1[1], 0.0f) << c.first << "-" << c.second;
        if (c.body2 >= 0) {
            EXPECT_GT(-c.linear1Sign * normal.linear2[1], 0.0f) << c.first << "-" << c.second;
        }
        EXPECT_EQ(3, normal.runLength) << "the joint's three rows on one pair, one run";
        EXPECT_EQ(0, solver.rows[1].runLength) << "inside the run";
        solver.freeMemory();
        WorldDestroy(world);
    }
}

TEST(PhysicsSolver, VelocitiesAreCleanedAndClampedAndPosesIntegratedByTheTimeFactor)
{
    struct SCase {
        const char* what;
        float v[3], w[3];
        float timeFactor;
        float vOut[3], wOut[3];
    } const cases[] = {
        { "a drift below 0.01 stops", { 0.005f, 2, -0.009f }, { 0, 0, 0 }, 1, { 0, 2, 0 }, { 0, 0, 0 } },
        { "the linear limit", { 1500, 0, -1500 }, { 0, 0, 0 }, 1, { 1000, 0, -1000 }, { 0, 0, 0 } },
        { "the angular limit", { 0, 0, 0 }, { 20, 0, 0 }, 1, { 0, 0, 0 }, { 15.707964f, 0, 0 } },
        { "a spin below 0.001 stops", { 0, 0, 0 }, { 0.0005f, 3, 0 }, 1, { 0, 0, 0 }, { 0, 3, 0 } },
        { "time factor 1", { 3, 0, 0 }, { 0, 0, 0 }, 1, { 3, 0, 0 }, { 0, 0, 0 } },
        { "time factor 0.5", { 3, 0, 0 }, { 0, 0, 0 }, 0.5f, { 3, 0, 0 }, { 0, 0, 0 } },
    };
    for (const SCase& c : cases) {
        phWorld* world = WorldCreate();
        WorldSetGravity(world, 0, 0, 0);
        phBody* body = BodyCreate(world);
        BodyEnable(body);
        BodySetTimeFactor(body, c.timeFactor);
        BodySetLinearVel(body, c.v[0], c.v[1], c.v[2]);
        BodySetAngularVel(body, c.w[0], c.w[1], c.w[2]);
        // A force and torque of the step are used and cleared, both zero
        // sum so the expected velocities stay those set.
        BodyAddForce(body, 1, 0, 0);
        BodyAddForce(body, -1, 0, 0);
        WorldStepIterative(world, kSolverStep, 1);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(c.vOut[i], body->linearVel[i], 1e-6f) << c.what << " v" << i;
            EXPECT_NEAR(c.wOut[i], body->angularVel[i], 1e-6f) << c.what << " w" << i;
            // The pose moves the body's time factor of the step at the new velocity.
            EXPECT_NEAR(c.timeFactor * kSolverStep * c.vOut[i], body->position[i], 1e-5f) << c.what << " p" << i;
            EXPECT_EQ(0.0f, body->force[i]) << c.what;
            EXPECT_EQ(0.0f, body->torque[i]) << c.what;
        }
        if (c.wOut[0] != 0.0f) {
            const float angle = 2.0f * atan2f(body->quaternion[1], body->quaternion[0]);
            // The quaternion rate's step, renormalised: tan(angle / 2) = w h / 2.
            EXPECT_NEAR(2.0f * atanf(0.5f * kSolverStep * c.wOut[0]), angle, 1e-5f) << c.what;
        }
        WorldDestroy(world);
    }
}

TEST(PhysicsSolver, FeedbackSumsEveryStepItIsNotClearedIn)
{
    // A box at rest on a plane: each step its contacts give it the velocity
    // change that cancels one step of gravity, g h upwards.
    SPhysicsScene scene;
    scene.addPlane(0, 1, 0, 0);
    phBody* box = scene.addBox(1, 1, 1, 1, 0, 0.5f, 0);
    for (int n = 0; n < 20; n++)
        scene.step(kSolverStep);
    JointFeedback feedback;
    memset(&feedback, 0, sizeof feedback);
    const float gh = 32.0f * kSolverStep;
    for (int n = 1; n <= 3; n++) {
        scene.collide();
        std::vector<phJointContact*> contacts = scene.contactsOf(box);
        ASSERT_FALSE(contacts.empty());
        for (phJointContact* joint : contacts) {
            ASSERT_EQ(box, joint->node0.body) << "the box is the contacts' one body";
            JointSetFeedback(joint, &feedback);
        }
        scene.finishStep(kSolverStep);
        EXPECT_NEAR(n * gh, feedback.force1[1], 0.05f * n * gh) << "after step " << n;
        EXPECT_NEAR(0.0f, feedback.force1[0], 0.01f * gh) << "after step " << n;
        EXPECT_EQ(0.0f, feedback.force2[1]) << "no second body";
    }
}

} // namespace
