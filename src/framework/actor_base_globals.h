// The actor base's global script function: "createActorOfType". The
// member functions of the script class "CActorBase" are declared by
// CActorBase::initClass_IMPL.
#pragma once

class ActorBaseGlobals {
public:
    static void initClass();
};
