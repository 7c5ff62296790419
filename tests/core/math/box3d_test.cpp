// Properties of the box queries checked against plain geometry: corners,
// distances and sampled points.

#include <string.h>

#include "core/math/box3d.h"
#include "core/math/mathutil.h"
#include "core/math/xform.h"
#include "print_math.h"
#include "support/test_support.h"

namespace {

// The three sides differ in length (4, 1 and 3) and the box is not centred on the origin, so a
// mixed-up axis or a forgotten offset shows in the results.
const CBoundingBox3D kBox(CVector(-1, 0, 2), CVector(3, 1, 5));

// Draws from the box grown by margin on every side, so samples fall both inside and outside. The
// language does not fix the order in which the three arguments are evaluated, so checks must not
// depend on which draw goes to which axis.
CVector randomPointNear(const CBoundingBox3D& b, float margin)
{
    return CVector(fRand(b.min.x - margin, b.max.x + margin), fRand(b.min.y - margin, b.max.y + margin),
                   fRand(b.min.z - margin, b.max.z + margin));
}

// A positive eps widens the box to forgive rounding, zero counts the faces as inside, and a
// negative eps accepts only points deeper than that below every face.
bool inside(const CBoundingBox3D& b, const CVector& p, float eps)
{
    return p.x >= b.min.x - eps && p.x <= b.max.x + eps && p.y >= b.min.y - eps && p.y <= b.max.y + eps &&
           p.z >= b.min.z - eps && p.z <= b.max.z + eps;
}

TEST(BoundingBox, GrowingAndShrinking)
{
    CBoundingBox3D b;
    b.empty();
    CBoundingBox3D e;
    e.empty();
    b.add(CVector(1, 2, 3));
    // The second argument pads the point on all axes: x reaches from -1.5 to -0.5, which lowers
    // the minimum to -1.5 but leaves the maximum at 1.
    b.add(CVector(-1, 5, 0), 0.5f);
    EXPECT_EQ(b.min, CVector(-1.5f, 2, -0.5f));
    EXPECT_EQ(b.max, CVector(1, 5.5f, 3));
    CBoundingBox3D before = b;
    // An empty box is the neutral element of add: merging it must not move either corner.
    b.add(e);
    EXPECT_EQ(b.min, before.min);
    EXPECT_EQ(b.max, before.max);
    b.expand(1);
    EXPECT_EQ(b.min, CVector(-2.5f, 1, -1.5f));
    EXPECT_EQ(b.center(), CVector(-0.25f, 3.75f, 1.25f));
    // The farthest corner takes the larger magnitude on each axis, here 3, 1 and 5, which gives
    // the square root of 35.
    EXPECT_FLOAT_EQ(kBox.computeBoundingSphereRadiusFromOrigin(), mathSqrt(9 + 1 + 25));
}

TEST(BoundingBox, OutcodesAndDistances)
{
    // Seeding the shared generator makes the sequence of draws repeatable from run to run.
    gRandomNumber = 3;
    for (int n = 0; n < 500; n++) {
        CVector p = randomPointNear(kBox, 2);
        int code = kBox.codePoint(p);
        EXPECT_EQ(code & 1, p.x < kBox.min.x ? 1 : 0);
        EXPECT_EQ(code & 2, p.x > kBox.max.x ? 2 : 0);
        EXPECT_EQ(code & 16, p.z < kBox.min.z ? 16 : 0);
        EXPECT_EQ(code & 32, p.z > kBox.max.z ? 32 : 0);
        // The y bits are not checked one by one; they take part only here, where a code of zero
        // must mean inside on all three axes.
        EXPECT_EQ(code == 0, inside(kBox, p, 0));
        // The nearest point of the box gives the same squared distance.
        CVector nearest(fminf(fmaxf(p.x, kBox.min.x), kBox.max.x), fminf(fmaxf(p.y, kBox.min.y), kBox.max.y),
                        fminf(fmaxf(p.z, kBox.min.z), kBox.max.z));
        float d2 = (p - nearest).lengthSq();
        EXPECT_NEAR(kBox.distanceSqToPoint(p), d2, 1e-5f);
        float r = fRand(0, 2);
        // Near tangency rounding could tip the answer either way, so those radii are left out.
        if (mathAbs(d2 - r * r) > 1e-4f) {
            EXPECT_EQ(kBox.intersectsSphere(p, r), d2 <= r * r);
        }
    }
}

TEST(BoundingBox, PlaneClassificationAgreesWithTheCorners)
{
    gRandomNumber = 11;
    for (int n = 0; n < 500; n++) {
        CVector normal(fRand(-1, 1), fRand(-1, 1), fRand(-1, 1));
        float d = fRand(-6, 6);
        bool allFront = true, allBack = true;
        for (int i = 0; i < 8; i++) {
            // The product of two vectors is their dot product. A box reaches its extremes along a
            // direction at corners, so the eight corners decide the side; the normal need not have
            // unit length, as d is compared on the same scale.
            float s = normal * kBox.corner(i);
            allFront = allFront && s >= d;
            allBack = allBack && s <= d;
        }
        int side = kBox.classifyPlane(normal, d);
        EXPECT_EQ(side, allFront ? 1 : allBack ? -1 : 0);
    }
}

TEST(BoundingBox, RayHitsLieOnTheSurfaceAndMissesNeverEnter)
{
    gRandomNumber = 123;
    for (int n = 0; n < 2000; n++) {
        CVector org = randomPointNear(kBox, 3);
        CVector delta = CVector(fRand(-6, 6), fRand(-6, 6), fRand(-6, 6));
        CVector normal;
        float t = kBox.rayIntersect(org, delta, &normal);
        // 1e37f is the time returned for a miss. Sampling 65 points along the segment then checks
        // that none lies inside; shrinking the box by 1e-4 keeps a mere graze from counting.
        if (t == 1e37f) {
            for (int k = 0; k <= 64; k++)
                EXPECT_FALSE(inside(kBox, org + delta * (k / 64.0f), -1e-4f));
            continue;
        }
        ASSERT_GE(t, 0.0f);
        ASSERT_LE(t, 1.0f);
        if (t == 0.0f)
            continue;   // started inside
        CVector hit = org + delta * t;
        EXPECT_TRUE(inside(kBox, hit, 1e-4f));
        // The hit face is the one the normal names, and the segment enters
        // through it.
        EXPECT_NEAR(normal.length(), 1.0f, 0.0f);
        EXPECT_LT(normal * delta, 0.0f);
        // Just before the hit time the point must still be outside, which rules out a time that is
        // too late.
        CVector before = org + delta * (t * 0.999f);
        EXPECT_FALSE(inside(kBox, before, -1e-4f));
    }
}

TEST(BoundingBox, TheLaneRejectionAgreesWithTheRayTimeEverywhere)
{
    // rayMisses must answer exactly what rayIntersect's time outside [0, 1]
    // answers: edge cases first (the start on a face, a plane exactly at the
    // delta's end, a zero axis, an empty box, a flat box), then random
    // segments whose components often meet the box's planes exactly.
    const CBoundingBox3D flat(CVector(-1, 1, 2), CVector(3, 1, 5));
    CBoundingBox3D empty;
    empty.empty();
    // Minimum above maximum on x alone: the start counts as below it.
    const CBoundingBox3D twisted(CVector(1, 0, 0), CVector(0, 1, 1));
    // misses is the answer worked out by hand. From x = -2 towards the face at -1, a delta of 1
    // arrives at time 1 and hits, while 0.99 stops at -1.01 and misses. On the flat box a fall
    // from y = 3 to the plane at 1 takes 2/4 = 0.5 of a delta of -4, but 2/1.5, more than 1, of a
    // delta of -1.5.
    struct SCase {
        const CBoundingBox3D* box;
        CVector org, delta;
        bool misses;
    } const cases[] = {
        { &kBox, CVector(0, 0.5f, 3), CVector(9, 9, 9), false },          // start inside
        { &kBox, CVector(-1, 0.5f, 3), CVector(-1, 0, 0), false },        // start on a face
        { &kBox, CVector(-2, 0.5f, 3), CVector(1, 0, 0), false },         // ends on the face
        { &kBox, CVector(-2, 0.5f, 3), CVector(0.99f, 0, 0), true },      // ends short of it
        { &kBox, CVector(-2, 0.5f, 3), CVector(-1, 0, 0), true },         // leads away
        { &kBox, CVector(-2, 1.5f, 3), CVector(9, 0, 0), true },          // passes above
        { &kBox, CVector(-2, -1, 3), CVector(4, 4, 0), false },           // the later plane decides
        { &kBox, CVector(-2, 0.5f, 1), CVector(0, 0, 9), true },          // zero x, outside on x
        { &empty, CVector(0, 0, 0), CVector(1, 1, 1), true },
        { &twisted, CVector(0.5f, 0.5f, 0.5f), CVector(1, 0, 0), false },
        { &twisted, CVector(0.5f, 0.5f, 0.5f), CVector(0.25f, 0, 0), true },
        { &flat, CVector(0, 3, 3), CVector(0, -4, 0), false },
        { &flat, CVector(0, 3, 3), CVector(0, -1.5f, 0), true },
    };
    for (const SCase& c : cases) {
        const float t = c.box->rayIntersect(c.org, c.delta, nullptr);
        EXPECT_EQ(c.misses, t > 1.0f || t < 0.0f) << "the case's own expectation: " << testing::PrintToString(c.org) << testing::PrintToString(c.delta);
        EXPECT_EQ(c.misses, c.box->rayMisses(c.org, c.delta)) << testing::PrintToString(c.org) << testing::PrintToString(c.delta);
    }
    gRandomNumber = 11;
    // These are the face coordinates of kBox: -1 and 3 on x, 0 and 1 on y, 2 and 5 on z. They are
    // used on any axis, so only some of the snapped values meet a face.
    const float planes[] = { -1, 0, 1, 2, 3, 5 };
    int misses = 0;
    for (int n = 0; n < 20000; n++) {
        CVector org = randomPointNear(kBox, 3), delta(fRand(-6, 6), fRand(-6, 6), fRand(-6, 6));
        // Indexing from x relies on x, y and z lying one after another in CVector.
        float* o = &org.x;
        float* d = &delta.x;
        // The moduli differ per axis, so the special values meet in changing combinations. The
        // end-point rule comes last because it needs the final start and may replace a zero delta.
        // With n = 13 and k = 0 it picks planes[4], so the segment ends at x = 3, apart from
        // rounding.
        for (int k = 0; k < 3; k++) {
            if (n % (3 + k) == 0)
                o[k] = planes[(n / 7 + k) % 6];
            if (n % (5 + k) == 1)
                d[k] = 0.0f;
            if (n % (11 + k) == 2)
                d[k] = planes[(n / 3 + k) % 6] - o[k];
        }
        const CBoundingBox3D& box = n % 9 == 4 ? flat : kBox;
        const float t = box.rayIntersect(org, delta, nullptr);
        const bool want = t > 1.0f || t < 0.0f;
        ASSERT_EQ(want, box.rayMisses(org, delta)) << testing::PrintToString(org) << testing::PrintToString(delta);
        misses += want;
    }
    // Agreement would mean little if one answer dominated, so at least 2001 of the 20000 segments
    // must miss and as many must hit.
    EXPECT_GT(misses, 2000);
    EXPECT_LT(misses, 18000);
}

TEST(BoundingBox, TransformedBoxIsTightAroundTheCorners)
{
    gRandomNumber = 8;
    for (int n = 0; n < 100; n++) {
        CXForm x;
        x.setupLocalToParent(CVector(fRand(-9, 9), fRand(-9, 9), fRand(-9, 9)),
                             CEulerAngles(fRand(-1.5f, 1.5f), fRand(-3, 3), fRand(-3, 3)));
        // Doubling one element takes the transform beyond a plain rotation and move, so the box
        // code cannot rely on the matrix keeping lengths.
        x.e[0] *= 2;
        CBoundingBox3D out;
        out.setToTransformedBox(kBox, x);
        CBoundingBox3D want;
        want.empty();
        // A linear map with an offset keeps the extremes at corners, so the box around the eight
        // moved corners is the tightest one. Comparing both limits also catches a result that is
        // merely large enough.
        for (int i = 0; i < 8; i++)
            want.add(kBox.corner(i) * x);
        EXPECT_NEAR(out.min.x, want.min.x, 1e-4f);
        EXPECT_NEAR(out.min.y, want.min.y, 1e-4f);
        EXPECT_NEAR(out.min.z, want.min.z, 1e-4f);
        EXPECT_NEAR(out.max.x, want.max.x, 1e-4f);
        EXPECT_NEAR(out.max.y, want.max.y, 1e-4f);
        EXPECT_NEAR(out.max.z, want.max.z, 1e-4f);
    }
}

TEST(BoundingBox, RandomPointsAreInsideAndTakeThreeSteps)
{
    gRandomNumber = 42;
    for (int n = 0; n < 1000; n++) {
        // Steps a copy of the generator three times alongside the call, so drawing more or fewer
        // numbers per point fails even when the point is inside. Code that depends on the random
        // sequence would shift with it.
        u32 expected = gRandomNumber;
        for (int k = 0; k < 3; k++)
            expected = (expected * 1103515245u + 12345u) & 0x7FFFFFFF;
        EXPECT_TRUE(inside(kBox, kBox.randomPoint(), 0));
        EXPECT_EQ(gRandomNumber, expected);
    }
    // z is drawn first.
    gRandomNumber = 1;
    CBoundingBox3D unit(CVector(0, 0, 0), CVector(1, 1, 1));
    // From seed 1 the first step gives 1103515245 + 12345 = 1103527590, below 2^31 so the mask
    // changes nothing; divided by 2^31 that is about 0.514.
    EXPECT_FLOAT_EQ(unit.randomPoint().z, 1103527590.0f / 2147483648.0f);
}

TEST(BoundingBox, OrientedBoxesAgreeWithContainmentAndSeparation)
{
    gRandomNumber = 77;
    CBoundingBox3D a(CVector(-1, -0.5f, -2), CVector(1, 0.5f, 2));
    CBoundingBox3D b(CVector(0, 0, 0), CVector(0.8f, 1.2f, 0.6f));   // not centred on its origin
    int overlapping = 0, apart = 0;
    for (int n = 0; n < 3000; n++) {
        CMatrix ma, mb;
        ma.genMatrix(CEulerAngles(fRand(-1.5f, 1.5f), fRand(-3, 3), fRand(-3, 3)));
        mb.genMatrix(CEulerAngles(fRand(-1.5f, 1.5f), fRand(-3, 3), fRand(-3, 3)));
        CVector pa(fRand(-2, 2), fRand(-2, 2), fRand(-2, 2));
        CVector pb(fRand(-4, 4), fRand(-4, 4), fRand(-4, 4));
        bool hit = boxesIntersect(a, pa, ma, b, pb, mb);
        // Overlap is symmetric, so swapping the boxes must not change the answer.
        EXPECT_EQ(hit, boxesIntersect(b, pb, mb, a, pa, ma));
        // A point of b's box inside a's proves overlap.
        for (int k = 0; k < 20; k++) {
            // The point goes from b's own axes to the shared space, then relative to pa into a's
            // axes. Finding none inside proves nothing, since 20 samples can miss a small overlap,
            // so only a found point is checked.
            CVector world = pb + mb.xformB2I(b.randomPoint());
            if (inside(a, ma.xformI2B(world - pa), -1e-4f)) {
                EXPECT_TRUE(hit);
                break;
            }
        }
        // Bounding spheres apart prove separation.
        CVector ca = pa + ma.xformB2I(a.center()), cb = pb + mb.xformB2I(b.center());
        // Half the diagonal is the radius of the sphere around a box's centre that holds its
        // corners: about 2.29 for a and 0.78 for b. Centres more than about 3.07 apart therefore
        // cannot belong to overlapping boxes. Closer pairs are left undecided by this check.
        float ra = (a.max - a.min).length() * 0.5f, rb = (b.max - b.min).length() * 0.5f;
        if ((ca - cb).length() > ra + rb + 1e-4f) {
            EXPECT_FALSE(hit);
        }
        (hit ? overlapping : apart)++;
    }
    // Both outcomes must occur often enough, or the one-sided checks above would hardly have been
    // tried.
    EXPECT_GT(overlapping, 100);
    EXPECT_GT(apart, 100);
}

TEST(BoundingBox, ByteSwapReversesEachComponent)
{
    CBoundingBox3D b(CVector(1, 2, 3), CVector(4, 5, 6));
    SwapBytes(b);
    float want = 6;
    SwapBytes(want);
    // Compares bytes rather than values, as a swapped float is only a bit pattern and may not
    // compare equal even to itself.
    EXPECT_EQ(memcmp(&b.max.z, &want, 4), 0);
    SwapBytes(b);
    EXPECT_EQ(b.min, CVector(1, 2, 3));
    EXPECT_EQ(b.max, CVector(4, 5, 6));
}

} // namespace
