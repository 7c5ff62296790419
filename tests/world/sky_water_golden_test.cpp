// The sky by day and by night and the water at two moments, drawn through
// the GX back end from records written by the engine's own writers and kept
// as golden images.
#include <math.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "console/gx_state.h"
#include "core/io/woxstream_memory.h"
#include "core/math/mathutil.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "platform/gx/render_texture_sizes.h"
#include "platform/gx/wiirend.h"
#include "render/resources/material_cache.h"
#include "render/resources/mini3d.h"
#include "render/resources/model_cache.h"
#include "render/resources/model_instance.h"
#include "render/resources/texture_cache.h"
#include "render/scene/display_list.h"
#include "support/apidll_recorder.h"
#include "support/backend_support.h"
#include "support/disc_support.h"
#include "support/golden_support.h"
#include "support/material_support.h"
#include "support/model_support.h"
#include "support/set_builder.h"
#include "support/test_support.h"
#include "world/portal_set.h"
#include "world/skybox.h"
#include "world/skybox_writer.h"
#include "world/water.h"
#include "world/water_writer.h"

namespace {

// A round soft spot: colour at the middle fading to black at the rim, for
// additive sky quads.
std::vector<u8> spotPicture(int size, u32 colour, float hardness)
{
    std::vector<u8> rgba((size_t)size * size * 4);
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            const float dx = (x + 0.5f) / size * 2 - 1, dy = (y + 0.5f) / size * 2 - 1;
            float k = 1.0f - sqrtf(dx * dx + dy * dy);
            k = k < 0 ? 0 : powf(k, 1.0f / hardness);
            k = k > 1 ? 1 : k;
            u8* p = &rgba[((size_t)y * size + x) * 4];
            p[0] = (u8)(((colour >> 16) & 0xFF) * k);
            p[1] = (u8)(((colour >> 8) & 0xFF) * k);
            p[2] = (u8)((colour & 0xFF) * k);
            p[3] = 255;
        }
    }
    return rgba;
}

SSkyLayerSource billboard(const char* texture, float pitch, float heading, float size)
{
    SSkyLayerSource l;
    l.kind = eSkyBoxLayerBillboard;
    l.texture = texture;
    l.orbitStart = CEulerAngles(pitch, heading, 0.0f);
    l.orbitDistance = 100.0f;
    l.sizeX = l.sizeY = size;
    return l;
}

SSkyLayerSource cloud(const CVector& at, const CVector& velocity, float size)
{
    SSkyLayerSource l;
    l.kind = eSkyBoxLayerCloud;
    l.texture = "cloud.tga";
    l.start = at;
    l.velocity = velocity;
    l.sizeX = size;
    l.sizeY = size * 0.6f;
    l.fadeDistance = 600.0f;
    l.spinStart = CEulerAngles(0.0f, 0.4f, 0.0f);
    return l;
}

class SkyWaterGolden : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(startBackend()); }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startDrawnRenderer());
        // Render textures: 0 the reflection, 2 the copy of the last frame.
        memset(&gSpecialTextures, 0, sizeof gSpecialTextures);
        gSpecialTextures.userTextureCount = 3;
        const int sizes[3][2] = {{256, 256}, {8, 8}, {256, 256}};
        for (int i = 0; i < 3; i++) {
            gSpecialTextures.userTextureSize[i][0] = sizes[i][0];
            gSpecialTextures.userTextureSize[i][1] = sizes[i][1];
        }
        captureReport([] { CMini3D::createSpecialTextures(); });
        addStockMaterials(disc);
        addBuiltInTextures(disc);
        disc.addFile("art/sun.tex", textureFileBytes(3, 64, 64, spotPicture(64, 0xFFFFE8A0, 0.6f)));
        disc.addFile("art/moon.tex", textureFileBytes(3, 64, 64, spotPicture(64, 0xFFD8E0F0, 5.0f)));
        disc.addFile("art/cloud.tex", textureFileBytes(3, 64, 64, spotPicture(64, 0xFFC0C0C8, 1.5f)));
        disc.addFile("materials/plain.mtb", materialFileBytes(makeMaterial("white.tga")));
        disc.addFile("materials/glass.mtb", materialFileBytes(makeMaterial("white.tga", 0, kMaterialAlphaBlend)));
        disc.addFile("materials/cloudy.mtb", materialFileBytes(makeMaterial("cloud.tga")));
        disc.addFile("models/crate.smb", modelFileBytes(sampleModelFile()));
        CMaterialCache::init();
        CModelCache::init();
        CMini3D::cache2DTextures();
        gRandomNumber = 20261213;
        // The sky remembers the group it drew last, across levels, and
        // restarts its layers only when the group changes: an empty sky
        // drawn with a group no test uses makes each test's first draw a
        // change, whatever an earlier test drew.
        gSkyBox->draw(-1);
    }
    void TearDown() override
    {
        gSkyBox->reset();   // releases the layers' models
        gWater->kill();
        CModelCache::kill();
        gWater->level.useMaterial = false;
        gPortalSet->unload();
        gPortalSet->waterPresent = 0;
        enableVSync = 1;
        CMini3D::setDefaultMaterialStates();
        CMini3D::freeSpecialTextures();
        CMaterialCache::kill();
        killTexture();
    }

    static void loadSky(const SSkySource& source)
    {
        std::vector<u8> bytes;
        writeSkyRecord(bytes, source);
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        DynamicString error;
        CStrList warnings;
        ASSERT_EQ(1, gSkyBox->LoadBinary(in, error, warnings)) << (const char*)error;
        ASSERT_EQ(1, gSkyBox->cache(error, warnings)) << (const char*)error;
        ASSERT_EQ(1, gSkyBox->reinit(error, warnings)) << (const char*)error;
    }

    static void setCamera(const CVector& eye, const CEulerAngles& angles)
    {
        CMini3D::setViewPosition(eye);
        CMini3D::setViewOrientation(angles);
        CMini3D::setOrigin(CVector(0, 0, 0));
    }

    static void expectGolden(const char* name)
    {
        const SGXPicture picture = gxDisplayPicture(nullptr);
        expectGoldenImage(goldenPath(__FILE__, name), name, picture.rgba, picture.width, picture.height, "sky_");
    }

    CScopedDiscRoot disc;
};

TEST_F(SkyWaterGolden, TheSkyByDay)
{
    SSkySource day;
    SSkyLayerSource sun = billboard("sun.tga", -0.45f, 0.25f, 14.0f);
    sun.opacity = 0.9f;   // below 1: the sky box clears to the fog colour first
    day.layers = {sun, cloud(CVector(-40, 60, 140), CVector(20, 0, 0), 70.0f),
                  cloud(CVector(90, 70, 260), CVector(20, 0, 0), 90.0f),
                  cloud(CVector(-150, 50, 330), CVector(20, 0, 0), 80.0f)};
    ASSERT_NO_FATAL_FAILURE(loadSky(day));
    for (int i = 0; i < 10; i++)
        gSkyBox->process(0.1f);
    CMini3D::setFog(110, 160, 225, 100.0f, 1000.0f, 1.0f);
    setCamera(CVector(0, 5, 0), CEulerAngles(-0.35f, 0.0f, 0.0f));
    CMini3D::beginScene();
    gSkyBox->draw(0);
    CMini3D::endScene();
    CMini3D::toggle();
    EXPECT_EQ(0.0f, gSkyBox->lightningLevel);
    // The drawing put the camera's clipping planes back.
    EXPECT_EQ(1.0f, CMini3D::nearClip);
    expectGolden("sky_day");
}

TEST_F(SkyWaterGolden, TheSkyByNightWithLightning)
{
    SSkySource night;
    SSkyLayerSource stars;
    stars.kind = eSkyBoxLayerStarField;
    stars.starCount = 256;
    stars.opacity = 0.9f;
    night.layers = {stars, billboard("moon.tga", -0.6f, -0.3f, 9.0f)};
    night.groups[0] = night.groups[1] = 1;
    ASSERT_NO_FATAL_FAILURE(loadSky(night));
    gSkyBox->setLightning(0.1f, 0.1f, 4.0f);
    gSkyBox->process(3.2f);   // 1 s of the decay left: the envelope is 0.25
    CMini3D::setFog(6, 8, 24, 100.0f, 1000.0f, 1.0f);
    setCamera(CVector(0, 5, 0), CEulerAngles(-0.5f, 0.1f, 0.0f));
    const u32 state = (gRandomNumber * 1103515245u + 12345u) & 0x7FFFFFFFu;
    CMini3D::beginScene();
    gSkyBox->draw(1);   // a new group: every layer restarts, the stars from the shared state
    CMini3D::endScene();
    CMini3D::toggle();
    EXPECT_NE(state, gRandomNumber);   // 768 star draws came first
    EXPECT_GT(gSkyBox->lightningLevel, 0.0f);
    EXPECT_LE(gSkyBox->lightningLevel, 0.25f);
    expectGolden("sky_night");
}

TEST_F(SkyWaterGolden, ModelLayersDrawWithTheirMaterialTextureOrOwnMaterials)
{
    SSkySource sky;
    SSkyLayerSource own;        // the whole model with its own materials
    own.kind = eSkyBoxLayerModel;
    own.model = "crate.smf";
    own.start = CVector(-6, 0, 30);
    own.spinStart = CEulerAngles(0.0f, 0.5f, 0.0f);
    SSkyLayerSource textured;   // a dome: the first mesh with the layer's texture
    textured.kind = eSkyBoxLayerDome;
    textured.model = "crate.smf";
    textured.texture = "sun.tga";
    textured.position = CVector(0, 0, 30);
    SSkyLayerSource material = own;   // the first mesh with the layer's material
    material.material = "cloudy.mtb";
    material.start = CVector(6, 0, 30);
    SSkyLayerSource opaque = billboard("sun.tga", -0.3f, 0.0f, 4.0f);
    sky.layers = {opaque, own, textured, material};
    ASSERT_NO_FATAL_FAILURE(loadSky(sky));
    for (int i = 1; i <= 3; i++)
        ASSERT_TRUE(gSkyBox->getLayer(i)->GetModel()->getInstance()->isCached()) << i;
    // The material's name was looked up without its extension.
    EXPECT_NE(nullptr, gSkyBox->getLayer(3)->GetCommon()->GetMaterial());
    CMini3D::setFog(30, 40, 60, 100.0f, 1000.0f, 1.0f);
    setCamera(CVector(0, 0, 0), CEulerAngles(0.0f, 0.0f, 0.0f));
    CMini3D::beginScene();
    // Slot 0 is opaque and shown: the sky box leaves the clear to the level.
    CMini3D::setARGB(0xFF102030u);
    CMini3D::clear(0x13);
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::setCullMode(2);
    gSkyBox->draw(0);
    CMini3D::endScene();
    CMini3D::toggle();
    expectGolden("sky_models");
}

// Not a picture: the water's materials over the same caches.
TEST_F(SkyWaterGolden, TheWaterLoadsTheLevelsMaterialAndTheRefractionMask)
{
    DynamicString error;
    CStrList warnings;
    gWater->level.useMaterial = true;
    strcpy(gWater->level.materialName, "plain");
    EXPECT_FALSE(gWater->cache(error, warnings));   // no "water_refract_mask" yet
    EXPECT_FALSE(error.isEmpty());
    disc.addFile("materials/water_refract_mask.mtb", materialFileBytes(makeMaterial("white.tga")));
    ASSERT_TRUE(gWater->cache(error, warnings)) << (const char*)error;
    ASSERT_NE(nullptr, gWater->waterMaterial);
    ASSERT_NE(nullptr, gWater->refractionMaskMaterial);
    // A level without a water material releases both.
    gWater->level.useMaterial = false;
    EXPECT_TRUE(gWater->cache(error, warnings));
    EXPECT_EQ(nullptr, gWater->waterMaterial);
    EXPECT_EQ(nullptr, gWater->refractionMaskMaterial);
}

class WaterGolden : public SkyWaterGolden {
protected:
    void SetUp() override
    {
        SkyWaterGolden::SetUp();
        // One outdoor room under the sky, loaded before the water, which a
        // set's loading empties.
        CSetBuilder builder;
        ASSERT_EQ(0, builder.addRoom("outside", CBoundingBox3D(CVector(-2000, -100, -2000), CVector(2000, 500, 2000))));
        builder.room(0).sky = true;
        builder.room(0).skyLayer = 0;
        DynamicString setError;
        ASSERT_TRUE(builder.load(setError)) << (const char*)setError;
        SWaterSource swell;
        swell.gridSize = 64;
        swell.frameCount = 32;
        swell.heightScale = 0.02f;
        makeWaterWaves(swell, 4, 120, 5);
        std::vector<u8> bytes;
        writeWaterFile(bytes, swell);
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        DynamicString error;
        ASSERT_TRUE(gWater->loadBinary(in, error)) << (const char*)error;
        gWater->setHeight(0.0f, 0.0f);
        gWater->level.colour = 0x00204860;
        gWater->level.opacity = 1.0f;
        gWater->level.lightDirection = CVector(0.3f, -0.8f, 0.5f);
        gPortalSet->waterPresent = 1;

        // The room seen by the camera.
        gPortalSet->visibleRoomCount = 1;
        gPortalSet->visibleRooms[0] = 0;

        SSkySource day;
        day.layers = {billboard("sun.tga", -0.3f, 0.2f, 16.0f),
                      cloud(CVector(-40, 60, 140), CVector(15, 0, 5), 70.0f),
                      cloud(CVector(120, 80, 240), CVector(15, 0, 5), 90.0f)};
        ASSERT_NO_FATAL_FAILURE(loadSky(day));
        list.reset(new CDisplayList);
        list->reset();
        list->sceneCount = 1;
    }

    // One frame: the sky and the water's plane over it, then the water from
    // the eye, which reads the copy of the frame before.
    void drawFrame()
    {
        const CVector eye(0.0f, 9.0f, 0.0f);
        CMatrix orientation;
        orientation.genMatrix(CEulerAngles(0.12f, 0.3f, 0.0f));
        CDisplayListScene& scene = list->scenes[0];
        scene.setProjection(0, CMini3D::zoomX, CMini3D::zoomY, 1.0f, 2000.0f);
        scene.setView(eye, orientation);
        scene.setWindow(0.0f, 0.0f, 640.0f, 480.0f);
        scene.setCameraToMini3D();
        CMini3D::setOrigin(CVector(0, 0, 0));
        CMini3D::setFog(120, 165, 215, 100.0f, 1000.0f, 1.0f);
        gPortalSet->setFog(120, 165, 215, 300.0f, 1500.0f, 0.6f, 0.0f);
        CMini3D::beginScene();
        // The level's clear: colour and depth, to the fog colour.
        CMini3D::clear(0x23);
        gSkyBox->draw(0);
        gWater->renderOverSkyBox();
        gWater->render(*list, &scene);
        CMini3D::endScene();
        gPortalSet->saveBackBufferForWaterRender();
        CMini3D::toggle();
    }

    std::unique_ptr<CDisplayList> list;
};

TEST_F(WaterGolden, TheWaterAtTwoMoments)
{
    // The first frame fills the copy of the last frame that the second reads.
    ASSERT_NO_FATAL_FAILURE(drawFrame());
    ASSERT_NO_FATAL_FAILURE(drawFrame());
    EXPECT_EQ(-15, gWater->firstPatchX);
    expectGolden("water_first");

    for (int i = 0; i < 12; i++) {
        gWater->process(1.0f / 30);
        gSkyBox->process(1.0f / 30);
    }
    EXPECT_EQ(12, gWater->getCurrentFrame());
    ASSERT_NO_FATAL_FAILURE(drawFrame());
    ASSERT_NO_FATAL_FAILURE(drawFrame());
    expectGolden("water_later");
}

}   // namespace
