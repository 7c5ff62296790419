// The small markers and emitters levels place: a path point's box follows
// its size and it is neither drawn, collided with, processed nor rested on;
// a sound emitter keeps its cue playing at its place, with the level's
// volume and distances when it sets them and the cue's own when not, and
// stays quiet without a cue.
#include <gtest/gtest.h>

#include <string>

#include "actors/path_point.h"
#include "actors/sound_emitter.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "sound/st_sound_instance.h"
#include "support/sound_support.h"

namespace {

// Path points and sound emitters are set up on their own, without a level around them. For the
// emitters a rig starts a sound engine on silent samples and cues defined in code. An emitter's
// process looks after its cue, while the rig's frames move the engine's time on; the tests call
// the two separately to tell what the emitter does from what the sound does by itself. Instance
// handles are kept aside to follow one sound after its emitter has moved on or gone.
const float kFrame = 1.0f / 30.0f;

TEST(PathPoint, TheBoxStandsOnThePointWithItsSize)
{
    // Width and depth are halved about the point, but the height goes up from it: a size of 2, 3,
    // 4 gives x from -1 to 1, y from 0 to 3 and z from -2 to 2.
    const struct {
        CVector size;
        CBoundingBox3D box;
    } kCases[] = {
        { CVector(1, 1, 1), CBoundingBox3D(CVector(-0.5f, 0, -0.5f), CVector(0.5f, 1, 0.5f)) },
        { CVector(2, 3, 4), CBoundingBox3D(CVector(-1, 0, -2), CVector(1, 3, 2)) },
        { CVector(6, 0.5f, 0.2f), CBoundingBox3D(CVector(-3, 0, -0.1f), CVector(3, 0.5f, 0.1f)) },
    };
    for (const auto& c : kCases) {
        CPathPoint p;
        p.size = c.size;
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(p.setup(error, warnings)) << (const char*)error;
        const CBoundingBox3D& box = p.getBoundingBox();
        // An exact comparison is fine here, since halving these floats loses nothing: half of 0.2f
        // is exactly 0.1f.
        EXPECT_TRUE(box.min == c.box.min && box.max == c.box.max)
            << c.size.x << " " << c.size.y << " " << c.size.z << ": (" << box.min.x << ", " << box.min.y << ", "
            << box.min.z << ")-(" << box.max.x << ", " << box.max.y << ", " << box.max.z << ")";
        EXPECT_EQ(p.flags & (kActorFlag_Drawn | kActorFlag_Collides | kActorFlag_Processes), 0u);
        EXPECT_FALSE(p.restOnActorValid);
    }
    // This point is never set up, so the values are those its constructor gives.
    CPathPoint fresh;
    EXPECT_TRUE(fresh.leftSide);
    EXPECT_EQ(fresh.type, 0);
    EXPECT_EQ(fresh.fleeCellRule, 0);
}

// A short one-shot tick, its cue at volume 0.8 between 1 and 40 feet, and
// a looping hum.
class SoundEmitterTest : public testing::Test {
protected:
    void SetUp() override
    {
        rig.addSilentSampleFile("tick", 800);
        SSoundCueSource cue = cueOf("SFX_Tick", { sampleLeaf("tick") });
        cue.is3D = true;
        // The cue's 0.8, 1 and 40 all differ from the 0.25, 3 and 12 the emitters are given, so
        // each value checked shows which side it came from.
        cue.volume = 0.8f;
        cue.minDistance = 1.0f;
        cue.maxDistance = 40.0f;
        rig.addSilentSampleFile("hum", 3200, true);
        SSoundCueSource hum = cueOf("SFX_Hum", { sampleLeaf("hum", 0, true) });
        hum.is3D = true;
        ASSERT_TRUE(rig.startEngine(writeSoundDefinition({ cue, hum })));
    }
    CSoundRig rig;
};

TEST_F(SoundEmitterTest, TheCuePlaysAtThePlaceWithTheOverridesThatAreOn)
{
    // Every row gives the emitter the same volume and distances; only the switches differ. With
    // the volume switch alone on, 0.25 replaces 0.8 while the distances stay 1 to 40. The first
    // row has both switches on, and still nothing plays without a name.
    const struct {
        const char* what;
        const char* sound;
        bool overrideVolume;
        bool overrideDistances;
        bool plays;
        float cueVolume;
        float minDistance, maxDistance;
    } kCases[] = {
        { "no sound named", "", true, true, false, 0, 0, 0 },
        { "an unknown cue", "SFX_Nothing", false, false, false, 0, 0, 0 },
        { "the cue's own volume and distances", "SFX_Tick", false, false, true, 0.8f, 1.0f, 40.0f },
        { "the level's volume", "SFX_Tick", true, false, true, 0.25f, 1.0f, 40.0f },
        { "the level's distances", "SFX_Tick", false, true, true, 0.8f, 3.0f, 12.0f },
    };
    for (const auto& c : kCases) {
        CSoundEmitter e;
        e.soundName = c.sound;
        e.overrideSoundVolume = c.overrideVolume;
        e.soundVolume = 0.25f;
        e.overrideSoundMinMaxDist = c.overrideDistances;
        e.soundMinDist = 3.0f;
        e.soundMaxDist = 12.0f;
        const CVector at(2, 5, -3);
        e.setPos(&at, nullptr);
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(e.setup(error, warnings)) << c.what << ": a cue never fails the set-up";
        // An empty name is a valid way to leave an emitter silent and gives no warning; a name
        // that matches no cue does.
        EXPECT_EQ(warnings.n() > 0, c.sound[0] && !c.plays) << c.what << ": only a missing cue warns";
        e.process(kFrame);
        const CSoundCueInstance* playing = e.getPlayingInstance().dereference();
        ASSERT_EQ(playing != nullptr, c.plays) << c.what;
        if (!playing)
            continue;
        EXPECT_TRUE(playing->position == at) << c.what;
        EXPECT_EQ(playing->userData, &e) << c.what << ": the emitter owns its cue";
        EXPECT_FLOAT_EQ(playing->cueVolume, c.cueVolume) << c.what;
        EXPECT_FLOAT_EQ(playing->minDistance, c.minDistance) << c.what;
        EXPECT_FLOAT_EQ(playing->maxDistance, c.maxDistance) << c.what;
    }
}

TEST_F(SoundEmitterTest, AnEndedCueStartsAgainInTheNextFrame)
{
    CSoundEmitter e;
    e.soundName = "SFX_Tick";
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(e.setup(error, warnings));
    e.process(kFrame);
    // This copy keeps naming the first instance after the emitter has taken up another one.
    const HSoundInstance first = e.getPlayingInstance();
    ASSERT_TRUE(first.isPlaying());
    e.process(kFrame);
    EXPECT_EQ(e.getPlayingInstance().getHandle(), first.getHandle()) << "one instance while it plays";
    // Half a second of engine time passes without the emitter being processed, so the tick can end
    // and nothing restarts it before the check.
    rig.frames(CSoundRig::kFrameHz / 2);
    ASSERT_FALSE(first.isPlaying()) << "the tick is over";
    e.process(kFrame);
    EXPECT_TRUE(e.getPlayingInstance().isPlaying());
    EXPECT_NE(e.getPlayingInstance().getHandle(), first.getHandle()) << "started again";
}

TEST_F(SoundEmitterTest, ALoopPlaysOnUntilItsEmitterGoes)
{
    // The handle is declared outside the block so that it can still be asked about the sound after
    // the emitter is destroyed.
    HSoundInstance hum;
    {
        CSoundEmitter e;
        e.soundName = "SFX_Hum";
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(e.setup(error, warnings));
        e.process(kFrame);
        hum = e.getPlayingInstance();
        // The emitter is not processed during this second, so the hum goes on because its sample
        // loops, not because it was started again.
        rig.frames(CSoundRig::kFrameHz);
        ASSERT_TRUE(hum.isPlaying()) << "a loop plays on";
    }
    // The engine gets another second to run after the emitter's end before the hum is checked.
    rig.frames(CSoundRig::kFrameHz);
    EXPECT_FALSE(hum.isActive()) << "an emitter that goes takes its cue with it";
}

} // namespace
