// The actor kinds seen by a view in a room drawn through the scene code and
// the GX back end: a mirror showing two boxes that stand before it (its
// reflection scene drawn into the shared render texture first), a bulb
// projecting a window's gobo on the floor, and an emitter's glow lighting a
// corner of the room and a box in it. The pictures are golden images.
#include <gtest/gtest.h>

#include <math.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actors/emitter.h"
#include "actors/lite_bulb.h"
#include "actors/mirror.h"
#include "console/gx_state.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/scratch.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "platform/gx/render_texture_sizes.h"
#include "platform/gx/wiirend.h"
#include "render/resources/material_cache.h"
#include "render/resources/mini3d.h"
#include "render/resources/model_cache.h"
#include "render/resources/renderpacket_writer.h"
#include "render/resources/texture_cache.h"
#include "world/baseview.h"
#include "render/scene/display_list.h"
#include "render/scene/dynamic_light_queue.h"
#include "render/scene/model_node.h"
#include "support/backend_support.h"
#include "support/disc_support.h"
#include "support/golden_support.h"
#include "support/material_support.h"
#include "support/model_support.h"
#include "support/set_builder.h"
#include "support/test_support.h"
#include "world/portal_set.h"

namespace {

const float kGoldenDegrees = 3.1415927f / 180.0f;
const CBoundingBox3D kRoom(CVector(-10, 0, -10), CVector(10, 10, 10));

std::vector<u8> plainPicture(int width, int height, u32 argb)
{
    return checkerPicture(width, height, width, argb, argb);
}

// Each texel of a size x size picture from its position, 0 to 1 across.
std::vector<u8> picture(int width, int height, const std::function<float(float, float)>& level)
{
    std::vector<u8> rgba;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const float v = level((x + 0.5f) / width, (y + 0.5f) / height);
            const u8 c = (u8)(255.0f * (v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v) + 0.5f);
            rgba.insert(rgba.end(), { c, c, c, 255 });
        }
    return rgba;
}

// A window of four panes in a dark frame, as light falls through it.
float windowPane(float u, float v)
{
    const auto bar = [](float t) { return t < 0.08f || t > 0.92f || fabsf(t - 0.5f) < 0.04f; };
    return bar(u) || bar(v) ? 0.0f : 1.0f;
}

float roundSpot(float u, float v)
{
    const float d = 2.0f * sqrtf((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f));
    return 1.0f - d;
}

// Brightest halfway through an omni light's depth, dark at both ends.
float omniFalloff(float u, float)
{
    return 1.0f - fabsf(2.0f * u - 1.0f);
}

// A model drawn by a node of its own wherever it is placed.
struct SPlacedModel {
    CModelInstance instance;
    CXForm placement;
};

class ActorGolden : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(startBackend()); }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startDrawnRenderer());
        addStockMaterials(disc);
        addBuiltInTextures(disc);
        disc.addFile("art/tiles.tex", textureFileBytes(3, 32, 32, checkerPicture(32, 32, 16, 0xFFD8D0C8, 0xFFA09890)));
        const struct {
            const char* name;
            u32 colour;
        } colours[] = {
            { "red", 0xFFD03020 }, { "blue", 0xFF2050D0 }, { "grey", 0xFFB0B0B0 },
            { "glass", 0xFF101418 }, { "wood", 0xFF503018 }, { "sheen", 0xFF707880 },
        };
        for (const auto& c : colours) {
            disc.addFile(std::string("art/") + c.name + ".tex", textureFileBytes(3, 8, 8, plainPicture(8, 8, c.colour)));
            disc.addFile(std::string("materials/") + c.name + ".mtb",
                         materialFileBytes(makeMaterial((std::string(c.name) + ".tga").c_str())));
        }
        disc.addFile("art/lights/window.tex", textureFileBytes(3, 64, 64, picture(64, 64, windowPane)));
        disc.addFile("art/lights/flat.tex", textureFileBytes(3, 8, 8, plainPicture(8, 8, 0xFFFFFFFF)));
        disc.addFile("art/lights/default_spot.tex", textureFileBytes(3, 32, 32, picture(32, 32, roundSpot)));
        disc.addFile("art/lights/default_omni_falloff.tex", textureFileBytes(3, 32, 4, picture(32, 4, omniFalloff)));
        CMaterialCache::init();
        CModelCache::init();
        CMini3D::cache2DTextures();
        initScratchMemory();
        wall.reset(new CMaterial);
        static_cast<CMaterialGen2&>(*wall) = makeMaterial("tiles.tga");
        wall->cacheUngracefully();
        ASSERT_NO_FATAL_FAILURE(buildRoom());
        gDynamicLightQueue->count = 0;
        gMirrorGizmoManager->reset();
        gSpecialTextures.userTextureCount = 0;
        gMirrorGizmoManager->setupSpecialTextures();
        captureReport([] { CMini3D::createSpecialTextures(); });
    }
    void TearDown() override
    {
        placed.clear();
        gDynamicLightQueue->count = 0;
        gMirrorGizmoManager->reset();
        CMini3D::freeSpecialTextures();
        gSpecialTextures.userTextureCount = 0;
        gPortalSet->unload();
        roomPart.reset();
        wall.reset();
        killScratchMemory();
        CModelCache::kill();
        CMaterialCache::kill();
        enableVSync = 1;
        CMini3D::setDefaultMaterialStates();
        killTexture();
    }

    // The room with a warm light under its ceiling; its inside faces are
    // one part, drawn with the tiles.
    void buildRoom()
    {
        CSetBuilder builder;
        ASSERT_EQ(0, builder.addRoom("Room", kRoom));
        CBasicLightInfo light;
        light.setDefaults();
        light.position = CVector(0, 8, -2);
        light.size = CVector(50, 30, 50);
        light.colour = 0x00FFF0E0;
        light.precomputeStuff();
        const int index = builder.addLight(light);
        ASSERT_GE(index, 0);
        builder.room(0).lights.push_back(index);
        ASSERT_TRUE(builder.buildPvsFromLinks());
        DynamicString error;
        ASSERT_TRUE(builder.load(error)) << (const char*)error;

        // Each face's corners go clockwise as seen from inside the room,
        // the back end's front.
        CQuadMeshBuilder faces;
        const CVector& l = kRoom.min;
        const CVector& h = kRoom.max;
        const auto inward = [&](const CVector& a, const CVector& b, const CVector& c, const CVector& d,
                                const CVector& n) { faces.quad(d, c, b, a, n); };
        inward(CVector(l.x, l.y, l.z), CVector(h.x, l.y, l.z), CVector(h.x, l.y, h.z), CVector(l.x, l.y, h.z),
               CVector(0, 1, 0));
        inward(CVector(l.x, h.y, l.z), CVector(l.x, h.y, h.z), CVector(h.x, h.y, h.z), CVector(h.x, h.y, l.z),
               CVector(0, -1, 0));
        inward(CVector(l.x, l.y, h.z), CVector(h.x, l.y, h.z), CVector(h.x, h.y, h.z), CVector(l.x, h.y, h.z),
               CVector(0, 0, -1));
        inward(CVector(h.x, l.y, l.z), CVector(l.x, l.y, l.z), CVector(l.x, h.y, l.z), CVector(h.x, h.y, l.z),
               CVector(0, 0, 1));
        inward(CVector(l.x, l.y, l.z), CVector(l.x, l.y, h.z), CVector(l.x, h.y, h.z), CVector(l.x, h.y, l.z),
               CVector(1, 0, 0));
        inward(CVector(h.x, l.y, h.z), CVector(h.x, l.y, l.z), CVector(h.x, h.y, l.z), CVector(h.x, h.y, h.z),
               CVector(-1, 0, 0));
        std::vector<u8> record;
        ASSERT_TRUE(faces.writeRecord(kRoom, record, error)) << (const char*)error;
        roomPart.reset(new CRenderPart);
        CInStreamMemory in(record.data(), (int)record.size());
        ASSERT_TRUE(roomPart->readHeader(in, error)) << (const char*)error;
        ASSERT_TRUE(roomPart->readData(in, error)) << (const char*)error;
        roomPart->worldBox = kRoom;
        roomPart->renderType = 7;
        roomPart->materialIndex = 0;
        // The level keeps the list, not a copy.
        levelMaterials[0] = wall.get();
        ASSERT_TRUE(gPortalSet->setMaterials(levelMaterials, 1));
        ASSERT_TRUE(gPortalSet->setRoomRenderParts(0, roomPart.get(), 1));
        gPortalSet->setAmbientLight(0.25f, 0.25f, 0.27f, 0.0f);
        gPortalSet->fogOn = 0;
        gPortalSet->resetLightContexts();
    }

    // A model of box parts, cached, placed at the point.
    CModelInstance* place(const char* name, const SModelFile& file, const CVector& at, float heading = 0.0f)
    {
        disc.addFile(std::string("models/") + name + ".smb", modelFileBytes(file));
        placed.push_back(std::make_unique<SPlacedModel>());
        SPlacedModel& p = *placed.back();
        p.instance.setModelName((std::string(name) + ".smb").c_str());
        DynamicString error;
        CStrList warnings;
        EXPECT_TRUE(p.instance.cache(error, warnings, false)) << (const char*)error;
        p.placement.setupLocalToParent(at, CEulerAngles(0.0f, heading * kGoldenDegrees, 0.0f));
        return &p.instance;
    }
    static SModelFile boxes(std::vector<std::string> materials, std::vector<CBoundingBox3D> parts)
    {
        SModelFile m;
        m.materials = materials;
        m.box.empty();
        for (size_t i = 0; i < parts.size(); i++) {
            m.parts.push_back(boxPart("part" + std::to_string(i), (int)i, parts[i]));
            m.box.add(parts[i].min);
            m.box.add(parts[i].max);
        }
        return m;
    }

    // The frame from the eye, through a view; extra adds the actors' nodes
    // once the view has made its scenes.
    void drawAndExpect(const char* name, const CVector& eye, float pitch, float heading,
                       const std::function<void(CDisplayList&)>& extra)
    {
        std::unique_ptr<CDisplayList> list(new CDisplayList);
        CBaseView view;
        view.setWindow(0.0f, 0.0f, 640.0f, 480.0f);
        view.focalLength = 24.0f;
        view.position = view.visPos = eye;
        view.angles = CEulerAngles(pitch * kGoldenDegrees, heading * kGoldenDegrees, 0.0f);
        view.renderOptions.postProcessMainScene = false;
        view.createDisplayList(*list);
        for (const auto& p : placed)
            ASSERT_NE(nullptr, addModelInstanceNode(*list, &p->instance, p->placement, 0));
        if (extra)
            extra(*list);
        CMini3D::setCullMode(0);
        view.renderDisplayList(*list);
        CMini3D::endScene();
        CMini3D::toggle();
        const SGXPicture picture = gxDisplayPicture(nullptr);
        expectGoldenImage(goldenPath(__FILE__, name), name, picture.rgba, picture.width, picture.height, "actors_");
        sceneCount = list->sceneCount;
    }

    CScopedDiscRoot disc;
    std::unique_ptr<CMaterial> wall;
    CMaterial* levelMaterials[1] = {};
    std::unique_ptr<CRenderPart> roomPart;
    std::vector<std::unique_ptr<SPlacedModel>> placed;
    int sceneCount = 0;
};

// A mirror 8 ft by 5 on the far wall, framed in wood, and a red and a blue
// box before it, seen from the left of the room: the mirror shows the
// boxes from behind (the red one still on the left) and the room behind
// the eye.
TEST_F(ActorGolden, AMirrorShowsTheBoxesBeforeIt)
{
    SModelFile glass;
    glass.materials = { "wood", "glass", "sheen" };
    glass.parts.push_back(boxPart("frame", 0, CBoundingBox3D(CVector(-4.3f, -2.8f, -0.12f), CVector(4.3f, 2.8f, 0))));
    glass.parts.push_back(boxPart("intact_mirror", 1, CBoundingBox3D(CVector(-4, -2.5f, 0), CVector(4, 2.5f, 0.04f))));
    glass.parts.push_back(boxPart("reflection", 2, CBoundingBox3D(CVector(-4, -2.5f, 0), CVector(4, 2.5f, 0.04f))));
    glass.box = CBoundingBox3D(CVector(-4.3f, -2.8f, -0.12f), CVector(4.3f, 2.8f, 0.04f));
    disc.addFile("models/glass.smb", modelFileBytes(glass));

    CMirrorGizmo gizmo;
    const CVector gizmoAt(0, 3.5f, 9.8f);
    CMatrix facing;
    facing.genMatrix(CEulerAngles(0.0f, 180.0f * kGoldenDegrees, 0.0f));
    gizmo.setPos(&gizmoAt, &facing);
    gizmo.size = CVector(8, 5, 1);
    CMirror mirror;
    const CVector mirrorAt(0, 3.5f, 9.84f);
    mirror.setPos(&mirrorAt, &facing);
    mirror.modelInstance.setModelName("glass.smb");
    mirror.hMirrorGizmo = HActor(&gizmo);
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(gizmo.setup(error, warnings)) << (const char*)error;
    ASSERT_TRUE(mirror.setup(error, warnings)) << (const char*)error;
    gizmo.addActorReference(&mirror);

    place("boxes", boxes({ "red", "blue" }, { CBoundingBox3D(CVector(-3, 0, 3), CVector(-1, 2.5f, 5)),
                                              CBoundingBox3D(CVector(1.5f, 0, 5.5f), CVector(3, 1.5f, 7)) }),
          CVector(0, 0, 0));
    ASSERT_NO_FATAL_FAILURE(
        drawAndExpect("mirror_reflection", CVector(-3, 5.5f, -6), 10.0f, 10.0f, [&](CDisplayList& list) {
            mirror.addToDisplayList(list);
        }));
    EXPECT_EQ(3, sceneCount) << "main, reflection and shadow scenes";
    EXPECT_EQ(0, gizmo.getTextureIndex());
}

// A light under the ceiling pointing down through a window of four panes:
// the panes fall on the floor as light, the frame's bars as shade.
TEST_F(ActorGolden, ABulbProjectsItsGoboOnTheFloor)
{
    CLiteBulb bulb;
    const CVector at(0, 9.5f, 1);
    CMatrix down;
    down.genMatrix(CEulerAngles(90.0f * kGoldenDegrees, 20.0f * kGoldenDegrees, 0.0f));
    bulb.setPos(&at, &down);
    bulb.lightInfo.lightType = eLightDirectional;
    bulb.lightInfo.size = CVector(9, 9, 12);
    bulb.lightInfo.nearPlane = 0.0f;
    bulb.lightInfo.lightActorFlag = false;
    bulb.onRGB = 0x00FFE8B0;
    bulb.falloffTex.setName("lights\\flat.tga");
    bulb.goboList[0].setName("lights\\window.tga");
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(bulb.setup(error, warnings)) << (const char*)error;
    bulb.process(1.0f / 30.0f);
    ASSERT_EQ(1, gDynamicLightQueue->count);
    ASSERT_NO_FATAL_FAILURE(drawAndExpect("bulb_gobo", CVector(0, 8, -9), 38.0f, 0.0f, nullptr));
}

// An emitter's warm glow by the far wall's left corner lights the walls
// and the floor round it and a grey box beside it.
TEST_F(ActorGolden, AnEmittersGlowLightsTheCornerItBurnsIn)
{
    CEmitter emitter;
    const CVector at(-7, 3, 7);
    emitter.setPos(&at, nullptr);
    emitter.addGlow = 1;
    emitter.glowRadius = 7.0f;
    emitter.currentColor = 0x00FF9040;
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(emitter.setup(error, warnings)) << (const char*)error;
    emitter.process(1.0f / 30.0f);
    ASSERT_EQ(1, gDynamicLightQueue->count);
    place("box", boxes({ "grey" }, { CBoundingBox3D(CVector(-5, 0, 5), CVector(-3, 2, 7)) }), CVector(0, 0, 0));
    ASSERT_NO_FATAL_FAILURE(drawAndExpect("emitter_glow", CVector(1, 5, -7), 10.0f, -20.0f, nullptr));
}

}   // namespace
