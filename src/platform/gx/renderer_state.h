// The immediate renderer's state as the GX back end and the platform's own
// screens read it: calls through the renderer's table (gRendererCalls,
// platform/platform_hooks.h), which has no default: drawing before the
// renderer installs it is fatal.
#pragma once

#include "platform/platform_hooks.h"

// Like the other wrappers here, this goes through gRendererCalls on each call and keeps no copy,
// so it must not run before the renderer has installed its table.
inline const ViewStackEntry* rendererCurrentView() { return gRendererCalls->currentView(); }
inline void rendererLoadMatrix() { gRendererCalls->loadMatrix(); }
// Returns a pointer so that callers can add to the counters in place: renderQuad adds 2 to word 0
// and 4 to word 1 for one quad.
inline u32* rendererStats() { return gRendererCalls->stats(); }
inline u32 rendererPolyFlag() { return gRendererCalls->polyFlag(); }
inline void rendererSetPolyFlag(u32 flags) { gRendererCalls->setPolyFlag(flags); }
inline int rendererBlendFlag() { return gRendererCalls->blendFlag(); }
inline void rendererSetBlendFlag(int on) { gRendererCalls->setBlendFlag(on); }
inline int rendererFogFlag() { return gRendererCalls->fogFlag(); }
// APIDLLclear turns the back end's lighting off for its quad and reads this afterwards to put the
// renderer's choice back.
inline int rendererUseLighting() { return gRendererCalls->useLighting(); }
inline u32 rendererConstantColor() { return gRendererCalls->constantColor(); }
// APIDLLclear passes rendererConstantColor() back through this to replace the clear colour it left
// in the back end.
inline void rendererSetConstantColor(u32 argb) { gRendererCalls->setConstantColorARGB(argb); }
// Alpha comes first here and in the getter below, matching the byte order of the packed form;
// passing red first would shift the channels without a compile error.
inline void rendererSetConstantColor(float a, float r, float g, float b) { gRendererCalls->setConstantColor(a, r, g, b); }
inline void rendererGetConstantColor(float* a, float* r, float* g, float* b) { gRendererCalls->getConstantColor(a, r, g, b); }
inline float rendererNext2DZ() { return gRendererCalls->next2DZ(); }
// setupGX sets this to 0, so a re-initialisation drops an earlier wide-screen setting.
inline void rendererSetWideScreenFlag(int flag) { gRendererCalls->setWideScreenFlag(flag); }
inline bool rendererLightActive(int light) { return gRendererCalls->lightActive(light); }
inline CVector rendererLightVector(int light) { return gRendererCalls->lightVector(light); }
inline const float* rendererOmniPosObjectSpace() { return gRendererCalls->omniPosObjectSpace(); }
inline const float* rendererObjectToLightMatrixWithProjection() { return gRendererCalls->objectToLightMatrixWithProjection(); }
inline const CWiiBoneXForm* rendererBoneList() { return gRendererCalls->boneList(); }
inline int rendererBoneCount() { return gRendererCalls->boneCount(); }
inline u32 rendererBoneCacheID() { return gRendererCalls->boneCacheID(); }
inline void* rendererTempVertexBuffer() { return gRendererCalls->tempVertexBuffer(); }
// setupGX calls this for stage 0 after it has reset the back end's own stage tables, so that both
// sides forget what was bound.
inline void rendererInvalidateTextureStage(int stage) { gRendererCalls->invalidateTextureStage(stage); }
inline void rendererInvalidateAllTextureStages() { gRendererCalls->invalidateAllTextureStages(); }
inline void rendererSetDefaultMaterialStates() { gRendererCalls->setDefaultMaterialStates(); }
inline void rendererBeginScene() { gRendererCalls->beginScene(); }
inline void rendererEndScene() { gRendererCalls->endScene(); }
inline void rendererFinishDMA() { gRendererCalls->finishDMA(); }
inline void rendererToggle() { gRendererCalls->toggle(); }
inline bool rendererIdleCheckOnToggle() { return gRendererCalls->idleCheckOnToggle(); }
