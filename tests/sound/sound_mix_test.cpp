// Mixing: priorities duck one another by rank and ramp to their targets,
// channels and priorities scale every voice, snapshots put cue volumes in
// force and restore them, the master reverb reaches the device only when it
// changes, the listener's angles turn it, and the timed duck's levels.

#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "sound/sound_writer.h"
#include "sound/st_sound_cache.h"
#include "sound/st_sound_engine.h"
#include "sound/st_wiisound.h"
#include "support/sound_support.h"

namespace {

// A test fills in channels, priorities or snapshots, and start adds the same set of cues to them.
// The snapshots can therefore name "P0" and "P1" before those cues exist in the definition.
class Mixing : public testing::Test {
protected:
    // The one sample loops, so an instance stays active, and keeps ducking others, until the test
    // stops it.
    void SetUp() override { rig.addSilentSampleFile("loop", 64000, true); }
    // Cues "P0".."P2" of priorities 0 to 2, "Odd" of priority 9, and "Quiet".
    bool start(SSoundDefinitionSource d)
    {
        // The ducking table has three entries, so priority 9 lies outside it and exercises the
        // fallback.
        for (int p : { 0, 1, 2, 9 }) {
            SSoundCueSource cue = cueOf(p == 9 ? "Odd" : "P" + std::to_string(p), { sampleLeaf("loop", 0, true) });
            cue.priority = p;
            cue.maxInstances = 4;
            d.cues.push_back(cue);
        }
        d.cues.push_back(cueOf("Quiet", { sampleLeaf("loop", 0, true) }));
        return rig.startEngine(writeSoundDefinition(d));
    }
    // Looks the cue up by name at each call. A failed lookup is recorded, and start is still
    // called on the empty handle.
    static HSoundInstance play(const char* cue)
    {
        HSound h;
        EXPECT_TRUE(h.cache(cue, false)) << cue;
        return h.start(nullptr, nullptr, 0, false, 0.0f, false);
    }
    CSoundRig rig;
};

// The ramp time is per unit of volume: a change from 1.0 to 0.5 takes 0.5 seconds. The three
// volumes differ, so a target shows which entry it came from.
SSoundDefinitionSource ducking()
{
    SSoundDefinitionSource d;
    d.channels = { { "Effects", 1.0f, 1.0f } };
    d.priorityRampTime = 1.0f;
    d.priorities = { { "First", 0.0f }, { "Second", 0.5f }, { "Third", 0.8f } };
    return d;
}

TEST_F(Mixing, PrioritiesDuckByRankAndRampToTheirTargets)
{
    ASSERT_TRUE(start(ducking()));
    HSoundInstance third = play("P2");
    // A step of no length updates ranks and targets without moving a ramp, so they can be checked
    // apart from the ramp's progress.
    gSound->processRealTimeMix(0.0f);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(0, gSound->getPriority(i).rank) << "only priority 2 is active: every rank is 0";
        EXPECT_FLOAT_EQ(1.0f, gSound->getPriority(i).targetVolume) << i;
    }
    // Ten steps of 0.1 make one second, enough for a ramp across a whole unit. Priority 2 is
    // therefore at 1 before the ducking starts.
    for (int s = 0; s < 10; s++)
        gSound->processRealTimeMix(0.1f);
    EXPECT_FLOAT_EQ(1.0f, gSound->getPriority(2).currentVolume);
    HSoundInstance first = play("P0");
    gSound->processRealTimeMix(0.0f);
    // These refer to the engine's own entries, so the checks further down see each later step
    // without fetching them again.
    const CSoundPriority& p1 = gSound->getPriority(1);
    const CSoundPriority& p2 = gSound->getPriority(2);
    EXPECT_EQ(0, gSound->getPriority(0).rank);
    EXPECT_FLOAT_EQ(1.0f, gSound->getPriority(0).targetVolume);
    EXPECT_EQ(1, p1.rank);
    // A rank counts the active priorities ahead of an entry. Priority 1 is idle, so priority 2 has
    // just priority 0 before it and gets rank 1, not 2.
    EXPECT_EQ(1, p2.rank);
    // 0.5 is the volume of entry 1, the one the rank points to, and not the 0.8 of priority 2's
    // own entry.
    EXPECT_FLOAT_EQ(0.5f, p2.targetVolume);
    EXPECT_FLOAT_EQ(0.5f, p2.rampDuration) << "half a unit at a second a unit";
    const float expected[] = { 0.9f, 0.8f, 0.7f, 0.6f, 0.5f };
    for (float e : expected) {
        gSound->processRealTimeMix(0.1f);
        EXPECT_NEAR(e, p2.currentVolume, 1e-5f);
    }
    // A new target while a ramp runs starts from where it stands.
    first.stop(true);
    gSound->processRealTimeMix(0.0f);
    HSoundInstance again = play("P0");
    // The step first moves the ramp already running, from 0.5 up towards 1, and reaches 0.5 + 0.2
    // = 0.7. The duck that "P0" asks for again takes effect from there.
    gSound->processRealTimeMix(0.2f);
    EXPECT_NEAR(0.7f, p2.currentVolume, 1e-5f);
    again.stop(true);
    gSound->processRealTimeMix(0.0f);
    EXPECT_NEAR(0.7f, p2.rampStart, 1e-5f);
    EXPECT_FLOAT_EQ(1.0f, p2.rampGoal);
    // The way left is 1.0 - 0.7 = 0.3, which takes 0.3 seconds at a second a unit.
    EXPECT_NEAR(0.3f, p2.rampDuration, 1e-5f);
    // An instance whose priority lies outside the table marks nothing.
    third.stop(true);
    HSoundInstance odd = play("Odd");
    gSound->processRealTimeMix(0.0f);
    for (int i = 0; i < 3; i++)
        EXPECT_FALSE(gSound->getPriority(i).active) << i;
    // A priority outside the table is neither ducked nor silenced: its volume reads as 1. Channels
    // differ, as an unknown channel's factor reads as 0.
    EXPECT_FLOAT_EQ(1.0f, gSound->getPriorityVolume(9));
}

TEST_F(Mixing, ChannelsAndPrioritiesScaleTheVoices)
{
    SSoundDefinitionSource d = ducking();
    d.channels = { { "Effects", 0.5f, 1.0f } };
    ASSERT_TRUE(start(d));
    HSoundInstance h = play("P1");
    // The user volume is set after the voice has started, so the frame that follows has to carry
    // it to a voice already playing.
    gSound->setChannelVolume(0, 0.5f);
    rig.frame();
    // V = priority 0.5 x mix 0.5 x user 0.5 = 0.125: 100 log10(0.125), truncated.
    const CWiiVoice* v = (const CWiiVoice*)h.dereference()->voices[0].voice;
    EXPECT_EQ(-90, v->getVolumeDb10());
    // This returns the user volume by itself. Multiplied by the channel's mix volume it would be
    // 0.25.
    EXPECT_FLOAT_EQ(0.5f, gSound->getChannelVolume(0));
    EXPECT_EQ(0.0f, gSound->getChannelFactor(3)) << "a channel outside the table is silent";
}

// Loading a snapshot writes its volumes into the cues, after undoing those of the one before. "B"
// does not mention P0, so P0 goes back to 1 and does not keep the 0.25 from "A".
TEST_F(Mixing, SnapshotsPutCueVolumesInForceOneAtATime)
{
    SSoundDefinitionSource d;
    d.snapshots = { { "A", { { "P0", 0.25f }, { "P1", 0.5f } } }, { "B", { { "P1", 0.75f } } } };
    ASSERT_TRUE(start(d));
    auto volume = [](const char* cue) { return gSoundCache->getCue(gSoundCache->find(cue))->volume; };
    // The lower-case name finds "A": snapshot names are matched without regard to case.
    gSound->loadMixSnapshot("a");
    EXPECT_EQ(0, gSound->getCurrentSnapshot());
    EXPECT_FLOAT_EQ(0.25f, volume("P0"));
    EXPECT_FLOAT_EQ(0.5f, volume("P1"));
    gSound->loadMixSnapshot("B");
    EXPECT_EQ(1, gSound->getCurrentSnapshot());
    EXPECT_FLOAT_EQ(1.0f, volume("P0")) << "A's volumes are gone";
    EXPECT_FLOAT_EQ(0.75f, volume("P1"));
    gSound->loadMixSnapshot("nothing");
    EXPECT_EQ(-1, gSound->getCurrentSnapshot());
    EXPECT_FLOAT_EQ(1.0f, volume("P1")) << "an unknown name restores";
    // A snapshot's volume counts for the instances started after it.
    gSound->loadMixSnapshot("A");
    HSoundInstance h = play("P0");
    // The instance holds its own cueVolume, taken from the cue at the start.
    EXPECT_FLOAT_EQ(0.25f, h.dereference()->cueVolume);
}

// Counts what reaches a device.
class CReverbSpy : public CSoundDevice {
public:
    bool init() override { return true; }
    void kill() override {}
    void process(float) override {}
    void setListenerCount(int) override {}
    void setListenerEnabled(bool, int) override {}
    void setListener(const CVector*, const CVector*, const CMatrix*, int) override {}
    CSampleBuffer* allocateSample(CSampleFormat*, int, bool) override { return nullptr; }
    void releaseSample(CSampleBuffer*) override {}
    // The spy hands out neither voices nor samples, so no cue should be started while it stands in
    // for the device.
    CVoice* allocateVoice(CSampleBuffer*, int) override { return nullptr; }
    void releaseVoice(CVoice*) override {}
    void setReverbParameters(int, const SI3DL2ReverbParameters&) override {}
    // Keeps the presets in order of arrival, so the test can tell a repeated call from a dropped
    // one.
    void setMasterReverb(int preset) override { presets.push_back(preset); }
    void disableBackgroundMusic() override {}
    void enableBackgroundMusic() override {}
    void getMemoryUsage(int*, int*, int*, int*, int*, int*) override {}
    void renderDebug(CDisplayList*) override {}
    std::vector<int> presets;
};

TEST(MasterReverb, OnlyAChangeReachesTheDevice)
{
    // A known preset to start from, set before the spy listens: an earlier
    // test may have left any preset in force.
    gSound->setMasterReverb(0);
    const int start = gSound->getMasterReverb();
    ASSERT_EQ(start, 0);
    CReverbSpy spy;
    // The spy lives on this test's stack, so the real device has to be put back before the test
    // returns. No ASSERT stands in between that could leave early.
    CSoundDevice* real = gSoundDevice;
    gSoundDevice = &spy;
    // 0 is already in force and is dropped, 7 is sent, the second 7 is dropped, then 12 and 0 are
    // sent. That leaves 7, 12, 0.
    for (int type : { start, 7, 7, 12, start })
        gSound->setMasterReverb(type);
    gSoundDevice = real;
    EXPECT_EQ((std::vector<int>{ 7, 12, start }), spy.presets);
}

// The second angle turns about the y axis: a quarter turn takes forward from +z to +x and right
// from +x to -z. The first tips about the x axis: forward goes to -y and right stays. The
// tolerance is needed because the cosine of a float pi/2 is not exactly 0.
TEST_F(Mixing, TheListenersAnglesTurnIt)
{
    ASSERT_TRUE(start(SSoundDefinitionSource()));
    const CVector at(1.0f, 2.0f, 3.0f);
    struct SCase {
        CEulerAngles angles;
        CVector forward, right;
    } const cases[] = {
        { CEulerAngles(0.0f, 0.0f, 0.0f), CVector(0, 0, 1), CVector(1, 0, 0) },
        { CEulerAngles(0.0f, (float)M_PI_2, 0.0f), CVector(1, 0, 0), CVector(0, 0, -1) },
        { CEulerAngles((float)M_PI_2, 0.0f, 0.0f), CVector(0, -1, 0), CVector(1, 0, 0) },
    };
    for (const SCase& c : cases) {
        gSound->setListener(&at, nullptr, &c.angles, 0);
        const CWiiSoundDevice::SListener& l = wiiSoundDevice.getListener(0);
        EXPECT_EQ(at, l.position);
        const CVector f = l.orientation.getBodyZAxisInInertialSpace(), r = l.orientation.getBodyXAxisInInertialSpace();
        EXPECT_NEAR(c.forward.x, f.x, 1e-6f);
        EXPECT_NEAR(c.forward.y, f.y, 1e-6f);
        EXPECT_NEAR(c.forward.z, f.z, 1e-6f);
        EXPECT_NEAR(c.right.x, r.x, 1e-6f);
        EXPECT_NEAR(c.right.z, r.z, 1e-6f);
    }
}

TEST_F(Mixing, TheTimedDuckFallsHoldsAndRises)
{
    ASSERT_TRUE(start(SSoundDefinitionSource()));
    CTimedSoundEffect& e = gTimedSoundEffect;
    e.delay = 1.0f;
    e.fadeInTime = 1.0f;
    e.holdTime = 1.0f;
    e.fadeOutTime = 1.0f;
    e.duckedLevel = 0.2f;
    e.normalLevel = 1.0f;
    // A timer of 0 sets the effect running, and -1 is its idle value. The levels and times are in
    // place before this.
    e.timer = 0.0f;
    for (float& f : e.channelFactors)
        f = 1.0f;
    struct SCase {
        float after, level;
    } const cases[] = { { 0.5f, 1.0f }, { 1.5f, 0.6f }, { 2.5f, 0.2f }, { 3.5f, 0.6f } };
    float t = 0.0f;
    for (const SCase& c : cases) {
        // process takes a time step, while the table holds times since the start, so the
        // difference is passed.
        e.process(c.after - t);
        t = c.after;
        EXPECT_NEAR(c.level, gSound->getChannelVolume(1), 1e-5f) << c.after;
    }
    // Goes from 3.5 to 4.5, past the end at 4.0. The level must stop at normalLevel and not
    // overshoot.
    e.process(1.0f);
    EXPECT_FLOAT_EQ(1.0f, gSound->getChannelVolume(1));
    EXPECT_EQ(-1.0f, e.timer) << "the effect ends idle";
}

} // namespace
