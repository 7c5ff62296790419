// Small geometric and numeric routines shared by the pair colliders and the
// collision queries' distance tests: the sphere pair test that ends every
// sphere-like collider, closest points between lines, segments and boxes, a
// line against a circle, and the real roots of polynomials of degree 2, 3
// and 4. No state, no allocation; points and directions are 3 floats, a
// rotation is 3 rows of 4 floats whose columns are the axes.
#pragma once

#include "physics/core/collision_kernel.h"

// The contact of two spheres (0 when apart, 1 written to c): the normal from
// the second towards the first, (1, 0, 0) for concentric spheres; the point
// midway between the two surfaces. Only position, normal and depth are
// written.
int CollideSpheres(const float* p1, float r1, const float* p2, float r2, ContactGeom* c);

// The parameters of the closest points of the lines pa + alpha ua and
// pb + beta ub (unit directions); both 0 for nearly parallel lines.
void LineClosestApproach(const float* pa, const float* ua, const float* pb, const float* ub, float* alpha,
                         float* beta);

// The closest points of the segments a1-a2 and b1-b2.
void ClosestLineSegmentPoints(const float* a1, const float* a2, const float* b1, const float* b2, float* cp1,
                              float* cp2);

// The closest points of the segment p1-p2 and the oriented box of centre c,
// rotation R and full side lengths side; for a segment through the box two
// equal points on it.
void ClosestLineBoxPoints(const float* p1, const float* p2, const float* c, const float* R, const float* side,
                          float* lret, float* bret);

// The squared distance of the segments a0 + s (a1 - a0) and b0 + t (b1 - b0),
// s and t in 0..1, written only through pointers that are not null.
float ClosestSegSeg(const float* a0, const float* a1, const float* b0, const float* b1, float* s, float* t);

// The parameters t (room for 2) where the line p + t d lies at distance r
// from c; their number, 0 to 2, the smaller first when d is not zero.
int ClipLineCircle(const float* p, const float* d, const float* c, float r, float* t);

// The real roots of c2 x² + c1 x + c0, c3 x³ + ... and c4 x⁴ + ... (the
// coefficients from the constant term up) into roots (room for 2, 3 and 4)
// and their number into n; 1 when there is one at least, else 0 with n 0.
// A leading coefficient within eps of 0 drops the degree by one.
int CalcRootA(float* roots, int& n, float c0, float c1, float c2, float eps);
int CalcRootA(float* roots, int& n, float c0, float c1, float c2, float c3, float eps);
int CalcRootA(float* roots, int& n, float c0, float c1, float c2, float c3, float c4, float eps);
