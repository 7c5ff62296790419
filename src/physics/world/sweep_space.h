// The main world's broad phase: an incremental sweep and prune over all
// three axes at once. Every geom that takes part owns one box record whose
// six bounds sit as endpoints in three sorted, doubly linked lists (one per
// axis); a geom that moves slides its endpoints along the lists, and every
// endpoint it passes adds or removes a pair of overlapping objects. Bounds
// are kept as sortable integer keys so that every comparison is an unsigned
// integer compare. New objects take their first pairs from the level's
// quadtree and are merged into the lists from the nearest static marker
// (sweep_objects.h). All of the state lives in the one CSweepObjects.
#pragma once

#include "console/types.h"
#include "core/memory/remheap.h"
#include "physics/core/collision_space.h"

struct CSweepAABB;

// Recomputes the geom's bounds when they are stale.
inline void refreshGeomBounds(phGeom* geom)
{
    if (geom->flags & kGeomBoundsStale) {
        geom->computeAABB();
        geom->flags &= ~(u32)kGeomBoundsStale;
    }
}

// ---- Sortable keys --------------------------------------------------------------------------

// The float's bits as a key whose unsigned order is the floats' order:
// positive values get the top bit set, negative ones are complemented
// (minus zero sorts just below plus zero; NaN is not expected).
inline u32 sweepKeyFromFloat(float f)
{
    union {
        float f;
        u32 u;
    } v;
    v.f = f;
    return (v.u & 0x80000000u) ? ~v.u : (v.u | 0x80000000u);
}

inline float sweepFloatFromKey(u32 key)
{
    union {
        float f;
        u32 u;
    } v;
    v.u = (key & 0x80000000u) ? (key & 0x7FFFFFFFu) : ~key;
    return v.f;
}

// ---- Endpoints and box records --------------------------------------------------------------

enum EEndpointType : u8 {
    eEndpointMin = 0,
    eEndpointMax = 1,
    eEndpointMarker = 2,    // a static marker laid at level load
    eEndpointSentinel = 3,  // the head or tail of every list
};

// One endpoint, in the x, y and z lists at once.
struct SEndpoint {
    u32 key[3];
    SEndpoint* prev[3];
    SEndpoint* next[3];
    CSweepAABB* owner;   // null for markers and sentinels
    u8 type;             // EEndpointType
};

// The box of one object slot.
struct CSweepAABB {
    SEndpoint min;
    SEndpoint max;
    CSweepAABB* quadtreeNext;   // in the object list of its quadtree node
    CSweepAABB* quadtreePrev;
    s16 quadtreeNode;           // -1: in no node
    u16 id;                     // the object slot, 0xFFFF when unused

    // Unlinks the record from its quadtree node's list.
    void removeFromQuadtree();
};

// Touching boxes overlap: on every axis neither minimum key is above the
// other box's maximum key.
bool sweepBoxesOverlap(const CSweepAABB* a, const CSweepAABB* b);

// ---- The pair store -------------------------------------------------------------------------

// The overlapping pairs, one list per object: first the pairs in which the
// object is the higher id, then those in which it is the lower id, each
// part in ascending order of the other id.
class CPairManager {
public:
    enum {
        kMaxSweepPairElems = 1200,   // element 0 is never used: 1199 pairs at most
        kMaxIds = 1024,
    };
    // One pair: its two ids and the next element in each id's list.
    struct SPairElem {
        u16 lowId;
        u16 highId;
        u16 nextLow;    // in the lower id's list
        u16 nextHigh;   // in the higher id's list
    };

    // No pairs; the free chain runs 1 to 1199 in order.
    void resetPairs();
    // Stores the pair once; a full store is fatal.
    void addPair(int a, int b);
    // Drops the pair; a pair that is not stored changes nothing.
    void removePair(int a, int b);
    // Unlinks the element from id's list.
    void removePairItem(unsigned short id, unsigned short element);
    // Drops every pair of the object.
    void removePairsContainingId(int id);

    bool hasPair(int a, int b) const;
    int getPairCount() const { return pairCount; }
    int getHeadCount() const { return headCount; }
    // Walking an object's list: its first element (0: none), the element
    // after one, and the other id of an element.
    u16 firstPairElem(int id) const { return id < headCount ? head[id] : 0; }
    u16 nextPairElem(int id, u16 element) const
    {
        return elements[element].lowId == id ? elements[element].nextLow : elements[element].nextHigh;
    }
    int otherPairId(int id, u16 element) const
    {
        return elements[element].lowId == id ? elements[element].highId : elements[element].lowId;
    }
    const SPairElem& pairElem(u16 element) const { return elements[element]; }

protected:
    // The link that follows element in id's list.
    u16* linkAfter(int id, u16 element);

    int headCount;   // one more than the largest id ever paired
    SPairElem elements[kMaxSweepPairElems];
    u16 freeHead;
    int pairCount;
    u16 head[kMaxIds];
};

// The three endpoint lists over the object boxes, after the pair store.
class CMultiBody : public CPairManager {
public:
    // Enters n geoms whose slots are assigned: their first pairs from the
    // quadtree, their endpoints merged into each list from the nearest
    // marker.
    void addObjects(phGeom** geoms, int n);
    // Links a marker into one axis list by its key.
    void insertEndpoint(SEndpoint* endpoint, int axis);
    // Unlinks the object's endpoints, takes it out of the quadtree and drops
    // its pairs; an id above 1023 or of an unused record is ignored.
    void removeObject(int id);
    // Slides the object's endpoints to the bounds (minX, maxX, minY, maxY,
    // minZ, maxZ), adding and removing the pairs they pass.
    void updateObject(int id, const float* bounds);
    // Every list back to its two sentinels (keys -1e31 and +1e31).
    void resetLists();

    SEndpoint* getListHead(int axis) const { return listHead[axis]; }
    CSweepAABB* getRecord(int id) const { return records + id; }

    SEndpoint* listHead[3];
    SEndpoint headSentinel;
    SEndpoint tailSentinel;
    CSweepAABB* records;   // 1024, indexed by object slot
};

// ---- The sweep heap -------------------------------------------------------------------------

// The collide pass's scratch: three lists of 1024 geom pointers, or one
// list and the 2n + 1 endpoint references of adding n objects, from one
// block of 3 x 1024 + 1 pointers, taken only while locked. Misuse is fatal.
class CSweepHeap {
public:
    enum {
        kBlockSize = (3 * 1024 + 1) * (int)sizeof(void*),
        kGranularity = 4,
        kMaxBlockRecords = 4,
    };
    // Takes the block from the engine heap ("Out of memory" is fatal).
    void init();
    void kill();
    void lock();
    void unlock();
    bool isLocked() const { return locked; }
    void* alloc(int size);
    void free(void* block);

private:
    CRemoteHeap heap;
    void* block = nullptr;
    bool locked = false;
};

// ---- The space ------------------------------------------------------------------------------

struct phSweepSpace : phSpace {
    explicit phSweepSpace(phSpace* parent);
    // Takes its geoms out of the sweep, then the base space's destructor
    // destroys or removes them.
    ~phSweepSpace() override;
    // Adds the geom to the list, outside the sweep until its next dirty pass.
    void add(phGeom* geom) override;
    // Removes the geom's object first; a bad sweep index is fatal ("Error
    // removing object from sweep and prune system").
    void remove(phGeom* geom) override;
    // A disabled geom leaves the sweep; an enabled one outside it enters at
    // once (collide bits exactly 1 never enter).
    void dirty(phGeom* geom) override;
    // Brings the sweep up to date without colliding.
    void cleanGeoms() override;
    int getSizeInBytes() const override;
    // The level pass, then the object pairs' broad and narrow phases.
    void collide(void* data, phNearCallback callback) override;
    // Fatal: "phSweepSpace::collide2 - Not necessary".
    void collide2(void* data, phGeom* geom, phNearCallback callback) override;
};

// The main world's space.
phSpace* phSweepSpaceCreate(phSpace* parent);

// Whether two objects may be paired: different ids, both slots hold geoms,
// category and collide bits matching both ways, different bodies.
bool sweepPairEligible(int a, int b);
