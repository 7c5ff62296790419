/*
 * Registers the character base class with the entity system and the script machine, and answers
 * whether a character's soft body is simulating.
 */
#include "actorbase/character_base.h"

#include "framework/dromel.h"
#include "physics/world/soft_body.h"

int CCharacterBase::fileVersion = CCharacterBase::kFileVersion;
// The null creator goes with the class being abstract: there is no instance to make.
CEntityClassType CCharacterBase::classType("CCharacterBase", nullptr, &CCharacterBase::fileVersion,
                                           CCharacterBase::kFileVersion, &CActor::classType, sizeof(CCharacterBase));

CCharacterBase::CCharacterBase() {}

CCharacterBase::~CCharacterBase() {}

void CCharacterBase::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
    DromelVirtualMachine::exportClass("CCharacterBase", "CActor", -1);
}

bool CCharacterBase::isSoftBodyActive()
{
    // A character without a soft body answers false.
    return softBody && softBody->isSBSActive();
}
