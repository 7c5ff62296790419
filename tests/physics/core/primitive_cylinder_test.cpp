// The cylinder geom: its hull companion by radius and after a resize, its
// bounds, and its sphere, plane and capsule colliders against closed forms;
// a cylinder rolling down a slope and convex bodies coming to rest.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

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
    const CVector unitRim = CVector(0.2f, 0.1f, 0) * (1.0f / sqrtf(0.05f));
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
        // Lying along z just beyond the top rim, parallel to the cap: the
        // rim point (1, 1, 0) against the capsule's axis is the shallowest.
        { "capsule beyond the rim, parallel to the cap", placed(CreateCapsule(nullptr, 0.3f, 2), 1.2f, 1.1f, 0),
          nullptr, o, 1, CVector(1.2f, 1.1f, 0) - unitRim * 0.3f, -unitRim, 0.3f - sqrtf(0.05f) },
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

// ---- Point to ellipse, segment to cylinder ---------------------------------------------------

TEST(CylinderHelpers, PointToEllipseDistance)
{
    // A frame turned a quarter: ellipse x along the frame's y.
    const SEllipse circle = { { 0, 0 }, { 1, 0 }, { 0, 1 }, 1, 1 };
    const SEllipse wide = { { 0, 0 }, { 1, 0 }, { 0, 1 }, 2, 1 };
    const SEllipse turned = { { 0, 0 }, { 0, 1 }, { -1, 0 }, 2, 1 };
    struct SCase {
        const char* what;
        const SEllipse& e;
        float p[2];
        float distance, closest[2], normal[2];
    } const cases[] = {
        { "outside a circle", circle, { 2, 0 }, 1, { 1, 0 }, { 1, 0 } },
        { "outside a circle, slanting", circle, { 0, -3 }, 2, { 0, -1 }, { 0, -1 } },
        { "inside a circle", circle, { 0.5f, 0 }, -0.5f, { 1, 0 }, { 1, 0 } },
        { "at a circle's centre", circle, { 0, 0 }, 0, { 0, 0 }, { 1, 0 } },
        { "beyond the long axis' end", wide, { 3, 0 }, 1, { 2, 0 }, { 1, 0 } },
        { "beyond the short axis' end", wide, { 0, 2 }, 1, { 0, 1 }, { 0, 1 } },
        { "in a turned frame", turned, { 0, 3 }, 1, { 0, 2 }, { 0, 1 } },
    };
    for (const SCase& c : cases) {
        for (int mode = 0; mode < 2; mode++) {
            SCOPED_TRACE(testing::Message() << c.what << ", mode " << mode);
            float closest[2], normal[2];
            const float d = distPtEll(c.p, c.e, closest, normal, mode);
            // Started from the quadratic estimate, the iteration may settle
            // on another stationary point; its direction still holds, and
            // the callers, which try both starts, read only that.
            if (mode == 0) {
                EXPECT_NEAR(c.distance, d, 1e-4f);
                EXPECT_NEAR(c.closest[0], closest[0], 1e-4f);
                EXPECT_NEAR(c.closest[1], closest[1], 1e-4f);
            }
            EXPECT_NEAR(c.normal[0], normal[0], 1e-4f);
            EXPECT_NEAR(c.normal[1], normal[1], 1e-4f);
        }
    }
    // A point off both axes: the closest point lies on the ellipse and the
    // way to it runs along the normal there.
    float closest[2], normal[2];
    const float p[2] = { 1.5f, 1.2f };
    const float d = distPtEll(p, wide, closest, normal, 0);
    EXPECT_NEAR(1.0f, closest[0] * closest[0] / 4 + closest[1] * closest[1], 1e-4f);
    EXPECT_NEAR(p[0], closest[0] + d * normal[0], 1e-4f);
    EXPECT_NEAR(p[1], closest[1] + d * normal[1], 1e-4f);
}

TEST(CylinderHelpers, SegmentsClippedToTheCylinder)
{
    // Radius 1 about the y axis through the origin.
    const float pos[3] = { 0, 0, 0 };
    const float R[12] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0 };
    const SLocalContact_BaseCylinder cyl = { pos, R, 1, 1, 1 };
    const float up[3] = { 0, 1, 0 };
    struct SCase {
        const char* what;
        CVector p0, p1;
        const float* plane;   // the plane y = 0.5 (kept below) or none
        int answer;
        float t0, t1;
    } const cases[] = {
        { "along the axis, outside", CVector(2, -1, 0), CVector(2, 1, 0), nullptr, 0, 0, 0 },
        { "inside, no plane", CVector(0.5f, -1, 0), CVector(-0.5f, 1, 0), nullptr, 1, 0, 1 },
        { "through the side", CVector(-2, 0, 0), CVector(2, 0, 0), nullptr, 1, 0.25f, 0.75f },
        { "beside it", CVector(-2, 0, 1.5f), CVector(2, 0, 1.5f), nullptr, 0, 0, 0 },
        { "leaving it", CVector(0, 0, 0), CVector(0, 0, 4), nullptr, 1, 0, 0.25f },
        { "inside, cut by the plane", CVector(0, 0, 0), CVector(0, 1, 0), up, 1, 0, 0.5f },
        { "above the plane", CVector(0, 0.6f, 0), CVector(0, 1, 0), up, 0, 0, 0 },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        float t[2] = { -9, -9 };
        ASSERT_EQ(c.answer, clipSegToCylinder(t, &c.p0.x, &c.p1.x, cyl, c.plane, 0.5f));
        if (c.answer) {
            EXPECT_NEAR(c.t0, t[0], 1e-5f);
            EXPECT_NEAR(c.t1, t[1], 1e-5f);
        }
    }
}

// ---- Cylinder against box ------------------------------------------------------------------------

// The cylinder's y axis along x (its col0 along -y).
const float kAxisToX[12] = { 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0 };

struct SExpected {
    CVector point, normal;
    float depth;
};

// Exactly the expected contacts, in any order.
void expectContacts(const std::vector<SExpected>& expected, const ContactGeom* contacts, int count)
{
    std::string got;
    for (int i = 0; i < count; i++) {
        const ContactGeom& g = contacts[i];
        got += testing::PrintToString(std::vector<float>{ g.position[0], g.position[1], g.position[2], g.normal[0],
                                                          g.normal[1], g.normal[2], g.depth }) +
               "\n";
    }
    SCOPED_TRACE("contacts made:\n" + got);
    ASSERT_EQ((int)expected.size(), count);
    for (const SExpected& e : expected) {
        bool found = false;
        for (int i = 0; i < count && !found; i++) {
            const ContactGeom& g = contacts[i];
            found = (e.point - CVector(g.position[0], g.position[1], g.position[2])).length() < 1e-4f &&
                    (e.normal - CVector(g.normal[0], g.normal[1], g.normal[2])).length() < 1e-4f &&
                    fabsf(e.depth - g.depth) < 1e-4f && g.material == 0;
        }
        EXPECT_TRUE(found) << "no contact at " << e.point.x << ", " << e.point.y << ", " << e.point.z;
    }
}

struct SPairCase {
    const char* what;
    float radius, length;
    const float* R;   // the first cylinder's rotation, null: unturned
    CVector at;
    phGeom* other;
    std::vector<SExpected> contacts;
    // A pose symmetric between the two: the swapped order puts its points
    // on the other shape, as deep and as many.
    bool symmetric = false;
};

// Each case through the table both ways: the swapped order turns the
// normals round and keeps the rest.
void runPairCases(const std::vector<SPairCase>& cases)
{
    for (const SPairCase& k : cases) {
        SCOPED_TRACE(k.what);
        phGeom* cylinder = placed(CreateCylinder(nullptr, k.radius, k.length), k.at.x, k.at.y, k.at.z, k.R);
        ContactGeom contacts[12], swapped[12];
        for (ContactGeom& g : contacts)
            g.material = 7;
        const int n = Collide(cylinder, k.other, 12, contacts, (int)sizeof(ContactGeom));
        expectContacts(k.contacts, contacts, n);
        std::vector<SExpected> turned = k.contacts;
        for (SExpected& e : turned)
            e.normal = -e.normal;
        for (ContactGeom& g : swapped)
            g.material = 7;
        const int m = Collide(k.other, cylinder, 12, swapped, (int)sizeof(ContactGeom));
        if (k.symmetric) {
            ASSERT_EQ(n, m);
            for (int i = 0; i < m; i++) {
                expectNear(-CVector(contacts[0].normal[0], contacts[0].normal[1], contacts[0].normal[2]),
                           CVector(swapped[i].normal[0], swapped[i].normal[1], swapped[i].normal[2]), 1e-4f);
                float nearest = 1e9f;
                for (int j = 0; j < n; j++)
                    nearest = fminf(nearest, fabsf(contacts[j].depth - swapped[i].depth));
                EXPECT_LT(nearest, 1e-4f) << "swapped contact " << i;
            }
        } else {
            expectContacts(turned, swapped, m);
        }
        GeomDestroy(cylinder);
        GeomDestroy(k.other);
    }
}

TEST(CylinderBoxCollider, ClosedForms)
{
    const float q = sqrtf(0.5f);
    // A unit cube turned so that one edge runs along (-1, 1, 0) and points
    // at the cylinder's top rim, its line x + y = 1.98 crossing the rim at
    // (1, 1, 0) by 0.02 / sqrt 2.
    const float edgeOn[12] = { 0.5f, -q, -0.5f, 0, 0.5f, q, -0.5f, 0, q, 0, q, 0 };
    const float pinch = 0.02f * q;
    std::vector<SPairCase> cases = {
        // A large box's face under the lower cap: the box's two other axes
        // hold the cylinder's extent, so the face's own axis is taken at
        // once; the cap's rim point along col0 and the two at 120° from it.
        { "a cap inside a large face", 0.5f, 2, nullptr, CVector(0, 1.45f, 0),
          placed(CreateBox(nullptr, 10, 1, 10), 0, 0, 0),
          { { CVector(0.5f, 0.45f, 0), CVector(0, 1, 0), 0.05f },
            { CVector(-0.25f, 0.45f, 0.4330127f), CVector(0, 1, 0), 0.05f },
            { CVector(-0.25f, 0.45f, -0.4330127f), CVector(0, 1, 0), 0.05f } } },
        // Lying on a large face: the two ends of its lowest line.
        { "lying on a face", 0.5f, 2, kAxisToX, CVector(0, 0.95f, 0), placed(CreateBox(nullptr, 10, 1, 10), 0, 0, 0),
          { { CVector(1, 0.45f, 0), CVector(0, 1, 0), 0.05f }, { CVector(-1, 0.45f, 0), CVector(0, 1, 0), 0.05f } } },
        // An edge at 45° to the axis touching the top rim: one contact at
        // the rim point, straight out of the edge.
        { "an edge across the top rim", 1, 2, nullptr, CVector(0, 0, 0),
          placed(CreateBox(nullptr, 1, 1, 1), 1.49f, 1.49f, 0, edgeOn),
          { { CVector(1, 1, 0), CVector(-q, -q, 0), pinch } } },
        // The same corner unturned: its edges run along and square to the
        // axis, so no rim test is made and the face along x takes it, the
        // cylinder's side clipped to that face.
        { "an edge square to the axis at the rim", 1, 2, nullptr, CVector(0, 0, 0),
          placed(CreateBox(nullptr, 1, 1, 1), 1.49f, 1.49f, 0),
          { { CVector(1, 1, 0), CVector(-1, 0, 0), 0.01f }, { CVector(1, 0.99f, 0), CVector(-1, 0, 0), 0.01f } } },
        { "apart", 1, 2, nullptr, CVector(0, 0, 0), placed(CreateBox(nullptr, 1, 1, 1), 0, 1.6f, 0), {} },
        { "beside the rim, apart", 1, 2, nullptr, CVector(0, 0, 0),
          placed(CreateBox(nullptr, 1, 1, 1), 1.51f, 1.51f, 0, edgeOn), {} },
    };
    runPairCases(cases);
}

// The record of a cylinder-box pair as the collider fills it, with the
// separating direction N given.
SLocalContact_CylBox cylBoxRecord(phGeom* cylinder, phGeom* box, const CVector& N, float* boxSides)
{
    SLocalContact_CylBox rec;
    memset(&rec, 0, sizeof rec);
    float r, l;
    GeomCylinderGetParams(cylinder, &r, &l, nullptr);
    rec.stride = (int)sizeof(ContactGeom);
    rec.cylGeom = cylinder;
    rec.boxGeom = box;
    rec.cyl = { cylinder->position, cylinder->rotation, 0.5f * l, r, r * r };
    rec.boxPos = box->position;
    rec.boxR = box->rotation;
    GeomBoxGetLengths(box, boxSides);
    for (int i = 0; i < 3; i++)
        rec.boxHalf[i] = 0.5f * boxSides[i];
    rec.normal[0] = N.x, rec.normal[1] = N.y, rec.normal[2] = N.z;
    return rec;
}

TEST(CylinderBoxCollider, CapAndSideGenerators)
{
    float sides[3];
    const CVector up(0, 1, 0);
    // A small cube resting 0.05 into the top cap (radius 1): the cap
    // generator gives its four bottom corners.
    {
        phGeom* cylinder = placed(CreateCylinder(nullptr, 1, 2), 0, 0, 0);
        phGeom* box = placed(CreateBox(nullptr, 0.4f, 0.4f, 0.4f), 0, 1.15f, 0);
        SLocalContact_CylBox rec = cylBoxRecord(cylinder, box, up, sides);
        rec.capCenter[1] = 1;
        rec.capOffset = 1;
        ContactGeom contacts[12];
        ContactGeom* out = contacts;
        int count = 0;
        contactGenerate_CylBox_CylAxis(rec, out, count);
        EXPECT_EQ(contacts + count, out);
        expectContacts({ { CVector(0.2f, 0.95f, 0.2f), -up, 0.05f },
                         { CVector(-0.2f, 0.95f, 0.2f), -up, 0.05f },
                         { CVector(0.2f, 0.95f, -0.2f), -up, 0.05f },
                         { CVector(-0.2f, 0.95f, -0.2f), -up, 0.05f } },
                       contacts, count);
        GeomDestroy(box);
        GeomDestroy(cylinder);
    }
    // The same cube turned 30° about x, its lowest edge (along x) 0.05 under
    // the cap and the rest above it: both ends of that edge, the corner the
    // edges share written once; the other edges add no deeper point.
    {
        const float c = cosf(30 * 3.14159265f / 180), s = sinf(30 * 3.14159265f / 180);
        const float tilt[12] = { 1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0 };
        const float drop = 0.2f * (c + s);   // from the centre down to the lowest edge
        phGeom* cylinder = placed(CreateCylinder(nullptr, 1, 2), 0, 0, 0);
        phGeom* box = placed(CreateBox(nullptr, 0.4f, 0.4f, 0.4f), 0, 0.95f + drop, 0, tilt);
        SLocalContact_CylBox rec = cylBoxRecord(cylinder, box, up, sides);
        rec.capCenter[1] = 1;
        rec.capOffset = 1;
        ContactGeom contacts[12];
        ContactGeom* out = contacts;
        int count = 0;
        contactGenerate_CylBox_CylAxis(rec, out, count);
        std::vector<SExpected> deep;
        ContactGeom kept[12];
        int keptCount = 0;
        for (int i = 0; i < count; i++)
            if (contacts[i].depth > 1e-4f)
                kept[keptCount++] = contacts[i];
        const float z = 0.2f * (c - s);   // the lowest edge's z
        expectContacts({ { CVector(0.2f, 0.95f, z), -up, 0.05f }, { CVector(-0.2f, 0.95f, z), -up, 0.05f } }, kept,
                       keptCount);
        GeomDestroy(box);
        GeomDestroy(cylinder);
    }
    // A box's face pressed 0.05 against the side of a lying cylinder, the
    // face shorter than the cylinder: the side generator's line cut to the
    // face, its two ends.
    {
        phGeom* cylinder = placed(CreateCylinder(nullptr, 0.5f, 2), 0, 0, 0, kAxisToX);
        phGeom* box = placed(CreateBox(nullptr, 1.2f, 1, 4), 0, -0.95f, 0);
        SLocalContact_CylBox rec = cylBoxRecord(cylinder, box, -up, sides);
        ContactGeom contacts[12];
        ContactGeom* out = contacts;
        const int n = contactGenerate_CylBox_Radial(rec, out);
        EXPECT_EQ(contacts + n, out);
        expectContacts({ { CVector(0.6f, -0.5f, 0), up, 0.05f }, { CVector(-0.6f, -0.5f, 0), up, 0.05f } }, contacts,
                       n);
        GeomDestroy(box);
        GeomDestroy(cylinder);
    }
}

// ---- Cylinder against cylinder ----------------------------------------------------------------

TEST(CylinderCylinderCollider, ClosedForms)
{
    const CVector down(0, -1, 0);
    const float yaw = 3 * 3.14159265f / 180;
    // Lying along x, then turned 3° about y.
    const float yawed[12] = { 0, cosf(yaw), sinf(yaw), 0, -1, 0, 0, 0, 0, -sinf(yaw), cosf(yaw), 0 };
    // The turned one's lowest line, 0.4 over the other's axis, ends
    // sin 3° off it sideways.
    const float endDepth = 0.5f - sqrtf(0.16f + sinf(yaw) * sinf(yaw));
    const float t = (1.21f + 0.09f - 1.0f) / 2.2f, k = sqrtf(0.09f - t * t);
    std::vector<SPairCase> cases = {
        // Equal and coaxial, 0.1 over each other: the four points at ±r on
        // the first's facing cap.
        { "coaxial caps", 0.5f, 2, nullptr, CVector(0, 0, 0), placed(CreateCylinder(nullptr, 0.5f, 2), 0, 1.9f, 0),
          { { CVector(0.5f, 1, 0), down, 0.1f },
            { CVector(-0.5f, 1, 0), down, 0.1f },
            { CVector(0, 1, 0.5f), down, 0.1f },
            { CVector(0, 1, -0.5f), down, 0.1f } },
          true },
        // A small one standing 0.05 into a large one's cap across its rim:
        // its far rim point, the large rim's point on the centre line and
        // the two points where the rims cross.
        { "a small cap across a large rim", 1, 2, nullptr, CVector(0, 0, 0),
          placed(CreateCylinder(nullptr, 0.3f, 2), 1.1f, 1.95f, 0),
          { { CVector(0.8f, 0.95f, 0), down, 0.05f },
            { CVector(1, 0.95f, 0), down, 0.05f },
            { CVector(1.1f - t, 0.95f, k), down, 0.05f },
            { CVector(1.1f - t, 0.95f, -k), down, 0.05f } } },
        // Lying side by side 3° apart: the closest point of the second's
        // axis, then the ends of the first's line nearest the second.
        { "side by side, 3° apart", 0.5f, 2, yawed, CVector(0, 0.9f, 0),
          placed(CreateCylinder(nullptr, 0.5f, 2), 0, 0, 0, kAxisToX),
          { { CVector(0, 0, 0), CVector(0, 1, 0), 0.1f },
            { CVector(cosf(yaw), 0.4f, -sinf(yaw)), CVector(0, 1, 0), endDepth },
            { CVector(-cosf(yaw), 0.4f, sinf(yaw)), CVector(0, 1, 0), endDepth } },
          true },
        // Exactly parallel: no closest-point contact, only the two ends.
        { "side by side, parallel", 0.5f, 2, kAxisToX, CVector(0, 0.9f, 0),
          placed(CreateCylinder(nullptr, 0.5f, 2), 0, 0, 0, kAxisToX),
          { { CVector(1, 0.4f, 0), CVector(0, 1, 0), 0.1f }, { CVector(-1, 0.4f, 0), CVector(0, 1, 0), 0.1f } },
          true },
        // Lying across an upright one's cap, 0.05 in: the ends of the cap's
        // chord under it.
        { "crossed on a cap", 1, 2, nullptr, CVector(0, 0, 0),
          placed(CreateCylinder(nullptr, 0.5f, 4), 0, 1.45f, 0, kAxisToX),
          { { CVector(-1, 1, 0), down, 0.05f }, { CVector(1, 1, 0), down, 0.05f } } },
        // The axes' intervals overlap, their closest points are 1.2 apart.
        { "crossed, apart", 0.5f, 2, nullptr, CVector(0, 0, 0),
          placed(CreateCylinder(nullptr, 0.5f, 2), 1.2f, 0, 0, kAxisToZ), {} },
        { "stacked, apart", 0.5f, 2, nullptr, CVector(0, 0, 0), placed(CreateCylinder(nullptr, 0.5f, 2), 0, 2.1f, 0),
          {} },
    };
    runPairCases(cases);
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
