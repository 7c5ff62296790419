// The game's side of the menu controller (ui/menu.h): the actions its
// screens' buttons carry, which move between screens, keep the profiles and
// the settings and start the levels.
#pragma once

class CMenuController;

// The action chosen on the top screen of the controller performed; its
// answer (CMenuController::EAnswer, or 0 to stay) tells the game whether to
// stay in the menus, start a level, resume or quit. A level named on the
// command line is started as the level picker starts its choice.
int processMenuInput(CMenuController& menus);
