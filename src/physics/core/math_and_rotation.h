// The physics core's small numeric helpers: normalising vectors and
// quaternions, rotation matrices from axes and quaternions, quaternion
// products and rates, and the Cholesky factorisation with its solve and the
// inverse of a positive-definite matrix.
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

// The stride in floats of a row of an n x n matrix of the Cholesky helpers.
inline int phMatrixStride(int n)
{
    return (n + 3) & ~3;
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
