// Cues and voices: a voice's time runs on the audio clock while neither it
// nor the engine is paused, and the voice ends with its cue or its fade.

#include <gtest/gtest.h>

#include "console/host.h"
#include "console/os.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "sound/sound_engine.h"
#include "sound/sound_handle.h"

namespace {

// Moves the host's clock by hand, so seconds of playback pass without waiting. The fixture adds
// two cues to the shared engine, speech of 2 s with no fade-out and music of 10 s with one of half
// a second, and its start caches a cue and returns the handle of a new instance. The tests then
// alternate between moving the clock and asking that handle for its time or whether it is active.
void advance(int milliseconds)
{
    hostAdvanceClock(OSMillisecondsToTicks(milliseconds));
}

class Voices : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(gSound->addCue("speech", 2.0f, 0.0f), 0);
        ASSERT_GE(gSound->addCue("music", 10.0f, 0.5f), 0);
    }
    void TearDown() override
    {
        // The engine outlives the test, so a pause left by a failed one must not hold the next
        // test's voices.
        gSound->pause(false, false);
        gSound->removeAllCues();
    }
    HSoundInstance start(const char* cue, bool paused)
    {
        HSound sound;
        DynamicString error;
        CStrList warnings;
        EXPECT_TRUE(sound.cache(cue, error, warnings, false));
        return sound.start(nullptr, nullptr, 0, false, 0.0f, paused);
    }
};

TEST_F(Voices, TimeRunsOnTheAudioClockWhilePlaying)
{
    HSoundInstance voice = start("speech", true);
    ASSERT_TRUE(voice);
    advance(500);
    EXPECT_EQ(voice.getPlaybackTime(), 0.0f) << "paused from the start";
    voice.pause(false);
    advance(500);
    EXPECT_NEAR(voice.getPlaybackTime(), 0.5f, 1e-4f);
    gSound->pause(true, false);
    advance(1000);
    gSound->pause(false, false);
    EXPECT_NEAR(voice.getPlaybackTime(), 0.5f, 1e-4f) << "the engine's pause holds every voice";
    EXPECT_TRUE(voice.isActive());
    // With 0.5 s already played, this brings the voice to 2.1 s, past the cue's 2 s.
    advance(1600);
    EXPECT_FALSE(voice.isActive()) << "the cue has played to its end";
    // Moving the clock runs no engine code, so the ended voice is released in this call.
    gSound->process(0.0f);
    EXPECT_FALSE(voice) << "and its voice is released";
}

TEST_F(Voices, StoppingFadesWhenTheCueSaysSo)
{
    HSoundInstance speech = start("speech", false);
    HSoundInstance music = start("music", false);
    speech.stop(false);
    music.stop(false);
    EXPECT_FALSE(speech) << "no fade-out time: at once";
    EXPECT_TRUE(music.isActive());
    // 600 ms is past the half-second fade, though far short of the cue's 10 s.
    advance(600);
    EXPECT_FALSE(music.isActive());
    HSoundInstance again = start("music", false);
    // With true the stop skips the fade that the same cue had above, and the handle is stale at
    // once.
    again.stop(true);
    EXPECT_FALSE(again);
    EXPECT_NE(again.getHandle(), music.getHandle()) << "a reused voice has a new serial";
}

TEST_F(Voices, UnknownCuesAreNotCached)
{
    HSound sound;
    DynamicString error;
    CStrList warnings;
    EXPECT_FALSE(sound.cache("nothing", error, warnings, false));
    EXPECT_STREQ((const char*)error, "Sound cue 'nothing' not found");
    EXPECT_FALSE(sound);
    // Starting a sound whose cache failed gives an empty instance.
    EXPECT_FALSE(sound.start(nullptr, nullptr, 0, false, 0.0f, false));
}

} // namespace
