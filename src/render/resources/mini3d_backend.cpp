// The renderer's side of renderer_state.h: what the GX back end and the
// platform's screens read and call of CMini3D.
#include "platform/gx/renderer_state.h"

#include "render/resources/mini3d.h"

const ViewStackEntry* rendererCurrentView() { return CMini3D::vptr; }
void rendererLoadMatrix() { CMini3D::loadMatrix(); }
u32* rendererStats() { return CMini3D::stats; }

u32 rendererPolyFlag() { return CMini3D::polyFlag; }
void rendererSetPolyFlag(u32 flags) { CMini3D::polyFlag = flags; }
int rendererBlendFlag() { return CMini3D::blendFlag; }
void rendererSetBlendFlag(int on) { CMini3D::blendFlag = on; }
int rendererFogFlag() { return CMini3D::fogFlag; }
int rendererUseLighting() { return CMini3D::useLighting; }
u32 rendererConstantColor() { return CMini3D::constantColorARGB; }
void rendererSetConstantColor(u32 argb) { CMini3D::setARGB(argb); }
void rendererSetConstantColor(float a, float r, float g, float b) { CMini3D::setARGB(a, r, g, b); }
void rendererGetConstantColor(float* a, float* r, float* g, float* b) { CMini3D::getARGB(a, r, g, b); }
float rendererNext2DZ() { return CMini3D::getNext2DZ(); }
void rendererSetWideScreenFlag(int flag) { CMini3D::wideScreenFlag = flag; }

bool rendererLightActive(int light) { return CMini3D::isLightActive(light); }
CVector rendererLightVector(int light) { return CMini3D::getLightVector(light); }
const float* rendererOmniPosObjectSpace() { return &CMini3D::getOmniPosObjectSpace()->x; }
const float* rendererObjectToLightMatrixWithProjection() { return CMini3D::getObjectToLightMatrixWithProjection(); }

const CWiiBoneXForm* rendererBoneList() { return CMini3D::theBoneList; }
int rendererBoneCount() { return CMini3D::theBoneCount; }
u32 rendererBoneCacheID() { return CMini3D::boneCacheID; }
void* rendererTempVertexBuffer() { return CMini3D::tempVertexBuffer; }

void rendererInvalidateTextureStage(int stage) { CMini3D::invalidateTextureStage(stage); }
void rendererInvalidateAllTextureStages() { CMini3D::invalidateAllTextureStages(); }
void rendererSetDefaultMaterialStates() { CMini3D::setDefaultMaterialStates(); }

void rendererBeginScene() { CMini3D::beginScene(); }
void rendererEndScene() { CMini3D::endScene(); }
void rendererFinishDMA() { CMini3D::finishDMA(); }
void rendererToggle() { CMini3D::toggle(); }
bool rendererIdleCheckOnToggle() { return CMini3D::idleCheckOnToggle; }

static_assert((int)CMini3D::kMaxBones == (int)kRendererMaxBones, "the back end caps palettes at the renderer's size");
