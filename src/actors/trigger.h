// The trigger: an invisible volume of the level that turns what happens in
// it into calls of level script functions. By its activation type it reacts
// to actors entering, staying in and leaving it (and to the side they came
// from), to the camera inside it, to a hero looking at it or standing near
// it while it is on screen, or to damage dealt to it. Each reaction raises
// one of ten event commands; a one-shot trigger disables itself after the
// first. Scripts also use a trigger as a region: whether an actor is inside,
// and enabling or disabling the actors inside.
//
// The volume stands on the trigger's position: x and z centred on it, y
// from 0 up to the height, in the trigger's own axes. Every inside test is of
// an actor's bounding-box centre. "Up-stream" is the +x side: an actor
// walking along -x comes in up-stream and goes out on the -x side.
#pragma once

#include "actorbase/actor_base.h"
#include "framework/entity.h"
#include "framework/eventobj.h"

class CBaseView;
class CDisplayList;

class CTrigger : public CActor {
public:
    enum {
        kFileVersion = 35,
        kMaxTrackedActors = 32,
        kMaxCandidates = 64,
        kFilterNameSize = 32,
        kMaxDeleted = 512,      // deleteAllActorsInside's search
        kMaxNearby = 256,       // the per-frame search when nothing was collected
    };
    enum EShape { eShapeBox = 0, eShapeCylinder = 1 };
    enum EActivationType {
        eActivationNone = 0,
        eActivationContainsActor = 1,
        eActivationCollision = 2,        // read as 1
        eActivationDamage = 3,
        eActivationFlow = 4,
        eActivationCameraInside = 5,
        eActivationActorOrCamera = 6,
        eActivationLookedAt = 7,
        eActivationNearAndVisible = 8,
    };
    // The damage kinds that have a bit in damageTypes.
    enum { kDamageBitBullet = 1, kDamageBitFire = 2, kDamageBitExplosion = 4, kDamageBitBlunt = 8 };

    CTrigger();
    ~CTrigger() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CTrigger); }
    // Registers "CTrigger" under CActor with its properties in level-text
    // order, and the script class with its five functions.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // Focus flags and the active state cleared, the period timer at 0; once
    // the game loop runs, the candidates collected at set-up are dropped so
    // that the vicinity is searched instead.
    void onEnabled(bool enable) override;
    // Fails with "Invalid character in allowedActorClasses string. Only class
    // name and logical operators allowed" for a bad expression, or with a
    // command's binding error; suspicious set-ups add warnings.
    bool setup(String& error, CStrList& warnings) override;
    // Nothing: the trigger's work is processAutonomy's.
    void process(float dt) override {}
    // The frame's work by activation type (see the .cpp); a type that has
    // nothing to watch takes itself out of processing.
    void processAutonomy(float dt) override;
    // Types 7 and 8 only: the focus test, seen by the next frame's
    // processing. Draws nothing.
    void addToDisplayList(CDisplayList& list) override;
    // A damage trigger answers queries of purposes 2 and 5 with its box.
    bool collideWithMe(CCollisionInfo& query) override;
    // A damage trigger's hit points: true when the hit was taken.
    bool getHurt(SDamageInfo& damage) override;
    // One point: the centre of the box.
    int getAimPointList(CVector* points) override;
    // Raises the command with the trigger alone, when it names something to
    // call; a one-shot trigger then disables itself.
    void callEventCommandPassingThis(const CEventCommand& command) override;

    // 0 when the point (world space) is inside the volume, else the side of
    // the trigger's x it lies on: +1 for x >= 0, -1 below.
    int codePoint(const CVector& point) const;
    // Whether the actor passes the class, name, hero, dead and soft-body
    // filters, in that order.
    bool isValidOriginator(CActor* actor) const;
    // The actor's bounding-box centre inside the volume; false for null.
    bool containsActor(CActor* actor) const;
    // Disables every actor of the classes (other than the trigger) whose
    // centre is inside, among up to 512 found within the bounding radius.
    void deleteAllActorsInside(const char* classes);
    // Enables every disabled actor of the level (other than the trigger)
    // of the classes whose centre is inside; a non-empty name filter must
    // also match the actor's name (case-insensitive wildcard).
    void enableActorsInsideMe(const char* classes, const char* nameFilter);
    // maxHitPoints takes the value truncated, the hit points the value.
    void setMaxHitPoints(float newMaxHitPoints);

    bool isActive() const { return active; }
    float getHitPoints() const { return hitPoints; }
    int getTrackedCount() const { return trackedCount; }
    int getCandidateCount() const { return candidateCount; }

    // The view whose camera the camera and focus activations follow: the
    // game installs its main view at start-up (the game is a layer above);
    // null, they see no camera.
    static const CBaseView* mainView;

    // ---- Properties, in level-text order -------------------------------------------------
    s32 shape;
    CVector triggerSize;              // feet: width (x), height (y), depth (z)
    DynamicString allowedActorClasses;
    char filterBaseName[kFilterNameSize];
    s32 filterHeroExclusive;          // 1 heroes only, 0 no heroes, other either
    s32 filterDeadExclusive;          // characters: 1 dead only, 0 living only
    s32 filterSBSActiveExclusive;     // characters: 1 soft body running only, 0 not those
    u32 damageTypes;
    s32 damageThreshold;
    s32 maxHitPoints;
    s32 causedByEnvironment;          // 1 environment only, 0 attackers only
    s32 activationType;               // EActivationType
    CEventCommand onEvent;
    CEventCommand risingEdgeEvent;
    CEventCommand fallingEdgeEvent;
    CEventCommand actorEnterEvent;
    CEventCommand actorInsideEvent;
    CEventCommand actorLeaveEvent;
    CEventCommand actorEnterUpStreamEvent;
    CEventCommand actorEnterDownStreamEvent;
    CEventCommand actorLeaveUpStreamEvent;
    CEventCommand actorLeaveDownStreamEvent;
    bool target;                      // read and kept; nothing uses it
    bool oneShot;
    float onEventPeriod;              // seconds; 0 every frame
    float playerFocusDistance;        // feet

private:
    struct STracked {
        HActor actor;
        s32 code;   // 0 inside, -1 or +1 the side it is outside on
    };

    // The ten commands in property order.
    CEventCommand* command(int index);
    // Raises the command with (trigger, actor) when it names something to
    // call, then disables a one-shot trigger. False when the trigger is no
    // longer enabled afterwards: the caller abandons the frame's work.
    bool raise(const CEventCommand& command, CActor* actor);
    bool raiseWithTriggerOnly(const CEventCommand& command);
    // The nearby-actor pass of types 1, 4 and 6; false when an event
    // disabled the trigger.
    bool processNearbyActors(bool& activeNow);
    bool isNear(const CActor* actor) const;
    bool isTracked(const CActor* actor) const;
    void dropTracked(int index);
    // Whether the main view's position is inside.
    bool cameraInside() const;
    // The focus of type 7 from the main view: the view's forward segment
    // enters the box, and nothing of the level stands before it.
    bool lookedAt() const;
    // The box point in the trigger's frame.
    CVector toLocal(const CVector& world) const;
    bool insideLocal(const CVector& local) const;

    bool active;
    float periodTimer;
    float hitPoints;
    float reachRadius;   // of the box about the trigger's position
    STracked tracked[kMaxTrackedActors];
    int trackedCount;
    HActor candidates[kMaxCandidates];
    int candidateCount;
    bool focusNow;
    bool focusBefore;
};
