// The animated instance of a skinned (deformable) model, known here by the
// model's name; model and skeleton are bound when the instance is set up.
// Until the skeletal system loads skeletons, an instance keeps the state of
// its animation channels (which animation plays, from which frame) without
// poses: an animation's length is then 0 and the model has no parts.
#pragma once

#include "core/math/box3d.h"
#include "core/text/woxstring.h"

class CStrList;
class CXForm;
enum EMipDemand : int;

// An animation request.
struct CAnimInfo {
    enum {
        eEndOwn = -1,     // the animation's own end mode
        eEndStop = -2,    // stop on the last frame
        eEndLoop = -3,
    };
    s32 animation = -1;
    s32 endMode = eEndOwn;
    float startFrame = 0.0f;
    float blend = -1.0f;   // -1 the default transition, 0 none
    s32 channel = 0;
};

class CDeformableModelInstance {
public:
    enum { kChannels = 4 };

    // Copies the name, releases the model and skeleton held and marks the
    // matrices for rebuilding.
    void setModelName(const char* name);
    const char* getModelName() const { return modelName; }
    bool matricesNeedRebuild() const { return rebuildMatrices; }
    // The tag's transform in the model's body frame; false when the model
    // has no such tag (always while no model is bound).
    bool getTagToBodyMatrix(const char* tag, CXForm* out, float* scale, int lod) const { return false; }

    // Binds the named model; false with the reason for an instance without
    // a model name.
    bool cache(String& error, CStrList& warnings, bool);
    // Starts the animation on the channel from the frame; blend -1 is the
    // default transition, 0 none. A channel outside 0-3 changes nothing.
    void setAnimation(int animation, float startFrame, float blend, int channel);
    void setAnimation(const CAnimInfo& info);
    // The channel's animation (-1 none) and frame.
    int getCurrentAnimation(int channel) const;
    float getCurrentFrame(int channel) const;
    int getEndMode(int channel) const;
    // The channel's animation length, (frames - 1) / frames per second; 0
    // while no skeleton is bound.
    float getCurrentAnimationLength(int channel) const;
    int getAnimationCount() const { return 0; }
    // Advances every channel by dt seconds.
    void advance(float dt);
    void poseToAnimation() {}
    // The accumulated root motion back to none.
    void zeroRootMotion() {}
    // A box that holds the posed model; a standing figure's until models bind.
    CBoundingBox3D getGoodBoundingBox() const;
    int getPartCount() const { return 0; }
    const char* getPartName(int) const { return ""; }
    void setPartStatus(int, bool) {}
    void prepareRender(bool) {}
    void setMipDemand(EMipDemand) {}
    int getMemoryUsage() const { return (int)sizeof *this; }

private:
    struct SChannel {
        s32 animation = -1;
        s32 endMode = CAnimInfo::eEndOwn;
        float frame = 0.0f;
    };

    DynamicString modelName;
    bool rebuildMatrices = true;
    SChannel channels[kChannels];
};
