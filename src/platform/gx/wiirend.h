// The GX back end: every drawing operation of the immediate renderer carried
// out on the console's graphics processor. The renderer reaches these entry
// points through the function table (platform/gx/apidll_table.h) and gives the
// back end what it reads of the renderer's state through renderer_state.h;
// the platform screens, the film player and the scene's post-processing call
// a few of them directly. Operations answer 1 when done and 0 (or -1) when
// refused.
#pragma once

#include "console/types.h"
#include "platform/gx/apidll_table.h"

struct GXRenderModeObj;
struct SGCPacketHeader;

// ---- Start-up, frame flip and screen --------------------------------------------
int  setupScreen();                       // the program entry's start-up step
int  APIDLLinit(char* errorText);         // the text is not written: start-up cannot fail softly
int  APIDLLinitCard(int videoCard, const SInitCardInfo* info, char* errorText);
int  APIDLLkill();
int  APIDLLtoggle();
int  APIDLLbeginScene();
int  APIDLLendScene();
int  APIDLLfinishDMA();
int  APIDLLclear(int flags, u32 argb);
void setQuickClear(bool on);
bool getQuickClear();
int  wiiReInit(bool full);
GXRenderModeObj* getGXRenderModeObj();
// A screen-space quad in logical units at depth z; texture may be null.
class CGXTexture;
void renderQuad(float x0, float y0, float x1, float y1, float z, float s0, float t0, float s1, float t1,
                CGXTexture* texture);

extern int  enableVSync;                 // the flip waits for the retrace
extern bool gLockTo30Hz;                 // and for a second one when the frame came early
extern int  currentFrameNumber;
extern bool forceStateChanges;           // the next draw re-sends every state

// Operations this console does not implement: each prints its name.
int  APIDLLlockFrame();
int  APIDLLunlockFrame();
int  APIDLLcreateDynamicMeshBasis();
int  APIDLLrenderDynamicMeshBasis();
int  APIDLLpolyListStencil();
void APIDLLsetMatrixPalette();
int  APIDLLdotListD3DL();
int  APIDLLdotListD3DTL();
int  APIDLLlineListD3DTL(const void* vertices, int vertexCount, int flags, int strip);
int  APIDLLsetFillMode(int fillMode);
int  APIDLLdrawPixels();
int  APIDLLbeginCubeMapRender();
int  APIDLLendCubeMapRender();
int  APIDLLselectCubeTexture();
int  APIDLLbeginShadowMapRender();
int  APIDLLendShadowMapRender();
int  APIDLLselectShadowMapTexture();
int  APIDLLsetStencilEnable();
int  APIDLLsetStencilPass();
int  APIDLLsetStencilFunc();
int  APIDLLallocVertexBuffer();
int  APIDLLfreeVertexBuffer();
int  APIDLLunregisterVertexBuffer();
int  APIDLLallocIndexBuffer();
int  APIDLLfreeIndexBuffer();
int  APIDLLunregisterIndexBuffer();
int  APIDLLsetWaterConstants();
int  APIDLLgetVertexBuffer();
int  APIDLLgetIndexBuffer();

// ---- Transforms, viewport, projection and lights --------------------------------
int  APIDLLsetTransform(const ViewStackEntry* view);
int  APIDLLsetViewport(int x, int y, int width, int height);
int  APIDLLsetProjection(int mode, float xScale, float yScale, float zNear, float zFar);   // 1 orthographic
int  APIDLLsetAmbientLightColor(float r, float g, float b);
int  APIDLLsetConstantColor(float a, float r, float g, float b);
int  APIDLLsetLightColor(int index, float r, float g, float b);   // 0 for an index of 8 or more
int  APIDLLsetMaxSpecularPower(float power);
int  APIDLLsetOmniLight(float radius, float r, float g, float b);

// ---- Textures ----------------------------------------------------------------------
int  APIDLLallocateTexture(const SAPITextureFormat* format, int noMemory);
int  APIDLLuploadTexture(int slot, const SAPITexture* texture);
int  APIDLLregisterTexture(int slot, void* data);
int  APIDLLunregisterTexture(int slot);
int  APIDLLfreeTexture(int slot);
int  APIDLLresetTextureCache();

// ---- Render textures and the oversize frame buffer (wiirend_rtex.cpp) -------------------
// Builds the render-texture pool from gSpecialTextures: the user render
// textures, then the back end's own; 0 (nothing built) when the user
// textures do not fit the table or a size is out of range.
int  APIDLLcreateSpecialTextures();
int  APIDLLfreeSpecialTextures();
// Slots are user render textures (0 .. count - 1); others answer 0.
int  APIDLLselectRenderTexture(int slot, int stage);
// flags: bit 0 depth wanted, bit 1 keep the texture's contents as the
// background. Without bit 0 nothing tests or writes depth until the end,
// so that a pass drawn into the corner in the middle of a scene leaves the
// scene's depth there. With it the pass tests and writes the corner's depth
// and clears it itself (the level's clear does); the end leaves the
// corner's depth at the far plane, for the scene drawn after.
int  APIDLLbeginRenderToTexture(int slot, int flags);
int  APIDLLendRenderToTexture();
// A rectangle of the virtual screen, scaled into the render texture; the
// blend mode is not read.
int  APIDLLcopyBackBufferToRenderTexture(int slot, float x0, float y0, float x1, float y1, int blendMode);
// The main scene is drawn into a 640 x 528 EFB between these; the end copies
// it out and draws it back into the normal frame, blurred by depth when
// gWiiRendDOFStrength is above 0.
void wiiRendBeginOversizeEFBMode();
void wiiRendEndOversizeEFBMode();
extern float gWiiRendDOFStrength;     // 0 = no depth of field
// How the planar-reflection stage (33) maps a point: set, as seen from the
// eye mirrored left to right (a reflection drawn from a mirrored camera);
// clear, where the eye sees it (a copy of the screen). Disabling the stage
// sets it; whoever draws with the stage says which it wants.
extern bool gUsePlanarReflectionUVMapping;
extern float gWiiRendDOFNearBlurry, gWiiRendDOFNearFocus, gWiiRendDOFFarFocus, gWiiRendDOFFarBlurry;
class CInStream;
struct SAsyncLoadRequest;
// Reads a pre-converted texture's data (palette first, then every level) from
// the stream and uploads it into the slot.
void loadOptimizedTextureGC(int slot, const SAPITexture* texture, CInStream& stream, int format);
// The same around an asynchronous load, in two calls. Called with a request
// without a buffer, it allocates one for the data and sets the request's
// buffer and length (the caller sets the rest and submits it); nothing is set
// for a format without such data. Called from the completion callback with the
// finished request, it uploads the data and frees the buffer, which the caller
// must not use again; a request whose length is not the data's is refused.
// Both calls take the same slot, description and format.
void loadOptimizedTextureGC(int slot, const SAPITexture* texture, SAsyncLoadRequest& request, int format);
// Bytes of a pre-converted texture's stream data (palette first, then every level).
int  optimizedTextureDataSize(const SAPITextureFormat& format, int type);

int  APIDLLselectTexture(int slot, int stage);
int  APIDLLdisableTextureStage(int stage);
// Null selects no material.
int  APIDLLselectMaterial(const SMaterialRenderInfo* material);
int  APIDLLsetTextureTransform(const float* matrix, int index);
int  APIDLLsetClut(int count, int second, const u32* colours);
int  APIDLLsetMemoryTextureInPlace(int first, void* image, int width, int height);
// Makes a glyph sheet of the console's ROM font the stage-0 texture: the
// sheet's size and GX texture format as its font header gives them.
void selectSystemFont(void* sheet, u16 sheetWidth, u16 sheetHeight, u32 sheetFormat, int map);
int  APIDLLdrawSprite(const int* screenRect, const int* textureRect, int third, int flags);
int  APIDLLdrawSpriteFloat(const float* source, const float* destination, int flags);

// ---- Render states -------------------------------------------------------------------
int  APIDLLsetSrcBlend(int code);
int  APIDLLsetDestBlend(int code);
int  APIDLLsetZCmpFunc(int code);
int  APIDLLsetAlphaRef(int ref);
int  APIDLLenableCulling(int mode);
int  APIDLLenableClipping(int on);
int  APIDLLsetTextureClamp(int flags, int stage);
int  APIDLLsetFog(float r, float g, float b, float fogMin, float fogMax, float fogMaxValue);
int  APIDLLenableLighting(int on);
int  APIDLLsetMultiTextureBlend(int mode);
int  APIDLLsetGlow(float glow);
int  APIDLLsetOpacity(float alpha);
int  APIDLLsetColorWriteEnable(int mask);
int  APIDLLinvalidateTextureStage(int stage);

// ---- Primitives ------------------------------------------------------------------------
int  APIDLLpolyList(const CVertexDesc* desc, const void* vertices, int vertexCount, const u16* indices,
                    int faceCount, int flags);
int  APIDLLpolyListV(const void* vertices, int vertexCount, const u16* indices, int faceCount, int flags);
int  APIDLLpolyListD3DL(const void* vertices, int vertexCount, const u16* indices, int faceCount, int flags);
int  APIDLLpolyListD3DTL(const void* vertices, int vertexCount, const u16* indices, int faceCount, int flags);
int  APIDLLpolyListBasis(const void* vertices, int vertexCount, const u16* indices, int faceCount, int flags);
int  APIDLLtriList(const CVertexDesc* desc, const void* vertices, int vertexCount, int flags);
int  APIDLLquadList(const CVertexDesc* desc, const void* vertices, int vertexCount, int flags);
int  APIDLLlineListD3DL(const void* vertices, int vertexCount, int flags, int strip);
int  APIDLLsetLineThickness(float width);
// A skinned packet. dataSize is the size of the packet's whole data block (the
// header onwards): every offset, count, bone and index the data names is
// checked against it, the vertex count and the bone count before use, and a
// packet that fails is not drawn.
int  APIDLLpolyListGCBoneVertex(const SGCPacketHeader* header, int vertexCount, const void* indices,
                                int faceCount, const CWiiBoneXForm* bones, int boneCount, int flags,
                                int dataSize);

// A render packet as the back end draws it: the leading record of the
// renderer's CRenderPacket (geometry built offline, used in place).
struct SGCRenderPacket {
    enum {
        kMaxVertexCount = 27200,
        kMaxFaceCount = 27200,
        kSkinned = 4,          // the kind of a skinned packet
    };
    int kind;
    int vertexCount;
    int faceCount;
    const SGCPacketHeader* data;   // the data block, header first
    int dataSize;                  // bytes of the data block
    const u16* indices;
};
// Draws the packets with the renderer's current material, stages, lighting
// and flags, setting the render state once for each run of packets with the
// same vertex layout; null entries are passed over and packets above the size
// limits are skipped with a warning. The renderer's transform is sent first,
// also for an empty list.
void wiiRendRenderPacketList(const SGCRenderPacket* const* packets, int count);
