// The character's frame: the autonomy step before process, process itself,
// the presentation step after every actor posed, the timers; who drives the
// character this frame and which navigation animation a control vector
// asks for; spawning, damage and the few answers the game asks of it.
#include "characters/character.h"

#include <math.h>

#include "actorbase/damage_info.h"
#include "actors/paths/camera_path_actor.h"
#include "animation/character_info.h"
#include "animation/skeleton.h"
#include "characters/ainode.h"
#include "core/math/mathutil.h"
#include "core/math/quat.h"
#include "core/memory/debug_print.h"
#include "core/text/strlist.h"
#include "gamebase/gamebase.h"
#include "physics/world/soft_body.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"
#include "world/world_hooks.h"

namespace {

const float kTalkStoppedProcessRadius = 250.0f;
// Stands in for the capsule height in setBoundingBoxFromCapsule when that height is zero or
// negative, so the box of a character with no model still has some height.
const float kUnsetCapsuleBoxHeight = 6.0f;
// A request this close to pure sideways turns on the spot.
const float kTurnInPlaceX = 0.98f;
// Compared with the raw x of the control vector, not with its share of the length: (0.05, 0) is
// pure sideways yet too weak to turn, so it stands.
const float kTurnDeadZone = 0.1f;
const float kFourOverPi = 1.2732395f;
const float kFocusAboveCapsule = 2.0f;
const float kMinSplineRate = 0.5f;
const float kMaxSplineRate = 5.0f;

// Stops at zero rather than going below it. A timer that is already negative comes back as 0, so
// one that uses negative values as a mark must be tested before the call.
float countDown(float timer, float dt)
{
    const float t = timer - dt;
    return t > 0.0f ? t : 0.0f;
}

// The model's node callback: the character draws nothing of its own.
void setupModelChainData(CDisplayList&, CDisplayListNode*, SDeformableModelDisplayListData*, void*) {}

} // namespace

void CCharacter::setBoundingBoxFromCapsule()
{
    // With no model name the box comes from the capsule, standing on the character's position: y
    // runs from 0 to the height, x and z from -r to r.
    if (!modelInstance.getModelName()[0]) {
        const float r = capsuleRadius;
        const float h = capsuleHeight > 0.0f ? capsuleHeight : kUnsetCapsuleBoxHeight;
        setBoundingBox(CBoundingBox3D(CVector(-r, 0.0f, -r), CVector(r, h, r)));
    } else {
        setBoundingBox(modelInstance.getGoodBoundingBox());
    }
}

// Wipes last frame's requests and flags first, so whatever is asked for from here on belongs to
// this frame. The simulation's result is taken in before the animation advances, and the timers
// run last.
void CCharacter::processAutonomy(float dt)
{
    modelInstance.zeroRootMotion();
    autonomyVector = CVector(0.0f, 0.0f, 0.0f);
    noGravityFrame = 0;
    aimRequest = movementRequest = CVector(0.0f, 0.0f, 0.0f);
    controlFlags = 0;

    shouldIDieNow();

    if (characterCollisionSuspended) {
        ignoreCount = 0;
    } else {
        // Removal moves the last entry into the freed slot and leaves i alone, because the moved
        // entry has not been tested yet. With A, B, C and A no longer touching, C lands in slot 0
        // and is tested next. The list's order is not kept.
        for (int i = 0; i < ignoreCount;) {
            if (ignoreList[i] && isIntersectingCharacter(ignoreList[i])) {
                i++;
                continue;
            }
            ignoreList[i] = ignoreList[ignoreCount - 1];
            ignoreList[ignoreCount - 1] = nullptr;
            ignoreCount--;
        }
    }

    // The impact flag is used up here, so one impact starts the cooldown once. updateTimers at the
    // end of this same call already takes the first dt off it.
    if (lastRagdollImpact) {
        lastRagdollImpact = false;
        ragdollHitCooldown = kRagdollHitCooldown;
    }

    // A request can start the simulation twice: first with a plain velocity, skipped when all
    // three parts are zero, then with the impulse at its point.
    if (ragdollStartRequest && softBody) {
        if (ragdollRequestVelocity.x != 0.0f || ragdollRequestVelocity.y != 0.0f || ragdollRequestVelocity.z != 0.0f)
            startSoftBodySim(&ragdollRequestVelocity, nullptr, -1);
        startSoftBodySim(&ragdollRequestImpulseVelocity, &ragdollRequestImpulsePoint, -1);
    }

    // Copied before simUpdate, which may move the character, so that previousPosition and
    // previousOrient hold where it stood before the simulation's result.
    const CVector position = pos;
    const CEulerAngles angles = orient;
    if (shouldUpdateSimFromLastFrame())
        simUpdate();
    previousPosition = position;
    previousOrient = angles;

    // Asked after simUpdate, so a soft body that starts or stops there counts at once. While one
    // is active the animation stands still, but the timers below keep running.
    if (!isSoftBodyActive())
        advanceAnimation(dt * getSpeedForAdvanceAnimation());
    updateTimers(dt);
}

void CCharacter::process(float dt)
{
    // A sync slave, an attached character and an active soft body skip the character's own
    // collision step; the heading change below is applied to them all the same.
    if (!syncMaster && !getAttachParent() && !isSoftBodyActive())
        handleCollisionDetection(dt, !shouldAddGravity());
    applyDeltaHeading();
    if (!isSoftBodyActive() && isEnabled())
        modelInstance.poseToAnimation();
    clearFloorFlags();
    if (ragdollOnPlatform)
        timeOnPlatform += dt;
}

void CCharacter::processPresentationPostPose(float dt)
{
    setBoundingBoxFromCapsule();
    // Talk time runs only while the sound reports a playback position, so a sound that has yet to
    // start does not use it up.
    if (talkTime > 0.0f && talkSound.getPlaybackTime() != 0.0f)
        talkTime -= dt;
    // Dropping the handle makes this run once per sound. A sound held with no talk time left is
    // stopped on the next pass, whether or not it has finished.
    if (talkTime <= 0.0f && talkSound.getHandle() != HSoundInstance::kInvalidHandle) {
        talkSound.stop(false);
        talkSound = HSoundInstance::kInvalidHandle;
        talkTime = 0.0f;
        processRadius = kTalkStoppedProcessRadius;
    }
}

void CCharacter::updateTimers(float dt)
{
    hurtTimer = countDown(hurtTimer, dt);
    turnAnimTimer = countDown(turnAnimTimer, dt);
    ragdollAnimateTime = countDown(ragdollAnimateTime, dt);
    restCheckTimer = countDown(restCheckTimer, dt);
    ragdollHitCooldown = countDown(ragdollHitCooldown, dt);
    // A value of -1 or less means the timer is off. Without the test countDown would lift it to 0,
    // which reads as a timer that has just run out.
    if (scriptTimer > -1.0f)
        scriptTimer = countDown(scriptTimer, dt);
    for (SVoiceSituation& s : voiceSituations)
        s.countdown = countDown(s.countdown, dt);
    // Damage adds up across hits as long as each lands before hurtTimer runs out, since getHurt
    // restarts the timer; the first full gap clears the sum.
    if (hurtTimer <= 0.0f)
        accumulatedHurt = 0.0f;
}

// The order of the tests is the priority: cinematic, script animation, script walk, camera path,
// sync master, then player or AI. The first that holds wins, and the later ones are not looked at.
int CCharacter::processControlOverride(float dt)
{
    if (flags & kActorFlag_CinematControl)
        return eControlCinematic;
    if (scriptAnimation > -1) {
        const int playing = modelInstance.getCurrentAnimation(0);
        // Another animation has taken over channel 0. With skeletonExitFlag set the script follows
        // it: 12 becomes 30 if 30 is playing, and script control goes on. Otherwise the script
        // animation ends and the tests below decide.
        if (playing != scriptAnimation)
            scriptAnimation = skeletonExitFlag ? playing : -1;
        if (scriptAnimation > -1) {
            // The heading turned by the animation's root is gathered as a pending change, so the
            // character itself turns with it.
            pendingHeadingChange += quat2euler_L2P(modelInstance.rootRotation).heading;
            return eControlScriptAnimation;
        }
    }
    if (walkQueue[0].getDestActor()) {
        if (!processCurrentAction(dt) && scriptControlMode == 1)
            controlFlags |= kControlWalkAlongSpline;
        return eControlScriptWalk;
    }
    if (cameraPath)
        return eControlCameraPath;
    if (syncMaster)
        return eControlSyncSlave;
    return localPlayerIndex >= 0 ? eControlLocalPlayer : eControlAI;
}

// No destination ends the following and counts as success. A destination of another class returns
// false, with cameraPath already null but scriptControlMode left as it was.
bool CCharacter::setFollowSplineInfo(SScriptWalkInfo& info, bool shouldWalk)
{
    CActor* destination = info.getDestActor();
    if (!destination) {
        cameraPath = nullptr;
        scriptControlMode = 4;
        return true;
    }
    cameraPath = static_cast<CCameraPathActor*>(CEntity::cast(destination, CCameraPathActor::classType.getNameHash()));
    if (!cameraPath) {
        debugPrintf("CCharacter::setFollowSplineInfo - not a CCameraPathActor\n");
        return false;
    }
    // The walk record's atDestTol serves as the speed along the spline here, held between 0.5 and
    // 5: 0 gives 0.5 and 8 gives 5.
    splineRate = limit(kMinSplineRate, info.atDestTol, kMaxSplineRate);
    walkEvent = info.eventFunction;
    scriptControlMode = shouldWalk ? 1 : 2;
    // The character jumps to the path's start at parameter 0 and keeps the way it faces.
    CVector start;
    cameraPath->evalCamera(0.0f, &start, nullptr, nullptr);
    warpTo(start, dirMat);
    return true;
}

void CCharacter::setAINode(CAINode* node, int value, float time)
{
    aiNode = HActor(node);
    aiNodeValue = value;
    aiNodeTime = time;
}

CAINode* CCharacter::getAINode() const
{
    // The cast needs the handle to hold a CAINode or nothing; setAINode accepts no other type.
    return static_cast<CAINode*>(aiNode.ptr());
}

void CCharacter::releaseNode(bool completed)
{
    // The node is kept aside before the fields are cleared: its completion
    // script may ask the character whether it still uses a node.
    CAINode* node = getAINode();
    if (!node)
        return;
    setAINode(nullptr, 0, 0.0f);
    // Only a completed node is notified, and before its release; the release itself happens either
    // way and is told which it was.
    if (completed)
        node->completionNotify(this);
    node->release(completed);
}

void CCharacter::processViewDependent(float)
{
    if (!gameView)
        return;
    CEulerAngles angles;
    gGameViews->eye(gameView, &viewPosition, &angles);
    const float cp = cosf(angles.pitch);
    // Heading 0 and pitch 0 give (0, 0, 1); a positive pitch points the view down. Without a game
    // view the method returns earlier and the last values stay.
    viewDirection = CVector(sinf(angles.heading) * cp, -sinf(angles.pitch), cosf(angles.heading) * cp);
}

// A sync slave's animation is not advanced here. The look-at runs before the model's advance, and
// not at all for a hero.
void CCharacter::advanceAnimation(float dt)
{
    if (syncMaster || dt <= 0.0f)
        return;
    if (!isHero(this))
        lookatController.process(dt);
    modelInstance.advance(dt);
}

int CCharacter::animationForControls(ENavigationAnimationSet set, CVector v)
{
    if (v.x == 0.0f && v.z == 0.0f)
        return eNavStand;
    if (!shouldStrafe()) {
        const float length = sqrtf(v.x * v.x + v.z * v.z);
        // A share of 0.98 is within about 11 degrees of pure sideways. A character that strafes
        // skips this test and gets a sideways animation from its set instead.
        if (fabsf(v.x / length) >= kTurnInPlaceX) {
            if (v.x <= -kTurnDeadZone)
                return eNavTurnLeft;
            if (v.x >= kTurnDeadZone)
                return eNavTurnRight;
            return eNavStand;
        }
    }
    switch (set) {
    case eNavSetForward:
        return eNavForward;
    case eNavSetForwardBack:
        return v.z < 0.0f ? eNavBack : eNavForward;
    case eNavSetFour:
        // A tie goes to the side: (0.5, 0.5) gives right, not forward.
        if (fabsf(v.x) >= fabsf(v.z) && v.x != 0.0f)
            return v.x > 0.0f ? eNavRight : eNavLeft;
        return v.z < 0.0f ? eNavBack : eNavForward;
    case eNavSetEight: {
        static const int kByOctant[8] = { eNavRight,    eNavForwardRight, eNavForward, eNavForwardLeft,
                                          eNavLeft,     eNavBackLeft,     eNavBack,    eNavBackRight };
        const float a = atan2f(v.z, v.x);
        // The angle in eighths of a turn is rounded to the nearest by the 0.5, and the 8 lifts
        // negative angles above zero before the remainder. Forward (0, 1) gives 2 + 8.5 = 10.5, so
        // octant 2; back (0, -1) gives -2 + 8.5 = 6.5, so octant 6.
        int octant = (int)floorf(a * kFourOverPi + 8.5f) % 8;
        if (octant < 0)
            octant += 8;
        return kByOctant[octant];
    }
    }
    return eNavStand;
}

float CCharacter::getMovementPct()
{
    const float length = sqrtf(movementRequest.x * movementRequest.x + movementRequest.z * movementRequest.z);
    // A request of (0.3, 0.4) gives 0.5; a full diagonal (1, 1) has length 1.41 and is cut to 1.
    return length > 1.0f ? 1.0f : length;
}

void CCharacter::setAnimation(CAnimInfo& info)
{
    if (info.animation < 0)
        info.animation = 1;
    modelInstance.setAnimation(info);
}

void CCharacter::setAnimation(int anim, float startFrame, float tweenTime, int channel)
{
    CAnimInfo info;
    info.animation = anim < 0 ? 1 : anim;
    info.startFrame = startFrame;
    info.tweenTime = tweenTime;
    info.channel = channel;
    setAnimation(info);
}

void CCharacter::selectAnimation(int anim, int channel)
{
    CAnimInfo info;
    info.animation = anim;
    info.channel = channel;
    selectAnimation(info);
}

// May be called every frame: an animation already playing on the channel is not restarted. The
// negative index is replaced before that test, so a repeated -1 matches animation 1. The caller's
// start frame and tween time are overwritten.
void CCharacter::selectAnimation(CAnimInfo& info)
{
    if (info.animation < 0)
        info.animation = 1;
    if (modelInstance.getCurrentAnimation(info.channel) == info.animation)
        return;
    info.startFrame = 0.0f;
    info.tweenTime = -1.0f;
    setAnimation(info);
}

bool CCharacter::isSynchronising() const
{
    return syncMaster || syncSlave || isInRange(eRangeMasterSync) || isInRange(eRangeSlaveSync);
}

bool CCharacter::canSpawn()
{
    return spawnType != 0 && !isHero(this);
}

// The position and angles passed in are not used. The init event runs before animationSpeedFactor
// and aiDriven are set, so these end up with the values given here. A variant that fails to set up
// is reported and the spawn goes on.
void CCharacter::spawn(const CVector&, const CEulerAngles&)
{
    if (CActor* parent = getAttachParent())
        parent->attachActor(this);
    init();
    callEventCommandPassingThis(aiInitEvent);
    CStrList discarded;
    verifyCollisionSetup(discarded);
    setBoundingBoxFromCapsule();
    animationSpeedFactor = 1.0f;
    aiDriven = true;
    disableCharacterCollision(true);
    disableCharacterCollision(false);
    deathEvent.setData("");
    spawnType = 1;
    if (softBody)
        softBody->stopSBS();
    setAnimation(getAni(1), 0.0f, -1.0f, 0);
    if (variant && charInfo) {
        DynamicString error;
        if (!charInfo->setupVariantModelInstance(variant, &modelInstance, error))
            debugPrintf("%s", (const char*)error);
    }
}

void CCharacter::unspawn()
{
    if (gGameBase)
        gGameBase->enableActor(this, false);
}

bool CCharacter::getHurt(SDamageInfo& damage)
{
    if (damage.whoFired.ptr() == this)
        return false;
    if (isSynchronising())
        return false;
    // An attack the game turns down loses its strength but still goes through the base class, and
    // its continuous strength still counts. The caller's record is changed.
    if (gGameBase && !gGameBase->actorDamagedByAttack(this, (int)damage.attackId))
        damage.strength = 0.0f;
    if (!CActorBase::getHurt(damage))
        return false;
    hurtTimer = kHurtTime;
    accumulatedHurt += damage.strength + damage.continuousStrength;
    return true;
}

CVector CCharacter::getFocusPoint()
{
    if (deadState != 0)
        return CActorBase::getFocusPoint();
    // With the position at height 10 and a capsule of 6, the point is at height 18.
    return CVector(pos.x, pos.y + capsuleHeight + kFocusAboveCapsule, pos.z);
}

int CCharacter::getSaveStateSize()
{
    // Must agree with saveState, which writes nothing for anyone but a hero; loadState likewise
    // reads nothing for them and returns true.
    return isHero(this) ? CActorBase::getSaveStateSize() : 0;
}

void CCharacter::saveState(COutStream& out)
{
    if (isHero(this))
        CActorBase::saveState(out);
}

// Only a hero's state is saved; a hero's record that fails to read is
// reported, not taken as loaded.
bool CCharacter::loadState(CInStream& in, String& error)
{
    return !isHero(this) || CActorBase::loadState(in, error);
}

void CCharacter::addToDisplayList(CDisplayList& list)
{
    instance(list);
    // The frame number is noted only when the model really went into the list, so lastDrawnFrame
    // tells when the character was last drawn through here.
    if (addDfmInstanceToDisplayListNoTrivialReject(list, &modelInstance, setupModelChainData, this))
        lastDrawnFrame = gFrameNumber;
    list.instanceRestore();
}

void CCharacter::addCrystalPartsToDisplayList(CDisplayList& list)
{
    addDfmInstanceToDisplayList(list, &modelInstance, setupModelChainData, this);
}

void CCharacter::prepareRender(bool on)
{
    modelInstance.prepareRender(on);
}

void CCharacter::setMipDemand(EMipDemand demand)
{
    modelInstance.setMipDemand(demand);
}
