// The run's frames as the game flips them through the renderer: what counts
// as a frame, and how the retraces pace the flips, under both clocks.
#include <gtest/gtest.h>
#include <unistd.h>

#include "console/dvd.h"
#include "console/host.h"
#include "console/host_input.h"
#include "console/os.h"
#include "console/vi.h"
#include "platform/gcdvd.h"
#include "platform/gcrun.h"
#include "platform/gx/wiirend.h"
#include "render/resources/mini3d.h"
#include "support/backend_support.h"
#include "support/input_support.h"

namespace {

class RunFrames : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startRendererAccelerator());
        saved = hostOptions();
        savedVSync = enableVSync;
        savedLock = gLockTo30Hz;
        hostInputReset();
    }
    void TearDown() override
    {
        hostInputReset();
        enableVSync = savedVSync;
        gLockTo30Hz = savedLock;
        hostOptions() = saved;
    }
    static void flip()
    {
        CMini3D::beginScene();
        CMini3D::clear(3);
        CMini3D::endScene();
        CMini3D::toggle();
    }
    SHostOptions saved;
    int savedVSync;
    bool savedLock;
};

TEST_F(RunFrames, EachFlipIsOneFrameWhicheverClockRuns)
{
    struct Case { int clock; int vsync; };
    const Case cases[] = {
        { kHostClockVirtual, 1 }, { kHostClockVirtual, 0 }, { kHostClockReal, 1 }, { kHostClockReal, 0 },
    };
    for (const Case& c : cases) {
        hostOptions().clock = c.clock;
        enableVSync = c.vsync;
        gLockTo30Hz = true;
        const int before = hostFrameCount();
        for (int i = 0; i < 4; i++)
            flip();
        EXPECT_EQ(4, hostFrameCount() - before) << "clock " << c.clock << ", vsync " << c.vsync;
    }
}

TEST_F(RunFrames, FramesKeepThirtyASecondWhenTheirWorkTakesLongerThanARetrace)
{
    enableVSync = 1;
    gLockTo30Hz = true;
    const s64 retrace = viRetraceTicks();
    flip();
    const OSTime start = OSGetTime();
    for (int i = 0; i < 10; i++) {
        hostAdvanceClock(retrace * 6 / 5);   // the frame's own work
        flip();
    }
    EXPECT_EQ(20 * retrace, OSGetTime() - start) << "two retraces a frame, not three";
}

TEST_F(RunFrames, FramesShownOnTheDiscErrorScreenCountWhileTheFlipDoesNotWait)
{
    // A film flips without waiting for the retrace; its reads may meet a
    // disc problem, whose screen then flips the same way.
    enableVSync = 0;
    inputScript("disc nodisc\n@+30\ndisc ready\n");
    hostInputUpdate();
    const int before = hostFrameCount();
    EXPECT_FALSE(checkDVDStatusCode(kDVDStateNoDisc));
    EXPECT_EQ(30, hostFrameCount() - before) << "the screen stays until the frame-marked recovery";
    EXPECT_EQ(kDVDStateEnd, DVDGetDriveStatus());
}

TEST_F(RunFrames, TheFrameLimitEndsARunOnTheDiscErrorScreen)
{
    EXPECT_EXIT(
        {
            alarm(60);   // a lost press would flip for ever
            enableVSync = 0;
            OSSetPowerCallback(powerButtonPressedCallback);
            hostOptions().frameLimit = hostFrameCount() + 10;
            inputScript("disc nodisc\n");
            hostInputUpdate();
            checkDVDStatusCode(kDVDStateNoDisc);
            _exit(9);
        },
        testing::ExitedWithCode(kHostExitQuit), "Shutting power down.");
}

} // namespace
