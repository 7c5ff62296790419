#include "characters/ai_controller_base.h"

#include <string.h>

#include "characters/ai_goals.h"
#include "characters/character.h"
#include "characters/flight_controller.h"
#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "core/memory/profile.h"
#include "core/script_binding.h"
#include "gamebase/gamebase.h"

namespace {

ProfileTag gTagProcessAIGoals("CAiControllerBase_ProcessAIGoals");
ProfileTag gTagProcess("CAiControllerBase_process");
ProfileTag gTagProcessGoals("CAiControllerBase_processGoals");
ProfileTag gTagProcessNavigation("CAiControllerBase_processNavigation");
ProfileTag gTagProcessMovementController("CAiControllerBase_processMovementController");

} // namespace

const char* CAiControllerBase::nameOf(const CCharacter* c)
{
    return c ? c->getName() : "";
}

CAiControllerBase::CAiControllerBase(CCharacter* owner) : owner(owner)
{
    setChannelStatus(DEBUG_CHANNEL_AI, kDebugChannelDefault);
    setChannelStatus(DEBUG_CHANNEL_NAVIGATION, kDebugChannelDefault);
    initNavigation();
}

CAiControllerBase::~CAiControllerBase()
{
    for (int i = 0; i < goals.n(); i++)
        delete goals[i];
    goals.empty();
}

// ---- Goals ---------------------------------------------------------------------------

CAIGoal* CAiControllerBase::createNewGoal(EGoalType type)
{
    switch (type) {
    case eGoalIdle:
        return new CIdleGoal(this);
    case eGoalFollowActor:
        return new CFollowActorGoal(this);
    case eGoalGoToPoint:
        return new CGoToPointGoal(this);
    case eGoalPatrol:
        return new CPatrolGoal(this);
    default:
        return nullptr;
    }
}

CAIGoal* CAiControllerBase::findGoal(EGoalType type) const
{
    for (int i = 0; i < goals.n(); i++)
        if (goals[i]->getType() == type)
            return goals[i];
    return nullptr;
}

int CAiControllerBase::insertGoal(CAIGoal* goal)
{
    const float priority = goal->getPriority();
    int at = goals.n();
    for (int i = 0; i < goals.n(); i++)
        if (goals[i]->getPriority() < priority) {
            at = i;
            break;
        }
    goals.add(goal);
    for (int i = goals.n() - 1; i > at; i--)
        goals[i] = goals[i - 1];
    goals[at] = goal;
    return at;
}

void CAiControllerBase::setup()
{
    goalLock = kLockNone;
    for (int type = 0; type < kGoalTypeCount; type++) {
        if (findGoal((EGoalType)type))
            continue;
        CAIGoal* goal = createNewGoal((EGoalType)type);
        if (!goal)
            continue;
        insertGoal(goal);
        currentGoal = goals.n() - 1;
    }
    lookAtActor = nullptr;
    lookAtPoint = CVector(0.0f, 0.0f, 0.0f);
    lookAtPriority = 0;
}

void CAiControllerBase::switchGoal(int index, const char* function)
{
    CAIGoal* old = getCurrentGoal();
    if (old) {
        old->leave();
        debugTextFunc(DEBUG_CHANNEL_AI, function, "[%s] Leaving Goal: %s\n", nameOf(owner), old->getName());
    }
    currentGoal = index;
    debugTextFunc(DEBUG_CHANNEL_AI, function, "[%s] Entering Goal: %s\n", nameOf(owner), goals[index]->getName());
    goals[index]->enter();
}

void CAiControllerBase::processGoals(float dt)
{
    ProfileScope scope(gTagProcessGoals);
    if (goalLock == kLockNone) {
        int best = -1;
        float bestDesirability = 0.0f;
        for (int i = 0; i < goals.n(); i++) {
            const float d = goals[i]->getDesirability();
            if (d > bestDesirability) {
                best = i;
                bestDesirability = d;
            }
        }
        if (best < 0) {
            CAIGoal* current = getCurrentGoal();
            debugTextFunc(DEBUG_CHANNEL_AI, "CAiControllerBase::processGoals",
                          "[%s] Didn't find a goal!!! Current goal is %s\n", nameOf(owner),
                          current ? current->getName() : "NONE");
            return;
        }
        if (best != currentGoal) {
            switchGoal(best, "CAiControllerBase::selectGoal");
            goalLock = kLockNone;
            // The new goal first runs next frame.
            return;
        }
    }
    if (CAIGoal* current = getCurrentGoal()) {
        ProfileScope goalScope(gTagProcessAIGoals);
        current->process(dt);
    }
}

// ---- Commands ----------------------------------------------------------------------------

void CAiControllerBase::setCommand(SCommand& command)
{
    const char* channel = command.fromScript ? DEBUG_CHANNEL_SCRIPT : DEBUG_CHANNEL_AI;
    switch (command.type) {
    case eGoalFollowActor: {
        CFollowActorGoal* goal = (CFollowActorGoal*)findGoal(eGoalFollowActor);
        if (!goal) {
            debugTextFunc(DEBUG_CHANNEL_AI, "CAiControllerBase::setActorToFollowInfo",
                          "[%s] ERROR Doesn't have the Follow Actor goal\n", nameOf(owner));
        } else {
            goal->targetActor = command.actor;
            goal->xOffset = command.xOffset;
            goal->zOffset = command.zOffset;
            goal->posture = command.followPosture;
            goal->runAllowed = command.run;
        }
        debugTextFunc(channel, "CAiControllerBase::setCommand", "[%s] Follow Actor calledn\n", nameOf(owner));
        break;
    }
    case eGoalGoToPoint: {
        CGoToPointGoal* goal = (CGoToPointGoal*)findGoal(eGoalGoToPoint);
        if (!goal) {
            debugTextFunc(DEBUG_CHANNEL_AI, "CAiControllerBase::setGoToPointData",
                          "[%s] ERROR:: Doesn't have Go To Point goal\n", nameOf(owner));
        } else {
            goal->destinationActor = command.actor;
            if (command.actor) {
                // The place the actor has now: it is not followed further.
                goal->destination = command.actor->getPos();
                goal->orientation = command.actor->getOrient();
            } else {
                goal->destination = command.destination;
                goal->orientation = command.orientation;
            }
            goal->arrivalTolerance = command.arrivalTolerance;
            goal->runDistance = command.runDistance;
            goal->posture = command.posture;
            // "Never face" stays itself through the conversion.
            goal->facingTolerance = command.facingToleranceDegrees >= CGoToPointGoal::kNoFacing
                                        ? CGoToPointGoal::kNoFacing
                                        : command.facingToleranceDegrees * 0.017453292f;
        }
        debugTextFunc(channel, "CAiControllerBase::setCommand", "[%s] Go To Point called\n", nameOf(owner));
        break;
    }
    case eGoalIdle:
        debugTextFunc(channel, "CAiControllerBase::setCommand", "[%s] Idle called\n", nameOf(owner));
        break;
    default:
        break;
    }

    int index = -1;
    for (int i = 0; i < goals.n(); i++)
        if (goals[i]->getType() == command.type) {
            index = i;
            break;
        }
    if (index < 0) {
        debugTextFunc(DEBUG_CHANNEL_AI, "CAiControllerBase::setCommand",
                      "[%s] Didn't find a goal to satisfy command!!!\n", nameOf(owner));
        return;
    }
    if (index == currentGoal)
        return;
    const int level = command.fromScript ? kLockScript : kLockAi;
    if (goalLock > level)
        return;
    switchGoal(index, "CAiControllerBase::selectGoal");
    goalLock = level;
}

void CAiControllerBase::clearCommand(bool force, const char* caller)
{
    if (caller)
        debugTextFunc(DEBUG_CHANNEL_AI, "CAiControllerBase::clearCommand", "[%s] Called by %s\n", nameOf(owner),
                      caller);
    else
        debugTextFunc(DEBUG_CHANNEL_AI, "CAiControllerBase::clearCommand", "[%s] Called by UNKNOWN\n",
                      nameOf(owner));
    if (goalLock == kLockScript && !force)
        return;
    slamToIdleGoal("CAiControllerBase::clearCommand");
}

void CAiControllerBase::slamToIdleGoal(const char* caller)
{
    if (caller)
        debugTextFunc(DEBUG_CHANNEL_AI, "CAiControllerBase::slamToIdleGoal", "[%s] Called by %s\n",
                      nameOf(owner), caller);
    else
        debugTextFunc(DEBUG_CHANNEL_AI, "CAiControllerBase::slamToIdleGoal", "[%s] Called by UNKNOWN\n",
                      nameOf(owner));
    goalLock = kLockNone;
    if (goals.isEmpty())
        return;
    switchGoal(goals.n() - 1, "CAiControllerBase::slamToIdleGoal");
}

void CAiControllerBase::removeAllGoals()
{
    for (int i = 0; i < goals.n(); i++)
        delete goals[i];
    goals.empty();
    insertGoal(createNewGoal(eGoalIdle));
    currentGoal = 0;
}

bool CAiControllerBase::setFollowActor(CActor* actor)
{
    CFollowActorGoal* goal = (CFollowActorGoal*)findGoal(eGoalFollowActor);
    if (!goal)
        return false;
    goal->targetActor = actor;
    return true;
}

bool CAiControllerBase::setupPatrolRoute(const char* pattern)
{
    CPatrolGoal* goal = (CPatrolGoal*)findGoal(eGoalPatrol);
    if (!goal)
        return false;
    goal->setRouteName(pattern ? pattern : "");
    debugTextFunc(DEBUG_CHANNEL_AI, "CAiControllerBase::setupPatrolRoute", "[%s] Setting Patrol Route %s\n",
                  nameOf(owner), goal->getRouteName());
    // The candidates are the level's path points.
    Array<CActor*> candidates;
    if (gGameBase)
        for (CActorBase* a = gGameBase->getFirstActor(); a; a = a->getNextInList())
            if (strcmp(a->getClassName(), "CPathPoint") == 0)
                candidates.add((CActor*)a);
    if (goal->buildPatrolList(candidates.n() ? &candidates[0] : nullptr, candidates.n()))
        return true;
    debugTextFunc(DEBUG_CHANNEL_AI, "CAiControllerBase::setupPatrolRoute",
                  "[%s] ERROR Didn't find any patrol points matching %s\n", nameOf(owner), goal->getRouteName());
    return false;
}

bool CAiControllerBase::getWLookAtPos(CVector& out) const
{
    if (lookAtPriority == 0) {
        out = CVector(0.0f, 0.0f, 0.0f);
        return false;
    }
    out = lookAtPoint;
    return true;
}

// ---- The frame -----------------------------------------------------------------------------

void CAiControllerBase::process(float dt)
{
    if (waitState != 0)
        return;
    if (gGameBase && gGameBase->getDeveloperSwitch(CGameBase::eSwitchFreezeEnemies))
        return;
    ProfileScope scope(gTagProcess);
    if (!scriptAiControl)
        processGoals(dt);
    {
        ProfileScope navigationScope(gTagProcessNavigation);
        processNavigation(dt);
    }
    ProfileScope movementScope(gTagProcessMovementController);
    if (isFlying()) {
        flightController->process(dt);
    } else if (navigationState == kNavInRoute) {
        computeMovementFromPathFind(dt, (owner->controlFlags & kControlStrafe) != 0);
    } else {
        // Nowhere to go: stand still.
        owner->modelInstance.rootTranslation = CVector(0.0f, 0.0f, 0.0f);
        owner->laggedMovementRequest = CVector(0.0f, 0.0f, 0.0f);
    }
}

void CAiControllerBase::updateTimers(float dt)
{
    for (int i = 0; i < goals.n(); i++)
        goals[i]->updateTimers(dt);
    waitTimer = waitTimer - dt > 0.0f ? waitTimer - dt : 0.0f;
    progressTimer = progressTimer - dt > 0.0f ? progressTimer - dt : 0.0f;
    if (waitTimer <= 0.0f && waitState == 1)
        waitState = 0;
}

// ---- Script enumerations ----------------------------------------------------------------------

void AIGlobals::initClass()
{
    static const struct {
        const char* type;
        const char* name;
        int value;
    } kValues[] = {
        { "ECommandPosture", "eCommandPostureStand", eCommandPostureStand },
        { "ECommandPosture", "eCommandPostureCrouch", eCommandPostureCrouch },
        { "ECommandPosture", "eCommandPostureProne", eCommandPostureProne },
        { "EMood", "eMoodNormal", eMoodNormal },
        { "EMood", "eMoodAware", eMoodAware },
        { "EMood", "eMoodAggressive", eMoodAggressive },
    };
    scriptExportEnum("ECommandPosture");
    scriptExportEnum("EMood");
    for (const auto& v : kValues)
        scriptExportEnumValue(v.type, v.name, v.value);
}
