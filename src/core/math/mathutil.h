// Mathematics utilities shared by the whole engine: angles, smoothing of
// values over time, random numbers, small vector problems, 4×4 matrix
// routines, box fitting and launch velocities.
#pragma once

#include "console/types.h"
#include "core/math/dirmat.h"
#include "core/math/float4.h"
#include "core/math/vector.h"

class CBoundingBox3D;

// The engine's one 31-bit random state; every random function advances it.
// Program entry seeds it from the clock.
extern u32 gRandomNumber;

// One step of the shared generator: the new state, below 2^31.
inline u32 randomStep()
{
    gRandomNumber = (gRandomNumber * 1103515245u + 12345u) & 0x7FFFFFFFu;
    return gRandomNumber;
}
// A unit draw in [0, 1) (float rounding of the largest states reaches 1).
inline float randomUnit() { return (float)randomStep() * 0x1p-31f; }
// A signed draw in [−1, 1).
inline float randomSigned() { return (float)randomStep() * 0x1p-30f - 1.0f; }

// The next pseudo-random float in [lo, hi).
float fRand(float lo, float hi);
// A value of [min, max], each about equally likely; min when max < min.
int iRand(int min, int max);
// An index of [0, n) chosen with probability weights[i] / total, where total
// is weights[0] plus every later positive weight. No draw when n ≤ 1.
int randChoice(int n, const float* weights);
// v tilted by a uniform angle below maxAngle about a random axis
// perpendicular to v; the length is kept. No draw when maxAngle ≤ 0.
CVector perturbVector(const CVector& v, float maxAngle);
// v turned by up to ±headingRange about +Y and tilted by up to ±pitchRange in
// its vertical plane; the length is kept. Always two draws.
CVector perturbVector(const CVector& v, float pitchRange, float headingRange);

// Angles, in radians.
// (sin h · cos p, −sin p, cos h · cos p); bank is ignored.
CVector orient2Delta(const CEulerAngles& a);
// Heading and pitch of a direction (bank 0); a vertical or zero vector gets
// heading 0 and pitch ∓π/2.
CEulerAngles delta2Orient(const CVector& d);
// Into [−π, π); a value already within ±π comes back bit for bit.
float wrapPi(float a);
CEulerAngles wrapPi(const CEulerAngles& a);
// Into [0, 2π].
float wrap2Pi(float a);
// a when within ±limit, otherwise wrapPi(a) clamped to ±limit.
float clampAngularDisplacement(float a, float limit);
bool isBetween(float lo, float x, float hi);   // false for a NaN x
bool isBetween(float x, float limit);          // −limit ≤ x ≤ limit
// value kept within [lo, hi]: min(max(lo, value), hi), so hi wins when the
// bounds cross (the navigation mesh's altitudes and the human's leg
// adjustment clamp so).
inline float limit(float lo, float value, float hi)
{
    const float above = value > lo ? value : lo;
    return above < hi ? above : hi;
}

// Smoothing toward a target: rates are per second, dt in seconds; the result
// is the new value.
float lag(float target, float rate, float current, float dt);
float rateLimit(float target, float rate, float current, float dt);
// For angles: the difference goes the short way round. Mode 1 wraps the
// result with wrapPi, mode 2 with wrap2Pi, any other mode not at all.
float aRateLimit(float target, float rate, float current, float dt, int mode);
// Each angle moves by (target − current) · gain, limited to ±a · b; not wrapped.
CEulerAngles lagGracefully(CEulerAngles current, CEulerAngles target, float a, float b, float gain);

// Vectors.
// v − n · (n · v): the part of v perpendicular to the unit direction n.
CVector tangentComponent(const CVector& n, const CVector& v);
bool isWithinTolerance(const CVector& a, const CVector& b, float tol);
// The unit normal of the triangle p0 p1 p2; zero for a degenerate one.
CVector computeNormal(const CVector& p0, const CVector& p1, const CVector& p2);
// A vector perpendicular to v, not normalised.
CVector vectorPerpendicularTo(const CVector& v);

// Byte order of each component (little-endian file data).
void SwapBytes(CVector& v);
void SwapBytes(CEulerAngles& a);

// 4×4 float matrices, row by row, used with row vectors: (p, 1) · M, the
// translation in elements 12-14. Outputs never share storage with inputs.
void matrixMult(float* out, const float* a, const float* b);   // out = a · b
// The general inverse; a singular matrix gives non-finite elements.
void invertMatrix(float* out, const float* m);
// The inverse of m taken as affine (its fourth column is ignored); writes all
// 16 elements, (0, 0, 0, 1) in the fourth column.
void invertMatrix3x4(float* out, const float* m);
// The cofactors of the 3×3 block of an affine matrix, one row of the
// adjugate a vector (before the signs of the odd places):
//   row0 = (m5 m10 − m9 m6,  m1 m10 − m9 m2,  m1 m6 − m5 m2)
//   row1 = (m4 m10 − m8 m6,  m0 m10 − m8 m2,  m0 m6 − m4 m2)
//   row2 = (m4 m9 − m8 m5,   m0 m9 − m8 m1,   m0 m5 − m4 m1)
struct SAffineCofactors {
    float4 row0, row1, row2;
};

inline SAffineCofactors affineCofactors(const float* m)
{
    float4 a = load4(m), b = load4(m + 4), d = load4(m + 8);   // rows 0-2, lane 3 unused
    float4 m5_1_1 = __builtin_shufflevector(a, b, 5, 1, 1, 1);
    float4 m4_0_0 = __builtin_shufflevector(a, b, 4, 0, 0, 0);
    float4 m6_2_2 = __builtin_shufflevector(a, b, 6, 2, 2, 2);
    float4 m10_10_6 = __builtin_shufflevector(b, d, 6, 6, 2, 2);
    float4 m9_9_5 = __builtin_shufflevector(b, d, 5, 5, 1, 1);
    float4 m8_8_4 = __builtin_shufflevector(b, d, 4, 4, 0, 0);
    SAffineCofactors c;
    c.row0 = m5_1_1 * m10_10_6 - m9_9_5 * m6_2_2;
    c.row1 = m4_0_0 * m10_10_6 - m8_8_4 * m6_2_2;
    c.row2 = m4_0_0 * m9_9_5 - m8_8_4 * m5_1_1;
    return c;
}

// The affine inverse from the cofactors and r = 1 / the determinant of the
// 3×3 block: the adjugate times r, then the translation −T · R⁻¹ as
// −((T0 row 0 + T1 row 1) + T2 row 2). With fourthColumn the fourth column
// is written as (0, 0, 0, 1), otherwise it is not written.
inline void invertAffineBlock(float* out, const float* m, const SAffineCofactors& c, float r, bool fourthColumn)
{
    // r times ±1 is exactly ±r.
    float4 plusMinus = r * (float4){ 1.0f, -1.0f, 1.0f, 0.0f };
    float4 row0 = c.row0 * plusMinus;
    float4 row1 = c.row1 * -plusMinus;
    float4 row2 = c.row2 * plusMinus;
    float4 t = -(m[12] * row0 + m[13] * row1 + m[14] * row2);
    if (fourthColumn) {
        store4(out, withLane3(row0, 0.0f));
        store4(out + 4, withLane3(row1, 0.0f));
        store4(out + 8, withLane3(row2, 0.0f));
        store4(out + 12, withLane3(t, 1.0f));
    } else {
        store3(out, row0);
        store3(out + 4, row1);
        store3(out + 8, row2);
        store3(out + 12, t);
    }
}

// The same; the fourth column is not written.
inline void invertAffineBlock(float* out, const float* m, float r)
{
    invertAffineBlock(out, m, affineCofactors(m), r, false);
}

// out = v · m + translation, three floats; nothing is divided.
void transformVectorBy4x4Matrix(float* out, const float* v, const float* m);

// The tightest of 144 orientations (heading and pitch in 15° steps, no bank)
// around count points of three floats, stride bytes apart. The box is in the
// orientation's body coordinates: its points lie in the world at
// orientation · q.
void findBestOrientedBoundingBox(int count, const void* points, int stride, CBoundingBox3D* box,
                                 CMatrix* orientation);

// The velocity that carries a body from launchPos to targetPos in flightTime
// under a downward acceleration of gravity. A flight time of 0 or less answers
// the unit direction toward the target.
CVector calcLaunchVelocity(const CVector& launchPos, const CVector& targetPos, float flightTime, float gravity);
// A launch velocity (gravity 32) whose elevation lies within [minElev,
// maxElev] radians, tending toward the flattest; the last try when no flight
// time reaches the window.
CVector calcLaunchVelocityElevationLimit(const CVector& launchPos, const CVector& targetPos, float minElev,
                                         float maxElev);
