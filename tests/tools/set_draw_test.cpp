// The pose room's binary set, built by the disc builder from its source,
// loaded by the level object and drawn from the block its room streamed
// in. The test disc holds no floor texture of its own: the floor's texels
// come only from the room's block, and the probe samples the cube its block
// carried. A room streamed out and in again draws the same picture.
#include <string>
#include <vector>

#include "console/png_file.h"
#include "actorbase/damage_info.h"
#include "core/math/mathutil.h"
#include "core/memory/scratch.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "discbuild/host_file.h"
#include "draw_fixture.h"
#include "game/gameview.h"
#include "material_build.h"
#include "physics/world/physics.h"
#include "render/resources/material_cache.h"
#include "set_build.h"
#include "support/disc_source_paths.h"
#include "support/game_base_support.h"
#include "support/material_support.h"
#include "texture_build.h"
#include "world/portal_set.h"
#include "world/portal_set_writer.h"
#include "world/portbrek.h"

namespace {

class SampleSetDraw : public ToolsDrawTest {
protected:
    void SetUp() override
    {
        ToolsDrawTest::SetUp();
        // The level's contact queries of the bodies take their records from it.
        ownScratch = !gScratchMemory;
        if (ownScratch)
            initScratchMemory();
        addStockMaterials(disc);
        addBuiltInTextures(disc);
        CMaterialCache::init();
        savedViews = gGameViewCount;
        gGameViewCount = 1;
        savedPosition = gMainView->position;
    }
    void TearDown() override
    {
        // The pieces' bodies go before their world.
        gPortalSet->resetChunks();
        gPhysics->kill();
        gPortalSet->unload();
        gPortalSet->freeStreamingHeap();
        gMainView->position = savedPosition;
        gGameViewCount = savedViews;
        CMaterialCache::kill();
        ToolsDrawTest::TearDown();
        if (ownScratch)
            killScratchMemory();
    }

    // A demanded pass from the camera's place: every room it sees is read.
    static void streamIn()
    {
        gMainView->position = kEye;
        gPortalSet->streamingRefresh = true;
        gPortalSet->processStreamingGeometry(false);
        ASSERT_TRUE(CPortalSet::lastStreamingPassDemanded());
        ASSERT_TRUE(gPortalSet->getRoom(0)->streamLoaded);
    }

    // The room's parts, each with its set material, from a corner of the room.
    static void drawRoom()
    {
        beginPicture(0xFF203040u);
        CMini3D::setARGB(0xFFFFFFFFu);
        lookAcrossTheSampleRoom(kEye);
        CRoom& room = *gPortalSet->getRoom(0);
        for (int i = 0; i < room.renderPartCount; i++) {
            CRenderPart& part = room.renderParts[i];
            ASSERT_LT((int)part.materialIndex, gPortalSet->getMaterialCount());
            gPortalSet->getMaterial(part.materialIndex)->select();
            part.render();
        }
        flipAndExpectGolden("tools_sample_room_streamed");
    }

    // The first floor's hall as the game loads it: every material its
    // rooms name, with the pictures they draw.
    void convertHallSet()
    {
        std::string text, error;
        ASSERT_TRUE(readHostFile(kSets + "/Floor_1_Hall.set", text));
        SSetFileSource set;
        ASSERT_TRUE(parseSetText(text, kSets, "Floor_1_Hall", kPods, set, error)) << error;
        for (const std::vector<u8>& record : set.materials) {
            const std::string name = (const char*)record.data();
            const std::string source = kSources + "WIIMODEL.POD/materials/" + name + ".mat";
            std::string material;
            ASSERT_TRUE(readHostFile(source, material)) << source;
            // Each "= picture.tga" it names comes from the art's PNG.
            for (size_t at = material.find(".tga"); at != std::string::npos; at = material.find(".tga", at + 1)) {
                const size_t start = material.find_last_of("= ", at) + 1;
                const std::string picture = material.substr(start, at - start);
                convert(kSources + "WIIART.POD/art/" + picture + ".png", "art/" + picture + ".png",
                        buildTextureSource);
            }
            convert(source, "materials/" + name + ".mat", buildMaterialSource);
        }
        convert(kSets + "/Floor_1_Hall.set", "sets/Floor_1_Hall.set", buildSetSource);
    }

    static const CVector kEye;
    int savedViews = 0;
    CVector savedPosition;
    bool ownScratch = false;
};

const CVector SampleSetDraw::kEye(5.25f, 4.9f, -9.0f);

TEST_F(SampleSetDraw, ThePoseRoomDrawsItsFloorFromTheBlockItStreamedIn)
{
    for (const char* p : { "wall", "sun", "cloud" })
        convert(kSources + "WIIART.POD/art/" + p + ".png", std::string("art/") + p + ".png", buildTextureSource);
    for (const char* m : { "floor", "wall" })
        convert(kSources + "WIIMODEL.POD/materials/" + m + ".mat", std::string("materials/") + m + ".mat",
                buildMaterialSource);
    convert(kSources + "WIISET.POD/sets/Room_Sample.set", "sets/Room_Sample.set", buildSetSource);

    DynamicString error;
    CStrList errors, warnings;
    ASSERT_TRUE(gPortalSet->load("Room_Sample", error, warnings)) << (const char*)error;
    ASSERT_TRUE(gPortalSet->cache(errors, warnings)) << (errors.n() ? errors[0] : "");
    ASSERT_TRUE(gPortalSet->isStreamingEnabled());
    textureStruct floor;
    floor.setName("floor.tga");
    EXPECT_FALSE(CMini3D::isTextureLoaded(&floor));

    ASSERT_NO_FATAL_FAILURE(streamIn());
    EXPECT_TRUE(CMini3D::isTextureLoaded(&floor));
    ASSERT_NO_FATAL_FAILURE(drawRoom());

    // The probe samples the cube its room's block brought: straight up is
    // the third face's middle texel, the strip's pixel (10, 2).
    std::vector<u8> strip;
    int width = 0, height = 0;
    ASSERT_TRUE(pngRead((kSources + "WIISET.POD/sets/Room_Sample_probe_cube.png").c_str(), strip, &width, &height));
    const u8* up = &strip[(2 * 24 + 10) * 4];
    const CRoom& room = *gPortalSet->getRoom(0);
    ASSERT_EQ(1, room.probeCount);
    const CLightingProbe& probe = *gPortalSet->getLightingProbe(room.probes[0]);
    EXPECT_EQ(0xFF000000u | (u32)up[0] << 16 | (u32)up[1] << 8 | up[2], probe.sampleAmbient(CVector(0, 1, 0)));
    // The scene gives the room's parts their room's probe.
    ASSERT_TRUE(gPortalSet->initScene(error)) << (const char*)error;
    for (int i = 0; i < room.renderPartCount; i++)
        EXPECT_EQ(&probe, room.renderParts[i].lightingProbe) << i;

    // Out and in again: the floor's texels go with the block and come back
    // with it.
    gPortalSet->freeRoomStreamingGeometry(0);
    EXPECT_FALSE(CMini3D::isTextureLoaded(&floor));
    EXPECT_EQ(0u, probe.sampleAmbient(CVector(0, 1, 0)));
    ASSERT_NO_FATAL_FAILURE(streamIn());
    EXPECT_TRUE(CMini3D::isTextureLoaded(&floor));
    ASSERT_NO_FATAL_FAILURE(drawRoom());
}

TEST_F(SampleSetDraw, TheWingAfterItsScreenBrokeShowsItsPiecesOnTheFloor)
{
    ASSERT_NO_FATAL_FAILURE(convertHallSet());
    DynamicString error;
    CStrList errors, warnings;
    ASSERT_TRUE(gPortalSet->load("Floor_1_Hall", error, warnings)) << (const char*)error;
    ASSERT_TRUE(gPortalSet->cache(errors, warnings)) << (errors.n() ? errors[0] : "");
    const CVector eye(-3.0f, 7.0f, 55.0f);
    gMainView->position = eye;
    gPortalSet->streamingRefresh = true;
    gPortalSet->processStreamingGeometry(false);
    ASSERT_TRUE(gPortalSet->getRoom(1)->streamLoaded);
    gPhysics->init();
    gPhysics->initSet();

    // Broken as the hall's script's die() breaks it, then left until every
    // piece rests.
    const int index = gPortalSet->findBreakerByName("Screen");
    ASSERT_GE(index, 0);
    gRandomNumber = 0;
    CBreaker* screen = gPortalSet->getBreaker(index);
    SDamageInfo blow;
    blow.strength = screen->properties.maxHitPoints;
    ASSERT_TRUE(screen->getHurt(blow));
    // The slats fly by the game's frame time.
    const float kFrame = 1.0f / 30.0f;
    CTestGame game;
    game.unscaledFrameTime = kFrame;
    for (float t = 0; t < 12.0f && getActiveChunkCount() > 0; t += kFrame) {
        gPhysics->process(kFrame, 2);
        gPortalSet->processChunks(kFrame);
    }
    ASSERT_EQ(0, getActiveChunkCount());

    // The wing from the hall's side of its doorway, looking down at where
    // the screen stood, 66 ft in and 12 ft left.
    beginPicture(0xFF203040u);
    CMini3D::setARGB(0xFFFFFFFFu);
    lookAcrossTheSampleRoom(eye);
    CMini3D::setViewOrientation(CEulerAngles(0.45f, -0.7f, 0.0f));
    CRoom& wing = *gPortalSet->getRoom(1);
    for (int i = 0; i < wing.renderPartCount; i++) {
        CRenderPart& part = wing.renderParts[i];
        if (part.flags & CRenderPart::kFlagHidden)
            continue;
        ASSERT_LT((int)part.materialIndex, gPortalSet->getMaterialCount());
        gPortalSet->getMaterial(part.materialIndex)->select();
        // A piece that flew is drawn where it came to rest.
        if (part.instance)
            CMini3D::instance(*part.instance);
        part.render();
        if (part.instance)
            CMini3D::instanceRestore();
    }
    flipAndExpectGolden("tools_hall_wing_broken");
}

} // namespace
