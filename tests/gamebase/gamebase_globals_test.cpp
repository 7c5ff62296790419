// The game base's script functions and the script class CMaterialSystem,
// called from assembled programs as a level's script calls them.

#include <string.h>

#include <memory>
#include <string>

#include "animation/skeletal_system.h"
#include "core/vartable.h"
#include "framework/dromel_fixture.h"
#include "gamebase/actor_group.h"
#include "gamebase/cinemat.h"
#include "gamebase/gamebase_globals.h"
#include "render/resources/material_cache.h"
#include "render/resources/wavectrl.h"
#include "support/actor_support.h"
#include "support/material_support.h"
#include "support/test_support.h"

namespace {

// Player 0 answers with mouse and keyboard where the plain game base answers eGamepad, so the test
// of getPlayerControllerType can tell that the script call reached this override.
class CScriptTestGame : public CTestGame {
public:
    int getPlayerControllerType(int player) const override { return player == 0 ? eMouseAndKeyboard : eGamepad; }
};

// Each test gets the virtual machine, the script classes, and a small level of five actors and one
// empty group. Tests use run() to assemble and execute a body, then look at the game object or at
// the script's own variables.
class GameBaseScript : public DromelMachine {
protected:
    void SetUp() override
    {
        registerActorTestClasses();
        DromelMachine::SetUp();
        WaveformControlGlobals::initClass();
        SWaveformControl::initClass();
        CMaterialSystem::initClass();
        GameBaseGlobals::initClass();
        // Constructing a game points gGameBase at it and destroying it leaves null there, so the
        // old pointer has to be taken before the game is made.
        saved = gGameBase;
        game = std::make_unique<CScriptTestGame>();
        // Three names begin with "Lamp" and two do not, which is what the wildcard test counts on;
        // adding another Lamp actor changes its expected 3.
        for (const char* name : { "Mat0", "Mat1", "Lamp0", "Lamp1", "Lamp2" }) {
            CActor* a = new CLevelActor;
            a->setName(name);
            game->addActorToList(a);
        }
        // The group is registered with the game, and the fixture keeps only a plain pointer which
        // it does not delete.
        group = new CActorGroup;
        group->setName("Lamps");
        game->actorGroups.add(group);
    }
    void TearDown() override
    {
        // The level is unloaded while the game still exists; gGameBase is put back last of the
        // three, because the destructor would otherwise leave it null.
        game->unloadLevel();
        game.reset();
        gGameBase = saved;
        gSkeletalAnimationCaching = savedCaching;
        gGVars->removeAll(true);
        DromelMachine::TearDown();
    }

    // Assembles a program "t" whose function "void run()" is the body, with
    // the variables given, loads it and runs run() on a new thread; the
    // script error, "" when it completed.
    std::string run(const std::string& variables, const std::string& body)
    {
        // The previous program is unloaded here and not after the run, so a test can still read
        // the script's variables once run() returns. Pointers from variable() and tweak variables
        // registered by the script therefore last until the next run() or an explicit unload.
        DromelVirtualMachine::unloadProgramByName("t");
        // The final RET is added here, so a body must end with a newline and needs no RET of its
        // own.
        std::string source = variables + "func \"void __t_init()\"\n  RET\nfunc \"void run()\"\n" + body + "  RET\n";
        std::string error = addProgram("t", source);
        if (error.empty())
            error = loadProgram("t");
        // The prefix keeps a program that did not assemble or load from being taken for an error
        // raised by the script itself.
        if (!error.empty())
            return "load: " + error;
        runFunction("void run()", &error, 64);
        return error;
    }

    CActor* actor(const char* name) { return game->findActorByName(name); }

    CGameBase* saved = nullptr;
    SSkeletalAnimationCaching savedCaching = gSkeletalAnimationCaching;
    std::unique_ptr<CScriptTestGame> game;
    CActorGroup* group = nullptr;
};

// A native with one string argument: after its result at [fp+8], which
// goes to the variable gResult, or alone at [fp+8] for a void native.
std::string callWithText(const char* native, const char* text, bool result = false)
{
    // A result takes the first word of the call's frame and pushes the argument from [fp+8] to
    // [fp+12].
    const std::string slot = result ? "[fp+12]" : "[fp+8]";
    // The result slot starts as -1, so an expected 0 or null must have been written by the native.
    // The text lands inside a quoted assembler literal, so a backslash has to be doubled there:
    // the C++ literal "anims\\\\walk.ani" reaches the assembler as anims\\walk.ani and the native
    // as anims\walk.ani.
    return std::string(result ? "  MOVI [fp+8], -1\n" : "") + "  CTRSTR " + slot + ", zero\n  MOVS " + slot + ", \"" +
           text + "\"\n  CALL native(\"" + native + "\"), zero, 8\n" + (result ? "  MOVI [result], [fp+8]\n" : "") +
           "  DTRSTR " + slot + "\n";
}

// The assembler code writes this four-byte variable as [result], while the test reads it back
// under its script name, "int gResult".
const char kResult[] = "var result 4 \"int gResult\"\n";

TEST_F(GameBaseScript, FindingActorsAndGroups)
{
    struct SCase {
        const char* native;
        const char* text;
        const void* expected;
    };
    // Names match without regard to case but must match whole: "mat1" finds Mat1, while "Mats"
    // finds no group. A miss comes back to the script as a null word and raises no script error,
    // for the find and the tryFind native alike.
    const SCase cases[] = {
        { "@CActor findActorByName(string actorName)", "mat1", actor("Mat1") },
        { "@CActor findActorByName(string actorName)", "Mat9", nullptr },
        { "@CActor tryFindActorByName(string actorName)", "LAMP2", actor("Lamp2") },
        { "@CActor tryFindActorByName(string actorName)", "", nullptr },
        { "@CActorGroup findActorGroupByName(string groupName)", "lamps", group },
        { "@CActorGroup findActorGroupByName(string groupName)", "Mats", nullptr },
    };
    for (const SCase& c : cases) {
        ASSERT_EQ(run(kResult, callWithText(c.native, c.text, true)), "") << c.native << " " << c.text;
        // The script holds an object as one 32-bit word, so the expected pointer is narrowed to
        // its low 32 bits before the two are compared.
        EXPECT_EQ((u32)intVariable("int gResult"), (u32)(uintptr_t)c.expected) << c.native << " " << c.text;
    }
}

TEST_F(GameBaseScript, WildcardsFillOnlyTheLevelsGroups)
{
    // The result is at [fp+8], the group at [fp+12] and the wildcard at [fp+16]. The group word is
    // left out here because each run puts its own in front of this text.
    const std::string fill = "  CTRSTR [fp+16], zero\n  MOVS [fp+16], \"Lamp*\"\n"
                             "  CALL native(\"int findActorsByWildcard(@CActorGroup groupName, string wildcard)\"), "
                             "zero, 8\n  MOVI [result], [fp+8]\n  DTRSTR [fp+16]\n";
    // The group is exported before run(), since the program refers to it by this global name.
    DromelVirtualMachine::exportGlobalVariable("CActorGroup gLamps", group, nullptr, nullptr);
    ASSERT_EQ(run(kResult, "  MOVI [fp+12], global(\"CActorGroup gLamps\")\n" + fill), "");
    EXPECT_EQ(intVariable("int gResult"), 3);
    EXPECT_EQ(group->n(), 3);

    ASSERT_EQ(run(kResult, "  MOVI [fp+12], zero\n" + fill), "") << "a null group adds nothing";
    // Lamp0, Lamp1 and Lamp2 match the wildcard here as well, so 0 shows that the result does not
    // count matches that had no group to go into.
    EXPECT_EQ(intVariable("int gResult"), 0);

    // Any other address is no group of the level's.
    std::unique_ptr<CActorGroup> stray(new CActorGroup);
    // This is a real CActorGroup with an exported name, yet it was never added to the game's
    // actorGroups, and that membership is what the native checks.
    DromelVirtualMachine::exportGlobalVariable("CActorGroup gStray", stray.get(), nullptr, nullptr);
    EXPECT_EQ(run(kResult, "  MOVI [fp+12], global(\"CActorGroup gStray\")\n" + fill),
              "GameBaseGlobals::findActorsByWildcard - invalid group");
    // The refusal comes before the first actor is added, so the group is still empty.
    EXPECT_EQ(stray->n(), 0);
}

TEST_F(GameBaseScript, ResultsOfTheGameBase)
{
    struct SCase {
        const char* native;
        int expected;
    };
    const SCase cases[] = {
        { "EGameControl getPlayerControllerType()", eMouseAndKeyboard },
        { "bool isRunningOnGen3Platform()", 0 },
        { "bool isDemoBuild()", 0 },
    };
    for (const SCase& c : cases) {
        // Two of the expected results are 0, the value a fresh variable could also hold;
        // presetting the slot to -1 makes a native that writes nothing fail the comparison.
        ASSERT_EQ(run(kResult, std::string("  MOVI [fp+8], -1\n  CALL native(\"") + c.native +
                                   "\"), zero, 8\n  MOVI [result], [fp+8]\n"),
                  "")
            << c.native;
        EXPECT_EQ(intVariable("int gResult"), c.expected) << c.native;
    }
}

// One flag argument at [fp+8].
std::string callWithFlag(const char* native, int flag)
{
    return "  MOVI [fp+8], " + std::to_string(flag) + "\n  CALL native(\"" + native + "\"), zero, 8\n";
}

TEST_F(GameBaseScript, FlagsTakeAnyNonZeroWordAsTrue)
{
    struct SCase {
        const char* native;
        // A pointer to member lets each row name the field its native sets, so one loop can check
        // them all on the same game.
        bool CGameBase::*flag;
    };
    const SCase cases[] = {
        { "void allowEnemyAttack(bool flag)", &CGameBase::allowEnemyAttack },
        { "void allowHeroControls(bool flag)", &CGameBase::allowHeroControls },
        { "void allowHeroDamage(bool flag)", &CGameBase::allowHeroDamage },
        { "void setMovieCaptureEnable(bool flag)", &CGameBase::movieCapture },
    };
    for (const SCase& c : cases) {
        ASSERT_EQ(run("", callWithFlag(c.native, 0)), "") << c.native;
        EXPECT_FALSE((*game).*c.flag) << c.native;
        // 256 has a zero low byte, so a native that cut the word down to eight bits would read it
        // as false. The flag was cleared just before, so true can only come from this call.
        ASSERT_EQ(run("", callWithFlag(c.native, 256)), "") << c.native;
        EXPECT_TRUE((*game).*c.flag) << c.native;
    }
}

TEST_F(GameBaseScript, LetterboxOnlyFromTheMainThread)
{
    // The main thread (index 0) idles; a second thread asks for the letterbox.
    std::string source = "func \"void __t_init()\"\n  RET\n"
                         "func \"void main()\"\nloop:\n  CALL native(\"void idle()\"), zero, -1\n  JMP loop\n"
                         "func \"void run()\"\n" +
                         callWithFlag("void letterbox(bool flag)", 1) + "  RET\n";
    // The program is added by hand because run() builds a source with a single function to
    // execute, and this case needs main() and run() in one program.
    ASSERT_EQ(addProgram("t", source), "");
    ASSERT_EQ(loadProgram("t"), "");
    DynamicString why;
    // The test depends on main() getting index 0. It has to be created first and keep looping, so
    // that the thread started by runFunction below gets another index.
    ASSERT_EQ(DromelVirtualMachine::createThread("void main()", 0, DromelVirtualMachine::getProgram(1), why), 0);
    // The refusal is only a message on the debug output: the script is not stopped and its thread
    // completes normally.
    std::string report = captureReport([&] { EXPECT_EQ(runFunction("void run()", nullptr, 64), eProcessTickCompleted); });
    EXPECT_NE(report.find("ERROR: letterBox() can only be called from the main thread.\n"), std::string::npos) << report;
    EXPECT_EQ(game->letterboxMode, 0);
    EXPECT_TRUE(game->allowHeroControls);
    // Killing the idle thread frees index 0, which the thread of the next run() then takes.
    DromelVirtualMachine::killAllThreads();

    // On thread 0 it frames the scene and takes the controls away.
    ASSERT_EQ(run("", callWithFlag("void letterbox(bool flag)", 1)), "");
    EXPECT_EQ(game->letterboxMode, 1);
    EXPECT_FALSE(game->allowHeroControls);
    EXPECT_TRUE(game->canSkipCinematic());
}

TEST_F(GameBaseScript, TextArguments)
{
    const std::string longName(100, 'd');
    ASSERT_EQ(run("", callWithText("void setLevelDescription(string name)", longName.c_str())), "");
    // The description is cut and not refused when it is too long: of the 100 characters passed in,
    // the first 63 are kept.
    EXPECT_EQ(std::string(game->levelDescription), longName.substr(0, 63));

    ASSERT_EQ(run("", callWithText("void queueVideo(string name)", "videos\\\\F4_EXIT") +
                          "  CALL native(\"void rollCredits()\"), zero, -1\n"),
              "");
    ASSERT_EQ(game->queuedVideoCount, 2);
    // The directory in the script's name is replaced: videos\F4_EXIT is queued as video\F4_EXIT.
    // rollCredits goes through the same queue, which is why the count is already 2.
    EXPECT_STREQ(game->queuedVideos[0], "video\\F4_EXIT");
    EXPECT_STREQ(game->queuedVideos[1], "video\\credits");

    // The game has no cinemat yet, so beginCinemat only reports its failure and the script goes on
    // to snapProfile in the same run.
    std::string report = captureReport([&] {
        ASSERT_EQ(run("", callWithText("void beginCinemat(string name)", "Intro") +
                              "  CALL native(\"void snapProfile()\"), zero, -1\n"),
                  "");
    });
    EXPECT_NE(report.find("cinemat"), std::string::npos) << report;
    EXPECT_NE(report.find("******* snapProfile requested - PROFILE TAKEN\n"), std::string::npos) << report;
    EXPECT_TRUE(game->profileRequest);

    // A forged string word is refused before anything is looked up.
    EXPECT_EQ(run("", "  MOVI [fp+8], 0x7FFF0000\n  CALL native(\"void queueVideo(string name)\"), zero, 8\n"),
              "GameBaseGlobals::queueVideo - invalid string argument");
    // The two videos queued earlier are still the only ones, so the refused call added no entry.
    EXPECT_EQ(game->queuedVideoCount, 2);
}

TEST_F(GameBaseScript, CinematicsStartAndEndByName)
{
    CCinemat* intro = new CCinemat;
    intro->setName("Intro");
    game->cinemats[game->cinematCount++] = intro;   // the level owns it
    const char kBegin[] = "void beginCinemat(string name)";
    const char kEnd[] = "void endCinemat(string name)";
    struct SCase {
        const char* native;
        const char* name;
        const char* report;   // "" when it succeeds
        int playing;          // afterwards
    };
    // The rows run in order on one game and each starts from the state the last one left: the
    // first begin raises the active count to 1, the failing calls leave it alone, and the first
    // end brings it back to 0. Reordering them changes which message is expected.
    const SCase cases[] = {
        { kBegin, "intro", "", 1 },
        { kBegin, "Intro", "CGameBase::playCinemat() failed - cinemat \"Intro\" already active\n", 1 },
        { kBegin, "Outro", "CGameBase::playCinemat() failed - cinemat \"Outro\" not found\n", 1 },
        { kEnd, "INTRO", "", 0 },
        { kEnd, "Intro", "CGameBase::endCinemat() failed - cinemat \"Intro\" not active\n", 0 },
        { kEnd, "Outro", "CGameBase::endCinemat() failed - cinemat \"Outro\" not found\n", 0 },
    };
    for (const SCase& c : cases) {
        // An ASSERT inside the lambda returns from the lambda only, so after a script error the
        // checks below still run for this row.
        std::string report = captureReport([&] { ASSERT_EQ(run("", callWithText(c.native, c.name)), "") << c.name; });
        // A successful call may still print something, so the test only requires that the word
        // "failed" is absent.
        if (c.report[0])
            EXPECT_NE(report.find(c.report), std::string::npos) << c.native << " " << c.name << "\n" << report;
        else
            EXPECT_EQ(report.find("failed"), std::string::npos) << c.native << " " << c.name << "\n" << report;
        EXPECT_EQ(game->activeCinematCount, c.playing) << c.native << " " << c.name;
    }
    // Ending the cinematic also clears its slot, so no pointer to it stays behind the count.
    EXPECT_EQ(game->activeCinemats[0], nullptr);
}

TEST_F(GameBaseScript, LevelSectionsEnableFromScript)
{
    // Actors number their sections from 1 while the name table starts at 0, so the name in entry 0
    // belongs to the actors whose levelSection is 1.
    strcpy(CGameBase::levelSections[0], "lights");
    actor("Lamp0")->levelSection = 1;
    actor("Lamp1")->levelSection = 1;
    // The name is given in capitals to show that case is ignored, and the zero flag at [fp+12]
    // asks for the actors to be disabled.
    const std::string call = "  CTRSTR [fp+8], zero\n  MOVS [fp+8], \"LIGHTS\"\n  MOVI [fp+12], zero\n"
                             "  CALL native(\"void enableActorsInLevelSection(string levelSection, bool flag)\"), "
                             "zero, 8\n  DTRSTR [fp+8]\n";
    captureReport([&] { ASSERT_EQ(run("", call), ""); });
    EXPECT_FALSE(actor("Lamp0")->isEnabled());
    EXPECT_FALSE(actor("Lamp1")->isEnabled());
    // Lamp2 was given no section, so it shows that actors outside the named one are left alone.
    EXPECT_TRUE(actor("Lamp2")->isEnabled());
    // The name table is static and outlives this game, so the entry is emptied by hand to keep it
    // from later tests.
    CGameBase::levelSections[0][0] = 0;
}

TEST_F(GameBaseScript, TweakVariablesOfScripts)
{
    const std::string variables = "var speed 4 \"int gSpeed\"\nvar scale 4 \"float gScale\"\nvar shown 4 \"bool gShown\"\n";
    // The label is at [fp+8], the variable's address at [fp+12], then minimum, maximum and step.
    // One string slot serves the three calls: it is constructed once, given a new label by each
    // MOVS and destroyed once at the end.
    const std::string insert =
        "  CTRSTR [fp+8], zero\n  MOVS [fp+8], \"Speed\"\n  MOVI [fp+12], global(\"int gSpeed\")\n"
        "  MOVI [fp+16], 1\n  MOVI [fp+20], 9\n  MOVI [fp+24], 2\n"
        "  CALL native(\"void insertTweakVarInt(string label, @int variablePtr, int minVal, int maxVal, int "
        "increment)\"), zero, 8\n"
        "  MOVS [fp+8], \"Scale\"\n  MOVI [fp+12], global(\"float gScale\")\n"
        "  MOVI [fp+16], 0.5\n  MOVI [fp+20], 4.0\n  MOVI [fp+24], 0.25\n"
        "  CALL native(\"void insertTweakVarFloat(string label, @float variablePtr, float minVal, float maxVal, "
        "float increment)\"), zero, 8\n"
        "  MOVS [fp+8], \"Shown\"\n  MOVI [fp+12], global(\"bool gShown\")\n"
        "  CALL native(\"void insertTweakVarBool(string label, @bool variablePtr)\"), zero, 8\n"
        "  DTRSTR [fp+8]\n";
    ASSERT_EQ(run(variables, insert), "");
    struct SCase {
        const char* name;
        const char* variable;
        int type;
        float minimum, maximum, step;
    };
    const SCase cases[] = {
        { "Speed", "int gSpeed", eGlobalVarInt, 1, 9, 2 },
        { "Scale", "float gScale", eGlobalVarFloat, 0.5f, 4.0f, 0.25f },
        { "Shown", "bool gShown", eGlobalVarBool, 0, 0, 0 },
    };
    for (const SCase& c : cases) {
        CGlobalVariable* v = gGVars->findMember(kScriptTweakCategory, c.name);
        ASSERT_NE(v, nullptr) << c.name;
        // The registered value is the address of the script's own variable and not a copy, which
        // is why an entry must not outlive its program.
        EXPECT_EQ(v->value, variable(c.variable)) << c.name;
        EXPECT_EQ(v->type, c.type) << c.name;
        // The bool native takes no range, so the zeros in that row of the table are not compared.
        if (c.type != eGlobalVarBool) {
            EXPECT_EQ(v->minimum, c.minimum) << c.name;
            EXPECT_EQ(v->maximum, c.maximum) << c.name;
            EXPECT_EQ(v->step, c.step) << c.name;
        }
    }

    // Removed by its label; the rest stay while their program does.
    ASSERT_EQ(run(variables, insert + callWithText("void removeTweakVar(string label)", "Speed")), "");
    EXPECT_EQ(gGVars->findMember(kScriptTweakCategory, "Speed"), nullptr);
    EXPECT_NE(gGVars->findMember(kScriptTweakCategory, "Scale"), nullptr);

    // None outlives the program whose variables it names; other tweak
    // variables stay.
    int engineValue = 0;
    // This entry points at a local variable and belongs to no script program, so unloading "t"
    // must leave it and the test has to remove it before returning.
    gGVars->insertInt("Engine", "Kept", &engineValue, 0, 9, 1);
    DromelVirtualMachine::unloadProgramByName("t");
    EXPECT_EQ(gGVars->findMember(kScriptTweakCategory, "Scale"), nullptr);
    EXPECT_EQ(gGVars->findMember(kScriptTweakCategory, "Shown"), nullptr);
    EXPECT_NE(gGVars->findMember("Engine", "Kept"), nullptr);
    gGVars->remove("Engine", "Kept");

    // An address scripts cannot reach is never registered.
    EXPECT_EQ(run("", "  CTRSTR [fp+8], zero\n  MOVS [fp+8], \"Wild\"\n  MOVI [fp+12], 0x7FFF0000\n"
                      "  CALL native(\"void insertTweakVarBool(string label, @bool variablePtr)\"), zero, 8\n"),
              "GameBaseGlobals::insertTweakVarBool - invalid variable");
    EXPECT_EQ(gGVars->findMember(kScriptTweakCategory, "Wild"), nullptr);
}

struct SAnimationFiles {
    static std::string cached;
    static bool cacheFile(const char* name, String& error)
    {
        // A failing file is not written to the log, so an empty log in a failing case means
        // nothing was cached.
        if (strcmp(name, "anims\\broken.ani") == 0) {
            error = "damaged";
            return false;
        }
        cached += std::string(name) + ";";
        return true;
    }
    static const char* find(const char* animation)
    {
        if (strcmp(animation, "walk") == 0)
            return "anims\\walk.ani";
        // "limp" is found but leads to the file that cacheFile rejects, which separates a failed
        // load from a name that is unknown.
        return strcmp(animation, "limp") == 0 ? "anims\\broken.ani" : nullptr;
    }
};
std::string SAnimationFiles::cached;

TEST_F(GameBaseScript, AnimationCaching)
{
    const char kByFile[] = "void cacheSkeletalAnimation(string animationName)";
    const char kByName[] = "void cacheSkeletalAnimationByName(string animationName)";
    // Without the skeletal animation system nothing is found or loaded.
    EXPECT_EQ(run("", callWithText(kByName, "walk")), "cacheSkeletalAnimationByName: walk not found in any skeleton");
    EXPECT_EQ(run("", callWithText(kByFile, "anims\\\\walk.ani")),
              "Error in cacheSkeletalAnimation_proxy: Can't load animation file 'anims\\walk.ani': no skeletal "
              "animation file cache");

    // The hooks are global; the fixture's TearDown puts the saved ones back.
    gSkeletalAnimationCaching = { SAnimationFiles::cacheFile, SAnimationFiles::find };
    SAnimationFiles::cached.clear();
    struct SCase {
        const char* native;
        const char* name;
        const char* error;
        const char* cached;
    };
    // The two natives report a failed load differently: by file the script error carries the
    // hook's text, "damaged", while by name it carries the path that was found. A name without a
    // file never reaches cacheFile.
    const SCase cases[] = {
        { kByFile, "anims\\\\run.ani", "", "anims\\run.ani;" },
        { kByFile, "anims\\\\broken.ani", "Error in cacheSkeletalAnimation_proxy: damaged", "" },
        { kByName, "walk", "", "anims\\walk.ani;" },
        { kByName, "limp", "cacheSkeletalAnimationByName: anims\\broken.ani", "" },
        { kByName, "jump", "cacheSkeletalAnimationByName: jump not found in any skeleton", "" },
    };
    for (const SCase& c : cases) {
        SAnimationFiles::cached.clear();
        EXPECT_EQ(run("", callWithText(c.native, c.name)), c.error) << c.name;
        EXPECT_EQ(SAnimationFiles::cached, c.cached) << c.name;
    }
}

// ---- CMaterialSystem ----------------------------------------------------------------------------

class MaterialSystemScript : public GameBaseScript {
protected:
    void SetUp() override
    {
        GameBaseScript::SetUp();
        // The file has to be on the disc before the load below, which finds materials/water.mtb
        // from the bare name "water".
        disc.addFile("materials/water.mtb", materialFileBytes(makeMaterial("")));
        // The level holds the material while its script animates it.
        DynamicString error;
        water = CMaterialCache::loadByName("water", 0, error);
        ASSERT_NE(water, nullptr) << (const char*)error;
    }
    void TearDown() override
    {
        // The reference taken by loadByName is given back before the base fixture takes down the
        // game and the machine.
        CMaterialCache::removeReference(water);
        GameBaseScript::TearDown();
    }

    CMaterial* water = nullptr;
};

// [fp+8] the object, [fp+12] the name, [fp+16] the slot, [fp+20] the wave.
std::string materialCall(const char* member, const char* object, const char* name, int slot)
{
    // The object is assembler text and not a value, so a caller can pass kSystem or "zero" for a
    // null object. The wave is passed by address, so the program must declare it with kWave.
    return std::string("  MOVI [fp+8], ") + object + "\n  CTRSTR [fp+12], zero\n  MOVS [fp+12], \"" + name +
           "\"\n  MOVI [fp+16], " + std::to_string(slot) + "\n  ADDR [fp+20], [wave]\n  CALL native(\"void CMaterialSystem::" +
           member + "(string name, E2DTransformControllerSlot transformSlot, @SWaveformControl wave)\"), zero, 8\n"
                    "  DTRSTR [fp+12]\n";
}

// The 20 bytes are five words. The tests rely on the type at +0, the amplitude at +8 and the
// frequency at +12.
const char kWave[] = "var wave 20 \"SWaveformControl gWave\"\n";
const char kSystem[] = "global(\"CMaterialSystem gMaterialSystem\")";

TEST_F(MaterialSystemScript, ScriptsAnimateAMaterialsTextureTransform)
{
    // The program's wave is set by the script itself: a saw of 90 degrees a second.
    const std::string setWave = "  MOVI [wave], enum(\"EWaveType eWaveType_Saw\")\n  MOVI [wave+4], 0.0\n"
                                "  MOVI [wave+8], 360.0\n  MOVI [wave+12], 0.25\n  MOVI [wave+16], 0.0\n";
    ASSERT_EQ(run(kWave, setWave + materialCall("setMaterialAnimation", kSystem, "water", e2DTransformController_Rotation)),
              "");
    const C2DTransform& t = water->transform;
    EXPECT_EQ(t.controllers[e2DTransformController_Rotation].type, eWaveType_Saw);
    EXPECT_EQ(t.controllers[e2DTransformController_Rotation].amplitude, 360.0f);
    EXPECT_EQ(t.controllers[e2DTransformController_Rotation].frequency, 0.25f);
    EXPECT_TRUE(t.hasRotation()) << "the transform was worked out again";

    // Read back into a wave the script cleared.
    ASSERT_EQ(run(kWave, "  MOVI [wave+8], zero\n" +
                             materialCall("getMaterialAnimation", kSystem, "water", e2DTransformController_Rotation)),
              "");
    // The second run loaded a new program, so this wave is not the one that was set above; its
    // values can only have come from the material. The pointer is good until the program is
    // unloaded.
    const SWaveformControl* read = (const SWaveformControl*)variable("SWaveformControl gWave");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->type, eWaveType_Saw);
    EXPECT_EQ(read->amplitude, 360.0f);
}

TEST_F(MaterialSystemScript, RefusalsAndFailures)
{
    struct SCase {
        const char* member;
        const char* object;
        const char* material;
        int slot;
        const char* error;    // the script error
        const char* report;   // on the debug output
    };
    // A null object stops the script with an error, whereas an unknown material or slot is only
    // reported and the script completes. Both natives use the same text for a bad slot, with
    // setMaterialAnimation() in it.
    const SCase cases[] = {
        { "setMaterialAnimation", "zero", "water", 1, "CMaterialSystem::setMaterialAnimation - called on NULL object", "" },
        { "getMaterialAnimation", "zero", "water", 1, "CMaterialSystem::getMaterialAnimation - called on NULL object", "" },
        { "setMaterialAnimation", kSystem, "lava", 1, "", "ERROR: setMaterialAnimationWave: " },
        { "getMaterialAnimation", kSystem, "lava", 1, "", "ERROR: getMaterialAnimationWave: " },
        { "setMaterialAnimation", kSystem, "water", 6, "", "setMaterialAnimation(): Unknown transform controller 6" },
        { "getMaterialAnimation", kSystem, "water", 6, "", "setMaterialAnimation(): Unknown transform controller 6" },
    };
    for (const SCase& c : cases) {
        std::string error;
        std::string report = captureReport([&] { error = run(kWave, materialCall(c.member, c.object, c.material, c.slot)); });
        EXPECT_EQ(error, c.error) << c.member << " " << c.material;
        // An empty expected report is found in any output, so for the null object rows the script
        // error is the real check.
        EXPECT_NE(report.find(c.report), std::string::npos) << c.member << " " << c.material << "\n" << report;
    }
    EXPECT_TRUE(water->transform == C2DTransform()) << "no refused call changed the material";
}

} // namespace
