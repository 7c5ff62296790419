/*
 * Checks the profiler from its tag list through event logging to the dump file. Enter and exit
 * events go to eventBuf while recording is on, bufferInfo counts them, and a dump writes the
 * header, the tag names and the events. All of this is shared by the process, so tests that record
 * or dump begin with PROFILE_RESET. Time is moved on with hostAdvanceClock instead of by waiting.
 */
#include "core/memory/profile.h"

#include <string.h>

#include "console/host.h"
#include "console/os.h"
#include "core/memory/run.h"
#include "support/test_support.h"

namespace {

// Objects in one file are constructed in the order they are defined, so these three get
// consecutive indices.
ProfileTag gTagA("testTagA");
ProfileTag gTagB("testTagB");
ProfileTag gTagC("testTagC");

u32 le32(const std::string& s, size_t at)
{
    // Least significant byte first. The u8 casts stop a byte above 127 from being sign-extended,
    // and the top byte is widened to u32 so that the shift by 24 cannot overflow a signed int.
    return (u8)s[at] | (u8)s[at + 1] << 8 | (u8)s[at + 2] << 16 | (u32)(u8)s[at + 3] << 24;
}

u32 le16(const std::string& s, size_t at)
{
    return (u8)s[at] | (u8)s[at + 1] << 8;
}

TEST(Profiler, TagsAreNumberedInCreationOrder)
{
    EXPECT_EQ(gTagA.index + 1, gTagB.index);
    EXPECT_EQ(gTagB.index + 1, gTagC.index);
    int position = 0;
    for (ProfileTag* tag = profileTagListFirst; tag; tag = tag->next, position++)
        EXPECT_EQ(position, tag->index) << tag->name;
    // The order across files is their static initialisation order; the
    // profiler's own tag is among them.
    bool found = false;
    for (ProfileTag* tag = profileTagListFirst; tag; tag = tag->next)
        found = found || !strcmp(tag->name, "profilerOverhead");
    EXPECT_TRUE(found);
}

TEST(Profiler, OnlyRecordingLogsAndAFullBufferStops)
{
    PROFILE_RESET();
    // Nothing is recording yet, so this event must not be logged.
    PROFILE_ENTER(gTagA);
    EXPECT_EQ(0, bufferInfo);
    PROFILE_START();
    EXPECT_EQ(2, bufferInfo);   // the logging-cost pair
    // With two events already there, kMaxProfileEvents - 1 more are one too many. The buffer
    // fills, recording stops, and the count must not pass the limit.
    for (int i = 0; i < kMaxProfileEvents - 1; i++)
        PROFILE_ENTER(gTagA);
    EXPECT_EQ(kMaxProfileEvents, bufferInfo);
    EXPECT_EQ(eProfileStopped, gProfileStatus);
    EXPECT_EQ((u32)(gTagA.index | kProfileEnter), eventBuf[kMaxProfileEvents - 1].code);
    PROFILE_RESET();
    EXPECT_EQ(eProfileIdle, gProfileStatus);
    EXPECT_EQ(0, bufferInfo);
}

TEST(Profiler, TimerCountsOverflowsOfItsLowWord)
{
    u32 t1, o1, t2, o2;
    getProfileTimer(&t1, &o1);
    // Twelve processor cycles a tick: this many ticks wrap the low word once.
    hostAdvanceClock((s64)(0x100000000ull / 12) + 1000);
    getProfileTimer(&t2, &o2);
    // A wrap is seen only as a reading lower than the one before it, so the expected count depends
    // on how the two compare.
    if (t2 < t1)
        EXPECT_EQ(o1 + 1, o2);
    else
        EXPECT_EQ(o1, o2);
    // A full wrap of the low word from this point always overflows.
    u32 t3, o3;
    // This is 357913940 ticks or 4294967280 cycles, 16 short of a full wrap, so by itself it
    // brings the low word to just below t2.
    hostAdvanceClock((s64)(0x100000000ull / 12) - 1);
    getProfileTimer(&t3, &o3);
    EXPECT_EQ(t3 < t2 ? o2 + 1 : o2, o3);
}

TEST(Profiler, ScopeTimerStoresMilliseconds)
{
    float elapsed = -1;
    {
        // The result is written when the timer goes out of scope, hence the inner block. A quarter
        // of the ticks in a second is 250 ms.
        ProfileTime timer(&elapsed);
        hostAdvanceClock(OS_TIMER_CLOCK / 4);
    }
    EXPECT_NEAR(250.0f, elapsed, 0.001f);
}

TEST(Profiler, DumpWithoutEventsWritesNothing)
{
    CScopedOutputDir dir;
    PROFILE_RESET();
    std::string out = captureReport([] { PROFILE_DUMP(); });
    EXPECT_EQ("PROFILE_DUMP_FILENAME - no events to write\n", out);
    EXPECT_FALSE(hostFileExists(dir.file("profile.tpf")));
}

TEST(Profiler, DumpFormat)
{
    CScopedOutputDir dir;
    PROFILE_RESET();
    // Starting logs its own pair, so the enter and exit of gTagB bring the total to the 4 events
    // expected below.
    PROFILE_START();
    PROFILE_ENTER(gTagB);
    PROFILE_EXIT(gTagB);
    PROFILE_STOP();
    std::string log = captureReport([] { PROFILE_DUMP(); });
    EXPECT_NE(std::string::npos, log.find("Writing execution profile to profile.tpf:\n"));
    EXPECT_NE(std::string::npos, log.find("     Writing 4 events...\n"));
    EXPECT_EQ(eProfileStopped, gProfileStatus);   // restored

    std::string f = readHostFile(dir.file("profile.tpf"));
    ASSERT_GT(f.size(), 17u);
    // The explicit length keeps the zero bytes, which would otherwise end the string.
    EXPECT_EQ(std::string("\x05\x08\x02\x00\x00", 5), f.substr(0, 5));
    EXPECT_EQ((u32)OS_CORE_CLOCK, le32(f, 5));
    EXPECT_EQ(0u, le32(f, 9));
    EXPECT_EQ(0x8000u, le16(f, 13));
    EXPECT_EQ(0x4000u, le16(f, 15));
    // The header takes 5 + 4 + 4 + 2 + 2 = 17 bytes. The tag names follow in list order, each with
    // its terminating zero.
    size_t at = 17;
    int tags = 0;
    for (ProfileTag* tag = profileTagListFirst; tag; tag = tag->next, tags++) {
        ASSERT_EQ(tag->name, f.substr(at, strlen(tag->name))) << tags;
        at += strlen(tag->name) + 1;
    }
    EXPECT_EQ(0, f[at]);
    EXPECT_EQ(0u, le32(f, at + 1));
    EXPECT_EQ(4u, le32(f, at + 5));
    // Steps over the empty name that ends the list and two 32-bit values, the second of which is
    // the event count.
    at += 9;
    ASSERT_EQ(at + 4 * 10, f.size());
    // Events take 10 bytes, with the time at offset 0 and the code at 8. Events 0 and 1 are the
    // logging-cost pair, so gTagB's are 2 and 3.
    EXPECT_EQ((u32)(gTagB.index | kProfileEnter), le16(f, at + 2 * 10 + 8));
    EXPECT_EQ((u32)(gTagB.index | kProfileExit), le16(f, at + 3 * 10 + 8));
    EXPECT_EQ(eventBuf[2].time, le32(f, at + 2 * 10));
    PROFILE_RESET();
}

TEST(Profiler, DumpNamesStayInTheOutputDirectory)
{
    CScopedOutputDir dir;
    PROFILE_RESET();
    // Even an empty recording holds the logging-cost pair, so the dump gets past its check for no
    // events and tries to create the file.
    PROFILE_START();
    PROFILE_STOP();
    EXPECT_EXIT(PROFILE_DUMP_FILENAME("../escaped.tpf"), testing::ExitedWithCode(kHostExitFatal),
                "Msg: Can't create \\.\\./escaped\\.tpf\\.");
    PROFILE_RESET();
}

} // namespace
