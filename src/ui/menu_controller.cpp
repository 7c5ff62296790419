#include "ui/menu_controller.h"

bool CMenuController::setUp;
int CMenuController::screenCount;

void CMenuController::setupMenus()
{
    screenCount = 0;
    setUp = true;
}

void CMenuController::kill()
{
    screenCount = 0;
    setUp = false;
}

bool CMenuController::isSetUp()
{
    return setUp;
}

int CMenuController::getScreenCount()
{
    return screenCount;
}

bool CMenuController::menuActive;

// With no screens to show, an opened menu has nothing to offer: it closes
// again and play resumes.
int CMenuController::processInput()
{
    if (!menuActive)
        return 0;
    if (screenCount == 0) {
        menuActive = false;
        return 2;
    }
    return 0;
}
