/*
 * Ties a shared model to one instance's own pose, matrices, part flags and materials, and answers
 * body-space and world-space queries from them. A name is set first, cache then loads the model,
 * and setModelPtr builds the arrays that the bone methods rely on. Setters write the
 * parent-relative pose and mark matrices stale; the matrix getters and the box recompute them on
 * demand. A new name or destruction releases everything through setModelPtr with null.
 */
#include "animation/dfm_instance.h"

#include <stdio.h>
#include <string.h>
#include <new>

#include "animation/dfm_cache.h"
#include "animation/dfm_model.h"
#include "animation/model_poser.h"
#include "animation/pose.h"
#include "animation/skeletal_system.h"
#include "animation/skeleton.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/text/reader_writer.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "render/resources/material.h"
#include "render/resources/material_cache.h"

static ProfileTag gTagGetGoodBoundingBox("CDeformableModelInstance_getGoodBoundingBox");
static ProfileTag gTagCacheAllMatrices("CDeformableModelInstance_cacheAllMatrices");

CDeformableModelInstance::CDeformableModelInstance() : poser(gDefaultDeformableModelPoser)
{
    modelName[0] = 0;
    savedAnimationName[0] = 0;
    for (bool& on : partOn)
        on = true;
    memset(boneDirty, 0, sizeof boneDirty);
    boundingBox.empty();
    lodBox.empty();
}

CDeformableModelInstance::~CDeformableModelInstance()
{
    setModelPtr(nullptr);
}

void CDeformableModelInstance::freePalette()
{
    for (int i = 0; i < paletteCount; i++)
        CMaterialCache::removeReference(palette[i]);
    delete[] palette;
    palette = nullptr;
    paletteCount = 0;
}

void CDeformableModelInstance::freeMemory()
{
    delete[] pose;
    pose = nullptr;
    delete[] matrices;
    matrices = nullptr;
    freePalette();
}

void CDeformableModelInstance::allocMemory()
{
    // Binding another model reaches this with the old arrays still held, so they are freed first.
    freeMemory();
    // The dirty bytes are a fixed array of kMaxBones, so a larger skeleton would be marked past
    // its end.
    if (boneCount > kMaxBones)
        GTFO("CDeformableModelInstance boneCount of %d exceeds MAX_BONES limit of %d", (int)boneCount, (int)kMaxBones);
    pose = new (std::nothrow) SPoseBone[boneCount > 0 ? boneCount : 1];
    matrices = new (std::nothrow) CXForm[boneCount > 0 ? boneCount : 1];
    if (!pose || !matrices)
        GTFO("Out of memory");
    paletteCount = model->materialCount;
    palette = new CMaterial*[paletteCount > 0 ? paletteCount : 1];
    // Entries start null because resetMaterialPalette releases this palette before it fills its
    // own, and would otherwise read unset pointers.
    for (int i = 0; i < paletteCount; i++)
        palette[i] = nullptr;
    matrixState = eMatricesNone;
}

void CDeformableModelInstance::setModelName(const char* name)
{
    // Cut to the field: a longer name never runs past it.
    copyCut(modelName, sizeof modelName, name ? name : "");
    // The old model goes at once, so the instance stays unbound under its new name until cache is
    // called.
    setModelPtr(nullptr);
    for (bool& on : partOn)
        on = true;
    matrixState = eMatricesNone;
    boxDirty = true;
}

bool CDeformableModelInstance::cache(String& error, CStrList& warnings, bool)
{
    DynamicString why;
    CDeformableModel* loaded = CDeformableModelCache::load(modelName, true, why, warnings);
    if (!loaded) {
        error.printf("Can't load %s.  %s", modelName, (const char*)why);
        return false;
    }
    setModelPtr(loaded);
    // The reference from load is given back once setModelPtr has taken the instance's own: for a
    // newly loaded model the count runs 1, 2, 1.
    CDeformableModelCache::removeReference(loaded, true);
    // A material that fails makes the answer false, but the model stays bound.
    for (int i = 0; i < paletteCount; i++)
        if (palette[i] && !palette[i]->cache(error, warnings))
            return false;
    return true;
}

void CDeformableModelInstance::setModelPtr(CDeformableModel* newModel)
{
    // The new reference comes before the old one is dropped. Rebinding a model held only here runs
    // 1, 2, 1; the other order would reach 0 and destroy it.
    if (newModel)
        newModel->addRef();
    if (model)
        model->removeRef();
    model = newModel;
    if (!model) {
        if (skeleton)
            skeleton->removeRef();
        skeleton = nullptr;
        boneCount = 0;
        freeMemory();
        matrixState = eMatricesNone;
        boxDirty = true;
        return;
    }
    CSkeleton* newSkeleton = model->getSkeletonPtr();
    // Same order as for the model, in case the old and new skeleton are the same.
    newSkeleton->addRef();
    if (skeleton)
        skeleton->removeRef();
    skeleton = newSkeleton;

    animationVariables.parent = nullptr;
    animationVariables.entryCount = 0;
    channelCount = 0;
    for (CBlendChannel& c : channels)
        c.resetPlay();
    addChannel(0.0f, -1, "Full Model", eChannelType_Animation);
    // Must be set before allocMemory, which sizes the pose and the matrices from it.
    boneCount = skeleton->getBoneCount();
    allocMemory();
    channels[0].endTween();
    // The saved name is used once and then cleared. A null bind returns earlier, so the name waits
    // for the next real model; if that skeleton lacks it, animation 0 is chosen.
    if (savedAnimationName[0]) {
        const int saved = skeleton->findAnimationByName(savedAnimationName, nullptr);
        if (saved < 0) {
            debugPrintf("**WARNING** Model instance saved in animation %s, which does not exist anymore.\n",
                        savedAnimationName);
            channels[0].animation = 0;
        } else {
            channels[0].animation = saved;
        }
        savedAnimationName[0] = 0;
    }
    // Done after the restore above, so the event belongs to the animation finally chosen.
    channels[0].nextEvent = firstEventAtOrAfter(channels[0].animation, channels[0].frame);
    poseToAnimation();
    updateBoundingBox();
    // Keeps the box of the pose at binding; updateBoundingBox later rewrites boundingBox alone.
    lodBox = boundingBox;
    resetMaterialPalette();
}

// Earlier swaps are lost here, since each slot goes back to the model's own material. A null
// material stays null and takes no reference.
void CDeformableModelInstance::resetMaterialPalette()
{
    freePalette();
    if (!model)
        return;
    paletteCount = model->materialCount;
    palette = new CMaterial*[paletteCount > 0 ? paletteCount : 1];
    for (int i = 0; i < paletteCount; i++) {
        palette[i] = model->materials[i];
        if (palette[i])
            CMaterialCache::addReference(palette[i]);
    }
}

void CDeformableModelInstance::swapMaterial(const char* oldName, const char* newName)
{
    int slot = -1;
    for (int i = 0; i < paletteCount && slot < 0; i++)
        if (palette[i] && !strcasecmp(palette[i]->name, oldName))
            slot = i;
    if (slot < 0) {
        debugPrintf("Material %s not found in model %s\n", oldName, modelName);
        return;
    }
    DynamicString error;
    CMaterial* replacement = CMaterialCache::loadByName(newName, CDeformableModel::kGeometryTypes, error);
    if (!replacement) {
        debugPrintf("**ERROR**: %s\n", (const char*)error);
        return;
    }
    CMaterialCache::removeReference(palette[slot]);
    // The palette keeps the replacement without a further addReference, and freePalette gives it
    // back later.
    palette[slot] = replacement;
}

// Pose

void CDeformableModelInstance::copyPose(SPoseBone* destination, const SPoseBone* source, const CBoneSet* bones,
                                        int count)
{
    if (!bones || bones->isAllBones()) {
        memcpy((void*)destination, (const void*)source, (size_t)count * sizeof(SPoseBone));
        return;
    }
    for (int b = 0; b < bones->blockCount; b++)
        for (int i = bones->blocks[b].first; i <= bones->blocks[b].last && i < count; i++)
            destination[i] = source[i];
}

void CDeformableModelInstance::getPose(SPoseBone* out) const
{
    copyPose(out, pose, nullptr, boneCount);
}

void CDeformableModelInstance::setPose(const SPoseBone* source, const CBoneSet* bones)
{
    copyPose(pose, source, bones, boneCount);
    invalidateMatrices(bones);
}

void CDeformableModelInstance::poseToHome(const CBoneSet* bones)
{
    if (!skeleton)
        return;
    if (!bones)
        bones = &skeleton->allBonesSet;
    invalidateMatrices(bones);
    ::poseToHome(pose, bones, model->boneOrigins);
}

// Matrix cache

void CDeformableModelInstance::invalidateMatrices(const CBoneSet* bones)
{
    boxDirty = true;
    // With no matrix valid there is nothing to mark; getOneMatrix sets every dirty byte when it
    // leaves this state.
    if (matrixState == eMatricesNone)
        return;
    if (bones && bones->blockCount == 1 && !bones->isAllBones()) {
        // A block from 5 to 8 marks 8 - 5 + 1 = 4 bytes. Bytes set earlier are kept, so marks add
        // up until the matrices are recomputed.
        memset(boneDirty + bones->blocks[0].first, 255, bones->blocks[0].last - bones->blocks[0].first + 1);
        matrixState = eMatricesSome;
        return;
    }
    matrixState = eMatricesNone;
}

// A bone's matrix is built from its parent's, so a change to one bone makes the bones below it
// stale too.
void CDeformableModelInstance::invalidateSubtree(int bone)
{
    CBoneSet subtree;
    subtree.reset(skeleton, bone);
    invalidateMatrices(&subtree);
}

void CDeformableModelInstance::cacheAllMatrices()
{
    if (matrixState >= eMatricesAll || !skeleton)
        return;
    PROFILE_ENTER(gTagCacheAllMatrices);
    skeleton->computeMatricesForPose(matrices, pose);
    matrixState = eMatricesAll;
    // getOneMatrix reads these bytes in the all-valid state too, and a later single-block mark
    // must start from clean ones.
    memset(boneDirty, 0, sizeof boneDirty);
    PROFILE_EXIT(gTagCacheAllMatrices);
}

// Rows 0 to 2 hold the rotation and row 3 the translation, so only row 3 adds b's translation. A
// shift by (1, 0, 0) followed by one by (0, 2, 0) gives (1, 2, 0). Output is written while a and b
// are still being read, which is why out must be a separate object. The fourth float of each row
// is not written.
void CDeformableModelInstance::matrixConcatenate(CXForm* out, const CXForm& a, const CXForm& b)
{
    const float* x = a.e;
    const float* y = b.e;
    float* o = out->e;
    for (int row = 0; row < 4; row++) {
        const float* r = x + row * 4;
        for (int j = 0; j < 3; j++)
            o[row * 4 + j] = r[0] * y[j] + r[1] * y[4 + j] + r[2] * y[8 + j] + (row == 3 ? y[12 + j] : 0.0f);
    }
}

// The bone's body matrix from its parent's (valid) one.
static void bodyMatrixOf(const CSkeleton* skeleton, const SPoseBone* pose, const CXForm* matrices, int bone,
                         CXForm* out)
{
    const int parent = skeleton->bones[bone].parent;
    if (parent < 0) {
        pose[bone].computeBoneToParentMatrix(out);
        return;
    }
    CXForm local;
    pose[bone].computeBoneToParentMatrix(&local);
    CDeformableModelInstance::matrixConcatenate(out, local, matrices[parent]);
}

void CDeformableModelInstance::cacheOneMatrix(int bone)
{
    // Climbs to the first clean parent or the root, then computes on the way back. In a chain 0,
    // 1, 2 with only 0 clean, bone 1 is computed from 0, then 2 from 1. A clean parent is taken as
    // it is, so whoever marks a bone must mark its descendants.
    const int parent = skeleton->bones[bone].parent;
    if (parent >= 0 && boneDirty[parent])
        cacheOneMatrix(parent);
    bodyMatrixOf(skeleton, pose, matrices, bone, &matrices[bone]);
    boneDirty[bone] = 0;
}

// The reference points into the matrix cache: later recomputation overwrites what it shows, and
// unbinding the model frees it.
const CXForm& CDeformableModelInstance::getOneMatrix(int bone)
{
    if (matrixState >= eMatricesSome && !boneDirty[bone])
        return matrices[bone];
    // In this state the bytes may be out of date, so all are set before single bones are computed
    // and cleared.
    if (matrixState == eMatricesNone) {
        memset(boneDirty, 255, sizeof boneDirty);
        matrixState = eMatricesSome;
    }
    cacheOneMatrix(bone);
    return matrices[bone];
}

// Recurses to the root on each call and keeps nothing, so asking for many bones repeats the work
// on their common parents.
CXForm CDeformableModelInstance::computeMatrixHelper(const CSkeleton* skeleton, const SPoseBone* pose, int bone)
{
    CXForm local;
    pose[bone].computeBoneToParentMatrix(&local);
    const int parent = skeleton->bones[bone].parent;
    if (parent < 0)
        return local;
    CXForm out;
    matrixConcatenate(&out, local, computeMatrixHelper(skeleton, pose, parent));
    return out;
}

// Bone spaces

static bool isBone(const CSkeleton* skeleton, int bone)
{
    return skeleton && bone >= 0 && bone < skeleton->getBoneCount();
}

void CDeformableModelInstance::setBoneOrientInParentBoneSpace(int bone, const CQuat& q)
{
    if (!isBone(skeleton, bone))
        return;
    pose[bone].rotation = q;
    invalidateSubtree(bone);
}

CVector CDeformableModelInstance::getBoneOrgInBodySpace(int bone)
{
    return getOneMatrix(bone).extractTrans();
}

void CDeformableModelInstance::setBoneOrgInBodySpace(int bone, const CVector& origin)
{
    if (!isBone(skeleton, bone))
        return;
    const int parent = skeleton->bones[bone].parent;
    // The inverse of the parent's matrix takes the origin into the parent's frame: under a parent
    // that is only shifted by (0, 1, 0), body origin (0, 3, 0) is stored as (0, 2, 0).
    pose[bone].position = parent < 0 ? origin : origin * inverse(getOneMatrix(parent));
    invalidateSubtree(bone);
}

CQuat CDeformableModelInstance::calcBoneOrientInBodySpace(int bone) const
{
    // Walks the pose and not the matrix cache, so the result does not depend on the matrix state.
    CQuat q = pose[bone].rotation;
    for (int b = skeleton->bones[bone].parent; b >= 0; b = skeleton->bones[b].parent)
        q = q * pose[b].rotation;
    return q;
}

void CDeformableModelInstance::setBoneOrientInBodySpace(int bone, const CQuat& orient)
{
    if (!isBone(skeleton, bone))
        return;
    const int parent = skeleton->bones[bone].parent;
    if (parent < 0) {
        pose[bone].rotation = orient;
    } else {
        CQuat back = calcBoneOrientInBodySpace(parent);
        // Negating w inverts a unit quaternion up to its sign, and both signs are the same turn.
        // For a parent with w = z = 0.7071, the product with back has w = -0.5 - 0.5 = -1 and z =
        // 0, which is no turn. Multiplying by back on the right thus removes the parent's part.
        back.w = -back.w;
        pose[bone].rotation = orient * back;
    }
    invalidateSubtree(bone);
}

void CDeformableModelInstance::getBoneCanonicalToBodyMatrix(int bone, CXForm* out)
{
    computeCanonicalToBody(skeleton->bones[bone], getOneMatrix(bone), out);
}

// A CMatrix (columns are the axes) as a row-vector rotation without
// translation.
static CXForm rotationOf(const CMatrix& m)
{
    CXForm x;
    x.identity();
    x.setupLocalToParent(CVector(0.0f, 0.0f, 0.0f), m);
    return x;
}

void CDeformableModelInstance::setBoneOrientInCanonicalBodySpace(int bone, const CMatrix& orient)
{
    if (!isBone(skeleton, bone))
        return;
    CXForm axes;
    computeCanonicalToBody(skeleton->bones[bone], kXFormIdentity, &axes);   // Kᵀ
    // The canonical orientation is the axes times the body rotation, so the inverse axes on the
    // left recover the rotation that setBoneOrientInBodySpace expects.
    const CXForm body = inverse(axes) * rotationOf(orient);
    setBoneOrientInBodySpace(bone, euler2quat_L2P(body.extractPBH_L2P()));
}

CXForm CDeformableModelInstance::getCanonicalToWorldTransform(int bone, const CVector& bodyPos,
                                                              const CMatrix& bodyOrient)
{
    CXForm canonical;
    getBoneCanonicalToBodyMatrix(bone, &canonical);
    CXForm bodyToWorld;
    bodyToWorld.identity();
    bodyToWorld.setupLocalToParent(bodyPos, bodyOrient);
    // With row vectors the left factor applies first: canonical to body, then body to world.
    return canonical * bodyToWorld;
}

void CDeformableModelInstance::poseCanonicalBoneInWorldSpace(int bone, const CVector& bonePos,
                                                             const CMatrix& boneOrient, const CVector& bodyPos,
                                                             const CMatrix& bodyOrient)
{
    if (!isBone(skeleton, bone))
        return;
    // The position is worked out directly in the body frame; the matrix product below supplies
    // only the rotation.
    const CVector origin = bodyOrient.xformI2B(bonePos - bodyPos);
    CXForm boneToWorld, worldToBody;
    boneToWorld.identity();
    worldToBody.identity();
    boneToWorld.setupLocalToParent(bonePos, boneOrient);
    worldToBody.setupParentToLocal(bodyPos, bodyOrient);
    CMatrix rotation;
    (boneToWorld * worldToBody).extractDirMatrix_L2P(&rotation);
    CXForm axes;
    computeCanonicalToBody(skeleton->bones[bone], kXFormIdentity, &axes);   // Kᵀ
    const CXForm body = inverse(axes) * rotationOf(rotation);
    // Both setters store values relative to the parent, so the parent must already be in its final
    // pose.
    setBoneOrgInBodySpace(bone, origin);
    setBoneOrientInBodySpace(bone, xform2quat(body));
}

// Parts and the box

int CDeformableModelInstance::getPartCount() const
{
    return model ? model->getPartCount() : 0;
}

const char* CDeformableModelInstance::getPartName(int part) const
{
    return model && part >= 0 && part < model->getPartCount() ? model->part(part).name : "";
}

void CDeformableModelInstance::setPartStatus(int part, bool on)
{
    if (part < 0)
        return;
    // Without a model, parts up to 199 are accepted, so flags can be set before binding.
    // setModelPtr keeps them, but setModelName switches them all on again.
    if (part >= kMaxParts || (model && part >= model->getPartCount()))
        GTFO("CDeformableModel::setPartStatus - bogus part number %d for model %s", part, modelName);
    if (partOn[part] != on) {
        partOn[part] = on;
        boxDirty = true;
    }
}

bool CDeformableModelInstance::getPartStatus(int part) const
{
    if (part < 0 || part >= kMaxParts || (model && part >= model->getPartCount()))
        return false;
    return partOn[part];
}

void CDeformableModelInstance::updateBoundingBox()
{
    if (!boxDirty || !model)
        return;
    // The box is built from the matrix array, so the stale matrices must be brought up to date
    // first.
    cacheAllMatrices();
    model->calcBoundingBox(&boundingBox, matrices, partOn);
    boxDirty = false;
}

CBoundingBox3D CDeformableModelInstance::getGoodBoundingBox()
{
    if (!model)
        return CBoundingBox3D(CVector(-0.5f, 0.0f, -0.5f), CVector(0.5f, 1.8f, 0.5f));
    PROFILE_ENTER(gTagGetGoodBoundingBox);
    updateBoundingBox();
    PROFILE_EXIT(gTagGetGoodBoundingBox);
    return boundingBox;
}

float CDeformableModelInstance::approxRayTrace(const CVector* start, const CVector* delta)
{
    if (!model)
        return CDeformableModel::kNoRayHit;
    cacheAllMatrices();
    return model->approxRayTrace(start, delta, matrices, partOn);
}

float CDeformableModelInstance::approxFindDistanceToPoint(const CVector& point, CVector* closest)
{
    if (!model) {
        // The part index is a static member that outlives the query, so it is reset to keep an
        // earlier answer from showing. closest is not written on this path.
        CDeformableModel::intersectedPart = -1;
        return 1e15f;
    }
    cacheAllMatrices();
    return model->approxFindDistanceToPoint(point, matrices, partOn, closest);
}

void CDeformableModelInstance::setSavedAnimationName(const char* name)
{
    // A null name becomes empty, which setModelPtr takes as nothing to restore; longer names are
    // cut to 63 characters.
    snprintf(savedAnimationName, sizeof savedAnimationName, "%s", name ? name : "");
}

int readText_CDFMInstance(CInStream& in, CDeformableModelInstance* value, String& err)
{
    char text[kRWLineBufferSize];
    if (!CRWBase::readText_cstring(in, text, kRWLineBufferSize - 1, err))
        return 0;
    // This sets the name and releases the bound model; cache must follow before the instance can
    // be posed.
    value->setModelName(text);
    return 1;
}

int writeText_CDFMInstance(COutStream& out, const CDeformableModelInstance* value, String& err)
{
    return CRWBase::writeText_cstring(out, value ? value->getModelName() : nullptr, err);
}
