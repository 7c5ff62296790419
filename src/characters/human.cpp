/*
 * Drives a human character on top of CCharacter: its motion tables, controls, ragdoll falls,
 * get-up, death and gaze. Each frame processAutonomy runs the base, the gun poise and the
 * controls, where processControlOverride picks the source, and then adds gravity and root motion
 * unless the body is limp. Falls are only requested here, by animation signals or dieNow, through
 * the ragdollRequest fields. Getting up starts from processCurrentAction, once the lying animation
 * is in its waiting range. setup must find the bones before it adds the animation channels.
 */
#include "characters/human.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "actorbase/actor_base_globals.h"
#include "actorbase/damage_info.h"
#include "actorbase/physics_owner.h"
#include "animation/character_info.h"
#include "animation/character_info_variant.h"
#include "animation/dfm_model.h"
#include "animation/pose.h"
#include "animation/skeleton.h"
#include "characters/ai_controller_base.h"
#include "characters/ainode.h"
#include "collision/collision_info.h"
#include "core/math/mathutil.h"
#include "core/math/quat.h"
#include "core/math/xform.h"
#include "core/memory/profile.h"
#include "core/script_binding.h"
#include "core/script_checks.h"
#include "core/text/strlist.h"
#include "core/vartable.h"
#include "core/memory/gtfo.h"
#include "physics/world/soft_body.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/collision_std.h"
#include "physics/world/physics.h"
#include "animation/skeletal_animation.h"
#include "framework/dromel.h"
#include "framework/entity_class.h"
#include "framework/network.h"
#include "gamebase/gamebase.h"

int CHuman::fileVersion = CHuman::kFileVersion;
CEntityClassType CHuman::classType("CHuman", nullptr, &CHuman::fileVersion, CHuman::kFileVersion,
                                   &CCharacter::classType, sizeof(CHuman));
bool CHuman::sGVarShowDisplacement = false;
float CHuman::sGVarBackwardsWalkRunClamp = 0.6f;

namespace {

ProfileTag gTagPoseCallback("CHuman_processPoseCallback");
ProfileTag gTagHumanAutonomy("CHuman_processAutonomy");
ProfileTag gTagHumanAI("CHuman_processAI");

// Two characters nearer than this (squared) stand in each other's way
// when getting up.
const float kGetUpClearanceSq = 4.0f;
// A hero's gun comes up this fast; everything else moves at the slow rate.
const float kGunPoiseRaiseRate = 12.0f;
const float kGunPoiseRate = 3.0f;
// A fall begun mid-stride carries on at this speed; a death pushes the body
// back this fast.
const float kStrideFallSpeed = 20.0f;
const float kDeathPushSpeed = 5.0f;
// How far ahead along its aim a character in aim mode looks.
const float kAimLookDistance = 30.0f;

// ---- Script functions -------------------------------------------------------------------------

CHuman* scriptHuman(const CScriptArgs& args, int slot, const char* function)
{
    return static_cast<CHuman*>(scriptActorObject(args, slot, "CHuman", function, &CHuman::classType));
}

// The flag is read by processGetUp: while it is set, a fallen human stays in its waiting
// animation.
void CHuman_blockGetUp_proxy(void* block)
{
    CScriptArgs args(block);
    if (CHuman* h = scriptHuman(args, 0, "blockGetUp"))
        h->blockGetUp = args.getBool(1);
}

void CHuman_enableTrotMode_proxy(void* block)
{
    CScriptArgs args(block);
    if (CHuman* h = scriptHuman(args, 0, "enableTrotMode"))
        h->trotMode = args.getBool(1);
}

void CHuman_isEquipped_proxy(void* block)
{
    CScriptArgs args(block);
    // Slot 0 holds the return value here, so the object moves to slot 1 and the item to slot 2.
    if (CHuman* h = scriptHuman(args, 1, "isEquipped"))
        args.setBool(0, h->isEquipped(args.getInt(2)));
}

} // namespace

CHuman::CHuman()
{
    // -1 means not found throughout. setup looks for the bones through findBones, and
    // findAnimationTables fills the two tables.
    for (int& b : bones)
        b = -1;
    for (s16& s : navigationTable)
        s = -1;
    for (s16& s : standTable)
        s = -1;
    for (SInventoryItem& item : inventory)
        item = SInventoryItem{ 0, CVector(0.0f, 0.0f, 0.0f), -1, false };
    modelInstance.setModelName("main_character.dfm");
    charInfoFilename = "main_character.cit";
    capsuleRadius = 1.2f;
    capsuleHeight = 6.0f;
}

CHuman::~CHuman()
{
    // The kind that made the controller deletes it.
    aiController = nullptr;
}

void CHuman::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
    if (gGVars) {
        gGVars->insertBool("Debug", "Show Displacement", &sGVarShowDisplacement);
        gGVars->insertFloat("Controls", "Backwards walk/run clamp", &sGVarBackwardsWalkRunClamp, 0.0f, 1.0f, 0.05f);
        // The feet-to-ground adjustment is turned on from here (off).
        gGVars->insertBool("Character", "Feet To Ground", &ikFeetToGround);
    }
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CHuman", "CCharacter", -1);
    scriptExportNativeFunction("CHuman", "void blockGetUp(bool flag)", CHuman_blockGetUp_proxy);
    scriptExportNativeFunction("CHuman", "void enableTrotMode(bool flag)", CHuman_enableTrotMode_proxy);
    scriptExportNativeFunction("CHuman", "bool isEquipped(EInventoryItem which)", CHuman_isEquipped_proxy);
}

// ---- Set-up ---------------------------------------------------------------------------------------

bool CHuman::setup(String& error, CStrList& warnings)
{
    if (!CCharacter::setup(error, warnings))
        return false;
    const char* model = modelInstance.getModelName();
    mainModel = model && (strcasecmp(model, "main_character.dfm") == 0 || strcasecmp(model, "stranger.dfm") == 0);
    // A human's ragdoll keeps its shapes for the hero to bump into once it
    // is over.
    if (softBody)
        softBody->setCollideWithHero(true);
    setAnimation(1, 0.0f, 0.0f, 0);
    modelInstance.poseToAnimation();
    // The variant's entries go in last, on top of the initial part info. spawn repeats this order.
    initPartInfo();
    if (!findParts(error))
        return false;
    setupVariantPartInfo();
    char reason[256] = "";
    // The reason is written to the buffer and copied to error. This must succeed before the
    // channels are added, because the upper-body one hangs from bones[eBoneSpine1].
    if (!findBones(reason)) {
        error = reason;
        return false;
    }
    upperBodyChannel = modelInstance.addChannel(1.0f, bones[eBoneSpine1], "Upper Body", (EChannelType)0);
    reactionChannel = modelInstance.addChannel(2.0f, -1, "Reaction", (EChannelType)1);
    gunPoiseStage = 0;
    gunPoiseTimer = 0.0f;
    gunPoiseLevel = 0.0f;
    ragdollAnimateTime = 0.0f;
    return true;
}

void CHuman::spawn(const CVector& at, const CEulerAngles& angles)
{
    CCharacter::spawn(at, angles);
    initPartInfo();
    DynamicString error;
    // spawn has no way to return an error, so what setup reports as a failure is fatal here.
    if (!findParts(error))
        GTFO("Can't spawn %s.  %s", getName(), (const char*)error);
    setupVariantPartInfo();
    if (softBody && !softBody->setup(&modelInstance, error, nullptr, nullptr))
        GTFO("Can't spawn %s.  %s", getName(), (const char*)error);
    modelInstance.setAnimation(0, 0.0f, 0.0f, 0);
    assignMotions();
}

void CHuman::setupVariantPartInfo()
{
    const CDeformableModel* model = modelInstance.getModelPtr();
    if (!variant || !model)
        return;
    // Parts the variant does not define keep what initPartInfo and findParts gave them.
    for (int part = 0; part < model->getPartCount(); part++)
        if (variant->isDefinedPart(part))
            setupPartInfo(part, variant->getParent(part), variant->getPartBleedType(part),
                          variant->getPartFxType(part));
}

void CHuman::createBallGeom()
{
    if (!gPhysics || !body)
        return;
    // A sphere of radius 3 that moves with the body. It needs the physics space and a body, and
    // starts disabled; processGetUp disables it again when the human rises.
    ballGeom = CreateSphere(gPhysics->space, 3.0f);
    GeomSetMaterial(ballGeom, eGeomMaterialCharacter);
    GeomSetCategoryBits(ballGeom, 16);
    GeomSetCollideBits(ballGeom, 1);
    GeomSetBody(ballGeom, body);
    GeomSetActor(ballGeom, this);
    GeomDisable(ballGeom);
}

bool CHuman::getHurt(SDamageInfo& damage)
{
    // A human cannot hurt itself. The flag below is set in the caller's own record and is not
    // cleared here after the base call.
    if (damage.whoFired.ptr() == this)
        return false;
    damage.flags[1] = true;
    return CCharacter::getHurt(damage);
}

void CHuman::beginCinematControl()
{
    CCharacter::beginCinematControl();
    // Channels are emptied on entry and again on leaving, so a gesture layered on one side does
    // not carry into the other.
    modelInstance.clearChannels(false);
}

void CHuman::endCinematControl()
{
    CCharacter::endCinematControl();
    modelInstance.clearChannels(false);
}

bool CHuman::shouldUpdateSimFromLastFrame()
{
    return !gMultiplayer;
}

bool CHuman::initInventory(String&, CStrList&)
{
    inventory[0] = SInventoryItem{ 0, CVector(0.0f, 0.0f, 0.0f), -1, false };
    return true;
}

int CHuman::getEquippedItem() const
{
    // Slot 0 stands for empty hands: when it is equipped the answer is nothing, whatever itemIndex
    // says.
    if (inventory[0].state == kEquipped)
        return eInventoryNothing;
    return itemIndex != -1 ? itemIndex : eInventoryNothing;
}

bool CHuman::isEquipped(int item) const
{
    // A script may name any value: outside the slots nothing is equipped.
    if (item < 0 || item >= kMaxInventoryItems)
        return false;
    return inventory[item].state == kEquipped;
}

void CHuman::findAnimationTables()
{
    static const char* const kKinds[] = { "move", "turn" };
    static const char* const kDirections[] = { "forward", "back", "right", "left" };
    const char* carry = "empty";
    // Cleared before the skeleton test, so a character without one keeps no indices from an
    // earlier model.
    for (s16& s : navigationTable)
        s = -1;
    for (s16& s : standTable)
        s = -1;
    const CSkeleton* skeleton = modelInstance.getSkeletonPtr();
    if (!skeleton)
        return;
    char name[64];
    for (int k = 0; k < 2; k++)
        for (int d = 0; d < 4; d++) {
            // Builds names such as move_empty_blend_forward for entry 0 and turn_empty_blend_left
            // for entry 4 * 1 + 3 = 7. The order of kDirections fixes the entries that
            // assignMotions reads, so the two must change together.
            snprintf(name, sizeof name, "%s_%s_blend_%s", kKinds[k], carry, kDirections[d]);
            navigationTable[4 * k + d] = (s16)skeleton->findAnimationByName(name, nullptr);
        }
    snprintf(name, sizeof name, "stand_%s_blend", carry);
    standTable[0] = (s16)skeleton->findAnimationByName(name, nullptr);
}

void CHuman::assignMotions()
{
    // Copied before the range check, so after an unknown carry type both sets are equal and the
    // motions unchanged.
    previousAnimSet = animSet;
    const int k = getCarryItemType();
    if (k < 0 || k >= kStandEntries)
        return;
    animSet[CAnimSet::eStand] = standTable[k];
    for (int i = 0; i < 4; i++)
        animSet[CAnimSet::eMoveForward + i] = navigationTable[4 * k + i];
    // For carry type 0 these are entries 6 and 7, turning right and left; entries 4 and 5 are not
    // used.
    animSet[CAnimSet::eTurnRight] = navigationTable[4 * k + 6];
    animSet[CAnimSet::eTurnLeft] = navigationTable[4 * k + 7];
}

void CHuman::findAniRanges()
{
    CCharacter::findAniRanges();
    const CSkeleton* skeleton = modelInstance.getSkeletonPtr();
    waitingToGetUpRange = skeleton ? skeleton->findRangeByName("waitingToGetUp", nullptr) : -1;
}

bool CHuman::isPlayingStandAni() const
{
    return modelInstance.getSkeletonPtr() && modelInstance.isInRange("standAni", 0) != nullptr;
}

int CHuman::getAni(int i)
{
    return charInfo ? charInfo->getAnimation(i) : -1;
}

float CHuman::getSpeedForAdvanceAnimation()
{
    return CCharacter::getSpeedForAdvanceAnimation() * animationSpeedScale;
}

// ---- The frame ------------------------------------------------------------------------------------

void CHuman::process(float dt)
{
    if (gMultiplayer)
        filterStrafeHistory(dt);
    CCharacter::process(dt);
}

void CHuman::processAutonomy(float dt)
{
    ProfileScope scope(gTagHumanAutonomy);
    CCharacter::processAutonomy(dt);
    // Set back each frame before the controls run, so a scale set during one frame lasts only
    // until the next.
    animationSpeedScale = 1.0f;
    processGunPoiseStage(dt);
    processControls(dt);
    // Tested after the controls, which may have stepped the ragdoll: while limp, neither gravity
    // nor root motion may move the character as well.
    if (isSoftBodyActive())
        return;
    if (modelInstance.getSkeletonPtr() && modelInstance.isInRange("noGravity", 0))
        noGravityFrame = 1;
    else
        addGravity(dt, 4.0f);
    // 3 is the airborne posture: a jump inside its noGravity range, where the stored floor height
    // no longer applies.
    if (getPosture() == 3)
        invalidateFloorHeight();
    // The frame's root motion becomes displacement in the world.
    autonomyVector += dirMat.xformB2I(modelInstance.rootTranslation);
    // Cleared once used, or the same step could be added again.
    modelInstance.rootTranslation = CVector(0.0f, 0.0f, 0.0f);
}

void CHuman::processControls(float dt)
{
    // Limp, the ragdoll moves the character until it gets up.
    if (isSoftBodyActive()) {
        processSoftBodySim(dt);
        return;
    }
    // One source drives the character in a frame. Limp bodies have returned above, so none of
    // these cases runs during a ragdoll.
    switch (processControlOverride(dt)) {
    case eControlAI: {
        aiDriven = true;
        ProfileScope scope(gTagHumanAI);
        // Back under the AI the character looks about again.
        ragdollHappened = 0;
        // Asked once a frame, since it can also start the get-up. While it reports busy the AI
        // only aims, but its timers still run.
        const bool busy = processCurrentAction(dt);
        if (aiController)
            aiController->updateTimers(dt);
        if (!busy) {
            if (aiController)
                aiController->process(dt);
            processAIControls(dt);
        } else {
            processAIAim(dt);
        }
        break;
    }
    case eControlLocalPlayer: {
        aiDriven = false;
        const bool busy = processCurrentAction(dt);
        // The player's controls run even while busy and are told so by the flag.
        processPlayerControls(dt, !busy);
        if (!gMultiplayer && aiController)
            aiController->updateTimers(dt);
        break;
    }
    case eControlScriptWalk:
        aiDriven = true;
        processAIAim(dt);
        break;
    case eControlCinematic:
        aiDriven = !isHero(this);
        break;
    case eControlSyncSlave:
        syncAnimation(dt);
        break;
    case eControlCameraPath:
        processFollowSpline(dt);
        break;
    default:
        break;
    }
}

// True means the body is taken by something that must finish first. Weapon handling counts for
// everyone but the hero, who can still act through it. A get-up stays busy to its end, though the
// rise itself begins only inside the waiting range.
bool CHuman::processCurrentAction(float)
{
    if (getDeadState() != 0 || isSoftBodyActive() || syncMaster || isPlayingLockedTransAni() ||
        isPlayingHurtAni() || isJumping() || isDodging() || (!isHero(this) && isPlayingWeaponHandlingAni()))
        return true;
    if (isPlayingGetUpAni()) {
        if (waitingToGetUpRange >= 0 && modelInstance.isInRange(waitingToGetUpRange, 0))
            processGetUp();
        return true;
    }
    return false;
}

void CHuman::updateTimers(float dt)
{
    CCharacter::updateTimers(dt);
    // Stops at zero: 0.02 left with a step of 0.03 gives 0, not -0.01.
    gunPoiseTimer = gunPoiseTimer - dt > 0.0f ? gunPoiseTimer - dt : 0.0f;
}

// Steps down from 2 through 1 to 0 as the timer runs out, one stage a call at most. Leaving stage
// 2 starts a hold of 1 for the hero and 2 for others, but the level already sinks then, since only
// stage 2 aims for 1.
void CHuman::processGunPoiseStage(float dt)
{
    if (gunPoiseStage == 1 && gunPoiseTimer <= 0.0f) {
        gunPoiseStage = 0;
        gunPoiseTimer = 0.0f;
    } else if (gunPoiseStage == 2 && gunPoiseTimer <= 0.0f) {
        gunPoiseStage = 1;
        gunPoiseTimer = isHero(this) ? 1.0f : 2.0f;
    }
    const float target = gunPoiseStage == 2 ? 1.0f : 0.0f;
    const float rate = target > gunPoiseLevel && isHero(this) ? kGunPoiseRaiseRate : kGunPoiseRate;
    gunPoiseLevel = rateLimit(target, rate, gunPoiseLevel, dt);
}

// 0 is lying or rising, 3 a jump without gravity and 2 everything else; getCapsule lays the
// capsule down for 0.
int CHuman::getPosture()
{
    if (isJumping() && modelInstance.getSkeletonPtr() && modelInstance.isInRange("noGravity", 0))
        return 3;
    if (isPlayingGetUpAni())
        return 0;
    return 2;
}

void CHuman::getCapsule(CVector* bottom, CVector* top, float* radius)
{
    if (getPosture() != 0) {
        CCharacter::getCapsule(bottom, top, radius);
        return;
    }
    // Lying: the capsule lies along the body, just above the floor.
    const float r = capsuleRadius;
    // Half the distance between the end centres: with radius 1.2 and height 6 it is 3 - 1.2 = 1.8,
    // so the capsule is still 6 long with its round ends. Its axis is 1.4 above the root.
    const float half = capsuleHeight * 0.5f - r;
    *bottom = pos + dirMat.xformB2I(CVector(0.0f, r + 0.2f, half));
    *top = pos + dirMat.xformB2I(CVector(0.0f, r + 0.2f, -half));
    *radius = r;
}

void CHuman::processAnimationSignal(const SAnimationEvent* event)
{
    if (!event || event->kind != SAnimationEvent::eSignal)
        return;
    const int code = (int)event->value;
    switch (code) {
    case 1:
    case 7:
        handleFootSteps(code, getLeftFootBone(), getLeftToeBone(), getRightFootBone(), getRightToeBone());
        leftFootPlanted = code == 1;
        break;
    case 200: {
        // Falls limp carried on by the stride: the frame's root motion at
        // a speed of 20.
        ragdollStartRequest = true;
        // Only the direction of the root motion counts, in body space; setLength replaces its
        // size.
        ragdollRequestVelocity = modelInstance.rootTranslation;
        ragdollRequestVelocity.setLength(kStrideFallSpeed);
        break;
    }
    case 210:
        ragdollStartRequest = true;
        ragdollRequestVelocity = CVector(0.0f, 0.0f, 0.0f);
        break;
    case 400:
        // The node's next animation, or, when it has none left, the use is
        // complete.
        if (CAINode* node = getAINode()) {
            const int ani = node->getNextAni();
            if (ani < 0)
                releaseNode(true);
            else
                selectAnimation(ani, 0);
        }
        break;
    case 410:
        if (CAINode* node = getAINode()) {
            const char* name = event->userData.getString("eventName");
            char text[256];
            if (name)
                snprintf(text, sizeof text, "%s", name);
            node->animationSignalNotify(this, name ? text : nullptr);
        }
        break;
    case 800:
        break;
    default:
        CCharacter::processAnimationSignal(event);
        break;
    }
}

// ---- Get-up -------------------------------------------------------------------------------------

int CHuman::getupDirectionFromRootOrient(const CQuat& rootToParent)
{
    CXForm x = kXFormIdentity;
    x.setRotationFromQuat(rootToParent);
    const CVector d = x.rotate(CVector(0.0f, 0.0f, 1.0f));
    return getupDirection(x.extractPBH_L2P().pitch, d);
}

// Results: 0 back, 1 front, 2 and 3 the sides. A pitch of 1.2 with d.y at 0.9 gives 1; a pitch of
// 0.2 with d.x at -0.5 gives 3.
int CHuman::getupDirection(float pitch, const CVector& d)
{
    // Pitched beyond 45 degrees the body lies on its back or front.
    if (fabsf(pitch) > 0.7853981852531433f)
        return d.y > 0.0f ? 1 : 0;
    return d.x > 0.0f ? 2 : 3;
}

int CHuman::getGetupFromSoftbodyDir()
{
    const CSkeleton* skeleton = modelInstance.getSkeletonPtr();
    if (!skeleton || skeleton->getBoneCount() <= 0)
        return 2;
    // One static buffer shared by all humans and reused by each call, so no pointer into it may be
    // kept.
    static SPoseBone pose[CSkeleton::kMaxBones];
    modelInstance.getPose(pose);
    return getupDirectionFromRootOrient(pose[0].rotation);
}

int CHuman::getGetupFromSoftbodyAni(float& startFrame)
{
    startFrame = 0.0f;
    // Only 1 uses the front idle; both sides, and the 2 returned without a skeleton, take the back
    // idle.
    return getGetupFromSoftbodyDir() == 1 ? animSet[CAnimSet::eGetupFrontIdle] : animSet[CAnimSet::eGetupBackIdle];
}

// Called again each frame while the waiting range plays, so a plain return means waiting and
// trying again.
void CHuman::processGetUp()
{
    if (blockGetUp)
        return;
    if (gGameBase) {
        // Another living character close by holds the get-up: one earlier
        // in the list always, a later one unless it is getting up itself.
        bool passedSelf = false;
        for (int i = 0; i < CGameBase::kMaxCharacterProcessSlots; i++) {
            CCharacter* other = static_cast<CCharacter*>(gGameBase->characterSlots[i].character);
            // The list is taken to be packed: the first empty slot ends it.
            if (!other)
                break;
            if (other == this) {
                passedSelf = true;
                continue;
            }
            if (other->getDeadState() != 0)
                continue;
            const CVector d = other->getPos() - pos;
            if (d.x * d.x + d.y * d.y + d.z * d.z >= kGetUpClearanceSq)
                continue;
            // Two humans lying 1 apart and both getting up do not block each other for ever: the
            // earlier one ignores the later and rises, while the later waits for it.
            if (!passedSelf || !other->isPlayingGetUpAni())
                return;
        }
    }
    const int lying = modelInstance.getCurrentAnimation(0);
    int getUp = animSet[CAnimSet::eGetupBack];
    // The index must be 0 or more: an idle missing from the set is -1 too, and would match when
    // nothing is playing. Anything unmatched rises from the back.
    if (lying >= 0 && lying == animSet[CAnimSet::eGetupFrontIdle])
        getUp = animSet[CAnimSet::eGetupFront];
    else if (lying >= 0 && lying == animSet[CAnimSet::eGetupRightIdle])
        getUp = animSet[CAnimSet::eGetupRight];
    else if (lying >= 0 && lying == animSet[CAnimSet::eGetupLeftIdle])
        getUp = animSet[CAnimSet::eGetupLeft];
    selectAnimation(getUp, 0);
    if (ballGeom)
        GeomDisable(ballGeom);
}

// ---- Death, falling limp and looking about -----------------------------------------------------

void CHuman::dieNow()
{
    gunPoiseStage = 0;
    gunPoiseTimer = 0.0f;
    CCharacter::dieNow();
    // A fall already requested, by the base or before the death, keeps its own velocity and point.
    if (ragdollStartRequest)
        return;
    ragdollStartRequest = true;
    ragdollRequestVelocity = CVector(0.0f, 0.0f, kDeathPushSpeed);
    const bool left = randomUnit() < 0.5f;
    // The push lands on a random upper arm, so bodies do not all fall alike; an unknown bone falls
    // back to the body's origin.
    const int arm = bones[left ? eBoneLeftUpperArm : eBoneRightUpperArm];
    const bool armKnown = arm >= 0 && arm < modelInstance.getBoneCount();
    ragdollRequestImpulsePoint = armKnown ? modelInstance.getBoneOrgInBodySpace(arm) : CVector(0.0f, 0.0f, 0.0f);
    ragdollRequestImpulseVelocity = ragdollRequestVelocity;
}

void CHuman::startProcessing()
{
    CCharacter::startProcessing();
    // Only for a dead human whose ragdoll is not running yet: it goes limp with no push, and the
    // ragdoll gets its first step here rather than waiting for the next frame.
    if (!softBody || softBody->isSBSActive() || !isEnabled() || getDeadState() == 0)
        return;
    CVector none(0.0f, 0.0f, 0.0f);
    startSoftBodySim(&none, &none, -1);
    CVector unused(0.0f, 0.0f, 0.0f);
    const float dt = gGameBase ? gGameBase->frameSeconds : 1.0f / 30.0f;
    softBody->process(dt, &modelInstance, &unused, &pos, &dirMat, 0, 0);
}

void CHuman::processPresentationPostPose(float dt)
{
    CCharacter::processPresentationPostPose(dt);
    processLookAt(dt);
    adjustFeetToGround(dt);
}

const CVector* CHuman::lookAwayTarget()
{
    // An address of its own, so that the marker is never a point someone
    // could read by mistake.
    static const CVector sLookAway(0.0f, 0.0f, 0.0f);
    return &sLookAway;
}

void CHuman::processLookAt(float dt)
{
    if (isHero(this))
        return;
    // The mark outlasts the frame: the gaze stays on the look-away marker until processControls
    // clears it under the AI.
    if ((flags & kActorFlag_CinematControl) || isInRange(eRangeNoCodeLookAt))
        ragdollHappened = 1;
    CVector point(0.0f, 0.0f, 0.0f);
    const CVector* target = nullptr;
    if (ragdollHappened) {
        target = lookAwayTarget();
    } else if (aiDriven) {
        if (aiController && aiController->getWLookAtPos(point))
            target = &point;
    } else if (inAimMode()) {
        point = getEyeWPos() + getIAimDir() * kAimLookDistance;
        target = &point;
    }
    findSomethingToLookAt(dt, target, nullptr);
}

// ---- What others ask of a human -----------------------------------------------------------------

bool CHuman::collideWithMe(CCollisionInfo& query)
{
    // Set only around the base test and put to 0 afterwards on a hit or a miss, so later tests
    // with this query do not inherit it.
    query.context.groundType = kCharacterGroundType;
    const bool hit = CCharacter::collideWithMe(query);
    query.context.groundType = 0;
    return hit;
}

int CHuman::getClothFidelity()
{
    return variant ? variant->getClothFidelity() : 0;
}

CVector CHuman::getEyeWPos()
{
    const int head = bones[eBoneHead];
    // The index is checked against this model's bone count; without a usable head bone the base
    // eye position serves.
    if (head < 0 || head >= modelInstance.getBoneCount())
        return CCharacter::getEyeWPos();
    return pos + dirMat.xformB2I(modelInstance.getBoneOrgInBodySpace(head));
}
