// The cylinder geom: its hull companion by radius and after a resize, its
// bounds, and its sphere, plane and capsule colliders against closed forms;
// a cylinder rolling down a slope and convex bodies coming to rest.
#include <gtest/gtest.h>
#include <math.h>

#include "physics/core/collision_std.h"
#include "physics/core/joint.h"
#include "physics/core/primitive_convex.h"
#include "physics/core/primitive_cylinder.h"
#include "physics/core/velocity.h"
#include "support/convex_support.h"
#include "support/math_support.h"
#include "support/physics_scene.h"

namespace {

// Quarter turns: about x (the cylinder's y axis along world z, a capsule's
// z axis along world -y) and about y's neighbour (a capsule's z along x).
const float kAxisToZ[12] = { 1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0 };

phGeom* placed(phGeom* g, float x, float y, float z, const float* R = nullptr)
{
    if (R)
        GeomSetRotation(g, R);
    GeomSetPosition(g, x, y, z);
    g->computeAABB();
    return g;
}

TEST(CylinderGeom, HullCompanionSidesFollowTheRadius)
{
    struct SCase {
        float radius;
        int sides;
    } const cases[] = { { 0.5f, 4 }, { 1, 6 }, { 3.9f, 8 }, { 4, 10 }, { 15.9f, 14 }, { 16, 16 } };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.radius);
        phGeom* g = CreateCylinder(nullptr, c.radius, 2);
        float r, l;
        phGeom* hull;
        GeomCylinderGetParams(g, &r, &l, &hull);
        EXPECT_EQ(c.radius, r);
        EXPECT_EQ(2.0f, l);
        const phConvex* h = static_cast<const phConvex*>(hull);
        EXPECT_EQ(2 * c.sides, h->vertexCount);
        EXPECT_EQ(c.sides + 2, h->faceCount);
        // Vertex 0 tops the cap at (0, h, r).
        expectNear(CVector(0, 1, c.radius), h->vertsLocal[0], 1e-5f);
        GeomDestroy(g);
    }
}

TEST(CylinderGeom, ResizingRebuildsTheCompanionAndMarksTheGeomMoved)
{
    phGeom* g = placed(CreateCylinder(nullptr, 0.5f, 1), 0, 0, 0);
    g->flags &= ~(kGeomBoundsStale | kGeomMoved);
    GeomCylinderSetParams(g, 2, 3);
    EXPECT_EQ(kGeomBoundsStale | kGeomMoved, g->flags & (kGeomBoundsStale | kGeomMoved));
    float r, l;
    phGeom* hull;
    GeomCylinderGetParams(g, &r, &l, &hull);
    const phConvex* h = static_cast<const phConvex*>(hull);
    EXPECT_EQ(16, h->vertexCount) << "8 sides at radius 2";
    expectNear(CVector(0, 1.5f, 2), h->vertsLocal[0], 1e-5f);
    GeomDestroy(g);
}

TEST(CylinderGeom, BoundsAddTheRadialRowEntries)
{
    const float s = sqrtf(0.5f);
    // 45° about the cylinder's own axis.
    const float turned[12] = { s, 0, s, 0, 0, 1, 0, 0, -s, 0, s, 0 };
    struct SCase {
        const char* what;
        const float* R;
        float box[6];
    } const cases[] = {
        { "unturned", nullptr, { -1, 1, -1, 1, -1, 1 } },
        { "45° about its axis", turned, { -2 * s, 2 * s, -1, 1, -2 * s, 2 * s } },
        { "lying along z", kAxisToZ, { -1, 1, -1, 1, -1, 1 } },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        phGeom* g = placed(CreateCylinder(nullptr, 1, 2), 0, 0, 0, c.R);
        for (int i = 0; i < 6; i++)
            EXPECT_NEAR(c.box[i], g->aabb[i], 1e-5f) << i;
        GeomDestroy(g);
    }
}

struct SContactCase {
    const char* what;
    phGeom* other;
    const float* R;   // the cylinder's rotation, null: unturned
    CVector at;       // the cylinder's position
    int count;
    CVector point, normal;
    float depth;
};

TEST(CylinderColliders, SpheresPlanesAndCapsulesAgainstClosedForms)
{
    const float c = sqrtf(0.5f);
    const float rim = 0.5f - 0.2f * sqrtf(2.0f);
    const CVector o(0, 0, 0);
    // Radius 1, length 2 unless the case says.
    const SContactCase cases[] = {
        { "sphere above the top cap", placed(CreateSphere(nullptr, 0.5f), 0, 1.3f, 0), nullptr, o, 1,
          CVector(0, 0.8f, 0), CVector(0, -1, 0), 0.2f },
        { "sphere beside the rim", placed(CreateSphere(nullptr, 0.5f), 1.2f, 1.2f, 0), nullptr, o, 1,
          CVector(1.2f - 0.5f * c, 1.2f - 0.5f * c, 0), CVector(-c, -c, 0), rim },
        { "sphere against the side", placed(CreateSphere(nullptr, 0.5f), 1.3f, 0, 0), nullptr, o, 1,
          CVector(0.8f, 0, 0), CVector(-1, 0, 0), 0.2f },
        { "sphere apart", placed(CreateSphere(nullptr, 0.5f), 0, 1.6f, 0), nullptr, o, 0, o, o, 0 },
        // Three contacts at the lower cap's centre, 0.1 under the plane y = 0.
        { "upright on a plane", CreatePlane(nullptr, 0, 1, 0, 0), nullptr, CVector(0, 0.9f, 0), 3,
          CVector(0, -0.1f, 0), CVector(0, 1, 0), 0.1f },
        { "lying on a plane", CreatePlane(nullptr, 0, 1, 0, 0), kAxisToZ, CVector(0, 0.9f, 0), 2,
          CVector(0, -0.1f, 0), CVector(0, 1, 0), 0.1f },
        { "above a plane", CreatePlane(nullptr, 0, 1, 0, 0), nullptr, CVector(0, 1.1f, 0), 0, o, o, 0 },
        // Across the side at right angles, 0.1 deep: at A' + r N.
        { "capsule across the side", placed(CreateCapsule(nullptr, 0.3f, 2), 1.2f, 0, 0), nullptr, o, 1,
          CVector(1, 0, 0), CVector(-1, 0, 0), 0.1f },
        { "capsule clear of the side", placed(CreateCapsule(nullptr, 0.3f, 2), 1.4f, 0, 0), nullptr, o, 0, o, o, 0 },
    };
    for (const SContactCase& k : cases) {
        SCOPED_TRACE(k.what);
        phGeom* cylinder = placed(CreateCylinder(nullptr, 1, 2), k.at.x, k.at.y, k.at.z, k.R);
        ContactGeom contacts[3];
        for (ContactGeom& g : contacts)
            g.material = 5;
        const int n = Collide(cylinder, k.other, 3, contacts, (int)sizeof(ContactGeom));
        ASSERT_EQ(k.count, n);
        for (int i = 0; i < n; i++) {
            SCOPED_TRACE(i);
            const ContactGeom& g = contacts[i];
            if (k.count != 2)
                expectNear(k.point, CVector(g.position[0], g.position[1], g.position[2]), 1e-4f);
            expectNear(k.normal, CVector(g.normal[0], g.normal[1], g.normal[2]), 1e-4f);
            EXPECT_NEAR(k.depth, g.depth, 1e-4f);
            EXPECT_EQ(0, g.material);
        }
        if (k.count == 2) {
            // One contact at each end of the lowest line.
            expectNear(CVector(0, -0.1f, 1), CVector(contacts[0].position[0], contacts[0].position[1],
                                                     contacts[0].position[2]), 1e-4f);
            expectNear(CVector(0, -0.1f, -1), CVector(contacts[1].position[0], contacts[1].position[1],
                                                      contacts[1].position[2]), 1e-4f);
        }
        // The other order through the table: the normal turned round.
        if (n > 0) {
            ContactGeom swapped[3];
            ASSERT_EQ(n, Collide(k.other, cylinder, 3, swapped, (int)sizeof(ContactGeom)));
            expectNear(-k.normal, CVector(swapped[0].normal[0], swapped[0].normal[1], swapped[0].normal[2]), 1e-4f);
        }
        GeomDestroy(cylinder);
        GeomDestroy(k.other);
    }
}

// ---- Bodies --------------------------------------------------------------------------------------

TEST(CylinderBodies, RollingDownA10DegreeSlopeWithoutSlipping)
{
    const float theta = 10.0f * 3.14159265f / 180.0f, g = 32.0f, h = 1.0f / 60.0f;
    SPhysicsScene scene(-g);
    // The slope rises towards -x through the origin; down it is (cos, -sin).
    const CVector n(sinf(theta), cosf(theta), 0), downhill(cosf(theta), -sinf(theta), 0);
    scene.addPlane(n.x, n.y, n.z, 0);
    const float r = 0.5f;
    phBody* body = scene.addCylinder(r, 1, 1, n.x * r, n.y * r, 0);
    BodySetRotation(body, kAxisToZ);
    auto speed = [&] { return CVector(body->linearVel[0], body->linearVel[1], body->linearVel[2]) * downhill; };
    for (int i = 0; i < 10; i++)
        scene.step(h);
    const float v0 = speed();
    for (int i = 0; i < 60; i++)
        scene.step(h);
    const float a = (speed() - v0) / (60 * h);
    EXPECT_NEAR(2.0f / 3.0f * g * sinf(theta), a, 0.05f * 2.0f / 3.0f * g * sinf(theta));
    // Rolling: the rim's speed is the centre's.
    EXPECT_NEAR(speed(), fabsf(body->angularVel[2]) * r, 0.02f * speed());
}

TEST(ConvexBodies, ACubeHullSettlesAndSleepsOnAPlaneAndOnABox)
{
    const SMeshSource cube = boxMesh(1, 1, 1);
    for (int onBox = 0; onBox < 2; onBox++) {
        SCOPED_TRACE(onBox ? "on a box" : "on a plane");
        SPhysicsScene scene;
        if (onBox)
            placed(CreateBox(scene.space, 4, 1, 4), 0, -0.5f, 0);
        else
            scene.addPlane(0, 1, 0, 0);
        phBody* body = scene.addConvex(cube.verts, cube.tris, 1, 0.2f, 0.6f, -0.1f);
        int steps = 0;
        while (BodyIsEnabled(body) && steps < 600) {
            scene.step();
            steps++;
        }
        EXPECT_FALSE(BodyIsEnabled(body)) << "still awake after " << steps << " steps";
        // Resting on its four corners, sunk by what the step's error
        // reduction leaves under gravity.
        EXPECT_NEAR(0.48f, body->position[1], 0.02f);
        EXPECT_NEAR(0.2f, body->position[0], 0.02f);
        EXPECT_NEAR(-0.1f, body->position[2], 0.02f);
        EXPECT_NEAR(1.0f, fabsf(body->quaternion[0]), 1e-3f) << "still unturned";
    }
}

} // namespace
