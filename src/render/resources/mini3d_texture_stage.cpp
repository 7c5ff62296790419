// CMini3D's texture stages beyond single cached textures: the built-in
// textures, the per-material stage state, the multitexture blend, clamps and
// texture-coordinate transforms, and the render targets. Everything forwards
// to the back-end function table and keeps the texture cache's record of
// which slot each stage holds (textureStageRecord) honest.
#include <string.h>

#include "core/memory/gtfo.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "platform/gx/wiirend.h"
#include "render/resources/button_pictures.h"
#include "render/resources/material.h"
#include "render/resources/material_cache.h"
#include "render/resources/mini3d.h"
#include "render/resources/texture_cache_internal.h"

static textureStruct namedHandle(const char* name)
{
    // Sets the name alone, as this runs during static initialisation; cache2DTextures passes the
    // white and black handles to the cache later.
    textureStruct h;
    h.setName(name);
    return h;
}

textureStruct CMini3D::whiteTexture = namedHandle("white.tga");
textureStruct CMini3D::blackTexture = namedHandle("_swatch_gray_000.tga");
textureStruct CMini3D::whiteCubeTexture = namedHandle("whitecube.tga");
textureStruct CMini3D::blackCubeTexture = namedHandle("blackcube.tga");
textureStruct CMini3D::flatBumpTexture = namedHandle("_flat_bump.tga");
textureStruct CMini3D::renderTextureList[kRenderTextureHandles];
textureStruct CMini3D::cubeMapList[kCubeMapHandles];
int CMini3D::renderToTextureNumber;

static bool validStage(int stage)
{
    return stage >= 0 && stage < CMini3D::kTextureStages;
}

void CMini3D::disableTextureStage(int stage)
{
    // The range check protects the record array only; the back end is given the stage number
    // whatever it is.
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
    // Touches the record alone and makes no back end call. A zero entry means that no slot is
    // known to be in that stage.
    memset(textureStageRecord, 0, sizeof(textureStageRecord));
}

// ---- Built-in textures ------------------------------------------------------------------------

void CMini3D::createSpecialTextures()
{
    if (pAPIDLLcreateSpecialTextures)
        pAPIDLLcreateSpecialTextures();
    // Cleared after the back end call, and even without one, so that no entry describes a stage as
    // it was before.
    invalidateAllTextureStages();
}

void CMini3D::freeSpecialTextures()
{
    if (pAPIDLLfreeSpecialTextures)
        pAPIDLLfreeSpecialTextures();
    invalidateAllTextureStages();
}

void CMini3D::cache2DTextures()
{
    // Both are local, so whatever cacheTexture reports in them ends here. selectWhiteTexture tests
    // the slot itself and doesn't depend on this having run.
    DynamicString error;
    CStrList warnings;
    cacheTexture(&whiteTexture, error, warnings);
    cacheTexture(&blackTexture, error, warnings);
    cacheButtonPictures();
    CMaterialCache::cacheStockMaterials();
}

const char* CMini3D::getWhiteTexture(textureStruct* out)
{
    // out may be null when the caller wants just the name.
    if (out)
        *out = whiteTexture;
    return whiteTexture.name;
}

void CMini3D::selectWhiteTexture(int stage)
{
    // The renderer's own untextured drawing comes here before the start-up
    // has cached the built-in textures (and in programs without a disc): an
    // empty stage gives the same picture, the vertex and constant colours
    // alone.
    if (whiteTexture.slot < 1) {
        disableTextureStage(stage);
        return;
    }
    texture(&whiteTexture, stage);
}

void CMini3D::selectBlackTexture(int stage)
{
    texture(&blackTexture, stage);
}

void CMini3D::selectBlackCubeTexture(int stage)
{
    texture(&blackCubeTexture, stage);
}

void CMini3D::selectWhiteDiffuseMaterial()
{
    CMaterialCache::getStockMaterial(eStockWhiteDiffuse)->select();
}

void CMini3D::selectWhiteSelfIlluminatedMaterial()
{
    CMaterialCache::getStockMaterial(eStockWhiteSelfIlluminated)->select();
}

// ---- Per-material state ----------------------------------------------------------------------------

void CMini3D::setMultiTextureBlend(int mode)
{
    STextureTimed timed(eTagSetMultiTextureBlend);
    // A repeated mode stops here, so mtb must always mirror the mode last sent to the back end.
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
    // A null matrix with a negative stage resets every stage. The back end is called only if a
    // matrix was set since the last such reset, which keeps the regular call from
    // setDefaultMaterialStates cheap.
    if (!matrix && stage < 0) {
        if (textureTransformActive && APImode && pAPIDLLsetTextureTransform)
            pAPIDLLsetTextureTransform(nullptr, -1);
        textureTransformActive = 0;
        return;
    }
    // With a matrix, a negative stage means stage 0.
    if (stage < 0)
        stage = 0;
    if (APImode && pAPIDLLsetTextureTransform)
        pAPIDLLsetTextureTransform(matrix, stage);
    // A null matrix for one stage leaves the flag alone, since another stage may still have a
    // transform that the full reset must clear.
    if (matrix)
        textureTransformActive = 1;
}

void CMini3D::setDefaultMaterialStates()
{
    STextureTimed timed(eTagSetDefaultMaterialStates);
    // Returns the state that materials change to a known start. The multitexture blend isn't part
    // of it and keeps its mode.
    setAlphaRef(0);
    setTextureClamp(0, 0);
    setTextureTransform(nullptr, -1);
    // Stage 0 isn't in this list, so whatever texture it holds stays selected. disableTextureStage
    // also zeroes the record of each stage listed.
    static const int kMaterialStages[] = {12, 21, 6, 20, 23, 1, 13, 22, 10};
    for (int stage : kMaterialStages)
        disableTextureStage(stage);
    // Material selection is the back end's own entry, not a table slot.
    APIDLLselectMaterial(nullptr);
    // Has to agree with the null selection just made; the old pointer would name a material whose
    // state has been reset.
    gLastMaterial = nullptr;
}

// ---- Render targets --------------------------------------------------------------------------------

void CMini3D::beginRenderToTexture(int renderTexture, int mode)
{
    STextureTimed timed(eTagBeginRenderToTexture);
    // Targets don't nest: each begin needs its endRenderToTexture before the next. While the flag
    // is set, getPixelAspectRatio returns 1.
    if (renderToTextureFlag)
        GTFO("CMini3D::beginRenderToTexture - Already doing it");
    // A missing entry is fatal here, because carrying on would draw to the screen instead of the
    // texture.
    if (!pAPIDLLbeginRenderToTexture)
        GTFO("Need DX8 driver to render to texture");
    pAPIDLLbeginRenderToTexture(renderTexture, mode);
    renderToTextureFlag = 1;
    // Remembered so that selectRenderTexture can refuse to read from the texture being drawn to.
    renderToTextureNumber = renderTexture;
    invalidateAllTextureStages();
}

void CMini3D::endRenderToTexture()
{
    STextureTimed timed(eTagEndRenderToTexture);
    if (!renderToTextureFlag)
        GTFO("CMini3D::endRenderToTexture - Wasn't doing it");
    if (pAPIDLLendRenderToTexture)
        pAPIDLLendRenderToTexture();
    // renderToTextureNumber keeps its old value, which selectRenderTexture ignores once this flag
    // is 0.
    renderToTextureFlag = 0;
    invalidateAllTextureStages();
}

void CMini3D::selectRenderTexture(int renderTexture, int stage)
{
    STextureTimed timed(eTagSelectRenderTexture);
    // Only the current target is refused; other render textures can be selected while drawing to
    // this one.
    if (renderToTextureFlag && renderToTextureNumber == renderTexture)
        GTFO("CMini3D::selectRenderTexture - Selecting render texture %d and rendering to it", renderTexture);
    if (pAPIDLLselectRenderTexture)
        pAPIDLLselectRenderTexture(renderTexture, stage);
    // The record would still name the slot selected before the render texture, so it is cleared to
    // make later selections start afresh.
    invalidateAllTextureStages();
}

void CMini3D::copyBackBufferToRenderTexture(int renderTexture, float x1, float y1, float x2, float y2, int blend)
{
    STextureTimed timed(eTagCopyBackBufferToRenderTexture);
    // Four zeros stand for the whole window. The globals hold inclusive edges, so a 640 by 480
    // window at the corner gives 0, 0, 639, 479.
    if (x1 == 0.0f && y1 == 0.0f && x2 == 0.0f && y2 == 0.0f) {
        x1 = (float)::winX1;
        y1 = (float)::winY1;
        x2 = (float)::winX2;
        y2 = (float)::winY2;
    }
    if (pAPIDLLcopyBackBufferToRenderTexture)
        pAPIDLLcopyBackBufferToRenderTexture(renderTexture, x1, y1, x2, y2, blend);
}

void CMini3D::renderRenderTextureToScreen(int renderTexture)
{
    // The draw below needs its own flags, so the caller's are saved here and put back after
    // polyList. Stage 0 isn't restored and keeps the render texture.
    const int savedBlend = blendFlag;
    const u32 savedPoly = polyFlag;
    blendFlag = 0;
    polyFlag = 0xC0;
    selectRenderTexture(renderTexture, 0);
    // Uses the shared scratch buffer, so anything a caller had left in tempVertexBuffer is
    // overwritten.
    SD3DTLVertex* v = (SD3DTLVertex*)tempVertexBuffer;
    const float corner[4][2] = {{0, 0}, {256, 0}, {256, 256}, {0, 256}};
    // The corners run round a 256 by 256 square from the top left, and dividing by 256 gives
    // texture coordinates 0..1: corner (256, 0) gets u 1 and v 0.
    for (int i = 0; i < 4; i++)
        v[i] = SD3DTLVertex{corner[i][0], corner[i][1], 1.0f, 1.0f, 0xFFFFFFFFu, 0, corner[i][0] / 256.0f,
                            corner[i][1] / 256.0f};
    static const u16 kIndices[6] = {0, 1, 2, 0, 2, 3};
    // The last argument counts triangles, not indices: 0,1,2 and 0,2,3 share the diagonal of the
    // square.
    polyList(v, 4, kIndices, 2);
    polyFlag = savedPoly;
    blendFlag = savedBlend;
}

void CMini3D::endCubeMapRender()
{
    STextureTimed timed(eTagEndCubeMapRender);
    if (pAPIDLLendCubeMapRender)
        pAPIDLLendCubeMapRender();
    // With this flag down, getPixelAspectRatio goes back to the screen's shape unless another
    // off-screen flag is still set. Unlike endRenderToTexture, nothing here checks that a render
    // was begun.
    inCubeMapRender = 0;
    invalidateAllTextureStages();
}

void CMini3D::endShadowMapRender()
{
    STextureTimed timed(eTagEndShadowMapRender);
    if (pAPIDLLendShadowMapRender)
        pAPIDLLendShadowMapRender();
    // This flag also makes getPixelAspectRatio return 1, so a zoom set during the shadow pass has
    // to be set again for the screen.
    inShadowMapRender = 0;
    invalidateAllTextureStages();
}

void CMini3D::endShadowCubeRender()
{
    STextureTimed timed(eTagEndShadowCubeRender);
    if (pAPIDLLendShadowCubeRender)
        pAPIDLLendShadowCubeRender();
    inShadowCubeRender = 0;
    invalidateAllTextureStages();
}
