// The entry screens of the coded developer menus: the start menu (59), the
// pause menu (60), the game-over menu (76) and a placeholder for screens not
// built. The controller leaves the pause menu at the bottom of its stack, so
// it is what the menu button opens in a level that the automation file
// started before any front end ran; the ruvu front end never shows these
// screens. From the pause menu the other coded screens open through the
// result "open the next menu" (10), which the controller honours only once
// a player profile exists.
//
// Choices of this game where the screens leave entries unplaced:
// - the start menu's third entry is "Quit" (to the front end), shown with
//   the developer flag;
// - the pause menu's two further entries are "Debug" (the debug menu, 72)
//   and "Select Level" (the level picker, 61), in a fourth row shown with
//   the developer flag;
// - the start menu's full-screen picture is drawn only when it has been
//   given a name, which nothing does.
#pragma once

#include "ui/uimenus_coded.h"

class CStartMenu : public CMenu {
public:
    CStartMenu();
    ~CStartMenu() override;
    void init() override;
    void layout() override;
    void aboutToOpen() override;
    void render() override;
    // "New Game" opens the level picker, "Options" the options, "Quit" quits.
    int processInput() override;
    // The table's rows afresh: two, and "Quit" with the developer flag; the
    // selection stays, within the rows.
    void updateTable();

    static textureStruct backgroundTexture;

    CMenuTable table;
    CTextItem newGame;
    CTextItem options;
    CTextItem quit;
};

class CPauseMenu : public CMenu {
public:
    CPauseMenu();
    ~CPauseMenu() override;
    void init() override;
    void layout() override;
    // The level's name and its play time ("1:02:05"); the menus' art cached.
    void aboutToOpen() override;
    // The menu button and cancel resume; confirm acts on the chosen entry.
    int processInput() override;
    // Two columns: Resume, Restart Level, Quit and Options, with the
    // developer flag also Tweak, Cheats, Debug and Select Level.
    void updateTable();

    // Hours, minutes and seconds of a play time ("%d:%02d:%02d").
    static void formatPlayTime(float seconds, char* out, int size);

    bool developerFlag;   // as the table was built
    CTextItem levelNameItem;
    CTextItem playTimeItem;
    CMenuTable table;
    CTextItem resume;
    CTextItem restart;
    CTextItem quit;
    CTextItem options;
    CTextItem tweak;
    CTextItem cheats;
    CTextItem debug;
    CTextItem selectLevel;
};

// "Game Over" with "Load" and "Quit"; both, and cancel, quit.
class CGameOverMenu : public CMenu {
public:
    CGameOverMenu();
    ~CGameOverMenu() override;
    void init() override;
    void layout() override;
    void aboutToOpen() override;
    int processInput() override;

    CMenuList list;
    CMenuFrame frame;
    CTextItem heading;
    CTextItem load;
    CTextItem quit;
};

// "Work in progress": what a screen not built yet would show.
class CNotDoneYetMenu : public CMenu {
public:
    CNotDoneYetMenu();
    ~CNotDoneYetMenu() override;
    void init() override;
    void layout() override;
    void aboutToOpen() override;

    CMenuFrame frame;
    CTextItem heading;
    CTextItem message;
};
