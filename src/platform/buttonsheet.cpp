#include "platform/buttonsheet.h"

#include <math.h>
#include <string.h>

#include "console/font.h"
#include "platform/romfont.h"

namespace {

// The button rectangles of the tag table and the label each picture shows.
// Mirrored tags (down, left) reuse their partner's picture.
struct SButtonPicture {
    float left, top, right, bottom;
    const char* label;
};

const SButtonPicture kPictures[] = {
    { 226, 50, 253, 73, "^" },        // up; down is its mirror
    { 228, 81, 253, 107, ">" },       // right; left is its mirror
    { 0, 57, 37.5f, 93.5f, "A" },
    { 38, 57, 72.5f, 98.5f, "B" },
    { 91, 38, 118.5f, 65.5f, "1" },
    { 119, 38, 146.5f, 65.5f, "2" },
    { 72, 38, 90, 56, "+" },
    { 51, 38, 70.5f, 56.5f, "-" },
    { 147, 38, 185.5f, 65.5f, "C" },
    { 73, 66, 110.5f, 101.5f, "Z" },
    { 149, 66, 186.5f, 103.5f, "a" },
    { 111, 66, 148.5f, 103.5f, "b" },
    { 187, 38, 224.5f, 75.5f, "x" },
    { 187, 76, 224.5f, 113.5f, "y" },
    { 81, 107, 131.5f, 124.5f, "L" },
    { 133, 107, 183.5f, 124.5f, "R" },
    { 0, 95, 38.5f, 122.5f, "ZL" },
    { 39, 99, 77.5f, 126.5f, "ZR" },
    { 0, 0, 37.5f, 37.5f, "A" },
    { 38, 5, 65.5f, 32.5f, "B" },
    { 66, 0, 89.5f, 37.5f, "X" },
    { 90, 0, 124.5f, 23.5f, "Y" },
    { 0, 38, 50.5f, 55.5f, "Z" },
    { 125, 4, 177.5f, 37.5f, "L" },
    { 178, 4, 230.5f, 37.5f, "R" },
};

u8 gSheet[kButtonSheetWidth * kButtonSheetHeight / 2];
bool gDrawn;

// C4: 8 x 8 texel tiles, 4 bytes a tile row, the left texel in the high nibble.
u8* texelByte(int x, int y)
{
    int tile = (y / 8) * (kButtonSheetWidth / 8) + x / 8;
    return gSheet + tile * 32 + (y % 8) * 4 + (x % 8) / 2;
}

void put(int x, int y, int index)
{
    if (x < 0 || y < 0 || x >= kButtonSheetWidth || y >= kButtonSheetHeight)
        return;
    u8* p = texelByte(x, y);
    *p = x % 2 ? (u8)((*p & 0xF0) | index) : (u8)((*p & 0x0F) | index << 4);
}

// The font sheet's texel at (x, y) (I4, the same tiling).
bool fontInk(const OSFontHeader* font, int x, int y)
{
    const u8* sheet = (const u8*)font + font->sheetImage;
    int tile = (y / 8) * (font->sheetWidth / 8) + x / 8;
    u8 b = sheet[tile * 32 + (y % 8) * 4 + (x % 8) / 2];
    return (x % 2 ? b & 15 : b >> 4) != 0;
}

// A rounded body filling the rectangle, the label's glyphs in white centred on it.
void drawPicture(const SButtonPicture& p)
{
    float x0 = fminf(p.left, p.right), x1 = fmaxf(p.left, p.right);
    float y0 = fminf(p.top, p.bottom), y1 = fmaxf(p.top, p.bottom);
    float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    float rx = (x1 - x0) / 2 - 1, ry = (y1 - y0) / 2 - 1;
    // A superellipse: round buttons stay round, wide ones get flat sides.
    for (int y = (int)y0; y <= (int)y1; y++)
        for (int x = (int)x0; x <= (int)x1; x++) {
            float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry;
            if (dx * dx * dx * dx + dy * dy * dy * dy <= 1.0f)
                put(x, y, kScreenPaletteBody);
        }

    const OSFontHeader* font = gROMFont->header();
    if (!font)
        return;
    int width = 0;
    for (const char* c = p.label; *c; c++) {
        s32 advance;
        OSGetFontWidth(c, &advance);
        width += advance;
    }
    int penX = (int)(cx - width / 2.0f + 1);
    // The glyph's letter box (cap height to baseline) centred on the body.
    int top = (int)(cy - font->ascent + 7);
    for (const char* c = p.label; *c; c++) {
        void* image;
        s32 sx, sy, advance;
        OSGetFontTexture(c, &image, &sx, &sy, &advance);
        for (int y = 0; y < font->cellHeight; y++)
            for (int x = 0; x < font->cellWidth; x++)
                if (fontInk(font, sx + x, sy + y))
                    put(penX + x, top + y, kScreenPaletteWhite);
        penX += advance;
    }
}

} // namespace

const u8* buttonSheet()
{
    if (!gDrawn) {
        memset(gSheet, 0, sizeof gSheet);
        for (const SButtonPicture& p : kPictures)
            drawPicture(p);
        gDrawn = true;
    }
    return gSheet;
}

const u32* screenPalette()
{
    static const u32 kPalette[16] = {
        0x00000000, 0xFF111111, 0xFF222222, 0xFF333333, 0xFF444444, 0xFF555555, 0xFF666666, 0xFF777777,
        0xFF5A6E8C,   // the button body: a slate blue
        0xFF999999, 0xFFAAAAAA, 0xFFBBBBBB, 0xFFCCCCCC, 0xFFDDDDDD, 0xFFEEEEEE, 0xFFFFFFFF,
    };
    return kPalette;
}

int buttonSheetTexel(int x, int y)
{
    buttonSheet();
    if (x < 0 || y < 0 || x >= kButtonSheetWidth || y >= kButtonSheetHeight)
        return 0;
    u8 b = *texelByte(x, y);
    return x % 2 ? b & 15 : b >> 4;
}
