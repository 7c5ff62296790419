// A whole frame of the corridor level drawn through the scene code and the
// GX back end: portal visibility from the camera's room, a display-list node
// for every room, culled per scene, each lit by the lights chosen for it and
// drawn through the render context's mesh drawing with a real material. Only
// the rooms the portals show are drawn; the pictures are kept as golden
// images.
#include <memory>
#include <string>
#include <vector>

#include "console/gx_state.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/scratch.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "platform/gx/render_texture_sizes.h"
#include "platform/gx/wiirend.h"
#include "render/resources/material_cache.h"
#include "render/resources/mesh.h"
#include "render/resources/mini3d.h"
#include "render/resources/renderpacket_writer.h"
#include "render/resources/texture_cache.h"
#include "render/scene/display_list.h"
#include "render/scene/dynamic_light_queue.h"
#include "render/scene/render_context.h"
#include "support/scene_level.h"
#include "support/apidll_recorder.h"
#include "support/backend_support.h"
#include "support/disc_support.h"
#include "support/golden_support.h"
#include "support/material_support.h"
#include "support/mesh_support.h"
#include "support/set_builder.h"
#include "support/test_support.h"
#include "world/baseview.h"
#include "world/light_context.h"
#include "world/portal_set.h"
#include "world/portal_visibility.h"

namespace {

// The inside faces of a room's box, drawn 0.1 inside it so that two rooms'
// shared walls do not fight; a wall may have one doorway hole.
class CRoomGeometry {
public:
    struct SHole {
        int wall;      // 0 -x, 1 +x, 2 -z, 3 +z
        float a0, a1;  // along the wall (z for the x walls, x for the z walls)
        float y0, y1;
    };

    void build(const CBoundingBox3D& room, const std::vector<SHole>& holes)
    {
        const float k = 0.1f;
        const CVector lo = room.min + CVector(k, k, k);
        const CVector hi = room.max - CVector(k, k, k);
        // Floor and ceiling.
        quad(CVector(lo.x, lo.y, lo.z), CVector(hi.x, lo.y, lo.z), CVector(hi.x, lo.y, hi.z), CVector(lo.x, lo.y, hi.z),
             CVector(0, 1, 0));
        quad(CVector(lo.x, hi.y, lo.z), CVector(lo.x, hi.y, hi.z), CVector(hi.x, hi.y, hi.z), CVector(hi.x, hi.y, lo.z),
             CVector(0, -1, 0));
        for (int wall = 0; wall < 4; wall++) {
            const SHole* hole = nullptr;
            for (const SHole& h : holes)
                if (h.wall == wall)
                    hole = &h;
            const bool alongZ = wall < 2;
            const float fixed = wall == 0 ? lo.x : wall == 1 ? hi.x : wall == 2 ? lo.z : hi.z;
            const float from = alongZ ? lo.z : lo.x;
            const float to = alongZ ? hi.z : hi.x;
            const CVector normal = wall == 0 ? CVector(1, 0, 0) : wall == 1 ? CVector(-1, 0, 0)
                                 : wall == 2 ? CVector(0, 0, 1) : CVector(0, 0, -1);
            auto panel = [&](float a0, float a1, float y0, float y1) {
                if (a1 <= a0 || y1 <= y0)
                    return;
                auto at = [&](float a, float y) { return alongZ ? CVector(fixed, y, a) : CVector(a, y, fixed); };
                quad(at(a0, y0), at(a1, y0), at(a1, y1), at(a0, y1), normal);
            };
            if (!hole) {
                panel(from, to, lo.y, hi.y);
                continue;
            }
            panel(from, hole->a0, lo.y, hi.y);
            panel(hole->a1, to, lo.y, hi.y);
            panel(hole->a0, hole->a1, lo.y, hole->y0);
            panel(hole->a0, hole->a1, hole->y1, hi.y);
        }
    }

    // The six outside faces of a box.
    void buildBox(const CBoundingBox3D& b)
    {
        const CVector& l = b.min;
        const CVector& h = b.max;
        quad(CVector(l.x, h.y, l.z), CVector(l.x, h.y, h.z), CVector(h.x, h.y, h.z), CVector(h.x, h.y, l.z), CVector(0, 1, 0));
        quad(CVector(l.x, l.y, l.z), CVector(h.x, l.y, l.z), CVector(h.x, l.y, h.z), CVector(l.x, l.y, h.z), CVector(0, -1, 0));
        quad(CVector(l.x, l.y, l.z), CVector(l.x, h.y, l.z), CVector(h.x, h.y, l.z), CVector(h.x, l.y, l.z), CVector(0, 0, -1));
        quad(CVector(l.x, l.y, h.z), CVector(h.x, l.y, h.z), CVector(h.x, h.y, h.z), CVector(l.x, h.y, h.z), CVector(0, 0, 1));
        quad(CVector(l.x, l.y, l.z), CVector(l.x, l.y, h.z), CVector(l.x, h.y, h.z), CVector(l.x, h.y, l.z), CVector(-1, 0, 0));
        quad(CVector(h.x, l.y, l.z), CVector(h.x, h.y, l.z), CVector(h.x, h.y, h.z), CVector(h.x, l.y, h.z), CVector(1, 0, 0));
    }

    // One flat pane across the box's x and y at its middle z, facing -z.
    void buildPane(const CBoundingBox3D& b)
    {
        const float z = 0.5f * (b.min.z + b.max.z);
        quad(CVector(b.min.x, b.min.y, z), CVector(b.max.x, b.min.y, z), CVector(b.max.x, b.max.y, z),
             CVector(b.min.x, b.max.y, z), CVector(0, 0, -1));
    }

    void load(CMesh& mesh, const CBoundingBox3D& box) const
    {
        std::vector<u8> record;
        DynamicString error;
        ASSERT_TRUE(builder.writeRecord(box, record, error)) << (const char*)error;
        CInStreamMemory in(record.data(), (int)record.size());
        ASSERT_TRUE(mesh.readHeader(in, error)) << (const char*)error;
        ASSERT_TRUE(mesh.readData(in, error)) << (const char*)error;
    }

private:
    void quad(const CVector& a, const CVector& b, const CVector& c, const CVector& d, const CVector& n)
    {
        builder.quad(a, b, c, d, n);
    }

    CQuadMeshBuilder builder;
};

// What a room's display-list node carries.
struct SRoomNodeData {
    int room;
};

// Each room's walls: one part of the room's geometry for the level's own
// passes, a plain mesh for the room nodes.
CRenderPart* gRoomMeshes[4];
CMaterial* gWallMaterial;
std::vector<int> gDrawnRooms;

// A room node's callback: the lights of the room at the node, then the
// room's mesh through the render context.
void drawRoom(SDisplayListCallbackInfo* info)
{
    const SRoomNodeData* data = (const SRoomNodeData*)info->node->userData;
    gDrawnRooms.push_back(data->room);
    SGen2SimpleLightContext lights;
    lights.setupForNode(*info);
    lights.setRenderState(info->node->centre, false);
    // The lit pass's blend, which the back end draws as the lit blend.
    SRenderContext::selectMultiTextureBlend(info->defaultBlend);
    CMesh* mesh = gRoomMeshes[data->room];
    info->renderMesh(&mesh, &gWallMaterial, 1, nullptr);
}

class SceneGolden : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(startBackend()); }
    void SetUp() override
    {
        unbindRecordingEntries();
        resetBackendScene();
        initTexture(768);
        DynamicString error;
        captureReport([&] { ASSERT_EQ(1, CMini3D::setAcceleration(error)); });
        enableVSync = 0;
        addStockMaterials(disc);
        addBuiltInTextures(disc);
        disc.addFile("art/tiles.tex",
                     textureFileBytes(3, 32, 32, checkerPicture(32, 32, 16, 0xFFE0E0E0, 0xFF909090)));
        CMaterialCache::init();
        CMini3D::cache2DTextures();
        gWallMaterial = new CMaterial;
        static_cast<CMaterialGen2&>(*gWallMaterial) = makeMaterial("tiles.tga");
        gWallMaterial->cacheUngracefully();
        ASSERT_NO_FATAL_FAILURE(buildLitCorridor());
        gDynamicLightQueue->count = 0;
    }
    void TearDown() override
    {
        for (CRenderPart*& m : gRoomMeshes) {
            delete m;
            m = nullptr;
        }
        delete gWallMaterial;
        gPortalSet->unload();
        enableVSync = 1;
        CMini3D::setDefaultMaterialStates();
        CMaterialCache::kill();
        killTexture();
    }

    // The corridor with its walls, holes at its doorways and a light in
    // every room: warm white near, green in the middle, blue far, red beside.
    void buildLitCorridor()
    {
        CSetBuilder builder;
        ASSERT_NO_FATAL_FAILURE(corridorSet(builder));
        typedef CRoomGeometry::SHole H;
        const std::vector<H> holes[4] = {
            {H{3, -3, 3, -4, 3}},
            {H{2, -3, 3, -4, 3}, H{3, -2, 4, -4, 3}, H{1, 20, 25, -4, 3}},
            {H{2, -2, 4, -4, 3}},
            {H{0, 20, 25, -4, 3}},
        };
        struct Light {
            CVector at;
            u32 colour;
        };
        const Light lights[4] = {
            {CVector(-6, 4, 2), 0x00FFE0C0},
            {CVector(-5, 4, 20), 0x0040FF60},
            {CVector(-4, 4, 42), 0x006080FF},
            {CVector(16, 4, 28), 0x00FF4030},
        };
        for (int r = 0; r < 4; r++) {
            CBasicLightInfo l;
            l.setDefaults();
            l.position = lights[r].at;
            l.size = CVector(60, 30, 60);
            l.colour = lights[r].colour;
            l.intensity = 1.2f;
            l.precomputeStuff();
            const int index = builder.addLight(l);
            ASSERT_GE(index, 0);
            builder.room(r).lights.push_back(index);
        }
        ASSERT_NO_FATAL_FAILURE(loadTestSet(builder));
        for (int r = 0; r < 4; r++) {
            CRoom* room = gPortalSet->getRoom(r);
            CRoomGeometry geometry;
            geometry.build(room->box, holes[r]);
            gRoomMeshes[r] = new CRenderPart;
            ASSERT_NO_FATAL_FAILURE(geometry.load(*gRoomMeshes[r], room->box));
        }
        gPortalSet->setAmbientLight(0.12f, 0.12f, 0.14f, 0.0f);
    }

    // One frame from the eye: the main scene's visibility, a node for every
    // room (the trivial reject and the scene's culling decide), each
    // visible node drawn in the lit pass.
    void drawFrame(const CVector& eye, float heading)
    {
        std::unique_ptr<CDisplayList> list(new CDisplayList);
        list->reset();
        list->sceneCount = 1;
        CDisplayListScene& scene = list->scenes[0];
        scene.kind = eSceneMain;
        ASSERT_NO_FATAL_FAILURE(computeVisibilityFrom(scene, eye, heading));
        LevelVisibility::copyToPortalGlobals(scene);
        list->visibleVolume = scene.visibleVolume;
        for (int r = 0; r < gPortalSet->getRoomCount(); r++) {
            const SRoomNodeData data = {r};
            list->addNode(gPortalSet->getRoom(r)->box, drawRoom, eDLNodeHasOpaque, sizeof data, &data);
        }

        CMini3D::beginScene();
        CMini3D::setARGB(0xFF000000u);
        CMini3D::clear(1 | 2 | 16);
        CMini3D::setARGB(0xFFFFFFFFu);
        CMini3D::setCullMode(2);
        CMini3D::setLightEnable(1);
        SDisplayListCallbackInfo info;
        info.reset();
        info.setRenderOptions(list->renderOptions);
        info.renderMode = eRenderModeLitGen2;
        info.displayList = list.get();
        info.scene = &scene;
        info.clipVolume = &list->visibleVolume;
        gDrawnRooms.clear();
        const int savedBlend = CMini3D::mtb;
        for (int i = 0; i < list->nodeCount; i++) {
            CDisplayListNode& node = list->nodes[i];
            if (LevelVisibility::cullNode(scene, node))
                continue;
            info.node = &node;
            node.callback(&info);
        }
        EXPECT_EQ(eMultiTextureBlendLit, CMini3D::mtb);
        CMini3D::setMultiTextureBlend(savedBlend);
        CMini3D::endScene();
        CMini3D::toggle();
    }

    static void expectGolden(const char* name)
    {
        const SGXPicture picture = gxDisplayPicture(nullptr);
        expectGoldenImage(goldenPath(__FILE__, name), name, picture.rgba, picture.width, picture.height, "scene_");
    }

    CScopedDiscRoot disc;
};

TEST_F(SceneGolden, DownTheCorridorThroughTwoDoorways)
{
    ASSERT_NO_FATAL_FAILURE(drawFrame(CVector(0, 0, 0), 0.0f));
    // The side room lies in the view but behind the middle room's wall.
    EXPECT_EQ((std::vector<int>{kRoomNear, kRoomMiddle, kRoomFar}), gDrawnRooms);
    expectGolden("scene_corridor_ahead");
}

TEST_F(SceneGolden, IntoTheSideRoom)
{
    ASSERT_NO_FATAL_FAILURE(drawFrame(CVector(0, 0, 22), 1.5707964f));
    EXPECT_EQ((std::vector<int>{kRoomMiddle, kRoomSide}), gDrawnRooms);
    expectGolden("scene_corridor_side");
}

TEST_F(SceneGolden, AClosedDoorwayHidesTheFarRoom)
{
    SDoorway* d = gPortalSet->getDoorway(kDoorwayMiddleFar);
    d->renderWords[0] = d->renderWords[1] = 2;
    ASSERT_NO_FATAL_FAILURE(drawFrame(CVector(0, 0, 0), 0.0f));
    EXPECT_EQ((std::vector<int>{kRoomNear, kRoomMiddle}), gDrawnRooms);
    expectGolden("scene_corridor_closed");
}

// The corridor as the game draws a level: the rooms' walls are parts of
// the level drawn by its opaque node, a pane of tinted glass in the middle
// room is a transparent part, and the view builds and renders the frame.
TEST_F(SceneGolden, AViewDrawsTheLevelsPassesDownTheCorridor)
{
    disc.addFile("art/glass.tex", textureFileBytes(3, 8, 8, checkerPicture(8, 8, 8, 0x8040A0FF, 0x8040A0FF)));
    CMaterial glass;
    static_cast<CMaterialGen2&>(glass) = makeMaterial("glass.tga", 0, kMaterialAlphaBlend);
    glass.cacheUngracefully();
    CMaterial* materials[2] = {gWallMaterial, &glass};
    ASSERT_TRUE(gPortalSet->setMaterials(materials, 2));

    CRoomGeometry pane;
    const CBoundingBox3D paneBox(CVector(-4, -3, 25), CVector(4, 3, 25.2f));
    pane.buildPane(paneBox);
    CRenderPart glassPart;
    ASSERT_NO_FATAL_FAILURE(pane.load(glassPart, paneBox));
    glassPart.worldBox = paneBox;
    glassPart.renderType = 7;
    glassPart.materialIndex = 1;
    CRenderPart middle[2];
    for (int r = 0; r < 4; r++) {
        CRenderPart& p = *gRoomMeshes[r];
        p.worldBox = gPortalSet->getRoom(r)->box;
        p.renderType = 7;
        p.materialIndex = 0;
        if (r != kRoomMiddle) {
            ASSERT_TRUE(gPortalSet->setRoomRenderParts(r, &p, 1));
            continue;
        }
        // The walls and the glass.
        memcpy((void*)&middle[0], (const void*)&p, sizeof p);
        memcpy((void*)&middle[1], (const void*)&glassPart, sizeof glassPart);
        ASSERT_TRUE(gPortalSet->setRoomRenderParts(r, middle, 2));
    }
    gPortalSet->fogOn = 0;
    gPortalSet->resetLightContexts();

    std::unique_ptr<CDisplayList> list(new CDisplayList);
    CBaseView view;
    view.setWindow(0.0f, 0.0f, 640.0f, 480.0f);
    view.focalLength = 18.0f;
    view.renderOptions.postProcessMainScene = false;
    view.createDisplayList(*list);
    // The level's opaque node and the glass.
    ASSERT_EQ(2, list->nodeCount);
    EXPECT_EQ(u32(0x1025), list->nodes[0].flags & ~u32(eDLNodeNoInstance));
    EXPECT_EQ(&middle[1], list->nodes[1].userData);
    CMini3D::setCullMode(2);
    view.renderDisplayList(*list);
    CMini3D::endScene();
    CMini3D::toggle();
    // The lit pass marks the rooms it drew.
    EXPECT_EQ(3, gPortalSet->getRoom(kRoomNear)->renderCounter);
    EXPECT_EQ(3, gPortalSet->getRoom(kRoomFar)->renderCounter);
    EXPECT_EQ(0, gPortalSet->getRoom(kRoomSide)->renderCounter);
    EXPECT_EQ(kRoomNear, view.cameraRoom);
    expectGolden("scene_view_corridor");
    // The copies own nothing the original parts do not.
    memset((void*)middle, 0, sizeof middle);
    memset((void*)&glassPart, 0, sizeof glassPart);
}

// A cube drawn with the wall material wherever the node stands.
CMesh* gCubeMesh;

void drawCube(SDisplayListCallbackInfo* info)
{
    info->renderMesh(&gCubeMesh, &gWallMaterial, 1, nullptr);
}

// The near room under the moon: a cube standing on its floor casts its node
// shadow on the floor (the level) from the moon, drawn after the main scene.
TEST_F(SceneGolden, TheMoonCastsANodeShadowOnTheFloor)
{
    // The moon's light choice asks the level whether the moon reaches a point.
    initScratchMemory();
    gSpecialTextures.userTextureCount = 1;
    gSpecialTextures.userTextureSize[0][0] = gSpecialTextures.userTextureSize[0][1] = 128;
    CMini3D::createSpecialTextures();
    CMaterial* materials[1] = {gWallMaterial};
    ASSERT_TRUE(gPortalSet->setMaterials(materials, 1));
    for (int r = 0; r < 4; r++) {
        CRenderPart& p = *gRoomMeshes[r];
        p.worldBox = gPortalSet->getRoom(r)->box;
        p.renderType = 7;
        ASSERT_TRUE(gPortalSet->setRoomRenderParts(r, &p, 1));
    }
    gPortalSet->getRoom(kRoomNear)->outdoor = 1;
    gPortalSet->setMoonColor(220, 220, 220);
    gPortalSet->setMoonDir(CVector(0.4f, -1.0f, 0.3f));
    gPortalSet->moonLightsActors = 1;
    gPortalSet->fogOn = 0;
    gPortalSet->resetLightContexts();

    CRoomGeometry cube;
    const CBoundingBox3D cubeBox(CVector(-1.5f, -4.9f, 6), CVector(1.5f, -1.9f, 9));
    cube.buildBox(cubeBox);
    CMesh cubeMesh;
    ASSERT_NO_FATAL_FAILURE(cube.load(cubeMesh, cubeBox));
    gCubeMesh = &cubeMesh;

    std::unique_ptr<CDisplayList> list(new CDisplayList);
    CBaseView view;
    disc.addFile("art/lights/slow_spot_falloff.tex",
                 textureFileBytes(3, 16, 16, checkerPicture(16, 16, 16, 0xFFFFFFFF, 0xFFFFFFFF)));
    CStrList errors, warnings;
    ASSERT_TRUE(view.cache(errors, warnings));
    view.setWindow(0.0f, 0.0f, 640.0f, 480.0f);
    view.focalLength = 18.0f;
    view.position = view.visPos = CVector(0.0f, 0.0f, -2.0f);
    view.renderOptions.postProcessMainScene = false;
    view.createDisplayList(*list);
    ASSERT_TRUE(list->moonVisible);
    CDisplayListNode* caster = list->addNode(cubeBox, drawCube, eDLNodeHasOpaque | eDLNodeCastsShadow, 0, nullptr);
    ASSERT_NE(nullptr, caster);
    CMini3D::setCullMode(2);
    view.renderDisplayList(*list);
    CMini3D::endScene();
    CMini3D::toggle();
    // The shadow scene took the cube and not the level, which the moon
    // does not shadow.
    ASSERT_EQ(2, list->sceneCount);
    ASSERT_EQ(1, list->scenes[1].nodeCount);
    EXPECT_EQ(caster, list->scenes[1].sortedNodes[0].node);
    expectGolden("scene_view_moon_shadow");
    CMini3D::freeSpecialTextures();
    gSpecialTextures.userTextureCount = 0;
    killScratchMemory();
}

}   // namespace
