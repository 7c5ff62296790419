// The menu controller: the screens of the front end and the pause menus.
// The screens themselves arrive with the user interface; until then the
// controller is set up with none.
#pragma once

class CMenuController {
public:
    static void setupMenus();
    static void kill();
    static bool isSetUp();
    static int getScreenCount();

    // Whether a menu is up (the pause menu in a level); the game then
    // hands the controls to processInput.
    static bool isMenuActive() { return menuActive; }
    static void activateMenuSystem() { menuActive = true; }
    static void deactivateMenuSystem() { menuActive = false; }
    // Reads the menus' input while a menu is up: 0 nothing to do, 1 start
    // the queued level, 2 resume, 6 quit, 7 credits. Until the screens exist
    // there is nothing to choose: an opened menu closes and answers 2.
    static int processInput();
    // The cheat keys' tags read outside the menus.
    static void processInputTags() {}

private:
    static bool setUp;
    static int screenCount;
    static bool menuActive;
};
