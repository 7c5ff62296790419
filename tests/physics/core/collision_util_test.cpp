// The physics core's closest points and roots: sphere pairs, lines,
// segments, a segment against a box, a line against a circle, and the real
// roots of quadratics, cubics and quartics, against values worked out by
// hand.
#include "physics/core/collision_util.h"

#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "core/math/vector.h"
#include "support/collision_support.h"
#include "support/math_support.h"

namespace {

// Lifts three consecutive floats, the form in which the tested functions return points, into a
// vector that expectNear and the subtraction below can take. It reads p[0] to p[2], so p must hold
// at least three.
CVector utilTestPoint(const float* p)
{
    return CVector(p[0], p[1], p[2]);
}

TEST(PhysicsRoots, QuadraticsCubicsAndQuartics)
{
    struct SCase {
        const char* what;
        int degree;
        // A quadratic fills three entries and a cubic four. Aggregate initialization zeroes the
        // rest, and the calls below pass just degree + 1 of them.
        float c[5];   // from the constant term up
        float eps;
        // Roots are compared by index, so the solver's order is part of the expectation: x³ - x
        // must give 1, -1, 0, not a sorted list.
        std::vector<float> roots;   // in the order found
    } const cases[] = {
        { "x² - 1", 2, { -1, 0, 1 }, 1e-6f, { -1, 1 } },
        { "(x - 2)²: one root", 2, { 4, -4, 1 }, 1e-6f, { 2 } },
        { "x² + 1: none", 2, { 1, 0, 1 }, 1e-6f, {} },
        { "2x - 4: the linear case", 2, { -4, 2, 0 }, 1e-6f, { 2 } },
        { "no x² and no x: nothing", 2, { 3, 0, 0 }, 1e-6f, {} },
        { "x³ - x", 3, { 0, -1, 0, 1 }, 1e-6f, { 1, -1, 0 } },
        { "x³ - 1", 3, { -1, 0, 0, 1 }, 1e-6f, { 1 } },
        { "2x³ - 2x: scaled to x³ - x", 3, { 0, -2, 0, 2 }, 1e-6f, { 1, -1, 0 } },
        { "(x - 1)²(x + 2): a double root", 3, { 2, -3, 0, 1 }, 1e-6f, { -2, 1, 1 } },
        { "a cubic term within eps: the quadratic", 3, { -1, 0, 1, 1e-7f }, 1e-6f, { -1, 1 } },
        { "x⁴ - 1", 4, { -1, 0, 0, 0, 1 }, 1e-6f, { 1, -1 } },
        { "(x² - 1)(x² - 4)", 4, { 4, 0, -5, 0, 1 }, 1e-6f, { 2, 1, -1, -2 } },
        { "x⁴ + 1: none", 4, { 1, 0, 0, 0, 1 }, 1e-6f, {} },
        { "a quartic term within eps: the cubic", 4, { 0, -1, 0, 1, 1e-7f }, 1e-6f, { 1, -1, 0 } },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        float roots[4] = { 99, 99, 99, 99 };
        // Starts at a count no solver can mean, so a case without roots passes only if the solver
        // itself writes 0.
        int n = -1;
        int found = 0;
        // The degree picks the overload through the number of coefficients passed, so a new degree
        // needs its own branch.
        if (c.degree == 2)
            found = CalcRootA(roots, n, c.c[0], c.c[1], c.c[2], c.eps);
        else if (c.degree == 3)
            found = CalcRootA(roots, n, c.c[0], c.c[1], c.c[2], c.c[3], c.eps);
        else
            found = CalcRootA(roots, n, c.c[0], c.c[1], c.c[2], c.c[3], c.c[4], c.eps);
        // Must stop the test on a mismatch, because the loop below uses n to index both the
        // expected roots and the four-entry array.
        ASSERT_EQ((int)c.roots.size(), n);
        // The return value only says whether there is a root, while n carries the count: x⁴ - 1
        // gives n 2 but returns 1.
        EXPECT_EQ(n > 0 ? 1 : 0, found);
        // The tolerance is wider than eps because a double root magnifies rounding. Near x = 1, (x
        // - 1)²(x + 2) is about 3(x - 1)², so an error of 1.2e-7 in the value shifts the root by
        // sqrt(4e-8) = 2e-4.
        for (int i = 0; i < n; i++)
            EXPECT_NEAR(c.roots[i], roots[i], 2e-4f) << "root " << i;
    }
}

TEST(PhysicsClosestPoints, SpherePairs)
{
    struct SCase {
        const char* what;
        CVector p1;
        float r1;
        CVector p2;
        float r2;
        int contacts;
        CVector position, normal;
        float depth;
    } const cases[] = {
        // Surfaces at x 1 and 0.5: the point midway, the normal towards the
        // first.
        { "overlapping", CVector(0, 0, 0), 1, CVector(1.5f, 0, 0), 1, 1, CVector(0.75f, 0, 0), CVector(-1, 0, 0),
          0.5f },
        { "touching", CVector(0, 2, 0), 1, CVector(0, 0, 0), 1, 1, CVector(0, 1, 0), CVector(0, 1, 0), 0 },
        { "apart", CVector(0, 0, 0), 1, CVector(0, 0, 2.01f), 1, 0, CVector(), CVector(), 0 },
        { "concentric", CVector(1, 2, 3), 1, CVector(1, 2, 3), 0.5f, 1, CVector(1, 2, 3), CVector(1, 0, 0), 1.5f },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        ContactGeom contact = {};
        // Passing the address of x relies on a CVector keeping x, y and z as consecutive floats.
        // The assertion also keeps a wrong count from reaching the comparisons of position and
        // normal.
        ASSERT_EQ(c.contacts, CollideSpheres(&c.p1.x, c.r1, &c.p2.x, c.r2, &contact));
        if (c.contacts == 0)
            continue;
        expectNear(c.position, utilTestPoint(contact.position), 1e-6f);
        expectNear(c.normal, utilTestPoint(contact.normal), 1e-6f);
        // Depth is the sum of the radii less the distance between centres: 1 + 1 - 1.5 = 0.5 when
        // overlapping, and 1 + 0.5 - 0 = 1.5 when concentric, where no direction exists and (1, 0,
        // 0) is expected as the normal.
        EXPECT_NEAR(c.depth, contact.depth, 1e-6f);
    }
}

TEST(PhysicsClosestPoints, LinesAndSegments)
{
    // Lines: crossing at right angles, and parallel (both parameters 0).
    float alpha = 9, beta = 9;
    const float pa[3] = { 0, 0, 0 }, ua[3] = { 1, 0, 0 }, pb[3] = { 2, 1, 5 }, ub[3] = { 0, 0, 1 };
    // The first line runs along x, the second along z through (2, 1, 5). They are nearest at (2,
    // 0, 0) and (2, 1, 0), so alpha is 2 and beta is 0 - 5 = -5: parameters may be negative.
    LineClosestApproach(pa, ua, pb, ub, &alpha, &beta);
    EXPECT_FLOAT_EQ(2.0f, alpha);
    EXPECT_FLOAT_EQ(-5.0f, beta);
    LineClosestApproach(pa, ua, pb, ua, &alpha, &beta);
    EXPECT_EQ(0.0f, alpha);
    EXPECT_EQ(0.0f, beta);

    struct SCase {
        const char* what;
        CVector a1, a2, b1, b2;
        CVector cp1, cp2;   // the closest points
        // Fractions of each segment from its first end: 0.5 on the segment from (0, 0, 0) to (2,
        // 0, 0) is the point (1, 0, 0).
        float s, t;         // their parameters
        float distanceSq;
        bool onePair;       // false: parallel overlapping, many closest pairs
    } const cases[] = {
        { "crossing at the origin", CVector(-1, 0, 0), CVector(1, 0, 0), CVector(0, -1, 0), CVector(0, 1, 0),
          CVector(0, 0, 0), CVector(0, 0, 0), 0.5f, 0.5f, 0, true },
        { "collinear, meeting end to end", CVector(0, 0, 0), CVector(1, 0, 0), CVector(1, 0, 0), CVector(2, 0, 0),
          CVector(1, 0, 0), CVector(1, 0, 0), 1, 0, 0, true },
        { "skew, sides against sides", CVector(0, 0, 0), CVector(2, 0, 0), CVector(1, 1, -1), CVector(1, 1, 1),
          CVector(1, 0, 0), CVector(1, 1, 0), 0.5f, 0.5f, 1, true },
        { "an end against an end", CVector(0, 0, 0), CVector(1, 0, 0), CVector(3, 1, 0), CVector(3, 2, 0),
          CVector(1, 0, 0), CVector(3, 1, 0), 1, 0, 5, true },
        { "an end against a side", CVector(0, 0, 0), CVector(1, 0, 0), CVector(3, -1, 2), CVector(3, 1, 2),
          CVector(1, 0, 0), CVector(3, 0, 2), 1, 0.5f, 8, true },
        { "parallel apart, end to end", CVector(0, 0, 0), CVector(1, 0, 0), CVector(3, 0, 0), CVector(4, 0, 0),
          CVector(1, 0, 0), CVector(3, 0, 0), 1, 0, 4, true },
        { "parallel, opposed", CVector(0, 0, 0), CVector(1, 0, 0), CVector(4, 0, 0), CVector(3, 0, 0),
          CVector(1, 0, 0), CVector(3, 0, 0), 1, 1, 4, true },
        { "parallel, overlapping, 1 apart", CVector(0, 0, 0), CVector(2, 0, 0), CVector(1, 1, 0), CVector(3, 1, 0),
          CVector(1, 0, 0), CVector(1, 1, 0), 0.5f, 0, 1, false },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        float cp1[3], cp2[3];
        ClosestLineSegmentPoints(&c.a1.x, &c.a2.x, &c.b1.x, &c.b2.x, cp1, cp2);
        // The distance is checked for every case, since it is unique even where the closest pair
        // is not.
        EXPECT_NEAR(c.distanceSq, (utilTestPoint(cp1) - utilTestPoint(cp2)).lengthSq(), 1e-5f);
        float s = -1, t = -1;
        EXPECT_NEAR(c.distanceSq, ClosestSegSeg(&c.a1.x, &c.a2.x, &c.b1.x, &c.b2.x, &s, &t), 1e-5f);
        // The parameters are pinned for the overlapping parallel case too, so a change in which of
        // the equally close pairs ClosestSegSeg picks fails here.
        EXPECT_NEAR(c.s, s, 1e-5f);
        EXPECT_NEAR(c.t, t, 1e-5f);
        if (c.onePair) {
            expectNear(c.cp1, utilTestPoint(cp1), 1e-5f);
            expectNear(c.cp2, utilTestPoint(cp2), 1e-5f);
        }
    }
    // The parameters are optional.
    const CVector a(0, 0, 0), b(2, 0, 0), c(1, 1, -1), d(1, 1, 1);
    EXPECT_NEAR(1.0f, ClosestSegSeg(&a.x, &b.x, &c.x, &d.x, nullptr, nullptr), 1e-6f);
}

TEST(PhysicsClosestPoints, SegmentAgainstBox)
{
    // The box: centre at the origin, a quarter turn about z (its x axis
    // along world y), sides 2, 4, 6: it spans x ±2, y ±1, z ±3.
    const float turned[12] = { 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0 };
    const float side[3] = { 2, 4, 6 };
    const CVector centre(0, 0, 0);
    struct SCase {
        const char* what;
        CVector p1, p2;
        const float* rotation;
        CVector onSegment, onBox;
    } const cases[] = {
        // Along x through the box: the first point where it is inside.
        { "through the box", CVector(-5, 0, 0), CVector(5, 0, 0), kIdentityPhys, CVector(-1, 0, 0),
          CVector(-1, 0, 0) },
        { "beside the box", CVector(-3, 2, 0), CVector(3, 2, 0), kIdentityPhys, CVector(-1, 2, 0),
          CVector(-1, 1, 0) },
        { "past a corner", CVector(2, 3, 1.5f), CVector(3, 2, 1.5f), kIdentityPhys, CVector(2.5f, 2.5f, 1.5f),
          CVector(1, 1, 1) },
        { "a turned box", CVector(5, 0, 0), CVector(5, 0, 10), turned, CVector(5, 0, 0), CVector(2, 0, 0) },
        { "a turned box, the far way", CVector(0, 5, 0), CVector(0, 9, 0), turned, CVector(0, 5, 0),
          CVector(0, 1, 0) },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const float sides[3] = { 2, 2, 2 };
        // Compares pointers, not matrices: the 2 x 4 x 6 sides go with the cases that name the
        // turned array itself, and the others get a cube of side 2.
        const float* boxSides = c.rotation == turned ? side : sides;
        float onSegment[3], onBox[3];
        // Past the corner, the segment from (2, 3) to (3, 2) is nearest the edge at (1, 1)
        // halfway, at (2.5, 2.5), and z 1.5 is clamped to 1 on the box. Where a stretch of the
        // segment is equally near, the expected point is the first one met, such as x -1 beside
        // the box.
        ClosestLineBoxPoints(&c.p1.x, &c.p2.x, &centre.x, c.rotation, boxSides, onSegment, onBox);
        expectNear(c.onSegment, utilTestPoint(onSegment), 1e-5f);
        expectNear(c.onBox, utilTestPoint(onBox), 1e-5f);
    }
}

TEST(PhysicsClosestPoints, LinesAgainstACircle)
{
    struct SCase {
        const char* what;
        CVector p, d;
        float r;
        std::vector<float> t;
    } const cases[] = {
        // Through the centre, from both sides of the accurate formula.
        { "through the centre", CVector(-5, 0, 0), CVector(1, 0, 0), 2, { 3, 7 } },
        { "through the centre, starting inside", CVector(-1, 0, 0), CVector(2, 0, 0), 2, { -0.5f, 1.5f } },
        { "tangent", CVector(-5, 2, 0), CVector(1, 0, 0), 2, { 5 } },
        { "missing", CVector(-5, 3, 0), CVector(1, 0, 0), 2, {} },
    };
    const CVector centre(0, 0, 0);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        float t[2] = { 99, 99 };
        // The results are parameters in units of d, on a line without ends. Starting at -1 with d
        // of length 2, -1 + 2t = ±2 gives t -0.5 and 1.5. A tangent must count as one hit, not two
        // equal ones.
        ASSERT_EQ((int)c.t.size(), ClipLineCircle(&c.p.x, &c.d.x, &centre.x, c.r, t));
        for (size_t i = 0; i < c.t.size(); i++)
            EXPECT_NEAR(c.t[i], t[i], 1e-5f);
    }
}

} // namespace
