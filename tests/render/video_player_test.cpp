/*
 * Runs the video player against a four-frame pattern film that each test puts on the fixture's
 * disc root. The cases walk the player from never opened, through opens that succeed or fail, to
 * playing and closed again. The default extension is static state shared by all players, so the
 * fixture sets it before each test and puts it back after.
 */
#include "render/resources/video_player.h"

#include <gtest/gtest.h>

#include <string>

#include "console/os.h"
#include "console/vi.h"
#include "support/backend_support.h"
#include "support/disc_support.h"
#include "support/film_support.h"

namespace {

class VideoPlayer : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(startBackend());
        ASSERT_NO_FATAL_FAILURE(startRendererAccelerator());
    }
    void SetUp() override
    {
        CVideoPlayer::setDefaultVideoFileExtension(".thp");
        SFilmShape shape;
        // Four frames are enough for process() to have a frame to deliver right after a successful
        // open.
        shape.frames = 4;
        disc.addFile("video/logo.thp", makePatternFilm(shape));
    }
    void TearDown() override { CVideoPlayer::setDefaultVideoFileExtension(".thp"); }

    CScopedDiscRoot disc;
};

TEST_F(VideoPlayer, AClosedPlayerAnswersNeutralValues)
{
    // The setters run first on purpose: getAudioTrack() must still give -1 after setAudioTrack(1),
    // so a player without a video remembers nothing.
    CVideoPlayer player;
    player.setAudioTrack(1);
    player.fixTiming(5);
    player.selectTextures(0, 1, 2);
    player.doneUsingTextures(0, 1, 2);
    EXPECT_EQ(player.process(), -1);
    EXPECT_EQ(player.getFrame(), 0u);
    EXPECT_EQ(player.getLengthInFrames(), 0u);
    EXPECT_EQ(player.getTime(), 0.0f);
    EXPECT_EQ(player.getLengthInSeconds(), 0.0f);
    EXPECT_EQ(player.getFramesPerSecond(), 0.0f);
    EXPECT_EQ(player.getVolume(), 0.0f);
    EXPECT_EQ(player.getAudioTrack(), -1);
    EXPECT_FALSE(player.setFrame(1));
    EXPECT_FALSE(player.setTime(1.0f));
    EXPECT_FALSE(player.setLooping(true));
    EXPECT_FALSE(player.setVolume(0.5f));
    EXPECT_FALSE(player.canSeek());
    EXPECT_FALSE(player.isLooping());
    EXPECT_FALSE(player.isValid());
    EXPECT_FALSE(player.render());
}

TEST_F(VideoPlayer, OpensByExtension)
{
    // A null error means that the text comes from the decoder and only has to be non-empty.
    struct SCase {
        const char* defaultExtension;
        const char* name;
        bool ok;
        const char* error;
    } cases[] = {
        { ".thp", "video\\logo", true, "" },
        { ".thp", "video\\logo.THP", true, "" },
        { "", "video\\logo", false, "No default video file extension set" },
        { "", "video\\logo.thp", true, "" },
        { ".thp", "video\\logo.avi", false, "Unable to open file video\\logo.avi" },
        { ".avi", "video\\logo", false, "Unable to open file video\\logo.avi" },
        { ".thp", "video\\none", false, nullptr },
    };
    for (const SCase& c : cases) {
        CVideoPlayer::setDefaultVideoFileExtension(c.defaultExtension);
        CVideoPlayer player;
        DynamicString error;
        CStrList warnings;
        EXPECT_EQ(player.open(c.name, error, warnings), c.ok) << c.name;
        EXPECT_EQ(player.isValid(), c.ok) << c.name << ": a failed open leaves no video";
        if (c.error)
            EXPECT_STREQ((const char*)error, c.error) << c.name;
        else
            EXPECT_FALSE(error.isEmpty()) << c.name << ": the decoder's reason";
        if (c.ok) {
            // An open film answers at least 1, and after close() the player gives the same -1 as
            // one never opened.
            EXPECT_GE(player.process(), 1) << c.name;
            player.close();
            EXPECT_EQ(player.process(), -1) << c.name << ": closed";
        }
    }
}

TEST_F(VideoPlayer, TooLongADefaultExtensionKeepsThePreviousOne)
{
    // The limit lies between these two: 15 characters, dot included, are taken, and 16 are refused
    // whole, not cut.
    CVideoPlayer::setDefaultVideoFileExtension(".fifteen-chars-");
    EXPECT_STREQ(CVideoPlayer::getDefaultVideoFileExtension(), ".fifteen-chars-");
    CVideoPlayer::setDefaultVideoFileExtension(".sixteen-chars-x");
    EXPECT_STREQ(CVideoPlayer::getDefaultVideoFileExtension(), ".fifteen-chars-");
}

} // namespace
