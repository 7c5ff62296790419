#include "support/font_support.h"

#include <stdio.h>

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
        snprintf(line, sizeof line, "%s %d, %d, %d, %d, %d\n", g.character.c_str(), g.x, g.y, g.width, g.height,
                 g.yOffset);
        text += line;
    }
    return text;
}

std::string fontFileV1(int first, int last, const std::vector<SFontFixtureGlyph>& glyphs,
                       const SFontFixtureHeader& header)
{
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
    disc.addFile("data/ui/RuvuFont.fnt", fontFileV3({ { " ", 0, 0, 0, 4, 0, 0 }, { "A", 0, 0, 0, 8, 10, 2 },
                                                      { "a", 0, 8, 0, 7, 8, 4 } }));
    disc.addFile("art/ui/RuvuFont.tex", textureFileBytes(3, 16, 16, std::vector<u8>(16 * 16 * 4, 255)));
}
