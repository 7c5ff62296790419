// The game's fonts as the start-up loads them.

#include <gtest/gtest.h>

#include "game/game.h"
#include "render/resources/font.h"
#include "support/disc_support.h"
#include "support/font_support.h"

namespace {

TEST(GameFonts, AFacesOwnSpaceIsKeptAndOnlyAFontWithoutOneGetsTenPixels)
{
    struct SCase {
        const char* name;
        std::vector<SFontFixtureGlyph> glyphs;
        int space;          // the space's advance after loading
        float sentence;     // the width of "a a" at scale 1 (no char spacing)
    } const kCases[] = {
        { "ui/Baked", { { " ", 0, 0, 0, 4, 0, 0 }, { "a", 0, 8, 0, 7, 8, 4 } }, 4, 18.0f },
        { "ui/NoSpace", { { "a", 0, 8, 0, 7, 8, 4 } }, 10, 24.0f },
    };
    CScopedDiscRoot disc;
    SFontFixtureHeader header;
    header.charSpacing = 0;
    for (const SCase& c : kCases)
        disc.addFile(std::string("data/") + c.name + ".fnt", fontFileV3(c.glyphs, header));
    for (const SCase& c : kCases) {
        CBitFont* font = static_cast<CBitFont*>(gGame->loadFont(c.name));
        ASSERT_NE(nullptr, font) << c.name;
        EXPECT_EQ(c.space, font->getSpaceWidth()) << c.name;
        EXPECT_EQ(c.sentence, font->getTextWidth("a a")) << c.name;
        delete font;
    }
}

} // namespace
