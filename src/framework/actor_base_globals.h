// The actor base's global script function: "createActorOfType". The
// member functions of the script class "CActorBase" are declared by
// CActorBase::initClass_IMPL.
#pragma once

class CActorBase;
class CScriptArgs;

// The actor an argument slot names (`this` of a member function): null,
// with the script error "<className>::<function> - called on NULL object"
// (code -10) raised, for 0, and "... - called on an invalid object" for an
// address that is no live actor's.
CActorBase* scriptActorObject(const CScriptArgs& args, int slot, const char* className, const char* function);

class ActorBaseGlobals {
public:
    static void initClass();
};
