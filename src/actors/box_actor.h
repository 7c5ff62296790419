// The box actor: one free rigid body of the main physics world with the
// level's model drawn on it. Its collision geoms are a primitive fitted to
// the model's box or the model's own collision parts (physics/world/
// geomutil.h); its weight is in pounds, its surface material and ground
// type go to every geom. After each physics step the body's pose becomes
// the actor's. The body sleeps from set-up until a contact, an impulse,
// damage or a script wakes it.
//
// Fast contacts sound as impacts or scrapes, a round box rolling while it
// touches something plays its tumble sound; impulses from other actors and
// the water's lift (a damped spring at the box's waterline) reach the body
// through its force callback. One anchor joint from the box's properties
// and up to three script joints hold it to other bodies or the world. Its
// save state adds the body's motion and the sound timers to the actor's.
#pragma once

#include "actorbase/actor_base.h"
#include "actors/joint_data.h"
#include "core/timefact.h"
#include "render/resources/model_instance.h"
#include "sound/st_sound_handles.h"

class CGeomContainer;
struct phBody;
struct phJoint;
struct phJointContactGroup;

// What a contact tells a box of an impact (filled by the contact handler).
struct SImpactInfo {
    CVector point;             // world space
    float speedSq;             // of the two bodies' points against each other
    int groundType;            // the contact's on the level, else the partner geom's
    CVector partnerVelocity;   // zero without a partner body
    CVector partnerSpin;
    CVector normal;
    CActor* partner;           // null for the level and actorless geoms
};

class CBoxActor : public CActor {
public:
    enum {
        kFileVersion = 59,
        kClassFlags = 2,
        kMaxJoints = 4,               // slot 0 the anchor, 1 to 3 script joints
        kCategoryBits = 4,
        kAlwaysCollide = 0x5000,      // added to every box's collide bits
        kDefaultCollideBits = 0x50D7,
        kObstacleForAI = 3,
        kSaveStateExtra = 96,         // the box's part of its save state
    };
    static constexpr float kMaxWeightLbs = 1.0e6f;
    // Contacts faster than this (squared) sound; at most one a quarter second.
    static constexpr float kImpactSpeedSq = 25.0f;
    static constexpr float kImpactInterval = 0.25f;
    // Rolling faster than 30 degrees a second for a quarter second tumbles.
    static constexpr float kTumbleSpin = 0.5235988f;
    static constexpr float kTumbleDelay = 0.25f;
    // Below this height a box has fallen out of the level and stops.
    static constexpr float kLowestHeight = -1000.0f;

    // The replicated warp (position and rotation, 48 bytes); the network
    // sends nothing in this build.
    class CRPC_warpTo : public CRPC {
    public:
        CRPC_warpTo();
        void unpack_exec_local(void* block) override;
        float arguments[12];
        static int propertyIndex;
    };

    CBoxActor();
    // Releases the body, the geoms and the joints.
    ~CBoxActor() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CBoxActor); }
    // Registers "CBoxActor" under CActor with the class-type flag 2, its
    // properties and its twelve script functions.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    int getMemorySizeInBytes() override;
    // The three older sound keys ("impactSfxFilename" and its siblings) as
    // well as the table's; an anchor actor read is the anchor joint's
    // partner at once.
    bool readPropertyText(const char* name, CInStream& in, String& error) override;
    // The body follows: to the new place (plus the centre of gravity) when
    // one is given, to the actor's rotation always.
    void setPos(const CVector* pos, const CMatrix* mat) override;
    // Caches the model, fits the geoms and builds the body (asleep, at the
    // actor's pose); refuses a surface material boxes may not have, a weight
    // outside 0 to a million pounds, a collision primitive outside 0-6, and
    // an anchor joint of another kind than 0-4 or to a missing actor or the
    // box itself.
    bool setup(String& error, CStrList& warnings) override;
    // Damping of round, part-built and anchored boxes; the tumble sound.
    void process(float dt) override;
    // Enables the geoms and makes the anchor joint; the body stays asleep.
    void startProcessing() override;
    // Puts the body and the geoms to sleep and lets the tumble sound fade.
    void stopProcessing(EStopProcessingReason reason) override;
    // The model, unless the physics debug drawing is on.
    void addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override;
    // While active: the damage becomes a collision and wakes the body.
    bool getHurt(SDamageInfo& damage) override;
    bool isAIObstacle(CActor*) override { return obsType == kObstacleForAI; }
    // Wakes a box whose box the changed sphere of level geometry touches.
    void notifySetGeometryChanged(const CVector& point, float radius) override;
    void startBeingCarried(CActor* actor) override { carrier = actor; }
    void stopBeingCarried(CVector*) override { carrier = nullptr; }
    const char* getTagNameForCarryHand(int) override { return "unknown"; }
    // Fatal without a parent.
    void attachNotify() override;
    phBody* getPhysBody(CVector*) override { return body; }
    CVector getBodyCog() override { return cog; }
    // Without a body nothing; a velocity other than zero wakes it first.
    void setInertialVelocity(const CVector& velocity) override;
    // A mobile box with a body gathers the impulse (and its moment about the
    // centre of gravity) for its next step and wakes.
    void receiveImpulseForce(const CVector& impulse, const CVector* worldPoint) override;
    CModelInstance* getModelInstancePtr() override { return &modelInstance; }
    CActor* whoIsCarryingMe() override { return carrier; }
    // The body's linear velocity, zero without a body.
    CVector getInertialVelocity() override;
    // The actor's 128 bytes, then the timers and the body's pose, velocities
    // and enabled state (96 bytes).
    int getSaveStateSize() override { return CActorBase::getSaveStateSize() + kSaveStateExtra; }
    void saveState(COutStream& out) override;
    // A short read answers false naming the field, the fields before it
    // already applied.
    bool loadState(CInStream& in, String& error) override;
    // The body follows the actor to the new pose and sleeps there, still,
    // its gathered impulses dropped.
    void warpTo(const CVector& position, const CMatrix& rotation) override;

    // ---- The box's own operations -----------------------------------------------------
    virtual void breakIt(CVector) {}
    // Plays the impact or the scrape (sound at the point, effect along the
    // normal): a scrape when the partner moves along the surface without
    // spinning fast.
    virtual void impactNotify(const SImpactInfo& info);
    // The current linear velocity plus the argument.
    virtual void addVelocity(const CVector& velocity);
    // One joint of the description between the body and the record's
    // actor's body (or the world); null for a null record. Types other than
    // 0 to 4 are fatal.
    phJoint* createJoint(SJointData* data);
    // Remakes the anchor joint (slot 0) from the anchor properties.
    virtual phJoint* createAnchorJoint();
    // The first free script slot (1 to 3) gets the joint; null when full.
    virtual phJoint* addJoint(SJointData* data);
    // Destroys a script joint; the anchor and unknown joints are left.
    virtual void removeJoint(phJoint* joint);
    // Detaches the anchor joint (both bodies fall free) or attaches it
    // again; false without an anchor joint.
    bool enableAnchor(bool enable);
    // Destroys the anchor joint for good (its type becomes 0).
    void removeAnchor();
    // Makes the geoms static collision where the box is and puts the body
    // to sleep; mobilize gives them back to the body.
    virtual void immobilize();
    virtual void mobilize();
    // The body's pose becomes the actor's (after each physics step).
    virtual void simUpdate();
    // The joints, the body and the geoms.
    virtual void freeMemory();
    // Position plus the rotated centre of gravity.
    virtual CVector getPhysicalCenter() const;
    virtual void setMyBoundingBox();
    virtual void computeAndSetCog();

    // Off: inactive, still and asleep. On (only while mobile): active and
    // awake for the longest time before sleeping.
    void scriptActivate(bool on);
    // The script pushes: away from the actor's centre, or along its z axis.
    void addForceFromActor(float force, CActor* actor, bool alongActorZ);
    CGeomContainer* getGeoms() const { return geoms; }
    bool isMobile() const { return mobile != 0; }
    int getContactCount() const { return contactCount; }
    float getNonImpactTimer() const { return nonImpactTimer; }
    float getTumbleTimer() const { return tumbleTimer; }
    const HSoundInstance& getTumbleInstance() const { return tumbleInstance; }
    phJoint* getJoint(int slot) const { return joints[slot]; }
    CVector getLinearImpulse() const { return linearImpulse; }
    CVector getAngularImpulse() const { return angularImpulse; }

    // The physics callbacks: the contacts of one geom pair after a step,
    // and the extra force and torque while the body integrates (impulses
    // over the step, buoyancy). A step of 0 or less keeps the impulses.
    static void notifyContactFunc(void* context, const phJointContactGroup* group);
    static void fetchFM(void* context, float* force, float* torque, float dt);
    // The water's lift, drag and (floating upright) righting torque.
    void calculateBuoyantFM(CVector& force, CVector& torque);
    const SJointData& getAnchorJointData() const { return anchorJointData; }

    // ---- Properties, in the order of the table ---------------------------------------
    CRPC_warpTo boxWarpRPC;
    CModelInstance modelInstance;
    s32 isHeavy;
    s32 castShadows;
    s32 simMaterial;
    s32 activeFlag;
    float weightLBS;
    s32 groundType;
    s32 geomType;
    s32 anchorType;
    CVector bAnchorPos;
    HActor hAnchorActor;
    SJointData anchorJointData;   // the properties' type, axis and stops
    s32 buoyEnabled;
    s32 buoySide;
    float buoyWaterline;
    DynamicString impactSound;
    DynamicString scrapeSound;
    DynamicString tumbleSound;
    DynamicString impactPfxFilename;
    DynamicString scrapePfxFilename;
    s32 obsType;
    u32 physCollideFlags;

private:
    bool checkLevelValues(String& error) const;
    static void movedNotify(void* context);
    // The tumble sound; advances the time since the last impact and forgets
    // the contacts counted.
    void processTumble(float dt);

    phBody* body;
    CGeomContainer* geoms;
    CVector cog;
    s32 mobile;
    CActor* carrier;
    phJoint* joints[kMaxJoints];
    s32 anchorCreated;
    float nonImpactTimer;
    float tumbleTimer;
    s32 contactCount;
    HSound impactSfx;
    HSound scrapeSfx;
    HSound tumbleSfx;
    HSoundInstance tumbleInstance;
    CLocalTimeFactor timeFactor;
    CVector linearImpulse;
    CVector angularImpulse;
};
