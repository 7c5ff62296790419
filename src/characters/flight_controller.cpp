/*
 * Picks the point a flying character heads for and keeps its physics body awake; it does not move
 * the character itself. Each process call wakes the body and, in a meandering state, calls
 * processMeander, which keeps the target or draws a new one through computeMeanderPoint. Both
 * measure along the axes from directionFrame.
 */
#include "characters/flight_controller.h"

#include <math.h>

#include "characters/character.h"
#include "core/math/mathutil.h"
#include "physics/core/velocity.h"

void CFlightController::process(float dt)
{
    if (phBody* body = character->getPhysBody(nullptr))
        if (!BodyIsEnabled(body)) {
            BodyEnable(body);
            BodyInputNextFrame(body);
        }
    if (state == kStateMeander || state >= 8)
        processMeander(dt);
}

void CFlightController::faceActor(CActor* actor)
{
    facingMode = actor ? kFacingActor : kFacingNone;
    actorToFace = actor;
}

void CFlightController::directionFrame(const CVector& n, CVector* side, CVector* up)
{
    const float h = sqrtf(n.x * n.x + n.z * n.z);
    // A near-vertical n has almost no horizontal part to divide by, so side is fixed.
    if (h < 0.0001f) {
        *side = CVector(1.0f, 0.0f, 0.0f);
        *up = CVector(0.0f, 0.0f, -n.y);
        return;
    }
    *side = CVector(n.z / h, 0.0f, -n.x / h);
    *up = CVector(-n.x * n.y / h, h, -n.y * n.z / h);
}

void CFlightController::processMeander(float)
{
    const CVector pos = character->getPos();
    if (!meanderOn || (meanderCentre - pos).lengthSq() < 25.0f) {
        target = meanderCentre;
        return;
    }
    const CVector d = meanderCentre - pos;
    const float distance = d.length();
    const CVector n = distance > 0.0f ? d / distance : CVector(0.0f, 0.0f, 0.0f);
    CVector side, up;
    directionFrame(n, &side, &up);
    const CVector t = target - pos;
    const float forward = t * n;
    // With the centre 30 away, the old target stays while it is 1 to 29 ahead.
    if (forward < 1.0f || forward > distance - 1.0f || fabsf(t * side) > 10.0f || fabsf(t * up) > 10.0f)
        computeMeanderPoint();
}

void CFlightController::computeMeanderPoint()
{
    const CVector pos = character->getPos();
    const CVector d = meanderCentre - pos;
    const float distance = d.length();
    if (distance < 1.0f) {
        target = meanderCentre;
        return;
    }
    CVector side, up;
    const CVector n = d / distance;
    directionFrame(n, &side, &up);
    // At distance 12 the point is 6 ahead and up to 1.5 aside; at 40, 10 and 2.5.
    const float ahead = distance / 2.0f < 10.0f ? distance / 2.0f : 10.0f;
    // One draw a statement: the order is the generator's, not the compiler's.
    const float sideDraw = randomSigned();
    const float upDraw = randomSigned();
    target = pos + side * (0.25f * ahead * sideDraw) + up * (0.25f * ahead * upDraw) + n * ahead;
}
