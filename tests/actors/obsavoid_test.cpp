// Obstacle avoidance: the voxel grid's marks (walls, actor footprints), its
// search and hops, the planning of a request on the grid, and the avoidance
// object's early answers and cache.
#include "world/obsavoid.h"

#include <gtest/gtest.h>

#include <math.h>

#include <set>
#include <vector>

#include "actors/box_actor.h"
#include "collision/collision_info.h"
#include "core/memory/scratch.h"
#include "support/actor_support.h"
#include "support/set_builder.h"
#include "world/portal_set.h"

namespace {

// An actor that stands in characters' way, moving at its velocity.
class CObstacle : public CLevelActor {
public:
    bool isAIObstacle(CActor*) override { return true; }
    CVector getInertialVelocity() override { return velocity; }
    CVector velocity{ 0.0f, 0.0f, 0.0f };
};

// A box actor in the way.
class CBoxObstacle : public CBoxActor {
public:
    bool isAIObstacle(CActor*) override { return true; }
};

SCollisionTri wall(const CVector& a, const CVector& b, const CVector& c)
{
    SCollisionTri t = {};
    t.v0 = a;
    t.v1 = b;
    t.v2 = c;
    t.computeNormal();
    return t;
}

class Avoidance : public ActorTest {
protected:
    void SetUp() override
    {
        ActorTest::SetUp();
        initScratchMemory();
        CSetBuilder builder;
        ASSERT_EQ(0, builder.addRoom("yard", CBoundingBox3D(CVector(-100, -20, -100), CVector(100, 20, 100))));
        DynamicString error;
        ASSERT_TRUE(builder.load(error)) << (const char*)error;
        gObstacleAvoidance->reset();
        grid().setup(CVector(0, 0, 8), CEulerAngles(0, 0, 0));   // the grid's axes are the world's
        owner = make("owner");
    }
    void TearDown() override
    {
        gObstacleAvoidance->reset();
        game->unloadLevel();
        gPortalSet->unload();
        ActorTest::TearDown();
        killScratchMemory();
    }
    static CVoxelGrid& grid() { return CObstacleAvoidance::collInstances; }
    // A filed actor with a box of that half size.
    template <typename T = CObstacle>
    T* obstacle(const CVector& pos, float half = 0.5f, float heading = 0.0f)
    {
        T* a = make<T>("obstacle");
        a->localBox = CBoundingBox3D(CVector(-half, 0, -half), CVector(half, 2 * half, half));
        const CEulerAngles angles(0, heading, 0);
        a->setPosEulerAngles(&pos, &angles);
        a->flags |= kActorFlag_Collides;
        a->boundsCenter = pos;
        a->boundingRadius = 2 * half;
        a->setupState = CActorBase::eSetUp;
        gPortalSet->putActorIntoBsp(a);
        return a;
    }
    // The marked voxels as (row, column) pairs.
    static std::set<std::pair<int, int>> marked()
    {
        std::set<std::pair<int, int>> out;
        for (int i = 0; i < COABase::kVoxelCount; i++)
            if (grid().getZCostOfVoxel(i) > 0.0f)
                out.insert({ i / 32, i % 32 });
        return out;
    }
    // A request from the origin toward +z.
    CObsAvoidQuery request(const CVector& goal, u32 flags = 0)
    {
        CObsAvoidQuery q;
        q.owner = owner;
        q.start = q.previousStart = CVector(0, 0, 0);
        q.goal = goal;
        q.plannedGoal = goal;
        q.flags = flags;
        return q;
    }
    static int cached()
    {
        int n = 0;
        for (auto* e = CObstacleAvoidance::collCache.getFirst(); e; e = CObstacleAvoidance::collCache.getNext(e))
            n++;
        return n;
    }

    CLevelActor* owner = nullptr;
};

TEST_F(Avoidance, WallsMarkABandThreeVoxelsWideAlongTheirLongestEdge)
{
    // Grid z 0.5 is world z 8.5: row 16.
    EXPECT_TRUE(grid().insert(wall(CVector(-2, 0, 8.5f), CVector(2, 0, 8.5f), CVector(2, 3, 8.5f))));
    std::set<std::pair<int, int>> band;
    for (int r = 15; r <= 17; r++)
        for (int c = 12; c <= 19; c++)
            band.insert({ r, c });
    EXPECT_EQ(band, marked());

    // A sloped face (normal y 0.2) is no wall; a new set-up frees every voxel.
    grid().setup(CVector(0, 0, 8), CEulerAngles(0, 0, 0));
    const float run = 0.2f / sqrtf(1.0f - 0.04f);   // a rise of this per unit of z gives normal y 0.2
    SCollisionTri slope = wall(CVector(-2, 0, 8), CVector(-2, 3, 8 - 3 * run), CVector(2, 0, 8));
    ASSERT_NEAR(0.2f, fabsf(slope.ny), 1e-4f);
    EXPECT_FALSE(grid().insert(slope));
    EXPECT_TRUE(marked().empty());

    // A wall on the grid's far border marks the last row.
    EXPECT_TRUE(grid().insert(wall(CVector(-1, 0, 24), CVector(1, 0, 24), CVector(1, 3, 24))));
    for (const auto& v : marked())
        EXPECT_GE(v.first, 30);
    EXPECT_EQ(1u, marked().count({ 31, 16 }));
}

TEST_F(Avoidance, FootprintsStretchAlongTheMotion)
{
    struct SCase {
        float speed;
        float heading;   // the actor's own; the motion is along world +x
        float minX, maxX;
    } const cases[] = {
        { 0.0f, 0.0f, -2.0f, 2.0f },      // the box grown by 1.25
        { 0.9f, 0.0f, -2.0f, 2.0f },      // too slow to stretch
        { 3.0f, 0.0f, -0.75f, 3.75f },    // 1.8 ahead, 1.2 behind, cut to quarters
        { 3.0f, 1.5707963f, -0.75f, 3.75f },
        { 8.0f, 0.0f, 0.0f, 5.0f },       // capped at 5
    };
    for (const SCase& c : cases) {
        CObstacle* a = obstacle(CVector(0, 0, 8), 0.75f, c.heading);
        a->velocity = CVector(c.speed, 0, 0);
        CVector hull[9];
        const int n = grid().computeConvexHull(a, hull, 9);
        ASSERT_EQ(5, n) << c.speed;
        EXPECT_TRUE(hull[0] == hull[4]);
        float lo = 1e9f, hi = -1e9f;
        for (int i = 0; i < n; i++) {
            lo = fminf(lo, hull[i].x);
            hi = fmaxf(hi, hull[i].x);
            EXPECT_NEAR(0.0f, hull[i].y, 1e-5f);
        }
        EXPECT_NEAR(c.minX, lo, 1e-4f) << c.speed << " " << c.heading;
        EXPECT_NEAR(c.maxX, hi, 1e-4f) << c.speed << " " << c.heading;
        // Clockwise in x-z: every hull point is on the inner side of each edge.
        for (int e = 0; e + 1 < n; e++)
            EXPECT_LE(CVoxelGrid::computeArea2D(hull[e], hull[e + 1], CVector(c.minX + 0.5f, 0, 8)), 0.0f);
        delete a;
    }
}

TEST_F(Avoidance, ActorsAreMarkedUnderTheirFootprintWithinTwelveOfThePlane)
{
    struct SCase {
        float height;
        bool inserted;
    } const cases[] = { { 0.0f, true }, { 11.0f, true }, { -11.0f, true }, { 13.0f, false }, { -13.0f, false } };
    for (const SCase& c : cases) {
        grid().setup(CVector(0, 0, 8), CEulerAngles(0, 0, 0));
        CObstacle* a = obstacle(CVector(0, c.height, 8));
        EXPECT_EQ(c.inserted, grid().insert(a)) << c.height;
        EXPECT_EQ(c.inserted, !marked().empty()) << c.height;
        if (c.inserted) {
            // The footprint reaches 1.75 from the centre: the voxels of
            // centres -1.5 to 1.5, nothing beyond.
            for (const auto& v : marked()) {
                EXPECT_GE(v.first, 14);
                EXPECT_LE(v.first, 17);
                EXPECT_GE(v.second, 14);
                EXPECT_LE(v.second, 17);
            }
            EXPECT_EQ(1u, marked().count({ 16, 16 }));
            EXPECT_EQ(1u, marked().count({ 15, 15 }));
        }
        delete a;
    }
    // Entirely off the grid.
    grid().setup(CVector(0, 0, 8), CEulerAngles(0, 0, 0));
    CObstacle* far = obstacle(CVector(40, 0, 8));
    EXPECT_FALSE(grid().insert(far));
}

TEST_F(Avoidance, PathsBecomeHopsAtTheirTurns)
{
    struct SCase {
        const char* what;
        std::vector<std::pair<int, int>> path;   // (row, column)
        std::vector<int> hops;                   // places in the path
    } const cases[] = {
        { "straight", { { 8, 16 }, { 9, 16 }, { 10, 16 }, { 11, 16 } }, { 0, 3 } },
        { "turning on its last step", { { 8, 16 }, { 9, 16 }, { 10, 16 }, { 11, 17 } }, { 0, 3 } },
        { "turning once earlier", { { 8, 16 }, { 9, 17 }, { 10, 18 }, { 11, 18 }, { 12, 18 } }, { 0, 2, 4 } },
        { "turning twice", { { 8, 16 }, { 9, 17 }, { 10, 17 }, { 11, 18 }, { 12, 18 }, { 13, 18 } }, { 0, 1, 2, 3, 5 } },
    };
    for (const SCase& c : cases) {
        COABase::numVoxelsInPath = (int)c.path.size();
        for (size_t i = 0; i < c.path.size(); i++)
            COABase::collPathVoxels[i] = (s16)CVoxelGrid::indexInMatrix2IndexInGrid(c.path[i].first, c.path[i].second);
        grid().buildHopsFromPath();
        ASSERT_EQ((int)c.hops.size(), COABase::numHopsInPath) << c.what;
        for (size_t h = 0; h < c.hops.size(); h++) {
            EXPECT_EQ(c.hops[h], COABase::collHopIndexes[h]) << c.what;
            const auto& v = c.path[c.hops[h]];
            // World = grid + (0, 0, 8) here.
            EXPECT_TRUE(COABase::collPathHops[h] == CVector(v.second - 15.5f, 0, v.first - 15.5f + 8)) << c.what;
        }
    }
}

TEST_F(Avoidance, TheGridSearchGoesRoundMarksAndRepeatsOnAnUnchangedGrid)
{
    // A wall across columns 12 to 19 of row 16, in the straight way.
    grid().insert(wall(CVector(-2, 0, 8.5f), CVector(2, 0, 8.5f), CVector(2, 3, 8.5f)));
    const short from = (short)CVoxelGrid::indexInMatrix2IndexInGrid(8, 16);
    const short to = (short)CVoxelGrid::indexInMatrix2IndexInGrid(24, 16);
    std::vector<s16> first;
    for (int run = 0; run < 2; run++) {
        ASSERT_TRUE(grid().solve(from, to));
        std::vector<s16> path(COABase::collPathVoxels, COABase::collPathVoxels + COABase::numVoxelsInPath);
        EXPECT_EQ(from, path.front());
        EXPECT_EQ(to, path.back());
        for (size_t i = 0; i + 1 < path.size(); i++) {
            EXPECT_GE(CVoxelGrid::getNeighbouringRelation(path[i], path[i + 1]), 0);
            EXPECT_EQ(0.0f, grid().getZCostOfVoxel(path[i]));
        }
        if (run == 0)
            first = path;
        else
            EXPECT_EQ(first, path);
    }
    // Sealed off: a wall across the whole grid.
    grid().insert(wall(CVector(-18, 0, 12.5f), CVector(18, 0, 12.5f), CVector(18, 3, 12.5f)));
    EXPECT_FALSE(grid().solve(from, to));
}

TEST_F(Avoidance, RequestsOnTheGridPlanOrFailWithTheirFlags)
{
    CBoxObstacle* box = obstacle<CBoxObstacle>(CVector(30, 0, 30));
    CObstacle* other = obstacle(CVector(-30, 0, 30));

    // A target next to the start: one hop, the goal itself, no search.
    CObsAvoidQuery near = request(CVector(0.2f, 0, 1), kOAGoalMode);
    COABase::sActiveOAQuery = &near;
    const u16 stamp = grid().getOpenStamp();
    const u16 oneSearchLater = stamp >= 32767 ? 1 : (u16)(stamp + 1);   // open stamps cycle through 1-32767
    CVector result;
    EXPECT_EQ(0u, grid().solve(result));
    EXPECT_TRUE(result == near.goal);
    EXPECT_EQ(1, COABase::numHopsInPath);
    EXPECT_EQ(stamp, grid().getOpenStamp());

    // A grid sealed across: one search, then the flags of the actors inserted.
    grid().insert(wall(CVector(-18, 0, 12.5f), CVector(18, 0, 12.5f), CVector(18, 3, 12.5f)));
    COABase::collActors[0] = box;
    COABase::collActors[1] = other;
    COABase::numActors = 2;
    CObsAvoidQuery sealed = request(CVector(0, 0, 16), kOAGoalMode);
    COABase::sActiveOAQuery = &sealed;
    EXPECT_EQ(kOABlockedByBox | kOABlockedByActor, grid().solve(result));
    EXPECT_TRUE(result == sealed.start);
    EXPECT_EQ(oneSearchLater, grid().getOpenStamp());
    EXPECT_EQ(kOABlockedByBox, CVoxelGrid::mapActorToPFQueryResult(box));
    EXPECT_EQ(kOABlockedByActor, CVoxelGrid::mapActorToPFQueryResult(other));

    // Outside goal mode a blocked request has no target: it fails at once.
    grid().setup(CVector(0, 0, 8), CEulerAngles(0, 0, 0));
    CObsAvoidQuery free = request(CVector(0, 0, 10));
    COABase::sActiveOAQuery = &free;
    EXPECT_EQ(kOABlockedByBox | kOABlockedByActor, grid().solve(result));
    EXPECT_EQ(oneSearchLater, grid().getOpenStamp());

    // The goal's voxel occupied: the freest voxel on the way, and 0xC0000000.
    CObstacle* atGoal = obstacle(CVector(0, 0, 6));
    ASSERT_TRUE(grid().insert(atGoal));
    CObsAvoidQuery occupied = request(CVector(0, 0, 6), kOAGoalMode);
    COABase::sActiveOAQuery = &occupied;
    COABase::collActors[0] = atGoal;
    COABase::numActors = 1;
    EXPECT_EQ(kOAGoalOccupied, grid().solve(result));
    const int voxel = grid().getVoxelForPoint(result);
    ASSERT_GE(voxel, 0);
    EXPECT_EQ(0.0f, grid().getZCostOfVoxel(voxel));
    EXPECT_GT(result.z, 1.0f);
    EXPECT_LT(result.z, 4.25f);
    COABase::sActiveOAQuery = nullptr;
    COABase::numActors = 0;
}

TEST_F(Avoidance, EarlyAnswersAreThePlannedGoalAndAreNotCached)
{
    CObsAvoidQuery same = request(CVector(0, 0, 0));
    EXPECT_TRUE(gObstacleAvoidance->solve(same) == CVector(0, 0, 0));

    CObsAvoidQuery alone = request(CVector(0, 0, 6));
    EXPECT_TRUE(gObstacleAvoidance->solve(alone) == CVector(0, 0, 6));
    EXPECT_EQ(nullptr, alone.blocker);

    obstacle(CVector(4, 0, 3));   // near, but beside the way
    CObsAvoidQuery beside = request(CVector(0, 0, 6));
    EXPECT_TRUE(gObstacleAvoidance->solve(beside) == CVector(0, 0, 6));
    EXPECT_EQ(nullptr, beside.blocker);
    EXPECT_EQ(0, cached());

    // The character itself, standing in its own way, is no obstacle.
    CObstacle* self = obstacle(CVector(0, 0, 0), 1.0f);
    CObsAvoidQuery own = request(CVector(0, 0, 6));
    own.owner = self;
    EXPECT_TRUE(gObstacleAvoidance->solve(own) == CVector(0, 0, 6));
    EXPECT_EQ(nullptr, own.blocker);
    self->removeFromBsp();

    // A tall actor reaching into the way counts only within 6 of the
    // character's height.
    struct SCase {
        float height;
        bool blocks;
    } const heights[] = { { -7.0f, false }, { 7.0f, false }, { -5.0f, true } };
    for (const SCase& c : heights) {
        CObstacle* tall = obstacle(CVector(0, c.height, 5), 4.0f);
        tall->localBox.min.y = -8.0f;   // from 8 below to 8 above its position
        CObsAvoidQuery q = request(CVector(0, 0, 6));
        gObstacleAvoidance->solve(q);
        EXPECT_EQ(c.blocks ? tall : nullptr, q.blocker) << c.height;
        tall->removeFromBsp();
        gObstacleAvoidance->reset();
    }
}

TEST_F(Avoidance, AnswersAreCachedPerCharacterUntilReachedOrMoved)
{
    CObstacle* blocker = obstacle(CVector(0, 0, 6));
    CObsAvoidQuery q = request(CVector(0, 0, 6), kOAGoalMode);
    const CVector answer = gObstacleAvoidance->solve(q);
    EXPECT_EQ(blocker, q.blocker);
    EXPECT_EQ(kOAGoalOccupied, q.flags & ~(u32)kOAGoalMode);
    EXPECT_FALSE(answer == q.plannedGoal);
    EXPECT_EQ(1, cached());

    // A cached failure: answered with its flags until its life runs out,
    // even with the way now clear.
    blocker->removeFromBsp();
    struct SCase {
        float goalShift;
        bool cachedAnswer;
    } const cases[] = { { 0.4f, true }, { -0.4f, true }, { 0.6f, false } };
    for (const SCase& c : cases) {
        CObsAvoidQuery again = request(CVector(c.goalShift, 0, 6), kOAGoalMode);
        const CVector second = gObstacleAvoidance->solve(again);
        EXPECT_EQ(c.cachedAnswer, second == answer) << c.goalShift;
        EXPECT_EQ(c.cachedAnswer, (again.flags & kOAGoalOccupied) == kOAGoalOccupied) << c.goalShift;
    }
    gObstacleAvoidance->process(1.0f);
    EXPECT_EQ(0, cached());
    CObsAvoidQuery late = request(CVector(0, 0, 6), kOAGoalMode);
    EXPECT_TRUE(gObstacleAvoidance->solve(late) == late.plannedGoal);
}

TEST_F(Avoidance, ASuccessIsKeptUntilTheCharacterReachesIt)
{
    // Blocked on the way to a goal beyond the blocker: a way round.
    CObstacle* blocker = obstacle(CVector(0, 0, 5));
    CObsAvoidQuery q = request(CVector(0, 0, 12), kOAGoalMode);
    const CVector answer = gObstacleAvoidance->solve(q);
    ASSERT_EQ(0u, q.flags & kOAFailureBit);
    EXPECT_FALSE(answer == q.plannedGoal);
    EXPECT_EQ(1, cached());
    blocker->removeFromBsp();

    CObsAvoidQuery again = request(CVector(0.4f, 0, 12), kOAGoalMode);
    EXPECT_TRUE(gObstacleAvoidance->solve(again) == answer);
    // Standing on the answer: reached, so solved afresh (the way is clear now).
    CObsAvoidQuery there = request(CVector(0, 0, 12), kOAGoalMode);
    there.start = there.previousStart = answer;
    there.plannedGoal = CVector(0, 0, 12);
    EXPECT_TRUE(gObstacleAvoidance->solve(there) == there.plannedGoal);
}

TEST_F(Avoidance, AFullCacheStoresNothingNew)
{
    // Other characters' answers; their owners are only compared.
    for (int i = 0; i < CObstacleAvoidance::kCacheSize; i++) {
        CObstacleAvoidance::SCachedQueryResult* e = CObstacleAvoidance::collCache.add();
        ASSERT_NE(nullptr, e);
        *e = { (CActor*)(uintptr_t)(0x1000 + 16 * i), 0, CVector(50, 0, 50), CVector(50, 0, 50), nullptr, 1.0f };
    }
    obstacle(CVector(0, 0, 6));
    CObsAvoidQuery q = request(CVector(0, 0, 6), kOAGoalMode);
    gObstacleAvoidance->solve(q);
    EXPECT_NE(nullptr, q.blocker);
    EXPECT_EQ(CObstacleAvoidance::kCacheSize, cached());
    for (auto* e = CObstacleAvoidance::collCache.getFirst(); e; e = CObstacleAvoidance::collCache.getNext(e))
        EXPECT_NE((CActor*)owner, e->owner);
    CObstacleAvoidance::collCache.removeAll();
}

TEST_F(Avoidance, QueriesTrackTheirStartGoalAndWhatTheyReached)
{
    CObsAvoidQuery q;
    EXPECT_EQ(2147483648.0f, q.start.x);
    EXPECT_EQ(1.5f, q.getCollisionRadius());
    q.planStart = CVector(0, 0, 0);
    EXPECT_FALSE(q.setStart(CVector(0.5f, 0, 0), 1.0f, 1.0f));
    EXPECT_TRUE(q.setStart(CVector(2.0f, 0, 0), 1.0f, 1.0f));
    EXPECT_EQ(kOAStartMoved, q.flags);
    EXPECT_EQ(0u, q.getPFResult());
    EXPECT_TRUE(q.previousStart == CVector(0.5f, 0, 0));
    q.planGoal = CVector(10, 0, 0);
    EXPECT_FALSE(q.setGoal(CVector(10, 1, 0), 1.0f, 2.0f));
    EXPECT_NE(0u, q.flags);
    EXPECT_TRUE(q.setGoal(CVector(12, 0, 0), 1.0f, 2.0f));
    EXPECT_EQ(0u, q.flags);

    // Moving +x from 0.5 to 2: points near the start and behind the move
    // are reached.
    struct SCase {
        CVector p;
        bool reached;
    } const cases[] = {
        { CVector(2.0f, 1.0f, 0.0f), true },    // the start's x and z
        { CVector(1.7f, 0.0f, 0.3f), true },    // behind
        { CVector(2.3f, 0.0f, 0.0f), false },   // ahead
        { CVector(1.4f, 0.0f, 0.0f), false },   // too far
        { CVector(2.0f, 1.6f, 0.1f), false },   // too high
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.reached, q.haveReached(c.p)) << c.p.x << " " << c.p.y << " " << c.p.z;
}

} // namespace
