// The sweeps of a moving tube's side against a static sphere and against a
// static segment with a radius: their times, points, normals and depths,
// and the motions and placements they leave to other tests.
#include <float.h>
#include <gtest/gtest.h>

#include "collision/collision_info.h"
#include "support/collision_support.h"
#include "support/math_support.h"

namespace {

TEST(TubeSweeps, AgainstSpheresAndSegments)
{
    // The tube: the capsule (0,5,0)-(4,5,0) of radius 0.5 falling 10 unless
    // the case moves it otherwise.
    struct SCase {
        const char* what;
        bool segment;       // against the segment b..a with radius r, else the sphere a, r
        CVector a, b;
        float r;
        CVector motion;
        float tBefore;      // the query's time before the sweep
        bool hit;
        float t;
        CVector point, normal;
        float depth;
    } const cases[] = {
        { "onto a sphere", false, CVector(2, 0, 0), CVector(), 0.5f, CVector(0, -10, 0), 1.00001f, true, 0.4f,
          CVector(2, 0.5f, 0), CVector(0, 1, 0), 6 },
        { "onto a point", false, CVector(1, 0, 0), CVector(), 0, CVector(0, -10, 0), 1.00001f, true, 0.45f,
          CVector(1, 0, 0), CVector(0, 1, 0), 5.5f },
        { "away from a sphere", false, CVector(2, 0, 0), CVector(), 0.5f, CVector(0, 10, 0), 1.00001f, false, 0, {},
          {}, 0 },
        { "a sphere past the tube's end", false, CVector(5, 0, 0), CVector(), 0.5f, CVector(0, -10, 0), 1.00001f,
          false, 0, {}, {}, 0 },
        { "a sphere met at the query's time", false, CVector(2, 0, 0), CVector(), 0.5f, CVector(0, -10, 0), 0.4f,
          false, 0, {}, {}, 0 },
        { "across an edge", true, CVector(2, 0, 3), CVector(2, 0, -3), 0, CVector(0, -10, 0), 1.00001f, true, 0.45f,
          CVector(2, 0, 0), CVector(0, 1, 0), 5.5f },
        { "across a rod", true, CVector(2, 0, 3), CVector(2, 0, -3), 0.25f, CVector(0, -10, 0), 1.00001f, true,
          0.425f, CVector(2, 0.25f, 0), CVector(0, 1, 0), 5.75f },
        // Seen from the other side the normal still points from the segment
        // to the tube.
        { "up across an edge", true, CVector(2, 10, 3), CVector(2, 10, -3), 0, CVector(0, 10, 0), 1.00001f, true,
          0.45f, CVector(2, 10, 0), CVector(0, -1, 0), 5.5f },
        { "a slanted edge", true, CVector(3, 0, 1), CVector(1, 0, -1), 0, CVector(0, -10, 0), 1.00001f, true, 0.45f,
          CVector(2, 0, 0), CVector(0, 1, 0), 5.5f },
        { "an edge along the axis", true, CVector(4, 0, 0), CVector(0, 0, 0), 0, CVector(0, -10, 0), 1.00001f, false,
          0, {}, {}, 0 },
        { "an edge short of the crossing", true, CVector(2, 0, 3), CVector(2, 0, 1), 0, CVector(0, -10, 0), 1.00001f,
          false, 0, {}, {}, 0 },
        { "an edge past the tube's end", true, CVector(6, 0, 3), CVector(6, 0, -3), 0, CVector(0, -10, 0), 1.00001f,
          false, 0, {}, {}, 0 },
        { "away from an edge", true, CVector(2, 0, 3), CVector(2, 0, -3), 0, CVector(0, 10, 0), 1.00001f, false, 0,
          {}, {}, 0 },
        { "an edge met at the query's time", true, CVector(2, 0, 3), CVector(2, 0, -3), 0, CVector(0, -10, 0), 0.45f,
          false, 0, {}, {}, 0 },
        { "sliding along the edges' plane", true, CVector(2, 0, 3), CVector(2, 0, -3), 0, CVector(10, 0, 0),
          1.00001f, false, 0, {}, {}, 0 },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SCollisionResult list[2];
        CCollisionInfo q;
        q.setupCapsule(CVector(0, 5, 0), CVector(4, 5, 0), 0.5f, c.motion);
        q.setResultList(list, 0, 2);
        if (c.tBefore < 1)
            q.updateIntersectT(c.tBefore);
        const SCollisionTube& tube = q.primitive.capsule;
        const bool hit = c.segment ? q.tubeSweepTube(tube, c.a, c.b, c.r)
                                   : q.tubeSweepSphere(tube, SBaseSphere{ c.a, c.r });
        ASSERT_EQ(c.hit, hit);
        EXPECT_EQ(c.hit ? 1 : 0, q.resultCount);
        if (!c.hit) {
            EXPECT_EQ(c.tBefore, q.t);
            continue;
        }
        EXPECT_NEAR(c.t, q.t, 1e-6f);
        expectNear(c.point, list[0].point, 1e-5f);
        expectNear(c.normal, list[0].normal, 1e-6f);
        EXPECT_NEAR(c.depth, list[0].depth, 1e-5f);
        EXPECT_EQ(nullptr, list[0].hitTri) << "no triangle under test";
    }
}

} // namespace
