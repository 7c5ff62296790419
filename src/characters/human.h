// The humanoid character: the layer between the general character and the
// player characters. It maps movement states to animations of its skeleton
// (the animation set), dispatches each frame's control to the player, the
// AI, a synchronised master or a spline, gets up from lying, acts on its own
// animation signals, holds a one-slot inventory and the gun-poise stages,
// and turns a movement request into walk, run, strafe and turn animations
// (human_locomotion.cpp); when turned on, it stands its feet on uneven
// ground (human_feet.cpp).
//
// Registered so that levels and scripts know it, without a create function:
// its own part and bone look-ups fail, so only its kinds set up.
#pragma once

#include "characters/character.h"
#include "characters/character_script.h"

class CAiControllerBase;

// A humanoid's animation set: 26 animation indices of its skeleton, -1 for
// none.
class CAnimSet {
public:
    enum ESlot {
        eStand = 0,
        eMoveForward = 1,
        eMoveBack = 2,
        eMoveRight = 3,
        eMoveLeft = 4,
        eJumpUpStart = 5,
        eJumpForwardStart = 6,   // then back, right, left
        eJumpUpEnd = 10,
        eJumpForwardEnd = 11,    // then back, right, left
        eTurnRight = 15,
        eTurnLeft = 16,
        eFlail = 17,
        // Four pairs of (get-up, lying idle): back, front, right, left.
        eGetupBack = 18,
        eGetupBackIdle = 19,
        eGetupFront = 20,
        eGetupFrontIdle = 21,
        eGetupRight = 22,
        eGetupRightIdle = 23,
        eGetupLeft = 24,
        eGetupLeftIdle = 25,
        eSlotCount = 26,
    };
    CAnimSet() { reset(); }
    void reset()
    {
        for (s16& s : slots)
            s = -1;
    }
    s16& operator[](int i) { return slots[i]; }
    s16 operator[](int i) const { return slots[i]; }

private:
    s16 slots[eSlotCount];
};

class CHuman : public CCharacter {
public:
    enum { kFileVersion = 5 };
    // The navigation table: "move" then "turn", each forward, back, right,
    // left.
    enum { kNavigationEntries = 8, kStandEntries = 1 };
    // The bones a kind finds for it.
    enum EBone {
        eBonePelvis,
        eBoneSpine1,   // the root of the "Upper Body" channel
        eBoneSpine2,
        eBoneSpine3,
        eBoneNeck,
        eBoneHead,
        eBoneLeftUpperArm,
        eBoneRightUpperArm,
        eBoneRightFoot,
        eBoneRightToe,
        eBoneLeftFoot,
        eBoneLeftToe,
        eBoneCount,
    };
    // An inventory slot; state 2 is equipped.
    struct SInventoryItem {
        int state;
        CVector position;
        int index;
        bool flag;
    };
    enum { kEquipped = 2 };

    CHuman();
    ~CHuman() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    // Registers "CHuman" (no create function) under CCharacter with its
    // parent's properties, its two tweakables and its three script functions.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;
    // The tweakables: the movement request drawn, and the cap on the
    // walk/run blend when walking backwards.
    static bool sGVarShowDisplacement;
    static float sGVarBackwardsWalkRunClamp;

    // ---- What a kind supplies --------------------------------------------------------
    // The model's parts and bones; the plain human has none.
    virtual bool findParts(String&) { return false; }
    virtual bool findBones(char*) { return false; }
    virtual void processGetUp();
    virtual bool isAttackingMe(const CCharacter*) { return false; }
    virtual void handleMyAttack(SDamageInfo&) {}
    virtual int identifierForPart(int) { return 0; }
    virtual void processPlayerControls(float, bool) {}
    virtual void processAIControls(float) {}
    virtual void processAIAim(float) {}
    // Slot 0 empty; true.
    virtual bool initInventory(String& error, CStrList& warnings);
    virtual int getNavAnimation();
    virtual int shouldFireTurnAni();
    virtual int getCarryItemType() { return 0; }
    virtual int getStanceType() { return 0; }

    // ---- Set-up and the frame ----------------------------------------------------------
    // The character's set-up, then the main-model flag, the first pose, the
    // parts and bones of the kind, and the "Upper Body" and "Reaction"
    // channels; false with the kind's reason.
    bool setup(String& error, CStrList& warnings) override;
    // The frame: the controls, then gravity (none inside "noGravity") and
    // the frame's root motion as displacement.
    void processAutonomy(float dt) override;
    void process(float dt) override;
    // Who drives the character this frame (processControlOverride's code);
    // while limp, the ragdoll's step.
    void processControls(float dt);
    // Each part the character's variant defines takes the variant's parent,
    // bleed type and effect type.
    void setupVariantPartInfo();
    // Busy: dead, ragdolling, synchronised as a slave, in a locked
    // transition, hurt, jumping, dodging, handling a weapon (not a hero) or
    // getting up.
    bool processCurrentAction(float dt) override;
    void updateTimers(float dt) override;
    void processGunPoiseStage(float dt);
    void setGunPoiseStage(int stage, float time)
    {
        gunPoiseStage = stage;
        gunPoiseTimer = time;
    }
    // 3 jumping in "noGravity", 0 getting up, else 2 (standing).
    int getPosture() override;
    // Lying (posture 0), the capsule lies along the body's z axis.
    void getCapsule(CVector* bottom, CVector* top, float* radius) override;
    bool needsSoftBody() const override { return true; }
    // A sphere of radius 3 on the body that holds others off while the
    // character lies or gets up; made disabled.
    void createBallGeom() override;
    // Back to the start on the spot: the parts of the kind (a kind without
    // them cannot spawn: fatal), the ragdoll bound again, the first
    // animation and the motions.
    void spawn(const CVector& pos, const CEulerAngles& angles) override;
    // Damage the character dealt itself is ignored; other damage is marked
    // as taken by a human.
    bool getHurt(SDamageInfo& damage) override;
    // The cinematic takes or gives back the model: its extra channels are
    // cleared either way.
    void beginCinematControl() override;
    void endCinematControl() override;
    bool shouldUpdateSimFromLastFrame() override;
    bool shouldTurnoffCollision() override { return false; }
    // Footsteps (1 left, 7 right) with the feet of the kind; with an AI
    // node, 400 plays the node's next animation (none left: the use is
    // complete and the node let go) and 410 hands the event's "eventName"
    // to the node; 800 ignored; the rest go to the character.
    void processAnimationSignal(const SAnimationEvent* event) override;
    // The character definition's animation for an index of its list.
    int getAni(int i) override;
    float getSpeedForAdvanceAnimation() override;
    void findAniRanges() override;
    // The animation set from the tables for the carried item.
    void assignMotions() override;
    bool isPlayingStandAni() const;
    int getLeftFootBone() override { return bones[eBoneLeftFoot]; }
    int getLeftToeBone() override { return bones[eBoneLeftToe]; }
    int getRightFootBone() override { return bones[eBoneRightFoot]; }
    int getRightToeBone() override { return bones[eBoneRightToe]; }

    // ---- Get-up --------------------------------------------------------------------------
    // The way the body lies from bone 0's orientation: 1 face up, 0 face
    // down (pitched beyond 45 degrees), else 2 rolled right, 3 left.
    static int getupDirectionFromRootOrient(const CQuat& rootToParent);
    // The same from the root's pitch and its turned body z axis.
    static int getupDirection(float pitch, const CVector& turnedZ);
    int getGetupFromSoftbodyDir() override;
    // The lying slot of that way.
    int getGetupFromSoftbodyAni(float& startFrame) override;
    // A human's ragdoll collides with the hero, so its simulation never
    // counts down to rest on its own: the human gets up once the ragdoll
    // has stalled.
    bool earlyOutFromSoftBodySim() override { return true; }

    // ---- Inventory -------------------------------------------------------------------------
    // Nothing when slot 0 is equipped; else the item index when set.
    int getEquippedItem() const;
    bool isAnythingEquipped() const { return inventory[0].state == kEquipped; }
    // False for an item outside the inventory's slots.
    bool isEquipped(int item) const;
    const char* getTagNameForAiming(EInventoryItem) override { return "R_hand"; }

    // ---- Locomotion (human_locomotion.cpp) ------------------------------------------------
    // Lags the movement request and sorts it into a quadrant class.
    void filterStrafeHistory(float dt);
    // The movement angle and the walk/run blend (0 walk to 1 run).
    float filterWalkRunPct(float dt) override;
    // The quadrant boundaries (radians) for the current class.
    void getStrafeBoundaries(int current, float& b0, float& b1, float& b2, float& b3) const;
    float getMaxAllowedWalkRunBlendPct() const;
    // A heading (radians) as an animation blend parameter.
    float interpretHeadingForAniBlend(float heading) const;
    // Starts the navigation animation when it changes.
    void applyNavAnimation();
    // The angle of a horizontal direction: forward 0, right +pi/2.
    static float horizontalAngle(float x, float z);

    // ---- Death, falling limp and looking about ---------------------------------------------
    // The gun lowered and the character's death; then, unless a fall is
    // already asked for, the body falls limp pushed back at one upper arm
    // (a draw of the shared generator picks the left below one half).
    void dieNow() override;
    // A character that is dead when it starts processing (coming into
    // range, say) starts already limp, its ragdoll stepped one frame.
    // Characters out of play (disabled) do not.
    void startProcessing() override;
    // After posing: the character's pass, the look-at, then the feet on the
    // ground.
    void processPresentationPostPose(float dt) override;
    // What a non-hero looks at, handed to findSomethingToLookAt: away after
    // a ragdoll, under a cinematic or in a "noCodeLookAt" range; the AI's
    // look-at point while the AI drives; 30 ahead along the aim in aim
    // mode; else nothing. Heroes look where their player looks.
    void processLookAt(float dt);
    // The target that means "look away"; never a point to read.
    static const CVector* lookAwayTarget();

    // ---- What others ask of a human -----------------------------------------------------------
    // Queries that reach a human report its ground type (16), whatever the
    // query carried in.
    bool collideWithMe(CCollisionInfo& query) override;
    // The variant's cloth fidelity; 0 without a variant.
    int getClothFidelity() override;
    // The head bone's origin when the kind found one, else the character's
    // eye.
    CVector getEyeWPos() override;

    // ---- Feet on the ground (human_feet.cpp) -------------------------------------------------
    // Off unless a developer turns it on (the tweakable "Character" / "Feet
    // To Ground"): while standing, the body is lowered onto the planted
    // foot's ground and the other leg bent to meet its own.
    static bool ikFeetToGround;
    // The foot bone's origin above its sole.
    static constexpr float kAnkleHeight = 0.2435273975133896f;
    void adjustFeetToGround(float dt);
    // Bends the leg so that the foot rises by the height, its turn kept
    // (below 0.01 nothing moves): an analytic two-bone solve in model space,
    // the knee bending away from the thigh's own y axis. Thigh and calf
    // swing by the shortest turn, so any rig's leg bones follow, whichever
    // of their axes runs down the leg.
    static void rotateThighToMoveFootUp(CHuman* human, int thigh, int calf, int foot, float height);

    // ---- Data --------------------------------------------------------------------------------
    int bones[eBoneCount];
    int tags[2] = { -1, -1 };
    bool blockGetUp = false;
    CAnimSet animSet;
    CAnimSet previousAnimSet;
    int navClass = eNavForwardRight;
    int previousNavClass = eNavForwardRight;
    int gunPoiseStage = 0;
    float gunPoiseTimer = 0.0f;
    float gunPoiseLevel = 0.0f;
    float walkRunPct = 0.0f;
    float movementAngle = 0.0f;
    bool trotMode = false;
    float animationSpeedScale = 1.0f;
    SInventoryItem inventory[kMaxInventoryItems];
    int itemIndex = -1;
    s16 navigationTable[kNavigationEntries];
    s16 standTable[kStandEntries];
    int waitingToGetUpRange = -1;
    bool leftFootPlanted = false;
    float feetAdjustWeight = 0.0f;
    int upperBodyChannel = -1;
    int reactionChannel = -1;
    bool mainModel = false;

protected:
    // The tables by name in the skeleton ("move_empty_blend_forward", ...,
    // "stand_empty_blend"); -1 for those it lacks.
    void findAnimationTables();
};

// Allowed to trot at half the run blend when the script asks (true).
extern bool gCharacterAllowTrot;

// -1 below 0, else 1.
inline float Sign(float x)
{
    return x < 0.0f ? -1.0f : 1.0f;
}
// Maps stick values from the square onto the disc: the direction kept, the
// length the larger component; nearly zero stays.
void projectSquareToCircle(float& x, float& y);
