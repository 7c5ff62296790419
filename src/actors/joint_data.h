// The joint description scripts and level properties hand a physics actor
// when they ask it to join itself to another actor: the kind of joint, its
// axis and stops, the anchor point in the world and the partner. Scripts
// build it as a value of the class "SJointData" and name the kinds by the
// enumeration "EPhysicsJointType", both declared to the script machine
// (actors/joint_data_script.h). The joints themselves are made by the
// actors (actors/joint_from_data.h).
#pragma once

#include "actorbase/actor_handle.h"
#include "core/math/dirmat.h"
#include "core/math/vector.h"
#include "core/math/xform.h"

enum EPhysicsJointType : s32 {
    ePhysicsJointBasic = 0,
    ePhysicsJointUniversal = 1,
    ePhysicsJointBall = 2,
    ePhysicsJointHinge = 3,
    ePhysicsJointSlider = 4,
    ePhysicsJointFixed = 5,
    ePhysicsJointHinge2 = 6,
    ePhysicsJointMax = 7,   // the number of kinds, not a kind
};

// Compiled scripts address the members by these offsets (48 bytes in all):
// type 0, axis 4, loStop 16, hiStop 20, stopERP 24, stopCFM 28, wPos 32,
// actor 44.
struct SJointData {
    // The script constructor's values: a basic joint, zero axis, stops and
    // anchor, stop ERP 0.8 and CFM 0.2, no partner.
    void setDefaults();
    // wPos becomes the world position of an actor's model tag: the actor's
    // position plus its rotation applied to the tag's translation (the tag
    // in the actor's body frame). False, wPos kept, without a tag.
    bool setPosFromTag(const CVector& actorPos, const CMatrix& actorRotation, const CXForm* tagToBody);

    EPhysicsJointType type;
    CVector axis;
    float loStop;
    float hiStop;
    float stopERP;
    float stopCFM;
    CVector wPos;     // world coordinates
    HActor actor;
};
