// Tag transforms of a model instance: named points other objects attach
// to, animated in the animation files or fixed on the model, given in the
// instance's body frame.
#include <math.h>

#include "animation/animation_file.h"
#include "animation/blend_channel.h"
#include "animation/blend_node.h"
#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "animation/skeleton.h"
#include "core/math/quat.h"
#include "core/memory/debug_print.h"
#include "core/memory/profile.h"

static ProfileTag gTagGetTagToBodyMatrixForAnimation("CDeformableModelInstance_getTagToBodyMatrixForAnimation");
static ProfileTag gTagGetTagToBodyMatrix("CDeformableModelInstance_getTagToBodyMatrix");

namespace {

// Logs the profiler's entry and leaving of a scope.
class CScopedProfile {
public:
    // Entry and exit follow the object's lifetime, so every early return in the functions below
    // still leaves the profiler balanced.
    explicit CScopedProfile(ProfileTag& tag) : tag(tag) { PROFILE_ENTER(tag); }
    ~CScopedProfile() { PROFILE_EXIT(tag); }
    // A copy would log a second exit for a single entry.
    CScopedProfile(const CScopedProfile&) = delete;
    CScopedProfile& operator=(const CScopedProfile&) = delete;

private:
    ProfileTag& tag;
};

// Weight of the current animation above which it decides the tag alone, so the rest of a nearly
// finished blend costs no further lookups.
const float kHighFraction = 0.999f;

// Translation and rotation of a root motion as one transform.
CXForm motionTransform(const CVector& t, const CQuat& q)
{
    CXForm x = quat2xform(q);
    x.setTrans(t);
    return x;
}

} // namespace

bool CDeformableModelInstance::getTagToBodyMatrixForAnimation(const char* tag, CXForm* out, int animation,
                                                              float frame, bool mirrored) const
{
    CScopedProfile profile(gTagGetTagToBodyMatrixForAnimation);
    if (!skeleton || animation < 0 || animation >= skeleton->getAnimationCount()) {
        debugPrintf("**ERROR** Tried to access tag '%s' through invalid animation index %d\n", tag, animation);
        return false;
    }
    const CSkeletalAnimation* a = skeleton->animation(animation);
    // A blend node answers for its own inputs, so none of the file lookup below applies to it.
    if (a->blendNode)
        return a->blendNode->getTagToBodyMatrix(tag, out, animation, frame, mirrored, animationVariables, skeleton);
    const CSkeletalAnimationFile* file = a->animationFile;
    if (!file) {
        debugPrintf("**WARNING** Tried to access tag '%s' while playing animation '%s', which was not cached\n", tag,
                    (const char*)a->name);
        return false;
    }
    const int index = file->findTagByName(tag);
    if (index < 0)
        return false;
    const CSkeletalAnimationFile::STag& t = file->tags[index];
    // The two mirror flags cancel: a mirrored request on an animation already flagged as mirrored
    // reads the stored data unchanged.
    const bool m = mirrored != ((a->flags & CSkeletalAnimation::eFlagMirrored) != 0);
    const bool reversed = (a->flags & CSkeletalAnimation::eFlagReversed) != 0;
    // Maps a playing frame to a stored one. With 30 frames and the reversed flag, frame 0 reads 29
    // and frame 10.5 reads 18.5.
    auto stored = [&](float f) { return reversed ? (float)a->frameCount - 1.0f - f : f; };

    if (t.boneHash != 0) {
        int bone = skeleton->findBoneByNameHash(t.boneHash, nullptr);
        if (bone < 0) {
            debugPrintf("**WARNING** Tried to access tag '%s' in animation '%s' relative to bone that doesn't exist "
                        "in skeleton '%s'\n",
                        tag, (const char*)a->name, skeleton->name);
            return false;
        }
        // A mirrored tag hangs on the opposite bone. A bone with a negative mirror index has no
        // counterpart and keeps its own.
        if (m && skeleton->bones[bone].mirror >= 0)
            bone = skeleton->bones[bone].mirror;
        // The matrix cache is filled on demand; reading a bone's matrix does
        // not change the pose.
        const CXForm& boneToBody = const_cast<CDeformableModelInstance*>(this)->getOneMatrix(bone);
        *out = t.getTagToBoneMatrixForFrame(stored(frame), m) * boneToBody;
        return true;
    }
    // On a whole frame lo equals hi, so there is nothing to interpolate and the direct sample at
    // the end is used.
    const float lo = floorf(frame), hi = ceilf(frame);
    if (file->rootRotation.keyCount > 1 && t.position.keyCount > 1 && lo < hi) {
        // Between two keys the tag is interpolated in the animation's
        // starting space, so that a root that moves between them does not
        // bend the tag's path.
        const CXForm ta = t.getTagToBoneMatrixForFrame(stored(lo), m);
        const CXForm tb = t.getTagToBoneMatrixForFrame(stored(hi), m);
        // Root motion from frame 0 to lo, to hi and to the frame itself. The first two carry the
        // samples into the starting space; the inverse of the third brings the result back to the
        // body. Frame 4.25 samples 4 and 5 and blends with weight 0.25.
        CXForm x[3];
        const float to[3] = { lo, hi, frame };
        for (int i = 0; i < 3; i++) {
            CVector translation(0.0f, 0.0f, 0.0f);
            CQuat rotation(1.0f, 0.0f, 0.0f, 0.0f);
            sumCanceledMovement(animation, 0.0f, to[i], &translation, &rotation, false, nullptr);
            x[i] = motionTransform(translation, rotation);
        }
        *out = xformTween(ta * x[0], tb * x[1], frame - lo) * inverse(x[2]);
        return true;
    }
    *out = t.getTagToBoneMatrixForFrame(stored(frame), m);
    return true;
}

// Tries the current animation, then the one being blended out, then the model's fixed tag, and
// stops once the weights found add up to a full answer. A validity below 1 means that only part of
// the blend knew the tag.
bool CDeformableModelInstance::getTagToBodyMatrix(const char* tag, CXForm* out, float* validity, int ci) const
{
    CScopedProfile profile(gTagGetTagToBodyMatrix);
    if (ci < 0 || ci >= kChannels || !skeleton) {
        if (validity)
            *validity = 0.0f;
        return false;
    }
    const CBlendChannel& c = channels[ci];
    // The share of the previous animation: at 0.25 the current one counts for 0.75.
    const float e = tweenInterpFunctionOverride(c.tween, (int)c.flags);
    float v = 0.0f;
    if (getTagToBodyMatrixForAnimation(tag, out, c.animation, c.frame, c.mirrored)) {
        v = 1.0f - e;
        if (v > kHighFraction) {
            if (validity)
                *validity = 1.0f;
            return true;
        }
    }
    CXForm previous;
    if (e > 0.0f && c.prevAnimation >= 0 &&
        getTagToBodyMatrixForAnimation(tag, &previous, c.prevAnimation, c.prevFrame, c.prevMirrored)) {
        if (validity)
            *validity = 1.0f;
        // Both animations have the tag, so together they cover the whole weight and the model's
        // fixed tag is not consulted.
        if (v > 0.0f) {
            *out = xformTween(*out, previous, e);
            return true;
        }
        *out = previous;
        // Only the previous animation counts here, so its share becomes the weight used against
        // the fixed tag.
        v = e;
    }
    const int modelTag = model ? model->findTagByName(tag) : -1;
    if (modelTag < 0) {
        // The transform in out is not scaled down; the caller learns from validity how much of the
        // blend stands behind it.
        if (validity)
            *validity = v;
        return v > 0.0f;
    }
    const CDeformableModel::STag& t = model->tags[modelTag];
    CXForm fixed = t.tagToBone;
    // The fixed tag fills the weight the animations left open: with v at 0.75 the result lies
    // three quarters of the way from the fixed transform to the animated one. At zero, out may
    // never have been written and is not read.
    if (t.bone >= 0)
        fixed = t.tagToBone * const_cast<CDeformableModelInstance*>(this)->getOneMatrix(t.bone);
    *out = v > 0.0f ? xformTween(fixed, *out, v) : fixed;
    if (validity)
        *validity = 1.0f;
    return true;
}
