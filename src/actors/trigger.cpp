/*
 * Implements a level volume that watches for actors, the camera, a hero's attention or damage, and
 * answers by calling script functions. setup builds the box, chooses the actor flags, collects
 * likely activators and blanks the commands the activation type cannot raise, so the rest relies
 * on it having run. Each frame processAutonomy works out whether the trigger is active, compares
 * that with the previous frame and raises edge and periodic events. addToDisplayList leaves it a
 * focus flag to read, while damage arrives separately through getHurt. A raised event may disable
 * the trigger, so raise reports whether it is still enabled and the frame's work stops if not.
 */
#include "actors/trigger.h"

#include <math.h>
#include <string.h>

#include "collision/collision_info.h"
#include "core/memory/debug_print.h"
#include "core/memory/profile.h"
#include "core/script_binding.h"
#include "core/script_checks.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "actorbase/actor_base_globals.h"
#include "actorbase/character_base.h"
#include "actorbase/damage_info.h"
#include "framework/dromel.h"
#include "gamebase/gamebase.h"
#include "world/baseview.h"
#include "render/scene/display_list.h"
#include "world/portal_set.h"

int CTrigger::fileVersion = CTrigger::kFileVersion;
// The registry gets the creation function and the object size from here, and CActor's class type
// as the parent whose properties initClass inherits.
CEntityClassType CTrigger::classType("CTrigger", &CTrigger::CreateFunc, &CTrigger::fileVersion,
                                     CTrigger::kFileVersion, &CActor::classType, sizeof(CTrigger));

const CBaseView* CTrigger::mainView;

static ProfileTag gTagTriggerProcess("CTrigger_process");

namespace {

// The argument blocks of the event functions: the trigger, then the actor.
const int kTriggerOnlyBytes = 4;
const int kTriggerAndActorBytes = 8;
// Must equal the length of the table in command(). setup also relies on the order there: index 0
// is onEvent and indices 6 to 9 are the four flow events.
const int kCommandCount = 10;

// The slack below and above the volume's height.
const float kHeightSlack = 0.01f;
// Every actor within this much more than the bounding radius is tracked.
const float kNearReach = 20.0f;

const char kBadClassesMessage[] =
    "Invalid character in allowedActorClasses string. Only class name and logical operators allowed";

// Whether raising the event would call anything. Before binding, the kind is still eEventUnbound
// and non-empty text is what counts; after binding, the kind alone decides. This lets setup count
// commands before it binds them and raise use the same test afterwards.
bool eventIsSet(const CEventBase& event)
{
    const int kind = event.getKind();
    if (kind == eEventUnbound)
        return event.getData() && event.getData()[0];
    return kind != eEventNothing;
}

// White space trimmed, then trailing semicolons and white space, then
// trimmed again: "  f(); " reads as "f()".
void normaliseCommandText(CEventCommand& command)
{
    const char* text = command.getData();
    if (!text)
        return;
    // The trimming works on a copy, so the command's own text stays intact until setData replaces
    // it. The copy holds 511 characters and a terminator; longer text is cut there and stored back
    // cut.
    char buffer[512];
    snprintf(buffer, sizeof buffer, "%s", text);
    char* start = buffer;
    while (*start == ' ' || *start == '\t' || *start == '\r' || *start == '\n')
        start++;
    int n = (int)strlen(start);
    // Semicolons and white space are stripped in one loop because they can alternate: "f() ; ;"
    // needs several rounds before it ends in a bracket. Text made only of these characters ends up
    // empty, which eventIsSet then reads as no event.
    while (n > 0 && (start[n - 1] == ';' || start[n - 1] == ' ' || start[n - 1] == '\t' || start[n - 1] == '\r' ||
                     start[n - 1] == '\n'))
        start[--n] = 0;
    if (strcmp(start, text) != 0)
        command.setData(start);
}

// Whether the damage type has its bit among the trigger's.
bool damageTypeAllowed(int type, u32 mask)
{
    // The full mask also admits damage types that have no bit of their own; with any other mask
    // the default case below refuses them.
    if (mask == 0xFFFFFFFFu)
        return true;
    u32 bit = 0;
    switch (type) {
    case eDamageBullet:
        bit = CTrigger::kDamageBitBullet;
        break;
    case eDamageFire:
        bit = CTrigger::kDamageBitFire;
        break;
    case eDamageExplosion:
        bit = CTrigger::kDamageBitExplosion;
        break;
    case eDamageBlunt:
        bit = CTrigger::kDamageBitBlunt;
        break;
    default:
        return false;
    }
    // With a mask of 5 (bullet 1 and explosion 4), an explosion gives 5 & 4 = 4 and passes, while
    // fire gives 5 & 2 = 0 and is refused.
    return (mask & bit) != 0;
}

// The fraction along the segment where it enters the box, or a value
// outside 0..1 when it does not; 0 when it starts inside.
float segmentEntry(const CVector& start, const CVector& delta, const CBoundingBox3D& box)
{
    // The segment is clipped against the box one axis at a time, and enter..leave is the part
    // still inside every axis seen so far. Starting at 0..1 keeps hits behind the start or beyond
    // the end from counting, and gives 0 for a start inside the box.
    float enter = 0.0f, leave = 1.0f;
    const float s[3] = { start.x, start.y, start.z };
    const float d[3] = { delta.x, delta.y, delta.z };
    const float lo[3] = { box.min.x, box.min.y, box.min.z };
    const float hi[3] = { box.max.x, box.max.y, box.max.z };
    for (int i = 0; i < 3; i++) {
        // A segment parallel to this pair of faces would divide by zero. It either lies between
        // them for its whole length, and the axis sets no limit, or it can never enter the box.
        if (d[i] == 0.0f) {
            if (s[i] < lo[i] || s[i] > hi[i])
                return -1.0f;
            continue;
        }
        // For a start at x = -10, a delta of 20 and a box from -5 to 5, t0 is 5 / 20 = 0.25 and t1
        // is 15 / 20 = 0.75. A negative delta yields them in reverse order, hence the swap.
        float t0 = (lo[i] - s[i]) / d[i], t1 = (hi[i] - s[i]) / d[i];
        if (t0 > t1) {
            const float t = t0;
            t0 = t1;
            t1 = t;
        }
        enter = t0 > enter ? t0 : enter;
        leave = t1 < leave ? t1 : leave;
        // The span has become empty: the segment leaves one pair of faces before it enters
        // another, so it passes the box by.
        if (enter > leave)
            return -1.0f;
    }
    return enter;
}

// Reads the trigger a script call is made on, checked against CTrigger's class type. The slot
// differs between functions, and callers test the result for null before using it.
CTrigger* scriptTrigger(const CScriptArgs& args, int slot, const char* function)
{
    return static_cast<CTrigger*>(scriptActorObject(args, slot, "CTrigger", function, &CTrigger::classType));
}

// This function returns a value, so slot 0 holds the result and the trigger and actor move to
// slots 1 and 2. In the void functions below the trigger is in slot 0.
void containsActorProxy(void* block)
{
    CScriptArgs args(block);
    CTrigger* trigger = scriptTrigger(args, 1, "containsActor");
    CActorBase* actor = nullptr;
    if (trigger && scriptActorArgument(args, 2, "CTrigger", "containsActor", &actor))
        args.setBool(0, trigger->containsActor(static_cast<CActor*>(actor)));
}

void deleteAllActorsInsideProxy(void* block)
{
    CScriptArgs args(block);
    CTrigger* trigger = scriptTrigger(args, 0, "deleteActorsInsideMe");
    const char* classes = trigger ? scriptStringArgument(args, 1, "CTrigger", "deleteActorsInsideMe") : nullptr;
    if (classes)
        trigger->deleteAllActorsInside(classes);
}

// Shares enableActorsInsideMe with the name-filter variant; the null filter makes that method skip
// its name test.
void enableActorsInsideMeProxy(void* block)
{
    CScriptArgs args(block);
    CTrigger* trigger = scriptTrigger(args, 0, "enableActorsInsideMe");
    const char* classes = trigger ? scriptStringArgument(args, 1, "CTrigger", "enableActorsInsideMe") : nullptr;
    if (classes)
        trigger->enableActorsInsideMe(classes, nullptr);
}

// Each argument is read only if the one before it was obtained, so a failure anywhere leaves
// filter null and nothing is enabled.
void enableActorsInsideMeNameFilterProxy(void* block)
{
    CScriptArgs args(block);
    CTrigger* trigger = scriptTrigger(args, 0, "enableActorsInsideMeNameFilter");
    const char* classes =
        trigger ? scriptStringArgument(args, 1, "CTrigger", "enableActorsInsideMeNameFilter") : nullptr;
    const char* filter = classes ? scriptStringArgument(args, 2, "CTrigger", "enableActorsInsideMeNameFilter") : nullptr;
    if (filter)
        trigger->enableActorsInsideMe(classes, filter);
}

void setMaxHitPointsProxy(void* block)
{
    CScriptArgs args(block);
    if (CTrigger* trigger = scriptTrigger(args, 0, "dromel_setMaxHitPoints"))
        trigger->setMaxHitPoints(args.getFloat(1));
}

} // namespace

// The filters start at 2, which is neither of the values they test for, so they let both kinds
// through. Each event's byte count has to match its signature, since raise passes the command's
// frame size on with the argument block: 4 bytes for the trigger alone, 8 for trigger and actor.
CTrigger::CTrigger()
    : shape(eShapeBox), triggerSize(10.0f, 10.0f, 9.0f), filterHeroExclusive(2), filterDeadExclusive(2),
      filterSBSActiveExclusive(2), damageTypes(0xFFFFFFFFu), damageThreshold(0), maxHitPoints(100),
      causedByEnvironment(2), activationType(eActivationNone),
      onEvent("void <actor>_onActive(@CTrigger trigger, @CActor triggerActor)", kTriggerAndActorBytes),
      risingEdgeEvent("void <actor>_onRisingEdge(@CTrigger trigger)", kTriggerOnlyBytes),
      fallingEdgeEvent("void <actor>_onFallingEdge(@CTrigger trigger)", kTriggerOnlyBytes),
      actorEnterEvent("void <actor>_onActorEnter(@CTrigger trigger, @CActor triggerActor)", kTriggerAndActorBytes),
      actorInsideEvent("void <actor>_onActorInside(@CTrigger trigger, @CActor triggerActor)", kTriggerAndActorBytes),
      actorLeaveEvent("void <actor>_onactorLeave(@CTrigger trigger, @CActor triggerActor)", kTriggerAndActorBytes),
      actorEnterUpStreamEvent("void <actor>_onactorEnterUpStream(@CTrigger trigger, @CActor triggerActor)",
                              kTriggerAndActorBytes),
      actorEnterDownStreamEvent("void <actor>_onactorEnterDownStream(@CTrigger trigger, @CActor triggerActor)",
                                kTriggerAndActorBytes),
      actorLeaveUpStreamEvent("void <actor>_onactorLeaveUpStream(@CTrigger trigger, @CActor triggerActor)",
                              kTriggerAndActorBytes),
      actorLeaveDownStreamEvent("void <actor>_onactorLeaveDownStream(@CTrigger trigger, @CActor triggerActor)",
                                kTriggerAndActorBytes),
      target(false), oneShot(false), onEventPeriod(0.0f), playerFocusDistance(3.0f), active(false),
      periodTimer(0.0f), hitPoints(100.0f), reachRadius(0.0f), trackedCount(0), candidateCount(0), focusNow(false), focusBefore(false)
{
    // Together with the "*" name pattern, this leaves the class and name filters open to any
    // CActor until the level text narrows them.
    allowedActorClasses = "CActor";
    snprintf(filterBaseName, sizeof filterBaseName, "*");
}

CTrigger::~CTrigger() {}

// The properties are registered whether or not scripting is available; the script class and its
// functions are exported only when the virtual machine is already initialised.
void CTrigger::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CTrigger, member)
// The macro uses one word both as the level-text key and as the member name, so renaming an event
// member also changes the key that levels must use.
#define EVENT(label, key) \
    classType.add(CEntityProperty::eCEventCommand, label, #key, OFFSET(key), true, sizeof(CEventCommand))
    // Offsets follow the members by themselves, but the property kind and the byte size are
    // written by hand. Changing a member's type means changing its entry here as well.
    classType.add(CEntityProperty::eInt, "Shape", "shape", OFFSET(shape), true, 4);
    classType.add(CEntityProperty::eCVector, "Size", "triggerSize", OFFSET(triggerSize), true, sizeof(CVector));
    classType.add(CEntityProperty::eString, "Actor Classes", "allowedActorClasses", OFFSET(allowedActorClasses), true,
                  sizeof(DynamicString));
    classType.add(CEntityProperty::eCString, "Actor name filter wildcard", "filterBaseName", OFFSET(filterBaseName),
                  true, kFilterNameSize);
    classType.add(CEntityProperty::eInt, "Hero filter", "filterHeroExclusive", OFFSET(filterHeroExclusive), true, 4);
    classType.add(CEntityProperty::eInt, "Dead filter", "filterDeadExclusive", OFFSET(filterDeadExclusive), true, 4);
    classType.add(CEntityProperty::eInt, "SBS active filter", "filterSBSActiveExclusive",
                  OFFSET(filterSBSActiveExclusive), true, 4);
    classType.add(CEntityProperty::eUnsigned, "Damage Types", "damageTypes", OFFSET(damageTypes), true, 4);
    classType.add(CEntityProperty::eInt, "Threshold", "damageThreshold", OFFSET(damageThreshold), true, 4);
    classType.add(CEntityProperty::eInt, "Max Hit-points", "maxHitPoints", OFFSET(maxHitPoints), true, 4);
    classType.add(CEntityProperty::eInt, "Caused by environment filter (not from actor)", "causedByEnvironment",
                  OFFSET(causedByEnvironment), true, 4);
    classType.add(CEntityProperty::eInt, "Activation Type", "activationType", OFFSET(activationType), true, 4);
    EVENT("On Event", onEvent);
    EVENT("Rising edge event", risingEdgeEvent);
    EVENT("Falling edge event", fallingEdgeEvent);
    EVENT("Actor enter event", actorEnterEvent);
    EVENT("Actor inside event", actorInsideEvent);
    EVENT("Actor leave event", actorLeaveEvent);
    EVENT("Actor enter up-stream event", actorEnterUpStreamEvent);
    EVENT("Actor enter down-stream event", actorEnterDownStreamEvent);
    EVENT("Actor leave up-stream event", actorLeaveUpStreamEvent);
    EVENT("Actor leave down-stream event", actorLeaveDownStreamEvent);
    classType.add(CEntityProperty::eBool, "Is targetable ?", "target", OFFSET(target), true, 1);
    classType.add(CEntityProperty::eBool, "Is one shot ?", "oneShot", OFFSET(oneShot), true, 1);
    classType.add(CEntityProperty::eFloat, "On event period", "onEventPeriod", OFFSET(onEventPeriod), true, 4);
    classType.add(CEntityProperty::eFloat, "Player focus distance", "playerFocusDistance",
                  OFFSET(playerFocusDistance), true, 4);
#undef EVENT
#undef OFFSET
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CTrigger", "CActor", -1);
    DromelVirtualMachine::exportNativeFunction("CTrigger", "bool containsActor(@CActor actorToTest = NULL)",
                                               containsActorProxy);
    DromelVirtualMachine::exportNativeFunction("CTrigger", "void deleteAllActorsInside(String classes)",
                                               deleteAllActorsInsideProxy);
    DromelVirtualMachine::exportNativeFunction("CTrigger", "void enableActorsInsideMe(String classes)",
                                               enableActorsInsideMeProxy);
    DromelVirtualMachine::exportNativeFunction(
        "CTrigger", "void enableActorsInsideMeNameFilter(String classes, String actorNameFilter)",
        enableActorsInsideMeNameFilterProxy);
    DromelVirtualMachine::exportNativeFunction("CTrigger", "void setMaxHitPoints(float newMaxHitPoints)",
                                               setMaxHitPointsProxy);
}

// ---- Set-up and enabling ----------------------------------------------------------------

CEventCommand* CTrigger::command(int index)
{
    CEventCommand* const commands[kCommandCount] = {
        &onEvent,          &risingEdgeEvent,         &fallingEdgeEvent,          &actorEnterEvent,
        &actorInsideEvent, &actorLeaveEvent,         &actorEnterUpStreamEvent,   &actorEnterDownStreamEvent,
        &actorLeaveUpStreamEvent, &actorLeaveDownStreamEvent,
    };
    return commands[index];
}

bool CTrigger::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    // Both flags are cleared first and then given back only to the types that need them: damage
    // triggers take part in collision, and the two focus types must be drawn because
    // addToDisplayList performs their test.
    flags &= ~(u32)(kActorFlag_Drawn | kActorFlag_Collides);
    // The collision type is folded into the contains-actor type before anything switches on it.
    // processAutonomy has no case for it and would otherwise take the trigger out of processing.
    if (activationType == eActivationCollision)
        activationType = eActivationContainsActor;
    if (activationType == eActivationDamage)
        flags |= kActorFlag_Collides;
    if (activationType == eActivationLookedAt || activationType == eActivationNearAndVisible)
        flags |= kActorFlag_Drawn;
    // The default size of 10 by 10 by 9 gives a box from (-5, 0, -4.5) to (5, 10, 4.5).
    // insideLocal works from triggerSize and the focus and collision tests from this box, so the
    // size and the box have to change together.
    setBoundingBox(CBoundingBox3D(CVector(-triggerSize.x / 2.0f, 0.0f, -triggerSize.z / 2.0f),
                                  CVector(triggerSize.x / 2.0f, triggerSize.y, triggerSize.z / 2.0f)));
    reachRadius = getBoundingBox().computeBoundingSphereRadiusFromOrigin();
    active = false;
    periodTimer = 0.0f;
    hitPoints = (float)maxHitPoints;
    trackedCount = 0;

    // An empty expression skips the check; anything else must parse before isOfType is called with
    // it in the candidate loop below.
    if (!allowedActorClasses.isEmpty() && !CEntityClassTypeRegistry::isValidClassTypeExp(allowedActorClasses)) {
        error = kBadClassesMessage;
        return false;
    }

    // The actors that may ever set the trigger off, so that a frame need not
    // search the level; too many and the frame searches after all.
    candidateCount = 0;
    if (gGameBase) {
        for (CActorBase* a = gGameBase->getFirstActor(); a; a = a->getNextInList()) {
            CActor* actor = static_cast<CActor*>(a);
            // Only the class is tested here. Name, death and soft-body state are left to
            // isValidOriginator, which runs every frame because they can change during play.
            if (actor == this || !actor->isOfType(allowedActorClasses))
                continue;
            // Exactly 64 candidates fit. A 65th empties the list, since a partial one would leave
            // some actors unnoticed, and a count of 0 is what sends processNearbyActors to its
            // other sources.
            if (candidateCount == kMaxCandidates) {
                candidateCount = 0;
                debugPrintf("***WARNING*** Trigger '%s' has too many potential activators nearby. Processing will be "
                            "slow.\n",
                            getName());
                break;
            }
            candidates[candidateCount++] = HActor(actor);
        }
    }

    // Normalising comes before the counting and binding below, so a command that holds only blanks
    // or semicolons counts as having no event.
    for (int i = 0; i < kCommandCount; i++)
        normaliseCommandText(*command(i));

    // What the activation type never raises is dropped.
    switch (activationType) {
    case eActivationContainsActor:
    case eActivationCameraInside:
    case eActivationActorOrCamera:
    case eActivationLookedAt:
    case eActivationNearAndVisible:
        // Indices 6 to 9 are the flow events; the first six commands stay.
        for (int i = 6; i < kCommandCount; i++)
            command(i)->setData("");
        break;
    case eActivationFlow:
        if (!eventIsSet(actorEnterUpStreamEvent) && !eventIsSet(actorEnterDownStreamEvent) &&
            !eventIsSet(actorLeaveUpStreamEvent) && !eventIsSet(actorLeaveDownStreamEvent))
            warnings.add("Flow trigger doesn't use any actually 'flow' events.  Why not just use a 'contains actor' "
                         "trigger?");
        break;
    default:
        // Damage and inactive triggers keep only onEvent at index 0. getHurt raises it directly,
        // without the period timer, so the period is cleared as well.
        for (int i = 1; i < kCommandCount; i++)
            command(i)->setData("");
        onEventPeriod = 0.0f;
        break;
    }

    int commands = 0;
    for (int i = 0; i < kCommandCount; i++)
        if (eventIsSet(*command(i)))
            commands++;
    if (commands == 0 && activationType != eActivationNone)
        warnings.add("Trigger has no events.  If you don't need to 'activate' the trigger, then please set it to the "
                     "'none' type");
    if (commands > 1 && oneShot)
        warnings.add("One-shot trigger specifies multiple events that can be raised.");
    // A period means something only if onEvent can be raised repeatedly, which rules out an unset
    // event and a one-shot trigger.
    if (!eventIsSet(onEvent) || oneShot)
        onEventPeriod = 0.0f;
    if (activationType == eActivationDamage) {
        if (damageTypes == 0)
            warnings.add("Damage trigger doesn't have any allowed damage types.  Will never be activated.");
        if (shape == eShapeCylinder)
            warnings.add("Cylindrical triggers can't be activated by collision or damage.  This trigger will act like "
                         "a box");
    }

    // Binding comes last, so dropped commands are already empty and the text being bound is the
    // trimmed one. The first failure ends setup with the error that command reported.
    for (int i = 0; i < kCommandCount; i++)
        if (!command(i)->setup(error))
            return false;
    return true;
}

// Clearing active and both focus flags means a re-enabled trigger raises its rising edge afresh
// and does not report the end of an old focus. The timer at 0 lets onEvent be raised on the first
// active frame.
void CTrigger::onEnabled(bool enable)
{
    CActor::onEnabled(enable);
    focusNow = focusBefore = false;
    active = false;
    periodTimer = 0.0f;
    if (gGameBase && gGameBase->gameLoopRunning)
        candidateCount = 0;
}

// ---- The volume ---------------------------------------------------------------------------

CVector CTrigger::toLocal(const CVector& world) const
{
    return getDirMat().xformI2B(world - getPos());
}

// The borders count as inside, and the height has a small slack at both ends so that a centre
// lying right at the floor or the top is not lost to rounding.
bool CTrigger::insideLocal(const CVector& p) const
{
    const float hx = triggerSize.x / 2.0f, hz = triggerSize.z / 2.0f;
    if (p.x < -hx || p.x > hx || p.z < -hz || p.z > hz)
        return false;
    if (p.y < -kHeightSlack || p.y > triggerSize.y + kHeightSlack)
        return false;
    if (shape == eShapeCylinder) {
        // Each coordinate is scaled by its half size, so unequal width and depth make an ellipse.
        // With half sizes 5 and 4.5, the point (4, 3.6) scales to (0.8, 0.8); 0.64 + 0.64 = 1.28
        // exceeds 1, so it is outside although the box holds it. A zero half size skips the
        // division.
        const float u = hx > 0.0f ? p.x / hx : 0.0f, v = hz > 0.0f ? p.z / hz : 0.0f;
        if (u * u + v * v > 1.0f)
            return false;
    }
    return true;
}

// The side depends on x alone, even for a point that is outside because of its height or z: one
// above the volume at local x = -1 gives -1.
int CTrigger::codePoint(const CVector& point) const
{
    const CVector local = toLocal(point);
    if (insideLocal(local))
        return 0;
    return local.x >= 0.0f ? 1 : -1;
}

bool CTrigger::containsActor(CActor* actor) const
{
    return actor && codePoint(actor->getWorldBoundsCentre()) == 0;
}

bool CTrigger::isValidOriginator(CActor* actor) const
{
    if (!actor || !actor->isOfType(allowedActorClasses))
        return false;
    // The plain "*" is settled without calling the pattern matcher. The final false asks for a
    // match that ignores case.
    if (__zevi_stricmp(filterBaseName, "*") != 0 && !simplePatternMatch(filterBaseName, actor->getName(), false))
        return false;
    if (filterHeroExclusive == 1 && !isHero(actor))
        return false;
    if (filterHeroExclusive == 0 && isHero(actor))
        return false;
    // Every character class derives from the character base.
    if (actor->isOfTypeHash(CCharacterBase::classType.getNameHash())) {
        // The cast is valid only because of the type test above. Actors that are not characters
        // skip the dead and soft-body filters altogether and pass them whatever their setting.
        CCharacterBase* character = static_cast<CCharacterBase*>(actor);
        const bool dead = character->getDeadState() != 0;
        if ((filterDeadExclusive == 1 && !dead) || (filterDeadExclusive == 0 && dead))
            return false;
        const bool softBody = character->softBody != nullptr;
        if (filterSBSActiveExclusive == 1 && !(softBody && character->isSoftBodyActive()))
            return false;
        if (filterSBSActiveExclusive == 0 && softBody && character->isSoftBodyActive())
            return false;
    }
    return true;
}

bool CTrigger::cameraInside() const
{
    return mainView && codePoint(mainView->position) == 0;
}

// ---- Events -----------------------------------------------------------------------------------

bool CTrigger::raise(const CEventCommand& event, CActor* actor)
{
    if (!eventIsSet(event))
        return isEnabled();
    // The actor is always placed in the block, but a command with a frame size of 4 passes only
    // the trigger. A null actor, as the focus and periodic events give, reaches the script as 0.
    u32 block[2] = { (u32)(uintptr_t)this, (u32)(uintptr_t)actor };
    // Every command's block is the trigger's 4 bytes or these 8.
    event.call(block, event.getFrameSize(), nullptr);
    if (oneShot && gGameBase)
        gGameBase->enableActor(this, false);
    return isEnabled();
}

// Goes through the virtual callEventCommandPassingThis, which applies the one-shot rule, and adds
// the enabled check that processAutonomy needs in order to stop.
bool CTrigger::raiseWithTriggerOnly(const CEventCommand& event)
{
    if (!eventIsSet(event))
        return isEnabled();
    callEventCommandPassingThis(event);
    return isEnabled();
}

void CTrigger::callEventCommandPassingThis(const CEventCommand& event)
{
    if (!eventIsSet(event))
        return;
    CActor::callEventCommandPassingThis(event);
    if (oneShot && gGameBase)
        gGameBase->enableActor(this, false);
}

// ---- The frame ----------------------------------------------------------------------------------

void CTrigger::processAutonomy(float dt)
{
    ProfileScope profile(gTagTriggerProcess);
    bool activeNow = false;
    switch (activationType) {
    case eActivationLookedAt:
    case eActivationNearAndVisible:
        activeNow = focusNow;
        if (focusBefore && !focusNow) {
            // Focus is not tied to a particular hero, so the enter and leave events of these types
            // carry a null actor.
            if (!raise(actorLeaveEvent, nullptr))
                return;
        } else if (!focusBefore && focusNow) {
            if (!raise(actorEnterEvent, nullptr))
                return;
        }
        focusBefore = focusNow;
        // Cleared after use, so the flag has to be earned again: if addToDisplayList does not set
        // it before the next pass, the focus counts as lost.
        focusNow = false;
        break;
    case eActivationContainsActor:
    case eActivationFlow:
        if (!processNearbyActors(activeNow))
            return;
        break;
    // The camera is not an actor, so this type raises only the rising edge, falling edge and
    // periodic events, never enter, inside or leave.
    case eActivationCameraInside:
        activeNow = cameraInside();
        break;
    case eActivationActorOrCamera:
        if (!processNearbyActors(activeNow))
            return;
        activeNow = activeNow || cameraInside();
        break;
    // Clearing the flag removes the trigger from per-frame processing; the early return also skips
    // the edge events.
    default:
        // Nothing to watch each frame (a damage trigger acts when hurt).
        flags &= ~(u32)kActorFlag_Processes;
        return;
    }

    // Clamping to exactly 0 is what makes the equality test below dependable. With a period of 1
    // and frames of 0.25, the event is raised, the timer then reads 0.75, 0.5, 0.25 and 0, and the
    // fourth frame after raises it again. It also runs down while the trigger is inactive.
    periodTimer = periodTimer - dt > 0.0f ? periodTimer - dt : 0.0f;
    const bool wasActive = active;
    // The new state is stored before any event is raised, so isActive() already gives this frame's
    // answer during the edge scripts.
    active = activeNow;
    if (activeNow) {
        if (!wasActive && !raiseWithTriggerOnly(risingEdgeEvent))
            return;
        if (eventIsSet(onEvent) && periodTimer == 0.0f) {
            if (!raise(onEvent, nullptr))
                return;
            periodTimer = onEventPeriod;
        }
    } else if (wasActive) {
        raiseWithTriggerOnly(fallingEdgeEvent);
    }
}

// Compares squared lengths to avoid a square root. The same test admits an actor to tracking and
// later drops it, so the two limits agree.
bool CTrigger::isNear(const CActor* actor) const
{
    const float reach = kNearReach + reachRadius;
    const CVector d = actor->getWorldBoundsCentre() - getPos();
    return d * d <= reach * reach;
}

bool CTrigger::isTracked(const CActor* actor) const
{
    for (int i = 0; i < trackedCount; i++)
        if (tracked[i].actor.ptr() == actor)
            return true;
    return false;
}

// Moves the last entry into the gap, which changes the order. A loop that drops entry i must look
// at i again before advancing.
void CTrigger::dropTracked(int index)
{
    tracked[index] = tracked[--trackedCount];
}

// Runs two passes: the first updates the actors already tracked and raises their crossings, the
// second takes in new ones. activeNow is only ever set to true here, so the caller must start it
// at false.
bool CTrigger::processNearbyActors(bool& activeNow)
{
    // The actors already tracked: their sides and the events of crossing.
    for (int i = 0; i < trackedCount;) {
        CActor* actor = static_cast<CActor*>(tracked[i].actor.ptr());
        if (!actor) {
            // Deleted since the last frame.
            dropTracked(i);
            continue;
        }
        // A disabled actor keeps its slot and its last side, so the comparison picks up where it
        // stopped once it is enabled again.
        if (!actor->isEnabled()) {
            i++;
            continue;
        }
        const int code = codePoint(actor->getWorldBoundsCentre());
        const bool valid = isValidOriginator(actor);
        const int last = tracked[i].code;
        if (code == 0 && valid) {
            // The stored side tells where the actor came from. Going from +1 to inside raises
            // enter up-stream, enter, then inside; while it stays, only inside is raised each
            // frame; coming out at -1 raises leave up-stream, then leave.
            if (last == 1 && !raise(actorEnterUpStreamEvent, actor))
                return false;
            if (last == -1 && !raise(actorEnterDownStreamEvent, actor))
                return false;
            if (last != 0 && !raise(actorEnterEvent, actor))
                return false;
            if (!raise(actorInsideEvent, actor))
                return false;
            activeNow = true;
            // An event may have dropped or moved actors: find this one again.
            if (i < trackedCount && tracked[i].actor.ptr() == actor)
                tracked[i].code = 0;
            i++;
            continue;
        }
        // The actor is still within the volume but no longer passes the filters, as when a
        // character dies under a living-only filter. That counts as leaving, with no flow event
        // because no side was crossed. Should it pass again later, it is taken in as new and
        // raises enter again.
        if (code == 0) {
            if (last == 0 && !raise(actorLeaveEvent, actor))
                return false;
            if (i < trackedCount && tracked[i].actor.ptr() == actor)
                dropTracked(i);
            continue;
        }
        // The filters are not consulted here: an actor that was counted as inside gets its leave
        // events even if it stopped qualifying on the way out.
        if (last == 0) {
            if (!raise(code < 0 ? actorLeaveUpStreamEvent : actorLeaveDownStreamEvent, actor))
                return false;
            if (!raise(actorLeaveEvent, actor))
                return false;
        }
        // The events above may have changed the table, so entry i is touched only if it still
        // belongs to this actor.
        if (i >= trackedCount || tracked[i].actor.ptr() != actor) {
            i++;
            continue;
        }
        if (!valid || !isNear(actor)) {
            dropTracked(i);
            continue;
        }
        // An actor that passes from +1 to -1 between two frames without being seen inside just has
        // its side updated and raises nothing.
        tracked[i].code = code;
        i++;
    }

    // Actors not yet tracked.
    CActor* nearby[kMaxNearby];
    int count = 0;
    // New actors come from the first source that applies: the candidates from setup, the heroes
    // when only heroes can pass, or a search of the level around the trigger. A candidate handle
    // that has become null is skipped.
    if (candidateCount > 0) {
        for (int i = 0; i < candidateCount; i++)
            if (CActor* a = static_cast<CActor*>(candidates[i].ptr()))
                nearby[count++] = a;
    } else if (filterHeroExclusive == 1) {
        for (int h = 0; h < 2; h++)
            if (gHeroList[h])
                nearby[count++] = gHeroList[h];
    } else if (gPortalSet) {
        const float reach = kNearReach + reachRadius;
        const char* classes = __zevi_stricmp(allowedActorClasses, "CActor") == 0 ? nullptr
                                                                                 : (const char*)allowedActorClasses;
        count = gPortalSet->findActorsInVicinity(getPos(), reach, nearby, kMaxNearby, classes, 0xFFFFFFFFu);
    }
    // Shared by all triggers, so the message is printed once per run and names only the first
    // trigger that ran out of slots.
    static bool tooManyReported = false;
    for (int i = 0; i < count; i++) {
        CActor* actor = nearby[i];
        if (actor == this || !actor->isEnabled() || !isNear(actor) || isTracked(actor) || !isValidOriginator(actor))
            continue;
        // With all 32 slots taken, the remaining actors are ignored for this frame; they are
        // considered again once a tracked one has been dropped.
        if (trackedCount == kMaxTrackedActors) {
            if (!tooManyReported) {
                tooManyReported = true;
                debugPrintf("**WARNING** Too many potential activators are nearby trigger %s.  The trigger may not "
                            "work properly.\n",
                            getName());
            }
            break;
        }
        const int code = codePoint(actor->getWorldBoundsCentre());
        // The handle is taken before any event is raised, because a script may delete the actor.
        // The check below then sees a null handle instead of storing a dead pointer.
        const HActor handle(actor);
        // An actor first seen inside has no earlier side, so it raises enter and inside but
        // neither flow event.
        if (code == 0) {
            if (!raise(actorEnterEvent, actor))
                return false;
            if (!raise(actorInsideEvent, actor))
                return false;
            activeNow = true;
        }
        // The same events may also have filled the table or added this actor, so both conditions
        // are tested again before the append.
        if (!handle.ptr() || isTracked(actor) || trackedCount == kMaxTrackedActors)
            continue;
        tracked[trackedCount].actor = handle;
        tracked[trackedCount].code = code;
        trackedCount++;
    }
    return true;
}

// ---- The focus test --------------------------------------------------------------------------------

bool CTrigger::lookedAt() const
{
    const CEulerAngles& a = mainView->angles;
    // Builds a unit vector from angles in radians: zero heading and pitch look along +z, and
    // positive pitch tilts the view downwards, towards -y.
    const CVector forward(sinf(a.heading) * cosf(a.pitch), -sinf(a.pitch), cosf(a.heading) * cosf(a.pitch));
    const CVector start = mainView->position;
    const CVector delta = forward * playerFocusDistance;
    const CVector localStart = toLocal(start);
    // The delta is a direction, so it is only turned into the trigger's axes; toLocal would also
    // subtract the position.
    const CVector localDelta = getDirMat().xformI2B(delta);
    // The test uses the bounding box whatever the shape, so a cylinder is looked at as if it were
    // a box.
    const float entry = segmentEntry(localStart, localDelta, getBoundingBox());
    if (entry < 0.0f || entry > 1.0f)
        return false;
    // The camera is already within the box, so nothing can stand between the two.
    if (entry == 0.0f)
        return true;
    if (!gPortalSet)
        return true;
    CCollisionInfo query;
    query.setDefaults();
    // The ray stops where the view enters the box: with a focus distance of 3 and an entry of 0.5
    // it is 1.5 long. Geometry inside or behind the box therefore cannot block the view, and
    // neither can actors.
    query.setupRay(start, start + delta * entry);
    query.purpose = 1;
    query.ignoreAllActors();
    return gPortalSet->collisionDetection(query) == 0;
}

void CTrigger::addToDisplayList(CDisplayList& list)
{
    if (activationType != eActivationLookedAt && activationType != eActivationNearAndVisible)
        return;
    // Every path after this call has to reach instanceRestore, the early exit below included, or
    // the trigger's transform would stay in force for what is drawn next.
    instance(list);
    if (!(list.checkBox(getBoundingBox(), 2) & 2)) {
        list.instanceRestore();
        return;
    }
    for (int h = 0; h < 2 && mainView; h++) {
        const CActor* hero = gHeroList[h];
        if (!hero)
            continue;
        // Height is ignored. At the default distance of 3, a hero 2 away on both x and z gives 8
        // against 9 and counts, while 3 and 1 give 10 and do not.
        const float dx = hero->getPos().x - getPos().x, dz = hero->getPos().z - getPos().z;
        if (dx * dx + dz * dz > playerFocusDistance * playerFocusDistance)
            continue;
        // lookedAt follows the main view rather than this hero; the hero's distance only decides
        // whether the test is made.
        if (activationType == eActivationNearAndVisible || lookedAt()) {
            focusNow = true;
            break;
        }
    }
    list.instanceRestore();
}

// ---- Damage and collision ------------------------------------------------------------------------------

bool CTrigger::getHurt(SDamageInfo& damage)
{
    damage.flags[0] = false;
    if (activationType != eActivationDamage)
        return false;
    if (!damageTypeAllowed(damage.damageType, damageTypes))
        return false;
    if (damage.strength < (float)damageThreshold)
        return false;
    // A false answer removes only the strength; continuousStrength is still taken off below.
    if (gGameBase && !gGameBase->actorDamagedByAttack(this, (int)damage.attackId))
        damage.strength = 0.0f;
    if (!CActor::getHurt(damage))
        return false;
    CActor* attacker = static_cast<CActor*>(damage.whoFired.ptr());
    // A null attacker means that the environment caused the damage. The actor filters apply only
    // when there is an attacker to test.
    if (attacker) {
        if (causedByEnvironment == 1 || !isValidOriginator(attacker))
            return false;
    } else if (causedByEnvironment == 0) {
        return false;
    }
    hitPoints -= damage.strength + damage.continuousStrength;
    if (hitPoints <= 0.0f) {
        // The points are refilled before the event, so a script that calls setMaxHitPoints keeps
        // its own value. Excess damage is not carried over: with 100 points, two hits of 60 leave
        // 40, then -20, and the trigger starts again at 100.
        hitPoints = (float)maxHitPoints;
        raise(onEvent, attacker);
    }
    return true;
}

bool CTrigger::collideWithMe(CCollisionInfo& query)
{
    if (activationType != eActivationDamage || (query.purpose != 2 && query.purpose != 5))
        return false;
    // The ground type is set to 1 for the box test and 0 afterwards, whatever it was on entry. The
    // last entry of the result list is then marked with 1 explicitly, so the mark survives in the
    // recorded hit.
    query.context.groundType = 1;
    const bool hit = collideWithMyBoundingBox(query);
    query.context.groundType = 0;
    if (hit && query.resultList && query.resultCount > 0)
        query.resultList[query.resultCount - 1].context.groundType = 1;
    return hit;
}

int CTrigger::getAimPointList(CVector* points)
{
    // The point is in the box's own coordinates: (0, 5, 0) for the default size. The caller's
    // array must have room for one entry.
    points[0] = getBoundingBox().center();
    return 1;
}

// ---- The script's region operations -----------------------------------------------------------------

void CTrigger::deleteAllActorsInside(const char* classes)
{
    if (!gPortalSet || !gGameBase)
        return;
    CActor* found[kMaxDeleted];
    const int count =
        gPortalSet->findActorsInVicinity(getPos(), reachRadius, found, kMaxDeleted, classes, 0xFFFFFFFFu);
    for (int i = 0; i < count; i++)
        if (found[i] != this && containsActor(found[i]))
            gGameBase->enableActor(found[i], false);
}

// Walks the level's whole actor list, with no limit on the number enabled. Actors already enabled
// are passed over, and a null or empty filter accepts every name.
void CTrigger::enableActorsInsideMe(const char* classes, const char* nameFilter)
{
    if (!gGameBase)
        return;
    for (CActorBase* a = gGameBase->getFirstActor(); a; a = a->getNextInList()) {
        CActor* actor = static_cast<CActor*>(a);
        if (actor == this || actor->isEnabled() || !actor->isOfType(classes) || !containsActor(actor))
            continue;
        if (nameFilter && nameFilter[0] && !simplePatternMatch(nameFilter, actor->getName(), false))
            continue;
        gGameBase->enableActor(actor, true);
    }
}

void CTrigger::setMaxHitPoints(float value)
{
    // The two can differ by a fraction: a value of 2.5 gives 2.5 hit points now, but the refill in
    // getHurt goes back to 2.
    maxHitPoints = (s32)value;
    hitPoints = value;
}
