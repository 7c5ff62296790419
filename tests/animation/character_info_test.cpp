// Character definitions: loading from "data" and from "_cib" chunks, the
// manager's list and its limit, variants by index, name and chance, and
// the animation table resolved against the first variant's skeleton.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/character_info.h"
#include "animation/character_info_variant.h"
#include "animation/character_info_writer.h"
#include "animation/dfm_cache.h"
#include "animation/dfm_model.h"
#include "animation/skeleton.h"
#include "core/io/woxstream_memory.h"
#include "core/math/mathutil.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "support/skeleton_support.h"

namespace {

// Builds a source record whose variants are named v0, v1 and so on, all with the same model and
// the single part "body". A count of 0 gives a definition without variants, which still loads but
// has no first variant to take a skeleton from.
SCharacterInfoSource definition(const char* name, int variants, const char* model = "figure.dfm")
{
    SCharacterInfoSource s;
    s.name = name;
    for (int i = 0; i < variants; i++) {
        SCharacterInfoSource::SVariant v;
        v.model = model;
        v.name = "v" + std::to_string(i);
        v.parts = { SCharacterInfoSource::SPart{ "body" } };
        s.variants.push_back(v);
    }
    return s;
}

// The result is binary, so the string is built from the iterator range and keeps zero bytes. A
// writer failure is only an EXPECT: the test is marked failed, yet it goes on with whatever bytes
// there are.
std::string fileBytes(const SCharacterInfoSource& source)
{
    std::vector<u8> bytes;
    std::string error;
    EXPECT_TRUE(writeCharacterInfoFile(source, bytes, error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

// Plays the part of the package reader. The handler hands back no result here, so a chunk that is
// refused shows itself only by ending the process, which is why the tests of that use
// EXPECT_DEATH.
void deliverChunk(const char* chunkName, const SCharacterInfoSource& source)
{
    const std::string bytes = fileBytes(source);
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    CCharacterInfoManager::packageHandler__cib(0, chunkName, in);
}

// The manager's list is static and outlives a test object, so it is reset on both sides of each
// test. Otherwise definitions left by one test would upset the counts and the limit checked by
// another.
class CharacterInfo : public SkeletalCacheTest {
protected:
    void SetUp() override
    {
        SkeletalCacheTest::SetUp();
        CCharacterInfoManager::reset();
    }
    void TearDown() override
    {
        CCharacterInfoManager::reset();
        SkeletalCacheTest::TearDown();
    }
    // Requests a definition, by default with no animation names. The error text is copied out
    // through why because the DynamicString that holds it ends with this call.
    CCharacterInfo* get(const char* name, std::string* why = nullptr, const char** animations = nullptr,
                        int count = 0)
    {
        DynamicString error;
        CStrList warnings;
        CCharacterInfo* info = CCharacterInfoManager::getCharacterInfo(name, animations, count, error, warnings);
        if (why)
            *why = error.text;
        return info;
    }
};

TEST_F(CharacterInfo, DefinitionsComeFromChunksOrFromDataFilesAndStayListed)
{
    deliverChunk("guide", definition("guide", 2));
    // Listed by a chunk: no file is opened (the disc has none).
    CCharacterInfo* guide = get("GUIDE");
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(guide->getVariantCount(), 2);
    // A second chunk of the name is not read.
    deliverChunk("guide", definition("guide", 5));
    EXPECT_EQ(get("guide"), guide);
    EXPECT_EQ(guide->getVariantCount(), 2);

    disc.addFile("data/visitor.cib", fileBytes(definition("visitor", 1)));
    // The request's extension gives way to ".cib", so "visitor.character" opens data/visitor.cib.
    // Later requests match the stored name "visitor" without regard to case.
    CCharacterInfo* visitor = get("visitor.character");
    ASSERT_NE(visitor, nullptr);
    EXPECT_EQ(get("Visitor"), visitor);
    EXPECT_EQ(CCharacterInfoManager::getCount(), 2);

    // Found by the name it stores: a file that stores another is read again
    // by every request.
    disc.addFile("data/alias.cib", fileBytes(definition("someone else", 1)));
    EXPECT_NE(get("alias"), nullptr);
    EXPECT_NE(get("alias"), nullptr);
    // Guide and visitor make 2, and each of the two requests for "alias" added one more definition
    // named "someone else", which makes 4.
    EXPECT_EQ(CCharacterInfoManager::getCount(), 4);
}

TEST_F(CharacterInfo, MissingAndWrongFilesAreRefusedWithTheirReason)
{
    SCharacterInfoSource oldFile = definition("old", 1);
    oldFile.version = 13;
    SCharacterInfoSource oldVariants = definition("oldv", 1);
    oldVariants.variantVersion = 11;
    SCharacterInfoSource fidelity = definition("fidelity", 1);
    fidelity.variants[0].clothFidelity = 9;
    disc.addFile("data/old.cib", fileBytes(oldFile));
    disc.addFile("data/oldv.cib", fileBytes(oldVariants));
    disc.addFile("data/fidelity.cib", fileBytes(fidelity));
    // Keeps only the first 60 bytes, so the read runs out of data after the versions have already
    // been accepted.
    disc.addFile("data/short.cib", fileBytes(definition("short", 1)).substr(0, 60));
    struct SCase {
        const char* name;
        const char* reason;
    };
    const SCase cases[] = {
        { "nobody", "Can't open nobody.cib" },
        { "..\\outside", "Can't open ..\\outside.cib" },
        { "old", "CCharacterInfo::loadBinary - Bad version 13 must be 14" },
        { "oldv", "CCharacterInfo::loadBinary - Bad variant version 11 must be 12" },
        { "fidelity", "Variant v0 has cloth fidelity 9 (0 to 3)" },
        { "short", "CCharacterInfo::loadBinary - The file ends early" },
    };
    for (const SCase& c : cases) {
        std::string why;
        EXPECT_EQ(get(c.name, &why), nullptr) << c.name;
        EXPECT_EQ(why, c.reason) << c.name;
    }
    // A refused file must leave nothing behind, or repeated bad requests would use up the places
    // in the list.
    EXPECT_EQ(CCharacterInfoManager::getCount(), 0);
}

TEST_F(CharacterInfo, TheManagerHoldsSixtyFourDefinitions)
{
    // Fills the list exactly, with c0 to c63.
    for (int i = 0; i < CCharacterInfoManager::kMaxDefinitions; i++) {
        const std::string name = "c" + std::to_string(i);
        deliverChunk(name.c_str(), definition(name.c_str(), 1));
    }
    // The file is present and sound, so the refusal that follows can only come from the full list
    // and not from a failed open.
    disc.addFile("data/late.cib", fileBytes(definition("late", 1)));
    std::string why;
    EXPECT_EQ(get("late", &why), nullptr);
    EXPECT_EQ(why, "Character info manager is full.  (Size is 64)");
    // A full list still answers for names it already holds; only adding is refused.
    EXPECT_NE(get("c63"), nullptr);
    // By request a full list gives null and a reason, but by chunk it is fatal. The death test
    // runs its statement in a child process, so this process's list is unchanged.
    EXPECT_DEATH(deliverChunk("late", definition("late", 1)), "Character info manager is full.  \\(Size is 64\\)");
    CCharacterInfoManager::reset();
    EXPECT_EQ(CCharacterInfoManager::getCount(), 0);
    EXPECT_NE(get("late"), nullptr);
}

TEST_F(CharacterInfo, AChunkThatCannotBeReadIsFatal)
{
    SCharacterInfoSource old = definition("old", 1);
    old.version = 3;
    // The reason is the one loadBinary gives for a data file too, here behind a prefix that names
    // the chunk.
    EXPECT_DEATH(deliverChunk("old", old),
                 "Character info manager - can't load old: CCharacterInfo::loadBinary - Bad version 3 must be 14");
}

TEST_F(CharacterInfo, VariantsByIndexNameOrChance)
{
    deliverChunk("trio", definition("trio", 3));
    const CCharacterInfo* trio = get("trio");
    ASSERT_NE(trio, nullptr);
    // Valid indexes are 0 to 2. One past the end gives null, while -1 is a request for a random
    // variant.
    EXPECT_EQ(trio->getVariant(3), nullptr);
    EXPECT_STREQ(trio->getVariant(2)->getVariantName(), "v2");
    EXPECT_EQ(trio->getVariant("V1"), trio->getVariant(1));
    EXPECT_EQ(trio->getVariant("v7"), nullptr);
    // A fixed seed makes the draws repeat from run to run, so the limits below can't fail by
    // chance.
    gRandomNumber = 77;
    int seen[3] = {};
    for (int i = 0; i < 300; i++) {
        // Only odd rounds ask for a random index; even rounds ask for variant 0 and the i % 2
        // factor below leaves them out. That makes 150 draws by index and 300 by name, about 150
        // for each variant, well over the 100 required.
        const CCharacterInfoVariant* any = trio->getVariant(i % 2 ? -1 : 0);
        const CCharacterInfoVariant* random = trio->getVariant("RANDOM");
        for (int v = 0; v < 3; v++)
            seen[v] += (any == trio->getVariant(v) && i % 2) + (random == trio->getVariant(v));
    }
    for (int v = 0; v < 3; v++)
        EXPECT_GT(seen[v], 100) << v;

    // None to choose from.
    CCharacterInfo empty;
    EXPECT_EQ(empty.getVariant(-1), nullptr);
    EXPECT_EQ(empty.getVariant("random"), nullptr);
}

TEST_F(CharacterInfo, AnimationNamesResolveAgainstTheFirstVariantsSkeleton)
{
    // The variants from definition() name figure.dfm, so the model and its skeleton must be in
    // place before a request with animation names.
    cacheTestModel(testModelSkeleton(), "figure.skl", "figure.dfm", { "body" });
    deliverChunk("walker", definition("walker", 2));
    // One name the skeleton has, one it lacks, and the first again in capitals, to show that case
    // is ignored.
    const char* names[] = { "walk", "fly", "WALK" };
    CCharacterInfo* walker = get("walker", nullptr, names, 3);
    ASSERT_NE(walker, nullptr);
    CSkeleton* skeleton = nullptr;
    {
        DynamicString error;
        CStrList warnings;
        CDeformableModel* model = CDeformableModelCache::load("figure.dfm", false, error, warnings);
        ASSERT_NE(model, nullptr);
        skeleton = model->findSkeletonPtr();
        // Gives back the reference taken by the load above, which was made only to reach the
        // skeleton for the expected index.
        CDeformableModelCache::removeReference(model, false);
    }
    const int walk = skeleton->findAnimationByName("walk", nullptr);
    EXPECT_GE(walk, 0);
    EXPECT_EQ(walker->getAnimationCount(), 3);
    EXPECT_EQ(walker->getAnimation(0), walk);
    // A name that isn't found keeps its place with -1, so positions in the table match those in
    // the request. An index outside the table also gives -1, so a caller can't tell the two apart
    // by the value.
    EXPECT_EQ(walker->getAnimation(1), -1);
    EXPECT_EQ(walker->getAnimation(2), walk);
    EXPECT_EQ(walker->getAnimation(3), -1);
    EXPECT_EQ(walker->getAnimation(-1), -1);
    // The last request's names are the table.
    EXPECT_EQ(get("walker", nullptr, names + 1, 1), walker);
    EXPECT_EQ(walker->getAnimationCount(), 1);
    EXPECT_EQ(walker->getAnimation(0), -1);
}

TEST_F(CharacterInfo, ADefinitionWhoseAnimationsCannotBeSetUpLeavesTheList)
{
    const char* names[] = { "walk" };
    // The chunk loads although its model doesn't exist: the model is first needed when a request
    // brings animation names.
    deliverChunk("ghost", definition("ghost", 1, "nowhere.dfm"));
    deliverChunk("keep", definition("keep", 1));
    std::string why;
    EXPECT_EQ(get("ghost", &why, names, 1), nullptr);
    EXPECT_NE(why.find("nowhere"), std::string::npos) << why;
    // Freed as it left the list: the next request finds no trace of it.
    EXPECT_EQ(CCharacterInfoManager::getCount(), 1);
    // Asked without animation names, a listed ghost would be returned. Null shows that it has left
    // the list, and no data file exists to bring it back.
    EXPECT_EQ(get("ghost"), nullptr);
    EXPECT_NE(get("keep"), nullptr);

    deliverChunk("none", definition("none", 0));
    EXPECT_EQ(get("none", &why, names, 1), nullptr);
    EXPECT_EQ(why, "No variations present");
    EXPECT_EQ(CCharacterInfoManager::getCount(), 1);
}

} // namespace
