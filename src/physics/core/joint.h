// The joint types' records. A contact joint carries one contact point with
// its own surface parameters; the physics world makes one per point a
// collider reports, in the contact groups of its joint group.
#pragma once

#include "console/types.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/velocity.h"

// Mode bits of a contact's surface: which of its parameters apply. Bits
// 0x0200, 0x0400, 0x0800 and those above 0x2000 do nothing.
enum : s32 {
    kContactFriction2 = 0x0001,        // the second friction row bounded by friction2
    kContactFrictionDir1 = 0x0002,     // the first friction direction is frictionDir1
    kContactBounce = 0x0004,
    kContactNormalErp = 0x0008,        // the normal row uses normalErp
    kContactNormalCfm = 0x0010,        // the normal row's CFM is normalCfm
    kContactSurfaceSpeed1 = 0x0020,    // the first friction row aims at surfaceSpeed1
    kContactSurfaceSpeed2 = 0x0040,
    kContactFrictionCfm1 = 0x0080,     // the first friction row's CFM is frictionCfm1
    kContactFrictionCfm2 = 0x0100,
    kContactScaledFriction1 = 0x1000,  // the first friction row bounded by friction x the normal force
    kContactScaledFriction2 = 0x2000,
};

// The surface parameters of one contact; its mode bits say which of them
// apply.
struct ContactSurface {
    s32 mode;
    float friction;          // infinity: without bound
    float friction2;
    float bounce;            // restitution, 0 to 1
    float bounceMinSpeed;    // approach speed bounce needs; negative: none
    float normalErp;
    float normalCfm;
    float surfaceSpeed1;
    float surfaceSpeed2;
    float frictionCfm1;
    float frictionCfm2;
};

// One contact point with its surface parameters.
struct Contact {
    // The point in the frames of the first and second geom when the joint
    // was made (the world point for a geom without a pose): the physics
    // world matches a new contact with the last step's by them.
    float localPos1[4];
    float localPos2[4];
    float frictionDir1[4];   // a unit vector in the contact plane
    ContactGeom geom;        // the normal points towards the first body
    ContactSurface surface;
};

// The contact joint: the joint base, then its own copy of the contact.
struct phJointContact : phJoint {
    s32 savedRowCount;       // rows of its last row computation
    Contact contact;
};

// The contact joints of a contact group, which follow it in its arena.
inline phJointContact* contactGroupJoints(phJointContactGroup* group)
{
    return (phJointContact*)(group + 1);
}
inline const phJointContact* contactGroupJoints(const phJointContactGroup* group)
{
    return (const phJointContact*)(group + 1);
}

// The contact joint's type (number 5). Its rows: a normal row that only
// pushes, corrected beyond a depth of 0.04 at most at 30 units a second and
// raised to bounce, and two friction rows in the contact plane.
extern const phJointVtable __contact_vtable;

// Does nothing: the creator copies the contact into the joint.
void contactInit(phJoint* joint);
// Clamps negative friction values to 0 in the joint's copy and reports 1 to
// 3 rows, those of infinite friction unbounded.
void contactGetInfo1(phJoint* joint, phJoint::Info1* info);
// Writes all three rows (normal, first and second friction direction) into
// the solver's arrays; the entries it does not write keep their presets.
void contactGetInfo2(phJoint* joint, phJoint::Info2* info);
// The friction directions chosen from the unit normal n alone: t1 and
// t2 = n x t1 in the contact plane.
void contactFrictionDirections(const float* n, float* t1, float* t2);
