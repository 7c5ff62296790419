// Entity classes for the framework's tests: a plain entity, and a trigger
// and a prop below CActor, as a level's classes would be.
#pragma once

#include "characters/actor_base.h"
#include "framework/entity.h"

// Gives tests three entity classes that can be created by name. Each pairs a create function with
// a static descriptor, and getClassType returns that descriptor, so a caller holding only a base
// pointer still reaches the object's own class. The descriptors' parent links put CTrigger and
// CProp below CActor and CPlainEntity directly below CEntity. They are inline variables, so all
// test files that include them share one object per class.
class CPlainEntity : public CEntity {
public:
    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CPlainEntity); }
    static CEntityClassType classType;
};

inline CEntityClassType CPlainEntity::classType("CPlainEntity", &CPlainEntity::CreateFunc, nullptr, 1, &CEntity::classType,
                                         sizeof(CPlainEntity));

class CTrigger : public CActor {
public:
    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CTrigger); }
    static CEntityClassType classType;
};

inline CEntityClassType CTrigger::classType("CTrigger", &CTrigger::CreateFunc, nullptr, 1, &CActor::classType,
                                         sizeof(CTrigger));

class CProp : public CActor {
public:
    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CProp); }
    static CEntityClassType classType;
};

inline CEntityClassType CProp::classType("CProp", &CProp::CreateFunc, nullptr, 1, &CActor::classType,
                                         sizeof(CProp));
