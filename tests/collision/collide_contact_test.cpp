// The separating-axis tests: static triangle pairs, the configurations of a
// triangle and a box on an axis, the per-axis time rules, and the swept
// triangle-box and triangle-triangle tests with their contact sets.
#include "collision/collide_contact.h"

#include <float.h>
#include <gtest/gtest.h>

#include <vector>

#include "support/collision_support.h"
#include "support/math_support.h"

namespace {

// The piercing row has b run from z = -1 to z = 1. Its first edge crosses a's plane at (0.25, 0.2,
// 0), which lies inside a because 0.25 + 0.2 is below 1.
TEST(SeparatingAxes, StaticTrianglePairs)
{
    const SEdgeTri a = edgeTri(CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 1, 0));
    struct SCase {
        const char* what;
        SEdgeTri b;
        int intersect;
    } const cases[] = {
        // Touching along an edge counts as apart.
        { "coplanar, sharing an edge", edgeTri(CVector(1, 0, 0), CVector(0, 0, 0), CVector(0, -1, 0)), 0 },
        { "upright, sharing an edge", edgeTri(CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 0, 1)), 0 },
        { "coplanar, overlapping", edgeTri(CVector(0.2f, 0.2f, 0), CVector(1.2f, 0.2f, 0), CVector(0.2f, 1.2f, 0)),
          1 },
        { "coplanar, apart", edgeTri(CVector(2, 2, 0), CVector(3, 2, 0), CVector(2, 3, 0)), 0 },
        { "piercing", edgeTri(CVector(0.2f, 0.2f, -1), CVector(0.3f, 0.2f, 1), CVector(0.2f, 0.3f, 1)), 1 },
        { "above", edgeTri(CVector(0, 0, 1), CVector(1, 0, 1), CVector(0, 1, 1)), 0 },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.intersect, testTriTri(a, c.b));
        // The answer may not depend on which triangle comes first, so each pair is asked both ways
        // round.
        EXPECT_EQ(c.intersect, testTriTri(c.b, a));
    }
}

// Expected vertex orders follow from the dot products. On x the corners project to 0, 1, 0, so 0
// and 2 form the low edge and 1 is the high corner. On (0.005, 0.002, 1) they project to 0, 0.005,
// 0.002, a spread under 1/128, so the type is still a face although the order becomes 0, 2, 1.
TEST(SeparatingAxes, Configurations)
{
    const SCollisionTri tri = collisionTri(CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 1, 0));
    struct STriCase {
        const char* what;
        CVector axis;
        int type;
        int v0, v1, v2;
    } const triCases[] = {
        { "the normal: a face", CVector(0, 0, 1), SContactConfig::eTriFace, 0, 1, 2 },
        { "within 1/128 of a face", CVector(0.005f, 0.002f, 1), SContactConfig::eTriFace, 0, 2, 1 },
        { "x: an edge below, a corner above", CVector(1, 0, 0), SContactConfig::eTriEdgeVertex, 0, 2, 1 },
        { "-x: a corner below, an edge above", CVector(-1, 0, 0), SContactConfig::eTriVertexEdge, 1, 2, 0 },
        { "x + 2y: corners at both ends", CVector(1, 2, 0), SContactConfig::eTriVertex, 0, 1, 2 },
    };
    for (const STriCase& c : triCases) {
        SCOPED_TRACE(c.what);
        SContactConfig config;
        getTriConfig(config, tri, c.axis.x, c.axis.y, c.axis.z);
        EXPECT_EQ(c.type, config.type);
        EXPECT_EQ(c.v0, config.vertex[0]);
        EXPECT_EQ(c.v1, config.vertex[1]);
        EXPECT_EQ(c.v2, config.vertex[2]);
        // The projections must stay ascending, in step with the reordered vertices.
        EXPECT_LE(config.projection[0], config.projection[1]);
        EXPECT_LE(config.projection[1], config.projection[2]);
    }

    SBaseBox box;
    box.axis[0] = CVector(1, 0, 0);
    box.axis[1] = CVector(0, 1, 0);
    box.axis[2] = CVector(0, 0, 1);
    // Three different half extents keep a mixed-up axis from passing: each face row's range shows
    // which extent was used.
    box.halfExtent[0] = 1;
    box.halfExtent[1] = 2;
    box.halfExtent[2] = 3;
    // Off the origin, so that the centre's own projection has to be added. On x + y the centre
    // gives 10 and the half extents 1 + 2, hence 7 to 13; on -x + y + z they give -10 and 6, hence
    // -16 to -4.
    box.centre = CVector(10, 0, 0);
    struct SBoxCase {
        const char* what;
        CVector axis;
        int type;
        int lowFirst, highLast;
        float min, max;
    } const boxCases[] = {
        { "+y: the -y face below", CVector(0, 1, 0), SContactConfig::eBoxFace, 4, 6, -2, 2 },
        { "-z: the +z face below", CVector(0, 0, -1), SContactConfig::eBoxFace, 6, 2, -3, 3 },
        { "x + y: an edge", CVector(1, 1, 0), SContactConfig::eBoxEdge, 0, 7, 7, 13 },
        // In general position the lowest corner m and the highest 7 - m.
        { "-x + y + z: a corner", CVector(-1, 1, 1), SContactConfig::eBoxVertex, 1, 6, -16, -4 },
    };
    for (const SBoxCase& c : boxCases) {
        SCOPED_TRACE(c.what);
        SContactConfig config;
        getBoxConfig(config, box, c.axis.x, c.axis.y, c.axis.z);
        EXPECT_EQ(c.type, config.type);
        // Only the two ends of the corner order are checked: the first of the lowest feature and
        // the last of the highest. On -x + y + z the lowest is corner 1 at (11, -2, -3), and the
        // opposite corner is 6.
        EXPECT_EQ(c.lowFirst, config.vertex[0]);
        EXPECT_EQ(c.highLast, config.vertex[7]);
        EXPECT_FLOAT_EQ(c.min, config.projection[0]);
        // The box's maximum is read from the third projection, not the second.
        EXPECT_FLOAT_EQ(c.max, config.projection[2]);
    }
}

// Entry is the gap divided by the speed, and exit is the distance until B has passed A. For B at
// [-3, -2] with speed 1 that is 2 / 1 = 2 and (1 + 3) / 1 = 4. Across axes the latest entry and
// the earliest exit are kept, and an entry later than the exit means no contact.
TEST(SeparatingAxes, SweptAxisTimes)
{
    // A at [0, 1]; B moving at v along the axis.
    struct SCase {
        const char* what;
        float minB, maxB, v;
        float tFirst, tLast;   // before this axis
        int answer;
        float tFirstAfter, tLastAfter;
    } const cases[] = {
        { "below, approaching", -3, -2, 1, 0, FLT_MAX, 1, 2, 4 },
        { "below, leaving", -3, -2, -1, 0, FLT_MAX, 0, 0, FLT_MAX },
        { "above, approaching", 3, 4, -2, 0, FLT_MAX, 1, 1, 2 },
        { "entering after tMax", -30, -20, 1, 0, FLT_MAX, 0, 20, FLT_MAX },
        // An earlier axis saw the pair part at 1.5: this axis's later exit
        // must not hide that.
        { "apart, an earlier exit kept", -2.7f, -1.7f, 1, 0, 1.5f, 0, 1.7f, 1.5f },
        { "overlapping, at rest", 0.5f, 0.7f, 0, 0.25f, 3, 1, 0.25f, 3 },
        { "overlapping, leaving", 0.5f, 0.7f, 1, 0, 3, 1, 0, 0.5f },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Both times are read and updated by the call, so each row starts from its own copies.
        float tFirst = c.tFirst, tLast = c.tLast;
        // The last argument is tMax, 10 here, which is why an entry at 20 answers 0. The times are
        // compared even for such rows, since the entry has already been written by then while the
        // exit is still untouched.
        EXPECT_EQ(c.answer, axisTest(tFirst, tLast, 1, 0, 0, c.v, 0, 0, 0, 1, c.minB, c.maxB, 10));
        EXPECT_FLOAT_EQ(c.tFirstAfter, tFirst);
        EXPECT_FLOAT_EQ(c.tLastAfter, tLast);
    }
}

TEST(SeparatingAxes, SweptBoxOntoATriangle)
{
    // A large floor facing up and a unit box above it.
    const SEdgeTri floor = edgeTri(CVector(-100, 0, -100), CVector(-100, 0, 100), CVector(100, 0, 0));
    SBaseBox box;
    box.axis[0] = CVector(1, 0, 0);
    box.axis[1] = CVector(0, 1, 0);
    box.axis[2] = CVector(0, 0, 1);
    for (float& e : box.halfExtent)
        e = 0.5f;
    // The box's bottom starts at y - 0.5 and the time limit is 1. From y = 1 it has 0.5 to fall
    // and touches at 0.5; from y = 2 it has 1.5 to fall and runs out of time; at y = 0.4 it
    // already reaches 0.1 below the floor, which is answer 2.
    struct SCase {
        const char* what;
        float y;
        CVector motion;
        int answer;
        float tFirst;
    } const cases[] = {
        { "falling onto it", 1.0f, CVector(0, -1, 0), 1, 0.5f },
        { "falling short", 2.0f, CVector(0, -1, 0), 0, 0 },
        { "rising away", 1.0f, CVector(0, 1, 0), 0, 0 },
        { "overlapping at the start", 0.4f, CVector(0, -1, 0), 2, 0 },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        box.centre = CVector(0, c.y, 0);
        SCollidePointList list;
        // Zeroed beforehand, because the overlapping row checks that the count is still 0 after
        // the call.
        list.count = 0;
        float tFirst = -1, tLast = -1;
        // The motion belongs to the box, the second shape; the triangle stands still.
        EXPECT_EQ(c.answer, intersectTriBox(floor, box, &c.motion.x, 1.0f, list, &tFirst, &tLast));
        if (c.answer == 2) {
            EXPECT_EQ(0, list.count) << "no contact set";
        }
        if (c.answer != 1)
            continue;
        // Face on face: the triangle cut to the box's bottom face, where the
        // box stands at the first touch, normal up.
        EXPECT_FLOAT_EQ(c.tFirst, tFirst);
        // The floor extends well past the box on every side, so clipping leaves the bottom face's
        // four corners at x and z = ±0.5. Absolute values are compared because the order of the
        // points is not fixed here.
        ASSERT_EQ(4, list.count);
        for (int i = 0; i < list.count; i++) {
            EXPECT_NEAR(0.0f, list.point[i].y, 1e-5f);
            EXPECT_NEAR(0.5f, fabsf(list.point[i].x), 1e-5f);
            EXPECT_NEAR(0.5f, fabsf(list.point[i].z), 1e-5f);
            expectNear(CVector(0, 1, 0), list.normal[i], 1e-5f);
        }
    }
}

TEST(SeparatingAxes, SweptTrianglePairs)
{
    // B is wide enough to hold every landing point: at x = -0.5 it reaches z = ±0.75, while the
    // level triangle's corners there are at z = ±0.5. All three corners therefore become contacts.
    const SEdgeTri b = edgeTri(CVector(-1, 0, -1), CVector(-1, 0, 1), CVector(1, 0, 0));
    // A level triangle 1 above B, and a corner pointing down 1 above it.
    const SEdgeTri flat = edgeTri(CVector(-0.5f, 1, -0.5f), CVector(-0.5f, 1, 0.5f), CVector(0.5f, 1, 0));
    // Only the first corner is at height 1, the other two being at 2, so it lands alone and gives
    // a single point.
    const SEdgeTri corner = edgeTri(CVector(0, 1, 0), CVector(0.5f, 2, 0.3f), CVector(-0.3f, 2, -0.4f));
    struct SCase {
        const char* what;
        const SEdgeTri& a;
        CVector motion;
        int answer;
        float tFirst;
        int points;
    } const cases[] = {
        { "a face falling onto a face", flat, CVector(0, -2, 0), 1, 0.5f, 3 },
        { "a corner falling onto a face", corner, CVector(0, -2, 0), 1, 0.5f, 1 },
        { "falling short", flat, CVector(0, -0.5f, 0), 0, 0, 0 },
        { "moving sideways", flat, CVector(3, 0, 0), 0, 0, 0 },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        float tFirst = -1, tLast = -1;
        // Here the motion is that of the first triangle. A gap of 1 closed at speed 2 gives 0.5;
        // at speed 0.5 half the gap is still open when the time limit of 1 is reached.
        EXPECT_EQ(c.answer, testTriTri(c.a, b, &c.motion.x, 1.0f, &tFirst, &tLast));
        SCollidePointList list;
        list.count = 0;
        // The version that builds contacts must agree with the plain test, and it accepts null for
        // times the caller does not want. The first touch checked below therefore comes from the
        // plain test.
        EXPECT_EQ(c.answer, intersectTriTri(c.a, b, &c.motion.x, 1.0f, list, nullptr, nullptr));
        if (!c.answer)
            continue;
        EXPECT_FLOAT_EQ(c.tFirst, tFirst);
        ASSERT_EQ(c.points, list.count);
        for (int i = 0; i < list.count; i++)
            EXPECT_NEAR(0.0f, list.point[i].y, 1e-5f) << "on B's plane";
    }
}

}   // namespace
