/*
 * Chooses what a character does by keeping a list of goals, running one of them each frame and
 * turning the outcome into navigation and movement on the owner. The list is sorted by falling
 * priority, and currentGoal is an index into it. While goalLock is kLockNone, processGoals picks
 * the most desirable goal; setCommand can force one and lock it for the AI or a script, and
 * clearCommand drops back to the last goal in the list. setup must run before goals can be picked.
 * updateTimers has to be called apart from process, because process does nothing during a wait.
 */
#include "characters/ai_controller_base.h"

#include <stdio.h>
#include <string.h>

#include "actors/path_point.h"
#include "characters/ai_goals.h"
#include "characters/character.h"
#include "characters/flight_controller.h"
#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "core/memory/profile.h"
#include "core/script_binding.h"
#include "core/text/text_font.h"
#include "gamebase/gamebase.h"
#include "render/scene/display_list.h"
#include "render/scene/display_list_prim.h"
#include "render/scene/editor_tools.h"

namespace {

ProfileTag gTagProcessAIGoals("CAiControllerBase_ProcessAIGoals");
// Named for the path smoothing, the combat step and the flight navigation,
// which nothing of this game runs: kept so the profiler's list of the AI's
// tags is whole.
ProfileTag gTagSmoothPath("CAiControllerBase_smoothPath");
ProfileTag gTagProcess("CAiControllerBase_process");
ProfileTag gTagProcessCombat("CAiControllerBase_processCombat");
ProfileTag gTagProcessGoals("CAiControllerBase_processGoals");
ProfileTag gTagProcessNavigation("CAiControllerBase_processNavigation");
ProfileTag gTagProcessMovementController("CAiControllerBase_processMovementController");

} // namespace

// A null character gives an empty string, so the debug prints can pass the result to %s without a
// test.
const char* CAiControllerBase::nameOf(const CCharacter* c)
{
    return c ? c->getName() : "";
}

// Goals are not made here: setup creates them.
CAiControllerBase::CAiControllerBase(CCharacter* owner) : owner(owner)
{
    setChannelStatus(DEBUG_CHANNEL_AI, kDebugChannelDefault);
    setChannelStatus(DEBUG_CHANNEL_NAVIGATION, kDebugChannelDefault);
    initNavigation();
}

// The controller owns the goals that createNewGoal allocates, so they are deleted here.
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
        // A type without a class gives null, which setup skips; a new goal type needs a case here
        // before setup can create it.
        return nullptr;
    }
}

// setup adds a type only when it is absent, so the first match is the only one. After
// removeAllGoals just the idle goal is left, so callers must be ready for null.
CAIGoal* CAiControllerBase::findGoal(EGoalType type) const
{
    for (int i = 0; i < goals.n(); i++)
        if (goals[i]->getType() == type)
            return goals[i];
    return nullptr;
}

// Keeps the list in falling priority, with a newcomer placed after goals of equal priority.
// Inserting 3 into 5, 3, 1 finds at = 2 and gives 5, 3, 3, 1. currentGoal is not adjusted, so an
// insertion at or before it makes the index mean another goal; the callers set it afterwards.
int CAiControllerBase::insertGoal(CAIGoal* goal)
{
    const float priority = goal->getPriority();
    int at = goals.n();
    for (int i = 0; i < goals.n(); i++)
        if (goals[i]->getPriority() < priority) {
            at = i;
            break;
        }
    // The add only makes room at the end. The loop then runs backwards, so that each goal is
    // copied before its slot is overwritten.
    goals.add(goal);
    for (int i = goals.n() - 1; i > at; i--)
        goals[i] = goals[i - 1];
    goals[at] = goal;
    return at;
}

// Can be called again: goals already in the list are kept and only missing types are added, while
// the lock and the look-at target are reset.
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
        // Leaves the lowest-priority goal as the starting one. The index is set directly, without
        // leave or enter, and stays as it was when no goal was added.
        currentGoal = goals.n() - 1;
    }
    lookAtActor = nullptr;
    lookAtPoint = CVector(0.0f, 0.0f, 0.0f);
    lookAtPriority = 0;
}

// Leaves the old goal while currentGoal still points at it and enters the new one after the index
// has moved, so code in either call that asks for the current goal gets itself. The index must be
// valid. Given the index of the current goal, it leaves and enters that goal again.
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
    // A lock skips the choice altogether: the current goal keeps running, however desirable the
    // others become.
    if (goalLock == kLockNone) {
        int best = -1;
        float bestDesirability = 0.0f;
        for (int i = 0; i < goals.n(); i++) {
            const float d = goals[i]->getDesirability();
            // Starting from 0 with a strict comparison means a goal with desirability 0 or less is
            // never picked, and a tie goes to the earlier, higher-priority goal. For 0, 0.6, 0.6
            // the result is index 1.
            if (d > bestDesirability) {
                best = i;
                bestDesirability = d;
            }
        }
        // When nothing is desirable the current goal stays current but is not processed this
        // frame.
        if (best < 0) {
            CAIGoal* current = getCurrentGoal();
            debugTextFunc(DEBUG_CHANNEL_AI, "CAiControllerBase::processGoals",
                          "[%s] Didn't find a goal!!! Current goal is %s\n", nameOf(owner),
                          current ? current->getName() : "NONE");
            return;
        }
        if (best != currentGoal) {
            switchGoal(best, "CAiControllerBase::selectGoal");
            // Cleared after enter has run, so whatever lock enter may have set, a goal picked by
            // desirability can be replaced on the next frame.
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
        // Without the goal the data are dropped, and the search below fails as well, so the
        // command ends with the second message.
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
    // An actor in the command takes the place of its destination and orientation fields. The
    // facing tolerance arrives in degrees and is kept in radians, so 90 becomes about 1.57;
    // kNoFacing or more is stored as kNoFacing, because scaling it would turn it into an ordinary
    // angle.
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
    // Other types carry no data here but still reach the search below, so a patrol command can
    // start the patrol goal with the route that setupPatrolRoute stored.
    default:
        break;
    }

    // switchGoal needs a position, which findGoal does not give, so the list is searched again.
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
    // Already running: no leave or enter takes place, and goalLock keeps its value.
    if (index == currentGoal)
        return;
    const int level = command.fromScript ? kLockScript : kLockAi;
    // Relies on the lock values rising from none through AI to script. An AI command cannot
    // displace a script's goal, while a script can displace the AI's, and a command of equal level
    // replaces the earlier one.
    if (goalLock > level)
        return;
    switchGoal(index, "CAiControllerBase::selectGoal");
    // Set after the switch, so that nothing done in leave or enter can change the level the
    // command ends up with.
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
    // A goal locked by a script survives unless the caller forces it. With an AI lock or none, the
    // character goes to idle.
    if (goalLock == kLockScript && !force)
        return;
    slamToIdleGoal("CAiControllerBase::clearCommand");
}

// Drops the lock whatever its level, so a caller that must respect a script's lock has to test it
// first, as clearCommand does. With the lock gone, the next processGoals may pick another goal at
// once.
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
    // The last slot is taken to be the idle goal, so idle must sort behind every other goal. If it
    // is already current, it is left and entered afresh.
    switchGoal(goals.n() - 1, "CAiControllerBase::slamToIdleGoal");
}

// Deletes the goals without calling leave, then makes idle current without calling enter; goalLock
// is not touched. It must not be called from inside a goal's own method, since that goal would be
// deleted while running. Follow, go-to and patrol requests fail from here on until setup adds
// those goals again.
void CAiControllerBase::removeAllGoals()
{
    for (int i = 0; i < goals.n(); i++)
        delete goals[i];
    goals.empty();
    insertGoal(createNewGoal(eGoalIdle));
    currentGoal = 0;
}

// Only changes the target: the follow goal still has to be chosen by desirability or by a command.
bool CAiControllerBase::setFollowActor(CActor* actor)
{
    CFollowActorGoal* goal = (CFollowActorGoal*)findGoal(eGoalFollowActor);
    if (!goal)
        return false;
    goal->targetActor = actor;
    return true;
}

// Stores the route name and collects its points, but does not switch to the patrol goal. The new
// name stays stored even when no point matches and false is returned.
bool CAiControllerBase::setupPatrolRoute(const char* pattern)
{
    CPatrolGoal* goal = (CPatrolGoal*)findGoal(eGoalPatrol);
    if (!goal)
        return false;
    goal->setRouteName(pattern ? pattern : "");
    debugTextFunc(DEBUG_CHANNEL_AI, "CAiControllerBase::setupPatrolRoute", "[%s] Setting Patrol Route %s\n",
                  nameOf(owner), goal->getRouteName());
    // The candidates are the level's path points (of any class made on them).
    Array<CActor*> candidates;
    if (gGameBase)
        for (CActorBase* a = gGameBase->getFirstActor(); a; a = a->getNextInList())
            if (a->isOfTypeHash(CPathPoint::classType.getNameHash()))
                candidates.add((CActor*)a);
    // An empty array has no first element to take the address of, so null goes with a count of 0.
    // That happens when the level has no path points or there is no gGameBase.
    if (goal->buildPatrolList(candidates.n() ? &candidates[0] : nullptr, candidates.n()))
        return true;
    debugTextFunc(DEBUG_CHANNEL_AI, "CAiControllerBase::setupPatrolRoute",
                  "[%s] ERROR Didn't find any patrol points matching %s\n", nameOf(owner), goal->getRouteName());
    return false;
}

// A point 100 units ahead along the character's own z axis, at eye height. The height is taken
// relative to the position because the position is added back after the rotation: unrotated at (0,
// 2, 0) with the eye at y 3.7, the offset is (0, 1.7, 100) and the result (0, 3.7, 100).
CVector CAiControllerBase::getWDesiredAimPoint() const
{
    const CVector eye = owner->getEyeWPos();
    return owner->getPos() + owner->getDirMat().xformB2I(CVector(0.0f, eye.y - owner->getPos().y, 100.0f));
}

bool CAiControllerBase::getWLookAtPos(CVector& out) const
{
    // Priority 0 means there is no look-at target. The output is still written, so a caller that
    // ignores the result reads zeros.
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
    // A wait stops goals, navigation and movement together. updateTimers ends it when waitState is
    // 1; other values stay until something else clears them.
    if (waitState != 0)
        return;
    if (gGameBase && gGameBase->getDeveloperSwitch(CGameBase::eSwitchFreezeEnemies))
        return;
    ProfileScope scope(gTagProcess);
    // Script control replaces only the choice and running of goals; navigation and movement go on.
    // Goals come first so that a destination they set can be used by the later steps in the same
    // frame.
    if (!scriptAiControl)
        processGoals(dt);
    {
        ProfileScope navigationScope(gTagProcessNavigation);
        processNavigation(dt);
    }
    ProfileScope movementScope(gTagProcessMovementController);
    // Flight takes precedence over a route on the ground. flightController is used without a test,
    // so isFlying may be true only when there is one.
    if (isFlying()) {
        flightController->process(dt);
    } else if (navigationState == kNavInRoute) {
        computeMovementFromPathFind(dt, (owner->controlFlags & kControlStrafe) != 0);
    } else {
        // Nowhere to go: stand still, the walk/run blend easing down with
        // the cleared request rather than freezing where the walk left it.
        owner->modelInstance.rootTranslation = CVector(0.0f, 0.0f, 0.0f);
        owner->laggedMovementRequest = CVector(0.0f, 0.0f, 0.0f);
        owner->filterWalkRunPct(dt);
    }
}

void CAiControllerBase::updateTimers(float dt)
{
    // Every goal's timers run, not just the current one's, so goals that are not running can still
    // count down.
    for (int i = 0; i < goals.n(); i++)
        goals[i]->updateTimers(dt);
    // Clamped at zero: 0.05 left with a dt of 0.1 gives 0, not -0.05.
    waitTimer = waitTimer - dt > 0.0f ? waitTimer - dt : 0.0f;
    progressTimer = progressTimer - dt > 0.0f ? progressTimer - dt : 0.0f;
    if (waitTimer <= 0.0f && waitState == 1)
        waitState = 0;
}

// ---- Debug drawing -------------------------------------------------------------------------

bool CAiControllerBase::sGVarRenderDebugAiGraphicsFlag = false;
bool CAiControllerBase::sGVarRenderDebugAiNameFlag = false;
bool CAiControllerBase::sGVarRenderDebugAiPhysicalFlag = false;
bool CAiControllerBase::sGVarRenderDebugAiGoalsFlag = false;
bool CAiControllerBase::sGVarRenderDebugAiCombatDataFlag = false;
bool CAiControllerBase::sGVarRenderDebugAiCombatVolumeFlag = false;
bool CAiControllerBase::sGVarRenderDebugAiNavigationDataFlag = false;
bool CAiControllerBase::sGVarRenderDebugAiNavigationPathFlag = false;

// Gates all of the drawing below, so a new flag must be added here or it shows nothing when it is
// the only one set. The flags are static and so apply to all controllers at once.
bool CAiControllerBase::anyDebugDrawing()
{
    return sGVarRenderDebugAiGraphicsFlag || sGVarRenderDebugAiNameFlag || sGVarRenderDebugAiPhysicalFlag ||
           sGVarRenderDebugAiGoalsFlag || sGVarRenderDebugAiCombatDataFlag || sGVarRenderDebugAiCombatVolumeFlag ||
           sGVarRenderDebugAiNavigationDataFlag || sGVarRenderDebugAiNavigationPathFlag;
}

// Moves yOffset on by one scaled line height after drawing: a height of 16 at scale 0.5 adds 8.
// Callers must pass the same text object on from line to line, or the lines overlap.
void CAiControllerBase::addDebugLine(CDisplayList& list, CDisplayListPrim_Text3DPos& text, const char* line)
{
    text.setText(line);
    list.addPrim2D(text, kDisplayListPrim2DLayer);
    if (text.font)
        text.yOffset += (float)text.font->getNominalHeight() * text.font->getScale();
}

void CAiControllerBase::addDebugToDisplayList(CDisplayList& list)
{
    if (!owner || (CActor*)owner == gHeroList[0] || !anyDebugDrawing())
        return;
    // The character's transform is pushed and popped at once: the text is
    // placed in world space.
    list.instance(owner->getPos(), owner->getDirMat());
    list.instanceRestore();

    CDisplayListPrim_Text3DPos text;
    text.setDefaults();
    text.colour = 0xFFFFFFFFu;
    // Starts the text one unit above the capsule's height, measured from bone 0.
    text.position = owner->boneWorldPosition(0) + CVector(0.0f, owner->getCapsuleHeight() + 1.0f, 0.0f);

    // Shared by the formatted lines; snprintf cuts a long name off at the buffer's size.
    char line[kDisplayListPrimMaxText + 1];
    if (sGVarRenderDebugAiNameFlag)
        addDebugLine(list, text, owner->getName());
    if (sGVarRenderDebugAiPhysicalFlag) {
        const CVector p = owner->getPos();
        snprintf(line, sizeof line, "Pos: %.0f, %.0f, %.0f\n", p.x, p.y, p.z);
        addDebugLine(list, text, line);
        const CEulerAngles o = owner->getOrient();
        const float toDegrees = 57.2957763671875f;
        snprintf(line, sizeof line, "OrientPHB: %.0f, %.0f, %.0f\n", o.pitch * toDegrees, o.heading * toDegrees,
                 o.bank * toDegrees);
        addDebugLine(list, text, line);
        const char* animation = owner->modelInstance.getCurrentAnimationName(0);
        snprintf(line, sizeof line, "Animation: %s\n", animation ? animation : "");
        addDebugLine(list, text, line);
        if (lookAtActor) {
            snprintf(line, sizeof line, "Look at: %s\n", lookAtActor->getName());
            addDebugLine(list, text, line);
        }
        if (lookAtPriority > 0) {
            snprintf(line, sizeof line, "WLookAtPoint: %.0f, %.0f, %.0f\n", lookAtPoint.x, lookAtPoint.y,
                     lookAtPoint.z);
            addDebugLine(list, text, line);
            static const char* const kPriorities[] = { "Priority: Computed Ambient\n", "Priority: Combat\n",
                                                       "Priority: Interaction\n", "Priority: Script Overide\n" };
            // Priorities start at 1 and the table at 0, so 2 shows the combat entry. The test for
            // more than 0 above keeps the index from going negative, and values over 4 show the
            // error text.
            addDebugLine(list, text, lookAtPriority <= 4 ? kPriorities[lookAtPriority - 1] : "Priority: !!!ERROR!!!\n");
        }
    }
    if (sGVarRenderDebugAiGoalsFlag)
        if (CAIGoal* goal = getCurrentGoal()) {
            goal->addDebugToDisplayList(list, text);
            // The goal draws with the same text object and may change its colour, so white is
            // restored for the navigation lines that follow.
            text.colour = 0xFFFFFFFFu;
        }
    if (sGVarRenderDebugAiNavigationDataFlag || sGVarRenderDebugAiNavigationPathFlag)
        addDebugNavigationToDisplayList(list, text);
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
    // Both enum types are exported before their values, which refer to them by name. A value of a
    // further enum needs its own export here, with the same spelling as in the table.
    scriptExportEnum("ECommandPosture");
    scriptExportEnum("EMood");
    for (const auto& v : kValues)
        scriptExportEnumValue(v.type, v.name, v.value);
}
