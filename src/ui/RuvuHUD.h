// The ruvu HUD's message window: one window at a time, holding a message and
// up to nine options, one of them selected, or an A-button prompt. The pose
// room, the halls and the entrance show their dialogue lines, questions and
// menus in it; the player moves the selection up and down with the
// controller's directions. The HUD's other elements (the pose room's
// feedback panels, icons and notices) grow on this class.
#pragma once

#include "core/text/woxstring.h"

class CRoomGameplay;
class CStrList;

// The window's kind: a dialogue line or a yes/no question (0), the pose
// room's dialogues (1), a list such as the guide's doors (2).
enum ERuvuMSGType {
    eRuvuMSGDialogue = 0,
    eRuvuMSGRoom = 1,
    eRuvuMSGList = 2,
};

class CRuvuHUD {
public:
    enum {
        kMaxTexts = 10,   // the message and nine options
        kButtonUp = 8,    // the controller's up and down buttons
        kButtonDown = 9,
    };

    // Makes the one HUD (null when it exists already or memory runs out).
    static CRuvuHUD* Create();
    static void Destroy();
    static CRuvuHUD* GetInstance() { return instance; }

    void init(CRoomGameplay* room) { roomGameplay = room; }
    bool cache() { return true; }
    // Player 0's up and down move the selection of an open window with
    // options (consuming the press); it stops at the ends.
    void processInput();
    // The open window over the frame.
    void renderHUD();

    // texts[0] is the message and the further non-null texts the options, in
    // order (a leading "#" preselects an option and is not shown); a null
    // message closes the window. The same texts again leave the window and
    // its selection as they are; other options select the first (or the
    // preselected) one. showA shows the A prompt when there are no options.
    void DisplayMessage(ERuvuMSGType type, const char* const texts[kMaxTexts], bool showA);
    void DisplayMessage(const char* const texts[kMaxTexts], bool showA) { DisplayMessage(eRuvuMSGRoom, texts, showA); }
    void DisplayMessage(const char* text, const CStrList& options, bool showA);
    // Closes the window (every text null, the A prompt flag on).
    void hideMessage();
    void DisplayAButton(bool show) { showAButton = show; }

    // The number of options of the open window; 0 when none is open.
    int buttonCount() const { return open ? optionCount : 0; }
    // The selected option's index; -1 without an open window with options.
    int GetSelectedMSGOption() const { return open && optionCount > 0 ? selected : -1; }
    bool isMessageOpen() const { return open; }
    ERuvuMSGType getMessageType() const { return type; }
    // The message (0) and the options (1 on), as shown; "" past the last.
    const char* getText(int i) const { return i >= 0 && i <= optionCount ? (const char*)texts[i] : ""; }
    bool isAButtonShown() const { return showAButton; }

private:
    CRuvuHUD() = default;

    static CRuvuHUD* instance;

    CRoomGameplay* roomGameplay = nullptr;
    bool open = false;
    ERuvuMSGType type = eRuvuMSGRoom;
    DynamicString texts[kMaxTexts];
    int optionCount = 0;
    int selected = 0;
    bool showAButton = true;
};
