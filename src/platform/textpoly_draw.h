// The 2D polygons of laid-out text (controller icons and the arrows over
// them) drawn through the renderer's GX back end: screen-space quads, alpha
// blended (source alpha over inverse source alpha) with the texture
// coordinates clamped in both directions.
//
// A polygon whose texture is the controller button pictures
// ("controller_buttons.tga") samples the platform's button sheet at its
// texture rectangle; the sheet is the only texture this layer can reach
// until the renderer's texture cache exists, so any other texture, and no
// texture at all, draws the polygon untextured in its colour.
#pragma once

#include "core/text/text_font.h"

// The name of the controller button pictures.
#define kButtonPicturesTextureName "controller_buttons.tga"

class CGXTextPolyDrawer : public ITextPolyDrawer {
public:
    // Nothing is drawn for a polygon without area or with a colour of alpha
    // 0, nor before the renderer is bound and started. Otherwise an
    // alignment other than 1, 2 or 3 is fatal.
    void drawPoly(const STextPoly& poly) override;
};

// The game object installs this one as gTextPolyDrawer at start-up.
extern CGXTextPolyDrawer gGXTextPolyDrawer;

// The screen rectangle of the polygon after its alignment: left, top, right,
// bottom in pixels.
void textPolyRect(const STextPoly& poly, float& left, float& top, float& right, float& bottom);
