// Music and ambience: a track asked for again by its name plays on; a change
// of music that has transition markers waits for the next marker the music
// reaches (through the cue the marker names, when it is music), ignores
// further changes while it waits, stays waiting when the music ends first,
// and after the last marker waits for a looping track's wrap; the tracks
// stopped and started again with and without a fade-out.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/text/strutil.h"
#include "sound/sound_writer.h"
#include "sound/st_sound_engine.h"
#include "sound/st_sound_handles.h"
#include "support/sound_support.h"
#include "support/test_support.h"

namespace {

// Builds a cue with a single top-level sound, which is what the engine accepts as music. A marker
// is a sample position and the name of the cue to play between the old track and the new one.
SSoundCueSource musicOf(const char* name, const char* sample, bool loop,
                        std::vector<std::pair<int, std::string>> markers = {})
{
    SSoundNodeSource leaf = sampleLeaf(sample, 0, loop);
    leaf.markers = std::move(markers);
    SSoundCueSource cue = cueOf(name, { leaf });
    cue.channel = 0;
    return cue;
}

// The "A" cues differ in what follows their first marker at 10000: the cue named at the second,
// where that one lies, or whether the sample loops. "B" and "C" are the tracks changed to.
class Music : public testing::Test {
protected:
    void SetUp() override
    {
        rig.addSilentSampleFile("long", 96000, true);
        rig.addSilentSampleFile("once", 96000);
        // The end at 32004 comes before the marker at 40000 that "AShort" is given, so that marker
        // cannot be reached.
        rig.addSilentSampleFile("short", 32004);
        rig.addSilentSampleFile("b", 32000, true);
        rig.addSilentSampleFile("sting", 8008);
        const std::vector<std::pair<int, std::string>> plain = { { 10000, "" }, { 50000, "" } };
        SSoundCueSource fading = musicOf("Fading", "b", true);
        fading.fadeOutTime = 0.5f;
        // Two top-level sounds: no music, so no transition cue either.
        SSoundCueSource chord = musicOf("Chord", "sting", false);
        chord.sounds.push_back(chord.sounds[0]);
        const std::vector<SSoundCueSource> cues = {
            musicOf("A", "long", true, plain),
            musicOf("AStung", "long", true, { { 10000, "" }, { 50000, "Sting" } }),
            musicOf("AChord", "long", true, { { 10000, "" }, { 50000, "Chord" } }),
            musicOf("AOnce", "once", false, plain),
            musicOf("AShort", "short", false, { { 10000, "" }, { 40000, "" } }),
            musicOf("B", "b", true),
            musicOf("C", "b", true),
            musicOf("Sting", "sting", false),
            fading,
            chord,
        };
        // A fatal failure in SetUp keeps the test body from running, so no test works on an engine
        // that did not start.
        ASSERT_TRUE(rig.startEngine(writeSoundDefinition(cues)));
    }
    static std::string playing()
    {
        // Without music the name is null, which std::string must not be built from.
        const char* name = gSound->getMusicCue().getName();
        return name ? name : "";
    }
    // Reads whichever instance is current, so after a change the position is that of the new
    // track.
    static int position() { return gSound->getMusicInstance().getPlaybackPosition(); }
    // Frames until the music instance has played past a position.
    void playTo(int samples)
    {
        // The limit of 1000 frames ends the loop if the music stops short of the position. The
        // ASSERT after it leaves this helper alone: the calling test goes on, marked as failed.
        for (int i = 0; i < 1000 && position() < samples; i++)
            rig.frame();
        ASSERT_GE(position(), samples);
    }
    CSoundRig rig;
};

TEST_F(Music, TheTrackThatPlaysIsNotRestartedByItsName)
{
    gSound->setMusic("B");
    gSound->setAmbience("C");
    rig.frames(10);
    // The handles are kept as numbers. A restart under the same name would give a new number even
    // though the cue stayed the same.
    const u32 music = gSound->getMusicInstance().getHandle(), ambience = gSound->getAmbienceInstance().getHandle();
    ASSERT_NE(0u, music);
    ASSERT_NE(0u, ambience);
    for (const char* name : { "B", "b" }) {
        gSound->setMusic(name);
        EXPECT_EQ(music, gSound->getMusicInstance().getHandle()) << name;
    }
    for (const char* name : { "C", "c" }) {
        gSound->setAmbience(name);
        EXPECT_EQ(ambience, gSound->getAmbienceInstance().getHandle()) << name;
    }
    // Ten frames of about 533 samples come to some 5300, while a restart would have put the
    // position back to 0.
    EXPECT_GT(position(), 4000) << "played on";

    // A name no cue has changes nothing audible.
    std::string said = captureReport([] {
        gSound->setMusic("Nothing");
        gSound->setAmbience("Nothing");
    });
    EXPECT_NE(std::string::npos, said.find("ERROR: ")) << said;
    EXPECT_TRUE(gSound->getMusicInstance().isPlaying());
    EXPECT_TRUE(gSound->getAmbienceInstance().isPlaying());

    // Clearing takes effect within the call, and both the cue and the instance handle are empty
    // afterwards.
    gSound->setMusic(nullptr);
    gSound->setAmbience("");
    EXPECT_FALSE(gSound->getMusicCue());
    EXPECT_FALSE(gSound->getMusicInstance());
    EXPECT_FALSE(gSound->getAmbienceCue());
    EXPECT_FALSE(gSound->getAmbienceInstance());
}

TEST_F(Music, AChangeWaitsForTheNextMarkerAndItsTransition)
{
    struct SCase {
        const char* from;
        const char* transition;   // the cue that plays between, or null
    } const cases[] = { { "A", nullptr }, { "AStung", "Sting" }, { "AChord", nullptr } };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.from);
        gSound->setMusic(c.from);
        // 20000 lies past the first marker, so the next one ahead is at 50000, about 57 frames
        // away. The limit of 200 frames on the wait leaves ample room.
        playTo(20000);
        gSound->setMusic("B");
        // The states seen in these tests: 1 waits for a marker, 2 follows music that ended while
        // waiting, 3 plays the transition cue, and 0 has no change pending.
        EXPECT_EQ(1, gSound->getMusicState());
        int frames = 0, before = 0;
        while (playing() == c.from && frames++ < 200) {
            // Read before the frame, because after a change position() belongs to the next track.
            before = position();
            rig.frame();
            if (frames == 3)
                gSound->setMusic("C");   // ignored while the change is pending
            if (playing() == c.from) {
                EXPECT_LT(before, 50000) << "still " << c.from << " after it reached the marker";
            }
        }
        EXPECT_GE(before, 50000) << "changed before the marker";
        // A frame plays 32000 / 60 = 533.3 samples, so 534 at most. The last position seen on the
        // old track must be less than one frame past the marker.
        EXPECT_LT(before, 50000 + 534) << "the frame that reached the marker changed it";
        if (c.transition) {
            EXPECT_EQ(c.transition, playing());
            EXPECT_EQ(3, gSound->getMusicState());
            for (frames = 0; playing() == c.transition && frames < 100; frames++)
                rig.frame();
            // 8008 samples: 15 frames, then a frame for its voice to end
            // and one for the change to see it.
            EXPECT_GE(frames, 15) << "the transition cue plays to its end";
            EXPECT_LE(frames, 18);
        }
        // "B" and not "C": the request made in the third frame of the wait was dropped, not
        // queued.
        EXPECT_EQ("B", playing());
        EXPECT_EQ(0, gSound->getMusicState());
        EXPECT_TRUE(gSound->getMusicInstance().isPlaying());
        gSound->setMusic(nullptr);
    }
}

TEST_F(Music, PastTheLastMarkerALoopWaitsForItsWrapAndAOneShotChangesAtOnce)
{
    struct SCase {
        const char* from;
        bool wraps;
    } const cases[] = { { "A", true }, { "AOnce", false } };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.from);
        gSound->setMusic(c.from);
        // 60000 is past both markers, at 10000 and 50000, and still short of the end at 96000.
        playTo(60000);
        gSound->setMusic("B");
        int frames = 0, before = 0, last = position();
        bool wrapped = false;
        while (playing() == c.from && frames++ < 300) {
            before = position();
            // A position lower than the one before shows that the loop wrapped. last is updated
            // after the comparison, or the drop would go unseen.
            wrapped = wrapped || before < last;
            last = before;
            rig.frame();
        }
        EXPECT_EQ("B", playing());
        EXPECT_EQ(c.wraps, wrapped);
        if (c.wraps) {
            // From 60000 the loop plays 36000 samples to its end and 10000 more to the first
            // marker, about 87 frames in all, well under the limit of 300.
            EXPECT_GE(before, 10000) << "at the first marker after the wrap";
            EXPECT_LT(before, 10000 + 534);
        } else {
            EXPECT_LE(frames, 2) << "the first marker's position is already passed";
        }
        gSound->setMusic(nullptr);
    }
}

TEST_F(Music, MusicThatEndsBeforeItsMarkerLeavesTheChangeWaitingUntilTheMusicIsCleared)
{
    gSound->setMusic("AShort");
    playTo(20000);
    gSound->setMusic("B");
    // From 20000 some 12000 samples are left, about 23 frames, so 90 frames run well past the end.
    rig.frames(90);
    EXPECT_FALSE(gSound->getMusicInstance().isPlaying()) << "the music ended by itself";
    EXPECT_EQ(2, gSound->getMusicState());
    // The finished track is still the current cue while the change waits, and it takes a null name
    // to clear both.
    EXPECT_EQ("AShort", playing());
    gSound->setMusic(nullptr);
    EXPECT_EQ(0, gSound->getMusicState());
    gSound->setMusic("B");
    EXPECT_EQ("B", playing()) << "the next change is at once";
    EXPECT_TRUE(gSound->getMusicInstance());
}

// Stopping keeps the current cue, so startMusic can play it again without a name. Without a
// fade-out the old instance is gone at once and the new one starts directly; with one, startMusic
// does nothing until the old one has faded.
TEST_F(Music, StopAndStartAroundAFadeOut)
{
    struct SCase {
        const char* cue;
        bool fades;
    } const cases[] = { { "B", false }, { "Fading", true } };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.cue);
        gSound->setMusic(c.cue);
        rig.frames(20);
        const u32 first = gSound->getMusicInstance().getHandle();
        gSound->stopMusic();
        gSound->startMusic();
        const u32 now = gSound->getMusicInstance().getHandle();
        if (c.fades) {
            EXPECT_EQ(first, now) << "nothing new while the old one fades";
            // The fade of 0.5 seconds takes 30 frames. After 20 it is still running and the second
            // startMusic changes nothing; after 40 it is over.
            rig.frames(20);
            gSound->startMusic();
            EXPECT_EQ(first, gSound->getMusicInstance().getHandle());
            rig.frames(20);
            // A handle rebuilt from the kept number tests false once its instance has been freed.
            EXPECT_FALSE(HSoundInstance(first)) << "faded out";
            gSound->startMusic();
        }
        EXPECT_NE(first, gSound->getMusicInstance().getHandle());
        EXPECT_TRUE(gSound->getMusicInstance());
        // No frame has run since the start, so a new instance must still stand at 0.
        EXPECT_EQ(0, position()) << "from the beginning";
        EXPECT_EQ(c.cue, playing());
        gSound->setMusic(nullptr);
    }
}

} // namespace
