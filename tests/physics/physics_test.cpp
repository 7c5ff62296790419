// The least physics the level needs: bodies and box geoms in their world and
// space, the chunk world and the level's geom, the sweep quadtree over the
// level's box, and the ground types.
#include <gtest/gtest.h>
#include <string.h>

#include "collision/portbvt.h"
#include "physics/core/ph_body.h"
#include "physics/world/physics.h"

namespace {

TEST(PhysicsBodies, BodiesAndBoxGeomsLiveInTheirWorldAndSpace)
{
    phWorld* world = WorldCreate();
    phSpace* space = SpaceCreate();
    phBody* body = BodyCreate(world);
    EXPECT_FALSE(BodyIsEnabled(body)) << "a new body is asleep";
    BodyEnable(body);
    EXPECT_TRUE(BodyIsEnabled(body));
    Mass mass;
    MassSetBoxTotal(&mass, 6.0f, 1, 2, 3);
    EXPECT_EQ(6.0f, mass.mass);
    EXPECT_FLOAT_EQ(6.5f, mass.inertia[0]);   // 6 / 12 (4 + 9)
    BodySetMass(body, &mass);
    BodySetPosition(body, 1, 2, 3);
    phGeom* box = CreateBox(space, 1, 2, 3);
    EXPECT_EQ(eGeomBox, GeomGetClass(box));
    EXPECT_EQ(-1, box->treeSlot);
    float lengths[3];
    GeomBoxGetLengths(box, lengths);
    EXPECT_EQ(2.0f, lengths[1]);
    GeomSetBody(box, body);
    EXPECT_EQ(box, body->firstGeom);
    EXPECT_EQ(3.0f, box->pos[2]) << "a geom stands where its body does";
    BodySetPosition(body, 4, 5, 6);
    EXPECT_EQ(6.0f, box->pos[2]);
    EXPECT_EQ(1, world->bodyCount);
    EXPECT_EQ(1, space->geomCount);
    GeomDestroy(box);
    EXPECT_EQ(nullptr, body->firstGeom);
    EXPECT_EQ(0, space->geomCount);
    CreateBox(space, 1, 1, 1);
    SpaceDestroy(space);
    WorldDestroy(world);
}

TEST(PhysicsWorld, TheChunkWorldAndTheLevelGeom)
{
    CPhysics physics;
    physics.init();
    ASSERT_NE(nullptr, physics.chunkWorld);
    EXPECT_EQ(-32.0f, physics.chunkWorld->gravity[1]);
    ASSERT_NE(nullptr, physics.chunkSpace);
    physics.initSet();
    ASSERT_NE(nullptr, physSetID);
    EXPECT_EQ(eGeomSet, GeomGetClass(physSetID));
    EXPECT_EQ(1u, physSetID->categoryBits);
    EXPECT_EQ(0xFFFFFFFFu, physSetID->collideBits);
    phGeom* kept = physSetID;
    physics.initSet();
    EXPECT_EQ(kept, physSetID) << "made once";
    physics.kill();
    EXPECT_EQ(nullptr, physSetID);
    EXPECT_EQ(nullptr, physics.chunkWorld);
}

TEST(PhysicsWorld, TheQuadtreeQuartersTheLevelInXAndZ)
{
    CSweepObjects sweep;
    EXPECT_EQ(-1, sweep.getQuadtreeRoot());
    sweep.initQuadtree(CBoundingBox3D(CVector(0, -5, 0), CVector(16, 5, 32)));
    const SQuadnode* nodes = sweep.getQuadtree();
    ASSERT_NE(nullptr, nodes);
    EXPECT_EQ(0, sweep.getQuadtreeRoot());
    EXPECT_EQ(CVector(8, 0, 16), nodes[0].centre);
    // Child 3 of the root: upper x and upper z, the full height.
    EXPECT_EQ(4, nodes[0].child[3]);
    EXPECT_EQ(CVector(8, -5, 16), nodes[4].box.min);
    EXPECT_EQ(CVector(16, 5, 32), nodes[4].box.max);
    // The leaves, 85 to 340, are a 16 x 16 grid of cells 1 x 2.
    EXPECT_EQ(340, nodes[84].child[3]);
    EXPECT_EQ(-1, nodes[85].child[0]);
    EXPECT_EQ(CVector(15, -5, 30), nodes[340].box.min);
    sweep.freeQuadtree();
    EXPECT_EQ(nullptr, sweep.getQuadtree());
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
