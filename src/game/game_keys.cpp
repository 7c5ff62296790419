// The keys and buttons that are no player controls: pause, the skipping of
// a cinematic, the menus while they are open, and the developers' cheat
// keys, free-flying camera and tweakable switches.

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "actorbase/actor_base.h"
#include "core/io/woxstream.h"
#include "core/math/dirmat.h"
#include "core/text/text_font.h"
#include "core/timefact.h"
#include "core/vartable.h"
#include "game/game.h"
#include "game/menu_actions.h"
#include "platform/asyncload.h"
#include "platform/gx/wiirend.h"
#include "platform/wiihome.h"
#include "platform/wiimu.h"
#include "render/resources/font.h"
#include "render/resources/mini3d.h"
#include "render/scene/render_switches.h"
#include "ui/menu.h"
#include "ui/ui_fonts.h"

// Blocks only the opening of the pause menu in processKeys; skipping a cinematic ignores it.
bool gDisablePause;

namespace {

// The kButton values index the pressed array of a controller record, while the kKey values are
// codes for gKey.debounce; the two sets cannot be exchanged.
enum {
    kButtonStart = 4,      // the Start control's default button
    kButtonOk = 28,        // the OK control's default button
    kKeyEscape = 1,
    kKeyEnter = 0x1C,
    kKeyEnterExtended = 0x11C,
    kKeyUp = 0x48,
    kKeyDown = 0x50,
};

// How long the current letterbox phase has lasted, s.
float allowedToSkipCinematTimer;

// A press of a button of the record: read and cleared.
bool takePress(SController* c, int button)
{
    // A null record counts as no press, which lets processKeys pass one for a player number above
    // 3.
    if (!c || !c->pressed[button])
        return false;
    // Clearing the press uses it up, so code that runs later does not act on it a second time.
    c->pressed[button] = 0;
    return true;
}

int heroPlayer(int hero)
{
    return heroLocalPlayerIndex(hero);
}

} // namespace

// Escape and Start mean two things here: in a letterbox they skip the cinematic, otherwise they
// open the pause menu. While a menu is active no press is read, which leaves them for the menu.
void CGame::processKeys()
{
    int player = heroPlayer(0);
    if (player < 0)
        return;
    SController* c = player <= 3 ? getPlayerPhysicalController(player) : nullptr;
    // Set before the menu test returns, so that extended keys are also turned off while a menu is
    // open.
    gKey.allowExtendedKeys(!getDeveloperSwitch(eSwitchSlew) && !gMenuController->isMenuActive());
    if (gMenuController->isMenuActive())
        return;
    bool pause = gKey.debounce(kKeyEscape);
    // takePress stands first so that it runs even when Escape has already set pause. The other way
    // round, || would skip it and leave the Start press waiting.
    pause = takePress(c, kButtonStart) || pause;
    if (letterboxMode != 0) {
        allowedToSkipCinematTimer += frameSeconds;
        // The first second of a letterbox cannot be skipped. A Start press in that time has
        // already been used up above, so it does not count later.
        if (allowedToSkipCinematTimer > 1.0f) {
            bool skip = takePress(c, kButtonOk) || pause || gKey.debounce(kKeyEnter) || gKey.debounce(kKeyEnterExtended);
            if (skip) {
                skipCinematic();
                gameLoopGo(false, false);
                // Cleared here too, so a letterbox that begins again before a frame without one
                // still waits its full second.
                allowedToSkipCinematTimer = 0.0f;
                setLetterboxMode(0);
            }
        }
        return;
    }
    allowedToSkipCinematTimer = 0.0f;
    // With no level name there is nothing to pause, so the press is dropped.
    if (pause && levelName[0] && !gDisablePause) {
        gameLoopPause(false, false);
        gMenuController->activateMenuSystem();
    }
}

// Runs one frame of the open menu, and keeps loads, messages and save requests moving meanwhile.
// The result is false only for the menu answers 6 and 1; with no active menu it is true at once.
bool CGame::processGameMenu()
{
    if (!gMenuController->isMenuActive())
        return true;
    gAsyncLoadManager->process();
    if (wiiHandleHomeButton(true))
        restartSpikeWatch();
    // (The sound engine keeps no time of its own until its channels exist.)
    processMessages();
    processSaveLoadRequests();
    int answer = processMenuInput(*gMenuController);
    if (answer == 6 || answer == 1) {
        // The match ignores case and may fall anywhere in the name, so "floor3" also saves the
        // state.
        if (strcasestr(levelName, "Floor"))
            saveCurrentGameState();
        return false;
    }
    if (answer == 2) {
        // Without this, a Start press still waiting in the record would make processKeys open the
        // menu again.
        if (SController* c = getPlayerPhysicalController(0))
            c->pressed[kButtonStart] = 0;
        gameLoopGo(false, false);
    }
    return true;
}

void CGame::processCheatCodes(float dt)
{
    if (!getDeveloperSwitch(eSwitchCheatCodes))
        return;
    int playerPort = getPlayerPhysicalControllerPort(0);
    int cheats = -1;
    // Takes the lowest connected port that is not player 0's: with the player on 0 and others on 2
    // and 3, the cheats go to 2.
    for (int i = 0; i < kMaxControllers; i++) {
        if (i != playerPort && gController[i].type != eControllerNone) {
            cheats = i;
            break;
        }
    }
    // When hero 1 has a player as well, the spare controller is not taken for cheats.
    if (cheats < 0 || heroPlayer(1) >= 0)
        return;
    processMenuControls(cheats, dt);
    if (!gMenuController->isMenuActive())
        gMenuController->processInputTags();
    float factor = gTimeFactor->getCheatTimeFactor();
    bool changed = false;
    if (gKey.debounce(kKeyUp)) {
        factor += 0.1f;
        changed = true;
    } else if (gKey.debounce(kKeyDown)) {
        factor -= 0.1f;
        changed = true;
    }
    if (!changed) {
        gKey.debounce(kKeyEnter);
        return;
    }
    // Keeps time from stopping or running backwards: Down at 0.1 would give 0 and is brought back
    // to 0.1.
    factor = factor < 0.1f ? 0.1f : factor > 4.0f ? 4.0f : factor;
    gTimeFactor->setCheatTimeFactor(factor);
    char text[64];
    snprintf(text, sizeof text, "%s%.2f", messageLookup("Time factor = "), factor);
    // The time below 0 is worked out from the length: the 18 characters of "Time factor = 1.10"
    // stay 18 / 20 + 1 = 1.9 seconds.
    displayMessage(text, -1.0f, 0, -1, -1, eTextAlignX_Center, false, 0xFFFFFFFF, nullptr, 1.0f);
}

// The free-flying camera's move this frame, in world units: the sticks and
// pad in the view's frame, faster with B, slower with A, up and down with
// the pad's up and down.
CVector computeSlewMove(const SControlInstance& controls, const SController& c, const CEulerAngles& view,
                        float seconds)
{
    float moveX = controls.getControlState(eControlCharacterX);
    float moveZ = -controls.getControlState(eControlCharacterZ);
    // Applied before the pad's steps are added, so the null zone cuts only the stick's share.
    if (c.type == eControllerRemote || c.type == eControllerRemoteNunchuk) {
        const float kControllerNullzone = 0.4f;
        moveX = applyNullzone(moveX, kControllerNullzone);
        moveZ = applyNullzone(moveZ, kControllerNullzone);
    }
    // The pad adds a whole step to the stick, so the two together can pass 1. With both buttons
    // held, 6 wins.
    if (c.buttons[6])
        moveX -= 1.0f;
    else if (c.buttons[7])
        moveX += 1.0f;
    // Pitch is part of the turn, so moving ahead while looking up or down also climbs or sinks;
    // the roll stays 0.
    CMatrix turn;
    turn.genMatrix(CEulerAngles(view.pitch, view.heading, 0.0f));
    CVector move = turn.xformB2I(CVector(moveX, 0.0f, moveZ));
    float speed = c.buttons[1] ? 10.0f : c.buttons[0] ? 0.1f : 1.0f;
    move = move * speed;
    // Added after the turn and the speed factor, so this part follows the world's y axis and is
    // the same with A or B held.
    if (c.buttons[8])
        move.y += 1.0f;
    else if (c.buttons[9])
        move.y -= 1.0f;
    // A full step is 30 units a second: over 1/60 second that is 0.5 units, or 5 with B held.
    return move * (30.0f * seconds);
}

void CGame::processSlewControls()
{
    // Only the value 1 flies the camera, while processKeys turns extended keys off for any value
    // but 0.
    if (getDeveloperSwitch(eSwitchSlew) != 1)
        return;
    int player = heroPlayer(0);
    SController* c = getPlayerPhysicalController(player);
    if (player < 0 || !c)
        return;
    // The Start press is used up here and costs this frame's move.
    if (takePress(c, kButtonStart))
        return;
    // The main camera steers the renderer's view; its pitch and heading
    // are the view's.
    CEulerAngles view = CMini3D::getViewOrientation();
    slewMove = computeSlewMove(controlInstances[player], *c, view, unscaledFrameTime);
    CActor* hero = gHeroList[0];
    // Hero 0 itself is carried along and turned to the view's pitch and heading, so it stays where
    // the flight ends.
    hero->warpToEulerAngles(hero->getPos() + slewMove, CEulerAngles(view.pitch, view.heading, 0.0f));
}

// Also undoes the time factor that processCheatCodes changes.
void CGame::resetCheats()
{
    CGameBase::resetCheats();
    gTimeFactor->setCheatTimeFactor(1.0f);
}

void CGame::initDebugInfo()
{
    gGVars->insertBool("Rendering", "Limit FPS", &gLockTo30Hz);
    gGVars->insertInt("Rendering", "Render diffuse maps", &gDiffuseMapFlag, 0, 1, 1);
    gGVars->insertInt("Rendering", "Render spec maps", &gSpecMapFlag, 0, 1, 1);
    gGVars->insertInt("Rendering", "Render bump maps", &gBumpMapFlag, 0, 1, 1);
    struct SSwitch {
        const char* name;
        bool* value;
    };
    // The table is given the addresses of the flags, not their values. This array may be local
    // because only its pointers and name literals are passed on.
    const SSwitch kRendering[] = {
        { "Render set", &gRenderSet },
        { "Render actors", &gRenderActors },
        { "Render opaque set", &gRenderOpaqueSet },
        { "Render transparent set", &gRenderTransparentSet },
        { "Render light mapped set", &gRenderLightMappedSetGeometry },
        { "Render vertex lit set", &gRenderVertexLitSetGeometry },
        { "Render dynamic lights on set", &gRenderDynamicLightsOnSetGeometry },
        { "Render set shadows", &gRenderSetShadows },
        { "Render actor shadows", &gRenderActorShadows },
        { "Render global water", &gRenderGlobalWater },
        { "Render post process fx", &gRenderPostProcessFX },
    };
    for (const SSwitch& s : kRendering)
        gGVars->insertBool("Rendering", s.name, s.value);
    gGVars->insertBool("Profile", "Frame rate spike mode", &captureSpikeProfile);
    gGVars->insertBool("Profile", "Render performance meters", &renderPerformanceMeterFlag);
}

void CGame::getFontMemoryUsageReport(COutStream& out, bool detailed)
{
    // gMediumFont is left out because initFonts makes it the same object as gTitleFont, which
    // would count twice.
    const struct {
        const char* role;
        ITextFont* font;
    } kFonts[] = {
        { "title", gTitleFont }, { "hud", gHudFont },       { "small", gSmallFont },
        { "debug", gDebugFont }, { "matrix", gMatrixFont }, { "ruvu", gRuvuFont },
    };
    int count = 0, total = 0;
    for (const auto& f : kFonts) {
        // The fonts are null after killFonts, so the report then counts none.
        if (!f.font)
            continue;
        // The game's fonts are the bitmap fonts loadFont made (as killFonts
        // and cacheFonts take them).
        const int bytes = static_cast<const CBitFont*>(f.font)->getMemorySizeInBytes();
        if (detailed)
            out.printf("%-45s%10d\n", f.role, bytes);
        count++;
        total += bytes;
    }
    if (detailed)
        out.printf("%-45s%10d\n", "TOTAL for the game's fonts", total);
    else
        out.printf("%d game fonts: %.1fK\n", count, total / 1024.0);
    CGameBase::getFontMemoryUsageReport(out, detailed);
}

void CGame::getMemoryUsageReport(COutStream& out, bool detailed)
{
    // Room for 52 stars, the line break and the closing zero; a wider line has to change the size
    // and the three indices together.
    char kStars[54];
    memset(kStars, '*', 52);
    kStars[52] = '\n';
    kStars[53] = 0;
    out.printf("%s\n%s\n%s", kStars, detailed ? " Memory usage detail\n" : " Memory usage summary\n", kStars);
    CGameBase::getMemoryUsageReport(out, detailed);
}
