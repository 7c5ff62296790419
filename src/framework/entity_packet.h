// Property replication: the per-property network history, remote calls
// stored as properties, and the packet that carries one property value of
// one entity to the peers.
#pragma once

#include "framework/net_packet.h"

class CEntity;
class CEntityProperty;

// The recent values of one network property, four entries in a ring.
class CNetworkHistory {
public:
    enum { kEntries = 4 };

    CNetworkHistory() : currentIndex(0) {}
    virtual ~CNetworkHistory() {}
    virtual void* getHistory() = 0;          // the first entry
    virtual void* getCurrentHistory() = 0;   // the entry at the current index
    // Steps the ring (0, 1, 2, 3, then 0 again) and copies the value into
    // the new current entry.
    void push(const void* value, int size);

    s32 currentIndex;
};

// The history of a property whose value is a T.
template <typename T>
class CNetworkHistoryOf : public CNetworkHistory {
public:
    void* getHistory() override { return &entries[0]; }
    void* getCurrentHistory() override { return &entries[currentIndex]; }
    T entries[kEntries];
};

// A remote call stored as a property: its argument block follows the
// object's table pointer, and the property's size is the block's length.
class CRPC {
public:
    virtual ~CRPC() {}
    // Runs the call here from a received argument block.
    virtual void unpack_exec_local(void* arguments) = 0;

    // The argument block's bytes.
    void* getArguments() { return (u8*)this + sizeof(void*); }
};

// A property value that turns itself into the bytes it sends.
class CNetSerialisable {
public:
    virtual ~CNetSerialisable() {}
    virtual void prepare(const CEntity* entity) = 0;
    virtual const void* getBytes() const = 0;   // the property's size in bytes
};

// One property value of one entity.
class CPacket_CEntityProperty : public CPacket {
public:
    enum { kMaxValueSize = 512 };

    CPacket_CEntityProperty();
    // Hands the value to the addressed entity's property; an unknown or
    // stale entity ignores it, a bad property index is fatal.
    void receive() override;
    void swapEndian() override;
    const CPacketTypeInfo* getPacketTypeInfo() const override { return &typeInfo; }
    const char* getClassName() const override { return typeInfo.name; }

    static CPacketTypeInfo typeInfo;

    u16 slot;
    u16 serial;
    s16 propertyIndex;
    u8 value[kMaxValueSize];
};

// The script machine's remote call packet; it carries nothing here.
class CPacket_DromelRPC : public CPacket {
public:
    CPacket_DromelRPC() : CPacket(typeInfo) {}
    void receive() override {}
    const CPacketTypeInfo* getPacketTypeInfo() const override { return &typeInfo; }
    const char* getClassName() const override { return typeInfo.name; }

    static CPacketTypeInfo typeInfo;
};

// The bytes a network property sends: its value size by type (4 for int,
// unsigned, float and handles, 1 for bool, 12 for vectors and angles, the
// property's size for buffers, raw bytes, remote calls and self-serialising
// values); -1 for a type without a network form.
int getNetworkValueSize(const CEntityProperty& property);
// The address of those bytes in the entity (a self-serialising value is
// prepared first); null for a type without a network form.
const void* getNetworkValue(const CEntity* entity, const CEntityProperty& property);
