// The clippers and projections: plane cuts of polygons, segments and
// points with their reject bits, cuts to triangle, box-face, rectangle and
// hull-face prisms (a list never grows past its capacity), hull-face
// segments, the line against a cylinder, and interval projections.
#include "collision/collide_utils.h"

#include <float.h>
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "support/collision_support.h"
#include "support/math_support.h"

namespace {

// Builds an input list whose normals are (0,0,0), (1,0,0), (2,0,0) and so on, so that after a cut
// a normal's x tells which input point it was taken from.
SCollidePointList pointList(const std::vector<CVector>& points)
{
    SCollidePointList list;
    list.count = 0;
    for (size_t i = 0; i < points.size(); i++)
        list.add(points[i], CVector((float)i, 0, 0));   // each normal names its point
    return list;
}

void expectPoints(const std::vector<CVector>& expected, const SCollidePointList& list)
{
    // The loop below indexes the expected points by the list's count, so a differing count has to
    // stop here. The assertion leaves this helper alone; the calling test carries on.
    ASSERT_EQ((int)expected.size(), list.count);
    for (int i = 0; i < list.count; i++) {
        SCOPED_TRACE(testing::Message() << "point " << i);
        expectNear(expected[i], list.point[i], 1e-5f);
    }
}

TEST(CollisionClipping, NormalisingKeepsTheLength)
{
    struct SCase {
        CVector v, unit;
        float length;
    } const cases[] = {
        { CVector(0, 0, 0), CVector(0, 0, 0), 0.0f },
        { CVector(3, 4, 0), CVector(0.6f, 0.8f, 0), 5.0f },
        { CVector(-2, 2, 0), CVector(-0.70710677f, 0.70710677f, 0), sqrtf(8.0f) },
        { CVector(0, 0, -1e30f), CVector(0, 0, -1), 1e30f },   // no overflow
    };
    for (const SCase& c : cases) {
        // collide_Normalize scales its argument in place and returns the length it had, so each
        // case works on a copy. The last case's square, 1e60, is beyond a float, yet the length
        // must come back as 1e30.
        CVector v = c.v;
        EXPECT_FLOAT_EQ(c.length, collide_Normalize(v)) << c.v.x << " " << c.v.y << " " << c.v.z;
        expectNear(c.unit, v, 1e-7f);
    }
}

TEST(CollisionClipping, OnePlaneCutsPolygonsSegmentsAndPoints)
{
    // The plane keeps the points with m·p >= d. For the triangle with m = (1,0,0) and d = 1 only
    // (2,0,0) stays; the edges beside it cross x = 1 at (1,0,0) and (1,1,0), which gives three
    // points. A corner exactly on the plane is kept and also made again by the edge that crosses
    // there, so the result may hold the same point twice.
    const std::vector<CVector> square = { CVector(0, 0, 0), CVector(1, 0, 0), CVector(1, 1, 0), CVector(0, 1, 0) };
    const std::vector<CVector> tri = { CVector(0, 0, 0), CVector(2, 0, 0), CVector(0, 2, 0) };
    struct SCase {
        const char* what;
        std::vector<CVector> points;
        CVector m;
        // The comparison with d has a little slack. Floats near 1000 are about 0.00006 apart, so
        // 999.9999 is held roughly 0.00012 short of the plane and is kept, while 999.9998 is
        // roughly 0.00018 short and is cut.
        float d;
        std::vector<CVector> kept;
    } const cases[] = {
        { "wholly kept, order and all", square, CVector(1, 0, 0), -1.0f, square },
        { "wholly cut", square, CVector(1, 0, 0), 2.0f, {} },
        { "one corner kept: a triangle", tri, CVector(1, 0, 0), 1.0f,
          { CVector(1, 0, 0), CVector(2, 0, 0), CVector(1, 1, 0) } },
        { "through a corner: four points", tri, CVector(1, -1, 0), 0.0f,
          { CVector(0, 0, 0), CVector(2, 0, 0), CVector(1, 1, 0), CVector(0, 0, 0) } },
        { "the first corner cut", tri, CVector(1, 1, 0), 1.0f,
          { CVector(1, 0, 0), CVector(2, 0, 0), CVector(0, 2, 0), CVector(0, 1, 0) } },
        { "a point on the plane", { CVector(5, 0, 0) }, CVector(1, 0, 0), 5.0f, { CVector(5, 0, 0) } },
        { "a point barely beyond a far plane", { CVector(999.9999f, 0, 0) }, CVector(1, 0, 0), 1000.0f,
          { CVector(999.9999f, 0, 0) } },
        { "a point beyond it", { CVector(999.9998f, 0, 0) }, CVector(1, 0, 0), 1000.0f, {} },
        { "a segment: the far end moves", { CVector(0, 0, 0), CVector(2, 0, 0) }, CVector(-1, 0, 0), -1.0f,
          { CVector(0, 0, 0), CVector(1, 0, 0) } },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SCollidePointList list = pointList(c.points);
        // The plane's normal goes in as a pointer to three floats, which relies on x, y and z
        // lying next to each other in CVector.
        clipPolyPln(list, &c.m.x, c.d);
        expectPoints(c.kept, list);
    }
    // The segment's moved end keeps its own normal; a polygon's new points
    // take the normal of the point after them.
    SCollidePointList segment = pointList({ CVector(0, 0, 0), CVector(2, 0, 0) });
    const CVector left(-1, 0, 0);
    clipPolyPln(segment, &left.x, -1.0f);
    EXPECT_EQ(CVector(1, 0, 0), segment.normal[1]);
    SCollidePointList corner = pointList(tri);
    const CVector right(1, 0, 0);
    clipPolyPln(corner, &right.x, 1.0f);
    EXPECT_EQ(CVector(1, 0, 0), corner.normal[0]) << "the entry takes the kept point's";
    EXPECT_EQ(CVector(2, 0, 0), corner.normal[2]) << "the exit takes the cut point's";
}

TEST(CollisionClipping, RejectBitsFollowTheirPoints)
{
    const std::vector<CVector> tri = { CVector(0, 0, 0), CVector(2, 0, 0), CVector(0, 2, 0) };
    const CVector right(1, 0, 0);
    struct SCase {
        const char* what;
        std::vector<CVector> points;
        // A set bit bars the point with that index. Cutting the triangle at x = 1 gives new, kept,
        // new, so with an unflagged edge bits 0 and 2 are set (0x5), and a kept point that was
        // barred adds bit 1 (0x7). With a flagged edge the new points get no bit, and the bits of
        // cut points are dropped: 0x5 becomes 0.
        u32 before;
        bool edgeFlag;
        u32 after;
    } const cases[] = {
        // Kept: point 1 alone, now at index 1 between two new points.
        { "unflagged edge: exactly the new points", tri, 0, false, 0x5 },
        { "unflagged edge, the kept point barred", tri, 0x2, false, 0x7 },
        { "flagged edge: new points allowed", tri, 0x2, true, 0x2 },
        { "flagged edge, a cut point's bit goes with it", tri, 0x5, true, 0x0 },
        { "a segment's moved end barred", { CVector(2, 0, 0), CVector(0, 0, 0) }, 0, false, 0x2 },
        { "a segment's moved end keeps its bit", { CVector(2, 0, 0), CVector(0, 0, 0) }, 0x2, true, 0x2 },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SCollidePointListValid list;
        // Only the base part is assigned, which leaves the mask as it was; it must therefore be
        // set afterwards, before the cut reads it.
        static_cast<SCollidePointList&>(list) = pointList(c.points);
        list.rejectMask = c.before;
        const CVector normalBefore = list.normal[1];
        clipPolyPlnValid(list, &right.x, 1.0f, c.edgeFlag);
        EXPECT_EQ(c.after, list.rejectMask);
        EXPECT_EQ(normalBefore, list.normal[1]) << "the normals are not moved";
    }
}

TEST(CollisionClipping, PrismsOfTrianglesBoxFacesAndRectangles)
{
    const std::vector<CVector> big = { CVector(-10, -10, 0), CVector(10, -10, 0), CVector(10, 10, 0),
                                       CVector(-10, 10, 0) };
    // A face larger than the triangle comes out as the triangle.
    SEdgeTri tri;
    tri.setup(collisionTri(CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 1, 0)));
    SCollidePointList list = pointList(big);
    clipTri(list, tri);
    ASSERT_EQ(3, list.count);
    for (int k = 0; k < 3; k++) {
        bool found = false;
        // The clipper may start its result at any corner, so each vertex is searched for among the
        // three points. The squared distance of 1e-10 allows an error of 1e-5.
        for (int i = 0; i < 3; i++)
            found = found || (list.point[i] - tri.vertex(k)).lengthSq() < 1e-10f;
        EXPECT_TRUE(found) << "vertex " << k;
    }
    // A polygon inside the triangle is left alone and nothing is barred.
    SCollidePointListValid inside;
    static_cast<SCollidePointList&>(inside) =
        pointList({ CVector(0.1f, 0.1f, 0), CVector(0.3f, 0.1f, 0), CVector(0.1f, 0.3f, 0) });
    inside.rejectMask = 0;
    clipTriValid(inside, tri);
    EXPECT_EQ(3, inside.count);
    EXPECT_EQ(0u, inside.rejectMask);

    SCollisionBox box;
    // Full side lengths, so the half extents are 1, 2 and 3. The face across axis 2 is bounded by
    // the other two axes, which gives x within 1 and y within 2 of the centre.
    const float sides[3] = { 2, 4, 6 }, centre[3] = {};
    box.setupPhys(centre, kIdentityPhys, sides);
    list = pointList(big);
    // The polygon lies at z = 0 and the box's faces at z = -3 and 3: the cut uses the prism
    // through the face and does not need the polygon to lie on it.
    clipBoxFace2(list, box, 2);
    expectPoints({ CVector(1, -2, 0), CVector(1, 2, 0), CVector(-1, 2, 0), CVector(-1, -2, 0) }, list);

    SBaseRect rect = { { CVector(0, 0, 0), CVector(1, 0, 0), CVector(1, 1, 0), CVector(0, 1, 0) } };
    list = pointList(big);
    clipRect(list, rect);
    ASSERT_EQ(4, list.count);
    for (int i = 0; i < 4; i++) {
        // A distance of 0.5 from the middle means the coordinate is 0 or 1, whichever corner the
        // list starts with.
        EXPECT_NEAR(0.5f, fabsf(list.point[i].x - 0.5f), 1e-6f) << i;
        EXPECT_NEAR(0.5f, fabsf(list.point[i].y - 0.5f), 1e-6f) << i;
    }

    SSpaceTri space;
    space.setup(tri);
    // A point is inside a wall when normal·p >= offset, and height does not count. Wall 0 stands
    // on y = 0, wall 1 on x + y = 1 and wall 2 on x = 0, so (0.7, 0.7) fails wall 1 alone, its sum
    // being 1.4.
    struct SWall {
        CVector p;
        bool inside[3];
    } const walls[] = {
        { CVector(0.2f, 0.2f, 5), { true, true, true } },
        { CVector(-0.1f, 0.2f, 0), { true, true, false } },
        { CVector(0.7f, 0.7f, 0), { true, false, true } },
    };
    for (const SWall& w : walls)
        for (int e = 0; e < 3; e++)
            EXPECT_EQ(w.inside[e], space.edgePlane[e].normal * w.p >= space.edgePlane[e].offset)
                << w.p.x << " " << w.p.y << " wall " << e;
}

TEST(CollisionClipping, AManySidedFaceCutByManyWallsStaysWithinTheList)
{
    // A 16-sided polygon cut by the 16 walls of a hull face turned half a
    // step: each wall takes one corner and adds two points, which would
    // make 32.
    const float pi = 3.14159265f;
    CVector vertices[16];
    u8 lists[1][16];
    SCollidePointList list;
    list.count = 0;
    // The walls lie at the corner radius times cos(pi/16), so dividing by that cosine puts them at
    // exactly 0.97. The polygon's corners are at distance 1 and stick out of them by 0.03.
    const float faceRadius = 0.97f / cosf(pi / 16);
    for (int k = 0; k < 16; k++) {
        const float a = 2 * pi * k / 16;
        list.add(CVector(cosf(a), sinf(a), 0), CVector(0, 0, 1));
        vertices[k] = CVector(faceRadius * cosf(a + pi / 16), faceRadius * sinf(a + pi / 16), 0);
        lists[0][k] = (u8)k;
    }
    SCollisionConvexHull hull;
    hull.constructorConvexHull();
    // The centre lies half a unit below the face, which puts the face's outer side towards +z. No
    // edges are passed, as this cut needs just the face and its vertex list.
    hull.setupConvexHull(CVector(0, 0, -0.5f), vertices, 16, lists, 1, nullptr, 0);
    // The face planes are made from the hull's vertices and lists, so this has to follow the
    // set-up; the plane handed to the clipper is read from its result.
    hull.setupConvexHullFaces();
    ASSERT_EQ(16, hull.facePlanes[0].vertexCount);
    clipChFace(list, hull.facePlanes[0], lists[0], hull);
    EXPECT_EQ((int)SCollidePointList::kMaxPoints, list.count);
    for (int i = 0; i < list.count; i++) {
        const float a = atan2f(list.point[i].y, list.point[i].x);
        // Inside every wall: within 0.97 of the centre along the nearest
        // wall's normal.
        float worst = 0;
        // The wall normals go all the way round, so the largest projection of a point is never
        // below 0 and starting from 0 hides nothing. A full list must not end the cutting: the
        // points that were kept still have to satisfy the walls that come after.
        for (int k = 0; k < 16; k++) {
            const float n = 2 * pi * k / 16 + pi / 8;
            worst = fmaxf(worst, list.point[i].x * cosf(n) + list.point[i].y * sinf(n));
        }
        EXPECT_LE(worst, 0.97f + 1e-4f) << "point " << i << " at angle " << a;
    }
    hull.destructorConvexHull();
}

TEST(CollisionClipping, SegmentsCutToAHullFace)
{
    SCubeHull cube(CVector(0, 0, 0), 1.0f);
    const int top = 3;
    struct SCase {
        const char* what;
        CVector a, b;
        // Bits 0 to 2 belong to the triangle's edges and bits 3 to 5 to its vertices. 0x11 flags
        // edge 0 and vertex 1, so an end moved along the edge takes bit 0 and the untouched end b
        // takes bit 4; 0x08 flags vertex 0 alone.
        u32 flags;
        bool kept;
        CVector aAfter, bAfter;
        bool aFlag, bFlag;
    } const cases[] = {
        { "from outside in: a moves and takes the edge's flag", CVector(-1, 1, 0.5f), CVector(0.5f, 1, 0.5f), 0x11,
          true, CVector(0, 1, 0.5f), CVector(0.5f, 1, 0.5f), true, true },
        { "wholly inside: the vertices' flags", CVector(0.2f, 1, 0.5f), CVector(0.5f, 1, 0.5f), 0x08, true,
          CVector(0.2f, 1, 0.5f), CVector(0.5f, 1, 0.5f), true, false },
        { "through both sides", CVector(-1, 1, 0.5f), CVector(2, 1, 0.5f), 0x00, true, CVector(0, 1, 0.5f),
          CVector(1, 1, 0.5f), false, false },
        { "wholly outside", CVector(-2, 1, 0.5f), CVector(-1, 1, 0.5f), 0x3F, false, CVector(-2, 1, 0.5f),
          CVector(-1, 1, 0.5f), false, false },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const SCollisionTri tri = collisionTri(c.a, c.b, CVector(0, 1, 5), c.flags);
        CVector a = c.a, b = c.b;
        // Both start true so that a false has to be written by the call. A refused segment clears
        // them too, even with all six bits set.
        bool aFlag = true, bFlag = true;
        EXPECT_EQ(c.kept, clipChSegment(a, b, aFlag, bFlag, tri, 0, top, cube.hull));
        if (c.kept) {
            expectNear(c.aAfter, a, 1e-6f);
            expectNear(c.bAfter, b, 1e-6f);
        }
        EXPECT_EQ(c.aFlag, aFlag);
        EXPECT_EQ(c.bFlag, bFlag);
    }
    // The face form's walls stand 0.01 out.
    CVector a(-0.005f, 1, 0.5f), b(0.5f, 1, 0.5f);
    EXPECT_TRUE(clipChSegment(a, b, top, cube.hull));
    EXPECT_EQ(CVector(-0.005f, 1, 0.5f), a);
    a = CVector(-1, 1, 0.5f);
    EXPECT_TRUE(clipChSegment(a, b, top, cube.hull));
    expectNear(CVector(-0.01f, 1, 0.5f), a, 1e-6f);
    a = CVector(-1, 1, 0.5f), b = CVector(-0.5f, 1, 0.5f);
    EXPECT_FALSE(clipChSegment(a, b, top, cube.hull));
}

TEST(CollisionClipping, LinesThroughACylinder)
{
    // Axis along y from -1 to 1, radius 0.5.
    const CVector p0(0, -1, 0), p1(0, 1, 0);
    SCollisionCylinder cylinder;
    cylinder.setup(&p0.x, &p1.x, 0.5f);
    struct SCase {
        const char* what;
        CVector start, delta;
        // The times come in the order they are found, not sorted: the cap at p1 comes before the
        // other cap and before the side. For the slanted line y = -2 + 4t reaches the top at 0.75,
        // and x = -1 + t reaches the side at 0.5.
        std::vector<float> t;
    } const cases[] = {
        { "along the axis inside: both caps", CVector(0.2f, -5, 0), CVector(0, 10, 0), { 0.6f, 0.4f } },
        { "along the axis outside", CVector(0.6f, -5, 0), CVector(0, 10, 0), {} },
        { "across through the middle", CVector(-5, 0, 0), CVector(10, 0, 0), { 0.45f, 0.55f } },
        { "across above the top", CVector(-5, 1.5f, 0), CVector(10, 0, 0), {} },
        { "in at the side, out at the top", CVector(-1, -2, 0), CVector(1, 4, 0), { 0.75f, 0.5f } },
        { "no length", CVector(0, 0, 0), CVector(0, 0, 0), {} },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const SBaseSeg line = { c.start, c.delta };
        // -9 is no answer of these cases, so an entry the call did not write shows up in the
        // comparison.
        float t[2] = { -9, -9 };
        ASSERT_EQ((int)c.t.size(), clipLnCyl(line, cylinder, t));
        for (size_t i = 0; i < c.t.size(); i++)
            EXPECT_NEAR(c.t[i], t[i], 1e-6f) << i;
    }
}

TEST(CollisionClipping, ProjectionsOntoAnAxis)
{
    float lo, hi;
    const SCollisionTri tri = collisionTri(CVector(0, 0, 0), CVector(3, 1, 0), CVector(-1, 2, 0));
    // The axis is used at its own length: x runs from -1 to 3 and the factor 2 makes that -2 to 6.
    projectTri(tri, 2, 0, 0, lo, hi);
    EXPECT_EQ(-2.0f, lo);
    EXPECT_EQ(6.0f, hi);

    // A base point, a radius and the vector to the other end. Along (1,1,0) the middle projects to
    // 1, half the length adds 1 and the flat ends add 0.5 times sqrt(2 - 1), so the interval is
    // -0.5 to 2.5.
    SBaseTube tube = { CVector(0, 0, 0), 0.5f, CVector(2, 0, 0) };
    struct SCase {
        CVector axis;
        float lo, hi;
    } const tubes[] = {
        { CVector(1, 0, 0), 0.0f, 2.0f },    // flat ends
        { CVector(0, 1, 0), -0.5f, 0.5f },   // the radius
        { CVector(0, 2, 0), -1.0f, 1.0f },   // an axis of length 2
        { CVector(1, 1, 0), 1.0f - (0.5f * sqrtf(1.0f) + 1.0f), 1.0f + (0.5f * sqrtf(1.0f) + 1.0f) },
    };
    for (const SCase& c : tubes) {
        projectTube(tube, c.axis.x, c.axis.y, c.axis.z, lo, hi);
        EXPECT_FLOAT_EQ(c.lo, lo) << c.axis.x << " " << c.axis.y;
        EXPECT_FLOAT_EQ(c.hi, hi) << c.axis.x << " " << c.axis.y;
    }
    // With no length there is no direction to work from, and the radius is not used instead. A
    // caller has to expect lo > hi.
    tube.delta = CVector(0, 0, 0);
    projectTube(tube, 1, 0, 0, lo, hi);
    EXPECT_GT(lo, hi) << "no length: an empty interval";

    SCollisionBox box;
    const float sides[3] = { 2, 4, 6 }, centre[3] = { 1, 0, 0 };
    box.setupPhys(centre, kIdentityPhys, sides);
    // The centre projects to 1 and the half extents 1 and 2 add 3, which gives -2 and 4; the z
    // extent has no part along this axis.
    projectBoxMin(box, CVector(1, 1, 0), lo);
    projectBoxMax(box, CVector(1, 1, 0), hi);
    EXPECT_EQ(-2.0f, lo);
    EXPECT_EQ(4.0f, hi);
}

} // namespace
