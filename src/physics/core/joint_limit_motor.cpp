/*
 * Implements the stop and motor of one joint axis, and the vector, row and pose helpers the joint
 * types share. In a step, testAngle or testDistance compares the position with the stops and
 * leaves limitState and limitError; addLimot later turns these and the motor settings into one
 * solver row, so the test has to be made on the current pose first. The helpers share a sign rule:
 * the first body counts positive, the second negative, and a missing second body means the fixed
 * world.
 */
#include "physics/core/joint_limit_motor.h"

#include <math.h>

#include "core/math/mathutil.h"
#include "physics/core/math_and_rotation.h"

void phJointLimitMotor::init(const phWorld* world)
{
    const float infinity = getInfinityValue();
    motorVel = 0.0f;
    motorFMax = 0.0f;
    // Stops this far out fail jointAngleStopsTested, so a new axis turns freely, and with
    // motorFMax 0 it needs no row.
    loStop = -infinity;
    hiStop = infinity;
    fudgeFactor = 1.0f;
    motorCFM = world ? world->globalCfm : 0.0f;
    stopERP = world ? world->globalErp : 0.0f;
    stopCFM = motorCFM;
    bounce = 0.0f;
    limitState = 0;
    limitError = 0.0f;
}

void phJointLimitMotor::set(int parameter, float value)
{
    switch ((u32)parameter) {
    case kJointParamLoStop:
        loStop = value;
        break;
    case kJointParamHiStop:
        hiStop = value;
        break;
    case kJointParamVel:
        motorVel = value;
        break;
    case kJointParamFMax:
        // A negative force is ignored and the old one kept, since -motorFMax and motorFMax serve
        // as the row's lower and upper limits.
        if (value >= 0.0f)
            motorFMax = value;
        break;
    case kJointParamFudgeFactor:
        // A factor outside 0 to 1 is dropped without notice, while the stops and the motor speed
        // are stored unchecked.
        if (value >= 0.0f && value <= 1.0f)
            fudgeFactor = value;
        break;
    case kJointParamBounce:
        bounce = value;
        break;
    case kJointParamCFM:
        motorCFM = value;
        break;
    case kJointParamStopERP:
        stopERP = value;
        break;
    case kJointParamStopCFM:
        stopCFM = value;
        break;
    default:
        break;
    }
}

float phJointLimitMotor::get(int parameter) const
{
    switch ((u32)parameter) {
    case kJointParamLoStop:
        return loStop;
    case kJointParamHiStop:
        return hiStop;
    case kJointParamVel:
        return motorVel;
    case kJointParamFMax:
        return motorFMax;
    case kJointParamFudgeFactor:
        return fudgeFactor;
    case kJointParamBounce:
        return bounce;
    case kJointParamCFM:
        return motorCFM;
    case kJointParamStopERP:
        return stopERP;
    case kJointParamStopCFM:
        return stopCFM;
    default:
        return 0.0f;
    }
}

int phJointLimitMotor::testAngle(float angle)
{
    // The low stop is tested first, so with equal stops an angle exactly on them gives state 1.
    // With loStop = -1 and angle = -1.2 the error is -0.2. Between the stops limitError keeps its
    // old value, so it counts only while limitState is not 0.
    limitState = 0;
    if (angle <= loStop) {
        limitState = 1;
        limitError = wrapPi(angle - loStop);
    } else if (angle >= hiStop) {
        limitState = 2;
        limitError = wrapPi(angle - hiStop);
    }
    return limitState != 0;
}

int phJointLimitMotor::testDistance(float position)
{
    // Unlike an angle, a distance does not repeat after a turn, so the error is not wrapped.
    limitState = 0;
    if (position <= loStop) {
        limitState = 1;
        limitError = position - loStop;
    } else if (position >= hiStop) {
        limitState = 2;
        limitError = position - hiStop;
    }
    return limitState != 0;
}

int phJointLimitMotor::addLimot(phJoint* joint, phJoint::Info2* info, int row, const float* ax1, int rotational)
{
    // Returns 1 if the row was used and 0 if nothing was written, which callers use to place the
    // next row. ax1 is in world coordinates.
    int powered = motorFMax > 0.0f;
    if (!powered && limitState == 0)
        return 0;
    phBody* b1 = joint->node0.body;
    phBody* b2 = joint->node1.body;
    const float minusAx1[3] = { -ax1[0], -ax1[1], -ax1[2] };
    if (rotational) {
        jointSetRow1(info, row, nullptr, ax1);
        if (b2)
            jointSetRow2(info, row, nullptr, minusAx1);
    } else {
        jointSetRow1(info, row, ax1, nullptr);
        if (b2)
            jointSetRow2(info, row, minusAx1, nullptr);
    }

    // A linear pair of forces acts at the midpoint of the two centres, so
    // that it makes no torque.
    float d[3] = { 0, 0, 0 };
    if (!rotational && b2) {
        const float c[3] = { 0.5f * (b2->position[0] - b1->position[0]), 0.5f * (b2->position[1] - b1->position[1]),
                             0.5f * (b2->position[2] - b1->position[2]) };
        // c runs from the first centre to the midpoint. For the second body both the force and the
        // arm are reversed, so both bodies get the same d: centres 2 apart along x and ax1 = y
        // give c = (1, 0, 0) and d = (0, 0, 1).
        phCross3(d, c, ax1);
        jointSetRow1(info, row, nullptr, d);
        jointSetRow2(info, row, nullptr, d);
    }

    // Equal stops lock the axis: no motor then.
    if (limitState != 0 && loStop == hiStop)
        powered = 0;

    if (powered) {
        info->cfm[row] = motorCFM;
        // Between the stops the row asks for motorVel, and the force limits let the motor fall
        // short of it.
        if (limitState == 0) {
            info->rhs[row] = motorVel;
            info->lowLimit[row] = -motorFMax;
            info->highLimit[row] = motorFMax;
        } else {
            // At a stop the motor pushes directly; the row is the stop's.
            float fm = motorFMax;
            // The first body is pushed against the sign of fm below, so a positive motorVel needs
            // a negative fm. A motor with speed 0 pushes into the stop it has reached.
            if (motorVel > 0.0f || (motorVel == 0.0f && limitState == 2))
                fm = -fm;
            // Driving away from a stop is weakened: at the low stop with motorFMax 10, fudgeFactor
            // 0.5 and a positive speed, fm is -5 and the first body gets +5 along ax1.
            if ((limitState == 1 && motorVel > 0.0f) || (limitState == 2 && motorVel < 0.0f))
                fm *= fudgeFactor;
            if (rotational) {
                BodyAddTorque(b1, -fm * ax1[0], -fm * ax1[1], -fm * ax1[2]);
                if (b2)
                    BodyAddTorque(b2, fm * ax1[0], fm * ax1[1], fm * ax1[2]);
            } else {
                BodyAddForce(b1, -fm * ax1[0], -fm * ax1[1], -fm * ax1[2]);
                if (b2) {
                    BodyAddForce(b2, fm * ax1[0], fm * ax1[1], fm * ax1[2]);
                    BodyAddTorque(b1, -fm * d[0], -fm * d[1], -fm * d[2]);
                    BodyAddTorque(b2, -fm * d[0], -fm * d[1], -fm * d[2]);
                }
            }
        }
    }

    if (limitState != 0) {
        const float infinity = getInfinityValue();
        // The wanted speed goes against the error: -0.2 at the low stop with stepRate 60 and
        // stopERP 0.2 gives 2.4, back into the range.
        info->rhs[row] = -(info->stepRate * stopERP) * limitError;
        // Written after the motor's cfm, so at a stop this value wins.
        info->cfm[row] = stopCFM;
        if (loStop == hiStop) {
            info->lowLimit[row] = -infinity;
            info->highLimit[row] = infinity;
        } else {
            // A stop may push but not pull, so the force has one sign: positive along ax1 at the
            // low stop, negative at the high one.
            if (limitState == 1) {
                info->lowLimit[row] = 0.0f;
                info->highLimit[row] = infinity;
            } else {
                info->lowLimit[row] = -infinity;
                info->highLimit[row] = 0.0f;
            }
            if (bounce > 0.0f) {
                // The rebound counts when it is faster than the error correction. With bounce 0.5
                // and v = -4 at the low stop, newc is 2, which replaces a right side of 1.2 but
                // not one of 2.4.
                const float v = jointRelativeRate(joint, ax1, rotational);
                if (limitState == 1 && v < 0.0f) {
                    const float newc = -bounce * v;
                    if (newc > info->rhs[row])
                        info->rhs[row] = newc;
                } else if (limitState == 2 && v > 0.0f) {
                    const float newc = -bounce * v;
                    if (newc < info->rhs[row])
                        info->rhs[row] = newc;
                }
            }
        }
    }
    return 1;
}

// ---- Shared helpers -----------------------------------------------------------------------

void jointSetVector(float* v, float x, float y, float z)
{
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = 0.0f;
}

bool jointAngleStopsTested(const phJointLimitMotor& lm)
{
    // A low stop at or above -pi or a high stop at or below pi is enough, and loStop above hiStop
    // switches both off.
    return (lm.loStop >= -kJointPi || lm.hiStop <= kJointPi) && lm.loStop <= lm.hiStop;
}

void jointRotate(float* out, const float* R, const float* v)
{
    // R has rows of 4 floats, the last of them unused here. The results wait in locals, so out may
    // be the same array as v.
    const float x = R[0] * v[0] + R[1] * v[1] + R[2] * v[2];
    const float y = R[4] * v[0] + R[5] * v[1] + R[6] * v[2];
    const float z = R[8] * v[0] + R[9] * v[1] + R[10] * v[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void jointRotateBack(float* out, const float* R, const float* v)
{
    const float x = R[0] * v[0] + R[4] * v[1] + R[8] * v[2];
    const float y = R[1] * v[0] + R[5] * v[1] + R[9] * v[2];
    const float z = R[2] * v[0] + R[6] * v[1] + R[10] * v[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void setAnchors(phJoint* joint, float x, float y, float z, float* anchor1, float* anchor2)
{
    const phBody* b1 = joint->node0.body;
    const phBody* b2 = joint->node1.body;
    if (!b1)
        return;
    // Each body stores the same world point in its own frame, so the joint starts with no gap
    // between the anchors.
    const float d1[3] = { x - b1->position[0], y - b1->position[1], z - b1->position[2] };
    jointRotateBack(anchor1, b1->rotation, d1);
    if (b2) {
        const float d2[3] = { x - b2->position[0], y - b2->position[1], z - b2->position[2] };
        jointRotateBack(anchor2, b2->rotation, d2);
    } else {
        anchor2[0] = x;
        anchor2[1] = y;
        anchor2[2] = z;
    }
    anchor1[3] = 0.0f;
    anchor2[3] = 0.0f;
}

void setAxes(phJoint* joint, float x, float y, float z, float* axis1, float* axis2)
{
    const phBody* b1 = joint->node0.body;
    const phBody* b2 = joint->node1.body;
    if (!b1)
        return;
    // Normalised here because the rows use the stored axes as unit vectors.
    float q[4] = { x, y, z, 0.0f };
    Normalize3(q);
    if (axis1) {
        jointRotateBack(axis1, b1->rotation, q);
        axis1[3] = 0.0f;
    }
    if (axis2) {
        if (b2)
            jointRotateBack(axis2, b2->rotation, q);
        else {
            axis2[0] = q[0];
            axis2[1] = q[1];
            axis2[2] = q[2];
        }
        axis2[3] = 0.0f;
    }
}

void jointSetRow1(phJoint::Info2* info, int r, const float* l, const float* a)
{
    // A null part leaves its entries as they are, so callers that pass null count on them being 0
    // or set by an earlier call.
    const int at = r * info->rowSkip;
    for (int k = 0; k < 3; k++) {
        if (l)
            info->jLinear1[at + k] = l[k];
        if (a)
            info->jAngular1[at + k] = a[k];
    }
}

void jointSetRow2(phJoint::Info2* info, int r, const float* l, const float* a)
{
    const int at = r * info->rowSkip;
    for (int k = 0; k < 3; k++) {
        if (l)
            info->jLinear2[at + k] = l[k];
        if (a)
            info->jAngular2[at + k] = a[k];
    }
}

void setFixedOrientation(phJoint* joint, phJoint::Info2* info, const float* qrel, int startRow)
{
    const phBody* b1 = joint->node0.body;
    const phBody* b2 = joint->node1.body;
    for (int k = 0; k < 3; k++) {
        float unit[3] = { 0, 0, 0 };
        unit[k] = 1.0f;
        jointSetRow1(info, startRow + k, nullptr, unit);
        if (b2) {
            unit[k] = -1.0f;
            jointSetRow2(info, startRow + k, nullptr, unit);
        }
    }
    float qerr[4];
    if (b2) {
        float qq[4];
        phQMultiply1(qq, b1->quaternion, b2->quaternion);
        phQMultiply2(qerr, qq, qrel);
    } else {
        phQMultiply3(qerr, b1->quaternion, qrel);
    }
    // The shorter way round.
    if (qerr[0] < 0.0f) {
        qerr[1] = -qerr[1];
        qerr[2] = -qerr[2];
        qerr[3] = -qerr[3];
    }
    float e[3];
    jointRotate(e, b1->rotation, qerr + 1);
    // The vector part is the axis times sin(angle / 2), about half the angle when small, hence the
    // 2: for 0.2 radians, 2 * 0.09983 = 0.1997.
    const float k = 2.0f * info->stepRate * info->erp;
    for (int i = 0; i < 3; i++)
        info->rhs[startRow + i] = k * e[i];
}

void jointRelativeRotation(phJoint* joint, float* qrel)
{
    const phBody* b1 = joint->node0.body;
    const phBody* b2 = joint->node1.body;
    if (!b1)
        return;
    if (b2) {
        phQMultiply1(qrel, b1->quaternion, b2->quaternion);
    } else {
        qrel[0] = b1->quaternion[0];
        qrel[1] = -b1->quaternion[1];
        qrel[2] = -b1->quaternion[2];
        qrel[3] = -b1->quaternion[3];
    }
}

float jointHingeAngle(const float* qr, const float* axis)
{
    // 2pi and pi as single-precision values.
    const float kTwoPi = 6.2831855f;
    const float kHalfTurn = 3.1415927f;
    const float c = qr[0];
    const float s = sqrtf(qr[1] * qr[1] + qr[2] * qr[2] + qr[3] * qr[3]);
    // s is never negative, so the direction comes from comparing the vector part with axis. A
    // quarter turn about axis has c = s = 0.707 and returns -pi/2. The opposite turn gives theta =
    // 3pi/2, which wraps to -pi/2 and returns pi/2.
    float theta = phDot3(qr + 1, axis) >= 0.0f ? 2.0f * atan2f(s, c) : 2.0f * atan2f(s, -c);
    if (theta > kHalfTurn)
        theta -= kTwoPi;
    return -theta;
}

void jointAnchorWorld(const phBody* body, const float* anchor, float* out)
{
    if (!body) {
        out[0] = anchor[0];
        out[1] = anchor[1];
        out[2] = anchor[2];
        return;
    }
    jointRotate(out, body->rotation, anchor);
    out[0] += body->position[0];
    out[1] += body->position[1];
    out[2] += body->position[2];
}

void jointPointRows(phJoint* joint, phJoint::Info2* info, const float* anchor1, const float* anchor2, float k)
{
    const phBody* b1 = joint->node0.body;
    const phBody* b2 = joint->node1.body;
    float a1[3], a2[3];
    jointRotate(a1, b1->rotation, anchor1);
    if (b2)
        jointRotate(a2, b2->rotation, anchor2);
    for (int r = 0; r < 3; r++) {
        float unit[3] = { 0, 0, 0 };
        unit[r] = 1.0f;
        // J . w = (w x a1)_r, that is (a1 x e_r) . w.
        float angular[3];
        phCross3(angular, a1, unit);
        jointSetRow1(info, r, unit, angular);
        if (b2) {
            unit[r] = -1.0f;
            // J . w = -(w x a2)_r = (e_r x a2) . w.
            float angular2[3];
            float e[3] = { 0, 0, 0 };
            e[r] = 1.0f;
            phCross3(angular2, e, a2);
            jointSetRow2(info, r, unit, angular2);
        }
    }
    for (int r = 0; r < 3; r++) {
        // Without a second body anchor2 is already a world point. A target of 1.0, a first anchor
        // at 0.9 and k = 12 ask for a closing speed of 1.2.
        const float target = b2 ? a2[r] + b2->position[r] : anchor2[r];
        info->rhs[r] = k * (target - a1[r] - b1->position[r]);
    }
}

float jointRelativeRate(const phJoint* joint, const float* a, int angular)
{
    const phBody* b1 = joint->node0.body;
    const phBody* b2 = joint->node1.body;
    float rate = phDot3(a, angular ? b1->angularVel : b1->linearVel);
    if (b2)
        rate -= phDot3(a, angular ? b2->angularVel : b2->linearVel);
    return rate;
}

void jointAnchorGetter(const phJoint* joint, const float* anchor1, const float* anchor2, int second, float* result)
{
    // A reversed joint keeps the anchor asked for as first under node1, so the choice is flipped.
    if (joint->flags & kJointReversed)
        second = !second;
    if (second)
        jointAnchorWorld(joint->node1.body, anchor2, result);
    else
        jointAnchorWorld(joint->node0.body, anchor1, result);
}

void jointRecordOffset(const phJoint* joint, const float* R, float* offset)
{
    const phBody* b1 = joint->node0.body;
    const phBody* b2 = joint->node1.body;
    if (!b1)
        return;
    if (b2) {
        const float d[3] = { b1->position[0] - b2->position[0], b1->position[1] - b2->position[1],
                             b1->position[2] - b2->position[2] };
        // R chooses the frame the offset is kept in, and jointOffsetGap needs the same frame to
        // give a gap of 0 for an unmoved pose.
        jointRotateBack(offset, R, d);
    } else {
        offset[0] = b1->position[0];
        offset[1] = b1->position[1];
        offset[2] = b1->position[2];
    }
    offset[3] = 0.0f;
}

void jointOffsetGap(const phJoint* joint, const float* R, const float* offset, float* gap)
{
    const phBody* b1 = joint->node0.body;
    const phBody* b2 = joint->node1.body;
    if (b2) {
        float o[3];
        jointRotate(o, R, offset);
        // The gap points from the wanted place of the first body to its present one, so a
        // correction has to go against it.
        for (int k = 0; k < 3; k++)
            gap[k] = b1->position[k] - b2->position[k] - o[k];
    } else {
        for (int k = 0; k < 3; k++)
            gap[k] = b1->position[k] - offset[k];
    }
}
