// Physics objects: breakable rigid bodies built from a physics object
// definition (physics/world/physics_file.h). One object owns one body of
// the main physics world and one geom per collision part of its
// definition, keeps a status word per logical part and a status per
// component, follows its body after every step, plays its slide and
// rolling sounds, answers collision queries with its parts and draws the
// shown render parts of its definition, opaque or, while it fades or dies,
// translucent.
//
// CPhysicsObjectBase is abstract; levels place CPhysicsObject
// (actors/physics_object.h). Damage and breaking, gibs and transient
// chunks, script joints and replication are built on this class by their
// own operations (marked below where they keep their place).
#pragma once

#include "actorbase/actor_base.h"
#include "framework/eventobj.h"
#include "sound/st_sound_handles.h"

class CDisplayList;
class CDisplayListNode;
class CPhysicsObjectDefinition;
class CPhysicsObject;
class CPhysicsObjectProperties;
struct SDamageInfo;
struct SDisplayListCallbackInfo;
struct SJointData;
struct SModelDisplayListData;
struct phBody;
struct phGeom;
struct phJoint;

class CPhysicsObjectBase : public CActor {
    // The replication packet's receiver writes the statuses it carries.
    friend class CPacket_CPhysicsObjectBase_update;
    friend class CObjectFactory;

public:
    enum {
        kFileVersion = 1,
        kMaxJoints = 4,
        kWakeUpListSize = 1000,
        kCategoryBits = 4,
        // Geoms collide with everything but these.
        kNeverCollide = 0x20000,
        kHeavyDropsBit = 0x4000,      // dropped by a definition heavier than kHeavyMass
        kSmallSphereDropsBit = 0x800, // dropped by a sphere part of radius below kSmallSphereRadius
    };
    // Lock bits: any set keeps the body locked.
    enum { kLockAnchored = 1, kLockScript = 2 };
    // A logical part's status word.
    enum { kPartDrawn = 1, kPartCollides = 2, kPartRemoved = 4, kPartHidden = 8 };
    // Contact states of the frame.
    enum { kContactNone = 0, kContactTouching = 1, kContactSliding = 2 };
    // A chunk that broke off another object (the actor base gives it no
    // meaning of its own).
    enum { kActorFlag_BrokenOff = 0x400 };
    // The breaking walk's marks on the definition's components.
    enum { kMarkCandidate = 0, kMarkNone = 1, kMarkStays = 2, kMarkToss = 4, kMarkQueued = 8 };
    enum { kDamageQueueSize = 100 };
    // Seconds a debris chunk (every component of kind 3) lives.
    static constexpr float kDebrisLife = 10.0f;
    static constexpr float kHeavyMass = 1.1f;
    static constexpr float kSmallSphereRadius = 0.5f;
    static constexpr float kLowestHeight = -1000.0f;
    // Slower than this (radians a second) a part does not roll.
    static constexpr float kRollingSpeed = 0.5235988f;
    static constexpr float kRollTimerMax = 0.25f;

    struct SComponentStatus {
        u16 present;        // 1 while the component is part of this object
        u16 damageLevel;    // 0 undamaged ... the component's level count: destroyed
        float hitPoints;
    };
    struct ChildGeom {
        phGeom* geom;       // null once the part is gone
    };

    CPhysicsObjectBase();
    // Frees the body, the geoms and the joints.
    ~CPhysicsObjectBase() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    // Registers "CPhysicsObjectBase" under CActor, with no create function,
    // its three properties and its script functions.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // Enabled, whole, visible and still; every sound off.
    virtual void setDefaults();
    // The definition named by "definitionName" (unless one is set already),
    // then the body and geoms, asleep; false with the reason.
    bool setup(String& error, CStrList& warnings) override;
    // The body and geoms follow the enabled and attached state.
    void onEnabled(bool enable) override;
    void attachNotify() override;
    void detachMe() override;
    void setPos(const CVector* pos, const CMatrix* mat) override;
    // The body stops where the actor is put.
    void warpTo(const CVector& pos, const CMatrix& mat) override;
    // Dies below the level or when its die timer runs out; fades in; the
    // slide and rolling sounds.
    void process(float dt) override;
    void stopProcessing(EStopProcessingReason reason) override;
    void prepareRender(bool) override {}
    void setMipDemand(EMipDemand) override {}
    void addToDisplayList(CDisplayList& list) override;
    // The query against the colliding parts; rays pass through.
    bool collideWithMe(CCollisionInfo& query) override;
    phBody* getPhysBody(CVector*) override { return body; }
    CVector getBodyCog() override { return centreOfMass; }
    // Gathered for the body's next force callback; wakes the object.
    void receiveImpulseForce(const CVector& impulse, const CVector* at) override;
    // The tag in the first model of the definition's file that has it.
    bool getTagToBodyMatrix(const char* tag, CXForm* out) override;
    // The contacts of one frame: the fastest closing contact, weighed by
    // the pair's mass, less the damage threshold, scaled, hurts the object;
    // a hard contact starts the impact cue or marks a slide.
    int convertCollisionToDamage(int count, SCollisionNotify* notes) override;
    // Damage shared out over the components: parts show their damage
    // level, chunks break off, the object breaks (its break event) and,
    // with a gib chance, falls apart. An attack that already hurt this
    // object does no damage but still pushes it.
    bool getHurt(SDamageInfo& damage) override;

    // ---- The object's own operations ---------------------------------------------------
    // Per-frame processing is needed while rolling, dying, fading or sliding.
    virtual bool needsToProcess() const;
    // The nodes of the shown render parts: the opaque node with the
    // translucent one as its next, or either alone; null for none.
    CDisplayListNode* addNodesToDisplayList(CDisplayList& list);
    // While fading or dying the node's callback is chained through one that
    // lowers the opacity.
    virtual void setupDisplayListChainData(CDisplayList& list, CDisplayListNode* node, SModelDisplayListData* data);
    // The body's force and torque from the gathered impulses over dt.
    virtual void calculateFM(CVector& force, CVector& torque, float dt);
    // Detaches, wakes what rests on it, drops the joints, starts the break
    // effect and disables the actor.
    virtual void die();
    virtual bool blocksLineOfSight() { return false; }
    // The actor follows the body after a step.
    virtual void notifyBodyMoved();
    // The mass and centre from the parts still there.
    virtual void onDamageChangedGeometry() { computeMassDistribution(); }
    // Builds the body and the geoms from the definition; false with the
    // reason ("No physics object definition" without one).
    bool setupDefinition(String& error);
    // Wakes the body at once, or, while wakeUpNow is false, queues it (at
    // once when 1000 are queued).
    void wakeUp();
    // Every child geom's collide bits become (bits | add) & keep.
    void maskCollideBits(int keep, int add);
    // true: the body is locked in place by the script; false releases it.
    void lockInPlace(bool lock);
    // Wakes every queued object and empties the list.
    static void processWakeUpList();

    // ---- Joints ------------------------------------------------------------------------------
    // The first of the four free slots gets the description's joint; null,
    // and nothing made, when all four are taken.
    virtual phJoint* addJoint(SJointData* data);
    // Destroys a joint this object holds; null and others' joints are
    // ignored.
    virtual void removeJoint(phJoint* joint);
    virtual void removeAllJoints();
    // One joint of the description from this object's body, held in no
    // slot; null without a body or a description.
    phJoint* createJoint(SJointData* data);
    phJoint* getJoint(int slot) const { return joints[slot]; }

    // ---- Damage and breaking -------------------------------------------------------------
    // The collider's inverse mass a contact is weighed with.
    virtual float collisionToDamageGetColliderInvMass(const SCollisionNotify& note);
    // The damage shared from the component nearest the hit outwards over
    // its neighbours; true when a component was tossed or gibbed.
    bool damageComponents(const SDamageInfo& damage);
    // Components no longer joined to the kept group (or to an anchor) fall
    // away as chunks, until none is left cut off.
    void isolationCheck();
    // Marks the component and, recursively, its neighbours still marked
    // kMarkQueued.
    void floodfillEnabledComponents(int component, int mark);
    // The components marked kMarkToss leave this object: one alone as
    // tossComponent makes it, several together as one chunk of this
    // object's definition.
    void tossMarkedComponents(const SDamageInfo* damage);
    // One component leaves as its sub-definition (or as gibs, by chance); a
    // component without one leaves as a chunk of this definition taking
    // only its geoms. No actor to make: the component is simply gone.
    void tossComponent(int component, const SDamageInfo* damage);
    // The component's break effect and cue (no cue for silent damage) and
    // its gibs, handed to the gib models' chunk lists.
    void gibComponent(const CPhysicsObjectDefinition* def, int component, const SDamageInfo* damage);
    // A transient physics object ("CPhysicsObject" for a null class) from
    // the recycler or new ("TPO%d"), set up from the definition at the
    // pose; null when the class makes no physics object.
    static CPhysicsObject* createTransient(const CPhysicsObjectDefinition* def, const CVector& position,
                                           const CMatrix& orientation, const char* className);
    // A chunk just broke off: it takes this object's velocity and the
    // push of the damage.
    virtual void onChunkCreated(CPhysicsObject* chunk, const SDamageInfo* damage);
    // A transient goes back to the game's recycler; others stay.
    virtual void addToTransientRecycler();
    const SComponentStatus& getComponentStatus(int c) const { return componentStatus[c]; }
    int getComponentCount() const { return componentStatus.n(); }
    // The object a chunk is being set up from (its geoms move over).
    static CPhysicsObjectBase* transferGeomsFromParentDuringSetup;
    static void setTransferGeomsFromParentDuringSetup(CPhysicsObjectBase* parent)
    {
        transferGeomsFromParentDuringSetup = parent;
    }
    // A level's game loop starts: transient names count from 0 again.
    static void reset();

    const CPhysicsObjectDefinition* getDefinition() const { return definition; }
    void setDefinition(const CPhysicsObjectDefinition* d) { definition = d; }
    const CPhysicsObjectProperties* getProperties() const;
    float getHitPoints() const { return hitPoints; }
    float getHitPointsPct() const;
    int getRollingPartIndex() const { return rollingPartIndex; }
    u32 getPartStatus(int logicalPart) const { return partStatus[logicalPart]; }
    void setPartStatus(int logicalPart, u32 status) { partStatus[logicalPart] = status; }
    int getChildGeomCount() const { return childGeoms.n(); }
    phGeom* getChildGeom(int i) const { return childGeoms[i].geom; }
    const HSoundInstance& getRollSound() const { return rollSound; }
    // The pitch and volume of the rolling sound at a speed (radians a
    // second) for a part of radius r.
    static float rollFrequency(float speed);
    static float rollVolume(float speed, float radius);

    // ---- Properties ----------------------------------------------------------------------
    DynamicString definitionName;
    bool goTransparent;          // kept with the level; nothing reads it
    CEventCommand breakEvent;

    // ---- State -----------------------------------------------------------------------------
    float dieTimer;              // seconds, 0 off; the last second fades out
    float fadeIn;                // 0..1, 1 fully shown
    float displayBank;           // radians, turns the drawing only
    s32 contactState;            // kContact..., set by contacts, cleared each frame
    u32 lockFlags;
    float bankedDamage;

    static bool wakeUpNow;
    static int nextTransientID;
    static int getWakeUpCount() { return wakeUpCount; }
    static bool gRenderPhysicsObjects;

protected:
    // Each logical part shown, hidden or removed by its component's damage
    // level and the object's hit points; the anchoring, the bounding box
    // (an object with nothing left dies), then the body and the geoms.
    void updatePartStatus();
    void computeMassDistribution();
    void positionBody();
    void enableBodyAndGeoms();
    void setupContactNotify();
    void freeSimStuff();
    // No velocity, force or gathered impulse.
    void stopBody();
    void destroyJoints();
    // A component's scratch mark in the shared definition.
    s32& mark(int component) const;
    // A new chunk: debris flag and timer when asked, this object woken,
    // then the chunk's push.
    void chunkMade(CPhysicsObject* chunk, bool debris, const SDamageInfo* damage);
    // Every present component gibbed and taken away.
    void gibAllComponents(const SDamageInfo* damage);

    const CPhysicsObjectDefinition* definition;
    Array<SComponentStatus> componentStatus;
    Array<u32> partStatus;
    Array<ChildGeom> childGeoms;
    phBody* body;
    phJoint* joints[kMaxJoints];
    float hitPoints;
    HSoundInstance impactSound;
    HSoundInstance slideSound;
    HSoundInstance rollSound;
    s32 rollingPartIndex;
    float rollTimer;
    CVector accumulatedImpulse;
    CVector accumulatedAngularImpulse;
    CVector centreOfMass;        // of the body, in the object's frame

private:
    static void bodyMovedCallback(void* context);
    static void derivativeCallback(void* context, float* force, float* torque, float step);
    static void chainCallback(SDisplayListCallbackInfo* info);
    // The largest round part above radius 0 that collides: -1 for none.
    int findRollingPart(bool onlyColliding) const;
    void processSounds(float dt);

    static CPhysicsObjectBase* wakeUpList[kWakeUpListSize];
    static int wakeUpCount;
};
