// A level set loaded from its files in "sets": the description's rooms are
// drawn by their models' parts with the models' materials and lit by their
// lights; the sky record and the water load when present; a bad file fails
// the load and leaves the set empty, with nothing held in the caches.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "platform/gx/render_texture_sizes.h"
#include "render/resources/model_cache.h"
#include "render/scene/skybox.h"
#include "render/scene/skybox_writer.h"
#include "render/scene/water.h"
#include "render/scene/water_writer.h"
#include "support/model_support.h"
#include "world/portal_set.h"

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

    bool loadText(const char* text, DynamicString& error)
    {
        CInStreamMemory in(text, (int)strlen(text));
        return level.loadSetText(in, error);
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

TEST_F(SetLoad, RoomsAreDrawnByTheirModelsAndLitByTheirLights)
{
    DynamicString error;
    ASSERT_TRUE(loadText("ambient = 0.5, 2, -1\n"
                         "<room>\n"
                         "\tname = Hall\n"
                         "\tmodel = box\n"
                         "\tsky-layer = 2\n"
                         "\t<light>\n"
                         "\t\tpos = 1, 2, 3\n"
                         "\t\tcolour = 255, 128, 300\n"
                         "\t\tsize = 4, 4, 4\n"
                         "\t</light>\n"
                         "</room>\n"
                         "<room>\n"
                         "\tname = Annex\n"
                         "\tmodel = models/box.smb\n"
                         "</room>\n",
                         error))
        << (const char*)error;
    CModelCacheEntry* model = CModelCache::find("box");
    ASSERT_NE(nullptr, model);
    EXPECT_EQ(2, model->referenceCount);   // one for each room
    ASSERT_EQ(2, level.getRoomCount());
    ASSERT_EQ(2 * model->materialCount, level.getMaterialCount());
    for (int r = 0; r < 2; r++) {
        const CRoom& room = *level.getRoom(r);
        SCOPED_TRACE(room.name);
        // The room holds its model with a margin: the faces on the model's
        // box are inside the room's volume.
        const CVector margin(0.05f, 0.05f, 0.05f);
        EXPECT_EQ(model->box.min - margin, room.box.min);
        EXPECT_EQ(model->box.max + margin, room.box.max);
        ASSERT_EQ(model->parts.n(), room.renderPartCount);
        for (int i = 0; i < room.renderPartCount; i++) {
            const CRenderPart& part = room.renderParts[i];
            const CMesh& mesh = *model->parts[i].mesh;
            EXPECT_EQ(mesh.data, part.data);
            EXPECT_EQ(mesh.faceCount, part.faceCount);
            EXPECT_EQ(mesh.box.max, part.worldBox.max);
            EXPECT_EQ(7, part.renderType);
            EXPECT_EQ(r, part.roomIndex);
            // Each room's palette has its own place in the set's table.
            EXPECT_EQ(r * model->materialCount + model->parts[i].materialIndex, part.materialIndex);
            EXPECT_EQ(model->materialPal[model->parts[i].materialIndex], level.getMaterial(part.materialIndex));
        }
    }
    EXPECT_STREQ("Hall", level.getRoom(0)->name);
    EXPECT_EQ(1, level.getRoom(0)->sky);
    EXPECT_EQ(2, level.getRoom(0)->skyLayer);
    EXPECT_EQ(0, level.getRoom(1)->sky);
    ASSERT_EQ(1, level.getPortalLightCount());
    ASSERT_EQ(1, level.getRoom(0)->staticLightCount);
    EXPECT_EQ(0, level.getRoom(0)->staticLights[0]);
    EXPECT_EQ(0, level.getRoom(1)->staticLightCount);
    const CPortalLight& light = *level.getPortalLight(0);
    EXPECT_EQ(CVector(1, 2, 3), light.position);
    EXPECT_EQ(0x00FF80FFu, light.colour);
    EXPECT_FALSE(light.lightMapped);
    EXPECT_STREQ("Light0", light.name);   // the script finds lights by name
    EXPECT_EQ(0.5f, level.currentAmbient.red);
    EXPECT_EQ(1.0f, level.currentAmbient.green);
    EXPECT_EQ(0.0f, level.currentAmbient.blue);
    // The set lets the model go with its rooms.
    level.unload();
    EXPECT_EQ(nullptr, CModelCache::find("box"));
}

TEST_F(SetLoad, BadDescriptionsAreRefusedWithTheirReason)
{
    static const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"colour = 1, 2, 3\n", "Unknown set entry 'colour'"},
        {"<hall>\n</hall>\n", "Unknown set entry 'hall'"},
        {"<room>\n\tname = A\n</room>\n", "The room 'A' needs a name and a model"},
        {"<room>\n\tmodel = box\n</room>\n", "The room '' needs a name and a model"},
        {"<room>\n\tname = A\n\tmodel = nothing\n</room>\n", "The room 'A': "},
        {"<room>\n\tname = A\n\tmodel = box\n\tdoor = 1\n</room>\n", "Unknown room entry 'door'"},
        {"<room>\n\tname = A\n\tmodel = box\n", "ends early"},
        {"<room>\n\tname = A\n\t<light>\n\t\tsize = 0, 1, 1\n\t</light>\n\tmodel = box\n</room>\n",
         "A light's size must be above 0"},
        {"<room>\n\tname = A\n\t<light>\n\t\tgobo = x\n\t</light>\n</room>\n", "Unknown light entry 'gobo'"},
        {"<room>\n\tname = A\n\tmodel = box\n</room>\n<room>\n\tname = B\n\tmodel = nothing\n</room>\n",
         "The room 'B': "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DynamicString error;
        EXPECT_FALSE(loadText(c.text, error));
        EXPECT_NE(nullptr, strstr(error, c.reason)) << (const char*)error;
        level.unload();
        EXPECT_EQ(0, CModelCache::getCount());
    }
}

TEST_F(SetLoad, TheSetsFilesLoadWhenPresentAndABadOneFailsTheLoad)
{
    disc.addFile("sets/Hall.set", "water-height = -2.5\n<room>\n\tname = Hall\n\tmodel = box\n</room>\n");
    disc.addFile("sets/Hall.skr", skyBytes());
    disc.addFile("sets/Hall.wdf", waterBytes());
    disc.addFile("sets/Dry.set", "<room>\n\tname = Hall\n\tmodel = box\n</room>\n");
    disc.addFile("sets/BadSky.set", "<room>\n\tname = Hall\n\tmodel = box\n</room>\n");
    disc.addFile("sets/BadSky.skr", "not a sky");
    disc.addFile("sets/BadWater.set", "<room>\n\tname = Hall\n\tmodel = box\n</room>\n");
    disc.addFile("sets/BadWater.wdf", "WDF1");
    disc.addFile("sets/BadText.set", "<room>\n\tname = Hall\n");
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
        {"BadText", false, 0, false, false, "Error loading set BadText. The room 'Hall' ends early"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DynamicString error;
        CStrList warnings;
        memset(&gSpecialTextures, 0, sizeof gSpecialTextures);
        // A set with neither file has no start-up values either.
        const bool described = strcmp(c.name, "Nothing") != 0;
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
