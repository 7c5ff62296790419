/*
 * Checks the fatal exit: a report with message, file and line, an optional hook that sees it, then
 * the exit code. Cases that end the process run in a child; the one that jumps out of the hook
 * stays in this process and restores the shared state itself.
 */
#include "core/memory/gtfo.h"

#include <setjmp.h>

#include <string>

#include "console/host.h"
#include "support/test_support.h"

namespace {

TEST(FatalExit, MacroStoresThePosition)
{
    EXPECT_EXIT(GTFO("boom"), testing::ExitedWithCode(kHostExitFatal), "File: gtfo_test.cpp\nLine: [0-9]+\n");
}

TEST(FatalExit, ASecondFatalErrorAborts)
{
    // Setting gtfoCalled makes this look like the second error.
    EXPECT_DEATH(
        {
            gtfoCalled = 1;
            reallyGTFO("again");
        },
        "");
}

TEST(FatalExit, LongMessagesAreCut)
{
    EXPECT_EXIT(
        {
            static char text[20000];
            memset(text, 'x', sizeof text - 1);
            reallyGTFO("%s", text);
        },
        testing::ExitedWithCode(kHostExitFatal), "Msg: xxxxxxxx");
}

jmp_buf gCaught;
std::string gCaughtReport;

TEST(FatalExit, AReportHookThatDoesNotReturnKeepsTheProcess)
{
    gtfoReportHook = [](const char* report) {
        gCaughtReport = report;
        longjmp(gCaught, 1);
    };
    // setjmp gives 0 at first and 1 after the hook's jump, which skips the exit.
    bool caught = setjmp(gCaught) != 0;
    if (!caught)
        GTFO("Bad bytes %d", 3);
    gtfoReportHook = nullptr;
    // Otherwise the next fatal error here would count as a second one.
    gtfoCalled = 0;
    EXPECT_TRUE(caught);
    EXPECT_EQ(gCaughtReport.rfind("Msg: Bad bytes 3\nFile: gtfo_test.cpp\nLine: ", 0), 0u) << gCaughtReport;
}

TEST(FatalExit, AReportHookThatReturnsLetsTheExitGoOn)
{
    EXPECT_EXIT(
        {
            gtfoReportHook = [](const char* report) { fprintf(stderr, "hooked: %s", report); };
            GTFO("boom");
        },
        testing::ExitedWithCode(kHostExitFatal), "hooked: Msg: boom\n(.|\n)*-- FATAL ERROR --");
}

} // namespace
