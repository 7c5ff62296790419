/*
 * Checks screen text from the font sheet upwards: glyph texels and widths first, then their
 * decoding as console textures, then the button tags, shadows, centred lines and word wrapping
 * built on them. The tests work on one shared gROMFont, so those that depend on its scale or
 * colours hold an SFontState, which resets them before and after. Drawing is checked through the
 * quads that a CScopedScreenRecorder collects, not through pixels. Expected text widths are
 * measured from the font itself, so they follow its glyphs.
 */
#include "platform/romfont.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "console/gx.h"
#include "console/gx_state.h"
#include "console/host.h"
#include "console/sc.h"
#include "core/text/strlist.h"
#include "platform/buttonsheet.h"
#include "platform/gcdvd.h"
#include "platform/gcmessage.h"
#include "screen_recorder.h"

namespace {

// Resets the shared font's settings around a test.
struct SFontState {
    SFontState() { reset(); }
    ~SFontState() { reset(); }
    static void reset()
    {
        gROMFont->scale = 1.0f;
        gROMFont->colour = 0xFFFFFFFF;
        // With 0 no shadow quads are drawn, so a string gives one quad per letter, as the centring
        // test counts on.
        gROMFont->shadowColour = 0;
        gROMFont->alphaFactor = 1.0f;
    }
};

// Measures one character in the unscaled units of the current OS font. gROMFont->scale plays no
// part, so callers multiply by it themselves.
float advance(char c)
{
    s32 w;
    char s[2] = { c, 0 };
    OSGetFontWidth(s, &w);
    return (float)w;
}

// The I4 texel of the sheet at (x, y).
int texel(const OSFontHeader* h, int x, int y)
{
    const u8* sheet = (const u8*)h + h->sheetImage;
    // I4 stores tiles of 8 by 8 texels in 32 bytes, 4 bytes a row and two texels a byte, the left
    // one in the high half. Texel (9, 2) is in tile 1, at byte 32 + 2 * 4 + 0 = 40, low half. This
    // needs a sheet width that is a multiple of 8.
    int tile = (y / 8) * (h->sheetWidth / 8) + x / 8;
    u8 b = sheet[tile * 32 + (y % 8) * 4 + (x % 8) / 2];
    return x % 2 ? b & 15 : b >> 4;
}

// Counts the texels above zero in one cell, so a blank glyph gives 0. The cell has to lie inside
// the sheet, because texel checks no bounds.
int inkInCell(const OSFontHeader* h, int cellX, int cellY)
{
    int ink = 0;
    for (int y = 0; y < h->cellHeight; y++)
        for (int x = 0; x < h->cellWidth; x++)
            ink += texel(h, cellX + x, cellY + y) != 0;
    return ink;
}

TEST(ConsoleFont, SheetHoldsDrawnGlyphsAndWidths)
{
    ASSERT_TRUE(gROMFont->loaded);
    // The font laid out last is the current one, and the home menu and the
    // fatal screen lay out copies of their own: this test reads the ROM
    // font's, so it makes that one current again (the layout is the same).
    ASSERT_TRUE(OSInitFont(gROMFont->fontData));
    const OSFontHeader* h = gROMFont->header();
    EXPECT_EQ(h->ascent + h->descent, h->cellHeight);
    EXPECT_EQ(h->sheetWidth % 8, 0);
    EXPECT_EQ(h->sheetHeight % 8, 0);
    void* image;
    s32 x, y, w;
    const char* next = OSGetFontTexture("Ab", &image, &x, &y, &w);
    // The returned pointer is just past the character looked up, so a caller can walk a string
    // with it.
    EXPECT_EQ(*next, 'b');
    EXPECT_EQ(image, (const u8*)h + h->sheetImage);
    EXPECT_GT(inkInCell(h, x, y), 20);
    OSGetFontTexture(" ", &image, &x, &y, &w);
    EXPECT_EQ(inkInCell(h, x, y), 0);
    // A space has no ink but must still move the pen.
    EXPECT_GT(w, 0);
    // Proportional: narrow letters advance less.
    EXPECT_LT(advance('i'), advance('m'));
    // A character without a glyph is drawn and measured as the '?'.
    s32 qx, qy, qw;
    OSGetFontTexture("?", &image, &qx, &qy, &qw);
    OSGetFontTexture("\x7F", &image, &x, &y, &w);
    EXPECT_EQ(x, qx);
    EXPECT_EQ(y, qy);
    EXPECT_EQ(w, qw);
}

// The sheet is in the console's own I4 layout: the graphics library's decoder
// reads the same glyph pixels the font's own reader sees; the button sheet
// decodes as C4 over the screens' palette.
TEST(ConsoleFont, SheetsDecodeAsConsoleTextures)
{
    const OSFontHeader* h = gROMFont->header();
    std::vector<u8> rgba(h->sheetWidth * h->sheetHeight * 4);
    ASSERT_TRUE(gxDecodeTexture((const u8*)h + h->sheetImage, GX_TF_I4, h->sheetWidth, h->sheetHeight, nullptr, 0,
                                0, rgba.data()));
    int differ = 0, ink = 0;
    for (int y = 0; y < h->sheetHeight; y++)
        for (int x = 0; x < h->sheetWidth; x++) {
            // I4 values widen to 8 bits as v * 17, so 7 gives 119 and 8 gives 136. Faint texels of
            // 1 to 7 would therefore count as a difference: the match also demands that ink is at
            // least half bright.
            bool decoded = rgba[(y * h->sheetWidth + x) * 4] > 128;
            differ += decoded != (texel(h, x, y) != 0);
            ink += decoded;
        }
    EXPECT_EQ(differ, 0);
    // Two blank sheets would agree as well, so a minimum of ink is required.
    EXPECT_GT(ink, 2000);

    std::vector<u8> palette(32);
    for (int i = 0; i < 16; i++) {
        u32 c = screenPalette()[i];
        // Turns an ARGB colour into RGB5A3. The top bit marks an opaque entry with 5 bits a
        // channel, so 0xFFFFFFFF becomes 0xFFFF; an alpha of 0 becomes 0, which is fully
        // transparent. Partial alpha would come out opaque.
        u16 e = (c >> 24) ? (u16)(0x8000 | ((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 | ((c >> 3) & 31)) : 0;
        gxStoreBE16(&palette[2 * i], e);
    }
    std::vector<u8> buttons(kButtonSheetWidth * kButtonSheetHeight * 4);
    ASSERT_TRUE(gxDecodeTexture(buttonSheet(), GX_TF_C4, kButtonSheetWidth, kButtonSheetHeight, palette.data(),
                                GX_TL_RGB5A3, 16, buttons.data()));
    int mismatched = 0;
    for (int y = 0; y < kButtonSheetHeight; y++)
        for (int x = 0; x < kButtonSheetWidth; x++) {
            bool opaque = buttons[(y * kButtonSheetWidth + x) * 4 + 3] > 0;
            mismatched += opaque != (buttonSheetTexel(x, y) != kScreenPaletteClear);
        }
    EXPECT_EQ(mismatched, 0);
}

// Every letter of every disc-error text has a glyph of its own: none falls
// back to the '?'.
TEST(ConsoleFont, EveryDiscTextLetterHasAGlyph)
{
    void* image;
    s32 qx, qy, w;
    // The cell of the '?' serves as the mark of a missing glyph, since the fallback returns the
    // same position.
    OSGetFontTexture("?", &image, &qx, &qy, &w);
    static const int kLanguages[] = { SC_LANG_ENGLISH, SC_LANG_FRENCH, SC_LANG_SPANISH, SC_LANG_GERMAN,
                                      SC_LANG_ITALIAN, SC_LANG_DUTCH };
    int saved = hostOptions().language;
    for (int language : kLanguages) {
        hostOptions().language = language;
        for (int which = eDiscErrorInsertDisc; which <= eDiscErrorFatal; which++) {
            for (const char* p = discErrorTextKey((EDiscErrorText)which); *p; p++) {
                // The '?' itself would match the fallback cell, and a newline has no glyph to look
                // up.
                if (*p == '?' || *p == '\n')
                    continue;
                s32 x, y;
                OSGetFontTexture(p, &image, &x, &y, &w);
                // The u8 cast keeps accented letters from being sign-extended, so 0xE9 is not
                // printed as 0xFFFFFFE9. EXPECT rather than ASSERT lets the loop reach the line
                // that restores the language.
                EXPECT_FALSE(x == qx && y == qy) << "no glyph for 0x" << std::hex << (int)(u8)*p;
            }
        }
    }
    hostOptions().language = saved;
}

TEST(ROMFont, ButtonTags)
{
    SFontState state;
    float l, t, r, b, s;
    struct {
        const char* text;
        bool tag;
        float width;   // at scale 2
    } const kCases[] = {
        { "{A} to go on", true, 2 * 0.74f * 37.5f },
        { "{+}", true, 2 * 0.74f * 1.65f * 18.0f },
        { "{GB}", true, 2 * 0.74f * 1.15f * 27.5f },
        { "{<}", true, 2 * 0.74f * 25.0f },     // mirrored: right < left
        { "{Q}", false, 0 },
        { "A", false, 0 },
    };
    gROMFont->scale = 2.0f;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(gROMFont->getButtonTex(c.text, l, t, r, b, s), c.tag);
        if (!c.tag) {
            // The button scale is filled in even when the text is no tag.
            EXPECT_FLOAT_EQ(s, 0.74f);
            continue;
        }
        // The width is font scale times button scale times the tag's width in the sheet: for {A},
        // 2 * 0.74 * 37.5 = 55.5.
        EXPECT_NEAR(gROMFont->drawButton(0, 0, l, t, r, b, s, true), c.width, 1e-3f);
    }
    ASSERT_TRUE(gROMFont->getButtonTex("{<}", l, t, r, b, s));
    // Left and right are swapped to mirror the picture. The span is 253 - 228 = 25 texels, the
    // width in the table above, so drawButton has to use its size without the sign.
    EXPECT_FLOAT_EQ(l, 253.0f / 255.0f);
    EXPECT_FLOAT_EQ(r, 228.0f / 255.0f);
    // Braces around an unknown letter are three characters.
    EXPECT_FLOAT_EQ(gROMFont->getTextWidth("{Q}"), 2 * (advance('{') + advance('Q') + advance('}')));
}

TEST(ROMFont, ButtonIsCentredInTheLineBox)
{
    SFontState state;
    CScopedScreenRecorder recorder;
    gROMFont->scale = 2.0f;
    gROMFont->drawString(10.0f, 100.0f, "{A}");
    const auto& quads = CScopedScreenRecorder::record().quads;
    ASSERT_EQ(quads.size(), 1u);
    const SRecordedQuad& q = quads[0];
    EXPECT_TRUE(q.button);
    float box = 2.0f * (gROMFont->header()->ascent + gROMFont->header()->descent);
    float h = 2.0f * 0.74f * 36.5f;
    EXPECT_FLOAT_EQ(q.v[0].x, 10.0f);
    EXPECT_NEAR(q.v[1].x, 10.0f + 2.0f * 0.74f * 37.5f, 1e-3f);
    // The button is 2 * 0.74 * 36.5 = 54.02 high, and what the line box has over that is split
    // evenly above and below it.
    EXPECT_NEAR(q.v[0].y, 100.0f + (box - h) / 2, 1e-3f);
    EXPECT_NEAR(q.v[2].y, 100.0f + box - (box - h) / 2, 1e-3f);
    EXPECT_FLOAT_EQ(q.v[0].u, 0.0f);
    EXPECT_FLOAT_EQ(q.v[2].v, 93.5f / 127.0f);
}

TEST(ROMFont, ShadowComesFirstAndButtonsOnce)
{
    SFontState state;
    CScopedScreenRecorder recorder;
    gROMFont->shadowColour = 0xFF000000;
    gROMFont->colour = 0x80FFFFFF;
    gROMFont->drawString(50.0f, 60.0f, "a{A}");
    const auto& quads = CScopedScreenRecorder::record().quads;
    // Shadow 'a'; then 'a' and the button.
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_FALSE(quads[0].button);
    // At scale 1 the shadow lies 2 to the right and 2 down: 50 becomes 52 and 60 becomes 62. It is
    // drawn first so that the text covers it.
    EXPECT_FLOAT_EQ(quads[0].v[0].x, 52.0f);
    EXPECT_FLOAT_EQ(quads[0].v[0].y, 62.0f);
    EXPECT_EQ(quads[0].v[0].diffuse, 0xFF000000u);
    EXPECT_FLOAT_EQ(quads[1].v[0].x, 50.0f);
    EXPECT_EQ(quads[1].v[0].diffuse, 0x80FFFFFFu);
    EXPECT_TRUE(quads[2].button);
    EXPECT_EQ(quads[2].v[0].diffuse, 0x80FFFFFFu);   // white with the text's alpha
    // Drawing the two passes must leave the caller's colours as they were.
    EXPECT_EQ(gROMFont->shadowColour, 0xFF000000u);
    EXPECT_EQ(gROMFont->colour, 0x80FFFFFFu);
}

TEST(ROMFont, WidthIsTheWidestLine)
{
    SFontState state;
    // The widest line is tried last and then first, so neither position can win by accident.
    EXPECT_FLOAT_EQ(gROMFont->getTextWidth("ab\ncdef"), gROMFont->getTextWidth("cdef"));
    EXPECT_FLOAT_EQ(gROMFont->getTextWidth("abcdef\nc"), gROMFont->getTextWidth("abcdef"));
    EXPECT_FLOAT_EQ(gROMFont->getTextWidth(""), 0.0f);
}

TEST(ROMFont, CentredLinesSkipBlankLines)
{
    SFontState state;
    CScopedScreenRecorder recorder;
    gROMFont->drawStringC(320.0f, 40.0f, "ab\n\ncd");
    const auto& quads = CScopedScreenRecorder::record().quads;
    ASSERT_EQ(quads.size(), 4u);
    float leading = gROMFont->header()->leading;
    EXPECT_FLOAT_EQ(quads[0].v[0].y, 40.0f);
    // Quads 0 and 1 are "ab", 2 and 3 are "cd". The second line is one leading down, not two: the
    // blank line takes no height.
    EXPECT_FLOAT_EQ(quads[2].v[0].y, 40.0f + leading);
    EXPECT_FLOAT_EQ(quads[0].v[0].x, 320.0f - 0.5f * gROMFont->getTextWidth("ab"));
    EXPECT_FLOAT_EQ(quads[2].v[0].x, 320.0f - 0.5f * gROMFont->getTextWidth("cd"));
}

TEST(Message, SetTextMeasuresAtScaleOne)
{
    SFontState state;
    // A scale other than 1 beforehand shows whether setText measures with the scale it finds.
    gROMFont->scale = 3.0f;
    CMessage m;
    m.setText("two\nlines");
    EXPECT_EQ(std::string(m.text), "two\nlines");
    // The comma operator sets the scale to 1 before the expected width is measured; at 3 it would
    // be three times too wide.
    EXPECT_FLOAT_EQ(m.width, (gROMFont->scale = 1.0f, gROMFont->getTextWidth("lines")));
    EXPECT_FLOAT_EQ(m.height, 2.0f * gROMFont->header()->leading);
    m.setText("");
    // Empty text is kept as a null pointer, so readers of m.text have to allow for null.
    EXPECT_EQ(m.text, nullptr);
    EXPECT_FLOAT_EQ(m.width, 0.0f);
}

// Puts '|' between lines so that one string comparison checks both the words and the breaks.
std::string joined(const CStrList& lines)
{
    std::string s;
    for (int i = 0; i < lines.n(); i++)
        s += std::string(i ? "|" : "") + lines[i];
    return s;
}

TEST(WrapText, BreaksAtSpacesAndNewlines)
{
    SFontState state;
    // Exactly the width of the first three words, so the first case also checks that a line as
    // wide as the limit still fits.
    float w = gROMFont->getTextWidth("one two three");
    struct {
        const char* text;
        float width;
        const char* lines;
    } const kCases[] = {
        { "one two three", w, "one two three" },
        { "one two three four", w, "one two three|four" },
        { "one\ntwo three", w, "one|two three" },
        { "one two three four five six", w, "one two three|four five six" },
    };
    for (const auto& c : kCases) {
        CStrList lines;
        wrapText(c.text, lines, c.width);
        EXPECT_EQ(joined(lines), c.lines) << c.text;
        for (int i = 0; i < lines.n(); i++)
            EXPECT_LE(gROMFont->getTextWidth(lines[i]), c.width);
    }
}

TEST(WrapText, ShortLastLineIsWrappedAgainNarrower)
{
    SFontState state;
    float w = gROMFont->getTextWidth("xxxxxxxxxx xxxxxxxxxx");
    CStrList lines;
    // Filling each line in turn would give "xxxxxxxxxx xxxxxxxxxx" and then a lone "i". Wrapping
    // again at a smaller width moves the second word down to join it.
    wrapText("xxxxxxxxxx xxxxxxxxxx i", lines, w);
    EXPECT_EQ(joined(lines), "xxxxxxxxxx|xxxxxxxxxx i");
}

TEST(WrapTextDeathTest, WordWiderThanTheLineIsFatal)
{
    // The limit is exactly the width of "fits", so the first line passes and the error must come
    // from the second. wrapText ends the process here, hence the child.
    EXPECT_EXIT(
        {
            CStrList lines;
            wrapText("fits\nunbreakableword", lines, gROMFont->getTextWidth("fits"));
        },
        testing::ExitedWithCode(kHostExitFatal), "wrapText message string too long: \"unbreakableword\"");
}

} // namespace
