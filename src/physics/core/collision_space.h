// Spaces: geoms that hold other geoms and report the pairs among them whose
// bounds overlap to a near callback, which runs the narrow phase. phSpace
// keeps the list (dirty geoms in one run at its head, so a clean pass costs
// only what moved); phSimpleSpace tests every pair and serves small sets.
// The physics world's own spaces derive from phSpace, store class id 9 and
// apply the same pair admission rule (SpaceAdmitPair) in their collide.
#pragma once

#include "physics/core/collision_kernel.h"

typedef void (*phNearCallback)(void* data, phGeom* first, phGeom* second);

struct phSpace : phGeom {
    // Without a pose of its own, in the parent space (null: none). The
    // derived space stores class id 9.
    explicit phSpace(phSpace* parent);
    // With cleanup set destroys the geoms in it, else only removes them.
    ~phSpace() override;
    // The union of the geoms' bounds (refreshing stale ones); all zeros when
    // empty.
    void computeAABB() override;
    // The geom at that place of the list (0 the head), null past the end.
    virtual phGeom* getGeom(int index);
    // Links the geom at the head, marked dirty, bounds stale and moved.
    virtual void add(phGeom* geom);
    virtual void remove(phGeom* geom);
    // Moves the geom to the head of the list.
    virtual void dirty(phGeom* geom);
    // Brings stale bounds up to date and clears dirty and bounds stale.
    virtual void cleanGeoms() = 0;
    virtual int getSizeInBytes() const = 0;
    // Hands every admitted pair with overlapping bounds to the callback.
    virtual void collide(void* data, phNearCallback callback) = 0;
    // The geom against the space's geoms; a space may refuse.
    virtual void collide2(void* data, phGeom* geom, phNearCallback callback) = 0;

    s32 geomCount;
    phGeom* firstGeom;      // chained through the geoms' next and prevLink
    s32 cleanup;            // 1: destroying the space destroys its geoms
    s32 cachedIndex;        // getGeom's last answer, valid while cachedGeom is set
    phGeom* cachedGeom;
    s32 lockCount;          // raised for the length of a collide or clean pass; not a lock
};

// The plain list space: every pair is tested.
struct phSimpleSpace : phSpace {
    explicit phSimpleSpace(phSpace* parent);
    void cleanGeoms() override;
    int getSizeInBytes() const override;
    void collide(void* data, phNearCallback callback) override;
    // Fatal: "collide2 not supported".
    void collide2(void* data, phGeom* geom, phNearCallback callback) override;
};

// A plain space in the parent (null: none); "Out of memory" is fatal.
phSpace* SimpleSpaceCreate(phSpace* parent);
void SpaceAdd(phSpace* space, phGeom* geom);
void SpaceRemove(phSpace* space, phGeom* geom);
void SpaceDestroy(phSpace* space);
// One collide pass of the space.
void SpaceCollide(phSpace* space, void* data, phNearCallback callback);

// The pair admission rule every space applies to a pair (a, b) found in that
// order: at least one awake body, different bodies, both enabled, category
// and collide bits matching both ways, both filters accepting. On true,
// first and second hold the order the pair is reported in: a geom of the
// conveyor material comes second unless both are.
bool SpaceAdmitPair(phGeom* a, phGeom* b, phGeom** first, phGeom** second);
