// The query drivers: which triangles each primitive's lists test, the
// physics sphere against a box, capsules as two end spheres and a side,
// and a moving sphere against a box (the tree and model queries are the
// world's: tests/world/collide_bvt_test.cpp).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "collision/collision_info.h"
#include "support/collision_support.h"
#include "support/math_support.h"
#include "support/test_support.h"

namespace {

TEST(CollisionDrivers, TrianglesWhoseBoundsTouchTheRejectBox)
{
    const CVector origin(0, 0, 0);
    const float sides[3] = { 1, 1, 1 };
    struct SCase {
        const char* what;
        std::function<void(CCollisionInfo&)> setup;
        bool boundsChecked;   // by intersectTriList and intersectTriangle
        bool physics;         // routed by intersectTriListPhys
    } const cases[] = {
        { "2 sphere", [&](CCollisionInfo& q) { q.setupSphere(origin, 1); }, false, false },
        { "3 moving sphere", [&](CCollisionInfo& q) { q.setupMovingSphere(origin, 1, CVector(1, 0, 0)); }, false,
          false },
        { "8 moving capsule",
          [&](CCollisionInfo& q) { q.setupCapsule(origin, CVector(1, 0, 0), 0.5f, CVector(0, 0, 1)); }, true, false },
        { "13 physics box", [&](CCollisionInfo& q) { q.setupBoxPhys(&origin.x, kIdentityPhys, sides); }, true, true },
        { "14 physics sphere", [&](CCollisionInfo& q) { q.setupSpherePhys(&origin.x, 1); }, true, true },
        { "15 physics capsule", [&](CCollisionInfo& q) { q.setupCapsule(origin, CVector(1, 0, 0), 0.5f); }, true,
          true },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCollisionInfo q;
        c.setup(q);
        // A wide flat triangle at the box's top, and one just inside it.
        const float top = q.rejectBox.max.y;
        const SCollisionTri touching =
            collisionTri(CVector(-50, top, -50), CVector(-50, top, 50), CVector(50, top, 0));
        const SCollisionTri inside =
            collisionTri(CVector(-50, top - 0.01f, -50), CVector(-50, top - 0.01f, 50), CVector(50, top - 0.01f, 0));
        struct SRun {
            const char* driver;
            std::function<void(const SCollisionTri&)> run;
            int touchingTested, insideTested;
        } const runs[] = {
            { "list", [&](const SCollisionTri& t) { q.intersectTriList(&t, 1); }, c.boundsChecked ? 0 : 1, 1 },
            { "one triangle", [&](const SCollisionTri& t) { q.intersectTriangle(t); }, c.boundsChecked ? 0 : 1, 1 },
            { "list without the bounds", [&](const SCollisionTri& t) { q.intersectTriList_noTrivialReject(&t, 1); },
              q.getPrimitiveType() == 13 ? 0 : 1, q.getPrimitiveType() == 13 ? 0 : 1 },
            { "physics list", [&](const SCollisionTri& t) { q.intersectTriListPhys(&t, 1); }, 0, c.physics ? 1 : 0 },
        };
        for (const SRun& r : runs) {
            SCOPED_TRACE(r.driver);
            q.trianglesTested = 0;
            r.run(touching);
            EXPECT_EQ(r.touchingTested, q.trianglesTested) << "touching";
            q.trianglesTested = 0;
            r.run(inside);
            EXPECT_EQ(r.insideTested, q.trianglesTested) << "inside";
        }
    }
}

TEST(CollisionDrivers, ThePhysicsListTriesEveryTriangleAndKeepsTheLastIndex)
{
    const SCollisionTri floor = collisionTri(CVector(-5, 0, -5), CVector(-5, 0, 5), CVector(5, 0, 0));
    const SCollisionTri far = collisionTri(CVector(50, 0, 50), CVector(50, 0, 60), CVector(60, 0, 50));
    const SCollisionTri tris[4] = { floor, floor, floor, far };
    CCollisionInfo q;
    q.setupCapsule(CVector(0, 0.2f, 0), CVector(1, 0.2f, 0), 0.5f);
    q.stopAtFirstHit = true;
    q.intersectTriListPhys(tris, 4);
    EXPECT_EQ(3, q.trianglesTested) << "the far one lies outside the reject box";
    EXPECT_EQ(2, q.context.testTriIndex);
    q.trianglesTested = 0;
    EXPECT_FALSE(q.intersectTriListPhys(tris, 0));
    EXPECT_FALSE(q.intersectTriListPhys(tris, -3));
    EXPECT_EQ(0, q.trianglesTested);
    q.intersectTriList(tris, 4);
    EXPECT_EQ(-1, q.context.testTriIndex) << "the list driver clears it";
}

TEST(CollisionDrivers, APhysicsSphereAsksOnlyWhetherItReachesABox)
{
    const CBoundingBox3D box(CVector(0, 0, 0), CVector(1, 1, 1));
    struct SCase {
        float radius;
        float gap;   // from the box's +x face to the centre
        bool reaches;
    } const cases[] = {
        { 0.5f, 0.4f, true }, { 0.5f, 0.5f, true }, { 0.5f, 0.6f, false },  { 2.0f, 1.9f, true },
        { 0.1f, 0.05f, true }, { 0.5f, -0.5f, true }, { 0.1f, 0.1001f, false },
    };
    for (const SCase& c : cases) {
        CCollisionInfo q;
        const CVector centre(1 + c.gap, 0.5f, 0.5f);
        q.setupSpherePhys(&centre.x, c.radius);
        const float t = q.t;
        EXPECT_EQ(c.reaches, q.intersectBox(box)) << "radius " << c.radius << " gap " << c.gap;
        EXPECT_EQ(0, q.resultCount) << "no result is written";
        EXPECT_EQ(t, q.t);
    }
}

TEST(CollisionDrivers, ACapsuleIsTwoEndSpheresAndASide)
{
    struct SCase {
        const char* what;
        std::function<void(CCollisionInfo&)> setup;
        std::function<bool(CCollisionInfo&)> run;
        bool hit;
        float t;
        CVector point, normal;
    } const cases[] = {
        // The first end's sphere is met at 0.55; the second end's, tested
        // after it, at 0.35.
        { "a ray along the axis", [](CCollisionInfo& q) { q.setupRay(CVector(5, 0, 0), CVector(-5, 0, 0)); },
          [](CCollisionInfo& q) { return q.intersectCapsule(CVector(-1, 0, 0), CVector(1, 0, 0), 0.5f); }, true,
          0.35f, CVector(1.5f, 0, 0), CVector(1, 0, 0) },
        // The first end's sphere is met at 0.4134; the side, tested last, at
        // 0.4.
        { "a sphere falling onto the side near an end",
          [](CCollisionInfo& q) { q.setupMovingSphere(CVector(0.5f, 5, 0), 0.5f, CVector(0, -10, 0)); },
          [](CCollisionInfo& q) { return q.intersectCapsule(CVector(0, 0, 0), CVector(4, 0, 0), 0.5f); }, true, 0.4f,
          CVector(0.5f, 0.5f, 0), CVector(0, 1, 0) },
        { "a sphere falling past the end",
          [](CCollisionInfo& q) { q.setupMovingSphere(CVector(-2, 5, 0), 0.5f, CVector(0, -10, 0)); },
          [](CCollisionInfo& q) { return q.intersectCapsule(CVector(0, 0, 0), CVector(4, 0, 0), 0.5f); }, false,
          1.00001f, CVector(0, 0, 0), CVector(0, 0, 0) },
        { "a moving capsule meets a sphere with its end",
          [](CCollisionInfo& q) { q.setupCapsule(CVector(0, 5, 0), CVector(2, 5, 0), 0.5f, CVector(0, -10, 0)); },
          [](CCollisionInfo& q) { return q.intersectSphere(CVector(0, 0, 0), 0.5f); }, true, 0.4f,
          CVector(0, 0.5f, 0), CVector(0, 1, 0) },
        { "a moving sphere meets a cylinder's side",
          [](CCollisionInfo& q) { q.setupMovingSphere(CVector(1, 5, 0), 0.5f, CVector(0, -10, 0)); },
          [](CCollisionInfo& q) { return q.intersectCylinder(CVector(0, 0, 0), CVector(4, 0, 0), 0.5f); }, true, 0.4f,
          CVector(1, 0.5f, 0), CVector(0, 1, 0) },
        // Over the middle of the capsule neither end is near: its side meets
        // the sphere.
        { "a moving capsule meets a sphere with its side",
          [](CCollisionInfo& q) { q.setupCapsule(CVector(-2, 5, 0), CVector(2, 5, 0), 0.5f, CVector(0, -10, 0)); },
          [](CCollisionInfo& q) { return q.intersectSphere(CVector(0, 0, 0), 0.5f); }, true, 0.4f,
          CVector(0, 0.5f, 0), CVector(0, 1, 0) },
        { "a moving cylinder meets a sphere with its side",
          [](CCollisionInfo& q) { q.setupCylinder(CVector(-2, 5, 0), CVector(2, 5, 0), 0.5f, CVector(0, -10, 0)); },
          [](CCollisionInfo& q) { return q.intersectSphere(CVector(1, 0, 0), 0.5f); }, true, 0.4f,
          CVector(1, 0.5f, 0), CVector(0, 1, 0) },
        // Falling across a rod of radius 0.25 along z: the sides meet 0.75
        // apart, the point on the rod's surface.
        { "a moving capsule falls across a rod",
          [](CCollisionInfo& q) { q.setupCapsule(CVector(0, 5, 0), CVector(4, 5, 0), 0.5f, CVector(0, -10, 0)); },
          [](CCollisionInfo& q) { return q.intersectCylinder(CVector(2, 0, -3), CVector(2, 0, 3), 0.25f); }, true,
          0.425f, CVector(2, 0.25f, 0), CVector(0, 1, 0) },
        { "a moving cylinder falls across a rod",
          [](CCollisionInfo& q) { q.setupCylinder(CVector(0, 5, 0), CVector(4, 5, 0), 0.5f, CVector(0, -10, 0)); },
          [](CCollisionInfo& q) { return q.intersectCylinder(CVector(2, 0, -3), CVector(2, 0, 3), 0.25f); }, true,
          0.425f, CVector(2, 0.25f, 0), CVector(0, 1, 0) },
        { "a moving capsule falls across a capsule",
          [](CCollisionInfo& q) { q.setupCapsule(CVector(0, 5, 0), CVector(4, 5, 0), 0.5f, CVector(0, -10, 0)); },
          [](CCollisionInfo& q) { return q.intersectCapsule(CVector(2, 0, -3), CVector(2, 0, 3), 0.25f); }, true,
          0.425f, CVector(2, 0.25f, 0), CVector(0, 1, 0) },
        { "a ray beside the capsule's box",
          [](CCollisionInfo& q) { q.setupRay(CVector(5, 2, 0), CVector(-5, 2, 0)); },
          [](CCollisionInfo& q) { return q.intersectCapsule(CVector(-1, 0, 0), CVector(1, 0, 0), 0.5f); }, false,
          1.00001f, CVector(0, 0, 0), CVector(0, 0, 0) },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCollisionInfo q;
        c.setup(q);
        EXPECT_EQ(c.hit, c.run(q));
        EXPECT_NEAR(c.t, q.t, 1e-5f);
        if (c.hit) {
            EXPECT_EQ(1, q.resultCount);
            expectNear(c.point, q.getResult().point, 1e-4f);
            expectNear(c.normal, q.getResult().normal, 1e-5f);
        }
    }
}

TEST(CollisionDrivers, AMovingSphereMeetsABoxsFacesAsTriangles)
{
    CCollisionInfo q;
    const CBoundingBox3D box(CVector(0, 0, 0), CVector(1, 1, 1));
    q.setupMovingSphere(CVector(-5, 0.3f, 0.6f), 0.5f, CVector(10, 0, 0));
    EXPECT_TRUE(q.intersectBox(box));
    EXPECT_NEAR(0.45f, q.t, 1e-5f);
    expectNear(CVector(-1, 0, 0), q.getResult().normal, 1e-5f);
    expectNear(CVector(0, 0.3f, 0.6f), q.getResult().point, 1e-4f);
}

// ---- Oriented boxes against triangles ----------------------------------------------------------------

// The floor y = 0 over [-10, 10] in two triangles sharing the edge x = 0,
// both facing up, the right one first.
void splitFloor(SCollisionTri* tris)
{
    tris[0] = collisionTri(CVector(0, 0, -10), CVector(0, 0, 10), CVector(10, 0, 0));
    tris[1] = collisionTri(CVector(0, 0, 10), CVector(0, 0, -10), CVector(-10, 0, 0));
}

TEST(OrientedBoxes, AtRestTheNearestCornerPairOfTheFacesMetSetsTheDistance)
{
    // Each triangle pokes out of the top of the unit box by one corner of
    // the box: (1, 1, 1) lies 0.1·√3 from the first's inner corner, and
    // (-1, 1, -1) 0.2·√3 from the second's. Each crosses the top face's
    // diagonal, which runs between those corners, so both top triangles
    // meet it at the same distance.
    const SCollisionTri nearTri =
        collisionTri(CVector(0.9f, 0.9f, 0.9f), CVector(0.9f, 1.5f, 0.95f), CVector(0.95f, 1.5f, 0.9f));
    const SCollisionTri farTri =
        collisionTri(CVector(-0.8f, 0.8f, -0.8f), CVector(-0.8f, 1.5f, -0.75f), CVector(-0.75f, 1.5f, -0.8f));
    const SCollisionTri above =
        collisionTri(CVector(0.9f, 1.01f, 0.9f), CVector(0.9f, 1.5f, 0.95f), CVector(0.95f, 1.5f, 0.9f));
    struct SCase {
        const char* what;
        SCollisionTri tris[2];
        int count;
        float t;
        int results;
    } const cases[] = {
        { "near, then far", { nearTri, farTri }, 2, sqrtf(0.03f), 2 },
        { "far, then near", { farTri, nearTri }, 2, sqrtf(0.03f), 2 },
        { "far alone", { farTri, farTri }, 1, sqrtf(0.12f), 2 },
        { "wholly above the box", { above, above }, 1, 100000.0f, 0 },
    };
    const CBoundingBox3D unit(CVector(-1, -1, -1), CVector(1, 1, 1));
    CMatrix identity;
    identity.identity();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SCollisionResult results[8];
        CCollisionInfo q;
        q.setupOrientedBox(unit, CVector(0, 0, 0), identity, CVector(0, 0, 0));
        q.setResultList(results, 0, 8);
        ASSERT_EQ(eCollisionPrimitiveStaticMesh, q.getPrimitiveType());
        EXPECT_EQ(c.results > 0, q.intersectTriList(c.tris, c.count));
        EXPECT_NEAR(c.t, q.t, 1e-5f);
        ASSERT_EQ(c.results, q.resultCount);
        for (int i = 0; i < q.resultCount; i++) {
            const SCollisionResult& r = results[i];
            // The triangle met: its centroid and normal, and the box's top.
            const SCollisionTri& met = c.t < 0.2f ? nearTri : farTri;
            expectNear((met.v0 + met.v1 + met.v2) * (1.0f / 3.0f), r.point, 1e-6f);
            expectNear(met.normal(), r.normal, 1e-6f);
            EXPECT_EQ(met.v0, r.hitTriCopy.v0);
            EXPECT_EQ(nullptr, r.hitTri);
            EXPECT_GE(r.feature, 8) << "a face of the top";
            EXPECT_LE(r.feature, 9);
        }
    }
}

TEST(OrientedBoxes, AMovingBoxKeepsItsFirstTouch)
{
    SCollisionTri floor[2];
    splitFloor(floor);
    const float quarter = 0.78539819f;
    const float edgeDrop = 0.5f * sqrtf(2.0f);   // the turned box's lowest edge below its centre
    struct SCase {
        const char* what;
        CMatrix turn;
        CVector start;
        float t;
        // The points at the touch: valid ones, and the one on the shared
        // edge marked not valid.
        std::vector<CVector> valid, notValid;
    } const cases[] = {
        { "flat: its four bottom corners", turnAboutX(0.0f), CVector(3, 1.5f, 2), 0.25f,
          { CVector(2, 0, 1.5f), CVector(4, 0, 1.5f), CVector(2, 0, 2.5f), CVector(4, 0, 2.5f) }, {} },
        { "on an edge across the floor's inner edge", turnAboutX(quarter), CVector(0.3f, edgeDrop + 1.0f, 0), 0.25f,
          { CVector(-0.7f, 0, 0), CVector(1.3f, 0, 0) }, { CVector(0, 0, 0) } },
    };
    const CBoundingBox3D box(CVector(-1, -0.5f, -0.5f), CVector(1, 0.5f, 0.5f));
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SCollisionResult results[12];
        CCollisionInfo q;
        q.setupOrientedBox(box, c.start, c.turn, CVector(0, -4, 0));
        q.setResultList(results, 0, 12);
        ASSERT_EQ(eCollisionPrimitiveMesh, q.getPrimitiveType());
        EXPECT_TRUE(q.intersectTriList(floor, 2));
        EXPECT_NEAR(c.t, q.t, 1e-5f);
        ASSERT_EQ((int)(c.valid.size() + c.notValid.size()), q.resultCount);
        auto count = [&](const CVector& p, bool valid) {
            int n = 0;
            for (int i = 0; i < q.resultCount; i++)
                if ((results[i].point - p).lengthSq() < 1e-6f && results[i].valid == valid)
                    n++;
            return n;
        };
        for (const CVector& p : c.valid)
            EXPECT_EQ(1, count(p, true)) << testing::PrintToString(p);
        for (const CVector& p : c.notValid)
            EXPECT_EQ(1, count(p, false)) << testing::PrintToString(p);
        for (int i = 0; i < q.resultCount; i++) {
            expectNear(CVector(0, 1, 0), results[i].normal, 1e-5f);
            EXPECT_EQ(nullptr, results[i].hitTri);
            EXPECT_TRUE(results[i].triCopied);
        }
    }
}

TEST(OrientedBoxes, AnEarlierTouchReplacesTheResultsAndShrinksTheRejectBox)
{
    // A unit box falling 4 from 2.5 above the floor meets it at 0.625, then a
    // ledge 1.5 up, tested later, at 0.25.
    SCollisionTri tris[3];
    splitFloor(tris);
    tris[2] = collisionTri(CVector(-5, 1.5f, -5), CVector(-5, 1.5f, 5), CVector(5, 1.5f, 0));
    SCollisionResult results[12];
    CCollisionInfo q;
    CMatrix identity;
    identity.identity();
    q.setupOrientedBox(CBoundingBox3D(CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, 0.5f, 0.5f)), CVector(0, 3, 0),
                       identity, CVector(0, -4, 0));
    q.setResultList(results, 0, 12);
    EXPECT_NEAR(-1.55f, q.rejectBox.min.y, 1e-3f) << "the whole fall";
    EXPECT_TRUE(q.intersectTriList(tris, 2));
    EXPECT_NEAR(0.625f, q.t, 1e-5f);
    EXPECT_GT(q.resultCount, 0);
    EXPECT_NEAR(-0.05f, q.rejectBox.min.y, 1e-5f) << "down to the floor";

    EXPECT_TRUE(q.intersectTriList(&tris[2], 1));
    EXPECT_NEAR(0.25f, q.t, 1e-5f);
    EXPECT_NEAR(1.45f, q.rejectBox.min.y, 1e-5f) << "down to the ledge";
    ASSERT_EQ(4, q.resultCount) << "the box's four bottom corners on the ledge";
    for (int i = 0; i < q.resultCount; i++) {
        EXPECT_NEAR(1.5f, results[i].point.y, 1e-5f);
        EXPECT_NEAR(0.5f, fabsf(results[i].point.x), 1e-5f);
        EXPECT_NEAR(0.5f, fabsf(results[i].point.z), 1e-5f);
        EXPECT_EQ(tris[2].v0, results[i].hitTriCopy.v0);
    }
    // The floor lies beyond the shrunk box now: it changes nothing.
    EXPECT_FALSE(q.intersectTriList(tris, 2));
    EXPECT_EQ(4, q.resultCount);
    EXPECT_NEAR(0.25f, q.t, 1e-5f);
}

TEST(OrientedBoxes, ATurningFaceFindsItsFirstTouchByHalvingTheTime)
{
    // One downward face 1 above the floor whose corners fall 2, 1.5 and
    // 2.5 over the motion: its fastest corner reaches the floor first, at
    // 1/2.5. The face as a whole falls by the mean, 2. The bracket of its
    // start shape and its end shape halves three times (lo 0.125, 0.234,
    // 0.3066) until A's touch, 0.207 from the last lo, falls behind the new
    // one; from there the face falls as a whole to touch at
    // 0.3066 + (1 - 2.5 * 0.3066) / 2.
    const CVector start[3] = { CVector(-1, 1, -1), CVector(-1, 1, 1), CVector(1, 1, 0) };
    const CVector fall[3] = { CVector(0, -2, 0), CVector(0, -1.5f, 0), CVector(0, -2.5f, 0) };
    SCollisionTri tris[2];
    splitFloor(tris);
    SCollisionResult results[12];
    CCollisionInfo q;
    q.setPrimitiveType(eCollisionPrimitiveReserved12);
    SCollisionCollideMesh& mesh = q.primitive.mesh;
    mesh.kind = SCollisionCollideMesh::eKindRotating;
    mesh.resize(1, true);
    static_cast<SEdgeTri&>(mesh.faces[0]) = edgeTri(start[0], start[1], start[2]);
    SCollisionCollideMesh::SFaceRotation& turn = mesh.rotations[0];
    turn.endTri = edgeTri(start[0] + fall[0], start[1] + fall[1], start[2] + fall[2]);
    turn.faceMotion = (fall[0] + fall[1] + fall[2]) * (1.0f / 3.0f);
    for (int k = 0; k < 3; k++)
        turn.vertexMotion[k] = fall[k];
    ASSERT_LT(mesh.faces[0].normal() * turn.endTri.normal(), 0.999999f) << "the face turns";
    q.setResultList(results, 0, 12);
    q.updateIntersectT(1.00001f);
    EXPECT_TRUE(q.intersectTriList(tris, 2));
    EXPECT_NEAR(0.4233f, q.t, 1e-3f);
    ASSERT_GT(q.resultCount, 0);
    for (int i = 0; i < q.resultCount; i++)
        expectNear(CVector(1, 0, 0), results[i].point, 1e-3f);
}

} // namespace
