// The capsule against triangles: its contacts at rest (side and end
// spheres, shared edges), its sweeps against closed forms (a floor, a wall's
// top edge, a wall's apex), the line-against-tube times, and the contact
// point builders of triangle and segment pairs.
#include "collision/collide_capsule.h"

#include <float.h>
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "collision/collide_dist.h"
#include "collision/collision_info.h"
#include "support/collision_support.h"
#include "support/math_support.h"

namespace {

// A large floor at y = 0 facing up, every edge and corner flagged.
const SCollisionTri kCapsuleFloor = collisionTri(CVector(-100, 0, -100), CVector(-100, 0, 100), CVector(100, 0, 0));

// A slope facing up and out of the z = 0 plane: its corner (0, 1, 0) over
// x = 0, its far edge on the floor crossing z = 0 at x = 0.8.
const SCollisionTri kCapsuleSlope = collisionTri(CVector(1.8f, 0, 1), CVector(-0.2f, 0, -1), CVector(0, 1, 0));

struct SCapsuleContact {
    CVector point, normal;
    float depth;
};

void expectContacts(const std::vector<SCapsuleContact>& expected, const SCollisionResult* list, int count)
{
    ASSERT_EQ((int)expected.size(), count);
    for (int i = 0; i < count; i++) {
        SCOPED_TRACE("contact " + std::to_string(i));
        expectNear(expected[i].point, list[i].point, 1e-4f);
        expectNear(expected[i].normal, list[i].normal, 1e-4f);
        EXPECT_NEAR(expected[i].depth, list[i].depth, 1e-4f);
    }
}

TEST(CapsulePenetration, SideAndEndSpheres)
{
    // Edge 0 runs along x at z = 0 from (-5,0,0) to (5,0,0), the triangle
    // lying at z < 0; clear (shared) in the first, flagged in the second.
    const SCollisionTri clearEdge = collisionTri(CVector(-5, 0, 0), CVector(5, 0, 0), CVector(0, 0, -5), 0x3E);
    const SCollisionTri flaggedEdge = collisionTri(CVector(-5, 0, 0), CVector(5, 0, 0), CVector(0, 0, -5), 0x3F);
    // Beside edge 0: 0.2 up and 0.3 out, 0.3606 from it; radius 0.5.
    const CVector out = CVector(0, 0.2f, 0.3f) * (1.0f / sqrtf(0.13f));
    const float besideDepth = 0.5f - sqrtf(0.13f);
    struct SCase {
        const char* what;
        const SCollisionTri& tri;
        CVector p0, p1;
        int answer;
        std::vector<SCapsuleContact> contacts;
    } const cases[] = {
        // Its axis 0.8 r up: the side's two contacts under the ends (the end
        // spheres' two, 0.8 r below the plane, add nothing to their spread).
        { "lying at 0.8 r", kCapsuleFloor, CVector(-1, 0.4f, 0), CVector(1, 0.4f, 0), 1,
          { { CVector(-1, 0, 0), CVector(0, 1, 0), 0.1f }, { CVector(1, 0, 0), CVector(0, 1, 0), 0.1f } } },
        // The side's nearest point is the axis' end: the end sphere answers,
        // its contact 0.3 below the plane.
        { "standing", kCapsuleFloor, CVector(0, 0.3f, 0), CVector(0, 2.3f, 0), 1,
          { { CVector(0, -0.3f, 0), CVector(0, 1, 0), 0.2f } } },
        { "its middle behind the plane", kCapsuleFloor, CVector(0, 0.3f, 0), CVector(0, -1, 0), 0, {} },
        { "above the plane", kCapsuleFloor, CVector(0, 0.6f, 0), CVector(3, 0.7f, 0), 0, {} },
        // Through the plane at (0.2, 0, 0), 0.1 along the axis: the side's
        // contact there, and the first end's from behind the plane.
        { "tilted through the plane", kCapsuleFloor, CVector(0, -0.2f, 0), CVector(2, 1.8f, 0), 1,
          { { CVector(0.2f, 0, 0), CVector(0, 1, 0), 0.5f }, { CVector(0, 0.2f, 0), CVector(0, 1, 0), 0.7f } } },
        // Along a clear edge outside the triangle: the two ends of the part of
        // the edge beside the axis (the end spheres' own contacts are the
        // same ones).
        { "beside a clear edge", clearEdge, CVector(-2, 0.2f, 0.3f), CVector(2, 0.2f, 0.3f), 1,
          { { CVector(-2, 0, 0), out, besideDepth }, { CVector(2, 0, 0), out, besideDepth } } },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SCollisionResult list[12];
        CCollisionInfo q;
        q.setupCapsule(c.p0, c.p1, 0.5f);
        q.setResultList(list, 0, 12);
        EXPECT_EQ(c.answer, q.capsulePenetrateTriangle(q.primitive.capsule, c.tri));
        expectContacts(c.contacts, list, q.resultCount);
    }

    // The contacts each part makes for the capsule lying at 0.8 r: two from
    // the side, one from each end sphere; all with normal n and depth 0.2 r.
    SCollisionResult list[12];
    CCollisionInfo q;
    q.setupCapsule(CVector(-1, 0.4f, 0), CVector(1, 0.4f, 0), 0.5f);
    q.setResultList(list, 0, 12);
    EXPECT_EQ(0, q.tubePenetrateTriangle_Parallel(q.primitive.capsule, kCapsuleFloor));
    expectContacts({ { CVector(-1, 0, 0), CVector(0, 1, 0), 0.1f }, { CVector(1, 0, 0), CVector(0, 1, 0), 0.1f } },
                   list, q.resultCount);
    for (float x : { -1.0f, 1.0f }) {
        q.setResultList(list, 0, 12);
        const CVector end(x, 0.4f, 0);
        float u, v;
        const float d2 = dt2TRPT(kCapsuleFloor, &end.x, &u, &v);
        EXPECT_EQ(1, q.capsulePenetrateTriangle_SphereInternal(&end.x, 0.5f, kCapsuleFloor, d2, u, v));
        expectContacts({ { CVector(x, -0.4f, 0), CVector(0, 1, 0), 0.1f } }, list, q.resultCount);
    }
    // Beside a flagged edge the side makes nothing (the end spheres still
    // answer for the edge's own triangle).
    q.setupCapsule(CVector(-2, 0.2f, 0.3f), CVector(2, 0.2f, 0.3f), 0.5f);
    q.setResultList(list, 0, 12);
    EXPECT_EQ(1, q.tubePenetrateTriangle_Parallel(q.primitive.capsule, flaggedEdge));
    EXPECT_EQ(0, q.resultCount);
    EXPECT_EQ(0, q.tubePenetrateTriangle_Parallel(q.primitive.capsule, clearEdge));
    EXPECT_EQ(2, q.resultCount);
}

TEST(CapsulePenetration, ASharedEdgeAnswersOnce)
{
    // Two coplanar triangles sharing the unflagged edge x = 0; a capsule
    // standing with its lower end over that edge: one of the two makes the
    // contact. The list drivers take the physics capsule there.
    const SCollisionTri pair[2] = {
        collisionTri(CVector(0, 0, -5), CVector(-10, 0, 0), CVector(0, 0, 5), 0x3B),
        collisionTri(CVector(0, 0, 5), CVector(10, 0, 0), CVector(0, 0, -5), 0x3B),
    };
    const float upright[12] = { 1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0 };   // body z along world y
    const CVector position(0, 1.3f, 1);
    SCollisionResult list[12];
    CCollisionInfo q;
    q.setupCapsulePhys(&position.x, upright, 2, 0.5f);
    q.setResultList(list, 0, 12);
    EXPECT_TRUE(q.intersectTriListPhys(pair, 2));
    ASSERT_EQ(1, q.resultCount);
    EXPECT_EQ(&pair[1], list[0].hitTri) << "the edge runs from the larger corner to the smaller in the first";
    expectNear(CVector(0, -0.3f, 1), list[0].point);
    expectNear(CVector(0, 1, 0), list[0].normal);
}

// The earlier root of a t² + b t + c, in double.
double capsuleEarlierRoot(double a, double b, double c)
{
    return (-b - sqrt(b * b - 4 * a * c)) / (2 * a);
}

struct SCapsuleSweepCase {
    std::string what;
    const SCollisionTri* tri;
    CVector p0, p1;
    float radius;
    CVector motion;
    double t;   // the first touch, worked out in closed form
    CVector point, normal;
};

TEST(CapsuleSweeps, AgreeWithClosedForms)
{
    // A wall at z = 0 facing +z with its top edge along x at y = 0 (edge 0),
    // and a wall whose apex is the origin.
    const SCollisionTri wall = collisionTri(CVector(10, 0, 0), CVector(-10, 0, 0), CVector(0, -10, 0));
    const SCollisionTri apexWall = collisionTri(CVector(0, 0, 0), CVector(-10, -10, 0), CVector(10, -10, 0));

    std::vector<SCapsuleSweepCase> cases;
    // The floor: the lower end sphere comes within r of it (the first end
    // when both are as low).
    for (float r : { 0.3f, 0.5f })
        for (float h : { 2.0f, 3.0f })
            for (float tilt : { 0.0f, 25.0f, -40.0f })
                for (const CVector& m : { CVector(0, -4, 0), CVector(1, -4, -0.5f) }) {
                    const CVector p0(0.2f, h, 0.1f);
                    const CVector p1 = p0 + CVector(cosf(tilt * kDegree), sinf(tilt * kDegree), 0) * 1.8f;
                    const CVector& low = p1.y < p0.y ? p1 : p0;
                    const double t = ((double)low.y - r) / 4.0;
                    cases.push_back({ "floor r " + std::to_string(r) + " tilt " + std::to_string(tilt), &kCapsuleFloor,
                                      p0, p1, r, m, t, low + m * (float)t - CVector(0, r, 0), CVector(0, 1, 0) });
                }
    // The wall's top edge: a capsule leaning over it, its axis crossing
    // y = 0 at z = zc, moving at the wall. Its side meets the edge when the
    // two lines are r apart: zc cos(lean) = r.
    for (float lean : { 10.0f, 30.0f, 45.0f })
        for (float r : { 0.3f, 0.5f })
            for (float zc : { 2.0f, 3.0f }) {
                const float c = cosf(lean * kDegree), s = sinf(lean * kDegree);
                const CVector up(0, c, -s), crossing(0.5f, 0, zc);
                const double t = (zc - (double)r / c) / 4.0;
                cases.push_back({ "edge lean " + std::to_string(lean) + " r " + std::to_string(r), &wall,
                                  crossing - up, crossing + up * 1.2f, r, CVector(0, 0, -4), t, CVector(0.5f, 0, 0),
                                  CVector(0, s, c) });
            }
    // The apex: a level capsule passing h above it; its side meets the apex
    // when the axis is r from it, z = sqrt(r² - h²).
    for (float r : { 0.5f, 1.0f })
        for (float h : { 0.2f, 0.6f })
            for (float z0 : { 2.0f, 3.0f }) {
                const float height = h * r;
                const double z = sqrt((double)r * r - (double)height * height);
                cases.push_back({ "apex r " + std::to_string(r) + " h " + std::to_string(height), &apexWall,
                                  CVector(-1, height, z0), CVector(1, height, z0), r, CVector(0, 0, -4),
                                  (z0 - z) / 4.0, CVector(0, 0, 0), CVector(0, height, (float)z) * (1.0f / r) });
            }
    // A capsule's end sphere past the floor's outer edge, as a sphere would
    // meet it: the capsule standing, its lower end 0.2 r above the plane and
    // sinking too slowly to bring its side down to the edge.
    const SCollisionTri edgeTri = collisionTri(CVector(0, 0, -10), CVector(-10, 0, 0), CVector(0, 0, 10));
    for (float r : { 0.5f, 1.0f }) {
        const CVector c(3, 0.2f * r, 1.5f), m(-4, -0.1f * r, 0);
        const double t = capsuleEarlierRoot((double)m.x * m.x + (double)m.y * m.y,
                                            2.0 * ((double)c.x * m.x + (double)c.y * m.y),
                                            (double)c.x * c.x + (double)c.y * c.y - (double)r * r);
        const CVector at = c + m * (float)t;
        cases.push_back({ "end sphere over an edge r " + std::to_string(r), &edgeTri, c, c + CVector(0, 2, 0), r, m,
                          t, CVector(0, 0, 1.5f), CVector(at.x, at.y, 0) * (1.0f / r) });
    }
    // Sinking faster, its side comes down past the edge first: the axis is r
    // from the edge's line once it is r away across it.
    cases.push_back({ "side sinking past an edge", &edgeTri, CVector(3, 0.1f, 1.5f), CVector(3, 2.1f, 1.5f), 0.5f,
                      CVector(-4, -0.2f, 0), 0.625, CVector(0, 0, 1.5f), CVector(1, 0, 0) });

    // A slope whose top corner stands 1 above the far edge's crossing: a
    // level capsule falling onto it meets the corner (its axis 1 + r high)
    // well before its side comes down to the edge (r high).
    cases.push_back({ "a corner before a lower edge", &kCapsuleSlope, CVector(-2, 3, 0), CVector(2, 3, 0), 0.25f,
                      CVector(0, -4, 0), 1.75 / 4.0, CVector(0, 1, 0), CVector(0, 1, 0) });

    for (const SCapsuleSweepCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCollisionInfo q;
        q.setupCapsule(c.p0, c.p1, c.radius, c.motion);
        expectSweepAnswer(q, *c.tri, c.t, c.point, c.normal);
    }
}

TEST(CapsuleSweeps, TheEarliestFaceWinsInEitherOrder)
{
    // The slope's corner is met at 0.4375 and its lower edge at 0.6875; a
    // small floor beside it is met at 0.5. Whichever face comes first, the
    // list's answer is the corner.
    const SCollisionTri floor =
        collisionTri(CVector(-1.9f, 0.75f, -0.2f), CVector(-1.9f, 0.75f, 0.2f), CVector(-1.5f, 0.75f, 0.2f));
    const SCollisionTri orders[2][2] = { { floor, kCapsuleSlope }, { kCapsuleSlope, floor } };
    for (const auto& list : orders) {
        CCollisionInfo q;
        q.setupCapsule(CVector(-2, 3, 0), CVector(2, 3, 0), 0.25f, CVector(0, -4, 0));
        ASSERT_TRUE(q.intersectTriList(list, 2));
        EXPECT_NEAR(0.4375, q.t, 1e-5) << (&list[0] == orders[0] ? "the floor first" : "the slope first");
        expectNear(CVector(0, 1, 0), q.getResult().point, 1e-4f);
    }
}

TEST(CapsuleSweeps, AwayOrOutOfReach)
{
    struct SCase {
        const char* what;
        CVector p0, p1, motion;
        bool hit;
    } const cases[] = {
        { "falling onto the floor", CVector(0, 2, 0), CVector(1, 2, 0), CVector(0, -4, 0), true },
        { "moving away from the floor", CVector(0, 2, 0), CVector(1, 2, 0), CVector(0, 4, 0), false },
        { "moving along it", CVector(0, 2, 0), CVector(1, 2, 0), CVector(4, 0, 0), false },
        { "falling short of it", CVector(0, 6, 0), CVector(1, 6, 0), CVector(0, -4, 0), false },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCollisionInfo q;
        q.setupCapsule(c.p0, c.p1, 0.5f, c.motion);
        EXPECT_EQ(c.hit, q.capsuleSweepTriangle(q.primitive.capsule, kCapsuleFloor) != 0);
    }
    // The floor wholly beyond one face of the reject box (raised by hand
    // above it): the corners' outcodes alone turn it away, though the
    // capsule falls onto it.
    CCollisionInfo q;
    q.setupCapsule(CVector(0, 2, 0), CVector(1, 2, 0), 0.5f, CVector(0, -4, 0));
    q.rejectBox.min.y = 0.01f;
    EXPECT_EQ(0, q.capsuleSweepTriangle(q.primitive.capsule, kCapsuleFloor));
    EXPECT_EQ(1.00001f, q.t);
}

TEST(CapsuleTubes, LineTimesAgainstTheCylinder)
{
    SCollisionTube tube;
    const CVector a(0, 0, 0), b(4, 0, 0);
    tube.setup(&a.x, &b.x, 0.5f);
    struct SCase {
        const char* what;
        float r;
        CVector p, d;
        bool meets;
        float t0, t1;
    } const cases[] = {
        { "across the axis", 0, CVector(2, 2, 0), CVector(0, -1, 0), true, 1.5f, 2.5f },
        { "across, with a radius of its own", 0.5f, CVector(2, 2, 0), CVector(0, -1, 0), true, 1, 3 },
        { "grazing", 0, CVector(2, -3, 0.5f), CVector(0, 1, 0), true, 3, -FLT_MAX },
        { "along the axis", 0, CVector(2, 0.2f, 0), CVector(1, 0, 0), false, 0, 0 },
        { "passing wide", 0, CVector(2, -3, 0.6f), CVector(0, 1, 0), false, 0, 0 },
        { "a negative radius", -0.1f, CVector(2, 2, 0), CVector(0, -1, 0), false, 0, 0 },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        float t0 = 0, t1 = 0;
        ASSERT_EQ(c.meets, contactTubeLn(tube, c.r, c.p, c.d, t0, t1));
        if (c.meets) {
            EXPECT_FLOAT_EQ(c.t0, t0);
            EXPECT_FLOAT_EQ(c.t1, t1);
        }
    }
    // A tube of no length meets nothing.
    tube.setup(&a.x, &a.x, 0.5f);
    float t0, t1;
    EXPECT_FALSE(contactTubeLn(tube, 0, CVector(0, 2, 0), CVector(0, -1, 0), t0, t1));
}

TEST(CapsuleContactSets, TrianglesAndSegments)
{
    // a: in the plane y = 0, spanning x -3..3, facing up.
    const SEdgeTri a = edgeTri(CVector(-3, 0, -3), CVector(-3, 0, 3), CVector(3, 0, 0));
    struct STriCase {
        const char* what;
        SEdgeTri b;
        std::vector<CVector> points;   // in any order
        CVector normal;
    } const triCases[] = {
        // Standing in z = 0 across a's plane like the blades of scissors.
        { "scissors", edgeTri(CVector(-1, -1, 0), CVector(1, -1, 0), CVector(0, 2, 0)),
          { CVector(2.0f / 3, 0, 0), CVector(-2.0f / 3, 0, 0) }, CVector(0, 0, 1) },
        { "scissors reaching past a", edgeTri(CVector(-5, -1, 0), CVector(5, -1, 0), CVector(0, 2, 0)),
          { CVector(3, 0, 0), CVector(-3, 0, 0) }, CVector(0, 0, 1) },
        { "a corner of b on a's plane", edgeTri(CVector(0, 0, 0), CVector(1, 2, 0), CVector(-1, 2, 0)),
          { CVector(0, 0, 0) }, CVector(0, -1, 0) },
        { "coplanar, overlapping", edgeTri(CVector(-1, 0, -1), CVector(-1, 0, 1), CVector(5, 0, 0)),
          { CVector(-1, 0, -1), CVector(-1, 0, 1), CVector(2, 0, 0.5f), CVector(3, 0, 0), CVector(2, 0, -0.5f) },
          CVector(0, 1, 0) },
        { "a plane that passes b by", edgeTri(CVector(-1, 1, 0), CVector(1, 1, 0), CVector(0, 2, 0)), {},
          CVector() },
    };
    for (const STriCase& c : triCases) {
        SCOPED_TRACE(c.what);
        SCollidePointList list;
        list.count = 7;   // overwritten
        contactTriTri(list, a, c.b);
        ASSERT_EQ((int)c.points.size(), list.count);
        for (const CVector& p : c.points) {
            bool found = false;
            for (int i = 0; i < list.count; i++)
                found |= (list.point[i] - p).lengthSq() < 1e-8f;
            EXPECT_TRUE(found) << p.x << " " << p.y << " " << p.z;
        }
        for (int i = 0; i < list.count; i++)
            expectNear(c.normal, list.normal[i], 1e-6f);
    }

    struct SSegCase {
        const char* what;
        SBaseSeg a, b;
        std::vector<CVector> points;   // in order
        CVector normal;
    } const segCases[] = {
        { "crossing, one above the other", { CVector(-1, 0, 0), CVector(2, 0, 0) }, { CVector(0, -1, 1), CVector(0, 2, 0) },
          { CVector(0, 0, 1) }, CVector(0, 0, 1) },
        { "crossing at a slant", { CVector(0, 0, 0), CVector(3, 0, 0) }, { CVector(2, -1, -1), CVector(0, 4, 4) },
          { CVector(2, 0, 0) }, CVector(0, -0.7071068f, 0.7071068f) },
        { "parallel, overlapping by half", { CVector(0, 0, 0), CVector(2, 0, 0) }, { CVector(1, 0.5f, 0), CVector(2, 0, 0) },
          { CVector(1, 0, 0), CVector(2, 0, 0) }, CVector(0, 0, 0) },
        { "parallel, apart", { CVector(0, 0, 0), CVector(2, 0, 0) }, { CVector(3, 0.5f, 0), CVector(2, 0, 0) }, {},
          CVector() },
    };
    for (const SSegCase& c : segCases) {
        SCOPED_TRACE(c.what);
        SCollidePointList list;
        list.count = 7;
        contactSgSg(list, c.a, c.b);
        ASSERT_EQ((int)c.points.size(), list.count);
        for (int i = 0; i < list.count; i++) {
            expectNear(c.points[i], list.point[i], 1e-5f);
            expectNear(c.normal, list.normal[i], 1e-6f);
        }
    }
    // b running along the plane through a that holds c: no point.
    SCollidePointList list;
    contactSgPln(list, { CVector(0, 0, 0), CVector(1, 0, 0) }, { CVector(0, 1, 2), CVector(1, 1, 0) }, 0, 1, 0);
    EXPECT_EQ(0, list.count);
}

} // namespace
