// Posing a model instance from its channels and moving the channels on in
// time: the default poser's operations, poseToAnimation, advance with its
// events, end actions, tweens and root motion, and the tween easing.
#include <math.h>

#include "animation/blend_channel.h"
#include "animation/blend_node.h"
#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "animation/model_poser.h"
#include "animation/scratch_pose.h"
#include "animation/skeleton.h"
#include "core/memory/profile.h"
#include "core/memory/scratch.h"

static ProfileTag gTagPoseToAnimation("CDeformableModelInstance_poseToAnimation");
static ProfileTag gTagTweenPoses("CDeformableModelInstance_tweenPoses");
static ProfileTag gTagApplyDifferenceToPose("CDeformableModelInstance_applyDifferenceToPose");
static ProfileTag gTagAdvance("CDeformableModelInstance_advance");
static ProfileTag gTagPoseLookats("CDeformableModelInstance_poseLookats");

CDefaultDeformableModelPoser theDefaultDeformableModelPoser;
CDefaultDeformableModelPoser* gDefaultDeformableModelPoser = &theDefaultDeformableModelPoser;
// Holds the head and eye look-at functions; one that is not set leaves the pose as it is.
SLookatPosing gLookatPosing;

namespace {

const float kLowFraction = 0.001f;
const float kHighFraction = 0.999f;
// Time below this is not worth another pass (the float nearest 1e-5).
const float kMinRemaining = 9.999999747e-6f;
// Bounds a single advance. A looping one-frame animation has its end at frame 0, uses up no time
// in a pass and would otherwise loop forever. An event, a loop and a follow-on each cost a pass
// too.
const int kMaxPasses = 10;

// Gives at least one bone's size, so a scratch request is not empty. Push and pop both take their
// size from here, which keeps them equal.
int poseBytes(int bones)
{
    return (bones > 0 ? bones : 1) * (int)sizeof(SPoseBone);
}

// Makes weights near the ends exact: 0.0005 becomes 0, 0.9995 becomes 1 and 0.5 stays. Negative
// weights also become 0, and weights above 1 become 1.
float snapWeight(float w)
{
    if (w < kLowFraction)
        return 0.0f;
    if (w > kHighFraction)
        return 1.0f;
    return w;
}

float framesPerSecond(const CSkeletalAnimation* a, const CAnimationVarContext& variables, const CSkeleton* skeleton)
{
    // A blend node's rate can depend on the variables, so the caller must pass the set belonging
    // to that animation: the channel's own or the previous one.
    return a->blendNode ? a->blendNode->getFPS(variables, skeleton) : a->framesPerSecond;
}

// A tween from a captured pose: the channel's own pose blended towards it,
// or, when the channel's own pose has no weight, the captured pose itself.
void towardsCapturedPose(const CDeformableModelInstance& instance, const CBlendChannel& c, SPoseBone* out, float w,
                         float t)
{
    // Here w is the own pose's share alone, before the previous weight is added. With no share,
    // out has nothing worth blending with, so the captured pose replaces it on the channel's
    // bones.
    if (w > kLowFraction)
        instance.tweenPoses(out, c.tweenPose->bones, t, &c.bones);
    else
        CDeformableModelInstance::copyPose(out, c.tweenPose->bones, &c.bones, instance.getBoneCount());
}

} // namespace

// Turns the linear tween, which runs from 1 down to 0, into the share of the old pose. With easing
// the share is the squared sine of a quarter turn times t: 0.5 stays 0.5, while 0.25 becomes about
// 0.146, so the change starts and ends gently.
float tweenInterpFunctionOverride(const float& t, const int& flags)
{
    float e = t;
    if (flags & CBlendChannel::kFlagEaseTween) {
        const float s = (float)sin((double)(1.5707963705f * t));
        e = s * s;
    }
    if (e < kLowFraction)
        return 0.0f;
    if (e > kHighFraction)
        return 1.0f;
    return e;
}

// ---- The default poser -----------------------------------------------------------------------

void IDeformableModelPoser::getModelPoseFrame(const CDeformableModelInstance& instance, const SGetPoseInfo& info)
{
    instance.getModelPtr()->getPoseFrame(info);
}

// The event is recorded on the shared default poser, even when another poser object that inherits
// this method handles it.
void IDeformableModelPoser::animationEventHandler(const SAnimationEvent* event)
{
    theDefaultDeformableModelPoser.lastEvent = event;
}

float IDeformableModelPoser::getModelChannelPose(const CDeformableModelInstance& instance, SPoseBone* out, int ci)
{
    const CBlendChannel& c = instance.channel(ci);
    if (!c.isActive())
        return 0.0f;
    IDeformableModelPoser* poser = instance.getPoser();
    const int boneCount = instance.getBoneCount();
    const float e = tweenInterpFunctionOverride(c.tween, (int)c.flags);
    float w = 0.0f;
    switch (c.type) {
    case eChannelType_Animation: {
        SGetPoseInfo r;
        r.animation = c.animation;
        r.frame = c.frame;
        r.mirror = c.mirrored;
        r.boneSet = &c.bones;
        r.pose = out;
        r.channel = ci;
        r.variables = &c.variables;
        if (c.animation > 0) {
            // Called on the instance's poser rather than on this object, so a replaced
            // getModelPoseFrame takes effect.
            poser->getModelPoseFrame(instance, r);
            w = c.weight * (1.0f - e);
        }
        if (e > kLowFraction) {
            // A captured pose goes before the previous animation, because it may hold a mix that
            // no single animation frame reproduces.
            if (c.tweenPose) {
                towardsCapturedPose(instance, c, out, w, e);
                w += c.prevWeight * e;
            } else if (c.prevAnimation > 0) {
                // Only the fields that differ are changed; bones, output and channel carry over
                // from the request above.
                r.animation = c.prevAnimation;
                r.frame = c.prevFrame;
                r.mirror = c.prevMirrored;
                r.variables = &c.prevVariables;
                // With an own share, out already holds the new pose and the old one is blended
                // into it. Without one, the old pose is written straight out, so that it is not
                // mixed with the cleared scratch pose.
                if (w > kLowFraction)
                    instance.tweenPoseToFrame(r, e);
                else
                    poser->getModelPoseFrame(instance, r);
                w += c.prevWeight * e;
            }
        }
        break;
    }
    case eChannelType_Difference: {
        if (c.animation > 0) {
            // A negative reference means the animation is its own reference: animation 7 with
            // reference frame 0 gives the change from frame 0 of animation 7 to the current frame.
            instance.computeFrameDifference(out, c.referenceAnimation < 0 ? c.animation : c.referenceAnimation,
                                            c.referenceFrame, c.animation, c.frame, &c.bones, c.mirrored,
                                            c.mirrored, &c.variables);
            w = c.weight * (1.0f - e);
        }
        if (e > kLowFraction) {
            if (c.tweenPose) {
                towardsCapturedPose(instance, c, out, w, e);
                w += c.prevWeight * e;
            } else if (c.prevAnimation > 0) {
                const int reference = c.prevReferenceAnimation < 0 ? c.prevAnimation : c.prevReferenceAnimation;
                if (w > kLowFraction) {
                    // The new difference already occupies out, so the old one needs a buffer of
                    // its own until the two are blended.
                    SPoseBone* s = (SPoseBone*)pushScratchMemory(poseBytes(boneCount));
                    instance.computeFrameDifference(s, reference, c.prevReferenceFrame, c.prevAnimation,
                                                    c.prevFrame, &c.bones, c.prevMirrored, c.prevMirrored,
                                                    &c.prevVariables);
                    ::tweenPoses(out, s, e, &c.bones);
                    popScratchMemory(poseBytes(boneCount));
                } else {
                    instance.computeFrameDifference(out, reference, c.prevReferenceFrame, c.prevAnimation,
                                                    c.prevFrame, &c.bones, c.prevMirrored, c.prevMirrored,
                                                    &c.prevVariables);
                }
                w += c.prevWeight * e;
            }
        }
        break;
    }
    case eChannelType_HeadLook:
    case eChannelType_EyeLook: {
        // A look-at does not play frames: it bends the pose the instance has at this point,
        // including what the channels before it in channelOrder have applied.
        instance.getPose(out);
        // A capture takes that pose without the look-at, at full weight. Returning here comes
        // before any scratch push, so there is nothing to pop.
        if (generatingPrevTweenPose)
            return 1.0f;
        const bool head = c.type == eChannelType_HeadLook;
        auto look = [&](SPoseBone* pose, const CAnimationVarContext* variables) {
            if (head)
                instance.applyHeadLookAt(pose, variables);
            else
                instance.applyEyeLookAt(pose, variables);
        };
        // The look at the previous target, blended under the new one.
        SPoseBone* before = nullptr;
        // The copy has to be taken before the new look changes out. The old look then starts from
        // the same untouched pose instead of bending one already turned.
        if (c.tween > kLowFraction && !c.tweenPose && c.prevAnimation > 0 && c.animation > 0) {
            before = (SPoseBone*)pushScratchMemory(poseBytes(boneCount));
            CDeformableModelInstance::copyPose(before, out, nullptr, boneCount);
        }
        // At e = 1 the new look has no share yet and is skipped. That leaves out untouched, so the
        // old look can be applied to it directly below.
        if (c.animation > 0 && e < 1.0f) {
            look(out, &c.variables);
            w = c.weight * (1.0f - e);
        }
        if (e > kLowFraction) {
            const float towards = head ? e : c.prevWeight * e;
            if (c.tweenPose) {
                towardsCapturedPose(instance, c, out, w, towards);
                w += c.prevWeight * e;
            } else if (c.prevAnimation > 0) {
                if (w > kLowFraction && before) {
                    look(before, &c.prevVariables);
                    instance.tweenPoses(out, before, towards, &c.bones);
                } else {
                    look(out, &c.prevVariables);
                }
                w += c.prevWeight * e;
            }
        }
        // Popped on the same condition it was pushed on, even if the old look did not need the
        // copy.
        if (before)
            popScratchMemory(poseBytes(boneCount));
        break;
    }
    }
    // Snapping lets a weight a hair under 1 replace the pose outright instead of blending.
    return snapWeight(w);
}

// Layers one channel on the pose the earlier channels left: differences are added to it, other
// types are blended over it.
void IDeformableModelPoser::applyChannelToModel(CDeformableModelInstance& instance, int ci)
{
    const CBlendChannel& c = instance.channel(ci);
    // The channel's pose starts cleared: an animation that writes nothing (a
    // blend node without components) poses the home pose, its bone origins
    // added once by the model, as an animation without a file does; never
    // what an earlier user of the scratch stack left there.
    CScratchPose scratch(instance.getBoneCount(), nullptr);
    SPoseBone* p = scratch.pose;
    if (!p)
        return;
    const float w = instance.getPoser()->getModelChannelPose(instance, p, ci);
    // A channel without bone blocks stands for the whole skeleton.
    const CBoneSet* bones = c.bones.blockCount > 0 ? &c.bones : &instance.getSkeletonPtr()->allBonesSet;
    SPoseBone* pose = instance.pose;
    if (c.type == eChannelType_Difference) {
        if (fabsf(w) > kLowFraction) {
            PROFILE_ENTER(gTagApplyDifferenceToPose);
            ::applyDifferenceToPose(pose, pose, p, w, bones);
            instance.invalidateMatrices(bones);
            PROFILE_EXIT(gTagApplyDifferenceToPose);
        }
    } else if (w > kLowFraction) {
        PROFILE_ENTER(gTagTweenPoses);
        // At full weight nothing of the earlier channels remains on these bones, so a copy
        // replaces the blend.
        if (w > kHighFraction)
            CDeformableModelInstance::copyPose(pose, p, bones, instance.getBoneCount());
        else
            ::tweenPoses(pose, p, w, bones);
        instance.invalidateMatrices(bones);
        PROFILE_EXIT(gTagTweenPoses);
    }
}

// ---- Posing ----------------------------------------------------------------------------------

void CDeformableModelInstance::setPoser(IDeformableModelPoser* p)
{
    // A null poser selects the default one, which lets the code here call poser without testing
    // it.
    poser = p ? p : gDefaultDeformableModelPoser;
}

// Rebuilds the pose from the home pose on each call, so nothing carries over from the last one.
// Channels go from low to high priority: a later one at weight 1 hides the earlier ones on its
// bones, and one at 0.25 leaves three quarters of them.
void CDeformableModelInstance::poseToAnimation()
{
    if (!skeleton || !pose)
        return;
    PROFILE_ENTER(gTagPoseToAnimation);
    invalidateMatrices(nullptr);
    poseToHome(nullptr);
    for (int i = 0; i < channelCount; i++) {
        const int ci = channelOrder[i];
        if (channels[ci].isActive())
            poser->applyChannelToModel(*this, ci);
    }
    PROFILE_EXIT(gTagPoseToAnimation);
}

// Takes the pose as an argument because the poser works on scratch poses, and the variables
// because the old and the new target are posed separately.
void CDeformableModelInstance::applyHeadLookAt(SPoseBone* p, const CAnimationVarContext* variables) const
{
    if (!gLookatPosing.head)
        return;
    PROFILE_ENTER(gTagPoseLookats);
    gLookatPosing.head(*this, p, variables);
    PROFILE_EXIT(gTagPoseLookats);
}

void CDeformableModelInstance::applyEyeLookAt(SPoseBone* p, const CAnimationVarContext* variables) const
{
    if (!gLookatPosing.eye)
        return;
    PROFILE_ENTER(gTagPoseLookats);
    gLookatPosing.eye(*this, p, variables);
    PROFILE_EXIT(gTagPoseLookats);
}

static void setTarget(CBlendChannel* channels, int ci, const SAnimationVarDef* const defs[3], const CVector& p)
{
    // A negative index means there is no such look-at channel, and the target is dropped.
    if (ci < 0)
        return;
    const float values[3] = { p.x, p.y, p.z };
    for (int k = 0; k < 3; k++)
        if (defs[k])
            channels[ci].variables.set(defs[k], SAnimationVarValue{ values[k] });
}

void CDeformableModelInstance::setLookatPosInModelSpace(const CVector& p)
{
    setTarget(channels, headLookChannel, headLookVars, p);
}

void CDeformableModelInstance::setLookatEyePosInModelSpace(const CVector& p)
{
    setTarget(channels, eyeLookChannel, eyeLookVars, p);
}

// ---- Time ------------------------------------------------------------------------------------

int CDeformableModelInstance::sumCanceledMovement(int animation, float from, float to, CVector* translation,
                                                  CQuat* rotation, bool mirrored,
                                                  const CAnimationVarContext* variables) const
{
    const CSkeletalAnimation* a = animationRecord(animation);
    // No animation means no movement: 0 tells the caller that neither translation nor rotation was
    // found.
    if (!a)
        return 0;
    return a->sumCanceledMovement(from, to, translation, rotation, mirrored,
                                  variables ? *variables : animationVariables, skeleton);
}

// Sets no movement and the identity rotation. advance only adds to these two, so the movement of
// several calls builds up until this is called.
void CDeformableModelInstance::zeroRootMotion()
{
    rootTranslation = CVector(0.0f, 0.0f, 0.0f);
    rootRotation = CQuat(1.0f, 0.0f, 0.0f, 0.0f);
}

void CDeformableModelInstance::addRootMotion(int ci, int animation, float from, float to, float weight,
                                             bool mirrored, const CAnimationVarContext* variables)
{
    // Only "Full Model" moves the body: the other channels play on parts.
    if (ci != 0)
        return;
    CVector t(0.0f, 0.0f, 0.0f);
    CQuat q(1.0f, 0.0f, 0.0f, 0.0f);
    // The result is a set of bits: 1 for a translation, 2 for a rotation. Each is added only if
    // its bit is set.
    const int got = sumCanceledMovement(animation, from, to, &t, &q, mirrored, variables);
    if (got & 1)
        rootTranslation = rootTranslation + t * weight;
    if (got & 2)
        rootRotation = rootRotation * q;
}

// Channels move on in the same order they are posed in, so their events reach the poser from low
// to high priority. Inactive channels keep their state.
void CDeformableModelInstance::advance(float dt)
{
    if (!skeleton)
        return;
    PROFILE_ENTER(gTagAdvance);
    for (int i = 0; i < channelCount; i++) {
        const int ci = channelOrder[i];
        if (channels[ci].isActive())
            advanceChannel(ci, dt);
    }
    PROFILE_EXIT(gTagAdvance);
}

// Spends the time in passes, each running to the nearest of three points: the end of the time, the
// next event or the end of the animation. What is left goes to the next pass, which reads the
// channel afresh, since an event or a follow-on may have changed its animation.
void CDeformableModelInstance::advanceChannel(int ci, float dt)
{
    CBlendChannel& c = channels[ci];
    // Scaled seconds, not frames, so the rest can carry over to an animation with another frame
    // rate. A speed of 0 or below gives no pass at all, and then the tween stands still as well.
    float remaining = dt * c.speed;
    for (int pass = 0; pass < kMaxPasses && remaining > kMinRemaining; pass++) {
        if (c.type == eChannelType_HeadLook || c.type == eChannelType_EyeLook) {
            // The look-at tweens by the frame's own time; its frame stays.
            if (c.tween > 0.0f) {
                c.tween -= dt * c.tweenRate;
                if (c.tween < 0.0f)
                    c.endTween();
            }
            return;
        }
        const CSkeletalAnimation* a = animationRecord(c.animation);
        if (!a)
            return;
        const float fps = framesPerSecond(a, c.variables, skeleton);
        // Also turns away a rate that is not a number. The divisions by fps below depend on this.
        if (!(fps > 0.0f))
            return;
        float step = remaining * fps;
        float last = (float)a->frameCount - 1.0f;
        // The animation ends early by its out-tween, leaving its last frames for the blend into
        // the follow-on. With 31 frames, 30 frames per second and 0.2 seconds, the end moves from
        // frame 30 to 24. A frozen channel keeps the full length.
        if (!(c.flags & CBlendChannel::kFlagFreezeFrame))
            last -= a->outTweenTime * fps;
        if (last < 0.0f)
            last = 0.0f;
        float toEnd = last - c.frame;
        if (toEnd < 0.0f)
            toEnd = 0.0f;
        // Cuts the step at the end so that the rest can go to a loop or follow-on: with 10 frames
        // left, a step of 15 becomes 10. A held animation has nowhere to spend a rest.
        if (c.endAction != CAnimInfo::kEndHold && step > toEnd)
            step = toEnd;
        const float tweenTime = step / fps;
        const SAnimationEvent* pending = nullptr;
        // Stops exactly on the event if the step reaches it: from frame 10 with a step of 4, an
        // event at 12 cuts the step to 2. The others wait for later passes, so they fire in order.
        if (c.nextEvent < a->eventCount && (float)a->events[c.nextEvent].frame - c.frame <= step) {
            pending = &a->events[c.nextEvent];
            step = (float)pending->frame - c.frame;
        }
        const float stepTime = step / fps;
        // Taken before the tween moves on, so the movement of this pass is weighted by the share
        // at its start.
        const float e = tweenInterpFunctionOverride(c.tween, (int)c.flags);

        if (c.tween > 0.0f) {
            c.tween -= tweenTime * c.tweenRate;
            if (c.tween <= 0.0f) {
                c.endTween();
            } else if (const CSkeletalAnimation* b = animationRecord(c.prevAnimation)) {
                // The old animation keeps playing while it fades out, at its own rate and with its
                // own variables, and its movement counts by its share.
                const float prevFps = framesPerSecond(b, c.prevVariables, skeleton);
                const float moved = c.prevFrame + tweenTime * prevFps;
                const float lastB = (float)b->frameCount - 1.0f;
                const float rootWeight = c.prevWeight * e;
                if (moved >= lastB) {
                    if (c.prevFrame < lastB)
                        addRootMotion(ci, c.prevAnimation, c.prevFrame, lastB, rootWeight, c.prevMirrored,
                                      &c.prevVariables);
                    if (c.prevEndAction == CAnimInfo::kEndLoop) {
                        // Keeps the part beyond the end: with the last frame at 30, reaching 33
                        // gives 1.1 lengths, so the frame becomes 3. For a one-frame animation the
                        // quotient is not used and the frame is 0.
                        const float wraps = moved / lastB;
                        c.prevFrame = lastB > 0.0f ? (wraps - floorf(wraps)) * lastB : 0.0f;
                        addRootMotion(ci, c.prevAnimation, 0.0f, c.prevFrame, rootWeight, c.prevMirrored,
                                      &c.prevVariables);
                    } else {
                        c.prevFrame = lastB;
                    }
                } else {
                    addRootMotion(ci, c.prevAnimation, c.prevFrame, moved, rootWeight, c.prevMirrored,
                                  &c.prevVariables);
                    c.prevFrame = moved;
                }
            }
        }

        // Comes after the tween, so a frozen channel still finishes blending in while its own
        // frame stays put and its events do not fire.
        if (c.flags & CBlendChannel::kFlagFreezeFrame)
            return;
        // The counterpart of the old animation's share, so the movement passes from one to the
        // other in step with the pose.
        const float ownWeight = c.weight * (1.0f - e);
        if (pending) {
            // The step went through frames and back, so rounding may put it slightly above the
            // time left; the rest must not go below 0.
            remaining = stepTime < remaining ? remaining - stepTime : 0.0f;
            addRootMotion(ci, c.animation, c.frame, (float)pending->frame, ownWeight, c.mirrored, &c.variables);
            // The frame and the event index are final before the handler runs. A handler that
            // starts an animation on this channel sets both anew, and changing them afterwards
            // would spoil its start.
            c.frame = (float)pending->frame;
            c.nextEvent++;
            poser->animationEventHandler(pending);
            continue;
        }
        // The time ran out before the end. A step that exactly reaches the end goes on below, so
        // the end action happens now and not in the next call.
        if (toEnd > step) {
            addRootMotion(ci, c.animation, c.frame, c.frame + step, ownWeight, c.mirrored, &c.variables);
            c.frame += step;
            return;
        }
        addRootMotion(ci, c.animation, c.frame, last, ownWeight, c.mirrored, &c.variables);
        c.frame = last;
        remaining -= stepTime;
        if (c.endAction == CAnimInfo::kEndLoop) {
            c.frame = 0.0f;
            // Events are due again from frame 0, including one on frame 0 itself. The time left is
            // played in the next pass.
            c.nextEvent = firstEventAtOrAfter(c.animation, 0.0f);
            continue;
        }
        // A follow-on that names no animation of the skeleton is a data
        // error: the channel holds its last frame instead.
        if (c.endAction == CAnimInfo::kEndHold || !animationRecord(c.endAction))
            return;
        CAnimInfo next;
        next.animation = c.endAction;
        next.startFrame = a->followOnStartFrame;
        // The follow-on blends in over the same out-tween that shortened this animation above.
        next.tweenTime = a->outTweenTime;
        next.mirrorMode = a->followOnMirrorMode;
        next.channel = ci;
        // The poser hears of the change while the channel still holds the old animation.
        poser->onAnimationChange(next);
        // There is no return here: the next pass plays the time left in the follow-on, so a change
        // in mid-frame loses none of it.
        _setAnimation(next);
    }
}
