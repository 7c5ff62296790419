// CMini3D: the immediate renderer front end, static members only. It keeps
// the one renderer state of the process (view, transform stack, render
// states, lights, colours, window) and forwards each change to the graphics
// back end through the function table (platform/gx/apidll_table.h); it never
// talks to the graphics hardware itself.
//
// Forwarding follows one rule: a setter stores its value first (so getters,
// the software paths and setValidStates see it), then calls the slot when it
// is bound ("B"), some only while the back end is started, APImode set
// ("BA"). The back end reads the state through renderer_state.h, whose table
// mini3d_backend.cpp fills.
//
// View space: x to the right, y up, z forward. Points are row vectors times
// matrices whose rows 0-2 are the rotation and row 3 the translation. The
// screen maps sx = screenCenterX + x / z * screenSizeX and likewise for y, with
// screenSizeY negative (y up is a smaller row).
#pragma once

#include "console/types.h"
#include "core/math/dirmat.h"
#include "core/math/vector.h"
#include "platform/gx/apidll_table.h"
#include "render/resources/mini3d_vertex.h"
#include "render/resources/texture_struct.h"

class CStrList;
class String;
class CXForm;

// Installs the renderer's side of the back end's table (gRendererCalls,
// platform/gx/renderer_state.h); part of installRenderSeams.
void installRendererCalls();

// ---- Shared screen globals (PIXX, PIXY and APImode: apidll_table.h) ------------------
extern int bitsPerPixel;                       // 32; the only depth the software clear takes
extern int winX1, winY1, winX2, winY2;         // the window in whole pixels, inclusive corners
extern u32 scolor;                             // the constant colour without alpha
extern int gOpacity;                           // the constant colour's alpha, 0..255
enum { kSoftwareRows = 1024 };
// Row addresses of a software colour and depth buffer (32 bits a pixel); null
// rows mean there is none, as in this system.
extern u32* rowTable[kSoftwareRows];
extern u32* zbufferTable[kSoftwareRows];
extern u32 gFrameNumber;                       // frames flipped since start
extern u32 gTextureFrame;                      // the texture cache's frame counter

// ---- The polygon flag word of the current draw, and the fog colour ---------------------
extern u32 gPolyFlag;           // 8 fog, 0x20 blend, 0x40 depth test, 0x80 depth write
extern u32 gPolyMRGLFlag;       // cleared before every draw
extern int gDestBlendFunction;  // the destination blend of the draw
extern int fogRed, fogGreen, fogBlue;   // 0..255
extern u32 theFogColor32;       // 0x00RRGGBB

enum EZoomMethod : int {
    eZoomKeep4x3 = 0,           // vertical zoom fixed at zoom x 4/3 on wider windows
    eZoomFixHorizontal = 1,
    eZoomFixVertical = 2,
};
enum ESourceBlend : int {
    eSrcBlendSourceAlpha = 0,
    eSrcBlendOne = 1,
    eSrcBlendZero = 2,
};
enum EZCmpFunc : int {
    eZCmpLess = 0,
    eZCmpLessEqual = 1,
    eZCmpGreaterEqual = 3,
};
enum EFillMode : int {
    eFillModeDefault = 2,       // the start value; this back end draws every mode alike
};

class CMini3D {
public:
    enum {
        kMaxInstances = 4,
        kMaxBones = 200,
        kMaxLights = 8,
        kTempVertexBufferSize = 0x40000,
        kClipVertices = 10,
        kTextureStages = 36,
    };
    // Cache bits of matricesValid.
    enum {
        kObjectToWorldValid = 1,
        kWorldToObjectValid = 2,
        kObjectToLightValid = 8,
        kOmniPosValid = 0x10,
    };

    // ---- Life cycle -----------------------------------------------------------------------
    // The calling thread owns the renderer; makes the mutex and the scratch
    // vertex memory. Again is harmless. Answers 1.
    static int  init();
    static void kill();
    // Binds and starts the back end and sends the whole state; 0 with the
    // reason in error.
    static int  setAcceleration(String& error);
    static void restoreVideoMode();
    // True on the thread allowed to render now.
    static bool isOkToRender();

    // ---- Frame -----------------------------------------------------------------------------
    static void beginScene();
    static void endScene();      // draws the batched font text first
    static void finishDMA();     // waits until the back end has drawn everything
    static void toggle();        // the frame flip
    // 1 colour, 2 depth, 4 a third buffer; 8 only the window (software); 16
    // to the constant colour, 32 to the fog colour with alpha 0.
    static void clear(int flags);
    // Every render state to its start value, sent to the back end.
    static void setValidStates();

    // ---- View ------------------------------------------------------------------------------
    // Stored only; the stack entries follow at the next setOrigin.
    static void setViewPosition(const CVector& eye);
    // The zooms reach the view entry and the back end at the next
    // setViewOrientation.
    static void setZoom(float zoom, EZoomMethod method);
    static void setFocalLength(float focalLength, EZoomMethod method);   // zoom = focal length / 18
    static void setZoomValues(float zoomX, float zoomY);
    static void setViewOrientation(const CEulerAngles& angles);
    // view's columns are the camera's right, up and forward axes in the world.
    static void setViewOrientation(const CMatrix& view);
    static CEulerAngles getViewOrientation();
    static void getViewOrientation(CMatrix* out);
    // The world point the following primitives are relative to.
    static void setOrigin(const CVector& origin);
    static CVector getOrigin();
    // The eye relative to the current object's origin, in its frame.
    static CVector getViewVector();
    // Both reach the back end at the next setViewOrientation; the software
    // tests use them at once.
    static void setNearFarClippingPlane(float nearClip, float farClip);
    static void setProjectionMode(int mode);   // 0 perspective, other orthographic
    // The 2D viewport in screen pixels (before scale2D).
    static void setWindow(float x1, float y1, float x2, float y2);
    static void getWindow(float* x1, float* y1, float* x2, float* y2);
    static float getPixelAspectRatio();
    static void setCustomClipPlaneEnable(int plane, bool enable);
    static void setCustomClipPlane(int plane, const CVector& normal, float distance);

    // ---- Instance transform stack (the view and up to 4 instances) ------------------------
    // rotation's columns are the object's axes in the parent frame. A fifth
    // push is fatal ("Matrix overflow").
    static void instance(const CMatrix& rotation, const CVector& position);
    static void instance(const CEulerAngles& angles, const CVector& position);
    static void instance(const CXForm& xform);
    // The view entry and one instance at origin with the eye as the base,
    // whatever was pushed.
    static void setOriginAndInstance(const CVector& origin, const CMatrix& rotation);
    static void translate(const CVector& offset);
    // Pops the top entry: 1; 0 (and nothing popped) when none is pushed.
    static int  instanceRestore();
    // Sends the current entry to the back end when it changed.
    static void loadMatrix();

    // ---- Renderer mutex (acts only in threadSafeMode) ----------------------------------------
    static bool lockMutex();
    static void unlockMutex();

    // ---- Render states ---------------------------------------------------------------------
    static void setSrcBlend(ESourceBlend blend);
    static void setDestBlend(int blend);
    static void setOpacity(float alpha);       // clamped to 0..1
    static void setAlphaRef(int reference);    // 0 no alpha test
    // Colour channels 0..255; fog grows linearly from fogMin to fogMaxValue at
    // fogMax; a fogMaxValue of 0 or less turns it off in the back end.
    static void setFog(int red, int green, int blue, float fogMin, float fogMax, float fogMaxValue);
    static int  getFogColor();                 // 0x00RRGGBB
    static void setFillMode(EFillMode mode);
    static void setZCmpFunc(EZCmpFunc func);
    static void setCullMode(int mode);         // 0 back faces, 1 front faces, 2 none
    static void setMaxSpecularPower(float power);
    static void setShaderGPRAllocation(int allocation);
    // Builds gPolyFlag from polyFlag, basePolyFlag and the fog and blend switches.
    static void setupFlags();

    // ---- Colours ------------------------------------------------------------------------------
    static void setARGB(float a, float r, float g, float b);
    static void setARGB(u32 argb);
    static void setRGB(u32 rgb);               // keeps the alpha
    static void getARGB(float* a, float* r, float* g, float* b);

    // ---- Lights ------------------------------------------------------------------------------
    static void setAmbientLight(float grey);
    static void setAmbientLight(float r, float g, float b);
    static void getAmbientLight(float* r, float* g, float* b);   // any may be null
    // The direction the light travels, stored normalised (zero when it has no
    // length); read by the back end through getLightVector and isLightActive.
    static void setLightVector(const CVector& direction, int light);
    // The direction in the current object's frame.
    static CVector getLightVector(int light);
    static void setLightColor(float r, float g, float b, int light);
    static void getLightColor(float* r, float* g, float* b, int light);   // any may be null
    // Non-zero direction; a light outside 0..7 is fatal.
    static bool isLightActive(int light);
    static void setLightEnable(int on);
    static void setOmniLight(const CVector& position, float range, float r, float g, float b);
    static void setOmniLight(const CVector& position, float range, u32 rgb);
    static const CVector* getOmniPosObjectSpace();
    // out: blue, green, red, alpha of the vertex lit by the ambient light and
    // the eight lights.
    static void lightPoint(const SVertex* v, float* out);

    // ---- Geometry ----------------------------------------------------------------------------
    // Indexed triangle lists: indices holds 3 x triangleCount vertex indices.
    static void polyList(const SVertex* v, int vertexCount, const u16* indices, int triangleCount);
    static void polyList(const SD3DLVertex* v, int vertexCount, const u16* indices, int triangleCount);
    static void polyList(const SD3DTLVertex* v, int vertexCount, const u16* indices, int triangleCount);
    static void polyList(const SBoneVertex* v, int vertexCount, const u16* indices, int triangleCount);
    static void polyList(const SVertexBasis* v, int vertexCount, const u16* indices, int triangleCount);
    // vertexCount / 4 quads of four consecutive vertices.
    static void quadList(const CVertexDesc* desc, const void* vertices, int vertexCount);
    // Pairs, or a strip.
    static void lineList(const SD3DLVertex* v, int vertexCount, bool strip);
    // One 3D line in the constant colour.
    static void line(const CVector& a, const CVector& b);
    static void setBoneMatrixPalette(const CXForm* xforms, int xformCount, const SBonePalette* palette,
                                     const CVector* pivots);
    static void initVertexDescs();

    // ---- Software transform and clipping -------------------------------------------------------
    // p is three floats in the current object's frame. The STLVertex form
    // writes the screen position only for a point inside the view (code 0);
    // the STVertex form for every point not in front of the near plane.
    static void rotatePoint(const float* p, STLVertex* out);
    static void rotatePoint(const float* p, STVertex* out);
    static int  returnCode(const float* p);
    static float rotateZ(const float* p);     // view depth
    // Pixel height of size at p (null: the current origin).
    static float getPixelHeight(float size, const float* p);
    // 1 when the sphere may be visible, 0 when it is certainly outside.
    static int  checkSphereVis(const float* center, float radius);
    // The point where a->b crosses x = z, x = -z, y = z or y = -z; rhw,
    // clipCode, sx and sy of out are not written.
    static void rightClip(const STLVertex* a, const STLVertex* b, STLVertex* out);
    static void leftClip(const STLVertex* a, const STLVertex* b, STLVertex* out);
    static void topClip(const STLVertex* a, const STLVertex* b, STLVertex* out);
    static void botClip(const STLVertex* a, const STLVertex* b, STLVertex* out);
    // Classifies an object-space box: 0 when all of it lies beyond one plane;
    // otherwise 1, with the planes it crosses sent as the clip mask.
    static int  setClipping(const CVector& boxMin, const CVector& boxMax);
    static int  setClippingWithFog(const CVector& boxMin, const CVector& boxMax);
    static void enableClipping();
    static void disableClipping();
    static int  getClipEnable();
    // 16 floats row by row, valid until the current entry changes.
    static const float* getObjectToWorldMatrix();
    static const float* getWorldToObjectMatrix();
    static const float* getObjectToLightMatrixWithProjection();
    // projection null: the default that maps to texture coordinates 0..1.
    static void setWorldToLightMatrix(const float* worldToLight, const float* projection, float nearPlane,
                                      float farPlane);
    // The camera rotation looking along cube face 0..5 (+x, -x, +y, -y, +z,
    // -z); another face leaves out as it was.
    static void getOrientationForCubeMapFace(int face, CMatrix* out);

    // ---- 2D ------------------------------------------------------------------------------------
    // Pixel rectangles, both corners inclusive, in the constant colour.
    static void boxFill(int x1, int y1, int x2, int y2);
    static void boxOutline(int x1, int y1, int x2, int y2);   // edges two pixels wide
    static void hLine(int x1, int y, int x2);
    static void vLine(int x, int y1, int y2);
    // Rectangles (x, y, width, height) of the screen and of stage 0's texture.
    static void drawSprite(const int* screenRect, const int* textureRect, int n);
    // The depth of the next 2D primitive: 0.01 nearer each call, not nearer
    // than the near plane; the flip starts again at 3.0.
    static float getNext2DZ();
    // n x 32 bytes aligned to 32; null when the heaps are exhausted.
    static void* alloc32(int n);
    static void  free32(void* p);

    // ---- The texture cache (texture_cache.h) -----------------------------------------------
    // Finds or loads the handle's texture ("art\<name>.tex"); false with the
    // reason ("'%s': Error loading file"). An empty name is not an error: the
    // warning "Tried to use a texture with no name" and true.
    static bool cacheTexture(textureStruct* h, String& error, CStrList& warnings);
    static bool cacheTexture(textureStruct* h, CStrList& errors, CStrList& warnings);
    // A failure is fatal with its reason; the warnings go to the "TEXTURE" channel.
    static void cacheTextureUngracefully(textureStruct* h);
    // As cacheTexture, loading the texture in the background through the
    // asynchronous load manager; the texture is usable once isTextureInCache.
    static bool cacheTextureAsync(textureStruct* h, int priority, String& error, CStrList& warnings);
    // Lets go of one binding; the texture stays cached.
    static void releaseTexture(textureStruct* h);
    // Frees the texture's slot and marks the handle removed (slot -1); with
    // null, only forgets which texture each stage holds.
    static void removeTextureFromCache(textureStruct* h);
    static bool isTextureInCache(textureStruct* h);   // cached and not loading in the background
    static bool isTextureLoaded(textureStruct* h);    // cached, and a streaming one has its texels
    // The seven format words of a cached texture; false when it is not.
    static bool getTextureFormat(textureStruct* h, SAPITextureFormat* out);
    // Binds a cached texture to a stage; an empty name does nothing, an
    // uncached texture is fatal. Reaches the back end only when the stage
    // holds another slot.
    static void texture(textureStruct* h, int stage);
    // Empties the cache and registers the render targets the back end made.
    static void resetTextureCache();
    static void suspendManagedTextureCacheIO(bool suspend);   // nothing on this console
    // Streaming textures: the format from "art\<name>.tex" (a file that cannot
    // be loaded is fatal) or given; the texels registered and taken back by
    // the caller, who keeps them.
    static void cacheTextureHeader(textureStruct* h);
    static bool cacheTextureHeader(const SAPITextureFormat* format, textureStruct* h, String& error,
                                   CStrList& warnings);
    static void loadStreamingTexture(textureStruct* h, unsigned char* texels);
    static void freeStreamingTexture(textureStruct* h);

    // ---- Texture stages, built-in textures and render targets -------------------------------
    static void disableTextureStage(int stage);
    static void invalidateTextureStage(int stage);
    static void invalidateAllTextureStages();
    // The back end's built-in textures, made once the back end is bound and
    // freed with the caches.
    static void createSpecialTextures();
    static void freeSpecialTextures();
    // Caches the white and the black texture, the controller button
    // pictures (when the disc has them) and the stock materials' textures.
    static void cache2DTextures();
    // Copies the white handle into out (when not null); answers its name.
    static const char* getWhiteTexture(textureStruct* out);
    static void selectWhiteTexture(int stage);
    static void selectBlackTexture(int stage);
    static void selectBlackCubeTexture(int stage);
    static void selectWhiteDiffuseMaterial();
    static void selectWhiteSelfIlluminatedMaterial();
    static void setMultiTextureBlend(int mode);   // sent only on change
    static void setTextureClamp(int mode, int stage);
    // A null matrix with a negative stage clears every transform.
    static void setTextureTransform(const float* matrix, int stage);
    // Alpha reference 0, stage 0 repeating without a texture transform, the
    // material stages disabled, no material.
    static void setDefaultMaterialStates();
    // One render-to-texture pass at a time: beginning twice or ending while
    // none is open is fatal. mode: the bits below.
    enum {
        kRenderToTextureDepth = 1,      // the pass tests and writes depth
        kRenderToTextureKeep = 2,       // the texture's contents are the background
    };
    static void beginRenderToTexture(int renderTexture, int mode);
    static void endRenderToTexture();
    // Selecting the render texture being drawn into is fatal.
    static void selectRenderTexture(int renderTexture, int stage);
    // All four coordinates 0: the whole window.
    static void copyBackBufferToRenderTexture(int renderTexture, float x1, float y1, float x2, float y2, int blend);
    // Draws the render texture as a 256 x 256 square at the top left, for inspection.
    static void renderRenderTextureToScreen(int renderTexture);
    static void endCubeMapRender();
    static void endShadowMapRender();
    static void endShadowCubeRender();

    // ---- Frame and thread state ------------------------------------------------------------
    static u32   stats[5];       // polygons, vertices, draw calls, texture selects, texels
    static float z2d;
    static void (*toggleCallback)();
    static bool  idleCheckOnToggle;
    static void* tempVertexBuffer;
    static bool  threadSafeMode;
    static void* mutex;
    static void* currentOwnerThread;
    static void* defaultOwnerThread;

    // ---- View state ----------------------------------------------------------------------------
    static float vx, vy, vz;              // the eye
    static float vp, vh, vb;              // pitch, heading, bank of the last view matrix
    static float vm[9];                   // the last view rotation, row by row, unscaled
    static float im[9];                   // inverse of the zoom-scaled view rotation
    static float zoomX, zoomY;
    static float invAspect1, invAspect2;  // 1 / zoomX, 1 / zoomY
    static float nearClip, farClip;
    static int   projectionMode;
    static float winX1, winY1, winX2, winY2;   // the window after scale2D
    static float screenSizeX, screenSizeY;     // half the width, minus half the height
    static float screenCenterX, screenCenterY;
    static float scale2D;
    static int   wideScreenFlag;          // 0 4:3, 1 16:9, 2 1.2:1
    static int   inCubeMapRender, renderToTextureFlag, inShadowMapRender, inShadowCubeRender;
    static ViewStackEntry viewStack[1 + kMaxInstances];
    static ViewStackEntry* vptr;
    static int   iptr;                    // instances pushed, 0..4
    static int   newMatrixFlag;
    static u32   matricesValid;

    // ---- Render states -------------------------------------------------------------------------
    static u32   polyFlag;                // 0x40 depth test, 0x80 depth write
    static u32   basePolyFlag;
    static int   blendFlag;
    static int   fogFlag;
    static int   srcBlend;
    static int   destBlendFlag;
    static int   alphaRef;
    static int   zCmpFunc;
    static int   fillMode;
    static int   cullMode;
    static int   useLighting;
    static float constantColorA, constantColorR, constantColorG, constantColorB;
    static u32   constantColorARGB;
    static float ambientRed, ambientGreen, ambientBlue;
    static CVector iLightDir[kMaxLights];
    static float lightRed[kMaxLights], lightGreen[kMaxLights], lightBlue[kMaxLights];
    static CVector wOmniPos, bOmniPos;
    static float fogMin, fogMax, fogMaxValue;
    static float fogRed, fogGreen, fogBlue;   // 0..1
    static float invFogMaxMin;
    static CWiiBoneXForm theBoneList[kMaxBones];
    static int   theBoneCount;
    static u32   boneCacheID;              // key of this frame's skinned results; 0 caches nothing
    static const CXForm* kludgeBoneList;
    static int   kludgeBoneCount;
    static const SBonePalette* kludgeBonePalette;
    static void* vertexListAlloc;
    static STLVertex* vertexList;
    static STLVertex* vertexListT;
    static bool  allowMaterialRenderStateChanges;
    static int   savePolyType, saveCullMode, saveLightEnable;

    // ---- Software path -------------------------------------------------------------------------
    static int   clipFlag;                 // 1 right, 2 left, 4 top, 8 bottom, 16 near, 32 far
    static float objectToWorld4x4[16];
    static float worldToObject4x4[16];
    static float worldToLight4x4[16];
    static float worldToLightWithProjection4x4[16];
    static float objectToLightWithProjection4x4[16];

    // ---- Texture stages ------------------------------------------------------------------------
    enum { kRenderTextureHandles = 32, kCubeMapHandles = 16 };
    static int   textureStageRecord[kTextureStages];   // the cache slot each stage holds (0 none known)
    static int   mtb;                      // the multitexture blend mode
    static int   textureTransformActive;
    static int   renderToTextureNumber;    // the render texture of the open pass
    // The built-in textures: "white.tga", "_swatch_gray_000.tga",
    // "whitecube.tga", "blackcube.tga" and "_flat_bump.tga".
    static textureStruct whiteTexture, blackTexture, whiteCubeTexture, blackCubeTexture, flatBumpTexture;
    // "renderTexture%d" and "renderCubeMap%d", cached for the targets the back end made.
    static textureStruct renderTextureList[kRenderTextureHandles];
    static textureStruct cubeMapList[kCubeMapHandles];
};

// The console's built-in font, which this platform does not draw.
class COSFont {
public:
    static int  DrawText(const char* text, int x, int y, u32 colour, u32 shadowColour);   // 0
    static void flush();
};

// Draws the text every bitmap font has batched (font.h); the frame's end
// calls it.
void flushAllFonts();
