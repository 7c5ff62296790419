// The box actor: one free rigid body of the main physics world with the
// level's model drawn on it. Its collision geoms are a primitive fitted to
// the model's box or the model's own collision parts (physics/world/
// geomutil.h); its weight is in pounds, its surface material and ground
// type go to every geom. After each physics step the body's pose becomes
// the actor's. The body sleeps from set-up until a contact, an impulse,
// damage or a script wakes it.
//
// The contacts' impact, scrape and tumble sounds, the impulses and
// buoyancy, the anchor and script joints and the save state are the
// operations marked as seams below: here they keep their place in the
// class and do the least (count contacts, no force, no joint).
#pragma once

#include "actorbase/actor_base.h"
#include "core/timefact.h"
#include "physics/world/joint_data.h"
#include "render/resources/model_instance.h"
#include "sound/st_sound_handles.h"

class CGeomContainer;
struct phBody;
struct phJoint;
struct phJointContactGroup;

// What a contact tells a box of an impact (filled by the contact handler).
struct SImpactInfo {
    CVector position;
    CVector normal;
    float speed;
    CActor* other;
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
    };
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
    // actor's pose); refuses a surface material boxes may not have.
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
    // Seam: impulses are gathered for the force callback.
    void receiveImpulseForce(const CVector& impulse, const CVector* worldPoint) override;
    CModelInstance* getModelInstancePtr() override { return &modelInstance; }
    CActor* whoIsCarryingMe() override { return carrier; }
    // The body's linear velocity, zero without a body.
    CVector getInertialVelocity() override;

    // ---- The box's own operations -----------------------------------------------------
    virtual void breakIt(CVector) {}
    // Seam: what an impact does (sounds and effects).
    virtual void impactNotify(const SImpactInfo&) {}
    // The current linear velocity plus the argument.
    virtual void addVelocity(const CVector& velocity);
    // Seams: the anchor and script joints. No joint is made here.
    virtual void createAnchorJoint();
    virtual phJoint* addJoint(SJointData* data);
    virtual void removeJoint(phJoint* joint);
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
    static void contactNotify(void* context, const phJointContactGroup* contacts);
    static void movedNotify(void* context);
    static void derivativeNotify(void* context, float* force, float* torque, float step);
    // Seam: the tumble sound; advances the time since the last impact and
    // forgets the contacts counted.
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
