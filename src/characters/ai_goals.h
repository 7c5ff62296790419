// The things a non-player character can want to do, one goal of each kind
// per AI controller: stand idle, follow an actor, go to a point, patrol a
// route of points. The controller asks every goal for its desirability each
// frame and runs the most desirable one; a goal acts only by setting the
// controller's destination, by turning the character, by setting bits of
// its control flags and by calling its events.
#pragma once

#include "core/math/vector.h"
#include "characters/ai_controller_base.h"
#include "world/navmesh.h"

class CActor;
class CCharacter;

// How a path search for a goal ended, numbered as the controller's
// navigation states.
enum EPathfindingResult {
    ePathfindingNotTried = 0,
    ePathfindingComplete = 1,
    ePathfindingInRoute = 2,
    ePathfindingFailed = 3,
};

class CAIGoal {
public:
    CAIGoal(EGoalType type, CAiControllerBase* controller);
    virtual ~CAIGoal() {}

    virtual float getDesirability() = 0;
    virtual void enter() = 0;
    virtual void leave() = 0;
    virtual void process(float dt) = 0;
    virtual void updateTimers(float) {}
    // The navigation could not solve the path: try a nearby point of the mesh.
    virtual void notifyPathfindFailed(ESolveStatus status);
    virtual void notifyDestinationReached() {}
    virtual const char* getName() { return "BASECLASS"; }
    // Alpha, red, green, blue bytes from the highest.
    virtual u32 getPropertyColor() { return 0x00007000; }
    virtual float getPriority() = 0;
    virtual bool allowedToConverse() { return false; }
    virtual bool allowedToAmbientLookAt() { return false; }
    // The goal's debug lines: its name in its property colour.
    virtual void addDebugToDisplayList(CDisplayList& list, CDisplayListPrim_Text3DPos& text);

    EGoalType getType() const { return type; }

protected:
    EGoalType type;
    CAiControllerBase* controller;
    CCharacter* character;
};

class CIdleGoal : public CAIGoal {
public:
    explicit CIdleGoal(CAiControllerBase* controller) : CAIGoal(eGoalIdle, controller) {}
    float getDesirability() override { return 1.0f; }
    // No navigation, stopped where it stands.
    void enter() override;
    void leave() override;
    void process(float) override {}
    void updateTimers(float dt) override;
    const char* getName() override { return "Idle"; }
    u32 getPropertyColor() override { return 0xFF007000; }
    float getPriority() override { return 1.0f; }
    bool allowedToConverse() override { return true; }
    bool allowedToAmbientLookAt() override { return true; }

    float idleTimer = 0.0f;
};

class CFollowActorGoal : public CAIGoal {
public:
    explicit CFollowActorGoal(CAiControllerBase* controller) : CAIGoal(eGoalFollowActor, controller) {}
    float getDesirability() override { return targetActor ? 3.0f : 0.0f; }
    void enter() override;
    // Drops the target: a new command is needed after another goal ran.
    void leave() override;
    // Heads for the target's offset point, brought onto the mesh.
    void process(float dt) override;
    const char* getName() override { return "Follow Actor"; }
    u32 getPropertyColor() override { return 0xFF800080; }
    float getPriority() override { return 3.0f; }
    bool allowedToAmbientLookAt() override { return true; }

    CActor* targetActor = nullptr;
    float xOffset = 0.0f;
    float zOffset = 0.0f;
    bool runAllowed = false;
    int posture = eCommandPostureStand;
};

class CGoToPointGoal : public CAIGoal {
public:
    // Facing tolerances at or above this complete without turning.
    static constexpr float kNoFacing = 1e30f;

    explicit CGoToPointGoal(CAiControllerBase* controller) : CAIGoal(eGoalGoToPoint, controller) {}
    float getDesirability() override { return (destinationActor || active) ? 3.0f : 0.0f; }
    void enter() override;
    void leave() override;
    // At the destination: turns to the wanted heading (when asked to) and
    // completes, releasing the lock and calling the arrival event.
    void process(float dt) override;
    const char* getName() override { return "Go To Point"; }
    u32 getPropertyColor() override { return 0xFF800080; }
    float getPriority() override { return 3.0f; }
    using CAIGoal::notifyPathfindFailed;
    // A search that failed outright gives the walk up where the character
    // stands; other results change nothing. (The navigation reports its
    // own failures through the solver's status instead.)
    virtual void notifyPathfindFailed(EPathfindingResult result);

    CActor* destinationActor = nullptr;
    CVector destination{ 0.0f, 0.0f, 0.0f };
    CEulerAngles orientation{ 0.0f, 0.0f, 0.0f };
    bool active = false;
    float arrivalTolerance = 1.0f;
    float facingTolerance = kNoFacing;   // radians
    float runDistance = 0.0f;
    int posture = eCommandPostureStand;
};

class CPatrolGoal : public CAIGoal {
public:
    enum { kMaxPoints = 10, kRouteNameLength = 32 };
    enum { eStatusNoPoint = 0, eStatusEnRoute = 1, eStatusAtPoint = 2 };

    explicit CPatrolGoal(CAiControllerBase* controller) : CAIGoal(eGoalPatrol, controller) {}
    float getDesirability() override { return pointCount > 0 ? 1.2f : 0.0f; }
    void enter() override;
    void leave() override {}
    // At a point: waits out the ambient timer, then walks to the next one.
    void process(float dt) override;
    void updateTimers(float dt) override;
    const char* getName() override { return "Patrol"; }
    u32 getPropertyColor() override { return 0x00008000; }
    float getPriority() override { return 1.2f; }
    bool allowedToAmbientLookAt() override { return true; }
    // The name, the status, and at a point the ambient timer.
    void addDebugToDisplayList(CDisplayList& list, CDisplayListPrim_Text3DPos& text) override;
    // The next point in order, wrapping to the first; the character's own
    // place when the route has no point.
    virtual CVector getNextPointToWalkTo();

    // The route name, cut to 31 characters.
    void setRouteName(const char* pattern);
    const char* getRouteName() const { return routeName; }
    // Keeps the first 10 candidates whose names match the route name (case
    // does not matter), sorted by name; false when none matched.
    bool buildPatrolList(CActor* const* candidates, int count);
    CActor* getPoint(int i) const { return points[i]; }
    int getPointCount() const { return pointCount; }
    int getCurrentPoint() const { return currentPoint; }
    int getStatus() const { return status; }

    float ambientTimer = 0.0f;
    float pointTolerance = 5.0f;

private:
    char routeName[kRouteNameLength] = {};
    CActor* points[kMaxPoints] = {};
    int currentPoint = -1;
    int pointCount = 0;
    int status = eStatusNoPoint;
};

// The order of route points: their names compared byte by byte.
int patrolPointNameSortFunc(const void* a, const void* b);
