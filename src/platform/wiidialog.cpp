/*
 * Runs a modal message screen in a loop of its own: move the highlight, draw, show the frame,
 * wait, then look for the confirm button. Input comes from the press latches in gController, which
 * are cleared as they are read, so one press counts once. The wrapped text and the choices share
 * one message array. The extension settings changed for the dialog are put back on the way out, so
 * the loop has to be left by break and not by return.
 */
#include "platform/wiidialog.h"

#include <stdio.h>

#include <new>

#include "core/memory/gtfo.h"
#include "core/text/strlist.h"
#include "platform/controller.h"
#include "platform/gcflags.h"
#include "platform/gcmessage.h"
#include "platform/romfont.h"
#include "platform/screendraw.h"
#include "platform/system.h"
#include "platform/wiimu.h"

namespace {

enum {
    kButtonUp = 8,
    kButtonDown = 9,
    kButtonClassicUp = 20,
    kButtonClassicDown = 21,
    kButtonConfirm = 28,
};

// Takes the button's press latch on one record, or on any for -1 (and for a
// record number out of range, which would otherwise leave no way out).
bool pressed(int controller, int button)
{
    if (controller < 0 || controller >= kMaxControllers)
        return wasButtonPressedOnAnyController(button, nullptr);
    SController& r = gController[controller];
    bool was = r.pressed[button] != 0;
    r.pressed[button] = 0;
    return was;
}

// Either button, the second read only when the first was not pressed.
bool pressedEither(int controller, int first, int second)
{
    // When the first button was pressed, the second one's latch stays set and can still count on a
    // later pass.
    return pressed(controller, first) || pressed(controller, second);
}

} // namespace

int wiiRunDialog(const char* text, const char* choice1, const char* choice2, const char* choice3,
                 int controller, int selection)
{
    // Nunchuk and classic controller input both count while the dialog is up.
    s32 savedExtensions[kMaxControllers];
    for (int i = 0; i < kMaxControllers; i++) {
        savedExtensions[i] = gController[i].acceptedExtension;
        gController[i].acceptedExtension = eAcceptEither;
    }

    CStrList lines;
    // On a screen 640 wide a line may take about 540 (0.844 * 640).
    wrapText(text, lines, 0.844f * gScreenDraw.width());
    if (lines.n() == 0)
        GTFO("Empty message passed to wiiRunDialog");
    const int lineCount = lines.n();
    // The text fills the first lineCount slots and the choices the last three: with 4 lines,
    // choice2 sits in slot 5.
    CMessage* messages = new (std::nothrow) CMessage[lineCount + 3];
    if (!messages)
        GTFO("Out of memory!");
    for (int i = 0; i < lineCount; i++)
        messages[i].setText(lines[i]);
    const char* choices[3] = { choice1, choice2, choice3 };
    for (int j = 0; j < 3; j++)
        messages[lineCount + j].setText(choices[j]);
    char glyph[8];
    snprintf(glyph, sizeof glyph, "%s", kWiiAButton);
    CMessage confirmGlyph;
    confirmGlyph.setText(glyph);

    CROMFont& font = *gROMFont;
    font.scale = 1.0f;
    font.shadowColour = 0;
    gScreenDraw.reset();

    const int last = choice3 ? 2 : 1;
    const float width = (float)gScreenDraw.width(), height = (float)gScreenDraw.height();
    for (;;) {
        // The index is tested before the buttons, because reading a button uses up its press. With
        // last = 2 and selection = 2, this test stops before it reads Down, so the press is still
        // there for the fourth branch, which wraps to 0.
        if (choice1 && selection < last && pressedEither(controller, kButtonDown, kButtonClassicDown)) {
            debounceAllControls();
            selection++;
        } else if (selection > 0 && pressedEither(controller, kButtonUp, kButtonClassicUp)) {
            debounceAllControls();
            selection--;
        } else if (selection == 0 && pressedEither(controller, kButtonUp, kButtonClassicUp)) {
            selection = last;
        } else if (choice1 && selection == last && pressedEither(controller, kButtonDown, kButtonClassicDown)) {
            selection = 0;
        }

        gScreenDraw.clear();
        font.colour = 0xFFFFFFFF;
        const float lineHeight = font.lineHeight();
        font.drawString(0.08f * width, height - lineHeight - 0.1f * height, confirmGlyph.text);
        // The centred block has lineCount + 4 rows: the text, one empty row and three choice rows,
        // counted even without a choice3. With 2 lines it is 6 rows high and the choices stand in
        // rows 3, 4 and 5.
        const float top = (height - lineHeight * (lineCount + 4)) / 2.0f;
        for (int i = 0; i < lineCount; i++)
            font.drawStringC(0.5f * width, top + lineHeight * i, messages[i].text);
        for (int j = 0; j < 3; j++) {
            const CMessage& choice = messages[lineCount + j];
            if (!choice.text)
                continue;
            font.colour = j == selection ? kDialogHighlightColour : kDialogChoiceColour;
            font.drawStringC(0.5f * width, top + lineHeight * (lineCount + j + 1), choice.text);
        }
        font.colour = 0xFFFFFFFF;
        gScreenDraw.flip();
        sleepThread(0.01);
        waitForHomeButtonThreadIdle();

        // Confirm is read after the drawing, so the answer is the choice that was highlighted on
        // the frame just shown.
        if (pressed(controller, kButtonConfirm))
            break;
    }

    delete[] messages;
    for (int i = 0; i < kMaxControllers; i++)
        gController[i].acceptedExtension = savedExtensions[i];
    debounceAllControls();
    enableWiiHomeButtonThreaded = true;
    return selection;
}

int runStorageDialog(const char* text, const char* choice1, const char* choice2)
{
    return wiiRunDialog(text, choice1, choice2, nullptr, -1, 0);
}
