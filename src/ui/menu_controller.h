// The menu controller: the screens of the front end and the pause menus.
// The screens themselves arrive with the user interface; until then the
// controller is set up with none, and its front end starts the first level
// as soon as it is asked (see processInput).
#pragma once

class CMenuController {
public:
    // What processInput asks the front end to do.
    enum EAnswer {
        eAnswerNothing = 0,
        eAnswerStartLevel = 1,   // run the level queued in gLevelToLoad
        eAnswerQuit = 6,
        eAnswerCredits = 7,
    };

    static void setupMenus();
    static void kill();
    static bool isSetUp();
    static int getScreenCount();

    // Whether a menu is up; the game then neither simulates nor fades.
    static bool isMenuActive() { return menuActive; }
    static void activateMenuSystem() { menuActive = true; }
    static void deactivateMenuSystem() { menuActive = false; }
    // The front end's start screen is made ready to show.
    static void prepStartMenu() {}
    static bool cache() { return true; }
    // Reads the menus' input; an EAnswer. Until the screens exist the start
    // screen has one choice, taken at once the first time it is asked: the
    // level queued (the first level when none is), and the menus close.
    // Afterwards nothing is chosen.
    static int processInput();
    // The front end's frame: the active screen drawn and the frame flipped.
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
    static bool startedFirstLevel;
    static char firstLevel[256];
};
