// The script class "CCharacter": the member functions level scripts call on
// characters, the walk record they hand them, the inventory enumeration and
// the global functions that pair two characters in one animation.
//
// Every member's proxy checks its object first: a null one raises
// "CCharacter::<function> - called on NULL object" (code -10), an address
// that holds no live character "... - called on an invalid object"; the
// function then does nothing else.

#include "characters/character_script.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "actorbase/actor_base_globals.h"
#include "animation/skeletal_animation.h"
#include "animation/skeleton.h"
#include "characters/ai_controller_base.h"
#include "characters/ai_goals.h"
#include "characters/character.h"
#include "core/memory/debug_print.h"
#include "core/script_binding.h"
#include "core/script_checks.h"
#include "framework/dromel.h"
#include "gamebase/gamebase.h"
#include "platform/controls.h"

// Lets compiled level scripts act on live characters. A script call arrives as a block of argument
// slots; a proxy unpacks it, checks the object and then the other arguments, and reads or changes
// the character, its model's animation or its AI controller. A bad object, actor or record raises
// a script error, while a missing AI controller or an unknown animation name only prints a debug
// line. Walk orders come in a record that lives in script memory, so its layout is pinned here.
// The initClass functions at the end publish the proxies, the enumeration and the record to the
// script machine.
static_assert(sizeof(SScriptWalkInfo) == 48, "compiled scripts rely on the record's size");
// The two vectors take 12 bytes each, which puts destActor at 24, and the members after it follow
// in steps of four up to 44. Moving or widening one here would make scripts already compiled read
// the wrong member, so this must fail the build first.
static_assert(offsetof(SScriptWalkInfo, wDest) == 0 && offsetof(SScriptWalkInfo, orient) == 12 &&
                  offsetof(SScriptWalkInfo, destActor) == 24 && offsetof(SScriptWalkInfo, atDestTol) == 28 &&
                  offsetof(SScriptWalkInfo, runDistTol) == 32 &&
                  offsetof(SScriptWalkInfo, facingTolInRadians) == 36 &&
                  offsetof(SScriptWalkInfo, eventFunction) == 40 &&
                  offsetof(SScriptWalkInfo, cancelScriptControl) == 44,
              "compiled scripts rely on the members' offsets");

// ---- The walk record ------------------------------------------------------------------------

CActor* SScriptWalkInfo::getDestActor() const
{
    if (destActor == 0)
        return nullptr;
    // Only an entity registered at that very address is read.
    const void* address = (const void*)(uintptr_t)destActor;
    // The script may have kept the address after its actor was deleted, so the number is looked up
    // in the entity registry before anything behind it is touched. An address no longer registered
    // counts as no actor.
    if (!CEntityHandleBase::isRegistered(address))
        return nullptr;
    // A registered entity need not be an actor; for any other kind the cast gives null. Callers
    // therefore get null in three cases: no address, a stale address and an entity of the wrong
    // kind.
    return dynamic_cast<CActor*>((CEntity*)address);
}

void SScriptWalkInfo::setDestActor(const CActor* actor)
{
    // The record has four bytes for the address, so only the low 32 bits are stored. getDestActor
    // widens the same number back and finds the actor only if nothing was cut off.
    destActor = (u32)(uintptr_t)actor;
}

namespace {

const char kClassName[] = "CCharacter";
// A character that stops talking may be left to process from afar again.
const float kQuietProcessRadius = 250.0f;
// The facing tolerance that means "do not turn to face".
const float kNoFacing = CGoToPointGoal::kNoFacing;

CCharacter* scriptCharacter(const CScriptArgs& args, int slot, const char* function)
{
    // The downcast relies on the class type passed along here, against which the object is
    // checked. On null the error has already been raised, so callers just return.
    return static_cast<CCharacter*>(scriptActorObject(args, slot, kClassName, function, &CCharacter::classType));
}

// An actor argument: null stays null; anything else must be a live actor
// (false, with the script error raised, when it is not).
bool actorArgument(const CScriptArgs& args, int slot, const char* function, CActor** actor)
{
    // Starts as null so that the caller's pointer gets a defined value from the cast below even
    // when the check fails. Callers must still test the returned flag, because null is also a
    // valid argument.
    CActorBase* base = nullptr;
    const bool ok = scriptActorArgument(args, slot, kClassName, function, &base);
    *actor = static_cast<CActor*>(base);
    return ok;
}

// A walk record argument in script memory; null, with the script error
// raised, for a null or unreachable one.
SScriptWalkInfo* walkInfoArgument(const CScriptArgs& args, int slot, const char* function)
{
    // A record is no entity and has no registry to be looked up in, so it is checked as memory
    // instead. The result points straight into the script's own record, not at a copy.
    return (SScriptWalkInfo*)(uintptr_t)scriptObjectAddress(args, slot, kClassName, function,
                                                            scriptReachableRecord<SScriptWalkInfo>);
}

// The controller, or null with a debug line for a character without one.
CAiControllerBase* aiController(CCharacter* c, const char* function)
{
    // Reads the character at once, so callers must have ruled out a null one. A missing controller
    // is no script error: the command is dropped and the script runs on.
    CAiControllerBase* controller = c->getAiController();
    if (!controller)
        debugPrintf("CCharacter::%s - %s has no AI controller\n", function, c->getName());
    return controller;
}

// ---- Talking ----------------------------------------------------------------------------------

// "float startTalking(String dbEntryTag)": nothing is started; the answer is
// the time left of the line already spoken.
void CCharacter_dromel_startTalking_proxy(void* block)
{
    // Slot 0 holds the result of a function that returns something, which moves the object to slot
    // 1 and the arguments to 2 and up. A void member has its object in slot 0 and its first
    // argument in slot 1, as in stopTalking below.
    CScriptArgs args(block);
    CCharacter* c = scriptCharacter(args, 1, "dromel_startTalking");
    if (!c)
        return;
    const char* tag = scriptStringArgument(args, 2, kClassName, "dromel_startTalking");
    if (!tag)
        return;
    // The tag only decides between the two answers: an unknown one gives 0 seconds, a known one
    // gives the character's current talkTime, whichever line that time belongs to.
    if (!DromelVirtualMachine::findDialogEntryByTag(tag)) {
        debugPrintf("CCharacter::startTalking could not locate dialog database entry for tag '%s'\n", tag);
        args.setFloat(0, 0.0f);
        return;
    }
    args.setFloat(0, c->talkTime);
}

void CCharacter_stopTalking_proxy(void* block)
{
    CScriptArgs args(block);
    CCharacter* c = scriptCharacter(args, 0, "stopTalking");
    if (!c)
        return;
    // The sound must be stopped while the handle still names it; once the handle is reset on the
    // next line, this character has no way left to reach it.
    c->talkSound.stop(false);
    c->talkSound = HSoundInstance::kInvalidHandle;
    // isTalking looks at this time alone and not at the sound, so clearing it makes the answer
    // false from the next call on.
    c->talkTime = 0.0f;
    c->setProcessRadius(kQuietProcessRadius);
}

void CCharacter_dromel_isTalking_proxy(void* block)
{
    CScriptArgs args(block);
    if (CCharacter* c = scriptCharacter(args, 1, "dromel_isTalking"))
        args.setBool(0, c->talkTime > 0.0f);
}

// ---- Animation --------------------------------------------------------------------------------

void CCharacter_setScriptAnimationControl_proxy(void* block)
{
    CScriptArgs args(block);
    if (CCharacter* c = scriptCharacter(args, 0, "setScriptAnimationControl"))
        c->scriptAnimationControl = args.getBool(1);
}

// The named animation of the character's skeleton, -1 when it has none.
int findAnimation(CCharacter* c, const char* name)
{
    // A character without a skeleton gives the same -1 as an unknown name, so callers need a
    // single test for below zero.
    const CSkeleton* skeleton = c->modelInstance.getSkeletonPtr();
    return skeleton ? skeleton->findAnimationByName(name, nullptr) : -1;
}

// "void setAnimation(String animationName, bool useSkelFileExit = false)":
// the script drives the character's animation until the animation ends.
void CCharacter_dromel_setAnimation_proxy(void* block)
{
    CScriptArgs args(block);
    CCharacter* c = scriptCharacter(args, 0, "dromel_setAnimation");
    if (!c)
        return;
    const char* name = scriptStringArgument(args, 1, kClassName, "dromel_setAnimation");
    if (!name)
        return;
    const int anim = findAnimation(c, name);
    // An unknown name returns before anything is stored, so an animation the script set earlier
    // stays in force.
    if (anim < 0) {
        debugPrintf("Model %s does not have animation %s\n", c->modelInstance.getModelName(), name);
        return;
    }
    // The index and the exit flag are stored even when the animation is already running, so a
    // repeated call can still change the flag.
    c->scriptAnimation = anim;
    c->skeletonExitFlag = args.getBool(2) ? 1 : 0;
    // A script may call this over and over. If animation 7 already plays on channel 0, asking for
    // 7 again does not restart it from frame 0.
    if (c->modelInstance.getCurrentAnimation(0) != anim)
        c->setAnimation(anim, 0.0f, -1.0f, 0);
}

void CCharacter_setDefaultAnimation_proxy(void* block)
{
    CScriptArgs args(block);
    if (CCharacter* c = scriptCharacter(args, 0, "setDefaultAnimation")) {
        // -1 stands for no script animation, the same value findAnimation gives for no match.
        // Nothing new is started here; only the script's choice and its exit flag are dropped.
        c->scriptAnimation = -1;
        c->skeletonExitFlag = 0;
    }
}

// "float getAnimationLength(string animationName)": in seconds.
void CCharacter_getAnimationLength_proxy(void* block)
{
    CScriptArgs args(block);
    CCharacter* c = scriptCharacter(args, 1, "getAnimationLength");
    if (!c)
        return;
    const char* name = scriptStringArgument(args, 2, kClassName, "getAnimationLength");
    if (!name)
        return;
    const int anim = findAnimation(c, name);
    if (anim < 0) {
        debugPrintf("Model %s does not have animation %s", c->modelInstance.getModelName(), name);
        args.setFloat(0, 0.0f);
        return;
    }
    // The skeleton needs no null test here: an index of 0 or more can only have come from
    // findAnimation having found one.
    args.setFloat(0, c->modelInstance.getSkeletonPtr()->animation(anim)->getLengthInSeconds());
}

void CCharacter_isPlayingTurnAni_proxy(void* block)
{
    CScriptArgs args(block);
    // The model is tested first, so a character without one answers false and isPlayingTurnAni is
    // not called.
    if (CCharacter* c = scriptCharacter(args, 1, "isPlayingTurnAni"))
        args.setBool(0, c->modelInstance.getModelPtr() && c->isPlayingTurnAni());
}

// ---- Body and life ----------------------------------------------------------------------------

// "void setSimEnable(int flag)": any flag but 0 lets the physics move the
// body; 0 locks it and the character sweeps itself.
void CCharacter_setSimEnable_proxy(void* block)
{
    CScriptArgs args(block);
    if (CCharacter* c = scriptCharacter(args, 0, "setSimEnable"))
        c->setPhysicsMode(args.getInt(1) != 0 ? ePhysicsModeSimulated : ePhysicsModeLocked);
}

void CCharacter_isDead_proxy(void* block)
{
    CScriptArgs args(block);
    // The dead state is a number, and every value but 0 is reported as dead.
    if (CCharacter* c = scriptCharacter(args, 1, "isDead"))
        args.setBool(0, c->getDeadState() != 0);
}

void CCharacter_setDeathEvent_proxy(void* block)
{
    CScriptArgs args(block);
    // Slot 1 carries the address of a script function. It is only stored here; nothing is called.
    if (CCharacter* c = scriptCharacter(args, 0, "setDeathEvent"))
        c->deathEvent.setFunctionAddress(args.getWord(1));
}

void CCharacter_setAIInitEvent_proxy(void* block)
{
    CScriptArgs args(block);
    if (CCharacter* c = scriptCharacter(args, 0, "setAIInitEvent"))
        c->aiInitEvent.setFunctionAddress(args.getWord(1));
}

// ---- Sight ------------------------------------------------------------------------------------

void CCharacter_dromel_canSeeActor_proxy(void* block)
{
    CScriptArgs args(block);
    CCharacter* c = scriptCharacter(args, 1, "dromel_canSeeActor");
    CActor* other;
    // With 360 degrees canSeeActor skips its test of the viewing direction, so an actor behind the
    // character can be seen too; only the rooms and the sight line count. A null actor passes the
    // argument check and answers 0.
    if (c && actorArgument(args, 2, "dromel_canSeeActor", &other))
        args.setInt(0, c->canSeeActor(other, 360.0f));
}

// "void faceActor(@CActor actorToFace)": kept for scripts; it turns nothing.
void CCharacter_faceActor_proxy(void* block)
{
    CScriptArgs args(block);
    // The object is still checked, so a call on a null or dead character raises its error even
    // though a good call has no effect.
    scriptCharacter(args, 0, "faceActor");
}

// "int isFacing(vector posToCheck, float tolerance)": kept for scripts; it
// always answers -1.
void CCharacter_isFacing_proxy(void* block)
{
    CScriptArgs args(block);
    if (scriptCharacter(args, 1, "isFacing"))
        args.setInt(0, -1);
}

void CCharacter_lookAt_proxy(void* block)
{
    CScriptArgs args(block);
    CCharacter* c = scriptCharacter(args, 0, "lookAt");
    CActor* target;
    // Null is an accepted target and is handed on as it is. The character is tested first because
    // `target` has no value until actorArgument has run.
    if (c && actorArgument(args, 1, "lookAt", &target))
        c->setLookAtTarget(target);
}

// ---- Player controls --------------------------------------------------------------------------

enum EControlQuery { eDebounce, eIsPressed, eJustReleased, eJustPressed };

// The query of the player's control instance for the button; a character
// no local player controls raises the script error and answers false.
void playerControlQuery(void* block, const char* function, EControlQuery query)
{
    CScriptArgs args(block);
    CCharacter* c = scriptCharacter(args, 1, function);
    if (!c)
        return;
    // The answer is set to false before the remaining checks, so each early return below leaves
    // the script a defined result.
    args.setBool(0, false);
    // A negative index marks a character that no local player drives; 0 and up choose the player
    // whose controls are asked.
    const int player = c->getLocalPlayerIndex();
    if (player < 0) {
        scriptRaise(kClassName, function, "called on non-player character\n");
        return;
    }
    // Both the game and the player's control instance may be absent. Neither case is an error for
    // the script, which simply gets the false stored above.
    SControlInstance* controls = gGameBase ? (SControlInstance*)gGameBase->getControlInstance(player) : nullptr;
    if (!controls)
        return;
    const int button = args.getInt(2);
    bool answer = false;
    switch (query) {
    case eDebounce:
        answer = controls->debounce(button);
        break;
    case eIsPressed:
        answer = controls->isPressed(button);
        break;
    case eJustReleased:
        answer = controls->justReleased(button);
        break;
    case eJustPressed:
        answer = controls->justPressed(button);
        break;
    }
    args.setBool(0, answer);
}

void CCharacter_debounce_proxy(void* block)
{
    playerControlQuery(block, "debounce", eDebounce);
}

void CCharacter_isPressed_proxy(void* block)
{
    playerControlQuery(block, "isPressed", eIsPressed);
}

void CCharacter_justReleased_proxy(void* block)
{
    playerControlQuery(block, "justReleased", eJustReleased);
}

void CCharacter_justPressed_proxy(void* block)
{
    playerControlQuery(block, "justPressed", eJustPressed);
}

// ---- Walks, commands and the AI ---------------------------------------------------------------

void CCharacter_setScriptAiControl_proxy(void* block)
{
    CScriptArgs args(block);
    CCharacter* c = scriptCharacter(args, 0, "setScriptAiControl");
    // The conditional keeps a null character away from aiController, which would read it. The bad
    // object has raised its error by then, so no second message follows.
    if (CAiControllerBase* ai = c ? aiController(c, "setScriptAiControl") : nullptr)
        ai->scriptAiControl = args.getBool(1);
}

// The character keeps no walk queue: a walk is never queued.
void walkQueueFull(void* block, const char* function)
{
    CScriptArgs args(block);
    // Both walk functions end here and print the same text, whichever was called. The walk record
    // is not read, so a bad one goes unreported.
    if (scriptCharacter(args, 0, function))
        debugPrintf("WARNING: CCharacter::queueScriptWalkInfo() Queue is full\n");
}

void CCharacter_beginWalkTo_proxy(void* block)
{
    walkQueueFull(block, "beginWalkTo");
}

void CCharacter_queueWalkTo_proxy(void* block)
{
    walkQueueFull(block, "queueWalkTo");
}

void CCharacter_setFollowSplineInfo_proxy(void* block)
{
    CScriptArgs args(block);
    CCharacter* c = scriptCharacter(args, 0, "setFollowSplineInfo");
    SScriptWalkInfo* info = c ? walkInfoArgument(args, 1, "setFollowSplineInfo") : nullptr;
    if (info)
        c->setFollowSplineInfo(*info, args.getBool(2));
}

void CCharacter_setFollowActor_proxy(void* block)
{
    CScriptArgs args(block);
    CCharacter* c = scriptCharacter(args, 0, "setFollowActor");
    CActor* actor;
    if (!c || !actorArgument(args, 1, "setFollowActor", &actor))
        return;
    // A null actor gets this far and is passed to the controller, which makes setFollowActor(null)
    // the same call as clearFollowActor.
    if (CAiControllerBase* ai = aiController(c, "setFollowActor"))
        ai->setFollowActor(actor);
}

void CCharacter_clearFollowActor_proxy(void* block)
{
    CScriptArgs args(block);
    CCharacter* c = scriptCharacter(args, 0, "clearFollowActor");
    if (CAiControllerBase* ai = c ? aiController(c, "clearFollowActor") : nullptr)
        ai->setFollowActor(nullptr);
}

// A command a script gives: no attack, no squad.
CAiControllerBase::SCommand scriptCommand(int type)
{
    // Sets the values script commands start from. Callers must apply their own after this call, as
    // setCommandFollowActor does for canAttack and squad.
    CAiControllerBase::SCommand command;
    command.type = type;
    command.canAttack = false;
    command.squad = -1;
    command.fromScript = true;
    return command;
}

void CCharacter_setCommandIdle_proxy(void* block)
{
    CScriptArgs args(block);
    CCharacter* c = scriptCharacter(args, 0, "setCommandIdle");
    if (CAiControllerBase* ai = c ? aiController(c, "setCommandIdle") : nullptr) {
        CAiControllerBase::SCommand command = scriptCommand(eGoalIdle);
        ai->setCommand(command);
    }
}

// "void setCommandGoToPoint(@SScriptWalkInfo info, ECommandPosture posture)":
// the record's facing tolerance is in radians and the command's in degrees;
// "never face" stays "never face" through the conversion.
void CCharacter_setCommandGoToPoint_proxy(void* block)
{
    CScriptArgs args(block);
    CCharacter* c = scriptCharacter(args, 0, "setCommandGoToPoint");
    SScriptWalkInfo* info = c ? walkInfoArgument(args, 1, "setCommandGoToPoint") : nullptr;
    if (!info)
        return;
    CAiControllerBase* ai = aiController(c, "setCommandGoToPoint");
    if (!ai)
        return;
    // The event function is kept on the character and not in the command. It is set only once the
    // record and the controller are known to be there, so a call that fails leaves the earlier
    // event in place.
    c->rallyPointByNameEvent.setFunctionAddress(info->eventFunction);
    CAiControllerBase::SCommand command = scriptCommand(eGoalGoToPoint);
    // Null when the record names no actor or one that is gone by now. The destination is copied
    // below in either case, so the command still carries a point.
    command.actor = info->getDestActor();
    command.posture = args.getInt(2);
    command.arrivalTolerance = info->atDestTol;
    command.runDistance = info->runDistTol;
    // Multiplying kNoFacing by 57.29578 would give a different number that no longer equals the
    // marker, so it and anything above it become exactly kNoFacing. An ordinary tolerance of 0.5
    // radians becomes about 28.65 degrees.
    command.facingToleranceDegrees =
        info->facingTolInRadians >= kNoFacing ? kNoFacing : info->facingTolInRadians * 57.29578f;
    command.destination = info->wDest;
    command.orientation = info->orient;
    ai->setCommand(command);
}

// "void setCommandFollowActor(@CActor actorToFollow, ECommandPosture posture,
// float xOffset, float zOffset, int run, int canAttack, int squad)": only
// the value 1 counts as true for run and canAttack.
void CCharacter_setCommandFollowActor_proxy(void* block)
{
    CScriptArgs args(block);
    CCharacter* c = scriptCharacter(args, 0, "setCommandFollowActor");
    CActor* actor;
    if (!c || !actorArgument(args, 1, "setCommandFollowActor", &actor))
        return;
    CAiControllerBase* ai = aiController(c, "setCommandFollowActor");
    if (!ai)
        return;
    CAiControllerBase::SCommand command = scriptCommand(eGoalFollowActor);
    // These two lines replace the defaults scriptCommand has just set. A canAttack of 2 counts as
    // false here, whereas setSimEnable takes any value but 0 as true.
    command.canAttack = args.getInt(6) == 1;
    command.squad = args.getInt(7);
    command.actor = actor;
    command.xOffset = args.getFloat(3);
    command.zOffset = args.getFloat(4);
    command.followPosture = args.getInt(2);
    command.run = args.getInt(5) == 1;
    ai->setCommand(command);
}

void CCharacter_clearCommand_proxy(void* block)
{
    CScriptArgs args(block);
    CCharacter* c = scriptCharacter(args, 0, "clearCommand");
    if (CAiControllerBase* ai = c ? aiController(c, "clearCommand") : nullptr)
        ai->clearCommand(true, "CCharacter::clearCommand");
}

void CCharacter_clearAITaskList_proxy(void* block)
{
    CScriptArgs args(block);
    CCharacter* c = scriptCharacter(args, 0, "clearAITaskList");
    if (CAiControllerBase* ai = c ? aiController(c, "clearAITaskList") : nullptr)
        ai->removeAllGoals();
}

void CCharacter_setPatrolRoute_proxy(void* block)
{
    CScriptArgs args(block);
    CCharacter* c = scriptCharacter(args, 0, "setPatrolRoute");
    if (!c)
        return;
    const char* route = scriptStringArgument(args, 1, kClassName, "setPatrolRoute");
    if (!route)
        return;
    CAiControllerBase* ai = aiController(c, "setPatrolRoute");
    // A route that cannot be built is reported in the debug output only; the script gets no error
    // and carries on.
    if (ai && !ai->setupPatrolRoute(route))
        debugPrintf("ERROR::%s failed to build patrol route\n", c->getName());
}

// "void setNewSpawnName(string prefix)": the prefix and the lowest number no
// actor's name has yet.
void CCharacter_setNewSpawnName_proxy(void* block)
{
    CScriptArgs args(block);
    CCharacter* c = scriptCharacter(args, 0, "setNewSpawnName");
    if (!c)
        return;
    const char* prefix = scriptStringArgument(args, 1, kClassName, "setNewSpawnName");
    if (!prefix || !gGameBase)
        return;
    // The character gives up its old name first, so that its own name does not count as taken when
    // the lowest free number is sought.
    c->setName("");
    // The index still holds the old name and must be dropped before the search. It is dropped
    // again after the new name is set, or lookups by name could miss this character.
    gGameBase->invalidateNameIndex();
    char name[32];
    gGameBase->makeUniqueActorName(name, prefix);
    c->setName(name);
    gGameBase->invalidateNameIndex();
}

// ---- Synchronised animation -------------------------------------------------------------------

void CCharacter_getSyncMasterPtr_proxy(void* block)
{
    CScriptArgs args(block);
    if (CCharacter* c = scriptCharacter(args, 1, "getSyncMasterPtr"))
        args.setPointer(0, c->syncMaster);
}

void CCharacter_getSyncSlavePtr_proxy(void* block)
{
    CScriptArgs args(block);
    // Answers null once stopSyncingAnimation has been called with this character as the master,
    // since that clears the link.
    if (CCharacter* c = scriptCharacter(args, 1, "getSyncSlavePtr"))
        args.setPointer(0, c->syncSlave);
}

// A character argument of the global functions: null stays null; anything
// else must be a live character (false, with the script error raised).
bool characterArgument(const CScriptArgs& args, int slot, const char* function, CCharacter** c)
{
    *c = nullptr;
    // Null has to be caught before scriptCharacter, which would raise an error for it. Whether
    // null is acceptable is left to the two callers, and they differ.
    if (args.getWord(slot) == 0)
        return true;
    *c = scriptCharacter(args, slot, function);
    return *c != nullptr;
}

// "void startSyncingAnimation(@CCharacter master, @CCharacter slave, string
// animationName)"
void CharacterGlobals_startSyncingAnimation_proxy(void* block)
{
    CScriptArgs args(block);
    CCharacter* master;
    CCharacter* slave;
    // The test stops at the first bad argument, so one call raises one error. Both pointers have
    // been filled in once this line is passed, though either may be null.
    if (!characterArgument(args, 0, "startSyncingAnimation", &master) ||
        !characterArgument(args, 1, "startSyncingAnimation", &slave))
        return;
    // characterArgument let null through, but a pairing needs both sides, so null on either one is
    // raised as an error here.
    if (!master || !slave) {
        scriptNativeFunctionException("CCharacter::startSyncingAnimation - called on a NULL object",
                                      kScriptNativeExceptionCode);
        return;
    }
    const char* name = scriptStringArgument(args, 2, kClassName, "startSyncingAnimation");
    if (!name)
        return;
    DynamicString error;
    // On failure the text left in `error` becomes the message of the script exception, so the
    // script learns why the pairing was refused.
    if (!CCharacter::startSyncingAnimation(master, slave, name, error))
        scriptNativeFunctionException((const char*)error, kScriptNativeExceptionCode);
}

// "void stopSyncingAnimation(@CCharacter master, @CCharacter slave)": either
// side may be null.
void CharacterGlobals_stopSyncingAnimation_proxy(void* block)
{
    CScriptArgs args(block);
    CCharacter* master;
    CCharacter* slave;
    if (!characterArgument(args, 0, "stopSyncingAnimation", &master) ||
        !characterArgument(args, 1, "stopSyncingAnimation", &slave))
        return;
    // The two sides are undone separately: the master only loses its link, while the slave runs
    // its own release. A script can therefore pass null for a partner it no longer has.
    if (master)
        master->syncSlave = nullptr;
    if (slave)
        slave->releaseFromSync();
}

// ---- The walk record's constructor and destructor ---------------------------------------------

void SScriptWalkInfo_constructor_proxy(void* block)
{
    CScriptArgs args(block);
    // A null record is left alone without an error.
    if (args.getWord(0) == 0)
        return;
    // The reachability check comes before setDefaults writes, because the address is whatever
    // number the script passed. Errors are raised under the record's own class name, not the
    // character's.
    SScriptWalkInfo* info = (SScriptWalkInfo*)(uintptr_t)scriptObjectAddress(
        args, 0, "SScriptWalkInfo", "constructor", scriptReachableRecord<SScriptWalkInfo>);
    if (info)
        info->setDefaults();
}

// The record holds numbers and bare addresses and owns nothing, so there is nothing to release.
void SScriptWalkInfo_destructor_proxy(void*) {}

// Ties a script declaration to the native function that serves it. The two must change together: a
// declaration that gains a return value or a parameter moves the slots, and the proxy would then
// read the wrong ones.
struct SMember {
    // The name scripts call is the one in this text. The "dromel_" prefix of some proxies appears
    // only in their native names and error messages.
    const char* declaration;
    ScriptNativeFunction proxy;
};

// In the order scripts were compiled against.
const SMember kMembers[] = {
    { "float startTalking(String dbEntryTag)", CCharacter_dromel_startTalking_proxy },
    { "void stopTalking(bool now)", CCharacter_stopTalking_proxy },
    { "bool isTalking()", CCharacter_dromel_isTalking_proxy },
    { "void setScriptAnimationControl(bool flag)", CCharacter_setScriptAnimationControl_proxy },
    { "void setAnimation(String animationName, bool useSkelFileExit = false)", CCharacter_dromel_setAnimation_proxy },
    { "void setDefaultAnimation()", CCharacter_setDefaultAnimation_proxy },
    { "float getAnimationLength(string animationName)", CCharacter_getAnimationLength_proxy },
    { "void setSimEnable(int flag)", CCharacter_setSimEnable_proxy },
    { "bool isDead()", CCharacter_isDead_proxy },
    { "void setDeathEvent((void(@CCharacter)) eventFunction)", CCharacter_setDeathEvent_proxy },
    { "int canSeeActor(@CActor actorToSee)", CCharacter_dromel_canSeeActor_proxy },
    { "void faceActor(@CActor actorToFace)", CCharacter_faceActor_proxy },
    { "int isFacing(vector posToCheck, float tolerance)", CCharacter_isFacing_proxy },
    { "bool isPlayingTurnAni()", CCharacter_isPlayingTurnAni_proxy },
    { "void lookAt(@CActor target)", CCharacter_lookAt_proxy },
    { "bool debounce(ELogicalControl button)", CCharacter_debounce_proxy },
    { "bool isPressed(ELogicalControl button)", CCharacter_isPressed_proxy },
    { "bool justReleased(ELogicalControl button)", CCharacter_justReleased_proxy },
    { "bool justPressed(ELogicalControl button)", CCharacter_justPressed_proxy },
    { "void setAIInitEvent((void(@CCharacter)) eventFunction)", CCharacter_setAIInitEvent_proxy },
    { "void setScriptAiControl(bool flag)", CCharacter_setScriptAiControl_proxy },
    { "void beginWalkTo(@SScriptWalkInfo info)", CCharacter_beginWalkTo_proxy },
    { "void queueWalkTo(@SScriptWalkInfo info)", CCharacter_queueWalkTo_proxy },
    { "void setFollowSplineInfo(@SScriptWalkInfo info, bool shouldWalk)", CCharacter_setFollowSplineInfo_proxy },
    { "void setFollowActor(@CActor actor)", CCharacter_setFollowActor_proxy },
    { "void clearFollowActor()", CCharacter_clearFollowActor_proxy },
    { "void setCommandIdle()", CCharacter_setCommandIdle_proxy },
    { "void setCommandGoToPoint(@SScriptWalkInfo info, ECommandPosture posture)",
      CCharacter_setCommandGoToPoint_proxy },
    { "void setCommandFollowActor(@CActor actorToFollow, ECommandPosture posture, float xOffset, float zOffset, "
      "int run, int canAttack, int squad)",
      CCharacter_setCommandFollowActor_proxy },
    { "void clearCommand()", CCharacter_clearCommand_proxy },
    { "void clearAITaskList()", CCharacter_clearAITaskList_proxy },
    { "void setPatrolRoute(string route)", CCharacter_setPatrolRoute_proxy },
    { "void setNewSpawnName(string prefix)", CCharacter_setNewSpawnName_proxy },
    { "@CCharacter getSyncMasterPtr()", CCharacter_getSyncMasterPtr_proxy },
    { "@CCharacter getSyncSlavePtr()", CCharacter_getSyncSlavePtr_proxy },
};
// Catches a row lost or added by accident. It checks the number only, so two rows swapped by
// mistake would still build.
static_assert(sizeof kMembers / sizeof kMembers[0] == 35, "the script class has 35 member functions");

} // namespace

void CCharacter::initClass_IMPL()
{
    // Exports the rows from first to last, so the order of the table is the order the script
    // machine receives.
    for (const SMember& m : kMembers)
        scriptExportNativeFunction(kClassName, m.declaration, m.proxy);
}

void CharacterTypesGlobals::initClass()
{
    scriptExportEnum("EInventoryItem");
    scriptExportEnumValue("EInventoryItem", "eInventoryInvalid", eInventoryInvalid);
    scriptExportEnumValue("EInventoryItem", "eInventoryNothing", eInventoryNothing);
    // The slot count is exported beside the items because scripts see one enumeration. Its value
    // is 1, so an item added with that value would coincide with it.
    scriptExportEnumValue("EInventoryItem", "kMaxInventoryItems", kMaxInventoryItems);
}

void CharacterGlobals::initClass()
{
    // Both declarations below name @CCharacter in their parameters, so the class name is announced
    // before they are exported.
    DromelVirtualMachine::forwardDeclareClass(kClassName);
    // A null class name exports a global function. It has no object of its own, so its first
    // argument sits in slot 0.
    scriptExportNativeFunction(nullptr,
                               "void startSyncingAnimation(@CCharacter master, @CCharacter slave, string animationName)",
                               CharacterGlobals_startSyncingAnimation_proxy);
    scriptExportNativeFunction(nullptr, "void stopSyncingAnimation(@CCharacter master, @CCharacter slave)",
                               CharacterGlobals_stopSyncingAnimation_proxy);
}

void SScriptWalkInfo::initClass()
{
    // The size comes from the native struct, so scripts set aside the same 48 bytes the proxies
    // read and write.
    scriptExportClass("SScriptWalkInfo", nullptr, sizeof(SScriptWalkInfo));
    scriptExportNativeFunction("SScriptWalkInfo", "void constructor()", SScriptWalkInfo_constructor_proxy);
    scriptExportNativeFunction("SScriptWalkInfo", "void destructor()", SScriptWalkInfo_destructor_proxy);
    // Offsets are taken from the struct itself, but the types are plain text the compiler cannot
    // check. A member whose type changes needs its declaration here changed by hand.
    static const struct {
        const char* declaration;
        int offset;
    } kFields[] = {
        { "vector wDest", offsetof(SScriptWalkInfo, wDest) },
        { "vector orient", offsetof(SScriptWalkInfo, orient) },
        { "@CActor destActor", offsetof(SScriptWalkInfo, destActor) },
        { "float atDestTol", offsetof(SScriptWalkInfo, atDestTol) },
        { "float runDistTol", offsetof(SScriptWalkInfo, runDistTol) },
        { "float facingTolInRadians", offsetof(SScriptWalkInfo, facingTolInRadians) },
        { "(void(@CCharacter,String)) eventFunction", offsetof(SScriptWalkInfo, eventFunction) },
        { "bool cancelScriptControl", offsetof(SScriptWalkInfo, cancelScriptControl) },
    };
    for (const auto& f : kFields)
        scriptExportMemberVariable("SScriptWalkInfo", f.declaration, f.offset);
}
