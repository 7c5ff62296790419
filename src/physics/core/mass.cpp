/*
 * Computes mass, centre of mass and inertia for simple shapes and moves, turns, scales and sums
 * them. The inertia is a 3 by 4 row-major matrix taken about the origin of the frame, not about
 * the centre of mass. Shape setters start from zero and leave the centre at the origin. To build a
 * compound, set each part, rotate and translate it into the common frame, and only then add it,
 * because MassAdd sums the inertias as they stand.
 */
#include "physics/core/mass.h"

#include <string.h>

#include "core/memory/gtfo.h"
#include "physics/core/math_and_rotation.h"

// Single-precision constants of the shape formulas.
static const float kMassPi = 3.1415927f;
static const float kFourPiOverThree = 4.1887903f;
static const float kOneTwelfth = 0.083333336f;

// out = [a][b], with [v] the cross-product matrix of v (rows (0, -vz, vy),
// (vz, 0, -vx), (-vy, vx, 0)); out is 3 rows of 4.
static void crossMatrixProduct(const float* a, const float* b, float* out)
{
    // For a = b = c this is c cᵀ - |c|² times the identity; c = (0, 0, 3) gives the diagonal -9,
    // -9, 0. Hence adding mass times it takes the offset's share out of an inertia.
    const float A[9] = { 0.0f, -a[2], a[1], a[2], 0.0f, -a[0], -a[1], a[0], 0.0f };
    const float B[9] = { 0.0f, -b[2], b[1], b[2], 0.0f, -b[0], -b[1], b[0], 0.0f };
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out[4 * i + j] = A[3 * i] * B[j] + A[3 * i + 1] * B[3 + j] + A[3 * i + 2] * B[6 + j];
}

// The lower triangle becomes a copy of the upper one.
static void mirrorUpperTriangle(float* I)
{
    I[4] = I[1];
    I[8] = I[2];
    I[9] = I[6];
}

int checkMass(Mass* m)
{
    // Zero mass is refused as well as negative mass.
    if (m->mass <= 0.0f) {
        GTFO("Mass is negative");
        return 0;
    }
    float factor[12];
    // The factorisation gets a copy so that the inertia itself stays as it was.
    memcpy(factor, m->inertia, sizeof factor);
    if (!phFactorCholesky(factor, 3)) {
        GTFO("I is not positive definite");
        return 0;
    }
    // The inertia about the centre of mass, I + mass [c][c], must be possible too.
    float cc[12];
    crossMatrixProduct(m->centerOfMass, m->centerOfMass, cc);
    for (int i = 0; i < 12; i++)
        factor[i] = m->inertia[i] + m->mass * cc[i];
    if (!phFactorCholesky(factor, 3))
        return 0;
    return 1;
}

void MassSetZero(Mass* m)
{
    memset(m, 0, sizeof *m);
}

void MassSetParameters(Mass* m, float mass, float cgx, float cgy, float cgz, float I11, float I22, float I33,
                       float I12, float I13, float I23)
{
    // The inertia passed has to include the offset of the centre: with mass 2 at (0, 0, 3) and no
    // products of inertia, I11 and I22 must each exceed 18 to pass checkMass.
    MassSetZero(m);
    m->mass = mass;
    m->centerOfMass[0] = cgx;
    m->centerOfMass[1] = cgy;
    m->centerOfMass[2] = cgz;
    m->inertia[0] = I11;
    m->inertia[5] = I22;
    m->inertia[10] = I33;
    m->inertia[1] = m->inertia[4] = I12;
    m->inertia[2] = m->inertia[8] = I13;
    m->inertia[6] = m->inertia[9] = I23;
    checkMass(m);
}

void MassSetSphere(Mass* m, float density, float radius)
{
    MassSetZero(m);
    m->mass = density * kFourPiOverThree * radius * radius * radius;
    const float I = 0.4f * m->mass * radius * radius;
    m->inertia[0] = m->inertia[5] = m->inertia[10] = I;
}

// The diagonal of a shape with an axis: I_across on all three, then I_axis
// on the axis's own element.
static void setAxialInertia(Mass* m, int direction, float across, float axis)
{
    m->inertia[0] = m->inertia[5] = m->inertia[10] = across;
    // direction is 1, 2 or 3 for x, y or z; 5 * d then picks element 0, 5 or 10 of the diagonal.
    const int d = direction - 1;
    m->inertia[5 * d] = axis;
}

void MassSetCapsule(Mass* m, float density, int direction, float radius, float length)
{
    MassSetZero(m);
    const float r2 = radius * radius;
    const float cylinder = density * kMassPi * r2 * length;
    // Both half spheres together make one full sphere; length is that of the cylinder between
    // them, so the whole capsule measures length + 2 radius.
    const float caps = density * kFourPiOverThree * r2 * radius;
    m->mass = cylinder + caps;
    // A half sphere's centre lies 3/8 radius beyond its flat face, which is length / 2 out. The
    // cross term 2 * 3/8 radius * length / 2 gives the 0.375. At length 0 the sphere's 0.4 r2 is
    // left.
    const float across = cylinder * (0.25f * r2 + length * length * kOneTwelfth) +
                         caps * (0.4f * r2 + 0.375f * radius * length + 0.25f * length * length);
    setAxialInertia(m, direction, across, (0.5f * cylinder + 0.4f * caps) * r2);
}

void MassSetCylinder(Mass* m, float density, int direction, float radius, float length)
{
    MassSetZero(m);
    const float r2 = radius * radius;
    m->mass = density * kMassPi * r2 * length;
    // Radius 1 and length 2 give 0.25 + 4/12, about 0.583 times the mass, against 0.5 about the
    // axis.
    const float across = m->mass * (0.25f * r2 + length * length * kOneTwelfth);
    setAxialInertia(m, direction, across, 0.5f * m->mass * r2);
}

void MassSetBoxTotal(Mass* m, float totalMass, float lx, float ly, float lz)
{
    MassSetZero(m);
    m->mass = totalMass;
    // Sides are full lengths, not halves: mass 12 with sides 1, 2, 3 makes k 1 and the diagonal
    // 13, 10, 5.
    const float k = totalMass * kOneTwelfth;
    m->inertia[0] = k * (ly * ly + lz * lz);
    m->inertia[5] = k * (lx * lx + lz * lz);
    m->inertia[10] = k * (lx * lx + ly * ly);
}

void MassSetBox(Mass* m, float density, float lx, float ly, float lz)
{
    MassSetBoxTotal(m, density * lx * ly * lz, lx, ly, lz);
}

void MassAdjust(Mass* m, float newMass)
{
    // Needs a nonzero old mass, read before it is overwritten. The centre stays put, as only the
    // density changes.
    const float scale = newMass / m->mass;
    m->mass = newMass;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m->inertia[4 * i + j] *= scale;
}

void MassTranslate(Mass* m, float x, float y, float z)
{
    const float* c = m->centerOfMass;
    const float moved[3] = { c[0] + x, c[1] + y, c[2] + z };
    float before[12], after[12];
    crossMatrixProduct(c, c, before);
    crossMatrixProduct(moved, moved, after);
    // Swaps the old offset's share for the new one's, so the centre need not start at the origin.
    // Mass 2 moved from the origin by 3 along x gains 18 about y and about z.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m->inertia[4 * i + j] += m->mass * (before[4 * i + j] - after[4 * i + j]);
    mirrorUpperTriangle(m->inertia);
    m->centerOfMass[0] = moved[0];
    m->centerOfMass[1] = moved[1];
    m->centerOfMass[2] = moved[2];
}

void MassRotate(Mass* m, const float* R)
{
    // R I, then (R I) Rᵀ.
    float RI[12];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            RI[4 * i + j] = R[4 * i] * m->inertia[j] + R[4 * i + 1] * m->inertia[4 + j] +
                            R[4 * i + 2] * m->inertia[8 + j];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m->inertia[4 * i + j] =
                RI[4 * i] * R[4 * j] + RI[4 * i + 1] * R[4 * j + 1] + RI[4 * i + 2] * R[4 * j + 2];
    // Rounding can leave the two triangles slightly different; copying one over the other makes
    // the matrix exactly symmetric again.
    mirrorUpperTriangle(m->inertia);
    const float* c = m->centerOfMass;
    // Each component needs all three old ones, so the result is gathered before any is
    // overwritten.
    const float rotated[3] = {
        R[0] * c[0] + R[1] * c[1] + R[2] * c[2],
        R[4] * c[0] + R[5] * c[1] + R[6] * c[2],
        R[8] * c[0] + R[9] * c[1] + R[10] * c[2],
    };
    m->centerOfMass[0] = rotated[0];
    m->centerOfMass[1] = rotated[1];
    m->centerOfMass[2] = rotated[2];
}

void MassAdd(Mass* a, const Mass* b)
{
    // Also keeps two empty masses from dividing by zero; a may itself start out empty.
    if (b->mass <= 0.0f)
        return;
    const float s = 1.0f / (a->mass + b->mass);
    // Weighted with a's old mass, so this has to precede the sum below: mass 1 at x = 0 and mass 3
    // at x = 4 meet at x = 3.
    for (int i = 0; i < 3; i++)
        a->centerOfMass[i] = s * (a->mass * a->centerOfMass[i] + b->mass * b->centerOfMass[i]);
    a->mass += b->mass;
    for (int i = 0; i < 12; i++)
        a->inertia[i] += b->inertia[i];
}
