/*
 * Follows CBitFont from descriptor text to queued vertices, checking numbers and not rendered
 * pixels. Tests load descriptor text through loadFont, then read the font's results and its public
 * fields: measurements, glyph table, page names and vertex batch. A successful load also enters
 * the font in gFontList, and kill or destruction takes it out again, so the tests that count fonts
 * rely on earlier fonts being gone. gOpacity and APImode are globals shared by the tests, so a
 * test that changes one puts it back. Vertices have to be inspected before flush, which empties
 * the batch.
 */
#include "render/resources/font.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "platform/gx/apidll_table.h"
#include "render/resources/mini3d.h"
#include "support/font_support.h"
#include "support/test_support.h"

namespace {

// Loads a descriptor from memory; false with the error in *error.
bool loadFont(CBitFont& font, const std::string& text, const char* name = "ui\\Test.fnt",
              std::string* error = nullptr)
{
    CInStreamMemory in(text.data(), (int)text.size());
    DynamicString reason;
    // Warnings are collected only because loadFnt wants a list; no test looks at them.
    CStrList warnings;
    const bool ok = font.loadFnt(in, name, reason, warnings);
    // The reason is copied out here because it is a local that ends with this call. It is copied
    // on success too, so a caller's old error text does not survive.
    if (error)
        *error = (const char*)reason;
    return ok;
}

// A font of ten-texel glyphs: a and b (page 0, 10 x 10, yOffset 2), c
// (page 1), "é" and the euro sign, and no space.
const std::vector<SFontFixtureGlyph> kGlyphs = {
    { "a", 0, 0, 0, 10, 10, 2 },   { "b", 0, 10, 0, 10, 10, 2 }, { "c", 1, 0, 0, 10, 12, 0 },
    { "\xC3\xA9", 0, 20, 0, 8, 11, 1 }, { "\xE2\x82\xAC", 0, 30, 0, 9, 10, 2 },
};

// Widths put the one-texel spacing between characters and none after the last: "ab" is 10 + 1 + 10
// = 21. Heights count newlines, each adding 12 + 2, so three of them give 12 + 3 x 14 = 54 even
// when the last lines are empty.
TEST(BitFont, MeasuresText)
{
    CBitFont font;
    ASSERT_TRUE(loadFont(font, fontFileV3(kGlyphs)));
    // kGlyphs has no space, so the width of " " can come only from this field.
    font.spaceWidth = 6;
    struct SCase {
        const char* text;
        float width;
        int height;
    } cases[] = {
        { "ab", 21, 12 },              // two ten-texel glyphs and one spacing between them
        { " ", 6, 0 },                 // a space without a glyph is spaceWidth wide
        { "", 0, 0 },
        { "a\nb", 10, 26 },            // lineHeight 12 + one newline of 12 + 2
        { "ab\na\n\n", 21, 54 },       // the widest line; three newlines
        { "axb", 22, 12 },             // a missing glyph adds only its spacing
        { "a\xC3\xA9\xE2\x82\xAC", 29, 12 },   // UTF-8 characters are one glyph each
        { "c", 10, 12 },
        { "\xE2\x82", 0, 0 },          // a character cut short by the end is no glyph
    };
    for (const SCase& c : cases) {
        // Exact float comparison works because these widths are sums of whole texels.
        EXPECT_EQ(font.getTextWidth(c.text), c.width) << c.text;
        EXPECT_EQ(font.getTextHeight(c.text), c.height) << c.text;
    }
    // Scaling doubles the spacing with the glyphs, so "ab" goes from 21 to exactly 42. The line
    // metrics are rounded up from half a texel more instead: 24.5 becomes 25, while the character
    // height stays 24.
    font.setScale(2.0f);
    EXPECT_EQ(font.getTextWidth("ab"), 42.0f);
    EXPECT_EQ(font.getCharHeight("a"), 24);
    EXPECT_EQ(font.lineHeight, 25);   // ceil(0.5 + 2 x 12)
    EXPECT_EQ(font.lineSpacing, 9);   // ceil(0.5 + 2 x 12 / 3)
}

TEST(BitFont, SizesAndSpaces)
{
    CBitFont font;
    ASSERT_TRUE(loadFont(font, fontFileV3({ { " ", 0, 0, 0, 4, 0, 0 }, { "a", 0, 0, 0, 10, 10, 0 } })));
    EXPECT_EQ(font.getSpaceWidth(), 4);
    // The set width wins over the four-texel space glyph of the descriptor; with the glyph's own
    // width "a a" would measure 26.
    font.setSpaceWidth(10);
    EXPECT_EQ(font.getTextWidth("a a"), 32.0f);   // 10 + 1 + 10 + 1 + 10

    // A negative size is reported and leaves the scale at 0, not at its previous value.
    std::string report = captureReport([&] { font.setFontSize(-3.0f); });
    EXPECT_NE(report.find("CBitFont::setFontSize - Can't set negative size font '-3.000000'"), std::string::npos);
    EXPECT_EQ(font.scale, 0.0f);
    // The scale comes from the descriptor's line height, 24 / 12 = 2, and not from the current
    // one, so the font recovers from scale 0. Unlike setScale, this path gives a line height of
    // exactly 24, with no rounding up to 25.
    font.setFontSize(24.0f);
    EXPECT_EQ(font.scale, 2.0f);
    EXPECT_EQ(font.lineHeight, 24);
    EXPECT_EQ(font.lineSpacing, 8);
}

// The three versions must end in the same kind of table, sorted by character. Version 1 names no
// characters: they follow from the range, so 65 to 67 gives A, B and C. Versions 1 and 2 yield the
// largest glyph width and height, taken separately: 10 from A and 11 from B in the version 2 case.
// Version 3 leaves both at 0.
TEST(BitFont, ReadsEveryVersion)
{
    struct SCase {
        std::string text;
        std::vector<std::string> order;   // the table's characters in order
        int maxWidth, maxHeight;
    } cases[] = {
        { fontFileV3(kGlyphs), { "a", "b", "c", "\xC3\xA9", "\xE2\x82\xAC" }, 0, 0 },
        // Version 2 lists B before A; the table is sorted.
        { fontFileV2({ { "B", 0, 10, 0, 9, 11, 0 }, { "A", 0, 0, 0, 10, 10, 1 } }), { "A", "B" }, 10, 11 },
        { fontFileV1(65, 67, { { "", 0, 0, 0, 5, 6, 0 }, { "", 0, 5, 0, 7, 6, 0 }, { "", 0, 12, 0, 3, 8, 0 } }),
          { "A", "B", "C" }, 7, 8 },
    };
    for (const SCase& c : cases) {
        CBitFont font;
        ASSERT_TRUE(loadFont(font, c.text)) << c.text;
        ASSERT_EQ(font.glyphCount, (int)c.order.size());
        for (size_t i = 0; i < c.order.size(); i++) {
            // Comparing addresses shows that the lookup returns the table's own entry and that it
            // sits at the expected sorted position.
            EXPECT_EQ(font.getCharInfo(c.order[i].c_str()), &font.glyphs[i]) << c.order[i];
            EXPECT_EQ(memcmp(font.glyphs[i].code, c.order[i].c_str(), c.order[i].size()), 0);
        }
        EXPECT_EQ(font.maxGlyphWidth, c.maxWidth);
        EXPECT_EQ(font.maxGlyphHeight, c.maxHeight);
        EXPECT_EQ(font.charSpacing, 1);
        EXPECT_EQ(font.lineHeight, 12);
        // The font of the previous pass was destroyed at the end of its scope, so the count is 1
        // on each pass and does not grow.
        EXPECT_EQ(gFontCount, 1);
    }
    EXPECT_EQ(gFontCount, 0) << "a destroyed font leaves the list";

    CBitFont v1;
    ASSERT_TRUE(loadFont(v1, cases[2].text));
    EXPECT_EQ(v1.glyphs[1].uMax, 0.3f) << "version 1 carries its texture coordinates";
}

// The descriptor's extension gives way to .tga, and a two-digit page number is added only when
// there is more than one page.
TEST(BitFont, NamesItsPages)
{
    CBitFont one, several;
    ASSERT_TRUE(loadFont(one, fontFileV3({ { "a", 0, 0, 0, 1, 1, 0 } }), "ui\\Solo.fnt"));
    EXPECT_STREQ(one.pages[0].name, "ui\\Solo.tga");
    EXPECT_STREQ(one.pages[1].name, "");
    // The page count is the highest page used plus one: glyphs on pages 0 and 2 make three pages,
    // and page 1 is counted though no glyph is on it.
    ASSERT_TRUE(loadFont(several, fontFileV3({ { "a", 0, 0, 0, 1, 1, 0 }, { "b", 2, 0, 0, 1, 1, 0 } }), "ui\\Big.fnt"));
    EXPECT_STREQ(several.pages[0].name, "ui\\Big00.tga");
    EXPECT_STREQ(several.pages[2].name, "ui\\Big02.tga");
    EXPECT_STREQ(several.pages[3].name, "");
}

// A refused load must leave the font as empty as one never loaded: no glyphs, no entry in
// gFontList, and drawing that does nothing.
TEST(BitFont, RefusesDamagedDescriptors)
{
    SFontFixtureHeader shortHeader;
    // Kept intact so that one case can cut it off just before its last glyph line, leaving the
    // count one higher than the lines that follow.
    std::string v3 = fontFileV3(kGlyphs);
    // Version 3 glyphs must be strictly ascending, so both b before a and a second a are refused,
    // whereas version 2 is sorted on load. Page numbers start at 0, which is why a glyph on page 8
    // is reported as nine textures.
    struct SCase {
        std::string text;
        const char* error;
    } cases[] = {
        { "", "ui\\Test.fnt is corrupt" },
        { "// font\n4\n", "ui\\Test.fnt is corrupt" },
        { "// font\nthree\n", "ui\\Test.fnt is corrupt" },
        { "// font\n3\n// header\n1,2,3\n// glyphs\n1\n61,0,0,0, 0, 0,0, 1,1, 0\n", "ui\\Test.fnt is corrupt" },
        { v3.substr(0, v3.rfind("e2,82")), "ui\\Test.fnt is corrupt" },   // a glyph fewer than the count
        { fontFileV3({ { "b", 0, 0, 0, 1, 1, 0 }, { "a", 0, 0, 0, 1, 1, 0 } }), "ui\\Test.fnt is corrupt" },
        { fontFileV3({ { "a", 0, 0, 0, 1, 1, 0 }, { "a", 0, 0, 0, 1, 1, 0 } }), "ui\\Test.fnt is corrupt" },
        { "// font\n3\n// h\n1,2,3,4,5,6,7\n// g\n1\n161,0,0,0, 0, 0,0, 1,1, 0\n", "ui\\Test.fnt is corrupt" },
        { "// font\n3\n// h\n1,2,3,4,5,6,7\n// g\n1\n61,0,0,0, 0, 0,70000, 1,1, 0\n", "ui\\Test.fnt is corrupt" },
        { "// font\n3\n// h\n1,2,3,4,5,6,7\n// g\n0\n", "ui\\Test.fnt is corrupt" },
        { "// font\n3\n// h\n1,2,3,4,5,6,7,8,9,10,-5000\n// g\n1\n61,0,0,0, 0, 0,0, 1,1, 0\n", "ui\\Test.fnt is corrupt" },
        { "// font\n2\n// h\n2147483647,12,2,2,1\nA 0, 0, 10, 10, 0\n", "ui\\Test.fnt is corrupt" },
        { "// font\n3\n// h\n1,2,3,4,5,6,7\n// g\n-4\n", "ui\\Test.fnt is corrupt" },
        { "// font\n3\n// h\n1,2,3,4,5,6,7\n// g\n99999999\n61,0,0,0, 0, 0,0, 1,1, 0\n", "ui\\Test.fnt is corrupt" },
        { fontFileV3({ { "a", 8, 0, 0, 1, 1, 0 } }), "Too many textures for font ui\\Test.fnt - had 9, max is 8" },
        { fontFileV2({ { "\xC3\xA9", 0, 0, 0, 1, 1, 0 } }), "Invalid ASCII character 0xC3 in font file" },
        { fontFileV1(70, 65, {}), "Invalid font firstChar/lastChar 70/65" },
        { fontFileV1(65, 300, {}), "Invalid font firstChar/lastChar 65/300" },
        { fontFileV1(65, 66, { { "", 0, 0, 0, 1, 1, 0 } }), "ui\\Test.fnt is corrupt" },   // a line short
    };
    for (const SCase& c : cases) {
        CBitFont font;
        std::string error;
        EXPECT_FALSE(loadFont(font, c.text, "ui\\Test.fnt", &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(font.glyphCount, 0) << "a damaged font is not loaded anyway";
        EXPECT_EQ(font.glyphs, nullptr);
        EXPECT_EQ(gFontCount, 0);
        EXPECT_EQ(font.drawTextPolygon("a", 0, 0, 0xFFFFFFFF), 0) << "a killed font queues nothing";
        EXPECT_EQ(font.queuedVertices, 0);
    }
}

TEST(BitFont, TheTwentyFirstFontIsRefused)
{
    // The fonts are held by pointer so that their addresses stay the same while the vector grows;
    // gFontList refers to them by address.
    std::vector<std::unique_ptr<CBitFont>> fonts;
    for (int i = 0; i < CBitFont::kMaxFonts; i++) {
        fonts.push_back(std::make_unique<CBitFont>());
        ASSERT_TRUE(loadFont(*fonts.back(), fontFileV3(kGlyphs)));
    }
    CBitFont extra;
    std::string error;
    EXPECT_FALSE(loadFont(extra, fontFileV3(kGlyphs), "ui\\Test.fnt", &error));
    EXPECT_EQ(error, "Too many fonts");
    // The refusal comes with a good descriptor, yet the glyphs must not stay behind in a font that
    // is not listed.
    EXPECT_EQ(extra.glyphCount, 0);
    EXPECT_EQ(gFontCount, 20);
    // Loading a registered font again does not list it twice.
    ASSERT_TRUE(loadFont(*fonts[3], fontFileV3(kGlyphs)));
    EXPECT_EQ(gFontCount, 20);
    fonts[3]->kill();
    EXPECT_EQ(gFontCount, 19);
    EXPECT_EQ(gFontList[3], fonts[4].get()) << "later fonts move down";
    // The same font object loads once a slot is free. Since kill closed the gap at 3, the free
    // slot is the last one, 19.
    ASSERT_TRUE(loadFont(extra, fontFileV3(kGlyphs)));
    EXPECT_EQ(gFontList[19], &extra);
}

// A batch holds one page, so a glyph from another page flushes what is queued. What remains
// afterwards is the tail: 2000 glyphs are 8 batches of 249 and 8 more, which leaves 32 vertices.
TEST(BitFont, BatchesQuadsByPageUpToAThousandVertices)
{
    CBitFont font;
    ASSERT_TRUE(loadFont(font, fontFileV3(kGlyphs)));
    struct SCase {
        std::string text;
        int queued;
        int batchPage;
        int width;
    } cases[] = {
        { "", 0, 0, 0 },
        { "\n", 0, 0, 0 },
        { "ab", 8, 0, 22 },
        { "aca", 4, 0, 33 },                       // the page changes twice: two flushes
        { std::string(300, 'a'), 204, 0, 3300 },   // 249 glyphs fill a batch (996 vertices), 51 follow
        { std::string(2000, 'b'), 32, 0, 22000 },
    };
    for (const SCase& c : cases) {
        // The returned advance includes the spacing after the last glyph, so "ab" gives 22 here
        // where getTextWidth gives 21.
        EXPECT_EQ(font.drawTextPolygon(c.text.c_str(), 5, 7, 0xFFFFFFFF), c.width) << c.text.size();
        EXPECT_EQ(font.queuedVertices, c.queued) << c.text.size();
        EXPECT_LE(font.queuedVertices, CBitFont::kMaxBatchVertices);
        EXPECT_EQ(font.batchPage, c.batchPage);
        // One font serves all the cases, so the remainder has to go before the next case counts
        // its own vertices.
        font.flush();
        EXPECT_EQ(font.queuedVertices, 0) << "a flush leaves the batch empty";
    }
}

TEST(BitFont, QueuesGlyphQuads)
{
    SFontFixtureHeader header;
    header.pad[0] = 1;   // top
    header.pad[3] = 2;   // left
    CBitFont font;
    ASSERT_TRUE(loadFont(font, fontFileV3(kGlyphs, header)));
    // Only two of the four texture coordinates are set, to different values, so a swapped edge or
    // axis shows up in the expected corners.
    font.glyphs[0].uMin = 0.25f;
    font.glyphs[0].vMax = 0.5f;
    // An opacity of 128 out of 255 turns the alpha 0xFF into 0x80 and leaves red, green and blue
    // alone. The scaling happens when the quad is queued, so the global can be restored before the
    // vertices are read.
    gOpacity = 128;
    font.drawTextPolygon("a", 100, 50, 0xFF102030);
    gOpacity = 255;
    ASSERT_EQ(font.queuedVertices, 4);
    const SD3DTLVertex* v = (const SD3DTLVertex*)font.vertices;
    EXPECT_EQ((uintptr_t)v % 32, 0u) << "the batch starts on a 32-byte boundary";
    // left = 100 - 2, top = 50 + 2 - 1, right = left + 10 + 2, bottom = top + 10 + 1
    const float expected[4][4] = { { 98, 51, 0.25f, 0 }, { 110, 51, 0, 0 }, { 110, 62, 0, 0.5f }, { 98, 62, 0.25f, 0.5f } };
    // The corners run from the top left to the right, then down and back to the left; the padding
    // widens the quad without moving the texture coordinates.
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(v[k].x, expected[k][0]) << k;
        EXPECT_EQ(v[k].y, expected[k][1]) << k;
        EXPECT_EQ(v[k].u, expected[k][2]) << k;
        EXPECT_EQ(v[k].v, expected[k][3]) << k;
        EXPECT_EQ(v[k].color, 0x80102030u) << "the alpha scaled by the opacity";
        EXPECT_FLOAT_EQ(v[k].z, 1.1f);
        EXPECT_FLOAT_EQ(v[k].rhw, 1.0f / 1.1f);
    }
    font.flush();
}

TEST(BitFont, FormatsIntoABoundedBuffer)
{
    CBitFont font;
    ASSERT_TRUE(loadFont(font, fontFileV3(kGlyphs)));
    const std::string longText(6000, 'a');
    // Text drawn through drawText and drawTextF is queued only while APImode is set.
    APImode = 1;
    font.drawTextF(0, 0, 0xFFFFFFFF, 0, "%s", longText.c_str());
    // 4095 characters reach the font: 16 full batches of 249 glyphs, then 111.
    EXPECT_EQ(font.queuedVertices, 444);
    font.flush();
    font.drawTextF(0, 0, 0xFFFFFFFF, 0, "%d%%", 5);   // "5%": no glyphs, nothing queued
    EXPECT_EQ(font.queuedVertices, 0);
    // Only a and b have glyphs here, so 8 vertices mean the percent sequences were passed over as
    // plain characters.
    font.drawText(0, 0, 0xFFFFFFFF, 0, "a%sb%n");     // text is never a format
    EXPECT_EQ(font.queuedVertices, 8);
    APImode = 0;
    font.flush();
}

TEST(BitFont, DrawsShadowCopiesFirst)
{
    CBitFont font;
    ASSERT_TRUE(loadFont(font, fontFileV3(kGlyphs)));
    APImode = 1;
    // The shadow has to be queued before the text, since later quads cover earlier ones. Its two
    // glyphs fill vertices 0 to 7, moved 2 to the right, and the text starts at vertex 8 at the x
    // that was asked for.
    EXPECT_EQ(font.drawText("ab", 10, 10, 0xFFFFFFFF, 0xFF000000), 22);
    EXPECT_EQ(font.queuedVertices, 16) << "one shadow copy and the text";
    const SD3DTLVertex* v = (const SD3DTLVertex*)font.vertices;
    EXPECT_EQ(v[0].x, 12.0f);
    EXPECT_EQ(v[0].color, 0xFF000000u);
    EXPECT_EQ(v[8].x, 10.0f);
    font.flush();
    font.setShadowType(eFontShadowOutline);
    font.drawText("a", 10, 10, 0xFFFFFFFF, 0xFF000000);
    EXPECT_EQ(font.queuedVertices, 20) << "four shadow copies and the text";
    font.flush();
    APImode = 0;
    // The advance is that of the widest line, "ab" with 2 x 11, and not the sum of the lines.
    EXPECT_EQ(font.drawText("a\nab", 0, 0, 0xFFFFFFFF, 0), 22) << "without the back end: the advance only";
    EXPECT_EQ(font.queuedVertices, 0);
}

// fitText returns why it stopped: 0 at the end of the text, 1 when the output is full, 2 when the
// width is used up, 3 at a newline. With a four-texel space, "ab ab" measures 48 and "ab a" 37, so
// at width 40 the second b does not fit and its whole word goes back. The output size includes the
// terminator: size 4 holds "ab " and no more.
TEST(BitFont, FitsAndWrapsText)
{
    CBitFont font;
    ASSERT_TRUE(loadFont(font, fontFileV3({ { " ", 0, 0, 0, 4, 0, 0 }, { "a", 0, 0, 0, 10, 10, 0 },
                                            { "b", 0, 0, 0, 10, 10, 0 } })));
    struct SCase {
        const char* text;
        int outSize, width, flags;
        const char* out;
        int result, consumed;
    } fits[] = {
        { "ab ab", 64, 100, 0, "ab ab", 0, 5 },
        { "ab ab", 64, 40, 0, "ab ", 2, 3 },            // the word that does not fit goes back
        { "ab ab", 64, 40, 0x02, "ab", 2, 3 },          // trimmed
        { "ab ab", 64, 40, 0x06, "ab", 2, 3 },          // blanks after the stop are not skipped: none follow the break
        { "  ab", 64, 100, 0x01, "ab", 0, 4 },
        { "aaaa", 64, 25, 0, "", 2, 0 },                // one word too wide goes back to the start
        { "aaaa", 64, 25, 0x20, "aa", 2, 2 },           // unless it alone is too wide
        { "ab ab", 64, 25, 0x10, "ab", 2, 2 },          // cut anywhere
        { "ab\nab", 64, 100, 0x08, "ab", 3, 3 },        // the newline is consumed
        { "ab\nab", 64, 100, 0, "abab", 0, 5 },
        { "ab ab", 4, 100, 0, "ab ", 1, 3 },            // the output is full
        { "a\xC3\xA9", 3, 100, 0x20, "a", 1, 1 },       // a character never splits
        { nullptr, 8, 100, 0, "", 0, 0 },
    };
    for (const SCase& c : fits) {
        char out[64];
        // Filling the buffer and starting consumed at -1 exposes a missing terminator or a count
        // that was never written, the null text included.
        memset(out, 'x', sizeof out);
        int consumed = -1;
        EXPECT_EQ(font.fitText(c.text, out, c.outSize, c.width, c.flags, &consumed), c.result) << c.text;
        EXPECT_STREQ(out, c.out) << (c.text ? c.text : "null");
        EXPECT_EQ(consumed, c.consumed) << (c.text ? c.text : "null");
    }
    char appended[16] = "ab";
    // Flag 0x40 adds to the text already in the buffer, and the consumed count may be left out by
    // passing null.
    EXPECT_EQ(font.fitText("b", appended, sizeof appended, 100, 0x40, nullptr), 0);
    EXPECT_STREQ(appended, "abb");

    char rows[4][16];
    // The result is the number of rows used. Each "ab" gets its own row because two need 48 of the
    // 40 available, and the double blank must not indent the third row.
    EXPECT_EQ(font.wrapText("ab ab  ab\nb", &rows[0][0], 4, 16, 40), 4);
    EXPECT_STREQ(rows[0], "ab");
    EXPECT_STREQ(rows[1], "ab");
    EXPECT_STREQ(rows[2], "ab");
    EXPECT_STREQ(rows[3], "b");
    EXPECT_EQ(font.wrapText("ab\n\nab", &rows[0][0], 4, 16, 40), 3);
    EXPECT_STREQ(rows[1], "") << "an empty line keeps its row";
    // A word wider than the width is cut where it stops fitting, not left
    // in empty rows.
    EXPECT_EQ(font.wrapText("aaaaa", &rows[0][0], 4, 16, 25), 3);
    EXPECT_STREQ(rows[0], "aa");
    EXPECT_STREQ(rows[1], "aa");
    EXPECT_STREQ(rows[2], "a");
    EXPECT_EQ(font.wrapText(nullptr, &rows[0][0], 4, 16, 25), 0);
}

} // namespace
