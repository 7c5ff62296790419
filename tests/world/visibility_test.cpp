// Portal visibility: the camera's screen mapping and planes, the flood
// through the doorways of a room's potentially visible set, the trivial and
// simple passes, closed doorways, the finishing steps, object culling against
// the rooms' rectangles, and the bounded flood queue.
#include <algorithm>
#include <memory>
#include <vector>

#include "console/host.h"
#include "core/math/box3d.h"
#include "core/math/convex_polyhedron.h"
#include "render/scene/visibility.h"
#include "render/scene_fixture.h"
#include "support/scene_level.h"
#include "support/set_builder.h"
#include "world/portal_set.h"
#include "world/portal_visibility.h"

namespace {

class Visibility : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        vis.reset(new CPortalVisibility);
        ASSERT_NO_FATAL_FAILURE(buildCorridorLevel());
    }
    void TearDown() override
    {
        gPortalSet->unload();
        SceneTest::TearDown();
    }

    std::vector<int> visibleRooms() const
    {
        return std::vector<int>(vis->visibleRoomList, vis->visibleRoomList + vis->visibleRoomCount);
    }

    std::unique_ptr<CPortalVisibility> vis;
};

// n · p >= d for the four side planes.
bool insideSides(const CVector* normals, const float* dists, const CVector& p)
{
    for (int k = 0; k < 4; k++)
        if (normals[k] * p < dists[k])
            return false;
    return true;
}

void expectRect(const CPortalVisibility::SRect& r, float x0, float y0, float x1, float y1, const char* what)
{
    EXPECT_NEAR(x0, r.x0, 1e-3f) << what;
    EXPECT_NEAR(y0, r.y0, 1e-3f) << what;
    EXPECT_NEAR(x1, r.x1, 1e-3f) << what;
    EXPECT_NEAR(y1, r.y1, 1e-3f) << what;
}

TEST_F(Visibility, ScreenMapping)
{
    computeVisibilityFrom(*vis, CVector(0, 0, 0));
    struct Case {
        const char* what;
        CVector p;
        int code;
        bool written;
        float sx, sy;
    };
    const int behind = (int)(0x80000000u | CVisibilityCamera::kCodeNear);
    const Case cases[] = {
        {"centre", CVector(0, 0, 10), 0, true, 320, 240},
        {"up and right", CVector(5, 5, 10), 0, true, 480, 120},
        {"beyond the right", CVector(20, 0, 10), CVisibilityCamera::kCodeRight, true, 960, 240},
        {"below the bottom", CVector(0, -20, 10), CVisibilityCamera::kCodeBottom, true, 320, 720},
        {"before the near plane", CVector(0, 0, 0.5f), CVisibilityCamera::kCodeNear, true, 320, 240},
        {"beyond the far plane", CVector(0, 0, 2000), CVisibilityCamera::kCodeFar, true, 320, 240},
        {"in the eye plane", CVector(1, 0, 0),
         behind | CVisibilityCamera::kCodeRight | CVisibilityCamera::kCodeTop | CVisibilityCamera::kCodeBottom, false,
         0, 0},
        {"behind", CVector(0, 0, -5), behind | CVisibilityCamera::kCodeTop | CVisibilityCamera::kCodeBottom |
                                          CVisibilityCamera::kCodeLeft | CVisibilityCamera::kCodeRight,
         false, 0, 0},
    };
    for (const Case& c : cases) {
        float screen[2] = {-7.0f, -7.0f};
        EXPECT_EQ(c.code, vis->worldToScreen(screen, &c.p.x)) << c.what;
        if (!c.written) {
            EXPECT_EQ(-7.0f, screen[0]) << c.what;
            continue;
        }
        EXPECT_NEAR(c.sx, screen[0], 1e-3f) << c.what;
        EXPECT_NEAR(c.sy, screen[1], 1e-3f) << c.what;
        // Back from the screen at the point's depth.
        const CVector back = vis->screenToWorld(screen[0], screen[1], c.p.z);
        EXPECT_NEAR(c.p.x, back.x, 1e-2f) << c.what;
        EXPECT_NEAR(c.p.y, back.y, 1e-2f) << c.what;
        EXPECT_NEAR(c.p.z, back.z, 1e-2f) << c.what;
    }
}

TEST_F(Visibility, FloodThroughTheCorridor)
{
    computeVisibilityFrom(*vis, CVector(0, 0, 0));
    EXPECT_EQ(kRoomNear, vis->visRoom);
    EXPECT_EQ((std::vector<int>{kRoomNear, kRoomMiddle, kRoomFar}), visibleRooms());
    // The middle room is seen through the first doorway, the far one through
    // the second; the side room is never reached.
    expectRect(vis->rooms[kRoomNear].visibleRect, 0, 0, 640, 480, "near");
    expectRect(vis->rooms[kRoomMiddle].visibleRect, 256, 192, 384, 304, "middle");
    expectRect(vis->rooms[kRoomFar].visibleRect, 320 - 320.0f * 2 / 35, 240 - 240.0f * 3 / 35,
               320 + 320.0f * 4 / 35, 240 + 240.0f * 4 / 35, "far");
    EXPECT_EQ(CPortalVisibility::eProjected, vis->rooms[kRoomSide].state);
    expectRect(vis->rooms[kRoomSide].visibleRect, 640, 480, 0, 0, "side");
    EXPECT_EQ(CPortalVisibility::eVisible, vis->doorways[kDoorwayNearMiddle].state);
    // Projected on the screen but not seen through the first doorway.
    EXPECT_EQ(CPortalVisibility::eProjected, vis->doorways[kDoorwayMiddleSide].state);

    // The potentially visible room list: the room, then its set.
    ASSERT_EQ(1 + gPortalSet->getRoom(kRoomNear)->pvsCount, vis->pvsRoomCount);
    EXPECT_EQ((u32)kRoomNear, vis->pvsRoomList[0]);
    EXPECT_EQ(gPortalSet->getRoom(kRoomNear)->pvs[0], vis->pvsRoomList[1]);

    // The middle room's side planes pass through the eye and the edges of
    // its rectangle.
    const CPortalVisibility::SRoomRecord& middle = vis->rooms[kRoomMiddle];
    struct Probe {
        CVector p;
        bool inside;
    };
    const Probe probes[] = {
        {CVector(0, 0, 20), true}, {CVector(3.5f, 0, 20), true}, {CVector(4.5f, 0, 20), false},
        {CVector(-4.5f, 0, 20), false},
        {CVector(0, 4.5f, 20), false}, {CVector(0, -5.5f, 20), false}, {CVector(1, -1, 100), true},
    };
    for (const Probe& pr : probes)
        EXPECT_EQ(pr.inside, insideSides(middle.sideNormals, middle.sideDists, pr.p))
            << pr.p.x << "," << pr.p.y << "," << pr.p.z;

    // The visible volume: the visible rooms' box cut by the frustum.
    EXPECT_TRUE(vis->visibleVolume.containsPoint(CVector(0, 0, 50), 0.0f));
    EXPECT_FALSE(vis->visibleVolume.containsPoint(CVector(20, 0, 30), 0.0f));
    EXPECT_FALSE(vis->visibleVolume.containsPoint(CVector(0, 0, 60), 0.0f));

    LevelVisibility::copyToPortalGlobals(*vis);
    EXPECT_EQ(kRoomNear, gPortalSet->visibilityRoom);
    ASSERT_EQ(3, gPortalSet->visibleRoomCount);
    EXPECT_EQ(kRoomFar, gPortalSet->visibleRooms[2]);
}

TEST_F(Visibility, ClosedDoorways)
{
    struct Case {
        s32 a, b;
        bool seen;
    };
    const Case cases[] = {{0, 0, true}, {3, 3, false}, {3, 4, true}, {-2, -2, true}, {1, 1, false}};
    for (const Case& c : cases) {
        SDoorway* d = gPortalSet->getDoorway(kDoorwayMiddleFar);
        d->renderWords[0] = c.a;
        d->renderWords[1] = c.b;
        computeVisibilityFrom(*vis, CVector(0, 0, 0));
        const std::vector<int> rooms = visibleRooms();
        EXPECT_EQ(c.seen, std::find(rooms.begin(), rooms.end(), kRoomFar) != rooms.end()) << c.a << "," << c.b;
        EXPECT_EQ(c.seen ? CPortalVisibility::eVisible : CPortalVisibility::eNotVisible,
                  vis->doorways[kDoorwayMiddleFar].state);
    }
}

TEST_F(Visibility, TrivialAndSimplePasses)
{
    // Outside every room: every room meeting the frustum, seen whole.
    computeVisibilityFrom(*vis, CVector(0, 0, -50));
    EXPECT_EQ(-1, vis->visRoom);
    EXPECT_EQ((std::vector<int>{kRoomNear, kRoomMiddle, kRoomFar, kRoomSide}), visibleRooms());
    expectRect(vis->rooms[kRoomSide].visibleRect, 0, 0, 640, 480, "trivial side");
    ASSERT_EQ(4, vis->pvsRoomCount);
    EXPECT_EQ((u32)kRoomSide, vis->pvsRoomList[3]);
    computeVisibilityFrom(*vis, CVector(0, 0, -50), 3.14159265f);
    EXPECT_EQ(0, vis->visibleRoomCount);
    expectRect(vis->rooms[kRoomNear].visibleRect, 640, 480, 0, 0, "looking away");

    // A room of simple visibility sees its whole set that meets the frustum.
    gPortalSet->getRoom(kRoomNear)->simpleVisibility = 1;
    computeVisibilityFrom(*vis, CVector(0, 0, 0));
    EXPECT_EQ((std::vector<int>{kRoomNear, kRoomMiddle, kRoomFar, kRoomSide}), visibleRooms());
    computeVisibilityFrom(*vis, CVector(0, 0, 0), 3.14159265f);
    EXPECT_EQ((std::vector<int>{kRoomNear}), visibleRooms());
    gPortalSet->getRoom(kRoomNear)->simpleVisibility = 0;

    // Met in a flood, it is seen through its whole projection, and the
    // flood does not pass through it.
    gPortalSet->getRoom(kRoomMiddle)->simpleVisibility = 1;
    computeVisibilityFrom(*vis, CVector(0, 0, 0));
    EXPECT_EQ((std::vector<int>{kRoomNear, kRoomMiddle}), visibleRooms());
    const CPortalVisibility::SRoomRecord& middle = vis->rooms[kRoomMiddle];
    EXPECT_EQ(middle.projectedRect.x0, middle.visibleRect.x0);
    EXPECT_EQ(middle.projectedRect.y1, middle.visibleRect.y1);
    expectRect(middle.visibleRect, 320 - 320.0f * 10 / 15, 160, 320 + 320.0f * 10 / 15, 320, "middle projected");
}

TEST_F(Visibility, RectanglesThatOnlyTouchDoNotOverlap)
{
    // The far doorway moved so that its left edge is the near doorway's
    // right edge on the screen (x = 384).
    SDoorway* d = gPortalSet->getDoorway(kDoorwayMiddleFar);
    const float x0 = 3.0f * 35.0f / 15.0f;
    const CVector touching[4] = {CVector(x0, -4, 35), CVector(9, -4, 35), CVector(9, 3, 35), CVector(x0, 3, 35)};
    for (int i = 0; i < 4; i++)
        d->points[i] = touching[i];
    computeVisibilityFrom(*vis, CVector(0, 0, 0));
    EXPECT_NEAR(384.0f, vis->doorways[kDoorwayMiddleFar].projectedRect.x0, 1e-4f);
    EXPECT_EQ((std::vector<int>{kRoomNear, kRoomMiddle}), visibleRooms());
}

TEST_F(Visibility, ARoomSeenThroughTwoDoorways)
{
    CSetBuilder builder;
    builder.addRoom("Here", CBoundingBox3D(CVector(-10, -5, -5), CVector(10, 5, 15)));
    builder.addRoom("There", CBoundingBox3D(CVector(-10, -5, 15), CVector(10, 5, 35)));
    const CVector left[4] = {CVector(-8, -2, 15), CVector(-4, -2, 15), CVector(-4, 2, 15), CVector(-8, 2, 15)};
    const CVector right[4] = {CVector(4, -1, 15), CVector(8, -1, 15), CVector(8, 3, 15), CVector(4, 3, 15)};
    ASSERT_EQ(0, builder.addDoorway(0, 1, left, 4));
    ASSERT_EQ(1, builder.addDoorway(0, 1, right, 4));
    ASSERT_TRUE(builder.buildPvsFromLinks());
    ASSERT_NO_FATAL_FAILURE(loadTestSet(builder));
    computeVisibilityFrom(*vis, CVector(0, 0, 0));
    EXPECT_EQ((std::vector<int>{0, 1}), visibleRooms());
    expectRect(vis->rooms[1].visibleRect, 320 - 320.0f * 8 / 15, 240 - 240.0f * 3 / 15, 320 + 320.0f * 8 / 15,
               240 + 240.0f * 2 / 15, "both openings");
}

TEST_F(Visibility, DoorwaysBehindAndAcrossTheEye)
{
    CSetBuilder builder;
    builder.addRoom("Here", CBoundingBox3D(CVector(-5, -5, -20), CVector(5, 5, 20)));
    builder.addRoom("Right", CBoundingBox3D(CVector(5, -5, -20), CVector(25, 5, 20)));
    builder.addRoom("Behind", CBoundingBox3D(CVector(-5, -5, -40), CVector(5, 5, -20)));
    // Across the eye plane, in the right wall; and wholly behind.
    const CVector across[4] = {CVector(5, -2, -3), CVector(5, -2, 10), CVector(5, 2, 10), CVector(5, 2, -3)};
    const CVector back[4] = {CVector(-2, -2, -20), CVector(2, -2, -20), CVector(2, 2, -20), CVector(-2, 2, -20)};
    ASSERT_EQ(0, builder.addDoorway(0, 1, across, 4));
    ASSERT_EQ(1, builder.addDoorway(0, 2, back, 4));
    ASSERT_TRUE(builder.buildPvsFromLinks());
    ASSERT_NO_FATAL_FAILURE(loadTestSet(builder));
    computeVisibilityFrom(*vis, CVector(0, 0, 0));
    // Widened to the right, top and bottom edges, which its hidden points name.
    expectRect(vis->doorways[0].projectedRect, 480, 0, 640, 480, "across");
    EXPECT_EQ(CPortalVisibility::eNotVisible, vis->doorways[1].state);
    EXPECT_EQ((std::vector<int>{0, 1}), visibleRooms());
}

TEST_F(Visibility, ObjectsCulledByTheRoomsTheyReach)
{
    computeVisibilityFrom(*vis, CVector(0, 0, 0));
    struct Case {
        const char* what;
        CVector centre;
        CVector half;
        int culled;
    };
    const Case cases[] = {
        {"in the near room", CVector(5, 0, 10), CVector(1, 1, 1), 0},
        {"in the middle room, through the doorway", CVector(0, 0, 25), CVector(1, 1, 1), 0},
        {"in the middle room, off the doorway", CVector(8, 0, 20), CVector(0.5f, 0.5f, 0.5f), 1},
        {"in the far room, off the doorway", CVector(9, 0, 45), CVector(0.5f, 0.5f, 0.5f), 1},
        {"in the side room, hidden by the wall", CVector(20, 0, 25), CVector(2, 2, 2), 1},
        {"behind the eye", CVector(0, 0, -3), CVector(1, 1, 1), 1},
        {"in no room: nothing is seen there", CVector(0, 0, 80), CVector(1, 1, 1), 1},
        {"some corners behind the eye, none out on one common side", CVector(0, 0, 2), CVector(1, 1, 3), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.culled, gPortalSet->cullOrientedBoxWithPortalVisibility(c.centre, kMatrixIdentity, c.half,
                                                                              c.half.length(), vis.get()))
            << c.what;
}

TEST_F(Visibility, OrthographicCamera)
{
    vis->setWindow(0, 0, 640, 480);
    vis->setProjection(1, 0.1f, 0.1f, 1.0f, 100.0f);
    vis->setView(CVector(0, 0, 0), kMatrixIdentity);
    CConvexPolyhedron box;
    vis->get3DClipVolumeFromViewFrustum(&box, false);
    CBoundingBox3D bounds;
    bounds.empty();
    for (CWingedEdgeModel::SVert* v = box.verts; v; v = v->next)
        bounds.add(v->pos);
    EXPECT_EQ(8, box.countVerts());
    EXPECT_NEAR(-10.0f, bounds.min.x, 1e-4f);
    EXPECT_NEAR(10.0f, bounds.max.y, 1e-4f);
    EXPECT_NEAR(1.0f, bounds.min.z, 1e-4f);
    EXPECT_NEAR(100.0f, bounds.max.z, 1e-4f);
    CVector normals[4];
    float dists[4];
    vis->getSideClipPlanesFor2DRegion(160, 120, 480, 360, normals, dists);
    struct Probe {
        CVector p;
        bool inside;
    };
    const Probe probes[] = {{CVector(0, 0, 50), true}, {CVector(4.9f, -4.9f, 5), true}, {CVector(5.1f, 0, 50), false},
                           {CVector(0, 5.1f, 50), false}, {CVector(-5.1f, 0, 2), false}};
    for (const Probe& pr : probes)
        EXPECT_EQ(pr.inside, insideSides(normals, dists, pr.p)) << pr.p.x << "," << pr.p.y << "," << pr.p.z;
}

// A room whose 30 doorways lead to 30 rooms joined to each other by 435
// more, all in front of the eye: more than 255 elements wait at once.
TEST_F(Visibility, TheFullestPotentiallyVisibleSetFitsTheFloodQueue)
{
    // The eye's room sees at most 200 rooms and doorways, so at most 201
    // elements are ever queued: the queue of 256 never fills. The fullest
    // set: 24 rooms beyond the eye's, each through its own doorway, and
    // doorways among them until the set is full.
    CSetBuilder builder;
    builder.addRoom("Eye", CBoundingBox3D(CVector(-10, -10, -5), CVector(10, 10, 8)));
    for (int i = 1; i <= 24; i++)
        ASSERT_EQ(i, builder.addRoom("Beyond", CBoundingBox3D(CVector(-10, -10, 8), CVector(10, 10, 30))));
    const CVector quad[4] = {CVector(-5, -5, 10), CVector(5, -5, 10), CVector(5, 5, 10), CVector(-5, 5, 10)};
    for (int i = 1; i <= 24; i++)
        ASSERT_GE(builder.addDoorway(0, i, quad, 4), 0);
    EXPECT_EQ(-1, builder.addDoorway(0, 1, quad, 4)) << "24 doorways at one room";
    int entries = 48;
    for (int i = 1; i <= 24 && entries < CRoom::kMaxPvsEntries; i++)
        for (int j = i + 1; j <= 24 && entries < CRoom::kMaxPvsEntries; j++)
            if (builder.addDoorway(i, j, quad, 4) >= 0)
                entries++;
    ASSERT_TRUE(builder.buildPvsFromLinks());
    ASSERT_NO_FATAL_FAILURE(loadTestSet(builder));
    EXPECT_EQ(CRoom::kMaxPvsEntries, gPortalSet->getRoom(0)->pvsCount);
    computeVisibilityFrom(*vis, CVector(0, 0, 0));
    EXPECT_EQ(25, vis->visibleRoomCount);
}

}   // namespace
