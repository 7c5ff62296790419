// The back-end function table of the immediate renderer: one global function
// pointer per back-end operation. The front end (CMini3D) calls the graphics
// back end only through these pointers; loadDLL fills them with the back
// end's APIDLL entry points and unloadDLL empties them. A null pointer means
// the operation is not available and the front end skips the call.
//
// The records the two sides exchange (texture formats, the view record, vertex
// descriptions, bone matrices) are declared here, once, for both.
#pragma once

#include "console/types.h"
#include "core/math/vector.h"

class String;

// ---- Records shared with the back end -----------------------------------------

// A texture's format: seven 32-bit words in this order. type is the engine's
// texture format code (ETextureType); mipLevels counts the levels below the
// top one. The last two words travel with the record and mean nothing here.
struct SAPITextureFormat {
    s32 type;
    s32 width;
    s32 height;
    s32 alphaKind;
    s32 mipLevels;
    f32 spareFloat;
    s32 spareInt;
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

// A vertex layout: stride, component mask, a reserved word (-1), then 22
// component slots {byte offset or -1, element type}.
struct SVertexComponent {
    s32 offset;
    u32 type;
};
struct CVertexDesc {
    u32 stride;
    u32 mask;      // bit 0x4 marks vertices already in screen space
    s32 reserved;
    SVertexComponent component[22];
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
// A vertex list is (vertices, vertex count, 16-bit index list with three
// indices per triangle, triangle count, polygon flags).
typedef int (*APIVertexListFn)(const void* vertices, int vertexCount, const u16* indices, int faceCount, int flags);
typedef int (*APINoArgFn)();

extern int (*pAPIDLLinit)(char* errorText);            // errorText: 256 characters
extern int (*pAPIDLLkill)();
extern int (*pAPIDLLinitCard)(int videoCard, const SInitCardInfo* info, char* errorText);
extern int (*pAPIDLLtoggle)();
extern int (*pAPIDLLfinishDMA)();
extern APINoArgFn pAPIDLLsetMotionBlur;
extern int (*pAPIDLLbeginScene)();
extern int (*pAPIDLLendScene)();
extern APINoArgFn pAPIDLLlockFrame;
extern APINoArgFn pAPIDLLunlockFrame;
extern int (*pAPIDLLallocateTexture)(const SAPITextureFormat* format, int noMemory);
extern int (*pAPIDLLregisterTexture)(int slot, void* data);
extern int (*pAPIDLLunregisterTexture)(int slot);
extern int (*pAPIDLLuploadTexture)(int slot, const SAPITexture* texture);
extern int (*pAPIDLLselectTexture)(int slot, int stage);
extern int (*pAPIDLLfreeTexture)(int slot);
extern int (*pAPIDLLclear)(int flags, u32 argb);
extern int (*pAPIDLLsetViewport)(int x, int y, int width, int height);
extern int (*pAPIDLLsetProjection)(int mode, float zoomX, float zoomY, float zNear, float zFar);
extern int (*pAPIDLLsetOpacity)(float alpha);
extern int (*pAPIDLLsetColorWriteEnable)(int mask);
extern int (*pAPIDLLsetConstantColor)(float a, float r, float g, float b);
extern int (*pAPIDLLsetAmbientLightColor)(float r, float g, float b);
extern int (*pAPIDLLsetLightColor)(int light, float r, float g, float b);
extern int (*pAPIDLLsetTransform)(const ViewStackEntry* view);
// matrix: 4 x 4 floats row by row, of which the back end takes the first two
// rows; null resets (a negative index resets all three matrices).
extern int (*pAPIDLLsetTextureTransform)(const float* matrix, int index);
extern APIVertexListFn pAPIDLLpolyListV;
extern APIVertexListFn pAPIDLLpolyListBasis;
extern APIVertexListFn pAPIDLLpolyListBone;
extern APINoArgFn pAPIDLLcreateDynamicMeshBasis;
extern APINoArgFn pAPIDLLrenderDynamicMeshBasis;
extern APINoArgFn pAPIDLLpolyListStencil;
extern void (*pAPIDLLsetMatrixPalette)();
extern APIVertexListFn pAPIDLLpolyListD3DL;
extern APIVertexListFn pAPIDLLpolyListD3DTL;
extern int (*pAPIDLLpolyList)(const CVertexDesc* desc, const void* vertices, int vertexCount, const u16* indices,
                              int faceCount, int flags);
extern int (*pAPIDLLquadList)(const CVertexDesc* desc, const void* vertices, int vertexCount, int flags);
extern int (*pAPIDLLtriList)(const CVertexDesc* desc, const void* vertices, int vertexCount, int flags);
extern APINoArgFn pAPIDLLdotListD3DL;
extern APINoArgFn pAPIDLLdotListD3DTL;
extern int (*pAPIDLLlineListD3DL)(const void* vertices, int vertexCount, int flags, int strip);
extern int (*pAPIDLLlineListD3DTL)(const void* vertices, int vertexCount, int flags, int strip);
extern int (*pAPIDLLsetLineThickness)(float width);
extern int (*pAPIDLLresetTextureCache)();
extern int (*pAPIDLLcreateSpecialTextures)();
extern int (*pAPIDLLfreeSpecialTextures)();
extern int (*pAPIDLLenableCulling)(int cullMode);
extern int (*pAPIDLLenableClipping)(int planeMask);
extern int (*pAPIDLLdisableTextureStage)(int stage);
extern int (*pAPIDLLinvalidateTextureStage)(int stage);
extern int (*pAPIDLLsetTextureClamp)(int clampMode, int stage);
extern int (*pAPIDLLsetFog)(float r, float g, float b, float fogMin, float fogMax, float fogMaxValue);
extern int (*pAPIDLLsetFillMode)(int fillMode);
extern int (*pAPIDLLenableLighting)(int on);
extern int (*pAPIDLLsetOmniLight)(float range, float r, float g, float b);
extern int (*pAPIDLLsetGlow)(float glow);
extern APINoArgFn pAPIDLLdrawPixels;
extern int (*pAPIDLLsetMultiTextureBlend)(int mode);
extern APINoArgFn pAPIDLLbeginCubeMapRender;
extern APINoArgFn pAPIDLLendCubeMapRender;
extern APINoArgFn pAPIDLLselectCubeTexture;
extern APINoArgFn pAPIDLLbeginShadowMapRender;
extern APINoArgFn pAPIDLLendShadowMapRender;
extern APINoArgFn pAPIDLLselectShadowMapTexture;
extern APINoArgFn pAPIDLLcopyDepthToTexture;
extern APINoArgFn pAPIDLLselectDepthTexture;
extern APINoArgFn pAPIDLLbeginShadowCubeRender;
extern APINoArgFn pAPIDLLendShadowCubeRender;
extern APINoArgFn pAPIDLLselectShadowCubeTexture;
extern APINoArgFn pAPIDLLtransferDataToVolume;
extern APINoArgFn pAPIDLLselectVolumeTexture;
extern int (*pAPIDLLbeginRenderToTexture)(int renderTexture, int mode);
extern int (*pAPIDLLendRenderToTexture)();
extern int (*pAPIDLLselectRenderTexture)(int renderTexture, int stage);
extern int (*pAPIDLLcopyBackBufferToRenderTexture)(int renderTexture, float x1, float y1, float x2, float y2,
                                                   int blendMode);
extern APINoArgFn pAPIDLLselectDynamicTexture;
extern APINoArgFn pAPIDLLbeginUpdateDynamicTexture;
extern APINoArgFn pAPIDLLendUpdateDynamicTexture;
extern APINoArgFn pAPIDLLallocVertexBuffer;
extern APINoArgFn pAPIDLLfreeVertexBuffer;
extern APINoArgFn pAPIDLLgetVertexBuffer;
extern APINoArgFn pAPIDLLunregisterVertexBuffer;
extern APINoArgFn pAPIDLLallocIndexBuffer;
extern APINoArgFn pAPIDLLfreeIndexBuffer;
extern APINoArgFn pAPIDLLgetIndexBuffer;
extern APINoArgFn pAPIDLLunregisterIndexBuffer;
extern int (*pAPIDLLsetAlphaRef)(int reference);
extern APINoArgFn pAPIDLLsetStencilEnable;
extern APINoArgFn pAPIDLLsetStencilPass;
extern APINoArgFn pAPIDLLsetStencilFunc;
extern int (*pAPIDLLsetSrcBlend)(int srcBlend);
extern int (*pAPIDLLsetDestBlend)(int destBlend);
extern int (*pAPIDLLsetZCmpFunc)(int zCmpFunc);
extern int (*pAPIDLLsetMaxSpecularPower)(float power);
extern APINoArgFn pAPIDLLsetWaterConstants;
extern int (*pAPIDLLsetDepthBias)(float bias);
extern int (*pAPIDLLsetShaderGPRAllocation)(int allocation);
extern APINoArgFn pAPIDLLsetShaderConstant;
extern int (*pAPIDLLsetTextureFilterMode)(int mode);
// screenRect and textureRect are (x, y, width, height); the third argument is
// passed through and not read.
extern int (*pAPIDLLdrawSprite)(const int* screenRect, const int* textureRect, int third, int flags);
extern int (*pAPIDLLdrawSpriteFloat)(const float* source, const float* destination, int flags);
extern int (*pAPIDLLsetClut)(int count, int second, const u32* colours);
extern int (*pAPIDLLsetMemoryTextureInPlace)(int first, void* image, int width, int height);
extern int (*pAPIDLLsetCustomClipPlaneEnable)(int plane, bool enable);
extern int (*pAPIDLLsetCustomClipPlane)(int plane, const CVector& normal, float distance);

extern bool isDLLLoaded;
extern int  APImode;             // 1 while the back end is bound and started
extern int  rendererVideoCard;
extern int  gWindowedMode;

// Fills the table (bound and stub entries); answers 1.
int  loadDLL(String& error);
// Empties every slot but pAPIDLLdrawSpriteFloat.
void unloadDLL();
// Binds and starts the back end; 0 with the back end's reason in error.
int  initAccelerator(void* window, String& error);
void killAccelerator();
