// The simple shape geoms: their bounds in any pose, the previous position a
// transformed geom keeps through a bounds refresh, their parameters and the
// memory they report.
#include <gtest/gtest.h>

#include "physics/core/collision_space.h"
#include "physics/core/collision_std.h"
#include "physics/core/primitive_set.h"
#include "physics/core/velocity.h"

namespace {

// A quarter turn about z (x goes to y), and one about y (z goes to x).
const float kTurnZ[12] = { 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0 };
const float kTurnY[12] = { 0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0 };
const float kIdentity[12] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0 };

TEST(PhysicsShapes, BoundsInAnyPose)
{
    struct SCase {
        const char* what;
        phGeom* (*create)();
        const float* rotation;
        float at[3];
        float bounds[6];   // minX, maxX, minY, maxY, minZ, maxZ
    } const cases[] = {
        { "sphere", [] { return CreateSphere(nullptr, 1); }, kIdentity, { 1, 2, 3 }, { 0, 2, 1, 3, 2, 4 } },
        { "box", [] { return CreateBox(nullptr, 2, 4, 6); }, kIdentity, { 0, 0, 0 }, { -1, 1, -2, 2, -3, 3 } },
        { "box turned about z", [] { return CreateBox(nullptr, 2, 4, 6); }, kTurnZ, { 0, 0, 0 },
          { -2, 2, -1, 1, -3, 3 } },
        { "capsule along z", [] { return CreateCapsule(nullptr, 0.5f, 2); }, kIdentity, { 1, 1, 1 },
          { 0.5f, 1.5f, 0.5f, 1.5f, -0.5f, 2.5f } },
        { "capsule along x", [] { return CreateCapsule(nullptr, 0.5f, 2); }, kTurnY, { 0, 0, 0 },
          { -1.5f, 1.5f, -0.5f, 0.5f, -0.5f, 0.5f } },
    };
    for (const SCase& c : cases) {
        phGeom* g = c.create();
        GeomSetRotation(g, c.rotation);
        GeomSetPosition(g, c.at[0], c.at[1], c.at[2]);
        g->computeAABB();
        for (int i = 0; i < 6; i++)
            EXPECT_NEAR(c.bounds[i], g->aabb[i], 1e-6f) << c.what << " [" << i << "]";
        GeomDestroy(g);
    }
    phGeom* plane = CreatePlane(nullptr, 0, 2, 0, 1);
    phGeom* set = CreateSet(nullptr);
    for (phGeom* g : { plane, set }) {
        g->computeAABB();
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(i % 2 ? 999999.0f : -999999.0f, g->aabb[i]) << g->classId;
    }
    float params[4];
    GeomPlaneGetParams(plane, params);
    EXPECT_EQ(1.0f, params[1]) << "the normal is a unit vector";
    EXPECT_EQ(1.0f, params[3]);
    GeomDestroy(plane);
    GeomDestroy(set);
}

TEST(PhysicsShapes, ATransformedGeomKeepsItsPreviousPositionThroughARefresh)
{
    struct SCase {
        int tunnelHold;
        float prevX;   // of the geom after the body moved from 0 to 5 and the bounds refreshed
    } const cases[] = {
        { 0, 1 },      // where it stood before the refresh
        { 2, 3 },      // held: what the last pose update left there
    };
    for (const SCase& c : cases) {
        phWorld* world = WorldCreate();
        phBody* body = BodyCreate(world);
        phGeom* box = CreateBox(nullptr, 1, 1, 1);
        const float offset[3] = { 1, 0, 0 };
        GeomCreateTransform(box, offset, nullptr);
        GeomSetBody(box, body);
        box->computeAABB();
        // The step moves bodies without the pose setters; the geom's
        // refresh finds the body at x 5 and the offset pose of x 1.
        box->transform->prevWorldPosition[0] = 3;
        body->position[0] = 5;
        body->tunnelHoldCount = c.tunnelHold;
        box->computeAABB();
        EXPECT_EQ(6.0f, GeomGetPosition(box)[0]) << c.tunnelHold;
        EXPECT_EQ(c.prevX, box->prevPosition[0]) << c.tunnelHold;
        EXPECT_EQ(5.5f, box->aabb[0]) << c.tunnelHold;
        GeomDestroy(box);
        WorldDestroy(world);
    }
}

TEST(PhysicsShapes, ParametersAndSizes)
{
    phSpace* space = SimpleSpaceCreate(nullptr);
    phGeom* sphere = CreateSphere(space, 1);
    phGeom* box = CreateBox(space, 1, 2, 3);
    phGeom* capsule = CreateCapsule(space, 0.5f, 2);
    static_cast<phSimpleSpace*>(space)->cleanGeoms();
    GeomSphereSetRadius(sphere, -2);
    GeomBoxSetLengths(box, 0, 5, 6);
    GeomCapsuleSetParams(capsule, 3, 4);
    for (phGeom* g : { sphere, box, capsule })
        EXPECT_TRUE(g->flags & kGeomMoved) << g->classId << ": a setter marks the geom moved";
    EXPECT_EQ(-2.0f, GeomSphereGetRadius(sphere)) << "stored as given";
    float lengths[3];
    GeomBoxGetLengths(box, lengths);
    EXPECT_EQ(0.0f, lengths[0]);
    EXPECT_EQ(6.0f, lengths[2]);
    float radius, length;
    GeomCapsuleGetParams(capsule, &radius, &length);
    EXPECT_EQ(3.0f, radius);
    EXPECT_EQ(4.0f, length);

    const int pose = 16 * (int)sizeof(float);
    struct SCase {
        phGeom* geom;
        int size;
    } const cases[] = {
        { sphere, (int)sizeof(phSphere) + pose },
        { box, (int)sizeof(phBox) + pose },
        { capsule, (int)sizeof(phCapsule) + pose },
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.size, GeomGetSizeInBytes(c.geom)) << c.geom->classId;
    phWorld* world = WorldCreate();
    GeomSetBody(box, BodyCreate(world));
    EXPECT_EQ((int)sizeof(phBox), GeomGetSizeInBytes(box)) << "the body holds its pose";
    phGeom* set = CreateSet(space);
    EXPECT_EQ((int)sizeof(phGeom), GeomGetSizeInBytes(set)) << "a class without its own record here";
    phGeom* plane = CreatePlane(space, 0, 0, 1, 0);
    EXPECT_EQ((int)sizeof(phPlane), GeomGetSizeInBytes(plane));
    SpaceDestroy(space);
    WorldDestroy(world);
}

} // namespace
