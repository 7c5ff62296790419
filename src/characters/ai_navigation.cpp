// The movement half of the AI controller: the destination a goal sets
// becomes a path over the level's navigation mesh, a steering target for
// the frame, and the character's turn and displacement. Characters move by
// animation: the length of the frame's root motion is kept and its
// direction taken toward the steering target.
#include <math.h>
#include <stdio.h>

#include "characters/ai_controller_base.h"
#include "characters/ai_goals.h"
#include "characters/character.h"
#include "characters/flight_controller.h"
#include "collision/collision_info.h"
#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "core/memory/profile.h"
#include "gamebase/gamebase.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list_prim.h"
#include "render/scene/editor_tools.h"
#include "physics/core/velocity.h"
#include "world/navmesh.h"
#include "world/obsavoid.h"
#include "world/portal_set.h"

namespace {

ProfileTag gTagCalcObstacleAvoidanceHitoxel("CAiControllerBase_calcObstacleAvoidanceHitoxel");
ProfileTag gTagProcessNavMeshNavigation("CAiControllerBase_processNavMeshNavigation");
ProfileTag gTagProcessFlightNavigation("CAiControllerBase_processFlightNavigation");
ProfileTag gTagProcessNavMesh("CAiControllerBase_processNavMesh");
ProfileTag gTagProcessSeparation("CAiControllerBase_ProcessSeparation");
ProfileTag gTagCalcObstacleAvoidance("CAiControllerBase_calcObstacleAvoidance");
ProfileTag gTagSimpleNavMeshObstacleAvoidance("CAiControllerBase_processSimpleNavMeshObstacleAvoidance");

// Frames within which a character counts as seen.
const int kSeenFrames = 15;
// Time allowed for getting more than 1 unit from progressStart; setDesiredDestination and each
// such gain restart it.
const float kProgressSeconds = 3.0f;

// The simple avoidance: the swept sphere, how high above the path it goes,
// and the side steps' angle.
const float kDetectionRadius = 1.9f;
// 0.5 + 1.9 = 2.4, so the sphere's underside passes 0.5 above the path start and clears level
// ground.
const float kSweepRaise = 0.5f + kDetectionRadius;
const float kMinLookAhead = 3.0f;
const float kSideStepAngle = 1.3089969f;   // 75 degrees

// The debug drawing's colours.
const u32 kDebugWhite = 0xFFFFFFFFu;
const u32 kDebugBlue = 0xFF0000FFu;
const u32 kDebugGreen = 0xFF00FF00u;
const u32 kDebugFailureRed = 0x64FF0000u;
const u32 kDebugPathColour = 0xFFFFC040u;
const u32 kDebugSweepColour = 0xFFFF40FFu;

// The vector turned about the vertical by the angle (positive: to the right
// of a character facing along it).
CVector turnedRight(const CVector& v, float angle)
{
    // Facing (0, 0, 1) and turned 75 degrees, c is 0.259 and s is 0.966, giving (0.966, 0, 0.259):
    // mostly toward +x, with the length unchanged. A negative angle mirrors this to the left.
    const float c = cosf(angle), s = sinf(angle);
    return CVector(v.x * c + v.z * s, v.y, v.z * c - v.x * s);
}

} // namespace

void CAiControllerBase::initNavigation()
{
    pathQuery.setDefaults();
}

void CAiControllerBase::dropToFloor(CVector& point)
{
    if (!gPortalSet)
        return;
    CCollisionInfo query;
    // The ray starts 1 above so that a point slightly under the floor still finds it, and it skips
    // the owner, whose own body could be hit when the point is its position. With no hit the
    // height stays as given.
    query.setupRay(point + CVector(0.0f, 1.0f, 0.0f), point - CVector(0.0f, 10.0f, 0.0f));
    query.ignoreActor(owner);
    if (gPortalSet->collisionDetection(query))
        point.y = query.getResult().point.y;
}

void CAiControllerBase::setDesiredDestination(const CVector& point)
{
    // progressStart moves only when the point differs, while the timer and the state restart on
    // every call. The test must come before destination is overwritten.
    if (!(point == destination))
        progressStart = owner->getPos();
    newDestination = true;
    progressTimer = kProgressSeconds;
    destination = point;
    navigationState = kNavNotTried;
}

void CAiControllerBase::passNearPoint(const CVector& point, float tolerance, bool, const char* caller)
{
    if (!(point == destination))
        debugTextFunc(DEBUG_CHANNEL_NAVIGATION, "CAiControllerBase::passNearPoint",
                      "[%s] [%0.2f,%0.2f,%0.2f] with tol %0.2f called by %s\n", nameOf(owner), point.x, point.y,
                      point.z, tolerance, caller ? caller : "UNKNOWN");
    setDesiredDestination(point);
    arrivalTolerance = tolerance;
    if (!isFlying())
        dropToFloor(destination);
}

void CAiControllerBase::stop(const char* caller)
{
    if (!(destination == owner->getPos()))
        debugTextFunc(DEBUG_CHANNEL_NAVIGATION, "CAiControllerBase::stop", "[%s] Stopped called by %s\n",
                      nameOf(owner), caller ? caller : "UNKNOWN");
    destination = owner->getPos();
    arrivalTolerance = 1.0f;
    // Complete makes processNavigation return early and atDest true for a walker, until
    // setDesiredDestination marks the state not tried again.
    navigationState = kNavComplete;
    newDestination = false;
    if (isFlying()) {
        flightWord = 1;
        flightController->stop(true);
    } else {
        dropToFloor(destination);
    }
}

bool CAiControllerBase::atDest()
{
    if (!isFlying())
        return navigationState == kNavComplete ||
               (navigationState == kNavNotTried && destination == owner->getPos());
    const CFlightController* f = flightController;
    if (f->state == CFlightController::kStateStopped)
        return true;
    // While the steering target is still a point along the path, an arrival reported by the flight
    // controller is not taken as arrival at the destination.
    if (navigationMethod == kNavMethodMesh && !(steeringTarget == destination))
        return false;
    if (f->arrived)
        return true;
    return f->state == CFlightController::kStateMeander &&
           (owner->getPos() - destination).lengthSq() < arrivalTolerance * arrivalTolerance;
}

void CAiControllerBase::setActorToFace(CActor* actor)
{
    actorToFace = actor;
    if (isFlying())
        flightController->faceActor(actor);
}

void CAiControllerBase::processNavigation(float dt)
{
    if (navigationState == kNavComplete || navigationMethod == kNavMethodNone)
        return;
    if (navigationMethod == kNavMethodMesh)
        processNavMeshNavigation(dt);
}

float CAiControllerBase::getPathLength(const CVector& from, const CVector& to)
{
    if (!gNavMesh)
        return -1.0f;
    // A query of its own, because pathQuery holds the path that the debug drawing and handleStuck
    // read.
    SNavMeshPathQuery& query = lengthQuery;
    query.setDefaults();
    query.mode = 0;
    query.start = from;
    query.goal = to;
    query.endSearch.terrainMask = searchMode;
    query.desiredRadius = 0.0f;
    query.minimumRadius = 0.0f;
    gNavMesh->solve(&query);
    return query.status == eSolveSuccess ? query.computePathLength() : -1.0f;
}

bool CAiControllerBase::determinePathFindValidity(const CVector& point, bool flying)
{
    const float kLimit = 32767.0f;
    if (!isBetween(point.x, kLimit) || !isBetween(point.y, kLimit) || !isBetween(point.z, kLimit))
        return false;
    // This overwrites pathQuery, so the path stored for steering is gone until processNavMesh
    // solves again, and debug drawing in between shows this query instead.
    pathQuery.setDefaults();
    pathQuery.start = owner->getPos();
    pathQuery.goal = point;
    pathQuery.endSearch.terrainMask = searchMode;
    pathQuery.checkOnly = true;
    pathQuery.endSearch.altitudeMode = flying;
    pathQuery.endSearch.maxDistance = 0.0f;
    if (gNavMesh)
        gNavMesh->solve(&pathQuery);
    if (pathQuery.status == eSolveSuccess) {
        debugTextFunc(DEBUG_CHANNEL_NAVIGATION, "CAiControllerBase::determinePathFindValidity",
                      "[%s] Success for [%0.2f,%0.2f,%0.2f]\n", nameOf(owner), point.x, point.y, point.z);
        return true;
    }
    debugTextFunc(DEBUG_CHANNEL_NAVIGATION, "CAiControllerBase::determinePathFindValidity", "[%s] Failure\n",
                  nameOf(owner));
    return false;
}

// Makes points[1], the one processNavMesh steers to, the first interior point more than 1 unit
// from the start.
void CAiControllerBase::smoothPathStart(SNavMeshPathQuery* query)
{
    int k = -1;
    for (int i = 1; i <= query->pointCount - 2; i++)
        if ((query->points[i] - query->points[0]).lengthSq() > 1.0f) {
            k = i;
            break;
        }
    // k is -1 when no interior point is far enough and 1 when the first one already is; both leave
    // the path alone.
    if (k <= 1)
        return;
    // With six points and points[3] the first far enough, k is 3 and drop is 2: points 3, 4 and 5
    // move to 1, 2 and 3, and the count becomes 4. points[0] stays the start.
    const int drop = k - 1;
    for (int i = 1; i + drop < query->pointCount; i++)
        query->points[i] = query->points[i + drop];
    query->pointCount -= drop;
}

// Solves the path from the character's place into pathQuery and makes its second point the
// steering point. The order matters: arrival is tested on the solver's own points, a short path is
// filled up to two, near points are dropped, and avoidance bends the result last.
int CAiControllerBase::processNavMesh(SNavInfo& info)
{
    ProfileScope scope(gTagProcessNavMesh);
    pathQuery.setDefaults();
    for (int i = 0; i < SNavMeshPathQuery::kMaxPoints; i++)
        pathQuery.points[i] = CVector(0.0f, 0.0f, 0.0f);
    const float r = owner->getCollisionRadius();
    pathQuery.mode = 0;
    pathQuery.start = owner->getPos();
    if (!info.flying)
        dropToFloor(pathQuery.start);
    pathQuery.goal = info.destination;
    pathQuery.endSearch.terrainMask = searchMode;
    pathQuery.endSearch.altitudeMode = info.flying;
    pathQuery.minimumRadius = r;
    pathQuery.desiredRadius = 1.5f * r;
    pathQuery.endSearch.maxDistance = 16.0f;
    if (!gNavMesh) {
        // No solve ran, so the status is written by hand; processNavMeshNavigation passes it to
        // the goal and the debug text reads it.
        pathQuery.status = eSolveFailureNoSolution;
        return kNavFailed;
    }
    gNavMesh->solve(&pathQuery);
    if (pathQuery.status != eSolveSuccess)
        return kNavFailed;
    if (pathQuery.pointCount >= 2 && pathQuery.points[0] == pathQuery.points[1]) {
        info.result = info.destination;
        newDestination = false;
        return kNavComplete;
    }
    // With fewer than two points a straight line to the destination stands in, so that points[1]
    // is valid below.
    if (pathQuery.pointCount < 2) {
        pathQuery.points[0] = owner->getPos();
        pathQuery.points[1] = info.destination;
        pathQuery.pointCount = 2;
    }
    smoothPathStart(&pathQuery);
    info.result = pathQuery.points[1];
    // A steering point within 1 unit is used as it is: at 0.8 away the square is 0.64 and
    // avoidance is skipped.
    if ((info.result - pathQuery.start).lengthSq() <= 1.0f)
        debugTextFunc(DEBUG_CHANNEL_NAVIGATION, "CAiControllerBase::processNavMesh",
                      "[%s] Too close to use calcObstacleAvoidanceOffset\n", nameOf(owner));
    else
        calcObstacleAvoidanceOffset(info.result);
    return kNavInRoute;
}

float CAiControllerBase::sGVarObstacleAvoidanceDist = 2.0f;

// The voxel and simple methods may rewrite target; separation leaves it alone and pushes the
// character's body instead. The first two start from pathQuery.start, so processNavMesh must have
// filled pathQuery before this runs.
void CAiControllerBase::calcObstacleAvoidanceOffset(CVector& target)
{
    ProfileScope whole(gTagCalcObstacleAvoidanceHitoxel);
    switch (avoidanceMethod) {
    case kAvoidVoxels: {
        if (!gObstacleAvoidance)
            return;
        ProfileScope scope(gTagCalcObstacleAvoidance);
        CObsAvoidQuery query;
        query.reset();
        query.setStart(pathQuery.start, 4.0f, 1.5f);
        query.setGoal(pathQuery.goal, 0.5f, 0.5f);
        query.plannedGoal = target;
        query.owner = owner;
        query.collisionRadius = sGVarObstacleAvoidanceDist;
        query.flags = kOAGoalMode;
        const CVector answer = gObstacleAvoidance->solve(query);
        // Failure comes back in the same flags word that carried the mode in. An answer equal to
        // the target means no detour, so the strafe bit is not set for it.
        if (!(query.flags & kOAFailureBit) && !(answer == target)) {
            // Walking round: sideways without turning.
            if (canStrafe())
                owner->controlFlags |= kControlStrafe;
            target = answer;
        }
        break;
    }
    case kAvoidSeparation: {
        const CVector force = processSeparation();
        if (phBody* body = owner->getPhysBody(nullptr))
            BodyAddExternalForce(body, force.x, force.y, force.z);
        break;
    }
    case kAvoidSimple:
        processSimpleNavMeshObstacleAvoidance(target);
        break;
    default:
        break;
    }
}

namespace {

// Sweeps the sphere along delta, ignoring the character and every actor
// that is neither a character nor a physics object; true on a hit, with
// the actor hit (null for the level) and the distance along delta.
bool sweepForObstacle(CCharacter* owner, const CVector& start, const CVector& delta, float radius, CActor** hit,
                      float* distance)
{
    *hit = nullptr;
    *distance = 0.0f;
    if (!gPortalSet)
        return false;
    CCollisionInfo query;
    query.setupMovingSphere(start, radius, delta);
    query.ignoreActor(owner);
    query.ignoreActorType("!CCharacter&!CPhysicsObject");
    // On a hit, t is the fraction of delta covered before contact: 0.4 of a 2 unit sweep gives a
    // distance of 0.8.
    if (!gPortalSet->collisionDetection(query))
        return false;
    *hit = actorOf(query.getResult().context.actor);
    *distance = query.t * delta.length();
    return true;
}

// Whether the point lies on a polygon of the mesh (not merely near one).
bool onNavMesh(const CVector& point, int terrainMask)
{
    if (!gNavMesh)
        return false;
    SNavPoly* poly = nullptr;
    CVector closest = point;
    if (!gNavMesh->findClosestPoly(point, 0.5f, -1, &poly, &closest, terrainMask, false, nullptr, nullptr, 0.0f))
        return false;
    // Height is left out, so a point a little above its polygon still counts. The limit is a
    // squared one: 1e-4 allows 0.01 units, so 0.005 off passes and 0.02 off does not.
    const float dx = closest.x - point.x, dz = closest.z - point.z;
    return dx * dx + dz * dz < 1e-4f;
}

void queueSweep(const char* owner, const char* which, const CVector& start, const CVector& delta, float radius)
{
    if (!gEd || !CAiControllerBase::anyDebugDrawing())
        return;
    // The kind first: the queue keeps 32 characters of a name, and a long
    // character name must not make two entries one.
    char name[96];
    snprintf(name, sizeof name, "%s sweep %s", which, owner);
    gEd->queueLine(start, start + delta, kDebugSweepColour, 1, name);
    snprintf(name, sizeof name, "%s end %s", which, owner);
    gEd->queueSphere(start + delta, radius, 8, kDebugSweepColour, 1, name);
}

} // namespace

// Sweeps toward the target first and returns early unless a character is hit. It then tries the
// right step and the left, taking the first that meets nothing and ends on the mesh. The length of
// delta sets both how far it looks ahead and how long the side step is.
void CAiControllerBase::processSimpleNavMeshObstacleAvoidance(CVector& target)
{
    ProfileScope scope(gTagSimpleNavMeshObstacleAvoidance);
    const char* name = nameOf(owner);
    float radius = kDetectionRadius;
    CVector delta = target - pathQuery.start;
    const float length = delta.length();
    // With the distance at 2, a target 8 units off is checked only 2 ahead, while one 1.5 off has
    // its sweep stretched to 3.
    if (length > sGVarObstacleAvoidanceDist) {
        delta.setLength(sGVarObstacleAvoidanceDist);
    } else {
        debugTextFunc(DEBUG_CHANNEL_NAVIGATION, "CAiControllerBase::processSimpleNavMeshObstacleAvoidance",
                      "[%s] Delta: %g is below tol: 3.0f setting to 3.0f \n", name, length);
        if (length > 0.0f)
            delta.setLength(kMinLookAhead);
        else
            delta = owner->getDirMat().xformB2I(CVector(0.0f, 0.0f, kMinLookAhead));
    }
    const CVector raise(0.0f, kSweepRaise, 0.0f);
    const CVector start = pathQuery.start + raise;
    queueSweep(name, "ahead", start, delta, radius);
    CActor* obstacle = nullptr;
    float distance = 0.0f;
    if (!sweepForObstacle(owner, start, delta, radius, &obstacle, &distance) || !obstacle)
        return;
    static const u32 kCharacterHash = CEntityClassTypeRegistry::computeHash("CCharacter");
    if (!obstacle->isOfTypeHash(kCharacterHash))
        return;   // a physics object is pushed, not walked round
    // The threshold is 1.9 + 1 = 2.9. A hit nearer than that halves the sphere to 0.95 for the
    // side sweeps, since the full one could touch the close obstacle on both sides.
    if (distance < radius + 1.0f) {
        radius *= 0.5f;
        debugTextFunc(DEBUG_CHANNEL_NAVIGATION, "CAiControllerBase::processSimpleNavMeshObstacleAvoidance",
                      "[%s] Squeezing detectionRadius down to %g\n", name, radius);
    }
    const struct {
        float angle;
        const char* side;
    } kSides[] = { { kSideStepAngle, "right" }, { -kSideStepAngle, "left" } };
    for (const auto& side : kSides) {
        const CVector step = turnedRight(delta, side.angle);
        queueSweep(name, side.side, start, step, radius);
        CActor* blocker = nullptr;
        // Any hit rules the side out here, the level included, in which case blocker is null.
        // obstacle keeps the character met first, which the later messages name.
        if (sweepForObstacle(owner, start, step, radius, &blocker, &distance)) {
            debugTextFunc(DEBUG_CHANNEL_NAVIGATION, "CAiControllerBase::processSimpleNavMeshObstacleAvoidance",
                          side.angle > 0.0f ? "[%s] Right Attempt failed collided with: %s\n"
                                            : "[%s] Left Attempt failed collided with: %s\n",
                          name, blocker ? blocker->getName() : "level");
            continue;
        }
        // The end is taken from the unraised path start, because the sweep itself runs 2.4 higher
        // and onNavMesh searches only within 0.5 of the point.
        const CVector end = pathQuery.start + step;
        if (!onNavMesh(end, searchMode)) {
            debugTextFunc(DEBUG_CHANNEL_NAVIGATION, "CAiControllerBase::processSimpleNavMeshObstacleAvoidance",
                          side.angle > 0.0f ? "[%s] Right Attempt failed not on poly\n"
                                            : "[%s] Left Attempt failed not on poly\n",
                          name);
            continue;
        }
        debugTextFunc(DEBUG_CHANNEL_NAVIGATION, "CAiControllerBase::processSimpleNavMeshObstacleAvoidance",
                      side.angle > 0.0f ? "[%s] Avoiding Obstacle: %s by going to my right\n"
                                        : "[%s] Avoiding Obstacle: %s by going to my left\n",
                      name, obstacle->getName());
        target = end;
        return;
    }
    debugTextFunc(DEBUG_CHANNEL_NAVIGATION, "CAiControllerBase::processSimpleNavMeshObstacleAvoidance",
                  "[%s] Failed to avoid Obstacle: %s\n", name, obstacle->getName());
}

// ---- Debug drawing -------------------------------------------------------------------------

void CAiControllerBase::addDebugNavigationToDisplayList(CDisplayList& list, CDisplayListPrim_Text3DPos& text)
{
    char line[kDisplayListPrimMaxText + 1];
    text.colour = kDebugWhite;
    snprintf(line, sizeof line, "Dest: %.0f, %.0f, %.0f\n", destination.x, destination.y, destination.z);
    addDebugLine(list, text, line);
    snprintf(line, sizeof line, "Distance to Destination: %.0f\n", (destination - owner->getPos()).length());
    addDebugLine(list, text, line);
    snprintf(line, sizeof line, "WIPoint: %.0f, %.0f, %.0f\n", steeringTarget.x, steeringTarget.y, steeringTarget.z);
    addDebugLine(list, text, line);
    switch (navigationState) {
    case kNavNotTried:
        addDebugLine(list, text, "Pathfinding Status: Not Tried\n");
        break;
    case kNavComplete:
        text.colour = kDebugBlue;
        addDebugLine(list, text, "Pathfinding Status: Complete\n");
        break;
    case kNavInRoute:
        text.colour = kDebugGreen;
        addDebugLine(list, text, "Pathfinding Status: In Route\n");
        break;
    default: {
        // The texts follow the solver's status values from 1, so changing the order of either one
        // mislabels the failure. A status outside 1 to 5 adds no line.
        static const char* const kFailures[] = {
            "Pathfinding Status: Failure No Solution\n", "Pathfinding Status: Failure Start\n",
            "Pathfinding Status: Failure Goal\n",        "Pathfinding Status: Failure Both\n",
            "Pathfinding Status: Failure Component\n",
        };
        const int status = pathQuery.status;
        text.colour = kDebugFailureRed;
        if (status >= 1 && status <= 5)
            addDebugLine(list, text, kFailures[status - 1]);
        break;
    }
    }
    text.colour = kDebugWhite;
    if (!sGVarRenderDebugAiNavigationPathFlag || !gEd)
        return;
    const char* name = nameOf(owner);
    // The kind first, as the sweeps name theirs.
    char entry[96];
    snprintf(entry, sizeof entry, "dest %s", name);
    gEd->queueSphere(destination, 0.5f, 8, kDebugBlue, 1, entry);
    snprintf(entry, sizeof entry, "steer %s", name);
    gEd->queueSphere(steeringTarget, 0.3f, 8, kDebugGreen, 1, entry);
    for (int i = 0; i + 1 < pathQuery.pointCount; i++) {
        snprintf(entry, sizeof entry, "path %d %s", i, name);
        gEd->queueLine(pathQuery.points[i], pathQuery.points[i + 1], kDebugPathColour, 1, entry);
    }
}

// Each push has the same strength whatever the distance: a neighbour 2 units off along x gives (2,
// 0, 0) * 10 / 2 = (10, 0, 0), and another at the same distance on the opposite side cancels it.
CVector CAiControllerBase::processSeparation()
{
    ProfileScope scope(gTagProcessSeparation);
    CVector sum(0.0f, 0.0f, 0.0f);
    if (!gGameBase)
        return sum;
    const CVector pos = owner->getPos();
    for (int i = 0; i < CGameBase::kMaxCharacterProcessSlots; i++) {
        // The first empty slot ends the scan, so characters are counted only as far as the slots
        // are filled without a gap.
        CCharacter* other = static_cast<CCharacter*>(gGameBase->characterSlots[i].character);
        if (!other)
            break;
        if (other == owner || other->getDeadState() == 2)
            continue;
        const CVector away = pos - other->getPos();
        // The range of 3 is judged in x-z only, but the push follows the full offset and so can
        // have a vertical part.
        if (away.x * away.x + away.z * away.z > 9.0f)
            continue;
        const float length = away.length();
        if (length > 0.0f)
            sum += away * (10.0f / length);
    }
    return sum;
}

// getPathLength decides arrival, processNavMesh finds the steering point, progress is checked, and
// only then is steeringTarget written for the movement step. A failed search returns early and
// leaves the reaction to the current goal.
void CAiControllerBase::processNavMeshNavigation(float)
{
    ProfileScope scope(gTagProcessNavMeshNavigation);
    SNavInfo info;
    info.character = owner;
    info.destination = destination;
    info.tolerance = arrivalTolerance;
    info.strafe = (owner->controlFlags & kControlStrafe) != 0;
    info.flying = isFlying();

    // Arrival is measured along the mesh: a destination 2 units away through a wall but 12 by the
    // path is not reached with a tolerance of 5.
    const float length = getPathLength(owner->getPos(), destination);
    // -1 stands for no path and would pass the <= test by itself, so it is ruled out first.
    if (length != -1.0f && length <= arrivalTolerance) {
        steeringTarget = destination;
        // The goal is told before the state is set, so a destination set inside the callback would
        // be marked complete by the lines that follow.
        if (navigationState != kNavComplete)
            if (CAIGoal* goal = getCurrentGoal())
                goal->notifyDestinationReached();
        navigationState = kNavComplete;
        newDestination = false;
        return;
    }

    navigationState = processNavMesh(info);
    if (navigationState == kNavFailed) {
        debugTextFunc(DEBUG_CHANNEL_NAVIGATION, "CAiControllerBase::processNavMeshNavigation",
                      "[%s] ERROR Pathfinding complete failure\n", nameOf(owner));
        if (CAIGoal* goal = getCurrentGoal())
            goal->notifyPathfindFailed((ESolveStatus)pathQuery.status);
        return;
    }

    // Progress: 3 seconds to move 1 unit.
    const CVector pos = owner->getPos();
    // A steering point almost straight above or below gives no direction to walk in: an offset of
    // (0.05, -2, 0.05) gives 0.005 < 0.01 and counts as degenerate. That case is handled at once,
    // without waiting for the timer.
    const CVector toResult = info.result - pos;
    const bool degenerate = toResult.x * toResult.x + toResult.z * toResult.z < 0.1f * 0.1f &&
                            fabsf(toResult.y) < 6.0f;
    bool stuck = degenerate;
    if (!degenerate) {
        // Each gain of more than 1 unit sets a new mark and a full 3 seconds. Without one, the
        // character counts as stuck once the timer has run down, and only while newDestination is
        // set.
        if ((pos - progressStart).lengthSq() > 1.0f) {
            progressStart = pos;
            progressTimer = kProgressSeconds;
        } else if (newDestination && progressTimer <= 0.0f) {
            stuck = true;
        }
    }
    if (stuck)
        handleStuck(info, degenerate);
    steeringTarget = info.result;
}

void CAiControllerBase::handleStuck(SNavInfo& info, bool degenerate)
{
    const int lastDrawn = owner->getLastVisibleFrame();
    const int frame = (int)gFrameNumber;
    if (degenerate)
        debugTextFunc(DEBUG_CHANNEL_NAVIGATION, "CAiControllerBase::processNavMeshNavigation",
                      "[%s] ERROR Pathfinding just told us to go down in to the ground was visible %d current "
                      "frame %d\n",
                      nameOf(owner), lastDrawn, frame);
    else
        debugTextFunc(DEBUG_CHANNEL_NAVIGATION, "CAiControllerBase::processNavMeshNavigation",
                      "[%s] ERROR I'm stuck, waiting for player to stop looking at me to proceed was visible %d "
                      "current frame %d\n",
                      nameOf(owner), lastDrawn, frame);
    if (owner->wasVisible(kSeenFrames)) {
        // Seen: it waits where it stands.
        info.result = owner->getPos();
        return;
    }
    const CVector pos = owner->getPos();
    if ((pos - progressStart).lengthSq() > 1.0f && !degenerate) {
        debugTextFunc(DEBUG_CHANNEL_NAVIGATION, "CAiControllerBase::processNavMeshNavigation",
                      "[%s] ERROR Not trying to warp because distSq is %g\n", nameOf(owner),
                      (pos - progressStart).lengthSq());
        return;
    }
    debugTextFunc(DEBUG_CHANNEL_NAVIGATION, "CAiControllerBase::processNavMeshNavigation",
                  "[%s] ERROR I'm stuck and am warping was visible %d current frame %d \n", nameOf(owner), lastDrawn,
                  frame);
    // Only interior points are tried, in path order: five points give 1, 2 and 3, while a path of
    // two gives none and falls through to giving up.
    for (int i = 1; i <= pathQuery.pointCount - 2; i++) {
        const CVector at = pathQuery.points[i];
        bool blocked = false;
        if (gPortalSet) {
            CCollisionInfo query;
            // Centred 2 above the point with a radius of 1.8, the sphere's underside is 0.2 above
            // it, so level ground does not count as blocking.
            query.setupSphere(at + CVector(0.0f, 2.0f, 0.0f), 1.8f);
            query.ignoreActor(owner);
            blocked = gPortalSet->collisionDetection(query) != 0;
        }
        if (!blocked) {
            owner->warpTo(at, owner->getDirMat());
            return;
        }
    }
    debugTextFunc(DEBUG_CHANNEL_NAVIGATION, "CAiControllerBase::processNavMeshNavigation",
                  "[%s] ERROR Could not warp to destination, something blocking it\n", nameOf(owner));
    // Giving up is recorded as complete, which makes atDest true for a walker and lets the goal
    // move on instead of repeating the search.
    navigationState = kNavComplete;
    newDestination = false;
}

void CAiControllerBase::computeMovementFromPathFind(float dt, bool strafe)
{
    // The offset is expressed in the character's own axes by dot products, with x to its right and
    // z ahead. The part along its vertical axis is dropped, so dist is a distance in its ground
    // plane.
    const CVector d = steeringTarget - owner->getPos();
    const CVector xAxis = owner->getDirMat().xformB2I(CVector(1.0f, 0.0f, 0.0f));
    const CVector zAxis = owner->getDirMat().xformB2I(CVector(0.0f, 0.0f, 1.0f));
    CVector local(d * xAxis, 0.0f, d * zAxis);
    const float dist = local.length();
    float forward = 1.0f;
    if (strafe) {
        if (dist > 0.0f) {
            owner->movementRequest.x = local.x / dist;
            owner->movementRequest.z = local.z / dist;
        }
    } else {
        // The limit is zeroed once read, so a frame has one turn. If CGoToPointGoal::process has
        // already spent it, angle stays at 9999.9 and forward comes out as 0.
        const float rateLimit = owner->headingRateLimit;
        owner->headingRateLimit = 0.0f;
        float angle = 9999.9f;
        if (rateLimit > 0.0f) {
            // local is already in body axes, so its heading is the turn still needed, not a world
            // heading. A turn of 0.1 under a limit of 0.2 requests 0.5.
            angle = clampAngularDisplacement(wrapPi(delta2Orient(local).heading), rateLimit);
            owner->pendingHeadingChange = angle;
            owner->movementRequest.x = angle / rateLimit;
        }
        // Forward motion fades as this frame's turn grows: full below 45 degrees, none above 90,
        // and at 67.5 it is 1 - 22.5 / 45 = 0.5.
        const float a = fabsf(angle);
        if (a < kPi / 4.0f)
            forward = 1.0f;
        else if (a > kPi / 2.0f)
            forward = 0.0f;
        else
            forward = 1.0f - (a - kPi / 4.0f) / (kPi / 4.0f);
        owner->movementRequest.z = forward;
    }
    // The request lagged and the walk/run blend eased toward it: a human's
    // move animation (and so its root motion below) follows from them.
    owner->filterWalkRunPct(dt);
    // The animation's translation is taken over and zeroed so that it is not applied a second time
    // in its own direction. Only its length is used below.
    const CVector v = owner->modelInstance.rootTranslation;
    owner->modelInstance.rootTranslation = CVector(0.0f, 0.0f, 0.0f);
    // At 5 units from the target, a step of 0.2 with forward at 0.5 moves the character 0.1. At
    // 0.05 units local keeps its shorter length, so the step cannot overshoot.
    const float step = v.length();
    if (step > 0.0f && dist > 0.0f) {
        // Never past the target.
        if (dist > step)
            local.setLength(step);
        local *= forward;
        owner->autonomyVector += owner->getDirMat().xformB2I(local);
    }
}
