/*
 * Loads bitmap fonts from text descriptors, measures and wraps UTF-8 text with them, and draws it
 * as textured quads. A load reads one of three descriptor versions into a glyph table in ascending
 * code order, names the page textures, allocates a vertex batch and enters the font in gFontList.
 * Measuring and drawing find their glyphs through getCharInfo's binary search of that table.
 * Polygon text is only queued; it is drawn when flush runs, on a page change, a full batch or
 * flushAllFonts. kill, which the destructor runs too, undoes a load and takes the font off the
 * list.
 */
#include "render/resources/font.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>
#include <new>

#include "core/containers/woxarray.h"
#include "core/io/file_path_manip.h"
#include "core/io/woxstream_file.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "platform/gx/apidll_table.h"
#include "platform/gx/vertex_formats.h"
#include "render/resources/mini3d.h"

// The loaded fonts, not owned. The first gFontCount entries are distinct and non-null: loadFnt
// adds at the end, kill closes the gap and nulls the rest.
CBitFont* gFontList[CBitFont::kMaxFonts];
int gFontCount;

namespace {

ProfileTag gTagDrawText("CBitFont_drawText");
ProfileTag gTagDrawChar("CBitFont_drawChar");
ProfileTag gTagDrawCharPolygon("CBitFont_drawCharPolygon");
ProfileTag gTagDrawTextPolygon("CBitFont_drawTextPolygon");
ProfileTag gTagFlush("CBitFont_flush");
ProfileTag gTagFlushAllFonts("flushAllFonts");

// Logs entry and exit of a timed operation while profiling is on.
struct STimed {
    // Paired with the destructor, so that the early returns of the drawing methods log their exit
    // too.
    explicit STimed(ProfileTag& t) : tag(t) { PROFILE_ENTER(tag); }
    ~STimed() { PROFILE_EXIT(tag); }
    ProfileTag& tag;
};

const int kDescriptorLine = 1024;

// Plain comparisons, so a UTF-8 byte that is negative as a char is simply not white; isspace would
// be undefined for it.
bool isWhite(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}


bool fitsU16(int v)
{
    return v >= 0 && v <= 0xFFFF;
}

bool fitsS16(int v)
{
    return v >= -0x8000 && v <= 0x7FFF;
}

// One glyph's placement fields from the file, range-checked.
bool setPlacement(SBitFontGlyph& g, int x, int y, int w, int h, int yOffset)
{
    // Checked before the narrowing casts, which would wrap: a width of 70000 would become 4464. On
    // failure the glyph is left untouched.
    if (!fitsU16(x) || !fitsU16(y) || !fitsU16(w) || !fitsU16(h) || !fitsS16(yOffset))
        return false;
    g.x = (u16)x;
    g.y = (u16)y;
    g.width = (u16)w;
    g.height = (u16)h;
    g.yOffset = (s16)yOffset;
    return true;
}

// The descriptor's pixel values (spacings, heights, offsets, padding) lie
// within this; anything larger is damage, not a font.
const int kMaxPixels = 4096;

bool inPixelRange(std::initializer_list<int> values)
{
    for (int v : values)
        if (v < -kMaxPixels || v > kMaxPixels)
            return false;
    return true;
}

// A pixel measure as an int; a float beyond the int range (a huge scale)
// stops at its end rather than overflowing.
int toPixels(float f)
{
    // Negated so that NaN enters this branch as well, where f != f picks it out and gives 0.
    if (!(f > -2147483520.0f))
        return f != f ? 0 : -2147483520;
    if (f > 2147483520.0f)
        return 2147483520;
    return (int)f;
}

void corrupt(String& error, const char* name)
{
    error.printf("%s is corrupt", name);
}

} // namespace

// ---- Life -----------------------------------------------------------------------------------

int CBitFont::getMemorySizeInBytes() const
{
    return 688 + (vertexBlock ? kVertexBlockSize : 0) + 32 * glyphCount;
}

CBitFont::CBitFont() : glyphs(nullptr), vertexBlock(nullptr), vertices(nullptr)
{
    // Set here because reset leaves the nominal height and the padding alone; they outlive a kill.
    nominalHeight = 12.0f;
    padTop = padRight = padBottom = padLeft = 0;
    reset();
}

CBitFont::~CBitFont()
{
    kill();
}

// Sets the pointers to null without freeing them, so a font that owns memory must go through kill,
// which frees first. It does not touch vertices either; the constructor and kill clear that
// themselves.
void CBitFont::reset()
{
    glyphs = nullptr;
    glyphCount = 0;
    for (textureStruct& p : pages)
        p = textureStruct();
    vertexBlock = nullptr;
    queuedVertices = 0;
    batchPage = 0;
    maxGlyphWidth = maxGlyphHeight = 0;
    lineHeight = 0;
    charSpacing = 1;
    lineSpacing = 2;
    shadowOffsetX = 2;
    shadowOffsetY = 1;
    spaceWidth = 0;
    vertexZ = vertexRhw = 0.0f;
    scale = 1.0f;
    shadowType = eFontShadowNone;
}

// Takes the font off gFontList, keeping the order of the others, then frees its memory and
// restores the defaults. Text still queued is dropped, not drawn. It is harmless on a font never
// loaded: it is not in the list and its pointers are null.
void CBitFont::kill()
{
    int kept = 0;
    for (int i = 0; i < gFontCount; i++)
        if (gFontList[i] != this)
            gFontList[kept++] = gFontList[i];
    for (int i = kept; i < gFontCount; i++)
        gFontList[i] = nullptr;
    gFontCount = kept;
    delete[] vertexBlock;
    freeGlyphs();
    reset();
    // The batch's memory is gone: nothing may be queued into it again.
    vertices = nullptr;
}

// The count must fall to 0 with the table: getCharInfo searches by it, and readVersion2 adds to it
// from 0.
void CBitFont::freeGlyphs()
{
    delete[] glyphs;
    glyphs = nullptr;
    glyphCount = 0;
}

// The byte length of the character at p, from its first byte: 0xC3 starts two bytes, 0xE2 three.
// The result is at least 1, even for an invalid byte, so a walk through text moves on. It is 1 at
// the terminator as well, so callers test for the end before they step.
int CBitFont::charLength(const char* p)
{
    const u8 b = (u8)p[0];
    int n;
    if (b < 0x80)
        n = 1;
    else if (b >= 0xC2 && b <= 0xDF)
        n = 2;
    else if (b >= 0xE0 && b <= 0xEF)
        n = 3;
    else if (b >= 0xF0 && b <= 0xF4)
        n = 4;
    else {
        debugPrintf("Invalid UTF-8 codepoint first byte %d\n", b);
        return 1;
    }
    // A character cut short by the end of the text ends there, so that no
    // walk steps past the terminator.
    for (int i = 1; i < n; i++)
        if (!p[i])
            return i;
    return n;
}

// ---- Loading --------------------------------------------------------------------------------

bool CBitFont::loadFnt(const char* name)
{
    DynamicString error;
    CStrList warnings;
    if (loadFnt(name, error, warnings))
        return true;
    // The warnings go out first, as GTFO does not come back. A failure that left no error text
    // still names the font.
    for (int i = 0; i < warnings.n(); i++)
        debugPrintf("%s\n", warnings[i]);
    if (error.isEmpty())
        GTFO("Failed to load font '%s'", name);
    GTFO("%s", (const char*)error);
}

bool CBitFont::loadFnt(const char* name, String& error, CStrList& warnings)
{
    debugPrintf("CBitFont::loadFnt(%s)\n", name);
    debugPrintIndent(1);
    // The old glyphs go before the file is opened. If that fails, kill also takes a font loaded
    // earlier off the list, so it is not left there without glyphs.
    freeGlyphs();
    CInStreamFile in;
    bool ok;
    if (!in.open("data", name, eFileModeText)) {
        error.printf("Can't open %s", name);
        kill();
        ok = false;
    } else {
        ok = loadFnt(in, name, error, warnings);
    }
    debugPrintIndent(-1);
    return ok;
}

// Version 1: a skipped line, five measures, another skipped line, the first and last character,
// then one line for each character between them with its texture coordinates. Codes 32 to 126 make
// 95 glyphs, already in ascending order. A failure may leave a partly filled table, which loadFnt
// frees through kill.
bool CBitFont::readVersion1(CInStream& in, const char* name, String& error)
{
    int first = 0, last = 0;
    if (in.skipLine(1) != 1 ||
        in.scanf("%d,%d,%d,%d,%d\n", &charSpacing, &lineHeight, &lineSpacing, &shadowOffsetX, &shadowOffsetY) != 5 ||
        in.skipLine(1) != 1 || in.scanf("%d,%d\n", &first, &last) != 2) {
        corrupt(error, name);
        return false;
    }
    if (first < 0 || last > 255 || first > last) {
        error.printf("Invalid font firstChar/lastChar %d/%d", first, last);
        return false;
    }
    glyphCount = last - first + 1;
    glyphs = new (std::nothrow) SBitFontGlyph[glyphCount];
    if (!glyphs)
        GTFO("Unable to allocate memory for font character list");
    memset(glyphs, 0, sizeof(SBitFontGlyph) * glyphCount);
    for (int i = 0; i < glyphCount; i++) {
        SBitFontGlyph& g = glyphs[i];
        int x, y, w, h, yOffset;
        if (in.scanf("%d,%d, %d,%d, %d, %f,%f, %f,%f\n", &x, &y, &w, &h, &yOffset, &g.uMin, &g.vMin, &g.uMax,
                     &g.vMax) != 9 ||
            !setPlacement(g, x, y, w, h, yOffset)) {
            corrupt(error, name);
            return false;
        }
        g.code[0] = (u8)(first + i);
    }
    return true;
}

// Version 2: a skipped line, five measures, then lines that begin with the character itself. Only
// ASCII is accepted. The glyphs are gathered in a table indexed by code and then packed, which
// puts them in the order getCharInfo needs whatever the order of the lines.
bool CBitFont::readVersion2(CInStream& in, const char* name, String& error)
{
    if (in.skipLine(1) != 1 ||
        in.scanf("%d,%d,%d,%d,%d\n", &charSpacing, &lineHeight, &lineSpacing, &shadowOffsetX, &shadowOffsetY) != 5) {
        corrupt(error, name);
        return false;
    }
    SBitFontGlyph byCode[128];
    bool present[128] = {};
    memset(byCode, 0, sizeof byCode);
    // There is no count in the file: the first line that does not give all six fields ends the
    // list, as the end of the file does.
    for (;;) {
        char word[16];
        int x, y, w, h, yOffset;
        if (in.scanf("%15s %d, %d, %d, %d, %d\n", word, &x, &y, &w, &h, &yOffset) != 6)
            break;
        const u8 c = (u8)word[0];
        if (c > 0x7F) {
            error.printf("Invalid ASCII character 0x%X in font file", c);
            return false;
        }
        SBitFontGlyph& g = byCode[c];
        memset(&g, 0, sizeof g);
        if (!setPlacement(g, x, y, w, h, yOffset)) {
            corrupt(error, name);
            return false;
        }
        g.code[0] = c;
        present[c] = true;
    }
    // One record per character: a character given twice keeps its last line.
    for (bool p : present)
        glyphCount += p;
    // A font without glyphs is accepted; glyphs stays null and getCharInfo finds nothing.
    if (glyphCount == 0)
        return true;
    glyphs = new (std::nothrow) SBitFontGlyph[glyphCount];
    if (!glyphs)
        GTFO("Unable to allocate charList for font %s with %d characters", name, glyphCount);
    int n = 0;
    for (int c = 0; c < 128; c++)
        if (present[c])
            glyphs[n++] = byCode[c];
    return true;
}

// Version 3: a skipped line, a line of measures, another skipped line, the glyph count, then one
// line per glyph with four hexadecimal code bytes, its page and its placement. It alone can hold
// multi-byte characters and more than one page.
bool CBitFont::readVersion3(CInStream& in, const char* name, String& error)
{
    char line[kDescriptorLine];
    if (in.skipLine(1) != 1 || in.getLine(line, sizeof line) < 0) {
        corrupt(error, name);
        return false;
    }
    // The measures are scanned from a copy of their one line, so a line without the four padding
    // values cannot take numbers from the lines after it. Either 7 or 11 values are valid.
    CInStreamMemory header(line, (int)strlen(line));
    const int values = header.scanf("%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", &charSpacing, &lineHeight, &lineSpacing,
                                    &shadowOffsetX, &shadowOffsetY, &maxGlyphHeight, &maxGlyphWidth, &padTop,
                                    &padRight, &padBottom, &padLeft);
    int count = 0;
    if ((values != 7 && values != 11) || in.skipLine(1) != 1 || in.scanf("%d\n", &count) != 1 || count < 1) {
        corrupt(error, name);
        return false;
    }
    // The count comes from outside: glyphs are gathered as their lines are
    // read, so a count beyond the lines fails on the missing line instead of
    // allocating for it.
    Array<SBitFontGlyph> read;
    // For example "41,0,0,0, 0, 10,20, 8,12, 1" is the letter A on page 0 at (10, 20), 8 wide and
    // 12 high, with a vertical offset of 1. Equal codes in a row are refused along with descending
    // ones.
    for (int i = 0; i < count; i++) {
        int b[4], page, x, y, w, h, yOffset;
        if (in.scanf("%x,%x,%x,%x, %d, %d,%d, %d,%d, %d\n", &b[0], &b[1], &b[2], &b[3], &page, &x, &y, &w, &h,
                     &yOffset) != 10) {
            debugPrintf("Failed to load character number %d from %s\n", i, name);
            corrupt(error, name);
            return false;
        }
        SBitFontGlyph g;
        memset(&g, 0, sizeof g);
        bool ok = setPlacement(g, x, y, w, h, yOffset) && fitsU16(page);
        for (int k = 0; k < 4; k++) {
            ok = ok && b[k] >= 0 && b[k] <= 0xFF;
            g.code[k] = (u8)b[k];
        }
        g.page = (u16)page;
        // Lookups halve the table, so it must be in ascending order.
        if (ok && read.n() > 0 && memcmp(read[read.n() - 1].code, g.code, 4) >= 0)
            ok = false;
        if (!ok) {
            corrupt(error, name);
            return false;
        }
        read.add(g);
    }
    glyphs = new (std::nothrow) SBitFontGlyph[count];
    if (!glyphs)
        GTFO("Unable to allocate charList for font %s with %d characters", name, count);
    memcpy(glyphs, &read[0], sizeof(SBitFontGlyph) * count);
    glyphCount = count;
    return true;
}

// Gives 0 for an empty table too, so such a font counts as having one page.
int CBitFont::highestPage() const
{
    int highest = 0;
    for (int i = 0; i < glyphCount; i++)
        if (glyphs[i].page > highest)
            highest = glyphs[i].page;
    return highest;
}

// The load proper, for a stream the caller has opened; it is closed here. The version readers only
// fill in measures and glyphs. The checks shared by all versions follow, and every failure ends in
// kill, so a font that failed to load holds no memory and is not listed.
bool CBitFont::loadFnt(CInStream& in, const char* name, String& error, CStrList& warnings)
{
    debugPrintIndent(1);
    freeGlyphs();
    int version = 0;
    bool ok = in.skipLine(1) == 1 && in.scanf("%d\n", &version) == 1;
    // An unreadable version line is sent to the default case as version 0.
    switch (ok ? version : 0) {
    case 1: ok = readVersion1(in, name, error); break;
    case 2: ok = readVersion2(in, name, error); break;
    case 3: ok = readVersion3(in, name, error); break;
    default:
        corrupt(error, name);
        ok = false;
        break;
    }
    in.close();
    if (ok && !inPixelRange({ charSpacing, lineHeight, lineSpacing, shadowOffsetX, shadowOffsetY, maxGlyphWidth,
                              maxGlyphHeight, padTop, padRight, padBottom, padLeft })) {
        corrupt(error, name);
        ok = false;
    }
    // Versions 1 and 2 do not store the largest glyph size, so it is worked out from the table.
    if (ok && version != 3) {
        maxGlyphWidth = maxGlyphHeight = 0;
        for (int i = 0; i < glyphCount; i++) {
            if (glyphs[i].width > maxGlyphWidth)
                maxGlyphWidth = glyphs[i].width;
            if (glyphs[i].height > maxGlyphHeight)
                maxGlyphHeight = glyphs[i].height;
        }
    }
    vertexZ = 1.1f;
    vertexRhw = 1.0f / 1.1f;
    const int highest = ok ? highestPage() : 0;
    if (ok && highest >= kMaxPages) {
        error.printf("Too many textures for font %s - had %d, max is %d", name, highest + 1, kMaxPages);
        ok = false;
    }
    // Page names can be longer than the font's: "a.fnt" gives "a00.tga", two characters more. The
    // length is therefore checked before namePages runs.
    if (ok && strlen(name) + 3 > (size_t)textureStruct::kMaxNameLength) {
        error.printf("Font name %s is too long", name);
        ok = false;
    }
    if (!ok) {
        kill();
        debugPrintIndent(-1);
        return false;
    }
    namePages(name);

    delete[] vertexBlock;
    vertexBlock = new (std::nothrow) u8[kVertexBlockSize];
    if (!vertexBlock)
        GTFO("Out of memory");
    // Rounds up to a multiple of 32: a block at 0x1008 gives 0x1020. Up to 31 bytes at its start
    // go unused, and vertexBlock keeps the address that delete[] needs.
    vertices = (void*)(((uintptr_t)vertexBlock + 31) & ~(uintptr_t)31);
    queuedVertices = 0;

    // A font loaded again is already listed. A second entry would have flushAllFonts visit it
    // twice.
    bool listed = false;
    for (int i = 0; i < gFontCount; i++)
        listed = listed || gFontList[i] == this;
    if (!listed) {
        if (gFontCount >= kMaxFonts) {
            error = "Too many fonts";
            kill();
            debugPrintIndent(-1);
            return false;
        }
        gFontList[gFontCount++] = this;
    }
    debugPrintIndent(-1);
    return true;
}

// One page takes the font's own name: "font.fnt" gives "font.tga". With several, each gets a
// two-digit number: "font00.tga", "font01.tga" and so on. It reads the page numbers from the
// glyphs, so it must follow the readers.
void CBitFont::namePages(const char* name)
{
    for (textureStruct& p : pages)
        p = textureStruct();
    const int highest = highestPage();
    char path[kMaxPath + 16];
    if (highest == 0) {
        snprintf(path, sizeof path, "%s", name);
        changeExtension(path, "tga");
        pages[0].setName(path);
        return;
    }
    char stem[kMaxPath];
    snprintf(stem, sizeof stem, "%s", name);
    removeExtension(stem);
    for (int i = 0; i <= highest; i++) {
        snprintf(path, sizeof path, "%s%02d.tga", stem, i & 7);
        pages[i].setName(path);
    }
}

void CBitFont::cacheUngracefully()
{
    DynamicString error;
    CStrList warnings;
    if (!cache(error, warnings))
        GTFO("CBitFont: %s", (const char*)error);
}

// ---- Glyphs ---------------------------------------------------------------------------------

const SBitFontGlyph* CBitFont::getCharInfo(const char* p) const
{
    if (!p || !glyphs)
        return nullptr;
    // The character's bytes and zeros, as the table keeps its codes: a
    // character cut short matches no glyph of which it is the start.
    u8 key[4] = {};
    memcpy(key, p, (size_t)charLength(p));
    // A binary search on the four code bytes compared as unsigned. It relies on the strictly
    // ascending table the version readers build; an unsorted one would hide glyphs.
    int lo = 0, hi = glyphCount - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = memcmp(glyphs[mid].code, key, sizeof key);
        if (c < 0)
            lo = mid + 1;
        else if (c > 0)
            hi = mid - 1;
        else
            return &glyphs[mid];
    }
    return nullptr;
}

// The width of the font's space glyph, or spaceWidth for a font without one.
int CBitFont::getSpaceWidth() const
{
    const SBitFontGlyph* g = getCharInfo(" ");
    return g ? g->width : spaceWidth;
}

// Sets the fallback and, where the font has a space glyph, that glyph's width too, since
// getSpaceWidth prefers the glyph. The glyph's field has 16 bits, so the value is clamped to
// 0..65535 there.
void CBitFont::setSpaceWidth(int w)
{
    spaceWidth = w;
    if (SBitFontGlyph* g = (SBitFontGlyph*)getCharInfo(" "))
        g->width = (u16)(w < 0 ? 0 : w > 0xFFFF ? 0xFFFF : w);
}

// Replaces the line height and spacing that came from the descriptor. With a nominal height of 12,
// scale 1 gives ceil(12.5) = 13 and ceil(4.5) = 5.
void CBitFont::setScale(float s)
{
    scale = s;
    lineHeight = toPixels(ceilf(0.5f + s * nominalHeight));
    lineSpacing = toPixels(ceilf(0.5f + s * nominalHeight / 3.0f));
}

// Sets the scale from a height in pixels, without the extra half that setScale adds: with a
// nominal height of 12, size 12 gives scale 1, line height 12 and line spacing 4.
void CBitFont::setFontSize(float size)
{
    if (size < 0.0f) {
        debugPrintf("CBitFont::setFontSize - Can't set negative size font '%f'\n", (double)size);
        size = 0.0f;
    }
    scale = size / nominalHeight;
    lineHeight = toPixels(ceilf(size));
    lineSpacing = toPixels(ceilf(size / 3.0f));
}

int CBitFont::getNominalHeight() const
{
    return (int)nominalHeight;
}

// ---- Measuring ------------------------------------------------------------------------------

float CBitFont::getCharWidth(const char* p) const
{
    if (*p == ' ')
        return scale * (float)getSpaceWidth();
    // An unknown character has no width of its own; getTextWidth still adds the spacing for it, as
    // drawTextPolygon does.
    const SBitFontGlyph* g = getCharInfo(p);
    return g ? scale * (float)g->width : 0.0f;
}

int CBitFont::getCharHeight(const char* p) const
{
    const SBitFontGlyph* g = getCharInfo(p);
    return g ? toPixels(ceilf(scale * (float)(g->height + g->yOffset))) : 0;
}

// The width of the widest line. Two glyphs 10 wide with spacing 1 at scale 1 add up to 22, less
// the last spacing: 21. The fraction is cut off at the end.
float CBitFont::getTextWidth(const char* text) const
{
    if (!text)
        return 0.0f;
    const float spacing = (float)charSpacing * scale;
    float widest = 0.0f, w = 0.0f;
    for (const char* p = text;;) {
        if (*p == '\n' || *p == 0) {
            if (w > 0.0f)
                w -= spacing;   // no spacing after a line's last character
            if (w > widest)
                widest = w;
            if (*p == 0)
                break;
            w = 0.0f;
            p++;
            continue;
        }
        w += spacing + getCharWidth(p);
        p += charLength(p);
    }
    return (float)toPixels(widest);
}

// Text with a newline is measured by lines: with line height 12 and spacing 2, "a\nb" gives 12 +
// 14 = 26. A single line is as high as its tallest glyph, whatever the line height.
int CBitFont::getTextHeight(const char* text) const
{
    if (!text)
        return 0;
    const char* newline = strchr(text, '\n');
    if (newline) {
        int k = 0;
        for (const char* p = newline; *p; p++)
            k += *p == '\n';
        return toPixels((float)lineHeight + (float)k * ((float)lineHeight + (float)lineSpacing) + 0.5f);
    }
    float tallest = 0.0f;
    for (const char* p = text; *p; p += charLength(p)) {
        const float h = (float)getCharHeight(p);
        if (h > tallest)
            tallest = h;
    }
    return toPixels(tallest + 0.5f);
}

// Copies as much of text into out as fits in pixelWidth and outSize, and sets consumed to the
// bytes used, so a caller can go on from there. Returns 0 at the end of the text, 1 when out is
// full, 2 when the row is too wide, 3 at a newline. Flags: 0x01 skips leading white space, 0x02
// trims the row's end, 0x04 skips white space after it, 0x08 stops at newlines, 0x10 allows breaks
// inside words, 0x20 does so only for lack of an earlier break, 0x40 appends to out.
int CBitFont::fitText(const char* text, char* out, int outSize, int pixelWidth, int flags, int* consumed) const
{
    const char* start = text ? text : "";
    const char* p = start;
    if (outSize < 1) {
        if (consumed)
            *consumed = 0;
        return 1;
    }
    int length = 0;
    // When appending, the old content counts towards both limits. strnlen keeps the search for its
    // end inside the buffer.
    if (flags & 0x40) {
        length = (int)strnlen(out, (size_t)outSize - 1);
        out[length] = 0;
    } else {
        out[0] = 0;
    }
    const bool stopAtNewline = (flags & 0x08) != 0;
    if (flags & 0x01)
        while (isWhite(*p) && !(stopAtNewline && *p == '\n'))
            p++;

    // The last place where the row may be cut, kept as a pair: the length in out and the matching
    // position in text. Both must move together, or characters would be lost or repeated.
    int breakLength = length;
    const char* breakAt = p;
    int result = -1;
    bool stoppedOnWhite = false;
    while (result < 0) {
        const char c = *p;
        if (c == 0) {
            result = 0;
        } else if (c == '\r') {
            p++;
            breakLength = length;
            breakAt = p;
        } else if (c == '\n') {
            p++;
            if (stopAtNewline)
                result = 3;
            breakLength = length;
            breakAt = p;
        } else {
            // Whole characters: a row never ends inside one.
            const int n = charLength(p);
            if (length + n > outSize - 1) {
                result = 1;
            } else {
                memcpy(out + length, p, (size_t)n);
                out[length + n] = 0;
                // The character is tried in place and the whole row measured again; if it is too
                // wide, the terminator goes back. A row of exactly pixelWidth still fits.
                if (toPixels(getTextWidth(out)) > pixelWidth) {
                    out[length] = 0;
                    result = 2;
                } else {
                    length += n;
                    p += n;
                    if (isWhite(c)) {
                        breakLength = length;
                        breakAt = p;
                    }
                }
            }
            stoppedOnWhite = isWhite(c);
        }
    }
    // Goes back to the last break when a word was cut. If the character that did not fit was white
    // space, the word before it is complete and stays. With 0x20, a word that fills the row from
    // its start is split instead.
    if ((result == 1 || result == 2) && !stoppedOnWhite && !(flags & 0x10) && !((flags & 0x20) && breakLength == 0)) {
        length = breakLength;
        p = breakAt;
        out[length] = 0;
    }
    if (flags & 0x02)
        while (length > 0 && isWhite(out[length - 1]))
            out[--length] = 0;
    if (flags & 0x04)
        while (isWhite(*p) && !(stopAtNewline && *p == '\n'))
            p++;
    if (consumed)
        *consumed = (int)(p - start);
    return result;
}

// Fills up to lines rows of lineSize bytes each in out and returns how many were used. The flags
// 0x2F are all of fitText's but 0x10 and 0x40: rows are trimmed, newlines end them, and a word too
// long for a row is split.
int CBitFont::wrapText(const char* text, char* out, int lines, int lineSize, int pixelWidth) const
{
    if (lines > 0 && lineSize > 0)
        memset(out, 0, (size_t)lines * lineSize);
    if (!text)
        return 0;
    int i = 0;
    while (i < lines) {
        char* row = out + (size_t)i * lineSize;
        int n = 0;
        const int result = fitText(text, row, lineSize, pixelWidth, 0x2F, &n);
        text += n;
        // The end of the text counts as a row only if something was written: "ab\n" gives one row,
        // not two.
        if (result == 0)
            return row[0] ? i + 1 : i;
        i++;
    }
    return i;
}

// ---- Drawing --------------------------------------------------------------------------------

int CBitFont::drawText(const char* text, int x, int y, u32 colour, u32 shadowColour)
{
    STimed timed(gTagDrawText);
    if (!text || !vertices)
        return 0;
    // The shadow is drawn first so that the text lies over it. Its calls pass shadow colour 0,
    // which ends the recursion. The outline type adds the other three diagonals to the plain
    // shadow's one.
    if (shadowColour) {
        const int dx = shadowOffsetX, dy = shadowOffsetY;
        drawText(text, x + dx, y + dy, shadowColour, 0);
        if (shadowType == eFontShadowOutline) {
            drawText(text, x + dx, y - dy, shadowColour, 0);
            drawText(text, x - dx, y + dy, shadowColour, 0);
            drawText(text, x - dx, y - dy, shadowColour, 0);
        }
    }
    if (APImode)
        return drawTextPolygon(text, x, y, colour);
    // Wide sums: a long text must not overflow the pen.
    long long penX = x, penY = y;
    for (const char* p = text; *p; p += charLength(p)) {
        if (*p == '\r')
            continue;
        if (*p == '\n') {
            penY += (long long)lineHeight + lineSpacing;
            penX = x;
            continue;
        }
        penX += drawChar(p, toPixels((float)penX), toPixels((float)penY), colour, shadowColour);
    }
    // The advance of the last line only, since a newline takes the pen back to x. Unlike
    // getTextWidth, it includes the spacing after the last character.
    return toPixels((float)(penX - x));
}

// Const for the caller's sake only: the call queues vertices in the font's batch.
void CBitFont::drawText(int x, int y, u32 colour, u32 shadowColour, const char* text) const
{
    const_cast<CBitFont*>(this)->drawText(text, x, y, colour, shadowColour);
}

void CBitFont::vdrawTextF(int x, int y, u32 colour, u32 shadowColour, const char* format, va_list args)
{
    char text[kTextBufferSize];
    // Text beyond the buffer is cut off; vsnprintf still terminates it.
    vsnprintf(text, sizeof text, format, args);
    drawText(text, x, y, colour, shadowColour);
}

void CBitFont::drawTextF(int x, int y, u32 colour, u32 shadowColour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vdrawTextF(x, y, colour, shadowColour, format, args);
    va_end(args);
}

// x is the last pixel column covered: with x 100 and a width of 21, the text starts at 80.
void CBitFont::drawTextR(int x, int y, u32 colour, u32 shadowColour, const char* text)
{
    const int w = toPixels(getTextWidth(text));
    drawText(text, x - w + 1, y, colour, shadowColour);
}

void CBitFont::drawTextC(int x, int y, u32 colour, u32 shadowColour, const char* text)
{
    const int w = toPixels(getTextWidth(text));
    drawText(text, x - w / 2, y, colour, shadowColour);
}

// Centres between two columns that both count: 0 to 99 with a width of 20 starts at 40, leaving 40
// free on each side.
void CBitFont::drawTextC2(int x0, int x1, int y, u32 colour, u32 shadowColour, const char* text)
{
    const int w = toPixels(getTextWidth(text));
    drawText(text, (x0 + x1 + 1 - w) / 2, y, colour, shadowColour);
}

// Queues one quad for each character found in the font and returns the pen's advance. The pen
// stays in floats so that scaled widths do not lose their fractions from glyph to glyph.
int CBitFont::drawTextPolygon(const char* text, int x, int y, u32 colour)
{
    STimed timed(gTagDrawTextPolygon);
    if (!text || !vertices)
        return 0;
    // The colour's alpha is scaled by the global opacity: 128 of 255 on alpha 128 gives 64.
    const u32 alpha = (u32)gOpacity * (colour >> 24) / 255;
    const u32 vertexColour = (colour & 0x00FFFFFF) | alpha << 24;
    const float s = scale;
    const float spacing = (float)charSpacing * s;
    float px = (float)x, py = (float)y;
    SD3DTLVertex* batch = (SD3DTLVertex*)vertices;
    for (const char* p = text; *p; p += charLength(p)) {
        if (*p == '\r')
            continue;
        if (*p == '\n') {
            px = (float)x;
            py += (float)(lineHeight + lineSpacing);
            continue;
        }
        if (*p == ' ') {
            px += spacing + s * (float)getSpaceWidth();
            continue;
        }
        const SBitFontGlyph* g = getCharInfo(p);
        if (!g) {
            px += spacing;
            continue;
        }
        // A batch is drawn with one page texture, so a glyph from another page first sends off
        // what is queued.
        if (queuedVertices > 0 && batchPage != g->page)
            flush();
        // Makes room before the quad is written; the four vertices below have no check of their
        // own.
        if (queuedVertices + 4 >= kMaxBatchVertices)
            flush();
        // The padding widens the quad but not the advance: a glyph 10 wide with 1 of padding on
        // each side, at pen 50 and scale 1, covers 49 to 61, and the pen moves on by 10 plus the
        // spacing.
        const float left = px - (float)padLeft * s;
        const float top = py + (float)g->yOffset * s - (float)padTop * s;
        const float right = left + (float)(g->width + padRight + padLeft) * s;
        const float bottom = top + (float)(g->height + padBottom + padTop) * s;
        SD3DTLVertex* v = batch + queuedVertices;
        const float corners[4][4] = {
            { left, top, g->uMin, g->vMin },
            { right, top, g->uMax, g->vMin },
            { right, bottom, g->uMax, g->vMax },
            { left, bottom, g->uMin, g->vMax },
        };
        for (int k = 0; k < 4; k++) {
            v[k].x = corners[k][0];
            v[k].y = corners[k][1];
            v[k].z = vertexZ;
            v[k].rhw = vertexRhw;
            v[k].color = vertexColour;
            v[k].specular = 0;
            v[k].u = corners[k][2];
            v[k].v = corners[k][3];
        }
        queuedVertices += 4;
        batchPage = g->page;
        px += spacing + (float)g->width * s;
    }
    return toPixels(px - (float)x);
}

// Returns the pen's advance for one character and nothing more: position and colours go unused. A
// glyph without area advances by the spacing alone.
int CBitFont::drawChar(const char* p, int, int, u32, u32)
{
    STimed timed(gTagDrawChar);
    if (*p == ' ')
        return charSpacing + getSpaceWidth();
    const SBitFontGlyph* g = getCharInfo(p);
    if (g && g->width && g->height)
        return charSpacing + g->width;
    return charSpacing;
}

void CBitFont::flush()
{
    STimed timed(gTagFlush);
    if (queuedVertices == 0)
        return;
    // Without cached pages the queued text is discarded. The count goes back to 0 either way, so
    // the batch cannot stay full.
    if (isCached())
        drawBatch();
    queuedVertices = 0;
}

// Sends off what each listed font still has queued; text drawn since a font's last flush is not
// drawn before this or another flush.
void flushAllFonts()
{
    STimed timed(gTagFlushAllFonts);
    for (int i = 0; i < gFontCount; i++)
        gFontList[i]->flush();
}
