// Display lists: the node pool and its paced warning, the user-data arena,
// the trivial reject against the visible and master volumes, instance
// transforms, 2D nodes, chained callbacks, and the scenes' node culling.
#include <string.h>

#include <memory>
#include <string>

#include "console/host.h"
#include "core/math/xform.h"
#include "platform/system.h"
#include "render/scene/display_list.h"
#include "render/scene/warning_timer.h"
#include "render/scene_fixture.h"
#include "support/scene_level.h"
#include "world/portal_set.h"
#include "world/portal_visibility.h"

namespace {

const CBoundingBox3D kSmallBox(CVector(-1, -1, -1), CVector(1, 1, 1));

// One unit is 51 host ticks. The count is widened before the multiplication, so a large one does
// not overflow 32 bits.
void advanceClockUnits(u32 units)
{
    hostAdvanceClock((s64)units * 51);
}

// Each test gets a new list, created after the base fixture is ready and destroyed with the
// fixture object.
class DisplayList : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        list.reset(new CDisplayList);
    }
    std::unique_ptr<CDisplayList> list;
};

TEST(WarningTimer, PrintsAtMostOnceASecondAndNeverFirst)
{
    CWarningTimer timer;
    EXPECT_FALSE(timer.due());
    advanceClockUnits(CWarningTimer::kOneSecond - 1);
    // A call that answers false must not restart the wait: one more unit completes the second. A
    // call that answers true does restart it, as the repeated call below shows.
    EXPECT_FALSE(timer.due());
    advanceClockUnits(1);
    EXPECT_TRUE(timer.due());
    EXPECT_FALSE(timer.due());
    advanceClockUnits(CWarningTimer::kOneSecond);
    EXPECT_TRUE(timer.due());
}

TEST_F(DisplayList, TheNodePoolIsBounded)
{
    for (int i = 0; i < CDisplayList::kMaxNodes; i++)
        ASSERT_NE(nullptr, list->addNodeNoTrivialReject(kSmallBox, drawNothing, eDLNodeHasOpaque, 0, nullptr));
    // Whatever an earlier refusal left, this one starts the second afresh.
    advanceClockUnits(2 * CWarningTimer::kOneSecond);
    // The captured output is dropped, since whether this refusal prints depends on what earlier
    // tests did to the timer.
    captureReport([&] { list->addNodeNoTrivialReject(kSmallBox, drawNothing, eDLNodeHasOpaque, 0, nullptr); });
    const char* warning = "**WARNING** Display list full!\n";
    struct Step {
        u32 advance;
        bool prints;
    };
    // The advances add up from the refusal above: still silent one unit short of a second,
    // printing at exactly one second, then silent again because the print restarts the wait.
    const Step steps[] = {{0, false}, {CWarningTimer::kOneSecond - 1, false}, {1, true}, {0, false}, {5, false}};
    for (const Step& s : steps) {
        advanceClockUnits(s.advance);
        CDisplayListNode* node = nullptr;
        // Each refused call asks for 16 bytes, so an arena still at 0 afterwards shows that the
        // node limit is checked before user data is taken.
        const std::string out = captureReport(
            [&] { node = list->addNodeNoTrivialReject(kSmallBox, drawNothing, eDLNodeHasOpaque, 16, nullptr); });
        EXPECT_EQ(nullptr, node);
        EXPECT_EQ(s.prints, out.find(warning) != std::string::npos) << out;
    }
    // Refusals take no arena.
    EXPECT_EQ(0, list->userDataUsed);
    EXPECT_EQ(CDisplayList::kMaxNodes, list->nodeCount);
    list->reset();
    EXPECT_EQ(0, list->nodeCount);
    EXPECT_NE(nullptr, list->addNodeNoTrivialReject(kSmallBox, drawNothing, eDLNodeHasOpaque, 0, nullptr));
}

TEST_F(DisplayList, UserDataArena)
{
    const char text[] = "0123456789abcdef";
    int callerData = 7;
    // Sizes are rounded up to a multiple of 8, so these 5 bytes use 8. The data is copied, and the
    // caller's buffer may go away afterwards.
    CDisplayListNode* copied = list->addNodeNoTrivialReject(kSmallBox, drawNothing, 1, 5, text);
    ASSERT_NE(nullptr, copied);
    EXPECT_EQ(8, list->userDataUsed);
    EXPECT_EQ(0, memcmp(copied->userData, text, 5));
    EXPECT_NE((const void*)text, copied->userData);
    // With size 0 the node keeps the caller's pointer and takes no arena, so the caller must keep
    // the data alive as long as the node uses it.
    CDisplayListNode* kept = list->addNodeNoTrivialReject(kSmallBox, drawNothing, 1, 0, &callerData);
    EXPECT_EQ(&callerData, kept->userData);
    EXPECT_EQ(8, list->userDataUsed);
    // A null source reserves the block for the caller, untouched.
    memset(list->userData + 8, 0xAB, 16);
    CDisplayListNode* reserved = list->addNodeNoTrivialReject(kSmallBox, drawNothing, 1, 16, nullptr);
    EXPECT_EQ(list->userData + 8, reserved->userData);
    EXPECT_EQ(0xAB, ((u8*)reserved->userData)[15]);
    EXPECT_EQ(24, list->userDataUsed);
    // 2D nodes draw on the same arena: 3 bytes become 8 and the use goes from 24 to 32.
    SDisplayListNode2D* node2D = list->addNode2D(nullptr, 3, text, 4);
    ASSERT_NE(nullptr, node2D);
    EXPECT_EQ(4, node2D->layer);
    EXPECT_EQ(list->userData + 24, node2D->userData);
    EXPECT_EQ(32, list->userDataUsed);

    // Exactly the arena is allowed; a byte more is fatal with the block's size.
    list->reset();
    struct Case {
        int first, second;
        bool fatal;
        const char* message;
    };
    // The limit is tested on the rounded size, and the message names that size: 9 bytes are
    // reported as 16 and 1 byte as 8.
    const Case cases[] = {
        {CDisplayList::kUserDataSize, 0, false, nullptr},
        {CDisplayList::kUserDataSize - 8, 8, false, nullptr},
        {CDisplayList::kUserDataSize - 8, 9, true, "CDisplayList::allocUserData - Can't allocate 16 more bytes"},
        {CDisplayList::kUserDataSize, 1, true, "CDisplayList::allocUserData - Can't allocate 8 more bytes"},
    };
    for (const Case& c : cases) {
        list->reset();
        ASSERT_NE(nullptr, list->addNodeNoTrivialReject(kSmallBox, drawNothing, 1, c.first, nullptr));
        if (c.fatal) {
            // The exit check runs its statement in a child process, so the fatal error ends the
            // child and the test goes on with its own list unchanged.
            EXPECT_EXIT(list->addNodeNoTrivialReject(kSmallBox, drawNothing, 1, c.second, nullptr),
                        testing::ExitedWithCode(kHostExitFatal), c.message);
        } else {
            if (c.second) {
                ASSERT_NE(nullptr, list->addNodeNoTrivialReject(kSmallBox, drawNothing, 1, c.second, nullptr));
            }
            EXPECT_EQ(CDisplayList::kUserDataSize, list->userDataUsed);
        }
    }
}

// The visible volume is the box x, y, z in -10..10; the master volume
// reaches further along +x (to 40), where a light casts shadows into view.
TEST_F(DisplayList, TrivialReject)
{
    struct Case {
        const char* what;
        CVector centre;
        int flags;
        int expected;   // checkBox; addNode keeps the node when it has 0x807
    };
    // Flags 0x1 and 0x2 survive only inside the visible volume, while 0x4, 0x20 and 0x800 need
    // just the master volume. At x = 20 a box is past the view's 10 but within the master's 40, so
    // 0x5 is reduced to 0x4. The straddling box spans 9.5 to 11.5 and is kept, since touching the
    // volume is enough.
    const Case cases[] = {
        {"opaque, in view", CVector(0, 0, 0), 0x1, 0x1},
        {"opaque and transparent, out of view", CVector(20, 0, 0), 0x3, 0},
        {"caster in the master volume, out of view", CVector(20, 0, 0), 0x5, 0x4},
        {"caster beyond the master volume", CVector(60, 0, 0), 0x5, 0},
        {"cheap shadow out of view", CVector(20, 0, 0), 0x801, 0x800},
        {"set geometry out of view", CVector(20, 0, 0), 0x21, 0x20},
        {"straddling the edge of the view", CVector(10.5f, 0, 0), 0x1, 0x1},
    };
    for (const Case& c : cases) {
        list->reset();
        // Reset drops both volumes, so they have to be set again after it for each case.
        list->visibleVolume.setToBox(CBoundingBox3D(CVector(-10, -10, -10), CVector(10, 10, 10)));
        list->masterClipVolume.setToBox(CBoundingBox3D(CVector(-10, -10, -10), CVector(40, 10, 10)));
        const CBoundingBox3D box(c.centre - CVector(1, 1, 1), c.centre + CVector(1, 1, 1));
        EXPECT_EQ(c.expected, list->checkBox(box, c.flags)) << c.what;
        CDisplayListNode* n = list->addNode(box, drawNothing, c.flags, 0, nullptr);
        // Surviving flags do not always mean a node: 0x20 comes back from checkBox but is not in
        // the keep mask, so addNode returns null for that case.
        if (c.expected & eDLNodeKeepMask) {
            ASSERT_NE(nullptr, n) << c.what;
            // The node stores the reduced flags and not those passed in. The extra flag is there
            // because no instance transform is active.
            EXPECT_EQ((u32)(c.expected | eDLNodeNoInstance), n->flags) << c.what;
        } else {
            EXPECT_EQ(nullptr, n) << c.what;
        }
    }
    list->reset();
    // Straight after a reset there is no volume to test against, so even a sphere a million units
    // away is accepted.
    EXPECT_EQ(1, list->checkSphere(CVector(1e6f, 0, 0), 1.0f, 0));
    list->masterClipVolume.setToBox(CBoundingBox3D(CVector(-10, -10, -10), CVector(10, 10, 10)));
    // With radius 1, the sphere at 12 begins at 11 and misses the edge at 10, while the one at
    // 10.5 begins at 9.5 and reaches inside.
    EXPECT_EQ(0, list->checkSphere(CVector(12, 0, 0), 1.0f, 0));
    EXPECT_EQ(1, list->checkSphere(CVector(10.5f, 0, 0), 1.0f, 0));
    // Checks take their position in instance space: 12 - 5 = 7 puts the sphere rejected above
    // inside the volume.
    list->translate(CVector(-5, 0, 0));
    EXPECT_EQ(1, list->checkSphere(CVector(12, 0, 0), 1.0f, 0));
}

TEST_F(DisplayList, InstanceTransforms)
{
    CXForm turn;
    turn.setupLocalToParent(CVector(10, 0, 0), CEulerAngles(0, 1.5707964f, 0));   // local +z becomes world +x
    list->instance(turn);
    // Transforms nest, each given in the space of the one before, so the origin ends at x = 10 + 5
    // = 15.
    list->translate(CVector(0, 0, 5));   // 5 along the instance's +z: world +x
    EXPECT_EQ(2, list->instanceDepth);
    const CBoundingBox3D box(CVector(-1, -2, -3), CVector(1, 2, 3));
    CDisplayListNode* n = list->addNodeNoTrivialReject(box, drawNothing, 0x1, 0, nullptr);
    ASSERT_NE(nullptr, n);
    EXPECT_EQ(0x1u, n->flags);
    EXPECT_NEAR(15.0f, n->origin.x, 1e-4f);
    EXPECT_NEAR(0.0f, n->origin.z, 1e-4f);
    EXPECT_NEAR(15.0f, n->centre.x, 1e-4f);
    // The orientation's columns are the instance's axes: local z along world x.
    EXPECT_NEAR(1.0f, n->orientation.getBodyZAxisInInertialSpace().x, 1e-5f);
    // The half extents stay in the box's own axes, because the turn is carried by the orientation.
    // The radius is the half diagonal, the square root of 14 or about 3.74.
    EXPECT_EQ(CVector(1, 2, 3), n->halfExtents);
    EXPECT_FLOAT_EQ(CVector(1, 2, 3).length(), n->radius);
    // The box turned with the instance lies along world x: out of view when
    // the view is a thin slab across x.
    list->visibleVolume.setToBox(CBoundingBox3D(CVector(-100, -100, -100), CVector(100, 100, 2.5f)));
    EXPECT_EQ(0x1, list->checkBox(box, 0x1));
    list->visibleVolume.setToBox(CBoundingBox3D(CVector(-100, -100, -0.5f), CVector(100, 100, 0.5f)));
    EXPECT_EQ(0x1, list->checkBox(box, 0x1));
    list->visibleVolume.setToBox(CBoundingBox3D(CVector(-100, -100, 1.5f), CVector(100, 100, 5)));
    EXPECT_EQ(0, list->checkBox(box, 0x1));
    // This is the third transform and is still accepted; a fourth is fatal.
    list->translate(CVector(0, 0, 0));
    EXPECT_EXIT(list->translate(CVector(0, 0, 0)), testing::ExitedWithCode(kHostExitFatal),
                "CDisplayList::translate - Too many instance transforms");
    // Setting the depth to 0 removes the transforms directly. The next node lies at the world
    // origin and gains 0x8, the no-instance flag.
    list->instanceDepth = 0;
    CDisplayListNode* plain = list->addNodeNoTrivialReject(box, drawNothing, 0x1, 0, nullptr);
    EXPECT_EQ(0x9u, plain->flags);
    EXPECT_EQ(CVector(0, 0, 0), plain->origin);
}

int gChainCalls;
void* gChainSeen;
// The pointer is noted during the call, because the chain changes the node's user data only for
// that time.
void recordChain(SDisplayListCallbackInfo* info)
{
    gChainCalls++;
    gChainSeen = info->node->userData;
}

TEST_F(DisplayList, NodesOf2DAndChains)
{
    for (int i = 0; i < CDisplayList::kMaxNodes2D; i++)
        ASSERT_NE(nullptr, list->addNode2D(nullptr, 0, nullptr, i));
    SDisplayListNode2D* refused = nullptr;
    // The 2D warning is expected with the first refusal, without any clock advance, unlike the
    // paced warning of the node pool.
    const std::string out = captureReport([&] { refused = list->addNode2D(nullptr, 8, "x", 0); });
    EXPECT_EQ(nullptr, refused);
    EXPECT_NE(std::string::npos, out.find("**WARNING** Too many 2D display list nodes\n"));

    int own = 1, linked = 2;
    CDisplayListNode* n = list->addNodeNoTrivialReject(kSmallBox, drawNothing, 1, 0, &own);
    SDisplayListCallbackInfo info;
    info.reset();
    info.node = n;
    const SDisplayListChainData link = {recordChain, &linked};
    gChainCalls = 0;
    // The chain calls the linked callback with the link's data in place of the node's and then
    // puts the node's pointer back. A chain that skipped the last step would leave later callbacks
    // reading the wrong data.
    link.chain(&info);
    EXPECT_EQ(1, gChainCalls);
    EXPECT_EQ(&linked, gChainSeen);
    EXPECT_EQ(&own, n->userData);
}

TEST_F(DisplayList, ActiveLightsAreBounded)
{
    CBasicLightInfo light;
    light.setDefaults();
    light.range = 9;
    for (int i = 0; i < CDisplayList::kMaxActiveLights; i++)
        ASSERT_NE(nullptr, list->addActiveLight(light));
    // The list holds a copy of the light, with its range taken over and the shadow scene index
    // starting at -1.
    EXPECT_EQ(9.0f, list->activeLights[127].range);
    EXPECT_EQ(-1, list->activeLights[127].shadowSceneIndex);
    CActiveLightInfo* refused = nullptr;
    const std::string out = captureReport([&] { refused = list->addActiveLight(light); });
    EXPECT_EQ(nullptr, refused);
    EXPECT_NE(std::string::npos, out.find("WARNING - too many visible lights\n"));
    EXPECT_EQ(CDisplayList::kMaxActiveLights, list->activeLightCount);
}

TEST_F(DisplayList, ScenesCullNodesThroughThePortals)
{
    // A fatal failure inside a helper returns from the helper alone, so this wrapper is needed to
    // stop the test when the level could not be built.
    ASSERT_NO_FATAL_FAILURE(buildCorridorLevel());
    CDisplayListScene& scene = list->scenes[0];
    // Visibility is computed once, from the origin. Resetting the list inside the loop leaves the
    // scene's result in place, and the later cases rely on that.
    computeVisibilityFrom(scene, CVector(0, 0, 0));
    struct Case {
        const char* what;
        CVector centre;
        bool outdoors;
        int culled, culledFast;
    };
    // The fast test is the coarser one: the box at (8, 0, 20) lies in a visible room but off the
    // doorway, so cullNode drops it and cullNodeFast keeps it. With the camera outdoors cullNode
    // keeps it as well. No case here has the fast test dropping a node that the full one keeps.
    const Case cases[] = {
        {"in the far room through the doorways", CVector(1, 0, 45), false, 0, 0},
        {"in the side room, beyond the visible volume", CVector(20, 0, 25), false, 1, 1},
        {"in the middle room, off the doorway", CVector(8, 0, 20), false, 1, 0},
        {"the same, camera outdoors", CVector(8, 0, 20), true, 0, 0},
        {"beyond the visible rooms", CVector(0, 0, 70), false, 1, 1},
    };
    for (const Case& c : cases) {
        list->reset();
        const CBoundingBox3D box(c.centre - CVector(0.5f, 0.5f, 0.5f), c.centre + CVector(0.5f, 0.5f, 0.5f));
        CDisplayListNode* n = list->addNodeNoTrivialReject(box, drawNothing, 1, 0, nullptr);
        scene.cameraOutdoors = c.outdoors;
        EXPECT_EQ(c.culled, LevelVisibility::cullNode(scene, *n)) << c.what;
        EXPECT_EQ(c.culledFast, scene.cullNodeFast(*n)) << c.what;
    }
    // A scene without slabs culls nothing by them.
    scene.visibleVolume.count = 0;
    scene.cameraOutdoors = true;
    list->reset();
    // This box is far beyond the one at z = 70 that the slabs culled above, so keeping it shows
    // that a count of 0 switches the test off.
    CDisplayListNode* far = list->addNodeNoTrivialReject(
        CBoundingBox3D(CVector(0, 0, 900), CVector(1, 1, 901)), drawNothing, 1, 0, nullptr);
    EXPECT_EQ(0, scene.cullNodeFast(*far));
    // The portal set is global, so the corridor level is unloaded before other tests use it.
    gPortalSet->unload();
}

}   // namespace
