/*
 * Drives the remote and pad input code with scripted host devices and checks the controller
 * records it fills. inputLine changes a simulated device, poll runs pollControls so that the
 * change reaches gController, and the tests then read record 0, the player's, or currCont, the
 * channel that remote is on. Tests of the status decoding skip the polling and hand a KPADStatus
 * to readController with record 1. The fixture starts the controls before a test and shuts them
 * down after it.
 */
#include "platform/wiicont.h"

#include <string.h>

#include <string>
#include <vector>

#include "console/host.h"
#include "console/host_input.h"
#include "console/pad.h"
#include "console/wpad.h"
#include "platform/controls.h"
#include "platform/gcflags.h"
#include "support/input_support.h"
#include "support/test_support.h"

namespace {

void poll(int times = 1)
{
    for (int i = 0; i < times; i++)
        pollControls(false);
}

class Controls : public testing::Test {
protected:
    // The flags are set before initControls, so the controls start with channel 3 allowed and the
    // pointer in use.
    void SetUp() override
    {
        hostInputReset();
        disableWPAD3 = false;
        wiiUsePointer = true;
        initControls();
    }
    void TearDown() override
    {
        killControls();
        hostInputReset();
        disableWPAD3 = false;
    }
    SController& player() { return gController[0]; }
    // Gives false as well when the channel cannot be queried, so a false result alone does not
    // show a connected remote with a still motor.
    bool motorOn(int channel)
    {
        SWpadHostChannel c;
        return WPADHostChannel(channel, &c) && c.motorOn;
    }
};

TEST_F(Controls, TheFirstRemoteIsThePlayersAndASecondIsRefused)
{
    EXPECT_EQ(1, wpadHeap.getUsedBlocks());   // the remote library's memory comes from its heap
    float radius, sensitivity;
    KPADGetAccParam(2, &radius, &sensitivity);
    EXPECT_EQ(0.3f, radius);
    EXPECT_EQ(0.85f, sensitivity);

    inputLine("remote1 connect");
    poll();
    EXPECT_EQ(1, currCont);
    EXPECT_EQ(eControllerRemote, player().type);

    inputLine("remote0 connect nunchuk");
    // The player already has the remote on channel 1, so the poll that finds this one must drop it
    // and leave currCont alone.
    std::string report = captureReport([] { poll(); });
    EXPECT_NE(std::string::npos, report.find("MORVA: disconnecting Chan 0 [type=1]...\n")) << report;
    EXPECT_FALSE(hostInputRemote(0).connected);
    EXPECT_EQ(1, currCont);

    // The player's remote goes: record 0 is cleared, and the next remote
    // that connects becomes the player's.
    player().idleTime = 7.0f;
    inputLine("remote1 disconnect");
    poll();
    EXPECT_EQ(-1, currCont);
    EXPECT_EQ(eControllerNone, player().type);
    EXPECT_GT(player().idleTime, 7.0f);   // kept, and still counting
    inputLine("remote2 connect nunchuk");
    poll();
    EXPECT_EQ(2, currCont);
    EXPECT_EQ(eControllerRemoteNunchuk, player().type);
}

TEST_F(Controls, ARemoteOnAForbiddenChannel3IsDroppedAfter20PollsTheBoardNever)
{
    disableWPAD3 = true;
    inputLine("remote3 connect");
    // The first poll starts the countdown, the next 20 count it down, and
    // the one after drops the remote.
    poll(21);
    EXPECT_TRUE(hostInputRemote(3).connected);
    EXPECT_EQ(-1, currCont);   // never the player's while forbidden
    // This is poll 1 + 20 + 1 = 22; the counter reads -1 once the remote has been dropped.
    std::string report = captureReport([] { poll(); });
    EXPECT_NE(std::string::npos, report.find("MORVA: disconnecting Channel 3 [type=0]...\n")) << report;
    EXPECT_FALSE(hostInputRemote(3).connected);
    EXPECT_EQ(-1, balanceBoardCheckCountDown);

    inputLine("board connect");
    // 200 polls are far beyond the 22 that drop a remote, so a board wrongly counted down would
    // show here.
    report = captureReport([] { poll(200); });
    EXPECT_TRUE(hostInputBoard().connected);
    EXPECT_EQ(std::string::npos, report.find("disconnecting")) << report;
}

TEST_F(Controls, AllowedChannel3RemoteIsAddedAndWaits20PollsBeforeItIsRead)
{
    inputLine("remote3 connect");
    inputLine("remote3 press a");
    poll();
    ASSERT_EQ(3, currCont);
    EXPECT_EQ(eControllerRemote, player().type);
    // The poll that adds the remote already uses up one of the 20 delay polls, leaving 19. After
    // poll(19) the delay is over with the button still unread, and the next poll reads it, as both
    // held and newly pressed.
    EXPECT_EQ(19, player().startDelay);
    SWpadHostChannel channel;
    ASSERT_TRUE(WPADHostChannel(3, &channel));
    EXPECT_TRUE(channel.dpdOn);   // the game uses the pointer
    EXPECT_TRUE(KPADIsAimingMode(3));
    poll(19);
    EXPECT_EQ(0, player().buttons[0]);
    poll();
    EXPECT_EQ(1, player().buttons[0]);
    EXPECT_EQ(1, player().pressed[0]);

    // Forbidding channel 3 later drops the player's remote too.
    disableWPAD3 = true;
    poll(22);
    EXPECT_EQ(-1, currCont);
    EXPECT_EQ(eControllerNone, player().type);
}

TEST_F(Controls, ControlsSetUpAgainReadAButtonHeldFromTheStart)
{
    // A HOME menu closed with its buttons held, then the controls shut down
    // and set up again: a button held from the new remote's first read is
    // the game's once the start delay is over.
    swallowHeldButtons();
    killControls();
    hostInputReset();
    initControls();
    inputLine("remote connect");
    inputLine("remote press a");
    poll(21);
    EXPECT_EQ(1, player().buttons[0]);
    EXPECT_EQ(1, player().pressed[0]);
}

TEST_F(Controls, HoldingAPlusMinusAndBResetsTheRecord)
{
    inputLine("remote connect");
    inputLine("remote press a b plus");
    inputLine("remote acc 0.5 0 0");
    poll();
    // The buttons and the acceleration have to register before the chord, or the zeros expected
    // later would prove nothing.
    ASSERT_EQ(1, player().buttons[0]);
    ASSERT_EQ(1, player().buttons[4]);
    ASSERT_EQ(0.5f, player().axes[eAxisRemoteAccX]);

    inputLine("remote press minus");   // the full chord 0x1C10
    poll();
    for (int b = 0; b < kMaxButtons; b++) {
        EXPECT_EQ(0, player().buttons[b]) << b;
        EXPECT_EQ(0, player().pressed[b]) << b;
    }
    for (int a = 0; a < kNumAxes; a++)
        EXPECT_EQ(0.0f, player().axes[a]) << a;
    EXPECT_EQ(0.0f, player().idleTime);
}

struct SButtonCase {
    const char* what;
    int holdingMode;
    int accepted;       // EAcceptedExtension
    u8 devType;
    u32 hold;           // remote bits
    u32 classicHold;
    // The engine buttons expected, in rising order, since the test collects them by counting up
    // through the indices.
    std::vector<int> held;
};

TEST_F(Controls, StatusBitsBecomeEngineButtons)
{
    // One input can set several buttons: remote A gives 0 and 28, classic A 22 and 28, so 28 is
    // shared by both devices, as 31 is for the two B buttons. Modes 1 to 4 turn the pad by a
    // quarter each: Left and Up, Up and Right, Right and Down, then Down and Left give 6 and 8.
    const SButtonCase cases[] = {
        { "A", 1, eAcceptNone, WPAD_DEV_CORE, kRemoteA, 0, { 0, 28 } },
        { "B", 1, eAcceptNone, WPAD_DEV_CORE, kRemoteB, 0, { 1, 31 } },
        { "1 and 2", 1, eAcceptNone, WPAD_DEV_CORE, kRemote1 | kRemote2, 0, { 2, 3, 29, 30 } },
        { "plus minus home", 1, eAcceptNone, WPAD_DEV_CORE, kRemotePlus | kRemoteMinus | kRemoteHome, 0, { 4, 5, 12 } },
        { "Z and C", 1, eAcceptNunchuk, WPAD_DEV_NUNCHUK, kRemoteZ | kRemoteC, 0, { 10, 11 } },
        { "pad, mode 1", 1, eAcceptNone, WPAD_DEV_CORE, kRemoteLeft | kRemoteUp, 0, { 6, 8 } },
        { "pad, mode 5", 5, eAcceptNone, WPAD_DEV_CORE, kRemoteRight | kRemoteDown, 0, { 7, 9 } },
        { "pad, mode 2", 2, eAcceptNone, WPAD_DEV_CORE, kRemoteUp | kRemoteRight, 0, { 6, 8 } },
        { "pad, mode 3", 3, eAcceptNone, WPAD_DEV_CORE, kRemoteRight | kRemoteDown, 0, { 6, 8 } },
        { "pad, mode 4", 4, eAcceptNone, WPAD_DEV_CORE, kRemoteDown | kRemoteLeft, 0, { 6, 8 } },
        { "classic ignored without acceptance", 1, eAcceptNunchuk, WPAD_DEV_CLASSIC, 0, kClassicA | kClassicL, {} },
        { "classic a", 1, eAcceptClassic, WPAD_DEV_CLASSIC, 0, kClassicA | kClassicL | kClassicZR, { 16, 22, 27, 28 } },
        { "classic either", 1, eAcceptEither, WPAD_DEV_CLASSIC, 0, kClassicB | kClassicHome | kClassicMinus, { 5, 12, 23, 31 } },
        { "classic pad", 1, eAcceptClassic, WPAD_DEV_CLASSIC, 0, kClassicLeft | kClassicDown, { 6, 9, 18, 21 } },
        { "classic plus", 1, eAcceptClassic, WPAD_DEV_CLASSIC, 0, kClassicPlus, { 32 } },
    };
    for (const SButtonCase& c : cases) {
        SController& r = gController[1];
        // A blank record has nothing held before, so a held button must also count as pressed; the
        // loop below relies on that. It also keeps one row's buttons out of the next.
        r = SController();
        r.type = eControllerRemote;
        r.holdingMode = c.holdingMode;
        r.acceptedExtension = c.accepted;
        KPADStatus s = {};
        s.devType = c.devType;
        s.hold = c.hold;
        s.classic.hold = c.classicHold;
        readController(1, &s);
        std::vector<int> held;
        for (int b = 0; b < kMaxButtons; b++) {
            if (r.buttons[b])
                held.push_back(b);
            EXPECT_EQ(r.buttons[b], r.pressed[b]) << c.what << " button " << b;
        }
        EXPECT_EQ(c.held, held) << c.what;
    }
}

TEST_F(Controls, SticksPointerAndDigitalAxes)
{
    SController& r = gController[1];
    r = SController();
    r.type = eControllerRemoteNunchuk;
    r.acceptedExtension = eAcceptNunchuk;
    r.idleTime = 3.0f;
    KPADStatus s = {};
    s.devType = WPAD_DEV_NUNCHUK;
    s.nunchuk.stick = { 0.25f, 0.5f };
    s.nunchuk.acc = { 0.0f, 1.0f, 0.0f };
    s.acc = { 0.0f, 0.0f, 1.0f };
    s.accValue = 1.0f;
    s.dpdValid = 2;
    s.pos = { -0.5f, 0.75f };
    s.dist = 1.5f;
    s.hold = kRemoteLeft;
    readController(1, &s);
    // The y axis changes sign on the way in: 0.5 must come out as -0.5, while x stays 0.25.
    EXPECT_EQ(0.25f, r.axes[eAxisMainStickX]);
    EXPECT_EQ(-0.5f, r.axes[eAxisMainStickY]);
    EXPECT_EQ(-0.5f, r.axes[eAxisNunchukStickY]);
    EXPECT_EQ(-1.0f, r.axes[eAxisNunchukAccChangeY]);   // previous 0 - new 1
    EXPECT_EQ(-0.5f, r.axes[eAxisPointerX]);
    EXPECT_EQ(1.5f, r.axes[eAxisPointerDistance]);
    // dpdValid 2 sets the flag with that index and is kept as the number itself.
    EXPECT_EQ(1, r.pointerValidFlags[2]);
    EXPECT_EQ(2, r.pointerValid);
    EXPECT_EQ(1, r.buttons[15]);   // shaken along z
    EXPECT_EQ(-1, r.digitalX);
    EXPECT_EQ(-1, r.digitalXEvent);
    EXPECT_EQ(0, r.digitalY);
    EXPECT_EQ(0.0f, r.idleTime);

    // Pointer gone, pad released: valid flags drop, the axis event follows.
    s = {};
    s.devType = WPAD_DEV_NUNCHUK;
    readController(1, &s);
    EXPECT_EQ(0, r.pointerValidFlags[0]);
    EXPECT_EQ(0.0f, r.axes[eAxisPointerY]);
    EXPECT_EQ(0, r.digitalX);
    EXPECT_EQ(0, r.digitalXEvent);
    EXPECT_EQ(-1, r.prevDigitalX);

    // A status with an error changes nothing.
    r.updated = 0;
    // With updated cleared by hand, a 0 after the call shows that the failed status was dropped
    // and A was not taken from it.
    s.wpadErr = -3;
    s.hold = kRemoteA;
    readController(1, &s);
    EXPECT_EQ(0, r.updated);
    EXPECT_EQ(0, r.buttons[0]);
}

TEST_F(Controls, ARemovedClassicControllerLeavesNoButtonHeld)
{
    SController& r = gController[1];
    r = SController();
    r.type = eControllerRemote;
    r.acceptedExtension = eAcceptClassic;
    KPADStatus s = {};
    s.devType = WPAD_DEV_CLASSIC;
    s.classic.hold = kClassicPlus | kClassicA;
    readController(1, &s);
    ASSERT_EQ(1, r.buttons[32]);
    s = {};
    // The second status comes from a bare remote, which carries no classic data; buttons 22 and 32
    // have to be cleared then or they would stay down for good.
    s.devType = WPAD_DEV_CORE;
    readController(1, &s);
    EXPECT_EQ(0, r.buttons[32]);
    EXPECT_EQ(0, r.buttons[22]);
    EXPECT_EQ(0, r.pressed[32]);
}

TEST_F(Controls, RumbleRunsForItsDurationOnTheFrameClock)
{
    inputLine("remote3 connect");
    poll();
    ASSERT_EQ(3, currCont);
    CForceFeedback& f = gForceFeedback[3];
    ASSERT_EQ(1, f.registered);

    // 0.5 s at 30 polls a second: on through 15 polls, off in the 16th.
    f.toggle(1.0f, 0.0f, 0.5f);
    EXPECT_TRUE(motorOn(3));
    poll(15);
    EXPECT_TRUE(motorOn(3));
    poll();
    EXPECT_FALSE(motorOn(3));
    // The timer stops at the full 0.5 and is not set back when the motor goes off.
    EXPECT_EQ(0.5f, f.timer);

    // Weak values leave a running motor on; zero stops it.
    f.toggle(1.0f, 1.0f, 5.0f);
    f.toggle(0.2f, 0.2f, 5.0f);
    EXPECT_TRUE(motorOn(3));
    f.toggle(0.0f, 0.0f, 5.0f);
    EXPECT_FALSE(motorOn(3));
    SWpadHostChannel c;
    ASSERT_TRUE(WPADHostChannel(3, &c));
    // One start for each of the two full-strength toggles; the weak one left the motor running and
    // did not start it again.
    EXPECT_EQ(2, c.motorStarts);

    // A record the player's remote never registered takes only (0, 0).
    gForceFeedback[0].channel = 0;
    // The channel is set by hand, so it is the missing registration that turns the call down.
    gForceFeedback[0].toggle(1.0f, 1.0f, 1.0f);
    EXPECT_FALSE(motorOn(0));
    EXPECT_EQ(0.0f, gForceFeedback[0].timer);
}

TEST_F(Controls, PadRumbleStopsHard)
{
    inputLine("remote connect");
    poll();
    addController(5);
    CForceFeedback& f = gForceFeedback[5];
    f.toggle(0.5f, 0.5f, 1.0f);
    EXPECT_EQ((u32)PAD_MOTOR_RUMBLE, PADHostMotor(1));
    f.toggle(0.0f, 0.0f, 1.0f);
    // Pad motors take a hard stop, which brakes them, where a plain stop would let them run out.
    EXPECT_EQ((u32)PAD_MOTOR_STOP_HARD, PADHostMotor(1));
}

TEST_F(Controls, NoPollWhileTheHomeMenuHoldsTheControls)
{
    inputLine("remote connect");
    poll();
    inputLine("remote press a");
    disableControlPolling = true;
    pollControls(true);
    EXPECT_EQ(0, player().buttons[0]);
    disableControlPolling = false;
    inWiiHomeButtonThreaded = true;   // the HOME-button thread is busy
    pollControls(false);
    EXPECT_EQ(0, player().buttons[0]);
    // An argument of true gets past the busy HOME-button thread, but the first poll above shows
    // that it does not get past disableControlPolling.
    pollControls(true);
    inWiiHomeButtonThreaded = false;
    EXPECT_EQ(1, player().buttons[0]);
}

// A scripted session: the same script gives the same record every frame.
std::vector<std::string> runSession(const char* script)
{
    // Reset first, so that no device state of an earlier session leaks into this one.
    hostInputReset();
    char error[128];
    EXPECT_TRUE(hostInputLoadScriptText(script, error, sizeof error)) << error;
    initControls();
    KPADEnableDPD(0);   // as the game does when it wants the pointer
    std::vector<std::string> trace;
    for (int frame = 0; frame < 12; frame++) {
        pollControls(false);
        char line[128];
        // The three digits are buttons 0, 1 and 28, so A shows as 101 and B as 010.
        snprintf(line, sizeof line, "%d: type %d buttons %d%d%d pointer %d %.2f", frame, gController[0].type,
                 gController[0].buttons[0], gController[0].buttons[1], gController[0].buttons[28],
                 gController[0].pointerValid, gController[0].axes[eAxisPointerX]);
        trace.push_back(line);
        hostCountFrame();   // the frame flip counts the frame
    }
    killControls();
    return trace;
}

TEST_F(Controls, AScriptedSessionReplaysTheSameWay)
{
    // SetUp has already started the controls and runSession starts them itself, so they are shut
    // down here and started again at the end for TearDown to kill.
    killControls();
    // @+n moves on by n frames: A and the pointer start at frame 3, B replaces A at 3 + 2 = 5, and
    // the remote goes at 5 + 4 = 9, which are the frames checked below.
    const char* script =
        "remote connect\n"
        "@+3\n"
        "remote press a\n"
        "remote pointer 0.25 0\n"
        "@+2\n"
        "remote release a\n"
        "remote press b\n"
        "@+4\n"
        "remote disconnect\n";
    std::vector<std::string> once = runSession(script);
    std::vector<std::string> twice = runSession(script);
    EXPECT_EQ(once, twice);
    ASSERT_EQ(12u, once.size());
    EXPECT_EQ("0: type 5 buttons 000 pointer 0 0.00", once[0]);
    EXPECT_EQ("3: type 5 buttons 101 pointer 2 0.25", once[3]);
    EXPECT_EQ("5: type 5 buttons 010 pointer 2 0.25", once[5]);
    EXPECT_EQ("9: type 0 buttons 000 pointer 0 0.00", once[9]);
    initControls();
}

} // namespace
