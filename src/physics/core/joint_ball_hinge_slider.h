// Ball, hinge and slider joints.
//
// The ball joint keeps an anchor point of both bodies together and leaves
// rotation free; the hinge adds two rows that keep an axis of both bodies
// aligned, leaving one rotation with an optional stop or motor about it;
// the slider locks the relative rotation and two directions of relative
// motion, leaving one translation along its axis, with an optional stop or
// motor along it. Anchors and axes are given in world coordinates once the
// joint is attached; without a second body the second anchor and axis are
// world values.
#pragma once

#include "physics/core/joint_limit_motor.h"

struct phJointBall : phJoint {
    float anchor1[4];     // first body's frame
    float anchor2[4];     // second body's frame, or a world point
};

struct phJointHinge : phJoint {
    float anchor1[4];
    float anchor2[4];
    float axis1[4];       // first body's frame
    float axis2[4];       // second body's frame, or world
    float relRotation[4]; // the relative rotation at angle 0
    phJointLimitMotor limitMotor;
};

struct phJointSlider : phJoint {
    float axis1[4];       // first body's frame
    float relRotation[4];
    // The first body's centre in the second body's frame when the axis was
    // set, or its world position without a second body.
    float offset[4];
    phJointLimitMotor limitMotor;
};

extern const phJointVtable __ball_vtable;
extern const phJointVtable __hinge_vtable;
extern const phJointVtable __slider_vtable;

phJoint* JointCreateBall(phWorld* world, phJointGroup* group);
phJoint* JointCreateHinge(phWorld* world, phJointGroup* group);
phJoint* JointCreateSlider(phWorld* world, phJointGroup* group);

void ballInit(phJoint* joint);
void ballGetInfo1(phJoint* joint, phJoint::Info1* info);
// The three point rows; the joint's own ERP and CFM apply when 0 or more.
void ballGetInfo2(phJoint* joint, phJoint::Info2* info);
void JointSetBallAnchor(phJoint* joint, float x, float y, float z);
// Stores the point as the second anchor as it is (second body's frame, or
// world); the ragdolls drag bones by it.
void JointSetBallAnchorX(phJoint* joint, float x, float y, float z);
// World positions of the first and second anchors (swapped on a reversed
// joint, so the single body's answers where it was given).
void JointGetBallAnchor(phJoint* joint, float* result);
void JointGetBallAnchor2(phJoint* joint, float* result);

void hingeInit(phJoint* joint);
// 5 rows, 6 with a motor or at a stop; the stops are tested only when one
// lies within ±pi and low <= high.
void hingeGetInfo1(phJoint* joint, phJoint::Info1* info);
void hingeGetInfo2(phJoint* joint, phJoint::Info2* info);
// The setters store the current relative rotation as angle 0.
void JointSetHingeAnchor(phJoint* joint, float x, float y, float z);
void JointSetHingeAnchorX(phJoint* joint, float x, float y, float z);
void JointSetHingeAxis(phJoint* joint, float x, float y, float z);
void JointGetHingeAnchor(phJoint* joint, float* result);
void JointGetHingeAnchor2(phJoint* joint, float* result);
void JointSetHingeParam(phJoint* joint, int parameter, float value);
float JointGetHingeParam(phJoint* joint, int parameter);
// Radians; a right-handed turn of the second body about the axis counts
// negative. 0 without a first body.
float JointGetHingeAngle(phJoint* joint);
float JointGetHingeAngleRate(phJoint* joint);
// The angle of the hinge's current relative rotation, before the reversed
// flag's negation.
float hingeAngle(const phJointHinge* hinge);

void sliderInit(phJoint* joint);
// 5 rows, 6 with a motor or at a stop; the stops are tested only when one
// is finite and low <= high.
void sliderGetInfo1(phJoint* joint, phJoint::Info1* info);
void sliderGetInfo2(phJoint* joint, phJoint::Info2* info);
// Stores the axis, the relative rotation and the offset of position 0.
void JointSetSliderAxis(phJoint* joint, float x, float y, float z);
// Along the axis from where the axis was set.
float JointGetSliderPosition(phJoint* joint);
float JointGetSliderPositionRate(phJoint* joint);
void JointSetSliderParam(phJoint* joint, int parameter, float value);
float JointGetSliderParam(phJoint* joint, int parameter);
