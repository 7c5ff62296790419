/*
 * Keeps the host table, the player ids and the list of found sessions for whichever transport
 * derives from CNetwork. Hosts are only appended, and an index into the table serves as a host's
 * identity, with index 0 marking the session master.
 */
#include "framework/network.h"

#include <string.h>

#include "core/memory/gtfo.h"
#include "core/memory/run.h"
#include "core/text/strutil.h"
#include "framework/net_packet.h"

CLocalSessionList theSessionList;
CLocalSessionList* gSessionList = &theSessionList;
s32 gNetApplicationId = -1;
bool gMultiplayer;
s32 CNetwork::nextPlayerId = 1;

FastString CNetHost::getDisplayname() const
{
    FastString name;
    name = "NetHost";
    return name;
}

int CLocalSessionList::addSession(const SLocalSessionInfo& info)
{
    if (count >= kMaxSessions)
        return -1;
    sessions[count] = info;
    return count++;
}

CNetwork::CNetwork() : hostCount(0), localHost(-1), state(eNetIdle)
{
    for (s32& id : sessionPlayerIds)
        id = -1;
}

// On an empty table the local host gets index 0, which isSessionMaster tests for. A second call
// would register the types again and append another local host.
int CNetwork::init()
{
    static CPacketTypeInfo* const kTypes[] = {
        &CPacket_FindLocalSession::typeInfo,
        &CPacket_LocalSessionFound::typeInfo,
        &CPacket_JoinLocalSession::typeInfo,
        &CPacket_LocalSessionAddPlayer::typeInfo,
        &CPacket_LocalSessionRemovePlayer::typeInfo,
        &CPacket_BeginSession::typeInfo,
        &CPacket_ReadyToBegin::typeInfo,
        &CPacket_BeginGame::typeInfo,
    };
    for (CPacketTypeInfo* type : kTypes)
        registerPacketType(type);
    // Peers of another build answer to another id.
    gNetApplicationId = (s32)computeStringHashIgnoreCase(revisionLine(), 0);
    localHost = addHost(CNetHost());
    return localHost;
}

int CNetwork::addHost(const CNetHost& host)
{
    if (hostCount >= kMaxHosts)
        GTFO("Host list Full");
    CNetHost& added = hosts[hostCount];
    added.address = host.address;
    added.playerId = host.playerId;
    // A host that brings its own id keeps it, and nextPlayerId does not advance.
    if (added.playerId == -1)
        added.playerId = nextPlayerId++;
    return hostCount++;
}

bool CNetwork::isSessionMaster() const
{
    // While a search runs localHost is -1, so the answer then rests on gMultiplayer alone.
    return localHost == 0 || !gMultiplayer;
}
