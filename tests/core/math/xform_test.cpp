// Properties of direction matrices and transforms over sweeps of angles,
// positions and scales.

#include <string.h>

#include <vector>

#include "core/math/mathutil.h"
#include "core/math/xform.h"
#include "print_math.h"
#include "support/test_support.h"

namespace {

// Radians allowed for angles read back from a matrix. The sweeps widen it to 2e-3 when |pitch|
// exceeds 1.5, which in angleSweep only 1.55 does, since -1.5 sits on the limit and not past it.
const float kTol = 2e-5f;

// Angles strictly inside the ranges the extraction returns.
std::vector<CEulerAngles> angleSweep()
{
    // Gives 7 × 7 × 7 = 343 triples. Pitch stays within ±π/2 and heading and bank within ±π, so
    // extraction can return the very triple that went in and not another one describing the same
    // rotation.
    std::vector<CEulerAngles> out;
    const float pitches[] = { -1.5f, -0.9f, -0.2f, 0.0f, 0.4f, 1.1f, 1.55f };
    const float turns[] = { -3.1f, -2.0f, -0.6f, 0.0f, 0.3f, 1.7f, 3.1f };
    for (float p : pitches) {
        for (float h : turns) {
            for (float b : turns)
                out.push_back(CEulerAngles(p, h, b));
        }
    }
    return out;
}

// Compares the plain numbers with no wrapping, so 3.14 and -3.14 count as far apart. Callers must
// therefore use angles that stay clear of ±π, as the sweep does.
void expectAngles(const CEulerAngles& got, const CEulerAngles& want, float tol)
{
    EXPECT_NEAR(got.pitch, want.pitch, tol);
    EXPECT_NEAR(got.heading, want.heading, tol);
    EXPECT_NEAR(got.bank, want.bank, tol);
}

void expectVector(const CVector& got, const CVector& want, float tol)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// Elements are stored four to a row, and only the first three columns are checked, so e[3], e[7],
// e[11] and e[15] may hold anything. The last row is the translation; r never equals c there, so
// it must be zero.
void expectIdentityBlock(const CXForm& x, float tol)
{
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(x.e[4 * r + c], r == c ? 1.0f : 0.0f, tol) << "row " << r << " column " << c;
    }
}

TEST(DirectionMatrix, EulerAnglesRoundTripAndGiveProperRotations)
{
    for (const CEulerAngles& a : angleSweep()) {
        CMatrix m;
        m.genMatrix(a);
        EXPECT_FALSE(m.isBadRotMatrix());
        EXPECT_FALSE(m.isMirrored());
        // X × Y = Z for every proper rotation.
        expectVector(m.getBodyXAxisInInertialSpace().crossProduct(m.getBodyYAxisInInertialSpace()),
                     m.getBodyZAxisInInertialSpace(), 1e-6f);
        // Body to inertial and back.
        CVector v(0.3f, -1.2f, 2.5f);
        expectVector(m.xformI2B(m.xformB2I(v)), v, 1e-5f);
        // Near ±π/2 pitch the heading and bank lose precision.
        expectAngles(m.extractPBH(), a, mathAbs(a.pitch) > 1.5f ? 2e-3f : kTol);
    }
}

TEST(DirectionMatrix, LookDirectionGivesAFrameFacingIt)
{
    // Unit vectors, such as 0.2304 + 0.36 + 0.4096 = 1 for the last, so each can be compared
    // directly with the resulting body Z axis.
    const CVector dirs[] = { CVector(0.6f, 0, 0.8f), CVector(0, 0, -1), CVector(0.48f, 0.6f, -0.64f) };
    for (const CVector& d : dirs) {
        CMatrix m;
        m.setupToLookInDirection(d);
        EXPECT_FALSE(m.isBadRotMatrix());
        EXPECT_FALSE(m.isMirrored());
        EXPECT_EQ(m.getBodyZAxisInInertialSpace(), d);
        EXPECT_EQ(m.getBodyXAxisInInertialSpace().y, 0.0f);   // no bank
    }
}

TEST(DirectionMatrix, ToleranceComparesRowDirections)
{
    // The headings differ by 0.05, which moves some components by almost 0.05, yet a tolerance of
    // 0.01 must accept the pair. A limit on each component would refuse it; 1 - cos 0.05 is about
    // 0.00125, between the two tolerances tried.
    CMatrix a, b;
    a.genMatrix(CEulerAngles(0.1f, 0.2f, 0.3f));
    b.genMatrix(CEulerAngles(0.1f, 0.25f, 0.3f));
    EXPECT_TRUE(a.isEqualToWithinTolerance(a, 0));
    EXPECT_TRUE(a.isEqualToWithinTolerance(b, 0.01f));
    EXPECT_FALSE(a.isEqualToWithinTolerance(b, 0.0001f));
    EXPECT_FALSE(a == b);
}

TEST(Transform, IsTheTransposeOfTheDirectionMatrix)
{
    for (const CEulerAngles& a : angleSweep()) {
        CMatrix m, back;
        m.genMatrix(a);
        CXForm x;
        x.setupLocalToParent(CVector(1, 2, 3), a);
        x.extractDirMatrix_L2P(&back);
        for (int i = 0; i < 9; i++)
            EXPECT_NEAR(back.m[i], m.m[i], 1e-6f);
        // Both map a local point the same way.
        CVector p(0.5f, -2, 1);
        // The direction matrix only rotates, so the position given to the transform is added by
        // hand to its result.
        expectVector(p * x, m.xformB2I(p) + CVector(1, 2, 3), 1e-5f);
        // Bank, then pitch, then heading.
        CXForm rz, rx, ry;
        rz.setupRotZ(a.bank);
        rx.setupRotX(a.pitch);
        ry.setupRotY(a.heading);
        // Points are row vectors multiplied from the left, so the leftmost factor acts first.
        CXForm composed = rz * rx * ry;
        // Indices 0 to 10 without 3 and 7 are the nine rotation elements. The translation row is
        // left out because x was given a position and the three plain rotations were not.
        for (int i = 0; i < 11; i++) {
            if ((i & 3) != 3) {
                EXPECT_NEAR(composed.e[i], x.e[i], 1e-6f);
            }
        }
    }
}

TEST(Transform, LocalToParentTimesParentToLocalIsIdentity)
{
    const CVector positions[] = { CVector(0, 0, 0), CVector(10, -3, 7.5f), CVector(-100, 250, 3) };
    for (const CVector& pos : positions) {
        for (const CEulerAngles& a : angleSweep()) {
            CXForm l2p, p2l;
            l2p.setupLocalToParent(pos, a);
            p2l.setupParentToLocal(pos, a);
            // Rounding error grows with the distance from the origin, and so does the tolerance:
            // (-100, 250, 3) is about 269 long, which allows 2.7e-4.
            expectIdentityBlock(l2p * p2l, 1e-6f * (1 + pos.length()));

            CMatrix m;
            m.genMatrix(a);
            // The same pair is built again from a matrix, and below from a direction, so that
            // every form of the setup used here is checked against its own inverse.
            l2p.setupLocalToParent(pos, m);
            p2l.setupParentToLocal(pos, m);
            expectIdentityBlock(l2p * p2l, 1e-6f * (1 + pos.length()));
        }
        CVector d(0.48f, 0.6f, -0.64f);
        CXForm l2p, p2l;
        l2p.setupLocalToParent(pos, d);
        p2l.setupParentToLocal(pos, d);
        expectIdentityBlock(l2p * p2l, 1e-6f * (1 + pos.length()));
        EXPECT_EQ(l2p.getZAxis_L2P(), d);
    }
}

TEST(Transform, ProductAppliesTheLeftOperandFirst)
{
    CXForm a, b;
    a.setupLocalToParent(CVector(1, 2, 3), CEulerAngles(0.3f, 1.2f, -0.4f));
    b.setupLocalToParent(CVector(-4, 0, 9), CEulerAngles(-0.7f, 0.1f, 2.0f));
    b.e[0] *= 2;   // scale and shear too
    b.e[6] += 0.5f;
    CVector p(0.25f, -1.5f, 4);
    expectVector(p * (a * b), (p * a) * b, 1e-5f);
    CVector q = p;
    q *= a;
    EXPECT_EQ(q, p * a);
    // Rotating must leave the translation out, so it equals the full transform less the
    // translation.
    expectVector(a.rotate(p), p * a - a.extractTrans(), 1e-6f);
}

TEST(Transform, ExtractedAnglesIgnoreScale)
{
    for (const CEulerAngles& a : angleSweep()) {
        CXForm x;
        x.setupLocalToParent(CVector(5, 6, 7), a);
        float tol = mathAbs(a.pitch) > 1.5f ? 2e-3f : kTol;
        expectAngles(x.extractPBH_L2P(), a, tol);
        // Scales the nine rotation elements evenly and leaves the position alone. The axes keep
        // their directions, so the angles must not change.
        for (int i = 0; i < 11; i++) {
            if ((i & 3) != 3)
                x.e[i] *= 2.5f;
        }
        expectAngles(x.extractPBH_L2P(), a, tol);
    }
}

TEST(Transform, InverseUndoesScaleAndShear)
{
    // A fixed seed makes the 200 random cases the same on every run.
    gRandomNumber = 2024;
    for (int n = 0; n < 200; n++) {
        CXForm x;
        x.setupLocalToParent(CVector(fRand(-50, 50), fRand(-50, 50), fRand(-50, 50)),
                             CEulerAngles(fRand(-1.5f, 1.5f), fRand(-3, 3), fRand(-3, 3)));
        CXForm shear;
        // Starts from an identity block, so the elements not written below are zero. The
        // determinant is then e[0] * e[5] * e[10], as neither e[1] nor e[8] enters it; it lies
        // between -64 and -0.008, so the matrix can always be inverted.
        shear.setupScale(1);
        shear.e[0] = fRand(0.2f, 4);
        shear.e[5] = fRand(0.2f, 4);
        shear.e[10] = fRand(-4, -0.2f);   // a mirror as well
        shear.e[1] = fRand(-0.5f, 0.5f);
        shear.e[8] = fRand(-0.5f, 0.5f);
        CXForm m = shear * x;
        expectIdentityBlock(m * inverse(m), 5e-5f);
        expectIdentityBlock(inverse(m) * m, 5e-5f);
    }
}

TEST(Transform, NoScaleRecoversTheRotation)
{
    CXForm x;
    x.setupLocalToParent(CVector(1, -2, 3), CEulerAngles(0.4f, -1.1f, 0.9f));
    CXForm scaled = x;
    // A different factor for each row, so noScale has to normalise every axis by its own length;
    // one common factor would not restore the rotation.
    const float k[3] = { 2, 3, 4 };
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++)
            scaled.e[4 * r + c] *= k[r];
    }
    scaled.noScale();
    // Runs on to index 14, so the translation row is compared too and noScale must leave it as it
    // was.
    for (int i = 0; i < 15; i++) {
        if ((i & 3) != 3) {
            EXPECT_NEAR(scaled.e[i], x.e[i], 1e-6f) << i;
        }
    }
}

TEST(Transform, SetupsLeaveTheFourthColumnAndByteSwapsRoundTrip)
{
    CXForm x;
    // Every element gets its own value, so one that a setup leaves alone can be recognised
    // afterwards: e[3] still holds 4 and e[15] still holds 16.
    for (int i = 0; i < 16; i++)
        x.e[i] = (float)(i + 1);
    x.identity();
    EXPECT_EQ(x.e[3], 4.0f);
    EXPECT_EQ(x.e[15], 16.0f);
    x.setupRotY(0.3f);
    EXPECT_EQ(x.e[7], 8.0f);

    CXForm y = x;
    SwapBytes(y);
    EXPECT_EQ(y.e[7], 8.0f);   // the fourth column is not swapped
    u8 bytes[4];
    memcpy(bytes, &y.e[5], 4);
    u8 original[4];
    memcpy(original, &x.e[5], 4);
    EXPECT_EQ(bytes[0], original[3]);
    EXPECT_EQ(bytes[3], original[0]);
    // Swapping is its own inverse, so a second pass must restore the transform.
    SwapBytes(y);
    EXPECT_TRUE(y == x);

    CMatrix m;
    m.genMatrix(CEulerAngles(0.1f, 0.2f, 0.3f));
    CMatrix n = m;
    SwapBytes(n);
    EXPECT_FALSE(n == m);
    SwapBytes(n);
    EXPECT_TRUE(n == m);
}

} // namespace
