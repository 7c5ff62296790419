// The least forms of what the game's controls, messages, profiles, load
// screen and developer keys provide, under the names the frame and the
// front end call them by. Each is replaced by its own system as that is
// built; none does more than the frame needs to run.

#include "game/game.h"

#include "platform/gcflags.h"

int gSaveGameId = -1;
int gCheckpointId = -1;

// No developer key or pause button is read yet.
void CGame::processKeys() {}

// No game menu opens yet, so the loop never ends here.
bool CGame::processGameMenu()
{
    return true;
}

void CGame::advanceScreenFade(float seconds)
{
    if (fadeTimeLeft <= seconds) {
        fadeColour = fadeTarget;
        fadeTimeLeft = 0.0f;
        return;
    }
    const float share = seconds / fadeTimeLeft;
    u32 colour = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float from = (float)((fadeColour >> shift) & 0xFF) / 255.0f;
        const float to = (float)((fadeTarget >> shift) & 0xFF) / 255.0f;
        colour |= (u32)((from + (to - from) * share) * 255.0f) << shift;
    }
    fadeColour = colour;
    fadeTimeLeft -= seconds;
}

// The fade is drawn once the HUD polygons exist.
void CGame::renderScreenFade() {}

// The save file is read, or made, once the profiles are built: the seam
// where the front end asks for the save data.
void CGame::loadOrCreateSaveFile() {}
void CGame::processSaveLoadRequests() {}

void CGame::resetMessages() {}
void CGame::processMessages() {}

// The HOME-button thread draws the animated load screen while the flag is
// up; its pictures are cached here once the texture cache loads pictures.
void CGame::enableWiiThreadedLoadScreen()
{
    wiiHBMThreadloadingScreen = true;
}

bool CGame::drawThreadedLoadScreen()
{
    return false;
}
