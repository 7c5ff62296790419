#include "console/fatal_screen.h"

#include <pthread.h>

#include "console/font.h"
#include "console/gx_state.h"
#include "console/vi.h"

namespace {

// The font is laid out by OSInitFont into storage of the screen's own, once:
// the fatal screen may come when the heaps are exhausted or damaged.
alignas(32) u8 gFontData[OS_FONT_SIZE_ANSI];
pthread_once_t gFontOnce = PTHREAD_ONCE_INIT;

void buildFont()
{
    OSInitFont((OSFontHeader*)gFontData);
}

const OSFontHeader* fatalFont()
{
    pthread_once(&gFontOnce, buildFont);
    return (const OSFontHeader*)gFontData;
}

// The character whose glyph shows ch: the invalid character for one the
// sheet has none of (its advance is 0), a space for control characters.
u8 glyphOf(const OSFontHeader* font, u8 ch)
{
    if (ch < 0x20)
        return ' ';
    const u8* widths = (const u8*)font + font->widthTable;
    if (ch < font->firstChar || ch > font->lastChar || widths[ch] == 0)
        return (u8)font->invalChar;
    return ch;
}

int advanceOf(const OSFontHeader* font, u8 ch)
{
    return ((const u8*)font + font->widthTable)[glyphOf(font, ch)];
}

// The intensity (0-15) of a texel of the I4 sheet: 8 × 8 tiles in rows of
// tiles, 4 bytes a tile row, the left texel of each pair in the high nibble.
int sheetTexel(const OSFontHeader* font, int x, int y)
{
    const u8* sheet = (const u8*)font + font->sheetImage;
    int tilesAcross = font->sheetWidth / 8;
    const u8* p = sheet + ((y / 8) * tilesAcross + x / 8) * 32 + (y % 8) * 4 + (x % 8) / 2;
    return x % 2 == 0 ? *p >> 4 : *p & 15;
}

u8 mix(u8 background, u8 foreground, int weight, int scale)
{
    return (u8)((background * (scale - weight) + foreground * weight + scale / 2) / scale);
}

struct SCanvas {
    u8* rgba;
    int width, height;
    GXColor foreground, background;
};

// One glyph cell with its top-left corner at (x, y), cut to the picture.
void paintGlyph(const SCanvas& canvas, const OSFontHeader* font, u8 ch, int x, int y)
{
    int cell = glyphOf(font, ch) - font->firstChar;
    int sheetX = (cell % font->sheetColumn) * font->cellWidth;
    int sheetY = (cell / font->sheetColumn) * font->cellHeight;
    const int scale = 15 * 255;
    for (int row = 0; row < font->cellHeight; row++) {
        int py = y + row;
        if (py < 0 || py >= canvas.height)
            continue;
        for (int column = 0; column < font->cellWidth; column++) {
            int px = x + column;
            if (px < 0 || px >= canvas.width)
                continue;
            int weight = sheetTexel(font, sheetX + column, sheetY + row) * canvas.foreground.a;
            if (!weight)
                continue;
            u8* p = canvas.rgba + ((size_t)py * canvas.width + px) * 4;
            p[0] = mix(canvas.background.r, canvas.foreground.r, weight, scale);
            p[1] = mix(canvas.background.g, canvas.foreground.g, weight, scale);
            p[2] = mix(canvas.background.b, canvas.foreground.b, weight, scale);
        }
    }
}

// The end of the screen line that starts at line (exclusive) and where the
// next one starts: at a newline, at the last space before the line would
// pass maxWidth, or, for a word wider than a whole line, at the first
// character that does not fit. Every line holds at least one character.
void breakLine(const OSFontHeader* font, const char* line, int maxWidth, const char** end, const char** next)
{
    int width = 0;
    const char* lastSpace = nullptr;
    const char* p = line;
    for (; *p && *p != '\n'; p++) {
        int advance = advanceOf(font, (u8)*p);
        if (p > line && width + advance > maxWidth)
            break;
        if (*p == ' ')
            lastSpace = p;
        width += advance;
    }
    if (!*p) {
        *end = *next = p;
    } else if (*p == '\n' || *p == ' ') {
        *end = p;
        *next = p + 1;
    } else if (lastSpace) {
        *end = lastSpace;
        *next = lastSpace + 1;
    } else {
        *end = *next = p;
    }
}

pthread_mutex_t gShowMutex = PTHREAD_MUTEX_INITIALIZER;
u8 gPicture[kFatalScreenMaxWidth * kFatalScreenMaxHeight * 4];

} // namespace

void fatalScreenPaint(GXColor foreground, GXColor background, const char* text, u8* rgba, int width, int height)
{
    if (!rgba || width <= 0 || height <= 0)
        return;
    for (size_t i = 0; i < (size_t)width * height; i++) {
        rgba[i * 4 + 0] = background.r;
        rgba[i * 4 + 1] = background.g;
        rgba[i * 4 + 2] = background.b;
        rgba[i * 4 + 3] = 255;
    }
    if (!text)
        return;
    const OSFontHeader* font = fatalFont();
    SCanvas canvas = { rgba, width, height, foreground, background };
    // Inside the part of the screen every television shows.
    int marginX = width / 16;
    int marginY = height / 12;
    int maxWidth = width - 2 * marginX;
    int bottom = height - marginY;
    int y = marginY;
    for (const char* line = text; *line;) {
        const char* end;
        const char* next;
        breakLine(font, line, maxWidth, &end, &next);
        if (y + font->cellHeight > bottom)
            break;
        int x = marginX;
        for (const char* p = line; p < end; p++) {
            paintGlyph(canvas, font, (u8)*p, x, y);
            x += advanceOf(font, (u8)*p);
        }
        y += font->leading;
        line = next;
    }
}

void fatalScreenShow(GXColor foreground, GXColor background, const char* text)
{
    pthread_mutex_lock(&gShowMutex);
    const SVIState& vi = viState();
    int width = vi.fbWidth ? vi.fbWidth : 640;
    int height = vi.xfbHeight ? vi.xfbHeight : 480;
    if (width > kFatalScreenMaxWidth)
        width = kFatalScreenMaxWidth;
    if (height > kFatalScreenMaxHeight)
        height = kFatalScreenMaxHeight;
    fatalScreenPaint(foreground, background, text, gPicture, width, height);
    VISetBlack(FALSE);
    gxShowPicture(gPicture, width, height);
    pthread_mutex_unlock(&gShowMutex);
}
