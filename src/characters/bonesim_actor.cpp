/*
 * Registers the bone-simulation prop class and puts a character definition's two steps around the
 * base's set-up: the variant's model is taken before it, and the variant's look is applied once it
 * has succeeded.
 */
#include "characters/bonesim_actor.h"

#include "animation/character_info.h"
#include "characters/model_variant.h"
#include "framework/dromel.h"

int CBoneSimActor::fileVersion = CBoneSimActor::kFileVersion;
CEntityClassType CBoneSimActor::classType("CBoneSimActor", &CBoneSimActor::CreateFunc, &CBoneSimActor::fileVersion,
                                          CBoneSimActor::kFileVersion, &CBoneSimActorBase::classType,
                                          sizeof(CBoneSimActor));

void CBoneSimActor::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
    classType.add(CEntityProperty::eString, "Character info file", "charInfoFilename",
                  ENTITY_MEMBER_OFFSET(CBoneSimActor, charInfoFilename), true, sizeof(String));
    if (DromelVirtualMachine::isInitialised())
        DromelVirtualMachine::exportClass("CBoneSimActor", "CBoneSimActorBase", -1);
}

bool CBoneSimActor::setup(String& error, CStrList& warnings)
{
    // Cleared first, so that a repeated set-up with the file name now empty does not apply the
    // variant of an earlier one.
    charInfo = nullptr;
    variant = nullptr;
    if (!charInfoFilename.isEmpty() &&
        !takeCharacterVariant(charInfoFilename, nullptr, modelInstance, &charInfo, &variant, error, warnings))
        return false;
    if (!CBoneSimActorBase::setup(error, warnings))
        return false;
    // Without a definition the variant is still null and set-up succeeds here; charInfo is read
    // only beside a variant.
    return !variant || charInfo->setupVariantModelInstance(variant, &modelInstance, error);
}
