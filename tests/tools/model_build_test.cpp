/*
 * Writes tiny glTF files, converts them and loads the result with the engine's own model cache, so
 * the converter is tested against the reader that has to accept its output. gltf() makes the text
 * with its buffer embedded, convert() passes it through a temporary file and puts the model on the
 * test disc, and load() fetches it from there. Positions change on the way: glTF's z is mirrored,
 * so expected values have z negated. Each loaded model's reference is given back at the end of its
 * test. The last test converts the sample disc's sources without loading them.
 */
#include "model_build.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "collision/portbvt.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "host_file.h"
#include "render/resources/material_cache.h"
#include "render/resources/mesh.h"
#include "render/resources/model_cache.h"
#include "render/resources/texture_cache.h"
#include "support/disc_support.h"
#include "support/model_support.h"

namespace {

// Base64 of little-endian bytes.
std::string base64(const std::string& bytes)
{
    // Three bytes make 24 bits, written as four digits of 6 bits. A missing byte counts as zero
    // and its digit becomes '=': the single byte 'M' (0x4D) gives 19 and 16, hence "TQ==".
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The casts to unsigned char matter: a byte of 0x80 or more in a signed char would be
        // sign-extended, and its high bits would spill over the bytes before it.
        unsigned v = (unsigned char)bytes[i] << 16;
        if (i + 1 < bytes.size())
            v |= (unsigned char)bytes[i + 1] << 8;
        if (i + 2 < bytes.size())
            v |= (unsigned char)bytes[i + 2];
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

// Copies the values as they lie in memory, so it gives glTF's little-endian data on a
// little-endian host. Callers name T themselves, since it sets the size of each element and a list
// mixing 0 and 0.5f couldn't be deduced.
template <typename T>
void append(std::string& s, std::initializer_list<T> values)
{
    for (T v : values)
        s.append((const char*)&v, sizeof v);
}

// One triangle (positions then u16 indices) in a buffer, and the nodes given.
// With an animation (the channels' JSON, their sampler 0), the buffer also
// holds its keys: times 0, 0.5 and 1 s (accessor 2) and rotations (x, y, z,
// w: accessor 3) of none, a quarter turn about y and none.
std::string gltf(const std::string& nodes, const std::string& materials = "[{\"name\": \"plain\"}]",
                 const std::string& indexCount = "3", int mode = 4, const std::string& channels = "")
{
    std::string buffer;
    append<float>(buffer, { 0, 0, 0, 1, 0, 0, 0, 1, 1 });
    // The fourth value is padding. Positions take bytes 0 to 35 and the three indices 36 to 41;
    // two more bytes bring the keys to offset 44, a multiple of 4 as floats need.
    append<unsigned short>(buffer, { 0, 1, 2, 0 });
    std::string extraViews, extraAccessors, animations;
    if (!channels.empty()) {
        // A quarter turn about y is the quaternion (0, sin 45°, 0, cos 45°), and both are the
        // square root of a half.
        const float h = sqrtf(0.5f);
        append<float>(buffer, { 0, 0.5f, 1 });
        append<float>(buffer, { 0, 0, 0, 1, 0, h, 0, h, 0, 0, 0, 1 });
        // The offsets follow from the appends above: 12 bytes of times at 44, then 48 bytes of
        // rotations at 56. These pieces start with a comma because they are spliced in behind
        // existing entries; without channels they stay empty and the JSON is still well formed.
        extraViews = ", {\"buffer\": 0, \"byteOffset\": 44, \"byteLength\": 12}, "
                     "{\"buffer\": 0, \"byteOffset\": 56, \"byteLength\": 48}";
        extraAccessors = ",\n  {\"bufferView\": 2, \"componentType\": 5126, \"count\": 3, \"type\": \"SCALAR\", "
                         "\"min\": [0], \"max\": [1]},\n  {\"bufferView\": 3, \"componentType\": 5126, "
                         "\"count\": 3, \"type\": \"VEC4\"}";
        animations = ",\n\"animations\": [{\"samplers\": [{\"input\": 2, \"output\": 3}], \"channels\": " +
                     channels + "}]";
    }
    char json[4096];
    // The scene lists nodes 0, 1 and 2, so the nodes passed in must number at least three.
    // indexCount goes in as given while its view stays 6 bytes long, which lets a test ask for
    // more than is there. The text has to fit in json, as snprintf cuts off what goes beyond it.
    snprintf(json, sizeof json,
             "{\"asset\": {\"version\": \"2.0\"}, \"scene\": 0, \"scenes\": [{\"nodes\": [0, 1, 2]}],\n"
             "\"nodes\": %s,\n"
             "\"materials\": %s,\n"
             "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0}, \"indices\": 1, \"material\": 0, "
             "\"mode\": %d}]}],\n"
             "\"accessors\": [{\"bufferView\": 0, \"componentType\": 5126, \"count\": 3, \"type\": \"VEC3\", "
             "\"min\": [0, 0, 0], \"max\": [1, 1, 1]},\n"
             "  {\"bufferView\": 1, \"componentType\": 5123, \"count\": %s, \"type\": \"SCALAR\"}%s],\n"
             "\"bufferViews\": [{\"buffer\": 0, \"byteOffset\": 0, \"byteLength\": 36}, {\"buffer\": 0, "
             "\"byteOffset\": 36, \"byteLength\": 6}%s],\n"
             "\"buffers\": [{\"byteLength\": %d, \"uri\": \"data:application/octet-stream;base64,%s\"}]%s}\n",
             nodes.c_str(), materials.c_str(), mode, indexCount.c_str(), extraAccessors.c_str(), extraViews.c_str(),
             (int)buffer.size(), base64(buffer).c_str(), animations.c_str());
    return json;
}

// The order matters, as channels and checks use the indices: 0 is drawn, 1 has the same mesh but
// is marked as collision, 2 has no mesh and is marked as a tag.
const char kThreeNodes[] =
    "[{\"name\": \"panel\", \"mesh\": 0, \"translation\": [0, 0, 2]},"
    " {\"name\": \"shape\", \"mesh\": 0, \"extras\": {\"ruvu\": \"collision\"}},"
    " {\"name\": \"grip\", \"translation\": [1, 2, 3], \"extras\": {\"ruvu\": \"tag\"}}]";

class ModelBuild : public ModelCacheTest {
protected:
    // Converts the text; false with the converter's reason.
    bool convert(const std::string& text, std::string& error, const char* disc = "models/made.smb")
    {
        // mkstemps replaces the X's with a unique name and leaves the last 5 characters, ".gltf",
        // alone.
        char path[] = "/tmp/model-build-XXXXXX.gltf";
        const int fd = mkstemps(path, 5);
        if (fd < 0)
            return false;
        // Just the unique name is wanted; the text is written through the path.
        close(fd);
        writeHostFile(path, text.data(), text.size());
        std::vector<u8> smb;
        const bool ok = convertGltfFile(path, smb, error);
        // Removed before the result is looked at, so a refused file doesn't stay behind either.
        unlink(path);
        if (ok)
            this->disc.addFile(disc, std::string(smb.begin(), smb.end()));
        return ok;
    }
};

TEST_F(ModelBuild, ConvertsPartsCollisionPartsAndTags)
{
    std::string error;
    ASSERT_TRUE(convert(gltf(kThreeNodes), error)) << error;
    CModel* m = load("made", &error);
    ASSERT_NE(m, nullptr) << error;
    // Two nodes have the mesh but one part is drawn: the collision node becomes a collision mesh
    // instead.
    ASSERT_EQ(m->parts.n(), 1);
    EXPECT_STREQ(m->getNodeName(0), "panel");
    EXPECT_STREQ(m->getNodeName(1), "shape");
    EXPECT_STREQ(m->getNodeName(2), "grip");
    EXPECT_EQ(m->materialCount, 1);
    EXPECT_STREQ(m->materialPal[0]->name, "plain");
    // z is mirrored: the panel moved to z = 2 in glTF stands at z = -2.
    const CBoundingBox3D& b = m->parts[0].mesh->box;
    // The triangle spans z 0 to 1; moved by 2 it spans 2 to 3, and mirrored -3 to -2.
    EXPECT_EQ(b.min.z, -3.0f);
    EXPECT_EQ(b.max.z, -2.0f);
    EXPECT_EQ(b.max.x, 1.0f);
    EXPECT_EQ(m->parts[0].mesh->faceCount, 1);
    const CCollisionMesh* shape = m->getCollisionPart(-1);
    ASSERT_NE(shape, nullptr);
    // The collision mesh refers to its node by index, the one named "shape".
    EXPECT_EQ(shape->node, 1);
    EXPECT_EQ(shape->triangleCount, 1);
    EXPECT_FALSE(shape->tree->isEmpty());
    CXForm grip;
    ASSERT_TRUE(m->getTagToBodyMatrix("grip", &grip, 0));
    EXPECT_EQ(grip.extractTrans().x, 1.0f);
    // The tag stands at (1, 2, 3) in glTF; x is kept and z is mirrored like the vertices.
    EXPECT_EQ(grip.extractTrans().z, -3.0f);
    CModelCache::removeReference(m);
}

TEST_F(ModelBuild, RefusesWhatAModelCannotHold)
{
    // Both names are one character over their limit, 48 against 47 and 40 against 39. The two
    // empty nodes fill the scene's list of three.
    const std::string longNode = "[{\"name\": \"" + std::string(48, 'n') + "\", \"mesh\": 0}, {}, {}]";
    const std::string longMaterial = "[{\"name\": \"" + std::string(40, 'm') + "\"}]";
    // Four indices need 8 bytes and their view has 6, so that accessor is refused although the
    // whole buffer is long enough. The animation has no name, hence the empty quotes in its
    // message.
    struct SCase {
        std::string text;
        const char* error;
    } cases[] = {
        { gltf(longNode), "the node name 'nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn' is longer than 47 characters" },
        { gltf(kThreeNodes, longMaterial),
          "the material name 'mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm' is longer than 39 characters" },
        { gltf(kThreeNodes, "[{\"name\": \"plain\"}]", "4"), "accessor 1 reaches past its buffer" },
        { gltf(kThreeNodes, "[{\"name\": \"plain\"}]", "3", 1), "only triangle primitives are converted" },
        { gltf("[{}, {}, {}]"), "the scene has no triangles" },
        { gltf(kThreeNodes, "[{\"name\": \"plain\"}]", "3", 4,
               "[{\"sampler\": 0, \"target\": {\"node\": 2, \"path\": \"rotation\"}}]"),
          "the animation moves node grip, which holds no part" },
        { gltf(kThreeNodes, "[{\"name\": \"plain\"}]", "3", 4,
               "[{\"sampler\": 5, \"target\": {\"node\": 0, \"path\": \"rotation\"}}]"),
          "animation '': a channel names no sampler or node" },
        { "{ not json", nullptr },
    };
    for (const SCase& c : cases) {
        std::string error;
        EXPECT_FALSE(convert(c.text, error)) << c.text;
        // A null error stands for text that isn't JSON: some reason must be given, but its wording
        // isn't fixed here.
        if (c.error)
            EXPECT_EQ(error, c.error);
        else
            EXPECT_FALSE(error.empty());
    }
}

TEST_F(ModelBuild, AnAnimatedPartTurnsAboutItsNodeFrameByFrame)
{
    // The panel (moved 2 along glTF's z) turns a quarter about its node's y
    // at 0.5 s and back at 1 s: 31 frames. Its corner at (1, 0, 0) of the
    // node, (1, 0, -2) in the engine at rest, swings to the node's (0, 0, -1),
    // the engine's (0, 0, -1); the collision part and the tag stand still.
    std::string error;
    ASSERT_TRUE(convert(gltf(kThreeNodes, "[{\"name\": \"plain\"}]", "3", 4,
                             "[{\"sampler\": 0, \"target\": {\"node\": 0, \"path\": \"rotation\"}}]"),
                        error))
        << error;
    CModel* m = load("made", &error);
    ASSERT_NE(m, nullptr) << error;
    // One second at 30 frames a second, both ends included: frames 0 to 30, with the quarter turn
    // of 0.5 s at frame 15.
    EXPECT_EQ(31, m->frameCount);
    struct SCase {
        int node;
        int frame;
        CVector in, out;
    } const cases[] = {
        { 0, 0, CVector(1, 0, -2), CVector(1, 0, -2) },
        { 0, 15, CVector(1, 0, -2), CVector(0, 0, -1) },
        { 0, 15, CVector(0, 0, -2), CVector(0, 0, -2) },   // on the axis
        { 0, 30, CVector(1, 0, -2), CVector(1, 0, -2) },
        { 1, 15, CVector(1, 0, 0), CVector(1, 0, 0) },
    };
    for (const SCase& c : cases) {
        // The matrix takes a point from its place at rest to its place in that frame. For the
        // corner at frame 15, the node's (0, 0, -1) plus the move of 2 is z = 1 in glTF, which
        // mirrors to -1. The point on the axis stays put, which shows that the turn is about the
        // node's origin and not the model's.
        const CVector p = c.in * m->getPartToWorldMatrix(c.node, c.frame);
        // A tolerance is needed, as the rotation passes through the rounded square root.
        EXPECT_NEAR(c.out.x, p.x, 1e-4f) << c.node << " " << c.frame;
        EXPECT_NEAR(c.out.y, p.y, 1e-4f) << c.node << " " << c.frame;
        EXPECT_NEAR(c.out.z, p.z, 1e-4f) << c.node << " " << c.frame;
    }
    CXForm grip;
    // Asked at frame 15, when the panel is turned furthest, the tag is still at its rest position.
    ASSERT_TRUE(m->getTagToBodyMatrix("grip", &grip, 15));
    EXPECT_EQ(grip.extractTrans().z, -3.0f);
    CModelCache::removeReference(m);
}

// A plain TEST without the model fixture, since nothing is loaded here.
TEST(ModelBuildSample, TheSampleDiscModelsConvert)
{
    const char* const models[] = { "room_shell", "mat", "highlight_marker" };
    for (const char* name : models) {
        std::string disc = std::string("models/") + name + ".gltf", bytes, error;
        // disc goes in as the .gltf name and comes back as the .smb name the model has on the
        // disc. The host path is a separate string built from the old name, so the renaming
        // doesn't affect it.
        ASSERT_TRUE(buildModelSource(std::string(RUVU_SOURCE_DIR "/disc-src/pods/WIIMODEL.POD/") + disc, disc, bytes,
                                     error))
            << name << ": " << error;
        EXPECT_EQ(disc, std::string("models/") + name + ".smb");
    }
}

} // namespace
