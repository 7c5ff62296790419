// Shared insides of the GX stand-in: the recorded state, the EFB and the
// entry points between its files. Only src/console/gx_*.cpp include it.
#pragma once

#include "console/gx.h"
#include "console/gx_state.h"

// One vertex after the vertex loader: every attribute as floats, whatever the
// format it arrived in.
struct SGXVertex {
    u8  pnMtxIdx;
    u8  texMtxIdx[8];
    f32 pos[3];
    f32 nrm[9];          // normal, binormal, tangent
    f32 clr[2][4];       // 0..1
    f32 tex[8][2];
};

extern SGXState    gGX;
extern SGXCounters gGXCounters;

// The EFB, kGXEfbMaxWidth × kGXEfbMaxHeight.
extern u8  gGXEfbColor[kGXEfbMaxHeight][kGXEfbMaxWidth][4];
extern u32 gGXEfbDepth[kGXEfbMaxHeight][kGXEfbMaxWidth];

// Resets the state to the power-on defaults (GXInit).
void gxResetState();
// Clears the vertex assembly (GXInit, and after a damaged primitive).
void gxResetVertexLoader();

// Draws one primitive of complete vertices (gx_raster.cpp).
void gxDrawPrimitive(u8 primitive, const SGXVertex* vertices, int count);

// Samples texture map `map` at (s, t) in texels-normalised coordinates with
// the level of detail `lod` (0 the top level); RGBA out, 0..255.
void gxSampleTexture(int map, f32 s, f32 t, f32 lod, u8 out[4]);
// False when the level of detail cannot change what a map's samples give
// (one level, the same filter both ways), so it need not be worked out.
bool gxTextureLodMatters(int map);
// The size of the texture loaded in a map (0 × 0 when none).
void gxTextureSize(int map, int* width, int* height);
// Every loaded map reads its texels again at its next use.
void gxInvalidateDecodedTextures();
