// CMatrix: a 3×3 orientation in column-vector form. It maps body (object)
// coordinates to inertial (parent or world) coordinates, v_inertial = M · v_body;
// its columns are the body X, Y and Z axes in inertial space and its rows the
// inertial axes in body space, so for a rotation the inverse is the transpose.
// Stored row by row: m[0] m[1] m[2] is row 0.
#pragma once

#include "core/math/vector.h"

class CMatrix {
public:
    float m[9];

    void identity()
    {
        m[0] = 1.0f; m[1] = 0.0f; m[2] = 0.0f;
        m[3] = 0.0f; m[4] = 1.0f; m[5] = 0.0f;
        m[6] = 0.0f; m[7] = 0.0f; m[8] = 1.0f;
    }

    CVector getBodyXAxisInInertialSpace() const { return CVector(m[0], m[3], m[6]); }
    CVector getBodyYAxisInInertialSpace() const { return CVector(m[1], m[4], m[7]); }
    CVector getBodyZAxisInInertialSpace() const { return CVector(m[2], m[5], m[8]); }
    // Write one column; the others are not re-orthogonalised.
    void setBodyXAxisInInertialSpace(const CVector& v) { m[0] = v.x; m[3] = v.y; m[6] = v.z; }
    void setBodyYAxisInInertialSpace(const CVector& v) { m[1] = v.x; m[4] = v.y; m[7] = v.z; }
    void setBodyZAxisInInertialSpace(const CVector& v) { m[2] = v.x; m[5] = v.y; m[8] = v.z; }

    // M · v: body to inertial.
    CVector xformB2I(const CVector& v) const
    {
        return CVector(m[0] * v.x + m[1] * v.y + m[2] * v.z,
                       m[3] * v.x + m[4] * v.y + m[5] * v.z,
                       m[6] * v.x + m[7] * v.y + m[8] * v.z);
    }
    // Mᵀ · v: inertial to body, the exact inverse for a rotation.
    CVector xformI2B(const CVector& v) const
    {
        return CVector(m[0] * v.x + m[3] * v.y + m[6] * v.z,
                       m[1] * v.x + m[4] * v.y + m[7] * v.z,
                       m[2] * v.x + m[5] * v.y + m[8] * v.z);
    }

    // M = Ry(heading) · Rx(pitch) · Rz(bank).
    void genMatrix(const CEulerAngles& a);
    // Pitch in [−π/2, π/2], heading and bank in [−π, π]; looking straight up
    // or down, bank is 0 and the whole turn about the vertical is heading.
    CEulerAngles extractPBH() const;
    // A frame whose body Z is d (expected of unit length, not normalised) and
    // whose body X is horizontal.
    void setupToLookInDirection(const CVector& d);
    // Rows and columns not of unit length or rows not orthogonal, within 0.01.
    // A mirror passes; isMirrored tells it apart.
    bool isBadRotMatrix() const;
    bool isMirrored() const;   // determinant below 0

    bool operator==(const CMatrix& o) const
    {
        for (int i = 0; i < 9; i++) {
            if (m[i] != o.m[i])
                return false;
        }
        return true;
    }
    // Each row's dot product with the other's same row is at least 1 − tol.
    bool isEqualToWithinTolerance(const CMatrix& o, float tol) const;
};

extern const CMatrix kMatrixIdentity;

void SwapBytes(CMatrix& m);   // each element, little-endian file data

// The pitch whose sine is s, exactly ±π/2 once |s| passes 0.99999 (rounding
// near the poles then gives a clean vertical); *cosine is its cosine, 0 there.
float pitchFromSine(float s, float* cosine);
