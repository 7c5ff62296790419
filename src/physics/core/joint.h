// The joint types' records. A contact joint carries one contact point with
// its own surface parameters; the physics world makes one per point a
// collider reports, in the contact groups of its joint group.
#pragma once

#include "console/types.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/velocity.h"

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
