/*
 * Turns a composite animation into a pose, a playback rate and a root motion by mixing other
 * animations of the skeleton according to kind. getPose, getFPS and sumCanceledMovement branch on
 * kind separately, so a change to a kind has to be carried through all three. For a tween they
 * share getTweenComponents, which makes a pair of animations and a fraction from the variable's
 * value, so pose, rate and travel agree on the mix. The node keeps no playback state: frame and
 * variables come in with the call.
 */
#include "animation/blend_node.h"

#include "animation/anim_vars.h"
#include "animation/scratch_pose.h"
#include "animation/skeleton.h"

namespace {

// Within one percent of either end a tween samples a single animation, which saves the scratch
// pose and a second sampling.
const float kNoBlendBelow = 0.01f;
const float kNoBlendAbove = 0.99f;

// B's frame at the same relative position as A's frame. A one-frame A has
// no span to compare with: B's first frame.
float rescaleFrame(float frame, const CSkeletalAnimation* a, const CSkeletalAnimation* b)
{
    if (a->frameCount <= 1)
        return 0.0f;
    // The last frame maps to the last frame: with 31 frames in A and 61 in B, frame 10 becomes 10
    // * 60 / 30 = 20.
    return frame * ((float)b->frameCount - 1.0f) / ((float)a->frameCount - 1.0f);
}

} // namespace

bool CBlendNode::getTweenComponents(int& first, int& second, float& fraction, float value) const
{
    first = second = -1;
    fraction = 0.0f;
    if (value < 0.0f)
        value = 0.0f;
    if (value > 1.0f)
        value = 1.0f;
    // Slots count up to the first empty one: { 4, 7, -1, 9, -1 } tweens between 4 and 7 and
    // ignores 9.
    int n = 0;
    while (n < kSlots && animations[n] > -1)
        n++;
    if (n < 2)
        return false;
    const float step = 1.0f / (float)(n - 1);
    float threshold = step;
    for (int i = 0; i < n - 1; i++) {
        // With three animations step is 0.5: a value of 0.75 passes over i = 0 and takes i = 1
        // with fraction 0.75 * 2 - 1 = 0.5. The i == n - 2 test gives the last pair whatever
        // remains, since the summed threshold can round to just below 1.
        if (value <= threshold || i == n - 2) {
            first = animations[i];
            second = animations[i + 1];
            fraction = value * (float)(n - 1) - (float)i;
            break;
        }
        threshold += step;
    }
    if (fraction < 0.0f)
        fraction = 0.0f;
    if (fraction > 1.0f)
        fraction = 1.0f;
    return true;
}

void CBlendNode::getPose(const SGetPoseInfo& info, const CSkeleton* skeleton) const
{
    SGetPoseInfo query = info;
    // With no variables there is nothing to mix by, so slot 0 plays alone whatever the kind.
    if (!info.variables) {
        query.animation = animations[0];
        if (query.animation >= 0)
            skeleton->getPoseFrame(query);
        return;
    }
    switch (kind) {
    case eTween: {
        if (variable < 0)
            return;
        const float v = info.variables->getNormalizedValue(&skeleton->variableDefs[variable]);
        int first, second;
        float fraction;
        if (!getTweenComponents(first, second, fraction, v))
            return;
        const CSkeletalAnimation* a = skeleton->animation(first);
        const CSkeletalAnimation* b = skeleton->animation(second);
        if (fraction < kNoBlendBelow) {
            query.animation = first;
            skeleton->getPoseFrame(query);
        } else if (fraction > kNoBlendAbove) {
            query.animation = second;
            query.frame = rescaleFrame(info.frame, a, b);
            skeleton->getPoseFrame(query);
        } else {
            // A goes straight into the caller's pose, so if the scratch pose can't be had the
            // caller still gets A unblended.
            query.animation = first;
            skeleton->getPoseFrame(query);
            // B starts as A's result: where B writes nothing, A stays.
            CScratchPose scratch(skeleton->boneCount, info.pose);
            if (!scratch.pose)
                return;
            query.animation = second;
            query.frame = rescaleFrame(info.frame, a, b);
            query.pose = scratch.pose;
            skeleton->getPoseFrame(query);
            tweenPoses(info.pose, scratch.pose, fraction, info.boneSet ? info.boneSet : &skeleton->allBonesSet);
        }
        return;
    }
    case eAdditive:
    case eAdditiveOnSlot2: {
        // The base is sampled into info.pose first; both kinds also need slots 0 and 1, between
        // which the change runs.
        query.animation = kind == eAdditive ? animations[0] : animations[2];
        if (query.animation < 0 || animations[0] < 0 || animations[1] < 0)
            return;
        skeleton->getPoseFrame(query);
        // Both start alike: what neither writes makes no difference.
        CScratchPose p(skeleton->boneCount, info.pose);
        CScratchPose q(skeleton->boneCount, info.pose);
        if (!p.pose || !q.pose)
            return;
        // Both ends of the change are sampled at frame 0, whatever frame the base is at.
        query.frame = 0.0f;
        query.animation = animations[0];
        query.pose = p.pose;
        skeleton->getPoseFrame(query);
        query.animation = animations[1];
        query.pose = q.pose;
        skeleton->getPoseFrame(query);
        const CBoneSet* bones = info.boneSet ? info.boneSet : &skeleton->allBonesSet;
        computePoseDifference(p.pose, p.pose, q.pose, bones);
        applyDifferenceToPose(info.pose, info.pose, p.pose, 1.0f, bones);
        return;
    }
    case eFrameByVariable: {
        if (animations[0] < 0)
            return;
        const float v = info.variables->getNormalizedValue(&skeleton->variableDefs[variable]);
        query.animation = animations[0];
        // A value of 0 gives the first frame and 1 the last: with 31 frames, 0.5 gives frame 15.
        // The caller's frame is ignored.
        query.frame = v * ((float)skeleton->animation(animations[0])->frameCount - 1.0f);
        skeleton->getPoseFrame(query);
        return;
    }
    }
}

float getAnimationFPS(const CSkeletalAnimation* animation, const CAnimationVarContext& variables,
                      const CSkeleton* skeleton)
{
    return animation->blendNode ? animation->blendNode->getFPS(variables, skeleton) : animation->framesPerSecond;
}

float CBlendNode::getFPS(const CAnimationVarContext& variables, const CSkeleton* skeleton) const
{
    switch (kind) {
    case eTween: {
        int first, second;
        float fraction;
        if (variable < 0 ||
            !getTweenComponents(first, second, fraction,
                                variables.getNormalizedValue(&skeleton->variableDefs[variable])))
            return 30.0f;
        const CSkeletalAnimation* a = skeleton->animation(first);
        const CSkeletalAnimation* b = skeleton->animation(second);
        const float ra = getAnimationFPS(a, variables, skeleton);
        const float rb = getAnimationFPS(b, variables, skeleton);
        const float f = ra + fraction * (rb - ra);
        const float ratio = a->frameCount > 1 ? ((float)b->frameCount - 1.0f) / ((float)a->frameCount - 1.0f) : 1.0f;
        // The caller counts A's frames, so as B gains weight the rate moves toward the one at
        // which A's span lasts as long as B's. With 31 and 61 frames, both at 30 per second, ratio
        // is 2 and a fraction of 0.5 gives 30 + 0.5 * (15 - 30) = 22.5.
        return f + fraction * (f / ratio - f);
    }
    case eAdditive:
    case eFrameByVariable:
        return animations[0] >= 0 ? getAnimationFPS(skeleton->animation(animations[0]), variables, skeleton) : 30.0f;
    case eAdditiveOnSlot2:
        return animations[2] >= 0 ? getAnimationFPS(skeleton->animation(animations[2]), variables, skeleton) : 30.0f;
    }
    return 30.0f;
}

int CBlendNode::sumCanceledMovement(float from, float to, CVector* position, CQuat* rotation, bool mirror,
                                    const CAnimationVarContext& variables, const CSkeleton* skeleton) const
{
    // Cleared first, so that the returns of 0 report no travel and no turn; eFrameByVariable has
    // no case below and ends that way.
    position->zero();
    rotation->identity();
    switch (kind) {
    case eTween: {
        int first, second;
        float fraction;
        if (variable < 0 ||
            !getTweenComponents(first, second, fraction,
                                variables.getNormalizedValue(&skeleton->variableDefs[variable])))
            return 0;
        return sumCanceledMovementForAnimations(skeleton->animation(first), skeleton->animation(second), fraction,
                                                from, to, position, rotation, mirror, variables, skeleton);
    }
    case eAdditive:
    case eAdditiveOnSlot2: {
        // The additive kinds travel as their base does; the added change contributes no movement.
        const int slot = kind == eAdditive ? animations[0] : animations[2];
        if (slot < 0)
            return 0;
        return skeleton->animation(slot)->sumCanceledMovement(from, to, position, rotation, mirror, variables,
                                                              skeleton);
    }
    }
    return 0;
}

bool CBlendNode::getTagToBodyMatrix(const char*, CXForm*, int, float, bool, const CAnimationVarContext&,
                                    const CSkeleton*) const
{
    return false;
}

CVector slerpVector(const CVector& a, const CVector& b, float t)
{
    if (t <= 0.0f)
        return a;
    if (t >= 1.0f)
        return b;
    const float d = a * b;
    float wa, wb;
    // Nearly parallel vectors bring s close to 0, so plain weights avoid the division. This also
    // catches a dot product rounded to just above 1, which would put a negative number under the
    // root.
    if (d > 0.99999f) {
        wa = 1.0f - t;
        wb = t;
    } else {
        const float s = mathSqrt(1.0f - d * d);
        const float theta = mathAtan2(s, d);
        wa = mathSin((1.0f - t) * theta) / s;
        wb = mathSin(t * theta) / s;
    }
    return a * wa + b * wb;
}

int sumCanceledMovementForAnimations(const CSkeletalAnimation* a, const CSkeletalAnimation* b, float t, float from,
                                     float to, CVector* position, CQuat* rotation, bool mirror,
                                     const CAnimationVarContext& variables, const CSkeleton* skeleton)
{
    CVector pa, pb;
    CQuat qa, qb;
    const int ra = a->sumCanceledMovement(from, to, &pa, &qa, mirror, variables, skeleton);
    const int rb = b->sumCanceledMovement(rescaleFrame(from, a, b), rescaleFrame(to, a, b), &pb, &qb, mirror,
                                          variables, skeleton);
    *rotation = slerp(qa, qb, t);
    const float la = pa.length(), lb = pb.length();
    const float length = la + t * (lb - la);
    // Lengths 2 and 4 at t = 0.5 give 3 even when the directions differ. An animation that stands
    // still has no direction, so the vectors are then mixed linearly. If both stand still position
    // is not written: the caller has to clear it, as CBlendNode::sumCanceledMovement does.
    if (la > 0.0f && lb > 0.0f) {
        CVector direction = slerpVector(pa / la, pb / lb, t);
        direction.setLength(length);
        *position = direction;
    } else if (la != 0.0f || lb != 0.0f) {
        *position = pa * (1.0f - t) + pb * t;
    }
    // Bits set in just one of the two results are dropped.
    return ra == rb ? ra : (ra & rb);
}
