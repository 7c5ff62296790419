/*
 * Writes bitmap font descriptors as text in three versions, and puts two ready-made fonts on a
 * temporary disc. The three writers share one header line, which only version 3 extends with the
 * largest glyph size and the padding. Each font added to the disc is a version 3 descriptor plus a
 * texture page of the same name, and the glyph rectangles in the first must match the pixels of
 * the second.
 */
#include "support/font_support.h"

#include <stdio.h>
#include <stdint.h>

#include <vector>

#include "console/font.h"

#include "support/disc_support.h"
#include "support/material_support.h"

namespace {

std::string headerLine(const SFontFixtureHeader& h, bool extended)
{
    char line[256];
    if (extended)
        snprintf(line, sizeof line, "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d\n", h.charSpacing, h.lineHeight, h.lineSpacing,
                 h.shadowX, h.shadowY, h.maxHeight, h.maxWidth, h.pad[0], h.pad[1], h.pad[2], h.pad[3]);
    else
        snprintf(line, sizeof line, "%d,%d,%d,%d,%d\n", h.charSpacing, h.lineHeight, h.lineSpacing, h.shadowX,
                 h.shadowY);
    return line;
}

} // namespace

std::string fontFileV3(const std::vector<SFontFixtureGlyph>& glyphs, const SFontFixtureHeader& header)
{
    std::string text = "// test font\n3\n// header\n" + headerLine(header, true) + "// glyphs\n" +
                       std::to_string(glyphs.size()) + "\n";
    for (const SFontFixtureGlyph& g : glyphs) {
        // Unused bytes stay zero and bytes past the fourth are dropped: a two-byte character C3 A9
        // is written as c3,a9,0,0. The unsigned cast keeps C3 from being sign-extended to
        // ffffffc3.
        unsigned b[4] = {};
        for (size_t i = 0; i < g.character.size() && i < 4; i++)
            b[i] = (unsigned char)g.character[i];
        char line[160];
        snprintf(line, sizeof line, "%x,%x,%x,%x, %d, %d,%d, %d,%d, %d\n", b[0], b[1], b[2], b[3], g.page, g.x, g.y,
                 g.width, g.height, g.yOffset);
        text += line;
    }
    return text;
}

std::string fontFileV2(const std::vector<SFontFixtureGlyph>& glyphs, const SFontFixtureHeader& header)
{
    std::string text = "// test font\n2\n// header\n" + headerLine(header, false);
    for (const SFontFixtureGlyph& g : glyphs) {
        char line[160];
        // The character goes in as its raw bytes, and the glyph's page is not written, since this
        // version has no field for it.
        snprintf(line, sizeof line, "%s %d, %d, %d, %d, %d\n", g.character.c_str(), g.x, g.y, g.width, g.height,
                 g.yOffset);
        text += line;
    }
    return text;
}

std::string fontFileV1(int first, int last, const std::vector<SFontFixtureGlyph>& glyphs,
                       const SFontFixtureHeader& header)
{
    // The range and the glyph lines are written independently, so the caller must pass last -
    // first + 1 glyphs, in code order; their character and page are ignored.
    std::string text = "// test font\n1\n// header\n" + headerLine(header, false) + "// range\n" +
                       std::to_string(first) + "," + std::to_string(last) + "\n";
    for (const SFontFixtureGlyph& g : glyphs) {
        char line[160];
        snprintf(line, sizeof line, "%d,%d, %d,%d, %d, 0.1,0.2, 0.3,0.4\n", g.x, g.y, g.width, g.height, g.yOffset);
        text += line;
    }
    return text;
}

void addGameFont(CScopedDiscRoot& disc)
{
    // The three glyphs ascend by code, and their rectangles fit the 16 by 16 page: "A" covers
    // columns 0 to 7, "a" 8 to 14. The page is solid white, so letters draw as filled blocks.
    disc.addFile("data/ui/RuvuFont.fnt", fontFileV3({ { " ", 0, 0, 0, 4, 0, 0 }, { "A", 0, 0, 0, 8, 10, 2 },
                                                      { "a", 0, 8, 0, 7, 8, 4 } }));
    disc.addFile("art/ui/RuvuFont.tex", textureFileBytes(3, 16, 16, std::vector<u8>(16 * 16 * 4, 255)));
}

void addConsoleGlyphFont(CScopedDiscRoot& disc, const std::string& name)
{
    // The font laid out stays the current one for every later reader of the
    // console font (the ROM font's text, the fatal screen): its storage must
    // outlive this call.
    alignas(32) static u8 storage[OS_FONT_SIZE_ANSI];
    OSFontHeader* font = (OSFontHeader*)storage;
    OSInitFont(font);
    // The I4 sheet (8 x 8 texel tiles) holds the design doubled: every other
    // texel of it, in a page of power-of-two size, gives glyphs of the
    // nominal height 12.
    const int pageWidth = 128, pageHeight = 256;
    // The sheet's place is a byte offset from the header, not a pointer.
    const u8* sheet = (const u8*)font + font->sheetImage;
    // Colour stays white throughout; the loop below replaces every alpha, with 0 where the doubled
    // position falls outside the sheet.
    std::vector<u8> rgba(pageWidth * pageHeight * 4, 255);
    for (int y = 0; y < pageHeight; y++)
        for (int x = 0; x < pageWidth; x++) {
            const int sx = 2 * x, sy = 2 * y;
            int ink = 0;
            if (sx < font->sheetWidth && sy < font->sheetHeight) {
                // A tile takes 32 bytes, 4 to a row, two texels to a byte. Texel (10, 4) is in
                // tile 1, row 4, column 2: byte 32 + 16 + 1 = 49.
                const u8 pair = sheet[((sy / 8) * (font->sheetWidth / 8) + sx / 8) * 32 + (sy % 8) * 4 + (sx % 8) / 2];
                // sx is even, so the wanted texel is in the high four bits; times 17 stretches 0
                // to 15 over 0 to 255.
                ink = (pair >> 4) * 17;
            }
            rgba[(y * pageWidth + x) * 4 + 3] = (u8)ink;
        }
    std::vector<SFontFixtureGlyph> glyphs;
    // Going up through the codes gives the ascending order that version 3 readers want.
    for (int c = 32; c < 127; c++) {
        const char text[2] = { (char)c, 0 };
        void* image;
        s32 x, y, width;
        OSGetFontTexture(text, &image, &x, &y, &width);
        // Positions are halved just as the page was. The width rounds up so that an odd one keeps
        // its last column: 9 sheet texels become 5. All glyphs name page 0, so they must lie on
        // the sheet copied above.
        glyphs.push_back({ text, 0, x / 2, y / 2, (width + 1) / 2, font->cellHeight / 2, 0 });
    }
    SFontFixtureHeader header;
    header.charSpacing = 0;
    header.lineHeight = font->cellHeight / 2;
    header.lineSpacing = 0;
    // The largest glyph, as the disc builder writes it.
    for (const SFontFixtureGlyph& g : glyphs) {
        // Both maxima start from the fixture's default of 0.
        header.maxWidth = g.width > header.maxWidth ? g.width : header.maxWidth;
        header.maxHeight = g.height > header.maxHeight ? g.height : header.maxHeight;
    }
    disc.addFile("data/ui/" + name + ".fnt", fontFileV3(glyphs, header));
    disc.addFile("art/ui/" + name + ".tex", textureFileBytes(3, pageWidth, pageHeight, rgba));
}
