// CClipVolume: a convex volume as a list of slabs, each minDist <= N · p <=
// maxDist with N a unit vector. Visibility tests keep these rather than whole
// polyhedra: one dot product tests both sides of a slab, so a point, sphere or
// box is tested against a handful of them. A volume with no slabs (count 0)
// holds everything.
#pragma once

#include "console/types.h"
#include "core/math/vector.h"

class CBoundingBox3D;
class CConvexPolyhedron;
class CMatrix;

class CClipVolume {
public:
    enum {
        kMaxEntries = 16,
        kMaxCandidates = 48,   // face directions setup considers before choosing
    };

    struct SEntry {
        CVector normal;   // unit
        float minDist;
        float maxDist;
    };

    // One slab along +X that no point satisfies (minDist the largest float,
    // maxDist the smallest normal one).
    void setEmpty();
    // Three slabs along +X, +Y and +Z; an inverted box gives the empty volume.
    void setToBox(const CBoundingBox3D& box);
    // At most 16 slabs chosen among the model's face directions, each as
    // wide as the model along it, preferring thin slabs and slabs across
    // those already chosen. False, with the empty volume, for a model
    // without faces or a flat one; more than 48 directions print a warning
    // and the first 48 are considered.
    bool setup(const CConvexPolyhedron& model);
    // The candidates setup chooses from, in face order: a face whose normal
    // lies within 0.98 (either way) of an earlier candidate adds nothing.
    // Answers their number; -1 when one of them is flat (the model has no
    // thickness along it).
    static int gatherCandidates(const CConvexPolyhedron& model, SEntry* candidates);

    // -1 wholly outside one slab, 1 inside every slab, 0 straddling.
    int classifyBox(const CBoundingBox3D& box) const;
    // True when the box placed at position with the orientation's columns as
    // its axes has all eight corners beyond the same side of one slab.
    bool trivialRejectOrientedBox(const CVector& position, const CMatrix& axes, const CBoundingBox3D& box) const;
    // True when the sphere lies wholly beyond one side of some slab.
    bool rejectSphere(const CVector& centre, float radius) const;

    bool isEmpty() const;   // some slab has minDist > maxDist
    // True when minDist <= N · p <= maxDist holds for every slab, with the slack given.
    bool containsPoint(const CVector& p, float slack) const;

    s32 count;
    SEntry entries[kMaxEntries];
};
