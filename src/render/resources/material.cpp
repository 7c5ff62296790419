/*
 * Turns a material record into a CMaterialGen2 and makes that material current for drawing.
 * CMaterial::load opens the disc file and passes the stream through loadBinary to readBinary,
 * which fills the fields in file order; cache then hands the textures in use to CMini3D, and
 * select sets stages, alpha, transform and culling from the same fields. One table of slots and
 * stages serves cache, select, the comparison and the streamed-texture mask, so they agree on
 * order.
 */
#include "render/resources/material.h"

#include <stdio.h>
#include <string.h>

#include "core/io/file_path_manip.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "framework/asset_build_list.h"
#include "platform/gx/wiirend.h"
#include "render/resources/material_cache.h"
#include "render/resources/mini3d.h"

CMaterialGen2* gLastMaterial;
float CMaterial::currentTime;

static const char* const kMaterialDirectory = "materials";

int getCurrentCMaterialVersionBinary(int)
{
    return kMaterialVersionBinary;
}

// The textures a material selects, in the order it selects them: the slot,
// the stage, and the render switch that can turn it off (null: none).
struct SSelectedTexture {
    EMaterialTexture slot;
    int stage;
    const int* enabled;
};
// The position in this table is the bit number in the streamed-texture mask, not the stage: bit 3
// stands for eMaterialExtra at stage 10. Reordering the rows would give existing masks another
// meaning.
static const SSelectedTexture kSelectedTextures[] = {
    {eMaterialDiffuse0, 0, &gDiffuseMapFlag},  {eMaterialSpecular0, 6, &gSpecMapFlag},
    {eMaterialBump0, 1, &gBumpMapFlag},        {eMaterialExtra, 10, nullptr},
    {eMaterialDiffuse1, 12, &gDiffuseMapFlag}, {eMaterialSpecular1, 20, &gSpecMapFlag},
    {eMaterialBump1, 13, &gBumpMapFlag},       {eMaterialDiffuse2, 21, &gDiffuseMapFlag},
    {eMaterialSpecular2, 23, &gSpecMapFlag},
};

// The order of the names in a ".mtb" record.
static const EMaterialTexture kFileTextureOrder[eMaterialTextureCount] = {
    eMaterialDiffuse0, eMaterialSpecular0, eMaterialBump0, eMaterialDiffuse1, eMaterialSpecular1,
    eMaterialBump1,    eMaterialDiffuse2,  eMaterialSpecular2, eMaterialBump2, eMaterialExtra,
};

static_assert(sizeof kSelectedTextures / sizeof kSelectedTextures[0] == kMaterialStageCount,
              "a stage for every bit of the streamed-texture mask");

EMaterialTexture materialStageTexture(int stage)
{
    return kSelectedTextures[stage].slot;
}

// A slot is in use when it has a texture name and its switch, if it has one, is on. cache and
// select both ask this at the time of the call, so the switches need to stand the same for both.
static bool isSelected(const CMaterialGen2& m, const SSelectedTexture& t)
{
    return m.textures[t.slot].name[0] && (!t.enabled || *t.enabled);
}

// ---- Record ---------------------------------------------------------------------------------------

void CMaterialGen2::setDefaults()
{
    cachedMarker = 0;
    geometryTypes = kAllGeometryTypes;
    flags = 0;
    name[0] = 0;
    alphaMode = kMaterialAlphaOpaque;
    for (textureStruct& t : textures)
        memset((void*)&t, 0, sizeof t);
    maxSpecularPower = 128.0f;
    embossTexelOffset = 4.0f;
    uvChannels = 0x29500;
    clampMode = 0;
    transform.reset();
}

FastString CMaterialGen2::getDisplayName() const
{
    if (name[0])
        return FastString(name);
    return FastStringf("(%s)", textures[eMaterialDiffuse0].name);
}

EBinaryRead CMaterialGen2::readBinary(CInStream& in, String& refusal)
{
    s32 version = 0;
    if (!::readBinary(in, &version)) {
        refusal.printf("CMaterialGen2::loadBinary - Wrong version %d", version);
        return eBinaryReadRefused;
    }
    if (version != kMaterialVersionBinary) {
        refusal.printf("CMaterialGen2::loadBinary - Wrong version %d", version);
        return eBinaryReadRefused;
    }
    if (!readPastAssetBuildDependencyList(in)) {
        refusal = "Corrupt skipping asset build dependency list";
        return eBinaryReadRefused;
    }
    // The file order differs from the enum order, so the loop goes through the table: the second
    // name read lands in eMaterialSpecular0, which is index 3.
    for (EMaterialTexture slot : kFileTextureOrder) {
        char text[kMaterialFileNameSize] = {};
        in.read(text, sizeof text);
        textureStruct& t = textures[slot];
        copyCut(t.name, sizeof t.name, text);
        t.slot = 0;
    }
    ::readBinary(in, &alphaMode);
    ::readBinary(in, &clampMode);
    ::readBinary(in, &flags);
    ::readBinary(in, &maxSpecularPower);
    ::readBinary(in, &embossTexelOffset);
    ::readBinary(in, &uvChannels);
    ::readBinary(in, &cachedMarker);
    const EBinaryRead read = transform.readBinary(in, refusal);
    // Vertex alpha overrides the stored mode: a record with alpha mode 0 and this flag comes out
    // with mode 8, so selectTransparent does not replace it with the black stock material.
    if (flags & kMaterialVertexAlpha)
        alphaMode = kMaterialAlphaBlend;
    return read;
}

bool CMaterialGen2::loadBinary(CInStream& in)
{
    DynamicString refusal;
    return stopOnRefusal(readBinary(in, refusal), refusal);
}

bool CMaterial::load(const char* materialName, String& error)
{
    char file[kMaxPath];
    snprintf(file, sizeof file, "%s.mtb", materialName);
    CInStreamFile in;
    if (!isRelativeDiscPath(materialName) || !in.open(kMaterialDirectory, file, eFileModeBinary)) {
        error.printf("Can't open '%s\\%s'", kMaterialDirectory, file);
        return false;
    }
    loadBinary(in);
    // The record carries neither geometry types nor a name, so both are filled in after it has
    // been read; the cache finds the material by this name later.
    geometryTypes = kAllGeometryTypes;
    strncpy(name, materialName, sizeof name - 1);
    name[sizeof name - 1] = 0;
    return true;
}

bool CMaterialGen2::operator==(const CMaterialGen2& o) const
{
    // A name on either side decides alone: two materials whose names differ only in case are equal
    // whatever their fields hold, and a named one never equals a nameless one. Only two nameless
    // materials are compared by their fields.
    if (name[0] || o.name[0])
        return __zevi_stricmp(name, o.name) == 0;
    for (const SSelectedTexture& t : kSelectedTextures)
        if (__zevi_stricmp(textures[t.slot].name, o.textures[t.slot].name) != 0)
            return false;
    return alphaMode == o.alphaMode && clampMode == o.clampMode && flags == o.flags &&
           maxSpecularPower == o.maxSpecularPower && embossTexelOffset == o.embossTexelOffset &&
           uvChannels == o.uvChannels && transform == o.transform;
}

// ---- Caching and selecting ---------------------------------------------------------------------------

bool CMaterialGen2::cache(String& error, CStrList& warnings, u16 streamedStages)
{
    for (int k = 0; k < kMaterialStageCount; k++) {
        const SSelectedTexture& t = kSelectedTextures[k];
        if (!isSelected(*this, t))
            continue;
        // With streamedStages 0x5, bits 0 and 2 are set: diffuse 0 and bump 0 get their headers
        // only, and the other textures in use are cached in full.
        if (streamedStages & (1u << k))
            CMini3D::cacheTextureHeader(&textures[t.slot]);
        else if (!CMini3D::cacheTexture(&textures[t.slot], error, warnings))
            return false;
    }
    return true;
}

void CMaterialGen2::cacheUngracefully()
{
    DynamicString error;
    CStrList warnings;
    if (!cache(error, warnings))
        GTFO("Error caching material.  %s\n", (const char*)error);
    for (int i = 0; i < warnings.n(); i++)
        debugText(DEBUG_CHANNEL_MATERIAL, "MATERIAL: **WARNING** %s\n", warnings[i]);
}

void CMaterialGen2::select()
{
    // The marker is the record's own word; setDefaults clears it and cache does not set it. A
    // material built in code needs it set by hand, as writePlainMaterialBinary does.
    if (!cachedMarker)
        GTFO("Material '%s' selected for rendering before being cached.", (const char*)getDisplayName());
    for (const SSelectedTexture& t : kSelectedTextures) {
        if (isSelected(*this, t)) {
            CMini3D::texture(&textures[t.slot], t.stage);
            CMini3D::setTextureClamp(clampMode, t.stage);
        } else {
            CMini3D::disableTextureStage(t.stage);
        }
    }
    if (alphaMode == kMaterialAlphaCutOut) {
        CMini3D::blendFlag = 1;
        // The threshold follows the constant alpha, 248 at 1.0 and 124 at 0.5, so the cut-out edge
        // keeps pace with a surface faded through it.
        CMini3D::setAlphaRef((int)(248.0f * CMini3D::constantColorA));
    } else if (alphaMode == kMaterialAlphaBlend) {
        CMini3D::blendFlag = 1;
        CMini3D::setAlphaRef(0);
    } else {
        CMini3D::setAlphaRef(0);
    }
    if (flags & kMaterialVertexAlpha)
        CMini3D::blendFlag = 1;
    CMini3D::setMaxSpecularPower(maxSpecularPower);
    if (transform.flags & 0x1F) {
        float matrix[8];
        transform.computeTransform(CMaterial::currentTime, matrix);
        CMini3D::setTextureTransform(matrix, -1);
    } else {
        CMini3D::setTextureTransform(nullptr, -1);
    }
    // When changes are not allowed, lighting, polyFlag and culling stay as they were. Otherwise a
    // one-sided material restores the saved values, which undoes what a two-sided one before it
    // set.
    if (CMini3D::allowMaterialRenderStateChanges) {
        CMini3D::setLightEnable((flags & kMaterialUnlit) ? 0 : CMini3D::saveLightEnable);
        if (flags & kMaterialTwoSided) {
            if (alphaMode > 0)
                CMini3D::polyFlag &= ~0x80u;
            CMini3D::setCullMode(2);
        } else {
            CMini3D::polyFlag = (u32)CMini3D::savePolyType;
            CMini3D::setCullMode(CMini3D::saveCullMode);
        }
    }
    const SMaterialRenderInfo info = {flags, embossTexelOffset, (int)uvChannels};
    APIDLLselectMaterial(&info);
}

void CMaterialGen2::selectTransparent()
{
    // An opaque material needs the material cache initialised first: the stock list holds null
    // until CMaterialCache::init has filled it.
    if (alphaMode != kMaterialAlphaOpaque)
        select();
    else
        CMaterialCache::getStockMaterial(eStockBlack)->select();
}
