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
// Nine channels play animations (blend_channel.h): advance moves their
// frames and tweens, fires the animations' events at the poser and sums the
// root motion of slot 0; poseToAnimation rebuilds the pose from the home
// pose and the channels in ascending priority. The owner resets the root
// motion before advance and reads it after.
#pragma once

#include "animation/blend_channel.h"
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
class CDeformableModelInstance;
class IDeformableModelPoser;
struct SAnimationRange;
enum EMipDemand : int;

// The look-at maths the look-at channels pose with; null entries leave the
// pose as it is. The look-at controller's module fills it.
struct SLookatPosing {
    void (*head)(const CDeformableModelInstance&, SPoseBone*, const CAnimationVarContext*) = nullptr;
    void (*eye)(const CDeformableModelInstance&, SPoseBone*, const CAnimationVarContext*) = nullptr;
};
extern SLookatPosing gLookatPosing;

class CDeformableModelInstance {
public:
    enum {
        kChannels = 9,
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

    // Channels. addChannel answers the slot, or -1 when nine are in use or
    // a second "HeadLook" / "EyeLook" channel is asked for. A bone of -1
    // drives all bones, else the bone's subtree.
    int addChannel(float priority, int bone, const char* name, EChannelType type);
    // The channels in use back to idle; slot 0 only when all is true.
    void clearChannels(bool all);
    int getChannelCount() const { return channelCount; }
    // The slot's channel (0 to 8) and the order they are applied in.
    CBlendChannel& channel(int slot) { return channels[slot]; }
    const CBlendChannel& channel(int slot) const { return channels[slot]; }
    int getChannelOrder(int i) const { return channelOrder[i]; }

    // Starts an animation: tween time -1 the animation's default, 0 at once.
    void setAnimation(int animation, float startFrame, float tweenTime, int channel);
    void setAnimation(const CAnimInfo& info);
    // The common start. An animation outside the skeleton or a channel
    // outside 0-8 (or not in use) is refused with a debug line.
    void _setAnimation(const CAnimInfo& info);
    // Captures the channel's current pose into its tween-pose slot.
    void generatePrevTweenPose(int channel, EPrevTweenPoseFlag flag);

    int getCurrentAnimation(int channel) const;
    float getCurrentFrame(int channel) const;
    const CSkeletalAnimation* getCurrentAnimationPtr(int channel) const;
    const char* getCurrentAnimationName(int channel) const;
    // The channel's animation length in seconds; 0 while none plays.
    float getCurrentAnimationLength(int channel) const;

    // The range of that id the channel's frame lies in (channel -1: slots 8
    // down to 0), or null.
    const SAnimationRange* isInRange(int rangeId, int channel) const;
    const SAnimationRange* isInRange(const char* rangeName, int channel) const;
    const SAnimationRange* isInRange(int animation, float frame, int rangeId) const;

    // Pose blending; a null set is all bones. Fractions at or below 0.001
    // change nothing, above 0.999 copy.
    void tweenToPose(const SPoseBone* target, float t, const CBoneSet* bones);
    void tweenPoses(SPoseBone* destination, const SPoseBone* source, float t, const CBoneSet* bones) const;
    // Blends the request's pose towards its animation's frame (posed by the
    // poser).
    void tweenPoseToFrame(const SGetPoseInfo& info, float t) const;
    // The model's own pose frame, bypassing the poser.
    void getPoseFrameRaw(const SGetPoseInfo& info) const;
    // out = pose B relative to pose A.
    void computeFrameDifference(SPoseBone* out, int animationA, float frameA, int animationB, float frameB,
                                const CBoneSet* bones, bool mirrorA, bool mirrorB,
                                const CAnimationVarContext* variables) const;

    // Moves the active channels on by dt seconds (Algorithms in the .cpp).
    void advance(float dt);
    // Rebuilds the pose: home pose, then every active channel in order
    // through the poser.
    void poseToAnimation();
    // The root motion of an animation between two frames (1: translation
    // written, 2: rotation); null variables are the instance's own.
    int sumCanceledMovement(int animation, float from, float to, CVector* translation, CQuat* rotation,
                            bool mirrored, const CAnimationVarContext* variables) const;
    // The accumulated root motion back to none.
    void zeroRootMotion();
    // Null selects the default poser.
    void setPoser(IDeformableModelPoser* p);
    // An animation to restore on channel 0 when the next model is bound.
    void setSavedAnimationName(const char* name);
    IDeformableModelPoser* getPoser() const { return poser; }
    CAnimationVarContext& getAnimationVariables() { return animationVariables; }

    // Look-at posing of a pose with a channel's variables; the look-at
    // controller supplies the maths through gLookatPosing.
    void applyHeadLookAt(SPoseBone* pose, const CAnimationVarContext* variables) const;
    void applyEyeLookAt(SPoseBone* pose, const CAnimationVarContext* variables) const;
    // Stores a target in the x, y, z variables of the head or eye look-at
    // channel (nothing while there is none).
    void setLookatPosInModelSpace(const CVector& p);
    void setLookatEyePosInModelSpace(const CVector& p);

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

    // The tag's transform in the body frame for what the channel plays:
    // the current animation's, blended with or falling back on the one
    // tweened out of, then the model's tag; validity (when not null) is how
    // much of the result the animations and the model provide.
    bool getTagToBodyMatrix(const char* tag, CXForm* out, float* validity, int channel) const;
    // The tag of any animation at a frame; false when it has none.
    bool getTagToBodyMatrixForAnimation(const char* tag, CXForm* out, int animation, float frame,
                                        bool mirrored) const;

    // The root motion the animations accumulated since it was last zeroed.
    CVector rootTranslation{ 0.0f, 0.0f, 0.0f };
    CQuat rootRotation{ 1.0f, 0.0f, 0.0f, 0.0f };

    // Look-at settings, filled by the look-at controller's set-up: the
    // variables of the head and eye targets (x, y, z), their channels and
    // the eye limits (smallest yaw, its "eye_moves" frame, largest yaw, its
    // frame, then the same for the pitch).
    const SAnimationVarDef* headLookVars[3] = {};
    const SAnimationVarDef* eyeLookVars[3] = {};
    s32 headLookChannel = -1;
    s32 eyeLookChannel = -1;
    f32 eyeLimits[8] = {};

private:
    // The default poser blends channels straight into the pose.
    friend class IDeformableModelPoser;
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
    char savedAnimationName[64];
    IDeformableModelPoser* poser;
    CBlendChannel channels[kChannels];
    s8 channelOrder[kChannels] = {};
    s32 channelCount = 0;
    CAnimationVarContext animationVariables;
    CSkeleton* skeleton = nullptr;

    // The channel's animation record when it plays one of the skeleton's.
    const CSkeletalAnimation* animationRecord(int animation) const;
    // Adds an animation's root motion between two frames to the sums (slot
    // 0 only).
    void addRootMotion(int channel, int animation, float from, float to, float weight, bool mirrored,
                       const CAnimationVarContext* variables);
    // The first event of the animation at or after the frame.
    int firstEventAtOrAfter(int animation, float frame) const;
    // One channel's passes of advance.
    void advanceChannel(int channel, float dt);
};

class CInStream;
class COutStream;

// The skinned model instance as a property value: its model's name. 1 on
// success, 0 with a message in err, as the core's text forms
// (core/text/reader_writer.h).
int readText_CDFMInstance(CInStream& in, CDeformableModelInstance* value, String& err);
int writeText_CDFMInstance(COutStream& out, const CDeformableModelInstance* value, String& err);
