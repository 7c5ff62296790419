/*
 * Puts sky and water source texts through the builders and parsers of the disc tools and checks
 * what comes out. The two success tests build a source into a byte string, wrap it in a memory
 * stream and let the engine's own loader read it, so writer and reader are held to the same
 * format. The refusal tests skip files and hand short texts straight to the parsers, comparing the
 * error messages.
 */
#include "discbuild/sky_build.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "world/portal_set.h"
#include "world/skybox.h"
#include "world/skybox_writer.h"
#include "world/water.h"
#include "world/water_writer.h"

namespace {

// The slash at the end matters because file names are appended directly. RUVU_SOURCE_DIR has to be
// a string literal for the two parts to join.
const std::string kSetsDir = RUVU_SOURCE_DIR "/disc-src/pods/WIISET.POD/sets/";

TEST(SkyBuild, TheSampleHallsSkyReadsBackThroughTheSkyBox)
{
    // discName goes both ways: it enters with the source's name and comes back with the extension
    // of the built file.
    std::string discName = "sets/Room_Sample.sky", bytes, error;
    ASSERT_TRUE(buildSkySource(kSetsDir + "Room_Sample.sky", discName, bytes, error)) << error;
    EXPECT_EQ("sets/Room_Sample.skr", discName);
    CInStreamMemory in((const u8*)bytes.data(), (int)bytes.size());
    DynamicString readError;
    CStrList warnings;
    CSkyBox sky;
    ASSERT_EQ(1, sky.LoadBinary(in, readError, warnings)) << (const char*)readError;
    // The reader must stop exactly at the end. A field that only one of the two sides knows would
    // leave bytes over or run past them.
    EXPECT_EQ((int)bytes.size(), in.tell());
    ASSERT_NE(nullptr, sky.getLayer(2));
    EXPECT_EQ(eSkyBoxLayerCloud, sky.getLayer(2)->layerType);
    // Degrees in the source, radians in the record.
    EXPECT_NEAR(1.0f * 0.0174533f, sky.getLayer(2)->GetSpin()->spinRate.heading, 1e-6f);
    EXPECT_STREQ("cloud.tga", sky.getLayer(1)->GetCommon()->texture.name);
    sky.reset();
}

TEST(SkyBuild, SettingsAreCheckedAgainstTheLayersKind)
{
    struct Case {
        const char* text;
        const char* error;   // null: accepted
    };
    const Case cases[] = {
        {"layer = stars\nstars = 256\n", nullptr},
        {"layer = dome\nmodel = dome.smf\nposition = 0 -2 0\ngroup = 3\n", nullptr},
        {"layer = stars\nstars = 257\n", "line 2: stars is a whole number from 0 to 256"},
        {"layer = stars\nsize = 1 1\n", "line 2: a layer of this kind has no size"},
        {"layer = cloud\norbit = 1 2 3\n", "line 2: a layer of this kind has no orbit"},
        {"texture = a.tga\n", "line 1: \"texture\" comes after a layer line"},
        {"layer = sun\n", "line 1: a layer is dome, billboard, cloud, stars or model"},
        {"layer = cloud\nopacity = 1.5\n", "line 2: opacity is a number from"},
        {"layer = cloud\nvelocity = 1 2\n", "line 2: velocity is three numbers"},
        {"moon-colour = 1 2 300\n", "line 1: moon-colour is three whole numbers from 0 to 255"},
        {"# only a comment\n\nmoon-direction = 0 -1 0\n", nullptr},
        {"layer = cloud\nspeed = 3\n", "line 2: unknown setting \"speed\""},
    };
    for (const Case& c : cases) {
        // A fresh sky for each row, so no layer of an earlier text can make a setting acceptable.
        SSkySource sky;
        std::string error;
        const bool ok = parseSkyText(c.text, sky, error);
        EXPECT_EQ(c.error == nullptr, ok) << c.text;
        if (c.error) {
            // Position 0 means the message starts with the expected text. The opacity row relies
            // on this, since it leaves the end of its message out.
            EXPECT_EQ(0u, error.find(c.error)) << c.text << " gave " << error;
        }
    }
    // A 51st layer is refused.
    std::string fiftyOne;
    // One layer to a line, so the refused layer's number is also the line number in the message.
    for (int i = 0; i < 51; i++)
        fiftyOne += "layer = stars\n";
    SSkySource sky;
    std::string error;
    EXPECT_FALSE(parseSkyText(fiftyOne, sky, error));
    EXPECT_EQ("line 51: a sky holds at most 50 layers", error);
    // A model name longer than its field is refused, not cut.
    EXPECT_FALSE(parseSkyText("layer = model\nmodel = " + std::string(128, 'm') + "\n", sky, error));
    EXPECT_EQ("line 2: model is one name of at most 127 characters", error);
}

TEST(WaterBuild, APoolsSwellLoadsAndLoops)
{
    // A pool's text as a designer writes it, in a scratch directory.
    char dir[] = "/tmp/ruvu-water-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so dir has to be a writable array.
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string source = std::string(dir) + "/Pool.water";
    FILE* f = fopen(source.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs("# A gentle two-second swell.\ngrid = 64\nframes = 60\nfps = 30\nheight-scale = 0.01\nwaves = 4\n"
          "amplitude = 100\nseed = 7\n", f);
    fclose(f);
    std::string discName = "sets/Pool.water", bytes, error;
    const bool built = buildWaterSource(source, discName, bytes, error);
    // Clean up before the assertion, which leaves the test when it fails. The file goes first
    // because rmdir removes only an empty directory.
    remove(source.c_str());
    rmdir(dir);
    ASSERT_TRUE(built) << error;
    EXPECT_EQ("sets/Pool.wdf", discName);
    CInStreamMemory in((const u8*)bytes.data(), (int)bytes.size());
    CWater water;
    DynamicString readError;
    ASSERT_TRUE(water.loadBinary(in, readError)) << (const char*)readError;
    EXPECT_EQ(64, water.getGridSize());
    EXPECT_EQ(60, water.getFrameCount());
    // The swell tiles in time: the frame after the last is close to the first.
    int largest = 0;
    // Counting one frame for each process call, 60 calls go once round the loop. Only the highest
    // sample matters: it may not pass the amplitude of 100, and must pass 20 to show that the
    // water moves.
    for (int f = 0; f < 60; f++) {
        for (int x = 0; x < 64; x++) {
            const int s = water.sample(x, 5);
            largest = s > largest ? s : largest;
        }
        water.process(0.0f);
    }
    EXPECT_LE(largest, 100);
    EXPECT_GT(largest, 20);
    // Taken after the full round, at the first frame again. The 59 steps that follow lead to the
    // last frame, its neighbour in the loop, hence a tolerance instead of equality.
    const int first = water.sample(3, 5);
    for (int f = 0; f < 59; f++)
        water.process(0.0f);
    EXPECT_LE(abs(water.sample(3, 5) - first), 20);
    water.kill();
}

TEST(WaterBuild, BadSettingsAreRefusedWithTheirLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"grid = 96\n", "line 1: grid is a power of two up to 128"},
        {"grid = 256\n", "line 1: grid is a power of two up to 128"},
        {"frames = 0\n", "line 1: frames is a whole number from 1 to 100000"},
        {"amplitude = 128\n", "line 1: amplitude is a whole number from 1 to 127"},
        {"height-scale = -1\n", "line 1: height-scale is a number above 0"},
        {"grid = 128\nframes = 5000\n", "the animation would take more than 64 MB"},
        {"depth = 3\n", "line 1: unknown setting \"depth\""},
    };
    // Whole messages are compared here. The size error carries no line because it comes from two
    // settings together: 128 x 128 x 5000 is 81,920,000 samples, beyond 64 MB even at one byte
    // each.
    for (const Case& c : cases) {
        SWaterSource water;
        std::string error;
        EXPECT_FALSE(parseWaterText(c.text, water, error)) << c.text;
        EXPECT_EQ(c.error, error) << c.text;
    }
}

}   // namespace
