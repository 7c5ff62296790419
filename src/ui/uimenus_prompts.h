// The modal prompts of the coded screens. CDialogMenu shows a notice or asks
// a question in a frame over the screen and runs its own frame loop until it
// is answered; CGetInputMenu waits for one controller button, one axis or
// one key and reports which. While a prompt runs the menu controller draws
// it as its dialog, over the screen on top.
#pragma once

#include "ui/uimenus_coded.h"

class CDialogMenu : public CMenu {
public:
    enum EDialogType {
        eDialogNotice = 0,     // no answer lines: any of confirm, cancel or the menu button closes it
        eDialogOk = 1,         // an "OK" line
        eDialogQuestion = 2,   // "OK" and "Cancel"; up and down choose
    };
    // What show answers.
    enum {
        eAnswerCaptured = 9,   // CGetInputMenu: an input was captured
        eAnswerYes = 11,
        eAnswerNo = 12,
    };
    enum { kMaxLines = 3, kLineSize = 64 };

    // The texts are kept, not copied; either may be null.
    CDialogMenu(int type, const char* title, const char* text);
    ~CDialogMenu() override;
    // The body wrapped into at most three lines of half the safe area's
    // width, the title in the heading colour, the answer lines.
    void init() override;
    void layout() override;
    // The frame, the title, the body and the answer lines, the chosen one
    // in its selected look; drawn in every mode of the game.
    void render() override;
    int processInput() override;
    // init, then frames (the frame time, the game's keys, processInput, the
    // whole screen drawn) until processInput answers; its answer. When the
    // program is to quit meanwhile: eAnswerNo.
    virtual int show();

    // A fresh dialog of the type, installed as the controller's dialog,
    // shown and destroyed: true when it was answered yes. A type outside
    // 0 to 2 could never be answered: false at once.
    static bool prompt(int type, const char* title, const char* text, bool defaultAnswer);

    int getDialogType() const { return dialogType; }
    int getLineCount() const { return lineCount; }
    const char* getLine(int i) const { return lines[i].getText(); }
    bool getAnswer() const { return answer; }
    void setAnswer(bool yes) { answer = yes; }

    int dialogType;
    const char* titleText;
    const char* bodyText;
    int lineCount;
    bool answer;   // "OK" is chosen (questions)
    CMenuFrame frame;
    CTextItem okLine;
    CTextItem cancelLine;
    CTextItem lines[kMaxLines];
};

class CGetInputMenu : public CDialogMenu {
public:
    enum EInputType {
        eInputButton = 0,   // a button of player 0's controller, 0 to 47
        eInputAxis = 1,     // an axis beyond 0.75 either way, 0 to 24
        eInputKey = 2,      // a key code, 0 to 599 (never cancel, 1)
    };

    CGetInputMenu(int type, const char* title, const char* text);
    ~CGetInputMenu() override;
    // One input captures it and answers eAnswerCaptured once player 0's
    // controller is idle again; two at once capture nothing (0).
    int processInput() override;

    int getCaptured() const { return captured; }
    int getInputType() const { return inputType; }

    // One step of the wait for an idle controller: by default the controls
    // are polled and, while the controller is still in use, one frame of
    // the screen is drawn so that time goes on.
    static void (*idleWaitStep)();

    int inputType;
    int captured;   // -1 none
};
