/*
 * Holds the one game object and takes it from the program's arguments to its shut-down.
 * mainProgram reads the arguments, then runGameObject calls init, run and kill in that order. init
 * and kill walk tables of named steps, so the order of the rows is the order of the work, and
 * registerClasses, itself a start-up step, walks a third table. The arguments are stored before
 * init because a later step checks the level's name, once there is a file system to look it up in.
 */
#include "game/game.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "actors/barrier.h"
#include "actors/bone_sim_actor_base.h"
#include "actors/box_actor.h"
#include "actors/conbelt.h"
#include "actors/paths/camera_path_actor.h"
#include "actors/waypoint.h"
#include "actors/wind_actor.h"
#include "actorbase/actor_base.h"
#include "actorbase/actor_base_globals.h"
#include "actorbase/character_base.h"
#include "characters/ai_controller_base.h"
#include "characters/bonesim_actor.h"
#include "characters/character.h"
#include "characters/character_script.h"
#include "characters/csmodel.h"
#include "characters/human.h"
#include "characters/main_character.h"
#include "characters/stranger.h"
#include "actorbase/damage_info.h"
#include "actorbase/vehicle.h"
#include "console/sc.h"
#include "core/io/dosio.h"
#include "core/io/pod.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/run.h"
#include "core/text/newmsg.h"
#include "core/text/tagged_text.h"
#include "core/text/text_font.h"
#include "core/text/woxstring.h"
#include "core/timefact.h"
#include "core/vartable.h"
#include "actors/box_actor.h"
#include "actors/box_test.h"
#include "actors/joint_data_script.h"
#include "actors/curtain.h"
#include "actors/emitter.h"
#include "actors/glass.h"
#include "actors/grass.h"
#include "actors/joint_actors.h"
#include "actors/lite_bulb.h"
#include "actors/mirror.h"
#include "actors/physics_object.h"
#include "actors/physics_object_base.h"
#include "actors/path_point.h"
#include "actors/sound_emitter.h"
#include "characters/ai_spline_path.h"
#include "characters/ainode.h"
#include "actors/platform.h"
#include "actors/rtt_gizmo.h"
#include "actors/sign.h"
#include "actors/trigger.h"
#include "actors/volfog.h"
#include "actors/vollite.h"
#include "actors/prop.h"
#include "actors/spinner.h"
#include "actors/ujoint_actor.h"
#include "actors/water_actor_base.h"
#include "effects/particle_fx.h"
#include "effects/vizarovev.h"
#include "framework/dromel.h"
#include "framework/entity.h"
#include "framework/network.h"
#include "framework/startup_steps.h"
#include "framework/woxinetwork.h"
#include "game/FloorGameplay.h"
#include "game/RoomGameplay.h"
#include "game/RuvuGame.h"
#include "game/RuvuGuide.h"
#include "game/RuvuGuru.h"
#include "game/RuvuNpc.h"
#include "game/RuvuPlayer.h"
#include "game/game_globals.h"
#include "game/gameview.h"
#include "gamebase/actor_group.h"
#include "gamebase/cinemat_stream.h"
#include "gamebase/gamebase_globals.h"
#include "platform/asyncload.h"
#include "platform/gcflags.h"
#include "platform/gcrun.h"
#include "platform/gcutil.h"
#include "platform/romfont_text.h"
#include "platform/system.h"
#include "platform/textpoly_draw.h"
#include "platform/wiihome.h"
#include "render/resources/material_cache.h"
#include "render/resources/mini3d.h"
#include "render/resources/texture_cache.h"
#include "render/resources/video_player.h"
#include "render/resources/wavectrl.h"
#include "render/scene/editor_tools.h"
#include "render/scene/post_process_fx.h"
#include "render/scene/render_context.h"
#include "sound/st_sound_engine.h"
#include "sound/st_sound_script.h"
#include "ui/menu.h"
#include "ui/overlay.h"
#include "world/navmesh.h"
#include "world/portal_set.h"
#include "world/portbrek.h"
#include "world/skybox.h"

// Constructed before the program's main code starts, so the constructor cannot count on anything
// that the steps of kGameInit set up. Other code reaches the object through gGame.
static CGame ourGame;
CGame* gGame = &ourGame;

// Atomic, so that one thread can set it while another reads it without a lock.
std::atomic<bool> enableWiiHomeButtonThreadedOnlyInDiscError;

// The one-word name of the game's sound bank.
static const char kSoundBankName[] = "ruvu";
static const int kTextureCacheSlots = 768;

CGame::CGame()
{
    for (PlayerProfiles& p : saveInfos.profiles)
        p.setDefaults();
    saveInfos.count = 0;
    resetMessages();
    defaultControls();
    // Player 0 gets port 0 and player 1 port 1. The installController step later asks for player
    // 0's port, so it has to be set by then.
    setPlayerPhysicalControllerPort(0, 0);
    setPlayerPhysicalControllerPort(1, 1);
    developerSwitches[eSwitchCheatCodes] = 1;
    buildGameViewList();
}

void CGame::buildGameViewList()
{
    // All kGameViews entries are given a view, but the count below is 1, so code that goes by the
    // count sees the first view only. Raising the count up to kGameViews needs no further filling.
    for (int i = 0; i < kGameViews; i++)
        gGameViewList[i] = &gameViewList[i];
    gGameViewCount = 1;
}

// Nothing is taken down here. That is the work of kill, which runs in a fixed order, while the
// destructor of a static object runs only as the program exits.
CGame::~CGame() {}

// ---- The class registrations ----------------------------------------------------------
// Levels and scripts can name only what is registered here. A class joins
// this table, in its place, when its subsystem builds it.

struct SClassRegistration {
    // Announced by registerClasses before the row is run, and handed out by
    // getClassRegistrationName.
    const char* name;
    // A plain function pointer, so a row's lambda can capture nothing. The lambdas also even out
    // the signatures, as some initClass functions take the registry and others take no argument.
    void (*initClass)();
};

// registerClasses runs the rows from top to bottom. A class that calls inheritParentProperties
// needs its parent's properties to be there already, so CActor has to stay above CRuvuPlayer,
// whose class type names it as the parent. A new entity class goes below its parent for the same
// reason. The registry pointer is read when a row runs, not when the table is built.
static const SClassRegistration kClassRegistrations[] = {
    { "CEntity", [] { CEntity::initClass(gActorClassRegistry); } },
    { "CGlobalEntity", [] { CGlobalEntity::initClass(gActorClassRegistry); } },

    // The script binding classes.
    { "ActorBaseGlobals", [] { ActorBaseGlobals::initClass(); } },
    { "AnimatedModelGlobals", [] { AnimatedModelGlobals::initClass(); } },
    { "CinematGlobals", [] { CinematGlobals::initClass(); } },
    { "DromelGlobals", [] { DromelGlobals::initClass(); } },
    { "ParticleFxGlobals", [] { ParticleFxGlobals::initClass(); } },
    { "PhysicsJointGlobals", [] { PhysicsJointGlobals::initClass(); } },
    { "TaggedTextGlobals", [] { TaggedTextGlobals::initClass(); } },
    { "VolFogGlobals", [] { VolFogGlobals::initClass(); } },
    { "WaveformControlGlobals", [] { WaveformControlGlobals::initClass(); } },
    { "AIGlobals", [] { AIGlobals::initClass(); } },
    { "CharacterGlobals", [] { CharacterGlobals::initClass(); } },
    { "CharacterTypesGlobals", [] { CharacterTypesGlobals::initClass(); } },
    { "GameGlobals", [] { GameGlobals::initClass_IMPL(); } },
    { "GamesysGlobals", [] { GamesysGlobals::initClass(); } },
    { "OverlayGlobals", [] { OverlayGlobals::initClass(); } },
    { "TimefactGlobals", [] { TimefactGlobals::initClass(); } },
    { "SoundGlobals", [] { SoundGlobals::initClass(); } },
    { "FloorGameplayGlobals", [] { FloorGameplayGlobals::initClass(); } },
    { "RoomGameplayGlobals", [] { RoomGameplayGlobals::initClass(); } },

    // The script-visible types.
    { "CActorGroup", [] { CActorGroup::initClass(); } },
    { "CBreaker", [] { CBreaker::initClass(); } },
    { "CEditorTools", [] { CEditorTools::initClass(); } },
    { "CNavMesh", [] { CNavMesh::initClass(); } },
    { "CPortalLight", [] { CPortalLight::initClass(); } },
    { "CRoom", [] { CRoom::initClass(); } },
    { "CSkyBox", [] { CSkyBox::initClass(); } },
    { "HSound", [] { HSound::initClass(); } },
    { "HSoundInstance", [] { HSoundInstance::initClass(); } },
    { "SDamageInfo", [] { SDamageInfo::initClass(); } },
    { "SDOFPlanes", [] { SDOFPlanes::initClass(); } },
    { "SJointData", [] { PhysicsJointGlobals::initJointDataClass(); } },
    { "SScriptWalkInfo", [] { SScriptWalkInfo::initClass(); } },
    { "STerrainTypeInfo", [] { STerrainTypeInfo::initClass(); } },
    { "SWaveformControl", [] { SWaveformControl::initClass(); } },
    { "SSfxInfo", [] { SSfxInfo::initClass(); } },

    // The entity classes, parents first.
    { "CActorBase", [] { CActorBase::initClass(gActorClassRegistry); } },
    { "CActor", [] { CActor::initClass(gActorClassRegistry); } },
    { "CRuvuPlayer", [] { CRuvuPlayer::initClass(gActorClassRegistry); } },
    { "CRuvuGuru", [] { CRuvuGuru::initClass(gActorClassRegistry); } },
    { "CRuvuGuide", [] { CRuvuGuide::initClass(gActorClassRegistry); } },
    { "CRuvuNpc", [] { CRuvuNpc::initClass(gActorClassRegistry); } },
    { "CAINode", [] { CAINode::initClass(gActorClassRegistry); } },
    { "CBarrier", [] { CBarrier::initClass(gActorClassRegistry); } },
    { "CBoneSimActorBase", [] { CBoneSimActorBase::initClass(gActorClassRegistry); } },
    { "CBoneSimActor", [] { CBoneSimActor::initClass(gActorClassRegistry); } },
    { "CBoxActor", [] { CBoxActor::initClass(gActorClassRegistry); } },
    { "CBoxTest", [] { CBoxTest::initClass(gActorClassRegistry); } },
    { "CCharacterBase", [] { CCharacterBase::initClass(gActorClassRegistry); } },
    { "CCharacter", [] { CCharacter::initClass(gActorClassRegistry); } },
    { "CHuman", [] { CHuman::initClass(gActorClassRegistry); } },
    { "CMainCharacter", [] { CMainCharacter::initClass(gActorClassRegistry); } },
    { "CMainCharacterStranger", [] { CMainCharacterStranger::initClass(gActorClassRegistry); } },
    { "CCinematicSkeletonModel", [] { CCinematicSkeletonModel::initClass(gActorClassRegistry); } },
    { "CConbelt", [] { CConbelt::initClass(gActorClassRegistry); } },
    { "CCurtain", [] { CCurtain::initClass(gActorClassRegistry); } },
    { "CEmitter", [] { CEmitter::initClass(gActorClassRegistry); } },
    { "CFixedJointActor", [] { CFixedJointActor::initClass(gActorClassRegistry); } },
    { "CGlass", [] { CGlass::initClass(gActorClassRegistry); } },
    { "CGrass", [] { CGrass::initClass(gActorClassRegistry); } },
    { "CHingeActor", [] { CHingeActor::initClass(gActorClassRegistry); } },
    { "CLiteBulb", [] { CLiteBulb::initClass(gActorClassRegistry); } },
    { "CMirror", [] { CMirror::initClass(gActorClassRegistry); } },
    { "CMirrorGizmo", [] { CMirrorGizmo::initClass(gActorClassRegistry); } },
    { "CPathPoint", [] { CPathPoint::initClass(gActorClassRegistry); } },
    { "CPhysicsObjectBase", [] { CPhysicsObjectBase::initClass(gActorClassRegistry); } },
    { "CPhysicsObject", [] { CPhysicsObject::initClass(gActorClassRegistry); } },
    { "CSplinePath", [] { CSplinePath::initClass(gActorClassRegistry); } },
    { "CAiSplinePath", [] { CAiSplinePath::initClass(gActorClassRegistry); } },
    { "CCameraPathActor", [] { CCameraPathActor::initClass(gActorClassRegistry); } },
    { "CPlatform", [] { CPlatform::initClass(gActorClassRegistry); } },
    { "CProp", [] { CProp::initClass(gActorClassRegistry); } },
    { "CAnimatedModel", [] { CAnimatedModel::initClass(gActorClassRegistry); } },
    { "CRTTGizmo", [] { CRTTGizmo::initClass(gActorClassRegistry); } },
    { "CSign", [] { CSign::initClass(gActorClassRegistry); } },
    { "CSpinner", [] { CSpinner::initClass(gActorClassRegistry); } },
    { "CSoundEmitter", [] { CSoundEmitter::initClass(gActorClassRegistry); } },
    { "CTrigger",
      [] {
          CTrigger::initClass(gActorClassRegistry);
          // The triggers that watch the camera watch the main view's.
          CTrigger::mainView = gMainView;
      } },
    { "CUniversalJointActor", [] { CUniversalJointActor::initClass(gActorClassRegistry); } },
    { "CVehicle", [] { CVehicle::initClass(gActorClassRegistry); } },
    { "CVolFog", [] { CVolFog::initClass(gActorClassRegistry); } },
    { "CVolLite", [] { CVolLite::initClass(gActorClassRegistry); } },
    { "CWaterActorBase", [] { CWaterActorBase::initClass(gActorClassRegistry); } },
    { "CWaterActor", [] { CWaterActor::initClass(gActorClassRegistry); } },
    { "CWayPoint", [] { CWayPoint::initClass(gActorClassRegistry); } },
    { "CWindActor", [] { CWindActor::initClass(gActorClassRegistry); } },

    // Last.
    { "CGameView", [] { CGameView::initClass(); } },
    { "CMaterialSystem", [] { CMaterialSystem::initClass(); } },
    // Then: CNavMesh.
    { "CPostProcessFx", [] { CPostProcessFx::initClass(); } },
    { "GameBaseGlobals", [] { GameBaseGlobals::initClass(); } },
    { "PortalGlobals", [] { PortalGlobals::initClass(); } },
};

int CGame::getClassRegistrationCount()
{
    // Worked out from the table itself, so a new row is counted without a change here.
    return (int)(sizeof kClassRegistrations / sizeof kClassRegistrations[0]);
}

const char* CGame::getClassRegistrationName(int i)
{
    // Valid indices run from 0 to the count less one. An index of -1, or one equal to the count,
    // gives null, which the caller has to test for.
    return i >= 0 && i < getClassRegistrationCount() ? kClassRegistrations[i].name : nullptr;
}

void CGame::registerClasses()
{
    for (const SClassRegistration& r : kClassRegistrations) {
        // The name goes out before the work starts, so if a registration stops the program, the
        // last name announced is the one that was running.
        announceStartupStep(r.name);
        r.initClass();
    }
}

// ---- Start-up -------------------------------------------------------------------------

ELanguage gameLanguageForConsole(int consoleLanguage)
{
    switch (consoleLanguage) {
    case SC_LANG_FRENCH:
        return eLanguageFrench;
    case SC_LANG_SPANISH:
        return eLanguageSpanish;
    // Every console language other than French and Spanish ends here, so a console set to German
    // gets English.
    default:
        return eLanguageEnglish;
    }
}

static void startHomeButtonThread()
{
    wiiHomeButtonThread = createThread(wiiHomeButtonThreadProc, nullptr);
    // GTFO is relied on not to return, as the lines below use the thread without another test.
    if (!wiiHomeButtonThread)
        GTFO("Could not create thread for wiiHomeButton.");
    setThreadPriority(wiiHomeButtonThread, eThreadPriorityHigh);
    // The counterpart is in parkHomeButtonThread, which turns this off again before the systems go
    // down.
    setHomeButtonThreadTakesTurns(true);
}

static void printMemoryReport(CGame& game)
{
    // Both figures are filled in by getFixedMemoryOverhead through the pointers, in bytes; the
    // prints divide them by 1024 to show K.
    int total = 0;
    int fixed = 0;
    game.getFixedMemoryOverhead(10, &total, &fixed);
    // This is 67108864 bytes, or 64 MB.
    const int kMem2Size = 0x4000000;
    int mem2Free = getLargestAvailableMemoryBlockOnMem2(32768);
    // Memory beyond 64 MB is left out, so the report reads as it would with 64 MB in all. A
    // largest free block of 80 MB is cut to 16 MB, and the overhead is printed as 49152.0K. A
    // block of 40 MB is kept and gives 24576.0K. Only the largest block counts as free, so smaller
    // free pieces show up as overhead.
    if (mem2Free > kMem2Size)
        mem2Free -= kMem2Size;
    debugPrintf("TOTAL static overhead (static): %.1fK\n", fixed / 1024.0f);
    debugPrintf("TOTAL fixed overhead (static+dynamic): %.1fK\n", total / 1024.0f);
    debugPrintf("TOTAL fixed overhead (MEM2): %.1fK\n", (kMem2Size - mem2Free) / 1024.0f);
}

// A level named on the command line that the disc lacks is refused as a bad
// command line is. Its name can be looked up once the archives are mounted
// (a level may be inside one), and is, before the rest of the start-up
// prints and loads.
static void checkCommandLineLevel()
{
    const char* level = commandLineLevel();
    // No level on the command line is the normal case and passes without a message.
    if (!level)
        return;
    SFileInfo info;
    // The form of the name is tested first, so the disc is searched only for a name that could be
    // a level's.
    if (!isWorldFileName(level) || !lookUpFile("world", level, &info)) {
        char reason[300];
        // A long name is cut to fit: at most 299 characters are kept, and the text still ends
        // properly.
        snprintf(reason, sizeof reason, "the disc has no level '%s' in its world directory", level);
        refuseProgramArguments(reason);
    }
}

// The order of the rows carries their dependencies. The HOME-button assets are cached before the
// thread is started, and the file system is up before the level's name is looked up or the message
// list is read. The memory report comes after the loading steps but before CRuvuGame is created,
// so its figures leave that object out. In the CGameBase::init row the call has to stay qualified:
// a plain game.init() would enter CGame::init again and start this table over.
static const SStartupStep<CGame> kGameInit[] = {
    { "initLowLevelSystems", [](CGame& game) { game.initLowLevelSystems(); } },
    { "initTexture", [](CGame&) { initTexture(kTextureCacheSlots); } },
    { "CMini3D::setAcceleration",
      [](CGame&) {
          // Filled in by setAcceleration when it fails, and then shown as the text the program
          // stops with.
          DynamicString error;
          if (!CMini3D::setAcceleration(error))
              GTFO("%s\n", (const char*)error);
      } },
    { "cacheHomeButtonAssets", [](CGame&) { cacheHomeButtonAssets(); } },
    { "createThread(wiiHomeButtonThreadProc)", [](CGame&) { startHomeButtonThread(); } },
    { "initFileSystem", [](CGame& game) { game.initFileSystem(); } },
    { "checkCommandLineLevel", [](CGame&) { checkCommandLineLevel(); } },
    { "initMessage",
      [](CGame&) {
          char path[64];
          snprintf(path, sizeof path, "world\\%s\\msglist.txt", getLanguageCode(getCurrentLanguage()));
          initMessage(path);
          // Hooked up only after initMessage has run, so a lookup made through this pointer finds
          // the messages already read.
          gPodMessageLookup = messageLookup;
      } },
    { "CMini3D::setShaderGPRAllocation", [](CGame&) { CMini3D::setShaderGPRAllocation(32); } },
    { "setCurrentLanguage",
      [](CGame&) {
          // One value serves both text and audio, so the two agree after this step: a French
          // console gets French for both, a German one English for both.
          const ELanguage language = gameLanguageForConsole(SCGetLanguage());
          setCurrentLanguage(language);
          setCurrentAudioLanguage(language);
      } },
    { "CSoundEngine::init", [](CGame&) { gSound->init(kSoundBankName, false); } },
    { "CGameBase::init", [](CGame& game) { game.CGameBase::init(); } },
    { "initFonts", [](CGame& game) { game.initFonts(); } },
    { "initDebugInfo", [](CGame& game) { game.initDebugInfo(); } },
    { "installController", [](CGame& game) { game.installController(game.getPlayerPhysicalControllerPort(0)); } },
    { "initSockets", [](CGame&) { initSockets(); } },
    { "CVideoPlayer::setDefaultVideoFileExtension", [](CGame&) { CVideoPlayer::setDefaultVideoFileExtension(".thp"); } },
    { "CPortalSet::init", [](CGame&) { gPortalSet->init(); } },
    { "COverlay::init", [](CGame&) { gOverlay->init(); } },
    { "CVizarovev::init", [](CGame&) { gVizarovev->init(); } },
    { "CMenuController::setupMenus", [](CGame&) { gMenuController->setupMenus(); } },
    { "CNetwork::init", [](CGame&) { gNetwork->init(); } },
    { "registerClasses", [](CGame&) { CGame::registerClasses(); } },
    { "CGlobalVarTable::loadIni", [](CGame&) { gGVars->loadIni(); } },
    { "createSpecialTextures", [](CGame& game) { game.createSpecialTextures(); } },
    { "CMaterialCache::init", [](CGame&) { CMaterialCache::init(); } },
    { "memoryReport", [](CGame& game) { printMemoryReport(game); } },
    { "CRuvuGame::Create",
      [](CGame&) {
          // A failure has to stop the program here, because the next step uses the instance
          // without testing it for null.
          if (!CRuvuGame::Create())
              GTFO("RUVU: Could not create game object!");
      } },
    { "CRuvuGame::Initialize",
      [](CGame&) {
          // GetInstance is used directly, which holds only while this row stays below the one that
          // creates the object.
          if (!CRuvuGame::GetInstance()->Initialize())
              GTFO("RUVU: Could not initialize game object!");
      } },
};

int CGame::init()
{
    // Printed through a format of its own, so a percent sign in the revision text is not taken as
    // a format code.
    debugPrintf("%s", revisionLine());   // the revision information, on the debug output
    debugPrint("CGame::init {\n");
    debugPrintIndent(1);
    // The steps report nothing back to this method. One that cannot go on ends the program itself
    // through GTFO, which is why the return below is 1 in every case and runGameObject always goes
    // on to run this game.
    runStartupSteps(*this, kGameInit);
    debugPrintIndent(-1);
    debugPrint("} CGame::init\n");
    return 1;
}

// ---- Shut-down ------------------------------------------------------------------------

// The HOME-button thread must not draw with a system that is going down.
static void parkHomeButtonThread()
{
    // Both switches are changed before the wait, so the thread comes to rest with the new settings
    // in place. The function does not depend on the thread being busy, and kGameKill calls it
    // twice.
    wiiHBMThreadloadingScreen = false;
    setHomeButtonThreadTakesTurns(false);
    waitForHomeButtonThreadIdle();
}

// The first row is special: kill runs it alone, before its first debug line, so a step put above
// it would take that place. The thread is parked a second time after CRuvuGame has shut down,
// which has it idle again before unloadEverything and the kill steps take away what it might draw
// with. The CGameBase::kill call is qualified for the same reason as in the start-up table: a
// plain kill would come back to CGame::kill.
static const SStartupStep<CGame> kGameKill[] = {
    { "parkHomeButtonThread", [](CGame&) { parkHomeButtonThread(); } },
    { "CRuvuGame::Shutdown",
      [](CGame&) {
          // Shutdown needs an object and is left out when there is none, while Release is called
          // either way.
          if (CRuvuGame* router = CRuvuGame::GetInstance())
              router->Shutdown();
          CRuvuGame::Release();
      } },
    { "parkHomeButtonThread", [](CGame&) { parkHomeButtonThread(); } },
    { "unloadEverything", [](CGame& game) { game.unloadEverything(); } },
    { "CMenuController::kill", [](CGame&) { gMenuController->kill(); } },
    { "CVizarovev::kill", [](CGame&) { gVizarovev->kill(); } },
    { "CPortalSet::kill", [](CGame&) { gPortalSet->kill(); } },
    { "COverlay::kill", [](CGame&) { gOverlay->kill(); } },
    { "CGameBase::kill", [](CGame& game) { game.CGameBase::kill(); } },
    { "CSoundEngine::kill", [](CGame&) { gSound->kill(); } },
    { "killTexture", [](CGame&) { killTexture(); } },
    { "killFonts", [](CGame& game) { game.killFonts(); } },
    { "CPod::kill",
      [](CGame&) {
          // The archives are closed only when the game uses them.
          if (gUsePods)
              gPod->kill();
      } },
    { "killSockets", [](CGame&) { killSockets(); } },
    { "CMini3D::restoreVideoMode", [](CGame&) { CMini3D::restoreVideoMode(); } },
    { "killLowLevelSystems", [](CGame& game) { game.killLowLevelSystems(); } },
    { "CNetwork::kill", [](CGame&) { gNetwork->kill(); } },
};

void CGame::kill()
{
    // Parked before anything else, even the first debug line.
    announceStartupStep(kGameKill[0].name);
    // Run by hand, because the shared loop could start only after the debug lines below.
    kGameKill[0].run(*this);
    debugPrint("CGame::kill() {\n");
    debugPrintIndent(1);
    // Starts at 1, as row 0 has already been run above. The bound comes from the table's size, so
    // added rows are picked up without a change here.
    for (size_t i = 1; i < sizeof kGameKill / sizeof kGameKill[0]; i++) {
        announceStartupStep(kGameKill[i].name);
        kGameKill[i].run(*this);
    }
    // Takes back the indent added above. The two have to stay paired, or later debug output would
    // be shifted.
    debugPrintIndent(-1);
    debugPrint("} CGame::kill complete.\n");
}

// ---- The program ----------------------------------------------------------------------

int runGameObject(CGameBase& game)
{
    // A game whose init gives 0 is neither run nor killed, so such an init has to clean up after
    // itself. The result is 0 in that case and 1 after a full run.
    if (!game.init())
        return 0;
    game.run();
    game.kill();
    return 1;
}

// Points into argv and is not a copy. It is null until a level option has been read.
static const char* gCommandLineLevel;

const char* commandLineLevel()
{
    // Gives null when no level was named. The answer counts only after readProgramArguments has
    // run, which mainProgram sees to before init.
    return gCommandLineLevel;
}

// The program's arguments: "--level NAME" makes NAME the level the first
// front end starts, as the level picker starts its choice; without it the
// front end shows the start screen. "--effects-list" turns on the effects
// manager's list of running effects; "--physics-debug" the drawing of the
// physics geoms.
static void readProgramArguments(int argc, char** argv)
{
    // Starts at 1 because argv[0] holds the program's name. An argument that matches no option is
    // passed over without a message.
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--effects-list") == 0) {
            // Set ahead of the CVizarovev::init step, so the option has an effect only as long as
            // that step leaves this field alone.
            gVizarovev->debugDisplay = true;
            continue;
        }
        if (strcmp(argv[i], "--physics-debug") == 0) {
            CGameView::physicsDebugOption = true;
            continue;
        }
        // The options below need a value after them, so one standing last is ignored. The two
        // switches above are tested before this check and therefore work as the last argument too.
        if (i + 1 >= argc)
            break;
        if (strcmp(argv[i], "--level") == 0) {
            // Stored twice for two readers: checkCommandLineLevel looks at this pointer, and the
            // menu controller keeps the name for the front end. With the option given twice, the
            // pointer holds the later name.
            gCommandLineLevel = argv[i + 1];
            gMenuController->setCommandLineLevel(argv[i + 1]);
            // Steps over the value, so that it is not read as an option itself. The value is taken
            // whatever it looks like: in "--level --effects-list" the second word becomes the
            // level's name and the effects list stays off.
            i++;
        } else if (strcmp(argv[i], "--collision") == 0) {
            // The game's views, made before the program starts, and every
            // view made from now on draw the level's collision triangles.
            SRenderOptions::startCollisionGeometryMode = atoi(argv[i + 1]);
            // Goes through the whole array and not only the views that gGameViewCount counts. The
            // mode is read with atoi, so "--collision 2" sets 2, and a word that is not a number
            // sets 0.
            for (CGameView& view : gameViewList)
                view.renderOptions.collisionGeometryMode = SRenderOptions::startCollisionGeometryMode;
            i++;
        }
    }
}

int mainProgram(int argc, char** argv)
{
    // Has to come before the game starts, since the checkCommandLineLevel step of init reads what
    // is stored here.
    readProgramArguments(argc, argv);
    return runGameObject(*gGame);
}
