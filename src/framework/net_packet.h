// Network packets: the registry of packet types, the packet base and the
// packets of local sessions (discovery, joining, the start of a game).
//
// On this console there is no transport: sending does nothing and nothing
// arrives, so receive runs only when a caller hands a packet in (tests, and
// a transport should one be added). Payloads are kept in the machine's byte
// order.
#pragma once

#include "console/types.h"

class CNetHost;

// The record of one packet type.
struct CPacketTypeInfo {
    enum { kVariableSize = 1 };   // flags: setPayloadSize may change the size

    CPacketTypeInfo(const char* name, u16 value, int payloadSize, int flags);

    const char* name;    // the class name
    u16 value;           // 1 for every packet type here
    s32 payloadSize;     // bytes
    s32 flags;
    s32 unused;
    u16 nameHash;        // low 16 bits of computeStringHashIgnoreCase(name, 0)
};

enum { kMaxPacketTypes = 64 };

// Appends a type to the registry; past 64 types the registration is dropped.
void registerPacketType(CPacketTypeInfo* type);
extern CPacketTypeInfo* gPacketTypeList[kMaxPacketTypes];
extern int gPacketTypeCount;

// The base of every packet: a header taken from the type, then the
// derived class's payload.
class CPacket {
public:
    explicit CPacket(const CPacketTypeInfo& type);
    virtual ~CPacket() {}
    // Acts on a packet that arrived.
    virtual void receive() = 0;
    // Reverses the byte order of a packet from a peer of the other order.
    virtual void swapEndian() {}
    virtual const CPacketTypeInfo* getPacketTypeInfo() const = 0;
    virtual const char* getClassName() const = 0;

    // No transport: these three send nothing.
    void broadcast() {}
    void sendTo(const CNetHost*) {}
    void sendToAllRemote() {}
    // Only types with a variable size change it.
    void setPayloadSize(int size);
    u32 getPayloadSize() const { return payloadSize; }

    u16 nameHash;
    u16 value;
    u32 payloadSize;
};

class CPacket_FindLocalSession : public CPacket {
public:
    CPacket_FindLocalSession() : CPacket(typeInfo) {}
    void receive() override;
    const CPacketTypeInfo* getPacketTypeInfo() const override { return &typeInfo; }
    const char* getClassName() const override { return typeInfo.name; }
    static CPacketTypeInfo typeInfo;

    u8 nonce[8];   // the searcher's
};

class CPacket_LocalSessionFound : public CPacket {
public:
    CPacket_LocalSessionFound() : CPacket(typeInfo), senderAddress(0) {}
    void receive() override;
    const CPacketTypeInfo* getPacketTypeInfo() const override { return &typeInfo; }
    const char* getClassName() const override { return typeInfo.name; }
    static CPacketTypeInfo typeInfo;

    u8 nonce[8];   // echoed back
    u32 senderAddress;   // filled by a transport; not part of the payload
};

class CPacket_JoinLocalSession : public CPacket {
public:
    CPacket_JoinLocalSession() : CPacket(typeInfo), senderAddress(0) {}
    void receive() override;
    const CPacketTypeInfo* getPacketTypeInfo() const override { return &typeInfo; }
    const char* getClassName() const override { return typeInfo.name; }
    static CPacketTypeInfo typeInfo;

    u32 senderAddress;   // filled by a transport; not part of the payload
};

class CPacket_LocalSessionAddPlayer : public CPacket {
public:
    CPacket_LocalSessionAddPlayer() : CPacket(typeInfo), playerId(-1) {}
    void receive() override;
    const CPacketTypeInfo* getPacketTypeInfo() const override { return &typeInfo; }
    const char* getClassName() const override { return typeInfo.name; }
    static CPacketTypeInfo typeInfo;

    s32 playerId;
};

class CPacket_LocalSessionRemovePlayer : public CPacket {
public:
    CPacket_LocalSessionRemovePlayer() : CPacket(typeInfo), playerId(-1) {}
    void receive() override {}
    const CPacketTypeInfo* getPacketTypeInfo() const override { return &typeInfo; }
    const char* getClassName() const override { return typeInfo.name; }
    static CPacketTypeInfo typeInfo;

    s32 playerId;   // carried, not read
};

class CPacket_BeginSession : public CPacket {
public:
    enum { kMaxIds = 16 };
    CPacket_BeginSession();
    void receive() override;
    const CPacketTypeInfo* getPacketTypeInfo() const override { return &typeInfo; }
    const char* getClassName() const override { return typeInfo.name; }
    static CPacketTypeInfo typeInfo;

    s32 playerIds[kMaxIds];   // one per host index
};

class CPacket_ReadyToBegin : public CPacket {
public:
    CPacket_ReadyToBegin() : CPacket(typeInfo) {}
    void receive() override;
    const CPacketTypeInfo* getPacketTypeInfo() const override { return &typeInfo; }
    const char* getClassName() const override { return typeInfo.name; }
    static CPacketTypeInfo typeInfo;
};

class CPacket_BeginGame : public CPacket {
public:
    CPacket_BeginGame() : CPacket(typeInfo) {}
    void receive() override;
    const CPacketTypeInfo* getPacketTypeInfo() const override { return &typeInfo; }
    const char* getClassName() const override { return typeInfo.name; }
    static CPacketTypeInfo typeInfo;
};
