/*
 * Tests that turn glTF scenes into the binary skinned model format and read the result back
 * through the engine's own loader. Two of them assemble a small scene in memory, convert it, load
 * the bytes into a CDeformableModel and compare parts, bones, tags, palettes and raw packet bytes
 * with values worked out by hand. The last converts two sample files from disc, after building the
 * materials they wear. Conversion comes before reading in each test, and a failed conversion ends
 * the test, since nothing after it would have bytes to look at.
 */
#include "skinned_model_build.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include <tiny_gltf.h>

#include "render/resources/bone_packet.h"
#include "animation/dfm_model.h"
#include "console/gx.h"
#include "core/io/woxstream_memory.h"
#include "material_build.h"
#include "rig_read.h"
#include "render/resources/material.h"
#include "support/disc_source_paths.h"
#include "support/skeleton_support.h"
#include "support/test_support.h"

namespace {

// A glTF scene built in the test: joints, a skin, meshes and tags.
class CGltfBuilder {
public:
    CGltfBuilder()
    {
        model.asset.version = "2.0";
        // Scene 0 and buffer 0 must exist before anything else is added: node() and accessor()
        // index them directly.
        model.scenes.push_back({});
        model.defaultScene = 0;
        model.buffers.push_back({});
    }
    // Appends the values to the one shared buffer, with a view and an accessor of their own, and
    // returns the accessor's index. The count is in elements, not scalars: four VEC3 positions are
    // twelve floats but a count of 4.
    template <typename T>
    int accessor(const std::vector<T>& values, int componentType, int type, size_t count)
    {
        std::vector<unsigned char>& data = model.buffers[0].data;
        // Pads to a 4-byte boundary so that floats may follow 16-bit data. After three 16-bit
        // indices (6 bytes), two zeros put the next view at offset 8. The offset is taken after
        // the padding for that reason.
        while (data.size() % 4)
            data.push_back(0);
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = data.size();
        view.byteLength = values.size() * sizeof(T);
        data.insert(data.end(), (const unsigned char*)values.data(), (const unsigned char*)values.data() + view.byteLength);
        model.bufferViews.push_back(view);
        tinygltf::Accessor a;
        a.bufferView = (int)model.bufferViews.size() - 1;
        a.componentType = componentType;
        a.type = type;
        a.count = count;
        model.accessors.push_back(a);
        return (int)model.accessors.size() - 1;
    }
    // A node; parent -1 puts it at the scene's top.
    int node(const std::string& name, int parent, std::vector<double> translation)
    {
        // Returns the node's index rather than a reference, since a later push_back may move the
        // nodes. A parent has to be added before its children, as its index is used here.
        tinygltf::Node n;
        n.name = name;
        n.translation = translation;
        model.nodes.push_back(n);
        const int index = (int)model.nodes.size() - 1;
        if (parent < 0)
            model.scenes[0].nodes.push_back(index);
        else
            model.nodes[parent].children.push_back(index);
        return index;
    }
    // The joints, bound where their nodes stand (no turns).
    void skin(const std::string& name, const std::vector<int>& joints, const std::vector<std::vector<float>>& at)
    {
        std::vector<float> ibm;
        // glTF matrices are stored column by column, so the translation is the last four numbers.
        // The inverse of a pure translation is its negation: a joint at (0, 2, 0) gets (0, -2, 0).
        // The positions are in the scene's space, not relative to the parent, and there must be
        // one for each joint.
        for (const std::vector<float>& p : at)
            ibm.insert(ibm.end(), { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -p[0], -p[1], -p[2], 1 });
        tinygltf::Skin s;
        s.name = name;
        s.joints = joints;
        s.inverseBindMatrices = accessor(ibm, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4, joints.size());
        model.skins.push_back(s);
    }
    // A mesh node: skinned (joints and weights, four a vertex) or, without
    // them, carried by its parent joint.
    void mesh(const std::string& name, int parent, const std::vector<float>& positions,
              const std::vector<unsigned short>& triangles, const std::string& material,
              const std::vector<unsigned short>& joints = {}, const std::vector<float>& weights = {})
    {
        tinygltf::Primitive p;
        const size_t n = positions.size() / 3;
        p.attributes["POSITION"] = accessor(positions, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, n);
        if (!joints.empty()) {
            p.attributes["JOINTS_0"] = accessor(joints, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC4, n);
            p.attributes["WEIGHTS_0"] = accessor(weights, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, n);
        }
        p.indices = accessor(triangles, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, triangles.size());
        p.mode = TINYGLTF_MODE_TRIANGLES;
        tinygltf::Material m;
        m.name = material;
        // Each mesh gets a material entry of its own, so two meshes given the same name would
        // still add two entries.
        model.materials.push_back(m);
        p.material = (int)model.materials.size() - 1;
        tinygltf::Mesh mesh;
        mesh.primitives.push_back(p);
        model.meshes.push_back(mesh);
        // The empty translation leaves the node where its parent stands, so an unskinned mesh's
        // positions are in the parent joint's frame.
        const int at = node(name, parent, {});
        model.nodes[at].mesh = (int)model.meshes.size() - 1;
        // Skinned meshes refer to skin 0, so a scene needs its skin() call before it is converted,
        // and a second skin would not be used by any mesh.
        if (!joints.empty())
            model.nodes[at].skin = 0;
    }
    void tag(const std::string& name, int parent, std::vector<double> translation)
    {
        const int at = node(name, parent, translation);
        tinygltf::Value::Object extras;
        // This extras entry is the only thing that sets a tag apart from a plain node in the
        // scenes built here.
        extras["ruvu"] = tinygltf::Value(std::string("tag"));
        model.nodes[at].extras = tinygltf::Value(extras);
    }

    tinygltf::Model model;
};

class SkinnedModelBuild : public SkeletalCacheTest {
protected:
    // Loads the header and then the data from the same stream, which carries on where the header
    // ended; the data is not tried if the header fails. A failure is recorded with the loader's
    // message but doesn't stop the calling test.
    void read(CDeformableModel& m, const std::string& bytes)
    {
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        DynamicString error;
        EXPECT_TRUE(m.loadHeader(in, "bot.dfm", error) && m.loadData(in, error)) << (const char*)error;
    }
};

// Three joints up a line; a quad skinned to them, a shadow carried by the
// root and a tag on the tip.
TEST_F(SkinnedModelBuild, ARigsMeshesBecomePartsAndPackets)
{
    CGltfBuilder b;
    const int root = b.node("root", -1, { 0, 1, 0 });
    const int spine = b.node("spine", root, { 0, 1, 0 });
    const int tip = b.node("tip", spine, { 0, 1, 0 });
    // The nodes' translations are each relative to the parent, while these bind positions add them
    // up: 1, then 2, then 3.
    b.skin("botskin", { root, spine, tip }, { { 0, 1, 0 }, { 0, 2, 0 }, { 0, 3, 0 } });
    // Vertices 0 and 2 hang on root and tip alone, vertex 3 on the spine alone, and vertex 1 is
    // shared, 0.75 spine and 0.25 root. That gives records with one bone and with two.
    b.mesh("quad", -1, { 0, 1, 0.5f, 0, 2, 0.5f, 0, 3, 0.5f, 1, 2, 0.5f }, { 0, 1, 3, 1, 2, 3 }, "plain",
           { 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0 },
           { 1, 0, 0, 0, 0.75f, 0.25f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0 });
    b.mesh("c_shadow", root, { 0, 0, 0, 1, 0, 0, 0, 0, 1 }, { 0, 1, 2 }, "glass");
    b.tag("grip", tip, { 0, 0.5, 0 });
    std::string bytes, error;
    int header = 0;
    ASSERT_TRUE(convertSkinnedGltf(b.model, "bot", bytes, header, error)) << error;
    CDeformableModel m;
    read(m, bytes);
    EXPECT_STREQ(m.skeletonName, "botskin.skb") << "the skin's name";
    EXPECT_EQ(m.headerSize, header);
    ASSERT_EQ(m.getPartCount(), 2);
    const int q = m.findPartByName("quad", nullptr), shadow = m.findPartByName("c_shadow", nullptr);
    ASSERT_GE(q, 0);
    ASSERT_GE(shadow, 0);
    // The weights add up to 1.25 for the root, 1.75 for the spine and 1 for the tip.
    EXPECT_EQ(m.part(q).bone, 1) << "the spine carries most of it";
    // The spine stands at y 2, so the quad's y range of 1 to 3 becomes -1 to 1; its x range of 0
    // to 1 becomes -1 to 0 when mirrored.
    EXPECT_EQ(m.part(q).box.min, CVector(-1, -1, 0.5f)) << "in the spine's frame, x mirrored";
    EXPECT_EQ(m.part(q).box.max, CVector(0, 1, 0.5f));
    EXPECT_EQ(m.part(shadow).bone, 0) << "its parent joint";
    ASSERT_EQ(m.materialCount, 2);
    // Origins are relative to the parent: the tip is bound at y 3 but stands 1 above the spine.
    EXPECT_EQ(m.boneOrigins[2], CVector(0, 1, 0));
    // The root's child is the spine; -1 marks a bone with no child.
    EXPECT_EQ(m.childBones[0], 1);
    EXPECT_EQ(m.childBones[2], -1);
    ASSERT_EQ(m.tagCount, 1);
    EXPECT_EQ(m.tags[0].bone, 2);
    EXPECT_EQ(m.tags[0].tagToBone.extractTrans(), CVector(0, 0.5f, 0));
    ASSERT_EQ(m.lods[0].bonePacketCount, 2);
    ASSERT_EQ(m.bonePaletteCount, 2);
    // The order of the two packets isn't fixed by the test, so the quad's is found by the part it
    // shows.
    const CBonePacket& quad = m.lods[0].bonePackets[m.lods[0].bonePackets[0].showParts[0] == q ? 0 : 1];
    EXPECT_EQ(quad.showParts[0], q);
    EXPECT_STREQ(m.materials[quad.materialIndex]->name, "plain");
    EXPECT_EQ(quad.vertexCount, 4);
    EXPECT_EQ(quad.faceCount, 2);
    const SBonePalette& palette = m.bonePalettes[quad.bonePaletteIndex];
    ASSERT_EQ(palette.count, 3u);
    // Root and spine have the same number in the palette as in the skeleton. The skin records
    // checked below hold palette slots, not bone numbers.
    EXPECT_EQ(palette.bones[0], 0u);
    EXPECT_EQ(palette.bones[1], 1u);
    // The packet: the first triangle turned over (0, 1, 3 becomes 0, 3, 1,
    // which the packet numbers 0, 1, 2 in the order they come), then the
    // skin records in that order.
    const u8* data = (const u8*)quad.data;
    // The number of fraction bits in the packet's fixed-point values, so 1 << frac stands for 1.0
    // in the checks below.
    const int frac = data[13];
    const u8* list = data + 32;
    // The corners' position indices are big-endian and 6 bytes apart, hence 4, 10 and 16.
    EXPECT_EQ(gxLoadBE16(list + 4), 0);
    EXPECT_EQ(gxLoadBE16(list + 10), 1);
    EXPECT_EQ(gxLoadBE16(list + 16), 2);
    // The skin records start after the 32-byte header and the two lengths it holds at bytes 0 and
    // 8.
    const u8* skin = data + 32 + gxLoadBE32(data) + gxLoadBE32(data + 8);
    EXPECT_EQ(skin[0], 1) << "one bone";
    // Vertex 0 is at y 1, as is its bone. Reading 1.0 here rather than 0 shows that the records
    // keep positions in the model's space, unlike the part's box.
    EXPECT_EQ((s16)gxLoadBE16(skin + 3), 1 << frac) << "y";
    EXPECT_EQ((s16)gxLoadBE16(skin + 5), (1 << frac) / 2) << "z as it is";
    EXPECT_EQ((s16)gxLoadBE16(skin + 7), 1 << frac) << "its weight";
    const u8* second = skin + 16;   // vertex 3, on the spine
    EXPECT_EQ(second[0], 1);
    EXPECT_EQ((s16)gxLoadBE16(second + 1), -(1 << frac)) << "x mirrored";
    EXPECT_EQ(second[15], 1) << "the spine's palette slot";
    const u8* third = second + 16;   // vertex 1, mostly on the spine
    EXPECT_EQ(third[0], 2);
    EXPECT_EQ((s16)gxLoadBE16(third + 7), (3 << frac) / 4) << "the heavier first";
    // With two bones the slots start at byte 17 instead of 15. They follow the order of the
    // weights, so the spine's slot 1 comes before the root's slot 0.
    EXPECT_EQ(third[17], 1);
    EXPECT_EQ(third[18], 0);
}

// A packet names at most 128 bones: a mesh over 130 joints takes two.
TEST_F(SkinnedModelBuild, PacketsHoldAtMost128Bones)
{
    CGltfBuilder b;
    std::vector<int> joints;
    std::vector<std::vector<float>> at;
    std::vector<float> positions;
    std::vector<unsigned short> triangles, influences;
    std::vector<float> weights;
    for (int j = 0; j < 130; j++) {
        // The parent is read from joints before the new index is appended, so back() is still the
        // previous joint and the nodes form one chain.
        joints.push_back(b.node("j" + std::to_string(j), j == 0 ? -1 : joints.back(), { 0, j == 0 ? 0.0 : 0.1, 0 }));
        at.push_back({ 0, 0.1f * j, 0 });
        for (int k = 0; k < 3; k++) {
            positions.insert(positions.end(), { (float)k, 0.1f * j, 0 });
            triangles.push_back((unsigned short)(3 * j + k));
            // The three spare influences name joint 0 with no weight. They must not bring bone 0
            // into a palette, or the second packet would count 3 bones instead of 2.
            influences.insert(influences.end(), { (unsigned short)j, 0, 0, 0 });
            weights.insert(weights.end(), { 1, 0, 0, 0 });
        }
    }
    b.skin("", joints, at);
    b.mesh("chain", -1, positions, triangles, "plain", influences, weights);
    std::string bytes, error;
    int header = 0;
    ASSERT_TRUE(convertSkinnedGltf(b.model, "chain", bytes, header, error)) << error;
    CDeformableModel m;
    read(m, bytes);
    EXPECT_STREQ(m.skeletonName, "chain.skb") << "the file's name for a nameless skin";
    ASSERT_EQ(m.lods[0].bonePacketCount, 2);
    // Each triangle hangs on a single joint of its own, so the first packet fills up after 128
    // triangles and joints 128 and 129 are left, with one triangle each, for the second.
    EXPECT_EQ(m.bonePalettes[m.lods[0].bonePackets[0].bonePaletteIndex].count, 128u);
    EXPECT_EQ(m.bonePalettes[m.lods[0].bonePackets[1].bonePaletteIndex].count, 2u);
    EXPECT_EQ(m.lods[0].bonePackets[1].faceCount, 2);
}

// The sample's people: their models name the figure skeleton, stand on the
// same bones as the figure rig and wear their own materials; their faces'
// parts move with the bones the look-at turns: each eye's white and iris
// with its eye, the lids with theirs, the mouth with the head.
TEST_F(SkinnedModelBuild, TheSamplePeopleStandOnTheFigureRig)
{
    for (const char* material : { "person_skin", "person_shirt", "person_trousers", "person_hair", "person_shoes",
                                  "person_eye_white", "person_iris", "person_lips", "host_01_shirt",
                                  "host_01_trousers", "host_01_hair" }) {
        std::string name = std::string("materials/") + material + ".mat", bytes, error;
        ASSERT_TRUE(buildMaterialSource(RUVU_SOURCE_DIR "/disc-src/pods/WIIMODEL.POD/" + name, name, bytes, error))
            << error;
        // The built material goes on the test's disc under the same path with .mtb in place of
        // .mat. This is done before the models are read, as they name these materials.
        disc.addFile(name.substr(0, name.size() - 4) + ".mtb", bytes);
    }
    CDeformableModel figure, host;
    for (auto [model, file] : { std::pair{ &figure, "figure" }, std::pair{ &host, "host_01" } }) {
        std::string bytes, error;
        int header = 0;
        ASSERT_TRUE(convertSkinnedGltfFile(kSkeletal + "/" + file + ".gltf", bytes, header, error)) << error;
        read(*model, bytes);
    }
    EXPECT_STREQ(host.skeletonName, "figure.skb");
    ASSERT_EQ(host.boneCount, 26);
    // The bones are compared by index, so the host must keep the figure's bone order as well as
    // its proportions.
    for (int b = 0; b < 26; b++)
        EXPECT_EQ(host.boneOrigins[b], figure.boneOrigins[b]) << b;
    EXPECT_GE(host.findPartByName("torso", nullptr), 0);
    const struct {
        const char* part;
        const char* bone;
    } kFace[] = {
        { "eye_l", "bone_L_eye" },           { "eye_r", "bone_R_eye" },
        { "iris_l", "bone_L_eye" },          { "iris_r", "bone_R_eye" },
        { "lid_upper_l", "bone_L_eye_uplid" }, { "lid_upper_r", "bone_R_eye_uplid" },
        { "lid_lower_l", "bone_L_eye_lolid" }, { "lid_lower_r", "bone_R_eye_lolid" },
        { "mouth", "bone_Head" },
    };
    // The loaded model gives a part's bone only as a number, so the rig is built again from the
    // same glTF to turn the bone names in the table into numbers.
    tinygltf::Model gltf;
    SRig rig;
    std::string error;
    ASSERT_TRUE(loadGltfFile(kSkeletal + "/host_01.gltf", gltf, error)) << error;
    ASSERT_TRUE(buildRig(gltf, "host_01", "", rig, error)) << error;
    for (const auto& f : kFace) {
        const int part = host.findPartByName(f.part, nullptr);
        ASSERT_GE(part, 0) << f.part;
        EXPECT_EQ(host.part(part).bone, rig.findBone(f.bone)) << f.part;
        // Guards the comparison above, which would also hold if the part had no bone and the rig
        // lacked the name, both giving the same negative number.
        EXPECT_GE(rig.findBone(f.bone), 0) << f.bone;
    }
    EXPECT_GE(host.findTagByName("L_Hand"), 0);
    // The materials are searched by name, since their order in the model is not part of what is
    // tested.
    bool ownShirt = false;
    for (int i = 0; i < host.materialCount; i++)
        ownShirt = ownShirt || !strcmp(host.materials[i]->name, "host_01_shirt");
    EXPECT_TRUE(ownShirt);
    for (int i = 0; i < host.bonePaletteCount; i++)
        EXPECT_LE(host.bonePalettes[i].count, 128u);
}

} // namespace
