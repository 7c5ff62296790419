// The physics objects' replication: on the session master, the component
// statuses a hit changed, an object's death and every transient chunk made
// (through the object factory) go to the remote machines, which apply them
// to their mirror of the object (a fourth packet, gibbing a whole object,
// is received only). No session runs on this console
// (gMultiplayer stays false), so nothing is ever sent; the types are
// registered all the same, and the receivers work on a packet handed to
// them.
#pragma once

#include <stddef.h>

#include "core/math/vector.h"
#include "framework/net_packet.h"

class CPhysicsObject;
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

// One transient object as the factory sends it (44 bytes).
struct SObjectFactorySyncPayload {
    u16 objectCount;        // always 1
    u16 slot;               // the new object's handle
    u16 serial;
    u8 pad0[2];
    u32 classHash;          // CEntityClassType::getNameHash of its class
    s16 fileIndex;          // its definition's file in the physics file cache
    s16 definitionIndex;    // the definition in that file
    f32 position[3];
    f32 orientation[3];     // pitch, heading, bank
    u16 parentSlot;         // the object it broke from; zero when none
    u16 parentSerial;
};
static_assert(sizeof(SObjectFactorySyncPayload) == 44, "the factory's payload is 44 bytes");
static_assert(offsetof(SObjectFactorySyncPayload, classHash) == 8, "the class follows the padding");
static_assert(offsetof(SObjectFactorySyncPayload, fileIndex) == 12, "the file follows the class");
static_assert(offsetof(SObjectFactorySyncPayload, definitionIndex) == 14, "the definition follows the file");
static_assert(offsetof(SObjectFactorySyncPayload, position) == 16, "the position follows the definition");
static_assert(offsetof(SObjectFactorySyncPayload, orientation) == 28, "the angles follow the position");
static_assert(offsetof(SObjectFactorySyncPayload, parentSlot) == 40, "the parent comes last");

// The transient objects the session master made, mirrored on the remote
// machines under the master's handles.
class CPacket_ObjectFactorySync : public CPacket {
public:
    CPacket_ObjectFactorySync();
    void receive() override { apply(); }
    // With the factory's receiving flag set: the next entity takes the
    // packet's handle, an actor of the class is made, marked as a replica,
    // named "OFA" and set up as the factory's setupPhysicsObject does, its
    // parent resolved from its handle. The packet is ignored (null) when its
    // count is not 1, its class is unknown or no physics object, its file
    // or definition index names nothing cached, or its handle's slot is in
    // use here. The mirrored object, else null.
    CPhysicsObject* apply();
    const CPacketTypeInfo* getPacketTypeInfo() const override { return &typeInfo; }
    const char* getClassName() const override { return typeInfo.name; }
    static CPacketTypeInfo typeInfo;

    SObjectFactorySyncPayload payload;
};

// Mirrors the transient chunks: on the session master each new one is
// described and sent at once; on the remote side the received ones are set
// up. It holds at most one pending object.
class CObjectFactory {
public:
    CObjectFactory();

    // In a session, on its master only: describes the object (its handle,
    // class, definition, pose and parent) as pending and syncs; true. A
    // pending object already there is fatal ("Too many objects"), so is a
    // definition whose file is not cached ("Invalid pointer"). Anywhere
    // else (always, on this console) nothing; false.
    bool addPhysicsObject(const CPhysicsObject* object, const CPhysicsObjectBase* parent);
    // Sends the pending object in one packet and forgets it.
    void sync();
    // The object's description in the packet's form; the file not cached is
    // fatal ("Invalid pointer").
    static void describe(const CPhysicsObject* object, const CPhysicsObjectBase* parent,
                         SObjectFactorySyncPayload& out);
    // The receiving side's set-up of a mirrored transient: the definition
    // at the cache's file (fatal "NULL pointer" when there is none) and
    // index in it (fatal "Definition not found"), listed in the game, posed,
    // set up taking the parent's geoms of its marked components, marked
    // transient and woken; with a parent, its part status and mass
    // recomputed.
    void setupPhysicsObject(CPhysicsObject* object, const short& fileIndex, const short& definitionIndex,
                            const CVector& position, const CEulerAngles& orientation,
                            const CPhysicsObjectBase* parent);

    bool isReceiving() const { return receiving; }
    int getPendingCount() const { return pendingCount; }

private:
    friend class CPacket_ObjectFactorySync;

    bool receiving;
    s32 pendingCount;
    SObjectFactorySyncPayload pending;
};

extern CObjectFactory* gObjectFactory;

// Adds the physics objects' packet types to the registry.
void registerPhysicsObjectPackets();
