// The screens of the menu system, and what the widgets ask of the menu
// controller. A table reports every selection to the controller, turns the
// pages of the training and about-ruvu screens through it and reads the type
// of the screen on top; the controller installs itself here when its screens
// are set up, and tests install a stand-in.
#pragma once

class CMenuItem;

// The controller's screens by index; -1 names the ruvu HUD's widget table,
// which is no screen of the controller.
enum EMenu : int {
    eMenuHUD = -1,
    eMenuStart = 0,
    eMenuMain = 1,
    eMenuAboutRuvu = 2,
    eMenuTraining1 = 3,
    eMenuTraining2 = 4,
    eMenuTraining3 = 5,
    eMenuMusicVolume = 6,
    eMenuEffectsVolume = 7,
    eMenuProfile = 8,
    eMenuControllers = 9,
    eMenuPause = 10,
    eMenuSelectProfile = 11,
    eMenuCreateProfile = 12,
    eMenuDeleteProfile = 13,
    eMenuRoutines = 14,
    eMenuFirstAboutPage = 15,
    eMenuLastAboutPage = 58,
    eMenuFirstCoded = 59,
    eMenuPauseCoded = 60,
    eMenuRuntimeTweak = 74,
    kMenuCount = 79,
    kLastDynamicMenu = 58,
};

class IMenuControllerSeam {
public:
    virtual ~IMenuControllerSeam() {}
    // The type of the screen on top of the stack; false when there is none.
    virtual bool getActiveMenuType(int& type) = 0;
    // The screen replaces the one on top.
    virtual void callMenu(int menu) = 0;
    // The table's selected widget, every time the table reads its input.
    virtual void processSelectionChange(CMenuItem* item) = 0;
};

// Null until the controller sets its screens up.
extern IMenuControllerSeam* gMenuControllerSeam;
