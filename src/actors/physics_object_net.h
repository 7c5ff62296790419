// The physics objects' replication: on the session master, the component
// statuses a hit changed and an object's death go to the remote machines,
// which apply them to their mirror of the object (a third packet, gibbing a
// whole object, is received only). No session runs on this console
// (gMultiplayer stays false), so nothing is ever sent; the types are
// registered all the same, and the receivers work on a packet handed to
// them.
#pragma once

#include <stddef.h>

#include "framework/net_packet.h"

class CPhysicsObjectBase;

// The update's payload as it travels after the packet header (156 bytes).
struct SPhysicsObjectUpdatePayload {
    enum { kMaxComponents = 24 };

    u16 slot;                          // the object's handle
    u16 serial;
    s16 componentCount;                // at most kMaxComponents
    s16 present[kMaxComponents];
    u8 pad0[2];
    f32 hitPoints[kMaxComponents];
    u8 massChanged;                    // 1: the receiver recomputes the mass
    u8 pad1[3];
};
static_assert(sizeof(SPhysicsObjectUpdatePayload) == 156, "the update payload is 156 bytes");
static_assert(offsetof(SPhysicsObjectUpdatePayload, present) == 6, "presence follows the count");
static_assert(offsetof(SPhysicsObjectUpdatePayload, hitPoints) == 56, "hit points follow the padding");
static_assert(offsetof(SPhysicsObjectUpdatePayload, massChanged) == 152, "the flag follows the hit points");

class CPacket_CPhysicsObjectBase_update : public CPacket {
public:
    CPacket_CPhysicsObjectBase_update();

    // The payload from the object: its handle, the first 24 components'
    // presence and hit points (each further component prints
    // "CPacket_CPhysicsObjectBase_update::send() - Hit part limit! - slot:%u
    // id:%u %s\n"), and the flag.
    void fill(const CPhysicsObjectBase* object, bool massChanged);
    // In a session, on its master only: fills, sends to every remote machine
    // and prints "CPacket_CPhysicsObjectBase_update::send() - slot:%u id:%u
    // %s\n"; true. Anywhere else (always, on this console) nothing; false.
    static bool buildAndSend(const CPhysicsObjectBase* object, bool massChanged);

    // apply, its answer dropped.
    void receive() override { apply(); }
    // The object of the handle, when it is still a physics object and
    // enabled, takes the statuses' presence and hit points,
    // updatePartStatus, and with the flag computeMassDistribution; the line
    // "CPacket_CPhysicsObjectBase_update::receive() - slot:%u id:%u %s\n" is
    // printed. A count below 0, above 24 or above the object's component
    // count is refused whole. False when nothing was applied.
    bool apply();

    const CPacketTypeInfo* getPacketTypeInfo() const override { return &typeInfo; }
    const char* getClassName() const override { return typeInfo.name; }
    static CPacketTypeInfo typeInfo;

    SPhysicsObjectUpdatePayload payload;
};

// The payload of the packets that name an object only (4 bytes).
struct SPhysicsObjectHandlePayload {
    u16 slot;
    u16 serial;
};
static_assert(sizeof(SPhysicsObjectHandlePayload) == 4, "a handle payload is 4 bytes");

// The object died on the session master.
class CPacket_CPhysicsObjectBase_die : public CPacket {
public:
    CPacket_CPhysicsObjectBase_die();
    // In a session, on its master only: sends the object's handle to every
    // remote machine and prints "CPacket_CPhysicsObjectBase_die::send() -
    // slot:%u id:%u %s\n"; true. Anywhere else nothing; false.
    static bool buildAndSend(const CPhysicsObjectBase* object);
    void receive() override { apply(); }
    // The object of the handle, when it is still a physics object, prints
    // "CPacket_CPhysicsObjectBase_die::receive() - slot:%u id:%u %s\n" and
    // dies. False when there is none.
    bool apply();
    const CPacketTypeInfo* getPacketTypeInfo() const override { return &typeInfo; }
    const char* getClassName() const override { return typeInfo.name; }
    static CPacketTypeInfo typeInfo;

    SPhysicsObjectHandlePayload payload;
};

// The whole object gibbed; registered and received, sent by nothing.
class CPacket_CPhysicsObjectBase_gibObject : public CPacket {
public:
    CPacket_CPhysicsObjectBase_gibObject();
    void receive() override { apply(); }
    // The object of the handle, when it is still a physics object, prints
    // "CPacket_CPhysicsObjectBase_gibObject::receive() - slot:%u id:%u %s\n"
    // and gibs every component of its definition, without a damage record.
    // False when there is none.
    bool apply();
    const CPacketTypeInfo* getPacketTypeInfo() const override { return &typeInfo; }
    const char* getClassName() const override { return typeInfo.name; }
    static CPacketTypeInfo typeInfo;

    SPhysicsObjectHandlePayload payload;
};

// Adds the physics objects' packet types to the registry.
void registerPhysicsObjectPackets();
