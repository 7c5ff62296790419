// The brain of one non-player character: a short list of goals, one of
// which runs each frame (chosen by desirability unless a command locks it),
// the destination that goal sets, and the steering toward it.
//
// The main character classes create one per character that has AI and own
// it. The character's set-up calls setup and slamToIdleGoal; its control
// step calls updateTimers every frame and process while the AI drives it.
//
// Scripts and the character's own code steer the controller with commands
// (SCommand): idle, follow an actor, go to a point, patrol a route. A
// command holds the goals at its lock level (1 from the AI, 2 from a
// script); a lower command never replaces a higher one.
#pragma once

#include "core/containers/woxarray.h"
#include "core/math/vector.h"
#include "world/navmesh.h"

class CActor;
class CAIGoal;
class CCharacter;
class CDisplayList;
class CFlightController;
struct CDisplayListPrim_Text3DPos;

// The kinds of goal, which are also the command types.
enum EGoalType {
    eGoalIdle = 0,
    eGoalFollowActor = 1,
    eGoalGoToPoint = 2,
    eGoalPatrol = 3,
    kGoalTypeCount = 4,
};

// How a commanded character holds itself.
enum ECommandPosture {
    eCommandPostureStand = 0,
    eCommandPostureCrouch = 1,
    eCommandPostureProne = 2,
};

enum EMood {
    eMoodNormal = 0,
    eMoodAware = 1,
    eMoodAggressive = 2,
};

class CAiControllerBase {
public:
    // The goal lock: who holds the current goal.
    enum {
        kLockNone = 0,     // goals chosen by desirability
        kLockAi = 1,       // held by an AI command
        kLockScript = 2,   // held by a script command
    };
    // The navigation state.
    enum {
        kNavNotTried = 0,   // a new destination
        kNavComplete = 1,   // arrived or stopped
        kNavInRoute = 2,
        kNavFailed = 3,
    };
    // The local avoidance method.
    enum {
        kAvoidVoxels = 1,       // the obstacle avoidance's voxel search
        kAvoidSeparation = 2,   // a force away from near characters
        kAvoidSimple = 3,       // side steps swept past characters and kept on the mesh
    };
    // The navigation method.
    enum {
        kNavMethodMesh = 0,   // a path over the navigation mesh
        kNavMethodNone = 2,   // no navigation (idle)
    };
    // The character's control flag bits the AI sets.
    enum {
        kControlWalk = 2,     // walk, do not run
        kControlStrafe = 8,   // move without turning
    };

    // One command. The data after the actor depends on the type: the follow
    // fields for type 1, the go-to fields for type 2; type 0 (idle) and 3
    // (patrol) carry none.
    struct SCommand {
        int type = eGoalIdle;       // EGoalType
        bool canAttack = false;     // filled by the follow binding, unused here
        int squad = -1;             // filled by the follow binding, unused here
        bool fromScript = false;    // lock level 2, and the text on "SCRIPT"
        CActor* actor = nullptr;    // the actor to follow, or the destination actor
        // Follow: offsets in the followed actor's frame.
        float xOffset = 0.0f;
        float zOffset = 0.0f;
        int followPosture = eCommandPostureStand;
        bool run = false;
        // Go to: the point (or the actor's place at the time of the command).
        int posture = eCommandPostureStand;
        float arrivalTolerance = 1.0f;
        float runDistance = 0.0f;
        float facingToleranceDegrees = 0.0f;
        CVector destination{ 0.0f, 0.0f, 0.0f };
        CEulerAngles orientation{ 0.0f, 0.0f, 0.0f };
    };

    // The defaults, with the "AI" and "NAVIGATION" channels switched on.
    explicit CAiControllerBase(CCharacter* owner);
    // Deletes every goal.
    virtual ~CAiControllerBase();

    // Builds the goal list (one goal of each kind, highest priority first,
    // the current goal the last, without entering it) and clears the
    // look-at target.
    virtual void setup();
    // The frame step: nothing while waiting or with the freeze-enemies
    // switch on; otherwise the goals (unless a script drives the AI), the
    // navigation, then the movement toward the steering target.
    virtual void process(float dt);
    // Every goal's timers, then the wait and progress timers.
    virtual void updateTimers(float dt);
    // The debug text above the character (its name, body, goal and
    // navigation, as the switches ask) and, with the path switch, the path
    // and its points. Nothing for the first hero or with every switch off.
    virtual void addDebugToDisplayList(CDisplayList& list);
    // The navigation's lines, each below the one before (text is moved down
    // a line per line); with the path switch the destination, the steering
    // target and the path are queued on the editor's tools.
    virtual void addDebugNavigationToDisplayList(CDisplayList& list, CDisplayListPrim_Text3DPos& text);
    // Copies the command's data into its goal and makes that goal current
    // when the lock allows.
    virtual void setCommand(SCommand& command);
    // A new goal of the type owned by the caller; null for another type.
    virtual CAIGoal* createNewGoal(EGoalType type);
    // The navigation toward the destination: nothing when arrived or idle;
    // otherwise the steering target along the way.
    virtual void processNavigation(float dt);
    virtual bool canStrafe() { return true; }
    // A new destination restarts the navigation and the progress timer.
    virtual void setDesiredDestination(const CVector& point);
    // Walking: arrived or stopped, or a fresh destination exactly here.
    // Flying: as the flight controller tells.
    virtual bool atDest();
    // Flying, the flight controller faces it too.
    virtual void setActorToFace(CActor* actor);
    // Steers the character toward the steering target with its root motion.
    virtual void computeMovementFromPathFind(float dt, bool strafe);
    virtual float getSightRange() { return sightRange; }
    virtual float getHorConstraint() { return horConstraint; }
    // Gives the patrol goal the route (the points whose names match the
    // pattern, in name order); false when it has no goal or no point.
    virtual bool setupPatrolRoute(const char* pattern);

    // Releases the lock and returns to idle, unless a script holds the
    // goals and force is false.
    void clearCommand(bool force, const char* caller);
    // Lock 0, the current goal left, the idle goal (the last) entered.
    void slamToIdleGoal(const char* caller);
    // Deletes every goal without leaving it; a fresh idle goal is current.
    void removeAllGoals();
    // The follow goal's target (null clears it); false without that goal.
    bool setFollowActor(CActor* actor);
    // Whether a path leads from the character to the point (never for a
    // coordinate beyond ±32767).
    virtual bool determinePathFindValidity(const CVector& point, bool flying);
    // The destination is this point, reached within the tolerance.
    void passNearPoint(const CVector& point, float tolerance, bool unused, const char* caller);
    // The destination is the character's place: arrived.
    void stop(const char* caller);
    // The look-at point when a look-at priority is set.
    bool getWLookAtPos(CVector& out) const;
    // The point the character aims at: 100 ahead along its body, at its
    // eye's height.
    CVector getWDesiredAimPoint() const;

    // The goal of the type, null when the list has none.
    CAIGoal* findGoal(EGoalType type) const;
    CAIGoal* getCurrentGoal() const { return currentGoal >= 0 ? goals[currentGoal] : nullptr; }
    int getGoalCount() const { return goals.n(); }
    CAIGoal* getGoal(int i) const { return goals[i]; }
    CCharacter* getOwner() const { return owner; }
    bool isFlying() const { return movementMode == 1 && flightController; }

    // The frame's navigation record.
    struct SNavInfo {
        CCharacter* character = nullptr;
        CVector destination{ 0.0f, 0.0f, 0.0f };
        CVector result{ 0.0f, 0.0f, 0.0f };   // the point to steer to
        float tolerance = 0.0f;
        bool flag = false;
        bool strafe = false;
        bool flying = false;
    };
    // Arrival by path length; otherwise the path solved anew, the progress
    // checked, and the steering target set.
    void processNavMeshNavigation(float dt);
    // The new navigation state: 3 failure, 1 arrived (the first two points
    // equal), 2 in route with the steering point in info.result.
    int processNavMesh(SNavInfo& info);
    // Drops the leading points within 1 unit of the start, never the last.
    static void smoothPathStart(SNavMeshPathQuery* query);
    // The length of the path over the mesh, -1 without one.
    float getPathLength(const CVector& from, const CVector& to);
    const SNavMeshPathQuery& getPathQuery() const { return pathQuery; }
    // Steers the target round actors in the way by the avoidance method.
    void calcObstacleAvoidanceOffset(CVector& target);
    // A push of 10 away from each living AI character within 3 (x-z).
    CVector processSeparation();
    // A character in the way a sphere swept toward the target meets: the
    // target moves 75 degrees to the right, else to the left, when that
    // sweep is free and ends on the mesh; otherwise it stays.
    void processSimpleNavMeshObstacleAvoidance(CVector& target);
    // How far ahead the avoidance looks (2.0).
    static float sGVarObstacleAvoidanceDist;

    // The debug drawing's switches (all off); the combat ones only enable it.
    static bool sGVarRenderDebugAiGraphicsFlag;
    static bool sGVarRenderDebugAiNameFlag;
    static bool sGVarRenderDebugAiPhysicalFlag;
    static bool sGVarRenderDebugAiGoalsFlag;
    static bool sGVarRenderDebugAiCombatDataFlag;
    static bool sGVarRenderDebugAiCombatVolumeFlag;
    static bool sGVarRenderDebugAiNavigationDataFlag;
    static bool sGVarRenderDebugAiNavigationPathFlag;
    // Whether any switch is on.
    static bool anyDebugDrawing();
    // Adds the text as a line and moves it down by the font's line height.
    static void addDebugLine(CDisplayList& list, CDisplayListPrim_Text3DPos& text, const char* line);

    // ---- Data ----------------------------------------------------------------------
    CCharacter* owner;
    int currentGoal = -1;
    int goalLock = kLockNone;
    bool scriptAiControl = false;
    CVector destination{ 0.0f, 0.0f, 0.0f };
    CVector steeringTarget{ 0.0f, 0.0f, 0.0f };
    float arrivalTolerance = 1.0f;
    CActor* actorToFace = nullptr;
    int navigationState = kNavNotTried;
    int navigationMethod = kNavMethodMesh;
    bool newDestination = false;
    float progressTimer = 0.0f;
    CVector progressStart{ 0.0f, 0.0f, 0.0f };
    int avoidanceMethod = kAvoidVoxels;
    int searchMode = 1;
    int movementMode = 0;   // 0 walking; 1 flying, moved by the flight controller
    CFlightController* flightController = nullptr;   // not owned
    int flightWord = 7;
    float sightRange = 50.0f;
    float horConstraint = 45.0f;
    int waitState = 0;   // while 1, process does nothing
    float waitTimer = 0.0f;
    CActor* lookAtActor = nullptr;
    CVector lookAtPoint{ 0.0f, 0.0f, 0.0f };
    int lookAtPriority = 0;

protected:
    // The owner's name for the debug lines.
    static const char* nameOf(const CCharacter* c);
    void initNavigation();
    // The point lowered onto the level below it (1 above to 10 below).
    void dropToFloor(CVector& point);
    // No progress: wait while seen, else warp along the path.
    void handleStuck(SNavInfo& info, bool degenerate);

    SNavMeshPathQuery pathQuery;
    SNavMeshPathQuery lengthQuery;
    // Chooses the goal by desirability (lock 0) or runs the current one.
    void processGoals(float dt);
    // The goal inserted after every goal of its priority or higher.
    int insertGoal(CAIGoal* goal);
    // Leaves the current goal and enters the goal at the index.
    void switchGoal(int index, const char* function);

    Array<CAIGoal*> goals;

private:
    CAiControllerBase(const CAiControllerBase&) = delete;
    CAiControllerBase& operator=(const CAiControllerBase&) = delete;
};

// The script enumerations of the AI: "ECommandPosture" and "EMood".
class AIGlobals {
public:
    static void initClass();
};
