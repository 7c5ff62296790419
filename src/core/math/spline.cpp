/*
 * Evaluates cubic curve segments, blends key angles, and finds lengths and nearest points by
 * halving a curve recursively. A setup method must fill the coefficients before evaluate,
 * derivative or the nearest-point search reads them. That search also takes the control points,
 * which must describe the same curve as the coefficients. The length functions use control points
 * alone and keep no state between calls.
 */
#include "core/math/spline.h"

#include "core/math/box3d.h"
#include "core/memory/profile.h"

static ProfileTag gTagFindClosest("C3DCubicSpline_findClosestTimeOnSegment");

namespace {

// Brings a within π of the reference by at most one turn.
float unwrapAgainst(float a, float reference)
{
    if (a < reference - kPi)
        return a + k2Pi;
    if (a > reference + kPi)
        return a - k2Pi;
    return a;
}

// Pieces are halved at most this often. A tolerance of 0 or less never lets a
// piece count as straight, so without a limit the halving would not end; at
// this depth a piece of a 100-unit curve is under 0.002 long, far below any
// length a path asks for.
const int kMaxBezierDepth = 16;

struct SBezier {
    CVector p0, p1, p2, p3;
};

void splitBezier(const SBezier& b, SBezier* left, SBezier* right)
{
    // The curve's point at t = 1/2; both halves store this same value, so they join without a gap.
    CVector mid = (b.p0 + b.p1 * 3.0f + b.p2 * 3.0f + b.p3) / 8.0f;
    *left = { b.p0, (b.p0 + b.p1) / 2.0f, (b.p0 + b.p1 * 2.0f + b.p2) / 4.0f, mid };
    *right = { mid, (b.p1 + b.p2 * 2.0f + b.p3) / 4.0f, (b.p2 + b.p3) / 2.0f, b.p3 };
}

// The chord is never longer than the arc and the control polygon never shorter, so their mean is
// off by at most half their difference.
void measure(const SBezier& b, float* chord, float* poly)
{
    *chord = distance(b.p3, b.p0);
    *poly = (distance(b.p1, b.p0) + distance(b.p2, b.p1)) + distance(b.p3, b.p2);
}

// tol applies to each final piece and is not shared out on halving, so the errors of up to tol / 2
// add up over the pieces. A tol of 0 can cost 2^16 pieces.
float bezierLength(const SBezier& b, float tol, int depth)
{
    float chord, poly;
    measure(b, &chord, &poly);
    // Written so that a NaN also ends the halving: no split can make it a number.
    if (!(chord + tol <= poly) || depth >= kMaxBezierDepth)
        return 0.5f * (chord + poly);
    SBezier left, right;
    splitBezier(b, &left, &right);
    return bezierLength(left, tol, depth + 1) + bezierLength(right, tol, depth + 1);
}

// The parameter is local to the piece b, and each caller maps it to its own range. With a left
// half 6 long and len 8, the right half is asked for 2; if it is straight and 4 long it answers
// 0.5, which becomes 0.75 here.
int bezierParamForLength(const SBezier& b, float len, float* out, float tol, int depth)
{
    float chord, poly;
    measure(b, &chord, &poly);
    if (!(chord + tol < poly) || depth >= kMaxBezierDepth) {
        float l = 0.5f * (chord + poly);
        if (l < len) {
            *out = l;
            return 0;
        }
        *out = l > 0.0f ? len / l : 0.0f;
        return 1;
    }
    SBezier left, right;
    splitBezier(b, &left, &right);
    float s;
    if (bezierParamForLength(left, len, &s, tol, depth + 1)) {
        *out = 0.5f * s;
        return 1;
    }
    // After an answer of 0, s holds the left half's length, not a parameter.
    float leftLength = s;
    if (bezierParamForLength(right, len - leftLength, &s, tol, depth + 1)) {
        *out = 0.5f + 0.5f * s;
        return 1;
    }
    *out = leftLength + s;
    return 0;
}

} // namespace

float CSpline::angleRadians(float a0, float a1, float a2, float a3) const
{
    // a1 stays fixed and the order matters, as a3 is compared with the unwrapped a2. For a1 = 3,
    // a2 = -3, a3 = -2.9, a2 becomes 3.283 and a3 then 3.383. The blend is not wrapped back.
    a0 = unwrapAgainst(a0, a1);
    a2 = unwrapAgainst(a2, a1);
    a3 = unwrapAgainst(a3, a2);
    return a0 * w0 + a1 * w1 + a2 * w2 + a3 * w3;
}

void C3DCubicSpline::setupBezier(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3)
{
    CVector a = -p0 + p1 * 3.0f - p2 * 3.0f + p3;
    CVector b = p0 * 3.0f - p1 * 6.0f + p2 * 3.0f;
    CVector c = -p0 * 3.0f + p1 * 3.0f;
    ax = a.x; bx = b.x; cx = c.x; dx = p0.x;
    ay = a.y; by = b.y; cy = c.y; dy = p0.y;
    az = a.z; bz = b.z; cz = c.z; dz = p0.z;
}

void C3DCubicSpline::setupHermite(const CVector& p0, const CVector& t0, const CVector& t1, const CVector& p1)
{
    // At t = 1 the coefficients sum to p1 and the derivative 3a + 2b + c to t1.
    CVector a = p0 * 2.0f - p1 * 2.0f + t0 + t1;
    CVector b = -p0 * 3.0f + p1 * 3.0f - t0 * 2.0f - t1;
    ax = a.x; bx = b.x; cx = t0.x; dx = p0.x;
    ay = a.y; by = b.y; cy = t0.y; dy = p0.y;
    az = a.z; bz = b.z; cz = t0.z; dz = p0.z;
}

CVector C3DCubicSpline::derivative(float t) const
{
    float t2 = t * t;
    return CVector(3.0f * ax * t2 + 2.0f * bx * t + cx, 3.0f * ay * t2 + 2.0f * by * t + cy,
                   3.0f * az * t2 + 2.0f * bz * t + cz);
}

CVector C3DCubicSpline::evaluate(float t) const
{
    float t2 = t * t, t3 = t2 * t;
    return CVector(((ax * t3 + bx * t2) + cx * t) + dx, ((ay * t3 + by * t2) + cy * t) + dy,
                   ((az * t3 + bz * t2) + cz * t) + dz);
}

float C3DCubicSpline::findClosestTimeOnSegment(const CVector& q, float& best, const CVector& p0,
                                               const CVector& p1, const CVector& p2, const CVector& p3,
                                               float t0, float t1) const
{
    // Every visited interval tries its midpoint before the size test; from [0, 1] the halving ends
    // after at most 14 levels, at 2^-14.
    float tm = 0.5f * (t0 + t1);
    CVector P = evaluate(tm);
    float result = -1.0f;
    float d = (q - P).lengthSq();
    if (d < best) {
        best = d;
        result = tm;
    }
    // Also ends for a NaN interval.
    if (!(t1 - t0 >= 0.0001f))
        return result;

    CVector m01 = (p0 + p1) / 2.0f, m12 = (p1 + p2) / 2.0f, m23 = (p2 + p3) / 2.0f;
    CVector m012 = (m01 + m12) / 2.0f, m123 = (m12 + m23) / 2.0f;
    struct SHalf {
        CVector p0, p1, p2, p3;
        float t0, t1;
        CBoundingBox3D box;
    } halves[2] = { { p0, m01, m012, P, t0, tm, {} }, { P, m123, m23, p3, tm, t1, {} } };
    // A Bezier piece lies within the hull of its control points, so the distance to this box is
    // never more than that to the piece.
    for (SHalf& h : halves) {
        h.box.empty();
        h.box.add(h.p0);
        h.box.add(h.p1);
        h.box.add(h.p2);
        h.box.add(h.p3);
    }
    // The half with the nearer box centre goes first, to lower best early and let the other be
    // skipped.
    int first = (halves[0].box.center() - q).lengthSq() < (halves[1].box.center() - q).lengthSq() ? 0 : 1;
    for (int k = 0; k < 2; k++) {
        const SHalf& h = halves[k == 0 ? first : 1 - first];
        // Each half contains P, already tried, so a box with a diagonal of 0.01 or less can hide
        // only a gain of that size.
        if ((h.box.max - h.box.min).lengthSq() <= 0.0001f)
            continue;
        if (!(h.box.distanceSqToPoint(q) < best))
            continue;
        float t = findClosestTimeOnSegment(q, best, h.p0, h.p1, h.p2, h.p3, h.t0, h.t1);
        // best only falls, so a later answer is nearer than an earlier one and replaces it.
        if (t >= 0.0f)
            result = t;
    }
    return result;
}

float approxBezierLength(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3, float tol)
{
    return bezierLength({ p0, p1, p2, p3 }, tol, 0);
}

int approxBezierParamForLength(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3,
                               float len, float* out, float tol)
{
    return bezierParamForLength({ p0, p1, p2, p3 }, len, out, tol, 0);
}

float distance(const CVector& a, const CVector& b) { return (a - b).length(); }
