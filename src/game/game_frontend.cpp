// Everything between start-up and shut-down: the wrist-strap reminder, the
// logo films, the save data, the front-end loop in which the menus choose
// what happens next, and the level queue that runs levels one after
// another.

#include <stdio.h>
#include <string.h>

#include "actors/mirror.h"
#include "actors/physics_object.h"
#include "actors/rtt_gizmo.h"
#include "actorbase/actor_base.h"
#include "console/sc.h"
#include "core/io/dosio.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "core/text/text_depot.h"
#include "game/RuvuGame.h"
#include "game/game.h"
#include "game/gameview.h"
#include "game/menu_actions.h"
#include "gamebase/actor_group.h"
#include "platform/asyncload.h"
#include "platform/gcdvd.h"
#include "platform/gx/render_texture_sizes.h"
#include "platform/controller.h"
#include "platform/controls.h"
#include "platform/gcflags.h"
#include "platform/gcrun.h"
#include "platform/system.h"
#include "platform/wiicont.h"
#include "platform/wiihome.h"
#include "render/resources/mini3d.h"
#include "render/scene/editor_tools.h"
#include "render/scene/post_process_fx.h"
#include "sound/st_sound_engine.h"
#include "ui/menu.h"
#include "ui/overlay.h"
#include "world/portal_set.h"

char gLevelToRestart[kLevelToLoadLength];
int inTheGame;

namespace {

const float kStrapMinimumSeconds = 1.5f;
const float kStrapMaximumSeconds = 20.5f;
const float kFadeSeconds = 0.5f;
const float kFadeEpsilon = 1.1920929e-07f;
// The publisher's logo film, in "videos".
const char kPublisherLogoFilm[] = "videos\\publisher";
const char kEngineLogoFilm[] = "video\\vorrel";
const unsigned int kNoSkipButton = (unsigned int)-1;

// True when no button of player 0's remote is held; no remote counts as idle.
bool isPlayerRemoteIdle(CGame& game)
{
    const SController* c = game.getPlayerPhysicalController(0);
    return !c || c->isWiiMoteButtonsIdle();
}

// The threaded load screen off, and the HOME-button thread idle.
void loadScreenOff()
{
    wiiHBMThreadloadingScreen = false;
    waitForHomeButtonThreadIdle();
}

// A frame of nothing: cleared and flipped.
void blankFrame()
{
    CMini3D::beginScene();
    CMini3D::clear(3);
    CMini3D::setWindow(0.0f, 0.0f, (float)PIXX, (float)PIXY);
    CMini3D::endScene();
    CMini3D::toggle();
}

// The first three lines of a list, each followed by a new line.
void firstThreeLines(const CStrList& lines, char* out, int size)
{
    out[0] = 0;
    for (int i = 0; i < lines.n() && i < 3; i++) {
        strncat(out, lines[i], size - strlen(out) - 2);
        strncat(out, "\n", size - strlen(out) - 1);
    }
}

} // namespace

bool isWorldFileName(const char* name)
{
    if (!name[0] || name[0] == '\\' || name[0] == '/' || strchr(name, ':'))
        return false;
    const char* part = name;
    for (;;) {
        const size_t n = strcspn(part, "\\/");
        if (n == 2 && part[0] == '.' && part[1] == '.')
            return false;
        if (!part[n])
            return true;
        part += n + 1;
    }
}

// ---- The strap screen --------------------------------------------------------------------

const char* strapPictureForLanguage(int consoleLanguage)
{
    switch (consoleLanguage) {
    case 0: return "ui\\Interface\\StrapRemind\\strapA_jp.tga";
    case 2: return "ui\\Interface\\StrapRemind\\strapA_German.tga";
    case 3: return "ui\\Interface\\StrapRemind\\strapA_French.tga";
    case 4: return "ui\\Interface\\StrapRemind\\strapA_Spanish.tga";
    case 5: return "ui\\Interface\\StrapRemind\\strapA_Italian.tga";
    case 6: return "ui\\Interface\\StrapRemind\\strapA_Dutch.tga";
    case 7: return "ui\\Interface\\StrapRemind\\strapA_Taiwanese.tga";
    case 8: return "ui\\Interface\\StrapRemind\\strapA_Chinese.tga";
    case 9: return "ui\\Interface\\StrapRemind\\strapA_Korean.tga";
    default: return "ui\\Interface\\StrapRemind\\strapA_English.tga";
    }
}

bool strapScreenEnds(float shownSeconds, bool remoteUsed)
{
    if (shownSeconds < kStrapMinimumSeconds)
        return false;
    return shownSeconds >= kStrapMaximumSeconds || remoteUsed;
}

void CGame::drawStrapFrame()
{
    advanceScreenFade(frameSeconds);
    CMini3D::beginScene();
    renderLoadScreen(&strapPicture);
    renderScreenFade();
    CMini3D::endScene();
    CMini3D::toggle();
}

// ---- run -----------------------------------------------------------------------------------

int CGame::run()
{
    CStrList errors, warnings;
    theTextDepot.loadDatabase("global", errors, warnings);

    strapPicture.setName(strapPictureForLanguage(SCGetLanguage()));
    CMini3D::cacheTextureUngracefully(&strapPicture);
    CMini3D::cache2DTextures();
    CMini3D::setFog(1, 1, 1, 0.0f, 1.0f, 1.0f);
    CMini3D::clear(1);
    fadeInFromBlack(kFadeSeconds);
    clearInput();
    float shown = 0.0f;
    u32 last = getTime();
    while (!gQuitFlag) {
        drawStrapFrame();
        const u32 now = getTime();
        // Time with the HOME-button menu open is not counted.
        if (!inHomeMenu)
            shown += (float)(now - last) / kClockUnitsPerSecond;
        last = now;
        const bool used = shown >= kStrapMinimumSeconds && !isPlayerRemoteIdle(*this);
        if (strapScreenEnds(shown, used)) {
            if (used)
                clearInput();
            break;
        }
        pollControls(false);
        checkDriveBetweenFrames();
    }
    fadeColour = 0;
    fadeTarget = 0xFF000000u;
    fadeTimeLeft = kFadeSeconds;
    while (fadeTimeLeft > kFadeEpsilon && !gQuitFlag)
        drawStrapFrame();
    enableWiiHomeButtonThreadedOnlyInDiscError = false;
    CMini3D::removeTextureFromCache(&strapPicture);

    playVideo(kPublisherLogoFilm, 0, kNoSkipButton);
    loadOrCreateSaveFile();
    if (runAutomation())
        return 1;
    queueVideo(kEngineLogoFilm);
    playQueuedVideos(false);

    do {
        inTheGame = 0;
        clearInput();
        CMini3D::resetTextureCache();
        createSpecialTextures();
        initFrameTime();
        resetIdleControlTimers();
        gMenuController->cache();
        gSound->paused = false;
        gKey.allowExtendedKeys(0);
        // A level may leave the menus open (the pause screen it was left
        // from): the front end opens its own stack afresh.
        gMenuController->exitMenuSystem();
        gMenuController->prepStartMenu();
        gMenuController->activateMenuSystem();
        resetMessages();
        // The menus come into sight from the black of the film or the level
        // before them.
        fadeInFromBlack(kFadeSeconds);

        int answer = 0;
        while (!answer && !gQuitFlag) {
            computeFrameTime(1024.0f);
            advanceScreenFade(frameSeconds);
            gAsyncLoadManager->process();
            gSound->process(frameSeconds);
            processSaveLoadRequests();
            answer = processMenuInput(*gMenuController);
            checkControllerDisconnected();
            processMessages();
            if (CMini3D::isOkToRender())
                gMenuController->renderScreen();
            wiiHandleHomeButton(true);
            checkDriveBetweenFrames();
        }
        gSound->stop();
        blankFrame();
        blankFrame();
        if (answer == CMenuController::eAnswerQuit)
            return 1;
        if (answer == CMenuController::eAnswerStartLevel) {
            inTheGame = 1;
            strcpy(gLevelToRestart, queuedLevel());
            levelClock = 0.0f;
            loadScreenOff();
            unloadEverything();
            // A level that could not load has shown its error screen; the
            // front end then goes back to its menus.
            loadStateAndRun();
        } else if (answer == CMenuController::eAnswerCredits) {
            gMenuController->rollCredits();
        }
        blankFrame();
        blankFrame();
        CMini3D::finishDMA();
        debugPrintf("MENU: Freeing EVERYTHING...\n");
        loadScreenOff();
        unloadEverything();
    } while (!gQuitFlag);
    return 1;
}

// ---- Automation ----------------------------------------------------------------------------

// The automation has usually left already (its end, an error or its quit
// command leave it); its log is closed once.
void CGame::leaveAutomation()
{
    if (isInAutorunMode())
        exitAutorunMode();
}

bool CGame::runAutomation()
{
    if (!enterAutorunMode())
        return false;
    for (;;) {
        const int answer = processAutorunFile();
        if (answer == eAutorunLoadLevel) {
            loadStateAndRun();
            gPortalSet->unload();
            loadScreenOff();
            resetCaches();
        } else if (answer == eAutorunQuit) {
            leaveAutomation();
            return true;
        } else if (answer != eAutorunWait && answer != eAutorunUnloadLevel) {
            break;
        }
    }
    leaveAutomation();
    return false;
}

// ---- The level queue -----------------------------------------------------------------------

void CGame::chainToNextLevel(const char* levelName)
{
    gSaveGameId = -1;
    queueLevel(levelName);
    chainToLevel = true;
}

void CGame::showLevelError(const char* text)
{
    // The screen is drawn here alone, with the fonts whose pictures went
    // with the caches the level emptied.
    loadScreenOff();
    cacheFonts();
    // A reason may quote the damaged file's own bytes: those that are no
    // plain text show as '?'.
    char shown[2048];
    snprintf(shown, sizeof shown, "%s", text);
    for (char* c = shown; *c; c++)
        if ((u8)*c >= 0x7F || ((u8)*c < ' ' && *c != '\n'))
            *c = '?';
    // The log keeps the developers' text; the player reads the reason
    // without the function names, and what to do next.
    debugPrint("**ERROR**: ");
    debugPrint(shown);
    debugPrint("\n");
    char player[2048];
    playerMessageText(shown, player, (int)sizeof player - 64);
    strcat(player, "\n\nPress A to return to the menus.");
    messageUI("Error", player, CEditorTools::errorTextColor, "A: back");
}

void CGame::loadStateAndRun()
{
    for (;;) {
        char previous[kNameLength];
        strcpy(previous, levelName);
        enableWiiThreadedLoadScreen();
        unloadLevel();
        loadScreenOff();
        enableWiiThreadedLoadScreen();
        char name[kLevelToLoadLength];
        if (!takeQueuedLevel(name))
            break;
        char queued[kLevelToLoadLength];
        strcpy(queued, name);
        if (char* dot = strrchr(queued, '.'))
            *dot = 0;
        if (__zevi_stricmp(queued, previous) != 0) {
            unloadLevel();
            gPortalSet->unload();
            loadScreenOff();
            resetCaches();
            if (CRuvuGame* router = CRuvuGame::GetInstance())
                router->onRuvuLevelChange();
            enableWiiThreadedLoadScreen();
        }

        DynamicString error;
        char text[2048];
        if (!isWorldFileName(name)) {
            const char* why = "The name leaves the disc's world directory.";
            if (isInAutorunMode()) {
                updateAutorunLog("**ERROR** Failed to load level %s\n\t%s\n", name, why);
                break;
            }
            snprintf(text, sizeof text, "Can't load level %s.\n%s", name, why);
            showLevelError(text);
            break;
        }
        if (!loadLevel(name, error)) {
            if (isInAutorunMode()) {
                updateAutorunLog("**ERROR** Failed to load level %s\n", name);
                updateAutorunLog("\t%s\n", (const char*)error);
                break;
            }
            snprintf(text, sizeof text, "Can't load level %s.\n%s", name, (const char*)error);
            showLevelError(text);
            break;
        }
        listLevel();
        CStrList errors, warnings;
        if (!getReady(errors, warnings)) {
            if (isInAutorunMode()) {
                updateAutorunLog("**ERROR** Failed to prepare level %s\n", name);
                for (int i = 0; i < errors.n(); i++)
                    updateAutorunLog("\t%s\n", errors[i]);
                break;
            }
            char lines[768];
            firstThreeLines(errors, lines, sizeof lines);
            snprintf(text, sizeof text, "Unable to get ready for level '%s'\n\n%s", name, lines);
            showLevelError(text);
            break;
        }
        if (warnings.n() > 0) {
            firstThreeLines(warnings, text, sizeof text);
            debugPrintf("**WARNING**: Unable to get ready for level '%s'\n\n%s", name, text);
            warnings.removeAll();
        }
        gameLoop();
    }
    loadScreenOff();
}

void CGame::listLevel()
{
    int count = 0;
    for (CActorBase* actor = getFirstActor(); actor; actor = actor->getNextInList())
        count++;
    debugPrintf("Level '%s' (set '%s'): %d actors, %d sections, %d groups, %d heroes\n", levelName, setName, count,
                sectionCount, actorGroups.n(), gHeroCount);
    for (CActorBase* actor = getFirstActor(); actor; actor = actor->getNextInList())
        debugPrintf("  %s (%s) section %d at %g, %g, %g%s%s\n", actor->getName(), actor->getClassName(),
                    actor->levelSection, actor->getPos().x, actor->getPos().y, actor->getPos().z,
                    actor->isEnabled() ? "" : ", disabled", isHero(static_cast<CActor*>(actor)) ? ", hero" : "");
    for (int i = 0; i < actorGroups.n(); i++)
        debugPrintf("  group %s: %d actors\n", actorGroups[i]->getName(), actorGroups[i]->n());
}

// ---- The level life cycle's overrides ----------------------------------------------------------

void CGame::unloadEverything()
{
    loadScreenOff();
    CGameBase::unloadEverything();
}

void CGame::resetCaches()
{
    loadScreenOff();
    CGameBase::resetCaches();
}

bool CGame::cache(CStrList& errors, CStrList& warnings)
{
    bool ok = true;
    createSpecialTextures();
    if (!cacheLoadScreenTextures(errors, warnings))
        ok = false;
    if (!CGameBase::cache(errors, warnings))
        ok = false;
    DynamicString overlayError;
    if (!gOverlay->cache(overlayError, warnings)) {
        errors.add(overlayError);
        ok = false;
    }
    CPhysicsObject::cache();
    gMenuController->cache();
    if (CRuvuGame* router = CRuvuGame::GetInstance())
        if (!router->cache(errors, warnings))
            ok = false;
    return ok;
}

void CGame::createSpecialTextures()
{
    CMini3D::freeSpecialTextures();
    // The table is made afresh each time: two textures every screen may
    // draw into (node shadows, the water), then those of the post-processing
    // and, in a level, the one every mirror's reflection shares and the one
    // the render-to-texture gizmos draw into.
    gSpecialTextures.userTextureCount = 0;
    for (int i = 0; i < 2; i++) {
        gSpecialTextures.userTextureSize[i][0] = gSpecialTextures.userTextureSize[i][1] = 256;
        gSpecialTextures.userTextureWord[i] = 0;
        gSpecialTextures.userTextureCount++;
    }
    CPostProcessFx::setupSpecialTextures();
    if (levelName[0]) {
        gMirrorGizmoManager->setupSpecialTextures();
        gRTTGizmoManager->setupSpecialTextures();
    }
    CGameBase::createSpecialTextures();
}

bool CGame::getReady(CStrList& errors, CStrList& warnings)
{
    cacheFonts();
    if (!CGameBase::getReady(errors, warnings))
        return false;
    // The view's own texture (node shadows' fall-off); a failure is reported
    // and the view still draws.
    getMainGameView()->cache(errors, warnings);
    // Nothing drawn for the level before keeps showing in this one.
    gEd->clearQueuedRenderCalls();
    CPostProcessFx::reset();
    debugAI();
    resetActorAttackHistory();
    return true;
}
