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

private:
    static bool setUp;
    static int screenCount;
};
