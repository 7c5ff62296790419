/*
 * Registers the vehicle class with a warp property of its own and replays a received warp on the
 * vehicle that contains the record.
 */
#include "actorbase/vehicle.h"

#include "core/memory/profile.h"

int CVehicle::fileVersion = CVehicle::kFileVersion;
int CVehicle::CRPC_warpTo::propertyIndex = -1;
CEntityClassType CVehicle::classType("CVehicle", nullptr, &CVehicle::fileVersion, CVehicle::kFileVersion,
                                     &CActor::classType, sizeof(CVehicle));
static ProfileTag gTagCVehicle_collideWithMe("CVehicle_collideWithMe");

void CVehicle::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
    // The count is taken after inheriting and before adding, so it equals the new property's
    // index: with 40 inherited properties, numbered 0 to 39, the warp gets 40.
    CRPC_warpTo::propertyIndex = classType.getPropertyCount();
    CEntityProperty* p = classType.add(CEntityProperty::eRPC, "None", "CVehicle_CRPC_warpTo",
                                       ENTITY_MEMBER_OFFSET(CVehicle, vehicleWarpRPC), true, -1);
    p->size = sizeof(vehicleWarpRPC.arguments);
    p->setFlag(CEntityProperty::eNetworkData, true);
    // The script class "CVehicle" (parent "CActor") is declared here once
    // the script machine exists.
}

void CVehicle::CRPC_warpTo::unpack_exec_local(void* block)
{
    // Stepping back by the member's offset finds the vehicle, which works only for a record that
    // is a vehicle's vehicleWarpRPC member.
    replayOn(reinterpret_cast<CVehicle*>(reinterpret_cast<char*>(this) - ENTITY_MEMBER_OFFSET(CVehicle, vehicleWarpRPC)),
             block);
}
