// The sound cache: caching a cue caches its samples, cues with demand
// samples enter the most-recently-used list, memory pressure frees their
// data only while no floor dialogue is under way and never under a voice,
// unused cues let go of their samples; and what a cue's tree says of its
// length, its loops and its music markers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "sound/sound_writer.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sound_cache.h"
#include "sound/st_sound_engine.h"
#include "sound/st_wiisound.h"
#include "support/sound_support.h"
#include "support/test_support.h"

namespace {

// Builds an inner node of a cue's tree, with the leaves under it coming from sampleLeaf. Two kinds
// are used here: the length of a kind 2 node is the sum of its children, that of a kind 3 node is
// its longest child.
SSoundNodeSource node(int kind, const std::vector<SSoundNodeSource>& children)
{
    SSoundNodeSource n;
    n.kind = kind;
    n.children = children;
    return n;
}

class SoundCache : public testing::Test {
protected:
    // The digit in a file's name is its length in seconds, at 32000 samples to the second, so s3
    // has 96000 samples. The files are there before a test starts the engine, since caching a cue
    // has to find them.
    void SetUp() override
    {
        // One, two and three seconds.
        for (int s = 1; s <= 3; s++)
            rig.addSilentSampleFile(("s" + std::to_string(s)).c_str(), 32000 * s);
    }
    // Each test brings its own cues, so the engine is started here and not in SetUp. The result
    // must be asserted: without a started engine the lookups that follow have no cues to find.
    bool start(const std::vector<SSoundCueSource>& cues)
    {
        return rig.startEngine(writeSoundDefinition(cues));
    }
    // The framework builds a new fixture for each test, so each one gets its own rig and sample
    // files.
    CSoundRig rig;
};

// With leaves of 1, 2 and 3 seconds the sequence lasts 1 + 2 + 3 = 6 and the choice 3, its longest
// child. A cue with both trees lasts 6 + 3 = 9, because the trees at the top of a cue add up too.
TEST_F(SoundCache, ATreesLengthSumsSequencesAndTakesTheLongestChoice)
{
    const std::vector<SSoundNodeSource> three = { sampleLeaf("s1"), sampleLeaf("s2"), sampleLeaf("s3") };
    SSoundCueSource sequence, random, both, uncached;
    sequence.name = "Sequence";
    sequence.sounds = { node(2, three) };
    random.name = "Random";
    random.sounds = { node(3, three) };
    both.name = "Both";
    both.sounds = { node(2, three), node(3, three) };
    uncached = cueOf("Uncached", { sampleLeaf("s1") });
    ASSERT_TRUE(start({ sequence, random, both, uncached }));
    struct SCase {
        const char* cue;
        float seconds;
    } const cases[] = { { "Sequence", 6.0f }, { "Random", 3.0f }, { "Both", 9.0f } };
    for (const SCase& c : cases) {
        HSound h;
        ASSERT_TRUE(h.cache(c.cue, false)) << c.cue;
        EXPECT_FLOAT_EQ(c.seconds, h.getLengthInSeconds()) << c.cue;
    }
    // This cue names s1, which the loop above has cached through other cues. The length is still
    // -1, because find does not give the cue's own leaf its sample as cache does.
    HSound found;
    ASSERT_TRUE(found.find("Uncached"));
    EXPECT_FLOAT_EQ(-1.0f, found.getLengthInSeconds()) << "a sample not yet cached has no length";
}

// A choice loops when all its leaves loop, and is a one-shot when none does and the leaves agree.
// A node without leaves meets both conditions, so the two answers are not opposites: Empty is true
// for both and Mixed, with one leaf of each sort, is false for both.
TEST_F(SoundCache, LoopsAndOneShotsFollowTheLeaves)
{
    SSoundCueSource looping, empty, mixed;
    looping.name = "Looping";
    looping.sounds = { node(3, { sampleLeaf("s1", 0, true), sampleLeaf("s2", 0, true) }) };
    empty.name = "Empty";
    empty.sounds = { node(3, {}) };
    mixed.name = "Mixed";
    mixed.sounds = { node(3, { sampleLeaf("s1", 0, true), sampleLeaf("s2") }) };
    ASSERT_TRUE(start({ looping, empty, mixed }));
    struct SCase {
        const char* cue;
        bool loops, oneshot;
    } const cases[] = { { "Looping", true, false }, { "Empty", true, true }, { "Mixed", false, false } };
    for (const SCase& c : cases) {
        HSound h;
        // Finding the cue is enough here. The loop flags come from the definition and need no
        // cached sample.
        ASSERT_TRUE(h.find(c.cue));
        EXPECT_EQ(c.loops, h.dereference()->sounds[0]->loop) << c.cue;
        EXPECT_EQ(c.oneshot, h.isOneshot()) << c.cue;
    }
}

// The next marker is the first one strictly after the position. At 10000 the answer is therefore
// 50000, not the marker just reached, and from 50000 onwards it wraps round to 10000.
TEST_F(SoundCache, MusicMarkersComeRoundAgainAfterTheLast)
{
    SSoundNodeSource leaf = sampleLeaf("s3", 1, true);
    // The second marker has an empty name and still counts as a transition, as the answers of
    // 50000 below show.
    leaf.markers = { { 10000, "T1" }, { 50000, "" } };
    SSoundCueSource music = cueOf("Music", { leaf });
    SSoundCueSource plain = cueOf("Plain", { sampleLeaf("s1") });
    ASSERT_TRUE(start({ music, plain }));
    const CSoundCue* m = gSoundCache->getCue(gSoundCache->find("Music"));
    ASSERT_TRUE(m->isValidMusicCue());
    ASSERT_TRUE(m->hasTransitions());
    struct SCase {
        int position, marker;
    } const cases[] = { { 0, 10000 }, { 10000, 50000 }, { 20000, 50000 }, { 50000, 10000 }, { 90000, 10000 } };
    for (const SCase& c : cases)
        EXPECT_EQ(c.marker, m->getNextTransitionMarker(c.position)->position) << c.position;
    EXPECT_STREQ("T1", (const char*)m->getNextTransitionMarker(0)->name);
    const CSoundCue* p = gSoundCache->getCue(gSoundCache->find("Plain"));
    EXPECT_FALSE(p->hasTransitions());
    // A cue without markers answers null, so the result has to be tested before its position is
    // read.
    EXPECT_EQ(nullptr, p->getNextTransitionMarker(0));
}

// A missing sample costs a cue that one leaf and a warning, while the cue itself still caches.
// Failure is kept for a name that no cue has.
TEST_F(SoundCache, CachingACueCachesItsSamplesAndReportsThoseItCannot)
{
    const std::string longName(70, 'L');
    // The second cue has no leaves, so the length of its name, 70 characters against a limit of
    // 64, is the one thing there is to report about it.
    ASSERT_TRUE(start({ cueOf("Two", { sampleLeaf("s1"), sampleLeaf("missing") }), cueOf(longName, {}) }));
    HSound h;
    DynamicString error;
    CStrList warnings;
    bool cached = false;
    // captureReport returns the text that was logged, so the result of the cache call is carried
    // out of the lambda in a variable.
    const std::string report = captureReport([&] { cached = h.cache("Two", error, warnings, false); });
    EXPECT_TRUE(cached);
    ASSERT_EQ(1, warnings.n());
    // The sample's own reason follows, and the line is in the log at once.
    const std::string said = "Unable to cache sample 'missing' for cue 'Two': ";
    EXPECT_EQ(said, std::string(warnings.get(0)).substr(0, said.size()));
    EXPECT_NE(std::string::npos, std::string(warnings.get(0)).find("missing.smp")) << warnings.get(0);
    EXPECT_NE(std::string::npos, report.find("**WARNING** " + said)) << report;
    const CSound& choice = *h.dereference()->sounds[0];
    EXPECT_TRUE(choice.children[0]->sample);
    EXPECT_EQ(1, choice.children[0]->sample.dereference()->referenceCount) << "the leaf holds its sample";
    EXPECT_FALSE(choice.children[1]->sample);
    CStrList more;
    DynamicString reason;
    // The call returns true and fills in a reason as well. A caller must go by the return value,
    // since a reason that is not empty does not mean the cue was not found.
    EXPECT_TRUE(h.cache(longName.c_str(), reason, more, false)) << "a long name is reported, and found";
    EXPECT_EQ("Name '" + longName + "' exceeds the maximum of 64 characters", std::string(reason));
    EXPECT_FALSE(h.cache("unknown", reason, more, false));
    EXPECT_STREQ("Could not find sound definition 'unknown'", (const char*)reason);
    EXPECT_FALSE(h) << "a failed lookup empties the handle";
}

// Load type 0 is the static sample and 2 the demand sample. After the three cache calls the list
// is Demand, Other; marking Demand makes it Other, Demand, moving the entry to the end.
TEST_F(SoundCache, OnlyCuesOwningDemandSamplesEnterTheMRUList)
{
    ASSERT_TRUE(start({ cueOf("Static", { sampleLeaf("s1", 0) }), cueOf("Demand", { sampleLeaf("s2", 2) }),
                        cueOf("Other", { sampleLeaf("s3", 2) }) }));
    HSound a, b, c;
    ASSERT_TRUE(a.cache("Static", false));
    ASSERT_TRUE(b.cache("Demand", false));
    ASSERT_TRUE(c.cache("Other", false));
    ASSERT_EQ(2, gSoundCache->getMRUCount()) << "the static cue never enters";
    EXPECT_STREQ("Demand", (const char*)gSoundCache->getMRU(0)->name);
    gSoundCache->markMRU(b);
    EXPECT_STREQ("Other", (const char*)gSoundCache->getMRU(0)->name) << "the least recently used comes first";
    EXPECT_STREQ("Demand", (const char*)gSoundCache->getMRU(1)->name);
    // An empty handle has no cue to mark, and the call reports this.
    const std::string said = captureReport([] { gSoundCache->markMRU(HSound()); });
    EXPECT_NE(std::string::npos, said.find("Can not mark sound mru, sound is not cached\n"));
}

// Two demand cues fill the two roles: Talk has a voice on its sample, Line is loaded but silent. A
// countdown above zero for the floor's dialogue first holds back the release, then is set to zero
// to let it happen.
TEST_F(SoundCache, PressureWaitsForTheFloorsDialogueAndSparesPlayingSamples)
{
    ASSERT_TRUE(start({ cueOf("Line", { sampleLeaf("s2", 2) }), cueOf("Talk", { sampleLeaf("s3", 2) }) }));
    HSound floorCue, talk;
    float countdowns[2] = { 1.0f, 0.0f };
    // The cache is given the addresses of these locals, not their values, so changing
    // countdowns[0] further down is seen by the next frame. For the same reason the pointers are
    // taken back before the test returns.
    gSoundCache->setFloorDialogue(&floorCue, &countdowns[0], &countdowns[1]);
    ASSERT_TRUE(floorCue.cache("Line", false));
    ASSERT_TRUE(talk.cache("Talk", false));
    // Talk plays; Line's data is loaded and idle.
    HSoundInstance playing = talk.start(nullptr, nullptr, 0, false, 0.0f, false);
    ASSERT_TRUE(playing);
    // The sample handles are copied out of the leaves now, so that the same two samples can still
    // be looked at after Line's cue has been released and cached again.
    const HSample line = floorCue.dereference()->sounds[0]->children[0]->sample;
    const HSample spoken = talk.dereference()->sounds[0]->children[0]->sample;
    // Streaming is begun by hand because no voice asks for Line's data. The two frames after it
    // let the load finish, which the buffer checks confirm.
    ASSERT_TRUE(gSampleCache->beginDemandStreaming(line));
    rig.frames(2);
    ASSERT_TRUE(line.dereference()->buffer);
    ASSERT_TRUE(spoken.dereference()->buffer);
    // Fill the sample memory to 95%.
    CRemoteHeap& heap = wiiSoundDevice.getSampleHeap();
    // What is already in use is subtracted, so the total comes to 95% whatever the two samples
    // take. With 10% in use, for example, the filler would take 85%. An answer of 0 means that the
    // allocation failed.
    const unsigned filler = heap.allocMemory((int)(0.95 * (double)CWiiSoundDevice::kSampleHeapSize) - heap.getUsedBytes());
    ASSERT_NE(0u, filler);
    rig.frames(3);
    EXPECT_TRUE(line.dereference()->buffer) << "a floor line counts down: nothing is freed";
    // Nothing but the countdown changes between the three frames that freed nothing and the single
    // frame that does, so the release can be put down to it.
    countdowns[0] = 0.0f;
    const std::string said = captureReport([&] { rig.frame(); });
    EXPECT_NE(std::string::npos, said.find("SOUND: Released sound cue 'Line'\n")) << said;
    EXPECT_FALSE(line.dereference()->buffer) << "the idle demand sample's data is freed";
    EXPECT_TRUE(spoken.dereference()->buffer) << "a voice still plays this one";
    EXPECT_EQ(floorCue.getIndex(), gSoundCache->find("Line")) << "re-cached through the floor's handle";
    EXPECT_TRUE(floorCue.dereference()->sounds[0]->children[0]->sample) << "its samples found again by name";
    heap.freeMemory(filler);
    gSoundCache->setFloorDialogue(nullptr, nullptr, nullptr);
}

// Being in use is a matter of the handles alive at the time of the call. Held still has one;
// Dropped lost its handle at the end of the inner block, so its leaf gives up the sample while its
// cue can still be found.
TEST_F(SoundCache, UnusedCuesLetGoOfTheirSamples)
{
    ASSERT_TRUE(start({ cueOf("Held", { sampleLeaf("s1") }), cueOf("Dropped", { sampleLeaf("s2") }) }));
    HSound held;
    ASSERT_TRUE(held.cache("Held", false));
    {
        HSound dropped;
        ASSERT_TRUE(dropped.cache("Dropped", false));
    }
    const std::string said = captureReport([] { gSoundCache->removeUnused(); });
    EXPECT_NE(std::string::npos, said.find("Sound cue 'Held' has a reference count of 1\n")) << said;
    EXPECT_TRUE(held.dereference()->sounds[0]->children[0]->sample);
    const CSoundCue* dropped = gSoundCache->getCue(gSoundCache->find("Dropped"));
    ASSERT_TRUE(dropped) << "the cue stays";
    EXPECT_FALSE(dropped->sounds[0]->children[0]->sample);
    EXPECT_EQ(0, gSoundCache->getMRUCount());
}

} // namespace
