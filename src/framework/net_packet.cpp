/*
 * Defines the packet types of local sessions and what each does on arrival. Every packet copies
 * its header from a static type record, and the receive methods then act on gNetwork and
 * gSessionList. A search is answered by the session master, the answer fills the session list, a
 * join adds a host and announces player ids, and the last packets move the network state towards
 * the running game.
 */
#include "framework/net_packet.h"

#include <string.h>

#include "core/text/strutil.h"
#include "framework/network.h"

CPacketTypeInfo* gPacketTypeList[kMaxPacketTypes];
int gPacketTypeCount;

CPacketTypeInfo::CPacketTypeInfo(const char* name, u16 value, int payloadSize, int flags)
    : name(name), value(value), payloadSize(payloadSize), flags(flags), unused(0),
      nameHash((u16)computeStringHashIgnoreCase(name, 0))
{
}

// The registry keeps the pointer, so the record must outlive it. Registering the same type twice
// takes two places.
void registerPacketType(CPacketTypeInfo* type)
{
    if (gPacketTypeCount < kMaxPacketTypes)
        gPacketTypeList[gPacketTypeCount++] = type;
}

CPacket::CPacket(const CPacketTypeInfo& type)
    : nameHash(type.nameHash), value(type.value), payloadSize((u32)type.payloadSize)
{
}

void CPacket::setPayloadSize(int size)
{
    // For a type without the flag the call is silently ignored. The session types below carry
    // flags 4 or 2, so their sizes are fixed.
    if (getPacketTypeInfo()->flags & CPacketTypeInfo::kVariableSize)
        payloadSize = (u32)size;
}

// ---- Session packets ------------------------------------------------------------------

CPacketTypeInfo CPacket_FindLocalSession::typeInfo("CPacket_FindLocalSession", 1, 8, 4);
CPacketTypeInfo CPacket_LocalSessionFound::typeInfo("CPacket_LocalSessionFound", 1, 8, 4);
CPacketTypeInfo CPacket_JoinLocalSession::typeInfo("CPacket_JoinLocalSession", 1, 0, 4);
CPacketTypeInfo CPacket_LocalSessionAddPlayer::typeInfo("CPacket_LocalSessionAddPlayer", 1, 4, 2);
CPacketTypeInfo CPacket_LocalSessionRemovePlayer::typeInfo("CPacket_LocalSessionRemovePlayer", 1, 4, 2);
// The 64 bytes are 16 ids of 4 bytes, so this number must follow kMaxIds.
CPacketTypeInfo CPacket_BeginSession::typeInfo("CPacket_BeginSession", 1, 64, 2);
CPacketTypeInfo CPacket_ReadyToBegin::typeInfo("CPacket_ReadyToBegin", 1, 0, 2);
CPacketTypeInfo CPacket_BeginGame::typeInfo("CPacket_BeginGame", 1, 0, 2);

void CPacket_FindLocalSession::receive()
{
    if (!gNetwork->isSessionMaster())
        return;
    CPacket_LocalSessionFound answer;
    // The echoed nonce lets the searcher tell answers to its own search from others.
    memcpy(answer.nonce, nonce, sizeof nonce);
    answer.broadcast();
}

void CPacket_LocalSessionFound::receive()
{
    // An answer to an earlier search carries an old nonce and is dropped here.
    if (memcmp(nonce, gSessionList->nonce, sizeof nonce) != 0)
        return;
    SLocalSessionInfo info;
    memset(&info, 0, sizeof info);
    info.address = senderAddress;
    gSessionList->addSession(info);
}

void CPacket_JoinLocalSession::receive()
{
    if (!gNetwork->isSessionMaster())
        return;
    CNetHost sender;
    sender.address = senderAddress;
    // The sender has no player id yet, so addHost hands out the next one. The host is added before
    // the loops, so the first loop also tells the newcomer its own id.
    const int added = gNetwork->addHost(sender);
    const CNetHost* newHost = &gNetwork->hosts[added];
    for (int i = 0; i < gNetwork->hostCount; i++) {
        CPacket_LocalSessionAddPlayer player;
        player.playerId = gNetwork->hosts[i].playerId;
        player.sendTo(newHost);
    }
    // Index 0 and the newcomer are left out. With a newcomer at index 3, the first loop addresses
    // four packets to it and this one addresses one each to hosts 1 and 2.
    for (int i = 1; i < gNetwork->hostCount; i++) {
        if (i == added)
            continue;
        CPacket_LocalSessionAddPlayer player;
        player.playerId = newHost->playerId;
        player.sendTo(&gNetwork->hosts[i]);
    }
}

void CPacket_LocalSessionAddPlayer::receive()
{
    if (gNetwork->hostCount == 0) {
        CNetHost host;
        host.playerId = playerId;
        gNetwork->addHost(host);
    } else {
        gNetwork->hosts[0].playerId = playerId;
    }
}

CPacket_BeginSession::CPacket_BeginSession() : CPacket(typeInfo)
{
    for (s32& id : playerIds)
        id = -1;
}

void CPacket_BeginSession::receive()
{
    // Taking the ids moves the state on, so a repeated packet is ignored.
    if (gNetwork->isSessionMaster() || gNetwork->state != eNetJoining)
        return;
    for (int i = 0; i < gNetwork->hostCount && i < kMaxIds; i++)
        gNetwork->sessionPlayerIds[i] = playerIds[i];
    gNetwork->state = eNetSessionBegun;
}

void CPacket_ReadyToBegin::receive()
{
    // Only the master reacts here, and only from state 7 or 8. A second packet finds the state
    // already at eNetGameBegun and changes nothing.
    if (gNetwork->isSessionMaster() && (gNetwork->state == 7 || gNetwork->state == 8))
        gNetwork->state = eNetGameBegun;
}

void CPacket_BeginGame::receive()
{
    if (!gNetwork->isSessionMaster() && gNetwork->state == 8)
        gNetwork->state = eNetGameBegun;
}
