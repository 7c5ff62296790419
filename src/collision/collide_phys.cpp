// Contact results: every penetration test hands its contacts here, where a
// contact is refused, merged with one held, appended, or given the slot of
// the one that adds least to the spread of a full list. And the two sweeps
// of a moving tube's side, against a sphere and against a segment with a
// radius, that moving capsules and cylinders are built on.
#include <float.h>
#include <math.h>
#include <string.h>

#include "collision/collide_capsule.h"
#include "collision/collision_info.h"

namespace {

// The largest result list a query of the program carries.
const int kMaxCandidates = 64;

struct SCandidate {
    int slot;          // the result it stands for; -1 the new contact
    CVector point;     // projected onto the group's plane
    float depth;
    bool keep;
};

// The engine's fast inverse square root, without refinement.
float fastInvSqrt(float x)
{
    const u32 kInvShift = 0x5F400000u;
    u32 bits;
    memcpy(&bits, &x, 4);
    bits = kInvShift - (bits >> 1);
    float r;
    memcpy(&r, &bits, 4);
    return r;
}

} // namespace

bool SCollisionInfoPhys::createResult(float px, float py, float pz, float nx, float ny, float nz, float depth,
                                      const SCollisionTri* tri, float tIn, float tOut, const char*)
{
    const CVector P(px, py, pz), N(nx, ny, nz);
    if (!(fabsf(N * N - 1.0f) < 0.001f))
        return false;
    if (!(px >= -32767.0f && px <= 32767.0f && py >= -32767.0f && py <= 32767.0f && pz >= -32767.0f &&
          pz <= 32767.0f))
        return false;
    const int n = resultCount;
    const int cap = resultCapacity;
    // The same contact again: the deeper depth stays.
    for (int i = 0; i < n; i++) {
        SCollisionResult& r = resultList[i];
        if ((P - r.point).lengthSq() <= 1e-4f && N * r.normal >= 0.999992f) {
            if (depth > r.depth)
                r.depth = depth;
            return true;
        }
    }
    int slot = -1;
    auto fill = [&](int at) {
        if (at < 0 || at >= cap)
            return false;
        SCollisionResult& r = resultList[at];
        r.reset();
        r.context = context;
        r.setTriangle(tri);
        r.point = P;
        r.normal = N;
        r.depth = depth;
        r.tIn = tIn;
        r.tOut = tOut;
        if (at >= resultCount)
            resultCount = at + 1;
        return true;
    };
    if (n < 2 && n < cap)
        return fill(n);
    if (cap > kMaxCandidates - 1)
        return false;

    // The group: held results with a normal like the new one's, then it.
    SCandidate group[kMaxCandidates];
    int g = 0;
    CVector normalSum(0.0f, 0.0f, 0.0f), pointSum(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < n; i++)
        if (N * resultList[i].normal > 0.95f) {
            group[g++] = SCandidate{ i, resultList[i].point, resultList[i].depth, false };
            normalSum += resultList[i].normal;
            pointSum += resultList[i].point;
        }
    group[g++] = SCandidate{ -1, P, depth, false };
    normalSum += N;
    pointSum += P;
    CVector A = normalSum;
    collide_Normalize(A);
    const CVector K = pointSum * (1.0f / (float)g);

    if (g <= 2) {
        if (n < cap)
            return fill(n);
        if (g == 2) {
            if (resultList[group[0].slot].depth > depth)
                return false;
            return fill(group[0].slot);
        }
        if (n == 1) {
            if (resultList[0].depth >= depth)
                return false;
            return fill(0);
        }
        // The closest pair of held results gives up its shallower one.
        int bi = 0, bj = 1;
        float best = FLT_MAX;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                if (i == j)
                    continue;
                const float d = (resultList[i].point - resultList[j].point).lengthSq();
                if (d < best) {
                    best = d;
                    bi = i;
                    bj = j;
                }
            }
        slot = resultList[bi].depth < resultList[bj].depth ? bi : bj;
        return fill(slot);
    }

    // A large group keeps the contacts that spread it most.
    const float plane = A * K;
    for (int i = 0; i < g; i++)
        group[i].point = group[i].point - A * (A * group[i].point - plane);
    int far = 0;
    float farDistance = -1.0f;
    for (int i = 0; i < g; i++) {
        const float d = (group[i].point - K).lengthSq();
        if (d > farDistance) {
            farDistance = d;
            far = i;
        }
    }
    group[far].keep = true;
    int deepest = 0, second = -1;
    for (int i = 1; i < g; i++) {
        if (group[i].depth >= group[deepest].depth) {
            second = deepest;
            deepest = i;
        } else if (second < 0 || group[i].depth > group[second].depth) {
            second = i;
        }
    }
    if (second < 0)
        second = deepest == 0 ? 1 : 0;
    if (group[deepest].depth > group[second].depth + 0.01f)
        group[deepest].keep = true;
    const CVector u = K - group[far].point;
    if (u.lengthSq() < 1e-4f) {
        if (group[deepest].slot == -1)
            return fill(group[second].slot);
        return true;
    }
    int opposite = -1;
    float oppositeValue = u * K;
    for (int i = 0; i < g; i++) {
        const float v = u * group[i].point;
        if (v > oppositeValue) {
            oppositeValue = v;
            opposite = i;
        }
    }
    if (opposite >= 0) {
        group[opposite].keep = true;
        CVector s = A.crossProduct(group[far].point - group[opposite].point);
        s = s * fastInvSqrt(s.lengthSq());
        const float c = s * K;
        int most = -1, least = -1;
        float mostValue = c + 0.01f, leastValue = c - 0.01f;
        for (int i = 0; i < g; i++) {
            const float v = s * group[i].point;
            if (v > mostValue) {
                mostValue = v;
                most = i;
            }
            if (v < leastValue) {
                leastValue = v;
                least = i;
            }
        }
        if (most >= 0)
            group[most].keep = true;
        if (least >= 0)
            group[least].keep = true;
    }
    const int added = g - 1;   // the new contact is last
    if (!group[added].keep)
        return true;
    for (int i = 0; i < added; i++)
        if (!group[i].keep)
            return fill(group[i].slot);
    if (n < cap)
        return fill(n);
    // Every one is kept: of the closest pair, one goes.
    int pa = 0, pb = 1;
    float best = FLT_MAX;
    for (int i = 0; i < g; i++)
        for (int j = i + 1; j < g; j++) {
            const float d = (group[i].point - group[j].point).lengthSq();
            if (d < best) {
                best = d;
                pa = i;
                pb = j;
            }
        }
    int goes;
    if (pa == deepest && group[pa].depth > 0.1f && group[pb].depth < 0.5f * group[pa].depth) {
        goes = pb;
    } else if (pb == deepest && group[pb].depth > 0.1f && group[pa].depth < 0.5f * group[pb].depth) {
        goes = pa;
    } else {
        auto nearest = [&](int k) {
            float d = (group[k].point - K).lengthSq();
            for (int i = 0; i < g; i++)
                if (i != k)
                    d = fminf(d, (group[k].point - group[i].point).lengthSq());
            return d;
        };
        goes = nearest(pa) < nearest(pb) ? pa : pb;
    }
    if (group[goes].slot == -1)
        return true;
    return fill(group[goes].slot);
}

// ---- Tube sweeps ----------------------------------------------------------------------------------

bool CCollisionInfo::tubeSweepSphere(const SCollisionTube& tube, const SBaseSphere& sphere)
{
    if (tube.radius + sphere.radius <= FLT_EPSILON || tube.halfLength <= FLT_EPSILON)
        return false;
    const CVector& m = delta;
    // The sphere's centre moves by -m as the tube sees it.
    float t0, t1;
    if (!contactTubeLn(tube, sphere.radius, sphere.centre, -m, t0, t1) || (t0 < 0.0f && t1 < 0.0f))
        return false;
    const float tHit = t0 < tMin ? t1 : t0;
    if (tHit > 1.0f || tHit >= t || tHit < tMin)
        return false;
    const CVector o = tube.origin + m * tHit;
    const CVector v = sphere.centre - o;
    const float s = tube.axis * v;
    // The round or flat ends are the callers' business.
    if (!(s >= 0.0f && s <= 2.0f * tube.halfLength))
        return false;
    CVector n = tube.axis * s - v;   // from the sphere's centre to the axis
    collide_Normalize(n);
    if (n * motionDir >= 0.0f)
        return false;
    SCollisionResult* res = recordHit(tHit);
    res->point = o + tube.axis * s - n * tube.radius;
    res->normal = n;
    res->depth = t >= 1.0f ? 0.0f : -(n * m) * (1.0f - t);
    res->tIn = t;
    res->tOut = FLT_MAX;
    res->setTriangle(currentTri);
    return true;
}

bool CCollisionInfo::tubeSweepTube(const SCollisionTube& tube, const CVector& a, const CVector& b, float r)
{
    const CVector e = a - b;
    const CVector& d = tube.delta;
    const CVector& m = delta;
    const CVector k = d.crossProduct(e);
    const float kk = k.lengthSq();
    if (kk < 1e-6f)
        return false;   // parallel lines: the end spheres and faces answer
    // The gap between the two axis lines lies along k and changes linearly
    // as the tube's line moves: w(tau) = w0 + tau dw.
    const float inv = 1.0f / kk;
    const CVector w0 = k * (((tube.origin - b) * k) * inv);
    const CVector dw = k * ((m * k) * inv);
    const float A = dw.lengthSq();
    if (A < 1e-6f)
        return false;
    const float B = 2.0f * (w0 * dw);
    const float R = r + tube.radius;
    const float c0 = w0.lengthSq() - R * R;
    const float disc = B * B - 4.0f * A * c0;
    if (disc <= 0.0f)
        return false;
    const float tau = (-B - sqrtf(disc)) / (2.0f * A);
    if (tau > 1.0f || tau >= t || tau < tMin)
        return false;
    // The closest points of the two lines then must lie on both segments.
    const CVector o = tube.origin + m * tau;
    const CVector p = b - o;
    const float sigma = (p.crossProduct(e) * k) * inv;
    const float upsilon = (p.crossProduct(d) * k) * inv;
    if (!(sigma >= 0.0f && sigma <= 1.0f && upsilon >= 0.0f && upsilon <= 1.0f))
        return false;
    const CVector ps = b + e * upsilon;
    CVector n = o + d * sigma - ps;   // from the static segment to the tube
    collide_Normalize(n);
    SCollisionResult* res = recordHit(tau);
    res->normal = n;
    res->point = ps + n * r;
    res->setTriangle(currentTri);
    res->depth = t >= 1.0f ? 0.0f : -(m * n) * (1.0f - t);
    return true;
}
