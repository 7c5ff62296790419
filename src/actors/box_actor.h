// The box actor: a level actor for one free rigid body. Only its class is
// here yet, so that levels may name it and obstacle avoidance can tell a box
// among the actors in its way (CEntity::cast); it has no body, no physics
// and none of its properties until the physics world builds it.
#pragma once

#include "actorbase/actor_base.h"

class CBoxActor : public CActor {
public:
    enum { kFileVersion = 59, kClassFlags = 2 };

    CBoxActor();
    ~CBoxActor() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CBoxActor); }
    // Registers "CBoxActor" under CActor, with the class-type flag 2.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;
};
