// Emitters: how each type keeps its glow, effect and sound going frame by
// frame, the flickering glow colour, what "kill" and "release" leave
// running, and what their set-up and level text take.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "actor_kinds_support.h"
#include "actors/emitter.h"
#include "core/io/woxstream_memory.h"
#include "core/math/mathutil.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "discbuild/effect_build.h"
#include "effects/vizarovev.h"
#include "effects/vizarovev_effect.h"
#include "render/render_hooks.h"
#include "render/resources/texture_cache.h"
#include "render/scene/dynamic_light_queue.h"
#include "sound/st_sound_instance.h"
#include "support/disc_support.h"
#include "support/material_support.h"
#include "support/sound_support.h"
#include "support/test_support.h"

namespace {

// The step handed to process in these tests. The 0.09 s case below relies on it: two steps make
// 0.067 s and three make 0.1 s, so such a one-shot runs out in its third frame.
const float kFrame = 1.0f / 30.0f;

// An effect of one frame and nothing else.
std::string plainEffectFile()
{
    // The effect is built from text by the disc builder, not kept here as bytes. A failed build is
    // recorded as a test failure, but the function still returns whatever the builder left.
    std::vector<u8> file;
    std::string error;
    EXPECT_TRUE(buildEffectFile("<frames>\n<Placement>\ntype = effect\n</Placement>\n</frames>\n", file, error))
        << error;
    // Copied by range, so zero bytes inside the binary file don't cut the string short.
    return std::string(file.begin(), file.end());
}

void addLightTextures(CScopedDiscRoot& disc)
{
    // Both checker colours are the same, so the picture is plain and one texture can serve for the
    // spot and the falloff.
    const std::string texture = textureFileBytes(3, 8, 8, checkerPicture(8, 8, 8, 0xFFFFFFFF, 0xFFFFFFFF));
    disc.addFile("art/lights/default_spot.tex", texture);
    disc.addFile("art/lights/default_omni_falloff.tex", texture);
}

// The effect "Flame" and the glow's light textures on a test disc.
class EmitterTest : public testing::Test {
protected:
    void SetUp() override
    {
        initTexture(768);
        disc.addFile("fx/Flame.zfb", plainEffectFile());
        addLightTextures(disc);
        gVizarovev->init();
        // The light queue and the random number are globals that outlive a test. Emptying the one
        // and fixing the other keeps an earlier test from changing the counts or the flicker seen
        // here.
        gDynamicLightQueue->count = 0;
        gRandomNumber = 777;
    }
    void TearDown() override
    {
        // The emitters still hold effect handles, so they are destroyed while the effect system is
        // up; the rest is then taken down in the reverse order of SetUp.
        emitters.clear();
        gDynamicLightQueue->count = 0;
        gVizarovev->kill();
        killTexture();
    }
    // An emitter of the type with the effect and a glow of radius 3, set up.
    CEmitter* make(int type, float minEmit = 0, float maxEmit = 0, float minWait = 0, float maxWait = 0)
    {
        // The fixture owns the emitter. The vector holds pointers, so an emitter returned earlier
        // stays where it is when the vector grows, until TearDown clears it.
        emitters.push_back(std::make_unique<CEmitter>());
        CEmitter* e = emitters.back().get();
        e->type = type;
        e->fxName = "Flame";
        e->addGlow = 1;
        e->glowRadius = 3.0f;
        e->minEmitTime = minEmit;
        e->maxEmitTime = maxEmit;
        e->minWaitTime = minWait;
        e->maxWaitTime = maxWait;
        DynamicString error;
        CStrList warnings;
        // The fields must be filled in before this call, which looks up the effect and the glow's
        // textures. A failure is only recorded, and the caller still gets the emitter.
        EXPECT_TRUE(e->setup(error, warnings)) << (const char*)error;
        return e;
    }
    // One frame: the light queue emptied as the game does, the emitter
    // processed; whether it queued its glow.
    static bool frame(CEmitter& e)
    {
        // Without this the lights of successive frames would add up, and a second glowing frame
        // would count 2 and be reported as dark.
        gDynamicLightQueue->count = 0;
        e.process(kFrame);
        return gDynamicLightQueue->count == 1;
    }

    CScopedDiscRoot disc;
    std::vector<std::unique_ptr<CEmitter>> emitters;
};

TEST_F(EmitterTest, EachTypeGlowsAndKeepsItsEffectInItsOwnRhythm)
{
    const struct {
        const char* what;
        int type;
        float maxEmit;
        std::vector<bool> glows;   // frame by frame
        std::vector<bool> effect;  // a handle held after the frame
    } cases[] = {
        // One frame of glow and one start, then nothing until started again.
        { "one-shot without an emit time", CEmitter::eOneShot, 0, { 1, 0, 0, 0, 0 }, { 1, 1, 1, 1, 1 } },
        // The first emit time is the maximum: 0.09 s, two frames; then it
        // switches itself off and its effect plays out on its own.
        { "one-shot for 0.09 s", CEmitter::eOneShot, 0.09f, { 1, 1, 0, 0, 0 }, { 1, 1, 0, 0, 0 } },
        // Emit and wait phases of no length: every other frame, from the second.
        { "cycle without times", CEmitter::eCycle, 0, { 0, 1, 0, 1, 0, 1 }, { 0, 1, 0, 1, 0, 1 } },
        { "continuous", CEmitter::eContinuous, 0, { 1, 1, 1, 1 }, { 1, 1, 1, 1 } },
    };
    for (const auto& c : cases) {
        // Only the maximum emit time varies; the minimum and both waits stay 0. The 0.09 row
        // therefore also shows that the first emit phase doesn't pick a random length between 0
        // and the maximum.
        CEmitter* e = make(c.type, 0, c.maxEmit);
        int firstHandle = 0;
        // The glow list sets the number of frames, so the effect list of a row must be at least as
        // long.
        for (size_t i = 0; i < c.glows.size(); i++) {
            EXPECT_EQ(c.glows[i], frame(*e)) << c.what << " frame " << i;
            EXPECT_EQ(c.effect[i], e->getEffectHandle() != 0) << c.what << " frame " << i;
            // The first handle that isn't 0 is kept, whichever frame it comes in, since a cycle
            // has none after its first frame.
            if (!firstHandle)
                firstHandle = e->getEffectHandle();
            // A cycle drops its handle between emit phases, so only the other two types are held
            // to a single start.
            if (c.type != CEmitter::eCycle && e->getEffectHandle()) {
                EXPECT_EQ(firstHandle, e->getEffectHandle()) << c.what << ": started once";
            }
        }
    }
}

TEST_F(EmitterTest, TheFlickeringGlowKeepsEachChannelBetweenTheColoursAtFullAlpha)
{
    // The rows are chosen so that the random step can't change the result. With start 0xC0 above
    // end 0x40, a channel at 0x00 is raised to the start and left there, not then lowered to the
    // end, while one at 0xFF is brought down to the end. The inputs have alpha 0 and the results
    // 0xFF.
    const struct {
        const char* what;
        u32 start, end, current;
        int amount;
        u32 expected;
    } cases[] = {
        { "equal colours pin it", 0x00336699, 0x00336699, 0x00FF0000, 50, 0xFF336699 },
        { "start above end, from below the start", 0x00C0C0C0, 0x00404040, 0x00000000, 10, 0xFFC0C0C0 },
        { "start above end, from above the start", 0x00C0C0C0, 0x00404040, 0x00FFFFFF, 10, 0xFF404040 },
        { "no room to move", 0x00102030, 0x00FFFFFF, 0x00102030, 0, 0xFF102030 },
    };
    for (const auto& c : cases) {
        CEmitter* e = make(CEmitter::eContinuous);
        e->shouldFlicker = 1;
        e->startColor = c.start;
        e->endColor = c.end;
        e->currentColor = c.current;
        e->flickerAmount = c.amount;
        ASSERT_TRUE(frame(*e)) << c.what;
        EXPECT_EQ(c.expected, e->currentColor) << c.what;
        // The light queued in a frame carries the colour worked out in that same frame, not the
        // one before.
        EXPECT_EQ(c.expected, gDynamicLightQueue->lights[0].colour) << c.what;
        EXPECT_EQ(3.0f, gDynamicLightQueue->lights[0].range);
        EXPECT_TRUE(gDynamicLightQueue->lights[0].position == e->getPos());
    }
    // Unpinned, the channels wander within the range.
    CEmitter* e = make(CEmitter::eContinuous);
    // The flicker amount is left as the constructor set it, and the channels start at 0x80, midway
    // between 0x40 and 0xC0.
    e->shouldFlicker = 1;
    e->startColor = 0x00404040;
    e->endColor = 0x00C0C0C0;
    e->currentColor = 0x00808080;
    for (int i = 0; i < 100; i++) {
        ASSERT_TRUE(frame(*e));
        // Shifts 0, 8 and 16 pick the three colour channels. Alpha, at shift 24, is left out
        // because it stays at 0xFF, outside the range.
        for (int shift = 0; shift <= 16; shift += 8) {
            const int v = (int)(e->currentColor >> shift & 0xFF);
            EXPECT_GE(v, 0x40);
            EXPECT_LE(v, 0xC0);
        }
    }
}

TEST_F(EmitterTest, KillLeavesAOneShotsEffectPlayingAndEndsTheOthers)
{
    const struct {
        int type;
        bool playsOn;
    } cases[] = {
        { CEmitter::eOneShot, true },
        { CEmitter::eCycle, false },
        { CEmitter::eContinuous, false },
    };
    for (const auto& c : cases) {
        // An emit time of one second keeps the emitter from running out by itself before it is
        // switched off.
        CEmitter* e = make(c.type, 1.0f, 1.0f);
        e->activate(true);
        // The number is copied now because switching off clears the emitter's own handle for each
        // type. Afterwards only the effect system can tell an effect that plays on from one that
        // was ended.
        const int effect = e->getEffectHandle();
        ASSERT_NE(0, effect);
        EXPECT_TRUE(gFx->isEffectActive(effect));
        e->activate(false);
        EXPECT_EQ(0, e->getEffectHandle()) << c.type;
        EXPECT_EQ(c.playsOn, gFx->isEffectActive(effect) != 0) << c.type;
        EXPECT_FALSE(e->isEmittingState());
        EXPECT_FALSE(frame(*e)) << "off until started again";
    }
    // "release" lets a lasting effect finish instead.
    CEmitter* e = make(CEmitter::eContinuous);
    // A continuous emitter needs no activate call: its first processed frame starts the effect.
    frame(*e);
    const int effect = e->getEffectHandle();
    e->release();
    EXPECT_EQ(0, e->getEffectHandle());
    EXPECT_TRUE(gFx->isEffectActive(effect));
}

TEST_F(EmitterTest, AContinuousEmitterRestartsAnEffectThatEnded)
{
    CEmitter* e = make(CEmitter::eContinuous);
    frame(*e);
    const int first = e->getEffectHandle();
    // The effect is ended behind the emitter's back, so its handle goes stale. The next frame has
    // to notice that and start a new effect under another handle.
    gFx->killEffect(first);
    frame(*e);
    EXPECT_NE(0, e->getEffectHandle());
    EXPECT_NE(first, e->getEffectHandle());
    EXPECT_TRUE(gFx->isEffectActive(e->getEffectHandle()));
    // Moved, the effect goes with it.
    const CVector to(4, 5, 6);
    // No frame is processed before the check, so setPos itself must move the running effect.
    e->setPos(&to, nullptr);
    EXPECT_TRUE(gVizarovev->getInstance(e->getEffectHandle())->position == to);
}

TEST_F(EmitterTest, AnEffectOrGlowTexturesMissingFailTheSetUp)
{
    const struct {
        const char* effect;
        bool glow;
        bool ok;
    } cases[] = {
        { "Flame", true, true },
        { "", true, true },
        { "Missing", false, false },
    };
    for (const auto& c : cases) {
        CEmitter e;
        e.fxName = c.effect;
        // The failing row asks for no glow, so its error can only come from the effect.
        e.addGlow = c.glow;
        DynamicString error;
        CStrList warnings;
        EXPECT_EQ(c.ok, e.setup(error, warnings)) << c.effect;
        EXPECT_EQ(c.ok, error.isEmpty()) << (const char*)error;
        // The box reaching half a unit from the emitter is checked only where the set-up succeeds.
        EXPECT_TRUE(e.getBoundingBox().max == CVector(0.5f, 0.5f, 0.5f) || !c.ok);
    }
}

TEST(EmitterGlow, AGlowNeedsTheLightTexturesOnTheDisc)
{
    // The fixture isn't used here because it puts the light textures on the disc from the start.
    CScopedDiscRoot disc;
    initTexture(768);
    CEmitter e;
    e.addGlow = 1;
    DynamicString error;
    CStrList warnings;
    EXPECT_FALSE(e.setup(error, warnings));
    EXPECT_NE(nullptr, strstr(error, "default_spot")) << (const char*)error;
    // The same emitter is set up again, so neither it nor the texture cache may hold on to the
    // earlier failure.
    addLightTextures(disc);
    error.empty();
    EXPECT_TRUE(e.setup(error, warnings)) << (const char*)error;
    killTexture();
}

TEST(EmitterText, TheSoundIsNamedByWavNameOrSoundName)
{
    registerActorKinds();
    const struct {
        const char* key;
        const char* value;
    } lines[] = {
        { "wavName", "\"SFX/Crackle\"" },
        { "WAVNAME", "SFX/Crackle" },
        { "soundName", "SFX/Crackle" },
    };
    for (const auto& l : lines) {
        CEmitter e;
        DynamicString error;
        // The stream gets the characters without their terminating zero, so the value has to end
        // where the stream does. The rows show that quotes are dropped and that the case of the
        // key doesn't matter.
        CInStreamMemory in(l.value, (int)strlen(l.value));
        ASSERT_TRUE(e.readPropertyText(l.key, in, error)) << l.key;
        EXPECT_STREQ("SFX/Crackle", e.soundName) << l.key;
    }
}

// A looping cue: started by the lasting emitter, moved with it, faded by
// "kill"; a one-shot follows its emitter by itself.
TEST(EmitterSound, TheCuePlaysWhileTheEmitterIsOnAndFadesWhenKilled)
{
    CSoundRig rig;
    rig.addSilentSampleFile("crackle", 3200, true);
    SSoundCueSource source = cueOf("SFX_Crackle", { sampleLeaf("crackle", 0, true) });
    source.is3D = true;
    ASSERT_TRUE(rig.startEngine(writeSoundDefinition({ source })));
    CEmitter e;
    e.soundName = "SFX_Crackle";
    e.overrideSoundMinMaxDist = 1;
    e.soundMinDist = 2.0f;
    e.soundMaxDist = 20.0f;
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(e.setup(error, warnings)) << (const char*)error;
    e.process(kFrame);
    // This handle is the test's own copy, so the sound can still be asked about after the emitter
    // has let go of it.
    HSoundInstance playing = e.getSoundInstance();
    ASSERT_TRUE(playing.isActive());
    const CVector to(3, 1, 2);
    e.setPos(&to, nullptr);
    // Unlike the effect's position, the sound's is checked only after another processed frame.
    e.process(kFrame);
    EXPECT_TRUE(playing.dereference()->position == to);
    rig.frames(CSoundRig::kFrameHz / 2);
    EXPECT_TRUE(playing.isActive()) << "a looping cue keeps playing";
    e.activate(false);
    // The cue fades and doesn't stop at once, so the engine gets a full second of frames before
    // the check.
    rig.frames(CSoundRig::kFrameHz);
    EXPECT_FALSE(playing.isActive()) << "faded out";
    // An unknown cue is only reported.
    CEmitter quiet;
    quiet.soundName = "SFX_Nothing";
    // A missing cue doesn't fail the set-up, whereas a missing effect does.
    EXPECT_TRUE(quiet.setup(error, warnings));
}

}   // namespace
