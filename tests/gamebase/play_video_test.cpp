/*
 * Plays films from a scoped disc through the game's playVideo and checks how many frames were
 * flipped and how many retraces passed by the time it returns. The backend and the renderer start
 * once for the suite, while the toggle callback is set and cleared around each test. The callback
 * captures nothing, so its count lives in the static gFlips. Both tests expect enableVSync to be 1
 * again afterwards, with or without a film.
 */
#include "gamebase/gamebase.h"

#include <gtest/gtest.h>

#include "console/vi.h"
#include "core/text/woxstring.h"
#include "platform/gx/wiirend.h"
#include "render/resources/mini3d.h"
#include "render/resources/video_player.h"
#include "support/backend_support.h"
#include "support/disc_support.h"
#include "support/film_support.h"
#include "support/game_base_support.h"

namespace {

class PlayVideo : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(startBackend());
        ASSERT_NO_FATAL_FAILURE(startRendererAccelerator());
        // The tests name their films without an extension; this one completes the name.
        CVideoPlayer::setDefaultVideoFileExtension(".thp");
    }
    void SetUp() override
    {
        gFlips = 0;
        CMini3D::toggleCallback = [] { gFlips++; };
    }
    void TearDown() override { CMini3D::toggleCallback = nullptr; }

    static int gFlips;
};

int PlayVideo::gFlips;

TEST_F(PlayVideo, PlaysEveryFrameInItsTimeAndRestoresTheRetraceWait)
{
    CScopedDiscRoot disc;
    SFilmShape shape;
    shape.frames = 6;
    disc.addFile("video/logo.thp", makePatternFilm(shape));
    CTestGame game;
    enableVSync = 1;
    const u32 before = VIGetRetraceCount();
    game.playVideo("video\\logo", 0, 0);
    EXPECT_EQ(1, enableVSync);
    EXPECT_EQ(6, gFlips) << "one flip for each frame of the film";
    // Six frames at 30 per second take at least ten retraces at 60 Hz.
    EXPECT_GE(VIGetRetraceCount() - before, 10u);
}

TEST_F(PlayVideo, AMissingFilmReturnsAtOnceWithTheRetraceWaitRestored)
{
    CScopedDiscRoot disc;
    CTestGame game;
    enableVSync = 1;
    const u32 before = VIGetRetraceCount();
    game.playVideo("video\\none", 0, 0);
    EXPECT_EQ(1, enableVSync);
    EXPECT_EQ(before, VIGetRetraceCount());
    EXPECT_EQ(0, gFlips);
}

} // namespace
