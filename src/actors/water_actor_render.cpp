// The drawing of a water actor's surface: blocks of 8 x 8 cells over one
// index list, a refraction pass (the scene behind, tinted), a base pass (an
// animated texture or the material) and an added reflection.
#include <math.h>

#include "actors/water_actor_base.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "platform/gx/render_texture_sizes.h"
#include "platform/gx/vertex_formats.h"
#include "platform/gx/wiirend.h"
#include "render/resources/chudpoly.h"
#include "render/resources/material.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"

// Draws the water from the data block its display-list node carries, without touching the actor.
// The callback saves the renderer's global state, builds the tinted scene texture unless the
// render mode is 3, sets its own lights and matrix, then runs up to three passes over the grid and
// puts the saved state back. Each pass walks the grid in blocks, and each block is culled, given
// fresh vertices and drawn through one shared index list. The block code relies on the origin and
// matrix the callback has set, so it cannot be called on its own.
static ProfileTag gTagWaterRender("CWaterActorBase_renderCallbackGen2");

namespace {

const int kBlock = CWaterActorBase::kBlock;
const int kBlockTriangles = kBlock * kBlock * 2;
const int kBlockVertices = (kBlock + 1) * (kBlock + 1);

u16 gBlockIndices[kBlockTriangles * 3];
// Zero means the index list is not built yet; afterwards it holds the triangle count passed to
// polyList.
int gBlockTriangleCount;

void buildBlockIndices()
{
    if (gBlockTriangleCount != 0)
        return;
    int n = 0;
    for (int i = 0; i < kBlock; i++) {
        for (int j = 0; j < kBlock; j++) {
            const int v = (kBlock + 1) * i + j;
            // The offsets 9 and 10 are one vertex row down, and one row down plus one column, so
            // they hold only for 9 vertices a side. The last cell, i = j = 7, has v = 70 and
            // reaches v + 10 = 80, the last of the 81 vertices.
            const int tris[6] = { v + 10, v + 1, v, v + 9, v + 10, v };
            for (int k = 0; k < 6; k++)
                gBlockIndices[n * 3 + k] = (u16)tris[k];
            n += 2;
        }
    }
    if (n != kBlockTriangles)
        GTFO("CWater::drawWaterGrid - Bad face count");
    gBlockTriangleCount = n;
}

int textureSide(int texture, int axis)
{
    return gSpecialTextures.userTextureCount > texture ? gSpecialTextures.userTextureSize[texture][axis] : 256;
}

// Fills a render texture's alpha with the tint's strength: the tint blended
// over the scene copied in, then opaque black added, which leaves the colour.
void tintRefractionTexture(SDisplayListCallbackInfo* info, const SWaterRenderData& d)
{
    const float w = (float)textureSide(0, 0), h = (float)textureSide(0, 1);
    // At full opacity the tint covers the scene completely, so the copy is skipped.
    if (d.opacity != 1.0f)
        CMini3D::copyBackBufferToRenderTexture(0, 0.0f, 0.0f, 0.0f, 0.0f, 0);
    float x1, y1, x2, y2;
    // Window and camera are read before the render target changes, because both are put back once
    // the tint is drawn.
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    const CVector eye(CMini3D::vx, CMini3D::vy, CMini3D::vz);
    CMatrix view;
    CMini3D::getViewOrientation(&view);
    CMini3D::endScene();
    CMini3D::beginRenderToTexture(0, CMini3D::kRenderToTextureKeep);
    CMini3D::setWindow(0.0f, 0.0f, w, h);
    CMini3D::beginScene();
    CHUDPoly poly;
    poly.width = w;
    poly.height = h;
    float alpha = 255.0f * d.opacity;
    // Clamped before the cast, since converting a negative float to unsigned is undefined and a
    // value above 255 would not fit the top byte. An opacity of 0.5 gives 127.
    alpha = alpha < 0.0f ? 0.0f : alpha > 255.0f ? 255.0f : alpha;
    poly.colour = (d.color & 0x00FFFFFFu) | ((u32)alpha << 24);
    poly.draw(ePolyBlendAlpha, 3);
    poly.colour = 0xFF000000u;
    poly.draw(ePolyBlendAdd, 3);
    CMini3D::endScene();
    CMini3D::endRenderToTexture();
    CMini3D::setWindow(x1, y1, x2, y2);
    CMini3D::beginScene();
    // The scene's camera again.
    CMini3D::setViewPosition(eye);
    CMini3D::setViewOrientation(view);
    CMini3D::selectRenderTexture(0, 0);
}

// Whether any corner of the block's box in the actor's frame may be seen.
bool blockVisible(const SWaterRenderData& d, int firstRow, int firstColumn)
{
    // Corners are relative to the water's centre and are rotated but not moved: the callback has
    // already made the water's position the origin.
    const float x0 = firstColumn * d.cellWidth - d.size.x * 0.5f, x1 = x0 + kBlock * d.cellWidth;
    const float z0 = firstRow * d.cellDepth - d.size.z * 0.5f, z1 = z0 + kBlock * d.cellDepth;
    // Starts with all bits set and is ANDed with each corner's code, so a bit survives only if all
    // eight corners share it. The block is dropped only then; a block whose corners fail in
    // different ways is still drawn.
    int code = -1;
    for (int i = 0; i < 8; i++) {
        const CVector local((i & 1) ? x1 : x0, (i & 2) ? d.initRandDH : -d.initRandDH, (i & 4) ? z1 : z0);
        const CVector world = d.orientation.xformB2I(local);
        const float p[3] = { world.x, world.y, world.z };
        code &= CMini3D::returnCode(p);
    }
    return code == 0;
}

} // namespace

void drawWaterGridGen2(SDisplayListCallbackInfo* info, int firstRow, int firstColumn, EWaterRenderPass pass)
{
    const SWaterRenderData& d = *(const SWaterRenderData*)info->node->userData;
    if (!blockVisible(d, firstRow, firstColumn))
        return;
    buildBlockIndices();
    const int W = d.gridW, H = d.gridH;
    auto at = [&](const float* grid, int row, int column) {
        // Wraps both ways; adding the side before the second modulo brings -1 to the last index. A
        // block has 9 vertices a side, so the last block asks for row H and column W, which read
        // row 0 and column 0 instead of running past the grid.
        return grid[((row % H + H) % H) * W + (column % W + W) % W];
    };
    const float* m = CMini3D::vptr->matrix;
    SVertex vertices[kBlockVertices];
    for (int i = 0; i <= kBlock; i++) {
        for (int j = 0; j <= kBlock; j++) {
            const int row = firstRow + i, column = firstColumn + j;
            SVertex& v = vertices[i * (kBlock + 1) + j];
            v.x = column * d.cellWidth - d.size.x * 0.5f;
            v.y = at(d.heights, row, column) - d.calmH;
            v.z = row * d.cellDepth - d.size.z * 0.5f;
            CVector n(0.0f, 1.0f, 0.0f);
            // On the rim a neighbour would wrap to the opposite side of the water, so the normal
            // stays straight up there.
            if (row != 0 && row != H && column != 0 && column != W) {
                n = CVector(at(d.heights, row, column + 1) - at(d.heights, row, column - 1),
                            (d.cellWidth + d.cellDepth) * 0.5f,
                            at(d.heights, row + 1, column) - at(d.heights, row - 1, column));
                n.normalize();
            }
            // The shadow is carried as the normal's length: 1.0 leaves it a unit vector, 0.5
            // halves it.
            n *= at(d.shadow, row, column);
            v.nx = n.x;
            v.ny = n.y;
            v.nz = n.z;
            if (pass == eWaterPassBase) {
                // Runs from 0 to 1 across the 8 cells, so the texture repeats once per block and
                // meets itself at block borders.
                v.u = j * 0.125f;
                v.v = i * 0.125f;
            } else {
                // The vertex height is left out of this transform, so waves do not shift the
                // screen position looked up.
                const float vx = v.x * m[0] + v.z * m[8] + m[12];
                const float vy = v.x * m[1] + v.z * m[9] + m[13];
                float vz = v.x * m[2] + v.z * m[10] + m[14];
                // Keeps points at or behind the eye from dividing by zero or flipping the
                // coordinates.
                vz = vz < 1.0f ? 1.0f : vz;
                v.u = 0.5f + 0.5f * vx / vz;
                // Screen y points up and v points down, hence the minus. With vy / vz = 1 the
                // refraction reads v = 0 and the reflection v = 0.125, so the reflection uses a
                // narrower band of its texture.
                v.v = pass == eWaterPassRefraction ? 0.5f - 0.5f * vy / vz : 0.5f - 0.375f * vy / vz;
            }
        }
    }
    if (!d.circleFlag) {
        CMini3D::polyList(vertices, kBlockVertices, gBlockIndices, gBlockTriangleCount);
        return;
    }
    // A block's kept cells depend on its place in the ellipse, so they go to a local list and the
    // shared one stays whole.
    u16 indices[kBlockTriangles * 3];
    int count = 0;
    const float hx = d.size.x * 0.5f, hz = d.size.z * 0.5f;
    for (int i = 0; i < kBlock; i++) {
        for (int j = 0; j < kBlock; j++) {
            const float x = (firstColumn + j + 0.5f) * d.cellWidth - hx, z = (firstRow + i + 0.5f) * d.cellDepth - hz;
            // A cell is kept or dropped whole by its centre. On an 8 x 8 grid the corner cell's
            // centre lies at -0.875 of each half side, and 0.766 + 0.766 exceeds 1, so it is
            // dropped.
            if ((x / hx) * (x / hx) + (z / hz) * (z / hz) > 1.0f)
                continue;
            const u16* cellTris = &gBlockIndices[(i * kBlock + j) * 6];
            for (int k = 0; k < 6; k++)
                indices[count * 3 + k] = cellTris[k];
            count += 2;
        }
    }
    if (count > 0)
        CMini3D::polyList(vertices, kBlockVertices, indices, count);
}

namespace {

void drawEveryBlock(SDisplayListCallbackInfo* info, const SWaterRenderData& d, EWaterRenderPass pass)
{
    // Grid sides are multiples of 8, so the last block ends exactly on the edge.
    for (int row = 0; row < d.gridH; row += kBlock)
        for (int column = 0; column < d.gridW; column += kBlock)
            drawWaterGridGen2(info, row, column, pass);
}

} // namespace

void waterActorRenderCallbackGen2(SDisplayListCallbackInfo* info)
{
    // The tint pass switches the render target itself, so water is not drawn while another
    // off-screen render is under way.
    if (CMini3D::renderToTextureFlag || CMini3D::inCubeMapRender || CMini3D::inShadowMapRender ||
        CMini3D::inShadowCubeRender)
        return;
    const SWaterRenderData& d = *(const SWaterRenderData*)info->node->userData;
    // Tested before the profile tag is entered, so that enter and exit stay paired.
    if (!d.heights)
        return;
    PROFILE_ENTER(gTagWaterRender);
    // These are renderer globals that the passes overwrite; what is drawn after the water depends
    // on their return at the end.
    const u32 colour = CMini3D::constantColorARGB, polyFlag = CMini3D::polyFlag;
    const int blend = CMini3D::blendFlag, dest = CMini3D::destBlendFlag, cull = CMini3D::cullMode;
    const int lighting = CMini3D::useLighting, mtb = CMini3D::mtb;
    const float alpha = CMini3D::constantColorA;
    CMini3D::setDefaultMaterialStates();
    // Must come before the matrix and light set-up below, as it moves the window and camera and
    // ends and restarts the scene.
    if (d.renderMode != 3)
        tintRefractionTexture(info, d);

    // A unit vector, so a surface facing this light gets 0.5 from it plus 0.5 ambient, which is
    // full brightness. The other seven lights are blacked out to keep the scene's own lights off
    // the water.
    CMini3D::setLightVector(CVector(-0.40824829f, -0.81649658f, -0.40824829f), 0);
    CMini3D::setLightColor(0.5f, 0.5f, 0.5f, 0);
    for (int i = 1; i < 8; i++) {
        CMini3D::setLightColor(0.0f, 0.0f, 0.0f, i);
        CMini3D::setLightVector(CVector(0.0f, 0.0f, 0.0f), i);
    }
    CMini3D::setAmbientLight(0.5f, 0.5f, 0.5f);
    CMini3D::setOrigin(d.position);
    CMini3D::instance(d.orientation, CVector(0.0f, 0.0f, 0.0f));
    CMini3D::loadMatrix();
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::setTextureClamp(3, 0);
    CMini3D::setCullMode(2);
    CMini3D::setAlphaRef(0);
    CMini3D::setMultiTextureBlend(0);
    CMini3D::setLightEnable(1);
    CMini3D::setDestBlend(0);
    CMini3D::polyFlag = 0xC0;

    if (d.renderMode != 3) {
        // Drawn without blending, since the texture already holds the scene mixed with the tint.
        CMini3D::blendFlag = 0;
        CMini3D::disableTextureStage(0);
        CMini3D::selectRenderTexture(0, 0x21);
        CMini3D::setTextureClamp(7, 0x21);
        gUsePlanarReflectionUVMapping = false;
        drawEveryBlock(info, d, eWaterPassRefraction);
        CMini3D::disableTextureStage(0x21);
    }
    if (d.renderMode >= 1 && d.renderMode <= 3) {
        if (d.renderMode == 1)
            CMini3D::texture(&CWaterActorBase::waterTex[(d.animationCounter / 2) % CWaterActorBase::kAnimationFrames],
                             0);
        else if (d.material)
            d.material->select();
        // In modes 1 and 2 this is a faint layer over the refraction; mode 3 has no refraction
        // beneath it, so the actor's own opacity applies.
        CMini3D::setOpacity(d.renderMode == 3 ? d.opacity : 0.125f);
        CMini3D::blendFlag = 1;
        drawEveryBlock(info, d, eWaterPassBase);
    }
    if (d.isReflective && d.reflectionMap) {
        CMini3D::setDestBlend(1);
        CMini3D::blendFlag = 1;
        // A global switch, cleared again after the pass so that later drawing does not inherit it.
        gUsePlanarReflectionUVMapping = true;
        CMini3D::texture(d.reflectionMap, 0x21);
        CMini3D::setTextureClamp(7, 0x21);
        CMini3D::selectBlackTexture(0);
        CMini3D::selectWhiteTexture(6);
        CMini3D::setOpacity(0.25f);
        drawEveryBlock(info, d, eWaterPassReflection);
        CMini3D::disableTextureStage(0x21);
        gUsePlanarReflectionUVMapping = false;
    }

    // Pairs with the instance call above and must follow the last block, which needs that matrix.
    CMini3D::instanceRestore();
    CMini3D::setDefaultMaterialStates();
    CMini3D::setOpacity(alpha);
    CMini3D::setARGB(colour);
    CMini3D::polyFlag = polyFlag;
    CMini3D::blendFlag = blend;
    CMini3D::setDestBlend(dest);
    CMini3D::setCullMode(cull);
    CMini3D::setLightEnable(lighting);
    CMini3D::setMultiTextureBlend(mtb);
    PROFILE_EXIT(gTagWaterRender);
}
