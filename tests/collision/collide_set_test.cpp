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

// Sets up six kinds of query, lays two flat triangles against each one's reject box, and reads
// from trianglesTested which of them four drivers let through. Where bounds are checked, a
// triangle that only touches the box is turned away and one just inside it is tested.
TEST(CollisionDrivers, TrianglesWhoseBoundsTouchTheRejectBox)
{
    // The setup lambdas capture origin and sides by reference, so both have to outlive the table
    // and the loop over it.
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
        // The setup has to run before rejectBox is read below, because both triangles are placed
        // from that box's own top.
        c.setup(q);
        // A wide flat triangle at the box's top, and one just inside it.
        const float top = q.rejectBox.max.y;
        // The lowest and highest y of this triangle are both exactly top, taken from the box
        // without rounding, so it shares only that plane with the box. In x and z it reaches 50
        // each way, far beyond these small queries, which leaves y alone to decide.
        const SCollisionTri touching =
            collisionTri(CVector(-50, top, -50), CVector(-50, top, 50), CVector(50, top, 0));
        const SCollisionTri inside =
            collisionTri(CVector(-50, top - 0.01f, -50), CVector(-50, top - 0.01f, 50), CVector(50, top - 0.01f, 0));
        // One way of driving the query, with the count expected for each triangle. The physics
        // sphere, for example, expects 0 touching and 1 inside from the plain list, 1 and 1
        // without the bounds, and 0 and 1 from the physics list. Type 13 expects 0 for both from
        // the list without the bounds. The expectations read the query's type, so the table is
        // built after setup.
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
            // One query serves all four drivers and its counter adds up across calls, so it is
            // cleared before each run.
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
    // Three copies of a triangle in contact, then one out of reach. With the rejected one last,
    // the last index tested (2) differs from the last index in the list (3).
    const SCollisionTri tris[4] = { floor, floor, floor, far };
    CCollisionInfo q;
    // The axis runs 0.2 above the floor with radius 0.5, so the capsule is already 0.3 into every
    // copy of it.
    q.setupCapsule(CVector(0, 0.2f, 0), CVector(1, 0.2f, 0), 0.5f);
    // Set to show that the physics list does not heed it: the first floor is a contact, yet all
    // three copies are still counted.
    q.stopAtFirstHit = true;
    q.intersectTriListPhys(tris, 4);
    EXPECT_EQ(3, q.trianglesTested) << "the far one lies outside the reject box";
    EXPECT_EQ(2, q.context.testTriIndex);
    q.trianglesTested = 0;
    // An empty list and a negative count both return false and test nothing.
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
        // Kept after setup so that the query's time can be compared exactly: even a positive
        // answer must leave it alone.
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
        // The time left in q.t, as a fraction of the motion. A sphere of radius 0.5 falling 10
        // from height 5 onto a side of radius 0.5 touches when the centres are 1 apart, after 4 of
        // the 10, so 0.4. A miss leaves 1.00001, just past the end of the motion.
        float t;
        // The point lies on the surface of the shape that is struck, and the normal points from it
        // back towards the mover. For a miss they are zero and not compared.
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
        // A fresh query for each case, since a hit lowers q.t and a time of 0.35 left from one
        // case would hide a hit at 0.4 in the next.
        CCollisionInfo q;
        c.setup(q);
        EXPECT_EQ(c.hit, c.run(q));
        EXPECT_NEAR(c.t, q.t, 1e-5f);
        if (c.hit) {
            // Several parts of a capsule may be hit in turn, but an earlier hit replaces the later
            // one: the ray meets the ends at 0.55 and then 0.35, and one result remains.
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
    // The sphere touches the x = 0 face when its centre is at -0.5, after 4.5 of the 10, so 0.45.
    // The heights 0.3 and 0.6 keep the contact off both diagonals of the face, so it falls inside
    // a single triangle whichever way the face is split.
    q.setupMovingSphere(CVector(-5, 0.3f, 0.6f), 0.5f, CVector(10, 0, 0));
    EXPECT_TRUE(q.intersectBox(box));
    EXPECT_NEAR(0.45f, q.t, 1e-5f);
    expectNear(CVector(-1, 0, 0), q.getResult().normal, 1e-5f);
    expectNear(CVector(0, 0.3f, 0.6f), q.getResult().point, 1e-4f);
}

} // namespace
