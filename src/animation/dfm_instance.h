// The animated instance of a skinned (deformable) model, known by the
// model's name: cache loads "skeletal\<name>.bfm" through the model cache
// and binds it with setModelPtr, which holds one reference on the model and
// one on its skeleton, allocates the pose and the matrix cache and fills the
// material palette (one material reference per entry).
//
// The pose is one SPoseBone per bone, relative to the parent bone. Body
// matrices (bone to the model's body frame, row-vector CXForm) are derived
// from it lazily: the matrix state says whether none (-1), some (0: the
// per-bone dirty bytes decide) or all (1) are valid; invalidating a bone
// invalidates its subtree, and evaluating a bone walks up to the first
// valid ancestor, so a clean bone never sits below a stale one.
//
// Channel 0 plays one of the skeleton's animations: advance moves its frame
// and fires the animation's events at the poser.
//
// Seam: the channels do not pose the bones yet (poseToAnimation, the tag
// transforms and drawing arrive later); people stand in the home pose
// unless a caller sets their bones.
#pragma once

#include "animation/dfm_model.h"
#include "animation/pose.h"
#include "core/math/box3d.h"

#include "core/math/quat.h"
#include "core/math/vector.h"

class CBoneSet;
class CMaterial;
class CMatrix;
class String;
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
    enum {
        kChannels = 1,
        kMaxBones = 200,
        kMaxParts = 200,
        kModelNameSize = 80,
    };
    // The matrix cache's states.
    enum { eMatricesNone = -1, eMatricesSome = 0, eMatricesAll = 1 };

    CDeformableModelInstance();
    virtual ~CDeformableModelInstance();

    // Copies the name (cut to 79 characters), releases the model and the
    // skeleton, switches every part on and invalidates the matrices and the
    // box. The model is found or loaded only by cache.
    void setModelName(const char* name);
    const char* getModelName() const { return modelName; }
    // Loads or finds the named model through the model cache and binds it;
    // false with "Can't load %s.  %s" when it cannot be loaded, or with a
    // palette material's reason.
    bool cache(String& error, CStrList& warnings, bool log);
    // Binds a model (one reference taken, the old one's given back): its
    // skeleton (fatal when it has none), a pose and matrices per bone (more
    // than 200 bones is fatal), channel 0 cleared, the home pose, the box,
    // the material palette from the model's materials. Null unbinds and
    // frees everything.
    void setModelPtr(CDeformableModel* model);
    CDeformableModel* getModelPtr() const { return model; }
    CSkeleton* getSkeletonPtr() const { return skeleton; }
    int getBoneCount() const { return boneCount; }

    // Pose. Copies with a null or all-bones set copy every bone, else the
    // set's blocks.
    void getPose(SPoseBone* out) const;
    void setPose(const SPoseBone* source, const CBoneSet* bones);
    static void copyPose(SPoseBone* destination, const SPoseBone* source, const CBoneSet* bones, int boneCount);
    // The set's bones (all when null) to the home pose: the model's bone
    // origins, no turn, unit scale.
    void poseToHome(const CBoneSet* bones);

    // Matrix cache. A set of one block that is not all bones marks those
    // bones stale; any other set, or null, every bone. The box goes dirty.
    void invalidateMatrices(const CBoneSet* bones);
    void cacheAllMatrices();
    // The body matrix of a bone, computing the stale ones on its way up.
    const CXForm& getOneMatrix(int bone);
    // The body matrix of a bone of any pose, without touching a cache.
    static CXForm computeMatrixHelper(const CSkeleton* skeleton, const SPoseBone* pose, int bone);
    // out = a × b on the rotation and the translation row; out is neither.
    static void matrixConcatenate(CXForm* out, const CXForm& a, const CXForm& b);
    int getMatrixState() const { return matrixState; }
    bool isBoneMatrixDirty(int bone) const { return boneDirty[bone] != 0; }
    const CXForm* getMatrices() const { return matrices; }

    // Bones in parent-bone space.
    CVector getBoneOrgInParentBoneSpace(int bone) const { return pose[bone].position; }
    CQuat getBoneOrientInParentBoneSpace(int bone) const { return pose[bone].rotation; }
    void setBoneOrientInParentBoneSpace(int bone, const CQuat& q);
    // Bones in body space. A bone outside the skeleton is ignored by the
    // setters.
    CVector getBoneOrgInBodySpace(int bone);
    void setBoneOrgInBodySpace(int bone, const CVector& origin);
    // q(bone) × q(parent) × ... × q(root); scale ignored.
    CQuat calcBoneOrientInBodySpace(int bone) const;
    void setBoneOrientInBodySpace(int bone, const CQuat& orient);
    // Bones in their canonical frame (the skeleton bone's track axes K):
    // canonical-to-body is Kᵀ × M(bone) with M's translation.
    void getBoneCanonicalToBodyMatrix(int bone, CXForm* out);
    void setBoneOrientInCanonicalBodySpace(int bone, const CMatrix& orient);
    // Canonical-to-body followed by body-to-world (rotation bodyOrientᵀ,
    // translation bodyPos).
    CXForm getCanonicalToWorldTransform(int bone, const CVector& bodyPos, const CMatrix& bodyOrient);
    // Places the bone so that its canonical frame lies at the world
    // position and orientation.
    void poseCanonicalBoneInWorldSpace(int bone, const CVector& bonePos, const CMatrix& boneOrient,
                                       const CVector& bodyPos, const CMatrix& bodyOrient);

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
    // Null selects the default poser.
    void setPoser(IDeformableModelPoser* p) { poser = p; }

    // Parts: the model's count; a flag per part, all on at first.
    int getPartCount() const;
    const char* getPartName(int part) const;
    // A negative part is ignored; one past 199 or past the model's parts is
    // fatal "CDeformableModel::setPartStatus - bogus part number %d for
    // model %s". A change marks the box dirty.
    void setPartStatus(int part, bool on);
    // False outside 0..199 and, with a model, outside its parts.
    bool getPartStatus(int part) const;
    const bool* getPartFlags() const { return partOn; }
    bool isBoxDirty() const { return boxDirty; }

    // Material palette: the model's materials, or replacements, drawn in
    // their place. swapMaterial replaces the first entry named oldName
    // (ignoring case) with newName loaded from the material cache; "Material
    // %s not found in model %s\n" or "**ERROR**: %s\n" in the debug output
    // and nothing changed when it cannot.
    void swapMaterial(const char* oldName, const char* newName);
    void resetMaterialPalette();
    int getPaletteCount() const { return paletteCount; }
    CMaterial* getPaletteMaterial(int i) const { return palette[i]; }

    // The body-space box of the parts that are on in the current pose,
    // recomputed when dirty; before a model is bound, a standing figure's.
    CBoundingBox3D getGoodBoundingBox();
    // Ray and point queries on the parts' boxes (see CDeformableModel).
    float approxRayTrace(const CVector* start, const CVector* delta);
    float approxFindDistanceToPoint(const CVector& point, CVector* closest);

    // Drawing. render draws at once with the context; addToDisplayList
    // adds a node (null when the box is rejected or nothing is selected)
    // whose callback draws the instance as posed when it was added.
    void render(const SRenderContext& context, const SDeformableModelRenderOptions& options);
    int getDisplayListFlags() const;
    CDisplayListNode* addToDisplayList(CDisplayList& list, const SDeformableModelRenderOptions& options);
    CDisplayListNode* addToDisplayListNoTrivialReject(CDisplayList& list, int flags,
                                                      const SDeformableModelRenderOptions& options);
    // The node's data in the list's arena (fatal when it is full).
    SDeformableModelDisplayListData* setupDisplayListData(CDisplayList& list,
                                                          const SDeformableModelRenderOptions& options);
    static void displayListCallback(SDisplayListCallbackInfo* info);
    int getLastLod() const { return lastLod; }

    void prepareRender(bool) {}
    void setMipDemand(EMipDemand) {}
    int getMemoryUsage() const
    {
        return (int)sizeof *this + boneCount * (int)(sizeof(SPoseBone) + sizeof(CXForm));
    }

    // The tag's transform in the model's body frame; false when the model
    // has no such tag (always while tag transforms are not built).
    bool getTagToBodyMatrix(const char* tag, CXForm* out, float* scale, int lod) const { return false; }

    // The root motion the animations accumulated since it was last zeroed.
    CVector rootTranslation{ 0.0f, 0.0f, 0.0f };
    CQuat rootRotation{ 1.0f, 0.0f, 0.0f, 0.0f };

private:
    CDeformableModelInstance(const CDeformableModelInstance&) = delete;
    CDeformableModelInstance& operator=(const CDeformableModelInstance&) = delete;
    // Gives back the pose, the matrices and the palette.
    void freeMemory();
    void freePalette();
    // The pose, matrices and palette for the skeleton's bones and the
    // model's materials.
    void allocMemory();
    // Bone and its parent chain, computed where stale (the state is 0).
    void cacheOneMatrix(int bone);
    void invalidateSubtree(int bone);
    // Recomputes the box from all matrices when it is dirty.
    void updateBoundingBox();

    CBoundingBox3D lodBox;
    char modelName[kModelNameSize];
    CDeformableModel* model = nullptr;
    s32 boneCount = 0;
    bool partOn[kMaxParts];
    CBoundingBox3D boundingBox;
    bool boxDirty = true;
    s32 paletteCount = 0;
    CMaterial** palette = nullptr;
    SPoseBone* pose = nullptr;
    CXForm* matrices = nullptr;
    s32 matrixState = eMatricesNone;
    u8 boneDirty[kMaxBones];
    s32 lastLod = 0;
    IDeformableModelPoser* poser = nullptr;
    int current = -1;
    float frame = 0.0f;
    bool stillFired = false;   // a one-frame animation fired its events
    int endMode = CAnimInfo::kEndOwn;
    CSkeleton* skeleton = nullptr;
};
