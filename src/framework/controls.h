// The controls: idle timers and the menu-control mode that turns directions
// and buttons into menu keys, over the controller records of
// platform/controller.h.
#pragma once

#include "platform/controller.h"

// Idle timers, seconds.
extern f32 gKeyboardIdleTimer;
extern f32 gMouseIdleTimer;
extern f32 gControllerChangedTimer;

// Key flags of the menus, indexed by key code (scan codes; 524 opens and
// leaves menus).
extern u8 keyset[kMaxKeys];
extern int gLastControllerToPushMenuControls;   // -1 none
int  getMenuControlMode();
void setMenuControlMode(int mode);   // a change forgets the directions passed on

// The first connected record (0 to 7) whose latch for the button is set has
// it cleared and answers true, its number stored when controller is given;
// for button 4 (PLUS) the classic controller's PLUS (32) is tried next.
bool wasButtonPressedOnAnyController(int button, int* controller);
// The menu keys of one controller; true when it set a key.
bool processMenuControls(int controller, f32 dt);
