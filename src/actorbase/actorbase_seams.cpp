/*
 * Fills two tables of functions through which lower libraries reach actor code without depending
 * on it. One reads and writes property values as text; the other answers the physics' questions
 * about the owner of a geom or body. The physics answers turn the opaque owner pointer back into
 * an actor first, so they rely on owners having been set through physics_owner.h. Both tables are
 * static, so the installed pointers stay valid for the whole run.
 */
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

namespace {

// The table's entries take a property's storage as the object model knows
// it (Stored) and pass it on as the type the entry is for (T).
template <typename Stored, typename T, int (*read)(CInStream&, T*, String&)>
int readStored(CInStream& in, Stored* value, String& error)
{
    // The cast is unchecked: the storage must really hold a T.
    return read(in, static_cast<T*>(value), error);
}

template <typename Stored, typename T, int (*write)(COutStream&, const T*, String&)>
int writeStored(COutStream& out, const Stored* value, String& error)
{
    return write(out, static_cast<const T*>(value), error);
}

} // namespace

// Entries are matched to the struct's fields by position. Those stored as void share one signature
// for reading and one for writing, so the compiler would not notice two of them swapped.
static const SPropertyTypeText kPropertyTypeText = {
    readStored<CEntityHandleBase, HActor, readText_HActor>,
    writeStored<CEntityHandleBase, HActor, writeText_HActor>,
    readStored<void, CModelInstance, readText_CModelInstance>,
    writeStored<void, CModelInstance, writeText_CModelInstance>,
    readStored<void, CDeformableModelInstance, readText_CDFMInstance>,
    writeStored<void, CDeformableModelInstance, writeText_CDFMInstance>,
    readStored<void, textureStruct, readText_textureStruct>,
    writeStored<void, textureStruct, writeText_textureStruct>,
    readStored<void, CKeyFramedARGB, readText_CKeyFramedARGB>,
    writeStored<void, CKeyFramedARGB, writeText_CKeyFramedARGB>,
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
        // For an actor that is not a character the answer is false and both outputs stay
        // untouched; the type test also makes the downcast below valid.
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
