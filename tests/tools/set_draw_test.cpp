// The pose room's binary set, built by the disc builder from its source,
// loaded by the level object and drawn from the block its room streamed
// in. The test disc holds no floor texture of its own: the floor's texels
// come only from the room's block, and the probe samples the cube its block
// carried. A room streamed out and in again draws the same picture.
#include <string>
#include <vector>

#include "console/png_file.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "draw_fixture.h"
#include "game/gameview.h"
#include "material_build.h"
#include "render/resources/material_cache.h"
#include "set_build.h"
#include "support/disc_source_paths.h"
#include "support/material_support.h"
#include "texture_build.h"
#include "world/portal_set.h"

namespace {

class SampleSetDraw : public ToolsDrawTest {
protected:
    void SetUp() override
    {
        ToolsDrawTest::SetUp();
        addStockMaterials(disc);
        addBuiltInTextures(disc);
        CMaterialCache::init();
        savedViews = gGameViewCount;
        gGameViewCount = 1;
        savedPosition = gMainView->position;
    }
    void TearDown() override
    {
        gPortalSet->unload();
        gPortalSet->freeStreamingHeap();
        gMainView->position = savedPosition;
        gGameViewCount = savedViews;
        CMaterialCache::kill();
        ToolsDrawTest::TearDown();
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

    static const CVector kEye;
    int savedViews = 0;
    CVector savedPosition;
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

} // namespace
