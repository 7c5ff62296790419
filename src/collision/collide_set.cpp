// The query drivers over triangle lists, boxes and spheres, the trivial
// rejection of bounds, and the ray, particle and gathering triangle tests.
#include <float.h>
#include <math.h>
#include <string.h>

#include "collision/collision_info.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"

static ProfileTag gTagIntersectTriList("CCoInfo_intersectTriList");
static ProfileTag gTagIntersectTriListRay("CCoInfo_intersectTriListRay");
static ProfileTag gTagIntersectTriListParticle("CCoInfo_intersectTriListParticle");
static ProfileTag gTagIntersectTriListSphere("CCoInfo_intersectTriListSphere");
static ProfileTag gTagIntersectTriListFindTris("CCoInfo_intersectTriListFindTrisInSphere");
static ProfileTag gTagIntersectTriListMovingSphere("CCoInfo_intersectTriListMovingSphere");
static ProfileTag gTagIntersectTriListPhys("CCoInfo_intersectTriListPhys");
static ProfileTag gTagIntersectTriListSpherePhys("CCoInfo_intersectTriListSpherePhys");

namespace {

float axisOf(const CVector& v, int a)
{
    return a == 0 ? v.x : a == 1 ? v.y : v.z;
}

// Squared distance from a point to a box, stopping once it passes limitSq
// (the first axis compares the plain distance with limit).
bool pointBoxWithin(const CBoundingBox3D& box, const CVector& p, float limit, float limitSq)
{
    float sum = 0.0f;
    for (int a = 0; a < 3; a++) {
        const float c = axisOf(p, a), lo = axisOf(box.min, a), hi = axisOf(box.max, a);
        const float d = c < lo ? lo - c : c > hi ? c - hi : 0.0f;
        if (a == 0) {
            if (d > limit)
                return false;
            sum = d * d;
        } else {
            sum += d * d;
            if (sum > limitSq)
                return false;
        }
    }
    return sum <= limitSq;
}

bool boxesOverlap(const CBoundingBox3D& a, const CBoundingBox3D& b)
{
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
           a.min.z <= b.max.z && a.max.z >= b.min.z;
}

void triangleBounds(const SCollisionTri& tri, CBoundingBox3D& box)
{
    box.setToPoint(tri.v0);
    box.add(tri.v1);
    box.add(tri.v2);
}

} // namespace

bool triIntersectBox(const CBoundingBox3D& box, const SCollisionTri& tri)
{
    CBoundingBox3D b;
    triangleBounds(tri, b);
    float gap = -FLT_MAX;
    for (int a = 0; a < 3; a++) {
        gap = fmaxf(gap, axisOf(box.min, a) - axisOf(b.max, a));
        gap = fmaxf(gap, axisOf(b.min, a) - axisOf(box.max, a));
    }
    return gap < 0.0f;
}

// ---- Intervals -----------------------------------------------------------------------------------

int intersectInverval(int count, SInterval* list, float lo, float hi)
{
    int i = 0;
    while (i < count) {
        if (list[i].start >= hi)
            return i;
        if (lo >= list[i].end) {
            memmove(&list[i], &list[i + 1], sizeof(SInterval) * (size_t)(count - i - 1));
            count--;
            continue;
        }
        if (list[i].start < lo)
            list[i].start = lo;
        if (list[i].end > hi)
            list[i].end = hi;
        i++;
    }
    return count;
}

int updateIntervalsInsidePlane(int count, SInterval* list, float c, float b, float a)
{
    if (a == 0.0f) {
        if (c > 0.0f)
            return b >= 0.0f ? count : intersectInverval(count, list, -1e30f, -c / b);
        return b <= 0.0f ? 0 : intersectInverval(count, list, -c / b, 1e30f);
    }
    const float D = b * b - 2.0f * a * c;
    if (D <= 0.0f)
        return c > 0.0f ? count : 0;
    float r1 = (-b - sqrtf(D)) / a, r2 = (-b + sqrtf(D)) / a;
    if (r1 > r2) {
        const float s = r1;
        r1 = r2;
        r2 = s;
    }
    if (a < 0.0f)
        return intersectInverval(count, list, r1, r2);
    SInterval out[5];
    int n = 0;
    for (int i = 0; i < count && n < 5; i++) {
        const SInterval e = list[i];
        if (e.start < r1 && n < 5)
            out[n++] = SInterval{ e.start, fminf(e.end, r1) };
        if (e.end > r2 && n < 5)
            out[n++] = SInterval{ fmaxf(e.start, r2), e.end };
    }
    memcpy(list, out, sizeof(SInterval) * (size_t)n);
    return n;
}

// ---- Trivial rejection ----------------------------------------------------------------------------

bool CCollisionInfo::trivialRejectBox(const CBoundingBox3D& box) const
{
    switch (primitiveType) {
    case eCollisionPrimitiveRay: {
        const float f = box.rayIntersect(primitive.ray.start, primitive.ray.delta, nullptr);
        return f > 1.0f || f < 0.0f;
    }
    case eCollisionPrimitiveSphere:
    case eCollisionPrimitiveFindTrisInSphere:
    case eCollisionPrimitiveSpherePhys:
        return !pointBoxWithin(box, primitive.sphere.centre, primitive.sphere.radius, primitive.sphere.radiusSq);
    case eCollisionPrimitiveParticle: {
        if (!boxesOverlap(rejectBox, box))
            return true;
        // The times the path stays inside the box, 0.01 beyond its faces.
        SInterval list[4] = { { 0.0f, t } };
        int count = 1;
        const SCollisionParticle& p = primitive.particle;
        for (int a = 0; a < 3 && count > 0; a++) {
            const float pos = axisOf(p.position, a), v = axisOf(p.velocity, a), acc = axisOf(p.acceleration, a);
            count = updateIntervalsInsidePlane(count, list, 0.01f + (pos - axisOf(box.min, a)), v, acc);
            if (count > 0)
                count = updateIntervalsInsidePlane(count, list, 0.01f + (axisOf(box.max, a) - pos), -v, -acc);
        }
        return count == 0;
    }
    case eCollisionPrimitiveNone:
    case eCollisionPrimitiveMeshBVT:
        return false;
    default:
        if (primitiveType >= 20 && primitiveType <= 22)
            return false;
        if (primitiveType > 24)
            return false;
        return !boxesOverlap(rejectBox, box);
    }
}

bool CCollisionInfo::trivialRejectSphere(const CVector& centre, float radius) const
{
    switch (primitiveType) {
    case eCollisionPrimitiveRay: {
        const SCollisionRay& ray = primitive.ray;
        const CVector d = centre - ray.start;
        const float k = radius * radius - d.lengthSq();
        if (k > 0.0f)
            return false;
        const float p = d * ray.dir;
        if (p < 0.0f)
            return true;
        const float m = k + p * p;
        if (m < 0.0f)
            return true;
        const float reach = ray.length * t;
        return p > reach && m < (p - reach) * (p - reach);
    }
    case eCollisionPrimitiveSphere:
    case eCollisionPrimitiveFindTrisInSphere:
    case eCollisionPrimitiveSpherePhys: {
        const float r = primitive.sphere.radius + radius;
        return (centre - primitive.sphere.centre).lengthSq() > r * r;
    }
    case eCollisionPrimitiveMovingSphere:
    case eCollisionPrimitiveReserved19: {
        const CVector d = centre - primitive.sphere.centre;
        const float p = d * motionDir;
        const float r = primitive.sphere.radius + radius;
        const float s2 = p * p + r * r - d.lengthSq();
        if (s2 < 0.0f)
            return true;
        const float s = sqrtf(s2);
        if (p - s > motionLength)
            return true;
        return p + s < 0.0f;
    }
    case eCollisionPrimitiveParticle: {
        const CVector e(radius, radius, radius);
        return trivialRejectBox(CBoundingBox3D(centre - e, centre + e));
    }
    default:
        if ((primitiveType >= 6 && primitiveType <= 8) || (primitiveType >= 10 && primitiveType <= 18) ||
            primitiveType == 24)
            return !pointBoxWithin(rejectBox, centre, radius, radius * radius);
        return true;
    }
}

// ---- Drivers ------------------------------------------------------------------------------------------

bool CCollisionInfo::intersectTriangle(const SCollisionTri& tri)
{
    switch (primitiveType) {
    case eCollisionPrimitiveRay:
        return rayIntersectTriangle(primitive.ray, tri);
    case eCollisionPrimitiveSphere:
        return spherePenetrateTriangle(primitive.sphere, tri) != 0;
    case eCollisionPrimitiveMovingSphere:
    case eCollisionPrimitiveReserved19:
        return sphereSweepTriangle(primitive.sphere, tri) != 0;
    case eCollisionPrimitiveParticle:
        return particleIntersectTriangle(primitive.particle, tri);
    case eCollisionPrimitiveFindTrisInSphere:
        return checkIfTriangleIsInSphere(primitive.sphere, tri);
    case eCollisionPrimitiveSpherePhys:
        return triIntersectBox(rejectBox, tri) && spherePenetrateTriangle(primitive.sphere, tri) != 0;
    default:
        return false;
    }
}

static bool runTriList(CCollisionInfo& q, const SCollisionTri* tris, int count, bool boundsCheck)
{
    bool hit = false;
    const int type = q.primitiveType;
    const bool gather = type == eCollisionPrimitiveFindTrisInSphere;
    for (int i = 0; i < count; i++) {
        if (boundsCheck && !triIntersectBox(q.rejectBox, tris[i]))
            continue;
        if (!gather)
            q.context.testTriIndex = i;
        if (q.intersectTriangle(tris[i])) {
            hit = true;
            if (q.stopAtFirstHit)
                break;
        }
        if (gather && q.gatherCount >= q.gatherCapacity)
            break;
    }
    q.context.testTriIndex = -1;
    return hit;
}

bool CCollisionInfo::intersectTriList(const SCollisionTri* tris, int count)
{
    PROFILE_ENTER(gTagIntersectTriList);
    bool hit = false;
    switch (primitiveType) {
    case eCollisionPrimitiveRay:
        PROFILE_ENTER(gTagIntersectTriListRay);
        hit = runTriList(*this, tris, count, false);
        PROFILE_EXIT(gTagIntersectTriListRay);
        break;
    case eCollisionPrimitiveParticle:
        PROFILE_ENTER(gTagIntersectTriListParticle);
        hit = runTriList(*this, tris, count, false);
        PROFILE_EXIT(gTagIntersectTriListParticle);
        break;
    case eCollisionPrimitiveMovingSphere:
        PROFILE_ENTER(gTagIntersectTriListMovingSphere);
        hit = runTriList(*this, tris, count, false);
        PROFILE_EXIT(gTagIntersectTriListMovingSphere);
        break;
    case eCollisionPrimitiveSphere:
    case eCollisionPrimitiveFindTrisInSphere:
    case eCollisionPrimitiveReserved19:
        hit = runTriList(*this, tris, count, false);
        break;
    case eCollisionPrimitiveSpherePhys:
        PROFILE_ENTER(gTagIntersectTriListPhys);
        PROFILE_ENTER(gTagIntersectTriListSpherePhys);
        hit = runTriList(*this, tris, count, true);
        PROFILE_EXIT(gTagIntersectTriListSpherePhys);
        PROFILE_EXIT(gTagIntersectTriListPhys);
        break;
    default:
        break;
    }
    PROFILE_EXIT(gTagIntersectTriList);
    return hit;
}

bool CCollisionInfo::intersectTriList_noTrivialReject(const SCollisionTri* tris, int count)
{
    switch (primitiveType) {
    case eCollisionPrimitiveRay:
    case eCollisionPrimitiveSphere:
    case eCollisionPrimitiveMovingSphere:
    case eCollisionPrimitiveParticle:
    case eCollisionPrimitiveFindTrisInSphere:
    case eCollisionPrimitiveSpherePhys:
    case eCollisionPrimitiveReserved19:
        return runTriList(*this, tris, count, false);
    default:
        return false;
    }
}

bool SCollisionInfoPhys::intersectTriListPhys(const SCollisionTri* tris, int count)
{
    if (count <= 0 || primitiveType != eCollisionPrimitiveSpherePhys)
        return false;
    PROFILE_ENTER(gTagIntersectTriList);
    PROFILE_ENTER(gTagIntersectTriListPhys);
    PROFILE_ENTER(gTagIntersectTriListSpherePhys);
    bool hit = false;
    for (int i = 0; i < count; i++) {
        if (!triIntersectBox(rejectBox, tris[i]))
            continue;
        context.testTriIndex = i;
        if (spherePenetrateTrianglePhys(primitive.sphere, tris[i]))
            hit = true;
    }
    PROFILE_EXIT(gTagIntersectTriListSpherePhys);
    PROFILE_EXIT(gTagIntersectTriListPhys);
    PROFILE_EXIT(gTagIntersectTriList);
    return hit;
}

bool CCollisionInfo::intersectBox(const CBoundingBox3D& box)
{
    if (primitiveType == eCollisionPrimitiveRay) {
        const SCollisionRay& ray = primitive.ray;
        CVector entryNormal;
        const float f = box.rayIntersect(ray.start, ray.delta, &entryNormal);
        if (!(f >= 0.0f && f <= 1.0f && f < t))
            return false;
        SCollisionResult* r = recordHit(f);
        r->point = ray.start + ray.delta * t;
        r->normal = entryNormal;
        return true;
    }
    if (primitiveType == eCollisionPrimitiveSphere || primitiveType == eCollisionPrimitiveSpherePhys) {
        const CVector& c = primitive.sphere.centre;
        const CVector q(fminf(fmaxf(c.x, box.min.x), box.max.x), fminf(fmaxf(c.y, box.min.y), box.max.y),
                        fminf(fmaxf(c.z, box.min.z), box.max.z));
        const float d2 = (q - c).lengthSq();
        if (primitiveType == eCollisionPrimitiveSpherePhys)
            return d2 <= primitive.sphere.radiusSq && sqrtf(d2) / primitive.sphere.radius < t;
        if (d2 > t)
            return false;
        SCollisionResult* r = recordHit(d2);
        r->point = q;
        CVector n(0.0f, 1.0f, 0.0f);
        if (q.x == box.min.x)
            n = CVector(-1.0f, 0.0f, 0.0f);
        else if (q.x == box.max.x)
            n = CVector(1.0f, 0.0f, 0.0f);
        else if (q.z == box.min.z)
            n = CVector(0.0f, 0.0f, -1.0f);
        else if (q.z == box.max.z)
            n = CVector(0.0f, 0.0f, 1.0f);
        else if (q.y == box.min.y)
            n = CVector(0.0f, -1.0f, 0.0f);
        r->normal = n;
        return true;
    }
    if (trivialRejectBox(box))
        return false;
    // The box's faces as 12 outward triangles.
    static const u8 kFaces[12][3] = { { 0, 4, 6 }, { 0, 6, 2 }, { 1, 3, 7 }, { 1, 7, 5 }, { 0, 1, 5 }, { 0, 5, 4 },
                                      { 2, 6, 7 }, { 2, 7, 3 }, { 0, 2, 3 }, { 0, 3, 1 }, { 4, 5, 7 }, { 4, 7, 6 } };
    bool hit = false;
    for (const auto& f : kFaces) {
        SCollisionTri tri;
        tri.v0 = box.corner(f[0]);
        tri.v1 = box.corner(f[1]);
        tri.v2 = box.corner(f[2]);
        tri.computeNormal();
        tri.flags = 0x3F;
        if (intersectTriangle(tri))
            hit = true;
    }
    return hit;
}

bool CCollisionInfo::intersectSphere(const CVector& centre, float radius)
{
    switch (primitiveType) {
    case eCollisionPrimitiveRay: {
        const SCollisionRay& ray = primitive.ray;
        const CVector d = centre - ray.start;
        const float k = radius * radius - d.lengthSq();
        if (k > 0.0f) {
            SCollisionResult* r = recordHit(0.0f);
            r->point = ray.start;
            r->normal = -ray.dir;
            return true;
        }
        const float p = d * ray.dir;
        if (p < 0.0f)
            return false;
        const float m = k + p * p;
        if (m < 0.0f)
            return false;
        const float h = p - sqrtf(m);
        if (h < 0.0f || h >= ray.length * t)
            return false;
        SCollisionResult* r = recordHit(h / ray.length);
        r->point = ray.start + ray.delta * t;
        CVector n = r->point - centre;
        collide_Normalize(n);
        r->normal = n;
        return true;
    }
    case eCollisionPrimitiveMovingSphere:
    case eCollisionPrimitiveReserved19:
        return sphereSweepSphere(primitive.sphere, centre, radius) != 0;
    case eCollisionPrimitiveSphere:
    case eCollisionPrimitiveSpherePhys:
        return spherePenetrateSphere(primitive.sphere, centre, radius) != 0;
    default:
        return false;
    }
}

// ---- Ray, particle and gathering tests ---------------------------------------------------------------

bool CCollisionInfo::checkIfTriangleIsInSphere(const SCollisionSphere& sphere, const SCollisionTri& tri)
{
    const CVector n = tri.normal();
    const float r = sphere.radius;
    if (n * sphere.centre - n * tri.v0 > r)
        return false;
    CBoundingBox3D b;
    triangleBounds(tri, b);
    if (!pointBoxWithin(b, sphere.centre, r, r * r))
        return false;
    if (gatherCount < gatherCapacity)
        gatherTris[gatherCount++] = tri;
    return true;
}

bool CCollisionInfo::rayIntersectTriangle(const SCollisionRay& ray, const SCollisionTri& tri)
{
    const CVector n = tri.normal();
    const float dn = n * ray.delta;
    if (dn >= 0.0f)
        return false;
    const float num = n * tri.v0 - n * ray.start;
    if (num > 0.0f)
        return false;
    if (!(num > dn * t))
        return false;
    const float tHit = num / dn;
    const CVector p = ray.start + ray.delta * tHit;
    if (!tri.containsPoint(p))
        return false;
    recordTriangleHit(tHit, p, n, tri);
    return true;
}

bool CCollisionInfo::particleIntersectTriangle(const SCollisionParticle& particle, const SCollisionTri& tri)
{
    const CVector n = tri.normal();
    const float d = n * tri.v0;
    const float np = n * particle.position, nv = n * particle.velocity, na = n * particle.acceleration;
    float tHit;
    if (na == 0.0f) {
        if (!(nv < 0.0f))
            return false;
        const float s = d - np;
        if (s > 0.0f)
            return false;
        if (!(s > nv * t))
            return false;
        tHit = s / nv;
    } else {
        const float disc = nv * nv - 2.0f * na * (np - d);
        if (disc < 0.0f)
            return false;
        const float root = sqrtf(disc);
        // A crossing counts where the particle moves into the front.
        auto accept = [&](float tau) {
            return tau >= 0.0f && tau <= t && n * (particle.velocity + particle.acceleration * tau) < 0.0f;
        };
        const float t1 = (-nv - root) / na, t2 = (-nv + root) / na;
        if (accept(t1))
            tHit = t1;
        else if (accept(t2))
            tHit = t2;
        else
            return false;
    }
    const CVector p = particle.positionAt(tHit);
    if (!tri.containsPoint(p))
        return false;
    recordTriangleHit(tHit, p, n, tri);
    return true;
}
