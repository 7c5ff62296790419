// One joint of the main physics world built from a joint description
// (actors/joint_data.h): the joint a script or a level property asks
// a physics actor for. The actor's body is the first body; the
// description's partner actor gives the second (its body woken), or the
// static world when it has none. Stops in degrees become radians for a
// hinge; a slider's are distances. A universal joint's axes lie across the
// line to the partner (or from the body's centre to the anchor), so that it
// swings but does not twist about that line.
#pragma once

#include "core/math/dirmat.h"
#include "core/math/vector.h"

class CActor;
struct SJointData;
struct phBody;
struct phJoint;

struct SJointOwner {
    CActor* actor;        // the joint's actor
    phBody* body;         // the first body
    CVector position;     // the actor's position
    CMatrix dirMat;       // the actor's rotation: the description's axis is in its frame
    CVector centre;       // the world position of the body's centre of mass
    bool wakePartner;     // the partner's body is enabled
    const char* invalidType;  // the fatal messages, formatted
    const char* failed;
};

// Null for a null description or an owner without a body. A kind outside
// the seven and a joint the world cannot make are fatal.
phJoint* createJointFromData(const SJointOwner& owner, const SJointData& data);

// The universal joint's two axes for the direction d (any length; zero
// gives the world's x and y).
void universalJointAxes(const CVector& d, CVector& axis1, CVector& axis2);

// Wakes the joint's bodies, or keeps awake ones from falling asleep at
// once: called as a joint lets go, so that a body held still by it (and
// asleep, or about to be) falls or swings free.
void wakeJointBodies(phJoint* joint);
