// The universal joint actor: joins two bodies of the level (or one to the
// world) with a universal joint, two hinge axes at right angles through one
// anchor. Its position is the anchor and its local X and Y axes are the
// two hinge axes, both limited to the same stops. It may damp the joined
// bodies, breaks under a load beyond its threshold or when a script asks,
// and plays a bend sound whose pitch follows how fast it bends. It draws
// nothing.
//
// The objects it joins are the level's physics objects; a box actor, which
// has a body of the main world, may be joined as well.
#pragma once

#include "actorbase/actor_base.h"
#include "physics/core/velocity.h"
#include "sound/st_sound_handles.h"

struct phJoint;

class CUniversalJointActor : public CActor {
public:
    enum { kFileVersion = 1 };
    // Each frame the joined bodies keep this much of their velocity.
    static constexpr float kDampen = 0.98f;

    CUniversalJointActor();
    // Destroys the joint.
    ~CUniversalJointActor() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CUniversalJointActor); }
    // Registers "CUniversalJointActor" under CActor with its eleven
    // properties and its script function.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // A new joint in the main world, attached in the first processed frame;
    // the objects that can take part; the bend sound.
    bool setup(String& error, CStrList& warnings) override;
    // The break test, the attachment, the damping and the bend sound.
    void process(float dt) override;

    // Detaches the joint from both bodies for good and disables the actor.
    void breakJoint();
    // Whether the actor is one a joint can take: a physics object or a box.
    static bool isJoinable(const CActor* actor);
    // The frequency of the bend sound at a rate in degrees per second.
    float bendFrequency(float rate) const;

    phJoint* getJoint() const { return joint; }
    CActor* getObject(int i) const { return objects[i]; }
    bool isAttachPending() const { return attachPending; }
    JointFeedback& getFeedback() { return feedback; }
    const HSoundInstance& getBendInstance() const { return bendInstance; }

    HActor hObject1;
    HActor hObject2;
    float minRot;   // degrees
    float maxRot;
    float maxBreakVelocity;
    bool dampenMe;
    DynamicString bentSound;
    float bentLoFreq;
    s32 bentLoRate;   // degrees per second
    float bentHiFreq;
    s32 bentHiRate;

private:
    void destroyJoint();
    void detachJoint();

    HSound bendSfx;
    HSoundInstance bendInstance;
    phJoint* joint;
    CActor* objects[2];
    bool attachPending;
    JointFeedback feedback;
};
