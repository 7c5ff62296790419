// CBitFont: a bitmap font described by a small text file (".fnt" in "data")
// and drawn from up to eight texture pages ("art\<name>.tex", or
// "art\<name>00.tex" to "07" for a font of several pages). Glyphs are kept
// sorted by the UTF-8 bytes of their character. Drawing queues one textured
// quad per glyph in the font's own batch, drawn when the page changes, when
// the batch is full (at most 1000 vertices) or when flushAllFonts runs
// before the end of every frame.
//
// The descriptor, one item a line (a blank or a newline in the formats
// matches any run of white space):
//
//   line  version 1              version 2              version 3
//   1     ignored                ignored                ignored
//   2     the version            the version            the version
//   3     ignored                ignored                ignored
//   4     charSpacing, lineHeight, lineSpacing,         the same, then maxGlyphHeight,
//         shadowOffsetX, shadowOffsetY                  maxGlyphWidth and (optionally)
//                                                       padTop, padRight, padBottom, padLeft
//   5     ignored                glyph lines begin      ignored
//   6     first,last code                               the number of glyphs
//   then  x,y, w,h, yOffset,     "C x, y, w, h, yOffset" "%x,%x,%x,%x, page, x,y, w,h, yOffset"
//         u0,v0, u1,v1 per code  until a line that      per glyph, in ascending order of
//         from first to last     does not match         the four code bytes
#pragma once

#include <stdarg.h>

#include "console/types.h"
#include "core/text/text_font.h"
#include "render/resources/texture_struct.h"

class CInStream;
class COutStream;
class CStrList;
class String;

struct SBitFontGlyph {
    u8 code[4];          // the UTF-8 bytes of the character, the rest 0
    u16 x, y;            // top-left texel on the page
    u16 width, height;   // texels
    u16 page;            // 0 to 7
    s16 yOffset;         // below the pen position
    f32 uMin, vMin, uMax, vMax;
};

class CBitFont : public ITextFont {
public:
    enum {
        kMaxPages = 8,
        kMaxBatchVertices = 1000,
        kVertexBlockSize = 32032,   // 1000 vertices of 32 bytes, and room to align the start to 32
        kMaxFonts = 20,
        kTextBufferSize = 4096,     // drawTextF's
    };

    CBitFont();
    ~CBitFont() override;

    // ---- Loading ---------------------------------------------------------------------------
    // loadFnt(name, error, warnings); a failure prints the warnings and stops
    // with the fatal error (its text, or "Failed to load font '%s'").
    bool loadFnt(const char* name);
    // Opens "data\<name>" ("Can't open %s" when it cannot) and reads it.
    bool loadFnt(const char* name, String& error, CStrList& warnings);
    // Reads a descriptor. Failures, each leaving the font killed: "%s is
    // corrupt" (a version other than 1 to 3, a header or glyph line that
    // does not read, glyphs out of order), "Invalid font firstChar/lastChar
    // %d/%d", "Too many textures for font %s - had %d, max is %d" and "Too
    // many fonts" (20 are loaded already).
    bool loadFnt(CInStream& in, const char* name, String& error, CStrList& warnings);
    // Caches the pages and, when the descriptor gave none, computes the
    // glyphs' texture coordinates from the pages' sizes.
    bool cache(String& error, CStrList& warnings);
    // A failure is fatal "CBitFont: %s".
    void cacheUngracefully();
    bool isCached() const;
    // The bytes the font holds: its record, its glyphs and its batch (its
    // pages are the texture cache's).
    int getMemorySizeInBytes() const;
    // Binds a page for callers that draw glyph quads themselves; a page
    // index of 8 or more, or one the font does not use, is fatal.
    void selectTexture(int page, int stage);

    // The glyph of the character at p (null for none).
    const SBitFontGlyph* getCharInfo(const char* p) const;
    int getSpaceWidth() const;
    void setSpaceWidth(int w);
    // Drawing sizes relative to the nominal height (12): lineHeight and
    // lineSpacing follow, overwriting the descriptor's.
    void setScale(float s) override;
    void setFontSize(float size);

    void reset();
    // Unregisters the font, frees its glyphs and batch; its pages stay in
    // the texture cache.
    void kill();

    // ---- Drawing (pixels; colours 0xAARRGGBB; a shadow colour of 0 draws none) ------------
    // The width of the last line drawn. A font that is not loaded draws nothing.
    int drawText(const char* text, int x, int y, u32 colour, u32 shadowColour);
    // The text layout's drawing: the glyphs join the batch, the font's only
    // state that drawing changes.
    void drawText(int x, int y, u32 colour, u32 shadowColour, const char* text) const override;
    // Formats into a 4096-byte buffer (longer text is cut) and draws it.
    void drawTextF(int x, int y, u32 colour, u32 shadowColour, const char* format, ...)
        __attribute__((format(printf, 6, 7)));
    void vdrawTextF(int x, int y, u32 colour, u32 shadowColour, const char* format, va_list args);
    void drawTextR(int x, int y, u32 colour, u32 shadowColour, const char* text);   // right edge at x
    void drawTextC(int x, int y, u32 colour, u32 shadowColour, const char* text);   // centred on x
    void drawTextC2(int x0, int x1, int y, u32 colour, u32 shadowColour, const char* text);
    int drawTextPolygon(const char* text, int x, int y, u32 colour);
    // The path without the back end: answers the advance and draws nothing
    // on this platform, which has no software texel source.
    int drawChar(const char* p, int x, int y, u32 colour, u32 shadowColour);
    // Draws the batch; a font whose pages are not cached cannot draw it and
    // drops it.
    void flush();

    // ---- Measuring (pixels at the current scale) -------------------------------------------
    float getTextWidth(const char* text) const override;
    virtual int getTextHeight(const char* text) const;
    float getCharWidth(const char* p) const;
    int getCharHeight(const char* p) const;
    // Copies as much of text as fits pixelWidth into out (outSize bytes with
    // the terminator). Flags: 0x01 skip leading white space, 0x02 trim the
    // end, 0x04 skip white space after the stop, 0x08 stop at a newline,
    // 0x10 cut words anywhere, 0x20 cut a word only when it alone is too
    // wide, 0x40 append to out. Result: 0 the end of the text, 1 out full,
    // 2 too wide, 3 stopped at a newline; consumed (when not null) gets the
    // text bytes taken.
    int fitText(const char* text, char* out, int outSize, int pixelWidth, int flags, int* consumed) const;
    // Splits text into at most lines rows of lineSize bytes in out; the
    // number of rows used.
    int wrapText(const char* text, char* out, int lines, int lineSize, int pixelWidth) const;

    // ---- The text layout's view of the font -----------------------------------------------
    int getNominalHeight() const override;
    float getScale() const override { return scale; }
    EFontShadowType getShadowType() const override { return shadowType; }
    void setShadowType(EFontShadowType type) override { shadowType = type; }

    // The bytes of one character starting with byte b: 1 to 4.
    static int charLength(const char* p);

    SBitFontGlyph* glyphs;
    int glyphCount;
    textureStruct pages[kMaxPages];
    u8* vertexBlock;
    void* vertices;          // vertexBlock rounded up to 32 bytes
    int queuedVertices;
    int batchPage;
    int maxGlyphWidth, maxGlyphHeight;
    int lineHeight;          // one line's top to the next's, less lineSpacing
    int charSpacing;
    int lineSpacing;
    int shadowOffsetX, shadowOffsetY;
    int spaceWidth;          // for a font without a space glyph
    int padTop, padRight, padBottom, padLeft;
    float vertexZ, vertexRhw;
    float scale;
    float nominalHeight;
    EFontShadowType shadowType;

private:
    CBitFont(const CBitFont&) = delete;
    CBitFont& operator=(const CBitFont&) = delete;
    void freeGlyphs();
    int highestPage() const;
    void namePages(const char* name);
    bool readVersion1(CInStream& in, const char* name, String& error);
    bool readVersion2(CInStream& in, const char* name, String& error);
    bool readVersion3(CInStream& in, const char* name, String& error);
    // The texture cache's side: binding the batch's page and drawing it.
    void drawBatch();
};

// Every font that loaded, in load order.
extern CBitFont* gFontList[CBitFont::kMaxFonts];
extern int gFontCount;

// Draws the batched text of every font.
void flushAllFonts();
