// What text layout needs of a bitmap font, and the 2D polygon it draws icons
// with. The renderer's fonts and HUD polygons implement these; the core only
// measures, places and hands over.
#pragma once

#include "console/types.h"

// How a font draws the shadow under its text (when given a shadow colour):
// one copy at the shadow offset, or four copies around it.
enum EFontShadowType : int {
    eFontShadowNone = 0,
    eFontShadowOutline = 1,
};

class ITextFont {
public:
    virtual ~ITextFont() {}

    // The width of the text in pixels at the font's scale.
    virtual float getTextWidth(const char* text) const = 0;
    // The nominal line height in pixels before scaling; a line of text is
    // getNominalHeight() * getScale() pixels high.
    virtual int getNominalHeight() const = 0;
    virtual float getScale() const = 0;
    virtual void setScale(float scale) = 0;
    virtual EFontShadowType getShadowType() const = 0;
    virtual void setShadowType(EFontShadowType type) = 0;
    // Draws the text with its top left at pixel (x, y); colours are 0xAARRGGBB
    // and a shadow colour of 0 draws no shadow.
    virtual void drawText(int x, int y, u32 colour, u32 shadowColour, const char* text) const = 0;
};

// The default font of laid-out text; the game object sets it at start-up.
extern ITextFont* gTitleFont;

// A texture as a 2D polygon names it: the renderer's cache slot and the
// texture's name (at most 63 characters). An empty name draws untextured.
struct STextIconTexture {
    s32 slot;
    char name[64];
};

// One 2D polygon of laid-out text (an icon or an arrow over it).
struct STextPoly {
    float x, y, width, height;   // pixels
    float u0, v0, u1, v1;        // texture rectangle: left, top, right, bottom
    u32 colour;                  // 0xAARRGGBB
    // Where (x, y) sits on the polygon: 1 the left or top edge, 2 the right or
    // bottom edge, 3 the centre.
    s32 alignX, alignY;
    const STextIconTexture* texture;
};

class ITextPolyDrawer {
public:
    virtual ~ITextPolyDrawer() {}
    // Draws the polygon alpha-blended with its texture coordinates clamped.
    virtual void drawPoly(const STextPoly& poly) = 0;
};

// The renderer's polygon drawer; while null, icons are laid out but not drawn.
extern ITextPolyDrawer* gTextPolyDrawer;
