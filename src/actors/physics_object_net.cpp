#include "actors/physics_object_net.h"

#include <string.h>

#include "actors/physics_object_base.h"
#include "core/memory/debug_print.h"
#include "framework/network.h"
#include "physics/world/physics_file.h"

CPacketTypeInfo CPacket_CPhysicsObjectBase_update::typeInfo("CPacket_CPhysicsObjectBase_update", 1,
                                                           (int)sizeof(SPhysicsObjectUpdatePayload), 2);

CPacketTypeInfo CPacket_CPhysicsObjectBase_die::typeInfo("CPacket_CPhysicsObjectBase_die", 1,
                                                        (int)sizeof(SPhysicsObjectHandlePayload), 2);
CPacketTypeInfo CPacket_CPhysicsObjectBase_gibObject::typeInfo("CPacket_CPhysicsObjectBase_gibObject", 1,
                                                              (int)sizeof(SPhysicsObjectHandlePayload), 2);

void registerPhysicsObjectPackets()
{
    registerPacketType(&CPacket_CPhysicsObjectBase_die::typeInfo);
    registerPacketType(&CPacket_CPhysicsObjectBase_update::typeInfo);
    registerPacketType(&CPacket_CPhysicsObjectBase_gibObject::typeInfo);
}

namespace {

bool inSessionAsMaster()
{
    return gMultiplayer && gNetwork && gNetwork->isSessionMaster();
}

// The physics object a received packet names, its line printed; null when
// the handle names nothing or something else.
CPhysicsObjectBase* receivedObject(u16 slot, u16 serial, const char* packetName)
{
    CEntityHandleBase handle;
    handle.slot = slot;
    handle.serial = serial;
    CEntity* entity = handle.ptr();
    if (!entity || !entity->isOfType(CPhysicsObjectBase::classType.getName()))
        return nullptr;
    CPhysicsObjectBase* object = static_cast<CPhysicsObjectBase*>(entity);
    debugPrintf("%s::receive() - slot:%u id:%u %s\n", packetName, (unsigned)slot, (unsigned)serial,
                object->getName());
    return object;
}

} // namespace

// ---- Death and gibbing ------------------------------------------------------------------------

CPacket_CPhysicsObjectBase_die::CPacket_CPhysicsObjectBase_die() : CPacket(typeInfo)
{
    memset(&payload, 0, sizeof payload);
}

bool CPacket_CPhysicsObjectBase_die::buildAndSend(const CPhysicsObjectBase* object)
{
    if (!inSessionAsMaster() || !object)
        return false;
    CPacket_CPhysicsObjectBase_die packet;
    const CEntityHandleBase handle(object);
    packet.payload.slot = handle.slot;
    packet.payload.serial = handle.serial;
    packet.sendToAllRemote();
    debugPrintf("CPacket_CPhysicsObjectBase_die::send() - slot:%u id:%u %s\n", (unsigned)handle.slot,
                (unsigned)handle.serial, object->getName());
    return true;
}

bool CPacket_CPhysicsObjectBase_die::apply()
{
    CPhysicsObjectBase* object = receivedObject(payload.slot, payload.serial, typeInfo.name);
    if (!object)
        return false;
    object->die();
    return true;
}

CPacket_CPhysicsObjectBase_gibObject::CPacket_CPhysicsObjectBase_gibObject() : CPacket(typeInfo)
{
    memset(&payload, 0, sizeof payload);
}

bool CPacket_CPhysicsObjectBase_gibObject::apply()
{
    CPhysicsObjectBase* object = receivedObject(payload.slot, payload.serial, typeInfo.name);
    if (!object)
        return false;
    const CPhysicsObjectDefinition* definition = object->getDefinition();
    if (definition) {
        for (int j = 0; j < definition->components.n(); j++)
            object->gibComponent(definition, j, nullptr);
    }
    return true;
}

// ---- Component statuses -----------------------------------------------------------------------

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
    if (!inSessionAsMaster() || !object)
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
    CPhysicsObjectBase* object = receivedObject(payload.slot, payload.serial, typeInfo.name);
    if (!object || !object->isEnabled())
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
