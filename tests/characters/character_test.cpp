// The character class: its registration, the situation names of its voice,
// the set-up of a character without a model or definition, and the
// variant a definition must have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/character_info.h"
#include "animation/character_info_writer.h"
#include "characters/ai_controller_base.h"
#include "characters/ai_goals.h"
#include "support/character_fixture.h"
#include "physics/world/physics.h"
#include "support/skeleton_support.h"
#include "support/sound_support.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/vartable.h"
#include "framework/entity_class.h"
#include "support/test_support.h"

namespace {

using CharacterSetup = CharacterTest;

// Delivers a definition of the one variant, as its package chunk does.
void cacheCharacterInfo(const char* name, const SCharacterInfoSource::SVariant& variant)
{
    // The definition is written to memory and read back through the package handler, so the tests
    // use the real format without a file on disk.
    SCharacterInfoSource source;
    source.name = name;
    source.variants.push_back(variant);
    std::vector<u8> bytes;
    std::string why;
    // A failed ASSERT returns from this helper but not from its caller, which is why callers wrap
    // the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(writeCharacterInfoFile(source, bytes, why)) << why;
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    CCharacterInfoManager::packageHandler__cib(0, name, in);
}

TEST(CharacterClass, RegistersWithoutACreateFunctionAndItsFiveProperties)
{
    CEntityClassTypeRegistry registry(8);
    registry.registerEntityClassType(&CActorBase::classType);
    CCharacter::initClass(&registry);
    const CEntityClassType& type = CCharacter::classType;
    EXPECT_STREQ(type.getName(), "CCharacter");
    EXPECT_EQ(type.getCreateFunction(), nullptr);
    EXPECT_EQ(type.getParent(), &CCharacterBase::classType);
    EXPECT_EQ(type.currentFileVersion, 32);
    // A type's own properties follow the inherited ones, so the character's first sits at index
    // inherited. Counting from the parent keeps the test valid when the parent gains a property.
    const int inherited = CCharacterBase::classType.getPropertyCount();
    const char* const keys[] = { "modelInstance", "charInfoFilename", "deathEvent", "aiInitEvent", "spawnType" };
    ASSERT_EQ(type.getPropertyCount(), inherited + 5);
    for (int i = 0; i < 5; i++)
        EXPECT_STREQ(type.getPropertyByIndex(inherited + i)->name, keys[i]);
    // The variable table may not exist in this run; the checks on it are then skipped.
    if (gGVars) {
        EXPECT_NE(gGVars->findMember("Character", "Display AI Node Stage"), nullptr);
        EXPECT_NE(gGVars->findMember("GB AI", "Damage dealt scalar"), nullptr);
        EXPECT_FLOAT_EQ(CCharacter::sGVarAIDamageDealtScalar, 0.5f);
    }
}

TEST(CharacterClass, EachVoiceSituationHasItsTextOrIsUnknown)
{
    CTestCharacter c;
    // Indexed by the situation's number; null marks a number that has no text and must give the
    // fallback name together with a report.
    const char* const expected[] = {
        nullptr,   "ambient",  "ambient_loop", "alerted",       "attack",       "attack_secondary", "combat_success",
        nullptr,   nullptr,    "environmental", "taunt",        "acknowledge",  "help_response",    "conversation",
        "help",    "winded",   "struggle",     "hurt",          "hurt_ally",    nullptr,            nullptr,
        "die",     nullptr,
    };
    int named = 0;
    for (int s = 0; s < (int)(sizeof expected / sizeof expected[0]); s++) {
        std::string name;
        // The report is captured for named situations as well, because those must stay silent.
        const std::string report = captureReport([&] { name = c.getVoiceSituationName((EVoice)s); });
        if (expected[s]) {
            named++;
            EXPECT_EQ(name, expected[s]) << s;
            EXPECT_EQ(report, "") << s;
        } else {
            EXPECT_EQ(name, "unknownSituation") << s;
            EXPECT_NE(report.find("Don't know how to handle situation: " + std::to_string(s)), std::string::npos)
                << report;
        }
    }
    // Guards the table itself: 23 entries less the 6 nulls leave 17, the same number the cue test
    // below counts.
    EXPECT_EQ(named, 17);
}

TEST_F(CharacterSetup, WithoutAModelTheBoxIsTheCapsulesOrSixTall)
{
    // The box stands on the character's position and reaches one radius to either side: height 3
    // and radius 0.5 give -0.5 to 0.5 across and 0 to 3 upwards. A height of 0 is replaced by 6
    // while the radius still counts.
    const struct {
        float height, radius;
        CVector min, max;
    } cases[] = {
        { 5.0f, 1.0f, CVector(-1, 0, -1), CVector(1, 5, 1) },
        { 3.0f, 0.5f, CVector(-0.5f, 0, -0.5f), CVector(0.5f, 3, 0.5f) },
        { 0.0f, 1.0f, CVector(-1, 0, -1), CVector(1, 6, 1) },
    };
    for (const auto& k : cases) {
        CTestCharacter* c = makeCharacter("plain", CVector(0, 0, 0), ePhysicsModeLocked, k.height, k.radius);
        EXPECT_EQ(c->getBoundingBox().min, k.min) << k.height;
        EXPECT_EQ(c->getBoundingBox().max, k.max) << k.height;
        EXPECT_TRUE(c->flags & kActorFlag_Collides);
        EXPECT_EQ(c->variant, nullptr);
        EXPECT_EQ(c->clothSim, nullptr);
        // Without a definition there is no voice name to build cue names from, so the base name is
        // "none" and the cue handles below stay empty.
        EXPECT_STREQ(c->getFootstepBaseName(), "none");
        for (const HSound& cue : c->voiceCues)
            EXPECT_FALSE((bool)cue);
        for (const HSound& cue : c->footstepCues)
            EXPECT_FALSE((bool)cue);
        EXPECT_EQ(c->getPhysicsMode(), ePhysicsModeLocked);
    }
}

TEST_F(CharacterSetup, ADefinitionWithoutTheNamedVariantFailsTheSetUp)
{
    // The manager's definitions are static and outlive a test, so they are dropped both before and
    // after this one.
    CCharacterInfoManager::reset();
    SCharacterInfoSource::SVariant v;
    v.model = "figure.dfm";
    v.name = "casual";
    v.parts = { SCharacterInfoSource::SPart{ "body" } };
    ASSERT_NO_FATAL_FAILURE(cacheCharacterInfo("visitor", v));

    // "standard" is the name a new character starts with; the first case shows that the default
    // gets no fallback when the definition lacks it.
    const struct {
        const char* variant;
        const char* error;
    } cases[] = {
        { "standard", "Error finding variant 'standard' in cit file 'visitor'" },
        { "formal", "Error finding variant 'formal' in cit file 'visitor'" },
    };
    for (const auto& k : cases) {
        // A new character for each case, so the second does not start from what a failed set-up
        // left behind.
        CTestCharacter* c = new CTestCharacter;
        game->addActorToList(c);
        c->charInfoFilename = "visitor";
        c->variantName = k.variant;
        DynamicString error;
        CStrList warnings;
        EXPECT_FALSE(c->setup(error, warnings));
        EXPECT_EQ(std::string(error.text), k.error);
    }
    CCharacterInfoManager::reset();
}

// Every voice situation with a text and every ground type's footstep finds
// its cue under the variant's voice name. The situations without a text ask
// for the cue of the fallback name, so they have one only where the sound
// definitions hold it; situation 0 never has one.
TEST_F(CharacterSetup, TheVariantsVoiceAndFootstepCuesAreCachedByName)
{
    CCharacterInfoManager::reset();
    SSkeletonSource skeleton;
    skeleton.bones = { { "root", -1 } };
    SCharacterInfoSource::SVariant v;
    v.model = "talker.dfm";
    v.name = "standard";
    v.voice = "guide";
    v.parts = { SCharacterInfoSource::SPart{ "body" } };
    ASSERT_NO_FATAL_FAILURE(cacheCharacterInfo("talker", v));

    // Of the 22 situations 17 have a text. With the fallback cue defined, 7, 8, 19 and 20 find it
    // too, which makes 21; situation 0 stays empty in both cases.
    const struct {
        bool fallbackCue;
        int voiced;
    } cases[] = { { false, 17 }, { true, 21 } };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.fallbackCue);
        // The model leaves its cache with the character that used it.
        ASSERT_NO_FATAL_FAILURE(cacheTestModel(skeleton, "talker.skl", "talker.dfm", { "body" }));
        // Declared inside the loop, so each case starts its own engine and the fallback cue of one
        // cannot reach the other.
        CSoundRig rig;
        rig.addSilentSampleFile("step", 1400);
        std::vector<std::string> voices = { "ambient",       "ambient_loop",   "alerted",  "attack",
                                            "attack_secondary", "combat_success", "environmental", "taunt",
                                            "acknowledge",   "help_response",  "conversation", "help",
                                            "winded",        "struggle",       "hurt",     "hurt_ally", "die" };
        if (k.fallbackCue)
            voices.push_back("unknownSituation");
        // Every cue plays the same silent sample, since the test asks whether a cue is found and
        // not how it sounds.
        std::vector<SSoundCueSource> cues;
        for (const std::string& voice : voices)
            cues.push_back(cueOf("character/guide/" + voice, { sampleLeaf("step") }));
        for (int type = 0; type < CCharacter::kGroundTypeCount; type++)
            cues.push_back(cueOf(std::string("character/guide/footstep/footstep_") + getGroundTypeCode(type),
                                 { sampleLeaf("step") }));
        // The engine must hold the cues before the character's set-up looks them up by name.
        ASSERT_TRUE(rig.startEngine(writeSoundDefinition(cues)));

        CTestCharacter* c = new CTestCharacter;
        game->addActorToList(c);
        // The variant name is left at its default, "standard", which is the name given to the
        // definition's variant above.
        c->charInfoFilename = "talker";
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(c->setup(error, warnings)) << error.text;
        // The base name for footsteps is the variant's voice, so voices and footsteps share the
        // "character/guide/" prefix.
        EXPECT_STREQ(c->getFootstepBaseName(), "guide");
        int voiced = 0;
        for (int s = 0; s < eVoiceCount; s++) {
            const bool named = s != 0 && s != 7 && s != 8 && s != 19 && s != 20;
            // For example, situation 7 has a cue in the second case but not in the first, and
            // situation 0 in neither.
            EXPECT_EQ((bool)c->voiceCues[s], s != 0 && (named || k.fallbackCue)) << s;
            voiced += (bool)c->voiceCues[s];
        }
        EXPECT_EQ(voiced, k.voiced);
        for (int type = 0; type < CCharacter::kGroundTypeCount; type++)
            EXPECT_TRUE((bool)c->footstepCues[type]) << getGroundTypeCode(type);
        // Unloaded while the rig still exists, because the character holds cues of that engine and
        // the rig is destroyed at the end of the loop body.
        game->unloadLevel();
    }
    EXPECT_STREQ(getGroundTypeCode(CCharacter::kCharacterGroundType), "fl");
    CCharacterInfoManager::reset();
    removeUnusedSkeletalAssets();
}

// A character with an AI controller builds its goals at set-up and starts
// idle.
TEST_F(CharacterSetup, TheAiControllerIsSetUpAndStartsIdle)
{
    CTestCharacter* c = new CTestCharacter;
    // The controller lives on the stack and the character just points at it, so the level has to
    // be unloaded before this scope ends.
    CAiControllerBase ai(c);
    c->aiController = &ai;
    game->addActorToList(c);
    DynamicString error;
    CStrList warnings;
    // Neither a model nor a definition is named, and the set-up still has to succeed and reach the
    // controller.
    ASSERT_TRUE(c->setup(error, warnings)) << error.text;
    ASSERT_EQ(ai.getGoalCount(), kGoalTypeCount);
    ASSERT_NE(ai.getCurrentGoal(), nullptr);
    EXPECT_EQ(ai.getCurrentGoal()->getType(), eGoalIdle);
    game->unloadLevel();
}

TEST(CharacterClass, ConstructionDrawsEachItsOwnSpeedFactor)
{
    // A fixed seed makes the two draws repeatable, so the comparison for inequality cannot fail by
    // chance.
    gRandomNumber = 12345;
    CTestCharacter a, b;
    EXPECT_NE(a.animationSpeedFactor, b.animationSpeedFactor);
    // The range is half open: 0.8 may be drawn, 1.0 may not.
    for (float f : { a.animationSpeedFactor, b.animationSpeedFactor }) {
        EXPECT_GE(f, 0.8f);
        EXPECT_LT(f, 1.0f);
    }
    EXPECT_STREQ(a.variantName.text, "standard");
    EXPECT_EQ(a.capsuleRadius, 1.0f);
    EXPECT_EQ(a.factor, 0.25f);
}

} // namespace
