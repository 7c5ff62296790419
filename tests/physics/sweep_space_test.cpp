// The sweep space: sortable keys, the endpoint lists and pair store kept
// against a brute-force answer over many random moves, the pair store's
// order and limits, and which pairs reach the near callback.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "physics/core/collision_std.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "physics/world/sweep_objects.h"
#include "support/sweep_support.h"
#include "support/test_support.h"

namespace {

// The table ascends, so comparing each key with the one before it settles the order of the whole.
// The two zeros are equal as floats, yet the key of -0.0f must be the smaller.
TEST(SweepKeys, KeysOrderAsTheirFloats)
{
    const float ascending[] = { -1e31f, -1000.5f, -1.0f, -1e-30f, -0.0f, 0.0f, 1e-30f, 1.0f, 1000.5f, 1e31f };
    const int count = (int)(sizeof ascending / sizeof ascending[0]);
    for (int i = 0; i < count; i++) {
        const u32 key = sweepKeyFromFloat(ascending[i]);
        const float back = sweepFloatFromKey(key);
        // Compares bits, not values: -0.0f == 0.0f holds, so a float comparison would let a lost
        // sign of zero pass.
        EXPECT_EQ(0, memcmp(&back, &ascending[i], sizeof back)) << ascending[i] << ": the bits come back";
        if (i > 0) {
            EXPECT_LT(sweepKeyFromFloat(ascending[i - 1]), key) << ascending[i - 1] << " < " << ascending[i];
        }
    }
}

// A sweep space over a 200-unit level.
class SweepSpace : public SweepSpaceTest {
protected:
    SweepSpace() : SweepSpaceTest(CBoundingBox3D(CVector(0, -50, 0), CVector(200, 50, 200))) {}
    // A cube on a body of its own (or on the given one) at the position.
    phGeom* cube(float side, float x, float y, float z, phBody* body = nullptr)
    {
        // A body passed in must be placed by the caller: x, y and z are used only for a body
        // created here, so geoms that share a body also share its centre.
        phGeom* g = CreateBox(space, side, side, side);
        if (!body) {
            body = BodyCreate(world);
            BodySetPosition(body, x, y, z);
        }
        GeomSetBody(g, body);
        return g;
    }
    static std::vector<std::pair<phGeom*, phGeom*>> collected;
    static void collect(void*, phGeom* a, phGeom* b) { collected.push_back({ a, b }); }
    // A collide pass; the pairs the callback saw.
    std::vector<std::pair<phGeom*, phGeom*>> collidePass()
    {
        collected.clear();
        SPhysicsContext context = { world, space, nullptr };
        space->collide(&context, collect);
        return collected;
    }
};

std::vector<std::pair<phGeom*, phGeom*>> SweepSpace::collected;

// Touching bounds overlap.
bool boundsOverlap(const phGeom* a, const phGeom* b)
{
    // aabb holds the minimum of an axis at 2 * axis and its maximum right after it. The
    // comparisons are strict: cubes of side 1 at x = 120 and x = 121 meet at 120.5, and 120.5 >
    // 120.5 is false.
    for (int axis = 0; axis < 3; axis++)
        if (a->aabb[2 * axis] > b->aabb[2 * axis + 1] || b->aabb[2 * axis] > a->aabb[2 * axis + 1])
            return false;
    return true;
}

// Each axis list runs from the head sentinel to the tail sentinel in key
// order and holds every object's two endpoints.
void expectListsSorted(int objects, int pass)
{
    const CMultiBody& lists = gSweepObjects->sweepLists;
    for (int axis = 0; axis < 3; axis++) {
        const SEndpoint* e = lists.getListHead(axis);
        // A failed ASSERT only leaves this function, so the caller wraps the call in
        // ASSERT_NO_FATAL_FAILURE to stop its own test as well.
        ASSERT_EQ(eEndpointSentinel, e->type);
        int ends = 0;
        for (; e->next[axis]; e = e->next[axis]) {
            ASSERT_LE(e->key[axis], e->next[axis]->key[axis]) << "axis " << axis << " pass " << pass;
            ASSERT_EQ(e, e->next[axis]->prev[axis]);
            // Adds 1 for an endpoint of an object. The head sentinel passes through here too, so
            // the total fits only if its type value lies above eEndpointMax.
            ends += e->type <= eEndpointMax;
        }
        EXPECT_EQ(eEndpointSentinel, e->type);
        EXPECT_EQ(2 * objects, ends) << "axis " << axis << " pass " << pass;
    }
}

// Each pass makes ten random changes, brings the sweep up to date and compares it with an answer
// worked out from scratch, so a failure can be tied to the pass that caused it.
TEST_F(SweepSpace, RandomMovesKeepTheListsSortedAndThePairsExact)
{
    // Sizes and positions on a half-unit grid, so that many boxes touch.
    const int kGeoms = 48;
    std::vector<phGeom*> geoms;
    std::vector<phBody*> bodies;
    u32 seed = 12345;
    auto next = [&seed](int range) {
        // A linear congruential generator that relies on unsigned wraparound. Its low bits repeat
        // in short cycles, hence the shift before the remainder, which yields 0 to range - 1.
        seed = seed * 1664525u + 1013904223u;
        return (int)((seed >> 8) % (u32)range);
    };
    for (int i = 0; i < kGeoms; i++) {
        // Geoms 1, 3 and 5 share a body with the geom before them; geom 7
        // and 9 are static.
        phBody* shared = (i == 1 || i == 3 || i == 5) ? geoms[i - 1]->body : nullptr;
        phGeom* g;
        if (i == 7 || i == 9) {
            g = CreateBox(space, 1, 1, 1);
            GeomSetPosition(g, 10.0f + i, 0, 10);
        } else {
            // Sides of 0.5 to 2, x and z from 0 to 19.5, y from 0 to 3.5: crowded into a corner of
            // the level, the geoms overlap often.
            g = cube(0.5f * (1 + i % 4), 0.5f * next(40), 0.5f * next(8), 0.5f * next(40), shared);
        }
        // Categories are 1, 2 and 4 in turn, and each fifth geom accepts just 1 and 2. Geoms 0 and
        // 2 therefore cannot pair at the start: 4 & 0x3 is 0, although geom 2 would accept geom 0.
        g->categoryBits = 1u << (i % 3);
        g->collideBits = i % 5 == 0 ? 0x3u : 0xFFFFFFFFu;
        geoms.push_back(g);
    }
    space->cleanGeoms();
    int moves = 0;
    for (int pass = 0; moves < 10000; pass++) {
        for (int m = 0; m < 10; m++, moves++) {
            phGeom* g = geoms[next(kGeoms)];
            // Out of 100: 3 toggle the enabled state, 2 the collide bits, 4 jump anywhere and the
            // other 91 take a small step.
            const int what = next(100);
            if (what < 3) {
                if (GeomIsEnabled(g))
                    GeomDisable(g);
                else
                    GeomEnable(g);
            } else if (what < 5) {
                GeomSetCollideBits(g, g->collideBits == 1 ? 0xFFFFFFFFu : 1u);
                GeomMoved(g);
            } else {
                // Mostly small steps, now and then anywhere (outside the
                // level's box too).
                const float* p = GeomGetPosition(g);
                // Up to 1.5 units either way in x and z and 0.5 in y, in steps of 0.5 so that the
                // positions stay on the grid.
                float x = p[0] + 0.5f * (next(7) - 3), y = p[1] + 0.5f * (next(3) - 1), z = p[2] + 0.5f * (next(7) - 3);
                if (what > 95) {
                    x = 0.5f * next(500) - 25.0f;
                    z = 0.5f * next(500) - 25.0f;
                }
                if (g->body)
                    BodySetPosition(g->body, x, y, z);
                else
                    GeomSetPosition(g, x, y, z);
            }
        }
        // Every fiftieth pass collides instead. It has to leave the lists and pairs as up to date
        // as cleanGeoms does, since the same checks follow.
        if (pass % 50 == 49)
            collidePass();
        else
            space->cleanGeoms();

        int inSweep = 0;
        std::set<std::pair<int, int>> expected;
        for (int i = 0; i < kGeoms; i++) {
            const phGeom* a = geoms[i];
            if (a->sweepIndex < 0)
                continue;
            inSweep++;
            ASSERT_TRUE(GeomIsEnabled(a) && a->collideBits != 1) << "pass " << pass;
            for (int j = 0; j < kGeoms; j++) {
                const phGeom* b = geoms[j];
                // Two static geoms have a null body each, so the body comparison leaves them out
                // as well as geoms on one body.
                if (j == i || b->sweepIndex < 0 || !boundsOverlap(a, b) || a->body == b->body)
                    continue;
                if ((a->categoryBits & b->collideBits) && (b->categoryBits & a->collideBits))
                    expected.insert({ a->sweepIndex, b->sweepIndex });
            }
        }
        ASSERT_NO_FATAL_FAILURE(expectListsSorted(inSweep, pass));
        const CPairManager& pairs = gSweepObjects->sweepLists;
        // i and j both run over all geoms, so each pair was inserted in both orders; hence the
        // half. With the counts equal, finding each expected pair also proves that the store holds
        // no others.
        ASSERT_EQ(expected.size() / 2, (size_t)pairs.getPairCount()) << "pass " << pass;
        for (const std::pair<int, int>& p : expected)
            ASSERT_TRUE(pairs.hasPair(p.first, p.second)) << p.first << "-" << p.second << " pass " << pass;
    }
}

TEST(SweepPairs, EachObjectsListRunsByTheOtherId)
{
    static CPairManager pairs;
    pairs.resetPairs();
    const int others[] = { 9, 1, 7, 3 };
    for (int other : others)
        pairs.addPair(5, other);
    pairs.addPair(7, 5);   // stored already
    pairs.addPair(2, 1);
    EXPECT_EQ(5, pairs.getPairCount());
    EXPECT_EQ(10, pairs.getHeadCount()) << "one more than the largest id paired";
    std::vector<int> order;
    // Element 0 ends a list. The id goes along with the element because a pair is listed under
    // both its objects, and the walk has to know whose list it follows.
    for (u16 e = pairs.firstPairElem(5); e; e = pairs.nextPairElem(5, e))
        order.push_back(pairs.otherPairId(5, e));
    EXPECT_EQ((std::vector<int>{ 1, 3, 7, 9 }), order);

    struct SCase {
        int a, b;
        // The rows work on one store in sequence, so count and the flags describe the state after
        // all the rows so far.
        int count;
        bool kept35, kept15;
    } const removals[] = {
        { 5, 4, 5, true, true },     // never stored
        { 20, 5, 5, true, true },    // beyond the ids ever paired
        { 3, 5, 4, false, true },
        { 3, 5, 4, false, true },    // gone already
        { 1, 5, 3, false, false },
    };
    for (const SCase& c : removals) {
        pairs.removePair(c.a, c.b);
        EXPECT_EQ(c.count, pairs.getPairCount()) << c.a << "-" << c.b;
        EXPECT_EQ(c.kept35, pairs.hasPair(5, 3)) << c.a << "-" << c.b;
        EXPECT_EQ(c.kept15, pairs.hasPair(1, 5)) << c.a << "-" << c.b;
    }
    pairs.removePairsContainingId(5);
    EXPECT_EQ(1, pairs.getPairCount());
    EXPECT_TRUE(pairs.hasPair(1, 2));
    EXPECT_FALSE(pairs.hasPair(9, 5));
    EXPECT_EQ(0, pairs.firstPairElem(9)) << "the other objects' lists lose the pairs too";
}

TEST(SweepPairs, TheStoreHolds1199Pairs)
{
    static CPairManager pairs;
    pairs.resetPairs();
    // The ids 0 to 29 meet 300 to 339; the two ranges do not touch, so the 1199 pairs are all
    // different and none is turned away as a repeat.
    for (int i = 0; i < 1199; i++)
        pairs.addPair(i % 30, 300 + i / 30);
    EXPECT_EQ(1199, pairs.getPairCount());
    // The death runs in a child process; here the store stays full at 1199.
    EXPECT_DEATH(pairs.addPair(1000, 1001), "SWEEP allocPairElem - no more!  Need to increase kMaxSweepPairElems");
    // A freed element is used again.
    pairs.removePair(0, 300);
    pairs.addPair(1000, 1001);
    EXPECT_TRUE(pairs.hasPair(1001, 1000));
}

TEST_F(SweepSpace, WhichPairsReachTheCallback)
{
    phBody* shared = BodyCreate(world);
    BodySetPosition(shared, 50, 0, 50);
    phGeom* onBody1 = cube(1, 50, 0, 50, shared);
    phGeom* onBody2 = cube(1, 50, 0, 50, shared);
    phGeom* fixed1 = CreateBox(space, 1, 1, 1);
    phGeom* fixed2 = CreateBox(space, 1, 1, 1);
    GeomSetPosition(fixed1, 60, 0, 60);
    GeomSetPosition(fixed2, 60.5f, 0, 60);
    phGeom* ghost = cube(1, 70, 0, 70);
    GeomSetCollideBits(ghost, 1);
    phGeom* ghostTouch = cube(1, 70.5f, 0, 70);
    // The first pass enters the newest geom first: the conveyor takes the
    // lower id.
    phGeom* rider = cube(1, 100, 1, 100);
    phGeom* conveyor = CreateBox(space, 4, 1, 4);
    GeomSetPosition(conveyor, 100, 0, 100);
    GeomSetMaterial(conveyor, eGeomMaterialConveyor);
    // Faces that only touch pair.
    phGeom* left = cube(1, 120, 0, 120);
    phGeom* right = cube(1, 121, 0, 120);
    for (phBody* b = world->firstBody; b; b = b->next)
        BodyEnable(b);
    space->cleanGeoms();
    // Gives the conveyor row its meaning: in plain id order the conveyor would come first, so
    // seeing the rider first shows that the pair was turned round.
    ASSERT_LT(conveyor->sweepIndex, rider->sweepIndex);
    EXPECT_EQ(-1, ghost->sweepIndex) << "collide bits of exactly 1 stay outside the pairs";
    const std::vector<std::pair<phGeom*, phGeom*>> seen = collidePass();
    std::set<std::pair<phGeom*, phGeom*>> seenSet(seen.begin(), seen.end());
    EXPECT_EQ(seen.size(), seenSet.size()) << "each pair once";
    struct SCase {
        const char* what;
        phGeom* first;
        phGeom* second;
        bool reaches;
        bool ordered;   // first and second in this order
    } const cases[] = {
        { "two geoms on one body", onBody1, onBody2, false, false },
        { "two static geoms", fixed1, fixed2, false, false },
        { "collide bits exactly 1", ghost, ghostTouch, false, false },
        { "a conveyor comes second", rider, conveyor, true, true },
        { "touching faces", left, right, true, false },
    };
    for (const SCase& c : cases) {
        const bool forward = seenSet.count({ c.first, c.second }) > 0;
        const bool backward = seenSet.count({ c.second, c.first }) > 0;
        EXPECT_EQ(c.reaches, forward || backward) << c.what;
        if (c.ordered) {
            EXPECT_FALSE(backward) << c.what;
        }
    }
}

TEST_F(SweepSpace, CandidatesBeyond4000AreDroppedWithAWarningAtMost200Times)
{
    phGeom* a = cube(1, 10, 0, 10);
    phGeom* b = cube(1, 10.5f, 0, 10);
    BodyEnable(a->body);
    space->cleanGeoms();
    ASSERT_TRUE(gSweepObjects->sweepLists.hasPair(a->sweepIndex, b->sweepIndex));
    CSweepObjects& sweep = *gSweepObjects;
    const std::string report = captureReport([&] {
        sweep.collideGeoms();   // starts the pass's count at 0 (with one pair)
        // The count stands at 1, so 3999 calls fill the 4000 places and the last 301 of the 4300
        // are dropped.
        for (int i = 0; i < 4300; i++)
            sweep.collidePair(a->sweepIndex, b->sweepIndex);
    });
    EXPECT_EQ(CSweepObjects::kMaxCollidePairs, sweep.getCollidePairCount());
    int warnings = 0;
    for (size_t at = report.find("Too many colliding pairs\n"); at != std::string::npos;
         at = report.find("Too many colliding pairs\n", at + 1))
        warnings++;
    EXPECT_EQ(200, warnings) << "301 dropped, 200 said";
}

TEST_F(SweepSpace, RemovingAnObjectOfABadIndexIsFatal)
{
    phGeom* g = cube(1, 10, 0, 10);
    space->cleanGeoms();
    ASSERT_EQ(0, g->sweepIndex);
    struct SCase {
        // A slot that holds no object, the first index past the 1024 slots, and a negative one
        // that is not the -1 of an absent geom.
        int index;
    } const cases[] = { { 5 }, { 1024 }, { -7 } };
    for (const SCase& c : cases) {
        // The bad index is set in this process while the removal dies in a child, so the geom is
        // still in the space after the loop.
        g->sweepIndex = c.index;
        EXPECT_DEATH(SpaceRemove(space, g), "Error removing object from sweep and prune system") << c.index;
    }
    g->sweepIndex = 0;
    SpaceRemove(space, g);
    EXPECT_EQ(-1, g->sweepIndex);
    EXPECT_EQ(0, gSweepObjects->getObjectCount());
    GeomDestroy(g);
    EXPECT_DEATH(space->collide2(nullptr, nullptr, nullptr), "phSweepSpace::collide2 - Not necessary");
}

TEST_F(SweepSpace, DirtyGeomsBeyondTheFreeSlotsWaitForALaterPass)
{
    // More dirty geoms than the sweep's 1024 slots and its lists hold.
    std::vector<phGeom*> geoms;
    for (int i = 0; i < 1030; i++) {
        phGeom* g = CreateSphere(space, 0.25f);
        // One unit apart with a radius of 0.25: no spheres overlap, so the limit of the pair store
        // plays no part here.
        GeomSetPosition(g, (float)(i % 100), 0, (float)(i / 100));
        geoms.push_back(g);
    }
    space->cleanGeoms();
    EXPECT_EQ(1024, gSweepObjects->getObjectCount());
    int waiting = 0;
    for (phGeom* g : geoms)
        if (g->sweepIndex == -1) {
            waiting++;
            EXPECT_TRUE(g->flags & kGeomDirty) << "left for the next pass";
        }
    EXPECT_EQ(6, waiting);
    // 1030 geoms less ten are 1020, which fit into the 1024 slots, so none may be left waiting.
    for (int i = 0; i < 10; i++)
        GeomDestroy(geoms[i]);
    space->cleanGeoms();
    EXPECT_EQ(1020, gSweepObjects->getObjectCount()) << "the waiting geoms took freed slots";
    for (int i = 10; i < 1030; i++)
        EXPECT_NE(-1, geoms[i]->sweepIndex) << i;
}

} // namespace
