#include "render/scene/render_context.h"

#include <string.h>

#include "render/resources/mini3d.h"
#include "render/scene/light_info.h"

// ---- Multi-texture blends ------------------------------------------------------------------

int getBackEndMultiTextureBlend(int blend)
{
    // The numbers the back end's setMultiTextureBlend accepts.
    switch (blend) {
    case 0: case 2: case 4: case 23: case 46: case 50: case 66: case 67:
        return blend;
    case eMultiTextureBlendDefault:
        return eMultiTextureBlendLit;
    default:
        return eMultiTextureBlendNone;
    }
}

void SRenderContext::selectMultiTextureBlend(int blend)
{
    CMini3D::setMultiTextureBlend(getBackEndMultiTextureBlend(blend));
}

// ---- Options ---------------------------------------------------------------------------------

void SRenderOptions::setDefaults()
{
    lightingMode = eLightingModeLevel;
    fixedLighting = false;
    skipLightMappedLights = true;
    probeAmbient = false;
    lightingGeneration = 2;
    useRoomLights = true;
    usePortalVisibility = true;
    postProcessMainScene = true;
    seeThrough = false;
    collisionGeometryMode = 0;
    showDoorways = false;
    setLightingMode(eLightingModeLevel);
}

void SRenderOptions::setLightingMode(int mode)
{
    const bool known = mode == eLightingModeBasic || mode == eLightingModeUnlit || mode == eLightingModeProbes;
    lightingMode = known ? (ELightingMode)mode : eLightingModeLevel;
    lightingGeneration = 2;
    useRoomLights = true;
    const bool fixed = lightingMode == eLightingModeBasic || lightingMode == eLightingModeUnlit;
    fixedLighting = fixed;
    skipLightMappedLights = !fixed;
    probeAmbient = lightingMode == eLightingModeProbes;
}

int SRenderOptions::getLightShadowMethod(const CBasicLightInfo* light) const
{
    if (!light->lightSetFlag && !light->lightActorFlag)
        return 0;
    if (!light->castSetShadows && !light->castActorShadows)
        return 0;
    if (light->lightType > eLightDirectional)
        return 0;
    switch ((int)lightingMode) {
    case 0:
        if (light->lightMapped)
            return 0;
        return lightingGeneration == 2 ? 3 : 1;
    case 3:
        return 1;
    default:
        return 0;
    }
}

// ---- Context ---------------------------------------------------------------------------------

void SRenderContext::reset()
{
    memset(this, 0, sizeof *this);
    options.setDefaults();
    determineMultiTextureBlendModes();
}

void SRenderContext::setRenderOptions(const SRenderOptions& o)
{
    options = o;
    determineMultiTextureBlendModes();
}

void SRenderContext::determineMultiTextureBlendModes()
{
    if (options.fixedLighting) {
        for (EMultiTextureBlend& b : geometryClassBlend)
            b = eMultiTextureBlendLit;
    } else if (options.lightingGeneration == 2) {
        geometryClassBlend[0] = geometryClassBlend[1] = eMultiTextureBlendLightMapped;
        geometryClassBlend[2] = geometryClassBlend[3] = eMultiTextureBlendVertexLit;
        geometryClassBlend[4] = geometryClassBlend[5] = eMultiTextureBlendLit;
    }
    defaultBlend = eMultiTextureBlendDefault;
}
