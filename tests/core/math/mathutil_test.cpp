// Properties of the math utilities: the shared generator's sequence and the
// random functions' distributions, angle wrapping, 4×4 matrices, box fitting
// and launch velocities.

#include <limits.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>

#include "core/math/box3d.h"
#include "core/math/mathutil.h"
#include "print_math.h"
#include "support/test_support.h"

namespace {

// Tests the math utilities by recomputing each result independently: a drawn number from the
// generator's formula, a matrix from its definition, a throw from its landing point. The random
// functions share one state, gRandomNumber, so each test that draws numbers sets it first; its
// values then repeat on every run and don't depend on which tests ran before. referenceStep is the
// expected state transition, modulo 2^31. Two helpers serve the matrix tests: expectIdentity4
// judges products of a matrix and its inverse, and referenceInverse supplies the exact bits an
// inverse must have.
u32 referenceStep(u32 s) { return (u32)(((u64)s * 1103515245u + 12345u) % 2147483648u); }

TEST(Random, EveryFunctionAdvancesTheOneSequence)
{
    gRandomNumber = 987654;
    u32 s = gRandomNumber;
    for (int i = 0; i < 1000; i++) {
        s = referenceStep(s);
        float r = fRand(-3, 5);
        EXPECT_EQ(gRandomNumber, s);
        // The new state, not the old one, is scaled into the range: s = 2^30 gives -3 + 8 · 0.5 =
        // 1. Equality is exact because scaling by the powers of two 8 and 2^-31 adds no rounding
        // of its own.
        EXPECT_EQ(r, -3.0f + (8.0f * (float)s) * 0x1p-31f);
    }
    // Steps taken: iRand 1, randChoice one per positive weight after the
    // first, the cone perturbation 4, the heading and pitch perturbation 2.
    struct SCase {
        const char* what;
        void (*call)();
        // In the randChoice case the weights 2 and 3 take a step each; 0 and -1 take none, so the
        // count is 2. A changed count would shift every later number drawn from the shared
        // sequence.
        int steps;
    } cases[] = {
        { "iRand", [] { iRand(0, 9); }, 1 },
        { "randChoice", [] { const float w[5] = { 1, 2, 0, -1, 3 }; randChoice(5, w); }, 2 },
        { "perturbVector cone", [] { perturbVector(CVector(0, 0, 1), 0.5f); }, 4 },
        { "perturbVector heading and pitch", [] { perturbVector(CVector(0, 0, 1), 0.0f, 0.0f); }, 2 },
    };
    for (const SCase& c : cases) {
        // Read before the call, which moves the state on. Each case starts where the one before it
        // stopped.
        u32 want = gRandomNumber;
        for (int k = 0; k < c.steps; k++)
            want = referenceStep(want);
        c.call();
        EXPECT_EQ(gRandomNumber, want) << c.what;
    }
}

TEST(Random, IntegersCoverTheirRangeEvenly)
{
    gRandomNumber = 5;
    int counts[7] = {};
    // Both ends are included, so there are 7 values and about 70000 / 7 = 10000 hits each. The
    // margin of 500 is over five standard deviations (about 93).
    for (int i = 0; i < 70000; i++) {
        int r = iRand(-3, 3);
        // These two must be ASSERTs: they leave the test before a value out of range could index
        // outside counts.
        ASSERT_GE(r, -3);
        ASSERT_LE(r, 3);
        counts[r + 3]++;
    }
    for (int c : counts)
        EXPECT_NEAR(c, 10000, 500);
    // The widest range does not overflow (the sanitizers watch) and reaches
    // both halves.
    int negative = 0, positive = 0;
    for (int i = 0; i < 1000; i++) {
        int r = iRand(INT_MIN, INT_MAX);
        (r < 0 ? negative : positive)++;
    }
    EXPECT_GT(negative, 400);
    EXPECT_GT(positive, 400);
    // With the bounds reversed the first argument comes back, rather than something between the
    // two.
    for (int i = 0; i < 1000; i++)
        EXPECT_EQ(iRand(5, 2), 5);
}

TEST(Random, ChoicesFollowTheirWeights)
{
    gRandomNumber = 12;
    // The weights need not sum to 1. Here they sum to 8, so 80000 draws give 10000 per unit of
    // weight: 10000, 0, 30000 and 40000.
    const float w[4] = { 1, 0, 3, 4 };
    int counts[4] = {};
    for (int i = 0; i < 80000; i++)
        counts[randChoice(4, w)]++;
    EXPECT_NEAR(counts[0], 10000, 600);
    EXPECT_EQ(counts[1], 0);
    EXPECT_NEAR(counts[2], 30000, 900);
    EXPECT_NEAR(counts[3], 40000, 900);
    // A zero first weight is chosen only when nothing later is positive.
    const float z[3] = { 0, 2, 0 };
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(randChoice(3, z), 1);
}

TEST(Random, PerturbedVectorsKeepTheirLengthAndStayInTheCone)
{
    gRandomNumber = 99;
    const CVector v(3, -4, 12);   // length 13
    double largest = 0;
    for (int i = 0; i < 2000; i++) {
        CVector p = perturbVector(v, 0.3f);
        EXPECT_NEAR(p.length(), 13.0f, 1e-4f);
        // Rounding can push the cosine slightly above 1 for a nearly unmoved vector, and acos
        // would then return NaN; fmin prevents that.
        double angle = acos(fmin(1.0, (double)(p * v) / (13.0 * p.length())));
        EXPECT_LE(angle, 0.3 + 1e-4);
        largest = fmax(largest, angle);
    }
    EXPECT_GT(largest, 0.28);   // the cone is used, not only its axis

    for (int i = 0; i < 2000; i++) {
        // With two angles the first limits the pitch change and the second the heading change,
        // each on its own, instead of one cone around v.
        CVector p = perturbVector(v, 0.2f, 0.5f);
        EXPECT_NEAR(p.length(), 13.0f, 1e-4f);
        CEulerAngles a = delta2Orient(v), b = delta2Orient(p);
        EXPECT_LE(mathAbs(wrapPi(b.heading - a.heading)), 0.5f + 1e-5f);
        EXPECT_LE(mathAbs(b.pitch - a.pitch), 0.2f + 1e-5f);
    }
    // A vertical vector has no defined heading, so only its length is checked here.
    CVector up = perturbVector(CVector(0, 2, 0), 0.2f, 0.5f);
    EXPECT_NEAR(up.length(), 2.0f, 1e-5f);
}

TEST(Angles, WrappingLandsInRangeByWholeTurns)
{
    for (float a = -40.0f; a < 40.0f; a += 0.137f) {
        float w = wrapPi(a);
        EXPECT_GE(w, -kPi);
        EXPECT_LE(w, kPi);
        // The amount removed must be a whole number of turns: a = 7 wraps to about 0.717, and (7 -
        // 0.717) / 2π = 1.
        float turns = (a - w) / k2Pi;
        EXPECT_NEAR(turns, roundf(turns), 1e-4f) << a;
        float w2 = wrap2Pi(a);
        EXPECT_GE(w2, 0.0f);
        // The upper end is allowed because a tiny negative angle plus a full turn can round to
        // k2Pi itself.
        EXPECT_LE(w2, k2Pi);
        // Cosine and sine together fix an angle up to whole turns; either one alone would also
        // accept a mirrored angle.
        EXPECT_NEAR(cosf(w2), cosf(a), 1e-4f);
        EXPECT_NEAR(sinf(w2), sinf(a), 1e-4f);
    }
    CEulerAngles e = wrapPi(CEulerAngles(4, -4, 1));
    EXPECT_FLOAT_EQ(e.pitch, 4 - k2Pi);
    EXPECT_FLOAT_EQ(e.heading, -4 + k2Pi);
    EXPECT_EQ(e.bank, 1.0f);
    // Values beyond an int's range of turns and NaN are not undefined.
    EXPECT_TRUE(isnan(wrap2Pi(NAN)));
    EXPECT_TRUE(isnan(wrapPi(NAN)));
    EXPECT_TRUE(isfinite(wrap2Pi(1e30f)));
}

TEST(Angles, DirectionsAndOrientationsRoundTrip)
{
    // The pitches stay inside ±π/2 and the headings inside ±π, where a direction has just one
    // pitch and heading to convert back to.
    const float pitches[] = { -1.5f, -0.7f, 0.0f, 0.3f, 1.4f };
    const float headings[] = { -3.0f, -1.0f, 0.0f, 0.5f, 2.8f };
    for (float p : pitches) {
        for (float h : headings) {
            // The bank of 0.9 must have no effect: the result is compared with the z axis of a
            // matrix built with bank 0.
            CVector d = orient2Delta(CEulerAngles(p, h, 0.9f));
            EXPECT_NEAR(d.length(), 1.0f, 1e-6f);
            CMatrix m;
            m.genMatrix(CEulerAngles(p, h, 0));
            CVector z = m.getBodyZAxisInInertialSpace();
            EXPECT_NEAR(d.x, z.x, 1e-6f);
            EXPECT_NEAR(d.y, z.y, 1e-6f);
            // The factor 7 shows that only the direction counts, not the length. A direction
            // carries no bank, so the bank comes back as exactly 0.
            CEulerAngles back = delta2Orient(d * 7.0f);
            EXPECT_NEAR(back.pitch, p, 1e-5f);
            EXPECT_NEAR(back.heading, h, 1e-5f);
            EXPECT_EQ(back.bank, 0.0f);
        }
    }
}

TEST(Angles, LimitsAndSmoothing)
{
    EXPECT_EQ(clampAngularDisplacement(0.5f, 1.0f), 0.5f);
    EXPECT_EQ(clampAngularDisplacement(2.0f, 1.0f), 1.0f);
    // 6 - 2π is about -0.283, already within the limit of 1. Clamping before wrapping would give
    // 1, a turn the wrong way.
    EXPECT_NEAR(clampAngularDisplacement(6.0f, 1.0f), 6.0f - k2Pi, 1e-6f);   // wrapped first
    EXPECT_TRUE(isBetween(1, 1, 2));
    EXPECT_FALSE(isBetween(1, NAN, 2));
    EXPECT_TRUE(isBetween(-2.0f, 2.0f));
    EXPECT_FALSE(isBetween(2.5f, 2.0f));
    // rateLimit moves by at most rate · dt toward the target and lands on it.
    float v = 0;
    // Each step moves at most 2 · 0.1 = 0.2, so the target is reached after five steps; the other
    // five show that it neither overshoots nor drifts.
    for (int i = 0; i < 10; i++)
        v = rateLimit(1.0f, 2.0f, v, 0.1f);
    EXPECT_NEAR(v, 1.0f, 1e-6f);
    EXPECT_NEAR(rateLimit(1.0f, 2.0f, 0.0f, 0.1f), 0.2f, 1e-7f);
    EXPECT_NEAR(rateLimit(-1.0f, 2.0f, 0.0f, 0.1f), -0.2f, 1e-7f);
    EXPECT_FLOAT_EQ(aRateLimit(0.5f, 1, 0.2f, 1, 0), 0.5f);
}

TEST(Clamps, LimitTakesTheLowBoundFirst)
{
    // The order of the two clamps shows only with crossed bounds: in the last case 0 is raised to
    // 2 and then lowered to 1. Applying hi first would give 2.
    struct SCase {
        float lo, value, hi, expected;
    } const cases[] = {
        { 0, 5, 1, 1 }, { 0, -5, 1, 0 }, { -1, 0.5f, 1, 0.5f }, { 2, 0, 1, 1 },   // crossed bounds: hi wins
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.expected, limit(c.lo, c.value, c.hi)) << c.lo << " " << c.value << " " << c.hi;
}

TEST(Vectors, SmallVectorProblems)
{
    CVector n(0, 0.6f, 0.8f), v(3, 1, -2);
    CVector t = tangentComponent(n, v);
    EXPECT_NEAR(t * n, 0.0f, 1e-6f);
    EXPECT_TRUE(isWithinTolerance(CVector(1, 2, 3), CVector(1.05f, 1.95f, 3), 0.1f));
    EXPECT_FALSE(isWithinTolerance(CVector(1, 2, 3), CVector(1, 2, 3.2f), 0.1f));
    // The edges (1, 0, 0) and (0, 0, 1) have the cross product (0, -1, 0). Listing the points in
    // the opposite order would flip the sign.
    CVector normal = computeNormal(CVector(0, 0, 0), CVector(1, 0, 0), CVector(1, 0, 1));
    EXPECT_EQ(normal, CVector(0, -1, 0));   // left-handed winding
    // The largest component is z, x and y in turn, and the smallest x, y and z, so a method that
    // picks an axis by size meets each choice.
    const CVector samples[] = { CVector(1, 2, 3), CVector(-5, 0.1f, 2), CVector(0.2f, -7, -0.1f) };
    for (const CVector& s : samples)
        EXPECT_NEAR(vectorPerpendicularTo(s) * s, 0.0f, 1e-6f);
    CVector swapped(1, 2, 3);
    SwapBytes(swapped);
    float two = 2;
    SwapBytes(two);
    // Compared as bytes, since a byte-swapped float is no longer a meaningful number to compare by
    // value.
    EXPECT_EQ(memcmp(&swapped.y, &two, 4), 0);
    CEulerAngles a(1, 2, 3);
    SwapBytes(a);
    SwapBytes(a);
    EXPECT_EQ(a.heading, 2.0f);
}

void expectIdentity4(const float* m, float tol)
{
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(m[i], i % 5 == 0 ? 1.0f : 0.0f, tol) << "element " << i;
}

TEST(Matrix4, InversesAndProducts)
{
    gRandomNumber = 321;
    for (int n = 0; n < 200; n++) {
        float m[16], inv[16], prod[16];
        for (float& e : m)
            e = fRand(-2, 2);
        for (int i = 0; i < 4; i++)
            m[5 * i] += 4;   // keep it well conditioned
        invertMatrix(inv, m);
        matrixMult(prod, inv, m);
        expectIdentity4(prod, 1e-5f);
        matrixMult(prod, m, inv);
        expectIdentity4(prod, 1e-5f);

        // The affine inverse ignores the fourth column.
        float affine[16], ainv[16];
        memcpy(affine, m, sizeof m);
        affine[3] = affine[7] = affine[11] = 0;
        affine[15] = 1;
        // The input is m, whose fourth column is still random, while the product below uses affine
        // with 0, 0, 0, 1 there. The identity appears only if that column is disregarded.
        invertMatrix3x4(ainv, m);
        matrixMult(prod, affine, ainv);
        expectIdentity4(prod, 1e-5f);

        float v[3] = { fRand(-5, 5), fRand(-5, 5), fRand(-5, 5) }, out[3];
        // The vector is a row with w = 1, multiplied from the left, so elements 12 to 14 act as
        // the translation. The other rows are zero and only the first three results matter.
        float row[16] = { v[0], v[1], v[2], 1 }, rowOut[16];
        transformVectorBy4x4Matrix(out, v, affine);
        matrixMult(rowOut, row, affine);
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(out[j], rowOut[j], 1e-5f);
    }
    float identity[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }, inv[16];
    invertMatrix(inv, identity);
    expectIdentity4(inv, 0);
    // Row 1 is twice row 0, so the determinant is 0, and with such small integers it is exactly 0
    // in floats. The failure shows as infinite or NaN elements.
    float singular[16] = { 1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 0, 0, 1 };
    invertMatrix(inv, singular);
    bool anyNonFinite = false;
    for (float e : inv)
        anyNonFinite = anyNonFinite || !isfinite(e);
    EXPECT_TRUE(anyNonFinite);
}

// The inverse by its definition: each cofactor gathered as its own 3×3
// minor, the determinant as the signed sum over the column permutations.
void referenceInverse(float* out, const float* m)
{
    float det = 0.0f;
    int perm[4] = { 0, 1, 2, 3 };
    // Float sums depend on their order, so the 24 terms are added in lexicographic order, starting
    // from the sorted permutation. Another order could change the last bits of the determinant.
    do {
        // An odd number of inversions makes the term negative: { 1, 0, 2, 3 } has one, so m[1] ·
        // m[4] · m[10] · m[15] is subtracted.
        int inversions = 0;
        for (int a = 0; a < 4; a++)
            for (int b = a + 1; b < 4; b++)
                inversions += perm[a] > perm[b] ? 1 : 0;
        float product = m[perm[0]] * m[4 + perm[1]] * m[8 + perm[2]] * m[12 + perm[3]];
        det += (inversions & 1) ? -product : product;
    } while (std::next_permutation(perm, perm + 4));
    // Multiplying by the rounded reciprocal can differ in the last bit from dividing by det, so
    // the expected bits depend on this form.
    const float r = 1.0f / det;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            float s[9];
            int n = 0;
            for (int row = 0; row < 4; row++)
                for (int col = 0; col < 4; col++)
                    if (row != i && col != j)
                        s[n++] = m[4 * row + col];
            float cofactor = s[0] * (s[4] * s[8] - s[5] * s[7]) - s[1] * (s[3] * s[8] - s[5] * s[6]) +
                             s[2] * (s[3] * s[7] - s[4] * s[6]);
            if ((i + j) & 1)
                cofactor = -cofactor;
            // The indices are swapped on purpose: the inverse is the transposed cofactor matrix,
            // so the cofactor of row i, column j goes to row j, column i.
            out[4 * j + i] = cofactor * r;
        }
}

// The inverse is the definition's to the bit (the visibility's frustum
// corners and every picture depend on it), for well and badly conditioned
// matrices, wide ranges and exact zeros alike.
TEST(Matrix4, InverseIsTheDefinitionsToTheBit)
{
    struct SCase {
        float lo, hi;       // element range
        float diagonal;     // added to the diagonal
        int zeroEvery;      // every nth element set to 0 (0: none)
    };
    const SCase cases[] = {
        { -1, 1, 4, 0 }, { -2, 2, 0, 0 }, { -1000, 1000, 0, 0 }, { -1e-3f, 1e-3f, 0, 0 }, { -3, 3, 0, 3 }, { 0, 1, 1, 5 },
    };
    gRandomNumber = 77;
    for (const SCase& c : cases) {
        for (int n = 0; n < 500; n++) {
            float m[16], got[16], want[16];
            for (int k = 0; k < 16; k++) {
                m[k] = fRand(c.lo, c.hi);
                if (c.zeroEvery && k % c.zeroEvery == 0)
                    m[k] = 0;
            }
            // Added after the zeroing. With zeroEvery 5 the zeroed elements 0, 5, 10 and 15 are
            // the diagonal itself, which thus becomes exactly 1 in the last case.
            for (int i = 0; i < 4; i++)
                m[5 * i] += c.diagonal;
            invertMatrix(got, m);
            referenceInverse(want, m);
            // memcmp is stricter than ==: it tells 0 from -0 and can match NaNs with equal bits.
            // ASSERT ends the test at the first mismatch.
            ASSERT_EQ(0, memcmp(got, want, sizeof got)) << "range " << c.lo << ".." << c.hi << " matrix " << n;
        }
    }
}

TEST(BoxFitting, TheBestBoxHoldsEveryPoint)
{
    gRandomNumber = 64;
    CVector pts[50];
    for (CVector& p : pts)
        p = CVector(fRand(-1, 1) * 3, fRand(-1, 1) * 0.5f, fRand(-1, 1));
    CBoundingBox3D box;
    CMatrix m;
    findBestOrientedBoundingBox(50, pts, sizeof pts[0], &box, &m);
    EXPECT_FALSE(m.isBadRotMatrix());
    for (const CVector& p : pts) {
        // The box is expressed in the space of m, so each point must be transformed before it is
        // tested; code 0 means it lies beyond no face.
        CVector q = m.xformI2B(p);
        EXPECT_EQ(box.codePoint(q), 0);
    }
    // No worse than the axis-aligned box it could have picked.
    CBoundingBox3D aligned;
    aligned.empty();
    for (const CVector& p : pts)
        aligned.add(p);
    CVector a = aligned.max - aligned.min, b = box.max - box.min;
    // The 0.1 added to each side keeps a flat box from scoring zero whatever its other sides are:
    // 2 × 1 × 0 counts as 2.1 · 1.1 · 0.1 = 0.231.
    EXPECT_LE((b.x + 0.1f) * (b.y + 0.1f) * (b.z + 0.1f), (a.x + 0.1f) * (a.y + 0.1f) * (a.z + 0.1f) + 1e-4f);
}

TEST(Launch, VelocityReachesTheTargetInTheFlightTime)
{
    const CVector from(1, 2, 3);
    const CVector targets[] = { CVector(11, 7, 3), CVector(-4, -6, 9), CVector(1, 20, 3), CVector(30, 2, -12) };
    for (const CVector& to : targets) {
        for (float t : { 0.25f, 1.0f, 3.0f }) {
            // Gravity is 32, so the drop after t is 16t². For the first target and t = 1 the
            // velocity is (10, 5 + 16, 0), and the height ends at 2 + 21 - 16 = 7.
            CVector v = calcLaunchVelocity(from, to, t, 32);
            CVector landed = from + v * t - CVector(0, 16 * t * t, 0);
            EXPECT_NEAR(landed.x, to.x, 1e-4f);
            // Looser than x and z because at t = 3 a drop of 144 cancels out, and larger numbers
            // round more coarsely.
            EXPECT_NEAR(landed.y, to.y, 1e-3f);
            EXPECT_NEAR(landed.z, to.z, 1e-4f);
        }
    }
}

TEST(Launch, ElevationWindow)
{
    // The last three are reachable windows that the bracket rules alone step
    // over (they ended at 1.5489 and 1.5024 radians, and 0.5190).
    const float windows[][2] = { { 0.3f, 0.6f }, { 1.2f, 1.3f }, { 0.47f, 0.55f }, { 0.6f, 0.8f },
                                 { 0.7f, 0.75f }, { 0.9f, 1.0f }, { 0.5f, 0.505f } };
    // The straight line to (10, 5, 0) rises at atan(0.5), about 0.464 radians, and a throw must
    // start steeper than that; each window therefore lies above it.
    for (const auto& w : windows) {
        CVector v = calcLaunchVelocityElevationLimit(CVector(0, 0, 0), CVector(10, 5, 0), w[0], w[1]);
        float e = atan2f(v.y, sqrtf(v.x * v.x + v.z * v.z));
        EXPECT_GE(e, w[0] - 1e-6f);
        EXPECT_LE(e, w[1] + 1e-6f);
        // It is a real throw to the target: the flight time follows from vh.
        float t = 10.0f / v.x;
        // At 45 degrees, for example, 10 - 16t² = 5 gives t of about 0.559 and v.x of about 17.9.
        EXPECT_NEAR(v.y * t - 16 * t * t, 5.0f, 1e-3f);
    }
    // Straight up never reaches a window below 90 degrees: the last try is
    // vertical.
    CVector up = calcLaunchVelocityElevationLimit(CVector(0, 0, 0), CVector(0, 10, 0), 0.2f, 0.8f);
    EXPECT_EQ(up.x, 0.0f);
    EXPECT_EQ(up.z, 0.0f);
    // A window that can't be met still yields an upward throw, not a zero vector, so a caller that
    // needs the limit must check the elevation itself.
    EXPECT_GT(up.y, 0.0f);
}

} // namespace
