// The renderer's function table: binding, unbinding, the calls of
// setAcceleration, and which calls need the back end started (API mode).
#include <string.h>

#include <string>
#include <vector>

#include "core/text/woxstring.h"
#include "platform/gx/wiirend.h"
#include "render/resources/apidll.h"
#include "render/resources/mini3d.h"
#include "mini3d_fixture.h"

namespace {

// Counts the slots that hold a function. APIDLL_SLOTS applies the given macro to each slot of the
// table, so the count follows the list with no second copy of the names here.
int boundSlots()
{
    int bound = 0;
// The comparison adds 1 for a bound slot and 0 for a null one; result and params are there because
// the list passes three arguments.
#define COUNT_BOUND_SLOT(result, name, params) bound += pAPIDLL##name != nullptr;
    APIDLL_SLOTS(COUNT_BOUND_SLOT)
#undef COUNT_BOUND_SLOT
    return bound;
}

int slotCount()
{
    int count = 0;
#define COUNT_SLOT(result, name, params) count++;
    APIDLL_SLOTS(COUNT_SLOT)
#undef COUNT_SLOT
    return count;
}

using BackEndTable = Mini3DRecorded;

TEST_F(BackEndTable, LoadBindsTheBackEndAndUnloadKeepsOnlyTheFloatSprite)
{
    // Pins the size of the table. With 87 slots bound, 18 stay null after a load, so code that
    // calls one of those must test the pointer first. A slot added to the list changes the numbers
    // here.
    ASSERT_EQ(105, slotCount());
    DynamicString error;
    EXPECT_EQ(1, loadDLL(error));
    EXPECT_TRUE(isDLLLoaded);
    // The 60 implementations and the 27 stubs, the render-texture group among them.
    EXPECT_EQ(87, boundSlots());
    // Cast to void pointers so that slots of different function types can be compared and printed
    // alike.
    EXPECT_EQ((void*)APIDLLcopyBackBufferToRenderTexture, (void*)pAPIDLLcopyBackBufferToRenderTexture);
    EXPECT_EQ((void*)APIDLLsetFillMode, (void*)pAPIDLLsetFillMode);
    EXPECT_EQ(nullptr, pAPIDLLpolyListBone);
    EXPECT_EQ(nullptr, pAPIDLLsetCustomClipPlane);
    // Set by hand, since loading alone does not start the back end; this lets the test see that
    // unloading switches it off.
    APImode = 1;
    unloadDLL();
    EXPECT_FALSE(isDLLLoaded);
    EXPECT_EQ(0, APImode);
    EXPECT_EQ(1, boundSlots());
    EXPECT_EQ((void*)APIDLLdrawSpriteFloat, (void*)pAPIDLLdrawSpriteFloat);
}

TEST_F(BackEndTable, SetAccelerationStartsTheBackEndAndSendsEveryState)
{
    bindRecordingEntries(recordingEntries(), 0);
    // Unloading makes setAcceleration load the table again. The recording entries are what that
    // load binds, as the recorded init shows.
    unloadDLL();
    DynamicString error;
    ASSERT_EQ(1, CMini3D::setAcceleration(error));
    EXPECT_EQ(1, APImode);
    EXPECT_TRUE(isDLLLoaded);
    // The order matters as well as the calls: init comes before any state is sent. The third
    // projection value is the vertical zoom for a 4 to 3 screen, 640 / 480.
    const Calls expected = {
        "init(ptr)",
        "setViewport(0,0,640,480)",
        "setAmbientLightColor(0.5,0.5,0.5)",
        "setProjection(0,1,1.33333,1,2550)",
        "setLightColor(1,0,0,0)",
        "setLightColor(2,0,0,0)",
        "setLightColor(3,0,0,0)",
        "setLightColor(4,0,0,0)",
        "setLightColor(5,0,0,0)",
        "setLightColor(6,0,0,0)",
        "setLightColor(7,0,0,0)",
        "setFog(0,0,0,100,1000,1)",
        "setOpacity(1)",
        "setAlphaRef(0)",
        "setDestBlend(0)",
        "setSrcBlend(0)",
        "enableCulling(0)",
        "setTextureClamp(0,0)",
        "setTextureTransform(null,-1)",
        "setZCmpFunc(1)",
        "setConstantColor(1,1,1,1)",
    };
    EXPECT_EQ(expected, takeRecordedCalls());
    // The renderer's own copies must match what was sent. The two window edges are kept
    // differently: winX2 is the width, 640, while winY2 is the last row, 479.
    EXPECT_EQ(2550.0f, CMini3D::farClip);
    EXPECT_EQ(640.0f, CMini3D::winX2);
    EXPECT_EQ(479, winY2);
    EXPECT_EQ(0xFFFFFFFFu, CMini3D::constantColorARGB);
}

TEST_F(BackEndTable, AFailedStartLeavesTheTableBoundAndAPIModeOff)
{
    static SAPIDLLEntries failing = recordingEntries();
    // The entry writes its message into the caller's buffer and returns 0 for failure. It records
    // nothing itself, so the record shows just what the renderer sends afterwards.
    failing.init = [](char* text) -> int {
        strcpy(text, "No video mode");
        return 0;
    };
    bindRecordingEntries(failing, 0);
    unloadDLL();
    DynamicString error;
    EXPECT_EQ(0, CMini3D::setAcceleration(error));
    // The back end's own text reaches the caller through the error string.
    EXPECT_STREQ("No video mode", (const char*)error);
    EXPECT_EQ(0, APImode);
    EXPECT_TRUE(isDLLLoaded);
    // After a failed init no state is sent, although the slots are bound and could take the calls.
    EXPECT_TRUE(takeRecordedCalls().empty());
}

// One forwarding call of the renderer, the slot call it makes once the back
// end is started, and whether it needs that (BA) or only a bound slot (B).
struct SForwardCase {
    // run is a plain function pointer, so the lambdas in the table can capture nothing and take
    // their data from the constants below.
    const char* what;
    void (*run)();
    const char* call;
    bool needsAPIMode;
};

// Zeroed data is enough: the recorder writes pointers as ptr and does not look at the vertices.
const SD3DTLVertex kQuad[4] = {};
const SVertexBasis kBasis[3] = {};
const u16 kTriangle[3] = {0, 1, 2};
const int kRect[4] = {1, 2, 3, 4};

// The arguments differ from the start values where the renderer skips unchanged states, or no call
// would be recorded. The 709 in the draw calls is the two flag words set by the reset, 0x205 |
// 0xC0 = 0x2C5. The draws clear newMatrixFlag first so that no setTransform comes before them,
// while loadMatrix sets it to get one.
const SForwardCase kForwardCases[] = {
    {"setSrcBlend", [] { CMini3D::setSrcBlend(eSrcBlendOne); }, "setSrcBlend(1)", false},
    {"setDestBlend", [] { CMini3D::setDestBlend(3); }, "setDestBlend(3)", false},
    {"setAlphaRef", [] { CMini3D::setAlphaRef(7); }, "setAlphaRef(7)", false},
    {"setFillMode", [] { CMini3D::setFillMode((EFillMode)1); }, "setFillMode(1)", false},
    {"setZCmpFunc", [] { CMini3D::setZCmpFunc(eZCmpGreaterEqual); }, "setZCmpFunc(3)", false},
    {"setMaxSpecularPower", [] { CMini3D::setMaxSpecularPower(8.0f); }, "setMaxSpecularPower(8)", false},
    {"setShaderGPRAllocation", [] { CMini3D::setShaderGPRAllocation(4); }, "setShaderGPRAllocation(4)", false},
    {"setLightColor", [] { CMini3D::setLightColor(1.0f, 0.5f, 0.0f, 2); }, "setLightColor(2,1,0.5,0)", false},
    {"setLightEnable", [] { CMini3D::setLightEnable(0); }, "enableLighting(0)", false},
    {"setOmniLight", [] { CMini3D::setOmniLight(CVector(1, 2, 3), 10.0f, 0xFF0000u); }, "setOmniLight(10,1,0,0)",
     false},
    {"setMultiTextureBlend", [] { CMini3D::setMultiTextureBlend(2); }, "setMultiTextureBlend(2)", false},
    {"invalidateTextureStage", [] { CMini3D::invalidateTextureStage(5); }, "invalidateTextureStage(5)", false},
    {"disableTextureStage", [] { CMini3D::disableTextureStage(6); }, "disableTextureStage(6)", false},
    {"drawSprite", [] { CMini3D::drawSprite(kRect, kRect, 3); }, "drawSprite(ptr,ptr,3,709)", false},
    {"setCustomClipPlaneEnable", [] { CMini3D::setCustomClipPlaneEnable(1, true); }, "setCustomClipPlaneEnable(1,1)",
     false},
    {"setCustomClipPlane", [] { CMini3D::setCustomClipPlane(0, CVector(0, 1, 0), 2.0f); },
     "setCustomClipPlane(0,(0,1,0),2)", false},
    {"setOpacity", [] { CMini3D::setOpacity(0.5f); }, "setOpacity(0.5)", true},
    {"setFog", [] { CMini3D::setFog(255, 0, 51, 10.0f, 20.0f, 1.0f); }, "setFog(1,0,0.2,10,20,1)", true},
    {"setCullMode", [] { CMini3D::setCullMode(2); }, "enableCulling(2)", true},
    {"setARGB", [] { CMini3D::setARGB(0xFF00FF00u); }, "setConstantColor(1,0,1,0)", true},
    {"setRGB", [] { CMini3D::setRGB(0x0000FFu); }, "setConstantColor(1,0,0,1)", true},
    {"setAmbientLight", [] { CMini3D::setAmbientLight(0.25f); }, "setAmbientLightColor(0.25,0.25,0.25)", true},
    {"setWindow", [] { CMini3D::setWindow(0, 0, 320, 240); }, "setViewport(0,0,320,240)", true},
    {"setViewOrientation", [] { CMini3D::setViewOrientation(kMatrixIdentity); }, "setProjection(0,1,1.33333,1,2550)",
     true},
    {"clear", [] { CMini3D::clear(3); }, "clear(3,0x00000000)", true},
    {"toggle", [] { CMini3D::toggle(); }, "toggle()", true},
    {"beginScene", [] { CMini3D::beginScene(); }, "beginScene()", true},
    {"endScene", [] { CMini3D::endScene(); }, "endScene()", true},
    {"finishDMA", [] { CMini3D::finishDMA(); }, "finishDMA()", true},
    {"enableClipping", [] { CMini3D::enableClipping(); }, "enableClipping(31)", true},
    {"disableClipping", [] { CMini3D::disableClipping(); }, "enableClipping(0)", true},
    {"setTextureClamp", [] { CMini3D::setTextureClamp(7, 2); }, "setTextureClamp(7,2)", true},
    {"loadMatrix", [] { CMini3D::newMatrixFlag = 1; CMini3D::loadMatrix(); }, "setTransform(ptr)", true},
    {"quadList", [] { CMini3D::newMatrixFlag = 0; CMini3D::quadList(kSD3DTLVertexDesc, kQuad, 4); },
     "quadList(ptr,ptr,4,709)", true},
    {"polyList basis", [] { CMini3D::newMatrixFlag = 0; CMini3D::polyList(kBasis, 3, kTriangle, 1); },
     "polyListBasis(ptr,3,ptr,1,709)", true},
};

TEST_F(BackEndTable, BoundWithoutAPIModeOnlyTheUntestedCallsPass)
{
    for (int apiMode = 0; apiMode <= 1; apiMode++) {
        for (const SForwardCase& c : kForwardCases) {
            // Reset before each case, because a state set by an earlier one could make the next
            // call look unchanged. The binding has to follow, since the reset unbinds the table.
            resetMini3D();
            bindRecordingEntries(recordingEntries(), apiMode);
            captureReport(c.run);
            // With API mode off, a call that needs it records nothing, and the others pass because
            // their slot is bound.
            const Calls expected = (apiMode || !c.needsAPIMode) ? Calls{c.call} : Calls{};
            EXPECT_EQ(expected, takeRecordedCalls()) << c.what << " with APImode " << apiMode;
        }
    }
}

TEST_F(BackEndTable, AfterUnloadingNothingReachesTheBackEnd)
{
    for (const SForwardCase& c : kForwardCases) {
        resetMini3D();
        bindRecordingEntries(recordingEntries(), 1);
        // Unloading after binding takes away both the slots and API mode, so it covers the calls
        // that test one as well as those that test the other.
        unloadDLL();
        EXPECT_EQ(1, boundSlots());
        EXPECT_EQ(0, APImode);
        captureReport(c.run);
        EXPECT_TRUE(takeRecordedCalls().empty()) << c.what;
    }
}

TEST_F(BackEndTable, StateSetWhileUnboundReachesTheBackEndWithSetValidStates)
{
    // The renderer keeps what was set without a back end; the start sends
    // the start values, not what was set.
    CMini3D::setFog(10, 20, 30, 1.0f, 2.0f, 1.0f);
    CMini3D::setARGB(0x80402010u);
    // The colour is packed as red, green, blue below a zero top byte: 10, 20, 30 become 0A, 14,
    // 1E.
    EXPECT_EQ(0x000A141Eu, (u32)CMini3D::getFogColor());
    EXPECT_EQ(0x80402010u, CMini3D::constantColorARGB);
    bindRecordingEntries(recordingEntries(), 1);
    CMini3D::setValidStates();
    const Calls calls = takeRecordedCalls();
    // Fog is the eleventh call here: viewport, ambient light, projection and seven lights come
    // before it. There is no init in front, because setValidStates is called directly.
    EXPECT_EQ("setFog(0,0,0,100,1000,1)", calls[10]);
    EXPECT_EQ("setConstantColor(1,1,1,1)", calls.back());
    EXPECT_EQ(0u, (u32)CMini3D::getFogColor());
}

TEST_F(BackEndTable, ChangedStatesOnlyAreSent)
{
    bindRecordingEntries(recordingEntries(), 1);
    // These three set what the reset already set, so nothing may be sent.
    CMini3D::setFillMode(eFillModeDefault);
    CMini3D::setLightEnable(1);
    CMini3D::setMultiTextureBlend(0);
    // The zoom and the planes wait for the next view orientation.
    CMini3D::setZoom(2.0f, eZoomKeep4x3);
    CMini3D::setNearFarClippingPlane(2.0f, 100.0f);
    CMini3D::setProjectionMode(1);
    EXPECT_TRUE(takeRecordedCalls().empty());
    CMini3D::setViewOrientation(kMatrixIdentity);
    // The waiting changes go out together in one call: mode 1, zoom 2 across and 2 * 4 / 3 down,
    // planes 2 and 100.
    EXPECT_EQ(Calls{"setProjection(1,2,2.66667,2,100)"}, takeRecordedCalls());
    // Texture transforms clear once after one may have been set: binding
    // resets the cache, which counts as that.
    CMini3D::setTextureTransform(nullptr, -1);
    CMini3D::setTextureTransform(nullptr, -1);
    static const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A matrix given with stage -1 is sent for stage 0, while a clear keeps the -1. Of the five
    // calls, the second and the last repeat a clear with nothing set in between and are dropped.
    CMini3D::setTextureTransform(m, -1);
    CMini3D::setTextureTransform(nullptr, -1);
    CMini3D::setTextureTransform(nullptr, -1);
    EXPECT_EQ((Calls{"setTextureTransform(null,-1)", "setTextureTransform(ptr,0)", "setTextureTransform(null,-1)"}),
              takeRecordedCalls());
}

}   // namespace
