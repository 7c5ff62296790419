// Sound handles: references move only when a handle's index does; a lookup
// that fails empties a handle and an empty name leaves it; an instance
// handle goes stale when its instance ends or its slot is taken again, and
// its serials wrap before 0xFFFFF; and the scripts' classes.

#include <gtest/gtest.h>

#include <string>

#include "core/math/vector.h"
#include "framework/dromel.h"
#include "sound/sound_writer.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sound_cache.h"
#include "sound/st_sound_engine.h"
#include "support/script_support.h"
#include "support/sound_support.h"
#include "support/test_support.h"

namespace {

// Two cues share one short sample, so handles can be moved from one cue to the other while the
// counts of both are watched.
class Handles : public testing::Test {
protected:
    void SetUp() override
    {
        // 8000 samples at 32000 to the second last a quarter of a second, short enough for a test
        // to wait for the end.
        rig.addSilentSampleFile("beep", 8000);
        SSoundCueSource a = cueOf("A", { sampleLeaf("beep") }), b = cueOf("B", { sampleLeaf("beep") });
        // The limit is as large as the table of instances, so the tests on slots are not stopped
        // by the cue's own limit.
        a.maxInstances = b.maxInstances = 256;
        ASSERT_TRUE(rig.startEngine(writeSoundDefinition({ a, b })));
    }
    // Reads the count through the cue itself and not through a handle, since a handle would add
    // one to the number being read.
    static int references(const char* cue) { return gSoundCache->getCue(gSoundCache->find(cue))->referenceCount; }
    CSoundRig rig;
};

// The count of a cue is the number of handles holding its index. Moving h from A to B takes one
// from A and gives one to B, a copy adds one until its block ends, and release gives back the
// last.
TEST_F(Handles, ReferencesMoveOnlyWhenTheIndexDoes)
{
    const int a = gSoundCache->find("A"), b = gSoundCache->find("B");
    HSound h(a);
    EXPECT_EQ(1, references("A"));
    h = a;
    EXPECT_EQ(1, references("A")) << "the same index moves nothing";
    // The temporary handle takes a second reference to A and gives it up at the end of the
    // statement, so the count is 1 again.
    h = HSound(a);
    EXPECT_EQ(1, references("A"));
    h = b;
    EXPECT_EQ(0, references("A"));
    EXPECT_EQ(1, references("B"));
    {
        HSound copy(h);
        EXPECT_EQ(2, references("B"));
    }
    EXPECT_EQ(1, references("B"));
    h.release();
    EXPECT_EQ(0, references("B"));
    EXPECT_EQ(HSound::kInvalidHandle, h.getIndex());
    h = 9999;   // outside the table: no reference anywhere
    EXPECT_FALSE(h);
    EXPECT_EQ(nullptr, h.dereference());
}

// Each case begins with a handle on A, and the last column tells whether that reference survived.
// An unknown name drops it, an empty or null name leaves it but still answers false, and "b" moves
// the handle to B.
TEST_F(Handles, AFailedLookupEmptiesAndAnEmptyNameKeeps)
{
    struct SCase {
        const char* name;
        bool cache;      // cache, else find
        bool found;
        int referencesOfA;
    } const cases[] = {
        { "nothing", false, false, 0 }, { "nothing", true, false, 0 }, { "", false, false, 1 },
        { nullptr, true, false, 1 },    { "", true, false, 1 },       { "b", false, true, 0 },
    };
    for (const SCase& c : cases) {
        HSound h;
        // The handle is made anew in each round, so A's count is 1 before every case.
        ASSERT_TRUE(h.find("A"));
        const bool found = c.cache ? h.cache(c.name, false) : h.find(c.name);
        EXPECT_EQ(c.found, found) << (c.name ? c.name : "null");
        EXPECT_EQ(c.referencesOfA, references("A")) << (c.name ? c.name : "null");
        // Comparing the handles shows that the reference still counted for A is the one held by h.
        EXPECT_EQ(c.referencesOfA == 1, h == HSound(gSoundCache->find("A")));
    }
    HSound h;
    // With true as the second argument the failure is also written to the log.
    const std::string said = captureReport([&] { h.cache("nothing", true); });
    EXPECT_NE(std::string::npos, said.find("ERROR: Could not find sound definition 'nothing'\n")) << said;
}

// The answer for "nothing" differs by type: a sample's length is -1, while that of a cue or an
// instance is 0. A sample handle is judged by its range alone, 0 to 255, so 255 is valid although
// its record is empty.
TEST_F(Handles, InvalidHandlesAnswerTheirOwnNothing)
{
    EXPECT_EQ(-1.0f, HSample().getLengthInSeconds());
    EXPECT_EQ(0.0f, HSound().getLengthInSeconds());
    EXPECT_EQ(0.0f, HSoundInstance().getLengthInSeconds());
    EXPECT_EQ(nullptr, HSound().getName());
    EXPECT_FALSE(HSound().isOneshot());
    EXPECT_TRUE(HSample(255)) << "valid whatever the record holds";
    EXPECT_STREQ("", HSample(255).getName()) << "an empty record's name";
    EXPECT_FALSE(HSample(256));
    EXPECT_FALSE(HSample(-1));
    EXPECT_FALSE(HSoundInstance().stop(true));
    EXPECT_EQ(0, HSoundInstance(0xFFFFFFFFu).getPlaybackPosition());
}

// The low 12 bits of a handle are the slot and the bits above them a serial. The first and third
// starts both get slot 255 but different serials, which is how the first handle stays stale while
// the third is valid.
TEST_F(Handles, AnInstanceHandleGoesStaleWithItsInstanceOrItsSlot)
{
    HSound a;
    ASSERT_TRUE(a.find("A"));
    a.cache("A", false);
    HSoundInstance first = a.start(nullptr, nullptr, 0, false, 0.0f, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(255u, first.getHandle() & 0xFFF) << "the last free slot";
    HSoundInstance second = a.start(nullptr, nullptr, 0, false, 0.0f, false);
    EXPECT_EQ(254u, second.getHandle() & 0xFFF);
    // Stopping the first instance frees slot 255. It is then the highest free slot, so the next
    // start takes it and not 253.
    ASSERT_TRUE(first.stop(true));
    EXPECT_FALSE(first) << "stopped: its slot is free";
    HSoundInstance third = a.start(nullptr, nullptr, 0, false, 0.0f, false);
    EXPECT_EQ(255u, third.getHandle() & 0xFFF) << "the slot is taken again";
    EXPECT_TRUE(third);
    EXPECT_FALSE(first) << "a handle of the slot's earlier use stays stale";
    // A stale handle answers 0 and not the time of the instance that now has its slot.
    EXPECT_EQ(0.0f, first.getPlaybackTime());
    rig.frames(20);   // the quarter-second beep ends
    EXPECT_FALSE(third) << "ended by itself";
    EXPECT_FALSE(second);
}

// The serial fills the upper 20 bits, so slot 7 with serial 0xFFFFD gives 0xFFFFD007. The words
// tried at the end each fail on one half or the other: 255 has serial 0, and 256 with serial 1
// names a slot just past the last.
TEST_F(Handles, SerialsRunFromOneTo0xFFFFEAndWrap)
{
    // The counter is set near its end, so that three handles are enough to reach the wrap.
    HSoundInstance::nextUid = 0xFFFFD;
    EXPECT_EQ(7u | 0xFFFFDu << 12, HSoundInstance::generateHandle(7));
    EXPECT_EQ(7u | 0xFFFFEu << 12, HSoundInstance::generateHandle(7));
    EXPECT_EQ(7u | 1u << 12, HSoundInstance::generateHandle(7)) << "0xFFFFF is never issued";
    EXPECT_EQ(2u, HSoundInstance::nextUid);
    // Whatever the word, a serial of 0 or a slot beyond the table is no instance.
    for (u32 word : { 0u, 0xFFFFFFFFu, 255u, 256u | 1u << 12, 0x1000u | 0x0FFFu })
        EXPECT_EQ(nullptr, HSoundInstance(word).dereference()) << word;
}

// Calls the script functions as a script would, with the arguments laid out in a block of 32-bit
// words. The order matters: the script machine is set up first, then the two classes are
// registered with it, and only then can their functions be called.
TEST_F(Handles, ScriptsCacheStartAndStopThroughTheirClasses)
{
    DromelVirtualMachine::init();
    HSound::initClass();
    HSoundInstance::initClass();
    HSound* cue = new HSound;
    HSoundInstance* instance = new HSoundInstance;
    u32 block[4] = {};
    block[0] = (u32)(uintptr_t)cue;
    ASSERT_TRUE(callScriptNative("HSound", "void constructor()", block));
    // A function with a result has the result in word 0, the object in word 1 and its arguments
    // after that. A void function has its object in word 0, as the blocks for start and release
    // show.
    u32 cacheBlock[3] = { 0, (u32)(uintptr_t)cue, 0 };
    ASSERT_TRUE(CScriptArgs(cacheBlock).setString(2, "A"));
    ASSERT_TRUE(callScriptNative("HSound", "bool cache(String name)", cacheBlock));
    EXPECT_EQ(1u, cacheBlock[0]);
    // The name put into the block by setString is released here by the test once the call is over.
    scriptStringRelease(&cacheBlock[2]);
    // The last word is 0, which passes the position as NULL, the default in the declaration.
    u32 startBlock[3] = { (u32)(uintptr_t)instance, (u32)(uintptr_t)cue, 0 };
    ASSERT_TRUE(callScriptNative("HSoundInstance", "void start(@HSound handle, @Vector pos = NULL)", startBlock));
    EXPECT_TRUE(*instance) << "the handle the start gave is in the object";
    u32 self[1] = { (u32)(uintptr_t)instance };
    // The destructor empties the handle without stopping what it refers to, so a script object can
    // go while its sound goes on.
    ASSERT_TRUE(callScriptNative("HSoundInstance", "void destructor()", self));
    EXPECT_EQ(0u, instance->getHandle());
    EXPECT_TRUE(gSound->getActiveInstances(self, 1) == 1) << "the sound plays on";

    // A call on a null object must fail with an error text. For start the cue is checked as well:
    // a valid instance with a null cue gets the same message as a null instance.
    struct SCase {
        const char* cls;
        const char* declaration;
        u32 block[3];
        const char* error;
    } const cases[] = {
        { "HSound", "bool cache(String name)", { 0, 0, 0 }, "HSound::cache - called on a NULL object" },
        { "HSound", "void release()", { 0, 0, 0 }, "HSound::release - called on a NULL object" },
        { "HSoundInstance", "void start(@HSound handle, @Vector pos = NULL)", { 0, 0, 0 },
          "HSoundInstance::start - called on a NULL object" },
        { "HSoundInstance", "void start(@HSound handle, @Vector pos = NULL)", { (u32)(uintptr_t)instance, 0, 0 },
          "HSoundInstance::start - called on a NULL object" },
        { "HSoundInstance", "void stop()", { 0, 0, 0 }, "HSoundInstance::stop - called on a NULL object" },
    };
    for (const SCase& c : cases) {
        // The call takes a block it may write to, so each case is copied out of the constant table
        // first.
        u32 b[3] = { c.block[0], c.block[1], c.block[2] };
        std::string error;
        EXPECT_FALSE(callScriptNative(c.cls, c.declaration, b, &error)) << c.declaration;
        EXPECT_EQ(c.error, error);
    }
    // The cue's handle is released before the object is deleted, and the script machine is ended
    // after both objects are gone.
    u32 releaseBlock[1] = { (u32)(uintptr_t)cue };
    ASSERT_TRUE(callScriptNative("HSound", "void release()", releaseBlock));
    EXPECT_FALSE(*cue);
    delete cue;
    delete instance;
    DromelVirtualMachine::kill();
}

} // namespace
