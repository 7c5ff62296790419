// The query drivers over triangle lists, trees, models' collision meshes,
// boxes, spheres, cylinders and capsules, the penetration entries of the
// mesh and hull queries, the trivial rejection of bounds, and the ray,
// particle and gathering triangle tests.
#include <float.h>
#include <math.h>
#include <string.h>

#include "collision/collide_capsule.h"
#include "collision/collide_contact.h"
#include "collision/collision_info.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"

// Answers one query per CCollisionInfo object: primitiveType selects the shape held in primitive,
// and each driver switches on it to reach the matching pair test. Control runs from a driver
// through a cheap bounds rejection to the pair test, which writes its hit into the object's result
// list. In the tests that look for a nearest hit, t is the shared limit: a nearer hit lowers it,
// and later tests drop whatever lies beyond. rejectBox, context and the gather array are shared
// between calls too, so the primitive, t and rejectBox have to be in place before a driver runs.
// Mesh sweeps also recompute rejectBox once they find an earlier time.
static ProfileTag gTagIntersectTriList("CCoInfo_intersectTriList");
static ProfileTag gTagIntersectTriListRay("CCoInfo_intersectTriListRay");
static ProfileTag gTagIntersectTriListParticle("CCoInfo_intersectTriListParticle");
static ProfileTag gTagIntersectTriListSphere("CCoInfo_intersectTriListSphere");
static ProfileTag gTagIntersectTriListFindTris("CCoInfo_intersectTriListFindTrisInSphere");
static ProfileTag gTagIntersectTriListMovingSphere("CCoInfo_intersectTriListMovingSphere");
static ProfileTag gTagIntersectTriListCapsule("CCoInfo_intersectTriListCapsule");
static ProfileTag gTagIntersectTriListCylinder("CCoInfo_intersectTriListCylinder");
static ProfileTag gTagIntersectTriListMesh("CCoInfo_intersectTriListMesh");
static ProfileTag gTagIntersectTriListStaticMesh("CCoInfo_intersectTriListStaticMesh");
static ProfileTag gTagIntersectTriListConvexHull("CCoInfo_intersectTriListConvexHull");
static ProfileTag gTagIntersectTriListCapsulePhys("CCoInfo_intersectTriListCapsulePhys");
static ProfileTag gTagIntersectTriListSpherePhys("CCoInfo_intersectTriListSpherePhys");
static ProfileTag gTagIntersectTriListCylinderPhys("CCoInfo_intersectTriListCylinderPhys");
static ProfileTag gTagIntersectTriListPhys("CCoInfo_intersectTriListPhys");
static ProfileTag gTagIntersectTriListMeshPhys("CCoInfo_intersectTriListMeshPhys");
static ProfileTag gTagIntersectTriListBoxSweepPhys("CCoInfo_intersectTriListBoxSweepPhys");
static ProfileTag gTagIntersectTriListBoxPhys("CCoInfo_intersectTriListBoxPhys");
static ProfileTag gTagIntersectModel("CCollisionInfo_intersectModel");
static ProfileTag gTagIntersect3DModelPassed("CCollisionInfo_intersect3DModelpassedtrivialreject");
static ProfileTag gTagStaticMeshIntersectTriangle("CCollisionInfo_staticMeshIntersectTriangle");
static ProfileTag gTagMovrotMeshIntersectTriangle("CCollisionInfo_movrotMeshIntersectTriangle");

namespace {

// The mesh types that make contacts against other physics shapes.
const u32 kMeshPenetrationTypes = 0x01020400u;   // 10, 17, 24

// Index 0 gives x and 1 gives y; whatever else is passed gives z, so callers keep a within 0 to 2.
float axisOf(const CVector& v, int a)
{
    return a == 0 ? v.x : a == 1 ? v.y : v.z;
}

// Squared distance from a point to a box, stopping once it passes limitSq
// (the first axis compares the plain distance with limit).
bool pointBoxWithin(const CBoundingBox3D& box, const CVector& p, float limit, float limitSq)
{
    // With limit 2 and limitSq 4, a point 1, 1 and 2 outside the box on the three axes sums to 1,
    // then 2, then 6, and fails on the last axis.
    float sum = 0.0f;
    for (int a = 0; a < 3; a++) {
        const float c = axisOf(p, a), lo = axisOf(box.min, a), hi = axisOf(box.max, a);
        // The distance outside the slab on this axis, zero when the coordinate lies between lo and
        // hi, so a point inside the box sums to zero.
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
    // A distance equal to the limit still counts as within.
    return sum <= limitSq;
}

// Boxes that merely touch count as overlapping here, unlike in triIntersectBox, which wants real
// overlap.
bool boxesOverlap(const CBoundingBox3D& a, const CBoundingBox3D& b)
{
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
           a.min.z <= b.max.z && a.max.z >= b.min.z;
}

// setToPoint must come first: it starts the box at one corner, and the two adds only grow it.
void triangleBounds(const SCollisionTri& tri, CBoundingBox3D& box)
{
    box.setToPoint(tri.v0);
    box.add(tri.v1);
    box.add(tri.v2);
}

} // namespace

// Compares the triangle's bounds with the box, not the triangle itself, so true means only that
// the two may meet. The largest separation over the six face pairs must be negative, so bounds
// that only touch are refused. For a box from 0 to 2, a flat triangle at y = 1 gives gaps of -1 on
// y and can pass, while one at y = 2 gives 0 and is refused.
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
    // The list must be sorted by start and free of overlaps. Clipping {0,2}, {3,5}, {6,8} to lo =
    // 1 and hi = 4 leaves {1,2}, {3,4} and returns 2.
    int i = 0;
    while (i < count) {
        // Because of the sorting, this interval and those after it begin at or past hi, so cutting
        // the count to i drops them together.
        if (list[i].start >= hi)
            return i;
        if (lo >= list[i].end) {
            // The tail moves down over the dropped interval. i stays where it is, so that the
            // interval now in this slot is examined too.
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

// Keeps the times at which c + b*t + a*t*t/2 is positive, with c the distance inside a plane now,
// b its speed and a its acceleration. The list is changed in place and the new count returned;
// entries past that count mean nothing. Times are taken to be zero or later, which is why the
// linear case can keep the whole list when c is positive and b is not negative.
int updateIntervalsInsidePlane(int count, SInterval* list, float c, float b, float a)
{
    // The linear case stands apart because the root formula below divides by a. With c = 2 and b =
    // -1 the point is inside until -c / b = 2; with c = -2 and b = 1 it is inside from 2 on.
    if (a == 0.0f) {
        if (c > 0.0f)
            return b >= 0.0f ? count : intersectInverval(count, list, -1e30f, -c / b);
        return b <= 0.0f ? 0 : intersectInverval(count, list, -c / b, 1e30f);
    }
    // The discriminant of a/2*t*t + b*t + c. Without two distinct roots the curve does not change
    // sides, so the sign of c decides for all times.
    const float D = b * b - 2.0f * a * c;
    if (D <= 0.0f)
        return c > 0.0f ? count : 0;
    float r1 = (-b - sqrtf(D)) / a, r2 = (-b + sqrtf(D)) / a;
    // Dividing by a negative a turns the order of the roots round, and both branches below need r1
    // to be the earlier.
    if (r1 > r2) {
        const float s = r1;
        r1 = r2;
        r2 = s;
    }
    // A negative a bends the curve downwards, so it is positive only between the roots.
    if (a < 0.0f)
        return intersectInverval(count, list, r1, r2);
    // A positive a leaves the times outside the roots, so one interval can become two and the
    // result is built in a second list. With c = 3, b = -4 and a = 2 the roots are 1 and 3, and
    // {0,5} becomes {0,1} and {3,5}.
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
    // True means the primitive cannot reach the box; false promises nothing and only says that the
    // exact test has to run.
    switch (primitiveType) {
    case eCollisionPrimitiveRay:
        return box.rayMisses(primitive.ray.start, primitive.ray.delta);
    // Sphere types measure the real distance to the box and leave rejectBox out of it.
    case eCollisionPrimitiveSphere:
    case eCollisionPrimitiveFindTrisInSphere:
    case eCollisionPrimitiveSpherePhys:
        return !pointBoxWithin(box, primitive.sphere.centre, primitive.sphere.radius, primitive.sphere.radiusSq);
    case eCollisionPrimitiveParticle: {
        if (!boxesOverlap(rejectBox, box))
            return true;
        // The times the path stays inside the box, 0.01 beyond its faces.
        SInterval list[4] = { { 0.0f, t } };
        // Only a plane with a positive acceleration term can split an interval, and on each axis
        // the two planes get acc and -acc. So the three axes add at most three intervals to the
        // first one, which fills the four slots.
        int count = 1;
        const SCollisionParticle& p = primitive.particle;
        for (int a = 0; a < 3 && count > 0; a++) {
            const float pos = axisOf(p.position, a), v = axisOf(p.velocity, a), acc = axisOf(p.acceleration, a);
            // The distance inside the min face grows with the velocity, while the distance inside
            // the max face below shrinks with it, hence the negated v and acc there. Both planes
            // narrow the same list.
            count = updateIntervalsInsidePlane(count, list, 0.01f + (pos - axisOf(box.min, a)), v, acc);
            if (count > 0)
                count = updateIntervalsInsidePlane(count, list, 0.01f + (axisOf(box.max, a) - pos), -v, -acc);
        }
        // An empty list means there is no single moment up to t at which the path is inside all
        // the planes together. Being inside each of them at different times is not enough.
        return count == 0;
    }
    case eCollisionPrimitiveNone:
    case eCollisionPrimitiveMeshBVT:
        return false;
    default:
        // 20-22 and values outside the numbering never reject.
        if (primitiveType < 0 || primitiveType > 24 || (primitiveType >= 20 && primitiveType <= 22))
            return false;
        return !boxesOverlap(rejectBox, box);
    }
}

// Same meaning of the answer as in trivialRejectBox, but the default differs: a type number that
// is not named or listed here is rejected, where the box version lets an unknown number through.
bool CCollisionInfo::trivialRejectSphere(const CVector& centre, float radius) const
{
    switch (primitiveType) {
    case eCollisionPrimitiveRay: {
        const SCollisionRay& ray = primitive.ray;
        const CVector d = centre - ray.start;
        // Positive when the ray starts inside the sphere, and then nothing can be rejected.
        const float k = radius * radius - d.lengthSq();
        if (k > 0.0f)
            return false;
        // Distance along the ray to the point nearest the centre. From outside, a negative value
        // means the ray is moving away.
        const float p = d * ray.dir();
        if (p < 0.0f)
            return true;
        // The squared half chord: radius squared minus the squared distance of the centre from the
        // ray's line. Negative means the line passes by.
        const float m = k + p * p;
        if (m < 0.0f)
            return true;
        // t is a fraction of the ray, so the reach is only the part still of interest. With radius
        // 1, a centre 10 ahead and a reach of 8, m is 1 and (10 - 8) squared is 4, so the sphere
        // is rejected; a reach of 9.5 gives 0.25 and keeps it.
        const float reach = ray.length() * t;
        return p > reach && m < (p - reach) * (p - reach);
    }
    case eCollisionPrimitiveSphere:
    case eCollisionPrimitiveFindTrisInSphere:
    case eCollisionPrimitiveSpherePhys: {
        // Touching spheres are kept, since only a distance greater than the summed radii rejects.
        const float r = primitive.sphere.radius + radius;
        return (centre - primitive.sphere.centre).lengthSq() > r * r;
    }
    case eCollisionPrimitiveMovingSphere:
    case eCollisionPrimitiveReserved19: {
        // The moving sphere shrinks to a point and the other grows by its radius, which leaves a
        // line against one sphere. motionDir has to be of unit length for p to be a distance.
        const CVector d = centre - primitive.sphere.centre;
        const float p = d * motionDir;
        const float r = primitive.sphere.radius + radius;
        const float s2 = p * p + r * r - d.lengthSq();
        if (s2 < 0.0f)
            return true;
        const float s = sqrtf(s2);
        // The contact spans p - s to p + s along the motion. It is missed when it begins after the
        // motion ends or is over before the motion starts.
        if (p - s > motionLength)
            return true;
        return p + s < 0.0f;
    }
    case eCollisionPrimitiveParticle: {
        // The sphere's enclosing cube goes through the box test. The cube is larger than the
        // sphere, so near its corners a particle can be kept that misses the sphere.
        const CVector e(radius, radius, radius);
        return trivialRejectBox(CBoundingBox3D(centre - e, centre + e));
    }
    default:
        // These types are known only by the box around them, so the sphere is measured against
        // rejectBox.
        if ((primitiveType >= 6 && primitiveType <= 8) || (primitiveType >= 10 && primitiveType <= 18) ||
            primitiveType == 24)
            return !pointBoxWithin(rejectBox, centre, radius, radius * radius);
        return true;
    }
}

// ---- Drivers ------------------------------------------------------------------------------------------

namespace {

// One triangle-list loop: the test on each triangle (its bounds against the
// reject box first when asked), its index in the context meanwhile; true
// when any hit, stopping at the first with stopAtFirstHit.
template <bool kBoundsCheck, typename Test>
bool runTriangles(CCollisionInfo& q, const SCollisionTri* tris, int count, Test test)
{
    bool hit = false;
    for (int i = 0; i < count; i++) {
        if (kBoundsCheck && !triIntersectBox(q.rejectBox, tris[i]))
            continue;
        // The index has to be set before the test runs, because tests copy the context into the
        // results they make.
        q.context.testTriIndex = i;
        // Counts only triangles that got past the bounds check, so the number differs between the
        // checked and unchecked runs.
        q.trianglesTested++;
        if (test(tris[i])) {
            hit = true;
            if (q.stopAtFirstHit)
                break;
        }
    }
    // Back to -1, so that a hit made later outside a list does not carry a stale index.
    q.context.testTriIndex = -1;
    return hit;
}

// The gathering loop: it ends once the gather array is full and leaves the
// triangle index alone.
bool gatherTriangles(CCollisionInfo& q, const SCollisionTri* tris, int count)
{
    bool hit = false;
    for (int i = 0; i < count; i++) {
        q.trianglesTested++;
        if (q.checkIfTriangleIsInSphere(q.primitive.sphere, tris[i])) {
            hit = true;
            if (q.stopAtFirstHit)
                break;
        }
        // Looked at after the test, so a run that begins with a full array, or with a capacity of
        // zero, still tests one triangle and can report a hit without storing it.
        if (q.gatherCount >= q.gatherCapacity)
            break;
    }
    // The loop sets no index per triangle; it only leaves the same -1 behind as runTriangles does.
    q.context.testTriIndex = -1;
    return hit;
}

// The profile tags of a list run: the tag of the physics' lists (when the
// type is a physics one) around the type's own.
struct STriListTags {
    // Either pointer may be null, and the scope then skips that tag on both entry and exit.
    const ProfileTag* phys;
    const ProfileTag* own;
};

// Ties the two tags to a C++ scope, so that every return inside the list run also leaves the
// profile tags it entered.
class CTriListScope {
public:
    explicit CTriListScope(const STriListTags& tags) : tags(tags)
    {
        if (tags.phys)
            PROFILE_ENTER(*tags.phys);
        if (tags.own)
            PROFILE_ENTER(*tags.own);
    }
    // Leaves in the reverse order of entry, own tag before the physics' tag, to keep the nesting
    // intact.
    ~CTriListScope()
    {
        if (tags.own)
            PROFILE_EXIT(*tags.own);
        if (tags.phys)
            PROFILE_EXIT(*tags.phys);
    }

private:
    // Held by value, so the destructor leaves exactly the tags that the constructor entered.
    STriListTags tags;
};

// Types that are not listed, among them the plain sphere and the gathering sphere, run without a
// tag of their own. The convex hull has its own tag but not the physics' one here, while
// intersectTriListPhys runs it under both.
STriListTags triListTags(int type)
{
    switch (type) {
    case eCollisionPrimitiveRay:
        return { nullptr, &gTagIntersectTriListRay };
    case eCollisionPrimitiveMovingSphere:
        return { nullptr, &gTagIntersectTriListMovingSphere };
    case eCollisionPrimitiveParticle:
        return { nullptr, &gTagIntersectTriListParticle };
    case eCollisionPrimitiveCylinder:
        return { nullptr, &gTagIntersectTriListCylinder };
    case eCollisionPrimitiveCapsule:
        return { nullptr, &gTagIntersectTriListCapsule };
    case eCollisionPrimitiveStaticMesh:
        return { nullptr, &gTagIntersectTriListStaticMesh };
    case eCollisionPrimitiveMesh:
    case eCollisionPrimitiveReserved12:
    case eCollisionPrimitiveReserved24:
        return { nullptr, &gTagIntersectTriListMesh };
    case eCollisionPrimitiveBoxPhys:
        return { &gTagIntersectTriListPhys, &gTagIntersectTriListBoxPhys };
    case eCollisionPrimitiveSpherePhys:
        return { &gTagIntersectTriListPhys, &gTagIntersectTriListSpherePhys };
    case eCollisionPrimitiveCapsulePhys:
        return { &gTagIntersectTriListPhys, &gTagIntersectTriListCapsulePhys };
    case eCollisionPrimitiveCylinderPhys:
        return { &gTagIntersectTriListPhys, &gTagIntersectTriListCylinderPhys };
    case eCollisionPrimitiveMeshPhys:
        return { &gTagIntersectTriListPhys, &gTagIntersectTriListMeshPhys };
    case eCollisionPrimitiveBoxSweepPhys:
        return { &gTagIntersectTriListPhys, &gTagIntersectTriListBoxSweepPhys };
    case eCollisionPrimitiveConvexHull:
        return { nullptr, &gTagIntersectTriListConvexHull };
    default:
        return { nullptr, nullptr };
    }
}

// The list run of both list drivers: with bounds checks where the type
// asks for them (kTrivialReject) or none at all.
template <bool kTrivialReject>
bool routeTriList(CCollisionInfo& q, const SCollisionTri* tris, int count)
{
    STriListTags tags = triListTags(q.primitiveType);
    // A box's whole list goes to its own test, outside the physics' tag.
    if (!kTrivialReject && q.primitiveType == eCollisionPrimitiveBoxPhys)
        tags.phys = nullptr;
    // Must be a named object: it has to live until the test loops below have returned.
    const CTriListScope scope(tags);
    const SCollisionInfoPhys::UPrimitive& p = q.primitive;
    switch (q.primitiveType) {
    // Rays, spheres, moving spheres and particles skip the per-triangle bounds check even in the
    // checked run, as the template argument is fixed to false.
    case eCollisionPrimitiveRay:
        return runTriangles<false>(q, tris, count,
                                   [&](const SCollisionTri& tri) { return q.rayIntersectTriangle(p.ray, tri); });
    case eCollisionPrimitiveSphere:
        return runTriangles<false>(
            q, tris, count, [&](const SCollisionTri& tri) { return q.spherePenetrateTriangle(p.sphere, tri) != 0; });
    case eCollisionPrimitiveMovingSphere:
    case eCollisionPrimitiveReserved19:
        return runTriangles<false>(
            q, tris, count, [&](const SCollisionTri& tri) { return q.sphereSweepTriangle(p.sphere, tri) != 0; });
    case eCollisionPrimitiveParticle:
        return runTriangles<false>(
            q, tris, count, [&](const SCollisionTri& tri) { return q.particleIntersectTriangle(p.particle, tri); });
    case eCollisionPrimitiveFindTrisInSphere:
        return gatherTriangles(q, tris, count);
    // Only the checked run answers for a cylinder; the unchecked one returns false before any
    // triangle is counted. The convex hull below follows the same rule.
    case eCollisionPrimitiveCylinder:
        if (!kTrivialReject)
            return false;
        return runTriangles<kTrivialReject>(
            q, tris, count, [&](const SCollisionTri& tri) { return q.cylinderSweepTriangle(p.cylinder, tri) != 0; });
    case eCollisionPrimitiveCapsule:
        return runTriangles<kTrivialReject>(
            q, tris, count, [&](const SCollisionTri& tri) { return q.capsuleSweepTriangle(p.capsule, tri) != 0; });
    case eCollisionPrimitiveStaticMesh:
        return runTriangles<kTrivialReject>(
            q, tris, count, [&](const SCollisionTri& tri) { return q.meshIntersectTriangle(p.mesh, tri); });
    // The bounds check is off here because meshSweepTriangle makes it itself. A triangle it
    // refuses has therefore already been counted in trianglesTested.
    case eCollisionPrimitiveMesh:
    case eCollisionPrimitiveReserved12:
    case eCollisionPrimitiveReserved24:
        return runTriangles<false>(q, tris, count,
                                   [&](const SCollisionTri& tri) { return q.meshSweepTriangle(p.mesh, tri); });
    // Unchecked, the whole list goes to boxPenetrateTriList in one call, so this code sets no
    // triangle index and counts no triangles. Checked, the box is tested one triangle at a time.
    case eCollisionPrimitiveBoxPhys:
        if (!kTrivialReject)
            return q.boxPenetrateTriList(p.box, tris, count) != 0;
        return runTriangles<true>(
            q, tris, count, [&](const SCollisionTri& tri) { return q.boxPenetrateTriangle(p.box, tri) != 0; });
    case eCollisionPrimitiveSpherePhys:
        return runTriangles<kTrivialReject>(
            q, tris, count, [&](const SCollisionTri& tri) { return q.spherePenetrateTriangle(p.sphere, tri) != 0; });
    case eCollisionPrimitiveCapsulePhys:
        return runTriangles<kTrivialReject>(q, tris, count, [&](const SCollisionTri& tri) {
            return q.capsulePenetrateTriangle(p.capsule, tri) != 0;
        });
    case eCollisionPrimitiveCylinderPhys:
        return runTriangles<kTrivialReject>(q, tris, count, [&](const SCollisionTri& tri) {
            return q.cylinderPenetrateTriangle(p.cylinder, tri) != 0;
        });
    case eCollisionPrimitiveMeshPhys:
        return runTriangles<kTrivialReject>(
            q, tris, count, [&](const SCollisionTri& tri) { return q.meshPenetrateTriangle(p.mesh, tri) != 0; });
    case eCollisionPrimitiveBoxSweepPhys:
        return runTriangles<kTrivialReject>(
            q, tris, count, [&](const SCollisionTri& tri) { return q.boxSweepTriangle(p.box, tri) != 0; });
    case eCollisionPrimitiveConvexHull:
        if (!kTrivialReject)
            return false;
        return runTriangles<kTrivialReject>(q, tris, count, [&](const SCollisionTri& tri) {
            return q.convexHullPenetrateTriangle(p.hull, tri) != 0;
        });
    default:
        return false;
    }
}

} // namespace

// Types that take bounds checks skip triangles clear of rejectBox, so a rejectBox that is too
// small loses hits silently.
bool CCollisionInfo::intersectTriList(const SCollisionTri* tris, int count)
{
    const ProfileScope whole(gTagIntersectTriList);
    return routeTriList<true>(*this, tris, count);
}

// Same routing with the loop's bounds check off: triangles far from rejectBox reach their test as
// well. The answer can differ for cylinders and convex hulls, which this entry does not test.
bool CCollisionInfo::intersectTriList_noTrivialReject(const SCollisionTri* tris, int count)
{
    const ProfileScope whole(gTagIntersectTriList);
    return routeTriList<false>(*this, tris, count);
}

// Handles five physics types and answers false for the rest. It ignores stopAtFirstHit, so
// contacts from the whole list are collected, and unlike runTriangles it does not put testTriIndex
// back to -1.
bool SCollisionInfoPhys::intersectTriListPhys(const SCollisionTri* tris, int count)
{
    // An empty or negative count leaves before the profile scopes open and before the context
    // changes.
    if (count <= 0)
        return false;
    const ProfileScope whole(gTagIntersectTriList);
    const ProfileScope phys(gTagIntersectTriListPhys);
    // Every triangle whose bounds overlap, no early stop; the index of the
    // last one tested stays in the context.
    auto run = [&](const ProfileTag& tag, auto test) {
        const ProfileScope own(tag);
        bool hit = false;
        for (int i = 0; i < count; i++) {
            if (!triIntersectBox(rejectBox, tris[i]))
                continue;
            context.testTriIndex = i;
            trianglesTested++;
            if (test(tris[i]))
                hit = true;
        }
        return hit;
    };
    const UPrimitive& p = primitive;
    switch (primitiveType) {
    // The sphere uses spherePenetrateTrianglePhys here, whereas the other list drivers and
    // intersectTriangle call spherePenetrateTriangle for the same type.
    case eCollisionPrimitiveSpherePhys:
        return run(gTagIntersectTriListSpherePhys,
                   [&](const SCollisionTri& tri) { return spherePenetrateTrianglePhys(p.sphere, tri) != 0; });
    case eCollisionPrimitiveBoxPhys:
        return run(gTagIntersectTriListBoxPhys,
                   [&](const SCollisionTri& tri) { return boxPenetrateTriangle(p.box, tri) != 0; });
    case eCollisionPrimitiveCapsulePhys:
        return run(gTagIntersectTriListCapsulePhys,
                   [&](const SCollisionTri& tri) { return capsulePenetrateTriangle(p.capsule, tri) != 0; });
    case eCollisionPrimitiveCylinderPhys:
        return run(gTagIntersectTriListCylinderPhys,
                   [&](const SCollisionTri& tri) { return cylinderPenetrateTriangle(p.cylinder, tri) != 0; });
    case eCollisionPrimitiveConvexHull:
        return run(gTagIntersectTriListConvexHull,
                   [&](const SCollisionTri& tri) { return convexHullPenetrateTriangle(p.hull, tri) != 0; });
    default:
        return false;
    }
}

// Tests one triangle without touching context.testTriIndex, so a result carries whatever index the
// caller left there.
bool CCollisionInfo::intersectTriangle(const SCollisionTri& tri)
{
    const UPrimitive& p = primitive;
    // The types that test a triangle only when its bounds reach the reject
    // box.
    const bool bounded = typeIn(0x0001E500u, primitiveType);   // 8, 10, 13-16
    // A triangle refused here is not counted. The mask holds one bit per type number: 0x1E500 has
    // bits 8, 10, 13, 14, 15 and 16 set.
    if (bounded && !triIntersectBox(rejectBox, tri))
        return false;
    // Works as a filter as well as a counter. The second switch sends its default to the cylinder
    // penetration, so a type without a single-triangle test has to leave here; a new type must be
    // added to both switches.
    switch (primitiveType) {
    case eCollisionPrimitiveRay:
    case eCollisionPrimitiveSphere:
    case eCollisionPrimitiveMovingSphere:
    case eCollisionPrimitiveReserved19:
    case eCollisionPrimitiveParticle:
    case eCollisionPrimitiveFindTrisInSphere:
    case eCollisionPrimitiveCylinder:
    case eCollisionPrimitiveCapsule:
    case eCollisionPrimitiveStaticMesh:
    case eCollisionPrimitiveMesh:
    case eCollisionPrimitiveReserved12:
    case eCollisionPrimitiveReserved24:
    case eCollisionPrimitiveBoxPhys:
    case eCollisionPrimitiveSpherePhys:
    case eCollisionPrimitiveCapsulePhys:
    case eCollisionPrimitiveCylinderPhys:
        trianglesTested++;
        break;
    default:
        return false;
    }
    switch (primitiveType) {
    case eCollisionPrimitiveRay:
        return rayIntersectTriangle(p.ray, tri);
    case eCollisionPrimitiveSphere:
        return spherePenetrateTriangle(p.sphere, tri) != 0;
    case eCollisionPrimitiveMovingSphere:
    case eCollisionPrimitiveReserved19:
        return sphereSweepTriangle(p.sphere, tri) != 0;
    case eCollisionPrimitiveParticle:
        return particleIntersectTriangle(p.particle, tri);
    case eCollisionPrimitiveFindTrisInSphere:
        return checkIfTriangleIsInSphere(p.sphere, tri);
    case eCollisionPrimitiveCylinder:
        return cylinderIntersectTriangle(p.cylinder, tri);
    case eCollisionPrimitiveCapsule:
        return capsuleSweepTriangle(p.capsule, tri) != 0;
    case eCollisionPrimitiveStaticMesh:
        return meshIntersectTriangle(p.mesh, tri);
    case eCollisionPrimitiveMesh:
    case eCollisionPrimitiveReserved12:
    case eCollisionPrimitiveReserved24:
        return meshSweepTriangle(p.mesh, tri);
    case eCollisionPrimitiveBoxPhys:
        return boxPenetrateTriangle(p.box, tri) != 0;
    case eCollisionPrimitiveSpherePhys:
        return spherePenetrateTriangle(p.sphere, tri) != 0;
    case eCollisionPrimitiveCapsulePhys:
        return capsulePenetrateTriangle(p.capsule, tri) != 0;
    default:   // eCollisionPrimitiveCylinderPhys
        return cylinderPenetrateTriangle(p.cylinder, tri) != 0;
    }
}

// Rays and the two static sphere types are solved directly against the box; other types are tested
// against its faces as triangles.
bool CCollisionInfo::intersectBox(const CBoundingBox3D& box)
{
    if (primitiveType == eCollisionPrimitiveRay) {
        const SCollisionRay& ray = primitive.ray;
        CVector entryNormal;
        const float f = box.rayIntersect(ray.start, ray.delta, &entryNormal);
        // Written as a negated conjunction so that a NaN fraction is refused too. A hit exactly at
        // t is no improvement and is dropped.
        if (!(f >= 0.0f && f <= 1.0f && f < t))
            return false;
        SCollisionResult* r = recordHit(f);
        // Uses t rather than f, so it depends on recordHit having stored the new fraction first.
        r->point = ray.start + ray.delta * t;
        r->normal = entryNormal;
        return true;
    }
    if (primitiveType == eCollisionPrimitiveSphere || primitiveType == eCollisionPrimitiveSpherePhys) {
        const CVector& c = primitive.sphere.centre;
        // Clamping the centre to the box gives the nearest point of the box; for a centre inside,
        // that is the centre itself.
        const CVector q(fminf(fmaxf(c.x, box.min.x), box.max.x), fminf(fmaxf(c.y, box.min.y), box.max.y),
                        fminf(fmaxf(c.z, box.min.z), box.max.z));
        const float d2 = (q - c).lengthSq();
        // A physics sphere asks only whether it reaches the box; its t is
        // not a distance, so nothing is compared with it or recorded.
        if (primitiveType == eCollisionPrimitiveSpherePhys)
            return d2 <= primitive.sphere.radiusSq;
        // For the plain sphere t is a squared distance, so it is compared with d2 directly. A tie
        // is still recorded.
        if (d2 > t)
            return false;
        SCollisionResult* r = recordHit(d2);
        r->point = q;
        // The up vector stands for the top face and also for a centre inside the box, where no
        // face is nearest by the clamp.
        CVector n(0.0f, 1.0f, 0.0f);
        // Exact comparison works because the clamp returns the bound itself. The order x, z, y
        // settles edges and corners: in a box from 0 to 1, the centre (2, 2, 0.5) clamps to (1, 1,
        // 0.5) and gets the normal +x, not +y.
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
    // The box's faces as 12 outward triangles, every edge and corner
    // allowed to touch. They live only during the call: results keep their
    // copies.
    static const u8 kFaces[12][3] = { { 0, 4, 6 }, { 0, 6, 2 }, { 1, 3, 7 }, { 1, 7, 5 }, { 0, 1, 5 }, { 0, 5, 4 },
                                      { 2, 6, 7 }, { 2, 7, 3 }, { 0, 2, 3 }, { 0, 3, 1 }, { 4, 5, 7 }, { 4, 7, 6 } };
    bool hit = false;
    for (const auto& f : kFaces) {
        SCollisionTri tri;
        tri.v0 = box.corner(f[0]);
        tri.v1 = box.corner(f[1]);
        tri.v2 = box.corner(f[2]);
        // Needs the three corners in place, and their winding decides which way the face points.
        // One-sided tests such as the ray's rely on it.
        tri.computeNormal();
        tri.flags = 0x3F;
        // No early stop, whatever stopAtFirstHit says: a later face may be met at an earlier time.
        if (intersectTriangle(tri))
            hit = true;
    }
    return hit;
}

// Unlike the box and capsule entries, only the capsule type goes through a trivial rejection here;
// the other types go straight to their pair test. Types without one answer false.
bool CCollisionInfo::intersectSphere(const CVector& centre, float radius)
{
    switch (primitiveType) {
    case eCollisionPrimitiveRay: {
        const SCollisionRay& ray = primitive.ray;
        const CVector d = centre - ray.start;
        const float k = radius * radius - d.lengthSq();
        if (k > 0.0f) {
            // The ray starts inside.
            SCollisionResult* r = recordHit(0.0f);
            r->point = ray.start;
            r->normal = -ray.dir();
            return true;
        }
        const float p = d * ray.dir();
        if (p < 0.0f)
            return false;
        const float m = k + p * p;
        if (m < 0.0f)
            return false;
        // Distance to the point of entry. With radius 1 and a centre 5 ahead, k = -24, p = 5 and m
        // = 1, so h = 4; on a ray of length 10 that is recorded as 0.4.
        const float h = p - sqrtf(m);
        // h is a length while t is a fraction, so t is scaled by the ray's length before the two
        // are compared.
        if (h < 0.0f || h >= ray.length() * t)
            return false;
        SCollisionResult* r = recordHit(h / ray.length());
        r->point = ray.start + ray.delta * t;
        CVector n = r->point - centre;
        collide_Normalize(n);
        r->normal = n;
        return true;
    }
    case eCollisionPrimitiveMovingSphere:
    case eCollisionPrimitiveReserved19:
        return sphereSweepSphere(primitive.sphere, centre, radius) != 0;
    // A capsule sweeps as its two end spheres and the tube between them, and t keeps the earliest
    // contact of the three.
    case eCollisionPrimitiveCapsule: {
        if (trivialRejectSphere(centre, radius))
            return false;
        const SCollisionCapsule& capsule = primitive.capsule;
        const SBaseSphere sphere = { centre, radius };
        // All three run: a later one may find an earlier time.
        int hit = sphereSweepSphere(SBaseSphere{ capsule.origin, capsule.radius }, centre, radius);
        // Joined with |= and not ||, which would skip the later sweeps after a first hit.
        hit |= sphereSweepSphere(SBaseSphere{ capsule.end(), capsule.radius }, centre, radius);
        hit |= tubeSweepSphere(capsule, sphere);
        return hit != 0;
    }
    case eCollisionPrimitiveCylinder:
        return tubeSweepSphere(primitive.cylinder, SBaseSphere{ centre, radius }) != 0;
    case eCollisionPrimitiveSphere:
    case eCollisionPrimitiveSpherePhys:
        return spherePenetrateSphere(primitive.sphere, centre, radius) != 0;
    default:
        return false;
    }
}

bool CCollisionInfo::intersectCylinder(const CVector& p0, const CVector& p1, float radius)
{
    SCollisionTube tube;
    // setup reads each point through a pointer to its x, so it relies on x, y and z lying next to
    // each other in CVector.
    tube.setup(&p0.x, &p1.x, radius);
    switch (primitiveType) {
    case eCollisionPrimitiveMovingSphere:
        return sphereSweepTube(primitive.sphere, tube) != 0;
    case eCollisionPrimitiveCapsule: {
        const SCollisionCapsule& capsule = primitive.capsule;
        // The moving capsule is split as in intersectSphere, here against a tube. The ends of the
        // standing tube get no spheres; intersectCapsule adds those.
        int hit = sphereSweepTube(SBaseSphere{ capsule.origin, capsule.radius }, tube);
        hit |= sphereSweepTube(SBaseSphere{ capsule.end(), capsule.radius }, tube);
        hit |= tubeSweepTube(capsule, p0, p1, radius);
        return hit != 0;
    }
    case eCollisionPrimitiveCylinder:
        return tubeSweepTube(primitive.cylinder, p0, p1, radius) != 0;
    case eCollisionPrimitiveRay:
        return rayIntersectTube(primitive.ray, tube);
    default:
        return false;
    }
}

bool CCollisionInfo::intersectCapsule(const CVector& p0, const CVector& p1, float radius)
{
    CBoundingBox3D box;
    box.setToPoint(p0);
    box.add(p1);
    box.expand(radius);
    // The box round both end points, grown by the radius, encloses the capsule, so rejecting it
    // rejects all three parts at once.
    if (trivialRejectBox(box))
        return false;
    // Static spheres take one test against the whole capsule. Split into parts, a sphere near a
    // joint could report the same contact more than once.
    if (primitiveType == eCollisionPrimitiveSphere || primitiveType == eCollisionPrimitiveSpherePhys)
        return spherePenetrateCapsule(primitive.sphere, p0, p1, radius) != 0;
    // All three run: a later one may find an earlier time.
    bool hit = intersectSphere(p0, radius);
    // The standing capsule is put together from two spheres and a tube, each routed again by
    // primitiveType. A type that one of these entries does not handle simply adds no hit there.
    hit |= intersectSphere(p1, radius);
    hit |= intersectCylinder(p0, p1, radius);
    return hit;
}

// The penetrate entries make contacts for a mesh or convex hull query against one other shape. No
// bounds are checked first, and other primitive types answer false.
bool CCollisionInfo::penetrateSphere(const SCollisionSphere& sphere)
{
    if (typeIn(kMeshPenetrationTypes, primitiveType))
        return meshPenetrateSphere(primitive.mesh, sphere) != 0;
    if (primitiveType == eCollisionPrimitiveConvexHull)
        return convexHullPenetrateSphere(primitive.hull, sphere) != 0;
    return false;
}

bool CCollisionInfo::penetrateCapsule(const SCollisionCapsule& capsule)
{
    if (typeIn(kMeshPenetrationTypes, primitiveType))
        return meshPenetrateCapsule(primitive.mesh, capsule) != 0;
    if (primitiveType == eCollisionPrimitiveConvexHull)
        return convexHullPenetrateCapsule(primitive.hull, capsule) != 0;
    return false;
}

// The plane goes to the mesh test as four numbers and to the hull test as a vector and w, with the
// same values and signs.
bool CCollisionInfo::penetratePlane(float a, float b, float c, float w)
{
    if (typeIn(kMeshPenetrationTypes, primitiveType))
        return meshPenetratePlane(primitive.mesh, a, b, c, w) != 0;
    if (primitiveType == eCollisionPrimitiveConvexHull)
        return convexHullPenetratePlane(primitive.hull, CVector(a, b, c), w) != 0;
    return false;
}

bool CCollisionInfo::penetrateBox(const SCollisionBox& box)
{
    if (typeIn(kMeshPenetrationTypes, primitiveType))
        return meshPenetrateBox(primitive.mesh, box) != 0;
    if (primitiveType == eCollisionPrimitiveConvexHull)
        return convexHullPenetrateBox(primitive.hull, box) != 0;
    return false;
}

// Only hull against hull is answered; a mesh query gets false here, although it is handled for the
// other four shapes.
bool CCollisionInfo::penetrateConvexHull(const SCollisionConvexHull& hull)
{
    if (primitiveType == eCollisionPrimitiveConvexHull)
        return convexHullPenetrateConvexHull(primitive.hull, hull) != 0;
    return false;
}

// ---- Ray, particle and gathering tests ---------------------------------------------------------------

bool CCollisionInfo::checkIfTriangleIsInSphere(const SCollisionSphere& sphere, const SCollisionTri& tri)
{
    const CVector n = tri.normal();
    const float r = sphere.radius;
    // One-sided: a centre more than the radius in front of the plane is refused, while one far
    // behind it is left to the bounds test below.
    if (n * sphere.centre - n * tri.v0 > r)
        return false;
    CBoundingBox3D b;
    triangleBounds(tri, b);
    // Measures the triangle's bounds, not its surface, so a slanted triangle can be gathered when
    // only an empty corner of its bounds reaches the sphere.
    if (!pointBoxWithin(b, sphere.centre, r, r * r))
        return false;
    // With the array full the triangle still counts as inside but is not stored, so true does not
    // mean that gatherCount grew.
    if (gatherCount < gatherCapacity)
        gatherTris[gatherCount++] = tri;
    return true;
}

bool CCollisionInfo::rayIntersectTriangle(const SCollisionRay& ray, const SCollisionTri& tri)
{
    const CVector n = tri.normal();
    const float dn = n * ray.delta;
    // Only a ray running against the normal can hit: triangles seen from behind or edge-on are
    // refused, which also keeps the division below away from zero.
    if (dn >= 0.0f)
        return false;
    const float num = n * tri.v0 - n * ray.start;
    // A positive value means the ray starts behind the plane.
    if (num > 0.0f)
        return false;
    // Asks for num / dn < t without dividing; dn is negative, so the comparison turns round.
    // Starting 2 above the plane with dn = -4 gives num = -2, which is greater than -4 for t = 1,
    // and the hit time is 0.5.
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
    // Without acceleration along the normal the path meets the plane as a ray does; the root
    // formula would divide by zero.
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
        // The distance to the plane is (np - d) + nv*t + na*t*t/2; a negative discriminant means
        // the path turns back before the plane or never comes near it.
        const float disc = nv * nv - 2.0f * na * (np - d);
        if (disc < 0.0f)
            return false;
        const float root = sqrtf(disc);
        // A crossing counts where the particle moves into the front.
        auto accept = [&](float tau) {
            return tau >= 0.0f && tau <= t && n * (particle.velocity + particle.acceleration * tau) < 0.0f;
        };
        // The speed along the normal is nv + na*t1 = -root at t1 and +root at t2, whatever the
        // sign of na, so t1 is the crossing into the front. From 3 above the plane with nv = -2
        // and na = -2, root is 4 and t1 is 1.
        const float t1 = (-nv - root) / na, t2 = (-nv + root) / na;
        if (accept(t1))
            tHit = t1;
        else if (accept(t2))
            tHit = t2;
        else
            return false;
    }
    const CVector p = particle.positionAt(tHit);
    // Only the chosen crossing is tried: if that point lies outside the triangle, the other root
    // is not looked at.
    if (!tri.containsPoint(p))
        return false;
    recordTriangleHit(tHit, p, n, tri);
    return true;
}

bool CCollisionInfo::cylinderIntersectTriangle(const SCollisionCylinder&, const SCollisionTri&)
{
    // Nothing stands behind the single-triangle entry of a moving cylinder;
    // lists sweep it with cylinderSweepTriangle.
    return false;
}

bool CCollisionInfo::rayIntersectTube(const SCollisionRay& ray, const SCollisionTube& tube)
{
    // A tube with next to no radius or length has no usable side surface and is never hit.
    if (tube.radius <= FLT_EPSILON || tube.halfLength <= FLT_EPSILON)
        return false;
    float t0, t1;
    if (!contactTubeLn(tube, 0.0f, ray.start, ray.delta, t0, t1) || (t0 < 0.0f && t1 < 0.0f))
        return false;
    // The first crossing is used unless it lies before tMin. Then the second is tried, which for a
    // ray starting inside is the way out and is dropped by the direction check below.
    const float tHit = t0 < tMin ? t1 : t0;
    if (tHit > 1.0f || tHit >= t || tHit < tMin)
        return false;
    const CVector p = ray.start + ray.delta * tHit;
    const CVector v = p - tube.origin;
    const float s = tube.axis * v;
    // origin is one end of the tube, not its middle, so valid positions along the axis run from 0
    // to twice the half length. A crossing beyond either end is a miss.
    if (s < 0.0f || s > 2.0f * tube.halfLength)
        return false;
    // Taking away the part along the axis leaves the direction straight out from it, which is the
    // side's normal.
    CVector n = v - tube.axis * s;
    collide_Normalize(n);
    const float k = n * ray.delta;
    // Leaving the tube there: a ray from inside reports nothing.
    if (k >= 0.0f)
        return false;
    // t has to be lowered before the result is filled, since depth and tIn are read from it. It
    // stays lowered even when there is no slot for the result.
    updateIntersectT(tHit);
    SCollisionResult* r = nextResult();
    if (!r) {
        GTFO("Invalid intersection point.\n");
        return false;
    }
    r->context = context;
    r->point = p;
    r->normal = n;
    // How far along the normal the rest of the ray would run inside.
    r->depth = t < 1.0f ? -k * (1.0f - t) : 0.0f;
    r->tIn = t;
    r->tOut = FLT_MAX;
    r->setTriangle(currentTri);
    return true;
}

// ---- Collide meshes against triangles -------------------------------------------------------------

namespace {

CVector centroidOf(const SCollisionTri& tri)
{
    return (tri.v0 + tri.v1 + tri.v2) * 0.33333334f;
}

// The least squared distance between a corner of a and a corner of b.
float cornerDistanceSq(const SCollisionTri& a, const SCollisionTri& b)
{
    // Takes the least of nine corner pairs. It is not the distance between the surfaces: two
    // triangles that cross in their middles still give a value above zero.
    float best = FLT_MAX;
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++)
            best = fminf(best, (a.vertex(i) - b.vertex(k)).lengthSq());
    return best;
}

bool nearAnyCorner(const CVector& p, const SCollisionTri& tri)
{
    for (int k = 0; k < 3; k++)
        if ((p - tri.vertex(k)).lengthSq() <= CCollisionInfo::kNearTolSq)
            return true;
    return false;
}

// Whether two of a's corners are corners of b, coordinate for coordinate.
bool shareAnEdge(const SCollisionTri& a, const SCollisionTri& b)
{
    // Corners are compared exactly, so an edge is found only where both triangles hold identical
    // coordinates, not merely close ones.
    int shared = 0;
    for (int i = 0; i < 3 && shared < 2; i++)
        for (int k = 0; k < 3; k++)
            if (a.vertex(i) == b.vertex(k)) {
                shared++;
                // One match is enough for this corner of a, so it is not counted twice if b
                // repeats a point.
                break;
            }
    return shared >= 2;
}

} // namespace

bool CCollisionInfo::meshIntersectTriangle(const SCollisionCollideMesh& mesh, const SCollisionTri& tri)
{
    const ProfileScope scope(gTagStaticMeshIntersectTriangle);
    // The triangle is prepared once with its edges, as each face of the mesh is tested against it.
    SEdgeTri triangle;
    triangle.setup(tri);
    bool changed = false;
    const int faceCount = mesh.faces ? mesh.faceCount : 0;
    // t holds the best corner distance so far: faces as near within the
    // tolerance join the results held, nearer ones replace them.
    for (int i = 0; i < faceCount; i++) {
        if (!testTriTri(mesh.faces[i], triangle))
            continue;
        const float dSq = cornerDistanceSq(mesh.faces[i], tri);
        // For this query t is a plain distance, squared here for the comparison. With t = 3, a dSq
        // of 4 gives -5: nearer, so the results are cleared and t becomes 2.
        const float tSq = t * t;
        if (dSq - tSq > kLengthTolSq)
            continue;
        if (dSq - tSq < -kLengthTolSq) {
            // Clearing has to come before nextResult, so that the nearer hit gets a slot even when
            // the list was full.
            resetIntersectionResults();
            changed = true;
        }
        t = sqrtf(dSq);
        SCollisionResult* r = nextResult();
        if (!r)
            break;
        r->context = context;
        r->feature = i;
        // The centre of the triangle stands for the contact; no true point of intersection is
        // worked out.
        r->point = centroidOf(tri);
        r->normal = tri.normal();
        // A copy, because the triangle may be a temporary, as the faces built in intersectBox are.
        r->copyTriangle(tri);
        changed = true;
    }
    return changed;
}

bool CCollisionInfo::meshSweepTriangle(const SCollisionCollideMesh& mesh, const SCollisionTri& tri)
{
    const ProfileScope scope(gTagMovrotMeshIntersectTriangle);
    if (!triIntersectBox(rejectBox, tri))
        return false;
    SEdgeTri triangle;
    triangle.setup(tri);
    // A pattern for the results: what is common to all contacts with this triangle is filled in
    // once, and each contact changes only its own fields.
    SCollisionResult made;
    made.reset();
    made.context = context;
    made.copyTriangle(tri);
    const int count0 = resultCount;
    bool foundEarlier = false;
    const int faceCount = mesh.faces ? mesh.faceCount : 0;
    for (int i = 0; i < faceCount; i++) {
        SCollidePointList list;
        list.count = 0;
        // True means a touch clearly earlier than t. False with points in the list is a touch at
        // about the same time, which joins the results held. tCandidate holds the time in both
        // cases.
        bool earlier = bisectmotion(mesh, i, triangle, list);
        // A full result list shuts out only simultaneous contacts; an earlier one empties the list
        // and so finds room.
        if (list.count == 0 || (!earlier && resultCount == resultCapacity))
            continue;
        SCollisionTri atImpact;
        atImpact.flags = mesh.faces[i].flags;
        // The face where it stands at the moment of touch; mergeSweepContact compares contact
        // points with its corners.
        mesh.interpolateTri(atImpact, i, tCandidate, false);
        for (int k = 0; k < list.count; k++) {
            const CVector& p = list.point[k];
            // Points of two edges along one line carry no normal: such a
            // contact takes the face of the triangle met.
            const CVector normal = list.normal[k].lengthSq() > 0.5f ? list.normal[k] : tri.normal();
            if (!earlier) {
                // A point where a held result lies already is the same
                // contact found again by another face or triangle.
                SCollisionResult* held = nullptr;
                for (int r = 0; r < resultCount && !held; r++)
                    if ((resultList[r].point - p).lengthSq() < kNearTolSq)
                        held = &resultList[r];
                if (held) {
                    mergeSweepContact(*held, normal, i, mesh, atImpact, tri);
                    continue;
                }
            }
            made.point = p;
            made.normal = normal;
            made.feature = i;
            made.facePointCount = list.count;
            made.context.testTriIndex = context.testTriIndex;
            // The first point of an earlier face throws out the old results and lowers t. Clearing
            // the flag makes the face's other points join as simultaneous contacts, which are
            // checked for duplicates against the first.
            if (earlier) {
                resetIntersectionResults();
                t = tCandidate;
                foundEarlier = true;
                earlier = false;
            }
            SCollisionResult* r = nextResult();
            if (!r)
                return foundEarlier;
            *r = made;
            // Ends only this face's points. Later faces still run, as one of them may touch
            // earlier and empty the list.
            if (resultCount == resultCapacity)
                break;
        }
    }
    // The motion now ends at the new t, so the box is computed again and later triangles are
    // rejected against the shorter sweep.
    if (foundEarlier)
        mesh.calcBoundingBox(rejectBox, t);
    // The count alone is not enough: after a reset it can end at or below count0 although a hit
    // was found. A contact that was only merged into a held one does not count as a hit.
    return foundEarlier || resultCount > count0;
}

// Settles which face, triangle and normal a contact keeps when the same point is found again at
// about the same time. It changes only the held result and adds none.
void CCollisionInfo::mergeSweepContact(SCollisionResult& held, const CVector& normal, int face,
                                       const SCollisionCollideMesh& mesh, const SCollisionTri& atImpact,
                                       const SCollisionTri& tri)
{
    const bool sameTri = held.context.testTriIndex == context.testTriIndex;
    // On the inner edge of a flat floor (two triangles sharing it) the
    // point is no true contact of either.
    if (!sameTri && tri.normal() * held.hitTriCopy.normal() > 0.999f && !nearAnyCorner(held.point, atImpact) &&
        !nearAnyCorner(held.point, tri)) {
        // The result is marked, not removed. It keeps its place in the list, where its point goes
        // on catching later duplicates.
        if (shareAnEdge(tri, held.hitTriCopy))
            held.valid = false;
        // Nearly flat pairs, within about 2.6 degrees, end here even without a shared edge, and
        // the held result stays as it was.
        return;
    }
    // The held result keeps the face and triangle pair whose triangle lies
    // least far ahead of its face along the face's motion.
    const SCollisionTri& heldTri = sameTri ? tri : held.hitTriCopy;
    // A held feature that is not a face of this mesh cannot be used as an index, so the present
    // face stands in for it.
    const int heldFace = held.feature >= 0 && held.feature < mesh.faceCount ? held.feature : face;
    // Without rotation all faces share one direction of motion; in a rotating mesh each face has
    // its own, which must be normalized before distances along it can be compared.
    auto direction = [&](int f) {
        if (primitiveType != eCollisionPrimitiveReserved12 || !mesh.rotations)
            return motionDir;
        CVector u = mesh.rotations[f].faceMotion;
        collide_Normalize(u);
        return u;
    };
    const CVector uG = direction(heldFace), uH = direction(face);
    const CVector cG = centroidOf(mesh.faces[heldFace]), cH = centroidOf(mesh.faces[face]);
    // The index encodes the pair: odd means the new triangle, 2 or 3 means the new face. Values of
    // 3, 1, 4, 2 make 1 the best, so the held face stays and the new triangle is taken.
    const float ahead[4] = {
        uG * (centroidOf(heldTri) - cG),
        uG * (centroidOf(tri) - cG),
        uH * (centroidOf(heldTri) - cH),
        uH * (centroidOf(tri) - cH),
    };
    int best = 0;
    // The strict comparison lets the held pair win ties, so finding an equal contact again changes
    // nothing.
    for (int c = 1; c < 4; c++)
        if (ahead[c] < ahead[best])
            best = c;
    const bool takeTri = best == 1 || best == 3, takeFace = best == 2 || best == 3;
    if (takeTri) {
        // The index and the copied triangle change together, since later merges tell by the index
        // whether the copy is the same triangle.
        held.context.testTriIndex = context.testTriIndex;
        held.copyTriangle(tri);
    }
    if (takeFace)
        held.feature = face;
    // The new normal belongs to the new face and triangle, so it is taken only when the result now
    // names both of them.
    if (best != 0 && held.feature == face && held.context.testTriIndex == context.testTriIndex)
        held.normal = normal;
}

// Finds when face i of the moving mesh first touches the triangle, leaving the contact points in
// list and the time in tCandidate. The caller must empty the list beforehand, because the early
// returns do not touch it.
bool CCollisionInfo::bisectmotion(const SCollisionCollideMesh& mesh, int i, const SEdgeTri& tri,
                                  SCollidePointList& list)
{
    if (!mesh.faces)
        return false;
    const SCollisionCollideMesh::SFaceStart& face = mesh.faces[i];
    if (!triIntersectBox(face.bounds, tri))
        return false;
    // Looks a little past t, so that contacts at practically the same time are found and can join
    // the results held.
    const float tLimit = t + kTimeOverlapRange;
    // The face's first touch within [lo, lo + span], moving by motion.
    auto sweep = [&](const SEdgeTri& a, const CVector& motion, float span, float lo) {
        if (!intersectTriTri(a, tri, &motion.x, span, list, &tCandidate, nullptr)) {
            list.count = 0;
            tCandidate = 0.0f;
        }
        // The sweep measures from the start of its own span; adding lo turns that into the time of
        // the whole motion.
        tCandidate += lo;
        return tCandidate + kTimeOverlapRange < t && list.count > 0;
    };
    const bool rotating = primitiveType == eCollisionPrimitiveReserved12 &&
                          mesh.kind == SCollisionCollideMesh::eKindRotating && mesh.rotations;
    // In pure translation every face moves by delta, so one sweep gives the exact answer.
    if (!rotating)
        return sweep(face, delta, tLimit, 0.0f);
    const SCollisionCollideMesh::SFaceRotation& turn = mesh.rotations[i];
    const CVector& motion = turn.faceMotion;
    // When the face's normal hardly changes over the motion, the turning is ignored and the face
    // sweeps along its own motion as a rigid triangle.
    if (face.normal() * turn.endTri.normal() >= 0.999999f)
        return sweep(face, motion, tLimit, 0.0f);

    // A turning face: its start shape and its end shape, both moving as a
    // whole, bracket the time of impact; the bracket halves about the
    // earlier of their touches until the two shapes agree or the touch
    // lies within 0.001 of its start.
    float lo = 0.0f, hi = tLimit;
    SEdgeTri a = face, b;
    b.flags = face.flags;
    mesh.backInterpolateTri(b, i, 1.0f, false);
    // The triangle tests work on edges, so these are computed again after each change of the
    // corners.
    b.computeEdges();
    float alike = 1.0f;
    const int kMaxPasses = 64;
    for (int pass = 0; pass < kMaxPasses; pass++) {
        float tA = 0.0f, tB = 0.0f;
        const bool hitA = testTriTri(a, tri, &motion.x, hi - lo, &tA, nullptr) != 0;
        const bool hitB = testTriTri(b, tri, &motion.x, hi - lo, &tB, nullptr) != 0;
        // With neither bracketing shape touching in the remaining span, the face is taken to miss.
        if (!hitA && !hitB)
            return false;
        // If only one shape touches, its time stands for both, so that the minimum below is not
        // the zero left by the miss.
        if (!hitA)
            tA = tB;
        if (!hitB)
            tB = tA;
        const float m = fminf(tA, tB);
        // Both ends move halfway towards the earlier touch. With lo = 0, hi = 1 and m = 0.4 they
        // become 0.2 and 0.7. hi is worked out from the old lo, which is why the new one waits in
        // newLo.
        const float newLo = lo + m * 0.5f;
        hi -= (hi - m - lo) * 0.5f;
        lo = newLo;
        // The bracket now begins after the best time known, so this face can no longer give an
        // earlier contact.
        if (t < lo)
            return false;
        // The start shape is rebuilt at lo and the end shape at hi, so both come closer to the
        // face as it is at the moment of touch.
        mesh.interpolateTri(a, i, lo, true);
        a.computeEdges();
        mesh.backInterpolateTri(b, i, 1.0f - hi, true);
        b.computeEdges();
        if (pass == 0)
            alike = a.normal() * b.normal();
        if (!(tA - lo > 0.001f && alike < 0.999999f))
            break;
        // The shape at hi placed where the face stands at lo.
        for (int k = 0; k < 3; k++)
            b.vertex(k) -= motion * (hi - lo);
        b.computeNormal();
        b.computeEdges();
    }
    // The loop only narrows the time; the contact points come from this last sweep of the shape at
    // lo over the span that is left.
    return sweep(a, motion, hi - lo, lo);
}
