// The ROM font as the font of laid-out text: until the renderer's own bitmap
// fonts exist, tagged text (menus, HUD, dialogue) measures and draws with the
// console's built-in font, and its button tags ("{A}" and the others) give
// such text the controller pictures inline.
//
// The adaptor keeps its own scale and applies it to the ROM font only for the
// length of each call, so the platform screens, which share the one ROM font,
// never see it.
#pragma once

#include "core/text/text_font.h"

class CROMFont;

class CROMTextFont : public ITextFont {
public:
    explicit CROMTextFont(CROMFont* font, float scale = 1.0f);

    float getTextWidth(const char* text) const override;
    // The height of the font's line box (ascent + descent); a glyph cell
    // drawn at y covers y to y + getNominalHeight() * getScale().
    int getNominalHeight() const override;
    float getScale() const override { return scale; }
    // The ROM font has one shadow, a copy offset down and right, drawn
    // whenever the shadow colour is not 0; the type is kept for callers that
    // set and restore it and does not change the drawing.
    EFontShadowType getShadowType() const override { return shadowType; }
    void setShadowType(EFontShadowType type) override { shadowType = type; }
    void drawText(int x, int y, u32 colour, u32 shadowColour, const char* text) const override;

    void setScale(float s) override { scale = s; }
    CROMFont* romFont() const { return font; }

private:
    CROMFont* font;
    float scale;
    EFontShadowType shadowType;
};

// The game's title font over the ROM font; the game object installs it as
// gTitleFont at start-up.
extern CROMTextFont gROMTitleFont;
