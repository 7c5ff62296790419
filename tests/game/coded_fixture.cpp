/*
 * Puts the game's menu globals into a known state before a test and back afterwards, and drives
 * the menus with keys. A test opens a stack of screens, presses keys and has the controller
 * process them once. Where that one call runs frames of its own, as a modal prompt does, a hook on
 * the frame flip presses the next prepared list of keys. Script and position are file-wide because
 * the hook takes no arguments.
 */
#include "coded_fixture.h"

#include "game/game.h"
#include "game/menu_actions.h"
#include "platform/controls.h"
#include "render/resources/font.h"
#include "render/resources/mini3d.h"
#include "support/game_state_support.h"
#include "support/material_support.h"
#include "ui/menu.h"

namespace {

std::vector<std::vector<int>> gKeysAtFlips;
size_t gFlip;

void pressKeysOfFlip()
{
    // Past the end of the script a flip presses nothing, so a prompt may run more frames than
    // there are lists.
    if (gFlip < gKeysAtFlips.size())
        for (int key : gKeysAtFlips[gFlip])
            gKey.press(key);
    gFlip++;
}

} // namespace

void CodedMenus::SetUp()
{
    UIDrawTest::SetUp();
    addFrontEndPictures(disc);
    resetGameState();
    clearInput();
    for (SController& c : gController)
        c = SController();
    gController[0].type = eControllerRemote;
    gQuitFlag = false;
    inTheGame = 0;
    gLevelToLoad[0] = 0;
    savedTitle = gTitleFont;
    savedMedium = gMediumFont;
    savedSmall = gSmallFont;
    gTitleFont = gMediumFont = gSmallFont = font;
    gGame->setDeveloperSwitch(CGameBase::eSwitchCheatCodes, 1);
    gGame->addProfile("ANNA");
    gMenuController->setupMenus();
    gMenuController->resetSession();
    gGame->resetMessages();
}

void CodedMenus::TearDown()
{
    // Unhooked first, so that no flip during the tear-down presses leftover keys.
    CMini3D::toggleCallback = nullptr;
    gKeysAtFlips.clear();
    gMenuController->exitMenuSystem();
    gMenuController->kill();
    gMenuController->resetSession();
    gTitleFont = savedTitle;
    gMediumFont = savedMedium;
    gSmallFont = savedSmall;
    resetGameState();
    gGame->saveLoadRequest = eRequestNone;
    gLevelToLoad[0] = 0;
    gQuitFlag = false;
    clearInput();
    for (SController& c : gController)
        c = SController();
    UIDrawTest::TearDown();
}

void CodedMenus::openStack(std::initializer_list<int> menus)
{
    const std::vector<int> list(menus);
    gMenuController->setStack(list.data(), (int)list.size());
    gMenuController->activateMenuSystem();
}

CMenu* CodedMenus::screen(int menu)
{
    return gMenuController->getScreen(menu);
}

int CodedMenus::topType()
{
    // -99 stands for "no menu is active".
    return gMenuController->getActiveMenu() ? gMenuController->getActiveMenu()->getType() : -99;
}

void CodedMenus::pressAtFlips(std::vector<std::vector<int>> keys)
{
    gKeysAtFlips = std::move(keys);
    gFlip = 0;
    CMini3D::toggleCallback = pressKeysOfFlip;
}

int CodedMenus::answerTo(std::initializer_list<int> keys)
{
    for (int key : keys)
        gKey.press(key);
    return processMenuInput(*gMenuController);
}
