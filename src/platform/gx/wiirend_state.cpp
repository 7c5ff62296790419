// Render states: the setters that only record state, and setRenderStates,
// which turns the recorded state into GX state before every draw, sending
// each group only when something it depends on changed.
#include <string.h>

#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "platform/gx/wiirend_internal.h"
#include "platform/gx/renderer_state.h"

// Draw state collects in globals and reaches GX in one pass per draw. The blend, depth compare,
// fog and lighting setters just store values, while the alpha test, culling, clipping and
// colour-write setters call GX at once and stay outside the cache. setRenderStates compares the
// stored values with last, sends the groups that differ, and lets setTextureStages choose the
// stages before it sets up lights, channels and colours. last must keep the previous draw's values
// until the steps that compare against them have run. Matrices are sent on each draw.
int  srcBlend = GX_BL_SRCALPHA, destBlend = GX_BL_INVSRCALPHA, blendMode = GX_BM_BLEND;
int  zCompare = GX_LEQUAL;
int  enableFog = 1;
GXColor fogColor = {0, 0, 0, 0};
float fogMin = 0.0f, fogMax = 8192.0f;
bool fogModeChanged = true;
int  enableLighting = 1;
int  multiTextureBlendMode;
int  glowStrength = 255;
bool clampModeChanged = true;
bool forceZBufferOff;
CVector directionalLightVector[8];
GXColor directionalLightColor[8];
const float kOmniLightMinLightLevel = 0.0625f;
static const float kOmniMagicMaxLightInverse = 1.0f - kOmniLightMinLightLevel;
static GXLightObj light[8];

// What setRenderStates sent last.
static struct {
    int flag;
    int srcBlend, destBlend, blendMode;
    int zCompare;
    int vertexType;
    u32 vertexDataFlags;
    int multiTextureBlendMode;
    int enableLighting;
    int prelit;
    bool useVertexAlpha;
    int omniLightScaleFactor;
    u32 lightMask;
    bool specEnable, detailEnable;
    bool useFoliageLighting;
    GXColor ambient, constant;
} last;

// In a draw prelit is a bool, so -1 cannot match it and the next draw rebuilds the TEV program and
// the channels. Nothing is sent to GX here. Blending and fog count as off afterwards, so a draw
// without them leaves GX as it is unless forceStateChanges is set.
void resetStateCache()
{
    last.flag = 0;
    last.srcBlend = GX_BL_SRCALPHA;
    last.destBlend = GX_BL_INVSRCALPHA;
    last.blendMode = GX_BM_BLEND;
    last.zCompare = 0;
    last.vertexType = -1;
    last.vertexDataFlags = 0;
    last.multiTextureBlendMode = 0;
    last.enableLighting = -1;
    last.prelit = -1;
    last.useVertexAlpha = true;
    last.omniLightScaleFactor = -1;
    last.lightMask = 0;
    last.specEnable = last.detailEnable = false;
    last.useFoliageLighting = false;
    last.ambient = GXColor{0, 0, 0, 0};
    last.constant = GXColor{0, 0, 0, 0};
    resetTextureStageCache();
    resetVertexTypeCache();
}

static struct SStateCacheInit {
    SStateCacheInit() { resetStateCache(); }
} gStateCacheInit;

// The answer refers to the previous draw, because setRenderStates stores the new value only after
// setTextureStages has asked.
bool lastUseVertexAlphaMatches(bool useVertexAlpha)
{
    return last.useVertexAlpha == useVertexAlpha;
}

static bool sameColor(const GXColor& a, const GXColor& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

static float clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// ---- Setters --------------------------------------------------------------------------------

int APIDLLsetSrcBlend(int code)
{
    srcBlend = code == 1 ? GX_BL_ONE : (code == 2 ? GX_BL_ZERO : GX_BL_SRCALPHA);
    return 1;
}

int APIDLLsetDestBlend(int code)
{
    // Set first so that leaving code 5 also leaves subtract mode. GX ignores both factors when
    // subtracting, which is why setRenderStates scales the material colour in that case.
    blendMode = GX_BM_BLEND;
    switch (code) {
    case 6: destBlend = GX_BL_SRCALPHA; break;
    case 1: destBlend = GX_BL_ONE; break;
    case 2: destBlend = GX_BL_SRCCLR; break;
    case 3: destBlend = GX_BL_INVSRCCLR; break;
    case 4: destBlend = GX_BL_ZERO; break;
    case 5: destBlend = GX_BL_ONE; blendMode = GX_BM_SUBTRACT; break;
    default: destBlend = GX_BL_INVSRCALPHA; break;
    }
    return 1;
}

int APIDLLsetZCmpFunc(int code)
{
    if (code == 0)
        zCompare = GX_LESS;
    else if (code == 1)
        zCompare = GX_LEQUAL;
    else if (code == 3)
        zCompare = GX_GEQUAL;
    return -1;
}

int APIDLLsetAlphaRef(int ref)
{
    // Below 1 all pixels pass. Otherwise alpha must exceed ref: 128 rejects 0 to 128 and keeps 129
    // to 255.
    if (ref < 1)
        GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    else
        GXSetAlphaCompare(GX_GREATER, (u8)(ref & 255), GX_AOP_AND, GX_ALWAYS, 0);
    // With an active alpha test the depth compare must wait until after texturing, or rejected
    // pixels would still write their depth.
    GXSetZCompLoc(ref < 1 ? GX_TRUE : GX_FALSE);
    return 1;
}

int APIDLLenableCulling(int cullMode)
{
    if (cullMode == 0)
        GXSetCullMode(GX_CULL_BACK);
    else if (cullMode == 1)
        GXSetCullMode(GX_CULL_FRONT);
    else if (cullMode == 2)
        GXSetCullMode(GX_CULL_NONE);
    return 1;
}

int APIDLLenableClipping(int on)
{
    GXSetClipMode(on ? GX_CLIP_ENABLE : GX_CLIP_DISABLE);
    return 1;
}

int APIDLLsetTextureClamp(int flags, int stage)
{
    if (stage < 0 || stage >= kNumTextureStages || textureStageMapID[stage] == kNoTexMap)
        return 0;
    const u8 s = (flags & 1) ? GX_CLAMP : GX_REPEAT;
    const u8 t = (flags & 2) ? GX_CLAMP : GX_REPEAT;
    if (s != clampModeS[stage] || t != clampModeT[stage]) {
        clampModeS[stage] = s;
        clampModeT[stage] = t;
        // One flag serves all stages: the next setTextureStages reloads each texture in use,
        // because wrap modes are passed along with the load.
        clampModeChanged = true;
    }
    return 1;
}

int APIDLLsetFog(float r, float g, float b, float fogMinIn, float fogMaxIn, float fogMaxValue)
{
    // A zero or negative fogMaxValue turns fog off and keeps the old range and colour. Otherwise
    // the far end is stretched: fogMaxIn 1000 with fogMaxValue 0.5 gives fogMax 2000, so with
    // fogMin 0 the fog is at half strength at 1000.
    if (fogMaxValue > 0.0f) {
        fogMin = fogMinIn;
        fogColor = GXColor{(u8)(255.0f * clamp01(r)), (u8)(255.0f * clamp01(g)), (u8)(255.0f * clamp01(b)), 255};
        fogMax = fogMaxIn / fogMaxValue;
        enableFog = 1;
    } else {
        enableFog = 0;
    }
    fogModeChanged = true;
    return 1;
}

int APIDLLenableLighting(int on)
{
    enableLighting = on != 0;
    return 1;
}

int APIDLLsetMultiTextureBlend(int mode)
{
    switch (mode) {
    case 0: case 2: case 4: case 23: case 46: case 50: case 66: case 67: break;
    default: GTFO("Unsupported multitexture blend mode: %d!", mode);
    }
    multiTextureBlendMode = mode;
    return 1;
}

int APIDLLsetGlow(float g)
{
    glowStrength = (int)(255.0f * clamp01(g));
    return 1;
}

int APIDLLsetOpacity(float a)
{
    constantColor.a = (u8)(255.0f * clamp01(a));
    return 1;
}

int APIDLLsetColorWriteEnable(int mask)
{
    GXSetAlphaUpdate((mask & 1) ? GX_TRUE : GX_FALSE);
    const int colourBits = mask & 0xE;
    if (colourBits != 0 && colourBits != 0xE)
        debugPrintf("APIDLLsetColorWriteEnable - can't disable individual color channels!\n");
    GXSetColorUpdate(colourBits == 0xE ? GX_FALSE : GX_TRUE);
    return 1;
}

int APIDLLinvalidateTextureStage(int stage)
{
    if (stage < 0 || stage >= kNumTextureStages || textureStageMapID[stage] == kNoTexMap)
        return 0;
    // The texture may sit in a map other than this stage's, so each lastTexture entry holding it
    // is cleared and a later use loads it again.
    CGXTexture* t = desiredTexture[stage];
    if (t)
        for (CGXTexture*& l : lastTexture)
            if (l == t)
                l = nullptr;
    desiredTexture[stage] = nullptr;
    return 1;
}

// ---- setRenderStates -------------------------------------------------------------------------------

static void loadDirectionalLights(bool foliage, bool forced, u32& mask)
{
    mask = 0;
    if (!enableLighting)
        return;
    if (foliage != last.useFoliageLighting)
        directionalLightsChanged |= 15;
    for (int i = 0; i < 8; i++) {
        if (!rendererLightActive(i))
            continue;
        mask |= 1u << i;
        const CVector v = rendererLightVector(i);
        const CVector& kept = directionalLightVector[i];
        // Only the vector is compared. A change of lightR, lightG or lightB alone must be
        // announced by setting the light's bit in directionalLightsChanged.
        if (forced || v.x != kept.x || v.y != kept.y || v.z != kept.z) {
            directionalLightVector[i] = v;
            directionalLightsChanged |= 1u << i;
        }
    }
    PROFILE_ENTER(gTagSetRenderStatesLightConstants);
    for (int i = 0; i < 8; i++) {
        if (!(mask & directionalLightsChanged & (1u << i)))
            continue;
        CVector v = directionalLightVector[i];
        // The vector's length carries the brightness: (0, 0, 0.5) gives direction (0, 0, 1) and a
        // colour scale of 127.5, or 64 with foliage. A zero vector counts as length 1 so that the
        // division below stays defined.
        float len = v.length();
        if (len == 0.0f)
            len = 1.0f;
        v = v * (1.0f / len);
        const float(&m)[3][4] = posMatrix[0];
        CVector e(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                  m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z);
        // GXInitSpecularDir builds its half vector from (-x, -y, 1 - z). For exactly (0, 0, 1)
        // that has no length to normalise, so the direction is tilted slightly.
        if (e.x == 0.0f && e.y == 0.0f && e.z == 1.0f) {
            e = CVector(0.0f, 0.01f, 0.99f);
            e.normalize();
        }
        const float scale = (foliage ? 128.0f : 255.0f) * len;
        const float r = scale * lightR[i], g = scale * lightG[i], b = scale * lightB[i];
        // Lights brighter than white saturate instead of wrapping in a byte.
        auto toByte = [](float c) { return (u8)(c > 255.0f ? 255.0f : (c < 0.0f ? 0.0f : c)); };
        directionalLightColor[i] = GXColor{toByte(r), toByte(g), toByte(b), 255};
        GXInitLightColor(&light[i], directionalLightColor[i]);
        GXInitSpecularDir(&light[i], e.x, e.y, e.z);
        // The highlight is x*x / (k + (1 - k) * x*x) for the cosine x. Shininess 32 gives k = 16,
        // so x = 1 yields 1 and x = 0.5 about 0.02.
        const float k = specularShininess * 0.5f;
        GXInitLightAttn(&light[i], 0.0f, 0.0f, 1.0f, k, 0.0f, 1.0f - k);
        GXLoadLightObjImm(&light[i], (GXLightID)(GX_LIGHT0 << i));
    }
    PROFILE_EXIT(gTagSetRenderStatesLightConstants);
    directionalLightsChanged = 0;
}

static void loadOmniLight()
{
    const float* p = rendererOmniPosObjectSpace();
    const float(&m)[3][4] = posMatrix[0];
    float e[3];
    for (int r = 0; r < 3; r++)
        e[r] = m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3];
    GXInitLightColor(&light[0], GXColor{(u8)omniLightColorR, (u8)omniLightColorG, (u8)omniLightColorB, 255});
    GXInitLightPos(&light[0], e[0], e[1], e[2]);
    GXInitLightDir(&light[0], 0.0f, -1.0f, 0.0f);
    GXInitLightSpot(&light[0], 0.0f, GX_SP_OFF);
    // The radius test keeps the divisions defined. With omniRadius 10, r is 5 and the distance
    // coefficients are 0.9375, -0.2 and 0.08.
    if (multiTextureBlendMode == 4 && omniRadius > 0.0f) {
        const float r = 0.5f * omniRadius;
        GXInitLightAttn(&light[0], 1.0f, 0.0f, 0.0f, kOmniMagicMaxLightInverse, -1.0f / r, 2.0f / (r * r));
    } else {
        GXInitLightDistAttn(&light[0], 0.0f, 0.0f, GX_DA_OFF);
    }
    GXLoadLightObjImm(&light[0], GX_LIGHT0);
    // The omni light has overwritten slot 0, so the next directional draw must load light 0 again.
    directionalLightsChanged |= 1;
}

void setRenderStates(int flags, int vertexType, const SGCPacketHeader* header)
{
    PROFILE_ENTER(gTagSetRenderStates);
    const bool forced = forceStateChanges;
    const int mode = multiTextureBlendMode;

    // 1. Derived values.
    u32 F = 0;
    if (vertexType == eWiiVertexPacket && header)
        F = header->vertexDataFlags();
    else if (vertexType >= 0 && vertexType <= 2)
        F = vtxFlagList[vertexType];
    // prelit means the colour comes from the vertices or a light map. Mode 50 with normals is lit
    // in spite of vertex colours.
    bool prelit;
    if (mode == 66 || mode == 67)
        prelit = true;
    else
        prelit = (F & (kVtxColor0 | kVtxLightMap)) && !(mode == 50 && (F & kVtxNormal));

    // 2. Blending.
    const bool blend = flags & kRenderBlend;
    // The factors are compared only while blending is on. Changes made during unblended draws are
    // sent when blending is switched back on.
    if (!(blend == ((last.flag & kRenderBlend) != 0) &&
          (!blend || (srcBlend == last.srcBlend && destBlend == last.destBlend && blendMode == last.blendMode)) &&
          !forced))
        GXSetBlendMode(blend ? (GXBlendMode)blendMode : GX_BM_NONE, (GXBlendFactor)srcBlend, (GXBlendFactor)destBlend,
                       GX_LO_COPY);

    // 3. Fog.
    const bool fog = flags & kRenderFog;
    // A change made while fog is off stays pending: fogModeChanged is cleared only by a send, so
    // the next fogged draw picks up the new range.
    if (!(fog == ((last.flag & kRenderFog) != 0) && !forced && (!fogModeChanged || !fog))) {
        GXSetFog(fog && enableFog ? GX_FOG_PERSP_LIN : GX_FOG_NONE, fogMin, fogMax, zMin, zMax, fogColor);
        fogModeChanged = false;
    }

    // 4. Depth.
    if (forceZBufferOff)
        flags &= ~(kRenderDepthTest | kRenderDepthWrite);
    // forceZBufferOff has already removed the depth bits from flags, and this reduced value goes
    // into last.flag, so lifting the override shows up as a change.
    const int depth = flags & (kRenderDepthTest | kRenderDepthWrite);
    if (!(depth == (last.flag & (kRenderDepthTest | kRenderDepthWrite)) && zCompare == last.zCompare && !forced)) {
        // Depth writing without a test still needs the compare unit on, because GX writes no depth
        // while it is off; GX_ALWAYS lets each pixel through.
        if (depth == (kRenderDepthTest | kRenderDepthWrite))
            GXSetZMode(GX_TRUE, (GXCompare)zCompare, GX_TRUE);
        else if (depth == kRenderDepthTest)
            GXSetZMode(GX_TRUE, (GXCompare)zCompare, GX_FALSE);
        else if (depth == kRenderDepthWrite)
            GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
        else
            GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
        last.zCompare = zCompare;
    }

    // 5. Texture stages, coordinate generators and the TEV program.
    const bool sameAsLast = (int)prelit == last.prelit && mode == last.multiTextureBlendMode &&
                            enableLighting == last.enableLighting && vertexType == last.vertexType &&
                            F == last.vertexDataFlags && omniLightScaleFactor == last.omniLightScaleFactor;
    // Must run before the light and channel steps, which depend on the stages chosen here.
    STextureStageResult stages;
    setTextureStages(flags, vertexType, F, prelit, forced, sameAsLast, stages);
    const bool specUsed = stages.stageMap[6] != kNoTexMap;
    const bool bumpUsed = stages.stageMap[1] != kNoTexMap;

    // 6. Foliage lighting counts only in the plain and the mode-50 programs.
    const bool foliage = materialUseFoliageLighting && (mode == 0 || mode == 50);
    const GXDiffuseFn litDiffuse = foliage ? GX_DF_NONE : GX_DF_CLAMP;

    // 7. Lights.
    u32 mask;
    // Projected modes and mode 4 use the single omni light in slot 0, hence mask 1. It is loaded
    // on each such draw without a change test.
    if (!stages.projected && mode != 4) {
        loadDirectionalLights(foliage, forced, mask);
    } else {
        mask = 1;
        loadOmniLight();
    }

    // 8. Colour channels.
    if (forced || (int)prelit != last.prelit || enableLighting != last.enableLighting || mask != last.lightMask ||
        specUsed != last.specEnable || stages.detail != last.detailEnable || mode != last.multiTextureBlendMode ||
        vertexType != last.vertexType || F != last.vertexDataFlags || foliage != last.useFoliageLighting) {
        PROFILE_ENTER(gTagSetRenderStatesLightChannels);
        int n = 0;
        if (stages.channel0InUse) {
            // Vertex type 2 is lit with the vertex colour as material; other lit draws use the
            // material register. The next case enables the channel with no lights and the vertex
            // colour as ambient, so the output is vertex colour times material: 128 times 128
            // gives about 64. A disabled channel passes its material source unchanged.
            if (enableLighting && (!prelit || vertexType == 2))
                GXSetChanCtrl(GX_COLOR0, GX_TRUE, GX_SRC_REG, vertexType == 2 ? GX_SRC_VTX : GX_SRC_REG, mask,
                              litDiffuse, GX_AF_NONE);
            else if (prelit && !(F & kVtxLightMap))
                GXSetChanCtrl(GX_COLOR0, GX_TRUE, GX_SRC_VTX, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
            else
                GXSetChanCtrl(GX_COLOR0, GX_FALSE, GX_SRC_REG, (F & kVtxLightMap) ? GX_SRC_VTX : GX_SRC_REG, 0,
                              GX_DF_NONE, GX_AF_NONE);
            // The same multiplication for alpha: vertex alpha times constant alpha. Detail draws
            // pass the raw vertex alpha through, because the TEV stages use it as a blend weight.
            if (stages.vertexAlphaInUse)
                GXSetChanCtrl(GX_ALPHA0, GX_TRUE, GX_SRC_VTX, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
            else
                GXSetChanCtrl(GX_ALPHA0, GX_FALSE, GX_SRC_REG, stages.detail ? GX_SRC_VTX : GX_SRC_REG, 0,
                              GX_DF_NONE, GX_AF_NONE);
            n = 1;
        }
        // The omni or specular colour takes the first free channel. setTextureStages picks CS by
        // the same rule, so both must change together.
        if ((stages.projected || mode == 4) && omniRadius > 0.0f) {
            GXSetChanCtrl(n == 0 ? GX_COLOR0 : GX_COLOR1, GX_TRUE, GX_SRC_REG, GX_SRC_REG, mask,
                          (F & kVtxNormal) ? GX_DF_CLAMP : GX_DF_NONE, GX_AF_NONE);
            n++;
        } else if (specUsed || bumpUsed) {
            GXSetChanCtrl(n == 0 ? GX_COLOR0 : GX_COLOR1, GX_TRUE, GX_SRC_REG, GX_SRC_REG, mask, GX_DF_NONE,
                          GX_AF_SPEC);
            n++;
        }
        // Stages 21 and 23 take their weight from the second vertex colour's alpha. With a light
        // map they read channel 0 through a swap table instead.
        if (stages.detail && (F & kVtxColor1) && !(F & kVtxLightMap)) {
            GXSetChanCtrl(GX_ALPHA1, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
            if (n < 2)
                GXSetChanCtrl(GX_COLOR1, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
            n = 2;
        }
        if (n < 1)
            GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
        if (n < 2)
            GXSetChanCtrl(GX_COLOR1A1, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
        GXSetNumChans((u8)n);
        PROFILE_EXIT(gTagSetRenderStatesLightChannels);
    }

    // 9. Ambient.
    const GXColor ambient = stages.channel0InUse ? ambientLightColor : GXColor{0, 0, 0, 255};
    if (forced || !sameColor(ambient, last.ambient)) {
        GXSetChanAmbColor(GX_COLOR0A0, ambient);
        GXSetChanAmbColor(GX_COLOR1A1, GXColor{0, 0, 0, 255});
        last.ambient = ambient;
    }

    // 10. Material colour; a subtractive blend premultiplies it by its alpha.
    GXColor material = constantColor;
    // Subtract mode has no source factor, so the scaling happens here: 200 with alpha 128 becomes
    // 200 * 128 / 255 = 100.
    if (blendMode == GX_BM_SUBTRACT && (flags & kRenderBlend)) {
        material.r = (u8)(material.r * material.a / 255);
        material.g = (u8)(material.g * material.a / 255);
        material.b = (u8)(material.b * material.a / 255);
    }
    if (forced || !sameColor(material, last.constant)) {
        GXSetChanMatColor(GX_COLOR0A0, material);
        GXSetChanMatColor(GX_COLOR1A1, GXColor{255, 255, 255, 255});
        GXSetTevKColor(GX_KCOLOR0, material);
        last.constant = material;
    }

    // 11.
    last.lightMask = mask;
    last.specEnable = specUsed;
    last.detailEnable = stages.detail;
    last.useFoliageLighting = foliage;

    // 12.
    setVertexType(vertexType, header);

    // 13. Matrices, every draw.
    if (bumpUsed && desiredTexture[1] && desiredTexture[1]->width) {
        Mtx scaled;
        // Bump generators displace coordinates by the transformed tangents. Dividing by the width
        // turns the offset into texture units: 1.0 at width 256 gives about 0.0039. A zero width
        // takes the unscaled branch.
        const float s = materialEmbossTexelOffset / desiredTexture[1]->width;
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 4; c++)
                scaled[r][c] = nrmMatrix[0][r][c] * s;
        GXLoadNrmMtxImm(scaled, GX_PNMTX0);
    } else {
        GXLoadNrmMtxImm(nrmMatrix[0], GX_PNMTX0);
    }
    GXLoadPosMtxImm(posMatrix[0], GX_PNMTX0);
    GXLoadPosMtxImm(posMatrix[1], GX_PNMTX1);
    GXLoadNrmMtxImm(nrmMatrix[1], GX_PNMTX1);
    GXLoadTexMtxImm(texMat2x4[0], GX_TEXMTX0, GX_MTX2x4);

    // 14.
    last.useVertexAlpha = stages.vertexAlphaInUse;
    last.prelit = prelit;
    last.enableLighting = enableLighting;
    last.flag = flags;
    last.srcBlend = srcBlend;
    last.destBlend = destBlend;
    last.blendMode = blendMode;
    last.multiTextureBlendMode = mode;
    last.vertexType = vertexType;
    last.vertexDataFlags = F;
    last.omniLightScaleFactor = omniLightScaleFactor;
    // The texture loads and forced sends have used both flags by now; clearing them earlier would
    // lose the request.
    clampModeChanged = false;
    forceStateChanges = false;
    PROFILE_EXIT(gTagSetRenderStates);
}
