// The font's side of the texture cache: caching its pages, binding one, and
// drawing the batch from its page.
#include "render/resources/font.h"

#include "core/memory/gtfo.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "platform/gx/apidll_table.h"
#include "platform/gx/vertex_formats.h"
#include "render/resources/mini3d.h"

// Brings the font's pages into the texture cache, turns glyph texels into texture coordinates, and
// draws queued quads from one page at a time. Coordinates are computed only if every glyph has all
// four at zero; a single non-zero value keeps the descriptor's. A font without glyphs succeeds
// with nothing cached, and the first page that fails ends the call.
bool CBitFont::cache(String& error, CStrList& warnings)
{
    if (!glyphs)
        return true;
    const int highest = highestPage();
    bool computeCoordinates = true;
    for (int i = 0; i < glyphCount && computeCoordinates; i++) {
        const SBitFontGlyph& g = glyphs[i];
        computeCoordinates = g.uMin == 0.0f && g.vMin == 0.0f && g.uMax == 0.0f && g.vMax == 0.0f;
    }
    SAPITextureFormat formats[kMaxPages];
    for (int page = 0; page <= highest; page++) {
        if (!CMini3D::cacheTexture(&pages[page], error, warnings))
            return false;
        if (computeCoordinates && !CMini3D::getTextureFormat(&pages[page], &formats[page])) {
            error.printf("Cannot get font texture format for %s", pages[page].name);
            return false;
        }
    }
    // The formats were not fetched in this case, so the loop below must not run.
    if (!computeCoordinates)
        return true;
    for (int i = 0; i < glyphCount; i++) {
        SBitFontGlyph& g = glyphs[i];
        const float w = (float)formats[g.page].width, h = (float)formats[g.page].height;
        // Padding widens the rectangle on each side: x 8, width 10 and padding 1 on a page 64 wide
        // give u from 7/64 to 19/64.
        g.uMin = (float)(g.x - padLeft) / w;
        g.vMin = (float)(g.y - padTop) / h;
        g.uMax = (float)(g.x + g.width + padRight) / w;
        g.vMax = (float)(g.y + g.height + padBottom) / h;
    }
    return true;
}

bool CBitFont::isCached() const
{
    // Only page 0 is asked about, the one cache() takes first.
    return CMini3D::isTextureInCache((textureStruct*)&pages[0]);
}

void CBitFont::selectTexture(int page, int stage)
{
    // The range test precedes the name test, which would otherwise index outside pages.
    if (page < 0 || page >= kMaxPages || !pages[page].name[0])
        GTFO("CBitFont::selectTexture called with invalid index %d", page);
    CMini3D::texture(&pages[page], stage);
}

// One texture is bound for the whole batch, so every queued vertex must belong to batchPage. The
// queue count is left as it is.
void CBitFont::drawBatch()
{
    CMini3D::setDefaultMaterialStates();
    CMini3D::texture(&pages[batchPage], 0);
    // These settings are shared by all drawing, so they are saved before the first change and put
    // back after the quads are issued.
    const int savedBlend = CMini3D::blendFlag;
    const u32 savedPoly = CMini3D::polyFlag;
    const int savedFog = CMini3D::fogFlag;
    const int savedMultiTexture = CMini3D::mtb;
    // The glyphs carry their colours: the constant colour, which the back
    // end multiplies in, is white while they draw.
    const u32 savedColour = CMini3D::constantColorARGB;
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::blendFlag = 1;
    CMini3D::polyFlag = 0;   // neither depth test nor depth write
    CMini3D::fogFlag = 0;
    CMini3D::setMultiTextureBlend(0);
    CMini3D::disableClipping();
    CMini3D::quadList(kSD3DTLVertexDesc, vertices, queuedVertices);
    CMini3D::setMultiTextureBlend(savedMultiTexture);
    CMini3D::setARGB(savedColour);
    CMini3D::fogFlag = savedFog;
    CMini3D::polyFlag = savedPoly;
    CMini3D::blendFlag = savedBlend;
}
