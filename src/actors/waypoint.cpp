/*
 * Makes an actor that only marks a place: the common actor setup runs first, then its flags for
 * drawing, collision and processing are taken off and a fixed box is set.
 */
#include "actors/waypoint.h"

#include "framework/dromel.h"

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
    if (DromelVirtualMachine::isInitialised())
        DromelVirtualMachine::exportClass("CWayPoint", "CActor", -1);
}

bool CWayPoint::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    // Cleared only after the base setup has succeeded, so that whatever it leaves in flags, these
    // three end up off.
    flags &= ~(u32)(kActorFlag_Drawn | kActorFlag_Collides | kActorFlag_Processes);
    setBoundingBox(CBoundingBox3D(CVector(-0.5f, 0.0f, -0.5f), CVector(0.5f, 1.0f, 0.5f)));
    return true;
}
