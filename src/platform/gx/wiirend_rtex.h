// The render-texture pool of the GX back end: the records, the slot of each
// role and the shared image block. Only platform/gx and its tests include it.
#pragma once

#include "platform/gx/wiirend_internal.h"

enum {
    kMaxRenderTextures = 16,
    // The back end's own slots after the user textures: frame-buffer save,
    // back buffer, post-effects colour, half, quarter, depth, depth-to-blur.
    kSystemRenderTextures = 7,
    kMaxUserRenderTextures = kMaxRenderTextures - kSystemRenderTextures,
    kDepthToBlurWidth = 1024,
    kDepthToBlurHeight = 4,
};

extern CGXTexture renderTextureList[kMaxRenderTextures];
extern int renderTextureCount;
// Slot of each role, -1 when absent.
extern int curRenderTextureSlot;   // (wiirend.cpp) the user texture being drawn into
extern int frameBufferSaveTextureSlot;
extern int backBufferAsRenderTexture;
extern int postFxColorRenderTexture;
extern int postFxHalfSizeColorRenderTexture;
extern int postFxQuarterSizeColorRenderTexture;
extern int postFxDepthRenderTexture;
extern int depthToBlurAmountRenderTexture;
extern u8* renderTexturePoolPtr;
// The bytes of the user and the system parts, and of the frame-buffer save.
extern int renderTextureUserSize, renderTextureSystemSize, renderTextureSaveSize;

// Fills the depth-to-blur table from the projection and the depth-of-field
// distances (done by the end of the oversize mode when depth of field is on).
void fillDepthToBlurTexture();

extern ProfileTag gTagEndRenderToTexture, gTagEndOversize, gTagEndOversizeBlur, gTagEndOversizeTile,
    gTagEndOversizeDepth, gTagEndOversizeColor, gTagEndOversizeHalf, gTagEndOversizeQuarter;
