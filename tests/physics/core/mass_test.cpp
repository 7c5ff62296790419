// Mass properties against the closed forms of solid shapes, the parallel
// axis rule, rotation and sums, and the check of a possible body.
#include <gtest/gtest.h>
#include <math.h>

#include "console/host.h"
#include "physics/core/mass.h"
#include "support/test_support.h"

namespace {

// Relative to the value: float rounding of the shape formulas.
void expectClose(float expected, float actual, const char* what)
{
    EXPECT_NEAR(expected, actual, 2e-6f * fabsf(expected) + 1e-7f) << what;
}

void expectDiagonal(const Mass& m, float i11, float i22, float i33, const char* what)
{
    expectClose(i11, m.inertia[0], what);
    expectClose(i22, m.inertia[5], what);
    expectClose(i33, m.inertia[10], what);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            if (i != j) {
                EXPECT_EQ(0.0f, m.inertia[4 * i + j]) << what;
            }
}

TEST(PhysicsMass, SolidShapes)
{
    const float pi = 3.14159265f;
    Mass m;
    struct SCase {
        const char* what;
        void (*set)(Mass*);
        float mass, i11, i22, i33;
    } const cases[] = {
        // 4π/3 r³ and 2/5 m r².
        { "unit sphere", [](Mass* m) { MassSetSphere(m, 1, 1); }, 4.1887903f, 1.6755161f, 1.6755161f, 1.6755161f },
        // π r² L; m (r²/4 + L²/12) across, m r²/2 along.
        { "cylinder along z", [](Mass* m) { MassSetCylinder(m, 1, 3, 1, 2); }, 2 * pi, 3.6651914f, 3.6651914f, pi },
        { "cylinder along x", [](Mass* m) { MassSetCylinder(m, 1, 1, 1, 2); }, 2 * pi, pi, 3.6651914f, 3.6651914f },
        // m/12 (ly² + lz²) and so on.
        { "box of total 12", [](Mass* m) { MassSetBoxTotal(m, 12, 1, 2, 3); }, 12, 13, 10, 5 },
        { "box of density 2", [](Mass* m) { MassSetBox(m, 2, 1, 2, 3); }, 12, 13, 10, 5 },
        // Cylinder 2π/4·1.5 = 2.3561945 and caps 8π/3/8 = 1.0471976 (r 0.5).
        { "capsule along y", [](Mass* m) { MassSetCapsule(m, 2, 2, 0.5f, 1.5f); }, 3.4033920f, 1.5773413f,
          0.39924407f, 1.5773413f },
    };
    for (const SCase& c : cases) {
        for (float& f : m.inertia)
            f = 5.0f;
        m.centerOfMass[0] = 5.0f;
        c.set(&m);
        expectClose(c.mass, m.mass, c.what);
        expectClose(c.i11, m.inertia[0], c.what);
        expectClose(c.i22, m.inertia[5], c.what);
        expectClose(c.i33, m.inertia[10], c.what);
        EXPECT_EQ(0.0f, m.inertia[1] + m.inertia[2] + m.inertia[6]) << c.what;
        EXPECT_EQ(0.0f, m.centerOfMass[0]) << c.what << ": the record is cleared first";
    }
}

TEST(PhysicsMass, TranslateByTheParallelAxisRule)
{
    // A box of mass 12 (diagonal 13, 10, 5) moved by a = (1, 2, 0): I + m (|a|² E − a aᵀ).
    Mass m;
    MassSetBoxTotal(&m, 12, 1, 2, 3);
    MassTranslate(&m, 1, 2, 0);
    expectClose(13 + 12 * 4, m.inertia[0], "xx");
    expectClose(10 + 12 * 1, m.inertia[5], "yy");
    expectClose(5 + 12 * 5, m.inertia[10], "zz");
    expectClose(-12 * 2, m.inertia[1], "xy");
    expectClose(-12 * 2, m.inertia[4], "yx");
    EXPECT_EQ(0.0f, m.inertia[2]);
    EXPECT_EQ(1.0f, m.centerOfMass[0]);
    EXPECT_EQ(2.0f, m.centerOfMass[1]);
    // Moved back, it is the box about its centre again.
    MassTranslate(&m, -1, -2, 0);
    expectDiagonal(m, 13, 10, 5, "moved back");

    // A zero move only mirrors the upper triangle.
    Mass lopsided;
    MassSetZero(&lopsided);
    lopsided.mass = 1;
    lopsided.inertia[1] = 3;
    lopsided.inertia[4] = 8;
    lopsided.inertia[0] = 2;
    MassTranslate(&lopsided, 0, 0, 0);
    EXPECT_EQ(3.0f, lopsided.inertia[4]);
    EXPECT_EQ(2.0f, lopsided.inertia[0]);
}

TEST(PhysicsMass, RotateAdjustAndAdd)
{
    // A quarter turn about z: x goes to y, so the x and y inertias swap.
    const float quarterTurn[12] = { 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0 };
    Mass m;
    MassSetBoxTotal(&m, 12, 1, 2, 3);
    m.centerOfMass[0] = 1;
    MassRotate(&m, quarterTurn);
    expectDiagonal(m, 10, 13, 5, "turned");
    EXPECT_NEAR(0.0f, m.centerOfMass[0], 1e-7f);
    EXPECT_NEAR(1.0f, m.centerOfMass[1], 1e-7f);

    MassAdjust(&m, 6);
    EXPECT_EQ(6.0f, m.mass);
    expectDiagonal(m, 5, 6.5f, 2.5f, "half the mass");
    EXPECT_NEAR(1.0f, m.centerOfMass[1], 1e-7f) << "the centre stays";

    // Masses 6 at (0, 1, 0) and 2 at (4, 1, 0): the centre at (1, 1, 0).
    Mass other;
    MassSetSphere(&other, 1, 1);
    MassAdjust(&other, 2);
    other.centerOfMass[0] = 4;
    other.centerOfMass[1] = 1;
    const Mass before = m;
    MassAdd(&m, &other);
    EXPECT_EQ(8.0f, m.mass);
    EXPECT_FLOAT_EQ(1.0f, m.centerOfMass[0]);
    EXPECT_FLOAT_EQ(1.0f, m.centerOfMass[1]);
    expectClose(5 + 0.8f, m.inertia[0], "the inertias add");

    struct SCase {
        float mass;
    } const ignored[] = { { 0.0f }, { -1.0f } };
    for (const SCase& c : ignored) {
        Mass a = before;
        other.mass = c.mass;
        MassAdd(&a, &other);
        EXPECT_EQ(0, memcmp(&a, &before, sizeof a)) << c.mass;
    }
}

TEST(PhysicsMass, CheckMass)
{
    struct SCase {
        float centre;
        int possible;
    } const cases[] = {
        // Inertia 0.1 E about the origin with the centre 1 away: about the
        // centre it would be negative across the offset.
        { 1.0f, 0 },
        { 0.1f, 1 },
        { 0.0f, 1 },
    };
    for (const SCase& c : cases) {
        Mass m;
        MassSetParameters(&m, 1, 0, 0, 0, 0.1f, 0.1f, 0.1f, 0, 0, 0);
        m.centerOfMass[0] = c.centre;
        int answer = -1;
        const std::string said = captureReport([&] { answer = checkMass(&m); });
        EXPECT_EQ(c.possible, answer) << c.centre;
        EXPECT_EQ("", said) << c.centre;
    }

    // MassSetParameters stores the symmetric inertia and checks it.
    Mass m;
    MassSetParameters(&m, 2, 0.5f, 0, 0, 3, 4, 5, 0.5f, 0.25f, 0.125f);
    EXPECT_EQ(0.5f, m.inertia[1]);
    EXPECT_EQ(0.5f, m.inertia[4]);
    EXPECT_EQ(0.25f, m.inertia[8]);
    EXPECT_EQ(0.125f, m.inertia[9]);
    EXPECT_EQ(0.5f, m.centerOfMass[0]);

    EXPECT_EXIT(MassSetParameters(&m, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0), testing::ExitedWithCode(kHostExitFatal),
                "Mass is negative");
    EXPECT_EXIT(MassSetParameters(&m, 1, 0, 0, 0, 1, 1, 1, 2, 0, 0), testing::ExitedWithCode(kHostExitFatal),
                "I is not positive definite");
}

} // namespace
