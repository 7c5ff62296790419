#include "actors/physics_object_base.h"

int CPhysicsObjectBase::fileVersion = CPhysicsObjectBase::kFileVersion;
CEntityClassType CPhysicsObjectBase::classType("CPhysicsObjectBase", &CPhysicsObjectBase::CreateFunc,
                                               &CPhysicsObjectBase::fileVersion, CPhysicsObjectBase::kFileVersion,
                                               &CActor::classType, sizeof(CPhysicsObjectBase));

CPhysicsObjectBase::CPhysicsObjectBase() {}

CPhysicsObjectBase::~CPhysicsObjectBase() {}

void CPhysicsObjectBase::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
}
