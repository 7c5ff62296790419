/*
 * Steers an actor around other actors standing between it and its goal. The avoidance object first
 * looks for a cached answer for the owner, then gathers nearby actors, and only when one blocks
 * the straight way does it lay a voxel grid ahead of the start. Actors are marked on the grid as
 * footprints, a heap-based A* finds a way between them, and the path is reduced to hops that
 * sphere sweeps check against the world. Walls hit by those sweeps are marked too, so the next
 * attempt goes round them. The heap, path, hops and actor list are static and shared, so one query
 * is solved at a time, with the active query pointer set before the grid is searched.
 */
#include "world/obsavoid.h"

#include <math.h>
#include <string.h>

#include <new>

#include "actorbase/actor_base.h"
#include "collision/collision_info.h"
#include "core/math/box3d.h"
#include "core/math/mathutil.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/scratch.h"
#include "world/portal_set.h"

// Scopes are entered and left by hand with these tags, so a new early return between PROFILE_ENTER
// and PROFILE_EXIT needs its own exit.
static ProfileTag gTagSolve("CObstacleAvoidance__solve");
static ProfileTag gTagProcess("CObstacleAvoidance__process");
static ProfileTag gTagSetup("CVoxelGrid__setup");
static ProfileTag gTagInsertActor("CVoxelGrid__insert_Actor");
static ProfileTag gTagInsertTri("CVoxelGrid__insert_Tri");
static ProfileTag gTagConvexHull("CVoxelGrid__computeConvexHull");
static ProfileTag gTagASearch("CVoxelGrid__solve_ASearch");
static ProfileTag gTagPFQuery("CVoxelGrid__solve_PFQuery");
static ProfileTag gTagSafeVoxel("CVoxelGrid__findSafeVoxelAlongPath");
static ProfileTag gTagPopHeap("CVoxelGrid__popHeap");
static ProfileTag gTagPushHeap("CVoxelGrid__pushHeap");
static ProfileTag gTagAdjustHeap("CVoxelGrid__adjustHeap");

// Lifts a position at the actor's feet to body height; the sweeps and the search for nearby actors
// start from there.
const CVector kAIDefCharacterCenter(0.0f, 3.0f, 0.0f);

namespace {

// Stands for a position not set yet: it lies so far out that the first comparison with a real
// point counts as a move.
const float kVMax = 2147483648.0f;
const float kPi = 3.14159265358979f;
const float kMaxTilt = kPi / 4.0f;
const float kGridHalf = 16.0f;
const float kOccupied = 0.95f;          // a voxel costing more is not entered
const float kFreeCost = 1e-30f;
const float kSweepRadius = 1.5f;
const float kSweepLead = 0.25f;         // sweeps start this far behind their start
const int kMaxAttempts = 5;
const int kMaxWorldTests = 16;
const float kCacheGoalTolXZ = 0.5f;
const float kCacheGoalTolY = 2.0f;

// Row and column steps of the eight directions.
const int kRowStep[8] = { 1, 1, 0, -1, -1, -1, 0, 1 };
// The directions go round in steps of 45 degrees: even ones are straight, odd ones diagonal, and
// adding 4 modulo 8 gives the opposite. The search relies on this order for both its step costs
// and its turn test.
const int kColumnStep[8] = { 0, 1, 1, 1, 0, -1, -1, -1 };

// A grid coordinate of [-16, 16] as a row or column: the far border (16
// itself) belongs to the last one.
int cellOf(float gridCoord)
{
    // The cast cuts toward zero, so the coordinate must have passed insideGrid first. -15.2 gives
    // 0 and 0.3 gives 16.
    const int cell = (int)(gridCoord + kGridHalf);
    return cell > COABase::kGridSide - 1 ? COABase::kGridSide - 1 : cell;
}

// Height is not tested: a point far above or below the grid still counts as inside and maps to the
// voxel in its column.
bool insideGrid(const CVector& g)
{
    return g.x >= -kGridHalf && g.x <= kGridHalf && g.z >= -kGridHalf && g.z <= kGridHalf;
}

float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Cut toward zero to a multiple of 0.25.
float quarterCut(float v)
{
    // 1.3 becomes 1.25 and -1.3 becomes -1.25.
    return truncf(v * 4.0f) * 0.25f;
}

// The actor being searched for, through the query being solved.
CActor* activeOwner()
{
    return COABase::sActiveOAQuery ? COABase::sActiveOAQuery->owner : nullptr;
}

// One collision query on the scratch stack for the length of a scope.
class CScratchQuery {
public:
    // The object is built in place on a stack allocator, so these must be released in the reverse
    // order of their creation, which plain nested scopes guarantee. Copying is deleted because a
    // second destructor would pop the memory twice.
    CScratchQuery() : query(new (pushScratchMemory(sizeof(CCollisionInfo))) CCollisionInfo) {}
    ~CScratchQuery()
    {
        query->~CCollisionInfo();
        popScratchMemory(sizeof(CCollisionInfo));
    }
    CCollisionInfo* operator->() const { return query; }
    CCollisionInfo& operator*() const { return *query; }

private:
    CScratchQuery(const CScratchQuery&) = delete;
    CCollisionInfo* query;
};

} // namespace

// ---- The request ------------------------------------------------------------------------

void CObsAvoidQuery::reset()
{
    const CVector vmax(kVMax, kVMax, kVMax);
    owner = nullptr;
    collisionRadius = 1.5f;
    start = goal = plannedGoal = previousStart = planStart = planGoal = vmax;
    flags = 0;
    blocker = nullptr;
}

// Compares each axis by itself, not the distance: with a horizontal tolerance of 0.5 an offset of
// 0.4 in both x and z is not beyond. A difference equal to the tolerance is not beyond either.
static bool beyond(const CVector& a, const CVector& b, float horizontal, float vertical)
{
    return fabsf(a.x - b.x) > horizontal || fabsf(a.z - b.z) > horizontal || fabsf(a.y - b.y) > vertical;
}

// Returns whether the start has left the tolerance around planStart. planStart is not written
// here, so the answer stays true on later calls until planStart is brought up to date.
bool CObsAvoidQuery::setStart(const CVector& p, float horizontal, float vertical)
{
    // Only a move in x or z shifts the pair, which keeps start and previousStart apart in x-z and
    // so gives haveReached a direction of travel. A change of height alone leaves start as it was.
    if (p.x != start.x || p.z != start.z) {
        previousStart = start;
        start = p;
    }
    if (!beyond(p, planStart, horizontal, vertical))
        return false;
    flags |= kOAStartMoved;
    return true;
}

// The new goal is stored in either case; the return value tells whether it has left the tolerance
// around planGoal.
bool CObsAvoidQuery::setGoal(const CVector& p, float horizontal, float vertical)
{
    goal = p;
    if (!beyond(p, planGoal, horizontal, vertical))
        return false;
    // A goal this far off makes the old outcome worthless, so all flags go, including those a
    // former solve added and the moved-start mark.
    flags = 0;
    return true;
}

// A point counts as reached when it is close to the start and already behind the last move. After
// a step from x = 0 to x = 1, a point at 0.8 gives -0.2 * 1 and is reached, while one at 1.3 is
// near but still ahead.
bool CObsAvoidQuery::haveReached(const CVector& p) const
{
    if (fabsf(p.x - start.x) > 0.5f || fabsf(p.y - start.y) > 1.5f || fabsf(p.z - start.z) > 0.5f)
        return false;
    if (p.x == start.x && p.z == start.z)
        return true;
    // Without a last move there is no behind, so a near point that isn't exactly the start is
    // still to be reached.
    if (start.x == previousStart.x && start.z == previousStart.z)
        return false;
    // Behind the last move in x-z.
    return (p.x - start.x) * (start.x - previousStart.x) + (p.z - start.z) * (start.z - previousStart.z) < 0.0f;
}

// ---- The scratch ------------------------------------------------------------------------

CVoxelGrid* COABase::sActiveInstance;
// Set by CObstacleAvoidance::solve for the length of one query. The actor filter, the grid search
// and the safe voxel walk all read the request through it.
CObsAvoidQuery* COABase::sActiveOAQuery;
COABase::SVoxel* COABase::heapVoxels[kMaxHeapVoxels];
int COABase::numVoxelsOnHeap;
s16 COABase::collPathVoxels[kMaxPathVoxels];
int COABase::numVoxelsInPath;
CVector COABase::collPathHops[kMaxHops];
s16 COABase::collHopIndexes[kMaxHops];
int COABase::numHopsInPath;
CActor* COABase::collActors[kMaxActors];
int COABase::numActors;

// ---- The grid's frame -------------------------------------------------------------------

void CVoxelGrid::reset()
{
    worldToGrid.identity();
    gridToWorld.identity();
    orientation = CEulerAngles(0.0f, 0.0f, 0.0f);
    memset(voxels, 0, sizeof voxels);
    contentStamp = 0;
    // Both stamps start at the end of their ranges, so the first search wraps them to 1 and 32768.
    // The cleared voxels carry 0, which belongs to neither range.
    openStamp = 32767;
    closedStamp = 65535;
    memset(heapVoxels, 0xFF, sizeof heapVoxels);
    numVoxelsOnHeap = 0;
    memset(collPathVoxels, 0, sizeof collPathVoxels);
    numVoxelsInPath = 0;
    memset(collPathHops, 0, sizeof collPathHops);
    memset(collHopIndexes, 0, sizeof collHopIndexes);
    numHopsInPath = 0;
    memset(collActors, 0, sizeof collActors);
    numActors = 0;
    sActiveInstance = nullptr;
    sActiveOAQuery = nullptr;
}

// Rebuilds both rotations from the orientation and derives the inverse translation from the centre
// already stored in gridToWorld. The centre must therefore be set before this is called.
void CVoxelGrid::buildTransforms()
{
    const float sP = sinf(orientation.pitch), cP = cosf(orientation.pitch);
    const float sH = sinf(orientation.heading), cH = cosf(orientation.heading);
    const float sB = sinf(orientation.bank), cB = cosf(orientation.bank);
    const CVector centre = gridToWorld.extractTrans();
    const CVector x(cH * cB + sH * sP * sB, sB * cP, -sH * cB + cH * sP * sB);
    const CVector y(-cH * sB + sH * sP * cB, cB * cP, sH * sB + cH * sP * cB);
    const CVector z(sH * cP, -sP, cH * cP);
    const CVector axes[3] = { x, y, z };
    for (int r = 0; r < 3; r++) {
        gridToWorld.e[r * 4 + 0] = axes[r].x;
        gridToWorld.e[r * 4 + 1] = axes[r].y;
        gridToWorld.e[r * 4 + 2] = axes[r].z;
        // The inverse rotation is the transpose.
        worldToGrid.e[0 * 4 + r] = axes[r].x;
        worldToGrid.e[1 * 4 + r] = axes[r].y;
        worldToGrid.e[2 * 4 + r] = axes[r].z;
    }
    // The inverse moves the centre to the origin: each component is the negated centre measured
    // along one grid axis, since w2b rotates first and adds the translation after.
    worldToGrid.setTrans(CVector(-(centre * x), -(centre * y), -(centre * z)));
}

CVector CVoxelGrid::w2b(const CVector& p) const
{
    return worldToGrid.rotate(p) + worldToGrid.extractTrans();
}

CVector CVoxelGrid::b2w(const CVector& p) const
{
    return gridToWorld.rotate(p) + gridToWorld.extractTrans();
}

// Gives the index of the voxel under a world point, or -1 when the point lies outside the grid in
// x or z.
int CVoxelGrid::getVoxelForPoint(const CVector& world) const
{
    const CVector g = w2b(world);
    if (!insideGrid(g))
        return -1;
    return indexInMatrix2IndexInGrid(cellOf(g.z), cellOf(g.x));
}

CVector CVoxelGrid::projectPointOnGrid(const CVector& world) const
{
    CVector g = w2b(world);
    // Stopping at 15.95 instead of 16 leaves room for the rounding of the trip to the world and
    // back, so the projected point still falls into a voxel. Its height over the grid is kept.
    g.x = clampf(g.x, -15.95f, 15.95f);
    g.z = clampf(g.z, -15.95f, 15.95f);
    return b2w(g);
}

CVector CVoxelGrid::getVoxelPosInGridFrame(int index)
{
    // Voxels are one unit wide and the position is the middle of one: row 8, column 14 lies at
    // (-1.5, 0, -7.5).
    return CVector((float)(index % kGridSide) - 15.5f, 0.0f, (float)(index / kGridSide) - 15.5f);
}

// Gives the direction 0 to 7 of the step from a to b, or -1 when they are the same voxel or not
// adjacent.
int CVoxelGrid::getNeighbouringRelation(int a, int b)
{
    const int dr = b / kGridSide - a / kGridSide, dc = b % kGridSide - a % kGridSide;
    for (int r = 0; r < 8; r++)
        if (kRowStep[r] == dr && kColumnStep[r] == dc)
            return r;
    return -1;
}

// A cost written under an older content stamp counts as free. This is why setup can empty the
// whole grid by raising the stamp, without touching the voxels.
float CVoxelGrid::getZCostOfVoxel(int index) const
{
    const SVoxel& v = voxels[index];
    return v.contentStamp == contentStamp ? v.zCost : 0.0f;
}

u32 CVoxelGrid::mapActorToPFQueryResult(const CActor* actor)
{
    // The box actors are an actor kind of a later library: known here by
    // their class's name.
    static const u32 kBoxActorHash = CEntityClassTypeRegistry::computeHash("CBoxActor");
    return CEntity::cast(static_cast<const CEntity*>(actor), kBoxActorHash) ? kOABlockedByBox : kOABlockedByActor;
}

// Twice the signed area in x-z; the sign tells on which side of the line from a to b the point c
// lies. For (0, 0), (1, 0) and (0, 1) it is 1, and swapping b and c gives -1.
float CVoxelGrid::computeArea2D(const CVector& a, const CVector& b, const CVector& c)
{
    return (b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z);
}

// ---- Placing the grid -------------------------------------------------------------------

void CVoxelGrid::setup(const CVector& centre, const CEulerAngles& orient)
{
    PROFILE_ENTER(gTagSetup);
    // Makes all marks of the former grid stale at once.
    contentStamp++;
    orientation.pitch = clampf(wrapPi(orient.pitch), -kMaxTilt, kMaxTilt);
    orientation.heading = wrapPi(orient.heading);
    orientation.bank = 0.0f;
    // The first transform, still without bank, is needed to place the two probes; the second one
    // below adds the bank they measure.
    gridToWorld.setTrans(centre);
    buildTransforms();

    // Two ground probes beside the character's own place at grid (0, 0, -8).
    CVector probes[2] = { b2w(getVoxelPosInGridFrame(indexInMatrix2IndexInGrid(8, 14))),
                          b2w(getVoxelPosInGridFrame(indexInMatrix2IndexInGrid(8, 18))) };
    {
        CScratchQuery query;
        for (CVector& p : probes) {
            query->setDefaults();
            // The ray runs from 5 above to 20 below the grid plane. A probe that hits nothing
            // keeps its place on the plane, so two misses give no bank.
            const CVector from = p + CVector(0.0f, 5.0f, 0.0f), to = p - CVector(0.0f, 20.0f, 0.0f);
            query->setupRay(from, to);
            query->purpose = kCollisionPurposeFloorProbe;
            query->stopAtFirstHit = false;
            query->ignoreAllActors();
            if (gPortalSet->collisionDetection(*query))
                p = from + (to - from) * clampf(query->t, 0.0f, 1.0f);
        }
    }
    // The two probes differ only across the grid, so the slope of the line between their ground
    // points is the sideways tilt. It is limited to 45 degrees like the pitch.
    orientation.bank = clampf(delta2Orient(probes[0] - probes[1]).pitch, -kMaxTilt, kMaxTilt);
    buildTransforms();
    PROFILE_EXIT(gTagSetup);
}

// ---- Marking ----------------------------------------------------------------------------

void CVoxelGrid::markVoxel(int row, int column)
{
    // Row and column are not checked, so callers clip them to the grid. The cost of 1 is above
    // kOccupied, which closes the voxel to the search.
    SVoxel& v = voxels[indexInMatrix2IndexInGrid(row, column)];
    v.zCost = 1.0f;
    v.contentStamp = contentStamp;
}

// Writes the actor's footprint as a closed polygon in world space and returns the number of
// points, with the first repeated at the end. The order is the reverse of the scan's, and insert's
// inside test depends on that winding.
int CVoxelGrid::computeConvexHull(CActor* actor, CVector* out, int max)
{
    PROFILE_ENTER(gTagConvexHull);
    CActorBase* a = actor;
    CBoundingBox3D box = a->getBoundingBox();
    box.expand(1.25f);
    CVector v = a->getInertialVelocity();
    v.y = 0.0f;
    const float speed = v.length();
    if (speed >= 1.0f) {
        // Shifts the box along the way the actor moves, so its path ahead is blocked as well. At
        // speed 10 along one body axis e is 5 there, and the two faces on that axis move by 2 and
        // 3 units. Dividing by the speed is covered by the test for at least 1.
        const CVector e = a->getDirMat().xformI2B(v * (1.0f / speed)) * fminf(speed, 5.0f);
        box.min = box.min + e * 0.4f;
        box.max = box.max + e * 0.6f;
    }

    // The corners in the world, dropped vertically into the plane through
    // the actor's position parallel to the grid: its footprint, at the
    // height the actor stands above or below the grid.
    const CVector up(gridToWorld.e[4], gridToWorld.e[5], gridToWorld.e[6]);
    CVector points[8];
    for (int i = 0; i < 8; i++) {
        const CVector w = a->getPos() + a->getDirMat().xformB2I(box.corner(i));
        // Cutting to quarters makes corners that nearly coincide equal in x and z. For an upright
        // box the top and bottom corners then fall together and the scan drops the repeats.
        CVector p(quarterCut(w.x), quarterCut(w.y), quarterCut(w.z));
        // Pitch and bank are held to 45 degrees, so up.y, the product of their cosines, stays at
        // about 0.5 or more and the division is sound.
        p.y -= ((p - a->getPos()) * up) / up.y;
        points[i] = p;
    }

    // Graham scan in x-z from the point of smallest z (larger x on ties).
    int pivot = 0;
    // Starting at the lowest z puts the other points within half a turn of the pivot, so the sign
    // of the cross product alone can order them.
    for (int i = 1; i < 8; i++)
        if (points[i].z < points[pivot].z || (points[i].z == points[pivot].z && points[i].x > points[pivot].x))
            pivot = i;
    const CVector p0 = points[pivot];
    CVector sorted[8];
    int n = 0;
    for (int i = 0; i < 8; i++)
        if (i != pivot && !(points[i].x == p0.x && points[i].z == p0.z))
            sorted[n++] = points[i];
    auto cross = [&](const CVector& a1, const CVector& b1) {
        return (a1.x - p0.x) * (b1.z - p0.z) - (b1.x - p0.x) * (a1.z - p0.z);
    };
    auto distSq = [&](const CVector& q) { return (q.x - p0.x) * (q.x - p0.x) + (q.z - p0.z) * (q.z - p0.z); };
    // Insertion sort by angle, counter-clockwise; collinear: nearer first.
    for (int i = 1; i < n; i++) {
        const CVector key = sorted[i];
        int j = i - 1;
        while (j >= 0) {
            // A negative value means the key lies clockwise of the sorted point and must come
            // before it.
            const float c = cross(sorted[j], key);
            const bool after = c < -0.0001f || (fabsf(c) < 0.0001f && distSq(sorted[j]) > distSq(key));
            if (!after)
                break;
            sorted[j + 1] = sorted[j];
            j--;
        }
        sorted[j + 1] = key;
    }
    // Of collinear points only the farthest stays.
    int kept = 0;
    for (int i = 0; i < n; i++) {
        // The sort put nearer points first, so skipping a point that lines up with its successor
        // leaves the farthest one. Corners in the middle of an edge would only add needless edges
        // to the hull.
        if (i + 1 < n && fabsf(cross(sorted[i], sorted[i + 1])) < 0.0001f)
            continue;
        sorted[kept++] = sorted[i];
    }
    n = kept;

    CVector stack[9];
    int top = 0;
    stack[top++] = p0;
    if (n > 0)
        stack[top++] = sorted[0];
    for (int i = 1; i < n; i++) {
        const CVector& p = sorted[i];
        for (;;) {
            // The turn test reads the two top entries. The pivot should not be popped for points
            // sorted by angle around it, so running short means the order is broken.
            if (top < 2)
                GTFO("Hell! Froze");
            const CVector& pa = stack[top - 2];
            const CVector& pb = stack[top - 1];
            // Not negative means the step from pa over pb to p turns left or goes straight, so p
            // joins the hull. Otherwise pb lies inside and is dropped, and the turn before it is
            // tested again.
            if ((pa.x - p.x) * (pb.z - p.z) - (pb.x - p.x) * (pa.z - p.z) >= 0.0f) {
                stack[top++] = p;
                break;
            }
            top--;
        }
    }

    int written = 0;
    // One place is held back for the repeated first point, so up to 8 corners need room for 9.
    // With the closing point present, edge i runs from out[i] to out[i + 1] without wrapping.
    if (max > 1) {
        for (int i = top - 1; i >= 0 && written < max - 1; i--)
            out[written++] = stack[i];
        out[written++] = out[0];
    }
    PROFILE_EXIT(gTagConvexHull);
    return written;
}

// Marks the voxels under the actor's footprint. True means its square of cells overlaps the grid,
// not that a voxel was marked; solve keeps just these actors in its list.
bool CVoxelGrid::insert(CActor* actor)
{
    PROFILE_ENTER(gTagInsertActor);
    CVector hull[9];
    const int count = computeConvexHull(actor, hull, 9);
    bool inserted = false;
    if (count > 0) {
        const int points = count - 1;
        int bestA = 0, bestB = 0;
        float bestSq = -1.0f;
        for (int i = 0; i < points; i++)
            for (int j = i + 1; j < points; j++) {
                // The farthest pair of corners gives the middle and radius that limit the cells
                // looked at below.
                const float d = (hull[i] - hull[j]).lengthSq();
                if (d > bestSq) {
                    bestSq = d;
                    bestA = i;
                    bestB = j;
                }
            }
        const float radius = 0.5f * sqrtf(bestSq > 0.0f ? bestSq : 0.0f);
        const CVector centre = w2b((hull[bestA] + hull[bestB]) * 0.5f);
        // An actor more than 12 units above or below the grid plane does not stand in the way.
        if (centre.y >= -12.0f && centre.y <= 12.0f) {
            for (int i = 0; i < count; i++)
                hull[i] = w2b(hull[i]);
            // Within the squared distance to the nearest edge line, less one,
            // a voxel is surely inside.
            float nearSq = 1e30f;
            for (int i = 0; i < points; i++) {
                const float ex = hull[i + 1].x - hull[i].x, ez = hull[i + 1].z - hull[i].z;
                const float lenSq = ex * ex + ez * ez;
                if (lenSq <= 0.0f)
                    continue;
                const float c = ex * (centre.z - hull[i].z) - ez * (centre.x - hull[i].x);
                nearSq = fminf(nearSq, c * c / lenSq);
            }
            const float well = nearSq - 1.0f;
            const int cx = (int)(centre.x + kGridHalf), cz = (int)(centre.z + kGridHalf);
            // The radius rounded to whole cells: 2.6 looks 3 cells to each side, and the test on
            // the squared distance then leaves out the square's corners.
            const int k = (int)(radius + 0.5f);
            if (cx + k >= 0 && cx - k < kGridSide && cz + k >= 0 && cz - k < kGridSide) {
                const int c0 = cx - k < 0 ? 0 : cx - k, c1 = cx + k > kGridSide - 1 ? kGridSide - 1 : cx + k;
                const int r0 = cz - k < 0 ? 0 : cz - k, r1 = cz + k > kGridSide - 1 ? kGridSide - 1 : cz + k;
                for (int r = r0; r <= r1; r++)
                    for (int c = c0; c <= c1; c++) {
                        const int d = (cz - r) * (cz - r) + (cx - c) * (cx - c);
                        if ((float)d > radius * radius)
                            continue;
                        bool inside = (float)d <= well;
                        if (!inside) {
                            const CVector at = getVoxelPosInGridFrame(indexInMatrix2IndexInGrid(r, c));
                            inside = true;
                            for (int e = 0; e < points && inside; e++)
                                inside = computeArea2D(hull[e], hull[e + 1], at) <= 0.0f;
                        }
                        if (inside)
                            markVoxel(r, c);
                    }
                inserted = true;
            }
        }
    }
    PROFILE_EXIT(gTagInsertActor);
    return inserted;
}

// Marks a wall's line on the grid. Only nearly vertical triangles are taken; floors and slopes
// return false and leave the grid alone.
bool CVoxelGrid::insert(const SCollisionTri& tri)
{
    if (fabsf(tri.ny) > 0.1f)
        return false;
    PROFILE_ENTER(gTagInsertTri);
    const CVector* corners[3][2] = { { &tri.v0, &tri.v1 }, { &tri.v0, &tri.v2 }, { &tri.v1, &tri.v2 } };
    int longest = 0;
    float longestSq = -1.0f;
    // The edge longest in x-z stands for the whole triangle, since a wall seen from above is
    // nearly a line.
    for (int i = 0; i < 3; i++) {
        const CVector d = *corners[i][1] - *corners[i][0];
        const float sq = d.x * d.x + d.z * d.z;
        if (sq > longestSq) {
            longestSq = sq;
            longest = i;
        }
    }
    const CVector a = *corners[longest][0];
    const CVector edge = *corners[longest][1] - a;
    const float length = edge.length();
    const CVector u = length > 0.0f ? edge * (1.0f / length) : CVector(0.0f, 0.0f, 0.0f);
    const CVector from = a - u;
    // Unit steps from one unit before the edge's first corner to about its end: length 4 gives 6
    // steps, at -1 to 4. A zero length still gives 2 steps, both at the corner itself.
    const int steps = (int)(length + 2.5f);
    for (int k = 0; k < steps; k++) {
        const CVector g = w2b(from + u * (float)k);
        if (!insideGrid(g))
            continue;
        const int row = cellOf(g.z), column = cellOf(g.x);
        // Marking the neighbours as well closes gaps between the steps and keeps the path some
        // distance off the wall.
        for (int r = row - 1; r <= row + 1; r++)
            for (int c = column - 1; c <= column + 1; c++)
                if (r >= 0 && r < kGridSide && c >= 0 && c < kGridSide)
                    markVoxel(r, c);
    }
    PROFILE_EXIT(gTagInsertTri);
    return true;
}

// ---- The search -------------------------------------------------------------------------

bool CVoxelGrid::heapLess(const SVoxel* a, const SVoxel* b) const
{
    // Equal costs are ordered by address, which is the voxel's index in the array, so the same
    // grid gives the same path.
    return a->f < b->f || (a->f == b->f && a < b);
}

void CVoxelGrid::heapSwap(int i, int j)
{
    SVoxel* t = heapVoxels[i];
    heapVoxels[i] = heapVoxels[j];
    heapVoxels[j] = t;
    // heapPos must follow each move, because adjustHeap finds a voxel's place in the heap through
    // it.
    heapVoxels[i]->heapPos = (s16)i;
    heapVoxels[j]->heapPos = (s16)j;
}

// Only moves a voxel up, so it may be called for a new voxel or one whose f has dropped, not for
// one whose f has grown.
void CVoxelGrid::adjustHeap(SVoxel* v)
{
    PROFILE_ENTER(gTagAdjustHeap);
    int i = v->heapPos;
    while (i > 0) {
        const int parent = (i - 1) / 2;
        if (!heapLess(heapVoxels[i], heapVoxels[parent]))
            break;
        heapSwap(i, parent);
        i = parent;
    }
    PROFILE_EXIT(gTagAdjustHeap);
}

// Does not check the capacity; solve compares the count with kMaxHeapVoxels before it pushes a
// neighbour.
void CVoxelGrid::pushHeap(SVoxel* v)
{
    PROFILE_ENTER(gTagPushHeap);
    v->heapPos = (s16)numVoxelsOnHeap;
    heapVoxels[numVoxelsOnHeap++] = v;
    adjustHeap(v);
    PROFILE_EXIT(gTagPushHeap);
}

// Takes the voxel with the smallest f. The heap must not be empty: the first entry is read without
// a test.
COABase::SVoxel* CVoxelGrid::popHeap()
{
    PROFILE_ENTER(gTagPopHeap);
    SVoxel* top = heapVoxels[0];
    numVoxelsOnHeap--;
    if (numVoxelsOnHeap > 0) {
        // The last entry fills the hole at the root and sinks below its smaller child until
        // neither child is less.
        heapVoxels[0] = heapVoxels[numVoxelsOnHeap];
        heapVoxels[0]->heapPos = 0;
        int i = 0;
        for (;;) {
            const int l = 2 * i + 1, r = l + 1;
            int least = i;
            if (l < numVoxelsOnHeap && heapLess(heapVoxels[l], heapVoxels[least]))
                least = l;
            if (r < numVoxelsOnHeap && heapLess(heapVoxels[r], heapVoxels[least]))
                least = r;
            if (least == i)
                break;
            heapSwap(i, least);
            i = least;
        }
    }
    top->heapPos = -1;
    PROFILE_EXIT(gTagPopHeap);
    return top;
}

// A* from one voxel to another, leaving the path in collPathVoxels with the start first. False for
// an invalid index, when no way exists, or when the heap is full.
bool CVoxelGrid::solve(short from, short to)
{
    if (!isValidIndexInGrid(from) || !isValidIndexInGrid(to))
        return false;
    PROFILE_ENTER(gTagASearch);
    // Open stamps run from 1 to 32767 and closed ones from 32768 to 65535, so the two can't be
    // confused, and a new search forgets the old marks without clearing the voxels.
    openStamp = openStamp >= 32767 ? 1 : (u16)(openStamp + 1);
    closedStamp = closedStamp >= 65535 ? 32768 : (u16)(closedStamp + 1);
    numVoxelsInPath = 0;
    numVoxelsOnHeap = 0;

    const CVector target = getVoxelPosInGridFrame(to);
    SVoxel* start = &voxels[from];
    start->parent = -1;
    // The start's own cost is added but not compared with kOccupied, so an actor standing on a
    // marked voxel can still leave it.
    start->g = getZCostOfVoxel(from);
    start->h = (getVoxelPosInGridFrame(from) - target).length();
    start->f = start->g + start->h;
    start->searchStamp = openStamp;
    pushHeap(start);
    float bestTargetF = 2147483648.0f;
    bool found = false;

    while (numVoxelsOnHeap > 0) {
        SVoxel* v = popHeap();
        v->searchStamp = closedStamp;
        const int index = (int)(v - voxels);
        if (index == to) {
            found = true;
            break;
        }
        const int row = index / kGridSide, column = index % kGridSide;
        // Never straight back the way the search came.
        const int cameFrom = v->parent < 0 ? -1 : getNeighbouringRelation(v->parent, index);
        for (int dir = 0; dir < 8; dir++) {
            if (cameFrom >= 0) {
                // 0 is straight on and 4 straight back; 3 to 5 are skipped. After a step in
                // direction 0, the directions 3, 4 and 5, which all go back one row, are not
                // tried.
                const int back = (dir - cameFrom + 8) % 8;
                if (back >= 3 && back <= 5)
                    continue;
            }
            const int r = row + kRowStep[dir], c = column + kColumnStep[dir];
            if (r < 0 || r >= kGridSide || c < 0 || c >= kGridSide)
                continue;
            const int ni = indexInMatrix2IndexInGrid(r, c);
            SVoxel* n = &voxels[ni];
            if (n->searchStamp == closedStamp)
                continue;
            const float z = getZCostOfVoxel(ni);
            // This holds for the target too: a marked target is not entered, so solve must choose
            // a free one first.
            if (z > kOccupied)
                continue;
            // A diagonal step costs 1.25 against 2 for the two straight ones it replaces, so
            // cutting corners is preferred.
            const float g = v->g + z + ((dir & 1) ? 1.25f : 1.0f);
            const float h = (getVoxelPosInGridFrame(ni) - target).length();
            const float f = g + h;
            // Once the target is in the open set, voxels that can't match its cost are left out,
            // which keeps the heap small.
            if (f > bestTargetF)
                continue;
            if (n->searchStamp == openStamp) {
                // The cost has just dropped, so moving the voxel up in the heap is enough.
                if (f < n->f) {
                    n->parent = (s16)index;
                    n->f = f;
                    n->g = g;
                    n->h = h;
                    adjustHeap(n);
                }
            } else {
                // The open set is bounded by the heap: a search that would
                // outgrow it gives up.
                if (numVoxelsOnHeap >= kMaxHeapVoxels) {
                    numVoxelsOnHeap = 0;
                    PROFILE_EXIT(gTagASearch);
                    return false;
                }
                n->parent = (s16)index;
                n->f = f;
                n->g = g;
                n->h = h;
                n->searchStamp = openStamp;
                pushHeap(n);
            }
            if (ni == to)
                bestTargetF = f;
        }
    }
    numVoxelsOnHeap = 0;
    if (found) {
        // The path's length through the parents (a closed voxel's parent
        // chain never loops, but the walk is bounded all the same).
        int length = 0;
        for (int i = to; i >= 0 && length <= kVoxelCount; i = voxels[i].parent)
            length++;
        // A path longer than the buffer keeps its beginning. The walk runs backward from the
        // target, so positions at or past keep are counted down but not stored.
        const int keep = length < kMaxPathVoxels ? length : kMaxPathVoxels;
        int position = length - 1;
        for (int i = to; i >= 0 && position >= 0; i = voxels[i].parent, position--)
            if (position < keep)
                collPathVoxels[position] = (s16)i;
        numVoxelsInPath = keep;
    }
    PROFILE_EXIT(gTagASearch);
    return found;
}

// Reduces the voxel path to world points. Hop 0 is the start's voxel, the last hop is the path's
// end, and collHopIndexes remembers each hop's place in the path.
void CVoxelGrid::buildHopsFromPath()
{
    numHopsInPath = 0;
    const int n = numVoxelsInPath;
    if (n < 1)
        return;
    collPathHops[numHopsInPath] = getVoxelPosInWorldFrame(collPathVoxels[0]);
    collHopIndexes[numHopsInPath++] = 0;
    // Where the step into a voxel and the step out of it have the same direction, the voxel lies
    // on a straight run and needs no hop.
    for (int i = 1; i < n - 2; i++)
        if (getNeighbouringRelation(collPathVoxels[i - 1], collPathVoxels[i]) !=
            getNeighbouringRelation(collPathVoxels[i], collPathVoxels[i + 1])) {
            collPathHops[numHopsInPath] = getVoxelPosInWorldFrame(collPathVoxels[i]);
            collHopIndexes[numHopsInPath++] = (s16)i;
        }
    if (n > 1) {
        collPathHops[numHopsInPath] = getVoxelPosInWorldFrame(collPathVoxels[n - 1]);
        collHopIndexes[numHopsInPath++] = (s16)(n - 1);
    }
}

// Returns the voxel itself when it is free. Otherwise, in goal mode, it walks from the start
// toward the goal and returns the cheapest voxel met, or the given one when no step falls on the
// grid.
short CVoxelGrid::findSafeVoxelAlongPath(short voxel, bool stopAtFirst)
{
    if (voxel >= 0 && getZCostOfVoxel(voxel) < kFreeCost)
        return voxel;
    const CObsAvoidQuery* q = sActiveOAQuery;
    if (!q || (q->flags & 0xFFFFu & ~(u32)kOAStartMoved) != kOAGoalMode)
        return -1;
    PROFILE_ENTER(gTagSafeVoxel);
    const CVector d = q->goal - q->start;
    const float distance = d.length();
    const CVector u = distance > 0.0f ? d * (1.0f / distance) : CVector(0.0f, 0.0f, 0.0f);
    int steps = (int)(distance + 0.5f);
    // One step per unit, from 1 to 24; 24 is how far the grid reaches ahead of a start lying 8
    // units behind its centre.
    steps = steps < 1 ? 1 : steps > 24 ? 24 : steps;
    short best = -1;
    float bestCost = 0.0f;
    for (int k = 1; k <= steps; k++) {
        const int v = getVoxelForPoint(q->start + u * (float)k);
        if (v < 0)
            continue;
        const float cost = getZCostOfVoxel(v);
        if (best >= 0 && stopAtFirst && cost > bestCost)
            break;
        // Equal costs replace the former choice, so of several free voxels the one nearest the
        // goal wins. With stopAtFirst the walk ends as soon as the cost rises.
        if (best < 0 || cost <= bestCost) {
            best = (short)v;
            bestCost = cost;
        }
    }
    PROFILE_EXIT(gTagSafeVoxel);
    return best >= 0 ? best : voxel;
}

// A sphere of radius 1.5 at body height swept from a little behind `from` to
// `to`: false when it hits an inserted actor's box (when asked) or the
// world; a world hit with a triangle marks that wall. Each world test is
// counted.
bool CVoxelGrid::sweepClear(const CVector& from, const CVector& to, bool againstActors, int* worldTests)
{
    const CVector s = from + kAIDefCharacterCenter, e = to + kAIDefCharacterCenter;
    CVector u = e - s;
    const float len = u.length();
    u = len > 0.0f ? u * (1.0f / len) : CVector(0.0f, 0.0f, 0.0f);
    // The start moves back by 0.25 and the motion grows by the same amount, so the sweep still
    // ends at the asked point.
    const CVector origin = s - u * kSweepLead;
    const CVector motion = (e - s) + u * kSweepLead;
    CScratchQuery query;
    auto setupQuery = [&] {
        // Set up anew before each test, so nothing an earlier test left in the query carries over.
        query->setDefaults();
        query->setupMovingSphere(origin, kSweepRadius, motion);
        query->ignoreAllActors();
        query->stopAtFirstHit = true;
        query->purpose = 15;
    };
    if (againstActors)
        for (int i = 0; i < numActors; i++) {
            setupQuery();
            if (static_cast<CActorBase*>(collActors[i])->collideWithMyBoundingBox(*query))
                return false;
        }
    setupQuery();
    (*worldTests)++;
    if (!gPortalSet->collisionDetection(*query))
        return true;
    // The mark is what makes another attempt useful: the next search over this grid finds the
    // wall's voxels occupied. A hit without a triangle leaves the grid as it was.
    if (query->resultCount > 0 && query->getResult().hitTri)
        insert(query->getResult().hitTriCopy);
    return false;
}

// Searches, shortens and checks a path in up to kMaxAttempts rounds, then gives the next point to
// walk to. sActiveOAQuery must be set, and the grid set up and filled, before the call.
u32 CVoxelGrid::solve(CVector& result)
{
    PROFILE_ENTER(gTagPFQuery);
    CObsAvoidQuery& q = *sActiveOAQuery;
    const bool goalMode = (q.flags & 0xFFFFu & ~(u32)kOAStartMoved) == kOAGoalMode;
    const short from = (short)getVoxelForPoint(q.start);
    const short goalVoxel = (short)getVoxelForPoint(projectPointOnGrid(q.goal));
    short target = -1;
    if (goalMode) {
        target = goalVoxel;
        // A goal on an occupied voxel is traded for another along the way. If the walk finds only
        // the same voxel there is no target, the loop below does not run and the query fails.
        if (getZCostOfVoxel(target) > 0.0f) {
            target = findSafeVoxelAlongPath(goalVoxel, false);
            if (target == goalVoxel)
                target = -1;
        }
    } else {
        target = findSafeVoxelAlongPath(-1, false);
    }

    bool success = false;
    int worldTests = 0;
    numHopsInPath = 0;
    for (int attempt = 1; attempt <= kMaxAttempts && isValidIndexInGrid(target) && from >= 0; attempt++) {
        // Next to the target no search or sweep is needed. The goal itself is used instead of the
        // middle of its voxel, so the actor ends at the exact point.
        if (target == from || getNeighbouringRelation(from, target) >= 0) {
            collPathHops[0] = target == goalVoxel ? q.goal : getVoxelPosInWorldFrame(target);
            collHopIndexes[0] = 0;
            numHopsInPath = 1;
            success = true;
            break;
        }
        if (!solve(from, target))
            break;

        buildHopsFromPath();

        // Shortcut: from the hop farthest from the centre line back to hop
        // 1, the first the character can go to straight drops those before.
        int minHop = 1, maxHop = 1;
        // x in the grid's frame is the sideways distance from the line between start and goal, so
        // this finds the widest swing to each side.
        for (int h = 2; h < numHopsInPath; h++) {
            const float x = w2b(collPathHops[h]).x;
            if (x < w2b(collPathHops[minHop]).x)
                minHop = h;
            if (x > w2b(collPathHops[maxHop]).x)
                maxHop = h;
        }
        // The hop at the widest swing is where the way round the obstacle turns; a tie goes to the
        // side of positive x.
        const int farthest =
            fabsf(w2b(collPathHops[maxHop]).x) >= fabsf(w2b(collPathHops[minHop]).x) ? maxHop : minHop;
        for (int h = farthest; h >= 1; h--) {
            if (!sweepClear(q.start, collPathHops[h], true, &worldTests))
                continue;
            // Hop 0 stays and hop h moves to place 1. With 5 hops and h = 3, two are dropped, hops
            // 3 and 4 become 1 and 2, and 3 hops remain.
            const int dropped = h - 1;
            for (int k = h; k < numHopsInPath; k++) {
                collPathHops[k - dropped] = collPathHops[k];
                collHopIndexes[k - dropped] = collHopIndexes[k];
            }
            numHopsInPath -= dropped;
            break;
        }

        // Validation of every leg longer than the sphere's radius.
        bool valid = true;
        for (int k = 1; k < numHopsInPath && valid; k++) {
            const CVector leg = collPathHops[k] - collPathHops[k - 1];
            const float len = leg.length();
            // Legs up to 1.25 are skipped: 1.2 gives 1.45, under the radius of 1.5, while 1.3
            // gives 1.55 and is swept. Actors are left out of the sweep because the search already
            // kept off their voxels.
            const float motion = len + kSweepLead;
            if (len <= 0.0f || motion * motion <= kSweepRadius * kSweepRadius)
                continue;
            valid = sweepClear(collPathHops[k - 1], collPathHops[k], false, &worldTests);
        }
        if (valid) {
            success = true;
            break;
        }
        // The count is looked at only between attempts, so a single attempt may go past
        // kMaxWorldTests.
        if (attempt >= kMaxAttempts || worldTests > kMaxWorldTests)
            break;
        // The sweeps may have marked a wall over the target itself, and the search would not enter
        // it then.
        if (getZCostOfVoxel(target) > 0.0f)
            target = findSafeVoxelAlongPath(target, false);
    }

    u32 flags = 0;
    if (success) {
        // The path is good but leads to a substitute, and the caller is told that the goal itself
        // was taken.
        if (goalMode && target != goalVoxel)
            flags |= kOAGoalOccupied;
        // Hop 0 is the answer only when no later hop is left to reach; for an adjacent target it
        // is the sole hop.
        result = collPathHops[0];
        for (int h = 1; h < numHopsInPath; h++)
            if (!q.haveReached(collPathHops[h])) {
                result = collPathHops[h];
                break;
            }
    } else {
        // Failure reports what kinds of actors are on the grid and returns the start, which tells
        // the actor to stay where it is.
        for (int i = 0; i < numActors; i++)
            flags |= mapActorToPFQueryResult(collActors[i]);
        result = q.start;
    }
    PROFILE_EXIT(gTagPFQuery);
    return flags;
}

// ---- The avoidance object ---------------------------------------------------------------

CVoxelGrid CObstacleAvoidance::collInstances;
// Holds at most one answer per owner: solve looks entries up by owner and overwrites the one it
// finds.
StaticHeap<CObstacleAvoidance::SCachedQueryResult, CObstacleAvoidance::kCacheSize> CObstacleAvoidance::collCache;

CObstacleAvoidance gTheOnlyObstacleAvoidance;
CObstacleAvoidance* gObstacleAvoidance = &gTheOnlyObstacleAvoidance;

CObstacleAvoidance::~CObstacleAvoidance()
{
    reset();
    gObstacleAvoidance = nullptr;
}

void CObstacleAvoidance::reset()
{
    collInstances.reset();
    collCache.removeAll();
}

void CObstacleAvoidance::process(float dt)
{
    PROFILE_ENTER(gTagProcess);
    SCachedQueryResult* e = collCache.getFirst();
    while (e) {
        // The next entry is fetched first, because the current one may be removed before the loop
        // moves on.
        SCachedQueryResult* next = collCache.getNext(e);
        e->life -= dt;
        if (e->life <= 0.0f)
            collCache.remove(e);
        e = next;
    }
    PROFILE_EXIT(gTagProcess);
}

// Filter for the search of nearby actors: leaves out the owner itself and actors more than 6 units
// above or below it, then asks the actor whether it is an obstacle for this owner.
bool CObstacleAvoidance::findActorsInVicinity_callback(CActor* actor)
{
    CActor* owner = activeOwner();
    if (actor == owner)
        return false;
    if (owner && fabsf(static_cast<CActorBase*>(actor)->getPos().y - static_cast<CActorBase*>(owner)->getPos().y) > 6.0f)
        return false;
    return static_cast<CActorBase*>(actor)->isAIObstacle(owner);
}

// Returns the point to head for now: the planned goal when the way is free, otherwise a cached or
// newly found detour. The outcome also goes into the query's flags and blocker.
CVector CObstacleAvoidance::solve(CObsAvoidQuery& q)
{
    const CVector d = q.plannedGoal - q.start;
    const float distance = d.length();
    if (distance <= 1e-30f)
        return q.plannedGoal;
    PROFILE_ENTER(gTagSolve);

    SCachedQueryResult* entry = collCache.getFirst();
    while (entry && entry->owner != q.owner)
        entry = collCache.getNext(entry);
    if (entry && fabsf(entry->goal.x - q.goal.x) <= kCacheGoalTolXZ &&
        fabsf(entry->goal.z - q.goal.z) <= kCacheGoalTolXZ && fabsf(entry->goal.y - q.goal.y) <= kCacheGoalTolY) {
        // A failure is repeated until its entry expires, so a stuck actor does not pay for a full
        // search on each call.
        if (entry->flags & kOAFailureBit) {
            q.flags |= entry->flags;
            q.blocker = entry->blocker;
            PROFILE_EXIT(gTagSolve);
            return entry->result;
        }
        // A detour point serves until the actor has reached it; after that a new search runs and
        // refills the same entry.
        if (!q.haveReached(entry->result)) {
            q.blocker = entry->blocker;
            PROFILE_EXIT(gTagSolve);
            return entry->result;
        }
    }

    const CVector u = d * (1.0f / distance);
    // Must come before the search for nearby actors, whose filter finds the owner through this
    // pointer.
    COABase::sActiveOAQuery = &q;
    // With a collision radius of 1.5 the search reaches at least 4 units, even for a goal 3 away,
    // and a goal 40 away is cut to 24.
    float radius = fmaxf(distance, 2.5f + q.collisionRadius);
    radius = fminf(radius, 24.0f);
    CActor* found[COABase::kMaxActors];
    const int count = gPortalSet->findActorsInVicinity(q.start + kAIDefCharacterCenter, radius, found,
                                                       COABase::kMaxActors, kActorFlag_Collides,
                                                       findActorsInVicinity_callback);
    CActor* blocker = nullptr;
    if (count > 0) {
        CMatrix look;
        look.setupToLookInDirection(u);
        // A corridor from the start toward the planned goal, 4 wide and 6 high. Only an actor
        // whose box touches it makes the grid necessary; the others found merely become obstacles
        // on it.
        const CBoundingBox3D lookBox(CVector(-2.0f, 0.0f, 0.0f), CVector(2.0f, 6.0f, 1.5f + radius));
        for (int i = 0; i < count && !blocker; i++) {
            const CActorBase* a = found[i];
            if (boxesIntersect(a->getBoundingBox(), a->getPos(), a->getDirMat(), lookBox, q.start, look))
                blocker = found[i];
        }
    }
    // The way is free, so the cache is left as it is.
    if (!blocker) {
        COABase::sActiveOAQuery = nullptr;
        PROFILE_EXIT(gTagSolve);
        return q.plannedGoal;
    }
    q.blocker = blocker;

    CVoxelGrid& grid = collInstances;
    COABase::sActiveInstance = &grid;
    // With its centre 8 units ahead, the grid covers about 8 units behind the start and 24 in
    // front, which matches the limit on the search radius.
    grid.setup(q.start + u * 8.0f, delta2Orient(u));
    COABase::numActors = 0;
    // All actors found are inserted, not just the blocker, so the detour does not run into a
    // neighbour.
    for (int i = 0; i < count; i++)
        if (grid.insert(found[i]))
            COABase::collActors[COABase::numActors++] = found[i];
    CVector result = q.plannedGoal;
    u32 flags = 0;
    // When no actor landed on the grid the planned goal stands, and it is still cached below.
    if (COABase::numActors > 0) {
        flags = grid.solve(result);
        q.flags |= flags;
    }
    // The query belongs to the caller, so the pointer to it must not outlive this call.
    COABase::sActiveInstance = nullptr;
    COABase::sActiveOAQuery = nullptr;

    // add may give nothing; the result is then returned without being remembered.
    if (!entry)
        entry = collCache.add();
    if (entry) {
        entry->owner = q.owner;
        entry->flags = flags;
        entry->goal = q.goal;
        entry->result = result;
        entry->blocker = q.blocker;
        // A success lives in proportion to the distance to the point: 10 units give 0.5, and
        // anything past 20 is held at 1. Failures get a random life, which spreads the new
        // searches of several stuck actors over time.
        entry->life = (flags & kOAFailureBit) ? fRand(0.1f, 1.0f)
                                              : clampf((result - q.start).length() / 20.0f, 0.1f, 1.0f);
    }
    PROFILE_EXIT(gTagSolve);
    return result;
}
