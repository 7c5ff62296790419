// Queries made from physics geoms: each shape becomes its physics
// primitive at the geom's pose with the geom's bounds as the reject box,
// leaving the query's times and results to the caller.
#include <gtest/gtest.h>
#include <math.h>

#include "collision/collision_info.h"
#include "physics/core/collision_std.h"
#include "physics/core/primitive_convex.h"
#include "physics/core/primitive_cylinder.h"
#include "support/convex_support.h"
#include "support/math_support.h"

namespace {

// A quarter turn about z: the body's x axis is the world's y.
const float kTurnZ[12] = { 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0 };

// A convex geom without hull data (its parameters never set).
struct CConvexWithoutHull : phConvex {
    CConvexWithoutHull() : phConvex(nullptr) {}
    void computeAABB() override
    {
        // The order is min, max for each axis, so the box runs from (-1, -3, -5) to (2, 4, 6). The
        // six values all differ, so a swapped axis or end shows up in the comparison.
        const float box[6] = { -1, 2, -3, 4, -5, 6 };
        for (int i = 0; i < 6; i++)
            aabb[i] = box[i];
    }
};

// Reads the geom's stored bounds, so computeAABB must have run since the geom last moved. The
// comparison is exact: the query has to take the bounds over as they are, without padding or
// rounding.
void expectRejectBoxIsTheGeomsBounds(const CCollisionInfo& q, const phGeom* g, const char* what)
{
    EXPECT_EQ(CVector(g->aabb[0], g->aabb[2], g->aabb[4]), q.rejectBox.min) << what;
    EXPECT_EQ(CVector(g->aabb[1], g->aabb[3], g->aabb[5]), q.rejectBox.max) << what;
}

// Runs a table of shapes through setupGeomPhys on a query that already holds state, then checks
// the primitive values shape by shape. The later checks pick geoms by their index in the table, so
// reordering the cases breaks them.
TEST(GeomQueries, EachShapeBecomesItsPhysicsPrimitive)
{
    CConvexWithoutHull convex;
    struct SCase {
        const char* what;
        phGeom* geom;
        int type;
    } const cases[] = {
        { "sphere", CreateSphere(nullptr, 0.5f), eCollisionPrimitiveSpherePhys },
        { "box", CreateBox(nullptr, 2, 4, 6), eCollisionPrimitiveBoxPhys },
        { "capsule", CreateCapsule(nullptr, 0.25f, 2), eCollisionPrimitiveCapsulePhys },
        { "convex", &convex, eCollisionPrimitiveConvexHull },
        { "cylinder", CreateCylinder(nullptr, 0.75f, 3), eCollisionPrimitiveCylinderPhys },
        { "plane: the primitive stays", CreatePlane(nullptr, 0, 1, 0, 0), eCollisionPrimitiveRay },
    };
    for (const SCase& c : cases) {
        // A geom with a null position has no pose to set, so it keeps the one it was created with.
        if (c.geom->position) {
            GeomSetRotation(c.geom, kTurnZ);
            GeomSetPosition(c.geom, 1, 2, 3);
        }
        // Must follow the pose change, because the bounds depend on it and the check below reads
        // them directly.
        c.geom->computeAABB();
        CCollisionInfo q;
        // Fills the query with recognisable state: a ray, t 0.25, tMin -3 and one result. The
        // plane case relies on the ray, since its expected type is the one set here.
        q.setupRay(CVector(0, 0, 0), CVector(0, 9, 0));
        q.t = 0.25f;
        q.tMin = -3;
        q.nextResult();
        q.setupGeomPhys(c.geom);
        EXPECT_EQ(c.type, q.getPrimitiveType()) << c.what;
        expectRejectBoxIsTheGeomsBounds(q, c.geom, c.what);
        EXPECT_EQ(0.25f, q.t) << c.what;
        EXPECT_EQ(-3.0f, q.tMin) << c.what;
        EXPECT_EQ(1, q.resultCount) << c.what;
    }

    // The shapes' own values at the pose.
    CCollisionInfo q;
    q.setupGeomPhys(cases[0].geom);
    EXPECT_EQ(CVector(1, 2, 3), q.primitive.sphere.centre);
    EXPECT_EQ(0.5f, q.primitive.sphere.radius);
    q.setupGeomPhys(cases[1].geom);
    const SCollisionBox& box = q.primitive.box;
    // The box axes are the columns of kTurnZ: the first is (0, 1, 0) and the second (-1, 0, 0).
    expectNear(CVector(0, 1, 0), box.axis[0], 1e-6f);
    expectNear(CVector(-1, 0, 0), box.axis[1], 1e-6f);
    EXPECT_EQ(CVector(1, 2, 3), box.centre);
    // Half extents are half the side lengths given to CreateBox: 2 gives 1 and 6 gives 3.
    EXPECT_EQ(1.0f, box.halfExtent[0]);
    EXPECT_EQ(3.0f, box.halfExtent[2]);
    q.setupGeomPhys(cases[2].geom);
    const SCollisionCapsule& capsule = q.primitive.capsule;
    EXPECT_EQ(0.25f, capsule.radius);
    // The origin is one end of the segment and delta reaches to the other, so half of delta lands
    // on the geom's centre.
    expectNear(CVector(1, 2, 3), capsule.origin + capsule.delta * 0.5f, 1e-6f);
    EXPECT_NEAR(2.0f, fabsf(capsule.delta.z), 1e-6f) << "along the geom's z axis";
    q.setupGeomPhys(cases[4].geom);
    const SCollisionCylinder& cylinder = q.primitive.cylinder;
    EXPECT_EQ(0.75f, cylinder.radius);
    expectNear(CVector(1, 2, 3), cylinder.origin + cylinder.delta * 0.5f, 1e-6f);
    // The second column of kTurnZ is (-1, 0, 0), so the length of 3 lies along x. fabsf accepts
    // either end as the origin.
    EXPECT_NEAR(3.0f, fabsf(cylinder.delta.x), 1e-6f) << "along the geom's y axis, turned onto x";
    q.setupGeomPhys(&convex);
    EXPECT_EQ(0, q.primitive.hull.vertexCount) << "an empty hull";
    EXPECT_EQ(nullptr, q.primitive.hull.vertices);
    // The hull-less convex lives on the stack, so it must not go to GeomDestroy.
    for (const SCase& c : cases)
        if (c.geom != &convex)
            GeomDestroy(c.geom);
}

// Unlike setupGeomPhys, a direct setupConvexHull call starts the query's times afresh: t becomes
// 100000 and tMin 0.
TEST(GeomQueries, AConvexGeomWithoutDataIsAnEmptyHull)
{
    CConvexWithoutHull convex;
    convex.computeAABB();
    CCollisionInfo q;
    const float centre[3] = { 9, 9, 9 };
    // Starts from another primitive and a tMin of -1, so leftovers from the earlier setup would
    // fail the checks.
    q.setupSpherePhys(centre, 1);
    q.tMin = -1;
    EXPECT_TRUE(q.setupConvexHull(&convex));
    EXPECT_EQ(eCollisionPrimitiveConvexHull, q.getPrimitiveType());
    EXPECT_EQ(0, q.primitive.hull.vertexCount);
    EXPECT_EQ(0, q.primitive.hull.faceCount);
    expectRejectBoxIsTheGeomsBounds(q, &convex, "convex");
    EXPECT_EQ(100000.0f, q.t);
    EXPECT_EQ(0.0f, q.tMin);
}

TEST(GeomQueries, AConvexGeomIsItsHullAtItsPose)
{
    const SMeshSource cube = boxMesh(2, 2, 2);
    phGeom* g = CreateConvex(nullptr, cube.verts.data(), cube.vertexCount(), cube.tris.data(), cube.triangleCount(),
                             nullptr, nullptr);
    GeomSetRotation(g, kTurnZ);
    GeomSetPosition(g, 1, 2, 3);
    g->computeAABB();
    // Both entry points have to produce the same hull from the same geom.
    for (int setup = 0; setup < 2; setup++) {
        SCOPED_TRACE(setup ? "setupConvexHull" : "setupGeomPhys");
        CCollisionInfo q;
        if (setup)
            q.setupConvexHull(g);
        else
            q.setupGeomPhys(g);
        const SCollisionConvexHull& hull = q.primitive.hull;
        ASSERT_EQ(eCollisionPrimitiveConvexHull, q.getPrimitiveType());
        EXPECT_EQ(8, hull.vertexCount);
        // Faces are the cube's six sides rather than its triangles, and its twelve edges count as
        // three because they run in only three directions.
        EXPECT_EQ(6, hull.faceCount);
        EXPECT_EQ(3, hull.edgeCount);
        // For corner 0 the turn maps (x, y, z) to (-y, x, z), giving (1, -1, -1), and adding the
        // position (1, 2, 3) gives (2, 1, 2).
        expectNear(CVector(1, 2, 3), hull.centre, 1e-5f);
        // Local corner 0 (-1, -1, -1) turned a quarter about z and moved.
        expectNear(CVector(2, 1, 2), hull.vertices[0], 1e-5f);
        expectRejectBoxIsTheGeomsBounds(q, g, "convex");
    }
    GeomDestroy(g);
}

} // namespace
