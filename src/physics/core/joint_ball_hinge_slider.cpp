/*
 * Builds the solver rows of ball, hinge and slider joints and gives access to their anchors, axes,
 * limits and positions. Bodies should be attached before an anchor or axis is set, because the
 * hinge and slider setters record the current pose as their zero. For those two joints the first
 * info method clears the limit state, tests the stops and reports the row count, and the second
 * fills five rows and offers row 5 to the limit motor. The downcasts are unchecked, so a function
 * must be given a joint of its own type.
 */
#include "physics/core/joint_ball_hinge_slider.h"

#include <string.h>

#include "physics/core/joint.h"
#include "physics/core/math_and_rotation.h"

const phJointVtable __ball_vtable = {
    (s32)sizeof(phJointBall), ballInit, ballGetInfo1, ballGetInfo2, kJointTypeBall,
};
const phJointVtable __hinge_vtable = {
    (s32)sizeof(phJointHinge), hingeInit, hingeGetInfo1, hingeGetInfo2, kJointTypeHinge,
};
const phJointVtable __slider_vtable = {
    (s32)sizeof(phJointSlider), sliderInit, sliderGetInfo1, sliderGetInfo2, kJointTypeSlider,
};

phJoint* JointCreateBall(phWorld* world, phJointGroup* group)
{
    return createJoint(world, group, &__ball_vtable);
}

phJoint* JointCreateHinge(phWorld* world, phJointGroup* group)
{
    return createJoint(world, group, &__hinge_vtable);
}

phJoint* JointCreateSlider(phWorld* world, phJointGroup* group)
{
    return createJoint(world, group, &__slider_vtable);
}

// The step's ERP, or the joint's own when it has one.
static float ownErp(const phJoint* joint, const phJoint::Info2* info)
{
    // A negative value stands for unset, so an own ERP of 0 counts and turns the correction off.
    // Only the ball joint calls this; the hinge and slider code below reads info->erp directly.
    return joint->jointErp >= 0.0f ? joint->jointErp : info->erp;
}

// ---- Ball -----------------------------------------------------------------------------------

void ballInit(phJoint* joint)
{
    phJointBall* ball = static_cast<phJointBall*>(joint);
    memset(ball->anchor1, 0, sizeof ball->anchor1);
    memset(ball->anchor2, 0, sizeof ball->anchor2);
}

void ballGetInfo1(phJoint*, phJoint::Info1* info)
{
    info->rowCount = 3;
    info->unboundedRowCount = 3;
}

void ballGetInfo2(phJoint* joint, phJoint::Info2* info)
{
    phJointBall* ball = static_cast<phJointBall*>(joint);
    if (joint->jointCfm >= 0.0f)
        for (int r = 0; r < 3; r++)
            info->cfm[r] = joint->jointCfm;
    jointPointRows(joint, info, ball->anchor1, ball->anchor2, info->stepRate * ownErp(joint, info));
}

void JointSetBallAnchor(phJoint* joint, float x, float y, float z)
{
    phJointBall* ball = static_cast<phJointBall*>(joint);
    setAnchors(joint, x, y, z, ball->anchor1, ball->anchor2);
}

void JointSetBallAnchorX(phJoint* joint, float x, float y, float z)
{
    phJointBall* ball = static_cast<phJointBall*>(joint);
    // The x, y and z of anchor1 stay as they were, so the joint pulls that same point of the first
    // body towards the new target. Without a first body only the fourth components change.
    ball->anchor1[3] = 0.0f;
    ball->anchor2[3] = 0.0f;
    if (joint->node0.body)
        jointSetVector(ball->anchor2, x, y, z);
}

void JointGetBallAnchor(phJoint* joint, float* result)
{
    phJointBall* ball = static_cast<phJointBall*>(joint);
    jointAnchorGetter(joint, ball->anchor1, ball->anchor2, 0, result);
}

void JointGetBallAnchor2(phJoint* joint, float* result)
{
    phJointBall* ball = static_cast<phJointBall*>(joint);
    jointAnchorGetter(joint, ball->anchor1, ball->anchor2, 1, result);
}

// ---- Hinge ----------------------------------------------------------------------------------

void hingeInit(phJoint* joint)
{
    phJointHinge* hinge = static_cast<phJointHinge*>(joint);
    memset(hinge->anchor1, 0, sizeof hinge->anchor1);
    memset(hinge->anchor2, 0, sizeof hinge->anchor2);
    jointSetVector(hinge->axis1, 1, 0, 0);
    jointSetVector(hinge->axis2, 1, 0, 0);
    // Four zeros are not a rotation, so the hinge has no meaningful angle until one of the setters
    // stores the current relative rotation here.
    memset(hinge->relRotation, 0, sizeof hinge->relRotation);
    hinge->limitMotor.init(joint->world);
}

float hingeAngle(const phJointHinge* hinge)
{
    // Compares the bodies' present relative orientation with the one stored as angle 0 and
    // measures the difference as a turn about axis1. Without a second body the first body's own
    // orientation takes the place of the relative one. The first body is read without a test, so
    // callers must make sure it exists.
    const phBody* b1 = hinge->node0.body;
    const phBody* b2 = hinge->node1.body;
    float qr[4];
    if (b2) {
        float qq[4];
        phQMultiply1(qq, b1->quaternion, b2->quaternion);
        phQMultiply2(qr, qq, hinge->relRotation);
    } else {
        phQMultiply3(qr, b1->quaternion, hinge->relRotation);
    }
    return jointHingeAngle(qr, hinge->axis1);
}

void hingeGetInfo1(phJoint* joint, phJoint::Info1* info)
{
    phJointHinge* hinge = static_cast<phJointHinge*>(joint);
    phJointLimitMotor& lm = hinge->limitMotor;
    // The motor or stop row is never counted as unbounded, so this stays 5 even when six rows are
    // reported.
    info->unboundedRowCount = 5;
    info->rowCount = lm.motorFMax > 0.0f ? 6 : 5;
    // Cleared before the test because testAngle may be skipped, and a stop met in an earlier step
    // would otherwise stay recorded.
    lm.limitState = 0;
    if (jointAngleStopsTested(lm))
        if (lm.testAngle(hingeAngle(hinge)))
            info->rowCount = 6;
}

void hingeGetInfo2(phJoint* joint, phJoint::Info2* info)
{
    phJointHinge* hinge = static_cast<phJointHinge*>(joint);
    const phBody* b1 = joint->node0.body;
    const phBody* b2 = joint->node1.body;
    const float k = info->stepRate * info->erp;
    jointPointRows(joint, info, hinge->anchor1, hinge->anchor2, k);

    // Two angular rows across the axis keep the bodies' axes aligned.
    float a[3], p[3], u[3];
    jointRotate(a, b1->rotation, hinge->axis1);
    // Any two directions across the axis will do: blocking relative turns about p and u leaves
    // only the turn about a free. The second body gets the negated vectors, so the rows measure
    // relative angular velocity.
    contactFrictionDirections(a, p, u);
    const float minusP[3] = { -p[0], -p[1], -p[2] };
    const float minusU[3] = { -u[0], -u[1], -u[2] };
    jointSetRow1(info, 3, nullptr, p);
    jointSetRow1(info, 4, nullptr, u);
    if (b2) {
        jointSetRow2(info, 3, nullptr, minusP);
        jointSetRow2(info, 4, nullptr, minusU);
    }
    float a2[3], b[3];
    if (b2)
        jointRotate(a2, b2->rotation, hinge->axis2);
    else
        memcpy(a2, hinge->axis2, sizeof a2);
    // b is the axis about which the first body must turn to bring a onto a2, with the sine of the
    // angle between them as its length. For a = (0, 0, 1) and a2 = (0.1, 0, 0.995), b is (0, 0.1,
    // 0); p is (0, -1, 0) and u is (1, 0, 0), so with k = 12 the right-hand sides are -1.2 and 0.
    phCross3(b, a, a2);
    info->rhs[3] = k * phDot3(b, p);
    info->rhs[4] = k * phDot3(b, u);

    // Row 5 follows the three point rows and the two axis rows. The closing 1 marks a rotation
    // about a; the slider passes 0 for a translation.
    hinge->limitMotor.addLimot(joint, info, 5, a, 1);
}

void JointSetHingeAnchor(phJoint* joint, float x, float y, float z)
{
    phJointHinge* hinge = static_cast<phJointHinge*>(joint);
    setAnchors(joint, x, y, z, hinge->anchor1, hinge->anchor2);
    // Moving the anchor also restarts the angle, so the stops count from the pose the bodies have
    // at this call.
    jointRelativeRotation(joint, hinge->relRotation);
}

void JointSetHingeAnchorX(phJoint* joint, float x, float y, float z)
{
    phJointHinge* hinge = static_cast<phJointHinge*>(joint);
    hinge->anchor1[3] = 0.0f;
    hinge->anchor2[3] = 0.0f;
    if (!joint->node0.body)
        return;
    jointSetVector(hinge->anchor2, x, y, z);
    jointRelativeRotation(joint, hinge->relRotation);
}

void JointSetHingeAxis(phJoint* joint, float x, float y, float z)
{
    phJointHinge* hinge = static_cast<phJointHinge*>(joint);
    setAxes(joint, x, y, z, hinge->axis1, hinge->axis2);
    jointRelativeRotation(joint, hinge->relRotation);
}

void JointGetHingeAnchor(phJoint* joint, float* result)
{
    phJointHinge* hinge = static_cast<phJointHinge*>(joint);
    jointAnchorGetter(joint, hinge->anchor1, hinge->anchor2, 0, result);
}

void JointGetHingeAnchor2(phJoint* joint, float* result)
{
    phJointHinge* hinge = static_cast<phJointHinge*>(joint);
    jointAnchorGetter(joint, hinge->anchor1, hinge->anchor2, 1, result);
}

void JointSetHingeParam(phJoint* joint, int parameter, float value)
{
    static_cast<phJointHinge*>(joint)->limitMotor.set(parameter, value);
}

float JointGetHingeParam(phJoint* joint, int parameter)
{
    return static_cast<phJointHinge*>(joint)->limitMotor.get(parameter);
}

float JointGetHingeAngle(phJoint* joint)
{
    phJointHinge* hinge = static_cast<phJointHinge*>(joint);
    if (!joint->node0.body)
        return 0.0f;
    const float angle = hingeAngle(hinge);
    // Only the reported value changes sign on a reversed joint; hingeGetInfo1 tests the stops with
    // the plain result of hingeAngle.
    return (joint->flags & kJointReversed) ? -angle : angle;
}

float JointGetHingeAngleRate(phJoint* joint)
{
    phJointHinge* hinge = static_cast<phJointHinge*>(joint);
    const phBody* b1 = joint->node0.body;
    if (!b1)
        return 0.0f;
    float a[3];
    jointRotate(a, b1->rotation, hinge->axis1);
    const float rate = jointRelativeRate(joint, a, 1);
    return (joint->flags & kJointReversed) ? -rate : rate;
}

// ---- Slider ---------------------------------------------------------------------------------

void sliderInit(phJoint* joint)
{
    phJointSlider* slider = static_cast<phJointSlider*>(joint);
    jointSetVector(slider->axis1, 1, 0, 0);
    memset(slider->relRotation, 0, sizeof slider->relRotation);
    memset(slider->offset, 0, sizeof slider->offset);
    slider->limitMotor.init(joint->world);
}

float JointGetSliderPosition(phJoint* joint)
{
    phJointSlider* slider = static_cast<phJointSlider*>(joint);
    const phBody* b1 = joint->node0.body;
    const phBody* b2 = joint->node1.body;
    if (!b1)
        return 0.0f;
    float a[3], gap[3];
    jointRotate(a, b1->rotation, slider->axis1);
    // The gap is how far the first body's centre has moved from its stored offset, and only its
    // part along the axis counts: a gap of (0.3, 0.1, 0) with the axis (1, 0, 0) gives 0.3.
    // sliderGetInfo1 tests the stops with this same value.
    jointOffsetGap(joint, b2 ? b2->rotation : nullptr, slider->offset, gap);
    return phDot3(a, gap);
}

float JointGetSliderPositionRate(phJoint* joint)
{
    phJointSlider* slider = static_cast<phJointSlider*>(joint);
    const phBody* b1 = joint->node0.body;
    if (!b1)
        return 0.0f;
    float a[3];
    jointRotate(a, b1->rotation, slider->axis1);
    return jointRelativeRate(joint, a, 0);
}

void sliderGetInfo1(phJoint* joint, phJoint::Info1* info)
{
    phJointSlider* slider = static_cast<phJointSlider*>(joint);
    phJointLimitMotor& lm = slider->limitMotor;
    const float infinity = getInfinityValue();
    info->unboundedRowCount = 5;
    info->rowCount = lm.motorFMax > 0.0f ? 6 : 5;
    lm.limitState = 0;
    if ((lm.loStop > -infinity || lm.hiStop < infinity) && lm.loStop <= lm.hiStop)
        if (lm.testDistance(JointGetSliderPosition(joint)))
            info->rowCount = 6;
}

void sliderGetInfo2(phJoint* joint, phJoint::Info2* info)
{
    phJointSlider* slider = static_cast<phJointSlider*>(joint);
    const phBody* b1 = joint->node0.body;
    const phBody* b2 = joint->node1.body;
    // The orientation lock starts at row 0 and takes three rows, which is why the two sideways
    // rows below are 3 and 4 and the limit row is 5.
    setFixedOrientation(joint, info, slider->relRotation, 0);

    float a[3], p[3], u[3];
    jointRotate(a, b1->rotation, slider->axis1);
    contactFrictionDirections(a, p, u);
    jointSetRow1(info, 3, p, nullptr);
    jointSetRow1(info, 4, u, nullptr);
    const float k = info->stepRate * info->erp;
    if (b2) {
        // The pair of forces acts at the midpoint of the two centres.
        float c[3], cp[3], cu[3];
        for (int i = 0; i < 3; i++)
            c[i] = b2->position[i] - b1->position[i];
        // From the first centre the midpoint lies at c/2, from the second at -c/2. The force p on
        // the first body has the torque c/2 x p, and -p on the second has -c/2 x -p, which is the
        // same vector, so both bodies get cp without a sign change. For c = (2, 0, 0) and p = (0,
        // 1, 0), cp is (0, 0, 1).
        phCross3(cp, c, p);
        phCross3(cu, c, u);
        for (int i = 0; i < 3; i++) {
            cp[i] *= 0.5f;
            cu[i] *= 0.5f;
        }
        const float minusP[3] = { -p[0], -p[1], -p[2] };
        const float minusU[3] = { -u[0], -u[1], -u[2] };
        // The linear blocks of these rows were set above, so this relies on a null argument
        // leaving its block as it is.
        jointSetRow1(info, 3, nullptr, cp);
        jointSetRow1(info, 4, nullptr, cu);
        jointSetRow2(info, 3, minusP, cp);
        jointSetRow2(info, 4, minusU, cu);
    }
    // Corrected against the gap from the stored offset.
    float gap[3];
    jointOffsetGap(joint, b2 ? b2->rotation : nullptr, slider->offset, gap);
    // The minus sign drives the first body back towards the line of travel: a sideways gap of 0.02
    // along p with k = 12 asks for a speed of -0.24. Movement along the axis does not show here,
    // since p and u are perpendicular to it.
    info->rhs[3] = -k * phDot3(p, gap);
    info->rhs[4] = -k * phDot3(u, gap);

    slider->limitMotor.addLimot(joint, info, 5, a, 0);
}

void JointSetSliderAxis(phJoint* joint, float x, float y, float z)
{
    phJointSlider* slider = static_cast<phJointSlider*>(joint);
    const phBody* b2 = joint->node1.body;
    // One axis is enough, since the orientation rows keep the bodies from turning against each
    // other, hence the null second axis. The two records after it make the present pose position
    // 0, from which the stops are measured.
    setAxes(joint, x, y, z, slider->axis1, nullptr);
    jointRelativeRotation(joint, slider->relRotation);
    jointRecordOffset(joint, b2 ? b2->rotation : nullptr, slider->offset);
}

void JointSetSliderParam(phJoint* joint, int parameter, float value)
{
    static_cast<phJointSlider*>(joint)->limitMotor.set(parameter, value);
}

float JointGetSliderParam(phJoint* joint, int parameter)
{
    return static_cast<phJointSlider*>(joint)->limitMotor.get(parameter);
}
