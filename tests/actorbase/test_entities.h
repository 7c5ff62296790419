// Entity classes for the entity tests: a plain entity, a trigger and a
// prop below CActor, as a level's classes would be, and an actor whose
// actor part does not start the object.
#pragma once

#include "actorbase/actor_base.h"
#include "framework/entity.h"

class CPlainEntity : public CEntity {
public:
    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CPlainEntity); }
    static CEntityClassType classType;
};

inline CEntityClassType CPlainEntity::classType("CPlainEntity", &CPlainEntity::CreateFunc, nullptr, 1, &CEntity::classType,
                                         sizeof(CPlainEntity));

// Named as the level's trigger class is (the program's own trigger is
// another class of that name, in the actors' library).
class CTriggerStandIn : public CActor {
public:
    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CTriggerStandIn); }
    static CEntityClassType classType;
};

inline CEntityClassType CTriggerStandIn::classType("CTrigger", &CTriggerStandIn::CreateFunc, nullptr, 1,
                                                   &CActor::classType, sizeof(CTriggerStandIn));

// Named as the level's prop class is (the program's own prop is another
// class of that name, in the actors' library).
class CPropStandIn : public CActor {
public:
    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CPropStandIn); }
    static CEntityClassType classType;
};

inline CEntityClassType CPropStandIn::classType("CProp", &CPropStandIn::CreateFunc, nullptr, 1, &CActor::classType,
                                                sizeof(CPropStandIn));

// An actor whose actor part does not start the object, as with a class
// that lists another base first: the records that hold actors must give
// back that part.
struct SLeadingPart {
    virtual ~SLeadingPart() = default;
    int word = 0;
};

class CActorAfterAnotherBase : public SLeadingPart, public CActor {
public:
    const CEntityClassType* getClassType() const override { return &CActor::classType; }
};
