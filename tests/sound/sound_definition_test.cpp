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

} // namespace
