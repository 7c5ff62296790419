/*
 * Runs an actor's deformable model: its setup and display node, its animation and the events it
 * reaches, and the pairing of two actors in one animation. In a frame, advanceModel moves the
 * animation on and finishModelFrame then poses it. A pairing is held as two pointers, syncSlave on
 * the master and syncMaster on the slave. While syncMaster is set, advanceModel copies the
 * master's frame and place instead of running the model's own time.
 */
#include "game/RuvuModelActor.h"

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
static const u32 kRuvuModelNodeFlags = 0x805;

CRuvuModelActor::CRuvuModelActor() : eventToRaiseAtSignal("void changeAni()", 0)
{
    modelInstance.setModelName("nothing.dfm / Select Your model.");
    // The guide and the characters run wherever the level's rooms place them
    // (a set without rooms too), as the hall's story needs them every frame.
    flags |= kActorFlag_AlwaysProcess;
}

CRuvuModelActor::~CRuvuModelActor()
{
    // Breaks the pairing from whichever side this actor is on, so the partner is not left pointing
    // at a destroyed actor.
    if (syncMaster || syncSlave)
        stopSync();
}

int CRuvuModelActor::getMemorySizeInBytes()
{
    return CActor::getMemorySizeInBytes() - (int)sizeof(CDeformableModelInstance) + modelInstance.getMemoryUsage();
}

void CRuvuModelActor::onCinematApplied(bool applied)
{
    CActor::onCinematApplied(applied);
    setBoundingBox(modelInstance.getGoodBoundingBox());
}

void CRuvuModelActor::addToDisplayList(CDisplayList& list)
{
    instance(list);
    if (CDisplayListNode* node = addDfmInstanceToDisplayListNoTrivialReject(list, &modelInstance, nullptr, this)) {
        node->flags |= kRuvuModelNodeFlags;
        lastVisibleFrame = (s32)gFrameNumber;
    }
    list.instanceRestore();
}

bool CRuvuModelActor::setupModel(String& error, CStrList&)
{
    // The test is case-sensitive and looks at the start only: c_box is switched off, while C_box
    // and box_c stay as they are.
    for (int i = 0; i < modelInstance.getPartCount(); i++)
        if (strncmp(modelInstance.getPartName(i), "c_", 2) == 0)
            modelInstance.setPartStatus(i, false);
    setBoundingBox(modelInstance.getGoodBoundingBox());
    if (useCollision != 0)
        flags |= kActorFlag_Collides;
    return eventToRaiseAtSignal.setup(error);
}

bool CRuvuModelActor::startAnimation(int n, float blend)
{
    // Asking for the animation already running changes nothing, so repeated calls do not throw it
    // back to frame 0.
    if (modelInstance.getCurrentAnimation(0) == n)
        return false;
    modelInstance.setAnimation(n, 0.0f, blend, 0);
    return true;
}

void CRuvuModelActor::setAnimationByName(const char* name)
{
    const CSkeleton* skeleton = modelInstance.getSkeletonPtr();
    const int n = skeleton ? skeleton->findAnimationByName(name, nullptr) : -1;
    if (n < 0) {
        debugPrintf("%s %s does not have animation %s\n", getClassName(), modelInstance.getModelName(), name);
        return;
    }
    modelInstance.setAnimation(n, 0.0f, -1.0f, 0);
}

void CRuvuModelActor::advanceModel(float dt)
{
    modelInstance.zeroRootMotion();
    if (syncMaster) {
        syncWithMaster(dt);
        return;
    }
    // The default poser keeps the last event the advance reached.
    theDefaultDeformableModelPoser.lastEvent = nullptr;
    modelInstance.advance(dt);
    // The poser is shared, so an event left by another model would be handled here if it were not
    // cleared before the advance. Of several events reached in one advance, only the last is
    // handled.
    const SAnimationEvent* event = theDefaultDeformableModelPoser.lastEvent;
    theDefaultDeformableModelPoser.lastEvent = nullptr;
    if (event)
        animationEventHandler(event);
}

void CRuvuModelActor::finishModelFrame()
{
    // The box is measured and the attached actors are placed after the pose, so that both go by
    // this frame's pose.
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
    // Nothing is set until both indices are found, so a failed call leaves both models as they
    // were. Each skeleton is searched by itself, as the two may number the same name differently.
    model.setAnimation(a, 0.0f, 0.0f, 0);
    otherModel->setAnimation(b, 0.0f, 0.0f, 0);
    return true;
}

bool CRuvuModelActor::syncWith(CRuvuModelActor* other, const char* animationName)
{
    if (!other)
        return false;
    if (!startSyncedAnimation(getName(), modelInstance, other->getName(), other->getDFMInstancePtr(), animationName))
        return false;
    syncSlave = other;
    other->syncMaster = this;
    // Kept for stopSync to put back. A master at priority 5 moves its slave to 6.
    other->savedProcessPriority = other->processPriority;
    other->processPriority = processPriority + 1;
    return true;
}

void CRuvuModelActor::stopSync()
{
    if (syncSlave) {
        CRuvuModelActor* slave = syncSlave;
        slave->processPriority = slave->savedProcessPriority;
        // Only the heading survives: pitch 0.2, heading 1.5 and bank 0.1 become 0, 1.5 and 0,
        // which undoes the tilt taken from the master's tag.
        const CEulerAngles upright(0.0f, slave->getOrient().heading, 0.0f);
        slave->setPosEulerAngles(nullptr, &upright);
        slave->syncMaster = nullptr;
        syncSlave = nullptr;
    }
    if (syncMaster) {
        const CEulerAngles upright(0.0f, getOrient().heading, 0.0f);
        setPosEulerAngles(nullptr, &upright);
        syncMaster->syncSlave = nullptr;
        syncMaster = nullptr;
    }
}

void CRuvuModelActor::syncWithMaster(float)
{
    if (!syncMaster) {
        debugPrintf("%s is trying to sync without a buddy!!!\n", getName());
        stopSync();
        return;
    }
    CDeformableModelInstance* master = syncMaster->getDFMInstancePtr();
    // The slave keeps its own animation index and takes the master's frame without a blend. As
    // this comes before the tag lookup, the frames stay in step even when the tag is missing and
    // the slave is not moved.
    modelInstance.setAnimation(modelInstance.getCurrentAnimation(0), master->getCurrentFrame(0), 0.0f, 0);
    CXForm tagToBody;
    if (!master->getTagToBodyMatrix("sync", &tagToBody, nullptr, 0)) {
        debugPrintf("Sync slave '%s' can't find sync master's sync tag\n", getName());
        return;
    }
    CXForm masterToWorld;
    masterToWorld.setupLocalToParent(syncMaster->getPos(), syncMaster->getOrient());
    // Tag to body comes first and body to world second, so the tag's place is carried along by the
    // master's position and orientation.
    const CXForm tagToWorld = tagToBody * masterToWorld;
    const CVector at = tagToWorld.extractTrans();
    const CEulerAngles angles = tagToWorld.extractPBH_L2P();
    setPosEulerAngles(&at, &angles);
}
