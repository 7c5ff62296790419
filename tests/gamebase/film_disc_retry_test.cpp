// The film a disc-error screen interrupted takes up its timing once the
// disc is back (the game base's side of the platform's disc retry).
#include <gtest/gtest.h>

#include "console/os.h"
#include "console/vi.h"
#include "gamebase/gamebase.h"
#include "platform/gcdvd.h"
#include "render/resources/video_player.h"
#include "support/backend_support.h"
#include "support/disc_support.h"
#include "support/film_support.h"

namespace {

class FilmDiscRetry : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(startBackend());
        ASSERT_NO_FATAL_FAILURE(startRendererAccelerator());
        // The game's start sets the films' extension.
        CVideoPlayer::setDefaultVideoFileExtension(".thp");
    }
    void SetUp() override
    {
        SFilmShape shape;
        shape.frames = 4;
        disc.addFile("video/logo.thp", makePatternFilm(shape));
    }

    CScopedDiscRoot disc;
};

// Waits up to ten retraces for a frame to fall due.
bool frameFallsDue(CVideoPlayer& player)
{
    for (int i = 0; i < 10; i++) {
        VIWaitForRetrace();
        if (player.process() == 1)
            return true;
    }
    return false;
}

TEST_F(FilmDiscRetry, TheDiscRetryRetimesThePlayingFilm)
{
    CVideoPlayer player;
    ASSERT_TRUE(player.open("video\\logo"));
    player.fixTiming((int)(OSGetTick() + 1000000000u));
    gFilmDiscErrors->discIsBack();
    EXPECT_FALSE(frameFallsDue(player)) << "no film is published: nothing is re-timed";
    pVidPlayer = &player;
    gFilmDiscErrors->discIsBack();
    pVidPlayer = nullptr;
    EXPECT_TRUE(frameFallsDue(player)) << "the next frame is timed from now";
}

} // namespace
