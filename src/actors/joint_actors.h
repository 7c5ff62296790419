// The joint actors: invisible markers that join two physics objects, or one
// physics object and the static world, with a joint of the main physics
// world. The actor's position at level load is the anchor and its local x
// axis the hinge's axis. Set-up makes the joints unattached; the first
// processed frame, when the objects have their bodies, attaches them; a
// script's "breakJoint" detaches them and disables the actor; the actor's
// end destroys them.
//
// CHingeActor: a hinge with dry friction, stops, a ratchet, a spring back
// to its first angle, gearing to another hinge, a creak whose pitch follows
// the rate of turn and a click repeated per revolution.
// CFixedJointActor: a rigid weld at the objects' pose when it attaches.
#pragma once

#include "actorbase/actor_base.h"
#include "sound/st_sound_handles.h"

class CPhysicsObject;
struct phJoint;

class CHingeActor : public CActor {
public:
    enum { kFileVersion = 1 };
    // Radians to degrees as the scripts see them (180/π in single precision).
    static constexpr float kDegreesPerRadian = 57.2957763671875f;
    static constexpr float kRadiansPerDegree = 3.14159265f / 180.0f;

    CHingeActor();
    // Destroys both joints and stops the sounds.
    ~CHingeActor() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CHingeActor); }
    // Registers "CHingeActor" under CActor with its 21 properties and its
    // nine script functions.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // New unattached hinge and spring hinge; the objects and the geared
    // hinge resolved; the cues cached. Undrawn, processed.
    bool setup(String& error, CStrList& warnings) override;
    // Attaches on the first frame; then the friction's wake, the ratchet,
    // the gearing, the creak and the clicks.
    void process(float dt) override;
    void stopProcessing(EStopProcessingReason reason) override;

    // Detaches both joints, disables the actor and gives the objects back
    // their collisions with the level.
    void breakJoint();
    void setMinimumRotation(float degrees);
    void setMaximumRotation(float degrees);
    // False, or 0, until the first processed frame attached the hinge.
    bool atMinimumRotation() const;
    bool atMaximumRotation() const;
    float getAngle() const;       // degrees
    float getAngleRate() const;   // degrees a second
    // The hinge's motor holds it with this force (target rate 0).
    void setJointFriction(float value);
    // Turns the actor so that its local x axis lies along the vector; an
    // attached hinge keeps its axis.
    void alignHingeAxis(const CVector& axis);
    // The creak's pitch factor at a rate (degrees a second).
    float bendFrequency(float rate) const;

    phJoint* getHinge() const { return hinge; }
    phJoint* getSpringHinge() const { return springHinge; }
    CPhysicsObject* getObject(int i) const { return i == 0 ? object1 : object2; }
    CHingeActor* getGearHinge() const { return gearHinge; }
    bool isAttachPending() const { return needsAttach; }
    const HSoundInstance& getBendInstance() const { return bendInstance; }
    const HSoundInstance& getCyclicInstance() const { return cyclicInstance; }

    HActor hObject1;
    HActor hObject2;
    bool useDryFriction;
    float maxFrictionForce;
    bool useRotationalLimits;
    float minRot;              // degrees about the hinge's zero angle
    float maxRot;
    s32 ratchet;               // 0 none, 1 the angle may only grow, 2 only shrink
    bool springFlag;
    float springERP;
    float springCFM;
    HActor hHinge;
    float rotationScalar;
    bool collideWithSet;
    DynamicString bentSound;
    float bentLoFreq;
    float bentLoRate;          // degrees a second
    float bentHiFreq;
    float bentHiRate;
    DynamicString cyclicSound;
    s32 cyclicSoundPerRevolution;

private:
    void destroyJoints();
    void attach();
    void playSounds(float rate, float dt);

    HSound bendCue;
    HSoundInstance bendInstance;
    HSound cyclicCue;
    HSoundInstance cyclicInstance;
    phJoint* hinge;
    CPhysicsObject* object1;
    CPhysicsObject* object2;
    bool needsAttach;
    phJoint* springHinge;
    float lastAngle;
    float clickTimer;
    CHingeActor* gearHinge;
};

class CFixedJointActor : public CActor {
public:
    enum { kFileVersion = 1 };

    CFixedJointActor();
    // Destroys the joint.
    ~CFixedJointActor() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CFixedJointActor); }
    // Registers "CFixedJointActor" under CActor with its two properties and
    // its script function.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    bool setup(String& error, CStrList& warnings) override;
    // The first frame welds the objects where they are.
    void process(float dt) override;
    // Detaches the joint and disables the actor.
    void breakJoint();

    phJoint* getJoint() const { return joint; }
    CPhysicsObject* getObject(int i) const { return i == 0 ? object1 : object2; }
    bool isAttachPending() const { return needsAttach; }

    HActor hObject1;
    HActor hObject2;

private:
    void destroyJoint();

    phJoint* joint;
    CPhysicsObject* object1;
    CPhysicsObject* object2;
    bool needsAttach;
};
