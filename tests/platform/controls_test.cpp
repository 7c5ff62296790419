/*
 * Checks the controller records, the logical controls mapped onto them and the keyboard state. The
 * tests write straight into globals such as gController, keyset and videoDeltaT and then call the
 * code under test, so the fixture resets these before each test. A simulated read saves the old
 * button states and then sets a new one; the latches, the change history and the press and release
 * checks follow from that. Time moves only when a timer or menu function is called, by videoDeltaT
 * a call, so the expected times are plain sums.
 */
#include "platform/controls.h"

#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "platform/gx/apidll_table.h"

namespace {

class ControlRecords : public testing::Test {
protected:
    void SetUp() override
    {
        // The records are global and outlive a test, so each one is rebuilt from a default record.
        // A latch or type left behind would otherwise answer in the next test.
        for (SController& c : gController)
            c = SController();
        setMenuControlMode(0);
        memset(keyset, 0, sizeof keyset);
        videoDeltaT = 0.05f;
    }
    void TearDown() override
    {
        // The frame time is global as well, so the short test step must not leak into whatever
        // runs next.
        videoDeltaT = 1.0f / 30.0f;
        setMenuControlMode(0);
    }
    // One read of the platform layer: previous states, then the new ones.
    void read(SController& c, int button, int state)
    {
        // The copy has to come before the change. Made afterwards, both arrays would agree and a
        // press or release could not be told from a held button.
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
    // The ring fills downwards: the first change lands in slot 2, and the next three go to slots
    // 1, 0 and 3.
    EXPECT_EQ(2, c.history[7].index);
    EXPECT_EQ(1, c.history[7].state[2]);
    updateIdleControlTimers();
    read(c, 7, 1);
    updateIdleControlTimers();
    read(c, 7, 1);
    updateIdleControlTimers();
    EXPECT_EQ(2, c.history[7].index);   // held over three reads: one change
    // Three updates of 0.05 s are credited to the newest slot, since the repeated reads opened no
    // new one.
    EXPECT_FLOAT_EQ(0.15f, c.history[7].time[2]);
    EXPECT_FLOAT_EQ(0.15f, c.idleTime);

    // The ring wraps from 0 back to 3.
    read(c, 7, 0);
    read(c, 7, 1);
    read(c, 7, 0);
    EXPECT_EQ(3, c.history[7].index);
    // No timer update has run since the last change, so the newest slot has no time yet.
    EXPECT_EQ(0.0f, c.history[7].time[3]);

    // Pressed and released between two debounces: the latch is clear.
    c.pressed[9] = 0;
    read(c, 9, 1);
    read(c, 9, 0);
    EXPECT_EQ(0, c.pressed[9]);

    // Button 7 is already up here, so the reset has no change to record and the ring stays at slot
    // 3.
    c.resetState();
    EXPECT_EQ(0, c.buttons[7]);
    EXPECT_EQ(3, c.history[7].index);
    EXPECT_EQ(0.0f, c.idleTime);
}

TEST_F(ControlRecords, KeyboardRecordsTakeTheKeyboardIdleTime)
{
    // The update first moves this timer on by 0.05 s and the keyboard's record then takes its
    // value, 2.05. Counting on its own from zero, the record would show 0.05.
    gKeyboardIdleTimer = 2.0f;
    gController[3].type = eControllerKeyboard;
    gController[4].idleTime = 1.0f;   // not connected: unchanged
    updateIdleControlTimers();
    EXPECT_FLOAT_EQ(2.05f, gController[3].idleTime);
    EXPECT_EQ(1.0f, gController[4].idleTime);
}

TEST_F(ControlRecords, PressedOnAnyControllerTakesTheFirstLatch)
{
    // Records are searched from the lowest index up and a hit clears its latch, so repeated calls
    // walk through 2 and 5 and then find nothing.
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
    // One sixteenth is exact in binary, so no rounding shifts the frames. Counting frame 0, 0.35 s
    // is used up by the sixth step (0.375 s), which is frame 5; 0.1 s then takes two steps (0.125
    // s), giving frames 7, 9 and so on.
    videoDeltaT = 0.0625f;
    processMenuControls();   // nothing held: the repeat waits 0.35 s
    c.digitalX = 1;
    std::vector<int> presses;
    for (int frame = 0; frame < 16; frame++) {
        processMenuControls();
        if (keyset[77]) {
            presses.push_back(frame);
            // Left at 1, the key would be counted again on every later frame, and the list would
            // no longer show when it was set.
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
    // Menu-control mode is still 1 here, so the key is cleared along with the controller latches.
    debounceAllControls();
    EXPECT_EQ(0, keyset[28]);
}

TEST_F(ControlRecords, DebounceClearsEveryLatch)
{
    // The fixture leaves menu-control mode at 0, which is why the key below survives.
    gController[6].pressed[47] = 1;
    keyset[75] = 1;
    debounceAllControls();
    EXPECT_EQ(0, gController[6].pressed[47]);
    EXPECT_EQ(1, keyset[75]);   // keys only in menu-control mode
}


TEST(Nullzone, ScalesBeyondTheZone)
{
    // What lies beyond the zone is stretched back to the full range: 0.6 in 0.2 gives (0.6 - 0.2)
    // / (1 - 0.2) = 0.5, and the sign is kept. A zone of 1 or more gives 0, where the formula
    // would divide by zero or less. A negative zone counts as none.
    struct Case { float value, zone, expected; };
    const Case cases[] = {
        { 0.6f, 0.2f, 0.5f },   { -0.1f, 0.2f, 0.0f }, { 0.6f, 1.0f, 0.0f }, { 0.6f, 1.5f, 0.0f },
        { -0.6f, 0.2f, -0.5f }, { 0.1f, 0.2f, 0.0f },  { 0.7f, 0.0f, 0.7f }, { -0.7f, -0.3f, -0.7f },
        { 1.0f, 0.4f, 1.0f },
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.expected, applyNullzone(c.value, c.zone)) << c.value << " in " << c.zone;
}

// Controls 0 to 3: a button, an axis on invert flag 0, an axis without
// one, an axis on invert flag 1.
class LogicalControls : public ControlRecords {
protected:
    void SetUp() override
    {
        // Must run first: the base class rebuilds every record and would wipe the type and axes
        // set below.
        ControlRecords::SetUp();
        const SControlMapping table[] = {
            { 7, eMappingButton, -1 }, { 8, eMappingAxis, 0 }, { 9, eMappingAxis, -1 }, { 11, eMappingAxis, 1 },
        };
        for (const SControlMapping& m : table)
            in.mappings.add(m);
        in.controller = 2;
        gController[2].type = eControllerRemote;
        gController[2].axes[8] = 0.25f;
        gController[2].axes[9] = -0.5f;
        gController[2].axes[11] = 0.75f;
    }
    // The test framework builds a new fixture object for each test, so the mappings are added to
    // an empty list every time.
    SControlInstance in;
};

TEST_F(LogicalControls, StatesOfButtonsAndAxesWithTheirInvertFlags)
{
    SController& c = gController[2];
    // Only control 1 uses flag 0, so its 0.25 turns negative while control 3 keeps its sign until
    // flag 1 is set. Controls 4 and -1 are outside the table and read 0.
    in.invert[0] = true;
    c.buttons[7] = 1;
    struct Case { int control; float state; };
    const Case cases[] = { { 0, 1.0f }, { 1, -0.25f }, { 2, -0.5f }, { 3, 0.75f }, { 4, 0.0f }, { -1, 0.0f } };
    for (const Case& k : cases)
        EXPECT_FLOAT_EQ(k.state, in.getControlState(k.control)) << k.control;
    in.invert[1] = true;
    EXPECT_FLOAT_EQ(-0.75f, in.getControlState(3));
    // Without a controller everything reads nothing.
    in.controller = -1;
    EXPECT_FLOAT_EQ(0.0f, in.getControlState(0));
    EXPECT_FALSE(in.isPressed(0));
}

TEST_F(LogicalControls, PressesReleasesAndTheLatch)
{
    SController& c = gController[2];
    read(c, 7, 1);
    EXPECT_TRUE(in.isPressed(0));
    EXPECT_TRUE(in.justPressed(0));
    EXPECT_FALSE(in.justReleased(0));
    EXPECT_TRUE(in.debounce(0));
    EXPECT_FALSE(in.debounce(0));   // the latch was taken
    read(c, 7, 1);
    EXPECT_TRUE(in.isPressed(0));
    EXPECT_FALSE(in.justPressed(0));
    read(c, 7, 0);
    EXPECT_TRUE(in.justReleased(0));
    // 9 is a control number here, not a button number, and the table ends at 3.
    EXPECT_FALSE(in.debounce(9));
    // No control maps to button 30, yet debounceAll clears it: it works on the whole controller
    // and not just on the mapped buttons.
    c.pressed[30] = 1;
    in.debounceAll();
    EXPECT_EQ(0, c.pressed[30]);
}

TEST_F(ControlRecords, IdleByTypeButtonsDirectionsAndAxes)
{
    // A button of -1 means none is held. The two rows of type 7 bracket the axis threshold, which
    // lies between 0.4 and 0.6.
    struct Case { s32 type; int button; s32 digitalX; float axis; bool idle; bool remoteButtonsIdle; };
    const Case cases[] = {
        { eControllerNone, 3, 1, 1.0f, true, true },
        { eControllerKeyboard, 3, 0, 0.0f, true, true },
        { eControllerRemote, -1, 0, 0.9f, true, true },      // a remote's axes never count
        { eControllerRemote, 3, 0, 0.0f, false, false },
        { eControllerRemote, 20, 0, 0.0f, false, true },     // beyond the remote's nine
        { eControllerRemote, -1, -1, 0.0f, false, true },
        { 7, -1, 0, 0.6f, false, true },
        { 7, -1, 0, 0.4f, true, true },
        { 2, 8, 0, 0.0f, false, true },                      // not a remote kind
    };
    for (const Case& k : cases) {
        SController c;
        c.type = k.type;
        if (k.button >= 0)
            c.buttons[k.button] = 1;
        c.digitalX = k.digitalX;
        c.axes[20] = k.axis;
        EXPECT_EQ(k.idle, c.isIdle()) << k.type << " " << k.button;
        EXPECT_EQ(k.remoteButtonsIdle, c.isWiiMoteButtonsIdle()) << k.type << " " << k.button;
    }
}

TEST_F(ControlRecords, ThePointerInScreenPixelsOnlyWhileOnAndSeen)
{
    // Axes run from -1 to 1 across the screen, so x = 0.5 lands at (0.5 + 1) / 2 = 0.75 of the
    // width and y = -1 on the first row. Both valid flags must be set as well as the pointer being
    // on.
    SController& c = gController[0];
    c.axes[eAxisPointerX] = 0.5f;
    c.axes[eAxisPointerY] = -1.0f;
    c.pointerValidFlags[0] = c.pointerValidFlags[1] = 1;
    float x = -1, y = -1;
    EXPECT_FALSE(c.getPointerXY(x, y));
    c.setPointerOn(true);
    ASSERT_TRUE(c.getPointerXY(x, y));
    EXPECT_FLOAT_EQ(PIXX * 0.75f, x);
    EXPECT_FLOAT_EQ(0.0f, y);
    c.pointerValidFlags[1] = 0;
    EXPECT_FALSE(c.getPointerXY(x, y));
    c.setPointerOn(false);
}

TEST_F(ControlRecords, KeysTheKeyBufferAndClearingInput)
{
    gKey.press(28);
    EXPECT_TRUE(gKey.pressed(28));
    EXPECT_TRUE(gKey.debounce(28));
    EXPECT_FALSE(gKey.debounce(28));
    EXPECT_FALSE(gKey.pressed(kMaxKeys));
    gKey.press(-1);   // ignored
    gKey.allowExtendedKeys(1);
    EXPECT_EQ(511, keyScanMask);
    gKey.allowExtendedKeys(0);
    EXPECT_EQ(127, keyScanMask);

    // The buffer holds one character less than its size, in order.
    unbufferKeyboard();
    // The loop fills the buffer until it refuses a character. Taking one out then makes room for
    // exactly the '!', which must come out last although it was added after the reading began.
    int taken = 0;
    while (bufferKey((char)('a' + taken)))
        taken++;
    EXPECT_EQ(kKeyBufferSize - 1, taken);
    EXPECT_EQ('a', getKey());
    EXPECT_TRUE(bufferKey('!'));
    for (int i = 1; i < taken; i++)
        EXPECT_EQ('a' + i, getKey());
    EXPECT_EQ('!', getKey());
    EXPECT_FALSE(keyPending());

    bufferKey('x');
    gKey.press(72);
    // This record has no type set, so clearInput has to reach controllers that are not connected
    // too.
    gController[3].pressed[5] = 1;
    gController[3].digitalY = -1;
    clearInput();
    EXPECT_FALSE(keyPending());
    EXPECT_FALSE(gKey.pressed(72));
    EXPECT_EQ(0, gController[3].pressed[5]);
    EXPECT_EQ(0, gController[3].digitalY);

    gMouseIdleTimer = 3.0f;
    gController[6].idleTime = 4.0f;
    resetIdleControlTimers();
    EXPECT_EQ(0.0f, gMouseIdleTimer);
    EXPECT_EQ(0.0f, gController[6].idleTime);
}

} // namespace
