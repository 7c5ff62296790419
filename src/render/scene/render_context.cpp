#include "render/scene/render_context.h"

#include "core/math/xform.h"
#include "core/memory/profile.h"
#include "render/resources/material.h"
#include "render/resources/mesh.h"
#include "render/resources/mini3d.h"

namespace {

ProfileTag gTagRenderMesh("SRenderContext_renderMesh");

// A batch of packets drawn together, clipped when one of them needs it.
struct SBatch {
    CRenderPacket* packets[SRenderContext::kMaxBatch];
    int count = 0;
    bool needsClipping = false;

    void flush()
    {
        if (count == 0)
            return;
        if (needsClipping)
            CMini3D::enableClipping();
        else
            CMini3D::disableClipping();
        CRenderPacket::renderPacketList(packets, count);
        CMini3D::disableClipping();
        needsClipping = false;
        count = 0;
    }
};

} // namespace

void SRenderContext::reset()
{
    renderMode = eRenderModeDefault;
    options.setDefaults();
}

void SRenderContext::renderMesh(CMesh** meshes, CMaterial** materials, int count, const CXForm* xforms) const
{
    const bool lit = renderMode == eRenderModeDefault || renderMode == eRenderModeLitGen2;
    if (!lit && renderMode != eRenderModeRaw)
        return;
    PROFILE_ENTER(gTagRenderMesh);
    CMini3D::disableClipping();
    if (lit) {
        CMini3D::saveLightEnable = CMini3D::useLighting;
        CMini3D::savePolyType = (int)CMini3D::polyFlag;
        CMini3D::saveCullMode = CMini3D::cullMode;
        CMini3D::allowMaterialRenderStateChanges = true;
    }
    CMaterial* selected = nullptr;
    SBatch batch;
    for (int i = 0; i < count; i++) {
        CMesh* mesh = meshes[i];
        CMaterial* material = materials ? materials[i] : nullptr;
        if (xforms)
            CMini3D::instance(xforms[i]);
        if (lit && material && material != selected) {
            batch.flush();
            material->select();
            selected = material;
        }
        const int visible = CMini3D::setClipping(mesh->box.min, mesh->box.max);
        if (xforms) {
            if (visible)
                mesh->render();
            CMini3D::disableClipping();
            CMini3D::instanceRestore();
            continue;
        }
        if (!visible)
            continue;
        if (batch.count == kMaxBatch)
            batch.flush();
        batch.needsClipping = batch.needsClipping || CMini3D::getClipEnable() != 0;
        batch.packets[batch.count++] = mesh;
    }
    batch.flush();
    if (lit) {
        CMini3D::setLightEnable(CMini3D::saveLightEnable);
        CMini3D::polyFlag = (u32)CMini3D::savePolyType;
        CMini3D::setCullMode(CMini3D::saveCullMode);
        CMini3D::allowMaterialRenderStateChanges = false;
    }
    PROFILE_EXIT(gTagRenderMesh);
}
