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
#include "support/test_support.h"

namespace {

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
        std::vector<SExpectedContact> contacts;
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
        expectContactSet(c.contacts, results, q.resultCount, 1e-3f);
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

namespace {

// A box of half extents h about c, its axes the columns of the rows r.
SCollisionBox collisionBox(const CVector& c, const float* r, float h)
{
    const float pos[3] = { c.x, c.y, c.z };
    const float sides[3] = { 2 * h, 2 * h, 2 * h };
    SCollisionBox box;
    box.setupPhys(pos, r, sides);
    return box;
}

// The unit cube about the origin turned 45° about z: its lowest edge runs
// along z at y = -√½.
void turnCubeAboutZ(SCubeHull& cube)
{
    const float c = 0.70710678f;
    for (CVector& v : cube.vertices) {
        const CVector p = v - CVector(0.5f, 0.5f, 0.5f);
        v = CVector(c * p.x - c * p.y, c * p.x + c * p.y, p.z);
    }
    cube.hull.centre = CVector(0, 0, 0);
    cube.hull.planesValid = 0;
}

}  // namespace

TEST(ConvexHullPenetration, AgainstHulls)
{
    const CVector down(0, -1, 0);
    struct SCase {
        const char* what;
        CVector loA, loB;
        float size;
        int answer;
        std::vector<SExpectedContact> contacts;
    } const cases[] = {
        // b rests 0.1 into a's top, offset: the overlap's corners, at b's face.
        { "face to face", CVector(0, 0, 0), CVector(0.2f, 0.9f, 0.3f), 1.0f, 1,
          { { CVector(0.2f, 0.9f, 0.3f), down, 0.1f },
            { CVector(1, 0.9f, 0.3f), down, 0.1f },
            { CVector(1, 0.9f, 1), down, 0.1f },
            { CVector(0.2f, 0.9f, 1), down, 0.1f } } },
        // 10.5 deep: one contact amid the overlap.
        { "deep face to face", CVector(0, 0, 0), CVector(-6, 19.5f, -9), 30.0f, 1,
          { { CVector(12, 19.5f, 10.5f), down, 10.5f } } },
        { "apart", CVector(0, 0, 0), CVector(0.2f, 1.1f, 0.3f), 1.0f, 0, {} },
        // No centre line and no facing faces: the first edge pair (x by y)
        // gives the z axis, and the faces across it are clipped.
        { "coincident centres", CVector(0, 0, 0), CVector(0, 0, 0), 1.0f, 1,
          { { CVector(0, 0, 0), CVector(0, 0, 1), 1.0f },
            { CVector(1, 0, 0), CVector(0, 0, 1), 1.0f },
            { CVector(1, 1, 0), CVector(0, 0, 1), 1.0f },
            { CVector(0, 1, 0), CVector(0, 0, 1), 1.0f } } },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SCubeHull a(c.loA, c.size), b(c.loB, c.size);
        SCollisionResult results[12];
        CCollisionInfo q;
        q.setResultList(results, 0, 12);
        EXPECT_EQ(c.answer, q.convexHullPenetrateConvexHull(a.hull, b.hull));
        expectContactSet(c.contacts, results, q.resultCount, 1e-3f);
    }
}

TEST(ConvexHullPenetration, AgainstBoxes)
{
    const float c = 0.70710678f;
    const float axisAligned[12] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0 };
    // Turned 45° about x: the top edge runs along x.
    const float turnedAboutX[12] = { 1, 0, 0, 0, 0, c, -c, 0, 0, c, c, 0 };
    const CVector down(0, -1, 0), up(0, 1, 0);
    struct SCase {
        const char* what;
        bool turnHull;   // the hull about z, centred on the origin
        CVector centre;  // of the box, half extent 0.5
        const float* rotation;
        int answer;
        std::vector<SExpectedContact> contacts;
    } const cases[] = {
        // The box sunk 0.1 onto the cube's top: the hull face's part under it.
        { "face to face", false, CVector(0.7f, 1.4f, 0.8f), axisAligned, 1,
          { { CVector(0.2f, 1, 0.3f), down, 0.1f },
            { CVector(1, 1, 0.3f), down, 0.1f },
            { CVector(1, 1, 1), down, 0.1f },
            { CVector(0.2f, 1, 1), down, 0.1f } } },
        { "apart", false, CVector(0.7f, 1.6f, 0.8f), axisAligned, 0, {} },
        // The hull's lowest edge (along z) crosses the box's top edge (along
        // x) 0.05 deep: one contact between the two.
        { "crossing edges", true, CVector(0, -2 * c + 0.05f, 0), turnedAboutX, 1,
          { { CVector(0, -c + 0.025f, 0), up, 0.05f } } },
        { "crossing edges apart", true, CVector(0, -2 * c - 0.05f, 0), turnedAboutX, 0, {} },
    };
    for (const SCase& k : cases) {
        SCOPED_TRACE(k.what);
        SCubeHull cube(CVector(0, 0, 0), 1.0f);
        if (k.turnHull)
            turnCubeAboutZ(cube);
        const SCollisionBox box = collisionBox(k.centre, k.rotation, 0.5f);
        SCollisionResult results[12];
        CCollisionInfo q;
        q.setResultList(results, 0, 12);
        EXPECT_EQ(k.answer, q.convexHullPenetrateBox(cube.hull, box));
        expectContactSet(k.contacts, results, q.resultCount, 1e-3f);
    }
}

// A sphere, a capsule or a plane against the cube from (0, 0, 0) to (1, 1, 1)
// (the plane against the cube from lo with side size).
struct SRoundCase {
    const char* what;
    int shape;   // 0 sphere (a, r), 1 capsule (a to b, r), 2 plane (normal a, w r; cube from b, side size)
    CVector a, b;
    float r, size;
    int answer;
    std::vector<SExpectedContact> contacts;
};

TEST(ConvexHullPenetration, AgainstSpheresCapsulesAndPlanes)
{
    const CVector up(0, 1, 0), down(0, -1, 0);
    const float s3 = 1.0f / sqrtf(3.0f);
    const float c = 0.5f * sqrtf(2.0f);
    const CVector o(0, 0, 0);
    const SRoundCase cases[] = {
        // The centre inside, 0.1 under the top: out through the top, the
        // point on the face at S - n_f (r - depth).
        { "sphere centred inside", 0, CVector(0.5f, 0.9f, 0.5f), o, 0.2f, 0, 1,
          { { CVector(0.5f, 1, 0.5f), down, 0.3f } } },
        { "sphere touching a corner from outside", 0, CVector(1.1f, 1.1f, 1.1f), o, 0.2f, 0, 1,
          { { CVector(1, 1, 1), CVector(-s3, -s3, -s3), 0.2f - 0.1f * sqrtf(3.0f) } } },
        { "sphere over an edge", 0, CVector(1.1f, 1.1f, 0.5f), o, 0.2f, 0, 1,
          { { CVector(1, 1, 0.5f), CVector(-c, -c, 0), 0.2f - 0.1f * sqrtf(2.0f) } } },
        { "sphere beside a face", 0, CVector(0.5f, 0.5f, -0.15f), o, 0.2f, 0, 1,
          { { CVector(0.5f, 0.5f, 0), CVector(0, 0, 1), 0.05f } } },
        { "sphere clear of the corner", 0, CVector(1.15f, 1.15f, 1.15f), o, 0.2f, 0, 0, {} },
        // Lying flat 0.1 deep on the top: its near line clipped to the face.
        { "capsule flat on a face", 1, CVector(0.2f, 1.1f, 0.5f), CVector(0.8f, 1.1f, 0.5f), 0.2f, 0, 1,
          { { CVector(0.2f, 0.9f, 0.5f), down, 0.1f }, { CVector(0.8f, 0.9f, 0.5f), down, 0.1f } } },
        // Standing on the top: one contact under its lower end.
        { "capsule upright on a face", 1, CVector(0.5f, 1.1f, 0.5f), CVector(0.5f, 2, 0.5f), 0.2f, 0, 1,
          { { CVector(0.5f, 0.9f, 0.5f), down, 0.1f } } },
        { "capsule above", 1, CVector(0.2f, 1.3f, 0.5f), CVector(0.8f, 1.3f, 0.5f), 0.2f, 0, 0, {} },
        // Across the top edge along z, level with it: the point on that edge.
        { "capsule across an edge", 1, CVector(1.1f, 1.1f, -1), CVector(1.1f, 1.1f, 2), 0.2f, 0, 1,
          { { CVector(1, 1, 0), CVector(-c, -c, 0), 0.2f - 0.1f * sqrtf(2.0f) } } },
        // A face flat on the plane y = 0, 0.1 under it: its four corners.
        { "face on a plane", 2, up, CVector(0, -0.1f, 0), 0, 1, 1,
          { { CVector(0, -0.1f, 0), up, 0.1f },
            { CVector(1, -0.1f, 0), up, 0.1f },
            { CVector(0, -0.1f, 1), up, 0.1f },
            { CVector(1, -0.1f, 1), up, 0.1f } } },
        // The edge along z at the origin 0.05 under a plane slanting across it.
        { "edge on a plane", 2, CVector(c, c, 0), o, -0.05f, 1, 1,
          { { CVector(0, 0, 0), CVector(c, c, 0), 0.05f }, { CVector(0, 0, 1), CVector(c, c, 0), 0.05f } } },
        { "sunk deeper than 10.05", 2, up, CVector(0, -10.5f, 0), 0, 30, 1,
          { { CVector(0, -10.5f, 0), up, 10.5f } } },
        { "centre below the plane", 2, up, CVector(0, -0.9f, 0), 0, 1, 0, {} },
        { "above the plane", 2, up, CVector(0, 0.1f, 0), 0, 1, 0, {} },
    };
    for (const SRoundCase& k : cases) {
        SCOPED_TRACE(k.what);
        SCubeHull cube(k.shape == 2 ? k.b : o, k.shape == 2 ? k.size : 1.0f);
        SCollisionResult results[12];
        CCollisionInfo q;
        q.setResultList(results, 0, 12);
        int answer;
        if (k.shape == 0) {
            SCollisionSphere sphere;
            sphere.setup(&k.a.x, k.r);
            answer = q.convexHullPenetrateSphere(cube.hull, sphere);
        } else if (k.shape == 1) {
            SCollisionCapsule capsule;
            capsule.setup(&k.a.x, &k.b.x, k.r);
            answer = q.convexHullPenetrateCapsule(cube.hull, capsule);
        } else {
            answer = q.convexHullPenetratePlane(cube.hull, k.a, k.r);
        }
        EXPECT_EQ(k.answer, answer);
        expectContactSet(k.contacts, results, q.resultCount, 1e-3f);
    }
}

TEST(ConvexHullPenetration, RoundShapesAndPlanesAreTimedUnderTheirTags)
{
    SCubeHull cube(CVector(0, 0, 0), 1.0f);
    SCollisionResult results[12];
    CCollisionInfo q;
    q.setResultList(results, 0, 12);
    SCollisionSphere sphere;
    const float centre[3] = { 0.5f, 1.1f, 0.5f };
    sphere.setup(centre, 0.2f);
    EXPECT_EQ(1, profileTagEntriesWhile("CCoInfo_convexHullPenetrateSphere_main",
                                        [&] { q.convexHullPenetrateSphere(cube.hull, sphere); }));
    EXPECT_EQ(1, profileTagEntriesWhile("CCoInfo_convexHullPenetratePlane_main",
                                        [&] { q.convexHullPenetratePlane(cube.hull, CVector(0, 1, 0), 5); }));
    EXPECT_EQ(0, profileTagEntriesWhile("CCoInfo_convexHullIntersectTriangle_main",
                                        [&] { q.convexHullPenetrateSphere(cube.hull, sphere); }));
}
