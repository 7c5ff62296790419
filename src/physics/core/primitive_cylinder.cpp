/*
 * The code builds the cylinder geom and finds its contacts against spheres, planes, capsules,
 * boxes and other cylinders. A cylinder's axis is column 1 of its rotation and its caps lie half a
 * length either way. Except against a plane, each collider measures the signed gap along candidate
 * directions, returns 0 at the first positive one, and keeps the largest (least negative) gap as
 * the contact's direction and depth. The box and cylinder pairs then store that normal in a local
 * record before a generator, chosen by the kind of direction that won, clips features into several
 * contacts. Written normals point from the second geom into the first. A convex prism travels with
 * each cylinder for the convex pairs and is rebuilt whenever the size changes.
 */
#include "physics/core/primitive_cylinder.h"

#include <float.h>
#include <math.h>
#include <new>

#include "collision/collide_dist.h"
#include "collision/collide_primitive.h"
#include "core/math/vector.h"
#include "physics/core/collision_std.h"
#include "physics/core/collision_util.h"
#include "physics/core/math_and_rotation.h"
#include "physics/core/primitive_convex.h"

namespace {

const float kTwoPi = 6.2831853f;
const float kRestsOnCap = 0.70710677f;     // the axis within 45° of the plane normal
// Compared with the sine of the angle between two axes, not with the angle's cosine.
const float kAxesParallel = 1.1920929e-6f; // ten times the float epsilon

// Sizes the stack arrays in buildHullCompanion, so cylinderHullSides must never return more.
// Sixteen is also the most corners the convex builder takes in one face, and each cap is one face
// of this many corners.
enum { kMaxHullSides = 16 };

// Column c of a physics rotation (rows of four floats).
inline CVector column(const float* R, int c)
{
    // With rows of four floats, column c sits at indices c, 4 + c and 8 + c. It is the geom's own
    // axis c in world coordinates, so a dot product with it gives a local coordinate.
    return CVector(R[c], R[4 + c], R[8 + c]);
}

inline CVector at(const float* p)
{
    return CVector(p[0], p[1], p[2]);
}

// Normalize3 on a CVector: the zero vector becomes (1, 0, 0).
inline CVector unit3(const CVector& v)
{
    float a[4] = { v.x, v.y, v.z, 0.0f };
    Normalize3(a);
    return CVector(a[0], a[1], a[2]);
}

inline void writeContact(ContactGeom* c, const CVector& p, const CVector& n, float depth)
{
    c->position[0] = p.x;
    c->position[1] = p.y;
    c->position[2] = p.z;
    c->normal[0] = n.x;
    c->normal[1] = n.y;
    c->normal[2] = n.z;
    c->depth = depth;
    // The remaining fields are written by nobody here, and the normal is stored as given, so
    // callers pass a unit vector.
    c->material = 0;
}

inline ContactGeom* contactAt(ContactGeom* contacts, int i, int stride)
{
    // The stride counts bytes, hence the char pointer: a contact may be the head of a larger
    // record in the caller's array.
    return (ContactGeom*)((char*)contacts + i * stride);
}

// The inscribed prism of n sides, wound counter-clockwise seen from
// outside: its vertices round the top cap then the bottom one, the sides,
// then the two caps as fans.
phGeom* buildHullCompanion(float r, float length)
{
    // The prism has 2n vertices and 4n - 4 triangles: two for each side and n - 2 for each cap. A
    // radius of 0.5 gives n = 4, so 8 vertices and 8 + 4 = 12 triangles. Being inscribed, its flat
    // sides lie inside the true cylinder, at r·cos(π/n) from the axis, about 0.71 r for four
    // sides.
    const int n = cylinderHullSides(r);
    const float h = 0.5f * length;
    float verts[2 * kMaxHullSides][3];
    unsigned short tris[4 * kMaxHullSides - 4][3];
    for (int i = 0; i < n; i++) {
        const float theta = kTwoPi * (float)i / (float)n;
        // The angle starts at +z and turns towards +x, which is counter-clockwise seen from +y.
        // The winding of the triangles below depends on this direction.
        const float x = r * sinf(theta), z = r * cosf(theta);
        verts[i][0] = x, verts[i][1] = h, verts[i][2] = z;
        verts[n + i][0] = x, verts[n + i][1] = -h, verts[n + i][2] = z;
    }
    int t = 0;
    auto tri = [&](int a, int b, int c) {
        tris[t][0] = (unsigned short)a, tris[t][1] = (unsigned short)b, tris[t][2] = (unsigned short)c;
        t++;
    };
    for (int i = 0; i < n; i++) {
        const int j = (i + 1) % n;
        tri(i, n + i, n + j);
        tri(n + j, j, i);
    }
    for (int k = 1; k <= n - 2; k++) {
        // The top fan keeps the order of the vertices and the bottom fan swaps its last two,
        // because the bottom cap is seen from the other side. Without the swap its normal would
        // point into the prism.
        tri(0, k, k + 1);
        tri(n, n + k + 1, n + k);
    }
    // The companion's polygons are regular: the co-linearity warning cannot
    // come, and would say nothing to anyone if it did.
    char warning[kConvexWarnTextSize];
    bool warned = false;
    // The null space keeps the companion out of any space, so it is never collided in its own
    // right; it exists through the cylinder that owns it.
    return CreateConvex(nullptr, &verts[0][0], 2 * n, &tris[0][0], t, warning, &warned);
}

} // namespace

int cylinderHullSides(float radius)
{
    // Each limit belongs to the next band: a radius of exactly 1 gets 6 sides and exactly 16 gets
    // 16. The counts are even and stay within kMaxHullSides.
    if (radius < 1.0f)
        return 4;
    if (radius < 2.0f)
        return 6;
    if (radius < 4.0f)
        return 8;
    if (radius < 6.0f)
        return 10;
    if (radius < 8.0f)
        return 12;
    if (radius < 16.0f)
        return 14;
    return 16;
}

phCylinder::phCylinder(phSpace* space, float r, float l)
    : phGeom(space, 1), radius(r), length(l), hullGeom(buildHullCompanion(r, l))
{
    // The class id is what the colliders table goes by, and the casts to phCylinder in this code
    // rely on it without checking.
    classId = eGeomCylinder;
}

phCylinder::~phCylinder()
{
    // The companion is in no space, so nothing else would free it.
    GeomDestroy(hullGeom);
    hullGeom = nullptr;
}

void phCylinder::computeAABB()
{
    // This must come before the pose is read, since the bounds below are taken from the position
    // and rotation it refreshes.
    refreshTransformedPose(this);
    const float* R = rotation;
    const float h = 0.5f * length;
    for (int k = 0; k < 3; k++) {
        // This bounds the box of half sizes r, h, r around the cylinder rather than the cylinder
        // itself, so the result can be larger than needed but never smaller. An upright cylinder
        // turned 45° about its axis gets 1.41 r across instead of r.
        const float extent = radius * (fabsf(R[4 * k]) + fabsf(R[4 * k + 2])) + h * fabsf(R[4 * k + 1]);
        aabb[2 * k] = position[k] - extent;
        aabb[2 * k + 1] = position[k] + extent;
    }
}

phGeom* CreateCylinder(phSpace* space, float radius, float length)
{
    // The nothrow form gives null when there is no memory for the geom, so callers have to test
    // the result.
    return new (std::nothrow) phCylinder(space, radius, length);
}

void GeomCylinderSetParams(phGeom* geom, float radius, float length)
{
    // The geom must be a cylinder: the cast is unchecked.
    phCylinder* c = static_cast<phCylinder*>(geom);
    c->radius = radius;
    c->length = length;
    // The companion must follow, or cylinder–convex pairs collide with the
    // old size.
    GeomDestroy(c->hullGeom);
    // Pointers to the old companion handed out by GeomCylinderGetParams are dead from here on.
    c->hullGeom = buildHullCompanion(radius, length);
    // The bounds depend on the size as much as on the pose, so a new size is reported as a move.
    GeomMoved(geom);
}

void GeomCylinderGetParams(phGeom* geom, float* radius, float* length, phGeom** hull)
{
    const phCylinder* c = static_cast<phCylinder*>(geom);
    *radius = c->radius;
    *length = c->length;
    // Only the hull pointer may be null; radius and length are always written. The hull handed out
    // still belongs to the cylinder and must not be destroyed by the caller.
    if (hull)
        *hull = c->hullGeom;
}

// ---- Point to ellipse ---------------------------------------------------------------------------

float distPtEll(const float* p, const SEllipse& e, float* closest, float* normal, int mode)
{
    // The point is taken relative to the ellipse's centre, and the closest point comes back the
    // same way: e.centre is not read. The two dot products bring the point into the frame of the
    // ellipse's axes.
    const float x = p[0] * e.axis1[0] + p[1] * e.axis1[1];
    const float y = p[0] * e.axis2[0] + p[1] * e.axis2[1];
    const float A2 = e.A * e.A, B2 = e.B * e.B;
    const float x2 = x * x, y2 = y * y;

    // The closest point is (A²x/(λ + A²), B²y/(λ + B²)) for the root λ of
    // F below; λ > 0 outside the ellipse and λ < 0 inside.
    float lambda;
    if (mode == 0) {
        // For a point outside, the start is at or above the largest root of F, so Newton's steps
        // descend to it. With A = B = 1 and the point (2, 0) the start is 2 and the root 1, which
        // puts the closest point at 2 / (1 + 1) = 1. A point inside starts from 0.
        lambda = x2 * B2 + y2 * A2 > A2 * B2 ? sqrtf((x2 + y2) * fmaxf(A2, B2)) : 0.0f;
    } else {
        // The other mode starts at the larger root of F'' = 0, where F changes its curvature, so
        // the steps can reach a different root of F and with it another candidate direction. If
        // F'' has no real root the start is the middle, -(A² + B²) / 2.
        const float b = 6.0f * (A2 + B2);
        const float c = A2 * A2 + 4.0f * A2 * B2 + B2 * B2 - A2 * x2 - B2 * y2;
        const float disc = b * b - 24.0f * c;
        lambda = disc > 0.0f ? (-b + sqrtf(disc)) / 12.0f : -0.5f * (A2 + B2);
    }
    float step = 0.0f;
    for (int i = 0; i < 25; i++) {
        const float la = lambda + A2, lb = lambda + B2;
        const float F = la * la * lb * lb - A2 * x2 * lb * lb - B2 * y2 * la * la;
        const float dF = 2.0f * (la * lb * lb + lb * la * la - A2 * x2 * lb - B2 * y2 * la);
        if (dF == 0.0f) {
            // The huge step makes the acceptance test below fail, so a stalled search is handled
            // like one that did not converge.
            step = FLT_MAX;   // a flat spot: no root found from here
            break;
        }
        step = F / dF;
        lambda -= step;
        // At least five steps are taken before the tolerance counts. It is relative to lambda for
        // large values and absolute near zero.
        if (i >= 4 && fabsf(step) <= 4.76837e-7f * (1.0f + fabsf(lambda)))
            break;
    }
    // The point itself stands in when the search has not settled or a divisor is near zero: the
    // distance is then 0, and the normal still comes from the gradient at the point.
    float cx = x, cy = y;
    if (fabsf(step) <= 2.3841858e-6f * (1.0f + fabsf(lambda)) && fabsf(lambda + A2) >= FLT_EPSILON &&
        lambda + B2 >= FLT_EPSILON) {
        cx = A2 * x / (lambda + A2);
        cy = B2 * y / (lambda + B2);
    }
    // The gradient (cx/A², cy/B²) scaled by A²B², which keeps its direction
    // and stays finite for a flat ellipse.
    float gx = cx * B2, gy = cy * A2;
    const float gl = sqrtf(gx * gx + gy * gy);
    const float dx = x - cx, dy = y - cy;
    const float dist = sqrtf(dx * dx + dy * dy);
    closest[0] = cx * e.axis1[0] + cy * e.axis2[0];
    closest[1] = cx * e.axis1[1] + cy * e.axis2[1];
    if (gl > 5.877472e-39f) {
        gx /= gl;
        gy /= gl;
        normal[0] = gx * e.axis1[0] + gy * e.axis2[0];
        normal[1] = gx * e.axis1[1] + gy * e.axis2[1];
    } else {
        // At the centre the gradient vanishes, and a fixed unit direction keeps the callers free
        // of a division by zero.
        normal[0] = 1.0f;
        normal[1] = 0.0f;
    }
    // The sign follows lambda: negative when the point is inside the ellipse. The colliders here
    // use the normal and test it themselves, and ignore this distance.
    return lambda >= 0.0f ? dist : -dist;
}

// ---- Pair colliders ---------------------------------------------------------------------------

int CollideCylS(phGeom* cylinder, phGeom* sphere, int, ContactGeom* contacts, int)
{
    const phCylinder* c = static_cast<phCylinder*>(cylinder);
    const float* R = cylinder->rotation;
    const CVector M = at(cylinder->position), a = column(R, 1), col0 = column(R, 0), col2 = column(R, 2);
    const float r = c->radius, h = 0.5f * c->length;
    const CVector P = at(sphere->position);
    const float rho = GeomSphereGetRadius(sphere);
    const CVector D = P - M;

    enum { eAxis, eSide, eRim } kind = eAxis;
    const float s = D * a;
    // The gap along the axis. A gap of exactly zero still counts as touching and gives a contact
    // of depth 0. With h = 1, rho = 0.5 and the centre 1.4 up the axis the gap is -0.1, so the
    // depth would be 0.1.
    float best = fabsf(s) - (h + rho);
    if (best > 0.0f)
        return 0;
    CVector n(0.0f, 0.0f, 0.0f);
    const CVector q = unit3(D - a * s);
    const float t = D * q;
    const float side = fabsf(t) - (r + rho);
    if (side > 0.0f)
        return 0;
    if (side > best) {
        best = side;
        kind = eSide;
        n = t < 0.0f ? -q : q;
    }
    // Only a sphere centre beyond a cap and outside the radius can be nearest to the rim. The test
    // is needed for corners: with r = h = 1, rho = 0.5 and the centre 1.4 out both ways, the first
    // two gaps are -0.1, yet the rim is 0.57 away and the sphere misses.
    if (fabsf(s) > h && fabsf(t) > r) {
        const CVector dh = unit3(D);
        const float d0 = dh * col0, d2 = dh * col2;
        const float len = sqrtf(d0 * d0 + d2 * d2);
        const float u = len > 0.0f ? r * d0 / len : 0.0f, w = len > 0.0f ? r * d2 / len : 0.0f;
        // The rim point on the sphere's side: the direction to the centre, flattened into the cap
        // plane and scaled to the radius.
        const CVector K = M + col0 * u + a * (dh * a > 0.0f ? h : -h) + col2 * w;
        const float rim = (P - K).length() - rho;
        if (rim > 0.0f)
            return 0;
        if (rim > best) {
            best = rim;
            kind = eRim;
            n = unit3(P - K);
        }
    }
    // The axis direction is filled in last because n was left zero while the cap test was winning.
    if (kind == eAxis)
        n = s >= 0.0f ? a : -a;
    // The point is the one on the sphere's surface that lies deepest in the cylinder. n runs from
    // the cylinder to the sphere, so it is written reversed.
    writeContact(contacts, P - n * rho, -n, -best);
    return 1;
}

int CollideCylPlane(phGeom* cylinder, phGeom* plane, int, ContactGeom* contacts, int stride)
{
    const phCylinder* c = static_cast<phCylinder*>(cylinder);
    const float* R = cylinder->rotation;
    const CVector M = at(cylinder->position), a = column(R, 1), col0 = column(R, 0), col2 = column(R, 2);
    const float r = c->radius, h = 0.5f * c->length;
    float p[4];
    GeomPlaneGetParams(plane, p);
    const CVector n(p[0], p[1], p[2]);
    const float d = p[3];

    const float nc = n * col0, nb = n * col2, na = n * a;
    const float lambda = sqrtf(nc * nc + nb * nb);
    const float u = lambda > 0.0f ? r * nc / lambda : 0.0f, w = lambda > 0.0f ? r * nb / lambda : 0.0f;
    // The signs of hs, u and w are chosen so that subtracting them from the centre gives the
    // cylinder's lowest point along the plane normal.
    const float hs = na > 0.0f ? h : -h;
    // This equals d - n·p1 for the lowest point p1: how far it is below the plane. Exact touching
    // still gives the first contact, while the further ones need a depth above zero.
    const float depth = d - n * M + hs * na + r * lambda;
    if (depth < 0.0f)
        return 0;
    const CVector p1 = M - (col0 * u + a * hs + col2 * w);
    writeContact(contacts, p1, n, depth);
    int count = 1;
    auto another = [&](const CVector& point, float deeper) {
        if (deeper > 0.0f)
            writeContact(contactAt(contacts, count++, stride), point, n, deeper);
    };
    if (fabsf(na) > kRestsOnCap) {
        // Leaning on a cap: the lowest rim point is mirrored across each of the cap's two axes,
        // which stays on the rim. Each mirrored point is higher by the distance it moved along the
        // normal, so its depth shrinks by that much.
        another(p1 + col0 * (2.0f * u), depth - fabsf(2.0f * nc * u));
        another(p1 + col2 * (2.0f * w), depth - fabsf(2.0f * nb * w));
    } else {
        // Lying on its side: the second contact is the other end of the same side line. With h =
        // 1, na = 0.1 and a depth of 0.3 the far end is 0.2 higher and is written with depth 0.1.
        another(p1 + a * (2.0f * hs), depth - fabsf(2.0f * na * hs));
    }
    return count;
}

int CollideCylCapsule(phGeom* cylinder, phGeom* capsule, int, ContactGeom* contacts, int)
{
    const phCylinder* c = static_cast<phCylinder*>(cylinder);
    const float* R = cylinder->rotation;
    const CVector M = at(cylinder->position), a = column(R, 1), col0 = column(R, 0), col2 = column(R, 2);
    const float r = c->radius, h = 0.5f * c->length;
    const float* Rc = capsule->rotation;
    // The capsule's axis is its column 2, unlike the cylinder's column 1; columns 0 and 1 span the
    // plane across it.
    const CVector P = at(capsule->position), b = column(Rc, 2), cap0 = column(Rc, 0), cap1 = column(Rc, 1);
    float rho, capsuleLength;
    GeomCapsuleGetParams(capsule, &rho, &capsuleLength);
    const float k = 0.5f * capsuleLength;
    const CVector D = P - M;

    // The cylinder's extent along a unit direction, about its centre.
    auto cylinderReach = [&](const CVector& v) {
        // The caps add h times the cosine to the axis and the round side adds r times the sine,
        // the length of v's part across the axis.
        const float c0 = v * col0, c2 = v * col2;
        return fabsf(v * a) * h + r * sqrtf(c0 * c0 + c2 * c2);
    };
    int bestTest = 0;
    float best = 0.0f;
    CVector N;
    // A separation: positive means apart; a larger one replaces the best.
    auto consider = [&](int test, float separation, const CVector& dir) {
        // A tie keeps the earlier direction. Every separation offered here is zero or negative,
        // since a positive one has already ended the collider.
        if (separation > best) {
            best = separation;
            bestTest = test;
            N = dir;
        }
    };

    const float s = D * a;
    // Test 0, the cylinder's axis: the capsule reaches rho plus its half segment's share along
    // that axis. It seeds best, so the later tests only have to beat it.
    best = fabsf(s) - (h + rho + k * fabsf(a * b));
    if (best > 0.0f)
        return 0;
    N = s < 0.0f ? -a : a;

    const CVector A1 = M + a * h, A0 = M - a * h, B1 = P + b * k, B0 = P - b * k;
    float tau, ups;
    const float a1[3] = { A1.x, A1.y, A1.z }, a0[3] = { A0.x, A0.y, A0.z };
    const float b1[3] = { B1.x, B1.y, B1.z }, b0[3] = { B0.x, B0.y, B0.z };
    ClosestSegSeg(a1, a0, b1, b0, &tau, &ups);
    // The segments were passed from their plus ends, so a parameter of 0 is the plus end and 1 the
    // minus end.
    const CVector Ap = A1 - a * (tau * 2.0f * h), Bp = B1 - b * (ups * 2.0f * k);
    // When the nearest point lies strictly between the caps, the capsule faces the side and the
    // rim tests further down are skipped.
    const bool insideAxis = tau > 0.0f && tau < 1.0f;
    const CVector w = Bp - Ap;
    const CVector wh = unit3(w);

    const float capCentre = P * wh, capReach = fabsf(b * wh) * k + rho;
    const float aw = a * wh;
    // The clamp keeps rounding from putting a slightly negative number under the root when the
    // direction is along the axis.
    const float cylCentre = M * wh, cylReach = r * sqrtf(fmaxf(0.0f, 1.0f - aw * aw)) + h * fabsf(aw);
    if (capCentre - capReach > cylCentre + cylReach || capCentre + capReach < cylCentre - cylReach)
        return 0;
    consider(2, (capCentre - capReach) - (cylCentre + cylReach), wh);

    // Test 3 drops the axial part of the same direction, which gives the pure side direction of
    // the cylinder.
    const CVector q = unit3(col0 * (w * col0) + col2 * (w * col2));
    const float sep3 = fabsf(D * q) - (rho + r + fabsf(q * b) * k);
    if (sep3 > 0.0f)
        return 0;
    consider(3, sep3, q);

    const float ab = fminf(1.0f, fabsf(a * b));
    // For parallel axes the direction across the capsule is the one across the cylinder, which
    // test 3 has already covered.
    if (sqrtf(1.0f - ab * ab) > kAxesParallel) {
        const CVector p = cap0 * (w * cap0) + cap1 * (w * cap1);
        // The two negations matter only for a zero p, which then gives (-1, 0, 0) instead of (1,
        // 0, 0).
        const CVector g = -unit3(-p);
        const float sep4 = fabsf(D * g) - (rho + cylinderReach(g));
        if (sep4 > 0.0f)
            return 0;
        consider(4, sep4, g);
    }

    CVector S(0.0f, 0.0f, 0.0f);
    if (!insideAxis) {
        // The cap on the side of the capsule's nearest point; its rim circle is tested against the
        // capsule's segment.
        const CVector E = wh * a > 0.0f ? M + a * h : M - a * h;
        const float e[3] = { E.x, E.y, E.z };
        const CVector seg = b * (2.0f * k);
        const float d[3] = { seg.x, seg.y, seg.z };
        float K[3], param = 0.0f;
        if (dt2CISG(e, R, r, b0, d, K, &param) != FLT_MAX) {
            // This parameter runs from the minus end B0, the opposite way to ups above. FLT_MAX
            // from the query means that it found no answer, and tests 6 and 7 are then left out.
            S = B0 + seg * param;
            const CVector v = unit3(S - CVector(K[0], K[1], K[2]));
            const float sep6 = fabsf(D * v) - (cylinderReach(v) + rho + fabsf(v * b) * k);
            if (sep6 > 0.0f)
                return 0;
            consider(6, sep6, v);
            // Test 7 is the rim direction with its part along the capsule removed, for contact on
            // the capsule's round side rather than its ends.
            const CVector g = unit3(cap0 * (v * cap0) + cap1 * (v * cap1));
            const float sep7 = fabsf(D * g) - (cylinderReach(g) + rho);
            if (sep7 > 0.0f)
                return 0;
            consider(7, sep7, g);
        }
    }

    CVector point;
    // The point depends on which test won: a capsule point moved rho towards the cylinder, or, for
    // tests 2 and 3, the cylinder's axis point moved r towards the capsule. The numbers are labels
    // only, and not all of them are used.
    switch (bestTest) {
    case 6:
    case 7:
        point = S - N * rho;
        break;
    case 4:
        point = Bp - N * rho;
        break;
    case 0:
        // Along the cylinder's axis the deeper end of the capsule is the one against N: if b
        // points along N the plus end is farther away, so the minus end is taken.
        point = P - N * rho + b * (N * b > 0.0f ? -k : k);
        break;
    default:
        point = Ap + N * r;
        break;
    }
    writeContact(contacts, point, -N, -best);
    return 1;
}

// ---- Cylinder against box -----------------------------------------------------------------------

namespace {

const float kEps = FLT_EPSILON;
enum { kCylBoxMaxContacts = 12 };

// The record's pose, sizes and normal as vectors, copied when the view is made. A later change to
// the record does not reach an existing view, so each generator makes its own after the normal is
// set.
struct SCylBoxView {
    CVector M, a, col0, col2;
    float r, h;
    CVector P, b[3];
    float hb[3];
    CVector N;

    explicit SCylBoxView(const SLocalContact_CylBox& rec)
    {
        M = at(rec.cyl.pos);
        a = column(rec.cyl.R, 1);
        col0 = column(rec.cyl.R, 0);
        col2 = column(rec.cyl.R, 2);
        r = rec.cyl.radius;
        h = rec.cyl.halfLength;
        P = at(rec.boxPos);
        for (int i = 0; i < 3; i++) {
            b[i] = column(rec.boxR, i);
            hb[i] = rec.boxHalf[i];
        }
        N = at(rec.normal);
    }
    // The part of x - M across the axis, squared.
    float radialSq(const CVector& x) const
    {
        const CVector d = x - M;
        return (d - a * (d * a)).lengthSq();
    }
    float boxReach(const CVector& v) const
    {
        // Half the box's extent along v; it scales with v's length, so a distance needs a unit v.
        return hb[0] * fabsf(v * b[0]) + hb[1] * fabsf(v * b[1]) + hb[2] * fabsf(v * b[2]);
    }
};

// A contact with the normal -N (from the box into the cylinder).
void emitCylBox(const SLocalContact_CylBox& rec, ContactGeom*& out, int& count, const CVector& p, float depth)
{
    writeContact(out, p, -at(rec.normal), depth);
    // Pointer and count are the caller's own and move together, so helpers can go on writing one
    // after another. There is no limit check here: whoever can write many contacts tests the count
    // first.
    out = contactAt(out, 1, rec.stride);
    count++;
}

// Box side plane m: the inside distance of x, the minus face (x·b_m >=
// P·b_m - h_m) when plus is false.
inline float sideDistance(const SCylBoxView& v, int m, bool plus, const CVector& x)
{
    // Positive means inside. With a half size of 1 and x at 0.4 along the axis, the plus face
    // gives 0.6 and the minus face 1.4.
    const float along = (x - v.P) * v.b[m];
    return plus ? v.hb[m] - along : v.hb[m] + along;
}

// The segment x0-x1 cut by the planes of the listed box axes (minus then
// plus side of each): false when it lies wholly outside one.
bool clipSegToBoxSides(const SCylBoxView& v, const int* axes, int axisCount, CVector& x0, CVector& x1)
{
    for (int i = 0; i < axisCount; i++) {
        for (int side = 0; side < 2; side++) {
            const float d1 = sideDistance(v, axes[i], side == 1, x0);
            const float d0 = sideDistance(v, axes[i], side == 1, x1);
            // A segment lying exactly in a face plane counts as outside too. On false the ends may
            // already have been moved by earlier planes, so callers must not use them.
            if (d1 <= 0.0f && d0 <= 0.0f)
                return false;
            if ((d1 >= 0.0f && d0 >= 0.0f) || fabsf(d0 - d1) <= kEps)
                continue;
            // The distances change linearly along the segment: with -0.5 at x0 and 1.5 at x1 the
            // plane is crossed a quarter of the way, and x0, the outside end, moves there.
            const CVector cross = x0 + (x1 - x0) * (d1 / (d1 - d0));
            if (d1 < 0.0f)
                x0 = cross;
            else
                x1 = cross;
        }
    }
    return true;
}

} // namespace

int clipSegToCylinder(float* t, const float* p0, const float* p1, const SLocalContact_BaseCylinder& cyl,
                      const float* planeNormal, float planeOffset)
{
    // lo and hi bound the part of the segment below the plane; without a plane the whole segment
    // stays. The cylinder is treated as endless along its axis, so the plane is the only cut
    // across it.
    float lo = 0.0f, hi = 1.0f;
    if (planeNormal) {
        const float s0 = phDot3(p0, planeNormal) - planeOffset;
        const float s1 = phDot3(p1, planeNormal) - planeOffset;
        if (s0 >= 0.0f && s1 >= 0.0f)
            return 0;
        // The fraction at which the plane is crossed: s0 = 1 and s1 = -3 give lo = 0.25, so the
        // first quarter is dropped.
        if (s0 > 0.0f)
            lo = s0 / (s0 - s1);
        if (s1 > 0.0f)
            hi = s0 / (s0 - s1);
    }
    const CVector M = at(cyl.pos), col0 = column(cyl.R, 0), col2 = column(cyl.R, 2);
    const CVector q = at(p0) - M, d = at(p1) - at(p0);
    const float x0 = q * col0, z0 = q * col2, dx = d * col0, dz = d * col2;
    const float r2 = cyl.radiusSq;
    const float in0 = x0 * x0 + z0 * z0;
    const float x1 = x0 + dx, z1 = z0 + dz;
    auto clampTo = [&](float x) { return x < lo ? lo : x > hi ? hi : x; };
    // Both ends inside the circle means everything between them is too, so no crossing has to be
    // solved.
    if (in0 <= r2 && x1 * x1 + z1 * z1 <= r2) {
        t[0] = clampTo(0.0f);
        t[1] = clampTo(1.0f);
        return 1;
    }
    const float alpha = dx * dx + dz * dz;
    // A segment along the axis never changes its distance from it, and it was not inside, so it
    // misses. This also keeps the division by alpha below from being one by zero.
    if (alpha <= kEps)
        return 0;
    const float beta = -(x0 * dx + z0 * dz);
    // An outside start that moves away from the axis, or sideways to it, cannot enter the circle.
    if (in0 > r2 && beta <= 0.0f)
        return 0;
    const float delta = beta * beta - (in0 - r2) * alpha;
    if (delta < 0.0f)
        return 0;
    const float root = sqrtf(delta);
    // The two crossings of the circle, the smaller first. With r = 1, x0 = -2 and dx = 4, alpha is
    // 16, beta 8 and root 4, which gives 0.25 and 0.75.
    const float tau0 = (beta - root) / alpha, tau1 = (beta + root) / alpha;
    if ((tau0 > 1.0f && tau1 > 1.0f) || (tau0 < 0.0f && tau1 < 0.0f))
        return 0;
    // If the stretch inside the circle lies wholly beyond the plane, both values clamp to the same
    // plane crossing and 1 is still returned. contactGenerateBoxEdge drops such a point because
    // its depth is about zero.
    const float c0 = clampTo(tau0), c1 = clampTo(tau1);
    t[0] = fminf(c0, c1);
    t[1] = fmaxf(c0, c1);
    return 1;
}

void contactGenerateBoxEdge(float* start, float* end, SLocalContact_CylBox& rec, ContactGeom*& out, int& count)
{
    const SCylBoxView v(rec);
    auto depthOf = [&](const CVector& x) { return rec.capOffset - x * v.N; };
    // Bit 1 says the start corner is already dealt with and bit 2 the end corner. The bits are
    // read as they were on entry, because the body sets new ones for the next edge that shares a
    // corner.
    const int onEntry = rec.edgeEnds;
    // With the start already written, only the end corner is tried, as it stands and without
    // clipping.
    if (onEntry & 1) {
        const CVector e = at(end);
        const float depth = depthOf(e);
        if (depth > kEps && v.radialSq(e) < v.r * v.r && count < kCylBoxMaxContacts) {
            emitCylBox(rec, out, count, e, depth);
            rec.edgeEnds |= 2;
        }
        return;
    }
    float t[2];
    if (!clipSegToCylinder(t, start, end, rec.cyl, rec.normal, rec.capOffset))
        return;
    const CVector s0 = at(start), d = at(end) - s0;
    const CVector a = s0 + d * t[0], b = s0 + d * t[1];
    // The caller's points are overwritten with the clipped ones, so it must pass copies of corners
    // it still needs.
    start[0] = a.x, start[1] = a.y, start[2] = a.z;
    end[0] = b.x, end[1] = b.y, end[2] = b.z;
    // A parameter still at its end means that the corner was not cut off, so the edge's contact
    // there stands for the corner and the next edge need not write it again.
    if (fabsf(t[0]) < kEps)
        rec.edgeEnds |= 1;
    if (fabsf(t[1] - 1.0f) < kEps)
        rec.edgeEnds |= 2;
    const float da = depthOf(a);
    if (da > kEps && count < kCylBoxMaxContacts)
        emitCylBox(rec, out, count, a, da);
    // The second point is left out if that corner was written earlier or if the clipped piece has
    // shrunk to a point, which would double the first contact.
    if (!(onEntry & 2) && fabsf(t[0] - t[1]) > kEps) {
        const float db = depthOf(b);
        if (db > kEps && count < kCylBoxMaxContacts)
            emitCylBox(rec, out, count, b, db);
    }
}

void contactGenerate_CylBox_CylAxis(SLocalContact_CylBox& rec, ContactGeom*& out, int& count)
{
    const SCylBoxView v(rec);
    float k[3];
    CVector o[3];
    for (int i = 0; i < 3; i++) {
        // k is the box's signed half extent along the normal from axis i, and o is the half edge
        // turned against the normal, towards the cap. Their sum from the box centre is therefore
        // the corner deepest under the cap.
        k[i] = v.hb[i] * (v.N * v.b[i]);
        o[i] = k[i] >= 0.0f ? v.b[i] * -v.hb[i] : v.b[i] * v.hb[i];
    }
    // Order the axes by |k|: the box face most square to the cap first.
    int first = 0, second = 1, third = 2;
    // Three compare-and-swap steps sort the three axes by size, largest first. For 0.2, 0.5, 0.9
    // they give 0.5, 0.2, 0.9, then 0.5, 0.9, 0.2, then 0.9, 0.5, 0.2.
    if (fabsf(k[first]) < fabsf(k[second])) {
        const int x = first;
        first = second, second = x;
    }
    if (fabsf(k[second]) < fabsf(k[third])) {
        const int x = second;
        second = third, third = x;
    }
    if (fabsf(k[first]) < fabsf(k[second])) {
        const int x = first;
        first = second, second = x;
    }
    const CVector F = v.P + o[first], U = o[second], V = o[third];
    auto depthOf = [&](const CVector& x) { return rec.capOffset - x * v.N; };
    auto corner = [&](const CVector& x) {
        const float depth = depthOf(x);
        if (depth > kEps && v.radialSq(x) < v.r * v.r) {
            emitCylBox(rec, out, count, x, depth);
            return true;
        }
        return false;
    };
    auto edge = [&](const CVector& from, bool& fromMark, const CVector& to, bool& toMark) {
        float s[3] = { from.x, from.y, from.z }, e[3] = { to.x, to.y, to.z };
        rec.edgeEnds = (fromMark ? 1 : 0) | (toMark ? 2 : 0);
        contactGenerateBoxEdge(s, e, rec, out, count);
        fromMark = (rec.edgeEnds & 1) != 0;
        toMark = (rec.edgeEnds & 2) != 0;
    };
    // A is the deepest corner of the face and G the one opposite; B and D lie between them. The
    // face is walked as two edges from A and two from G.
    const CVector A = F + U + V, B = F + U - V, D = F - U + V, G = F - U - V;
    bool markA = corner(A), markB = false, markD = false;
    // The marks carry over from edge to edge: what one edge learns about a shared corner stops the
    // next from writing it twice. That makes the order of these calls matter.
    edge(A, markA, B, markB);
    edge(A, markA, D, markD);
    bool markG = corner(G);
    // An edge with both corners dealt with has nothing left to add.
    if (!(markB && markG))
        edge(G, markG, B, markB);
    if (!(markD && markG))
        edge(G, markG, D, markD);
}

int contactGenerate_CylBox_Radial(SLocalContact_CylBox& rec, ContactGeom*& out)
{
    const SCylBoxView v(rec);
    const float n0 = v.N * v.col0, n2 = v.N * v.col2;
    const float len = sqrtf(n0 * n0 + n2 * n2);
    // A normal along the axis singles out no line on the round side, and len is a divisor below.
    if (len <= kEps)
        return 0;
    const CVector S = v.M + (v.col0 * n0 + v.col2 * n2) * (v.r / len);
    // The side line nearest the box, cap to cap. It is cut to all three pairs of box faces, so the
    // ends left over lie in the box.
    CVector S1 = S + v.a * v.h, S0 = S - v.a * v.h;
    const int axes[3] = { 0, 1, 2 };
    if (!clipSegToBoxSides(v, axes, 3, S1, S0))
        return 0;
    // The box's near limit along the normal. With r = 1 at the origin and a box of half size 1
    // centred at 1.9 along the normal, the side line is at 1 and the limit at 0.9, so the depth is
    // 0.1.
    const float floor = v.P * v.N - v.boxReach(v.N);
    int count = 0;
    const float d1 = S1 * v.N - floor, d0 = S0 * v.N - floor;
    if (d1 > 0.0f)
        emitCylBox(rec, out, count, S1, d1);
    if (d0 > 0.0f)
        emitCylBox(rec, out, count, S0, d0);
    return count;
}

int contactGenerate_CylBox_BoxAxis(SLocalContact_CylBox& rec, int axis, ContactGeom*& out, int& count)
{
    const SCylBoxView v(rec);
    // The plane of the face that the cylinder rests on, as an offset along N. N is this box axis
    // or its reverse, so one half size is enough.
    const float phi = v.P * v.N - v.hb[axis];
    auto depthOf = [&](const CVector& x) { return x * v.N - phi; };
    int sides[2];
    int sideCount = 0;
    for (int s = 1; s <= 2; s++) {
        const int m = (axis + s) % 3;
        // An axis along which the whole cylinder fits in the box cannot cut it, so its two planes
        // are left out of the clipping.
        if (!rec.axisInside[m])
            sides[sideCount++] = m;
    }
    // The in-cap frame (u towards the box, w across): from the part of a
    // direction across the axis, the cylinder's own columns when it has none.
    CVector u, w;
    auto radialFrame = [&](const CVector& dir) {
        const CVector across = dir - v.a * (dir * v.a);
        if (across.lengthSq() < kEps) {
            u = v.col0;
            w = v.col2;
        } else {
            u = unit3(across);
            w = u.crossProduct(v.a);
        }
    };
    radialFrame(v.N);
    auto write = [&](const CVector& x) {
        const float depth = depthOf(x);
        if (depth > 0.0f && count < kCylBoxMaxContacts) {
            emitCylBox(rec, out, count, x, depth);
            return true;
        }
        return false;
    };
    // X moved towards Y onto the side planes; false when it cannot be.
    auto clipTowards = [&](CVector& X, const CVector& Y) {
        for (int i = 0; i < sideCount; i++) {
            for (int side = 0; side < 2; side++) {
                const float dX = sideDistance(v, sides[i], side == 1, X);
                if (dX >= 0.0f)
                    continue;
                const float dY = sideDistance(v, sides[i], side == 1, Y);
                // The point moves towards Y, so Y has to be on the inner side of the plane that X
                // violates. If it is not, or the two are equally far out, there is no crossing to
                // move to.
                if (dY < 0.0f || fabsf(dY - dX) <= kEps)
                    return false;
                X = X + (Y - X) * (-dX / (dY - dX));
            }
        }
        return true;
    };

    const float na = v.N * v.a;
    // Within 45° of the face normal the cap rests on the face and is cut against the face's
    // outline; otherwise the round side does.
    if (fabsf(na) > kRestsOnCap) {
        const CVector C = na > 0.0f ? v.M + v.a * v.h : v.M - v.a * v.h;
        rec.capCenter[0] = C.x, rec.capCenter[1] = C.y, rec.capCenter[2] = C.z;
        // The rim point deepest in the box, pulled towards the cap's centre until it lies over the
        // face.
        CVector K = C + u * v.r;
        bool cut = !clipTowards(K, C);
        const int before = count;
        CVector sideSum(0.0f, 0.0f, 0.0f);
        for (int i = 0; i < sideCount; i++) {
            const int m = sides[i];
            // The three axis numbers add up to 3, so this is the remaining one: axis 0 and side 1
            // leave 2.
            const int o = 3 - axis - m;
            const CVector d = unit3(v.a.crossProduct(v.b[m]));
            const float gamma = v.a * v.b[m];
            // Both values are divisors below. They vanish when the cap is parallel to the side
            // plane, or when their common line does not run along the face's other axis.
            if (fabsf(d * v.b[o]) < kEps || fabsf(1.0f - gamma * gamma) < kEps)
                continue;
            const float ea = C * v.a;
            const float dbo = d * v.b[o];
            for (int side = 0; side < 2; side++) {
                const float em = v.P * v.b[m] + (side == 0 ? -v.hb[m] : v.hb[m]);
                const float den = 1.0f - gamma * gamma;
                // A point on both the cap plane and the side plane. Its weights solve a·X = ea and
                // b·X = em together; for perpendicular planes gamma is 0 and they are simply ea
                // and em.
                const CVector X0 = v.a * ((ea - gamma * em) / den) + v.b[m] * ((em - gamma * ea) / den);
                float t[2];
                const float x0[3] = { X0.x, X0.y, X0.z }, dd[3] = { d.x, d.y, d.z }, c[3] = { C.x, C.y, C.z };
                if (ClipLineCircle(x0, dd, c, v.r, t) != 2)
                    continue;
                const float off = (X0 - v.P) * v.b[o];
                float lo = (-v.hb[o] - off) / dbo, hi = (v.hb[o] - off) / dbo;
                // A line running against the box axis gives the two limits in reverse order, and
                // the clamp needs the smaller one first.
                if (lo > hi) {
                    const float x = lo;
                    lo = hi, hi = x;
                }
                const float t0 = fminf(fmaxf(t[0], lo), hi), t1 = fminf(fmaxf(t[1], lo), hi);
                bool wrote = write(X0 + d * t0);
                if (fabsf(t1 - t0) >= kEps)
                    wrote |= write(X0 + d * t1);
                if (wrote) {
                    // Adds up the inward directions of the sides that gave a contact, to find
                    // which way the rest of the cap lies.
                    sideSum += side == 0 ? v.b[m] : -v.b[m];
                    if (fabsf((K - v.P) * v.b[m]) > v.hb[m])
                        cut = true;
                }
            }
        }
        if (!cut) {
            // When the box sides cut the deepest rim point away, the rim is tried again in the
            // inward direction. Opposite sides cancel in the sum, and then there is no such
            // direction and nothing is added.
            write(K);
        } else if (count > before && sideSum.lengthSq() > 1.1920929e-5f) {
            radialFrame(sideSum);
            CVector K2 = C + u * v.r;
            if (clipTowards(K2, C))
                write(K2);
        }
        // With fewer than three contacts the cap could rock, so the rim points 120° to either side
        // of u are added where they are over the face and deep enough. u may have been turned by
        // the retry just above.
        if (count < 3) {
            const CVector rims[2] = { C + (u * -0.5f + w * 0.8660254f) * v.r, C + (u * -0.5f - w * 0.8660254f) * v.r };
            for (CVector X : rims) {
                if (clipTowards(X, C))
                    write(X);
            }
        }
        return count;
    }

    // The cylinder lies on the face: its axis ends dropped along u onto it.
    const CVector A1 = v.M + v.a * v.h, A0 = v.M - v.a * v.h;
    // This cannot be near zero here: the axis is at least 45° from the normal, so the part of N
    // across the axis is at least 0.7.
    const float un = u * v.N;
    CVector P1 = A1 - u * ((A1 * v.N - phi) / un), P0 = A0 - u * ((A0 * v.N - phi) / un);
    if (!clipSegToBoxSides(v, sides, sideCount, P1, P0)) {
        count = 0;
        return 0;
    }
    const CVector ends[2] = { P1, P0 };
    const CVector axisEnds[2] = { A1, A0 };
    for (int i = 0; i < 2; i++) {
        const CVector& X = ends[i];
        const float across = fabsf((X - v.M) * u);
        // Distance along u from the point on the face to the round surface. An axis end outside
        // the box leaves r less its distance from the face, one inside adds it. With r = 1, the
        // axis 0.8 outside and un = 1 this is 0.2, and the depth is 0.2.
        const float t = axisEnds[i] * v.N < phi ? v.r - across : v.r + across;
        if (t > 0.0f && count < kCylBoxMaxContacts)
            emitCylBox(rec, out, count, X + u * t, t * un);
    }
    return count;
}

int CollideCylBox(phGeom* cylinder, phGeom* box, int, ContactGeom* contacts, int stride)
{
    const phCylinder* c = static_cast<phCylinder*>(cylinder);
    SLocalContact_CylBox rec;
    rec.stride = stride;
    rec.cylGeom = cylinder;
    rec.boxGeom = box;
    rec.cyl.pos = cylinder->position;
    rec.cyl.R = cylinder->rotation;
    rec.cyl.halfLength = 0.5f * c->length;
    rec.cyl.radius = c->radius;
    rec.cyl.radiusSq = c->radius * c->radius;
    rec.boxPos = box->position;
    rec.boxR = box->rotation;
    float sides[3];
    GeomBoxGetLengths(box, sides);
    for (int i = 0; i < 3; i++)
        rec.boxHalf[i] = 0.5f * sides[i];
    rec.edgeEnds = 0;
    rec.capOffset = 0.0f;
    rec.normal[0] = rec.normal[1] = rec.normal[2] = 0.0f;
    rec.capCenter[0] = rec.capCenter[1] = rec.capCenter[2] = 0.0f;

    // Made while the normal is still zero, so v.N must not be used in this function; the tests
    // keep their own N.
    SCylBoxView v(rec);
    const CVector D = v.P - v.M;
    float e[3];
    for (int i = 0; i < 3; i++) {
        const float aj = v.a * v.b[(i + 1) % 3], ak = v.a * v.b[(i + 2) % 3];
        // The cylinder's half extent along box axis i. The two other cosines give the sine of the
        // angle between the axes without subtracting from one.
        e[i] = v.r * sqrtf(aj * aj + ak * ak) + v.h * fabsf(v.a * v.b[i]);
        const float Db = D * v.b[i];
        rec.axisInside[i] = (Db + e[i] <= v.hb[i]) && (e[i] - Db <= v.hb[i]);
    }

    // The first three values double as box axis numbers, in the cast below and in the call to the
    // generator.
    enum { eBox0, eBox1, eBox2, eCylAxis, eRadial, eRim } best = eBox0;
    float bestSep = -getInfinityValue();
    CVector N(0.0f, 0.0f, 0.0f), rimPoint(0.0f, 0.0f, 0.0f), rimNormal(0.0f, 0.0f, 0.0f);
    bool decided = false;
    for (int i = 0; i < 3 && !decided; i++) {
        const float Db = D * v.b[i];
        const float s = fabsf(Db) - (e[i] + v.hb[i]);
        if (s > 0.0f)
            return 0;
        if (s > bestSep) {
            bestSep = s;
            best = (decltype(best))i;
            N = Db < 0.0f ? -v.b[i] : v.b[i];
            // If the cylinder fits within the box along both other axes, overlap along this one
            // already proves contact, and this face is the one to use. The remaining directions
            // are then not tested.
            decided = rec.axisInside[(i + 1) % 3] && rec.axisInside[(i + 2) % 3];
        }
    }
    if (!decided) {
        const float Da = D * v.a;
        const float s = fabsf(Da) - (v.h + v.boxReach(v.a));
        if (s > 0.0f)
            return 0;
        if (s > bestSep) {
            bestSep = s;
            best = eCylAxis;
            N = Da < 0.0f ? -v.a : v.a;
        }

        const CVector A1 = v.M + v.a * v.h, A0 = v.M - v.a * v.h;
        const float p1[3] = { A1.x, A1.y, A1.z }, p2[3] = { A0.x, A0.y, A0.z };
        float lret[3], bret[3];
        ClosestLineBoxPoints(p1, p2, rec.boxPos, rec.boxR, sides, lret, bret);
        CVector w = at(bret) - at(lret);
        // The axis passing through the box leaves no gap to take a direction from, so the line
        // between the centres is used.
        if (w.lengthSq() < kEps)
            w = D;
        const CVector q = unit3(w - v.a * (w * v.a));
        const float Dq = D * q;
        const float sr = fabsf(Dq) - (v.r + v.boxReach(q));
        if (sr > 0.0f)
            return 0;
        if (sr > bestSep) {
            bestSep = sr;
            best = eRadial;
            N = Dq < 0.0f ? -q : q;
        }

        // The box's edges against the cap rims.
        for (int i = 0; i < 3; i++) {
            const CVector bxa = v.b[i].crossProduct(v.a);
            const float sig2 = bxa.lengthSq();
            // An edge nearly along the axis or nearly square to it is left to the earlier tests.
            // The lower limit also keeps the division by sigma sound.
            if (sig2 < 1e-4f || sig2 > 0.9999f)
                continue;
            const float sigma = sqrtf(sig2);
            // cdir is perpendicular to both edge and axis, and f completes the frame across the
            // edge. Seen along the edge, the edge itself is a point in (cdir, f).
            const CVector cdir = bxa * (1.0f / sigma);
            const CVector f = cdir.crossProduct(v.b[i]);
            const int j = (i + 1) % 3, k = (i + 2) % 3;
            for (int edgeIndex = 0; edgeIndex < 4; edgeIndex++) {
                // The two low bits choose which of the four parallel edges is meant: index 2 takes
                // the plus side of axis j and the minus side of axis k.
                const float sj = (edgeIndex & 2) ? 1.0f : -1.0f, sk = (edgeIndex & 1) ? 1.0f : -1.0f;
                const CVector Q = v.P + v.b[j] * (sj * v.hb[j]) + v.b[k] * (sk * v.hb[k]);
                const CVector wq = v.M - Q;
                const float wc = wq * cdir, wf = wq * f;
                // The edge's line passes the axis at more than the radius. This check and the ones
                // that follow drop pairs before the costly ellipse search.
                if (fabsf(wc) > v.r)
                    continue;
                const CVector E = wf >= 0.0f ? v.M - v.a * v.h : v.M + v.a * v.h;
                if (fabsf((Q - E) * v.b[i]) > v.r * sigma + v.hb[i] + 0.01f)
                    continue;
                const float g = v.h * sigma - fabsf(wf);
                if (g > 0.0f && g + sigma * (fabsf(wc) - v.r) > 0.0f)
                    continue;
                if (fabsf(wq * v.a) > v.h + fabsf(v.a * v.b[i]) * v.hb[i] + 0.01f)
                    continue;
                // Chooses the searches by how far the edge lies within the cap planes: above 0.01
                // only mode 1 runs, below -0.01 only mode 0, and in between both do.
                const int firstMode = g > 0.01f ? 1 : 0, lastMode = g < -0.01f ? 0 : 1;
                // The rim seen along the edge, in (c, f): a circle squeezed
                // across c by the axis's lean.
                const SEllipse ell = { { 0.0f, 0.0f }, { 1.0f, 0.0f }, { 0.0f, 1.0f }, v.r, v.r * fabsf(v.a * v.b[i]) };
                const float pt[2] = { (Q - E) * cdir, (Q - E) * f };
                for (int mode = firstMode; mode <= lastMode; mode++) {
                    float closest[2], m[2];
                    distPtEll(pt, ell, closest, m, mode);
                    const CVector N3 = cdir * m[0] + f * m[1];
                    const float n0 = N3 * v.col0, n2 = N3 * v.col2;
                    const float nl = sqrtf(n0 * n0 + n2 * n2);
                    const CVector K = nl > 0.0f ? E + (v.col0 * n0 + v.col2 * n2) * (v.r / nl) : E;
                    const float boxC = v.P * N3, boxR = v.boxReach(N3);
                    const float n3a = N3 * v.a;
                    const float cylC = v.M * N3,
                                cylR = v.r * sqrtf(fmaxf(0.0f, N3.lengthSq() - n3a * n3a)) + v.h * fabsf(n3a);
                    // Whatever the ellipse search returned, the direction is measured against both
                    // whole shapes. A rough normal can therefore only give a weaker result, never
                    // a false miss.
                    const float s1 = (boxC - boxR) - (cylC + cylR), s2 = (cylC - cylR) - (boxC + boxR);
                    if (s1 > 0.0f || s2 > 0.0f)
                        return 0;
                    // A rim direction has to win by more than 0.01, because it gives a single
                    // contact where the face directions can give several. Against a best of -0.050
                    // a gap of -0.045 is refused, as it must exceed -0.040.
                    if (s1 > bestSep + 0.01f) {
                        bestSep = s1;
                        best = eRim;
                        rimPoint = K;
                        // Already the contact's normal, from the box into the cylinder, and so the
                        // reverse of the sense used for N.
                        rimNormal = -N3;
                    }
                    if (s2 > bestSep + 0.01f) {
                        bestSep = s2;
                        best = eRim;
                        rimPoint = K;
                        rimNormal = N3;
                    }
                }
            }
        }
    }

    // The generators read the normal from the record, so it has to be stored before any of them is
    // called.
    rec.normal[0] = N.x, rec.normal[1] = N.y, rec.normal[2] = N.z;
    ContactGeom* out = contacts;
    int count = 0;
    switch (best) {
    case eBox0:
    case eBox1:
    case eBox2:
        return contactGenerate_CylBox_BoxAxis(rec, (int)best, out, count);
    case eCylAxis: {
        const CVector C = v.M + N * v.h;
        // The cap facing the box, and its plane as an offset along the normal; the generator takes
        // depths below this plane.
        rec.capCenter[0] = C.x, rec.capCenter[1] = C.y, rec.capCenter[2] = C.z;
        rec.capOffset = C * N;
        contactGenerate_CylBox_CylAxis(rec, out, count);
        return count;
    }
    case eRadial:
        return contactGenerate_CylBox_Radial(rec, out);
    default:
        writeContact(contacts, rimPoint, rimNormal, -bestSep);
        return 1;
    }
}

// ---- Cylinder against cylinder ------------------------------------------------------------------

namespace {

// One cylinder of the record as vectors. It is a copy, so projecting a cap into the record later
// does not change it.
struct SCylView {
    CVector P, a, col0, col2;
    float h, r;

    explicit SCylView(const SLocalContact_CylCyl::SCylinder& c)
        : P(at(c.pos)), a(column(c.R, 1)), col0(column(c.R, 0)), col2(column(c.R, 2)), h(c.halfLength),
          r(c.radius)
    {
    }
    // Half the extent along n (any length) about the centre.
    float reach(const CVector& n) const
    {
        const float na = n * a;
        return r * sqrtf(fmaxf(0.0f, n.lengthSq() - na * na)) + h * fabsf(na);
    }
    // The unit part of v across the axis; (1, 0, 0) when it has none.
    CVector radialUnit(const CVector& v) const { return unit3(col0 * (v * col0) + col2 * (v * col2)); }
};

// The rec's normal turned to point from cylinder a towards cylinder b.
inline CVector cylCylNormal(const SLocalContact_CylCyl& rec, int a)
{
    const CVector N = at(rec.normal);
    return a == 0 ? N : -N;
}

// A contact with the normal from the second cylinder into the first.
inline void emitCylCyl(const SLocalContact_CylCyl& rec, ContactGeom* out, int& count, const CVector& p, float depth)
{
    // Contacts are placed by index from out, so a generator that starts at 0 must be handed the
    // address after any contacts already written.
    writeContact(contactAt(out, count, rec.stride), p, -at(rec.normal), depth);
    count++;
}

// A point's depth in cylinder a by its distance from a's axis, written when
// it lies inside.
void emitInsideSide(const SLocalContact_CylCyl& rec, const SCylView& A, ContactGeom* out, int& count,
                    const CVector& X)
{
    // Only the distance from the axis is tested, not the caps, so callers first pull their points
    // back to A's ends. A point 0.8 from the axis of a cylinder of radius 1 gets depth 0.2.
    const CVector d = X - A.P;
    const float da = d * A.a;
    const float q = d.lengthSq() - da * da;
    if (q < A.r * A.r)
        emitCylCyl(rec, out, count, X, A.r - sqrtf(fmaxf(q, 0.0f)));
}

} // namespace

void SLocalContact_CylCyl::calc_properties()
{
    // Works from the poses and sizes alone, so those must be filled in first. It has to run before
    // project_Cap, which reads the cap centres set here.
    const SCylView c1(cyl[0]), c2(cyl[1]);
    const CVector D = c2.P - c1.P;
    for (int k = 0; k < 2; k++) {
        const CVector t = k == 0 ? D : -D;
        cyl[k].toOther[0] = t.x, cyl[k].toOther[1] = t.y, cyl[k].toOther[2] = t.z;
        cyl[k].toOtherAxis1 = t * c1.a;
        cyl[k].toOtherAxis2 = t * c2.a;
    }
    // Each cylinder's cap on the side of the other one's centre; the second uses the opposite sign
    // because D points away from the first.
    const CVector C1 = D * c1.a > 0.0f ? c1.P + c1.a * c1.h : c1.P - c1.a * c1.h;
    const CVector C2 = D * c2.a > 0.0f ? c2.P - c2.a * c2.h : c2.P + c2.a * c2.h;
    cyl[0].capCenter[0] = C1.x, cyl[0].capCenter[1] = C1.y, cyl[0].capCenter[2] = C1.z;
    cyl[1].capCenter[0] = C2.x, cyl[1].capCenter[1] = C2.y, cyl[1].capCenter[2] = C2.z;
}

void SLocalContact_CylCyl::project_Cap(int i, int j)
{
    const SCylView ci(cyl[i]), cj(cyl[j]);
    float* Pm = cyl[i].projector;
    const float ai[3] = { ci.a.x, ci.a.y, ci.a.z };
    // The matrix I - a·aᵀ removes the part of a vector along cylinder i's axis, which is the view
    // along that axis.
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            Pm[3 * row + col] = (row == col ? 1.0f : 0.0f) - ai[row] * ai[col];
    auto project = [&](const CVector& v) {
        return CVector(Pm[0] * v.x + Pm[1] * v.y + Pm[2] * v.z, Pm[3] * v.x + Pm[4] * v.y + Pm[5] * v.z,
                       Pm[6] * v.x + Pm[7] * v.y + Pm[8] * v.z);
    };
    // u is perpendicular to both axes and keeps its length in the view, while v, the cap's other
    // direction, shrinks by the cosine between the axes. At 60° ell is 0.5, and the rim becomes an
    // ellipse of half sizes r and 0.5 r. Parallel axes would leave u without a direction, and
    // CollideCylCyl does not call this for them.
    const CVector u = unit3(project(cj.a).crossProduct(ci.a));
    CVector v = project(cj.a.crossProduct(u));
    const float ell = collide_Normalize(v);
    SEllipse& e = cyl[j].capEllipse;
    const CVector Cj = at(cyl[j].capCenter);
    e.centre[0] = Cj * ci.col0;
    e.centre[1] = Cj * ci.col2;
    e.axis1[0] = u * ci.col0;
    e.axis1[1] = u * ci.col2;
    e.axis2[0] = v * ci.col0;
    e.axis2[1] = v * ci.col2;
    e.A = cj.r;
    e.B = cj.r * ell;
}

int contact_CylCyl_Pt(SLocalContact_CylCyl& rec, int a, int b, ContactGeom* out)
{
    const SCylView B(rec.cyl[b]);
    const CVector n = cylCylNormal(rec, a);
    // The cap of b nearer to a; the contact is its rim point farthest into a. It takes the depth
    // found by the tests, not one measured here.
    const CVector E = n * B.a < 0.0f ? B.P + B.a * B.h : B.P - B.a * B.h;
    int count = 0;
    emitCylCyl(rec, out, count, E - B.radialUnit(n) * B.r, rec.depth);
    return count;
}

int contact_CylCyl_AxAx(SLocalContact_CylCyl& rec, int a, int b, ContactGeom* out)
{
    const SCylView A(rec.cyl[a]), B(rec.cyl[b]);
    const CVector n = cylCylNormal(rec, a);
    const float ab = A.a * B.a;
    const float sgn = ab > 0.0f ? 1.0f : -1.0f;
    const CVector L = B.P - B.radialUnit(n) * B.r;   // B's side line nearest A
    const float lambda = (L - A.P) * A.a;
    // The line leans against A's axis, so lengths along A are stretched by phi to become lengths
    // along B. The caller comes here only with a cosine above 0.98, so the division is sound.
    const float phi = 1.0f / fabsf(ab), gamma = B.h * fabsf(ab);
    int count = 0;
    // Each end of B's line, pulled in to where A's end lies across it.
    const float over1 = lambda + gamma - A.h;
    const float x1 = phi * over1;
    // An overhang of B's full length or more means the line lies wholly past this cap, and there
    // is no contact for this end.
    if (x1 < 2.0f * B.h)
        emitInsideSide(rec, A, out, count, over1 > 0.0f ? L + B.a * (sgn * (B.h - x1)) : L + B.a * (sgn * B.h));
    const float over2 = gamma - A.h - lambda;
    const float x2 = phi * over2;
    if (x2 < 2.0f * B.h)
        emitInsideSide(rec, A, out, count, over2 > 0.0f ? L - B.a * (sgn * (B.h - x2)) : L - B.a * (sgn * B.h));
    return count;
}

int contact_CylCyl_AxCap(SLocalContact_CylCyl& rec, int a, int b, ContactGeom* out)
{
    const SCylView A(rec.cyl[a]), B(rec.cyl[b]);
    const CVector n = cylCylNormal(rec, a);
    const CVector CB = n * B.a > 0.0f ? B.P - B.a * B.h : B.P + B.a * B.h;
    const CVector cross = A.a.crossProduct(B.a);
    // A divisor below. The caller requires a cosine under 0.2, which keeps this sine above 0.97.
    const float S = cross.length();
    const CVector mu = unit3(cross);
    const CVector nu = mu.crossProduct(A.a);
    const CVector PC = A.P - CB;
    const float nnu = n * nu;
    // How far A's axis, carried along the normal onto B's cap, passes from the cap's centre. If
    // the normal has no part along nu the plain sideways distance is used.
    const float delta = PC * mu - (fabsf(nnu) > FLT_EPSILON ? (n * mu) * (PC * nu) / nnu : 0.0f);
    const CVector F = CB + mu * delta;
    const CVector l = B.a.crossProduct(mu);
    // Half the chord that A's axis cuts from the cap; a line missing the cap leaves only the point
    // F.
    const float kappa = fabsf(delta) < B.r ? sqrtf(B.r * B.r - delta * delta) : 0.0f;
    const float eta = PC * A.a;
    // How far each end of the chord stands out past A's own ends. With kappa = 1, eta = 0, A.h =
    // 0.6 and S = 1 both are 0.4, so the contacts lie 0.6 either side of F.
    const float x1 = kappa + (eta - A.h) / S, x2 = kappa - (eta + A.h) / S;
    int count = 0;
    emitInsideSide(rec, A, out, count, x1 > 0.0f ? F - l * (kappa - x1) : F - l * kappa);
    emitInsideSide(rec, A, out, count, x2 > 0.0f ? F + l * (kappa - x2) : F + l * kappa);
    return count;
}

int contact_CylCyl_CapCap(SLocalContact_CylCyl& rec, int a, int b, ContactGeom* out)
{
    const SCylView A(rec.cyl[a]), B(rec.cyl[b]);
    const CVector n = cylCylNormal(rec, a);
    const bool up = n * A.a > 0.0f;
    const CVector CA = up ? A.P + A.a * A.h : A.P - A.a * A.h;
    const CVector oA = up ? A.a : -A.a;
    const CVector CB = n * B.a < 0.0f ? B.P + B.a * B.h : B.P - B.a * B.h;
    auto depthOf = [&](const CVector& X) { return -((X - CA) * oA); };
    int count = 0;
    const float n0 = n * B.col0, n2 = n * B.col2;
    if (sqrtf(n0 * n0 + n2 * n2) > FLT_EPSILON) {
        // B's rim point deepest along the normal. If the normal is along B's axis no rim point
        // stands out, and the step is skipped.
        const CVector K = CB - unit3(B.col0 * n0 + B.col2 * n2) * B.r;
        if (depthOf(K) >= 0.0f && (K - CA).lengthSq() < A.r * A.r)
            emitCylCyl(rec, out, count, K, depthOf(K));
    }
    const CVector dc = CB - CA;
    const float dA0 = dc * A.col0, dA2 = dc * A.col2;
    const float d = sqrtf(dA0 * dA0 + dA2 * dA2);
    const float v = dc * B.col0, z = dc * B.col2;
    const float vl = sqrtf(v * v + z * z);
    // ex points from A's centre line to B's, in B's cap, and ey lies across it. For centres in
    // line any direction will do, and the cap's own first axis is taken.
    const float ev = vl > FLT_EPSILON ? v / vl : 1.0f, ez = vl > FLT_EPSILON ? z / vl : 0.0f;
    const CVector ex = B.col0 * ev + B.col2 * ez, ey = B.col2 * ev - B.col0 * ez;
    auto candidate = [&](float x, float y) {
        const CVector X = CB + ex * x + ey * y;
        const float depth = depthOf(X);
        if (depth >= 0.0f)
            emitCylCyl(rec, out, count, X, depth);
        // The depth is returned even when nothing was written, so the caller can tell a miss. Only
        // the depth is tested here; the branches below choose points by how the circles overlap.
        return depth;
    };
    // The rims crossing: B's far point, A's rim point on the centre line, and
    // the two points where the rims meet (or B's points across the line).
    auto crossing = [&]() {
        candidate(-B.r, 0.0f);
        candidate(A.r - d, 0.0f);
        // Distance from B's centre back towards A's to the line through the points where the two
        // circles cross. Radii of 1 with centres 1 apart give t = 0.5 and k = 0.87. At zero or
        // less that line lies beyond B's centre, and B's widest points are used.
        const float t = d > 0.0f ? (d * d + B.r * B.r - A.r * A.r) / (2.0f * d) : 0.0f;
        if (t > 0.0f) {
            const float k2 = B.r * B.r - t * t;
            const float k = k2 > 0.0f ? sqrtf(k2) : 0.0f;
            candidate(-t, k);
            candidate(-t, -k);
        } else {
            candidate(0.0f, B.r);
            candidate(0.0f, -B.r);
        }
    };
    // B's cap lies almost wholly on A's: four points round its rim support it. With the deepest
    // point above that makes five contacts, the number this pair is registered with.
    if (d < 0.01f + A.r - 0.9f * B.r) {
        candidate(B.r, 0.0f);
        candidate(-B.r, 0.0f);
        candidate(0.0f, B.r);
        candidate(0.0f, -B.r);
    } else if (d > A.r + 0.9f * B.r) {
        // The caps barely overlap, so B's point nearest to A's centre is enough. The full set is
        // tried only if that point is above A's cap and nothing has been written yet.
        if (candidate(-B.r, 0.0f) < 0.0f && count == 0)
            crossing();
    } else {
        crossing();
    }
    return count;
}

int CollideCylCyl(phGeom* g1, phGeom* g2, int, ContactGeom* contacts, int stride)
{
    SLocalContact_CylCyl rec;
    rec.stride = stride;
    rec.g1 = g1;
    rec.g2 = g2;
    phGeom* geoms[2] = { g1, g2 };
    for (int k = 0; k < 2; k++) {
        const phCylinder* c = static_cast<phCylinder*>(geoms[k]);
        SLocalContact_CylCyl::SCylinder& s = rec.cyl[k];
        s.pos = GeomGetPosition(geoms[k]);
        s.R = GeomGetRotation(geoms[k]);
        s.halfLength = 0.5f * c->length;
        s.radius = c->radius;
        s.radiusSq = c->radius * c->radius;
    }
    rec.calc_properties();
    // During the tests this holds the largest gap so far, a negative number; it becomes a positive
    // depth just before the generators run.
    rec.depth = -FLT_MAX;
    const SCylView c1(rec.cyl[0]), c2(rec.cyl[1]);
    const SCylView* views[2] = { &c1, &c2 };
    const CVector D = c2.P - c1.P;
    // Rounding can make the dot product of two unit vectors exceed 1, which would put a negative
    // number under the root in the next line.
    const float cc = fminf(1.0f, fabsf(c1.a * c2.a));
    const float sigma = sqrtf(1.0f - cc * cc);
    CVector N(0.0f, 0.0f, 0.0f);
    auto consider = [&](float s, const CVector& dir) {
        if (s > rec.depth) {
            rec.depth = s;
            N = dir;
        }
    };
    // Along n: the first's minimum less the second's maximum, and the
    // second's minimum less the first's maximum.
    auto gaps = [&](const CVector& n, float& s1, float& s2) {
        const float m1 = c1.P * n, e1 = c1.reach(n), m2 = c2.P * n, e2 = c2.reach(n);
        s1 = (m1 - e1) - (m2 + e2);
        s2 = (m2 - e2) - (m1 + e1);
    };

    const float Da1 = D * c1.a;
    float s = fabsf(Da1) - c1.h - (c2.r * sigma + c2.h * cc);
    if (s > 0.0f)
        return 0;
    // N is kept pointing from the first cylinder towards the second, and the generators depend on
    // that sense.
    consider(s, Da1 > 0.0f ? c1.a : -c1.a);
    s = fabsf(D * c2.a) - c1.h * cc - (c2.h + c1.r * sigma);
    if (s > 0.0f)
        return 0;
    consider(s, -D * c2.a > 0.0f ? -c2.a : c2.a);

    bool insideA = false, insideB = false;
    CVector Ap(0.0f, 0.0f, 0.0f), Bp(0.0f, 0.0f, 0.0f);
    const float rr = c1.r + c2.r;
    // Axes within about 0.3° count as parallel: the cross products used in the other branch would
    // have no usable direction. The two axis tests and the one radial direction are enough then.
    if (cc >= 0.9999881f || sigma <= 1.1920929e-5f) {
        const float rho2 = D.lengthSq() - Da1 * Da1;
        if (rho2 > rr * rr)
            return 0;
        consider(sqrtf(fmaxf(rho2, 0.0f)) - rr, unit3(D - c1.a * Da1));
    } else {
        const CVector A1 = c1.P + c1.a * c1.h, A0 = c1.P - c1.a * c1.h;
        const CVector B1 = c2.P + c2.a * c2.h, B0 = c2.P - c2.a * c2.h;
        float tau = 0.0f, ups = 0.0f;
        // The x, y and z of each vector are read as an array of three. As in the capsule collider,
        // parameter 0 is the plus end.
        ClosestSegSeg(&A1.x, &A0.x, &B1.x, &B0.x, &tau, &ups);
        Ap = A1 - c1.a * (tau * 2.0f * c1.h);
        Bp = B1 - c2.a * (ups * 2.0f * c2.h);
        insideA = tau > 0.0f && tau < 1.0f;
        insideB = ups > 0.0f && ups < 1.0f;
        const CVector w = Bp - Ap;
        // Every point of a cylinder is within its radius of its axis segment, so segments farther
        // apart than the two radii together cannot touch.
        if (w.lengthSq() > rr * rr)
            return 0;
        const CVector wh = unit3(w);

        // Each cylinder's side against the other's cap rims.
        for (int i = 0; i < 2; i++) {
            const int j = 1 - i;
            const SCylView& ci = *views[i];
            const SCylView& cj = *views[j];
            const CVector m = unit3(ci.a.crossProduct(cj.a));
            const CVector e = m.crossProduct(ci.a);
            const CVector t = cj.P - ci.P;
            const CVector Q = e * t < 0.0f ? cj.P + cj.a * cj.h : cj.P - cj.a * cj.h;
            const float lean = fabsf(e * cj.a);
            const float g = lean * cj.h - fabsf(e * t);
            // Here cylinder j's cap does not reach far enough past i's axis for its rim to be what
            // touches the side.
            if (g > 0.0f && g + lean * (fabsf(m * t) - cj.r) > 0.0f)
                continue;
            // Fills the ellipse that the loop below searches, so it has to be called anew for each
            // order of the pair.
            rec.project_Cap(i, j);
            const CVector PQ = ci.P - Q;
            // Cylinder i's axis seen end on, relative to the cap's centre, as distPtEll expects
            // it.
            const float p[2] = { PQ * ci.col0, PQ * ci.col2 };
            for (int mode = 0; mode < 2; mode++) {
                float closest[2], o[2];
                distPtEll(p, rec.cyl[j].capEllipse, closest, o, mode);
                const CVector N3 = ci.col0 * o[0] + ci.col2 * o[1];
                float s1, s2;
                gaps(N3, s1, s2);
                if (s1 > 0.0f || s2 > 0.0f)
                    return 0;
                // s1 is the gap with the second cylinder on the low side of N3, so its direction
                // is reversed to keep N running from first to second.
                consider(s1, -N3);
                consider(s2, N3);
            }
        }

        float s1, s2;
        gaps(wh, s2, s1);   // s1: the second's minimum less the first's maximum
        if (s1 > 0.0f || s2 > 0.0f)
            return 0;
        consider(s1, wh);

        // The cap rims against each other.
        if (!(insideA && insideB)) {
            const float lean = sqrtf((c1.a * c2.col0) * (c1.a * c2.col0) + (c1.a * c2.col2) * (c1.a * c2.col2));
            const CVector a21 = c2.a.crossProduct(c1.a);
            const CVector b1 = unit3(a21.crossProduct(c1.a)), b2 = unit3(c2.a.crossProduct(a21));
            for (int side1 = -1; side1 <= 1; side1 += 2) {
                for (int side2 = -1; side2 <= 1; side2 += 2) {
                    const CVector C1 = c1.P + c1.a * ((float)side1 * c1.h);
                    const CVector C2 = c2.P + c2.a * ((float)side2 * c2.h);
                    const float H21 = (float)side1 * ((C2 - C1) * c1.a);
                    const float H12 = (float)side2 * ((C1 - C2) * c2.a);
                    // H21 is how far cap 2's centre is above cap plane 1. Beyond the radius times
                    // the sine of the lean, rim 2 does not reach that plane at all, and the same
                    // holds the other way round.
                    if (fabsf(H21) > c2.r * lean || fabsf(H12) > c1.r * lean)
                        continue;
                    // The two cap planes meet in a line; t1 and t2 are its distances from the two
                    // cap centres. At a radius or more the line misses that cap.
                    const float t1 = -(float)side2 * H12 / (b2 * c1.a);
                    const float t2 = -(float)side1 * H21 / (b1 * c2.a);
                    if (fabsf(t1) >= c1.r || fabsf(t2) >= c2.r)
                        continue;
                    // Half the chord each cap cuts from the common line. The caps cross only if
                    // these chords overlap, which means midpoints no farther apart than k1 + k2.
                    const float k1 = sqrtf(c1.r * c1.r - t1 * t1), k2 = sqrtf(c2.r * c2.r - t2 * t2);
                    const CVector X1 = C1 + b1 * t1, X2 = C2 + b2 * t2;
                    if ((X2 - X1).length() > k1 + k2)
                        continue;
                    // The closest rim points, by Newton steps along both
                    // rims' tangents.
                    CVector p1 = c1.col0 * (w * c1.col0) + c1.col2 * (w * c1.col2);
                    // The second rim starts from the reversed direction, so both searches begin at
                    // the rim points that face each other.
                    CVector p2 = -(c2.col0 * (w * c2.col0) + c2.col2 * (w * c2.col2));
                    for (int it = 0; it < 25; it++) {
                        const float l1 = p1.length(), l2 = p2.length();
                        if (l1 <= 0.0f || l2 <= 0.0f)
                            break;
                        // Each round puts both points back on their rims, since the step along a
                        // tangent leaves the circle.
                        const CVector E1 = C1 + p1 * (c1.r / l1), E2 = C2 + p2 * (c2.r / l2);
                        const CVector d = E2 - E1;
                        const CVector g1 = p1.crossProduct(c1.a), g2 = p2.crossProduct(c2.a);
                        const float G11 = g1 * g1, G12 = g1 * g2, G22 = g2 * g2, f1 = d * g1, f2 = d * g2;
                        // Zero when the tangents are parallel: the nearest points of the two
                        // tangent lines are then not unique, and the points reached so far are
                        // kept.
                        const float det = G11 * G22 - G12 * G12;
                        if (det <= 0.0f)
                            break;
                        const float alpha = (G22 * f1 - G12 * f2) / det, beta = (G12 * f1 - G11 * f2) / det;
                        p1 = E1 + g1 * alpha - C1;
                        p2 = E2 + g2 * beta - C2;
                        const float tol = 2.2737368e-13f * (10000.0f + E1.lengthSq());
                        if ((alpha * c1.r) * (alpha * c1.r) < tol && (beta * c2.r) * (beta * c2.r) < tol)
                            break;
                    }
                    // Perpendicular to both rims' tangents. The full gap test follows, so a search
                    // that stopped early still cannot report a false separation.
                    const CVector n = unit3(p1.crossProduct(c1.a).crossProduct(p2.crossProduct(c2.a)));
                    float r1, r2;
                    gaps(n, r1, r2);
                    if (r1 > 0.0f || r2 > 0.0f)
                        return 0;
                    consider(r1, -n);
                    consider(r2, n);
                }
            }
        }
    }

    rec.normal[0] = N.x, rec.normal[1] = N.y, rec.normal[2] = N.z;
    // From here on a positive depth, as the generators and the contacts expect.
    rec.depth = -rec.depth;
    // How squarely each axis is aligned with the normal: near 1 the cylinder touches with a cap,
    // near 0 with its round side. The limits 0.98 and 0.2 are about 11° and 78° from the normal.
    const float k1 = fabsf(N * c1.a), k2 = fabsf(N * c2.a);
    const float axes = fabsf(c1.a * c2.a);
    // The larger cylinder leads; on equal radii the tie-break given.
    auto larger = [&](bool firstOnTie) { return c1.r > c2.r ? 0 : c2.r > c1.r ? 1 : firstOnTie ? 0 : 1; };
    if (k1 > 0.98f && k2 > 0.98f) {
        const int A = larger(k1 > k2);
        return contact_CylCyl_CapCap(rec, A, 1 - A, contacts);
    }
    if (k1 < 0.2f && k2 < 0.2f) {
        int count = 0;
        // Crossed sides touch at one point, accepted when the normal runs within one per cent
        // along the line between the nearest axis points.
        if (insideA && insideB) {
            const CVector d = Bp - Ap;
            const float dl = d.length();
            if (dl - fabsf(N * d) < 0.01f * dl)
                emitCylCyl(rec, contacts, count, Bp, rec.depth);
        }
        if (axes > 0.98f) {
            const int A = larger(k1 < k2);
            // The side line's contacts go after the one that may already be written, and the two
            // counts are added.
            return count + contact_CylCyl_AxAx(rec, A, 1 - A, contactAt(contacts, count, stride));
        }
        if (count)
            return count;
    }
    if (axes < 0.2f) {
        // One cylinder lies across the other's cap; the lying one is passed first, because the
        // generator reads its first index as the side.
        if (k1 < 0.2f && k2 > 0.98f)
            return contact_CylCyl_AxCap(rec, 0, 1, contacts);
        if (k2 < 0.2f && k1 > 0.98f)
            return contact_CylCyl_AxCap(rec, 1, 0, contacts);
    }
    // The cylinder closer to being square or parallel to the normal gives the surface and the
    // other the rim point. With k1 = 0.9 and k2 = 0.6 the scores are 0.81 and 0.64, so the contact
    // is on the second cylinder's rim.
    const float m1 = fmaxf(k1 * k1, 1.0f - k1 * k1), m2 = fmaxf(k2 * k2, 1.0f - k2 * k2);
    return m1 > m2 ? contact_CylCyl_Pt(rec, 0, 1, contacts) : contact_CylCyl_Pt(rec, 1, 0, contacts);
}

void registerCylinderColliders()
{
    // The cylinder is the first class in each pair, and the colliders cast their first geom to it
    // unchecked. The sphere and capsule colliders write at most one contact, the plane collider
    // three and the cylinder pair five, as given in the last argument.
    registerCollider(eGeomCylinder, eGeomSphere, CollideCylS, 1);
    registerCollider(eGeomCylinder, eGeomCapsule, CollideCylCapsule, 1);
    registerCollider(eGeomCylinder, eGeomPlane, CollideCylPlane, 3);
    registerCollider(eGeomCylinder, eGeomBox, CollideCylBox, 9);
    registerCollider(eGeomCylinder, eGeomCylinder, CollideCylCyl, 5);
}
