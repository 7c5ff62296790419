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
