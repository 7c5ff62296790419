/*
 * Places the game's camera each frame and draws what it sees. process picks one way of placing it
 * (developer slew, a cinematic mode, first person, or a fixed spot), then tests for a jump between
 * rooms and adds shake and impact on top. The cinematic setters only store a mode and its
 * parameters, which the next process acts on. Level scripts reach those setters through the
 * proxies near the end, which initClass exports after checking that the script machine is running.
 */
#include "game/gameview.h"

#include <math.h>

#include "actors/paths/camera_path_actor.h"
#include "actorbase/actor_base.h"
#include "actorbase/actor_base_globals.h"
#include "collision/collision_info.h"
#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "core/script_binding.h"
#include "core/script_checks.h"
#include "core/vartable.h"
#include "framework/dromel.h"
#include "game/RuvuPlayer.h"
#include "game/game.h"
#include "gamebase/gamebase.h"
#include "physics/world/physics.h"
#include "platform/controls.h"
#include "render/scene/display_list.h"
#include "render/scene/post_process_fx.h"
#include "sound/st_sound_engine.h"
#include "ui/overlay.h"
#include "world/portal_set.h"

// The views' constructors read the tuning values defined further down. That works because those
// are constants, set before any constructor runs.
CGameView gameViewList[kGameViews];
CGameView* gGameViewList[kGameViews];
int gGameViewCount;
CGameView* const gMainView = &gameViewList[0];
bool gDebugShadowMapsEnable;

CGameView* getMainGameView()
{
    return gMainView;
}

// Tuning values shared by all views. Standard_PivotY is the eye height in first person;
// Standard_Dist and the two AimPivot values are the slew camera's offset from its target.
float sGVarStandard_Dist = 5.0f;
// In degrees; reset turns it into radians.
float sGVarStandard_Pitch = 0.0f;
float sGVarStandard_PivotY = 5.5f;
float sGVarStandard_PivotX = 1.0f;
float sGVarStandard_AimPivotY = 5.45f;
float sGVarStandard_AimPivotX = 1.45f;
// Read when a view is reset or goes back to the normal mode, not every frame.
float sGVarStandard_FocalLength = 35.0f;
float sGVarImpactBlurAmount = 5.0f;

namespace {

// Registered for the developer, read by no camera behaviour.
float sGVarStandard_PitchLag = 2.0f;
float sGVarStandard_DistLagRate = 6.0f;
float sGVarStandard_PivotLagRateY = 3.0f;
float sGVarStandard_PivotLagRateX = 3.0f;
float sGVarStandard_AimDist = 3.1f;
float sGVarStandard_AimHeadingOffset = 0.0f;
float sGVarControlledCamDistance = 5.0f;
float sGVarControlledCamMinPitch = 10.0f;
float sGVarControlledCamMaxPitch = 35.0f;
float sGVarControlledCamPitchDelta = 1.0f;
float sGVarControlledCamHeadingDelta = 5.0f;
float sGVarControlledCamPitchCurve = 1.0f;
float sGVarControlledCamHeadingCurve = 1.0f;
float sGVar_BigHurtDist = 6.0f;
float sGVar_BigHurtPitchDeg = 30.0f;
float sGVar_BigHurtPivotY = 3.0f;

// Scales the shakers' offsets: an amplitude of 1 moves the camera at most 0.2 units along an axis.
const float kShakeValue = 0.2f;
const float kTwoPi = 6.2831855f;
const float kDegreesToRadians = 0.017453292f;
const float kImpactTilt = 0.0872665f;   // 5 degrees
// A move longer than this within one frame is looked at as a possible jump to another room.
const float kRoomJumpDistance = 10.0f;
// Radius of the sphere swept from the pivot to the camera.
const float kPushRadius = 0.35f;
// The camera keeps clear, besides its own sphere, a cone from the pivot to
// it whose radius at the camera is this share of their distance: a thing
// standing close beside the line of sight (a painting the camera swings
// behind) would otherwise fill a wedge of the picture next to its middle.
const float kViewClearance = 0.2f;

// A null actor is no hall player, so process may ask before a target is set.
bool isHallPlayer(const CActor* actor)
{
    return actor && actor->isOfTypeHash(CRuvuPlayer::classType.getNameHash());
}

// The camera's right, up and forward axes for the orientation.
void cameraAxes(const CEulerAngles& a, CVector* right, CVector* up, CVector* forward)
{
    // With all angles 0 the axes are the world's x, y and z. A positive pitch looks down, since
    // forward's y is minus its sine.
    const float sp = sinf(a.pitch), cp = cosf(a.pitch);
    const float sh = sinf(a.heading), ch = cosf(a.heading);
    const float sb = sinf(a.bank), cb = cosf(a.bank);
    *right = CVector(ch * cb + sh * sp * sb, cp * sb, -sh * cb + ch * sp * sb);
    *up = CVector(-ch * sb + sh * sp * cb, cp * cb, sh * sb + ch * sp * cb);
    *forward = CVector(sh * cp, -sp, ch * cp);
}

} // namespace

// ---- Shakers --------------------------------------------------------------------------------

void CGameView::CShaker::clear()
{
    amplitude = duration = timeLeft = 0.0f;
    // A shake started by shakeCamera doesn't set the speed and relies on this 1.
    speed = 1.0f;
    offset = CVector(0.0f, 0.0f, 0.0f);
}

void CGameView::CShaker::process(float dt)
{
    // A time of exactly 0 marks an idle shaker; clear leaves it so when a shake runs out, with the
    // offset zeroed as well.
    if (timeLeft == 0.0f)
        return;
    timeLeft -= dt;
    if (timeLeft <= 0.0f) {
        clear();
        return;
    }
    float a = amplitude;
    const float elapsed = duration - timeLeft;
    // The amplitude rises over the first ramp and falls over the last: with a ramp up of 0.5
    // seconds, it is at half strength after 0.25. A ramp of 0 is skipped, which also avoids
    // dividing by it. Where the ramps overlap, the ramp up wins.
    if (rampUpTime != 0.0f && elapsed < rampUpTime)
        a = a * elapsed / rampUpTime;
    else if (rampDownTime != 0.0f && timeLeft < rampDownTime)
        a = a * timeLeft / rampDownTime;
    // The two axes swing at different rates, 30 and 37 turns per second at speed 1, so the camera
    // doesn't run round one small circle. There is no movement along the line of sight.
    offset = CVector(a * sinf(kTwoPi * timeLeft * 30.0f * speed), a * cosf(kTwoPi * timeLeft * 37.0f * speed), 0.0f);
}

// ---- The view ------------------------------------------------------------------------------

CGameView::CGameView()
{
    codeShaker.clear();
    scriptShaker.clear();
    CGameView::reset();
}

CGameView::~CGameView() {}

// Puts the view back to following nobody, in the standard mode, with no path and no shake. The
// base reset goes first because the lens and pitch set below must replace what it leaves.
void CGameView::reset()
{
    CBaseView::reset();
    target = nullptr;
    followTarget = nullptr;
    viewMode = eViewModeStandard;
    cinematCamMode = eCinematCamNone;
    specialViewMode = eSpecialViewModeNone;
    pivot = CVector(0.0f, 0.0f, 0.0f);
    // Taken after the base reset, so the old place isn't kept as the previous position.
    prevPos = position;
    blendState = eBlendCut;
    blendTime = 0.0f;
    cameraPath = nullptr;
    pathTime = 0.0f;
    cinematControlOverride = false;
    streamingCinemat = false;
    focalLength = sGVarStandard_FocalLength;
    angles.pitch = sGVarStandard_Pitch * kDegreesToRadians;
    codeShaker.clear();
    scriptShaker.clear();
    gPostProcessFx->setBlurAmount(0.0f);
}

void CGameView::reset(CActor* actor)
{
    // The target is set after the reset, which would clear it.
    reset();
    target = actor;
    if (actor)
        blendState = eBlendCut;
}

void CGameView::applyStreamingCinemat(const CVector& pos, const CEulerAngles& orient)
{
    // With the override on, a running cinematic's placement is dropped and the camera stays where
    // it is.
    if (streamingCinemat && cinematControlOverride)
        return;
    CBaseView::applyStreamingCinemat(pos, orient);
}

void CGameView::addToDisplayList(CDisplayList& list)
{
    // The overlay gets a whole frame's time on every call, or none while there is no game base.
    gOverlay->process(gGameBase ? gGameBase->frameSeconds : 0.0f);
    CBaseView::addToDisplayList(list);
    addDebugToDisplayList(list);
}

bool CGameView::physicsDebugOption = false;

void CGameView::addDebugToDisplayList(CDisplayList& list)
{
    CBaseView::addDebugToDisplayList(list);
    const bool physicsDebug =
        physicsDebugOption || (gGameBase && gGameBase->getDeveloperSwitch(CGameBase::eSwitchShowPhysicsDebug));
    // Physics may not be running yet, even with the switch on. The second call draws the space of
    // the chunks, which is passed by itself.
    if (physicsDebug && gPhysics->isInitialised()) {
        gPhysics->addDebug3DToDisplayList(list, nullptr);
        gPhysics->addDebug3DToDisplayList(list, gPhysics->chunkSpace);
    }
    gSound->addDebugToDisplayList(list);
}

void CGameView::renderDisplayList(CDisplayList& list)
{
    CBaseView::renderDisplayList(list);
    // The fog goes over the 3D picture and before the 2D nodes, which would be fogged otherwise.
    gPortalSet->renderFog();
    if (gDebugShadowMapsEnable)
        renderShadowMapDebug2d(list);
    renderDisplayList2D(list);
}

void CGameView::setSpecialViewMode(int mode)
{
    // Mode 1 is taken as no special mode.
    if (mode == 1)
        mode = eSpecialViewModeNone;
    if (mode != specialViewMode)
        specialViewMode = mode;
}

void CGameView::shakeCamera(float amplitude, float duration, float rampUpTime, float rampDownTime)
{
    // Replaces a shake already running from code. The scripts have a shaker of their own, so
    // neither side cuts the other short; the two offsets add up.
    codeShaker.amplitude = amplitude;
    codeShaker.duration = codeShaker.timeLeft = duration;
    codeShaker.rampUpTime = rampUpTime;
    codeShaker.rampDownTime = rampDownTime;
}

void CGameView::SetFOV(float focal)
{
    // The argument is a focal length, not an angle. It is stored for all views and reaches a
    // view's lens at its next reset or setCameraModeNormal.
    sGVarStandard_FocalLength = focal;
}

// ---- The frame -------------------------------------------------------------------------------

void CGameView::process(float dt)
{
    // During a streaming cinematic the camera is placed by applyStreamingCinemat, so nothing here
    // may move it, and the blend time stands still.
    if (streamingCinemat)
        return;
    blendTime -= dt;
    // Kept before anything moves the camera, for checkRoomJump to compare with.
    prevPos = position;
    // A level with a camera spot (a pose room) is seen from it whoever
    // plays in it; a hall's player is followed at its eye.
    if (isHallPlayer(target) && !findCameraSpot()) {
        viewMode = eViewModeFirstPerson;
    } else {
        // The character classes, whose control mode chooses among the
        // standard, first-person and free-flying modes, arrive with the
        // characters; until then a hall player is the one kind followed, and
        // any other level is seen from its camera spot or behind its hero.
        // A level seen from its spot (a pose room) means to be: only a
        // target the view should follow and cannot is reported.
        if (!placeCamera() && target != unfollowedTarget) {
            // Remembered so that the same target is reported once and not every frame.
            unfollowedTarget = target;
            debugPrint("Unknown player type. Can't process game view.\n");
        }
        // A view placed this way skips the cinematic modes, the room jump test, the shake and the
        // blend state.
        return;
    }
    // The order is the priority: slew goes before a cinematic mode, and that before first person.
    if (gGameBase && gGameBase->getDeveloperSwitch(CGameBase::eSwitchSlew)) {
        placeSlew(dt);
    } else if (cinematCamMode != eCinematCamNone) {
        switch (cinematCamMode) {
        case eCinematCamPath: placeOnPath(dt, false); break;
        case eCinematCamFixed: placeFixed(dt); break;
        case eCinematCamOrbit: placeOrbit(dt); break;
        default: break;
        }
    } else if (viewMode == eViewModeFirstPerson) {
        placeFirstPerson();
    }
    // Has to follow the placement and come before the shake, so that the shake of this frame
    // doesn't add to the distance.
    checkRoomJump();
    // Keeps the position without the shake and impact added next.
    visPos = position;
    processCameraShake(dt);
    // A timed blend lasts until its time is used up; any other state, such as a cut, holds for a
    // single frame.
    if (blendState == eBlendTimed) {
        if (blendTime <= 0.0f)
            blendState = eBlendNone;
    } else {
        blendState = eBlendNone;
    }
}

CActor* CGameView::findCameraSpot()
{
    return gGameBase ? gGameBase->findActorByName("CameraSpot") : nullptr;
}

// Returns true only when the level has a camera spot. Behind a hero the answer is still false,
// which lets process report a target it can't follow.
bool CGameView::placeCamera()
{
    focalLength = kCameraFocalLength;
    if (CActor* spot = findCameraSpot()) {
        position = spot->getPos();
        angles = spot->getOrient();
        return true;
    }
    if (CActor* hero = gHeroList[0]) {
        // Only the heading is used: the hero's pitch and bank would tilt the camera and move it
        // off its height.
        const CEulerAngles facing(0.0f, hero->getOrient().heading, 0.0f);
        position = hero->getPos() - orient2Delta(facing) * kHeroCameraDistance +
                   CVector(0.0f, kHeroCameraHeight, 0.0f);
        angles = facing;
    }
    // Without a spot or a hero the camera keeps its place; only the lens has changed.
    return false;
}

void CGameView::checkRoomJump()
{
    // Ordinary movement ends here, which saves the two room searches on most frames.
    if ((position - prevPos).length() <= kRoomJumpDistance)
        return;
    const int from = gPortalSet->findRoomForPoint(prevPos);
    const int to = gPortalSet->findRoomForPoint(position);
    // Going through to a neighbouring room is no jump, however far the camera moved. Only a move
    // between rooms that don't touch raises the flag.
    if (from != to && !gPortalSet->areRoomsAdjacent(from, to))
        gPortalSet->streamingJump = true;
}

const SControlInstance* CGameView::targetControls() const
{
    // No target counts as no player, so the range check below covers both cases.
    const int player = target ? target->getLocalPlayerIndex() : -1;
    // The game has four control instances; another index has none.
    if (player < 0 || player >= kMaxLocalPlayers || !gGame)
        return nullptr;
    return &gGame->controlInstances[player];
}

void CGameView::placeFirstPerson()
{
    // A target without a local player leaves the camera where it was.
    if (target->getLocalPlayerIndex() < 0)
        return;
    // Stays set after first person ends, so a fixed camera started without a follow actor turns to
    // this player.
    followTarget = target;
    position = target->getPos() + CVector(0.0f, sGVarStandard_PivotY, 0.0f);
    angles = target->getOrient();
    // Looking up or down stops at 1 radian, about 57 degrees. Only the view is limited; the
    // target's own orientation isn't changed.
    if (angles.pitch > 1.0f)
        angles.pitch = 1.0f;
    if (angles.pitch < -1.0f)
        angles.pitch = -1.0f;
}

void CGameView::placeSlew(float dt)
{
    // The offset is along the world's axes and doesn't turn with the target: with the starting
    // values, a target at the origin puts the camera at 1.45, 5.45, 5.
    position = target->getPos() + CVector(sGVarStandard_AimPivotX, sGVarStandard_AimPivotY, sGVarStandard_Dist);
    const SControlInstance* controls = targetControls();
    if (!controls)
        return;
    bool remote = false;
    // The controller number is checked before it indexes gController; outside the range the faster
    // pitch rate is used.
    if (controls->controller >= 0 && controls->controller < kMaxControllers) {
        const int type = gController[controls->controller].type;
        remote = type == eControllerRemote || type == eControllerRemoteNunchuk;
    }
    // A remote pitches at half the rate of other controllers. The angles build up from frame to
    // frame, while the position is set afresh.
    angles.pitch += (remote ? 1.0f : 2.0f) * controls->getControlState(eControlCameraP) * dt;
    angles.heading += 2.0f * controls->getControlState(eControlCameraH) * dt;
    angles.bank = 0.0f;
}

// Moves along the path by one frame and takes position, angles and lens from it. wrapEveryLoop
// makes loop types other than 0 start over as well; type 0 stops at the end in either case.
void CGameView::placeOnPath(float dt, bool wrapEveryLoop)
{
    if (!cameraPath)
        return;
    pathTime += dt;
    const float end = cameraPath->getTotalTime();
    // On a path of 10 seconds, a time of 10.5 becomes 10 for loop type 0, and 0.5 for types 1 and
    // 2. Another type runs on past the end unless wrapEveryLoop is set.
    if (pathTime > end) {
        const int loop = cameraPath->loopType;
        if (loop == 0)
            pathTime = end;
        else if (loop == 1 || loop == 2 || wrapEveryLoop)
            pathTime -= end;
    }
    // A script may start the path at a negative time, which is taken as its beginning.
    if (pathTime < 0.0f)
        pathTime = 0.0f;
    // With the time at 0, process ends a timed blend in this same frame.
    blendTime = 0.0f;
    cameraPath->evalCamera(pathTime, &position, &angles, &focalLength);
}

void CGameView::placeFixed(float dt)
{
    if (!cameraPath)
        return;
    // Gives the position and the lens, and angles that stand unless there is somebody to look at.
    placeOnPath(dt, true);
    // Without a follow target the camera keeps the path's orientation.
    if (!followTarget)
        return;
    pivot = followTarget->getFocusPoint();
    // Replaces the path's angles with the direction from the camera to the focus point.
    angles = delta2Orient(pivot - position);
}

void CGameView::placeOrbit(float dt)
{
    if (!followTarget)
        return;
    // orbitRps is in turns per second: at 0.25 the camera goes a quarter of the way round each
    // second. Wrapping keeps the angle small, so it doesn't lose precision in a long orbit.
    orbitAngle = wrapPi(orbitAngle + kTwoPi * orbitRps * dt);
    pivot = followTarget->getPos() + CVector(0.0f, orbitTargetHeight, 0.0f);
    position = pivot + CVector(orbitRadius * sinf(orbitAngle), orbitOffsetHeight, orbitRadius * cosf(orbitAngle));
    angles = delta2Orient(pivot - position);
    // Comes after the angles are set. The push slides the camera along its line to the pivot, so
    // the direction it looks in stays right.
    pushCamera(dt);
    // A time of -1 means an orbit without end. Otherwise the mode ends itself, and process goes
    // back to first person on the next frame.
    if (orbitTime != -1.0f) {
        orbitTime -= dt;
        if (orbitTime <= 0.0f)
            cinematCamMode = eCinematCamNone;
    }
}

// Pulls the camera towards its pivot until nothing stands between them. It takes the nearest hit
// of a swept sphere and a cone of lines round the line of sight.
void CGameView::pushCamera(float)
{
    if (blendState == eBlendTimed)
        return;
    CCollisionInfo query;
    query.setDefaults();
    query.purpose = kCollisionPurposeCamera;
    // The followed actor stands at the start of the sweep and would block it at once.
    if (followTarget)
        query.ignoreActor(followTarget);
    CVector start;
    // In standard mode the sweep starts above or below the followed actor, at the camera's own
    // height, so it runs level. Other modes start from the pivot; an orbit comes this way because
    // process has set first person.
    if (viewMode == eViewModeStandard) {
        if (!followTarget)
            return;
        start = followTarget->getPos();
        start.y = position.y;
    } else {
        start = pivot;
    }
    const CVector motion = position - start;
    query.setupMovingSphere(start, kPushRadius, motion);
    float t = 1.0f;
    if (gPortalSet->collisionDetection(query))
        t = query.t;
    // Lines along the cone's side, every 30 degrees round it: a thing too
    // small to meet one is too small to fill much of the picture.
    CVector right, up, forward;
    // Built from the direction camera to pivot, so right and up lie square to the line of sight
    // and can carry the cone's rim.
    cameraAxes(delta2Orient(-motion), &right, &up, &forward);
    // At 5 units from the pivot the rim has a radius of 1 unit round the camera.
    const float spread = motion.length() * kViewClearance;
    const int kConeLines = 12;
    for (int i = 0; i < kConeLines; i++) {
        const float a = kTwoPi * (float)i / kConeLines;
        const CVector edge = (right * cosf(a) + up * sinf(a)) * spread;
        CCollisionInfo ray;
        ray.setDefaults();
        ray.purpose = kCollisionPurposeCamera;
        if (followTarget)
            ray.ignoreActor(followTarget);
        // From the start to a point on the rim, so the lines spread out as the cone does and their
        // hits are fractions comparable with the sphere's.
        ray.setupRay(start, position + edge);
        if (gPortalSet->collisionDetection(ray) && ray.t < t)
            t = ray.t;
    }
    // t is the clear fraction of the way: at 0.6, a camera 5 units from the start is brought in to
    // 3. With nothing hit the position isn't touched.
    if (t < 1.0f)
        position = start + motion * t;
}

// ---- Shake and impact --------------------------------------------------------------------------

void CGameView::processCameraShake(float dt)
{
    // Both shakers advance every frame, before their offsets are read below.
    scriptShaker.process(dt);
    codeShaker.process(dt);
    CVector right, up, forward;
    // The axes are taken before the impact tilts the pitch, so shake and push follow the direction
    // the camera was placed in.
    cameraAxes(angles, &right, &up, &forward);
    for (const CShaker* s : { &scriptShaker, &codeShaker })
        position = position + (right * s->offset.x + up * s->offset.y + forward * s->offset.z) * kShakeValue;
    if (impactTimeLeft > 0.0f) {
        impactTimeLeft -= dt;
        if (impactTimeLeft < 0.0f)
            impactTimeLeft = 0.0f;
        const float total = impactHitDuration + impactRecoveryDuration;
        const float elapsed = total - impactTimeLeft;
        // k is the strength of the blow: it rises from 0 during the hit and comes down to 0 by the
        // end of the recovery. With a hit of 0.1 seconds it is 0.5 after 0.05. A hit duration of 0
        // takes the second form, so it is never divided by.
        const float k = elapsed < impactHitDuration ? elapsed / impactHitDuration : 1.0f - elapsed / total;
        position = position + (right * impactDirMag.x + up * impactDirMag.y + forward * impactDirMag.z) * k;
        // Less pitch looks up, so a blow tips the view upwards, by 5 degrees at full strength.
        angles.pitch -= k * kImpactTilt;
        gPostProcessFx->setBlurAmount(k * sGVarImpactBlurAmount);
    } else {
        // Written every frame without an impact, so a blur set elsewhere doesn't outlast the next
        // call.
        gPostProcessFx->setBlurAmount(0.0f);
    }
}

void CGameView::shakeCameraScript(float strength, float duration, float rampUpTime, float rampDownTime, float speed)
{
    // Ramps that don't fit are dropped rather than shortened, and the speed goes back to 1: ramps
    // of 1 and 1.5 seconds in a shake of 2 leave a shake at full amplitude throughout.
    if (rampUpTime + rampDownTime > duration) {
        debugPrint("WARNING: CGameView::shakeCamera - total of ramp times exceeds specified duration.\n");
        rampUpTime = rampDownTime = 0.0f;
        speed = 1.0f;
    }
    scriptShaker.amplitude = strength;
    scriptShaker.duration = scriptShaker.timeLeft = duration;
    scriptShaker.rampUpTime = rampUpTime;
    scriptShaker.rampDownTime = rampDownTime;
    scriptShaker.speed = speed;
}

// dirMag is in the camera's own axes: x to the right, y up, z forward, in units moved at full
// strength. A new impact replaces the one running.
void CGameView::impactCamera(const CVector& dirMag, float hitDuration, float recoveryDuration)
{
    impactDirMag = dirMag;
    impactHitDuration = hitDuration;
    impactRecoveryDuration = recoveryDuration;
    impactTimeLeft = hitDuration + recoveryDuration;
}

// ---- Cinematic modes -----------------------------------------------------------------------------

void CGameView::setCameraModeNormal()
{
    // Leaves any cinematic mode with a cut. Dropping the follow target keeps a later fixed camera
    // from turning to the old one, unless first person sets it again before that.
    cinematCamMode = eCinematCamNone;
    blendState = eBlendCut;
    blendTime = 0.0f;
    followTarget = nullptr;
    focalLength = sGVarStandard_FocalLength;
}

void CGameView::setCameraPathActor(CCameraPathActor* path, float transitionTime, float startTime)
{
    cinematCamMode = eCinematCamPath;
    cameraPath = path;
    pathTime = startTime;
    // A transition time of 0 or less is a cut.
    blendState = transitionTime > 0.0f ? eBlendTimed : eBlendCut;
    blendTime = transitionTime > 0.0f ? transitionTime : 0.0f;
}

void CGameView::setCameraModeFixed(CCameraPathActor* path, CActor* follow, float transitionTime)
{
    cinematCamMode = eCinematCamFixed;
    cameraPath = path;
    pathTime = 0.0f;
    // A null follow actor keeps the present one rather than clearing it.
    if (follow)
        followTarget = follow;
    blendState = transitionTime > 0.0f ? eBlendTimed : eBlendCut;
    blendTime = transitionTime > 0.0f ? transitionTime : 0.0f;
}

void CGameView::setCameraModeOrbit(CActor* follow, float radius, float rps, float targetHeightPct,
                                   float offsetHeight, float initialAngle, float time)
{
    // An orbit needs a centre; without one the present mode goes on.
    if (!follow)
        return;
    followTarget = follow;
    orbitRadius = radius;
    orbitRps = rps;
    // The height is a share of the top of the actor's bounding box, not a percentage: 0.5 with a
    // top of 1.8 looks at 0.9 above its position. It is worked out once, so a later change of the
    // box has no effect.
    orbitTargetHeight = targetHeightPct * follow->getBoundingBox().max.y;
    orbitOffsetHeight = offsetHeight;
    orbitAngle = initialAngle;
    orbitTime = time;
    cinematCamMode = eCinematCamOrbit;
}

// ---- Tweakables and script functions ------------------------------------------------------------

void CGameView::initDebugInfo()
{
    // Each row gives a label, the variable, its lowest and highest value, and the step. The
    // variables are passed by address, so they must outlive the registration, as these globals do.
    // Each starting value lies within its range.
    static const struct {
        const char* name;
        float* variable;
        float minimum, maximum, step;
    } kPersistent[] = {
        { "Standard Distance", &sGVarStandard_Dist, 1.0f, 50.0f, 0.05f },
        { "Standard Pitch", &sGVarStandard_Pitch, -10.0f, 10.0f, 0.5f },
        { "Standard Pivot Height", &sGVarStandard_PivotY, 1.0f, 10.0f, 0.05f },
        { "Standard Pivot Offset", &sGVarStandard_PivotX, 0.0f, 5.0f, 0.05f },
        { "Standard Pitch Lag", &sGVarStandard_PitchLag, 0.1f, 10.0f, 0.05f },
        { "Standard Dist Lag", &sGVarStandard_DistLagRate, 0.1f, 10.0f, 0.05f },
        { "Standard Pivot Height Lag", &sGVarStandard_PivotLagRateY, 0.1f, 10.0f, 0.05f },
        { "Standard Pivot Offset Lag", &sGVarStandard_PivotLagRateX, 0.1f, 10.0f, 0.05f },
        { "Aim Distance", &sGVarStandard_AimDist, 1.0f, 15.0f, 0.05f },
        { "Aim Pivot Height", &sGVarStandard_AimPivotY, 1.0f, 10.0f, 0.05f },
        { "Aim Pivot Offset", &sGVarStandard_AimPivotX, 0.0f, 5.0f, 0.05f },
        { "Aim Pivot Heading Offset", &sGVarStandard_AimHeadingOffset, 0.0f, 5.0f, 0.05f },
        { "Controlled Distance", &sGVarControlledCamDistance, 1.0f, 10.0f, 0.1f },
        { "Controlled Min Pitch", &sGVarControlledCamMinPitch, 0.0f, 40.0f, 0.1f },
        { "Controlled Max Pitch", &sGVarControlledCamMaxPitch, 5.0f, 45.0f, 0.1f },
        { "Controlled Pitch Delta", &sGVarControlledCamPitchDelta, 0.1f, 15.0f, 0.1f },
        { "Controlled Heading Delta", &sGVarControlledCamHeadingDelta, 0.1f, 15.0f, 0.1f },
        { "Controlled Pitch Curve", &sGVarControlledCamPitchCurve, 0.0f, 2.0f, 0.01f },
        { "Controlled Heading Curve", &sGVarControlledCamHeadingCurve, 0.0f, 2.0f, 0.01f },
    }, kOther[] = {
        { "Big Hurt Dist", &sGVar_BigHurtDist, 1.0f, 12.0f, 0.05f },
        { "Big Hurt Pitch", &sGVar_BigHurtPitchDeg, -45.0f, 45.0f, 0.05f },
        { "Big Hurt Pivot Height", &sGVar_BigHurtPivotY, 0.0f, 6.0f, 0.05f },
    };
    for (const auto& v : kPersistent)
        gGVars->insertPersistentFloat("Camera", v.name, v.variable, v.minimum, v.maximum, v.step);
    for (const auto& v : kOther)
        gGVars->insertFloat("Camera - Other", v.name, v.variable, v.minimum, v.maximum, v.step);
}

namespace {

// Only the game's own views are views: any other address is refused.
bool isGameView(u32 address)
{
    // The address is compared with the views and never followed, so a wrong one can be refused
    // without reading from it.
    for (CGameView& v : gameViewList)
        if ((CGameView*)(uintptr_t)address == &v)
            return true;
    return false;
}

// The view a script function is called on; null, with the script error
// raised, for a null or unknown one.
CGameView* scriptView(const CScriptArgs& args, int slot, const char* function)
{
    return (CGameView*)(uintptr_t)scriptObjectAddress(args, slot, "CGameView", function, isGameView);
}

// A camera path argument: null stays null; anything else must be a path.
bool pathArgument(const CScriptArgs& args, int slot, const char* function, CCameraPathActor** path)
{
    *path = nullptr;
    if (args.getWord(slot) == 0)
        return true;
    *path = static_cast<CCameraPathActor*>(
        scriptActorObject(args, slot, "CGameView", function, &CCameraPathActor::classType));
    // Null here means the word was not a camera path, and the caller leaves the view alone.
    return *path != nullptr;
}

bool actorArgument(const CScriptArgs& args, int slot, const char* function, CActor** actor)
{
    // The helper works with the base class, so its answer passes through a local before the cast.
    // The caller uses the actor only when the result is true.
    CActorBase* a = nullptr;
    const bool ok = scriptActorArgument(args, slot, "CGameView", function, &a);
    *actor = static_cast<CActor*>(a);
    return ok;
}

void CGameView_resetCamera_proxy(void* block)
{
    CScriptArgs args(block);
    if (CGameView* view = scriptView(args, 0, "resetCamera"))
        view->resetCamera();
}

void CGameView_shakeCamera_proxy(void* block)
{
    CScriptArgs args(block);
    if (CGameView* view = scriptView(args, 0, "dromel_shakeCamera"))
        view->shakeCameraScript(args.getFloat(1), args.getFloat(2), args.getFloat(3), args.getFloat(4),
                                args.getFloat(5));
}

void CGameView_impactCamera_proxy(void* block)
{
    CScriptArgs args(block);
    // The vector fills slots 1 to 3, so the durations start at slot 4.
    if (CGameView* view = scriptView(args, 0, "impactCamera"))
        view->impactCamera(args.getVector(1), args.getFloat(4), args.getFloat(5));
}

void CGameView_setCameraModeNormal_proxy(void* block)
{
    CScriptArgs args(block);
    // The transition arguments of the declaration are not read: the return to normal is a cut.
    if (CGameView* view = scriptView(args, 0, "setCinematCamNone"))
        view->setCameraModeNormal();
}

void CGameView_setCameraPathActor_proxy(void* block)
{
    CScriptArgs args(block);
    CGameView* view = scriptView(args, 0, "dromel_setCameraPathActor");
    CCameraPathActor* path;
    // The view is tested first, so with a bad view the path isn't looked at. The allowQuickLook
    // argument is not read.
    if (view && pathArgument(args, 1, "dromel_setCameraPathActor", &path))
        view->setCameraPathActor(path, args.getFloat(2), args.getFloat(3));
}

void CGameView_setCameraModeFixed_proxy(void* block)
{
    CScriptArgs args(block);
    CGameView* view = scriptView(args, 0, "setCinematCamFixed");
    CCameraPathActor* path;
    CActor* follow;
    // Each check runs only if the one before passed, and the view changes only when all three did.
    if (view && pathArgument(args, 1, "setCinematCamFixed", &path) &&
        actorArgument(args, 2, "setCinematCamFixed", &follow))
        view->setCameraModeFixed(path, follow, args.getFloat(3));
}

void CGameView_SetFOV_proxy(void* block)
{
    CScriptArgs args(block);
    if (CGameView* view = scriptView(args, 0, "SetFOV"))
        view->SetFOV(args.getFloat(1));
}

void CGameView_setCameraModeOrbit_proxy(void* block)
{
    CScriptArgs args(block);
    CGameView* view = scriptView(args, 0, "setCinematCamOrbit");
    CActor* follow;
    // Slots 6 and 7, the transition's distance and time, and slot 10, the time factor, are not
    // read; the initial angle and the orbit's time are in 8 and 9.
    if (view && actorArgument(args, 1, "setCinematCamOrbit", &follow))
        view->setCameraModeOrbit(follow, args.getFloat(2), args.getFloat(3), args.getFloat(4), args.getFloat(5),
                                 args.getFloat(8), args.getFloat(9));
}

void CGameView_setCinematControlOverride_proxy(void* block)
{
    // Nothing in this game asks a streaming cinematic to leave the camera
    // alone; the call only checks its view.
    CScriptArgs args(block);
    scriptView(args, 0, "setCinematControlOverride");
}

} // namespace

void CGameView::initClass()
{
    // Without the script machine the tuning values aren't registered either, since initDebugInfo
    // is called below.
    if (!DromelVirtualMachine::isInitialised())
        return;
    // The class goes first, because the global variable and the functions that follow are declared
    // with its name.
    DromelVirtualMachine::exportClass("CGameView", nullptr, -1);
    DromelVirtualMachine::exportGlobalVariable("@CGameView gMainView", (void*)&gMainView, nullptr, nullptr);
    initDebugInfo();
    static const struct {
        const char* declaration;
        ScriptNativeFunction proxy;
    } kFunctions[] = {
        { "void resetCamera()", CGameView_resetCamera_proxy },
        { "void shakeCamera(float strength, float duration, float rampUpTime = 0.0, float rampDownTime = 0.0, "
          "float speed = 1.0)",
          CGameView_shakeCamera_proxy },
        { "void impactCamera(vector dirMag, float hitDuration, float recoveryDuration)", CGameView_impactCamera_proxy },
        { "void setCameraModeNormal(float transitionDistance = 0.0, float transitionTime = 0.0)",
          CGameView_setCameraModeNormal_proxy },
        { "void setCameraPathActor(@CCameraPathActor path, float transitionTime, float startTime, "
          "int allowQuickLook = 0)",
          CGameView_setCameraPathActor_proxy },
        { "void setCameraModeFixed(@CCameraPathActor path, @CActor followTarget = NULL, float transitionTime = 0.0)",
          CGameView_setCameraModeFixed_proxy },
        { "void SetFOV(float angle = 40.0)", CGameView_SetFOV_proxy },
        { "void setCameraModeOrbit(@CActor followTarget, float radius, float rps, float targetHeightPct, "
          "float offsetHeight = 0.0f, float maxTransitionDistance = -1.0f, float transitionTime = 0.0f, "
          "float initialAngle = 0.0f, float orbitTime = -1.0f, float timeFactor = 1.0f)",
          CGameView_setCameraModeOrbit_proxy },
        { "void setCinematControlOverride(bool flag)", CGameView_setCinematControlOverride_proxy },
    };
    // The declarations and the slots read by the proxies have to agree: slot 0 is the view, and
    // the arguments follow in the order declared.
    for (const auto& f : kFunctions)
        DromelVirtualMachine::exportNativeFunction("CGameView", f.declaration, f.proxy);
}
