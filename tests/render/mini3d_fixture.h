// The renderer put back to its start state between tests: the table unbound,
// API mode off, no instance pushed, every render state at its start value.
#pragma once

#include <gtest/gtest.h>

#include "render/resources/mini3d.h"
#include "support/apidll_recorder.h"
#include "support/test_support.h"

inline void resetMini3D()
{
    unbindRecordingEntries();
    CMini3D::init();
    while (CMini3D::instanceRestore())
        ;
    CMini3D::wideScreenFlag = 0;
    CMini3D::inCubeMapRender = CMini3D::renderToTextureFlag = CMini3D::inShadowMapRender = 0;
    CMini3D::scale2D = 1.0f;
    CMini3D::polyFlag = 0xC0;
    CMini3D::basePolyFlag = 0x205;
    CMini3D::useLighting = 1;
    CMini3D::mtb = 0;
    CMini3D::idleCheckOnToggle = false;
    CMini3D::setValidStates();
    CMini3D::z2d = 3.0f;
}

// A fixture over the recording back end; tests bind it with the API mode
// they need.
class Mini3DRecorded : public testing::Test {
protected:
    void SetUp() override { resetMini3D(); }
    void TearDown() override { resetMini3D(); }
};
