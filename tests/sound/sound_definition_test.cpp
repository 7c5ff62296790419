// The sound definition as the sound engine reads it from the disc: whole,
// its cues are there by name; cut short or damaged anywhere, the load ends
// with its reason and the game goes on.

#include <gtest/gtest.h>

#include <string>

#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "sound/sound_cache.h"
#include "sound/sound_engine.h"
#include "sound/sound_writer.h"
#include "support/disc_support.h"
#include "support/test_support.h"

namespace {

bool load(const std::string& bytes, DynamicString& error)
{
    gSound->removeAllCues();
    gSoundCache->init();
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    CStrList warnings;
    return gSound->loadBinary(in, error, warnings);
}

TEST(SoundDefinition, AWholeFileLoadsItsCuesAndAnyCutOrDamageIsReported)
{
    const std::string whole =
        writeSoundDefinition({ { "DRG_PaintingC", 1, { "en_painting_c" } }, { "Room_SampleC", 1, {} } });
    DynamicString error;
    ASSERT_TRUE(load(whole, error)) << (const char*)error;
    EXPECT_EQ(2, gSoundCache->getCueCount());
    EXPECT_GE(gSoundCache->find("Room_SampleC"), 0);
    EXPECT_GE(gSoundCache->find("DRG_PaintingC"), 0);
    EXPECT_GE(gSound->findCue("Room_SampleC"), 0) << "the engine plays the cues the definition names";

    // The version, then the dependency list: a name that never ends.
    std::string damagedList = whole.substr(0, 4) + std::string(16, '\0') + "name";
    struct SCase {
        const char* what;
        std::string bytes;
    } const kCases[] = {
        { "empty", "" },
        { "half a version", whole.substr(0, 2) },
        { "the version alone", whole.substr(0, 4) },
        { "inside the dependency list", whole.substr(0, 12) },
        { "a dependency name without its end", damagedList },
        { "one byte short", whole.substr(0, whole.size() - 1) },
    };
    for (const SCase& c : kCases) {
        DynamicString reason;
        EXPECT_FALSE(load(c.bytes, reason)) << c.what;
        EXPECT_FALSE(reason.isEmpty()) << c.what;
    }
    gSound->removeAllCues();
    gSoundCache->init();
}

// The engine's start reads the bank's definition from the disc's "sound"
// folder and says what it loaded, or why it could not: a missing file is
// said to be missing, as a damaged one is said to be damaged.
TEST(SoundDefinition, TheStartSaysWhatItLoadedOrWhyNot)
{
    struct SCase {
        const char* what;
        const char* file;   // null: none on the disc
        const char* report;
    } const kCases[] = {
        { "whole", "whole", "Loaded 1 cues from sound\\bank.snb" },
        { "missing", nullptr, "Could not load the sound definition sound\\bank.snb: no such file" },
        { "damaged", "damaged", "Could not load the sound definition sound\\bank.snb: The sound definition" },
    };
    const std::string whole = writeSoundDefinition({ { "Room_SampleC", 1, {} } });
    for (const SCase& c : kCases) {
        CScopedDiscRoot disc;
        if (c.file)
            disc.addFile("sound/bank.snb", std::string(c.file) == "whole" ? whole : whole.substr(0, 6));
        const std::string report = captureReport([] { gSound->init("bank", false); });
        EXPECT_NE(report.find(c.report), std::string::npos) << c.what << ": " << report;
    }
    gSound->removeAllCues();
    gSoundCache->init();
}

TEST(SoundDefinition, CuesAreFoundByNameOrDialogueTagWhateverTheCase)
{
    const std::string definition = writeSoundDefinition({ { "Zed_Drone", 0, {} },
                                                           { "dlg/Guide_Hello", 1, {} },
                                                           { "Amb_Wind", 0, {} },
                                                           { "dlg/Guide_Bye", 1, {} },
                                                           { "Mid_Step", 0, {} } });
    DynamicString error;
    ASSERT_TRUE(load(definition, error)) << (const char*)error;
    struct SCase {
        const char* key;
        const char* cue;   // null: none
    } const kCases[] = {
        { "amb_wind", "Amb_Wind" },
        { "ZED_DRONE", "Zed_Drone" },
        { "Mid_Step", "Mid_Step" },
        { "pelun/Mid_Step", "Mid_Step" },
        { "DLG/guide_bye", "dlg/Guide_Bye" },
        { "guide_hello", "dlg/Guide_Hello" },
        { "GUIDE_BYE", "dlg/Guide_Bye" },
        { "Amb", nullptr },
        { "Zz", nullptr },
        { "", nullptr },
    };
    for (const SCase& c : kCases) {
        const CSoundCue* cue = gSoundCache->getCue(gSoundCache->find(c.key));
        EXPECT_STREQ(cue ? (const char*)cue->name : nullptr, c.cue) << c.key;
    }
    gSound->removeAllCues();
    gSoundCache->init();
}

} // namespace
