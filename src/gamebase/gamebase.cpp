/*
 * Starts and stops the engine's subsystems through tables of named steps, one pair for the
 * low-level systems and one for the middle layer built on them. It also registers the package
 * chunk handlers, unloads the level and trims the caches, resets and runs the AI, and plays videos
 * in a loop of its own. The constructed object is published in gGameBase, through which script
 * failures find their way back to it. Much of the code depends on order, so a new subsystem needs
 * a fitting place in both tables of its pair.
 */
#include "gamebase/gamebase.h"

#include <stdio.h>
#include <string.h>

#include "actorbase/actor_base.h"
#include "animation/animation_file_cache.h"
#include "animation/bonesim.h"
#include "animation/character_info.h"
#include "animation/dfm_cache.h"
#include "animation/skeletal_system.h"
#include "animation/skeleton_cache.h"
#include "console/os.h"
#include "console/vi.h"
#include "core/io/dosio.h"
#include "core/io/package.h"
#include "core/io/pod.h"
#include "core/io/woxstream.h"
#include "core/memory/debug_print.h"
#include "core/memory/flib.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/scratch.h"
#include "core/text/newmsg.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "core/text/subtitle.h"
#include "core/text/tagged_text.h"
#include "core/text/text_depot.h"
#include "core/timefact.h"
#include "core/vartable.h"
#include "framework/dromel.h"
#include "framework/startup_steps.h"
#include "gamebase/actor_group.h"
#include "gamebase/cinemat_stream.h"
#include "physics/world/physics.h"
#include "physics/world/physics_file.h"
#include "platform/asyncload.h"
#include "platform/controller.h"
#include "platform/gcvideo.h"
#include "platform/gx/wiirend.h"
#include "platform/system.h"
#include "platform/wiicont.h"
#include "render/render_hooks.h"
#include "render/resources/font_cache.h"
#include "render/resources/material.h"
#include "render/resources/material_cache.h"
#include "render/resources/mini3d.h"
#include "render/resources/model_cache.h"
#include "render/resources/texture_cache.h"
#include "render/resources/video_player.h"
#include "render/scene/editor_tools.h"
#include "sound/st_sound_engine.h"
#include "world/chunk_list.h"
#include "world/navmesh.h"
#include "world/obsavoid.h"
#include "world/portal_set.h"

// Null before a game base is built and after it is destroyed, so code that can run outside that
// time has to test it.
CGameBase* gGameBase;
std::atomic<bool> gQuitFlag;
char CGameBase::levelSections[kMaxLevelSections][kNameLength];

int clipDeltaT = 4096;   // 1/16 s
int prevDeltaT = clipDeltaT;

// ---- Construction ---------------------------------------------------------------------

CGameBase::CGameBase()
{
    gGameBase = this;
    levelName[0] = levelDescription[0] = setName[0] = 0;
    autorunWait.seconds = -2147483648.0f;
    // Clears all the switches here because resetCheats, called below, leaves two of them as they
    // are.
    memset(developerSwitches, 0, sizeof developerSwitches);
    setActorList.count = renderList.count = processList.count = 0;
    // One thirtieth of a second in the units of clipDeltaT: 4096 for 1/16 s means 65536 a second,
    // and 65536 / 30 is 2184 without the fraction. It matches the videoDeltaT set below.
    deltaT = 2184;
    prevDeltaT = clipDeltaT;
    videoDeltaT = 1.0f / 30.0f;
    clearLevelQueue();
    memset(levelSections, 0, sizeof levelSections);
    resetCheats();
}

CGameBase::~CGameBase()
{
    // If another game base has been built since, the pointer belongs to that one and is left
    // alone.
    if (gGameBase == this)
        gGameBase = nullptr;
    scriptExceptionText.empty();
    // The groups have to be destroyed before the memory of the array that lists them is released.
    destroyActorGroups();
    actorGroups.freeMemory();
    // Actors outlive a level only in tests and at shut-down; none may keep a
    // link into this object.
    while (actorListHead)
        actorListHead->detachFromList();
    // Relies on detachFromList moving the head on to the next actor; the loop ends when the list
    // is empty.
    while (recyclerHead)
        recyclerHead->detachFromList();
    actorListTail = recyclerTail = nullptr;
}

void CGameBase::resetCheats()
{
    for (int i = 0; i < kDeveloperSwitches; i++)
        if (i != eSwitchCheatCodes && i != eSwitchUnused10)
            developerSwitches[i] = 0;
}

// ---- The middle layer -----------------------------------------------------------------

// Failed script runs reach the game base, which keeps the first one for
// the frame to act on.
static void reportScriptExceptionToGameBase(const char* report)
{
    // The reporter is a plain function without an object, so it finds the game base through the
    // global. A report that comes when there is none is dropped.
    if (gGameBase) {
        DynamicString text(report);
        gGameBase->reportScriptException(text);
    }
}

// The script machine comes first because later steps declare a class and export a variable to it.
// The last step hands it the address of this object's subtitleMode, so the object has to outlive
// the scripts' use of that variable.
static const SStartupStep<CGameBase> kMiddleLayerInit[] = {
    { "DromelVirtualMachine::init",
      [](CGameBase&) {
          DromelVirtualMachine::init();
          DromelVirtualMachine::scriptExceptionReporter = reportScriptExceptionToGameBase;
      } },
    { "initSkeletalSystem", [](CGameBase&) { initSkeletalSystem(); } },
    { "CModelCache::init", [](CGameBase&) { CModelCache::init(); } },
    { "CFontCache::init", [](CGameBase&) { CFontCache::init(); } },
    { "CChunkManager::init", [](CGameBase&) { CChunkManager::init(); } },
    { "CGlobalVarTable::init", [](CGameBase&) { gGVars->init(); } },
    { "CPhysics::init", [](CGameBase&) { gPhysics->init(); } },
    { "PROFILE_INIT", [](CGameBase&) { PROFILE_INIT(); } },
    { "resetAI", [](CGameBase& game) { game.resetAI(); } },
    { "DromelVirtualMachine::forwardDeclareClass", [](CGameBase&) { DromelVirtualMachine::forwardDeclareClass("CActorGroup"); } },
    { "registerPackageLoadHandlers", [](CGameBase& game) { game.registerPackageLoadHandlers(); } },
    { "CSweepObjects::init", [](CGameBase&) { gSweepObjects->init(); } },
    { "CJobQueue::init", [](CGameBase&) { CJobQueue::init(); } },
    { "CSubtitleCache::init", [](CGameBase&) { CSubtitleCache::init(); } },
    { "CTextDepot::init", [](CGameBase&) { theTextDepot.init(); } },
    { "exportGlobalVariable(subtitleMode)",
      [](CGameBase& game) { DromelVirtualMachine::exportGlobalVariable("int subtitleMode", &game.subtitleMode, nullptr, nullptr); } },
};

// Runs roughly in reverse of the table above, but is not an exact mirror. Everything is unloaded
// first, while the caches and the script machine still work. The character info manager, the
// material cache and the async load manager are stopped here although they have no step in the
// init table, and the text depot, started late, goes last.
static const SStartupStep<CGameBase> kMiddleLayerKill[] = {
    { "unloadEverything", [](CGameBase& game) { game.unloadEverything(); } },
    { "CSubtitleCache::kill", [](CGameBase&) { CSubtitleCache::kill(); } },
    { "CCharacterInfoManager::kill", [](CGameBase&) { CCharacterInfoManager::kill(); } },
    { "CJobQueue::kill", [](CGameBase&) { CJobQueue::kill(); } },
    { "PROFILE_KILL", [](CGameBase&) { PROFILE_KILL(); } },
    { "CPhysics::kill", [](CGameBase&) { gPhysics->kill(); } },
    { "CGlobalVarTable::kill", [](CGameBase&) { gGVars->kill(); } },
    { "CChunkManager::kill", [](CGameBase&) { CChunkManager::kill(); } },
    { "CFontCache::kill", [](CGameBase&) { CFontCache::kill(); } },
    { "CModelCache::kill", [](CGameBase&) { CModelCache::kill(); } },
    { "killSkeletalSystem", [](CGameBase&) { killSkeletalSystem(); } },
    { "DromelVirtualMachine::kill",
      [](CGameBase&) {
          DromelVirtualMachine::kill();
          // Cleared after the machine has stopped, so failures during its shut-down can still be
          // reported.
          DromelVirtualMachine::scriptExceptionReporter = nullptr;
      } },
    { "CMaterialCache::kill", [](CGameBase&) { CMaterialCache::kill(); } },
    { "CAsyncLoadManager::kill", [](CGameBase&) { gAsyncLoadManager->kill(); } },
    { "CTextDepot::kill", [](CGameBase&) { theTextDepot.kill(); } },
};

// The result is 1 in every case, so it tells the caller nothing about how the steps went.
int CGameBase::init()
{
    runStartupSteps(*this, kMiddleLayerInit);
    return 1;
}

void CGameBase::kill()
{
    runStartupSteps(*this, kMiddleLayerKill);
}

// Memory and strings come before the streams, and drawing and controls follow. The kill table
// below undoes these in reverse, except that the string heap has no step there and the file info
// cache has one without a partner here.
static const SStartupStep<CGameBase> kLowLevelInit[] = {
    { "gTextureFailHook", [](CGameBase&) { gTextureFailHook = nullptr; } },
    { "initFloat", [](CGameBase&) { initFloat(); } },
    { "initScratchMemory", [](CGameBase&) { initScratchMemory(); } },
    { "String::initFastHeap", [](CGameBase&) { String::initFastHeap(); } },
    { "initInt", [](CGameBase&) { initInt(); } },
    { "initStreams", [](CGameBase&) { initStreams(); } },
    { "initAsyncIO", [](CGameBase&) { initAsyncIO(); } },
    { "init2d", [](CGameBase&) { init2d(); } },
    { "CMini3D::init", [](CGameBase&) { CMini3D::init(); } },
    { "initControls", [](CGameBase&) { initControls(); } },
};

static const SStartupStep<CGameBase> kLowLevelKill[] = {
    { "killControls", [](CGameBase&) { killControls(); } },
    { "CMini3D::kill", [](CGameBase&) { CMini3D::kill(); } },
    { "kill2d", [](CGameBase&) { kill2d(); } },
    { "killAsyncIO", [](CGameBase&) { killAsyncIO(); } },
    { "killStreams", [](CGameBase&) { killStreams(); } },
    { "killInt", [](CGameBase&) { killInt(); } },
    { "killScratchMemory", [](CGameBase&) { killScratchMemory(); } },
    { "killFloat", [](CGameBase&) { killFloat(); } },
    { "killFileInfoCache", [](CGameBase&) { killFileInfoCache(); } },
};

void CGameBase::initLowLevelSystems()
{
    runStartupSteps(*this, kLowLevelInit);
}

void CGameBase::killLowLevelSystems()
{
    runStartupSteps(*this, kLowLevelKill);
}


void CGameBase::initFileSystem()
{
    // The marker of a disc built to test memory: textures drop their top level.
    SFileInfo marker;
    memset(&marker, 0, sizeof marker);
    marker.setName(nullptr, "skipmip.yes");
    // Looked up before the archives are mounted below. The flag is set either way, so an absent
    // marker turns it off.
    gForceSkipFirstMIP = getLocalFileInfo(&marker);
    if (gForceSkipFirstMIP)
        debugPrintf("File '%s' is present\n", "skipmip.yes");
    // The language code is passed to the mount, so the current language has to be settled before
    // this runs.
    mountArchiveFileSystem(getLanguageCode(getCurrentLanguage()));
}

void CGameBase::registerPackageLoadHandlers()
{
    // Each asset kind's cache registers its chunk tag here, in this order,
    // as it is built: "1tex", "_smf", "ssmf", "_skl", "_dfm", "sdfm", "_ani",
    // "_smp", "ssmp", "dsmp", "_mat", "_cin", "_cib", "phy2", then "_sub",
    // then the effects' "_zfa" and the skeletal simulation's "_sbs" and "_jug".
    addPackageLoadHandler("1tex", packageHandler_1tex);
    addPackageLoadHandler("_smf", CModelCache::packageHandler__smf);
    addPackageLoadHandler("ssmf", CModelCache::packageHandler__ssmf);
    addPackageLoadHandler("_skl", CSkeletonCache::packageHandler__skl);
    addPackageLoadHandler("_dfm", CDeformableModelCache::packageHandler__dfm);
    addPackageLoadHandler("sdfm", CDeformableModelCache::packageHandler__sdfm);
    addPackageLoadHandler("_ani", CSkeletalAnimationFileCache::packageHandler__ani);
    addPackageLoadHandler("_smp", CSoundEngine::packageHandler__smp);
    addPackageLoadHandler("ssmp", CSoundEngine::packageHandler_ssmp);
    addPackageLoadHandler("dsmp", CSoundEngine::packageHandler_dsmp);
    addPackageLoadHandler("_mat", CMaterialCache::packageHandler__mat);
    addPackageLoadHandler("_cin", CStreamingCinemat::packageHandler__cin);
    addPackageLoadHandler("_cib", CCharacterInfoManager::packageHandler__cib);
    addPackageLoadHandler("phy2", packageHandler_phy2);
    addPackageLoadHandler("_sub", CSubtitleCache::packageHandler__sub);
    CSkeletalSimFileCache::addPackageLoadHandlers();
    gFx->addPackageLoadHandlers();
}

// ---- Caches ---------------------------------------------------------------------------

void CGameBase::unloadEverything()
{
    // The level goes first: the caches below drop what is unused, and whatever the level still
    // held would stay in them.
    unloadLevel();
    gPortalSet->unload();
    gNavMesh->empty();
    // While the staging area is in use the caches keep their contents.
    if (!gUseStagingArea)
        resetCaches();
    // Script programs go last, once the level has been unloaded.
    DromelVirtualMachine::unloadAllUserPrograms();
}

// Trims or resets the asset caches one after another. The removeUnused calls keep what is still in
// use, so they free most when the level has been unloaded before, as unloadEverything does. Models
// and deformable models are trimmed ahead of the materials, which they may be the last to hold.
void CGameBase::resetCaches()
{
    debugPrint("CGameBase: Resetting caches\n");
    // Paired with the -1 at the end; an early return added between them would leave the log
    // indented.
    debugPrintIndent(1);
    // The effects and the skeletal simulation files are reset in this order
    // among these as they are built.
    CMini3D::resetTextureCache();
    resetPhysicsManager();
    gFx->resetEffectCache();
    CModelCache::removeUnused(false);
    CFontCache::removeUnused(false);
    CDeformableModelCache::removeUnused(false);
    CSkeletonCache::removeUnused(false);
    CSkeletalAnimationFileCache::removeUnused(false);
    CSkeletalSimFileCache::reset();
    resetStreamingCinematCache();
    CMaterialCache::removeUnused(false);
    gSound->removeUnused();
    gEd->clearQueuedRenderCalls();
    CCharacterInfoManager::reset();
    CMini3D::freeSpecialTextures();
    CSubtitleCache::removeUnused(false);
    debugPrintIndent(-1);
}

bool CGameBase::cache(CStrList& errors, CStrList& warnings)
{
    // The set, the HOME-menu-disabled icon, the default light textures and
    // the views cache here after the 2D textures as they are built.
    CMini3D::cache2DTextures();
    // The result and the messages come from the portal set alone; the 2D textures above report
    // nothing back.
    return gPortalSet->cache(errors, warnings);
}

void CGameBase::createSpecialTextures()
{
    CMini3D::createSpecialTextures();
}

bool CGameBase::loadMission(const char*, String&)
{
    // Stops with a message whatever the arguments are. No value is returned after it, so the
    // function relies on GTFO not coming back.
    GTFO("CGameBase::loadMission - missions not yet supported");
}

// ---- AI -------------------------------------------------------------------------------

void CGameBase::setupAI()
{
    // The same two resets as resetAI, which also runs as a step of the middle layer's start.
    gObstacleAvoidance->reset();
    gNavMesh->reset();
}

void CGameBase::processAI()
{
    // Of the two AI systems reset here, obstacle avoidance is the one advanced by the frame time;
    // the navigation mesh has no step of its own in this method.
    gObstacleAvoidance->process(frameSeconds);
}

void CGameBase::resetAI()
{
    gObstacleAvoidance->reset();
    gNavMesh->reset();
}

// ---- Videos ---------------------------------------------------------------------------

CVideoPlayer* pVidPlayer;

// Plays a video to its end and returns only then, or when the skip button is pressed or the
// program is quitting. A video that cannot be opened is logged and skipped, so the caller carries
// on as if it had been shown.
void CGameBase::playVideo(const char* name, int audioTrack, unsigned int skipButton)
{
    // Vertical sync is off during playback. Both ways out of the method have to put the saved
    // value back.
    const int savedVSync = enableVSync;
    enableVSync = 0;
    CVideoPlayer video;
    DynamicString error;
    CStrList warnings;
    if (!video.open(name, error, warnings)) {
        debugPrintf("Can't play video %s: %s\n", name, (const char*)error);
        enableVSync = savedVSync;
        return;
    }
    video.setAudioTrack(audioTrack);
    // Points at a local object, so it is valid only while the loop runs and must be cleared before
    // this method returns.
    pVidPlayer = &video;
    // Keeps a button that is still held from before from skipping the video at once.
    debounceAllControls();
    while (!gQuitFlag) {
        // A result of 0 or less ends playback and 1 means a frame may be ready. Any other result,
        // or a render that shows nothing, waits for a retrace instead of spinning.
        int state = video.process();
        if (state <= 0)
            break;
        if (state == 1 && video.render()) {
            CMini3D::toggle();
        } else {
            // Nothing new to show: let a retrace pass so the clock moves on.
            VIWaitForRetrace();
            idleCheck();
        }
        // Tested on every pass, including those that show no new frame, so skipping also works
        // while the video is waiting.
        if (wasButtonPressedOnAnyController((int)skipButton, nullptr))
            break;
    }
    // Cleared before the player is closed, so that code reading the global never finds a closed
    // one.
    pVidPlayer = nullptr;
    video.close();
    enableVSync = savedVSync;
    restartSpikeWatch();
}


