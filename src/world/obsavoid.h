// Local obstacle avoidance. The navigation mesh knows only the static level;
// a character about to steer toward its next path point asks
// CObstacleAvoidance::solve whether other actors stand in the way and, if
// so, where to steer instead. The answer comes from a short A* search on a
// 32 × 32 grid of 1-unit voxels laid on the ground ahead of the character
// (CVoxelGrid), on which the nearby actors' footprints and the walls met by
// sweeps are marked. Answers are cached per character for up to a second.
//
// One avoidance object, one grid, one cache and one set of search scratch
// exist; everything runs on the main thread and solves never nest.
#pragma once

#include "console/types.h"
#include "core/containers/woxarray.h"
#include "core/math/vector.h"
#include "core/math/xform.h"

class CActor;
struct SCollisionTri;

// Added to foot positions to test at body height.
extern const CVector kAIDefCharacterCenter;

// Bits of a request's flags.
enum : u32 {
    kOAGoalMode = 0x20,              // set by the caller: plan toward the goal
    kOAStartMoved = 0x4000,          // set by setStart
    kOAFailureBit = 0x80000000u,     // the caller keeps steering where it was going
    kOABlockedByBox = 0x80010000u,   // blocked, the blocker a box actor
    kOABlockedByActor = 0xA0000000u, // blocked by another kind of actor
    kOAGoalOccupied = 0xC0000000u,   // the goal's voxel was occupied: another was planned to
};

// One request.
class CObsAvoidQuery {
public:
    CObsAvoidQuery() { reset(); }
    // Owner and blocker null, radius 1.5, every point vmax, flags 0.
    void reset();
    // A start differing in x or z becomes the start (the old one the
    // previous start). True, with kOAStartMoved, when p is farther than
    // horizontal (x or z) or vertical (y) from the plan start.
    bool setStart(const CVector& p, float horizontal, float vertical);
    // The goal becomes p; true, with the flags cleared, when p is farther
    // than the tolerances from the plan goal.
    bool setGoal(const CVector& p, float horizontal, float vertical);
    // Whether the character has reached p: near the start (0.5 in x and z,
    // 1.5 in y) and either exactly at it or behind its last move.
    bool haveReached(const CVector& p) const;
    // The low 16 bits of the flags without kOAStartMoved.
    u32 getPFResult() const { return flags & 0xFFFFu & ~(u32)kOAStartMoved; }
    const CVector& getStart() const { return start; }
    const CVector& getGoal() const { return goal; }
    const CVector& getPlannedGoal() const { return plannedGoal; }
    CActor* getOwner() const { return owner; }
    float getCollisionRadius() const { return collisionRadius; }

    CActor* owner;
    f32 collisionRadius;     // widens the actor search
    CVector start;
    CVector goal;            // where the character is ultimately going
    CVector plannedGoal;     // the point it is about to steer to
    CVector previousStart;
    CVector planStart;       // compared by setStart
    CVector planGoal;        // compared by setGoal
    u32 flags;
    CActor* blocker;         // the actor found in the way
};

class CVoxelGrid;

// The grid's search scratch, one static set.
class COABase {
public:
    // (row step, column step): 0 (+1, 0), 1 (+1, +1), 2 (0, +1), 3 (-1, +1),
    // 4 (-1, 0), 5 (-1, -1), 6 (0, -1), 7 (+1, -1); odd ones are diagonal.
    enum EVoxelNeighbour {
        eNeighbourUp = 0,
        eNeighbourUpRight,
        eNeighbourRight,
        eNeighbourDownRight,
        eNeighbourDown,
        eNeighbourDownLeft,
        eNeighbourLeft,
        eNeighbourUpLeft,
    };
    enum {
        kGridSide = 32,
        kVoxelCount = kGridSide * kGridSide,
        kMaxHeapVoxels = 512,
        kMaxPathVoxels = 32,
        kMaxHops = 32,
        kMaxActors = 32,
    };
    struct SVoxel {
        u16 contentStamp;    // occupied only while it equals the grid's
        u16 searchStamp;     // the search's open or closed stamp, else unseen
        s16 parent;          // -1 none
        s16 heapPos;         // -1 none
        f32 zCost;           // 1 occupied, 0 free
        f32 f, g, h;
    };

    static CVoxelGrid* sActiveInstance;
    static class CObsAvoidQuery* sActiveOAQuery;
    static SVoxel* heapVoxels[kMaxHeapVoxels];
    static int numVoxelsOnHeap;
    static s16 collPathVoxels[kMaxPathVoxels];
    static int numVoxelsInPath;
    static CVector collPathHops[kMaxHops];
    static s16 collHopIndexes[kMaxHops];
    static int numHopsInPath;
    static CActor* collActors[kMaxActors];
    static int numActors;
};

// The grid: x across the direction of travel, y up from the grid plane, z
// along the travel, origin at the centre. Voxel (row r, column c) has index
// r·32 + c and its centre at grid (c - 15.5, 0, r - 15.5).
class CVoxelGrid : public COABase {
public:
    // Identity frames, every voxel cleared, stamps at their starts, the
    // scratch cleared.
    void reset();
    // Places the grid at centre with the orientation's heading and pitch
    // (pitch within ±45°), banked to the ground found by two probes; every
    // voxel becomes free.
    void setup(const CVector& centre, const CEulerAngles& orientation);
    // Marks the voxels under the actor's footprint; false when it has none,
    // lies more than 12 off the grid plane or misses the grid.
    bool insert(CActor* actor);
    // Marks a wall triangle (|normal y| at most 0.1) with a band three
    // voxels wide along its longest edge; false for any other triangle.
    bool insert(const SCollisionTri& tri);
    // The actor's footprint: its box grown by 1.25 and stretched along its
    // motion, in the plane through its position parallel to the grid, as a
    // clockwise hull in x-z with the first point repeated. At most max
    // points; the count written.
    int computeConvexHull(CActor* actor, CVector* out, int max);
    // (b.x - a.x)(c.z - a.z) - (c.x - a.x)(b.z - a.z).
    static float computeArea2D(const CVector& a, const CVector& b, const CVector& c);
    // A* from voxel to voxel; on success the path's first 32 voxels from
    // the start are in collPathVoxels.
    bool solve(short from, short to);
    // The whole request of sActiveOAQuery on the prepared grid: its result
    // flags (0 success) and the point to steer to.
    u32 solve(CVector& result);
    // The hops of the path in collPathVoxels: its first voxel, each voxel
    // where it turns (but a turn on its last step), its last voxel; in world
    // space, with their places in the path.
    void buildHopsFromPath();
    // A free voxel, or in goal mode the freest on the way from the query's
    // start to its goal; -1 outside goal mode.
    short findSafeVoxelAlongPath(short voxel, bool stopAtFirst);

    // ---- Frames -------------------------------------------------------------------------
    CVector w2b(const CVector& world) const;   // world to grid
    CVector b2w(const CVector& grid) const;    // grid to world
    // The voxel under a world point, -1 outside the grid.
    int getVoxelForPoint(const CVector& world) const;
    // The world point with its grid x and z clamped to ±15.95.
    CVector projectPointOnGrid(const CVector& world) const;
    static CVector getVoxelPosInGridFrame(int index);
    CVector getVoxelPosInWorldFrame(int index) const { return b2w(getVoxelPosInGridFrame(index)); }
    static bool isValidIndexInGrid(int index) { return (unsigned)index < (unsigned)kVoxelCount; }
    static int indexInMatrix2IndexInGrid(int row, int column) { return row * kGridSide + column; }
    // The direction from a to an adjacent b, -1 when not adjacent.
    static int getNeighbouringRelation(int a, int b);
    static bool isValidVoxelRelation(int r) { return r >= 0 && r <= 7; }
    // 1 occupied, 0 free (a stale mark counts as free).
    float getZCostOfVoxel(int index) const;
    // kOABlockedByBox for a box actor, else kOABlockedByActor.
    static u32 mapActorToPFQueryResult(const CActor* actor);

    const CEulerAngles& getOrientation() const { return orientation; }
    u16 getOpenStamp() const { return openStamp; }

private:
    void buildTransforms();
    void markVoxel(int row, int column);
    void pushHeap(SVoxel* v);
    SVoxel* popHeap();
    void adjustHeap(SVoxel* v);
    bool heapLess(const SVoxel* a, const SVoxel* b) const;
    void heapSwap(int i, int j);
    bool sweepClear(const CVector& from, const CVector& to, bool againstActors, int* worldTests);

    CXForm worldToGrid;
    CXForm gridToWorld;
    CEulerAngles orientation;
    SVoxel voxels[kVoxelCount];
    u16 contentStamp;
    u16 openStamp;
    u16 closedStamp;
};

class CObstacleAvoidance {
public:
    struct SCachedQueryResult {
        CActor* owner;
        u32 flags;
        CVector goal;
        CVector result;
        CActor* blocker;
        f32 life;            // seconds
    };
    enum { kCacheSize = 32 };

    ~CObstacleAvoidance();
    // The point to steer to; may set q's flags and blocker.
    CVector solve(CObsAvoidQuery& q);
    // Every cached answer ages by dt seconds; the expired go.
    void process(float dt);
    // Clears the grid and empties the cache.
    void reset();
    // The actor search's filter: not the owner, within 6 of its height, and
    // an obstacle by the actor's own answer.
    static bool findActorsInVicinity_callback(CActor* actor);
    CVoxelGrid* getVoxelGridInstance(const CVector&, const CVector&) const { return &collInstances; }

    static CVoxelGrid collInstances;
    static StaticHeap<SCachedQueryResult, kCacheSize> collCache;
};

extern CObstacleAvoidance gTheOnlyObstacleAvoidance;
extern CObstacleAvoidance* gObstacleAvoidance;
