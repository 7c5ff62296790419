// Materials and the material cache: records read and refused, entries shared
// by name and packed at the front, stock materials, package and inline
// materials, and what selecting a material asks of the renderer.
#include <algorithm>

#include "console/host.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "render/resources/material_cache.h"
#include "render/resources/material_writer.h"
#include "support/apidll_recorder.h"
#include "support/texture_fixture.h"

namespace {

// Material records are built in memory, placed on the fixture's disc and loaded through
// CMaterialCache, after which the tests look at reference counts, entry positions and the calls
// the renderer received. The cache starts with the stock materials alone, so expected counts are
// written as eStockMaterialCount plus what a test loaded. addMaterial must come before load for
// the same name. Tests that watch the renderer call takeRecordedCalls once to drop earlier calls
// and again after the step of interest.
class MaterialTest : public TextureCacheTest {
protected:
    // The order matters: the base fixture comes first, and the stock materials and built-in
    // textures must be on the disc before init brings the cache up.
    void SetUp() override
    {
        TextureCacheTest::SetUp();
        addStockMaterials(disc);
        addBuiltInTextures(disc);
        CMaterialCache::init();
    }
    void TearDown() override
    {
        // These switches are global, so a value of 0 left by a test would carry over into the next
        // one.
        gBumpMapFlag = gSpecMapFlag = gDiffuseMapFlag = 1;
        // Whatever a test left referenced goes before the cache stops.
        for (int i = CMaterialCache::getCount() - 1; i >= 0; i--) {
            // The count is written directly because removeReference would free the entry and move
            // another into its place during the walk. Counts that are not above zero are left
            // alone, and an empty position is skipped.
            CMaterialCacheEntry* e = CMaterialCache::getEntry(i);
            if (e && e->referenceCount > 0)
                e->referenceCount = 0;
        }
        // The material cache stops before the base fixture takes down the texture cache that its
        // materials draw on.
        CMaterialCache::kill();
        TextureCacheTest::TearDown();
    }
    void addMaterial(const std::string& name, const CMaterialGen2& m) { disc.addFile("materials/" + name + ".mtb", materialFileBytes(m)); }
    // Each successful call adds a reference. The check is an EXPECT because the fatal ASSERT form
    // cannot be used in a function that returns a value, so a failed load still returns null to
    // the caller.
    static CMaterial* load(const char* name)
    {
        DynamicString error;
        CMaterial* m = CMaterialCache::loadByName(name, kAllGeometryTypes, error);
        EXPECT_NE(nullptr, m) << (const char*)error;
        return m;
    }
};

TEST_F(MaterialTest, ANameInAnyCaseIsTheSameMaterial)
{
    addMaterial("floor", makeMaterial("floor.tga"));
    CMaterial* a = load("Floor");
    CMaterial* b = load("FLOOR");
    ASSERT_EQ(a, b);
    // The cache hands out its entries as plain materials, and the cast gets back to the
    // bookkeeping. Two loads under different spellings give one entry with a count of 2.
    EXPECT_EQ(2, ((CMaterialCacheEntry*)a)->referenceCount);
    EXPECT_EQ(eStockMaterialCount + 1, CMaterialCache::getCount());
}

TEST_F(MaterialTest, StockMaterialsArePermanent)
{
    CMaterialCacheEntry* black = CMaterialCache::getStockMaterial(eStockBlack);
    ASSERT_NE(nullptr, black);
    EXPECT_EQ(CMaterialCacheEntry::kPermanent, black->referenceCount);
    // Neither call changes a permanent count, so an unbalanced release cannot bring a stock
    // material down to zero, and removeUnused has no reason to drop it.
    CMaterialCache::removeReference(black);
    CMaterialCache::addReference(black);
    EXPECT_EQ(CMaterialCacheEntry::kPermanent, black->referenceCount);
    CMaterialCache::removeUnused(false);
    EXPECT_EQ(black, CMaterialCache::getStockMaterial(eStockBlack));
    EXPECT_EQ(eStockMaterialCount, CMaterialCache::getCount());
}

TEST_F(MaterialTest, ReleasingAMiddleEntryMovesTheLastIntoItsPlace)
{
    for (const char* name : {"a", "b", "c"})
        addMaterial(name, makeMaterial("white.tga"));
    CMaterial* a = load("a");
    CMaterial* b = load("b");
    CMaterial* c = load("c");
    // Read before the release, since b must not be touched once its last reference is gone.
    const int bAt = ((CMaterialCacheEntry*)b)->cacheIndex;
    CMaterialCache::removeReference(b);
    // With S stock materials, a, b and c stand at S, S + 1 and S + 2. Dropping b puts c at S + 1
    // and updates its cacheIndex. The material itself stays at the same address, so pointers held
    // by users remain good, but an index remembered from before does not.
    EXPECT_EQ(c, CMaterialCache::getEntry(bAt));
    EXPECT_EQ(bAt, ((CMaterialCacheEntry*)c)->cacheIndex);
    EXPECT_EQ(eStockMaterialCount + 2, CMaterialCache::getCount());
    CMaterialCache::removeReference(c);
    CMaterialCache::removeReference(a);
    EXPECT_EQ(eStockMaterialCount, CMaterialCache::getCount());
    // The entries stay packed, so the first position after the stock materials is empty again and
    // reads as null.
    EXPECT_EQ(nullptr, CMaterialCache::getEntry(eStockMaterialCount));
}

TEST_F(MaterialTest, AMissingFileLeavesNothingBehind)
{
    DynamicString error;
    EXPECT_EQ(nullptr, CMaterialCache::loadByName("nothing", kAllGeometryTypes, error));
    EXPECT_STREQ("Can't open 'materials\\nothing.mtb'", (const char*)error);
    // A name that climbs out of the materials folder yields no material, and like the missing file
    // it must not leave a half-made entry in the cache.
    EXPECT_EQ(nullptr, CMaterialCache::loadByName("..\\art\\white", kAllGeometryTypes, error));
    EXPECT_EQ(eStockMaterialCount, CMaterialCache::getCount());
    // The same call also accepts a plain character array for the message and must fill it with the
    // same text.
    char text[512];
    EXPECT_EQ(nullptr, CMaterialCache::loadByName("nothing", kAllGeometryTypes, text));
    EXPECT_STREQ("Can't open 'materials\\nothing.mtb'", text);
}

TEST_F(MaterialTest, LongNamesAreRefusedWithTheNameCut)
{
    // A name from a file may be longer than any message: the refusal shows
    // its first 64 characters.
    const std::string cut = std::string(64, 'n') + "...";
    struct SCase {
        size_t length;
        bool record;   // read as a named record of a set or model
        // The whole message is compared. A name of 40 is already too long but is shown in full,
        // while one of 65 is cut to 64 and three dots. The record route puts its own sentence in
        // front, so the cut name appears twice.
        std::string reason;
    } const cases[] = {
        { 40, false, "Material name '" + std::string(40, 'n') + "' is too long" },
        { 65, false, "Material name '" + cut + "' is too long" },
        { 2100, false, "Material name '" + cut + "' is too long" },
        { 5000, true, "Can't cache material '" + cut + "'.  Material name '" + cut + "' is too long" },
    };
    for (const SCase& c : cases) {
        const std::string name(c.length, 'n');
        DynamicString error;
        if (c.record) {
            std::vector<u8> bytes(name.begin(), name.end());
            // Names in a record end with at least one zero and fill a multiple of 4 bytes: 5000
            // characters become 5004 / 4 * 4 = 5004 bytes, and a length already divisible by 4
            // still gains four zeros.
            bytes.resize((bytes.size() + 4) / 4 * 4, 0);
            CInStreamMemory in(bytes.data(), (int)bytes.size());
            EXPECT_EQ(nullptr, CMaterialCache::readBinary(in, kAllGeometryTypes, error)) << c.length;
        } else {
            EXPECT_EQ(nullptr, CMaterialCache::loadByName(name.c_str(), kAllGeometryTypes, error)) << c.length;
        }
        EXPECT_EQ(c.reason, (const char*)error) << c.length;
        EXPECT_EQ(eStockMaterialCount, CMaterialCache::getCount()) << c.length;
    }
}

TEST_F(MaterialTest, RecordsKeepDefaultsWhereTheyEndAndVertexAlphaBlends)
{
    // Vertex alpha together with cut-out is the combination under test: loading must turn the
    // alpha mode into blending.
    CMaterialGen2 full = makeMaterial("d.tga", kMaterialVertexAlpha | kMaterialTwoSided, kMaterialAlphaCutOut);
    full.maxSpecularPower = 9;
    full.clampMode = 3;
    const std::string bytes = materialFileBytes(full, {"source\\d.mat"});
    {
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        CMaterialGen2 m;
        EXPECT_TRUE(m.loadBinary(in));
        EXPECT_EQ(kMaterialAlphaBlend, m.alphaMode);
        EXPECT_EQ(9.0f, m.maxSpecularPower);
        EXPECT_EQ(3, m.clampMode);
        EXPECT_STREQ("d.tga", m.textures[eMaterialDiffuse0].name);
        // The expected material is given the changed alpha mode before comparing, since everything
        // else has to come back as it was written.
        full.alphaMode = kMaterialAlphaBlend;
        EXPECT_TRUE(m == full);
    }
    // Cut after the ten names: the scalars keep their defaults.
    const size_t namesEnd = 4 + 16 + 1 + 15 + 10 * 64;   // version, list with one name padded, names
    // The names end at byte 676. If the whole record were no longer than that, the cut stream
    // below would not be cut at all.
    ASSERT_LT(namesEnd, bytes.size());
    CInStreamMemory in(bytes.data(), (int)namesEnd);
    CMaterialGen2 m;
    // A short record returns false but keeps what was read before the end. The diffuse name is
    // there, while maxSpecularPower is the default 128 and not the 9 in the full record.
    EXPECT_FALSE(m.loadBinary(in));
    EXPECT_STREQ("d.tga", m.textures[eMaterialDiffuse0].name);
    EXPECT_EQ(128.0f, m.maxSpecularPower);
    EXPECT_EQ(4.0f, m.embossTexelOffset);
    EXPECT_EQ(0x29500u, m.uvChannels);
    EXPECT_EQ(0, m.cachedMarker);

    std::string old = bytes;
    // The version comes first with its low byte leading, so changing one byte makes it 24. A wrong
    // version ends the program, unlike a short record, which is merely reported.
    old[0] = 24;
    CInStreamMemory oldIn(old.data(), (int)old.size());
    EXPECT_EXIT(m.loadBinary(oldIn), testing::ExitedWithCode(kHostExitFatal),
                "CMaterialGen2::loadBinary - Wrong version 24");
}

TEST_F(MaterialTest, NamelessMaterialsShowTheirDiffuseTexture)
{
    const CMaterialGen2 m = makeMaterial("sky.tga");
    EXPECT_STREQ("(sky.tga)", (const char*)m.getDisplayName());
    CMaterialGen2 named = m;
    strcpy(named.name, "sky");
    EXPECT_STREQ("sky", (const char*)named.getDisplayName());
}

TEST_F(MaterialTest, InlineAndNamedRecordsOfOtherFiles)
{
    addMaterial("wall", makeMaterial("white.tga"));
    std::vector<u8> bytes = {'w', 'a', 'l', 'l', 0, 0, 0, 0};   // a name padded to 4
    // Four zero bytes where a name would stand mean that the material's data follows in the stream
    // itself. The named record before it holds just a name, and its data comes from the file on
    // the disc.
    std::vector<u8> inlineRecord(4, 0);
    writeMaterialBinary(inlineRecord, makeMaterial("white.tga", kMaterialUnlit));
    bytes.insert(bytes.end(), inlineRecord.begin(), inlineRecord.end());
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    CMaterial* named = CMaterialCache::loadBinary(in, kAllGeometryTypes);
    EXPECT_STREQ("wall", named->name);
    CMaterialCacheEntry* nameless = (CMaterialCacheEntry*)CMaterialCache::loadBinary(in, kAllGeometryTypes);
    EXPECT_STREQ("", nameless->name);
    EXPECT_EQ(1, nameless->referenceCount);
    EXPECT_EQ((u32)kMaterialUnlit, nameless->flags);
    // Both records must be consumed to the last byte, or whatever follows them in a set or model
    // would be read from the wrong place.
    EXPECT_EQ(in.tell(), (int)bytes.size());
}

TEST_F(MaterialTest, PackageMaterialsLiveUntilTheNextClearOut)
{
    const std::string bytes = materialFileBytes(makeMaterial("white.tga"));
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    // The handler takes the name from the path without folder and ending, and adds the material
    // with no references, because nobody has asked for it yet.
    CMaterialCache::packageHandler__mat(0, "materials\\packed.mtb", in);
    ASSERT_EQ(eStockMaterialCount + 1, CMaterialCache::getCount());
    CMaterialCacheEntry* e = CMaterialCache::getEntry(eStockMaterialCount);
    EXPECT_STREQ("packed", e->name);
    EXPECT_EQ(0, e->referenceCount);
    // Loading it by name finds it rather than the disc.
    EXPECT_EQ(e, load("PACKED"));
    // The load raised the count from 0 to 1, so this release brings it back to 0 and the entry
    // goes at once. Being unused is tolerated only until the first user lets go.
    CMaterialCache::removeReference(e);
    EXPECT_EQ(eStockMaterialCount, CMaterialCache::getCount());

    CInStreamMemory again(bytes.data(), (int)bytes.size());
    CMaterialCache::packageHandler__mat(0, "materials\\left.mtb", again);
    // A packaged material that was never loaded has no release to remove it, so it stays until
    // this clear-out.
    CMaterialCache::removeUnused(true);
    EXPECT_EQ(eStockMaterialCount, CMaterialCache::getCount());
}

TEST_F(MaterialTest, TheBumpSwitchTurnsOffBothBumpStages)
{
    CMaterialGen2 m = makeMaterial("white.tga");
    m.textures[eMaterialBump0].setName("_flat_bump.tga");
    m.textures[eMaterialBump1].setName("_flat_bump.tga");
    disc.addFile("art/_flat_bump.tex", textureFileBytes(56, 8, 4, checkerPicture(8, 4, 8, 0xFF808080, 0xFF808080)));
    DynamicString error;
    CStrList warnings;
    // Caching has to succeed before select, which is fatal for an uncached material.
    ASSERT_TRUE(m.cache(error, warnings)) << (const char*)error;
    for (int bump : {1, 0}) {
        gBumpMapFlag = bump;
        // Forgetting what the stages hold makes the second select start from the same state as the
        // first.
        CMini3D::invalidateAllTextureStages();
        takeRecordedCalls();
        m.select();
        const Calls calls = takeRecordedCalls();
        // Stages 1 and 13 carry the two bump textures. They must be disabled when the switch is 0
        // and must not be when it is 1.
        for (int stage : {1, 13}) {
            const bool disabled =
                std::find(calls.begin(), calls.end(), "disableTextureStage(" + std::to_string(stage) + ")") != calls.end();
            EXPECT_EQ(bump == 0, disabled) << "stage " << stage << " with the switch " << bump;
        }
    }
}

TEST_F(MaterialTest, DefaultMaterialStatesDisableTheMaterialStagesInOrder)
{
    takeRecordedCalls();
    CMini3D::setDefaultMaterialStates();
    Calls disabled;
    // Other calls are filtered out by their beginning, so the comparison covers the nine stages
    // and their exact order. Stage 0 is not among them.
    for (const std::string& c : takeRecordedCalls())
        if (c.rfind("disableTextureStage(", 0) == 0)
            disabled.push_back(c);
    EXPECT_EQ((Calls{"disableTextureStage(12)", "disableTextureStage(21)", "disableTextureStage(6)",
                     "disableTextureStage(20)", "disableTextureStage(23)", "disableTextureStage(1)",
                     "disableTextureStage(13)", "disableTextureStage(22)", "disableTextureStage(10)"}),
              disabled);
    EXPECT_EQ(nullptr, gLastMaterial);
}

TEST_F(MaterialTest, SelectingSetsAlphaTransformAndTheStockBlackForOpaqueTransparency)
{
    CMini3D::cache2DTextures();
    CMaterialGen2 cut = makeMaterial("white.tga", 0, kMaterialAlphaCutOut);
    cut.cacheUngracefully();
    CMini3D::setARGB(0.5f, 1, 1, 1);
    // Drops the calls made while caching and setting the colour, so that what is found below comes
    // from select.
    takeRecordedCalls();
    cut.select();
    Calls calls = takeRecordedCalls();
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "setAlphaRef(124)"));
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "setTextureClamp(0,0)"));

    CMaterialGen2 moving = makeMaterial("white.tga");
    moving.transform.controllers[e2DTransformController_UTrans].type = eWaveType_Saw;
    moving.transform.controllers[e2DTransformController_UTrans].amplitude = 1;
    moving.transform.controllers[e2DTransformController_UTrans].frequency = 1;
    moving.transform.slam();
    moving.cacheUngracefully();
    takeRecordedCalls();
    moving.select();
    calls = takeRecordedCalls();
    // The recorder writes a pointer argument as "ptr", because its address would differ from run
    // to run.
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "setTextureTransform(ptr,0)"));

    // An opaque material in the transparent pass draws as the stock black.
    const int black = getTextureCacheSlot(CMini3D::blackTexture.slot)->hardwareTexture;
    CMini3D::invalidateAllTextureStages();
    takeRecordedCalls();
    CMaterialGen2 opaque = makeMaterial("white.tga");
    opaque.cacheUngracefully();
    opaque.selectTransparent();
    calls = takeRecordedCalls();
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "selectTexture(" + std::to_string(black) + ",0)"));

    CMaterialGen2 uncached;
    // The message is matched as a regular expression, hence the escaped brackets. They are empty
    // because this material has neither a name nor a diffuse texture.
    EXPECT_EXIT(uncached.select(), testing::ExitedWithCode(kHostExitFatal),
                "Material '\\(\\)' selected for rendering before being cached.");
}

TEST_F(MaterialTest, AMaterialStillHeldAtTheEndIsFatal)
{
    addMaterial("held", makeMaterial("white.tga"));
    load("held");
    // The exit happens in a child process, so here the material is still held afterwards and
    // TearDown has to zero its count before its own call to kill.
    EXPECT_EXIT(CMaterialCache::kill(), testing::ExitedWithCode(kHostExitFatal),
                "1 materials left in the material cache.  See debug output for more info.");
}

} // namespace

namespace {

// The last row sets every bit except the lowest and still reflects light, which pins the unlit
// flag to that one bit. Testing flags for being non-zero would fail on it and on the two-sided
// row.
TEST(MaterialLight, OnlyTheUnlitFlagKeepsLightAway)
{
    struct Case {
        u32 flags;
        bool reflects;
    } const cases[] = {
        { 0, true },
        { kMaterialUnlit, false },
        { kMaterialTwoSided, true },
        { kMaterialTwoSided | kMaterialUnlit, false },
        { 0xFFFFFFFEu, true },
    };
    CMaterialGen2 m;
    for (const Case& c : cases) {
        m.flags = c.flags;
        EXPECT_EQ(c.reflects, m.reflectsLight()) << std::hex << c.flags;
    }
}

} // namespace
