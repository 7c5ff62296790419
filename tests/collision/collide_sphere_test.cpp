// The moving sphere against closed forms (the plane, an edge, a corner),
// its rules at the current time and for starts already in contact, and the
// static sphere against capsules and against a sphere with the same centre.
#include <float.h>
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "collision/collision_info.h"
#include "support/collision_support.h"
#include "support/math_support.h"

namespace {

// A large floor at y = 0 facing up.
const SCollisionTri kSweepFloor = collisionTri(CVector(-100, 0, -100), CVector(-100, 0, 100), CVector(100, 0, 0));

// The earlier root of a t² + b t + c (a > 0, real roots), in double.
double earlierRoot(double a, double b, double c)
{
    return (-b - sqrt(b * b - 4 * a * c)) / (2 * a);
}

struct SSphereSweepCase {
    std::string what;
    const SCollisionTri* tri;
    CVector centre;
    float radius;
    CVector motion;
    double t;                // the first touch, worked out in closed form
    CVector point, normal;
};

TEST(SphereSweeps, AgreeWithClosedForms)
{
    // The floor's outer edge along z at x = 0 (edge 2, 0,0,10 to 0,0,-10),
    // the floor lying at x < 0.
    const SCollisionTri edgeTri = collisionTri(CVector(0, 0, -10), CVector(-10, 0, 0), CVector(0, 0, 10));
    // A corner at the origin, the triangle lying at x < 0 and z < 0.
    const SCollisionTri cornerTri = collisionTri(CVector(0, 0, 0), CVector(0, 0, -10), CVector(-10, 0, 0));

    std::vector<SSphereSweepCase> cases;
    cases.push_back({ "centre 2 above the floor, falling 4", &kSweepFloor, CVector(0, 2, 0), 0.5f, CVector(0, -4, 0),
                      0.375, CVector(0, 0, 0), CVector(0, 1, 0) });
    // The plane: the centre comes within r of it at (h - r) / 4.
    for (float r : { 0.25f, 0.5f, 1.0f })
        for (float h : { 1.5f, 2.0f, 3.0f })
            for (const CVector& m : { CVector(0, -4, 0), CVector(1.5f, -4, 0), CVector(-1, -4, 2) }) {
                const CVector c(0.3f, h, -0.2f);
                const double t = (h - r) / 4.0;
                cases.push_back({ "plane r " + std::to_string(r) + " h " + std::to_string(h), &kSweepFloor, c, r, m,
                                  t, c + m * (float)t - CVector(0, r, 0), CVector(0, 1, 0) });
            }
    // The edge: the centre's distance in the xy plane from the edge's line
    // reaches r.
    for (float r : { 0.5f, 1.0f })
        for (float s : { 0.25f, 0.5f, 0.9f })
            for (float down : { 0.1f, 0.2f, 0.3f }) {
                const CVector c(3, s * r, 1.5f), m(-4, -down, 0);
                const double t = earlierRoot((double)m.x * m.x + (double)m.y * m.y,
                                             2.0 * ((double)c.x * m.x + (double)c.y * m.y),
                                             (double)c.x * c.x + (double)c.y * c.y - (double)r * r);
                const CVector at = c + m * (float)t;
                cases.push_back({ "edge r " + std::to_string(r) + " height " + std::to_string(s * r), &edgeTri, c, r,
                                  m, t, CVector(0, 0, 1.5f), CVector(at.x, at.y, 0) * (1.0f / r) });
            }
    // The corner: the centre's distance from it reaches r.
    for (float r : { 0.5f, 1.0f })
        for (float d : { 1.0f, 2.0f })
            for (float s : { 0.2f, 0.6f }) {
                const CVector c(d, s * r, d), m(-2 * d, -s * r, -2 * d);
                const double t = earlierRoot((double)m.lengthSq(), 2.0 * (double)(c * m), (double)c.lengthSq() - r * r);
                cases.push_back({ "corner r " + std::to_string(r) + " d " + std::to_string(d), &cornerTri, c, r, m, t,
                                  CVector(0, 0, 0), (c + m * (float)t) * (1.0f / r) });
            }

    for (const SSphereSweepCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCollisionInfo q;
        q.setupMovingSphere(c.centre, c.radius, c.motion);
        expectSweepAnswer(q, *c.tri, c.t, c.point, c.normal);
    }
}

TEST(SphereSweeps, TheCurrentTimeAndStartsInContact)
{
    SCollisionResult list[4];
    CCollisionInfo q;
    // A hit at exactly the query's time is not recorded.
    q.setupMovingSphere(CVector(0, 2, 0), 0.5f, CVector(0, -4, 0));
    q.setResultList(list, 0, 4);
    q.updateIntersectT(0.375f);
    EXPECT_FALSE(q.intersectTriList(&kSweepFloor, 1));
    EXPECT_EQ(0, q.resultCount);

    // A corner inside the sphere at the start answers 0, but not over a hit
    // behind the start that another face gave first.
    const CVector inside(0, 1.8f, 0);
    for (float held : { 1.00001f, 0.5f, 0.0f, -0.01f }) {
        q.updateIntersectT(held);
        EXPECT_EQ(held > 0.0f, q.sphereSweepSphere(q.primitive.sphere, inside, 0.0f) != 0) << held;
        EXPECT_EQ(held > 0.0f ? 0.0f : held, q.t) << held;
    }

    struct SCase {
        const char* what;
        int type;
        float height;    // of the centre, radius 0.5, falling 4
        bool hit;
        float t;         // of a sweep hit
        float depth;     // of a static contact
    } const cases[] = {
        // 0.05 into the floor: its plane time -0.0125 lies after tMin
        // (-1/48), so the face is still met, at that time.
        { "touching at the start", eCollisionPrimitiveMovingSphere, 0.45f, true, -0.0125f, 0 },
        // 0.2 into it: before tMin, so only edges and corners are swept,
        // and none lies near.
        { "deeper than tMin", eCollisionPrimitiveMovingSphere, 0.3f, false, 1.00001f, 0 },
        { "deeper than tMin, reporting contacts", eCollisionPrimitiveReserved19, 0.3f, true, 1.00001f, 0.2f },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        q.setupMovingSphere(CVector(1, c.height, 1), 0.5f, CVector(0, -4, 0));
        q.setPrimitiveType(c.type);
        q.setResultList(list, 0, 4);
        EXPECT_EQ(c.hit, q.intersectTriList(&kSweepFloor, 1));
        EXPECT_NEAR(c.t, q.t, 1e-6f);
        EXPECT_EQ(c.hit ? 1 : 0, q.resultCount);
        if (c.hit) {
            expectNear(CVector(0, 1, 0), list[0].normal, 1e-6f);
            EXPECT_NEAR(c.depth, list[0].depth, 1e-6f);
        }
        if (c.depth > 0)
            expectNear(CVector(1, 0, 1), list[0].point, 1e-6f);
    }
}

TEST(SpherePenetration, CapsulesAndCoincidentCentres)
{
    struct SCase {
        const char* what;
        CVector centre;        // of a sphere of radius 0.5
        CVector a, b;
        float capsuleRadius;   // a negative one: a sphere at a instead
        bool hit;
        CVector point, normal;
        float depth;
    } const cases[] = {
        { "0.6 from a bare segment", CVector(1, 0.6f, 0), CVector(0, 0, 0), CVector(2, 0, 0), 0, false, CVector(),
          CVector(), 0 },
        { "0.4 from a bare segment", CVector(1, 0.4f, 0), CVector(0, 0, 0), CVector(2, 0, 0), 0, true,
          CVector(1, 0, 0), CVector(0, 1, 0), 0.1f },
        { "beside the round end", CVector(2.3f, 0.4f, 0), CVector(0, 0, 0), CVector(2, 0, 0), 0.25f, true,
          CVector(2.15f, 0.2f, 0), CVector(0.6f, 0.8f, 0), 0.25f },
        { "past the round end", CVector(3, 0.5f, 0), CVector(0, 0, 0), CVector(2, 0, 0), 0.25f, false, CVector(),
          CVector(), 0 },
        // With no direction between them the sphere goes out along y.
        { "centred on the axis", CVector(1, 0, 0), CVector(0, 0, 0), CVector(2, 0, 0), 0.25f, true,
          CVector(1, 0.25f, 0), CVector(0, 1, 0), 0.75f },
        { "centred on a sphere", CVector(1, 2, 3), CVector(1, 2, 3), CVector(), -1, true, CVector(1, 3, 3),
          CVector(0, 1, 0), 1.5f },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCollisionInfo q;
        q.setupSphere(c.centre, 0.5f);
        const bool hit = c.capsuleRadius < 0 ? q.intersectSphere(c.a, 1) : q.intersectCapsule(c.a, c.b, c.capsuleRadius);
        ASSERT_EQ(c.hit, hit);
        if (!c.hit)
            continue;
        expectNear(c.point, q.getResult().point, 1e-6f);
        expectNear(c.normal, q.getResult().normal, 1e-6f);
        EXPECT_NEAR(c.depth, q.getResult().depth, 1e-6f);
    }
}

} // namespace
