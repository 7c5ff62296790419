/*
 * Turns three kinds of joint, between two bodies or a body and the world, into rows for a velocity
 * constraint solver. A create function picks the table with the joint's size and functions.
 * GetInfo1 counts the rows and records which stops are reached, then GetInfo2 fills those rows
 * from the bodies' present pose, so the count has to come first. The setters keep anchors and axes
 * in body frames and take the current pose as the reference, so bodies should be attached and
 * placed before they run.
 */
#include "physics/core/joint_hinge2_universal_fixed.h"

#include <math.h>
#include <string.h>

#include "physics/core/joint.h"
#include "physics/core/math_and_rotation.h"

// The initialisers are positional: size, init, row count, row fill, type. Each init casts phJoint
// down to its own struct without a check, so the size and functions in a table must belong to the
// same joint type.
const phJointVtable __universal_vtable = {
    (s32)sizeof(phJointUniversal), universalInit, universalGetInfo1, universalGetInfo2, kJointTypeUniversal,
};
const phJointVtable __hinge2_vtable = {
    (s32)sizeof(phJointHinge2), hinge2Init, hinge2GetInfo1, hinge2GetInfo2, kJointTypeHinge2,
};
const phJointVtable __fixed_vtable = {
    (s32)sizeof(phJointFixed), fixedInit, fixedGetInfo1, fixedGetInfo2, kJointTypeFixed,
};

phJoint* JointCreateHinge2(phWorld* world, phJointGroup* group)
{
    return createJoint(world, group, &__hinge2_vtable);
}

phJoint* JointCreateUniversal(phWorld* world, phJointGroup* group)
{
    return createJoint(world, group, &__universal_vtable);
}

phJoint* JointCreateFixed(phWorld* world, phJointGroup* group)
{
    return createJoint(world, group, &__fixed_vtable);
}

// A joint axis stored in the second body's frame, in world coordinates (it
// is a world axis without a second body).
static void secondAxisWorld(const phJoint* joint, const float* axis2, float* out)
{
    const phBody* b2 = joint->node1.body;
    if (b2)
        jointRotate(out, b2->rotation, axis2);
    else
        memcpy(out, axis2, 3 * sizeof(float));
}

// ---- Hinge-2 --------------------------------------------------------------------------------

void hinge2Init(phJoint* joint)
{
    phJointHinge2* h = static_cast<phJointHinge2*>(joint);
    memset(h->anchor1, 0, sizeof h->anchor1);
    memset(h->anchor2, 0, sizeof h->anchor2);
    jointSetVector(h->axis1, 1, 0, 0);
    jointSetVector(h->axis2, 0, 1, 0);
    h->cos0 = 0.0f;
    h->sin0 = 0.0f;
    jointSetVector(h->refVector1, 1, 0, 0);
    jointSetVector(h->refVector2, 0, 1, 0);
    h->limitMotor1.init(joint->world);
    h->limitMotor2.init(joint->world);
    // Copied once, so a later change of the world's values does not reach this joint.
    h->suspensionErp = joint->world ? joint->world->globalErp : 0.0f;
    h->suspensionCfm = joint->world ? joint->world->globalCfm : 0.0f;
}

// The plane across the first axis in which the first angle is measured,
// from the axes as they are now.
static void hinge2SetReferences(phJointHinge2* h)
{
    const phBody* b1 = h->node0.body;
    if (!b1)
        return;
    float ax1[3], ax2[3];
    jointRotate(ax1, b1->rotation, h->axis1);
    secondAxisWorld(h, h->axis2, ax2);
    const bool zero1 = ax1[0] == 0.0f && ax1[1] == 0.0f && ax1[2] == 0.0f;
    const bool zero2 = ax2[0] == 0.0f && ax2[1] == 0.0f && ax2[2] == 0.0f;
    // A zero axis or two equal axes leave no direction across the first axis to measure from, so
    // the earlier reference vectors are kept.
    if (zero1 || zero2 || (ax1[0] == ax2[0] && ax1[1] == ax2[1] && ax1[2] == ax2[2]))
        return;
    // Taking the part along ax1 out of ax2 leaves the direction of angle 0. For ax1 = (0, 1, 0)
    // and ax2 = (0.6, 0.8, 0), c is 0.8 and across is (0.6, 0, 0), normalised to (1, 0, 0).
    const float c = phDot3(ax1, ax2);
    float across[4] = { ax2[0] - c * ax1[0], ax2[1] - c * ax1[1], ax2[2] - c * ax1[2], 0.0f };
    Normalize3(across);
    float third[3];
    phCross3(third, ax1, across);
    // In the first body's frame the references turn with that body, so the angle shows relative
    // motion alone.
    jointRotateBack(h->refVector1, b1->rotation, across);
    jointRotateBack(h->refVector2, b1->rotation, third);
    h->refVector1[3] = 0.0f;
    h->refVector2[3] = 0.0f;
}

static float hinge2Angle1(const phJointHinge2* h)
{
    // The second axis is brought into the first body's frame, which must exist, and measured
    // against the two references. The minus makes the angle grow when the first body turns ahead
    // of the second, the sign jointRelativeRate uses: an axis lying on refVector2 gives -pi/2.
    const phBody* b1 = h->node0.body;
    float ax2[3], a[3];
    secondAxisWorld(h, h->axis2, ax2);
    jointRotateBack(a, b1->rotation, ax2);
    return -atan2f(phDot3(h->refVector2, a), phDot3(h->refVector1, a));
}

void hinge2GetInfo1(phJoint* joint, phJoint::Info1* info)
{
    phJointHinge2* h = static_cast<phJointHinge2*>(joint);
    info->rowCount = 4;
    info->unboundedRowCount = 4;
    // Cleared here because testAngle, which also resets it, is skipped when the stops are not
    // tested.
    h->limitMotor1.limitState = 0;
    int stop = 0;
    if (jointAngleStopsTested(h->limitMotor1))
        stop = h->limitMotor1.testAngle(hinge2Angle1(h));
    // The same test as in addLimot, so a row is written in GetInfo2 exactly when one is counted
    // here.
    if (stop || h->limitMotor1.motorFMax > 0.0f)
        info->rowCount++;
    // With the state held at 0, addLimot treats this axis as a motor and not as a stop.
    h->limitMotor2.limitState = 0;
    if (h->limitMotor2.motorFMax > 0.0f)
        info->rowCount++;
}

void hinge2GetInfo2(phJoint* joint, phJoint::Info2* info)
{
    phJointHinge2* h = static_cast<phJointHinge2*>(joint);
    const phBody* b1 = joint->node0.body;
    const phBody* b2 = joint->node1.body;
    float ax1[3], ax2[3], u1[3], u2[3];
    jointRotate(ax1, b1->rotation, h->axis1);
    secondAxisWorld(joint, h->axis2, ax2);
    contactFrictionDirections(ax1, u1, u2);

    // The anchors held together along the first axis (the soft suspension
    // row) and across it.
    float a1[3], a2[3], A1[3], A2[3];
    jointRotate(a1, b1->rotation, h->anchor1);
    for (int i = 0; i < 3; i++)
        A1[i] = a1[i] + b1->position[i];
    if (b2) {
        jointRotate(a2, b2->rotation, h->anchor2);
        for (int i = 0; i < 3; i++)
            A2[i] = a2[i] + b2->position[i];
    } else {
        memcpy(A2, h->anchor2, sizeof A2);
    }
    const float* directions[3] = { ax1, u1, u2 };
    // A point at a1 moves with v + w x a1, so turning adds w . (a1 x n) to its speed along n. The
    // second body enters with the opposite sign, which n x a2 already contains.
    for (int r = 0; r < 3; r++) {
        const float* n = directions[r];
        float angular1[3];
        phCross3(angular1, a1, n);
        jointSetRow1(info, r, n, angular1);
        if (b2) {
            const float minusN[3] = { -n[0], -n[1], -n[2] };
            float angular2[3];
            phCross3(angular2, n, a2);
            jointSetRow2(info, r, minusN, angular2);
        }
    }
    const float k = info->stepRate * info->erp;
    // The gap along the first axis closes at the suspension's own rate. With stepRate 60,
    // suspensionErp 0.1 and a gap of 0.5, the wanted speed is 60 * 0.1 * 0.5 = 3.
    info->rhs[0] = info->stepRate * h->suspensionErp * (phDot3(ax1, A2) - phDot3(ax1, A1));
    info->rhs[1] = k * (phDot3(u1, A2) - phDot3(u1, A1));
    info->rhs[2] = k * (phDot3(u2, A2) - phDot3(u2, A1));

    // The angle between the two axes.
    float q[4];
    phCross3(q, ax1, ax2);
    // For unit axes this length is the sine of the angle between them, so it is taken before
    // Normalize3 makes it 1.
    const float s = sqrtf(phDot3(q, q));
    const float c = phDot3(ax1, ax2);
    q[3] = 0.0f;
    Normalize3(q);
    const float minusQ[3] = { -q[0], -q[1], -q[2] };
    jointSetRow1(info, 3, nullptr, q);
    if (b2)
        jointSetRow2(info, 3, nullptr, minusQ);
    info->rhs[3] = k * (h->cos0 * s - h->sin0 * c);

    // addLimot returns 1 when it used a row and 0 otherwise, so the second motor goes into row 4
    // or 5 without a gap.
    const int row = 4 + h->limitMotor1.addLimot(joint, info, 4, ax1, 1);
    h->limitMotor2.addLimot(joint, info, row, ax2, 1);
    info->cfm[0] = h->suspensionCfm;
}

void JointSetHinge2Anchor(phJoint* joint, float x, float y, float z)
{
    phJointHinge2* h = static_cast<phJointHinge2*>(joint);
    setAnchors(joint, x, y, z, h->anchor1, h->anchor2);
    hinge2SetReferences(h);
}

void JointSetHinge2Axis1(phJoint* joint, float x, float y, float z)
{
    phJointHinge2* h = static_cast<phJointHinge2*>(joint);
    setAxes(joint, x, y, z, h->axis1, nullptr);
    hinge2SetReferences(h);
}

void JointSetHinge2Axis2(phJoint* joint, float x, float y, float z)
{
    phJointHinge2* h = static_cast<phJointHinge2*>(joint);
    setAxes(joint, x, y, z, nullptr, h->axis2);
    hinge2SetReferences(h);
}

// The axis a parameter number of a two-axis joint addresses: 0x100 to
// 0x1FF the second, with the number's low byte; any other number the
// first, unchanged.
static phJointLimitMotor& twoAxisParameter(phJointLimitMotor& first, phJointLimitMotor& second, int* parameter)
{
    // 0x103 passes the test and becomes parameter 0x03 of the second motor. 0x203 fails it and
    // goes to the first motor with its high byte still set.
    if ((*parameter & 0xFF00) != 0x100)
        return first;
    *parameter &= 0xFF;
    return second;
}

void JointSetHinge2Param(phJoint* joint, int parameter, float value)
{
    phJointHinge2* h = static_cast<phJointHinge2*>(joint);
    twoAxisParameter(h->limitMotor1, h->limitMotor2, &parameter).set(parameter, value);
}

float JointGetHinge2Param(phJoint* joint, int parameter)
{
    phJointHinge2* h = static_cast<phJointHinge2*>(joint);
    return twoAxisParameter(h->limitMotor1, h->limitMotor2, &parameter).get(parameter);
}

void JointSetHinge2Suspension(phJoint* joint, float erp, float cfm)
{
    phJointHinge2* h = static_cast<phJointHinge2*>(joint);
    h->suspensionErp = erp;
    h->suspensionCfm = cfm;
}

float JointGetHinge2Angle1(phJoint* joint)
{
    phJointHinge2* h = static_cast<phJointHinge2*>(joint);
    return joint->node0.body ? hinge2Angle1(h) : 0.0f;
}

// ---- Universal ------------------------------------------------------------------------------

void universalInit(phJoint* joint)
{
    phJointUniversal* u = static_cast<phJointUniversal*>(joint);
    memset(u->anchor1, 0, sizeof u->anchor1);
    memset(u->anchor2, 0, sizeof u->anchor2);
    jointSetVector(u->axis1, 1, 0, 0);
    jointSetVector(u->axis2, 0, 1, 0);
    // All zeros is not a rotation, so the angles have no usable zero until
    // universalSetRelativeRotations has run with a first body.
    memset(u->relRotation1, 0, sizeof u->relRotation1);
    memset(u->relRotation2, 0, sizeof u->relRotation2);
    u->limitMotor1.init(joint->world);
    u->limitMotor2.init(joint->world);
}

// The quaternion of the frame whose first axis is x and second y made
// orthogonal to it; parallel axes give the identity.
static void universalFrame(const float* x, const float* y, float* q)
{
    float R[12];
    phRSetIdentity(R);
    phRFrom2Axes(R, x[0], x[1], x[2], y[0], y[1], y[2]);
    phRtoQ(R, q);
}

// The two axes in world coordinates.
static void universalAxes(const phJointUniversal* u, float* a1, float* a2)
{
    jointRotate(a1, u->node0.body->rotation, u->axis1);
    secondAxisWorld(u, u->axis2, a2);
}

static void universalSetRelativeRotations(phJointUniversal* u)
{
    const phBody* b1 = u->node0.body;
    const phBody* b2 = u->node1.body;
    if (!b1)
        return;
    float a1[3], a2[3], frame1[4], frame2[4];
    universalAxes(u, a1, a2);
    // The cross is described twice, led by the first axis for the first body and by the second
    // axis for the second. A turn about a body's own axis then shows up as a rotation about that
    // axis.
    universalFrame(a1, a2, frame1);
    universalFrame(a2, a1, frame2);
    phQMultiply1(u->relRotation1, b1->quaternion, frame1);
    if (b2)
        phQMultiply1(u->relRotation2, b2->quaternion, frame2);
    else
        memcpy(u->relRotation2, frame2, sizeof frame2);
}

void universalAngles(phJointUniversal* u, float* angle1, float* angle2)
{
    const phBody* b1 = u->node0.body;
    const phBody* b2 = u->node1.body;
    *angle1 = 0.0f;
    *angle2 = 0.0f;
    if (!b1)
        return;
    float a1[3], a2[3], frame1[4], frame2[4], q[4], qr[4];
    universalAxes(u, a1, a2);
    universalFrame(a1, a2, frame1);
    universalFrame(a2, a1, frame2);
    // The cross as the body sees it now, with the stored zero taken out, leaves the turn since the
    // last setter call. The second angle is negated further down so that both follow the sign of
    // jointRelativeRate.
    phQMultiply1(q, b1->quaternion, frame1);
    phQMultiply2(qr, q, u->relRotation1);
    *angle1 = jointHingeAngle(qr, u->axis1);
    if (b2) {
        phQMultiply1(q, b2->quaternion, frame2);
        phQMultiply2(qr, q, u->relRotation2);
    } else {
        phQMultiply2(qr, frame2, u->relRotation2);
    }
    *angle2 = -jointHingeAngle(qr, u->axis2);
}

void universalGetInfo1(phJoint* joint, phJoint::Info1* info)
{
    phJointUniversal* u = static_cast<phJointUniversal*>(joint);
    info->rowCount = 4;
    info->unboundedRowCount = 4;
    // Both states are cleared first, since an axis whose stops are not tested would otherwise keep
    // the state of an earlier step and be given a row.
    u->limitMotor1.limitState = 0;
    u->limitMotor2.limitState = 0;
    const bool limited1 = jointAngleStopsTested(u->limitMotor1);
    const bool limited2 = jointAngleStopsTested(u->limitMotor2);
    if (limited1 || limited2) {
        float angle1, angle2;
        universalAngles(u, &angle1, &angle2);
        if (limited1)
            u->limitMotor1.testAngle(angle1);
        if (limited2)
            u->limitMotor2.testAngle(angle2);
    }
    if (u->limitMotor1.limitState || u->limitMotor1.motorFMax > 0.0f)
        info->rowCount++;
    if (u->limitMotor2.limitState || u->limitMotor2.motorFMax > 0.0f)
        info->rowCount++;
}

void universalGetInfo2(phJoint* joint, phJoint::Info2* info)
{
    phJointUniversal* u = static_cast<phJointUniversal*>(joint);
    const float k = info->stepRate * info->erp;
    jointPointRows(joint, info, u->anchor1, u->anchor2, k);

    // The axes held at right angles.
    float a1[3], a2[3];
    universalAxes(u, a1, a2);
    // The cosine serves as the error, since it is 0 at right angles. At 80 degrees c is about
    // 0.174, and with k = 12 the row asks for a relative turn of about -2.08 about p, which opens
    // the angle towards 90.
    const float c = phDot3(a1, a2);
    const float across[3] = { a2[0] - c * a1[0], a2[1] - c * a1[1], a2[2] - c * a1[2] };
    float p[4];
    phCross3(p, a1, across);
    p[3] = 0.0f;
    Normalize3(p);
    const float minusP[3] = { -p[0], -p[1], -p[2] };
    jointSetRow1(info, 3, nullptr, p);
    if (joint->node1.body)
        jointSetRow2(info, 3, nullptr, minusP);
    info->rhs[3] = -k * c;

    const int row = 4 + u->limitMotor1.addLimot(joint, info, 4, a1, 1);
    u->limitMotor2.addLimot(joint, info, row, a2, 1);
}

void JointSetUniversalAnchor(phJoint* joint, float x, float y, float z)
{
    phJointUniversal* u = static_cast<phJointUniversal*>(joint);
    setAnchors(joint, x, y, z, u->anchor1, u->anchor2);
    universalSetRelativeRotations(u);
}

void JointSetUniversalAnchorX(phJoint* joint, float x, float y, float z)
{
    phJointUniversal* u = static_cast<phJointUniversal*>(joint);
    // The numbers go into anchor2 unconverted, so they are read as a point in the second body's
    // frame, or in the world without one. anchor1 stays as it was.
    if (joint->node0.body)
        jointSetVector(u->anchor2, x, y, z);
    universalSetRelativeRotations(u);
}

void JointSetUniversalAxis1(phJoint* joint, float x, float y, float z)
{
    phJointUniversal* u = static_cast<phJointUniversal*>(joint);
    // The field that is written also decides which body's rotation setAxes uses to convert the
    // world vector.
    if (joint->flags & kJointReversed)
        setAxes(joint, x, y, z, nullptr, u->axis2);
    else
        setAxes(joint, x, y, z, u->axis1, nullptr);
    universalSetRelativeRotations(u);
}

void JointSetUniversalAxis2(phJoint* joint, float x, float y, float z)
{
    phJointUniversal* u = static_cast<phJointUniversal*>(joint);
    if (joint->flags & kJointReversed)
        setAxes(joint, x, y, z, u->axis1, nullptr);
    else
        setAxes(joint, x, y, z, nullptr, u->axis2);
    universalSetRelativeRotations(u);
}

void JointGetUniversalAnchor(phJoint* joint, float* result)
{
    phJointUniversal* u = static_cast<phJointUniversal*>(joint);
    jointAnchorGetter(joint, u->anchor1, u->anchor2, 0, result);
}

void JointGetUniversalAnchor2(phJoint* joint, float* result)
{
    phJointUniversal* u = static_cast<phJointUniversal*>(joint);
    jointAnchorGetter(joint, u->anchor1, u->anchor2, 1, result);
}

void JointSetUniversalParam(phJoint* joint, int parameter, float value)
{
    phJointUniversal* u = static_cast<phJointUniversal*>(joint);
    twoAxisParameter(u->limitMotor1, u->limitMotor2, &parameter).set(parameter, value);
}

float JointGetUniversalParam(phJoint* joint, int parameter)
{
    phJointUniversal* u = static_cast<phJointUniversal*>(joint);
    return twoAxisParameter(u->limitMotor1, u->limitMotor2, &parameter).get(parameter);
}

float JointGetUniversalAngle1(phJoint* joint)
{
    float angle1, angle2;
    universalAngles(static_cast<phJointUniversal*>(joint), &angle1, &angle2);
    return angle1;
}

float JointGetUniversalAngle2(phJoint* joint)
{
    float angle1, angle2;
    universalAngles(static_cast<phJointUniversal*>(joint), &angle1, &angle2);
    return angle2;
}

float JointGetUniversalAngle1Rate(phJoint* joint)
{
    phJointUniversal* u = static_cast<phJointUniversal*>(joint);
    if (!joint->node0.body)
        return 0.0f;
    float a1[3], a2[3];
    universalAxes(u, a1, a2);
    // On a reversed joint JointSetUniversalAxis1 stored its axis in axis2, so the rate is taken
    // about that one.
    return jointRelativeRate(joint, (joint->flags & kJointReversed) ? a2 : a1, 1);
}

float JointGetUniversalAngle2Rate(phJoint* joint)
{
    phJointUniversal* u = static_cast<phJointUniversal*>(joint);
    if (!joint->node0.body)
        return 0.0f;
    float a1[3], a2[3];
    universalAxes(u, a1, a2);
    return jointRelativeRate(joint, (joint->flags & kJointReversed) ? a1 : a2, 1);
}

// ---- Fixed ----------------------------------------------------------------------------------

void fixedInit(phJoint* joint)
{
    phJointFixed* f = static_cast<phJointFixed*>(joint);
    // Until JointSetFixed records a pose, the zero quaternion makes the orientation error 0, and
    // the zero offset asks for the two centres to coincide, or for the first body to sit at the
    // world origin.
    memset(f->relRotation, 0, sizeof f->relRotation);
    memset(f->offset, 0, sizeof f->offset);
}

void fixedGetInfo1(phJoint*, phJoint::Info1* info)
{
    info->rowCount = 6;
    info->unboundedRowCount = 6;
}

void fixedGetInfo2(phJoint* joint, phJoint::Info2* info)
{
    phJointFixed* f = static_cast<phJointFixed*>(joint);
    const phBody* b1 = joint->node0.body;
    const phBody* b2 = joint->node1.body;
    // The joint's own stiffness replaces the step's for all six rows.
    phJoint::Info2 own = *info;
    // The code counts on the copy sharing its row arrays with info: what setFixedOrientation
    // writes through it reaches the solver, while info->erp stays as the caller set it.
    if (joint->jointErp >= 0.0f)
        own.erp = joint->jointErp;
    if (joint->jointCfm >= 0.0f)
        for (int r = 0; r < 6; r++)
            info->cfm[r] = joint->jointCfm;
    setFixedOrientation(joint, &own, f->relRotation, 3);

    const float k = own.stepRate * own.erp;
    float o[3];
    if (b2)
        jointRotate(o, b1->rotation, f->offset);
    for (int r = 0; r < 3; r++) {
        float unit[3] = { 0, 0, 0 };
        unit[r] = 1.0f;
        if (b2) {
            // J . w = (o x w)_r, that is (e_r x o) . w.
            float angular[3];
            phCross3(angular, unit, o);
            jointSetRow1(info, r, unit, angular);
            unit[r] = -1.0f;
            // The second body gets no angular part, because o follows the first body's rotation
            // alone.
            jointSetRow2(info, r, unit, nullptr);
            // With o = (1, 0, 0), the second body at the origin and the first at x = 1.1, the
            // bracket is 0 - 1.1 + 1 = -0.1, so the first body is drawn back.
            info->rhs[r] = k * (b2->position[r] - b1->position[r] + o[r]);
        } else {
            jointSetRow1(info, r, unit, nullptr);
            info->rhs[r] = k * (f->offset[r] - b1->position[r]);
        }
    }
}

void JointSetFixed(phJoint* joint, float erp, float cfm)
{
    phJointFixed* f = static_cast<phJointFixed*>(joint);
    const phBody* b1 = joint->node0.body;
    // Stored before the body check, so the stiffness is kept even when there is no pose to record.
    joint->jointErp = erp;
    joint->jointCfm = cfm;
    if (!b1)
        return;
    // Both calls read the present pose, so the bodies must already stand where they are to be
    // held. Moving one afterwards creates an error that the rows work off.
    jointRelativeRotation(joint, f->relRotation);
    jointRecordOffset(joint, b1->rotation, f->offset);
}
