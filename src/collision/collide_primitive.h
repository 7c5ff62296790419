// The plain records the collision queries describe shapes by: a triangle of
// a list, a ray, a sphere, a tube (the core of capsules and cylinders) and a
// particle on a parabola; with their set-up, their frame changes and the
// conservative boxes a query rejects geometry with. Not polymorphic: the
// query's primitive type says which record its union holds.
#pragma once

#include "console/types.h"
#include "core/math/box3d.h"
#include "core/math/dirmat.h"
#include "core/math/vector.h"

// Normalises (x, y, z) in place without overflow, dividing by the largest
// magnitude first; answers the length it had. A zero vector stays zero.
float collide_Normalize(float& x, float& y, float& z);
inline float collide_Normalize(CVector& v)
{
    return collide_Normalize(v.x, v.y, v.z);
}

// One triangle of a list: its corners with the unit normal interleaved, then
// the flags of the edges (bit e: edge e to e + 1) and corners (bit 3 + i)
// that may report contacts.
struct SCollisionTri {
    CVector v0;
    float nx;
    CVector v1;
    float ny;
    CVector v2;
    float nz;
    u32 flags;

    const CVector& vertex(int i) const { return i == 0 ? v0 : i == 1 ? v1 : v2; }
    CVector normal() const { return CVector(nx, ny, nz); }
    // The normal (V1 - V0) x (V2 - V1), normalised; zero and false when the
    // edges are parallel within a relative tolerance.
    bool computeNormal();
    // An edge shorter than 1/24, an area below 1/288 or a normal far from
    // unit length.
    bool isSuspicious() const;
    // Whether the point, taken to lie in the triangle's plane, lies inside
    // it or on its border.
    bool containsPoint(const CVector& p) const;
};

struct SCollisionRay {
    CVector start;
    CVector end;
    CVector delta;     // end - start
    CVector dir;       // unit; zero for a zero-length ray
    float length;

    void setup(const float* start, const float* end);
    // src moved into the frame of origin and matrix (p' = (p - origin) M).
    void instance(const SCollisionRay& src, const CVector& origin, const CMatrix& m);
    const CVector& getOrg() const { return start; }
    const CVector& getDelta() const { return delta; }
};

struct SBaseSphere {
    CVector centre;
    float radius;

    const CVector& getOrg() const { return centre; }
};

struct SCollisionSphere : SBaseSphere {
    float radiusSq;

    void setup(const float* centre, float radius);
    void instance(const SCollisionSphere& src, const CVector& origin, const CMatrix& m);
    // The centre's box, with centre + t·m when t > 0, grown by radius + 0.05.
    void calcBoundingBox(CBoundingBox3D& box, float t, float mx, float my, float mz) const;
};

// A segment with a radius.
struct SBaseTube {
    CVector origin;
    float radius;
    CVector delta;     // the whole axis segment
};

struct SCollisionTube : SBaseTube {
    float halfLength;
    CVector axis;
    float radiusSq;
    CVector perpU;
    CVector perpV;
    CVector deltaNormal;
    CVector deltaBinormal;
    CVector motionBinormal;
};

// A point moving along position + velocity t + acceleration t² / 2.
struct SCollisionParticle {
    CVector position;
    CVector velocity;
    CVector acceleration;

    void setup(const CVector& position, const CVector& velocity, const CVector& acceleration);
    void instance(const SCollisionParticle& src, const CVector& origin, const CMatrix& m);
    CVector positionAt(float t) const { return position + velocity * t + acceleration * (0.5f * t * t); }
    // The path's box from 0 to t, its turning points included.
    void calcBoundingBox(CBoundingBox3D& box, float t) const;
};

// Squared distances: point to the segment a + s·d (s written when given),
// and point to the triangle (u, v of V0 + u (V1 - V0) + v (V2 - V0)
// written when given; -FLT_MAX for a degenerate triangle).
float dt2SGPT(const float* a, const float* d, const float* p, float* s);
float dt2TRPT(const SCollisionTri& tri, const float* p, float* u, float* v);

// The times at which p + t·d is at the tube's radius + r from the tube's
// axis line, t0 <= t1 (t1 -FLT_MAX for a tangent); false when there are
// none.
bool contactTubeLn(const SCollisionTube& tube, float r, const CVector& p, const CVector& d, float& t0, float& t1);
