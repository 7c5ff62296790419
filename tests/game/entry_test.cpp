#include <stdio.h>
#include <unistd.h>

#include <string>

#include "console/host.h"
#include "console/os.h"
#include "game/game.h"
#include "platform/gcrun.h"
#include "support/disc_support.h"
#include "support/pod_support.h"
#include "support/test_support.h"

namespace {

// The checks return when nothing applies: the child reaches its own exit.
TEST(ResetAndPower, NothingPressedReturns)
{
    EXPECT_EXIT(
        {
            checkTheDamnResetButton2();
            checkTheDamnResetButton();
            _exit(7);
        },
        testing::ExitedWithCode(7), "");
}

TEST(ResetAndPower, DisabledResetStillHonoursPower)
{
    EXPECT_EXIT(
        {
            gDisableTheDamnResetButton = true;
            hostSetResetButton(true);
            powerButtonPressedCallback();
            checkTheDamnResetButton2();
        },
        testing::ExitedWithCode(kHostExitQuit), "Shutting power down.");
}

TEST(ResetAndPower, HeldResetRestarts)
{
    EXPECT_EXIT(
        {
            gDisableTheDamnResetButton = false;
            hostSetResetButton(true);
            powerButtonPressedCallback();   // both at once: the restart wins
            checkTheDamnResetButton2();
        },
        testing::ExitedWithCode(kHostExitRestart), "I'm resetting now, biatch.");
}

TEST(ResetAndPower, DisabledResetIsIgnored)
{
    EXPECT_EXIT(
        {
            gDisableTheDamnResetButton = true;
            hostSetResetButton(true);
            checkTheDamnResetButton2();
            _exit(7);
        },
        testing::ExitedWithCode(7), "");
}

TEST(ResetAndPower, PowerCallbackOnlyRaisesTheFlag)
{
    EXPECT_EXIT(
        {
            OSSetPowerCallback(powerButtonPressedCallback);
            hostPressPowerButton();
            if (!shouldPowerOff)
                _exit(9);
            checkTheDamnResetButton2();
        },
        testing::ExitedWithCode(kHostExitQuit), "");
}

int gFramesAtStart;

// The program's runs start from a fresh process of this test alone: tests
// before it in this one may have started the renderer or left a press of the
// power button pending, which changes the start-up's frames.
class CFreshProcessDeaths {
public:
    CFreshProcessDeaths() : saved(GTEST_FLAG_GET(death_test_style)) { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    ~CFreshProcessDeaths() { GTEST_FLAG_SET(death_test_style, saved); }

private:
    std::string saved;
};

void reportFramesShown()
{
    fprintf(stderr, "frames shown: %d\n", hostFrameCount() - gFramesAtStart);
}

// The start-up makes two frames before the power callback exists, so limits
// within them are kept until it does; the two come back to back, so a limit
// of 1 ends after both.
TEST(ProgramEntry, RunsExactlyTheFramesOfTheLimit)
{
    struct Case { int limit; int shown; };
    const Case cases[] = { { 1, 2 }, { 2, 2 }, { 3, 3 }, { 7, 7 } };
    CFreshProcessDeaths fresh;
    for (const Case& c : cases) {
        // A disc of its own each time: a child's exit removes the scratch
        // directories it knows of.
        CScopedDiscRoot disc;
        addStartupArchives(disc);
        char expected[64];
        snprintf(expected, sizeof expected, "frames shown: %d\n", c.shown);
        EXPECT_EXIT(
            {
                alarm(60);   // a lost press would run for ever
                gFramesAtStart = hostFrameCount();
                hostOptions().frameLimit = gFramesAtStart + c.limit;
                hostAddExitHook(reportFramesShown);
                platformMain(mainProgram);
                _exit(9);
            },
            testing::ExitedWithCode(kHostExitQuit), expected)
            << "limit " << c.limit;
    }
}

TEST(ProgramEntry, BootsRunsAndShutsDownAtTheFrameLimit)
{
    CFreshProcessDeaths fresh;
    CScopedDiscRoot disc;
    addStartupArchives(disc);
    EXPECT_EXIT(
        {
            hostOptions().frameLimit = hostFrameCount() + 5;   // earlier tests may have counted frames
            platformMain(mainProgram);
            _exit(9);   // never reached: the power button ends the program
        },
        testing::ExitedWithCode(kHostExitQuit),
        "Starting up the application...\n"
        "WIIRUN: Largest available memory block: [0-9]+\\.[0-9]K\n"
        "WIIRUN: Largest available memory block \\(MEM2\\): [0-9]+\\.[0-9]K\n"
        "WIIRUN: Static memory usage: [0-9]+\\.[0-9]K\n"
        "Host I/O must be rewritten for HIO2\n");
}

} // namespace
