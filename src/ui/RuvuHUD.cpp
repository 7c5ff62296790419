#include "ui/RuvuHUD.h"

#include <string.h>

#include <new>

#include "core/text/strlist.h"
#include "core/text/tagged_text.h"
#include "core/text/text_font.h"
#include "game/game.h"
#include "platform/controller.h"
#include "render/resources/mini3d.h"

CRuvuHUD* CRuvuHUD::instance;

namespace {

const u32 kWindowColour = 0xB0102040;
const u32 kFrameColour = 0xFFE0C060;
const u32 kTextColour = 0xFFFFFFFF;
const u32 kOptionColour = 0xFFB0B0B0;
const u32 kSelectedColour = 0xFFFFE040;
const int kPadding = 12;

void fillBox(float x, float y, float w, float h, u32 colour)
{
    if (!gTextPolyDrawer)
        return;
    STextPoly poly = {};
    poly.x = x;
    poly.y = y;
    poly.width = w;
    poly.height = h;
    poly.u1 = poly.v1 = 1.0f;
    poly.colour = colour;
    poly.alignX = poly.alignY = 1;
    gTextPolyDrawer->drawPoly(poly);
}

// Draws the text wrapped to the width at (x, y); its height in pixels.
int drawText(const char* text, int x, int y, int width, u32 colour, ETextAlignX align)
{
    if (!gRuvuFont || !text || !text[0])
        return 0;
    CTaggedTextParser parser;
    parser.setFont(gRuvuFont);
    parser.setColor(colour);
    DynamicString error;
    if (!parser.parse(text, width, error))
        return 0;
    parser.position(x, y, width, align, eTextAlignY_Top);
    parser.render();
    return parser.getHeight();
}

// Whether the option texts equal the shown ones (a leading "#" ignored).
bool sameText(const String& shown, const char* text)
{
    if (text && text[0] == '#')
        text++;
    return strcmp(shown, text ? text : "") == 0;
}

} // namespace

CRuvuHUD* CRuvuHUD::Create()
{
    if (instance)
        return nullptr;
    instance = new (std::nothrow) CRuvuHUD;
    return instance;
}

void CRuvuHUD::Destroy()
{
    delete instance;
    instance = nullptr;
}

void CRuvuHUD::DisplayMessage(ERuvuMSGType messageType, const char* const newTexts[kMaxTexts], bool showA)
{
    showAButton = showA;
    if (!newTexts[0]) {
        open = false;
        optionCount = 0;
        selected = 0;
        for (DynamicString& t : texts)
            t.empty();
        return;
    }
    int count = 0;
    for (int i = 1; i < kMaxTexts; i++)
        if (newTexts[i])
            count++;
    bool same = open && type == messageType && count == optionCount && sameText(texts[0], newTexts[0]);
    for (int i = 1, o = 1; same && i < kMaxTexts; i++)
        if (newTexts[i])
            same = sameText(texts[o++], newTexts[i]);
    if (same)
        return;
    const bool sameOptions = open && count == optionCount && [&] {
        for (int i = 1, o = 1; i < kMaxTexts; i++)
            if (newTexts[i] && !sameText(texts[o++], newTexts[i]))
                return false;
        return true;
    }();
    open = true;
    type = messageType;
    texts[0] = newTexts[0];
    optionCount = 0;
    int preselected = -1;
    for (int i = 1; i < kMaxTexts; i++) {
        const char* option = newTexts[i];
        if (!option)
            continue;
        if (option[0] == '#') {
            option++;
            if (preselected < 0)
                preselected = optionCount;
        }
        texts[++optionCount] = option;
    }
    for (int i = optionCount + 1; i < kMaxTexts; i++)
        texts[i].empty();
    if (!sameOptions)
        selected = preselected >= 0 ? preselected : 0;
}

void CRuvuHUD::DisplayMessage(const char* text, const CStrList& options, bool showA)
{
    const char* list[kMaxTexts] = { text };
    for (int i = 0; i < options.n() && i + 1 < kMaxTexts; i++)
        list[i + 1] = options[i];
    DisplayMessage(eRuvuMSGRoom, list, showA);
}

void CRuvuHUD::hideMessage()
{
    const char* none[kMaxTexts] = {};
    DisplayMessage(eRuvuMSGRoom, none, true);
}

void CRuvuHUD::processInput()
{
    if (!open || optionCount == 0 || !gGame)
        return;
    SController* c = gGame->getPlayerPhysicalController(0);
    if (!c)
        return;
    if (c->pressed[kButtonUp]) {
        c->pressed[kButtonUp] = 0;
        if (selected > 0)
            selected--;
    }
    if (c->pressed[kButtonDown]) {
        c->pressed[kButtonDown] = 0;
        if (selected < optionCount - 1)
            selected++;
    }
}

void CRuvuHUD::renderHUD()
{
    if (!open || !gGame)
        return;
    const int left = gGame->getSafeAreaBorderX();
    const int top = gGame->getSafeAreaBorderY();
    const int width = gGame->getSafeAreaSizeX();
    const int height = gGame->getSafeAreaSizeY();
    // A list sits in the middle of the screen, every other window along
    // the bottom of the safe area.
    const int boxWidth = type == eRuvuMSGList ? width * 3 / 5 : width - 2 * kPadding;
    const int boxX = left + (width - boxWidth) / 2;
    const int textWidth = boxWidth - 2 * kPadding;
    const int lineHeight = gRuvuFont ? gRuvuFont->getNominalHeight() + 4 : 20;
    int contentHeight = lineHeight * (optionCount + 2) + kPadding;
    if (type != eRuvuMSGList && contentHeight < height / 4)
        contentHeight = height / 4;
    const int boxY = type == eRuvuMSGList ? top + (height - contentHeight) / 2 : top + height - contentHeight;

    fillBox((float)boxX - 2, (float)boxY - 2, (float)boxWidth + 4, (float)contentHeight + 4, kFrameColour);
    fillBox((float)boxX, (float)boxY, (float)boxWidth, (float)contentHeight, kWindowColour);
    int y = boxY + kPadding;
    y += drawText(texts[0], boxX + kPadding, y, textWidth, kTextColour, eTextAlignX_Left) + lineHeight / 2;
    for (int i = 0; i < optionCount; i++) {
        const bool chosen = i == selected;
        if (chosen)
            fillBox((float)boxX + kPadding / 2, (float)y - 2, (float)boxWidth - kPadding, (float)lineHeight,
                    0x60FFE040);
        const int h = drawText(texts[i + 1], boxX + 2 * kPadding, y, textWidth - kPadding,
                               chosen ? kSelectedColour : kOptionColour, eTextAlignX_Left);
        y += h > 0 ? h : lineHeight;
    }
    if (showAButton && optionCount == 0)
        drawText("(A)", boxX + boxWidth - 4 * kPadding, boxY + contentHeight - kPadding - lineHeight, 3 * kPadding,
                 kSelectedColour, eTextAlignX_Left);
}
