// The channels of a model instance: adding and clearing them, starting an
// animation on one, capturing the pose a tween starts from, the pose
// blending helpers and the range queries.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "animation/blend_channel.h"
#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "animation/model_poser.h"
#include "animation/scratch_pose.h"
#include "animation/skeleton.h"
#include "core/memory/debug_print.h"
#include "core/memory/profile.h"

// One fixed pool of captured poses serves the blend channels. A channel takes a slot in
// generatePrevTweenPose and must give it back through releaseTweenPose, or later captures find the
// pool full.
StaticHeap<SBones, kTweenPoseSlots> myTweenPoseHeap;
Heap<SBones>* gTweenPoseHeap = &myTweenPoseHeap;
// Set only around the capture in generatePrevTweenPose. The poser reads it to leave the look-at
// out of a captured pose.
s32 generatingPrevTweenPose = 0;

static ProfileTag gTagTweenPoseToFrame("CDeformableModelInstance_tweenPoseToFrame");

namespace {

// Blend shares up to the low limit count as nothing and shares above the high one as the whole, so
// near-end blends become a plain skip or an exact copy.
const float kLowFraction = 0.001f;
const float kHighFraction = 0.999f;

} // namespace

// ---- CBlendChannel ---------------------------------------------------------------------------

CBlendChannel::CBlendChannel()
{
    name[0] = 0;
}

// The captured pose lives in the shared pool, not in the channel, so it has to be returned by
// hand.
CBlendChannel::~CBlendChannel()
{
    releaseTweenPose();
}

// Clearing the pointer makes repeated calls harmless, which matters because endTween, resetPlay
// and the destructor all end up here.
void CBlendChannel::releaseTweenPose()
{
    if (tweenPose) {
        gTweenPoseHeap->remove(tweenPose);
        tweenPose = nullptr;
    }
}

void CBlendChannel::resetPlay()
{
    nextEvent = 0;
    animation = 0;
    frame = 0.0f;
    mirrored = false;
    referenceAnimation = -1;
    referenceFrame = 0.0f;
    weight = 1.0f;
    flags = 0;
    speed = 1.0f;
    endAction = -1;
    endTween();
}

// An animation of -1 fails both the poser's "greater than 0" test and animationRecord, so after
// this there is nothing to blend from.
void CBlendChannel::resetPrevious()
{
    prevAnimation = -1;
    prevFrame = -1.0f;
    prevMirrored = false;
    prevReferenceAnimation = -1;
    prevReferenceFrame = 0.0f;
    prevWeight = 1.0f;
    prevFlags = 0;
    prevSpeed = 1.0f;
    prevEndAction = -1;
}

// Ends a tween whether it ran out, was cut off or never began. The pose slot, the tween share and
// the previous state go together: a leftover previous animation or captured pose would otherwise
// be there for the next tween to pick up.
void CBlendChannel::endTween()
{
    releaseTweenPose();
    tween = 0.0f;
    tweenRate = 0.0f;
    resetPrevious();
}

// ---- Adding and clearing ---------------------------------------------------------------------

static bool channelNamed(const CBlendChannel* channels, int count, const char* name)
{
    for (int i = 0; i < count; i++)
        if (strcasecmp(channels[i].name, name) == 0)
            return true;
    return false;
}

// Returns the new channel's slot, or -1 when the slots are used up or a look-at of that kind
// exists. Slots are handed out in order and stay fixed; only channelOrder is sorted, so a caller
// can keep the returned index.
int CDeformableModelInstance::addChannel(float priority, int bone, const char* name, EChannelType type)
{
    if (channelCount >= kChannels)
        return -1;
    // One look-at channel of each kind: the look-at finds it by its name.
    if (type == eChannelType_HeadLook && channelNamed(channels, channelCount, "HeadLook"))
        return -1;
    if (type == eChannelType_EyeLook && channelNamed(channels, channelCount, "EyeLook"))
        return -1;
    const int slot = channelCount;
    // Finds the place after the channels of lower or equal priority, so equals keep the order they
    // were added in. With priorities 0 and 10 present, a new 5 gets place 1 and the 10 moves up to
    // place 2.
    int place = 0;
    while (place < channelCount && channels[channelOrder[place]].priority <= priority)
        place++;
    for (int i = channelCount; i > place; i--)
        channelOrder[i] = channelOrder[i - 1];
    channelOrder[place] = (s8)slot;

    CBlendChannel& c = channels[slot];
    c.resetPlay();
    c.priority = priority;
    c.bones.reset(skeleton, bone);
    // Variables the channel has no entry for have the instance's set as parent; the channel starts
    // with no entries of its own, for the present and the previous animation alike.
    c.variables.parent = &animationVariables;
    c.variables.entryCount = 0;
    c.prevVariables.parent = &animationVariables;
    c.prevVariables.entryCount = 0;
    snprintf(c.name, sizeof c.name, "%s", name ? name : "");
    c.type = type;
    channelCount++;
    return slot;
}

// Without "all" the loop starts at 1 and leaves channel 0 playing. The channels stay registered:
// name, priority, bones and place in the order are kept, and only the playback position and the
// tween are reset.
void CDeformableModelInstance::clearChannels(bool all)
{
    for (int i = all ? 0 : 1; i < channelCount; i++) {
        CBlendChannel& c = channels[i];
        c.nextEvent = 0;
        c.animation = 0;
        c.frame = 0.0f;
        c.mirrored = false;
        c.endTween();
    }
}

// ---- Starting an animation -------------------------------------------------------------------

const CSkeletalAnimation* CDeformableModelInstance::animationRecord(int animation) const
{
    if (!skeleton || animation < 0 || animation >= skeleton->getAnimationCount())
        return nullptr;
    return skeleton->animation(animation);
}

// Gives the index of the first event still due. With events at frames 0, 5 and 12, a start at 5
// gives index 1, so the event on the start frame itself still fires; past the last event it gives
// eventCount. The scan relies on events being sorted by frame.
int CDeformableModelInstance::firstEventAtOrAfter(int animation, float frame) const
{
    const CSkeletalAnimation* a = animationRecord(animation);
    if (!a)
        return 0;
    int i = 0;
    while (i < a->eventCount && (float)a->events[i].frame < frame)
        i++;
    return i;
}

void CDeformableModelInstance::setAnimation(int animation, float startFrame, float tweenTime, int channel)
{
    CAnimInfo info;
    info.animation = animation;
    info.startFrame = startFrame;
    info.tweenTime = tweenTime;
    info.channel = channel;
    _setAnimation(info);
}

void CDeformableModelInstance::setAnimation(const CAnimInfo& info)
{
    _setAnimation(info);
}

// Both setAnimation forms and the follow-on in advanceChannel come through here. The old state
// must be captured and copied to the prev fields before the new one overwrites the channel.
void CDeformableModelInstance::_setAnimation(const CAnimInfo& info)
{
    // Data and scripts reach here: an index the skeleton or the channel
    // slots do not have would be read past their ends.
    const CSkeletalAnimation* a = animationRecord(info.animation);
    if (!a || info.channel < 0 || info.channel >= kChannels) {
        debugPrintf("setAnimation refused for model %s: animation %d, channel %d\n", modelName, (int)info.animation,
                    (int)info.channel);
        return;
    }
    const int ci = info.channel;
    CBlendChannel& c = channels[ci];
    float startFrame = info.startFrame;
    // A 30-frame animation has frames 0 to 29: a start at 29 is kept, one at 29.5 is reported and
    // replaced by 0.
    if (startFrame > (float)a->frameCount - 1.0f) {
        debugPrintf("Bad frame number %f, set for animation %s in model %s\n", startFrame, (const char*)a->name,
                    modelName);
        // Still names the old animation, since the channel is not changed until further down.
        debugPrintf("Current Animation '%s'\n", getCurrentAnimationName(ci));
        startFrame = 0.0f;
    }
    const int endAction = info.endAction == CAnimInfo::kEndOwn ? a->followOnAnimation : info.endAction;
    // A negative time asks for the animation's own default. Exactly zero is a real request and
    // switches without a tween.
    const float tweenTime = info.tweenTime < 0.0f ? a->defaultTweenTime : info.tweenTime;
    if (tweenTime > 0.0f) {
        // Has to run before the copies below: it poses the channel from its current and previous
        // state, and on success it stores the captured pose's weight in c.weight, which then
        // becomes prevWeight.
        generatePrevTweenPose(ci, info.prevPoseFlag);
        c.prevAnimation = c.animation;
        c.prevFrame = c.frame;
        c.prevMirrored = c.mirrored;
        c.prevReferenceAnimation = c.referenceAnimation;
        c.prevReferenceFrame = c.referenceFrame;
        c.prevWeight = c.weight;
        c.prevFlags = c.flags;
        c.prevSpeed = c.speed;
        c.prevEndAction = c.endAction;
        c.prevVariables = c.variables;
        // The tween is the share of the old pose and falls from 1 to 0. A tween time of 0.25
        // seconds gives a rate of 4 per second.
        c.tween = 1.0f;
        c.tweenRate = 1.0f / tweenTime;
    } else {
        c.endTween();
    }
    c.animation = info.animation;
    c.frame = startFrame;
    c.referenceAnimation = info.referenceAnimation;
    c.referenceFrame = info.referenceFrame;
    c.weight = info.weight;
    c.speed = info.speed;
    c.endAction = endAction;
    c.flags = a->flags & ~info.clearedFlags;
    // Mode 1 flips, 2 and 3 force, and other values keep prevMirrored. That field has been settled
    // just above: copied from the channel for a tween, or reset to false by endTween.
    switch (info.mirrorMode) {
    case 1:
        c.mirrored = !c.prevMirrored;
        break;
    case 2:
        c.mirrored = true;
        break;
    case 3:
        c.mirrored = false;
        break;
    default:
        c.mirrored = c.prevMirrored;
        break;
    }
    // Events before the start frame are passed over, not fired late.
    c.nextEvent = firstEventAtOrAfter(info.animation, startFrame);
}

// Freezes what the channel shows now, so that a tween interrupted halfway can go on from the
// blended pose rather than from a single animation's frame. Without a capture, the new tween
// blends from the previous animation's frames instead.
void CDeformableModelInstance::generatePrevTweenPose(int ci, EPrevTweenPoseFlag flag)
{
    CBlendChannel& c = channels[ci];
    if (flag == ePrevTweenPoseFlag_Never || (flag == ePrevTweenPoseFlag_IfTweening && !(c.tween > 0.0f)))
        return;
    // A channel that already holds a slot reuses it, so a full pool only stops channels without
    // one.
    if (!c.tweenPose && gTweenPoseHeap->isFull()) {
        if (flag == ePrevTweenPoseFlag_Force)
            debugPrintf("ePrevTweenPoseFlag_Force request denied for '%s': gTweenPoseHeap is full\n", modelName);
        return;
    }
    // A channel whose animation writes nothing captures the home pose.
    CScratchPose scratch(boneCount, nullptr);
    if (!scratch.pose)
        return;
    generatingPrevTweenPose = 1;
    // Posed into scratch memory because the poser may be reading the channel's existing captured
    // pose, which the copy below overwrites.
    const float w = poser->getModelChannelPose(*this, scratch.pose, ci);
    generatingPrevTweenPose = 0;
    if (w > 0.0f) {
        if (!c.tweenPose)
            c.tweenPose = gTweenPoseHeap->add();
        // Only the channel's own bones are copied unless it covers the whole skeleton.
        copyPose(c.tweenPose->bones, scratch.pose, c.bones.isAllBones() ? nullptr : &c.bones, boneCount);
        c.weight = w;
    }
}

// ---- Current animation -----------------------------------------------------------------------

int CDeformableModelInstance::getCurrentAnimation(int ci) const
{
    return skeleton && ci >= 0 && ci < kChannels ? channels[ci].animation : -1;
}

float CDeformableModelInstance::getCurrentFrame(int ci) const
{
    return ci >= 0 && ci < kChannels ? channels[ci].frame : 0.0f;
}

const CSkeletalAnimation* CDeformableModelInstance::getCurrentAnimationPtr(int ci) const
{
    return ci >= 0 && ci < kChannels ? animationRecord(channels[ci].animation) : nullptr;
}

const char* CDeformableModelInstance::getCurrentAnimationName(int ci) const
{
    const CSkeletalAnimation* a = getCurrentAnimationPtr(ci);
    return a ? (const char*)a->name : "";
}

// Animation 0 counts as nothing playing, as it does in the poser, so its length is reported as 0.
float CDeformableModelInstance::getCurrentAnimationLength(int ci) const
{
    const CSkeletalAnimation* a = getCurrentAnimationPtr(ci);
    return a && channels[ci].animation > 0 ? a->getLengthInSeconds() : 0.0f;
}

// ---- Ranges ----------------------------------------------------------------------------------

const SAnimationRange* CDeformableModelInstance::isInRange(int animation, float frame, int rangeId) const
{
    const CSkeletalAnimation* a = animationRecord(animation);
    if (!a)
        return nullptr;
    for (int i = 0; i < a->rangeCount; i++) {
        const SAnimationRange& r = a->ranges[i];
        if (r.rangeIndex == rangeId && r.start <= frame && r.end >= frame)
            return &r;
    }
    return nullptr;
}

const SAnimationRange* CDeformableModelInstance::isInRange(int rangeId, int ci) const
{
    if (ci < -1 || ci >= kChannels)
        return nullptr;
    // A channel of -1 searches the slots from the highest down to 0, so a later-added channel
    // answers before channel 0. This goes by slot, not by priority.
    const int first = ci < 0 ? kChannels - 1 : ci;
    const int last = ci < 0 ? 0 : ci;
    for (int i = first; i >= last; i--)
        if (const SAnimationRange* r = isInRange(channels[i].animation, channels[i].frame, rangeId))
            return r;
    return nullptr;
}

const SAnimationRange* CDeformableModelInstance::isInRange(const char* rangeName, int ci) const
{
    const int id = skeleton ? skeleton->findRangeByName(rangeName, nullptr) : -1;
    return id < 0 ? nullptr : isInRange(id, ci);
}

// ---- Pose blending ---------------------------------------------------------------------------

void CDeformableModelInstance::tweenPoses(SPoseBone* destination, const SPoseBone* source, float t,
                                          const CBoneSet* bones) const
{
    // Blends in place: destination is both the starting pose and the result. At 0.0005 it is left
    // alone, at 0.9995 it becomes an exact copy.
    if (t <= kLowFraction)
        return;
    if (t > kHighFraction) {
        copyPose(destination, source, bones, boneCount);
        return;
    }
    ::tweenPoses(destination, source, t, bones ? bones : &skeleton->allBonesSet);
}

void CDeformableModelInstance::tweenToPose(const SPoseBone* target, float t, const CBoneSet* bones)
{
    if (!skeleton || t <= kLowFraction)
        return;
    tweenPoses(pose, target, t, bones);
    // The instance's pose has changed, so the matrices of these bones no longer match it.
    invalidateMatrices(bones);
}

// info.pose holds the pose to start from and also receives the result, so the frame is normally
// sampled elsewhere first.
void CDeformableModelInstance::tweenPoseToFrame(const SGetPoseInfo& info, float t) const
{
    if (t <= kLowFraction)
        return;
    PROFILE_ENTER(gTagTweenPoseToFrame);
    SGetPoseInfo request = info;
    if (!request.variables)
        request.variables = &animationVariables;
    if (!request.boneSet)
        request.boneSet = &skeleton->allBonesSet;
    // With the full share nothing of the old pose survives, so the frame goes straight into
    // info.pose and needs no scratch pose.
    if (t > kHighFraction) {
        poser->getModelPoseFrame(*this, request);
    } else {
        CScratchPose scratch(boneCount, nullptr);
        if (!scratch.pose) {
            // The early return needs its own exit to keep the profile calls paired.
            PROFILE_EXIT(gTagTweenPoseToFrame);
            return;
        }
        request.pose = scratch.pose;
        poser->getModelPoseFrame(*this, request);
        ::tweenPoses(info.pose, scratch.pose, t, request.boneSet);
    }
    PROFILE_EXIT(gTagTweenPoseToFrame);
}

// Goes to the model directly and so bypasses a poser that replaces getModelPoseFrame.
void CDeformableModelInstance::getPoseFrameRaw(const SGetPoseInfo& info) const
{
    model->getPoseFrame(info);
}

void CDeformableModelInstance::computeFrameDifference(SPoseBone* out, int animationA, float frameA, int animationB,
                                                      float frameB, const CBoneSet* bones, bool mirrorA,
                                                      bool mirrorB, const CAnimationVarContext* variables) const
{
    // Both start alike: bones neither frame writes make no difference.
    CScratchPose a(boneCount, nullptr);
    CScratchPose b(boneCount, nullptr);
    if (!a.pose || !b.pose)
        return;
    SGetPoseInfo info;
    // The same request is filled twice; channel, bones and variables stay as set here for both
    // frames. The frames come from the model, not through the poser.
    info.channel = -1;
    info.boneSet = bones;
    info.variables = variables;
    info.animation = animationA;
    info.frame = frameA;
    info.mirror = mirrorA;
    info.pose = a.pose;
    model->getPoseFrame(info);
    info.animation = animationB;
    info.frame = frameB;
    info.mirror = mirrorB;
    info.pose = b.pose;
    model->getPoseFrame(info);
    computePoseDifference(out, a.pose, b.pose, bones ? bones : &skeleton->allBonesSet);
}
