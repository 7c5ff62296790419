// World collision through the BSP: the sight-line shortcut, the walkers'
// order of sides, each room's tree queried once, the actors asked and
// skipped, the water surface for rays, and world damage to actors and
// breakers.
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>

#include <string>
#include <vector>

#include "actorbase/damage_info.h"
#include "collision/collision_info.h"
#include "collision/portbvt.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/scratch.h"
#include "support/actor_support.h"
#include "support/set_builder.h"
#include "support/tree_support.h"
#include "world/portal_set.h"
#include "world/portal_set_writer.h"
#include "world/portbrek.h"
#include "world/portbsp.h"
#include "world/water.h"

namespace {

// An actor that counts the queries it is asked and answers as told.
class CProbedActor : public CLevelActor {
public:
    bool collideWithMe(CCollisionInfo& q) override
    {
        asked++;
        sawItself = q.context.actor == static_cast<CActor*>(this);
        return answer;
    }
    bool getHurt(SDamageInfo&) override
    {
        hurt++;
        return true;
    }
    int asked = 0;
    int hurt = 0;
    bool sawItself = false;
    bool answer = true;
};

const float kFar = 1e6f;

SBspNodeRecord boundedSplit(const CVector& normal, float dist, int front, int back)
{
    SBspNodeRecord n;
    n.normal = normal;
    n.dist = dist;
    n.front = (s16)front;
    n.back = (s16)back;
    n.bounds = CBoundingBox3D(CVector(-kFar, -kFar, -kFar), CVector(kFar, kFar, kFar));
    return n;
}

SBspNodeRecord boundedLeaf(int room)
{
    SBspNodeRecord n = boundedSplit(CVector(0, 0, 0), 0, -1, -1);
    n.room = (s16)room;
    return n;
}

class WorldCollision : public ActorTest {
protected:
    void SetUp() override
    {
        ActorTest::SetUp();
        initScratchMemory();
        gPortalSet->unload();
    }
    void TearDown() override
    {
        game->unloadLevel();
        gPortalSet->unload();
        gWater->setHeight(0.0f, 0.0f);
        ActorTest::TearDown();
        killScratchMemory();
    }
    // Rooms 0 (0 <= x < 10) and 1 (x < 0) on either side of the plane
    // x = 0, floors of their own at y = 0 and y = -0.5 meeting at x = 0,
    // room 0 reached through two leaves (y above and below 5), and no room
    // beyond x = 10; or the same rooms under the BSP given.
    void twoRooms(const std::vector<SBspNodeRecord>& bsp = {}, int root = 0)
    {
        CSetBuilder builder;
        const int front = builder.addRoom("Front", CBoundingBox3D(CVector(0, -10, -10), CVector(10, 10, 10)));
        const int back = builder.addRoom("Back", CBoundingBox3D(CVector(-10, -10, -10), CVector(0, 10, 10)));
        std::vector<STreeTri> tris;
        addFloor(tris, 0, 0, 2, 1, 0);
        giveRoomTree(builder.room(front), tris, 1);
        tris.clear();
        addFloor(tris, -2, 0, 0, 1, -0.5f);
        giveRoomTree(builder.room(back), tris, 1);
        builder.set.bsp = bsp.empty() ? writeBspBlock({ boundedSplit(CVector(1, 0, 0), 10, 1, 2), boundedLeaf(-1),
                                          boundedSplit(CVector(1, 0, 0), 0, 3, 6), boundedSplit(CVector(0, 1, 0), 5, 4, 5),
                                          boundedLeaf(0), boundedLeaf(0), boundedLeaf(1) },
                                         0)
                                      : writeBspBlock(bsp, root);
        DynamicString error;
        ASSERT_TRUE(builder.load(error)) << error.text;
    }
    // A set of no rooms with the BSP given.
    void loadBsp(const std::vector<SBspNodeRecord>& nodes, int root)
    {
        CSetBuilder builder;
        builder.set.bsp = writeBspBlock(nodes, root);
        DynamicString error;
        ASSERT_TRUE(builder.load(error)) << error.text;
    }
    CProbedActor* file(const CVector& centre, float radius)
    {
        CProbedActor* a = make<CProbedActor>("probed");
        a->localBox = CBoundingBox3D(CVector(-radius, -radius, -radius), CVector(radius, radius, radius));
        a->pos = centre;
        a->dirMat.identity();
        a->boundsCenter = centre;
        a->boundingRadius = radius;
        a->flags |= kActorFlag_Collides;
        a->setupState = CActorBase::eSetUp;
        a->createStatus = kActorStatusEnabled;
        gPortalSet->putActorIntoBsp(a);
        return a;
    }
};

TEST_F(WorldCollision, ASightLineBetweenRoomsThatCannotSeeEachOtherIsBlockedAtOnce)
{
    twoRooms();
    struct SCase {
        const char* what;
        CVector from, to;
        int purpose;
        bool firstHit;
        int answer;
        bool written;
    } const cases[] = {
        { "from outside every room", CVector(50, 1, 0.5f), CVector(1, -1, 0.5f), 1, true, 1, false },
        { "into a room the origin's room cannot see", CVector(1, 1, 0.5f), CVector(-1, 1, 0.5f), 1, true, 1, false },
        { "within one room: walked", CVector(1, 1, 0.5f), CVector(1, -1, 0.5f), 1, true, 1, true },
        { "within one room, missing", CVector(1, 1, 0.5f), CVector(1, 2, 0.5f), 1, true, 0, false },
        { "not first-hit only: walked", CVector(50, 1, 0.5f), CVector(50, -1, 0.5f), 1, false, 0, false },
        { "another purpose: walked", CVector(50, 1, 0.5f), CVector(50, -1, 0.5f), 0, true, 0, false },
    };
    for (const SCase& c : cases) {
        CCollisionInfo q;
        q.setupRay(c.from, c.to);
        q.purpose = c.purpose;
        q.stopAtFirstHit = c.firstHit;
        EXPECT_EQ(c.answer, gPortalSet->collisionDetection(q)) << c.what;
        EXPECT_EQ(c.written ? 1 : 0, q.resultCount) << c.what;
        EXPECT_EQ(c.written, q.t < 1.0f) << c.what;
        if (!c.written) {
            EXPECT_EQ(FLT_MAX, q.getResult().point.x) << c.what;
        }
    }
}

TEST_F(WorldCollision, RaysWalkTheNearSideFirstAndTheBackSideFromThePlane)
{
    twoRooms();
    // Straight down the plane x = 0: the back room's lower floor first
    // (an origin on the plane is behind it); with the first-hit flag that
    // answer stands, without it the front room's nearer floor wins.
    struct SCase {
        const char* what;
        CVector from, to;
        bool firstHit;
        float t;
        int room;
    } const cases[] = {
        { "on the plane, first hit", CVector(0, 1, 0.5f), CVector(0, -1, 0.5f), true, 0.75f, 1 },
        { "on the plane, nearest", CVector(0, 1, 0.5f), CVector(0, -1, 0.5f), false, 0.5f, 0 },
        { "in front, first hit", CVector(1, 1, 0.5f), CVector(0, -1, 0.5f), true, 0.5f, 0 },
        { "across the plane from behind", CVector(-1, 1, 0.5f), CVector(2, -1, 0.5f), false, 0.5f, 0 },
    };
    // Each copy of the walk (the second built for x86-64-v3 hosts, taken
    // where the host runs it).
    for (int copy = 0; copy < 2; copy++) {
        bsp_takeRayWalkCopy(copy == 1);
        for (const SCase& c : cases) {
            CCollisionInfo q;
            q.setupRay(c.from, c.to);
            q.stopAtFirstHit = c.firstHit;
            EXPECT_EQ(1, gPortalSet->collisionDetection(q)) << c.what << ", copy " << copy;
            EXPECT_EQ(c.t, q.t) << c.what << ", copy " << copy;
            EXPECT_EQ(c.room, q.getResult().context.roomIndex) << c.what << ", copy " << copy;
            EXPECT_EQ(-1, q.context.roomIndex) << c.what << ", copy " << copy << ": the query's context is reset";
            EXPECT_GT(q.nodesVisited, 0) << c.what << ", copy " << copy;
        }
    }
    bsp_takeRayWalkCopy(true);
}

TEST_F(WorldCollision, RaysWalkABspDeeperThanTheWalkKeepsAtHand)
{
    // A chain of 100 splits on the plane x = 0, each with room 1's leaf
    // behind it and the next split in front, the last with room 0's leaf
    // in front: a ray starting in front goes down the whole chain before
    // it meets a room. The ray below misses room 0's floor and crosses the
    // plane to room 1's, met at 0.75 in the leaf behind the last split;
    // every split then reaches back past the plane, where room 1 is walked
    // already. A leaf whose box is not its parent's is still tested. The
    // count of nodes takes in the rooms' trees, one node each.
    const int kDepth = 100;
    struct SCase {
        const char* what;
        CBoundingBox3D backBox;
        bool firstHit;
        int answer;
        int nodes;
    } const cases[] = {
        { "first hit", CBoundingBox3D(CVector(-kFar, -kFar, -kFar), CVector(kFar, kFar, kFar)), true, 1, kDepth + 4 },
        { "nearest", CBoundingBox3D(CVector(-kFar, -kFar, -kFar), CVector(kFar, kFar, kFar)), false, 1,
          2 * kDepth + 3 },
        { "room 1's leaves in a box the ray meets", CBoundingBox3D(CVector(-2, -1, 0), CVector(0, 1, 1)), false, 1,
          2 * kDepth + 3 },
        { "room 1's leaves in a box the ray misses", CBoundingBox3D(CVector(-2, -1, 2), CVector(0, 1, 3)), false, 0,
          2 * kDepth + 2 },
    };
    // Each copy of the walk, as above, for a query that may test actors and
    // one that ignores them all (whose walk tests a node's room alone).
    for (int walk = 0; walk < 4; walk++) {
        const int copy = walk & 1;
        const bool actorsIgnored = walk >= 2;
        bsp_takeRayWalkCopy(copy == 1);
        for (const SCase& c : cases) {
            std::vector<SBspNodeRecord> bsp;
            for (int i = 0; i < kDepth; i++) {
                bsp.push_back(boundedSplit(CVector(1, 0, 0), 0, 2 * i + 2, 2 * i + 1));
                bsp.push_back(boundedLeaf(1));
                bsp.back().bounds = c.backBox;
            }
            bsp.push_back(boundedLeaf(0));
            twoRooms(bsp, 0);
            CCollisionInfo q;
            q.setupRay(CVector(0.5f, 1, 0.5f), CVector(-1.5f, -1, 0.5f));
            q.stopAtFirstHit = c.firstHit;
            if (actorsIgnored)
                q.ignoreAllActors();
            const std::string what = std::string(c.what) + ", copy " + std::to_string(copy) +
                                     (actorsIgnored ? ", actors ignored" : "");
            EXPECT_EQ(c.answer, gPortalSet->collisionDetection(q)) << what;
            EXPECT_EQ(c.answer == 1, q.t < 1.0f) << what;
            if (c.answer) {
                EXPECT_EQ(0.75f, q.t) << what;
                EXPECT_EQ(1, q.getResult().context.roomIndex) << what;
            }
            EXPECT_EQ(-1, q.context.roomIndex) << what << ": the query's context is reset";
            EXPECT_EQ(c.nodes, q.nodesVisited) << what;
            game->unloadLevel();
            gPortalSet->unload();
        }
    }
    bsp_takeRayWalkCopy(true);
}

TEST_F(WorldCollision, AWalkOfRoomsAloneLeavesOutSplitsWithNoRoomBeyondAndStillResetsTheContext)
{
    // The split x = 10 with nothing beyond it and room 0's leaf before it,
    // whose box the ray, crossing the split at y = 1, misses (below y = -5):
    // no room's tree is walked, and the context the query came with is
    // reset all the same. A walk that may test actors keeps the split and
    // counts the leaf beyond it; a walk of rooms alone leaves it out.
    std::vector<SBspNodeRecord> bsp = { boundedSplit(CVector(1, 0, 0), 10, 1, 2), boundedLeaf(-1), boundedLeaf(0) };
    bsp[2].bounds = CBoundingBox3D(CVector(0, -10, -10), CVector(10, -5, 10));
    twoRooms(bsp, 0);
    for (int walk = 0; walk < 4; walk++) {
        const int copy = walk & 1;
        const bool actorsIgnored = walk >= 2;
        bsp_takeRayWalkCopy(copy == 1);
        const std::string what = "copy " + std::to_string(copy) + (actorsIgnored ? ", actors ignored" : "");
        CCollisionInfo q;
        q.setupRay(CVector(5, 1, 0.5f), CVector(20, 1, 0.5f));
        if (actorsIgnored)
            q.ignoreAllActors();
        q.context.roomIndex = 1;
        q.context.partIndex = 3;
        q.context.groundType = 2;
        EXPECT_EQ(0, gPortalSet->collisionDetection(q)) << what;
        EXPECT_EQ(-1, q.context.roomIndex) << what;
        EXPECT_EQ(-1, q.context.partIndex) << what;
        EXPECT_EQ(-1, q.context.groundType) << what;
        EXPECT_EQ(actorsIgnored ? 2 : 3, q.nodesVisited) << what;
    }
    bsp_takeRayWalkCopy(true);
}

TEST_F(WorldCollision, ARoomReachedThroughTwoLeavesIsQueriedOnce)
{
    twoRooms();
    // Gathering the triangles in a sphere across y = 5: room 0's two
    // triangles once each, although both its leaves are reached.
    SCollisionTri gathered[8];
    CCollisionInfo q;
    q.setupSphere(CVector(3, 5, 0.5f), 5.5f);
    q.setPrimitiveType(eCollisionPrimitiveFindTrisInSphere);
    q.gatherTris = gathered;
    q.gatherCapacity = 8;
    gPortalSet->collisionDetection(q);
    EXPECT_EQ(2, q.gatherCount);
    q.gatherTris = nullptr;
    q.gatherCapacity = 0;
}

TEST_F(WorldCollision, SpheresWalkTheNearSideFirstAndTheFarSideTheyReach)
{
    twoRooms();
    // The floors of rooms 0 (y = 0, 0 <= x <= 2) and 1 (y = -0.5, -2 <= x
    // <= 0), two triangles each, either side of the plane x = 0. A still
    // sphere between the heights gathers the floors of the sides it
    // reaches; one moving down meets the floor on its side, and the other
    // room's only where it reaches past the plane: the first hit is the
    // near side's.
    struct SCase {
        const char* what;
        float x;
        int gathered;
        bool firstHit;
        float t;
        int room;
    } const cases[] = {
        { "in front, clear of the plane", 0.5f, 2, false, 0.1875f, 0 },
        { "behind, clear of the plane", -0.5f, 2, false, 0.3125f, 1 },
        // Room 0's floor met at its edge, x = 0.
        { "behind, across the plane", -0.1f, 4, false, (1.0f - sqrtf(0.25f * 0.25f - 0.1f * 0.1f)) / 4.0f, 0 },
        { "behind, across the plane, first hit", -0.1f, 4, true, 0.3125f, 1 },
        { "in front, across the plane, first hit", 0.1f, 4, true, 0.1875f, 0 },
    };
    for (const SCase& c : cases) {
        SCollisionTri gathered[8];
        CCollisionInfo still;
        still.setupSphere(CVector(c.x, -0.25f, 0.5f), 0.3f);
        still.setPrimitiveType(eCollisionPrimitiveFindTrisInSphere);
        still.gatherTris = gathered;
        still.gatherCapacity = 8;
        gPortalSet->collisionDetection(still);
        EXPECT_EQ(c.gathered, still.gatherCount) << c.what;
        still.gatherTris = nullptr;
        still.gatherCapacity = 0;

        CCollisionInfo moving;
        moving.setupMovingSphere(CVector(c.x, 1, 0.5f), 0.25f, CVector(0, -4, 0));
        moving.stopAtFirstHit = c.firstHit;
        EXPECT_EQ(1, gPortalSet->collisionDetection(moving)) << c.what;
        EXPECT_FLOAT_EQ(c.t, moving.t) << c.what;
        EXPECT_EQ(c.room, moving.getResult().context.roomIndex) << c.what;
        EXPECT_EQ(-1, moving.context.roomIndex) << c.what << ": the query's context is reset";
    }
}

TEST_F(WorldCollision, EveryWalkTakesEachRoomAfresh)
{
    twoRooms();
    // Room 0 walked, then hundreds of walks that reach no room at all: the
    // room is still there for the next walk, whatever the count between.
    const auto downInRoom0 = [] {
        CCollisionInfo q;
        q.setupRay(CVector(1, 1, 0.5f), CVector(1, -1, 0.5f));
        return gPortalSet->collisionDetection(q) == 1 && q.getResult().context.roomIndex == 0;
    };
    for (const int between : { 0, 1, 254, 255, 256, 257, 511, 512 }) {
        ASSERT_TRUE(downInRoom0()) << between;
        for (int i = 0; i < between; i++) {
            CCollisionInfo q;
            q.setupRay(CVector(50, 1, 0.5f), CVector(50, -1, 0.5f));
            ASSERT_EQ(0, gPortalSet->collisionDetection(q));
        }
        EXPECT_TRUE(downInRoom0()) << "after " << between << " walks elsewhere";
    }
}

TEST_F(WorldCollision, ActorsAreAskedUnlessTheQueryOrTheirFlagsSayOtherwise)
{
    twoRooms();
    CProbedActor* actor = file(CVector(1, 1, 0.5f), 0.5f);
    struct SCase {
        const char* what;
        int purpose;
        bool collides;
        bool skipRooms;
        bool ignoreAll;
        CVector from, to;
        int asked;
        int answer;
    } const cases[] = {
        { "a ray through its sphere", 0, true, false, false, CVector(1, 3, 0.5f), CVector(1, -1, 0.5f), 1, 1 },
        { "purpose 3: room triangles only", 3, true, false, false, CVector(1, 3, 0.5f), CVector(1, -1, 0.5f), 0, 1 },
        { "its collision flag clear", 0, false, false, false, CVector(1, 3, 0.5f), CVector(1, -1, 0.5f), 0, 1 },
        { "every actor ignored", 0, true, false, true, CVector(1, 3, 0.5f), CVector(1, -1, 0.5f), 0, 1 },
        { "skipping rooms: the actor alone", 0, true, true, false, CVector(1, 3, 0.5f), CVector(1, -1, 0.5f), 1, 1 },
        // From room 0's upper leaf down across y = 5: the actor's leaf is the
        // far side there, holding no room the query walks but the actor.
        { "skipping rooms: the actor past a plane", 0, true, true, false, CVector(1, 7, 0.5f), CVector(1, -1, 0.5f),
          1, 1 },
        { "a ray passing beside it", 0, true, true, false, CVector(3, 3, 0.5f), CVector(3, -1, 0.5f), 0, 0 },
        { "a ray pointing away from it", 0, true, true, false, CVector(1, 3, 0.5f), CVector(1, 5, 0.5f), 0, 0 },
        { "a ray ending short of it", 0, true, true, false, CVector(1, 3, 0.5f), CVector(1, 2, 0.5f), 0, 0 },
    };
    for (const SCase& c : cases) {
        actor->asked = 0;
        actor->flags = c.collides ? actor->flags | kActorFlag_Collides : actor->flags & ~kActorFlag_Collides;
        CCollisionInfo q;
        q.setupRay(c.from, c.to);
        q.purpose = c.purpose;
        q.skipLevelGeometry = c.skipRooms;
        if (c.ignoreAll)
            q.ignoreAllActors();
        EXPECT_EQ(c.answer, gPortalSet->collisionDetection(q)) << c.what;
        EXPECT_EQ(c.asked, actor->asked) << c.what;
        if (c.asked) {
            EXPECT_TRUE(actor->sawItself) << c.what;
        }
        EXPECT_EQ(nullptr, q.context.actor) << c.what;
    }

    // A moving sphere asks it too, through its sphere test.
    actor->asked = 0;
    actor->flags |= kActorFlag_Collides;
    CCollisionInfo q;
    q.setupMovingSphere(CVector(1, 3, 0.5f), 0.25f, CVector(0, -4, 0));
    EXPECT_EQ(1, gPortalSet->collisionDetection(q));
    EXPECT_EQ(1, actor->asked);
}

TEST_F(WorldCollision, RaysThatAskForItMeetTheWaterSurface)
{
    twoRooms();
    gPortalSet->waterPresent = 1;
    struct SCase {
        const char* what;
        float water;
        CVector from, to;
        bool testWater;
        int answer;
        float t;
        int count;   // results counted
        bool isWater;
    } const cases[] = {
        { "water above the floor", 0.5f, CVector(1, 2, 0.5f), CVector(1, -2, 0.5f), true, 1, 0.375f, 0, true },
        { "water below the floor", -0.5f, CVector(1, 2, 0.5f), CVector(1, -2, 0.5f), true, 1, 0.5f, 1, false },
        { "water not asked for", 0.5f, CVector(1, 2, 0.5f), CVector(1, -2, 0.5f), false, 1, 0.5f, 1, false },
        { "a horizontal ray", 0.5f, CVector(1, 0.5f, 0.5f), CVector(5, 0.5f, 0.5f), true, 0, 1.00001f, 0, false },
        { "from below the surface, down", 3.0f, CVector(5, 2, 5), CVector(5, -2, 5), true, 0, 1.00001f, 0, false },
        { "from below the surface, up to it", 3.0f, CVector(5, 2, 5), CVector(5, 4, 5), true, 1, 0.5f, 0, true },
        { "ending short of the surface", -3.0f, CVector(5, 2, 5), CVector(5, -2, 5), true, 0, 1.00001f, 0, false },
    };
    for (const SCase& c : cases) {
        gWater->setHeight(c.water, 0.0f);
        CCollisionInfo q;
        q.setupRay(c.from, c.to);
        q.testWater = c.testWater;
        EXPECT_EQ(c.answer, gPortalSet->collisionDetection(q)) << c.what;
        EXPECT_EQ(c.t, q.t) << c.what;
        EXPECT_EQ(c.count, q.resultCount) << c.what;
        const SCollisionResult& r = q.getResult();
        EXPECT_EQ(c.isWater, r.context.groundType == 6) << c.what;
        if (c.isWater) {
            EXPECT_EQ(CVector(0, 1, 0), r.normal) << c.what;
            EXPECT_EQ(c.water, r.point.y) << c.what;
            EXPECT_EQ(gPortalSet->findRoomForPoint(r.point), r.context.roomIndex) << c.what;
        }
    }
    // Only rays: a sphere swept through the surface does not meet it.
    gWater->setHeight(0.5f, 0.0f);
    CCollisionInfo q;
    q.setupMovingSphere(CVector(5, 2, 5), 0.25f, CVector(0, -4, 0));
    q.testWater = true;
    EXPECT_EQ(0, gPortalSet->collisionDetection(q));
}

TEST_F(WorldCollision, PrimitivesWithoutAWalkerHitNothing)
{
    twoRooms();
    file(CVector(1, 1, 0.5f), 5.0f);
    for (int type : { 0, 20, 21, 22, 25 }) {
        CCollisionInfo q;
        q.setupRay(CVector(1, 3, 0.5f), CVector(1, -1, 0.5f));
        q.setPrimitiveType(type);
        EXPECT_EQ(0, gPortalSet->collisionDetection(q)) << type;
    }
}

TEST_F(WorldCollision, DamageReachesTheActorsAndBreakersTheQueryTouches)
{
    twoRooms();
    // The front room's floor is breaker 0's part.
    SBreakerSource source;
    source.name = "Floor";
    source.maxHitPoints = 100;
    CBreaker* breaker = new CBreaker;
    const std::vector<u8> record = writeBreakerRecord(source);
    CInStreamMemory in(record.data(), (int)record.size());
    DynamicString error;
    ASSERT_TRUE(breaker->loadBinary(in, error)) << error.text;
    ASSERT_TRUE(gPortalSet->addBreaker(breaker));
    breaker->resetState();
    gPortalSet->getRoom(0)->collisionParts[0].breakerIndex = 0;
    CProbedActor* actor = file(CVector(1, 1, 0.5f), 0.5f);

    SDamageInfo damage;
    damage.strength = 10.0f;
    CCollisionInfo q;
    q.setupRay(CVector(1, 3, 0.5f), CVector(1, -1, 0.5f));
    EXPECT_EQ(2, gPortalSet->damageWorld(q, damage));
    EXPECT_EQ(1, actor->hurt);
    EXPECT_EQ(10.0f, breaker->currentDamage);

    // The callback may refuse: nothing is hurt.
    auto refuse = [](const CCollisionInfo&, SDamageInfo*, void* seen) {
        ++*(int*)seen;
        return false;
    };
    int seen = 0;
    damage.attackId = SDamageInfo::getNextAttackId();
    EXPECT_EQ(0, gPortalSet->damageWorld(q, damage, refuse, &seen));
    EXPECT_EQ(2, seen);
    EXPECT_EQ(1, actor->hurt);

    // A ray in the back room reaches neither.
    damage.attackId = SDamageInfo::getNextAttackId();
    q.setupRay(CVector(-1, 3, 0.5f), CVector(-1, -1, 0.5f));
    EXPECT_EQ(0, gPortalSet->damageWorld(q, damage));
    EXPECT_EQ(10.0f, breaker->currentDamage);
}

} // namespace

TEST_F(WorldCollision, DamageByAMeshReachesTheActorsOnTheSidesItsBoxReaches)
{
    // The plane x = 0 with an actor filed at the leaf on each side.
    loadBsp({ boundedSplit(CVector(1, 0, 0), 0, 1, 2), boundedLeaf(-1), boundedLeaf(-1) }, 0);
    CProbedActor* front = file(CVector(3, 0, 0), 0.5f);
    CProbedActor* back = file(CVector(-3, 0, 0), 0.5f);
    ASSERT_EQ(1, front->bspNode);
    ASSERT_EQ(2, back->bspNode);
    auto box = [](float x0, float x1) { return CBoundingBox3D(CVector(x0, -1, -1), CVector(x1, 1, 1)); };
    struct SCase {
        const char* what;
        int type;
        CBoundingBox3D box;
        int front, back;
    } const cases[] = {
        { "an oriented box across the plane", 10, box(-4, 4), 1, 1 },
        { "a moving mesh in front", 11, box(2, 4), 1, 0 },
        { "a physics box behind", 13, box(-4, -2), 0, 1 },
        { "mesh type 17 across", 17, box(-4, 4), 1, 1 },
        { "mesh type 24 in front", 24, box(1, 4), 1, 0 },
        { "mesh type 18 reaching both actors", 18, box(-4, 4), 1, 1 },
    };
    for (const SCase& c : cases) {
        front->hurt = back->hurt = 0;
        SDamageInfo damage;
        damage.strength = 1.0f;
        CCollisionInfo q;
        q.setPrimitiveType(c.type);
        q.rejectBox = c.box;
        EXPECT_EQ(c.front + c.back, gPortalSet->damageWorld(q, damage)) << c.what;
        EXPECT_EQ(c.front, front->hurt) << c.what;
        EXPECT_EQ(c.back, back->hurt) << c.what;
    }
}
