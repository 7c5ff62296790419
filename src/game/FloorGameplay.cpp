#include "game/FloorGameplay.h"

#include <string.h>
#include <strings.h>


static CFloorGameplay ourFloorGame;
CFloorGameplay* gFloorGame = &ourFloorGame;

CFloorGameplay::CFloorGameplay()
    : floorNumber(0), guideNumber(0), playerPathTime(0.0f), guidePathTime(0.0f), roomsEnteredCount(0)
{
}

void CFloorGameplay::roomEntered(const char* levelName)
{
    for (int i = 0; i < roomsEnteredCount; i++)
        if (!strcasecmp(roomsEntered[i], levelName))
            return;
    if (roomsEnteredCount >= kMaxRoomsEntered)
        return;
    strncpy(roomsEntered[roomsEnteredCount], levelName, sizeof roomsEntered[0] - 1);
    roomsEntered[roomsEnteredCount][sizeof roomsEntered[0] - 1] = 0;
    roomsEnteredCount++;
}

bool CFloorGameplay::getPlayerFollowerTime(float*) const
{
    return false;
}

bool CFloorGameplay::getGuideFollowerTime(float*) const
{
    return false;
}
