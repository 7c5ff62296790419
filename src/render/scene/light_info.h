// CBasicLightInfo: one light of the scene (the level's placed lights, the
// lights of actors, the game's and the menus' lights, the display list's moon
// and visible lights, the queued dynamic lights), with everything the renderer
// derives from its parameters: its axes, a world-to-light and a projection
// matrix, a world box, clip planes and a clip volume. It answers the per-frame
// questions of the view and the level: is the light visible, how large is it
// on screen, does it reach a box, how strongly does it light a point.
//
// The derived fields follow the parameters only after precomputeStuff (or
// deriveSize then computeWorldToLightMatrix); recompute them after moving,
// turning, resizing or retyping a light.
#pragma once

#include "console/types.h"
#include "core/math/box3d.h"
#include "core/math/dirmat.h"
#include "core/math/vector.h"
#include "render/resources/texture_struct.h"

class CClipVolume;
class CDisplayList;
class CStrList;

enum ELightType : int {
    eLightSpot = 0,          // a pyramid along the forward axis from nearPlane to range
    eLightOmni = 1,          // a box of size about the position
    eLightDirectional = 2,   // a box size.x by size.y reaching size.z forward
    eLightTwoWaySpot = 3,    // box-shaped for visibility, a cone both ways for strength
    eLightFakeSpot = 4,      // a box of size, drawn from half its height above the position
};

// Whether a number read from outside names one of the types above.
inline bool isLightType(int type)
{
    return type >= eLightSpot && type <= eLightFakeSpot;
}

class CBasicLightInfo {
public:
    enum {
        kTextureListSize = 128,
        kNameSize = 32,
        kFalloffStage = 8,
        kGoboStage = 35,
    };

    // Only the texture pointers are set (null): call setDefaults or assign.
    CBasicLightInfo();
    // Forgets the textures and frees the light's own texture handle. The
    // light does not do it itself: owners call it when they are done.
    void freeMemory();
    // A copy of the whole light, with a copy of its own texture handle.
    CBasicLightInfo& operator=(const CBasicLightInfo& other);
    CBasicLightInfo(const CBasicLightInfo&) = delete;

    void setDefaults();   // texture pointers untouched
    // range (and a spot's aspect and focal length) from size, then the matrices.
    void precomputeStuff();
    // size from range, focal length and aspect: the inverse of precomputeStuff.
    void deriveSize();
    // axes (the given matrix, or the orientation's when null), worldToLight,
    // projection, halfSize and worldBox.
    void computeWorldToLightMatrix(const CMatrix* axes);

    // The named texture of the level's light-texture list ("" clears).
    void setFalloffTexture(const char* name);
    void setGoboTexture(const char* name);
    void setFalloffTexturePtr(const textureStruct* t) { falloffTexture = const_cast<textureStruct*>(t); }
    void setGoboTexturePtr(const textureStruct* t) { goboTexture = const_cast<textureStruct*>(t); }
    void setDefaultGoboTexture();
    void setDefaultFalloffTexture();

    // The renderer's camera becomes the light's view.
    void setMini3dCamera(CDisplayList& list);
    CVector getLightPos() const;   // a fake spot draws from half its height above
    // Loads the light into the renderer: its matrices, colour, direction,
    // textures (stages 8 and 35, which must be cached) and omni position.
    void setRenderState();
    bool useCubeShadow() const;   // types 1, 3 and 4

    // Planes with normal · p <= distance inside: 6, or 0 for an unknown type.
    int getWorldSpaceClipPlanes(CVector* normals, float* distances) const;
    // Unchanged for an unknown type.
    void getWorldSpaceClipVolume(CClipVolume* volume) const;

    // Tests against the renderer's current view.
    bool isVisible() const;
    float getScreenArea() const;   // 100 / depth; 0 behind the camera
    bool isBoxVisible(const CBoundingBox3D& box) const;
    // 0 to 1: the rank the per-object light choice sorts by.
    float getStrengthBasedOnLinearFalloff(const CVector& point) const;

    static void getDefaultLightTextures(ELightType type, textureStruct** gobo, textureStruct** falloff);
    // Caches the five default textures; each failure's reason goes to errors.
    static bool cacheDefaultLightTextures(CStrList& errors, CStrList& warnings);
    static void resetTextureList();

    char name[kNameSize];
    ELightType lightType;
    CVector position;
    float innerRange;         // full strength up to here (types 0, 3, 4)
    float range;
    CVector size;
    u32 colour;               // 0x00RRGGBB
    float intensity;
    bool lightSetFlag;        // lights the level geometry
    bool loadedFlag;          // loaded with the others; nothing reads it
    bool lightActorFlag;      // lights actors and other objects
    bool castActorShadows;
    bool castSetShadows;
    bool lightMapped;         // already in the level's light maps
    CEulerAngles orientation;
    float focalLength;        // projection scale focalLength / 18
    float aspect;             // width over height of a spot's frustum
    float nearPlane;
    bool simpleLight;         // treated by its box alone; screen area lowered by 200
    bool noShadows;
    CMatrix axes;             // columns: right, up, forward
    float worldToLight[16];   // row-vector form
    float projection[16];     // light space to projected texture coordinates
    CVector halfSize;
    CBoundingBox3D worldBox;
    int lightTag;             // the cheap-shadow pass pairs it with nodes' tags
    textureStruct* ownedTexture;
    textureStruct* falloffTexture;   // stage 8
    textureStruct* goboTexture;      // stage 35

    // The level's named light textures; an entry with an empty name is free.
    static textureStruct textureList[kTextureListSize];
    static textureStruct defaultSpotTexture, defaultSpotFalloffTexture, defaultOmniFalloffTexture,
        defaultFakeSpotTexture, defaultFakeSpotFalloffTexture;

private:
    void worldCorner(int i, float spotScale, CVector* out) const;
};

// A light made at run time, with its blend mode (2 by default; the dynamic
// light queue also stores 1 and 0).
class CDynamicLightInfo : public CBasicLightInfo {
public:
    CDynamicLightInfo() : blendMode(2) {}
    CDynamicLightInfo& operator=(const CDynamicLightInfo& other);
    // The defaults of a light, without shadows or light maps, blend mode 2.
    void setDefaults();

    int blendMode;
};
