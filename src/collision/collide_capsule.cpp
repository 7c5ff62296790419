// The capsule against one triangle: the static test that gives the physics
// its contacts (the side of the tube, then the two end spheres) and the
// moving capsule's sweep (its side against the flagged edges and corners,
// then its end spheres against the face). Also the line-against-cylinder
// times the sweeps share and the contact point builders of the triangle
// and segment contact sets.
#include "collision/collide_capsule.h"

#include <float.h>
#include <math.h>

#include "collision/collide_dist.h"
#include "collision/collision_info.h"
#include "core/memory/profile.h"

static ProfileTag gTagCapsulePenetrateTriangle("CCoInfo_capsulePenetrateTriangle_main");
static ProfileTag gTagCapsuleSweepTriangle("CCoInfo_capsuleSweepTriangle_main");
static ProfileTag gTagTestCapsuleSweepTriangle("CCoInfo_testCapsuleSweepTriangle");

namespace {

// Flag bits: edge e is bit e, corner i bit 3 + i.
const u32 kEdge0 = 1, kEdge1 = 2, kEdge2 = 4;
const u32 kCorner0 = 8, kCorner1 = 16, kCorner2 = 32;

inline bool capsuleNearZero(float x)
{
    return fabsf(x) <= FLT_EPSILON;
}

// Whether an end sphere's contact at (u, v) is this triangle's to make: a
// point on an unflagged (shared) edge is made only at a flagged corner of
// that edge, or by the one of the two triangles the shared-edge tie-break
// gives the edge to.
bool capsuleEndKeepsPoint(const SCollisionTri& tri, float u, float v)
{
    const u32 f = tri.flags;
    int edge;
    bool atCorner;
    if (!(f & kEdge0) && capsuleNearZero(v)) {
        edge = 0;
        atCorner = ((f & kCorner0) && capsuleNearZero(u)) || ((f & kCorner1) && capsuleNearZero(u - 1.0f));
    } else if (!(f & kEdge2) && capsuleNearZero(u)) {
        edge = 2;
        atCorner = ((f & kCorner2) && capsuleNearZero(v - 1.0f)) || ((f & kCorner0) && capsuleNearZero(v));
    } else if (!(f & kEdge1) && capsuleNearZero(u + v - 1.0f)) {
        edge = 1;
        atCorner = ((f & kCorner1) && capsuleNearZero(v)) || ((f & kCorner2) && capsuleNearZero(u));
    } else {
        return true;
    }
    return atCorner || !tri.edgeGoesToNeighbour(edge);
}

// Whether a side contact at (u, v) is kept: on an unflagged edge only at a
// flagged corner of it. No tie-break: side contacts on shared edges are
// left to the end spheres and the neighbouring faces.
bool capsuleSideKeepsPoint(const SCollisionTri& tri, float u, float v)
{
    const u32 f = tri.flags;
    if (!(f & kEdge2) && capsuleNearZero(u))
        return ((f & kCorner0) && capsuleNearZero(v)) || ((f & kCorner2) && capsuleNearZero(v - 1.0f));
    if (!(f & kEdge0) && capsuleNearZero(v))
        return ((f & kCorner0) && capsuleNearZero(u)) || ((f & kCorner1) && capsuleNearZero(u - 1.0f));
    if (!(f & kEdge1) && capsuleNearZero(u + v - 1.0f))
        return ((f & kCorner1) && capsuleNearZero(v)) || ((f & kCorner2) && capsuleNearZero(u));
    return true;
}

inline CVector capsuleTriPoint(const SCollisionTri& tri, float u, float v)
{
    return tri.v0 * (1.0f - u - v) + tri.v1 * u + tri.v2 * v;
}

} // namespace

// ---- The static capsule -------------------------------------------------------------------------

int SCollisionInfoPhys::capsulePenetrateTriangle(const SCollisionCapsule& capsule, const SCollisionTri& tri)
{
    const CVector n = tri.normal();
    const float r = capsule.radius;
    const float s0 = (capsule.origin - tri.v0) * n;
    const float s1 = s0 + capsule.delta * n;
    if ((s0 > r && s1 > r) || 0.5f * (s0 + s1) <= 0.0f)
        return 0;
    const ProfileScope scope(gTagCapsulePenetrateTriangle);
    const int side = fabsf(capsule.axis * n) < FLT_EPSILON ? tubePenetrateTriangle_Parallel(capsule, tri)
                                                            : tubePenetrateTriangle_NonParallel(capsule, tri);
    if (side == 2)
        return 0;
    int hit = side == 0;
    const CVector ends[2] = { capsule.origin, capsule.end() };
    for (const CVector& end : ends) {
        float u = 0.0f, v = 0.0f;
        const float d2 = dt2TRPT(tri, &end.x, &u, &v);
        if (d2 < 0.0f)
            continue;   // a degenerate triangle gives no distance
        hit |= capsulePenetrateTriangle_SphereInternal(&end.x, r, tri, d2, u, v);
    }
    return hit;
}

int SCollisionInfoPhys::capsulePenetrateTriangle_SphereInternal(const float* centre, float radius,
                                                                const SCollisionTri& tri, float d2, float u, float v)
{
    const CVector p(centre[0], centre[1], centre[2]);
    const CVector n = tri.normal();
    const float s = (p - tri.v0) * n;
    if (!capsuleEndKeepsPoint(tri, u, v))
        return 0;
    if (s > 0.0f && d2 > radius * radius)
        return 0;
    const float w = 1.0f - u - v;
    // Behind the plane only a point strictly inside the triangle counts.
    if (s < 0.0f && (u <= FLT_EPSILON || v <= FLT_EPSILON || w <= FLT_EPSILON))
        return 0;
    const CVector q = capsuleTriPoint(tri, u, v);
    CVector dir = s > 0.0f ? q - p : p - q;
    const float dist = s > 0.0f ? sqrtf(d2) : -sqrtf(d2);
    const float depth = radius - dist;
    bool useDirection = false;
    if (dist > 0.01f) {
        const float length = collide_Normalize(dir);
        if (n * dir > 0.0f)
            return 1;
        useDirection = -(n * dir) <= kNormalTol && length > FLT_EPSILON;
    }
    if (useDirection)
        return createResult(q.x, q.y, q.z, -dir.x, -dir.y, -dir.z, depth, &tri, 0.0f, 0.0f, nullptr);
    const CVector point = q - n * dist;
    return createResult(point.x, point.y, point.z, n.x, n.y, n.z, depth, &tri, 0.0f, 0.0f, nullptr);
}

int SCollisionInfoPhys::tubePenetrateTriangle_NonParallel(const SCollisionTube& tube, const SCollisionTri& tri)
{
    float u = 0.0f, v = 0.0f, s = 0.0f;
    const float d2 = dt2TRSG(tri, &tube.origin.x, &tube.delta.x, &u, &v, &s);
    if (!(d2 >= 0.0f) || d2 > tube.radiusSq)
        return 2;
    // The nearest point is an end of the axis: the end spheres answer.
    if (capsuleNearZero(s) || capsuleNearZero(s - 1.0f))
        return 1;
    if (!capsuleSideKeepsPoint(tri, u, v))
        return 1;
    const CVector n = tri.normal();
    const CVector q = capsuleTriPoint(tri, u, v);
    const CVector p = tube.origin + tube.delta * s;
    CVector dir = q - p;
    const float dist = sqrtf(d2);
    const float depth = tube.radius - dist;
    bool useDirection = false;
    if (dist > 0.01f) {
        const float length = collide_Normalize(dir);
        if (n * dir > 0.0f)
            return 2;
        useDirection = -(n * dir) <= kNormalTol && length > FLT_EPSILON;
    }
    bool made;
    if (useDirection) {
        made = createResult(q.x, q.y, q.z, -dir.x, -dir.y, -dir.z, depth, &tri, 0.0f, 0.0f, nullptr);
    } else {
        const CVector point = p - n * dist;
        made = createResult(point.x, point.y, point.z, n.x, n.y, n.z, depth, &tri, 0.0f, 0.0f, nullptr);
    }
    return made ? 0 : 1;
}

int SCollisionInfoPhys::tubePenetrateTriangle_Parallel(const SCollisionTube& tube, const SCollisionTri& tri)
{
    SSpaceTri space;
    space.setup(tri);
    const CVector n = tri.normal();
    SCollidePointList list;
    list.count = 0;
    list.add(tube.origin, n);
    list.add(tube.end(), n);
    clipTri(list, space);
    if (list.count == 0)
        return tubePenetrateTriangleEdge_Parallel(tube, tri, space);
    bool made = false;
    for (int i = 0; i < list.count; i++) {
        const CVector& q = list.point[i];
        const float s = (q - tri.v0) * n;
        const float depth = fmaxf(tube.radius - s, 0.0f);
        const CVector point = q - n * s;   // dropped onto the plane
        made |= createResult(point.x, point.y, point.z, n.x, n.y, n.z, depth, &tri, 0.0f, 0.0f, nullptr);
    }
    return made ? 0 : 1;
}

int SCollisionInfoPhys::tubePenetrateTriangleEdge_Parallel(const SCollisionTube& tube, const SCollisionTri& tri,
                                                           const SSpaceTri& walls)
{
    const float r = tube.radius;
    const float length = 2.0f * tube.halfLength;
    bool made = false;
    for (int e = 0; e < 3; e++) {
        if (tri.flags & (1u << e))
            continue;
        const CVector& start = tri.vertex(e);
        const CVector& edge = walls.edge[e];
        const CVector& wall = walls.edgePlane[e].normal;
        if (fabsf(tube.axis * wall) <= FLT_EPSILON) {
            // The axis runs along the edge: the part of the edge beside the
            // axis, at the distance of the two lines.
            const CVector w = start - tube.origin;
            const float a = w * tube.axis;
            const float b = a + edge * tube.axis;
            CVector out = w - tube.axis * a;   // from the axis to the edge
            const float D = collide_Normalize(out);
            if ((a >= length && b >= length) || (a <= 0.0f && b <= 0.0f) || r - D <= 0.0f)
                continue;
            const float span = b - a;
            if (capsuleNearZero(span))
                continue;
            float t0 = (0.0f - a) / span, t1 = (length - a) / span;
            if (t0 > t1) {
                const float k = t0;
                t0 = t1;
                t1 = k;
            }
            const float ts[2] = { fmaxf(t0, 0.0f), fminf(t1, 1.0f) };
            for (float t : ts) {
                const CVector point = start + edge * t;
                made |= createResult(point.x, point.y, point.z, -out.x, -out.y, -out.z, r - D, &tri, 0.0f, 0.0f,
                                     nullptr);
            }
        } else {
            float a, b;
            const float d2 = dt2SGSG(&start.x, &edge.x, &tube.origin.x, &tube.delta.x, &a, &b);
            if (!(d2 < tube.radiusSq))
                continue;
            const CVector p = tube.origin + tube.delta * b;
            float u, v;
            if (e == 0)
                u = a, v = 0.0f;
            else if (e == 1)
                u = 1.0f - a, v = a;
            else
                u = 0.0f, v = 1.0f - a;
            made |= capsulePenetrateTriangle_SphereInternal(&p.x, r, tri, d2, u, v) != 0;
        }
    }
    return made ? 0 : 1;
}

// ---- The moving capsule ---------------------------------------------------------------------------

int CCollisionInfo::capsuleSweepTriangle(const SCollisionCapsule& capsule, const SCollisionTri& tri)
{
    const ProfileScope scope(gTagCapsuleSweepTriangle);
    const float mn = delta * tri.normal();
    if (mn >= 0.0f)
        return 0;
    int code[3];
    for (int k = 0; k < 3; k++)
        code[k] = rejectBox.codePoint(tri.vertex(k));
    if (code[0] & code[1] & code[2])
        return 0;   // every corner beyond one face of the swept box
    currentTri = &tri;
    int hit = 0;
    for (int e = 0; e < 3; e++) {
        const int next = (e + 1) % 3;
        if ((tri.flags & (1u << e)) && !(code[e] & code[next]))
            hit |= tubeSweepTube(capsule, tri.vertex(e), tri.vertex(next), 0.0f);
    }
    // A corner can stand nearer than any edge the side crosses (the top of
    // a slope before its far edge), so the corners are tested whether or
    // not an edge hit: each records only a time earlier than the query's.
    for (int k = 0; k < 3; k++)
        if ((tri.flags & (8u << k)) && code[k] == 0)
            hit |= tubeSweepSphere(capsule, SBaseSphere{ tri.vertex(k), 0.0f });
    const CVector ends[2] = { capsule.origin, capsule.end() };
    for (const CVector& end : ends) {
        SCollisionSphere sphere;
        sphere.centre = end;
        sphere.radius = capsule.radius;
        sphere.radiusSq = capsule.radiusSq;
        hit |= sphereSweepTriangle_passedTrivialReject(sphere, tri, mn);
    }
    currentTri = nullptr;
    return hit;
}

// ---- A line against a tube's cylinder ---------------------------------------------------------------

bool contactTubeLn(const SCollisionTube& tube, float r, const CVector& p, const CVector& d, float& t0, float& t1)
{
    if (tube.halfLength <= 1.1920929e-6f || r < 0.0f)
        return false;
    const float R = tube.radius + r;
    const CVector dPerp = d - tube.axis * (d * tube.axis);
    const float A = dPerp.lengthSq();
    if (A <= FLT_EPSILON)
        return false;
    const CVector w = p - tube.origin;
    const CVector wPerp = w - tube.axis * (w * tube.axis);
    const float B = wPerp * dPerp;
    const float D = 4.0f * (B * B - A * (wPerp.lengthSq() - R * R));
    if (D < 0.0f)
        return false;
    const float s = sqrtf(D);
    t0 = (s - 2.0f * B) / (2.0f * A);
    if (s < FLT_EPSILON) {
        t1 = -FLT_MAX;
        return true;
    }
    const float other = (-2.0f * B - s) / (2.0f * A);
    if (other < t0) {
        t1 = t0;
        t0 = other;
    } else {
        t1 = other;
    }
    return true;
}

// ---- Contact point builders -------------------------------------------------------------------------

void contactTriTri(SCollidePointList& list, const SEdgeTri& a, const SEdgeTri& b)
{
    const CVector na = a.normal(), nb = b.normal();
    const CVector c = na.crossProduct(nb);
    if (c.lengthSq() < FLT_EPSILON * na.lengthSq() * nb.lengthSq()) {
        // Parallel planes: b's corners over a.
        list.count = 0;
        for (int k = 0; k < 3; k++)
            list.add(b.vertex(k), nb);
        clipTri(list, a);
        return;
    }
    contactNonCoplanarTriTri(list, a, b);
}

void contactNonCoplanarTriTri(SCollidePointList& list, const SEdgeTri& a, const SEdgeTri& b)
{
    list.count = 0;
    const CVector na = a.normal(), nb = b.normal();
    const float h[3] = { na * b.v0, na * b.v1, na * b.v2 };
    // b's corners by their height over a's plane, lowest first; equal
    // heights keep this order of tests.
    int order[3];
    if (h[0] <= h[1]) {
        if (h[1] <= h[2]) {
            order[0] = 0, order[1] = 1, order[2] = 2;
        } else if (h[0] <= h[2]) {
            order[0] = 0, order[1] = 2, order[2] = 1;
        } else {
            order[0] = 2, order[1] = 0, order[2] = 1;
        }
    } else if (h[2] <= h[1]) {
        order[0] = 2, order[1] = 1, order[2] = 0;
    } else if (h[2] <= h[0]) {
        order[0] = 1, order[1] = 2, order[2] = 0;
    } else {
        order[0] = 1, order[1] = 0, order[2] = 2;
    }
    const float lowest = h[order[0]], middle = h[order[1]], highest = h[order[2]];
    const float dA = na * a.v0;
    if (dA < lowest || dA > highest)
        return;   // a's plane passes b by
    if (dA == lowest && dA != middle) {
        list.add(b.vertex(order[0]), -na);
        return;
    }
    if (dA == highest && dA != middle) {
        list.add(b.vertex(order[2]), -na);
        return;
    }
    // The corner alone on its side of a's plane, and the two sides of b that
    // leave it.
    int lone;
    if (dA < middle)
        lone = 0;
    else if (dA > middle)
        lone = 2;
    else
        lone = dA == lowest ? 2 : 0;
    const int pa = (lone + 2) % 3, pb = (lone + 1) % 3;
    const CVector& vLone = b.vertex(order[lone]);
    const CVector& vA = b.vertex(order[pa]);
    const CVector& vB = b.vertex(order[pb]);
    const float hLone = h[order[lone]], hA = h[order[pa]], hB = h[order[pb]];
    list.add(vA + (vLone - vA) * ((dA - hA) / (hLone - hA)), nb);
    list.add(vLone + (vB - vLone) * ((dA - hLone) / (hB - hLone)), nb);
    clipTri(list, a);
}

void contactSgSg(SCollidePointList& list, const SBaseSeg& a, const SBaseSeg& b)
{
    const CVector c = a.delta.crossProduct(b.delta);
    if (c.lengthSq() <= FLT_EPSILON * a.delta.lengthSq() * b.delta.lengthSq())
        contactColinearSgSg(list, a, b);
    else
        contactSgPln(list, a, b, c.x, c.y, c.z);
}

void contactColinearSgSg(SCollidePointList& list, const SBaseSeg& a, const SBaseSeg& b)
{
    const CVector zero(0.0f, 0.0f, 0.0f);
    list.count = 0;
    list.add(a.start, zero);
    list.add(a.start + a.delta, zero);
    clipPolyPln(list, &b.delta.x, b.start * b.delta);
    if (list.count > 0) {
        const CVector back = -b.delta;
        clipPolyPln(list, &back.x, -((b.start + b.delta) * b.delta));
    }
}

void contactSgPln(SCollidePointList& list, const SBaseSeg& a, const SBaseSeg& b, float cx, float cy, float cz)
{
    list.count = 0;
    const CVector c(cx, cy, cz);
    const CVector m = c.crossProduct(a.delta);
    const float k0 = m * b.start, k1 = m * (b.start + b.delta);
    if (fabsf(k1 - k0) < FLT_EPSILON)
        return;
    CVector normal = c;
    collide_Normalize(normal);
    list.add(b.start + b.delta * ((m * a.start - k0) / (k1 - k0)), normal);
}
