// The renderer's drawer of laid-out text's polygons (controller icons and
// the arrows over them): HUD polygons, alpha blended with their texture
// coordinates clamped, textured from the texture cache by name.
#pragma once

#include "core/text/text_font.h"
#include "render/resources/texture_struct.h"

class CHUDTextPolyDrawer : public ITextPolyDrawer {
public:
    enum { kMaxTextures = 8 };

    CHUDTextPolyDrawer();
    // Nothing is drawn for a polygon without area or with a colour of alpha
    // 0. A texture that cannot be cached draws the polygon untextured (the
    // reason goes to the debug output once); more than eight different
    // textures are drawn untextured too.
    void drawPoly(const STextPoly& poly) override;
    // Forgets the textures it holds (the texture cache's reset empties them).
    void reset();

private:
    textureStruct* textureFor(const STextIconTexture* icon);

    textureStruct textures[kMaxTextures];
    bool failed[kMaxTextures];
    int textureCount;
};

// The game installs this one as gTextPolyDrawer.
extern CHUDTextPolyDrawer gHUDTextPolyDrawer;
