// The physics debug drawing: each geom of a space becomes a primitive in
// the colour of its state (static, disabled, locked, asleep, resting,
// awake), shapes each of their own kind; the drawn picture is kept as
// golden/debug_geoms.png.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "console/gx_state.h"
#include "physics/core/collision_std.h"
#include "physics/core/primitive_convex.h"
#include "physics/core/primitive_cylinder.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "platform/gx/wiirend.h"
#include "render/resources/mini3d.h"
#include "render/resources/texture_cache.h"
#include "render/scene/display_list.h"
#include "render/scene/display_list_prim.h"
#include "support/backend_support.h"
#include "support/golden_support.h"
#include "support/physics_world_support.h"

namespace {

using PhysicsDebugDrawing = SPhysicsDriverTest;

enum EState { kStatic, kStaticDisabled, kLocked, kGeomDisabled, kAsleep, kResting, kAwake };

// A geom of the class at (x, y, z) in the main space, brought into the
// state.
phGeom* geomIn(int cls, EState state, float x, float y, float z)
{
    CPhysics& physics = *gPhysics;
    phGeom* geom = nullptr;
    switch (cls) {
    case eGeomSphere: geom = CreateSphere(physics.space, 0.6f); break;
    case eGeomBox: geom = CreateBox(physics.space, 1.2f, 0.8f, 1.0f); break;
    case eGeomCapsule: geom = CreateCapsule(physics.space, 0.4f, 1.2f); break;
    }
    if (state == kStatic || state == kStaticDisabled) {
        GeomSetPosition(geom, x, y, z);
    } else {
        phBody* body = BodyCreate(physics.world);
        GeomSetBody(geom, body);
        BodySetPosition(body, x, y, z);
        BodyEnable(body);
        if (state == kLocked)
            BodyLock(body);
        if (state == kAsleep)
            BodyDisable(body);
        if (state == kResting)
            body->autoDisableTimer = 0.5f;
    }
    if (state == kStaticDisabled || state == kGeomDisabled)
        GeomDisable(geom);
    return geom;
}

TEST_F(PhysicsDebugDrawing, EachGeomTakesTheColourOfItsState)
{
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    list->reset();
    // Nothing is drawn while the main space is empty.
    gPhysics->addDebug3DToDisplayList(*list, nullptr);
    EXPECT_EQ(0, list->nodeCount);

    struct SCase {
        const char* what;
        int cls;
        EState state;
        u32 colour;
        u32 kind;
    } const cases[] = {
        { "static sphere", eGeomSphere, kStatic, 0x3F9900CC, eDLPrimSphere },
        { "disabled static box", eGeomBox, kStaticDisabled, 0x3FFF9900, eDLPrimBoxSolid3D },
        { "locked box", eGeomBox, kLocked, 0x3F000000, eDLPrimBoxSolid3D },
        { "disabled geom of an awake body", eGeomBox, kGeomDisabled, 0x3FFF9900, eDLPrimBoxSolid3D },
        { "sleeping capsule", eGeomCapsule, kAsleep, 0x3FFF0000, eDLPrimCylinder },
        { "resting box", eGeomBox, kResting, 0x3F0000FF, eDLPrimBoxSolid3D },
        { "awake sphere", eGeomSphere, kAwake, 0x3F00FF00, eDLPrimSphere },
    };
    for (const SCase& c : cases) {
        phGeom* geom = geomIn(c.cls, c.state, 0, 0, 0);
        list->reset();
        gPhysics->addDebug3DToDisplayList(*list, nullptr);
        // A capsule is a cylinder and its two end spheres.
        ASSERT_EQ(c.cls == eGeomCapsule ? 3 : 1, list->nodeCount) << c.what;
        const CDisplayListPrim* prim = (const CDisplayListPrim*)list->nodes[0].userData;
        EXPECT_EQ(c.kind, prim->kind) << c.what;
        u32 colour = 0;
        switch (prim->kind) {
        case eDLPrimSphere: colour = ((const CDisplayListPrim_Sphere*)prim)->colour; break;
        case eDLPrimBoxSolid3D: colour = ((const CDisplayListPrim_BoxSolid3D*)prim)->colour; break;
        case eDLPrimCylinder: colour = ((const CDisplayListPrim_Cylinder*)prim)->colour; break;
        }
        EXPECT_EQ(c.colour, colour) << c.what;
        phBody* body = geom->body;
        GeomDestroy(geom);
        if (body)
            BodyDestroy(body);
    }

    // A long capsule and a level set are not drawn; a plane is, as a quad.
    phGeom* capsule = CreateCapsule(gPhysics->space, 0.3f, 3.5f);
    GeomSetPosition(capsule, 0, 0, 0);
    phGeom* plane = CreatePlane(gPhysics->space, 0, 1, 0, -1);
    list->reset();
    gPhysics->addDebug3DToDisplayList(*list, nullptr);
    ASSERT_EQ(1, list->nodeCount);
    const CDisplayListPrim_SimpleMesh* quad = (const CDisplayListPrim_SimpleMesh*)list->nodes[0].userData;
    ASSERT_EQ((u32)eDLPrimSimpleMesh, quad->kind);
    EXPECT_EQ(4, quad->vertexCount);
    EXPECT_EQ(4, quad->faceCount) << "two triangles, seen from either side";
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(-1.0f, quad->vertices[i].y) << i;
        EXPECT_EQ(10.0f, fabsf(quad->vertices[i].x)) << i;
        EXPECT_EQ(10.0f, fabsf(quad->vertices[i].z)) << i;
    }
    GeomDestroy(capsule);
    GeomDestroy(plane);

    // The chunk space is drawn on request, while the main space has geoms.
    phGeom* chunk = CreateBox(gPhysics->chunkSpace, 1, 1, 1);
    GeomSetPosition(chunk, 0, 0, 0);
    list->reset();
    gPhysics->addDebug3DToDisplayList(*list, gPhysics->chunkSpace);
    EXPECT_EQ(0, list->nodeCount) << "the main space is empty";
    geomIn(eGeomSphere, kStatic, 5, 0, 0);
    gPhysics->addDebug3DToDisplayList(*list, gPhysics->chunkSpace);
    EXPECT_EQ(1, list->nodeCount);
}

// A cylinder is drawn along its y axis with both caps; a hull face by face
// at the geom's pose, its corners where the hull's own world corners are.
TEST_F(PhysicsDebugDrawing, CylindersAndHullsAreDrawnAtTheirPose)
{
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    phBody* body = BodyCreate(gPhysics->world);
    BodySetPosition(body, 1, 2, 3);
    // A quarter turn about z: the geom's y axis along -x.
    const float R[12] = { 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0 };
    BodySetRotation(body, R);
    BodyEnable(body);
    phGeom* cylinder = CreateCylinder(gPhysics->space, 0.5f, 2.0f);
    GeomSetBody(cylinder, body);
    list->reset();
    gPhysics->addDebug3DToDisplayList(*list, nullptr);
    ASSERT_EQ(1, list->nodeCount);
    const CDisplayListPrim_Cylinder* drawn = (const CDisplayListPrim_Cylinder*)list->nodes[0].userData;
    ASSERT_EQ((u32)eDLPrimCylinder, drawn->kind);
    EXPECT_EQ(0.5f, drawn->radius);
    EXPECT_EQ(0x3F00FF00u, drawn->colour);
    EXPECT_TRUE(drawn->capStart && drawn->capEnd);
    EXPECT_NEAR(2.0f, fabsf(drawn->end.x - drawn->start.x), 1e-5f);
    EXPECT_NEAR(1.0f, 0.5f * (drawn->start.x + drawn->end.x), 1e-5f);
    EXPECT_NEAR(2.0f, drawn->start.y, 1e-5f);
    EXPECT_NEAR(3.0f, drawn->end.z, 1e-5f);
    GeomDestroy(cylinder);

    // A unit cube as a hull: six square faces, eight corners in all.
    const float corners[8][3] = { { -1, -1, -1 }, { 1, -1, -1 }, { 1, 1, -1 }, { -1, 1, -1 },
                                  { -1, -1, 1 },  { 1, -1, 1 },  { 1, 1, 1 },  { -1, 1, 1 } };
    const unsigned short tris[12][3] = { { 0, 2, 1 }, { 0, 3, 2 }, { 4, 5, 6 }, { 4, 6, 7 },
                                         { 0, 1, 5 }, { 0, 5, 4 }, { 3, 7, 6 }, { 3, 6, 2 },
                                         { 0, 4, 7 }, { 0, 7, 3 }, { 1, 2, 6 }, { 1, 6, 5 } };
    bool warned = false;
    phGeom* hull = CreateConvex(gPhysics->space, &corners[0][0], 8, &tris[0][0], 12, nullptr, &warned);
    ASSERT_NE(nullptr, hull);
    GeomSetBody(hull, body);
    BodyDisable(body);
    list->reset();
    gPhysics->addDebug3DToDisplayList(*list, nullptr);
    ASSERT_EQ(1, list->nodeCount);
    const CDisplayListPrim_SimpleMesh* mesh = (const CDisplayListPrim_SimpleMesh*)list->nodes[0].userData;
    ASSERT_EQ((u32)eDLPrimSimpleMesh, mesh->kind);
    EXPECT_EQ(0x3FFF0000u, mesh->colour) << "asleep";
    EXPECT_EQ(6, mesh->faceCount);
    EXPECT_EQ(8, mesh->vertexCount);
    int word = 0;
    for (int f = 0; f < mesh->faceCount; f++) {
        EXPECT_EQ(4, mesh->faces[word]) << f;
        word += 1 + mesh->faces[word];
    }
    // The cube's corners turned a quarter about z and moved to (1, 2, 3):
    // x in {0, 2}, y in {1, 3}, z in {2, 4}, each corner once.
    int seen = 0;
    for (int v = 0; v < mesh->vertexCount; v++) {
        const CVector& p = mesh->vertices[v];
        const int bx = fabsf(p.x - 2.0f) < 1e-4f ? 1 : fabsf(p.x) < 1e-4f ? 0 : -8;
        const int by = fabsf(p.y - 3.0f) < 1e-4f ? 2 : fabsf(p.y - 1.0f) < 1e-4f ? 0 : -8;
        const int bz = fabsf(p.z - 4.0f) < 1e-4f ? 4 : fabsf(p.z - 2.0f) < 1e-4f ? 0 : -8;
        ASSERT_GE(bx + by + bz, 0) << p.x << "," << p.y << "," << p.z;
        seen |= 1 << (bx + by + bz);
    }
    EXPECT_EQ(0xFF, seen);
    GeomDestroy(hull);
    BodyDestroy(body);
}

class PhysicsDebugPicture : public SPhysicsDriverTest {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(startBackend()); }
    void SetUp() override
    {
        SPhysicsDriverTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(startDrawnRenderer());
    }
    void TearDown() override
    {
        enableVSync = 1;
        killTexture();
        CMini3D::setDefaultMaterialStates();
        SPhysicsDriverTest::TearDown();
    }
};

TEST_F(PhysicsDebugPicture, GeomClassesInTheirStateColours)
{
    // Two rows: spheres, boxes and capsules in every state, over a plane.
    struct SPlaced {
        int cls;
        EState state;
        float x, z;
    } const placed[] = {
        { eGeomSphere, kStatic, -4, 0 },   { eGeomBox, kStaticDisabled, -2, 0 }, { eGeomBox, kLocked, 0, 0 },
        { eGeomCapsule, kAsleep, 2, 0 },   { eGeomBox, kResting, 4, 0 },         { eGeomSphere, kAwake, -3, 3 },
        { eGeomCapsule, kAwake, -1, 3 },   { eGeomBox, kGeomDisabled, 1, 3 },    { eGeomSphere, kAsleep, 3, 3 },
    };
    for (const SPlaced& p : placed)
        geomIn(p.cls, p.state, p.x, 1.0f, p.z);
    CreatePlane(gPhysics->space, 0, 1, 0, 0);
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    list->reset();
    gPhysics->addDebug3DToDisplayList(*list, nullptr);
    ASSERT_EQ(9 + 2 * 2 + 1, list->nodeCount);
    // The floor plane first, then the farthest first, as translucent
    // things are drawn.
    std::stable_sort(list->nodes, list->nodes + list->nodeCount,
                     [](const CDisplayListNode& a, const CDisplayListNode& b) {
                         const bool aFloor = (a.flags & eDLNodeNoInstance) != 0;
                         const bool bFloor = (b.flags & eDLNodeNoInstance) != 0;
                         if (aFloor != bFloor)
                             return aFloor;
                         return a.origin.z > b.origin.z;
                     });

    CMini3D::setWindow(0, 0, 640, 480);
    CMini3D::beginScene();
    CMini3D::setARGB(0xFF303840u);
    CMini3D::clear(1 | 2 | 16);
    CMini3D::setNearFarClippingPlane(0.1f, 100.0f);
    CMini3D::setZoom(1.6f, eZoomKeep4x3);
    CMini3D::setViewPosition(CVector(0, 6, -9));
    CMini3D::setViewOrientation(CEulerAngles(0.5f, 0.0f, 0.0f));
    CMini3D::setOrigin(CVector(0, 0, 0));
    // As the view's transparent pass runs a node: blending on, its
    // instance, its callback, the instance given back.
    CMini3D::setDestBlend(0);
    CMini3D::blendFlag = 1;
    CMini3D::setOpacity(1.0f);
    SDisplayListCallbackInfo info;
    info.reset();
    for (int i = 0; i < list->nodeCount; i++) {
        CDisplayListNode* n = &list->nodes[i];
        const bool none = (n->flags & eDLNodeNoInstance) != 0;
        if (none)
            CMini3D::setOrigin(CVector(0, 0, 0));
        else
            CMini3D::setOriginAndInstance(n->origin, n->orientation);
        info.node = n;
        n->callback(&info);
        if (!none)
            CMini3D::instanceRestore();
    }
    CMini3D::endScene();
    CMini3D::toggle();
    const SGXPicture picture = gxDisplayPicture(nullptr);
    expectGoldenImage(goldenPath(__FILE__, "debug_geoms"), "debug_geoms", picture.rgba, picture.width,
                      picture.height, "physics_");
}

} // namespace
