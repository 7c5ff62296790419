/*
 * Runs set sources through the disc builder's set code and checks the parsed records, the packed
 * room blocks, the names given back for the disc and the wording of refusals. A parsed set is a
 * group of lists that refer to each other by index: rooms to lights and probes, parts to
 * materials, with one block of bytes per room. The block test walks those bytes with a running
 * offset and compares them with the same pictures converted or read on their own. A refused source
 * returns false and leaves its reason in the error string.
 */
#include "discbuild/set_build.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/png_file.h"
#include "discbuild/host_file.h"
#include "discbuild/texture_build.h"
#include "platform/gx/texture_formats.h"
#include "support/disc_source_paths.h"
#include "support/test_support.h"
#include "world/portal_set_writer.h"

namespace {

// A minimal room: both entries are needed, since a room without a model is refused further down.
const char* const kRoom = "<room>\n\tname = %s\n\tmodel = room_shell\n</room>\n";

// Fills the one %s of the template above. The fixed text takes 44 characters, so a name of up to
// 83 fits the buffer with its terminator; snprintf would cut a longer one and the closing tag
// would be lost with it.
std::string room(const char* name)
{
    char buf[128];
    snprintf(buf, sizeof buf, kRoom, name);
    return buf;
}

TEST(SetBuild, TheSampleHallBecomesAStreamedSetWithItsSkyAndNavigation)
{
    // The disc name goes both ways: it enters as the source's name and comes back as the name of
    // the file to write, here with .set turned into .bst.
    std::string discName = "sets/Room_Sample.set", bytes, error;
    ASSERT_TRUE(buildSetSource(kSets + "/Room_Sample.set", discName, bytes, error)) << error;
    EXPECT_EQ("sets/Room_Sample.bst", discName);

    SSetFileSource set;
    std::string text = room("Hall") +
                       "<room>\n\tname = Lamp\n\tmodel = room_shell\n\t<light>\n\t\tname = Lamp\n"
                       "\t\tcolour = 255, 128, 0\n\t</light>\n</room>\n";
    // Two rooms of one model overlap.
    EXPECT_FALSE(parse(text, set, error));
    // The message names both rooms, in the order the text gives them.
    EXPECT_EQ("The rooms 'Hall' and 'Lamp' overlap", error);

    // Starts again from an empty set, so that nothing the refused text put there counts in the
    // checks below.
    set = SSetFileSource();
    ASSERT_TRUE(parse("ambient = 0.5, 0.25, 0\n" + room("Hall"), set, error)) << error;
    ASSERT_EQ(1u, set.rooms.size());
    // An exact comparison is right here: 0.25 is a power of two and a float holds it without
    // rounding.
    EXPECT_EQ(0.25f, set.ambient.y);
    // The room's block holds its parts' packets one after another, padded to 32.
    size_t packets = 0;
    // Each part gives its material as an index into the set's list and the size of its packets,
    // which add up to the block's unpadded length.
    for (const SRenderPartSource& part : set.rooms[0].renderParts) {
        EXPECT_LT(part.material, set.materials.size());
        packets += (size_t)part.dataSize;
    }
    ASSERT_EQ(1u, set.roomBlocks.size());
    // Adding 31 and clearing the low five bits rounds up to a multiple of 32: 100 gives 128, and
    // 96 stays 96.
    EXPECT_EQ((packets + 31) & ~(size_t)31, set.roomBlocks[0].size());
    // Without this an empty room would pass the size check above, as 0 rounds up to 0.
    EXPECT_GT(packets, 0u);
    EXPECT_FALSE(set.rooms[0].renderParts.empty());
}

TEST(SetBuild, TheFirstHallIsAHallAndItsWingLitAcrossTheirDoorway)
{
    std::string text, error;
    ASSERT_TRUE(readHostFile(kSets + "/Floor_1_Hall.set", text));
    SSetFileSource set;
    ASSERT_TRUE(parseSetText(text, kSets, "Floor_1_Hall", kPods, set, error)) << error;
    ASSERT_EQ(2u, set.rooms.size());
    EXPECT_EQ("Hall", set.rooms[0].name);
    EXPECT_EQ("Wing", set.rooms[1].name);
    // The rooms meet where the hall is cut, 58 ft in, and are joined there.
    EXPECT_NEAR(58.0f, set.rooms[0].box.max.z, 0.1f);
    EXPECT_NEAR(58.0f, set.rooms[1].box.min.z, 0.1f);
    ASSERT_EQ(1u, set.doorways.size());
    EXPECT_EQ(0, set.doorways[0].rooms[0]);
    EXPECT_EQ(1, set.doorways[0].rooms[1]);
    EXPECT_EQ(std::vector<u32>({ 0x80000000u, 1u }), set.rooms[0].pvs);
    EXPECT_EQ(std::vector<u32>({ 0x80000000u, 0u }), set.rooms[1].pvs);
    // Each lamp lights the rooms its box reaches: the two over the cut light
    // both rooms, the wing's last lamp only the wing.
    ASSERT_EQ(7u, set.lights.size());
    EXPECT_EQ("WingLamp", set.lights[6].name);
    EXPECT_EQ("Light0", set.lights[0].name);
    EXPECT_EQ(std::vector<s32>({ 0, 1, 2, 3, 4, 5 }), set.rooms[0].lights);
    EXPECT_EQ(std::vector<s32>({ 4, 5, 6 }), set.rooms[1].lights);
    // The links run both ways and have to agree: light 5 stands in both rooms' lists, so its own
    // list is 0 and 1, while light 6 stands only in the wing's.
    EXPECT_EQ(std::vector<s32>({ 0, 1 }), set.lights[5].rooms);
    EXPECT_EQ(std::vector<s32>({ 1 }), set.lights[6].rooms);
    // The sky and the walkable floor go inside the file.
    EXPECT_FALSE(set.navMesh.empty());
}

// Rounds up to a multiple of any nonzero step, not just a power of two. 100 to a step of 64 is 163
// / 64 = 2 whole steps, so 128; a multiple stays as it is.
size_t align(size_t at, size_t to)
{
    return (at + to - 1) / to * to;
}

// Reads four bytes, lowest first, whatever the host's byte order. The casts come before the shifts
// because a byte above 127 shifted by 24 would overflow an int. The caller makes sure that four
// bytes are there.
u32 wordAt(const std::vector<u8>& bytes, size_t at)
{
    return (u32)bytes[at] | (u32)bytes[at + 1] << 8 | (u32)bytes[at + 2] << 16 | (u32)bytes[at + 3] << 24;
}

// A material's record starts with its name as a zero-terminated string, so the record's first
// bytes can be compared as text. The first match wins; -1 means none, and must be checked before
// it is turned into an unsigned index.
int materialIndex(const SSetFileSource& set, const char* name)
{
    for (size_t m = 0; m < set.materials.size(); m++)
        if (std::string((const char*)set.materials[m].data()) == name)
            return (int)m;
    return -1;
}

// The pose room's block carries, after its parts' packets, the floor's
// texels as the disc's own floor texture holds them, then its probe's two
// cubes, each piece at 64 bytes; the floor material streams its first stage.
TEST(SetBuild, ThePoseRoomsFloorAndProbeStreamInItsBlock)
{
    std::string text, error;
    ASSERT_TRUE(readHostFile(kSets + "/Room_Sample.set", text));
    SSetFileSource set;
    ASSERT_TRUE(parseSetText(text, kSets, "Room_Sample", kPods, set, error)) << error;
    ASSERT_EQ(1u, set.rooms.size());
    const SRoomSource& room = set.rooms[0];
    const std::vector<u8>& block = set.roomBlocks[0];

    ASSERT_EQ(1u, room.streamedTextures.size());
    const STextureRecordSource& floor = room.streamedTextures[0];
    EXPECT_EQ("floor.tga", floor.name);
    std::string discName = "art/floor.png", tex;
    // Converts the floor's picture by itself, as a reference for the bytes in the block.
    ASSERT_TRUE(buildTextureSource(kPods + "/WIIART.POD/art/floor.png", discName, tex, error)) << error;
    EXPECT_EQ(256, floor.format.width);
    EXPECT_EQ(256, floor.format.height);
    const size_t floorSize = (size_t)floor.format.getMemorySizeInBytes();
    ASSERT_EQ((size_t)textureFileDataSize(floor.format), floorSize);
    // The converted file is longer than its texels: something stands before them, and the texels
    // are its last floorSize bytes.
    ASSERT_GT(tex.size(), floorSize);

    // The offset of the next piece in the block. Every step below moves it on, so the pieces must
    // be checked in the order in which they are stored.
    size_t at = 0;
    for (const SRenderPartSource& part : room.renderParts)
        at += (size_t)part.dataSize;
    at = align(at, 64);
    // Stops the test before memcmp could read past the block's end.
    ASSERT_LE(at + floorSize, block.size());
    // Counting back from the end of the file finds the texels without knowing how long the part
    // before them is.
    EXPECT_EQ(0, memcmp(block.data() + at, tex.data() + tex.size() - floorSize, floorSize));
    at += floorSize;

    ASSERT_EQ(1u, set.probes.size());
    EXPECT_EQ(std::vector<s32>({ 0 }), room.probes);
    const SProbeSource& probe = set.probes[0];
    EXPECT_EQ(CVector(0, 4, 0), probe.position);
    const STextureRecordSource* cubes[2] = { &probe.cubeTexture, &probe.envTexture };
    const char* const pictures[2] = { "Room_Sample_probe_cube", "Room_Sample_probe_env" };
    for (int c = 0; c < 2; c++) {
        SCOPED_TRACE(pictures[c]);
        EXPECT_EQ(pictures[c], cubes[c]->name);
        EXPECT_EQ(eTextureTypeCubeMap32Bit, cubes[c]->format.type);
        EXPECT_EQ(4, cubes[c]->format.width);
        EXPECT_EQ(4, cubes[c]->format.height);
        EXPECT_EQ(0, cubes[c]->format.mipLevels);
        // Six faces of 4 x 4 texels at 4 bytes each: 384 bytes, the size the steps below use.
        ASSERT_EQ(6 * 16 * 4, cubes[c]->format.getMemorySizeInBytes());
        std::vector<u8> rgba;
        int width = 0, height = 0;
        ASSERT_TRUE(pngRead((kSets + "/" + pictures[c] + ".png").c_str(), rgba, &width, &height));
        // The strip is six faces of 4 pixels wide; the 24 is also the row length in the pixel
        // index below.
        ASSERT_EQ(24, width);
        // 384 is six times 64, so the second cube follows the first without a gap; padding can
        // arise only between the floor and the first cube.
        at = align(at, 64);
        ASSERT_LE(at + 384, block.size());
        // Face f's texel (x, y) is the strip's pixel (4 f + x, y), as 0xAARRGGBB.
        for (int f = 0; f < 6; f++)
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 4; x++) {
                    // For face 2, texel (1, 3), the pixel is column 9 of row 3: (3 * 24 + 9) * 4 =
                    // byte 324.
                    const u8* p = &rgba[((size_t)y * 24 + (size_t)(4 * f + x)) * 4];
                    // The picture's bytes run red, green, blue, alpha. The word has alpha on top,
                    // and as wordAt reads the lowest byte first, the block holds blue, green, red,
                    // alpha.
                    const u32 expected = (u32)p[3] << 24 | (u32)p[0] << 16 | (u32)p[1] << 8 | p[2];
                    // The block stores a whole face before the next, row by row: face 2, texel (1,
                    // 3) is word 32 + 12 + 1 = 45.
                    ASSERT_EQ(expected, wordAt(block, at + 4 * (size_t)(f * 16 + y * 4 + x))) << f << x << y;
                }
        at += 384;
    }
    // Nothing may follow the last cube but padding, so a piece that this walk doesn't know of
    // would show here.
    EXPECT_EQ(align(at, 32), block.size());

    const int floorMaterial = materialIndex(set, "floor"), wallMaterial = materialIndex(set, "wall");
    ASSERT_GE(floorMaterial, 0);
    ASSERT_GE(wallMaterial, 0);
    // The masks run parallel to the materials, so a material's index also finds its mask.
    ASSERT_EQ(set.materials.size(), set.streamedTextureMasks.size());
    EXPECT_EQ(1, set.streamedTextureMasks[(size_t)floorMaterial]);
    EXPECT_EQ(0, set.streamedTextureMasks[(size_t)wallMaterial]);
}

// A probe's picture is a strip of six 4 x 4 faces side by side; any other
// size is refused with its own.
TEST(SetBuild, AProbesPictureMustBeAStripOfSixFaces)
{
    // The pictures are made here, because a probe's pictures are looked for in the folder handed
    // to the parser.
    const std::string dir = makeScratchDirectory("set-build");
    ASSERT_FALSE(dir.empty());
    static const struct {
        int width, height;
        // Empty where the picture must be accepted.
        const char* error;
    } cases[] = {
        { 24, 4, "" },
        { 16, 4, "The probe's cube picture strip.png is 16 x 4: it must be a strip of six 4 x 4 faces, 24 x 4" },
        { 48, 8, "The probe's cube picture strip.png is 48 x 8: it must be a strip of six 4 x 4 faces, 24 x 4" },
        { 4, 24, "The probe's cube picture strip.png is 4 x 24: it must be a strip of six 4 x 4 faces, 24 x 4" },
    };
    // The environment picture has the right size in every case, so a refusal can come only from
    // the strip under test.
    const std::vector<u8> good(24 * 4 * 4, 200);
    ASSERT_TRUE(pngWrite((dir + "/good.png").c_str(), good.data(), 24, 4, false));
    for (const auto& c : cases) {
        // Width and height as one number in a failure's output: 24 x 4 shows as 2404.
        SCOPED_TRACE(c.width * 100 + c.height);
        const std::vector<u8> rgba((size_t)(c.width * c.height * 4), 128);
        ASSERT_TRUE(pngWrite((dir + "/strip.png").c_str(), rgba.data(), c.width, c.height, false));
        const std::string text = "<room>\n\tname = Hall\n\tmodel = room_shell\n\t<probe>\n\t\tcube = strip\n"
                                 "\t\tenvironment = good\n\t</probe>\n</room>\n";
        SSetFileSource set;
        std::string error;
        // An empty expected error starts with the terminating zero, so the negation gives true and
        // the parse must succeed; for the others it must fail.
        EXPECT_EQ(!*c.error, parseSetText(text, dir, "Test", kPods, set, error));
        EXPECT_EQ(c.error, error);
    }
    removeScratchDirectory(dir);
}

TEST(SetBuild, ASkyOrAWalkableFloorBesideASetGoesOnlyInsideIt)
{
    static const struct {
        std::string source, discName, expected;
        // The builders share this signature: source path, disc name in and out, bytes out, error
        // out.
        bool (*build)(const std::string&, std::string&, std::string&, std::string&);
    } cases[] = {
        { kSets + "/Room_Sample.sky", "sets/Room_Sample.sky", "", buildSetSkySource },
        { kSets + "/Room_Sample.gltf", "sets/Room_Sample.gltf", "", buildSetGltfSource },
        // A probe's picture goes inside the set that names it; any other
        // picture is a texture.
        { kSets + "/Room_Sample_probe_cube.png", "sets/Room_Sample_probe_cube.png", "", buildSetPngSource },
        { kPods + "/WIIART.POD/art/floor.png", "art/floor.png", "art/floor.tex", buildSetPngSource },
        // A model is no set's neighbour, whatever stands beside it.
        { kPods + "/WIIMODEL.POD/models/mat.gltf", "models/mat.gltf", "models/mat.smb", buildSetGltfSource },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        std::string discName = c.discName, bytes, error;
        // A source that goes inside a set is no failure: the builder succeeds and hands back an
        // empty disc name with no bytes.
        ASSERT_TRUE(c.build(c.source, discName, bytes, error)) << error;
        EXPECT_EQ(c.expected, discName);
        EXPECT_EQ(c.expected.empty(), bytes.empty());
    }
}

TEST(SetBuild, BadSetsAreRefusedWithTheirReason)
{
    // Each text is right up to the one thing it tests. The case without an environment picture,
    // for example, names a cube picture that exists, or the cube's check would refuse it first.
    static const struct {
        const char* text;
        const char* error;
    } cases[] = {
        { "<room>\n\tname = Hall\n</room>\n", "The room 'Hall' needs a name and a model" },
        { "<room>\n\tname = Hall\n\tmodel = nothing_here\n</room>\n", "The room 'Hall': no models/nothing_here.gltf" },
        { "fog = 1\n", "Unknown set entry 'fog'" },
        { "<room>\n\tname = Hall\n\tmodel = room_shell\n\tcolour = 1\n</room>\n", "Unknown room entry 'colour'" },
        { "<doorway>\n\troom-a = Hall\n</doorway>\n", "A doorway names the missing room 'Hall'" },
        { "<room>\n\tname = Hall\n\tmodel = room_shell\n\tstream-texture = nothing.tga\n</room>\n",
          "The streamed texture 'nothing.tga' has no picture art/nothing.png" },
        { "<room>\n\tname = Hall\n\tmodel = room_shell\n\t<probe>\n\t\tcolour = 1\n\t</probe>\n</room>\n",
          "Unknown probe entry 'colour'" },
        { "<room>\n\tname = Hall\n\tmodel = room_shell\n\t<probe>\n\t\tpos = 0, 1, 0\n\t</probe>\n</room>\n",
          "A probe needs its cube picture (a name of 1 to 63 characters)" },
        { "<room>\n\tname = Hall\n\tmodel = room_shell\n\t<probe>\n\t\tcube = nowhere\n\t</probe>\n</room>\n",
          "The probe's cube picture nowhere.png can't be read" },
        { "<room>\n\tname = Hall\n\tmodel = room_shell\n\t<probe>\n\t\tcube = Room_Sample_probe_cube\n"
          "\t</probe>\n</room>\n",
          "A probe needs its environment picture (a name of 1 to 63 characters)" },
        // The game loads a texture from one room's block at a time.
        { "<room>\n\tname = Hall\n\tmodel = hall_shell\n\tstream-texture = floor.tga\n</room>\n"
          "<room>\n\tname = Wing\n\tmodel = hall_wing\n\tstream-texture = floor.tga\n</room>\n",
          "The picture 'floor.tga' streams with the room 'Hall' and the room 'Wing'" },
    };
    for (const auto& c : cases) {
        // Fresh for each case, so that neither records nor a message from the case before can make
        // this one pass.
        SSetFileSource set;
        std::string error;
        EXPECT_FALSE(parse(c.text, set, error)) << c.text;
        EXPECT_EQ(c.error, error) << c.text;
    }
}

} // namespace
