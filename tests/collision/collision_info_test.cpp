// The collision query record: its fresh state and set-ups, the result list,
// copies and frame changes, trivial rejection, and the ray,
// particle, gathering and sphere tests against triangles.
#include "collision/collision_info.h"

#include <float.h>
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>


namespace {

SCollisionTri triangle(const CVector& a, const CVector& b, const CVector& c, u32 flags = 0x3F)
{
    SCollisionTri t;
    t.v0 = a;
    t.v1 = b;
    t.v2 = c;
    t.computeNormal();
    t.flags = flags;
    return t;
}

// A large floor at y = 0 facing up.
const SCollisionTri kFloor = triangle(CVector(-100, 0, -100), CVector(-100, 0, 100), CVector(100, 0, 0));

TEST(CollisionRecord, FreshAndSetUp)
{
    CCollisionInfo q;
    EXPECT_EQ(eCollisionPrimitiveNone, q.getPrimitiveType());
    EXPECT_EQ(&q.ownResult, q.resultList);
    EXPECT_EQ(0, q.resultCount);
    EXPECT_EQ(1, q.resultCapacity);
    EXPECT_EQ(1.00001f, q.t);
    EXPECT_EQ(1.00001f, q.tCandidate);
    EXPECT_EQ(1.01f, q.sweepScale);
    EXPECT_EQ(0, q.ignoreCount);
    EXPECT_STREQ("", q.ignoredTypes);
    EXPECT_EQ(-1, q.context.roomIndex);
    EXPECT_EQ(-1, q.context.testTriIndex);

    q.setupMovingSphere(CVector(1, 2, 3), 0.5f, CVector(0, 0, 0));
    EXPECT_EQ(eCollisionPrimitiveMovingSphere, q.getPrimitiveType());
    EXPECT_EQ(CVector(0, 0, 0), q.delta);
    EXPECT_EQ(CVector(0, 0, 0), q.motionDir);
    EXPECT_EQ(0.0f, q.motionLength);
    EXPECT_EQ(0.0f, q.invMotionLength);
    EXPECT_EQ(0.0f, q.tMin);
    EXPECT_EQ(CVector(0.45f, 1.45f, 2.45f), q.rejectBox.min);

    q.setupMovingSphere(CVector(0, 0, 0), 1, CVector(0, 0, 6));
    EXPECT_EQ(6.0f, q.motionLength);
    EXPECT_FLOAT_EQ(-1.0f / 72.0f, q.tMin);
    EXPECT_EQ(CVector(0, 0, 1), q.motionDir);
    EXPECT_FLOAT_EQ(6.0f * 1.00001f + 1.05f, q.rejectBox.max.z) << "the motion up to the fresh time";
    q.updateIntersectT(0.5f);
    EXPECT_FLOAT_EQ(4.05f, q.rejectBox.max.z) << "the box shrinks to the motion up to t";

    q.setupSphere(CVector(0, 0, 0), 2);
    EXPECT_EQ(-2.0f, q.tMin);
    EXPECT_FLOAT_EQ(4.00004f, q.t);

    q.setupRay(CVector(0, 0, 0), CVector(3, 4, 0));
    EXPECT_TRUE(q.rayFlag);
    EXPECT_EQ(5.0f, q.getRay().length);
    EXPECT_EQ(CVector(0.6f, 0.8f, 0), q.getRay().dir);
    EXPECT_EQ(CVector(3, 4, 0), q.rejectBox.max);

    // A particle set-up keeps the results of the query before it.
    q.nextResult()->point = CVector(1, 1, 1);
    q.setupParticle(CVector(0, 0, 0), CVector(0, 10, 0), CVector(0, -10, 0), 2.0f);
    EXPECT_EQ(2.0f, q.t);
    EXPECT_EQ(1, q.resultCount);
    EXPECT_FLOAT_EQ(5.0f, q.rejectBox.max.y) << "the apex at t = 1";
    EXPECT_FLOAT_EQ(0.0f, q.rejectBox.min.y);
}

TEST(CollisionRecord, TheResultListKeepsItsLastSlot)
{
    CCollisionInfo q;
    EXPECT_EQ(&q.ownResult, &q.getResult()) << "no result: the first slot";
    SCollisionResult list[12];
    q.setResultList(list, 0, 12);
    for (int i = 0; i < 13; i++)
        q.nextResult()->depth = (float)i;
    EXPECT_EQ(12, q.resultCount);
    EXPECT_EQ(12.0f, list[11].depth);
    EXPECT_EQ(&list[11], &q.getResult());

    // A copy grows its own list of the same size, freed with it.
    CCollisionInfo copy(q);
    EXPECT_EQ(12, copy.resultCapacity);
    EXPECT_TRUE(copy.resultListOwned);
    EXPECT_NE(list, copy.resultList);
    EXPECT_EQ(12.0f, copy.resultList[11].depth);
    copy.setDefaults();
    EXPECT_FALSE(copy.resultListOwned);
    EXPECT_EQ(&copy.ownResult, copy.resultList);
}

TEST(CollisionRecord, LocalAnswersJoinOrReplaceTheRecords)
{
    struct SCase {
        float localT;
        int results;   // the record's after the restore
        float t;
    } const cases[] = {
        { 0.5f, 2, 0.5f },                 // earlier: the record's answer goes, the local two come
        { 0.7f + 0.000005f, 3, 0.7f },     // within 1e-5: merged with it
        { 0.701f, 1, 0.7f },               // later: dropped
    };
    CMatrix turn;
    turn.identity();
    turn.m[0] = 0;
    turn.m[2] = 1;
    turn.m[6] = -1;
    turn.m[8] = 0;   // a quarter turn about y
    for (const SCase& c : cases) {
        SCollisionResult list[4];
        CCollisionInfo world;
        world.setupRay(CVector(0, 0, 0), CVector(0, 0, 10));
        world.setResultList(list, 0, 4);
        world.updateIntersectT(0.7f);
        world.nextResult();
        CCollisionInfo local;
        world.instance(CVector(0, 0, 5), turn, &local);
        local.updateIntersectT(c.localT);
        local.nextResult()->point = CVector(1, 0, 0);
        local.nextResult()->normal = CVector(1, 0, 0);
        world.instanceRestore(CVector(0, 0, 5), turn, local);
        EXPECT_EQ(c.results, world.resultCount) << c.localT;
        EXPECT_FLOAT_EQ(c.t, world.t) << c.localT;
        if (c.localT == 0.5f) {
            EXPECT_EQ(CVector(0, 0, 4), list[0].point) << "taken back to the world";
            EXPECT_EQ(CVector(0, 0, -1), list[1].normal);
        }
    }
    // The local ray is the world's in the frame.
    CCollisionInfo world, local;
    world.setupRay(CVector(0, 0, 0), CVector(0, 0, 10));
    world.instance(CVector(0, 0, 5), turn, &local);
    EXPECT_FLOAT_EQ(5.0f, local.getRay().start.x);
    EXPECT_FLOAT_EQ(-10.0f, local.getRay().delta.x);
}

TEST(CollisionTriangle, NormalsPointsAndSuspicion)
{
    const SCollisionTri t = triangle(CVector(0, 0, 0), CVector(1, 0, 0), CVector(1, 1, 0));
    EXPECT_EQ(CVector(0, 0, 1), t.normal());
    EXPECT_EQ(CVector(0, 0, -1), triangle(CVector(0, 0, 0), CVector(1, 1, 0), CVector(1, 0, 0)).normal());
    SCollisionTri line = triangle(CVector(0, 0, 0), CVector(1, 0, 0), CVector(3, 0, 0));
    EXPECT_FALSE(line.computeNormal());
    EXPECT_EQ(CVector(0, 0, 0), line.normal());
    struct SPoint {
        CVector p;
        bool inside;
    } const points[] = {
        { CVector(0, 0, 0), true },  { CVector(1, 0.5f, 0), true }, { CVector(0.5f, 0.5f, 0), true },
        { CVector(0.9f, 0.2f, 5), true },   // off the plane: projected
        { CVector(0.2f, 0.9f, 0), false }, { CVector(1.1f, 0.5f, 0), false },
    };
    for (const SPoint& c : points)
        EXPECT_EQ(c.inside, t.containsPoint(c.p)) << c.p.x << " " << c.p.y;
    EXPECT_FALSE(line.containsPoint(CVector(1, 0, 0))) << "zero determinant";
    EXPECT_FALSE(triangle(CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 1, 0)).isSuspicious());
    EXPECT_TRUE(triangle(CVector(0, 0, 0), CVector(0.04f, 0, 0), CVector(0, 1, 0)).isSuspicious());
    float x = -2, y = 2, z = 0;
    EXPECT_FLOAT_EQ(sqrtf(8.0f), collide_Normalize(x, y, z));
    EXPECT_FLOAT_EQ(-0.70710677f, x);
}

TEST(CollisionReject, BoxesAndSpheresThatCannotBeHit)
{
    const CBoundingBox3D box(CVector(0, 0, 0), CVector(1, 1, 1));
    CCollisionInfo q;
    struct SRay {
        CVector start, end;
        bool rejected;
    } const rays[] = {
        { CVector(0.5f, 0.5f, 0.5f), CVector(9, 9, 9), false },   // from inside
        { CVector(-1, 0.5f, 0.5f), CVector(0, 0.5f, 0.5f), false },   // reaching it at its end
        { CVector(-1.0001f, 0.5f, 0.5f), CVector(-0.0001f, 0.5f, 0.5f), true },
        { CVector(-1, 5, 0.5f), CVector(3, 5, 0.5f), true },
    };
    for (const SRay& c : rays) {
        q.setupRay(c.start, c.end);
        EXPECT_EQ(c.rejected, q.trivialRejectBox(box)) << c.start.x;
    }
    q.setupSphere(CVector(2, 0.5f, 0.5f), 1);
    EXPECT_FALSE(q.trivialRejectBox(box)) << "touching a face";
    q.setupSphere(CVector(2.01f, 0.5f, 0.5f), 1);
    EXPECT_TRUE(q.trivialRejectBox(box));
    q.setupParticle(CVector(0.5f, 0.5f, 0.5f), CVector(0, 0, 0), CVector(0, 0, 0), 0);
    EXPECT_FALSE(q.trivialRejectBox(box));
    q.setupParticle(CVector(-0.02f, 0.5f, 0.5f), CVector(0, 0, 0), CVector(0, 0, 0), 0);
    q.rejectBox = CBoundingBox3D(CVector(-1, -1, -1), CVector(2, 2, 2));
    EXPECT_TRUE(q.trivialRejectBox(box)) << "0.02 outside, staying there";

    q.setupMovingSphere(CVector(0, 0, 0), 1, CVector(10, 0, 0));
    EXPECT_FALSE(q.trivialRejectSphere(CVector(5, 1.5f, 0), 1));
    EXPECT_TRUE(q.trivialRejectSphere(CVector(5, 2.5f, 0), 0.4f));
    EXPECT_TRUE(q.trivialRejectSphere(CVector(-3, 0, 0), 1)) << "met only before the start";
    EXPECT_TRUE(q.trivialRejectSphere(CVector(13, 0, 0), 1)) << "met only after the end";
    q.setDefaults();
    EXPECT_TRUE(q.trivialRejectSphere(CVector(0, 0, 0), 100)) << "no primitive";
}

TEST(CollisionReject, IntervalsOfAPathInsidePlanes)
{
    SInterval list[5] = { { 0, 1 }, { 2, 3 } };
    EXPECT_EQ(2, intersectInverval(2, list, 0.5f, 2.5f));
    EXPECT_EQ(0.5f, list[0].start);
    EXPECT_EQ(2.5f, list[1].end);
    SInterval one[1] = { { 0, 1 } };
    EXPECT_EQ(0, intersectInverval(1, one, 2, 3));
    SInterval two[1] = { { 0, 1 } };
    EXPECT_EQ(0, intersectInverval(1, two, -2, -1));
    SInterval three[1] = { { 0, 10 } };
    EXPECT_EQ(0, updateIntervalsInsidePlane(1, three, 0, 0, 0)) << "never positive";
    // Thrown up through a slab and falling back: two intervals outside it.
    SInterval path[5] = { { 0, 4 } };
    const int n = updateIntervalsInsidePlane(1, path, -1.0f, 4.0f, -2.0f);   // above y = 1: -t² + 4t - 1
    ASSERT_EQ(1, n);
    const int m = updateIntervalsInsidePlane(n, path, 2.0f, -4.0f, 2.0f);   // below y = 2: t² - 4t + 2
    EXPECT_EQ(2, m);
}

TEST(CollisionTests, RaysHitTheNearestFrontFace)
{
    const SCollisionTri near = triangle(CVector(-5, 2, -5), CVector(-5, 2, 5), CVector(5, 2, 0));
    const SCollisionTri back = triangle(CVector(-5, 2, -5), CVector(5, 2, 0), CVector(-5, 2, 5));
    struct SCase {
        const char* what;
        CVector start, end;
        std::vector<SCollisionTri> tris;
        bool hit;
        float t;
    } const cases[] = {
        { "down onto the floor", CVector(0, 10, 0), CVector(0, -10, 0), { kFloor }, true, 0.5f },
        { "the nearer of two, whichever first", CVector(0, 10, 0), CVector(0, -10, 0), { kFloor, near }, true, 0.4f },
        { "from behind", CVector(0, -10, 0), CVector(0, 10, 0), { kFloor }, false, 1.00001f },
        { "a back face", CVector(0, 10, 0), CVector(0, -10, 0), { back }, false, 1.00001f },
        { "along the plane", CVector(0, 0, -5), CVector(0, 0, 5), { kFloor }, false, 1.00001f },
        { "starting on it", CVector(0, 0, 0), CVector(0, -10, 0), { kFloor }, true, 0.0f },
    };
    for (const SCase& c : cases) {
        CCollisionInfo q;
        q.setupRay(c.start, c.end);
        EXPECT_EQ(c.hit, q.intersectTriList(c.tris.data(), (int)c.tris.size())) << c.what;
        EXPECT_FLOAT_EQ(c.t, q.t) << c.what;
        if (c.hit) {
            EXPECT_EQ(1, q.resultCount) << c.what;
            EXPECT_EQ(CVector(0, 1, 0), q.getResult().normal) << c.what;
            EXPECT_EQ(nullptr, q.getResult().hitTri) << c.what;
            EXPECT_EQ(c.start + (c.end - c.start) * c.t, q.getResult().point) << c.what;
        }
        EXPECT_EQ(-1, q.context.testTriIndex) << c.what;
    }
}

TEST(CollisionTests, AListStopsAtItsFirstHitWhenAsked)
{
    const SCollisionTri miss = triangle(CVector(50, 5, 50), CVector(50, 5, 60), CVector(60, 5, 50));
    const SCollisionTri tris[4] = { miss, miss, kFloor, kFloor };
    CCollisionInfo q;
    q.setupRay(CVector(0, 10, 0), CVector(0, -10, 0));
    q.stopAtFirstHit = true;
    q.context.partIndex = 9;
    EXPECT_TRUE(q.intersectTriList(tris, 4));
    EXPECT_EQ(2, q.getResult().context.testTriIndex) << "stopped at the third";
    EXPECT_EQ(9, q.getResult().context.partIndex) << "each result carries the context";
    EXPECT_EQ(-1, q.context.testTriIndex);

    // The physics' list runs over every triangle and keeps the last index.
    SCollisionResult list[12];
    const CVector centre(0, 0.5f, 0);
    q.setupSpherePhys(&centre.x, 1);
    q.setResultList(list, 0, 12);
    EXPECT_TRUE(q.intersectTriListPhys(tris, 4));
    EXPECT_EQ(1, q.resultCount) << "the same contact twice is merged";
    EXPECT_EQ(3, q.context.testTriIndex);
    EXPECT_FLOAT_EQ(0.5f, list[0].depth);
}

TEST(CollisionTests, ParticlesCrossIntoTheFront)
{
    struct SCase {
        const char* what;
        CVector position, velocity, acceleration;
        float tEnd;
        bool hit;
        float t;
    } const cases[] = {
        { "falling onto the floor", CVector(0, 5, 0), CVector(0, 0, 0), CVector(0, -10, 0), 2, true, 1.0f },
        { "thrown up from below: the crossing coming down", CVector(0, -5, 0), CVector(0, 20, 0), CVector(0, -10, 0), 4,
          true, 2.0f + sqrtf(3.0f) },
        { "a straight crossing exactly at the end", CVector(0, 1, 0), CVector(0, -1, 0), CVector(0, 0, 0), 1, false, 1 },
        { "a straight crossing before the end", CVector(0, 1, 0), CVector(0, -2, 0), CVector(0, 0, 0), 1, true, 0.5f },
    };
    for (const SCase& c : cases) {
        CCollisionInfo q;
        q.setupParticle(c.position, c.velocity, c.acceleration, c.tEnd);
        EXPECT_EQ(c.hit, q.intersectTriList(&kFloor, 1)) << c.what;
        if (c.hit) {
            EXPECT_NEAR(c.t, q.t, 1e-4f) << c.what;
        }
    }
}

TEST(CollisionTests, MovingSpheresMeetFacesEdgesAndCorners)
{
    // Two coplanar triangles sharing the unflagged edge from (0,0,-5) to
    // (0,0,5); their outer edges and corners flagged.
    const SCollisionTri left = triangle(CVector(0, 0, -5), CVector(-10, 0, 0), CVector(0, 0, 5), 0x3B);
    const SCollisionTri right = triangle(CVector(0, 0, 5), CVector(10, 0, 0), CVector(0, 0, -5), 0x3B);
    const SCollisionTri pair[2] = { left, right };
    struct SCase {
        const char* what;
        CVector start, motion;
        bool hit;
        float t;
        CVector normal;
    } const cases[] = {
        { "straight down onto the middle", CVector(-3, 5, 0), CVector(0, -8, 0), true, 0.5f, CVector(0, 1, 0) },
        { "up from below", CVector(-3, -5, 0), CVector(0, 8, 0), false, 1.00001f, CVector(0, 0, 0) },
        { "onto the shared edge: one face", CVector(0, 5, 0), CVector(0, -8, 0), true, 0.5f, CVector(0, 1, 0) },
        { "past the outer corner", CVector(12, 0, 0), CVector(-4, -0.001f, 0), true, 0.25f, CVector(1, 0, 0) },
    };
    for (const SCase& c : cases) {
        SCollisionResult list[4];
        CCollisionInfo q;
        q.setupMovingSphere(c.start, 1, c.motion);
        q.setResultList(list, 0, 4);
        EXPECT_EQ(c.hit, q.intersectTriList(pair, 2)) << c.what;
        EXPECT_NEAR(c.t, q.t, 1e-5f) << c.what;
        if (c.hit) {
            EXPECT_EQ(1, q.resultCount) << c.what;
            EXPECT_NEAR(c.normal.x, q.getResult().normal.x, 1e-3f) << c.what;
            EXPECT_NEAR(c.normal.y, q.getResult().normal.y, 1e-3f) << c.what;
        }
    }
    // Spheres already overlapping meet at once, even moving apart.
    CCollisionInfo q;
    q.setupMovingSphere(CVector(0, 0, 0), 1, CVector(-5, 0, 0));
    EXPECT_TRUE(q.intersectSphere(CVector(1, 0, 0), 0.5f));
    EXPECT_EQ(0.0f, q.t);
    // A static sphere touching another: depth 0.
    q.setupSphere(CVector(0, 0, 0), 1);
    EXPECT_TRUE(q.intersectSphere(CVector(3, 0, 0), 2));
    EXPECT_FLOAT_EQ(0.0f, q.getResult().depth);
    EXPECT_EQ(CVector(-1, 0, 0), q.getResult().normal);
}

TEST(CollisionTests, GatheringKeepsWhatFitsAndGoesOn)
{
    SCollisionTri gathered[2];
    const SCollisionTri five[5] = { kFloor, kFloor, kFloor, kFloor, kFloor };
    CCollisionInfo q;
    q.setPrimitiveType(eCollisionPrimitiveFindTrisInSphere);
    const CVector centre(0, 0.5f, 0);
    q.primitive.sphere.setup(&centre.x, 1);
    q.gatherTris = gathered;
    q.gatherCapacity = 2;
    q.gatherCount = 0;
    int answers = 0;
    for (const SCollisionTri& t : five)
        answers += q.checkIfTriangleIsInSphere(q.primitive.sphere, t);
    EXPECT_EQ(5, answers);
    EXPECT_EQ(2, q.gatherCount);
    EXPECT_EQ(kFloor.v2, gathered[1].v2);
}

TEST(ContactResults, ContactsAreCheckedMergedAndSpread)
{
    auto fresh = [](CCollisionInfo& q, SCollisionResult* list, int capacity) {
        q.setDefaults();
        q.setResultList(list, 0, capacity);
    };
    SCollisionResult list[12];
    CCollisionInfo q;
    fresh(q, list, 12);
    struct SCheck {
        float nLength, x;
        bool stored;
    } const checks[] = { { 1.0004f, 0, true }, { 1.001f, 0, false }, { 1, 32767, true }, { 1, 32767.5f, false } };
    for (const SCheck& c : checks) {
        fresh(q, list, 12);
        EXPECT_EQ(c.stored, q.createResult(c.x, 0, 0, 0, c.nLength, 0, 0.1f, nullptr, 0, 1, nullptr))
            << c.nLength << " " << c.x;
    }
    fresh(q, list, 12);
    EXPECT_TRUE(q.createResult(0, 0, 0, 0, 1, 0, 0.1f, nullptr, 0, 1, nullptr));
    EXPECT_TRUE(q.createResult(0.005f, 0, 0, 0, 1, 0, 0.3f, nullptr, 0, 1, nullptr));
    EXPECT_EQ(1, q.resultCount) << "0.005 apart with one normal: the same contact";
    EXPECT_EQ(0.3f, list[0].depth);
    EXPECT_TRUE(q.createResult(5, 0, 0, 0, -1, 0, 0.1f, nullptr, 0, 1, nullptr));
    EXPECT_EQ(2, q.resultCount) << "the first two are always kept";

    // A list of one keeps the deepest.
    fresh(q, list, 1);
    EXPECT_TRUE(q.createResult(0, 0, 0, 0, 1, 0, 0.2f, nullptr, 0, 1, nullptr));
    EXPECT_FALSE(q.createResult(3, 0, 0, 1, 0, 0, 0.2f, nullptr, 0, 1, nullptr));
    EXPECT_TRUE(q.createResult(3, 0, 0, 1, 0, 0, 0.3f, nullptr, 0, 1, nullptr));
    EXPECT_EQ(3.0f, list[0].point.x);

    // A flat face of many points keeps a small set spread over it: its
    // corners. A point inside that spread adds nothing and is not refused.
    fresh(q, list, 12);
    for (int i = 0; i < 10; i++)
        for (int k = 0; k < 10; k++)
            EXPECT_TRUE(q.createResult((float)i, 0, (float)k, 0, 1, 0, 0.1f, nullptr, 0, 1, nullptr));
    std::vector<std::pair<float, float>> held;
    for (int i = 0; i < q.resultCount; i++)
        held.push_back({ list[i].point.x, list[i].point.z });
    EXPECT_EQ((std::vector<std::pair<float, float>>{ { 0, 0 }, { 0, 9 }, { 9, 0 }, { 9, 9 } }), held);
    EXPECT_TRUE(q.createResult(4.5f, 0, 4.5f, 0, 1, 0, 0.1f, nullptr, 0, 1, nullptr));
    EXPECT_EQ(4, q.resultCount);
}

} // namespace
