// CMini3D: the immediate renderer front end, static members only. Every draw
// reaches the graphics back end through the function table of apidll.h.
//
// This holds the renderer state the back end reads (view record, lights,
// constant colour, statistics, bone palette, vertex descriptions) and the
// frame operations; geometry submission, the texture cache and the software
// paths are added beside it.
#pragma once

#include "console/types.h"
#include "core/math/vector.h"
#include "render/resources/apidll.h"

class String;

// The virtual screen every caller draws in (pixels of a 640 x 480 screen).
extern int PIXX, PIXY;
extern u32 gFrameNumber;

// The renderer's vertex records (32-bit words).
struct SVertex {          // untransformed, lit by the hardware
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
struct SD3DLVertex {      // pre-lit, untransformed
    float x, y, z;
    float w;
    u32 color;            // 0xAARRGGBB
    u32 specular;
    float u, v;
};
struct SD3DTLVertex {     // screen space: x, y in pixels, z the depth, rhw 1/z
    float x, y, z;
    float rhw;
    u32 color;
    u32 specular;
    float u, v;
};
struct SVertexBasis {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
    float tangent[3];
    float binormal[3];
    float u2, v2;
    u32 color;
};

extern const CVertexDesc* kSVertexDesc;
extern const CVertexDesc* kSD3DLVertexDesc;
extern const CVertexDesc* kSD3DTLVertexDesc;
extern const CVertexDesc* kSVertexBasisDesc;

class CMini3D {
public:
    enum {
        kMaxInstances = 4,
        kMaxBones = 200,
        kMaxLights = 8,
        kTempVertexBufferSize = 0x40000,
    };

    static int  init();
    static void kill();
    // Binds and starts the back end and sends the whole state; 0 with the
    // reason in error.
    static int  setAcceleration(String& error);
    static void restoreVideoMode();
    // The back end's built-in textures, made once the back end is bound
    // and freed with the caches.
    static void createSpecialTextures();
    static void freeSpecialTextures();
    // Passed to the back end, whose slot for it is unbound on this console.
    static void setShaderGPRAllocation(int allocation);

    static void beginScene();
    static void endScene();
    static void finishDMA();
    // The frame flip.
    static void toggle();
    // 1 colour, 2 depth, 4 a third buffer; 16 to the constant colour, 32 to
    // the fog colour.
    static void clear(int flags);

    static void setARGB(unsigned int argb);
    static void setARGB(float a, float r, float g, float b);
    static void getARGB(float* a, float* r, float* g, float* b);
    static void setLightEnable(int on);
    static void setAmbientLight(float r, float g, float b);
    static void setLightColor(int light, float r, float g, float b);
    // Stores the direction normalised (zero when it has no length).
    static void setLightVector(const CVector& direction, int light);
    // Nonzero when the light has a direction; an index of 8 or more is fatal.
    static int  isLightActive(int index);
    // The light's direction in the current object's frame.
    static CVector getLightVector(int light);
    static void setOmniPos(const CVector& worldPos);
    // Three floats: the omni light in the current object's frame.
    static const float* getOmniPosObjectSpace();
    // 4 x 4 row by row, object space to the projected light's clip space.
    static const float* getObjectToLightMatrixWithProjection();
    static void setObjectToLightMatrixWithProjection(const float* m);
    // The depth of the next 2D primitive: lowered a step a call, not below
    // the near plane.
    static float getNext2DZ();
    static void setNearFarClippingPlane(float nearClip, float farClip);

    // Sends the current entry to the back end when it changed.
    static void loadMatrix();
    // Makes the view entry the given model-view transform (row-vector form,
    // translation in row 3) and marks it for the next draw.
    static void setViewMatrix(const float* objectToCamera);

    static void invalidateTextureStage(int stage);
    // Alpha reference 0, stage 0 repeating in S and T without a texture
    // transform, the material stages disabled, no material selected.
    static void setDefaultMaterialStates();
    static void invalidateAllTextureStages();
    // With null only forgets which texture each stage holds.
    static void removeTextureFromCache(void* texture);

    static void (*toggleCallback)();
    static bool idleCheckOnToggle;
    static u32  stats[5];          // triangles, vertices, packets, texture selects, texels
    static float z2d;
    static void* tempVertexBuffer;
    static ViewStackEntry viewStack[1 + kMaxInstances];
    static ViewStackEntry* vptr;
    static int  iptr;
    static int  newMatrixFlag;
    static int  wideScreenFlag;
    static u32  constantColorARGB;
    static float constantColorA, constantColorR, constantColorG, constantColorB;
    static int  useLighting;
    static u32  polyFlag;
    static int  blendFlag;
    static int  fogFlag;
    static float nearClip, farClip;
    static CWiiBoneXForm theBoneList[kMaxBones];
    static int  theBoneCount;
    static u32  boneCacheID;       // key of this frame's skinned results; 0 caches nothing
    static CVector iLightDir[kMaxLights];
    static float lightRed[kMaxLights], lightGreen[kMaxLights], lightBlue[kMaxLights];
    static CVector wOmniPos;
    static int  textureStageRecord[64];   // which texture each stage holds (0 none)
    static const void* lastMaterial;      // the material last selected (null none)
};
