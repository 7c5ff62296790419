/*
 * Sets up the runtime type of characters as a child of CActor's, so that they inherit its
 * properties, and answers whether a character's soft body is at work.
 */
#include "framework/character_base.h"

#include "physics/world/soft_body.h"

int CCharacterBase::fileVersion = CCharacterBase::kFileVersion;
CEntityClassType CCharacterBase::classType("CCharacterBase", nullptr, &CCharacterBase::fileVersion,
                                           CCharacterBase::kFileVersion, &CActor::classType, sizeof(CCharacterBase));

CCharacterBase::CCharacterBase() {}

CCharacterBase::~CCharacterBase() {}

void CCharacterBase::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
    // The script class "CCharacterBase" (parent "CActor") is declared here
    // once the script machine exists.
}

bool CCharacterBase::isSoftBodyActive()
{
    // A character without a soft body answers false.
    return softBody && softBody->isSBSActive();
}
