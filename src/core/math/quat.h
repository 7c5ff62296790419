// CQuat: the rotation quaternion {w, x, y, z}. A unit quaternion
// (cos(θ/2), sin(θ/2)·n) turns by θ about n in the sense of the Euler angles:
// about +Y it is a heading, about +X a pitch, about +Z a bank. q and −q are the
// same rotation.
//
// a * b is the rotation a followed by b, matching CXForm composition:
// quat2xform(a * b) = quat2xform(a) * quat2xform(b). In Hamilton terms it is
// b ⊗ a.
#pragma once

#include "core/math/vector.h"
#include "core/math/xform.h"

class CQuat {
public:
    float w, x, y, z;

    CQuat() = default;   // components unset
    constexpr CQuat(float w, float x, float y, float z) : w(w), x(x), y(y), z(z) {}

    void identity() { w = 1.0f; x = y = z = 0.0f; }

    CQuat operator*(const CQuat& b) const
    {
        return CQuat(w * b.w - (x * b.x + y * b.y + z * b.z),
                     w * b.x + b.w * x + z * b.y - y * b.z,
                     w * b.y + b.w * y + x * b.z - z * b.x,
                     w * b.z + b.w * z + y * b.x - x * b.y);
    }
    CQuat& operator*=(const CQuat& b)
    {
        *this = *this * b;
        return *this;
    }

    // The angle in [−π, π] and the unit axis ((0, 0, 0) for no rotation);
    // either pointer may be null.
    void extractAngleAndAxis(float* angle, CVector* axis) const;
};

// (cos(angle/2), sin(angle/2) · axis); the axis is not normalised.
CQuat quatRotAxis(float angle, const CVector& axis);
// The rotation scaled by t.
CQuat quatPow(const CQuat& q, float t);
// The shortest rotation taking unit vector a onto unit vector b.
CQuat quatRotVectorIntoVector(const CVector& a, const CVector& b);
// The quaternion of CXForm::setupLocalToParent's rotation for the angles.
CQuat euler2quat_L2P(const CEulerAngles& a);
CEulerAngles quat2euler_L2P(const CQuat& q);   // q of unit length
// A transform with the rotation and zero translation.
CXForm quat2xform(const CQuat& q);
// The quaternion of a rotation block; the component taken from the square root
// is positive.
CQuat xform2quat(const CXForm& m);

// Spherical linear interpolation along the shorter arc, not renormalised.
// t ≤ 0 answers p and t ≥ 1 answers q as given.
CQuat slerp(const CQuat& p, const CQuat& q, float t);
// slerp(p[i], q[i], t[i]) into out[i] for each i below n: the same floats as
// one slerp at a time, four pairs at once through vector lanes that each take
// slerp's operations in its order (a pair the lanes cannot answer beyond
// doubt goes through slerp itself). out may be p or q.
void slerpEach(CQuat* out, const CQuat* p, const CQuat* q, const float* t, int n);
// The same by the lanes of the baseline build whatever the host runs (slerpEach
// takes the x86-64-v3 build's where the host has it), for checking both.
void slerpEachBaseline(CQuat* out, const CQuat* p, const CQuat* q, const float* t, int n);
// Spherical cubic interpolation of q1 to q2 with control points s1, s2.
CQuat squad(const CQuat& q1, const CQuat& q2, const CQuat& s1, const CQuat& s2, float t);
// The squad control point of a key from its neighbours (pass the key itself
// for a missing neighbour).
CQuat squad_computeIntermediatePoint(const CQuat& prev, const CQuat& cur, const CQuat& next);

// Blend of two transforms: rotation by slerp, row scales and translation
// linearly.
CXForm xformTween(const CXForm& a, const CXForm& b, float t);
