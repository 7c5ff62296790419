// How a humanoid turns a movement request into walk, run, strafe and turn
// animations: the request is lagged, sorted into a quadrant class with
// hysteresis, turned into a walk/run blend and a movement angle, and mapped
// onto the animation set with phase-matched switches between directions.

#include <math.h>

#include "animation/skeletal_animation.h"
#include "animation/skeleton.h"
#include "characters/ai_controller_base.h"
#include "characters/human.h"
#include "core/math/mathutil.h"
#include "gamebase/gamebase.h"

// With this false, trotMode has no effect and getMaxAllowedWalkRunBlendPct falls through to its
// other limits. CMainCharacter::initClass exposes it as a game variable, so it can change while
// characters are moving.
bool gCharacterAllowTrot = true;

namespace {

// How fast the lagged request follows the request, per second.
const float kRequestLagRate = 10.0f;
// The main models' quadrant boundaries: 135 degrees and -65 degrees.
const float kMainRight = 2.356194496154785f;
// The two boundaries are not symmetric: the front arc spans 200 degrees and the back arc the
// remaining 160.
const float kMainLeft = -1.1344640254974365f;
// 22.5 degrees, applied to the side boundaries of models other than the main ones.
const float kHysteresis = kPi / 8.0f;
// A turn animation fires for a standing turn beyond 5 degrees.
const float kTurnThreshold = 0.0872664600610733f;
// While the timer set from this is positive, applyNavAnimation refuses to go back to standing, so
// a short turn is not cut off at once.
const float kTurnAnimTime = 0.15f;

// The blend parameter of p within three segments: each third of the result
// covers one segment.
float throughThirds(float p, const float* lengths)
{
    float result = 0.0f, before = 0.0f;
    for (int i = 0; i < 3; i++) {
        // The lengths must be above zero, as they divide. With lengths 0.3, 0.5 and 0.2, p = 0.55
        // fills the first third and half of the second, giving 0.5.
        result += (1.0f / 3.0f) * limit(0.0f, p - before, lengths[i]) / lengths[i];
        before += lengths[i];
    }
    return result;
}

} // namespace

// Angles run from +z towards +x: 0 is straight ahead and +x is a quarter turn. A zero vector gives
// 0, and straight back with x at zero gives +pi, which filterStrafeHistory sorts as back-right.
float CHuman::horizontalAngle(float x, float z)
{
    if (x == 0.0f)
        return z >= 0.0f ? 0.0f : kPi;
    if (z == 0.0f)
        return x < 0.0f ? -kPiOver2 : kPiOver2;
    return atan2f(x, z);
}

// b0 and b1 are fixed; b2 and b3 are the right and left side boundaries. For other than main
// models they move away from the current class: forward-right lasts until 112.5 degrees, but
// back-right is left again below 67.5, so a request near 90 does not flicker between them.
void CHuman::getStrafeBoundaries(int current, float& b0, float& b1, float& b2, float& b3) const
{
    b0 = 0.0f;
    b1 = kPi;
    b2 = kPiOver2;
    b3 = -kPiOver2;
    if (mainModel) {
        b2 = kMainRight;
        b3 = kMainLeft;
    } else if (current == eNavForwardRight || current == eNavBackLeft) {
        b2 = kPiOver2 + kHysteresis;
        b3 = -kPiOver2 + kHysteresis;
    } else if (current == eNavBackRight || current == eNavForwardLeft) {
        b2 = kPiOver2 - kHysteresis;
        b3 = -kPiOver2 - kHysteresis;
    }
}

void CHuman::filterStrafeHistory(float dt)
{
    laggedMovementRequest.x = rateLimit(movementRequest.x, kRequestLagRate, laggedMovementRequest.x, dt);
    laggedMovementRequest.y = 0.0f;
    laggedMovementRequest.z = rateLimit(movementRequest.z, kRequestLagRate, laggedMovementRequest.z, dt);
    // At rest the angle is 0, which would sort as forward-right anyway, but this path also clears
    // previousNavClass. It waits for channel 0 to finish its tween.
    const bool still = movementRequest.x == 0.0f && movementRequest.y == 0.0f && movementRequest.z == 0.0f &&
                       laggedMovementRequest.x == 0.0f && laggedMovementRequest.z == 0.0f;
    if (still && modelInstance.channel(0).tween <= 0.0f) {
        navClass = previousNavClass = eNavForwardRight;
        return;
    }
    float b0, b1, b2, b3;
    getStrafeBoundaries(navClass, b0, b1, b2, b3);
    const float a = horizontalAngle(limit(-1.0f, laggedMovementRequest.x, 1.0f),
                                    limit(-1.0f, laggedMovementRequest.z, 1.0f));
    int next = eNavForwardLeft;
    // The tests run in order, so an angle exactly on b2 counts as forward-right. What no test
    // catches lies between b3 and 0 and stays forward-left. At 100 degrees both forward-right and
    // back-right keep themselves.
    if (b0 <= a && a <= b2)
        next = eNavForwardRight;
    else if (b2 <= a && a <= b1)
        next = eNavBackRight;
    else if (-b1 <= a && a <= b3)
        next = eNavBackLeft;
    if (next != navClass) {
        previousNavClass = navClass;
        navClass = next;
    }
}

float CHuman::getMaxAllowedWalkRunBlendPct() const
{
    // The order decides: trotting gives half the blend even for a character walking along a
    // spline.
    if (trotMode && gCharacterAllowTrot)
        return 0.5f;
    if (controlFlags & kControlWalkAlongSpline)
        return 0.0f;
    if (mainModel)
        return 1.0f;
    if (navClass == eNavBackLeft || navClass == eNavBackRight) {
        const float c = sGVarBackwardsWalkRunClamp;
        // Eases the backward clamp off as the movement turns sideways. With a clamp of 0.5 and a
        // lagged z of -0.8 the limit is 0.5 + 0.2 * 0.5 = 0.6; at z = 0 it is 1.
        return c + (1.0f - fabsf(laggedMovementRequest.z)) * (1.0f - c);
    }
    return 1.0f;
}

float CHuman::filterWalkRunPct(float dt)
{
    // Has to come first: the angle below reads the lagged request, and the blend limit reads
    // navClass, both updated here.
    filterStrafeHistory(dt);
    const float a = horizontalAngle(laggedMovementRequest.x, laggedMovementRequest.z);
    // From a standstill there is no visible direction to turn from, so the angle snaps; otherwise
    // it swings round at a limited rate.
    if (walkRunPct == 0.0f)
        movementAngle = wrapPi(a);
    else
        movementAngle = aRateLimit(a, kPi, movementAngle, dt, 1);
    const float movement = getMovementPct();
    // The power favours walking at part stick: 0.5 becomes about 0.35. The test keeps a negative
    // base out of powf, which would give NaN.
    float target = movement > 0.0f ? powf(movement, 1.5f) : 0.0f;
    // The limit applies to the target, so when it drops the current blend eases down instead of
    // jumping.
    target = fminf(target, getMaxAllowedWalkRunBlendPct());
    walkRunPct = rateLimit(target, 4.0f, walkRunPct, dt);
    return walkRunPct;
}

// The result has two units: main models get a 0 to 1 blend parameter, others radians within a
// quarter turn of forward. At 135 degrees the latter gives 45. processAnimationVariables depends
// on this difference.
float CHuman::interpretHeadingForAniBlend(float h) const
{
    if (!mainModel) {
        // Backward headings are mirrored forward.
        if (h < -kPiOver2)
            return -kPi - h;
        if (h > kPiOver2)
            return kPi - h;
        return h;
    }
    if (kMainLeft <= h && h <= kMainRight) {
        const float span = kMainRight - kMainLeft;
        // The segments are 65, 90 and 45 degrees of 200, so -65 maps to 0, straight ahead to 1/3,
        // 90 to 2/3 and 135 to 1.
        const float lengths[3] = { (0.0f - kMainLeft) / span, kPiOver2 / span, (kMainRight - kPiOver2) / span };
        return throughThirds((h - kMainLeft) / span, lengths);
    }
    const float span = (kPi + kMainLeft) + (kPi - kMainRight);
    // The back arc in the same left-to-right order: -65 degrees maps to 0, -90 to 1/3, straight
    // back to 2/3 and 135 to 1. wrap2Pi keeps the arc unbroken across 180 degrees.
    const float lengths[3] = { fabsf(-kPiOver2 - kMainLeft) / span, kPiOver2 / span, fabsf(kMainRight - kPi) / span };
    return throughThirds(1.0f - (wrap2Pi(h) - kMainRight) / span, lengths);
}

int CHuman::shouldFireTurnAni()
{
    if (movementRequest.x == 0.0f && movementRequest.y == 0.0f && movementRequest.z == 0.0f &&
        fabsf(pendingHeadingChange) > kTurnThreshold)
        return pendingHeadingChange < 0.0f ? eNavTurnLeft : eNavTurnRight;
    return -1;
}

int CHuman::getNavAnimation()
{
    int n = shouldFireTurnAni();
    if (n == -1) {
        const bool strafe = !(aiController && !aiController->canStrafe());
        n = animationForControls(strafe ? eNavSetForwardBack : eNavSetForward, laggedMovementRequest);
    }
    const bool backQuadrant = navClass == eNavBackRight || navClass == eNavBackLeft;
    // The quadrant class overrules the controls on forward against back, so the animation follows
    // the same hysteresis as the blend.
    if (n == eNavForward && backQuadrant)
        n = eNavBack;
    else if (n == eNavBack && !backQuadrant && (navClass == eNavForwardRight || navClass == eNavForwardLeft))
        n = eNavForward;
    int slot;
    switch (n) {
    case eNavStand:
        slot = CAnimSet::eStand;
        break;
    case eNavTurnLeft:
    case eNavTurnRight:
        // Restarted only when no turn is playing, so a continuing turn does not keep extending its
        // hold.
        if (!isPlayingTurnAni())
            turnAnimTimer = kTurnAnimTime;
        slot = n == eNavTurnRight ? CAnimSet::eTurnRight : CAnimSet::eTurnLeft;
        break;
    case eNavBack:
        slot = CAnimSet::eMoveBack;
        break;
    case eNavRight:
        slot = CAnimSet::eMoveRight;
        break;
    case eNavLeft:
        slot = CAnimSet::eMoveLeft;
        break;
    default:   // forward and the diagonals
        slot = CAnimSet::eMoveForward;
        break;
    }
    return animSet[slot] == -1 ? 0 : animSet[slot];
}

void CHuman::applyNavAnimation()
{
    if (scriptAnimationControl)
        return;
    const int a = getNavAnimation();
    const int cur = modelInstance.getCurrentAnimation(0);
    const float f = modelInstance.getCurrentFrame(0);
    const CSkeleton* skeleton = modelInstance.getSkeletonPtr();
    if (a == animSet[CAnimSet::eStand] && turnAnimTimer > 0.0f)
        return;
    int j = -1, i = -1;
    // The four move slots are consecutive; j is the requested direction and i the playing one,
    // each -1 when it is not a move.
    for (int k = 0; k < 4; k++) {
        if (animSet[CAnimSet::eMoveForward + k] == a)
            j = k;
        if (animSet[CAnimSet::eMoveForward + k] == cur)
            i = k;
    }
    if (j >= 0 && a > 0) {
        bool started = false;
        if (cur == animSet[CAnimSet::eStand]) {
            CAnimInfo info;
            info.animation = a;
            info.tweenTime = 0.2f;
            info.startFrame = mainModel ? 34.0f : 0.0f;
            selectAnimation(info);
            started = true;
        } else if (cur != a) {
            const bool weapon = isPlayingWeaponHandlingAni() && i == -1 &&
                                cur == previousAnimSet[CAnimSet::eMoveForward + j];
            if (((i >= 0 && i != j) || weapon) && skeleton && cur >= 0 && cur < skeleton->getAnimationCount()) {
                // Carry the phase over: the same point of the stride in the
                // new direction.
                CAnimInfo info;
                info.animation = a;
                if (weapon) {
                    info.startFrame = f;
                    info.tweenTime = 0.1f;
                } else {
                    const float from = (float)(skeleton->animation(cur)->frameCount - 1);
                    const float to = (float)(skeleton->animation(a)->frameCount - 1);
                    // The phase is counted from the other end of the cycle: frame 10 of 0 to 30
                    // going into 0 to 24 starts at (1 - 1/3) * 24 = 16. A one-frame source would
                    // divide by zero, so it starts at 0.
                    info.startFrame = from > 0.0f ? (1.0f - f / from) * to : 0.0f;
                    info.tweenTime = mainModel ? 0.15f : 0.3f;
                }
                setAnimation(info);
            } else {
                selectAnimation(a, 0);
            }
            started = true;
        }
        if (started) {
            // Drops the lag once a new move starts, so the animation begins in the requested
            // direction instead of sweeping towards it.
            laggedMovementRequest = movementRequest;
            movementAngle = horizontalAngle(movementRequest.x, movementRequest.z);
        }
        return;
    }
    const bool turnOrStand = [&](int x) {
        return x == animSet[CAnimSet::eStand] || x == animSet[CAnimSet::eTurnLeft] ||
               x == animSet[CAnimSet::eTurnRight];
    }(cur);
    // A hero leaving a stand or turn for something other than a move switches without a tween.
    if (isHero(this) && turnOrStand && cur != a) {
        CAnimInfo info;
        info.animation = a;
        info.tweenTime = 0.0f;
        setAnimation(info);
        return;
    }
    selectAnimation(a, 0);
}

void projectSquareToCircle(float& x, float& y)
{
    const float r = sqrtf(x * x + y * y);
    if (r < 0.0001f)
        return;
    // Scales by m / r, so the corner (1, 1) becomes about (0.71, 0.71) while (1, 0) stays as it
    // is. The early return avoids dividing by a zero length.
    const float m = fmaxf(fabsf(x), fabsf(y));
    x = limit(-1.0f, x / (r / m), 1.0f);
    y = limit(-1.0f, y / (r / m), 1.0f);
}
