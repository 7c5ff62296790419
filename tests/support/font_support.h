// Builds bitmap font descriptors (".fnt") for the tests of every reader of
// them.
#pragma once

#include <string>
#include <vector>

class CScopedDiscRoot;

struct SFontFixtureGlyph {
    std::string character;   // UTF-8
    int page, x, y, width, height, yOffset;
};

struct SFontFixtureHeader {
    int charSpacing = 1, lineHeight = 12, lineSpacing = 2, shadowX = 2, shadowY = 1;
    int maxHeight = 0, maxWidth = 0;
    int pad[4] = { 0, 0, 0, 0 };   // top, right, bottom, left
};

// Version 3, the glyphs in the order given (the reader wants them ascending).
std::string fontFileV3(const std::vector<SFontFixtureGlyph>& glyphs, const SFontFixtureHeader& header = {});
// Version 2: one line per glyph, "C x, y, w, h, yOffset".
std::string fontFileV2(const std::vector<SFontFixtureGlyph>& glyphs, const SFontFixtureHeader& header = {});
// Version 1: the codes first to last, glyph i of the list for code first + i.
std::string fontFileV1(int first, int last, const std::vector<SFontFixtureGlyph>& glyphs,
                       const SFontFixtureHeader& header = {});

// A readable font of the printable ASCII characters, their glyphs taken
// from the console's built-in font at half its size: "data/ui/<name>.fnt"
// over a white page "art/ui/<name>.tex" whose alpha is the glyphs' ink
// (12 pixels a line at scale 1).
void addConsoleGlyphFont(CScopedDiscRoot& disc, const std::string& name);

// The game's font as the start-up loads it: "data/ui/RuvuFont.fnt" (a few
// glyphs) over a white page "art/ui/RuvuFont.tex".
void addGameFont(CScopedDiscRoot& disc);
