// Mirrors: which gizmo gets the frame's reflection scene and how its camera
// is made, how gizmos join and leave the manager, the render texture the
// reflections share, and what a mirror draws in each scene.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "actors/mirror.h"
#include "actors/waypoint.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "platform/gx/render_texture_sizes.h"
#include "render/resources/mini3d.h"
#include "render/resources/model.h"
#include "render/resources/renderpacket.h"
#include "world/baseview.h"
#include "render/scene/display_list.h"
#include "render/scene/render_context.h"
#include "support/model_support.h"
#include "support/set_builder.h"
#include "world/portal_set.h"

namespace {

const float kDegrees = 3.1415927f / 180.0f;

CMatrix turned(float pitch, float heading)
{
    CMatrix m;
    m.genMatrix(CEulerAngles(pitch * kDegrees, heading * kDegrees, 0.0f));
    return m;
}

void expectVector(const CVector& expected, const CVector& v, float tolerance, const char* what)
{
    EXPECT_NEAR(expected.x, v.x, tolerance) << what;
    EXPECT_NEAR(expected.y, v.y, tolerance) << what;
    EXPECT_NEAR(expected.z, v.z, tolerance) << what;
}

// A room 20 ft square and 10 ft high, its floor at 0; the manager with
// render texture 0 claimed; a 640 x 480 view with a 28 mm lens whose main
// scene rejects nothing.
class MirrorScenes : public testing::Test {
protected:
    void SetUp() override
    {
        CSetBuilder builder;
        ASSERT_EQ(0, builder.addRoom("Room", CBoundingBox3D(CVector(-10, 0, -10), CVector(10, 10, 10))));
        ASSERT_TRUE(builder.buildPvsFromLinks());
        DynamicString error;
        ASSERT_TRUE(builder.load(error)) << (const char*)error;
        gMirrorGizmoManager->reset();
        gSpecialTextures.userTextureCount = 0;
        gMirrorGizmoManager->setupSpecialTextures();
        list.reset(new CDisplayList);
        list->reset();
        list->sceneCount = 1;
        list->view = &view;
        const float k = 1000.0f;
        list->scenes[0].frustumVolume.setToBox(CBoundingBox3D(CVector(-k, -k, -k), CVector(k, k, k)));
        view.setWindow(0.0f, 0.0f, 640.0f, 480.0f);
        view.focalLength = 28.0f;
    }
    void TearDown() override
    {
        gizmos.clear();
        gMirrorGizmoManager->reset();
        gSpecialTextures.userTextureCount = 0;
        gPortalSet->unload();
    }

    // A gizmo at p whose plane faces along the angles (degrees), used by a
    // mirror.
    CMirrorGizmo* addGizmo(const CVector& p, float pitch, float heading)
    {
        gizmos.push_back(std::make_unique<CMirrorGizmo>());
        CMirrorGizmo* g = gizmos.back().get();
        const CMatrix m = turned(pitch, heading);
        g->setPos(&p, &m);
        DynamicString error;
        CStrList warnings;
        EXPECT_TRUE(g->setup(error, warnings)) << (const char*)error;
        g->addActorReference(&user);
        return g;
    }
    void look(const CVector& eye, float pitch, float heading)
    {
        view.position = eye;
        view.angles = CEulerAngles(pitch * kDegrees, heading * kDegrees, 0.0f);
    }
    int addScenes()
    {
        list->sceneCount = 1;
        return gMirrorGizmoManager->addScenesToDisplayList(*list);
    }

    CBaseView view;
    std::unique_ptr<CDisplayList> list;
    std::vector<std::unique_ptr<CMirrorGizmo>> gizmos;
    CWayPoint user;
};

// The far wall's mirror faces back into the room (heading 180: its normal
// is -z); each case looks from one place.
TEST_F(MirrorScenes, AGizmoGetsASceneOnlyWhenSeenFromItsSideAndNotAlongItsNormal)
{
    struct SCase {
        const char* what;
        CVector at;
        float pitch, heading;   // the gizmo's
        CVector eye;
        float eyeHeading;
        bool scene;
    } const cases[] = {
        { "looked at from the room", CVector(0, 5, 9.9f), 0, 180, CVector(0, 5, 0), 0, true },
        { "looked at sideways", CVector(0, 5, 9.9f), 0, 180, CVector(0, 5, 0), 45, true },
        { "the eye in its plane", CVector(0, 5, 9.9f), 0, 180, CVector(3, 5, 9.9f), 0, false },
        { "the eye behind it", CVector(0, 5, 9.9f), 0, 180, CVector(0, 5, 12), 180, false },
        { "looking along its normal", CVector(0, 5, 9.9f), 0, 180, CVector(0, 5, 0), 180, false },
        // The normal (sin 45, 0, cos 45) and the view along +z: n . F is
        // cos(0.7853982) exactly, which is not below it.
        { "exactly 45 degrees off its normal", CVector(0, 5, -5), 0, 45, CVector(5, 5, 0), 0, false },
        { "46 degrees off its normal", CVector(0, 5, -5), 0, 46, CVector(5, 5, 0), 0, true },
    };
    for (const SCase& c : cases) {
        gizmos.clear();
        CMirrorGizmo* g = addGizmo(c.at, c.pitch, c.heading);
        if (c.heading == 45) {
            ASSERT_EQ(0.70710677f, g->getDirMat().getBodyZAxisInInertialSpace().z);
        }
        look(c.eye, 0, c.eyeHeading);
        EXPECT_EQ(c.scene ? 1 : 0, addScenes()) << c.what;
        EXPECT_EQ(c.scene ? 2 : 1, list->sceneCount) << c.what;
        EXPECT_EQ(c.scene ? 0 : -1, g->getTextureIndex()) << c.what;
    }
}

TEST_F(MirrorScenes, OfTwoVisibleGizmosTheNearerGetsTheOnlyScene)
{
    CMirrorGizmo* far = addGizmo(CVector(0, 5, 9.9f), 0, 180);
    CMirrorGizmo* side = addGizmo(CVector(-9.9f, 5, 0), 0, 90);
    const struct {
        CVector eye;
        CMirrorGizmo* nearer;
        CMirrorGizmo* other;
    } cases[] = {
        { CVector(0, 5, 5), far, side },     // 4.9 ft from the far one, 11.1 from the side one
        { CVector(-5, 5, -5), side, far },   // 7 ft from the side one, 15.7 from the far one
    };
    for (const auto& c : cases) {
        look(c.eye, 0, 0);
        ASSERT_EQ(1, addScenes());
        EXPECT_EQ(2, gMirrorGizmoManager->getRegisteredCount());
        EXPECT_EQ(1, gMirrorGizmoManager->getActiveCount());
        EXPECT_EQ(c.nearer, list->scenes[1].mirror);
        EXPECT_EQ(eSceneMirror, list->scenes[1].kind);
        EXPECT_EQ(0, c.nearer->getTextureIndex());
        EXPECT_EQ(-1, c.other->getTextureIndex()) << "its mirrors show black";
    }
    // The sort of the active list: nearer first, equal distances equal.
    struct SActive {
        CMirrorGizmo* gizmo;
        float distanceSquared;
    } a = { far, 4.0f }, b = { side, 9.0f }, c = { side, 4.0f };
    EXPECT_EQ(-1, CMirrorGizmoManager::activeGizmoDistCmpFunc(&a, &b));
    EXPECT_EQ(1, CMirrorGizmoManager::activeGizmoDistCmpFunc(&b, &a));
    EXPECT_EQ(0, CMirrorGizmoManager::activeGizmoDistCmpFunc(&a, &c));
}

// The camera 2, 3, -4 looking 30 degrees right and 10 down at the far
// wall's mirror (the plane z = 9.9, normal -z): the reflected eye is
// 2 x 13.9 further along z, the reflected forward has its z turned round,
// and the basis is built from it level.
TEST_F(MirrorScenes, TheSceneLooksFromTheReflectedEyeThroughTheMirror)
{
    CMirrorGizmo* g = addGizmo(CVector(0, 5, 9.9f), 0, 180);
    look(CVector(2, 3, -4), 10, 30);
    ASSERT_EQ(1, addScenes());
    const CDisplayListScene& s = list->scenes[1];
    expectVector(CVector(2, 3, 23.8f), s.position, 1e-4f, "eye");
    // F = (sin 30 cos 10, -sin 10, cos 30 cos 10); F' = (F.x, F.y, -F.z).
    expectVector(CVector(0.49240388f, -0.17364818f, -0.85286853f), s.orientation.getBodyZAxisInInertialSpace(), 1e-5f,
                 "forward");
    expectVector(CVector(-0.8660254f, 0, -0.5f), s.orientation.getBodyXAxisInInertialSpace(), 1e-5f, "right");
    expectVector(CVector(0.08682409f, 0.98480775f, -0.15038373f), s.orientation.getBodyYAxisInInertialSpace(), 1e-5f,
                 "up");
    EXPECT_FALSE(s.orientation.isMirrored());
    EXPECT_EQ(0.0f, s.windowX0);
    EXPECT_EQ(256.0f, s.windowX1);
    EXPECT_EQ(256.0f, s.windowY1);
    EXPECT_EQ(0.25f, s.nearDist);
    EXPECT_EQ(50.0f, s.farDist);
    EXPECT_TRUE(s.visPos == g->getPos()) << "the rooms are found from the mirror";
    EXPECT_EQ(0, s.visRoom);
    EXPECT_FALSE(s.frustumVolume.isEmpty());
    expectVector(CVector(0, 0, -1), g->getPlaneNormal(), 1e-6f, "plane");
    EXPECT_NEAR(9.9f, g->getPlaneOffset(), 1e-5f);
}

TEST_F(MirrorScenes, ACameraLookingStraightDownOnAFloorMirrorGetsTheUprightBasis)
{
    addGizmo(CVector(0, 0.1f, 0), -90, 0);
    look(CVector(0, 5, 0), 90, 0);
    ASSERT_EQ(1, addScenes());
    const CMatrix& m = list->scenes[1].orientation;
    expectVector(CVector(1, 0, 0), m.getBodyXAxisInInertialSpace(), 1e-6f, "right");
    expectVector(CVector(0, 0, -1), m.getBodyYAxisInInertialSpace(), 1e-6f, "up");
    expectVector(CVector(0, 1, 0), m.getBodyZAxisInInertialSpace(), 1e-6f, "forward");
}

TEST_F(MirrorScenes, TheBasisOfAVerticalForwardAndOfALevelOne)
{
    const struct {
        CVector forward, x, y;
    } cases[] = {
        { CVector(0, 1, 0), CVector(1, 0, 0), CVector(0, 0, -1) },
        { CVector(0, -1, 0), CVector(1, 0, 0), CVector(0, 0, 1) },
        { CVector(0.00005f, 0.99999f, 0), CVector(1, 0, 0), CVector(0, 0, -0.99999f) },
        { CVector(0, 0, 1), CVector(1, 0, 0), CVector(0, 1, 0) },
        { CVector(-1, 0, 0), CVector(0, 0, 1), CVector(0, 1, 0) },
        { CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 0, 0) },
    };
    for (const auto& c : cases) {
        const CMatrix m = mirrorReflectedBasis(c.forward);
        expectVector(c.x, m.getBodyXAxisInInertialSpace(), 1e-6f, "x");
        expectVector(c.y, m.getBodyYAxisInInertialSpace(), 1e-6f, "y");
        expectVector(c.forward, m.getBodyZAxisInInertialSpace(), 0.0f, "z");
    }
}

TEST_F(MirrorScenes, TheProjectionKeepsTheViewsFieldOfViewNarrowingAWideOne)
{
    addGizmo(CVector(0, 5, 9.9f), 0, 180);
    look(CVector(0, 5, 0), 0, 0);
    const struct {
        float width, height, focal;
        float zoomX, zoomY;   // f / 18, times 4/3 over the aspect when wider; zoomX times the aspect
    } cases[] = {
        { 640, 480, 28, 1.5555556f, 2.0740741f },
        { 1280, 720, 28, 1.1666667f, 2.0740741f },
        { 640, 480, 18, 1.0f, 1.3333334f },
        { 480, 480, 36, 2.0f, 2.0f },
    };
    for (const auto& c : cases) {
        view.setWindow(0, 0, c.width, c.height);
        view.focalLength = c.focal;
        ASSERT_EQ(1, addScenes());
        EXPECT_NEAR(c.zoomX, list->scenes[1].zoomX, 1e-6f) << c.width;
        EXPECT_NEAR(c.zoomY, list->scenes[1].zoomY, 2e-6f) << c.width;
    }
}

TEST_F(MirrorScenes, NoSceneWithoutAClaimedTextureARoomForItOrALevelInItsView)
{
    CMirrorGizmo* g = addGizmo(CVector(0, 5, 9.9f), 0, 180);
    look(CVector(0, 5, 0), 0, 0);
    // The reflection reaching 1 ft from the eye behind the wall meets no room.
    g->farClip = 1.0f;
    EXPECT_EQ(0, addScenes());
    EXPECT_EQ(-1, g->getTextureIndex());
    g->farClip = 50.0f;
    // A full list: the shadow scene still needs its place.
    list->sceneCount = 2;
    EXPECT_EQ(0, gMirrorGizmoManager->addScenesToDisplayList(*list));
    EXPECT_EQ(2, list->sceneCount);
    // A full texture table gave no claim: no scene rather than a texture of
    // someone else's.
    gSpecialTextures.userTextureCount = 31;
    gMirrorGizmoManager->setupSpecialTextures();
    ASSERT_EQ(-1, gMirrorGizmoManager->getClaimedTexture());
    EXPECT_EQ(0, addScenes());
    EXPECT_EQ(-1, g->getTextureIndex());
    // And a view-less list has no camera to reflect.
    gSpecialTextures.userTextureCount = 0;
    gMirrorGizmoManager->setupSpecialTextures();
    list->view = nullptr;
    EXPECT_EQ(0, addScenes());
}

TEST(MirrorGizmoManager, TheReflectionTextureIsTheNextEntryOfTheTableWhileOneIsLeft)
{
    CMirrorGizmoManager manager;
    EXPECT_EQ(-1, manager.getClaimedTexture()) << "nothing claimed yet";
    const struct {
        int count;   // entries before the claim
        int claimed;
        int countAfter;
    } cases[] = {
        { 0, 0, 1 }, { 2, 2, 3 }, { 30, 30, 31 }, { 31, -1, 31 }, { 32, -1, 32 },
    };
    for (const auto& c : cases) {
        gSpecialTextures.userTextureCount = c.count;
        manager.setupSpecialTextures();
        EXPECT_EQ(c.claimed, manager.getClaimedTexture()) << c.count;
        EXPECT_EQ(c.countAfter, gSpecialTextures.userTextureCount) << c.count;
        if (c.claimed >= 0) {
            EXPECT_EQ(256, gSpecialTextures.userTextureSize[c.claimed][0]);
            EXPECT_EQ(256, gSpecialTextures.userTextureSize[c.claimed][1]);
            EXPECT_EQ(0, gSpecialTextures.userTextureWord[c.claimed]);
        }
    }
    gSpecialTextures.userTextureCount = 0;
}

TEST_F(MirrorScenes, GizmosJoinWithTheirFirstMirrorAndLeaveWhenDisabledOrUnused)
{
    CMirrorGizmo* g = addGizmo(CVector(0, 5, 9.9f), 0, 180);
    CWayPoint other;
    EXPECT_TRUE(gMirrorGizmoManager->isRegistered(g));
    g->addActorReference(&user);
    EXPECT_EQ(1, g->getReferenceCount()) << "each mirror once";
    g->addActorReference(&other);
    g->removeActorReference(&user);
    EXPECT_EQ(&other, g->getReference(0));
    EXPECT_TRUE(gMirrorGizmoManager->isRegistered(g));

    // Disabled, it leaves and gets no scene; enabled again with a mirror it
    // comes back.
    look(CVector(0, 5, 0), 0, 0);
    g->onEnabled(false);
    EXPECT_FALSE(gMirrorGizmoManager->isRegistered(g));
    EXPECT_EQ(0, addScenes());
    gMirrorGizmoManager->registerGizmo(g);
    EXPECT_EQ(0, addScenes()) << "registered but disabled";
    g->onEnabled(true);
    EXPECT_TRUE(gMirrorGizmoManager->isRegistered(g));
    EXPECT_EQ(1, addScenes());

    g->removeActorReference(&other);
    EXPECT_FALSE(gMirrorGizmoManager->isRegistered(g)) << "its last mirror gone";
    g->onEnabled(true);
    EXPECT_FALSE(gMirrorGizmoManager->isRegistered(g)) << "enabled without mirrors";

    // At most 256 mirrors on a gizmo.
    std::vector<CWayPoint> users(257);
    for (CWayPoint& u : users)
        g->addActorReference(&u);
    EXPECT_EQ(256, g->getReferenceCount());
    // A gizmo's end takes it out.
    g->onEnabled(true);
    ASSERT_TRUE(gMirrorGizmoManager->isRegistered(g));
    gizmos.clear();
    EXPECT_EQ(0, gMirrorGizmoManager->getRegisteredCount());
}

TEST_F(MirrorScenes, TheManagerHoldsAtMost128GizmosAndResetForgetsThemAndTheirTextures)
{
    for (int i = 0; i < 129; i++)
        addGizmo(CVector(0, 5, 9.9f), 0, 180);
    EXPECT_EQ(128, gMirrorGizmoManager->getRegisteredCount());
    EXPECT_FALSE(gMirrorGizmoManager->isRegistered(gizmos.back().get()));
    look(CVector(0, 5, 0), 0, 0);
    ASSERT_EQ(1, addScenes());
    gMirrorGizmoManager->unregisterGizmo(gizmos[5].get());
    EXPECT_EQ(gizmos[6].get(), gMirrorGizmoManager->getRegistered(5)) << "the list closes up";
    gMirrorGizmoManager->reset();
    EXPECT_EQ(0, gMirrorGizmoManager->getRegisteredCount());
    EXPECT_EQ(0, gMirrorGizmoManager->getActiveCount());
    EXPECT_EQ(-1, gizmos[0]->getTextureIndex());
    EXPECT_EQ(0, gMirrorGizmoManager->getClaimedTexture()) << "the claim stays";
}

TEST_F(MirrorScenes, AGizmosLevelTextKeepsItsSize)
{
    CMirrorGizmo g;
    DynamicString error;
    CInStreamMemory in("3, 4, 0.25", 10);
    ASSERT_TRUE(g.readPropertyText("SIZE", in, error)) << (const char*)error;
    EXPECT_TRUE(g.size == CVector(3, 4, 0.25f));
    CStrList warnings;
    ASSERT_TRUE(g.setup(error, warnings));
    EXPECT_TRUE(g.getBoundingBox().min == CVector(-1.5f, -2, 0));
    EXPECT_TRUE(g.getBoundingBox().max == CVector(1.5f, 2, 0.25f));
    EXPECT_EQ(0u, g.flags & (kActorFlag_Collides | kActorFlag_Processes));
    EXPECT_FALSE(g.restOnActorValid);
}

// ---- What a mirror draws ------------------------------------------------------------------------

std::vector<CRenderPacket*> gDrawn;

void recordDrawn(CRenderPacket* const* packets, int count)
{
    gDrawn.insert(gDrawn.end(), packets, packets + count);
}

// A mirror model: a frame, the glass and its stand-in for reflections.
SModelFile mirrorModelFile(const char* glass, const char* standIn)
{
    SModelFile m;
    m.materials = { "plain" };
    m.parts.push_back(cubePart("frame", 0, CVector(0, 0, 0.1f), 1));
    if (glass)
        m.parts.push_back(cubePart(glass, 0, CVector(0, 0, 0), 0.9f));
    if (standIn)
        m.parts.push_back(cubePart(standIn, 0, CVector(0, 0, -0.01f), 0.9f));
    m.box = CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1.1f));
    return m;
}

class MirrorDrawing : public ModelCacheTest {
protected:
    void SetUp() override
    {
        ModelCacheTest::SetUp();
        CMini3D::cache2DTextures();
        gRenderPacketListFunction = recordDrawn;
        gDrawn.clear();
    }
    void TearDown() override
    {
        gRenderPacketListFunction = CRenderPacket::renderPacketList;
        ModelCacheTest::TearDown();
    }
    // Set up on the model file; false with the reason.
    bool setUpMirror(CMirror& mirror, const SModelFile& file, std::string* error)
    {
        addModel("glass", file);
        mirror.modelInstance.setModelName("glass.smb");
        DynamicString reason;
        CStrList warnings;
        const bool ok = mirror.setup(reason, warnings);
        *error = (const char*)reason;
        return ok;
    }
};

TEST_F(MirrorDrawing, AMirrorNeedsAMirrorPartAndAReflectionPart)
{
    const struct {
        const char* glass;
        const char* standIn;
        const char* error;
        int mirrorPart, reflectionPart;
    } cases[] = {
        { "intact_mirror", "glass_reflection", "", 1, 2 },
        { "Intact_MIRROR", "REFLECTION", "", 1, 2 },
        { nullptr, "glass_reflection", "No part named intact_mirror found in glass.smb\n", -1, -1 },
        { "intact_mirror", nullptr, "No reflection part in glass.smb", -1, -1 },
        // A name with both words is the stand-in's, so a mirror of nothing
        // else has no surface.
        { "intact_mirror", "mirror_reflection", "", 1, 2 },
        { nullptr, "mirror_reflection", "No part named intact_mirror found in glass.smb\n", -1, -1 },
    };
    for (const auto& c : cases) {
        CMirror mirror;
        std::string error;
        const bool ok = setUpMirror(mirror, mirrorModelFile(c.glass, c.standIn), &error);
        EXPECT_EQ(c.error[0] == 0, ok) << c.error;
        EXPECT_EQ(c.error, error);
        if (ok) {
            EXPECT_EQ(c.mirrorPart, mirror.getMirrorPart());
            EXPECT_EQ(c.reflectionPart, mirror.getReflectionPart());
            EXPECT_EQ(u32(kActorFlag_Drawn | kActorFlag_Collides), mirror.flags & 0xF) << "never processed";
        }
    }
}

TEST_F(MirrorDrawing, EachSceneDrawsTheMirrorItShouldAndNoneInItsOwnReflection)
{
    CMirrorGizmo own, other;
    CMirror mirror;
    std::string error;
    ASSERT_TRUE(setUpMirror(mirror, mirrorModelFile("intact_mirror", "mirror_reflection"), &error)) << error;
    const CModel& model = *mirror.modelInstance.getModelPtr();
    CRenderPacket* frame = model.parts[0].mesh;
    CRenderPacket* glass = model.parts[1].mesh;
    CRenderPacket* standIn = model.parts[2].mesh;

    std::unique_ptr<CDisplayList> list(new CDisplayList);
    list->reset();
    const float k = 1000.0f;
    const CBoundingBox3D everything(CVector(-k, -k, -k), CVector(k, k, k));
    list->visibleVolume.setToBox(everything);
    list->masterClipVolume.setToBox(everything);

    const struct {
        const char* what;
        CMirrorGizmo* gizmo;       // the mirror's
        CMirrorGizmo* reflecting;  // the scene's; null in the main scene
        bool hideGlass;            // the glass switched off before the node is added
        std::vector<CRenderPacket*> drawn;
    } cases[] = {
        { "main scene", &own, nullptr, false, { frame, glass } },
        { "its own gizmo's reflection", &own, &own, false, {} },
        { "another gizmo's reflection", &own, &other, false, { frame, standIn } },
        { "no gizmo, main scene", nullptr, nullptr, false, {} },
        { "no gizmo, a reflection", nullptr, &other, false, { frame, standIn } },
        { "the glass switched off", &own, nullptr, true, { frame } },
    };
    for (const auto& c : cases) {
        mirror.hMirrorGizmo = HActor(c.gizmo);
        mirror.modelInstance.setPartStatus(1, !c.hideGlass);
        list->reset();
        list->visibleVolume.setToBox(everything);
        list->masterClipVolume.setToBox(everything);
        mirror.addToDisplayList(*list);
        ASSERT_EQ(1, list->nodeCount) << c.what;
        // The node keeps the parts as they were when it was added.
        mirror.modelInstance.setPartStatus(1, true);
        SDisplayListCallbackInfo info;
        info.reset();
        info.renderMode = (ERenderMode)14;   // every mesh, no culling
        info.mirror = c.reflecting;
        info.node = &list->nodes[0];
        gDrawn.clear();
        list->nodes[0].callback(&info);
        EXPECT_EQ(c.drawn, gDrawn) << c.what;
    }
}

}   // namespace
