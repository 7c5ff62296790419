// The level's BSP: its block refused when damaged, the room of a point and
// the rooms of a box, actors filed by their spheres and boxes, the vicinity
// queries and geometry-change notices, and the BSP planned from room boxes.
#include "world/portbsp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/io/woxstream_memory.h"
#include "core/memory/scratch.h"
#include "core/text/woxstring.h"
#include "support/actor_support.h"
#include "support/set_builder.h"
#include "world/portal_set.h"
#include "world/portal_set_writer.h"

namespace {

// A point lies on the front side when its distance along the normal is at least dist, so a point
// exactly on the plane goes to the front child. A child of -1 means there is none. The links
// narrow to 16 bits, so an index above 32767 would not survive the cast.
SBspNodeRecord split(const CVector& normal, float dist, int front, int back)
{
    SBspNodeRecord n;
    n.normal = normal;
    n.dist = dist;
    n.front = (s16)front;
    n.back = (s16)back;
    return n;
}

// Only the room is set. The links keep the record's defaults, which the loader accepts as a node
// without children.
SBspNodeRecord leaf(int room)
{
    SBspNodeRecord n;
    n.room = (s16)room;
    return n;
}

// Goes through the same block format a level uses: the records are written to bytes and read back
// into gPortalSet. A set must be loaded first, because the loader checks each room against the
// set's room count.
bool loadBsp(const std::vector<SBspNodeRecord>& nodes, int root, std::string* reason = nullptr)
{
    const std::vector<u8> block = writeBspBlock(nodes, root);
    CInStreamMemory in(block.data(), (int)block.size());
    DynamicString error;
    const bool ok = gPortalSet->loadBspBinary(in, error);
    // The message is copied out because the string holding it ends with this call.
    if (reason)
        *reason = (const char*)error;
    return ok;
}

// An actor that counts the geometry-change notices it gets.
class CNoticedActor : public CLevelActor {
public:
    // Counts calls and ignores where the change was and how far it reached, so a test sees only
    // whether the notice arrived.
    void notifySetGeometryChanged(const CVector&, float) override { notices++; }
    int notices = 0;
};

// Gives each test an empty portal set and helpers that load rooms, lay a hand-made tree over them
// and file actors in it. The tree lives in the global gPortalSet, so a test must load its rooms
// before its tree and its tree before its actors.
class Bsp : public ActorTest {
protected:
    void SetUp() override
    {
        ActorTest::SetUp();
        initScratchMemory();
        // Drops whatever set is still loaded, so a test starts without rooms from elsewhere.
        gPortalSet->unload();
    }
    void TearDown() override
    {
        // The level goes first, while the portal set and its tree still exist. Scratch memory is
        // given back last, after the base fixture is done.
        game->unloadLevel();
        gPortalSet->unload();
        ActorTest::TearDown();
        killScratchMemory();
    }
    // A set of unit rooms along x, loaded.
    void rooms(int count)
    {
        // Room i spans x from i to i + 1. The asserts in here end only this helper, not the
        // calling test, because a fatal gtest failure returns from the function it stands in.
        CSetBuilder builder;
        for (int i = 0; i < count; i++)
            ASSERT_EQ(i, builder.addRoom("room", CBoundingBox3D(CVector((float)i, 0, 0), CVector((float)i + 1, 1, 1))));
        DynamicString error;
        ASSERT_TRUE(builder.load(error)) << (const char*)error;
    }
    // Rooms 0 (x >= 0) and 1 (x < 0) below one plane; room 0 again on both
    // sides of a plane y = 5 in front of it (nodes 0 to 4).
    void twoRoomTree()
    {
        // The hand-made tree replaces the one the set came with and pays no heed to the room
        // boxes: (4, 9, 0) is in room 0 although that room's box ends at x = 1.
        rooms(2);
        ASSERT_TRUE(loadBsp({ split(CVector(1, 0, 0), 0, 1, 4), split(CVector(0, 1, 0), 5, 2, 3), leaf(0), leaf(0),
                              leaf(1) },
                            0));
    }
    // An actor of that sphere and local box, its frame at the box's centre
    // less the box's own centre, filed.
    template <typename T = CLevelActor>
    T* file(const CVector& centre, float radius, const CVector& half)
    {
        // The sphere is given apart from the box, so a case can let one cross a plane while the
        // other does not. Node choice depends on both.
        T* a = make<T>("filed");
        a->localBox = CBoundingBox3D(-half, half);
        a->pos = centre;
        a->dirMat.identity();
        a->boundsCenter = centre;
        a->boundingRadius = radius;
        // Must come before the filing: an actor not yet set up would be taken out of the tree
        // instead of put in.
        a->setupState = CActorBase::eSetUp;
        gPortalSet->putActorIntoBsp(a);
        return a;
    }
};

TEST_F(Bsp, DamagedBlocksAreRefusedAndLeaveNoTree)
{
    // With two rooms loaded the valid room numbers are 0 and 1, so room 2 in the cases below is
    // just past the end.
    rooms(2);
    const std::vector<SBspNodeRecord> good = { split(CVector(1, 0, 0), 0, 1, 2), leaf(0), leaf(1) };
    // Copies the good tree and overwrites the three links of one node. Its plane stays, so a
    // refusal can only come from the links.
    auto with = [&](int node, int front, int back, int room) {
        std::vector<SBspNodeRecord> n = good;
        n[node].front = (s16)front;
        n[node].back = (s16)back;
        n[node].room = (s16)room;
        return n;
    };
    struct SCase {
        const char* what;
        std::vector<SBspNodeRecord> nodes;
        int root;
        int cut;   // bytes dropped from the end
        const char* reason;
    } const cases[] = {
        { "a child past the nodes", with(0, 3, 2, -1), 0, 0, "BSP node 0 names node 3 and 2 and room -1 (3 nodes, 2 rooms)" },
        { "a room past the set's", with(1, -1, -1, 2), 0, 0, "BSP node 1 names node -1 and -1 and room 2 (3 nodes, 2 rooms)" },
        { "the root past the nodes", good, 3, 0, "The BSP root 3 is not one of its 3 nodes" },
        { "a cycle", with(1, 0, 2, -1), 0, 0, "The BSP reaches a node twice" },
        { "a node reached twice", with(0, 1, 1, -1), 0, 0, "The BSP reaches a node twice" },
        // The box walk goes on into a leaf's back child: a link back up from
        // there made it revisit nodes exponentially often.
        { "a leaf's back child back to the root", with(1, -1, 0, -1), 0, 0, "The BSP reaches a node twice" },
        { "a front-less root behind itself", { split(CVector(0, 1, 0), 0.5f, -1, 1), split(CVector(0, 1, 0), 0.5f, 1, 0) },
          0, 0, "The BSP reaches a node twice" },
        { "a short node", good, 0, 1, "Corrupt reading BSP node 2" },
        { "a short header", {}, 0, 5, "The BSP block ends early" },
    };
    for (const SCase& c : cases) {
        std::vector<u8> block = writeBspBlock(c.nodes, c.root);
        // One byte cut from the good tree leaves its last node short, and five cut from an empty
        // tree leave 3 of the 8 header bytes.
        block.resize(block.size() - (size_t)c.cut);
        CInStreamMemory in(block.data(), (int)block.size());
        DynamicString error;
        EXPECT_FALSE(gPortalSet->loadBspBinary(in, error)) << c.what;
        EXPECT_STREQ(c.reason, (const char*)error) << c.what;
        // A refused block must not leave half a tree behind: the root is -1 and a point lookup
        // answers -1 instead of walking bad links.
        EXPECT_EQ(-1, getBspRoot()) << c.what;
        EXPECT_EQ(-1, gPortalSet->findRoomForPoint(CVector(1, 0, 0))) << c.what;
    }
    // 32768 nodes do not fit 16-bit children.
    const u32 header[2] = { 32768, 0 };
    CInStreamMemory in(header, sizeof header);
    DynamicString error;
    // The stream ends right after the header, yet the message names the count. The count is
    // therefore checked before a node is read.
    EXPECT_FALSE(gPortalSet->loadBspBinary(in, error));
    EXPECT_STREQ("32768 BSP nodes", (const char*)error);
    // The refusals above do no lasting harm: the undamaged tree still loads over them. Root -1 is
    // then accepted because that tree has no nodes at all.
    EXPECT_TRUE(loadBsp(good, 0));
    EXPECT_TRUE(loadBsp({}, -1)) << "an empty tree";
    EXPECT_EQ(-1, gPortalSet->findRoomForPoint(CVector(1, 0, 0)));
}

TEST_F(Bsp, PointsAndBoxesFindTheirRooms)
{
    twoRoomTree();
    // With nodes 0 to 4 as loaded, (-0.001, 9, 0) falls behind x = 0 into node 4, room 1. The
    // points (4, 9, 0) and (4, -9, 0) part at y = 5 into nodes 2 and 3, which both answer room 0.
    struct SPoint {
        CVector p;
        int room;
    } const points[] = {
        { CVector(0, 0, 0), 0 },   // on the plane: in front
        { CVector(-0.001f, 9, 0), 1 },
        { CVector(4, 9, 0), 0 },
        { CVector(4, -9, 0), 0 },
    };
    for (const SPoint& c : points)
        EXPECT_EQ(c.room, gPortalSet->findRoomForPoint(c.p)) << c.p.x << " " << c.p.y;

    // A box that only touches a plane stays on its own side: x from 0 to 1 finds room 0 and x from
    // -1 to 0 finds room 1. A box with no thickness in the plane counts as in front.
    struct SBox {
        const char* what;
        CBoundingBox3D box;
        int max;
        std::vector<int> rooms;
    } const boxes[] = {
        { "across both planes: the front's rooms first, room 0 once", CBoundingBox3D(CVector(-1, 4, 0), CVector(1, 6, 1)), 4, { 0, 1 } },
        { "touching the plane from the front", CBoundingBox3D(CVector(0, 0, 0), CVector(1, 1, 1)), 4, { 0 } },
        { "flat in the plane", CBoundingBox3D(CVector(0, 0, 0), CVector(0, 1, 1)), 4, { 0 } },
        { "touching it from behind", CBoundingBox3D(CVector(-1, 0, 0), CVector(0, 1, 1)), 4, { 1 } },
        { "no room asked for", CBoundingBox3D(CVector(-1, 4, 0), CVector(1, 6, 1)), 0, {} },
        { "one room asked for", CBoundingBox3D(CVector(-1, 4, 0), CVector(1, 6, 1)), 1, { 0 } },
    };
    for (const SBox& c : boxes) {
        // The -7 marks slots that were not written. No case finds more than two rooms, so found[n]
        // below is still inside the array.
        int found[4] = { -7, -7, -7, -7 };
        // For the first box the walk meets room 0 in nodes 2 and 3 and room 1 in node 4. The
        // second meeting with room 0 adds nothing, giving 0, 1.
        const int n = gPortalSet->findRoomsForBoundingBox(c.box, found, c.max);
        EXPECT_EQ(c.rooms, std::vector<int>(found, found + n)) << c.what;
        EXPECT_EQ(-7, found[n]) << c.what << ": nothing written past the rooms found";
    }
}

TEST_F(Bsp, ActorsAreFiledInTheDeepestNodeThatHoldsThem)
{
    twoRoomTree();
    // The sphere is tried first and the box only when the sphere crosses. With the centre at x = 2
    // and radius 2 the sphere clears x = 0, so the actor goes down to node 2 although its box
    // starts at -1. At x = 1.9 the sphere crosses, and the box from -1.1 to 4.9 keeps the actor in
    // node 0.
    struct SCase {
        const char* what;
        CVector centre;
        float radius;
        CVector half;
        int node, room;
        std::vector<int> rooms;
    } const cases[] = {
        { "the sphere touches the plane from the front: its box is not asked", CVector(2, 20, 0), 2, CVector(3, 1, 1), 2, 0, { 0 } },
        { "its box crosses the plane", CVector(1.9f, 20, 0), 2, CVector(3, 1, 1), 0, 0, { 1, 0 } },
        { "its sphere crosses, its box does not", CVector(1.9f, 20, 0), 2, CVector(1, 1, 1), 2, 0, { 0 } },
        { "behind, its box ending on the plane", CVector(-1, 0, 0), 2, CVector(1, 1, 1), 4, 1, { 1 } },
        { "across y = 5 in front of x = 0", CVector(3, 5, 0), 1, CVector(1, 1, 1), 1, 0, { 0 } },
    };
    for (const SCase& c : cases) {
        CLevelActor* a = file(c.centre, c.radius, c.half);
        EXPECT_EQ(c.node, a->bspNode) << c.what;
        // The single room is that of the centre, while the list holds each room the actor reaches.
        // An actor held at x = 0 lists 1 before 0, because here the back side is walked first,
        // unlike in the box query.
        EXPECT_EQ(c.room, a->room) << c.what;
        EXPECT_EQ(c.rooms, std::vector<int>(a->rooms, a->rooms + a->roomCount)) << c.what;
        // Takes the actor out again so that no case leaves an entry in the tree for the next one.
        a->removeFromBsp();
    }

    // An actor still being set up is taken out instead.
    CLevelActor* a = file(CVector(3, 20, 0), 1, CVector(1, 1, 1));
    // Filing looks at the setup state each time it is called, so an actor that was filed before
    // loses its place when filed again during setup.
    a->setupState = CActorBase::eSettingUp;
    gPortalSet->putActorIntoBsp(a);
    EXPECT_EQ(-1, a->bspNode);
    EXPECT_EQ(0, getBspNodes()[2].actors.n());
}

TEST_F(Bsp, RefilingInTheSameNodeKeepsTheEntryAndRefreshesItsSphere)
{
    twoRoomTree();
    CLevelActor* first = file(CVector(3, 20, 0), 1, CVector(1, 1, 1));
    CLevelActor* middle = file(CVector(4, 20, 0), 1, CVector(1, 1, 1));
    CLevelActor* last = file(CVector(5, 20, 0), 1, CVector(1, 1, 1));
    // The new sphere still clears both planes: x = 6 is more than 1.5 from 0 and y = 30 is 25
    // above 5. The node stays 2, and only the copy of the sphere kept in its list changes.
    middle->boundsCenter = CVector(6, 30, 0);
    middle->boundingRadius = 1.5f;
    gPortalSet->putActorIntoBsp(middle);
    // The reference stays good for the rest of the test because no other tree is loaded.
    const Array<SBspNode::SActorPosRad>& list = getBspNodes()[2].actors;
    ASSERT_EQ(3, list.n());
    EXPECT_EQ(first, list[0].actor);
    EXPECT_EQ(middle, list[1].actor);
    EXPECT_EQ(last, list[2].actor);
    EXPECT_EQ(CVector(6, 30, 0), list[1].pos);
    EXPECT_EQ(1.5f, list[1].radius);

    // Moving to another node takes it out of this one, closing the gap.
    middle->boundsCenter = CVector(-5, 0, 0);
    // Moving the sphere alone is enough: with its centre at x = -5 and radius 1.5 it lies wholly
    // behind x = 0, so the box, still at the old place, is not asked.
    gPortalSet->putActorIntoBsp(middle);
    ASSERT_EQ(2, list.n());
    // The entries after the removed one move down in order, so last goes from index 2 to index 1.
    EXPECT_EQ(last, list[1].actor);
    EXPECT_EQ(4, middle->bspNode);
    ASSERT_EQ(1, getBspNodes()[4].actors.n());
    middle->removeFromBsp();
    EXPECT_EQ(0, getBspNodes()[4].actors.n());
    EXPECT_EQ(nullptr, getBspNodes()[4].actors.data) << "the last entry gone, the list's storage is freed";
}

TEST_F(Bsp, ANinthRoomReplacesTheFarthestRoomOnlyWhenItIsNearer)
{
    // Rooms 0 to 8 along x, split at x = 1 to 8: the walk meets them in order.
    rooms(9);
    std::vector<SBspNodeRecord> nodes;
    // Plane k takes index 2k and the leaf of room k takes 2k + 1. For k = 0, x = 1 has node 1
    // behind it and node 2 in front; for k = 7 the front is node 16, the leaf of room 8.
    for (int k = 0; k < 8; k++) {
        const int next = k == 7 ? 16 : 2 * (k + 1);
        nodes.push_back(split(CVector(1, 0, 0), (float)(k + 1), next, 2 * k + 1));
        nodes.push_back(leaf(k));
    }
    nodes.push_back(leaf(8));
    ASSERT_TRUE(loadBsp(nodes, 0));
    struct SCase {
        const char* what;
        // Indexed by room. An actor's list holds eight rooms, so the ninth must beat the farthest
        // one. In the first case rooms 1 and 3 are both at 9, and room 8 at 7 takes the slot of
        // room 1, the first of them.
        float distances[9];
        std::vector<int> rooms;
    } const cases[] = {
        { "replaces the first of the farthest", { 1, 9, 2, 9, 3, 4, 5, 6, 7 }, { 0, 8, 2, 3, 4, 5, 6, 7 } },
        { "as far as the farthest: dropped", { 1, 9, 2, 9, 3, 4, 5, 6, 9 }, { 0, 1, 2, 3, 4, 5, 6, 7 } },
        { "farther than all: dropped", { 1, 2, 3, 4, 5, 6, 7, 8, 20 }, { 0, 1, 2, 3, 4, 5, 6, 7 } },
    };
    for (const SCase& c : cases) {
        // The distances must be in place before the actor is filed, since filing is when the rooms
        // are chosen.
        for (int i = 0; i < 9; i++)
            gPortalSet->getRoom(i)->simDistance = c.distances[i];
        // The box runs from x = 0.3 to 8.7 and so crosses all eight planes. The sphere crosses x =
        // 1 too, which holds the actor in the root and makes it reach all nine rooms.
        CLevelActor* a = file(CVector(4.5f, 0.5f, 0.5f), 5, CVector(4.2f, 0.5f, 0.5f));
        EXPECT_EQ(0, a->bspNode) << c.what;
        EXPECT_EQ(c.rooms, std::vector<int>(a->rooms, a->rooms + a->roomCount)) << c.what;
        a->removeFromBsp();
    }
}

bool onlyNamedNear(CActor* a)
{
    // The comparison minds case, so only the exact name passes.
    return strcmp(a->getName(), "near") == 0;
}

TEST_F(Bsp, TheVicinityQueriesFindOverlappingSpheres)
{
    twoRoomTree();
    CLevelActor* near = file(CVector(3, 20, 0), 1, CVector(1, 1, 1));
    near->setName("near");
    // The flag goes on near alone, so the case that asks for it can tell the two close actors
    // apart.
    near->flags |= kActorFlag_Collides;
    CLevelActor* behind = file(CVector(-2, 20, 0), 1, CVector(1, 1, 1));
    behind->setName("behind");
    CLevelActor* far = file(CVector(40, 20, 0), 1, CVector(1, 1, 1));
    game->setActorList.count = 3;
    CActor* out[4];
    // Two spheres overlap when their centres are closer than the sum of their radii. From (0, 20,
    // 0) behind is 2 away, near 3 and far 40, each of radius 1. A query of radius 4 reaches out to
    // 5 and finds two; radius 1 only touches behind at exactly 2 and finds none.
    struct SCase {
        const char* what;
        float radius;
        const char* type;
        u32 flags;
        int max;
        std::vector<CActor*> found;
    } const cases[] = {
        { "every flag: the back of a plane first", 4, nullptr, 0xFFFFFFFFu, 4, { behind, near } },
        { "touching spheres are not overlapping", 1, nullptr, 0xFFFFFFFFu, 4, {} },
        { "sharing the collide flag", 4, nullptr, kActorFlag_Collides, 4, { near } },
        { "one asked for", 4, nullptr, 0xFFFFFFFFu, 1, { behind } },
        { "of a class", 4, "CLevelActor", 0xFFFFFFFFu, 4, { behind, near } },
        { "of a class expression", 4, "CLevelActor & !CGuruStandIn", 0xFFFFFFFFu, 4, { behind, near } },
        { "of another class", 4, "CGuruStandIn", 0xFFFFFFFFu, 4, {} },
        { "of a class, one asked for", 4, "CLevelActor", 0xFFFFFFFFu, 1, { behind } },
        { "far enough for all", 60, nullptr, 0xFFFFFFFFu, 4, { behind, near, far } },
    };
    for (const SCase& c : cases) {
        const int n = gPortalSet->findActorsInVicinity(CVector(0, 20, 0), c.radius, out, c.max, c.type, c.flags);
        EXPECT_EQ(c.found, std::vector<CActor*>(out, out + n)) << c.what;
    }
    // An actor counts when it shares a flag with the mask, so mask 0 matches nothing. The nullptr
    // in last place cannot be a flag word, which picks the form that takes a filter function.
    EXPECT_EQ(0, gPortalSet->findActorsInVicinity(CVector(0, 20, 0), 4, out, 4, 0u, nullptr)) << "mask 0";
    // Both near and behind overlap the query, and the filter turns behind away.
    EXPECT_EQ(1, gPortalSet->findActorsInVicinity(CVector(0, 20, 0), 4, out, 4, 0xFFFFFFFFu, onlyNamedNear));
    EXPECT_EQ(near, out[0]);
}

TEST_F(Bsp, GeometryChangesReachActorsWithin50)
{
    twoRoomTree();
    // The far edge of the sphere decides, not its centre: 45 + 4 = 49 is within 50, 47 + 4 = 51 is
    // not, and 30 + 4 = 34 on the other side of x = 0 is.
    CNoticedActor* inside = file<CNoticedActor>(CVector(45, 20, 0), 4, CVector(1, 1, 1));
    CNoticedActor* across = file<CNoticedActor>(CVector(47, 20, 0), 4, CVector(1, 1, 1));
    CNoticedActor* behind = file<CNoticedActor>(CVector(-30, 20, 0), 4, CVector(1, 1, 1));
    gPortalSet->notifyActorsGeometryChanged(CVector(0, 20, 0), 0.0f);
    EXPECT_EQ(1, inside->notices) << "its sphere lies within 50";
    EXPECT_EQ(0, across->notices) << "its sphere reaches past 50";
    EXPECT_EQ(1, behind->notices);
    // The second argument widens the reach, so the sphere ending at 51 is now inside.
    gPortalSet->notifyActorsGeometryChanged(CVector(0, 20, 0), 10.0f);
    EXPECT_EQ(1, across->notices);
}

TEST_F(Bsp, ThePlannedTreeFindsEachRoomAndNoRoomOutside)
{
    struct SCase {
        const char* what;
        std::vector<CBoundingBox3D> rooms;
        // Each point comes with the room it must give, -1 for outside. A room's own faces belong
        // to it, so (4, 3, 5) is in the single room, but no point lies on a face shared by two
        // rooms.
        std::vector<std::pair<CVector, int>> points;
    } const cases[] = {
        { "no rooms", {}, { { CVector(0, 0, 0), -1 } } },
        { "one room",
          { CBoundingBox3D(CVector(0, 0, 0), CVector(4, 3, 5)) },
          { { CVector(2, 1, 1), 0 }, { CVector(0, 0, 0), 0 }, { CVector(4, 3, 5), 0 }, { CVector(5, 1, 1), -1 }, { CVector(2, -1, 1), -1 } } },
        { "a corridor and a side room",
          { CBoundingBox3D(CVector(-10, -5, -5), CVector(10, 5, 15)), CBoundingBox3D(CVector(-10, -5, 15), CVector(10, 5, 35)),
            CBoundingBox3D(CVector(-10, -5, 35), CVector(10, 5, 55)), CBoundingBox3D(CVector(10, -5, 15), CVector(30, 5, 35)) },
          { { CVector(0, 0, 0), 0 }, { CVector(0, 0, 20), 1 }, { CVector(0, 0, 50), 2 }, { CVector(20, 0, 20), 3 },
            { CVector(20, 0, 0), -1 }, { CVector(0, 9, 20), -1 } } },
        { "overlapping rooms: the lower index wins",
          { CBoundingBox3D(CVector(0, 0, 0), CVector(10, 10, 10)), CBoundingBox3D(CVector(5, 0, 0), CVector(15, 10, 10)) },
          { { CVector(7, 5, 5), 0 }, { CVector(12, 5, 5), 1 }, { CVector(2, 5, 5), 0 } } },
        { "a room inside a later one",
          { CBoundingBox3D(CVector(4, 4, 4), CVector(6, 6, 6)), CBoundingBox3D(CVector(0, 0, 0), CVector(10, 10, 10)) },
          { { CVector(5, 5, 5), 0 }, { CVector(1, 1, 1), 1 }, { CVector(9, 5, 5), 1 } } },
    };
    for (const SCase& c : cases) {
        // Each load replaces the set of the case before and plans a new tree from the room boxes.
        // The point (20, 0, 0) shows why boxes must bound every side: its x fits the side room,
        // but that room starts at z = 15.
        CSetBuilder builder;
        for (const CBoundingBox3D& b : c.rooms)
            builder.addRoom("room", b);
        DynamicString error;
        ASSERT_TRUE(builder.load(error)) << c.what << ": " << (const char*)error;
        for (const auto& p : c.points)
            EXPECT_EQ(p.second, gPortalSet->findRoomForPoint(p.first)) << c.what << " at " << p.first.x << ", "
                                                                        << p.first.y << ", " << p.first.z;
        EXPECT_GE(getBspRoot(), 0) << c.what << ": even no room is one leaf";
    }
}

TEST_F(Bsp, ActorsFiledBeforeASetLoadsAreFiledInItsTree)
{
    CLevelActor* a = file(CVector(2, 2, 2), 1, CVector(0.5f, 0.5f, 0.5f));
    EXPECT_GE(a->bspNode, 0) << "a level without rooms still files actors";
    EXPECT_EQ(-1, a->room);
    // A set's loading empties the old tree: the actor is no longer filed
    // until it is filed again, in the set's tree.
    CSetBuilder builder;
    builder.addRoom("Here", CBoundingBox3D(CVector(0, 0, 0), CVector(4, 4, 4)));
    DynamicString error;
    ASSERT_TRUE(builder.load(error)) << (const char*)error;
    EXPECT_EQ(0, gPortalSet->findRoomForPoint(CVector(2, 2, 2)));
    EXPECT_EQ(-1, a->bspNode);
    // Loading took away only the actor's place in the tree, not its setup state, so one more call
    // is enough to file it.
    gPortalSet->putActorIntoBsp(a);
    EXPECT_EQ(0, a->room) << "filed again in the set's tree";
    CActor* out[2];
    EXPECT_EQ(1, gPortalSet->findActorsInVicinity(CVector(2, 2, 2), 1, out, 2, nullptr, 0xFFFFFFFFu));
}

} // namespace
