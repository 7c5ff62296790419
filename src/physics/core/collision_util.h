// Closest points and the sphere pair test that the pair colliders share.
// They keep no state, allocate nothing and work on plain float arrays: 3
// floats for a point or a direction, a rotation as 3 rows of 4 floats whose
// columns are the axes.
#pragma once

#include "physics/core/collision_kernel.h"

// The contact of two spheres, written to c (position, normal, depth only):
// the normal points from the second sphere towards the first; touching
// spheres give depth 0, concentric ones the normal (1, 0, 0) and the sum of
// the radii. 0 when they are apart, else 1.
int CollideSpheres(const float* p1, float r1, const float* p2, float r2, ContactGeom* c);

// The parameters of the closest points of the lines pa + alpha ua and
// pb + beta ub (unit directions); both 0 when the lines are nearly parallel.
void LineClosestApproach(const float* pa, const float* ua, const float* pb, const float* ub, float* alpha,
                         float* beta);

// The closest points cp1 on the segment a1-a2 and cp2 on b1-b2.
void ClosestLineSegmentPoints(const float* a1, const float* a2, const float* b1, const float* b2, float* cp1,
                              float* cp2);

// The closest points lret on the segment p1-p2 and bret in the oriented box
// (centre c, rotation R, full side lengths side). A segment through the box
// gives two equal points.
void ClosestLineBoxPoints(const float* p1, const float* p2, const float* c, const float* R, const float* side,
                          float* lret, float* bret);
