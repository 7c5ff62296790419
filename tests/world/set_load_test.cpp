// A level set loaded from its files in "sets": the binary file with the sky
// record inside it and the water beside it when the file says it has water;
// a bad sky or water fails the load and leaves the set empty, with nothing
// held in the caches. Readable sets are never read by the game.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "platform/gx/render_texture_sizes.h"
#include "render/resources/model_cache.h"
#include "support/model_support.h"
#include "world/portal_set.h"
#include "world/portal_set_writer.h"
#include "world/skybox.h"
#include "world/skybox_writer.h"
#include "world/water.h"
#include "world/water_writer.h"

namespace {

class SetLoad : public ModelCacheTest {
protected:
    void SetUp() override
    {
        ModelCacheTest::SetUp();
        addModel("box", sampleModelFile());
        level.unload();
        memset(&gSpecialTextures, 0, sizeof gSpecialTextures);
    }
    void TearDown() override
    {
        level.unload();
        memset(&gSpecialTextures, 0, sizeof gSpecialTextures);
        ModelCacheTest::TearDown();
    }

    // One room "Hall" with the sky record given and, with water, its height.
    static std::string setBytes(const std::string& sky, bool water)
    {
        SSetFileSource set;
        SRoomSource hall;
        hall.name = "Hall";
        hall.box = CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1));
        set.rooms = { hall };
        set.sky.assign(sky.begin(), sky.end());
        set.waterEnabled = water ? 1 : 0;
        set.waterHeight = -2.5f;
        std::vector<u8> out;
        DynamicString error;
        EXPECT_TRUE(writeSetFile(set, out, error)) << (const char*)error;
        return std::string(out.begin(), out.end());
    }

    static std::string skyBytes()
    {
        SSkySource sky;
        SSkyLayerSource stars;
        stars.kind = eSkyBoxLayerStarField;
        stars.starCount = 16;
        sky.layers = {stars};
        std::vector<u8> bytes;
        writeSkyRecord(bytes, sky);
        return std::string(bytes.begin(), bytes.end());
    }

    static std::string waterBytes()
    {
        SWaterSource water;
        water.frameCount = 2;
        water.gridSize = 8;
        makeWaterWaves(water, 2, 50, 3);
        std::vector<u8> bytes;
        writeWaterFile(bytes, water);
        return std::string(bytes.begin(), bytes.end());
    }

    CPortalSet& level = *gPortalSet;
};

TEST_F(SetLoad, TheSetsFilesLoadWhenPresentAndABadOneFailsTheLoad)
{
    disc.addFile("sets/Hall.bst", setBytes(skyBytes(), true));
    disc.addFile("sets/Hall.wdf", waterBytes());
    disc.addFile("sets/Dry.bst", setBytes("", false));
    disc.addFile("sets/BadSky.bst", setBytes("not a sky", false));
    disc.addFile("sets/BadWater.bst", setBytes("", true));
    disc.addFile("sets/BadWater.wdf", "WDF1");
    // A readable set is only the disc builder's source.
    disc.addFile("sets/Text.set", "<room>\n\tname = Hall\n\tmodel = box\n</room>\n");
    static const struct {
        const char* name;
        bool loads;
        int rooms;
        bool sky;
        bool water;
        const char* error;
    } cases[] = {
        {"Hall", true, 1, true, true, ""},
        {"levels\\..\\Hall.pst", true, 1, true, true, ""},   // only the base name counts
        {"Dry", true, 1, false, false, ""},
        {"Nothing", false, 0, false, false, "Error loading set Nothing. Can't open Nothing.bst."},
        {"BadSky", false, 0, false, false, "Error loading set BadSky. "},
        {"BadWater", false, 0, false, false, "Error loading set BadWater. "},
        {"Text", false, 0, false, false, "Error loading set Text. Can't open Text.bst."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DynamicString error;
        CStrList warnings;
        memset(&gSpecialTextures, 0, sizeof gSpecialTextures);
        // A set without its binary file has no start-up values.
        const bool described = strcmp(c.name, "Nothing") != 0 && strcmp(c.name, "Text") != 0;
        ASSERT_EQ(described, level.loadInitializationData(c.name, nullptr, nullptr, error));
        // The water's render textures are asked for before the set loads.
        EXPECT_EQ(c.water || strstr(c.name, "Water") ? 3 : 0, gSpecialTextures.userTextureCount);
        EXPECT_EQ(c.loads, level.load(c.name, error, warnings)) << (const char*)error;
        EXPECT_EQ(0, strncmp(error, c.error, strlen(c.error))) << (const char*)error;
        EXPECT_EQ(c.loads, level.isLoaded());
        EXPECT_EQ(c.rooms, level.getRoomCount());
        EXPECT_EQ(!c.sky, gSkyBox->isEmpty() != 0);
        EXPECT_EQ(c.water, level.getWaterEnable());
        if (c.water) {
            EXPECT_EQ(-2.5f, gWater->getStillHeight());
            EXPECT_EQ(2, gWater->getFrameCount());
        }
        level.unload();
        EXPECT_EQ(0, CModelCache::getCount());
    }
}

} // namespace
