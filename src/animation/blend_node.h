// The blend node of a composite animation: it mixes other animations of the
// same skeleton under the control of an animation variable. Kind 1 tweens
// between up to five animations spread evenly over the variable's range;
// kinds 2 and 3 add to a base animation (slot 0, or slot 2) the change from
// slot 0's first frame to slot 1's; kind 4 plays slot 0 at the frame the
// variable gives. Nodes may name composite animations; a skeleton whose
// nodes name missing animations or themselves is refused when it loads.
#pragma once

#include "animation/pose.h"
#include "console/types.h"

class CAnimationVarContext;
class CSkeleton;
class CSkeletalAnimation;

class CBlendNode {
public:
    enum EKind { eTween = 1, eAdditive = 2, eAdditiveOnSlot2 = 3, eFrameByVariable = 4 };
    enum { kSlots = 5 };

    void getPose(const SGetPoseInfo& info, const CSkeleton* skeleton) const;
    // The composite's frames per second; 30.0 when it plays nothing.
    float getFPS(const CAnimationVarContext& variables, const CSkeleton* skeleton) const;
    int sumCanceledMovement(float from, float to, CVector* position, CQuat* rotation, bool mirror,
                            const CAnimationVarContext& variables, const CSkeleton* skeleton) const;
    // The two slots a value in [0, 1] falls between and the fraction from
    // the first to the second; false with fewer than two animations.
    bool getTweenComponents(int& first, int& second, float& fraction, float value) const;
    // Blend nodes offer no tag transforms: always false.
    bool getTagToBodyMatrix(const char* tagName, CXForm* out, int lod, float frame, bool mirror,
                            const CAnimationVarContext& variables, const CSkeleton* skeleton) const;

    s32 kind = 0;
    s32 animations[kSlots] = { -1, -1, -1, -1, -1 };
    s32 variable = -1;   // index of the skeleton's variable definition
};

// The root motion of two animations blended by t: rotations by slerp, the
// travel's direction by slerpVector and its length linearly; B's frames
// follow A's at the same relative position.
int sumCanceledMovementForAnimations(const CSkeletalAnimation* a, const CSkeletalAnimation* b, float fraction,
                                     float from, float to, CVector* position, CQuat* rotation, bool mirror,
                                     const CAnimationVarContext& variables, const CSkeleton* skeleton);
// Spherical interpolation of two unit vectors (b is not flipped when they
// point apart, unlike quaternion slerp).
CVector slerpVector(const CVector& a, const CVector& b, float t);
// The frames per second of an animation: its blend node's, or its own.
float getAnimationFPS(const CSkeletalAnimation* animation, const CAnimationVarContext& variables,
                      const CSkeleton* skeleton);
