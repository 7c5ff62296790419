/*
 * Carries out the four behaviours a controller can choose from, plus the fallback for a failed
 * path search. The controller calls enter on a switch, process while the goal is current, and
 * leave when another takes over. A goal passes its wish down through passNearPoint or stop, which
 * write the controller's destination and navigation state, and reads the outcome back through
 * atDest. CGoToPointGoal releases the controller's lock itself once it is done. CPatrolGoal needs
 * setRouteName and then buildPatrolList before it has points to walk.
 */
#include "characters/ai_goals.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "characters/character.h"
#include "characters/flight_controller.h"
#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "core/memory/profile.h"
#include "core/text/strutil.h"
#include "render/scene/display_list_prim.h"

namespace {

ProfileTag gTagNotifyPathfindFailed("CAiGoal_notifyPathfindFailed");

// How far the failure handler looks for a nearby point of the mesh.
const float kNearbyPolyDistance = 20.0f;

// The mesh point nearest the point within the distance, in the component
// given (-1 any); false without a mesh or a polygon.
bool closestMeshPoint(const CVector& point, float distance, int component, int terrainMask, SNavPoly** poly,
                      CVector* closest)
{
    if (!gNavMesh)
        return false;
    SNavPoly* found = nullptr;
    // The search writes into locals, so the caller's outputs stay untouched on failure;
    // notifyPathfindFailed relies on that when it tests own for null.
    CVector at = point;
    if (!gNavMesh->findClosestPoly(point, distance, component, &found, &at, terrainMask, false, nullptr, nullptr,
                                   0.0f))
        return false;
    if (poly)
        *poly = found;
    if (closest)
        *closest = at;
    return true;
}

} // namespace

CAIGoal::CAIGoal(EGoalType type, CAiControllerBase* controller)
    : type(type), controller(controller), character(controller ? controller->getOwner() : nullptr)
{
}

// Called by processNavMeshNavigation with the solver's status. A start or both failure sends the
// character to the mesh point nearest itself; a goal failure swaps the destination for a mesh
// point near it. Other statuses, such as the one processNavMesh sets when there is no mesh, change
// nothing.
void CAIGoal::notifyPathfindFailed(ESolveStatus status)
{
    ProfileScope scope(gTagNotifyPathfindFailed);
    CCharacter* owner = controller->getOwner();
    const int mask = controller->searchMode;
    CVector point;
    switch (status) {
    case eSolveFailureStart:
    case eSolveFailureBoth:
        if (closestMeshPoint(owner->getPos(), kNearbyPolyDistance, -1, mask, nullptr, &point)) {
            // passNearPoint puts the state back to not tried through setDesiredDestination, so in
            // route has to be written after it.
            controller->passNearPoint(point, 1.0f, false, "CAIGoal::notifyPathfindFailed");
            controller->navigationState = CAiControllerBase::kNavInRoute;
        } else if (status == eSolveFailureStart) {
            debugTextFunc(DEBUG_CHANNEL_NAVIGATION, "CAIGoal::notifyPathfindFailed",
                          "[%s] Failed: Goal callback failed to find a nearby poly for goal:%s\n", owner->getName(),
                          getName());
        }
        break;
    case eSolveFailureGoal: {
        SNavPoly* own = nullptr;
        // The substitute is looked for only in the component of the polygon nearest the character,
        // so a closer polygon of another component is not chosen. With no polygon near the
        // character, own stays null and -1 accepts any component.
        closestMeshPoint(owner->getPos(), kNearbyPolyDistance, -1, mask, &own, nullptr);
        if (closestMeshPoint(controller->destination, kNearbyPolyDistance, own ? own->component : -1, mask, nullptr,
                             &point)) {
            debugTextFunc(DEBUG_CHANNEL_NAVIGATION, "CAIGoal::notifyPathfindFailed",
                          "[%s] Pathfinding Failed: Found a nearby poly for goal:%s\n", owner->getName(), getName());
            controller->passNearPoint(point, controller->arrivalTolerance, false, "CAIGoal::notifyPathfindFailed");
            // processNavMeshNavigation returns right after this callback without writing a
            // steering target, so this value is the one the frame's movement uses.
            controller->steeringTarget = point;
            controller->navigationState = CAiControllerBase::kNavInRoute;
        } else {
            debugTextFunc(DEBUG_CHANNEL_NAVIGATION, "CAIGoal::notifyPathfindFailed",
                          "[%s] Pathfinding Failed: Failed to find a nearby poly for goal:%s\n", owner->getName(),
                          getName());
        }
        break;
    }
    default:
        break;
    }
}

void CAIGoal::addDebugToDisplayList(CDisplayList& list, CDisplayListPrim_Text3DPos& text)
{
    const u32 colour = getPropertyColor();
    // A colour without alpha (the patrol's) would hide its own label.
    text.colour = (colour & 0xFF000000u) ? colour : colour | 0xFF000000u;
    CAiControllerBase::addDebugLine(list, text, getName());
}

// ---- Idle --------------------------------------------------------------------------------

void CIdleGoal::enter()
{
    controller->navigationMethod = CAiControllerBase::kNavMethodNone;
    controller->stop("CIdleGoal::enter");
}

void CIdleGoal::leave()
{
    idleTimer = 0.0f;
    controller->navigationMethod = CAiControllerBase::kNavMethodMesh;
}

void CIdleGoal::updateTimers(float dt)
{
    idleTimer = idleTimer - dt > 0.0f ? idleTimer - dt : 0.0f;
}

// ---- Follow an actor ---------------------------------------------------------------------------

void CFollowActorGoal::enter()
{
    character->following = true;
}

void CFollowActorGoal::leave()
{
    character->following = false;
    targetActor = nullptr;
}

void CFollowActorGoal::process(float)
{
    CVector point = character->getPos();
    if (targetActor) {
        // The offset turns with the followed actor: xOffset 0 and zOffset -2 give a point 2 units
        // behind it, whichever way it faces.
        point = targetActor->getPos() + targetActor->getDirMat().xformB2I(CVector(xOffset, 0.0f, zOffset));
        if (gNavMesh) {
            const int mask = controller->searchMode;
            SNavPoly* own = nullptr;
            gNavMesh->findClosestPoly(character->getPos(), 20.0f, -1, &own, nullptr, mask, false, nullptr, nullptr,
                                      0.0f);
            SNavPoly* poly = nullptr;
            CVector closest = point;
            const int component = own ? own->component : -1;
            // The offset point is looked for within 50 units, in the character's own component
            // when that is known. If no polygon is found, the raw offset point stays the
            // destination.
            if (gNavMesh->findClosestPoly(point, 50.0f, component, &poly, &closest, mask, false, nullptr, nullptr,
                                          0.0f)) {
                point = closest;
                if (poly)
                    point = gNavMesh->embedPointInPoly(point, poly, character->getCollisionRadius(), false);
            }
        }
    }
    controller->passNearPoint(point, 1.0f, false, "CFollowActorGoal::process");
    if (!runAllowed)
        character->controlFlags |= CAiControllerBase::kControlWalk;
}

// ---- Go to a point ------------------------------------------------------------------------------

void CGoToPointGoal::enter()
{
    controller->passNearPoint(destination, arrivalTolerance, false, "CGoToPointGoal::enter");
    if (!destinationActor)
        active = true;
}

void CGoToPointGoal::leave()
{
    destinationActor = nullptr;
    active = false;
}

void CGoToPointGoal::process(float)
{
    if (controller->atDest()) {
        if (facingTolerance < kNoFacing) {
            const float off = wrapPi(orientation.heading - character->getOrient().heading);
            if (off > facingTolerance || off < -facingTolerance) {
                const float rateLimit = character->headingRateLimit;
                // With no turn left this frame the goal stays current and tries again on the next
                // one. The test also keeps the division below from dividing by zero.
                if (rateLimit <= 0.0f)
                    return;
                character->pendingHeadingChange = clampAngularDisplacement(off, rateLimit);
                const float turn = character->pendingHeadingChange / rateLimit;
                character->movementRequest.x = turn < -1.0f ? -1.0f : (turn > 1.0f ? 1.0f : turn);
                // Spends the frame's turn, so computeMovementFromPathFind, which reads the same
                // limit later in the frame, does not turn the character again.
                character->headingRateLimit = 0.0f;
                return;
            }
        }
        // Releasing the lock lets the controller choose by desirability again, and clearing both
        // the actor and active below drops this goal's own to 0.
        controller->goalLock = CAiControllerBase::kLockNone;
        if (!destinationActor) {
            character->callEventCommandPassingThis(character->rallyPointByNameEvent);
        } else {
            character->callEventCommandPassingThisAndDestName(character->rallyPointByNameEvent,
                                                              destinationActor->getName());
            destinationActor = nullptr;
        }
        active = false;
        debugTextFunc(DEBUG_CHANNEL_AI, "CAiControllerBase::CGoToPointGoal", "[%s] Completed\n",
                      character->getName());
        return;
    }
    // Within runDistance of the point it walks: with runDistance 10, a character 8 units away
    // gives 64 < 100 and sets the flag. The default of 0 never sets it.
    if ((character->getPos() - destination).lengthSq() < runDistance * runDistance)
        character->controlFlags |= CAiControllerBase::kControlWalk;
}

void CGoToPointGoal::notifyPathfindFailed(EPathfindingResult result)
{
    if (result != ePathfindingFailed)
        return;
    debugTextFunc(DEBUG_CHANNEL_NAVIGATION, "CGoToPointGoal::notifyPathfindFailed",
                  "[%s] ERROR Failure pathfinding to point\n", character->getName());
    controller->passNearPoint(character->getPos(), 1.0f, false, "CGoToPointGoal::notifyPathfindFailed");
}

// ---- Patrol --------------------------------------------------------------------------------------

int patrolPointNameSortFunc(const void* a, const void* b)
{
    const CActor* const* pa = (const CActor* const*)a;
    const CActor* const* pb = (const CActor* const*)b;
    // Byte order, not number order: "point10" sorts before "point2", and capitals sort before
    // small letters although the matching ignores case. Numbers of mixed length need leading
    // zeros, as in "point02", to be walked in sequence.
    return strcmp((*pa)->getName(), (*pb)->getName());
}

void CPatrolGoal::setRouteName(const char* pattern)
{
    // Longer names are cut to the field.
    strncpy(routeName, pattern, kRouteNameLength - 1);
    routeName[kRouteNameLength - 1] = '\0';
}

bool CPatrolGoal::buildPatrolList(CActor* const* candidates, int count)
{
    pointCount = 0;
    CActor* kept[kMaxPoints];
    // The limit acts before the sort: with 12 matches the first 10 in candidate order are kept,
    // and the other two are left out even if their names would sort earlier.
    for (int i = 0; i < count && pointCount < kMaxPoints; i++)
        if (candidates[i] && simplePatternMatch(routeName, candidates[i]->getName(), false))
            kept[pointCount++] = candidates[i];
    if (pointCount == 0)
        return false;
    qsort(kept, pointCount, sizeof kept[0], patrolPointNameSortFunc);
    for (int i = 0; i < kMaxPoints; i++)
        points[i] = i < pointCount ? kept[i] : nullptr;
    currentPoint = -1;
    return true;
}

void CPatrolGoal::enter()
{
    // Stopping makes the character count as arrived, so process picks a route point instead of
    // walking on to the previous goal's destination.
    controller->stop("CPatrolGoal::setPointToStartFrom");
    if (CFlightController* flight = controller->flightController) {
        flight->firstValue = 10.0f;
        flight->secondValue = 20.0f;
    }
}

CVector CPatrolGoal::getNextPointToWalkTo()
{
    debugTextFunc(DEBUG_CHANNEL_AI, "CPatrolGoal::getNextPointToWalkTo", "[%s]\n", character->getName());
    // Without points (a patrol command makes the goal current regardless)
    // it stays where it stands.
    if (pointCount <= 0)
        return character->getPos();
    currentPoint = currentPoint + 1 >= pointCount ? 0 : currentPoint + 1;
    return points[currentPoint]->getPos();
}

void CPatrolGoal::process(float)
{
    if (controller->atDest()) {
        // Arrival and departure take separate calls: the first only marks the point as reached,
        // and a later one, with ambientTimer at zero, picks the next point. Nothing changes the
        // destination in between, so atDest stays true for a walker.
        if (status == eStatusEnRoute) {
            ambientTimer = 0.0f;
            status = eStatusAtPoint;
        } else if (ambientTimer <= 0.0f) {
            if (pointCount > 0) {
                const CVector point = getNextPointToWalkTo();
                controller->passNearPoint(point, pointTolerance, false, "CPatrolGoal::process");
                // This must come after getNextPointToWalkTo, which has just moved currentPoint on
                // to the point being headed for.
                if (CFlightController* flight = controller->flightController)
                    flight->faceActor(points[currentPoint]);
                status = eStatusEnRoute;
            } else {
                status = eStatusNoPoint;
            }
        }
    }
    character->controlFlags |= CAiControllerBase::kControlWalk;
}

void CPatrolGoal::addDebugToDisplayList(CDisplayList& list, CDisplayListPrim_Text3DPos& text)
{
    CAIGoal::addDebugToDisplayList(list, text);
    static const char* const kStatus[] = { "Status - NO POINT\n", "Status - EnRoute\n", "Status - At Point\n" };
    CAiControllerBase::addDebugLine(list, text, kStatus[status >= 0 && status <= 2 ? status : 0]);
    if (status == eStatusAtPoint) {
        char line[64];
        snprintf(line, sizeof line, "Ambient Timer - %f\n", ambientTimer);
        CAiControllerBase::addDebugLine(list, text, line);
    }
}

void CPatrolGoal::updateTimers(float dt)
{
    ambientTimer = ambientTimer - dt > 0.0f ? ambientTimer - dt : 0.0f;
}
