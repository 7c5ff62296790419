// Two characters playing one paired animation: the slave's frame follows
// its master's and its root stands at the master's "sync" tag; while bound
// the slave is out of physics and character collision and runs right after
// its master.
#include "characters/character.h"

#include "animation/skeletal_animation.h"
#include "animation/skeleton.h"
#include "core/math/xform.h"
#include "core/memory/debug_print.h"
#include "core/text/woxstring.h"
#include "physics/core/velocity.h"

namespace {

const char* const kBusySyncing = "'%s' can't start new sync - already involved in syncing with someone else";

// Adds to the end of error, so text already there stays. With a one-name format b is left null,
// and printf ignores the surplus argument.
void appendError(String& error, const char* format, const char* a, const char* b = nullptr)
{
    FastString text;
    text.printf(format, a, b);
    error += text;
}

} // namespace

// A character without a skeleton gives -1, the value the caller also takes as "not found", so one
// check covers both.
int CCharacter::resolveAnimationForSyncing(const char* name)
{
    CSkeleton* skeleton = modelInstance.getSkeletonPtr();
    return skeleton ? skeleton->findAnimationByName(name, nullptr) : -1;
}

bool CCharacter::startSyncingAnimation(CCharacter* master, CCharacter* slave, const char* name, String& error)
{
    if (!master) {
        error += "CCharacter::startSyncingAnimation called with NULL 'master' ptr";
        return false;
    }
    if (!slave) {
        error += "CCharacter::startSyncingAnimation called with NULL 'slave' ptr";
        return false;
    }
    // Both names are resolved before anything changes, so a missing animation on either side
    // leaves both characters as they were.
    const int masterAnim = master->resolveAnimationForSyncing(name);
    const int slaveAnim = slave->resolveAnimationForSyncing(name);
    if (masterAnim == -1) {
        appendError(error, "Syncing error - '%s' can't find/resolve animation '%s'", master->getName(), name);
        return false;
    }
    if (slaveAnim == -1) {
        appendError(error, "Syncing error - '%s' can't find/resolve animation '%s'", slave->getName(), name);
        return false;
    }
    if (!slave->startSyncingAsSlave(master, slaveAnim, error))
        return false;
    // The slave is already bound here, so refusing a master that leads someone else must first
    // release it; otherwise it would stay locked to a master that does not know it.
    if (master->syncSlave && master->syncSlave != slave) {
        appendError(error, kBusySyncing, master->getName());
        slave->releaseFromSync();
        return false;
    }
    // An animation already running is left alone: setting it again would restart it at frame 0
    // when the same pair is bound twice.
    if (master->modelInstance.getCurrentAnimation(0) != masterAnim) {
        master->setAnimation(masterAnim, 0.0f, -1.0f, 0);
        if (master->scriptAnimation >= 0)
            master->scriptAnimation = -1;
    }
    master->syncSlave = slave;
    return true;
}

bool CCharacter::startSyncingAsSlave(CCharacter* master, int anim, String& error)
{
    if (!master)
        return false;
    if (syncMaster && syncMaster != master) {
        appendError(error, kBusySyncing, getName());
        return false;
    }
    if (modelInstance.getCurrentAnimation(0) != anim) {
        setAnimation(anim, 0.0f, -1.0f, 0);
        if (scriptAnimation >= 0)
            scriptAnimation = -1;
    }
    // Bound again to the same master, the slave keeps what it saved the
    // first time: saving now would keep the raised priority as its own.
    if (!syncMaster) {
        savedPhysicsMode = physicsMode;
        setPhysicsMode(ePhysicsModeLocked);
        disableCharacterCollision(true);
        if (body)
            BodyDisable(body);
        savedProcessPriority = processPriority;
    }
    syncMaster = master;
    // One above the master's: a master at 5 puts the slave at 6, and syncAnimation then reads a
    // frame the master has already advanced.
    processPriority = master->processPriority + 1;
    return true;
}

// Undoes startSyncingAsSlave with the values saved there. Clearing syncMaster lets the next
// binding save afresh. The tag may have tilted the root, so only the heading is kept and the other
// two angles go to zero.
void CCharacter::releaseFromSync()
{
    syncMaster = nullptr;
    processPriority = savedProcessPriority;
    setPhysicsMode(savedPhysicsMode);
    disableCharacterCollision(false);
    const CEulerAngles upright(0.0f, orient.heading, 0.0f);
    setPosEulerAngles(nullptr, &upright);
}

void CCharacter::syncAnimation(float)
{
    if (!syncMaster) {
        debugPrintf("%s is trying to sync without someone to sync with!!!\n", getName());
        releaseFromSync();
        return;
    }
    const CSkeletalAnimation* animation = modelInstance.getCurrentAnimationPtr(0);
    // Read before setAnimation overwrites it, as it is the start of the event window.
    const float oldFrame = modelInstance.getCurrentFrame(0);
    const float newFrame = syncMaster->modelInstance.getCurrentFrame(0);
    modelInstance.setAnimation(modelInstance.getCurrentAnimation(0), newFrame, 0.0f, 0);
    if (animation)
        for (int i = 0; i < animation->eventCount; i++) {
            const float f = (float)animation->events[i].frame;
            // The window leaves out its start and includes its end: going from frame 10 to 12
            // fires events at 11 and 12, but not the one at 10.
            if (oldFrame < f && f <= newFrame)
                animationEventHandler(&animation->events[i]);
        }
    CXForm tagToBody;
    // Without the tag the slave has still taken the master's frame but stays where it stood.
    if (!syncMaster->modelInstance.getTagToBodyMatrix("sync", &tagToBody, nullptr, 0)) {
        debugPrintf("Sync slave '%s' can't find sync master's sync tag\n", getName());
        return;
    }
    CXForm masterToWorld;
    masterToWorld.setupLocalToParent(syncMaster->getPos(), syncMaster->getOrient());
    // Tag to body first, then body to world. With an unturned master at (10, 0, 0) and the tag at
    // (0, 0, 2), the slave stands at (10, 0, 2).
    const CXForm tagToWorld = tagToBody * masterToWorld;
    const CVector at = tagToWorld.extractTrans();
    const CEulerAngles angles = tagToWorld.extractPBH_L2P();
    setPosEulerAngles(&at, &angles);
}
