// The collision query record: its fresh state and set-ups, the result list,
// copies and frame changes, trivial rejection, and the ray,
// particle, gathering and sphere tests against triangles.
#include "collision/collision_info.h"

#include <float.h>
#include <functional>
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "support/collision_support.h"
#include "support/math_support.h"
#include "support/test_support.h"

namespace {

// A large floor at y = 0 facing up.
const SCollisionTri kFloor = collisionTri(CVector(-100, 0, -100), CVector(-100, 0, 100), CVector(100, 0, 0));

TEST(CollisionRecord, FreshAndSetUp)
{
    CCollisionInfo q;
    EXPECT_EQ(eCollisionPrimitiveNone, q.getPrimitiveType());
    EXPECT_EQ(&q.ownResult, q.resultList);
    EXPECT_EQ(0, q.resultCount);
    EXPECT_EQ(1, q.resultCapacity);
    // Times run over the motion from 0 to 1. The fresh value lies just past 1, so a hit exactly at
    // the end still counts as earlier.
    EXPECT_EQ(1.00001f, q.t);
    EXPECT_EQ(1.00001f, q.tCandidate);
    EXPECT_EQ(1.01f, q.sweepScale);
    EXPECT_EQ(0, q.ignoreCount);
    EXPECT_STREQ("", q.ignoredTypes);
    EXPECT_EQ(-1, q.context.roomIndex);
    EXPECT_EQ(-1, q.context.testTriIndex);

    // No motion means no direction and no reciprocal length: they are set to 0 instead of dividing
    // by 0. The reject box is the sphere widened by 0.05, so its low x is 1 - 0.5 - 0.05 = 0.45.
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
    // A moving query also accepts a little time before its start. The capsule cases further down
    // have radius 0.5 and the same motion length 6, and expect the same -1/72, so the radius plays
    // no part.
    EXPECT_FLOAT_EQ(-1.0f / 72.0f, q.tMin);
    EXPECT_EQ(CVector(0, 0, 1), q.motionDir);
    EXPECT_FLOAT_EQ(6.0f * 1.00001f + 1.05f, q.rejectBox.max.z) << "the motion up to the fresh time";
    q.updateIntersectT(0.5f);
    EXPECT_FLOAT_EQ(4.05f, q.rejectBox.max.z) << "the box shrinks to the motion up to t";

    // A capsule's hit behind its start leaves the box of the start, no
    // longer and no shorter than a fresh query's on that side.
    q.setupCapsule(CVector(0, 0, 0), CVector(2, 0, 0), 0.5f, CVector(0, 6, 0));
    // -0.01 is a time a hit can have, since tMin is about -0.0139. Used as it is, it would move
    // the box by -0.06 and leave its top at 0.49, below the capsule's own 0.55; the motion is
    // therefore taken as 0.
    q.updateIntersectT(-0.01f);
    EXPECT_EQ(CVector(-0.55f, -0.55f, -0.55f), q.rejectBox.min);
    EXPECT_EQ(CVector(2.55f, 0.55f, 0.55f), q.rejectBox.max);

    // A sphere at rest measures t in lengths and not in parts of a motion: for radius 2 it runs
    // from minus the radius up to twice the radius times 1.00001.
    q.setupSphere(CVector(0, 0, 0), 2);
    EXPECT_EQ(-2.0f, q.tMin);
    EXPECT_FLOAT_EQ(4.00004f, q.t);

    q.setupRay(CVector(0, 0, 0), CVector(3, 4, 0));
    EXPECT_TRUE(q.rayFlag);
    EXPECT_EQ(5.0f, q.getRay().length());
    EXPECT_EQ(CVector(0.6f, 0.8f, 0), q.getRay().dir());
    // A ray's box is the box of its two ends, without the 0.05 that the sphere's and capsule's
    // boxes have.
    EXPECT_EQ(CVector(3, 4, 0), q.rejectBox.max);
    // The direction is made when first asked for: a copy taken before then,
    // and each later set-up, have their own ray's.
    q.setupRay(CVector(1, 1, 1), CVector(1, 1, -1));
    EXPECT_EQ(CVector(1, 1, -1), q.rejectBox.min) << "the box of the two ends, axis by axis";
    EXPECT_EQ(CVector(1, 1, 1), q.rejectBox.max);
    // The order matters here. The copy is taken before a direction has been asked for, then q
    // makes its own and is set up again; the copy must still work out the direction of the ray it
    // was given.
    const CCollisionInfo copy = q;
    EXPECT_EQ(CVector(0, 0, -1), q.getRay().dir());
    EXPECT_EQ(2.0f, q.getRay().length());
    q.setupRay(CVector(1, 1, 1), CVector(1, 1, 1));
    EXPECT_EQ(CVector(0, 0, 0), q.getRay().dir()) << "a ray of no length has no direction";
    EXPECT_EQ(0.0f, q.getRay().length());
    EXPECT_EQ(CVector(0, 0, -1), copy.getRay().dir());
    EXPECT_EQ(2.0f, copy.getRay().length());

    // A particle set-up keeps the results of the query before it.
    q.nextResult()->point = CVector(1, 1, 1);
    q.setupParticle(CVector(0, 0, 0), CVector(0, 10, 0), CVector(0, -10, 0), 2.0f);
    // The end time is taken as given, without the 1.00001 of the other moving queries.
    EXPECT_EQ(2.0f, q.t);
    EXPECT_EQ(1, q.resultCount);
    // The height is 10t - 5t², which is 0 at both t = 0 and t = 2. A box of the two ends would be
    // flat, so the turning point at height 5 has to be included.
    EXPECT_FLOAT_EQ(5.0f, q.rejectBox.max.y) << "the apex at t = 1";
    EXPECT_FLOAT_EQ(0.0f, q.rejectBox.min.y);
}

// The fields a reset leaves in a result, the triangle copy aside.
void expectResetResult(const SCollisionResult& r, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(nullptr, r.context.actor);
    EXPECT_EQ(-1, r.context.roomIndex);
    EXPECT_EQ(-1, r.context.breakerIndex);
    EXPECT_EQ(-1, r.context.partIndex);
    EXPECT_EQ(-1, r.context.groundType);
    EXPECT_EQ(-1, r.context.testTriIndex);
    EXPECT_EQ(0u, r.context.partFlags);
    EXPECT_EQ(nullptr, r.context.leaf);
    EXPECT_EQ(CVector(FLT_MAX, FLT_MAX, FLT_MAX), r.point);
    EXPECT_EQ(CVector(0, 0, 0), r.normal);
    EXPECT_EQ(nullptr, r.hitTri);
    EXPECT_EQ(-1, r.feature);
    EXPECT_TRUE(r.valid);
    EXPECT_FALSE(r.triCopied);
    EXPECT_EQ(FLT_MAX, r.tIn);
    EXPECT_EQ(-FLT_MAX, r.tOut);
}

// Marks every field a reset writes, as a walk's answer would leave them.
void scribble(SCollisionResult& r)
{
    r.context.actor = nullptr;
    r.context.roomIndex = r.context.breakerIndex = r.context.partIndex = 3;
    r.context.groundType = r.context.testTriIndex = 4;
    r.context.partFlags = 5;
    // The address just has to differ from null; the checks compare the pointer and do not follow
    // it.
    r.context.leaf = reinterpret_cast<const CBoundingVolumeLeaf*>(&r);
    r.point = CVector(1, 2, 3);
    r.normal = CVector(0, 1, 0);
    r.hitTri = &r.hitTriCopy;
    r.feature = 7;
    r.valid = false;
    r.triCopied = true;
    r.tIn = 0.25f;
    r.tOut = 0.75f;
}

// A ray's set-up drops whatever the record answered before, whether the
// record is fresh or has just answered a query of its own.
TEST(CollisionRecord, ARaySetUpStartsFromAResetResult)
{
    const struct {
        const char* what;
        // Brings the record into some earlier state; the ray set-up that follows must give the
        // same fresh answer from each of them.
        std::function<void(CCollisionInfo&)> before;
    } cases[] = {
        { "a fresh record", [](CCollisionInfo&) {} },
        { "after a hit in its own result",
          [](CCollisionInfo& q) {
              q.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
              scribble(*q.takeHitAt(0.5f));
          } },
        { "after a sphere's answer",
          [](CCollisionInfo& q) {
              q.setupSphere(CVector(0, 0, 0), 2);
              scribble(q.ownResult);
              q.resultCount = 1;
              // 0.1 is earlier than the floor's 0.5. Were it to survive the set-up, the floor's
              // hit below would be refused as too late.
              q.t = 0.1f;
          } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CCollisionInfo q;
        c.before(q);
        q.setupRay(CVector(0, 10, 0), CVector(0, -10, 0));
        EXPECT_EQ(eCollisionPrimitiveRay, q.getPrimitiveType());
        EXPECT_EQ(1.00001f, q.t);
        EXPECT_EQ(0, q.resultCount);
        EXPECT_EQ(&q.ownResult, q.resultList);
        // The sphere's set-up leaves tMin at -2, so this shows that the ray's set-up writes it
        // again.
        EXPECT_EQ(0.0f, q.tMin);
        EXPECT_EQ(CVector(0, -10, 0), q.rejectBox.min);
        EXPECT_EQ(CVector(0, 10, 0), q.rejectBox.max);
        expectResetResult(q.ownResult, "the own result");
        // The query then answers as a fresh one does.
        EXPECT_TRUE(q.intersectTriangle(kFloor));
        EXPECT_FLOAT_EQ(0.5f, q.t);
        EXPECT_EQ(1, q.resultCount);
        EXPECT_EQ(CVector(0, 0, 0), q.getResult().point);
    }
}

// A walk's hit takes a slot with every field it does not write reset: the
// query's own result keeps what the walk writes over (its context, point,
// normal and triangle); a list of the caller's gets a slot reset whole, and
// a moving primitive's box follows the new time.
TEST(CollisionRecord, AHitTakesItsSlot)
{
    {
        CCollisionInfo q;
        q.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
        // Done after the set-up, which would reset the result and wipe these marks.
        scribble(q.ownResult);
        // takeHitAt sets t, counts the result and hands back its slot. In the query's own result
        // the old context, point and normal are still there, so a caller must write them before
        // anyone reads the slot.
        SCollisionResult* r = q.takeHitAt(0.25f);
        ASSERT_EQ(&q.ownResult, r);
        EXPECT_EQ(0.25f, q.t);
        EXPECT_EQ(1, q.resultCount);
        EXPECT_EQ(CVector(1, 2, 3), r->point) << "the walk writes the point";
        EXPECT_EQ(3, r->context.roomIndex) << "the walk writes the context";
        EXPECT_EQ(-1, r->feature);
        EXPECT_TRUE(r->valid);
        EXPECT_FALSE(r->triCopied);
        EXPECT_EQ(FLT_MAX, r->tIn);
        EXPECT_EQ(-FLT_MAX, r->tOut);
        // The box of a ray is not cut to the new time. Code that relies on the box alone will
        // still meet things beyond the hit, so t has to be compared as well.
        EXPECT_EQ(CVector(0, -5, 0), q.rejectBox.min) << "a ray's box stays";
        EXPECT_EQ(CVector(0, 5, 0), q.rejectBox.max);
    }
    {
        SCollisionResult list[2];
        scribble(list[0]);
        CCollisionInfo q;
        q.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
        // The list is handed over after the set-up, so that nothing the set-up resets can undo it.
        q.setResultList(list, 0, 2);
        scribble(q.ownResult);
        SCollisionResult* r = q.takeHitAt(0.5f);
        ASSERT_EQ(&list[0], r);
        EXPECT_EQ(0.5f, q.t);
        EXPECT_EQ(1, q.resultCount);
        expectResetResult(*r, "the caller's slot");
        // The record's own result is reset as well, even though the hit went to the caller's list.
        expectResetResult(q.ownResult, "the own result");
    }
    {
        CCollisionInfo q;
        q.setupMovingSphere(CVector(0, 0, 0), 1, CVector(0, 0, 6));
        SCollisionResult* r = q.takeHitAt(0.5f);
        ASSERT_EQ(&q.ownResult, r);
        EXPECT_EQ(0.5f, q.t);
        EXPECT_FLOAT_EQ(4.05f, q.rejectBox.max.z) << "the box shrinks to the motion up to t";
    }
}

TEST(CollisionRecord, TheResultListKeepsItsLastSlot)
{
    CCollisionInfo q;
    EXPECT_EQ(&q.ownResult, &q.getResult()) << "no result: the first slot";
    SCollisionResult list[12];
    q.setResultList(list, 0, 12);
    // Thirteen results for twelve slots: the calls with i = 0 to 11 fill the list, and the one
    // with i = 12 gets the last slot again. The count stays at 12 and the depth 11 written there
    // becomes 12.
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
        // The record's own answer stands at 0.7 with one result, and the local query brings two.
        // At 0.5 they replace it, leaving two; at 0.700005 they are added, making three, while t
        // stays 0.7; at 0.701 they are dropped and one is left.
        float localT;
        int results;   // the record's after the restore
        float t;
    } const cases[] = {
        { 0.5f, 2, 0.5f },                 // earlier: the record's answer goes, the local two come
        { 0.7f + 0.000005f, 3, 0.7f },     // within 1e-5: merged with it
        { 0.701f, 1, 0.7f },               // later: dropped
    };
    CMatrix turn;
    // Only four elements are written below, so the rest must hold the identity first.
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
        // Time and count are separate: updateIntersectT records when the hit is and nextResult
        // makes its slot. A query with an answer needs both.
        world.updateIntersectT(0.7f);
        world.nextResult();
        CCollisionInfo local;
        world.instance(CVector(0, 0, 5), turn, &local);
        local.updateIntersectT(c.localT);
        // Two results fit here although a fresh record holds one, so instance has given the local
        // query a longer list. It starts out empty: the world's one result is not counted twice on
        // the way back.
        local.nextResult()->point = CVector(1, 0, 0);
        local.nextResult()->normal = CVector(1, 0, 0);
        world.instanceRestore(CVector(0, 0, 5), turn, local);
        EXPECT_EQ(c.results, world.resultCount) << c.localT;
        EXPECT_FLOAT_EQ(c.t, world.t) << c.localT;
        if (c.localT == 0.5f) {
            // The local x axis is the world's -z. The point (1,0,0) turns to (0,0,-1) and the
            // body's position (0,0,5) is added, giving (0,0,4); the normal is turned and not
            // moved.
            EXPECT_EQ(CVector(0, 0, 4), list[0].point) << "taken back to the world";
            EXPECT_EQ(CVector(0, 0, -1), list[1].normal);
        }
    }
    // The local ray is the world's in the frame.
    CCollisionInfo world, local;
    world.setupRay(CVector(0, 0, 0), CVector(0, 0, 10));
    // The world's origin lies 5 behind the body along z, which is local x = 5. A turn keeps
    // lengths, so the ray is still 10 long and times in both frames can be compared directly.
    world.instance(CVector(0, 0, 5), turn, &local);
    EXPECT_FLOAT_EQ(5.0f, local.getRay().start.x);
    EXPECT_FLOAT_EQ(-10.0f, local.getRay().delta.x);
    EXPECT_FLOAT_EQ(-1.0f, local.getRay().dir().x) << "the direction turned with the ray";
    EXPECT_FLOAT_EQ(0.0f, local.getRay().dir().z);
    EXPECT_EQ(10.0f, local.getRay().length());
}

TEST(CollisionRecord, CapsuleCylinderBoxAndMeshSetUps)
{
    const CVector p0(0, 0, 0), p1(2, 0, 0);
    const CBoundingBox3D unit(CVector(0, 0, 0), CVector(1, 1, 1));
    CMatrix identity;
    identity.identity();
    float turned[12];
    quarterTurnAboutYPhys(turned);
    const float at5[3] = { 5, 0, 0 }, origin[3] = { 0, 0, 0 }, cube[3] = { 2, 2, 2 };
    const float reach = 6.0f * 1.00001f;   // the motion up to the fresh time
    struct SCase {
        const char* what;
        std::function<void(CCollisionInfo&)> setup;
        // The type number the set-up must choose. The same capsule is type 8 with a motion and 15
        // without; a cylinder is 7 or 16 and an oriented box 11 or 10.
        int type;
        float tMin, t;
        // With a hint the motion is stored as delta, but the reject box does not grow by it: the
        // box with hint (0,0,3) still ends at z = 1.05.
        bool hint;
        // Compared only when it is not zero, so a case with (0,0,0) here makes no statement about
        // the query's delta.
        CVector delta;
        // The shape's own box plus 0.05, plus the motion up to the fresh time. The physics capsule
        // at x = 5 has half length 1 and radius 0.5, and its z axis is turned onto world x, so it
        // runs from 5 - 1.55 to 5 + 1.55. A cylinder's box is as long as a capsule's, with the
        // radius added at its ends too.
        CVector min, max;
        // How often the set-up enters the profile tag of this name. Of these cases only the moving
        // capsule does; the capsules at rest do not.
        int capsuleTags;
    } const cases[] = {
        { "moving capsule", [&](CCollisionInfo& q) { q.setupCapsule(p0, p1, 0.5f, CVector(0, 6, 0)); }, 8,
          -1.0f / 72, 1.00001f, false, CVector(0, 6, 0), CVector(-0.55f, -0.55f, -0.55f),
          CVector(2.55f, reach + 0.55f, 0.55f), 1 },
        { "capsule at rest", [&](CCollisionInfo& q) { q.setupCapsule(p0, p1, 0.5f); }, 15, 0.0f, 1.00001f, false,
          CVector(0, 0, 0), CVector(-0.55f, -0.55f, -0.55f), CVector(2.55f, 0.55f, 0.55f), 0 },
        { "moving cylinder", [&](CCollisionInfo& q) { q.setupCylinder(p0, p1, 0.5f, CVector(0, 6, 0)); }, 7,
          -1.0f / 72, 1.00001f, false, CVector(0, 6, 0), CVector(-0.55f, -0.55f, -0.55f),
          CVector(2.55f, reach + 0.55f, 0.55f), 0 },
        { "cylinder at rest", [&](CCollisionInfo& q) { q.setupCylinder(p0, p1, 0.5f); }, 16, 0.0f, 1.00001f, false,
          CVector(0, 0, 0), CVector(-0.55f, -0.55f, -0.55f), CVector(2.55f, 0.55f, 0.55f), 0 },
        { "box with a motion of squared length 1e-8: at rest",
          [&](CCollisionInfo& q) { q.setupOrientedBox(unit, CVector(5, 0, 0), identity, CVector(1e-4f, 0, 0)); }, 10,
          0.0f, 100000.0f, false, CVector(0, 0, 0), CVector(4.95f, -0.05f, -0.05f), CVector(6.05f, 1.05f, 1.05f), 0 },
        { "box moving 0.01",
          [&](CCollisionInfo& q) { q.setupOrientedBox(unit, CVector(5, 0, 0), identity, CVector(0.01f, 0, 0)); }, 11,
          0.0f, 1.00001f, false, CVector(0.01f, 0, 0), CVector(4.95f, -0.05f, -0.05f),
          CVector(6.05f + 0.01f * 1.00001f, 1.05f, 1.05f), 0 },
        { "physics box with a hint",
          [&](CCollisionInfo& q) { q.setupBoxHintPhys(origin, kIdentityPhys, cube, 0, 0, 3); }, 13, 0.0f, 1.00001f,
          true, CVector(0, 0, 3), CVector(-1.05f, -1.05f, -1.05f), CVector(1.05f, 1.05f, 1.05f), 0 },
        { "physics box", [&](CCollisionInfo& q) { q.setupBoxPhys(origin, kIdentityPhys, cube); }, 13, 0.0f, 1.00001f,
          false, CVector(0, 0, 0), CVector(-1.05f, -1.05f, -1.05f), CVector(1.05f, 1.05f, 1.05f), 0 },
        { "physics capsule along the body's z", [&](CCollisionInfo& q) { q.setupCapsulePhys(at5, turned, 2, 0.5f); },
          15, 0.0f, 1.00001f, false, CVector(0, 0, 0), CVector(3.45f, -0.55f, -0.55f), CVector(6.55f, 0.55f, 0.55f),
          0 },
        { "physics cylinder along the body's y", [&](CCollisionInfo& q) { q.setupCylinderPhys(at5, turned, 2, 0.5f); },
          16, 0.0f, 1.00001f, false, CVector(0, 0, 0), CVector(4.45f, -1.55f, -0.55f), CVector(5.55f, 1.55f, 0.55f),
          0 },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCollisionInfo q;
        // The counting helper runs the set-up itself, so this line is also what fills q for the
        // checks below.
        EXPECT_EQ(c.capsuleTags, profileTagEntriesWhile("CCoInfo_setupCapsule", [&] { c.setup(q); }));
        EXPECT_EQ(c.type, q.getPrimitiveType());
        EXPECT_FLOAT_EQ(c.tMin, q.tMin);
        EXPECT_FLOAT_EQ(c.t, q.t);
        EXPECT_EQ(c.hint, q.hasMotionHint);
        if (c.delta.lengthSq() > 0) {
            EXPECT_EQ(c.delta, q.delta);
            EXPECT_FLOAT_EQ(c.delta.length(), q.motionLength);
        }
        expectNear(c.min, q.rejectBox.min, 1e-5f);
        expectNear(c.max, q.rejectBox.max, 1e-5f);
        EXPECT_EQ(0, q.resultCount);
    }
    // A moving capsule's sweep fields; none when it moves along its axis.
    CCollisionInfo q;
    // The normal is the axis crossed with the motion: x crossed with z gives -y. For a motion
    // along the axis that product is zero, and the fields must then be zero vectors and not the
    // result of dividing by a length of 0.
    q.setupCapsule(p0, p1, 0.5f, CVector(0, 0, 1));
    EXPECT_EQ(CVector(0, -1, 0), q.primitive.capsule.deltaNormal);
    q.setupCapsule(p0, p1, 0.5f, CVector(3, 0, 0));
    EXPECT_EQ(CVector(0, 0, 0), q.primitive.capsule.deltaNormal);
    EXPECT_EQ(CVector(0, 0, 0), q.primitive.capsule.motionBinormal);
}

TEST(CollisionRecord, MeshAndHullPartsComeAndGoWithTheType)
{
    const CBoundingBox3D unit(CVector(0, 0, 0), CVector(1, 1, 1));
    CMatrix identity;
    identity.identity();
    // The number of used blocks in the engine's heap. A mesh or hull part that is not released
    // shows up as a difference from this count.
    const int before = engineHeapUsedBlocks();
    {
        CCollisionInfo q;
        q.setupOrientedBox(unit, CVector(0, 0, 0), identity, CVector(0, 0, 0));
        const SCollisionCollideMesh::SFaceStart* faces = q.getMesh().faces;
        ASSERT_NE(nullptr, faces);
        // These types share the mesh part, so changing between them keeps the same block and its
        // 12 triangles, two for each side of the box.
        for (int type : { 11, 17, 12, 24, 22, 10 }) {
            q.setPrimitiveType(type);
            EXPECT_EQ(faces, q.getMesh().faces) << "mesh type to mesh type " << type << " keeps the mesh";
            EXPECT_EQ(12, q.getMesh().faceCount);
        }
        q.setPrimitiveType(eCollisionPrimitiveNone);
        EXPECT_EQ(before, engineHeapUsedBlocks()) << "to 0 frees it";
        q.setupOrientedBox(unit, CVector(0, 0, 0), identity, CVector(0, 0, 0));
        q.setPrimitiveType(eCollisionPrimitiveConvexHull);
        EXPECT_EQ(before, engineHeapUsedBlocks()) << "to a hull type frees it";
        EXPECT_EQ(0, q.primitive.hull.vertexCount);
        EXPECT_EQ(nullptr, q.primitive.hull.facePlanes) << "the hull part is made empty";

        // A hull query in a local frame owns its vertices until its record
        // is reset.
        SCubeHull cube(CVector(0, 0, 0), 1.0f);
        // Counted before q's hull is set up, and q still holds that hull when the count is
        // compared again. The hull set-up therefore allocates nothing and works on the cube's own
        // arrays, which have to outlive its use.
        const int withCube = engineHeapUsedBlocks();
        q.primitive.hull.setupConvexHull(cube.hull.centre, cube.vertices, 8, cube.faces, 6, cube.edges, 12);
        CCollisionInfo local;
        // In the frame the vertices have other coordinates, so the local hull cannot share the
        // cube's array and gets its own. The cube from 0 to 1 is seen from (1,0,0), which puts its
        // low x at -1.
        q.instance(CVector(1, 0, 0), identity, &local);
        EXPECT_EQ(1, local.primitive.hull.ownsVertices);
        EXPECT_EQ(CVector(-1, 0, 0), local.rejectBox.min) << "the hull's own box in the frame";
        local.setDefaults();
        EXPECT_EQ(withCube, engineHeapUsedBlocks());
        q.instance(CVector(1, 0, 0), identity, &local);
        // The type change has to release the hull's vertices before the mesh part takes their
        // place. That mesh starts empty, with no faces.
        local.setPrimitiveType(eCollisionPrimitiveStaticMesh);
        EXPECT_EQ(withCube, engineHeapUsedBlocks()) << "a hull gives way to a mesh";
        EXPECT_EQ(nullptr, local.getMesh().faces);
        // The destructor releases a mesh still held.
        q.setupOrientedBox(unit, CVector(0, 0, 0), identity, CVector(1, 0, 0));
    }
    EXPECT_EQ(before, engineHeapUsedBlocks());
}

TEST(CollisionRecord, CopiesCarryTheirPrimitiveButNoHull)
{
    const CBoundingBox3D unit(CVector(0, 0, 0), CVector(1, 1, 1));
    CMatrix identity;
    identity.identity();
    SCubeHull cube(CVector(0, 0, 0), 1.0f);
    // The type comes first, since choosing it makes the empty hull part that setupConvexHull then
    // fills.
    auto hullQuery = [&](CCollisionInfo& q) {
        q.setPrimitiveType(eCollisionPrimitiveConvexHull);
        q.primitive.hull.setupConvexHull(cube.hull.centre, cube.vertices, 8, cube.faces, 6, cube.edges, 12);
    };
    struct SCase {
        const char* what;
        std::function<void(CCollisionInfo&)> setup;
        // Assigning has to clear away what the target held. A target with a hull of its own must
        // end up as empty as a fresh one.
        std::function<void(CCollisionInfo&)> target;   // what the copy held before
        std::function<void(const CCollisionInfo&, const CCollisionInfo&)> check;
    } const cases[] = {
        { "a hull query arrives with an empty hull", hullQuery, [](CCollisionInfo&) {},
          [](const CCollisionInfo&, const CCollisionInfo& copy) {
              EXPECT_EQ(eCollisionPrimitiveConvexHull, copy.getPrimitiveType());
              EXPECT_EQ(0, copy.primitive.hull.vertexCount);
              EXPECT_EQ(nullptr, copy.primitive.hull.vertices);
          } },
        { "also into a record that held a hull", hullQuery, hullQuery,
          [](const CCollisionInfo&, const CCollisionInfo& copy) {
              EXPECT_EQ(0, copy.primitive.hull.vertexCount);
              EXPECT_EQ(nullptr, copy.primitive.hull.faceVerts);
          } },
        { "a mesh is copied deep",
          [&](CCollisionInfo& q) { q.setupOrientedBox(unit, CVector(3, 0, 0), identity, CVector(0, 1, 0)); },
          [](CCollisionInfo&) {},
          [](const CCollisionInfo& src, const CCollisionInfo& copy) {
              // Different addresses with equal contents: both records own their faces and release
              // them on their own.
              EXPECT_NE(src.getMesh().faces, copy.getMesh().faces);
              ASSERT_EQ(12, copy.getMesh().faceCount);
              EXPECT_EQ(src.getMesh().faces[7].v1, copy.getMesh().faces[7].v1);
              EXPECT_EQ(CVector(0, 1, 0), copy.getMesh().velocity);
              EXPECT_EQ(CVector(0, 1, 0), copy.delta);
          } },
        { "a moving capsule with its sweep fields",
          [](CCollisionInfo& q) { q.setupCapsule(CVector(0, 0, 0), CVector(2, 0, 0), 0.5f, CVector(0, 0, 1)); },
          [](CCollisionInfo&) {},
          [](const CCollisionInfo&, const CCollisionInfo& copy) {
              EXPECT_EQ(CVector(2, 0, 0), copy.primitive.capsule.end());
              EXPECT_EQ(CVector(0, 0, -1), copy.primitive.capsule.perpU);
              EXPECT_EQ(CVector(0, -1, 0), copy.primitive.capsule.deltaNormal);
          } },
        { "a physics box",
          [](CCollisionInfo& q) {
              const float at[3] = { 1, 2, 3 }, sides[3] = { 2, 4, 6 };
              q.setupBoxPhys(at, kIdentityPhys, sides);
          },
          [](CCollisionInfo&) {},
          [](const CCollisionInfo&, const CCollisionInfo& copy) {
              EXPECT_EQ(CVector(1, 2, 3), copy.primitive.box.centre);
              EXPECT_EQ(3.0f, copy.primitive.box.halfExtent[2]);
          } },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCollisionInfo src, copy;
        c.setup(src);
        c.target(copy);
        copy = src;
        c.check(src, copy);
        src.setDefaults();   // the copy keeps nothing of the source's
        // Copied once more after the source was reset. A mesh shared with the source would be gone
        // by now, and this copy would read released memory.
        CCollisionInfo again(copy);
        EXPECT_EQ(copy.getPrimitiveType(), again.getPrimitiveType());
    }
}

// A point p of the world seen from a body at (10, 0, 0) turned a quarter
// about y (its x along world -z, its z along world x), and a direction.
CVector seenFromTurnedBody(const CVector& p)
{
    // For example (11, 1, 2) lies at (1, 1, 2) from the body and is seen as (-2, 1, 1).
    return CVector(-p.z, p.y, p.x - 10);
}
CVector turnedFromTurnedBody(const CVector& d)
{
    // The same turn without the body's position, as a direction has no place.
    return CVector(-d.z, d.y, d.x);
}

TEST(CollisionRecord, FramesTurnThereAndBack)
{
    const CVector position(10, 0, 0);
    const CMatrix turn = quarterTurnAboutY();
    // The inverse of a rotation is its transpose, so rows and columns change places. A second
    // instance with this matrix and the origin below leads from the body's frame back to the
    // world's.
    CMatrix back;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            back.m[3 * i + j] = turn.m[3 * j + i];
    const CVector backOrigin(0, 0, -10);   // the world origin seen from the body, negated
    const CBoundingBox3D cube(CVector(-1, -1, -1), CVector(1, 1, 1));
    CMatrix identity;
    identity.identity();
    const float at[3] = { 11, 1, 2 }, sides[3] = { 2, 4, 6 };
    // The points and directions a record's primitive is made of.
    struct SShape {
        std::vector<CVector> points, directions;
    };
    auto tube = [](const CCollisionInfo& q) {
        const SCollisionTube& t = q.primitive.tube;
        return SShape{ { t.origin, t.end() }, { t.axis, t.perpU, t.perpV, t.deltaNormal, q.delta } };
    };
    // Corners of the first and the last triangle stand for the whole mesh, together with an edge,
    // a normal and the velocity, which are stored separately and must be turned as well.
    auto mesh = [](const CCollisionInfo& q) {
        const SCollisionCollideMesh& m = q.getMesh();
        return SShape{ { m.faces[0].v0, m.faces[0].v1, m.faces[0].v2, m.faces[11].v2, m.centroid },
                       { m.faces[0].normal(), m.faces[0].edge[1], m.velocity, q.delta } };
    };
    auto box = [](const CCollisionInfo& q) {
        const SCollisionBox& b = q.primitive.box;
        return SShape{ { b.centre }, { b.axis[0], b.axis[1], b.axis[2], q.delta } };
    };
    struct SCase {
        const char* what;
        std::function<void(CCollisionInfo&)> setup;
        std::function<SShape(const CCollisionInfo&)> shape;
    } const cases[] = {
        { "7 moving cylinder",
          [](CCollisionInfo& q) { q.setupCylinder(CVector(9, 0, 1), CVector(11, 0, 1), 0.5f, CVector(0, 0, -4)); },
          tube },
        { "8 moving capsule",
          [](CCollisionInfo& q) { q.setupCapsule(CVector(9, 0, 1), CVector(11, 0, 1), 0.5f, CVector(0, 0, -4)); },
          tube },
        { "10 box at rest",
          [&](CCollisionInfo& q) { q.setupOrientedBox(cube, CVector(12, 0, 0), identity, CVector(0, 0, 0)); }, mesh },
        { "11 moving box",
          [&](CCollisionInfo& q) { q.setupOrientedBox(cube, CVector(12, 0, 0), identity, CVector(0, 0, 2)); }, mesh },
        { "13 physics box", [&](CCollisionInfo& q) { q.setupBoxPhys(at, kIdentityPhys, sides); }, box },
        { "15 capsule at rest",
          [](CCollisionInfo& q) { q.setupCapsule(CVector(9, 0, 1), CVector(11, 2, 1), 0.5f); }, tube },
        { "16 cylinder at rest",
          [](CCollisionInfo& q) { q.setupCylinder(CVector(9, 0, 1), CVector(11, 2, 1), 0.5f); }, tube },
        { "18 box sweep",
          [&](CCollisionInfo& q) {
              q.setPrimitiveType(eCollisionPrimitiveBoxSweepPhys);
              q.primitive.box.setupPhys(at, kIdentityPhys, sides);
              // This sweep is put together by hand, so the fields have to agree: a motion of
              // length 1 has a squared length and a reciprocal of 1.
              q.delta = q.motionDir = CVector(0, 0, 1);
              q.motionLength = q.motionLengthSq = q.invMotionLength = 1;
              // Comes last, because the reject box is made from the box and the motion set above.
              // It also gives t a value other than the fresh one, which both frame changes must
              // carry over.
              q.updateIntersectT(0.5f);
          },
          box },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCollisionInfo world, local, again;
        c.setup(world);
        world.instance(position, turn, &local);
        // Taken from the local record and not from the world's, so errors of the first change
        // would show in the way back.
        local.instance(backOrigin, back, &again);
        EXPECT_EQ(world.getPrimitiveType(), local.getPrimitiveType());
        EXPECT_EQ(world.t, local.t);
        EXPECT_EQ(world.t, again.t);
        const SShape w = c.shape(world), l = c.shape(local), a = c.shape(again);
        for (size_t i = 0; i < w.points.size(); i++) {
            SCOPED_TRACE(testing::Message() << "point " << i);
            expectNear(seenFromTurnedBody(w.points[i]), l.points[i], 1e-5f);
            expectNear(w.points[i], a.points[i], 1e-5f);
        }
        for (size_t i = 0; i < w.directions.size(); i++) {
            SCOPED_TRACE(testing::Message() << "direction " << i);
            expectNear(turnedFromTurnedBody(w.directions[i]), l.directions[i], 1e-5f);
            expectNear(w.directions[i], a.directions[i], 1e-5f);
        }
        // Only the boxes of the world and the round trip can be compared directly; the local one
        // has its axes exchanged. A quarter turn maps box sides onto box sides, so going there and
        // back does not widen the box.
        expectNear(world.rejectBox.min, again.rejectBox.min, 1e-4f);
        expectNear(world.rejectBox.max, again.rejectBox.max, 1e-4f);
    }
}

TEST(CollisionRecord, ARayOnATurnedActorBringsItsTriangleBack)
{
    // The actor stands at (10, 0, 0) turned a quarter about y; one face of
    // its mesh lies at its own z = 1, which is world x = 11, facing world +x.
    const CVector position(10, 0, 0);
    const CMatrix turn = quarterTurnAboutY();
    const SCollisionTri face = collisionTri(CVector(-1, -1, 1), CVector(1, -1, 1), CVector(-1, 1, 1));
    CCollisionInfo world, local;
    // The ray goes from x = 20 to x = 0 and meets the face at x = 11 after 9 of 20 units, so t is
    // 0.45.
    world.setupRay(CVector(20, -0.2f, 0.1f), CVector(0, -0.2f, 0.1f));
    world.instance(position, turn, &local);
    ASSERT_TRUE(local.intersectTriList(&face, 1));
    world.instanceRestore(position, turn, local);
    ASSERT_EQ(1, world.resultCount);
    const SCollisionResult& r = world.getResult();
    EXPECT_FLOAT_EQ(0.45f, world.t);
    expectNear(CVector(11, -0.2f, 0.1f), r.point, 1e-5f);
    expectNear(CVector(1, 0, 0), r.normal, 1e-6f);
    EXPECT_EQ(nullptr, r.hitTri) << "the ray keeps only the copy";
    // A local corner (x, y, z) is (z + 10, y, -x) in the world, so (-1, -1, 1) comes back as (11,
    // -1, 1). The copy's normal has to be turned along with its corners.
    expectNear(CVector(11, -1, 1), r.hitTriCopy.v0, 1e-5f);
    expectNear(CVector(11, -1, -1), r.hitTriCopy.v1, 1e-5f);
    expectNear(CVector(11, 1, 1), r.hitTriCopy.v2, 1e-5f);
    expectNear(CVector(1, 0, 0), r.hitTriCopy.normal(), 1e-6f);
}

TEST(CollisionRecord, APlaneTriangleListCoversTheQuadInBothWindings)
{
    const CVector quad[4] = { CVector(0, 0, 0), CVector(2, 0, 0), CVector(2, 0, -3), CVector(0, 0, -3) };
    // The summed areas of the two triangles facing up and of the two facing down. Each pair must
    // come to the quad's 2 times 3.
    float area[2] = {};
    for (int k = 0; k < 4; k++) {
        // Each triangle takes three indices in a row from the table, so triangle k starts at 3k.
        const u16* i = &CCollisionInfo::kPlaneTri[3 * k];
        const SCollisionTri t = collisionTri(quad[i[0]], quad[i[1]], quad[i[2]]);
        EXPECT_EQ(k < 2 ? CVector(0, 1, 0) : CVector(0, -1, 0), t.normal()) << "triangle " << k;
        area[k / 2] += 0.5f * (t.v1 - t.v0).crossProduct(t.v2 - t.v0).length();
    }
    EXPECT_FLOAT_EQ(6.0f, area[0]);
    EXPECT_FLOAT_EQ(6.0f, area[1]);
    const SCollisionTri one = collisionTri(quad[CCollisionInfo::kTri[0]], quad[CCollisionInfo::kTri[1]],
                                           quad[CCollisionInfo::kTri[2]]);
    EXPECT_EQ(CVector(0, 1, 0), one.normal());
}
TEST(CollisionTriangle, NormalsPointsAndSuspicion)
{
    const SCollisionTri t = collisionTri(CVector(0, 0, 0), CVector(1, 0, 0), CVector(1, 1, 0));
    EXPECT_EQ(CVector(0, 0, 1), t.normal());
    EXPECT_EQ(CVector(0, 0, -1), collisionTri(CVector(0, 0, 0), CVector(1, 1, 0), CVector(1, 0, 0)).normal());
    SCollisionTri line = collisionTri(CVector(0, 0, 0), CVector(1, 0, 0), CVector(3, 0, 0));
    // Corners on one line span no area. The call reports it and leaves a zero normal, which
    // callers can meet in degenerate meshes.
    EXPECT_FALSE(line.computeNormal());
    EXPECT_EQ(CVector(0, 0, 0), line.normal());
    // Edges and corners count as inside: (1, 0.5) lies on the edge x = 1 and (0.5, 0.5) on the
    // diagonal.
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
    // The point lies on the line between the corners, yet a triangle without area contains
    // nothing.
    EXPECT_FALSE(line.containsPoint(CVector(1, 0, 0))) << "zero determinant";
    EXPECT_FALSE(collisionTri(CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 1, 0)).isSuspicious());
    // One edge of 0.04 is enough here, although the other two are about 1 long.
    EXPECT_TRUE(collisionTri(CVector(0, 0, 0), CVector(0.04f, 0, 0), CVector(0, 1, 0)).isSuspicious());
    float x = -2, y = 2, z = 0;
    EXPECT_FLOAT_EQ(sqrtf(8.0f), collide_Normalize(x, y, z));
    EXPECT_FLOAT_EQ(-0.70710677f, x);
}

TEST(CollisionReject, BoxesAndSpheresThatCannotBeHit)
{
    const CBoundingBox3D box(CVector(0, 0, 0), CVector(1, 1, 1));
    CCollisionInfo q;
    // Touching counts as a possible hit: a ray ending at x = 0 is kept, and one ending 0.0001
    // before the box is rejected.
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
    // The particle's own small box would already miss the target. Widening it by hand makes the
    // boxes overlap, so the answer has to come from following the path.
    q.rejectBox = CBoundingBox3D(CVector(-1, -1, -1), CVector(2, 2, 2));
    EXPECT_TRUE(q.trivialRejectBox(box)) << "0.02 outside, staying there";

    // The sphere's centre runs from x = 0 to 10. At (5, 1.5) the distance 1.5 is less than the
    // radii's sum 2; at (5, 2.5) it is more than 1.4. The sphere at x = 13 would be met with the
    // centre at 11, past the end, and the one at x = -3 lies behind the start.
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
    // The intervals are cut in place and the new count is returned: 0 to 1 and 2 to 3, cut to 0.5
    // to 2.5, leave 0.5 to 1 and 2 to 2.5.
    SInterval list[5] = { { 0, 1 }, { 2, 3 } };
    EXPECT_EQ(2, intersectInverval(2, list, 0.5f, 2.5f));
    EXPECT_EQ(0.5f, list[0].start);
    EXPECT_EQ(2.5f, list[1].end);
    SInterval one[1] = { { 0, 1 } };
    EXPECT_EQ(0, intersectInverval(1, one, 2, 3));
    SInterval two[1] = { { 0, 1 } };
    EXPECT_EQ(0, intersectInverval(1, two, -2, -1));
    SInterval three[1] = { { 0, 10 } };
    // The height over the plane must be above 0, so a path that stays in the plane has no time
    // inside it.
    EXPECT_EQ(0, updateIntervalsInsidePlane(1, three, 0, 0, 0)) << "never positive";
    // Thrown up through a slab and falling back: two intervals outside it.
    SInterval path[5] = { { 0, 4 } };
    // The last three arguments are distance, speed and acceleration at the start, so the height is
    // d + vt + at²/2 and -2 stands for -t². It is positive between 2 - sqrt(3) and 2 + sqrt(3),
    // about 0.268 and 3.732.
    const int n = updateIntervalsInsidePlane(1, path, -1.0f, 4.0f, -2.0f);   // above y = 1: -t² + 4t - 1
    ASSERT_EQ(1, n);
    // Positive before 2 - sqrt(2) and after 2 + sqrt(2), about 0.586 and 3.414. Together with the
    // first cut that leaves 0.268 to 0.586 on the way up and 3.414 to 3.732 on the way down.
    const int m = updateIntervalsInsidePlane(n, path, 2.0f, -4.0f, 2.0f);   // below y = 2: t² - 4t + 2
    EXPECT_EQ(2, m);
}

TEST(CollisionTests, RaysHitTheNearestFrontFace)
{
    const SCollisionTri near = collisionTri(CVector(-5, 2, -5), CVector(-5, 2, 5), CVector(5, 2, 0));
    // The same corners as the near triangle with two exchanged. That turns the normal down, so the
    // falling ray meets its back.
    const SCollisionTri back = collisionTri(CVector(-5, 2, -5), CVector(5, 2, 0), CVector(-5, 2, 5));
    struct SCase {
        const char* what;
        CVector start, end;
        std::vector<SCollisionTri> tris;
        bool hit;
        // The fresh 1.00001 stands for a miss, as a refused triangle must leave the time alone.
        // The near triangle at height 2 is met after 8 of 20 units, at 0.4.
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
            // With two triangles hit the nearer answer replaces the other; they do not add up.
            EXPECT_EQ(1, q.resultCount) << c.what;
            EXPECT_EQ(CVector(0, 1, 0), q.getResult().normal) << c.what;
            EXPECT_EQ(nullptr, q.getResult().hitTri) << c.what;
            EXPECT_EQ(c.start + (c.end - c.start) * c.t, q.getResult().point) << c.what;
        }
        // The index counts only while the list is walked. It goes back to -1 so that a later
        // single test does not carry an old one.
        EXPECT_EQ(-1, q.context.testTriIndex) << c.what;
    }
}

TEST(CollisionTests, AListStopsAtItsFirstHitWhenAsked)
{
    const SCollisionTri miss = collisionTri(CVector(50, 5, 50), CVector(50, 5, 60), CVector(60, 5, 50));
    const SCollisionTri tris[4] = { miss, miss, kFloor, kFloor };
    CCollisionInfo q;
    q.setupRay(CVector(0, 10, 0), CVector(0, -10, 0));
    q.stopAtFirstHit = true;
    // Set after the ray's set-up and before the walk: the context is copied into a result at the
    // time of the hit.
    q.context.partIndex = 9;
    EXPECT_TRUE(q.intersectTriList(tris, 4));
    EXPECT_EQ(2, q.getResult().context.testTriIndex) << "stopped at the third";
    EXPECT_EQ(9, q.getResult().context.partIndex) << "each result carries the context";
    EXPECT_EQ(-1, q.context.testTriIndex);

    // The physics' list runs over every triangle and keeps the last index.
    SCollisionResult list[12];
    const CVector centre(0, 0.5f, 0);
    // The centre is 0.5 above the floor and the radius is 1, so the sphere reaches 0.5 below it,
    // which is the depth expected.
    q.setupSpherePhys(&centre.x, 1);
    q.setResultList(list, 0, 12);
    EXPECT_TRUE(q.intersectTriListPhys(tris, 4));
    EXPECT_EQ(1, q.resultCount) << "the same contact twice is merged";
    EXPECT_EQ(3, q.context.testTriIndex);
    EXPECT_FLOAT_EQ(0.5f, list[0].depth);
}

TEST(CollisionTests, ParticlesCrossIntoTheFront)
{
    // A crossing counts from the front to the back alone. The throw from -5 crosses the floor at 2
    // - sqrt(3) on the way up, from behind, and at 2 + sqrt(3), about 3.73, on the way down; the
    // second is the answer.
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
        // The end time is exclusive: a crossing at exactly 1 with an end of 1 is no hit. A ray
        // differs, as its fresh time lies a little past 1.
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
    const SCollisionTri left = collisionTri(CVector(0, 0, -5), CVector(-10, 0, 0), CVector(0, 0, 5), 0x3B);
    const SCollisionTri right = collisionTri(CVector(0, 0, 5), CVector(10, 0, 0), CVector(0, 0, -5), 0x3B);
    const SCollisionTri pair[2] = { left, right };
    struct SCase {
        const char* what;
        CVector start, motion;
        bool hit;
        // The sphere has radius 1, so from height 5 it touches after 4 of 8 units, at 0.5. Coming
        // from x = 12 it meets the corner at x = 10 when its centre is at 11, after 1 of 4 units.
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
        // Room for four, so that a second contact from the neighbouring triangle would be counted.
        // With the record's single slot the count could not show whether the contacts were merged.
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
    // The centres are 1 apart and the radii add up to 1.5, so they overlap at the start and the
    // time is 0 whatever the direction.
    EXPECT_TRUE(q.intersectSphere(CVector(1, 0, 0), 0.5f));
    EXPECT_EQ(0.0f, q.t);
    // A static sphere touching another: depth 0.
    q.setupSphere(CVector(0, 0, 0), 1);
    EXPECT_TRUE(q.intersectSphere(CVector(3, 0, 0), 2));
    EXPECT_FLOAT_EQ(0.0f, q.getResult().depth);
    // The normal points from the other sphere to the query's. The distance 3 equals the radii 1 +
    // 2, and mere touching counts as a hit.
    EXPECT_EQ(CVector(-1, 0, 0), q.getResult().normal);
}

TEST(CollisionTests, GatheringKeepsWhatFitsAndGoesOn)
{
    SCollisionTri gathered[2];
    const SCollisionTri five[5] = { kFloor, kFloor, kFloor, kFloor, kFloor };
    CCollisionInfo q;
    // This query is put together by hand: the type first, then its sphere, then the caller's array
    // with its capacity and a count of 0.
    q.setPrimitiveType(eCollisionPrimitiveFindTrisInSphere);
    const CVector centre(0, 0.5f, 0);
    q.primitive.sphere.setup(&centre.x, 1);
    q.gatherTris = gathered;
    q.gatherCapacity = 2;
    q.gatherCount = 0;
    int answers = 0;
    for (const SCollisionTri& t : five)
        answers += q.checkIfTriangleIsInSphere(q.primitive.sphere, t);
    // The answer tells whether the triangle meets the sphere, not whether it was stored. After the
    // second one the array is full, so a caller cannot take the number of answers for the number
    // gathered.
    EXPECT_EQ(5, answers);
    EXPECT_EQ(2, q.gatherCount);
    EXPECT_EQ(kFloor.v2, gathered[1].v2);
}

TEST(ContactResults, ContactsAreCheckedMergedAndSpread)
{
    auto fresh = [](CCollisionInfo& q, SCollisionResult* list, int capacity) {
        // setDefaults puts the record back on its own single result, so the list must be handed
        // over after it.
        q.setDefaults();
        q.setResultList(list, 0, capacity);
    };
    SCollisionResult list[12];
    CCollisionInfo q;
    fresh(q, list, 12);
    struct SCheck {
        // The arguments of createResult begin with the point, the normal and the depth. A normal
        // may be a little off unit length, 1.0004 but not 1.001, and a coordinate may reach 32767
        // but not 32767.5.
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
    // A merged contact also answers true. The deeper of the two depths is kept, and the count does
    // not move.
    EXPECT_TRUE(q.createResult(0.005f, 0, 0, 0, 1, 0, 0.3f, nullptr, 0, 1, nullptr));
    EXPECT_EQ(1, q.resultCount) << "0.005 apart with one normal: the same contact";
    EXPECT_EQ(0.3f, list[0].depth);
    EXPECT_TRUE(q.createResult(5, 0, 0, 0, -1, 0, 0.1f, nullptr, 0, 1, nullptr));
    EXPECT_EQ(2, q.resultCount) << "the first two are always kept";

    // A list of one keeps the deepest.
    fresh(q, list, 1);
    EXPECT_TRUE(q.createResult(0, 0, 0, 0, 1, 0, 0.2f, nullptr, 0, 1, nullptr));
    // An equal depth does not replace the contact held, so the first of two equals stays; the next
    // call is deeper and takes the slot.
    EXPECT_FALSE(q.createResult(3, 0, 0, 1, 0, 0, 0.2f, nullptr, 0, 1, nullptr));
    EXPECT_TRUE(q.createResult(3, 0, 0, 1, 0, 0, 0.3f, nullptr, 0, 1, nullptr));
    EXPECT_EQ(3.0f, list[0].point.x);

    // A flat face of many points keeps a small set spread over it: its
    // corners. A point inside that spread adds nothing and is not refused.
    fresh(q, list, 12);
    // A hundred contacts, more than the list could hold. Each one is answered with true, so the
    // answer does not tell whether a contact is still in the list.
    for (int i = 0; i < 10; i++)
        for (int k = 0; k < 10; k++)
            EXPECT_TRUE(q.createResult((float)i, 0, (float)k, 0, 1, 0, 0.1f, nullptr, 0, 1, nullptr));
    std::vector<std::pair<float, float>> held;
    for (int i = 0; i < q.resultCount; i++)
        held.push_back({ list[i].point.x, list[i].point.z });
    // The comparison includes the slots' order, so a change in how contacts are replaced shows
    // here even if the same four corners are kept.
    EXPECT_EQ((std::vector<std::pair<float, float>>{ { 0, 0 }, { 0, 9 }, { 9, 0 }, { 9, 9 } }), held);
    EXPECT_TRUE(q.createResult(4.5f, 0, 4.5f, 0, 1, 0, 0.1f, nullptr, 0, 1, nullptr));
    EXPECT_EQ(4, q.resultCount);
}

} // namespace
