// The posing interface: an object that poses a skinned model implements it,
// and the model instance asks it for each channel's pose and tells it of
// animation events and changes.
#pragma once

class CDeformableModelInstance;
struct SAnimationEvent;

class IDeformableModelPoser {
public:
    virtual ~IDeformableModelPoser() {}
    // The frame of the model's pose; the instance's own by default.
    virtual float getModelPoseFrame(CDeformableModelInstance* instance) { return 0.0f; }
    virtual void applyChannelToModel(CDeformableModelInstance* instance, int channel) {}
    virtual void getModelChannelPose(CDeformableModelInstance* instance, int channel) {}
    virtual void animationEventHandler(CDeformableModelInstance* instance, const SAnimationEvent* event) {}
    virtual void onAnimationChange(CDeformableModelInstance* instance, int channel) {}
};

// The poser of an instance that has none of its own: it keeps the last
// animation event it was handed, which its owner reads after an advance and
// clears.
class CDefaultDeformableModelPoser : public IDeformableModelPoser {
public:
    void animationEventHandler(CDeformableModelInstance* instance, const SAnimationEvent* event) override
    {
        lastEvent = event;
    }

    const SAnimationEvent* lastEvent = nullptr;
};

extern CDefaultDeformableModelPoser theDefaultDeformableModelPoser;
