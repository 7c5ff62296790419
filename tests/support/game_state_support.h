// The game object's profiles, save request and level name, and the floor
// logic, back to a new story: what the game's tests start and end with.
#pragma once

#include <string.h>

#include "game/FloorGameplay.h"
#include "game/game.h"

inline void resetGameState()
{
    memset(&gGame->saveInfos, 0, sizeof gGame->saveInfos);
    gGame->currentProfile = -1;
    gGame->saveFileKept = false;
    gGame->damagedSaveQuestion = nullptr;
    gGame->savingDeclined = false;
    gGame->storageErrorDialog = nullptr;
    gGame->saveLoadRequest = eRequestNone;
    gGame->levelName[0] = 0;
    gFloorGame->reset();
}
