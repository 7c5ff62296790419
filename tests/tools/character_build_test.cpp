// The character converter: a readable ".character" text becomes the
// definition the engine reads back, and malformed lines are refused with
// their line numbers.
#include "character_build.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/character_info.h"
#include "animation/character_info_variant.h"
#include "animation/character_info_writer.h"
#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"

namespace {

// Parts are numbered in the order of their lines within a variant: in red, pole is 0, cloth 1, sun
// 2 and moon 3. The checks below use these numbers, so a part added or moved here changes them.
// The bare variant holds the two rule kinds that red lacks.
const char* const kBanner = R"(# a banner
character banner
variant red
model banner.dfm
part pole on undefined
part cloth on fx 2 bleed 1
part sun off parent cloth
part moon off parent cloth
voice guide
voicebone pole
lipsync yes
cloth 2
material plain red
decal scorch mark
rule pick sun moon
rule exclude sun moon
variant bare
model banner.dfm
part pole on
rule maybe pole
rule follow pole pole
)";

// Goes the whole way round: text to source, source to bytes, bytes to the engine's own
// CCharacterInfo.
TEST(CharacterBuild, ATextBecomesTheDefinitionTheEngineReads)
{
    SCharacterInfoSource source;
    std::string error;
    // The second argument is the name to fall back on; the text's own character line wins, so
    // banner is expected further down.
    ASSERT_TRUE(parseCharacterText(kBanner, "file_name", source, error)) << error;
    // Material names only: the engine loads them when it reads the file.
    ASSERT_EQ(source.variants[0].materials.size(), 1u);
    // The line gives the name first and the material second, as the decal line does.
    EXPECT_EQ(source.variants[0].materials[0].material, "red");
    EXPECT_EQ(source.variants[0].materials[0].name, "plain");
    EXPECT_EQ(source.variants[0].decals[0].material, "scorch");
    EXPECT_EQ(source.variants[0].decals[0].name, "mark");
    source.variants[0].materials.clear();
    source.variants[0].decals.clear();
    std::vector<u8> bytes;
    ASSERT_TRUE(writeCharacterInfoFile(source, bytes, error)) << error;
    CCharacterInfo info;
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    DynamicString why;
    ASSERT_TRUE(info.loadBinary(in, why)) << why.text;
    EXPECT_STREQ(info.getName(), "banner");
    ASSERT_EQ(info.getVariantCount(), 2);
    const CCharacterInfoVariant* red = info.getVariant("red");
    ASSERT_NE(red, nullptr);
    EXPECT_STREQ(red->getModelName(), "banner.dfm");
    // An ASSERT, because the checks after it index the parts.
    ASSERT_EQ(red->parts.n(), 4);
    // The expected flags add up from the words of the line: "on" gives 2, and a part not marked
    // "undefined" gives 1. So pole is 2, cloth 2 + 1 = 3, and sun, which is off, 1.
    EXPECT_EQ(red->parts[0].flags, 2u);
    EXPECT_EQ(red->parts[1].flags, 3u);
    EXPECT_EQ(red->parts[2].flags, 1u);
    EXPECT_EQ(red->getParent(3), 1);
    EXPECT_EQ(red->getPartFxType(1), 2);
    EXPECT_EQ(red->getPartBleedType(1), 1);
    EXPECT_STREQ(red->getVoiceName(), "guide");
    EXPECT_STREQ(red->getVoiceBone(), "pole");
    EXPECT_TRUE(red->hasLipsync());
    EXPECT_EQ(red->getClothFidelity(), 2);
    ASSERT_EQ(red->rules.n(), 2);
    // A pick rule has no key: both names go into its parts, sun (2) and then moon (3).
    EXPECT_EQ(red->rules[0].type, 1);
    EXPECT_EQ(red->rules[0].partCount, 2);
    EXPECT_EQ(red->rules[0].parts[1], 3);
    EXPECT_EQ(red->rules[1].type, 4);
    // An exclude rule takes its first name as the key, sun (2), and the rest as its parts, here
    // moon (3).
    EXPECT_EQ(red->rules[1].keyPart, 2);
    EXPECT_EQ(red->rules[1].parts[0], 3);
    const CCharacterInfoVariant* bare = info.getVariant(1);
    EXPECT_EQ(bare->rules[0].type, 2);
    EXPECT_EQ(bare->rules[1].keyPart, 0);

    // No character line this time, so the fallback name is used; source still held banner from the
    // first parse, which must not survive.
    ASSERT_TRUE(parseCharacterText("variant v\nmodel m.dfm\npart p on\n", "from_file", source, error));
    EXPECT_EQ(source.name, "from_file");
}

TEST(CharacterBuild, MalformedTextsAreRefused)
{
    struct SCase {
        const char* text;
        const char* error;
    };
    // Lines are counted from 1. The last two errors carry no line number because they concern
    // something absent from the text or variant as a whole, not one wrong line.
    const SCase cases[] = {
        { "model m.dfm\n", "line 1: a variant line comes first" },
        { "variant v\npart p maybe\n", "line 2: expected: part NAME on|off ..." },
        { "variant v\npart p on parent q\n", "line 2: no earlier part q" },
        { "variant v\npart p on fx many\n", "line 2: not a number: many" },
        { "variant v\npart p on\npart p off\n", "line 3: a second part p" },
        { "variant v\npart p on\nrule pick q\n", "line 3: no part q" },
        { "variant v\npart p on\nrule follow p\n",
          "line 3: expected: rule pick|maybe PART... or rule follow|exclude KEY PART..." },
        { "variant v\ncloth 4\n", "line 2: cloth fidelity is 0 to 3" },
        { "variant v\ncolour red\n", "line 2: unknown line colour" },
        { "# nothing\n", "a character has at least one variant" },
        { "variant v\npart p on\n", "variant v names no model or no parts" },
    };
    for (const SCase& c : cases) {
        // Fresh for each case, so a message left by the case before cannot satisfy the comparison.
        // The checks are EXPECTs that print the text, so one failing case does not hide the
        // others.
        SCharacterInfoSource source;
        std::string error;
        EXPECT_FALSE(parseCharacterText(c.text, "x", source, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

} // namespace
