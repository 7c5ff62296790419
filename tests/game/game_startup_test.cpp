/*
 * Checks the order in which the game starts and shuts down, the state it reaches in between, and
 * how it picks a level and a language. The two tests that run the whole program do so in child
 * processes, where a hook given each step's name records it or ends the process at a chosen step,
 * and the exit status carries the verdict back. Expected names stand in two tables, compared with
 * the recorded ones position by position. The other two tests stay in the test's own process: one
 * sends a small recording game object through the runner, the other calls the language mapping
 * directly.
 */
#include "game/game.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include "animation/skeletal_system.h"
#include "actorbase/actor_base.h"
#include "console/host.h"
#include "console/sc.h"
#include "core/text/newmsg.h"
#include "effects/vizarovev.h"
#include "framework/dromel.h"
#include "framework/entity.h"
#include "framework/startup_steps.h"
#include "game/BalanceBoard.h"
#include "game/RoomGameplay.h"
#include "game/hud/RuvuHUD.h"
#include "game/RuvuGame.h"
#include "platform/gcrun.h"
#include "platform/wiihome.h"
#include "render/resources/material_cache.h"
#include "render/resources/texture_cache.h"
#include "render/resources/video_player.h"
#include "sound/st_sound_engine.h"
#include "support/child_check_support.h"
#include "support/disc_support.h"
#include "support/pod_support.h"
#include "ui/menu.h"
#include "world/portal_set.h"

namespace {

// The start-up, the class registrations within it, and the shut-down, in
// the order the game runs them.
const char* const kStartUp[] = {
    "initLowLevelSystems",
    "gTextureFailHook", "initFloat", "initScratchMemory", "String::initFastHeap", "initInt",
    "initStreams", "initAsyncIO", "init2d", "CMini3D::init", "initControls",
    "initTexture",
    "CMini3D::setAcceleration",
    "cacheHomeButtonAssets",
    "createThread(wiiHomeButtonThreadProc)",
    "initFileSystem",
    "checkCommandLineLevel",
    "initMessage",
    "CMini3D::setShaderGPRAllocation",
    "setCurrentLanguage",
    "CSoundEngine::init",
    "CGameBase::init",
    "DromelVirtualMachine::init",
    "initSkeletalSystem", "CModelCache::init", "CFontCache::init", "CChunkManager::init",
    "CGlobalVarTable::init", "CPhysics::init", "PROFILE_INIT", "resetAI",
    "DromelVirtualMachine::forwardDeclareClass", "registerPackageLoadHandlers",
    "CSweepObjects::init", "CJobQueue::init", "CSubtitleCache::init", "CTextDepot::init",
    "exportGlobalVariable(subtitleMode)",
    "initFonts",
    "initDebugInfo",
    "installController",
    "initSockets",
    "CVideoPlayer::setDefaultVideoFileExtension",
    "CPortalSet::init",
    "COverlay::init",
    "CVizarovev::init",
    "CMenuController::setupMenus",
    "CNetwork::init",
    "registerClasses",
    "CEntity", "CGlobalEntity",
    "ActorBaseGlobals", "AnimatedModelGlobals", "CinematGlobals", "DromelGlobals", "ParticleFxGlobals", "PhysicsJointGlobals", "TaggedTextGlobals",
    "VolFogGlobals", "WaveformControlGlobals", "AIGlobals", "CharacterGlobals", "CharacterTypesGlobals", "GameGlobals", "GamesysGlobals", "OverlayGlobals", "TimefactGlobals", "SoundGlobals",
    "FloorGameplayGlobals", "RoomGameplayGlobals", "CActorGroup", "CBreaker", "CEditorTools", "CNavMesh", "CPortalLight",
    "CRoom", "CSkyBox", "HSound", "HSoundInstance", "SDamageInfo", "SDOFPlanes", "SJointData", "SScriptWalkInfo", "STerrainTypeInfo", "SWaveformControl",
    "SSfxInfo",
    "CActorBase", "CActor", "CRuvuPlayer", "CRuvuGuru", "CRuvuGuide", "CRuvuNpc", "CAINode", "CBarrier", "CBoneSimActorBase", "CBoneSimActor", "CBoxActor", "CBoxTest",
    "CCharacterBase", "CCharacter", "CHuman", "CMainCharacter", "CMainCharacterStranger", "CCinematicSkeletonModel", "CConbelt", "CCurtain", "CEmitter", "CFixedJointActor", "CGlass", "CGrass", "CHingeActor", "CLiteBulb", "CMirror", "CMirrorGizmo", "CPathPoint",
    "CPhysicsObjectBase", "CPhysicsObject", "CSplinePath", "CAiSplinePath", "CCameraPathActor", "CPlatform", "CProp", "CAnimatedModel", "CRTTGizmo", "CSign", "CSpinner", "CSoundEmitter", "CTrigger",
    "CUniversalJointActor", "CVehicle",
    "CVolFog", "CVolLite", "CWaterActorBase", "CWaterActor", "CWayPoint", "CWindActor", "CGameView", "CMaterialSystem", "CPostProcessFx", "GameBaseGlobals",
    "PortalGlobals",
    "CGlobalVarTable::loadIni",
    "createSpecialTextures",
    "CMaterialCache::init",
    "memoryReport",
    "CRuvuGame::Create",
    "CRuvuGame::Initialize",
};

// Steps that run twice, such as parkHomeButtonThread and unloadEverything, must be listed twice,
// since the comparison goes by position. From killControls to killFloat the low-level systems go
// down in the reverse of their start: controls, 3D, 2D, asynchronous I/O, streams, then the rest
// down to initFloat's.
const char* const kShutDown[] = {
    "parkHomeButtonThread",
    "CRuvuGame::Shutdown",
    "parkHomeButtonThread",
    "unloadEverything",
    "CMenuController::kill",
    "CVizarovev::kill",
    "CPortalSet::kill",
    "COverlay::kill",
    "CGameBase::kill",
    "unloadEverything", "CSubtitleCache::kill", "CCharacterInfoManager::kill", "CJobQueue::kill",
    "PROFILE_KILL", "CPhysics::kill", "CGlobalVarTable::kill", "CChunkManager::kill", "CFontCache::kill",
    "CModelCache::kill", "killSkeletalSystem", "DromelVirtualMachine::kill", "CMaterialCache::kill", "CAsyncLoadManager::kill",
    "CTextDepot::kill",
    "CSoundEngine::kill",
    "killTexture",
    "killFonts",
    "CPod::kill",
    "killSockets",
    "CMini3D::restoreVideoMode",
    "killLowLevelSystems",
    "killControls", "CMini3D::kill", "kill2d", "killAsyncIO", "killStreams", "killInt",
    "killScratchMemory", "killFloat", "killFileInfoCache",
    "CNetwork::kill",
};

// The step hook captures nothing, so it reaches the list through this pointer. The list itself is
// a local of the child process's code, and the pointer has to be set before the first step is
// recorded.
std::vector<std::string>* gRecorded;

void recordStep(const char* step)
{
    gRecorded->push_back(step);
}

// Compares what ran with what should have; the differences go to the
// report output, and the answer is their number.
int compareSteps(const char* what, const std::vector<std::string>& ran, const char* const* expected, size_t count)
{
    // The loop runs to the longer of the two lists, so missing and surplus steps both count: 3
    // steps run against 5 expected give two mismatches at least, the last two reported as
    // "(nothing)". One step left out early shifts those after it, so the first line printed is the
    // one to look at.
    int mismatches = 0;
    for (size_t i = 0; i < ran.size() || i < count; i++) {
        const char* want = i < count ? expected[i] : "(nothing)";
        const std::string got = i < ran.size() ? ran[i] : "(nothing)";
        if (got != want) {
            fprintf(stderr, "%s step %zu: ran %s, expected %s\n", what, i, got.c_str(), want);
            mismatches++;
        }
    }
    return mismatches;
}

// Set once the hook has made its checks between init and kill. Without it, a run in which the
// hook's condition never held would skip those checks and say nothing.
bool gCheckedBetween;

TEST(GameStartUp, StartsAndShutsDownInTheFixedOrder)
{
    CScopedDiscRoot disc;
    addStartupArchives(disc);
    // The program runs in a child process, so the systems it starts, the quit flag and the hook do
    // not reach the other tests. The child leaves through _exit with the number of problems as its
    // status, and 0 is the one status that passes.
    EXPECT_EXIT(
        {
            std::vector<std::string> steps;
            gRecorded = &steps;
            hostOptions().language = SC_LANG_SPANISH;
            // The quit flag is up before the front end starts: run returns at
            // once and kill follows. What init left standing is checked at
            // kill's first step, through the step hook.
            gQuitFlag = true;
            gStartupStepHook = [](const char* step) {
                recordStep(step);
                // The step is recorded before this test, so the first shut-down step makes the
                // list one longer than kStartUp. The name alone would not do: parkHomeButtonThread
                // comes again two steps later, after CRuvuGame::Shutdown, when the router is no
                // longer as init left it. A start-up with a step too many or too few fails the
                // size test, and gCheckedBetween stays false.
                if (std::string(step) != "parkHomeButtonThread" || gRecorded->size() != std::size(kStartUp) + 1)
                    return;
                gCheckedBetween = true;
                check(wiiHomeButtonThread != nullptr, "the HOME-button thread runs");
                check(getCurrentLanguage() == eLanguageSpanish, "Spanish is the game's language");
                check(gSound->isInitialised() && !strcmp(gSound->getDefinitionPath(), "sound\\ruvu.snb"),
                      "the sound engine runs");
                check(gPortalSet->isInitialised() && gVizarovev->isInitialised() && gMenuController->isSetUp(),
                      "the level object, effects and menus are up");
                // The counterpart of the check after platformMain, where the count must be back to
                // 0.
                check(getTextureCacheSlotCount() == 768, "the texture cache has 768 slots");
                check(CMaterialCache::isInitialised() && isSkeletalSystemInitialised(), "the caches are up");
                check(gActorClassRegistry->findByClassName("CActor") == &CActor::classType,
                      "CActor is registered");
                check(gActorClassRegistry->getCount() == 51, "fifty-one classes in the registry");
                check(DromelVirtualMachine::isInitialised(), "the script machine runs");
                // Exports are looked up by their whole declaration, return type and parameters
                // included, so a changed signature fails here as a missing name does.
                check(DromelVirtualMachine::findExport("int subtitleMode") != nullptr &&
                          DromelVirtualMachine::findExport("void idle()") != nullptr,
                      "the game base's and the built-in script names are exported");
                check(DromelVirtualMachine::findExport("@CActor createActorOfType(string,vector)") != nullptr,
                      "the actor's global function is exported");
                check(DromelVirtualMachine::scriptExceptionReporter != nullptr,
                      "script exceptions reach the game base");
                check(CRuvuGame::GetInstance() && CRuvuHUD::GetInstance(), "the router and its HUD are up");
                // Compares the listener's address with the pose room object, so another listener
                // in its place fails as well as none.
                check(CBalanceBoard::GetInstance()->listener == gRoomGameplay, "the pose room listens to the board");
            };
            platformMain(mainProgram);
            const size_t startCount = std::size(kStartUp);
            std::vector<std::string> startRan(steps.begin(), steps.begin() + std::min(startCount, steps.size()));
            std::vector<std::string> killRan(steps.begin() + std::min(startCount, steps.size()), steps.end());
            int problems = compareSteps("start-up", startRan, kStartUp, startCount);
            problems += compareSteps("shut-down", killRan, kShutDown, std::size(kShutDown));
            check(!gSound->isInitialised() && !gPortalSet->isInitialised() && !gMenuController->isSetUp(),
                  "the systems are down");
            check(CRuvuGame::GetInstance() == nullptr, "the router is released");
            check(getTextureCacheSlotCount() == 0, "the texture cache is gone");
            check(!DromelVirtualMachine::isInitialised(), "the script machine is down");
            check(gCheckedBetween, "the state after init was checked");
            _exit(problems + gProblems);
        },
        testing::ExitedWithCode(0), "");
}

// A game object that records its three phases.
class CPhaseGame : public CGameBase {
public:
    // The answer init will give is fixed here, so that each row of the test below can choose
    // success or failure.
    explicit CPhaseGame(int initAnswer) : initAnswer(initAnswer) {}
    int init() override
    {
        phases += "init ";
        return initAnswer;
    }
    int run() override
    {
        // The word is added before the answer is returned, so phases shows the order of the calls,
        // not just which were made.
        phases += "run ";
        return 1;
    }
    void kill() override { phases += "kill "; }
    void simulate() override {}
    void gameLoop() override {}

    int initAnswer;
    // Each phase adds its name and a space; the expected strings in the table therefore end in a
    // space too.
    std::string phases;
};

TEST(GameStartUp, KillRunsOnlyAfterAnInitThatSucceeded)
{
    struct SCase {
        int initAnswer;
        const char* phases;
        int answer;
    } const kCases[] = {
        { 0, "init ", 0 },
        { 1, "init run kill ", 1 },
        { -1, "init run kill ", 1 },   // any non-zero answer counts
    };
    // Kept before the first CPhaseGame exists and put back after the last is destroyed, so later
    // tests find the game object pointer they had.
    CGameBase* saved = gGameBase;
    for (const SCase& c : kCases) {
        CPhaseGame game(c.initAnswer);
        // Init's own answer is not what comes back: -1 from init still gives 1. After a 0, neither
        // run nor kill is called and the answer is 0.
        EXPECT_EQ(runGameObject(game), c.answer);
        EXPECT_EQ(game.phases, c.phases);
    }
    gGameBase = saved;
}

// A level named on the command line is looked up as soon as the archives
// are mounted: one inside an archive is found, and one the disc lacks is
// refused before the next step of the start-up.
TEST(GameStartUp, TheCommandLinesLevelIsLookedUpOnceTheArchivesAreMounted)
{
    // The status tells the outcomes apart: 0 when the step after the lookup is reached, 2 when the
    // level is refused, and 1 when the program returns without doing either.
    struct SCase {
        const char* level;
        int status;
        const char* said;
    } const kCases[] = {
        { "Packed.lvl", 0, "" },
        { "Loose.lvl", 0, "" },
        { "NoSuch.lvl", 2, "ruvu: the disc has no level 'NoSuch.lvl' in its world directory" },
    };
    for (const SCase& c : kCases) {
        CScopedDiscRoot disc;
        addStartupArchives(disc);
        // One level lies inside an archive and the other as a plain file in the world directory,
        // so the first two rows cover both places the lookup has to search. NoSuch.lvl is in
        // neither.
        disc.addFile("COMMON.POD",
                     makePod(4, { { "readme.txt", "COMMON.POD", 0 }, { "world\\Packed.lvl", "level", 0 } }));
        disc.addFile("world/Loose.lvl", "level");
        EXPECT_EXIT(
            {
                snprintf(hostOptions().level, sizeof hostOptions().level, "%s", c.level);
                // The step after the lookup: the level was found.
                gStartupStepHook = [](const char* step) {
                    // Ending here keeps the child from starting the remaining systems, which the
                    // lookup does not need. It works because initMessage directly follows
                    // checkCommandLineLevel in the start-up order; if a step moves between or
                    // before them, this name has to follow.
                    if (!strcmp(step, "initMessage"))
                        _exit(0);
                };
                platformMain(mainProgram);
                _exit(1);
            },
            testing::ExitedWithCode(c.status), c.said)
            << c.level;
    }
}

TEST(GameStartUp, TheConsoleLanguageChoosesTheGames)
{
    // French and Spanish have a game language of their own, and the other rows fall back to
    // English. That holds for console languages the game does not offer, such as German, and for
    // the values 9 and -1, which must not be used as an index or passed through.
    struct SCase {
        int console;
        ELanguage game;
    } const kCases[] = {
        { SC_LANG_FRENCH, eLanguageFrench },
        { SC_LANG_SPANISH, eLanguageSpanish },
        { SC_LANG_ENGLISH, eLanguageEnglish },
        { SC_LANG_GERMAN, eLanguageEnglish },
        { SC_LANG_ITALIAN, eLanguageEnglish },
        { SC_LANG_DUTCH, eLanguageEnglish },
        { SC_LANG_JAPANESE, eLanguageEnglish },
        { 9, eLanguageEnglish },
        { -1, eLanguageEnglish },
    };
    for (const SCase& c : kCases)
        EXPECT_EQ(gameLanguageForConsole(c.console), c.game) << c.console;
}

} // namespace
