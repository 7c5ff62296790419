// The ruvu HUD: the one message window of the ruvu game, a text with up to
// nine options to choose from with up and down, or with the A-button prompt.
// The pose room, the board's operations check and the halls show their
// dialogues in it; they read the chosen option and the A button themselves.
//
// The HUD's other windows and pictures arrive with the user interface; this
// is the dialogue window they build on.
#pragma once

#include <initializer_list>

#include "core/text/woxstring.h"

class CRoomGameplay;
class CStrList;

enum ERuvuMSGType {
    eRuvuMSGDialogue = 0,   // a line, or a question with yes and no
    eRuvuMSGPoseRoom = 1,   // the pose room's dialogues
    eRuvuMSGDoorList = 2,   // the guide's list of doors
};

class CRuvuHUD {
public:
    enum { kMaxTexts = 10, kMaxOptions = kMaxTexts - 1 };

    static CRuvuHUD* Create();
    static void Destroy();
    static CRuvuHUD* GetInstance() { return instance; }
    // Shows the HUD's pictures of a state; -1 hides them. The dialogue
    // window is the HUD's only part so far, so there is nothing to switch.
    static void SetHUD(int state) {}

    void init(CRoomGameplay* room) { this->room = room; }
    bool cache() { return true; }
    // Up and down move the selection through the open window's options;
    // the presses are consumed.
    void processInput();
    // Draws the open window over the frame.
    void renderHUD();

    // With a non-null first text, shows a window of that type: the first
    // text is the message, the further non-null ones the options (one
    // beginning "#" is preselected and shown without it). showA shows the A
    // prompt when there are no options. The same texts again leave the
    // window and its selection alone; other options put the selection back
    // to 0 (or the preselected one). A null first text closes the window.
    void DisplayMessage(ERuvuMSGType type, const char* const texts[kMaxTexts], bool showA);
    void DisplayMessage(ERuvuMSGType type, std::initializer_list<const char*> texts, bool showA);
    // The default type, eRuvuMSGPoseRoom.
    void DisplayMessage(std::initializer_list<const char*> texts, bool showA);
    void DisplayMessage(const char* text, const CStrList& options, bool showA);
    // Closes the window (every text null).
    void HideMessage();
    void DisplayAButton(bool show) { aButtonShown = show; }

    bool isMessageOpen() const { return open; }
    ERuvuMSGType getMessageType() const { return type; }
    const char* getMessageText() const { return message; }
    const char* getOption(int i) const { return i >= 0 && i < optionCount ? (const char*)options[i] : ""; }
    int buttonCount() const { return open ? optionCount : 0; }
    int GetSelectedMSGOption() const { return selection; }
    bool isAButtonShown() const { return aButtonShown || (open && showAPrompt && optionCount == 0); }

private:
    CRuvuHUD() {}

    static CRuvuHUD* instance;
    CRoomGameplay* room = nullptr;
    bool open = false;
    ERuvuMSGType type = eRuvuMSGPoseRoom;
    DynamicString message;
    DynamicString options[kMaxOptions];
    int optionCount = 0;
    int selection = 0;
    bool showAPrompt = false;
    bool aButtonShown = false;
};
