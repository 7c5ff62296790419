/*
 * Moves this machine through creating, searching for and joining sessions by changing its own
 * state, while the packets it builds go nowhere.
 */
#include "framework/woxinetwork.h"

#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "framework/net_packet.h"

CWOXINetwork theZEVINetwork;
CNetwork* gNetwork = &theZEVINetwork;

void initSockets() {}
void killSockets() {}

void CWOXINetwork::createLocalSession()
{
    localHost = 0;
    state = eNetSessionCreated;
}

void CWOXINetwork::findLocalSessions()
{
    gSessionList->clear();
    localHost = -1;
    state = eNetSearching;
    // Eight steps of the program's random state; each leaves its low byte.
    u32 r = gRandomNumber;
    for (u8& byte : gSessionList->nonce) {
        // The byte is taken before the mask cuts the state to 31 bits. From a state of 0 the first
        // step gives 12345, hex 3039, so the first byte is hex 39.
        r = r * 1103515245u + 12345u;
        byte = (u8)r;
        r &= 0x7FFFFFFFu;
    }
    gRandomNumber = r;
    CPacket_FindLocalSession find;
    for (int i = 0; i < 8; i++)
        find.nonce[i] = gSessionList->nonce[i];
    find.broadcast();
    debugPrintf("Broadcasting FindGame message\n");
}

void CWOXINetwork::joinLocalSession(const SLocalSessionInfo& info)
{
    CNetHost host;
    host.address = info.address;
    localHost = addHost(host);
    CPacket_JoinLocalSession join;
    join.sendTo(&hosts[localHost]);
    state = eNetJoining;
}
