#include "support/backend_support.h"

#include <gtest/gtest.h>

#include "core/text/woxstring.h"
#include "platform/gx/wiirend.h"
#include "platform/gx/wiirend_internal.h"
#include "render/resources/apidll.h"
#include "render/resources/mini3d.h"
#include "render/resources/texture_cache.h"
#include "support/apidll_recorder.h"
#include "support/test_support.h"

void startBackend()
{
    if (!CMini3D::tempVertexBuffer)
        CMini3D::init();
    ASSERT_EQ(1, setupScreen());
}

void bindRendererTable()
{
    // The clear puts the renderer's constant colour back through the table,
    // so the table must point at the back end.
    DynamicString error;
    loadDLL(error);
    APImode = 1;
}

void startRendererAccelerator()
{
    if (!CMini3D::tempVertexBuffer)
        CMini3D::init();
    if (APImode)
        return;
    DynamicString error;
    ASSERT_TRUE(CMini3D::setAcceleration(error)) << (const char*)error;
    // Bound again, the renderer sets up GX afresh: whatever drew while it was
    // not bound (a HOME menu's frames) leaves its own GX state behind.
    wiiReInit(false);
}

void resetRendererView()
{
    while (CMini3D::instanceRestore())
        ;
    CMini3D::setZoomValues(1.0f, 1.0f);
    CMini3D::setViewPosition(CVector(0, 0, 0));
    const int api = APImode;
    APImode = 0;   // the projection is the caller's
    CMini3D::setViewOrientation(kMatrixIdentity);
    APImode = api;
    CMini3D::setOrigin(CVector(0, 0, 0));
}

void resetBackendScene()
{
    wiiReInit(false);
    for (int s = 0; s < kNumTextureStages; s++)
        APIDLLdisableTextureStage(s);
    for (int i = 0; i < 8; i++)
        CMini3D::setLightVector(CVector(0, 0, 0), i);
    APIDLLsetMultiTextureBlend(0);
    APIDLLselectMaterial(nullptr);
    APIDLLsetTextureTransform(nullptr, -1);
    APIDLLsetViewport(0, 0, 640, 480);
    APIDLLsetProjection(0, 1.0f, 4.0f / 3.0f, 1.0f, 1000.0f);
    resetRendererView();
    APIDLLsetTransform(CMini3D::vptr);
    CMini3D::setARGB(0xFFFFFFFF);
}

void startDrawnRenderer()
{
    unbindRecordingEntries();
    resetBackendScene();
    initTexture(768);
    DynamicString error;
    captureReport([&] { ASSERT_EQ(1, CMini3D::setAcceleration(error)); });
    enableVSync = 0;
}
