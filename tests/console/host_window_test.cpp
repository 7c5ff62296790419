// The window, through SDL itself on its dummy drivers: events pushed with
// SDL's own calls reach the remote and board records, the window shows the
// pixels the headless screenshots keep, and closing it presses power.

#include "console/host_window.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <SDL.h>

#include <vector>

#include "console/frame_writer.h"
#include "console/gx.h"
#include "console/gx_state.h"
#include "console/host.h"
#include "console/host_input.h"
#include "console/os.h"
#include "console/png_file.h"
#include "console/vi.h"
#include "support/host_support.h"

namespace {

// Gives each test a 640 by 480 window and fresh input records. The helpers only put events in
// SDL's queue, and nothing reaches the records until hostWindowPumpEvents runs, so a test pushes,
// pumps, and then looks through remote() or board().
class HostWindow : public testing::Test {
protected:
    void SetUp() override
    {
        // SDL looks at these variables when its subsystems start, so they are set before the
        // window opens. The last argument replaces a value already in the environment, such as a
        // real display's driver.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The dummy window never has the focus, without which SDL drops a
        // controller's input.
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        // Opening the window connects the remote and the board, so the reset has to come first or
        // it would undo that.
        hostInputReset();
        char reason[256] = "";
        ASSERT_TRUE(hostWindowOpen(640, 480, reason, sizeof reason)) << reason;
    }
    void TearDown() override
    {
        hostWindowClose();
        hostInputReset();
    }

    static void key(SDL_Keycode sym, bool down)
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        // Any result but 1 means the event was filtered out or failed, and the test would go on to
        // look for a press that never arrived. An ASSERT in a helper leaves only the helper, which
        // must return void for it to compile.
        ASSERT_EQ(1, SDL_PushEvent(&e));
    }
    static void mouseButton(Uint8 button, bool down)
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        ASSERT_EQ(1, SDL_PushEvent(&e));
    }
    static void mouseAt(int x, int y)
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        ASSERT_EQ(1, SDL_PushEvent(&e));
    }
    // The remote as the game reads it in a frame of its own: a change
    // waiting for the frames before to see the one before it takes effect
    // as it is read, and the frame ends.
    static SHostRemote remote()
    {
        // One lock covers both the read and the copy, so the copy is the state this read moved on
        // to. The frame is counted afterwards, which makes the next call a new frame: two calls in
        // a row can return different buttons without any pump between them.
        hostInputLock();
        hostInputRemoteRead(0);
        SHostRemote r = hostInputRemote(0);
        hostInputUnlock();
        hostCountFrame();
        return r;
    }
    // Unlike remote(), this counts no frame and steps through no waiting changes: it copies the
    // board as the last pump left it.
    static SHostBoard board()
    {
        hostInputLock();
        SHostBoard b = hostInputBoard();
        hostInputUnlock();
        return b;
    }
};

// SDL falls back to a driver that shows nothing when there is no display;
// such a driver serves a window only when asked for by name.
TEST(HostWindowDisplayDeathTest, WithoutADisplayTheReasonComesBeforeWhatTheLibrariesSay)
{
    // No display of any kind: SDL falls back to a driver that shows
    // nothing, and the display libraries it tries on the way may print
    // their own complaints (a missing runtime folder). Nothing may reach
    // the error output before the reason the game gives.
    EXPECT_EXIT(
        {
            for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER" })
                unsetenv(name);
            char reason[2048];
            const bool shows = hostWindowCheckDisplay(reason, sizeof reason);
            fprintf(stderr, "REASON %d: %s\n", shows ? 1 : 0, reason);
            fflush(stderr);
            _exit(0);
        },
        testing::ExitedWithCode(0), "^REASON 0: there is no display to show a window on");
}

TEST(HostWindowDriver, OnlyDriversThatShowOrThatWereAskedForServe)
{
    // asked is a list with commas, in the form SDL_VIDEODRIVER takes. x11 serves without being
    // asked for, while offscreen and dummy need an entry of their own in the list. Entries are
    // matched whole and without regard to case: OFFSCREEN lets offscreen through, but dummy2 does
    // not let dummy through. Having no driver at all is refused.
    struct SCase {
        const char* driver;
        const char* asked;
        bool shows;
    } const kCases[] = {
        { "x11", nullptr, true },
        { "wayland", "x11,wayland", true },
        { "offscreen", nullptr, false },
        { "offscreen", "", false },
        { "offscreen", "x11", false },
        { "offscreen", "OFFSCREEN", true },
        { "dummy", "x11,dummy", true },
        { "dummy", "dummy2", false },
        { nullptr, nullptr, false },
    };
    for (const SCase& c : kCases)
        EXPECT_EQ(hostWindowDriverShows(c.driver, c.asked), c.shows)
            << (c.driver ? c.driver : "none") << " asked " << (c.asked ? c.asked : "none");
}

TEST_F(HostWindow, OpeningConnectsTheRemoteAndTheBoard)
{
    EXPECT_TRUE(remote().connected);
    EXPECT_TRUE(board().connected);
    EXPECT_EQ(0u, remote().hold);
}

TEST_F(HostWindow, KeysAndMouseButtonsHoldTheRemotesButtons)
{
    struct Case { SDL_Keycode key; u32 button; };
    const Case keys[] = {
        { SDLK_RETURN, kRemoteA },    { SDLK_BACKSPACE, kRemoteB }, { SDLK_1, kRemote1 },
        { SDLK_2, kRemote2 },         { SDLK_EQUALS, kRemotePlus }, { SDLK_PLUS, kRemotePlus },
        { SDLK_MINUS, kRemoteMinus }, { SDLK_ESCAPE, kRemoteHome }, { SDLK_h, kRemoteHome },
        { SDLK_LEFT, kRemoteLeft },   { SDLK_RIGHT, kRemoteRight }, { SDLK_UP, kRemoteUp },
        { SDLK_DOWN, kRemoteDown },
    };
    // Each key is let go before the next goes down, so hold must equal one button exactly, and a
    // key that set a second button would show.
    for (const Case& c : keys) {
        key(c.key, true);
        hostWindowPumpEvents();
        EXPECT_EQ(c.button, remote().hold) << SDL_GetKeyName(c.key);
        key(c.key, false);
        hostWindowPumpEvents();
        EXPECT_EQ(0u, remote().hold) << SDL_GetKeyName(c.key);
    }
    struct Click { Uint8 button; u32 remoteButton; };
    for (const Click& c : { Click{ SDL_BUTTON_LEFT, (u32)kRemoteA }, Click{ SDL_BUTTON_RIGHT, (u32)kRemoteB } }) {
        mouseButton(c.button, true);
        hostWindowPumpEvents();
        EXPECT_EQ(c.remoteButton, remote().hold);
        mouseButton(c.button, false);
        hostWindowPumpEvents();
        EXPECT_EQ(0u, remote().hold);
    }
}

TEST_F(HostWindow, TwoSourcesOfOneButtonReleaseItTogetherAndScriptButtonsStay)
{
    SHostInputEvent script = { kHostInputRemote0, kHostCmdPress, kRemote2, {} };
    hostInputApply(script);
    // All three events wait for a single pump. A is then held from two sides, so letting go of
    // Return must not clear it: the window has to know which sources hold a button, not just what
    // the last event said.
    key(SDLK_RETURN, true);
    mouseButton(SDL_BUTTON_LEFT, true);
    key(SDLK_RETURN, false);
    hostWindowPumpEvents();
    EXPECT_EQ((u32)(kRemoteA | kRemote2), remote().hold) << "the click still holds A";
    mouseButton(SDL_BUTTON_LEFT, false);
    hostWindowPumpEvents();
    EXPECT_EQ((u32)kRemote2, remote().hold) << "the script's button is not the window's to release";
}

TEST_F(HostWindow, KeysTappedBetweenTwoReadsAreEachSeenInOrder)
{
    // Four taps of the right arrow and a click, all before the game reads.
    for (int i = 0; i < 4; i++) {
        key(SDLK_RIGHT, true);
        key(SDLK_RIGHT, false);
    }
    mouseButton(SDL_BUTTON_LEFT, true);
    mouseButton(SDL_BUTTON_LEFT, false);
    key(SDLK_BACKSPACE, true);
    hostWindowPumpEvents();
    std::vector<u32> seen;
    // Eleven changes are waiting: eight from the arrow, two from the click and one from Backspace.
    // Each remote() ends a frame and so lets one through, and the twelfth read finds none left and
    // sees B still held.
    for (int read = 0; read < 12; read++)
        seen.push_back(remote().hold);
    const u32 R = kRemoteRight, A = kRemoteA, B = kRemoteB;
    EXPECT_EQ((std::vector<u32>{ R, 0, R, 0, R, 0, R, 0, A, 0, B, B }), seen);
}

TEST_F(HostWindow, ThePointerFollowsTheMouseOverThePicture)
{
    struct Case { int x, y; bool on; f32 px, py; };
    // The middle of the picture is 0, 0 and its edges are -1 and 1, with y growing downwards. In a
    // 640 by 480 window x = 480 gives 480 / 320 - 1 = 0.5, and y = 120 gives 120 / 240 - 1 = -0.5.
    const Case cases[] = {
        { 320, 240, true, 0.0f, 0.0f },
        { 480, 120, true, 0.5f, -0.5f },
        { 0, 0, true, -1.0f, -1.0f },
        { 700, 100, false, 0, 0 },   // beyond the picture's right edge
    };
    for (const Case& c : cases) {
        mouseAt(c.x, c.y);
        hostWindowPumpEvents();
        SHostRemote r = remote();
        EXPECT_EQ(c.on, r.pointerOn) << c.x << "," << c.y;
        if (c.on) {
            EXPECT_FLOAT_EQ(c.px, r.pointer[0]);
            EXPECT_FLOAT_EQ(c.py, r.pointer[1]);
        }
    }
    // The last row left the pointer off, so the mouse goes back over the picture first. Otherwise
    // the check after the leave event would hold without it.
    mouseAt(320, 240);
    SDL_Event leave;
    SDL_zero(leave);
    leave.type = SDL_WINDOWEVENT;
    leave.window.event = SDL_WINDOWEVENT_LEAVE;
    ASSERT_EQ(1, SDL_PushEvent(&leave));
    hostWindowPumpEvents();
    EXPECT_FALSE(remote().pointerOn);
}

TEST_F(HostWindow, BoardKeysStepOnAndLeanAcrossTheFourSensors)
{
    // Standing still puts a quarter of the weight on each sensor. A lean multiplies the two
    // sensors on its side by 1.6 and the other two by 0.4, and leans on both axes multiply
    // together: 1.6 * 1.6 = 2.56, 1.6 * 0.4 = 0.64 and 0.4 * 0.4 = 0.16.
    const f32 q = (f32)kBoardStandingWeight / 4.0f;
    struct Step { SDL_Keycode key; bool down; f32 tr, br, tl, bl; };
    // The rows build on each other and can't be reordered. Space steps on and its release changes
    // nothing, d is still down when w joins it, and keypad 0 steps off whatever came before.
    const Step steps[] = {
        { SDLK_SPACE, true, q, q, q, q },                                       // on
        { SDLK_SPACE, false, q, q, q, q },
        { SDLK_d, true, q * 1.6f, q * 1.6f, q * 0.4f, q * 0.4f },               // right
        { SDLK_w, true, q * 2.56f, q * 0.64f, q * 0.64f, q * 0.16f },           // and forward
        { SDLK_d, false, q * 1.6f, q * 0.4f, q * 1.6f, q * 0.4f },              // forward only
        { SDLK_w, false, q, q, q, q },
        { SDLK_KP_1, true, q * 0.16f, q * 0.64f, q * 0.64f, q * 2.56f },        // back left corner
        { SDLK_KP_1, false, q, q, q, q },
        { SDLK_KP_0, true, 0, 0, 0, 0 },                                        // off
    };
    for (const Step& s : steps) {
        key(s.key, s.down);
        hostWindowPumpEvents();
        SHostBoard b = board();
        const char* name = SDL_GetKeyName(s.key);
        EXPECT_NEAR(s.tr, b.weights[0], 1e-4) << name << (s.down ? " down" : " up");
        EXPECT_NEAR(s.br, b.weights[1], 1e-4) << name;
        EXPECT_NEAR(s.tl, b.weights[2], 1e-4) << name;
        EXPECT_NEAR(s.bl, b.weights[3], 1e-4) << name;
        // Leaning moves weight about but adds none: 2.56 + 0.64 + 0.64 + 0.16 is still 4 quarters.
        // Off the board the sum must be 0.
        EXPECT_NEAR(b.weights[0] + b.weights[1] + b.weights[2] + b.weights[3], b.weights[0] ? (f32)kBoardStandingWeight : 0.0f, 1e-3);
    }
}

TEST_F(HostWindow, AGameControllerIsTheRemoteToo)
{
    SDL_VirtualJoystickDesc desc;
    // SDL refuses a description whose version field is not set, and the fields left alone here
    // have to be zero.
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    int device = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(device, 0) << SDL_GetError();
    hostWindowPumpEvents();   // the device-added event opens it
    SDL_Joystick* joystick = SDL_JoystickOpen(device);
    ASSERT_TRUE(joystick);

    struct Case { int button; u32 remoteButton; };
    const Case cases[] = {
        { SDL_CONTROLLER_BUTTON_A, kRemoteA },         { SDL_CONTROLLER_BUTTON_B, kRemoteB },
        { SDL_CONTROLLER_BUTTON_X, kRemote1 },         { SDL_CONTROLLER_BUTTON_Y, kRemote2 },
        { SDL_CONTROLLER_BUTTON_START, kRemotePlus },  { SDL_CONTROLLER_BUTTON_GUIDE, kRemoteHome },
        { SDL_CONTROLLER_BUTTON_DPAD_UP, kRemoteUp },
    };
    for (const Case& c : cases) {
        // Setting a virtual button only stores its state. SDL_JoystickUpdate turns the change into
        // events and the pump then takes them, so all three steps are needed, in this order.
        ASSERT_EQ(0, SDL_JoystickSetVirtualButton(joystick, c.button, SDL_PRESSED));
        SDL_JoystickUpdate();
        hostWindowPumpEvents();
        EXPECT_EQ(c.remoteButton, remote().hold) << c.button;
        SDL_JoystickSetVirtualButton(joystick, c.button, SDL_RELEASED);
        SDL_JoystickUpdate();
        hostWindowPumpEvents();
        EXPECT_EQ(0u, remote().hold) << c.button;
    }
    // The right stick moves the pointer from the middle of the screen.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    SDL_JoystickUpdate();
    hostWindowPumpEvents();
    EXPECT_TRUE(remote().pointerOn);
    EXPECT_GT(remote().pointer[0], 0.0f);
    EXPECT_FLOAT_EQ(0.0f, remote().pointer[1]);
    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(device);
}

TEST_F(HostWindow, ClosingTheWindowPressesThePowerButton)
{
    static bool powered;
    // A static can be reached by a lambda that captures nothing, but it is initialised only once,
    // so a repeated run has to clear it here.
    powered = false;
    OSPowerCallback previous = OSSetPowerCallback([] { powered = true; });
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_QUIT;
    ASSERT_EQ(1, SDL_PushEvent(&e));
    hostWindowPumpEvents();
    EXPECT_TRUE(powered);
    OSSetPowerCallback(previous);
}

TEST_F(HostWindow, AFatalScreenStaysUntilAKeyOrTheWindowCloses)
{
    // Without a window nothing waits.
    hostWindowClose();
    hostWindowHoldFatalScreen();
    char reason[256];
    ASSERT_TRUE(hostWindowOpen(640, 480, reason, sizeof reason));
    for (Uint32 type : { (Uint32)SDL_KEYDOWN, (Uint32)SDL_QUIT }) {
        SDL_Event e;
        SDL_zero(e);
        e.type = type;
        // The event must be queued before the call below, which blocks until it finds one: this
        // thread is the only one here that could push it.
        ASSERT_EQ(1, SDL_PushEvent(&e));
        hostWindowHoldFatalScreen();   // returns: the test goes on
    }
}

TEST_F(HostWindow, TheInputScriptGoesOnWithTheWindowOpen)
{
    char error[256];
    ASSERT_TRUE(hostInputLoadScriptText("remote press 1\n", error, sizeof error)) << error;
    hostInputUpdate();
    key(SDLK_RETURN, true);
    hostWindowPumpEvents();
    EXPECT_EQ((u32)(kRemote1 | kRemoteA), remote().hold);
    key(SDLK_RETURN, false);
    hostWindowPumpEvents();
    EXPECT_EQ((u32)kRemote1, remote().hold);
}

TEST_F(HostWindow, ShowsThePixelsOfTheHeadlessScreenshot)
{
    CScopedOutputDir dir;
    ASSERT_TRUE(frameWriterEveryOption("1"));
    // A picture no scaling would leave alone: colour from position.
    GXInit(nullptr, 0);
    // Each channel wraps at 256 on its own. At x = 300, y = 100 red is 300 - 256 = 44, green is
    // 200 and blue is 328 - 256 = 72, so neighbours differ and a picture shifted by one pixel
    // would be noticed.
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            gxEfbPoke(x, y, GXColor{ (u8)x, (u8)(y * 2), (u8)((x ^ y) & 0xFF), 255 }, 0);
    GXSetDispCopySrc(0, 0, 640, 480);
    GXSetDispCopyDst(640, 480);
    // Two bytes a pixel make 614400 in all. The buffer is static so that the address given to
    // VISetNextFrameBuffer stays good after the test returns.
    static std::vector<u8> xfb(640 * 480 * 2);
    GXCopyDisp(xfb.data(), GX_FALSE);
    // Frames are named by the run's frame count, taken at the display copy.
    int frame = hostFrameCount();
    VISetNextFrameBuffer(xfb.data());
    VIFlush();
    // The retrace shows it only on the program's first thread, which the
    // test runs on.
    ASSERT_TRUE(hostOnMainThread());
    VIWaitForRetrace();
    // Screenshots are encoded beside the game: wait for this one.
    frameWriterFlush();

    char name[64];
    snprintf(name, sizeof name, "frames/frame_%06d.png", frame);
    std::vector<u8> png;
    int pw = 0, ph = 0;
    ASSERT_TRUE(pngRead(dir.file(name).c_str(), png, &pw, &ph));
    std::vector<u8> shown;
    int sw = 0, sh = 0;
    ASSERT_TRUE(hostWindowReadPixels(shown, &sw, &sh));
    ASSERT_EQ(pw, sw);
    ASSERT_EQ(ph, sh);
    int differing = 0;
    // Pixels are four bytes, of which the first three are compared and the fourth is ignored. The
    // index runs over png but reads shown too, so the sizes have to be found equal first.
    for (size_t i = 0; i < png.size(); i += 4)
        differing += memcmp(&png[i], &shown[i], 3) != 0;
    EXPECT_EQ(0, differing);
    gxSetDisplayCopyHook(nullptr);
}

TEST(HostWindowOption, AWindowRunsOnTheRealClockUntilClosedUnlessTold)
{
    struct Case { std::vector<const char*> args; int clock; int frames; };
    // --window alone brings the real clock and no frame limit. A clock or a limit given by name is
    // kept on either side of it: in the last row the clock comes before --window and still stays
    // virtual.
    const Case cases[] = {
        { { "ruvu", "--window" }, kHostClockReal, 0 },
        { { "ruvu", "--window", "--clock", "virtual" }, kHostClockVirtual, 0 },
        { { "ruvu", "--clock", "virtual", "--window", "--frames", "90" }, kHostClockVirtual, 90 },
    };
    SHostOptions saved = hostOptions();
    for (const Case& c : cases) {
        // Each row starts from values that a plain --window has to change, so a real clock and a
        // limit of 0 can only come from the parsing.
        hostOptions().clock = kHostClockVirtual;
        hostOptions().frameLimit = 600;
        int status = -1;
        ASSERT_TRUE(hostParseOptions((int)c.args.size(), (char**)c.args.data(), &status));
        EXPECT_TRUE(hostWindowRequested());
        EXPECT_EQ(c.clock, hostOptions().clock) << c.args.size();
        EXPECT_EQ(c.frames, hostOptions().frameLimit) << c.args.size();
    }
    hostOptions() = saved;
    hostWindowSetRequested(false);
}

} // namespace
