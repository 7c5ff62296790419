// Closest points and polynomial roots: fixed cases, no iteration beyond the
// box walk's few anchor crossings, single precision throughout.
#include "physics/core/collision_util.h"

#include <float.h>
#include <math.h>

namespace {

inline float utilDot(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline void utilSub(float* out, const float* a, const float* b)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

inline void utilCopy(float* out, const float* a)
{
    out[0] = a[0];
    out[1] = a[1];
    out[2] = a[2];
}

// out = a + k b
inline void utilAddScaled(float* out, const float* a, float k, const float* b)
{
    out[0] = a[0] + k * b[0];
    out[1] = a[1] + k * b[1];
    out[2] = a[2] + k * b[2];
}

inline float utilClamp01(float x)
{
    return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
}

// Cube roots through the power function, odd for negative arguments.
inline float utilCbrt(float x)
{
    return x >= 0.0f ? powf(x, 1.0f / 3.0f) : -powf(-x, 1.0f / 3.0f);
}

// A value within the single-precision epsilon of 0 counts as 0.
inline float utilSnap(float x)
{
    // Applied to discriminants, so that rounding noise around a repeated root takes the
    // equal-roots branch instead of losing the root or splitting it in two. The threshold is
    // absolute, not scaled to the coefficients.
    return fabsf(x) <= FLT_EPSILON ? 0.0f : x;
}

} // namespace

// Writes at most one contact and returns how many. The normal points from sphere 2 towards sphere
// 1, and spheres that exactly touch still give a contact, of depth 0. On a return of 0 the record
// is left as it was.
int CollideSpheres(const float* p1, float r1, const float* p2, float r2, ContactGeom* c)
{
    float d[3];
    utilSub(d, p1, p2);
    const float distance = sqrtf(utilDot(d, d));
    if (distance > r1 + r2)
        return 0;
    // Coincident centres give no direction to normalise, so x is taken as the normal, which also
    // keeps the division below away from zero.
    if (distance <= 0.0f) {
        utilCopy(c->position, p1);
        c->normal[0] = 1.0f;
        c->normal[1] = 0.0f;
        c->normal[2] = 0.0f;
        c->depth = r1 + r2;
        return 1;
    }
    const float inv = 1.0f / distance;
    for (int i = 0; i < 3; i++)
        c->normal[i] = d[i] * inv;
    // Halfway between the two surfaces along the line of centres. With r1 = 2 at x = 0 and r2 = 1
    // at x = 2.5 the normal is -x and the factor 0.5 * (1 - 2 - 2.5) = -1.75, giving x = 1.75,
    // midway between the surfaces at 1.5 and 2; the depth is 0.5.
    utilAddScaled(c->position, p1, 0.5f * (r2 - r1 - distance), c->normal);
    c->depth = r1 + r2 - distance;
    return 1;
}

// Solves for the feet of the common perpendicular, pa + alpha ua and pb + beta ub. Both directions
// must be unit vectors, since 1 - k * k is the determinant only then; alpha and beta are then
// signed distances, not limited to any segment.
void LineClosestApproach(const float* pa, const float* ua, const float* pb, const float* ub, float* alpha,
                         float* beta)
{
    float p[3];
    utilSub(p, pb, pa);
    const float k = utilDot(ua, ub);
    const float q1 = utilDot(ua, p);
    const float q2 = -utilDot(ub, p);
    const float d = 1.0f - k * k;
    // d is the squared sine of the angle between the lines, so lines within about 0.6 degrees
    // count as parallel and the given points pa and pb stand as the answer.
    if (d <= 1e-4f) {
        *alpha = 0.0f;
        *beta = 0.0f;
        return;
    }
    const float inv = 1.0f / d;
    *alpha = (q1 + k * q2) * inv;
    *beta = (k * q1 + q2) * inv;
}

// Tests the features of the two segments in turn: pairs of ends, then an end against a side, then
// side against side. The order matters, because the last case does not clamp and relies on the
// earlier ones having taken every answer that lies at an end.
void ClosestLineSegmentPoints(const float* a1, const float* a2, const float* b1, const float* b2, float* cp1,
                              float* cp2)
{
    float A[3], B[3], b1a1[3], b2a1[3], b1a2[3], b2a2[3];
    utilSub(A, a2, a1);
    utilSub(B, b2, b1);
    utilSub(b1a1, b1, a1);
    utilSub(b2a1, b2, a1);
    utilSub(b1a2, b1, a2);
    utilSub(b2a2, b2, a2);
    // Each dot product places an end of B along A, or an end of A along B, by its sign. For a1
    // with b1, da1 <= 0 says b1 is not ahead of a1 along A, and db1 >= 0 says a1 is not ahead of
    // b1 along B, so neither end gains by moving inwards.
    const float da1 = utilDot(A, b1a1), db1 = utilDot(B, b1a1);
    const float da2 = utilDot(A, b2a1), db2 = utilDot(B, b2a1);
    const float da3 = utilDot(A, b1a2), db3 = utilDot(B, b1a2);
    const float da4 = utilDot(A, b2a2), db4 = utilDot(B, b2a2);

    // A pair of ends.
    if (da1 <= 0.0f && db1 >= 0.0f) {
        utilCopy(cp1, a1);
        utilCopy(cp2, b1);
        return;
    }
    if (da2 <= 0.0f && db2 <= 0.0f) {
        utilCopy(cp1, a1);
        utilCopy(cp2, b2);
        return;
    }
    if (da3 >= 0.0f && db3 >= 0.0f) {
        utilCopy(cp1, a2);
        utilCopy(cp2, b1);
        return;
    }
    if (da4 >= 0.0f && db4 <= 0.0f) {
        utilCopy(cp1, a2);
        utilCopy(cp2, b2);
        return;
    }

    // The side of A against an end of B.
    const float la = utilDot(A, A);
    // b1 projects onto A between its ends. It is the answer only if B also leads away from the
    // foot of that perpendicular, which the sign of B . w decides; otherwise a point further along
    // B is nearer and the search goes on.
    if (da1 >= 0.0f && da3 <= 0.0f) {
        const float k = da1 / la;
        float w[3];
        utilAddScaled(w, b1a1, -k, A);
        if (utilDot(B, w) >= 0.0f) {
            utilAddScaled(cp1, a1, k, A);
            utilCopy(cp2, b1);
            return;
        }
    }
    if (da2 >= 0.0f && da4 <= 0.0f) {
        const float k = da2 / la;
        float w[3];
        utilAddScaled(w, b2a1, -k, A);
        if (utilDot(B, w) <= 0.0f) {
            utilAddScaled(cp1, a1, k, A);
            utilCopy(cp2, b2);
            return;
        }
    }

    // The side of B against an end of A.
    const float lb = utilDot(B, B);
    // The same test with the roles swapped: w runs from the foot on B to the end of A, and A must
    // not lead back towards that foot.
    if (db1 <= 0.0f && db2 >= 0.0f) {
        const float k = -db1 / lb;
        float w[3] = { -b1a1[0] - k * B[0], -b1a1[1] - k * B[1], -b1a1[2] - k * B[2] };
        if (utilDot(A, w) >= 0.0f) {
            utilCopy(cp1, a1);
            utilAddScaled(cp2, b1, k, B);
            return;
        }
    }
    if (db3 <= 0.0f && db4 >= 0.0f) {
        const float k = -db3 / lb;
        float w[3] = { -b1a2[0] - k * B[0], -b1a2[1] - k * B[1], -b1a2[2] - k * B[2] };
        if (utilDot(A, w) <= 0.0f) {
            utilCopy(cp1, a2);
            utilAddScaled(cp2, b1, k, B);
            return;
        }
    }

    // Side against side.
    const float k = utilDot(A, B);
    // The squared lengths times the squared sine of the angle. In exact arithmetic parallel
    // segments are settled by the tests above, so this catches those that rounding lets through
    // and keeps the division finite.
    const float det = la * lb - k * k;
    if (det <= 0.0f) {
        utilCopy(cp1, a1);
        utilCopy(cp2, b1);
        return;
    }
    const float inv = 1.0f / det;
    const float alpha = (lb * da1 - k * db1) * inv;
    const float beta = (k * da1 - la * db1) * inv;
    utilAddScaled(cp1, a1, alpha, A);
    utilAddScaled(cp2, b1, beta, B);
}

// Gives the point of the segment nearest the box in lret and the point of the solid box nearest to
// it in bret. A segment that enters the box yields its first touching point, and one starting
// inside yields p1, with both outputs then the same point up to rounding.
void ClosestLineBoxPoints(const float* p1, const float* p2, const float* c, const float* R, const float* side,
                          float* lret, float* bret)
{
    // The segment in the box's frame, mirrored so that it runs up every axis.
    float p1c[3], p2p1[3];
    utilSub(p1c, p1, c);
    utilSub(p2p1, p2, p1);
    float s[3], v[3], sign[3], h[3], v2[3];
    for (int i = 0; i < 3; i++) {
        s[i] = R[i] * p1c[0] + R[4 + i] * p1c[1] + R[8 + i] * p1c[2];
        v[i] = R[i] * p2p1[0] + R[4 + i] * p2p1[1] + R[8 + i] * p2p1[2];
        sign[i] = 1.0f;
        // With v made non-negative, an axis can only pass from below to within to above, so one
        // counter per axis describes the whole walk. sign remembers the flip for the way back.
        if (v[i] < 0.0f) {
            s[i] = -s[i];
            v[i] = -v[i];
            sign[i] = -1.0f;
        }
        h[i] = 0.5f * side[i];
        v2[i] = v[i] * v[i];
    }

    // Each axis: below the box (-1), within its slab (0) or above it (1),
    // and the time it next crosses a face.
    int region[3];
    float tanchor[3];
    for (int i = 0; i < 3; i++) {
        if (v[i] > 0.0f) {
            if (s[i] < -h[i]) {
                region[i] = -1;
                tanchor[i] = (-h[i] - s[i]) / v[i];
            } else {
                // Above the box the anchor is negative: the time at which the axis would have left
                // the upper face. The offset outside the slab is then v * (t - tanchor) on either
                // side, which is what lets one slope formula serve both regions.
                region[i] = s[i] > h[i] ? 1 : 0;
                tanchor[i] = (h[i] - s[i]) / v[i];
            }
        } else {
            // An axis without motion adds a constant to the squared distance and nothing to its
            // slope, so it counts as within even when it lies outside the slab. The final clamp
            // still moves its coordinate onto the box.
            region[i] = 0;
            tanchor[i] = 2.0f;   // never reached
        }
    }

    // The squared distance's slope (halved) along the segment, walked from
    // anchor to anchor until it turns upward.
    float t = 0.0f;
    float slope = 0.0f;
    for (int i = 0; i < 3; i++)
        if (region[i] != 0)
            slope -= v2[i] * tanchor[i];
    // A slope of zero or more at the start means the distance does not fall along the segment, so
    // t stays 0.
    if (slope < 0.0f) {
        bool found = false;
        do {
            float next = 1.0f;
            for (int i = 0; i < 3; i++)
                if (tanchor[i] > t && tanchor[i] < 1.0f && tanchor[i] < next)
                    next = tanchor[i];
            float nextSlope = 0.0f;
            for (int i = 0; i < 3; i++)
                if (region[i] != 0)
                    nextSlope += v2[i] * (next - tanchor[i]);
            if (nextSlope >= 0.0f) {
                // The slope is linear between anchors, so interpolation finds its zero exactly.
                // For a slope of -4 at t = 0 and 4 at t = 1 it gives t = 0 + 4 * 1 / 8 = 0.5. The
                // divisor is positive because slope is below 0 here.
                t = t - slope * (next - t) / (nextSlope - slope);
                found = true;
                break;
            }
            for (int i = 0; i < 3; i++)
                if (tanchor[i] == next) {
                    // Exact comparison works since next was copied from an anchor, and axes
                    // crossing together all advance. After entering the slab the axis waits for
                    // its upper face; after leaving, the anchor keeps that same time and is no
                    // longer ahead of t.
                    tanchor[i] = (h[i] - s[i]) / v[i];
                    region[i]++;
                }
            t = next;
            slope = nextSlope;
        } while (t < 1.0f);
        if (!found)
            t = 1.0f;
    }

    utilAddScaled(lret, p1, t, p2p1);
    float u[3];
    for (int i = 0; i < 3; i++) {
        // Undoes the mirroring before the clamp and the rotation, so that the box point comes out
        // in the true frame.
        float x = sign[i] * (s[i] + t * v[i]);
        if (x < -h[i])
            x = -h[i];
        else if (x > h[i])
            x = h[i];
        u[i] = x;
    }
    for (int j = 0; j < 3; j++)
        bret[j] = R[4 * j] * u[0] + R[4 * j + 1] * u[1] + R[4 * j + 2] * u[2] + c[j];
}

// Returns the squared distance, not the distance, and the parameters of the nearest points through
// sOut and tOut, either of which may be null.
float ClosestSegSeg(const float* a0, const float* a1, const float* b0, const float* b1, float* sOut, float* tOut)
{
    // Q(s, t) = a s² + 2b s t + c t² + 2d s + 2e t + f over the unit square.
    float A[3], B[3], w[3];
    utilSub(A, a1, a0);
    utilSub(B, b1, b0);
    utilSub(w, a0, b0);
    const float a = utilDot(A, A), b = -utilDot(A, B), c = utilDot(B, B);
    const float d = utilDot(A, w), e = -utilDot(B, w), f = utilDot(w, w);
    const float det = fabsf(a * c - b * b);
    float s, t;
    if (det >= FLT_EPSILON) {
        // Still multiplied by det, so the range checks compare with det and the division is made
        // only when the point lies inside the square.
        s = b * e - c * d;
        t = b * d - a * e;
        if (s >= 0.0f && s <= det && t >= 0.0f && t <= det) {
            const float inv = 1.0f / det;
            s *= inv;
            t *= inv;
        } else {
            // Outside the square the least lies on the sides the unconstrained
            // least is beyond: each side's own least, the smaller one kept.
            float bestS = 0.0f, bestT = 0.0f, best = FLT_MAX;
            auto quadratic = [&](float ss, float tt) {
                return ss * (a * ss + b * tt + 2.0f * d) + tt * (b * ss + c * tt + 2.0f * e) + f;
            };
            auto tryS = [&](float ss) {   // a side s = ss: t from dQ/dt = 0
                const float tt = c > 0.0f ? utilClamp01(-(b * ss + e) / c) : 0.0f;
                const float q = quadratic(ss, tt);
                if (q < best)
                    best = q, bestS = ss, bestT = tt;
            };
            auto tryT = [&](float tt) {   // a side t = tt: s from dQ/ds = 0
                const float ss = a > 0.0f ? utilClamp01(-(b * tt + d) / a) : 0.0f;
                const float q = quadratic(ss, tt);
                if (q < best)
                    best = q, bestS = ss, bestT = tt;
            };
            if (s < 0.0f)
                tryS(0.0f);
            else if (s > det)
                tryS(1.0f);
            if (t < 0.0f)
                tryT(0.0f);
            else if (t > det)
                tryT(1.0f);
            s = bestS;
            t = bestT;
        }
    } else if (b > 0.0f) {
        // Parallel, the directions opposed: from the first segment's start.
        t = 0.0f;
        // d >= 0 means a0 is already level with or past b0 along A while B runs the other way, so
        // the two starts are nearest.
        if (d >= 0.0f) {
            s = 0.0f;
        } else if (-d <= a) {
            s = -d / a;
        } else {
            s = 1.0f;
            // The first segment stops short of b0, so its end is matched with a point on the
            // second. On the x axis, 0 to 1 against 3 to -1 gives a = 1, b = 4, d = -3, hence k =
            // -2 and t = 0.5, which is x = 1.
            const float k = a + d;
            t = -k >= b ? 1.0f : -k / b;
        }
    } else {
        // Parallel, the same way: from the first segment's end.
        t = 0.0f;
        if (-d >= a) {
            s = 1.0f;
        } else if (d <= 0.0f) {
            s = a > 0.0f ? -d / a : 0.0f;
        } else {
            s = 0.0f;
            t = d >= -b ? 1.0f : -d / b;
        }
    }
    if (sOut)
        *sOut = s;
    if (tOut)
        *tOut = t;
    // Near contact the terms of Q cancel and rounding can leave a tiny negative value; the
    // absolute value keeps the result usable under a square root.
    return fabsf(s * (a * s + b * t + 2.0f * d) + t * (b * s + c * t + 2.0f * e) + f);
}

// Solves |p + t d - c| = r in all three dimensions, so c and r describe a sphere. Returns the
// number of roots, two of them in ascending order. The parameters are in units of d, which must
// not be zero, and are not limited to a segment.
int ClipLineCircle(const float* p, const float* d, const float* c, float r, float* t)
{
    float w[3];
    utilSub(w, p, c);
    const float qa = utilDot(d, d);
    const float qb = utilDot(w, d);
    const float qc = utilDot(w, w) - r * r;
    const float disc = qb * qb - qa * qc;
    if (disc > 0.0f) {
        const float q = sqrtf(disc);
        if (fabsf(qa) >= fabsf(qc)) {
            t[0] = (-qb - q) / qa;
            t[1] = (-qb + q) / qa;
        } else if (qb >= 0.0f) {
            // The two roots from the one without cancellation.
            t[1] = -qc / (qb + q);
            t[0] = qc / (qa * t[1]);
        } else {
            // Here qb and -q have the same sign, so nothing cancels, and the other root follows
            // from the product qc / qa. With qa = 1, qb = -3, qc = 8, q is 1 and the roots are 8 /
            // 4 = 2 and 8 / 2 = 4.
            t[0] = -qc / (qb - q);
            t[1] = qc / (qa * t[0]);
        }
        return 2;
    }
    if (disc == 0.0f) {
        t[0] = -qb / qa;
        return 1;
    }
    return 0;
}

// Real roots of c0 + c1 x + c2 x², lowest coefficient first. Returns 1 with n roots, or 0 with n =
// 0. A leading coefficient within eps drops to the linear case, and a repeated root is listed
// once.
int CalcRootA(float* roots, int& n, float c0, float c1, float c2, float eps)
{
    if (fabsf(c2) > eps) {
        const float disc = utilSnap(c1 * c1 - 4.0f * c0 * c2);
        if (disc < 0.0f) {
            n = 0;
            return 0;
        }
        if (disc == 0.0f) {
            roots[0] = -c1 / (2.0f * c2);
            n = 1;
        } else {
            const float q = sqrtf(disc);
            roots[0] = (-c1 - q) / (2.0f * c2);
            roots[1] = (-c1 + q) / (2.0f * c2);
            n = 2;
        }
        return 1;
    }
    if (fabsf(c1) < eps) {
        n = 0;
        return 0;
    }
    roots[0] = -c0 / c1;
    n = 1;
    return 1;
}

// Needs room for 3 roots. Unlike the quadratic, it lists repeated roots separately: x³ - 3x + 2
// gives tau = -1 and the roots -2, 1, 1.
int CalcRootA(float* roots, int& n, float c0, float c1, float c2, float c3, float eps)
{
    if (fabsf(c3) <= eps)
        return CalcRootA(roots, n, c0, c1, c2, eps);
    const float inv = 1.0f / c3;
    if (inv != 1.0f) {
        c0 *= inv;
        c1 *= inv;
        c2 *= inv;
    }
    // The depressed cubic y³ + a y + b with x = y - offset.
    const float offset = c2 / 3.0f;
    const float a = c1 - c2 * offset;
    const float b = c0 + c2 * (2.0f * c2 * c2 - 9.0f * c1) / 27.0f;
    const float hb = 0.5f * b;
    const float disc = utilSnap(hb * hb + a * a * a / 27.0f);
    if (disc > 0.0f) {
        const float q = sqrtf(disc);
        roots[0] = utilCbrt(-hb + q) + utilCbrt(-hb - q) - offset;
        n = 1;
    } else if (disc < 0.0f) {
        // A negative discriminant forces a below 0, so the square root is real. theta lies between
        // 0 and a third of pi, which makes roots[0] the largest, roots[1] the smallest and
        // roots[2] the middle one.
        const float rho = sqrtf(-a / 3.0f);
        const float theta = atan2f(sqrtf(-disc), -hb) / 3.0f;
        const float cs = cosf(theta), sn = sinf(theta);
        const float root3 = 1.7320508f;
        roots[0] = 2.0f * rho * cs - offset;
        roots[1] = -rho * (cs + root3 * sn) - offset;
        roots[2] = -rho * (cs - root3 * sn) - offset;
        n = 3;
    } else {
        const float tau = hb >= 0.0f ? -powf(hb, 1.0f / 3.0f) : powf(-hb, 1.0f / 3.0f);
        roots[0] = 2.0f * tau - offset;
        roots[1] = -tau - offset;
        roots[2] = -tau - offset;
        n = 3;
    }
    return 1;
}

// Needs room for 4 roots, and also uses the array as scratch for the resolvent. For x⁴ - 5x² + 4
// the resolvent's first root is y = 4, so r2 = 9, R = 3 and D = E = 1, giving 2, 1, -1, -2.
int CalcRootA(float* roots, int& n, float c0, float c1, float c2, float c3, float c4, float eps)
{
    if (fabsf(c4) <= eps)
        return CalcRootA(roots, n, c0, c1, c2, c3, eps);
    const float inv = 1.0f / c4;
    if (inv != 1.0f) {
        c0 *= inv;
        c1 *= inv;
        c2 *= inv;
        c3 *= inv;
    }
    // Ferrari: one root y of the resolvent cubic splits the quartic into two
    // quadratics.
    if (!CalcRootA(roots, n, 4.0f * c0 * c2 - c1 * c1 - c3 * c3 * c0, c1 * c3 - 4.0f * c0, -c2, 1.0f, eps))
        return 0;
    // Read before n is reset, because the quartic's own roots overwrite the array from the start.
    const float y = roots[0];
    n = 0;
    const float quarter = -0.25f * c3;
    const float r2 = utilSnap(0.25f * c3 * c3 - c2 + y);
    if (r2 > 0.0f) {
        const float R = sqrtf(r2);
        const float t1 = 0.75f * c3 * c3 - r2 - 2.0f * c2;
        const float t2 = (4.0f * c3 * c2 - 8.0f * c1 - c3 * c3 * c3) / (4.0f * R);
        const float d2 = utilSnap(t1 + t2);
        const float e2 = utilSnap(t1 - t2);
        if (d2 >= 0.0f) {
            const float D = sqrtf(d2);
            roots[n++] = quarter + 0.5f * (R + D);
            roots[n++] = quarter + 0.5f * (R - D);
        }
        if (e2 >= 0.0f) {
            const float E = sqrtf(e2);
            roots[n++] = quarter + 0.5f * (E - R);
            roots[n++] = quarter - 0.5f * (E + R);
        }
    } else if (r2 == 0.0f) {
        // With R zero the division in t2 above is impossible, so the split is taken from y * y - 4
        // c0 instead; a value just below 0 is treated as rounding and gives T = 0.
        const float t2 = y * y - 4.0f * c0;
        if (t2 >= -FLT_EPSILON) {
            const float T = t2 < 0.0f ? 0.0f : 2.0f * sqrtf(t2);
            const float u = 0.75f * c3 * c3 - 2.0f * c2;
            if (u + T >= FLT_EPSILON) {
                const float D = sqrtf(u + T);
                roots[n++] = quarter + 0.5f * D;
                roots[n++] = quarter - 0.5f * D;
            }
            if (u - T >= FLT_EPSILON) {
                const float E = sqrtf(u - T);
                roots[n++] = quarter + 0.5f * E;
                roots[n++] = quarter - 0.5f * E;
            }
        }
    }
    return n > 0 ? 1 : 0;
}
