/*
 * Checks a network object that counts as session master in every state and whose session steps
 * succeed without a peer. init() registers the packet types and adds the local host, and the
 * session calls set a state and the local host's index. Packets are given to receive() directly
 * and act on whatever gNetwork points at, or on gSessionList for found sessions. Each test
 * therefore has to have its own object installed as gNetwork before it receives anything.
 */
#include "framework/woxinetwork.h"

#include <gtest/gtest.h>

#include <string.h>

#include "core/math/mathutil.h"
#include "framework/entity.h"
#include "framework/net_packet.h"
#include "support/test_support.h"

namespace {

// A fresh network object as gNetwork, with player ids counted from 1.
class Network : public testing::Test {
protected:
    void SetUp() override
    {
        saved = gNetwork;
        gNetwork = &net;
        // The counter belongs to the class and not to the object, so a new network object alone
        // would go on from the ids of earlier tests.
        CNetwork::nextPlayerId = 1;
        gMultiplayer = false;
        typesSaved = gPacketTypeCount;
    }
    void TearDown() override
    {
        gNetwork = saved;
        // Each init registers the packet types again: the table is let go
        // back, so that no number of tests fills it.
        gPacketTypeCount = typesSaved;
    }

    CWOXINetwork net;
    CNetwork* saved = nullptr;
    int typesSaved = 0;
};

TEST_F(Network, InitRegistersThePacketTypesAndTheLocalHost)
{
    // The table is shared by all tests and may already hold types, so everything here is counted
    // from its present size.
    const int typesBefore = gPacketTypeCount;
    EXPECT_EQ(net.init(), 0);
    ASSERT_EQ(gPacketTypeCount, typesBefore + 8);
    const char* const kNames[] = {
        "CPacket_FindLocalSession", "CPacket_LocalSessionFound", "CPacket_JoinLocalSession",
        "CPacket_LocalSessionAddPlayer", "CPacket_LocalSessionRemovePlayer", "CPacket_BeginSession",
        "CPacket_ReadyToBegin", "CPacket_BeginGame",
    };
    for (int i = 0; i < 8; i++)
        EXPECT_STREQ(gPacketTypeList[typesBefore + i]->name, kNames[i]);
    EXPECT_NE(gNetApplicationId, -1);
    EXPECT_EQ(net.hostCount, 1);
    EXPECT_EQ(net.hosts[0].playerId, 1);
    CNetHost unassigned;
    EXPECT_EQ(net.addHost(unassigned), 1);
    EXPECT_EQ(net.hosts[1].playerId, 2);
    // A host that brings its own id keeps it and uses up no number: after ids 1 and 2 the counter
    // stands at 3 and stays there.
    CNetHost assigned;
    assigned.playerId = 40;
    net.addHost(assigned);
    EXPECT_EQ(net.hosts[2].playerId, 40);
    EXPECT_EQ(CNetwork::nextPlayerId, 3);
    EXPECT_STREQ(net.hosts[0].getDisplayname(), "NetHost");
}

TEST_F(Network, AlwaysTheSessionMaster)
{
    struct SCase {
        void (*step)(CWOXINetwork&);
        // A localHost of -1 means that no host was added. Creating and joining a session add the
        // local host as entry 0 without init(), while searching does not.
        int state;
        int localHost;
    } const kCases[] = {
        { [](CWOXINetwork&) {}, eNetIdle, -1 },
        { [](CWOXINetwork& n) { n.createLocalSession(); }, eNetSessionCreated, 0 },
        { [](CWOXINetwork& n) { n.findLocalSessions(); }, eNetSearching, -1 },
        { [](CWOXINetwork& n) { n.joinLocalSession(SLocalSessionInfo{ {}, 0x7F000001 }); }, eNetJoining, 0 },
    };
    for (const SCase& c : kCases) {
        CWOXINetwork n;
        gNetwork = &n;
        captureReport([&] { c.step(n); });
        EXPECT_EQ(n.state, c.state);
        EXPECT_EQ(n.localHost, c.localHost);
        EXPECT_TRUE(n.isSessionMaster());
        EXPECT_TRUE(n.beginSession() && n.readyToBeginSession() && n.gameReady() && n.beginGame());
        EXPECT_EQ(n.send("x", 1, nullptr), 0);
        EXPECT_EQ(n.recv(nullptr, 0, nullptr), 0);
    }
    // The last object of the loop no longer exists, so the pointer must not be left on it.
    gNetwork = &net;
}

TEST_F(Network, TheGameLoopStopEmptiesTheHostTable)
{
    net.init();
    net.killConnections();
    EXPECT_EQ(net.hostCount, 0);
}

TEST_F(Network, FindingSessionsStepsTheRandomStateEightTimes)
{
    // A known starting state lets the test repeat the generator and predict the nonce. From 12345
    // the first step gives 3554416254: its low byte, 126, is the first nonce byte, and cutting it
    // to 31 bits leaves 1406932606 as the next state.
    gRandomNumber = 12345;
    u32 r = gRandomNumber;
    u8 nonce[8];
    for (u8& b : nonce) {
        r = r * 1103515245u + 12345u;
        b = (u8)r;
        r &= 0x7FFFFFFFu;
    }
    std::string report = captureReport([&] { net.findLocalSessions(); });
    EXPECT_EQ(report, "Broadcasting FindGame message\n");
    EXPECT_EQ(gRandomNumber, r);
    EXPECT_EQ(memcmp(gSessionList->nonce, nonce, 8), 0);
    EXPECT_EQ(gSessionList->count, 0);

    // A found-session answer counts only when it carries this search's nonce.
    CPacket_LocalSessionFound answer;
    memcpy(answer.nonce, nonce, 8);
    answer.senderAddress = 0x0A000002;
    answer.receive();
    // One changed bit is enough for the second answer to be ignored, so the count stays at 1.
    answer.nonce[0] ^= 1;
    answer.receive();
    ASSERT_EQ(gSessionList->count, 1);
    EXPECT_EQ(gSessionList->sessions[0].address, 0x0A000002u);
}

TEST_F(Network, AtMostEightFoundSessions)
{
    CLocalSessionList list;
    // The same record is added each time: equal sessions are not merged, and each takes an entry
    // of its own. When the list is full the result is -1 and the count stays as it is.
    SLocalSessionInfo info{};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(list.addSession(info), i);
    EXPECT_EQ(list.addSession(info), -1);
    EXPECT_EQ(list.count, 8);
}

TEST_F(Network, Receptions)
{
    net.init();   // the local host, player 1
    CPacket_JoinLocalSession join;
    join.senderAddress = 0x0A000003;
    join.receive();   // the master adds the joining host
    ASSERT_EQ(net.hostCount, 2);
    EXPECT_EQ(net.hosts[1].address, 0x0A000003u);
    EXPECT_EQ(net.hosts[1].playerId, 2);

    CPacket_LocalSessionAddPlayer add;
    add.playerId = 9;
    add.receive();   // with hosts present: the first host takes the id
    EXPECT_EQ(net.hosts[0].playerId, 9);

    // Created without init(), so it has no hosts at all, which is what the second half of this
    // check needs.
    CWOXINetwork empty;
    gNetwork = &empty;
    add.receive();   // with none: a host with the id
    EXPECT_EQ(empty.hostCount, 1);
    EXPECT_EQ(empty.hosts[0].playerId, 9);
    gNetwork = &net;

    // A master never takes a begin-session; states 7 and 8 begin the game.
    net.state = eNetJoining;
    CPacket_BeginSession begin;
    begin.receive();
    EXPECT_EQ(net.state, eNetJoining);
    net.state = 8;
    CPacket_ReadyToBegin ready;
    ready.receive();
    EXPECT_EQ(net.state, eNetGameBegun);
    // Set again because the packet before has moved the state on. From the same state, BeginGame
    // leaves it where it was.
    net.state = 8;
    CPacket_BeginGame game;
    game.receive();
    EXPECT_EQ(net.state, 8);
}

TEST_F(Network, PacketHeadersComeFromTheirTypes)
{
    CPacket_BeginSession begin;
    EXPECT_EQ(begin.payloadSize, 64u);
    EXPECT_EQ(begin.value, 1);
    // The packet carries only the low 16 bits of its type's hash, hence the cast.
    EXPECT_EQ(begin.nameHash, (u16)CPacket_BeginSession::typeInfo.nameHash);
    begin.setPayloadSize(12);   // a fixed size stays
    EXPECT_EQ(begin.getPayloadSize(), 64u);
    EXPECT_STREQ(begin.getClassName(), "CPacket_BeginSession");
}

TEST(NetworkDeathTest, The17thHostIsFatal)
{
    // The table holds 16 hosts. Unlike the session list, which answers -1 when full, one host too
    // many ends the program, so the loop runs in the child process of the death test.
    EXPECT_DEATH(
        {
            CWOXINetwork n;
            for (int i = 0; i < 17; i++)
                n.addHost(CNetHost());
        },
        "Host list Full");
}

TEST(EntityInit, RegistersThePropertyPacketAndTheClass)
{
    // The class goes into the registry passed in, here one of the test's own, while the packet
    // type goes into the shared table and is therefore counted from its size before the call.
    CEntityClassTypeRegistry registry(4);
    const int before = gPacketTypeCount;
    CEntity::initClass(&registry);
    ASSERT_EQ(gPacketTypeCount, before + 1);
    EXPECT_STREQ(gPacketTypeList[before]->name, "CPacket_CEntityProperty");
    EXPECT_EQ(registry.findByClassName("CEntity"), &CEntity::classType);
}

} // namespace
