// The script class "CActorBase": the member functions scripts call on actors,
// and the global function that makes one. Each member's proxy checks its
// object first: a null one raises "CActorBase::<function> - called on NULL
// object" (code -10); an address that is no live actor's (a stale or forged
// reference) raises "... - called on an invalid object".

#include <math.h>
#include <stdio.h>

#include "actorbase/actor_base.h"
#include "actorbase/actor_base_globals.h"
#include "actorbase/damage_info.h"
#include "core/memory/debug_print.h"
#include "core/script_binding.h"
#include "core/script_checks.h"
#include "framework/dromel.h"
#include "sound/st_sound_handles.h"

// Turns the object reference a script passed in one argument slot into an actor pointer, or raises
// a script error and returns null. The proxies below call it first, directly or through thin
// wrappers, then read their other arguments from the same block and write any result back into it.
// A returned null means the error has already been raised, so a caller just returns. With a null
// type an actor of whatever class passes; otherwise the entity must also match that type's name
// hash.
CActorBase* scriptActorObject(const CScriptArgs& args, int slot, const char* className, const char* function,
                              const CEntityClassType* type)
{
    // The class asked for varies per call, so the object check can't be a
    // plain isValid function: the same checks and messages, spelt out.
    u32 address = args.getWord(slot);
    // Zero is tested before anything else so that a null reference gets its own message instead of
    // the invalid-object one.
    if (address == 0) {
        scriptRaise(className, function, "called on NULL object");
        return nullptr;
    }
    // Only an entity registered at that very address is read; then its
    // class decides. The table is searched for the address itself: reading
    // the slot through it would read whatever else lies there (another
    // object, or an actor already freed).
    CEntity* entity = (CEntity*)(uintptr_t)address;
    // The order matters, since each test makes the next one possible: the address must be
    // reachable, then registered as an entity, and only then may dynamic_cast and isOfTypeHash
    // read the object. The || stops at the first failure, so an unregistered address is never
    // dereferenced here.
    if (!scriptReachableRecord<CEntity>(address) || !CEntityHandleBase::isRegistered(entity) ||
        !dynamic_cast<CActorBase*>(entity) || (type && !entity->isOfTypeHash(type->getNameHash()))) {
        scriptRaise(className, function, "called on an invalid object");
        return nullptr;
    }
    return static_cast<CActorBase*>(entity);
}

// Separates two outcomes that both leave the actor null: true with null means the script passed
// null, which the caller may accept, while false means an error was raised and the caller must
// stop. The output is cleared first, so it is defined on every path.
bool scriptActorArgument(const CScriptArgs& args, int slot, const char* className, const char* function,
                         CActorBase** actor)
{
    *actor = nullptr;
    if (args.getWord(slot) == 0)
        return true;
    *actor = scriptActorObject(args, slot, className, function, nullptr);
    return *actor != nullptr;
}

namespace {

// Fixes the class name used in error messages and passes no type, so objects of every actor class
// are accepted as `this`.
CActorBase* scriptActor(const CScriptArgs& args, int slot, const char* function)
{
    return scriptActorObject(args, slot, "CActorBase", function, nullptr);
}

// An actor argument other than `this`: null stays null; anything else must
// be a live actor (false, with the script error raised, when it is not).
bool actorArgument(const CScriptArgs& args, int slot, const char* function, CActorBase** actor)
{
    return scriptActorArgument(args, slot, "CActorBase", function, actor);
}

// A string argument; null, with the script error raised, for a forged one.
const char* stringArgument(const CScriptArgs& args, int slot, const char* function)
{
    return scriptStringArgument(args, slot, "CActorBase", function);
}

// The downcast relies on every concrete actor deriving from CActor. A null pointer stays null,
// which attachToActor needs for its detaching case.
CActor* asActor(CActorBase* actor)
{
    return static_cast<CActor*>(actor);
}

// One bad component is enough to reject the whole vector; isfinite is false for NaN and for both
// infinities.
bool isGarbage(const CVector& v)
{
    return !isfinite(v.x) || !isfinite(v.y) || !isfinite(v.z);
}

// The six frame conversions: [0..2] result, [3] this, [4..6] the point. A
// point with a NaN or infinite component answers the zero vector.
enum EConversion { eB2W, eW2B, eB2I, eI2B, eI2W, eW2I };

// The b and i frames differ only by rotation, the i and w frames only by the actor's position, and
// b to w combines the two. All six share one slot layout, so one body serves them and the
// conversion picks just the name and the formula.
void convertPoint(void* block, EConversion conversion)
{
    // Indexed by EConversion, so the names must stay in the order of the enumerators.
    static const char* const kNames[] = { "b2w", "w2b", "b2i", "i2b", "i2w", "w2i" };
    // The longest text is ten characters, such as "dromel_b2w", plus the terminator, so 16 bytes
    // are enough.
    char function[16];
    snprintf(function, sizeof function, "dromel_%s", kNames[conversion]);
    CScriptArgs args(block);
    CActorBase* actor = scriptActor(args, 3, function);
    if (!actor)
        return;
    CVector p = args.getVector(4);
    // A bad point is no script error: it prints a debug line and the script carries on with a zero
    // vector. The test comes before the arithmetic so that NaN can't spread into the result.
    if (isGarbage(p)) {
        debugPrintf("CActor::%s() - supplied 'point' vector is garbage\n", kNames[conversion]);
        args.setVector(0, kZeroVector);
        return;
    }
    const CMatrix& m = actor->getDirMat();
    const CVector& pos = actor->getPos();
    CVector r;
    switch (conversion) {
    // The point is rotated before the position is added. With an unrotated actor at (10, 0, 0),
    // the point (1, 2, 3) becomes (11, 2, 3).
    case eB2W: r = pos + m.xformB2I(p); break;
    // Undoes b2w in the opposite order: the position is subtracted first, then the difference is
    // rotated. For the same unrotated actor, (11, 2, 3) gives back (1, 2, 3).
    case eW2B: r = m.xformI2B(p - pos); break;
    case eB2I: r = m.xformB2I(p); break;
    case eI2B: r = m.xformI2B(p); break;
    case eI2W: r = p + pos; break;
    case eW2I: r = p - pos; break;
    }
    args.setVector(0, r);
}

// A native function receives only the argument block, so each conversion needs its own entry point
// to supply the enumerator.
void CActorBase_dromel_b2w_proxy(void* block) { convertPoint(block, eB2W); }
void CActorBase_dromel_w2b_proxy(void* block) { convertPoint(block, eW2B); }
void CActorBase_dromel_b2i_proxy(void* block) { convertPoint(block, eB2I); }
void CActorBase_dromel_i2b_proxy(void* block) { convertPoint(block, eI2B); }
void CActorBase_dromel_i2w_proxy(void* block) { convertPoint(block, eI2W); }
void CActorBase_dromel_w2i_proxy(void* block) { convertPoint(block, eW2I); }

// A result fills the first slots of the block and `this` follows it. A one-word result such as
// this bool puts the object in slot 1; a Vector result puts it in slot 3, and a void function has
// it in slot 0.
void CActorBase_isEnabled_proxy(void* block)
{
    CScriptArgs args(block);
    if (CActorBase* actor = scriptActor(args, 1, "isEnabled"))
        args.setBool(0, actor->isEnabled());
}

// The script takes no frame count; the proxy fixes it at 1, the shortest span wasVisible is asked
// about here.
void CActorBase_dromel_wasVisible_proxy(void* block)
{
    CScriptArgs args(block);
    if (CActorBase* actor = scriptActor(args, 1, "dromel_wasVisible"))
        args.setBool(0, actor->wasVisible(1));
}

// The event is changed in place through the reference the actor returns. The function argument is
// a single word, in slot 1 after `this`.
void CActorBase_setDamageFilterEvent_proxy(void* block)
{
    CScriptArgs args(block);
    if (CActorBase* actor = scriptActor(args, 0, "setDamageFilterEvent"))
        actor->getDamageFilterEvent().setFunctionAddress(args.getWord(1));
}

void CActorBase_dromel_getPos_proxy(void* block)
{
    CScriptArgs args(block);
    if (CActorBase* actor = scriptActor(args, 3, "dromel_getPos"))
        args.setVector(0, actor->getPos());
}

// The angles travel as a plain vector: x is pitch, y is heading and z is bank.
void CActorBase_dromel_getOrient_proxy(void* block)
{
    CScriptArgs args(block);
    if (CActorBase* actor = scriptActor(args, 3, "dromel_getOrient")) {
        const CEulerAngles& a = actor->getOrient();
        args.setVector(0, CVector(a.pitch, a.heading, a.bank));
    }
}

void CActorBase_getBoundsCenter_proxy(void* block)
{
    CScriptArgs args(block);
    if (CActorBase* actor = scriptActor(args, 3, "getBoundsCenter"))
        args.setVector(0, actor->getWorldBoundsCentre());
}

void CActorBase_getBoundingSphereRadius_proxy(void* block)
{
    CScriptArgs args(block);
    if (CActorBase* actor = scriptActor(args, 1, "getBoundingSphereRadius"))
        args.setFloat(0, actor->getBoundingRadius());
}

// An actor without a parent gives the script a null reference. The child and sibling proxies below
// work the same way, so a script can walk the children until it gets null.
void CActorBase_getAttachParent_proxy(void* block)
{
    CScriptArgs args(block);
    if (CActorBase* actor = scriptActor(args, 1, "getAttachParent"))
        args.setPointer(0, actor->getAttachParent());
}

void CActorBase_getFirstAttachedChild_proxy(void* block)
{
    CScriptArgs args(block);
    if (CActorBase* actor = scriptActor(args, 1, "getFirstAttachedChild"))
        args.setPointer(0, actor->getFirstAttachedChild());
}

void CActorBase_getNextAttachedSibling_proxy(void* block)
{
    CScriptArgs args(block);
    if (CActorBase* actor = scriptActor(args, 1, "getNextAttachedSibling"))
        args.setPointer(0, actor->getNextAttachedSibling());
}

void CActorBase_whoIsCarryingMe_proxy(void* block)
{
    CScriptArgs args(block);
    if (CActorBase* actor = scriptActor(args, 1, "whoIsCarryingMe"))
        args.setPointer(0, actor->whoIsCarryingMe());
}

void CActorBase_isHidden_proxy(void* block)
{
    CScriptArgs args(block);
    if (CActorBase* actor = scriptActor(args, 1, "isHidden"))
        args.setBool(0, actor->isHidden());
}

void CActorBase_getName_proxy(void* block)
{
    CScriptArgs args(block);
    if (CActorBase* actor = scriptActor(args, 1, "getName"))
        args.setString(0, actor->getName());
}

// The expression is read only once the object has passed, so a bad call raises one error, not two.
// On either failure the result slot is left unwritten.
void CActorBase_dromel_isOfType_proxy(void* block)
{
    CScriptArgs args(block);
    CActorBase* actor = scriptActor(args, 1, "dromel_isOfType");
    if (!actor)
        return;
    const char* expression = stringArgument(args, 2, "dromel_isOfType");
    if (!expression)
        return;
    args.setBool(0, actor->isOfType(expression));
}

void CActorBase_startTrackedEffect_proxy(void* block)
{
    CScriptArgs args(block);
    CActorBase* actor = scriptActor(args, 1, "startTrackedEffect");
    const char* name = actor ? stringArgument(args, 2, "startTrackedEffect") : nullptr;
    if (name)
        args.setInt(0, actor->startTrackedEffect(name));
}

void CActorBase_enable_proxy(void* block)
{
    CScriptArgs args(block);
    if (CActorBase* actor = scriptActor(args, 0, "enable"))
        actor->enable(args.getBool(1));
}

// "void warpTo(Vector pos, Vector orient)": orient's numbers are the angles
// in their order.
void CActorBase_dromel_warpTo_proxy(void* block)
{
    CScriptArgs args(block);
    if (CActorBase* actor = scriptActor(args, 0, "dromel_warpTo")) {
        // `this` takes slot 0 and pos slots 1 to 3, so orient begins at slot 4.
        CVector o = args.getVector(4);
        actor->warpToEulerAngles(args.getVector(1), CEulerAngles(o.x, o.y, o.z));
    }
}

void CActorBase_warpToActor_proxy(void* block)
{
    CScriptArgs args(block);
    CActorBase* actor = scriptActor(args, 0, "warpToActor");
    CActorBase* destination;
    // The short circuit keeps a bad `this` from raising a second error for the argument. Past this
    // line destination has been set, though it may be null.
    if (!actor || !actorArgument(args, 1, "warpToActor", &destination))
        return;
    // actorArgument lets null through as a valid value, so a function that needs a real actor must
    // refuse it itself.
    if (!destination) {
        scriptRaise("CActor", "warpToActor", "passed a NULL destActor");
        return;
    }
    // Position and angles are copied before the warp because the getters return references into
    // the destination. If an actor is warped to itself, those references would point at the very
    // fields being changed.
    CVector pos = destination->getPos();
    CEulerAngles orient = destination->getOrient();
    actor->warpToEulerAngles(pos, orient);
}

void CActorBase_attachToActor_proxy(void* block)
{
    CScriptArgs args(block);
    CActorBase* actor = scriptActor(args, 0, "attachToActor");
    CActorBase* parent;
    // A null parent is passed on deliberately: attachToActor treats it as a request to detach.
    if (actor && actorArgument(args, 1, "attachToActor", &parent))
        actor->attachToActor(asActor(parent));
}

// With a parent the parent hangs the actor on its tag; with none the actor
// lets go, whatever the tag.
void CActorBase_attachToActorTag_proxy(void* block)
{
    CScriptArgs args(block);
    CActorBase* actor = scriptActor(args, 0, "attachToActorTag");
    CActorBase* parent;
    if (!actor || !actorArgument(args, 1, "attachToActorTag", &parent))
        return;
    // Handled before the tag is read, so detaching never fails because of the tag argument.
    if (!parent) {
        actor->detachMe();
        return;
    }
    // The call is turned round: the script calls the child, but attachActorToTag belongs to the
    // parent. Slots 2 and 3 hold the tag and the flag that keeps the current relative position.
    if (const char* tag = stringArgument(args, 2, "attachToActorTag"))
        parent->attachActorToTag(asActor(actor), tag, args.getBool(3));
}

void CActorBase_detachMe_proxy(void* block)
{
    CScriptArgs args(block);
    if (CActorBase* actor = scriptActor(args, 0, "detachMe"))
        actor->detachMe();
}

void CActorBase_getInertialVelocity_proxy(void* block)
{
    CScriptArgs args(block);
    if (CActorBase* actor = scriptActor(args, 3, "getInertialVelocity"))
        args.setVector(0, actor->getInertialVelocity());
}

// Velocity is a direction, so it is only rotated into the body frame; the actor's position plays
// no part, unlike in w2b.
void CActorBase_getBodyVelocity_proxy(void* block)
{
    CScriptArgs args(block);
    if (CActorBase* actor = scriptActor(args, 3, "getBodyVelocity"))
        args.setVector(0, actor->getDirMat().xformI2B(actor->getInertialVelocity()));
}

// The damage record takes the actor's position as its contact point and
// the actor's body z axis as its normal before the actor is hurt.
void CActorBase_dromel_getHurt_proxy(void* block)
{
    CScriptArgs args(block);
    CActorBase* actor = scriptActor(args, 0, "dromel_getHurt");
    if (!actor)
        return;
    u32 address = args.getWord(1);
    if (address == 0) {
        scriptRaise("CActor", "getHurt", "called on a NULL object");
        return;
    }
    if (!scriptReachableRecord<SDamageInfo>(address)) {
        scriptRaise("CActor", "getHurt", "called on an invalid object");
        return;
    }
    SDamageInfo& info = *(SDamageInfo*)(uintptr_t)address;
    // The script's own record is written in place, not a copy, so contact values the script had
    // set are replaced and it sees the new ones afterwards. Both must be filled before getHurt is
    // called with the record.
    info.notify.result.point = actor->getPos();
    info.notify.result.normal = actor->getDirMat().getBodyZAxisInInertialSpace();
    // The bool answer is dropped because the script function is declared void.
    actor->getHurt(info);
}

void CActorBase_positionAttachedActors_proxy(void* block)
{
    CScriptArgs args(block);
    if (CActorBase* actor = scriptActor(args, 0, "positionAttachedActors"))
        actor->positionAttachedActors();
}

void CActorBase_startSfxTracked_proxy(void* block)
{
    CScriptArgs args(block);
    CActorBase* actor = scriptActor(args, 1, "startSfxTracked");
    const char* name = actor ? stringArgument(args, 2, "startSfxTracked") : nullptr;
    // The script gets the sound's handle as a plain word, which matches the int in the
    // declaration.
    if (name)
        args.setWord(0, actor->startSfxTracked(name).getHandle());
}

void CActorBase_setProcessRadius_proxy(void* block)
{
    CScriptArgs args(block);
    if (CActorBase* actor = scriptActor(args, 0, "setProcessRadius"))
        actor->setProcessRadius(args.getFloat(1));
}

// Ties a script declaration to the proxy that serves it. The two must agree on slots, since the
// proxy reads fixed positions: changing a return type from void to bool, for example, moves `this`
// from slot 0 to slot 1 and every argument with it.
struct SMember {
    const char* declaration;
    ScriptNativeFunction proxy;
};

// In the order of the class's declarations. "@CRoom dromel_getRoom()" comes
// with the level's rooms.
const SMember kMembers[] = {
    { "bool isEnabled()", CActorBase_isEnabled_proxy },
    { "bool wasVisible()", CActorBase_dromel_wasVisible_proxy },
    { "int startTrackedEffect(string effectName)", CActorBase_startTrackedEffect_proxy },
    { "void setDamageFilterEvent((void(@CActor,@SDamageInfo)) eventFunc)", CActorBase_setDamageFilterEvent_proxy },
    { "void enable(bool flag)", CActorBase_enable_proxy },
    { "void warpTo(Vector pos, Vector orient)", CActorBase_dromel_warpTo_proxy },
    { "void warpToActor(@CActor destActor)", CActorBase_warpToActor_proxy },
    { "Vector getPos()", CActorBase_dromel_getPos_proxy },
    { "Vector getOrient()", CActorBase_dromel_getOrient_proxy },
    { "Vector b2w(Vector point)", CActorBase_dromel_b2w_proxy },
    { "Vector w2b(Vector point)", CActorBase_dromel_w2b_proxy },
    { "Vector b2i(Vector point)", CActorBase_dromel_b2i_proxy },
    { "Vector i2b(Vector point)", CActorBase_dromel_i2b_proxy },
    { "Vector i2w(Vector point)", CActorBase_dromel_i2w_proxy },
    { "Vector w2i(Vector point)", CActorBase_dromel_w2i_proxy },
    { "vector getBoundsCenter()", CActorBase_getBoundsCenter_proxy },
    { "float getBoundingSphereRadius()", CActorBase_getBoundingSphereRadius_proxy },
    { "void attachToActor(@CActor attachParent)", CActorBase_attachToActor_proxy },
    { "void attachToActorTag(@CActor attachParent, string tagName, bool useCurrentRelativePosition = false)",
      CActorBase_attachToActorTag_proxy },
    { "void detachMe()", CActorBase_detachMe_proxy },
    { "@CActor getAttachParent()", CActorBase_getAttachParent_proxy },
    { "@CActor getFirstAttachedChild()", CActorBase_getFirstAttachedChild_proxy },
    { "@CActor getNextAttachedSibling()", CActorBase_getNextAttachedSibling_proxy },
    { "@CActor whoIsCarryingMe()", CActorBase_whoIsCarryingMe_proxy },
    { "bool isOfType(String typeString)", CActorBase_dromel_isOfType_proxy },
    { "bool isHidden()", CActorBase_isHidden_proxy },
    { "string getName()", CActorBase_getName_proxy },
    { "vector getInertialVelocity()", CActorBase_getInertialVelocity_proxy },
    { "vector getBodyVelocity()", CActorBase_getBodyVelocity_proxy },
    { "void getHurt(@SDamageInfo info)", CActorBase_dromel_getHurt_proxy },
    { "void positionAttachedActors()", CActorBase_positionAttachedActors_proxy },
    { "int startSfxTracked(string sampleName)", CActorBase_startSfxTracked_proxy },
    { "void setProcessRadius(float radius)", CActorBase_setProcessRadius_proxy },
};

// "@CActor createActorOfType(string className, vector wPos)": null when the
// class cannot be made or set up.
void ActorBaseGlobals_createActorOfType_proxy(void* block)
{
    // A global function has no `this`: the result is in slot 0, the class name in slot 1 and the
    // position in slots 2 to 4.
    CScriptArgs args(block);
    // Null is stored first so that the early return below still leaves a defined result.
    args.setPointer(0, nullptr);
    const char* className = args.getString(1);
    if (!className) {
        // Raised directly with the full text, because there is no class name to put before the
        // function's.
        scriptNativeFunctionException("createActorOfType - invalid string argument", kScriptNativeExceptionCode);
        return;
    }
    // The vector argument selects the overload that names, lists, sets up and places the actor,
    // not the one that makes a bare actor and takes an error buffer.
    args.setPointer(0, createActorOfType(className, args.getVector(2)));
}

} // namespace

// Walks the table in order, so adding a script member takes a proxy and a table row, with no
// change here.
void CActorBase::initClass_IMPL()
{
    for (const SMember& m : kMembers)
        DromelVirtualMachine::exportNativeFunction("CActorBase", m.declaration, m.proxy);
}

// The null class name exports the function as a global one. It is kept out of the member table,
// whose rows are all exported under "CActorBase".
void ActorBaseGlobals::initClass()
{
    DromelVirtualMachine::exportNativeFunction(nullptr, "@CActor createActorOfType(string className, vector wPos)",
                                               ActorBaseGlobals_createActorOfType_proxy);
}
