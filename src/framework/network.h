// The session layer of local multiplayer: the network object with its table
// of hosts and player ids, and the list of sessions found on the local
// network. On this console the transport is empty (framework/woxinetwork.h):
// the machine is always the session master and no packet reaches a peer,
// but the layer starts, registers its packet types, keeps its host table
// and answers the game's calls.
#pragma once

#include "console/types.h"
#include "core/text/woxstring.h"

class CSockAddr;

class CNetHost {
public:
    CNetHost() : address(0), playerId(-1) {}
    virtual ~CNetHost() {}
    virtual FastString getDisplayname() const;

    u32 address;    // not set by this layer
    s32 playerId;   // -1 until assigned
};

// One session found by a search: 256 bytes that describe it, then the
// answering host's address.
struct SLocalSessionInfo {
    u8 description[256];
    u32 address;
};

class CLocalSessionList {
public:
    enum { kMaxSessions = 8 };

    CLocalSessionList() : count(0) {}
    // Copies the entry in; its index, or -1 when 8 are stored.
    int addSession(const SLocalSessionInfo& info);
    void clear() { count = 0; }

    s32 count;
    SLocalSessionInfo sessions[kMaxSessions];
    u8 nonce[8];   // identifies this machine's current search
};

extern CLocalSessionList theSessionList;
extern CLocalSessionList* gSessionList;

// Session states.
enum ENetSessionState {
    eNetIdle = 0,
    eNetSearching = 1,
    eNetJoining = 4,
    eNetSessionBegun = 5,
    eNetSessionCreated = 6,
    eNetGameBegun = 9,
};

class CNetwork {
public:
    enum { kMaxHosts = 16 };

    CNetwork();
    virtual ~CNetwork() {}
    // Registers the packet types, makes the application id from the build
    // and appends the local host; answers its index.
    virtual int init();
    virtual void kill() {}
    virtual void poll() = 0;
    virtual int send(const void* data, int size, const CSockAddr* to) = 0;
    virtual int recv(void* data, int size, CSockAddr* from) = 0;
    virtual void createLocalSession() = 0;
    virtual void findLocalSessions() = 0;
    virtual void joinLocalSession(const SLocalSessionInfo& info) = 0;
    virtual void killConnections() = 0;
    virtual bool beginSession() = 0;
    virtual bool readyToBeginSession() = 0;
    virtual bool gameReady() = 0;
    virtual bool beginGame() = 0;

    // Appends a host (a 17th is fatal); one without a player id gets the
    // next. Answers its index.
    int addHost(const CNetHost& host);
    // True when this machine created the session, or when no multiplayer
    // game runs (always, here).
    bool isSessionMaster() const;

    s32 hostCount;
    CNetHost hosts[kMaxHosts];
    s32 localHost;   // index of this machine in hosts; -1 while searching
    s32 state;       // ENetSessionState
    s32 sessionPlayerIds[kMaxHosts];

    static s32 nextPlayerId;   // the next player id to hand out; 1 at program start
};

extern CNetwork* gNetwork;
extern s32 gNetApplicationId;   // -1 until init
extern bool gMultiplayer;       // never set on this console
