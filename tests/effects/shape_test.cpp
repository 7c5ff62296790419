// Shapes: the draws of every point and normal in their order, where the
// points fall, the normals they get, which points they contain, and their
// records.
#include <gtest/gtest.h>

#include <math.h>

#include <functional>

#include "core/math/mathutil.h"
#include "discbuild/effect_build.h"
#include "effects/vizarovev_shapes.h"
#include "effects_support.h"
#include "support/test_support.h"

namespace {

// One row of the draw table: a shape call together with the draws it should use. run() predicts
// the result from a replica generator and then makes the real call, so both start from the same
// seed.
struct SShapeDrawCase {
    const char* what;
    // How far the shape must advance gRandomNumber. A negative value means the count depends on
    // the seed, and only the final states are compared.
    int draws;
    std::function<void(SDrawReplica& r)> run;
};

// Each lambda first takes numbers from the replica in the order the shape is expected to, then
// calls the shape and compares. Reordering the r.u() and r.s() calls therefore changes what is
// being claimed. Swapping two draws inside a shape changes its points for a given seed and fails
// here, even if their distribution stays the same.
TEST(ShapeDraws, EveryPointDrawsInItsOrderAndNoMore)
{
    CVizarovevBox box, surfaceBox, thickBox;
    // Three different sizes give half extents 1, 2 and 3, so a draw that lands on the wrong axis
    // shows up in the expected value.
    box.size = CVector(2.0f, 4.0f, 6.0f);
    surfaceBox.surface = thickBox.surface = true;
    thickBox.thickness = 0.5f;
    CVizarovevSphere shell, ellipsoidShell;
    shell.surface = true;
    shell.radiusX = 3.0f;
    shell.thickness = 0.5f;
    ellipsoidShell.surface = ellipsoidShell.ellipsoid = true;
    ellipsoidShell.radiusZ = 4.0f;
    ellipsoidShell.thickness = 1.0f;
    CVizarovevCylinder tube, ellipticTube;
    tube.radiusX = 2.0f;
    tube.height = 4.0f;
    ellipticTube.elliptical = true;
    ellipticTube.radiusY = 3.0f;
    CVizarovevDisk disk, twoSided, radial;
    twoSided.twoSided = true;
    radial.radialNormal = radial.twoSided = true;
    CVizarovevCone coneWall, cone;
    coneWall.surface = true;
    cone.bottomRadius = 2.0f;
    cone.topRadius = 0.0f;
    CVizarovevPoint point;
    CVizarovevInfiniteVolume everywhere;
    CVector p, n;

    // The lambdas capture the shapes, p and n by reference. They run inside this test only, while
    // those locals are alive.
    const SShapeDrawCase cases[] = {
        { "a random direction: z, then the turn", 2, [&](SDrawReplica& r) {
             // Declarators are initialised from left to right, so z takes its draw before theta.
             // As arguments of a single call the two draws would have no fixed order.
             const float z = r.s(), theta = k2Pi * r.u();
             const CVector v = zfaRandomDirectionVector();
             // The radius of the circle at height z on the unit sphere; with z = 0.6 it is 0.8.
             // fmaxf keeps rounding from handing sqrtf a negative number, which would give NaN.
             const float c = sqrtf(fmaxf(0.0f, 1.0f - z * z));
             EXPECT_FLOAT_EQ(z, v.z);
             EXPECT_NEAR(c * cosf(theta), v.x, 1e-6f);
             EXPECT_NEAR(c * sinf(theta), v.y, 1e-6f);
         } },
        { "a box's volume: z, y, x", 3, [&](SDrawReplica& r) {
             // The first draw belongs to z and the last to x, each scaled by half the box's size
             // on that axis.
             const float c = r.s(), b = r.s(), a = r.s();
             const CVector v = box.getPoint();
             EXPECT_FLOAT_EQ(a * 1.0f, v.x);
             EXPECT_FLOAT_EQ(b * 2.0f, v.y);
             EXPECT_FLOAT_EQ(c * 3.0f, v.z);
         } },
        { "a box's surface without thickness: two coordinates, then the face", 3, [&](SDrawReplica& r) {
             const float a = r.s(), b = r.s();
             // Faces 0 and 1 fix x, 2 and 3 fix y, 4 and 5 fix z, and an even number means the
             // positive side. Face 3 thus gives (0.5a, -0.5, 0.5b).
             const u32 face = r.raw() % 6;
             const CVector v = surfaceBox.getPoint();
             const float fixed = face % 2 == 0 ? 0.5f : -0.5f;
             const CVector expected = face < 2   ? CVector(fixed, 0.5f * a, 0.5f * b)
                                      : face < 4 ? CVector(0.5f * a, fixed, 0.5f * b)
                                                 : CVector(0.5f * a, 0.5f * b, fixed);
             EXPECT_TRUE(expected == v) << face;
         } },
        { "a box's surface with thickness: the depth before the face", 4, [&](SDrawReplica& r) {
             const float a = r.s();
             // The second in-plane coordinate is not checked, but it must be drawn so that the
             // depth and the face after it come from the right numbers.
             r.s();
             // The depth is twice the thickness times a signed draw. With thickness 0.5 and a draw
             // of 0.4, d is 0.4 and face 0 lies at x = 0.5 * 1.4 = 0.7.
             const float d = 2.0f * 0.5f * r.s();
             const u32 face = r.raw() % 6;
             const CVector v = thickBox.getPoint();
             // Two faces stand for the rest: face 0 shows the depth on the fixed axis, face 3
             // shows the in-plane coordinate widened by 1 + thickness = 1.5. For other faces only
             // the draw count and the generator state are compared.
             if (face == 0) {
                 EXPECT_FLOAT_EQ(0.5f * (1.0f + d), v.x);
             }
             if (face == 3) {
                 EXPECT_FLOAT_EQ(0.5f * a * 1.5f, v.x);
             }
         } },
        { "a sphere's surface: z, the turn, the depth", 3, [&](SDrawReplica& r) {
             const float z = r.s();
             r.u();
             // The depth moves the radius to either side of 3 by up to the thickness: a draw of -1
             // would give 2.5 and a draw of 1 would give 3.5.
             const float a = r.s();
             const CVector v = shell.getPoint();
             EXPECT_FLOAT_EQ(z * (3.0f + 0.5f * a), v.z);
         } },
        { "an ellipsoid's surface: the depth, z, the turn", 3, [&](SDrawReplica& r) {
             // The depth comes first here, unlike for the round sphere, where it comes last. The
             // two branches can't share one drawing order without changing the points of one of
             // them.
             const float a = r.s(), z = r.s();
             r.u();
             const CVector v = ellipsoidShell.getPoint();
             EXPECT_FLOAT_EQ(z * (4.0f + 1.0f * a), v.z);
         } },
        { "a sphere's surface with its normal: z, the turn, then the depth", 3, [&](SDrawReplica& r) {
             const float z = r.s();
             r.u();
             const float a = r.s();
             shell.getPointAndNormal(&p, &n);
             // The normal is the bare direction, so its z is the draw itself, while the point's z
             // is also scaled by the displaced radius.
             EXPECT_FLOAT_EQ(z, n.z);
             EXPECT_FLOAT_EQ(z * (3.0f + 0.5f * a), p.z);
         } },
        { "a cylinder: the turn, the radius, the height", 3, [&](SDrawReplica& r) {
             const float theta = k2Pi * r.u(), w = r.u(), h = r.u();
             tube.getPointAndNormal(&p, &n);
             // The square root spreads points evenly over the area: w = 0.25 gives half the
             // radius, and the disc inside half the radius holds a quarter of the area. The sine
             // goes to x and the cosine to y.
             EXPECT_NEAR(sinf(theta) * 2.0f * sqrtf(w), p.x, 1e-5f);
             EXPECT_NEAR(cosf(theta) * 2.0f * sqrtf(w), p.y, 1e-5f);
             // The height draw is centred, so h = 0 gives -2 and h = 0.75 gives 1 for a height of
             // 4.
             EXPECT_FLOAT_EQ(4.0f * (h - 0.5f), p.z);
             EXPECT_NEAR(sinf(theta), n.x, 1e-6f);
         } },
        { "an elliptical cylinder's point alone draws the same", 3, [&](SDrawReplica& r) {
             // w already holds the root here. Only y is compared, because radiusY is the radius
             // that sets this tube apart from a round one.
             const float theta = k2Pi * r.u(), w = sqrtf(r.u());
             r.u();
             const CVector v = ellipticTube.getPoint();
             EXPECT_NEAR(w * cosf(theta) * 3.0f, v.y, 1e-5f);
         } },
        { "a disk's point: the turn, the radius, the spread", 3, [&](SDrawReplica&) { disk.getPoint(); } },
        { "a one-sided disk's normal draws nothing more", 3, [&](SDrawReplica&) {
             disk.getPointAndNormal(&p, &n);
             EXPECT_TRUE(n == CVector(0.0f, 0.0f, 1.0f));
         } },
        { "a two-sided disk's normal: one draw after the turn", 4, [&](SDrawReplica& r) {
             r.u();
             // The side is drawn between the turn and the radius. A draw of exactly 0.5 falls to
             // the downward side.
             const float side = r.u();
             twoSided.getPointAndNormal(&p, &n);
             EXPECT_EQ(side > 0.5f ? 1.0f : -1.0f, n.z);
             // The radius and the spread follow the normal's draw. Their values don't matter here,
             // but the replica must take them to end in the same state as gRandomNumber.
             for (int i = 0; i < 2; i++)
                 r.raw();
         } },
        { "a radial normal wins over two sides", 4, [&](SDrawReplica& r) {
             // Both flags are set, yet the second draw becomes an angle instead of a side, and the
             // total stays at four.
             const float theta = k2Pi * r.u(), phi = k2Pi * r.u();
             radial.getPointAndNormal(&p, &n);
             EXPECT_NEAR(cosf(phi), n.z, 1e-6f);
             EXPECT_NEAR(sinf(phi) * sinf(theta), n.x, 1e-6f);
             for (int i = 0; i < 2; i++)
                 r.raw();
         } },
        { "a cone's wall: the radius, then the turn", 2, [&](SDrawReplica& r) {
             // The squared radius is spread evenly between 1 and 4, which gives the wider end of
             // the wall more points. Height follows the radius: rho = 1 lies at z = -0.5 and rho =
             // 2 at z = 0.5.
             const float rho = sqrtf(1.0f + 3.0f * r.u());
             r.u();
             coneWall.getPointAndNormal(&p, &n);
             EXPECT_FLOAT_EQ(rho - 1.0f - 0.5f, p.z);
             EXPECT_NEAR(1.0f, n.length(), 1e-6f);
         } },
        { "a cone's volume: tries of a radius and a height, then the turn", -1, [&](SDrawReplica& r) {
             float g, f;
             // Rejection sampling: g is a squared radius of up to 4 and f the height as a
             // fraction, where the cone is 2 - 2f wide. At f = 0.5 the radius is 1, so g = 0.9 is
             // kept and g = 1.5 is tried again. Each try costs two draws, hence the open count of
             // -1.
             do {
                 g = 4.0f * r.u();
                 f = r.u();
             } while (g > (2.0f - 2.0f * f) * (2.0f - 2.0f * f));
             r.u();
             cone.getPointAndNormal(&p, &n);
             EXPECT_FLOAT_EQ(f - 0.5f, p.z);
             // The turn doesn't change the distance from the axis, so x and y must still square up
             // to the accepted g.
             EXPECT_FLOAT_EQ(g, p.x * p.x + p.y * p.y);
         } },
        { "a point: nothing", 0, [&](SDrawReplica&) { EXPECT_TRUE(point.getPoint() == CVector(0, 0, 0)); } },
        { "a point's normal: a random direction", 2, [&](SDrawReplica&) {
             point.getPointAndNormal(&p, &n);
             EXPECT_NEAR(1.0f, n.length(), 1e-6f);
         } },
        { "an infinite volume: nothing, and a complaint", 0, [&](SDrawReplica&) {
             // The call still returns the origin, so the check on the point sits inside the
             // captured call and the complaint is read afterwards.
             const std::string report = captureReport([&] { EXPECT_TRUE(everywhere.getPoint() == CVector(0, 0, 0)); });
             EXPECT_NE(std::string::npos, report.find("Trying to get a point in a infinite volume!\n"));
         } },
    };
    for (const SShapeDrawCase& c : cases) {
        for (u32 seed : { 3u, 777u, 0x55555555u, 0x7FFFFF00u }) {
            SCOPED_TRACE(testing::Message() << c.what << " from seed " << seed);
            // The shape's generator and the replica must start from the same seed for each case; a
            // leftover state from the previous case would break the predictions.
            gRandomNumber = seed;
            SDrawReplica r(seed);
            c.run(r);
            if (c.draws >= 0) {
                EXPECT_EQ(c.draws, drawsBetween(seed, gRandomNumber));
            }
            // A lambda that takes nothing from the replica leaves its state at the seed. There is
            // no prediction to compare then, and the draw count alone decides.
            if (r.state != seed) {
                EXPECT_EQ(r.state, gRandomNumber);
            }
        }
    }
}

// The sampler tries points in the cube around the ball and gives up after eleven misses. That end
// is rare, so the test first searches for seeds that reach it instead of hoping that random runs
// do.
TEST(ShapeDraws, PointsInTheUnitSphereStayWithinItAlsoAfterElevenRejections)
{
    // Seeds whose first eleven tries all fall outside the ball, found with
    // the replica: the point is then built from the last try.
    std::vector<u32> rejected;
    // About 48% of the cube lies outside the ball, so with even draws eleven misses in a row come
    // about once in 3500 seeds. The limit of a million ends the search if the sampling ever
    // changes.
    for (u32 seed = 1; rejected.size() < 3 && seed < 1000000; seed++) {
        SDrawReplica r(seed);
        int outside = 0;
        while (outside < 11) {
            const float x = r.s(), y = r.s(), z = r.s();
            if (x * x + y * y + z * z <= 1.0f)
                break;
            outside++;
        }
        if (outside == 11)
            rejected.push_back(seed);
    }
    // Without this check the loop below could run over too few seeds, or none, and still pass.
    ASSERT_EQ(3u, rejected.size());
    for (u32 seed : rejected) {
        gRandomNumber = seed;
        const CVector v = zfaRandomPointInUnitSphere();
        EXPECT_LE(v.lengthSq(), 1.0f) << seed;
        // Eleven tries of three coordinates make 33 draws.
        EXPECT_EQ(33, drawsBetween(seed, gRandomNumber)) << "no draw after the eleventh try";
    }
    gRandomNumber = 5;
    for (int i = 0; i < 2000; i++)
        ASSERT_LE(zfaRandomPointInUnitSphere().lengthSq(), 1.0f);
}

// Runs many random points through shapes that limit where a point may fall. The fixed seed makes a
// failure repeatable, and the ASSERT macros stop at the first bad point instead of reporting
// hundreds.
TEST(ShapePoints, PointsFallWhereTheirShapeIs)
{
    CVizarovevSphere hemisphere, hemiShell, hemiEllipsoid;
    hemisphere.hemisphere = hemiShell.hemisphere = hemiEllipsoid.hemisphere = true;
    hemiShell.surface = true;
    hemiEllipsoid.ellipsoid = true;
    hemiEllipsoid.radiusY = 3.0f;
    CVizarovevCone apex;
    apex.topRadius = 0.0f;
    apex.height = 2.0f;
    CVizarovevCylinder wall;
    wall.surface = true;
    wall.radiusX = 2.0f;
    gRandomNumber = 17;
    CVector p, n;
    for (int i = 0; i < 500; i++) {
        for (CVizarovevSphere* s : { &hemisphere, &hemiShell, &hemiEllipsoid }) {
            ASSERT_GE(s->getPoint().y, 0.0f);
            s->getPointAndNormal(&p, &n);
            ASSERT_GE(p.y, 0.0f);
            ASSERT_GE(n.y, 0.0f);
            ASSERT_NEAR(1.0f, n.length(), 1e-5f);
        }
        apex.getPointAndNormal(&p, &n);
        // The cone is convex and holds the origin, so shrinking a point towards the origin keeps
        // it inside. This gives room for rounding at the wall, where an exact point might just
        // miss the test.
        ASSERT_TRUE(apex.containsPoint(p * 0.999f)) << p.x << " " << p.y << " " << p.z;
        wall.getPointAndNormal(&p, &n);
        ASSERT_NEAR(2.0f, sqrtf(p.x * p.x + p.y * p.y), 1e-5f) << "the side wall only";
        ASSERT_LE(fabsf(p.z), 0.5f);
    }
}

TEST(ShapePoints, AConeWithEqualRadiiOrNoHeightIsTheCylinderOfItsBottomRadius)
{
    struct SCase {
        float bottom, top, height;
        bool surface;
    } const cases[] = {
        { 2.0f, 2.0f, 3.0f, false }, { 2.0f, 2.0f, 3.0f, true }, { 1.5f, 4.0f, 0.0f, false },
    };
    for (const SCase& c : cases) {
        CVizarovevCone cone;
        cone.bottomRadius = c.bottom;
        cone.topRadius = c.top;
        cone.height = c.height;
        cone.surface = c.surface;
        cone.thickness = 0.25f;
        CVizarovevCylinder cylinder;
        cylinder.radiusX = c.bottom;
        cylinder.radiusY = 9.0f;   // unused by a round cylinder
        cylinder.height = c.height;
        cylinder.surface = c.surface;
        cylinder.thickness = 0.25f;
        for (u32 seed : { 1u, 2u, 3u }) {
            CVector p1, n1, p2, n2;
            gRandomNumber = seed;
            cone.getPointAndNormal(&p1, &n1);
            gRandomNumber = seed;
            cylinder.getPointAndNormal(&p2, &n2);
            EXPECT_TRUE(p1 == p2 && n1 == n2) << c.bottom << " " << c.top << " " << c.height;
        }
    }
}

// The table holds one clear winner per sign of x, then the ties: (0.3, 0.3, 0.1) goes to y and
// (0.1, 0.3, -0.3) to z. The origin is a tie of all three, so z wins, and a z of zero counts as
// negative.
TEST(ShapeNormals, ABoxsNormalIsItsLargestCoordinatesAxisWithTiesToZThenY)
{
    struct SCase {
        CVector point;
        CVector normal;
    } const cases[] = {
        { CVector(0, 0, 0), CVector(0, 0, -1) },      { CVector(0.5f, 0.1f, 0.2f), CVector(1, 0, 0) },
        { CVector(-0.5f, 0.1f, 0.2f), CVector(-1, 0, 0) }, { CVector(0.3f, 0.3f, 0.1f), CVector(0, 1, 0) },
        { CVector(0.3f, -0.3f, 0.1f), CVector(0, -1, 0) }, { CVector(0.3f, 0.1f, 0.3f), CVector(0, 0, 1) },
        { CVector(0.2f, 0.2f, -0.2f), CVector(0, 0, -1) }, { CVector(0.1f, 0.3f, -0.3f), CVector(0, 0, -1) },
        { CVector(5.0f, 0.4f, 0.4f), CVector(1, 0, 0) },
    };
    CVizarovevBox box;
    for (const SCase& c : cases)
        EXPECT_TRUE(c.normal == box.getNormalAt(c.point)) << c.point.x << " " << c.point.y << " " << c.point.z;
    // The flag overrides the choice by coordinate: (-3, 0, 0) would otherwise give the negative x
    // axis.
    box.upNormal = true;
    EXPECT_TRUE(CVector(0, 0, 1) == box.getNormalAt(CVector(-3, 0, 0)));
    // An elliptical cylinder of no radii takes its direction as the normal.
    CVizarovevCylinder thread;
    thread.elliptical = true;
    thread.radiusX = thread.radiusY = 0.0f;
    CVector p, n;
    gRandomNumber = 9;
    thread.getPointAndNormal(&p, &n);
    EXPECT_NEAR(1.0f, n.length(), 1e-6f);
    EXPECT_EQ(0.0f, n.z);
}

// The points sit on a bound or just past it. The sphere of radius 2 holds (2, 0, 0) but not (1.5,
// 1.5, 0), which is 2.12 away. The cone narrows from 1 at z = -1 to 0 at z = 1, so x = 0.6 is
// outside at mid height, where the radius is 0.5, and its tip is not contained.
TEST(ShapeContainment, ShapesContainTheirVolumeWithTheirBounds)
{
    CVizarovevSphere sphere, ellipsoid, hemisphere;
    sphere.radiusX = 2.0f;
    ellipsoid.ellipsoid = true;
    ellipsoid.radiusX = 4.0f;
    hemisphere.hemisphere = true;
    CVizarovevBox box;
    box.size = CVector(2.0f, 4.0f, 6.0f);
    CVizarovevCylinder cylinder, ellipticCylinder;
    ellipticCylinder.elliptical = true;
    ellipticCylinder.radiusY = 3.0f;
    CVizarovevCone cone, flat;
    cone.topRadius = 0.0f;
    cone.height = 2.0f;
    flat.height = 0.0f;
    CVizarovevDisk disk;
    CVizarovevInfiniteVolume everywhere;
    struct SCase {
        const CVizarovevShape* shape;
        CVector point;
        bool inside;
    } const cases[] = {
        { &sphere, CVector(2, 0, 0), true },         { &sphere, CVector(1.5f, 1.5f, 0), false },
        { &ellipsoid, CVector(3.9f, 0, 0), true },    { &ellipsoid, CVector(0, 1.1f, 0), false },
        { &hemisphere, CVector(0, 0.5f, 0), true },   { &hemisphere, CVector(0, -0.1f, 0), false },
        { &box, CVector(1, -2, 3), true },            { &box, CVector(1.01f, 0, 0), false },
        { &cylinder, CVector(0.7f, 0.7f, 0.5f), true }, { &cylinder, CVector(0, 0, 0.51f), false },
        { &ellipticCylinder, CVector(0, 2.9f, 0), true }, { &ellipticCylinder, CVector(1.01f, 0, 0), false },
        { &cone, CVector(0.9f, 0, -1), true },        { &cone, CVector(0.6f, 0, 0), false },
        { &cone, CVector(0, 0, 1), false },           { &cone, CVector(0, 0, -1.01f), false },
        { &flat, CVector(0, 0, 0), false },           { &disk, CVector(0, 0, 0), false },
        { &everywhere, CVector(0, 0, 0), false },
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.inside, c.shape->containsPoint(c.point))
            << c.shape->getType() << ": " << c.point.x << " " << c.point.y << " " << c.point.z;
}

// Each record starts with the surface flag and the thickness, followed by the shape's own fields
// in the order in which loadBinary reads them.
TEST(ShapeRecords, EveryShapeReadsItsRecordWhole)
{
    struct SCase {
        s32 type;
        CEffectRecordWriter record;
        std::function<void(const CVizarovevShape*)> check;
    } const cases[] = {
        { 2, CEffectRecordWriter().flag(true).number(0.5f),
          [](const CVizarovevShape* s) {
              EXPECT_TRUE(s->surface);
              EXPECT_EQ(0.5f, s->thickness);
          } },
        { 3, CEffectRecordWriter().flag(false).number(0).flag(true).vector(1, 2, 3).flag(true),
          [](const CVizarovevShape* s) {
              // The cast is unchecked. It relies on the type number of the row creating this very
              // class.
              const CVizarovevSphere* sphere = static_cast<const CVizarovevSphere*>(s);
              EXPECT_TRUE(sphere->ellipsoid && sphere->hemisphere);
              EXPECT_EQ(3.0f, sphere->radiusZ);
          } },
        { 4, CEffectRecordWriter().flag(false).number(0).vector(4, 5, 6).flag(true),
          [](const CVizarovevShape* s) {
              const CVizarovevBox* box = static_cast<const CVizarovevBox*>(s);
              EXPECT_TRUE(box->size == CVector(4, 5, 6) && box->upNormal);
          } },
        { 5, CEffectRecordWriter().flag(false).number(0).flag(true).number(2).number(3).number(7),
          [](const CVizarovevShape* s) {
              const CVizarovevCylinder* c = static_cast<const CVizarovevCylinder*>(s);
              EXPECT_TRUE(c->elliptical);
              EXPECT_EQ(7.0f, c->height);
          } },
        { 6, CEffectRecordWriter().flag(false).number(0).flag(false).number(2).number(3).flag(true).flag(false),
          [](const CVizarovevShape* s) {
              const CVizarovevDisk* d = static_cast<const CVizarovevDisk*>(s);
              EXPECT_TRUE(d->twoSided && !d->radialNormal);
              EXPECT_EQ(3.0f, d->radiusY);
          } },
        { 7, CEffectRecordWriter().flag(true).number(1).number(2).number(0).number(5),
          [](const CVizarovevShape* s) {
              const CVizarovevCone* c = static_cast<const CVizarovevCone*>(s);
              EXPECT_EQ(0.0f, c->topRadius);
              EXPECT_EQ(5.0f, c->height);
          } },
    };
    for (const SCase& c : cases) {
        CVizarovevShape* shape = CVizarovevShape::createNewShape(c.type);
        EXPECT_EQ(c.type, shape->getType());
        CRecordStream in(c.record.data());
        shape->loadBinary(in);
        // Nothing may be left over: in a larger stream, unread bytes would be taken for the start
        // of whatever follows.
        EXPECT_EQ(0, in.left()) << c.type;
        c.check(shape);
        delete shape;
    }
}

TEST(ShapeRecords, AnUnknownShapeTypeIsRefused)
{
    for (s32 type : { 0, 8, -2 }) {
        CVizarovevShape* made = nullptr;
        // made keeps its null because the refusal leaves createNewShape before a value can be
        // assigned.
        EXPECT_EQ("Unknown Vizarovev shape type", refusalOf([&] { made = CVizarovevShape::createNewShape(type); }))
            << type;
        EXPECT_EQ(nullptr, made) << type;
    }
}

}   // namespace
