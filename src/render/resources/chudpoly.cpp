/*
 * Turns a rectangle's settings into four screen-space vertices and draws them. draw leaves early
 * when nothing could be seen, has generateVertexList place, colour and rotate the corners, selects
 * the texture or material, sets the blend and passes the corners to drawQuad. The corners lie in
 * CMini3D's shared buffer, so nothing called between those two steps may write to it. The
 * multi-texture setting and the blends are put back afterwards.
 */
#include "render/resources/chudpoly.h"

#include <math.h>

#include "core/memory/gtfo.h"
#include "render/resources/material.h"
#include "render/resources/mini3d.h"
#include "render/resources/texture_cache.h"

namespace {

// Two triangles that share the diagonal from the top left corner (0) to the bottom right (2).
const u16 kQuadIndices[6] = { 0, 1, 2, 0, 2, 3 };

// Source and destination blends of modes 1 to 4.
const int kBlends[5][2] = { { 0, 0 }, { 0, 0 }, { 1, 1 }, { 1, 5 }, { 2, 2 } };

} // namespace

CHUDPoly::CHUDPoly()
{
    reset();
    alphaTest = true;
}

void CHUDPoly::reset()
{
    x = y = 0.0f;
    width = height = 0.0f;
    u0 = v0 = 0.0f;
    u1 = v1 = 1.0f;
    rotation = 0.0f;
    z = 1.0f;
    colour = 0xFFFFFFFF;
    cornerColours = false;
    for (u32& c : corner)
        c = 0xFFFFFFFF;
    alignX = alignY = eAlignLeftTop;
    texture = nullptr;
    material = nullptr;
    rotateAboutCentre = true;
    renderTexture = -1;
    renderTextureStage = 0;
    multiTextureBlend = 0;
}

SD3DTLVertex* CHUDPoly::generateVertexList()
{
    // From the anchor to the left top corner: x 100 with width 40 gives left 100, 60 or 80 for
    // alignments 1, 2 and 3.
    float left = x, top = y;
    switch (alignX) {
    case eAlignLeftTop: break;
    case eAlignRightBottom: left -= width; break;
    case eAlignCentre: left -= width * 0.5f; break;
    default: GTFO("Invalid alignment in your CHUDPoly");
    }
    switch (alignY) {
    case eAlignLeftTop: break;
    case eAlignRightBottom: top -= height; break;
    case eAlignCentre: top -= height * 0.5f; break;
    default: GTFO("Invalid alignment in your CHUDPoly");
    }
    // This overwrites corner[], so corner colours set earlier are lost once the polygon is drawn
    // with cornerColours off.
    if (!cornerColours)
        for (u32& c : corner)
            c = colour;
    SD3DTLVertex* v = (SD3DTLVertex*)CMini3D::tempVertexBuffer;
    const float px[4] = { left, left + width, left + width, left };
    const float py[4] = { top, top, top + height, top + height };
    const float pu[4] = { u0, u1, u1, u0 };
    const float pv[4] = { v0, v0, v1, v1 };
    for (int i = 0; i < 4; i++) {
        v[i].x = px[i];
        v[i].y = py[i];
        v[i].z = z;
        v[i].rhw = 1.0f / z;
        v[i].color = corner[i];
        v[i].specular = 0;
        v[i].u = pu[i];
        v[i].v = pv[i];
    }
    if (rotation != 0.0f) {
        // The pivot: the centre, or the anchor (the aligned edge or centre).
        const float cx = rotateAboutCentre ? left + width * 0.5f : x;
        const float cy = rotateAboutCentre ? top + height * 0.5f : y;
        // y grows downwards, so a positive angle turns clockwise: at a quarter turn a point 10
        // right of the pivot lands 10 below it.
        const float c = cosf(rotation), s = sinf(rotation);
        for (int i = 0; i < 4; i++) {
            const float dx = v[i].x - cx, dy = v[i].y - cy;
            v[i].x = cx + dx * c - dy * s;
            v[i].y = cy + dx * s + dy * c;
        }
    }
    return v;
}

void CHUDPoly::drawQuad(const SD3DTLVertex* vertices, const u16* indices) const
{
    if (rotation == 0.0f)
        CMini3D::quadList(kSD3DTLVertexDesc, vertices, 4);
    else
        CMini3D::polyList(vertices, 4, indices, 2);
}

void CHUDPoly::draw(EPolyBlend blend, EClampMode clamp)
{
    // Negated tests, so that a NaN size is refused too.
    if (!(width > 0.0f) || !(height > 0.0f))
        return;
    // The top byte is the alpha. The four corners ORed together have none only if each is fully
    // transparent.
    if (cornerColours ? !((corner[0] | corner[1] | corner[2] | corner[3]) >> 24) : !(colour >> 24))
        return;
    const SD3DTLVertex* v = generateVertexList();
    // The bounds are taken after the rotation, so the window test uses the box around the turned
    // rectangle.
    float minX = 9999.9f, minY = 9999.9f, maxX = -9999.9f, maxY = -9999.9f;
    for (int i = 0; i < 4; i++) {
        minX = fminf(minX, v[i].x);
        maxX = fmaxf(maxX, v[i].x);
        minY = fminf(minY, v[i].y);
        maxY = fmaxf(maxY, v[i].y);
    }
    float wl, wt, wr, wb;
    CMini3D::getWindow(&wl, &wt, &wr, &wb);
    if (minX > wr || minY > wb || maxX < wl || maxY < wt)
        return;

    if (material) {
        if (renderTexture != -1)
            CMini3D::selectRenderTexture(renderTexture, renderTextureStage);
        material->select();
    } else {
        CMini3D::setDefaultMaterialStates();
        CMini3D::setTextureClamp(clamp, 0);
        if (renderTexture != -1) {
            CMini3D::selectRenderTexture(renderTexture, renderTextureStage);
        } else if (texture) {
            CMini3D::texture(texture, 0);
            // The reference follows the constant alpha: 248 at 1.0, 124 at 0.5.
            if (alphaTest && getTextureTransparency(texture) == 1)
                CMini3D::setAlphaRef((int)(248.0f * CMini3D::constantColorA));
        } else {
            CMini3D::selectWhiteTexture(0);
        }
    }
    const int savedMultiTexture = CMini3D::mtb;
    CMini3D::setMultiTextureBlend(multiTextureBlend);
    // A mode outside 0 to 4 draws nothing, though the texture states above are already set by
    // then.
    if (blend >= ePolyBlendOpaque && blend <= ePolyBlendZeroZero) {
        const int savedSrc = CMini3D::srcBlend, savedDest = CMini3D::destBlendFlag, savedBlend = CMini3D::blendFlag;
        if (blend == ePolyBlendOpaque) {
            CMini3D::blendFlag = 0;
        } else {
            CMini3D::blendFlag = 1;
            CMini3D::setDestBlend(kBlends[blend][1]);
            CMini3D::setSrcBlend((ESourceBlend)kBlends[blend][0]);
        }
        drawQuad(v, kQuadIndices);
        CMini3D::setSrcBlend((ESourceBlend)savedSrc);
        CMini3D::setDestBlend(savedDest);
        CMini3D::blendFlag = savedBlend;
    }
    if (material)
        CMini3D::setAlphaRef(0);
    CMini3D::setMultiTextureBlend(savedMultiTexture);
}
