// The simple shapes' pair colliders through the colliders table: contact
// points, normals (from the second geom into the first) and depths against
// hand-worked poses; box against box by its separating axes and clipped
// faces; and the segment clipping the capsule-box collider uses.
#include <gtest/gtest.h>
#include <math.h>

#include <functional>

#include "physics/core/collision_std.h"
#include "physics/core/collision_util.h"

namespace {

// Rotations are three rows of four floats, the fourth unused. Column j, read at j, j + 4 and j +
// 8, is the world direction of local axis j.
const float kUnturned[12] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0 };
// Local z along world x, and local z along world y.
const float kZAlongX[12] = { 0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0 };
// Column 2 is (0, 1, 0), so a capsule, whose axis is its local z, stands upright.
const float kZAlongY[12] = { 1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0 };
// A turn about z: cos 0.8, sin 0.6.
const float kTurnedZ[12] = { 0.8f, -0.6f, 0, 0, 0.6f, 0.8f, 0, 0, 0, 0, 1, 0 };
// 45 degrees about z, and 45 degrees about x: a cube's upper edge along z,
// another's lower edge along x.
const float kS = 0.70710677f;
// For a cube of side 1 the corner (0.5, 0.5) turns to x = 0, y = 0.5 kS + 0.5 kS = kS, which puts
// an edge along z at the very top.
const float kEdgeOn1[12] = { kS, -kS, 0, 0, kS, kS, 0, 0, 0, 0, 1, 0 };
// Here the corner y -0.5, z 0.5 turns to y = -kS, z = 0: the lowest edge runs along x.
const float kEdgeOn2[12] = { 1, 0, 0, 0, 0, kS, -kS, 0, 0, kS, kS, 0 };

// A null R keeps the rotation the geom was created with. Returning g lets the case tables create
// and pose a geom in one expression.
phGeom* placed(phGeom* g, const float* R, float x, float y, float z)
{
    if (R)
        GeomSetRotation(g, R);
    GeomSetPosition(g, x, y, z);
    return g;
}

// An expected contact, compared by index with what the collider wrote, so the order of contacts is
// fixed too.
struct SContact {
    float position[3], normal[3], depth;
};

struct SCase {
    const char* what;
    // Functions rather than geoms, so each case creates its own pair when its turn comes and the
    // loop can destroy it afterwards.
    std::function<phGeom*()> first, second;
    // The number of contacts asked for. 0 still yields one, as the box on a plane shows.
    int flags;
    // How many entries of contacts are meaningful; the rest stay zero and are not compared.
    int count;
    SContact contacts[4];
};

// Runs Collide on each pose, so both the choice of collider from the table and the swapping of
// arguments are covered along with the shapes' own arithmetic.
TEST(PhysicsShapeColliders, ContactsOfTheSimpleShapes)
{
    // Spheres of radius 1 set 1.5 apart overlap by 2 - 1.5 = 0.5, and the contact lies halfway
    // through the overlap: 1 - 0.25 = 0.75. Concentric ones have no direction between them, so a
    // fixed +x normal is expected. A sphere centred inside a cube is pushed out by the nearest
    // face: from x 0.3 that is 0.2 to the face plus the radius 0.5, 0.7 in all. The tilted box has
    // its low corner at 1.3 - 0.6 - 0.8 = -0.1; stepping along its x edge rises by 1.2, so the
    // second contact can come only from the z edge.
    const SCase cases[] = {
        { "spheres", [] { return CreateSphere(nullptr, 1); },
          [] { return placed(CreateSphere(nullptr, 1), nullptr, 1.5f, 0, 0); }, 1, 1,
          { { { 0.75f, 0, 0 }, { -1, 0, 0 }, 0.5f } } },
        { "concentric spheres", [] { return CreateSphere(nullptr, 1); }, [] { return CreateSphere(nullptr, 0.5f); },
          1, 1, { { { 0, 0, 0 }, { 1, 0, 0 }, 1.5f } } },
        { "spheres apart", [] { return CreateSphere(nullptr, 1); },
          [] { return placed(CreateSphere(nullptr, 1), nullptr, 2.01f, 0, 0); }, 1, 0, {} },
        { "sphere inside a cube", [] { return placed(CreateSphere(nullptr, 0.5f), nullptr, 0.3f, 0, 0); },
          [] { return CreateBox(nullptr, 1, 1, 1); }, 1, 1, { { { 0.3f, 0, 0 }, { 1, 0, 0 }, 0.7f } } },
        { "sphere at a cube's centre", [] { return CreateSphere(nullptr, 0.5f); },
          [] { return CreateBox(nullptr, 1, 1, 1); }, 1, 1, { { { 0, 0, 0 }, { -1, 0, 0 }, 1.0f } } },
        { "sphere touching a box", [] { return placed(CreateSphere(nullptr, 0.5f), nullptr, 1, 0, 0); },
          [] { return CreateBox(nullptr, 1, 1, 1); }, 1, 1, { { { 0.5f, 0, 0 }, { 1, 0, 0 }, 0.0f } } },
        { "box against sphere, swapped", [] { return CreateBox(nullptr, 1, 1, 1); },
          [] { return placed(CreateSphere(nullptr, 0.5f), nullptr, 0.3f, 0, 0); }, 1, 1,
          { { { 0.3f, 0, 0 }, { -1, 0, 0 }, 0.7f } } },
        { "sphere on a plane", [] { return placed(CreateSphere(nullptr, 1), nullptr, 0, 0.5f, 0); },
          [] { return CreatePlane(nullptr, 0, 1, 0, 0); }, 1, 1, { { { 0, -0.5f, 0 }, { 0, 1, 0 }, 0.5f } } },
        { "box on a plane, 3 asked", [] { return placed(CreateBox(nullptr, 2, 2, 2), nullptr, 0, 0.9f, 0); },
          [] { return CreatePlane(nullptr, 0, 1, 0, 0); }, 3, 3,
          { { { 1, -0.1f, 1 }, { 0, 1, 0 }, 0.1f },
            { { -1, -0.1f, 1 }, { 0, 1, 0 }, 0.1f },
            { { 1, -0.1f, -1 }, { 0, 1, 0 }, 0.1f } } },
        { "box on a plane, 1 asked", [] { return placed(CreateBox(nullptr, 2, 2, 2), nullptr, 0, 0.9f, 0); },
          [] { return CreatePlane(nullptr, 0, 1, 0, 0); }, 1, 1, { { { 1, -0.1f, 1 }, { 0, 1, 0 }, 0.1f } } },
        { "box on a plane, 0 asked", [] { return placed(CreateBox(nullptr, 2, 2, 2), nullptr, 0, 0.9f, 0); },
          [] { return CreatePlane(nullptr, 0, 1, 0, 0); }, 0, 1, { { { 1, -0.1f, 1 }, { 0, 1, 0 }, 0.1f } } },
        // Tilted: the step along the edge that sinks by 1.2 leaves no depth.
        { "tilted box on a plane", [] { return placed(CreateBox(nullptr, 2, 2, 2), kTurnedZ, 0, 1.3f, 0); },
          [] { return CreatePlane(nullptr, 0, 1, 0, 0); }, 3, 2,
          { { { -0.2f, -0.1f, 1 }, { 0, 1, 0 }, 0.1f }, { { -0.2f, -0.1f, -1 }, { 0, 1, 0 }, 0.1f } } },
        { "capsule and sphere", [] { return CreateCapsule(nullptr, 0.5f, 2); },
          [] { return placed(CreateSphere(nullptr, 0.5f), nullptr, 0.8f, 0, 0.7f); }, 1, 1,
          { { { 0.4f, 0, 0.7f }, { -1, 0, 0 }, 0.2f } } },
        { "capsule lying on a plane, 2 asked",
          [] { return placed(CreateCapsule(nullptr, 0.5f, 2), kZAlongX, 0, 0.4f, 0); },
          [] { return CreatePlane(nullptr, 0, 1, 0, 0); }, 2, 2,
          { { { 1, -0.1f, 0 }, { 0, 1, 0 }, 0.1f }, { { -1, -0.1f, 0 }, { 0, 1, 0 }, 0.1f } } },
        { "capsule lying on a plane, 1 asked",
          [] { return placed(CreateCapsule(nullptr, 0.5f, 2), kZAlongX, 0, 0.4f, 0); },
          [] { return CreatePlane(nullptr, 0, 1, 0, 0); }, 1, 1, { { { 1, -0.1f, 0 }, { 0, 1, 0 }, 0.1f } } },
        { "parallel capsules, 2 asked", [] { return CreateCapsule(nullptr, 0.5f, 2); },
          [] { return placed(CreateCapsule(nullptr, 0.5f, 2), nullptr, 0.8f, 0, 1); }, 2, 2,
          { { { 0.4f, 0, 0 }, { -1, 0, 0 }, 0.2f }, { { 0.4f, 0, 1 }, { -1, 0, 0 }, 0.2f } } },
        { "parallel capsules, 1 asked", [] { return CreateCapsule(nullptr, 0.5f, 2); },
          [] { return placed(CreateCapsule(nullptr, 0.5f, 2), nullptr, 0.8f, 0, 1); }, 1, 1,
          { { { 0.4f, 0, 0.5f }, { -1, 0, 0 }, 0.2f } } },
        { "crossed capsules", [] { return CreateCapsule(nullptr, 0.5f, 2); },
          [] { return placed(CreateCapsule(nullptr, 0.5f, 2), kZAlongX, 0, 0.8f, 0); }, 2, 1,
          { { { 0, 0.4f, 0 }, { 0, -1, 0 }, 0.2f } } },
        { "capsule lying on a box", [] { return placed(CreateCapsule(nullptr, 0.5f, 2), kZAlongX, 0, 0.95f, 0); },
          [] { return CreateBox(nullptr, 4, 1, 4); }, 2, 2,
          { { { -1, 0.45f, 0 }, { 0, 1, 0 }, 0.05f }, { { 1, 0.45f, 0 }, { 0, 1, 0 }, 0.05f } } },
        { "capsule standing on a box", [] { return placed(CreateCapsule(nullptr, 0.5f, 2), kZAlongY, 0, 1.95f, 0); },
          [] { return CreateBox(nullptr, 4, 1, 4); }, 2, 1, { { { 0, 0.45f, 0 }, { 0, 1, 0 }, 0.05f } } },
        // Its lowest line misses the box's x slab: the single contact.
        { "capsule lying beside a box", [] { return placed(CreateCapsule(nullptr, 0.5f, 2), kZAlongX, 3.4f, 0, 0); },
          [] { return CreateBox(nullptr, 4, 1, 4); }, 2, 1, { { { 1.9f, 0, 0 }, { 1, 0, 0 }, 0.1f } } },
        { "capsule above a box", [] { return placed(CreateCapsule(nullptr, 0.5f, 2), kZAlongX, 0, 1.2f, 0); },
          [] { return CreateBox(nullptr, 4, 1, 4); }, 2, 0, {} },
        { "cube on a slab, 4 asked", [] { return CreateBox(nullptr, 4, 1, 4); },
          [] { return placed(CreateBox(nullptr, 1, 1, 1), nullptr, 0, 0.99f, 0); }, 4, 4,
          { { { -0.5f, 0.49f, -0.5f }, { 0, -1, 0 }, 0.01f },
            { { -0.5f, 0.49f, 0.5f }, { 0, -1, 0 }, 0.01f },
            { { 0.5f, 0.49f, 0.5f }, { 0, -1, 0 }, 0.01f },
            { { 0.5f, 0.49f, -0.5f }, { 0, -1, 0 }, 0.01f } } },
        { "cube on a slab, 1 asked", [] { return CreateBox(nullptr, 4, 1, 4); },
          [] { return placed(CreateBox(nullptr, 1, 1, 1), nullptr, 0, 0.99f, 0); }, 1, 1,
          { { { -0.5f, 0.49f, -0.5f }, { 0, -1, 0 }, 0.01f } } },
        { "cubes apart", [] { return CreateBox(nullptr, 1, 1, 1); },
          [] { return placed(CreateBox(nullptr, 1, 1, 1), kEdgeOn2, 0.2f, 1.3f, 0); }, 4, 0, {} },
    };
    // Parallel capsules share the stretch z 0 .. 1 of their axes: two contacts take its ends, a
    // single one its middle, 0.5. The capsule beside the box has its axis end at 3.4 - 1 = 2.4 and
    // its tip at 1.9, which is 0.1 inside the face at 2.
    for (const SCase& c : cases) {
        phGeom* a = c.first();
        phGeom* b = c.second();
        // Room for more contacts than any row asks for.
        ContactGeom out[8] = {};
        // The last argument is the distance in bytes from one contact to the next, which lets a
        // caller embed ContactGeom in a larger struct.
        const int n = Collide(a, b, c.flags, out, (int)sizeof(ContactGeom));
        EXPECT_EQ(c.count, n) << c.what;
        // Bounded by both counts, as a wrong n does not stop the test and unwritten contacts would
        // only add noise.
        for (int i = 0; i < c.count && i < n; i++)
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(c.contacts[i].position[k], out[i].position[k], 1e-5f) << c.what << " " << i << " p" << k;
                EXPECT_NEAR(c.contacts[i].normal[k], out[i].normal[k], 1e-5f) << c.what << " " << i << " n" << k;
                EXPECT_NEAR(c.contacts[i].depth, out[i].depth, 1e-5f) << c.what << " " << i;
            }
        GeomDestroy(a);
        GeomDestroy(b);
    }
}

TEST(PhysicsShapeColliders, BoxesEdgeOnEdgeMeetAtOneMidpoint)
{
    // Cube 1 turned about z, cube 2 turned about x, cube 2 above: the lower
    // edge of cube 2 (along x) crosses the upper edge of cube 1 (along z).
    const float top = kS;   // the edges' height above each centre
    // Two crossing edges meet at a single point, so asking for 4 gives no more than asking for 1.
    for (int maxc : { 1, 4 }) {
        phGeom* a = placed(CreateBox(nullptr, 1, 1, 1), kEdgeOn1, 0, 0, 0);
        // The centres are 2 kS apart less 0.02. Cube 2's lower edge is then at kS - 0.02, just
        // under cube 1's upper edge at kS, and the point midway is at kS - 0.01.
        phGeom* b = placed(CreateBox(nullptr, 1, 1, 1), kEdgeOn2, 0, 2 * top - 0.02f, 0);
        ContactGeom out[8] = {};
        float normal[3], depth;
        int code;
        // BoxBox takes bare poses and full side lengths instead of geoms; the casts hold because
        // both came from CreateBox.
        ASSERT_EQ(1, BoxBox(a->position, a->rotation, static_cast<phBox*>(a)->lengths, b->position, b->rotation,
                            static_cast<phBox*>(b)->lengths, normal, &depth, &code, maxc, out, sizeof(ContactGeom)))
            << maxc;
        // The three face axes of each box take the codes 1 to 6.
        EXPECT_GE(code, 7) << "an edge axis";
        EXPECT_NEAR(0.02f, depth, 1e-5f);
        // The opposite sense to a contact's normal: Collide on a slab and a cube above it reports
        // (0, -1, 0), from the second geom into the first.
        EXPECT_NEAR(1.0f, normal[1], 1e-5f) << "from box 1 towards box 2";
        EXPECT_NEAR(0.0f, out[0].position[0], 1e-5f);
        EXPECT_NEAR(top - 0.01f, out[0].position[1], 1e-5f) << "midway between the two edges";
        EXPECT_NEAR(0.0f, out[0].position[2], 1e-5f);
        GeomDestroy(a);
        GeomDestroy(b);
    }
}

// Calls BoxBox directly to see the axis code and the common depth, which Collide does not return.
// The slab's top is at 0.5 and the cube's bottom at 0.99 - 0.5 = 0.49.
TEST(PhysicsShapeColliders, ACubeOnASlabMeetsTheSlabsTopFace)
{
    // The slab as box 1: its y face is axis 2; all four of the cube's lower
    // corners 0.01 deep, or as many as asked.
    for (int maxc : { 4, 1 }) {
        phGeom* slab = CreateBox(nullptr, 4, 1, 4);
        phGeom* cube = placed(CreateBox(nullptr, 1, 1, 1), nullptr, 0, 0.99f, 0);
        ContactGeom out[8] = {};
        float normal[3], depth;
        int code;
        ASSERT_EQ(maxc, BoxBox(slab->position, slab->rotation, static_cast<phBox*>(slab)->lengths, cube->position,
                               cube->rotation, static_cast<phBox*>(cube)->lengths, normal, &depth, &code, maxc, out,
                               sizeof(ContactGeom)));
        // Codes start at 1, so x, y and z of the first box are 1, 2 and 3. The cube's own y axis
        // separates equally well, and the tie goes to the first box.
        EXPECT_EQ(2, code) << maxc;
        EXPECT_NEAR(0.01f, depth, 1e-5f);
        EXPECT_NEAR(1.0f, normal[1], 1e-6f);
        for (int i = 0; i < maxc; i++) {
            // Signs are dropped because which corner comes first does not matter here; each lies
            // half a side from the centre in x and z.
            EXPECT_NEAR(0.5f, fabsf(out[i].position[0]), 1e-5f) << maxc << " corner " << i;
            EXPECT_NEAR(0.5f, fabsf(out[i].position[2]), 1e-5f) << maxc << " corner " << i;
            EXPECT_NEAR(0.01f, out[i].depth, 1e-5f) << maxc << " corner " << i;
        }
        GeomDestroy(slab);
        GeomDestroy(cube);
    }
}

TEST(PhysicsShapeColliders, BoxFacesClipAndCull)
{
    // A point of the incident face within 0.01 above the reference face is
    // a contact of depth 0; one higher is dropped. A cube tilted by a tiny
    // turn about z lies face on face with one side raised by 0.02.
    const float t = 0.02f;   // rise across the cube's width of 1
    // Keeps the turn a true rotation: sine t and cosine c, with c * c + t * t = 1.
    const float c = sqrtf(1 - t * t);
    const float R[12] = { c, -t, 0, 0, t, c, 0, 0, 0, 0, 1, 0 };
    struct SCase {
        // With lift 0 the low edge lies on the slab's top at 0.5 and the high edge 0.02 above it.
        // A lift of -0.015 puts them at 0.015 below and 0.005 above; -0.005 puts them at 0.005
        // below and 0.015 above.
        float lift;   // of the cube's centre above resting on its low edge
        int count;
    } const cases[] = {
        { -0.015f, 4 },   // high corners 0.005 above the face: depth 0
        { -0.005f, 2 },   // 0.015 above: dropped
    };
    for (const SCase& k : cases) {
        phGeom* slab = CreateBox(nullptr, 4, 1, 4);
        // The cube's lowest corners lie 0.5 c + 0.5 t below its centre, so this is the slab's top
        // plus that reach, plus the lift.
        const float y = 0.5f + 0.5f * c + 0.5f * t + k.lift;
        phGeom* cube = placed(CreateBox(nullptr, 1, 1, 1), R, 0, y, 0);
        ContactGeom out[8] = {};
        // Asks for more than the four corners, so the distance above the face decides the count
        // and not the limit.
        const int n = Collide(slab, cube, 8, out, (int)sizeof(ContactGeom));
        EXPECT_EQ(k.count, n) << k.lift;
        for (int i = 0; i < n; i++)
            EXPECT_GE(out[i].depth, 0.0f) << k.lift;
        GeomDestroy(slab);
        GeomDestroy(cube);
    }

    // The quad of a face turned 45 degrees in a square: 8 points, culled to
    // 4 spread around the centre, the first chosen first.
    const float h[2] = { 1, 1 };
    const float r = 1.3f;
    // Each corner sticks out of the square by 0.3 and is cut off by one side, leaving two points
    // such as (1, 0.3) and (1, -0.3): 4 * 2 = 8. The square's own corners are outside the quad, as
    // 1 + 1 is more than 1.3.
    const float quad[8] = { r, 0, 0, r, -r, 0, 0, -r };
    // Room for 8 points of x and y, the most a quad can have after four straight cuts, since each
    // adds at most one corner.
    float ret[16];
    ASSERT_EQ(8, intersectRectQuad(h, quad, ret));
    for (int i = 0; i < 8; i++) {
        EXPECT_LE(fabsf(ret[2 * i]), 1.0f + 1e-6f);
        EXPECT_LE(fabsf(ret[2 * i + 1]), 1.0f + 1e-6f);
    }
    int chosen[4];
    // Picks 4 of the 8 points starting from index 3, which has to come out first: it lets a caller
    // keep one particular point, such as the deepest.
    cullPoints(8, ret, 4, 3, chosen);
    EXPECT_EQ(3, chosen[0]);
    // A point picked twice would leave fewer than four distinct contacts.
    for (int i = 0; i < 4; i++)
        for (int j = i + 1; j < 4; j++)
            EXPECT_NE(chosen[i], chosen[j]);
    const float inside[8] = { 0.5f, 0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, -0.5f };
    EXPECT_EQ(4, intersectRectQuad(h, inside, ret)) << "a quad inside keeps its corners";
    const float outside[8] = { 2, 2, 3, 2, 3, 3, 2, 3 };
    EXPECT_EQ(0, intersectRectQuad(h, outside, ret));
}

TEST(PhysicsShapeColliders, ACapsuleBoxContactNeverHoldsAGap)
{
    // Tilted capsules lying nearly flat across a box, over its middle, its
    // edges and beyond them: whatever is written touches or overlaps.
    int written = 0;
    // At tilt 0.19 and y 0.9 the axis runs from about 0.52 up to 1.28. The underside of the high
    // end is then near 0.78, well above the box's top at 0.5, so a contact written there would
    // have a negative depth.
    for (float tilt : { 0.05f, 0.12f, 0.19f })
        for (float x : { -2.0f, 0.0f, 1.5f, 2.5f })
            for (float y : { 0.6f, 0.9f, 1.2f }) {
                const float s = sinf(tilt), c = cosf(tilt);
                const float R[12] = { 0, -s, c, 0, 0, c, s, 0, -1, 0, 0, 0 };   // local z along (c, s, 0)
                phGeom* capsule = placed(CreateCapsule(nullptr, 0.5f, 4), R, x, y, 0);
                phGeom* box = CreateBox(nullptr, 4, 1, 4);
                // Left unset on purpose: just the first n entries may be read.
                ContactGeom out[2];
                const int n = CollideCapsuleBox(capsule, box, 2, out, (int)sizeof(ContactGeom));
                // Stops the test before the loop could read past out.
                ASSERT_LE(n, 2);
                for (int i = 0; i < n; i++)
                    EXPECT_GE(out[i].depth, 0.0f) << tilt << " " << x << " " << y;
                written += n;
                GeomDestroy(capsule);
                GeomDestroy(box);
            }
    // Without this the test would also pass if the collider never reported anything.
    EXPECT_GT(written, 0);
}

// Clipping works in place on both ends, and a miss must leave them as they were. The half extents
// are 1, so the first row's -3 .. 3 becomes -1 .. 1, while an end already inside, as in the second
// row, does not move.
TEST(PhysicsShapeColliders, SegmentsClipToBoxes)
{
    struct SCase {
        CVector s, e;
        int result;
        CVector clippedS, clippedE;
    } const cases[] = {
        { { -3, 0, 0 }, { 3, 0, 0 }, 1, { -1, 0, 0 }, { 1, 0, 0 } },
        { { 0, 0, 0 }, { 0, 3, 0 }, 1, { 0, 0, 0 }, { 0, 1, 0 } },
        { { 2, 0, 0 }, { 3, 1, 0 }, 0, { 2, 0, 0 }, { 3, 1, 0 } },      // beyond one face: unchanged
        { { -3, 2, 0 }, { 3, 2, 0 }, 0, { -3, 2, 0 }, { 3, 2, 0 } },    // passes above
    };
    const CVector centre(0, 0, 0), half(1, 1, 1);
    for (const SCase& c : cases) {
        // Copies, because the call changes its first two arguments.
        CVector s = c.s, e = c.e;
        EXPECT_EQ(c.result, clipSegToBox(s, e, centre, kUnturned, half));
        EXPECT_NEAR(c.clippedS.x, s.x, 1e-6f);
        EXPECT_NEAR(c.clippedS.y, s.y, 1e-6f);
        EXPECT_NEAR(c.clippedE.x, e.x, 1e-6f);
        EXPECT_NEAR(c.clippedE.y, e.y, 1e-6f);
    }
    // The slab of one axis (a rotation's column, read every 4 floats).
    CVector s(0, -5, 0), e(0, 5, 0);
    // kUnturned + 1 is the column of the y axis, (0, 1, 0), and 2 is half the slab's width, so
    // both ends are cut, from -5 and 5 to -2 and 2. Cutting both ends gives 2 here, whereas
    // clipSegToBox answers 1.
    EXPECT_EQ(2, clipSegToBoxAxis(s, e, kUnturned + 1, 2));
    EXPECT_EQ(-2.0f, s.y);
    EXPECT_EQ(2.0f, e.y);
}

// An entry marked swapped holds the collider written for the opposite order: [box][sphere] holds
// CollideSphereBox, which needs the sphere first. Plane against plane has no collider, so an entry
// can be null.
TEST(PhysicsShapeColliders, TheTableHoldsTheSimpleShapesBothWays)
{
    // Called here so the test does not depend on another having filled the table first.
    initColliders();
    struct SCase {
        int first, second;
        phCollider collider;
        int swapped, maxContacts;
    } const cases[] = {
        { eGeomSphere, eGeomSphere, CollideSphereSphere, 0, 1 },
        { eGeomBox, eGeomSphere, CollideSphereBox, 1, 1 },
        { eGeomPlane, eGeomSphere, CollideSpherePlane, 1, 1 },
        { eGeomBox, eGeomBox, CollideBoxBox, 0, 5 },
        { eGeomPlane, eGeomBox, CollideBoxPlane, 1, 3 },
        { eGeomSphere, eGeomCapsule, CollideCapsuleSphere, 1, 1 },
        { eGeomCapsule, eGeomBox, CollideCapsuleBox, 0, 2 },
        { eGeomCapsule, eGeomCapsule, CollideCapsuleCapsule, 0, 2 },
        { eGeomCapsule, eGeomPlane, CollideCapsulePlane, 0, 2 },
        { eGeomPlane, eGeomPlane, nullptr, 0, 0 },
    };
    for (const SCase& c : cases) {
        const ColliderEntry& e = colliders[c.first][c.second];
        EXPECT_EQ(c.collider, e.collider) << c.first << " " << c.second;
        EXPECT_EQ(c.swapped, e.swapped) << c.first << " " << c.second;
        EXPECT_EQ(c.maxContacts, e.maxContacts) << c.first << " " << c.second;
    }
}

TEST(PhysicsCollisionUtil, ClosestPoints)
{
    float a, b;
    const float pa[3] = { 0, 0, 0 }, ua[3] = { 1, 0, 0 }, pb[3] = { 0, 1, 2 }, ub[3] = { 1, 0, 0 };
    // Both lines run along x, so no pair of points is nearest and the two parameters are expected
    // to be 0.
    LineClosestApproach(pa, ua, pb, ub, &a, &b);
    EXPECT_EQ(0.0f, a) << "parallel lines";
    EXPECT_EQ(0.0f, b);
    const float uc[3] = { 0, 0, 1 };
    // The second line passes through (0, 1, 2) along z. It is nearest to the x axis at z = 0,
    // which is 2 back from its start: b = -2.
    LineClosestApproach(pa, ua, pb, uc, &a, &b);
    EXPECT_NEAR(0.0f, a, 1e-6f);
    EXPECT_NEAR(-2.0f, b, 1e-6f);

    struct SSegments {
        // The two segments by their ends, then the expected nearest point on each. Where the
        // lines' nearest points fall beyond an end, the end is taken: in the fourth row x stops at
        // 1 on the first segment and starts at 2 on the second.
        float a1[3], a2[3], b1[3], b2[3], cp1[3], cp2[3];
    } const segments[] = {
        { { -1, 0, 0 }, { 1, 0, 0 }, { 0, -1, 0 }, { 0, 1, 0 }, { 0, 0, 0 }, { 0, 0, 0 } },        // crossing
        { { -1, 0, 0 }, { 1, 0, 0 }, { 0, 1, -1 }, { 0, 1, 1 }, { 0, 0, 0 }, { 0, 1, 0 } },        // over each other
        { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 0, 0 }, { 2, 0, 0 }, { 1, 0, 0 }, { 1, 0, 0 } },          // end to end
        { { 0, 0, 0 }, { 1, 0, 0 }, { 2, 1, 0 }, { 3, 1, 0 }, { 1, 0, 0 }, { 2, 1, 0 } },          // ends nearest
        { { 0, 0, 0 }, { 4, 0, 0 }, { 2, 1, 0 }, { 2, 3, 0 }, { 2, 0, 0 }, { 2, 1, 0 } },          // edge to end
    };
    for (const SSegments& s : segments) {
        float cp1[3], cp2[3];
        ClosestLineSegmentPoints(s.a1, s.a2, s.b1, s.b2, cp1, cp2);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(s.cp1[k], cp1[k], 1e-6f) << s.b1[0] << s.b1[1] << s.b1[2];
            EXPECT_NEAR(s.cp2[k], cp2[k], 1e-6f) << s.b1[0] << s.b1[1] << s.b1[2];
        }
    }

    struct SBox {
        // The expected distance. The points themselves are not listed, because a segment parallel
        // to a face, as in the second row, has many equally near ones.
        float p1[3], p2[3], gap;
    } const boxes[] = {
        { { -3, 0.2f, 0 }, { 3, 0.2f, 0 }, 0 },   // through: two equal points
        { { -3, 2, 0 }, { 3, 2, 0 }, 1 },         // above
        { { 3, -3, 0 }, { 3, 3, 0 }, 2 },         // beside
        { { 2, 2, 0.5f }, { 3, 3, 0.5f }, sqrtf(2.0f) },   // off a corner edge
    };
    const float c[3] = { 0, 0, 0 }, side[3] = { 2, 2, 2 };
    for (const SBox& s : boxes) {
        float l[3], bx[3];
        // side holds full lengths, so 2 means -1 .. 1, unlike the half extents that clipSegToBox
        // takes.
        ClosestLineBoxPoints(s.p1, s.p2, c, kUnturned, side, l, bx);
        const float gap = sqrtf((l[0] - bx[0]) * (l[0] - bx[0]) + (l[1] - bx[1]) * (l[1] - bx[1]) +
                                (l[2] - bx[2]) * (l[2] - bx[2]));
        EXPECT_NEAR(s.gap, gap, 1e-5f) << s.p1[0] << " " << s.p1[1];
        // The box is centred on the origin and unturned, so lying in it comes down to each
        // coordinate being within 1. The gap alone would not notice a point off the box.
        for (int k = 0; k < 3; k++)
            EXPECT_LE(fabsf(bx[k]), 1.0f + 1e-6f) << "the box point lies in the box";
    }
}

} // namespace
