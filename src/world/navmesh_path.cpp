// Paths over the navigation mesh: the polygons under both ends, A* over the
// polygon graph from the goal toward the start, the corridor's portals,
// string pulling in the plane and in height, and the smoothed path.
#include <float.h>
#include <math.h>
#include <string.h>

#include "core/memory/debug_print.h"
#include "core/math/float4.h"
#include "core/memory/profile.h"
#include "world/navmesh.h"

static ProfileTag gTagSolve("CNavMesh_solve");
static ProfileTag gTagSolvePolys("CNavMesh_solvePolys");
static ProfileTag gTagSolvePolysPrecomputed("CNavMesh_solvePolysPrecomputed");
static ProfileTag gTagBuildShortestPath("CNavMesh_buildShortestPath");
static ProfileTag gTagBuildShortestPath3D("CNavMesh_buildShortestPath3D");
static ProfileTag gTagBuildShortestPathIterative("CNavMesh_buildShortestPathIterative");

namespace {

// The smoothing's resampling step and passes, how far a pass moves a point
// toward its neighbours' middle at most and how far a wall within the
// radius pushes it.
const float fineStep = 2.0f;
const int spIterations = 10;
const float kSmoothStep = 0.1f;
const float kPushStep = 0.2f;
// What rounding may add to a point's travel over the passes, and more.
const float kReachSlack = 0.0625f;
// How many points one smoothing pass runs behind the one before it.
const int kPassLag = 3;
// The length of path the smoothing works on.
const float kSmoothedLength = 40.0f;
const float kUnreached = 2147483648.0f;
const int kMaxPoints = SNavMeshPathQuery::kMaxPoints;

float cross(const CVector& u, const CVector& v)
{
    return u.x * v.z - u.z * v.x;
}

float distanceXZ(const CVector& a, const CVector& b)
{
    const float dx = b.x - a.x, dz = b.z - a.z;
    return sqrtf(dx * dx + dz * dz);
}

// A wall as the smoothing's push reads it, in x-z: the nearest point of it
// to a point is found with the same operations as on the wall's ends, so
// the prepared wall answers bit for bit as the ends would.
struct SWallXZ {
    float ax, az, bx, bz, dx, dz, lengthSq;
    // Its x-z box grown by the reach given, and by the distance given, each
    // as (min x, min z, -max x, -max z): a point (x, z) lies in one when
    // (x, z, -x, -z) is at or above it in every lane. A point outside the
    // second is farther than the distance by more than rounding can make up.
    float4 reachBox, within;

    void set(const CVector& a, const CVector& b, float reach, float distance)
    {
        ax = a.x, az = a.z, bx = b.x, bz = b.z;
        dx = b.x - a.x, dz = b.z - a.z;
        lengthSq = dx * dx + dz * dz;
        if (lengthSq < 0.00001f) {
            // Too short to have a direction: its middle stands for it.
            ax = bx = (a.x + b.x) * 0.5f;
            az = bz = (a.z + b.z) * 0.5f;
        }
        const float4 box = { fminf(a.x, b.x), fminf(a.z, b.z), -fmaxf(a.x, b.x), -fmaxf(a.z, b.z) };
        reachBox = box - reach;
        within = box - distance;
    }

    static float4 at(float x, float z) { return (float4){ x, z, -x, -z }; }
    static bool inside(float4 at, float4 box) { return bits4(at >= box) == 15; }

    // The squared x-z distance from (x, z) and the nearest point.
    float distanceSq(float x, float z, float* cx, float* cz) const
    {
        if (lengthSq < 0.00001f) {
            *cx = ax, *cz = az;
        } else {
            const float t = (dx * (x - ax) + dz * (z - az)) / lengthSq;
            if (t >= 1.0f)
                *cx = bx, *cz = bz;
            else if (t <= 0.0f)
                *cx = ax, *cz = az;
            else
                *cx = ax + dx * t, *cz = az + dz * t;
        }
        const float ex = x - *cx, ez = z - *cz;
        return ex * ex + ez * ez;
    }
};

// The heap's order: the first is greater when its f is.
bool compFuncAStar(const SNavPoly* a, const SNavPoly* b)
{
    return a->f > b->f;
}

// The string pulling of the corridor's portals in the plane. Each corner
// found goes to corner(portal index, point); the walk ends early when
// corner answers false. The last portal index stands for the goal.
template <typename Corner>
void pullString(const SNavMeshPathQuery& q, Corner corner)
{
    const int n = q.polygonCount;
    const float r = q.desiredRadius;
    CVector apex = q.startClosestPoint;
    bool funnel = false;
    CVector fa, fb;
    int ia = 0, ib = 0;
    for (int i = 0; i < n; i++) {
        CVector a = i < n - 1 ? q.portals[i][0] : q.goalClosestPoint;
        CVector b = i < n - 1 ? q.portals[i][1] : q.goalClosestPoint;
        if (r > 0.0f) {
            const CVector d = b - a;
            const float length = d.length();
            if (length < 2.0f * r) {
                a = b = (a + b) * 0.5f;
            } else {
                a = a + d * (r / length);
                b = b - d * (r / length);
            }
        }
        if (cross(a - apex, b - apex) > 0.0f) {
            const CVector s = a;
            a = b;
            b = s;
        }
        if (!funnel) {
            fa = a;
            fb = b;
            ia = ib = i;
            funnel = true;
            continue;
        }
        if (cross(fa - apex, a - apex) < 0.0f) {
            if (cross(fb - apex, a - apex) > 0.0f) {
                fa = a;
                ia = i;
            } else {
                // A crosses the other side: that side is a corner (a side
                // lying on the apex itself adds no point).
                if (!(fb == apex) && !corner(ib, fb))
                    return;
                apex = fb;
                funnel = false;
                i = ib;
                continue;
            }
        }
        if (cross(fb - apex, b - apex) > 0.0f) {
            if (cross(fa - apex, b - apex) < 0.0f) {
                fb = b;
                ib = i;
            } else {
                if (!(fa == apex) && !corner(ia, fa))
                    return;
                apex = fa;
                funnel = false;
                i = ia;
            }
        }
    }
}

// A polygon's low or high flying height at (x, z).
float planeHeight(const CVector& normal, float distance, float x, float z)
{
    return (distance - normal.x * x - normal.z * z) / normal.y;
}

} // namespace

// ---- The query -------------------------------------------------------------------------------------

void SNavMeshPathQuery::setDefaults()
{
    mode = 0;
    checkOnly = false;
    start = goal = CVector(0.0f, 0.0f, 0.0f);
    endSearch.point = CVector(FLT_MAX, FLT_MAX, FLT_MAX);
    endSearch.maxDistance = 2.0f;
    endSearch.maxBelow = 2.0f;
    endSearch.maxAbove = 8.0f;
    endSearch.altitudeToleranceAbove = endSearch.altitudeToleranceBelow = 2.0f;
    endSearch.component = -1;
    endSearch.terrainMask = kNavTerrainLand | kNavTerrainSea;
    endSearch.altitudeMode = false;
    endSearch.resetOutputs();
    endSearch.edgeStart = endSearch.edgeEnd = CVector(FLT_MAX, FLT_MAX, FLT_MAX);
    desiredRadius = defaultDesiredRadius;
    minimumRadius = defaultMinimumRadius;
    maxPathLength = kUnreached;
    destinationSlot = -1;
    status = eSolveFailureNoSolution;
    pointCount = 0;
    polygonCount = 0;
}

float SNavMeshPathQuery::computePathLength() const
{
    float length = 0.0f;
    for (int i = 1; i < pointCount; i++)
        length += (points[i] - points[i - 1]).length();
    return length;
}

// ---- The open heap -----------------------------------------------------------------------------------

void CNavMesh::heapRaise(SNavPoly* poly)
{
    int at = poly->heapIndex;
    while (at > 1 && compFuncAStar(heap[at / 2], poly)) {
        heap[at] = heap[at / 2];
        heap[at]->heapIndex = at;
        at /= 2;
    }
    heap[at] = poly;
    poly->heapIndex = at;
}

void CNavMesh::heapPush(SNavPoly* poly)
{
    poly->heapIndex = ++heapCount;
    heap[heapCount] = poly;
    heapRaise(poly);
}

SNavPoly* CNavMesh::heapPop()
{
    if (heapCount < 1)
        return nullptr;
    SNavPoly* top = heap[1];
    SNavPoly* last = heap[heapCount--];
    top->heapIndex = -1;
    if (heapCount > 0) {
        int at = 1;
        for (;;) {
            int child = 2 * at;
            if (child > heapCount)
                break;
            if (child + 1 <= heapCount && compFuncAStar(heap[child], heap[child + 1]))
                child++;
            if (!compFuncAStar(last, heap[child]))
                break;
            heap[at] = heap[child];
            heap[at]->heapIndex = at;
            at = child;
        }
        heap[at] = last;
        last->heapIndex = at;
    }
    return top;
}

// ---- Solving ------------------------------------------------------------------------------------------

void CNavMesh::solve(SNavMeshPathQuery* q)
{
    PROFILE_ENTER(gTagSolve);
    if (clearancesDirty)
        recalculateClearances();
    if (q->mode == 0)
        solvePolys(q);
    else if (q->mode == 1)
        solvePolysPrecomputed(q);
    else
        q->status = eSolveFailureNoSolution;
    PROFILE_EXIT(gTagSolve);
}

int CNavMesh::runAStar(SNavMeshPathQuery* q, SNavPoly* startPoly, SNavPoly* goalPoly)
{
    // Each search marks the polygons it reaches above every mark of the
    // searches before it, so none has to be cleared; when the marks run out
    // they start again from zero.
    if (searchBase >= 0xFFFFFFFFu - 5) {
        for (int i = 0; i < polygonCount; i++)
            polygons[i].searchMark = 0;
        searchBase = 0;
    }
    searchBase += 3;
    const u32 open = searchBase + 1, closed = searchBase + 2;
    heapCount = 0;
    const int mask = q->endSearch.terrainMask;
    const int clearanceSlot = (mask & 7) - 1;
    goalPoly->g = 0.0f;
    goalPoly->f = goalPoly->h = (q->start - q->goal).length();
    goalPoly->parent = nullptr;
    goalPoly->searchMark = open;
    heapPush(goalPoly);
    for (;;) {
        SNavPoly* current = heapPop();
        if (!current)
            return eSolveFailureNoSolution;
        if (current == startPoly)
            return eSolveSuccess;
        current->searchMark = closed;
        const CVector& here = current == goalPoly ? q->goalClosestPoint : current->referencePoint;
        for (int i = 0; i < current->edgeCount; i++) {
            SNavPoly* next = current->neighbours[i];
            if (!next || next->searchMark == closed || !partUsable(*next, mask))
                continue;
            if (clearanceSlot < 0 || edges[current->edgeRecords[i]].current[clearanceSlot] < q->minimumRadius)
                continue;
            const CVector& there = next == startPoly ? q->startClosestPoint : next->referencePoint;
            const float g = current->g + (there - here).length();
            if (next->searchMark < searchBase) {
                next->g = g;
                next->h = (there - q->start).length();
                next->f = g + next->h;
                next->parent = current;
                next->searchMark = open;
                heapPush(next);
            } else if (g < next->g) {
                next->g = g;
                next->f = g + next->h;
                next->parent = current;
                heapRaise(next);
            }
        }
    }
}

void CNavMesh::solvePolys(SNavMeshPathQuery* q)
{
    PROFILE_ENTER(gTagSolvePolys);
    SFindClosestPolyInfo& s = q->endSearch;
    auto find = [&](const CVector& point, CVector* closest, bool* off) -> SNavPoly* {
        s.point = point;
        s.resetOutputs();
        if (!fastSearch || !findClosestPolyFast(s, fastSearch))
            return nullptr;
        *closest = s.closestPoint;
        *off = s.distance > 0.0f;
        return s.polygon;
    };
    bool startOff = false, goalOff = false;
    SNavPoly* startPoly = find(q->start, &q->startClosestPoint, &startOff);
    SNavPoly* goalPoly = find(q->goal, &q->goalClosestPoint, &goalOff);
    const float goalDistance = s.distance;
    q->pointCount = 0;
    q->polygonCount = 0;
    if (startPoly)
        q->polygons[q->polygonCount++] = startPoly;
    if (!startPoly || !goalPoly) {
        q->status = !startPoly && !goalPoly ? eSolveFailureBoth : !startPoly ? eSolveFailureStart : eSolveFailureGoal;
        PROFILE_EXIT(gTagSolvePolys);
        return;
    }
    const float dx = q->goal.x - q->start.x, dz = q->goal.z - q->start.z;
    if (startOff && goalOff && dx * dx + dz * dz < (2.0f * goalDistance) * (2.0f * goalDistance)) {
        q->points[0] = q->start;
        q->points[1] = q->goal;
        q->pointCount = 2;
        q->status = eSolveSuccess;
        PROFILE_EXIT(gTagSolvePolys);
        return;
    }
    if (q->desiredRadius == 0.0f && startPoly == goalPoly) {
        q->points[q->pointCount++] = q->start;
        if (startOff)
            q->points[q->pointCount++] = q->startClosestPoint;
        if (goalOff)
            q->points[q->pointCount++] = q->goalClosestPoint;
        q->points[q->pointCount++] = q->goal;
        q->status = eSolveSuccess;
        PROFILE_EXIT(gTagSolvePolys);
        return;
    }
    if (startPoly->component != goalPoly->component) {
        q->status = eSolveFailureComponent;
        PROFILE_EXIT(gTagSolvePolys);
        return;
    }
    q->status = runAStar(q, startPoly, goalPoly);
    if (q->checkOnly || q->status != eSolveSuccess) {
        PROFILE_EXIT(gTagSolvePolys);
        return;
    }
    // The parents lead from the start to the goal; a corridor of more than
    // 64 keeps the polygons nearest the start.
    q->polygonCount = 0;
    for (SNavPoly* p = startPoly; p && q->polygonCount < kMaxPoints; p = p->parent)
        q->polygons[q->polygonCount++] = p;
    buildShortestPathIterative(q);
    PROFILE_EXIT(gTagSolvePolys);
}

void CNavMesh::solvePolysPrecomputed(SNavMeshPathQuery* q)
{
    PROFILE_ENTER(gTagSolvePolysPrecomputed);
    SFindClosestPolyInfo& s = q->endSearch;
    s.point = q->start;
    s.resetOutputs();
    q->pointCount = 0;
    q->polygonCount = 0;
    SNavPoly* startPoly = fastSearch && findClosestPolyFast(s, fastSearch) ? s.polygon : nullptr;
    if (!startPoly) {
        q->status = eSolveFailureStart;
        PROFILE_EXIT(gTagSolvePolysPrecomputed);
        return;
    }
    q->startClosestPoint = s.closestPoint;
    const int slot = q->destinationSlot;
    const bool haveSlot = slot == 0 || slot == 1;
    const bool haveComponent = startPoly->component >= 0 && startPoly->component < componentCount;
    if (!haveSlot || !haveComponent || components[startPoly->component].destinations[slot] == kUnusedSlot ||
        startPoly->destinationDistance[slot] == kUnreached) {
        q->status = eSolveFailureNoSolution;
        PROFILE_EXIT(gTagSolvePolysPrecomputed);
        return;
    }
    q->goal = q->goalClosestPoint = components[startPoly->component].destinations[slot];
    q->polygons[q->polygonCount++] = startPoly;
    if (!startPoly->destinationNext[slot]) {
        q->points[0] = q->start;
        q->points[1] = q->goal;
        q->pointCount = 2;
        q->status = eSolveSuccess;
        PROFILE_EXIT(gTagSolvePolysPrecomputed);
        return;
    }
    SNavPoly* second = nullptr;
    float best = kUnreached;
    for (int i = 0; i < startPoly->edgeCount; i++) {
        SNavPoly* n = startPoly->neighbours[i];
        if (!n)
            continue;
        const float d = (n->referencePoint - q->start).length() + n->destinationDistance[slot];
        if (d < best) {
            best = d;
            second = n;
        }
    }
    if (!second)
        second = startPoly->destinationNext[slot];
    float walked = 0.0f;
    for (SNavPoly* p = second; p && q->polygonCount < kMaxPoints; p = p->destinationNext[slot]) {
        q->polygons[q->polygonCount++] = p;
        walked += startPoly->destinationDistance[slot] - p->destinationDistance[slot];
        if (walked > q->maxPathLength)
            break;
    }
    q->status = eSolveSuccess;
    if (q->endSearch.altitudeMode)
        buildShortestPath3D(q);
    else
        buildShortestPath(q);
    PROFILE_EXIT(gTagSolvePolysPrecomputed);
}

// ---- Portals and string pulling ------------------------------------------------------------------

int CNavMesh::extractEdges(SNavMeshPathQuery* q)
{
    for (int k = 0; k + 1 < q->polygonCount; k++) {
        const SNavPoly* a = q->polygons[k];
        const SNavPoly* b = q->polygons[k + 1];
        int edge = -1;
        for (int i = 0; i < a->edgeCount && edge < 0; i++)
            if (a->neighbours[i] == b)
                edge = i;
        if (edge < 0) {
            debugPrintf("Adjacency list mismatch.  Probably due to more than 2 polys sharing the same edge.");
            return 0;
        }
        q->portals[k][0] = vertices[a->vertexIndices[edge]];
        q->portals[k][1] = vertices[a->vertexIndices[edge + 1]];
    }
    return 1;
}

int CNavMesh::buildShortestPath(SNavMeshPathQuery* q)
{
    PROFILE_ENTER(gTagBuildShortestPath);
    if (!extractEdges(q)) {
        debugPrintf("CNavMesh::extractEdges failed\n");
        q->status = eSolveFailureNoSolution;
        PROFILE_EXIT(gTagBuildShortestPath);
        return 0;
    }
    q->points[0] = q->startClosestPoint;
    q->pointCount = 1;
    float length = 0.0f;
    bool ended = false;
    pullString(*q, [&](int, const CVector& p) {
        if (q->pointCount >= kMaxPoints) {
            ended = true;
            return false;
        }
        length += (p - q->points[q->pointCount - 1]).length();
        q->points[q->pointCount++] = p;
        if (length > q->maxPathLength) {
            ended = true;
            return false;
        }
        return true;
    });
    if (!ended && q->pointCount < kMaxPoints && !(q->points[q->pointCount - 1] == q->goalClosestPoint))
        q->points[q->pointCount++] = q->goalClosestPoint;
    PROFILE_EXIT(gTagBuildShortestPath);
    return 1;
}

int CNavMesh::buildShortestPath3D(SNavMeshPathQuery* q)
{
    PROFILE_ENTER(gTagBuildShortestPath3D);
    auto fail = [&]() {
        q->status = eSolveFailureNoSolution;
        PROFILE_EXIT(gTagBuildShortestPath3D);
        return 0;
    };
    if (!extractEdges(q)) {
        debugPrintf("CNavMesh::extractEdges failed\n");
        return fail();
    }
    // Slot 0 the start, slot k the crossing of portal k - 1, the last the
    // goal; kinds: 0 a portal crossing, 1 a corner in the plane, 2 fixed.
    const int n = q->polygonCount;
    const int last = n;
    CVector slot[kMaxPoints + 1];
    u8 kind[kMaxPoints + 1];
    memset(kind, 0, sizeof kind);
    slot[0] = q->startClosestPoint;
    slot[last] = q->goalClosestPoint;
    kind[0] = kind[last] = 2;
    pullString(*q, [&](int portal, const CVector& p) {
        slot[portal + 1] = p;
        kind[portal + 1] = 1;
        return true;
    });
    // The crossings lie on the straight lines between the corners.
    int previous = 0;
    for (int s = 1; s < last; s++) {
        if (kind[s]) {
            previous = s;
            continue;
        }
        int next = s + 1;
        while (next <= last && !kind[next])
            next++;
        // The crossing counts at the portal's very ends too: a corner of the
        // plane's path lies on one.
        if (next > last ||
            !segmentsCrossXZ(q->portals[s - 1][0], q->portals[s - 1][1], slot[previous], slot[next], true, &slot[s],
                             nullptr))
            return fail();
    }
    // The height funnel in the plane of horizontal distance and height.
    const float r = q->desiredRadius;
    int apex = 0;
    float apexY = slot[0].y;
    float D = 0.0f;
    bool funnel = false;
    int lowSlot = 0, highSlot = 0;
    float lowSlope = 0.0f, highSlope = 0.0f, lowY = 0.0f, highY = 0.0f;
    int s = apex + 1;
    while (s <= last) {
        D += distanceXZ(slot[s - 1], slot[s]);
        float lo, hi;
        if (s == last) {
            lo = hi = q->goalClosestPoint.y;
        } else {
            const SNavPoly* a = q->polygons[s - 1];
            const SNavPoly* b = q->polygons[s];
            const float x = slot[s].x, z = slot[s].z;
            lo = fmaxf(planeHeight(a->lowPlaneNormal, a->lowPlaneDistance, x, z),
                       planeHeight(b->lowPlaneNormal, b->lowPlaneDistance, x, z));
            hi = fminf(planeHeight(a->highPlaneNormal, a->highPlaneDistance, x, z),
                       planeHeight(b->highPlaneNormal, b->highPlaneDistance, x, z));
            if (hi < lo) {
                debugPrintf("Invalid altitude bounds at position x = %f, z = %f.  (low y = %f, high y = %f)\n", x, z,
                            lo, hi);
                return fail();
            }
            if (r > 0.0f) {
                if (hi - lo < 2.0f * r) {
                    lo = hi = 0.5f * (lo + hi);
                } else {
                    lo += r;
                    hi -= r;
                }
            }
        }
        const float sLo = D == 0.0f ? -FLT_MAX : (lo - apexY) / D;
        const float sHi = D == 0.0f ? FLT_MAX : (hi - apexY) / D;
        if (!funnel) {
            lowSlot = highSlot = s;
            lowSlope = sLo;
            highSlope = sHi;
            lowY = lo;
            highY = hi;
            funnel = true;
            s++;
            continue;
        }
        // A side that closes the funnel becomes a height corner and the apex.
        auto corner = [&](int at, float y) {
            slot[at].y = y;
            kind[at] = 2;
            apex = at;
            apexY = y;
            D = 0.0f;
            funnel = false;
            s = at + 1;
        };
        if (sLo > lowSlope) {
            if (sLo < highSlope) {
                lowSlot = s;
                lowSlope = sLo;
                lowY = lo;
            } else {
                corner(highSlot, highY);
                continue;
            }
        }
        if (sHi < highSlope) {
            if (sHi > lowSlope) {
                highSlot = s;
                highSlope = sHi;
                highY = hi;
            } else {
                corner(lowSlot, lowY);
                continue;
            }
        }
        s++;
    }
    // The plane corners take their height along the path between fixed ones.
    for (int c = 1; c < last; c++) {
        if (kind[c] != 1)
            continue;
        int before = c - 1;
        while (kind[before] != 2)
            before--;
        int after = c + 1;
        while (after <= last && kind[after] != 2)
            after++;
        if (after > last)
            return fail();
        float toCorner = 0.0f, total = 0.0f;
        for (int k = before + 1; k <= after; k++) {
            total += distanceXZ(slot[k - 1], slot[k]);
            if (k == c)
                toCorner = total;
        }
        const float f = total > 0.0f ? toCorner / total : 0.0f;
        slot[c].y = slot[before].y + (slot[after].y - slot[before].y) * f;
    }
    // The corners, at most 64: a 65th, the goal, takes the last place.
    q->pointCount = 0;
    for (int k = 0; k <= last; k++) {
        if (!kind[k])
            continue;
        if (q->pointCount < kMaxPoints)
            q->points[q->pointCount++] = slot[k];
        else
            q->points[kMaxPoints - 1] = slot[k];
    }
    PROFILE_EXIT(gTagBuildShortestPath3D);
    return 1;
}

int CNavMesh::buildShortestPathIterative(SNavMeshPathQuery* q)
{
    PROFILE_ENTER(gTagBuildShortestPathIterative);
    const int built = q->endSearch.altitudeMode ? buildShortestPath3D(q) : buildShortestPath(q);
    if (!built) {
        PROFILE_EXIT(gTagBuildShortestPathIterative);
        return 0;
    }
    const bool addStart = !(q->start == q->startClosestPoint);
    const bool addGoal = !(q->goal == q->goalClosestPoint);
    if (q->desiredRadius == 0.0f) {
        if (addStart) {
            const int keep = q->pointCount < kMaxPoints ? q->pointCount : kMaxPoints - 1;
            memmove(&q->points[1], &q->points[0], sizeof(CVector) * (size_t)keep);
            q->points[0] = q->start;
            q->pointCount = keep + 1;
        }
        if (addGoal && q->pointCount < kMaxPoints)
            q->points[q->pointCount++] = q->goal;
        PROFILE_EXIT(gTagBuildShortestPathIterative);
        return 1;
    }

    // Resample the path's start every fineStep.
    CVector work[kMaxPoints];
    int count = 0;
    int resampled = 0;
    work[count++] = q->points[0];
    float along = 0.0f, next = fineStep;
    int rest = q->pointCount;   // the first path point appended after the samples
    for (int k = 0; k + 1 < q->pointCount; k++) {
        const CVector a = q->points[k], b = q->points[k + 1];
        const float length = (b - a).length();
        while (next <= along + length && next <= kSmoothedLength && count < kMaxPoints) {
            work[count++] = a + (b - a) * ((next - along) / length);
            next += fineStep;
        }
        along += length;
        if (next > kSmoothedLength || count >= kMaxPoints || k + 2 == q->pointCount) {
            rest = k + 1;
            break;
        }
    }
    resampled = count;
    for (int k = rest; k < q->pointCount && count < kMaxPoints; k++)
        if (!(q->points[k] == work[count - 1]))
            work[count++] = q->points[k];

    // The points are worked on as vectors of x, y, z and a zero: each lane
    // does the scalar operations in their order, so the bits are the same.
    float4 pt[kMaxPoints];
    for (int i = 0; i < count; i++)
        pt[i] = load3(&work[i].x);

    // The walls near the resampled points.
    // The walls' list keeps its memory from path to path.
    STerminalEdgeQuery& walls = smoothingWalls;
    walls.box.empty();
    {
        // What the box's add does point by point: the processor's minimum
        // and maximum keep the box's side when they are equal.
        float4 lo = load3(&walls.box.min.x), hi = load3(&walls.box.max.x);
        for (int i = 0; i < resampled; i++) {
            lo = min4(pt[i], lo);
            hi = max4(pt[i], hi);
        }
        store3(&walls.box.min.x, lo);
        store3(&walls.box.max.x, hi);
    }
    walls.box.expand(q->desiredRadius + 0.3f * (float)spIterations);
    walls.terrainMask = q->endSearch.terrainMask;
    findTerminalEdgesInBox(&walls);
    const float r = q->desiredRadius;
    // Each point's walls: only those that can come within r of it over all
    // the passes, in the walls' order (of equally near walls the last is
    // taken). A point moves at most kSmoothStep + kPushStep a pass.
    const float reach = r + (kSmoothStep + kPushStep) * (float)spIterations + kReachSlack;
    const int wallCount = walls.results.n();
    // The walls and each point's list of them on the stack unless there
    // are many.
    enum { kLocalWalls = 64, kLocalNear = 512 };
    SWallXZ localWalls[kLocalWalls];
    Array<SWallXZ> moreWalls;
    SWallXZ* wall = localWalls;
    if (wallCount > kLocalWalls) {
        moreWalls.n(wallCount);
        wall = &moreWalls[0];
    }
    for (int e = 0; e < wallCount; e++)
        wall[e].set(walls.results[e].start, walls.results[e].end, reach, r + kReachSlack);
    int nearFirst[kMaxPoints + 1];
    int localNear[kLocalNear];
    Array<int> moreNear;
    int* near = localNear;
    if (count > 2 && (count - 2) * wallCount > kLocalNear) {
        moreNear.n((count - 2) * wallCount);
        near = &moreNear[0];
    }
    int nearCount = 0;
    for (int i = 0; i < count; i++) {
        nearFirst[i] = nearCount;
        if (i == 0 || i + 1 == count)
            continue;
        const float4 at = SWallXZ::at(pt[i][0], pt[i][2]);
        for (int e = 0; e < wallCount; e++)
            if (SWallXZ::inside(at, wall[e].reachBox))
                near[nearCount++] = e;
    }
    nearFirst[count] = nearCount;
    // Each pass moves the resampled points one by one toward their
    // neighbours' middle (each sees its left neighbour already moved), then
    // pushes every inner point from the nearest wall within r.
    auto smooth = [&](float4* p) {
        float4 offset = (p[-1] + p[1]) * 0.5f - p[0];
        const float4 square = offset * offset;
        const float lengthSq = square[0] + square[1] + square[2];
        // What setLength does: the new length over the current one.
        if (lengthSq > 0.01f)
            offset = offset * (kSmoothStep / sqrtf(lengthSq));
        p[0] = p[0] + offset;
    };
    auto push = [&](int i) __attribute__((always_inline)) {
        float best = FLT_MAX;
        float nearestX = 0.0f, nearestZ = 0.0f;
        bool found = false;
        const float x = pt[i][0], z = pt[i][2];
        const float4 at = SWallXZ::at(x, z);
        for (int k = nearFirst[i]; k < nearFirst[i + 1]; k++) {
            // Most of a point's walls are out of reach at a given pass:
            // they could not pass the test below.
            const SWallXZ& w = wall[near[k]];
            if (!SWallXZ::inside(at, w.within))
                continue;
            float cx, cz;
            const float d2 = w.distanceSq(x, z, &cx, &cz);
            if (d2 <= r * r && d2 <= best) {
                best = d2;
                nearestX = cx;
                nearestZ = cz;
                found = true;
            }
        }
        if (found && best > 0.0f) {
            const float d = sqrtf(best);
            pt[i][0] = x + (x - nearestX) * kPushStep / d;
            pt[i][2] = z + (z - nearestZ) * kPushStep / d;
        }
    };
    // The points past the resampled ones are only pushed, and nothing else
    // reads them: each takes its ten pushes in a row, and the wavefront
    // below ends at the last resampled point.
    const int last = resampled < count - 1 ? resampled : count - 1;
    for (int i = last; i + 1 < count; i++)
        if (nearFirst[i] < nearFirst[i + 1])
            for (int pass = 0; pass < spIterations; pass++)
                push(i);
    // The passes run as a wavefront so that the processor can overlap their
    // chains of dependent operations: at point u a pass smooths u, then
    // pushes u - 1 (whose smoothed place u's smoothing has read). The next
    // pass runs kPassLag points behind, where this one has finished, and
    // reads nothing this one has yet to write, so every point takes exactly
    // the values it takes when the passes run one after another. At a step
    // the passes work on points kPassLag apart, pass p on u - 1, u and u + 1
    // only, so the step's smoothings may all run before its pushes.
    //
    // Pass p is at u = step - kPassLag * p. The first pass on the path is at
    // the step itself until the step passes the path's last point, then at
    // one of its last kPassLag points in turn; the passes run from there
    // down to u = 1 (or to the last pass).
    const int lastSmoothed = resampled - 2;
    int smoothFrom = 0, pushFrom = 0;
    for (int step = 1; step <= last + kPassLag * (spIterations - 1); step++) {
        if (++smoothFrom > lastSmoothed)
            smoothFrom -= kPassLag;
        if (++pushFrom > last)
            pushFrom -= kPassLag;
        const int lowest = step - kPassLag * (spIterations - 1);
        for (int u = smoothFrom, end = lowest > 1 ? lowest : 1; u >= end; u -= kPassLag)
            smooth(&pt[u]);
        for (int u = pushFrom, end = lowest > 2 ? lowest : 2; u >= end; u -= kPassLag)
            if (nearFirst[u - 1] < nearFirst[u])
                push(u - 1);
    }
    for (int i = 0; i < count; i++)
        store3(&work[i].x, pt[i]);

    q->pointCount = 0;
    if (addStart)
        q->points[q->pointCount++] = q->start;
    for (int i = 0; i < count && q->pointCount < kMaxPoints; i++)
        q->points[q->pointCount++] = work[i];
    if (addGoal && q->pointCount < kMaxPoints)
        q->points[q->pointCount++] = q->goal;
    PROFILE_EXIT(gTagBuildShortestPathIterative);
    return 1;
}
