#include "actorbase/actorbase_seams.h"

#include "actorbase/character_base.h"
#include "core/text/reader_writer.h"
#include "framework/framework_hooks.h"
#include "physics/world/physics.h"
#include "physics/world/physics_hooks.h"

static const SPropertyTypeText kPropertyTypeText = {
    CRWBase::readText_HActor,
    CRWBase::writeText_HActor,
    CRWBase::readText_CModelInstance,
    CRWBase::writeText_CModelInstance,
    CRWBase::readText_CDFMInstance,
    CRWBase::writeText_CDFMInstance,
    CRWBase::readText_textureStruct,
    CRWBase::writeText_textureStruct,
    CRWBase::readText_CKeyFramedARGB,
    CRWBase::writeText_CKeyFramedARGB,
};

static const SPhysicsActors kPhysicsActors = {
    [](const CActor* actor) { return actor->getName(); },
    [](const CActor* actor) { return actor->isEnabled(); },
    [](const CActor* actor, CVector* x, CVector* z) {
        *x = actor->getDirMat().getBodyXAxisInInertialSpace();
        *z = actor->getDirMat().getBodyZAxisInInertialSpace();
    },
    [](const CActor* actor, float* cogHeight, CVector* displacement) {
        if (!actor->isOfTypeHash(CCharacterBase::classType.getNameHash()))
            return false;
        const CCharacterBase* character = static_cast<const CCharacterBase*>(actor);
        *cogHeight = character->cogOffset.y;
        *displacement = character->bodyDisp;
        return true;
    },
};

void installActorBaseSeams()
{
    gPropertyTypeText.install(&kPropertyTypeText);
    gPhysicsActors.install(&kPhysicsActors);
}
