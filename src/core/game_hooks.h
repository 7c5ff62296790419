// What the libraries below the game base ask of it: whether the program is
// to quit, a chance to keep the load screen alive, the frame's times and a
// new start of the frame clock, and the controls mapped to the logical
// controls that texts name. The game base installs its answers at start-up
// (installGameBaseSeams, gamebase/gamebase.h); a library's own tests run
// without it, and each use says what it takes then (the answers the code
// gave while there was no game object).
#pragma once

#include "core/seam.h"

struct SGameHooks {
    // True once the program is to quit (gQuitFlag).
    bool (*quitRequested)();
    // Called while long loads run (CGameBase::updateLevelIndicator).
    void (*updateLevelIndicator)(const char* text);
    // The frame's simulation step in seconds (CGameBase::frameSeconds).
    float (*frameSeconds)();
    // The frame's time after the clamp of the frame step and before any time
    // factor, in seconds (CGameBase::unscaledFrameTime).
    float (*unscaledFrameTime)();
    // The frame clock starts again, so that a long pause is not one frame
    // (CGameBase::initFrameTime).
    void (*restartFrameClock)();
    // The physical axis or button mapped to the logical control whose parser
    // tag ("@@name@@") is given, for player 0; -1 when none.
    int (*axisMappingForTag)(const char* tag);
    int (*buttonMappingForTag)(const char* tag);
};

extern TSeam<const SGameHooks> gGameHooks;

// What the hooks answer, and without the game base: never quitting, no level
// indicator.
bool gameQuitRequested();
void gameUpdateLevelIndicator(const char* text);
