// Distances between the pieces of collide meshes and hulls.
#pragma once

#include "core/math/vector.h"

// The segments p0 + s·d0 and p1 + t·d1 (s and t in [0, 1]): the squared
// distance between their closest points, whose parameters go to s and t
// (either may be null). Nearly parallel segments take the closest pair at
// an end of one of them; a segment of no length is its point.
float sqDistSegmentSegment(const CVector& p0, const CVector& d0, const CVector& p1, const CVector& d1, float* s,
                           float* t);
