/*
 * Builds affine transforms in row-vector form, compares them, and recovers directions and Euler
 * angles from them. The setups write the 3×3 block and then the translation. For parent-to-local
 * transforms the translation is chosen so that pos maps to the origin, in some setups by reading
 * back the rows just written. The Euler-angle setups share their row layout between a baseline and
 * an x86-64-v3 build of the same steps, and extractPBH_L2P reads angles back out of that layout.
 */
#include "core/math/xform.h"

#include "core/io/woxstream.h"
#include "core/math/mathutil.h"
#include "core/math/trig.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"

// Unlike identity(), which writes twelve elements, this also gives the fourth column values, so
// copying it initialises all sixteen floats.
const CXForm kXFormIdentity = { {
    1.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 1.0f, 0.0f, 0.0f,
    0.0f, 0.0f, 1.0f, 0.0f,
    0.0f, 0.0f, 0.0f, 1.0f,
} };

namespace {

void setRows(CXForm& x, const CVector& r0, const CVector& r1, const CVector& r2)
{
    x.e[0] = r0.x; x.e[1] = r0.y; x.e[2] = r0.z;
    x.e[4] = r1.x; x.e[5] = r1.y; x.e[6] = r1.z;
    x.e[8] = r2.x; x.e[9] = r2.y; x.e[10] = r2.z;
}

CVector row(const CXForm& x, int r) { return CVector(x.e[4 * r], x.e[4 * r + 1], x.e[4 * r + 2]); }

// T = −(pos.x · row 0 + pos.y · row 1 + pos.z · row 2) of the block already set.
void setInverseTranslation(CXForm& x, const CVector& pos)
{
    // Needs the rotation rows in place first: p · R + T is zero at p = pos only when T = −pos · R
    // with the final R.
    x.setTrans(-(row(x, 0) * pos.x + row(x, 1) * pos.y + row(x, 2) * pos.z));
}

} // namespace

void CXForm::identity()
{
    noRotScale();
    noTrans();
}

void CXForm::noRotScale()
{
    setRows(*this, CVector(1.0f, 0.0f, 0.0f), CVector(0.0f, 1.0f, 0.0f), CVector(0.0f, 0.0f, 1.0f));
}

void CXForm::noTrans() { setTrans(CVector(0.0f, 0.0f, 0.0f)); }

void CXForm::noScale()
{
    CVector z = row(*this, 2);
    z.normalize();
    // The cross products rebuild a right-handed set, so a mirrored block loses its mirroring. y
    // needs no normalising, being the product of two perpendicular unit vectors. Rows 1 and 2 must
    // not be parallel or zero, or x has no direction.
    CVector x = row(*this, 1).crossProduct(z);
    x.normalize();
    CVector y = z.crossProduct(x);
    setRows(*this, x, y, z);
}

void CXForm::extractDirMatrix_L2P(CMatrix* m) const
{
    for (int r = 0; r < 3; r++) {
        // Transposes while copying: m[1] comes from e[4], m[3] from e[1].
        for (int c = 0; c < 3; c++)
            m->m[3 * r + c] = e[4 * c + r];
    }
}

bool CXForm::operator==(const CXForm& o) const
{
    for (int i = 0; i < 15; i++) {
        // The mask skips e[3], e[7] and e[11], and the loop ends before e[15]. A NaN element makes
        // a transform unequal even to itself.
        if ((i & 3) != 3 && e[i] != o.e[i])
            return false;
    }
    return true;
}

void CXForm::setupTranslate(const CVector& v)
{
    noRotScale();
    setTrans(v);
}

void CXForm::setupScale(float k)
{
    // The determinant is k³, so a tiny k can underflow to the zero that inverse() rejects: k =
    // 1e-16 gives 1e-48, below the smallest float.
    setRows(*this, CVector(k, 0.0f, 0.0f), CVector(0.0f, k, 0.0f), CVector(0.0f, 0.0f, k));
    noTrans();
}

void CXForm::setupRotX(float a)
{
    float s, c;
    mathSinCos(a, &s, &c);
    // At a quarter turn s = 1 and c = 0, so local Y maps to parent +Z and local Z to −Y.
    setRows(*this, CVector(1.0f, 0.0f, 0.0f), CVector(0.0f, c, s), CVector(0.0f, -s, c));
    noTrans();
}

void CXForm::setupRotY(float a)
{
    float s, c;
    mathSinCos(a, &s, &c);
    // The sine signs are the reverse of those in setupRotX: a quarter turn takes local Z to parent
    // +X and local X to −Z.
    setRows(*this, CVector(c, 0.0f, -s), CVector(0.0f, 1.0f, 0.0f), CVector(s, 0.0f, c));
    noTrans();
}

void CXForm::setupRotZ(float a)
{
    float s, c;
    mathSinCos(a, &s, &c);
    setRows(*this, CVector(c, s, 0.0f), CVector(-s, c, 0.0f), CVector(0.0f, 0.0f, 1.0f));
    noTrans();
}

namespace {

// The rows of setupLocalToParent's rotation are the columns of
// CMatrix::genMatrix's (m), and setupParentToLocal's its rows.
__attribute__((always_inline)) inline void localToParent(CXForm& x, const CVector& pos, const float m[9])
{
    setRows(x, CVector(m[0], m[3], m[6]), CVector(m[1], m[4], m[7]), CVector(m[2], m[5], m[8]));
    x.setTrans(pos);
}

__attribute__((always_inline)) inline void parentToLocal(CXForm& x, const CVector& pos, const float m[9])
{
    // Rows here are the columns of localToParent, the transpose being the inverse of a pure
    // rotation.
    setRows(x, CVector(m[0], m[1], m[2]), CVector(m[3], m[4], m[5]), CVector(m[6], m[7], m[8]));
    setInverseTranslation(x, pos);
}

void localToParentBaseline(CXForm& x, const CVector& pos, const CEulerAngles& a)
{
    float m[9];
    eulerRotation(eulerSinCos(a), m);
    localToParent(x, pos, m);
}

// Compiled for processors with AVX2 and FMA, so it may run only where those exist; the forced
// inlining of localToParent lets the shared code be built for the same target.
__attribute__((target("arch=x86-64-v3"))) void localToParentWide(CXForm& x, const CVector& pos,
                                                                 const CEulerAngles& a)
{
    float m[9];
    eulerRotationWide(a, m);
    localToParent(x, pos, m);
}

void parentToLocalBaseline(CXForm& x, const CVector& pos, const CEulerAngles& a)
{
    float m[9];
    eulerRotation(eulerSinCos(a), m);
    parentToLocal(x, pos, m);
}

__attribute__((target("arch=x86-64-v3"))) void parentToLocalWide(CXForm& x, const CVector& pos,
                                                                 const CEulerAngles& a)
{
    float m[9];
    eulerRotationWide(a, m);
    parentToLocal(x, pos, m);
}

} // namespace

RUVU_PICKED_AT_LOAD(localToParentFromEuler, localToParentBaseline, localToParentWide)
RUVU_PICKED_AT_LOAD(parentToLocalFromEuler, parentToLocalBaseline, parentToLocalWide)

void CXForm::setupLocalToParent(const CVector& pos, const CEulerAngles& a) { localToParentFromEuler(*this, pos, a); }

void CXForm::setupParentToLocal(const CVector& pos, const CEulerAngles& a) { parentToLocalFromEuler(*this, pos, a); }

void CXForm::setupLocalToParent(const CVector& pos, const CMatrix& m)
{
    setRows(*this, m.getBodyXAxisInInertialSpace(), m.getBodyYAxisInInertialSpace(),
            m.getBodyZAxisInInertialSpace());
    setTrans(pos);
}

void CXForm::setupParentToLocal(const CVector& pos, const CMatrix& m)
{
    setRows(*this, CVector(m.m[0], m.m[1], m.m[2]), CVector(m.m[3], m.m[4], m.m[5]),
            CVector(m.m[6], m.m[7], m.m[8]));
    // Rotating pos into body space and negating it gives the same translation as
    // setInverseTranslation, up to rounding.
    setTrans(-m.xformI2B(pos));
}

void CXForm::setupLocalToParent(const CVector& pos, const CVector& d)
{
    CMatrix m;
    m.setupToLookInDirection(d);
    setupLocalToParent(pos, m);
}

void CXForm::setupParentToLocal(const CVector& pos, const CVector& d)
{
    CMatrix m;
    m.setupToLookInDirection(d);
    setRows(*this, CVector(m.m[0], m.m[1], m.m[2]), CVector(m.m[3], m.m[4], m.m[5]),
            CVector(m.m[6], m.m[7], m.m[8]));
    setInverseTranslation(*this, pos);
}

CEulerAngles CXForm::extractPBH_L2P() const
{
    float len[3];
    // Each column collects one parent coordinate of the three local axes, so its length is the
    // scale along that parent axis.
    for (int c = 0; c < 3; c++)
        len[c] = CVector(e[c], e[4 + c], e[8 + c]).length();
    // A collapsed column gets factor 0, which keeps infinities and NaNs from the division out of
    // the angles.
    float kx = len[0] != 0.0f ? 1.0f / len[0] : 0.0f;
    float ky = len[1] != 0.0f ? 1.0f / len[1] : 0.0f;
    float kz = len[2] != 0.0f ? 1.0f / len[2] : 0.0f;

    CEulerAngles a;
    float c;
    a.pitch = pitchFromSine(-e[9] * ky, &c);
    // Looking straight up or down, heading and bank turn about the same axis and cannot be told
    // apart. The whole turn goes to heading, read from row 0, which is (cos h, 0, −sin h) when
    // bank is 0.
    if (c < 1e-7f) {
        a.bank = 0.0f;
        a.heading = mathAtan2(-e[2] * kz, e[0] * kx);
    } else {
        a.heading = mathAtan2(e[8] * kx, e[10] * kz);
        // No scale factor is needed: both elements lie in column 1, so ky would cancel in the
        // ratio.
        a.bank = mathAtan2(e[1], e[5]);
    }
    return a;
}

void reportSingularXForm(const CXForm& a)
{
    const float* e = a.e;
    // Printed before GTFO because that call does not return. Each line shows one column of the
    // block, so the output is the transpose of the storage order.
    debugPrintf("Singular matrix\n");
    debugPrintf("m1=%f,m2=%f,m3=%f\n", e[0], e[4], e[8]);
    debugPrintf("m4=%f,m5=%f,m6=%f\n", e[1], e[5], e[9]);
    debugPrintf("m7=%f,m8=%f,m9=%f\n", e[2], e[6], e[10]);
    debugPrintf("tx=%f,ty=%f,tz=%f\n", e[12], e[13], e[14]);
    GTFO("inverse() - Singular matrix");
}

void SwapBytes(CXForm& x)
{
    for (int i = 0; i < 15; i++) {
        // The fourth column keeps its byte order; swapping twice restores the transform.
        if ((i & 3) != 3)
            SwapBytes(x.e[i]);
    }
}
