// The drawn tests of the disc builder's outputs: the GX back end bound over
// a fresh texture cache and a test disc, pictures of 640 x 480 begun with a
// clear, and each frame compared with its golden picture in golden/ here.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "console/gx.h"
#include "console/gx_state.h"
#include "core/text/woxstring.h"
#include "platform/gx/wiirend.h"
#include "render/resources/mini3d.h"
#include "render/resources/texture_cache.h"
#include "support/apidll_recorder.h"
#include "support/backend_support.h"
#include "support/disc_support.h"
#include "support/golden_support.h"
#include "support/test_support.h"

class ToolsDrawTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(startBackend()); }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startDrawnRenderer());
    }
    void TearDown() override
    {
        enableVSync = 1;
        killTexture();
        CMini3D::setDefaultMaterialStates();
    }

    // A new picture over the whole screen, cleared to the colour (0xAARRGGBB).
    static void beginPicture(u32 clearColour)
    {
        CMini3D::setWindow(0, 0, 640, 480);
        CMini3D::beginScene();
        CMini3D::setARGB(clearColour);
        CMini3D::clear(1 | 2 | 16);
    }

    static void flipAndExpectGolden(const char* name)
    {
        CMini3D::endScene();
        CMini3D::toggle();
        const SGXPicture picture = gxDisplayPicture(nullptr);
        expectGoldenImage(goldenPath(__FILE__, name), name, picture.rgba, picture.width, picture.height, "tools_");
    }

    // A source through the disc builder's converter of its kind, onto the
    // test disc under the name the converter gives.
    void convert(const std::string& source, std::string name,
                 bool (*converter)(const std::string&, std::string&, std::string&, std::string&))
    {
        std::string bytes, error;
        ASSERT_TRUE(converter(source, name, bytes, error)) << source << ": " << error;
        disc.addFile(name, bytes);
    }

    // The camera at the eye in a corner of the sample room, turned toward
    // its middle, a warm light from above and a cool one from the side.
    static void lookAcrossTheSampleRoom(const CVector& eye)
    {
        CMini3D::setNearFarClippingPlane(0.1f, 100.0f);
        CMini3D::setZoom(1.6f, eZoomKeep4x3);
        CMini3D::setViewPosition(eye);
        CMini3D::setViewOrientation(CEulerAngles(0.2f, -0.45f, 0.0f));
        CMini3D::setOrigin(CVector(0, 0, 0));
        CMini3D::setAmbientLight(0.3f, 0.3f, 0.34f);
        CMini3D::setLightVector(CVector(-0.4f, -1.0f, 0.6f), 0);
        CMini3D::setLightColor(0.9f, 0.85f, 0.75f, 0);
        CMini3D::setLightVector(CVector(1.0f, -0.3f, -0.5f), 1);
        CMini3D::setLightColor(0.25f, 0.3f, 0.4f, 1);
        CMini3D::setLightEnable(1);
    }

    CScopedDiscRoot disc;
};
