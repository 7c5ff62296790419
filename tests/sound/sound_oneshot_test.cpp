// Which cues end by themselves: a cue is a one-shot when every top-level
// sound is, a sample leaf when it does not loop, any other sound when all its
// children are; the engine's voices of other cues play until they are let go.

#include <gtest/gtest.h>

#include "sound/st_sound_cache.h"
#include "sound/st_sound_engine.h"
#include "sound/st_sound_handles.h"
#include "sound/st_sound_instance.h"
#include "support/sound_support.h"
#include "core/math/vector.h"

namespace {

// Builds small trees of sounds with leaf and group and asks each cue about them directly, with no
// engine running. A second test then plays a looping cue through a CSoundRig, where time passes by
// whole frames, and follows one instance handle from its start through key-off until it is stale.
// The sounds are plain heap objects, handed by pointer into a group's children or a cue's
// top-level list.
CSound* leaf(bool loop)
{
    CSound* s = new CSound;
    s->kind = CSound::eKindSample;
    s->loop = loop;
    return s;
}

CSound* group(int kind, std::initializer_list<CSound*> children)
{
    CSound* s = new CSound;
    s->kind = kind;
    for (CSound* c : children)
        s->children.add(c);
    return s;
}

TEST(SoundOneshot, ACueEndsByItselfWhenNoSoundOfItLoops)
{
    struct SCase {
        const char* what;
        std::initializer_list<CSound*> sounds;
        bool oneshot;
    } const cases[] = {
        { "no sounds", {}, true },
        { "a plain sample", { leaf(false) }, true },
        { "a looping sample", { leaf(true) }, false },
        { "a sequence ending in a loop", { group(CSound::eKindSequence, { leaf(false), leaf(true) }) }, false },
        { "a random pick of plain samples", { group(CSound::eKindRandom, { leaf(false), leaf(false) }) }, true },
        { "an empty group", { group(CSound::eKindRandom, {}) }, true },
        { "a second top-level sound that loops", { leaf(false), group(CSound::eKindSequence, { leaf(true) }) },
          false },
    };
    // Each case gets a cue of its own, so no sounds carry over. An empty list counts as one-shot
    // because nothing in it loops.
    for (const SCase& c : cases) {
        CSoundCue cue;
        for (CSound* s : c.sounds)
            cue.sounds.add(s);
        EXPECT_EQ(c.oneshot, cue.isOneshot()) << c.what;
    }
}

TEST(SoundOneshot, AnInstanceOfALoopingCuePlaysUntilItIsLetGo)
{
    CSoundRig rig;
    rig.addSilentSampleFile("hum", 3200, true);
    SSoundCueSource source = cueOf("Loop_Hum", { sampleLeaf("hum", 0, true) });
    source.is3D = true;
    ASSERT_TRUE(rig.startEngine(writeSoundDefinition({ source })));
    HSound hum;
    // The definition spells the cue Loop_Hum, so the lookup must ignore case.
    ASSERT_TRUE(hum.cache("loop_hum", false));
    EXPECT_FALSE(hum.isOneshot());
    HSoundInstance instance = hum.start(CVector(1.0f, 2.0f, 3.0f), nullptr, nullptr, 0, 0.0f, false);
    // One second of frames takes the tenth-of-a-second loop round about ten times, so an instance
    // that ended with its sample would be gone by now.
    rig.frames(CSoundRig::kFrameHz);
    ASSERT_TRUE(instance) << "a second of a tenth-of-a-second loop ends nothing";
    EXPECT_TRUE(instance.dereference()->position == CVector(1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(instance.keyOff());
    rig.frames(CSoundRig::kFrameHz);
    EXPECT_FALSE(instance) << "let go, it ends after its fade";
    EXPECT_FALSE(instance.keyOff()) << "a stale handle";
    EXPECT_FALSE(instance.setPosition(CVector(0.0f, 0.0f, 0.0f)));
    // A handle with no cue answers false, unlike a cue with no sounds, which answers true above.
    EXPECT_FALSE(HSound().isOneshot());
}

}   // namespace
