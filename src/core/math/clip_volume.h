// CClipVolume: a convex volume as a list of slabs, each lo <= N · p <= hi
// with N a unit vector. Visibility tests keep these rather than whole
// polyhedra: a point or box is tested against a handful of dot products.
#pragma once

#include "console/types.h"
#include "core/math/vector.h"

class CBoundingBox3D;
class CConvexPolyhedron;

class CClipVolume {
public:
    enum { kMaxEntries = 16 };

    struct SEntry {
        CVector normal;   // unit
        float lo;
        float hi;
    };

    // One slab along +X that no point satisfies (lo above hi).
    void setEmpty();
    // Three slabs along +X, +Y and +Z; an inverted box gives the empty volume.
    void setToBox(const CBoundingBox3D& box);
    // The slabs of a convex model's face planes: each face bounds a slab from
    // above at its offset and from below at the model's least extent along
    // its normal, and a face facing the opposite way of an earlier one closes
    // that slab instead of taking a new entry. Past kMaxEntries the remaining
    // faces are left out, which only makes the volume larger. An empty model
    // gives the empty volume.
    void setup(const CConvexPolyhedron& model);

    bool isEmpty() const;   // some slab has lo > hi
    // True when lo <= N · p <= hi holds for every slab, with the slack given.
    bool containsPoint(const CVector& p, float slack) const;

    s32 count;
    SEntry entries[kMaxEntries];
};
