// The sphere's tests: the moving sphere swept against a triangle, its edges
// and corners, and the static sphere against a triangle, a sphere and a
// capsule.
#include <float.h>
#include <math.h>

#include "collision/collide_capsule.h"
#include "collision/collide_dist.h"
#include "collision/collision_info.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"

// Sweeps a moving sphere against triangles and tests a static one for overlap, answering non-zero
// when a result was recorded. A swept triangle passes cheap rejects first, then its face, then its
// open edges as tubes of no thickness and its flagged corners as spheres of no radius. Sweeps
// share the query's time t, which hits must beat, and currentTri, which lets the tube and sphere
// tests name the triangle they work for. For one primitive type, a sweep that finds no contact may
// fall back on the static triangle test.
static ProfileTag gTagSpherePenetrateTriangle("CCoInfo_spherePenetrateTriangle_main");

namespace {

// The answer of a static sphere overlapping a shape whose nearest point to
// the sphere's centre is base, radius from its surface: the normal from
// base out to the centre (the way the query sphere moves to separate; out
// along y when the two coincide), the point on the shape's surface, the
// depth reach - their distance.
void recordSphereOverlap(CCollisionInfo& q, const CVector& base, const CVector& centre, float radius, float reach)
{
    SCollisionResult* res = q.nextResult();
    if (!res)
        GTFO("Invalid interesection point.\n");
    res->context = q.context;
    CVector n = centre - base;
    float length = collide_Normalize(n);
    // Coincident centres leave no direction to normalise, so the depth becomes the whole reach.
    // Otherwise a reach of 3 with centres 2 apart gives a depth of 1.
    if (length <= 0.0f) {
        n = CVector(0.0f, 1.0f, 0.0f);
        length = 0.0f;
    }
    res->point = base + n * radius;
    res->normal = n;
    res->depth = reach - length;
}

} // namespace

SCollisionResult* CCollisionInfo::recordHit(float tHit)
{
    // The time is updated before the result is taken, and the sweeps read t again after this
    // returns: their depth and tIn use the updated time.
    updateIntersectT(tHit);
    SCollisionResult* r = nextResult();
    if (!r)
        GTFO("Invalid interesection point.\n");
    r->context = context;
    return r;
}

SCollisionResult* CCollisionInfo::recordTriangleHit(float tHit, const CVector& point, const CVector& normal,
                                                    const SCollisionTri& tri)
{
    SCollisionResult* r = recordHit(tHit);
    r->point = point;
    r->normal = normal;
    r->copyTriangle(tri);
    return r;
}

int CCollisionInfo::sphereSweepTriangle(const SCollisionSphere& sphere, const SCollisionTri& tri)
{
    // Only triangles the swept sphere's box reaches.
    CBoundingBox3D b;
    b.setToPoint(tri.v0);
    b.add(tri.v1);
    b.add(tri.v2);
    // The widest gap over the three axes. Gaps of -2, 0.5 and -1 give 0.5, so one separated axis
    // is enough to reject; boxes that merely touch are rejected too.
    const float gap = fmaxf(fmaxf(fmaxf(rejectBox.min.x - b.max.x, b.min.x - rejectBox.max.x),
                                  fmaxf(rejectBox.min.y - b.max.y, b.min.y - rejectBox.max.y)),
                            fmaxf(rejectBox.min.z - b.max.z, b.min.z - rejectBox.max.z));
    if (!(gap < 0.0f))
        return 0;
    const CVector n = tri.normal();
    // The cosine between motion and normal. What is left of n after removing that part has squared
    // length 1 - k * k, so k = -0.6 compares 0.64 with sweepScale.
    const float k = motionDir * n;
    // The floor probe can leave out steep faces (nothing with the default).
    if (purpose == 8 && (n - motionDir * k).lengthSq() >= sweepScale)
        return 0;
    // Triangles are one-sided: motion along the plane or out of its front cannot hit. This also
    // keeps the mn passed on from being positive.
    if (k >= 0.0f)
        return 0;
    return sphereSweepTriangle_passedTrivialReject(sphere, tri, k * motionLength);
}

int CCollisionInfo::sphereSweepTriangle_passedTrivialReject(const SCollisionSphere& sphere, const SCollisionTri& tri,
                                                             float mn)
{
    const CVector& c = sphere.centre;
    const float r = sphere.radius;
    const CVector n = tri.normal();
    const CVector& m = delta;
    const float s = (c - tri.v0) * n;
    if (s < 0.0f)
        return 0;
    if (s > r && mn > FLT_EPSILON)
        return 0;
    // Solves s + mn * time = r. With s = 5, r = 1 and mn = -8 the plane is touched at 0.5; a
    // sphere already reaching through the plane gets a negative time.
    const float tHit = (r - s) / mn;
    // From the front, no edge or corner can be touched before the plane is, so a plane time that
    // is too late rules out the whole triangle.
    if (tHit >= t || tHit > 1.0f)
        return primitiveType == eCollisionPrimitiveReserved19 ? spherePenetrateTrianglePhys(sphere, tri) : 0;

    CVector edgeDir[3];
    // A negative length marks an edge not yet worked out. The face loop may stop early, so the
    // edge loop fills in only what is still needed.
    float edgeLength[3] = { -1.0f, -1.0f, -1.0f };
    auto edge = [&](int e) {
        if (edgeLength[e] < 0.0f) {
            edgeDir[e] = tri.vertex((e + 1) % 3) - tri.vertex(e);
            edgeLength[e] = collide_Normalize(edgeDir[e]);
        }
    };
    if (tHit > tMin) {
        // The face: where the sphere first touches the plane.
        const CVector p = c + m * tHit - n * r;
        bool onFace = true;
        for (int e = 0; e < 3 && onFace; e++) {
            edge(e);
            // q lies in the plane and points inward, so d is the signed distance from the edge,
            // negative outside. For n = (0,0,1) and an edge along x, q is along y.
            const CVector q = n.crossProduct(edgeDir[e]);
            const float d = q * (p - tri.vertex(e));
            if (d < -FLT_EPSILON) {
                // Outside an edge flagged in bits 0 to 2, or moving back inward, the sphere may
                // still strike an edge or corner, so the search goes on below.
                if ((tri.flags & (1u << e)) || q * m >= 0.0f)
                    onFace = false;
                else
                    return 0;   // it leaves across a shared edge: the neighbour answers
            } else if (d <= FLT_EPSILON && tri.edgeGoesToNeighbour(e)) {
                return 0;
            }
        }
        if (onFace) {
            SCollisionResult* res = recordTriangleHit(tHit, p, n, tri);
            if (primitiveType == eCollisionPrimitiveReserved19) {
                // The motion left after the hit, measured into the plane: mn = -8 and t = 0.5 give
                // 4.
                res->depth = t >= 1.0f ? 0.0f : -mn * (1.0f - t);
                res->tIn = t;
                res->tOut = FLT_MAX;
            }
            return 1;
        }
    }

    // The edges and the corners.
    currentTri = &tri;
    int hit = 0;
    for (int e = 0; e < 3; e++) {
        if (tri.edgeGoesToNeighbour(e))
            continue;
        edge(e);
        if (edgeLength[e] <= FLT_EPSILON)
            continue;
        const CVector q = n.crossProduct(edgeDir[e]);
        const float a = q * (c - tri.vertex(e));
        const float b = q * (c + m - tri.vertex(e));
        // Start and end both lie more than r outside the same edge, so the path between them does
        // too. With r = 1, a = -3 and b = -1.5 end the test, while b = 0.5 would not.
        if (a < -r && b < -r) {
            currentTri = nullptr;
            return 0;
        }
        // A centre that stays inside this edge for the whole motion cannot meet it first, so the
        // edge is skipped.
        if (a < FLT_EPSILON || b < FLT_EPSILON) {
            SCollisionTube tube;
            tube.origin = tri.vertex(e);
            tube.delta = tri.vertex((e + 1) % 3) - tri.vertex(e);
            tube.axis = edgeDir[e];
            tube.halfLength = 0.5f * edgeLength[e];
            tube.radius = tube.radiusSq = 0.0f;
            hit |= sphereSweepTube(sphere, tube);
        }
    }
    // Bits 3 to 5 flag the corners. Each later hit must beat the t left by earlier ones, so one
    // triangle may record several results.
    for (int k = 0; k < 3; k++)
        if (tri.flags & (8u << k))
            hit |= sphereSweepSphere(sphere, tri.vertex(k), 0.0f);
    // Cleared on both ways out, as later sweeps would otherwise attach this triangle to their
    // results.
    currentTri = nullptr;
    if (!hit && tHit <= tMin && primitiveType == eCollisionPrimitiveReserved19)
        return spherePenetrateTrianglePhys(sphere, tri);
    return hit;
}

int CCollisionInfo::sphereSweepTube(const SBaseSphere& sphere, const SCollisionTube& tube)
{
    const float r = sphere.radius;
    if (tube.radius + r <= FLT_EPSILON || tube.halfLength <= FLT_EPSILON)
        return 0;
    float t0, t1;
    if (!contactTubeLn(tube, r, sphere.centre, delta, t0, t1) || (t0 < 0.0f && t1 < 0.0f))
        return 0;
    // If the first time lies before tMin the second is tried; the n * delta test below drops it
    // when the sphere is moving away there.
    const float tHit = t0 < tMin ? t1 : t0;
    if (tHit > 1.0f || tHit >= t || tHit < tMin)
        return 0;
    const CVector x = sphere.centre + delta * tHit;
    const CVector w = x - tube.origin;
    const float s = w * tube.axis;
    // The contact was found on an endless line. Beyond either end of the edge it is refused, which
    // leaves those places to the corner tests.
    if (!(s >= 0.0f && s <= 2.0f * tube.halfLength))
        return 0;
    CVector n = w - tube.axis * s;
    collide_Normalize(n);
    if (n * delta >= 0.0f)
        return 0;
    SCollisionResult* res = recordHit(tHit);
    res->point = x - n * r;
    res->normal = n;
    res->depth = t >= 1.0f ? 0.0f : -(n * delta) * (1.0f - t);
    res->tIn = t;
    res->tOut = FLT_MAX;
    res->setTriangle(currentTri);
    return 1;
}

int CCollisionInfo::sphereSweepSphere(const SBaseSphere& sphere, const CVector& centre, float radius)
{
    const CVector& c = sphere.centre;
    const CVector d = centre - c;
    const float R = sphere.radius + radius;
    const float k = d * motionDir;
    float tHit;
    if (d.lengthSq() < R * R) {
        // Touching at the start answers 0, but never over an earlier hit
        // already held (one behind the start): the query's time only falls.
        if (!(0.0f < t))
            return 0;
        tHit = 0.0f;
    } else {
        if (k < FLT_EPSILON || motionLengthSq < FLT_EPSILON)
            return 0;
        // The squared half chord of the path through a sphere of radius R. With d 5 long straight
        // ahead and R = 1, D is 1 and dist is 4; a motion of 8 then hits at 0.5. A grazing path, D
        // = 0, is a miss.
        const float D = k * k + R * R - d.lengthSq();
        if (D <= 0.0f)
            return 0;
        const float dist = k - sqrtf(D);
        // Compared as distances, so the division waits until the hit is accepted.
        if (!(tMin * motionLength < dist && dist <= motionLength && dist < t * motionLength))
            return 0;
        tHit = dist / motionLength;
    }
    SCollisionResult* res = recordHit(tHit);
    CVector n = c + delta * tHit - centre;
    const float length = collide_Normalize(n);
    // Nearly coincident centres give no usable normal, so the reverse of the motion stands in.
    if (length >= 1e-5f) {
        res->normal = n;
        res->point = centre + n * radius;
        res->depth = t >= 1.0f ? 0.0f : -(delta * n) * (1.0f - t);
    } else if (motionLength >= FLT_EPSILON) {
        res->normal = -motionDir;
        res->point = centre - motionDir * radius;
        res->depth = motionLength + radius;
    } else {
        // Coincident centres and no motion: any point on the other sphere.
        res->normal = CVector(0.0f, 0.0f, 1.0f);
        res->point = centre + CVector(0.0f, 0.0f, radius);
        res->depth = radius;
    }
    res->tIn = t;
    res->tOut = FLT_MAX;
    res->setTriangle(currentTri);
    return 1;
}

int SCollisionInfoPhys::spherePenetrateTrianglePhys(const SCollisionSphere& sphere, const SCollisionTri& tri)
{
    PROFILE_ENTER(gTagSpherePenetrateTriangle);
    const CVector& c = sphere.centre;
    const CVector n = tri.normal();
    const float s = (c - tri.v0) * n;
    // Each early return must close the profile scope opened above. A centre on or behind the plane
    // gives no result.
    if (s > sphere.radius || s <= 0.0f) {
        PROFILE_EXIT(gTagSpherePenetrateTriangle);
        return 0;
    }
    float u = 0.0f, v = 0.0f;
    const float d2 = dt2TRPT(tri, &c.x, &u, &v);
    // Written as a negation so that a NaN distance is refused as well.
    if (d2 > sphere.radiusSq || !(d2 >= 0.0f)) {
        PROFILE_EXIT(gTagSpherePenetrateTriangle);
        return 0;
    }
    const float depth = sphere.radius - sqrtf(d2);
    const CVector q = tri.v0 + (tri.v1 - tri.v0) * u + (tri.v2 - tri.v0) * v;
    CVector w = c - q;
    bool useFace = w.lengthSq() <= CCollisionInfo::kLengthTolSq;
    if (!useFace) {
        collide_Normalize(w);
        if (w * n > kNormalTol) {
            useFace = true;
        } else {
            // The feature the closest point lies on decides.
            int bit = -1;
            // Corners come before the edges they end, since u = 0 and v = 0 also fits two edges.
            // The comparisons with 0 and 1 are exact; only the sum u + v is given slack for
            // rounding.
            if (u == 0.0f && v == 0.0f)
                bit = 3;
            else if (u == 0.0f && v == 1.0f)
                bit = 5;
            else if (u == 0.0f)
                bit = 2;
            else if (u == 1.0f)
                bit = 4;
            else if (v == 0.0f)
                bit = 0;
            else if (u + v > 0.9999881f)
                bit = 1;
            // An unflagged edge or corner answers with the face normal instead of its own slanted
            // one. A closest point inside the face leaves bit at -1 and keeps w.
            if (bit >= 0 && !(tri.flags & (1u << bit)))
                useFace = true;
        }
    }
    if (useFace)
        createResult(c.x - s * n.x, c.y - s * n.y, c.z - s * n.z, n.x, n.y, n.z, depth, &tri, 0.0f, 1.0f, nullptr);
    else
        createResult(q.x, q.y, q.z, w.x, w.y, w.z, depth, &tri, 0.0f, 1.0f, nullptr);
    PROFILE_EXIT(gTagSpherePenetrateTriangle);
    return 1;
}

int CCollisionInfo::spherePenetrateSphere(const SCollisionSphere& sphere, const CVector& centre, float radius)
{
    const float R = sphere.radius + radius;
    // Exact touching counts: radii 2 and 1 with centres 3 apart record a depth of 0.
    if ((sphere.centre - centre).lengthSq() > R * R)
        return 0;
    recordSphereOverlap(*this, centre, sphere.centre, radius, R);
    return 1;
}

int CCollisionInfo::spherePenetrateCapsule(const SCollisionSphere& sphere, const CVector& a, const CVector& b,
                                           float radius)
{
    const CVector& c = sphere.centre;
    const CVector axis = b - a;
    float u = 0.0f;
    // u is the fraction along the axis of the point nearest the centre, which reduces the capsule
    // to a sphere placed there.
    const float d2 = dt2SGPT(&a.x, &axis.x, &c.x, &u);
    const float R = sphere.radius + radius;
    if (d2 > R * R || !(d2 >= 0.0f))
        return 0;
    recordSphereOverlap(*this, a + axis * u, c, radius, R);
    return 1;
}
