// CMini3D's texture stages as far as the renderer's own drawing needs them:
// which texture the renderer believes each stage holds, the multitexture
// blend, the clamp and the texture transform, and the default material
// states. The texture cache grows around these.
#include <string.h>

#include "platform/gx/wiirend.h"
#include "render/resources/mini3d.h"

static bool validStage(int stage)
{
    return stage >= 0 && stage < CMini3D::kTextureStages;
}

void CMini3D::selectWhiteTexture(int stage)
{
    // Until the cache holds the built-in white texture, an empty stage gives
    // the same picture: the vertex and constant colours alone.
    disableTextureStage(stage);
}

void CMini3D::disableTextureStage(int stage)
{
    if (validStage(stage))
        textureStageRecord[stage] = 0;
    if (pAPIDLLdisableTextureStage)
        pAPIDLLdisableTextureStage(stage);
}

void CMini3D::invalidateTextureStage(int stage)
{
    if (validStage(stage))
        textureStageRecord[stage] = 0;
    if (pAPIDLLinvalidateTextureStage)
        pAPIDLLinvalidateTextureStage(stage);
}

void CMini3D::invalidateAllTextureStages()
{
    memset(textureStageRecord, 0, sizeof(textureStageRecord));
}

void CMini3D::removeTextureFromCache(void*)
{
    invalidateAllTextureStages();
}

void CMini3D::resetTextureCache()
{
    if (pAPIDLLresetTextureCache)
        pAPIDLLresetTextureCache();
    invalidateAllTextureStages();
    // The next clearing texture transform reaches the back end.
    textureTransformActive = 1;
    lastMaterial = nullptr;
}

void CMini3D::createSpecialTextures()
{
    if (pAPIDLLcreateSpecialTextures)
        pAPIDLLcreateSpecialTextures();
    invalidateAllTextureStages();
}

void CMini3D::freeSpecialTextures()
{
    if (pAPIDLLfreeSpecialTextures)
        pAPIDLLfreeSpecialTextures();
    invalidateAllTextureStages();
}

void CMini3D::setMultiTextureBlend(int mode)
{
    if (mode == mtb)
        return;
    mtb = mode;
    if (pAPIDLLsetMultiTextureBlend)
        pAPIDLLsetMultiTextureBlend(mode);
}

void CMini3D::setTextureClamp(int mode, int stage)
{
    if (APImode && pAPIDLLsetTextureClamp)
        pAPIDLLsetTextureClamp(mode, stage);
}

void CMini3D::setTextureTransform(const float* matrix, int stage)
{
    if (!matrix && stage < 0) {
        if (textureTransformActive && APImode && pAPIDLLsetTextureTransform)
            pAPIDLLsetTextureTransform(nullptr, -1);
        textureTransformActive = 0;
        return;
    }
    if (stage < 0)
        stage = 0;
    if (APImode && pAPIDLLsetTextureTransform)
        pAPIDLLsetTextureTransform(matrix, stage);
    if (matrix)
        textureTransformActive = 1;
}

void CMini3D::setDefaultMaterialStates()
{
    setAlphaRef(0);
    setTextureClamp(0, 0);
    setTextureTransform(nullptr, -1);
    static const int kMaterialStages[] = {12, 21, 6, 20, 23, 1, 13, 22, 10};
    for (int stage : kMaterialStages)
        disableTextureStage(stage);
    // Material selection is the back end's own entry, not a table slot.
    APIDLLselectMaterial(nullptr);
    lastMaterial = nullptr;
}
