// The spline mathematics shared by camera paths, AI paths and the editor's
// path drawing: the blend of key angles, the closest parameter of a cubic
// segment to a point, and the arc length of a cubic Bezier curve.
#pragma once

#include "core/math/vector.h"

// The four blending weights of the current spline parameter, one per key of
// four consecutive keys; the owning path fills them.
class CSpline {
public:
    float w0, w1, w2, w3;

    // The weighted blend of four key angles (radians), each first unwrapped
    // by at most one turn so that neighbours differ by at most π.
    float angleRadians(float a0, float a1, float a2, float a3) const;
};

// One cubic segment over t in [0, 1]: for x, y and z the coefficients of t³,
// t², t and 1.
class C3DCubicSpline {
public:
    float ax, bx, cx, dx;
    float ay, by, cy, dy;
    float az, bz, cz, dz;

    // The segment of the Bezier curve with control points p0 … p3.
    void setupBezier(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3);
    // The Hermite segment from p0, leaving with tangent t0, to p1, arriving
    // with tangent t1.
    void setupHermite(const CVector& p0, const CVector& t0, const CVector& t1, const CVector& p1);
    // The derivative at t, per unit of t.
    CVector derivative(float t) const;
    CVector evaluate(float t) const;

    // Searches the piece [t0, t1] of this segment, whose Bezier control points
    // are p0 … p3, for the point nearest q. best holds the smallest squared
    // distance found so far (start it above any possible one) and is lowered
    // by what this call finds. Answers the parameter found in this call, or −1
    // when nothing beat best. The answer is an interval midpoint: never
    // exactly t0 or t1.
    float findClosestTimeOnSegment(const CVector& q, float& best, const CVector& p0, const CVector& p1,
                                   const CVector& p2, const CVector& p3, float t0, float t1) const;
};

// The approximate arc length of the Bezier curve p0 … p3: pieces are halved
// until the chord and the control polygon differ by less than tol. A tol of 0
// or less, or NaN input, stops halving at a fixed depth instead of never.
float approxBezierLength(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3, float tol);
// The curve parameter at which the arc length from p0 reaches len: answers 1
// with the parameter in *out, or 0 with the curve's own length in *out when
// len lies beyond the curve.
int approxBezierParamForLength(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3,
                               float len, float* out, float tol);

float distance(const CVector& a, const CVector& b);
