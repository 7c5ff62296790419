// The physics core's small numeric helpers: normalising vectors and
// quaternions, rotation matrices from axes and quaternions, quaternion
// products and rates, and the Cholesky factorisation with its solve and the
// inverse of a positive-definite matrix; the physics core's infinity.
//
// Layouts every caller relies on:
// - a vector is 3 floats stored in 4; the fourth is never read;
// - a rotation is 3 rows of 4 floats, element (i, j) at 4i + j, indices 3, 7
//   and 11 never read; column j is the rotated frame's j-th axis in world
//   coordinates, so a body-frame vector v maps to the world as R v;
// - a quaternion is (w, x, y, z), the scalar first;
// - an n x n matrix of the Cholesky helpers is stored row by row with a row
//   stride of n rounded up to a multiple of 4 floats.
// All arithmetic is single precision, and nothing here allocates.
#pragma once

#include "console/types.h"

// The physics core's infinity: IEEE single-precision plus infinity, kept as
// its four bytes in little-endian order (00 00 80 7F) and put into the
// host's order before any physics runs.
extern u8 InfinityValueBytes[4];
float getInfinityValue();

// The stride in floats of a row of an n x n matrix of the Cholesky helpers.
inline int phMatrixStride(int n)
{
    return (n + 3) & ~3;
}

// a . b of two vectors.
inline float phDot3(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// out = a x b; out may be a or b.
inline void phCross3(float* out, const float* a, const float* b)
{
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}
// v += k d.
inline void phAddScaled3(float* v, float k, const float* d)
{
    v[0] += k * d[0];
    v[1] += k * d[1];
    v[2] += k * d[2];
}

// Normalises a in place, dividing by its largest component first so that
// tiny vectors keep their direction; the zero vector becomes (1, 0, 0).
void Normalize3(float* a);
// Normalises the quaternion in place; a zero one becomes (1, 0, 0, 0).
void Normalize4(float* a);

// All 12 floats: rows (1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0).
void phRSetIdentity(float* R);
// The rotation whose first column is a and whose second is b made
// orthogonal to a. A zero a, or b parallel to a, leaves R as it was.
void phRFrom2Axes(float* R, float ax, float ay, float az, float bx, float by, float bz);

// Hamilton products; the destination may be one of the sources.
void phQMultiply0(float* qa, const float* qb, const float* qc);   // qb qc
void phQMultiply1(float* qa, const float* qb, const float* qc);   // conj(qb) qc
void phQMultiply2(float* qa, const float* qb, const float* qc);   // qb conj(qc)
void phQMultiply3(float* qa, const float* qb, const float* qc);   // conj(qb) conj(qc)

// The rotation of a unit quaternion (indices 3, 7 and 11 not written), and
// the unit quaternion of a rotation.
void phQtoR(const float* q, float* R);
void phRtoQ(const float* R, float* q);
// The rate of change of q under the world-frame angular velocity w.
void phWtoDQ(const float* w, const float* q, float* dq);

// Factors A in place into its lower triangle L (L Lᵀ = A); the strict upper
// triangle is neither read nor written. 0 when A is not positive definite
// (A is then left partly overwritten), else 1.
int phFactorCholesky(float* A, int n);
// Solves A x = b in place (b becomes x), L being the factor of A.
void phSolveCholesky(const float* L, float* b, int n);
// Writes the inverse of the positive-definite A (the padding of each row
// cleared); 0 without writing when A is not positive definite, else 1.
int InvertPDMatrix(const float* A, float* Ainv, int n);
