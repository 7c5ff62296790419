// The actor class of physics objects: the base of the breakable rigid-body
// actors. Only its class is here yet, so that queries can name it by type
// (a level body's tunnelling ray keeps hitting physics objects while it
// ignores every other actor); it has no body or definition of its own
// until the physics objects are built.
#pragma once

#include "actorbase/actor_base.h"

class CPhysicsObjectBase : public CActor {
public:
    enum { kFileVersion = 1 };

    CPhysicsObjectBase();
    ~CPhysicsObjectBase() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    // Registers "CPhysicsObjectBase" under CActor, with no create function:
    // a level places the physics objects derived from it.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;
};
