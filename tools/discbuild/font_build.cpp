/*
 * Turns a font source into a bitmap font: the settings text is parsed line by line, FreeType
 * renders the kept characters into padded cells of coverage, and the cells are packed on shelves
 * over pages of one size. One vector of glyphs carries the work through baking: rendering fills in
 * sizes and coverage, packing adds page and position, and both the page pictures and the text
 * descriptor are made from the result. The vector stays in code point order throughout, which the
 * descriptor needs. A failing step returns false with its reason in error, and later steps do not
 * run.
 */
#include "font_build.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "console/png_file.h"
#include "host_file.h"
#include "source_lines.h"

namespace {

// The error messages below spell these limits out as text, so a change here needs a change there.
const int kMaxPages = 8;
const int kMaxPageSize = 1024;

std::string lineError(int line, const std::string& what)
{
    return sourceLineError(line, what);
}

bool parseNumber(const std::string& word, long lo, long hi, long& value)
{
    // Base 0 lets strtol read "0x20" as hex and also a leading zero as octal, so "010" is 8. The
    // whole word must be used up, and value is written even when the answer is false.
    char* end = nullptr;
    errno = 0;
    value = strtol(word.c_str(), &end, 0);
    return end != word.c_str() && !*end && !errno && value >= lo && value <= hi;
}

bool isPowerOfTwo(long v)
{
    // v & (v - 1) clears the lowest set bit: 256 & 255 is 0, while 96 & 95 leaves 64.
    return v > 0 && (v & (v - 1)) == 0;
}

// The UTF-8 bytes of a code point (1 to 4).
int utf8Bytes(u32 c, u8 out[4])
{
    if (c < 0x80) {
        out[0] = (u8)c;
        return 1;
    }
    if (c < 0x800) {
        out[0] = (u8)(0xC0 | c >> 6);
        out[1] = (u8)(0x80 | (c & 0x3F));
        return 2;
    }
    // For example 0x2026 becomes E2 80 A6: its top 4 bits, then two groups of 6 bits.
    if (c < 0x10000) {
        out[0] = (u8)(0xE0 | c >> 12);
        out[1] = (u8)(0x80 | (c >> 6 & 0x3F));
        out[2] = (u8)(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = (u8)(0xF0 | c >> 18);
    out[1] = (u8)(0x80 | (c >> 12 & 0x3F));
    out[2] = (u8)(0x80 | (c >> 6 & 0x3F));
    out[3] = (u8)(0x80 | (c & 0x3F));
    return 4;
}

// One rendered glyph before packing: its cell and its coverage.
struct SGlyph {
    u32 code;
    int width, height;        // the cell in pixels
    int yOffset;              // the cell's top below the line's top
    std::vector<u8> coverage; // (width + 2 pad) x (height + 2 pad), the padding included
    // Set by packGlyphs, and only for glyphs with ink; x and y point at the cell itself, inside
    // its padding.
    int page = 0, x = 0, y = 0;
};

// FreeType's 26.6 values in whole pixels.
int ceil26(long v)
{
    return (int)((v + 63) >> 6);
}
int floor26(long v)
{
    // The shift rounds towards minus infinity, so a descender of -200 (-3.125 pixels) gives -4,
    // not -3.
    return (int)(v >> 6);
}
int round26(long v)
{
    return (int)((v + 32) >> 6);
}

// Renders one character into its padded cell.
void renderGlyph(FT_Face face, u32 code, int ascender, int pad, SGlyph& g)
{
    // The slot belongs to the face and is overwritten by the next FT_Load_Glyph, so the character
    // must have just been loaded and rendered, and its pixels are copied out here.
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    const int advance = std::max(0, round26(slot->advance.x));
    g.code = code;
    g.width = advance;
    // A blank character such as the space keeps its advance but has no coverage. Height 0 is the
    // mark by which packing and drawing pass it over.
    if (bm.rows == 0 || bm.width == 0) {
        g.height = 0;
        g.yOffset = 0;
        return;
    }
    g.height = (int)bm.rows;
    // bitmap_top counts up from the baseline and the ascender is the baseline's depth below the
    // line's top: an ascender of 18 and a top of 13 put the cell 5 pixels down. Ink rising above
    // the ascender gives a negative offset.
    g.yOffset = ascender - slot->bitmap_top;
    const int stride = g.width + 2 * pad;
    g.coverage.assign((size_t)stride * (g.height + 2 * pad), 0);
    for (int row = 0; row < (int)bm.rows; row++) {
        // Rows of the bitmap lie pitch bytes apart, which may be more than its width.
        const u8* src = bm.buffer + (ptrdiff_t)row * bm.pitch;
        for (int col = 0; col < (int)bm.width; col++) {
            // The ink sits at its left bearing in the cell; what leaves the
            // padded cell is cut.
            const int x = pad + slot->bitmap_left + col;
            // With padding 1 and a left bearing of -2, column 0 falls at x = -1 and is dropped,
            // and column 1 lands at x = 0. Without this test the ink would run into the
            // neighbouring row of the cell.
            if (x < 0 || x >= stride)
                continue;
            g.coverage[(size_t)(pad + row) * stride + x] = src[col];
        }
    }
}

// Packs the glyphs onto shelves, tallest first; false when they need more
// than 8 pages or one is larger than a page.
bool packGlyphs(std::vector<SGlyph>& glyphs, int pageW, int pageH, int pad, int& pageCount, std::string& error)
{
    // Sorting pointers leaves the glyphs themselves in code point order. The vector must not grow
    // while these are in use.
    std::vector<SGlyph*> order;
    for (SGlyph& g : glyphs)
        if (g.height > 0)
            order.push_back(&g);
    // Tallest first means the first glyph on a shelf sets its height and no later one sticks out
    // below. The stable sort keeps equal heights in code point order, so the same input gives the
    // same layout.
    std::stable_sort(order.begin(), order.end(), [](const SGlyph* a, const SGlyph* b) { return a->height > b->height; });
    int page = 0, x = 0, y = 0, shelf = 0;
    for (SGlyph* g : order) {
        const int w = g->width + 2 * pad, h = g->height + 2 * pad;
        // Checked with the padding included, before placing: past this point an empty page is sure
        // to have room for the glyph.
        if (w > pageW || h > pageH) {
            error = "glyph " + std::to_string(g->code) + " is larger than a page";
            return false;
        }
        // On a 256 wide page a cell 12 wide at x = 250 would end at 262, so it opens a new shelf
        // below the tallest cell of this one.
        if (x + w > pageW) {
            x = 0;
            y += shelf;
            shelf = 0;
        }
        // This comes after the shelf test because only a new shelf can overrun the bottom: a later
        // glyph on a shelf is no taller than its first.
        if (y + h > pageH) {
            page++;
            x = y = shelf = 0;
        }
        // Pages count from 0, so page 7 is the last one accepted.
        if (page >= kMaxPages) {
            error = "the glyphs need more than 8 pages";
            return false;
        }
        g->page = page;
        g->x = x + pad;   // the glyph's own texels, inside its padding
        g->y = y + pad;
        x += w;
        shelf = std::max(shelf, h);
    }
    // A font without any ink still gets one page, left transparent.
    pageCount = order.empty() ? 1 : page + 1;
    return true;
}

} // namespace

bool parseFontSettings(const std::string& text, const std::string& folder, SFontBakeSettings& s, std::string& error)
{
    // Whatever the caller had in s is dropped, so a setting the text leaves out takes its default.
    s = SFontBakeSettings();
    CSourceLines lines(text);
    std::vector<std::string> w;
    while (lines.next(w)) {
        const int lineNumber = lines.lineNumber();
        long a = 0, b = 0;
        if (w[0] == "face" && w.size() == 2) {
            // A face line with more than one word after "face" does not match here and ends as an
            // unknown line.
            s.face = w[1][0] == '/' || folder.empty() ? w[1] : folder + "/" + w[1];
        } else if (w[0] == "size") {
            if (w.size() != 2 || !parseNumber(w[1], 4, 128, a)) {
                error = lineError(lineNumber, "the size is one number of pixels, 4-128");
                return false;
            }
            s.size = (int)a;
        } else if (w[0] == "chars" && w.size() >= 2) {
            for (size_t i = 1; i < w.size(); i++) {
                // The search starts at the second character, so a leading minus is not taken for a
                // range; parseNumber then refuses the negative number. "0xA0-0xFF" splits into 160
                // and 255, and "32-" fails on its empty second half.
                const size_t dash = w[i].find('-', 1);
                const std::string first = w[i].substr(0, dash);
                const std::string last = dash == std::string::npos ? first : w[i].substr(dash + 1);
                if (!parseNumber(first, 32, 0x10FFFF, a) || !parseNumber(last, 32, 0x10FFFF, b) || b < a ||
                    b - a > 0xFFFF) {
                    error = lineError(lineNumber, "'" + w[i] + "' is not a code point (32 or more) or a range A-B");
                    return false;
                }
                // Overlapping ranges may add a code point twice; the repeats go at the end, once
                // all lines are read.
                for (long c = a; c <= b; c++)
                    s.codePoints.push_back((u32)c);
            }
        } else if (w[0] == "page") {
            if (w.size() != 3 || !parseNumber(w[1], 16, kMaxPageSize, a) || !parseNumber(w[2], 16, kMaxPageSize, b) ||
                !isPowerOfTwo(a) || !isPowerOfTwo(b)) {
                error = lineError(lineNumber, "the page is a width and a height, powers of two from 16 to 1024");
                return false;
            }
            s.pageWidth = (int)a;
            s.pageHeight = (int)b;
        } else if (w[0] == "padding") {
            if (w.size() != 2 || !parseNumber(w[1], 0, 8, a)) {
                error = lineError(lineNumber, "the padding is one number, 0-8");
                return false;
            }
            s.padding = (int)a;
        } else if (w[0] == "spacing") {
            if (w.size() != 3 || !parseNumber(w[1], -8, 32, a) || !parseNumber(w[2], -8, 64, b)) {
                error = lineError(lineNumber, "the spacing is two numbers: after characters and between lines");
                return false;
            }
            s.charSpacing = (int)a;
            s.lineSpacing = (int)b;
        } else if (w[0] == "shadow") {
            if (w.size() != 3 || !parseNumber(w[1], -16, 16, a) || !parseNumber(w[2], -16, 16, b)) {
                error = lineError(lineNumber, "the shadow is two offsets, -16 to 16");
                return false;
            }
            s.shadowX = (int)a;
            s.shadowY = (int)b;
        } else {
            error = lineError(lineNumber, "unknown line");
            return false;
        }
    }
    // Size 0 can only mean that no size line was read, since accepted sizes begin at 4.
    if (s.face.empty() || s.size == 0) {
        error = "a font source names its face and its size";
        return false;
    }
    // The space is added whether or not the source lists it. Sorting has to come before unique,
    // which drops only neighbouring repeats.
    s.codePoints.push_back(' ');
    std::sort(s.codePoints.begin(), s.codePoints.end());
    s.codePoints.erase(std::unique(s.codePoints.begin(), s.codePoints.end()), s.codePoints.end());
    return true;
}

bool bakeFont(const SFontBakeSettings& s, SBakedFont& font, std::string& error)
{
    FT_Library library;
    if (FT_Init_FreeType(&library)) {
        error = "FreeType does not start";
        return false;
    }
    FT_Face face;
    if (FT_New_Face(library, s.face.c_str(), 0, &face)) {
        FT_Done_FreeType(library);
        error = "can't open the face " + s.face;
        return false;
    }
    // A failure here only clears ok: the loop below is then skipped and the face and library are
    // still released in one place.
    bool ok = FT_Set_Pixel_Sizes(face, 0, (FT_UInt)s.size) == 0;
    if (!ok)
        error = "the face has no size " + std::to_string(s.size);
    // The metrics are rounded outwards so that the line holds the whole of both parts. FreeType's
    // descender is negative below the baseline, hence the sign change.
    const int ascender = ceil26(face->size->metrics.ascender);
    const int descender = -floor26(face->size->metrics.descender);
    const int lineHeight = ascender + descender;
    // The face's height runs from baseline to baseline: 24 pixels with an ascender of 18 and a
    // descender of 4 leave a gap of 2. The rounding above can make the difference negative, so it
    // stops at 0.
    const int lineGap = std::max(0, ceil26(face->size->metrics.height) - lineHeight);
    std::vector<SGlyph> glyphs;
    for (size_t i = 0; ok && i < s.codePoints.size(); i++) {
        const u32 code = s.codePoints[i];
        const FT_UInt index = FT_Get_Char_Index(face, code);
        // Index 0 means the face has no such character; only the space is kept even then.
        if (index == 0 && code != ' ')
            continue;
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL)) {
            error = "FreeType can't render character " + std::to_string(code);
            ok = false;
            break;
        }
        SGlyph g;
        renderGlyph(face, code, ascender, s.padding, g);
        glyphs.push_back(std::move(g));
    }
    // The glyphs own copies of their coverage, so the face can go before the packing starts.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    int pageCount = 0;
    if (!ok || !packGlyphs(glyphs, s.pageWidth, s.pageHeight, s.padding, pageCount, error))
        return false;

    font.pageWidth = s.pageWidth;
    font.pageHeight = s.pageHeight;
    font.glyphCount = (int)glyphs.size();
    font.pages.assign(pageCount, std::vector<u8>((size_t)s.pageWidth * s.pageHeight * 4, 0));
    // Transparent texels are white too, so filtering across a glyph's edge does not mix in a dark
    // colour.
    for (std::vector<u8>& page : font.pages)
        for (size_t i = 0; i < page.size(); i += 4)
            page[i] = page[i + 1] = page[i + 2] = 255;   // white; the coverage is the alpha
    int maxWidth = 0, maxHeight = 0;
    for (const SGlyph& g : glyphs) {
        maxWidth = std::max(maxWidth, g.width);
        maxHeight = std::max(maxHeight, g.height);
        if (g.height == 0)
            continue;
        const int stride = g.width + 2 * s.padding;
        std::vector<u8>& page = font.pages[g.page];
        for (int row = 0; row < g.height + 2 * s.padding; row++)
            for (int col = 0; col < stride; col++) {
                // The position is that of the cell inside its padding, so the copy starts one
                // padding up and to the left: with x = 1 and padding 1, at texel 0.
                const int px = g.x - s.padding + col, py = g.y - s.padding + row;
                page[((size_t)py * s.pageWidth + px) * 4 + 3] = g.coverage[(size_t)row * stride + col];
            }
    }

    // The descriptor, version 3: the glyphs in the order of their UTF-8
    // bytes, which is the order of their code points.
    char line[256];
    // When the path has no slash, rfind gives npos and adding 1 wraps to 0, which keeps the whole
    // name.
    std::string& d = font.descriptor;
    d = "// Bitmap font baked from " + s.face.substr(s.face.rfind('/') + 1) + " at " + std::to_string(s.size) +
        " pixels\n3\n";
    d += "// charSpacing, lineHeight, lineSpacing, shadowX, shadowY, maxHeight, maxWidth, pad top, right, bottom, "
         "left\n";
    snprintf(line, sizeof line, "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d\n", s.charSpacing, lineHeight,
             s.lineSpacing >= 0 ? s.lineSpacing : lineGap, s.shadowX, s.shadowY, maxHeight, maxWidth, s.padding,
             s.padding, s.padding, s.padding);
    d += line;
    d += "// UTF-8 bytes, page, x, y, width, height, yOffset\n" + std::to_string(glyphs.size()) + "\n";
    for (const SGlyph& g : glyphs) {
        // Cleared first because utf8Bytes writes only the bytes it needs: 0xE9 comes out as
        // c3,a9,0,0.
        u8 b[4] = {};
        utf8Bytes(g.code, b);
        snprintf(line, sizeof line, "%x,%x,%x,%x, %d, %d,%d, %d,%d, %d\n", b[0], b[1], b[2], b[3], g.page, g.x, g.y,
                 g.width, g.height, g.yOffset);
        d += line;
    }
    return true;
}

bool bakeFontSource(const std::string& sourcePath, const std::string& discName, const std::string& workDir,
                    std::vector<SBakedFile>& files, std::string& error)
{
    // The font's pages are found by its name under "art" as the descriptor's
    // is under "data".
    const std::string kData = "data/";
    const size_t dot = discName.rfind('.');
    if (discName.compare(0, kData.size(), kData) != 0 || dot == std::string::npos) {
        error = "a font source belongs under data/";
        return false;
    }
    // "data/fonts/small.font" gives "fonts/small", which names both the descriptor under data/ and
    // the pages under art/.
    const std::string base = discName.substr(kData.size(), dot - kData.size());
    std::string text;
    if (!readHostFile(sourcePath, text)) {
        error = "can't read the font source";
        return false;
    }
    const size_t slash = sourcePath.rfind('/');
    SFontBakeSettings settings;
    SBakedFont font;
    if (!parseFontSettings(text, slash == std::string::npos ? "" : sourcePath.substr(0, slash), settings, error) ||
        !bakeFont(settings, font, error))
        return false;

    // The work files use only the last part of the name, so workDir needs no subfolders.
    const std::string leaf = base.substr(base.rfind('/') + 1);
    // The entry is added before the write, so after a failure files still lists a file that may
    // not exist.
    files.push_back({ kData + base + ".fnt", workDir + "/" + leaf + ".fnt" });
    if (!writeHostFile(files.back().path, font.descriptor.data(), font.descriptor.size())) {
        error = "can't write " + files.back().path;
        return false;
    }
    for (size_t i = 0; i < font.pages.size(); i++) {
        char suffix[8] = "";
        if (font.pages.size() > 1)
            snprintf(suffix, sizeof suffix, "%02d", (int)i);
        files.push_back({ "art/" + base + suffix + ".png", workDir + "/" + leaf + suffix + ".png" });
        if (!pngWrite(files.back().path.c_str(), font.pages[i].data(), font.pageWidth, font.pageHeight, true)) {
            error = "can't write " + files.back().path;
            return false;
        }
    }
    return true;
}
