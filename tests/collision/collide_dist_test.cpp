// The squared distances between points, segments, triangles and circles,
// with the parameters of their closest points, against values worked out
// by hand.
#include "collision/collide_dist.h"

#include <float.h>
#include <gtest/gtest.h>

#include "support/collision_support.h"
#include "support/math_support.h"

namespace {

// The triangle (0,0,0), (4,0,0), (0,0,4) in the plane y = 0, facing down
// (its winding makes the normal -y; the distances do not look at it).
const SCollisionTri kDistTri = collisionTri(CVector(0, 0, 0), CVector(4, 0, 0), CVector(0, 0, 4));

// Segments are given as a start and a difference, not as two ends, so the parameter s counts from
// 0 at a to 1 at a + d. The functions take pointers to three floats, hence the addresses of the x
// members.
TEST(CollisionDistances, PointsAndSegments)
{
    // Beyond the end, the unclamped parameter is (5,1,0)*(2,0,0) / 4 = 2.5. It is held to 1, the
    // nearest point is (2,0,0), and the squared distance is 9 + 1 = 10.
    struct SCase {
        const char* what;
        CVector a, d, p;
        float s, distanceSq;
    } const cases[] = {
        { "beyond the end", CVector(0, 0, 0), CVector(2, 0, 0), CVector(5, 1, 0), 1, 10 },
        { "beside the middle", CVector(0, 0, 0), CVector(2, 0, 0), CVector(1, 3, 0), 0.5f, 9 },
        { "behind the start", CVector(1, 1, 1), CVector(0, 2, 0), CVector(1, -1, 1), 0, 4 },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The start value -1 lies outside 0..1, so a parameter left unwritten cannot pass for an
        // answer.
        float s = -1;
        EXPECT_FLOAT_EQ(c.distanceSq, dt2SGPT(&c.a.x, &c.d.x, &c.p.x, &s));
        EXPECT_FLOAT_EQ(c.s, s);
    }

    // Here s runs along the first segment and t along the second. In the opposed pair both end at
    // 1: (1,0,0) against (4,2,0) + (-1,0,0) = (3,2,0), which gives 4 + 4 = 8.
    struct SPair {
        const char* what;
        CVector a0, d0, a1, d1;
        float s, t, distanceSq;
    } const pairs[] = {
        { "crossing at right angles", CVector(-1, 0, 0), CVector(2, 0, 0), CVector(0, -2, 0), CVector(0, 4, 0), 0.5f,
          0.5f, 0 },
        { "skew, one above the other", CVector(0, 0, 0), CVector(4, 0, 0), CVector(1, 2, -1), CVector(0, 0, 2), 0.25f,
          0.5f, 4 },
        { "skew, the least beyond an end", CVector(0, 0, 0), CVector(1, 0, 0), CVector(3, 1, -1), CVector(0, 0, 2), 1,
          0.5f, 5 },
        { "skew, the least beyond the first's end", CVector(0, 0, 0), CVector(1, 0, 0), CVector(2, 0, 1),
          CVector(1, 1, 0), 1, 0, 2 },
        { "skew, the least beyond two sides", CVector(0, 0, 0), CVector(1, 0, 0), CVector(3, 1, 1), CVector(1, 1, 0),
          1, 0, 6 },
        // Parallel: the later, equally near candidates do not replace the
        // first one found.
        { "parallel, overlapping, 1 apart", CVector(0, 0, 0), CVector(2, 0, 0), CVector(1, 1, 0), CVector(2, 0, 0),
          1, 0.5f, 1 },
        { "parallel, end to end", CVector(0, 0, 0), CVector(1, 0, 0), CVector(3, 0, 0), CVector(1, 0, 0), 1, 0, 4 },
        { "parallel, opposed", CVector(0, 0, 0), CVector(1, 0, 0), CVector(4, 2, 0), CVector(-1, 0, 0), 1, 1, 8 },
    };
    for (const SPair& c : pairs) {
        SCOPED_TRACE(c.what);
        float s = -1, t = -1;
        // The tolerances are absolute because some expected values are 0, where a comparison in
        // units of the last place would allow almost no rounding.
        EXPECT_NEAR(c.distanceSq, dt2SGSG(&c.a0.x, &c.d0.x, &c.a1.x, &c.d1.x, &s, &t), 1e-5f);
        EXPECT_NEAR(c.s, s, 1e-6f);
        EXPECT_NEAR(c.t, t, 1e-6f);
    }
}

// The closest point is corner 0 + u * (corner 1 - corner 0) + v * (corner 2 - corner 0). For
// kDistTri that is (4u, 0, 4v), so u = v = 0.25 stands for (1,0,1).
TEST(CollisionDistances, PointsAndTriangles)
{
    // Three corners on one line span no area, so u and v have no unique value. The expected answer
    // is -FLT_MAX, which no real squared distance can be, with u and v left at the caller's -1.
    const SCollisionTri collinear = collisionTri(CVector(0, 0, 0), CVector(1, 0, 0), CVector(3, 0, 0));
    // The triangles are held by reference and both outlive the table. Beside the long side,
    // (3,0,3) is nearest to (2,0,2), the middle of that side: u = v = 0.5 and 1 + 1 = 2.
    struct SCase {
        const char* what;
        const SCollisionTri& tri;
        CVector p;
        float u, v, distanceSq;
    } const cases[] = {
        { "above the middle", kDistTri, CVector(1, 2, 1), 0.25f, 0.25f, 4 },
        { "beyond corner 1", kDistTri, CVector(6, -1, -1), 1, 0, 6 },
        { "beyond corner 2", kDistTri, CVector(-1, 0, 5), 0, 1, 2 },
        { "beside the long side", kDistTri, CVector(3, 0, 3), 0.5f, 0.5f, 2 },
        { "beside side 0", kDistTri, CVector(1, 1, -2), 0.25f, 0, 5 },
        { "on corner 0", kDistTri, CVector(0, 0, 0), 0, 0, 0 },
        { "a collinear triangle", collinear, CVector(1, 1, 1), -1, -1, -FLT_MAX },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        float u = -1, v = -1;
        EXPECT_FLOAT_EQ(c.distanceSq, dt2TRPT(c.tri, &c.p.x, &u, &v));
        EXPECT_FLOAT_EQ(c.u, u) << "unwritten for a degenerate triangle";
        EXPECT_FLOAT_EQ(c.v, v);
    }
}

TEST(CollisionDistances, SegmentsAndTriangles)
{
    const SCollisionTri collinear = collisionTri(CVector(0, 0, 0), CVector(1, 0, 0), CVector(3, 0, 0));
    // Over side 0 the segment reaches (2,1,0) at s = 0.5 and from there on runs at height 1 above
    // the triangle. The later points are equally near, and the expected answer is the first of
    // them.
    struct SCase {
        const char* what;
        const SCollisionTri& tri;
        CVector a, d;
        float u, v, s, distanceSq;
    } const cases[] = {
        { "piercing", kDistTri, CVector(1, 2, 1), CVector(0, -4, 0), 0.25f, 0.25f, 0.5f, 0 },
        // Parallel at height 3 wholly over the triangle: the start, as the
        // end is no nearer.
        { "parallel at height 3", kDistTri, CVector(0.5f, 3, 0.5f), CVector(1, 0, 1), 0.125f, 0.125f, 0, 9 },
        { "ending short of the plane", kDistTri, CVector(1, 3, 1), CVector(0, -1, 0), 0.25f, 0.25f, 1, 4 },
        { "passing the long side", kDistTri, CVector(3, -2, 3), CVector(0, 4, 0), 0.5f, 0.5f, 0.5f, 2 },
        { "crossing over side 0", kDistTri, CVector(2, 1, -2), CVector(0, 0, 4), 0.5f, 0, 0.5f, 1 },
        { "starting at corner 0", kDistTri, CVector(0, 0, 0), CVector(0, 5, 0), 0, 0, 0, 0 },
        { "a point of a segment", kDistTri, CVector(1, 2, 1), CVector(0, 0, 0), 0.25f, 0.25f, 0, 4 },
        { "a collinear triangle", collinear, CVector(1, 2, 1), CVector(0, -4, 0), -1, -1, -1, -FLT_MAX },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        float u = -1, v = -1, s = -1;
        // For the collinear triangle both values are -FLT_MAX, so their difference is 0 and the
        // same check serves, while u, v and s must still hold their -1.
        EXPECT_NEAR(c.distanceSq, dt2TRSG(c.tri, &c.a.x, &c.d.x, &u, &v, &s), 1e-5f);
        EXPECT_NEAR(c.u, u, 1e-6f);
        EXPECT_NEAR(c.v, v, 1e-6f);
        EXPECT_NEAR(c.s, s, 1e-6f);
    }
}

TEST(CollisionDistances, Circles)
{
    // A circle of radius 1 about the origin: its axis y with the resting
    // rotation, x with a quarter turn whose second column is (1, 0, 0).
    const float aboutX[12] = { 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0 };
    const CVector centre(0, 0, 0);
    // On the axis the whole rim is equally near, at 1 + 4 = 5, so there is no single closest point
    // and q is expected to be FLT_MAX in all three components. About x, the point (2,3,0) lies 2
    // along the axis and 2 outside the rim: 4 + 4 = 8.
    struct SPoint {
        const char* what;
        const float* rotation;
        CVector p;
        CVector q;
        float distanceSq;
    } const points[] = {
        { "on the axis", kIdentityPhys, CVector(0, 2, 0), CVector(FLT_MAX, FLT_MAX, FLT_MAX), 5 },
        { "above the rim", kIdentityPhys, CVector(3, 1, 0), CVector(1, 0, 0), 5 },
        { "about x", aboutX, CVector(2, 3, 0), CVector(0, 1, 0), 8 },
    };
    for (const SPoint& c : points) {
        SCOPED_TRACE(c.what);
        float q[3] = { 0, 0, 0 };
        EXPECT_FLOAT_EQ(c.distanceSq, dt2CIPT(&centre.x, c.rotation, 1, c.p.x, c.p.y, c.p.z, q));
        expectNear(c.q, CVector(q[0], q[1], q[2]), 1e-6f);
    }

    // In the aslant case t = 0.26 gives (-0.96, 0.3, 1.28), which is 1.6 from the axis. That is
    // 0.6 outside the rim and 0.3 above it: 0.36 + 0.09 = 0.45. Without a stationary point the
    // expected answer is FLT_MAX, and t keeps the caller's -1.
    struct SSegment {
        const char* what;
        CVector a, d;
        float t;
        CVector q;
        float distanceSq;
    } const segments[] = {
        { "through the rim", CVector(1, 2, 0), CVector(0, -4, 0), 0.5f, CVector(1, 0, 0), 0 },
        // The least found by sampling the segment densely in double.
        { "skew past the rim", CVector(1.5f, -1, 0.5f), CVector(0.5f, 2, 1), 0.31224f,
          CVector(0.8978315f, 0, 0.4403392f), 0.8543269f },
        { "along the axis: no stationary point", CVector(0, -1, 0), CVector(0, 2, 0), -1, CVector(), FLT_MAX },
        // Parallel to the circle's plane and wholly outside the rim: the
        // only stationary point is a double root, over the rim's nearest
        // point.
        { "parallel, beyond the rim", CVector(1.2f, 0.1f, -2), CVector(0, 0, 4), 0.5f, CVector(1, 0, 0), 0.05f },
        { "parallel, beyond the rim, aslant", CVector(-2, 0.3f, 0.5f), CVector(4, 0, 3), 0.26f,
          CVector(-0.6f, 0, 0.8f), 0.45f },
    };
    for (const SSegment& c : segments) {
        SCOPED_TRACE(c.what);
        float q[3] = { 0, 0, 0 }, t = -1;
        EXPECT_NEAR(c.distanceSq, dt2CISG(&centre.x, kIdentityPhys, 1, &c.a.x, &c.d.x, q, &t), 1e-4f);
        // The distance is flat around its least value, so a small error in it goes with a larger
        // one in t. That is why t and q are held less tightly than the distance.
        EXPECT_NEAR(c.t, t, 1e-3f);
        expectNear(c.q, CVector(q[0], q[1], q[2]), 1e-3f);
    }
}

} // namespace
