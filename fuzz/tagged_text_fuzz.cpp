// Feeds the tagged-text parser arbitrary text (texts come from the text
// databases on the disc) at a width taken from the first bytes, then places
// and draws the result with a font that measures a fixed advance. Checks
// that every element stays within its limits and that a failure says why.

#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/text/tagged_text.h"
#include "core/text/woxstring.h"
#include "fuzz_support.h"

namespace {

class CFixedFont : public ITextFont {
public:
    float getTextWidth(const char* text) const override { return 7.0f * (float)strlen(text); }
    int getNominalHeight() const override { return 16; }
    float getScale() const override { return 1.0f; }
    void setScale(float) override {}
    EFontShadowType getShadowType() const override { return type; }
    void setShadowType(EFontShadowType t) override { type = t; }
    void drawText(int x, int y, u32 colour, u32 shadow, const char* text) const override
    {
        if (strlen(text) > CTaggedTextElement::kMaxText)
            abort();
    }

    EFontShadowType type = eFontShadowNone;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size < 2)
        return 0;
    int width = data[0] | data[1] << 8;
    std::string text((const char*)data + 2, size - 2);

    CFixedFont font;
    CTaggedTextParser parser;
    parser.setFont(&font);
    parser.setLanguage(width & 1);
    DynamicString err;
    bool ok = parser.parse(text.c_str(), width, err);
    if (!ok && err.isEmpty())
        abort();
    if (err.length() > 1100)
        abort();
    int lastLine = 0;
    for (int i = 0; i < parser.elements.n(); i++) {
        const CTaggedTextElement& e = parser.elements[i];
        if (e.text[CTaggedTextElement::kMaxText] != 0 || e.line < lastLine || e.width < 0 || e.height < 0)
            abort();
        lastLine = e.line;
    }
    parser.position(320, 240, width, eTextAlignX_Center, eTextAlignY_Center);
    parser.render();
    return 0;
}
