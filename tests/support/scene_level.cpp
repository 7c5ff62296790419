/*
 * Turns set builders into loaded levels for scene tests and aims a camera at them. corridorSet
 * fills a builder, loadTestSet loads it into the global level, and computeVisibilityFrom then sets
 * up the renderer's camera and runs the visibility pass from it. The helpers check with fatal
 * assertions, which leave only the helper that failed: the calling test goes on unless it checks
 * for the failure itself.
 */
#include "support/scene_level.h"

#include <gtest/gtest.h>

#include "core/math/box3d.h"
#include "core/math/convex_polyhedron.h"
#include "core/text/woxstring.h"
#include "render/resources/mini3d.h"
#include "render/scene/visibility.h"
#include "support/set_builder.h"
#include "world/portal_set.h"
#include "world/portal_visibility.h"

void loadTestSet(CSetBuilder& builder)
{
    DynamicString error;
    ASSERT_TRUE(builder.load(error)) << (const char*)error;
}

void startTestLevel()
{
    CSetBuilder empty;
    loadTestSet(empty);
}

static void addQuadDoorway(CSetBuilder& builder, int a, int b, const CVector& p0, const CVector& p1,
                           const CVector& p2, const CVector& p3)
{
    // The corners must come in order round the opening, as they are passed on as one outline.
    const CVector points[4] = {p0, p1, p2, p3};
    ASSERT_GE(builder.addDoorway(a, b, points, 4), 0);
}

void corridorSet(CSetBuilder& builder)
{
    // The indices returned must match the room enum, which tests use as room numbers. This holds
    // only when the builder has no rooms yet.
    ASSERT_EQ(kRoomNear, builder.addRoom("Near", CBoundingBox3D(CVector(-10, -5, -5), CVector(10, 5, 15))));
    ASSERT_EQ(kRoomMiddle, builder.addRoom("Middle", CBoundingBox3D(CVector(-10, -5, 15), CVector(10, 5, 35))));
    ASSERT_EQ(kRoomFar, builder.addRoom("Far", CBoundingBox3D(CVector(-10, -5, 35), CVector(10, 5, 55))));
    ASSERT_EQ(kRoomSide, builder.addRoom("Side", CBoundingBox3D(CVector(10, -5, 15), CVector(30, 5, 35))));
    addQuadDoorway(builder, kRoomNear, kRoomMiddle, CVector(-3, -4, 15), CVector(3, -4, 15), CVector(3, 3, 15),
                   CVector(-3, 3, 15));
    addQuadDoorway(builder, kRoomMiddle, kRoomFar, CVector(-2, -4, 35), CVector(4, -4, 35), CVector(4, 3, 35),
                   CVector(-2, 3, 35));
    addQuadDoorway(builder, kRoomMiddle, kRoomSide, CVector(10, -4, 20), CVector(10, -4, 25), CVector(10, 3, 25),
                   CVector(10, 3, 20));
    // This comes last because it reads the finished doorways. A test that adds rooms or doorways
    // afterwards must build the visible sets again.
    ASSERT_TRUE(builder.buildPvsFromLinks());
}

void buildCorridorLevel()
{
    CSetBuilder builder;
    corridorSet(builder);
    loadTestSet(builder);
}

void computeVisibilityFrom(CPortalVisibility& vis, const CVector& eye, float heading)
{
    // The window, clipping planes, zooms and view are global renderer state, set before
    // setCameraFromMini3D reads them and not put back afterwards.
    CMini3D::setWindow(0.0f, 0.0f, 640.0f, 480.0f);
    CMini3D::setNearFarClippingPlane(1.0f, 1000.0f);
    CMini3D::setProjectionMode(0);
    CMini3D::setZoomValues(1.0f, 1.0f);
    CMini3D::setViewPosition(eye);
    CMini3D::setViewOrientation(CEulerAngles(0.0f, heading, 0.0f));
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));   // the eye reaches the transform stack
    vis.setCameraFromMini3D();
    LevelVisibility::setDefaultVisPos(vis);
    vis.setDefaultClipRegion2D();
    CConvexPolyhedron frustum;
    // The frustum is taken once the camera and the clip region are in place. If it makes no valid
    // volume, the assertion returns before visibility is computed.
    vis.get3DClipVolumeFromViewFrustum(&frustum, false);
    ASSERT_TRUE(vis.frustumVolume.setup(frustum));
    LevelVisibility::computeVisibility(vis);
}
