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

    CXForm operator*(const CXForm& b) const;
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

inline CVector operator*(const CVector& p, const CXForm& x)
{
    return CVector(p.x * x.e[0] + p.y * x.e[4] + p.z * x.e[8] + x.e[12],
                   p.x * x.e[1] + p.y * x.e[5] + p.z * x.e[9] + x.e[13],
                   p.x * x.e[2] + p.y * x.e[6] + p.z * x.e[10] + x.e[14]);
}

inline CVector& operator*=(CVector& p, const CXForm& x)
{
    p = p * x;
    return p;
}

// The general inverse (valid with scale and shear). A block whose determinant
// is exactly 0 is a fatal error.
CXForm inverse(const CXForm& a);

void SwapBytes(CXForm& x);   // the twelve elements of R and T
