// Convex hulls against triangles (a face resting flat, a deep overlap, a
// triangle corner in a hull face, a disabled edge through a face) and rays
// against hulls, against closed forms on an axis-aligned cube.
#include <float.h>
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "collision/collision_info.h"
#include "support/collision_support.h"
#include "support/math_support.h"

namespace {

struct SHullContact {
    CVector point, normal;
    float depth;
};

void expectHullContacts(const std::vector<SHullContact>& expected, const SCollisionResult* list, int count)
{
    ASSERT_EQ((int)expected.size(), count);
    for (const SHullContact& e : expected) {
        bool found = false;
        for (int i = 0; i < count && !found; i++)
            found = (list[i].point - e.point).lengthSq() < 1e-6f && (list[i].normal - e.normal).lengthSq() < 1e-6f &&
                    fabsf(list[i].depth - e.depth) < 1e-4f;
        EXPECT_TRUE(found) << "missing " << e.point.x << " " << e.point.y << " " << e.point.z;
    }
}

TEST(ConvexHullPenetration, AgainstTriangles)
{
    // A large floor at y = 0 facing up; a strip whose edge V0V1 runs along
    // x at z = 0 (the strip at z < 0) with that edge disabled; a vertical
    // triangle facing -x whose corner V0 pokes 0.1 up at the origin.
    const SCollisionTri floor = collisionTri(CVector(-100, 0, -100), CVector(-100, 0, 100), CVector(100, 0, 0));
    const SCollisionTri strip = collisionTri(CVector(-5, 0, 0), CVector(5, 0, 0), CVector(0, 0, -5), 0x3E);
    const SCollisionTri spike = collisionTri(CVector(0, 0.1f, 0), CVector(0, -2, -1), CVector(0, -2, 1));
    const SCollisionTri spikeNoCorner = collisionTri(CVector(0, 0.1f, 0), CVector(0, -2, -1), CVector(0, -2, 1), 0x37);
    const CVector up(0, 1, 0);
    struct SCase {
        const char* what;
        const SCollisionTri& tri;
        CVector lo;
        float size;
        int answer;
        std::vector<SHullContact> contacts;
    } const cases[] = {
        { "face flat, sunk 0.1", floor, CVector(-0.5f, -0.1f, -0.5f), 1.0f, 1,
          { { CVector(-0.5f, -0.1f, -0.5f), up, 0.1f },
            { CVector(0.5f, -0.1f, -0.5f), up, 0.1f },
            { CVector(-0.5f, -0.1f, 0.5f), up, 0.1f },
            { CVector(0.5f, -0.1f, 0.5f), up, 0.1f } } },
        { "deep: one contact at the deepest corner", floor, CVector(-15, -10.5f, -15), 30.0f, 1,
          { { CVector(-15, -10.5f, -15), up, 10.5f } } },
        { "centre behind the plane", floor, CVector(-0.5f, -0.9f, -0.5f), 1.0f, 0, {} },
        { "centre on the plane", floor, CVector(-0.5f, -0.5f, -0.5f), 1.0f, 0, {} },
        { "above", floor, CVector(-0.5f, 0.1f, -0.5f), 1.0f, 0, {} },
        // Corners made on the disabled edge make no contact.
        { "face across a disabled edge", strip, CVector(-0.5f, -0.1f, -0.5f), 1.0f, 1,
          { { CVector(-0.5f, -0.1f, -0.5f), up, 0.1f }, { CVector(0.5f, -0.1f, -0.5f), up, 0.1f } } },
        // The corner moved onto the face, pushing the hull up.
        { "triangle corner in a face", spike, CVector(-0.8f, 0, -0.5f), 1.0f, 1,
          { { CVector(0, 0, 0), up, 0.1f } } },
        { "disabled triangle corner in a face", spikeNoCorner, CVector(-0.8f, 0, -0.5f), 1.0f, 1, {} },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SCubeHull cube(c.lo, c.size);
        SCollisionResult results[12];
        CCollisionInfo q;
        q.setResultList(results, 0, 12);
        EXPECT_EQ(c.answer, q.convexHullPenetrateTriangle(cube.hull, c.tri));
        expectHullContacts(c.contacts, results, q.resultCount);
    }
}

TEST(ConvexHullPenetration, DisabledEdgePointsStandOnlyAtEnabledCorners)
{
    // The strip ends at V1 = (0.5, 0, 0), right under a corner column of
    // the cube: the point cut there on the disabled edge lies on V1 and
    // stands; the one cut at x = -0.5 does not.
    const SCollisionTri strip = collisionTri(CVector(-5, 0, 0), CVector(0.5f, 0, 0), CVector(0, 0, -5), 0x3E);
    SCubeHull cube(CVector(-0.5f, -0.1f, -0.5f), 1.0f);
    SCollisionResult results[12];
    CCollisionInfo q;
    q.setResultList(results, 0, 12);
    ASSERT_EQ(1, q.convexHullPenetrateTriangle(cube.hull, strip));
    bool atCorner = false;
    for (int i = 0; i < q.resultCount; i++) {
        SCOPED_TRACE(i);
        EXPECT_GT((results[i].point - CVector(-0.5f, -0.1f, 0)).lengthSq(), 1e-6f)
            << "a point cut on the disabled edge away from a corner";
        expectNear(CVector(0, 1, 0), results[i].normal, 1e-5f);
        atCorner |= (results[i].point - CVector(0.5f, -0.1f, 0)).lengthSq() < 1e-6f;
    }
    EXPECT_TRUE(atCorner);
}

TEST(RayAgainstConvexHull, FirstEntry)
{
    struct SCase {
        const char* what;
        CVector start, end;
        int answer;
        float t;
        CVector normal;
    } const cases[] = {
        { "down onto the top", CVector(0.5f, 3, 0.5f), CVector(0.5f, -1, 0.5f), 1, 0.5f, CVector(0, 1, 0) },
        { "slanting into a side", CVector(-1, 0.5f, 0.2f), CVector(1, 0.7f, 0.2f), 1, 0.5f, CVector(-1, 0, 0) },
        { "from a face inwards", CVector(0.5f, 1, 0.5f), CVector(0.5f, -1, 0.5f), 1, 0.0f, CVector(0, 1, 0) },
        { "from inside", CVector(0.5f, 0.5f, 0.5f), CVector(0.5f, 3, 0.5f), 0, 0, CVector() },
        { "passing by", CVector(-1, 2, 0.5f), CVector(2, 2, 0.5f), 0, 0, CVector() },
        { "short of it", CVector(0.5f, 3, 0.5f), CVector(0.5f, 1.5f, 0.5f), 0, 0, CVector() },
        { "away from it", CVector(0.5f, 3, 0.5f), CVector(0.5f, 5, 0.5f), 0, 0, CVector() },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SCubeHull cube(CVector(0, 0, 0), 1.0f);
        CCollisionInfo q;
        q.setupRay(c.start, c.end);
        EXPECT_EQ(c.answer, q.rayIntersectConvexHull(q.primitive.ray, cube.hull));
        if (!c.answer) {
            EXPECT_EQ(0, q.resultCount);
            continue;
        }
        EXPECT_NEAR(c.t, q.t, 1e-5f);
        ASSERT_EQ(1, q.resultCount);
        expectNear(c.start + (c.end - c.start) * c.t, q.resultList[0].point, 1e-5f);
        expectNear(c.normal, q.resultList[0].normal, 1e-5f);
    }
}

TEST(RayAgainstConvexHullDeathTest, NoResultSlotIsFatal)
{
    SCubeHull cube(CVector(0, 0, 0), 1.0f);
    CCollisionInfo q;
    q.setupRay(CVector(0.5f, 3, 0.5f), CVector(0.5f, -1, 0.5f));
    q.resultList = nullptr;
    q.resultCapacity = 0;
    EXPECT_DEATH(q.rayIntersectConvexHull(q.primitive.ray, cube.hull), "Ray nextResult");
}

}  // namespace
