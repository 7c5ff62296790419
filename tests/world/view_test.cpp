// Views: the order of the scenes, the sort of one scene's nodes, the 2D
// layers, the camera's settings, the moon's shadow scene, the bounded
// tables and their fatal errors, node shadows' fade, post-processing's
// moves and the static opaque meshes' node.
#include <math.h>
#include <string.h>

#include <memory>
#include <iterator>
#include <vector>

#include "core/math/xform.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "render/resources/material.h"
#include "render/resources/mesh.h"
#include "render/resources/model.h"
#include "render/resources/model_display_list.h"
#include "render/scene/post_process_fx.h"
#include "render/scene/static_opaque_mesh.h"
#include "render/scene_fixture.h"
#include "support/scene_level.h"
#include "support/set_builder.h"
#include "world/baseview.h"
#include "world/chunk_list.h"
#include "world/portal_display_list.h"
#include "world/portal_set.h"
#include "world/portbrek.h"

namespace {

// Gives each test a new display list, already reset and with one scene in use, and a view to run
// on it. Tests that need a level load one into the global gPortalSet themselves, and TearDown
// unloads it.
class View : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        list.reset(new CDisplayList);
        list->reset();
        // Many tests fill scenes[0] by hand without calling setupViewSettings, so the count has to
        // say that one scene is in use.
        list->sceneCount = 1;
    }
    void TearDown() override
    {
        // The level set is global and outlives the fixture, so what one test loaded is unloaded
        // here, before the next test can meet it.
        gPortalSet->unload();
        SceneTest::TearDown();
    }

    // A node of half size 0.5 whose nearest face is d ahead of the eye.
    CDisplayListNode* nodeAt(float d, int flags, float bias)
    {
        // The centre lies half a unit beyond the wanted face: for d = 10 the box runs from z = 10
        // to z = 11.
        const CVector c(0.0f, 0.0f, d + 0.5f);
        CDisplayListNode* n = list->addNodeNoTrivialReject(
            CBoundingBox3D(c - CVector(0.5f, 0.5f, 0.5f), c + CVector(0.5f, 0.5f, 0.5f)), drawNothing, flags, 0,
            nullptr);
        n->sortBias = bias;
        return n;
    }

    std::unique_ptr<CDisplayList> list;
    CBaseView view;
};

// With the bias taken off the distance, the opaque nodes count as 5, 10 and 20 and take places 0
// to 2 in that order. The transparent ones count as 20, 15, 10 and 5 and take places 3 to 6, so
// the farthest is drawn first.
TEST_F(View, OpaqueNearToFarThenTransparentFarToNearWithTheBiasAdded)
{
    struct Case {
        float distance;
        int flags;
        float bias;
        int expectedPlace;
    };
    const int O = eDLNodeHasOpaque, T = eDLNodeHasTransparent;
    // A bias of 5 at 10 sorts as 5 without bias; a node with both parts is
    // sorted as a transparent one.
    const Case cases[] = {
        {20, O, 0, 2}, {10, O, 0, 1}, {10, O, 5, 0}, {10, T, 0, 5},
        {20, T, 0, 3}, {10, T, 5, 6}, {15, O | T, 0, 4},
    };
    const int n = (int)(sizeof cases / sizeof cases[0]);
    std::vector<CDisplayListNode*> nodes;
    // The pointers are kept in the order of the cases, so that nodes[i] can be looked for at the
    // place that cases[i] expects.
    for (const Case& c : cases)
        nodes.push_back(nodeAt(c.distance, c.flags, c.bias));
    // This test loads no level, so there are no rooms to cull by.
    list->renderOptions.usePortalVisibility = false;
    CDisplayListScene& scene = list->scenes[0];
    // The sort measures distances from the scene's camera, so the camera must be set before the
    // call.
    scene.setCameraFromMini3D();
    view.cullAndSortOneSceneDisplayList(*list, &scene);
    ASSERT_EQ(n, scene.nodeCount);
    for (int i = 0; i < n; i++)
        EXPECT_EQ(nodes[i], scene.sortedNodes[cases[i].expectedPlace].node) << "case " << i;
}

TEST_F(View, NodesBeyondTheFarClipTieAndACameraInsideABoxIsAtZero)
{
    CDisplayListScene& scene = list->scenes[0];
    scene.setCameraFromMini3D();
    list->renderOptions.usePortalVisibility = false;
    nodeAt(-0.5f, eDLNodeHasOpaque, 0.0f);          // the eye inside its box
    nodeAt(999.5f, eDLNodeHasOpaque, 0.0f);         // far - d below 1
    nodeAt(5000.0f, eDLNodeHasOpaque, 0.0f);
    view.cullAndSortOneSceneDisplayList(*list, &scene);
    ASSERT_EQ(3, scene.nodeCount);
    EXPECT_FLOAT_EQ(-1000.0f, scene.sortedNodes[0].key);
    EXPECT_FLOAT_EQ(-1.0f, scene.sortedNodes[1].key);
    EXPECT_FLOAT_EQ(-1.0f, scene.sortedNodes[2].key);
}

// The main scene stands first in the array but is rendered second. The render list holds pointers
// into list->scenes, so the order is checked by address.
TEST_F(View, ScenesRenderMirrorThenMainThenShadow)
{
    list->sceneCount = 3;
    list->scenes[0].kind = eSceneMain;
    list->scenes[1].kind = eSceneMirror;
    list->scenes[1].mirror = (ISceneMirror*)list.get();   // only its presence is read
    list->scenes[2].kind = eSceneShadow;
    list->scenes[2].light = &list->moonLight;
    view.computeSceneRenderList(*list);
    EXPECT_EQ(&list->scenes[1], list->sceneRenderList[0]);
    EXPECT_EQ(&list->scenes[0], list->sceneRenderList[1]);
    EXPECT_EQ(&list->scenes[2], list->sceneRenderList[2]);
}

// The 2D callback is a plain function and cannot reach a test's locals, so the order of drawing is
// gathered in a global.
std::vector<int> gDrawn2D;

void record2D(SDisplayListCallbackInfo2D* info)
{
    gDrawn2D.push_back(*(const int*)info->node->userData);
}

// Nodes 2 and 4 are on layer 1 and nodes 1 and 3 on layer 2, which gives 2, 4, 1, 3. A sort that
// did not keep equal layers in the order added would break this.
TEST_F(View, TwoDLayersDrawByLayerThenInTheOrderAdded)
{
    const int layers[] = {2, 1, 2, 1};
    for (int i = 0; i < 4; i++) {
        // This local is gone by the time the list is drawn, so the test relies on the node holding
        // its own copy of these bytes.
        const int which = i + 1;
        ASSERT_NE(nullptr, list->addNode2D(record2D, sizeof which, &which, layers[i]));
    }
    // The global may still hold entries from an earlier run, which would be counted in the
    // comparison below.
    gDrawn2D.clear();
    view.renderDisplayList2D(*list);
    EXPECT_EQ((std::vector<int>{2, 4, 1, 3}), gDrawn2D);
}

// The level's diagonal is held between 2048 and 30000. Fog can then only bring the clip nearer,
// and only when its maximum is full: an end of 800 counts with a maximum of 1.0 but not with 0.9,
// and an end of 9000 leaves 5000 alone. The result of 800 shows that the lower bound of 2048 does
// not apply to the fog.
TEST_F(View, FarClipFromTheLevelAndItsFog)
{
    struct Case {
        float diagonal;
        bool fog;
        float fogEnd, fogMax;
        float expected;
    };
    const Case cases[] = {
        {500, false, 0, 0, 2048},    {50000, false, 0, 0, 30000}, {5000, false, 0, 0, 5000},
        {5000, true, 800, 1.0f, 800}, {5000, true, 800, 0.9f, 5000}, {5000, true, 9000, 1.0f, 5000},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.expected, getViewFarClip(c.diagonal, c.fog, c.fogEnd, c.fogMax)) << c.diagonal;
}

TEST_F(View, CameraSettingsAndLetterbox)
{
    // A fatal failure inside a helper only returns from the helper, so the macro is needed to stop
    // the test itself when the level could not be built.
    ASSERT_NO_FATAL_FAILURE(buildCorridorLevel());
    // With fog on, the far clip could come from the fog's end instead of from the level's size.
    gPortalSet->fogOn = 0;
    view.setWindow(0.0f, 0.0f, 640.0f, 480.0f);
    view.setupViewSettings(*list);
    EXPECT_NEAR(28.0f / 18.0f, CMini3D::zoomX, 1e-5f);
    EXPECT_EQ(&view, list->view);
    EXPECT_EQ(1, list->sceneCount);
    EXPECT_FLOAT_EQ(0.25f, CMini3D::nearClip);
    EXPECT_FLOAT_EQ(2048.0f, CMini3D::farClip);   // the corridor's diagonal is far less
    // Two borders of 60 leave 480 - 120 = 360 lines, which is 16:9 for a width of 640. A window of
    // 300 lines is already wider than that, and the result then is 0 rather than a negative
    // border.
    EXPECT_EQ(60, view.getLetterboxBorderThickness());
    view.setWindow(0.0f, 0.0f, 640.0f, 300.0f);
    EXPECT_EQ(0, view.getLetterboxBorderThickness());
}

// setupShadowMapScenes appends the shadow scene and ties it to the moon's light, and
// computeShadowSceneVisibility then fills its room list. Both names in the cases must lead to the
// same single room, 9.
TEST_F(View, TheMoonsShadowSceneKeepsOnlyOutdoorRooms)
{
    struct Case {
        const char* setName;   // the level that floods its shadow scene through doorways, or not
        const char* floodName;
    };
    const Case cases[] = {{"test", "library1a"}, {"test", "TEST"}};
    for (const Case& c : cases) {
        // Ten rooms; only 4, 7 and 9 have a place in the level, so only they
        // are seen; 9 alone is outdoors.
        CSetBuilder builder;
        for (int r = 0; r < 10; r++) {
            CBoundingBox3D box;
            // Rooms that keep this empty box have no place in the level. The others get boxes 10
            // units wide, such as 40 to 50 on x for room 4.
            box.empty();
            if (r == 4 || r == 7 || r == 9)
                box = CBoundingBox3D(CVector(r * 10.0f, 0, 0), CVector(r * 10.0f + 10.0f, 10, 10));
            char name[8];
            snprintf(name, sizeof name, "R%d", r);
            // The returned index must equal r, because the rooms are later addressed by these
            // numbers.
            ASSERT_EQ(r, builder.addRoom(name, box));
            builder.room(r).outdoor = r == 9;
        }
        // The visibility data is built from the finished rooms, so this comes after the loop and
        // before the set is loaded.
        ASSERT_TRUE(builder.buildPvsFromLinks());
        ASSERT_NO_FATAL_FAILURE(loadTestSet(builder));
        strcpy(gPortalSet->portalShadowSetName, c.floodName);
        // Each pass appends a shadow scene, so without this reset the second case would start with
        // the first one's scene still in the list.
        list->reset();
        list->sceneCount = 1;
        view.setupShadowMapScenes(*list);
        ASSERT_EQ(2, list->sceneCount);
        CDisplayListScene& shadow = list->scenes[1];
        EXPECT_EQ(eSceneShadow, shadow.kind);
        EXPECT_EQ(&list->moonLight, shadow.light);
        view.computeShadowSceneVisibility(*list);
        ASSERT_EQ(1, shadow.visibleRoomCount) << c.floodName;
        EXPECT_EQ(9, shadow.visibleRoomList[0]);
    }
}

// With sceneCount at the limit there is no slot for a shadow scene, and the setup ends the program
// instead of returning an error. The death test runs the call in a child process, so this process
// carries on.
TEST_F(View, NoFourthScene)
{
    list->sceneCount = CDisplayList::kMaxScenes;
    EXPECT_DEATH(view.setupShadowMapScenes(*list), "No free display list scene");
}

// A part takes a record from the pool the first time a light context is applied to it and keeps
// that record on later calls. Running out is fatal, and initScene gives everything back.
TEST_F(View, TheLightContextPoolHoldsAThousandAndTwentyFourParts)
{
    ASSERT_NO_FATAL_FAILURE(buildCorridorLevel());
    CRenderPart parts[2];
    for (CRenderPart& p : parts)
        p.worldBox = CBoundingBox3D(CVector(-1, -1, 0), CVector(1, 1, 2));
    // The room refers to this very array: initScene at the end clears lightContext in these
    // objects, not in copies of them.
    ASSERT_TRUE(gPortalSet->setRoomRenderParts(kRoomNear, parts, 2));
    SDisplayListCallbackInfo info;
    info.reset();
    info.displayList = list.get();
    // Setting the counter to one below the limit saves filling the pool with 1023 real parts.
    gPortalSet->usedLightContexts = kMaxPortalLightContexts - 1;
    gPortalSet->applyPartLightContext(&parts[0], &info);   // the 1024th
    EXPECT_NE(nullptr, parts[0].lightContext);
    EXPECT_EQ(kMaxPortalLightContexts, gPortalSet->usedLightContexts);
    gPortalSet->applyPartLightContext(&parts[0], &info);   // kept: no new record
    EXPECT_EQ(kMaxPortalLightContexts, gPortalSet->usedLightContexts);
    // parts[1] has no record yet and needs one more than the pool holds. The call dies in a child
    // process, so the pool here is still exactly full afterwards.
    EXPECT_DEATH(gPortalSet->applyPartLightContext(&parts[1], &info),
                 "Need to add and increase MAX_PORTAL_GEN2_LIGHT_CONTEXTS in your global!");
    // Preparing the scene again frees the pool and every part's choice.
    DynamicString error;
    ASSERT_TRUE(gPortalSet->initScene(error));
    EXPECT_EQ(0, gPortalSet->usedLightContexts);
    EXPECT_EQ(nullptr, parts[0].lightContext);
}

TEST_F(View, LightingClassesOfLevelParts)
{
    struct Case {
        int renderType;
        bool fixed;
        int generation;
        int expected;
    };
    const int N = kLightingClassNone;
    // Each row gives the render type, fixed lighting, the generation and the expected class. Type
    // 1 has a class in generation 2 but none in generation 1, while type 3 keeps class 2 in both.
    // Type 5 normally has no class, yet gets 0 with fixed lighting.
    const Case cases[] = {
        {1, false, 2, 1}, {6, false, 2, 1}, {2, false, 2, 2}, {4, false, 2, 2}, {8, false, 2, 2},
        {7, false, 2, 0}, {3, false, 2, 2}, {5, false, 2, N}, {0, false, 2, N}, {1, false, 1, N},
        {3, false, 1, 2}, {5, true, 2, 0},
    };
    for (const Case& c : cases) {
        CRenderPart p;
        p.renderType = c.renderType;
        SRenderOptions o;
        o.setDefaults();
        o.fixedLighting = c.fixed;
        o.lightingGeneration = c.generation;
        EXPECT_EQ(c.expected, getRenderPartLightingClass(p, o)) << c.renderType << " " << c.generation;
    }
}

// The values fit 76.5 * (1 - d / 50) cut to a whole number: d = 25 gives 38.25 and so 38, and d =
// -1 gives 78.03 and so 78. Grey 0 at d = 50 is still a result, whereas -1 means no shadow.
TEST(NodeShadow, FadesOutOverFiftyUnitsBeyondTheRadius)
{
    struct Case {
        float distanceBeyondRadius;
        int grey;
    };
    // A radius-1 caster at 51 units is 50 beyond its radius: grey 0; at 52
    // none. Inside the radius the fade exceeds 1.
    const Case cases[] = {{50.0f, 0}, {51.0f, -1}, {0.0f, 76}, {25.0f, 38}, {-1.0f, 78}};
    for (const Case& c : cases)
        EXPECT_EQ(c.grey, CBaseView::getNodeShadowGrey(c.distanceBeyondRadius)) << c.distanceBeyondRadius;
}

TEST_F(View, ACasterTooFarFromTheEyeGetsNoShadow)
{
    list->sceneCount = 1;
    list->scenes[0].setCameraFromMini3D();
    // The half size 0.57735 is 1 / sqrt(3), which makes the box's half diagonal, and so the node's
    // radius, 1. At 52 units the caster is 51 beyond its radius, one unit past the end of the
    // fade.
    const CVector c(0.0f, 0.0f, 52.0f);
    CDisplayListNode* n = list->addNodeNoTrivialReject(
        CBoundingBox3D(c - CVector(0.57735f, 0.57735f, 0.57735f), c + CVector(0.57735f, 0.57735f, 0.57735f)),
        drawNothing, eDLNodeHasOpaque | eDLNodeCastsShadow, 0, nullptr);
    ASSERT_NEAR(1.0f, n->radius, 1e-4f);
    n->origin = c;   // the caster stands at its centre
    SDisplayListCallbackInfo info;
    info.reset();
    info.node = n;
    info.displayList = list.get();
    CBasicLightInfo light;
    light.setDefaults();
    EXPECT_FALSE(view.beginRenderNodeShadowGen2(&light, info, &list->scenes[0]));
}

// The move from 0.9 to 0.5 covers 0.4 in one second, so a step of 0.25 s takes off 0.1. After the
// third step the full second has passed, and the fourth must not carry the value below 0.5.
TEST(PostProcess, ExposureMovesOverOneSecond)
{
    // The effect's state is static and shared by the tests, so each one starts from the defaults.
    CPostProcessFx::reset();
    EXPECT_FLOAT_EQ(0.9f, CPostProcessFx::exposure);
    CPostProcessFx::setExposure(0.5f);
    struct Step {
        float dt;
        float exposure;
    };
    const Step steps[] = {{0.25f, 0.8f}, {0.25f, 0.7f}, {0.5f, 0.5f}, {0.25f, 0.5f}};
    for (const Step& s : steps) {
        CPostProcessFx::process(s.dt);
        EXPECT_NEAR(s.exposure, CPostProcessFx::exposure, 1e-6f);
    }
    EXPECT_FLOAT_EQ(0.5f, CPostProcessFx::lastExposure);
}

// Contrast is clamped to 0 to 2 and brightness to at most 1, but a bright threshold of 0 is
// refused instead of clamped.
TEST(PostProcess, SettersClampAndRefuse)
{
    CPostProcessFx::reset();
    CPostProcessFx::setContrast(3.0f);
    EXPECT_FLOAT_EQ(2.0f, CPostProcessFx::desiredContrast);
    CPostProcessFx::setContrast(-1.0f);
    EXPECT_FLOAT_EQ(0.0f, CPostProcessFx::desiredContrast);
    CPostProcessFx::setBrightness(5.0f);
    EXPECT_FLOAT_EQ(1.0f, CPostProcessFx::desiredBrightness);
    EXPECT_FALSE(CPostProcessFx::setBrightThreshold(0.0f));
    EXPECT_TRUE(CPostProcessFx::setBrightThreshold(0.001f));
    struct Case {
        int start, step, opacity;
        bool accepted;
    };
    // The start must be at least 1, the step from 1 to 500, and the opacity not negative. The rows
    // stand on either side of these limits.
    const Case cases[] = {{1, 500, 0, true}, {1, 501, 0, false}, {1, 0, 0, false},
                          {0, 1, 0, false},  {1, 1, -1, false},  {1, 1, 255, true}};
    // The depth of field setter returns a null pointer when it accepts the values and a non-null
    // one when it refuses them.
    for (const Case& c : cases)
        EXPECT_EQ(c.accepted, CPostProcessFx::setDOFSettingsGen2(c.start, c.step, c.opacity) == nullptr)
            << c.start << " " << c.step << " " << c.opacity;
}

// An empty mesh list adds no node at all. Otherwise all entries share one node, even when their
// materials differ.
TEST_F(View, StaticOpaqueMeshesBecomeOneNode)
{
    CStaticOpaqueMeshList& meshes = *gStaticOpaqueMeshList;
    meshes.reset();
    meshes.addToDisplayList(*list);
    EXPECT_EQ(0, list->nodeCount);
    CMaterial a, b;
    CMesh m[3];
    CXForm x;
    x.identity();
    ASSERT_TRUE(meshes.add(&m[0], &a, x));
    ASSERT_TRUE(meshes.add(&m[1], &b, x));
    ASSERT_TRUE(meshes.add(&m[2], &a, x));
    meshes.addToDisplayList(*list);
    ASSERT_EQ(1, list->nodeCount);
    // The list's instance depth is back at zero, so whatever was pushed while adding the node has
    // been popped.
    EXPECT_EQ(0, list->instanceDepth);
    // Only the low eight bits are compared, so flags above them do not affect the check.
    EXPECT_EQ(u32(eDLNodeHasOpaque | eDLNodeCastsShadow), list->nodes[0].flags & 0xFF);
    // The node's user data begins with the number of entries as an int.
    const int* block = (const int*)list->nodes[0].userData;
    EXPECT_EQ(3, block[0]);
    // Three entries are already in, so starting at 3 fills the list to exactly kMaxEntries. The
    // next add must return false.
    for (int i = 3; i < CStaticOpaqueMeshList::kMaxEntries; i++)
        ASSERT_TRUE(meshes.add(&m[0], &a, x));
    EXPECT_FALSE(meshes.add(&m[0], &a, x));
    // The list is global and was given the addresses of this test's meshes and materials, so it is
    // emptied before they go out of scope.
    meshes.reset();
}

}   // namespace

namespace {

// Adds a corridor level to the fixture, with three parts in each of its four rooms: part 0 uses
// the opaque wall, part 1 the blended glass and part 2 the vertex-alpha tint. A part's number is
// therefore also its material index. Materials and parts are members, so they are still alive when
// TearDown unloads the level.
class LevelNodes : public View {
protected:
    void SetUp() override
    {
        View::SetUp();
        ASSERT_NO_FATAL_FAILURE(buildCorridorLevel());
        glass.alphaMode = kMaterialAlphaBlend;
        tinted.flags = kMaterialVertexAlpha;
        materials[0] = &wall;
        materials[1] = &glass;
        materials[2] = &tinted;
        ASSERT_TRUE(gPortalSet->setMaterials(materials, 3));
        for (int r = 0; r < 4; r++) {
            const CBoundingBox3D& box = gPortalSet->getRoom(r)->box;
            for (int j = 0; j < 3; j++) {
                CRenderPart& p = parts[r][j];
                // Each part fills its whole room, so expected sizes and biases can be worked out
                // from the room's box.
                p.box = p.worldBox = box;
                p.materialIndex = (u16)j;
            }
            ASSERT_TRUE(gPortalSet->setRoomRenderParts(r, parts[r], 3));
        }
    }
    // Counts the room's nodes by the callback and the part behind them. The type of userData
    // depends on the callback, so the callback must be tested before the cast. The tests do not
    // set roomIndex themselves; it has to be filled in when the parts are handed to the room.
    int countTransparentNodes(int room) const
    {
        int n = 0;
        for (int i = 0; i < list->nodeCount; i++)
            if (list->nodes[i].callback == CPortalSet::transparentDisplayListCallback &&
                ((CRenderPart*)list->nodes[i].userData)->roomIndex == room)
                n++;
        return n;
    }

    CMaterial wall, glass, tinted;
    CMaterial* materials[3];
    CRenderPart parts[4][3];
};

// A room adds its transparent parts only if the main or the mirror camera sees it; being seen by a
// shadow scene alone is not enough. The total is one opaque node for the whole level, two parts in
// the near room and one in the far room, so 4.
TEST_F(LevelNodes, OneOpaqueNodeAndTheTransparentPartsOfRoomsSeenByACamera)
{
    list->roomVisibility[kRoomNear] = CDisplayList::kRoomSeenMain;
    list->roomVisibility[kRoomMiddle] = CDisplayList::kRoomSeenShadow;   // a light's camera only
    list->roomVisibility[kRoomFar] = CDisplayList::kRoomSeenMirror | CDisplayList::kRoomSeenShadow;
    parts[kRoomFar][2].flags = CRenderPart::kFlagHidden;
    gPortalSet->addToDisplayList(*list);
    ASSERT_GE(list->nodeCount, 1);
    EXPECT_EQ(gSetNode, &list->nodes[0]);
    EXPECT_EQ(CPortalSet::opaqueDisplayListCallback, list->nodes[0].callback);
    // A positive bias makes a node sort as nearer, so this large negative one makes the level's
    // opaque geometry sort as very far, behind other opaque nodes.
    EXPECT_FLOAT_EQ(-10000.0f, list->nodes[0].sortBias);
    struct Case {
        int room, transparentNodes;
    };
    // Blended and vertex-alpha parts are transparent; a hidden one adds none.
    const Case cases[] = {{kRoomNear, 2}, {kRoomMiddle, 0}, {kRoomFar, 1}, {kRoomSide, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.transparentNodes, countTransparentNodes(c.room)) << c.room;
    EXPECT_EQ(4, list->nodeCount);
    const CBoundingBox3D& near = gPortalSet->getRoom(kRoomNear)->box;
    // The transparent part is pushed back by half the diagonal of its box, so it sorts as farther
    // than its nearest face.
    EXPECT_FLOAT_EQ(-0.5f * (near.max - near.min).length(), list->nodes[1].sortBias);
    EXPECT_EQ(0, list->instanceDepth);
}

// A broken model's pieces are drawn by the level where they fly: one node a
// piece of a drawn part, its part's centre on the piece's place; a piece of
// a part the model does not draw adds none.
TEST_F(LevelNodes, TheFlyingPiecesOfABrokenModelAreDrawnWhereTheyAre)
{
    // The chunk manager must be running before any piece is added, and is shut down only after the
    // pieces are gone.
    CChunkManager::init();
    gPortalSet->resetChunks();
    CModel model;
    model.allocMemory(2, 0, 0, 1, 1, 0);
    model.materialPal[0] = &wall;
    model.parts[0].mesh->box = CBoundingBox3D(CVector(1, 2, 3), CVector(2, 4, 5));
    model.parts[1].mesh->box = CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1));
    {
        // The inner scope destroys the piece list before the chunks are reset and the manager is
        // killed.
        CChunkList pieces;
        pieces.setup(&model);
        const CVector at = gPortalSet->getRoom(kRoomNear)->box.center();
        ASSERT_TRUE(pieces.addChunk(0, at, CEulerAngles(0, 0, 0), CVector(0, 0, 0), 5.0f));
        // The piece with index 7 is accepted here and is left out only when the nodes are made.
        ASSERT_TRUE(pieces.addChunk(7, at, CEulerAngles(0, 0, 0), CVector(0, 0, 0), 5.0f));
        list->roomVisibility[kRoomNear] = CDisplayList::kRoomSeenMain;
        gPortalSet->addToDisplayList(*list);
        // The level adds its own nodes to the same list, so the pieces' nodes are picked out by
        // their callback.
        std::vector<const CDisplayListNode*> drawn;
        for (int i = 0; i < list->nodeCount; i++)
            if (list->nodes[i].callback == SModelDisplayListData::displayListCallback)
                drawn.push_back(&list->nodes[i]);
        ASSERT_EQ(drawn.size(), 1u);
        const SModelDisplayListData* data = (const SModelDisplayListData*)drawn[0]->userData;
        ASSERT_EQ(data->count, 1);
        EXPECT_EQ(data->parts[0].mesh, model.parts[0].mesh);
        EXPECT_EQ(data->materials[0], &wall);
        // The box from (1, 2, 3) to (2, 4, 5) has its centre at (1.5, 3, 4), and the part's
        // transform must bring that point to zero. The place in the level is held by the node's
        // origin, checked below.
        const CVector partCentre = CVector(1.5f, 3, 4) * data->parts[0].transform;
        EXPECT_NEAR(partCentre.length(), 0.0f, 1e-5f) << "the part is centred on the piece";
        EXPECT_NEAR((drawn[0]->origin - at).length(), 0.0f, 1e-4f);
        EXPECT_EQ(list->instanceDepth, 0);
    }
    gPortalSet->resetChunks();
    CChunkManager::kill();
    // The fixture's material is not the material cache's: the model must not
    // give it back there.
    model.materialPal[0] = nullptr;
}

// The near room is marked as seen, so in the normal mode this call would add nodes. Here even the
// level's single opaque node is left out.
TEST_F(LevelNodes, CollisionGeometryModeOneAddsNoGeometryNodes)
{
    list->roomVisibility[kRoomNear] = CDisplayList::kRoomSeenMain;
    list->renderOptions.collisionGeometryMode = 1;
    gPortalSet->addToDisplayList(*list);
    EXPECT_EQ(0, list->nodeCount);
}

}   // namespace

namespace {

// The first light is listed by three visible rooms but must become active once only. The second
// counts through the far room alone, the third is listed only by the unseen side room, and the
// fourth is switched off. That leaves two, in the order they were added.
TEST_F(View, VisibleLightsComeFromTheRoomsTheCameraSees)
{
    CSetBuilder builder;
    ASSERT_NO_FATAL_FAILURE(corridorSet(builder));
    struct Light {
        CVector at;
        std::vector<int> rooms;   // that list it
        bool on;
        bool expected;
    };
    // From the origin the near, middle and far rooms are seen; the side
    // room is not, nor is it next to one (its neighbour list is empty).
    const Light lights[] = {
        {CVector(0, 0, 5), {kRoomNear, kRoomMiddle, kRoomFar}, true, true},
        {CVector(0, 0, 40), {kRoomFar}, true, true},
        {CVector(20, 0, 25), {kRoomSide}, true, false},
        {CVector(0, 0, 25), {kRoomMiddle}, false, false},
    };
    std::vector<CVector> expected;
    for (const Light& l : lights) {
        CBasicLightInfo info;
        info.setDefaults();
        info.position = l.at;
        info.size = CVector(4, 4, 4);
        info.noShadows = true;
        // This derives further values from the fields above, so it must follow the last change to
        // them.
        info.precomputeStuff();
        const int index = builder.addLight(info);
        ASSERT_GE(index, 0);
        for (int r : l.rooms)
            builder.room(r).lights.push_back(index);
        if (l.expected)
            expected.push_back(l.at);
    }
    ASSERT_NO_FATAL_FAILURE(loadTestSet(builder));
    gPortalSet->fogOn = 0;
    // The switch is set on the loaded level's own lights, whose indices follow the order in which
    // the builder received them.
    for (size_t i = 0; i < std::size(lights); i++)
        gPortalSet->getPortalLight((int)i)->on = lights[i].on;
    view.setWindow(0.0f, 0.0f, 640.0f, 480.0f);
    view.focalLength = 18.0f;
    list->reset();
    // The view settings set up the main scene and its camera, which the visibility pass then works
    // from, so the two calls cannot change places.
    view.setupViewSettings(*list);
    view.computeVisibility(*list);
    ASSERT_EQ((int)expected.size(), list->activeLightCount);
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(expected[i], list->activeLights[i].position) << i;
    // The shadow scene follows the main one, and the rooms it sees are marked.
    EXPECT_EQ(2, list->sceneCount);
    // The comparison is exact, so the far room must carry neither the mirror's nor the shadow's
    // bit.
    EXPECT_EQ(CDisplayList::kRoomSeenMain, list->roomVisibility[kRoomFar]);
    EXPECT_EQ(0, list->roomVisibility[kRoomSide]);
}

}   // namespace

namespace {

// The visible room asks for a sky, but the level's sky box is empty, so the colour has to come
// from a clear. The clears are compared in order as well as by mask.
TEST_F(View, TheFrameClearWithoutASky)
{
    ASSERT_NO_FATAL_FAILURE(buildCorridorLevel());
    CDisplayListScene& scene = list->scenes[0];
    scene.visibleRoomCount = 1;
    scene.visibleRoomList[0] = kRoomMiddle;
    gPortalSet->getRoom(kRoomMiddle)->sky = 1;   // the level's sky box is empty
    SDisplayListCallbackInfo info;
    info.reset();
    info.scene = &scene;
    info.displayList = list.get();
    bindRecordingEntries(recordingEntries(), 1);
    struct Case {
        int fog, wireframe;
        std::vector<std::string> clears;
    };
    const Case cases[] = {
        {0, 0, {"clear(2)", "clear(25)"}},    // depth, then colour to transparent black
        {1, 0, {"clear(2)", "clear(41)"}},    // depth, then colour to the fog's
        {0, 1, {"clear(41)", "clear(25)"}},   // wireframe: the fog colour first
    };
    for (const Case& c : cases) {
        gPortalSet->fogOn = gPortalSet->fogAllowed = c.fog;
        gPortalSet->wireframe = c.wireframe;
        // Throws away what was recorded before this case, so that only the calls of
        // clearDisplayList are read below.
        takeRecordedCalls();
        gPortalSet->clearDisplayList(&info, true);
        std::vector<std::string> clears;
        // Each clear is cut at its first comma and closed again, so only the mask is compared and
        // the colour and depth values are ignored.
        for (const std::string& call : takeRecordedCalls())
            if (call.compare(0, 6, "clear(") == 0)
                clears.push_back(call.substr(0, call.find(',')) + ")");
        EXPECT_EQ(c.clears, clears) << c.fog << c.wireframe;
    }
    // The level's wireframe switch is still on after the last case and is turned off again.
    gPortalSet->wireframe = 0;
}

}   // namespace

namespace {

int gPacketsDrawn;

// Replaces the function that draws packets and adds up the counts, since one pass may hand over
// its packets in several calls.
void countPackets(CRenderPacket* const*, int count)
{
    gPacketsDrawn += count;
}

TEST_F(LevelNodes, TheOpaqueNodeDrawsInItsPassesOnly)
{
    for (CRenderPart (&room)[3] : parts)
        for (CRenderPart& p : room)
            p.renderType = 2;   // vertex-lit: batched
    wall.cachedMarker = 1;
    CDisplayListScene& scene = list->scenes[0];
    scene.visibleRoomCount = 1;
    scene.visibleRoomList[0] = kRoomNear;
    SDisplayListCallbackInfo info;
    info.reset();
    info.displayList = list.get();
    info.scene = &scene;
    info.clipVolume = nullptr;
    // The drawing function is a global pointer, so it is saved here and put back at the end. The
    // checks in between use EXPECT, which does not leave the test early.
    void (*saved)(CRenderPacket* const*, int) = gRenderPacketListFunction;
    gRenderPacketListFunction = countPackets;
    struct Case {
        int mode;
        int generation;
        int packets;
    };
    // The lit pass draws the opaque wall only; the cheap-shadow and depth
    // passes every part of alpha mode 0, the vertex-alpha one too; the raw
    // pass every part whatever its material; the other modes nothing.
    const Case cases[] = {
        {0, 2, 1}, {3, 2, 1}, {3, 1, 0}, {11, 2, 3}, {14, 2, 2}, {15, 2, 2}, {8, 2, 2},
        {1, 2, 0}, {2, 2, 0}, {5, 2, 0}, {6, 2, 0}, {7, 2, 0}, {10, 2, 0}, {12, 2, 0}, {13, 2, 0}, {16, 2, 0},
    };
    // Only the near room is visible, so at most its three parts can be drawn. Mode 3 depends on
    // the generation: it draws the wall in generation 2 and nothing in generation 1.
    for (const Case& c : cases) {
        info.renderMode = (ERenderMode)c.mode;
        list->renderOptions.lightingGeneration = c.generation;
        gPacketsDrawn = 0;
        CPortalSet::opaqueDisplayListCallback(&info);
        EXPECT_EQ(c.packets, gPacketsDrawn) << "mode " << c.mode << " generation " << c.generation;
    }
    gRenderPacketListFunction = saved;
}

}   // namespace
