#include "platform/wiihome.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include "console/ai.h"
#include "console/hbm.h"
#include "console/host.h"
#include "console/host_input.h"
#include "console/sound_output.h"
#include "console/vi.h"
#include "platform/controller.h"
#include "platform/gcflags.h"
#include "platform/gcrun.h"
#include "platform/wiicont.h"
#include "support/disc_support.h"
#include "support/input_support.h"
#include "support/test_support.h"

namespace {

class HomeMenu : public testing::Test {
protected:
    void SetUp() override
    {
        hostInputReset();
        initControls();
        if (!keepHomeButtonCached)
            cacheHomeButtonAssets();
        wiiHomeWaitForReleaseCntDwn = 0;
        gContDiscMessageDisplayFrameDelay = 0;
        wiiUsePointer = false;
        inputLine("remote connect");
        // A new remote is read after its start delay.
        for (int i = 0; i < 25; i++)
            pollControls(true);
        ASSERT_EQ(gController[0].type, eControllerRemote);
    }
    void TearDown() override
    {
        killControls();
        hostInputReset();
    }
    // A frame of the game's: the controls polled, the frame flipped.
    static void frame()
    {
        pollControls(true);
        hostCountFrame();
    }
    // HOME goes down (a new press), and the menu is asked.
    bool pressHome(const char* choice)
    {
        inputLine("remote release home");
        frame();
        inputLine("remote press home");
        if (choice)
            inputLine(choice);
        return wiiHandleHomeButton(false);
    }
};

TEST_F(HomeMenu, OpensOnlyOnHomeWithTheFilesLoaded)
{
    EXPECT_FALSE(wiiHandleHomeButton(false));
    EXPECT_FALSE(inHomeMenu);
    keepHomeButtonCached = false;
    EXPECT_FALSE(pressHome("home continue"));
    keepHomeButtonCached = true;
    hostInputTakeHomeChoice();
    // The menu's work memory and record are the ones the files gave.
    EXPECT_TRUE(STATIC_HBM_MEM);
    EXPECT_EQ(hbmDataInfo.memSize, (u32)kHomeButtonMemorySize);
    EXPECT_EQ(hbmDataInfo.configBufSize, 4096u);   // no configuration file on this disc
    EXPECT_FLOAT_EQ(hbmDataInfo.adjustX, 1.3684211f);
}

TEST_F(HomeMenu, ContinueRestoresTheGame)
{
    EXPECT_TRUE(pressHome("home continue"));
    EXPECT_FALSE(inHomeMenu);
    EXPECT_FALSE(disableControlPolling);
    EXPECT_FALSE(wiiUsePointer);   // put back as the game had it
    EXPECT_EQ(wiiHomeWaitForReleaseCntDwn, kHomeButtonReleaseFrames);
    EXPECT_EQ(gContDiscMessageDisplayFrameDelay, 20);
    EXPECT_FALSE(hbmHostState().created);
    EXPECT_EQ(hbmDataInfo.mem, STATIC_HBM_MEM);
}

int gGameAudioCalls;
int gDeviceAudioCalls;
int gGameAudioCallsAfterDevice;
alignas(32) s16 gAudioBlock[480];
void gameAudio()
{
    gGameAudioCalls++;
    gGameAudioCallsAfterDevice += gDeviceAudioCalls > 0;
    AIInitDMA(gAudioBlock, sizeof gAudioBlock);
}
void deviceAudio() { gDeviceAudioCalls++; AIInitDMA(gAudioBlock, sizeof gAudioBlock); }

TEST_F(HomeMenu, TheSoundDeviceFeedsTheAudioWhileTheMenuIsOpen)
{
    // The DMA plays (into a WAV file) while the menu's frames go by: the
    // device's callback runs then, and the game's again once it is back.
    CScopedOutputDir out;
    char reason[300];
    ASSERT_TRUE(soundOutputStart("menu.wav", reason, sizeof reason)) << reason;
    AIDCallback before = AIRegisterDMACallback(gameAudio);
    void (*savedDefault)() = defaultAISoundCallback;
    AIInitDMA(gAudioBlock, sizeof gAudioBlock);
    AIStartDMA();
    struct SCase { void (*device)(); bool deviceHeard; };
    const SCase cases[] = { { deviceAudio, true }, { nullptr, false } };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.device ? "device callback" : "no device callback");
        defaultAISoundCallback = c.device;
        gGameAudioCalls = gDeviceAudioCalls = gGameAudioCallsAfterDevice = 0;
        wiiHomeWaitForReleaseCntDwn = 0;
        ASSERT_TRUE(pressHome("home continue"));
        // The wait before the menu opens still plays the game's sound; from
        // the swap to the close only the device's callback runs.
        EXPECT_EQ(c.deviceHeard, gDeviceAudioCalls > 0);
        EXPECT_EQ(0, gGameAudioCallsAfterDevice);
        if (!c.deviceHeard) {
            EXPECT_GT(gGameAudioCalls, 0);
        }
        gGameAudioCalls = 0;
        // The game's callback is the one registered again.
        EXPECT_EQ(gameAudio, AIRegisterDMACallback(gameAudio));
        VIWaitForRetrace();
        EXPECT_GT(gGameAudioCalls, 0);
    }
    AIStopDMA();
    soundOutputStop();
    AIRegisterDMACallback(before);
    defaultAISoundCallback = savedDefault;
}

TEST_F(HomeMenu, HomeRightAfterTheMenuClosesIsIgnoredUntilTheCountdownRunsOut)
{
    ASSERT_TRUE(pressHome("home continue"));
    // Held across the close: no new press, and the countdown runs.
    EXPECT_FALSE(wiiHandleHomeButton(false));
    EXPECT_EQ(wiiHomeWaitForReleaseCntDwn, 2);
    // A new press while the countdown runs is ignored and does not count.
    EXPECT_FALSE(pressHome("home continue"));
    EXPECT_EQ(wiiHomeWaitForReleaseCntDwn, 2);
    hostInputTakeHomeChoice();
    inputLine("remote release home");
    // A frame each: the game asks once a frame.
    for (int i = 0; i < 2; i++) {
        hostCountFrame();
        EXPECT_FALSE(wiiHandleHomeButton(false));
    }
    EXPECT_EQ(wiiHomeWaitForReleaseCntDwn, 0);
    EXPECT_TRUE(pressHome("home continue"));
}

TEST_F(HomeMenu, TheRemoteChoosesInTheMenu)
{
    // Up from the first box wraps to the last (the system menu); B goes back.
    inputScript("@+3\nremote press up\n@+1\nremote release up\n@+1\nremote press b\n@+1\nremote release b\n");
    EXPECT_TRUE(pressHome(nullptr));
    EXPECT_EQ(hbmHostState().highlight, 2);
}

TEST_F(HomeMenu, ThePressThatClosesTheMenuDoesNotReachTheGame)
{
    // The button that chose in the menu is still held as the game reads
    // again: it reads as released until it is let go, and then presses anew.
    struct {
        const char* word;
        int button;   // the engine's
    } const kCases[] = { { "a", 0 }, { "b", 1 } };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.word);
        wiiHomeWaitForReleaseCntDwn = 0;
        inputScript((std::string("@+3\nremote press ") + c.word + "\n").c_str());
        ASSERT_TRUE(pressHome(nullptr));
        inputLine("remote release home");
        for (int i = 0; i < 3; i++) {
            frame();
            EXPECT_EQ(0, gController[0].buttons[c.button]) << "poll " << i;
            EXPECT_EQ(0, gController[0].pressed[c.button]) << "poll " << i;
        }
        inputLine((std::string("remote release ") + c.word).c_str());
        frame();
        inputLine((std::string("remote press ") + c.word).c_str());
        frame();
        EXPECT_EQ(1, gController[0].buttons[c.button]) << "a new press is the game's";
        EXPECT_EQ(1, gController[0].pressed[c.button]);
        inputLine((std::string("remote release ") + c.word).c_str());
        frame();
        frame();
    }
    // Other buttons held across the close are the game's once pressed again.
    inputLine("remote press 1");
    frame();
    EXPECT_EQ(1, gController[0].buttons[2]);
}

TEST_F(HomeMenu, ChoicesReachTheExitPaths)
{
    struct {
        const char* choice;
        int status;
    } const kCases[] = {
        { "home reset", kHostExitRestart },
        { "home menu", kHostExitMenu },
    };
    for (const auto& c : kCases)
        EXPECT_EXIT(pressHome(c.choice), testing::ExitedWithCode(c.status), "Select Btn:");
    EXPECT_EXIT(
        {
            inputScript("@+3\nremote press down\n@+1\nremote release down\n@+1\nremote press a\n");
            pressHome(nullptr);
        },
        testing::ExitedWithCode(kHostExitRestart), "");
}

TEST_F(HomeMenu, ResetAndPowerButtonsWhileOpen)
{
    EXPECT_EXIT(
        {
            gDisableTheDamnResetButton = false;
            hostSetResetButton(true);
            pressHome(nullptr);
        },
        testing::ExitedWithCode(kHostExitRestart), "");
    EXPECT_EXIT(
        {
            mainProgramStarted = true;
            gDisableTheDamnResetButton = false;
            shouldPowerOff = true;
            pressHome(nullptr);
        },
        testing::ExitedWithCode(kHostExitQuit), "");
    // Before the main program has started, power waits for the menu's choice
    // and the game's next frame flip.
    EXPECT_EXIT(
        {
            mainProgramStarted = false;
            shouldPowerOff = true;
            inputScript("@+4\nhome continue\n");
            pressHome(nullptr);
            checkTheDamnResetButton2();
        },
        testing::ExitedWithCode(kHostExitQuit), "Select Btn:0(.|\n)*Shutting power down");
}

void* raiseFatalError(void*)
{
    while (!inHomeMenu)
        usleep(1000);
    usleep(20000);
    inFatalError = true;
    while (inWiiHomeButtonThreaded)
        usleep(1000);
    // Parked: the menu does not come back.
    usleep(100000);
    _exit(inHomeMenu ? 7 : 8);
}

TEST_F(HomeMenu, FatalErrorOnTheOtherThreadParksTheMenu)
{
    EXPECT_EXIT(
        {
            pthread_t thread;
            pthread_create(&thread, nullptr, raiseFatalError, nullptr);
            inWiiHomeButtonThreaded = true;
            pressHome(nullptr);
            _exit(9);
        },
        testing::ExitedWithCode(7), "");
}

} // namespace
