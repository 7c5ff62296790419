// Angular and linear motor joints.
//
// Neither adds a positional constraint of its own: each drives or limits
// relative motion along up to three axes, each axis with its own stops and
// motor. The angular motor acts on relative rotation about axes the user
// gives, or about the three axes of an Euler-angle decomposition whose
// angles it measures itself (characters hold themselves upright with one);
// the linear motor acts on relative translation and measures the position
// along each axis from a reference recorded when its axis count is set.
//
// An axis's anchoring rel is 0 for a world axis, 1 for an axis fixed in the
// first body and 2 for one fixed in the second. Motor parameters take the
// axis in bits 8 and up (0x000 + n, 0x100 + n, 0x200 + n; others clamped).
#pragma once

#include "physics/core/joint_limit_motor.h"

enum {
    kAMotorUser = 0,   // the user's axes; angles are not measured
    kAMotorEuler = 1,  // axis 0 on the first body, axis 2 on the second, axis 1 across
};

struct phJointAMotor : phJoint {
    s32 numAxes;
    s32 mode;
    s32 rel[3];
    float axes[3][4];            // each in the frame its rel names
    phJointLimitMotor limitMotors[3];
    float angles[3];             // Euler mode: measured by the row count
    // Euler mode: axis 2 when the references were set, in the first body's
    // frame, and axis 0 in the second body's (world with one body).
    float reference1[4];
    float reference2[4];
};

struct phJointLMotor : phJoint {
    s32 numAxes;
    s32 rel[3];
    float axes[3][4];
    // Position 0: with a second body the first body's centre less the
    // second's in the second body's frame; else the first body's position.
    float offset[4];
    phJointLimitMotor limitMotors[3];
};

extern const phJointVtable __amotor_vtable;
extern const phJointVtable __lmotor_vtable;

phJoint* JointCreateAMotor(phWorld* world, phJointGroup* group);
phJoint* JointCreateLMotor(phWorld* world, phJointGroup* group);

void amotorInit(phJoint* joint);
// Measures the Euler angles first; one row per axis at a stop or powered.
void amotorGetInfo1(phJoint* joint, phJoint::Info1* info);
void amotorGetInfo2(phJoint* joint, phJoint::Info2* info);
// Euler mode keeps 3 whatever is passed; else clamped to 0..3.
void JointSetAMotorNumAxes(phJoint* joint, int num);
// Euler mode sets 3 axes and the reference vectors.
void JointSetAMotorMode(phJoint* joint, int mode);
// anum clamped to 0..2; rel 2 without a second body becomes 1; a body-fixed
// axis of a missing body is stored as the world direction.
void JointSetAMotorAxis(phJoint* joint, int anum, int rel, float x, float y, float z);
void JointSetAMotorParam(phJoint* joint, int parameter, float value);
float JointGetAMotorParam(phJoint* joint, int parameter);
// anum clamped to 0..2.
float JointGetAMotorAngle(phJoint* joint, int anum);
// Euler mode: the world axes and the three angles; nothing in user mode.
void JointComputeAMotorAngles(phJoint* joint);
void amotorComputeGlobalAxes(phJointAMotor* motor, float ax[3][4]);
void amotorComputeEulerAngles(phJointAMotor* motor, float ax[3][4]);

void lmotorInit(phJoint* joint);
void lmotorGetInfo1(phJoint* joint, phJoint::Info1* info);
void lmotorGetInfo2(phJoint* joint, phJoint::Info2* info);
// Clamped to 0..3; with a first body records position 0.
void JointSetLMotorNumAxes(phJoint* joint, int num);
void JointSetLMotorAxis(phJoint* joint, int anum, int rel, float x, float y, float z);
void JointSetLMotorParam(phJoint* joint, int parameter, float value);
float JointGetLMotorParam(phJoint* joint, int parameter);
// Along axis anum (clamped to 0..2) from position 0; 0 without a first body.
float JointGetLMotorPosition(phJoint* joint, int anum);
