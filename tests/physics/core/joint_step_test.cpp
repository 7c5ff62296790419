// Joints in the world step against closed forms: a hinge pendulum's period
// and energy, a ball-jointed pair's momenta, a fixed body held, a slider's
// path and stop, motors reaching their speed with bounded force, the
// island rules with joints; and golden traces of hinged boxes falling, a
// slider driven to its stop and an Euler-mode motor holding a body upright.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <functional>

#include "physics/core/joint_ball_hinge_slider.h"
#include "physics/core/joint_hinge2_universal_fixed.h"
#include "physics/core/joint_motor.h"
#include "physics/core/math_and_rotation.h"
#include "support/joint_support.h"
#include "support/physics_scene.h"

namespace {

// Fixed for all the tests here. The step counts, the closed forms and the golden traces depend on
// it.
const float kJointStep = 1.0f / 60.0f;

// Kinetic energy of a body whose world inertia is isotropic (a sphere).
float sphereKineticEnergy(const phBody* b)
{
    const float m = b->mass.mass;
    // One diagonal entry stands for the whole tensor, which spares rotating it into the world.
    // That is right for a sphere in any pose but would be wrong for a turned box.
    const float I = b->mass.inertia[0];
    return 0.5f * m * phDot3(b->linearVel, b->linearVel) + 0.5f * I * phDot3(b->angularVel, b->angularVel);
}

TEST(PhysicsJointStep, AHingePendulumSwingsWithTheClosedFormPeriodAndGainsNoEnergy)
{
    struct SCase {
        float r, L, theta0;
    } const cases[] = { { 1.0f, 2.0f, 0.3f }, { 0.5f, 3.0f, 0.2f } };
    for (const SCase& c : cases) {
        const float g = 32.0f;
        SPhysicsScene scene(-g);
        // Placed at theta0 from straight down, L from the pivot at the origin: L 2 and 0.3 radians
        // give x 0.591 and y -1.911. The mass of 1 is why the energy below multiplies by g alone.
        phBody* bob = scene.addSphere(c.r, 1.0f, c.L * sinf(c.theta0), -c.L * cosf(c.theta0), 0.0f);
        phJoint* hinge = JointCreateHinge(scene.world, nullptr);
        JointAttach(hinge, bob, nullptr);
        JointSetHingeAnchor(hinge, 0, 0, 0);
        JointSetHingeAxis(hinge, 0, 0, 1);

        // Energy above the lowest point. The step moves a body by its new
        // velocity, so that velocity belongs with the height halfway
        // between the last pose and the new one.
        float lastY = bob->position[1];
        // Captures lastY by reference, so it must be called after the step and before lastY is
        // updated. Adding L puts zero at the lowest point.
        auto energy = [&]() { return sphereKineticEnergy(bob) + g * (0.5f * (lastY + bob->position[1]) + c.L); };
        // Before the first step lastY equals the current height and the bob is at rest, so this is
        // pure potential energy: 32 x (2 - 1.911), about 2.86, in the first case.
        const float e0 = energy();
        float highest = e0;
        float firstCrossing = -1, lastCrossing = -1;
        int crossings = 0;
        float x = bob->position[0];
        float maxStretch = 0;
        for (int n = 1; n <= 600; n++) {
            scene.step(kJointStep);
            const float e = energy();
            if (e > highest)
                highest = e;
            // Measured in the x-y plane, because the hinge axis is z. Drift along z is checked
            // separately at the end.
            const float stretch = fabsf(hypotf(bob->position[0], bob->position[1]) - c.L);
            if (stretch > maxStretch)
                maxStretch = stretch;
            // Crossings of x = 0 from left to right, interpolated.
            const float nx = bob->position[0];
            // Counting one direction of crossing gives one event per period. The bob starts at
            // positive x, so the first comes after about three quarters of a swing.
            if (x < 0 && nx >= 0) {
                // Places the crossing inside the step by linear interpolation: from x -0.01 to
                // 0.03 the fraction is -0.01 / -0.04 = 0.25, so the time is n - 0.75 steps.
                const float t = kJointStep * (n - 1 + x / (x - nx));
                if (firstCrossing < 0)
                    firstCrossing = t;
                lastCrossing = t;
                crossings++;
            }
            x = nx;
            // Comes last in the loop, since energy() needs the height before the step.
            lastY = bob->position[1];
        }
        // A solid sphere swinging rigidly about the pivot has inertia 0.4 r² + L² per unit mass,
        // and the last factor lengthens the period for the finite swing. With r 1 and L 2 this
        // gives about 1.66 seconds, or some six periods in the 600 steps.
        const float period = 2 * 3.14159265f * sqrtf((0.4f * c.r * c.r + c.L * c.L) / (g * c.L)) *
                             (1 + c.theta0 * c.theta0 / 16);
        // Three crossings span two full periods, and the division by crossings - 1 below needs at
        // least two.
        ASSERT_GE(crossings, 3) << "L " << c.L;
        EXPECT_NEAR(period, (lastCrossing - firstCrossing) / (crossings - 1), 0.01f * period) << "L " << c.L;
        EXPECT_LE(highest, 1.01f * e0) << "L " << c.L;
        EXPECT_LT(maxStretch, 0.01f * c.L) << "the arm keeps its length";
        EXPECT_NEAR(0.0f, bob->position[2], 1e-5f);
        JointDestroy(hinge);
    }
}

TEST(PhysicsJointStep, TwoSpheresOnABallJointKeepTheirMomenta)
{
    SPhysicsScene scene(0.0f);
    phBody* a = scene.addSphere(0.5f, 1.0f, -1, 0, 0);
    phBody* b = scene.addSphere(0.5f, 2.0f, 1, 0, 0);
    phJoint* ball = JointCreateBall(scene.world, nullptr);
    JointAttach(ball, a, b);
    JointSetBallAnchor(ball, 0, 0, 0);
    // Drifting fast enough that no velocity component nears the step's
    // rest threshold, and turning about the joint.
    BodySetLinearVel(a, 5, 8, 3);
    // The two sides of the joint start with different velocities at the anchor, so the joint must
    // pass an impulse from the first step on. The total, 1 x (5, 8, 3) + 2 x (5, 2.5, 1.5) = (15,
    // 13, 6), must survive it.
    BodySetLinearVel(b, 5, 2.5f, 1.5f);
    BodySetAngularVel(a, 0.5f, 0, 0);
    phBody* bodies[2] = { a, b };
    auto momentum = [&](float* p) {
        p[0] = p[1] = p[2] = 0;
        for (phBody* body : bodies)
            phAddScaled3(p, body->mass.mass, body->linearVel);
    };
    // Angular momentum about the pair's own centre of mass, found anew at each call, so the common
    // drift adds nothing to it.
    auto angularMomentum = [&](float* L) {
        float com[3] = { 0, 0, 0 };
        // 3 is the total of the masses 1 and 2 given above, and must change with them. At the
        // start the centre lies at x (-1 + 2) / 3 = 1/3.
        for (phBody* body : bodies)
            phAddScaled3(com, body->mass.mass / 3.0f, body->position);
        L[0] = L[1] = L[2] = 0;
        for (phBody* body : bodies) {
            const float r[3] = { body->position[0] - com[0], body->position[1] - com[1], body->position[2] - com[2] };
            float rxv[3];
            phCross3(rxv, r, body->linearVel);
            phAddScaled3(L, body->mass.mass, rxv);
            // The spin part. It uses a single inertia entry, which is valid because both bodies
            // are spheres.
            phAddScaled3(L, body->mass.inertia[0], body->angularVel);
        }
    };
    float p0[3], L0[3];
    momentum(p0);
    angularMomentum(L0);
    float gap = 0;
    for (int n = 0; n < 300; n++) {
        scene.step(kJointStep);
        float p[3], L[3], A[3], B[3];
        momentum(p);
        angularMomentum(L);
        // The tolerance scales with the whole vector, about 20.7 long, not with the component, so
        // a small component is not held to an unreachable precision.
        for (int k = 0; k < 3; k++)
            ASSERT_NEAR(p0[k], p[k], 1e-5f * sqrtf(phDot3(p0, p0))) << "step " << n;
        for (int k = 0; k < 3; k++)
            ASSERT_NEAR(L0[k], L[k], 0.01f * sqrtf(phDot3(L0, L0))) << "step " << n;
        // The two getters give the joint's point as carried by the first and by the second body.
        // Their distance is the joint's positional error, and the largest over the run is kept.
        JointGetBallAnchor(ball, A);
        JointGetBallAnchor2(ball, B);
        gap = fmaxf(gap, hypotf(hypotf(A[0] - B[0], A[1] - B[1]), A[2] - B[2]));
    }
    EXPECT_LT(gap, 0.01f) << "the anchors stay together";
    JointDestroy(ball);
}

TEST(PhysicsJointStep, AOneBodyFixedJointHoldsItsBodyUnderGravity)
{
    struct SCase {
        float erp, cfm;
    } const cases[] = { { -1, -1 }, { 0.8f, 0.0f } };
    for (const SCase& c : cases) {
        SPhysicsScene scene;
        phBody* box = scene.addBox(1, 2, 1, 3, 1, 2, 3);
        float q[4];
        // The axis (0.6, 0, 0.8) is a unit vector off the box's own axes, so all three rotational
        // rows have work to do.
        jointTestQuaternion(q, 0.6f, 0.6f, 0.0f, 0.8f);
        jointTestSetQuaternion(box, q);
        phJoint* fixed = JointCreateFixed(scene.world, nullptr);
        JointAttach(fixed, box, nullptr);
        // Comes after the box has been turned and attached, since the pose it has now is the one
        // the joint must hold.
        JointSetFixed(fixed, c.erp, c.cfm);
        // Given after the joint is set, so the joint has to remove this spin and undo any turn it
        // causes, besides carrying the weight.
        BodySetAngularVel(box, 2, 0, 0);
        for (int n = 0; n < 120; n++)
            scene.step(kJointStep);
        EXPECT_NEAR(1.0f, box->position[0], 1e-3f);
        EXPECT_NEAR(2.0f, box->position[1], 1e-3f);
        EXPECT_NEAR(3.0f, box->position[2], 1e-3f);
        // The absolute four-component dot product is 1 for equal rotations. The sign is dropped
        // because q and -q describe the same rotation. Element 0 is the scalar part, hence the + 1
        // for the vector parts.
        EXPECT_NEAR(1.0f, fabsf(phDot3(box->quaternion + 1, q + 1) + box->quaternion[0] * q[0]), 1e-5f);
        JointDestroy(fixed);
    }
}

TEST(PhysicsJointStep, ASliderKeepsItsBodyOnTheAxisAndStopsAtItsLowStop)
{
    SPhysicsScene scene;
    phBody* box = scene.addBox(1, 1, 1, 1, 0, 0, 0);
    phJoint* slider = JointCreateSlider(scene.world, nullptr);
    JointAttach(slider, box, nullptr);
    // Given without unit length, while a below is the unit vector. The slider's position must
    // therefore come out in world distance, not in multiples of (1, 1, 0).
    JointSetSliderAxis(slider, 1, 1, 0);
    JointSetSliderParam(slider, kJointParamLoStop, -2.0f);
    const float a[3] = { 0.70710678f, 0.70710678f, 0 };
    const float along = -32.0f * a[1];   // gravity along the axis
    for (int n = 1; n <= 120; n++) {
        scene.step(kJointStep);
        const float s = phDot3(box->position, a);
        // What is left of the position after taking out the part along the axis. The z component
        // needs no subtraction because a[2] is 0.
        const float across[3] = { box->position[0] - s * a[0], box->position[1] - s * a[1], box->position[2] };
        ASSERT_LT(sqrtf(phDot3(across, across)), 1e-3f) << "step " << n;
        // The box starts at the origin, so its distance along the axis and the joint's own reading
        // must agree, sign included.
        ASSERT_NEAR(s, JointGetSliderPosition(slider), 1e-4f);
        // Free: velocity first, then position, until the stop.
        const float free = along * kJointStep * kJointStep * n * (n + 1) / 2.0f;
        // The closed form holds only before the stop acts. Each step adds along x h² x n, so step
        // 24 reaches about -1.886 and is the last one compared.
        if (free > -1.9f) {
            ASSERT_NEAR(free, s, 1e-3f + 1e-3f * fabsf(free)) << "step " << n;
        }
        // Free motion would go from -1.886 to about -2.043 in step 25, so the box may pass the
        // stop by part of a step before being caught. The bound leaves room for that.
        ASSERT_GT(s, -2.05f) << "step " << n;
    }
    EXPECT_NEAR(-2.0f, JointGetSliderPosition(slider), 0.02f);
    EXPECT_NEAR(1.0f, box->quaternion[0], 1e-5f) << "the slider turns nothing";
    JointDestroy(slider);
}

TEST(PhysicsJointStep, MotorsReachTheirSpeedWithBoundedForce)
{
    struct SCase {
        const char* kind;
        float vel, fmax;
        // Used for the slider and the linear motor. The angular kinds give 0 here and take the
        // computed inertia instead.
        float resistance;   // inertia about the axis or mass along it
        float step;
    } const cases[] = {
        { "hinge", 3.0f, 0.04f, 0.0f, kJointStep },
        { "hinge", -2.0f, 0.2f, 0.0f, kJointStep },
        { "slider", 2.0f, 0.08f, 2.0f, kJointStep },
        { "amotor", 1.5f, 0.02f, 0.0f, kJointStep },
        { "lmotor", -3.0f, 0.2f, 2.0f, kJointStep },
        { "lmotor", -3.0f, 0.2f, 2.0f, 2.0f * kJointStep },   // the same gain per longer step
    };
    for (const SCase& c : cases) {
        SPhysicsScene scene(0.0f);
        phBody* box = scene.addBox(1, 2, 3, 2, 0, 0, 0);
        // Decided by the first letter of the kind, so a new kind starting with h or a would be
        // treated as angular.
        const bool angular = c.kind[0] == 'h' || c.kind[0] == 'a';
        // Inertia about z of a 1 x 2 x 3 box of mass 2.
        const float resistance = angular ? 2.0f * (1 + 4) / 12.0f : c.resistance;
        phJoint* joint;
        if (!strcmp(c.kind, "hinge")) {
            joint = JointCreateHinge(scene.world, nullptr);
            JointAttach(joint, box, nullptr);
            JointSetHingeAxis(joint, 0, 0, 1);
            JointSetHingeParam(joint, kJointParamVel, c.vel);
            JointSetHingeParam(joint, kJointParamFMax, c.fmax);
        } else if (!strcmp(c.kind, "slider")) {
            joint = JointCreateSlider(scene.world, nullptr);
            JointAttach(joint, box, nullptr);
            JointSetSliderAxis(joint, 0, 0, 1);
            JointSetSliderParam(joint, kJointParamVel, c.vel);
            JointSetSliderParam(joint, kJointParamFMax, c.fmax);
        } else if (!strcmp(c.kind, "amotor")) {
            joint = JointCreateAMotor(scene.world, nullptr);
            JointAttach(joint, box, nullptr);
            // With one axis the plain parameter numbers below address it, as axis 0.
            JointSetAMotorNumAxes(joint, 1);
            JointSetAMotorAxis(joint, 0, 1, 0, 0, 1);
            JointSetAMotorParam(joint, kJointParamVel, c.vel);
            JointSetAMotorParam(joint, kJointParamFMax, c.fmax);
        } else {
            joint = JointCreateLMotor(scene.world, nullptr);
            JointAttach(joint, box, nullptr);
            JointSetLMotorNumAxes(joint, 1);
            JointSetLMotorAxis(joint, 0, 0, 0, 0, 1);
            JointSetLMotorParam(joint, kJointParamVel, c.vel);
            JointSetLMotorParam(joint, kJointParamFMax, c.fmax);
        }
        // The motor's maximum bounds its row's multiplier, the momentum it
        // may give in one step, whatever the step's length.
        const float gainPerStep = c.fmax / resistance;
        for (int n = 1; n <= 240; n++) {
            // The last two cases differ only in step length and must follow the same ramp per
            // step: 0.1 at a time, full speed after 30 steps.
            scene.step(c.step);
            const float speed = angular ? box->angularVel[2] : box->linearVel[2];
            // A straight ramp, then constant: the motor must neither exceed its bound on the way
            // up nor overshoot. The sign is put back afterwards because the ramp works on
            // magnitudes.
            const float expected = fminf(n * gainPerStep, fabsf(c.vel)) * (c.vel < 0 ? -1 : 1);
            ASSERT_NEAR(expected, speed, 2e-3f * fabsf(c.vel)) << c.kind << " " << c.vel << " " << c.step << " step " << n;
        }
        JointDestroy(joint);
    }
}

TEST(PhysicsJointStep, APoweredSliderOnItsLowStopPushesOffWithTheFudgedForce)
{
    struct SCase {
        float vel, fudge;
        // The push is an ordinary force, so the speed gained is force x step / mass. Half of 10 on
        // a mass of 1 gives 5 / 60, about 0.083, still well below the wanted speed of 1.
        float speed;   // after the first step
    } const cases[] = {
        { 1.0f, 0.5f, 0.5f * 10.0f / 60.0f },
        { 1.0f, 1.0f, 10.0f / 60.0f },
        { -1.0f, 0.5f, 0.0f },   // into the stop: the stop holds
    };
    for (const SCase& c : cases) {
        SPhysicsScene scene(0.0f);
        phBody* box = scene.addBox(1, 1, 1, 1, 0, 0, 0);
        phJoint* slider = JointCreateSlider(scene.world, nullptr);
        JointAttach(slider, box, nullptr);
        JointSetSliderAxis(slider, 1, 0, 0);
        // The box stands at slider position 0, so this stop is touched from the start. The high
        // stop must differ from it, since equal stops would lock the axis and switch the motor
        // off.
        JointSetSliderParam(slider, kJointParamLoStop, 0.0f);
        JointSetSliderParam(slider, kJointParamHiStop, 5.0f);
        JointSetSliderParam(slider, kJointParamVel, c.vel);
        JointSetSliderParam(slider, kJointParamFMax, 10.0f);
        JointSetSliderParam(slider, kJointParamFudgeFactor, c.fudge);
        // One step is enough and intended: after it, a pushed box has left the stop and the fudge
        // factor no longer applies.
        scene.step(kJointStep);
        EXPECT_NEAR(c.speed, box->linearVel[0], 1e-4f) << c.vel << " " << c.fudge;
        JointDestroy(slider);
    }
}

TEST(PhysicsJointStep, AHingeWakesItsSleepingBodyIntoOneIslandAndAStillIslandSleeps)
{
    SPhysicsScene scene(0.0f);
    phBody* a = scene.addBox(1, 1, 1, 1, 0, 0, 0);
    phBody* b = scene.addBox(1, 1, 1, 1, 3, 0, 0);
    // Not jointed and well away from the other two, so it shows that the islands are not simply
    // one for the whole world.
    phBody* loner = scene.addBox(1, 1, 1, 1, 0, 5, 0);
    phJoint* hinge = JointCreateHinge(scene.world, nullptr);
    JointAttach(hinge, a, b);
    JointSetHingeAnchor(hinge, 1.5f, 0, 0);
    JointSetHingeAxis(hinge, 0, 0, 1);
    // Disabled after the joint is attached, so that it is the step, through the hinge to the
    // moving body, that must wake it.
    BodyDisable(b);
    // Makes sure the body really sleeps first, or the later check that it is awake would prove
    // nothing.
    ASSERT_FALSE(BodyIsEnabled(b));
    BodySetLinearVel(a, 0, 2, 0);
    scene.step(kJointStep);
    EXPECT_TRUE(BodyIsEnabled(a));
    EXPECT_TRUE(BodyIsEnabled(b));
    // The indices are assigned in the step, so they are compared after it and against one another
    // rather than with fixed numbers.
    EXPECT_EQ(a->islandIndex, b->islandIndex);
    EXPECT_NE(a->islandIndex, loner->islandIndex);

    // A motionless jointed island whose timers have run out sleeps after
    // its first step, as a whole.
    SPhysicsScene still(0.0f);
    phBody* c = still.addBox(1, 1, 1, 1, 0, 0, 0);
    phBody* d = still.addBox(1, 1, 1, 1, 3, 0, 0);
    phJoint* ball = JointCreateBall(still.world, nullptr);
    JointAttach(ball, c, d);
    JointSetBallAnchor(ball, 1.5f, 0, 0);
    // Both timers are set to 0 so that neither body can keep the island awake while its time runs
    // out.
    c->autoDisableTimer = 0.0f;
    d->autoDisableTimer = 0.0f;
    still.step(kJointStep);
    EXPECT_FALSE(BodyIsEnabled(c));
    EXPECT_FALSE(BodyIsEnabled(d));
    // Both joints are destroyed here, before the scenes that own their worlds go out of scope at
    // the end of the test.
    JointDestroy(hinge);
    JointDestroy(ball);
}

TEST(PhysicsJointStep, TwoBodyJointsHoldWhatTheyConstrainAndKeepTheMomentum)
{
    // Two boxes tumbling and drifting together in empty space; each joint
    // type must keep its own constraint while the pair's momentum stays.
    const int types[] = { kJointTypeBall, kJointTypeHinge, kJointTypeSlider, kJointTypeUniversal,
                          kJointTypeHinge2, kJointTypeFixed };
    for (int type : types) {
        SPhysicsScene scene(0.0f);
        phBody* a = scene.addBox(1, 1, 1, 1, -1, 0, 0);
        // Mass 2 against 1 for the first box. The factors 1 and 2 in the momentum sums below
        // repeat these masses and must follow them.
        phBody* b = scene.addBox(1, 1, 1, 2, 1, 0, 0);
        phJoint* joint = nullptr;
        switch (type) {
        case kJointTypeBall:
            joint = JointCreateBall(scene.world, nullptr);
            JointAttach(joint, a, b);
            JointSetBallAnchor(joint, 0, 0, 0);
            break;
        case kJointTypeHinge:
            joint = JointCreateHinge(scene.world, nullptr);
            JointAttach(joint, a, b);
            JointSetHingeAnchor(joint, 0, 0, 0);
            JointSetHingeAxis(joint, 0, 1, 1);
            break;
        case kJointTypeSlider:
            joint = JointCreateSlider(scene.world, nullptr);
            JointAttach(joint, a, b);
            JointSetSliderAxis(joint, 1, 0, 0);
            break;
        case kJointTypeUniversal:
            joint = JointCreateUniversal(scene.world, nullptr);
            JointAttach(joint, a, b);
            JointSetUniversalAnchor(joint, 0, 0, 0);
            JointSetUniversalAxis1(joint, 0, 1, 0);
            JointSetUniversalAxis2(joint, 0, 0, 1);
            break;
        case kJointTypeHinge2:
            joint = JointCreateHinge2(scene.world, nullptr);
            JointAttach(joint, a, b);
            JointSetHinge2Axis1(joint, 0, 1, 0);
            JointSetHinge2Axis2(joint, 1, 0, 0);
            JointSetHinge2Anchor(joint, 0, 0, 0);
            break;
        default:
            joint = JointCreateFixed(scene.world, nullptr);
            JointAttach(joint, a, b);
            JointSetFixed(joint, -1, -1);
            break;
        }
        // The rotation of b relative to a before anything moves, kept for the joint types that
        // must preserve it.
        float qrel0[4];
        phQMultiply1(qrel0, a->quaternion, b->quaternion);
        BodySetLinearVel(a, 6, 7, 5.5f);
        BodySetLinearVel(b, 5.5f, 6, 6);
        // The spins differ, so for the fixed joint and the slider, which allow no relative
        // turning, the joint itself has to even them out. That exchange must leave the total
        // momentum, 1 x (6, 7, 5.5) + 2 x (5.5, 6, 6) = (17, 19, 17.5), as it was.
        BodySetAngularVel(a, 0.5f, 1, -1);
        BodySetAngularVel(b, 1, 0.5f, 0.7f);
        float p0[3] = { 0, 0, 0 };
        phAddScaled3(p0, 1, a->linearVel);
        phAddScaled3(p0, 2, b->linearVel);
        for (int n = 0; n < 120; n++)
            scene.step(kJointStep);
        float p[3] = { 0, 0, 0 };
        phAddScaled3(p, 1, a->linearVel);
        phAddScaled3(p, 2, b->linearVel);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(p0[k], p[k], 1e-4f * sqrtf(phDot3(p0, p0))) << "type " << type;

        float A[3], B[3], qrel[4];
        phQMultiply1(qrel, a->quaternion, b->quaternion);
        // Near 1 when the relative rotation is the starting one. The absolute value accepts a
        // quaternion that has come round to its negative.
        const float sameTurn = fabsf(phDot3(qrel + 1, qrel0 + 1) + qrel[0] * qrel0[0]);
        switch (type) {
        case kJointTypeSlider: {
            // The same relative rotation, and apart only along the axis.
            EXPECT_NEAR(1.0f, sameTurn, 1e-4f);
            float axis[3], gap[3];
            // The axis is stored in the first body's frame, so it is turned by a's current
            // rotation before it is used in the world.
            jointRotate(axis, a->rotation, static_cast<phJointSlider*>(joint)->axis1);
            jointOffsetGap(joint, b->rotation, static_cast<phJointSlider*>(joint)->offset, gap);
            // Takes the part along the axis out of the gap, since sliding is free there: with axis
            // (1, 0, 0), a gap of (0.3, 0.004, 0) leaves 0.004 to be judged.
            phAddScaled3(gap, -phDot3(gap, axis), axis);
            EXPECT_LT(sqrtf(phDot3(gap, gap)), 0.01f);
            break;
        }
        case kJointTypeFixed: {
            EXPECT_NEAR(1.0f, sameTurn, 1e-4f);
            float gap[3];
            // Here the offset is turned by the first body's rotation, where the slider's is turned
            // by the second's. The whole gap counts, as no direction is free.
            jointOffsetGap(joint, a->rotation, static_cast<phJointFixed*>(joint)->offset, gap);
            EXPECT_LT(sqrtf(phDot3(gap, gap)), 0.01f);
            break;
        }
        default: {
            // The anchors together.
            const float *anchor1, *anchor2;
            // The anchors are separate members of each joint type, so the pointer must be cast to
            // the type that was created. The final branch assumes a universal joint, so a new type
            // needs its own case.
            if (type == kJointTypeBall) {
                anchor1 = static_cast<phJointBall*>(joint)->anchor1;
                anchor2 = static_cast<phJointBall*>(joint)->anchor2;
            } else if (type == kJointTypeHinge) {
                anchor1 = static_cast<phJointHinge*>(joint)->anchor1;
                anchor2 = static_cast<phJointHinge*>(joint)->anchor2;
            } else if (type == kJointTypeHinge2) {
                anchor1 = static_cast<phJointHinge2*>(joint)->anchor1;
                anchor2 = static_cast<phJointHinge2*>(joint)->anchor2;
            } else {
                anchor1 = static_cast<phJointUniversal*>(joint)->anchor1;
                anchor2 = static_cast<phJointUniversal*>(joint)->anchor2;
            }
            // Each anchor is stored in its own body's frame. Both are brought to world space,
            // where a joint that holds puts them at one point.
            jointAnchorWorld(a, anchor1, A);
            jointAnchorWorld(b, anchor2, B);
            EXPECT_LT(hypotf(hypotf(A[0] - B[0], A[1] - B[1]), A[2] - B[2]), 0.01f) << "type " << type;
            break;
        }
        }
        // The axes each type holds in line or across.
        float a1[3], a2[3];
        if (type == kJointTypeHinge) {
            jointRotate(a1, a->rotation, static_cast<phJointHinge*>(joint)->axis1);
            jointRotate(a2, b->rotation, static_cast<phJointHinge*>(joint)->axis2);
            // The dot product is the cosine of the angle between the axes. Near 1 it changes
            // slowly: 1e-4 still allows about 0.014 radians, or 0.8 degrees.
            EXPECT_NEAR(1.0f, phDot3(a1, a2), 1e-4f);
        } else if (type == kJointTypeUniversal) {
            jointRotate(a1, a->rotation, static_cast<phJointUniversal*>(joint)->axis1);
            jointRotate(a2, b->rotation, static_cast<phJointUniversal*>(joint)->axis2);
            // Near a right angle the cosine changes as fast as the angle, so 1e-3 here means about
            // 0.001 radians.
            EXPECT_NEAR(0.0f, phDot3(a1, a2), 1e-3f);
        } else if (type == kJointTypeHinge2) {
            jointRotate(a1, a->rotation, static_cast<phJointHinge2*>(joint)->axis1);
            jointRotate(a2, b->rotation, static_cast<phJointHinge2*>(joint)->axis2);
            // Its row across the axes holds their angle's rate at 0 and
            // corrects no drift (the wanted angle is never set): a little.
            EXPECT_NEAR(0.0f, phDot3(a1, a2), 0.01f);
        }
        JointDestroy(joint);
    }
}

// ---- Golden traces --------------------------------------------------------------------------

// Each body's pose every tenth step for 2 seconds.
std::string jointTraceOf(SPhysicsScene& scene, const std::function<std::string()>& extra = nullptr)
{
    std::string trace;
    char text[64];
    for (int n = 1; n <= 120; n++) {
        scene.step(kJointStep);
        // Twelve lines result, for steps 10 to 120. Callers that count steps in their callback
        // rely on this interval of ten.
        if (n % 10)
            continue;
        snprintf(text, sizeof text, "%d", n);
        trace += text;
        for (const phBody* b : scene.bodies) {
            snprintf(text, sizeof text, "  %.5f %.5f %.5f", b->position[0], b->position[1], b->position[2]);
            trace += text;
            snprintf(text, sizeof text, " %.5f %.5f %.5f %.5f", b->quaternion[0], b->quaternion[1],
                     b->quaternion[2], b->quaternion[3]);
            trace += text;
        }
        // Runs once per recorded line, right after that step's poses are added. Callers use it to
        // append columns and also to check the scene while it moves.
        if (extra)
            trace += extra();
        trace += "\n";
    }
    return trace;
}

TEST(PhysicsJointStep, GoldenTraceOfFiveHingedBoxesFallingFromAWorldPivot)
{
    SPhysicsScene scene;
    std::vector<phJoint*> hinges;
    phBody* previous = nullptr;
    for (int i = 0; i < 5; i++) {
        // Each box is 1 long and centred at 0.5 + i, so its left end lies at x = i, where its
        // hinge goes and where the previous box ends.
        phBody* box = scene.addBox(1, 0.4f, 0.4f, 1, 0.5f + i, 0, 0);
        phJoint* hinge = JointCreateHinge(scene.world, nullptr);
        // For the first box previous is null, which ties the chain to the world. The later hinges
        // join neighbouring boxes.
        JointAttach(hinge, previous, box);
        JointSetHingeAnchor(hinge, (float)i, 0, 0);
        JointSetHingeAxis(hinge, 0, 0, 1);
        hinges.push_back(hinge);
        previous = box;
    }
    // The joints hold while the trace is taken (within what 20 sweeps give
    // a chain of five swinging down).
    char gapText[32];
    const std::string trace = jointTraceOf(scene, [&]() {
        float worst = 0;
        for (phJoint* h : hinges) {
            float A[3], B[3];
            JointGetHingeAnchor(h, A);
            JointGetHingeAnchor2(h, B);
            // The widest separation among the five hinges at this step. It is checked against a
            // limit and also written to the trace as the last column.
            worst = fmaxf(worst, hypotf(hypotf(A[0] - B[0], A[1] - B[1]), A[2] - B[2]));
        }
        EXPECT_LT(worst, 0.15f);
        snprintf(gapText, sizeof gapText, "  %.5f", worst);
        return std::string(gapText);
    });
    // The trace is compared with a tolerance rather than as exact text, so differences in the last
    // printed digits are accepted.
    expectGoldenTrace(__FILE__, "hinged_boxes_falling.txt", trace, 1e-3f);
    for (phJoint* h : hinges)
        JointDestroy(h);
}

TEST(PhysicsJointStep, GoldenTraceOfASliderDrivenByItsMotorToAStop)
{
    SPhysicsScene scene;
    phBody* box = scene.addBox(1, 1, 1, 2, 0, 1, 0);
    phJoint* slider = JointCreateSlider(scene.world, nullptr);
    JointAttach(slider, box, nullptr);
    JointSetSliderAxis(slider, 1, 0, 0);
    JointSetSliderParam(slider, kJointParamHiStop, 1.5f);
    JointSetSliderParam(slider, kJointParamVel, 2.0f);
    // 0.2 of momentum a step on a mass of 2: 0.1 units/s more each step,
    // full speed after 20 steps, so that the slider is at
    // h x 0.1 x n(n + 1) / 2 after n steps until then.
    JointSetSliderParam(slider, kJointParamFMax, 0.2f);
    char text[32];
    int steps = 0;
    const std::string trace = jointTraceOf(scene, [&]() {
        // Follows the ten steps between two calls of this callback, and must change if
        // jointTraceOf records at another interval.
        steps += 10;
        if (steps <= 20) {
            // At step 10 the position is 0.1 / 60 x 55 = 0.092 and at step 20 it is 0.1 / 60 x 210
            // = 0.35. From there the slider gains 2 / 60 a step and meets the stop at about step
            // 55.
            EXPECT_NEAR(kJointStep * 0.1f * steps * (steps + 1) / 2.0f, JointGetSliderPosition(slider), 1e-3f)
                << steps;
        }
        snprintf(text, sizeof text, "  %.5f", JointGetSliderPosition(slider));
        return std::string(text);
    });
    EXPECT_NEAR(1.5f, JointGetSliderPosition(slider), 0.02f);
    // Gravity acts across the axis here, so the height stays at 1 only if the slider's own rows
    // carry the weight.
    EXPECT_NEAR(1.0f, box->position[1], 1e-3f) << "held up on its axis";
    expectGoldenTrace(__FILE__, "slider_motor_to_stop.txt", trace, 1e-3f);
    JointDestroy(slider);
}

TEST(PhysicsJointStep, GoldenTraceOfAnEulerMotorHoldingABodyUpright)
{
    SPhysicsScene scene(0.0f);
    phBody* body = scene.addBox(0.5f, 2, 0.5f, 1, 0, 0, 0);
    phJoint* motor = JointCreateAMotor(scene.world, nullptr);
    JointAttach(motor, body, nullptr);
    // The mode is chosen before the axes are set. Only axes 0 and 2 are given directions below,
    // yet axis 1 has parameters and an angle as well.
    JointSetAMotorMode(motor, kAMotorEuler);
    JointSetAMotorAxis(motor, 0, 1, 1, 0, 0);
    JointSetAMotorAxis(motor, 2, 0, 0, 1, 0);
    // The two tilts locked at 0, the heading free with a little friction.
    JointSetAMotorParam(motor, 0x000 + kJointParamLoStop, 0.0f);
    // Equal low and high stops lock an axis, so the two tilts are held by their stops and need no
    // motor force.
    JointSetAMotorParam(motor, 0x000 + kJointParamHiStop, 0.0f);
    JointSetAMotorParam(motor, 0x100 + kJointParamLoStop, 0.0f);
    JointSetAMotorParam(motor, 0x100 + kJointParamHiStop, 0.0f);
    // The wanted speed stays at its default of 0, which makes the motor a brake. About its long
    // axis the box has inertia 0.5 / 12, so each step can take off about 0.008 / 0.0417 = 0.19 of
    // turning speed once it is upright.
    JointSetAMotorParam(motor, 0x200 + kJointParamFMax, 0.008f);
    // Knocked over and spinning.
    float q[4];
    jointTestQuaternion(q, 0.4f, 0.8f, 0.0f, 0.6f);
    // Turned after the axes are set, so angle 0 still means the upright pose and the stops see a
    // real error to correct.
    jointTestSetQuaternion(body, q);
    BodySetAngularVel(body, 1.5f, 2.0f, -0.5f);
    char text[64];
    const std::string trace = jointTraceOf(scene, [&]() {
        snprintf(text, sizeof text, "  %.5f %.5f %.5f", JointGetAMotorAngle(motor, 0), JointGetAMotorAngle(motor, 1),
                 JointGetAMotorAngle(motor, 2));
        return std::string(text);
    });
    // Upright: the body's long axis along the world's y.
    EXPECT_NEAR(1.0f, body->rotation[5], 1e-3f);
    EXPECT_NEAR(0.0f, JointGetAMotorAngle(motor, 0), 1e-3f);
    EXPECT_NEAR(0.0f, JointGetAMotorAngle(motor, 1), 1e-3f);
    // Checks the heading's speed, not its angle: friction ends the spin but does not bring the
    // body back to where it first faced.
    EXPECT_NEAR(0.0f, body->angularVel[1], 0.02f) << "the heading's friction stops the spin";
    expectGoldenTrace(__FILE__, "euler_motor_upright.txt", trace, 1e-3f);
    JointDestroy(motor);
}

} // namespace
