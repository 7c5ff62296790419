// The host's view of the GX stand-in: all state exactly as the
// last call set it, the embedded frame buffer, the pictures of the display
// copies, and counters of what was drawn. Tests and the host's frame writer
// read it; of the engine, only the heaps call it (gxAwaitRelease).
#pragma once

#include <stddef.h>

#include "console/gx.h"

struct SGXTevStage {
    u8 texCoord;          // GXTexCoordID
    u16 texMap;           // GXTexMapID (GX_TEXMAP_NULL: no texture)
    u8 channel;           // GXChannelID
    u8 colorIn[4];        // GXTevColorArg a, b, c, d
    u8 alphaIn[4];        // GXTevAlphaArg a, b, c, d
    u8 colorOp, colorBias, colorScale, colorClamp, colorOut;
    u8 alphaOp, alphaBias, alphaScale, alphaClamp, alphaOut;
    u8 kColorSel, kAlphaSel;
    u8 rasSwap, texSwap;
    // Indirect texturing of this stage.
    u8 indStage, indFormat, indBias, indMatrix, indWrapS, indWrapT, indAddPrev, indUtcLod, indAlphaSel;
};

struct SGXTexGen {
    u8 type;              // GXTexGenType
    u8 src;               // GXTexGenSrc
    u32 mtx;              // GXTexMtx
    u8 normalize;
    u32 postMtx;          // GXPTTexMtx
};

struct SGXChannel {
    u8 enable;
    u8 ambSrc, matSrc;    // GXColorSrc
    u32 lightMask;
    u8 diffuseFn, attnFn;
};

struct SGXVtxAttrFmt {
    u8 count;             // GXCompCnt
    u8 type;              // GXCompType
    u8 frac;
};

struct SGXArray {
    const void* base;
    u8 stride;
    const void* limit;    // null: unchecked
};

struct SGXState {
    // Vertex description.
    u8 vtxDesc[GX_VA_MAX_ATTR];                      // GXAttrType per GXAttr
    SGXVtxAttrFmt vtxAttrFmt[GX_MAX_VTXFMT][GX_VA_MAX_ATTR];
    SGXArray arrays[GX_VA_MAX_ATTR];

    // Matrix memory: 64 rows of position/texture matrices (GXPosNrmMtx and
    // GXTexMtx are row indices), 32 normal matrix slots, 64 post-transform rows.
    f32 posTexMtxMem[64][4];
    f32 nrmMtxMem[10][3][3];                         // by GXPosNrmMtx / 3
    f32 postMtxMem[64][4];
    u32 currentMtx;                                  // GXPosNrmMtx
    Mtx44 projection;
    u8 projectionType;                               // GXProjectionType

    f32 viewport[6];                                 // left, top, width, height, near, far
    u32 viewportField;                               // jitter field, or ~0u for no jitter
    u32 scissor[4];                                  // left, top, width, height
    s32 scissorOffset[2];
    u8 clipMode, cullMode;
    u8 lineWidth, lineTexOffset, pointSize, pointTexOffset;

    // Lighting.
    GXLightObj lights[8];                            // as loaded, by light number
    u8 numChans;
    SGXChannel chanCtrl[4];                          // GX_COLOR0, GX_COLOR1, GX_ALPHA0, GX_ALPHA1
    GXColor ambColor[2], matColor[2];                // by channel pair 0 / 1

    // Textures.
    GXTexObj texMaps[GX_MAX_TEXMAP];                 // as loaded
    u8 texMapLoaded[GX_MAX_TEXMAP];
    GXTlutObj tluts[GX_MAX_TLUT];                    // as loaded
    u8 tlutLoaded[GX_MAX_TLUT];
    u8 numTexGens;
    SGXTexGen texGens[GX_MAX_TEXCOORD];

    // TEV.
    u8 numTevStages;
    SGXTevStage tev[GX_MAX_TEVSTAGE];
    GXColorS10 tevRegs[4];                           // by GXTevRegID
    GXColor kColors[GX_MAX_KCOLOR];
    u8 swapTable[GX_MAX_TEVSWAP][4];                 // GXTevColorChan for r, g, b, a
    u8 numIndStages;
    u8 indTexOrder[GX_MAX_INDTEXSTAGE][2];           // coordinate, map
    u8 indTexScale[GX_MAX_INDTEXSTAGE][2];
    f32 indMtx[3][2][3];
    s8 indMtxScale[3];

    // Pixel engine.
    u8 fogType;
    f32 fogStartZ, fogEndZ, fogNearZ, fogFarZ;
    GXColor fogColor;
    u8 blendMode, blendSrc, blendDst, logicOp;
    u8 alphaComp0, alphaRef0, alphaOp, alphaComp1, alphaRef1;
    u8 zEnable, zFunc, zUpdate;
    u8 zCompBeforeTex;
    u8 colorUpdate, alphaUpdate;
    u8 dstAlphaEnable, dstAlpha;
    u8 dither;
    u8 pixelFmt, zFmt;

    // Copies.
    GXColor copyClearColor;
    u32 copyClearZ;
    u8 copyAA, copyVFilterOn;
    u8 copySamplePattern[12][2];
    u8 copyVFilter[7];
    u16 dispCopySrc[4];                              // left, top, width, height
    u16 dispCopyDst[2];                              // width, height
    f32 dispCopyYScale;
    u8 dispCopyGamma;
    u32 dispCopyFrame2Field;
    u8 copyClamp;
    u16 texCopySrc[4];
    u16 texCopyDst[2];
    u32 texCopyFormat;
    u8 texCopyMipmap;

    // Synchronisation and callbacks.
    GXFifoObj fifo;
    GXBreakPtCallback breakPtCallback;
    GXDrawSyncCallback drawSyncCallback;
    u16 drawSyncToken;
};

// What has been drawn since GXInit (or gxResetCounters).
struct SGXCounters {
    u32 primitives;        // GXBegin / display-list primitives drawn
    u32 vertices;          // vertices received
    u32 triangles;         // triangles set up (after primitives are split)
    u32 trianglesCulled;   // culled by the cull mode or zero area
    u32 pixelsWritten;     // pixels that passed every test
    u32 displayLists;      // GXCallDisplayList calls
    u32 dispCopies;        // GXCopyDisp calls
    u32 texCopies;         // GXCopyTex calls
    u32 flushes;           // GXFlush calls
    u32 drawDones;         // GXDrawDone calls
    u32 badData;           // refusals: bad vertex counts, indices outside arrays, damaged display lists
    u32 vtxCacheInvalidations;
    u32 texInvalidations;
    u32 fillsLeftOut;      // triangles of a one-colour fill drawn as one with a later fill of the same pixels
    u32 texDecodes;        // maps' images decoded, whole or their changed tiles, for want of a kept one of their bytes
    u32 depthOnly;         // triangles, or strips of their tiles, drawn as a depth test alone: they change no pixel
};

// The EFB: 640 × 528 pixels at most (the console's largest), kept as RGBA
// bytes and 24-bit depth. Pixels outside the current pixel format's channels
// are kept as written (alpha is 255 without an alpha channel).
enum { kGXEfbMaxWidth = 640, kGXEfbMaxHeight = 528 };

// A picture made by a display copy: RGBA bytes, width × height.
struct SGXPicture {
    int width, height;
    const u8* rgba;        // null when there is none
    u32 copyNumber;        // which GXCopyDisp made it (1 = the first)
};

const SGXState& gxState();
// The counters of everything drawn so far (queued drawing is finished first).
const SGXCounters& gxCounters();
// The display copies made so far (counters().dispCopies), without waiting
// for queued drawing.
u32 gxDisplayCopies();
void gxResetCounters();

// Waits until no queued copy still writes, and no queued draw still reads,
// any of the bytes p .. p + bytes - 1. The console's program frees such
// memory only after GXDrawDone; the heaps call this before they take a block
// back, so that a program that does not wait frees nothing still in use.
// Any thread may call it; it costs two loads when no queued command uses
// memory near the block.
void gxAwaitRelease(const void* p, size_t bytes);

// Host threads that rasterise: 0 (the default) uses one for each CPU the
// process may use (its affinity mask, asked again at each call), at most
// 16. The pictures are the same with any number.
void gxSetRasterThreads(int count);
int  gxRasterThreads();

// Primitives of the pictures before frame `frame` (the run's frame numbers,
// hostFrameCount's; 0, the default, draws every one) are dropped before
// their vertices are transformed: nothing else changes, the game's state,
// its sound and the display copies go on, and the frames from `frame` on
// are drawn as always. A run that keeps only late frames reaches them
// sooner; the copies before show what the clears left.
void gxSetDrawFrom(int frame);
// In the same way, only the pictures of the `frames` frames up to each
// frame the run writes (console/frame_writer.h) are drawn (0, the default:
// every one): a run kept for a few stops draws a few pictures before each,
// for what a picture takes over from the one before it.
void gxSetDrawNear(int frames);

// The EFB pixel at (x, y): colour as RGBA, depth 0 .. 0xFFFFFF.
GXColor gxEfbColor(int x, int y);
u32     gxEfbDepth(int x, int y);
// Puts one EFB pixel directly (tests, and the screens that poke pixels).
void    gxEfbPoke(int x, int y, GXColor color, u32 depth);

// The picture of the last display copy into this XFB address; the latest
// copy when xfb is null.
SGXPicture gxDisplayPicture(const void* xfb);

// Display copies with the copy for hosts with AVX2 (where the host has it)
// or the other; answers whether the wide one is now in use. Only between
// copies.
bool gxDisplayCopyUseWide(bool wide);

// Texture copies with the copy for hosts with AVX2 (where the host has it)
// or the other; answers whether the wide one is now in use. Only between
// copies.
bool gxTexCopyUseWide(bool wide);

// Puts a picture on the display without a copy, as the fatal screen writes
// the frame buffer itself: until the next display copy it is the latest
// picture (numbered as the next copy would be). rgba stays the caller's
// and must outlive its showing.
void gxShowPicture(const u8* rgba, int width, int height);

// Called after each display copy with its picture (the host's frame writer
// hooks in here); one hook, null removes it.
typedef void (*GXDisplayCopyHook)(const SGXPicture& picture);
void gxSetDisplayCopyHook(GXDisplayCopyHook hook);

// Decodes a texture of the console's layout into RGBA bytes (width × height
// of the level), with the palette for colour-indexed formats. Answers false
// for a format it does not know.
bool gxDecodeTexture(const void* image, u32 format, int width, int height,
                     const void* tlut, u32 tlutFormat, int tlutEntries, u8* rgbaOut);

// Encodes RGBA pixels (and depth, for the Z formats; may be null) into the
// console's tiled layout of a non-indexed, uncompressed texture or copy
// format: the inverse of gxDecodeTexture. dest holds gxTexLevelSize bytes.
void gxEncodeTexture(u8* dest, u32 format, int width, int height, const u8* rgba, const u32* depth);
// Bytes of one level of a texture in the tiled layout (0 for an unknown format).
u32  gxTexLevelSize(u32 format, int width, int height);
