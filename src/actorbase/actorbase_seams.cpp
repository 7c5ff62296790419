#include "actorbase/actorbase_seams.h"

#include "actorbase/character_base.h"
#include "actorbase/physics_owner.h"
#include "animation/dfm_instance.h"
#include "core/text/reader_writer.h"
#include "framework/framework_hooks.h"
#include "physics/world/physics.h"
#include "physics/world/physics_hooks.h"
#include "render/resources/keyframed_argb.h"
#include "render/resources/model_instance.h"
#include "render/resources/texture_struct.h"

static const SPropertyTypeText kPropertyTypeText = {
    readText_HActor,
    writeText_HActor,
    readText_CModelInstance,
    writeText_CModelInstance,
    readText_CDFMInstance,
    writeText_CDFMInstance,
    readText_textureStruct,
    writeText_textureStruct,
    readText_CKeyFramedARGB,
    writeText_CKeyFramedARGB,
};

// Every physics owner is an actor, set through physics_owner.h.
static const SPhysicsActors kPhysicsActors = {
    [](const void* owner) { return OwnerAsActor(owner)->getName(); },
    [](const void* owner) { return OwnerAsActor(owner)->isEnabled(); },
    [](const void* owner, CVector* x, CVector* z) {
        const CActor* actor = OwnerAsActor(owner);
        *x = actor->getDirMat().getBodyXAxisInInertialSpace();
        *z = actor->getDirMat().getBodyZAxisInInertialSpace();
    },
    [](const void* owner, float* cogHeight, CVector* displacement) {
        const CActor* actor = OwnerAsActor(owner);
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
