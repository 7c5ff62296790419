// The console's built-in font: one glyph sheet and a table of advance widths
// that OSInitFont lays out in the caller's buffer behind a header.
//
// The host's font is drawn here in code (see font.cpp): ISO 8859-1, a
// 5 x 9 pixel design (with descenders) doubled into 12 x 24 cells, accented
// letters made of a base letter and a mark. The sheet is a GX I4 texture
// (4-bit intensity in 8 x 8 tiles), so the graphics back end selects it like
// any other texture.
#pragma once

#include "console/types.h"

enum {
    OS_FONT_ENCODE_ANSI = 0,
    OS_FONT_ENCODE_SJIS = 1,
    OS_FONT_SIZE_ANSI = 0x20120,   // bytes the caller gives OSInitFont for each encoding
    OS_FONT_SIZE_SJIS = 0x120F00,
};

// Offsets are from the start of the header.
struct OSFontHeader {
    u16 fontType;      // OS_FONT_ENCODE_*
    u16 firstChar;     // the first character with a glyph
    u16 lastChar;
    u16 invalChar;     // drawn for characters without a glyph
    u16 ascent;        // pixels above the baseline
    u16 descent;       // pixels below it; ascent + descent is the line box
    u16 width;         // the widest advance
    u16 leading;       // line step, pixels
    u16 cellWidth;     // one glyph cell of the sheet
    u16 cellHeight;
    u32 sheetSize;     // bytes of one sheet
    u16 sheetFormat;   // GX texture format (0: I4)
    u16 sheetColumn;   // cells across a sheet
    u16 sheetRow;      // cells down a sheet
    u16 sheetWidth;    // pixels
    u16 sheetHeight;
    u16 sheetCount;
    u32 widthTable;    // offset of one advance byte per character
    u32 sheetImage;    // offset of the first sheet (32-byte aligned)
};

// The encoding of the console's font: ANSI here.
u16 OSGetFontEncode();
// Builds the font in fontData, which holds at least the size of the
// encoding; false when it is null. The font stays the current one.
BOOL OSInitFont(OSFontHeader* fontData);
// The advance width of the first character of string; answers the next
// character. A character without a glyph measures as invalChar.
const char* OSGetFontWidth(const char* string, s32* width);
// The sheet holding the first character's glyph, its cell's top-left corner
// in the sheet, and its advance width; answers the next character.
const char* OSGetFontTexture(const char* string, void** image, s32* x, s32* y, s32* width);
