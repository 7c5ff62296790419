/*
 * Runs an actor whose body is one skinned model: set-up, animation by number or name, the frame's
 * advance and pose, drawing, and playing in step with another model. In a frame advanceModel moves
 * the animation and passes on its event, and finishModelFrame then poses the skeleton and updates
 * what depends on the pose. An actor with a syncMaster follows that master instead of advancing by
 * itself.
 */
#include "characters/skeleton_model_actor.h"

#include <stdio.h>
#include <string.h>

#include "animation/model_poser.h"
#include "animation/skeleton.h"
#include "core/math/xform.h"
#include "core/memory/debug_print.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"

// The flags the guide and the characters give their model's node (bits 0, 2
// and 11).
static const u32 kModelNodeFlags = 0x805;

CSkeletonModelActor::CSkeletonModelActor(const char* defaultModel) : eventToRaiseAtSignal("void changeAni()", 0)
{
    modelInstance.setModelName(defaultModel);
}

CSkeletonModelActor::~CSkeletonModelActor()
{
    // Runs while modelInstance and the other members still exist, as they are destroyed after this
    // body.
    endAllSyncPairs(this);
}

int CSkeletonModelActor::getMemorySizeInBytes()
{
    // The instance's inline size is exchanged for the figure it reports itself.
    return CActor::getMemorySizeInBytes() - (int)sizeof(CDeformableModelInstance) + modelInstance.getMemoryUsage();
}

void CSkeletonModelActor::onCinematApplied(bool applied)
{
    CActor::onCinematApplied(applied);
    setBoundingBox(modelInstance.getGoodBoundingBox());
}

void CSkeletonModelActor::addToDisplayList(CDisplayList& list)
{
    instance(list);
    // Without a node the frame number is not recorded, but the instance transform is still
    // restored below, as every instance call needs its restore.
    if (CDisplayListNode* node = addDfmInstanceToDisplayListNoTrivialReject(list, &modelInstance, nullptr, this)) {
        node->flags |= kModelNodeFlags;
        lastVisibleFrame = (s32)gFrameNumber;
    }
    list.instanceRestore();
}

bool CSkeletonModelActor::setupModel(String& error, CStrList&)
{
    // Parts whose names begin with "c_" are switched off, and this comes before the bounding box
    // is taken.
    for (int i = 0; i < modelInstance.getPartCount(); i++)
        if (strncmp(modelInstance.getPartName(i), "c_", 2) == 0)
            modelInstance.setPartStatus(i, false);
    setBoundingBox(modelInstance.getGoodBoundingBox());
    if (useCollision != 0)
        flags |= kActorFlag_Collides;
    return eventToRaiseAtSignal.setup(error);
}

bool CSkeletonModelActor::startAnimation(int n, float blend)
{
    // Asking for the animation already playing changes nothing, so a caller may repeat the request
    // each frame without restarting it.
    if (modelInstance.getCurrentAnimation(0) == n)
        return false;
    modelInstance.setAnimation(n, 0.0f, blend, 0);
    return true;
}

void CSkeletonModelActor::setAnimationByName(const char* name)
{
    const CSkeleton* skeleton = modelInstance.getSkeletonPtr();
    const int n = skeleton ? skeleton->findAnimationByName(name, nullptr) : -1;
    if (n < 0) {
        debugPrintf("%s %s does not have animation %s\n", getClassName(), modelInstance.getModelName(), name);
        return;
    }
    // Unlike startAnimation, this starts from the beginning even when the animation is already
    // current.
    modelInstance.setAnimation(n, 0.0f, -1.0f, 0);
}

void CSkeletonModelActor::advanceModel(float dt)
{
    modelInstance.zeroRootMotion();
    // A follower returns here, so it raises no animation events of its own from this method.
    if (syncMaster) {
        syncWithMaster(dt);
        return;
    }
    // The default poser keeps the last event the advance reached.
    theDefaultDeformableModelPoser.lastEvent = nullptr;
    // The poser is shared, so its event is cleared beforehand, or one left by another model would
    // be handled as this actor's. It is copied and cleared again before the handler runs.
    modelInstance.advance(dt);
    const SAnimationEvent* event = theDefaultDeformableModelPoser.lastEvent;
    theDefaultDeformableModelPoser.lastEvent = nullptr;
    if (event)
        animationEventHandler(event);
}

void CSkeletonModelActor::finishModelFrame()
{
    // The pose comes first: the bounding box and the attached actors are both brought up to date
    // after it.
    modelInstance.poseToAnimation();
    setBoundingBox(modelInstance.getGoodBoundingBox());
    positionAttachedActors();
}

bool startSyncedAnimation(const char* name, CDeformableModelInstance& model, const char* otherName,
                          CDeformableModelInstance* otherModel, const char* animationName)
{
    if (!otherModel) {
        debugPrintf("Syncing error - '%s' can't get model ptr for '%s'\n", name, otherName);
        return false;
    }
    const CSkeleton* mine = model.getSkeletonPtr();
    const CSkeleton* theirs = otherModel->getSkeletonPtr();
    // The number is looked up in each skeleton, since the same name may sit at different places.
    // Both lookups come before either model is touched, so a failure leaves both playing what they
    // were.
    const int a = mine ? mine->findAnimationByName(animationName, nullptr) : -1;
    if (a < 0) {
        debugPrintf("Syncing error - '%s' can't find animation '%s'\n", name, animationName);
        return false;
    }
    const int b = theirs ? theirs->findAnimationByName(animationName, nullptr) : -1;
    if (b < 0) {
        debugPrintf("Syncing error - '%s' can't find animation '%s'\n", otherName, animationName);
        return false;
    }
    model.setAnimation(a, 0.0f, 0.0f, 0);
    otherModel->setAnimation(b, 0.0f, 0.0f, 0);
    return true;
}

bool CSkeletonModelActor::syncWith(CSkeletonModelActor* other, const char* animationName)
{
    return beginSyncPair(this, other, animationName);
}

void CSkeletonModelActor::stopSync()
{
    endSyncPair(this);
}

void CSkeletonModelActor::syncWithMaster(float)
{
    followSyncMaster(this);
}
