// CXForm: an affine transform (rotation, possibly with scale and shear, and a
// translation) in row-vector form. 16 floats row by row: rows 0-2 are the local
// X, Y and Z axes in the parent space (the 3×3 block R), row 3 is the
// translation T. A point maps as p' = p · R + T. The fourth column (e[3], e[7],
// e[11], e[15]) is not part of the value: copies keep it, setups leave it as it
// was, == ignores it, and products, inverses and tweens leave it unspecified.
//
// For one orientation, R is the transpose of the CMatrix. A * B applies A
// first: p · (A * B) = (p · A) · B. L2P / LocalToParent maps local coordinates
// to parent ones, P2L / ParentToLocal the other way.
#pragma once

#include "core/math/dirmat.h"
#include "core/math/float4.h"
#include "core/math/mathutil.h"
#include "core/math/vector.h"

class CQuat;

class CXForm {
public:
    float e[16];

    void identity();    // R = identity, T = 0
    void noRotScale();  // R = identity, T kept
    void noTrans();     // T = 0, R kept
    // Re-orthonormalises R keeping the direction of row 2 and the plane of
    // rows 1 and 2; the old row 0 is discarded. T kept.
    void noScale();

    void setTrans(const CVector& v) { e[12] = v.x; e[13] = v.y; e[14] = v.z; }
    CVector extractTrans() const { return CVector(e[12], e[13], e[14]); }
    CVector getZAxis_L2P() const { return CVector(e[8], e[9], e[10]); }
    void extractDirMatrix_L2P(CMatrix* m) const;   // writes Rᵀ
    // p · R, without the translation.
    CVector rotate(const CVector& p) const
    {
        return CVector(p.x * e[0] + p.y * e[4] + p.z * e[8],
                       p.x * e[1] + p.y * e[5] + p.z * e[9],
                       p.x * e[2] + p.y * e[6] + p.z * e[10]);
    }

    CXForm operator*(const CXForm& b) const
    {
        // Row i of the product, element j: (a0 · B0j + a1 · B1j) + a2 · B2j,
        // a lane for each j; the translation row then adds T_B.
        // The fourth column comes out as (0, 0, 0, 1).
        float4 r0 = load4(b.e), r1 = load4(b.e + 4), r2 = load4(b.e + 8);
        CXForm out;
        store4(out.e, withLane3(e[0] * r0 + e[1] * r1 + e[2] * r2, 0.0f));
        store4(out.e + 4, withLane3(e[4] * r0 + e[5] * r1 + e[6] * r2, 0.0f));
        store4(out.e + 8, withLane3(e[8] * r0 + e[9] * r1 + e[10] * r2, 0.0f));
        // T = T_A · R_B + T_B
        store4(out.e + 12, withLane3((e[12] * r0 + e[13] * r1 + e[14] * r2) + load4(b.e + 12), 1.0f));
        return out;
    }
    // The twelve elements of R and T compare equal (exact).
    bool operator==(const CXForm& o) const;

    void setupTranslate(const CVector& v);
    void setupScale(float k);
    // Rotations in the sense of pitch, heading and bank.
    void setupRotX(float a);
    void setupRotY(float a);
    void setupRotZ(float a);

    void setupLocalToParent(const CVector& pos, const CEulerAngles& a);
    void setupParentToLocal(const CVector& pos, const CEulerAngles& a);
    void setupLocalToParent(const CVector& pos, const CMatrix& m);
    void setupParentToLocal(const CVector& pos, const CMatrix& m);
    // Facing direction d (expected of unit length, not normalised), no bank.
    void setupLocalToParent(const CVector& pos, const CVector& d);
    void setupParentToLocal(const CVector& pos, const CVector& d);

    // The Euler angles of the rotation; scale along the parent axes is
    // divided out first.
    CEulerAngles extractPBH_L2P() const;

    // Sets R from a quaternion, which need not be of unit length; T and the
    // fourth column are left as they are.
    void setRotationFromQuat(const CQuat& q);
};

// Identity with (0, 0, 0, 1) in the fourth column.
extern const CXForm kXFormIdentity;

// ((p.x · R0j + p.y · R1j) + p.z · R2j) + Tj, a lane for each j.
inline CVector operator*(const CVector& p, const CXForm& x)
{
    float4 v = p.x * load4(x.e) + p.y * load4(x.e + 4) + p.z * load4(x.e + 8) + load4(x.e + 12);
    return CVector(v[0], v[1], v[2]);
}

inline CVector& operator*=(CVector& p, const CXForm& x)
{
    p = p * x;
    return p;
}

// The fatal exit of inverse(), with the matrix in the debug output.
[[noreturn]] void reportSingularXForm(const CXForm& a);

// The general inverse (valid with scale and shear). A block whose determinant
// is exactly 0 is a fatal error.
inline CXForm inverse(const CXForm& a)
{
    const float* e = a.e;
    // The determinant from the first row of cofactors, as
    // e0 (e5 e10 − e9 e6) − e4 (e1 e10 − e9 e2) + e8 (e1 e6 − e5 e2).
    SAffineCofactors c = affineCofactors(e);
    float det = e[0] * c.row0[0] - e[4] * c.row0[1] + e[8] * c.row0[2];
    if (det == 0.0f)
        reportSingularXForm(a);
    CXForm out;
    invertAffineBlock(out.e, e, c, 1.0f / det, true);
    return out;
}

void SwapBytes(CXForm& x);   // the twelve elements of R and T

