/*
 * Builds 3×3 orientations from Euler angles or a look direction, turns them back into angles and
 * tests them for damage, mirroring and near equality. Angles go in through genMatrix, which
 * forwards to one of two builders, and come back through extractPBH, which relies on pitchFromSine
 * to flag the vertical case with a cosine of exactly 0.
 */
#include "core/math/dirmat.h"

#include "core/io/woxstream.h"
#include "core/math/trig.h"

const CMatrix kMatrixIdentity = { { 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f } };

namespace {

void genMatrixBaseline(CMatrix& m, const CEulerAngles& a) { eulerRotation(eulerSinCos(a), m.m); }

// Compiled for x86-64-v3, so it must not run on a processor below that level.
__attribute__((target("arch=x86-64-v3"))) void genMatrixWide(CMatrix& m, const CEulerAngles& a)
{
    eulerRotationWide(a, m.m);
}

} // namespace

RUVU_PICKED_AT_LOAD(genMatrixFromEuler, genMatrixBaseline, genMatrixWide)

void CMatrix::genMatrix(const CEulerAngles& a) { genMatrixFromEuler(*this, a); }

float pitchFromSine(float s, float* cosine)
{
    // Also catches sines that rounding has pushed past 1, which would make the square root's
    // argument negative.
    if (s < -0.99999f || s > 0.99999f) {
        *cosine = 0.0f;
        return s < 0.0f ? -kPiOver2 : kPiOver2;
    }
    *cosine = mathSqrt(1.0f - s * s);
    return mathAsin(s);
}

CEulerAngles CMatrix::extractPBH() const
{
    CEulerAngles a;
    float c;
    a.pitch = pitchFromSine(-m[5], &c);
    // Only the snapped case gets here: at |s| = 0.99999 the cosine is still about 0.0045. With
    // pitch vertical, m[2], m[8], m[3] and m[4] no longer separate heading from bank.
    if (c <= 1e-7f) {
        a.bank = 0.0f;
        a.heading = mathAtan2(-m[6], m[0]);
    } else {
        a.heading = mathAtan2(m[2], m[8]);
        a.bank = mathAtan2(m[3], m[4]);
    }
    return a;
}

void CMatrix::setupToLookInDirection(const CVector& d)
{
    setBodyZAxisInInertialSpace(d);
    float h = mathSqrt(d.x * d.x + d.z * d.z);
    // h is the divisor below, so a near-vertical d takes a fixed X axis instead.
    if (h < 0.0001f) {
        setBodyXAxisInInertialSpace(CVector(1.0f, 0.0f, 0.0f));
        setBodyYAxisInInertialSpace(CVector(0.0f, 0.0f, -d.y));
    } else {
        setBodyXAxisInInertialSpace(CVector(d.z / h, 0.0f, -d.x / h));
        // Z × X, which keeps the frame right-handed.
        setBodyYAxisInInertialSpace(CVector(-d.x * d.y / h, h, -d.y * d.z / h));
    }
}

bool CMatrix::isBadRotMatrix() const
{
    const float kTolerance = 0.01f;
    CVector row[3] = { CVector(m[0], m[1], m[2]), CVector(m[3], m[4], m[5]), CVector(m[6], m[7], m[8]) };
    CVector col[3] = { getBodyXAxisInInertialSpace(), getBodyYAxisInInertialSpace(), getBodyZAxisInInertialSpace() };
    for (int i = 0; i < 3; i++) {
        if (mathAbs(row[i] * row[i] - 1.0f) > kTolerance)
            return true;
    }
    for (int i = 0; i < 3; i++) {
        if (mathAbs(col[i] * col[i] - 1.0f) > kTolerance)
            return true;
    }
    return mathAbs(row[0] * row[1]) > kTolerance || mathAbs(row[0] * row[2]) > kTolerance ||
           mathAbs(row[1] * row[2]) > kTolerance;
}

bool CMatrix::isMirrored() const
{
    float det = m[0] * (m[4] * m[8] - m[7] * m[5]) + m[3] * (m[7] * m[2] - m[1] * m[8]) +
                m[6] * (m[1] * m[5] - m[4] * m[2]);
    return det < 0.0f;
}

bool CMatrix::isEqualToWithinTolerance(const CMatrix& o, float tol) const
{
    for (int r = 0; r < 3; r++) {
        const float* a = &m[3 * r];
        const float* b = &o.m[3 * r];
        // For unit rows the dot product is the cosine of the angle between them, so tol = 0.01
        // allows about 8 degrees. The negated test makes a NaN compare unequal.
        if (!(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] >= 1.0f - tol))
            return false;
    }
    return true;
}

void SwapBytes(CMatrix& m)
{
    for (float& e : m.m)
        SwapBytes(e);
}
