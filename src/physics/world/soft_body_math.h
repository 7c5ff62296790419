// The small matrix helpers the soft body's binding and step share.
#pragma once

#include "animation/dfm_instance.h"
#include "animation/skeleton.h"
#include "core/math/dirmat.h"
#include "physics/core/velocity.h"

// a · b of two column-form matrices.
inline CMatrix matrixProduct(const CMatrix& a, const CMatrix& b)
{
    CMatrix out;
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++)
            out.m[r * 3 + c] = a.m[r * 3] * b.m[c] + a.m[r * 3 + 1] * b.m[3 + c] + a.m[r * 3 + 2] * b.m[6 + c];
    }
    return out;
}

inline CMatrix matrixTranspose(const CMatrix& a)
{
    CMatrix out;
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++)
            out.m[r * 3 + c] = a.m[c * 3 + r];
    }
    return out;
}

// The skeleton's track axes of the bone: the rotation from a soft-body
// bone's body frame to the skeleton bone's frame.
inline CMatrix trackAxes(const CDeformableModelInstance* instance, int bone)
{
    CMatrix k;
    const float* axes = instance->getSkeletonPtr()->bones[bone].trackAxis;
    for (int i = 0; i < 9; i++)
        k.m[i] = axes[i];
    return k;
}

inline float bodyMass(phBody* body)
{
    return BodyGetMassValue(body);
}

class CSoftBodyBone;

// The joint of a bone hung from the world at A (ball or universal; a fixed
// joint only where allowed; anything else is fatal with who's message). A
// fresh anchor also fixes the point on the body; a later one moves only the
// world end, so the body keeps hanging by the same point.
void anchorJoint(CSoftBodyBone* b, const CVector& A, bool fresh, bool fixedAllowed, const char* who);
