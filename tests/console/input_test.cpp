/*
 * Feeds the input layer with scripts and reads the outcome back through the host's records and
 * through the WPAD, KPAD, WBC, PAD and DVD calls a game makes. Loading parses the text, and its
 * events are applied by hostInputUpdate or by a library call once their frame or time has come.
 * Tests move frames on with hostCountFrame and time with hostAdvanceClock. A remote's button
 * change can wait until a frame has read the one before it, so the order of reads and frame counts
 * matters. The records and callbacks are shared by the process, so tests reset them at both ends.
 */
#include "console/host_input.h"

#include <string.h>

#include <string>
#include <vector>

#include "console/dvd.h"
#include "console/host.h"
#include "console/kpad.h"
#include "console/os.h"
#include "console/pad.h"
#include "console/wbc.h"
#include "console/wpad.h"
#include "support/host_support.h"

namespace {

class InputScript : public testing::Test {
protected:
    void SetUp() override
    {
        hostInputReset();
        WPADShutdown();
        KPADInit();
        PADInit();
    }
    void TearDown() override
    {
        WPADShutdown();
        hostInputReset();
    }
    // Marks the first remote as read in this frame, which lets a waiting release through later. It
    // counts no frame: the test does that itself.
    static void gameReads()
    {
        hostInputLock();
        hostInputRemoteRead(0);
        hostInputUnlock();
    }
    bool load(const char* text)
    {
        // Cleared first, so that a message from an earlier load can't satisfy a check on this one.
        error[0] = 0;
        return hostInputLoadScriptText(text, error, sizeof error);
    }
    char error[256];
};

TEST_F(InputScript, FaultsNameTheirLine)
{
    struct Case { const char* text; const char* error; };
    const Case cases[] = {
        { "remote connect\nremote jump\n", "line 2: 'remote' has no command 'jump'" },
        { "piano press a\n", "line 1: unknown device 'piano'" },
        { "\n\nremote press a q\n", "line 3: unknown button 'q'" },
        { "remote press\n", "line 1: 'press' needs buttons" },
        { "remote acc 0 1\n", "line 1: 'acc' takes 3 numbers" },
        { "remote stick 2 0\n", "line 1: '2' is not a number from -1 to 1" },
        { "board weights 1 2 3 nan\n", "line 1: 'nan' is not a number" },
        { "board connect nunchuk\n", "line 1: 'connect' takes none, nunchuk or classic" },
        { "board press a\n", "line 1: 'board' has no command 'press'" },
        { "remote battery 5\n", "line 1: battery takes a level from 0 to 4" },
        { "@10\n@5\n", "line 2: time mark '@5' goes back in time" },
        { "@1.5\n", "line 1: bad time mark '@1.5'" },
        { "@2s remote connect\n", "line 1: a time mark stands alone on its line" },
        { "home quit\n", "line 1: home takes continue, menu or reset" },
        { "pad4 connect\n", "line 1: unknown device 'pad4'" },
        { "disc open\n", "line 1: disc takes ready, busy, nodisc, wrong, retry or fatal" },
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(load(c.text)) << c.text;
        EXPECT_NE(nullptr, strstr(error, c.error)) << c.text << " gave: " << error;
    }
    // A refused script leaves nothing behind, not even the good lines before its fault, such as
    // the "remote connect" of the first row.
    EXPECT_FALSE(hostInputScriptPending());
}

TEST_F(InputScript, EventsHappenAtTheirFrameOrTime)
{
    // Lines before any mark are due at once. A mark is a frame, or a time when it ends in s, and
    // "@+" counts from the mark before it: "@2" then "@+1" is frame 3, and "@0.5s" then "@+0.25s"
    // is 0.75 seconds.
    ASSERT_TRUE(load("# a remote first\n"
                     "remote connect   # at once\n"
                     "@2\n"
                     "remote press a b\n"
                     "@+1\n"
                     "remote release a\n"
                     "@0.5s\n"
                     "board connect\n"
                     "board weights 10 20 30 40.5\n"
                     "@+0.25s\n"
                     "home reset\n"))
        << error;
    hostInputUpdate();
    EXPECT_TRUE(hostInputRemote(0).connected);
    EXPECT_EQ(0u, hostInputRemote(0).hold);
    hostCountFrame();
    hostInputUpdate();
    EXPECT_EQ(0u, hostInputRemote(0).hold);
    hostCountFrame();
    hostInputUpdate();
    EXPECT_EQ((u32)(kRemoteA | kRemoteB), hostInputRemote(0).hold);
    // The game reads the remote each frame: a release of a press it has
    // not seen waits for that.
    gameReads();
    hostCountFrame();
    hostInputUpdate();
    gameReads();
    EXPECT_EQ((u32)kRemoteB, hostInputRemote(0).hold);

    // OS_TIMER_CLOCK is one second of ticks, so this stops one tick short of "@0.5s" and the board
    // must still be off. The single tick after it makes the event due.
    hostAdvanceClock(OS_TIMER_CLOCK / 2 - 1);
    hostInputUpdate();
    EXPECT_FALSE(hostInputBoard().connected);
    hostAdvanceClock(1);
    hostInputUpdate();
    EXPECT_TRUE(hostInputBoard().connected);
    EXPECT_EQ(40.5f, hostInputBoard().weights[3]);
    EXPECT_TRUE(hostInputScriptPending());
    EXPECT_EQ(kHostHomeNone, hostInputTakeHomeChoice());
    hostAdvanceClock(OS_TIMER_CLOCK / 4);
    hostInputUpdate();
    EXPECT_FALSE(hostInputScriptPending());
    EXPECT_EQ(kHostHomeReset, hostInputTakeHomeChoice());
    // Taking the choice also clears it, so one "home reset" in a script is answered once.
    EXPECT_EQ(kHostHomeNone, hostInputTakeHomeChoice());
}

TEST_F(InputScript, DiscEventsSetTheDriveStatusUntilReset)
{
    ASSERT_TRUE(load("disc nodisc\n@1\ndisc wrong\n")) << error;
    hostInputUpdate();
    EXPECT_EQ(kDVDStateNoDisc, DVDGetDriveStatus());
    hostCountFrame();
    hostInputUpdate();
    EXPECT_EQ(kDVDStateWrongDisc, DVDGetDriveStatus());
    hostInputReset();
    EXPECT_EQ(kDVDStateEnd, DVDGetDriveStatus());
}

TEST_F(InputScript, EventsWriteBackAsTheSameLines)
{
    // These lines are already in the form hostInputFormatEvent writes, so the text can be compared
    // exactly: a number must come back as 36.5 and not as 36.500000.
    const char* lines[] = {
        "remote connect", "remote2 connect classic", "remote extension none", "remote press a b home c",
        "remote release all", "remote hold none", "remote pointer -0.5 0.25 1.5", "remote pointer off",
        "remote acc 0 -1 0.125", "remote battery 2", "remote stick 0.5 -1", "remote nunchuk-acc 1 2 3",
        "remote3 classic-press zl zr plus", "remote lstick -1 1", "board connect",
        "board weights 1 2.5 3 1000", "board temperature 36.5", "board disconnect",
        "pad2 connect", "pad2 hold a start", "pad2 stick -128 127", "home menu",
        "disc nodisc", "disc wrong", "disc retry", "disc fatal", "disc busy", "disc ready",
    };
    for (const char* line : lines) {
        SHostInputEvent e;
        ASSERT_TRUE(hostInputParseEvent(line, &e, error, sizeof error)) << line << ": " << error;
        char text[128];
        ASSERT_TRUE(hostInputFormatEvent(e, text, sizeof text)) << line;
        EXPECT_STREQ(line, text);
    }
    SHostInputEvent e;
    ASSERT_TRUE(hostInputParseEvent("remote press a", &e, error, sizeof error));
    // "remote press a" needs 15 bytes with its terminator, so 8 are too few, and the call must
    // fail instead of giving a line cut short.
    char small[8];
    EXPECT_FALSE(hostInputFormatEvent(e, small, sizeof small));
}

// Callbacks in the order the library delivered them.
std::vector<std::string> gCalls;

void onConnect(s32 channel, s32 result)
{
    gCalls.push_back("connect " + std::to_string(channel) + " " + std::to_string(result));
}

void onExtension(s32 channel, s32 type)
{
    gCalls.push_back("extension " + std::to_string(channel) + " " + std::to_string(type));
}

// Listens for the extension from inside the connect callback, as the tests below need both calls
// in one go. The conditions run in order: a lost connection stops at once, type is looked at only
// after a probe that filled it in, and the calibration is set up only for a board.
void onConnectRegisteringExtension(s32 channel, s32 result)
{
    onConnect(channel, result);
    u32 type;
    if (result == 0 && WPADProbe(channel, &type) == WPAD_ERR_NONE && type == WPAD_DEV_BOARD &&
        WBCSetupCalibration())
        WPADSetExtensionCallback(channel, onExtension);
}

void onCommand(s32 channel, s32 result)
{
    gCalls.push_back("command " + std::to_string(channel) + " " + std::to_string(result));
}

TEST_F(InputScript, TheBoardConnectsThenReportsItsExtension)
{
    gCalls.clear();
    KPADSetConnectCallback(3, onConnectRegisteringExtension);
    EXPECT_FALSE(WPADIsRegisteredBLC());
    ASSERT_TRUE(load("board connect\n"));
    u32 type = 0;
    // Loading alone connects nothing the library has told of yet. This one probe brings the board
    // in and delivers both callbacks, the connection before the extension.
    EXPECT_EQ(WPAD_ERR_NONE, WPADProbe(3, &type));
    EXPECT_EQ((u32)WPAD_DEV_BOARD, type);
    EXPECT_EQ((std::vector<std::string>{ "connect 3 0", "extension 3 3" }), gCalls);
    EXPECT_TRUE(WPADIsRegisteredBLC());

    // A command completes at the next call.
    gCalls.clear();
    EXPECT_EQ(WPAD_ERR_NONE, WPADControlBLC(3, 0xAA, onCommand));
    EXPECT_TRUE(gCalls.empty());
    WPADProbe(3, &type);
    EXPECT_EQ((std::vector<std::string>{ "command 3 0" }), gCalls);

    // A remote taking channel 3 pushes the board off; pairing stays.
    gCalls.clear();
    SHostInputEvent e;
    ASSERT_TRUE(hostInputParseEvent("remote3 connect nunchuk", &e, error, sizeof error));
    hostInputApply(e);
    WPADProbe(3, &type);
    EXPECT_EQ((u32)WPAD_DEV_NUNCHUK, type);
    // The channel stays occupied while its owner changes, so only a new extension type is
    // reported. A connect line appears further down, with -1, when the channel really empties.
    EXPECT_EQ((std::vector<std::string>{ "extension 3 1" }), gCalls);
    EXPECT_FALSE(hostInputBoard().connected);
    EXPECT_TRUE(WPADIsRegisteredBLC());

    gCalls.clear();
    WPADDisconnect(3);
    EXPECT_EQ(WPAD_ERR_NO_CONTROLLER, WPADProbe(3, &type));
    EXPECT_EQ((u32)WPAD_DEV_NOT_FOUND, type);
    EXPECT_EQ((std::vector<std::string>{ "connect 3 -1" }), gCalls);
    // Both callbacks write to gCalls, so they come off here, or a later test's connection could
    // add lines to it.
    KPADSetConnectCallback(3, nullptr);
    WPADSetExtensionCallback(3, nullptr);
}

// A board there before anyone listens (a window's, from its start) connects
// for the first listener; a second listener hears nothing more.
TEST_F(InputScript, ABoardAlreadyOnConnectsForTheFirstListener)
{
    gCalls.clear();
    ASSERT_TRUE(load("board connect\n"));
    u32 type = 0;
    WPADProbe(3, &type);
    EXPECT_TRUE(gCalls.empty());
    KPADSetConnectCallback(3, onConnectRegisteringExtension);
    EXPECT_TRUE(gCalls.empty());   // delivered at the next call
    WPADProbe(3, &type);
    EXPECT_EQ((std::vector<std::string>{ "connect 3 0", "extension 3 3" }), gCalls);
    gCalls.clear();
    KPADSetConnectCallback(3, onConnect);
    WPADProbe(3, &type);
    EXPECT_TRUE(gCalls.empty());
    KPADSetConnectCallback(3, nullptr);
    WPADSetExtensionCallback(3, nullptr);
}

TEST_F(InputScript, BoardWeightsZeroPointAndCorrection)
{
    ASSERT_TRUE(load("board connect\nboard weights 10 20 30 40\nboard battery 3\nboard temperature 127\n"));
    WPADStatus s;
    WPADRead(3, &s);
    ASSERT_EQ(WPAD_ERR_NONE, s.err);
    EXPECT_EQ(3, WBCGetBatteryLevel(s.battery));
    f64 w[4];
    ASSERT_EQ(WBC_ERR_NONE, WBCRead(&s, w, 4));
    EXPECT_EQ(40.0, w[3]);
    // The zero point is taken off sensor by sensor: 10 - 1 = 9 on the first and 40 - 4 = 36 on the
    // last. Resetting it brings back 10 from the same status.
    const f64 zero[4] = { 1.0, 2.0, 3.0, 4.0 };
    ASSERT_EQ(WBC_ERR_NONE, WBCSetZEROPoint(zero, 4));
    ASSERT_EQ(WBC_ERR_NONE, WBCRead(&s, w, 4));
    EXPECT_EQ(9.0, w[0]);
    EXPECT_EQ(36.0, w[3]);
    KPADResetWbcZeroPoint();
    ASSERT_EQ(WBC_ERR_NONE, WBCRead(&s, w, 4));
    EXPECT_EQ(10.0, w[0]);
    EXPECT_EQ(WBC_ERR_WRONG_PARAM, WBCRead(&s, w, 3));

    f64 weight = 0.0;
    EXPECT_EQ(WBC_ERR_WRONG_TEMP, WBCGetTGCWeight(100.0, &weight, &s));
    // The temperature is changed in the status copy itself, with no new read, so it alone decides
    // the result. 127 is refused, and at 25 the 100.0 comes back as it went in.
    s.temperature = 25;
    EXPECT_EQ(WBC_ERR_NONE, WBCGetTGCWeight(100.0, &weight, &s));
    EXPECT_EQ(100.0, weight);

    // Nothing is on channel 2, so the read puts an error in the status, and WBCRead must refuse
    // such a status although it has room for four weights.
    WPADRead(2, &s);
    EXPECT_EQ(WPAD_ERR_NO_CONTROLLER, s.err);
    EXPECT_EQ(WBC_ERR_WRONG_PARAM, WBCRead(&s, w, 4));
}

TEST_F(InputScript, KpadReportsPressesAndThePointerWhileItsCameraIsOn)
{
    // The acceleration has length 1, since 0.6 * 0.6 + 0.8 * 0.8 = 0.36 + 0.64, and that is the
    // accValue checked below.
    ASSERT_TRUE(load("remote connect classic\nremote press a\nremote classic-press b\n"
                     "remote pointer 0.5 -0.5 2\nremote acc 0 0.6 0.8\n"));
    KPADStatus s[2];
    ASSERT_EQ(1, KPADRead(0, s, 2));
    EXPECT_EQ((u32)kRemoteA, s[0].trig);
    EXPECT_EQ((u32)kClassicB, s[0].classic.trig);
    EXPECT_EQ((u8)WPAD_DEV_CLASSIC, s[0].devType);
    EXPECT_FLOAT_EQ(1.0f, s[0].accValue);
    EXPECT_EQ(0, s[0].dpdValid);   // the camera is off
    KPADEnableDPD(0);
    ASSERT_EQ(1, KPADRead(0, s, 1));
    // A press is in trig only for the read that first sees it. Nothing changed since the read
    // before, so trig is empty, hold keeps A, and accSpeed is 0.
    EXPECT_EQ(0u, s[0].trig);
    EXPECT_EQ((u32)kRemoteA, s[0].hold);
    EXPECT_EQ(0.0f, s[0].accSpeed);
    EXPECT_EQ(2, s[0].dpdValid);
    EXPECT_EQ(0.5f, s[0].pos.x);
    EXPECT_EQ(2.0f, s[0].dist);

    SHostInputEvent e;
    ASSERT_TRUE(hostInputParseEvent("remote release all", &e, error, sizeof error));
    hostInputApply(e);
    hostCountFrame();   // the release waits for a frame that has seen the press
    ASSERT_EQ(1, KPADRead(0, s, 1));
    EXPECT_EQ((u32)kRemoteA, s[0].release);
    EXPECT_EQ(0, KPADRead(1, s, 1));
    EXPECT_EQ(0, KPADRead(0, s, 0));
}

TEST_F(InputScript, PressesLetGoBeforeARemoteIsReadAreEachReadInOrder)
{
    // Taps and a classic controller's press, all at once: each frame's reads
    // take the next change, so that every press is read in a frame of its own.
    ASSERT_TRUE(load("remote connect classic\nremote press right\nremote release right\nremote press right\n"
                     "remote release right\nremote classic-press a\nremote classic-release a\nremote press b\n"));
    struct SRead { u32 hold, trig, classicHold; };
    // The script makes seven changes and there are eight rows: each frame takes one, and the last
    // finds none waiting, so B is held without being newly pressed. Classic buttons wait in the
    // same line as the remote's own.
    const SRead expected[] = {
        { kRemoteRight, kRemoteRight, 0 }, { 0, 0, 0 }, { kRemoteRight, kRemoteRight, 0 }, { 0, 0, 0 },
        { 0, 0, kClassicA }, { 0, 0, 0 }, { kRemoteB, kRemoteB, 0 }, { kRemoteB, 0, 0 },
    };
    for (const SRead& e : expected) {
        KPADStatus s;
        ASSERT_EQ(1, KPADRead(0, &s, 1));
        // The loop takes rows by reference, so the address less the start of the array is the
        // row's number.
        EXPECT_EQ(e.hold, s.hold) << "read " << &e - expected;
        EXPECT_EQ(e.trig, s.trig) << "read " << &e - expected;
        EXPECT_EQ(e.classicHold, s.classic.hold) << "read " << &e - expected;
        // A second read in the same frame reads the same.
        ASSERT_EQ(1, KPADRead(0, &s, 1));
        EXPECT_EQ(e.hold, s.hold) << "read " << &e - expected << " again";
        hostCountFrame();
    }
    // A press of another button while none waits joins the buttons held at
    // once; the changes after one that waits wait behind it.
    ASSERT_TRUE(load("remote press a\nremote release a\nremote press 1\n"));
    // B is still down from the script above, as loading another leaves the records alone, so each
    // value carries it. A joins it at once, its release takes the second frame, 1 takes the third,
    // and the fourth changes nothing.
    const u32 holds[] = { kRemoteB | kRemoteA, kRemoteB, kRemoteB | kRemote1, kRemoteB | kRemote1 };
    for (u32 hold : holds) {
        KPADStatus s;
        ASSERT_EQ(1, KPADRead(0, &s, 1));
        EXPECT_EQ(hold, s.hold);
        hostCountFrame();
    }
}

TEST_F(InputScript, PadsReadWhatTheInputHolds)
{
    ASSERT_TRUE(load("pad1 connect\npad1 press a start\npad1 stick -100 50\n"));
    PADStatus s[PAD_MAX_CONTROLLERS];
    // The result has one bit for each pad that is connected, here only the second. The others are
    // still filled in, with an error.
    EXPECT_EQ(PAD_CHAN1_BIT, PADRead(s));
    EXPECT_EQ(PAD_ERR_NO_CONTROLLER, s[0].err);
    EXPECT_EQ(PAD_ERR_NONE, s[1].err);
    EXPECT_EQ(kPadA | kPadStart, s[1].button);
    EXPECT_EQ(-100, s[1].stickX);
}

TEST(InputScriptFile, TheOptionReadsAFileAndRefusesABadOne)
{
    CScopedOutputDir dir;
    std::string path = dir.file("input.txt");
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    // The lines end in a carriage return and a line feed, and the return must not become part of
    // the last word.
    fputs("remote connect nunchuk\r\nremote stick 0 1\r\n", f);
    fclose(f);
    // This test has no fixture, so it clears the records itself, before and after.
    hostInputReset();
    EXPECT_TRUE(hostInputOption(path.c_str()));
    hostInputUpdate();
    EXPECT_EQ(kHostExtensionNunchuk, hostInputRemote(0).extension);
    EXPECT_EQ(1.0f, hostInputRemote(0).nunchukStick[1]);
    // The check sits inside the capture, so one call shows both that the file is refused and what
    // is said about it.
    std::string report = captureReport([&] { EXPECT_FALSE(hostInputOption(dir.file("missing.txt").c_str())); });
    EXPECT_NE(std::string::npos, report.find("can't open input script")) << report;
    hostInputReset();
}

} // namespace
