/*
 * Gives the coded screens their shared services, from taking key presses to text, art and logging.
 * A press can stand both in gKey and in a controller record's pressed array, so takeMenuKey clears
 * what it reads, and dropTakenPresses removes the A and B marks whose keys are gone from gKey.
 */
#include "ui/uimenus_coded.h"

#include <stdarg.h>
#include <stdio.h>

#include "core/io/dosio.h"
#include "core/memory/debug_print.h"
#include "core/text/newmsg.h"
#include "gamebase/gamebase.h"
#include "platform/controls.h"
#include "render/resources/font.h"
#include "ui/ui_fonts.h"
#include "ui/ui_hooks.h"

namespace {

// The remote's buttons that stand for the keyboard-only codes.
enum {
    // These values index SController::pressed and must match its order.
    kButtonA = 0,
    kButtonB = 1,
    kButtonOne = 2,
    kButtonTwo = 3,
};

bool readByMenus(const SController& c)
{
    return c.type != eControllerNone && c.type != eControllerKeyboard;
}

// A fresh press of the button on a record the menus read, taken.
bool takeButton(int button)
{
    for (SController& c : gController)
        if (readByMenus(c) && c.pressed[button]) {
            c.pressed[button] = 0;
            return true;
        }
    return false;
}

} // namespace

bool takeMenuKey(int key)
{
    bool taken = gKey.debounce(key);
    // takeButton stands before the || so that it runs even when the key was already taken;
    // otherwise the button's press would stay behind and act later.
    if (key == kMenuKeyReassign)
        taken = takeButton(kButtonOne) || taken;
    else if (key == kMenuKeyToggle)
        taken = takeButton(kButtonTwo) || taken;
    return taken;
}

void dropTakenPresses()
{
    // A key that was never pressed counts as taken too.
    const bool confirmTaken = !gKey.pressed(kMenuKeyConfirm);
    const bool cancelTaken = !gKey.pressed(kMenuKeyCancel);
    for (SController& c : gController) {
        if (!readByMenus(c))
            continue;
        if (confirmTaken)
            c.pressed[kButtonA] = 0;
        if (cancelTaken)
            c.pressed[kButtonB] = 0;
    }
}

float menuFontHeight(const ITextFont* font)
{
    const CBitFont* f = static_cast<const CBitFont*>(font);
    return f ? (float)f->lineHeight * f->scale : 0.0f;
}

bool menuDeveloperMode()
{
    return gGameBase && gGameBase->getDeveloperSwitch(CGameBase::eSwitchCheatCodes) != 0;
}

int quitToFrontEnd()
{
    clearLevelQueue();
    gMenuGame->forgetSaveGame();
    return eMenuResultQuit;
}

const char* menuText(const char* key)
{
    return messageLookup(key);
}

void cacheCodedMenuArt()
{
    // The old value is put back, so a caller that had already allowed disc access keeps it.
    const bool savedNoDisk = gShouldNotHitTheDisk;
    gShouldNotHitTheDisk = false;
    gMenuGame->cacheFonts();
    CMenuFrame frame;
    frame.cache();
    gShouldNotHitTheDisk = savedNoDisk;
}

void menuLog(const char* format, ...)
{
    // Longer text is cut to 255 characters.
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    debugPrintf("MENU: %s\n", text);
}
