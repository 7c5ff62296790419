// What the core writes through the platform (core/core_hooks.h): the
// tweak file in the program's output and the fatal report.
#include <gtest/gtest.h>

#include <string>

#include "console/host.h"
#include "core/memory/gtfo.h"
#include "core/vartable.h"
#include "support/disc_support.h"
#include "support/test_support.h"

namespace {

// The table is global and holds the addresses of a test's own variables, so it is emptied on both
// sides of each test.
class TweakFile : public testing::Test {
protected:
    void SetUp() override { globalVarTable.kill(); }
    void TearDown() override { globalVarTable.kill(); }
};

TEST_F(TweakFile, RoundTrip)
{
    // Saving writes to the output directory and loading reads from the disc, so the text has to be
    // carried from one to the other.
    CScopedOutputDir out;
    CScopedDiscRoot disc;
    float speed = 0.125f;
    int lives = -4;
    bool on = true;
    globalVarTable.insertPersistentFloat("Player", "speed", &speed, 0, 10, 0.5f);
    globalVarTable.insert("World", "lives", &lives, eGlobalVarInt, -9, 9, 1, true);
    globalVarTable.insert("World", "on", &on, eGlobalVarBool, 0, 1, 1, true);
    ASSERT_TRUE(globalVarTable.saveIni(false));
    std::string written = readHostFile(out.file("tweak.txt"));
    EXPECT_EQ(written, "[Player]\r\nspeed=0.125\r\n\r\n[World]\r\nlives=-4\r\non=1\r\n");

    // The file written into the output, put on the disc, reads back.
    disc.addFile("data/tweak.txt", written);
    // Every variable is changed first, so only the load can bring the saved values back.
    speed = 0;
    lives = 0;
    on = false;
    globalVarTable.loadIni();
    EXPECT_FLOAT_EQ(speed, 0.125f);
    EXPECT_EQ(lives, -4);
    EXPECT_TRUE(on);
}

// The exit happens in a child process, which keeps the source position set here out of the parent.
// The report must name the file without its directories, and the time is matched by shape since
// its value changes from run to run.
TEST(FatalExit, ReportsMessageFileLineTimeAndBuild)
{
    EXPECT_EXIT(
        {
            gtfoSourceFile = "engine\\core\\woxthing.cpp";
            gtfoSourceLine = 42;
            reallyGTFO("Bad value %d in %s", 7, "here");
        },
        testing::ExitedWithCode(kHostExitFatal),
        "\n\n-- FATAL ERROR --------------------------------------------------\n"
        "Msg: Bad value 7 in here\n"
        "File: woxthing.cpp\n"
        "Line: 42\n"
        "Time: [A-Z][a-z][a-z] [A-Z][a-z][a-z] .* [0-9][0-9]:[0-9][0-9]:[0-9][0-9] [0-9]+\n"
        "run compiled .*\n"
        "\\*\\*ERROR\\*\\*: FATAL ERROR\nMsg: Bad value 7");
}

} // namespace
