// The console's network object: the session layer over an empty transport.
// Sends and receives nothing; sessions are created, searched for and joined
// only as far as this machine's own state goes.
#pragma once

#include "framework/network.h"

class CWOXINetwork : public CNetwork {
public:
    void poll() override {}
    int send(const void*, int, const CSockAddr*) override { return 0; }
    int recv(void*, int, CSockAddr*) override { return 0; }
    void createLocalSession() override;
    // Starts a search: a new nonce from the program's random state, and a
    // broadcast that no peer hears.
    void findLocalSessions() override;
    void joinLocalSession(const SLocalSessionInfo& info) override;
    // Empties the host table (the game loop's stop calls it).
    void killConnections() override { hostCount = 0; }
    bool beginSession() override { return true; }
    bool readyToBeginSession() override { return true; }
    bool gameReady() override { return true; }
    bool beginGame() override { return true; }
};

extern CWOXINetwork theZEVINetwork;

// The socket layer: nothing to bring up or down on this console.
void initSockets();
void killSockets();
