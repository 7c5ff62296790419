// The main characters' frame control: the player's sticks and buttons or
// the AI controller become the movement request, the aim angles and their
// rates, the body's turn toward the aim, the fall from height and jumps.
#include "characters/main_character.h"

#include <math.h>

#include "animation/skeleton.h"
#include "characters/ai_controller_base.h"
#include "characters/logical_controls.h"
#include "core/math/mathutil.h"
#include "core/math/quat.h"
#include "core/memory/debug_print.h"
#include "gamebase/gamebase.h"
#include "platform/controls.h"

namespace {

// The aim rate's top speed (radians a second) and how fast it follows the
// stick: slowly speeding up, quickly braking.
const float kAimHeadingTopRate = 9.42477798461914f;
// Both factors multiply the remaining gap and dt: in a frame of 1/60 second the response closes
// 5/60, a twelfth of the gap, and the brake 20/60, a third.
const float kAimRateResponse = 5.0f;
const float kAimRateBrake = 20.0f;

float radians(float degrees)
{
    return degrees * (kPi / 180.0f);
}

} // namespace

void aimRequestScale(int controllerType, float& pitchScale, float& headingScale)
{
    // The remotes' pointing gives a short throw: they take the stronger
    // pitch and the gentler heading.
    const bool remote = controllerType == eControllerRemote || controllerType == eControllerRemoteNunchuk;
    pitchScale = remote ? 1.25f : 1.0f;
    headingScale = remote ? 0.25f : 0.5f;
}

namespace {

// Null without a local player index or without gGameBase, so callers have to test the result
// before use.
SControlInstance* playerControls(const CCharacter* c)
{
    const int player = c->getLocalPlayerIndex();
    if (player < 0 || !gGameBase)
        return nullptr;
    return static_cast<SControlInstance*>(gGameBase->getControlInstance(player));
}

} // namespace

// The order matters: interpretAxes fills movementRequest and aimRequest, which the aim and jump
// steps then read, and the aim moves before the heading step turns the body after it. Without
// controls, or in the off mode, the method returns before any of this.
void CMainCharacter::processPlayerControls(float dt, bool moveAllowed)
{
    SControlInstance* controls = playerControls(this);
    if (!controls)
        return;
    // The press swaps the two words, so word 1 keeps the mode to come back to: from mode 0 it
    // leaves 2 and 0, and the next press 0 and 2. It is tested ahead of the off-mode return, or
    // the button could not switch the controls on again.
    if (hasViewToggle() && controls->debounce(eControlCenterView)) {
        if (playerControlWords[0] == kControlModeOff) {
            playerControlWords[0] = playerControlWords[1];
            playerControlWords[1] = kControlModeOff;
        } else {
            playerControlWords[1] = playerControlWords[0];
            playerControlWords[0] = kControlModeOff;
        }
    }
    if (playerControlWords[0] == kControlModeOff)
        return;

    const bool weapon = isPlayingWeaponHandlingAni();
    const bool equipped = inventory[0].state == kEquipped;
    const bool blocked = weapon || inNodeInteractionMode() || equipped || (!moveAllowed && !isPlayingHurtAni()) ||
                         isPlayingBigHurtAni() || (gGameBase && !gGameBase->allowHeroControls);
    // Both branches drop the aim mode. The poise stage is left alone during a weapon-handling
    // animation, and stage 2 stays as it is when nothing blocks.
    if (equipped || blocked) {
        setAimMode(false);
        if (!weapon)
            setGunPoiseStage(0, 1.0f);
    } else if (gunPoiseStage != 2) {
        setAimMode(false);
        setGunPoiseStage(1, 1.0f);
    }

    controlFlags |= kControlStrafe;
    // Any non-zero state of eControlFireWeapon counts as the jump request. It is not debounced, so
    // holding it asks again in each frame that passes the other tests.
    if (controls->getControlState(eControlFireWeapon) != 0.0f && !inNodeInteractionMode() && !isJumping() &&
        !isPlayingLockedTransAni() && !isPlayingBigHurtAni() && !isPlayingGetUpAni() && !equipped)
        controlFlags |= kControlJump;

    interpretAxes(dt);
    if (!(inNodeInteractionMode() && getAINodeValue() == 0))
        filterWalkRunPct(dt);
    keepViewStandard();
    processPlayerAim(dt);
    // While a jump runs or starts, processJumping returns true and the turn and the navigation
    // animation are both skipped, so that neither competes with the jump for the body.
    if (!processJumping(dt) && !isPlayingLockedTransAni()) {
        processPlayerHeading(dt);
        if (moveAllowed)
            applyNavAnimation();
    }
}

void CMainCharacter::interpretAxes(float)
{
    SControlInstance* controls = playerControls(this);
    // In the air the stick no longer steers: the request is the unit vector of the direction
    // chosen at take-off, in the order of EJumpDirection. An index outside 0 to 4 gives the zero
    // vector.
    if (isJumping()) {
        static const CVector kByDirection[5] = { CVector(0, 0, 0), CVector(0, 0, 1), CVector(0, 0, -1),
                                                 CVector(1, 0, 0), CVector(-1, 0, 0) };
        movementRequest = kByDirection[jumpDirection >= 0 && jumpDirection < 5 ? jumpDirection : 0];
    } else {
        movementRequest = controls ? CVector(controls->getControlState(eControlCharacterX), 0.0f,
                                             -controls->getControlState(eControlCharacterZ))
                                   : CVector(0.0f, 0.0f, 0.0f);
    }
    int type = eControllerNone;
    // The index is checked before gController is read. Without a valid controller the type stays
    // eControllerNone, which takes the scales of the non-remote kinds.
    if (controls && controls->controller >= 0 && controls->controller < kMaxControllers)
        type = gController[controls->controller].type;
    float pitchScale, headingScale;
    aimRequestScale(type, pitchScale, headingScale);
    const float p = controls ? controls->getControlState(eControlCameraP) : 0.0f;
    const float h = controls ? controls->getControlState(eControlCameraH) : 0.0f;
    // Pitch goes in x and heading in y; processPlayerAim reads them back in that layout.
    aimRequest = CVector(pitchScale * p, headingScale * h, 0.0f);
}

void CMainCharacter::processPlayerAim(float dt)
{
    if (!isHero(this))
        return;
    // At a node the sticks have no say: the heading is drawn toward the body's and the pitch
    // toward level, both rate limited, and setAimDir is not called.
    if (inNodeInteractionMode()) {
        aimHeading = aRateLimit(orient.heading, kPiOver2, aimHeading, dt, 2);
        aimPitch = limit(-kAimPitchLimit, aRateLimit(0.0f, kAimPitchLimit, aimPitch, dt, 0), kAimPitchLimit);
        return;
    }
    if (!gameView) {
        // No view to aim by: the aim follows the view direction kept last.
        setAimDir(viewDirection, "processPlayerAim2");
        aimPitch = 0.0f;
        return;
    }
    float h = aimRequest.y, p = aimRequest.x;
    projectSquareToCircle(h, p);
    if (fabsf(h) < kStickDeadZone)
        h = 0.0f;
    if (fabsf(p) < kStickDeadZone)
        p = 0.0f;
    const float targetH = kAimHeadingTopRate * h;
    const float targetP = kPi * p;
    // Squared speeds over both axes are compared, so one factor serves heading and pitch alike.
    // With a heading rate of 3, no pitch and a target of 1, 1 < 9 picks the brake.
    const float k = targetH * targetH + targetP * targetP < aimHeadingRate * aimHeadingRate + aimPitchRate * aimPitchRate
                        ? kAimRateBrake
                        : kAimRateResponse;
    const float oldH = aimHeadingRate, oldP = aimPitchRate;
    aimHeadingRate += (targetH - aimHeadingRate) * k * dt;
    aimPitchRate += (targetP - aimPitchRate) * k * dt;
    // Braking stops the rate at zero rather than turning it round.
    if (oldH * aimHeadingRate < 0.0f)
        aimHeadingRate = 0.0f;
    // The sign test also catches a long frame: at dt 0.1 the brake factor is 20 * 0.1 = 2, which
    // would carry a rate of 3 with target 0 to -3, and it is set to 0 instead.
    if (oldP * aimPitchRate < 0.0f)
        aimPitchRate = 0.0f;
    aimHeading = wrap2Pi(aimHeading + aimHeadingRate * dt);
    aimPitch = limit(-kAimPitchLimit, aimPitch + aimPitchRate * dt, kAimPitchLimit);
    // A unit vector: heading 0 looks along +z, a quarter turn along +x, and a positive pitch
    // points down because y is -sin.
    const CVector d(sinf(aimHeading) * cosf(aimPitch), -sinf(aimPitch), cosf(aimHeading) * cosf(aimPitch));
    // A direction that is not finite is dropped, so the last good one stays in use.
    if (isfinite(d.x) && isfinite(d.y) && isfinite(d.z))
        setAimDir(d, "processPlayerAim");
}

void CMainCharacter::processPlayerHeading(float dt)
{
    if (inNodeInteractionMode() || isPlayingBigHurtAni() || isPlayingGetUpAni())
        return;
    const float freedom = radians(kMaxAimFreedomHeading);
    // Wrapping the difference takes the short way round: an aim of 10 degrees with the body at 350
    // gives 20, not -340.
    const float d = wrapPi(aimHeading - orient.heading);
    if (isStanding()) {
        // Inside the freedom the body stays put and only the aim moves. With the body at 0 and the
        // aim at 100 degrees the requested change is 40, which leaves the aim 60 off.
        if (isHero(this) && fabsf(d) < freedom)
            return;
        // Turn only far enough to bring the aim back within the freedom.
        if (d > freedom)
            pendingHeadingChange = wrapPi(aimHeading - freedom - orient.heading);
        else if (d < -freedom)
            pendingHeadingChange = wrapPi(aimHeading + freedom - orient.heading);
        return;
    }
    // On the move the body turns at twice the aim's speed so that it catches up, and at no less
    // than pi a second, which is 3 degrees in a frame of 1/60 second. The limit below also stops
    // it from turning past the aim.
    float rate = isHero(this) ? 2.0f * fabsf(aimHeadingRate) : 2.0f * kPi;
    if (rate < kPi)
        rate = kPi;
    pendingHeadingChange = limit(-rate * dt, d, rate * dt);
}

void CMainCharacter::processAIControls(float)
{
    // At a height of 25 the floor has to be below 15 for this. A character attached to a parent is
    // exempt, however far down its floor is.
    if (getFloorHeight() < pos.y - kFallHeight && !getAttachParent()) {
        // Too high above the floor to land on its feet: it flails as a
        // ragdoll.
        selectAnimation(animSet[CAnimSet::eFlail], 0);
        ragdollAnimateTime = 3.0f;
        // Only the horizontal request is passed on, ten times over. The return keeps the
        // navigation animation from replacing the flail.
        CVector v(10.0f * movementRequest.x, 0.0f, 10.0f * movementRequest.z);
        startSoftBodySim(&v, nullptr, -1);
        return;
    }
    if (!isPlayingLockedTransAni() && !isPlayingWeaponHandlingAni()) {
        setAimMode(false);
        setGunPoiseStage(1, 1.0f);
    }
    applyNavAnimation();
}

void CMainCharacter::processAIAim(float)
{
    if (isHero(this) || !aiController)
        return;
    int item = getEquippedItem();
    if (item == eInventoryInvalid) {
        debugPrintf("+++++ %s - processAIAim - eInventoryItemInvalid\n", getName());
        item = 0;
    }
    // A slot number outside the inventory falls back to slot 0, which keeps the index below in
    // range.
    if (item < 0 || item >= kMaxInventoryItems)
        item = 0;
    const CVector origin = pos + dirMat.xformB2I(inventory[item].position);
    const CEulerAngles o = delta2Orient(aiController->getWDesiredAimPoint() - origin);
    // Each call closes a quarter of the remaining angle, the short way round: from 0 toward 80
    // degrees the heading goes to 20, then 35, then 46.25. Pitch does the same and is then held
    // within its limit.
    aimHeading = wrap2Pi(aimHeading + 0.25f * wrapPi(o.heading - aimHeading));
    aimPitch = limit(-kAimPitchLimit, aimPitch + 0.25f * wrapPi(wrapPi(o.pitch) - aimPitch), kAimPitchLimit);
    const CVector d(sinf(aimHeading) * cosf(aimPitch), -sinf(aimPitch), cosf(aimHeading) * cosf(aimPitch));
    const float lengthSq = d.x * d.x + d.y * d.y + d.z * d.z;
    // The vector has unit length by construction, so this fails for NaN angles, and the previous
    // aim direction is kept.
    if (fabsf(lengthSq - 1.0f) <= 0.001f)
        setAimDir(d, "processAIAim");
}

// ---- Jumps ----------------------------------------------------------------------------------------

void CMainCharacter::applyJumpAnimation()
{
    switch (animationForControls(eNavSetFour, movementRequest)) {
    case eNavStand:
        jumpDirection = eJumpUp;
        break;
    case eNavForward:
        jumpDirection = eJumpForward;
        break;
    case eNavBack:
        jumpDirection = eJumpBack;
        break;
    case eNavRight:
        jumpDirection = eJumpRight;
        break;
    case eNavLeft:
        jumpDirection = eJumpLeft;
        break;
    // Any other result leaves jumpDirection at its previous value.
    default:
        break;
    }
    const STweaks& t = tweaks();
    // The velocity is in the body's axes and matters only to processJumpingTestUsingVel. With the
    // default tweaks a jump on the spot rises at 12, while a directed one rises at 8 and travels
    // at 20.
    jumpVelocity = CVector(0.0f, t.jumpVertical, 0.0f);
    switch (jumpDirection) {
    case eJumpUp:
        jumpVelocity.y = 1.5f * t.jumpVertical;
        break;
    case eJumpForward:
        jumpVelocity.z = t.jumpHorizontal;
        break;
    case eJumpBack:
        jumpVelocity.z = -t.jumpHorizontal;
        break;
    case eJumpRight:
        jumpVelocity.x = t.jumpHorizontal;
        break;
    case eJumpLeft:
        jumpVelocity.x = -t.jumpHorizontal;
        break;
    }
    // The direction is used as an offset, so the start entries in the animation set must follow
    // the order of EJumpDirection, as must the end entries used on landing.
    const int start = animSet[CAnimSet::eJumpUpStart + jumpDirection];
    if (start != -1)
        selectAnimation(start, 0);
}

bool CMainCharacter::processJumping(float dt)
{
    // The velocity path needs no root motion from the clip; the path below takes its whole
    // movement from it.
    if (!mainModel || tweaks().jumpUseVelOverride)
        return processJumpingTestUsingVel(dt);
    if (isJumping()) {
        // The root motion is turned from body to world axes and handed to autonomyVector, then
        // cleared below, so the movement is carried by the actor and not by the pose as well.
        CVector step = dirMat.xformB2I(modelInstance.rootTranslation);
        const CBlendChannel& c = modelInstance.channel(0);
        const bool landing = jumpLandingRange >= 0 && modelInstance.isInRange(jumpLandingRange, 0);
        // While the take-off still tweens in, only part of its rise shows:
        // the rest is made up.
        if (!landing && c.tween > 0.0f && c.tween < 1.0f && c.prevAnimation > 0)
            step.y += step.y / (1.0f - c.tween);
        autonomyVector += step;
        modelInstance.rootTranslation = CVector(0.0f, 0.0f, 0.0f);
        modelInstance.rootRotation = CQuat(1.0f, 0.0f, 0.0f, 0.0f);
        return true;
    }
    // Reached only when no jump is running, so a request made in mid-air does not restart the
    // jump.
    if (controlFlags & kControlJump) {
        applyJumpAnimation();
        return true;
    }
    return false;
}

bool CMainCharacter::processJumpingTestUsingVel(float dt)
{
    if (!isJumping()) {
        if (controlFlags & kControlJump) {
            applyJumpAnimation();
            return true;
        }
        return false;
    }
    const float gravity = gGameBase ? gGameBase->gravity : 32.0f;
    // Gravity is taken off before the step is added, so the first frame already rises a little
    // slower than the take-off speed.
    jumpVelocity.y -= gravity * dt;
    autonomyVector += dirMat.xformB2I(jumpVelocity * dt);
    if (jumpLandingRange >= 0 && modelInstance.isInRange(jumpLandingRange, 0)) {
        // The root motion is copied here because it is cleared further down.
        const CVector root = modelInstance.rootTranslation;
        CVector turned(0.0f, 0.0f, 0.0f);
        switch (jumpDirection) {
        case eJumpForward:
            turned = root;
            break;
        case eJumpBack:
            turned = mainModel ? CVector(0, 0, 0) : CVector(-root.x, root.y, -root.z);
            break;
        case eJumpRight:
            // A quarter turn: forward motion (0, 0, z) becomes (z, 0, 0), to the right. The back
            // and left cases turn the same forward clip by a half turn and a quarter turn the
            // other way.
            turned = mainModel ? CVector(0, 0, 0) : CVector(root.z, root.y, -root.x);
            break;
        case eJumpLeft:
            turned = mainModel ? CVector(0, 0, 0) : CVector(-root.z, root.y, root.x);
            break;
        default:
            break;
        }
        // This replaces the vector instead of adding to it, so the ballistic step above is dropped
        // during landing and only the clip's motion counts.
        autonomyVector = dirMat.xformB2I(turned);
    }
    modelInstance.rootTranslation = CVector(0.0f, 0.0f, 0.0f);
    modelInstance.rootRotation = CQuat(1.0f, 0.0f, 0.0f, 0.0f);
    // Contact is tested only in the hang range, so the floor underfoot at take-off cannot end the
    // jump at once.
    if (jumpHangTimeRange >= 0 && modelInstance.isInRange(jumpHangTimeRange, 0) &&
        (isTouchingFloor() || isOnTopOfAnotherGeom())) {
        const int end = animSet[CAnimSet::eJumpUpEnd + jumpDirection];
        if (end != -1)
            selectAnimation(end, 0);
        jumpVelocity = CVector(0.0f, 0.0f, 0.0f);
    }
    return true;
}
