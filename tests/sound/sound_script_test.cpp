// The scripts' sound functions: starts by name (a cue whose samples were
// never cached cannot play), the 500 script cue handles, what SSfxInfo's
// calls make of a start (tracked or positional by the last call, the
// remotes' speakers), stale handles, reverb by name.

#include <gtest/gtest.h>

#include <string>

#include "console/ax.h"
#include "core/math/vector.h"
#include "framework/dromel.h"
#include "sound/sound_writer.h"
#include "sound/st_sound_engine.h"
#include "sound/st_sound_instance.h"
#include "sound/st_sound_script.h"
#include "sound/st_wiisound.h"
#include "support/script_support.h"
#include "support/sound_support.h"
#include "support/test_support.h"

namespace {

// Calls the script natives as the virtual machine would, by declaration and with a block of 32-bit
// words, and then looks at the engine's own state for the effect. SetUp starts the engine on a
// definition of two looping cues and two reverb presets before it registers the script classes. A
// function with a result has it in word 0 and its arguments from word 1; a void function's
// arguments start at word 0. The sound handles that scripts get are the words an HSoundInstance
// can be built from, which is how the tests reach the instances.
class SoundScripts : public testing::Test {
protected:
    void SetUp() override
    {
        rig.addSilentSampleFile("loop", 32000, true);
        SSoundCueSource plain = cueOf("Plain", { sampleLeaf("loop", 0, true) });
        SSoundCueSource spatial = cueOf("Spatial", { sampleLeaf("loop", 0, true) });
        // Looping instances pile up within a test: SfxInfoStartsWhatItsLastCallSaid has three of
        // Spatial alive before it stops the engine. The limit of 8 leaves room for them.
        plain.maxInstances = spatial.maxInstances = 8;
        spatial.is3D = true;
        SSoundDefinitionSource d;
        d.channels = { { "Effects" } };
        d.presets = { { "Hall" }, { "Cave" } };
        d.cues = { plain, spatial };
        ASSERT_TRUE(rig.startEngine(writeSoundDefinition(d)));
        DromelVirtualMachine::init();
        SoundGlobals::initClass();
        SSfxInfo::initClass();
    }
    // Each test gets a fresh virtual machine, since SetUp starts it again.
    void TearDown() override { DromelVirtualMachine::kill(); }

    // A global with a string in the slot after the result.
    static u32 callWithName(const char* declaration, const char* name)
    {
        // Both words start at zero, so a call that writes no result reads as 0. The string put in
        // word 1 is released here after the call, not by the native.
        u32 block[2] = {};
        EXPECT_TRUE(CScriptArgs(block).setString(1, name));
        EXPECT_TRUE(callScriptNative(nullptr, declaration, block)) << declaration;
        scriptStringRelease(&block[1]);
        return block[0];
    }
    static void call(const char* declaration, u32* block)
    {
        EXPECT_TRUE(callScriptNative(nullptr, declaration, block)) << declaration;
    }
    CSoundRig rig;
};

TEST_F(SoundScripts, AStartNeedsTheCuesSamplesCachedByAScript)
{
    std::string said;
    // The report is captured while the start runs, so the start's result leaves the lambda as text
    // in said.
    const std::string report =
        captureReport([&] { said = std::to_string(callWithName("int startSfx(string name)", "Plain")); });
    EXPECT_EQ("0", said);
    EXPECT_NE(std::string::npos,
              report.find("Can not play sample 'loop' for cue 'Plain', sample is not cached\n")) << report;
    EXPECT_EQ(1u, callWithName("bool cacheSfx(string name)", "Plain"));
    EXPECT_EQ(0u, callWithName("bool cacheSfx(string name)", "Nothing")) << "an unknown cue still takes a handle";
    // The refused cue took the second handle, so failed lookups count towards the limit too.
    EXPECT_EQ(2, gSound->scriptHandleCount);
    const u32 handle = callWithName("int startSfx(string name)", "Plain");
    ASSERT_NE(0u, handle);
    u32 active[2] = { 0, handle };
    call("bool isSfxActive(int handle)", active);
    EXPECT_EQ(1u, active[0]);
    const u32 paused = callWithName("int startSfxPaused(string name)", "Plain");
    // A paused start still gives a live instance; the flag alone tells it from a playing one.
    ASSERT_TRUE(HSoundInstance(paused).dereference());
    EXPECT_TRUE(HSoundInstance(paused).dereference()->flags & CSoundCueInstance::eFlagPaused);

    // Killed with the cue's fade-out (none): the handle goes stale, and then
    // nothing answers to it, nor to 0.
    u32 kill[1] = { handle };
    call("void killSfx(int handle)", kill);
    // The first round uses the handle just killed, the second 0, which never named a sound. Pause
    // and kill must simply do nothing for both.
    for (u32 word : { handle, 0u }) {
        u32 pause[2] = { word, 1 };
        call("void pauseSfx(int handle, bool flag)", pause);
        call("void killSfx(int handle)", pause);
        // The result word starts at 1, so the 0 expected below must have been written by the call.
        u32 query[2] = { 1, word };
        call("bool isSfxActive(int handle)", query);
        EXPECT_EQ(0u, query[0]) << word;
    }
}

TEST_F(SoundScripts, The501stCacheIsRefusedUntilTheLevelUnloads)
{
    // Setting the count to 499 stands in for 499 calls: the next cache takes the last handle and
    // the one after it is refused.
    gSound->scriptHandleCount = CSoundEngine::kMaxScriptHandles - 1;
    EXPECT_EQ(1u, callWithName("bool cacheSfx(string name)", "Plain"));
    std::string report = captureReport([] { EXPECT_EQ(0u, callWithName("bool cacheSfx(string name)", "Plain")); });
    EXPECT_NE(std::string::npos, report.find("Can not cache sound, too many script handles\n")) << report;
    // This brings the count back to 0, as the single handle counted after the next cache shows.
    gSound->removeUnused();
    EXPECT_EQ(1u, callWithName("bool cacheSfx(string name)", "Plain"));
    EXPECT_EQ(1, gSound->scriptHandleCount);
}

TEST_F(SoundScripts, SfxInfoStartsWhatItsLastCallSaid)
{
    ASSERT_EQ(1u, callWithName("bool cacheSfx(string name)", "Spatial"));
    SSfxInfo* info = new SSfxInfo;
    CVector* where = new CVector(3.0f, 0.0f, -4.0f);
    // Objects go to the natives as addresses in 32-bit words, so both must lie where the cast
    // loses nothing.
    const u32 self = (u32)(uintptr_t)info, at = (u32)(uintptr_t)where;
    u32 ctor[1] = { self };
    ASSERT_TRUE(callScriptNative("SSfxInfo", "void constructor()", ctor));
    struct SCase {
        bool trackedLast;
        bool tracked;
    } const cases[] = { { true, true }, { false, false } };
    // Both calls are made in each round and just their order changes, so a result that depended on
    // anything but the last call would fail one of the rounds.
    for (const SCase& c : cases) {
        u32 name[2] = { self, 0 };
        ASSERT_TRUE(CScriptArgs(name).setString(1, "Spatial"));
        call("void setSfxInfo(@SSfxInfo info, string name)", name);
        u32 spatial[2] = { self, at }, tracked[3] = { self, at, 0x1234 };
        if (c.trackedLast) {
            call("void setSfxSpatializedInfo(@SSfxInfo info, @CVector pos)", spatial);
            call("void setSfxTrackedInfo(@SSfxInfo info, @CVector pos, @void data)", tracked);
        } else {
            call("void setSfxTrackedInfo(@SSfxInfo info, @CVector pos, @void data)", tracked);
            call("void setSfxSpatializedInfo(@SSfxInfo info, @CVector pos)", spatial);
        }
        u32 start[2] = { 0, self };
        call("int startSfxInfo(@SSfxInfo info)", start);
        const CSoundCueInstance* i = HSoundInstance(start[0]).dereference();
        ASSERT_TRUE(i) << c.trackedLast;
        // A tracked instance holds the address of the script's own vector, not a copy, while a
        // positional one holds null.
        EXPECT_EQ(c.tracked ? where : nullptr, i->trackedPosition) << c.trackedLast;
        // A tracked instance takes its position from the vector during a frame, so the position is
        // read after one.
        rig.frame();
        EXPECT_EQ(-4.0f, i->position.z) << "a copy, or the vector followed in the frame";
        scriptStringRelease(&name[1]);
    }

    // Remote 2 alone: its bit and "only", the other remote's bit taken off again.
    u32 name[2] = { self, 0 };
    ASSERT_TRUE(CScriptArgs(name).setString(1, "Spatial"));
    call("void setSfxInfo(@SSfxInfo info, string name)", name);
    // The bits are added one call at a time and must combine. Taking remote 3 off again must leave
    // the other two as they were.
    for (u32 bit : { (u32)eControllerSpeaker_2, (u32)eControllerSpeaker_Only, (u32)eControllerSpeaker_3 }) {
        u32 add[2] = { self, bit };
        call("void addSfxControllerSpeakerInfo(@SSfxInfo info, EControllerSpeaker s)", add);
    }
    u32 remove[2] = { self, eControllerSpeaker_3 };
    call("void removeSfxControllerSpeakerInfo(@SSfxInfo info, EControllerSpeaker s)", remove);
    EXPECT_EQ(eControllerSpeaker_2 | eControllerSpeaker_Only, info->speakers);
    u32 start[2] = { 0, self };
    call("int startSfxInfo(@SSfxInfo info)", start);
    ASSERT_TRUE(HSoundInstance(start[0]));
    rig.frame();
    const AXVPB* ax = ((CWiiVoice*)HSoundInstance(start[0]).dereference()->voices[0].voice)->getAxVoice();
    // The four remotes' main volumes are read as every second u16 from vMain0 on, so remote 2, at
    // r = 1, is rmt[2]. It must be at 0x8000 and the others at 0.
    const u16* rmt = &ax->rmtMix.vMain0;
    for (int r = 0; r < 4; r++)
        EXPECT_EQ(r == 1 ? 0x8000 : 0, rmt[2 * r]) << "remote " << r + 1;
    EXPECT_EQ(0, ax->mix.vL) << "nothing on the television";
    scriptStringRelease(&name[1]);
    // The tracked instance from the first round still points at where, so the engine is stopped
    // before the vector is deleted.
    gSound->stop();
    delete where;
    delete info;
}

TEST_F(SoundScripts, ReverbIsChosenByItsPresetsName)
{
    // The name matches Cave without regard to case and selects index 1, the second preset. The
    // unknown name after it returns 0 and leaves that choice standing.
    EXPECT_EQ(1u, callWithName("bool setReverb(string name)", "cave"));
    EXPECT_EQ(1, gSound->getMasterReverb());
    EXPECT_EQ(0u, callWithName("bool setReverb(string name)", "Sewer Pipe")) << "not one of this definition's";
    EXPECT_EQ(1, gSound->getMasterReverb());
}

} // namespace
