/*
 * Computes world bounds for spheres, boxes, capsules and planes, and finds the contacts between
 * pairs of them. A collider reads both poses, looks for a separation, returns 0 when there is one,
 * and otherwise fills contacts and returns their number. Contact slots are reached through a byte
 * stride, depth is positive for penetration, and the normals written here point from the second
 * geom towards the first. Box against box goes through BoxBox, which picks the axis of least
 * overlap and then clips one face against the other or joins two edges. registerStdColliders
 * enters the colliders in the table with the geom order they expect.
 */
#include "physics/core/collision_std.h"

#include <float.h>
#include <math.h>
#include <string.h>
#include <new>

#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "physics/core/collision_util.h"
#include "physics/core/math_and_rotation.h"
#include "physics/core/primitive_convex.h"
#include "physics/core/primitive_cylinder.h"
#include "physics/core/velocity.h"

// ---- Bounds -------------------------------------------------------------------------------------

void refreshTransformedPose(phGeom* geom)
{
    SGeomTransform* t = geom->transform;
    if (!t)
        return;
    // The previous position is saved before transformWorldPose runs. While the body's
    // tunnelHoldCount is not zero the save is skipped, so the older previous position stays in
    // place.
    if (!geom->body || geom->body->tunnelHoldCount == 0)
        for (int i = 0; i < 4; i++)
            t->prevWorldPosition[i] = t->worldPosition[i];
    transformWorldPose(t);
}

// aabb = position ± extent on each world axis.
static void setBounds(phGeom* geom, const float* extent)
{
    for (int i = 0; i < 3; i++) {
        geom->aabb[2 * i] = geom->position[i] - extent[i];
        geom->aabb[2 * i + 1] = geom->position[i] + extent[i];
    }
}

phSphere::phSphere(phSpace* space, float r) : phGeom(space, 1), radius(r)
{
    classId = eGeomSphere;
}

void phSphere::computeAABB()
{
    refreshTransformedPose(this);
    const float extent[3] = { radius, radius, radius };
    setBounds(this, extent);
}

phBox::phBox(phSpace* space, float lx, float ly, float lz) : phGeom(space, 1), lengths{ lx, ly, lz, 0.0f }
{
    classId = eGeomBox;
}

void phBox::computeAABB()
{
    refreshTransformedPose(this);
    // The world extent along axis i is half the sum of the sides' projections on it. A 2 by 4 by 6
    // box turned 90 degrees about z gets extents 2, 1 and 3.
    const float* R = rotation;
    float extent[3];
    for (int i = 0; i < 3; i++)
        extent[i] = 0.5f * (fabsf(R[4 * i] * lengths[0]) + fabsf(R[4 * i + 1] * lengths[1]) +
                            fabsf(R[4 * i + 2] * lengths[2]));
    setBounds(this, extent);
}

phCapsule::phCapsule(phSpace* space, float r, float l) : phGeom(space, 1), radius(r), length(l)
{
    classId = eGeomCapsule;
}

void phCapsule::computeAABB()
{
    refreshTransformedPose(this);
    float extent[3];
    // The length is that of the core segment without the round ends. With radius 0.5 and length 2,
    // an upright capsule reaches 1.5 along z and 0.5 along x and y.
    for (int i = 0; i < 3; i++)
        extent[i] = radius + 0.5f * fabsf(rotation[4 * i + 2] * length);
    setBounds(this, extent);
}

// The second argument to phGeom is 0 here and 1 for the other shapes: a plane is described in
// world space by params alone, a normal and the offset along it.
phPlane::phPlane(phSpace* space, float a, float b, float c, float d) : phGeom(space, 0), params{ a, b, c, d }
{
    classId = eGeomPlane;
}

void phPlane::computeAABB()
{
    // A plane has no finite extent, so it gets a fixed wide box. A geom lying wholly beyond 999999
    // on some axis would fail the bounds test against it.
    for (int i = 0; i < 3; i++) {
        aabb[2 * i] = -999999.0f;
        aabb[2 * i + 1] = 999999.0f;
    }
}

// ---- Creation and parameters --------------------------------------------------------------------

template <typename T>
static T* checked(T* geom)
{
    // The nothrow new reports failure by returning null, which is made fatal here so that the
    // Create functions need no check of their own.
    if (!geom)
        GTFO("Out of memory");
    return geom;
}

phGeom* CreateSphere(phSpace* space, float radius)
{
    return checked(new (std::nothrow) phSphere(space, radius));
}

phGeom* CreateBox(phSpace* space, float lx, float ly, float lz)
{
    return checked(new (std::nothrow) phBox(space, lx, ly, lz));
}

phGeom* CreateCapsule(phSpace* space, float radius, float length)
{
    return checked(new (std::nothrow) phCapsule(space, radius, length));
}

phGeom* CreatePlane(phSpace* space, float a, float b, float c, float d)
{
    // Only the normal is scaled to unit length and d is kept as given, so d must be the distance
    // along the unit normal. The arguments 0, 0, 2, 4 describe the plane z = 4.
    float n[4] = { a, b, c, 0.0f };
    Normalize3(n);
    return checked(new (std::nothrow) phPlane(space, n[0], n[1], n[2], d));
}

void GeomSphereSetRadius(phGeom* geom, float radius)
{
    // The cast is not checked, so the geom must be a sphere; the box, capsule and plane accessors
    // below have the same rule for their shapes. A new size changes the bounds, which is why the
    // setters end with GeomMoved.
    static_cast<phSphere*>(geom)->radius = radius;
    GeomMoved(geom);
}

float GeomSphereGetRadius(phGeom* geom)
{
    return static_cast<phSphere*>(geom)->radius;
}

void GeomBoxSetLengths(phGeom* geom, float lx, float ly, float lz)
{
    phBox* box = static_cast<phBox*>(geom);
    box->lengths[0] = lx;
    box->lengths[1] = ly;
    box->lengths[2] = lz;
    GeomMoved(geom);
}

void GeomBoxGetLengths(phGeom* geom, float* out)
{
    const phBox* box = static_cast<phBox*>(geom);
    out[0] = box->lengths[0];
    out[1] = box->lengths[1];
    out[2] = box->lengths[2];
}

void GeomCapsuleSetParams(phGeom* geom, float radius, float length)
{
    phCapsule* capsule = static_cast<phCapsule*>(geom);
    capsule->radius = radius;
    capsule->length = length;
    GeomMoved(geom);
}

void GeomCapsuleGetParams(phGeom* geom, float* radius, float* length)
{
    const phCapsule* capsule = static_cast<phCapsule*>(geom);
    *radius = capsule->radius;
    *length = capsule->length;
}

void GeomPlaneGetParams(phGeom* geom, float* out)
{
    const phPlane* plane = static_cast<phPlane*>(geom);
    for (int i = 0; i < 4; i++)
        out[i] = plane->params[i];
}

int GeomGetSizeInBytes(phGeom* geom)
{
    int size;
    switch (geom->classId) {
    case eGeomSphere:
        size = (int)sizeof(phSphere);
        break;
    case eGeomBox:
        size = (int)sizeof(phBox);
        break;
    case eGeomCapsule:
        size = (int)sizeof(phCapsule);
        break;
    case eGeomPlane:
        size = (int)sizeof(phPlane);
        break;
    case eGeomCylinder:
        size = (int)sizeof(phCylinder);
        break;
    case eGeomConvex:
        size = (int)sizeof(phConvex);
        break;
    default:
        size = (int)sizeof(phGeom);
        break;
    }
    // A geom that has no body and owns its pose is charged for the pose as well, 16 floats or 64
    // bytes.
    if (!geom->body && (geom->flags & kGeomOwnsPose))
        size += 16 * (int)sizeof(float);
    return size;
}

// ---- Pair colliders -----------------------------------------------------------------------------

static ProfileTag gTagCollideBoxBox("p_CollideBoxBox");
static ProfileTag gTagCollideBoxPlane("p_CollideBoxPlane");
static ProfileTag gTagCollideCapsuleSphere("p_CollideCapsuleSphere");
static ProfileTag gTagCollideCapsuleBox("p_CollideCapsuleBox");
static ProfileTag gTagCollideCapsuleCapsule("p_CollideCapsuleCapsule");
static ProfileTag gTagCollideCapsulePlane("p_CollideCapsulePlane");
static ProfileTag gTagCollideSphereSphere("p_CollideSphereSphere");
static ProfileTag gTagCollideSphereBox("p_CollideSphereBox");
static ProfileTag gTagCollideSpherePlane("p_CollideSpherePlane");

// Times a collider under its tag for the length of the scope.
struct SColliderTimer {
    // The exit sits in the destructor, so every early return of a collider still closes its
    // profile entry.
    explicit SColliderTimer(ProfileTag& t) : tag(t) { PROFILE_ENTER(tag); }
    ~SColliderTimer() { PROFILE_EXIT(tag); }
    ProfileTag& tag;
};

static ContactGeom* contactAt(ContactGeom* contacts, int index, int stride)
{
    // The stride is in bytes, which lets the contacts sit inside larger records. With a stride of
    // 64, index 2 lies 128 bytes after the first contact.
    return (ContactGeom*)((u8*)contacts + index * stride);
}

static int maxContactsOf(int flags)
{
    // The contact limit is in the low 16 bits, and the higher bits are masked off.
    return flags & 0xFFFF;
}

// Column j of a rotation (3 rows of 4) dotted with v.
static float dotColumn(const float* R, int j, const float* v)
{
    return R[j] * v[0] + R[4 + j] * v[1] + R[8 + j] * v[2];
}

// Column i of Ra dotted with column j of Rb.
static float dotColumns(const float* Ra, int i, const float* Rb, int j)
{
    return Ra[i] * Rb[j] + Ra[4 + i] * Rb[4 + j] + Ra[8 + i] * Rb[8 + j];
}

static void setVector3(float* out, float x, float y, float z)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

static void setContact(ContactGeom* c, const float* position, const float* normal, float depth)
{
    setVector3(c->position, position[0], position[1], position[2]);
    setVector3(c->normal, normal[0], normal[1], normal[2]);
    c->depth = depth;
}

// The plane's unit normal and offset.
static const float* planeParams(phGeom* plane)
{
    return static_cast<phPlane*>(plane)->params;
}

int CollideSphereSphere(phGeom* s1, phGeom* s2, int, ContactGeom* contacts, int)
{
    SColliderTimer timer(gTagCollideSphereSphere);
    return CollideSpheres(s1->position, static_cast<phSphere*>(s1)->radius, s2->position,
                          static_cast<phSphere*>(s2)->radius, contacts);
}

int CollideSphereBox(phGeom* s, phGeom* b, int, ContactGeom* contact, int)
{
    SColliderTimer timer(gTagCollideSphereBox);
    const float r = static_cast<phSphere*>(s)->radius;
    const float* ps = s->position;
    const float* pb = b->position;
    const float* R = b->rotation;
    const float* lengths = static_cast<phBox*>(b)->lengths;
    const float v[3] = { ps[0] - pb[0], ps[1] - pb[1], ps[2] - pb[2] };
    float t[3], h[3];
    bool clamped = false;
    for (int i = 0; i < 3; i++) {
        // The centre is taken into the box's frame and clamped to the box, which gives the box
        // point nearest to it. With half sides of 1, a radius of 0.5 and the centre at x = 1.3, t
        // becomes 1, the distance is 0.3 and the depth 0.2.
        t[i] = dotColumn(R, i, v);
        h[i] = 0.5f * lengths[i];
        if (t[i] < -h[i]) {
            t[i] = -h[i];
            clamped = true;
        } else if (t[i] > h[i]) {
            t[i] = h[i];
            clamped = true;
        }
    }
    // With nothing clamped the nearest point is the centre itself and gives no direction, so the
    // face with the smallest gap supplies the normal. At x = 0.8 with half sides of 1 the gap is
    // 0.2, and a radius of 0.5 makes the depth 0.7.
    if (!clamped) {
        // The centre is inside: out through the nearest face.
        int axis = 0;
        float least = h[0] - fabsf(t[0]);
        for (int i = 1; i < 3; i++) {
            const float gap = h[i] - fabsf(t[i]);
            if (gap < least) {
                least = gap;
                axis = i;
            }
        }
        const float k = t[axis] > 0 ? 1.0f : -1.0f;
        const float n[3] = { k * R[axis], k * R[4 + axis], k * R[8 + axis] };
        setContact(contact, ps, n, least + r);
        return 1;
    }
    float q[3], w[3];
    for (int i = 0; i < 3; i++) {
        q[i] = R[4 * i] * t[0] + R[4 * i + 1] * t[1] + R[4 * i + 2] * t[2];
        w[i] = v[i] - q[i];
    }
    const float depth = r - sqrtf(phDot3(w, w));
    if (depth < 0)
        return 0;
    float n[4] = { w[0], w[1], w[2], 0.0f };
    Normalize3(n);
    const float at[3] = { pb[0] + q[0], pb[1] + q[1], pb[2] + q[2] };
    setContact(contact, at, n, depth);
    return 1;
}

int CollideSpherePlane(phGeom* s, phGeom* plane, int, ContactGeom* contact, int)
{
    SColliderTimer timer(gTagCollideSpherePlane);
    const float r = static_cast<phSphere*>(s)->radius;
    const float* n = planeParams(plane);
    const float* p = s->position;
    // The depth is the radius less the centre's signed height over the plane. For the plane z = 0,
    // radius 1 and centre height 0.6 it is 0.4, and the contact is the sphere's lowest point at z
    // = -0.4.
    const float depth = n[3] - phDot3(n, p) + r;
    if (depth < 0)
        return 0;
    const float at[3] = { p[0] - r * n[0], p[1] - r * n[1], p[2] - r * n[2] };
    setContact(contact, at, n, depth);
    return 1;
}

int CollideBoxPlane(phGeom* b, phGeom* plane, int flags, ContactGeom* contacts, int stride)
{
    SColliderTimer timer(gTagCollideBoxPlane);
    const float* n = planeParams(plane);
    const float* p = b->position;
    const float* R = b->rotation;
    const float* l = static_cast<phBox*>(b)->lengths;
    float A[3], B[3];
    for (int i = 0; i < 3; i++) {
        // A[i] is side i projected on the normal, with its sign. Half the sum of the absolute
        // values is how far the box reaches from its centre along the normal, so the depth below
        // belongs to the deepest corner.
        A[i] = l[i] * dotColumn(R, i, n);
        B[i] = fabsf(A[i]);
    }
    float depth = n[3] + 0.5f * (B[0] + B[1] + B[2]) - phDot3(n, p);
    if (depth < 0)
        return 0;
    int maxc = maxContactsOf(flags);
    if (maxc < 1)
        maxc = 1;
    if (maxc > 3)
        maxc = 3;

    // The deepest corner.
    float q[3] = { p[0], p[1], p[2] };
    for (int i = 0; i < 3; i++) {
        // Each half side is stepped against the normal. A zero projection takes the positive side,
        // and the loop further down uses the same test to step back across the full side.
        const float k = A[i] > 0 ? -0.5f * l[i] : 0.5f * l[i];
        for (int r = 0; r < 3; r++)
            q[r] += k * R[4 * r + i];
    }
    setContact(contactAt(contacts, 0, stride), q, n, depth);
    if (maxc == 1)
        return 1;
    // The normals are filled in for all maxc slots at once, before it is known how many will
    // count, so maxc slots must be writable. The loop below adds only position and depth.
    for (int c = 1; c < maxc; c++)
        setVector3(contactAt(contacts, c, stride)->normal, n[0], n[1], n[2]);

    // Then the neighbours of that corner along the axes whose edges sink
    // the least, the depth falling by each step taken.
    int order[2];
    // Picks the two smallest of B in rising order. For a unit cube flat on z = 0 with its centre
    // at z = 0.5, B is 0, 0, 1 and the order is 1, 0. The contacts are then three bottom corners
    // of equal depth: (0.5, 0.5), then (0.5, -0.5), then (-0.5, 0.5).
    if (B[0] < B[1]) {
        if (B[2] < B[0]) {
            order[0] = 2;
            order[1] = 0;
        } else {
            order[0] = 0;
            order[1] = B[1] < B[2] ? 1 : 2;
        }
    } else {
        if (B[2] < B[1]) {
            order[0] = 2;
            order[1] = 1;
        } else {
            order[0] = 1;
            order[1] = B[0] < B[2] ? 0 : 2;
        }
    }
    int count = 1;
    for (int s = 0; s < maxc - 1; s++) {
        const int i = order[s];
        depth -= B[i];
        // B rises along the order, so once one neighbour is clear of the plane the next is too and
        // the loop can stop.
        if (depth < 0)
            break;
        const float k = A[i] > 0 ? l[i] : -l[i];
        ContactGeom* c = contactAt(contacts, count, stride);
        setVector3(c->position, q[0] + k * R[i], q[1] + k * R[4 + i], q[2] + k * R[8 + i]);
        c->depth = depth;
        count++;
    }
    return count;
}

// A capsule's axis (column 2 of its rotation).
static void capsuleAxis(phGeom* capsule, float* ax)
{
    const float* R = capsule->rotation;
    setVector3(ax, R[2], R[6], R[10]);
}

int CollideCapsuleSphere(phGeom* c, phGeom* s, int, ContactGeom* contact, int)
{
    SColliderTimer timer(gTagCollideCapsuleSphere);
    const phCapsule* capsule = static_cast<phCapsule*>(c);
    const float hl = 0.5f * capsule->length;
    float ax[3];
    capsuleAxis(c, ax);
    const float* pc = c->position;
    const float* ps = s->position;
    const float v[3] = { ps[0] - pc[0], ps[1] - pc[1], ps[2] - pc[2] };
    // The sphere's centre is projected on the axis and held to the core segment. The capsule then
    // acts as a sphere of its own radius at that point, and CollideSpheres decides the rest.
    float t = phDot3(ax, v);
    if (t < -hl)
        t = -hl;
    else if (t > hl)
        t = hl;
    const float q[3] = { pc[0] + t * ax[0], pc[1] + t * ax[1], pc[2] + t * ax[2] };
    return CollideSpheres(q, capsule->radius, ps, static_cast<phSphere*>(s)->radius, contact);
}

int CollideCapsulePlane(phGeom* c, phGeom* plane, int flags, ContactGeom* contacts, int stride)
{
    SColliderTimer timer(gTagCollideCapsulePlane);
    const phCapsule* capsule = static_cast<phCapsule*>(c);
    const float r = capsule->radius;
    const float hl = 0.5f * capsule->length;
    const float* n = planeParams(plane);
    const float* p = c->position;
    float ax[3];
    capsuleAxis(c, ax);
    // The end farther into the plane first.
    const float sign = phDot3(n, ax) > 0 ? -1.0f : 1.0f;
    // Each end of the core is tested as a sphere. When the axis leans along the normal the minus
    // end is the deeper one, so it goes first. If that end is clear the other is too, and
    // returning end gives 0; a clear second end gives 1.
    for (int end = 0; end < 2; end++) {
        const float k = (end == 0 ? sign : -sign) * hl;
        const float e[3] = { p[0] + k * ax[0], p[1] + k * ax[1], p[2] + k * ax[2] };
        const float depth = n[3] - phDot3(n, e) + r;
        if (depth < 0)
            return end;
        const float at[3] = { e[0] - r * n[0], e[1] - r * n[1], e[2] - r * n[2] };
        setContact(contactAt(contacts, end, stride), at, n, depth);
        if (end == 0 && maxContactsOf(flags) < 2)
            return 1;
    }
    return 2;
}

int CollideCapsuleCapsule(phGeom* c1, phGeom* c2, int flags, ContactGeom* contacts, int stride)
{
    SColliderTimer timer(gTagCollideCapsuleCapsule);
    const phCapsule* cap1 = static_cast<phCapsule*>(c1);
    const phCapsule* cap2 = static_cast<phCapsule*>(c2);
    const float r1 = cap1->radius, r2 = cap2->radius;
    const float hl1 = 0.5f * cap1->length, hl2 = 0.5f * cap2->length;
    const float* p1 = c1->position;
    const float* p2 = c2->position;
    float ax1[3], ax2[3];
    capsuleAxis(c1, ax1);
    capsuleAxis(c2, ax2);
    const float k = phDot3(ax1, ax2);
    // 1 - k * k is the squared sine of the angle between the axes, so this branch takes angles
    // below about 0.18 degrees. There the closest points of the two lines are poorly defined, and
    // a single contact would let the capsules rock.
    if (1.0f - k * k < 1e-5f) {
        // Parallel: contacts over the overlap of the two core segments.
        if (k < 0)
            setVector3(ax2, -ax2[0], -ax2[1], -ax2[2]);
        const float d[3] = { p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2] };
        const float s = phDot3(ax1, d);
        // In the first core's parameter t the second core covers -hl2 - s to hl2 - s, once both
        // axes point the same way. With both half lengths 1 and s = 0.5 the overlap runs from -1
        // to 0.5. When lo exceeds hi the cores lie end to end, and the general case below handles
        // them.
        const float lo = fmaxf(-hl1, -hl2 - s);
        const float hi = fminf(hl1, hl2 - s);
        if (lo <= hi) {
            // The points at parameter t of the first core and t + s of the second.
            auto spheresAt = [&](float t, ContactGeom* c) {
                const float q1[3] = { p1[0] + t * ax1[0], p1[1] + t * ax1[1], p1[2] + t * ax1[2] };
                const float u = t + s;
                const float q2[3] = { p2[0] + u * ax2[0], p2[1] + u * ax2[1], p2[2] + u * ax2[2] };
                return CollideSpheres(q1, r1, q2, r2, c);
            };
            if (maxContactsOf(flags) >= 2 && lo < hi) {
                // Both ends of the overlap must touch for two contacts. If either misses, the
                // single contact at the middle is tried instead and written to slot 0 again.
                if (spheresAt(lo, contacts) && spheresAt(hi, contactAt(contacts, 1, stride)))
                    return 2;
            }
            return spheresAt(0.5f * (lo + hi), contacts);
        }
    }
    const float a1[3] = { p1[0] + hl1 * ax1[0], p1[1] + hl1 * ax1[1], p1[2] + hl1 * ax1[2] };
    const float a2[3] = { p1[0] - hl1 * ax1[0], p1[1] - hl1 * ax1[1], p1[2] - hl1 * ax1[2] };
    const float b1[3] = { p2[0] + hl2 * ax2[0], p2[1] + hl2 * ax2[1], p2[2] + hl2 * ax2[2] };
    const float b2[3] = { p2[0] - hl2 * ax2[0], p2[1] - hl2 * ax2[1], p2[2] - hl2 * ax2[2] };
    float q1[3], q2[3];
    // For crossing or end to end cores the nearest points of the two segments stand for the
    // capsules as two spheres.
    ClosestLineSegmentPoints(a1, a2, b1, b2, q1, q2);
    return CollideSpheres(q1, r1, q2, r2, contacts);
}

int CollideCapsuleBox(phGeom* c, phGeom* b, int, ContactGeom* contacts, int stride)
{
    SColliderTimer timer(gTagCollideCapsuleBox);
    const phCapsule* capsule = static_cast<phCapsule*>(c);
    const float r = capsule->radius;
    const float hl = 0.5f * capsule->length;
    const float* pc = c->position;
    const float* pb = b->position;
    const float* R = b->rotation;
    const float* lengths = static_cast<phBox*>(b)->lengths;
    float ax[3];
    capsuleAxis(c, ax);
    const float v[3] = { pc[0] - pb[0], pc[1] - pb[1], pc[2] - pb[2] };
    float w[3], h[3], P[3];
    for (int i = 0; i < 3; i++) {
        // The rest of the axis test is done in the box's frame, where w is the capsule's centre
        // and P half of its core. The box's half extents can then be used directly.
        w[i] = dotColumn(R, i, v);
        h[i] = 0.5f * lengths[i];
        P[i] = hl * dotColumn(R, i, ax);
    }

    // Separating axes in the box's frame: its faces, then the axes across
    // the capsule's axis and each box axis.
    static const int kFaceOrder[3] = { 0, 2, 1 };
    float best = 0.0f;
    int code = 0;
    for (int f = 0; f < 3; f++) {
        const int i = kFaceOrder[f];
        // The overlap counts the radius, the box's half side and the core's reach along the axis
        // against the distance between the centres. Codes 0 to 2 stand for the positive faces and
        // 4 to 6 for the negative ones. The comparison is strict, so a tie stays with the axis
        // tried earlier, in the order 0, 2, 1.
        const float overlap = r + h[i] + fabsf(P[i]) - fabsf(w[i]);
        if (overlap < 0)
            return 0;
        if (f == 0 || overlap < best) {
            best = overlap;
            code = w[i] > 0 ? i : i + 4;
        }
    }
    // These are the cross products of box axes 1, 0 and 2 with P. Each is perpendicular to the
    // core, so the core adds nothing to the overlap on it and only the radius appears.
    const float edges[3][3] = { { P[2], 0.0f, -P[0] }, { 0.0f, -P[2], P[1] }, { -P[1], P[0], 0.0f } };
    float N[3] = { 0.0f, 0.0f, 0.0f };
    for (int e = 0; e < 3; e++) {
        float axis[3] = { edges[e][0], edges[e][1], edges[e][2] };
        const float l2 = phDot3(axis, axis);
        // When the capsule runs along a box axis, or has no length, the product vanishes. Skipping
        // it avoids a division by zero, and the face axes already cover that case.
        if (l2 <= 1e-6f)
            continue;
        const float inv = 1.0f / sqrtf(l2);
        for (int i = 0; i < 3; i++)
            axis[i] *= inv;
        const float along = phDot3(axis, w);
        const float overlap =
            r + fabsf(axis[0] * h[0]) + fabsf(axis[1] * h[1]) + fabsf(axis[2] * h[2]) - fabsf(along);
        if (overlap < best) {
            if (overlap < 0)
                return 0;
            best = overlap;
            code = along > 0 ? 8 : 9;
            setVector3(N, axis[0], axis[1], axis[2]);
        }
    }

    float n[3], depth;
    // best less r is the overlap of the bare core with the box. With r = 0.5, a best of 0.7 means
    // the core is 0.2 deep and the axis gives normal and depth. A best of 0.3 means the core is
    // clear by at least 0.2, and closest points are more exact there, as near a corner.
    if (best > r - 0.001f) {
        // The core segment touches the box: the normal of the best axis.
        if (code < 3) {
            setVector3(n, R[code], R[4 + code], R[8 + code]);
        } else if (code < 8) {
            const int i = code - 4;
            setVector3(n, -R[i], -R[4 + i], -R[8 + i]);
        } else {
            const float k = code == 8 ? 1.0f : -1.0f;
            for (int i = 0; i < 3; i++)
                n[i] = k * (R[4 * i] * N[0] + R[4 * i + 1] * N[1] + R[4 * i + 2] * N[2]);
        }
        depth = best;
    } else {
        // The core lies clear of the box: from the closest points.
        const float top[3] = { pc[0] + hl * ax[0], pc[1] + hl * ax[1], pc[2] + hl * ax[2] };
        const float bottom[3] = { pc[0] - hl * ax[0], pc[1] - hl * ax[1], pc[2] - hl * ax[2] };
        float x[3], y[3];
        ClosestLineBoxPoints(top, bottom, pb, R, lengths, x, y);
        const float d[3] = { x[0] - y[0], x[1] - y[1], x[2] - y[2] };
        const float dist = sqrtf(phDot3(d, d));
        depth = r - dist;
        // With the two points together there is no direction to divide out, so no contact is
        // reported.
        if (depth < 0 || dist <= 0)
            return 0;
        for (int i = 0; i < 3; i++)
            n[i] = d[i] / dist;
    }

    const float hv[3] = { hl * ax[0], hl * ax[1], hl * ax[2] };
    const float k = phDot3(n, hv);
    // A dot product below 0.2 means the axis is within about 11.5 degrees of the contact plane.
    if (fabsf(phDot3(n, ax)) < 0.2f) {
        // Lying nearly flat on the face: its lowest line, clipped to the
        // box, gives two contacts. An end raised clear of the face by more
        // than the tolerance is no contact: its row would hold the gap and
        // keep the capsule hovering on it.
        CVector s(pc[0] - hv[0] - r * n[0] - pb[0], pc[1] - hv[1] - r * n[1] - pb[1],
                  pc[2] - hv[2] - r * n[2] - pb[2]);
        CVector e(pc[0] + hv[0] - r * n[0] - pb[0], pc[1] + hv[1] - r * n[1] - pb[1],
                  pc[2] + hv[2] - r * n[2] - pb[2]);
        // s and e were taken relative to the box's centre because the clip is symmetric about the
        // origin. R, R + 1 and R + 2 select the three box axes as columns. If nothing of the line
        // is left over the box, the single contact at the bottom is used.
        if (clipSegToBoxAxis(s, e, R, h[0]) && clipSegToBoxAxis(s, e, R + 1, h[1]) &&
            clipSegToBoxAxis(s, e, R + 2, h[2])) {
            // base is the height of the capsule's lowest point along n, the place where depth
            // applies. Each end loses its own height above that. With depth 0.02, an end 0.015
            // higher gets 0.005, one 0.0205 higher is held at 0, and one 0.03 higher is dropped.
            const float base = phDot3(n, pc) - r - fabsf(k);
            int count = 0;
            const CVector* ends[2] = { &s, &e };
            for (const CVector* end : ends) {
                const float at[3] = { end->x + pb[0], end->y + pb[1], end->z + pb[2] };
                float endDepth = depth - (phDot3(n, at) - base);
                if (endDepth < -0.001f)
                    continue;
                if (endDepth < 0)
                    endDepth = 0;
                setContact(contactAt(contacts, count, stride), at, n, endDepth);
                count++;
            }
            if (count)
                return count;
        }
    }

    // One contact at the end nearer the box.
    float e[3];
    // k tells which way the axis leans: the end reaching against n is used, and a level axis takes
    // the middle.
    const float sign = k > 0 ? -1.0f : k < 0 ? 1.0f : 0.0f;
    for (int i = 0; i < 3; i++)
        e[i] = pc[i] + sign * hv[i] - r * n[i];
    setContact(contacts, e, n, depth);
    return 1;
}

int clipSegToBoxAxis(CVector& s, CVector& e, const float* axis, float h)
{
    // axis points at a column of a rotation stored as 3 rows of 4, hence the steps of 4. An end
    // exactly on a face counts as inside. The result is 0 when the segment lies wholly past one
    // face and 2 otherwise, with the ends moved in place.
    float ds = s.x * axis[0] + s.y * axis[4] + s.z * axis[8];
    float de = e.x * axis[0] + e.y * axis[4] + e.z * axis[8];
    if (de > h) {
        if (ds > h)
            return 0;
        // The end is pulled back by the share of the segment that sticks out. From 0 to 3 with h =
        // 1 the share is 2/3, which puts the end at 1. The other end is not beyond h, so the
        // divisor cannot be zero.
        e = e - (e - s) * ((de - h) / (de - ds));
        // The projection must follow the moved end, because the test against the lower face reads
        // it again.
        de = h;
    } else if (ds > h) {
        s = s - (s - e) * ((ds - h) / (ds - de));
        ds = h;
    }
    if (de < -h) {
        if (ds < -h)
            return 0;
        e = e - (e - s) * ((de + h) / (de - ds));
    } else if (ds < -h) {
        s = s - (s - e) * ((ds + h) / (ds - de));
    }
    return 2;
}

int clipSegToBox(CVector& s, CVector& e, const CVector& centre, const float* R, const CVector& half)
{
    // The clipping works on copies, so s and e keep their values when the segment misses the box
    // and 0 is returned.
    CVector cs = s - centre;
    CVector ce = e - centre;
    const float h[3] = { half.x, half.y, half.z };
    for (int i = 0; i < 3; i++)
        if (!clipSegToBoxAxis(cs, ce, R + i, h[i]))
            return 0;
    s = cs + centre;
    e = ce + centre;
    return 1;
}

// ---- Box against box ----------------------------------------------------------------------------

// The axis most aligned with a direction whose components along three axes
// are x: ties between 0 and 1 go to 0, ties with 2 go to 2.
static int mostAligned(const float* x)
{
    const float a0 = fabsf(x[0]), a1 = fabsf(x[1]), a2 = fabsf(x[2]);
    if (a1 > a0)
        return a1 > a2 ? 1 : 2;
    return a0 > a2 ? 0 : 2;
}

// The other two axes of axis, in increasing order.
static void otherAxes(int axis, int* first, int* second)
{
    *first = axis == 0 ? 1 : 0;
    *second = axis == 2 ? 1 : 2;
}

int intersectRectQuad(const float* h, const float* quad, float* ret)
{
    // Sutherland-Hodgman against the lines x = -h0, x = +h0, y = -h1,
    // y = +h1, alternating between ret and a buffer.
    float buffer[16];
    // Each pass reads the polygon at q and writes the clipped one to r. The first pass reads the
    // caller's quad, which is never written. A polygon that becomes empty stays so through the
    // later passes and gives 0.
    const float* q = quad;
    float* r = ret;
    int nq = 4, nr = 0;
    for (int dir = 0; dir < 2; dir++) {
        for (int sign = -1; sign <= 1; sign += 2) {
            const float* pq = q;
            float* pr = r;
            nr = 0;
            for (int i = nq; i > 0; i--) {
                // The test is strict, so a point on the line counts as outside, yet it comes back
                // as the crossing when a neighbour is inside.
                const bool inside = sign * pq[dir] < h[dir];
                if (inside) {
                    pr[0] = pq[0];
                    pr[1] = pq[1];
                    pr += 2;
                    // Both buffers hold 8 points of 2 floats, so the work stops as soon as the
                    // eighth is written. A convex quad gains at most one point from each of the
                    // four lines.
                    if (++nr == 8) {
                        q = r;
                        goto done;
                    }
                }
                // The last point is paired with the first, which closes the polygon.
                const float* nextq = i > 1 ? pq + 2 : q;
                if (inside != (sign * nextq[dir] < h[dir])) {
                    // The two points lie on different sides of the line, so their difference along
                    // dir is not zero. The coordinate along dir is then set to the line's exact
                    // value.
                    pr[1 - dir] = pq[1 - dir] + (nextq[1 - dir] - pq[1 - dir]) / (nextq[dir] - pq[dir]) *
                                                    (sign * h[dir] - pq[dir]);
                    pr[dir] = sign * h[dir];
                    pr += 2;
                    if (++nr == 8) {
                        q = r;
                        goto done;
                    }
                }
                pq += 2;
            }
            q = r;
            r = q == ret ? buffer : ret;
            nq = nr;
        }
    }
done:
    // The last polygon may be in either buffer, and the caller expects it in ret.
    if (q != ret)
        memcpy(ret, q, nr * 2 * sizeof(float));
    return nr;
}

void cullPoints(int n, const float* p, int m, int first, int* chosen)
{
    float cx, cy;
    if (n == 1) {
        cx = p[0];
        cy = p[1];
    } else if (n == 2) {
        cx = 0.5f * (p[0] + p[2]);
        cy = 0.5f * (p[1] + p[3]);
    } else {
        // The area-weighted centroid of the polygon.
        float a = 0.0f;
        cx = cy = 0.0f;
        for (int i = 0; i < n; i++) {
            const int j = i + 1 < n ? i + 1 : 0;
            // q is the cross product of neighbouring points and a grows to twice the signed area.
            // For the unit square with a corner at the origin a is 2 and the x sum is 3, so 3 / (3
            // * 2) gives the centre 0.5. The sign cancels, so either winding works.
            const float q = p[2 * i] * p[2 * j + 1] - p[2 * j] * p[2 * i + 1];
            a += q;
            cx += q * (p[2 * i] + p[2 * j]);
            cy += q * (p[2 * i + 1] + p[2 * j + 1]);
        }
        if (fabsf(a) > FLT_EPSILON) {
            a = 1.0f / (3.0f * a);
            cx *= a;
            cy *= a;
        } else {
            // Points on one line enclose no area: their mean.
            cx = cy = 0.0f;
            for (int i = 0; i < n; i++) {
                cx += p[2 * i];
                cy += p[2 * i + 1];
            }
            cx /= (float)n;
            cy /= (float)n;
        }
    }
    // Room for 8 points, the most that intersectRectQuad returns, so n must not exceed 8.
    float angle[8];
    int available[8];
    for (int i = 0; i < n; i++) {
        angle[i] = mathAtan2(p[2 * i + 1] - cy, p[2 * i] - cx);
        available[i] = 1;
    }
    chosen[0] = first;
    available[first] = 0;
    for (int j = 1; j < m; j++) {
        // The wanted directions are spread evenly round the centroid, beginning at the first
        // point. For m = 4 they are 90 degrees apart, and the free point nearest in angle is taken
        // for each. This keeps the contacts wide apart, which holds a resting box steady.
        float target = (float)j * (k2Pi / (float)m) + angle[first];
        // atan2 gives angles from -pi to pi and target adds less than a full turn, so one
        // subtraction brings it back into range.
        if (target > kPi)
            target -= k2Pi;
        float least = 1e9f;
        chosen[j] = first;
        for (int i = 0; i < n; i++) {
            if (!available[i])
                continue;
            float diff = fabsf(angle[i] - target);
            if (diff > kPi)
                diff = k2Pi - diff;
            if (diff < least) {
                least = diff;
                chosen[j] = i;
            }
        }
        // A point is used once, so m must not exceed n if the choices are to differ.
        available[chosen[j]] = 0;
    }
}

// The contact manifold of a face of box a against the face of box b most
// aligned with it. normal2 points from a towards b; codeN is a's face axis
// and lanr b's. Positions relative to pa until written.
static int boxFaceManifold(const float* pa, const float* Ra, const float* Sa, const float* pb, const float* Rb,
                           const float* Sb, const float* normal2, int codeN, int lanr, int maxc,
                           ContactGeom* contacts, int stride)
{
    int a1, a2, code1, code2;
    otherAxes(lanr, &a1, &a2);
    otherAxes(codeN, &code1, &code2);
    // The face of b that looks towards a is the one whose outward direction goes against normal2.
    // A negative nr means the axis itself points back at a, so the positive face is taken.
    const float nr = dotColumn(Rb, lanr, normal2);
    const float k = nr < 0 ? Sb[lanr] : -Sb[lanr];
    float center[3];
    for (int i = 0; i < 3; i++)
        center[i] = pb[i] - pa[i] + k * Rb[4 * i + lanr];

    // Everything is measured in the plane of a's face along code1 and code2. There a's face is a
    // rectangle about the origin and b's face a parallelogram about (c1, c2), its corners listed
    // in order round the edge as the clipping needs.
    const float c1 = dotColumn(Ra, code1, center);
    const float c2 = dotColumn(Ra, code2, center);
    float m11 = dotColumns(Ra, code1, Rb, a1);
    float m12 = dotColumns(Ra, code1, Rb, a2);
    float m21 = dotColumns(Ra, code2, Rb, a1);
    float m22 = dotColumns(Ra, code2, Rb, a2);
    const float k1 = m11 * Sb[a1], k2 = m21 * Sb[a1], k3 = m12 * Sb[a2], k4 = m22 * Sb[a2];
    const float quad[8] = {
        c1 - k1 - k3, c2 - k2 - k4, c1 - k1 + k3, c2 - k2 + k4,
        c1 + k1 + k3, c2 + k2 + k4, c1 + k1 - k3, c2 + k2 - k4,
    };
    const float rect[2] = { Sa[code1], Sa[code2] };
    float ret[16];
    const int n = intersectRectQuad(rect, quad, ret);
    if (n < 1)
        return 0;

    // Back to 3-D; points clear of a's face by more than the tolerance go.
    const float det = 1.0f / (m11 * m22 - m12 * m21);
    m11 *= det;
    m12 *= det;
    m21 *= det;
    m22 *= det;
    float point[8][3], dep[8], ret2[16];
    int cnum = 0;
    for (int j = 0; j < n; j++) {
        const float x = ret[2 * j] - c1, y = ret[2 * j + 1] - c2;
        // Inverts the projection to find where the clipped point lies on b's face. The 3-D point
        // is rebuilt from u and v, so it is on b's face and not on a's.
        const float u = m22 * x - m12 * y;
        const float v = -m21 * x + m11 * y;
        float* pt = point[cnum];
        for (int i = 0; i < 3; i++)
            pt[i] = center[i] + u * Rb[4 * i + a1] + v * Rb[4 * i + a2];
        // The depth is measured below a's face along normal2. A point up to 0.01 above the face is
        // kept with depth 0, which keeps a slightly tilted box on all its corners.
        float d = Sa[codeN] - phDot3(normal2, pt);
        if (d < -0.01f)
            continue;
        if (d < 0)
            d = 0;
        dep[cnum] = d;
        // ret2 keeps the flat coordinates in step with point and dep, so an index chosen by
        // cullPoints fits all three.
        ret2[2 * cnum] = ret[2 * j];
        ret2[2 * cnum + 1] = ret[2 * j + 1];
        cnum++;
    }
    if (cnum < 1)
        return 0;

    if (maxc > cnum)
        maxc = cnum;
    if (maxc < 1)
        maxc = 1;
    int order[8];
    if (cnum <= maxc) {
        for (int j = 0; j < cnum; j++)
            order[j] = j;
    } else {
        // The deepest point is always kept and comes first; the others are chosen for their
        // spread. Only position and depth are written, and the normal is left to the caller.
        int deepest = 0;
        for (int j = 1; j < cnum; j++)
            if (dep[j] > dep[deepest])
                deepest = j;
        cullPoints(cnum, ret2, maxc, deepest, order);
        cnum = maxc;
    }
    for (int j = 0; j < cnum; j++) {
        ContactGeom* c = contactAt(contacts, j, stride);
        const float* pt = point[order[j]];
        setVector3(c->position, pt[0] + pa[0], pt[1] + pa[1], pt[2] + pa[2]);
        c->depth = dep[order[j]];
    }
    return cnum;
}

int BoxBox(const float* p1, const float* R1, const float* side1, const float* p2, const float* R2,
           const float* side2, float* normal, float* depth, int* code, int maxc, ContactGeom* contacts, int stride)
{
    const float p[3] = { p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2] };
    float pp[3];
    for (int i = 0; i < 3; i++)
        pp[i] = dotColumn(R1, i, p);
    const float A[3] = { 0.5f * side1[0], 0.5f * side1[1], 0.5f * side1[2] };
    const float B[3] = { 0.5f * side2[0], 0.5f * side2[1], 0.5f * side2[2] };
    // Rij and Qij of the tables, 1-based there and 0-based here.
    float Rm[3][3], Q[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            Rm[i][j] = dotColumns(R1, i, R2, j);
            Q[i][j] = fabsf(Rm[i][j]);
        }

    // s is the largest separation found so far, zero or below while the boxes overlap, so the
    // largest value marks the shallowest axis.
    float s = -INFINITY;
    bool invert = false;
    int best = 0;
    const float* faceR = nullptr;   // the winning face axis: a rotation and its column
    int faceColumn = 0;
    float edgeN[3] = { 0.0f, 0.0f, 0.0f };   // the winning edge axis in box 1's frame, unit

    // Face axes: expr1 the projection of p, expr2 the two half projections.
    struct SFace {
        float expr1, expr2;
        const float* R;
        int column;
    } const faces[6] = {
        { pp[0], A[0] + B[0] * Q[0][0] + B[1] * Q[0][1] + B[2] * Q[0][2], R1, 0 },
        { pp[1], A[1] + B[0] * Q[1][0] + B[1] * Q[1][1] + B[2] * Q[1][2], R1, 1 },
        { pp[2], A[2] + B[0] * Q[2][0] + B[1] * Q[2][1] + B[2] * Q[2][2], R1, 2 },
        { dotColumn(R2, 0, p), A[0] * Q[0][0] + A[1] * Q[1][0] + A[2] * Q[2][0] + B[0], R2, 0 },
        { dotColumn(R2, 1, p), A[0] * Q[0][1] + A[1] * Q[1][1] + A[2] * Q[2][1] + B[1], R2, 1 },
        { dotColumn(R2, 2, p), A[0] * Q[0][2] + A[1] * Q[1][2] + A[2] * Q[2][2] + B[2], R2, 2 },
    };
    for (int f = 0; f < 6; f++) {
        // A positive value means this axis separates the boxes. Two aligned cubes of side 2 with
        // centres 1.5 apart on x give 1.5 - 2 = -0.5 there and -2 on y and z, so x wins with depth
        // 0.5. Box 2's x axis ties, and the strict comparison keeps box 1's, code 1.
        const float s2 = fabsf(faces[f].expr1) - faces[f].expr2;
        if (s2 > 0)
            return 0;
        if (s2 > s) {
            s = s2;
            faceR = faces[f].R;
            faceColumn = faces[f].column;
            // The axis is reversed later when box 2 lies on its negative side, so the final normal
            // points from box 1 to box 2.
            invert = faces[f].expr1 < 0;
            best = f + 1;
        }
    }

    // Edge axes Ui x Vj, unnormalised in box 1's frame.
    struct SEdge {
        float expr1, expr2, n[3];
    } const edges[9] = {
        { pp[2] * Rm[1][0] - pp[1] * Rm[2][0], A[1] * Q[2][0] + A[2] * Q[1][0] + B[1] * Q[0][2] + B[2] * Q[0][1],
          { 0, -Rm[2][0], Rm[1][0] } },
        { pp[2] * Rm[1][1] - pp[1] * Rm[2][1], A[1] * Q[2][1] + A[2] * Q[1][1] + B[0] * Q[0][2] + B[2] * Q[0][0],
          { 0, -Rm[2][1], Rm[1][1] } },
        { pp[2] * Rm[1][2] - pp[1] * Rm[2][2], A[1] * Q[2][2] + A[2] * Q[1][2] + B[0] * Q[0][1] + B[1] * Q[0][0],
          { 0, -Rm[2][2], Rm[1][2] } },
        { pp[0] * Rm[2][0] - pp[2] * Rm[0][0], A[0] * Q[2][0] + A[2] * Q[0][0] + B[1] * Q[1][2] + B[2] * Q[1][1],
          { Rm[2][0], 0, -Rm[0][0] } },
        { pp[0] * Rm[2][1] - pp[2] * Rm[0][1], A[0] * Q[2][1] + A[2] * Q[0][1] + B[0] * Q[1][2] + B[2] * Q[1][0],
          { Rm[2][1], 0, -Rm[0][1] } },
        { pp[0] * Rm[2][2] - pp[2] * Rm[0][2], A[0] * Q[2][2] + A[2] * Q[0][2] + B[0] * Q[1][1] + B[1] * Q[1][0],
          { Rm[2][2], 0, -Rm[0][2] } },
        { pp[1] * Rm[0][0] - pp[0] * Rm[1][0], A[0] * Q[1][0] + A[1] * Q[0][0] + B[1] * Q[2][2] + B[2] * Q[2][1],
          { -Rm[1][0], Rm[0][0], 0 } },
        { pp[1] * Rm[0][1] - pp[0] * Rm[1][1], A[0] * Q[1][1] + A[1] * Q[0][1] + B[0] * Q[2][2] + B[2] * Q[2][0],
          { -Rm[1][1], Rm[0][1], 0 } },
        { pp[1] * Rm[0][2] - pp[0] * Rm[1][2], A[0] * Q[1][2] + A[1] * Q[0][2] + B[0] * Q[2][1] + B[1] * Q[2][0],
          { -Rm[1][2], Rm[0][2], 0 } },
    };
    for (int e = 0; e < 9; e++) {
        const float* n = edges[e].n;
        const float l2 = phDot3(n, n);
        if (l2 <= 1e-8f)
            continue;   // parallel edges: no axis
        float s2 = fabsf(edges[e].expr1) - edges[e].expr2;
        if (s2 > 0)
            return 0;
        const float l = sqrtf(l2);
        // The sign test above needs no unit axis, but comparing depths does, so the value is
        // divided by the axis length only now.
        s2 /= l;
        // Faces win over edges of nearly the same depth.
        if (1.05f * s2 > s) {
            s = s2;
            faceR = nullptr;
            setVector3(edgeN, n[0] / l, n[1] / l, n[2] / l);
            invert = edges[e].expr1 < 0;
            // Edge codes run from 7 to 15, three for each axis of box 1, and are taken apart again
            // below.
            best = e + 7;
        }
    }
    if (!best)
        return 0;

    if (faceR) {
        setVector3(normal, faceR[faceColumn], faceR[4 + faceColumn], faceR[8 + faceColumn]);
    } else {
        // The edge axis was found in box 1's frame and is turned into world space here; a face
        // axis is already in world space.
        for (int i = 0; i < 3; i++)
            normal[i] = R1[4 * i] * edgeN[0] + R1[4 * i + 1] * edgeN[1] + R1[4 * i + 2] * edgeN[2];
    }
    if (invert)
        setVector3(normal, -normal[0], -normal[1], -normal[2]);
    *depth = -s;
    *code = best;

    if (best > 6) {
        float N1[3], N2[3];
        for (int i = 0; i < 3; i++) {
            N1[i] = dotColumn(R1, i, normal);
            N2[i] = dotColumn(R2, i, normal);
        }
        const int axis1 = mostAligned(N1);
        const int axis2 = mostAligned(N2);
        // 0.995 is the cosine of about 5.7 degrees. Boxes resting almost flat get the full
        // manifold here, where a single edge contact would let them tip.
        if (fabsf(N1[axis1]) > 0.995f && fabsf(N2[axis2]) > 0.995f &&
            fabsf(dotColumns(R1, axis1, R2, axis2)) > 0.995f) {
            // Face on face although an edge axis won by a hair.
            return boxFaceManifold(p1, R1, A, p2, R2, B, normal, axis1, axis2, maxc, contacts, stride);
        }
        // One contact between the two edges.
        float pa[3] = { p1[0], p1[1], p1[2] };
        float pb[3] = { p2[0], p2[1], p2[2] };
        for (int j = 0; j < 3; j++) {
            // pa becomes the corner of box 1 farthest along the normal and pb the corner of box 2
            // farthest against it. Each lies on the edge that touches, so the two edge lines can
            // start from them.
            const float sa = dotColumn(R1, j, normal) > 0 ? A[j] : -A[j];
            const float sb = dotColumn(R2, j, normal) > 0 ? -B[j] : B[j];
            for (int i = 0; i < 3; i++) {
                pa[i] += sa * R1[4 * i + j];
                pb[i] += sb * R2[4 * i + j];
            }
        }
        // Code 12 gives 5, so ca is 1 and cb is 2: the edge along axis 1 of box 1 against the one
        // along axis 2 of box 2.
        const int ca = (best - 7) / 3, cb = (best - 7) % 3;
        const float ua[3] = { R1[ca], R1[4 + ca], R1[8 + ca] };
        const float ub[3] = { R2[cb], R2[4 + cb], R2[8 + cb] };
        float alpha, beta;
        LineClosestApproach(pa, ua, pb, ub, &alpha, &beta);
        // The contact is midway between the nearest points of the two edge lines.
        for (int i = 0; i < 3; i++)
            contacts->position[i] = 0.5f * (pa[i] + alpha * ua[i] + pb[i] + beta * ub[i]);
        contacts->depth = *depth;
        return 1;
    }

    // A face: box 1's for codes 1 to 3, box 2's for 4 to 6, against the
    // other box's face most aligned with it.
    if (best <= 3) {
        float nr[3];
        for (int i = 0; i < 3; i++)
            nr[i] = dotColumn(R2, i, normal);
        return boxFaceManifold(p1, R1, A, p2, R2, B, normal, best - 1, mostAligned(nr), maxc, contacts, stride);
    }
    // Box 2 now owns the reference face, so the boxes change places and the normal is reversed to
    // point from box 2 towards box 1. The normal handed to the caller is not changed.
    const float normal2[3] = { -normal[0], -normal[1], -normal[2] };
    float nr[3];
    for (int i = 0; i < 3; i++)
        nr[i] = dotColumn(R1, i, normal2);
    return boxFaceManifold(p2, R2, B, p1, R1, A, normal2, best - 4, mostAligned(nr), maxc, contacts, stride);
}

int CollideBoxBox(phGeom* b1, phGeom* b2, int flags, ContactGeom* contacts, int stride)
{
    SColliderTimer timer(gTagCollideBoxBox);
    float normal[3], depth;
    int code;
    const int n = BoxBox(b1->position, b1->rotation, static_cast<phBox*>(b1)->lengths, b2->position, b2->rotation,
                         static_cast<phBox*>(b2)->lengths, normal, &depth, &code, maxContactsOf(flags), contacts,
                         stride);
    // BoxBox's normal points from the first box towards the second.
    for (int i = 0; i < n; i++)
        setVector3(contactAt(contacts, i, stride)->normal, -normal[0], -normal[1], -normal[2]);
    return n;
}

void registerStdColliders()
{
    // The order of the two classes matches the casts inside each collider, so a capsule comes
    // before the shape it meets. For box against plane and for capsule against box, capsule or
    // plane, the last number equals the most contacts that collider returns.
    registerCollider(eGeomSphere, eGeomSphere, CollideSphereSphere, 1);
    registerCollider(eGeomSphere, eGeomBox, CollideSphereBox, 1);
    registerCollider(eGeomSphere, eGeomPlane, CollideSpherePlane, 1);
    registerCollider(eGeomBox, eGeomBox, CollideBoxBox, 5);
    registerCollider(eGeomBox, eGeomPlane, CollideBoxPlane, 3);
    registerCollider(eGeomCapsule, eGeomSphere, CollideCapsuleSphere, 1);
    registerCollider(eGeomCapsule, eGeomBox, CollideCapsuleBox, 2);
    registerCollider(eGeomCapsule, eGeomCapsule, CollideCapsuleCapsule, 2);
    registerCollider(eGeomCapsule, eGeomPlane, CollideCapsulePlane, 2);
}
