#include "render/scene/render_context.h"

#include <new>
#include <string.h>

#include "animation/bone_packet.h"
#include "collision/collision_info.h"
#include "core/math/mathutil.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/scratch.h"
#include "render/resources/material.h"
#include "render/resources/mesh.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"
#include "render/scene/dynamic_light_queue.h"
#include "render/scene/light_info.h"
#include "world/portal_set.h"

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

int SRenderOptions::startCollisionGeometryMode = 0;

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
    collisionGeometryMode = startCollisionGeometryMode;
    collisionColourMode = 6;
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

void SRenderContext::applyBasicLightingState() const
{
    CMini3D::setLightEnable(1);
    if (options.lightingMode != eLightingModeBasic && options.lightingMode != eLightingModeUnlit)
        return;
    if (options.lightingMode == eLightingModeUnlit)
        CMini3D::setLightEnable(0);
    CMini3D::setLightVector(CVector(0.5f, -1.0f, 1.0f), 0);
    CMini3D::setLightVector(CVector(-1.0f, 0.8f, 0.5f), 1);
    for (int i = 2; i < CMini3D::kMaxLights; i++) {
        CMini3D::setLightColor(0.0f, 0.0f, 0.0f, i);
        CMini3D::setLightVector(CVector(0.0f, 0.0f, 0.0f), i);
    }
    CMini3D::setLightColor(0.48f, 0.48f, 0.5f, 0);
    CMini3D::setLightColor(0.52f, 0.52f, 0.5f, 1);
    CMini3D::setAmbientLight(0.4f, 0.4f, 0.4f);
}

// ---- The lights of one object ------------------------------------------------------------------

// True when nothing of the level lies between the point and the moon.
static bool moonReaches(const CVector& point)
{
    CCollisionInfo* query = new (pushScratchMemory(sizeof(CCollisionInfo))) CCollisionInfo;
    query->setupRay(point, point - gPortalSet->moonDirection * 1000.0f);
    query->ignoreAllActors();
    query->stopAtFirstHit = 1;    // any triangle ends the query
    query->purpose = 0;
    const int hit = gPortalSet->collisionDetection(*query);
    popScratchMemory(sizeof(CCollisionInfo));
    return hit == 0;
}

void SGen2SimpleLightContext::setup(const CVector& point, float, int room, CDisplayList& list, bool levelGeometry,
                                    bool shadowNode)
{
    const SRenderOptions& options = list.renderOptions;
    if (options.fixedLighting) {
        count = kLeaveLighting;
        return;
    }
    if (options.lightingMode == eLightingModeUnlit) {
        count = kLightingOff;
        return;
    }
    count = 0;
    ambient[0] = ambient[1] = ambient[2] = 0.0f;
    CPortalSet& level = *gPortalSet;
    // A room the level does not have gets the level's ambient and no lights.
    const CRoom* r = room >= 0 && room < level.getRoomCount() ? level.getRoom(room) : nullptr;

    if (list.moonVisible && r && r->outdoor) {
        if (levelGeometry || (level.moonLightsActors && moonReaches(point)))
            insert(&list.moonLight, 255, true);
    }

    if (!shadowNode) {
        if (r) {
            level.getAmbientForRoom(room, &ambient[0], &ambient[1], &ambient[2]);
        } else {
            ambient[0] = level.currentAmbient.red;
            ambient[1] = level.currentAmbient.green;
            ambient[2] = level.currentAmbient.blue;
        }
        if (options.probeAmbient && !levelGeometry && r && r->probeCount > 0) {
            for (int i = 0; i < r->probeCount; i++) {
                const CLightingProbe* probe = level.getLightingProbe(r->probes[i]);
                const u32 c = probe->sampleAmbient(probe->position - point);
                ambient[0] += (float)((c >> 16) & 0xFF) / 255.0f;
                ambient[1] += (float)((c >> 8) & 0xFF) / 255.0f;
                ambient[2] += (float)(c & 0xFF) / 255.0f;
            }
            for (float& a : ambient)
                a /= (float)r->probeCount;
        }
    }

    auto rank = [&](CBasicLightInfo* light) {
        insert(light, (unsigned char)(int)(255.0f * light->getStrengthBasedOnLinearFalloff(point)), false);
    };
    for (int i = 0; r && i < r->staticLightCount; i++) {
        const int index = r->staticLights[i];
        if (index < 0 || index >= level.getPortalLightCount())
            continue;
        CBasicLightInfo* light = level.getPortalLight(index);
        if ((!levelGeometry && !light->lightActorFlag) || (levelGeometry && !light->lightSetFlag) ||
            (shadowNode && !light->castActorShadows))
            continue;
        rank(light);
    }
    if (!levelGeometry) {
        CDynamicLightQueue& queue = *gDynamicLightQueue;
        for (int i = 0; i < queue.count; i++) {
            CDynamicLightInfo* light = &queue.lights[i];
            if (!light->lightActorFlag || (shadowNode && !light->castActorShadows) || light->lightType != eLightOmni)
                continue;
            rank(light);
        }
    }
}

static int roomForNode(const SDisplayListCallbackInfo& info)
{
    const int room = gPortalSet->findRoomForPoint(info.node->centre);
    if (room < 0 || room >= gPortalSet->getRoomCount())
        GTFO("SGen2SimpleLightContext::setupForPoint - invalid room index %d\n", room);
    return room;
}

void SGen2SimpleLightContext::setupForNode(SDisplayListCallbackInfo& info)
{
    setup(info.node->centre, info.node->radius, roomForNode(info), *info.displayList, false, false);
}

void SGen2SimpleLightContext::setupForShadowNode(SDisplayListCallbackInfo& info)
{
    setup(info.node->centre, info.node->radius, roomForNode(info), *info.displayList, false, true);
}

int SGen2SimpleLightContext::insert(CBasicLightInfo* light, unsigned char s, bool first)
{
    int p = 0;
    if (!first) {
        p = count;
        for (int i = 0; i < count; i++)
            if (strength[i] < s) {
                p = i;
                break;
            }
    }
    if (p >= kMaxLights)
        return -1;
    if (count < kMaxLights)
        count++;
    for (int i = count - 1; i > p; i--) {
        lights[i] = lights[i - 1];
        strength[i] = strength[i - 1];
    }
    lights[p] = light;
    strength[p] = s;
    return p;
}

void SGen2SimpleLightContext::setRenderState(const CVector& point, bool keyLight)
{
    if (count == kLeaveLighting)
        return;
    if (count == kLightingOff) {
        CMini3D::setLightEnable(0);
        return;
    }
    int n = count;
    if (keyLight && n > kMaxLights - 1)
        n = kMaxLights - 1;
    for (int i = 0; i < n; i++) {
        const CBasicLightInfo* l = lights[i];
        const float f = (float)strength[i] / 255.0f;
        CVector direction;
        if (l->lightType == eLightDirectional) {
            direction = l->axes.getBodyZAxisInInertialSpace();
        } else {
            direction = point - l->position;
            if (direction.lengthSq() > 0.0f)
                direction.normalize();
            else
                direction = CVector(0.0f, -1.0f, 0.0f);
        }
        CMini3D::setLightVector(direction, i);
        const float k = f / 255.0f * l->intensity;
        float rgb[3] = {(float)((l->colour >> 16) & 0xFF) * k, (float)((l->colour >> 8) & 0xFF) * k,
                        (float)(l->colour & 0xFF) * k};
        for (float& c : rgb)
            if (c > 2.0f)
                c = 2.0f;
        CMini3D::setLightColor(rgb[0], rgb[1], rgb[2], i);
    }
    int next = n;
    if (keyLight) {
        // 27 degrees down and 112.5 degrees round from the view direction.
        const CVector inView = orient2Delta(CEulerAngles(0.4712389f, 1.9634955f, 0.0f));
        CMatrix view;
        CMini3D::getViewOrientation(&view);
        CVector key = view.xformB2I(inView);
        key.normalize();
        CMini3D::setLightVector(key, next);
        CMini3D::setLightColor(1.0f, 1.0f, 200.0f / 255.0f, next);
        next++;
    }
    for (int i = next; i < kMaxLights; i++) {
        CMini3D::setLightVector(CVector(0.0f, 0.0f, 0.0f), i);
        CMini3D::setLightColor(0.0f, 0.0f, 0.0f, i);
    }
    CMini3D::setAmbientLight(ambient[0], ambient[1], ambient[2]);
    CMini3D::setLightEnable(1);
}

// ---- Mesh drawing ----------------------------------------------------------------------------------

void (*gRenderPacketListFunction)(CRenderPacket* const* packets, int count) = CRenderPacket::renderPacketList;
bool gRenderBoneMeshes = true;

static ProfileTag gTagRenderMesh("SRenderContext_renderMesh");
static ProfileTag gTagRenderBoneMeshCommon("SRenderContext_renderBoneMeshCommon");
static ProfileTag gTagBlendMorphs("SRenderContext_renderBoneMesh_BlendMorphs");
static ProfileTag gTagBlendMorphsCopyVerts("SRenderContext_renderBoneMesh_BlendMorphs_CopyVerts");

// The current batch of renderMesh must be drawn with clipping.
static bool needsClipping;

namespace {

enum ESelection {
    eSelectNothing,        // no material of its own
    eSelectMaterial,       // each change of material
    eSelectWhiteOnce,      // the white diffuse material, once
    eSelectTransparent,    // each change of alpha mode, through selectTransparent
};

// What a render mode does with meshes.
struct SMeshMode {
    ESelection selection;
    bool cull;               // each mesh's box against the view
    bool saveLighting;       // materials may switch lighting and culling; restored after
    bool skipUnlit;          // accumulate-light passes leave out unlit materials
    bool skipBlended;        // shadow and depth passes leave out blended materials
    bool clippingOnFlush;    // a batch sets the clipping it needs
};

// False for the modes that draw nothing.
bool meshModeFor(int mode, SMeshMode* m)
{
    switch (mode) {
    case 0: case 3: *m = {eSelectMaterial, true, true, false, false, true}; return true;
    case 4: case 9: *m = {eSelectMaterial, false, true, true, false, false}; return true;
    case 1: *m = {eSelectWhiteOnce, true, false, false, true, true}; return true;
    case 8: case 12: *m = {eSelectTransparent, true, false, false, true, true}; return true;
    case 11: *m = {eSelectNothing, true, false, false, false, true}; return true;
    case 14: *m = {eSelectNothing, false, false, false, false, false}; return true;
    default: return false;
    }
}

bool skips(const SMeshMode& m, const CMaterial* material)
{
    return (m.skipUnlit && (material->flags & kMaterialUnlit)) ||
           (m.skipBlended && material->alphaMode == kMaterialAlphaBlend);
}

// The selection a mode makes, done only when it changes.
class CMeshSelection {
public:
    explicit CMeshSelection(ESelection s) : selection(s) {}
    bool changes(CMaterial* material) const
    {
        if (selection == eSelectMaterial)
            return material != current;
        if (selection == eSelectTransparent)
            return material->alphaMode != currentAlpha;
        return false;
    }
    void select(CMaterial* material)
    {
        current = material;
        currentAlpha = material->alphaMode;
        if (selection == eSelectMaterial)
            material->select();
        else if (selection == eSelectTransparent)
            material->selectTransparent();
    }

private:
    ESelection selection;
    const CMaterial* current = nullptr;
    int currentAlpha = -1;
};

void saveLightingState()
{
    CMini3D::saveLightEnable = CMini3D::useLighting;
    CMini3D::savePolyType = (int)CMini3D::polyFlag;
    CMini3D::saveCullMode = CMini3D::cullMode;
    CMini3D::allowMaterialRenderStateChanges = true;
}

void restoreLightingState()
{
    CMini3D::setLightEnable(CMini3D::saveLightEnable);
    CMini3D::polyFlag = (u32)CMini3D::savePolyType;
    CMini3D::setCullMode(CMini3D::saveCullMode);
    CMini3D::allowMaterialRenderStateChanges = false;
}

}   // namespace

void SRenderContext::renderMesh(CMesh** meshes, CMaterial** materials, int count, const CXForm* xforms) const
{
    PROFILE_ENTER(gTagRenderMesh);
    CMini3D::disableClipping();
    needsClipping = false;
    SMeshMode m;
    if (!meshModeFor(renderMode, &m)) {
        PROFILE_EXIT(gTagRenderMesh);
        return;
    }
    if (m.saveLighting)
        saveLightingState();
    if (m.selection == eSelectWhiteOnce)
        CMini3D::selectWhiteDiffuseMaterial();
    CMeshSelection selection(m.selection);

    if (xforms) {
        for (int i = 0; i < count; i++) {
            if (skips(m, materials[i]))
                continue;
            CMini3D::instance(xforms[i]);
            if (selection.changes(materials[i]))
                selection.select(materials[i]);
            CRenderPacket* packet = meshes[i];
            if (!m.cull) {
                gRenderPacketListFunction(&packet, 1);
            } else {
                if (CMini3D::setClipping(meshes[i]->box.min, meshes[i]->box.max))
                    gRenderPacketListFunction(&packet, 1);
                CMini3D::disableClipping();
            }
            CMini3D::instanceRestore();
        }
    } else {
        enum { kBatch = 256 };
        CRenderPacket* batch[kBatch];
        int n = 0;
        auto flush = [&]() {
            if (n == 0)
                return;
            if (m.clippingOnFlush) {
                if (needsClipping)
                    CMini3D::enableClipping();
                else
                    CMini3D::disableClipping();
            }
            gRenderPacketListFunction(batch, n);
            if (m.clippingOnFlush) {
                CMini3D::disableClipping();
                needsClipping = false;
            }
            n = 0;
        };
        for (int i = 0; i < count; i++) {
            if (skips(m, materials[i]))
                continue;
            if (selection.changes(materials[i])) {
                flush();
                selection.select(materials[i]);
            }
            if (n == kBatch)
                flush();
            if (m.cull && !needsClipping) {
                if (!CMini3D::setClipping(meshes[i]->box.min, meshes[i]->box.max))
                    continue;
                if (CMini3D::getClipEnable())
                    needsClipping = true;
            }
            batch[n++] = meshes[i];
        }
        flush();
    }
    if (m.saveLighting)
        restoreLightingState();
    PROFILE_EXIT(gTagRenderMesh);
}

void SRenderContext::renderBoneMesh(CBonePacket** packets, CMaterial** materials, int count) const
{
    renderBoneMeshCommon(packets, materials, count, nullptr);
}

void SRenderContext::renderBoneMeshMorph(CBonePacket* packet, CMaterial* material, const SMorph* morph) const
{
    renderBoneMeshCommon(&packet, &material, 1, morph);
}

// Draws packets[start..start+length) in submissions of at most 256.
static void drawBonePackets(CBonePacket** packets, int start, int length)
{
    enum { kBatch = 256 };
    CRenderPacket* list[kBatch];
    while (length > 0) {
        const int n = length < kBatch ? length : kBatch;
        for (int i = 0; i < n; i++)
            list[i] = packets[start + i];
        gRenderPacketListFunction(list, n);
        start += n;
        length -= n;
    }
}

void SRenderContext::renderBoneMeshCommon(CBonePacket** packets, CMaterial** materials, int count,
                                          const SMorph*) const
{
    if (!gRenderBoneMeshes)
        return;
    PROFILE_ENTER(gTagRenderBoneMeshCommon);
    const int savedBlend = CMini3D::mtb;
    const int mode = renderMode;
    switch (mode) {
    case 0: case 3: case 4: case 9: case 1: case 8: case 12: case 11:
        break;
    case 13: case 14: case 15:
        CMini3D::setMultiTextureBlend(savedBlend);
        PROFILE_EXIT(gTagRenderBoneMeshCommon);
        return;
    default:
        GTFO("FIXME! unhandled render mode = %d", mode);
    }
    if (mode == 11) {
        drawBonePackets(packets, 0, count);
    } else {
        const bool lit = mode == 0 || mode == 3 || mode == 4 || mode == 9;
        if (lit)
            saveLightingState();
        if (mode == 1)
            CMini3D::selectWhiteDiffuseMaterial();
        for (int start = 0; start < count;) {
            CMaterial* material = materials[start];
            int length = 1;
            while (start + length < count && materials[start + length] == material)
                length++;
            bool draw = true;
            if ((mode == 4 || mode == 9) && (material->flags & kMaterialUnlit))
                draw = false;
            if ((mode == 1 || mode == 8 || mode == 12) && material->alphaMode == kMaterialAlphaBlend)
                draw = false;
            if (draw) {
                if (lit)
                    material->select();
                else if (mode != 1)
                    material->selectTransparent();
                drawBonePackets(packets, start, length);
            }
            start += length;
        }
        if (lit)
            restoreLightingState();
    }
    CMini3D::setMultiTextureBlend(savedBlend);
    PROFILE_EXIT(gTagRenderBoneMeshCommon);
}
