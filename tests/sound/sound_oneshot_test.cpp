// Which cues end by themselves: a cue is a one-shot when every top-level
// sound is, a sample leaf when it does not loop, any other sound when all its
// children are; the engine's voices of other cues play until they are let go.

#include <gtest/gtest.h>

#include "sound/sound_cache.h"
#include "sound/sound_engine.h"
#include "sound/sound_handle.h"

namespace {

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
    for (const SCase& c : cases) {
        CSoundCue cue;
        for (CSound* s : c.sounds)
            cue.sounds.add(s);
        EXPECT_EQ(c.oneshot, cue.isOneshot()) << c.what;
    }
}

TEST(SoundOneshot, AVoiceOfALoopingCuePlaysUntilItIsLetGo)
{
    gSound->removeAllCues();
    ASSERT_GE(gSound->addCue("Loop_Hum", 0.0f, 0.0f, false), 0);
    HSound hum;
    ASSERT_TRUE(hum.cache("loop_hum", false));
    EXPECT_FALSE(hum.isOneshot());
    HSoundInstance voice = hum.start(CVector(1.0f, 2.0f, 3.0f), nullptr, nullptr, 0, 0.0f, false);
    gSound->process(0.0f);
    ASSERT_TRUE(voice) << "no length ends a looping cue";
    EXPECT_TRUE(gSound->getVoicePosition(voice.getSlot()) == CVector(1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(voice.keyOff());
    EXPECT_FALSE(voice);
    EXPECT_FALSE(voice.keyOff()) << "a stale handle";
    EXPECT_FALSE(voice.setPosition(CVector(0.0f, 0.0f, 0.0f)));
    EXPECT_FALSE(HSound().isOneshot());
    gSound->removeAllCues();
}

}   // namespace
