/*
 * Fills the tables of functions through which the earlier libraries reach the game's views and the
 * game object, and runs the installation of every library at the start. The tables hold plain
 * functions that look up gGame and the view list when called, so they can be installed before
 * those are set up. installSeams ends with the check that the seams are filled.
 */
#include "game/game_seams.h"

#include "actorbase/actorbase_seams.h"
#include "actors/actors_seams.h"
#include "core/seam.h"
#include "effects/effects_seams.h"
#include "framework/framework_seams.h"
#include "game/game.h"
#include "game/gameview.h"
#include "game/uimenus_levels.h"
#include "gamebase/gamebase_seams.h"
#include "physics/world/physics_seams.h"
#include "platform/platform_seams.h"
#include "render/render_seams.h"
#include "sound/sound_seams.h"
#include "ui/ui_hooks.h"
#include "world/world_hooks.h"
#include "world/world_seams.h"

namespace {

// The functions taking an index don't check it, so callers stay below the count the first one
// gives. Those that cast need the view to be a CGameView.
const SGameViews kGameViewSeam = {
    []() { return gGameViewCount; },
    [](int view) { return gGameViewList[view]->position; },
    [](CBaseView* view) { static_cast<CGameView*>(view)->reset(nullptr); },
    [](CBaseView* view, CVector* position, CEulerAngles* angles) {
        *position = view->position;
        *angles = view->angles;
    },
    [](int view, float strength, float duration, float rampUp, float rampDown) {
        gGameViewList[view]->shakeCamera(strength, duration, rampUp, rampDown);
    },
    [](CBaseView* view, int mode) { static_cast<CGameView*>(view)->setViewMode(mode); },
};

// For the inversion flags, axis 0 picks Y and any other value X; the caller gets the flag's
// address and can change it.
const SMenuGame kMenuGame = {
    []() -> CMenu* { return new CSelectLevelMenu; },
    []() { gGame->cacheFonts(); },
    []() { gGame->render(); },
    []() { gGame->scaleFontsToScreenResolution(); },
    heroLocalPlayerIndex,
    [](int player) { return gGame->getPlayerPhysicalController(player); },
    []() { gGame->processKeys(); },
    []() { gGame->startSlew(); },
    []() { gGame->endSlew(); },
    [](float x, float y) { gGame->saveGame(x, y); },
    [](float x, float y) { gGame->loadGame(x, y); },
    [](int axis) { return axis == 0 ? &gGame->invertYAxis : &gGame->invertXAxis; },
    []() { return inTheGame != 0; },
    []() { gSaveGameId = -1; },
    []() { gCheckpointId = -1; },
};

} // namespace

void installGameSeams()
{
    gGameViews.install(&kGameViewSeam);
    gMenuGame.install(&kMenuGame);
}

void installSeams()
{
    installPlatformSeams();
    installFrameworkSeams();
    installRenderSeams();
    installSoundSeams();
    installPhysicsSeams();
    installActorBaseSeams();
    installWorldSeams();
    installEffectsSeams();
    installGameBaseSeams();
    installActorsSeams();
    installGameSeams();
    // Comes last: a check before the final installation would stop a good start.
    requireSeams();
}
