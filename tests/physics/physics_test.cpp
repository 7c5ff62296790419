// The sweep objects' slots and quadtree, the core's infinity, and the
// ground types.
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

// The collision view tells surfaces apart: no two materials share a colour
// (deep and shallow water are the one water), and none is the unset magenta.
TEST(PhysicsWorld, GroundMaterialsHaveColoursOfTheirOwn)
{
    const int materials[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18, 29, 30};
    for (int a : materials) {
        EXPECT_NE(0xFFFF00FFu, getGroundTypeDebugColor(a)) << getGroundTypeCode(a);
        for (int b : materials) {
            if (a < b) {
                EXPECT_NE(getGroundTypeDebugColor(a), getGroundTypeDebugColor(b))
                    << getGroundTypeCode(a) << " and " << getGroundTypeCode(b);
            }
        }
    }
    EXPECT_EQ(getGroundTypeDebugColor(6), getGroundTypeDebugColor(26));
}

} // namespace
