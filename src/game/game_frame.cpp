// The in-level frame: the game loop and the frame stages in the game's
// order (keys, simulation with the script tick, the actors and the fixed
// physics steps, rendering, the frame flip, the films queued during the
// frame, the exit tests and the frame clock), and the hand-off of the
// screen between the main thread and the HOME-button thread.

#include <string.h>

#include "actorbase/actor_base.h"
#include "actors/mirror.h"
#include "actors/physics_object_base.h"
#include "actors/rtt_gizmo.h"
#include "animation/skeletal_system.h"
#include "characters/character.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/woxiheap.h"
#include "core/timefact.h"
#include "game/RuvuGame.h"
#include "game/game.h"
#include "game/gameview.h"
#include "gamebase/cinemat_stream.h"
#include "gamebase/gamebase.h"
#include "physics/world/physics.h"
#include "platform/asyncload.h"
#include "platform/controller.h"
#include "platform/gcdvd.h"
#include "platform/gcflags.h"
#include "platform/system.h"
#include "platform/wiihome.h"
#include "render/render_hooks.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"
#include "render/scene/dynamic_light_queue.h"
#include "render/scene/editor_tools.h"
#include "render/scene/post_process_fx.h"
#include "sound/st_sound_engine.h"
#include "ui/menu.h"
#include "ui/overlay.h"
#include "world/chunk_list.h"
#include "world/portal_set.h"
#include "world/portbrek.h"

int callCnt;

// The frame's display list.
static CDisplayList theDisplayList;

namespace {

ProfileTag gTagLoop("CGame_loop");
ProfileTag gTagSimulate("CGame_simulate");

// The physics always advances 1/30 s in 2 steps, whatever the frame time.
const float kPhysicsSeconds = 1.0f / 30.0f;
const int kPhysicsSteps = 2;
const int kSettleFrames = 5;
// A level comes into sight from black: its first settle frames are black
// anyway, and the rest of the half second clears.
const float kLevelFadeInSeconds = 0.5f;

// The main thread takes the screen: the HOME-button thread may not start
// anything, and what it is doing is finished first.
void takeScreenFromHomeButtonThread()
{
    waitForHomeButtonThreadIdle();
}

} // namespace

// ---- The loop ------------------------------------------------------------------------------

void CGame::gameLoop()
{
    debugPrint("CGame::gameLoop() {\n");
    char memoryInfo[128];
    CEditorTools::getMemUsageInfo(memoryInfo);
    debugPrintf("%s\n", memoryInfo);
    resetCheats();
    DynamicString error;
    if (!gameLoopStart(false, error))
        GTFO("Can't start game loop.  %s", (const char*)error);
    initFrameTime();
    debugPrint("Entering game loop...\n");
    gameLoopGo(false, true);
    debugPrintf("%s: call(%d)\n", "gameLoop()", callCnt);
    callCnt++;
    debugPrintf("Heap1: AllocMem=%.1fMb AllocBlk=%d\n", gOurHeap.usedBytes / 1048576.0f, gOurHeap.usedBlocks);
    debugPrintf("Heap2: AllocMem=%.1fMb AllocBlk=%d\n", gOurMem2Heap.usedBytes / 1048576.0f, gOurMem2Heap.usedBlocks);
    wiiHBMThreadloadingScreen = false;
    takeScreenFromHomeButtonThread();

    for (;;) {
        processProfiling();
        PROFILE_ENTER(gTagLoop);
        takeScreenFromHomeButtonThread();
        if (paused)
            gSound->pause(true, false);
        else if (!inWiiHomeButtonThreaded && !inDiscError)
            gSound->pause(false, false);
        checkControllerDisconnected();
        enableWiiHomeButtonThreaded = true;
        processKeys();
        if (!paused && !gMenuController->isMenuActive())
            simulate();
        takeScreenFromHomeButtonThread();
        render();
        CMini3D::toggle();
        simStuffThatCannotRunParallelWithRendering();
        playQueuedVideos(false);
        PROFILE_EXIT(gTagLoop);

        if (!processGameMenu())
            break;
        if (leaveLevel) {
            leaveLevel = false;
            break;
        }
        if (chainToLevel) {
            chainToLevel = false;
            if (!isLevelQueued())
                gMenuController->activateMenuSystem();
            break;
        }
        if (gQuitFlag)
            break;
        const int automation = processAutorunFile();
        if (wiiHandleHomeButton(true))
            restartSpikeWatch();
        checkDriveBetweenFrames();
        if (automation == eAutorunLoadLevel || automation == eAutorunUnloadLevel || automation == eAutorunQuit)
            break;
        computeFrameTime(1024.0f);
    }
    CMini3D::finishDMA();
    gameLoopPause(false, true);
    gameLoopStop(false);
    debugPrint("} CGame::gameLoop()\n");
}

// ---- Simulation ------------------------------------------------------------------------------

void CGame::simulate()
{
    PROFILE_ENTER(gTagSimulate);
    processNetworkSynchronization();
    gAsyncLoadManager->process();
    if (wiiHandleHomeButton(true))
        restartSpikeWatch();
    if (CRuvuGame* router = CRuvuGame::GetInstance())
        router->Process(frameSeconds);
    simBeginFrame();
    simStepPrePhysics();
    gPhysics->process(kPhysicsSeconds, kPhysicsSteps);
    simStepPostPhysics();
    simEndFrame();
    // The effects run last, seen from the first game view.
    if (gGameViewCount > 0)
        gFx->setViewForProcess(gGameViewList[0]->position, gGameViewList[0]->angles);
    gFx->process(frameSeconds, 0);
    PROFILE_EXIT(gTagSimulate);
}

void CGame::simStepPrePhysics()
{
    // The actors queue this frame's dynamic lights while they process.
    gDynamicLightQueue->count = 0;
    if (scriptExceptionReported) {
        // A script failed during the frame: stopped here, once the frame
        // that raised it is over, with its text.
        scriptExceptionReported = false;
        GTFO("%s", (const char*)scriptExceptionText);
    }
    // The debug primitives are aged before the script queues more, and
    // drawn after it.
    gEd->processQueuedRenderCalls();
    processPlayerControls();
    processScript();
    processStreamingCinemats(frameSeconds);
    gPortalSet->process(frameSeconds);
    // Debris made while the level is still out of sight (a hall entered
    // again breaks its screen again as its script starts) is the state the
    // level starts in, not an event in it: it rests before the level shows.
    if (settleFrames > 0)
        gPortalSet->settleChunks(CChunkable::kLife);
    CChunkManager::process(frameSeconds);
    processAI();
    buildActorProcessList();
    // The skeletal system's jobs are done before the actors pose.
    animCapBusy.waitUntilAllJobsFinished();
    processActors(frameSeconds);
    processCharactersPostPose(frameSeconds);
    applyStreamingCinemats();
    processCollisionNotify();
}

void CGame::processActors(float dt)
{
    if (dt <= 0.0f)
        return;
    processTime = dt;
    for (int i = 0; i < processList.count; i++) {
        CActor* actor = processList.actors[i];
        gSimActor = actor;
        if (actor->flags & kActorFlag_Processing) {
            if (actor->getNetworkRole() == 0)
                actor->processAutonomy(dt);
            else
                actor->processInterpolation(dt);
            if (actor->flags & kActorFlag_Processing)
                actor->process(dt);
        }
        if (i == characterSlotCount - 1)
            processCharacterPresentation(dt);
        gSimActor = nullptr;
    }
}

void CGame::processCharactersPostPose(float dt)
{
    if (dt <= 0.0f)
        return;
    for (int i = 0; i < characterSlotCount; i++) {
        CCharacter* character = static_cast<CCharacter*>(characterSlots[i].character);
        if (character && character->isEnabled())
            character->processPresentationPostPose(dt);
    }
}

void CGame::simStepPostPhysics()
{
    CGameBase::simStepPostPhysics();
    CPostProcessFx::process(frameSeconds);
}

void CGame::simEndFrame()
{
    levelClock += unscaledFrameTime;
    totalClock += unscaledFrameTime;
    processSound();
    for (int i = 0; i < gGameViewCount; i++)
        gGameViewList[i]->process(frameSeconds);
    processMessages();
    processCheatCodes(frameSeconds);
    processPointer();
}

void CGame::processSound()
{
    gSound->setListener(&gMainView->position, nullptr, &gMainView->angles, 0);
    if (gPortalSet->isLoaded()) {
        const int room = gPortalSet->findRoomForPoint(CVector(0.0f, 0.0f, 0.0f));
        if (room >= 0)
            gSound->setMasterReverb(gPortalSet->getRoom(room)->reverbType);
    }
    gSound->process(frameSeconds);
}

void CGame::simStuffThatCannotRunParallelWithRendering()
{
    if (gMenuController->isMenuActive()) {
        gPortalSet->streamingRefresh = true;
        return;
    }
    gOverlay->process(frameSeconds);
    if (settleFrames != 0)
        gPortalSet->streamingRefresh = true;
    gPortalSet->processStreamingGeometry(true);
    advanceScreenFade(frameSeconds);
}

// ---- Rendering ---------------------------------------------------------------------------------

void CGame::render()
{
    // Each game view draws its part of the screen: the whole of it for one
    // view, a half each for two; each view's clear starts its picture.
    CMini3D::beginScene();
    if (gGameViewCount == 0) {
        CMini3D::setWindow(0.0f, 0.0f, (float)PIXX, (float)PIXY);
        CMini3D::clear(1 | 2);
    }
    for (int i = 0; i < gGameViewCount; i++) {
        CGameView& view = *gGameViewList[i];
        if (gGameViewCount == 1)
            view.setWindow(0.0f, 0.0f, (float)PIXX, (float)PIXY);
        else
            view.setWindow(0.0f, (float)(i * PIXY / 2), (float)PIXX, (float)((i + 1) * PIXY / 2));
        view.visPos = view.position;
        view.createDisplayList(theDisplayList);
        view.renderDisplayList(theDisplayList);
    }
    if (theDisplayList.renderOptions.postProcessMainScene)
        CPostProcessFx::render();
    CMini3D::setWindow(0.0f, 0.0f, (float)PIXX, (float)PIXY);
    renderLetterbox();
    // The router draws its figures with a camera and a depth range of its
    // own: they start from a clear depth buffer, over the level's picture.
    CMini3D::clear(2);
    gOverlay->render();
    if (CRuvuGame* router = CRuvuGame::GetInstance())
        router->render();
    renderMessages();
    gMenuController->renderRuntimeMenu();
    if (gMenuController->isMenuActive()) {
        CMini3D::clear(2);
        gMenuController->render();
    }
    renderPerformanceMeters();
    flushAllFonts();
    if (settleFrames > 0) {
        CMini3D::clear(1);
        settleFrames--;
    }
    if (!gMenuController->isMenuActive())
        renderScreenFade();
    CMini3D::endScene();
}

// ---- Start, go, pause and stop -----------------------------------------------------------------------

bool CGame::gameLoopStart(bool restart, String& error)
{
    if (gHeroCount == 0) {
        error = "No heroes in level.";
        return false;
    }
    resetMessages();
    // The level's own script may fade otherwise as it starts.
    fadeInFromBlack(kLevelFadeInSeconds);
    gOverlay->onGameLoopStart();
    CPhysicsObjectBase::reset();
    if (!CGameBase::gameLoopStart(restart, error))
        return false;
    for (int i = 0; i < 2; i++)
        if (gHeroList[i])
            gHeroList[i]->setLocalPlayerIndex(i);
    // A view for each hero, each following its own.
    gGameViewCount = gHeroCount > 0 ? gHeroCount : 1;
    for (int i = 0; i < kGameViews; i++)
        gGameViewList[i]->reset(i < gHeroCount ? gHeroList[i] : nullptr);
    settleFrames = kSettleFrames;
    resetControls();
    paused = false;
    return true;
}

void CGame::gameLoopGo(bool a, bool b)
{
    CGameBase::gameLoopGo(a, b);
    gPortalSet->streamingRefresh = true;
    gSound->pause(false, true);
    setOverlayEnable(true);
    paused = false;
}

void CGame::gameLoopPause(bool a, bool b)
{
    gSound->pause(true, true);
    CGameBase::gameLoopPause(a, b);
    paused = true;
}

void CGame::gameLoopStop(bool clearQueue)
{
    gOverlay->onGameLoopStop();
    gSound->stop();
    gTimeFactor->setCheatTimeFactor(1.0f);
    if (clearQueue) {
        clearLevelQueue();
        gSaveGameId = -1;
        gCheckpointId = -1;
    }
    CGameBase::gameLoopStop(clearQueue);
    gMirrorGizmoManager->reset();
    gRTTGizmoManager->reset();
    // The level's actors are going: no view may keep one.
    for (int i = 0; i < kGameViews; i++) {
        gGameViewList[i]->reset(nullptr);
        gGameViewList[i]->setSpecialViewMode(0);
    }
}

// ---- The frame clock -----------------------------------------------------------------------------

float CGame::computeFrameTime(float framesPerSecond)
{
    CGameBase::computeFrameTime(framesPerSecond);
    gTimeFactor->process(unscaledFrameTime);
    deltaT = (int)((float)deltaT * gTimeFactor->getRealTimeFactor(eTimeFactorGlobal));
    frameSeconds = deltaT / 65536.0f;
    return frameSeconds;
}

// ---- The HOME-button thread ------------------------------------------------------------------------

int wiiHomeButtonThreadProc(void*)
{
    for (;;) {
        waitForHomeButtonThreadTurn();
        // Busy is raised before the enable flag is read, so that a main
        // thread which clears the flag and then sees the thread idle can
        // never be overtaken by it.
        inWiiHomeButtonThreaded = true;
        if (enableWiiHomeButtonThreaded && !inFatalError &&
            (!enableWiiHomeButtonThreadedOnlyInDiscError || inDiscError)) {
            // The load screen is drawn by the loading thread itself
            // (CGame::updateLevelIndicator): the renderer is not shared.
            wiiHandleHomeButton(false);
        }
        inWiiHomeButtonThreaded = false;
    }
}
