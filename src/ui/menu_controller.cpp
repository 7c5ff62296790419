/*
 * Runs a menu system without screens as a few static flags. activateMenuSystem raises a menu,
 * prepStartMenu marks it as the start screen and must come before processInput, which otherwise
 * takes it for a pause menu. processInput answers and lowers the menu, and renderScreen draws and
 * flips the frame.
 */
#include "ui/menu_controller.h"

#include <string.h>

#include "framework/gamebase.h"
#include "render/resources/mini3d.h"

bool CMenuController::setUp;
int CMenuController::screenCount;
bool CMenuController::menuActive;
bool CMenuController::onStartScreen;
bool CMenuController::startedFirstLevel;
char CMenuController::firstLevel[256] = "Room_Sample.lvl";

void CMenuController::setupMenus()
{
    screenCount = 0;
    setUp = true;
}

// The first level's name and whether it was started survive this.
void CMenuController::kill()
{
    screenCount = 0;
    setUp = false;
    menuActive = false;
    onStartScreen = false;
}

bool CMenuController::isSetUp()
{
    return setUp;
}

int CMenuController::getScreenCount()
{
    return screenCount;
}

void CMenuController::deactivateMenuSystem()
{
    menuActive = false;
    onStartScreen = false;
}

void CMenuController::setFirstLevel(const char* fileName)
{
    strncpy(firstLevel, fileName ? fileName : "", sizeof firstLevel - 1);
    // strncpy adds no terminator when the name fills the buffer, so names are cut to 255
    // characters.
    firstLevel[sizeof firstLevel - 1] = 0;
}

int CMenuController::processInput()
{
    if (!menuActive)
        return eAnswerNothing;
    if (screenCount != 0)
        return eAnswerNothing;
    if (!onStartScreen) {
        // A pause menu with no screens to show has nothing to offer: it
        // closes again and play resumes.
        deactivateMenuSystem();
        return eAnswerResume;
    }
    if (startedFirstLevel)
        return eAnswerNothing;
    // Set before the name is checked, so an empty name also uses up the one start, and the menu
    // stays up.
    startedFirstLevel = true;
    if (!gLevelToLoad[0]) {
        strncpy(gLevelToLoad, firstLevel, kLevelToLoadLength - 1);
        gLevelToLoad[kLevelToLoadLength - 1] = 0;
    }
    if (!gLevelToLoad[0])
        return eAnswerNothing;
    deactivateMenuSystem();
    return eAnswerStartLevel;
}

void CMenuController::renderScreen()
{
    CMini3D::beginScene();
    CMini3D::clear(1 | 2);
    if (gGameBase) {
        gGameBase->renderMessages();
        gGameBase->renderPerformanceMeters();
    }
    flushAllFonts();
    CMini3D::endScene();
    CMini3D::toggle();
}
