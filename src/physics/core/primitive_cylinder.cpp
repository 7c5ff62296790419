#include "physics/core/primitive_cylinder.h"

#include <float.h>
#include <math.h>
#include <new>

#include "collision/collide_dist.h"
#include "core/math/vector.h"
#include "physics/core/collision_std.h"
#include "physics/core/collision_util.h"
#include "physics/core/math_and_rotation.h"
#include "physics/core/primitive_convex.h"

namespace {

const float kTwoPi = 6.2831853f;
const float kRestsOnCap = 0.70710677f;     // the axis within 45° of the plane normal
const float kAxesParallel = 1.1920929e-6f; // ten times the float epsilon

enum { kMaxHullSides = 16 };

// Column c of a physics rotation (rows of four floats).
inline CVector column(const float* R, int c)
{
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
    c->material = 0;
}

inline ContactGeom* contactAt(ContactGeom* contacts, int i, int stride)
{
    return (ContactGeom*)((char*)contacts + i * stride);
}

// The inscribed prism of n sides, wound counter-clockwise seen from
// outside: its vertices round the top cap then the bottom one, the sides,
// then the two caps as fans.
phGeom* buildHullCompanion(float r, float length)
{
    const int n = cylinderHullSides(r);
    const float h = 0.5f * length;
    float verts[2 * kMaxHullSides][3];
    unsigned short tris[4 * kMaxHullSides - 4][3];
    for (int i = 0; i < n; i++) {
        const float theta = kTwoPi * (float)i / (float)n;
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
        tri(0, k, k + 1);
        tri(n, n + k + 1, n + k);
    }
    // The companion's polygons are regular: the co-linearity warning cannot
    // come, and would say nothing to anyone if it did.
    char warning[kConvexWarnTextSize];
    bool warned = false;
    return CreateConvex(nullptr, &verts[0][0], 2 * n, &tris[0][0], t, warning, &warned);
}

} // namespace

int cylinderHullSides(float radius)
{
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
    classId = eGeomCylinder;
}

phCylinder::~phCylinder()
{
    GeomDestroy(hullGeom);
    hullGeom = nullptr;
}

void phCylinder::computeAABB()
{
    refreshTransformedPose(this);
    const float* R = rotation;
    const float h = 0.5f * length;
    for (int k = 0; k < 3; k++) {
        const float extent = radius * (fabsf(R[4 * k]) + fabsf(R[4 * k + 2])) + h * fabsf(R[4 * k + 1]);
        aabb[2 * k] = position[k] - extent;
        aabb[2 * k + 1] = position[k] + extent;
    }
}

phGeom* CreateCylinder(phSpace* space, float radius, float length)
{
    return new (std::nothrow) phCylinder(space, radius, length);
}

void GeomCylinderSetParams(phGeom* geom, float radius, float length)
{
    phCylinder* c = static_cast<phCylinder*>(geom);
    c->radius = radius;
    c->length = length;
    // The companion must follow, or cylinder–convex pairs collide with the
    // old size.
    GeomDestroy(c->hullGeom);
    c->hullGeom = buildHullCompanion(radius, length);
    GeomMoved(geom);
}

void GeomCylinderGetParams(phGeom* geom, float* radius, float* length, phGeom** hull)
{
    const phCylinder* c = static_cast<phCylinder*>(geom);
    *radius = c->radius;
    *length = c->length;
    if (hull)
        *hull = c->hullGeom;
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
    if (fabsf(s) > h && fabsf(t) > r) {
        const CVector dh = unit3(D);
        const float d0 = dh * col0, d2 = dh * col2;
        const float len = sqrtf(d0 * d0 + d2 * d2);
        const float u = len > 0.0f ? r * d0 / len : 0.0f, w = len > 0.0f ? r * d2 / len : 0.0f;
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
    if (kind == eAxis)
        n = s >= 0.0f ? a : -a;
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
    const float hs = na > 0.0f ? h : -h;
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
        another(p1 + col0 * (2.0f * u), depth - fabsf(2.0f * nc * u));
        another(p1 + col2 * (2.0f * w), depth - fabsf(2.0f * nb * w));
    } else {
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
    const CVector P = at(capsule->position), b = column(Rc, 2), cap0 = column(Rc, 0), cap1 = column(Rc, 1);
    float rho, capsuleLength;
    GeomCapsuleGetParams(capsule, &rho, &capsuleLength);
    const float k = 0.5f * capsuleLength;
    const CVector D = P - M;

    // The cylinder's extent along a unit direction, about its centre.
    auto cylinderReach = [&](const CVector& v) {
        const float c0 = v * col0, c2 = v * col2;
        return fabsf(v * a) * h + r * sqrtf(c0 * c0 + c2 * c2);
    };
    int bestTest = 0;
    float best = 0.0f;
    CVector N;
    // A separation: positive means apart; a larger one replaces the best.
    auto consider = [&](int test, float separation, const CVector& dir) {
        if (separation > best) {
            best = separation;
            bestTest = test;
            N = dir;
        }
    };

    const float s = D * a;
    best = fabsf(s) - (h + rho + k * fabsf(a * b));
    if (best > 0.0f)
        return 0;
    N = s < 0.0f ? -a : a;

    const CVector A1 = M + a * h, A0 = M - a * h, B1 = P + b * k, B0 = P - b * k;
    float tau, ups;
    const float a1[3] = { A1.x, A1.y, A1.z }, a0[3] = { A0.x, A0.y, A0.z };
    const float b1[3] = { B1.x, B1.y, B1.z }, b0[3] = { B0.x, B0.y, B0.z };
    ClosestSegSeg(a1, a0, b1, b0, &tau, &ups);
    const CVector Ap = A1 - a * (tau * 2.0f * h), Bp = B1 - b * (ups * 2.0f * k);
    const bool insideAxis = tau > 0.0f && tau < 1.0f;
    const CVector w = Bp - Ap;
    const CVector wh = unit3(w);

    const float capCentre = P * wh, capReach = fabsf(b * wh) * k + rho;
    const float aw = a * wh;
    const float cylCentre = M * wh, cylReach = r * sqrtf(fmaxf(0.0f, 1.0f - aw * aw)) + h * fabsf(aw);
    if (capCentre - capReach > cylCentre + cylReach || capCentre + capReach < cylCentre - cylReach)
        return 0;
    consider(2, (capCentre - capReach) - (cylCentre + cylReach), wh);

    const CVector q = unit3(col0 * (w * col0) + col2 * (w * col2));
    const float sep3 = fabsf(D * q) - (rho + r + fabsf(q * b) * k);
    if (sep3 > 0.0f)
        return 0;
    consider(3, sep3, q);

    const float ab = fminf(1.0f, fabsf(a * b));
    if (sqrtf(1.0f - ab * ab) > kAxesParallel) {
        const CVector p = cap0 * (w * cap0) + cap1 * (w * cap1);
        const CVector g = -unit3(-p);
        const float sep4 = fabsf(D * g) - (rho + cylinderReach(g));
        if (sep4 > 0.0f)
            return 0;
        consider(4, sep4, g);
    }

    CVector S(0.0f, 0.0f, 0.0f);
    if (!insideAxis) {
        const CVector E = wh * a > 0.0f ? M + a * h : M - a * h;
        const float e[3] = { E.x, E.y, E.z };
        const CVector seg = b * (2.0f * k);
        const float d[3] = { seg.x, seg.y, seg.z };
        float K[3], param = 0.0f;
        if (dt2CISG(e, R, r, b0, d, K, &param) != FLT_MAX) {
            S = B0 + seg * param;
            const CVector v = unit3(S - CVector(K[0], K[1], K[2]));
            const float sep6 = fabsf(D * v) - (cylinderReach(v) + rho + fabsf(v * b) * k);
            if (sep6 > 0.0f)
                return 0;
            consider(6, sep6, v);
            const CVector g = unit3(cap0 * (v * cap0) + cap1 * (v * cap1));
            const float sep7 = fabsf(D * g) - (cylinderReach(g) + rho);
            if (sep7 > 0.0f)
                return 0;
            consider(7, sep7, g);
        }
    }

    CVector point;
    switch (bestTest) {
    case 6:
    case 7:
        point = S - N * rho;
        break;
    case 4:
        point = Bp - N * rho;
        break;
    case 0:
        point = P - N * rho + b * (N * b > 0.0f ? -k : k);
        break;
    default:
        point = Ap + N * r;
        break;
    }
    writeContact(contacts, point, -N, -best);
    return 1;
}

void registerCylinderColliders()
{
    registerCollider(eGeomCylinder, eGeomSphere, CollideCylS, 1);
    registerCollider(eGeomCylinder, eGeomCapsule, CollideCylCapsule, 1);
    registerCollider(eGeomCylinder, eGeomPlane, CollideCylPlane, 3);
}
