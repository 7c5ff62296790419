// Bodies against the level's triangles through the set geom: its bounds,
// the tunnelling sizes and the cheap reject, the ray that puts a fast body
// back, the leaf list, and simulated bodies against closed forms (a box at
// rest on a floor, fast bodies that stay on their side of a floor and of a
// thin wall, a box held and a box sliding on a slope).
#include "physics/core/primitive_set.h"

#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "collision/collision_info.h"
#include "core/memory/scratch.h"
#include "physics/core/collision_space.h"
#include "physics/core/collision_std.h"
#include "physics/core/mass.h"
#include "physics/core/velocity.h"
#include "physics/core/primitive_cylinder.h"
#include "support/convex_support.h"
#include "support/physics_scene.h"
#include "support/set_builder.h"
#include "support/tree_support.h"
#include "world/portal_set.h"
#include "world/portbvt_set.h"
#include "collision/portbvt.h"

namespace {

const float kDegree = 3.14159265f / 180.0f;

// One room whose triangle tree is the level's: each test gives it its
// triangles.
class LevelSet : public testing::Test {
protected:
    void SetUp() override
    {
        initScratchMemory();
        CSetBuilder builder;
        ASSERT_EQ(0, builder.addRoom("Hall", CBoundingBox3D(CVector(-60, -60, -60), CVector(60, 60, 60))));
        DynamicString error;
        ASSERT_TRUE(builder.load(error)) << (const char*)error;
        room = gPortalSet->getRoom(0);
        savedRoot = CBoundingVolumeNode::root;
    }
    void TearDown() override
    {
        CBoundingVolumeNode::root = savedRoot;
        gPortalSet->unload();
        killScratchMemory();
    }
    void giveLevel(const std::vector<STreeTri>& tris)
    {
        // The set-level tree points at the room's tree this replaces: free
        // it while that tree still stands, so that nothing is left pointing
        // at freed nodes when the set unloads.
        CBoundingVolumeNode::root = savedRoot;
        freeSetBVT();
        savedRoot = nullptr;
        ASSERT_TRUE(giveRoomTree(room, tris, 1));
        CBoundingVolumeNode::root = room->tree->getTree();
        // Triangle lists gathered from an earlier tree are stale.
        invalidateCollisionCache();
    }
    // A floor at y = 0 over [-50, 50] on x and z.
    void giveFloor()
    {
        std::vector<STreeTri> tris;
        addFloor(tris, -50, -50, 50, 50, 0);
        giveLevel(tris);
    }

    CRoom* room = nullptr;
    CBoundingVolumeNode* savedRoot = nullptr;
};

// A body of unit mass with the geom, at (x, y, z), in no space.
phBody* bodyWith(phWorld* world, phGeom* geom, float x, float y, float z)
{
    phBody* body = BodyCreate(world);
    Mass m;
    MassSetSphere(&m, 1.0f, 0.5f);
    BodySetMass(body, &m);
    GeomSetBody(geom, body);
    BodySetPosition(body, x, y, z);
    return body;
}

TEST(SetGeom, BoundsSizesAndTheCheapReject)
{
    phGeom* set = CreateSet(nullptr);
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(eGeomSet, set->classId);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(-999999.0f, set->aabb[2 * i]);
        EXPECT_EQ(999999.0f, set->aabb[2 * i + 1]);
    }
    GeomDestroy(set);

    phWorld* world = WorldCreate();
    struct SCase {
        const char* what;
        phGeom* geom;
        float size;
        float moved;         // along x since the previous position
        ESimFidelity fidelity;
        int hold;            // the body's tunnel-hold count
        int reject;          // 1: no ray test needed
    } const cases[] = {
        { "box 2, 4, 6", CreateBox(nullptr, 2, 4, 6), 1.0f, 0.5f, eSimFidelityNormal, 0, 1 },
        { "sphere 0.05 moved a little", CreateSphere(nullptr, 0.05f), 0.05f, 0.001f, eSimFidelityNormal, 0, 0 },
        { "sphere 1 moved 0.8", CreateSphere(nullptr, 1.0f), 1.0f, 0.8f, eSimFidelityNormal, 0, 1 },
        { "sphere 1 moved 1", CreateSphere(nullptr, 1.0f), 1.0f, 1.0f, eSimFidelityNormal, 0, 0 },
        { "sphere 1 unmoved, held", CreateSphere(nullptr, 1.0f), 1.0f, 0.0f, eSimFidelityNormal, 2, 1 },
        { "sphere 1 moved 0.5, held", CreateSphere(nullptr, 1.0f), 1.0f, 0.5f, eSimFidelityNormal, 2, 0 },
        { "capsule 0.3 moved 5 at the lowest fidelity", CreateCapsule(nullptr, 0.3f, 2.0f), 0.3f, 5.0f,
          eSimFidelityLow, 0, 1 },
        { "capsule 0.3 moved 0.3", CreateCapsule(nullptr, 0.3f, 2.0f), 0.3f, 0.3f, eSimFidelityNormal, 0, 0 },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FLOAT_EQ(c.size, setGeomTunnelingSize(c.geom));
        phBody* body = bodyWith(world, c.geom, 0, 0, 0);
        BodySetFidelity(body, c.fidelity);
        body->tunnelHoldCount = c.hold;
        body->position[0] += c.moved;
        EXPECT_EQ(c.reject, checkTunnelingTrivialReject(c.geom, c.size));
        EXPECT_EQ(1, checkTunnelingTrivialReject(c.geom, -1.0f)) << "a negative size";
        GeomDestroy(c.geom);
        BodyDestroy(body);
    }
    // A geom without a body never tunnels.
    phGeom* loose = CreateSphere(nullptr, 0.01f);
    EXPECT_EQ(1, checkTunnelingTrivialReject(loose, 0.01f));
    GeomDestroy(loose);
    WorldDestroy(world);
}

TEST_F(LevelSet, TunnellingRayPutsTheBodyBack)
{
    giveFloor();
    phWorld* world = WorldCreate();
    struct SCase {
        const char* what;
        float from, to;     // heights of the sphere's centre (radius 0.25)
        u32 category;
        int state;
        float corrected;    // the centre's height afterwards
    } const cases[] = {
        // The ray meets the floor 1 below the start: back to half the size
        // plus 0.02 short of it.
        { "through the floor", 1.0f, -5.0f, 0, 2, 0.145f },
        { "through the floor, a physics object", 1.0f, -5.0f, 0x2000, 2, 0.145f },
        // Nearer than that at the start: it stays where it was.
        { "starting near the floor", 0.1f, -5.0f, 0, 2, 0.1f },
        { "falling short of the floor", 5.0f, 0.5f, 0, 0, 0.5f },
        // The ray reaches 0.01 past the present position.
        { "resting 0.005 above it", 1.0f, 0.005f, 0, 2, 0.145f },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        phGeom* sphere = CreateSphere(nullptr, 0.25f);
        GeomSetCategoryBits(sphere, c.category);
        phBody* body = bodyWith(world, sphere, 3, c.from, 4);
        BodySetLinearVel(body, 0, -200, 0);
        body->position[1] = c.to;
        sphere->computeAABB();
        CCollisionInfo* query = new (pushScratchMemory(sizeof(CCollisionInfo))) CCollisionInfo;
        STunnelingData data;
        checkTunneling(query, sphere, 0.25f, data);
        EXPECT_EQ(c.state, data.state);
        EXPECT_NEAR(c.corrected, body->position[1], 1e-4f);
        EXPECT_EQ(3.0f, body->position[0]);
        EXPECT_EQ(4.0f, body->position[2]);
        EXPECT_EQ(-200.0f, BodyGetLinearVel(body)[1]) << "the velocity is kept";
        EXPECT_EQ(eCollisionPrimitiveNone, query->getPrimitiveType()) << "the query is left reset";
        if (c.state) {
            EXPECT_NEAR(c.corrected, data.point[1], 1e-4f);
            EXPECT_NEAR(1.0f, data.normal[1], 1e-5f);
            EXPECT_EQ(0.125f, data.depth);
            EXPECT_NEAR(c.corrected - 0.25f, sphere->aabb[2], 1e-4f) << "the bounds move with it";
        }
        popScratchMemory(sizeof(CCollisionInfo));
        GeomDestroy(sphere);
        BodyDestroy(body);
    }
    WorldDestroy(world);
}

TEST_F(LevelSet, ContactsAndTheLeafList)
{
    giveFloor();
    phWorld* world = WorldCreate();
    phGeom* set = CreateSet(nullptr);
    // A unit box 0.1 into the floor: its four bottom corners, normals up
    // from the level to the box, through the table in both orders.
    phGeom* box = CreateBox(nullptr, 1, 1, 1);
    phBody* body = bodyWith(world, box, 2, 0.4f, 2);
    for (bool setFirst : { false, true }) {
        SCOPED_TRACE(setFirst);
        ContactGeom contacts[12];
        const int n = setFirst ? Collide(set, box, 5, contacts, sizeof(ContactGeom))
                               : Collide(box, set, 5, contacts, sizeof(ContactGeom));
        ASSERT_EQ(4, n);
        for (int i = 0; i < n; i++) {
            EXPECT_NEAR(setFirst ? -1.0f : 1.0f, contacts[i].normal[1], 1e-5f);
            EXPECT_NEAR(0.1f, contacts[i].depth, 1e-5f);
            EXPECT_NEAR(-0.1f, contacts[i].position[1], 1e-5f);
            EXPECT_NEAR(0.5f, fabsf(contacts[i].position[0] - 2.0f), 1e-5f);
        }
    }

    // The leaf list: the floor's leaf for a box that moved little; null,
    // and nothing written, for one that may have tunnelled.
    box->computeAABB();
    CBoundingVolumeNode* leaves[8] = {};
    CBoundingVolumeNode** end = CollideSetCreateTriList(box, leaves);
    ASSERT_NE(nullptr, end);
    EXPECT_GE(end - leaves, 1);
    CBoundingVolumeNode* untouched[8] = {};
    body->position[1] -= 3.0f;
    EXPECT_EQ(nullptr, CollideSetCreateTriList(box, untouched));
    EXPECT_EQ(nullptr, untouched[0]);

    GeomDestroy(box);
    BodyDestroy(body);
    GeomDestroy(set);
    WorldDestroy(world);
}

// A scene whose space holds the level's set geom, contacts without bounce.
struct SLevelScene : SPhysicsScene {
    SLevelScene() : SPhysicsScene(-32.0f)
    {
        set = CreateSet(space);
        GeomSetCategoryBits(set, 1);
        GeomSetCollideBits(set, 0xFFFFFFFFu);
        surface.bounce = 0.0f;
        maxContacts = 12;
    }
    phGeom* set;
};

TEST_F(LevelSet, FastBodiesStayOnTheirSide)
{
    std::vector<STreeTri> tris;
    addFloor(tris, -50, -50, 50, 50, 0);
    // A thin wall at x = 5, one triangle pair facing -x.
    STreeTri w;
    w.a = CVector(5, 0, -10);
    w.b = CVector(5, 20, 10);
    w.c = CVector(5, 20, -10);
    tris.push_back(w);
    w.b = CVector(5, 0, 10);
    w.c = CVector(5, 20, 10);
    tris.push_back(w);
    giveLevel(tris);

    struct SCase {
        const char* what;
        bool box;
        CVector start, velocity;
    } const cases[] = {
        // 200 units/s is 3.3 a step: far more than the body's size.
        { "a sphere at the floor", false, CVector(-10, 3, 0), CVector(0, -200, 0) },
        { "a box at the floor", true, CVector(-10, 3, 0), CVector(0, -200, 0) },
        { "a box at the wall", true, CVector(0, 5, 0), CVector(200, 0, 0) },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SLevelScene scene;
        phBody* body = c.box ? scene.addBox(1, 1, 1, 1, c.start.x, c.start.y, c.start.z)
                             : scene.addSphere(0.25f, 1, c.start.x, c.start.y, c.start.z);
        BodySetLinearVel(body, c.velocity.x, c.velocity.y, c.velocity.z);
        const float half = c.box ? 0.5f : 0.25f;
        // A step may carry the body past the surface; the next step's
        // collision finds its path crossed it and puts it back in front,
        // before the contacts act.
        for (int n = 0; n < 120; n++) {
            scene.collide();
            const float* p = BodyGetPosition(body);
            ASSERT_GT(p[1], 0.0f) << "below the floor at step " << n;
            ASSERT_LT(p[0], 5.0f) << "through the wall at step " << n;
            scene.finishStep();
        }
        EXPECT_NEAR(half, BodyGetPosition(body)[1], 0.05f) << "at rest on the floor";
    }
}

TEST_F(LevelSet, BoxesOnFloorsAndSlopes)
{
    // A unit box dropped from 0.5 above the floor comes to rest on it and
    // sleeps, as it does on a plane: a step's worth in before its first
    // contact, the rest of that undone by the contacts' correction.
    giveFloor();
    float rest[2];
    for (int onPlane = 0; onPlane < 2; onPlane++) {
        SLevelScene scene;
        if (onPlane) {
            GeomDestroy(scene.set);
            scene.addPlane(0, 1, 0, 0);
        }
        phBody* box = scene.addBox(1, 1, 1, 1, 0, 1.0f, 0);
        for (int n = 0; n < 300; n++)
            scene.step();
        rest[onPlane] = BodyGetPosition(box)[1];
        EXPECT_NEAR(0.5f, rest[onPlane], 0.05f);
        EXPECT_NEAR(0.0f, BodyGetPosition(box)[0], 1e-3f);
        EXPECT_FALSE(BodyIsEnabled(box)) << "asleep";
    }
    EXPECT_NEAR(rest[1], rest[0], 0.005f) << "the floor holds it as the plane does";

    // A slope of 10 degrees rising along x: y = x tan 10.
    const float s = sinf(10 * kDegree), c = cosf(10 * kDegree), tan10 = s / c;
    std::vector<STreeTri> tris;
    STreeTri t;
    t.a = CVector(-50, -50 * tan10, -50);
    t.b = CVector(-50, -50 * tan10, 50);
    t.c = CVector(50, 50 * tan10, 50);
    tris.push_back(t);
    t.b = CVector(50, 50 * tan10, 50);
    t.c = CVector(50, 50 * tan10, -50);
    tris.push_back(t);
    giveLevel(tris);
    const float turned[12] = { c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0 };
    struct SCase {
        const char* what;
        float mu;
    } const cases[] = { { "held by friction", 0.5f }, { "sliding", 0.05f } };
    for (const SCase& k : cases) {
        SCOPED_TRACE(k.what);
        SLevelScene scene;
        scene.surface.friction = k.mu;
        // Lying flat on the slope, its bottom face 0.001 in.
        const float lift = 0.499f;
        phBody* box = scene.addBox(1, 1, 1, 1, -s * lift, c * lift, 0);
        BodySetRotation(box, turned);
        const CVector start(BodyGetPosition(box)[0], BodyGetPosition(box)[1], 0);
        const float seconds = k.mu > tan10 ? 5.0f : 1.0f;
        const int steps = (int)(seconds * 60.0f + 0.5f);
        for (int n = 0; n < steps; n++)
            scene.step();
        const CVector end(BodyGetPosition(box)[0], BodyGetPosition(box)[1], BodyGetPosition(box)[2]);
        const float moved = (end - start).length();
        if (k.mu > tan10) {
            EXPECT_LT(moved, 0.01f);
            EXPECT_FALSE(BodyIsEnabled(box)) << "asleep";
        } else {
            // Down the slope at g (sin 10 - mu cos 10).
            const float expected = 0.5f * 32.0f * (s - k.mu * c) * seconds * seconds;
            EXPECT_NEAR(expected, moved, 0.05f * expected);
            EXPECT_LT(end.x, start.x);
        }
    }
}

TEST_F(LevelSet, ConvexHullsRestOnTheFloorAndAreGuardedByTheirInnerRadius)
{
    giveFloor();
    const SMeshSource cube = boxMesh(1, 1, 1);
    SLevelScene scene;
    phBody* body = scene.addConvex(cube.verts, cube.tris, 1, 0.2f, 0.6f, -0.1f);
    EXPECT_FLOAT_EQ(0.5f, setGeomTunnelingSize(body->firstGeom)) << "its minDistOut";
    int steps = 0;
    while (BodyIsEnabled(body) && steps < 600) {
        scene.step();
        steps++;
    }
    EXPECT_FALSE(BodyIsEnabled(body)) << "still awake after " << steps << " steps";
    EXPECT_NEAR(0.5f, BodyGetPosition(body)[1], 0.05f);
    EXPECT_NEAR(0.2f, BodyGetPosition(body)[0], 0.02f);
    EXPECT_NEAR(1.0f, fabsf(body->quaternion[0]), 1e-3f) << "still unturned";

    // A cylinder's size is the smaller of its radius and length.
    phGeom* cylinder = CreateCylinder(nullptr, 0.5f, 0.3f);
    EXPECT_FLOAT_EQ(0.3f, setGeomTunnelingSize(cylinder));
    GeomDestroy(cylinder);
}

TEST_F(LevelSet, CylindersStandAndRollOnTriangles)
{
    // Upright on the floor it comes to rest on its cap and sleeps, as it
    // does on a plane (sunk by the step's worth that the contacts' error
    // reduction leaves).
    giveFloor();
    float rest[2];
    for (int onPlane = 0; onPlane < 2; onPlane++) {
        SCOPED_TRACE(onPlane ? "on a plane" : "on the floor");
        SLevelScene scene;
        if (onPlane) {
            GeomDestroy(scene.set);
            scene.addPlane(0, 1, 0, 0);
        }
        phBody* body = scene.addCylinder(0.5f, 1, 1, 0.3f, 0.6f, -0.2f);
        int steps = 0;
        while (BodyIsEnabled(body) && steps < 600) {
            scene.step();
            steps++;
        }
        EXPECT_FALSE(BodyIsEnabled(body)) << "still awake after " << steps << " steps";
        rest[onPlane] = BodyGetPosition(body)[1];
        EXPECT_NEAR(0.5f, rest[onPlane], 0.05f);
        EXPECT_NEAR(0.3f, BodyGetPosition(body)[0], 0.02f);
        EXPECT_NEAR(1.0f, fabsf(body->quaternion[0]), 1e-3f) << "still upright";
    }
    EXPECT_NEAR(rest[1], rest[0], 0.005f) << "the floor holds it as the plane does";

    // Lying across a slope of 10 degrees (y = x tan 10) it rolls down
    // without slipping, at two thirds of g sin 10.
    const float s = sinf(10 * kDegree), c = cosf(10 * kDegree), tan10 = s / c;
    std::vector<STreeTri> tris;
    STreeTri t;
    t.a = CVector(-50, -50 * tan10, -50);
    t.b = CVector(-50, -50 * tan10, 50);
    t.c = CVector(50, 50 * tan10, 50);
    tris.push_back(t);
    t.b = CVector(50, 50 * tan10, 50);
    t.c = CVector(50, 50 * tan10, -50);
    tris.push_back(t);
    giveLevel(tris);
    SLevelScene scene;
    const float r = 0.5f, g = 32.0f, h = 1.0f / 60.0f;
    const CVector n(-s, c, 0), downhill(-c, -s, 0);
    phBody* body = scene.addCylinder(r, 1, 1, n.x * r, n.y * r, 0);
    const float axisAlongZ[12] = { 1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0 };
    BodySetRotation(body, axisAlongZ);
    auto speed = [&] { return CVector(body->linearVel[0], body->linearVel[1], body->linearVel[2]) * downhill; };
    for (int i = 0; i < 10; i++)
        scene.step(h);
    const float v0 = speed();
    for (int i = 0; i < 60; i++)
        scene.step(h);
    const float a = (speed() - v0) / (60 * h);
    const float expected = 2.0f / 3.0f * g * s;
    EXPECT_NEAR(expected, a, 0.05f * expected);
    EXPECT_NEAR(speed(), fabsf(body->angularVel[2]) * r, 0.02f * speed()) << "rolling, not sliding";
}

}   // namespace
