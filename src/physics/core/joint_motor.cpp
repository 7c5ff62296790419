/*
 * Drives or limits the relative rotation (angular motor) or translation (linear motor) of a joint
 * along up to three axes, each handled by its own phJointLimitMotor. GetInfo1 has to run first: it
 * tests the axes in use against their stops and counts a row where a stop is active or the motor
 * has force. GetInfo2 then walks the same axes in the same order and lets addLimot write those
 * rows, so axis count, parameters and limit states must not change in between. User axes are kept
 * as unit vectors in the frame their rel names and turned back to world at each use.
 */
#include "physics/core/joint_motor.h"

#include <math.h>
#include <string.h>

#include "physics/core/math_and_rotation.h"

// The functions below cast their phJoint to the type whose size heads the table, so a joint must
// be run only through the table it was created with.
const phJointVtable __amotor_vtable = {
    (s32)sizeof(phJointAMotor), amotorInit, amotorGetInfo1, amotorGetInfo2, kJointTypeAMotor,
};
const phJointVtable __lmotor_vtable = {
    (s32)sizeof(phJointLMotor), lmotorInit, lmotorGetInfo1, lmotorGetInfo2, kJointTypeLMotor,
};

phJoint* JointCreateAMotor(phWorld* world, phJointGroup* group)
{
    return createJoint(world, group, &__amotor_vtable);
}

phJoint* JointCreateLMotor(phWorld* world, phJointGroup* group)
{
    return createJoint(world, group, &__lmotor_vtable);
}

static int clampAxis(int anum)
{
    return anum < 0 ? 0 : anum > 2 ? 2 : anum;
}

// The axis a motor parameter number addresses: bits 8 and up, clamped to
// 0..2.
static phJointLimitMotor& motorParameterAxis(phJointLimitMotor* axes, int parameter)
{
    // 0x102 gives axis 1; 0x302 gives 3, clamped to axis 2; a negative number lands on axis 0.
    return axes[clampAxis(parameter >> 8)];
}

// Stores a motor axis given in world coordinates in the frame rel names.
// rel 2 without a second body becomes 1; a body-fixed axis of a body that
// is not there is kept as the world direction.
static void storeMotorAxis(phJoint* joint, s32* rel, float* axis, int r, float x, float y, float z)
{
    // The branches mirror those of motorAxisWorld, which undoes this step. Bodies have to be
    // attached first: a world direction kept for a missing first body would be read as body-fixed
    // once that body is there.
    const phBody* b1 = joint->node0.body;
    const phBody* b2 = joint->node1.body;
    if (r == 2 && !b2)
        r = 1;
    *rel = r;
    const float v[3] = { x, y, z };
    if (r == 1 && b1)
        jointRotateBack(axis, b1->rotation, v);
    else if (r > 1 && b2)
        jointRotateBack(axis, b2->rotation, v);
    else
        memcpy(axis, v, sizeof v);
    axis[3] = 0.0f;
    // Once is enough, since rotations keep the length and addLimot wants a unit direction. With
    // the first body a quarter turn about z, rel 1 and world (0, 2, 0) are stored as (1, 0, 0).
    Normalize3(axis);
}

// A user-anchored axis in world coordinates.
static void motorAxisWorld(const phJoint* joint, s32 rel, const float* axis, float* out)
{
    const phBody* b1 = joint->node0.body;
    const phBody* b2 = joint->node1.body;
    if (rel == 1 && b1)
        jointRotate(out, b1->rotation, axis);
    else if (rel >= 2 && b2)
        jointRotate(out, b2->rotation, axis);
    else
        memcpy(out, axis, 3 * sizeof(float));
}

// ---- Angular motor --------------------------------------------------------------------------

void amotorInit(phJoint* joint)
{
    phJointAMotor* m = static_cast<phJointAMotor*>(joint);
    m->numAxes = 0;
    m->mode = kAMotorUser;
    memset(m->rel, 0, sizeof m->rel);
    memset(m->axes, 0, sizeof m->axes);
    // All three are set up although no axis is in use yet, so parameters may be given before the
    // axis count.
    for (int i = 0; i < 3; i++)
        m->limitMotors[i].init(joint->world);
    memset(m->angles, 0, sizeof m->angles);
    memset(m->reference1, 0, sizeof m->reference1);
    memset(m->reference2, 0, sizeof m->reference2);
}

// The Euler references: axis 2 in the first body's frame, axis 0 in the
// second's (world with one body).
static void amotorSetEulerReferences(phJointAMotor* m)
{
    // Makes the present pose the zero of angles 0 and 2: each reference is where the other body's
    // axis points now, carried along by the body it is stored in. Angle 1 needs none, as it is
    // measured from axes 0 and 2 standing at right angles.
    const phBody* b1 = m->node0.body;
    const phBody* b2 = m->node1.body;
    if (!b1)
        return;
    if (b2) {
        float ax2[3], ax0[3];
        jointRotate(ax2, b2->rotation, m->axes[2]);
        jointRotateBack(m->reference1, b1->rotation, ax2);
        jointRotate(ax0, b1->rotation, m->axes[0]);
        jointRotateBack(m->reference2, b2->rotation, ax0);
    } else {
        jointRotateBack(m->reference1, b1->rotation, m->axes[2]);
        jointRotate(m->reference2, b1->rotation, m->axes[0]);
    }
    m->reference1[3] = 0.0f;
    m->reference2[3] = 0.0f;
}

void amotorComputeGlobalAxes(phJointAMotor* m, float ax[3][4])
{
    const phBody* b1 = m->node0.body;
    const phBody* b2 = m->node1.body;
    // Euler mode ignores rel: axis 0 is read in the first body's frame and axis 2 in the second's,
    // so they have to be stored that way, and a first body has to be attached.
    if (m->mode == kAMotorEuler) {
        jointRotate(ax[0], b1->rotation, m->axes[0]);
        if (b2)
            jointRotate(ax[2], b2->rotation, m->axes[2]);
        else
            memcpy(ax[2], m->axes[2], 3 * sizeof(float));
        // Axis 1 is derived from the other two. The product shrinks to zero as they become
        // parallel, where angle 1 nears a quarter turn, so stops on axis 1 have to keep the joint
        // clear of that.
        phCross3(ax[1], ax[2], ax[0]);
        ax[1][3] = 0.0f;
        Normalize3(ax[1]);
        return;
    }
    for (int i = 0; i < m->numAxes; i++)
        motorAxisWorld(m, m->rel[i], m->axes[i], ax[i]);
}

void amotorComputeEulerAngles(phJointAMotor* m, float ax[3][4])
{
    const phBody* b1 = m->node0.body;
    const phBody* b2 = m->node1.body;
    float r1[3], r2[3], q[3];
    jointRotate(r1, b1->rotation, m->reference1);
    if (b2)
        jointRotate(r2, b2->rotation, m->reference2);
    else
        memcpy(r2, m->reference2, sizeof r2);
    // With axis 0 along x and the reference along z, q is -y. A quarter turn of the second body
    // about x takes axis 2 to -y, so the dots are 1 and 0 and the angle is -pi/2.
    phCross3(q, ax[0], r1);
    m->angles[0] = -atan2f(phDot3(ax[2], q), phDot3(ax[2], r1));
    // The second dot equals the length of axis 2 x axis 0 and can't be negative, so this angle
    // stays within ±pi/2.
    phCross3(q, ax[0], ax[1]);
    m->angles[1] = -atan2f(phDot3(ax[2], ax[0]), phDot3(ax[2], q));
    phCross3(q, ax[1], ax[2]);
    m->angles[2] = -atan2f(phDot3(r2, ax[1]), phDot3(r2, q));
}

void JointComputeAMotorAngles(phJoint* joint)
{
    phJointAMotor* m = static_cast<phJointAMotor*>(joint);
    if (m->mode != kAMotorEuler || !joint->node0.body)
        return;
    float ax[3][4] = {};
    amotorComputeGlobalAxes(m, ax);
    amotorComputeEulerAngles(m, ax);
}

void amotorGetInfo1(phJoint* joint, phJoint::Info1* info)
{
    phJointAMotor* m = static_cast<phJointAMotor*>(joint);
    info->rowCount = 0;
    info->unboundedRowCount = 0;
    JointComputeAMotorAngles(joint);
    for (int i = 0; i < m->numAxes; i++) {
        phJointLimitMotor& lm = m->limitMotors[i];
        // The test has to stand first: behind the motor's condition it would be skipped on a
        // powered axis, and addLimot would work from an old limitState.
        if (lm.testAngle(m->angles[i]) || lm.motorFMax > 0.0f)
            info->rowCount++;
    }
}

void amotorGetInfo2(phJoint* joint, phJoint::Info2* info)
{
    phJointAMotor* m = static_cast<phJointAMotor*>(joint);
    float ax[3][4] = {};
    amotorComputeGlobalAxes(m, ax);
    float d[3][4];
    // The Euler axes need not be perpendicular, so each row takes a direction perpendicular to the
    // other two axes. Turning about axis 1 or 2 then adds nothing to row direction 0, for example.
    // Both cross products join perpendicular unit vectors and so need no normalising.
    if (m->mode == kAMotorEuler) {
        phCross3(d[0], ax[1], ax[2]);
        memcpy(d[1], ax[1], sizeof d[1]);
        phCross3(d[2], ax[0], ax[1]);
    } else {
        memcpy(d, ax, sizeof d);
    }
    int row = 0;
    // addLimot's 1 or 0 keeps the rows packed: with axis 1 free and the others active, axis 2 gets
    // row 1.
    for (int i = 0; i < m->numAxes; i++)
        row += m->limitMotors[i].addLimot(joint, info, row, d[i], 1);
}

void JointSetAMotorNumAxes(phJoint* joint, int num)
{
    phJointAMotor* m = static_cast<phJointAMotor*>(joint);
    if (m->mode == kAMotorEuler)
        m->numAxes = 3;
    else
        m->numAxes = num < 0 ? 0 : num > 3 ? 3 : num;
}

void JointSetAMotorMode(phJoint* joint, int mode)
{
    phJointAMotor* m = static_cast<phJointAMotor*>(joint);
    // Going back to user mode leaves the count at 3 and the last measured angles in place.
    m->mode = mode;
    if (mode == kAMotorEuler) {
        m->numAxes = 3;
        amotorSetEulerReferences(m);
    }
}

void JointSetAMotorAxis(phJoint* joint, int anum, int rel, float x, float y, float z)
{
    phJointAMotor* m = static_cast<phJointAMotor*>(joint);
    anum = clampAxis(anum);
    storeMotorAxis(joint, &m->rel[anum], m->axes[anum], rel, x, y, z);
    // Either axis may have changed, so both references are taken again, which also moves the zero
    // of angles 0 and 2 to the present pose.
    if (m->mode == kAMotorEuler)
        amotorSetEulerReferences(m);
}

void JointSetAMotorParam(phJoint* joint, int parameter, float value)
{
    phJointAMotor* m = static_cast<phJointAMotor*>(joint);
    motorParameterAxis(m->limitMotors, parameter).set(parameter & 0xFF, value);
}

float JointGetAMotorParam(phJoint* joint, int parameter)
{
    phJointAMotor* m = static_cast<phJointAMotor*>(joint);
    return motorParameterAxis(m->limitMotors, parameter).get(parameter & 0xFF);
}

float JointGetAMotorAngle(phJoint* joint, int anum)
{
    // As of the last measurement; after moving a body, call JointComputeAMotorAngles first.
    return static_cast<phJointAMotor*>(joint)->angles[clampAxis(anum)];
}

// ---- Linear motor ---------------------------------------------------------------------------

void lmotorInit(phJoint* joint)
{
    phJointLMotor* m = static_cast<phJointLMotor*>(joint);
    m->numAxes = 0;
    memset(m->rel, 0, sizeof m->rel);
    memset(m->axes, 0, sizeof m->axes);
    memset(m->offset, 0, sizeof m->offset);
    for (int i = 0; i < 3; i++)
        m->limitMotors[i].init(joint->world);
}

void JointSetLMotorNumAxes(phJoint* joint, int num)
{
    phJointLMotor* m = static_cast<phJointLMotor*>(joint);
    const phBody* b2 = joint->node1.body;
    m->numAxes = num < 0 ? 0 : num > 3 ? 3 : num;
    // In the second body's frame, where the position reads it back.
    jointRecordOffset(joint, b2 ? b2->rotation : nullptr, m->offset);
}

void JointSetLMotorAxis(phJoint* joint, int anum, int rel, float x, float y, float z)
{
    phJointLMotor* m = static_cast<phJointLMotor*>(joint);
    anum = clampAxis(anum);
    storeMotorAxis(joint, &m->rel[anum], m->axes[anum], rel, x, y, z);
}

void JointSetLMotorParam(phJoint* joint, int parameter, float value)
{
    phJointLMotor* m = static_cast<phJointLMotor*>(joint);
    motorParameterAxis(m->limitMotors, parameter).set(parameter & 0xFF, value);
}

float JointGetLMotorParam(phJoint* joint, int parameter)
{
    phJointLMotor* m = static_cast<phJointLMotor*>(joint);
    return motorParameterAxis(m->limitMotors, parameter).get(parameter & 0xFF);
}

float JointGetLMotorPosition(phJoint* joint, int anum)
{
    phJointLMotor* m = static_cast<phJointLMotor*>(joint);
    const phBody* b1 = joint->node0.body;
    const phBody* b2 = joint->node1.body;
    if (!b1)
        return 0.0f;
    anum = clampAxis(anum);
    float a[3], gap[3];
    motorAxisWorld(joint, m->rel[anum], m->axes[anum], a);
    // Takes the same rotation as the recording did. If the offset was (1, 0, 0) and the centres of
    // unturned bodies are now (3, 0, 0) apart, the gap is 2 along x; a pair that turns as one
    // rigid piece stays at 0.
    jointOffsetGap(joint, b2 ? b2->rotation : nullptr, m->offset, gap);
    return phDot3(a, gap);
}

void lmotorGetInfo1(phJoint* joint, phJoint::Info1* info)
{
    phJointLMotor* m = static_cast<phJointLMotor*>(joint);
    info->rowCount = 0;
    info->unboundedRowCount = 0;
    for (int i = 0; i < m->numAxes; i++) {
        phJointLimitMotor& lm = m->limitMotors[i];
        // The position is measured afresh and tested even on a powered axis, for addLimot relies
        // on the state this leaves.
        if (lm.testDistance(JointGetLMotorPosition(joint, i)) || lm.motorFMax > 0.0f)
            info->rowCount++;
    }
}

void lmotorGetInfo2(phJoint* joint, phJoint::Info2* info)
{
    phJointLMotor* m = static_cast<phJointLMotor*>(joint);
    int row = 0;
    for (int i = 0; i < m->numAxes; i++) {
        float a[3];
        motorAxisWorld(joint, m->rel[i], m->axes[i], a);
        row += m->limitMotors[i].addLimot(joint, info, row, a, 0);
    }
}
