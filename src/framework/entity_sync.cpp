// Property replication: changed network properties go out one packet per
// property; a received packet feeds the property's history.

#include <string.h>

#include "framework/entity.h"
#include "framework/entity_packet.h"

// The size is variable because sync sets the payload length anew for each property it sends.
CPacketTypeInfo CPacket_CEntityProperty::typeInfo("CPacket_CEntityProperty", 1, 520,
                                                  CPacketTypeInfo::kVariableSize);
CPacketTypeInfo CPacket_DromelRPC::typeInfo("CPacket_DromelRPC", 1, 516, 2);

// The index steps before the copy, so currentIndex names the newest entry; starting from 0, the
// first push lands in entry 1. size must not exceed one entry.
void CNetworkHistory::push(const void* value, int size)
{
    currentIndex = (currentIndex + 1) % kEntries;
    memcpy(getCurrentHistory(), value, (size_t)size);
}

// Callers must test for a negative result before using it as a length: cast to size_t, -1 would
// become an enormous copy.
int getNetworkValueSize(const CEntityProperty& p)
{
    switch (p.dataType) {
    case CEntityProperty::eInt:
    case CEntityProperty::eUnsigned:
    case CEntityProperty::eFloat:
    case CEntityProperty::eHActor:
        return 4;
    case CEntityProperty::eBool:
        return 1;
    case CEntityProperty::eCVector:
    case CEntityProperty::eCEulerAngles:
        return 12;
    case CEntityProperty::eCString:
    case CEntityProperty::eRawBytes:
    case CEntityProperty::eRPC:
    case CEntityProperty::eSelfSerialising:
        // A value that does not fit a packet has no network form.
        return p.size >= 0 && p.size <= CPacket_CEntityProperty::kMaxValueSize ? p.size : -1;
    default:
        return -1;
    }
}

const void* getNetworkValue(const CEntity* entity, const CEntityProperty& p)
{
    void* at = p.getAs_void(entity);
    switch (p.dataType) {
    // Skipping the table pointer keeps a local address, meaningless to a peer, out of the packet.
    case CEntityProperty::eRPC:
        return static_cast<CRPC*>(at)->getArguments();
    case CEntityProperty::eSelfSerialising: {
        CNetSerialisable* value = static_cast<CNetSerialisable*>(at);
        // prepare comes first because getBytes answers what it built, so each call here may change
        // the value object even though the entity is const.
        value->prepare(entity);
        return value->getBytes();
    }
    // A 600-byte buffer gives null here, its size being over 512. The two cases above make no such
    // test, so ask getNetworkValueSize first, as sync does.
    default:
        return getNetworkValueSize(p) < 0 ? nullptr : at;
    }
}

void CEntity::sync(float dt)
{
    if (networkRole == 1)
        return;   // a replica's owner sends
    // One packet serves the whole pass: slot and serial stay, while index, value and payload size
    // are rewritten for each property.
    CPacket_CEntityProperty packet;
    packet.slot = slot;
    packet.serial = serial;
    const CEntityClassType* type = getClassType();
    for (int i = 0; i < type->getPropertyCount(); i++) {
        const CEntityProperty& p = type->properties[i];
        if (!p.hasFlag(CEntityProperty::eNetworkData) || p.hasFlag(CEntityProperty::eNoAutoSync))
            continue;
        // A reckon function replaces the dirty flag altogether; the flag decides only for
        // properties without one.
        const bool due = p.reckon ? p.reckon(this, &p, dt) : isPropertyDirty(i);
        if (!due)
            continue;
        const int size = getNetworkValueSize(p);
        if (size < 0)
            return;   // a network property without a network form ends the pass
        memcpy(packet.value, getNetworkValue(this, p), (size_t)size);
        packet.propertyIndex = (s16)i;
        // The 6 bytes are slot, serial and propertyIndex at two bytes each, so a vector gives 12 +
        // 6 = 18.
        packet.setPayloadSize(size + 6);
        // Remote calls are run by the receiver and not kept as values, so they enter no history on
        // either side.
        if (p.dataType != CEntityProperty::eRPC)
            if (CNetworkHistory* history = p.getAs_networkHistory(this))
                history->push(packet.value, size);
        if (p.send)
            p.send(this, &p, packet.value);
        packet.sendToAllRemote();
        // The flag is cleared only after sending, so a property skipped above keeps its state for
        // the next pass.
        setPropertyDirty(i, false);
    }
}

// Fills the whole ring with the present value, so that a reader of older entries finds real values
// before any traffic arrives.
void CEntity::initNetworkHistory()
{
    const CEntityClassType* type = getClassType();
    for (int i = 0; i < type->getPropertyCount(); i++) {
        const CEntityProperty& p = type->properties[i];
        if (!p.hasFlag(CEntityProperty::eNetworkData))
            continue;
        CNetworkHistory* history = p.getAs_networkHistory(this);
        const int size = getNetworkValueSize(p);
        if (!history || size < 0)
            continue;
        // Fetched once, outside the loop, so a self-serialising value is prepared once and the
        // four entries are equal.
        const void* value = getNetworkValue(this, p);
        // From index 0 the pushes fill entries 1, 2, 3 and 0, which leaves currentIndex where it
        // began.
        for (int e = 0; e < CNetworkHistory::kEntries; e++)
            history->push(value, size);
    }
}

// ---- The property packet --------------------------------------------------------------

CPacket_CEntityProperty::CPacket_CEntityProperty()
    : CPacket(typeInfo), slot(0), serial(0), propertyIndex(0)
{
    memset(value, 0, sizeof value);
}

void CPacket_CEntityProperty::receive()
{
    CEntityHandleBase handle;
    handle.slot = slot;
    handle.serial = serial;
    CEntity* entity = handle.ptr();
    if (!entity)
        return;
    const CEntityProperty* p = entity->getClassType()->getPropertyByIndex(propertyIndex);
    // The property's own handler goes first; when it answers true, neither the call nor the
    // history below is touched.
    if (p->receive && p->receive(entity, p, value))
        return;
    if (p->dataType == CEntityProperty::eRPC) {
        static_cast<CRPC*>(p->getAs_void(entity))->unpack_exec_local(value);
        return;
    }
    const int size = getNetworkValueSize(*p);
    CNetworkHistory* history = p->getAs_networkHistory(entity);
    if (size < 0 || !history)
        return;
    // The received value goes only into the history. The property itself is not written here;
    // interpolate is run at once with a step of zero.
    history->push(value, size);
    if (p->interpolate)
        p->interpolate(entity, p, 0.0f);
}

namespace {

u16 swap16(u16 v)
{
    // The cast drops what the left shift pushes above 16 bits: 0x1234 gives 0x12 | 0x123400, cut
    // to 0x3412.
    return (u16)((v >> 8) | (v << 8));
}

// Works byte by byte, so p needs no alignment: 11 22 33 44 becomes 44 33 22 11.
void swap32At(u8* p)
{
    u8 t = p[0];
    p[0] = p[3];
    p[3] = t;
    t = p[1];
    p[1] = p[2];
    p[2] = t;
}

} // namespace

void CPacket_CEntityProperty::swapEndian()
{
    // The header fields must be swapped before the value, since they find the entity and the
    // property whose type decides how the value is swapped.
    slot = swap16(slot);
    serial = swap16(serial);
    propertyIndex = (s16)swap16((u16)propertyIndex);
    CEntityHandleBase handle;
    handle.slot = slot;
    handle.serial = serial;
    const CEntity* entity = handle.ptr();
    if (!entity || propertyIndex < 0 || propertyIndex >= entity->getClassType()->getPropertyCount())
        return;
    switch (entity->getClassType()->properties[propertyIndex].dataType) {
    case CEntityProperty::eInt:
    case CEntityProperty::eUnsigned:
    case CEntityProperty::eFloat:
        swap32At(value);
        break;
    // A handle is two 16-bit halves, each swapped in its place: 01 02 03 04 becomes 02 01 04 03.
    // Reversing all four bytes would also exchange slot and serial.
    case CEntityProperty::eHActor: {
        u16 halves[2];
        memcpy(halves, value, 4);
        halves[0] = swap16(halves[0]);
        halves[1] = swap16(halves[1]);
        memcpy(value, halves, 4);
        break;
    }
    case CEntityProperty::eCVector:
    case CEntityProperty::eCEulerAngles:
        for (int i = 0; i < 3; i++)
            swap32At(value + 4 * i);
        break;
    default:
        break;
    }
}
