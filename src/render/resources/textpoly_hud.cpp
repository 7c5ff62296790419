/*
 * Turns the polygons of laid-out text into HUD polygons and keeps a small table of textures for
 * them. drawPoly copies a polygon's geometry and asks textureFor for its texture; textureFor finds
 * the name in the table or adds it, then has CMini3D cache it if needed. Failures stay recorded
 * until reset empties the table.
 */
#include "render/resources/textpoly_hud.h"

#include <string.h>

#include "core/memory/debug_print.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "render/resources/chudpoly.h"
#include "render/resources/mini3d.h"

CHUDTextPolyDrawer gHUDTextPolyDrawer;

namespace {

// Both directions clamped, as the texture cache's clamp modes number them.
const int kClampBoth = 3;

} // namespace

CHUDTextPolyDrawer::CHUDTextPolyDrawer() : textureCount(0) {}

void CHUDTextPolyDrawer::reset()
{
    textureCount = 0;
}

textureStruct* CHUDTextPolyDrawer::textureFor(const STextIconTexture* icon)
{
    if (!icon || !icon->name[0])
        return nullptr;
    int i = 0;
    while (i < textureCount && strcmp(textures[i].name, icon->name) != 0)
        i++;
    if (i == textureCount) {
        if (textureCount == kMaxTextures)
            return nullptr;
        textures[i] = textureStruct();
        textures[i].setName(icon->name);
        failed[i] = false;
        textureCount++;
    }
    if (failed[i])
        return nullptr;
    // Checked on each call, because a cache reset may have emptied the slot since the last one.
    if (!CMini3D::isTextureInCache(&textures[i])) {
        DynamicString error;
        CStrList warnings;
        if (!CMini3D::cacheTexture(&textures[i], error, warnings)) {
            debugPrintf("Text icons: %s\n", (const char*)error);
            failed[i] = true;
            return nullptr;
        }
    }
    return &textures[i];
}

void CHUDTextPolyDrawer::drawPoly(const STextPoly& poly)
{
    // Written as negated comparisons so that a NaN size is rejected too. The shift leaves the
    // alpha byte: 0x00FFFFFF gives 0 and is skipped.
    if (!(poly.width > 0.0f) || !(poly.height > 0.0f) || !(poly.colour >> 24))
        return;
    CHUDPoly hud;
    hud.x = poly.x;
    hud.y = poly.y;
    hud.width = poly.width;
    hud.height = poly.height;
    hud.u0 = poly.u0;
    hud.v0 = poly.v0;
    hud.u1 = poly.u1;
    hud.v1 = poly.v1;
    hud.colour = poly.colour;
    hud.alignX = poly.alignX;
    hud.alignY = poly.alignY;
    hud.texture = textureFor(poly.texture);
    hud.draw(ePolyBlendAlpha, kClampBoth);
}
