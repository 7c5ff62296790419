/*
 * Bakes small fonts from settings text and checks the result from the engine's side. Text goes
 * through parseFontSettings into bakeFont; the descriptor that comes out is read back by CBitFont,
 * and the cells it reports are compared with the pixels of the baked pages. Refusals are matched
 * on their whole message, so rewording one in the baker means changing it here too. The tests that
 * rasterise glyphs need the face at kFace to be installed on the host.
 */
#include "font_build.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "render/resources/font.h"

namespace {

// An absolute path, so the "/src" that settings() passes as base directory is not put before it.
// The face must hold e acute and the euro sign as well as ASCII, or the glyph count below fails.
const char kFace[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Uses EXPECT because GoogleTest's ASSERT macros work only in functions returning void. After a
// failed parse the caller therefore still runs, with whatever the parser had filled in.
SFontBakeSettings settings(const std::string& text)
{
    SFontBakeSettings s;
    std::string error;
    EXPECT_TRUE(parseFontSettings(text, "/src", s, error)) << error;
    return s;
}

TEST(FontBaker, ReadsItsSettings)
{
    const SFontBakeSettings s = settings("# a font\nface f.ttf\nsize 20\nchars 65-67 0x41 0xE9\n\npage 128 64\n"
                                         "padding 2\nspacing 1 3\nshadow -1 2\n");
    EXPECT_EQ(s.face, "/src/f.ttf");
    EXPECT_EQ(s.size, 20);
    // The range gives 65, 66 and 67, 0x41 is 65 once more and is dropped, and 32 is in the list
    // though the text never names it.
    EXPECT_EQ(s.codePoints, (std::vector<u32>{ 32, 65, 66, 67, 0xE9 })) << "sorted, without repeats, the space added";
    EXPECT_EQ(s.pageWidth, 128);
    EXPECT_EQ(s.pageHeight, 64);
    EXPECT_EQ(s.padding, 2);
    EXPECT_EQ(s.charSpacing, 1);
    EXPECT_EQ(s.lineSpacing, 3);
    EXPECT_EQ(s.shadowX, -1);
    EXPECT_EQ(s.shadowY, 2);
    // A relative face is joined to the source's directory, an absolute one is kept as written.
    EXPECT_EQ(settings("face /abs.ttf\nsize 9\n").face, "/abs.ttf");

    // Lines are counted from 1. Several texts also lack a size, yet the bad line is what gets
    // reported: the check for a missing face or size comes after the lines are read. 100 fails as
    // no power of two, 2048 as one above the limit.
    struct SCase {
        const char* text;
        const char* error;
    } bad[] = {
        { "size 9\n", "a font source names its face and its size" },
        { "face f.ttf\nsize 3\n", "line 2: the size is one number of pixels, 4-128" },
        { "face f.ttf\nsize 9\npage 100 64\n", "line 3: the page is a width and a height, powers of two from 16 to 1024" },
        { "face f.ttf\nsize 9\npage 2048 64\n", "line 3: the page is a width and a height, powers of two from 16 to 1024" },
        { "face f.ttf\nchars 70-65\n", "line 2: '70-65' is not a code point (32 or more) or a range A-B" },
        { "face f.ttf\nchars 10\n", "line 2: '10' is not a code point (32 or more) or a range A-B" },
        { "face f.ttf\nchars x\n", "line 2: 'x' is not a code point (32 or more) or a range A-B" },
        { "face f.ttf\npadding 9\n", "line 2: the padding is one number, 0-8" },
        { "face f.ttf\ncolour red\n", "line 2: unknown line" },
    };
    for (const SCase& c : bad) {
        SFontBakeSettings s;
        std::string error;
        EXPECT_FALSE(parseFontSettings(c.text, "", s, error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

// The baked descriptor through the engine's own reader.
bool loadBaked(const SBakedFont& baked, CBitFont& font)
{
    CInStreamMemory in(baked.descriptor.data(), (int)baked.descriptor.size());
    DynamicString error;
    CStrList warnings;
    const bool ok = font.loadFnt(in, "ui\\Baked.fnt", error, warnings);
    EXPECT_TRUE(ok) << (const char*)error;
    return ok;
}

TEST(FontBaker, BakesGlyphsTheEngineReads)
{
    // The 64 by 64 page is repeated as a literal in the cell checks below; change them together.
    SFontBakeSettings s = settings(std::string("face ") + kFace + "\nsize 14\nchars 33-126 0xE9 0x20AC\npage 64 64\n");
    SBakedFont baked;
    std::string error;
    ASSERT_TRUE(bakeFont(s, baked, error)) << error;
    // 33 to 126 is 94 characters; with the two named by code and the space that makes 97.
    EXPECT_EQ(baked.glyphCount, 97) << "the printable ASCII, e acute, the euro and the space";
    ASSERT_GE(baked.pages.size(), 2u) << "small pages make a font of several";
    CBitFont font;
    ASSERT_TRUE(loadBaked(baked, font));
    EXPECT_EQ(font.glyphCount, baked.glyphCount);
    // bakeFont is never told this name, so the "ui\Baked" part comes from the path handed to
    // loadFnt.
    EXPECT_STREQ(font.pages[0].name, "ui\\Baked00.tga");
    EXPECT_EQ(font.padLeft, 1);
    EXPECT_GT(font.lineHeight, 14);
    // The widths are the face's advances: "i" is narrower than "m", and the
    // multi-byte characters have glyphs.
    EXPECT_LT(font.getTextWidth("i"), font.getTextWidth("m"));
    // Glyphs are looked up by UTF-8 text: E2 82 AC is U+20AC and C3 A9 is U+00E9.
    ASSERT_NE(font.getCharInfo("\xE2\x82\xAC"), nullptr);
    ASSERT_NE(font.getCharInfo("\xC3\xA9"), nullptr);
    EXPECT_EQ(font.getCharInfo(" ")->height, 0) << "the space has no ink";

    // Every glyph's cell lies on its page, and no two cells on a page meet.
    std::vector<std::vector<int>> owner(baked.pages.size(), std::vector<int>(64 * 64, -1));
    for (int i = 0; i < font.glyphCount; i++) {
        const SBitFontGlyph& g = font.glyphs[i];
        if (!g.height)
            continue;
        ASSERT_LT(g.page, baked.pages.size());
        // A glyph's x and y mark its ink, with the padding outside them. With 1 on both sides, a
        // glyph at x 1 and 5 wide owns columns 0 to 6.
        ASSERT_LE(g.x + g.width + font.padRight, 64);
        ASSERT_LE(g.y + g.height + font.padBottom, 64);
        for (int y = g.y - font.padTop; y < g.y + g.height + font.padBottom; y++)
            for (int x = g.x - font.padLeft; x < g.x + g.width + font.padRight; x++) {
                EXPECT_EQ(owner[g.page][y * 64 + x], -1) << "cells overlap at " << x << "," << y;
                owner[g.page][y * 64 + x] = i;
            }
    }
    // Ink only inside cells; "A" has ink.
    int ink = 0;
    for (size_t p = 0; p < baked.pages.size(); p++)
        for (int t = 0; t < 64 * 64; t++) {
            // Four bytes a texel with alpha last. The first byte has to be 255 even where there is
            // no ink, so the glyph's shape is carried by alpha.
            const u8 alpha = baked.pages[p][t * 4 + 3];
            if (alpha) {
                EXPECT_NE(owner[p][t], -1) << "ink outside a cell on page " << p;
            }
            // Counts just the texels more than half opaque, so faint edges alone can't pass for a
            // drawn letter.
            if (owner[p][t] >= 0 && font.glyphs[owner[p][t]].code[0] == 'A')
                ink += alpha > 128;
            EXPECT_EQ(baked.pages[p][t * 4], 255) << "the pictures are white";
        }
    EXPECT_GT(ink, 10);
}

TEST(FontBaker, RefusesWhatCannotBeBaked)
{
    struct SCase {
        std::string text;
        const char* error;
    } cases[] = {
        { "face /no/such.ttf\nsize 12\n", "can't open the face /no/such.ttf" },
        { std::string("face ") + kFace + "\nsize 64\npage 16 16\nchars 65\n", "glyph 65 is larger than a page" },
        { std::string("face ") + kFace + "\nsize 40\npage 64 64\nchars 33-126\n", "the glyphs need more than 8 pages" },
    };
    for (const SCase& c : cases) {
        // These settings parse without error; the refusal has to come from bakeFont.
        SFontBakeSettings s = settings(c.text);
        SBakedFont baked;
        std::string error;
        EXPECT_FALSE(bakeFont(s, baked, error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
    std::vector<SBakedFile> files;
    std::string error;
    // The complaint is about the disc name although the source doesn't exist either, so the name
    // is checked before the file is opened.
    EXPECT_FALSE(bakeFontSource("/none.font", "art/x.font", "/tmp", files, error));
    EXPECT_EQ(error, "a font source belongs under data/");
}

} // namespace
