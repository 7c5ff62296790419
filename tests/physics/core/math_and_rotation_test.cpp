// The physics core's rotation and linear-algebra helpers against values
// worked out by hand: normalisation of tiny and zero vectors, rotations
// from axes and quaternions, quaternion products and rates, and the
// Cholesky factor, solve and inverse.
#include <gtest/gtest.h>
#include <math.h>

#include "physics/core/math_and_rotation.h"

namespace {

// Runs small tables of inputs through the vector, quaternion, rotation and Cholesky helpers and
// compares the results element by element. Matrices are flat arrays with rows four floats apart,
// so element (i, j) sits at 4 * i + j and the rest of a row is padding, while the tables keep
// tight 3 x 3 rows at 3 * i + j. Outputs and padding are often filled with a marker such as 7, 9
// or 99 first, which shows what a helper leaves alone. Quaternions hold the scalar first.
void expectFloats(const float* expected, const float* actual, int count, float tolerance, const char* what)
{
    for (int i = 0; i < count; i++)
        EXPECT_NEAR(expected[i], actual[i], tolerance) << what << " [" << i << "]";
}

TEST(PhysicsMath, Normalize3KeepsTheDirectionOfTinyVectors)
{
    // The square of 1e-30 is 1e-60, below the smallest float, so a plain sum of squares would be 0
    // and lose the direction. (1e-30, 2e-30, 0) must still give (1, 2, 0) / √5. The zero vector
    // becomes the x axis.
    struct SCase {
        float in[3];
        float out[3];
    } const cases[] = {
        { { 0, 0, 0 }, { 1, 0, 0 } },
        { { 0, -2, 0 }, { 0, -1, 0 } },
        { { -1e-30f, 0, 0 }, { -1, 0, 0 } },
        { { 1e-30f, 2e-30f, 0 }, { 0.4472136f, 0.8944272f, 0 } },
        { { 3, 0, -4 }, { 0.6f, 0, -0.8f } },
        { { 1, 1, 1 }, { 0.57735027f, 0.57735027f, 0.57735027f } },
    };
    for (const SCase& c : cases) {
        float v[4] = { c.in[0], c.in[1], c.in[2], 7.0f };
        Normalize3(v);
        expectFloats(c.out, v, 3, 1e-7f, "Normalize3");
        EXPECT_EQ(7.0f, v[3]) << "the fourth float is left as it was";
    }
}

TEST(PhysicsMath, Normalize4)
{
    // Zero becomes the identity quaternion, and (-2, 0, 0, 0) keeps its sign instead of being
    // turned to a positive scalar.
    struct SCase {
        float in[4];
        float out[4];
    } const cases[] = {
        { { 0, 0, 0, 0 }, { 1, 0, 0, 0 } },
        { { 0, 3, 0, 4 }, { 0, 0.6f, 0, 0.8f } },
        { { -2, 0, 0, 0 }, { -1, 0, 0, 0 } },
    };
    for (const SCase& c : cases) {
        float q[4] = { c.in[0], c.in[1], c.in[2], c.in[3] };
        Normalize4(q);
        expectFloats(c.out, q, 4, 1e-7f, "Normalize4");
    }
}

TEST(PhysicsMath, RotationFromTwoAxes)
{
    const float kUntouched = 9.0f;
    // On success the columns are a, b less its part along a, and a × b. For a = (2, 0, 0) and b =
    // (5, 3, 0), b loses (5, 0, 0) and the result is the identity. Without two independent
    // directions the matrix must stay at the marker.
    struct SCase {
        const char* what;
        float a[3], b[3];
        bool written;
        float rows[9];   // rows of the 3 x 3 part
    } const cases[] = {
        { "z then x", { 0, 0, 1 }, { 1, 0, 0 }, true, { 0, 1, 0, 0, 0, 1, 1, 0, 0 } },
        { "b made orthogonal to a", { 2, 0, 0 }, { 5, 3, 0 }, true, { 1, 0, 0, 0, 1, 0, 0, 0, 1 } },
        { "zero a", { 0, 0, 0 }, { 1, 0, 0 }, false, {} },
        { "b parallel to a", { 0, 2, 0 }, { 0, -3, 0 }, false, {} },
    };
    for (const SCase& c : cases) {
        float R[12];
        for (float& f : R)
            f = kUntouched;
        phRFrom2Axes(R, c.a[0], c.a[1], c.a[2], c.b[0], c.b[1], c.b[2]);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                EXPECT_NEAR(c.written ? c.rows[3 * i + j] : kUntouched, R[4 * i + j], 1e-6f) << c.what;
        // A successful build also writes the padding, replacing the 9s with 0.
        if (c.written) {
            EXPECT_EQ(0.0f, R[3] + R[7] + R[11]) << c.what;
        }
    }
}

TEST(PhysicsMath, QuaternionsAndRotationMatrices)
{
    const float h = 0.70710678f;   // cos and sin of 45 degrees
    // A turn by t about n is (cos t/2, n sin t/2). For the turns by pi the trace is 1 - 1 - 1 = -1
    // and the scalar 0, so the axis cannot be had by dividing by the scalar; the three cases put
    // the largest diagonal entry in each position.
    struct SCase {
        const char* what;
        float rows[9];
        float q[4];
    } const cases[] = {
        { "identity", { 1, 0, 0, 0, 1, 0, 0, 0, 1 }, { 1, 0, 0, 0 } },
        { "pi about x", { 1, 0, 0, 0, -1, 0, 0, 0, -1 }, { 0, 1, 0, 0 } },
        { "pi about y", { -1, 0, 0, 0, 1, 0, 0, 0, -1 }, { 0, 0, 1, 0 } },
        { "pi about z", { -1, 0, 0, 0, -1, 0, 0, 0, 1 }, { 0, 0, 0, 1 } },
        // x goes to y: the first column is (0, 1, 0).
        { "90 degrees about z", { 0, -1, 0, 1, 0, 0, 0, 0, 1 }, { h, 0, 0, h } },
        { "90 degrees about x", { 1, 0, 0, 0, 0, -1, 0, 1, 0 }, { h, h, 0, 0 } },
    };
    for (const SCase& c : cases) {
        float R[12] = {};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                R[4 * i + j] = c.rows[3 * i + j];
        float q[4];
        phRtoQ(R, q);
        expectFloats(c.q, q, 4, 1e-6f, c.what);
        float back[12] = {};
        back[3] = back[7] = back[11] = 5.0f;
        // The way back starts from the table's quaternion, not the computed q, so an error in one
        // conversion cannot hide one in the other.
        phQtoR(c.q, back);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                EXPECT_NEAR(c.rows[3 * i + j], back[4 * i + j], 1e-6f) << c.what;
        EXPECT_EQ(15.0f, back[3] + back[7] + back[11]) << "the padding is not written";
    }
}

TEST(PhysicsMath, QuaternionProducts)
{
    // i j = k: the unit quaternions of pi about x and y.
    const float i[4] = { 0, 1, 0, 0 };
    const float j[4] = { 0, 0, 1, 0 };
    // A conjugate negates i or j, so one of them flips k to -k and two cancel. All factors are 0
    // or ±1, which is why the tolerance can be 0.
    struct SCase {
        const char* what;
        void (*multiply)(float*, const float*, const float*);
        float out[4];
    } const cases[] = {
        { "i j", phQMultiply0, { 0, 0, 0, 1 } },
        { "conj(i) j", phQMultiply1, { 0, 0, 0, -1 } },
        { "i conj(j)", phQMultiply2, { 0, 0, 0, -1 } },
        { "conj(i) conj(j)", phQMultiply3, { 0, 0, 0, 1 } },
    };
    for (const SCase& c : cases) {
        float q[4];
        c.multiply(q, i, j);
        expectFloats(c.out, q, 4, 0.0f, c.what);
        // The destination may be a source.
        float same[4] = { 0, 1, 0, 0 };
        // Writing an element of the result before the old values are all read would spoil this
        // product.
        c.multiply(same, same, j);
        expectFloats(c.out, same, 4, 0.0f, c.what);
    }
    // Two turns of 90 degrees about z make one of 180.
    const float quarter[4] = { 0.70710678f, 0, 0, 0.70710678f };
    float half[4];
    phQMultiply0(half, quarter, quarter);
    const float expected[4] = { 0, 0, 0, 1 };
    expectFloats(expected, half, 4, 1e-6f, "two quarter turns");
}

TEST(PhysicsMath, QuaternionRateUnderAnAngularVelocity)
{
    // The last row fixes the order of the factors: 0.5 · 2 · i j = k, while q (0, w) would give
    // -k.
    struct SCase {
        float w[3];
        float q[4];
        float dq[4];
    } const cases[] = {
        // dq = 0.5 (0, w) q.
        { { 0, 0, 2 }, { 1, 0, 0, 0 }, { 0, 0, 0, 1 } },
        { { 4, 0, 0 }, { 1, 0, 0, 0 }, { 0, 2, 0, 0 } },
        { { 0, 0, 2 }, { 0, 0, 0, 1 }, { -1, 0, 0, 0 } },
        { { 2, 0, 0 }, { 0, 0, 1, 0 }, { 0, 0, 0, 1 } },
    };
    for (const SCase& c : cases) {
        float dq[4];
        phWtoDQ(c.w, c.q, dq);
        expectFloats(c.dq, dq, 4, 0.0f, "phWtoDQ");
    }
}

TEST(PhysicsMath, CholeskyFactorAndSolve)
{
    // ((4, 2), (2, 3)) = L Lᵀ with L = ((2, 0), (1, √2)).
    float A[8] = { 4, 2, 99, 99, 2, 3, 99, 99 };
    ASSERT_EQ(1, phFactorCholesky(A, 2));
    EXPECT_FLOAT_EQ(2.0f, A[0]);
    EXPECT_FLOAT_EQ(1.0f, A[4]);
    EXPECT_FLOAT_EQ(sqrtf(2.0f), A[5]);
    EXPECT_EQ(2.0f, A[1]) << "the strict upper triangle is not written";
    EXPECT_EQ(99.0f, A[2]) << "nor the padding";
    // A x = (8, 8): x = (1, 2).
    float b[2] = { 8, 8 };
    // The right side is overwritten with the solution. Forward: 8 / 2 = 4 and (8 - 4) / √2 = 2√2;
    // backward: 2√2 / √2 = 2 and (4 - 2) / 2 = 1.
    phSolveCholesky(A, b, 2);
    EXPECT_NEAR(1.0f, b[0], 1e-6f);
    EXPECT_NEAR(2.0f, b[1], 1e-6f);

    // The first matrix fails at its second pivot, 1 - 2 · 2 = -3, the other at once on a pivot of
    // 0.
    struct SCase {
        const char* what;
        float rows[4];
    } const refused[] = {
        { "indefinite", { 1, 2, 2, 1 } },
        { "zero pivot", { 0, 0, 0, 1 } },
    };
    for (const SCase& c : refused) {
        float M[8] = { c.rows[0], c.rows[1], 0, 0, c.rows[2], c.rows[3], 0, 0 };
        EXPECT_EQ(0, phFactorCholesky(M, 2)) << c.what;
    }
}

TEST(PhysicsMath, InverseOfAPositiveDefiniteMatrix)
{
    // ((2, 1, 0), (1, 2, 0), (0, 0, 4)): inverse ((2, -1, 0), (-1, 2, 0), (0, 0, 0.75)) / 3.
    const float A[12] = { 2, 1, 0, 0, 1, 2, 0, 0, 0, 0, 4, 0 };
    float inverse[12];
    for (float& f : inverse)
        f = 9.0f;
    ASSERT_EQ(1, InvertPDMatrix(A, inverse, 3));
    // All 12 floats are compared, so the padding of the inverse must have been written as 0 over
    // the 9s.
    const float expected[12] = { 2.0f / 3, -1.0f / 3, 0, 0, -1.0f / 3, 2.0f / 3, 0, 0, 0, 0, 0.25f, 0 };
    expectFloats(expected, inverse, 12, 1e-6f, "inverse");

    const float notDefinite[12] = { 1, 2, 0, 0, 2, 1, 0, 0, 0, 0, 1, 0 };
    for (float& f : inverse)
        f = 9.0f;
    EXPECT_EQ(0, InvertPDMatrix(notDefinite, inverse, 3));
    EXPECT_EQ(9.0f, inverse[0]) << "nothing written";
}

} // namespace
