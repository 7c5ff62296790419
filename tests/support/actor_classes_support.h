// Actor classes for the tests of the actor base and of everything that
// holds actors: creatable actor classes with the actor base's properties,
// and actors with a physics body or a model tag.
#pragma once

#include <string.h>

#include "actorbase/actor_base.h"
#include "physics/core/velocity.h"

// A creatable actor as a level names one; its file version is 3.
class CLevelActor : public CActor {
public:
    enum { kFileVersion = 3 };
    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CLevelActor); }
    static CEntityClassType classType;
    static int fileVersion;
};

inline int CLevelActor::fileVersion = CLevelActor::kFileVersion;
inline CEntityClassType CLevelActor::classType("CLevelActor", &CLevelActor::CreateFunc, &CLevelActor::fileVersion,
                                               CLevelActor::kFileVersion, &CActor::classType, sizeof(CLevelActor));

// A second creatable class, named as the guru's class is.
class CGuruStandIn : public CActor {
public:
    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CGuruStandIn); }
    static CEntityClassType classType;
};

inline CEntityClassType CGuruStandIn::classType("CRuvuGuru", &CGuruStandIn::CreateFunc, nullptr, 1,
                                                &CActor::classType, sizeof(CGuruStandIn));

// An actor whose set-up fails.
class CFailingActor : public CActor {
public:
    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CFailingActor); }
    static CEntityClassType classType;
    bool setup(String& error, CStrList& warnings) override
    {
        CActor::setup(error, warnings);
        error = "no model";
        return false;
    }
};

inline CEntityClassType CFailingActor::classType("CFailingActor", &CFailingActor::CreateFunc, nullptr, 1,
                                                 &CActor::classType, sizeof(CFailingActor));

// An actor with a physics body of its own.
class CBodyActor : public CLevelActor {
public:
    CBodyActor() { memset(&body, 0, sizeof body); }
    phBody* getPhysBody(CVector*) override { return &body; }
    phBody body;
};

// An actor whose model has the tag "hand" at a fixed place in its body frame.
class CTaggedActor : public CLevelActor {
public:
    CTaggedActor() { hand.identity(); }
    bool getTagToBodyMatrix(const char* tag, CXForm* out) override
    {
        if (strcmp(tag, "hand") != 0)
            return false;
        *out = hand;
        return true;
    }
    CXForm hand;
};

// The actor base's and the test classes' properties and registrations,
// once for the test program.
void registerActorTestClasses();
