// The ruvu HUD: the in-game HUD of the pose rooms and halls. It shows one of
// six fixed sets of HUD items (buttons of a dynamic menu over the HUD's
// widget table) and one message at a time, a dialogue window with an
// optional list of options above it that the player steps through with up
// and down. The ruvu game creates it, caches its textures, feeds it input
// and draws it every frame; the rooms, halls, the board check and the guide
// ask their questions with DisplayMessage and read GetSelectedMSGOption.
#pragma once

#include <initializer_list>

#include "core/containers/woxarray.h"
#include "core/text/woxstring.h"
#include "game/hud/Dialogue.h"

class CDynamicMenu;
class CStrList;

// The message window's style (CDialogue::eDlgType).
enum ERuvuMSGType {
    eRuvuMSGDialogue = 0,   // "voice": a line, or a question with yes and no
    eRuvuMSGPoseRoom = 1,   // "info": the pose room's dialogues, the default
    eRuvuMSGDoorList = 2,   // "messageBG": the guide's list of doors
    eRuvuMSGAlert = 3,      // "alert"
    eRuvuMSGOption = 4,     // "Option"
};

// The HUD item sets; -1 shows none.
enum ERuvuHUD {
    eRuvuHUDNone = -1,
    eRuvuHUDSets = 6,
};

class CRuvuHUD {
public:
    enum { kMaxTexts = 10, kMaxOptions = kMaxTexts - 1, kTextWidth = 502 };

    // The new instance, or null when one exists already.
    static CRuvuHUD* Create();
    // False when there was none.
    static bool Destroy();
    static CRuvuHUD* GetInstance() { return m_pInstance; }

    // Places the windows and starts the HUD menu with every item shown.
    void init();
    // The window textures, after the catalogue was emptied.
    void cache();
    // The direction input over the options, and the HUD's keyboard keys.
    void processInput();
    // The HUD menu's items, then the message.
    void renderHUD();
    void renderMessage();
    // Centres the message window with its bottom 2 % of the window's height
    // plus 16 pixels above the bottom, and the option list right above it.
    void InitializeHUD();

    // Shows the HUD items of a set (0-5); -1 hides them all. The next
    // message starts its selection afresh.
    void SetHUD(int state);
    int getHUDState() const { return hudState; }

    // A null message closes what is shown (the answer stays); otherwise shows
    // it in a window of the type's style with the non-null options in a list
    // above it (an option beginning "#" is selected and shown without it).
    // showA shows the A mark on a window without options. The selection
    // survives a new message with as many strings of which at least one is
    // the same at the same place.
    void DisplayMessage(ERuvuMSGType type, const char* message, const char* option1, const char* option2,
                        const char* option3, const char* option4, const char* option5, const char* option6,
                        const char* option7, const char* option8, const char* option9, bool showA);
    void DisplayMessage(const char* message, const char* option1, const char* option2, const char* option3,
                        const char* option4, const char* option5, const char* option6, const char* option7,
                        const char* option8, const char* option9, bool showA);
    // The options from a list; one of more than nine strings changes nothing.
    void DisplayMessage(const char* message, const CStrList& options, bool showA);
    // texts: the message then the nine options, any of them null (a null
    // list closes what is shown).
    void DisplayMessage(ERuvuMSGType type, const char* const texts[kMaxTexts], bool showA);
    void DisplayMessage(ERuvuMSGType type, std::initializer_list<const char*> texts, bool showA);
    void DisplayMessage(std::initializer_list<const char*> texts, bool showA);
    // A null message.
    void HideMessage();
    void DisplayAButton(bool show);

    int GetSelectedMSGOption() const { return optionList.selected; }
    int buttonCount() const { return optionList.count; }

    // What is on show, for the game's own checks.
    bool isMessageOpen() const { return root.getChildCount() > 0; }
    const char* getMessageText() const { return shownStrings.n() > 0 ? (const char*)shownStrings[0] : ""; }
    // Option i as shown (without a leading "#").
    const char* getOption(int i) const;
    CDynamicMenu* getHUDMenu() const { return hudMenu; }
    CHUDNode& getRoot() { return root; }
    CDialogue& getMessageWindow() { return messageWindow; }
    Menu& getOptionList() { return optionList; }

private:
    CRuvuHUD();
    ~CRuvuHUD();

    static CRuvuHUD* m_pInstance;

    CDynamicMenu* hudMenu;
    Array<int> itemSets[eRuvuHUDSets];
    int hudState;
    Array<DynamicString> shownStrings;
    CHUDNode root;
    CDialogue messageWindow;
    Menu optionList;
};
