// The cylinder against triangles: the axis search's winning kinds on
// hand-built poses, the contacts each builder makes (standing on a cap,
// lying on its side, cut by an edge, one point at the axis result), and
// the moving cylinder against flagged and unflagged features.
#include "collision/collide_cylinder.h"

#include <float.h>
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "collision/collision_info.h"
#include "support/collision_support.h"
#include "support/math_support.h"

namespace {

const CVector kUp(0, 1, 0);

// A large floor at y = 0 facing up, every feature flagged.
const SCollisionTri kFloor = collisionTri(CVector(-100, 0, -100), CVector(-100, 0, 100), CVector(100, 0, 0));
// The floor's half x < 0 as one triangle, its edge 0 along z at x = 0.
const SCollisionTri kHalfFloor = collisionTri(CVector(0, 0, 50), CVector(0, 0, -50), CVector(-100, 0, 0));
// A narrow triangle whose edge 0 runs along z at x = 0.2, the rest at x < 0.2.
SCollisionTri narrowTri(u32 flags)
{
    return collisionTri(CVector(0.2f, 0, 5), CVector(0.2f, 0, -5), CVector(-10, 0, 0), flags);
}

TEST(CylinderAxisSearch, WinningKindsOnClosedForms)
{
    const float besideDepth = 0.5f - sqrtf(0.13f);   // (0.3, 0.2) from the edge, radius 0.5
    const SCollisionTri narrow = narrowTri(0x3F);
    struct SCase {
        const char* what;
        const SCollisionTri& tri;
        CVector p0, p1;
        int answer, kind;
        CVector axis;
        float depth;
    } const cases[] = {
        // Sunk 0.1: only the normal; the closest axis point lies at an end
        // but the axis stands along the normal.
        { "upright, sunk 0.1", kFloor, CVector(0, -0.1f, 0), CVector(0, 1.9f, 0), 1, SAxisResult::eTriNormal, kUp,
          0.1f },
        // Lying 0.1 in: the closest points are as deep, and a tie keeps the
        // normal.
        { "lying 0.1 in", kFloor, CVector(-1, 0.4f, 0), CVector(1, 0.4f, 0), 1, SAxisResult::eTriNormal, kUp, 0.1f },
        // Lying beside the edge, 0.2 up and 0.3 out: its side reaches the
        // edge less deeply than the plane.
        { "lying beside an edge", kHalfFloor, CVector(0.3f, 0.2f, -2), CVector(0.3f, 0.2f, 2), 1,
          SAxisResult::eClosest, CVector(0.3f, 0.2f, 0) * (1.0f / sqrtf(0.13f)), besideDepth },
        // Upright through the triangle, its edge 0.2 beside the axis: out
        // sideways across the edge, r + 0.2.
        { "axis piercing the triangle", narrow, CVector(0, -1, 0), CVector(0, 1, 0), 1, SAxisResult::eAxisEdge,
          CVector(1, 0, 0), 0.7f },
        // The axis 0.67 from the edge with radius 0.5: apart, though the
        // plane and the axis overlap the triangle.
        { "farther than r from the axis", kHalfFloor, CVector(0.6f, 0.3f, -2), CVector(0.6f, 0.3f, 2), 0, 0,
          CVector(), 0 },
        { "above the plane", kFloor, CVector(0, 0.6f, -2), CVector(0, 0.6f, 2), 0, 0, CVector(), 0 },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCollisionInfo q;
        q.setupCylinder(c.p0, c.p1, 0.5f);
        SSpaceTri st;
        st.setup(c.tri);
        SAxisResult res;
        ASSERT_EQ(c.answer, findAxisTriCyl(res, st, q.primitive.cylinder));
        if (!c.answer)
            continue;
        EXPECT_EQ(c.kind, res.kind);
        expectNear(c.axis, res.axis, 1e-4f);
        EXPECT_NEAR(c.depth, res.depth, 1e-4f);
    }

    // The closest-points kind names the triangle point under the axis (on
    // the edge), the edge kind the edge line's point nearest the axis.
    CCollisionInfo q;
    q.setupCylinder(CVector(0.3f, 0.2f, -2), CVector(0.3f, 0.2f, 2), 0.5f);
    SSpaceTri st;
    st.setup(kHalfFloor);
    SAxisResult res;
    ASSERT_EQ(1, findAxisTriCyl(res, st, q.primitive.cylinder));
    EXPECT_NEAR(0.0f, res.point.x, 1e-5f);
    EXPECT_NEAR(0.0f, res.point.y, 1e-5f);
    EXPECT_LE(fabsf(res.point.z), 2.0f);
    q.setupCylinder(CVector(0, -1, 0), CVector(0, 1, 0), 0.5f);
    st.setup(narrow);
    ASSERT_EQ(1, findAxisTriCyl(res, st, q.primitive.cylinder));
    expectNear(CVector(0.2f, 0, 0), res.point, 1e-5f);
}

TEST(CylinderAxisSearch, AnEdgeGrazingACapRimNamesTheRimPoint)
{
    // A cylinder leaning 30° in the xy plane, the lowest point of its lower
    // rim 0.03 below the top edge of a standing wall; the edge runs
    // horizontally at 60° to x, so that it is neither along nor square to
    // the axis. The wall's plane cuts through the cylinder and the axis
    // stays 0.47 from the edge: the rim against the edge is the shallowest.
    const float lean = 30.0f * 3.14159265f / 180.0f;
    const CVector axis(sinf(lean), cosf(lean), 0);
    const CVector down(cosf(lean), -sinf(lean), 0);   // across the axis, towards the lowest rim point
    const float r = 0.5f;
    const CVector base = CVector(0, -0.03f, 0) - down * r;
    const CVector edge(0.5f, 0, 0.8660254f);
    const SCollisionTri wall = collisionTri(edge * -3.0f, edge * 3.0f, CVector(0, -10, 0));
    CCollisionInfo q;
    q.setupCylinder(base, base + axis * 2.0f, r);
    SSpaceTri st;
    st.setup(wall);
    SAxisResult res;
    ASSERT_EQ(1, findAxisTriCyl(res, st, q.primitive.cylinder));
    ASSERT_EQ(SAxisResult::eRimEdge, res.kind);
    // The rim's tangent there runs along z, so the edge and the rim meet
    // square to y: the point is the rim's lowest, the way out straight up,
    // by the 0.03 it dips below the edge.
    expectNear(CVector(0, -0.03f, 0), res.point, 1e-4f);
    EXPECT_NEAR(r, (res.point - base).length(), 1e-4f);
    expectNear(kUp, res.axis, 1e-4f);
    EXPECT_NEAR(0.03f, res.depth, 1e-4f);
}

TEST(CylinderPenetration, EachBuilderAgainstClosedForms)
{
    const float r = 0.5f;
    // Standing upright, sunk 0.1: the cap builder's full chord along the
    // cylinder's own perpU and the diameter across it, at the rim, depth 0.1.
    {
        CCollisionInfo q;
        q.setupCylinder(CVector(0, -0.1f, 0), CVector(0, 1.9f, 0), r);
        SCollisionResult list[12];
        q.setResultList(list, 0, 12);
        EXPECT_EQ(1, q.cylinderPenetrateTriangle(q.primitive.cylinder, kFloor));
        const SCollisionCylinder& c = q.primitive.cylinder;
        const CVector e = c.perpU.crossProduct(c.axis);
        const CVector K(0, -0.1f, 0);
        expectContactSet({ { K + c.perpU * r, kUp, 0.1f },
                           { K - c.perpU * r, kUp, 0.1f },
                           { K + e * r, kUp, 0.1f },
                           { K - e * r, kUp, 0.1f } },
                         list, q.resultCount, 1e-4f);
    }
    const float beside = 0.5f - sqrtf(0.13f);
    const CVector out = CVector(0.3f, 0.2f, 0) * (1.0f / sqrtf(0.13f));
    struct SCase {
        const char* what;
        SCollisionTri tri;
        CVector p0, p1;
        int answer;
        std::vector<SExpectedContact> contacts;
    } const cases[] = {
        // Lying 0.1 in: the lowest side line's two ends, moved onto the plane.
        { "lying on its side", kFloor, CVector(-1, 0.4f, 0), CVector(1, 0.4f, 0), 1,
          { { CVector(-1, 0, 0), kUp, 0.1f }, { CVector(1, 0, 0), kUp, 0.1f } } },
        // The lying side line cut to the triangle: only the part over it.
        { "lying half over the triangle", kHalfFloor, CVector(-1, 0.4f, 0.5f), CVector(1, 0.4f, 0.5f), 1,
          { { CVector(-1, 0, 0.5f), kUp, 0.1f }, { CVector(0, 0, 0.5f), kUp, 0.1f } } },
        // Beside an edge, the winning axis 34° off the normal: one contact
        // at the axis result's point and depth, along its axis; a point
        // along the edge, which the closest-points search leaves at z = -2.
        { "one point beside an edge", kHalfFloor, CVector(0.3f, 0.2f, -2), CVector(0.3f, 0.2f, 2), 1,
          { { CVector(0, 0, -2), out, beside } } },
        // Upright through a narrow triangle: its flagged edge 0 enters and
        // leaves the side at z = ±sqrt(r² - 0.2²), pushed out along +x by
        // the axis result's depth.
        { "edge through the side, flagged", narrowTri(0x3F), CVector(0, -1, 0), CVector(0, 1, 0), 1,
          { { CVector(0.2f, 0, -sqrtf(0.21f)), CVector(1, 0, 0), 0.7f },
            { CVector(0.2f, 0, sqrtf(0.21f)), CVector(1, 0, 0), 0.7f } } },
        { "edge through the side, clear", narrowTri(0x3E), CVector(0, -1, 0), CVector(0, 1, 0), 0, {} },
        { "the axis behind the plane", kFloor, CVector(0, -0.1f, 0), CVector(0, -2.1f, 0), 0, {} },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCollisionInfo q;
        q.setupCylinder(c.p0, c.p1, r);
        SCollisionResult list[12];
        q.setResultList(list, 0, 12);
        EXPECT_EQ(c.answer, q.cylinderPenetrateTriangle(q.primitive.cylinder, c.tri));
        expectContactSet(c.contacts, list, q.resultCount, 1e-4f);
    }
}

TEST(CylinderSweeps, OnlyFlaggedEdgesAndCornersAreMet)
{
    // A level cylinder along x coming down onto the edge of the half floor
    // that runs along z: its side meets the edge when its axis is r above
    // it. Face-on over the middle of a floor it meets no feature at all.
    const SCollisionTri cleared = collisionTri(kHalfFloor.v0, kHalfFloor.v1, kHalfFloor.v2, 0x3E);
    struct SCase {
        const char* what;
        const SCollisionTri& tri;
        CVector p0, p1;
        bool hit;
    } const cases[] = {
        { "onto a flagged edge", kHalfFloor, CVector(-1, 2, 0), CVector(1, 2, 0), true },
        { "onto the same edge cleared", cleared, CVector(-1, 2, 0), CVector(1, 2, 0), false },
        { "face-on onto a floor's middle", kFloor, CVector(-1, 2, 0), CVector(1, 2, 0), false },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCollisionInfo q;
        q.setupCylinder(c.p0, c.p1, 0.5f, CVector(0, -4, 0));
        SCollisionResult list[4];
        q.setResultList(list, 0, 4);
        EXPECT_EQ(c.hit, q.intersectTriList(&c.tri, 1));
        EXPECT_EQ(nullptr, q.currentTri);
        if (c.hit) {
            // Down 1.5 of 4: the axis 0.5 above the edge.
            EXPECT_NEAR(1.5 / 4.0, q.t, 1e-5);
            expectNear(kUp, q.getResult().normal, 1e-4f);
            expectNear(CVector(0, 0, 0), q.getResult().point, 1e-4f);
        }
    }
    // Moving away from the plane: nothing, whatever is flagged.
    CCollisionInfo q;
    q.setupCylinder(CVector(-1, 2, 0), CVector(1, 2, 0), 0.5f, CVector(0, 4, 0));
    EXPECT_EQ(0, q.cylinderSweepTriangle(q.primitive.cylinder, kHalfFloor));
}

// A slope facing up and out of the z = 0 plane: its corner (0, 1, 0) over
// x = 0, its far edge on the floor crossing z = 0 at x = 0.8.
const SCollisionTri kSlope = collisionTri(CVector(1.8f, 0, 1), CVector(-0.2f, 0, -1), CVector(0, 1, 0));

TEST(CylinderSweeps, AgreeWithClosedForms)
{
    // A wall whose apex is the origin, facing +z, its edges falling away
    // from the apex at 45 degrees.
    const SCollisionTri apexWall = collisionTri(CVector(0, 0, 0), CVector(-10, -10, 0), CVector(10, -10, 0));
    struct SCase {
        const char* what;
        const SCollisionTri& tri;
        CVector p0, p1, motion;
        float radius;
        bool hit;
        double t;   // the first touch, worked out in closed form
        CVector point, normal;
    } const cases[] = {
        // The slope's top corner stands 1 above the far edge: a level
        // cylinder falling onto it meets the corner (axis 1 + r high) well
        // before its side comes down to the edge (r high, at 0.6875).
        { "a corner before a lower edge", kSlope, CVector(-2, 3, 0), CVector(2, 3, 0), CVector(0, -4, 0), 0.25f, true,
          1.75 / 4.0, CVector(0, 1, 0), kUp },
        // Passing 0.3 above the apex, the side meets it when the axis is r
        // from it, z = sqrt(0.5² - 0.3²) = 0.4; the edges fall away below.
        { "the apex alone", apexWall, CVector(-1, 0.3f, 2), CVector(1, 0.3f, 2), CVector(0, 0, -4), 0.5f, true,
          1.6 / 4.0, CVector(0, 0, 0), CVector(0, 0.6f, 0.8f) },
        // The side already 0.04 past the half floor's edge: met that far
        // behind the start, within the 1/12 the query still takes.
        { "an edge just behind the start", kHalfFloor, CVector(-1, 0.46f, 0), CVector(1, 0.46f, 0),
          CVector(0, -4, 0), 0.5f, true, -0.04 / 4.0, CVector(0, 0, 0), kUp },
        // 0.2 past it at the start: further behind than the query takes.
        { "an edge passed before the start", kHalfFloor, CVector(-1, 0.3f, 0), CVector(1, 0.3f, 0), CVector(0, -4, 0),
          0.5f, false, 0, CVector(), CVector() },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCollisionInfo q;
        q.setupCylinder(c.p0, c.p1, c.radius, c.motion);
        if (c.hit) {
            expectSweepAnswer(q, c.tri, c.t, c.point, c.normal);
        } else {
            SCollisionResult list[4];
            q.setResultList(list, 0, 4);
            EXPECT_FALSE(q.intersectTriList(&c.tri, 1));
            EXPECT_EQ(0, q.resultCount);
        }
    }
}

TEST(CylinderSweeps, TheEarliestFaceWinsInEitherOrder)
{
    // The slope's corner is met at 0.4375 and its lower edge at 0.6875; the
    // near edge of a small floor beside it is met at 0.5. Whichever face
    // comes first, the list's answer is the corner.
    const SCollisionTri floor =
        collisionTri(CVector(-1.9f, 0.75f, -0.2f), CVector(-1.9f, 0.75f, 0.2f), CVector(-1.5f, 0.75f, 0.2f));
    const SCollisionTri orders[2][2] = { { floor, kSlope }, { kSlope, floor } };
    for (const auto& list : orders) {
        SCOPED_TRACE(&list[0] == orders[0] ? "the floor first" : "the slope first");
        CCollisionInfo q;
        q.setupCylinder(CVector(-2, 3, 0), CVector(2, 3, 0), 0.25f, CVector(0, -4, 0));
        SCollisionResult results[4];
        q.setResultList(results, 0, 4);
        ASSERT_TRUE(q.intersectTriList(list, 2));
        EXPECT_NEAR(0.4375, q.t, 1e-5);
        expectNear(CVector(0, 1, 0), q.getResult().point, 1e-4f);
    }
}

} // namespace
