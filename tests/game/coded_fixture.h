// The coded developer screens over the real menu controller: its screens
// set up on the widgets' test disc, the test font as the game's three menu
// fonts, one player profile (opening a next menu needs one), the remote on
// record 0, and keys pressed at later frames through the frame flip.
#pragma once

#include <functional>
#include <vector>

#include "support/ui_fixture.h"

class CMenu;
class ITextFont;

class CodedMenus : public UIDrawTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The stack as given, the menus activated.
    static void openStack(std::initializer_list<int> menus);
    static CMenu* screen(int menu);
    static int topType();
    // Keys pressed at the frame flips from now on, one list a flip (the
    // modal prompts run frames of their own); cleared at tear-down.
    static void pressAtFlips(std::vector<std::vector<int>> keys);
    // The keys pressed now and the controller's answer.
    static int answerTo(std::initializer_list<int> keys);

    ITextFont* savedTitle = nullptr;
    ITextFont* savedMedium = nullptr;
    ITextFont* savedSmall = nullptr;
};
