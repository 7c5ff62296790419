// The box against triangles: its penetration contacts lying flat, tilted,
// on a corner, behind the plane and across an inner edge, the whole-list
// loop, and its sweep onto a floor; the edge builders it shares.
#include <float.h>
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "collision/collide_gjk.h"
#include "collision/collision_info.h"
#include "support/collision_support.h"
#include "support/math_support.h"

namespace {

// A large floor at y = 0 facing up, every edge and corner flagged.
const SCollisionTri kBoxFloor = collisionTri(CVector(-100, 0, -100), CVector(-100, 0, 100), CVector(100, 0, 0));

// A box of half extents 0.5 with the given axes.
SCollisionBox unitBox(const CVector& centre, const CVector& u0, const CVector& u1, const CVector& u2)
{
    SCollisionBox box;
    box.axis[0] = u0;
    box.axis[1] = u1;
    box.axis[2] = u2;
    for (float& e : box.halfExtent)
        e = 0.5f;
    box.centre = centre;
    return box;
}

const CVector kX(1, 0, 0), kY(0, 1, 0), kZ(0, 0, 1);

TEST(BoxPenetration, ContactsAgainstClosedForms)
{
    // Turned 0.05 about z: the bottom corners at 0.4 - 0.5 cos a ± 0.5 sin a.
    const float a = 0.05f, ca = cosf(a), sa = sinf(a);
    const CVector tu0(ca, sa, 0), tu1(-sa, ca, 0);
    const float low = 0.4f - 0.5f * ca - 0.5f * sa, high = 0.4f - 0.5f * ca + 0.5f * sa;
    const CVector bottom = CVector(0, 0.4f, 0) - tu1 * 0.5f;
    // A corner straight down: the three axes sum to sqrt 3 along y.
    const float r2 = sqrtf(2.0f), r3 = sqrtf(3.0f), r6 = sqrtf(6.0f);
    const CVector cu0(r2 / r3, 1 / r3, 0), cu1(-1 / r6, 1 / r3, 1 / r2), cu2(-1 / r6, 1 / r3, -1 / r2);
    const float cornerDepth = 0.5f * r3 - 0.8f;
    // Edge 0 runs from z = 100 to z = -100 along x = 0, the triangle at x < 0;
    // the box reaches 0.05 over it and 0.3 below it.
    const SCollisionTri edgeTri = collisionTri(CVector(0, 0, 100), CVector(0, 0, -100), CVector(-100, 0, 0));
    SCollisionTri innerEdgeTri = edgeTri;
    innerEdgeTri.flags = 0x3E;
    struct SCase {
        const char* what;
        SCollisionBox box;
        const SCollisionTri& tri;
        int answer;
        std::vector<SExpectedContact> contacts;
    } const cases[] = {
        { "flat, 0.1 deep", unitBox(CVector(0, 0.4f, 0), kX, kY, kZ), kBoxFloor, 1,
          { { CVector(0.5f, -0.1f, 0.5f), kY, 0.1f },
            { CVector(0.5f, -0.1f, -0.5f), kY, 0.1f },
            { CVector(-0.5f, -0.1f, -0.5f), kY, 0.1f },
            { CVector(-0.5f, -0.1f, 0.5f), kY, 0.1f } } },
        // Each bottom corner with its own depth, none deeper than the box.
        { "slightly turned", unitBox(CVector(0, 0.4f, 0), tu0, tu1, kZ), kBoxFloor, 1,
          { { bottom + tu0 * 0.5f + kZ * 0.5f, kY, -high },
            { bottom + tu0 * 0.5f - kZ * 0.5f, kY, -high },
            { bottom - tu0 * 0.5f - kZ * 0.5f, kY, -low },
            { bottom - tu0 * 0.5f + kZ * 0.5f, kY, -low } } },
        { "its centre behind the plane", unitBox(CVector(0, -0.1f, 0), kX, kY, kZ), kBoxFloor, 0, {} },
        { "above the plane", unitBox(CVector(0, 0.6f, 0), kX, kY, kZ), kBoxFloor, 0, {} },
        { "on a corner", unitBox(CVector(1, 0.8f, 2), cu0, cu1, cu2), kBoxFloor, 1,
          { { CVector(1, 0.8f - 0.5f * r3, 2), kY, cornerDepth } } },
        // The least way out is sideways over the edge: the edge's part inside
        // the box, each end 0.05 deep along +x.
        { "across an outer edge", unitBox(CVector(0.45f, 0.2f, 0), kX, kY, kZ), edgeTri, 1,
          { { CVector(0, 0, 0.5f), kX, 0.05f }, { CVector(0, 0, -0.5f), kX, 0.05f } } },
        // An inner edge never pushes sideways: the bottom face's corners over
        // the triangle, along its normal, as deep as the least way out.
        { "across an inner edge", unitBox(CVector(0.45f, 0.2f, 0), kX, kY, kZ), innerEdgeTri, 1,
          { { CVector(-0.05f, -0.3f, 0.5f), kY, 0.05f }, { CVector(-0.05f, -0.3f, -0.5f), kY, 0.05f } } },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SCollisionResult list[12];
        CCollisionInfo q;
        q.setResultList(list, 0, 12);
        EXPECT_EQ(c.answer, q.boxPenetrateTriangle(c.box, c.tri));
        expectContactSet(c.contacts, list, q.resultCount, 1e-4f);
    }
}

TEST(BoxPenetration, DeepestCornerBesideTheTriangle)
{
    // A long thin triangle along x under a box turned 0.3 about x and 0.2
    // about z, its lowest corner 0.05 below the floor: that corner lies
    // beside the triangle, so the contact is the deepest point of the box's
    // faces over it: one contact, in the triangle's prism, on the box's
    // surface, as deep as it lies below the floor.
    // Its edges are inner ones (a piece of a larger floor), so no edge
    // pushes the box sideways.
    const SCollisionTri tri = collisionTri(CVector(-3, 0, -0.3f), CVector(-3, 0, 0.3f), CVector(3, 0, 0), 0x38);
    const float ax = 0.3f, az = 0.2f;
    const CVector u0(cosf(az), sinf(az), 0);
    const CVector u1 = CVector(-sinf(az), cosf(az), 0) * cosf(ax) + kZ * sinf(ax);
    const CVector u2 = u0.crossProduct(u1);
    const float kSink = 0.2f;
    const float reach = 0.5f * (fabsf(u0.y) + fabsf(u1.y) + fabsf(u2.y));
    const SCollisionBox box = unitBox(CVector(0, reach - kSink, 0), u0, u1, u2);
    SCollisionResult list[12];
    CCollisionInfo q;
    q.setResultList(list, 0, 12);
    ASSERT_EQ(1, q.boxPenetrateTriangle(box, tri));
    ASSERT_EQ(1, q.resultCount);
    const CVector p = list[0].point;
    expectNear(kY, list[0].normal, 1e-5f);
    // (It may lie on the triangle's border: nudged a hair towards the middle.)
    const CVector middle = (tri.v0 + tri.v1 + tri.v2) * (1.0f / 3.0f);
    const CVector onFloor(p.x, 0, p.z);
    EXPECT_TRUE(tri.containsPoint(onFloor + (middle - onFloor) * 1e-3f));
    EXPECT_EQ(0, box.containsPoint(p));
    // No deeper than it lies, nor than the least way out.
    EXPECT_LE(list[0].depth, -p.y + 1e-5f);
    EXPECT_GT(list[0].depth, 0.0f);
    EXPECT_LT(-p.y, kSink);
}

TEST(BoxPenetration, TriangleListAndSweep)
{
    // The flat box on the floor and 0.05 into a wall at x = 0.45 facing -x:
    // the floor's four corners, then the wall's contacts pushing it along
    // -x; the floor's alone with stopAtFirstHit.
    const SCollisionTri tris[2] = { kBoxFloor, collisionTri(CVector(0.45f, -100, -100), CVector(0.45f, -100, 100),
                                                            CVector(0.45f, 100, 0)) };
    const SCollisionBox flat = unitBox(CVector(0, 0.4f, 0), kX, kY, kZ);
    for (bool stop : { false, true }) {
        SCOPED_TRACE(stop);
        SCollisionResult list[12];
        CCollisionInfo q;
        q.setResultList(list, 0, 12);
        q.stopAtFirstHit = stop;
        EXPECT_EQ(1, q.boxPenetrateTriList(flat, tris, 2));
        if (stop) {
            EXPECT_EQ(4, q.resultCount);
        } else {
            ASSERT_GT(q.resultCount, 4);
            expectNear(CVector(-1, 0, 0), list[q.resultCount - 1].normal, 1e-5f);
            EXPECT_NEAR(0.05f, list[q.resultCount - 1].depth, 1e-5f);
        }
    }

    // Dropped 1 onto the floor from 0.5 above it: it meets the floor half
    // way, and the rest of the motion drives its four bottom corners 0.5 in.
    struct SCase {
        const char* what;
        float y;
        CVector motion;
        int answer;
        std::vector<SExpectedContact> contacts;
    } const cases[] = {
        { "falling onto the floor", 1.0f, CVector(0, -1, 0), 1,
          { { CVector(0.5f, 0, 0.5f), kY, 0.5f },
            { CVector(0.5f, 0, -0.5f), kY, 0.5f },
            { CVector(-0.5f, 0, -0.5f), kY, 0.5f },
            { CVector(-0.5f, 0, 0.5f), kY, 0.5f } } },
        { "falling short of it", 2.0f, CVector(0, -1, 0), 0, {} },
        // Already 0.1 in at the start: the penetration test's contacts.
        { "starting in contact", 0.4f, CVector(0, -1, 0), 1,
          { { CVector(0.5f, -0.1f, 0.5f), kY, 0.1f },
            { CVector(0.5f, -0.1f, -0.5f), kY, 0.1f },
            { CVector(-0.5f, -0.1f, -0.5f), kY, 0.1f },
            { CVector(-0.5f, -0.1f, 0.5f), kY, 0.1f } } },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SCollisionResult list[12];
        CCollisionInfo q;
        const float sides[3] = { 1, 1, 1 };
        const float position[4] = { 0, c.y, 0, 0 };
        q.setupBoxHintPhys(position, kIdentityPhys, sides, c.motion.x, c.motion.y, c.motion.z);
        q.setResultList(list, 0, 12);
        EXPECT_EQ(c.answer, q.boxSweepTriangle(q.primitive.box, kBoxFloor));
        expectContactSet(c.contacts, list, q.resultCount, 1e-4f);
        for (int i = 0; i < q.resultCount && c.y == 1.0f; i++)
            EXPECT_NEAR(0.5f, list[i].tIn, 1e-5f);
    }
}

TEST(BoxEdgeBuilders, ClippedEdgeAndEdgePair)
{
    // A box edge along x, 0.1 below the floor, clipped to a triangle that
    // spans x in [-1, 1] at z = 0: one contact at each clipped end; with
    // edge 2 (the one the segment leaves through at x = -1... ) disabled the
    // end cut there makes none.
    const SCollisionTri tri = collisionTri(CVector(-1, 0, -1), CVector(-1, 0, 1), CVector(1, 0, 0));
    struct SCase {
        const char* what;
        u32 flags;
        CVector a, b;
        int answer;
        std::vector<SExpectedContact> contacts;
    } const cases[] = {
        { "inside", 0x3F, CVector(-0.5f, -0.1f, 0), CVector(0.5f, -0.1f, 0), 1,
          { { CVector(-0.5f, -0.1f, 0), kY, 0.1f }, { CVector(0.5f, -0.1f, 0), kY, 0.1f } } },
        { "cut at both ends", 0x3F, CVector(-3, -0.1f, 0), CVector(3, -0.1f, 0), 1,
          { { CVector(-1, -0.1f, 0), kY, 0.1f }, { CVector(1, -0.1f, 0), kY, 0.1f } } },
        // Edge 0 (x = -1) cleared: the end moved onto it makes no contact.
        { "cut by an inner edge", 0x3E, CVector(-3, -0.1f, 0), CVector(0.5f, -0.1f, 0), 1,
          { { CVector(0.5f, -0.1f, 0), kY, 0.1f } } },
        { "above the plane", 0x3F, CVector(-0.5f, 0.1f, 0), CVector(0.5f, 0.1f, 0), 0, {} },
        { "beside the triangle", 0x3F, CVector(2, -0.1f, -1), CVector(2, -0.1f, 1), 0, {} },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SCollisionTri t = tri;
        t.flags = c.flags;
        SCollisionResult list[12];
        CCollisionInfo q;
        q.setResultList(list, 0, 12);
        EXPECT_EQ(c.answer, q.chClipEdgeReportResults(c.a, c.b, t, kY, 1.0f));
        expectContactSet(c.contacts, list, q.resultCount, 1e-4f);
    }

    // Two crossing segments 0.2 apart: a contact midway when the depth
    // agrees with that distance (within 0.1 + 10%), none otherwise.
    for (float depth : { 0.2f, 0.25f, 0.5f }) {
        SCOPED_TRACE(depth);
        SCollisionResult list[12];
        CCollisionInfo q;
        q.setResultList(list, 0, 12);
        const int made = q.chEdgeEdge(CVector(-1, 0.1f, 0), CVector(2, 0, 0), CVector(0, -0.1f, -1), CVector(0, 0, 2),
                                      kY, depth, tri);
        EXPECT_EQ(depth < 0.4f ? 1 : 0, made);
        if (made)
            expectContactSet({ { CVector(0, 0, 0), kY, depth } }, list, q.resultCount, 1e-4f);
    }
}

}   // namespace
