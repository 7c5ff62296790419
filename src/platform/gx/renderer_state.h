// What the GX back end and the platform's own screens ask of the immediate
// renderer (CMini3D) above them: the state the back end reads at each draw
// (the current transform, the parts of the polygon flag word, the constant
// colour, the lights, the bone palette), the statistics it adds to, and the
// few renderer operations it calls back.
//
// Seam: declared here, below the renderer, and defined by the renderer
// (render/resources/mini3d_backend.cpp), the way the core's system.h is
// defined by the platform layer. The back end and the screens never include
// from the renderer; every program links both.
#pragma once

#include "console/types.h"
#include "core/math/vector.h"
#include "platform/gx/apidll_table.h"

// ---- Transform ------------------------------------------------------------------------
// The transform stack's current entry.
const ViewStackEntry* rendererCurrentView();
// Sends the current entry through the table's setTransform slot when it
// changed since it was last sent (and the back end is started).
void rendererLoadMatrix();

// ---- Per-frame statistics -----------------------------------------------------------------
// Five counters cleared at every flip: [0] polygons, [1] vertices, [2] draw
// calls or render packets, [3] texture selects, [4] texels selected.
u32* rendererStats();

// ---- Polygon flags, colour and the lighting switch --------------------------------------
u32  rendererPolyFlag();             // 0x40 depth test, 0x80 depth write
void rendererSetPolyFlag(u32 flags);
int  rendererBlendFlag();
void rendererSetBlendFlag(int on);
int  rendererFogFlag();
int  rendererUseLighting();
u32  rendererConstantColor();        // 0xAARRGGBB
// Both setters store the colour in the renderer and send it to the back end.
void rendererSetConstantColor(u32 argb);
void rendererSetConstantColor(float a, float r, float g, float b);
void rendererGetConstantColor(float* a, float* r, float* g, float* b);
// The depth of the next 2D primitive: each call lowers it a step, not below
// the near plane; the flip resets it.
float rendererNext2DZ();
// The display aspect: 0 4:3, 1 16:9, 2 the 1.2:1 mode. The back end's set-up
// writes 0.
void rendererSetWideScreenFlag(int flag);

// ---- Lights ------------------------------------------------------------------------------
// Lights 0-7; a light is active while its direction is not zero. An index
// outside 0-7 is fatal.
bool rendererLightActive(int light);
// The light's direction (the way the light travels) in the current object's
// frame; its length is the light's intensity.
CVector rendererLightVector(int light);
// Three floats: the omni light's position in the current object's frame.
const float* rendererOmniPosObjectSpace();
// 16 floats row by row (row vectors): object space to the projected light.
const float* rendererObjectToLightMatrixWithProjection();

// ---- Skinning ---------------------------------------------------------------------------------
enum { kRendererMaxBones = 200 };
const CWiiBoneXForm* rendererBoneList();
int  rendererBoneCount();
// The key under which this frame's skinned results are cached; 0 caches nothing.
u32  rendererBoneCacheID();
// Scratch memory of 0x40000 bytes (8192 skinned vertices of 24 bytes and more).
void* rendererTempVertexBuffer();

// ---- Texture stages and material ------------------------------------------------------------
// The renderer forgets which texture it believes a stage holds (one stage,
// or all), so that its next select reaches the back end.
void rendererInvalidateTextureStage(int stage);
void rendererInvalidateAllTextureStages();
// Alpha reference 0, stage 0 repeating without a texture transform, the
// material stages disabled, no material.
void rendererSetDefaultMaterialStates();

// ---- Frame (the platform's screens) --------------------------------------------------------------
void rendererBeginScene();
void rendererEndScene();
void rendererFinishDMA();
// The renderer's frame flip.
void rendererToggle();
// Whether the flip runs the platform housekeeping (idleCheck) itself.
bool rendererIdleCheckOnToggle();
