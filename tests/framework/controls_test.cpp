#include "framework/controls.h"

#include <string.h>

#include <vector>

#include <gtest/gtest.h>

namespace {

class ControlRecords : public testing::Test {
protected:
    void SetUp() override
    {
        for (SController& c : gController)
            c = SController();
        setMenuControlMode(0);
        memset(keyset, 0, sizeof keyset);
        videoDeltaT = 0.05f;
    }
    void TearDown() override
    {
        videoDeltaT = 1.0f / 30.0f;
        setMenuControlMode(0);
    }
    // One read of the platform layer: previous states, then the new ones.
    void read(SController& c, int button, int state)
    {
        memcpy(c.prevButtons, c.buttons, sizeof c.buttons);
        c.setButtonState(button, state);
    }
};

TEST_F(ControlRecords, ButtonHistoryRecordsChangesOnly)
{
    SController& c = gController[0];
    c.type = eControllerRemote;
    read(c, 7, 1);
    EXPECT_EQ(1, c.pressed[7]);
    EXPECT_EQ(2, c.history[7].index);
    EXPECT_EQ(1, c.history[7].state[2]);
    updateIdleControlTimers();
    read(c, 7, 1);
    updateIdleControlTimers();
    read(c, 7, 1);
    updateIdleControlTimers();
    EXPECT_EQ(2, c.history[7].index);   // held over three reads: one change
    EXPECT_FLOAT_EQ(0.15f, c.history[7].time[2]);
    EXPECT_FLOAT_EQ(0.15f, c.idleTime);

    // The ring wraps from 0 back to 3.
    read(c, 7, 0);
    read(c, 7, 1);
    read(c, 7, 0);
    EXPECT_EQ(3, c.history[7].index);
    EXPECT_EQ(0.0f, c.history[7].time[3]);

    // Pressed and released between two debounces: the latch is clear.
    c.pressed[9] = 0;
    read(c, 9, 1);
    read(c, 9, 0);
    EXPECT_EQ(0, c.pressed[9]);

    c.resetState();
    EXPECT_EQ(0, c.buttons[7]);
    EXPECT_EQ(3, c.history[7].index);
    EXPECT_EQ(0.0f, c.idleTime);
}

TEST_F(ControlRecords, KeyboardRecordsTakeTheKeyboardIdleTime)
{
    gKeyboardIdleTimer = 2.0f;
    gController[3].type = eControllerKeyboard;
    gController[4].idleTime = 1.0f;   // not connected: unchanged
    updateIdleControlTimers();
    EXPECT_FLOAT_EQ(2.05f, gController[3].idleTime);
    EXPECT_EQ(1.0f, gController[4].idleTime);
}

TEST_F(ControlRecords, PressedOnAnyControllerTakesTheFirstLatch)
{
    gController[1].pressed[0] = 1;   // not connected: never seen
    gController[2].type = eControllerRemote;
    gController[2].pressed[0] = 1;
    gController[5].type = eControllerRemote;
    gController[5].pressed[0] = 1;
    int which = -1;
    EXPECT_TRUE(wasButtonPressedOnAnyController(0, &which));
    EXPECT_EQ(2, which);
    EXPECT_TRUE(wasButtonPressedOnAnyController(0, &which));
    EXPECT_EQ(5, which);
    EXPECT_FALSE(wasButtonPressedOnAnyController(0, &which));
    EXPECT_FALSE(wasButtonPressedOnAnyController(48, &which));
    EXPECT_FALSE(wasButtonPressedOnAnyController(-1, nullptr));

    // The classic controller's PLUS answers for PLUS, leaving the number alone.
    gController[2].pressed[32] = 1;
    which = -1;
    EXPECT_TRUE(wasButtonPressedOnAnyController(4, &which));
    EXPECT_EQ(-1, which);
    EXPECT_EQ(0, gController[2].pressed[32]);
}

TEST_F(ControlRecords, HeldDirectionRepeatsAfter035ThenEvery01Seconds)
{
    setMenuControlMode(1);
    SController& c = gController[0];
    c.type = eControllerRemote;
    videoDeltaT = 0.0625f;
    processMenuControls();   // nothing held: the repeat waits 0.35 s
    c.digitalX = 1;
    std::vector<int> presses;
    for (int frame = 0; frame < 16; frame++) {
        processMenuControls();
        if (keyset[77]) {
            presses.push_back(frame);
            keyset[77] = 0;   // the menu reads it
        }
    }
    // 1/16 s frames: at once, when 0.35 s have run out, then every 0.1 s.
    EXPECT_EQ((std::vector<int>{ 0, 5, 7, 9, 11, 13, 15 }), presses);
    EXPECT_EQ(0, gLastControllerToPushMenuControls);

    // Buttons 4, 28 and 31 drive keys 524, 28 and 1 on their changes.
    c.digitalX = 0;
    c.buttons[28] = 1;
    processMenuControls();
    EXPECT_EQ(1, keyset[28]);
    debounceAllControls();
    EXPECT_EQ(0, keyset[28]);
}

TEST_F(ControlRecords, DebounceClearsEveryLatch)
{
    gController[6].pressed[47] = 1;
    keyset[75] = 1;
    debounceAllControls();
    EXPECT_EQ(0, gController[6].pressed[47]);
    EXPECT_EQ(1, keyset[75]);   // keys only in menu-control mode
}

} // namespace
