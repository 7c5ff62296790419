// Skinned (deformable) models and their animated instances. An instance is
// known by its model's name; the model and its skeleton are bound when the
// instance is set up. What stands here beyond the name is what recorded
// poses need: the model with its skeleton, and a pose of every bone (its
// origin and orientation in the model's body space) that can be put back
// to the skeleton's home pose; and the state of its animation channels
// (which animation plays, from which frame) without poses: until the
// skeletal system loads skeletons an animation's length is 0 and the model
// has no parts.
#pragma once

#include "core/containers/woxarray.h"
#include "core/math/box3d.h"
#include "core/math/quat.h"
#include "core/math/vector.h"
#include "core/text/woxstring.h"

class CBoneSet;
class CSkeleton;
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

class CDeformableModel {
public:
    explicit CDeformableModel(const char* name = "", CSkeleton* skeleton = nullptr)
        : name(name), skeleton(skeleton)
    {
    }

    const char* getName() const { return name; }
    CSkeleton* getSkeletonPtr() const { return skeleton; }

private:
    DynamicString name;
    CSkeleton* skeleton;   // not owned
};

class CDeformableModelInstance {
public:
    enum { kChannels = 4 };

    struct SBonePose {
        CVector origin;    // in the model's body space
        CQuat orient;
    };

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

    // Binds the model (not owned); the bones start in the home pose.
    void setModel(CDeformableModel* model);
    CDeformableModel* getModelPtr() const { return model; }
    CSkeleton* getSkeletonPtr() const;
    // Every bone (set null) back to the home pose: origin zero, no turn.
    void poseToHome(const CBoneSet* bones);
    // A bone outside the skeleton is ignored.
    void setBoneOrgInBodySpace(int bone, const CVector& origin);
    void setBoneOrientInBodySpace(int bone, const CQuat& orient);
    int getPosedBoneCount() const { return bones.n(); }
    const SBonePose& getBonePose(int bone) const { return bones[bone]; }

private:
    struct SChannel {
        s32 animation = -1;
        s32 endMode = CAnimInfo::eEndOwn;
        float frame = 0.0f;
    };

    DynamicString modelName;
    bool rebuildMatrices = true;
    SChannel channels[kChannels];

    CDeformableModel* model = nullptr;
    Array<SBonePose> bones;
};
