// Cue instances: the instance limit and key-off, pauses of the instance and
// of the engine, fades in and out step by step, key-off's crossfade, the
// drawn variations, the volume's range, instances that stop when their
// voices end (or do not), the speakers a mask picks, and the faults mended:
// a fourth top-level sound, fades of no length.

#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "core/math/mathutil.h"
#include "sound/sound_writer.h"
#include "sound/st_sound_cache.h"
#include "sound/st_sound_engine.h"
#include "sound/st_wiisound.h"
#include "support/sound_support.h"
#include "support/test_support.h"

namespace {

// Wraps the leaves as the children of one node, which a cue takes as a single top-level sound. The
// crossfade flag follows from the time, so a time of 0 makes a plain choice with no handover, as
// for the last sound in the key-off test.
SSoundNodeSource choiceOf(const std::vector<SSoundNodeSource>& leaves, float crossfadeTime = 0.0f)
{
    SSoundNodeSource n;
    n.children = leaves;
    n.crossfade = crossfadeTime > 0.0f;
    n.crossfadeTime = crossfadeTime;
    return n;
}

// SetUp registers the samples, and a test then writes its own definition and starts the engine on
// it. The handles are locals of the test body, so they are destroyed before the rig is.
class Instances : public testing::Test {
protected:
    void SetUp() override
    {
        // Samples run at 32000 a second here: "one" lasts one second and "three" three. "long"
        // loops, so its voices do not end under the tests of pauses and fades.
        rig.addSilentSampleFile("one", 32000);
        rig.addSilentSampleFile("three", 96000);
        rig.addSilentSampleFile("long", 320000, true);
    }
    bool start(const std::vector<SSoundCueSource>& cues) { return rig.startEngine(writeSoundDefinition(cues)); }
    // A failed lookup is recorded without ending the test, and the empty handle is still returned,
    // so the checks that follow fail as well.
    static HSound cached(const char* name)
    {
        HSound h;
        EXPECT_TRUE(h.cache(name, false)) << name;
        return h;
    }
    // Null as the second argument sets no name filter, and the 0 is the speaker mask. Tests that
    // need either of these call start themselves.
    static HSoundInstance play(const HSound& h, bool paused = false)
    {
        return h.start(nullptr, nullptr, 0, false, 0.0f, paused);
    }
    // Drives the engine with a chosen time step in place of the rig's frames, so that a fade's
    // progress can be worked out exactly: 0.25 has an exact binary form.
    static void steps(int n, float dt)
    {
        for (int i = 0; i < n; i++)
            gSound->process(dt);
    }
    CSoundRig rig;
};

// The cue keeps the default limit, under which one playing instance refuses the next. No engine
// step runs between the key-off and the last two checks, so the one-second fade cannot have run
// out by then.
TEST_F(Instances, TheLimitCountsInstancesNotKeyedOff)
{
    SSoundCueSource cue = cueOf("Once", { sampleLeaf("long", 0, true) });
    cue.fadeOutTime = 1.0f;
    ASSERT_TRUE(start({ cue }));
    HSound once = cached("Once");
    HSoundInstance first = play(once);
    ASSERT_TRUE(first);
    EXPECT_FALSE(play(once)) << "a second while the first plays";
    ASSERT_TRUE(first.keyOff());
    EXPECT_TRUE(first) << "a keyed-off instance fades out";
    EXPECT_TRUE(play(once)) << "and counts no more against the limit";
}

// An instance has two pause flags, one for itself and one for the engine. The instance started
// before the pause has neither after the resume. The one started during it is left with its own
// flag, which the engine's resume does not clear, so it needs its own pause(false).
TEST_F(Instances, AStartWhileTheEngineIsPausedStaysPausedAfterItResumes)
{
    SSoundCueSource cue = cueOf("Loop", { sampleLeaf("long", 0, true) });
    // Both instances of the cue are alive at the same time, which the default limit would refuse.
    cue.maxInstances = 2;
    ASSERT_TRUE(start({ cue }));
    HSound loop = cached("Loop");
    HSoundInstance before = play(loop);
    gSound->pause(true, false);
    HSoundInstance during = play(loop);
    gSound->pause(false, false);
    ASSERT_TRUE(before);
    ASSERT_TRUE(during);
    // The raw pointers are taken after both handles have been asserted, and they are good for as
    // long as the instances live.
    const CSoundCueInstance* a = before.dereference();
    const CSoundCueInstance* b = during.dereference();
    EXPECT_EQ(0u, a->flags & (CSoundCueInstance::eFlagPaused | CSoundCueInstance::eFlagEnginePaused));
    EXPECT_TRUE(b->flags & CSoundCueInstance::eFlagPaused) << "its own pause stays";
    // The voice is checked as well as the flag, because it is the voice's state that holds the
    // sound back.
    EXPECT_TRUE(b->voices[0].voice->getState() & CVoice::eStatePaused);
    EXPECT_FALSE(a->voices[0].voice->getState() & CVoice::eStatePaused);
    // Unpausing reaches the voice within the call: no step is run before the check.
    during.pause(false);
    EXPECT_FALSE(b->voices[0].voice->getState() & CVoice::eStatePaused);
}

// Three cues share one looping sample and differ in their fade times alone, so a volume change or
// an ending comes from the fade and not from the sample.
TEST_F(Instances, FadesRunStepByStep)
{
    SSoundCueSource fadeIn = cueOf("FadeIn", { sampleLeaf("long", 0, true) });
    fadeIn.fadeInTime = 2.0f;
    SSoundCueSource fadeOut = cueOf("FadeOut", { sampleLeaf("long", 0, true) });
    fadeOut.fadeOutTime = 1.0f;
    SSoundCueSource none = cueOf("None", { sampleLeaf("long", 0, true) });
    ASSERT_TRUE(start({ fadeIn, fadeOut, none }));

    HSoundInstance in = play(cached("FadeIn"));
    const CSoundCueInstance* i = in.dereference();
    EXPECT_EQ(0.0f, i->volume) << "silent from the start";
    // A step sets the volume from the time elapsed before it. Step 1 gives 0 / 2 = 0, step 2 gives
    // 0.25 / 2 = 0.125, and step 9 gives 2 / 2 = 1.
    const float expected[] = { 0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f };
    for (int step = 0; step < 9; step++) {
        steps(1, 0.25f);
        EXPECT_FLOAT_EQ(expected[step], i->volume) << "after step " << step + 1;
        // A negative fadeInElapsed means that no fade-in is running. The loop counts from 0, so
        // step < 8 covers the first eight steps, and the ninth has to clear it.
        EXPECT_EQ(step < 8, i->fadeInElapsed >= 0.0f) << "the fade ends in step 9, not before";
    }

    HSoundInstance out = play(cached("FadeOut"));
    // With false the stop honours the cue's fade-out; the other tests pass true to free an
    // instance at once. The handle stays valid while eFlagStopping is set.
    ASSERT_TRUE(out.stop(false));
    // Four steps of 0.25 add up to the whole second, yet the instance is still there after the
    // fourth. The step after it finds the fade complete and frees the instance.
    for (int step = 1; step <= 4; step++) {
        steps(1, 0.25f);
        ASSERT_TRUE(out) << "still fading after step " << step;
        EXPECT_TRUE(out.dereference()->flags & CSoundCueInstance::eFlagStopping);
    }
    steps(1, 0.25f);
    EXPECT_FALSE(out) << "freed in the fifth step";

    HSoundInstance plain = play(cached("None"));
    plain.stop(false);
    EXPECT_FALSE(plain) << "no fade-out time: at once";
}

TEST_F(Instances, KeyOffCrossfadesIntoTheLastSound)
{
    // The expected fade fits what remains of the three-second sample after crossfadeTime: 3.0 -
    // 2.8 = 0.2, while 3.5 lies past the end and leaves 0. With 1.0 two seconds remain but the
    // fade is 0.5, so the remainder is not taken whole.
    struct SCase {
        float crossfadeTime, fade;
    } const cases[] = { { 2.8f, 0.2f }, { 1.0f, 0.5f }, { 3.5f, 0.0f } };
    std::vector<SSoundCueSource> cues;
    for (int c = 0; c < 3; c++) {
        SSoundCueSource cue;
        cue.name = "Key" + std::to_string(c);
        // The order matters: key-off goes to the last sound in the list. Voice 0 belongs to the
        // first sound, which fades out, and voice 1 to the last, which fades in.
        cue.sounds = { choiceOf({ sampleLeaf("three", 0) }, cases[c].crossfadeTime), choiceOf({ sampleLeaf("one") }) };
        cues.push_back(cue);
    }
    ASSERT_TRUE(start(cues));
    for (int c = 0; c < 3; c++) {
        // The temporary string lives until the end of the full expression, so its c_str() is still
        // valid inside cached.
        HSoundInstance h = play(cached(("Key" + std::to_string(c)).c_str()));
        ASSERT_TRUE(h);
        ASSERT_TRUE(h.keyOff());
        const CSoundCueInstance* i = h.dereference();
        // Both sides are read before a step has run. They must share one duration and both start
        // from 0, or the two fades would drift apart.
        EXPECT_FLOAT_EQ(cases[c].fade, i->voices[0].fadeDuration) << cases[c].crossfadeTime;
        EXPECT_EQ(0.0f, i->voices[0].fadeOutElapsed);
        ASSERT_TRUE(i->voices[1].voice) << "the last sound plays";
        EXPECT_FLOAT_EQ(cases[c].fade, i->voices[1].fadeDuration);
        EXPECT_EQ(0.0f, i->voices[1].fadeInElapsed);
        // One step of 0.1 is shorter than the fades of 0.2 and 0.5, so the case without length is
        // the one that must be over after it.
        steps(1, 0.1f);
        if (cases[c].fade == 0.0f) {
            // A fade of no length ends at once: out gone, in whole.
            EXPECT_FALSE(i->voices[0].voice);
            EXPECT_EQ(1.0f, i->voices[1].gain);
        }
        h.stop(true);
    }
}

TEST_F(Instances, AFourthTopLevelSoundIsRefused)
{
    // Four sounds of a second, each handing over to the next half way.
    SSoundCueSource four;
    four.name = "Four";
    for (int s = 0; s < 4; s++)
        four.sounds.push_back(choiceOf({ sampleLeaf("one") }, 0.5f));
    ASSERT_TRUE(start({ four }));
    HSound cue = cached("Four");
    HSoundInstance crossfading = play(cue);
    // The handovers fall at 0.5, 1.0 and 1.5 seconds. 110 frames at 60 a second are about 1.8
    // seconds, enough to reach the third handover, which asks for the fourth sound.
    std::string said = captureReport([&] { rig.frames(110); });
    // The message counts sounds from 0, so '3' is the fourth.
    EXPECT_NE(std::string::npos, said.find("Can not play sound '3' for cue 'Four', an instance plays at most 3 sounds\n"))
        << said;
    crossfading.stop(true);
    // Key-off asks for the last sound, the fourth.
    HSoundInstance keyed = play(cue);
    said = captureReport([&] { EXPECT_TRUE(keyed.keyOff()); });
    EXPECT_NE(std::string::npos, said.find("Can not play sound '3' for cue 'Four', an instance plays at most 3 sounds\n"))
        << said;
    // The refused sound must not end up in the last of the three slots. Key-off came right after
    // the start, so nothing else has used that slot.
    EXPECT_FALSE(keyed.dereference()->voices[2].voice);
}

TEST_F(Instances, PitchVariationDrawsWithinItsOctaves)
{
    SSoundCueSource varied = cueOf("Varied", { sampleLeaf("one") });
    varied.pitchVariation = 1.0f;
    varied.volumeVariation = 0.5f;
    varied.maxInstances = 256;
    ASSERT_TRUE(start({ varied }));
    HSound h = cached("Varied");
    // A fixed seed makes the 200 draws repeatable. Without it the two checks on how far the draws
    // reach could pass in one run and fail in the next.
    gRandomNumber = 12345;
    // Both start outside the range of 0.5 to 2, so the first draw replaces them.
    float lowest = 10.0f, highest = 0.0f;
    for (int n = 0; n < 200; n++) {
        HSoundInstance i = play(h);
        ASSERT_TRUE(i);
        const float p = i.dereference()->pitchFactor, v = i.dereference()->volumeFactor;
        EXPECT_GE(p, 0.5f);
        EXPECT_LE(p, 2.0f);
        EXPECT_GT(v, 0.5f);
        EXPECT_LE(v, 1.0f);
        lowest = fminf(lowest, p);
        highest = fmaxf(highest, p);
        i.stop(true);
    }
    EXPECT_LT(lowest, 0.55f) << "the draws reach down an octave";
    EXPECT_GT(highest, 1.9f) << "and up one";
}

// setVolume holds its argument to the range 0 to 4: 6 is stored as 4, -1 as 0, and 0.5 unchanged.
// The stored value is a limit or the argument itself, so an exact comparison will do.
TEST_F(Instances, TheVolumeStaysWithinNothingAndFour)
{
    ASSERT_TRUE(start({ cueOf("Loop", { sampleLeaf("long", 0, true) }) }));
    HSoundInstance h = play(cached("Loop"));
    struct SCase {
        float set, stored;
    } const cases[] = { { 6.0f, 4.0f }, { -1.0f, 0.0f }, { 0.5f, 0.5f } };
    for (const SCase& c : cases) {
        h.setVolume(c.set);
        EXPECT_EQ(c.stored, h.dereference()->volume) << c.set;
    }
}

TEST_F(Instances, AnInstanceEndsWithItsVoicesWhenItsCueSaysSo)
{
    SSoundCueSource stops = cueOf("Stops", { sampleLeaf("one") });
    SSoundCueSource stays = cueOf("Stays", { sampleLeaf("one") });
    // With the flag off, the instance outlives its voice: the handle stays valid, isPlaying()
    // turns false, and the slot is held until someone stops the instance.
    stays.stopWhenVoicesEnd = false;
    ASSERT_TRUE(start({ stops, stays }));
    HSound stayCue = cached("Stays");
    HSoundInstance a = play(cached("Stops")), b = play(stayCue);
    // 70 frames at 60 a second are about 1.17 seconds, past the end of the one-second sample.
    rig.frames(70);   // the one-second sample ends
    EXPECT_FALSE(a);
    ASSERT_TRUE(b) << "the slot stays";
    EXPECT_FALSE(b.isPlaying());
    EXPECT_FALSE(play(stayCue)) << "and counts against the limit";
    // No fade-out time is set, so this frees the slot within the call and the next start is
    // accepted.
    b.stop(false);
    EXPECT_TRUE(play(stayCue));
}

// In these cases 2, 4 and 16 select remotes 1, 2 and 4. A mask of 0 plays on the TV, and so does 4
// | 16. Adding 32, as in 2 | 32, leaves the TV out.
TEST_F(Instances, TheSpeakerMaskPicksTheOutputs)
{
    ASSERT_TRUE(start({ cueOf("Loop", { sampleLeaf("long", 0, true) }) }));
    HSound h = cached("Loop");
    struct SCase {
        int mask;
        bool remotes[4], tv;
    } const cases[] = {
        { 0, { false, false, false, false }, true },
        { 2 | 32, { true, false, false, false }, false },
        { 4 | 16, { false, true, false, true }, true },
    };
    for (const SCase& c : cases) {
        HSoundInstance i = h.start(nullptr, nullptr, c.mask, false, 0.0f, false);
        ASSERT_TRUE(i);
        // A frame is run before the parameter block is read, so that the started voice's mix has
        // been written to it.
        rig.frame();
        // The cast is unchecked and relies on the voice having come from the Wii device.
        const AXVPB* ax = ((CWiiVoice*)i.dereference()->voices[0].voice)->getAxVoice();
        // The remote volumes are read as a run of u16 that starts at vMain0, taking every second
        // one: remote 1 at index 0, remote 2 at 2, remote 4 at 6. A change to the struct's layout
        // would break this.
        const u16* rmt = &ax->rmtMix.vMain0;
        for (int r = 0; r < 4; r++)
            EXPECT_EQ(c.remotes[r] ? 0x8000 : 0, rmt[2 * r]) << c.mask << " remote " << r + 1;
        EXPECT_EQ(c.tv, ax->mix.vL != 0) << c.mask;
        i.stop(true);
    }
}

TEST_F(Instances, ThePickAvoidsTheLastChoiceAndFollowsTheFilter)
{
    rig.addSilentSampleFile("en_a", 14000);
    rig.addSilentSampleFile("en_b", 14000);
    rig.addSilentSampleFile("fr_c", 14000);
    // The leaf order gives the sample indexes: en_a is 0, en_b is 1 and fr_c is 2, the value the
    // filtered picks must return.
    SSoundCueSource pick = cueOf("Pick", { sampleLeaf("en_a"), sampleLeaf("en_b"), sampleLeaf("fr_c") });
    pick.maxInstances = 4;
    ASSERT_TRUE(start({ pick }));
    HSound h = cached("Pick");
    // No sample has index -1, so the first pick cannot match it. Twenty picks make nineteen pairs,
    // and an even, unguarded pick out of three would get through those without a repeat about once
    // in 2200 runs.
    int last = -1;
    for (int n = 0; n < 20; n++) {
        HSoundInstance i = h.start(nullptr, nullptr, 0, false, 0.0f, false);
        const int chosen = i.dereference()->voices[0].sampleIndex;
        EXPECT_NE(last, chosen) << "never the same twice in a row";
        last = chosen;
        i.stop(true);
    }
    for (int n = 0; n < 10; n++) {
        // "FR_" matches "fr_c", so the filter ignores case. It leaves a single candidate, and
        // avoiding the last choice must then give way or the second round would find nothing to
        // play.
        HSoundInstance i = h.start(nullptr, "FR_", 0, false, 0.0f, false);
        ASSERT_TRUE(i) << "the only match is picked even after itself";
        EXPECT_EQ(2, i.dereference()->voices[0].sampleIndex);
        i.stop(true);
    }
    // A filter that matches no leaf gives an empty handle and a report. It does not fall back to
    // the unfiltered choice.
    const std::string said = captureReport([&] { EXPECT_FALSE(h.start(nullptr, "de_", 0, false, 0.0f, false)); });
    EXPECT_NE(std::string::npos, said.find("Can not select sample from sound '0' for cue 'Pick'\n")) << said;
}

} // namespace
