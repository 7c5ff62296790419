/*
 * Adds animation choice, aiming, hurt reactions, knockdowns and ragdoll blending to the general
 * humanoid. Set-up turns names into indices and pointers for tags, animation variables and
 * motions, and stops at the first required one it cannot find. At the start of a frame the
 * walk/run blend, movement angle and aim are copied into the animation variables, and then the
 * base class runs. A knockdown takes over the current action, steers the body towards
 * knockdownHeading and may change into a wall impact. Literal animation numbers here are positions
 * in animationNameList, so list and code must change together.
 */
#include "characters/main_character.h"

#include <math.h>
#include <stdio.h>

#include "actorbase/damage_info.h"
#include "animation/anim_vars.h"
#include "animation/character_info.h"
#include "animation/character_info_variant.h"
#include "animation/dfm_model.h"
#include "animation/pose.h"
#include "animation/skeleton.h"
#include "characters/ai_controller_base.h"
#include "collision/collision_info.h"
#include "core/math/mathutil.h"
#include "core/math/quat.h"
#include "core/math/xform.h"
#include "core/vartable.h"
#include "framework/dromel.h"
#include "framework/entity_class.h"
#include "gamebase/gamebase.h"
#include "physics/core/collision_kernel.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"
#include "world/portal_set.h"
#include "world/world_hooks.h"

int CMainCharacter::fileVersion = CMainCharacter::kFileVersion;
CEntityClassType CMainCharacter::classType("CMainCharacter", &CMainCharacter::CreateFunc, &CMainCharacter::fileVersion,
                                           CMainCharacter::kFileVersion, &CHuman::classType, sizeof(CMainCharacter));
CMainCharacter::STweaks CMainCharacter::sTweaks;

// Entries count from 0 and are addressed by position: 14 to 17 are the big hurts, 26 and 27 two of
// the wall hits, 38 to 47 the jumps and 49 the flail. Inserting a name in the middle shifts the
// numbers passed to getAni.
const char* const CMainCharacter::animationNameList[kAnimationNameCount] = {
    "NULL",
    "STAND_GADGET_BLEND",
    "STAND_EMPTY_BLEND",
    "TURN_GADGET_BLEND_RIGHT",
    "TURN_GADGET_BLEND_LEFT",
    "TURN_EMPTY_BLEND_RIGHT",
    "TURN_EMPTY_BLEND_LEFT",
    "MOVE_GADGET_BLEND_FORWARD",
    "MOVE_GADGET_BLEND_BACK",
    "MOVE_EMPTY_BLEND_FORWARD",
    "MOVE_EMPTY_BLEND_BACK",
    "HURT_MEDIUM_GADGET_LOW_BLEND",
    "HURT_MEDIUM_GADGET_MID_BLEND",
    "HURT_MEDIUM_GADGET_HIGH_BLEND",
    "HURT_BIG_GADGET_BACK",
    "HURT_BIG_GADGET_FRONT",
    "HURT_BIG_GADGET_LEFT",
    "HURT_BIG_GADGET_RIGHT",
    "HURT_BIG_GADGET_BACK_LOOP",
    "HURT_BIG_GADGET_FRONT_LOOP",
    "HURT_BIG_GADGET_LEFT_LOOP",
    "HURT_BIG_GADGET_RIGHT_LOOP",
    "HIT_GROUND_GADGET_BACK",
    "HIT_GROUND_GADGET_FRONT",
    "HIT_GROUND_GADGET_LEFT",
    "HIT_GROUND_GADGET_RIGHT",
    "HIT_WALL_GADGET_BACK",
    "HIT_WALL_GADGET_FRONT",
    "HIT_WALL_GADGET_LEFT",
    "HIT_WALL_GADGET_RIGHT",
    "GETUP_GADGET_BACK",
    "GETUP_GADGET_BACK_IDLE",
    "GETUP_GADGET_FRONT",
    "GETUP_GADGET_FRONT_IDLE",
    "GETUP_GADGET_RIGHT",
    "GETUP_GADGET_RIGHT_IDLE",
    "GETUP_GADGET_LEFT",
    "GETUP_GADGET_LEFT_IDLE",
    "JUMP_AIMED_GADGET_FORWARD_START",
    "JUMP_AIMED_GADGET_FORWARD_END",
    "JUMP_AIMED_GADGET_BACK_START",
    "JUMP_AIMED_GADGET_BACK_END",
    "JUMP_AIMED_GADGET_RIGHT_START",
    "JUMP_AIMED_GADGET_RIGHT_END",
    "JUMP_AIMED_GADGET_LEFT_START",
    "JUMP_AIMED_GADGET_LEFT_END",
    "JUMP_AIMED_GADGET_UP_START",
    "JUMP_AIMED_GADGET_UP_END",
    "CONSTRAINT",
    "FLAIL",
};

namespace {

// Indexed by the key part enumeration, so the order must match it.
const char* const kKeyPartNames[CMainCharacter::eKeyPartCount] = { "hands", "legs", "torso", "head" };
// Indexed by the animation variable enumeration. Set-up fails if the skeleton lacks one of these
// names.
const char* const kAnimVarNames[CMainCharacter::eAnimVarCount] = {
    "AimPitch", "AimHeading", "MovementSpeed", "MovementHeading", "HurtHeading", "GunPoiseAimedPct", "StandPct",
};
const float kRadToDeg = 57.2957763671875f;

// The turn about the vertical a rotation makes: the heading its z axis
// points to.
float quatHeading(const CQuat& q)
{
    // Uses the same convention as CHuman::horizontalAngle: 0 along +z, growing towards +x. Any
    // tilt in the rotation is dropped.
    CXForm x = kXFormIdentity;
    x.setRotationFromQuat(q);
    const CVector z = x.rotate(CVector(0.0f, 0.0f, 1.0f));
    return atan2f(z.x, z.z);
}

} // namespace

CMainCharacter::CMainCharacter()
{
    modelInstance.setModelName("main_character.dfm");
    charInfoFilename = "main_character.cit";
    capsuleRadius = 1.2f;
    capsuleHeight = 6.0f;
}

CMainCharacter::~CMainCharacter()
{
    // The character owns its controller, including the one setup creates when none is present.
    delete aiController;
    aiController = nullptr;
}

void CMainCharacter::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
    // The variables are registered by address, which works because sTweaks and the trot switch are
    // static and outlive any one character. Without a variable table or a running script machine,
    // that part is skipped.
    if (gGVars) {
        gGVars->insertBool("Character", "Allow Trot", &gCharacterAllowTrot);
        gGVars->insertFloat("Controls", "Jump vertical", &sTweaks.jumpVertical, 1.0f, 30.0f, 1.0f);
        gGVars->insertFloat("Controls", "Jump horizontal", &sTweaks.jumpHorizontal, 1.0f, 30.0f, 1.0f);
        gGVars->insertBool("Controls", "Jump - use velocity override", &sTweaks.jumpUseVelOverride);
    }
    if (DromelVirtualMachine::isInitialised())
        DromelVirtualMachine::exportClass("CMainCharacter", "CHuman", -1);
}

// ---- Set-up ---------------------------------------------------------------------------------------

bool CMainCharacter::setup(String& error, CStrList& warnings)
{
    // A controller that is already set is kept; the default one is made before the base set-up
    // runs.
    if (!aiController)
        aiController = new CAiControllerBase(this);
    if (!CHuman::setup(error, warnings))
        return false;
    lookatController.init(this);
    if (isHero(this))
        processPriority -= 1;
    if (!findHandTags(error))
        return false;
    if (!findAnimationVariables(error))
        return false;
    // With a random value from 0 to 1 this gives a speed between 0.8 and 1.2. processBigHurt plays
    // knockdowns at it, so characters knocked down together do not move in step.
    knockdownSpeed = 0.8f + 0.40000004f * randomUnit();
    if (charInfo && !charInfo->setupAnimations((const char**)animationNameList, kAnimationNameCount, error))
        return false;
    findAnimationTables();
    if (!initInventory(error, warnings))
        return false;
    assignMotions();
    // Starting the aim at the body's heading makes the first aim offset zero.
    aimHeading = orient.heading;
    setProcessRadius(9999.9f);
    return true;
}

bool CMainCharacter::findHandTags(String& error)
{
    static const char* const kTags[2] = { "L_Hand", "R_Hand" };
    const CDeformableModel* model = modelInstance.getModelPtr();
    for (int i = 0; i < 2; i++) {
        // A missing model counts as a missing tag, so set-up fails with the same message.
        tags[i] = model ? model->findTagByName(kTags[i]) : -1;
        if (tags[i] < 0) {
            error.printf("Model '%s' is missing tag '%s'", modelInstance.getModelName(), kTags[i]);
            return false;
        }
    }
    return true;
}

bool CMainCharacter::findParts(String& error)
{
    // Without a variant the key parts keep their present values and the search still succeeds.
    if (variant) {
        for (int i = 0; i < eKeyPartCount; i++) {
            keyParts[i] = variant->getKeyPart(kKeyPartNames[i], error);
            if (keyParts[i] < 0)
                return false;
        }
    }
    switchOffNubParts();
    return true;
}

void CMainCharacter::switchOffNubParts()
{
    const int parts = modelInstance.getModelPtr() ? modelInstance.getPartCount() : 0;
    // partInfo holds kMaxParts entries, so a model with more parts is cut off there. The nub index
    // is checked against the model's own part count before it is used.
    for (int p = 0; p < parts && p < kMaxParts; p++)
        if (partInfo[p].nubPart >= 0 && partInfo[p].nubPart < parts)
            modelInstance.setPartStatus(partInfo[p].nubPart, false);
}

bool CMainCharacter::findBones(char* error)
{
    const CSkeleton* skeleton = modelInstance.getSkeletonPtr();
    if (!skeleton) {
        // A caller that passes a buffer must give it at least 256 bytes; null means no message is
        // wanted.
        if (error)
            snprintf(error, 256, "%s has no skeleton", getName());
        return false;
    }
    // The order must follow the bone enumeration. Main models name the two joints above the toes
    // differently from the others.
    const char* const kNames[eBoneCount] = {
        "bone_Pelvis",     "bone_Spine1",     "bone_Spine2", "bone_Spine3",
        "bone_Neck",       "bone_Head",       "bone_L_upperarm", "bone_R_upperarm",
        mainModel ? "bone_R_ankle" : "bone_R_Foot", "bone_R_Toe",
        mainModel ? "bone_L_ankle" : "bone_L_Foot", "bone_L_Toe",
    };
    for (int i = 0; i < eBoneCount; i++) {
        bones[i] = skeleton->findBoneByName(kNames[i], error);
        if (bones[i] < 0)
            return false;
    }
    headBone = bones[eBoneHead];
    return true;
}

bool CMainCharacter::findAnimationVariables(String& error)
{
    // Cleared first so that a failed search leaves no pointers from an earlier skeleton;
    // setAnimVar skips the null ones.
    for (const SAnimationVarDef*& v : animVars)
        v = nullptr;
    const CSkeleton* skeleton = modelInstance.getSkeletonPtr();
    for (int i = 0; i < eAnimVarCount; i++) {
        animVars[i] = skeleton ? skeleton->getVariableDefByName(kAnimVarNames[i]) : nullptr;
        if (!animVars[i]) {
            error.printf("%s missing animation blending variable %s", getName(), kAnimVarNames[i]);
            return false;
        }
    }
    return true;
}

int CMainCharacter::identifierForPart(int part)
{
    // An absent key part may itself be held as a negative index, so a negative part must not reach
    // the comparisons.
    if (part < 0)
        return 0;
    if (part == keyParts[eKeyLegs])
        return 3;
    if (part == keyParts[eKeyTorso])
        return 4;
    if (part == keyParts[eKeyHands])
        return 1;
    if (part == keyParts[eKeyHead])
        return 5;
    return 0;
}

void CMainCharacter::assignMotions()
{
    // The base class fills the set first; the assignments below then replace or add their own
    // slots.
    CHuman::assignMotions();
    animSet[CAnimSet::eFlail] = (s16)getAni(49);
    // The get-up and lying pairs (back, front, right, left) follow the
    // character list's order from its 30th entry, "GETUP_GADGET_BACK".
    for (int slot = CAnimSet::eGetupBack; slot <= CAnimSet::eGetupLeftIdle; slot++)
        animSet[slot] = (s16)getAni(kGetupAnimationEntry + slot - CAnimSet::eGetupBack);
    animSet[CAnimSet::eJumpUpStart] = (s16)getAni(46);
    animSet[CAnimSet::eJumpUpEnd] = (s16)getAni(47);
    // The directions run forward, back, right, left, each with a start and an end entry: d = 2
    // reads 42 and 43, the jump to the right. The set keeps the starts and the ends in two
    // separate runs.
    for (int d = 0; d < 4; d++) {
        animSet[CAnimSet::eJumpForwardStart + d] = (s16)getAni(38 + 2 * d);
        animSet[CAnimSet::eJumpForwardEnd + d] = (s16)getAni(39 + 2 * d);
    }
}

void CMainCharacter::findAniRanges()
{
    CHuman::findAniRanges();
    const CSkeleton* skeleton = modelInstance.getSkeletonPtr();
    jumpHangTimeRange = skeleton ? skeleton->findRangeByName("jumpHangTime", nullptr) : -1;
    jumpLandingRange = skeleton ? skeleton->findRangeByName("jumpLanding", nullptr) : -1;
}

int CMainCharacter::getStanceType()
{
    // Something equipped in the first inventory slot outranks the gun poise stage.
    if (inventory[0].state == kEquipped)
        return 0;
    return gunPoiseStage == 2 ? 2 : 1;
}

// ---- The frame ------------------------------------------------------------------------------------

void CMainCharacter::processAutonomy(float dt)
{
    const bool fastTurn = isHero(this) && isPlayingBigHurtAni();
    // The limit is an angle for this frame. At 30 frames a second it is 6 degrees, or 36 for a
    // hero in a knockdown.
    headingRateLimit = (fastTurn ? 18.84955596923828f : kPi) * dt;
    CHuman::processAutonomy(dt);
}

void CMainCharacter::process(float dt)
{
    processAnimationVariables();
    CHuman::process(dt);
}

void CMainCharacter::setAnimVar(int which, float value)
{
    // Writing to a variable that was not found does nothing, so callers need no check of their
    // own.
    if (animVars[which])
        modelInstance.getAnimationVariables().set(animVars[which], SAnimationVarValue{ value });
}

void CMainCharacter::processAnimationVariables()
{
    setAnimVar(eVarMovementSpeed, walkRunPct);
    float heading = interpretHeadingForAniBlend(movementAngle);
    // Main models already have a 0 to 1 blend parameter here; turning it into degrees would ruin
    // it. For the others the radians become degrees.
    if (!mainModel)
        heading *= kRadToDeg;
    setAnimVar(eVarMovementHeading, heading);
    setAnimVar(eVarAimPitch, aimPitch * kRadToDeg);
    // The offset is wrapped before it is clamped, so a difference of 350 degrees counts as -10 and
    // not as the far right limit.
    setAnimVar(eVarAimHeading,
               limit(-kMaxAimFreedomHeading, wrapPi(orient.heading - aimHeading) * kRadToDeg, kMaxAimFreedomHeading));
    setAnimVar(eVarGunPoiseAimedPct, gunPoiseLevel);
}

bool CMainCharacter::processCurrentAction(float dt)
{
    // A knockdown replaces the normal action entirely. processBigHurt switches the ball geometry
    // on, and the first frame outside a knockdown switches it off here.
    if (isPlayingBigHurtAni()) {
        processBigHurt(dt);
        return true;
    }
    if (ballGeom)
        GeomDisable(ballGeom);
    return CHuman::processCurrentAction(dt);
}

void CMainCharacter::processAnimationSignal(const SAnimationEvent* event)
{
    if (!event || event->kind != SAnimationEvent::eSignal)
        return;
    switch ((int)event->value) {
    case 420:
        // The get-up is over: the body stands in the simulation again.
        setPhysicsMode(ePhysicsModeSimulated);
        selectAnimation(animSet[CAnimSet::eStand], 0);
        break;
    // Signals not listed go to the base class; 800 is listed so that it ends here without any
    // action.
    case 800:
        break;
    default:
        CHuman::processAnimationSignal(event);
        break;
    }
}

void CMainCharacter::setAnimation(CAnimInfo& info)
{
    // Changes the caller's info, which is passed by reference. Other channels keep the flag they
    // came with.
    if (mainModel && info.channel == 0)
        info.prevPoseFlag = ePrevTweenPoseFlag_Force;
    CCharacter::setAnimation(info);
}

bool CMainCharacter::canAttackMe()
{
    if (isPlayingGetUpAni() || isPlayingBigHurtAni() || inNodeInteractionMode())
        return false;
    return !isSoftBodyActive();
}

bool CMainCharacter::okToSyncMe()
{
    return !inNodeInteractionMode() && CCharacter::okToSyncMe();
}

bool CMainCharacter::isStanding() const
{
    const bool stand = isPlayingStandAni() && !isPlayingWeaponHandlingAni();
    // Turning on the spot under aim input counts as standing, so shouldFireTurnAni keeps applying
    // its aim freedom while the turn plays.
    const bool standingTurn = isPlayingTurnAni() && laggedMovementRequest.x == 0.0f &&
                              laggedMovementRequest.z == 0.0f && aimRequest.y != 0.0f;
    return stand || standingTurn;
}

int CMainCharacter::shouldFireTurnAni()
{
    if (!isHero(this))
        return CHuman::shouldFireTurnAni();
    if (!mainModel)
        return -1;
    const bool stillRequest = laggedMovementRequest.x == 0.0f && laggedMovementRequest.z == 0.0f;
    // Turns of a hero come from the aim input, not from pendingHeadingChange. Input below 0.05 is
    // ignored, so slight stick drift does not start a turn.
    if (!stillRequest || aimRequest.y == 0.0f || fabsf(aimRequest.y) < 0.05f)
        return -1;
    // The freedom is held in degrees but the offset is in radians. While standing, the upper body
    // takes up an offset inside this range and the feet stay put.
    const float freedom = kMaxAimFreedomHeading / kRadToDeg;
    const float off = wrapPi(orient.heading - aimHeading);
    if (isStanding() && off > -freedom && off < freedom)
        return -1;
    // As a turn begins, the aim variable is pushed to the limit on the side it already leans to;
    // zero or no value goes to the positive side.
    if (turnAnimTimer <= 0.0f && animVars[eVarAimHeading]) {
        const float* v = modelInstance.getAnimationVariables().getValue(animVars[eVarAimHeading]);
        setAnimVar(eVarAimHeading, v && *v < 0.0f ? -kMaxAimFreedomHeading : kMaxAimFreedomHeading);
    }
    return aimRequest.y < 0.0f ? 1 : 2;
}

void CMainCharacter::addToDisplayList(CDisplayList& list)
{
    instance(list);
    // The frame number is recorded only if the model was really added. The instance and its
    // restore must stay paired around the call.
    if (addDfmInstanceToDisplayListNoTrivialReject(list, &modelInstance, nullptr, nullptr))
        lastDrawnFrame = gFrameNumber;
    list.instanceRestore();
}

// ---- Hurt -----------------------------------------------------------------------------------------

bool CMainCharacter::getHurt(SDamageInfo& damage)
{
    // Set before any test, so the caller sees it even when the hit is refused.
    damage.flags[1] = true;
    // The character's own refusals come before the base class, so a dodged hit never reaches its
    // damage handling.
    if (isDodging() || inNodeInteractionMode() || !CHuman::getHurt(damage))
        return false;
    if (CActor* attacker = damage.whoFired.ptr())
        attacker->notifyYouHurtMe(this, damage);
    // From here the damage has been taken. These conditions hold back only the visible reaction,
    // and the result is still true.
    const bool held = isPlayingWeaponHandlingAni() || inventory[0].state == kEquipped || isPlayingGetUpAni() ||
                      ragdollStartRequest || isPlayingHurtAni() || (int)damage.damageType == (int)kDamageNoReaction;
    if (!held)
        applyHurtAnimation(damage);
    return true;
}

void CMainCharacter::applyHurtAnimation(const SDamageInfo& damage)
{
    if (reactionChannel < 0)
        return;
    CAnimInfo info;
    info.animation = -1;
    info.startFrame = 0.0f;
    info.channel = reactionChannel;
    setAnimation(info);
    if (!animVars[eVarHurtHeading])
        return;
    // Brought into body space, so the reaction depends on where the hit came from relative to the
    // way the character faces.
    const CVector from = dirMat.xformI2B(damage.wSourceOfDamage - pos);
    const float heading = wrap2Pi(delta2Orient(from).heading) * kRadToDeg;
    // Written to the reaction channel's own variables, not to the shared ones setAnimVar uses. The
    // heading is in positive degrees: -90 is passed as 270.
    modelInstance.channel(reactionChannel).variables.set(animVars[eVarHurtHeading], SAnimationVarValue{ heading });
}

void CMainCharacter::keepViewStandard()
{
    if (gameView)
        gGameViews->setViewMode(gameView, 2);
}

void CMainCharacter::processSoftBodySim(float dt)
{
    keepViewStandard();
    // Both pose buffers are static and shared by all characters, so their contents hold only
    // within one call and the method must not be entered twice at once.
    static SPoseBone animated[CSkeleton::kMaxBones];
    // The test on ragdollStopValue also guards the division below. With 0.1 left in
    // ragdollAnimateTime and a stop value of 0.4, p is 0.25.
    const bool blend = ragdollStopValue != 0.0f && ragdollAnimateTime > 0.0f;
    const float savedTime = ragdollAnimateTime;
    float p = 0.0f;
    if (blend) {
        p = ragdollAnimateTime / ragdollStopValue;
        // The timer reads zero while the animation and the base simulation run and is put back at
        // the end. A return added in between would lose it.
        ragdollAnimateTime = 0.0f;
        advanceAnimation(dt);
        processBigHurt(dt);
        modelInstance.poseToAnimation();
        // The animated pose must be copied before the base simulation runs, since the model's pose
        // is read again afterwards as the ragdoll's.
        modelInstance.getPose(animated);
    }
    CCharacter::processSoftBodySim(dt);
    if (blend) {
        static SPoseBone ragdoll[CSkeleton::kMaxBones];
        modelInstance.getPose(ragdoll);
        modelInstance.tweenPoses(ragdoll, animated, p, nullptr);
        modelInstance.setPose(ragdoll, nullptr);
        ragdollAnimateTime = savedTime;
    }
}

void CMainCharacter::processBigHurt(float dt)
{
    animationSpeedFactor = knockdownSpeed;
    if (ballGeom)
        GeomEnable(ballGeom);
    // The animation's turn is moved into the pending heading and the root rotation reset to
    // identity, so the same turn is not counted twice.
    pendingHeadingChange += quatHeading(modelInstance.rootRotation);
    modelInstance.rootRotation = CQuat(1.0f, 0.0f, 0.0f, 0.0f);

    // Steer so that the rest of the knockdown ends facing its target.
    const int anim = modelInstance.getCurrentAnimation(0);
    const CSkeleton* skeleton = modelInstance.getSkeletonPtr();
    if (skeleton && anim >= 0 && anim < skeleton->getAnimationCount()) {
        CVector t(0.0f, 0.0f, 0.0f);
        CQuat r(1.0f, 0.0f, 0.0f, 0.0f);
        const float last = (float)(skeleton->animation(anim)->frameCount - 1);
        // Adds up the turn still to come between the current frame and the last one.
        modelInstance.sumCanceledMovement(anim, modelInstance.getCurrentFrame(0), last, &t, &r, false, nullptr);
        // With a target of 90 degrees, a heading of 20 including the pending change and 40 still
        // to come, 30 are missing. The correction takes the short way round and is limited to 540
        // degrees a second.
        const float adjust = wrapPi(knockdownHeading - (pendingHeadingChange + orient.heading + quatHeading(r)));
        pendingHeadingChange += limit(-3.0f * kPi * dt, adjust, 3.0f * kPi * dt);
    }

    if (!skeleton || !modelInstance.isInRange("checkHitWall", 0) || !gPortalSet)
        return;
    // The sweep covers the root movement in world space, using the same shape the character has.
    const CVector motion = dirMat.xformB2I(modelInstance.rootTranslation);
    const float length = sqrtf(motion.x * motion.x + motion.y * motion.y + motion.z * motion.z);
    // A body that is not moving cannot hit a wall, and the length divides below.
    if (length <= 0.0f)
        return;
    CCollisionInfo query;
    query.setDefaults();
    query.purpose = 0;
    query.ignoreActor(this);
    query.queryingActor = this;
    CVector bottom, top;
    float radius;
    if (shapeKind == kShapeCylinder) {
        getCylinder(&bottom, &top, &radius);
        query.setupCylinder(bottom, top, radius, motion);
    } else {
        getCapsule(&bottom, &top, &radius);
        query.setupCapsule(bottom, top, radius, motion);
    }
    if (!gPortalSet->collisionDetection(query))
        return;
    const CVector n = query.getResult().normal;
    // For a unit normal this is the cosine between wall and motion, -1 being head-on. Sliding in
    // at 10 degrees to the surface gives about -0.17 and is ignored.
    if ((n.x * motion.x + n.y * motion.y + n.z * motion.z) / length >= -0.3f)
        return;
    // Moving backwards the character is turned to face away from the wall; moving forwards it is
    // turned to face it.
    float h = delta2Orient(n).heading;
    if (modelInstance.rootTranslation.z > 0.0f)
        h = wrapPi(h + kPi);
    // The steering target moves too, otherwise the next frame would begin turning the body back to
    // the old heading.
    knockdownHeading = h;
    const CEulerAngles facing(0.0f, h, 0.0f);
    setPosEulerAngles(nullptr, &facing);
    applyWallImpactAni();
}

void CMainCharacter::applyWallImpactAni()
{
    const int playing = modelInstance.getCurrentAnimation(0);
    int wall = 0;
    // Entries 15, 17 and 22 lead to the back wall hit, 14, 16 and 23 to the front one. Anything
    // else leaves animation 0.
    if (playing == getAni(15) || playing == getAni(17) || playing == getAni(22))
        wall = getAni(26);
    else if (playing == getAni(14) || playing == getAni(16) || playing == getAni(23))
        wall = getAni(27);
    CAnimInfo info;
    info.animation = wall;
    info.startFrame = 0.0f;
    // No tween, so the impact shows at once.
    info.tweenTime = 0.0f;
    info.channel = 0;
    setAnimation(info);
}

int CMainCharacter::getGetupFromSoftbodyAni(float& startFrame)
{
    if (!mainModel)
        return CHuman::getGetupFromSoftbodyAni(startFrame);
    // Indexed by the direction from getGetupFromSoftbodyDir. Left comes before right here, the
    // reverse of the animation set, so the slot cannot be computed from the direction.
    static const struct {
        int slot;
        float frame;
    } kByDirection[4] = { { CAnimSet::eGetupBack, 60.0f },
                          { CAnimSet::eGetupFront, 20.0f },
                          { CAnimSet::eGetupLeft, 20.0f },
                          { CAnimSet::eGetupRight, 30.0f } };
    const int d = getGetupFromSoftbodyDir();
    if (d < 0 || d > 3)
        return CHuman::getGetupFromSoftbodyAni(startFrame);
    const int animation = animSet[kByDirection[d].slot];
    // Without the get-up the character stands up in its first animation,
    // from its start.
    startFrame = animation >= 0 ? kByDirection[d].frame : 0.0f;
    return animation;
}

int CMainCharacter::getAimPointList(CVector* points)
{
    // The array must have room for three points. A dodging character offers one fixed point
    // instead of its bones.
    if (isDodging()) {
        points[0] = CVector(0.0f, 5.0f, 0.0f);
        return 1;
    }
    int n = 0;
    const bool hasModel = modelInstance.getModelPtr() != nullptr;
    // A part that is missing or switched off gives no aim point.
    if (hasModel && keyParts[eKeyTorso] >= 0 && modelInstance.getPartStatus(keyParts[eKeyTorso]) &&
        bones[eBoneSpine2] >= 0)
        points[n++] = modelInstance.getBoneOrgInBodySpace(bones[eBoneSpine2]);
    if (hasModel && keyParts[eKeyHead] >= 0 && modelInstance.getPartStatus(keyParts[eKeyHead]) &&
        bones[eBoneHead] >= 0)
        points[n++] = modelInstance.getBoneOrgInBodySpace(bones[eBoneHead]);
    // Added whatever the model's state, so the list is not left empty.
    points[n++] = getBoundingBox().center();
    return n;
}
