// The modal prompts: a question's answer by the keys of its frames, a
// notice closed by any of its keys, a type that can never be answered, the
// body wrapped to three lines and the frame sized for them, and the capture
// of one button, axis or key.
#include <string>

#include "coded_fixture.h"
#include "game/game.h"
#include "platform/controls.h"
#include "platform/gcrun.h"
#include "render/resources/font.h"
#include "support/input_support.h"
#include "ui/menu.h"
#include "ui/uimenus_prompts.h"

namespace {

using Prompts = CodedMenus;

TEST_F(Prompts, AQuestionIsAnsweredByTheKeysOfItsFrames)
{
    const struct {
        bool byDefault;
        std::vector<std::vector<int>> frames;   // the keys after each frame drawn
        bool yes;
    } kCases[] = {
        { false, { { kKeyConfirm } }, false },
        { false, { { kKeyUp }, { kKeyConfirm } }, true },
        { false, { { kKeyUp, kKeyConfirm } }, true },   // up is read before confirm
        { true, { { kKeyConfirm } }, true },
        { true, { { kKeyDown }, { kKeyMenu } }, false },
        { true, { {}, {}, { kKeyCancel } }, false },
    };
    for (const auto& c : kCases) {
        pressAtFlips(c.frames);
        EXPECT_EQ(c.yes, CDialogMenu::prompt(CDialogMenu::eDialogQuestion, "Quit Game?", "Sure?", c.byDefault))
            << c.byDefault << " " << c.frames.size();
        EXPECT_EQ(nullptr, gMenuController->dialog) << "the prompt takes its dialog away";
        clearInput();
    }
}

TEST_F(Prompts, ANoticeClosesOnAnyOfItsKeysAndATypeBeyondTwoAnswersNo)
{
    for (int key : { kKeyConfirm, kKeyCancel, kKeyMenu }) {
        pressAtFlips({ { key } });
        EXPECT_TRUE(CDialogMenu::prompt(CDialogMenu::eDialogOk, "Flags cleared", "All cleared", false)) << key;
        pressAtFlips({ { key } });
        EXPECT_TRUE(CDialogMenu::prompt(CDialogMenu::eDialogNotice, nullptr, "Wait", false)) << key;
        clearInput();
    }
    // No frame is run: there is no key that could answer it.
    pressAtFlips({});
    EXPECT_FALSE(CDialogMenu::prompt(3, "Odd", "Never answered", true));
    EXPECT_FALSE(CDialogMenu::prompt(-1, "Odd", "Never answered", true));
}

TEST_F(Prompts, TheBodyKeepsThreeLinesAndTheFrameIsSizedForThem)
{
    std::string body;
    for (int i = 0; i < 40; i++)
        body += "Aa aA ";
    const float h = (float)font->lineHeight * font->scale;
    const struct {
        const char* title;
        const char* text;
        int type;
        int lines;
        float height;   // the frame's, in lines
    } kCases[] = {
        { "AAA", body.c_str(), CDialogMenu::eDialogQuestion, 3, 2 + 3 + 2 + 1 },
        { nullptr, "Aa", CDialogMenu::eDialogOk, 1, 1 + 2 },
        { "AAA", nullptr, CDialogMenu::eDialogNotice, 0, 2 + 2 },
    };
    for (const auto& c : kCases) {
        CDialogMenu dialog(c.type, c.title, c.text);
        dialog.init();
        dialog.resize();
        dialog.layout();
        EXPECT_EQ(c.lines, dialog.getLineCount()) << c.lines;
        EXPECT_FLOAT_EQ(c.height * h, dialog.frame.h) << c.lines;
        EXPECT_FLOAT_EQ(0.5f * dialog.safeWidth, dialog.frame.w);
        if (c.lines == 3) {
            EXPECT_STRNE("", dialog.getLine(2));
        }
    }
}

// The wait for an idle controller lets the buttons go at once.
void releaseEverything()
{
    for (SController& c : gController) {
        memset(c.buttons, 0, sizeof c.buttons);
        memset(c.axes, 0, sizeof c.axes);
    }
}

TEST_F(Prompts, OneInputIsCapturedAndTwoAtOnceNothing)
{
    void (*savedStep)() = CGetInputMenu::idleWaitStep;
    CGetInputMenu::idleWaitStep = releaseEverything;
    SController& c = gController[0];
    const struct {
        int type;
        std::vector<int> buttons, keys;
        std::vector<int> axes;
        int answer, captured;
    } kCases[] = {
        { CGetInputMenu::eInputButton, { 3 }, {}, {}, CDialogMenu::eAnswerCaptured, 3 },
        { CGetInputMenu::eInputButton, { 0, 1 }, {}, {}, 0, -1 },
        { CGetInputMenu::eInputAxis, {}, {}, { 9 }, CDialogMenu::eAnswerCaptured, 9 },
        { CGetInputMenu::eInputAxis, {}, {}, { 2, 4 }, 0, -1 },
        { CGetInputMenu::eInputKey, {}, { 30 }, {}, CDialogMenu::eAnswerCaptured, 30 },
        { CGetInputMenu::eInputKey, {}, { kKeyCancel }, {}, 0, -1 },   // cancel is never captured
        { CGetInputMenu::eInputKey, {}, { 30, 31 }, {}, 0, -1 },
        { CGetInputMenu::eInputButton, {}, {}, {}, 0, -1 },
    };
    for (const auto& k : kCases) {
        clearInput();
        c = SController();
        c.type = eControllerRemote;
        for (int b : k.buttons)
            c.buttons[b] = 1;
        for (int a : k.axes)
            c.axes[a] = -0.8f;
        for (int key : k.keys)
            gKey.press(key);
        CGetInputMenu menu(k.type, "Reassign", "Press");
        EXPECT_EQ(k.answer, menu.processInput()) << k.type << " " << k.captured;
        EXPECT_EQ(k.captured, menu.getCaptured()) << k.type;
    }
    // A button held from before is no new press.
    c = SController();
    c.type = eControllerRemote;
    c.buttons[5] = c.prevButtons[5] = 1;
    CGetInputMenu held(CGetInputMenu::eInputButton, nullptr, nullptr);
    EXPECT_EQ(0, held.processInput());
    CGetInputMenu::idleWaitStep = savedStep;
}

TEST_F(Prompts, TheWaitForAnIdleControllerEndsWhenThePowerGoesOff)
{
    void (*savedStep)() = CGetInputMenu::idleWaitStep;
    for (int way = 0; way < 2; way++) {
        // A step that lets nothing go, but the power goes off or the program is to quit.
        CGetInputMenu::idleWaitStep = way == 0 ? [] { shouldPowerOff = true; } : [] { gQuitFlag = true; };
        SController& c = gController[0];
        c.buttons[3] = 1;
        CGetInputMenu menu(CGetInputMenu::eInputButton, nullptr, nullptr);
        EXPECT_EQ(CDialogMenu::eAnswerCaptured, menu.processInput()) << way;
        EXPECT_EQ(3, menu.getCaptured()) << way;
        shouldPowerOff = false;
        gQuitFlag = false;
        c.buttons[3] = 0;
    }
    CGetInputMenu::idleWaitStep = savedStep;
}

} // namespace
