/*
 * Checks model loading from end to end: a sample model file is built in memory, placed on the test
 * disc, loaded through the model cache and compared with what went in. Damaged variants of the
 * same sample must come back as a null pointer with an error text and leave no cache entry behind.
 * Later tests put a CModelInstance or a package stream in front of the same cache. Reference
 * counts tie the steps together: a successful load adds one, and the test has to give it back for
 * the cache to empty. The last test reads a collision record straight from bytes, without the
 * cache.
 */
#include "render/resources/model.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "collision/portbvt.h"
#include "collision/portbvt_writer.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "mini3d_fixture.h"
#include "render/resources/material_cache.h"
#include "render/resources/mesh.h"
#include "render/resources/model_cache.h"
#include "render/resources/model_instance.h"
#include "render/resources/texture_cache.h"
#include "support/disc_support.h"
#include "support/model_support.h"

namespace {

// Wraps the cache fixture between two Mini3D resets. The order is mirrored: the reset comes before
// the cache is set up and again after it is torn down, so the cache's own teardown still runs
// against the state its test used.
class Model : public ModelCacheTest {
protected:
    void SetUp() override
    {
        resetMini3D();
        ModelCacheTest::SetUp();
    }
    void TearDown() override
    {
        ModelCacheTest::TearDown();
        resetMini3D();
    }
};

TEST_F(Model, LoadsPartsCollisionPartsAndTags)
{
    addModel("box", sampleModelFile());
    CModel* m = load("box");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->parts.n(), 2);
    EXPECT_EQ(m->collisionPartCount, 1);
    EXPECT_EQ(m->tagCount, 1);
    // Nodes are numbered across the kinds: parts first (0 and 1), then the collision part (2),
    // then the tag (3), which makes 2 + 1 + 1 = 4. The node numbers used in the other tests rest
    // on this order.
    EXPECT_EQ(m->getNodeCount(), 4);
    EXPECT_STREQ(m->getNodeName(0), "body");
    EXPECT_STREQ(m->getNodeName(2), "hull");
    EXPECT_STREQ(m->getNodeName(3), "handle");
    EXPECT_EQ(m->materialCount, 2);
    EXPECT_EQ(m->materialPal[1]->alphaMode, kMaterialAlphaBlend);
    EXPECT_EQ(m->parts[1].materialIndex, 1);
    EXPECT_EQ(m->parts[1].mesh->box.max.y, 2.5f);
    EXPECT_EQ(m->parts[0].mesh->vertexCount, 24);
    EXPECT_TRUE(m->parts[0].mesh->isStreamingDataLoaded());
    EXPECT_EQ(m->headerSize % 16, 0);
    // Asking for -1 yields the hull without naming its node, the same object that node 2 gives.
    // Node 0 is a drawn part, so it has no collision mesh and gives null.
    const CCollisionMesh* hull = m->getCollisionPart(-1);
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull, m->getCollisionPart(2));
    EXPECT_EQ(hull->triangleCount, 2);
    EXPECT_EQ(hull->box.max.y, 3.0f);
    ASSERT_NE(hull->tree, nullptr);
    EXPECT_FALSE(hull->tree->isEmpty());
    EXPECT_EQ(m->getCollisionPart(0), nullptr);
    CXForm tag;
    EXPECT_TRUE(m->getTagToBodyMatrix("HANDLE", &tag, 0));
    EXPECT_EQ(tag.extractTrans().y, 5.0f);
    EXPECT_FALSE(m->getTagToBodyMatrix("body", &tag, 0)) << "parts are not tags";

    // The second load adds a reference to the same entry instead of reading the file again, so two
    // removals are needed before the count of models reaches 0.
    EXPECT_EQ(load("BOX"), m) << "a name differing in case finds the cached model";
    EXPECT_EQ(((CModelCacheEntry*)m)->referenceCount, 2);
    CModelCache::removeReference(m);
    CModelCache::removeReference(m);
    EXPECT_EQ(CModelCache::getCount(), 0);
}

TEST_F(Model, NamesUpTo47Characters)
{
    // The two lengths sit on either side of the limit. The 48-character name is refused for its
    // length alone, as no file of that name was added and yet the error is not the one for a file
    // that can't be opened.
    const std::string ok(47, 'n'), tooLong(48, 'n');
    addModel(ok, sampleModelFile());
    CModel* m = load(ok.c_str());
    ASSERT_NE(m, nullptr);
    CModelCache::removeReference(m);
    std::string error;
    EXPECT_EQ(load(tooLong.c_str(), &error), nullptr);
    EXPECT_EQ(error, "Name " + tooLong + " is 48 characters long. Max is 47");
    EXPECT_EQ(load("missing", &error), nullptr);
    EXPECT_EQ(error, "Can't open file models\\missing.smb");
    EXPECT_EQ(CModelCache::getCount(), 0) << "failed loads leave no entry";
}

TEST_F(Model, RefusesDamagedFiles)
{
    struct SCase {
        std::string name;
        SModelFile file;
        const char* error;
    };
    std::vector<SCase> cases;
    const char* const versionErrors[5] = {
        "CModel - Incorrect .SMB file version 18 - current version is 19",
        "CModel - Incorrect material file version 24 - current version is 25",
        "CModel - Incorrect mesh file version 1 - current version is 2",
        "CModel - Incorrect render packet file version 8 - current version is 9",
        "CModel - Incorrect collision mesh file version 5 - current version is 6",
    };
    for (int v = 0; v < 5; v++) {
        SModelFile f = sampleModelFile();
        // Takes one from a single version number in a fresh copy, so that just one check can fail.
        // The index v pairs versions[v] with versionErrors[v], so the two lists must keep the same
        // order.
        f.versions[v]--;
        cases.push_back({ "version" + std::to_string(v), f, versionErrors[v] });
    }
    SModelFile badMaterial = sampleModelFile();
    // Two materials allow the indices 0 and 1, so 2 is the first value past the end.
    badMaterial.parts[1].material = 2;
    cases.push_back({ "material", badMaterial, "CModel - part 1 names material 2 of 2" });
    SModelFile negativeMaterial = sampleModelFile();
    negativeMaterial.parts[0].material = -1;
    cases.push_back({ "negative", negativeMaterial, "CModel - part 0 names material -1 of 2" });
    SModelFile badVertex = sampleModelFile();
    // Index 4 is the second corner of triangle 1, since 4 / 3 = 1. The mesh has 4 vertices, so 9
    // points outside them.
    badVertex.collisions[0].indices[4] = 9;
    badVertex.collisions[0].tree = { 3, 0, 0, 0, 0, 0, 0, 0 };
    cases.push_back({ "vertex", badVertex, "CCollisionMesh - vertex 9 of triangle 1 is not one of its 4 vertices" });
    SModelFile badNode = sampleModelFile();
    badNode.collisions[0].node = 4;
    cases.push_back({ "node", badNode, "CModel - collision part 0 belongs to node 4 of 4" });
    SModelFile manyFrames = sampleModelFile(3);
    // 0x10001 is 65537, the number the message prints. Only the count is raised; the sample still
    // carries the keys it was built with for 3 frames.
    manyFrames.frameCount = 0x10001;
    cases.push_back({ "frames", manyFrames,
                      "CModel - 2 parts, 1 collision parts, 1 tags, 2 materials and 65537 frames is not valid" });
    // No nodes at all bounds the frames as one node would: the animation
    // still keeps a record a frame.
    SModelFile noNodes;
    noNodes.frameCount = 58000000;
    cases.push_back({ "no nodes", noNodes,
                      "CModel - 0 parts, 0 collision parts, 0 tags, 0 materials and 58000000 frames is not valid" });
    SModelFile noFrames = sampleModelFile();
    noFrames.frameCount = 0;
    cases.push_back({ "no frames", noFrames,
                      "CModel - 2 parts, 1 collision parts, 1 tags, 2 materials and 0 frames is not valid" });
    SModelFile missingMaterial = sampleModelFile();
    missingMaterial.materials[0] = "nowhere";
    // A null error means that the exact text is left open: the loop then asks only that some
    // message was given.
    cases.push_back({ "missing material", missingMaterial, nullptr });
    for (const SCase& c : cases) {
        addModel(c.name, c.file);
        std::string error;
        EXPECT_EQ(load(c.name.c_str(), &error), nullptr) << c.name;
        if (c.error)
            EXPECT_EQ(error, c.error) << c.name;
        else
            EXPECT_FALSE(error.empty()) << c.name;
        // Checked after each case, so an entry left by one damaged file is reported under that
        // file's name and not at the end of the test.
        EXPECT_EQ(CModelCache::getCount(), 0) << c.name;
    }
}

TEST_F(Model, ANameWithoutItsEndIsRefused)
{
    std::string bytes = modelFileBytes(sampleModelFile());
    const size_t lid = bytes.find("lid");
    ASSERT_NE(lid, std::string::npos);
    // Overwrites 48 bytes from the start of the name, which removes its terminator and leaves no
    // zero in that stretch. The replacement has the same length, so whatever follows keeps its
    // position and the name is the only thing wrong.
    bytes.replace(lid, 48, std::string(48, 'x'));
    disc.addFile("models/unended.smb", bytes);
    std::string error;
    EXPECT_EQ(load("unended", &error), nullptr);
    EXPECT_EQ(error, "CModel - a node name has no end");
    EXPECT_EQ(CModelCache::getCount(), 0);
}

TEST_F(Model, ACutFileIsRefusedAtEveryLength)
{
    // Two frames bring animation data into the file, so cuts can land there too. Lengths run 0, 7,
    // 14 and so on, and stay below the full size, so no pass sees the complete file. One name
    // serves for all the cuts, which works because a failed load leaves nothing in the cache to be
    // found by the next.
    const std::string whole = modelFileBytes(sampleModelFile(2));
    for (size_t length = 0; length < whole.size(); length += 7) {
        disc.addFile("models/cut.smb", whole.substr(0, length));
        std::string error;
        EXPECT_EQ(load("cut", &error), nullptr) << length;
        EXPECT_FALSE(error.empty()) << length;
    }
    EXPECT_EQ(CModelCache::getCount(), 0);
}

TEST_F(Model, InterpolatesNodeTransforms)
{
    addModel("moving", sampleModelFile(4));
    CModel* m = load("moving");
    ASSERT_NE(m, nullptr);
    // In the sample a node's x equals the frame number, so the expected values can be read off
    // directly. Four frames are numbered 0 to 3: 2.5 lies halfway between 2 and 3, while 3.7 and 9
    // are held at 3 and -1 is held at 0.
    struct SCase {
        float frame;
        float x;
    } cases[] = { { 2.5f, 2.5f }, { 3.7f, 3.0f }, { -1.0f, 0.0f }, { 0.0f, 0.0f }, { 9.0f, 3.0f }, { 1.25f, 1.25f } };
    for (const SCase& c : cases)
        EXPECT_FLOAT_EQ(m->getPartToWorldMatrix(0, c.frame).extractTrans().x, c.x) << c.frame;
    EXPECT_EQ(m->getPartToWorldMatrix(-1, 1).extractTrans().x, 0.0f) << "a negative node is the identity";
    CModelCache::removeReference(m);

    // A still model keeps the node tree and keys it was given; the writer
    // leaves them out, as the loader reads none for it.
    SModelFile still = sampleModelFile();
    still.tags.clear();
    addModel("still", still);
    m = load("still");
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->isAnimated());
    EXPECT_EQ(m->rotations, nullptr) << "a static model has no animation arrays";
    // A fractional frame must not lead to a lookup in the arrays, which are null here; the node
    // simply stays at x = 0.
    EXPECT_EQ(m->getPartToWorldMatrix(1, 0.5f).extractTrans().x, 0.0f);
    CModelCache::removeReference(m);
}

TEST_F(Model, BoxesOfShownParts)
{
    addModel("box", sampleModelFile());
    CModel* m = load("box");
    ASSERT_NE(m, nullptr);
    CBoundingBox3D b;
    // With a null flag array all nodes count, and the top at 3.0 is that of the hull, as the lid
    // ends at 2.5.
    m->calcBoundingBox(&b, nullptr, nullptr);
    EXPECT_EQ(b.max.y, 3.0f) << "the collision part counts";
    // The flags are indexed by node number: body, lid, hull, handle. With body and hull off, the
    // lowest point is the lid's 1.5.
    const bool lidOnly[4] = { false, true, false, true };
    m->calcBoundingBox(&b, nullptr, lidOnly);
    EXPECT_EQ(b.min.y, 1.5f);
    // With nothing switched on there is no extent to measure, and the result falls back to a box
    // from -1 to 1.
    const bool none[4] = {};
    m->calcBoundingBox(&b, nullptr, none);
    EXPECT_EQ(b.min.x, -1.0f);
    EXPECT_EQ(b.max.z, 1.0f);
    CModelCache::removeReference(m);
}

TEST_F(Model, InstancesHoldTheirModel)
{
    addModel("moving", sampleModelFile(10));
    CModelInstance instance;
    DynamicString error;
    CStrList warnings;
    EXPECT_FALSE(instance.cache(error, warnings, false));
    EXPECT_STREQ((const char*)error, "No model name specified");
    instance.setModelName("moving");
    ASSERT_TRUE(instance.cache(error, warnings, false)) << (const char*)error;
    // The reference count belongs to the cache entry, so the model pointer is cast to that type to
    // read it.
    CModelCacheEntry* m = (CModelCacheEntry*)instance.getModelPtr();
    EXPECT_EQ(m->referenceCount, 1);
    ASSERT_TRUE(instance.cache(error, warnings, false));
    EXPECT_EQ(m->referenceCount, 1) << "caching again holds one reference";

    // Ten frames end at frame 9, so 100 is held at 9, which is 100 percent. Half of that range is
    // 0.5 * 9 = 4.5, and the box's right side at 1 moves along to 5.5.
    instance.setToFrame(100);
    EXPECT_EQ(instance.getCurrentFrame(), 9.0f);
    EXPECT_FLOAT_EQ(instance.getCurrentPercent(), 1.0f);
    instance.setToPercent(0.5f);
    EXPECT_FLOAT_EQ(instance.getCurrentFrame(), 4.5f);
    EXPECT_EQ(instance.getBoundingBox().max.x, 5.5f) << "the box at the frame";
    EXPECT_EQ(instance.findPartByName("LID"), 1);
    EXPECT_EQ(instance.findPartByName("handle"), -1) << "tags are not parts";
    CXForm tag;
    EXPECT_TRUE(instance.getTagToBodyMatrix("handle", &tag));
    EXPECT_FLOAT_EQ(tag.extractTrans().x, 4.5f);
    // A negative part number changes nothing: part 0 is still shown afterwards.
    instance.setPartStatus(-1, false);
    EXPECT_TRUE(instance.getPartStatus(0));
    // The pattern covers all four nodes, collision part and tag included, and the call returns how
    // many matched. Below, "?i?" needs exactly three characters with an i in the middle, which
    // fits only "lid".
    EXPECT_EQ(instance.enablePartsByNamePattern("*", false), 4);
    EXPECT_EQ(instance.getBoundingBox().min.x, -1.0f) << "nothing shown: the unit box";
    EXPECT_EQ(instance.getBoundingBox().max.y, 1.0f);
    EXPECT_EQ(instance.enablePartsByNamePattern("?i?", true), 1);
    EXPECT_TRUE(instance.getPartStatus(1));
    EXPECT_EQ(instance.getMemoryUsage(), 112 + 4 + 64 * 4);

    // Changing the name alone releases the old model; no file called "other" is needed for that.
    instance.setModelName("other");
    EXPECT_FALSE(instance.isCached());
    EXPECT_EQ(CModelCache::getCount(), 0) << "the model left when its last holder let go";

    addModel("still", sampleModelFile(1));
    instance.setModelName("still");
    ASSERT_TRUE(instance.cache(error, warnings, false));
    // With a single frame the last frame is 0, so a percentage can't come from dividing by it; the
    // expected answer is 0 for whatever frame is asked.
    instance.setToFrame(3);
    EXPECT_EQ(instance.getCurrentPercent(), 0.0f) << "a static model keeps frame 0";
    instance.releaseAssets();
}

TEST_F(Model, TheCacheHolds256Models)
{
    std::vector<CModel*> held;
    for (int i = 0; i < CModelCache::kMaxModels; i++) {
        addModel("m" + std::to_string(i), sampleModelFile());
        held.push_back(load(("m" + std::to_string(i)).c_str()));
        ASSERT_NE(held.back(), nullptr) << i;
    }
    addModel("extra", sampleModelFile());
    std::string error;
    EXPECT_EQ(load("extra", &error), nullptr);
    EXPECT_EQ(error, "Model cache full. The cache can store a maximum of 256 files.");
    CModelCache::removeReference(held[10]);
    // The new model goes into the slot of the released one, so the loop below still gives back
    // exactly one reference for each entry.
    held[10] = load("extra");
    EXPECT_NE(held[10], nullptr) << "a freed entry makes room";
    for (CModel* m : held)
        CModelCache::removeReference(m);
}

TEST_F(Model, PackageChunksMakeModels)
{
    const std::string bytes = modelFileBytes(sampleModelFile());
    CInStreamMemory header(bytes.data(), (int)bytes.size());
    // The streaming handler registers the model without its mesh data, although the stream holds
    // the complete file. The second handler then fills in the same entry: m is not looked up
    // again, and its flag and mesh change in place.
    CModelCache::packageHandler__ssmf(0, "packaged", header);
    CModelCacheEntry* m = CModelCache::find("packaged");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->streaming, 1);
    EXPECT_FALSE(m->parts[0].mesh->isStreamingDataLoaded());
    CInStreamMemory whole(bytes.data(), (int)bytes.size());
    const std::string report = captureReport([&] { CModelCache::packageHandler__smf(0, "packaged", whole); });
    EXPECT_NE(report.find("packaged was streaming, but now cached as non-streaming!\n"), std::string::npos);
    EXPECT_EQ(m->streaming, 0);
    EXPECT_TRUE(m->parts[0].mesh->isStreamingDataLoaded());
    EXPECT_EQ(m->referenceCount, 0) << "a package model lives until the next removeUnused";
    CModelCache::removeUnused(false);
    EXPECT_EQ(CModelCache::getCount(), 0);
}

// The instance has a name but was never cached, so it has no model to ask. The death test runs the
// call in a child process, which lets the message be checked without ending the test program.
TEST(ModelDeathTest, UsingAnUncachedInstanceIsFatal)
{
    CModelInstance instance;
    instance.setModelName("nothing");
    EXPECT_DEATH(instance.getBoundingBox(), "Tried to do something with model nothing, but modelPtr not set");
}

TEST(CollisionMeshRecord, EveryCutBeforeTheTreeIsRefusedAsCutShort)
{
    // Version, node, 3 vertices, 1 triangle, the corners, the indices, the
    // triangle's byte; the tree follows and gives its own refusals.
    std::vector<u8> record;
    // Writes 32 bits with the lowest byte first, whatever the byte order of the host.
    auto word = [&record](u32 v) {
        for (int k = 0; k < 4; k++)
            record.push_back((u8)(v >> 8 * k));
    };
    word(CCollisionMesh::kVersion), word(2), word(3), word(1);
    const float corners[9] = { 0, 0, 0, 1, 0, 0, 0, 0, 1 };
    for (float f : corners) {
        u32 bits;
        memcpy(&bits, &f, 4);
        word(bits);
    }
    record.insert(record.end(), { 0, 0, 1, 0, 2, 0, 7 });
    // Four words, nine floats, three 16-bit indices and one byte make 16 + 36 + 6 + 1 = 59 bytes
    // before the tree.
    const size_t treeAt = record.size();
    const CVector points[3] = { CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 0, 1) };
    const u16 triangle[3] = { 0, 1, 2 };
    // Built from the same corners and indices as the record, so the tree agrees with the mesh it
    // follows.
    const std::vector<u8> tree = writeTriangleTree(points, 3, triangle, 1);
    record.insert(record.end(), tree.begin(), tree.end());

    // A message the caller's refusal already holds neither stops the read
    // nor stays as the reason.
    CCollisionMesh whole;
    DynamicString refusal;
    refusal = "an earlier message";
    CInStreamMemory in(record.data(), (int)record.size());
    ASSERT_TRUE(whole.readBinary(in, refusal)) << (const char*)refusal;
    EXPECT_EQ(2, whole.node);
    EXPECT_EQ(1.0f, whole.vertices[1].x);
    EXPECT_EQ(1.0f, whole.vertices[2].z);
    EXPECT_EQ(2, whole.indices[2]);
    EXPECT_EQ(7, whole.triangleBytes[0]);
    // Starts at 4 so that the version is always complete, and stops before the tree, so the
    // lengths 4 to 58 must all give the same message.
    for (size_t cut = 4; cut < treeAt; cut++) {
        CCollisionMesh mesh;
        DynamicString why;
        why = "an earlier message";
        CInStreamMemory part(record.data(), (int)cut);
        EXPECT_FALSE(mesh.readBinary(part, why)) << cut;
        EXPECT_STREQ("CCollisionMesh - the record is cut short", (const char*)why) << cut;
    }
}

} // namespace
