// The level's navigation mesh: the walkable (flyable, swimmable) surface as
// convex polygons joined edge to edge, in named parts that scripts switch
// off and on and give terrain types (land 1, air 2, sea 4; a part and a
// query match when they share a bit). Characters ask it for the polygon
// under a point, for the walls near a point, and for paths. One mesh exists,
// theNavMesh, reached through gNavMesh; it is read from the navigation block
// of a level set, emptied at unload and reset when the game sets up its AI.
//
// The navigation block (little-endian, every field 32 bits):
//   five counts: V vertices, P polygons, K components, R parts, E edge
//   records; V vertices (x, y, z); P polygons: component id, reference point
//   (3 f32), altitude low and high, low plane normal, high plane normal,
//   edge count n (at most 12), n vertex indices, n neighbour indices
//   (0xFFFFFFFF: a boundary), n edge record indices, part index; R parts:
//   name hash, terrain mask, a float, spawn rule count (at most 4) and the
//   rules (4 i32 each); E edge records of 7 clearances (terrain masks 1-7).
#pragma once

#include "console/types.h"
#include "core/containers/woxarray.h"
#include "core/math/box3d.h"
#include "core/math/vector.h"

class CInStream;

enum : int {
    kNavTerrainLand = 1,
    kNavTerrainAir = 2,
    kNavTerrainSea = 4,
};

struct SNavPoly {
    enum { kMaxEdges = 12 };

    SNavPoly() { setDefaults(); }
    void setDefaults();

    // A* (the path search).
    float f, g, h;
    // The search's mark: below the current search's base the polygon is
    // not visited yet; base + 1 open, base + 2 closed.
    u32 searchMark;
    SNavPoly* parent;
    // The precomputed destinations (nothing fills them yet).
    float destinationDistance[2];
    SNavPoly* destinationNext[2];
    int heapIndex;
    int edgeCount;
    int vertexIndices[kMaxEdges + 1];   // entry edgeCount repeats entry 0
    SNavPoly* neighbours[kMaxEdges];    // across edge i; null: a boundary
    int edgeRecords[kMaxEdges];
    // A bit for each edge that can be a boundary: no neighbour, or one of
    // another part (a neighbour of the polygon's own part is usable when
    // the polygon is).
    u32 borderEdges;
    int component;
    CVector referencePoint;
    CVector normal;
    float bounds[6];                    // min x, max x, min z, max z, min y, max y
    float altitudeLow, altitudeHigh;
    CVector lowPlaneNormal, highPlaneNormal;
    float lowPlaneDistance, highPlaneDistance;
    int partIndex;
    SNavPoly** cacheNode;               // its node in the closest-polygon cache
};

struct SNavSpawnRule {
    s32 type;
    s32 values[3];
    s32 runValues[3];
    s32 runWord;
};

struct SNavPartInfo {
    enum { kMaxSpawnRules = 4 };

    SNavPartInfo();

    u32 nameHash;
    u8 enabled;
    CBoundingBox3D bounds;
    s32 loadedTerrainMask;
    s32 terrainMask;
    f32 value;                 // read and kept
    s32 spawnRuleCount;
    SNavSpawnRule spawnRules[kMaxSpawnRules];
};

// The clearances of an edge: entry k - 1 for terrain mask k, capped at 10.
struct SNavEdge {
    float loaded[7];
    float current[7];
};

struct SNavComponent {
    CVector destinations[2];
};

// The script's terrain of a part: land, air, sea, each in a 32-bit slot.
struct STerrainTypeInfo {
    s32 land, air, sea;

    static void initClass();
};

// One closest-polygon search: inputs, then the outputs.
struct SFindClosestPolyInfo {
    CVector point;
    float maxDistance;         // x-z distance from the point to an accepted polygon
    float maxBelow;
    float maxAbove;            // ground mode
    float altitudeToleranceAbove;
    float altitudeToleranceBelow;
    int component;             // -1 any
    int terrainMask;
    bool altitudeMode;
    CVector closestPoint;
    float distance;
    float verticalOffset;
    float score;
    SNavPoly* polygon;
    CVector edgeStart, edgeEnd;   // the nearest edge; both FLT_MAX inside

    // The outputs at their starting values.
    void resetOutputs();
};

struct STerminalEdge {
    CVector start, end;
    CVector closest;
    float distanceSq;          // in x-z
};

struct STerminalEdgeQuery {
    CVector point;
    CBoundingBox3D box;
    float maxDistance;
    int terrainMask;
    Array<STerminalEdge> results;
};

enum ESolveStatus {
    eSolveSuccess = 0,
    eSolveFailureNoSolution = 1,
    eSolveFailureStart = 2,
    eSolveFailureGoal = 3,
    eSolveFailureBoth = 4,
    eSolveFailureComponent = 5,
};

struct SNavMeshPathQuery {
    enum { kMaxPoints = 64 };
    static constexpr float defaultDesiredRadius = 4.0f;
    static constexpr float defaultMinimumRadius = 2.0f;

    void setDefaults();
    // The sum of the 3D distances between the points.
    float computePathLength() const;

    int mode;                  // 0 search, 1 precomputed destination
    bool checkOnly;            // the status alone, no path
    CVector start;
    CVector goal;
    SFindClosestPolyInfo endSearch;   // the ends' searches; its mask and mode are the mover's
    float desiredRadius;       // kept from portal ends; 0: no margins, no smoothing
    float minimumRadius;       // edges of less clearance are not crossed
    float maxPathLength;
    int destinationSlot;
    int status;                // ESolveStatus
    CVector points[kMaxPoints];
    int pointCount;
    SNavPoly* polygons[kMaxPoints];
    int polygonCount;
    CVector portals[kMaxPoints][2];
    CVector startClosestPoint;
    CVector goalClosestPoint;
};

class CNavMesh {
public:
    enum {
        kMaxListeners = 24,
        kMaxChangedParts = 16,
        kCacheSize = 1024,
        kMaxCounts = 1 << 20,  // more of anything is taken for damage
    };
    typedef void (*ChangeListener)(void* context);
    // The search record of one polygon in the fast search list; the corners
    // follow it, the first repeated at the end.
    struct SFastSearchPoly {
        s32 enabled;
        s32 terrainMask;
        s32 component;
        float normal[3];
        float referencePoint[3];
        float bounds[4];       // min x, max x, min z, max z
        float altitudeLow, altitudeHigh;
        s32 polygonIndex;
        s32 edgeCount;
    };
    struct SFastSearchPolyList {
        int count;
        u8* block;
        int size;
    };

    CNavMesh();
    ~CNavMesh();

    // ---- Data -----------------------------------------------------------------------------
    // Reads the block. True on success, also for an empty mesh; false with
    // the mesh empty when memory runs out or the block is damaged: a count
    // beyond its limits, an index outside its counts, more than 12 edges or
    // 4 spawn rules, or a short block.
    bool loadBinary(CInStream& in);
    int initializeMemory(int vertexCount, int polygonCount, int componentCount);
    void freeMemory();
    // freeMemory, with no change pending.
    void empty();
    // Back to the loaded state: parts enabled with their loaded terrain,
    // clearances as loaded, the caches emptied and the search list rebuilt.
    void reset();
    int getMemoryUsage() const;
    void calculateRuntimePolyData();
    void skipDegeneratePolygons();
    // The clearances around the parts changed since the last recalculation.
    void recalculateClearances();
    // The 7 current clearances of the edge c0-c1 shared by the polygons.
    void calculateEdgeClearance(const SNavPoly& a, const SNavPoly& b, const CVector& c0, const CVector& c1,
                                SNavEdge* edge);

    // ---- Parts (the script's natives) ---------------------------------------------------------
    void enablePartByName(const char* name, bool enable);
    bool getPartEnabledByName(const char* name);
    void setPartTerrainTypeByName(const char* name, const STerrainTypeInfo* info);
    // Called after every part change; false when 24 are registered.
    bool addChangeListener(ChangeListener listener, void* context);
    bool areClearancesDirty() const { return clearancesDirty; }
    int getChangedPartCount() const { return changedPartCount; }
    static void initClass();

    // ---- Closest polygons and walls (world/navmesh_query.cpp) ------------------------------
    // The polygon nearest the point within maxDistance (x-z), with the
    // ground defaults (2.0 below, 8.0 above); 1 when found.
    int findClosestPoly(const CVector& point, float maxDistance, int component, SNavPoly** found,
                        CVector* closest, int terrainMask, bool altitudeMode, CVector* edgeStart, CVector* edgeEnd,
                        float unused);
    // The same on a caller-filled record; 0 without a search list.
    int findClosestPoly(SFindClosestPolyInfo& info);
    // The cached search: the most recent polygons first, then the full scan.
    int findClosestPolyFast(SFindClosestPolyInfo& info, const SFastSearchPolyList* list);
    // The full scan of the list.
    int findClosestPoly(SFindClosestPolyInfo& info, const SFastSearchPolyList* list);
    // One polygon: -1 wrong part, terrain or component, or not of this mesh;
    // -2 too far or too high; 1 accepted; 2 accepted, the point inside
    // needing no correction.
    int getClosestPointOnPoly(const SNavPoly* poly, SFindClosestPolyInfo& info);
    // The search list over the polygons overlapping the box (null: all);
    // null without polygons.
    SFastSearchPolyList* buildFastSearchPolyList(const CBoundingBox3D* box);
    static void freeFastSearchPolyList(SFastSearchPolyList* list);
    // The point pulled margin inside the polygon along the ray from its
    // reference point.
    CVector embedPointInPoly(const CVector& point, const SNavPoly* poly, float margin, bool altitude);
    // The nearest boundary edge within the query's distance: 1 and one result.
    int findClosestTerminalEdge(STerminalEdgeQuery* query) const;
    // Every boundary edge reaching into the query's box: 1 when any.
    int findTerminalEdgesInBox(STerminalEdgeQuery* query) const;

    // ---- Paths (world/navmesh_path.cpp) -------------------------------------------------------
    void solve(SNavMeshPathQuery* query);
    void solvePolys(SNavMeshPathQuery* query);
    void solvePolysPrecomputed(SNavMeshPathQuery* query);
    int extractEdges(SNavMeshPathQuery* query);
    int buildShortestPath(SNavMeshPathQuery* query);
    int buildShortestPath3D(SNavMeshPathQuery* query);
    int buildShortestPathIterative(SNavMeshPathQuery* query);

    // ---- The data -------------------------------------------------------------------------------
    int getVertexCount() const { return vertexCount; }
    int getPolygonCount() const { return polygonCount; }
    int getComponentCount() const { return componentCount; }
    int getPartCount() const { return partCount; }
    int getEdgeRecordCount() const { return edgeCount; }
    const CVector& getVertex(int i) const { return vertices[i]; }
    SNavPoly* getPolygon(int i) { return &polygons[i]; }
    const SNavPoly* getPolygon(int i) const { return &polygons[i]; }
    SNavPartInfo* getPart(int i) { return &parts[i]; }
    const SNavPartInfo* getPart(int i) const { return &parts[i]; }
    SNavEdge* getEdgeRecord(int i) { return &edges[i]; }
    const SFastSearchPolyList* getFastSearchPolyList() const { return fastSearch; }
    static const CVector kUnusedSlot;

private:
    CNavMesh(const CNavMesh&) = delete;
    CNavMesh& operator=(const CNavMesh&) = delete;
    // Whether the polygon's part is enabled and shares a bit with the mask.
    bool partUsable(const SNavPoly& poly, int terrainMask) const
    {
        if (poly.partIndex < 0 || poly.partIndex >= partCount)
            return false;
        const SNavPartInfo& part = parts[poly.partIndex];
        return part.enabled && (part.terrainMask & terrainMask) != 0;
    }
    bool isTerminalEdge(const SNavPoly& poly, int edge, int terrainMask) const;
    SNavPartInfo* findPart(const char* name);
    void partChanged(SNavPartInfo* part);
    void rebuildFastSearch();
    void emptyPolyCache();
    // The open heap of the path search.
    void heapPush(SNavPoly* poly);
    SNavPoly* heapPop();
    void heapRaise(SNavPoly* poly);
    int runAStar(SNavMeshPathQuery* query, SNavPoly* startPoly, SNavPoly* goalPoly);

    int vertexAllocated, vertexCount;
    CVector* vertices;
    int polygonAllocated, polygonCount;
    SNavPoly* polygons;
    int componentAllocated, componentCount;
    SNavComponent* components;
    int partCount;
    SNavPartInfo* parts;
    int edgeAllocated, edgeCount;
    SNavEdge* edges;
    ChangeListener listeners[kMaxListeners];
    void* listenerContexts[kMaxListeners];
    int listenerCount;
    bool clearancesDirty;
    SNavPartInfo* changedParts[kMaxChangedParts];
    int changedPartCount;
    int heapCapacity, heapCount;
    SNavPoly** heap;
    u32 searchBase;                      // each search marks its polygons above the last one's
    SFastSearchPolyList* fastSearch;
    STerminalEdgeQuery smoothingWalls;   // the path smoothing's walls
};

extern CNavMesh* gNavMesh;

// Whether the segments a0-a1 and b0-b1 cross in x-z (touching ends and
// parallel segments do not); t along a0-a1 and the point there.
int lineSegIntersectXZ(const CVector& a0, const CVector& a1, const CVector& b0, const CVector& b1, CVector* hit,
                       float* t);
// The same, with touching ends counting as crossing when endsCount is set.
int segmentsCrossXZ(const CVector& a0, const CVector& a1, const CVector& b0, const CVector& b1, bool endsCount,
                    CVector* hit, float* t);
