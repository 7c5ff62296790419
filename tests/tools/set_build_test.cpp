#include "discbuild/set_build.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discbuild/host_file.h"
#include "world/portal_set_writer.h"

namespace {

const std::string kSets = RUVU_SOURCE_DIR "/disc-src/pods/WIISET.POD/sets";
const std::string kPods = RUVU_SOURCE_DIR "/disc-src/pods";

bool parse(const std::string& text, SSetFileSource& set, std::string& error)
{
    return parseSetText(text, kSets, "Test", kPods, set, error);
}

const char* const kRoom = "<room>\n\tname = %s\n\tmodel = room_shell\n</room>\n";

std::string room(const char* name)
{
    char buf[128];
    snprintf(buf, sizeof buf, kRoom, name);
    return buf;
}

TEST(SetBuild, TheSampleHallBecomesAStreamedSetWithItsSkyAndNavigation)
{
    std::string discName = "sets/Room_Sample.set", bytes, error;
    ASSERT_TRUE(buildSetSource(kSets + "/Room_Sample.set", discName, bytes, error)) << error;
    EXPECT_EQ("sets/Room_Sample.bst", discName);

    SSetFileSource set;
    std::string text = room("Hall") +
                       "<room>\n\tname = Lamp\n\tmodel = room_shell\n\t<light>\n\t\tname = Lamp\n"
                       "\t\tcolour = 255, 128, 0\n\t</light>\n</room>\n";
    // Two rooms of one model overlap.
    EXPECT_FALSE(parse(text, set, error));
    EXPECT_EQ("The rooms 'Hall' and 'Lamp' overlap", error);

    set = SSetFileSource();
    ASSERT_TRUE(parse("ambient = 0.5, 0.25, 0\n" + room("Hall"), set, error)) << error;
    ASSERT_EQ(1u, set.rooms.size());
    EXPECT_EQ(0.25f, set.ambient.y);
    // The room's block holds its parts' packets one after another, padded to 32.
    size_t packets = 0;
    for (const SRenderPartSource& part : set.rooms[0].renderParts) {
        EXPECT_LT(part.material, set.materials.size());
        packets += (size_t)part.dataSize;
    }
    ASSERT_EQ(1u, set.roomBlocks.size());
    EXPECT_EQ((packets + 31) & ~(size_t)31, set.roomBlocks[0].size());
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
    EXPECT_EQ(std::vector<s32>({ 0, 1 }), set.lights[5].rooms);
    EXPECT_EQ(std::vector<s32>({ 1 }), set.lights[6].rooms);
    // The sky and the walkable floor go inside the file.
    EXPECT_FALSE(set.navMesh.empty());
}

TEST(SetBuild, ASkyOrAWalkableFloorBesideASetGoesOnlyInsideIt)
{
    static const struct {
        std::string source, discName, expected;
        bool (*build)(const std::string&, std::string&, std::string&, std::string&);
    } cases[] = {
        { kSets + "/Room_Sample.sky", "sets/Room_Sample.sky", "", buildSetSkySource },
        { kSets + "/Room_Sample.gltf", "sets/Room_Sample.gltf", "", buildSetGltfSource },
        // A model is no set's neighbour, whatever stands beside it.
        { kPods + "/WIIMODEL.POD/models/mat.gltf", "models/mat.gltf", "models/mat.smb", buildSetGltfSource },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        std::string discName = c.discName, bytes, error;
        ASSERT_TRUE(c.build(c.source, discName, bytes, error)) << error;
        EXPECT_EQ(c.expected, discName);
        EXPECT_EQ(c.expected.empty(), bytes.empty());
    }
}

TEST(SetBuild, BadSetsAreRefusedWithTheirReason)
{
    static const struct {
        const char* text;
        const char* error;
    } cases[] = {
        { "<room>\n\tname = Hall\n</room>\n", "The room 'Hall' needs a name and a model" },
        { "<room>\n\tname = Hall\n\tmodel = nothing_here\n</room>\n", "The room 'Hall': no models/nothing_here.gltf" },
        { "fog = 1\n", "Unknown set entry 'fog'" },
        { "<room>\n\tname = Hall\n\tmodel = room_shell\n\tcolour = 1\n</room>\n", "Unknown room entry 'colour'" },
        { "<doorway>\n\troom-a = Hall\n</doorway>\n", "A doorway names the missing room 'Hall'" },
    };
    for (const auto& c : cases) {
        SSetFileSource set;
        std::string error;
        EXPECT_FALSE(parse(c.text, set, error)) << c.text;
        EXPECT_EQ(c.error, error) << c.text;
    }
}

} // namespace
