// The primitive records: tube, box and physics set-ups, frames about their
// axes, sweep fields and bounds; the collide mesh (faces from a box, its
// arrays, bounds, support point) and the convex hull (point tests, edge and
// face searches, frame changes that own their vertices).
#include "collision/collide_primitive.h"

#include <float.h>
#include <functional>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "console/host.h"
#include "core/math/xform.h"
#include "support/collision_support.h"
#include "support/math_support.h"

namespace {

// The expected frames obey one rule: perpU is world y crossed with the axis, normalised, and perpV
// is the axis crossed with perpU. When the axis runs along y that product vanishes, and perpU is
// world x instead, as the first two cases show.
TEST(CollisionTubes, FramesFollowTheAxis)
{
    // This is the length of (0,1,0) x (1,2,2) = (2,0,-1), the unnormalised perpU of the last case.
    const float r5 = sqrtf(5.0f);
    struct SCase {
        CVector p0, p1;
        float halfLength;
        CVector axis, perpU, perpV;
    } const cases[] = {
        { CVector(0, 0, 0), CVector(0, 3, 0), 1.5f, CVector(0, 1, 0), CVector(1, 0, 0), CVector(0, 0, -1) },
        { CVector(0, 0, 0), CVector(0, -2, 0), 1.0f, CVector(0, -1, 0), CVector(1, 0, 0), CVector(0, 0, 1) },
        { CVector(0, 0, 0), CVector(2, 0, 0), 1.0f, CVector(1, 0, 0), CVector(0, 0, -1), CVector(0, 1, 0) },
        { CVector(1, 1, 1), CVector(1, 1, 4), 1.5f, CVector(0, 0, 1), CVector(1, 0, 0), CVector(0, 1, 0) },
        { CVector(0, 0, 0), CVector(1, 2, 2), 1.5f, CVector(1.0f / 3, 2.0f / 3, 2.0f / 3),
          CVector(2 / r5, 0, -1 / r5), CVector(-2 / (3 * r5), r5 / 3, -4 / (3 * r5)) },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "to " << c.p1.x << " " << c.p1.y << " " << c.p1.z);
        SCollisionCapsule capsule;
        SCollisionCylinder cylinder;
        capsule.setup(&c.p0.x, &c.p1.x, 0.5f);
        cylinder.setup(&c.p0.x, &c.p1.x, 0.5f);
        // The casts give the list a single element type, so that capsule and cylinder are checked
        // through their common base. Both must build the same frame from the same ends.
        for (const SCollisionTube* tube : { (const SCollisionTube*)&capsule, (const SCollisionTube*)&cylinder }) {
            EXPECT_FLOAT_EQ(c.halfLength, tube->halfLength);
            // Exact comparison is sound here, as 0.5 and its square are both exact in binary.
            EXPECT_EQ(0.25f, tube->radiusSq);
            EXPECT_EQ(c.p0, tube->origin);
            expectNear(c.p1 - c.p0, tube->delta, 1e-6f);
            expectNear(c.axis, tube->axis, 1e-6f);
            expectNear(c.perpU, tube->perpU, 1e-6f);
            expectNear(c.perpV, tube->perpV, 1e-6f);
            // A right-handed frame: perpU x perpV is the axis.
            expectNear(tube->axis, tube->perpU.crossProduct(tube->perpV), 1e-6f);
        }
    }
}

// deltaNormal is the unit normal of the plane swept by the axis, along axis x motion.
// deltaBinormal is deltaNormal x delta and motionBinormal is motion x deltaNormal. Those two are
// not normalised: they keep the lengths of the tube and, for a motion square to the axis, of the
// motion.
TEST(CollisionTubes, SweepFieldsSpanTheAxisAndTheMotion)
{
    // For motion (0,4,0) the normal is x cross y = (0,0,1), the delta's binormal (0,0,1) x (2,0,0)
    // = (0,2,0), and the motion's (0,4,0) x (0,0,1) = (4,0,0). A motion along the axis spans no
    // plane, so all three vectors are expected to be zero rather than a division by a zero length.
    struct SCase {
        CVector motion;
        CVector deltaNormal, deltaBinormal, motionBinormal;
    } const cases[] = {
        { CVector(0, 0, 1), CVector(0, -1, 0), CVector(0, 0, 2), CVector(1, 0, 0) },
        { CVector(0, 4, 0), CVector(0, 0, 1), CVector(0, 2, 0), CVector(4, 0, 0) },
        { CVector(3, 0, 0), CVector(0, 0, 0), CVector(0, 0, 0), CVector(0, 0, 0) },    // along the axis
        { CVector(-1, 0, 0), CVector(0, 0, 0), CVector(0, 0, 0), CVector(0, 0, 0) },   // against it
        { CVector(0, 0, 0), CVector(0, 0, 0), CVector(0, 0, 0), CVector(0, 0, 0) },    // no motion
    };
    const CVector p0(0, 0, 0), p1(2, 0, 0);
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "motion " << c.motion.x << " " << c.motion.y << " " << c.motion.z);
        SCollisionCapsule capsule;
        // setup has to come first, because the sweep fields are built on the tube's own delta.
        capsule.setup(&p0.x, &p1.x, 0.5f);
        capsule.setupDeltaNormal(c.motion);
        expectNear(c.deltaNormal, capsule.deltaNormal, 1e-6f);
        expectNear(c.deltaBinormal, capsule.deltaBinormal, 1e-6f);
        expectNear(c.motionBinormal, capsule.motionBinormal, 1e-6f);
    }
}

// A physics pose gives the centre and the full length, whereas a tube stores its starting end. The
// capsule lies along body z, so its origin is 5 - 2/2 = 4 on x.
TEST(CollisionTubes, PhysicsPosesTakeTheirAxesFromTheBody)
{
    // A quarter turn about y: body x along world -z, body y up, body z
    // along world x.
    float rotation[12];
    quarterTurnAboutYPhys(rotation);
    const float position[3] = { 5, 0, 0 };
    SCollisionCapsule capsule;
    capsule.setupPhys(position, rotation, 2.0f, 0.5f);
    EXPECT_EQ(CVector(4, 0, 0), capsule.origin);
    EXPECT_EQ(CVector(2, 0, 0), capsule.delta);
    EXPECT_EQ(CVector(1, 0, 0), capsule.axis);
    EXPECT_EQ(CVector(0, 0, -1), capsule.perpU);
    EXPECT_EQ(CVector(0, 1, 0), capsule.perpV);
    EXPECT_EQ(1.0f, capsule.halfLength);
    EXPECT_EQ(0.25f, capsule.radiusSq);

    // Unlike the capsule, the cylinder lies along body y, so its origin is one half length below
    // the centre. Its perpU and perpV are body x and body z, so here perpU x perpV is minus the
    // axis, where setup's frames give plus.
    SCollisionCylinder cylinder;
    cylinder.setupPhys(position, rotation, 2.0f, 0.5f);
    EXPECT_EQ(CVector(5, -1, 0), cylinder.origin);
    EXPECT_EQ(CVector(0, 1, 0), cylinder.axis);
    EXPECT_EQ(CVector(0, 0, -1), cylinder.perpU);
    EXPECT_EQ(CVector(1, 0, 0), cylinder.perpV);

    SCollisionBox box;
    // The sides are full lengths and the box stores halves, so 6 becomes a halfExtent of 3.
    const float centre[3] = { 1, 2, 3 }, sides[3] = { 2, 4, 6 };
    box.setupPhys(centre, rotation, sides);
    EXPECT_EQ(CVector(0, 0, -1), box.axis[0]);
    EXPECT_EQ(CVector(0, 1, 0), box.axis[1]);
    EXPECT_EQ(CVector(1, 0, 0), box.axis[2]);
    EXPECT_EQ(3.0f, box.halfExtent[2]);
    // Vertex 5: +axis 0, -axis 1, +axis 2.
    float v[24];
    // Bit k of a vertex's index chooses the sign along axis k, and 5 is binary 101. From the
    // centre (1,2,3) that adds (0,0,-1), (0,-2,0) and (3,0,0), giving (4,0,2). The vertices are
    // packed three floats apiece, so it starts at v[15].
    box.computeVertices(v);
    EXPECT_EQ(CVector(4, 0, 2), CVector(v[15], v[16], v[17]));
    float x, y, z;
    getBoxVertex(x, y, z, box, 2);   // -axis 0, +axis 1, -axis 2
    EXPECT_EQ(CVector(-2, 4, 4), CVector(x, y, z));
}

// The bytes are compared because == takes 0.0 and -0.0 for equal and would miss a lost sign.
TEST(CollisionPrimitives, ARayKeepsItsEndsAndTheirDifferenceBitForBit)
{
    // Zeros of both signs, a subnormal, large and fractional values: the
    // ends as given, the delta each component's own single-precision
    // difference.
    struct SCase {
        CVector start, end;
    } const cases[] = {
        { CVector(0.0f, -0.0f, 1.0f), CVector(-0.0f, 0.0f, 1.0f) },
        { CVector(1e-40f, 3.5f, -7.25f), CVector(-1e-40f, 3.5000002f, 1e30f) },
        { CVector(0.1f, 0.2f, 0.3f), CVector(-0.7f, 1e7f, 0.30000001f) },
    };
    for (const SCase& c : cases) {
        SCollisionRay ray;
        ray.setup(&c.start.x, &c.end.x);
        // Taken component by component in float, so that rounding matches what the ray is expected
        // to store. 3.5000002f, for one, is a single step above 3.5f.
        const float delta[3] = { c.end.x - c.start.x, c.end.y - c.start.y, c.end.z - c.start.z };
        EXPECT_EQ(0, memcmp(&ray.start, &c.start, sizeof c.start));
        EXPECT_EQ(0, memcmp(&ray.end, &c.end, sizeof c.end));
        EXPECT_EQ(0, memcmp(&ray.delta, delta, sizeof delta));
    }
}

// The expected bounds include a margin of 0.05 on each side: a sphere of radius 1 reaches 1.05.
// The primitives treat t differently, and the cases pin that down: the sphere takes a negative t
// as 0, the capsule follows it backwards, and the box ignores t.
TEST(CollisionPrimitives, BoundsCoverTheMotion)
{
    const CVector p0(0, 0, 0), p1(2, 0, 0);
    SCollisionCapsule capsule;
    capsule.setup(&p0.x, &p1.x, 0.5f);
    SCollisionSphere sphere;
    sphere.setup(&p0.x, 1.0f);
    SCollisionBox box;
    const float sides[3] = { 2, 4, 6 };
    box.setupPhys(&p0.x, kIdentityPhys, sides);
    struct SCase {
        const char* what;
        // A std::function lets calls on different primitives, with different argument lists, share
        // one table. The lambdas capture by reference, so the primitives are declared before the
        // table.
        std::function<void(CBoundingBox3D&)> bounds;
        CVector min, max;
    } const cases[] = {
        { "sphere at t 0", [&](CBoundingBox3D& b) { sphere.calcBoundingBox(b, 0.0f, 5, 0, 0); },
          CVector(-1.05f, -1.05f, -1.05f), CVector(1.05f, 1.05f, 1.05f) },
        { "sphere before the start", [&](CBoundingBox3D& b) { sphere.calcBoundingBox(b, -1.0f, 5, 0, 0); },
          CVector(-1.05f, -1.05f, -1.05f), CVector(1.05f, 1.05f, 1.05f) },
        { "sphere half way", [&](CBoundingBox3D& b) { sphere.calcBoundingBox(b, 0.5f, 4, 0, 0); },
          CVector(-1.05f, -1.05f, -1.05f), CVector(3.05f, 1.05f, 1.05f) },
        { "capsule at rest", [&](CBoundingBox3D& b) { capsule.calcBoundingBox(b); },
          CVector(-0.55f, -0.55f, -0.55f), CVector(2.55f, 0.55f, 0.55f) },
        { "capsule half way", [&](CBoundingBox3D& b) { capsule.calcBoundingBox(b, 0.5f, 0, 4, 0); },
          CVector(-0.55f, -0.55f, -0.55f), CVector(2.55f, 2.55f, 0.55f) },
        { "capsule before the start", [&](CBoundingBox3D& b) { capsule.calcBoundingBox(b, -1.0f, 0, 4, 0); },
          CVector(-0.55f, -4.55f, -0.55f), CVector(2.55f, 0.55f, 0.55f) },
        { "box at rest", [&](CBoundingBox3D& b) { box.calcBoundingBox(b); }, CVector(-1.05f, -2.05f, -3.05f),
          CVector(1.05f, 2.05f, 3.05f) },
        { "box moving: the whole motion whatever t", [&](CBoundingBox3D& b) { box.calcBoundingBox(b, 0.25f, 2, -1, 0); },
          CVector(-1.05f, -3.05f, -3.05f), CVector(3.05f, 2.05f, 3.05f) },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CBoundingBox3D b;
        c.bounds(b);
        expectNear(c.min, b.min, 1e-5f);
        expectNear(c.max, b.max, 1e-5f);
    }
}

TEST(CollisionBoxes, PointsAndFacesOfATurnedBox)
{
    // Turned 45 degrees about y, centred at (1, 2, 3).
    const float s = sqrtf(0.5f);
    // The fields are filled by hand, so the axes must be kept of unit length and square to one
    // another. A point centre + axis * along then lies exactly along from the centre on that axis
    // and 0 on the others.
    SCollisionBox box;
    box.axis[0] = CVector(s, 0, -s);
    box.axis[1] = CVector(0, 1, 0);
    box.axis[2] = CVector(s, 0, s);
    box.halfExtent[0] = 1;
    box.halfExtent[1] = 2;
    box.halfExtent[2] = 3;
    box.centre = CVector(1, 2, 3);
    // The answer is -1 inside, 0 on the surface and 1 outside. The surface has some thickness: on
    // axis 0, with half extent 1, both 0.995 and 1.005 count as on it, while 1.02 is outside.
    struct SPoint {
        int axis;
        float along;   // from the centre
        int inside;
    } const points[] = {
        { 0, 0.0f, -1 },    { 0, 1.005f, 0 },  { 0, 1.02f, 1 },  { 0, 0.995f, 0 },
        { 0, 0.5f, -1 },    { 2, -3.02f, 1 },  { 2, -3.005f, 0 }, { 1, 1.995f, 0 },
    };
    for (const SPoint& p : points)
        EXPECT_EQ(p.inside, box.containsPoint(box.centre + box.axis[p.axis] * p.along))
            << "axis " << p.axis << " at " << p.along;

    SCollisionBox square;
    const float sides[3] = { 2, 2, 2 }, centre[3] = {};
    square.setupPhys(centre, kIdentityPhys, sides);
    // Faces 0 to 2 have the normals -axis 0 to -axis 2, and faces 3 to 5 the positive ones. The
    // face picked is the one most opposed to dir, and best is dir * normal: (0.6,0,-0.8) meets
    // face 5 with -0.8.
    struct SFace {
        CVector dir;
        int face;
        float best;
        CVector normal;
    } const faces[] = {
        { CVector(0, -1, 0), 3, -1.0f, CVector(0, 1, 0) },
        { CVector(1, 0, 0), 0, -1.0f, CVector(-1, 0, 0) },
        { CVector(0.6f, 0, -0.8f), 5, -0.8f, CVector(0, 0, 1) },
        { CVector(s, s, 0), 0, -s, CVector(-1, 0, 0) },   // a tie keeps the earlier axis
    };
    for (const SFace& f : faces) {
        float best = 0;
        CVector normal(9, 9, 9);
        EXPECT_EQ(f.face, square.mostParallelFace(f.dir, best, &normal)) << f.dir.x << " " << f.dir.y;
        EXPECT_FLOAT_EQ(f.best, best);
        EXPECT_EQ(f.normal, normal);
    }
}

// The box from (0, 0, 0) to (1, 2, 3) as a mesh of room for faces, placed
// by xform.
void boxCollideMesh(SCollisionCollideMesh& mesh, int room, const CXForm& xform)
{
    const SCollisionCollideMesh::SMeshSetup setup(CBoundingBox3D(CVector(0, 0, 0), CVector(1, 2, 3)));
    mesh.kind = SCollisionCollideMesh::eKindStatic;
    // resize must precede initStart, since it provides the arrays and sets faceCount, the number
    // of faces to fill. With room for fewer than twelve, the box is cut short.
    mesh.resize(room, false);
    mesh.initStart(setup, xform);
}

TEST(CollideMeshes, ABoxBecomesTwelveOutwardFaces)
{
    CXForm identity;
    identity.identity();
    SCollisionCollideMesh mesh;
    mesh.constructor();
    boxCollideMesh(mesh, 12, identity);
    ASSERT_EQ(12, mesh.faceCount);
    expectNear(CVector(0.5f, 1.0f, 1.5f), mesh.centroid, 1e-6f);
    const CVector middle(0.5f, 1.0f, 1.5f);
    // Counts faces by normal: slot 2 * axis for the negative direction and 2 * axis + 1 for the
    // positive, so +y lands in slot 3. A closed box must put two triangles in each slot.
    int perDirection[6] = {};
    for (int i = 0; i < 12; i++) {
        const SCollisionCollideMesh::SFaceStart& f = mesh.faces[i];
        const CVector n = f.normal();
        EXPECT_FLOAT_EQ(1.0f, n.length()) << i;
        // The vector from the box's middle to the face's centre must agree with the normal, which
        // fails if a triangle's winding is reversed.
        EXPECT_GT(n * ((f.v0 + f.v1 + f.v2) * (1.0f / 3) - middle), 0.0f) << "face " << i << " points out";
        expectNear(f.v1 - f.v0, f.edge[0], 0.0f);
        expectNear(f.v0 - f.v2, f.edge[2], 0.0f);
        for (int a = 0; a < 3; a++) {
            const float c = a == 0 ? n.x : a == 1 ? n.y : n.z;
            if (fabsf(c) > 0.999f)
                perDirection[2 * a + (c > 0)]++;
        }
    }
    for (int d = 0; d < 6; d++)
        EXPECT_EQ(2, perDirection[d]) << "direction " << d;

    // Placed a quarter turn about y at (10, 0, 0): body z along world x.
    CXForm placed;
    placed.setupLocalToParent(CVector(10, 0, 0), quarterTurnAboutY());
    boxCollideMesh(mesh, 12, placed);
    // Body z runs along world x and body x along world -z, so the centroid (0.5, 1, 1.5) moves to
    // (10 + 1.5, 1, -0.5).
    expectNear(CVector(11.5f, 1.0f, -0.5f), mesh.centroid, 1e-5f);
    mesh.reset();
}

TEST(CollideMeshes, ArraysAreKeptWhileLargeEnoughAndTheCountIsWhatWasAsked)
{
    CXForm identity;
    identity.identity();
    // The baseline is taken before the first resize, so that the last check covers all the arrays
    // the mesh allocates.
    const int before = engineHeapUsedBlocks();
    SCollisionCollideMesh mesh;
    mesh.constructor();
    mesh.resize(20, false);
    const SCollisionCollideMesh::SFaceStart* twenty = mesh.faces;
    EXPECT_EQ(20, mesh.faceCount);
    // A box set up in the larger array: twelve faces, the centroid of
    // those twelve.
    boxCollideMesh(mesh, 12, identity);
    // The same pointer shows that asking for twelve in an array of twenty allocates nothing new.
    // faceCount must still drop to twelve, or loops over the faces would run into stale ones.
    EXPECT_EQ(twenty, mesh.faces);
    EXPECT_EQ(12, mesh.faceCount);
    expectNear(CVector(0.5f, 1.0f, 1.5f), mesh.centroid, 1e-6f);
    // Room for five: five faces filled, their own centroid.
    boxCollideMesh(mesh, 5, identity);
    EXPECT_EQ(5, mesh.faceCount);
    // The centroid is the plain mean of the faces' corners, shared corners counted again. The
    // fifteen corners of these five faces add up to (6, 16, 12), and dividing by 15 gives (0.4,
    // 16/15, 0.8).
    expectNear(CVector(0.4f, 16.0f / 15.0f, 0.8f), mesh.centroid, 1e-6f);
    mesh.resize(12, true);
    EXPECT_NE(nullptr, mesh.rotations);
    EXPECT_EQ(12, mesh.faceCount);
    // Thirty exceeds the twenty held so far, so larger arrays are needed. The old ones must be
    // freed on the way, or the block count at the end comes out too high.
    mesh.resize(30, true);
    EXPECT_EQ(30, mesh.faceCount);
    mesh.reset();
    EXPECT_EQ(nullptr, mesh.faces);
    EXPECT_EQ(-1, mesh.kind);
    EXPECT_EQ(before, engineHeapUsedBlocks()) << "every array is freed";
}

// The bounds cover the triangle at the start and at time t, widened by 0.05. Kind 0 ignores the
// velocity, kind 1 moves all corners by velocity * t, and kind 2 moves each corner by its own
// vertexMotion * t: 2 * 0.5 + 0.05 = 1.05 on z.
TEST(CollideMeshes, BoundsFollowTheKindOfMotion)
{
    static const u16 kOne[1][3] = { { 0, 1, 2 } };
    const CVector corners[3] = { CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 1, 0) };
    SCollisionCollideMesh::SMeshSetup setup;
    setup.vertices = corners;
    setup.vertexCount = 3;
    setup.triangles = kOne;
    setup.triangleCount = 1;
    CXForm identity;
    identity.identity();
    struct SCase {
        const char* what;
        int kind;
        CVector velocity, vertexMotion;
        float t;
        CVector min, max;
    } const cases[] = {
        { "static", 0, CVector(5, 5, 5), CVector(0, 0, 0), 0.5f, CVector(-0.05f, -0.05f, -0.05f),
          CVector(1.05f, 1.05f, 0.05f) },
        { "linear", 1, CVector(1, 0, 0), CVector(0, 0, 0), 0.5f, CVector(-0.05f, -0.05f, -0.05f),
          CVector(1.55f, 1.05f, 0.05f) },
        { "linear backwards", 1, CVector(-2, 0, 0), CVector(0, 0, 0), 0.5f, CVector(-1.05f, -0.05f, -0.05f),
          CVector(1.05f, 1.05f, 0.05f) },
        { "rotating", 2, CVector(0, 0, 0), CVector(0, 0, 2), 0.5f, CVector(-0.05f, -0.05f, -0.05f),
          CVector(1.05f, 1.05f, 1.05f) },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SCollisionCollideMesh mesh;
        mesh.constructor();
        // The second argument asks for the rotations array, which the kind 2 case writes to below.
        mesh.resize(1, c.kind == 2);
        mesh.initStart(setup, identity);
        mesh.kind = c.kind;
        mesh.velocity = c.velocity;
        if (c.kind == 2)
            for (CVector& m : mesh.rotations[0].vertexMotion)
                m = c.vertexMotion;
        CBoundingBox3D box;
        mesh.calcBoundingBox(box, c.t);
        expectNear(c.min, box.min, 1e-6f);
        expectNear(c.max, box.max, 1e-6f);
        // calcBoundingBox also stores bounds for each face. With a single face they must equal the
        // mesh's own, margin included.
        expectNear(box.max, mesh.faces[0].bounds.max, 0.0f);
        mesh.reset();
    }
    SCollisionCollideMesh odd;
    odd.constructor();
    odd.resize(1, false);
    odd.initStart(setup, identity);
    odd.kind = 3;
    CBoundingBox3D box;
    // EXPECT_EXIT runs the call in a child process, so the mesh here is untouched and still has to
    // be reset.
    EXPECT_EXIT(odd.calcBoundingBox(box, 0.0f), testing::ExitedWithCode(kHostExitFatal), "Unknown mesh type");
    odd.reset();
}

TEST(CollideMeshes, SupportPointsAndFacesOverTheMotion)
{
    CXForm identity;
    identity.identity();
    SCollisionCollideMesh mesh;
    mesh.constructor();
    float out[3] = { 7, 7, 7 };
    const float diagonal[3] = { 1, 1, 1 }, back[3] = { -1, 0, 0 };
    // The 7s in out are a marker: with no faces there is no point to report, and the caller's
    // values must survive.
    mesh.getSupportPoint(out, diagonal);
    EXPECT_EQ(7.0f, out[0]) << "an empty mesh writes nothing";
    boxCollideMesh(mesh, 12, identity);
    mesh.getSupportPoint(nullptr, diagonal);   // no output: nothing happens
    mesh.getSupportPoint(out, diagonal);
    EXPECT_EQ(CVector(1, 2, 3), CVector(out[0], out[1], out[2]));
    // Four corners share x = 0 and tie for this direction. Callers get the first one met, so the
    // order of the faces decides the answer.
    mesh.getSupportPoint(out, back);
    EXPECT_EQ(CVector(0, 0, 0), CVector(out[0], out[1], out[2])) << "the first of equals";

    mesh.kind = SCollisionCollideMesh::eKindLinear;
    mesh.velocity = CVector(0, 0, 4);
    SCollisionTri at;
    // At t = 0.5 the velocity (0,0,4) has moved the triangle by 2. A pure translation leaves the
    // normal as it was.
    mesh.interpolateTri(at, 0, 0.5f, false);
    expectNear(mesh.faces[0].v2 + CVector(0, 0, 2), at.v2, 1e-6f);
    expectNear(mesh.faces[0].normal(), at.normal(), 1e-6f);
    // The back version counts t from the end of the motion: 0.25 back from it is 0.75 of the way,
    // so the shift is 4 * 0.75 = 3.
    mesh.backInterpolateTri(at, 0, 0.25f, false);
    expectNear(mesh.faces[0].v1 + CVector(0, 0, 3), at.v1, 1e-6f);
    EXPECT_EQ(CVector(0, 0, 4), mesh.getCGEnd() - mesh.getCGStart());

    // A copy is deep.
    SCollisionCollideMesh copy;
    copy.constructor();
    copy.copy(mesh);
    // Separate arrays matter because both meshes are reset below; a shared one would be freed
    // twice.
    EXPECT_NE(mesh.faces, copy.faces);
    EXPECT_EQ(12, copy.faceCount);
    EXPECT_EQ(mesh.faces[11].v2, copy.faces[11].v2);
    EXPECT_EQ(mesh.velocity, copy.velocity);
    copy.reset();
    mesh.reset();
}

// In the cube's numbering bit 0 of a vertex index stands for +x, bit 1 for +y and bit 2 for +z, so
// 0 is the low corner and 7 the high one. The expected indices below follow from that.
TEST(ConvexHulls, PointsFacesAndEdgesOfACube)
{
    SCubeHull cube(CVector(0, 0, 0), 1.0f);
    const SCollisionConvexHull& hull = cube.hull;
    // This fills facePlanes from the face lists and marks them with planesValid. It can be called
    // through a const reference, as here.
    hull.setupConvexHullFaces();
    EXPECT_EQ(1, hull.planesValid);
    for (int f = 0; f < 6; f++) {
        EXPECT_EQ(4, hull.facePlanes[f].vertexCount);
        EXPECT_FLOAT_EQ(1.0f, hull.facePlanes[f].normal.length());
    }
    expectNear(CVector(0, 1, 0), hull.facePlanes[3].normal, 1e-6f);
    // d is normal * p for a point p on the face, so the plane reads normal * p - d = 0. For the
    // top face at y = 1 that makes d = +1.
    EXPECT_FLOAT_EQ(1.0f, hull.facePlanes[3].d);

    struct SPoint {
        CVector p;
        int inside;
    } const points[] = {
        { CVector(0.5f, 0.5f, 0.5f), -1 },
        { CVector(0.5f, 1.005f, 0.5f), 0 },
        { CVector(0.5f, 1.02f, 0.5f), 1 },
        { CVector(-0.02f, 0.5f, 0.5f), 1 },
        { CVector(0.5f, 0.5f, 0.995f), 0 },
    };
    for (const SPoint& c : points)
        EXPECT_EQ(c.inside, hull.containsPointCH(&c.p)) << c.p.x << " " << c.p.y << " " << c.p.z;

    // Far from the origin the tolerance stays 0.01.
    SCubeHull far(CVector(1000, 0, 0), 1.0f);
    // Near 1001 neighbouring floats are about 0.00006 apart, so offsets of 0.005 and 0.02 are
    // still told apart.
    const CVector nearFace(1001.005f, 0.5f, 0.5f), beyond(1001.02f, 0.5f, 0.5f);
    EXPECT_EQ(0, far.hull.containsPointCH(&nearFace));
    EXPECT_EQ(1, far.hull.containsPointCH(&beyond));

    // The top face holds its middle and not a point beside it.
    const CVector onTop(0.5f, 1, 0.5f), besideTop(1.05f, 1, 0.5f);
    // A face plane holds no vertices of its own, so the hull's index list and vertex array have to
    // be passed along with the point.
    EXPECT_TRUE(hull.facePlanes[3].containsPointCH(&onTop, hull.faceVerts[3], hull.vertices));
    EXPECT_FALSE(hull.facePlanes[3].containsPointCH(&besideTop, hull.faceVerts[3], hull.vertices));
    EXPECT_TRUE(hull.faceHasVert(3, 7));
    EXPECT_FALSE(hull.faceHasVert(3, 0xFF)) << "the list's end is no vertex";

    // An edge matches if it is parallel to dir in either sense, and 0xFF reports that no edge at
    // the vertex does. From 7, +z finds vertex 3 although that edge runs towards -z.
    struct SEdgeCase {
        u8 from;
        CVector dir;
        u8 other;
    } const edgeCases[] = {
        { 0, CVector(1, 0, 0), 1 },      // along a cube edge
        { 0, CVector(0, -1, 0), 2 },     // either sense
        { 7, CVector(0, 0, 1), 3 },
        { 0, CVector(1, 1, 0), 0xFF },   // a diagonal: no edge
    };
    for (const SEdgeCase& e : edgeCases)
        EXPECT_EQ(e.other, hull.findEdgeVert(e.from, e.dir)) << (int)e.from;
    EXPECT_EQ(5, hull.findEdgeVert(1, cube.edges[2])) << "parallel to the edge 0-4";
    float best = 0;
    // Both 0-2 and 0-4 are square to x, so they tie and the first is kept. best is 1 for an
    // exactly perpendicular edge.
    EXPECT_EQ(2, hull.getEdgeVertPerp(0, CVector(1, 0, 0), best)) << "the first of the perpendicular edges";
    EXPECT_FLOAT_EQ(1.0f, best);

    CVector normal;
    EXPECT_EQ(3, hull.mostParallelFace(CVector(0, -1, 0), best, &normal));
    EXPECT_FLOAT_EQ(-1.0f, best);
    EXPECT_EQ(CVector(0, 1, 0), normal);
    // The normal is optional: a null pointer skips it.
    EXPECT_EQ(5, hull.mostParallelFace(CVector(0, 0, -1), best, nullptr));

    int index = -1;
    // The value is the largest dot product of a vertex with the direction, 1 + 1 + 1 at vertex 7,
    // and index receives the vertex that gave it.
    EXPECT_FLOAT_EQ(3.0f, hull.computeIntervalMaxVert(1, 1, 1, index));
    EXPECT_EQ(7, index);
    EXPECT_FLOAT_EQ(0.0f, hull.computeIntervalMinVert(1, 0, 0, index));
    EXPECT_EQ(0, index) << "the first of equals";

    CBoundingBox3D box;
    far.hull.calcBoundingBox(box);
    // Unlike the bounds of the primitives above, the hull's carry no margin, so they are exactly
    // the cube's corners.
    EXPECT_EQ(CVector(1000, 0, 0), box.min);
    EXPECT_EQ(CVector(1001, 1, 1), box.max);
}

TEST(ConvexHulls, FaceListsEndAtTheirFirstFreeByte)
{
    SCubeHull cube(CVector(0, 0, 0), 1.0f);
    u8 lists[3][16];
    // Filling with 0xFF makes the third list empty from its first byte. The second list uses all
    // sixteen bytes, so the count must stop at the array's width when it meets no end marker.
    memset(lists, 0xFF, sizeof lists);
    lists[0][0] = 0, lists[0][1] = 1, lists[0][2] = 3;       // three, 0xFF fourth
    for (int k = 0; k < 16; k++)
        lists[1][k] = (u8)(k % 8);                        // no end: sixteen
    cube.hull.faceVerts = lists;
    EXPECT_EQ(3, cube.hull.faceVertexCount(0));
    EXPECT_EQ(16, cube.hull.faceVertexCount(1));
    EXPECT_EQ(0, cube.hull.faceVertexCount(2));
    // The local lists go out of scope before the cube does, so the hull is pointed back at the
    // cube's own.
    cube.hull.faceVerts = cube.faces;
}

TEST(ConvexHulls, AHullInAnotherFrameOwnsItsVerticesAndFreesThem)
{
    SCubeHull cube(CVector(10, 0, 0), 1.0f);
    // Counted after the cube is built, so what is added from here on belongs to the local hull.
    // One block is expected: the transformed vertices.
    const int before = engineHeapUsedBlocks();
    SCollisionConvexHull local;
    local.constructorConvexHull();
    local.instanceConvexHull(cube.hull, CVector(10, 0, 0), quarterTurnAboutY());
    const int oneCopy = engineHeapUsedBlocks();
    EXPECT_EQ(before + 1, oneCopy);
    // Three more rounds on the same hull would leave three extra blocks if instanceConvexHull
    // dropped the old vertices without freeing them.
    for (int i = 0; i < 3; i++)
        local.instanceConvexHull(cube.hull, CVector(10, 0, 0), quarterTurnAboutY());
    EXPECT_EQ(oneCopy, engineHeapUsedBlocks()) << "the vertices of each earlier frame are freed";
    EXPECT_EQ(1, local.ownsVertices);
    // Planes computed in the old frame do not fit the turned vertices, so they must be marked for
    // rebuilding.
    EXPECT_EQ(0, local.planesValid);
    // A point p of the world is (-(p.z), p.y, p.x - 10) in the frame.
    EXPECT_EQ(CVector(-1, 1, 1), local.vertices[7]);
    // The cube's centre (10.5, 0.5, 0.5) maps to (-0.5, 0.5, 10.5 - 10).
    EXPECT_EQ(CVector(-0.5f, 0.5f, 0.5f), local.centre);
    // Because the lists are shared, the source hull must outlive this one, and
    // destructorConvexHull may free the vertices but not the lists.
    EXPECT_EQ((void*)cube.faces, (void*)local.faceVerts) << "the face lists are borrowed";
    local.destructorConvexHull();
    EXPECT_EQ(before, engineHeapUsedBlocks());
}

} // namespace
