// The physics driver's worlds and spaces, the level's geom and contact
// groups, the simulation rate, the sweep objects' slots and quadtree, the
// core's infinity, and the ground types.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "collision/portbvt.h"
#include "core/memory/scratch.h"
#include "physics/core/collision_space.h"
#include "physics/core/collision_std.h"
#include "physics/core/mass.h"
#include "physics/core/math_and_rotation.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"

namespace {

TEST(PhysicsWorld, TheMainAndChunkWorlds)
{
    CPhysics physics;
    EXPECT_FALSE(physics.isInitialised());
    physics.init();
    ASSERT_NE(nullptr, physics.world);
    ASSERT_NE(nullptr, physics.chunkWorld);
    struct SCase {
        const char* what;
        phWorld* world;
        float erp;
    } const cases[] = {
        { "main", physics.world, 0.5f },
        { "chunk", physics.chunkWorld, 0.75f },
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(c.erp, c.world->globalErp) << c.what;
        EXPECT_EQ(0.00001f, c.world->globalCfm) << c.what;
        EXPECT_EQ(-32.0f, c.world->gravity[1]) << c.what;
    }
    ASSERT_NE(nullptr, physics.space);
    EXPECT_EQ(eGeomSpace, physics.space->classId);
    EXPECT_EQ(0, physics.space->geomCount);
    phWorld* kept = physics.world;
    physics.init();
    EXPECT_EQ(kept, physics.world) << "made once";

    // Gravity goes to the main world; the chunk world keeps its own.
    physics.setGravity(CVector(0, -10, 1));
    EXPECT_EQ(-10.0f, physics.world->gravity[1]);
    EXPECT_EQ(1.0f, physics.world->gravity[2]);
    EXPECT_EQ(-32.0f, physics.chunkWorld->gravity[1]);
    EXPECT_EQ(CVector(0, -10, 1), physics.getGravity());

    // The rate sets the impulse scale and the main world's ERP.
    struct SRate {
        float rate, erp;
    } const rates[] = { { 30, 0.75f }, { 30.5f, 0.5f }, { 15, 0.75f }, { 60, 0.5f } };
    for (const SRate& r : rates) {
        physics.setSimRate(r.rate);
        EXPECT_EQ(r.erp, physics.world->globalErp) << r.rate;
        EXPECT_EQ(r.rate, physics.getImpulseScalar()) << r.rate;
        EXPECT_EQ(0.5f * r.rate, physics.getImpulseScalar2()) << r.rate;
        EXPECT_EQ(0.75f, physics.chunkWorld->globalErp) << r.rate;
    }

    physics.initSet();
    ASSERT_NE(nullptr, physSetID);
    EXPECT_EQ(eGeomSet, GeomGetClass(physSetID));
    EXPECT_EQ(nullptr, physSetID->parentSpace);
    EXPECT_EQ(1u, physSetID->categoryBits);
    EXPECT_EQ(0xFFFFFFFFu, physSetID->collideBits);
    EXPECT_EQ(0u, physSetID->flags & (kGeomOwnsPose | kGeomDirty | kGeomBoundsStale | kGeomMoved));
    EXPECT_EQ(999999.0f, physSetID->aabb[1]);
    ASSERT_NE(nullptr, physics.contactGroup);
    ASSERT_NE(nullptr, physics.chunkContactGroup);
    phGeom* keptSet = physSetID;
    physics.initSet();
    EXPECT_EQ(keptSet, physSetID) << "made once";
    physics.killSet();
    EXPECT_EQ(nullptr, physSetID);
    EXPECT_EQ(nullptr, physics.contactGroup);
    physics.initSet();

    // Killing takes the spaces' geoms and the worlds' bodies with them.
    phGeom* box = CreateBox(physics.chunkSpace, 1, 1, 1);
    GeomSetBody(box, BodyCreate(physics.chunkWorld));
    physics.kill();
    EXPECT_EQ(nullptr, physSetID);
    EXPECT_EQ(nullptr, physics.world);
    EXPECT_EQ(nullptr, physics.chunkWorld);
    EXPECT_EQ(nullptr, physics.chunkSpace);
    EXPECT_EQ(nullptr, physics.chunkContactGroup);
    EXPECT_FALSE(physics.isInitialised());
}

// A body with a sphere of radius 0.5 (or a unit box) in a world and space.
phBody* dropped(phWorld* world, phSpace* space, bool box, float x, float y)
{
    phBody* body = BodyCreate(world);
    Mass mass;
    MassSetSphere(&mass, 1.0f, 0.5f);
    BodySetMass(body, &mass);
    GeomSetBody(box ? CreateBox(space, 1, 1, 1) : CreateSphere(space, 0.5f), body);
    BodySetPosition(body, x, y, 0);
    BodyEnable(body);
    return body;
}

TEST(PhysicsWorld, ProcessStepsTheMainWorldInItsStepsAndTheChunkWorldOnceAFrame)
{
    // The level's colliders take their queries from the scratch stack (there
    // is no level here: they find nothing).
    initScratchMemory();
    CPhysics physics;
    physics.init();
    physics.initSet();
    GeomSetPosition(CreateBox(physics.space, 8, 1, 8), 20, -0.5f, 0);
    phBody* falling = dropped(physics.world, physics.space, false, 0, 10);
    phBody* resting = dropped(physics.world, physics.space, true, 20, 0.5f);
    phBody* lost = dropped(physics.world, physics.space, false, -20, -40000);
    phBody* chunk = dropped(physics.chunkWorld, physics.chunkSpace, false, 0, 10);

    // No time: nothing moves.
    physics.process(0.0f, 2);
    EXPECT_EQ(10.0f, falling->position[1]);
    EXPECT_EQ(10.0f, chunk->position[1]);

    const float h = 1.0f / 60.0f, H = 1.0f / 30.0f;
    for (int frame = 1; frame <= 30; frame++) {
        physics.process(H, 2);
        // Main: two steps of h a frame; chunks: one of H. Each follows
        // y0 - g h^2 n (n + 1) / 2 over its steps n.
        const int n = 2 * frame;
        ASSERT_NEAR(10.0f - 32.0f * h * h * n * (n + 1) / 2, falling->position[1], 1e-3f) << "frame " << frame;
        ASSERT_NEAR(10.0f - 32.0f * H * H * frame * (frame + 1) / 2, chunk->position[1], 1e-3f) << "frame " << frame;
        // The contacts with the static slab hold the box up.
        ASSERT_NEAR(0.5f, resting->position[1], 0.01f) << "frame " << frame;
        // Fallen out of the level: asleep after the first frame.
        ASSERT_FALSE(BodyIsEnabled(lost)) << "frame " << frame;
    }
    EXPECT_NEAR(-6.26667f, falling->position[1], 1e-3f);
    EXPECT_TRUE(BodyIsEnabled(falling));
    physics.kill();
    killScratchMemory();
}

TEST(PhysicsWorld, ActivatingAnIslandWakesTheSleepingBodiesTouchingTheGeom)
{
    CPhysics physics;
    physics.init();
    // A pane 4 wide and 3 high about (0, 1.5, 0), fixed in the space.
    phGeom* pane = CreateBox(physics.space, 4, 3, 0.1f);
    GeomSetPosition(pane, 0, 1.5f, 0);
    struct SCase {
        const char* what;
        float x, y, z;
        bool withBody;
        bool woken;
    } const cases[] = {
        { "resting on its top edge", 0, 3.4f, 0, true, true },
        { "leaning on its face", 1, 1, 0.5f, true, true },
        { "a foot beside it", 3.6f, 1, 0, true, false },
        { "far below", 0, -5, 0, true, false },
        { "fixed, touching", 0, 3.4f, 0, false, false },
    };
    std::vector<phBody*> bodies;
    for (const SCase& c : cases) {
        phGeom* box = CreateBox(physics.space, 1, 1, 1);
        phBody* body = nullptr;
        if (c.withBody) {
            body = BodyCreate(physics.world);
            GeomSetBody(box, body);
        }
        GeomSetPosition(box, c.x, c.y, c.z);
        bodies.push_back(body);
        if (body) {
            ASSERT_FALSE(BodyIsEnabled(body)) << c.what;
        }
    }
    physics.activateIsland(pane);
    for (size_t i = 0; i < bodies.size(); i++) {
        if (bodies[i]) {
            EXPECT_EQ(BodyIsEnabled(bodies[i]) != 0, cases[i].woken) << cases[i].what;
        }
    }
    physics.activateIsland(nullptr);   // nothing to wake around
    physics.kill();
}

TEST(PhysicsWorld, TheCoresInfinity)
{
    const u8 littleEndian[4] = { 0x00, 0x00, 0x80, 0x7F };
    const float value = getInfinityValue();
    EXPECT_TRUE(isinf(value));
    EXPECT_GT(value, 0.0f);
    // On this little-endian host the bytes keep their file order.
    EXPECT_EQ(0, memcmp(littleEndian, InfinityValueBytes, 4));
}

TEST(PhysicsWorld, SweepSlots)
{
    CSweepObjects& sweep = *gSweepObjects;
    sweep.init();
    sweep.reset();
    phGeom* a = CreateSphere(nullptr, 1);
    phGeom* b = CreateSphere(nullptr, 1);
    EXPECT_EQ(1, sweep.addObject(a));
    EXPECT_EQ(1, sweep.addObject(b));
    EXPECT_EQ(0, a->sweepIndex);
    EXPECT_EQ(1, b->sweepIndex);
    EXPECT_EQ(1, sweep.addObject(a));
    EXPECT_EQ(0, a->sweepIndex) << "a geom with an entry keeps it";
    EXPECT_EQ(2, sweep.getObjectCount());
    struct SCase {
        int index;
        int answer;
        int after;
        int count;
    } const cases[] = {
        { 1024, -2, 1024, 2 },
        { -1, -2, -1, 2 },
        { 5, -2, 5, 2 },    // a free slot
        { 0, 1, -1, 1 },
        { 0, -2, 0, 1 },    // freed just now
    };
    for (const SCase& c : cases) {
        int index = c.index;
        EXPECT_EQ(c.answer, sweep.removeObject(&index)) << c.index;
        EXPECT_EQ(c.after, index) << c.index;
        EXPECT_EQ(c.count, sweep.getObjectCount()) << c.index;
    }
    EXPECT_EQ(nullptr, sweep.getObject(0));
    EXPECT_EQ(b, sweep.getObject(1));
    // The slot freed last is given out first.
    a->sweepIndex = -1;
    sweep.addObject(a);
    EXPECT_EQ(0, a->sweepIndex);
    sweep.reset();
    EXPECT_EQ(0, sweep.getObjectCount());
    EXPECT_EQ(nullptr, sweep.getObject(1));
    EXPECT_EQ(-1, b->sweepIndex) << "reset lets go of the geoms";
    GeomDestroy(a);
    GeomDestroy(b);
}

TEST(PhysicsWorld, TheQuadtreeQuartersTheLevelInXAndZ)
{
    gSweepObjects->freeQuadtree();
    EXPECT_EQ(-1, quadtree.root);
    gSweepObjects->initQuadtree(CBoundingBox3D(CVector(0, -5, 0), CVector(16, 5, 32)));
    const SQuadnode* nodes = quadtree.nodes;
    ASSERT_NE(nullptr, nodes);
    EXPECT_EQ(0, quadtree.root);
    EXPECT_EQ(5, quadtree.levels);
    EXPECT_EQ(1.0f, quadtree.cellSizeX);
    EXPECT_EQ(2.0f, quadtree.cellSizeZ);
    auto point = [](const u32* keys) {
        return CVector(sweepFloatFromKey(keys[0]), sweepFloatFromKey(keys[1]), sweepFloatFromKey(keys[2]));
    };
    EXPECT_EQ(CVector(8, 0, 16), point(nodes[0].centre));
    // Child 3 of the root: upper x and upper z, the full height.
    EXPECT_EQ(4, nodes[0].child[3]);
    EXPECT_EQ(CVector(8, -5, 16), point(nodes[4].box));
    EXPECT_EQ(CVector(16, 5, 32), point(nodes[4].box + 3));
    // The leaves, 85 to 340, are a 16 x 16 grid of cells 1 x 2.
    EXPECT_EQ(340, nodes[84].child[3]);
    EXPECT_EQ(-1, nodes[85].child[0]);
    EXPECT_EQ(CVector(15, -5, 30), point(nodes[340].box));
    gSweepObjects->freeQuadtree();
    EXPECT_EQ(nullptr, quadtree.nodes);
    EXPECT_EQ(-1, quadtree.root);
}

TEST(PhysicsWorld, GroundTypes)
{
    struct SCase {
        int type;
        const char* code;
        u32 colour;
    } const cases[] = {
        { 0, "df", 0xFFFF00FF }, { 1, "no", 0xFFFF00FF }, { 6, "wa", 0xFF0000C8 }, { 26, "ws", 0xFF0000C8 },
        { 16, "fl", 0xFFB4988F }, { 30, "wb", 0xFF808000 }, { 31, "df", 0xFFFF00FF }, { -1, "df", 0xFFFF00FF },
    };
    for (const SCase& c : cases) {
        EXPECT_STREQ(c.code, getGroundTypeCode(c.type)) << c.type;
        EXPECT_EQ(c.colour, getGroundTypeDebugColor(c.type)) << c.type;
    }
}

} // namespace
