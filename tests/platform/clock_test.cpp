#include <atomic>
#include <thread>
#include <vector>

#include "console/dvd.h"
#include "console/host.h"
#include "console/os.h"
#include "console/sc.h"
#include "console/vi.h"
#include "core/text/newmsg.h"
#include "platform/gcflags.h"
#include "platform/gcrun.h"
#include "platform/system.h"
#include "support/test_support.h"

namespace {

TEST(Clock, TimeUnitsAreFiftyOneTimerTicks)
{
    ASSERT_EQ(kHostClockVirtual, hostOptions().clock);
    // Start on a unit boundary, wherever earlier tests left the clock.
    hostAdvanceClock((51 - (s64)(OSGetTime() % 51)) % 51);
    u32 start = getTime();
    hostAdvanceClock(OS_TIMER_CLOCK);           // one second
    EXPECT_EQ(60750000u / 51u, getTime() - start);
    hostAdvanceClock(51 * 1000);
    EXPECT_EQ(60750000u / 51u + 1000u, getTime() - start);
}

TEST(Clock, WrapsAt32BitsAndDifferencesStillHold)
{
    u32 before = getTime();
    // Advance to just below the wrap, then past it.
    u64 units = 0x100000000ull - before - 10;
    hostAdvanceClock((s64)units * 51);
    u32 nearEnd = getTime();
    EXPECT_EQ(0xFFFFFFF6u, nearEnd);
    hostAdvanceClock(51 * 30);
    u32 after = getTime();
    EXPECT_LT(after, nearEnd);
    EXPECT_EQ(30u, after - nearEnd);
}

TEST(Clock, MainThreadSleepsAdvanceTheVirtualClock)
{
    OSTime before = OSGetTime();
    sleepThread(0.5);
    EXPECT_EQ(OS_TIMER_CLOCK / 2, OSGetTime() - before);
}

TEST(Clock, RetraceWaitsMoveToTheNextRetrace)
{
    hostAdvanceClock(viRetraceTicks() / 3);
    u32 retraces = VIGetRetraceCount();
    OSTime before = OSGetTime();
    VIWaitForRetrace();
    EXPECT_GT(OSGetTime(), before);
    EXPECT_LE(OSGetTime() - before, viRetraceTicks());
    OSTime at = OSGetTime();
    VIWaitForRetrace();
    EXPECT_EQ(viRetraceTicks(), OSGetTime() - at);
    EXPECT_EQ(retraces + 2, VIGetRetraceCount());
}

TEST(Clock, RetracesComeAtTheTvFormatsRate)
{
    struct Case { const char* tv; u32 format; int perSecond; };
    const Case cases[] = {
        { "ntsc", VI_NTSC, 60 }, { "pal", VI_PAL, 50 }, { "mpal", VI_MPAL, 60 }, { "eurgb60", VI_EURGB60, 60 },
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(viTvOption(c.tv));
        EXPECT_EQ(c.format, VIGetTvFormat());
        EXPECT_EQ(OS_TIMER_CLOCK / c.perSecond, viRetraceTicks()) << c.tv;
        VIWaitForRetrace();
        OSTime start = OSGetTime();
        u32 retraces = VIGetRetraceCount();
        for (int i = 0; i < c.perSecond; i++)
            VIWaitForRetrace();
        EXPECT_EQ(OS_TIMER_CLOCK, OSGetTime() - start) << c.tv << ": a second of retraces";
        EXPECT_EQ(retraces + c.perSecond, VIGetRetraceCount()) << c.tv;
    }
    viTvOption("ntsc");
}

TEST(Clock, RetracesAreCountedWhetherOrNotAnyoneWaits)
{
    VIWaitForRetrace();
    u32 retraces = VIGetRetraceCount();
    hostAdvanceClock(viRetraceTicks() / 2);
    EXPECT_EQ(retraces, VIGetRetraceCount());
    hostAdvanceClock(2 * viRetraceTicks());
    EXPECT_EQ(retraces + 2, VIGetRetraceCount());
    // The wait is for the next retrace to come, not for one more than were waited for.
    OSTime before = OSGetTime();
    VIWaitForRetrace();
    EXPECT_EQ(retraces + 3, VIGetRetraceCount());
    EXPECT_EQ(viRetraceTicks() / 2, OSGetTime() - before);
}

// A read the main thread sleeps on has landed when the sleep returns, however
// slow the drive's thread is to run: a loop that sleeps until its read is in
// goes round the same number of times on every run.
TEST(Clock, AMainThreadSleepLetsTheDrivesReadsLandFirst)
{
    const std::vector<u8> bytes(4 << 20, 0x5A);
    DVDHostSetMemoryFile("clock/read.bin", bytes.data(), (u32)bytes.size());
    DVDFileInfo file;
    ASSERT_TRUE(DVDOpen("clock/read.bin", &file));
    std::vector<u8> buffer(bytes.size());
    for (int round = 0; round < 3; round++) {
        ASSERT_TRUE(DVDReadAsync(&file, buffer.data(), (s32)buffer.size(), 0, nullptr));
        OSSleepTicks(1);
        EXPECT_EQ(kDVDStateEnd, DVDGetCommandBlockStatus(&file.block)) << round;
        EXPECT_EQ((s32)bytes.size(), (s32)file.block.transferredSize) << round;
    }
    DVDClose(&file);
    DVDHostSetMemoryFile("clock/read.bin", nullptr, 0);
}

// Waiting for the HOME-button thread to finish what it is doing is not the
// console's time: on a virtual clock it does not move, however long the
// host takes to run that thread.
TEST(HomeButtonThread, WaitingForItMovesNoConsoleTime)
{
    setHomeButtonThreadTakesTurns(false);
    inWiiHomeButtonThreaded = true;
    std::thread busy([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        inWiiHomeButtonThreaded = false;
    });
    const OSTime before = OSGetTime();
    waitForHomeButtonThreadIdle();
    EXPECT_FALSE(inWiiHomeButtonThreaded);
    EXPECT_EQ(before, OSGetTime());
    busy.join();
}

// On a virtual clock the thread looks at the button only in the turns the
// main thread gives it while it is enabled, one per 5 ms of console time at
// most, and the main thread waits for the turn's end.
TEST(HomeButtonThread, LooksOnlyInTheTurnsTheMainThreadGives)
{
    std::atomic<int> turns(0);
    std::atomic<bool> stop(false);
    setHomeButtonThreadTakesTurns(true);
    std::thread home([&] {
        while (!stop) {
            waitForHomeButtonThreadTurn();
            EXPECT_TRUE(inWiiHomeButtonThreaded);
            // A slow look: the main thread must still wait for its end.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            turns++;
            inWiiHomeButtonThreaded = false;
        }
    });
    const OSTime fiveMs = OSMillisecondsToTicks(5);
    hostAdvanceClock(fiveMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(0, turns) << "no turn before one is given";

    struct SStep {
        bool enabled;
        OSTime advance;
        int turnsAfter;
    };
    const SStep steps[] = {
        { true, 0, 1 },            // the first turn
        { true, 0, 1 },            // no console time since: not due
        { true, fiveMs - 1, 1 },   // still short of 5 ms
        { true, 1, 2 },
        { false, fiveMs, 2 },      // not enabled: no turn however long
        { true, 0, 3 },
    };
    for (const SStep& step : steps) {
        hostAdvanceClock(step.advance);
        enableWiiHomeButtonThreaded = step.enabled;
        waitForHomeButtonThreadIdle();
        EXPECT_EQ(step.turnsAfter, turns) << "with " << step.advance << " ticks";
        EXPECT_FALSE(inWiiHomeButtonThreaded);
        EXPECT_FALSE(enableWiiHomeButtonThreaded);
    }
    stop = true;
    hostAdvanceClock(fiveMs);
    enableWiiHomeButtonThreaded = true;
    waitForHomeButtonThreadIdle();
    home.join();
    EXPECT_EQ(4, turns);
    setHomeButtonThreadTakesTurns(false);
}

TEST(StartUpLanguage, ConsoleLanguagesMapToEngineLanguages)
{
    struct Case { int console; int engine; };
    const Case cases[] = {
        { 0, 5 }, { 1, 0 }, { 2, 4 }, { 3, 1 }, { 4, 3 }, { 5, 2 }, { 6, 7 }, { 7, 0 }, { 9, 0 }, { 200, 0 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.engine, mapConsoleLanguage(c.console)) << c.console;
    }
}

TEST(StartUpLanguage, IsReadOnce)
{
    int first = getInitialLanguage();
    int saved = hostOptions().language;
    hostOptions().language = SC_LANG_GERMAN;
    EXPECT_EQ(first, getInitialLanguage());
    hostOptions().language = saved;
}

} // namespace
