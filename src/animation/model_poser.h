// The posing interface of a model instance: the instance asks its poser for
// each channel's pose and applies it, tells it of the animation events
// reached while advancing, and lets it change an automatic follow-on
// request. Every operation has the default behaviour, so an owner (a
// character) overrides only what it poses differently; everything else uses
// theDefaultDeformableModelPoser.
#pragma once

class CDeformableModelInstance;
struct CAnimInfo;
struct SAnimationEvent;
struct SGetPoseInfo;
struct SPoseBone;

class IDeformableModelPoser {
public:
    virtual ~IDeformableModelPoser() {}
    // One frame of an animation into the request's pose: the model's own.
    virtual void getModelPoseFrame(const CDeformableModelInstance& instance, const SGetPoseInfo& info);
    // Blends (or, for a difference channel, adds) the channel's pose into
    // the instance's pose by the weight getModelChannelPose answers.
    virtual void applyChannelToModel(CDeformableModelInstance& instance, int channel);
    // The channel's pose (its animation, the tween from what it played
    // before, or the look-at) and its weight, 0 when it is idle.
    virtual float getModelChannelPose(const CDeformableModelInstance& instance, SPoseBone* out, int channel);
    // Records the event in the default poser's slot, whichever poser it is
    // called on.
    virtual void animationEventHandler(const SAnimationEvent* event);
    // A follow-on animation is about to start; the request may be changed.
    virtual void onAnimationChange(CAnimInfo& info) {}
};

// The default poser: the default operations and the slot of the last
// animation event, which a user of the default poser reads and clears after
// advancing its instance.
class CDefaultDeformableModelPoser : public IDeformableModelPoser {
public:
    const SAnimationEvent* lastEvent = nullptr;
};

extern CDefaultDeformableModelPoser theDefaultDeformableModelPoser;
extern CDefaultDeformableModelPoser* gDefaultDeformableModelPoser;
