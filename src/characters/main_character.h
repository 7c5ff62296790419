// The main characters: the creatable humanoids a level names by class. They
// bind the humanoid to its model and character definition, find its key
// parts, bones, hand tags and animation-blend variables, load the 50-name
// animation list, react to hurt (with the knockdown's wall impact and the
// ragdoll blend), give their aim points, and drive the body from the
// player's controls or the AI: aim, turning toward the aim, falling and
// jumping (main_character_controls.cpp).
//
// The stranger (characters/stranger.h) is the same design on its own model
// without key parts, hand tags or the view toggle.
#pragma once

#include "characters/human.h"

struct SAnimationVarDef;

class CMainCharacter : public CHuman {
public:
    enum { kFileVersion = 7 };
    // The character definition's animation list.
    enum { kAnimationNameCount = 50 };
    // The character list's first get-up entry, "GETUP_GADGET_BACK".
    enum { kGetupAnimationEntry = 30 };
    // The key parts: hands, legs, torso, head.
    enum EKeyPart { eKeyHands, eKeyLegs, eKeyTorso, eKeyHead, eKeyPartCount };
    // The skeleton's blending variables the character feeds.
    enum EAnimVar {
        eVarAimPitch,
        eVarAimHeading,
        eVarMovementSpeed,
        eVarMovementHeading,
        eVarHurtHeading,
        eVarGunPoiseAimedPct,
        eVarStandPct,
        eAnimVarCount,
    };
    // Where a jump goes.
    enum EJumpDirection { eJumpUp, eJumpForward, eJumpBack, eJumpRight, eJumpLeft };
    // The damage type that hurts without a reaction.
    enum { kDamageNoReaction = 102 };
    // The player's control mode in which the controls do nothing.
    enum { kControlModeOff = 2 };
    // The control flag of a jump request.
    enum { kControlJump = 16 };
    // A character this high above its floor under the AI falls as a ragdoll.
    static constexpr float kFallHeight = 10.0f;
    // The aim pitch either side of level, radians (60 degrees).
    static constexpr float kAimPitchLimit = 1.0471975803375244f;
    // The aim may stray this far (degrees) from the body's heading before
    // the body turns.
    static constexpr float kMaxAimFreedomHeading = 60.0f;
    // Stick values nearer 0 than this are no deflection.
    static constexpr float kStickDeadZone = 0.005f;
    // The tweakables of a class: jump speeds and the velocity jump switch.
    struct STweaks {
        float jumpVertical = 8.0f;
        float jumpHorizontal = 20.0f;
        bool jumpUseVelOverride = false;
    };

    CMainCharacter();
    ~CMainCharacter() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CMainCharacter); }
    // Registers "CMainCharacter" under CHuman with its parent's properties,
    // its script class and its tweakables.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;
    static STweaks sTweaks;
    static const char* const animationNameList[kAnimationNameCount];

    // ---- Set-up ----------------------------------------------------------------------------------
    // An AI controller of its own, the human's set-up, the hand tags, the
    // blending variables, the knockdown speed, the animation list, the
    // tables, inventory and motions; false with the reason.
    bool setup(String& error, CStrList& warnings) override;
    // The variant's key parts must all be there; every part's nub is off.
    bool findParts(String& error) override;
    bool findBones(char* error) override;
    // "%s missing animation blending variable %s" for the first missing.
    bool findAnimationVariables(String& error);
    int identifierForPart(int part) override;
    void assignMotions() override;
    void findAniRanges() override;
    bool needsSoftBody() const override { return true; }
    const char* getFootstepBaseName() override { return "FIXME"; }
    const char* getTagNameForAiming(EInventoryItem) override { return "R_Hand"; }
    bool shouldStrafe() override { return true; }
    int getCarryItemType() override { return 0; }
    // 0 with slot 0 equipped; else 2 aiming (gun-poise stage 2), 1 not.
    int getStanceType() override;

    // ---- The frame ---------------------------------------------------------------------------------
    void processAutonomy(float dt) override;
    void process(float dt) override;
    void processAnimationVariables();
    bool processCurrentAction(float dt) override;
    // Signal 420 ends a get-up: mode 0 and the stand slot.
    void processAnimationSignal(const SAnimationEvent* event) override;
    void setAnimation(CAnimInfo& info) override;
    using CCharacter::setAnimation;
    // Not while getting up, knocked down, at a node or ragdolling.
    virtual bool canAttackMe();
    bool okToSyncMe() override;
    int resolveAnimationForSyncing(const char*) override { return -1; }
    int shouldFireTurnAni() override;
    void addToDisplayList(CDisplayList& list) override;

    // ---- Hurt --------------------------------------------------------------------------------------------
    // Refused while dodging or at a node; taken, the attacker is told and
    // the reaction plays unless something else holds the body or the damage
    // is of the no-reaction type.
    bool getHurt(SDamageInfo& damage) override;
    void applyHurtAnimation(const SDamageInfo& damage);
    void processSoftBodySim(float dt) override;
    void processBigHurt(float dt);
    void applyWallImpactAni();
    int getGetupFromSoftbodyAni(float& startFrame) override;
    int getAimPointList(CVector* points) override;

    // ---- Controls, aim and jumps (main_character_controls.cpp) ---------------------------------
    void processPlayerControls(float dt, bool moveAllowed) override;
    void processAIControls(float dt) override;
    void processAIAim(float dt) override;
    // The movement and aim requests from the player's sticks.
    void interpretAxes(float dt);
    void processPlayerAim(float dt);
    void processPlayerHeading(float dt);
    bool processJumping(float dt);
    bool processJumpingTestUsingVel(float dt);
    void applyJumpAnimation();
    // The stand (or a standing turn) with nothing in the hands.
    bool isStanding() const;
    // The player's control mode toggle (the stranger has none).
    virtual bool hasViewToggle() const { return true; }
    virtual STweaks& tweaks() { return sTweaks; }

    // ---- Data ----------------------------------------------------------------------------------------------
    int keyParts[eKeyPartCount] = { -1, -1, -1, -1 };
    const SAnimationVarDef* animVars[eAnimVarCount] = {};
    float knockdownHeading = 0.0f;
    float knockdownSpeed = 1.0f;
    int jumpHangTimeRange = -1;
    int jumpLandingRange = -1;
    float aimHeading = 0.0f;
    float aimPitch = 0.0f;
    float aimHeadingRate = 0.0f;
    float aimPitchRate = 0.0f;
    CVector jumpVelocity{ 0.0f, 0.0f, 0.0f };
    int jumpDirection = eJumpUp;

protected:
    // Finds "L_Hand" and "R_Hand"; false with "Model '%s' is missing tag
    // '%s'".
    virtual bool findHandTags(String& error);
    // The view that follows the character, when there is one, to its
    // standard mode.
    void keepViewStandard();
    // Every part's stand-in nub part off.
    void switchOffNubParts();
    // Sets a blending variable of the model (nothing when the skeleton
    // lacks it).
    void setAnimVar(int which, float value);
};

// The aim request's heading component for a full deflection of the camera
// heading stick: the remotes (controller kinds 5 and 6) take a quarter, the
// others half; the pitch component 1.25 and 1.
void aimRequestScale(int controllerType, float& pitchScale, float& headingScale);
