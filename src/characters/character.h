// The simulated, animated character every walking character derives from:
// one skinned-model instance taken from a character definition and its
// variant, a vertical capsule body in the physics world with three geoms,
// its own collision sweeps through the level with the floor under it, the
// answers it gives to other parties' queries and contacts, its voice and
// footstep cues and the named animation ranges of its skeleton.
//
// Abstract: the class registers so that levels and scripts know it, but has
// no create function; only its kinds are made.
//
// Who moves the character is its physics mode: in mode 0 the physics step
// moves the body toward the motors' targets and the character copies the
// body back; in mode 1 the body is locked and the character sweeps itself
// through the level, placing the body after it; in mode 2 the body is
// simulated with both motors released.
#pragma once

#include "animation/dfm_instance.h"
#include "characters/character_lookat_controller.h"
#include "core/math/vector.h"
#include "core/text/woxstring.h"
#include "framework/eventobj.h"
#include "sound/st_sound_handles.h"
#include "actorbase/character_base.h"
#include "characters/script_walk_info.h"

class CAINode;
class CAiControllerBase;
class CBaseView;
class CCameraPathActor;
class CCharacterInfo;
class CDisplayList;
class CCharacterInfoVariant;
class CClothSim;
class CQuat;
struct phBody;
struct phGeom;
struct phJoint;
struct phJointContactGroup;

// What a character carries; the kinds that carry things define the items.
enum EInventoryItem : int;

// Scales the first hero's motor force (1.0).
extern float gCharacterForceScale;

enum EPhysicsMode {
    ePhysicsModeSimulated = 0,   // the body moves, driven by its motors
    ePhysicsModeLocked = 1,      // the body is locked; the character sweeps itself
    ePhysicsModeFree = 2,        // the body moves, the motors released
};

// The situations a character's voice has a cue for: 22 (0 to 21), those
// without a text name none.
enum EVoice {
    eVoiceNone = 0,
    eVoiceAmbient = 1,
    eVoiceAmbientLoop = 2,
    eVoiceAlerted = 3,
    eVoiceAttack = 4,
    eVoiceAttackSecondary = 5,
    eVoiceCombatSuccess = 6,
    eVoiceEnvironmental = 9,
    eVoiceTaunt = 10,
    eVoiceAcknowledge = 11,
    eVoiceHelpResponse = 12,
    eVoiceConversation = 13,
    eVoiceHelp = 14,
    eVoiceWinded = 15,
    eVoiceStruggle = 16,
    eVoiceHurt = 17,
    eVoiceHurtAlly = 18,
    eVoiceDie = 21,
    eVoiceCount = 22,
};

class CCharacter : public CCharacterBase {
public:
    enum {
        kFileVersion = 32,
        kMaxParts = 200,
        kGroundTypeCount = 31,
        kMaxIgnored = 8,
        kShapeCapsule = 3,
        kShapeCylinder = 4,
        kSpawnTypeDefault = 2,
    };
    // The skeleton's named ranges the character asks about, in this order.
    enum EAniRange {
        eRangeStand,
        eRangeTurn,
        eRangeDodge,
        eRangeJump,
        eRangeNoGravity,
        eRangeNoCollision,
        eRangeHurt,
        eRangeBigHurt,
        eRangeGetup,
        eRangeWeapon,
        eRangeFiring,
        eRangeRecoil,
        eRangeMasterSync,
        eRangeSlaveSync,
        eRangeLockedTrans,
        eRangeNoCodeLookAt,
        eRangeCount,
    };
    // The floor height cache's value while no floor is known.
    static constexpr float kNoFloor = 9999.0f;
    // The body's weight in pounds.
    static constexpr float kBodyWeightLbs = 200.0f;
    // A query that hits a character without a ground type of its own
    // reports this one.
    enum { kCharacterGroundType = 16 };

    // One model part's record: the "_nub" part that stands in for it, its
    // parent part and how it bleeds and shows effects.
    struct SPartInfo {
        int nubPart;
        int parentPart;
        int bleedType;
        int fxType;
    };

    CCharacter();
    ~CCharacter() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    // Registers "CCharacter" (no create function) under CCharacterBase with
    // its five properties, exports the script class and "@CActor
    // gLocalHero", and the two tweakable variables.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;
    // The tweakables: the AI node stage drawn, the AI's damage scale.
    static bool sGVarDebugAINodeStage;
    static float sGVarAIDamageDealtScalar;

    int getMemorySizeInBytes() override;
    // The base's text, then the variant name as "charInfoVariantName".
    bool writeText(CWriter& writer, String& error) override;
    // "charInfoVariantName" (any case) is the variant to use.
    bool readPropertyText(const char* name, CInStream& in, String& error) override;
    // The definition and variant, the model and its ranges, the bounding
    // box, the body and geoms, the event commands, init, the voice and
    // footstep cues; false with the reason appended to error.
    bool setup(String& error, CStrList& warnings) override;
    // Processing stops: the talk sound stops, the process radius is 250.
    void stopProcessing(EStopProcessingReason reason) override;
    CDeformableModelInstance* getDFMInstancePtr() override { return &modelInstance; }
    // 2 while disabled, else the dead state.
    int getDeadState() override { return isEnabled() ? deadState : 2; }

    // ---- The character base's operations ------------------------------------
    float getCapsuleHeight() override { return capsuleHeight; }
    float getCapsuleRadius() override { return capsuleRadius; }
    bool isJumping() const override { return isInRange(eRangeJump); }

    // ---- Set-up and reset -----------------------------------------------------
    // The run-time state back to its start (called by the constructor, by
    // setup and by a respawn); ends in physics mode 0.
    virtual void init();
    // Whether this kind of character ragdolls; the plain character does not.
    virtual bool needsSoftBody() const { return false; }
    // The part table: every record without a nub or parent; one part's
    // record from the model's part named "<part>_nub". Part -1 is ignored.
    void initPartInfo();
    void setupPartInfo(int part, int parentPart, int bleedType, int fxType);
    const SPartInfo& getPartInfo(int part) const { return partInfo[part]; }
    // The bone of a model part (-1 without a model or outside its parts).
    virtual int boneForPart(int part) const;
    // The situation's text, or "unknownSituation" with a debug line.
    virtual const char* getVoiceSituationName(EVoice situation);
    // The variant's voice name, or "none" without a variant.
    virtual const char* getFootstepBaseName();
    // The floor's ground type, which chooses the footstep sound.
    virtual int getGroundTypeForFootstepSfx() { return floorGroundType; }
    // Standing, unless a kind knows better.
    virtual int getPosture() { return 2; }
    virtual void setDeadState(int state) { deadState = state; }
    // The character dies: its death event runs with it as argument.
    virtual void dieNow();
    virtual void teleport(const CXForm&) {}
    virtual float getCollisionRadius() { return capsuleRadius; }

    // Calls the command with the character and a destination's name.
    virtual void callEventCommandPassingThisAndDestName(const CEventCommand& command, const char* destName);

    // ---- Animation ranges -----------------------------------------------------
    // Whether channel 0 plays inside the range (false without a model name
    // or when the skeleton lacks the range).
    bool isInRange(EAniRange range) const;
    int getAniRange(EAniRange range) const { return aniRanges[range]; }
    // The ranges' indices from the skeleton's names (-1 when absent).
    virtual void findAniRanges();
    bool isDodging() const { return isInRange(eRangeDodge); }
    bool isPlayingTurnAni() const { return isInRange(eRangeTurn); }
    bool isPlayingBigHurtAni() const { return isInRange(eRangeBigHurt); }
    bool isPlayingGetUpAni() const { return isInRange(eRangeGetup); }
    bool isPlayingLockedTransAni() const { return isInRange(eRangeLockedTrans); }
    // Also on the secondary channel while it plays.
    bool isPlayingHurtAni() const;
    // Also on the secondary channel, or at the frame its tween left.
    bool isPlayingWeaponHandlingAni() const;
    bool inAimMode() const { return aimMode; }
    void setAimMode(bool on) { aimMode = on; }
    // Whether another character may play a paired animation with this one:
    // not while synchronised, in a sync range, ragdolling or getting up.
    virtual bool okToSyncMe();

    // ---- The frame and the choice of animation (character_frame.cpp) ---------
    // Who drives the character this frame (processControlOverride's codes).
    enum EControlOverride {
        eControlAI = 0,
        eControlLocalPlayer = 1,
        eControlScriptWalk = 2,
        eControlScriptAnimation = 3,
        eControlCinematic = 4,
        eControlSyncSlave = 5,
        eControlCameraPath = 6,
    };
    // The direction a navigation animation walks, from a control vector.
    enum ENavigationAnimation {
        eNavStand = 0,
        eNavTurnLeft = 1,
        eNavTurnRight = 2,
        eNavForward = 3,
        eNavForwardRight = 4,
        eNavRight = 5,
        eNavBackRight = 6,
        eNavBack = 7,
        eNavBackLeft = 8,
        eNavLeft = 9,
        eNavForwardLeft = 10,
    };
    // How many directions are told apart: forward only, forward and back,
    // four, eight.
    enum ENavigationAnimationSet : int {
        eNavSetForward = 0,
        eNavSetForwardBack = 1,
        eNavSetFour = 2,
        eNavSetEight = 3,
    };
    // The control flags' bits this class knows.
    enum { kControlWalkAlongSpline = 2, kControlStrafe = 8 };
    // The hurt timer's start after damage, in seconds.
    static constexpr float kHurtTime = 2.0f;
    // How long a ragdoll hit is ignored after the last one.
    static constexpr float kRagdollHitCooldown = 0.25f;

    // Before process: the frame's requests cleared, the ignore list pruned,
    // a ragdoll impact consumed, the animation advanced, the timers run.
    void processAutonomy(float dt) override;
    // The collision step (not while synchronised as a slave, attached or
    // ragdolling), the heading change, the pose.
    void process(float dt) override;
    // After every actor processed: the box, and the talk time running out.
    virtual void processPresentationPostPose(float dt);
    // Every timer falls by dt to no less than 0; the script timer only
    // while above -1. A run-out hurt timer forgets the accumulated hurt.
    virtual void updateTimers(float dt);
    // The bounding box: the capsule's (6 tall when unset) without a model,
    // else the model's.
    void setBoundingBoxFromCapsule();
    // The control override code of the frame (EControlOverride).
    virtual int processControlOverride(float dt);
    // True while dead.
    virtual bool processCurrentAction(float) { return deadState != 0; }
    virtual void advanceAnimation(float dt);
    virtual float getSpeedForAdvanceAnimation() { return animationSpeedFactor; }
    // The navigation animation for a control vector (only x and z count).
    virtual int animationForControls(ENavigationAnimationSet set, CVector v);
    // The length of the requested movement's x and z, at most 1.
    virtual float getMovementPct();
    virtual float filterWalkRunPct(float p) { return p; }
    virtual bool shouldStrafe() { return (controlFlags & kControlStrafe) != 0; }
    // A negative animation starts animation 1.
    virtual void setAnimation(CAnimInfo& info);
    void setAnimation(int anim, float startFrame, float tweenTime, int channel);
    // Starts the animation unless the channel already plays it.
    void selectAnimation(int anim, int channel);
    void selectAnimation(CAnimInfo& info);
    virtual int getAni(int i) { return i; }
    virtual void assignMotions() {}
    // ---- Script walks and spline following --------------------------------------
    // The character keeps no walk queue: refused.
    virtual bool queueScriptWalkInfo(SScriptWalkInfo&, bool) { return false; }
    virtual bool processFollowSpline(float) { return true; }
    // A null destination ends following (mode 4); a camera path is followed
    // from its start, where the character is put, at the tolerance's rate
    // (0.5 to 5); any other actor is refused.
    bool setFollowSplineInfo(SScriptWalkInfo& info, bool shouldWalk);
    // The view that follows the character: its eye and forward direction.
    virtual void processViewDependent(float dt);

    // ---- AI nodes --------------------------------------------------------------------
    // The node the character uses from now on, with its value and time; a
    // node it held before is let go without notice (null: none).
    void setAINode(CAINode* node, int value, float time);
    // The node in use; null for none and once that node is gone.
    CAINode* getAINode() const;
    int getAINodeValue() const { return aiNodeValue; }
    float getAINodeTime() const { return aiNodeTime; }
    // Lets the held node go: the character forgets it first, then a
    // completed use tells the node so, and the node rests (completed) or
    // is free at once. Nothing without a node.
    void releaseNode(bool completed);
    bool inNodeInteractionMode() const { return getAINode() != nullptr; }

    // Synchronised: a sync partner, or channel 0 in a sync range.
    bool isSynchronising() const;

    // ---- Life, death and damage ------------------------------------------------
    // Spawnable: a spawn type other than 0, and not a hero.
    bool canSpawn() override;
    // Back to its start on the spot: init, the AI-init event, the box, the
    // default animation, the variant's look.
    void spawn(const CVector& pos, const CEulerAngles& angles) override;
    // Out of play: the game disables it.
    virtual void unspawn();
    // The base never dies by itself; the kinds decide.
    virtual bool shouldIDieNow() { return false; }
    // Refused from itself and while synchronising; the game's filter may
    // zero it; taken, it starts the hurt timer and adds up.
    bool getHurt(SDamageInfo& damage) override;
    // A living character's point: the capsule's top raised by 2.
    CVector getFocusPoint() override;
    // A hero saves the actor's record; the others nothing.
    int getSaveStateSize() override;
    void saveState(COutStream& out) override;
    bool loadState(CInStream& in, String& error) override;
    int getLocalPlayerIndex() const override { return localPlayerIndex; }
    void setLocalPlayerIndex(int index) override { localPlayerIndex = index; }
    // The model instance on the display list, drawn whatever the box says.
    void addToDisplayList(CDisplayList& list) override;
    void prepareRender(bool on) override;
    void setMipDemand(EMipDemand demand) override;

    // ---- Animation events, signals and footsteps (character_events.cpp) ----------
    // Signals go to processAnimationSignal; sounds and effects play at
    // their bone or tag.
    void animationEventHandler(const SAnimationEvent* event) override;
    // Footsteps (1 left, 7 right), physics modes (250 locked, 251
    // simulated, 252 free) and a camera shake of every view (903, its
    // "strength" 0 to 1, 0.1 unless given, for its "duration", 1 s).
    virtual void processAnimationSignal(const SAnimationEvent* event);
    // Signals 1 and 31 step with the left foot, 7 and 37 with the right,
    // only within 0.25 of the floor; whether a footstep played.
    bool handleFootSteps(int signal, int leftFootBone, int leftToeBone, int rightFootBone, int rightToeBone);
    // The footstep of the ground under the character at the bone (a bad
    // bone: a message and bone 0); none farther than 50 from the character
    // or on ground type 1; ground type 0 sounds as 2.
    virtual bool playFootstep(int signal, int bone);
    // Starts the footstep cue of the ground type at the point.
    virtual void startFootstepSound(int groundType, const CVector& at);
    // A dead character leaves the cinematic ragdolling.
    void endCinematControl() override;
    // The cinematic posed the model: the box follows it, the cloth steps a
    // frame.
    void onCinematApplied(bool applied) override;
    virtual int getLeftFootBone() { return -1; }
    virtual int getLeftToeBone() { return -1; }
    virtual int getRightFootBone() { return -1; }
    virtual int getRightToeBone() { return -1; }
    // The bone's origin in the world; the position without such a bone.
    CVector boneWorldPosition(int bone);

    // ---- Synchronised animation (character_sync.cpp) -----------------------------
    // Binds the slave to the master in the named animation, each its own of
    // that name; false with the reason appended to error.
    static bool startSyncingAnimation(CCharacter* master, CCharacter* slave, const char* name, String& error);
    // The slave's half: its animation, out of physics and character
    // collision, processed right after the master.
    bool startSyncingAsSlave(CCharacter* master, int anim, String& error);
    // The named animation of the skeleton, -1 when missing.
    virtual int resolveAnimationForSyncing(const char* name);
    // The slave leaves its master: priority and physics mode restored,
    // colliding again, upright with its heading.
    void releaseFromSync();
    // The slave's frame: its master's frame with the events it passed, its
    // root at the master's "sync" tag.
    void syncAnimation(float dt);

    // ---- Ragdoll and cloth (character_softbody.cpp) --------------------------
    // The soft body described by the model's ".sbs" (its leading "skeletal"
    // directory dropped), bound to the model in the main physics world and
    // reporting its contacts to this character; false with the reason.
    virtual bool setupSoftBody(String& error, CStrList& warnings);
    // The ragdoll starts from the pose: the actor moves to it, the body is
    // locked (mode 1) and the channels are cleared. The velocity is a change
    // of velocity, the point where it strikes, both in the character's frame
    // (either may be null); nothing without a soft body.
    virtual void startSoftBodySim(CVector* impulseVelocity, CVector* impulsePoint, int unused);
    virtual void onSoftBodySimStart();
    virtual void onSoftBodySimStop();
    // The model instance on the display list as other models go there: left
    // out when its box is out of view.
    virtual void addCrystalPartsToDisplayList(CDisplayList& list);
    // Whether a ragdoll that stopped moving far may give up and get up.
    virtual bool earlyOutFromSoftBodySim() { return false; }
    // The ragdoll's frame: the actor follows it; at rest, near rest, stalled
    // or on a platform for over a second, a living character gets up.
    virtual void processSoftBodySim(float dt);
    // The get-up animation and its start frame.
    virtual int getGetupFromSoftbodyAni(float& frame);
    // 1 when the root bone's z axis points up (lying on its back), else 0.
    virtual int getGetupFromSoftbodyDir();
    static void notifySBSContactFunc(void* context, const phJointContactGroup* group);
    // A contact of the ragdoll: the impact it records, and fast bodies
    // striking it hurt the character.
    virtual void processSoftBodyCollisionCallBack(const phJointContactGroup* group);
    // How finely the cloth steps: 0 none, 1 one step, 2 two half steps, 3
    // two sub-steps.
    virtual int getClothFidelity() { return 0; }
    // The cloth's frame with the move since the last frame in the
    // character's own axes.
    virtual void processClothSim(float dt);

    // ---- Sight, aim and look-at (character_sight.cpp) ----------------------------
    // The eye: the head bone's origin, or 5.5 above the feet without one.
    virtual CVector getEyeWPos();
    // 1 when the actor is seen: a room of each sees the other, it stands
    // within the angle (degrees either side of ahead; 360 or more: any
    // side), and a ray from the eye to it meets no level nor other actor
    // (nearer than 1 to the eye it is seen without one).
    virtual int canSeeActor(CActor* actor, float viewAngleDegrees);
    // 1 when a ray from the eye reaches to 0.6 short of the point.
    virtual int canSeePoint(const CVector& p);
    // Where others look at the character: its eye with a model, else its
    // box's centre.
    CVector getLookAtPoint() override;
    // A direction of unit length (within 0.001 squared) becomes the aim
    // direction, anything else (0, 0, 1). The name is not used.
    void setAimDir(const CVector& dir, const char* name);
    // The aim direction; a bad one is reported and answered as (0, 0, 1).
    CVector getIAimDir();
    // The box's centre raised by 1, in body space; none while dead.
    int getAimPointList(CVector* points) override;
    virtual const char* getTagNameForAiming(EInventoryItem item);
    // The plain character finds nothing to look at by itself.
    virtual void findSomethingToLookAt(float, const CVector*, CActor*) {}

    // ---- Body, geoms and physics modes (character_body.cpp) ----------------
    void onEnabled(bool enable) override;
    // A position that moves sideways, or more than 5 up or down, forgets
    // the floor; in mode 1 the body follows; the motors' velocities reset.
    void setPos(const CVector* position, const CMatrix* matrix) override;
    void attachNotify() override;
    void detachMe() override;
    phBody* getPhysBody(CVector*) override { return body; }
    CVector getBodyCog() override { return cogOffset; }
    CVector getInertialVelocity() override;
    // The centre of gravity, half the capsule's height above the feet.
    virtual void computeCog();
    virtual void createBody();
    virtual void createGeom();
    virtual void createBallGeom() {}
    virtual void killBodyAndGeom();
    virtual void setCollideBits();
    virtual void enableGeoms(bool enable);
    virtual bool shouldGeomsBeEnabled();
    virtual void updateGeom();
    virtual void setPhysicsMode(EPhysicsMode mode);
    EPhysicsMode getPhysicsMode() const { return physicsMode; }
    bool isBodyLocked() const { return bodyLocked; }
    // The body placed at the actor, its motors stopped.
    virtual void setSimPos();
    // The actor placed at the body (not in mode 1).
    virtual void simUpdate();
    virtual bool shouldUpdateSimFromLastFrame() { return false; }
    // The body's moved callback of a networked game.
    static void notifyMovedFunc(void* context);
    virtual bool shouldAddGravity();
    // The velocity falls by the game's gravity over the time, scaled.
    void addGravity(float time, float scale);
    // A too small capsule answers false; a capsule too short for a straight
    // part becomes a cylinder.
    virtual bool verifyCollisionSetup(CStrList& warnings);
    // The capsule's axis ends in the world, and its radius.
    virtual void getCapsule(CVector* bottom, CVector* top, float* radius);
    virtual void getCylinder(CVector* bottom, CVector* top, float* radius);
    // The pending heading change turns the actor (mode 1, no body) or
    // becomes the angular motor's velocity.
    virtual void applyDeltaHeading();
    // The motor drive of modes 0 and 2 toward the displacement.
    virtual void updateBodyForDisp(CVector& displacement);

    // ---- Movement collision (character_collision.cpp) ------------------------
    // The frame's step: the root motion, or the fall, becomes a displacement.
    virtual void handleCollisionDetection(float time, bool useRootMotion);
    // Moves the character by the world displacement through the level.
    virtual void collisionDetection(CVector& displacement);
    // Sweeps and slides along d for at most passes sweeps.
    void bumpAround(CVector d, int passes);
    // The floor under the character, cached until it or the level moves.
    float getFloorHeight() override;
    void invalidateFloorHeight() { floorHeightCache = kNoFloor; }
    float getFloorHeightCache() const { return floorHeightCache; }
    void notifySetGeometryChanged(const CVector& centre, float radius) override;
    void stopRestingOnActor() override;
    void restingOnActorNotify(SRestingOnActorNotify&) override {}
    virtual bool isCollisionDisabled();
    // Keeps the displacement for the next collision step.
    virtual void updateBodyForDisp(CVector& displacement, float);
    // A rotation's turn about the vertical becomes the pending heading change.
    virtual void updateBodyForRotation(CQuat& rotation, float);

    // ---- Queries and contacts (character_contacts.cpp) -----------------------
    bool collideWithMe(CCollisionInfo& query) override;
    virtual bool collideWithMyGeomShape(CCollisionInfo& query);
    bool isAIObstacle(CActor*) override { return true; }
    virtual bool shouldTurnoffCollision() { return false; }
    bool shouldCollideWithCharacter(CCharacter* other);
    bool isIntersectingCharacter(CCharacter* other);
    // Suspends character collision, or resumes it with the characters it
    // overlaps now ignored until they part.
    void disableCharacterCollision(bool suspend);
    int getIgnoreCount() const { return ignoreCount; }
    CCharacter* getIgnored(int i) const { return ignoreList[i]; }
    bool isCharacterCollisionSuspended() const { return characterCollisionSuspended; }
    static void notifyContactFunc(void* context, const phJointContactGroup* group);
    virtual void processNotifyContactCallBack(const phJointContactGroup* group);
    bool isTouchingFloor() const { return touchingFloor; }
    bool isOnTopOfAnotherGeom() const { return onTopOfAnotherGeom; }
    void clearFloorFlags() { touchingFloor = onTopOfAnotherGeom = false; }

    // ---- Script bindings (character_script.cpp) -----------------------------------
    // Exports the script class's 35 member functions; called by initClass
    // once the class is exported.
    static void initClass_IMPL();
    // The AI controller that drives the character, null for none: the
    // script calls that reach one then do nothing.
    virtual CAiControllerBase* getAiController() { return aiController; }
    // The actor a script asked the character to look at; null for none and
    // once that actor is gone.
    CActor* getLookAtTarget() const { return lookAtTarget.ptr(); }
    void setLookAtTarget(CActor* target) { lookAtTarget = HActor(target); }

    // ---- Data -------------------------------------------------------------------
    CDeformableModelInstance modelInstance;
    DynamicString charInfoFilename;
    DynamicString variantName;
    CCharacterInfo* charInfo = nullptr;
    CCharacterInfoVariant* variant = nullptr;

    int floorGroundType = 0;
    bool touchingFloor = false;
    bool onTopOfAnotherGeom = false;
    float pendingHeadingChange = 0.0f;      // radians
    float platformHeadingChange = 0.0f;     // radians
    CVector velocity{ 0.0f, 0.0f, 0.0f };   // body frame
    CVector pushVelocity{ 0.0f, 0.0f, 0.0f };   // world
    int noGravityFrame = 0;
    bool characterCollisionSuspended = false;
    int ignoreCount = 0;
    CCharacter* ignoreList[kMaxIgnored];
    int shapeKind = kShapeCapsule;
    float capsuleRadius = 1.0f;
    float capsuleHeight = -999.0f;          // set by the kind
    float floorHeightCache = kNoFloor;

    HSound voiceCues[eVoiceCount];
    HSoundInstance talkSound;
    float talkTime = 0.0f;
    struct SVoiceSituation {
        float countdown;
        bool cacheCue;
    } voiceSituations[eVoiceCount];
    SPartInfo partInfo[kMaxParts];
    bool aimMode = false;
    CVector viewPosition{ 0.0f, 0.0f, 0.0f };
    CVector viewDirection{ 0.0f, 0.0f, 1.0f };
    CVector aimDirection{ 0.0f, 0.0f, 1.0f };
    int aniRanges[eRangeCount];
    CClothSim* clothSim = nullptr;

    phBody* body = nullptr;
    phJoint* linearMotor = nullptr;
    phJoint* angularMotor = nullptr;
    phGeom* mainGeom = nullptr;
    phGeom* upperCylinder = nullptr;
    phGeom* fullCylinder = nullptr;
    phGeom* ballGeom = nullptr;
    EPhysicsMode physicsMode = ePhysicsModeSimulated;
    bool bodyLocked = false;

    HSound footstepCues[kGroundTypeCount];
    float animationSpeedFactor = 1.0f;
    CVector previousPosition{ 0.0f, 0.0f, 0.0f };
    CEulerAngles previousOrient{ 0.0f, 0.0f, 0.0f };
    float ragdollHurtSpeed = 4.0f;
    int ragdollDamageType = 100;
    int deadState = 0;
    CEventCommand deathEvent;
    float headingRateLimit = 0.0f;
    float splineRate = 0.5f;
    float scriptTimer = -1.0f;
    int scriptAnimation = -1;
    int headBone = -1;
    CCharacterLookatController lookatController;
    // The actor a script asked the character to look at (held weakly: one
    // that goes is no longer looked at), and the time to the look-at's next
    // search.
    HActor lookAtTarget;
    float lookAtTimer = 0.0f;
    CVector laggedMovementRequest{ 0.0f, 0.0f, 0.0f };
    CVector aimRequest{ 0.0f, 0.0f, 0.0f };
    CVector movementRequest{ 0.0f, 0.0f, 0.0f };
    int playerControlWords[2] = { 0, 0 };
    int controlFlags = 0;
    int localPlayerIndex = -1;
    CEventCommand aiInitEvent;
    bool aiDriven = true;
    // Set by a script's go-to walk; called when the walk arrives, with the
    // destination actor's name when it walked to an actor.
    CEventCommand rallyPointByNameEvent;
    CEventCommand rallyPointByPathPointEvent;
    CEventCommand attackCompletedEvent;
    int spawnType = kSpawnTypeDefault;
    CCharacter* syncMaster = nullptr;
    CCharacter* syncSlave = nullptr;
    int savedProcessPriority = kDefaultProcessPriority;
    EPhysicsMode savedPhysicsMode = ePhysicsModeSimulated;
    int secondaryChannel = 0;
    float timeOnPlatform = 0.0f;
    bool ragdollOnPlatform = false;
    // Set while the AI follows an actor.
    bool following = false;
    float hurtTimer = 0.0f;
    float accumulatedHurt = 0.0f;
    float turnAnimTimer = 0.0f;
    // The ragdoll: a start asked for (its velocity, and the impulse and the
    // point it strikes, in the character's frame), the time the animation
    // keeps advancing under it, the stop value the main characters use, the
    // damage fast hits on it deal, the stall check, the cooldown between
    // hits and the last impact a contact recorded.
    bool ragdollStartRequest = false;
    CVector ragdollRequestVelocity{ 0.0f, 0.0f, 0.0f };
    CVector ragdollRequestImpulseVelocity{ 0.0f, 0.0f, 0.0f };
    CVector ragdollRequestImpulsePoint{ 0.0f, 0.0f, 0.0f };
    float ragdollAnimateTime = 0.0f;
    float ragdollStopValue = 0.0f;
    u32 ragdollAttackId = 0;
    float ragdollDamageStrength = 0.0f;
    CVector restCheckPosition{ 0.0f, 0.0f, 0.0f };
    float restCheckTimer = 0.0f;
    float ragdollHitCooldown = 0.0f;
    bool lastRagdollImpact = false;
    CVector lastRagdollImpactPoint{ 0.0f, 0.0f, 0.0f };
    CVector lastRagdollImpactNormal{ 0.0f, 0.0f, 0.0f };
    CVector lastRagdollImpactVelocity{ 0.0f, 0.0f, 0.0f };
    // Set while the ragdoll has carried a dead character.
    int ragdollHappened = 0;
    // The AI that drives the character, not owned: the kinds that have one
    // make it and set it before set-up.
    CAiControllerBase* aiController = nullptr;
    int skeletonExitFlag = 0;
    bool scriptAnimationControl = false;
    int scriptControlMode = 0;          // 1 walk the spline, 2 follow it, 4 none
    CCameraPathActor* cameraPath = nullptr;
    // The AI node in use (held weakly: a node that goes is no longer used),
    // and the node's value and time for the character.
    HActor aiNode;
    int aiNodeValue = 0;
    float aiNodeTime = 0.0f;
    unsigned int walkEvent = 0;         // a script function address
    enum { kWalkQueueSize = 32 };
    SScriptWalkInfo walkQueue[kWalkQueueSize];
    // The last frame the model was put on a display list.
    u32 lastDrawnFrame = 0;
    // The game view that follows the character, not owned: the character
    // tells it to stop following when it goes.
    CBaseView* gameView = nullptr;

protected:
    // The character stands on its floor: outside mode 1 always; in mode 1
    // when its feet are within 0.01 of the floor.
    bool standsOnFloor();
};

// A sight ray through the level from one point to another, ignoring up to
// two actors or every actor; whether anything blocks it.
bool sightRayHits(const CVector& from, const CVector& to, CActor* ignoreA, CActor* ignoreB, bool ignoreEveryActor);
