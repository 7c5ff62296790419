// Character variants: reading variant records, applying the part flags,
// material swaps and rules to a model instance, the refusals of set-up,
// and the part queries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/character_info.h"
#include "animation/character_info_variant.h"
#include "animation/character_info_writer.h"
#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "animation/skeleton.h"
#include "core/io/woxstream_memory.h"
#include "core/math/mathutil.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "render/resources/material.h"
#include "support/skeleton_support.h"

namespace {

// Five parts on the test model: body, hat, cap, scarf, badge.
const char* const kParts[] = { "body", "hat", "cap", "scarf", "badge" };

// The parts follow the order of kParts, so the part numbers in rules and queries mean 0 body, 1
// hat, 2 cap, 3 scarf and 4 badge.
SCharacterInfoSource::SVariant fivePartVariant(const char* name = "plain")
{
    SCharacterInfoSource::SVariant v;
    v.model = "figure.dfm";
    v.name = name;
    for (const char* p : kParts) {
        SCharacterInfoSource::SPart part;
        part.name = p;
        v.parts.push_back(part);
    }
    return v;
}

// Each test loads variants into info and applies them to one instance of a five-part model. The
// instance keeps its state between set-ups within a test, so a set-up must not depend on what the
// last one left.
class CharacterVariant : public SkeletalCacheTest {
protected:
    void SetUp() override
    {
        SkeletalCacheTest::SetUp();
        loadSkeletonSource(skeleton, testModelSkeleton(), "figure.skb");
        SDeformableModelSource source = testModelSource();
        // The added parts are copies of the model's first part, so they differ from it only in the
        // name given below.
        source.parts.resize(5, source.parts[0]);
        for (int i = 0; i < 5; i++)
            source.parts[i].name = kParts[i];
        loadTestModel(model, source, &skeleton);
        instance.setModelName("figure.dfm");
        instance.setModelPtr(&model);
    }
    void TearDown() override
    {
        info.freeMemory();
        // The instance lets go of the model before the model's memory is freed, so it is never
        // left pointing at freed parts.
        instance.setModelPtr(nullptr);
        model.freeMemory();
        SkeletalCacheTest::TearDown();
    }
    // The definition of the variants, read as from a file; false with the reason.
    bool load(const std::vector<SCharacterInfoSource::SVariant>& variants, std::string* why = nullptr)
    {
        SCharacterInfoSource source;
        source.name = "figure";
        source.variants = variants;
        std::vector<u8> bytes;
        std::string error;
        EXPECT_TRUE(writeCharacterInfoFile(source, bytes, error)) << error;
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        DynamicString reason;
        // The same info is loaded again and again within a test, and a new load takes the place of
        // the old variants. Fetch variants again with getVariant after each load.
        const bool ok = info.loadBinary(in, reason);
        if (why)
            *why = reason.text;
        return ok;
    }
    // One character per part in part order: "10010" means that body and scarf are on and the rest
    // off.
    std::string partStates()
    {
        std::string s;
        for (int i = 0; i < instance.getPartCount(); i++)
            s += instance.getPartStatus(i) ? '1' : '0';
        return s;
    }

    CSkeleton skeleton;
    CDeformableModel model;
    CDeformableModelInstance instance;
    CCharacterInfo info;
};

TEST_F(CharacterVariant, PartFlagsThenRulesInOrderSwitchTheParts)
{
    struct SCase {
        const char* what;
        const char* startsOn;    // flag bit 1 of each part
        // A rule is written as type, parts, key part. Type 1 turns on one of its parts at random,
        // type 3 gives its parts the state of the key part, and type 4 turns its parts off if the
        // key is on. Types 1 and 2 are given -1 as they use no key.
        std::vector<SCharacterInfoSource::SRule> rules;
        const char* parts;       // the instance's parts afterwards
    };
    // A key outside the model counts as off: with "11111" and key 7, the follow rule turns parts 2
    // and 3 off, giving "11001". In the chained case the first rule turns on part 1, and the
    // second, keyed on part 1, then turns on part 4: "10000" becomes "11000" and then "11001".
    const SCase cases[] = {
        { "flags only", "10101", {}, "10101" },
        { "pick one of one", "10000", { { 1, { 3 }, -1 } }, "10010" },
        { "pick one of none", "10000", { { 1, {}, -1 } }, "10000" },
        { "follow an on key", "11000", { { 3, { 2, 3 }, 1 } }, "11110" },
        { "follow an off key", "10110", { { 3, { 2, 3 }, 1 } }, "10000" },
        { "follow a key outside the model", "11111", { { 3, { 2, 3 }, 7 } }, "11001" },
        { "exclude by an on key", "11111", { { 4, { 2, 4 }, 1 } }, "11010" },
        { "exclude by an off key", "10111", { { 4, { 2, 4 }, 1 } }, "10111" },
        { "a later rule sees an earlier one", "10000", { { 1, { 1 }, -1 }, { 3, { 4 }, 1 } }, "11001" },
        { "an unknown type", "10000", { { 9, { 1, 2 }, 1 } }, "10000" },
        { "a negative part is skipped", "10000", { { 3, { -1, 4 }, 0 } }, "10001" },
    };
    for (const SCase& c : cases) {
        SCharacterInfoSource::SVariant v = fivePartVariant();
        // Bit 0 marks a part as defined and bit 1 as on at the start, so 3 is a defined part that
        // starts on and 1 a defined part that starts off.
        for (int i = 0; i < 5; i++)
            v.parts[i].flags = c.startsOn[i] == '1' ? 3 : 1;
        v.rules = c.rules;
        ASSERT_TRUE(load({ v })) << c.what;
        DynamicString error;
        EXPECT_TRUE(info.getVariant(0)->setupModelInstance(&instance, error)) << c.what << ": " << error.text;
        // The cases share one instance, so a part left on by the case before would show up here.
        // Set-up has to write the state of every part from its flags before it runs the rules.
        EXPECT_EQ(partStates(), c.parts) << c.what;
    }
}

TEST_F(CharacterVariant, RandomRulesPickEachOutcomeAlike)
{
    SCharacterInfoSource::SVariant v = fivePartVariant();
    // The first rule turns the badge on or off by an even chance; the second turns on one of hat,
    // cap and scarf.
    v.rules = { { 2, { 4 }, -1 }, { 1, { 1, 2, 3 }, -1 } };
    ASSERT_TRUE(load({ v }));
    gRandomNumber = 2026;
    int badgeOn = 0, picked[3] = {};
    for (int i = 0; i < 1000; i++) {
        DynamicString error;
        ASSERT_TRUE(info.getVariant(0)->setupModelInstance(&instance, error));
        badgeOn += instance.getPartStatus(4);
        const int on = instance.getPartStatus(1) + instance.getPartStatus(2) + instance.getPartStatus(3);
        // Exactly one on in every round also shows that the pick of the round before was cleared;
        // otherwise the parts would pile up.
        ASSERT_EQ(on, 1);
        for (int p = 0; p < 3; p++)
            picked[p] += instance.getPartStatus(1 + p);
    }
    // About 500 of 1000 are expected, with a standard deviation near 16, so the limits lie more
    // than four deviations away. For the three-way pick it is about 333 with a deviation near 15,
    // and limits of 270 and 400.
    EXPECT_GT(badgeOn, 430);
    EXPECT_LT(badgeOn, 570);
    for (int p = 0; p < 3; p++) {
        EXPECT_GT(picked[p], 270) << p;
        EXPECT_LT(picked[p], 400) << p;
    }
}

TEST_F(CharacterVariant, SetUpRefusesWhatItCannotApply)
{
    SCharacterInfoSource::SVariant partless = fivePartVariant("partless");
    partless.parts.clear();
    SCharacterInfoSource::SVariant other = fivePartVariant("other");
    other.model = "statue.dfm";
    SCharacterInfoSource::SVariant outside = fivePartVariant("outside");
    // Part numbers run from 0 to 4, so 5 is the first one outside. The rule at fault is the
    // second, and the message calls it "Rule 1" because rules are counted from 0.
    outside.rules = { { 1, { 1 }, -1 }, { 1, { 2, 5 }, -1 } };
    // All four variants load, as these faults are found only when a variant is applied. The order
    // here fixes the indexes 0 to 3 used in the table below.
    ASSERT_TRUE(load({ fivePartVariant(), partless, other, outside }));
    struct SCase {
        const char* what;
        const CCharacterInfoVariant* variant;
        CDeformableModelInstance* instance;
        const char* error;
    };
    // The last case must stay last: the check after the loop looks for the hat, which that
    // variant's first rule turned on before its second was refused.
    const SCase cases[] = {
        { "no instance", info.getVariant(0), nullptr, "No model or parts" },
        { "no parts", info.getVariant(1), &instance, "No model or parts" },
        { "another model", info.getVariant(2), &instance, "Model name mismatch figure.dfm - statue.dfm" },
        { "a rule part outside the model", info.getVariant(3), &instance,
          "Rule 1 names part 5 of model figure.dfm, which has 5" },
    };
    for (const SCase& c : cases) {
        DynamicString error;
        EXPECT_FALSE(c.variant->setupModelInstance(c.instance, error)) << c.what;
        EXPECT_STREQ(error.text, c.error) << c.what;
    }
    // What came before the refused rule stays applied.
    EXPECT_TRUE(instance.getPartStatus(1));
    DynamicString error;
    // Through the definition, a null variant or a null instance is likewise answered with false.
    EXPECT_FALSE(info.setupVariantModelInstance(nullptr, &instance, error));
    EXPECT_FALSE(info.setupVariantModelInstance(info.getVariant(0), nullptr, error));
}

TEST_F(CharacterVariant, MaterialRecordsReplaceTheModelsMaterials)
{
    SCharacterInfoSource::SVariant v = fivePartVariant();
    // Each pair gives the material to use and then the name of the model's material it replaces,
    // so "glass" takes the place of "plain". In a decal pair the second string is the decal's own
    // name.
    v.materials = { { "glass", "plain" }, { "", "plain" }, { "glass", "" } };
    v.decals = { { "plain", "mark" }, { "", "none" } };
    ASSERT_TRUE(load({ v }));
    const CCharacterInfoVariant* variant = info.getVariant(0);
    EXPECT_NE(variant->materials[0].material, nullptr);
    EXPECT_EQ(variant->materials[1].material, nullptr);
    EXPECT_EQ(variant->decals[1].material, nullptr);
    EXPECT_STREQ(variant->decals[0].name.text, "mark");
    DynamicString error;
    CStrList warnings;
    // getVariant hands out const variants, but cache isn't a const method, so the cast is needed
    // to call it.
    EXPECT_TRUE(const_cast<CCharacterInfoVariant*>(variant)->cache(error, warnings)) << error.text;
    ASSERT_TRUE(variant->setupModelInstance(&instance, error)) << error.text;
    // An ASSERT, since the next line reads palette entry 0 and must not run if the palette is
    // empty.
    ASSERT_EQ(instance.getPaletteCount(), 1);
    EXPECT_STREQ(instance.getPaletteMaterial(0)->name, "glass");
    // The next set-up starts again from the model's own materials.
    ASSERT_TRUE(load({ fivePartVariant() }));
    ASSERT_TRUE(info.getVariant(0)->setupModelInstance(&instance, error));
    EXPECT_STREQ(instance.getPaletteMaterial(0)->name, "plain");
}

TEST_F(CharacterVariant, PartQueriesAnswerOnlyForTheListedParts)
{
    SCharacterInfoSource::SVariant v = fivePartVariant("Red");
    v.parts[1].parent = 0;
    v.parts[1].effectType = 2;
    v.parts[1].bleedType = 3;
    v.parts[2].flags = 2;   // not defined, though it names a parent
    v.parts[2].parent = 0;
    v.voice = "guide";
    v.voiceBone = "head";
    v.lipsync = "yes";
    v.clothFidelity = 3;
    SCharacterInfoSource::SVariant quiet = fivePartVariant("Blue");
    ASSERT_TRUE(load({ v, quiet }));
    // The variant is stored as "Red" and found as "red": names are compared without regard to
    // case.
    const CCharacterInfoVariant* red = info.getVariant("red");
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->getParent(1), 0);
    // Part 2 does store parent 0, but its flags of 2 lack the defined bit, so the answer is -1,
    // the same as for a part number out of range.
    EXPECT_EQ(red->getParent(2), -1);
    EXPECT_EQ(red->getParent(9), -1);
    EXPECT_EQ(red->getPartFxType(1), 2);
    EXPECT_EQ(red->getPartBleedType(1), 3);
    // Outside the list the effect and bleed types fall back to 0, while the parent falls back to
    // -1, because 0 is a real part number there.
    EXPECT_EQ(red->getPartFxType(-1), 0);
    EXPECT_EQ(red->getPartBleedType(5), 0);
    EXPECT_FALSE(red->isDefinedPart(2));
    EXPECT_FALSE(red->isDefinedPart(5));
    EXPECT_STREQ(red->getVoiceName(), "guide");
    EXPECT_STREQ(red->getVoiceBone(), "head");
    EXPECT_TRUE(red->hasLipsync());
    EXPECT_FALSE(info.getVariant("BLUE")->hasLipsync());
    EXPECT_EQ(red->getClothFidelity(), 3);
    DynamicString error;
    // Returns the part's index, 3 for the scarf, again without regard to case. On failure the
    // result is -1 and the message names both the part and the variant.
    EXPECT_EQ(red->getKeyPart("SCARF", error), 3);
    EXPECT_EQ(red->getKeyPart("cape", error), -1);
    EXPECT_STREQ(error.text, "Can't find key part cape in variant Red");
    CCharacterInfoVariant empty;
    EXPECT_EQ(empty.getKeyPart("hat", error), -1);
    // The two spaces stand around the blank name of a variant that was never loaded.
    EXPECT_STREQ(error.text, "Variant  has no parts!");
}

TEST_F(CharacterVariant, BadRecordsAreRefusedWithTheirReason)
{
    struct SCase {
        const char* what;
        int clothFidelity;
        int cut;            // bytes cut from the end
        const char* reason;
    };
    const SCase cases[] = {
        { "cloth fidelity 4", 4, 0, "Variant plain has cloth fidelity 4 (0 to 3)" },
        { "negative cloth fidelity", -1, 0, "Variant plain has cloth fidelity -1 (0 to 3)" },
        { "a rule cut short", 1, 1, "A character variant rule is cut short or names too many parts" },
        { "a record cut short", 1, 20, "A character variant record is cut short" },
    };
    for (const SCase& c : cases) {
        SCharacterInfoSource source;
        source.name = "figure";
        source.variants = { fivePartVariant() };
        source.variants[0].clothFidelity = c.clothFidelity;
        // The rules come last in the file, so cutting 1 byte damages the rule, while cutting 20
        // reaches back into the record before it. The two cuts therefore give different reasons.
        source.variants[0].rules = { { 2, { 1, 2 }, -1 } };
        std::vector<u8> bytes;
        std::string error;
        ASSERT_TRUE(writeCharacterInfoFile(source, bytes, error));
        bytes.resize(bytes.size() - c.cut);
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        DynamicString reason;
        // A refused load must leave info fit for the next one, as the same object is used for
        // every case.
        EXPECT_FALSE(info.loadBinary(in, reason)) << c.what;
        EXPECT_STREQ(reason.text, c.reason) << c.what;
    }
    // Counts the record cannot hold are refused before they size a list.
    SCharacterInfoSource source;
    source.name = "figure";
    std::vector<u8> bytes;
    std::string error;
    // Written without variants, the file is only its header, so its size is the offset at which
    // the first variant record will begin.
    ASSERT_TRUE(writeCharacterInfoFile(source, bytes, error));
    const size_t counts = bytes.size() + 4;   // after the header, the variant's version
    source.variants = { fivePartVariant() };
    ASSERT_TRUE(writeCharacterInfoFile(source, bytes, error));
    // Guards the offset worked out above. If the layout changes, the test stops here instead of
    // damaging some other field and failing for a misleading reason.
    ASSERT_EQ(bytes[counts], 5);   // the part count
    // The material count follows the 4-byte part count, and its byte 3 is the highest in
    // little-endian order. Setting that to 0x10 turns a count of 0 into 0x10000000, which is
    // 268435456.
    bytes[counts + 4 + 3] = 0x10;   // a quarter of a billion materials
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    DynamicString reason;
    EXPECT_FALSE(info.loadBinary(in, reason));
    EXPECT_STREQ(reason.text, "Bad character variant counts: 5 parts, 268435456 materials, 0 decals, 0 rules");

    // A wrong variant record version is fatal.
    source.variants[0].version = 11;
    ASSERT_TRUE(writeCharacterInfoFile(source, bytes, error));
    CInStreamMemory wrong(bytes.data(), (int)bytes.size());
    // This version stands in the variant's own record. The variant version in the file's header is
    // checked by CCharacterInfo::loadBinary, which returns false with a reason instead of ending
    // the process.
    EXPECT_DEATH(info.loadBinary(wrong, reason), "CCharacterInfoVariant::loadBinary - Bad version 11 should be 12");
}

} // namespace
