// Skinned (deformable) models and their animated instances. An instance is
// known by its model's name; the model and its skeleton are bound when the
// instance is set up. What stands here beyond the name is what recorded
// poses need: the model with its skeleton, and a pose of every bone (its
// origin and orientation in the model's body space) that can be put back
// to the skeleton's home pose. Model files, channels and animation arrive
// with the skeletal animation system.
#pragma once

#include "core/containers/woxarray.h"
#include "core/math/quat.h"
#include "core/math/vector.h"
#include "core/text/woxstring.h"

class CBoneSet;
class CSkeleton;
class CXForm;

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
    DynamicString modelName;
    bool rebuildMatrices = true;
    CDeformableModel* model = nullptr;
    Array<SBonePose> bones;
};
