/*
 * Keeps one message window's type, texts and selection in a single shared object and draws them on
 * request. The DisplayMessage overloads and HideMessage all end in the array version, which alone
 * opens, changes or closes the window. processInput then moves the selection with controller 0,
 * and renderHUD paints from the same fields without changing them. Repeating a call with the same
 * options keeps the selection, so a caller may show its message again every frame.
 */
#include "ui/RuvuHUD.h"

#include <string.h>

#include <new>

#include "core/text/strlist.h"
#include "core/text/tagged_text.h"
#include "core/text/text_font.h"
#include "platform/controller.h"
#include "platform/gx/apidll_table.h"

CRuvuHUD* CRuvuHUD::instance;

namespace {

enum {
    kButtonUp = 8,
    kButtonDown = 9,
};

const u32 kWindowColour = 0xB0102030;
const u32 kTextColour = 0xFFFFFFFF;
const u32 kOptionColour = 0xFFA0B0C0;
const u32 kSelectedColour = 0xFFFFD040;

void drawBox(float x, float y, float width, float height, u32 colour)
{
    if (!gTextPolyDrawer)
        return;
    STextPoly poly = {};
    poly.x = x;
    poly.y = y;
    poly.width = width;
    poly.height = height;
    poly.u1 = poly.v1 = 1.0f;
    poly.colour = colour;
    poly.alignX = poly.alignY = 1;
    gTextPolyDrawer->drawPoly(poly);
}

// Draws one line of text at (x, y); answers its height in pixels.
int drawLine(const char* text, int x, int y, int width, u32 colour)
{
    if (!gTitleFont)
        return 0;
    CTaggedTextParser parser;
    parser.setFont(gTitleFont);
    parser.setColor(colour);
    DynamicString error;
    // A missing font or a text that does not parse gives height 0, so the caller moves down only
    // by its own gap.
    if (!parser.parse(text, width, error))
        return 0;
    parser.position(x, y, 0, eTextAlignX_Left, eTextAlignY_Top);
    parser.render();
    return parser.getHeight();
}

} // namespace

// Makes the object on the first call and returns the same one afterwards. The result is null when
// the allocation fails, and a later call then tries again.
CRuvuHUD* CRuvuHUD::Create()
{
    if (!instance)
        instance = new (std::nothrow) CRuvuHUD;
    return instance;
}

// Pointers obtained earlier are invalid after this; clearing instance lets a later Create make a
// new object.
void CRuvuHUD::Destroy()
{
    delete instance;
    instance = nullptr;
}

void CRuvuHUD::DisplayMessage(ERuvuMSGType newType, const char* const texts[kMaxTexts], bool showA)
{
    if (!texts[0]) {
        open = false;
        message = "";
        for (DynamicString& o : options)
            o = "";
        optionCount = 0;
        selection = 0;
        showAPrompt = false;
        return;
    }
    // Null texts are skipped, so options are numbered without gaps: "Go?", "Yes", null, "#No"
    // gives option 0 "Yes", option 1 "No" and preselected 1. If several are marked, the last one
    // wins.
    int count = 0;
    int preselected = 0;
    const char* shown[kMaxOptions];
    for (int i = 1; i < kMaxTexts; i++) {
        const char* t = texts[i];
        if (!t)
            continue;
        if (t[0] == '#') {
            preselected = count;
            t++;
        }
        shown[count++] = t;
    }
    bool same = open && newType == type && count == optionCount && strcmp(message, texts[0]) == 0;
    for (int i = 0; same && i < count; i++)
        same = strcmp(options[i], shown[i]) == 0;
    // Set before the early return, so a repeated call with the same texts can still switch the
    // prompt.
    showAPrompt = showA;
    if (same)
        return;
    // A new message or type over unchanged options keeps the selection. A closed window counts as
    // different, so reopening starts at the preselected option.
    const bool sameOptions = open && count == optionCount && [&] {
        for (int i = 0; i < count; i++)
            if (strcmp(options[i], shown[i]) != 0)
                return false;
        return true;
    }();
    open = true;
    type = newType;
    message = texts[0];
    for (int i = 0; i < kMaxOptions; i++)
        options[i] = i < count ? shown[i] : "";
    optionCount = count;
    if (!sameOptions)
        selection = preselected;
}

void CRuvuHUD::DisplayMessage(ERuvuMSGType newType, std::initializer_list<const char*> texts, bool showA)
{
    // Unused slots stay null, so an empty list closes the window; texts past the tenth are
    // dropped.
    const char* all[kMaxTexts] = {};
    int i = 0;
    for (const char* t : texts)
        if (i < kMaxTexts)
            all[i++] = t;
    DisplayMessage(newType, all, showA);
}

void CRuvuHUD::DisplayMessage(std::initializer_list<const char*> texts, bool showA)
{
    DisplayMessage(eRuvuMSGPoseRoom, texts, showA);
}

void CRuvuHUD::DisplayMessage(const char* text, const CStrList& list, bool showA)
{
    const char* all[kMaxTexts] = { text };
    // List entry i goes to slot i + 1 because slot 0 holds the message; entries past the ninth are
    // left out.
    for (int i = 0; i < list.n() && i + 1 < kMaxTexts; i++)
        all[i + 1] = list.get(i);
    DisplayMessage(eRuvuMSGPoseRoom, all, showA);
}

void CRuvuHUD::HideMessage()
{
    const char* none[kMaxTexts] = {};
    DisplayMessage(eRuvuMSGPoseRoom, none, true);
}

void CRuvuHUD::processInput()
{
    if (!open || optionCount == 0)
        return;
    SController& c = gController[0];
    // The press is cleared even when the selection is already at its end, so it cannot act later.
    // The selection stops at both ends and does not wrap.
    if (c.pressed[kButtonUp]) {
        c.pressed[kButtonUp] = 0;
        if (c.buttons[kButtonUp] && selection > 0)
            selection--;
    }
    if (c.pressed[kButtonDown]) {
        c.pressed[kButtonDown] = 0;
        if (c.buttons[kButtonDown] && selection < optionCount - 1)
            selection++;
    }
}

void CRuvuHUD::renderHUD()
{
    if (!open)
        return;
    // The window: the lower part of the picture, over the safe area's margins.
    const float left = 0.08f * PIXX, width = 0.84f * PIXX;
    const float lineHeight = gTitleFont ? gTitleFont->getNominalHeight() * gTitleFont->getScale() : 16.0f;
    const int lines = 1 + optionCount + (isAButtonShown() ? 1 : 0);
    // The extra line leaves room for the margins. With three options, no prompt and no font, 4
    // lines give 5 * (16 + 4) = 100 pixels. The bottom edge is fixed at 0.92 of PIXY, so more
    // lines move the top up.
    const float height = (lines + 1) * (lineHeight + 4.0f);
    const float top = 0.92f * PIXY - height;
    drawBox(left, top, width, height, kWindowColour);
    const int textX = (int)(left + 16.0f), textWidth = (int)(width - 32.0f);
    int y = (int)(top + 8.0f);
    y += drawLine(message, textX, y, textWidth, kTextColour) + 8;
    for (int i = 0; i < optionCount; i++) {
        const bool selected = i == selection;
        if (selected)
            drawBox(left + 8.0f, (float)y - 2.0f, width - 16.0f, lineHeight + 4.0f, 0x60FFD040);
        y += drawLine(options[i], textX + 16, y, textWidth - 16, selected ? kSelectedColour : kOptionColour) + 4;
    }
    if (isAButtonShown())
        drawLine("(A)", (int)(left + width - 56.0f), y, 48, kSelectedColour);
}
