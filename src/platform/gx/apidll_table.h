// The back-end function table: the contract between the immediate renderer
// above (render/resources: CMini3D) and the GX back end below (wiirend*). One
// global function pointer per back-end operation; the renderer's loadDLL fills
// them with the back end's APIDLL entry points and unloadDLL empties them. A
// null pointer means the operation is not available and the renderer skips
// the call. The records both sides exchange (texture formats, the view record,
// bone matrices) are declared here, once, with the screen size both share.
//
// Seam: declared in the platform layer so that the back end never includes
// from the renderer; the renderer includes this and fills and calls it.
#pragma once

#include "console/types.h"
#include "core/math/vector.h"
#include "platform/gx/vertex_formats.h"

// ---- Records shared with the back end -----------------------------------------

// A texture's format: seven 32-bit words in this order. type is the engine's
// texture format code (ETextureType); mipLevels counts the levels below the
// top one. The last two words travel with the record and mean nothing here.
struct SAPITextureFormat {
    s32 type;
    s32 width;
    s32 height;
    s32 alphaKind;   // 1: cut-out transparency
    s32 mipLevels;
    f32 spareFloat;
    s32 spareInt;

    // Bytes the texture takes by the size rule of its type (texel bits and
    // palette, platform/gx/texture_formats.cpp); 0 for a type without one.
    int getMemorySizeInBytes() const;
    // No type has a level offset on this console: fatal "Unhandled texture
    // type" for the types the rule names, -1 for the others.
    int getMipLevelOffset(int level) const;
};

// A texture as the cache holds it: its format, then its texel planes and its
// palette (the leading fields of a texture cache slot).
struct SAPITexture {
    SAPITextureFormat format;
    u8* pixels;
    u8* opacityMap;
    u8* palette;
};

// One level of the renderer's transform stack.
struct ViewStackEntry {
    // Row-vector form; rows 0-2 the object-to-view rotation with column 0
    // scaled by the horizontal zoom and column 1 by the vertical zoom; row 3
    // the translation.
    float matrix[16];
    // The eye in the entry's object frame.
    CVector origin;
    // The same transform without the zoom: the model-view matrix the back end
    // loads (row-vector form, translation in row 3).
    float unscaledMatrix[16];
};

// One bone matrix: 3 x 4 floats row by row, column-vector form (rotation and
// translation), 48 bytes.
struct CWiiBoneXForm {
    float m[3][4];
};

// What the back end reads of a material when it is selected: its flags (bit
// 20 vertex colour, bit 19 vertex alpha, bit 16 foliage lighting), the emboss
// texel offset and the number of UV channels.
struct SMaterialRenderInfo {
    u32 flags;
    float embossTexelOffset;
    int uvChannels;
};

// What APIDLLinitCard is given.
struct SInitCardInfo {
    int pixx;
    int pixy;
    int bitsPerPixel;
    int windowed;
    void* window;
};

// ---- The table ------------------------------------------------------------------
// The slots in order, as X(result, name, parameters): slot "name" is the
// global pointer pAPIDLLname. A vertex list is (vertices, vertex count, 16-bit
// index list with three indices per triangle, triangle count, polygon flags).
// Notes on single slots: init's text holds 256 characters; the texture
// transform is 4 x 4 floats row by row of which the back end takes the first
// two rows, null resetting it (a negative index resets all three); drawSprite's
// rectangles are (x, y, width, height) and its third argument is passed
// through unread. Slots without parameters have no caller in the renderer.
#define APIDLL_VERTEX_LIST (const void* vertices, int vertexCount, const u16* indices, int faceCount, int flags)
#define APIDLL_SLOTS(X) \
    X(int, init, (char* errorText)) \
    X(int, kill, ()) \
    X(int, initCard, (int videoCard, const SInitCardInfo* info, char* errorText)) \
    X(int, toggle, ()) \
    X(int, finishDMA, ()) \
    X(int, setMotionBlur, ()) \
    X(int, beginScene, ()) \
    X(int, endScene, ()) \
    X(int, lockFrame, ()) \
    X(int, unlockFrame, ()) \
    X(int, allocateTexture, (const SAPITextureFormat* format, int noMemory)) \
    X(int, registerTexture, (int slot, void* data)) \
    X(int, unregisterTexture, (int slot)) \
    X(int, uploadTexture, (int slot, const SAPITexture* texture)) \
    X(int, selectTexture, (int slot, int stage)) \
    X(int, freeTexture, (int slot)) \
    X(int, clear, (int flags, u32 argb)) \
    X(int, setViewport, (int x, int y, int width, int height)) \
    X(int, setProjection, (int mode, float zoomX, float zoomY, float zNear, float zFar)) \
    X(int, setOpacity, (float alpha)) \
    X(int, setColorWriteEnable, (int mask)) \
    X(int, setConstantColor, (float a, float r, float g, float b)) \
    X(int, setAmbientLightColor, (float r, float g, float b)) \
    X(int, setLightColor, (int light, float r, float g, float b)) \
    X(int, setTransform, (const ViewStackEntry* view)) \
    X(int, setTextureTransform, (const float* matrix, int index)) \
    X(int, polyListV, APIDLL_VERTEX_LIST) \
    X(int, polyListBasis, APIDLL_VERTEX_LIST) \
    X(int, polyListBone, APIDLL_VERTEX_LIST) \
    X(int, createDynamicMeshBasis, ()) \
    X(int, renderDynamicMeshBasis, ()) \
    X(int, polyListStencil, ()) \
    X(void, setMatrixPalette, ()) \
    X(int, polyListD3DL, APIDLL_VERTEX_LIST) \
    X(int, polyListD3DTL, APIDLL_VERTEX_LIST) \
    X(int, polyList, (const CVertexDesc* desc, const void* vertices, int vertexCount, const u16* indices, \
                      int faceCount, int flags)) \
    X(int, quadList, (const CVertexDesc* desc, const void* vertices, int vertexCount, int flags)) \
    X(int, triList, (const CVertexDesc* desc, const void* vertices, int vertexCount, int flags)) \
    X(int, dotListD3DL, ()) \
    X(int, dotListD3DTL, ()) \
    X(int, lineListD3DL, (const void* vertices, int vertexCount, int flags, int strip)) \
    X(int, lineListD3DTL, (const void* vertices, int vertexCount, int flags, int strip)) \
    X(int, setLineThickness, (float width)) \
    X(int, resetTextureCache, ()) \
    X(int, createSpecialTextures, ()) \
    X(int, freeSpecialTextures, ()) \
    X(int, enableCulling, (int cullMode)) \
    X(int, enableClipping, (int planeMask)) \
    X(int, disableTextureStage, (int stage)) \
    X(int, invalidateTextureStage, (int stage)) \
    X(int, setTextureClamp, (int clampMode, int stage)) \
    X(int, setFog, (float r, float g, float b, float fogMin, float fogMax, float fogMaxValue)) \
    X(int, setFillMode, (int fillMode)) \
    X(int, enableLighting, (int on)) \
    X(int, setOmniLight, (float range, float r, float g, float b)) \
    X(int, setGlow, (float glow)) \
    X(int, drawPixels, ()) \
    X(int, setMultiTextureBlend, (int mode)) \
    X(int, beginCubeMapRender, ()) \
    X(int, endCubeMapRender, ()) \
    X(int, selectCubeTexture, ()) \
    X(int, beginShadowMapRender, ()) \
    X(int, endShadowMapRender, ()) \
    X(int, selectShadowMapTexture, ()) \
    X(int, copyDepthToTexture, ()) \
    X(int, selectDepthTexture, ()) \
    X(int, beginShadowCubeRender, ()) \
    X(int, endShadowCubeRender, ()) \
    X(int, selectShadowCubeTexture, ()) \
    X(int, transferDataToVolume, ()) \
    X(int, selectVolumeTexture, ()) \
    X(int, beginRenderToTexture, (int renderTexture, int mode)) \
    X(int, endRenderToTexture, ()) \
    X(int, selectRenderTexture, (int renderTexture, int stage)) \
    X(int, copyBackBufferToRenderTexture, (int renderTexture, float x1, float y1, float x2, float y2, \
                                           int blendMode)) \
    X(int, selectDynamicTexture, ()) \
    X(int, beginUpdateDynamicTexture, ()) \
    X(int, endUpdateDynamicTexture, ()) \
    X(int, allocVertexBuffer, ()) \
    X(int, freeVertexBuffer, ()) \
    X(int, getVertexBuffer, ()) \
    X(int, unregisterVertexBuffer, ()) \
    X(int, allocIndexBuffer, ()) \
    X(int, freeIndexBuffer, ()) \
    X(int, getIndexBuffer, ()) \
    X(int, unregisterIndexBuffer, ()) \
    X(int, setAlphaRef, (int reference)) \
    X(int, setStencilEnable, ()) \
    X(int, setStencilPass, ()) \
    X(int, setStencilFunc, ()) \
    X(int, setSrcBlend, (int srcBlend)) \
    X(int, setDestBlend, (int destBlend)) \
    X(int, setZCmpFunc, (int zCmpFunc)) \
    X(int, setMaxSpecularPower, (float power)) \
    X(int, setWaterConstants, ()) \
    X(int, setDepthBias, (float bias)) \
    X(int, setShaderGPRAllocation, (int allocation)) \
    X(int, setShaderConstant, ()) \
    X(int, setTextureFilterMode, (int mode)) \
    X(int, drawSprite, (const int* screenRect, const int* textureRect, int third, int flags)) \
    X(int, drawSpriteFloat, (const float* source, const float* destination, int flags)) \
    X(int, setClut, (int count, int second, const u32* colours)) \
    X(int, setMemoryTextureInPlace, (int first, void* image, int width, int height)) \
    X(int, setCustomClipPlaneEnable, (int plane, bool enable)) \
    X(int, setCustomClipPlane, (int plane, const CVector& normal, float distance))

enum { kAPIDLLSlotCount = 105 };

#define APIDLL_DECLARE_SLOT(result, name, params) extern result(*pAPIDLL##name) params;
APIDLL_SLOTS(APIDLL_DECLARE_SLOT)
#undef APIDLL_DECLARE_SLOT

// The entries a back end offers for the table, one per slot in slot order;
// null where it has none. The renderer's loadDLL copies them into the slots.
struct SAPIDLLEntries {
#define APIDLL_ENTRY_FIELD(result, name, params) result(*name) params;
    APIDLL_SLOTS(APIDLL_ENTRY_FIELD)
#undef APIDLL_ENTRY_FIELD
};

// The GX back end's entries (wiirend_entries.cpp): 60 implementations and 27
// operations that only print that they are not implemented; 18 slots have none.
extern const SAPIDLLEntries gWiiRendEntries;

// 1 while the back end is bound and started (set by the renderer's
// setAcceleration, cleared when it is unbound); most forwarding calls of the
// renderer, and the platform's own screens, test it.
extern int APImode;
// The virtual screen in pixels; the back end's start-up sets them from the
// video mode (640 x 480).
extern int PIXX, PIXY;
