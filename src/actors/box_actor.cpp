#include "actors/box_actor.h"

int CBoxActor::fileVersion = CBoxActor::kFileVersion;
CEntityClassType CBoxActor::classType("CBoxActor", &CBoxActor::CreateFunc, &CBoxActor::fileVersion,
                                      CBoxActor::kFileVersion, &CActor::classType, sizeof(CBoxActor));

CBoxActor::CBoxActor() {}

CBoxActor::~CBoxActor() {}

void CBoxActor::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
    classType.classFlags |= kClassFlags;
}
