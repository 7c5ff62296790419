// Materials: how a surface is drawn. Up to ten named textures, a flags word,
// an alpha mode, a specular power, an emboss offset, a UV-channel word, a
// texture clamp mode and an animated 2D texture transform. Materials are
// shared entries of the material cache (material_cache.h).
//
// The ".mtb" record, version 25 (little-endian, every 32-bit field
// byte-swapped on load): the version word, the asset build dependency list,
// ten 64-byte texture names (diffuse 0, specular 0, bump 0, diffuse 1,
// specular 1, bump 1, diffuse 2, specular 2, bump 2, extra), int32 alpha
// mode, int32 clamp mode, u32 flags, float maximum specular power, float
// emboss texel offset, u32 UV channels, int32 cached marker, then the 2D
// transform record (wavectrl.h). A field that cannot be read whole keeps its
// default.
#pragma once

#include "console/types.h"
#include "core/text/woxstring.h"
#include "render/scene/render_switches.h"
#include "render/resources/texture_struct.h"
#include "render/resources/wavectrl.h"

class CInStream;
class CStrList;

enum EMaterialTexture {
    eMaterialDiffuse0,
    eMaterialDiffuse1,
    eMaterialDiffuse2,
    eMaterialSpecular0,
    eMaterialSpecular1,
    eMaterialSpecular2,
    eMaterialBump0,
    eMaterialBump1,
    eMaterialBump2,
    eMaterialExtra,
    eMaterialTextureCount,
};

enum {
    kMaterialUnlit = 0x1,
    kMaterialFoliageLighting = 0x10000,
    kMaterialVertexAlpha = 0x80000,
    kMaterialVertexColor = 0x100000,
    kMaterialTwoSided = 0x200000,

    kMaterialAlphaOpaque = 0,
    kMaterialAlphaCutOut = 1,
    kMaterialAlphaBlend = 8,

    kMaterialVersionBinary = 25,
    kAllGeometryTypes = 63,
    kMaterialNameSize = 40,
    kMaterialFileNameSize = 64,   // each texture name in a ".mtb" record
};

class CMaterialGen2;

class CMaterialBase {
public:
    virtual ~CMaterialBase() {}
    virtual CMaterialGen2* getAsMaterialGen2() { return nullptr; }
    virtual void* getAsMaterialGen3() { return nullptr; }
    // The material's name, or "(<diffuse 0 texture>)" for a nameless one.
    virtual FastString getDisplayName() const = 0;
};

class CMaterialGen2 : public CMaterialBase {
public:
    CMaterialGen2() { setDefaults(); }
    CMaterialGen2* getAsMaterialGen2() override { return this; }
    FastString getDisplayName() const override;

    void setDefaults();
    // Reads a ".mtb" record: a version other than 25 and a damaged version
    // word inside the transform are fatal; answers the transform loader's
    // result (false when the data ended early; the fields not reached keep
    // their defaults).
    bool loadBinary(CInStream& in);
    // The same without the fatal exit: the refusal's reason is given instead.
    EBinaryRead readBinary(CInStream& in, String& refusal);

    // Caches the textures the material selects (with the render switches
    // as they are); false with the texture cache's reason at the first failure.
    // Bit k of streamedStages marks stage k's texture (materialStageTexture)
    // as streamed: only its header is cached, its texels come later.
    bool cache(String& error, CStrList& warnings, u16 streamedStages = 0);
    // A failure is fatal "Error caching material.  %s\n".
    void cacheUngracefully();
    // Whether lights reach the surface: the unlit flag is clear.
    bool reflectsLight() const { return !(flags & kMaterialUnlit); }
    // Makes the material current: textures, clamps, alpha, specular power,
    // texture transform, lighting and culling, then the back end's material.
    // A material that was never cached is fatal.
    void select();
    // This material when it is not opaque, else "stock\black".
    void selectTransparent();
    bool operator==(const CMaterialGen2& other) const;

    s32 cachedMarker;         // from the file; 0: select refuses the material
    s32 geometryTypes;        // bits 0-5: the geometry kinds it may be used with
    u32 flags;                // kMaterial... bits; others are carried and compared
    char name[kMaterialNameSize];   // empty for a material read inline from a model
    s32 alphaMode;            // 0 opaque, 1 cut-out, 8 blended
    textureStruct textures[eMaterialTextureCount];
    f32 maxSpecularPower;
    f32 embossTexelOffset;
    u32 uvChannels;           // the back end's
    s32 clampMode;            // given to CMini3D::setTextureClamp for every selected stage
    C2DTransform transform;
};

// The nine texture stages a material selects, in their order (a level set's
// streamed-texture mask counts its bits in it): the texture of each.
enum { kMaterialStageCount = 9 };
EMaterialTexture materialStageTexture(int stage);

class CMaterial : public CMaterialGen2 {
public:
    // "materials\<name>.mtb"; false with "Can't open '%s\%s'" when it cannot
    // be opened (or the name would leave the directory).
    bool load(const char* name, String& error);

    // Seconds of material animation: the game's frame step adds each frame's
    // duration.
    static float currentTime;
};

class CMaterialCacheEntry : public CMaterial {
public:
    enum { kPermanent = -999 };
    s32 cacheIndex;       // its position in the cache list
    s32 referenceCount;   // kPermanent: never counted, never freed
};

// The material last selected through the renderer's own paths; cleared
// whenever the texture cache or the default material states are reset.
extern CMaterialGen2* gLastMaterial;

// The ".mtb" version of every platform.
int getCurrentCMaterialVersionBinary(int platform);
