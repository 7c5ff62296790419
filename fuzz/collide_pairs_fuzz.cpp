// Feeds outside bytes, read as shapes, to the contact tests of convex
// shapes: random triangles (random edge and corner flags), boxes, convex
// hulls (prisms whose caps have 3 to 16 corners) and collide meshes through
// the mesh, hull and box penetration tests, the penetration search between
// meshes, boxes at rest and moving against the triangle, and rays against
// hulls. Every contact must be finite with a unit
// normal, and no list may hold more than its places.

#include <math.h>
#include <string.h>

#include "collision/collide_gjk.h"
#include "collision/collision_info.h"
#include "core/math/dirmat.h"
#include "core/math/xform.h"
#include "fuzz_support.h"

namespace {

// Reads the input as bytes mapped to bounded numbers; zero past its end.
struct SReader {
    const unsigned char* data;
    size_t size;
    size_t at;

    int byte()
    {
        return at < size ? data[at++] : 0;
    }
    // A number in [-range, range] from two bytes.
    float number(float range)
    {
        const int v = byte() | byte() << 8;
        return ((float)v / 32767.5f - 1.0f) * range;
    }
    CVector vector(float range)
    {
        const float x = number(range), y = number(range);
        return CVector(x, y, number(range));
    }
    // A rotation's rows (the physics' 3x4) from a quaternion of the bytes.
    void rotation(float* r)
    {
        float w = number(1.0f), x = number(1.0f), y = number(1.0f), z = number(1.0f);
        float len = sqrtf(w * w + x * x + y * y + z * z);
        if (len < 1e-3f)
            w = 1.0f, x = y = z = 0.0f, len = 1.0f;
        w /= len, x /= len, y /= len, z /= len;
        const float m[12] = { 1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y), 0,
                              2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x), 0,
                              2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y), 0 };
        memcpy(r, m, sizeof m);
    }
};

// A prism with caps of n corners, posed by the bytes.
struct SPrism {
    enum { kMaxSides = 16 };
    CVector vertices[2 * kMaxSides];
    u8 faces[kMaxSides + 2][16];
    SCollisionConvexHull::SEdge edges[3 * kMaxSides];
    SCollisionConvexHull hull;

    void build(SReader& in)
    {
        const int n = 3 + in.byte() % (kMaxSides - 2);
        const float radius = 0.05f + fabsf(in.number(3.0f));
        const float half = 0.05f + fabsf(in.number(3.0f));
        const CVector centre = in.vector(4.0f);
        float r[12];
        in.rotation(r);
        auto place = [&](const CVector& p) {
            return centre + CVector(r[0] * p.x + r[1] * p.y + r[2] * p.z, r[4] * p.x + r[5] * p.y + r[6] * p.z,
                                    r[8] * p.x + r[9] * p.y + r[10] * p.z);
        };
        for (int i = 0; i < n; i++) {
            const float a = 6.2831853f * (float)i / (float)n;
            vertices[i] = place(CVector(radius * cosf(a), -half, radius * sinf(a)));
            vertices[n + i] = place(CVector(radius * cosf(a), half, radius * sinf(a)));
        }
        memset(faces, 0xFF, sizeof faces);
        // Caps wound outward, then the sides.
        for (int i = 0; i < n; i++) {
            faces[0][i] = (u8)i;
            faces[1][i] = (u8)(n + (n - i) % n);
        }
        for (int i = 0; i < n; i++) {
            const int j = (i + 1) % n;
            faces[2 + i][0] = (u8)i;
            faces[2 + i][1] = (u8)(n + i);
            faces[2 + i][2] = (u8)(n + j);
            faces[2 + i][3] = (u8)j;
            edges[3 * i] = SCollisionConvexHull::SEdge{ { (u8)i, (u8)j } };
            edges[3 * i + 1] = SCollisionConvexHull::SEdge{ { (u8)(n + i), (u8)(n + j) } };
            edges[3 * i + 2] = SCollisionConvexHull::SEdge{ { (u8)i, (u8)(n + i) } };
        }
        hull.constructorConvexHull();
        hull.setupConvexHull(centre, vertices, 2 * n, faces, n + 2, edges, 3 * n);
    }
};

void checkResults(const CCollisionInfo& q, int capacity, const char* test)
{
    checkFuzzRule(q.resultCount >= 0 && q.resultCount <= capacity, test, "no more results than the list's places");
    for (int i = 0; i < q.resultCount; i++) {
        const SCollisionResult& r = q.resultList[i];
        checkFuzzRule(isfinite(r.point.x) && isfinite(r.point.y) && isfinite(r.point.z) && isfinite(r.depth), test,
                      "contacts are finite");
        checkFuzzRule(fabsf(r.normal.lengthSq() - 1.0f) <= 1e-3f, test, "contact normals are unit");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size > 4096)
        return 0;
    SReader in = { data, size, 0 };
    const int kCapacity = 12;
    SCollisionResult results[kCapacity];

    SCollisionTri tri;
    tri.v0 = in.vector(6.0f);
    tri.v1 = in.vector(6.0f);
    tri.v2 = in.vector(6.0f);
    tri.flags = (u32)(in.byte() & 0x3F);
    if (!tri.computeNormal())
        tri.setNormal(CVector(0.0f, 1.0f, 0.0f));

    SPrism a, b;
    a.build(in);
    b.build(in);

    float pos[3], rot[12], sides[3];
    const CVector c = in.vector(4.0f);
    pos[0] = c.x, pos[1] = c.y, pos[2] = c.z;
    in.rotation(rot);
    for (float& s : sides)
        s = 0.1f + fabsf(in.number(4.0f));
    SCollisionBox box;
    box.setupPhys(pos, rot, sides);

    {
        CCollisionInfo q;
        q.setResultList(results, 0, kCapacity);
        q.convexHullPenetrateTriangle(a.hull, tri);
        checkResults(q, kCapacity, "hull against triangle");
        q.resetIntersectionResults();
        q.convexHullPenetrateConvexHull(a.hull, b.hull);
        checkResults(q, kCapacity, "hull against hull");
        q.resetIntersectionResults();
        q.convexHullPenetrateBox(a.hull, box);
        checkResults(q, kCapacity, "hull against box");
        q.setupRay(in.vector(8.0f), in.vector(8.0f));
        q.rayIntersectConvexHull(q.primitive.ray, b.hull);
        checkResults(q, q.resultCapacity, "ray against hull");
    }
    {
        // The box as a collide mesh against the triangle and the hull.
        CCollisionInfo q;
        q.setResultList(results, 0, kCapacity);
        CBoundingBox3D local;
        local.setToPoint(CVector(-sides[0], -sides[1], -sides[2]) * 0.5f);
        local.add(CVector(sides[0], sides[1], sides[2]) * 0.5f);
        CMatrix m;
        m.identity();
        for (int row = 0; row < 3; row++)
            for (int col = 0; col < 3; col++)
                m.m[3 * row + col] = rot[4 * row + col];
        q.setupOrientedBox(local, c, m, CVector(0.0f, 0.0f, 0.0f));
        q.meshPenetrateTriangle(q.getMesh(), tri);
        checkResults(q, kCapacity, "mesh against triangle");

        SCollisionCollideMesh other;
        other.constructor();
        const SCollisionCollideMesh::SMeshSetup setup(local);
        other.resize(setup.triangleCount, false);
        CXForm place;
        place.setupLocalToParent(b.hull.centre, m);
        other.initStart(setup, place);
        CCollide_GJK gjk;
        CVector v = in.vector(1.0f), pA, pB;
        if (v.lengthSq() < 1e-6f)
            v = CVector(0.0f, -1.0f, 0.0f);
        if (gjk.penetrate(v, pA, pB, q.getMesh(), other))
            checkFuzzRule(isfinite(v.x) && isfinite(v.y) && isfinite(v.z) && (pA - pB - v).lengthSq() <= 1e-3f *
                              (1.0f + v.lengthSq()), "penetration", "the witnesses differ by the vector");
        other.reset();

        // The same box at rest, then moving, against the triangle.
        q.setupOrientedBox(local, c, m, CVector(0.0f, 0.0f, 0.0f));
        q.intersectTriList(&tri, 1);
        checkResults(q, kCapacity, "resting mesh against triangle");
        q.setupOrientedBox(local, c, m, in.vector(8.0f));
        q.intersectTriList(&tri, 1);
        q.intersectTriList(&tri, 1);
        checkResults(q, kCapacity, "moving mesh against triangle");
    }
    a.hull.destructorConvexHull();
    b.hull.destructorConvexHull();
    return 0;
}
