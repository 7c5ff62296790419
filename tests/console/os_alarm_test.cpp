// Alarms and interrupts: alarms go off in time order as the clock moves, as
// often as their period says and with the sound played up to their time;
// disabling interrupts nests and keeps the interrupts' work (and every other
// thread that disables them) waiting.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "console/ai.h"
#include "console/host.h"
#include "console/os.h"
#include "console/sound_output.h"

namespace {

struct SFired {
    int alarm;
    OSTime at;            // the clock when it went off
    s64 soundPlayedTo;    // the DMA's sample frames played by then
};
std::vector<SFired> gFired;
OSAlarm gAlarms[3];

// A DMA block of one sample frame that counts the frames played.
alignas(32) s16 gBlock[16];
std::atomic<s64> gFramesPlayed;

void countFrames()
{
    gFramesPlayed += 8;
    AIInitDMA(gBlock, sizeof gBlock);
}

void note(OSAlarm* alarm, OSContext*)
{
    gFired.push_back({ (int)(alarm - gAlarms), OSGetTime(), gFramesPlayed.load() });
}

class Alarms : public testing::Test {
protected:
    void SetUp() override
    {
        gFired.clear();
        for (OSAlarm& a : gAlarms)
            OSCreateAlarm(&a);
        AIReset();
        AIRegisterDMACallback(countFrames);
        AIInitDMA(gBlock, sizeof gBlock);
        AIStartDMA();
        // Start where a block of 8 frames ends, so that the count is exact.
        const s64 block = OS_TIMER_CLOCK / kAISampleRate * 8;
        hostAdvanceClock(block - OSGetTime() % block);
        gFramesPlayed = 0;
        start = OSGetTime();
    }
    void TearDown() override
    {
        for (OSAlarm& a : gAlarms)
            OSCancelAlarm(&a);
        AIReset();
    }
    OSTime start = 0;
};

TEST_F(Alarms, AlarmsGoOffInTimeOrderWithTheSoundPlayedUpToThem)
{
    const OSTime ms = OSMillisecondsToTicks(1);
    OSSetPeriodicAlarm(&gAlarms[0], start + 2 * ms, 3 * ms, note);
    OSSetAlarm(&gAlarms[1], 4 * ms, note);
    OSSetAlarm(&gAlarms[2], 20 * ms, note);
    hostAdvanceClock(10 * ms);   // at once: every alarm due by then, in order
    struct SExpect {
        int alarm;
        int ms;
    } const expected[] = { { 0, 2 }, { 1, 4 }, { 0, 5 }, { 0, 8 } };
    ASSERT_EQ(4u, gFired.size());
    for (size_t i = 0; i < gFired.size(); i++) {
        EXPECT_EQ(expected[i].alarm, gFired[i].alarm) << i;
        // The alarm runs while the clock is at the time it moved to, but
        // the sound has played up to the alarm's own time: 48 frames a ms,
        // in the DMA's blocks of 8.
        EXPECT_EQ(expected[i].ms * 48, gFired[i].soundPlayedTo) << i;
    }
    OSCancelAlarm(&gAlarms[0]);
    hostAdvanceClock(20 * ms);
    ASSERT_EQ(5u, gFired.size()) << "a cancelled alarm is gone; the one-time one went off once";
    EXPECT_EQ(2, gFired[4].alarm);
    EXPECT_EQ(20 * 48, gFired[4].soundPlayedTo);
}

TEST_F(Alarms, AHandlerMayCancelItsOwnAlarm)
{
    const OSTime ms = OSMillisecondsToTicks(1);
    OSSetPeriodicAlarm(&gAlarms[0], start + ms, ms, [](OSAlarm* a, OSContext* c) {
        note(a, c);
        if (gFired.size() == 3)
            OSCancelAlarm(a);
    });
    hostAdvanceClock(10 * ms);
    EXPECT_EQ(3u, gFired.size());
}

TEST(Interrupts, DisablingNestsAndHoldsOffEveryOtherThread)
{
    EXPECT_FALSE(OSInterruptsDisabledHere());
    const BOOL outer = OSDisableInterrupts();
    EXPECT_TRUE(outer) << "enabled before";
    const BOOL inner = OSDisableInterrupts();
    EXPECT_FALSE(inner) << "already disabled";
    std::atomic<bool> entered(false);
    std::thread other([&] {
        const BOOL level = OSDisableInterrupts();
        entered = true;
        OSRestoreInterrupts(level);
    });
    EXPECT_TRUE(OSRestoreInterrupts(inner)) << "still disabled by the outer level";
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(entered.load()) << "the other thread waits while this one holds a level";
    EXPECT_FALSE(OSRestoreInterrupts(outer));
    other.join();
    EXPECT_TRUE(entered.load());
    EXPECT_FALSE(OSInterruptsDisabledHere());
}

} // namespace
