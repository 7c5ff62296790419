/*
 * Draws one text polygon per call as a screen-space quad, either with the button sheet or in plain
 * colour. drawPoly rejects invisible polygons, places the rectangle with textPolyRect, saves the
 * renderer's constant colour, selects texture and blending, submits two triangles and then undoes
 * the texture and colour.
 */
#include "platform/textpoly_draw.h"

#include "core/memory/gtfo.h"
#include "core/text/strutil.h"
#include "platform/buttonsheet.h"
#include "platform/gx/renderer_state.h"
#include "platform/platform_hooks.h"

CGXTextPolyDrawer gGXTextPolyDrawer;

namespace {

// The back end's numbering: both blend codes 0 give source alpha and inverse
// source alpha; clamp bit 1 clamps S, bit 2 clamps T.
const int kBlendSrcAlpha = 0;
const int kBlendInvSrcAlpha = 0;
const int kClampST = 3;
const int kRenderFlagBlend = 0x20;

// The coordinate marks the start, end or middle of the polygon: at 100 with size 40, alignments 1,
// 2 and 3 start it at 100, 60 and 80.
float alignedStart(float at, float size, s32 alignment)
{
    switch (alignment) {
    case 1: return at;
    case 2: return at - size;
    case 3: return at - size / 2.0f;
    }
    GTFO("Invalid alignment in your CHUDPoly");
}

bool usesButtonPictures(const STextIconTexture* texture)
{
    return texture && texture->name[0] && __zevi_stricmp(texture->name, kButtonPicturesTextureName) == 0;
}

void selectTexture(const STextIconTexture* texture)
{
    if (!usesButtonPictures(texture)) {
        pAPIDLLdisableTextureStage(0);
    } else if (!gButtonPictures->selectCached(0)) {
        pAPIDLLsetClut(16, 0, screenPalette());
        pAPIDLLsetMemoryTextureInPlace(0, (void*)buttonSheet(), kButtonSheetWidth, kButtonSheetHeight);
    }
    if (usesButtonPictures(texture))
        pAPIDLLsetTextureClamp(kClampST, 0);
    // The back end was called directly above, so whatever the renderer remembers of its texture
    // stages no longer holds.
    rendererInvalidateAllTextureStages();
}

} // namespace

void textPolyRect(const STextPoly& poly, float& left, float& top, float& right, float& bottom)
{
    left = alignedStart(poly.x, poly.width, poly.alignX);
    top = alignedStart(poly.y, poly.height, poly.alignY);
    right = left + poly.width;
    bottom = top + poly.height;
}

void CGXTextPolyDrawer::drawPoly(const STextPoly& poly)
{
    // A size of 0 or less or a zero alpha byte ends the call before the alignment is looked at.
    if (poly.width <= 0.0f || poly.height <= 0.0f || !(poly.colour >> 24))
        return;
    float left, top, right, bottom;
    textPolyRect(poly, left, top, right, bottom);
    // Checked after textPolyRect, so a bad alignment is fatal even before the renderer is bound.
    if (!APImode || !pAPIDLLtoggle || !pAPIDLLpolyListD3DTL)
        return;

    // The vertex colour carries the polygon's colour; the renderer's own
    // constant colour is white meanwhile and put back after.
    float a, r, g, b;
    rendererGetConstantColor(&a, &r, &g, &b);
    rendererSetConstantColor(0xFFFFFFFFu);
    selectTexture(poly.texture);
    pAPIDLLsetSrcBlend(kBlendSrcAlpha);
    pAPIDLLsetDestBlend(kBlendInvSrcAlpha);

    float z = rendererNext2DZ();
    // Avoids a division by zero at depth 0.
    float rhw = z != 0.0f ? 1.0f / z : 0.0f;
    SD3DTLVertex v[4] = {
        { left, top, z, rhw, poly.colour, 0, poly.u0, poly.v0 },
        { right, top, z, rhw, poly.colour, 0, poly.u1, poly.v0 },
        { right, bottom, z, rhw, poly.colour, 0, poly.u1, poly.v1 },
        { left, bottom, z, rhw, poly.colour, 0, poly.u0, poly.v1 },
    };
    static const u16 kIndices[6] = { 0, 1, 2, 0, 2, 3 };
    pAPIDLLpolyListD3DTL(v, 4, kIndices, 2, kRenderFlagBlend);

    // The next textured draw selects its texture again.
    pAPIDLLdisableTextureStage(0);
    rendererSetConstantColor(a, r, g, b);
}
