// The game base's full-screen pictures drawn through the renderer and the GX
// back end: a load screen (the strap reminder is one) covers the frame.

#include <gtest/gtest.h>

#include "console/gx.h"
#include "console/gx_state.h"
#include "core/math/dirmat.h"
#include "gamebase/gamebase.h"
#include "render/resources/mini3d.h"
#include "render/resources/texture_struct.h"
#include "support/actor_support.h"
#include "support/backend_support.h"

namespace {

// Pixels of the displayed frame that are not white.
int pixelsNotWhite(const SGXPicture& picture)
{
    int count = 0;
    for (int i = 0; i < picture.width * picture.height; i++) {
        const u8* p = picture.rgba + i * 4;
        count += p[0] != 255 || p[1] != 255 || p[2] != 255;
    }
    return count;
}

// The picture (white until the texture cache loads it) covers the whole
// frame over a black clear, whatever view and projection the renderer was
// left with: the screen's quad lies between the planes the load screen
// sets.
TEST(LoadScreen, ThePictureCoversTheFrame)
{
    ASSERT_NO_FATAL_FAILURE(startBackend());
    ASSERT_NO_FATAL_FAILURE(startRendererAccelerator());
    struct SCase {
        const char* before;
        int projectionMode;
        float nearClip, farClip;
        float x1, y1, x2, y2;   // the window
    } const kCases[] = {
        { "the renderer's start", 0, 1.0f, 1000.0f, 0, 0, 640, 480 },
        { "a view whose near plane is beyond the quad", 0, 4.0f, 400.0f, 0, 0, 640, 480 },
        { "a close near plane", 0, 0.05f, 50.0f, 0, 0, 640, 480 },
        { "an orthographic map in half the screen", 1, 1.0f, 60.0f, 320, 0, 640, 480 },
    };
    CTestGame game;
    for (const SCase& c : kCases) {
        ASSERT_NO_FATAL_FAILURE(resetBackendScene());
        CMini3D::setWindow(c.x1, c.y1, c.x2, c.y2);
        CMini3D::setProjectionMode(c.projectionMode);
        CMini3D::setNearFarClippingPlane(c.nearClip, c.farClip);
        CMini3D::setViewOrientation(kMatrixIdentity);   // sends the projection
        CMini3D::setFog(0, 0, 0, 0.0f, 1.0f, 1.0f);
        textureStruct picture;
        picture.setName("ui\\Interface\\StrapRemind\\strapA_English.tga");
        CMini3D::beginScene();
        game.renderLoadScreen(&picture);
        CMini3D::endScene();
        CMini3D::toggle();
        const SGXPicture frame = gxDisplayPicture(nullptr);
        ASSERT_EQ(frame.width * frame.height, 640 * 480) << c.before;
        EXPECT_EQ(pixelsNotWhite(frame), 0) << c.before;
    }
    CMini3D::setProjectionMode(0);
}

} // namespace
