// The renderer's side of renderer_state.h: what the GX back end and the
// platform's screens read and call of CMini3D.
#include "platform/gx/renderer_state.h"

#include "render/resources/mini3d.h"

namespace {

// Each lambda captures nothing, so it converts to a plain function pointer, and it reads CMini3D's
// static state when called, so the back end sees later changes without a new install. The
// initialisers are positional: their order must follow the fields of SRendererCalls, and two
// entries of the same signature swapped would still compile.
const SRendererCalls kRendererCalls = {
    []() -> const ViewStackEntry* { return CMini3D::vptr; },
    []() { CMini3D::loadMatrix(); },
    []() -> u32* { return CMini3D::stats; },
    []() -> u32 { return CMini3D::polyFlag; },
    [](u32 flags) { CMini3D::polyFlag = flags; },
    []() -> int { return CMini3D::blendFlag; },
    [](int on) { CMini3D::blendFlag = on; },
    []() -> int { return CMini3D::fogFlag; },
    []() -> int { return CMini3D::useLighting; },
    []() -> u32 { return CMini3D::constantColorARGB; },
    [](u32 argb) { CMini3D::setARGB(argb); },
    [](float a, float r, float g, float b) { CMini3D::setARGB(a, r, g, b); },
    [](float* a, float* r, float* g, float* b) { CMini3D::getARGB(a, r, g, b); },
    []() { return CMini3D::getNext2DZ(); },
    [](int flag) { CMini3D::wideScreenFlag = flag; },
    [](int light) -> bool { return CMini3D::isLightActive(light); },
    [](int light) { return CMini3D::getLightVector(light); },
    []() -> const float* { return &CMini3D::getOmniPosObjectSpace()->x; },
    []() -> const float* { return CMini3D::getObjectToLightMatrixWithProjection(); },
    []() -> const CWiiBoneXForm* { return CMini3D::theBoneList; },
    []() -> int { return CMini3D::theBoneCount; },
    []() -> u32 { return CMini3D::boneCacheID; },
    []() -> void* { return CMini3D::tempVertexBuffer; },
    [](int stage) { CMini3D::invalidateTextureStage(stage); },
    []() { CMini3D::invalidateAllTextureStages(); },
    []() { CMini3D::setDefaultMaterialStates(); },
    []() { CMini3D::beginScene(); },
    []() { CMini3D::endScene(); },
    []() { CMini3D::finishDMA(); },
    []() { CMini3D::toggle(); },
    []() -> bool { return CMini3D::idleCheckOnToggle; },
};

} // namespace

void installRendererCalls()
{
    // The table has static storage, so the address handed over stays good for the rest of the
    // program.
    gRendererCalls.install(&kRendererCalls);
}

// The back end reads theBoneList and theBoneCount through the table above, so both sides need one
// limit; changing either constant alone stops the build.
static_assert((int)CMini3D::kMaxBones == (int)kRendererMaxBones, "the back end caps palettes at the renderer's size");
