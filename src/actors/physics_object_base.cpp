#include "actors/physics_object_base.h"

int CPhysicsObjectBase::fileVersion = CPhysicsObjectBase::kFileVersion;
// A base only: levels place the physics objects derived from it.
CEntityClassType CPhysicsObjectBase::classType("CPhysicsObjectBase", nullptr,
                                               &CPhysicsObjectBase::fileVersion, CPhysicsObjectBase::kFileVersion,
                                               &CActor::classType, sizeof(CPhysicsObjectBase));

CPhysicsObjectBase::CPhysicsObjectBase() {}

CPhysicsObjectBase::~CPhysicsObjectBase() {}

void CPhysicsObjectBase::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
}
