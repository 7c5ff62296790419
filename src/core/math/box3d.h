// CBoundingBox3D: the axis-aligned box {min, max}, valid when min ≤ max on each
// axis. The empty box has min = +1e37 and max = −1e37, so the first point added
// makes it that point.
#pragma once

#include "core/math/dirmat.h"
#include "core/math/float4.h"
#include "core/math/vector.h"

class CXForm;

constexpr float kBoxEmptyExtent = 1e37f;   // also rayIntersect's "no hit"

class CBoundingBox3D {
public:
    CVector min, max;

    CBoundingBox3D() = default;   // min and max unset
    constexpr CBoundingBox3D(const CVector& min, const CVector& max) : min(min), max(max) {}

    void empty()
    {
        min = CVector(kBoxEmptyExtent, kBoxEmptyExtent, kBoxEmptyExtent);
        max = CVector(-kBoxEmptyExtent, -kBoxEmptyExtent, -kBoxEmptyExtent);
    }
    void setToPoint(const CVector& p) { min = max = p; }
    void add(const CVector& p);
    void add(const CVector& p, float radius);   // the sphere about p
    void add(const CBoundingBox3D& b);          // an empty box adds nothing
    void expand(float d);
    // Moves every face inward by d; a side that becomes shorter than minSize
    // is re-centred at its middle with that size.
    void shrink(float d, float minSize);

    CVector center() const { return (min + max) * 0.5f; }
    // Corner i: x from max when bit 0 is set, y by bit 1, z by bit 2.
    CVector corner(int i) const
    {
        return CVector(i & 1 ? max.x : min.x, i & 2 ? max.y : min.y, i & 4 ? max.z : min.z);
    }
    float distanceSqToPoint(const CVector& p) const;   // 0 inside
    // The smallest sphere about the local origin that holds the box.
    float computeBoundingSphereRadiusFromOrigin() const;
    // Bits 1/2: beyond min.x/max.x, 4/8 on y, 16/32 on z; 0 inside or on.
    int codePoint(const CVector& p) const;
    // 1 wholly in front of the plane n · p = d (n · p ≥ d), −1 wholly behind,
    // 0 straddling.
    int classifyPlane(const CVector& n, float d) const;
    bool intersectsSphere(const CVector& c, float r) const;   // touching counts
    // The first hit of the segment org … org + delta as a parameter in [0, 1]
    // and the face normal (normal may be null); 1e37 for no hit; 0 from inside.
    float rayIntersect(const CVector& org, const CVector& delta, CVector* normal) const;
    // Whether rayIntersect's time lies outside [0, 1] (a NaN time does not),
    // found with the axes in lanes, each lane in rayIntersect's operations:
    // the rejection test of a ray query's walks, built into them (inline
    // below): the level's walk runs it at every node it reaches.
    bool rayMisses(const CVector& org, const CVector& delta) const;
    // The axis-aligned bounds of b (in x's local space) placed by x; b must be
    // another box than this one.
    void setToTransformedBox(const CBoundingBox3D& b, const CXForm& x);
    // A uniform point inside (three draws of the shared generator).
    CVector randomPoint() const;
};

// True when two oriented boxes overlap (touching counts). Each box is in its
// own local space and placed by a position and a local-to-world orientation.
bool boxesIntersect(const CBoundingBox3D& box1, const CVector& pos1, const CMatrix& orient1,
                    const CBoundingBox3D& box2, const CVector& pos2, const CMatrix& orient2);

void SwapBytes(CBoundingBox3D& b);   // min, then max

inline bool CBoundingBox3D::rayMisses(const CVector& org, const CVector& delta) const
{
    const float4 start = load3(&org.x), d = load3(&delta.x);
    const float4 lo = load3(&min.x), hi = load3(&max.x);
    // Below is tested first, as rayIntersect does (an empty box's minimum
    // lies above its maximum).
    const int4 below = start < lo, above = (start > hi) & ~below;
    const int4 outside = below | above;
    // Lane 3 holds zeros on both sides, so it is never outside.
    if (bits4(outside) == 0)
        return false;
    const float4 plane = select4(below, lo, hi) - start;
    // An axis whose plane lies beyond the delta gives no hit.
    if (bits4((below & (plane > d)) | (above & (plane < d))))
        return true;
    const float4 none = { -1.0f, -1.0f, -1.0f, -1.0f };
    const float4 planeTime = select4(outside, plane / d, none);
    // The latest plane, the lower axis on a tie.
    const float t0 = planeTime[0], t1 = planeTime[1], t2 = planeTime[2];
    const int later1 = t1 > t0;
    const float t01 = later1 ? t1 : t0;
    const int hit = t2 > t01 ? 2 : later1;
    const float t = hit == 2 ? t2 : t01;
    const float4 c = start + d * t;
    if (bits4((c < lo) | (c > hi)) & 7 & ~(1 << hit))
        return true;
    return t > 1.0f || t < 0.0f;
}
