/*
 * Turns a pass's render mode and the view's options into back-end state, then draws meshes and
 * skinned packets under it. The options decide the blends of a context, so reset and
 * setRenderOptions recompute them after storing options; writing the options field directly would
 * leave the blends stale. Mesh drawing looks its mode up in a table, while skinned drawing has its
 * own switch with the same material rules. Both hand packet lists to gRenderPacketListFunction and
 * keep the caller's lighting state in the same CMini3D save variables, which hold one state at a
 * time.
 */
#include "render/scene/render_context.h"

#include <new>
#include <string.h>

#include "render/resources/bone_packet.h"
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

// The number is settled first, because the back end treats one outside its table as fatal.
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
    // Sets the switches that depend on the mode by the same rule a later change of mode uses. The
    // collision, doorway, portal and see-through settings are not touched by it, so they survive
    // such a change.
    setLightingMode(eLightingModeLevel);
}

void SRenderOptions::setLightingMode(int mode)
{
    const bool known = mode == eLightingModeBasic || mode == eLightingModeUnlit || mode == eLightingModeProbes;
    lightingMode = known ? (ELightingMode)mode : eLightingModeLevel;
    lightingGeneration = 2;
    useRoomLights = true;
    // Modes 1 and 2 give fixedLighting true and skipLightMappedLights false; modes 0 and 5 give
    // the reverse. A context that already copied these options needs setRenderOptions again to get
    // matching blends.
    const bool fixed = lightingMode == eLightingModeBasic || lightingMode == eLightingModeUnlit;
    fixedLighting = fixed;
    skipLightMappedLights = !fixed;
    probeAmbient = lightingMode == eLightingModeProbes;
}

// Rules lights out step by step: the light must light the set or actors, must cast shadows from
// one of them, and must be of a type no higher than directional. Only then does the lighting mode
// choose. In mode 0 with generation 2, a light that is not light-mapped gives 3 and a light-mapped
// one gives 0; modes 1, 2 and 5 fall to the default and give 0.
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
    // Clears the light, mirror and moon pointers and leaves the depth and light pass blends at 0,
    // plain texturing. The size is that of the context alone, so fields a derived callback info
    // adds are untouched. The structure must stay free of virtual functions and of members that
    // own something.
    memset(this, 0, sizeof *this);
    options.setDefaults();
    determineMultiTextureBlendModes();
}

void SRenderContext::setRenderOptions(const SRenderOptions& o)
{
    options = o;
    determineMultiTextureBlendModes();
}

// Only the six class blends and the default blend are set here; the depth and light pass blends
// belong to the passes. A generation other than 2 without fixed lighting would keep the class
// blends as they were.
void SRenderContext::determineMultiTextureBlendModes()
{
    if (options.fixedLighting) {
        for (EMultiTextureBlend& b : geometryClassBlend)
            b = eMultiTextureBlendLit;
    } else if (options.lightingGeneration == 2) {
        // The array is in the order of classes 1, 4, 2, 5, 3, 6, so each pair of entries shares
        // one kind of lighting.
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
    // Mode 2 turns lighting off again but still loads the rig below, so the light registers hold
    // the same values in both modes.
    if (options.lightingMode == eLightingModeUnlit)
        CMini3D::setLightEnable(0);
    CMini3D::setLightVector(CVector(0.5f, -1.0f, 1.0f), 0);
    CMini3D::setLightVector(CVector(-1.0f, 0.8f, 0.5f), 1);
    // The rig uses lights 0 and 1. The others are blackened so that lights left by an earlier pass
    // add nothing.
    for (int i = 2; i < CMini3D::kMaxLights; i++) {
        CMini3D::setLightColor(0.0f, 0.0f, 0.0f, i);
        CMini3D::setLightVector(CVector(0.0f, 0.0f, 0.0f), i);
    }
    // The two colours add up to 1.0 in each channel: 0.48 + 0.52 in red and green, 0.5 + 0.5 in
    // blue.
    CMini3D::setLightColor(0.48f, 0.48f, 0.5f, 0);
    CMini3D::setLightColor(0.52f, 0.52f, 0.5f, 1);
    CMini3D::setAmbientLight(0.4f, 0.4f, 0.4f);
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

// Decides when CMeshSelection reports a change, and so where renderMesh has to break a batch.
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
    // The values follow the field order of SMeshMode: selection, cull, saveLighting, skipUnlit,
    // skipBlended, clippingOnFlush. Modes that cull also set clippingOnFlush, because the box test
    // is what finds out whether a batch needs clipping.
    switch (mode) {
    case 0: case 3: *m = {eSelectMaterial, true, true, false, false, true}; return true;
    // Without culling no box is tested, so these passes draw with clipping off, as renderMesh sets
    // it at the start.
    case 4: case 9: *m = {eSelectMaterial, false, true, true, false, false}; return true;
    case 1: *m = {eSelectWhiteOnce, true, false, false, true, true}; return true;
    case 8: case 12: *m = {eSelectTransparent, true, false, false, true, true}; return true;
    case 11: *m = {eSelectNothing, true, false, false, false, true}; return true;
    case 14: *m = {eSelectNothing, false, false, false, false, false}; return true;
    default: return false;
    }
}

// Skipped meshes are dropped before any selection, so they neither change the material nor split a
// batch.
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
        // Compares the alpha mode, not the material, so different materials that share one stay in
        // the same batch.
        if (selection == eSelectTransparent)
            return material->alphaMode != currentAlpha;
        // The white material was selected before the loop and raw geometry has none, so neither
        // kind ever splits a batch.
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
    // Together with the null material above, this makes the first mesh count as a change, so
    // nothing is drawn under a selection left by an earlier call.
    int currentAlpha = -1;
};

// The save variables hold a single state: a second save before the restore would overwrite the
// caller's values. Permission for materials to change render state lasts only until
// restoreLightingState.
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
    // The permission is cleared outright, not put back to an earlier value.
    CMini3D::allowMaterialRenderStateChanges = false;
}

}   // namespace

void SRenderContext::renderMesh(CMesh** meshes, CMaterial** materials, int count, const CXForm* xforms) const
{
    PROFILE_ENTER(gTagRenderMesh);
    // Done before the mode is looked up, so clipping is off on return even for a mode that draws
    // nothing.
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
            // This test must stay ahead of instance, since continuing after it would miss the
            // matching instanceRestore.
            if (skips(m, materials[i]))
                continue;
            CMini3D::instance(xforms[i]);
            if (selection.changes(materials[i]))
                selection.select(materials[i]);
            CRenderPacket* packet = meshes[i];
            if (!m.cull) {
                gRenderPacketListFunction(&packet, 1);
            } else {
                // A false result means the box is out of view and the mesh is left out; otherwise
                // the call has set the clipping this mesh needs. It is switched off again either
                // way, so it cannot leak into the next mesh.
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
        // Draws and empties the pending batch. The clipping state is set explicitly here because
        // the box tests made while gathering may have left it either way.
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
                // The next batch starts unclipped and tests its boxes afresh.
                needsClipping = false;
            }
            n = 0;
        };
        for (int i = 0; i < count; i++) {
            if (skips(m, materials[i]))
                continue;
            if (selection.changes(materials[i])) {
                // The pending meshes belong to the previous selection and must be drawn before it
                // is replaced.
                flush();
                selection.select(materials[i]);
            }
            // Makes room before the append below. With 300 meshes of one material, none culled,
            // the 257th flushes the first 256 and the last flush draws 44.
            if (n == kBatch)
                flush();
            // Once one mesh needs clipping the whole batch is clipped, so the rest of it is added
            // without a box test, even meshes out of view. Testing resumes after the next flush.
            if (m.cull && !needsClipping) {
                if (!CMini3D::setClipping(meshes[i]->box.min, meshes[i]->box.max))
                    continue;
                if (CMini3D::getClipEnable())
                    needsClipping = true;
            }
            batch[n++] = meshes[i];
        }
        // Draws the last batch, which must happen before the lighting state is restored.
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
    // The addresses of the two parameters serve as arrays of one element, valid for the length of
    // the call.
    renderBoneMeshCommon(&packet, &material, 1, morph);
}

// Draws packets[start..start+length) in submissions of at most 256.
static void drawBonePackets(CBonePacket** packets, int start, int length)
{
    enum { kBatch = 256 };
    CRenderPacket* list[kBatch];
    while (length > 0) {
        const int n = length < kBatch ? length : kBatch;
        // Copied one by one because an array of CBonePacket pointers cannot be passed as an array
        // of CRenderPacket pointers. A run of 600 goes out as 256, 256 and 88.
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
    // Material selection may change the current blend, so the caller's is put back on each
    // returning path after this.
    const int savedBlend = CMini3D::mtb;
    const int mode = renderMode;
    switch (mode) {
    case 0: case 3: case 4: case 9: case 1: case 8: case 12: case 11:
        break;
    // These modes draw no skinned packets but are accepted, unlike the ones that reach the
    // default.
    case 13: case 14: case 15:
        CMini3D::setMultiTextureBlend(savedBlend);
        PROFILE_EXIT(gTagRenderBoneMeshCommon);
        return;
    default:
        GTFO("FIXME! unhandled render mode = %d", mode);
    }
    // Raw geometry ignores materials, so the whole list is a single run.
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
            // Only neighbours are joined: materials A, A, B, A make three runs, of 2, 1 and 1
            // packets. Callers that group packets by material get fewer selections.
            int length = 1;
            while (start + length < count && materials[start + length] == material)
                length++;
            bool draw = true;
            // The same exclusions skips makes for plain meshes, here decided once for a whole run;
            // keep the two in step.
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
            // Advances past undrawn runs too, which keeps the loop moving.
            start += length;
        }
        if (lit)
            restoreLightingState();
    }
    CMini3D::setMultiTextureBlend(savedBlend);
    PROFILE_EXIT(gTagRenderBoneMeshCommon);
}
