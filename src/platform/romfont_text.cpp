/*
 * Lets laid-out text measure and draw with the shared ROM font without disturbing its settings.
 * Measuring and drawing first check that the font is loaded, then hold a CBorrowedROMFont on the
 * stack, whose destructor puts scale and colours back on return. Before loading, sizes are 0 and
 * nothing is drawn.
 */
#include "platform/romfont_text.h"

#include "platform/romfont.h"

CROMTextFont gROMTitleFont(&myROMFont);

namespace {

// Puts the adaptor's settings on the shared ROM font for one call and the
// font's own back afterwards.
class CBorrowedROMFont {
public:
    CBorrowedROMFont(CROMFont* f, float scale) : font(f)
    {
        // The colours are saved here too, since drawText changes them after this constructor has
        // run.
        savedScale = font->scale;
        savedColour = font->colour;
        savedShadow = font->shadowColour;
        font->scale = scale;
    }
    ~CBorrowedROMFont()
    {
        font->scale = savedScale;
        font->colour = savedColour;
        font->shadowColour = savedShadow;
    }

private:
    CROMFont* font;
    float savedScale;
    u32 savedColour, savedShadow;
};

} // namespace

CROMTextFont::CROMTextFont(CROMFont* f, float s)
{
    font = f;
    scale = s;
    shadowType = eFontShadowNone;
}

float CROMTextFont::getTextWidth(const char* text) const
{
    if (!text || !font->loaded)
        return 0.0f;
    CBorrowedROMFont borrowed(font, scale);
    return font->getTextWidth(text);
}

int CROMTextFont::getNominalHeight() const
{
    if (!font->loaded)
        return 0;
    return font->header()->ascent + font->header()->descent;
}

void CROMTextFont::drawText(int x, int y, u32 colour, u32 shadowColour, const char* text) const
{
    if (!text || !font->loaded)
        return;
    CBorrowedROMFont borrowed(font, scale);
    font->colour = colour;
    font->shadowColour = shadowColour;
    font->drawString((float)x, (float)y, text);
}
