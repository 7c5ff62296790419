// The renderer's function table and the frame operations of CMini3D.
#include <string.h>

#include "core/text/woxstring.h"
#include "platform/gx/wiirend.h"
#include "platform/gx/wiirend_internal.h"
#include "render/resources/apidll.h"
#include "render/resources/mini3d.h"
#include "support/test_support.h"

namespace {

// Every slot of the table, in order, as addresses of the pointers.
static void* const* allSlots(int& count)
{
    // The entries are addresses of the pointers, not the function addresses they hold, so this
    // array is built once and still shows what a later load or unload has done. A pointer added to
    // the table needs an entry here, and the total asserted below changes with it.
    static void* const* slots[] = {
        (void* const*)&pAPIDLLinit, (void* const*)&pAPIDLLkill, (void* const*)&pAPIDLLinitCard,
        (void* const*)&pAPIDLLtoggle, (void* const*)&pAPIDLLfinishDMA, (void* const*)&pAPIDLLsetMotionBlur,
        (void* const*)&pAPIDLLbeginScene, (void* const*)&pAPIDLLendScene, (void* const*)&pAPIDLLlockFrame,
        (void* const*)&pAPIDLLunlockFrame, (void* const*)&pAPIDLLallocateTexture,
        (void* const*)&pAPIDLLregisterTexture, (void* const*)&pAPIDLLunregisterTexture,
        (void* const*)&pAPIDLLuploadTexture, (void* const*)&pAPIDLLselectTexture, (void* const*)&pAPIDLLfreeTexture,
        (void* const*)&pAPIDLLclear, (void* const*)&pAPIDLLsetViewport, (void* const*)&pAPIDLLsetProjection,
        (void* const*)&pAPIDLLsetOpacity, (void* const*)&pAPIDLLsetColorWriteEnable,
        (void* const*)&pAPIDLLsetConstantColor, (void* const*)&pAPIDLLsetAmbientLightColor,
        (void* const*)&pAPIDLLsetLightColor, (void* const*)&pAPIDLLsetTransform,
        (void* const*)&pAPIDLLsetTextureTransform, (void* const*)&pAPIDLLpolyListV,
        (void* const*)&pAPIDLLpolyListBasis, (void* const*)&pAPIDLLpolyListBone,
        (void* const*)&pAPIDLLcreateDynamicMeshBasis, (void* const*)&pAPIDLLrenderDynamicMeshBasis,
        (void* const*)&pAPIDLLpolyListStencil, (void* const*)&pAPIDLLsetMatrixPalette,
        (void* const*)&pAPIDLLpolyListD3DL, (void* const*)&pAPIDLLpolyListD3DTL, (void* const*)&pAPIDLLpolyList,
        (void* const*)&pAPIDLLquadList, (void* const*)&pAPIDLLtriList, (void* const*)&pAPIDLLdotListD3DL,
        (void* const*)&pAPIDLLdotListD3DTL, (void* const*)&pAPIDLLlineListD3DL, (void* const*)&pAPIDLLlineListD3DTL,
        (void* const*)&pAPIDLLsetLineThickness, (void* const*)&pAPIDLLresetTextureCache,
        (void* const*)&pAPIDLLcreateSpecialTextures, (void* const*)&pAPIDLLfreeSpecialTextures,
        (void* const*)&pAPIDLLenableCulling, (void* const*)&pAPIDLLenableClipping,
        (void* const*)&pAPIDLLdisableTextureStage, (void* const*)&pAPIDLLinvalidateTextureStage,
        (void* const*)&pAPIDLLsetTextureClamp, (void* const*)&pAPIDLLsetFog, (void* const*)&pAPIDLLsetFillMode,
        (void* const*)&pAPIDLLenableLighting, (void* const*)&pAPIDLLsetOmniLight, (void* const*)&pAPIDLLsetGlow,
        (void* const*)&pAPIDLLdrawPixels, (void* const*)&pAPIDLLsetMultiTextureBlend,
        (void* const*)&pAPIDLLbeginCubeMapRender, (void* const*)&pAPIDLLendCubeMapRender,
        (void* const*)&pAPIDLLselectCubeTexture, (void* const*)&pAPIDLLbeginShadowMapRender,
        (void* const*)&pAPIDLLendShadowMapRender, (void* const*)&pAPIDLLselectShadowMapTexture,
        (void* const*)&pAPIDLLcopyDepthToTexture, (void* const*)&pAPIDLLselectDepthTexture,
        (void* const*)&pAPIDLLbeginShadowCubeRender, (void* const*)&pAPIDLLendShadowCubeRender,
        (void* const*)&pAPIDLLselectShadowCubeTexture, (void* const*)&pAPIDLLtransferDataToVolume,
        (void* const*)&pAPIDLLselectVolumeTexture, (void* const*)&pAPIDLLbeginRenderToTexture,
        (void* const*)&pAPIDLLendRenderToTexture, (void* const*)&pAPIDLLselectRenderTexture,
        (void* const*)&pAPIDLLcopyBackBufferToRenderTexture, (void* const*)&pAPIDLLselectDynamicTexture,
        (void* const*)&pAPIDLLbeginUpdateDynamicTexture, (void* const*)&pAPIDLLendUpdateDynamicTexture,
        (void* const*)&pAPIDLLallocVertexBuffer, (void* const*)&pAPIDLLfreeVertexBuffer,
        (void* const*)&pAPIDLLgetVertexBuffer, (void* const*)&pAPIDLLunregisterVertexBuffer,
        (void* const*)&pAPIDLLallocIndexBuffer, (void* const*)&pAPIDLLfreeIndexBuffer,
        (void* const*)&pAPIDLLgetIndexBuffer, (void* const*)&pAPIDLLunregisterIndexBuffer,
        (void* const*)&pAPIDLLsetAlphaRef, (void* const*)&pAPIDLLsetStencilEnable,
        (void* const*)&pAPIDLLsetStencilPass, (void* const*)&pAPIDLLsetStencilFunc,
        (void* const*)&pAPIDLLsetSrcBlend, (void* const*)&pAPIDLLsetDestBlend, (void* const*)&pAPIDLLsetZCmpFunc,
        (void* const*)&pAPIDLLsetMaxSpecularPower, (void* const*)&pAPIDLLsetWaterConstants,
        (void* const*)&pAPIDLLsetDepthBias, (void* const*)&pAPIDLLsetShaderGPRAllocation,
        (void* const*)&pAPIDLLsetShaderConstant, (void* const*)&pAPIDLLsetTextureFilterMode,
        (void* const*)&pAPIDLLdrawSprite, (void* const*)&pAPIDLLdrawSpriteFloat, (void* const*)&pAPIDLLsetClut,
        (void* const*)&pAPIDLLsetMemoryTextureInPlace, (void* const*)&pAPIDLLsetCustomClipPlaneEnable,
        (void* const*)&pAPIDLLsetCustomClipPlane,
    };
    count = (int)(sizeof(slots) / sizeof(slots[0]));
    return (void* const*)slots;
}

// Counts the pointers that are not null at the moment of the call. The tests call it after loading
// and again after unloading and compare the totals.
static int boundSlots()
{
    int count;
    // allSlots returns its array under a flattened type. This cast restores the missing level, so
    // that slots[i] is the address of a function pointer and *slots[i] is the pointer itself.
    // Without it the loop would test the addresses, which are not null, and would count every slot
    // as bound.
    void* const* const* slots = (void* const* const*)allSlots(count);
    int bound = 0;
    for (int i = 0; i < count; i++)
        if (*slots[i])
            bound++;
    return bound;
}

// Loading fills 87 of the 105 slots and leaves 18 null. Unloading clears all but one of the 87.
TEST(BackEndTable, LoadBindsAndUnloadKeepsOnlyTheFloatSprite)
{
    int count;
    allSlots(count);
    // An assertion rather than an expectation: if the list has another length, the totals of bound
    // slots below mean nothing, so the test stops here.
    ASSERT_EQ(105, count);
    DynamicString error;
    EXPECT_EQ(1, loadDLL(error));
    EXPECT_TRUE(isDLLLoaded);
    // The real entries and the 27 stubs, the render-texture group (6 slots) among them.
    EXPECT_EQ(87, boundSlots());
    // A total cannot show two functions stored in each other's slots, so these two are compared by
    // address.
    EXPECT_EQ((void*)APIDLLcopyBackBufferToRenderTexture, (void*)pAPIDLLcopyBackBufferToRenderTexture);
    EXPECT_EQ((void*)APIDLLsetFillMode, (void*)pAPIDLLsetFillMode);
    EXPECT_EQ(nullptr, pAPIDLLpolyListBone);
    // Set by hand so that the zero found after unloadDLL must be the work of unloadDLL.
    APImode = 1;
    unloadDLL();
    EXPECT_FALSE(isDLLLoaded);
    EXPECT_EQ(0, APImode);
    // One slot is still bound, and the next check finds the float sprite's pointer set, so
    // together they identify the survivor.
    EXPECT_EQ(1, boundSlots());
    EXPECT_NE(nullptr, pAPIDLLdrawSpriteFloat);
}

// Goes through setAcceleration instead of calling loadDLL directly, then checks what one toggle
// changes with API mode on and what it changes with it off.
TEST(BackEndTable, AcceleratorStartsTheBackEndAndToggleFlips)
{
    CMini3D::init();
    DynamicString error;
    // The call runs inside the lambda so that its report text is captured while its return value
    // is checked. The two searches that follow find each message anywhere in the text and do not
    // check their order.
    std::string out = captureReport([&] { EXPECT_EQ(1, CMini3D::setAcceleration(error)); });
    EXPECT_NE(std::string::npos, out.find("Initializing 3D API...\n"));
    EXPECT_NE(std::string::npos, out.find("Initialized 3D API OK\n"));
    EXPECT_EQ(1, APImode);

    // A value other than zero, so that the zero expected after the toggle proves a reset.
    CMini3D::stats[0] = 5;
    CMini3D::getNext2DZ();
    // Both counters are globals that earlier tests may have advanced, so the checks compare
    // against these starting values and not against fixed numbers.
    const int frame = currentFrameNumber;
    const u32 gameFrame = gFrameNumber;
    CMini3D::idleCheckOnToggle = false;
    CMini3D::toggle();
    EXPECT_EQ(frame + 1, currentFrameNumber);
    EXPECT_EQ(gameFrame + 1, gFrameNumber);
    EXPECT_EQ(0u, CMini3D::stats[0]);
    EXPECT_EQ(3.0f, CMini3D::z2d);

    // Without API mode the flip says so and still counts the frame.
    APImode = 0;
    // The whole captured text is compared, so one more message from toggle would fail the test.
    EXPECT_EQ("CMini3D::toggle - Trying to use software renderer to toggle\n",
              captureReport([] { CMini3D::toggle(); }));
    // The two counters part here. After two toggles gFrameNumber has gone up by 2, but
    // currentFrameNumber by 1, because the toggle without API mode leaves it alone.
    EXPECT_EQ(frame + 1, currentFrameNumber);
    EXPECT_EQ(gameFrame + 2, gFrameNumber);
    // Puts back the value setAcceleration left, since the global outlives this test.
    APImode = 1;
}

TEST(Mini3DLights, DirectionsInTheObjectFrame)
{
    // The vector has length 2, yet z is read back as 1 below, so the direction is normalised. A
    // zero vector has no direction, and setting one turns the light off, as light 2 shows.
    CMini3D::setLightVector(CVector(0, 0, 2), 1);
    EXPECT_TRUE(CMini3D::isLightActive(1));
    CMini3D::setLightVector(CVector(0, 0, 0), 2);
    EXPECT_FALSE(CMini3D::isLightActive(2));
    // An object turned a quarter about y: world +z is the object's -x... as
    // the object's rows say.
    static const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // With an identity view, view space and world space are the same, so the rows written further
    // down can be read as world directions.
    CMini3D::setViewMatrix(view);
    CVector v = CMini3D::getLightVector(1);
    EXPECT_FLOAT_EQ(1.0f, v.z);
    // The whole entry is copied first so that its other fields hold valid values. After that just
    // unscaledMatrix is replaced, which means the changed light direction must come from that
    // matrix.
    CMini3D::viewStack[1] = CMini3D::viewStack[0];
    float* m = CMini3D::viewStack[1].unscaledMatrix;
    // Object x axis = world z, object z axis = world -x (rows in view space).
    const float turned[16] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1};
    // The light (0, 0, 1) against the first row (0, 0, 1) gives x = 1, and against the third row
    // (-1, 0, 0) gives z = 0.
    memcpy(m, turned, sizeof(turned));
    // The entry pointer and the index describe the same stack position, so they are moved
    // together. Both are put back at the end because they are statics that later tests share.
    CMini3D::vptr = &CMini3D::viewStack[1];
    CMini3D::iptr = 1;
    v = CMini3D::getLightVector(1);
    EXPECT_FLOAT_EQ(1.0f, v.x);
    EXPECT_FLOAT_EQ(0.0f, v.z);
    CMini3D::vptr = &CMini3D::viewStack[0];
    CMini3D::iptr = 0;
}

}   // namespace
