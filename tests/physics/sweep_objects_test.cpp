// The sweep objects: the static markers laid over the level's box, where
// the quadtree keeps a record and the first pairs it gives, and the island
// walk that wakes the bodies touching a woken one.
#include <gtest/gtest.h>

#include <vector>

#include "physics/core/collision_std.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "physics/world/sweep_objects.h"
#include "support/sweep_support.h"

namespace {

TEST(SweepMarkers, MarkersAreLaidEvery50UnitsOrAThirtiethOfTheBox)
{
    gSweepObjects->init();
    struct SCase {
        const char* what;
        CBoundingBox3D box;
        int count[3];
        float first[3];
        float spacing[3];
    } const cases[] = {
        { "1000 wide", CBoundingBox3D(CVector(-500, 0, 0), CVector(500, 10, 49)), { 21, 2, 2 }, { -500, 0, 0 }, { 50, 50, 50 } },
        { "3000 wide", CBoundingBox3D(CVector(0, 0, 0), CVector(3000, 100, 50)), { 31, 3, 2 }, { 0, 0, 0 }, { 100, 50, 50 } },
        { "a set without rooms", CBoundingBox3D(CVector(-8191.75f, -8191.75f, -8191.75f), CVector(8191.75f, 8191.75f, 8191.75f)),
          { 31, 31, 31 }, { -8191.75f, -8191.75f, -8191.75f }, { 546.1167f, 546.1167f, 546.1167f } },
        { "no box at all", CBoundingBox3D(CVector(1e30f, 1e30f, 1e30f), CVector(-1e30f, -1e30f, -1e30f)), { 1, 1, 1 },
          { 1e30f, 1e30f, 1e30f }, { 0, 0, 0 } },
    };
    for (const SCase& c : cases) {
        gSweepObjects->initQuadtree(c.box);
        for (int axis = 0; axis < 3; axis++) {
            const int count = embeddedOctree.markerCount[axis];
            ASSERT_EQ(c.count[axis], count) << c.what << " axis " << axis;
            EXPECT_EQ(c.first[axis], sweepFloatFromKey(embeddedOctree.markers[0].key[axis])) << c.what;
            if (count > 1) {
                const float last = sweepFloatFromKey(embeddedOctree.markers[count - 1].key[axis]);
                EXPECT_NEAR(c.first[axis] + (count - 1) * c.spacing[axis], last, 0.01f) << c.what << " axis " << axis;
            }
            // The markers sit in the axis list between the sentinels.
            int inList = 0;
            for (const SEndpoint* e = gSweepObjects->sweepLists.getListHead(axis); e; e = e->next[axis])
                inList += e->type == eEndpointMarker;
            EXPECT_EQ(count, inList) << c.what << " axis " << axis;
        }
    }
    gSweepObjects->freeQuadtree();
}

class SweepObjects : public SweepSpaceTest {
protected:
    SweepObjects() : SweepSpaceTest(CBoundingBox3D(CVector(0, -50, 0), CVector(160, 50, 160))) {}
    // A box of the given sides on a sleeping body of its own at the point.
    phGeom* box(float sx, float sz, float x, float z)
    {
        phGeom* g = CreateBox(space, sx, 1, sz);
        phBody* b = BodyCreate(world);
        BodySetPosition(b, x, 0, z);
        GeomSetBody(g, b);
        return g;
    }
    int nodeOf(const phGeom* g) const { return gSweepObjects->records[g->sweepIndex].quadtreeNode; }
};

TEST_F(SweepObjects, RecordsSinkToTheDeepestNodeThatHoldsThem)
{
    // The root's centre is (80, 80); the leaves are cells of 10 x 10.
    phGeom* inLeaf = box(1, 1, 5, 5);
    phGeom* straddling = box(4, 4, 80, 30);
    phGeom* outside = box(2, 2, -30, 5);
    phGeom* upperQuarter = box(2, 2, 120, 120);
    space->cleanGeoms();
    struct SCase {
        const char* what;
        phGeom* geom;
        int node;
    } const cases[] = {
        { "a small box near the corner", inLeaf, 85 },
        { "across the centre line in x", straddling, 0 },
        { "outside the level's box", outside, 0 },
        { "across its quarter's centre", upperQuarter, 4 },
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.node, nodeOf(c.geom)) << c.what;

    // Records kept in the root still pair, new ones find them through the
    // quadtree, and the slides find the rest.
    phGeom* nearOutside = box(2, 2, -29, 5.5f);
    phGeom* nearStraddling = box(1, 1, 81, 31);
    phGeom* nearLeaf = box(1, 1, 5.5f, 5.5f);
    space->cleanGeoms();
    const CPairManager& pairs = gSweepObjects->sweepLists;
    EXPECT_TRUE(pairs.hasPair(outside->sweepIndex, nearOutside->sweepIndex));
    EXPECT_TRUE(pairs.hasPair(straddling->sweepIndex, nearStraddling->sweepIndex));
    EXPECT_TRUE(pairs.hasPair(inLeaf->sweepIndex, nearLeaf->sweepIndex));
    EXPECT_EQ(3, pairs.getPairCount());
    BodySetPosition(nearLeaf->body, 120, 0, 120);
    space->cleanGeoms();
    EXPECT_TRUE(pairs.hasPair(upperQuarter->sweepIndex, nearLeaf->sweepIndex));
    EXPECT_FALSE(pairs.hasPair(inLeaf->sweepIndex, nearLeaf->sweepIndex));
    EXPECT_EQ(nodeOf(upperQuarter), nodeOf(nearLeaf)) << "a moved record finds its new node";
}

TEST_F(SweepObjects, AfterResetSlotsAreGivenFromZero)
{
    phGeom* a = box(1, 1, 10, 10);
    phGeom* b = box(1, 1, 20, 10);
    space->cleanGeoms();
    gSweepObjects->reset();
    EXPECT_EQ(-1, a->sweepIndex);
    EXPECT_EQ(0, gSweepObjects->sweepLists.getPairCount());
    gSweepObjects->addObject(b);
    gSweepObjects->addObject(a);
    EXPECT_EQ(0, b->sweepIndex);
    EXPECT_EQ(1, a->sweepIndex);
    EXPECT_EQ(3, gSweepObjects->getIslandStamp());
    int none = -1;
    EXPECT_EQ(-2, gSweepObjects->removeObject(&none));
}

TEST_F(SweepObjects, TheIslandWalkWakesWhatTouchesThroughBodies)
{
    // A row of touching boxes: 0-1-2 bodies, 3 static, 4 a body beyond
    // it, 5 locked, 6 beyond the locked one; 7 apart.
    std::vector<phGeom*> row;
    for (int i = 0; i < 7; i++)
        row.push_back(box(1, 1, 10.0f + i, 10));
    GeomSetBody(row[3], nullptr);
    phGeom* apart = box(1, 1, 50, 50);
    BodyLock(row[5]->body);
    space->cleanGeoms();
    for (int i = 0; i + 1 < 7; i++)
        ASSERT_TRUE(gSweepObjects->sweepLists.hasPair(row[i]->sweepIndex, row[i + 1]->sweepIndex)) << i;
    gSweepObjects->advanceIslandStamp();
    gSweepObjects->activateIslandRecursive(row[0]->sweepIndex, false);
    struct SCase {
        int index;
        bool awake;
    } const cases[] = { { 0, true }, { 1, true }, { 2, true }, { 4, false }, { 5, false }, { 6, false } };
    for (const SCase& c : cases)
        EXPECT_EQ(c.awake, BodyIsEnabled(row[c.index]->body) != 0) << c.index;
    EXPECT_FALSE(BodyIsEnabled(apart->body));

    // The walk starts at a static geom's pairs, but does not pass one.
    gSweepObjects->advanceIslandStamp();
    gSweepObjects->activateIslandRecursive(row[3]->sweepIndex, false);
    EXPECT_TRUE(BodyIsEnabled(row[4]->body));
    EXPECT_FALSE(BodyIsEnabled(row[6]->body)) << "the locked body stops it";

    // A geom is visited once a stamp.
    BodyDisable(row[4]->body);
    gSweepObjects->activateIslandRecursive(row[3]->sweepIndex, false);
    EXPECT_FALSE(BodyIsEnabled(row[4]->body)) << "visited in this stamp already";
    gSweepObjects->advanceIslandStamp();
    EXPECT_EQ(1, gSweepObjects->processIslandGeom(row[4]->sweepIndex, false));
    EXPECT_EQ(0, gSweepObjects->processIslandGeom(row[4]->sweepIndex, false));
    EXPECT_TRUE(BodyIsEnabled(row[4]->body));
    gSweepObjects->activateIslandRecursive(-1, false);
}

} // namespace
