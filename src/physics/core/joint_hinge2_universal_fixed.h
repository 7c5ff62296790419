// Hinge-2, universal and fixed joints.
//
// The hinge-2 joint is two hinges in series (a wheel on its steering axis)
// with a soft suspension row along the first axis; the universal joint
// holds two axes of the bodies at right angles about a shared anchor, each
// axis with its own stop and motor; the fixed joint holds both the relative
// position and the relative orientation, with a stiffness of its own.
#pragma once

#include "physics/core/joint_limit_motor.h"

struct phJointHinge2 : phJoint {
    float anchor1[4];
    float anchor2[4];
    float axis1[4];        // first axis and suspension direction, first body's frame
    float axis2[4];        // second axis, second body's frame (world without one)
    float cos0;            // of the wanted angle between the axes; never set, so 0
    float sin0;
    // First body's frame, spanning the plane across the first axis: the
    // first angle is measured in it.
    float refVector1[4];
    float refVector2[4];
    phJointLimitMotor limitMotor1;
    phJointLimitMotor limitMotor2;   // the second axis has no stops, only a motor
    float suspensionErp;
    float suspensionCfm;
};

struct phJointUniversal : phJoint {
    float anchor1[4];
    float anchor2[4];
    float axis1[4];        // first body's frame
    float axis2[4];        // second body's frame (world without one)
    // The joint's cross relative to each body when the anchor or an axis
    // was last set: the angles' zero.
    float relRotation1[4];
    float relRotation2[4];
    phJointLimitMotor limitMotor1;
    phJointLimitMotor limitMotor2;
};

struct phJointFixed : phJoint {
    float relRotation[4];  // the relative rotation to hold
    // With a second body the first body's centre less the second's, in the
    // first body's frame; else the first body's world position.
    float offset[4];
};

extern const phJointVtable __universal_vtable;
extern const phJointVtable __hinge2_vtable;
extern const phJointVtable __fixed_vtable;

phJoint* JointCreateHinge2(phWorld* world, phJointGroup* group);
phJoint* JointCreateUniversal(phWorld* world, phJointGroup* group);
phJoint* JointCreateFixed(phWorld* world, phJointGroup* group);

void hinge2Init(phJoint* joint);
// 4 rows, one more for the first axis at a stop or powered and one for a
// powered second axis.
void hinge2GetInfo1(phJoint* joint, phJoint::Info1* info);
void hinge2GetInfo2(phJoint* joint, phJoint::Info2* info);
// The anchor, then the reference vectors of the first angle.
void JointSetHinge2Anchor(phJoint* joint, float x, float y, float z);
// The axes, each followed by the reference vectors.
void JointSetHinge2Axis1(phJoint* joint, float x, float y, float z);
void JointSetHinge2Axis2(phJoint* joint, float x, float y, float z);
// 0x100 to 0x1FF: parameter (number AND 0xFF) of the second axis.
void JointSetHinge2Param(phJoint* joint, int parameter, float value);
float JointGetHinge2Param(phJoint* joint, int parameter);
// The suspension row's softness.
void JointSetHinge2Suspension(phJoint* joint, float erp, float cfm);
// The angle about the first axis; 0 without a first body.
float JointGetHinge2Angle1(phJoint* joint);

void universalInit(phJoint* joint);
// 4 rows, one more for each axis at a stop or powered.
void universalGetInfo1(phJoint* joint, phJoint::Info1* info);
void universalGetInfo2(phJoint* joint, phJoint::Info2* info);
// Each setter then stores the current relative rotations as angles 0.
void JointSetUniversalAnchor(phJoint* joint, float x, float y, float z);
void JointSetUniversalAnchorX(phJoint* joint, float x, float y, float z);
// On a reversed joint the first axis setter writes axis2 and the second
// axis1, so each axis stays with the body it was given for.
void JointSetUniversalAxis1(phJoint* joint, float x, float y, float z);
void JointSetUniversalAxis2(phJoint* joint, float x, float y, float z);
void JointGetUniversalAnchor(phJoint* joint, float* result);
void JointGetUniversalAnchor2(phJoint* joint, float* result);
// 0x100 to 0x1FF: parameter (number AND 0xFF) of the second axis; any other
// number goes to the first axis unchanged (so 0x200 + n is ignored).
void JointSetUniversalParam(phJoint* joint, int parameter, float value);
float JointGetUniversalParam(phJoint* joint, int parameter);
// The two angles from the stored zero; both 0 without a first body.
void universalAngles(phJointUniversal* joint, float* angle1, float* angle2);
float JointGetUniversalAngle1(phJoint* joint);
float JointGetUniversalAngle2(phJoint* joint);
float JointGetUniversalAngle1Rate(phJoint* joint);
float JointGetUniversalAngle2Rate(phJoint* joint);

void fixedInit(phJoint* joint);
void fixedGetInfo1(phJoint* joint, phJoint::Info1* info);
// Six rows; the joint's own ERP and CFM apply when 0 or more.
void fixedGetInfo2(phJoint* joint, phJoint::Info2* info);
// Stores the joint's ERP and CFM (negative: the step's), then the current
// relative pose as the one to hold.
void JointSetFixed(phJoint* joint, float erp, float cfm);
