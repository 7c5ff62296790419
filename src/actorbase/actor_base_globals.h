// The actor base's global script function: "createActorOfType". The
// member functions of the script class "CActorBase" are declared by
// CActorBase::initClass_IMPL.
#pragma once

class CActorBase;
class CEntityClassType;
class CScriptArgs;

// The live actor a native function's slot names (`this` of a member
// function), of the class type when one is given; otherwise null, with the
// script error raised (code -10):
// "<className>::<function> - called on NULL object" for a null reference,
// "... - called on an invalid object" for one that is no live actor of the
// class (a stale or forged reference).
CActorBase* scriptActorObject(const CScriptArgs& args, int slot, const char* className, const char* function,
                              const CEntityClassType* type = nullptr);
// An actor argument other than `this`: null stays null (true); anything else
// must be a live actor (false, with the script error raised, when not).
bool scriptActorArgument(const CScriptArgs& args, int slot, const char* className, const char* function,
                         CActorBase** actor);

class ActorBaseGlobals {
public:
    static void initClass();
};
