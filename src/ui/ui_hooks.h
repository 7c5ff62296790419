// The seams of the menus: what they ask of the game above them: its fonts
// cached and scaled to the screen, its controllers, the free camera, the save
// slots, and whether a level runs. The game installs it at start-up
// (installGameSeams, game/game_seams.h). The default is the menus without a
// game object, as their own tests run: no level picker, no fonts to cache or
// scale, no level frame, no player for a hero (-1) and no controller (null),
// no keys, free camera or saves, no invert settings (null: the toggles keep
// their own state), never in the game. (What they ask of the game base they
// ask gGameBase.)
#pragma once

#include "core/seam.h"

class CMenu;
struct SController;

struct SMenuGame {
    // A new developer's level picker, the controller's screen 61.
    CMenu* (*newLevelPicker)();
    void (*cacheFonts)();
    // The running level's frame, which draws the open menus over it.
    void (*renderLevelFrame)();
    void (*scaleFontsToScreenResolution)();
    // The local player that controls hero 0 or 1 of the level; -1 when none.
    int (*heroLocalPlayerIndex)(int hero);
    // The controller record of a local player.
    SController* (*playerPhysicalController)(int player);
    // The game's keys of the frame (the pause key, the developer keys).
    void (*processKeys)();
    // The free-flying camera.
    void (*startSlew)();
    void (*endSlew)();
    // The save and load of the game's progress, their messages at (x, y).
    void (*saveGame)(float x, float y);
    void (*loadGame)(float x, float y);
    // The invert setting of the vertical (0) or horizontal (1) aiming axis,
    // which the control options bind.
    int* (*invertAxis)(int axis);
    // True while a level started from the front end runs.
    bool (*inTheGame)();
    // The next level starts from no save, or from no checkpoint.
    void (*forgetSaveGame)();
    void (*forgetCheckpoint)();
};

extern TSeam<const SMenuGame> gMenuGame;
