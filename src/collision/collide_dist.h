// The narrow phase's squared distances: point to segment, segment to
// segment, point to triangle, segment to triangle, and a point and a
// segment to a circle. Each returns the squared distance and writes the
// parameters of the closest points through the pointers that are not null,
// so that the caller rebuilds the points itself.
//
// A segment is a start a and a direction d (its end a + d); s in [0, 1]
// names a + s·d. A triangle point (u, v) is V0 + u (V1 - V0) + v (V2 - V0).
// A circle is a centre c, the physics core's 3x4 rotation R (rows of four)
// whose second column (R[1], R[5], R[9]) is the circle's axis, and a radius.
#pragma once

#include "collision/collide_primitive.h"

// Point p to the segment a + s·d.
float dt2SGPT(const float* a, const float* d, const float* p, float* s);
// The segments a0 + s·d0 and a1 + t·d1.
float dt2SGSG(const float* a0, const float* d0, const float* a1, const float* d1, float* s, float* t);
// Point p to the triangle; -FLT_MAX (u and v unwritten) for a degenerate
// triangle, which callers take as giving no distance.
float dt2TRPT(const SCollisionTri& tri, const float* p, float* u, float* v);
// The segment a + s·d to the triangle: 0 when it crosses it, -FLT_MAX for a
// degenerate triangle.
float dt2TRSG(const SCollisionTri& tri, const float* a, const float* d, float* u, float* v, float* s);
// The point (px, py, pz) to the circle; q the closest circle point,
// (FLT_MAX, FLT_MAX, FLT_MAX) for a point on the axis.
float dt2CIPT(const float* c, const float* R, float r, float px, float py, float pz, float* q);
// The segment a + t·d to the circle; q the closest circle point. FLT_MAX
// when no stationary point of the distance was found (a segment along the
// axis).
float dt2CISG(const float* c, const float* R, float r, const float* a, const float* d, float* q, float* t);
