// Overlap and penetration of convex meshes against closed forms (cubes
// overlapping by a known amount, spheres of known depth), the degenerate
// starts that give no depth, the collide-mesh contacts against triangles,
// the segment distance, and rays against tubes.
#include "collision/collide_gjk.h"

#include <float.h>
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "collision/collision_info.h"
#include "core/math/xform.h"
#include "support/collision_support.h"
#include "support/math_support.h"

namespace {

// A mesh over the vertices and index triples, placed where they are.
struct SMesh {
    SCollisionCollideMesh mesh;

    SMesh(const std::vector<CVector>& verts, const std::vector<u16>& idx)
    {
        mesh.constructor();
        mesh.kind = SCollisionCollideMesh::eKindStatic;
        mesh.resize((int)idx.size() / 3, false);
        SCollisionCollideMesh::SMeshSetup setup;
        setup.vertices = verts.data();
        setup.vertexCount = (int)verts.size();
        setup.triangles = reinterpret_cast<const u16(*)[3]>(idx.data());
        setup.triangleCount = (int)idx.size() / 3;
        CXForm identity;
        identity.identity();
        mesh.initStart(setup, identity);
    }
    ~SMesh() { mesh.reset(); }
};

// The axis-aligned box lo..hi.
SMesh* boxMesh(const CVector& lo, const CVector& hi)
{
    std::vector<CVector> v;
    for (int k = 0; k < 8; k++)
        v.push_back(CVector(k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z));
    std::vector<u16> idx;
    for (int i = 0; i < 12; i++)
        for (int m = 0; m < 3; m++)
            idx.push_back(SCollisionCollideMesh::kBoxTri[i][m]);
    return new SMesh(v, idx);
}

// A sphere of the radius about c, as rings of a latitude-longitude grid.
SMesh* sphereMesh(const CVector& c, float r, int rings, int segments)
{
    std::vector<CVector> v;
    std::vector<u16> idx;
    for (int i = 0; i <= rings; i++) {
        const float th = 3.14159265f * (float)i / (float)rings;
        for (int j = 0; j < segments; j++) {
            const float ph = 6.2831853f * (float)j / (float)segments;
            v.push_back(c + CVector(sinf(th) * cosf(ph), cosf(th), sinf(th) * sinf(ph)) * r);
        }
    }
    for (int i = 0; i < rings; i++)
        for (int j = 0; j < segments; j++) {
            const u16 a = (u16)(i * segments + j), b = (u16)(i * segments + (j + 1) % segments);
            const u16 cc = (u16)(a + segments), d = (u16)(b + segments);
            idx.insert(idx.end(), { a, cc, b, b, cc, d });
        }
    return new SMesh(v, idx);
}

SMesh* tetraMesh(const CVector& a, const CVector& b, const CVector& c, const CVector& d)
{
    return new SMesh({ a, b, c, d }, { 0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2 });
}

SMesh* pointMesh(const CVector& p)
{
    return new SMesh({ p }, { 0, 0, 0 });
}

TEST(GJK, PenetrationOfOverlappingCubes)
{
    struct SCase {
        float overlap;   // of the unit cubes along x; <= 0 apart
        CVector axis;    // the starting axis
        int answer;
    } const cases[] = {
        { 0.1f, CVector(0, -1, 0), 1 },
        { 0.25f, CVector(1, 0.3f, -0.2f), 1 },
        { 0.4f, CVector(0, 0, 1), 1 },
        { -0.5f, CVector(0, -1, 0), 0 },
        { -0.01f, CVector(-1, 0, 0), 0 },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE("overlap " + std::to_string(c.overlap));
        SMesh* a = boxMesh(CVector(0, 0, 0), CVector(1, 1, 1));
        // Shifted a little on y and z too, so the least push is along x.
        SMesh* b = boxMesh(CVector(1 - c.overlap, 0.02f, -0.03f), CVector(2 - c.overlap, 1.02f, 0.97f));
        CCollide_GJK gjk;
        CVector v = c.axis, pA, pB;
        ASSERT_EQ(c.answer, gjk.penetrate(v, pA, pB, a->mesh, b->mesh));
        if (c.answer) {
            expectNear(CVector(c.overlap, 0, 0), v, 1e-4f);
            expectNear(v, pA - pB, 1e-4f);
            // The witnesses lie on the faces that meet.
            EXPECT_NEAR(1.0f, pA.x, 1e-4f);
            EXPECT_NEAR(1.0f - c.overlap, pB.x, 1e-4f);
        }
        delete a;
        delete b;
    }
}

TEST(GJK, OverlapWithoutDepth)
{
    struct SCase {
        const char* what;
        SMesh* a;
        SMesh* b;
        CVector axis;
        int overlap;    // intersect's answer
        int answer;     // penetrate's
        CVector depth;  // v when penetrate answers 1
    } const cases[] = {
        // The origin on a face of the difference: no depth to report.
        { "origin on a face", tetraMesh(CVector(-1, -1, 0), CVector(1, -1, 0), CVector(0, 1, 0), CVector(0, 0, 1)),
          pointMesh(CVector(0, 0, 0)), CVector(0, 0, 1), 1, 0, CVector(0, 0, 0) },
        // The same lifted 0.01: the origin is inside by 0.01.
        { "inside by 0.01",
          tetraMesh(CVector(-1, -1, -0.01f), CVector(1, -1, -0.01f), CVector(0, 1, -0.01f), CVector(0, 0, 1)),
          pointMesh(CVector(0, 0, 0)), CVector(0, 0, 1), 1, 1, CVector(0, 0, -0.01f) },
        // The distance loop ends on a single point at the origin.
        { "one-point simplex", tetraMesh(CVector(0, 0, 0), CVector(1, 0, 1), CVector(-1, 0, 1), CVector(0, 1, 1)),
          pointMesh(CVector(0, 0, 0)), CVector(0, 0, 1), 1, 0, CVector(0, 0, 0) },
        { "apart", tetraMesh(CVector(0, 0, 1), CVector(1, 0, 2), CVector(-1, 0, 2), CVector(0, 1, 2)),
          pointMesh(CVector(0, 0, 0)), CVector(0, 0, 1), 0, 0, CVector(0, 0, 0) },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCollide_GJK gjk;
        CVector v = c.axis;
        EXPECT_EQ(c.overlap, gjk.intersect(v, c.a->mesh, c.b->mesh));
        if (c.overlap)
            expectNear(CVector(0, 0, 0), v, 0.0f);
        v = c.axis;
        CVector pA, pB;
        EXPECT_EQ(c.answer, gjk.penetrate(v, pA, pB, c.a->mesh, c.b->mesh));
        if (c.answer)
            expectNear(c.depth, v, 1e-5f);
        delete c.a;
        delete c.b;
    }
}

TEST(GJK, DeepOverlapOfFineSpheresStopsAtThePool)
{
    // Spheres of radius 1 whose centres lie √0.1 apart: depth 2 - √0.1
    // along the line of the centres. Their difference has far more
    // vertices than the pool holds, so the search ends early on the best
    // face so far: a lower bound of the depth, near it.
    SMesh* a = sphereMesh(CVector(0, 0, 0), 1.0f, 24, 32);
    SMesh* b = sphereMesh(CVector(0.3f, 0.1f, 0), 1.0f, 24, 32);
    CCollide_GJK gjk;
    CVector v(0, -1, 0), pA, pB;
    ASSERT_EQ(1, gjk.penetrate(v, pA, pB, a->mesh, b->mesh));
    const float expected = 2.0f - sqrtf(0.1f);
    EXPECT_LE(v.length(), expected + 1e-3f);
    EXPECT_GT(v.length(), 0.9f * expected);
    CVector dir = v;
    collide_Normalize(dir);
    // Roughly along the line of the centres: a moves away from b.
    EXPECT_GT(dir * CVector(0.3f, 0.1f, 0) * (1.0f / sqrtf(0.1f)), 0.8f);
    expectNear(v, pA - pB, 1e-4f);
    delete a;
    delete b;
}

TEST(GJK, OriginInTetrahedron)
{
    const CVector a(-1, -1, -1), b(1, -1, -1), c(0, 1, -1), d(0, 0, 1);
    struct SCase {
        const char* what;
        CVector shift;   // of the tetrahedron
        int answer;      // a, b, c, d in that order
        int swapped;     // b, a, c, d
    } const cases[] = {
        { "inside", CVector(0, 0, 0), 1, 1 },
        { "beyond the base", CVector(0, 0, 1.5f), 0, 0 },
        { "beyond the apex", CVector(0, 0, -1.5f), 0, 0 },
        // The base's plane through the origin counts as inside only when
        // the base's winding makes the apex's side positive.
        { "on the base plane", CVector(0, 0, 1), 1, 0 },
    };
    for (const SCase& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(k.answer, isOriginContained(a + k.shift, b + k.shift, c + k.shift, d + k.shift));
        EXPECT_EQ(k.swapped, isOriginContained(b + k.shift, a + k.shift, c + k.shift, d + k.shift));
    }
}

TEST(SegmentDistance, ClosestPoints)
{
    struct SCase {
        const char* what;
        CVector p0, d0, p1, d1;
        float s, t, d2;
    } const cases[] = {
        { "crossing", CVector(-1, 0, 0), CVector(2, 0, 0), CVector(0, -1, 1), CVector(0, 2, 0), 0.5f, 0.5f, 1.0f },
        { "past both ends", CVector(0, 0, 0), CVector(1, 0, 0), CVector(2, 1, 0), CVector(0, 0, 1), 1.0f, 0.0f,
          2.0f },
        { "one end in the middle", CVector(0, 0, 0), CVector(4, 0, 0), CVector(1, 1, -3), CVector(0, 0, 2), 0.25f,
          1.0f, 2.0f },
        // Parallel: the second's start projects into the first.
        { "antiparallel", CVector(0, 0, 0), CVector(2, 0, 0), CVector(0.5f, 1, 0), CVector(-1, 0, 0), 0.25f, 0.0f,
          1.0f },
        { "parallel beyond the end", CVector(0, 0, 0), CVector(2, 0, 0), CVector(3, 1, 0), CVector(1, 0, 0), 1.0f,
          0.0f, 2.0f },
        { "second of no length", CVector(0, 0, 0), CVector(2, 0, 0), CVector(1, 1, 0), CVector(0, 0, 0), 0.5f, 0.0f,
          1.0f },
        { "second of no length before the start", CVector(0, 0, 0), CVector(2, 0, 0), CVector(-1, 1, 0),
          CVector(0, 0, 0), 0.0f, 1.0f, 2.0f },
        { "first of no length", CVector(1, 2, 0), CVector(0, 0, 0), CVector(0, 0, 0), CVector(4, 0, 0), 0.0f, 0.25f,
          4.0f },
        { "both of no length", CVector(1, 2, 0), CVector(0, 0, 0), CVector(0, 0, 0), CVector(0, 0, 0), 0.0f, 0.0f,
          5.0f },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        float s = -1, t = -1;
        EXPECT_NEAR(c.d2, sqDistSegmentSegment(c.p0, c.d0, c.p1, c.d1, &s, &t), 1e-5f);
        EXPECT_NEAR(c.s, s, 1e-5f);
        EXPECT_NEAR(c.t, t, 1e-5f);
        EXPECT_NEAR(c.d2, sqDistSegmentSegment(c.p0, c.d0, c.p1, c.d1, nullptr, nullptr), 1e-5f);
    }
}

struct SMeshContact {
    CVector point, normal;
    float depth;
};

void expectMeshContacts(const std::vector<SMeshContact>& expected, const CCollisionInfo& q)
{
    ASSERT_EQ((int)expected.size(), q.resultCount);
    for (const SMeshContact& e : expected) {
        bool found = false;
        for (int i = 0; i < q.resultCount && !found; i++) {
            const SCollisionResult& r = q.resultList[i];
            found = (r.point - e.point).lengthSq() < 1e-6f && (r.normal - e.normal).lengthSq() < 1e-6f &&
                    fabsf(r.depth - e.depth) < 1e-4f;
        }
        EXPECT_TRUE(found) << "missing " << e.point.x << " " << e.point.y << " " << e.point.z;
    }
}

CMatrix turnAboutZ(float angle)
{
    CMatrix m;
    m.identity();
    m.m[0] = cosf(angle);
    m.m[1] = -sinf(angle);
    m.m[3] = sinf(angle);
    m.m[4] = cosf(angle);
    return m;
}

TEST(MeshPenetration, BoxesAgainstTriangles)
{
    // A large floor at y = 0 facing up, every feature flagged; a strip
    // whose edge V0V1 runs along x at z = 0, the strip at z < 0, and that
    // edge left to its neighbour.
    const SCollisionTri floor = collisionTri(CVector(-100, 0, -100), CVector(-100, 0, 100), CVector(100, 0, 0));
    const SCollisionTri strip = collisionTri(CVector(-5, 0, 0), CVector(5, 0, 0), CVector(0, 0, -5), 0x3E);
    const CVector down(0, -1, 0);
    const float edgeLow = sqrtf(0.5f) - 0.7f;   // a 45° box's lowest edge under the floor
    struct SCase {
        const char* what;
        const SCollisionTri& tri;
        CVector position;
        float angle;   // about z
        int answer;
        std::vector<SMeshContact> contacts;   // empty: checked by rule below
    } const cases[] = {
        { "flat, sunk 0.1", floor, CVector(0, 0.4f, 0), 0.0f, 1,
          { { CVector(-0.5f, -0.1f, -0.5f), down, 0.1f },
            { CVector(0.5f, -0.1f, -0.5f), down, 0.1f },
            { CVector(-0.5f, -0.1f, 0.5f), down, 0.1f },
            { CVector(0.5f, -0.1f, 0.5f), down, 0.1f } } },
        { "on an edge", floor, CVector(0, 0.7f, 0), 0.785398f, 1,
          { { CVector(0, -edgeLow, -0.5f), down, edgeLow }, { CVector(0, -edgeLow, 0.5f), down, edgeLow } } },
        { "above", floor, CVector(0, 0.6f, 0), 0.0f, 0, {} },
        { "beyond an edge", strip, CVector(0, 0.4f, 2.0f), 0.0f, 0, {} },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SCollisionResult results[12];
        CCollisionInfo q;
        q.setResultList(results, 0, 12);
        CBoundingBox3D box;
        box.setToPoint(CVector(-0.5f, -0.5f, -0.5f));
        box.add(CVector(0.5f, 0.5f, 0.5f));
        q.setupOrientedBox(box, c.position, turnAboutZ(c.angle), CVector(0, 0, 0));
        EXPECT_EQ(c.answer, q.meshPenetrateTriangle(q.getMesh(), c.tri));
        expectMeshContacts(c.contacts, q);
    }
}

TEST(MeshPenetration, NearADisabledEdgeThePushIsUp)
{
    // The box straddles the strip's inner edge, sunk 0.1: every contact
    // pushes straight along the normal, at a point of the box over the
    // strip, as deep as that point lies under it.
    const SCollisionTri strip = collisionTri(CVector(-5, 0, 0), CVector(5, 0, 0), CVector(0, 0, -5), 0x3E);
    const float offsets[] = { 0.45f, 0.2f, -0.3f };   // box centre z
    for (float z : offsets) {
        SCOPED_TRACE("z " + std::to_string(z));
        SCollisionResult results[12];
        CCollisionInfo q;
        q.setResultList(results, 0, 12);
        CBoundingBox3D box;
        box.setToPoint(CVector(-0.5f, -0.5f, -0.5f));
        box.add(CVector(0.5f, 0.5f, 0.5f));
        q.setupOrientedBox(box, CVector(0, 0.4f, z), turnAboutZ(0.0f), CVector(0, 0, 0));
        EXPECT_EQ(1, q.meshPenetrateTriangle(q.getMesh(), strip));
        ASSERT_GT(q.resultCount, 0);
        for (int i = 0; i < q.resultCount; i++) {
            expectNear(CVector(0, -1, 0), results[i].normal, 1e-5f);
            EXPECT_NEAR(-results[i].point.y, results[i].depth, 1e-5f);
            EXPECT_GT(results[i].depth, 0.0f);
            EXPECT_LE(results[i].depth, 0.1f + 1e-5f);
            EXPECT_LE(results[i].point.z, 1e-4f);
        }
    }
}

TEST(MeshPenetration, PlaneAndShapes)
{
    SCollisionResult results[12];
    CCollisionInfo q;
    q.setResultList(results, 0, 12);
    CBoundingBox3D box;
    box.setToPoint(CVector(-0.5f, -0.5f, -0.5f));
    box.add(CVector(0.5f, 0.5f, 0.5f));
    q.setupOrientedBox(box, CVector(0, 0, 0), turnAboutZ(0.0f), CVector(0, 0, 0));
    // The plane x - 0.3 = 0, solid below: the four corners at x = -0.5 lie
    // 0.8 inside it, pushed along -n; moved to x = -0.6, nothing is inside.
    EXPECT_EQ(1, q.meshPenetratePlane(q.getMesh(), 1, 0, 0, -0.3f));
    const CVector back(-1, 0, 0);
    expectMeshContacts({ { CVector(-0.5f, -0.5f, -0.5f), back, 0.8f },
                     { CVector(-0.5f, 0.5f, -0.5f), back, 0.8f },
                     { CVector(-0.5f, -0.5f, 0.5f), back, 0.8f },
                     { CVector(-0.5f, 0.5f, 0.5f), back, 0.8f } },
                   q);
    q.resetIntersectionResults();
    EXPECT_EQ(0, q.meshPenetratePlane(q.getMesh(), 1, 0, 0, 0.6f));
    EXPECT_EQ(0, q.resultCount);
}

TEST(RayAgainstTube, SideOnly)
{
    // The tube along x from -1 to 1, radius 1.
    SCollisionTube tube;
    const float p0[3] = { -1, 0, 0 }, p1[3] = { 1, 0, 0 };
    tube.setup(p0, p1, 1.0f);
    struct SCase {
        const char* what;
        CVector start, end;
        bool hit;
        float t;
        CVector point, normal;
    } const cases[] = {
        { "from above", CVector(0.5f, 5, 0), CVector(0.5f, -5, 0), true, 0.4f, CVector(0.5f, 1, 0),
          CVector(0, 1, 0) },
        // Across the axis at 45°: in where y = z = 1/√2.
        { "slanting", CVector(0.2f, 2, 2), CVector(0.2f, -2, -2), true, (2.0f - 0.70710678f) / 4.0f,
          CVector(0.2f, 0.70710678f, 0.70710678f), CVector(0, 0.70710678f, 0.70710678f) },
        { "from inside", CVector(0, 0, 0), CVector(0, 5, 0), false, 0, CVector(), CVector() },
        { "in through a cap", CVector(-1.5f, 0.5f, 0), CVector(0.5f, -2.5f, 0), false, 0, CVector(), CVector() },
        { "past the end", CVector(1.5f, 5, 0), CVector(1.5f, -5, 0), false, 0, CVector(), CVector() },
        { "short of it", CVector(0, 5, 0), CVector(0, 2, 0), false, 0, CVector(), CVector() },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCollisionInfo q;
        q.setupRay(c.start, c.end);
        EXPECT_EQ(c.hit, q.rayIntersectTube(q.primitive.ray, tube));
        if (!c.hit) {
            EXPECT_EQ(0, q.resultCount);
            continue;
        }
        EXPECT_NEAR(c.t, q.t, 1e-5f);
        ASSERT_EQ(1, q.resultCount);
        expectNear(c.point, q.resultList[0].point, 1e-4f);
        expectNear(c.normal, q.resultList[0].normal, 1e-4f);
        // The ray's remaining run inside along the normal.
        EXPECT_NEAR(-(c.normal * (c.end - c.start)) * (1 - c.t), q.resultList[0].depth, 1e-4f);
    }
}

TEST(RayAgainstTubeDeathTest, NoResultSlotIsFatal)
{
    SCollisionTube tube;
    const float p0[3] = { -1, 0, 0 }, p1[3] = { 1, 0, 0 };
    tube.setup(p0, p1, 1.0f);
    CCollisionInfo q;
    q.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
    q.resultList = nullptr;
    q.resultCapacity = 0;
    EXPECT_DEATH(q.rayIntersectTube(q.primitive.ray, tube), "Invalid intersection point.");
}

}  // namespace
