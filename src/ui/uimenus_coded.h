// What the coded developer screens (59 to 78: start, pause, options, level
// picker, cheats, debug, tweak, prompts) share: their key codes, the
// remote's stand-ins for the two codes no controller feeds, the heading
// colour and the measures they lay themselves out by.
//
// The menu keys come from the controllers in menu-control mode: 28 confirm
// (A), 1 cancel (B), 524 the menu button (PLUS) and the four directions.
// Two codes come from a keyboard alone: 24 (reassign a control, show or
// hide the tweak menu) and 18 (the volume's minimum/maximum, tag a value for
// the run-time display). On the remote, "1" stands for 24 and "2" for 18.
#pragma once

#include "ui/uimenus.h"
#include "ui/uiparts_values.h"

class ITextFont;

enum EMenuKey {
    kMenuKeyCancel = 1,
    kMenuKeyToggle = 18,     // remote "2"
    kMenuKeyReassign = 24,   // remote "1"
    kMenuKeyConfirm = 28,
    kMenuKeyUp = 72,
    kMenuKeyLeft = 75,
    kMenuKeyRight = 77,
    kMenuKeyDown = 80,
    kMenuKeyMenu = 524,
};

// More results of a screen's processInput.
enum {
    eMenuResultStartLevel = 1,   // close the menus, leave the level, load the queued level
    eMenuResultQuit = 6,         // to the front end
};

// ARGB (255, 25, 50, 255): the coded screens' headings.
const u32 kMenuHeadingColour = 0xFF1932FFu;

// The key's press, taken (CKey::debounce); 24 and 18 also take a fresh
// press of the remote's "1" and "2" on the records the menus read.
bool takeMenuKey(int key);
// A or B still marked as just pressed on a record after the press's own
// key (28 or 1) was taken: the press belongs to the screen that took it,
// not to the one that has just opened, so the marks go.
void dropTakenPresses();
// The line height of a font at its scale (0 without a font).
float menuFontHeight(const ITextFont* font);
// The game base's developer flag.
bool menuDeveloperMode();
// Back to the front end: no level to load, no save; the result 6.
int quitToFrontEnd();
// Text through the message table (the key itself when it has none).
const char* menuText(const char* key);
// The fonts and the widgets' shared pictures (the frame among them), cached
// with disc access allowed: a level the automation started has not been
// through the front end, which caches them.
void cacheCodedMenuArt();
// A line on the debug output, "MENU: " and the text: what the developer
// screens open and change, for the logs of automated runs.
void menuLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
