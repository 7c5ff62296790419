#include "actors/physics_object_net.h"

#include <string.h>

#include "actors/physics_object_base.h"
#include "core/memory/debug_print.h"
#include "framework/network.h"

CPacketTypeInfo CPacket_CPhysicsObjectBase_update::typeInfo("CPacket_CPhysicsObjectBase_update", 1,
                                                           (int)sizeof(SPhysicsObjectUpdatePayload), 2);

void registerPhysicsObjectPackets()
{
    registerPacketType(&CPacket_CPhysicsObjectBase_update::typeInfo);
}

CPacket_CPhysicsObjectBase_update::CPacket_CPhysicsObjectBase_update() : CPacket(typeInfo)
{
    memset(&payload, 0, sizeof payload);
}

void CPacket_CPhysicsObjectBase_update::fill(const CPhysicsObjectBase* object, bool massChanged)
{
    memset(&payload, 0, sizeof payload);
    const CEntityHandleBase handle(object);
    payload.slot = handle.slot;
    payload.serial = handle.serial;
    const int count = object->getComponentCount();
    for (int c = 0; c < count; c++) {
        if (c >= SPhysicsObjectUpdatePayload::kMaxComponents) {
            debugPrintf("CPacket_CPhysicsObjectBase_update::send() - Hit part limit! - slot:%u id:%u %s\n",
                        (unsigned)handle.slot, (unsigned)handle.serial, object->getName());
            continue;
        }
        const CPhysicsObjectBase::SComponentStatus& s = object->getComponentStatus(c);
        payload.present[c] = (s16)s.present;
        payload.hitPoints[c] = s.hitPoints;
        payload.componentCount = (s16)(c + 1);
    }
    payload.massChanged = massChanged ? 1 : 0;
}

bool CPacket_CPhysicsObjectBase_update::buildAndSend(const CPhysicsObjectBase* object, bool massChanged)
{
    if (!gMultiplayer || !gNetwork || !gNetwork->isSessionMaster() || !object)
        return false;
    CPacket_CPhysicsObjectBase_update packet;
    packet.fill(object, massChanged);
    packet.sendToAllRemote();
    debugPrintf("CPacket_CPhysicsObjectBase_update::send() - slot:%u id:%u %s\n", (unsigned)packet.payload.slot,
                (unsigned)packet.payload.serial, object->getName());
    return true;
}

bool CPacket_CPhysicsObjectBase_update::apply()
{
    CEntityHandleBase handle;
    handle.slot = payload.slot;
    handle.serial = payload.serial;
    CEntity* entity = handle.ptr();
    if (!entity || !entity->isOfType(CPhysicsObjectBase::classType.getName()))
        return false;
    CPhysicsObjectBase* object = static_cast<CPhysicsObjectBase*>(entity);
    debugPrintf("CPacket_CPhysicsObjectBase_update::receive() - slot:%u id:%u %s\n", (unsigned)payload.slot,
                (unsigned)payload.serial, object->getName());
    if (!object->isEnabled())
        return false;
    // A count the object cannot hold would write past its statuses.
    const int n = payload.componentCount;
    if (n < 0 || n > SPhysicsObjectUpdatePayload::kMaxComponents || n > object->getComponentCount())
        return false;
    for (int c = 0; c < n; c++) {
        CPhysicsObjectBase::SComponentStatus& s = object->componentStatus[c];
        s.present = (u16)payload.present[c];
        s.hitPoints = payload.hitPoints[c];
    }
    object->updatePartStatus();
    if (payload.massChanged)
        object->computeMassDistribution();
    return true;
}
