// Automation: the command line's syntax, the commands, the log and the
// recovery file, and how the steps ask the game to act.

#include <strings.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/io/dosio.h"
#include "core/text/strlist.h"
#include "core/vartable.h"
#include "framework/dromel_fixture.h"
#include "gamebase/gamebase.h"
#include "support/actor_support.h"
#include "support/disc_support.h"
#include "support/test_support.h"

namespace {

// The name runs up to the parenthesis, and the parameters come back as two parallel lists in which
// values[i] belongs to tags[i]. A tag without an equals sign gets an empty value, but an explicit
// pair of empty quotes is refused. Quotes keep a comma inside a value, so a="one, two" is one
// parameter.
TEST(AutorunLine, Parses)
{
    struct SCase {
        const char* line;
        bool ok;
        const char* name;
        std::vector<std::string> tags;
        std::vector<std::string> values;
    } const kCases[] = {
        { "exitGame", true, "exitGame", {}, {} },
        { "exitGame ( )", true, "exitGame", {}, {} },
        { "loadLevel(levelname=Room_Lotus.lvl)", true, "loadLevel", { "levelname" }, { "Room_Lotus.lvl" } },
        { "  wait ( time = 5 )", true, "wait", { "time" }, { "5" } },
        { "setGlobalVariable(category=Camera, label=\"Field of view\", value=  1.5 )", true, "setGlobalVariable",
          { "category", "label", "value" }, { "Camera", "Field of view", "1.5" } },
        { "dumpProfile(filename)", true, "dumpProfile", { "filename" }, { "" } },
        { "call(signature=void test())", true, "call", { "signature" }, { "void test()" } },
        { "x(a=\"one, two\", b)", true, "x", { "a", "b" }, { "one, two", "" } },
        { "(a=1)", false, "", {}, {} },
        { "wait(time=5", false, "", {}, {} },
        { "wait(=5)", false, "", {}, {} },
        { "wait(time=\"5)", false, "", {}, {} },
        { "wait(time=\"\")", false, "", {}, {} },
        { "wait x", true, "wait x", {}, {} },   // a name runs to the parenthesis
    };
    for (const SCase& c : kCases) {
        char name[64] = "";
        CStrList tags, values;
        ASSERT_EQ(parseBatchCommandLine(c.line, name, tags, values), c.ok) << c.line;
        // For a refused line just the answer counts; what the name and lists hold then is not
        // checked.
        if (!c.ok)
            continue;
        EXPECT_STREQ(name, c.name) << c.line;
        // The counts have to agree before the loop, which indexes the expected vectors by the
        // parsed count.
        ASSERT_EQ(tags.n(), (int)c.tags.size()) << c.line;
        for (int i = 0; i < tags.n(); i++) {
            EXPECT_EQ(tags[i], c.tags[i]) << c.line;
            EXPECT_EQ(values[i], c.values[i]) << c.line;
        }
    }
    // Names, tags and values have their limits.
    char name[64];
    CStrList tags, values;
    // 64 letters would leave no room for the terminator in the name's 64 bytes. A tag is refused
    // at the same length, and a value may have 255 characters but not 256.
    EXPECT_FALSE(parseBatchCommandLine(std::string(64, 'n').c_str(), name, tags, values));
    EXPECT_FALSE(parseBatchCommandLine(("a(" + std::string(64, 't') + "=1)").c_str(), name, tags, values));
    EXPECT_FALSE(parseBatchCommandLine(("a(t=" + std::string(256, 'v') + ")").c_str(), name, tags, values));
    EXPECT_TRUE(parseBatchCommandLine(("a(t=" + std::string(255, 'v') + ")").c_str(), name, tags, values));
}

// A game on a disc of the test's own, with its output in a folder of its own.
class Autorun : public ActorTest {
protected:
    void SetUp() override
    {
        ActorTest::SetUp();
        // The level name is a global that outlives a test, so it is cleared to make sure that a
        // name found later comes from this test's own command.
        gLevelToLoad[0] = 0;
    }
    void TearDown() override
    {
        // A failed ASSERT leaves the test while automation may still be running, so the run is
        // ended here, before the base class takes the game down.
        if (game->isInAutorunMode())
            game->exitAutorunMode();
        ActorTest::TearDown();
    }
    void writeAutorun(const std::string& text) { disc.addFile("autorun.txt", text); }
    // The automation writes text files: a line ends in CR LF.
    static std::string readText(const std::string& path)
    {
        std::string text = readHostFile(path);
        // The match begins at the CR, so erasing one character there keeps the LF; a CR without an
        // LF after it stays.
        for (size_t at; (at = text.find("\r\n")) != std::string::npos;)
            text.erase(at, 1);
        return text;
    }
    std::string log() { return readText(out.file("automation/autorun.log")); }
    int countOf(const std::string& text, const std::string& part)
    {
        int n = 0;
        // The search goes on one character after the last match began, so overlapping matches
        // count too: "aa" is found twice in "aaa".
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            n++;
        return n;
    }
    // Runs frames of the game loop until the automation asks for something
    // other than a wait; answers the number of frames.
    int runFrames(int* answer)
    {
        // A wait holds only while the game loop is marked as running, and it is measured in the
        // game's frame seconds, so both are set before the first step.
        game->gameLoopRunning = true;
        game->frameSeconds = 1.0f / 30.0f;
        int frames = 0;
        // The limit turns a wait that does not end into a wrong frame count instead of a hanging
        // test.
        while ((*answer = game->processAutorunFile()) == CGameBase::eAutorunWait && frames < 100000)
            frames++;
        return frames;
    }

    // As members, the disc and the output folder exist before SetUp and outlast TearDown, so a run
    // that is ended there still has both.
    CScopedDiscRoot disc;
    CScopedOutputDir out;
};

TEST_F(Autorun, LoadsWaitsAndQuits)
{
    // The text after the two slashes is dropped as a comment, so the wait has one parameter, time,
    // with the value 5.
    writeAutorun("loadLevel(levelname=Room_Lotus.lvl)\nwait(time=5)   // five seconds of play\nexitGame\n");
    ASSERT_TRUE(game->enterAutorunMode());
    EXPECT_EQ(game->getDeveloperSwitch(CGameBase::eSwitchGodMode), 1) << "god mode while it runs";
    // Loading is left to the caller: the step puts the file name into gLevelToLoad and answers
    // what is wanted.
    EXPECT_EQ(game->processAutorunFile(), CGameBase::eAutorunLoadLevel);
    EXPECT_STREQ(gLevelToLoad, "Room_Lotus.lvl");
    int answer;
    const int frames = runFrames(&answer);
    EXPECT_EQ(answer, CGameBase::eAutorunQuit);
    // 5 s / (1/30 s) = 150 frames; the margin of one allows for rounding in the sum of the frame
    // times.
    EXPECT_NEAR(frames, 150, 1) << "five seconds of game time at 30 frames a second";
    EXPECT_FALSE(game->isInAutorunMode());
    EXPECT_EQ(game->processAutorunFile(), CGameBase::eAutorunQuit) << "the answer stays";
    EXPECT_EQ(game->getDeveloperSwitch(CGameBase::eSwitchGodMode), 0);
    const std::string text = log();
    // One entry for each of the three lines: the wait is logged once, although about 150 steps
    // answered for it.
    EXPECT_EQ(countOf(text, "Processing command"), 3) << text;
    EXPECT_NE(text.find("autorun.txt(1) : Processing command 'loadLevel'\n\tLoading level->Room_Lotus.lvl\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Autorun log closed "), std::string::npos);
    EXPECT_EQ(readText(out.file("automation/auto_recovery.log")), "") << "emptied at the end";
}

TEST_F(Autorun, AWaitOutsideALevelDoesNotWait)
{
    writeAutorun("wait(time=5)\nunloadLevel\n");
    ASSERT_TRUE(game->enterAutorunMode());
    game->gameLoopRunning = false;
    // With the loop not running, the wait is passed over and the same call goes on to the next
    // line.
    EXPECT_EQ(game->processAutorunFile(), CGameBase::eAutorunUnloadLevel);
}

TEST_F(Autorun, ErrorsEndIt)
{
    struct SCase {
        const char* file;
        bool enters;
        const char* logged;
    } const kCases[] = {
        { "wait(time=1)\n\n\n\n\n\nwait(time=1\n", false, "autorun.txt(7) : Syntax error.\n" },
        { "unloadLevel(now)\n", true, "Expecting no parameter for command 'unloadLevel'.\n" },
        { "loadLevel(level=x)\n", true, "Invalid tag. Syntax is 'loadLevel(levelname=<filename>'.\n" },
        { "wait(time=soon)\n", true, "Invalid value parameter. Syntax is 'wait(time=<seconds>'.\n" },
        { "skipFirstMIP\n", true, "Expecting 1 parameter for command 'skipFirstMIP'.\n" },
        { "jump(high=1)\n", true, "Processing command 'jump'" },
    };
    for (const SCase& c : kCases) {
        writeAutorun(c.file);
        ASSERT_EQ(game->enterAutorunMode(), c.enters) << c.file;
        // A file refused on entering has no run to step; the log is checked in both cases.
        if (c.enters) {
            EXPECT_EQ(game->processAutorunFile(), CGameBase::eAutorunError) << c.file;
        }
        EXPECT_FALSE(game->isInAutorunMode()) << c.file;
        EXPECT_NE(log().find(c.logged), std::string::npos) << log();
    }
}

TEST_F(Autorun, CommandsWithBadParametersAreSkipped)
{
    float fieldOfView = 60.0f;
    int lives = 3;
    bool fog = false;
    gGVars->insertFloat("Camera", "Fov", &fieldOfView, 0.0f, 180.0f, 1.0f);
    gGVars->insertInt("Game", "Lives", &lives, 0, 9, 1);
    gGVars->insert("Game", "Fog", &fog);
    // A bad line is logged and passed over, and the lines after it still run. The first is refused
    // for its value and the second sets 75.5. The sixth has the right tags in the wrong order;
    // were it accepted, the field of view would end at 1.
    writeAutorun("setGlobalVariable(category=Camera, label=Fov, value=wide)\n"
                 "setGlobalVariable(category=Camera, label=Fov, value=75.5)\n"
                 "setGlobalVariable(category=Game, label=Lives, value=7)\n"
                 "setGlobalVariable(category=Game, label=Fog, value=yes)\n"
                 "setGlobalVariable(category=Game, label=Nothing, value=1)\n"
                 "setGlobalVariable(label=Fov, category=Camera, value=1)\n"
                 "dumpProfile(file=x)\n"
                 "exitGame(now)\n");
    ASSERT_TRUE(game->enterAutorunMode());
    // One call works through all eight lines, since none of those before exitGame hands control
    // back to the game.
    EXPECT_EQ(game->processAutorunFile(), CGameBase::eAutorunQuit) << "exitGame quits even with a parameter";
    EXPECT_FLOAT_EQ(fieldOfView, 75.5f);
    EXPECT_EQ(lives, 7);
    EXPECT_TRUE(fog);
    const std::string text = log();
    for (const char* logged : { "Failed to parse value parameter label='wide'. Required to be a float.\n",
                                "Failed to find global variable by name 'Nothing'.\n",
                                "Parse error. Possibly a spelling mistake.\n",
                                "Invalid token 'file' in command 'dumpProfile'.\n",
                                "Expecting no parameters for command 'exitGame'.\n" })
        EXPECT_NE(text.find(logged), std::string::npos) << logged << "\n" << text;
    // Refused commands are counted too, because the entry is logged for each line before its
    // parameters are judged.
    EXPECT_EQ(countOf(text, "Processing command"), 8);
    // The table holds the addresses of this function's variables, so the entries have to go before
    // the function returns.
    gGVars->remove("Camera", "Fov");
    gGVars->remove("Game", "Lives");
    gGVars->remove("Game", "Fog");
}

TEST_F(Autorun, TheRecoveryFileResumesOneLineOn)
{
    writeAutorun("unloadLevel\nunloadLevel\nexitGame\n");
    ASSERT_TRUE(game->enterAutorunMode());
    // The number is written on entering, before a command has run. It is the zero-based line for
    // the next start, so a line that brings the game down is not tried again.
    EXPECT_EQ(readText(out.file("automation/auto_recovery.log")), "Please do not delete this file\n1");
    // The run "crashes" here: the next start begins at line 2.
    ASSERT_TRUE(game->enterAutorunMode());
    EXPECT_NE(log().find("Recovering from possible crash: "), std::string::npos);
    EXPECT_EQ(game->autorunLine, 1);
    EXPECT_EQ(readText(out.file("automation/auto_recovery.log")), "Please do not delete this file\n2");
    ASSERT_TRUE(game->enterAutorunMode());
    // Index 2 is exitGame, the last of three lines; this start leaves a 3 in the file, which
    // equals the line count.
    EXPECT_EQ(game->autorunLine, 2);
    // A recovery file naming the line count leaves nothing to run.
    EXPECT_FALSE(game->enterAutorunMode());
    EXPECT_NE(log().find("autorun.txt(3) : Failed to execute autorun file.\n"), std::string::npos) << log();
    EXPECT_FALSE(game->isInAutorunMode());
}

// The file would be found in an archive: automation takes it only from the
// disc itself.
bool archiveHasAutorun(SFileInfo* info)
{
    // Answering false leaves the other files to the normal lookup.
    if (strcasecmp(info->name, "autorun.txt") != 0)
        return false;
    // The file is reported as lying inside an archive, with a size above zero, so it is refused
    // for its place and not for being missing or empty.
    snprintf(info->physicalName, sizeof info->physicalName, "COMMON.POD");
    info->storedSize = info->uncompressedSize = 8;
    return true;
}

TEST_F(Autorun, OnlyADiscFileStartsIt)
{
    addGetFileInfoHook(archiveHasAutorun);
    EXPECT_FALSE(game->enterAutorunMode());
    // Hooks are global, so it is taken out again before the next test looks up files.
    removeGetFileInfoHook(archiveHasAutorun);
    // The refusal comes before the log is opened, so a start without an autorun file leaves no
    // trace in the folder.
    EXPECT_FALSE(hostFileExists(out.file("automation/autorun.log")));
}

TEST_F(Autorun, ReportsStayInTheAutomationFolder)
{
    // A report without a file name is named after the level, here mem_Room_Lotus.txt.
    strcpy(game->levelName, "Room_Lotus");
    writeAutorun("dumpMemoryReport\n"
                 "dumpMemoryReport(filename=lotus.txt)\n"
                 "dumpMemoryReport(filename=..\\escape.txt)\n"
                 "dumpMemoryReport(filename=sub/inner.txt)\n"
                 "dumpProfile(filename=../escape.tpf)\n"
                 "dumpMemoryUsageSummary\n");
    ASSERT_TRUE(game->enterAutorunMode());
    // The file has no exitGame, so the call runs all six lines and answers eAutorunNext when they
    // are used up.
    EXPECT_EQ(game->processAutorunFile(), CGameBase::eAutorunNext);
    const std::string report = readText(out.file("automation/mem_Room_Lotus.txt"));
    EXPECT_NE(report.find("Actual available memory (24MB budget): "), std::string::npos);
    EXPECT_NE(report.find("\n-- Memory 1 Stats ----------------------------------\n"), std::string::npos)
        << "the detailed report follows the summary";
    EXPECT_TRUE(hostFileExists(out.file("automation/lotus.txt")));
    EXPECT_FALSE(hostFileExists(out.file("escape.txt")));
    // A plain subfolder is refused like a step upwards: the name may not contain a path, with
    // either kind of slash.
    EXPECT_FALSE(hostFileExists(out.file("automation/sub/inner.txt")));
    EXPECT_FALSE(hostFileExists(out.file("escape.tpf")));
    const std::string text = log();
    EXPECT_EQ(countOf(text, "Invalid file name in command 'dumpMemoryReport'.\n"), 2) << text;
    EXPECT_EQ(countOf(text, "Invalid file name in command 'dumpProfile'.\n"), 1) << text;
    EXPECT_NE(text.find("dumpMemoryUsageSummary command is only supported when __MEMDBG__ is defined. "
                        "Command ignored.\n"),
              std::string::npos);
}

class AutorunCall : public DromelMachine {
protected:
    void SetUp() override
    {
        DromelMachine::SetUp();
        // The global game pointer is put aside before the test's own game is made, and TearDown
        // restores it after that game is destroyed.
        saved = gGameBase;
        game = std::make_unique<CTestGame>();
    }
    void TearDown() override
    {
        if (game->isInAutorunMode())
            game->exitAutorunMode();
        // The game is destroyed before the base class takes down the script machine that its
        // automation threads run on.
        game.reset();
        gGameBase = saved;
        DromelMachine::TearDown();
    }

    CGameBase* saved = nullptr;
    std::unique_ptr<CTestGame> game;
    CScopedOutputDir out;
};

TEST_F(AutorunCall, AFunctionRunsToItsEndBeforeTheNextCommand)
{
    // Each pass of countThree adds one to gCalls and then gives up the tick in idle, until the
    // count is 3. Ticks 1 and 2 leave 1 and 2, and tick 3 makes it 3 and returns, so the thread
    // takes three ticks.
    load("auto", "var calls 4 \"int gCalls\"\n"
                 "func \"void __auto_init()\"\n  RET\n"
                 "func \"void countThree()\"\n"
                 "loop:\n"
                 "  ADDI [calls], [calls], one\n"
                 "  BEQI done, [calls], 3\n"
                 "  CALL native(\"void idle()\"), zero, -1\n"
                 "  JMP loop\n"
                 "done:\n"
                 "  RET\n"
                 "func \"int answer()\"\n  RET\n",
         "");
    disc.addFile("autorun.txt", "call(signature=void countThree())\ncall(signature=int answer())\nexitGame\n");
    ASSERT_TRUE(game->enterAutorunMode());
    EXPECT_EQ(game->processAutorunFile(), CGameBase::eAutorunWait) << "the thread started";
    int ticks = 0;
    int answer;
    // While the thread lives, a step answers eAutorunThread and does not touch the next line; the
    // script advances by the ticks run here, and ten are the limit in case it does not end.
    while ((answer = game->processAutorunFile()) == CGameBase::eAutorunThread && ticks < 10) {
        DynamicString error;
        DromelVirtualMachine::beginTick(1.0f / 30.0f);
        DromelVirtualMachine::processTick(error);
        ticks++;
    }
    EXPECT_EQ(intVariable("int gCalls"), 3);
    EXPECT_EQ(ticks, 3);
    // The next command names a function that answers something: refused.
    EXPECT_EQ(answer, CGameBase::eAutorunError);
    EXPECT_NE(readHostFile(out.file("automation/autorun.log")).find("Function prototype needs to match 'void *()'."),
              std::string::npos);
}

} // namespace
