// The disc builder's font baker. A font source "data/NAME.font" names a
// TrueType face, a pixel size and the characters to keep; FreeType renders
// each character and the baker packs them onto texture pages. It gives the
// bitmap font "data/NAME.fnt" (the engine's text form, version 3) and its
// pages as pictures beside the art: "art/NAME.png" for a font of one page,
// "art/NAME00.png", "art/NAME01.png" ... for more (at most 8), which the
// texture converter then turns into textures. One setting a line:
//
//     # a comment: a line whose first character is '#'   (blank lines skipped)
//     face /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
//                          the TrueType file (relative to the source's folder
//                          unless it begins with '/')
//     size 18              the pixel size of the em (4-128)
//     chars 32-126 0xA0-0xFF 0x2026
//                          code points or ranges, decimal or 0x hex; may be
//                          given on several lines; characters the face lacks
//                          are left out (the space never is)
//     page 256 256         the page size, powers of two up to 1024
//                          (default 256 256)
//     padding 1            empty texels kept around each glyph (0-8, default 1)
//     spacing 0 2          pixels added after each character and between
//                          lines (default 0 and the face's line gap)
//     shadow 2 1           the shadow copy's offset (default 2 1)
//
// Each glyph's cell is its advance wide, with the ink placed at its left
// bearing, so that the font's spacing rule (width, then the spacing) lays
// the text out as the face does; ink that leaves the cell by more than the
// padding is cut. The pictures are white, with the coverage as alpha.
#pragma once

#include "discbuild/baked_file.h"

#include <string>
#include <vector>

#include "console/types.h"

struct SFontBakeSettings {
    std::string face;
    int size = 0;
    std::vector<u32> codePoints;   // ascending, no repeats
    int pageWidth = 256, pageHeight = 256;
    int padding = 1;
    int charSpacing = 0;
    int lineSpacing = -1;          // -1: the face's line gap
    int shadowX = 2, shadowY = 1;
};

// Reads a font source text; a relative face is made relative to folder.
// False with the reason (and the line).
bool parseFontSettings(const std::string& text, const std::string& folder, SFontBakeSettings& settings,
                       std::string& error);

struct SBakedFont {
    std::string descriptor;                 // the ".fnt" text
    std::vector<std::vector<u8>> pages;     // RGBA pictures, pageWidth x pageHeight each
    int pageWidth = 0, pageHeight = 0;
    int glyphCount = 0;
};

// Renders and packs the font; false with the reason (a face that cannot be
// opened, glyphs that do not fit 8 pages, a glyph larger than a page).
bool bakeFont(const SFontBakeSettings& settings, SBakedFont& font, std::string& error);

// The disc builder's baker of ".font" sources: the descriptor and the page
// pictures written into workDir.
bool bakeFontSource(const std::string& sourcePath, const std::string& discName, const std::string& workDir,
                    std::vector<SBakedFile>& files, std::string& error);
