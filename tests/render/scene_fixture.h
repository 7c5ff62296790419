// The renderer as the scene tests use it: the recording back end, the eye at
// the origin looking along +z with zooms 1 (the side planes are x = ±z and
// y = ±z), a 640 x 480 window, near 1 and far 1000.
#pragma once

#include "core/math/dirmat.h"
#include "mini3d_fixture.h"

struct SDisplayListCallbackInfo;

// A display-list node callback that draws nothing.
inline void drawNothing(SDisplayListCallbackInfo*) {}

class SceneTest : public Mini3DRecorded {
protected:
    void SetUp() override
    {
        Mini3DRecorded::SetUp();
        CMini3D::setWindow(0.0f, 0.0f, 640.0f, 480.0f);
        CMini3D::setNearFarClippingPlane(1.0f, 1000.0f);
        CMini3D::setProjectionMode(0);
        CMini3D::setZoomValues(1.0f, 1.0f);
        CMini3D::setViewPosition(CVector(0.0f, 0.0f, 0.0f));
        CMini3D::setViewOrientation(kMatrixIdentity);
        CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    }
};
