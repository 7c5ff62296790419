/*
 * Draws and measures text in the console's ROM font, with pictures in place of button tags in
 * braces. A static object loads the font at start-up. Both string functions first run the shadow
 * pass, which calls them again in the shadow colour, and then give the text to drawRun, which
 * sends one quad per character or button through gScreenDraw. getTextWidth walks the text in the
 * same way without drawing, so both must advance alike or centred text shifts. The shadow pass
 * changes the shared colours for a while and puts them back.
 */
#include "platform/romfont.h"

#include <math.h>
#include <string.h>

#include "console/os.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "platform/screendraw.h"
#include "platform/system.h"

// True during the shadow pass. drawRun then only measures buttons, so they cast no shadow but
// still move the pen.
bool drawingShadow;

namespace {

const float kButtonBaseScale = 0.74f;

// factor multiplies kButtonBaseScale, so the A button, 37.5 pixels wide, is drawn 27.75 units wide
// at scale 1.
struct SButtonTag {
    const char* tag;
    float left, top, right, bottom;   // pixels of the button texture
    float factor;
};

// Coordinates are divided by 255 and 127; swapped edges mirror the picture.
const SButtonTag kButtonTags[] = {
    { kWiiDPADUpButton, 226, 50, 253, 73, 1.0f },
    { kWiiDPADDownButton, 226, 73, 253, 50, 1.0f },
    { kWiiDPADLeftButton, 253, 81, 228, 107, 1.0f },
    { kWiiDPADRightButton, 228, 81, 253, 107, 1.0f },
    { kWiiAButton, 0, 57, 37.5f, 93.5f, 1.0f },
    { kWiiBButton, 38, 57, 72.5f, 98.5f, 1.0f },
    { kWii1Button, 91, 38, 118.5f, 65.5f, 1.2f },
    { kWii2Button, 119, 38, 146.5f, 65.5f, 1.2f },
    { kWiiPlusButton, 72, 38, 90, 56, 1.65f },
    { kWiiMinusButton, 51, 38, 70.5f, 56.5f, 1.65f },
    { kWiiCButton, 147, 38, 185.5f, 65.5f, 1.0f },
    { kWiiZButton, 73, 66, 110.5f, 101.5f, 1.0f },
    { kWiiCCAButton, 149, 66, 186.5f, 103.5f, 1.0f },
    { kWiiCCBButton, 111, 66, 148.5f, 103.5f, 1.0f },
    { kWiiCCXButton, 187, 38, 224.5f, 75.5f, 1.0f },
    { kWiiCCYButton, 187, 76, 224.5f, 113.5f, 1.0f },
    { kWiiCCLButton, 81, 107, 131.5f, 124.5f, 1.2f },
    { kWiiCCRButton, 133, 107, 183.5f, 124.5f, 1.2f },
    { kWiiCCZLButton, 0, 95, 38.5f, 122.5f, 1.0f },
    { kWiiCCZRButton, 39, 99, 77.5f, 126.5f, 1.0f },
    { kWiiGCAButton, 0, 0, 37.5f, 37.5f, 1.0f },
    { kWiiGCBButton, 38, 5, 65.5f, 32.5f, 1.15f },
    { kWiiGCXButton, 66, 0, 89.5f, 37.5f, 1.0f },
    { kWiiGCYButton, 90, 0, 124.5f, 23.5f, 1.0f },
    { kWiiGCZButton, 0, 38, 50.5f, 55.5f, 1.0f },
    { kWiiGCLButton, 125, 4, 177.5f, 37.5f, 1.0f },
    { kWiiGCRButton, 178, 4, 230.5f, 37.5f, 1.0f },
};

// The character after the tag's closing brace.
const char* afterTag(const char* text)
{
    const char* close = strchr(text, '}');
    if (!close)
        GTFO("No closing brace on confirmed button string? Impossible!");
    return close + 1;
}

} // namespace

CROMFont myROMFont;
CROMFont* gROMFont = &myROMFont;

// The heaps are built before the font is loaded, whichever static object
// comes first.
static struct SROMFontLoad {
    // This object must stay below myROMFont: statics in one file are built in order, and a later
    // CROMFont constructor would wipe the loaded font.
    SROMFontLoad()
    {
        initPlatformHeap();
        myROMFont.init();
    }
} gROMFontLoad;

CROMFont::CROMFont()
{
    fontData = nullptr;
    loaded = false;
    scale = 1.0f;
    colour = 0xFFFFFFFF;
    shadowColour = 0;
    alphaFactor = 1.0f;
    shadowOffsetX = shadowOffsetY = 2.0f;
}

CROMFont::~CROMFont()
{
    ourFree(fontData);
    fontData = nullptr;
    loaded = false;
}

// Loads the font once; a second call returns early and keeps the colours and scale set since. The
// buffer size depends on the console's font encoding, and OSInitFont needs it aligned to 32 bytes.
void CROMFont::init()
{
    if (loaded)
        return;
    int size = OSGetFontEncode() == OS_FONT_ENCODE_SJIS ? OS_FONT_SIZE_SJIS : OS_FONT_SIZE_ANSI;
    fontData = (OSFontHeader*)ourMemAlign(32, size);
    if (!fontData)
        OSPanic(__FILE__, __LINE__, "Ins. memory to load ROM font.");
    if (!OSInitFont(fontData))
        OSPanic(__FILE__, __LINE__, "ROM font is available in boot ROM ver 0.8 or later.");
    scale = 1.0f;
    colour = 0xFFFFFFFF;
    shadowColour = 0;
    alphaFactor = 1.0f;
    shadowOffsetX = shadowOffsetY = 2.0f;
    loaded = true;
}

// Matches the start of text against the tag table; the first match wins. On success it gives
// texture coordinates and the button's scale. Without a match it answers false and leaves the four
// edges unset, so callers must not read them.
bool CROMFont::getButtonTex(const char* text, float& left, float& top, float& right, float& bottom,
                            float& buttonScale)
{
    buttonScale = kButtonBaseScale;
    if (!text || text[0] != '{')
        return false;
    for (const SButtonTag& t : kButtonTags) {
        if (strncmp(text, t.tag, strlen(t.tag)) == 0) {
            left = t.left / 255.0f;
            top = t.top / 127.0f;
            right = t.right / 255.0f;
            bottom = t.bottom / 127.0f;
            buttonScale = kButtonBaseScale * t.factor;
            return true;
        }
    }
    return false;
}

// Answers the width of the widest line, 0 for null or empty text. The last line has no break after
// it, so it is compared at the return.
float CROMFont::getTextWidth(const char* text)
{
    float width = 0.0f, widest = 0.0f;
    const char* p = text;
    while (p && *p) {
        float l, t, r, b, s;
        if (getButtonTex(p, l, t, r, b, s)) {
            width += drawButton(0.0f, 0.0f, l, t, r, b, s, true);
            p = afterTag(p);
        } else if (*p == '\n') {
            if (width > widest)
                widest = width;
            width = 0.0f;
            p++;
        } else {
            s32 advance;
            // OSGetFontWidth answers the position after the character, which may be more than one
            // byte long.
            p = OSGetFontWidth(p, &advance);
            width += scale * advance;
        }
    }
    return width > widest ? width : widest;
}

// Replaces the alpha of argb with that of the text colour times alphaFactor, at most 255: 0xFF at
// 0.5 gives 127. Buttons pass white and so fade with the text but keep their own colours.
u32 CROMFont::withAlpha(u32 argb) const
{
    u32 alpha = (u32)(alphaFactor * (float)(colour >> 24));
    if (alpha > 255)
        alpha = 255;
    return (argb & 0x00FFFFFF) | alpha << 24;
}

void CROMFont::quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, u32 argb)
{
    float z = gScreenDraw.next2DZ();
    float rhw = z != 0.0f ? 1.0f / z : 0.0f;
    SScreenVertex v[4] = {
        { x0, y0, z, rhw, argb, 0, u0, v0 },
        { x1, y0, z, rhw, argb, 0, u1, v0 },
        { x1, y1, z, rhw, argb, 0, u1, v1 },
        { x0, y1, z, rhw, argb, 0, u0, v1 },
    };
    gScreenDraw.quad(v);
}

// Answers the width in screen units, also when it only measures. Edges may be swapped to mirror
// the picture, hence fabsf. The picture is centred on the line's ascent plus descent, and a taller
// one sticks out equally above and below.
float CROMFont::drawButton(float x, float y, float left, float top, float right, float bottom,
                           float buttonScale, bool measureOnly)
{
    float w = buttonScale * scale * 255.0f * fabsf(right - left);
    float h = buttonScale * scale * 127.0f * fabsf(bottom - top);
    if (measureOnly)
        return w;
    float box = scale * (fontData->ascent + fontData->descent);
    float upper = y + (box - h) / 2.0f;
    float lower = y + box - (box - h) / 2.0f;
    quad(x, upper, x + w, lower, left, top, right, bottom, withAlpha(0xFFFFFFFF));
    return w;
}

void CROMFont::drawChar(float x, float y, int sheetX, int sheetY)
{
    const OSFontHeader* h = fontData;
    float sw = h->sheetWidth, sh = h->sheetHeight;
    // The cell position arrives in texels and is divided by the sheet size to give texture
    // coordinates.
    quad(x, y, x + scale * h->cellWidth, y + scale * (h->ascent + h->descent),
         sheetX / sw, sheetY / sh, (sheetX + h->cellWidth) / sw, (sheetY + h->cellHeight) / sh, withAlpha(colour));
}

// Draws text up to end (exclusive) from (x, y); line breaks return the pen.
void CROMFont::drawRun(float x, float y, const char* text, const char* end)
{
    float pen = 0.0f;
    const char* p = text;
    while (p < end && *p) {
        float l, t, r, b, s;
        if (getButtonTex(p, l, t, r, b, s)) {
            const char* next = afterTag(p);
            // Selected anew for each item, since buttons and characters use different textures and
            // may alternate.
            gScreenDraw.selectButtons();
            pen += drawButton(x + pen, y, l, t, r, b, s, drawingShadow);
            p = next;
        } else if (*p == '\n') {
            pen = 0.0f;
            y += scale * fontData->leading;
            p++;
        } else {
            void* image;
            s32 cellX, cellY, advance;
            p = OSGetFontTexture(p, &image, &cellX, &cellY, &advance);
            gScreenDraw.selectFontSheet(image, fontData);
            drawChar(x + pen, y, cellX, cellY);
            pen += scale * advance;
        }
    }
}

// Draws the text once more at the shadow offset with the shadow colour as text colour.
// shadowColour must be 0 meanwhile: the nested call comes back here, and the test above the swap
// ends the recursion. A shadow colour of 0 means no shadow.
void CROMFont::drawShadowPass(float x, float y, const char* text, bool centred)
{
    if (!shadowColour)
        return;
    u32 savedColour = colour, savedShadow = shadowColour;
    colour = shadowColour;
    shadowColour = 0;
    drawingShadow = true;
    if (centred)
        drawStringC(x + shadowOffsetX, y + shadowOffsetY, text);
    else
        drawString(x + shadowOffsetX, y + shadowOffsetY, text);
    drawingShadow = false;
    shadowColour = savedShadow;
    colour = savedColour;
}

float CROMFont::drawString(float x, float y, const char* text)
{
    if (!text)
        return 0.0f;
    // The shadow goes first so that the text covers it, and before beginText because the nested
    // call has its own beginText and endText pair.
    drawShadowPass(x, y, text, false);
    gScreenDraw.beginText();
    drawRun(x, y, text, text + strlen(text));
    gScreenDraw.endText();
    return 0.0f;
}

// Centres each line on x. The answer is 0 whatever was drawn; getTextWidth gives the width.
float CROMFont::drawStringC(float x, float y, const char* text)
{
    if (!text)
        return 0.0f;
    drawShadowPass(x, y, text, true);
    gScreenDraw.beginText();
    const char* p = text;
    while (*p) {
        char line[256];
        int n = 0;
        // Stops at 255 bytes to leave room for the terminator; the rest of a longer line continues
        // on the next one.
        while (p[n] && p[n] != '\n' && n < 255)
            n++;
        memcpy(line, p, n);
        line[n] = 0;
        p += n;
        // Skips a whole run of breaks, so "A\n\nB" puts B just one line below A, unlike
        // drawString, which leaves a blank line.
        while (*p == '\n')
            p++;
        drawRun(x - 0.5f * getTextWidth(line), y, line, line + n);
        y += scale * fontData->leading;
    }
    gScreenDraw.endText();
    return 0.0f;
}
