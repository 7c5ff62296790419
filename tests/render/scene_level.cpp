/*
 * Builds small levels in the global portal set and computes what can be seen in them. A level
 * starts as an empty set file written and read back in memory; rooms are then added, doorways link
 * them, and the visibility sets are built from those links. A camera placed through CMini3D then
 * feeds the visibility computation. The steps depend on this order, and the level stays in
 * gPortalSet until it is unloaded or the next one starts.
 */
#include "scene_level.h"

#include <gtest/gtest.h>

#include "core/math/box3d.h"
#include "core/math/convex_polyhedron.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "render/resources/mini3d.h"
#include "render/scene/visibility.h"
#include "core/io/woxstream_memory.h"
#include "world/portal_set.h"
#include "world/portal_set_writer.h"

void startTestLevel()
{
    gPortalSet->unload();
    DynamicString error;
    CStrList warnings;
    // An empty set from its file, which the tests fill in memory.
    std::vector<u8> bytes;
    SSetFileSource empty;
    empty.moonEnable = 1;
    ASSERT_TRUE(writeSetFile(empty, bytes, error));
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    ASSERT_TRUE(gPortalSet->loadBstStream(in, "test", error, warnings)) << (const char*)error;
}

// A failed ASSERT returns from this helper only, not from its caller, so the level building goes
// on after it.
static void addQuadDoorway(int a, int b, const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3)
{
    const CVector points[4] = {p0, p1, p2, p3};
    ASSERT_GE(gPortalSet->addDoorway(a, b, points, 4), 0);
}

// Near, Middle and Far follow each other along z with walls at 15 and 35, and Side adjoins Middle
// at x = 10. Each doorway lies in the wall its two rooms share. Doorways name rooms by constant,
// so the order of the addRoom calls must match those constants.
void buildCorridorLevel()
{
    startTestLevel();
    ASSERT_NE(nullptr, gPortalSet->addRoom("Near", CBoundingBox3D(CVector(-10, -5, -5), CVector(10, 5, 15))));
    ASSERT_NE(nullptr, gPortalSet->addRoom("Middle", CBoundingBox3D(CVector(-10, -5, 15), CVector(10, 5, 35))));
    ASSERT_NE(nullptr, gPortalSet->addRoom("Far", CBoundingBox3D(CVector(-10, -5, 35), CVector(10, 5, 55))));
    ASSERT_NE(nullptr, gPortalSet->addRoom("Side", CBoundingBox3D(CVector(10, -5, 15), CVector(30, 5, 35))));
    addQuadDoorway(kRoomNear, kRoomMiddle, CVector(-3, -4, 15), CVector(3, -4, 15), CVector(3, 3, 15),
                   CVector(-3, 3, 15));
    addQuadDoorway(kRoomMiddle, kRoomFar, CVector(-2, -4, 35), CVector(4, -4, 35), CVector(4, 3, 35),
                   CVector(-2, 3, 35));
    addQuadDoorway(kRoomMiddle, kRoomSide, CVector(10, -4, 20), CVector(10, -4, 25), CVector(10, 3, 25),
                   CVector(10, 3, 20));
    ASSERT_TRUE(gPortalSet->buildPvsFromLinks());
}

void computeVisibilityFrom(CPortalVisibility& vis, const CVector& eye, float heading)
{
    CMini3D::setWindow(0.0f, 0.0f, 640.0f, 480.0f);
    CMini3D::setNearFarClippingPlane(1.0f, 1000.0f);
    CMini3D::setProjectionMode(0);
    CMini3D::setZoomValues(1.0f, 1.0f);
    CMini3D::setViewPosition(eye);
    CMini3D::setViewOrientation(CEulerAngles(0.0f, heading, 0.0f));
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));   // the eye reaches the transform stack
    // Takes over the camera set above, so it has to follow the CMini3D calls; the frustum must in
    // turn be set up before computeVisibility.
    vis.setCameraFromMini3D();
    vis.setDefaultVisPos();
    vis.setDefaultClipRegion2D();
    CConvexPolyhedron frustum;
    vis.get3DClipVolumeFromViewFrustum(&frustum, false);
    ASSERT_TRUE(vis.frustumVolume.setup(frustum));
    vis.computeVisibility();
}
