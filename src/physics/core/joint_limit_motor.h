// Stops and motors of a joint axis, and the helpers the joint types share.
//
// Every joint axis that can be limited or driven carries a
// phJointLimitMotor: a pair of stops, a motor (a wanted speed reached with a
// bounded force), the softness of the stops and the bounce off them. It adds
// at most one row per axis: the stop's row when the axis is at or beyond a
// stop, else the motor's when the motor is on. At a stop the motor pushes
// through direct forces on the bodies instead.
//
// The shared helpers turn a world anchor or axis into the two bodies'
// frames and write the three angular rows that hold a relative orientation.
// A joint's first body is always present once attached; a missing second
// body stands for the static world, and then second anchors and axes are
// world values.
#pragma once

#include "console/types.h"
#include "physics/core/velocity.h"

// Parameter numbers of the Joint*Param setters and getters. The motor
// joints take the axis in bits 8 and up; the universal joint's second axis
// is 0x100 + n.
enum {
    kJointParamLoStop = 0,
    kJointParamHiStop = 1,
    kJointParamVel = 2,
    kJointParamFMax = 3,          // stored only when >= 0
    kJointParamFudgeFactor = 4,   // stored only when within 0..1
    kJointParamBounce = 5,
    kJointParamCFM = 6,           // the motor row's
    kJointParamStopERP = 7,
    kJointParamStopCFM = 8,
    kJointParamCount = 9,
};

struct phJointLimitMotor {
    float motorVel;       // wanted relative speed (rad/s or units/s)
    float motorFMax;      // 0: no motor
    float loStop;         // minus infinity: none
    float hiStop;         // infinity: none
    float fudgeFactor;    // scales the direct push when driving away from a stop
    float motorCFM;
    float stopERP;
    float stopCFM;
    float bounce;         // restitution off a stop
    s32 limitState;       // 0 free, 1 at or beyond the low stop, 2 the high one
    float limitError;     // position - stop

    // The defaults: no stops, no motor, fudge 1, the world's current ERP
    // and CFM.
    void init(const phWorld* world);
    // Stores a parameter by its number; other numbers (negative ones too)
    // and out-of-range FMax and fudge values are ignored.
    void set(int parameter, float value);
    // 0 for a number outside the table.
    float get(int parameter) const;
    // Sets limitState and limitError from an angle (the error wrapped into
    // -pi..pi) and answers whether a stop is active.
    int testAngle(float angle);
    // The same for a distance, without wrapping.
    int testDistance(float position);
    // Writes the row of this axis at row, ax1 its unit world direction,
    // rotational 1 for an angle; 1 when a row was written.
    int addLimot(phJoint* joint, phJoint::Info2* info, int row, const float* ax1, int rotational);
};

// The world point (x, y, z) in the first body's frame and in the second's
// (the world point itself without a second body). Nothing without a first
// body.
void setAnchors(phJoint* joint, float x, float y, float z, float* anchor1, float* anchor2);
// The normalised world direction in the first body's frame and in the
// second's (world without one); either output may be null. Nothing without
// a first body.
void setAxes(phJoint* joint, float x, float y, float z, float* axis1, float* axis2);
// Three angular rows from startRow holding conj(q1) q2 (conj(q1) with one
// body) at qrel.
void setFixedOrientation(phJoint* joint, phJoint::Info2* info, const float* qrel, int startRow);

// Helpers of the joint types' rows and getters.
// pi as the single-precision value the stop ranges are compared with.
const float kJointPi = 3.1415927f;
// (x, y, z, 0).
void jointSetVector(float* v, float x, float y, float z);
// Whether an angle's stop pair lies within one turn (one stop within ±pi)
// and is ordered: only then do the hinge-like joints test it.
bool jointAngleStopsTested(const phJointLimitMotor& lm);
// out = R v and out = Rᵀ v for a body rotation.
void jointRotate(float* out, const float* R, const float* v);
void jointRotateBack(float* out, const float* R, const float* v);
// The relative rotation stored by the setters: conj(q1) q2, or conj(q1)
// with one body. Nothing without a first body.
void jointRelativeRotation(phJoint* joint, float* qrel);
// The angle about axis (first body's frame) of a relative rotation qr,
// negated so that a right-handed turn of the second body counts negative.
float jointHingeAngle(const float* qr, const float* axis);
// The world position of a body-frame anchor, or of a world anchor without
// a body.
void jointAnchorWorld(const phBody* body, const float* anchor, float* out);
// a . v1 - a . v2 (the second term with a second body) of the bodies'
// angular velocities, or of their linear ones.
float jointRelativeRate(const phJoint* joint, const float* a, int angular);
// The world position of the first anchor (second 0) or of the second,
// swapped on a reversed joint so that the single body's answers where it
// was given.
void jointAnchorGetter(const phJoint* joint, const float* anchor1, const float* anchor2, int second, float* result);
// The first body's centre less the second's in the frame of R, or the
// first body's world position without a second body: the zero that
// jointOffsetGap measures from. Nothing without a first body.
void jointRecordOffset(const phJoint* joint, const float* R, float* offset);
// How far the first body is from that zero: p1 - p2 - R offset, or
// p1 - offset without a second body.
void jointOffsetGap(const phJoint* joint, const float* R, const float* offset, float* gap);
// Row r's first-body blocks: linear l, angular a (either may be null).
void jointSetRow1(phJoint::Info2* info, int r, const float* l, const float* a);
// Row r's second-body blocks.
void jointSetRow2(phJoint::Info2* info, int r, const float* l, const float* a);
// The three rows that hold the first body's anchor a1 (R1 anchor1) on the
// second's a2 (R2 anchor2), or on the world point anchor2 without a second
// body, corrected at k x the gap.
void jointPointRows(phJoint* joint, phJoint::Info2* info, const float* anchor1, const float* anchor2, float k);
