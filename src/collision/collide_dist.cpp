// Squared distances between points, segments, triangles and circles.
#include "collision/collide_dist.h"

#include <float.h>
#include <math.h>

#include "core/memory/profile.h"
#include "physics/core/collision_util.h"

// Registered for the profiler's list; nothing times itself under them.
static ProfileTag gTagDt2LnLn("COLLIDE_DT2LNLN");
static ProfileTag gTagDt2LnnLnn("COLLIDE_DT2LNNLNN");
static ProfileTag gTagDt2SgPt("COLLIDE_DT2SGPT");
static ProfileTag gTagDt2SgSg("COLLIDE_DT2SGSG");
static ProfileTag gTagDt2RtPt("COLLIDE_DT2RTPT");
static ProfileTag gTagDt2RtSg("COLLIDE_DT2RTSG");
static ProfileTag gTagDt2RtRt("COLLIDE_DT2RTRT");
static ProfileTag gTagDt2PmPt("COLLIDE_DT2PMPT");
static ProfileTag gTagDt2PmSg("COLLIDE_DT2PMSG");
static ProfileTag gTagDt2BxPt("COLLIDE_DT2BXPT");
static ProfileTag gTagDt2BxLn("COLLIDE_DT2BXLN");
static ProfileTag gTagDt2BxSg("COLLIDE_DT2BXSG");
static ProfileTag gTagDt2SpSg("COLLIDE_DT2SPSG");

namespace {

inline CVector distVector(const float* p)
{
    return CVector(p[0], p[1], p[2]);
}

inline float distClamp01(float x)
{
    return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
}

// Too small a triangle to measure against: a short side or twice its area
// below about 3.5e-4.
bool distDegenerate(const CVector& e0, const CVector& e1)
{
    const float a = e0.lengthSq(), b = e0 * e1, c = e1.lengthSq();
    return a <= FLT_EPSILON || c <= FLT_EPSILON || fabsf(a * c - b * b) <= FLT_EPSILON;
}

} // namespace

float dt2SGPT(const float* a, const float* d, const float* p, float* s)
{
    const CVector D = distVector(d);
    const CVector w = distVector(p) - distVector(a);
    const float k = w * D;
    float param;
    float result;
    if (k <= 0.0f) {
        param = 0.0f;
        result = w.lengthSq();
    } else if (k >= D.lengthSq()) {
        param = 1.0f;
        result = (w - D).lengthSq();
    } else {
        param = k / D.lengthSq();
        result = (w - D * param).lengthSq();
    }
    if (s)
        *s = param;
    return result;
}

float dt2SGSG(const float* a0, const float* d0, const float* a1, const float* d1, float* sOut, float* tOut)
{
    const CVector A0 = distVector(a0), D0 = distVector(d0), A1 = distVector(a1), D1 = distVector(d1);
    const CVector w = A1 - A0;
    const float L0 = D0.lengthSq(), L1 = D1.lengthSq(), B = D0 * D1;
    const float E0 = w * D0, E1 = w * D1;
    const float det = L0 * L1 - B * B;
    float s = 0.0f, t = 0.0f;
    if (det > FLT_EPSILON * L0 * L1) {
        s = (E0 * L1 - E1 * B) / det;
        t = (E0 * B - E1 * L0) / det;
        if (!(s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f)) {
            // The least lies on a side of the square that the unconstrained
            // one is beyond; on each such side the other parameter is the
            // side's own least, clamped.
            float best = FLT_MAX, bestS = 0.0f, bestT = 0.0f;
            auto consider = [&](float ss, float tt) {
                const float dist = (A0 + D0 * ss - A1 - D1 * tt).lengthSq();
                if (dist < best)
                    best = dist, bestS = ss, bestT = tt;
            };
            if (s < 0.0f || s > 1.0f) {
                const float ss = s < 0.0f ? 0.0f : 1.0f;
                consider(ss, distClamp01((ss * B - E1) / L1));
            }
            if (t < 0.0f || t > 1.0f) {
                const float tt = t < 0.0f ? 0.0f : 1.0f;
                consider(distClamp01((tt * B + E0) / L0), tt);
            }
            s = bestS;
            t = bestT;
        }
    } else {
        // Parallel: the ends and the ends' projections, the first strictly
        // nearer one kept.
        const float ww = w.lengthSq();
        float best = FLT_MAX;
        auto consider = [&](float ss, float tt, float dist) {
            if (dist < best)
                best = dist, s = ss, t = tt;
        };
        auto between = [&](float ss, float tt) { return (A0 + D0 * ss - A1 - D1 * tt).lengthSq(); };
        if (B >= 0.0f) {
            if (E1 <= -L1 || E0 < 0.0f)
                consider(0.0f, 1.0f, ww + 2.0f * E1 + L1);
            if (E0 > L0 || B < E1)
                consider(1.0f, 0.0f, ww - 2.0f * E0 + L0);
        } else {
            if (B - E1 > L1 || E0 > L0 - B)
                consider(1.0f, 1.0f, (A1 + D1 - A0 - D0).lengthSq());
            if (E0 < 0.0f || E1 > 0.0f)
                consider(0.0f, 0.0f, ww);
        }
        if (-L1 <= E1 && E1 <= 0.0f)
            consider(0.0f, -E1 / L1, ww - E1 * E1 / L1);
        if (E1 <= B && B <= E1 + L1) {
            const float tt = (B - E1) / L1;
            consider(1.0f, tt, between(1.0f, tt));
        }
        if (0.0f <= E0 && E0 <= L0)
            consider(E0 / L0, 0.0f, ww - E0 * E0 / L0);
        if (-B <= E0 && E0 <= L0 - B) {
            const float ss = (E0 + B) / L0;
            consider(ss, 1.0f, between(ss, 1.0f));
        }
    }
    if (sOut)
        *sOut = s;
    if (tOut)
        *tOut = t;
    return (A0 + D0 * s - A1 - D1 * t).lengthSq();
}

float dt2TRPT(const SCollisionTri& tri, const float* p, float* uOut, float* vOut)
{
    const CVector P = distVector(p);
    const CVector w = P - tri.v0;
    const CVector E0 = tri.v1 - tri.v0, E1 = tri.v2 - tri.v0, E2 = tri.v2 - tri.v1;
    if (w.lengthSq() <= FLT_EPSILON) {
        if (uOut)
            *uOut = 0.0f;
        if (vOut)
            *vOut = 0.0f;
        return w.lengthSq();
    }
    if (distDegenerate(E0, E1))
        return -FLT_MAX;
    const float a = E0.lengthSq(), b = E0 * E1, c = E1.lengthSq();
    const float det = fabsf(a * c - b * b);
    const float d0 = w * E0, d1 = w * E1;
    // The unclamped (u, v), times det, name the region of the plane.
    const float sigma = c * d0 - b * d1, tau = a * d1 - b * d0;
    float u, v;
    if (sigma + tau <= det) {
        if (tau >= 0.0f) {
            if (sigma >= 0.0f) {
                u = sigma / det;
                v = tau / det;
            } else {
                u = 0.0f;
                v = distClamp01(d1 / c);
            }
        } else {
            u = distClamp01(d0 / a);
            v = sigma >= 0.0f || d0 > 0.0f ? 0.0f : distClamp01(d1 / c);
        }
    } else {
        const float e2 = E2.lengthSq();
        if (tau >= 0.0f) {
            const float k = (tri.v2 - P) * E2;
            u = distClamp01(k / e2);
            if (sigma < 0.0f && k <= 0.0f)
                v = distClamp01(d1 / c);
            else
                v = distClamp01((e2 - k) / e2);
        } else {
            const float k = (P - tri.v1) * E2;
            if (k > 0.0f) {
                v = distClamp01(k / e2);
                u = distClamp01((e2 - k) / e2);
            } else {
                v = 0.0f;
                u = distClamp01(d0 / a);
            }
        }
    }
    if (uOut)
        *uOut = u;
    if (vOut)
        *vOut = v;
    return (w - E0 * u - E1 * v).lengthSq();
}

float dt2TRSG(const SCollisionTri& tri, const float* a, const float* d, float* uOut, float* vOut, float* sOut)
{
    const CVector A = distVector(a), D = distVector(d);
    if (D.lengthSq() <= FLT_EPSILON) {
        if (sOut)
            *sOut = 0.0f;
        return dt2TRPT(tri, a, uOut, vOut);
    }
    const CVector E0 = tri.v1 - tri.v0, E1 = tri.v2 - tri.v0;
    if (distDegenerate(E0, E1))
        return -FLT_MAX;
    const CVector w = A - tri.v0;
    float u = 0.0f, v = 0.0f, s = 0.0f;
    float best;
    if (w.lengthSq() <= FLT_EPSILON) {
        best = w.lengthSq();
    } else {
        // Does the segment pass through the triangle?
        const CVector q = D.crossProduct(E1);
        const float det = q * E0;
        bool crosses = false;
        if (fabsf(det) > FLT_EPSILON) {
            const CVector r = w.crossProduct(E0);
            const float cu = (q * w) / det, cv = (r * D) / det, cs = (r * E1) / det;
            if (cu >= 0.0f && cv >= 0.0f && cu + cv <= 1.0f && cs >= 0.0f && cs <= 1.0f) {
                u = cu, v = cv, s = cs;
                crosses = true;
            }
        }
        best = 0.0f;
        if (!crosses) {
            // The nearest of the edges the segment reaches beyond and the
            // ends that lie over the triangle.
            best = FLT_MAX;
            const CVector n = tri.normal();
            const CVector end = A + D;
            const CVector corner[3] = { tri.v0, tri.v1, tri.v2 };
            float inside[2][3];   // each end against the three inward edge planes
            for (int e = 0; e < 3; e++) {
                const CVector m = n.crossProduct(corner[(e + 1) % 3] - corner[e]);
                inside[0][e] = m * (A - corner[e]);
                inside[1][e] = m * (end - corner[e]);
            }
            auto edgeCandidate = [&](int plane, const CVector& from, const CVector& along, int edge) {
                if (!(inside[0][plane] <= FLT_EPSILON || inside[1][plane] <= FLT_EPSILON))
                    return;
                float ss, tt;
                const float dist = dt2SGSG(a, d, &from.x, &along.x, &ss, &tt);
                if (!(dist < best))
                    return;
                best = dist;
                s = ss;
                if (edge == 0)
                    u = tt, v = 0.0f;
                else if (edge == 1)
                    u = 1.0f - tt, v = tt;
                else
                    u = 0.0f, v = tt;
            };
            edgeCandidate(0, tri.v0, E0, 0);
            edgeCandidate(1, tri.v1, tri.v2 - tri.v1, 1);
            edgeCandidate(2, tri.v0, E1, 2);
            for (int k = 0; k < 2; k++) {
                if (!(inside[k][0] > -FLT_EPSILON && inside[k][1] > -FLT_EPSILON && inside[k][2] > -FLT_EPSILON))
                    continue;
                float pu, pv;
                const CVector p = k == 0 ? A : end;
                const float dist = dt2TRPT(tri, &p.x, &pu, &pv);
                if (dist < best) {
                    best = dist;
                    u = pu, v = pv, s = (float)k;
                }
            }
        }
    }
    if (uOut)
        *uOut = u;
    if (vOut)
        *vOut = v;
    if (sOut)
        *sOut = s;
    return best;
}

float dt2CIPT(const float* c, const float* R, float r, float px, float py, float pz, float* q)
{
    const CVector N(R[1], R[5], R[9]);
    const CVector C = distVector(c);
    const CVector w = CVector(px, py, pz) - C;
    const float k = w * N;
    const CVector wPerp = w - N * k;
    const float perpSq = wPerp.lengthSq();
    if (perpSq <= FLT_EPSILON) {
        // On the axis every circle point is as near.
        if (q)
            q[0] = q[1] = q[2] = FLT_MAX;
        return r * r + k * k;
    }
    const CVector Q = C + wPerp * (r / sqrtf(perpSq));
    if (q) {
        q[0] = Q.x;
        q[1] = Q.y;
        q[2] = Q.z;
    }
    return (CVector(px, py, pz) - Q).lengthSq();
}

float dt2CISG(const float* c, const float* R, float r, const float* a, const float* d, float* q, float* t)
{
    const CVector N(R[1], R[5], R[9]);
    const CVector A = distVector(a), D = distVector(d);
    const CVector w = A - distVector(c);
    const float e = D * N, f = w * N, g = w * D, h = g - e * f;
    const float DD = D.lengthSq(), k = DD - e * e, m = w.lengthSq() - f * f;
    // The stationary points of the distance along the line: the real roots
    // of (g + DD t)² (m + 2h t + k t²) - r² (h + k t)².
    const float r2 = r * r;
    float roots[5];   // the quartic's four and the point nearest the axis
    int count = 0;
    CalcRootA(roots, count, g * g * m - r2 * h * h, 2.0f * g * DD * m + 2.0f * g * g * h - 2.0f * r2 * h * k,
              g * g * k + DD * DD * m + 4.0f * g * DD * h - r2 * k * k, 2.0f * DD * DD * h + 2.0f * g * DD * k,
              DD * DD * k, 1.1920929e-5f);
    // A line parallel to the circle's plane has a double root where it
    // passes nearest the axis (the quartic is then (g + DD t)² times the
    // in-plane distance less r²), and rounding in the quartic's solution
    // can lose it, and with it the rim point nearest a line beyond the rim.
    // That point of the line is always a candidate; any candidate is
    // measured exactly, so one more can only bring the answer nearer.
    if (k > FLT_EPSILON * DD)
        roots[count++] = -h / k;
    float best = FLT_MAX;
    for (int i = 0; i < count; i++) {
        const float tt = distClamp01(roots[i]);
        const CVector p = A + D * tt;
        float circlePoint[3];
        const float dist = dt2CIPT(c, R, r, p.x, p.y, p.z, circlePoint);
        if (dist < best) {
            best = dist;
            if (t)
                *t = tt;
            if (q) {
                q[0] = circlePoint[0];
                q[1] = circlePoint[1];
                q[2] = circlePoint[2];
            }
        }
    }
    return best;
}
