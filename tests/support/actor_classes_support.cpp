/*
 * Registers the actor base classes before the four test classes that descend from them, since each
 * test type then takes over its parent's properties. The static flag makes every call after the
 * first return at once.
 */
#include "support/actor_classes_support.h"

#include "actorbase/character_base.h"
#include "actorbase/vehicle.h"
#include "actorbase/test_entities.h"

void registerActorTestClasses()
{
    static bool done;
    if (done)
        return;
    done = true;
    CActorBase::initClass(gActorClassRegistry);
    CActor::initClass(gActorClassRegistry);
    CCharacterBase::initClass(gActorClassRegistry);
    CVehicle::initClass(gActorClassRegistry);
    for (CEntityClassType* type : { &CLevelActor::classType, &CGuruStandIn::classType, &CFailingActor::classType,
                                    &CPlainEntity::classType }) {
        gActorClassRegistry->registerEntityClassType(type);
        type->inheritParentProperties();
    }
}
