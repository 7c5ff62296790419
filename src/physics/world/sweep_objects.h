// The one state behind the main world's sweep space: the object slots that
// give each geom in the sweep a 16-bit id (its sweep index), the endpoint
// lists and pair store, the buffers of a collide pass, and the island walk
// that wakes every body touching a body that wakes. Beside it, built from
// the loaded level: a complete quadtree over the level's box in x and z that
// gives each new object its first pairs, and the static markers laid along
// each axis of the level box so that new endpoints are merged from nearby.
#pragma once

#include "console/types.h"
#include "core/math/box3d.h"
#include "physics/world/sweep_space.h"

struct CBoundingVolumeNode;

// One node of the quadtree: its box and centre as sortable keys (min x, y,
// z, max x, y, z; centre x, y, z) and the records placed in it.
struct SQuadnode {
    SQuadnode();

    s16 child[4];   // -1: none
    u32 box[6];
    u32 centre[3];
    CSweepAABB* objects;
};

// A complete quadtree over the level box: 341 nodes in 5 levels, node k's
// children 4k + 1 to 4k + 4, child q on the upper x side of its parent's
// centre when bit 0 of q is set and on the upper z side when bit 1 is (the
// full height in y); nodes 85 to 340 are the 256 leaves.
class CQuadtree {
public:
    enum { kNodes = 341, kLeaves = 256, kCellsPerSide = 16, kLevels = 5 };

    // Builds the tree over the level's box ("Out of memory" is fatal).
    void init(const CBoundingBox3D& levelBox);
    // Frees the nodes: no tree.
    void free();
    // Places a record in the deepest node that holds it in x and z; with
    // keepIfContained a record whose node still holds it stays.
    void addObject(CSweepAABB* record, bool keepIfContained);
    // Pairs a new record with every eligible record it overlaps.
    void intersectObject(const CSweepAABB* record);
    // Empties every node's list.
    void clearLists();

    u8 fullTree = 1;
    int leafCount = 0;
    int nodeCount = 0;
    SQuadnode* nodes = nullptr;
    int root = -1;
    int cellsPerSide = 0;
    int levels = 0;
    float extentX = 0.0f;
    float extentZ = 0.0f;
    float cellSizeX = 0.0f;
    float cellSizeZ = 0.0f;
};

// The static markers: on each axis, from the level box's minimum every 50
// units (a thirtieth of the extent when that would take more than 31),
// embedded in that axis's endpoint list. Marker i carries the i-th value of
// every axis.
class CEmbeddedOctree {
public:
    enum { kMaxMarkers = 31 };
    // Lays the markers from the quadtree root's box and resets the endpoint
    // lists to their sentinels with the markers in them.
    void init(const CQuadtree& tree, CMultiBody& lists);
    // The last marker of the axis whose key is below the key, or null.
    SEndpoint* markerBelow(int axis, u32 key);

    int markerCount[3] = { 0, 0, 0 };
    SEndpoint markers[kMaxMarkers];
};

extern CQuadtree quadtree;
extern CEmbeddedOctree embeddedOctree;

class CSweepObjects {
public:
    enum {
        kMaxObjects = 1024,
        kMaxCollidePairs = 4000,
        kMaxMovingGeoms = 1024,
    };
    // A candidate pair of the current pass.
    struct SGeomPair {
        phGeom* first;
        phGeom* second;
    };
    struct SSlot {
        phGeom* geom;
        u8 active;
    };

    // Slots cleared, the pair store and free chain as after reset, the 1024
    // box records cleared.
    CSweepObjects();
    ~CSweepObjects();
    // Takes the sweep heap's block from the engine heap.
    void init();
    // No objects, no pairs, every record out of the quadtree, stamp 3.
    void reset();
    // Enters a geom at once under the heap lock; 1.
    int addObject(phGeom* geom);
    // Gives the first geoms free slots (the rest stay outside, index -1)
    // and enters them in the endpoint lists.
    void addObjects(phGeom** geoms, int n);
    // Frees the slot *index names and sets *index to -1: 1. An index above
    // 1023 (-1 included) or of a free slot changes nothing: -2.
    int removeObject(int* index);
    // The quadtree and the markers over the loaded level's box; objects
    // already in the sweep keep their pairs and are placed again.
    void initQuadtree(const CBoundingBox3D& levelBox);
    void freeQuadtree();
    // Wakes the sleeping bodies reached from the object through touching
    // pairs; a negative id does nothing.
    void activateIslandRecursive(int id, bool checkSet);
    // One step of the walk: 1 when the walk goes on through the geom.
    int processIslandGeom(int id, bool checkSet);
    // The stored pairs of active objects, through the pass's callback.
    void collideGeoms();
    // Collects one candidate pair when it passes the filters.
    void collidePair(int i, int j);
    // The first n moving geoms against the level's triangles; 1.
    int collideGeomSet(int n);

    int getObjectCount() const { return objectCount; }
    // The geom in a slot; null for a free or unknown one.
    phGeom* getObject(int index) const;
    int getIslandStamp() const { return islandStamp; }
    void advanceIslandStamp() { islandStamp += 2; }
    int getCollidePairCount() const;
    const SGeomPair& getCollidePair(int i) const { return pairs[i]; }

    SGeomPair pairs[kMaxCollidePairs];
    phGeom* movingGeoms[kMaxMovingGeoms];
    CBoundingVolumeNode** triListBuffer = nullptr;
    CBoundingVolumeNode*** listEnds = nullptr;
    int objectCount = 0;
    int freeHead = 0;
    int next[kMaxObjects];
    SSlot slots[kMaxObjects];
    CMultiBody sweepLists;
    int islandStamp = 3;
    CSweepHeap heap;
    CSweepAABB records[kMaxObjects];

private:
    void relinkObjects();
};

// The one sweep state; gSweepObjects points at it.
extern CSweepObjects ourSweepObjects;
extern CSweepObjects* gSweepObjects;

// The pass's copy of the physics context, handed to every callback, and the
// near callback.
struct SPhysicsContext;
extern SPhysicsContext sweepData;
extern phNearCallback sweepCallback;

// Lists the geoms that moved since the last pass and may meet the level,
// clearing their moved flags, and lets the bodies that did not move keep
// their level contacts; the number listed (at most 1024).
int listMovingGeoms(phSpace* space);

// Composite bodies that may tunnel collide with the level first, geom by
// geom from the front of their motion.
void tunnelCompositeBodies();
// Contacts of a geom with the triangles of the tree leaves first up to
// last (at most 12).
struct Contact;
int collideGeomTriLists(phGeom* geom, CBoundingVolumeNode** first, CBoundingVolumeNode** last, Contact* out);
