#include "actors/waypoint.h"

int CWayPoint::fileVersion = CWayPoint::kFileVersion;
CEntityClassType CWayPoint::classType("CWayPoint", &CWayPoint::CreateFunc, &CWayPoint::fileVersion,
                                      CWayPoint::kFileVersion, &CActor::classType, sizeof(CWayPoint));

CWayPoint::CWayPoint()
{
    flags = 0;
}

void CWayPoint::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
}
