// What the GX back end and the platform's own screens ask of the immediate
// renderer (CMini3D) above them: the state the back end reads at each draw
// (the current transform, the parts of the polygon flag word, the constant
// colour, the lights, the bone palette), the statistics it adds to, and the
// few renderer operations it calls back.
//
// The renderer installs the table at start-up (installRenderSeams,
// render/render_seams.h); the functions below call through it, and drawing
// before it is installed is fatal.
#pragma once

#include "console/types.h"
#include "core/math/vector.h"
#include "core/seam.h"
#include "platform/gx/apidll_table.h"

enum { kRendererMaxBones = 200 };

struct SRendererCalls {
    // ---- Transform --------------------------------------------------------------------
    // The transform stack's current entry.
    const ViewStackEntry* (*currentView)();
    // Sends the current entry through the table's setTransform slot when it
    // changed since it was last sent (and the back end is started).
    void (*loadMatrix)();

    // ---- Per-frame statistics ---------------------------------------------------------
    // Five counters cleared at every flip: [0] polygons, [1] vertices, [2] draw
    // calls or render packets, [3] texture selects, [4] texels selected.
    u32* (*stats)();

    // ---- Polygon flags, colour and the lighting switch ----------------------------------
    u32 (*polyFlag)();                   // 0x40 depth test, 0x80 depth write
    void (*setPolyFlag)(u32 flags);
    int (*blendFlag)();
    void (*setBlendFlag)(int on);
    int (*fogFlag)();
    int (*useLighting)();
    u32 (*constantColor)();              // 0xAARRGGBB
    // Both setters store the colour in the renderer and send it to the back end.
    void (*setConstantColorARGB)(u32 argb);
    void (*setConstantColor)(float a, float r, float g, float b);
    void (*getConstantColor)(float* a, float* r, float* g, float* b);
    // The depth of the next 2D primitive: each call lowers it a step, not below
    // the near plane; the flip resets it.
    float (*next2DZ)();
    // The display aspect: 0 4:3, 1 16:9, 2 the 1.2:1 mode. The back end's set-up
    // writes 0.
    void (*setWideScreenFlag)(int flag);

    // ---- Lights -----------------------------------------------------------------------
    // Lights 0-7; a light is active while its direction is not zero. An index
    // outside 0-7 is fatal.
    bool (*lightActive)(int light);
    // The light's direction (the way the light travels) in the current object's
    // frame; its length is the light's intensity.
    CVector (*lightVector)(int light);
    // Three floats: the omni light's position in the current object's frame.
    const float* (*omniPosObjectSpace)();
    // 16 floats row by row (row vectors): object space to the projected light.
    const float* (*objectToLightMatrixWithProjection)();

    // ---- Skinning -----------------------------------------------------------------------
    // At most kRendererMaxBones.
    const CWiiBoneXForm* (*boneList)();
    int (*boneCount)();
    // The key under which this frame's skinned results are cached; 0 caches nothing.
    u32 (*boneCacheID)();
    // Scratch memory of 0x40000 bytes (8192 skinned vertices of 24 bytes and more).
    void* (*tempVertexBuffer)();

    // ---- Texture stages and material ------------------------------------------------------
    // The renderer forgets which texture it believes a stage holds (one stage,
    // or all), so that its next select reaches the back end.
    void (*invalidateTextureStage)(int stage);
    void (*invalidateAllTextureStages)();
    // Alpha reference 0, stage 0 repeating without a texture transform, the
    // material stages disabled, no material.
    void (*setDefaultMaterialStates)();

    // ---- Frame (the platform's screens) ----------------------------------------------------
    void (*beginScene)();
    void (*endScene)();
    void (*finishDMA)();
    // The renderer's frame flip.
    void (*toggle)();
    // Whether the flip runs the platform housekeeping (idleCheck) itself.
    bool (*idleCheckOnToggle)();
};

extern TSeam<const SRendererCalls> gRendererCalls;

inline const ViewStackEntry* rendererCurrentView() { return gRendererCalls->currentView(); }
inline void rendererLoadMatrix() { gRendererCalls->loadMatrix(); }
inline u32* rendererStats() { return gRendererCalls->stats(); }
inline u32 rendererPolyFlag() { return gRendererCalls->polyFlag(); }
inline void rendererSetPolyFlag(u32 flags) { gRendererCalls->setPolyFlag(flags); }
inline int rendererBlendFlag() { return gRendererCalls->blendFlag(); }
inline void rendererSetBlendFlag(int on) { gRendererCalls->setBlendFlag(on); }
inline int rendererFogFlag() { return gRendererCalls->fogFlag(); }
inline int rendererUseLighting() { return gRendererCalls->useLighting(); }
inline u32 rendererConstantColor() { return gRendererCalls->constantColor(); }
inline void rendererSetConstantColor(u32 argb) { gRendererCalls->setConstantColorARGB(argb); }
inline void rendererSetConstantColor(float a, float r, float g, float b) { gRendererCalls->setConstantColor(a, r, g, b); }
inline void rendererGetConstantColor(float* a, float* r, float* g, float* b) { gRendererCalls->getConstantColor(a, r, g, b); }
inline float rendererNext2DZ() { return gRendererCalls->next2DZ(); }
inline void rendererSetWideScreenFlag(int flag) { gRendererCalls->setWideScreenFlag(flag); }
inline bool rendererLightActive(int light) { return gRendererCalls->lightActive(light); }
inline CVector rendererLightVector(int light) { return gRendererCalls->lightVector(light); }
inline const float* rendererOmniPosObjectSpace() { return gRendererCalls->omniPosObjectSpace(); }
inline const float* rendererObjectToLightMatrixWithProjection() { return gRendererCalls->objectToLightMatrixWithProjection(); }
inline const CWiiBoneXForm* rendererBoneList() { return gRendererCalls->boneList(); }
inline int rendererBoneCount() { return gRendererCalls->boneCount(); }
inline u32 rendererBoneCacheID() { return gRendererCalls->boneCacheID(); }
inline void* rendererTempVertexBuffer() { return gRendererCalls->tempVertexBuffer(); }
inline void rendererInvalidateTextureStage(int stage) { gRendererCalls->invalidateTextureStage(stage); }
inline void rendererInvalidateAllTextureStages() { gRendererCalls->invalidateAllTextureStages(); }
inline void rendererSetDefaultMaterialStates() { gRendererCalls->setDefaultMaterialStates(); }
inline void rendererBeginScene() { gRendererCalls->beginScene(); }
inline void rendererEndScene() { gRendererCalls->endScene(); }
inline void rendererFinishDMA() { gRendererCalls->finishDMA(); }
inline void rendererToggle() { gRendererCalls->toggle(); }
inline bool rendererIdleCheckOnToggle() { return gRendererCalls->idleCheckOnToggle(); }
