// The animated instance of a skinned (deformable) model, known by the
// model's name: cache loads "skeletal\<name>.bfm" through the model cache
// (the model binds its skeleton) and holds one reference until the name
// changes or the instance goes; setModel binds a caller's model instead.
// Channel 0 plays one of the skeleton's animations: advance moves its frame
// and fires the animation's events at the poser. Recorded poses set a pose
// of every bone (its origin and orientation in the model's body space) that
// can be put back to the skeleton's home pose.
//
// Seam: the channels do not pose the bones yet (poseToAnimation, the tag
// transforms and drawing arrive with the instances' own pose and matrix
// cache); the channel's animation, frame and events are what the ruvu
// actors read.
#pragma once

#include "animation/dfm_model.h"
#include "core/containers/woxarray.h"
#include "core/math/box3d.h"

#include "core/math/quat.h"
#include "core/math/vector.h"
#include "core/text/woxstring.h"

class CBoneSet;
class CSkeleton;
class CSkeletalAnimation;
class CStrList;
class CXForm;
class IDeformableModelPoser;
enum EMipDemand : int;

// An animation request.
struct CAnimInfo {
    enum {
        kEndOwn = -1,     // the animation's own ending (it holds its last frame)
        kEndStop = -2,    // stop on the last frame
        kEndLoop = -3,
    };
    int animation = -1;
    int endMode = kEndOwn;
};

class CDeformableModelInstance {
public:
    enum { kChannels = 1 };

    struct SBonePose {
        CVector origin;    // in the model's body space
        CQuat orient;
    };

    CDeformableModelInstance() = default;
    ~CDeformableModelInstance();
    // Copies the name, releases the model and skeleton held and marks the
    // matrices for rebuilding.
    void setModelName(const char* name);
    const char* getModelName() const { return modelName; }
    bool matricesNeedRebuild() const { return rebuildMatrices; }
    // Binds the model of the name from the model cache, loading it when it
    // is not cached, with one reference; false with "Can't load %s" and the
    // reason when it cannot be loaded.
    bool cache(String& error, CStrList& warnings, bool log);
    // Binds the caller's model (no reference is taken); the bones start in
    // the home pose.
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

    // Starts an animation on a channel at a frame; blend -1.0 the default
    // transition, 0.0 none. An index the skeleton lacks is ignored.
    void setAnimation(int animation, float startFrame, float blend, int channel);
    // Starts the request's animation from frame 0 with its end mode.
    void setAnimation(const CAnimInfo& info);
    int getCurrentAnimation(int channel) const { return channel == 0 ? current : -1; }
    float getCurrentFrame(int channel) const { return channel == 0 ? frame : 0.0f; }
    const CSkeletalAnimation* getCurrentAnimationPtr(int channel) const;
    // The channel's animation length in seconds; 0 while none plays.
    float getCurrentAnimationLength(int channel) const;
    // Moves channel 0 on by dt seconds and fires the events passed at the
    // poser (the default poser when none is set).
    void advance(float dt);
    void poseToAnimation() {}
    // The accumulated root motion back to none.
    void zeroRootMotion();
    void setPoser(IDeformableModelPoser* p) { poser = p; }

    int getPartCount() const;
    const char* getPartName(int part) const;
    void setPartStatus(int part, bool on);
    bool getPartStatus(int part) const;

    // A box that holds the posed model: a standing figure's while the
    // animations do not pose the bones.
    CBoundingBox3D getGoodBoundingBox() const;
    void prepareRender(bool) {}
    void setMipDemand(EMipDemand) {}
    int getMemoryUsage() const { return (int)sizeof *this + bones.n() * (int)sizeof(SBonePose); }

    // The tag's transform in the model's body frame; false when the model
    // has no such tag (always while no model is bound).
    bool getTagToBodyMatrix(const char* tag, CXForm* out, float* scale, int lod) const { return false; }

    // The root motion the animations accumulated since it was last zeroed.
    CVector rootTranslation{ 0.0f, 0.0f, 0.0f };
    CQuat rootRotation{ 1.0f, 0.0f, 0.0f, 0.0f };

private:
    CDeformableModelInstance(const CDeformableModelInstance&) = delete;
    CDeformableModelInstance& operator=(const CDeformableModelInstance&) = delete;
    // Lets go of the model's reference when the cache gave it.
    void releaseModel();

    DynamicString modelName;
    bool rebuildMatrices = true;
    CDeformableModel* model = nullptr;
    bool modelFromCache = false;
    IDeformableModelPoser* poser = nullptr;
    int current = -1;
    float frame = 0.0f;
    bool stillFired = false;   // a one-frame animation fired its events
    int endMode = CAnimInfo::kEndOwn;
    u8 partsOff[(CDeformableModel::kMaxParts + 7) / 8] = {};   // bit n: part n switched off
    Array<SBonePose> bones;
};
