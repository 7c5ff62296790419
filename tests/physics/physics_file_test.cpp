// The physics object definition files: the reader against the writer, the
// checks of every index a file holds, and the cache of 256 files with its
// package chunks.

#include <gtest/gtest.h>
#include <setjmp.h>

#include <functional>
#include <string>

#include "core/io/package.h"
#include "core/io/package_writer.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/gtfo.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "physics/world/physics_file.h"
#include "physics/world/physics_file_writer.h"
#include "render/resources/model.h"
#include "render/resources/model_cache.h"
#include "support/model_support.h"

namespace {

// A crate drawn with the sample model's "body" part and colliding as a box
// of 2 feet; its only definition is its top-level object.
SPhysicsFileSource crateSource()
{
    SPhysicsFileSource s;
    s.models = { "crate" };
    SPhysicsFileSource::SDefinition d;
    d.name = "crate";
    d.components.resize(1);
    d.components[0].maxHitPoints = 10.0f;
    d.logicalParts.resize(1);
    d.logicalParts[0].mass.mass = 0.05f;
    d.renderParts.resize(1);
    SPhysicsFileSource::SCollisionPart box;
    // Raised by half a unit, the box reaches from -0.5 to 1.5 in y while the drawn cube reaches
    // from -1 to 1. The cache test uses that difference to see that both count towards the bounds.
    box.position[1] = 0.5f;
    for (float& f : box.size)
        f = 2.0f;
    d.collisionParts.push_back(box);
    s.definitions.push_back(d);
    // A single properties record, so index 0 is the one valid index and 1 is the first one past
    // the end. The tests of broken indices build on this.
    s.properties.resize(1);
    return s;
}

// A lid that breaks off a box: the lid is written first, so it is entry 1.
SPhysicsFileSource lidAndBoxSource()
{
    SPhysicsFileSource s = crateSource();
    SPhysicsFileSource::SDefinition lid = s.definitions[0];
    lid.name = "Lid";
    s.definitions[0].name = "box";
    // Written in capitals while the lid is named "Lid", so every test that links the two also
    // needs a lookup that ignores case.
    s.definitions[0].components[0].subDefinition = "LID";
    // In the source the lid is now definitions[0] and the box definitions[1]. The reader turns the
    // order round, so in a loaded file the box is 0 and the lid 1.
    s.definitions.insert(s.definitions.begin(), lid);
    return s;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A source the
// writer refuses fails the test with the writer's reason, but the bytes are still returned.
std::string bytesOf(const SPhysicsFileSource& source)
{
    std::string bytes, error;
    EXPECT_TRUE(writePhysicsFile(source, bytes, error)) << error;
    return bytes;
}

// Reads the bytes as a file of that name: true, or false with the reason.
bool readFile(CPhysicsFile& file, const std::string& bytes, std::string* reason = nullptr)
{
    // The name is not part of the bytes. It is set by hand because the reader ends its messages
    // with it, and the tests compare whole messages.
    file.name = "test.phys";
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    DynamicString error;
    const bool ok = file.loadBinary(in, error);
    if (reason)
        *reason = error.text;
    return ok;
}

// Works on the global cache of physics files over the model cache's fixture and its disc. The
// cache outlives a test, so it is emptied at both ends.
class PhysicsFileCacheTest : public ModelCacheTest {
protected:
    void SetUp() override
    {
        ModelCacheTest::SetUp();
        resetPhysicsManager();
        addModel("crate", sampleModelFile());
    }
    void TearDown() override
    {
        // The cached files hold pointers to models, so they are dropped before the base class
        // takes down its own side.
        resetPhysicsManager();
        ModelCacheTest::TearDown();
    }
    void addPhys(const std::string& name, const SPhysicsFileSource& source)
    {
        // Files lie on the disc as .phys2b, while lookups pass "crate.phys" or a bare "f0"; both
        // arrive at this form of the name.
        disc.addFile("physics/" + name + ".phys2b", bytesOf(source));
    }
    CPhysicsObjectDefinition* lookUp(const char* name, std::string* reason = nullptr)
    {
        DynamicString error;
        CStrList warnings;
        // Warnings are collected and dropped; a test sees the definition or, when it asks, the
        // error.
        CPhysicsObjectDefinition* d = getPhysicsObjectDefinition(name, error, warnings);
        if (reason)
            *reason = error.text;
        return d;
    }
};

} // namespace

// Reads one definition, then two that refer to each other, then two whose names differ in case
// alone, to pin the reversed order and how a reference is resolved.
TEST(PhysicsFile, ReadsDefinitionsLastFirstAndLinksSubDefinitions)
{
    CPhysicsFile one;
    ASSERT_TRUE(readFile(one, bytesOf(crateSource())));
    ASSERT_EQ(one.definitions.n(), 1);
    EXPECT_STREQ(one.definitions[0].name.text, "crate");
    EXPECT_EQ(one.definitions[0].file, &one);
    EXPECT_FLOAT_EQ(one.definitions[0].components[0].maxHitPoints, 10.0f);
    EXPECT_FLOAT_EQ(one.definitions[0].collisionParts[0].geomInfo.size.y, 2.0f);
    EXPECT_FLOAT_EQ(one.definitions[0].logicalParts[0].mass.mass, 0.05f);

    CPhysicsFile two;
    ASSERT_TRUE(readFile(two, bytesOf(lidAndBoxSource())));
    ASSERT_EQ(two.definitions.n(), 2);
    EXPECT_STREQ(two.definitions[0].name.text, "box");
    EXPECT_STREQ(two.definitions[1].name.text, "Lid");
    EXPECT_EQ(two.definitions[0].components[0].subDefinition, &two.definitions[1]);
    EXPECT_EQ(two.definitions[1].components[0].subDefinition, nullptr);
    const struct {
        const char* name;
        int index;
    } kNames[] = { { "lid", 1 }, { "LID", 1 }, { "Box", 0 }, { "bo", -1 }, { "", -1 } };
    // The match ignores case but takes the whole name, so "bo" does not find "box". An empty name
    // finds nothing.
    for (const auto& c : kNames)
        EXPECT_EQ(two.findObjectByName(c.name), c.index) << c.name;

    // A definition named as the one it breaks into still finds that one,
    // never itself.
    SPhysicsFileSource same = lidAndBoxSource();
    // The box now has the name it looks for. It is entry 0, so a search that ran over the whole
    // file from the front would stop at the box itself.
    same.definitions[1].name = "lid";
    CPhysicsFile twins;
    ASSERT_TRUE(readFile(twins, bytesOf(same)));
    EXPECT_EQ(twins.definitions[0].components[0].subDefinition, &twins.definitions[1]);
}

TEST(PhysicsFile, PadsNamesToFourBytesAndReadsPropertiesInFileOrder)
{
    const struct {
        const char* model;
        size_t extra;   // bytes beyond an empty name's 4
    } kCases[] = { { "", 0 }, { "abc", 0 }, { "abcd", 4 }, { "abcdefg", 4 }, { "abcdefgh", 8 } };
    // The size of a file whose one model has an empty name. Measuring against it leaves just the
    // name's bytes to compare, whatever the rest of the file takes.
    const size_t base = bytesOf([] {
                            SPhysicsFileSource s;
                            s.models = { "" };
                            return s;
                        }())
                            .size();
    for (const auto& c : kCases) {
        SPhysicsFileSource s;
        s.models = { c.model };
        const std::string bytes = bytesOf(s);
        // The closing NUL counts before rounding up to four: "abc" takes 3 + 1 = 4 bytes, the same
        // as an empty name, while "abcd" takes 5, rounded to 8, and so 4 extra. "abcdefgh" takes
        // 9, rounded to 12.
        EXPECT_EQ(bytes.size(), base + c.extra) << c.model;
        CPhysicsFile file;
        ASSERT_TRUE(readFile(file, bytes)) << c.model;
        EXPECT_STREQ(file.models[0].name.text, c.model);
    }

    SPhysicsFileSource s = crateSource();
    SPhysicsFileSource::SProperties& p = s.properties[0];
    // The values differ from one another and strings lie among the numbers, so a field read out of
    // order, or a string whose padding was not skipped, shows up in a later check. "dust" and
    // "abcd" need a whole extra word for the NUL.
    p.rollingSound = "props/bowl_roll";
    p.flags = 36;
    p.angularDamping = 0.75f;
    p.derivedInt = 7;
    p.derivedEffect = "dust";
    p.derivedString = "abcd";
    p.thirdDerivedFloat = 3.5f;
    CPhysicsFile file;
    ASSERT_TRUE(readFile(file, bytesOf(s)));
    const CPhysicsObjectProperties& r = file.properties[0];
    EXPECT_STREQ(r.rollingSoundName.text, "props/bowl_roll");
    EXPECT_EQ(r.flags, 36);
    EXPECT_FLOAT_EQ(r.angularDamping, 0.75f);
    EXPECT_EQ(r.derivedInt, 7);
    EXPECT_STREQ(r.derivedEffectName.text, "dust");
    EXPECT_STREQ(r.derivedString.text, "abcd");
    EXPECT_FLOAT_EQ(r.thirdDerivedFloat, 3.5f);
    // Not set above: the source's default must come through as 1.
    EXPECT_FLOAT_EQ(r.gravityScale, 1.0f);
}

// Another version, a negative properties index and a sub-definition that is
// not stored before its user are refused with the file's name: a level that
// names such a file shows its error screen instead of ending the game.
TEST(PhysicsFile, RefusesOtherVersionsAndBrokenReferencesNamingTheFile)
{
    // A row damages one thing in the lid and box source, where definitions[0] is the lid. The swap
    // writes the box first, so its reference is looked up before the lid has been read. The
    // message quotes the reference as it was written, "LID".
    const struct {
        std::function<void(SPhysicsFileSource&)> damage;
        const char* reason;
    } kCases[] = {
        { [](SPhysicsFileSource& s) { s.fileVersion = 5; },
          "Incorrect file version 5 - current version is 6 in 'test.phys'" },
        { [](SPhysicsFileSource& s) { s.fileVersion = 349698637; },
          "Incorrect file version 349698637 - current version is 6 in 'test.phys'" },
        { [](SPhysicsFileSource& s) { s.basePropertiesVersion = 3; },
          "Incorrect base properties file version 3 - current version is 2 in 'test.phys'" },
        { [](SPhysicsFileSource& s) { s.propertiesVersion = 0; },
          "Incorrect properties file version 0 - current version is 1 in 'test.phys'" },
        { [](SPhysicsFileSource& s) { s.definitions[0].propertiesIndex = -2; },
          "Invalid object def 'Lid' properties index '-2' in 'test.phys'" },
        // Only a definition stored earlier can be named, itself included.
        { [](SPhysicsFileSource& s) { s.definitions[0].components[0].subDefinition = "lid"; },
          "Can't find object def 'lid' referenced by object 'Lid' in 'test.phys'" },
        { [](SPhysicsFileSource& s) { std::swap(s.definitions[0], s.definitions[1]); },
          "Can't find object def 'LID' referenced by object 'box' in 'test.phys'" },
    };
    for (const auto& c : kCases) {
        SPhysicsFileSource s = lidAndBoxSource();
        c.damage(s);
        CPhysicsFile file;
        std::string reason;
        EXPECT_FALSE(readFile(file, bytesOf(s), &reason)) << c.reason;
        // The whole text is compared, so a file refused for a different reason than the row's own
        // would not pass.
        EXPECT_EQ(reason, c.reason);
    }
}

TEST(PhysicsFile, RefusesIndicesAndCountsThatPointPastTheirRecords)
{
    using Source = SPhysicsFileSource;
    // The rows damage the box, definitions[1], mostly with the first index past the end. The
    // source has one model, one properties record, one component and one logical part, so 1 is
    // already out of range; it has no gib sets, so even 0 is.
    const struct {
        std::function<void(Source&)> damage;
        const char* reason;
    } kCases[] = {
        { [](Source& s) { s.definitions[1].propertiesIndex = 1; }, "Invalid properties index 1 in 'test.phys'" },
        { [](Source& s) { s.definitions[1].components[0].propertiesIndex = 4; },
          "Invalid component properties index 4 in 'test.phys'" },
        { [](Source& s) { s.definitions[1].components[0].gibSetIndex = 0; }, "Invalid gib set index 0 in 'test.phys'" },
        { [](Source& s) { s.definitions[1].components[0].neighbours = { 1 }; },
          "Invalid neighbour index 1 in 'test.phys'" },
        { [](Source& s) { s.definitions[1].logicalParts[0].componentIndex = -1; },
          "Invalid component index -1 in 'test.phys'" },
        { [](Source& s) { s.definitions[1].renderParts[0].logicalPart = 1; },
          "Invalid logical part index 1 in 'test.phys'" },
        { [](Source& s) { s.definitions[1].renderParts[0].model = 1; }, "Invalid model index 1 in 'test.phys'" },
        { [](Source& s) { s.definitions[1].collisionParts[0].logicalPart = -3; },
          "Invalid logical part index -3 in 'test.phys'" },
        { [](Source& s) { s.definitions[1].collisionParts[0].model = 2; }, "Invalid model index 2 in 'test.phys'" },
        { [](Source& s) { s.gibSets = { { { 3, 0 } } }; }, "Invalid gib model index 3 in 'test.phys'" },
    };
    for (const auto& c : kCases) {
        Source s = lidAndBoxSource();
        c.damage(s);
        CPhysicsFile file;
        std::string reason;
        EXPECT_FALSE(readFile(file, bytesOf(s), &reason)) << c.reason;
        EXPECT_EQ(reason, c.reason);
    }

    // Counts: negative, larger than the data, and a neighbour list past 27;
    // each count's word is patched in the written bytes.
    const std::string good = bytesOf(crateSource());
    // This is byte 32. The count is followed by the name "crate" in 8 bytes, which puts the gib
    // set count 12 bytes on and the definition count 16. Changing crateSource or the layout before
    // these words moves the offsets below.
    const size_t modelCount = 12 + 20;   // the versions, then the empty dependency list
    const struct {
        size_t offset;
        s32 value;
        const char* reason;
    } kCounts[] = {
        { modelCount, -1, "Invalid model count -1 in 'test.phys'" },
        { modelCount, 0x10000000, "Invalid model count 268435456 in 'test.phys'" },
        { modelCount + 12, 1000, "Invalid gib set count 1000 in 'test.phys'" },
        { modelCount + 16, -5, "Invalid definition count -5 in 'test.phys'" },
        // The crate's component: name 8 bytes, properties index, count,
        // kind, NUL, then the anchor, hit points and four more words.
        { modelCount + 20 + 8 + 8 + 5 + 24, 28, "Invalid neighbour count 28 in 'test.phys'" },
    };
    for (const auto& c : kCounts) {
        std::string bytes = good;
        // Guards the patch itself: an offset that no longer fits the file stops the test instead
        // of writing past the string.
        ASSERT_LT(c.offset + 4, bytes.size());
        // The neighbour count lies at 32 + 20 + 8 + 8 + 5 + 24 = 97, which is not a multiple of
        // four, so the word is copied in bytewise and not written through an s32 pointer.
        memcpy(&bytes[c.offset], &c.value, 4);
        CPhysicsFile file;
        std::string reason;
        EXPECT_FALSE(readFile(file, bytes, &reason)) << c.reason;
        EXPECT_EQ(reason, c.reason);
    }
    // The cuts fall inside the first version word, inside the model's name (bytes 36 to 43),
    // halfway, and one byte before the end. A short file has to be refused with some reason; which
    // one depends on where the data ran out, so the text is left open.
    for (size_t cut : { size_t(3), size_t(40), good.size() / 2, good.size() - 1 }) {
        CPhysicsFile file;
        std::string reason;
        EXPECT_FALSE(readFile(file, good.substr(0, cut), &reason)) << cut;
        EXPECT_NE(reason, "") << cut;
    }
}

TEST_F(PhysicsFileCacheTest, LooksUpOnceInAnyCaseAndComputesTheBoxes)
{
    addPhys("crate", crateSource());
    CPhysicsObjectDefinition* d = lookUp("crate.phys");
    ASSERT_NE(d, nullptr);
    // The same pointer for another spelling shows that the entry was found again and not loaded a
    // second time.
    EXPECT_EQ(lookUp("CRATE.PHYS"), d);
    EXPECT_EQ(getPhysicsFileCacheCount(), 1);
    EXPECT_STREQ(d->name.text, "crate");
    // The body part is the cube of half-size 1; the box part reaches from
    // -0.5 to 1.5 in y.
    EXPECT_EQ(d->logicalParts[0].flags, 3u);
    // The definition's box is the union of drawn and collision parts: its top, 1.5, comes from the
    // collision box and the component's bottom, -1, from the drawn cube.
    EXPECT_FLOAT_EQ(d->box.min.x, -1.0f);
    EXPECT_FLOAT_EQ(d->box.max.y, 1.5f);
    EXPECT_FLOAT_EQ(d->components[0].box.min.y, -1.0f);
    // The lookup also brings in the models the file names, here one, and links it to the file.
    EXPECT_NE(d->file->models[0].model, nullptr);
    EXPECT_EQ(CModelCache::getCount(), 1);
    resetPhysicsManager();
    EXPECT_EQ(getPhysicsFileCacheCount(), 0);
}

TEST_F(PhysicsFileCacheTest, RefusesMissingFilesModelsAndPartsAndTriesAgain)
{
    std::string reason;
    EXPECT_EQ(lookUp("nothing"), nullptr);
    // Asked twice, since a failed lookup must not leave an entry that would answer the second
    // time.
    EXPECT_EQ(lookUp("nothing", &reason), nullptr);
    EXPECT_EQ(reason, "Can't open 'nothing.phys2b'");
    EXPECT_EQ(lookUp("../outside", &reason), nullptr);
    // Searching backwards from position 0 can match just at the start, so this tests the prefix.
    // The rest of the message, with the path, is left open.
    EXPECT_EQ(reason.rfind("Can't open '", 0), 0u) << reason;

    // The sample model has 2 parts, then 1 collision part (node 2).
    const struct {
        // These files read well by themselves; what is wrong shows when they are held against the
        // model. With 2 parts, a render part index of 2 is the first one past the end. The two
        // rows of type 6 take their shape from the model, so there the model index and the handle
        // matter.
        std::function<void(SPhysicsFileSource&)> damage;
        const char* reason;
    } kCases[] = {
        { [](SPhysicsFileSource& s) { s.models[0] = "ghost"; }, "Can't open file models\\ghost.smb" },
        { [](SPhysicsFileSource& s) { s.definitions[0].renderParts[0].modelRenderPart = 2; },
          "Invalid model render part index 2 in 'bad.phys'" },
        { [](SPhysicsFileSource& s) {
             s.definitions[0].collisionParts[0].type = 6;
             s.definitions[0].collisionParts[0].model = 0;
             s.definitions[0].collisionParts[0].collisionPartHandle = 3;
         },
          "Invalid collision part handle 3 for part" },
        { [](SPhysicsFileSource& s) {
             s.definitions[0].collisionParts[0].type = 6;
             s.definitions[0].collisionParts[0].model = -1;
         },
          "Invalid model index '-1' for model 'crate'." },
    };
    for (const auto& c : kCases) {
        SPhysicsFileSource s = crateSource();
        c.damage(s);
        // Each row replaces the file "bad" on the disc, so the same name is tried again and again.
        addPhys("bad", s);
        EXPECT_EQ(lookUp("bad.phys", &reason), nullptr) << c.reason;
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(getPhysicsFileCacheCount(), 0);
        // A failure after the model was loaded has to let go of the model too, or each refused
        // file would leave one in the model cache.
        EXPECT_EQ(CModelCache::getCount(), 0) << c.reason;
    }
    // The same name, once the file is sound, loads.
    SPhysicsFileSource mesh = crateSource();
    mesh.definitions[0].collisionParts[0].type = 6;
    mesh.definitions[0].collisionParts[0].model = 0;
    // Handle 2 is the sample model's collision part, where 3 was refused above. The hull counts
    // below come from that part and not from the source, which gives none.
    mesh.definitions[0].collisionParts[0].collisionPartHandle = 2;
    addPhys("bad", mesh);
    CPhysicsObjectDefinition* d = lookUp("bad.phys", &reason);
    ASSERT_NE(d, nullptr) << reason;
    EXPECT_EQ(d->collisionParts[0].geomInfo.hullVertexCount, 4);
    EXPECT_EQ(d->collisionParts[0].geomInfo.hullTriangleCount, 2);
}

TEST_F(PhysicsFileCacheTest, HoldsAtMost256Files)
{
    // One definition without components or parts and no models, so that filling the cache loads
    // nothing else.
    SPhysicsFileSource empty;
    empty.definitions.resize(1);
    empty.definitions[0].name = "nothing";
    empty.properties.resize(1);
    // Runs one past the size on purpose: f0 to f256 are 257 files, and the last one is for the
    // lookup that finds the cache full.
    for (int i = 0; i <= kPhysicsFileCacheSize; i++)
        addPhys("f" + std::to_string(i), empty);
    for (int i = 0; i < kPhysicsFileCacheSize; i++)
        ASSERT_NE(lookUp(("f" + std::to_string(i)).c_str()), nullptr) << i;
    std::string reason;
    // The file is sound and on the disc, so it is refused for want of room alone.
    EXPECT_EQ(lookUp("f256", &reason), nullptr);
    EXPECT_EQ(reason, "Physics object definition cache is full. (256 definitions).");
    EXPECT_EQ(getPhysicsFileCacheCount(), kPhysicsFileCacheSize);
    // A full cache still answers for the files it holds, in another case as well, and the refusal
    // has pushed none of them out.
    EXPECT_NE(lookUp("F0"), nullptr);
}

// The report hook is a lambda without captures, so it reaches the test's jump buffer through this
// pointer.
static jmp_buf* gBackFromFatal;

// A host that comes back from the chunk handler's fatal exit, as the fuzz
// targets do, jumping past the handler's end: the file it was reading is
// not lost, with its name's string block, but freed by the next chunk or
// the next reset.
TEST_F(PhysicsFileCacheTest, AChunkLeftByACaughtFatalExitIsFreedLater)
{
    // Two ways to fail: a wrong version, set in the first byte of the file, and data that ends
    // halfway.
    std::string wrongVersion = bytesOf(crateSource());
    wrongVersion[0] = 5;
    std::string damaged = bytesOf(crateSource());
    damaged.resize(damaged.size() / 2);
    for (const std::string* bytes : { &wrongVersion, &damaged }) {
        // Taken before the rounds, as the pool is shared and may already have blocks in use.
        const int before = String::fastPoolBlocksInUse();
        for (int round = 0; round < 3; round++) {
            jmp_buf here;
            gBackFromFatal = &here;
            gtfoReportHook = [](const char*) { longjmp(*gBackFromFatal, 1); };
            // setjmp returns 0 the first time and 1 when the hook jumps back, which skips the
            // branch. The buffer is still in scope then, and round and before do not change
            // between the two returns, so they can be relied on afterwards.
            if (setjmp(here) == 0) {
                CInStreamMemory in(bytes->data(), (int)bytes->size());
                packageHandler_phy2((int)bytes->size(), "broken_chunk_with_a_long_name.phys", in);
            }
            // The jump skipped whatever the fatal exit would have done next. Both globals are put
            // back by hand so that the next round starts as if no fatal exit had happened.
            gtfoReportHook = nullptr;
            gtfoCalled = 0;
        }
        EXPECT_EQ(getPhysicsFileCacheCount(), 0);
        // One block may be held by the chunk just abandoned. If each round left its own behind,
        // the third would stand at before + 3.
        EXPECT_LE(String::fastPoolBlocksInUse(), before + 1) << "each chunk frees the one left before it";
        resetPhysicsManager();
        EXPECT_EQ(String::fastPoolBlocksInUse(), before) << "the reset frees the last";
    }
}

TEST_F(PhysicsFileCacheTest, PackageChunksEnterTheCacheOnce)
{
    const std::string bytes = bytesOf(crateSource());
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    // The handler is called directly here, without a package around it. The name's capital C is
    // there for the lookups in other spellings below.
    packageHandler_phy2((int)bytes.size(), "Crate.phys", in);
    ASSERT_EQ(getPhysicsFileCacheCount(), 1);
    // A second chunk of the name is not read, even a damaged one.
    const std::string junk = "junk";
    CInStreamMemory again(junk.data(), (int)junk.size());
    // The junk is too short to be a physics file, so reading it would end in the handler's fatal
    // exit. Getting past this call shows that the name was checked first.
    packageHandler_phy2((int)junk.size(), "CRATE.phys", again);
    EXPECT_EQ(getPhysicsFileCacheCount(), 1);
    // No file of the name is on the disc: the chunk answers.
    CPhysicsObjectDefinition* d = lookUp("crate.phys");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name.text, "crate");

    SPhysicsFileSource bad = crateSource();
    bad.definitions[0].renderParts[0].model = 3;
    const std::string badBytes = bytesOf(bad);
    SPhysicsFileSource old = crateSource();
    old.fileVersion = 5;
    const std::string oldBytes = bytesOf(old);

    // A damaged chunk is refused through the package: its load fails with
    // the chunk's name and the reason, and nothing enters the cache.
    resetPackageLoadHandlers();
    // With the handlers reset, "phy2" is the one chunk type known, so the outcome below depends on
    // this handler alone.
    addPackageLoadHandler("phy2", packageHandler_phy2);
    const struct {
        const char* name;
        const std::string* bytes;
        const char* error;
    } kRefused[] = {
        { "broken.phys", &badBytes,
          "'phy2' chunk 'broken.phys': Can't cache physics object broken.phys: Invalid model index 3 in "
          "'broken.phys'" },
        { "old.phys", &oldBytes,
          "'phy2' chunk 'old.phys': Can't cache physics object old.phys: Incorrect file version 5 - current "
          "version is 6 in 'old.phys'" },
    };
    for (const auto& c : kRefused) {
        COutStreamMemory out;
        // A package of one chunk and the end mark, written and read back in memory.
        ASSERT_TRUE(writePackageChunk(out, "phy2", c.name, c.bytes->data(), (int)c.bytes->size()));
        ASSERT_TRUE(writePackageEnd(out));
        CInStreamMemory in((const char*)out.getBuffer(), out.getSize());
        char error[kPackageErrorSize] = "";
        EXPECT_FALSE(loadPackage(in, error)) << c.name;
        // The message is built up in layers: the package adds the chunk's type and name, the
        // handler what it was doing, and the reader the reason.
        EXPECT_STREQ(error, c.error);
        // The one entry is still the crate from the start of the test.
        EXPECT_EQ(getPhysicsFileCacheCount(), 1) << c.name;
    }
    // The handlers are global, so the one added here is taken out again for the tests that follow.
    resetPackageLoadHandlers();
}
