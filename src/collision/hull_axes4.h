// A convex hull's extreme projections on four axes at once, one axis a lane
// of (x, y, z): lane for lane the bits that computeIntervalMinVert and
// computeIntervalMaxVert answer, their sums taken in the same order with
// the same strict comparisons from the same starting bounds. The vertex
// behind an extreme is looked up apart, only when a caller needs it.
#pragma once

#include <float.h>

#include "collision/collide_primitive.h"
#include "core/math/float4.h"

// The least projection of the hull's vertices on each lane's axis in lo,
// the greatest in hi.
inline void hullIntervals4(const SCollisionConvexHull& hull, float4 x, float4 y, float4 z, float4& lo, float4& hi)
{
    float4 least = { FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX };
    float4 most = -least;
    for (int i = 0; i < hull.vertexCount; i++) {
        const CVector& v = hull.vertices[i];
        const float4 s = x * v.x + y * v.y + z * v.z;
        least = min4(s, least);   // keeps the bound on ties and NaNs, as the one-axis search does
        most = max4(s, most);
    }
    lo = least;
    hi = most;
}

// The vertex computeIntervalMinVert (least) or computeIntervalMaxVert gives
// with its answer extreme on axis: those searches keep the first vertex that
// reaches their answer, so it is the first whose projection equals it, and 0
// when no projection replaced the starting bound.
inline int hullFirstVertAt(const SCollisionConvexHull& hull, const CVector& axis, float extreme, bool least)
{
    if (extreme == (least ? FLT_MAX : -FLT_MAX))
        return 0;
    for (int i = 0; i < hull.vertexCount; i++)
        if (hull.vertices[i] * axis == extreme)
            return i;
    return 0;
}
