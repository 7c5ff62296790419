#include "console/host.h"
#include "console/os.h"
#include "console/sc.h"
#include "console/vi.h"
#include "core/text/newmsg.h"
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
