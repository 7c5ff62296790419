// The joint types' setters, getters and rows, checked on bodies posed by
// hand: anchors and axes in the bodies' frames, angles and positions from
// their stored zero, and the rows' blocks and right-hand sides.
#include <gtest/gtest.h>
#include <math.h>

#include "physics/core/joint_ball_hinge_slider.h"
#include "physics/core/joint_hinge2_universal_fixed.h"
#include "physics/core/joint_motor.h"
#include "physics/core/math_and_rotation.h"
#include "support/joint_support.h"

namespace {

TEST(PhysicsJointTypes, TablesCarryTheTypeNumbersAndRecordSizes)
{
    struct SCase {
        phJoint* (*create)(phWorld*, phJointGroup*);
        int type;
        int size;
    } const cases[] = {
        { JointCreateBall, 1, (int)sizeof(phJointBall) },
        { JointCreateHinge, 3, (int)sizeof(phJointHinge) },
        { JointCreateSlider, 4, (int)sizeof(phJointSlider) },
        { JointCreateUniversal, 6, (int)sizeof(phJointUniversal) },
        { JointCreateHinge2, 7, (int)sizeof(phJointHinge2) },
        { JointCreateFixed, 8, (int)sizeof(phJointFixed) },
        { JointCreateAMotor, 9, (int)sizeof(phJointAMotor) },
        { JointCreateLMotor, 10, (int)sizeof(phJointLMotor) },
    };
    SJointWorld w;
    phJointGroup* group = JointGroupCreate(0);
    for (const SCase& c : cases) {
        phJoint* joint = c.create(w.world, nullptr);
        EXPECT_EQ(c.type, JointGetType(joint));
        EXPECT_EQ(c.size, JointGetSizeInBytes(joint));
        EXPECT_EQ(0u, joint->flags);
        phJoint* grouped = c.create(w.world, group);
        EXPECT_EQ(kJointInGroup, grouped->flags);
        EXPECT_EQ(c.type, JointGetType(grouped));
        JointDestroy(joint);
    }
    EXPECT_EQ((int)(sizeof cases / sizeof cases[0]), w.world->jointCount);
    JointGroupEmpty(group);
    EXPECT_EQ(0, w.world->jointCount);
    JointGroupDestroy(group);
}

TEST(PhysicsJointTypes, BallRowsTakeTheJointsOwnErpAndCfm)
{
    struct SCase {
        float jointErp, jointCfm;
        float k;     // rhs per unit of gap
        float cfm;
    } const cases[] = {
        { -1, -1, 60 * 0.2f, 1e-5f },     // the step's
        { 0.5f, 0.01f, 30.0f, 0.01f },
        { 0.0f, 0.0f, 0.0f, 0.0f },
    };
    for (const SCase& c : cases) {
        SJointWorld w;
        phJoint* ball = JointCreateBall(w.world, nullptr);
        JointAttach(ball, w.b1, w.b2);
        JointSetBallAnchor(ball, 1, 0, 0);
        ball->jointErp = c.jointErp;
        ball->jointCfm = c.jointCfm;
        // The second body moves away by (0.1, -0.2, 0.3).
        BodySetPosition(w.b2, 2.1f, -0.2f, 0.3f);
        SJointRows rows(60.0f, 0.2f);
        phJoint::Info1 info1;
        ballGetInfo1(ball, &info1);
        EXPECT_EQ(3, info1.rowCount);
        EXPECT_EQ(3, info1.unboundedRowCount);
        ballGetInfo2(ball, &rows.info);
        const float gap[3] = { 0.1f, -0.2f, 0.3f };
        for (int r = 0; r < 3; r++) {
            EXPECT_NEAR(c.k * gap[r], rows.rhs[r], 1e-4f) << c.jointErp << " row " << r;
            EXPECT_FLOAT_EQ(c.cfm, rows.cfm[r]);
            EXPECT_EQ(1.0f, rows.linear1(r)[r]);
            EXPECT_EQ(-1.0f, rows.linear2(r)[r]);
        }
        // Anchor (1, 0, 0) from the first body: row y's angular part
        // (-a.z, 0, a.x) = (0, 0, 1); from the second, a = (-1, 0, 0), so
        // -(w x a)_y = -(w.z a.x - w.x a.z) gives (0, 0, 1) too.
        EXPECT_FLOAT_EQ(1.0f, rows.angular1(1)[2]);
        EXPECT_FLOAT_EQ(1.0f, rows.angular2(1)[2]);
        JointDestroy(ball);
    }
}

TEST(PhysicsJointTypes, AnchorGettersAnswerInTheWorldAndFollowTheReversedFlag)
{
    SJointWorld w;
    float q[4];
    jointTestQuaternion(q, 1.5707964f, 0, 0, 1);
    jointTestSetQuaternion(w.b2, q);
    phJoint* ball = JointCreateBall(w.world, nullptr);
    JointAttach(ball, w.b1, w.b2);
    // The second anchor in the second body's frame: (1, 0, 0) there is
    // (0, 1, 0) in the world, from (2, 0, 0).
    JointSetBallAnchorX(ball, 1, 0, 0);
    float result[3];
    JointGetBallAnchor2(ball, result);
    EXPECT_NEAR(2.0f, result[0], 1e-6f);
    EXPECT_NEAR(1.0f, result[1], 1e-6f);

    // One body given second: its anchor answers as the second.
    phJoint* reversed = JointCreateBall(w.world, nullptr);
    JointAttach(reversed, nullptr, w.b2);
    JointSetBallAnchor(reversed, 3, 4, 5);
    JointGetBallAnchor2(reversed, result);
    EXPECT_NEAR(3.0f, result[0], 1e-5f);
    EXPECT_NEAR(4.0f, result[1], 1e-5f);
    EXPECT_NEAR(5.0f, result[2], 1e-5f);
    const phJointBall* r = static_cast<phJointBall*>(reversed);
    EXPECT_FLOAT_EQ(3.0f, r->anchor2[0]);   // the world point
    JointDestroy(ball);
    JointDestroy(reversed);
}

TEST(PhysicsJointTypes, HingeAngleStartsAt0AndCountsATurnOfTheSecondBodyNegative)
{
    struct SCase {
        bool twoBodies;
        bool setAxis;           // else the axis is set unturned and the anchor stores the zero
        float start;            // the bodies' common turn about the axis when set
        float turn;             // then given to the moving body
        float angle;
    } const cases[] = {
        { true, true, 0.0f, 0.5f, -0.5f },
        { true, false, 0.3f, 0.5f, -0.5f },
        { true, true, 1.0f, -0.25f, 0.25f },
        { false, true, 0.0f, 0.5f, 0.5f },     // one body: its own turn
        { false, false, -0.7f, -0.5f, -0.5f },
    };
    for (const SCase& c : cases) {
        SJointWorld w;
        float q[4];
        const float axis[3] = { 0.6f, 0.0f, 0.8f };
        jointTestQuaternion(q, c.start, axis[0], axis[1], axis[2]);
        phJoint* hinge = JointCreateHinge(w.world, nullptr);
        JointAttach(hinge, w.b1, c.twoBodies ? w.b2 : nullptr);
        if (!c.setAxis)
            JointSetHingeAxis(hinge, axis[0], axis[1], axis[2]);
        jointTestSetQuaternion(w.b1, q);
        jointTestSetQuaternion(w.b2, q);
        if (c.setAxis)
            JointSetHingeAxis(hinge, axis[0], axis[1], axis[2]);
        else
            JointSetHingeAnchor(hinge, 1, 0, 0);
        EXPECT_NEAR(0.0f, JointGetHingeAngle(hinge), 1e-6f);
        phBody* moving = c.twoBodies ? w.b2 : w.b1;
        float turn[4], turned[4];
        jointTestQuaternion(turn, c.turn, axis[0], axis[1], axis[2]);
        phQMultiply0(turned, turn, q);
        jointTestSetQuaternion(moving, turned);
        EXPECT_NEAR(c.angle, JointGetHingeAngle(hinge), 1e-5f) << c.twoBodies << " " << c.start;
        // Its rate: the first body turning at +1 about the axis.
        BodySetAngularVel(w.b1, axis[0], axis[1], axis[2]);
        EXPECT_NEAR(1.0f, JointGetHingeAngleRate(hinge), 1e-5f);
        JointDestroy(hinge);
    }
}

TEST(PhysicsJointTypes, HingeAxisRowsCorrectAMisalignmentAndAnUnattachedHingeReads0)
{
    SJointWorld w;
    phJoint* hinge = JointCreateHinge(w.world, nullptr);
    EXPECT_EQ(0.0f, JointGetHingeAngle(hinge));
    EXPECT_EQ(0.0f, JointGetHingeAngleRate(hinge));
    JointAttach(hinge, w.b1, nullptr);
    JointSetHingeAnchor(hinge, 0, 0, 0);
    JointSetHingeAxis(hinge, 0, 0, 1);
    // The body tips by 0.1 about x: its axis leans away from the world's.
    float q[4];
    jointTestQuaternion(q, 0.1f, 1, 0, 0);
    jointTestSetQuaternion(w.b1, q);
    SJointRows rows(60.0f, 0.5f);
    hingeGetInfo2(hinge, &rows.info);
    // The rows 3 and 4 span the plane across the axis; their right-hand
    // sides ask for a turn back about x at 30 x sin 0.1.
    float back[3] = { 0, 0, 0 };
    for (int r = 3; r < 5; r++)
        phAddScaled3(back, rows.rhs[r], rows.angular1(r));
    EXPECT_NEAR(-30.0f * sinf(0.1f), back[0], 1e-4f);
    EXPECT_NEAR(0.0f, back[1], 1e-4f);
    EXPECT_NEAR(0.0f, back[2], 1e-4f);
    JointDestroy(hinge);
}

TEST(PhysicsJointTypes, SliderPositionIsMeasuredFromWhereTheAxisWasSet)
{
    struct SCase {
        bool twoBodies;
        float move[3];      // of the first body after the axis is set
        float position;
    } const cases[] = {
        { false, { 0, 0, 0 }, 0.0f },
        { false, { 0, 1.5f, 0.2f }, 1.5f },
        { true, { 0, 0, 0 }, 0.0f },
        { true, { 0.3f, -2.0f, 0 }, -2.0f },
    };
    for (const SCase& c : cases) {
        SJointWorld w;
        BodySetPosition(w.b1, 1, 2, 3);
        phJoint* slider = JointCreateSlider(w.world, nullptr);
        JointAttach(slider, w.b1, c.twoBodies ? w.b2 : nullptr);
        JointSetSliderAxis(slider, 0, 2, 0);
        EXPECT_NEAR(0.0f, JointGetSliderPosition(slider), 1e-6f);
        BodySetPosition(w.b1, 1 + c.move[0], 2 + c.move[1], 3 + c.move[2]);
        EXPECT_NEAR(c.position, JointGetSliderPosition(slider), 1e-5f);
        // The rows across the axis pull the stray motion back.
        SJointRows rows(60.0f, 0.5f);
        sliderGetInfo2(slider, &rows.info);
        float back[3] = { 0, 0, 0 };
        phAddScaled3(back, rows.rhs[3], rows.linear1(3));
        phAddScaled3(back, rows.rhs[4], rows.linear1(4));
        EXPECT_NEAR(-30.0f * c.move[0], back[0], 1e-4f);
        EXPECT_NEAR(0.0f, back[1], 1e-4f);
        EXPECT_NEAR(-30.0f * c.move[2], back[2], 1e-4f);
        JointDestroy(slider);
    }
}

TEST(PhysicsJointTypes, Hinge2RowsHoldTheAnchorsWithASoftSuspensionRow)
{
    for (int twoBodies = 0; twoBodies < 2; twoBodies++) {
        SJointWorld w;
        phJoint* h = JointCreateHinge2(w.world, nullptr);
        JointAttach(h, w.b1, twoBodies ? w.b2 : nullptr);
        JointSetHinge2Axis1(h, 0, 1, 0);
        JointSetHinge2Axis2(h, 1, 0, 0);
        JointSetHinge2Anchor(h, 2, 0, 0);
        JointSetHinge2Suspension(h, 0.1f, 0.03f);
        EXPECT_NEAR(0.0f, JointGetHinge2Angle1(h), 1e-6f);
        // The first body sinks 0.5 along the first axis and turns the axes
        // off their right angle.
        BodySetPosition(w.b1, 0, -0.5f, 0);
        float q[4];
        jointTestQuaternion(q, 0.2f, 0, 0, 1);
        jointTestSetQuaternion(w.b1, q);
        phJoint::Info1 info1;
        hinge2GetInfo1(h, &info1);
        EXPECT_EQ(4, info1.rowCount);
        SJointRows rows(60.0f, 0.5f);
        hinge2GetInfo2(h, &rows.info);
        EXPECT_FLOAT_EQ(0.03f, rows.cfm[0]);
        EXPECT_EQ(0.0f, rows.rhs[3]) << "the wanted angle between the axes is never set";
        // The suspension row corrects at stepRate x its own ERP.
        const float* ax1 = rows.linear1(0);
        EXPECT_NEAR(-sinf(0.2f), ax1[0], 1e-6f);
        float a1[3];
        jointRotate(a1, w.b1->rotation, static_cast<phJointHinge2*>(h)->anchor1);
        const float A1[3] = { a1[0], a1[1] - 0.5f, a1[2] };
        const float A2[3] = { 2, 0, 0 };
        const float gap[3] = { A2[0] - A1[0], A2[1] - A1[1], A2[2] - A1[2] };
        EXPECT_NEAR(60.0f * 0.1f * phDot3(ax1, gap), rows.rhs[0], 1e-4f);
        EXPECT_NEAR(30.0f * phDot3(rows.linear1(1), gap), rows.rhs[1], 1e-4f);
        // A motor on the second axis adds a row at 4.
        JointSetHinge2Param(h, 0x100 + kJointParamFMax, 2.0f);
        hinge2GetInfo1(h, &info1);
        EXPECT_EQ(5, info1.rowCount);
        EXPECT_FLOAT_EQ(2.0f, JointGetHinge2Param(h, 0x103));
        EXPECT_FLOAT_EQ(0.0f, JointGetHinge2Param(h, kJointParamFMax));
        JointDestroy(h);
    }
}

TEST(PhysicsJointTypes, Hinge2ReferencesStayWhenTheAxesCoincide)
{
    SJointWorld w;
    phJoint* h = JointCreateHinge2(w.world, nullptr);
    JointAttach(h, w.b1, w.b2);
    JointSetHinge2Axis1(h, 1, 0, 0);
    JointSetHinge2Axis2(h, 1, 0, 0);
    const phJointHinge2* hinge2 = static_cast<phJointHinge2*>(h);
    const float ref1[4] = { hinge2->refVector1[0], hinge2->refVector1[1], hinge2->refVector1[2], 0 };
    JointSetHinge2Anchor(h, 1, 0, 0);
    EXPECT_EQ(0, memcmp(ref1, hinge2->refVector1, 3 * sizeof(float)));
    JointDestroy(h);
}

TEST(PhysicsJointTypes, UniversalAxesFollowTheBodiesTheyWereGivenFor)
{
    SJointWorld w;
    phJoint* u = JointCreateUniversal(w.world, nullptr);
    JointAttach(u, nullptr, w.b2);
    ASSERT_TRUE(u->flags & kJointReversed);
    const phJointUniversal* uj = static_cast<phJointUniversal*>(u);
    const float axis1[3] = { uj->axis1[0], uj->axis1[1], uj->axis1[2] };
    JointSetUniversalAxis1(u, 0, 0, 3);
    EXPECT_FLOAT_EQ(1.0f, uj->axis2[2]);
    EXPECT_EQ(0, memcmp(axis1, uj->axis1, sizeof axis1));

    // Two bodies: the angles start at 0 and follow each body's turn about
    // its own axis.
    phJoint* v = JointCreateUniversal(w.world, nullptr);
    JointAttach(v, w.b1, w.b2);
    JointSetUniversalAnchor(v, 1, 0, 0);
    JointSetUniversalAxis1(v, 0, 1, 0);
    JointSetUniversalAxis2(v, 0, 0, 1);
    EXPECT_NEAR(0.0f, JointGetUniversalAngle1(v), 1e-6f);
    EXPECT_NEAR(0.0f, JointGetUniversalAngle2(v), 1e-6f);
    float q[4];
    jointTestQuaternion(q, 0.4f, 0, 1, 0);
    jointTestSetQuaternion(w.b1, q);
    EXPECT_NEAR(0.4f, JointGetUniversalAngle1(v), 1e-5f);
    EXPECT_NEAR(0.0f, JointGetUniversalAngle2(v), 1e-5f);
    jointTestQuaternion(q, -0.3f, 0, 0, 1);
    jointTestSetQuaternion(w.b2, q);
    EXPECT_NEAR(0.3f, JointGetUniversalAngle2(v), 1e-5f);
    BodySetAngularVel(w.b1, 0, 2, 0);
    EXPECT_NEAR(2.0f, JointGetUniversalAngle1Rate(v), 1e-5f);
    // Only the second axis limited: both angles measured, the first axis
    // left with no active stop.
    JointSetUniversalParam(v, 0x100 + kJointParamHiStop, 0.1f);
    phJoint::Info1 info1;
    universalGetInfo1(v, &info1);
    EXPECT_EQ(5, info1.rowCount);
    EXPECT_EQ(0, uj->limitMotor1.limitState);
    EXPECT_EQ(2, static_cast<phJointUniversal*>(v)->limitMotor2.limitState);
    JointDestroy(u);
    JointDestroy(v);
}

TEST(PhysicsJointTypes, UniversalAnglesOfParallelAxesAreDefined)
{
    SJointWorld w;
    phJoint* u = JointCreateUniversal(w.world, nullptr);
    JointAttach(u, w.b1, w.b2);
    JointSetUniversalAxis1(u, 1, 0, 0);
    JointSetUniversalAxis2(u, 1, 0, 0);
    const phJointUniversal* uj = static_cast<phJointUniversal*>(u);
    for (int k = 0; k < 4; k++) {
        EXPECT_TRUE(isfinite(uj->relRotation1[k]));
        EXPECT_TRUE(isfinite(uj->relRotation2[k]));
    }
    EXPECT_NEAR(1.0f, fabsf(uj->relRotation1[0]), 1e-6f);
    EXPECT_TRUE(isfinite(JointGetUniversalAngle1(u)));
    JointDestroy(u);
}

TEST(PhysicsJointTypes, FixedRowsTakeTheJointsStiffness)
{
    struct SCase {
        float erp, cfm;
        float k, rowCfm;
    } const cases[] = {
        { 0.5f, 0.02f, 30.0f, 0.02f },
        { -1, -1, 60 * 0.2f, 1e-5f },
    };
    for (const SCase& c : cases) {
        SJointWorld w;
        phJoint* f = JointCreateFixed(w.world, nullptr);
        JointAttach(f, w.b1, w.b2);
        JointSetFixed(f, c.erp, c.cfm);
        BodySetPosition(w.b1, 0.1f, 0.2f, 0);
        float q[4];
        jointTestQuaternion(q, 0.2f, 0, 0, 1);
        jointTestSetQuaternion(w.b2, q);
        SJointRows rows(60.0f, 0.2f);
        fixedGetInfo2(f, &rows.info);
        for (int r = 0; r < 6; r++)
            EXPECT_FLOAT_EQ(c.rowCfm, rows.cfm[r]) << r;
        EXPECT_NEAR(-c.k * 0.1f, rows.rhs[0], 1e-4f);
        EXPECT_NEAR(-c.k * 0.2f, rows.rhs[1], 1e-4f);
        // The turn of the second body: 2 k sin(0.1) about z.
        EXPECT_NEAR(2 * c.k * sinf(0.1f), rows.rhs[5], 1e-4f);
        JointDestroy(f);
    }
}

TEST(PhysicsJointTypes, AngularMotorAxesAndModes)
{
    SJointWorld w;
    float q[4];
    jointTestQuaternion(q, 1.5707964f, 0, 0, 1);
    jointTestSetQuaternion(w.b1, q);
    phJoint* m = JointCreateAMotor(w.world, nullptr);
    phJointAMotor* am = static_cast<phJointAMotor*>(m);
    JointAttach(m, w.b1, nullptr);
    JointSetAMotorNumAxes(m, 5);
    EXPECT_EQ(3, am->numAxes);
    // anum 7 is axis 2; rel 2 without a second body is stored in the first
    // body's frame as rel 1: world x is the body's -y.
    JointSetAMotorAxis(m, 7, 2, 2, 0, 0);
    EXPECT_EQ(1, am->rel[2]);
    EXPECT_NEAR(0.0f, am->axes[2][0], 1e-6f);
    EXPECT_NEAR(-1.0f, am->axes[2][1], 1e-6f);
    JointSetAMotorAxis(m, -3, 0, 0, 5, 0);
    EXPECT_EQ(0, am->rel[0]);
    EXPECT_FLOAT_EQ(1.0f, am->axes[0][1]);
    EXPECT_EQ(am->angles[2], JointGetAMotorAngle(m, 5));
    // User mode measures no angle: a low stop of 0 is reached at error 0.
    JointSetAMotorParam(m, kJointParamLoStop, 0.0f);
    phJoint::Info1 info1;
    amotorGetInfo1(m, &info1);
    EXPECT_EQ(1, info1.rowCount);
    EXPECT_EQ(1, am->limitMotors[0].limitState);
    EXPECT_EQ(0.0f, am->limitMotors[0].limitError);
    // Euler mode keeps 3 axes.
    JointSetAMotorMode(m, kAMotorEuler);
    JointSetAMotorNumAxes(m, 2);
    EXPECT_EQ(3, am->numAxes);

    // A body-fixed axis of an unattached motor stays the world direction.
    phJoint* loose = JointCreateAMotor(w.world, nullptr);
    JointSetAMotorAxis(loose, 0, 1, 0, 0, 2);
    EXPECT_FLOAT_EQ(1.0f, static_cast<phJointAMotor*>(loose)->axes[0][2]);
    JointDestroy(m);
    JointDestroy(loose);
}

TEST(PhysicsJointTypes, EulerAnglesMeasureEachAxisTurn)
{
    struct SCase {
        float turn;
        float axis[3];    // of the first body, world
        int index;        // the angle that should read it
        float sign;
    } const cases[] = {
        { 0.3f, { 1, 0, 0 }, 0, 1 },
        { -0.4f, { 0, 0, 1 }, 2, 1 },
        { 0.2f, { 0, 1, 0 }, 1, 1 },
    };
    for (const SCase& c : cases) {
        SJointWorld w;
        phJoint* m = JointCreateAMotor(w.world, nullptr);
        JointAttach(m, w.b1, nullptr);
        JointSetAMotorMode(m, kAMotorEuler);
        JointSetAMotorAxis(m, 0, 1, 1, 0, 0);
        JointSetAMotorAxis(m, 2, 0, 0, 0, 1);
        JointComputeAMotorAngles(m);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(0.0f, JointGetAMotorAngle(m, i), 1e-6f);
        float q[4];
        jointTestQuaternion(q, c.turn, c.axis[0], c.axis[1], c.axis[2]);
        jointTestSetQuaternion(w.b1, q);
        JointComputeAMotorAngles(m);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(i == c.index ? c.sign * c.turn : 0.0f, JointGetAMotorAngle(m, i), 1e-5f)
                << c.turn << " angle " << i;
        JointDestroy(m);
    }
}

TEST(PhysicsJointTypes, LinearMotorPositionsAndStops)
{
    struct SCase {
        bool twoBodies;
        float turn2;       // of the second body about z, before the axes are set
        float move[3];     // of the first body afterwards
        int anum;
        float position;
    } const cases[] = {
        { false, 0, { 0, 0, 0 }, 0, 0.0f },
        { false, 0, { 4, 1, 0 }, 0, 4.0f },
        { false, 0, { 4, 1, 0 }, 9, 0.0f },       // clamped to axis 2
        { true, 0.7f, { 0, 0, 0 }, 1, 0.0f },     // both bodies agree on the offset
        { true, 0.7f, { 0, -1.5f, 0 }, 1, -1.5f },
    };
    for (const SCase& c : cases) {
        SJointWorld w;
        float q[4];
        jointTestQuaternion(q, c.turn2, 0, 0, 1);
        jointTestSetQuaternion(w.b2, q);
        BodySetPosition(w.b1, 1, 1, 1);
        phJoint* m = JointCreateLMotor(w.world, nullptr);
        JointAttach(m, w.b1, c.twoBodies ? w.b2 : nullptr);
        JointSetLMotorAxis(m, 0, 0, 1, 0, 0);
        JointSetLMotorAxis(m, 1, 0, 0, 1, 0);
        JointSetLMotorAxis(m, 2, 0, 0, 0, 1);
        JointSetLMotorNumAxes(m, 3);
        BodySetPosition(w.b1, 1 + c.move[0], 1 + c.move[1], 1 + c.move[2]);
        EXPECT_NEAR(c.position, JointGetLMotorPosition(m, c.anum), 1e-5f) << c.twoBodies << " axis " << c.anum;
        JointDestroy(m);
    }
    // 4 beyond the stop: limit error 4.
    SJointWorld w;
    phJoint* m = JointCreateLMotor(w.world, nullptr);
    JointAttach(m, w.b1, nullptr);
    JointSetLMotorAxis(m, 0, 0, 1, 0, 0);
    JointSetLMotorNumAxes(m, 1);
    JointSetLMotorParam(m, kJointParamHiStop, 1.0f);
    BodySetPosition(w.b1, 5, 0, 0);
    phJoint::Info1 info1;
    lmotorGetInfo1(m, &info1);
    EXPECT_EQ(1, info1.rowCount);
    EXPECT_EQ(2, static_cast<phJointLMotor*>(m)->limitMotors[0].limitState);
    EXPECT_FLOAT_EQ(4.0f, static_cast<phJointLMotor*>(m)->limitMotors[0].limitError);
    EXPECT_FLOAT_EQ(1.0f, JointGetLMotorParam(m, kJointParamHiStop));
    JointDestroy(m);
}

} // namespace
