// The sound definition as the sound engine reads it: its tables and cues,
// a cut or damaged file (the whole cues before the damage stay), tables
// longer than the engine's refused, a wrong version refused as damage; and the
// engine's start: the defaults without a file, the channels' tweakable mix
// volumes, pausing, and the live instances it lists.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/io/woxstream_memory.h"
#include "core/text/newmsg.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "core/vartable.h"
#include "sound/sound_writer.h"
#include "sound/st_sound_cache.h"
#include "sound/st_sound_engine.h"
#include "support/disc_support.h"
#include "support/sound_support.h"
#include "support/test_support.h"

namespace {

// The cache is emptied first, so the cue count after a load belongs to that load alone, even when
// it fails halfway. Warnings are dropped, as these tests look at the result and the error.
bool load(const std::string& bytes, DynamicString& error)
{
    gSoundCache->init();
    // The length is passed along because the definition is binary and may hold zero bytes in the
    // middle.
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    CStrList warnings;
    return gSound->loadBinary(in, error, warnings);
}

// A small definition with something in each table. Most values differ from their neighbours, so a
// field read from the wrong place shows up in the checks.
SSoundDefinitionSource tables()
{
    SSoundDefinitionSource d;
    d.channels = { { "Effects", 0.8f, 0.9f }, { "Dialog", 1.0f, 1.0f } };
    d.priorityRampTime = 2.0f;
    d.priorities = { { "Speech", 0.0f }, { "Loud", 0.5f } };
    d.presets = { { "Hall", { -1000, -600, 1.8f, 0.7f, -1300, 0.015f, -800, 0.03f, 100.0f, 100.0f, 5000.0f } } };
    // The snapshot refers to its cue by name, and that cue has to be in the list below for the
    // entry to get an index.
    d.snapshots = { { "Quiet", { { "Zed_Drone", 0.25f } } } };
    d.cues = { { "Zed_Drone", 0, {} }, { "dlg/Guide_Hello", 1, {} } };
    return d;
}

// One load is checked table by table, in the order channels, priorities, presets, snapshots and
// cues.
TEST(SoundDefinition, TheTablesAndCuesLoad)
{
    DynamicString error;
    ASSERT_TRUE(load(writeSoundDefinition(tables()), error)) << (const char*)error;
    EXPECT_EQ(2, gSound->getChannelCount());
    EXPECT_STREQ("Effects", (const char*)gSound->getChannel(0).name);
    EXPECT_FLOAT_EQ(0.8f, gSound->getChannel(0).mixVolume);
    // The two volumes have separate values in the file, 0.8 for the mix and 0.9 for the user, so
    // one taken for the other would be noticed.
    EXPECT_FLOAT_EQ(0.9f, gSound->getChannel(0).userVolume) << "the user volume starts at its default";
    EXPECT_FLOAT_EQ(2.0f, gSound->getPriorityRampTime());
    ASSERT_EQ(2, gSound->getPriorityCount());
    EXPECT_FLOAT_EQ(0.5f, gSound->getPriority(1).currentVolume) << "1 - the duck amount";
    ASSERT_EQ(1, gSound->getReverbPresetCount());
    // Reflections is the fifth number of the preset and its delay the sixth, so this pair shows
    // that the reading has not slipped along the row.
    EXPECT_EQ(-1300, gSound->getReverbPreset(0).parameters.reflections);
    EXPECT_FLOAT_EQ(0.015f, gSound->getReverbPreset(0).parameters.reflectionsDelay);
    ASSERT_EQ(1, gSound->getSnapshotCount());
    ASSERT_EQ(1, gSound->getSnapshot(0).entries.n());
    // The snapshots come before the cues in the file, yet the entry must hold the index under
    // which the loaded cue is found.
    EXPECT_EQ(gSoundCache->find("Zed_Drone"), gSound->getSnapshot(0).entries[0]->cue) << "the cue by its index";
    EXPECT_EQ(2, gSoundCache->getCueCount());
    // The cache is global, so it is emptied again to keep these cues out of the tests that follow.
    gSoundCache->init();
}

// A load that fails is not undone: it returns false with a reason, and the cues read in full stay
// in the cache. A false result therefore does not mean that the cache is empty.
TEST(SoundDefinition, ACutOrDamagedFileKeepsTheWholeCuesBeforeTheDamage)
{
    const std::string whole = writeSoundDefinition(tables());
    const std::string cues = writeSoundCues({ { "A_first", 0, { "a" } }, { "B_second", 0, { "b" } } });
    // The cues are the last part of the file, so cutting off the length of their bytes leaves the
    // version, the dependency list and the tables. Another list of cues can then be joined on.
    const std::string head = whole.substr(0, whole.size() - writeSoundCues(tables().cues).size());
    // Cutting five bytes from the end of the joined file falls inside B_second and leaves A_first,
    // so one cue is kept. One byte less than the whole file likewise spoils just the last cue,
    // Guide_Hello, and leaves Zed_Drone.
    struct SCase {
        const char* what;
        std::string bytes;
        int cuesKept;
    } const cases[] = {
        { "empty", "", 0 },
        { "the version alone", whole.substr(0, 4), 0 },
        { "inside the dependency list", whole.substr(0, 12), 0 },
        { "inside the tables", whole.substr(0, head.size() - 3), 0 },
        { "inside the second cue", (head + cues).substr(0, head.size() + cues.size() - 5), 1 },
        { "one byte short", whole.substr(0, whole.size() - 1), 1 },
    };
    for (const SCase& c : cases) {
        DynamicString reason;
        EXPECT_FALSE(load(c.bytes, reason)) << c.what;
        EXPECT_FALSE(reason.isEmpty()) << c.what;
        EXPECT_EQ(c.cuesKept, gSoundCache->getCueCount()) << c.what;
    }
    gSoundCache->init();
}

// Each table is one entry over its limit, for example 17 channels against 16, so a limit that is
// off by one would show. The entries are left at their defaults, as the count alone is enough for
// the refusal.
TEST(SoundDefinition, TablesLongerThanTheEnginesAreRefused)
{
    struct SCase {
        const char* what;
        SSoundDefinitionSource d;
        const char* error;
    };
    SSoundDefinitionSource channels, priorities, presets, snapshots;
    channels.channels.resize(17);
    priorities.priorities.resize(9);
    presets.presets.resize(52);
    snapshots.snapshots.resize(51);
    const SCase cases[] = {
        { "17 channels", channels, "The sound definition has 17 channels, at most 16" },
        { "9 priorities", priorities, "The sound definition has 9 priorities, at most 8" },
        { "52 presets", presets, "The sound definition has 52 reverb presets, at most 51" },
        { "51 snapshots", snapshots, "The sound definition has 51 mix snapshots, at most 50" },
    };
    for (const SCase& c : cases) {
        DynamicString error;
        EXPECT_FALSE(load(writeSoundDefinition(c.d), error)) << c.what;
        // The whole text is compared, so the message must give both the count found and the limit.
        EXPECT_STREQ(c.error, (const char*)error) << c.what;
    }
    // A snapshot whose entries run past the end of the file.
    SSoundDefinitionSource one;
    one.snapshots = { { "S", { { "x", 1.0f } } } };
    std::string bytes = writeSoundDefinition(one);
    // The search stops at the snapshot's name, as this definition has nothing else in it that
    // could contain a capital S. Adding 2 steps over that letter and the byte after it to reach
    // the entry count. A name with more letters, or another S earlier in the file, would make this
    // point at the wrong bytes.
    const size_t count = bytes.find("S") + 2;
    // Setting two bytes of the count to 0xFF makes it claim far more than the single entry that
    // follows.
    bytes[count] = (char)0xFF;
    bytes[count + 1] = (char)0xFF;
    DynamicString error;
    EXPECT_FALSE(load(bytes, error));
    EXPECT_STREQ("The sound definition ends inside a record", (const char*)error);
    gSoundCache->init();
}

// One version below and one above are tried, which shows that the match has to be exact and that a
// newer file is refused like an older one.
TEST(SoundDefinition, AnyVersionButThirteenIsRefusedWithNothingLoaded)
{
    for (int version : { 12, 14 }) {
        std::string bytes = writeSoundDefinition(tables());
        // The version is the first four bytes with the lowest one first, so for numbers this small
        // changing one byte is enough.
        bytes[0] = (char)version;
        DynamicString error;
        EXPECT_FALSE(load(bytes, error)) << version;
        EXPECT_EQ("Wrong sound binary version " + std::to_string(version) + ", should be 13",
                  std::string((const char*)error));
        EXPECT_EQ(0, gSoundCache->getCueCount()) << version;
    }
    gSoundCache->init();
}

// The engine's start reads the bank's definition from the disc's "sound"
// folder and says what it loaded, or why it could not: a missing file is
// said to be missing, as a damaged one is said to be damaged.
TEST(SoundDefinition, TheStartSaysWhatItLoadedOrWhyNot)
{
    // The report column is the part of the log line that tells the cases apart. For the damaged
    // file it stops before the details of the damage.
    struct SCase {
        const char* what;
        const char* file;   // null: none on the disc
        const char* report;
    } const kCases[] = {
        { "whole", "whole", "Loaded 1 cues from sound\\bank.snb" },
        { "missing", nullptr, "ERROR: Can't open sound binary file 'sound\\bank.snb'" },
        { "damaged", "damaged", "ERROR: The sound definition" },
        { "another version", "version 12", "ERROR: Wrong sound binary version 12, should be 13" },
    };
    const std::string whole = writeSoundDefinition({ { "Room_SampleC", 1, {} } });
    for (const SCase& c : kCases) {
        // A new disc root for each case keeps the file of one case from being found by the next,
        // which matters most for the case with no file.
        CScopedDiscRoot disc;
        // The damaged file keeps 6 bytes: the 4 of the version and 2 more. The version check
        // passes and the error is about the damage. For version 12 just the first byte is
        // replaced, by 0x0c, and the rest stays whole.
        if (c.file)
            disc.addFile("sound/bank.snb", std::string(c.file) == "whole"        ? whole
                                           : std::string(c.file) == "version 12" ? "\x0c" + whole.substr(1)
                                                                                  : whole.substr(0, 6));
        // The bare name "bank" becomes sound\bank.snb, which is the file added to the disc as
        // sound/bank.snb.
        const std::string report = captureReport([] { gSound->init("bank", false); });
        EXPECT_NE(report.find(c.report), std::string::npos) << c.what << ": " << report;
    }
    gSoundCache->init();
}

// A key matches a whole name, or the tag after the slash for cues on channel 1. A leading "pelun/"
// in the key is ignored, so pelun/Mid_Step finds Mid_Step. Part of a name is not enough: Amb does
// not find Amb_Wind. The cues are listed out of alphabetical order, so the lookup cannot lean on
// the order in the file.
TEST(SoundDefinition, CuesAreFoundByNameOrDialogueTagWhateverTheCase)
{
    DynamicString error;
    ASSERT_TRUE(load(writeSoundDefinition({ { "Zed_Drone", 0, {} },
                                            { "dlg/Guide_Hello", 1, {} },
                                            { "Amb_Wind", 0, {} },
                                            { "dlg/Guide_Bye", 1, {} },
                                            { "sfx/Step_Tag", 0, {} },
                                            { "Mid_Step", 0, {} } }),
                     error))
        << (const char*)error;
    struct SCase {
        const char* key;
        const char* cue;   // null: none
    } const cases[] = {
        { "amb_wind", "Amb_Wind" },     { "ZED_DRONE", "Zed_Drone" },        { "Mid_Step", "Mid_Step" },
        { "pelun/Mid_Step", "Mid_Step" }, { "PELUN/mid_step", "Mid_Step" }, { "DLG/guide_bye", "dlg/Guide_Bye" },
        { "guide_hello", "dlg/Guide_Hello" }, { "GUIDE_BYE", "dlg/Guide_Bye" },
        { "Step_Tag", nullptr },        // a tag only on the dialogue channel
        { "Amb", nullptr },             { "Zz", nullptr },                  { "", nullptr },
    };
    for (const SCase& c : cases) {
        // The result of a failed find goes straight into getCue, which answers null for it.
        const CSoundCue* cue = gSoundCache->getCue(gSoundCache->find(c.key));
        // This comparison takes two null pointers as equal and a null against a string as
        // different, so one check serves the found and the unfound keys.
        EXPECT_STREQ(cue ? (const char*)cue->name : nullptr, c.cue) << c.key;
    }
    EXPECT_STREQ("Guide_Hello", (const char*)gSoundCache->getCue(gSoundCache->find("dlg/Guide_Hello"))->dialogTag);
    // This name has a slash too, but the cue is on channel 0 and so gets no tag. That is why
    // Step_Tag finds nothing above.
    EXPECT_TRUE(gSoundCache->getCue(gSoundCache->find("sfx/Step_Tag"))->dialogTag.isEmpty());
    gSoundCache->init();
}

// The language code at the front of a sample name is exchanged while the definition loads:
// EN\DRG_Line becomes fr\DRG_Line for French. For English it still changes, to the lower-case en.
TEST(SoundDefinition, EnglishSampleNamesNameTheAudioLanguagesRecording)
{
    // The audio language is global, so it is kept here and put back at the end for the tests that
    // follow.
    const ELanguage saved = getCurrentAudioLanguage();
    struct SCase {
        ELanguage language;
        const char* sample;
    } const cases[] = { { eLanguageEnglish, "en\\DRG_Line" }, { eLanguageFrench, "fr\\DRG_Line" },
                        { eLanguageGerman, "de\\DRG_Line" } };
    for (const SCase& c : cases) {
        // The language has to be set before the load, since the names are settled then.
        setCurrentAudioLanguage(c.language);
        DynamicString error;
        // The second sample has "en" inside its name but not as its leading folder, so it must
        // come through unchanged.
        ASSERT_TRUE(load(writeSoundDefinition({ { "DRG_Line", 1, { "EN\\DRG_Line", "sfx\\enter" } } }), error));
        const CSound& choice = *gSoundCache->getCue(0)->sounds[0];
        EXPECT_STREQ(c.sample, (const char*)choice.children[0]->sampleName) << c.language;
        EXPECT_STREQ("sfx\\enter", (const char*)choice.children[1]->sampleName) << "only a leading code";
    }
    setCurrentAudioLanguage(saved);
    gSoundCache->init();
}

// Holds a rig but starts nothing, because several of these tests are about a start that fails, has
// no file or has been ended.
class Engine : public testing::Test {
protected:
    CSoundRig rig;
};

TEST_F(Engine, WithoutAFileTheDefaultsStand)
{
    // An engine that never loaded a file: an empty name reloads nothing.
    std::unique_ptr<CSoundEngine> fresh(new CSoundEngine);
    // The engine is reached through the global pointer, so the fresh one is put in its place for
    // this test. The old pointer must be back before the fresh engine is destroyed at the end of
    // the scope.
    CSoundEngine* const used = gSound;
    gSound = fresh.get();
    // An empty name counts as a successful start, unlike the name of a file that is not there.
    ASSERT_TRUE(gSound->init("", false));
    ASSERT_EQ(3, gSound->getChannelCount());
    const char* const names[] = { "Effects", "Dialog", "Music" };
    for (int i = 0; i < 3; i++)
        EXPECT_STREQ(names[i], (const char*)gSound->getChannel(i).name);
    EXPECT_EQ(0, gSound->getPriorityCount());
    // 51 is also the most presets a file may bring, so the defaults fill the table and index 50 is
    // its last entry.
    ASSERT_EQ(51, gSound->getReverbPresetCount());
    EXPECT_STREQ("None", (const char*)gSound->getReverbPreset(0).name);
    EXPECT_STREQ("Concert Hall", (const char*)gSound->getReverbPreset(9).name);
    EXPECT_EQ(-1230, gSound->getReverbPreset(9).parameters.reflections);
    EXPECT_STREQ("Plate", (const char*)gSound->getReverbPreset(30).name);
    EXPECT_STREQ("User 19", (const char*)gSound->getReverbPreset(50).name);
    EXPECT_EQ(0, gSound->getReverbPreset(50).parameters.room);
    EXPECT_EQ(0, gSound->getSnapshotCount());
    EXPECT_TRUE(gGVars->findMember("Sound (WII)", "Music Mix Volume")) << "each channel's mix volume is tweakable";
    gSound->kill();
    // The start registered one variable for each default channel. They are removed by hand after
    // the engine is ended, so that none of them outlasts the engine it was made for.
    gGVars->remove("Sound (WII)", "Effects Mix Volume");
    gGVars->remove("Sound (WII)", "Dialog Mix Volume");
    gGVars->remove("Sound (WII)", "Music Mix Volume");
    gSound = used;
}

// The definition has one cue and no channels. Its count of 0 takes the place of the three default
// channels, so there is no channel left to register a volume for.
TEST_F(Engine, AFileOfNoChannelsRegistersNoMixVolumes)
{
    // The variable table is shared by the tests, so a volume left by an earlier start is removed
    // first. Otherwise the check below could find that one.
    gGVars->remove("Sound (WII)", "Effects Mix Volume");
    SSoundDefinitionSource d;
    d.cues = { { "A", 0, {} } };
    ASSERT_TRUE(rig.startEngine(writeSoundDefinition(d)));
    EXPECT_EQ(0, gSound->getChannelCount()) << "the file's count replaces the defaults";
    EXPECT_FALSE(gGVars->findMember("Sound (WII)", "Effects Mix Volume"));
    EXPECT_STREQ("sound\\test.snb", gSound->getDefinitionPath());
}

// The start fails but leaves traces: the engine has its three default channels and is still not
// initialised. Having channels is therefore no sign that the engine is running.
TEST_F(Engine, AMissingFileFailsTheStartAndNothingProcesses)
{
    // Another file puts a sound folder on the disc, so what is missing is the file itself and not
    // its folder.
    rig.disc.addFile("sound/other.snb", "");
    const std::string said = captureReport([] { EXPECT_FALSE(gSound->init("absent", false)); });
    EXPECT_NE(std::string::npos, said.find("Encountered an error while loading 'sound\\absent.snb'")) << said;
    EXPECT_NE(std::string::npos, said.find("ERROR: Can't open sound binary file 'sound\\absent.snb'")) << said;
    EXPECT_FALSE(gSound->isInitialised());
    EXPECT_EQ(3, gSound->getChannelCount()) << "the defaults were set before the load";
}

// The answer is the state before the call. The engine starts unpaused, so the first call finds
// false and pauses, the second finds true and resumes, and the third finds false again.
TEST_F(Engine, PausingAnswersThePausedFlagItFound)
{
    ASSERT_TRUE(rig.startEngine(writeSoundDefinition(SSoundDefinitionSource())));
    EXPECT_FALSE(gSound->pause(true, false));
    EXPECT_TRUE(gSound->pause(false, false));
    EXPECT_FALSE(gSound->pause(false, true));
}

TEST_F(Engine, TheActiveInstancesAreListedInSlotOrder)
{
    rig.addSampleFile("tone", { sineSamples(400.0, 3000, 32000) });
    SSoundCueSource cue = cueOf("Tone", { sampleLeaf("tone") });
    // The limit is above the five instances started below, so none of them is turned away or ended
    // to make room.
    cue.maxInstances = 8;
    ASSERT_TRUE(rig.startEngine(writeSoundDefinition({ cue })));
    HSound tone;
    ASSERT_TRUE(tone.cache("Tone", false));
    HSoundInstance started[5];
    // The assignment inside the assertion is meant: it stores the new handle and then tests that
    // it is valid.
    for (HSoundInstance& h : started)
        ASSERT_TRUE(h = tone.start(nullptr, nullptr, 0, false, 0.0f, false));
    u32 handles[5] = {};
    // With five instances playing and room for three, the call fills three places and answers 3.
    // The answer is the number written, not the number playing.
    EXPECT_EQ(3, gSound->getActiveInstances(handles, 3));
    // The slots are taken from the last down: the lowest three are the last started.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(started[4 - i].getHandle(), handles[i]) << i;
    // Given room for all five, the same call lists them all.
    EXPECT_EQ(5, gSound->getActiveInstances(handles, 5));
}

// After the end, a call to process must return before it does any work. The processing time
// staying at 0 is the sign that it did.
TEST_F(Engine, NothingProcessesBeforeTheStartOrAfterTheEnd)
{
    ASSERT_TRUE(rig.startEngine(writeSoundDefinition(SSoundDefinitionSource())));
    gSound->kill();
    EXPECT_FALSE(gSound->isInitialised());
    gSound->process(1.0f);   // would reach the device, which is shut down
    EXPECT_EQ(0.0f, gSound->processingTime);
}

} // namespace
