// The menu controller: the screens of the front end and the pause menus.
// The screens themselves arrive with the user interface; until then the
// controller is set up with none: its front end starts the first level as
// soon as it is asked, and a pause menu closes again (see processInput).
#pragma once

class CMenuController {
public:
    // What processInput asks the front end to do.
    enum EAnswer {
        eAnswerNothing = 0,
        eAnswerStartLevel = 1,   // run the level queued in gLevelToLoad
        eAnswerResume = 2,       // close the pause menu and play on
        eAnswerQuit = 6,
        eAnswerCredits = 7,
    };

    static void setupMenus();
    static void kill();
    static bool isSetUp();
    static int getScreenCount();

    // Whether a menu is up (the front end's screens, or the pause menu in a
    // level); the game then neither simulates nor fades, and hands the
    // controls to processInput.
    static bool isMenuActive() { return menuActive; }
    static void activateMenuSystem() { menuActive = true; }
    // The menus close; the start screen with them.
    static void deactivateMenuSystem();
    // Leaves the menu system, as the ruvu game does when a room started from
    // the menus ends.
    static void exitMenuSystem() { deactivateMenuSystem(); }
    // The front end's start screen is made ready to show: the next
    // activation shows it rather than the pause menu.
    static void prepStartMenu() { onStartScreen = true; }
    static bool isOnStartScreen() { return onStartScreen; }
    static bool cache() { return true; }
    // Reads the menus' input while a menu is up; an EAnswer, 0 while none is
    // up. Until the screens exist each menu has one choice, taken at once:
    // the start screen runs the level queued (the first level when none is)
    // and the menus close, the first time it is asked; afterwards it
    // chooses nothing. The pause menu of a level closes again and answers
    // resume.
    static int processInput();
    // The cheat keys' tags read outside the menus.
    static void processInputTags() {}
    // The front end's frame: the active screen drawn with the game's
    // messages and performance meters over it, and the frame flipped.
    static void renderScreen();
    static void rollCredits() {}

    // The level the front end starts when nothing else is queued.
    static const char* getFirstLevel() { return firstLevel; }
    static void setFirstLevel(const char* fileName);
    // The first level has been started; the next front end chooses nothing.
    static bool hasStartedFirstLevel() { return startedFirstLevel; }
    static void resetFirstLevel() { startedFirstLevel = false; }

private:
    static bool setUp;
    static int screenCount;
    static bool menuActive;
    static bool onStartScreen;
    static bool startedFirstLevel;
    static char firstLevel[256];
};
