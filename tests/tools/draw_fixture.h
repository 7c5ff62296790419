// The drawn tests of the disc builder's outputs: the GX back end bound over
// a fresh texture cache and a test disc, pictures of 640 x 480 begun with a
// clear, and each frame compared with its golden picture in golden/ here.
#pragma once

#include <gtest/gtest.h>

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

    CScopedDiscRoot disc;
};
