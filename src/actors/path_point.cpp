/*
 * Registers the path point type and sets each point up as a passive marker with a box. initClass
 * describes the type and its properties once, and exports the script class only when the virtual
 * machine is running. setup works on each actor and builds the box from size, so size must hold
 * its final value by then.
 */
#include "actors/path_point.h"

#include "framework/dromel.h"

int CPathPoint::fileVersion = CPathPoint::kFileVersion;
CEntityClassType CPathPoint::classType("CPathPoint", &CPathPoint::CreateFunc, &CPathPoint::fileVersion,
                                       CPathPoint::kFileVersion, &CActor::classType, sizeof(CPathPoint));

#define OFFSET(field) ENTITY_MEMBER_OFFSET(CPathPoint, field)

CPathPoint::CPathPoint() : leftSide(true), type(0), fleeCellRule(0), size(1.0f, 1.0f, 1.0f) {}

CPathPoint::~CPathPoint() {}

void CPathPoint::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
    classType.add(CEntityProperty::eBool, "On Left Side", "leftSide", OFFSET(leftSide), true, 1);
    classType.add(CEntityProperty::eInt, "Type flags", "type", OFFSET(type), true, 4);
    classType.add(CEntityProperty::eInt, "Rule", "fleeCellRule", OFFSET(fleeCellRule), true, 4);
    classType.add(CEntityProperty::eCVector, "Size", "size", OFFSET(size), true, sizeof(CVector));
#undef OFFSET
    if (DromelVirtualMachine::isInitialised())
        DromelVirtualMachine::exportClass("CPathPoint", "CActor", -1);
}

bool CPathPoint::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    restOnActorValid = false;
    // Clears just these three bits; other flags left by the base set-up stay.
    flags &= ~(u32)(kActorFlag_Drawn | kActorFlag_Collides | kActorFlag_Processes);
    // A size of (2, 3, 4) gives the corners (-1, 0, -2) and (1, 3, 2), centred in x and z but
    // rising from 0 in y.
    setBoundingBox(CBoundingBox3D(CVector(-size.x * 0.5f, 0.0f, -size.z * 0.5f),
                                  CVector(size.x * 0.5f, size.y, size.z * 0.5f)));
    return true;
}
