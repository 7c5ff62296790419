#include "render/resources/apidll.h"

#include "core/memory/debug_print.h"
#include "core/text/woxstring.h"
#include "platform/gx/wiirend.h"
#include "render/resources/mini3d.h"

// ---- The table: every slot null until loadDLL --------------------------------------
int (*pAPIDLLinit)(char* errorText);
int (*pAPIDLLkill)();
int (*pAPIDLLinitCard)(int videoCard, const SInitCardInfo* info, char* errorText);
int (*pAPIDLLtoggle)();
int (*pAPIDLLfinishDMA)();
APINoArgFn pAPIDLLsetMotionBlur;
int (*pAPIDLLbeginScene)();
int (*pAPIDLLendScene)();
APINoArgFn pAPIDLLlockFrame;
APINoArgFn pAPIDLLunlockFrame;
int (*pAPIDLLallocateTexture)(const SAPITextureFormat* format, int noMemory);
int (*pAPIDLLregisterTexture)(int slot, void* data);
int (*pAPIDLLunregisterTexture)(int slot);
int (*pAPIDLLuploadTexture)(int slot, const SAPITexture* texture);
int (*pAPIDLLselectTexture)(int slot, int stage);
int (*pAPIDLLfreeTexture)(int slot);
int (*pAPIDLLclear)(int flags, u32 argb);
int (*pAPIDLLsetViewport)(int x, int y, int width, int height);
int (*pAPIDLLsetProjection)(int mode, float zoomX, float zoomY, float zNear, float zFar);
int (*pAPIDLLsetOpacity)(float alpha);
int (*pAPIDLLsetColorWriteEnable)(int mask);
int (*pAPIDLLsetConstantColor)(float a, float r, float g, float b);
int (*pAPIDLLsetAmbientLightColor)(float r, float g, float b);
int (*pAPIDLLsetLightColor)(int light, float r, float g, float b);
int (*pAPIDLLsetTransform)(const ViewStackEntry* view);
int (*pAPIDLLsetTextureTransform)(const float* matrix, int index);
APIVertexListFn pAPIDLLpolyListV;
APIVertexListFn pAPIDLLpolyListBasis;
APIVertexListFn pAPIDLLpolyListBone;
APINoArgFn pAPIDLLcreateDynamicMeshBasis;
APINoArgFn pAPIDLLrenderDynamicMeshBasis;
APINoArgFn pAPIDLLpolyListStencil;
void (*pAPIDLLsetMatrixPalette)();
APIVertexListFn pAPIDLLpolyListD3DL;
APIVertexListFn pAPIDLLpolyListD3DTL;
int (*pAPIDLLpolyList)(const CVertexDesc* desc, const void* vertices, int vertexCount, const u16* indices,
                              int faceCount, int flags);
int (*pAPIDLLquadList)(const CVertexDesc* desc, const void* vertices, int vertexCount, int flags);
int (*pAPIDLLtriList)(const CVertexDesc* desc, const void* vertices, int vertexCount, int flags);
APINoArgFn pAPIDLLdotListD3DL;
APINoArgFn pAPIDLLdotListD3DTL;
int (*pAPIDLLlineListD3DL)(const void* vertices, int vertexCount, int flags, int strip);
int (*pAPIDLLlineListD3DTL)(const void* vertices, int vertexCount, int flags, int strip);
int (*pAPIDLLsetLineThickness)(float width);
int (*pAPIDLLresetTextureCache)();
int (*pAPIDLLcreateSpecialTextures)();
int (*pAPIDLLfreeSpecialTextures)();
int (*pAPIDLLenableCulling)(int cullMode);
int (*pAPIDLLenableClipping)(int planeMask);
int (*pAPIDLLdisableTextureStage)(int stage);
int (*pAPIDLLinvalidateTextureStage)(int stage);
int (*pAPIDLLsetTextureClamp)(int clampMode, int stage);
int (*pAPIDLLsetFog)(float r, float g, float b, float fogMin, float fogMax, float fogMaxValue);
int (*pAPIDLLsetFillMode)(int fillMode);
int (*pAPIDLLenableLighting)(int on);
int (*pAPIDLLsetOmniLight)(float range, float r, float g, float b);
int (*pAPIDLLsetGlow)(float glow);
APINoArgFn pAPIDLLdrawPixels;
int (*pAPIDLLsetMultiTextureBlend)(int mode);
APINoArgFn pAPIDLLbeginCubeMapRender;
APINoArgFn pAPIDLLendCubeMapRender;
APINoArgFn pAPIDLLselectCubeTexture;
APINoArgFn pAPIDLLbeginShadowMapRender;
APINoArgFn pAPIDLLendShadowMapRender;
APINoArgFn pAPIDLLselectShadowMapTexture;
APINoArgFn pAPIDLLcopyDepthToTexture;
APINoArgFn pAPIDLLselectDepthTexture;
APINoArgFn pAPIDLLbeginShadowCubeRender;
APINoArgFn pAPIDLLendShadowCubeRender;
APINoArgFn pAPIDLLselectShadowCubeTexture;
APINoArgFn pAPIDLLtransferDataToVolume;
APINoArgFn pAPIDLLselectVolumeTexture;
int (*pAPIDLLbeginRenderToTexture)(int renderTexture, int mode);
int (*pAPIDLLendRenderToTexture)();
int (*pAPIDLLselectRenderTexture)(int renderTexture, int stage);
int (*pAPIDLLcopyBackBufferToRenderTexture)(int renderTexture, float x1, float y1, float x2, float y2,
                                                   int blendMode);
APINoArgFn pAPIDLLselectDynamicTexture;
APINoArgFn pAPIDLLbeginUpdateDynamicTexture;
APINoArgFn pAPIDLLendUpdateDynamicTexture;
APINoArgFn pAPIDLLallocVertexBuffer;
APINoArgFn pAPIDLLfreeVertexBuffer;
APINoArgFn pAPIDLLgetVertexBuffer;
APINoArgFn pAPIDLLunregisterVertexBuffer;
APINoArgFn pAPIDLLallocIndexBuffer;
APINoArgFn pAPIDLLfreeIndexBuffer;
APINoArgFn pAPIDLLgetIndexBuffer;
APINoArgFn pAPIDLLunregisterIndexBuffer;
int (*pAPIDLLsetAlphaRef)(int reference);
APINoArgFn pAPIDLLsetStencilEnable;
APINoArgFn pAPIDLLsetStencilPass;
APINoArgFn pAPIDLLsetStencilFunc;
int (*pAPIDLLsetSrcBlend)(int srcBlend);
int (*pAPIDLLsetDestBlend)(int destBlend);
int (*pAPIDLLsetZCmpFunc)(int zCmpFunc);
int (*pAPIDLLsetMaxSpecularPower)(float power);
APINoArgFn pAPIDLLsetWaterConstants;
int (*pAPIDLLsetDepthBias)(float bias);
int (*pAPIDLLsetShaderGPRAllocation)(int allocation);
APINoArgFn pAPIDLLsetShaderConstant;
int (*pAPIDLLsetTextureFilterMode)(int mode);
int (*pAPIDLLdrawSprite)(const int* screenRect, const int* textureRect, int third, int flags);
int (*pAPIDLLdrawSpriteFloat)(const float* source, const float* destination, int flags);
int (*pAPIDLLsetClut)(int count, int second, const u32* colours);
int (*pAPIDLLsetMemoryTextureInPlace)(int first, void* image, int width, int height);
int (*pAPIDLLsetCustomClipPlaneEnable)(int plane, bool enable);
int (*pAPIDLLsetCustomClipPlane)(int plane, const CVector& normal, float distance);

bool isDLLLoaded;
int  APImode;
int  rendererVideoCard;
int  gWindowedMode;
static void* lastHwnd;

int loadDLL(String& error)
{
    // Slots the back end implements, and the ones it answers with its own "not
    // implemented" line; every other slot stays null.
    pAPIDLLinit = APIDLLinit;
    pAPIDLLkill = APIDLLkill;
    pAPIDLLinitCard = APIDLLinitCard;
    pAPIDLLtoggle = APIDLLtoggle;
    pAPIDLLfinishDMA = APIDLLfinishDMA;
    pAPIDLLbeginScene = APIDLLbeginScene;
    pAPIDLLendScene = APIDLLendScene;
    pAPIDLLallocateTexture = APIDLLallocateTexture;
    pAPIDLLregisterTexture = APIDLLregisterTexture;
    pAPIDLLunregisterTexture = APIDLLunregisterTexture;
    pAPIDLLuploadTexture = APIDLLuploadTexture;
    pAPIDLLselectTexture = APIDLLselectTexture;
    pAPIDLLfreeTexture = APIDLLfreeTexture;
    pAPIDLLclear = APIDLLclear;
    pAPIDLLsetViewport = APIDLLsetViewport;
    pAPIDLLsetProjection = APIDLLsetProjection;
    pAPIDLLsetOpacity = APIDLLsetOpacity;
    pAPIDLLsetColorWriteEnable = APIDLLsetColorWriteEnable;
    pAPIDLLsetConstantColor = APIDLLsetConstantColor;
    pAPIDLLsetAmbientLightColor = APIDLLsetAmbientLightColor;
    pAPIDLLsetLightColor = APIDLLsetLightColor;
    pAPIDLLsetTransform = APIDLLsetTransform;
    pAPIDLLsetTextureTransform = APIDLLsetTextureTransform;
    pAPIDLLpolyListV = APIDLLpolyListV;
    pAPIDLLpolyListBasis = APIDLLpolyListBasis;
    pAPIDLLpolyListD3DL = APIDLLpolyListD3DL;
    pAPIDLLpolyListD3DTL = APIDLLpolyListD3DTL;
    pAPIDLLpolyList = APIDLLpolyList;
    pAPIDLLquadList = APIDLLquadList;
    pAPIDLLtriList = APIDLLtriList;
    pAPIDLLlineListD3DL = APIDLLlineListD3DL;
    pAPIDLLsetLineThickness = APIDLLsetLineThickness;
    pAPIDLLresetTextureCache = APIDLLresetTextureCache;
    pAPIDLLcreateSpecialTextures = APIDLLcreateSpecialTextures;
    pAPIDLLfreeSpecialTextures = APIDLLfreeSpecialTextures;
    pAPIDLLbeginRenderToTexture = APIDLLbeginRenderToTexture;
    pAPIDLLendRenderToTexture = APIDLLendRenderToTexture;
    pAPIDLLselectRenderTexture = APIDLLselectRenderTexture;
    pAPIDLLcopyBackBufferToRenderTexture = APIDLLcopyBackBufferToRenderTexture;
    pAPIDLLenableCulling = APIDLLenableCulling;
    pAPIDLLenableClipping = APIDLLenableClipping;
    pAPIDLLdisableTextureStage = APIDLLdisableTextureStage;
    pAPIDLLinvalidateTextureStage = APIDLLinvalidateTextureStage;
    pAPIDLLsetTextureClamp = APIDLLsetTextureClamp;
    pAPIDLLsetFog = APIDLLsetFog;
    pAPIDLLenableLighting = APIDLLenableLighting;
    pAPIDLLsetOmniLight = APIDLLsetOmniLight;
    pAPIDLLsetGlow = APIDLLsetGlow;
    pAPIDLLsetMultiTextureBlend = APIDLLsetMultiTextureBlend;
    pAPIDLLgetVertexBuffer = APIDLLgetVertexBuffer;
    pAPIDLLgetIndexBuffer = APIDLLgetIndexBuffer;
    pAPIDLLsetAlphaRef = APIDLLsetAlphaRef;
    pAPIDLLsetSrcBlend = APIDLLsetSrcBlend;
    pAPIDLLsetDestBlend = APIDLLsetDestBlend;
    pAPIDLLsetZCmpFunc = APIDLLsetZCmpFunc;
    pAPIDLLsetMaxSpecularPower = APIDLLsetMaxSpecularPower;
    pAPIDLLdrawSprite = APIDLLdrawSprite;
    pAPIDLLdrawSpriteFloat = APIDLLdrawSpriteFloat;
    pAPIDLLsetClut = APIDLLsetClut;
    pAPIDLLsetMemoryTextureInPlace = APIDLLsetMemoryTextureInPlace;
    pAPIDLLlockFrame = APIDLLlockFrame;
    pAPIDLLunlockFrame = APIDLLunlockFrame;
    pAPIDLLcreateDynamicMeshBasis = APIDLLcreateDynamicMeshBasis;
    pAPIDLLrenderDynamicMeshBasis = APIDLLrenderDynamicMeshBasis;
    pAPIDLLpolyListStencil = APIDLLpolyListStencil;
    pAPIDLLsetMatrixPalette = APIDLLsetMatrixPalette;
    pAPIDLLdotListD3DL = APIDLLdotListD3DL;
    pAPIDLLdotListD3DTL = APIDLLdotListD3DTL;
    pAPIDLLlineListD3DTL = APIDLLlineListD3DTL;
    pAPIDLLsetFillMode = APIDLLsetFillMode;
    pAPIDLLdrawPixels = APIDLLdrawPixels;
    pAPIDLLbeginCubeMapRender = APIDLLbeginCubeMapRender;
    pAPIDLLendCubeMapRender = APIDLLendCubeMapRender;
    pAPIDLLselectCubeTexture = APIDLLselectCubeTexture;
    pAPIDLLbeginShadowMapRender = APIDLLbeginShadowMapRender;
    pAPIDLLendShadowMapRender = APIDLLendShadowMapRender;
    pAPIDLLselectShadowMapTexture = APIDLLselectShadowMapTexture;
    pAPIDLLallocVertexBuffer = APIDLLallocVertexBuffer;
    pAPIDLLfreeVertexBuffer = APIDLLfreeVertexBuffer;
    pAPIDLLunregisterVertexBuffer = APIDLLunregisterVertexBuffer;
    pAPIDLLallocIndexBuffer = APIDLLallocIndexBuffer;
    pAPIDLLfreeIndexBuffer = APIDLLfreeIndexBuffer;
    pAPIDLLunregisterIndexBuffer = APIDLLunregisterIndexBuffer;
    pAPIDLLsetStencilEnable = APIDLLsetStencilEnable;
    pAPIDLLsetStencilPass = APIDLLsetStencilPass;
    pAPIDLLsetStencilFunc = APIDLLsetStencilFunc;
    pAPIDLLsetWaterConstants = APIDLLsetWaterConstants;
    isDLLLoaded = true;
    return 1;
}

void unloadDLL()
{
    isDLLLoaded = false;
    APImode = 0;
    pAPIDLLinit = nullptr;
    pAPIDLLkill = nullptr;
    pAPIDLLinitCard = nullptr;
    pAPIDLLtoggle = nullptr;
    pAPIDLLfinishDMA = nullptr;
    pAPIDLLsetMotionBlur = nullptr;
    pAPIDLLbeginScene = nullptr;
    pAPIDLLendScene = nullptr;
    pAPIDLLlockFrame = nullptr;
    pAPIDLLunlockFrame = nullptr;
    pAPIDLLallocateTexture = nullptr;
    pAPIDLLregisterTexture = nullptr;
    pAPIDLLunregisterTexture = nullptr;
    pAPIDLLuploadTexture = nullptr;
    pAPIDLLselectTexture = nullptr;
    pAPIDLLfreeTexture = nullptr;
    pAPIDLLclear = nullptr;
    pAPIDLLsetViewport = nullptr;
    pAPIDLLsetProjection = nullptr;
    pAPIDLLsetOpacity = nullptr;
    pAPIDLLsetColorWriteEnable = nullptr;
    pAPIDLLsetConstantColor = nullptr;
    pAPIDLLsetAmbientLightColor = nullptr;
    pAPIDLLsetLightColor = nullptr;
    pAPIDLLsetTransform = nullptr;
    pAPIDLLsetTextureTransform = nullptr;
    pAPIDLLpolyListV = nullptr;
    pAPIDLLpolyListBasis = nullptr;
    pAPIDLLpolyListBone = nullptr;
    pAPIDLLcreateDynamicMeshBasis = nullptr;
    pAPIDLLrenderDynamicMeshBasis = nullptr;
    pAPIDLLpolyListStencil = nullptr;
    pAPIDLLsetMatrixPalette = nullptr;
    pAPIDLLpolyListD3DL = nullptr;
    pAPIDLLpolyListD3DTL = nullptr;
    pAPIDLLpolyList = nullptr;
    pAPIDLLquadList = nullptr;
    pAPIDLLtriList = nullptr;
    pAPIDLLdotListD3DL = nullptr;
    pAPIDLLdotListD3DTL = nullptr;
    pAPIDLLlineListD3DL = nullptr;
    pAPIDLLlineListD3DTL = nullptr;
    pAPIDLLsetLineThickness = nullptr;
    pAPIDLLresetTextureCache = nullptr;
    pAPIDLLcreateSpecialTextures = nullptr;
    pAPIDLLfreeSpecialTextures = nullptr;
    pAPIDLLenableCulling = nullptr;
    pAPIDLLenableClipping = nullptr;
    pAPIDLLdisableTextureStage = nullptr;
    pAPIDLLinvalidateTextureStage = nullptr;
    pAPIDLLsetTextureClamp = nullptr;
    pAPIDLLsetFog = nullptr;
    pAPIDLLsetFillMode = nullptr;
    pAPIDLLenableLighting = nullptr;
    pAPIDLLsetOmniLight = nullptr;
    pAPIDLLsetGlow = nullptr;
    pAPIDLLdrawPixels = nullptr;
    pAPIDLLsetMultiTextureBlend = nullptr;
    pAPIDLLbeginCubeMapRender = nullptr;
    pAPIDLLendCubeMapRender = nullptr;
    pAPIDLLselectCubeTexture = nullptr;
    pAPIDLLbeginShadowMapRender = nullptr;
    pAPIDLLendShadowMapRender = nullptr;
    pAPIDLLselectShadowMapTexture = nullptr;
    pAPIDLLcopyDepthToTexture = nullptr;
    pAPIDLLselectDepthTexture = nullptr;
    pAPIDLLbeginShadowCubeRender = nullptr;
    pAPIDLLendShadowCubeRender = nullptr;
    pAPIDLLselectShadowCubeTexture = nullptr;
    pAPIDLLtransferDataToVolume = nullptr;
    pAPIDLLselectVolumeTexture = nullptr;
    pAPIDLLbeginRenderToTexture = nullptr;
    pAPIDLLendRenderToTexture = nullptr;
    pAPIDLLselectRenderTexture = nullptr;
    pAPIDLLcopyBackBufferToRenderTexture = nullptr;
    pAPIDLLselectDynamicTexture = nullptr;
    pAPIDLLbeginUpdateDynamicTexture = nullptr;
    pAPIDLLendUpdateDynamicTexture = nullptr;
    pAPIDLLallocVertexBuffer = nullptr;
    pAPIDLLfreeVertexBuffer = nullptr;
    pAPIDLLgetVertexBuffer = nullptr;
    pAPIDLLunregisterVertexBuffer = nullptr;
    pAPIDLLallocIndexBuffer = nullptr;
    pAPIDLLfreeIndexBuffer = nullptr;
    pAPIDLLgetIndexBuffer = nullptr;
    pAPIDLLunregisterIndexBuffer = nullptr;
    pAPIDLLsetAlphaRef = nullptr;
    pAPIDLLsetStencilEnable = nullptr;
    pAPIDLLsetStencilPass = nullptr;
    pAPIDLLsetStencilFunc = nullptr;
    pAPIDLLsetSrcBlend = nullptr;
    pAPIDLLsetDestBlend = nullptr;
    pAPIDLLsetZCmpFunc = nullptr;
    pAPIDLLsetMaxSpecularPower = nullptr;
    pAPIDLLsetWaterConstants = nullptr;
    pAPIDLLsetDepthBias = nullptr;
    pAPIDLLsetShaderGPRAllocation = nullptr;
    pAPIDLLsetShaderConstant = nullptr;
    pAPIDLLsetTextureFilterMode = nullptr;
    pAPIDLLdrawSprite = nullptr;
    pAPIDLLsetClut = nullptr;
    pAPIDLLsetMemoryTextureInPlace = nullptr;
    pAPIDLLsetCustomClipPlaneEnable = nullptr;
    pAPIDLLsetCustomClipPlane = nullptr;
}

int initAccelerator(void* window, String& error)
{
    debugPrintf("Initializing 3D API...\n");
    debugPrintIndent(1);
    if (window)
        lastHwnd = window;
    else
        window = lastHwnd;
    int ok = loadDLL(error);
    char text[256];
    if (ok) {
        text[0] = 0;
        ok = pAPIDLLinit(text);
        if (!ok)
            error = text;
    }
    if (ok) {
        text[0] = 0;
        SInitCardInfo info = {PIXX, PIXY, 32, gWindowedMode, window};
        ok = APIDLLinitCard(rendererVideoCard, &info, text);
        if (!ok)
            error = text;
    }
    if (ok)
        debugPrintf("Initialized 3D API OK\n");
    debugPrintIndent(-1);
    return ok ? 1 : 0;
}

void killAccelerator()
{
    debugPrintf("Shutting down 3D API...\n");
    if (pAPIDLLkill)
        pAPIDLLkill();
    unloadDLL();
    debugPrintf("Shut down 3D API OK\n");
}
