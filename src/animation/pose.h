// Poses: one SPoseBone per skeleton bone, each the bone's rotation, scale
// and position relative to its parent; the bone set that restricts pose
// operations to blocks of bones; the pose query that every evaluation
// takes; and the pose arithmetic that blending and tweening use.
#pragma once

#include "console/types.h"
#include "core/math/float4.h"
#include "core/math/quat.h"
#include "core/math/vector.h"
#include "core/math/xform.h"

class CAnimationVarContext;
class CSkeleton;

// One bone of a pose: ten 32-bit floats.
struct SPoseBone {
    CQuat rotation;   // relative to the parent; need not be of unit length
    CVector scale;    // per axis
    CVector position; // the bone's origin in the parent's space

    // The bone-to-parent transform: the 3x3 part and the translation row;
    // the fourth column of out is left as it was.
    void computeBoneToParentMatrix(CXForm* out) const;
};

// Inline: the body matrices of every posed model are built from it, bone
// by bone.
inline void SPoseBone::computeBoneToParentMatrix(CXForm* out) const
{
    const float w = rotation.w, x = rotation.x, y = rotation.y, z = rotation.z;
    // 2 / |q|^2, so that a rotation need not be of unit length.
    const float s = 2.0f / (w * w + x * x + y * y + z * z);
    float* e = out->e;
    e[0] = scale.x * (1.0f - s * (y * y + z * z));
    e[1] = scale.x * (s * (x * y + w * z));
    e[2] = scale.x * (s * (x * z - w * y));
    e[4] = scale.y * (s * (x * y - w * z));
    e[5] = scale.y * (1.0f - s * (x * x + z * z));
    e[6] = scale.y * (s * (y * z + w * x));
    e[8] = scale.z * (s * (x * z + w * y));
    e[9] = scale.z * (s * (y * z - w * x));
    e[10] = scale.z * (1.0f - s * (x * x + y * y));
    e[12] = position.x;
    e[13] = position.y;
    e[14] = position.z;
}

// The bone-to-parent matrices of four bones at once, a lane for each bone:
// out[k] holds element k of the 3x3 part, row by row (e[0], e[1], e[2], e[4],
// ...), then out[9] to out[11] the translation; each lane by the same
// operations in the same order as computeBoneToParentMatrix, so the same
// floats.
inline void computeBoneToParentLanes(const SPoseBone* const bones[4], float4 out[12])
{
    float4 w, x, y, z, sx, sy, sz, px, py, pz;
    transpose4(load4(&bones[0]->rotation.w), load4(&bones[1]->rotation.w), load4(&bones[2]->rotation.w),
               load4(&bones[3]->rotation.w), w, x, y, z);
    transpose3(load3(&bones[0]->scale.x), load3(&bones[1]->scale.x), load3(&bones[2]->scale.x),
               load3(&bones[3]->scale.x), sx, sy, sz);
    transpose3(load3(&bones[0]->position.x), load3(&bones[1]->position.x), load3(&bones[2]->position.x),
               load3(&bones[3]->position.x), px, py, pz);
    const float4 s = 2.0f / (w * w + x * x + y * y + z * z);
    out[0] = sx * (1.0f - s * (y * y + z * z));
    out[1] = sx * (s * (x * y + w * z));
    out[2] = sx * (s * (x * z - w * y));
    out[3] = sy * (s * (x * y - w * z));
    out[4] = sy * (1.0f - s * (x * x + z * z));
    out[5] = sy * (s * (y * z + w * x));
    out[6] = sz * (s * (x * z + w * y));
    out[7] = sz * (s * (y * z - w * x));
    out[8] = sz * (1.0f - s * (x * x + y * y));
    out[9] = px;
    out[10] = py;
    out[11] = pz;
}

// The home pose's scale (1, 1, 1) and position (0, 0, 0).
extern const CVector kHomePoseBoneScale;
extern const CVector kHomePoseBonePos;

// A set of bones as up to eight sorted, disjoint, non-touching blocks of
// 8-bit bone indices (the 200-bone limit fits them).
class CBoneSet {
public:
    enum { kMaxBlocks = 8 };
    struct SBlock {
        u8 first, last;   // inclusive
    };

    // One block: all bones with bone below 0, else the bone's subtree.
    void reset(const CSkeleton* skeleton, int bone);
    // Exactly one block covering bone 0 to the skeleton's last bone.
    bool isAllBones() const;
    // Adds the bones first to last, merging with the blocks they touch; a
    // ninth block is fatal ("CBoneSet::addRange - too many blocks").
    void addRange(int first, int last);
    void addBone(int bone) { addRange(bone, bone); }
    // No blocks; the skeleton stays.
    void removeAll() { blockCount = 0; }
    // Binary search over the blocks.
    bool isBoneInSet(int bone) const;

    const CSkeleton* skeleton = nullptr;
    s32 blockCount = 0;
    SBlock blocks[kMaxBlocks] = {};
};

// A pose query. The constructor and reset give the defaults below.
struct SGetPoseInfo {
    SGetPoseInfo() { reset(); }
    void reset();

    s32 animation;                          // -999: the skeleton animation to evaluate
    f32 frame;                              // -999.0: fractional frame
    bool mirror;                            // left and right exchanged
    const CBoneSet* boneSet;                // bones to write; null all
    SPoseBone* pose;                        // one entry per skeleton bone
    s32 channel;                            // passed through unchanged
    const CAnimationVarContext* variables;  // null: blend nodes play their first animation
};

// Each walks every bone of every block of the set, which must not be null.
// destination += (source - destination) * t; rotations by slerp.
void tweenPoses(SPoseBone* destination, const SPoseBone* source, float t, const CBoneSet* bones);
// out = the change from a to b; out may be a.
void computePoseDifference(SPoseBone* out, const SPoseBone* a, const SPoseBone* b, const CBoneSet* bones);
// out = base with the difference applied by weight; out may be base.
void applyDifferenceToPose(SPoseBone* out, const SPoseBone* base, const SPoseBone* difference, float weight,
                           const CBoneSet* bones);
