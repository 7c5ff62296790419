/*
 * Moves a character along its camera path and switches it between walking and standing. Each frame
 * process finds the path from the attach parent, changeAnimState pauses or resumes the follower
 * and sets wantedAnimation, and the model is then advanced, switched and posed. The static paused
 * and afterWait are shared by the characters, so one character's stop holds off the others.
 */
#include "game/RuvuNpc.h"

#include "actors/paths/camera_path_actor.h"
#include "core/memory/profile.h"
#include "core/text/strutil.h"
#include "core/text/text_depot.h"
#include "game/FloorGameplay.h"
#include "gamebase/gamebase.h"

int CRuvuNpc::fileVersion = CRuvuNpc::kFileVersion;
CEntityClassType CRuvuNpc::classType("CRuvuNpc", &CRuvuNpc::CreateFunc, &CRuvuNpc::fileVersion,
                                     CRuvuNpc::kFileVersion, &CActor::classType, sizeof(CRuvuNpc));
bool CRuvuNpc::paused;
float CRuvuNpc::afterWait;

namespace {

ProfileTag gTagProcess("CRuvuNpc_process");
ProfileTag gTagRender("CRuvuNpc_render");

// The character being processed and its path.
CCameraPathActor* NpcPath;
CRuvuNpc* Npc;

const float kStandSeconds = 5.0f;

} // namespace

void CRuvuNpc::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
    addModelProperties<CRuvuNpc>(classType);
    if (DromelVirtualMachine::isInitialised())
        exportModelFunctions<CRuvuNpc>("bool syncWith(@CRuvuNpc withWhom, string animationName)");
}

bool CRuvuNpc::setup(String& error, CStrList& warnings)
{
    if (!CActorBase::setup(error, warnings) || !modelInstance.cache(error, warnings, false))
        return false;
    // Animation 1 is only a start: wantedAnimation is set to walking below, and process switches
    // the model once the two differ.
    modelInstance.setAnimation(1, 0.0f, 0.0f, 0);
    if (!setupModel(error, warnings))
        return false;
    wantedAnimation = kAnimWalking;
    idleTimer = 0.0f;
    afterWait = 0.0f;
    if (gGameBase) {
        CStrList errors, loadWarnings;
        theTextDepot.loadDatabase(gGameBase->levelName, errors, loadWarnings);
    }
    return true;
}

void CRuvuNpc::process(float dt)
{
    CActor* parent = getAttachParent();
    NpcPath = parent && parent->isOfTypeHash(CCameraPathActor::classType.getNameHash()) ? (CCameraPathActor*)parent
                                                                                          : nullptr;
    Npc = this;
    // Runs down under cinematic control too, since the return for that comes after it.
    idleTimer -= dt;
    if (flags & kActorFlag_CinematControl)
        return;
    PROFILE_ENTER(gTagProcess);
    // Nine stops are kept; with a tenth in the log, the next character processed here empties it.
    if (gFloorGame->npcStopLog.n() > kMaxStopLog) {
        paused = false;
        gFloorGame->npcStopLog.removeAll();
    }
    changeAnimState(dt);
    advanceModel(dt);
    if (modelInstance.getCurrentAnimation(0) != wantedAnimation)
        modelInstance.setAnimation(wantedAnimation, 0.0f, -1.0f, 0);
    finishModelFrame();
    PROFILE_EXIT(gTagProcess);
}

void CRuvuNpc::changeAnimState(float dt)
{
    if (!NpcPath)
        return;
    // The fraction is dropped, so a follower at key 4.7 counts as at key 4, which is even and
    // therefore a stop point.
    keyIndex = (int)NpcPath->getFollowerKey(this);
    keyName = NpcPath->getKeyName(keyIndex);
    if (NpcPath->isFollowerPaused(this))
        wantedAnimation = kAnimStanding;
    const bool talk = gFloorGame->npcTalkPending;
    const bool stopPoint = stristr(keyName, "Idle") || talk || keyIndex % 2 == 0;
    if (stopPoint && idleTimer <= 0.0f && !paused && afterWait <= 0.0f) {
        NpcPath->pauseFollower(this);
        wantedAnimation = kAnimStanding;
        gFloorGame->npcStopLog.add(keyName);
        idleTimer = kStandSeconds;
        paused = true;
        afterWait = kStandSeconds;
        return;
    }
    // A standing character gets here after its 5 seconds, and a talk keeps it standing longer. A
    // walking one comes through each frame and clears paused, so it is afterWait that then keeps
    // new stops away.
    if (idleTimer <= 0.0f && !talk) {
        NpcPath->resumeFollower(this);
        wantedAnimation = kAnimWalking;
        paused = false;
        afterWait -= dt;
    }
}
