// The walks of a query over a room's triangle tree: Woo's box test and the
// ray's face test, the face filter by part flags, breakers and damage mode,
// the triangle-list cache and its key, the physics' leaf step and the
// box-to-leaf list.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "actorbase/damage_info.h"
#include "collision/collision_info.h"
#include "collision/portbvt.h"
#include "core/io/woxstream_memory.h"
#include "support/set_builder.h"
#include "support/tree_support.h"
#include "world/portal_set.h"
#include "world/portal_set_writer.h"
#include "world/portbrek.h"

namespace {

class TreeWalks : public testing::Test {
protected:
    void SetUp() override
    {
        // One room, which each test gives its tree.
        CSetBuilder builder;
        ASSERT_EQ(0, builder.addRoom("Hall", CBoundingBox3D(CVector(-20, -20, -20), CVector(20, 20, 20))));
        DynamicString error;
        ASSERT_TRUE(builder.load(error)) << (const char*)error;
        room = gPortalSet->getRoom(0);
        bvt_setRoomPartFlagsToIgnore(0);
        bvt_setDamageWorldFlag(false);
        CBoundingVolumeTree::resetIntersectedBreakerCount();
    }
    void TearDown() override
    {
        bvt_setDamageWorldFlag(false);
        gPortalSet->unload();
    }
    CBoundingVolumeNode* root() const { return room->tree->getTree(); }
    // A ray query from a to b through the room's tree: the hit's time, or -1.
    float ray(const CVector& a, const CVector& b, bool oneSided = true, int* part = nullptr)
    {
        CCollisionInfo q;
        q.setupRay(a, b);
        q.rayFlag = oneSided;
        if (!q.intersectBVT(root()))
            return -1.0f;
        if (part)
            *part = q.getResult().context.partIndex;
        return q.t;
    }
    // Breakers 0 and 1 of the set; breaker 0 owns parts 1 and 3, breaker 1
    // part 2, where the room has them.
    void addBreakers()
    {
        for (int i = 0; i < 2; i++) {
            SBreakerSource source;
            source.name = i ? "Second" : "First";
            CBreaker* b = new CBreaker;
            const std::vector<u8> record = writeBreakerRecord(source);
            CInStreamMemory in(record.data(), (int)record.size());
            DynamicString error;
            ASSERT_TRUE(b->loadBinary(in, error)) << error.text;
            ASSERT_TRUE(gPortalSet->addBreaker(b));
            b->resetState();
        }
        const int owner[4] = { -1, 0, 1, 0 };
        for (int i = 0; i < 4 && i < room->collisionPartCount; i++)
            room->collisionParts[i].breakerIndex = owner[i];
    }
    CRoom* room = nullptr;
};

TEST(TreeRayBox, WoosTestOnTheSegment)
{
    const CBoundingBox3D box(CVector(0, 0, 0), CVector(1, 1, 1));
    struct SCase {
        const char* what;
        CVector start, delta;
        float time;
    } const cases[] = {
        { "start inside", CVector(0.5f, 0.5f, 0.5f), CVector(5, 5, 5), 0.0f },
        { "start on a face", CVector(0, 0.5f, 0.5f), CVector(-1, 0, 0), 0.0f },
        { "along x, the other components 0", CVector(-1, 0.5f, 0.5f), CVector(4, 0, 0), 0.25f },
        { "along x beside the box", CVector(-1, 1.5f, 0.5f), CVector(4, 0, 0), 1e30f },
        { "ending short of the box", CVector(-1, 0.5f, 0.5f), CVector(0.5f, 0, 0), 1e30f },
        { "pointing away", CVector(-1, 0.5f, 0.5f), CVector(-4, 0, 0), 1e30f },
        { "diagonal: the latest plane decides", CVector(-1, -2, 0.5f), CVector(4, 4, 0), 0.5f },
        { "diagonal passing a corner", CVector(-1, 1.5f, 0.5f), CVector(2, 2, 0), 1e30f },
    };
    for (const SCase& c : cases) {
        SBvtRayInfo info;
        info.setup(c.start, c.delta, 1.0f);
        EXPECT_EQ(c.time, info.intersectAABB(box)) << c.what;
    }
    // A segment that meets a flat box exactly on its edge x = z = -1.5 at
    // time 0.4: the entry time rounds up, putting the computed point a hair
    // past z = -1.5, and the box must still be met. The same segment past a
    // box a hundredth short of that edge must still miss it.
    const CVector grazeStart(-4.5f, 2, -6.5f), grazeDelta(7.5f, 2.5f, 12.5f);
    struct SEdgeCase {
        const char* what;
        float zMax;
        bool meets;
    } const edgeCases[] = { { "meeting the edge", -1.5f, true }, { "short of the edge", -1.51f, false } };
    for (const SEdgeCase& c : edgeCases) {
        const CBoundingBox3D flat(CVector(-1.5f, 1, -4.5f), CVector(-1.5f, 3.5f, c.zMax));
        SBvtRayInfo info;
        info.setup(grazeStart, grazeDelta, 1.0f);
        SBvtMovingSphereInfo point;
        point.setup(grazeStart, grazeDelta, 0.0f);
        for (const float time : { info.intersectAABB(flat), point.intersectAABB(flat) }) {
            if (c.meets)
                EXPECT_NEAR(0.4f, time, 1e-6f) << c.what;
            else
                EXPECT_EQ(1e30f, time) << c.what;
        }
    }

    SBvtRayInfo axis;
    axis.setup(CVector(0, 0, 0), CVector(0, -2, 0), 1.0f);
    EXPECT_EQ(CVector(1e30f, -0.5f, 1e30f), axis.reciprocal);

    // The moving sphere's test grows the box by its radius.
    SBvtMovingSphereInfo sphere;
    sphere.setup(CVector(-3, 1.5f, 0.5f), CVector(4, 0, 0), 0.5f);
    EXPECT_EQ(0.625f, sphere.intersectAABB(box)) << "the centre level with the grown top";
}

TEST(TreeRayBox, TheRaysLaneTestGivesTheScalarTestsBits)
{
    // The moving sphere's box test is the scalar one; with radius 0 its box
    // is the node's box, so both must answer the same bits. Boxes of a flat
    // side, rays along an axis and from a box's face are among the cases.
    u32 seed = 7;
    const auto unit = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (float)(seed >> 8) * (1.0f / 16777216.0f) * 4.0f - 2.0f;
    };
    int hits = 0, inside = 0;
    for (int i = 0; i < 20000; i++) {
        CVector a(unit(), unit(), unit()), b(unit(), unit(), unit());
        CVector start(unit(), unit(), unit()), delta(unit(), unit(), unit());
        if (i % 5 == 1)
            b.y = a.y;
        if (i % 7 == 2)
            delta.x = delta.z = 0.0f;
        if (i % 11 == 3)
            start.x = a.x;
        if (i % 13 == 4)
            start.y = (a.y + b.y) * 0.5f;
        const CBoundingBox3D box(CVector(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)),
                                 CVector(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)));
        SBvtRayInfo ray;
        ray.setup(start, delta, 1.0f);
        SBvtMovingSphereInfo scalar;
        scalar.setup(start, delta, 0.0f);
        const float want = scalar.intersectAABB(box), got = ray.intersectAABB(box);
        ASSERT_EQ(0, memcmp(&want, &got, sizeof want)) << "case " << i << ": " << want << " against " << got;
        hits += want < 1e30f;
        inside += want == 0.0f;
    }
    EXPECT_GT(hits, 1000) << "the rays must meet the boxes often enough to compare times";
    EXPECT_GT(inside, 200) << "and start inside some of them";
}

TEST(TreeRayBox, BoxesTouchingOverlap)
{
    const CBoundingBox3D a(CVector(0, 0, 0), CVector(1, 1, 1));
    EXPECT_TRUE(boxesIntersect(a, CBoundingBox3D(CVector(1, 1, 1), CVector(2, 2, 2))));
    EXPECT_TRUE(boxesIntersect(a, CBoundingBox3D(CVector(0.5f, -1, 0.5f), CVector(0.6f, 0, 0.6f))));
    EXPECT_FALSE(boxesIntersect(a, CBoundingBox3D(CVector(1.01f, 0, 0), CVector(2, 1, 1))));
    EXPECT_FALSE(boxesIntersect(a, CBoundingBox3D(CVector(0, 0, -2), CVector(1, 1, -0.01f))));
}

TEST_F(TreeWalks, RaysFindTheNearestFaceThatFaceThem)
{
    // Floors at y = 0 (part 0) and y = -1 (part 1), spread over many leaves.
    std::vector<STreeTri> tris;
    for (int i = 0; i < 8; i++) {
        addFloor(tris, (float)i, 0, (float)i + 1, 1, 0, 0);
        addFloor(tris, (float)i, 0, (float)i + 1, 1, -1, 1);
    }
    ASSERT_TRUE(giveRoomTree(room, tris, 2, 2));
    struct SCase {
        const char* what;
        CVector a, b;
        bool oneSided;
        float time;
        int part;
    } const cases[] = {
        { "straight down, x and z of delta 0", CVector(3.5f, 2, 0.5f), CVector(3.5f, -2, 0.5f), true, 0.5f, 0 },
        { "slanted", CVector(0.5f, 1, 0.5f), CVector(6.5f, -1, 0.5f), true, 0.5f, 0 },
        { "from below, one-sided: the back of both floors", CVector(3.5f, -2, 0.5f), CVector(3.5f, 2, 0.5f), true, -1, -1 },
        { "from below, two-sided: the lower floor first", CVector(3.5f, -2, 0.5f), CVector(3.5f, 2, 0.5f), false, 0.25f, 1 },
        { "between the floors, down", CVector(3.5f, -0.5f, 0.5f), CVector(3.5f, -1.5f, 0.5f), true, 0.5f, 1 },
        { "of zero length on the floor", CVector(3.5f, 0, 0.5f), CVector(3.5f, 0, 0.5f), false, -1, -1 },
        { "ending above the floor", CVector(3.5f, 2, 0.5f), CVector(3.5f, 0.5f, 0.5f), true, -1, -1 },
        { "beside the floors", CVector(9.5f, 2, 0.5f), CVector(9.5f, -2, 0.5f), true, -1, -1 },
    };
    for (const SCase& c : cases) {
        int part = -1;
        EXPECT_EQ(c.time, ray(c.a, c.b, c.oneSided, &part)) << c.what;
        EXPECT_EQ(c.part, part) << c.what;
    }

    // The result: the point, the face's normal, its leaf and face.
    CCollisionInfo q;
    q.setupRay(CVector(2.25f, 4, 0.75f), CVector(2.25f, -4, 0.75f));
    ASSERT_TRUE(q.intersectBVT(root()));
    const SCollisionResult& r = q.getResult();
    EXPECT_EQ(1, q.resultCount);
    EXPECT_EQ(CVector(2.25f, 0, 0.75f), r.point);
    EXPECT_EQ(CVector(0, 1, 0), r.normal);
    ASSERT_NE(nullptr, r.context.leaf);
    SCollisionTri tri;
    r.context.leaf->getTri(r.context.testTriIndex, tri);
    EXPECT_EQ(0.0f, tri.v0.y);
    EXPECT_EQ(tri.v0, r.hitTriCopy.v0);
    EXPECT_EQ(0, r.context.groundType);
}

TEST_F(TreeWalks, EqualTimesGoToTheFirstFaceMet)
{
    // The same square twice, as parts 2 and 1, in one leaf and then in two.
    for (int leafTriangles : { 8, 1 }) {
        std::vector<STreeTri> tris;
        addFloor(tris, 0, 0, 1, 1, 0, 2);
        addFloor(tris, 0, 0, 1, 1, 0, 1);
        ASSERT_TRUE(giveRoomTree(room, tris, 3, leafTriangles));
        int part = -1;
        EXPECT_EQ(0.5f, ray(CVector(0.75f, 1, 0.25f), CVector(0.75f, -1, 0.25f), true, &part));
        EXPECT_EQ(2, part) << leafTriangles << " a leaf";
    }
}

TEST_F(TreeWalks, FacesAreFilteredByPartFlagsAndBreakers)
{
    // Four stacked squares: part 0 at y = 3, part 2 (breaker 1) at 2, part 1
    // (breaker 0) at 1, part 3 (breaker 0) at 0; and a face naming part 9,
    // which the room lacks, on top at 4.
    std::vector<STreeTri> tris;
    addFloor(tris, 0, 0, 1, 1, 4, 9);
    addFloor(tris, 0, 0, 1, 1, 3, 0);
    addFloor(tris, 0, 0, 1, 1, 2, 2);
    addFloor(tris, 0, 0, 1, 1, 1, 1);
    addFloor(tris, 0, 0, 1, 1, 0, 3);
    ASSERT_TRUE(giveRoomTree(room, tris, 4));
    addBreakers();
    const CVector top(0.5f, 5, 0.5f), bottom(0.5f, -1, 0.5f);
    auto partHit = [&](bool skipBreakers) {
        CCollisionInfo q;
        q.setupRay(top, bottom);
        q.skipBreakerParts = skipBreakers;
        return q.intersectBVT(root()) ? q.getResult().context.partIndex : -1;
    };
    EXPECT_EQ(0, partHit(false)) << "the face of a part the room lacks is dropped";
    room->collisionParts[0].flags = 0x4;
    bvt_setRoomPartFlagsToIgnore(0x4);
    EXPECT_EQ(2, partHit(false));
    EXPECT_EQ(-1, partHit(true)) << "no face left but breakers'";
    room->collisionParts[0].flags = 0;
    EXPECT_EQ(0, partHit(true));
    bvt_setRoomPartFlagsToIgnore(0);

    // Damage mode: only enabled breakers' faces, each breaker listed once.
    bvt_setDamageWorldFlag(true);
    int part = -1;
    EXPECT_EQ(0.5f, ray(top, bottom, true, &part));
    EXPECT_EQ(2, part);
    gPortalSet->getBreaker(1)->setMasterEnableSwitch(false);
    EXPECT_FLOAT_EQ(4.0f / 6.0f, ray(top, bottom, true, &part));
    EXPECT_EQ(1, part);
    ASSERT_EQ(2, CBoundingVolumeTree::getIntersectedBreakerCount());
    EXPECT_EQ(gPortalSet->getBreaker(1), CBoundingVolumeTree::getIntersectedBreaker(0));
    EXPECT_EQ(gPortalSet->getBreaker(0), CBoundingVolumeTree::getIntersectedBreaker(1));
    CBoundingVolumeTree::resetIntersectedBreakerCount();
    // The lower face of breaker 0 after its upper face: still one entry.
    ray(top, bottom);
    ray(CVector(0.5f, 0.5f, 0.5f), bottom);
    ASSERT_EQ(1, CBoundingVolumeTree::getIntersectedBreakerCount());
    EXPECT_EQ(gPortalSet->getBreaker(0), CBoundingVolumeTree::getIntersectedBreaker(0));
    gPortalSet->getBreaker(0)->setMasterEnableSwitch(false);
    EXPECT_EQ(-1.0f, ray(top, bottom)) << "no enabled breaker left";
}

// A sphere swept down onto the floor through the leaf step: whether it hit.
bool sweepHits(CBoundingVolumeNode* root, bool skipBreakers = false)
{
    CCollisionInfo q;
    q.setupMovingSphere(CVector(0.5f, 2, 0.5f), 0.25f, CVector(0, -4, 0));
    q.skipBreakerParts = skipBreakers;
    return q.intersectBVT(root);
}

TEST_F(TreeWalks, TheTriangleCacheIsRefilledUnderANewKey)
{
    std::vector<STreeTri> tris;
    addFloor(tris, 0, 0, 1, 1, 0, 1);
    ASSERT_TRUE(giveRoomTree(room, tris, 2));
    addBreakers();
    bvt_setRoomPartFlagsToIgnore(0x1000);
    ASSERT_TRUE(sweepHits(root()));

    // A flag changed behind the cache's back is not seen until the cache is
    // invalidated, or until a new mask makes a new key.
    room->collisionParts[1].flags = 0x1000;
    EXPECT_TRUE(sweepHits(root())) << "the cached list";
    invalidateCollisionCache();
    EXPECT_FALSE(sweepHits(root()));
    room->collisionParts[1].flags = 0;
    EXPECT_FALSE(sweepHits(root())) << "cached again";
    bvt_setRoomPartFlagsToIgnore(0x1001);
    EXPECT_TRUE(sweepHits(root())) << "a new mask gathers again";

    // The skip-breakers flag is part of the key: the breaker's floor is
    // missed with it and found again without it, in either order.
    EXPECT_FALSE(sweepHits(root(), true));
    EXPECT_TRUE(sweepHits(root(), false));
    EXPECT_FALSE(sweepHits(root(), true));

    // Nor does the physics reuse a list the query gathered without
    // breakers.
    CBoundingVolumeNode* leaves[CBoundingVolumeNode::kMaxLeafList];
    CBoundingVolumeNode** end = root()->intersectAABBCreateTriListList(root()->box, leaves);
    ASSERT_EQ(1, end - leaves);
    CCollisionInfo phys;
    SCollisionResult results[4];
    const float centre[3] = { 0.5f, 0.1f, 0.5f };
    phys.setupSpherePhys(centre, 0.25f);
    phys.setResultList(results, 0, 4);
    CBoundingVolumeNode::intersectTriListPhys(&phys, leaves, end);
    ASSERT_GE(phys.resultCount, 1);
    EXPECT_EQ(1, results[0].context.partIndex);
    EXPECT_EQ(0, results[0].context.breakerIndex);
    EXPECT_EQ(leaves[0]->leaf(), results[0].context.leaf);
    phys.setResultList(nullptr, 0, 0);
}

TEST_F(TreeWalks, TheBoxListHoldsAtMost400Leaves)
{
    std::vector<STreeTri> tris;
    for (int i = 0; i < 401; i++) {
        STreeTri t;
        t.a = CVector((float)i, 0, 0);
        t.b = CVector((float)i, 0, 1);
        t.c = CVector((float)i + 1, 0, 0);
        tris.push_back(t);
    }
    ASSERT_TRUE(giveRoomTree(room, tris, 1, 1));
    struct SCase {
        CBoundingBox3D box;
        int leaves;
    } const cases[] = {
        { CBoundingBox3D(CVector(-1, -1, -1), CVector(500, 1, 2)), 400 },
        { CBoundingBox3D(CVector(10.5f, 0, 0), CVector(11.5f, 0, 0)), 2 },
        { CBoundingBox3D(CVector(401, 0, 0), CVector(402, 0, 0)), 1 },
        { CBoundingBox3D(CVector(-3, 0, 0), CVector(-2, 0, 0)), 0 },
    };
    for (const SCase& c : cases) {
        std::vector<CBoundingVolumeNode*> out(CBoundingVolumeNode::kMaxLeafList + 1, nullptr);
        CBoundingVolumeNode** end = root()->intersectAABBCreateTriListList(c.box, out.data());
        EXPECT_EQ(c.leaves, end - out.data());
        EXPECT_EQ(nullptr, out[CBoundingVolumeNode::kMaxLeafList]) << "nothing past the 400th";
        for (CBoundingVolumeNode** n = out.data(); n < end; n++)
            EXPECT_TRUE((*n)->isLeaf() && boxesIntersect((*n)->box, c.box));
    }
}

TEST_F(TreeWalks, TheFirstHitFlagStopsABoxWalkAtTheFirstLeafThatHits)
{
    // Two squares side by side, a leaf each; a sphere touching both.
    std::vector<STreeTri> tris;
    addFloor(tris, 0, 0, 1, 1, 0, 0);
    addFloor(tris, 1, 0, 2, 1, 0, 0);
    ASSERT_TRUE(giveRoomTree(room, tris, 1, 2));
    for (bool first : { false, true }) {
        CCollisionInfo q;
        q.setupSphere(CVector(0.9f, 0.1f, 0.5f), 0.3f);
        q.stopAtFirstHit = first;
        SCollisionResult results[16];
        q.setResultList(results, 0, 16);
        EXPECT_TRUE(root()->intersectAABB(&q, root()->box));
        std::vector<const CBoundingVolumeLeaf*> leaves;
        for (int i = 0; i < q.resultCount; i++)
            if (std::find(leaves.begin(), leaves.end(), results[i].context.leaf) == leaves.end())
                leaves.push_back(results[i].context.leaf);
        EXPECT_EQ(first ? 1u : 2u, leaves.size()) << first;
        q.setResultList(nullptr, 0, 0);
    }
}

// Every node's lanes taken away, so the walk gathers corners and reads the
// child nodes' boxes as a tree made in memory would.
void dropLanes(CBoundingVolumeNode* node, int& leafLanes, int& childLanes)
{
    if (node->isLeaf()) {
        leafLanes += node->faceLanes != nullptr;
        node->faceLanes = nullptr;
        return;
    }
    childLanes += node->childLanes != nullptr;
    node->childLanes = nullptr;
    dropLanes(node->firstChild, leafLanes, childLanes);
    dropLanes(node->secondChild(), leafLanes, childLanes);
}

TEST_F(TreeWalks, TheLanesKeptBesideTheTreeGiveThePlainWalksBits)
{
    // Random triangles on a coarse grid (so boxes share planes and rays meet
    // them on ties) and floors, in leaves of one, five and sixteen faces: the
    // walk over the lanes the reader keeps and the walk without them must
    // find the same face, time, point and normal, with the same work.
    u32 seed = 5;
    const auto grid = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (float)((seed >> 16) % 33) * 0.5f - 8.0f;
    };
    std::vector<STreeTri> tris;
    for (int i = 0; i < 300; i++)
        tris.push_back(STreeTri{ CVector(grid(), grid(), grid()), CVector(grid(), grid(), grid()),
                                 CVector(grid(), grid(), grid()) });
    addFloor(tris, -8, -8, 8, 8, -8);
    addFloor(tris, -8, -8, 0, 0, 0);
    // Compared bit for bit, the floats as their words.
    struct SAnswer {
        u32 hit, t, point[3], normal[3];
        const CBoundingVolumeLeaf* leaf;
        int face, nodes, faces;
        bool operator==(const SAnswer& o) const
        {
            return hit == o.hit && t == o.t && !memcmp(point, o.point, sizeof point) &&
                   !memcmp(normal, o.normal, sizeof normal) && leaf == o.leaf && face == o.face &&
                   nodes == o.nodes && faces == o.faces;
        }
    };
    // A node whose child box has its minimum above its maximum keeps the
    // plain box test (its lanes would meet both planes): the root's first
    // child is turned so in the block read.
    struct SCase {
        int leafTriangles;
        bool unorderedChild;
    } const cases[] = { { 1, false }, { 5, false }, { 16, false }, { 5, true } };
    for (const SCase& c : cases) {
        const int leafTriangles = c.leafTriangles;
        ASSERT_TRUE(giveRoomTree(room, tris, 1, leafTriangles));
        if (c.unorderedChild) {
            // The root's record (six floats and a word) is followed by its
            // first child's: its minimum's y and its maximum's y swapped.
            std::vector<u8> block = treeBlock(tris, leafTriangles);
            const size_t minY = 8 + 28 + 4, maxY = 8 + 28 + 16;
            u8 y[4];
            memcpy(y, &block[minY], 4);
            memcpy(&block[minY], &block[maxY], 4);
            memcpy(&block[maxY], y, 4);
            CInStreamMemory in(block.data(), (int)block.size());
            DynamicString error;
            ASSERT_TRUE(room->tree->readBinary(in, room, error)) << (const char*)error;
            ASSERT_GT(root()->firstChild->box.min.y, root()->firstChild->box.max.y);
            EXPECT_EQ(nullptr, root()->childLanes) << "the root keeps the plain test";
            EXPECT_NE(nullptr, root()->secondChild()->lanes()) << "its children keep their lanes";
        }
        std::vector<std::pair<CVector, CVector>> rays;
        for (int i = 0; i < 3000; i++) {
            CVector a(grid(), grid(), grid()), b(grid(), grid(), grid());
            if (i % 4 == 1)
                b.x = a.x, b.z = a.z;   // straight down or up
            if (i % 6 == 2)
                b.y = a.y;
            rays.push_back({ a * 1.2f, b * 1.2f });
        }
        const auto walk = [&](const std::pair<CVector, CVector>& r, bool oneSided, bool firstHit) {
            CCollisionInfo q;
            q.setupRay(r.first, r.second);
            q.rayFlag = oneSided;
            q.stopAtFirstHit = firstHit;
            SAnswer a = {};
            a.hit = q.intersectBVT(root());
            if (a.hit) {
                memcpy(&a.t, &q.t, sizeof a.t);
                memcpy(a.point, &q.getResult().point.x, sizeof a.point);
                memcpy(a.normal, &q.getResult().normal.x, sizeof a.normal);
                a.leaf = q.getResult().context.leaf;
                a.face = q.getResult().context.testTriIndex;
            }
            a.nodes = q.nodesVisited;
            a.faces = q.trianglesTested;
            return a;
        };
        // Each copy of the walk (the second built for x86-64-v3 hosts, taken
        // where the host runs it), over the lanes and without them.
        std::vector<SAnswer> withLanes[2], plain[2];
        for (int copy = 0; copy < 2; copy++) {
            bvt_takeRayWalkCopy(copy == 1);
            for (const auto& r : rays)
                for (int mode = 0; mode < 3; mode++)
                    withLanes[copy].push_back(walk(r, mode == 0, mode == 2));
        }
        int leafLanes = 0, childLanes = 0;
        dropLanes(root(), leafLanes, childLanes);
        EXPECT_GT(leafLanes, 0) << "the reader keeps a leaf's faces in lanes";
        EXPECT_GT(childLanes, 0) << "and an inner node's child boxes";
        for (int copy = 0; copy < 2; copy++) {
            bvt_takeRayWalkCopy(copy == 1);
            for (const auto& r : rays)
                for (int mode = 0; mode < 3; mode++)
                    plain[copy].push_back(walk(r, mode == 0, mode == 2));
        }
        bvt_takeRayWalkCopy(true);
        int hits = 0;
        for (size_t i = 0; i < rays.size(); i++) {
            for (int mode = 0; mode < 3; mode++) {
                const size_t at = i * 3 + (size_t)mode;
                const SAnswer& want = plain[0][at];
                const struct {
                    const char* name;
                    const SAnswer& got;
                } others[] = { { "lanes", withLanes[0][at] }, { "the copy's lanes", withLanes[1][at] },
                               { "the copy without lanes", plain[1][at] } };
                for (const auto& o : others)
                    ASSERT_TRUE(want == o.got) << leafTriangles << " a leaf, ray " << i << " mode " << mode << ", "
                                               << o.name << ": t word " << want.t << " against " << o.got.t
                                               << ", face " << want.face << " against " << o.got.face;
                hits += want.hit;
            }
        }
        EXPECT_GT(hits, (int)rays.size()) << "most rays must meet a face";
    }
}

// A query's result as words, to be compared bit for bit: the triangle hit,
// the point and normal, the depth and the face's part.
using SResultWords = std::vector<u32>;

SResultWords wordsOf(const SCollisionResult& r)
{
    SResultWords w(16);
    memcpy(&w[0], &r.hitTriCopy.v0.x, 12);
    memcpy(&w[3], &r.hitTriCopy.v1.x, 12);
    memcpy(&w[6], &r.hitTriCopy.v2.x, 12);
    memcpy(&w[9], &r.point.x, 12);
    memcpy(&w[12], &r.normal.x, 12);
    memcpy(&w[15], &r.depth, 4);
    w.push_back((u32)r.context.partIndex);
    return w;
}

// The contact alone: point and normal.
SResultWords contactOf(const SResultWords& w)
{
    return SResultWords(w.begin() + 9, w.begin() + 15);
}

// A triangle's corners as words.
SResultWords cornersOf(const CVector& a, const CVector& b, const CVector& c)
{
    SResultWords w(9);
    memcpy(&w[0], &a.x, 12);
    memcpy(&w[3], &b.x, 12);
    memcpy(&w[6], &c.x, 12);
    return w;
}

struct STreeAnswer {
    bool hit = false;
    float t = 0.0f;
    std::vector<SResultWords> results;   // sorted
};

TEST_F(TreeWalks, EveryTreeShapeAnswersAsTheFacesOneByOne)
{
    // A stepped floor on a coarse grid with boxes on it (faces share
    // edges, corners and planes, so queries meet them on ties), in three
    // parts. Over trees of either split and every leaf size, a query must
    // answer as over each face alone: a ray the nearest time of any face,
    // its hit a face of that time; a sphere at rest a hit when any face
    // gives one, each contact one a face gives (a sphere's contacts are
    // merged as they come, so which face a merged one names may follow the
    // order they come in); a box's leaf list every face whose box meets it;
    // a moving sphere, capsule or cylinder, like a ray, the earliest time of
    // any face (whichever faces the walk meets first and however far the
    // running time has cut the swept box), its hit a face of that time.
    u32 seed = 11;
    const auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return (int)((seed >> 16) % (u32)n);
    };
    std::vector<STreeTri> tris;
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++)
            addFloor(tris, (float)(2 * i - 8), (float)(2 * j - 8), (float)(2 * i - 6), (float)(2 * j - 6),
                     0.5f * (float)next(3), (i + j) % 3);
    for (int b = 0; b < 12; b++) {
        const CVector lo((float)next(24) * 0.5f - 6, (float)next(4) * 0.5f, (float)next(24) * 0.5f - 6);
        const CVector hi = lo + CVector(0.5f + (float)next(6) * 0.5f, 0.5f + (float)next(6) * 0.5f,
                                        0.5f + (float)next(6) * 0.5f);
        const int part = next(3);
        const CVector c[8] = { { lo.x, lo.y, lo.z }, { hi.x, lo.y, lo.z }, { lo.x, hi.y, lo.z },
                               { hi.x, hi.y, lo.z }, { lo.x, lo.y, hi.z }, { hi.x, lo.y, hi.z },
                               { lo.x, hi.y, hi.z }, { hi.x, hi.y, hi.z } };
        const int quads[6][4] = { { 0, 2, 3, 1 }, { 4, 5, 7, 6 }, { 0, 1, 5, 4 },
                                  { 2, 6, 7, 3 }, { 0, 4, 6, 2 }, { 1, 3, 7, 5 } };
        for (const int* q : quads) {
            tris.push_back(STreeTri{ c[q[0]], c[q[1]], c[q[2]], part });
            tris.push_back(STreeTri{ c[q[0]], c[q[2]], c[q[3]], part });
        }
    }
    const auto point = [&next] {
        return CVector((float)next(37) * 0.5f - 9, (float)next(15) * 0.5f - 1, (float)next(37) * 0.5f - 9);
    };
    enum EKind { eRayOneSided, eRayTwoSided, eSphere, eBox, eMovingSphere, eCapsule, eCylinder, eKinds };
    struct SQuery {
        EKind kind;
        CVector a, b;
        float radius;
    };
    std::vector<SQuery> queries;
    for (int i = 0; i < 1050; i++) {
        CVector a = point(), b = point();
        if (i % 3 == 0)
            b.x = a.x, b.z = a.z;   // straight down or up, onto shared edges and corners
        queries.push_back(SQuery{ (EKind)(i % eKinds), a, b, 0.25f + 0.25f * (float)next(6) });
    }
    const auto ask = [&](const SQuery& s, CBoundingVolumeNode* tree) {
        STreeAnswer answer;
        if (s.kind == eBox) {
            const CVector r(s.radius, s.radius, s.radius);
            const CBoundingBox3D box(s.a - r, s.a + r);
            std::vector<CBoundingVolumeNode*> out(CBoundingVolumeNode::kMaxLeafList);
            CBoundingVolumeNode** end = tree->intersectAABBCreateTriListList(box, out.data());
            for (CBoundingVolumeNode** n = out.data(); n < end; n++)
                for (int f = 0; f < (*n)->leaf()->faceCount; f++) {
                    SCollisionTri tri;
                    (*n)->leaf()->getTri(f, tri);
                    CBoundingBox3D faceBox;
                    faceBox.empty();
                    for (const CVector* v : { &tri.v0, &tri.v1, &tri.v2 })
                        faceBox.add(*v);
                    if (boxesIntersect(faceBox, box))
                        answer.results.push_back(cornersOf(tri.v0, tri.v1, tri.v2));
                }
            answer.hit = !answer.results.empty();
            std::sort(answer.results.begin(), answer.results.end());
            return answer;
        }
        CCollisionInfo q;
        if (s.kind == eSphere) {
            q.setupSphere(s.a, s.radius);
        } else if (s.kind == eMovingSphere) {
            q.setupMovingSphere(s.a, s.radius, s.b - s.a);
        } else if (s.kind == eCapsule || s.kind == eCylinder) {
            // Standing, and lying across the grid.
            const CVector axis = (s.radius > 1.0f) ? CVector(0, 1.5f, 0) : CVector(1.25f, 0, 0.75f);
            if (s.kind == eCapsule)
                q.setupCapsule(s.a, s.a + axis, s.radius, s.b - s.a);
            else
                q.setupCylinder(s.a, s.a + axis, s.radius, s.b - s.a);
        } else {
            q.setupRay(s.a, s.b);
            q.rayFlag = s.kind == eRayOneSided;
        }
        SCollisionResult results[64];
        q.setResultList(results, 0, 64);
        answer.hit = q.intersectBVT(tree);
        answer.t = q.t;
        for (int i = 0; i < q.resultCount; i++)
            answer.results.push_back(s.kind == eSphere ? contactOf(wordsOf(results[i])) : wordsOf(results[i]));
        std::sort(answer.results.begin(), answer.results.end());
        q.setResultList(nullptr, 0, 0);
        return answer;
    };

    // Each face alone: a tree of one leaf, which the walks take without a
    // box test. A new tree's leaves may take an old one's addresses, so the
    // triangle lists kept for them are dropped.
    std::vector<std::vector<STreeAnswer>> alone(tris.size());
    for (size_t f = 0; f < tris.size(); f++) {
        ASSERT_TRUE(giveRoomTree(room, { tris[f] }, 3, 1));
        invalidateCollisionCache();
        for (const SQuery& s : queries)
            alone[f].push_back(ask(s, root()));
    }
    int hits = 0, ties = 0;
    for (ETreeSplit split : { ETreeSplit::surfaceArea, ETreeSplit::median, ETreeSplit::surfaceAreaInMedianOrder })
        for (int leafTriangles : { 1, 2, 4, 8, 16 }) {
            ASSERT_TRUE(giveRoomTree(room, tris, 3, leafTriangles, split));
            invalidateCollisionCache();
            for (size_t i = 0; i < queries.size(); i++) {
                const bool ray = queries[i].kind == eRayOneSided || queries[i].kind == eRayTwoSided;
                // A ray through the tree its walk takes, as the level's walk
                // sends it, and through the room's own.
                for (int own = 0; own < (ray ? 2 : 1); own++) {
                    const STreeAnswer got = ask(queries[i], own ? room->tree->getRayWalkTree() : root());
                    const bool timed = ray || queries[i].kind == eMovingSphere || queries[i].kind == eCapsule ||
                                       queries[i].kind == eCylinder;
                    // A ray's time may be -0, equal to 0 as the walk compares them.
                    bool any = false;
                    float best = 0.0f;
                    for (const auto& a : alone)
                        if (a[i].hit && (!any || a[i].t < best))
                            best = a[i].t, any = true;
                    std::vector<SResultWords> want;
                    for (const auto& a : alone)
                        if (a[i].hit && (!timed || a[i].t == best))
                            want.insert(want.end(), a[i].results.begin(), a[i].results.end());
                    std::sort(want.begin(), want.end());
                    const std::string where = "split " + std::to_string((int)split) + ", " +
                                              std::to_string(leafTriangles) + " a leaf, query " + std::to_string(i) +
                                              " of kind " + std::to_string((int)queries[i].kind) +
                                              (own ? ", the rays' tree" : "");
                    ASSERT_EQ(any, got.hit) << where;
                    if (!any)
                        continue;
                    hits++;
                    if (queries[i].kind == eBox) {
                        EXPECT_EQ(want, got.results) << where;
                        continue;
                    }
                    EXPECT_FALSE(got.results.empty()) << where;
                    if (timed) {
                        EXPECT_EQ(best, got.t) << where;
                    }
                    if (ray) {
                        ties += want.size() > got.results.size();
                    }
                    for (const SResultWords& r : got.results)
                        EXPECT_TRUE(std::binary_search(want.begin(), want.end(), r)) << where;
                }
            }
        }
    EXPECT_GT(hits, 15 * 200) << "most queries must meet a face";
    EXPECT_GT(ties, 0) << "and some rays meet faces on ties";
}

TEST_F(TreeWalks, RaysWalkATreeOfTheirOwnAndNameTheRoomsFaces)
{
    // Triangles at random in a room whose tree keeps the median split's
    // order, as the disc builder writes a room's: the tree rays walk is the
    // heuristic's, over the same faces, so a ray finds the same face with
    // the same bits (no two faces meet a ray at one time here), and the
    // hit names the face where the room's own tree holds it, with the part
    // its word names; the walk tests fewer faces.
    u32 seed = 7;
    const auto unit = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (float)(seed >> 8) * (1.0f / 16777216.0f);
    };
    const auto point = [&unit] { return CVector(unit() * 16 - 8, unit() * 16 - 8, unit() * 16 - 8); };
    std::vector<STreeTri> tris;
    for (int i = 0; i < 400; i++) {
        const CVector a = point();
        tris.push_back(STreeTri{ a, a + point() * 0.25f, a + point() * 0.25f, i % 3 });
    }
    ASSERT_TRUE(giveRoomTree(room, tris, 3, 8, ETreeSplit::surfaceAreaInMedianOrder));
    CBoundingVolumeNode* const rays = room->tree->getRayWalkTree();
    ASSERT_NE(root(), rays);
    EXPECT_NE(nullptr, rays->wideLanes) << "the rays' tree holds its children four wide";
    struct SAnswer {
        bool hit;
        SResultWords words;
        const CBoundingVolumeLeaf* leaf;
        int face, faces;
    };
    const auto walk = [&](CBoundingVolumeNode* tree, const CVector& a, const CVector& b, bool oneSided) {
        CCollisionInfo q;
        q.setupRay(a, b);
        q.rayFlag = oneSided;
        SAnswer answer = { q.intersectBVT(tree) != 0, {}, nullptr, -1, 0 };
        if (answer.hit) {
            answer.words = wordsOf(q.getResult());
            u32 t;
            memcpy(&t, &q.t, sizeof t);
            answer.words.push_back(t);
            answer.leaf = q.getResult().context.leaf;
            answer.face = q.getResult().context.testTriIndex;
        }
        answer.faces = q.trianglesTested;
        return answer;
    };
    int hits = 0;
    long roomFaces = 0, rayFaces = 0;
    for (int i = 0; i < 2000; i++) {
        const CVector a = point(), b = point() * 1.5f;
        const bool oneSided = i % 2 == 0;
        const SAnswer want = walk(root(), a, b, oneSided);
        roomFaces += want.faces;
        hits += want.hit;
        // Each copy of the walk (the second built for x86-64-v3 hosts, taken
        // where the host runs it).
        for (int copy = 0; copy < 2; copy++) {
            bvt_takeRayWalkCopy(copy == 1);
            const SAnswer got = walk(rays, a, b, oneSided);
            ASSERT_EQ(want.hit, got.hit) << i << " copy " << copy;
            rayFaces += copy * got.faces;
            if (!want.hit)
                continue;
            EXPECT_EQ(want.words, got.words) << i << " copy " << copy;
            EXPECT_EQ(want.leaf, got.leaf) << i << " copy " << copy << ": the face's leaf in the room's own tree";
            EXPECT_EQ(want.face, got.face) << i << " copy " << copy;
        }
        bvt_takeRayWalkCopy(true);
    }
    EXPECT_GT(hits, 300) << "many rays must meet a face";
    EXPECT_LT(rayFaces, roomFaces);

    // A model's tree (no room) is its rays' tree itself.
    const std::vector<u8> block = treeBlock(tris, 8, ETreeSplit::surfaceAreaInMedianOrder);
    CInStreamMemory in(block.data(), (int)block.size());
    CBoundingVolumeTree model;
    DynamicString error;
    ASSERT_TRUE(model.readBinary(in, nullptr, error)) << (const char*)error;
    EXPECT_EQ(model.getTree(), model.getRayWalkTree());
}
} // namespace

struct SRayCase {
    CVector start, delta;
};

TEST(TreeRayFaces, FourAtOnceGiveTheOneAtATimeBits)
{
    // Six faces over seven corners: ordinary, sliver, degenerate (a repeated
    // corner), one lying in the ray's usual plane and two sharing an edge.
    CVector corners[7] = { CVector(0, 0, 0),     CVector(1, 0, 0),        CVector(0, 0, 1),   CVector(1, 1e-4f, 1),
                           CVector(0.5f, 2, 0.5f), CVector(-1, 0.5f, -1), CVector(3, -0.5f, 2) };
    const int faceCorners[6][3] = { { 0, 1, 2 }, { 1, 3, 2 }, { 0, 0, 4 }, { 5, 6, 4 }, { 2, 3, 4 }, { 0, 2, 5 } };
    u32 faces[6];
    for (int i = 0; i < 6; i++)
        faces[i] = (u32)(faceCorners[i][0] | faceCorners[i][1] << 5 | faceCorners[i][2] << 10);
    CBoundingVolumeLeaf leaf;
    leaf.vertexCount = 7;
    leaf.faceCount = 6;
    leaf.vertices = corners;
    leaf.faces = faces;

    // Rays through corners and along edges, then pseudo-random ones.
    std::vector<SRayCase> rays = {
        { CVector(0, 1, 0), CVector(0, -2, 0) },       { CVector(0.5f, 1, 0), CVector(0, -2, 0) },
        { CVector(-1, 0, 0.5f), CVector(3, 0, 0) },    { CVector(0.25f, -1, 0.25f), CVector(0, 2, 0) },
        { CVector(0.5f, 1, 0.5f), CVector(0, 0, 0) },  { CVector(0.5f, 3, 0.5f), CVector(0, -1, 0) },
    };
    u32 seed = 99;
    const auto unit = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (float)(seed >> 8) * (1.0f / 16777216.0f) * 4.0f - 2.0f;
    };
    for (int i = 0; i < 2000; i++) {
        SRayCase r;
        r.start.x = unit();
        r.start.y = unit();
        r.start.z = unit();
        r.delta.x = unit();
        r.delta.y = unit();
        r.delta.z = unit();
        rays.push_back(r);
    }
    int hits = 0;
    for (bool oneSided : { true, false }) {
        CCollisionInfo q;
        q.rayFlag = oneSided;
        for (const SRayCase& r : rays) {
            SBvtRayInfo info;
            info.query = &q;
            info.setup(r.start, r.delta, 1.0f);
            for (int first : { 0, 4 }) {
                const int count = first ? 2 : 4;
                float times[4];
                leaf.raytraceFaces4(first, count, info, times);
                for (int k = 0; k < 4; k++) {
                    const float want = k < count ? leaf.raytraceFace(first + k, info) : 1e30f;
                    ASSERT_EQ(0, memcmp(&want, &times[k], sizeof want))
                        << "face " << first + k << (oneSided ? " one-sided" : " two-sided") << ": " << want
                        << " against " << times[k];
                    hits += want < 1e30f;
                }
            }
        }
    }
    EXPECT_GT(hits, 200) << "the rays must meet the faces often enough to compare times";
}

TEST(TreeRayWalk, TreesDeeperThanTheWalksStackFindTheNearestFace)
{
    // A chain of inner nodes, each holding the rest of the chain (whose box
    // holds the ray's start, so it is always the near side) and one leaf of
    // a single face at y = -1 - level: the walk keeps every leaf waiting
    // until the chain's end, more than its stack holds.
    for (int depth : { 10, 63, 64, 65, 150 }) {
        std::vector<CBoundingVolumeNode> chain((size_t)depth + 1), leaves((size_t)depth + 1);
        std::vector<CBoundingVolumeLeaf> records((size_t)depth + 1);
        std::vector<CVector> corners((size_t)depth * 3 + 3);
        u32 face = 0 | 1 << 5 | 2 << 10;
        for (int level = 0; level <= depth; level++) {
            const float y = -1.0f - (float)level;
            CVector* v = &corners[(size_t)level * 3];
            v[0] = CVector(-1, y, -1);
            v[1] = CVector(3, y, -1);
            v[2] = CVector(-1, y, 3);
            CBoundingVolumeLeaf& record = records[(size_t)level];
            record.vertexCount = 3;
            record.faceCount = 1;
            record.vertices = v;
            record.faces = &face;
            CBoundingVolumeNode& leaf = leaves[(size_t)level];
            leaf.secondChildOrLeaf = &record;
            leaf.box = CBoundingBox3D(CVector(-1, y, -1), CVector(3, y, 3));
            CBoundingVolumeNode& node = chain[(size_t)level];
            node.box = CBoundingBox3D(CVector(-1, y, -1), CVector(3, 2, 3));
            if (level < depth) {
                node.firstChild = &chain[(size_t)level + 1];
                node.secondChildOrLeaf = &leaf;
            } else {
                node.secondChildOrLeaf = &record;   // the chain's end is a leaf itself
            }
        }
        for (bool firstHit : { false, true }) {
            CCollisionInfo q;
            q.setupRay(CVector(0, 1, 0), CVector(0, -400, 0));
            q.rayFlag = false;
            q.stopAtFirstHit = firstHit;
            ASSERT_TRUE(q.intersectBVT(&chain[0])) << depth;
            // First hit stops at the first leaf the walk tests: the chain's end.
            const int level = firstHit ? depth : 0;
            EXPECT_EQ(&records[(size_t)level], q.getResult().context.leaf) << depth << (firstHit ? " first hit" : "");
            EXPECT_NEAR(-1.0f - (float)level, q.getResult().point.y, 1e-3f) << depth;
            // The walk counts its work in the query: every leaf's face is
            // tested without the flag (each waiting leaf lies nearer than
            // the chain's end), only the chain's end with it; the nodes are
            // the chain and the leaves entered.
            EXPECT_EQ(firstHit ? 1 : depth + 1, q.trianglesTested) << depth;
            EXPECT_EQ(firstHit ? depth + 1 : 2 * depth + 1, q.nodesVisited) << depth;
        }
    }
}
