// What the game draws of its own over the frame: the six message slots, the
// developer's performance meters and, while a level loads, the load screen.
// It owns the game's fonts.

#include <stdio.h>
#include <string.h>

#include <new>

#include "actors/sign.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/text/strlist.h"
#include "core/text/text_depot.h"
#include "core/text/woxstring.h"
#include "game/game.h"
#include "platform/controller.h"
#include "platform/gcflags.h"
#include "platform/gx/apidll_table.h"
#include "platform/system.h"
#include "platform/wiihome.h"
#include "render/resources/font.h"
#include "render/resources/mini3d.h"
#include "render/resources/textpoly_hud.h"
#include "render/resources/texture_cache.h"
#include "render/scene/editor_tools.h"

ITextFont* gMatrixFont;
float gFontScale = 1.0f;
const char kTitleFontName[] = "ui\\RuvuFont";
const char kHudFontName[] = "ui\\RuvuFont";
const char kSmallFontName[] = "ui\\RuvuFont";
const char kDebugFontName[] = "ui\\RuvuFont";
const char kMatrixFontName[] = "ui\\RuvuFont";
const char kRuvuFontName[] = "ui\\RuvuFont";
bool renderPerformanceMeterFlag;

namespace {

const float kLoadScreenPictureSeconds = 0.7f;
const float kLoadScreenFrameSeconds = 0.05f;
// A load shows its screen only once it has lasted this long: a quick one
// would flash it for a single frame between two screens.
const float kLoadScreenDelaySeconds = 0.25f;

} // namespace

void SMessageSlot::reset()
{
    text[0] = 0;
    timeLeft = 0.0f;
    align = eTextAlignX_Center;
    font = gTitleFont;
    boxed = false;
    colour = 0xFFFFFFFF;
    x = y = -1.0f;
    maxWidth = -1.0f;
    scale = 1.0f;
}

// ---- Messages -------------------------------------------------------------------------

void CGame::displayMessage(const char* text, float time, int slot, int x, int y, ETextAlignX align, bool boxed,
                           unsigned int colour, ITextFont* font, float scale)
{
    // A slot below 0 would write before the table: refused, as the slots
    // above 5 are redirected.
    if (slot < 0) {
        debugPrint("***WARNING*** trying to display a message to an invalid slot!\n");
        return;
    }
    if (slot >= kMessageSlots) {
        debugPrint("***WARNING*** trying to display a message to an invalid slot!\n");
        slot = 0;
    }
    SMessageSlot& m = messages[slot];
    if (!text || !text[0]) {
        m.timeLeft = 0.0f;
        return;
    }
    m.colour = colour;
    m.scale = scale;
    m.x = (float)x;
    m.y = (float)y;
    m.align = align;
    m.boxed = boxed;
    m.font = font ? font : gMediumFont;
    size_t length = strlen(text);
    m.timeLeft = time < 0.0f ? (float)length / 20.0f + 1.0f : time;
    size_t n = length < kMessageTextSize - 1 ? length : kMessageTextSize - 1;
    memcpy(m.text, text, n);
    m.text[n] = 0;
}

bool CGame::isMessageDisplayed() const
{
    for (const SMessageSlot& m : messages)
        if (m.timeLeft > 0.0f)
            return true;
    return false;
}

void CGame::processMessages()
{
    for (SMessageSlot& m : messages) {
        m.timeLeft -= videoDeltaT;
        if (m.timeLeft < 0.0f)
            m.timeLeft = 0.0f;
    }
}

void CGame::checkControllerDisconnected()
{
    const int c = controlInstances[0].controller;
    if (c >= 0 && c < kMaxControllers && gController[c].type != eControllerNone) {
        gContDiscMessageDisplayFrameDelay = 20;
        return;
    }
    if (gContDiscMessageDisplayFrameDelay > 0) {
        gContDiscMessageDisplayFrameDelay--;
        return;
    }
    displayMessage(theTextDepot.translate("WIIERR_CONT_10"), 0.5f, 0, 640 / 2, 480 / 2, eTextAlignX_Center, true,
                   0xFFFFFFFF, gRuvuFont, 0.7f);
}

void CGame::resetMessages()
{
    for (SMessageSlot& m : messages)
        m.reset();
}

// The dark box behind a message: around every laid-out element, 8 pixels
// wider on each side.
static void drawMessageBox(const CTaggedTextParser& parser, int right, int bottom, u32 colour)
{
    float bx = (float)right, by = (float)bottom, bw = 1.0f, bh = 1.0f;
    for (int i = 0; i < parser.elements.n(); i++) {
        const CTaggedTextElement& e = parser.elements[i];
        if (e.x < bx)
            bx = (float)e.x;
        if (e.y < by)
            by = (float)e.y;
        if (e.x + e.width > bx + bw)
            bw += (float)e.width;
        if (e.y + e.height > by + bh)
            bh += (float)e.height;
    }
    bx -= 8.0f;
    by -= 8.0f;
    bw += 16.0f;
    bh += 16.0f;
    if (!gTextPolyDrawer)
        return;
    u32 alpha = colour >> 24;
    if (alpha > 0x88)
        alpha = 0x88;
    STextPoly poly = {};
    poly.x = bx;
    poly.y = by;
    poly.width = bw;
    poly.height = bh;
    poly.u1 = poly.v1 = 1.0f;
    poly.colour = alpha << 24;
    poly.alignX = poly.alignY = 1;
    poly.texture = nullptr;
    gTextPolyDrawer->drawPoly(poly);
}

void CGame::renderMessages()
{
    float a, r, g, b;
    CMini3D::getARGB(&a, &r, &g, &b);
    int left = getSafeAreaBorderX();
    int top = getSafeAreaBorderY();
    int width = getSafeAreaSizeX();
    int height = getSafeAreaSizeY();
    for (const SMessageSlot& m : messages) {
        if (m.timeLeft <= 0.0f || !m.text[0] || !m.font)
            continue;
        CTaggedTextParser parser;
        parser.setFont(m.font);
        parser.setColor(m.colour);
        parser.setOpacity(m.timeLeft < 1.0f ? m.timeLeft : 1.0f);
        int anchorX, wrap;
        ETextAlignX align = m.align;
        if (m.x < 0.0f) {
            anchorX = left + width / 2;
            wrap = width;
            align = eTextAlignX_Center;
        } else {
            anchorX = left + (int)(m.x * width / 640.0f);
            if (m.maxWidth > 0.0f)
                wrap = (int)m.maxWidth;
            else if (align == eTextAlignX_Left)
                wrap = left + width - anchorX;
            else if (align == eTextAlignX_Right)
                wrap = anchorX - left;
            else
                wrap = width;
        }
        int anchorY = m.y < 0.0f ? top + (int)(0.75f * height) : top + (int)(m.y * height / 480.0f);
        float previousScale = m.font->getScale();
        m.font->setScale(previousScale * m.scale);
        DynamicString error;
        if (parser.parse(m.text, wrap, error)) {
            parser.position(anchorX, anchorY, 0, align, eTextAlignY_Top);
            if (m.boxed)
                drawMessageBox(parser, left + width, top + height, m.colour);
            parser.render();
        }
        m.font->setScale(previousScale);
    }
    CMini3D::setARGB(a, r, g, b);
}

// ---- Fonts ------------------------------------------------------------------------------

// Every game font is a bitmap font, "<name>.fnt" in "data". A font baked
// from a face keeps the face's own space; one without a space glyph gets a
// space of 10 pixels.
ITextFont* CGame::loadFont(const char* name)
{
    char fileName[256];
    snprintf(fileName, sizeof fileName, "%s.fnt", name);
    CBitFont* font = new (std::nothrow) CBitFont;
    if (!font)
        GTFO("Could not allocate memory for font %s.", fileName);
    DynamicString error;
    CStrList warnings;
    if (!font->loadFnt(fileName, error, warnings))
        GTFO("Could not load font %s.", fileName);
    // Forcing 10 pixels onto a face whose space is narrower (the 12-pixel
    // game font's is 4) opens every gap between words to two and a half
    // spaces.
    if (!font->getCharInfo(" "))
        font->setSpaceWidth(10);
    return font;
}

// The fonts the game loads are bitmap fonts.
static CBitFont* bitFont(ITextFont* font)
{
    return static_cast<CBitFont*>(font);
}

void CGame::initFonts()
{
    gTitleFont = loadFont(kTitleFontName);
    gHudFont = loadFont(kHudFontName);
    gMediumFont = gTitleFont;
    gSmallFont = loadFont(kSmallFontName);
    gDebugFont = loadFont(kDebugFontName);
    gMatrixFont = loadFont(kMatrixFontName);
    gRuvuFont = loadFont(kRuvuFontName);
    bitFont(gRuvuFont)->cacheUngracefully();
    CSign::matrixFont = bitFont(gMatrixFont);
    gEdFont = gDebugFont;
    gTextPolyDrawer = &gHUDTextPolyDrawer;
    scaleFontsToScreenResolution();
    resetMessages();
}

void CGame::killFonts()
{
    ITextFont** owned[] = { &gTitleFont, &gHudFont, &gSmallFont, &gDebugFont, &gMatrixFont, &gRuvuFont };
    for (ITextFont** f : owned) {
        delete *f;
        *f = nullptr;
    }
    gMediumFont = nullptr;
    CSign::matrixFont = nullptr;
    gEdFont = nullptr;
    gTextPolyDrawer = nullptr;
    for (SMessageSlot& m : messages)
        m.font = nullptr;
}

void CGame::cacheFonts()
{
    ITextFont* fonts[] = { gTitleFont, gHudFont, gMediumFont, gSmallFont, gMatrixFont, gDebugFont, gRuvuFont };
    for (ITextFont* f : fonts)
        if (f)
            bitFont(f)->cacheUngracefully();
    scaleFontsToScreenResolution();
}

void CGame::scaleFontsToScreenResolution()
{
    float byHeight = PIXY / 360.0f;
    float byWidth = PIXX / 640.0f;
    gFontScale = byHeight < byWidth ? byHeight : byWidth;
    ITextFont* fonts[] = { gTitleFont, gHudFont, gSmallFont, gDebugFont, gMatrixFont, gRuvuFont };
    for (ITextFont* f : fonts)
        if (f)
            f->setScale(gFontScale);
}

// ---- Performance meters ------------------------------------------------------------------

void CGame::renderPerformanceMeters()
{
    if (!renderPerformanceMeterFlag || !gDebugFont)
        return;
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    float previousScale = gDebugFont->getScale();
    gDebugFont->setScale(1.3f);
    int boxWidth = (int)((x2 - x1) / 3.0f);
    int boxHeight = (int)(gDebugFont->getNominalHeight() * gDebugFont->getScale() + 4.0f);
    int x = (int)x1 + getSafeAreaBorderX();
    int y = (int)y1 + getSafeAreaBorderY();
    float seconds = unscaledFrameTime;
    struct SMeter {
        float value, limit;
        char label[64];
    } meters[3];
    meters[0] = { seconds, 0.033783782f, "" };
    snprintf(meters[0].label, sizeof meters[0].label, "Time: %.1fms (%.2f FPS)", 1000.0f * seconds,
             seconds > 0.0f ? 1.0f / seconds : 0.0f);
    meters[1] = { (float)CMini3D::stats[1], 250000.0f, "" };
    snprintf(meters[1].label, sizeof meters[1].label, "Vert: %d", (int)CMini3D::stats[1]);
    meters[2] = { (float)CMini3D::stats[0], 130000.0f, "" };
    snprintf(meters[2].label, sizeof meters[2].label, "Poly: %d", (int)CMini3D::stats[0]);
    for (const SMeter& m : meters) {
        float a, r, g, b;
        CMini3D::getARGB(&a, &r, &g, &b);
        CMini3D::setARGB(0xFF000000u);
        CMini3D::boxFill(x, y, x + boxWidth, y + boxHeight);
        float share = m.value / m.limit;
        share = share < 0.0f ? 0.0f : share > 1.0f ? 1.0f : share;
        CMini3D::setARGB(m.value >= m.limit ? 0xFFB00000u : 0xFF00B000u);
        CMini3D::boxFill(x, y, x + (int)(share * boxWidth), y + boxHeight);
        CMini3D::setARGB(0xFF000000u);
        CMini3D::boxOutline(x, y, x + boxWidth, y + boxHeight);
        CMini3D::setARGB(a, r, g, b);
        gDebugFont->drawText(x + 2, y + 1, 0xFFFFFFFF, 0xFF000000, m.label);
        y += boxHeight + 3;
    }
    gDebugFont->setScale(previousScale);
}

// ---- The load screen ---------------------------------------------------------------------

// Names the record and caches its texture. A record already bound to that
// texture is left as it is: every step of a load caches these again, and
// needs no fresh look-up in the cache each time.
static bool cacheLoadScreenTexture(textureStruct& record, const char* name, CStrList& errors, CStrList& warnings)
{
    textureStruct named;
    named.setName(name);
    if (strcmp(record.name, named.name) == 0 && CMini3D::isTextureInCache(&record))
        return true;
    record = named;
    return CMini3D::cacheTexture(&record, errors, warnings);
}

bool CGame::cacheLoadScreenTextures(CStrList& errors, CStrList& warnings)
{
    bool ok = cacheLoadScreenTexture(loadScreenBackground, "ui\\Interface\\LoadingScreen.tga", errors, warnings);
    // The load screen's thread may write with the game font as well: its
    // pages come back with the pictures after a reset of the cache.
    if (gRuvuFont && !bitFont(gRuvuFont)->isCached())
        bitFont(gRuvuFont)->cacheUngracefully();
    for (int i = 0; i < kLoadScreenPictures; i++) {
        char name[64];
        snprintf(name, sizeof name, "ui\\Interface\\LoadingSeq\\load_000%i.%s", i, "tga");
        if (!cacheLoadScreenTexture(loadScreenPictures[i], name, errors, warnings))
            ok = false;
    }
    return ok;
}

void CGame::enableWiiThreadedLoadScreen()
{
    // A disc without the pictures still loads its levels: the thread then
    // has nothing to draw.
    CStrList errors, warnings;
    cacheLoadScreenTextures(errors, warnings);
    loadScreenPicture = 0;
    loadScreenPictureTime = getTime();
    loadScreenOnTime = loadScreenPictureTime;
    loadScreenDrawn = false;
    wiiHBMThreadloadingScreen = true;
}

void CGame::updateLevelIndicator(const char*)
{
    // Loads that run before the game's start-up made the texture cache
    // (tools and tests that load packages alone) have no load screen.
    if (getTextureCacheSlotCount() == 0)
        return;
    CStrList errors, warnings;
    cacheLoadScreenTextures(errors, warnings);
    // The screen shows once the load has lasted kLoadScreenDelaySeconds and
    // then moves on between its steps, at most every kLoadScreenFrameSeconds.
    const u32 now = getTime();
    const bool due = loadScreenDrawn
                         ? (float)(now - loadScreenDrawTime) >= kLoadScreenFrameSeconds * kClockUnitsPerSecond
                         : (float)(now - loadScreenOnTime) >= kLoadScreenDelaySeconds * kClockUnitsPerSecond;
    if (wiiHBMThreadloadingScreen && due && drawThreadedLoadScreen()) {
        loadScreenDrawn = true;
        loadScreenDrawTime = now;
    }
}

bool CGame::drawThreadedLoadScreen()
{
    const u32 now = getTime();
    if ((float)(now - loadScreenPictureTime) >= kLoadScreenPictureSeconds * kClockUnitsPerSecond) {
        loadScreenPictureTime = now;
        loadScreenPicture = (loadScreenPicture + 1) % kLoadScreenPictures;
    }
    textureStruct& picture = loadScreenPictures[loadScreenPicture];
    if (!gRuvuFont || !CMini3D::isTextureInCache(&loadScreenBackground) || !CMini3D::isTextureInCache(&picture))
        return false;
    renderLoadScreenAnimated(&loadScreenBackground, &picture);
    CMini3D::toggle();
    return true;
}
