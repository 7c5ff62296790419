/*
 * Runs modal prompts in a nested frame loop, so the caller stays blocked until there is an answer.
 * prompt builds a dialog, hands it to the menu controller for drawing and calls show, which
 * repeats processInput and a full redraw until the result is nonzero or a quit is requested. The
 * input-capturing class replaces only processInput and reuses the same loop, layout and drawing.
 * Zero therefore has to mean "still waiting" in every processInput.
 */
#include "ui/uimenus_prompts.h"

#include <math.h>

#include "gamebase/gamebase.h"
#include "platform/controls.h"
#include "platform/gcrun.h"
#include "platform/wiicont.h"
#include "render/resources/font.h"
#include "render/resources/mini3d.h"
#include "ui/menu.h"
#include "ui/ui_fonts.h"
#include "ui/ui_hooks.h"

namespace {

// The cast is unchecked: the font passed in must really be a CBitFont. A null pointer stays null,
// which init relies on when it tests the font.
CBitFont* bitFont(ITextFont* font)
{
    return static_cast<CBitFont*>(font);
}

// Both blocking loops, in show and in the wait for an idle controller, test this; without it a
// quit or power-off request would hang behind an open prompt.
bool quitting()
{
    return gQuitFlag || shouldPowerOff;
}

void pollUntilIdleStep()
{
    pollControls(false);
    // Idleness is tested again after the poll, so no extra frame is drawn once the controller has
    // been let go.
    SController* c = gMenuGame->playerPhysicalController(0);
    if (c && !c->isIdle() && gMenuController)
        gMenuController->renderScreen();
}

} // namespace

// Called without a null check, so a replacement must be a real function, and it must poll the
// controls or the wait cannot end.
void (*CGetInputMenu::idleWaitStep)() = pollUntilIdleStep;

// ---- CDialogMenu ---------------------------------------------------------------------------

CDialogMenu::CDialogMenu(int typeOfDialog, const char* titleOfDialog, const char* text)
    : dialogType(typeOfDialog), titleText(titleOfDialog), bodyText(text), lineCount(0), answer(false)
{
}

CDialogMenu::~CDialogMenu() {}

void CDialogMenu::init()
{
    resize();
    items.empty();
    for (CTextItem& line : lines)
        line.setText("", eJustifyLeft);
    lineCount = 0;
    if (bodyText) {
        char wrapped[kMaxLines][kLineSize];
        const CBitFont* font = bitFont(gMediumFont);
        // The wrapping width equals the width layout gives each line. Without a font the count is
        // 0 and no body line is drawn.
        lineCount = font ? font->wrapText(bodyText, &wrapped[0][0], kMaxLines, kLineSize, (int)(0.5f * safeWidth)) : 0;
        for (int i = 0; i < lineCount; i++)
            lines[i].setText(wrapped[i], eJustifyCentre);
    }
    if (titleText) {
        setCodedTitle(titleText);
        title.setFont(bitFont(gMediumFont));
        title.justify = eJustifyCentre;
        title.setForegroundColor(kMenuHeadingColour);
    }
    if (dialogType == eDialogOk || dialogType == eDialogQuestion)
        okLine.setText(menuText("OK"), eJustifyCentre);
    if (dialogType == eDialogQuestion)
        cancelLine.setText(menuText("Cancel"), eJustifyCentre);
}

void CDialogMenu::layout()
{
    CMenu::layout();
    const float h = menuFontHeight(gMediumFont);
    const float w = 0.5f * safeWidth;
    // These two line heights cover the gap under the body and the OK line. A question with a title
    // and two body lines gets 2 + 2 + 2 + 1 = 7 heights, exactly what the rows below use up.
    float total = 2.0f * h;
    if (titleText)
        total += 2.0f * h;
    if (bodyText)
        total += h * (float)lineCount;
    if (dialogType == eDialogQuestion)
        total += h;
    frame.setBounds(safeCentreX, safeCentreY, w, total);
    float y = safeCentreY - total / 2.0f;
    if (titleText) {
        title.setBounds(safeCentreX, y, w, h);
        y += 2.0f * h;
    }
    if (bodyText) {
        for (int i = 0; i < lineCount; i++, y += h)
            lines[i].setBounds(safeCentreX, y, w, h);
        y += h;
    }
    if (dialogType == eDialogOk || dialogType == eDialogQuestion) {
        okLine.setBounds(safeCentreX, y, w, h);
        y += h;
    }
    if (dialogType == eDialogQuestion)
        cancelLine.setBounds(safeCentreX, y, w, h);
}

void CDialogMenu::render()
{
    frame.render(false);
    if (titleText)
        title.render(false);
    for (int i = 0; i < lineCount; i++)
        lines[i].render(false);
    if (dialogType == eDialogOk) {
        okLine.renderSelected();
    } else if (dialogType == eDialogQuestion) {
        if (answer) {
            okLine.renderSelected();
            cancelLine.render(false);
        } else {
            okLine.render(false);
            cancelLine.renderSelected();
        }
    }
    // The flush runs in opaque white, then the previous colour is put back so that later drawing
    // is unaffected.
    float a, r, g, b;
    CMini3D::getARGB(&a, &r, &g, &b);
    CMini3D::setARGB(0xFFFFFFFFu);
    flushAllFonts();
    CMini3D::setARGB(a, r, g, b);
}

int CDialogMenu::processInput()
{
    const bool confirm = takeMenuKey(kMenuKeyConfirm);
    const bool cancel = takeMenuKey(kMenuKeyCancel);
    const bool menu = takeMenuKey(kMenuKeyMenu);
    const bool up = takeMenuKey(kMenuKeyUp);
    const bool down = takeMenuKey(kMenuKeyDown);
    switch (dialogType) {
    case eDialogNotice:
    case eDialogOk:
        // Cancel also counts as yes here, since there is nothing to refuse.
        return confirm || cancel || menu ? eAnswerYes : 0;
    case eDialogQuestion:
        // The choice moves before confirm is tested, so up and confirm in one frame answer yes.
        // With up and down together, down wins.
        if (up)
            answer = true;
        if (down)
            answer = false;
        if (confirm || menu)
            return answer ? eAnswerYes : eAnswerNo;
        return cancel ? eAnswerNo : 0;
    default:
        return 0;
    }
}

int CDialogMenu::show()
{
    // A prompt may come up over any screen: its frame's picture is cached
    // here, not in init, which the controller's set-up calls before any disc
    // is read.
    cacheCodedMenuArt();
    init();
    int result = 0;
    while (result == 0) {
        // Quitting answers no, so it never passes for consent.
        if (quitting())
            return eAnswerNo;
        if (gGameBase) {
            gGameBase->computeFrameTime(1024.0f);
            gMenuGame->processKeys();
        }
        result = processInput();
        if (gMenuController)
            gMenuController->renderScreen();
    }
    return result;
}

bool CDialogMenu::prompt(int type, const char* title, const char* text, bool defaultAnswer)
{
    if (type < eDialogNotice || type > eDialogQuestion)
        return false;
    CDialogMenu* dialog = new CDialogMenu(type, title, text);
    // init leaves the answer alone, so this default survives into show.
    dialog->answer = defaultAnswer;
    if (gGameBase)
        gGameBase->initFrameTime();
    // Installed before show, because the loop draws the dialog only through the controller, and
    // removed before the delete so that no dangling pointer remains there.
    if (gMenuController)
        gMenuController->setDialog(dialog);
    menuLog("Prompt '%s'", title ? title : "");
    const int result = dialog->show();
    if (gMenuController)
        gMenuController->setDialog(nullptr);
    delete dialog;
    menuLog("Prompt answered %s", result == eAnswerYes ? "yes" : "no");
    return result == eAnswerYes;
}

// ---- CGetInputMenu -------------------------------------------------------------------------

CGetInputMenu::CGetInputMenu(int type, const char* titleOfDialog, const char* text)
    : CDialogMenu(eDialogNotice, titleOfDialog, text), inputType(type), captured(-1)
{
}

CGetInputMenu::~CGetInputMenu() {}

int CGetInputMenu::processInput()
{
    captured = -1;
    SController* c = gMenuGame->playerPhysicalController(0);
    int found = -1, count = 0;
    switch (inputType) {
    case eInputButton:
        // Only a fresh press counts: a button still held from opening the prompt is ignored.
        if (c)
            for (int b = 0; b < kMaxButtons; b++)
                if (c->buttons[b] && !c->prevButtons[b]) {
                    found = b;
                    count++;
                }
        break;
    case eInputAxis:
        // Unlike buttons, this tests the position, not a change: -0.8 counts, exactly 0.75 does
        // not.
        if (c)
            for (int a = 0; a < kNumAxes; a++)
                if (fabsf(c->axes[a]) > 0.75f) {
                    found = a;
                    count++;
                }
        break;
    case eInputKey:
        for (int key = 0; key < kMaxKeys; key++)
            if (gKey.pressed(key)) {
                found = key;
                count++;
            }
        // The keys that close menus and prompts are never taken.
        if (count == 1 && (found == 347 || found == 348 || found == 349 || found == 69 || found == kMenuKeyCancel))
            return 0;
        break;
    default:
        break;
    }
    // Two inputs at once: nothing this frame.
    if (count > 1)
        return 0;
    // Stored before the wait, whose polling refreshes the controller's state. Buttons 3 and 7
    // pressed together give a count of 2 and have already returned, leaving -1.
    if (count == 1)
        captured = found;
    // The controller is let go before the screen below reads it again.
    while (c && !c->isIdle() && !quitting())
        idleWaitStep();
    // A quit request also ends the wait, and an input captured by then is still reported.
    return captured >= 0 ? eAnswerCaptured : 0;
}
