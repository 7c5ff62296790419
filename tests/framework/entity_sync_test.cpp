/*
 * Checks both directions of entity property replication on a test class whose properties differ in
 * how they are sent and received. Going out, sync() picks the properties that are due and hands
 * their values to recordSend(), which logs them in gSent. Coming in, a packet finds its entity by
 * slot and serial, and the value ends in a history, a remote call or a receive function. The stub
 * functions work through globals that PropertySync resets before each test. The numbers used
 * throughout are property indices, fixed by the order of registration in initClass().
 */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "core/math/vector.h"
#include "framework/entity.h"
#include "framework/entity_packet.h"

namespace {

// A remote call that counts its executions and keeps a copy of the arguments, so that a test can
// look at them after receive() has returned.
class CCountingCall : public CRPC {
public:
    void unpack_exec_local(void* arguments) override
    {
        runs++;
        memcpy(&received, arguments, sizeof received);
    }
    s32 arguments[2] = { 11, 22 };   // the block that is sent
    int runs = 0;
    s32 received[2] = { 0, 0 };
};

// Holds a copy of the bytes and not the pointer, so the record shows the value as it was at the
// moment of sending, whatever the entity does later.
struct SSent {
    int index;
    std::vector<u8> bytes;
};

std::vector<SSent> gSent;
bool gReckonAnswer;

// Takes the place of the real send. The size is asked of the property because the value may be a
// plain member or, for the remote call, its argument block of 8 bytes.
void* recordSend(const CEntity*, const CEntityProperty* p, const void* value)
{
    int size = getNetworkValueSize(*p);
    gSent.push_back({ p->index, std::vector<u8>((const u8*)value, (const u8*)value + size) });
    return nullptr;
}

// Decides for property 7 alone: true has it sent without a dirty bit, false holds it back even
// with one.
bool reckon(const CEntity*, const CEntityProperty*, float)
{
    return gReckonAnswer;
}

int gConsumed;
// Property 8 has no history, so this count is the trace that a received value leaves.
int consume(CEntity*, const CEntityProperty*, const void*)
{
    gConsumed++;
    return 1;
}

// The number beside each member is its property index. It has to match the order of the calls in
// initClass(), since the tests address properties by number only.
class CNetTester : public CEntity {
public:
    const CEntityClassType* getClassType() const override { return &classType; }
    static void initClass();
    static CEntityClassType classType;

    int hp = 0;                         // 0
    CVector pos{ 0, 0, 0 };             // 1
    bool flag = false;                  // 2
    float score = 0.0f;                 // 3
    int quiet = 0;                      // 4: not sent by sync
    CCountingCall call;                 // 5
    int plain = 0;                      // 6: not network data
    int reckoned = 0;                   // 7
    int eaten = 0;                      // 8: its receive function consumes
    // Only properties registered with the offset of one of these keep a history; the others pass 0
    // instead.
    CNetworkHistoryOf<int> hpHistory;
    CNetworkHistoryOf<CVector> posHistory;
    CNetworkHistoryOf<float> scoreHistory;
    CNetworkHistoryOf<int> reckonedHistory;
};

CEntityClassType CNetTester::classType("CNetTester", nullptr, nullptr, 1, &CEntity::classType,
                                       sizeof(CNetTester));

#define OFFSET(member) ENTITY_MEMBER_OFFSET(CNetTester, member)

// Registers one property as network data with recordSend() as its send function. It returns the
// property so that a caller can chain a further setting, as "quiet", "reckoned" and "eaten" do.
CEntityProperty* networkProperty(CEntityProperty::EDataType type, const char* name, uintptr_t offset, int size,
                                 uintptr_t history)
{
    CEntityProperty* p = CNetTester::classType.add(type, "", name, offset, true, size);
    p->addNetworkData((unsigned)history);
    p->setNetSendFunction(recordSend);
    return p;
}

void CNetTester::initClass()
{
    // The class type is static and several tests call this function. A second pass would append
    // every property again, and the loops and indices in the tests would no longer fit.
    if (classType.getPropertyCount())
        return;
    // Inherited properties come first. The tests count "hp" as 0, so a property added to the
    // parent class would shift every index used here.
    classType.inheritParentProperties();
    networkProperty(CEntityProperty::eInt, "hp", OFFSET(hp), 4, OFFSET(hpHistory));
    networkProperty(CEntityProperty::eCVector, "pos", OFFSET(pos), 12, OFFSET(posHistory));
    networkProperty(CEntityProperty::eBool, "flag", OFFSET(flag), 1, 0);
    networkProperty(CEntityProperty::eFloat, "score", OFFSET(score), 4, OFFSET(scoreHistory));
    networkProperty(CEntityProperty::eInt, "quiet", OFFSET(quiet), 4, 0)->setFlag(CEntityProperty::eNoAutoSync, true);
    // The size is that of the two argument words, not of the call object.
    networkProperty(CEntityProperty::eRPC, "call", OFFSET(call), 8, 0);
    classType.add(CEntityProperty::eInt, "", "plain", OFFSET(plain), true, 4);
    networkProperty(CEntityProperty::eInt, "reckoned", OFFSET(reckoned), 4, OFFSET(reckonedHistory))
        ->setNetReckoningFunction(reckon);
    networkProperty(CEntityProperty::eInt, "eaten", OFFSET(eaten), 4, 0)->setNetReceiveFunction(consume);
}
#undef OFFSET

class PropertySync : public testing::Test {
protected:
    void SetUp() override
    {
        CNetTester::initClass();
        gSent.clear();
        gReckonAnswer = false;
        gConsumed = 0;
    }
    CNetTester entity;
};

std::vector<int> sentIndices()
{
    std::vector<int> out;
    for (const SSent& s : gSent)
        out.push_back(s.index);
    return out;
}

// Each case sets dirty bits, runs one sync and checks what was sent and which bits remain. A sent
// property loses its bit and one held back keeps it, so the change is not forgotten. In the last
// case the role is 1: nothing goes out, not even property 7, although the reckoning function says
// yes.
TEST_F(PropertySync, SendsWhatIsDue)
{
    struct SCase {
        std::vector<int> dirty;
        bool reckonAnswer;
        int role;
        std::vector<int> sent;
        std::vector<int> stillDirty;
    } const kCases[] = {
        { {}, false, 0, {}, {} },
        { { 3 }, false, 0, { 3 }, {} },
        { { 0, 1, 2 }, false, 0, { 0, 1, 2 }, {} },
        { { 4 }, false, 0, {}, { 4 } },            // excluded from sync
        { { 6 }, false, 0, {}, { 6 } },            // not network data
        { { 7 }, false, 0, {}, { 7 } },            // the reckoning function decides, not the bit
        { {}, true, 0, { 7 }, {} },
        { { 5 }, false, 0, { 5 }, {} },
        { { 0, 3 }, true, 1, {}, { 0, 3 } },       // a replica never sends
    };
    for (const SCase& c : kCases) {
        // A new entity for each case, so that no dirty bits carry over. The log is global and has
        // to be cleared by hand.
        CNetTester e;
        e.setNetworkRole(c.role);
        for (int i : c.dirty)
            e.setPropertyDirty(i, true);
        gSent.clear();
        gReckonAnswer = c.reckonAnswer;
        e.sync(1.0f / 30.0f);
        EXPECT_EQ(sentIndices(), c.sent);
        // Looks at all properties, not just those of the case, so a bit set or cleared by mistake
        // elsewhere is noticed too.
        for (int i = 0; i < CNetTester::classType.getPropertyCount(); i++) {
            bool expected = false;
            for (int d : c.stillDirty)
                expected |= d == i;
            EXPECT_EQ(e.isPropertyDirty(i), expected) << "property " << i;
        }
    }
}

TEST_F(PropertySync, SentValuesEnterTheHistory)
{
    entity.score = 1.5f;
    entity.setPropertyDirty(3, true);
    entity.sync(0.0f);
    ASSERT_EQ(gSent.size(), 1u);
    float sent;
    memcpy(&sent, gSent[0].bytes.data(), 4);
    EXPECT_EQ(sent, 1.5f);
    // The history starts at index 0 and steps forward before it stores, so the first sent value
    // lands in entry 1.
    EXPECT_EQ(entity.scoreHistory.currentIndex, 1);
    EXPECT_EQ(entity.scoreHistory.entries[1], 1.5f);

    // The remote call sends its argument block and keeps no history.
    entity.setPropertyDirty(5, true);
    // The log is not cleared in between. A size of 2 afterwards also shows that the score, whose
    // bit the first sync cleared, was not sent again.
    entity.sync(0.0f);
    ASSERT_EQ(gSent.size(), 2u);
    EXPECT_EQ(gSent[1].bytes.size(), 8u);
    s32 block[2];
    memcpy(block, gSent[1].bytes.data(), 8);
    EXPECT_EQ(block[0], 11);
    EXPECT_EQ(block[1], 22);
}

TEST_F(PropertySync, PrimingFillsEveryHistoryEntry)
{
    entity.hp = 9;
    entity.pos = CVector(1, 2, 3);
    // Copies the present values into all entries, so hp and pos must be set before the call.
    // Nothing is sent by it.
    entity.initNetworkHistory();
    for (int i = 0; i < CNetworkHistory::kEntries; i++) {
        EXPECT_EQ(entity.hpHistory.entries[i], 9);
        EXPECT_EQ(entity.posHistory.entries[i].y, 2.0f);
    }
    EXPECT_TRUE(gSent.empty());
}

TEST_F(PropertySync, ReceivedValuesReachTheAddressedEntity)
{
    CPacket_CEntityProperty packet;
    packet.slot = entity.getSlot();
    packet.serial = entity.getSerial();

    packet.propertyIndex = 0;
    const int hp = 77;
    memcpy(packet.value, &hp, 4);
    packet.receive();
    // A received value goes into the history, at the next index. The test makes no statement about
    // entity.hp itself.
    EXPECT_EQ(entity.hpHistory.currentIndex, 1);
    EXPECT_EQ(entity.hpHistory.entries[1], 77);

    packet.propertyIndex = 5;
    const s32 block[2] = { 5, 6 };
    memcpy(packet.value, block, 8);
    packet.receive();
    EXPECT_EQ(entity.call.runs, 1);
    EXPECT_EQ(entity.call.received[1], 6);

    packet.propertyIndex = 8;
    // The value still holds the bytes of the previous packet, which does not matter, since
    // consume() only counts.
    packet.receive();
    EXPECT_EQ(gConsumed, 1);

    // A stale address is ignored.
    packet.propertyIndex = 0;
    // The slot is still right and only the serial differs, as for a packet meant for an earlier
    // entity in the same slot. The history index must stay at the 1 reached above.
    packet.serial = (u16)(entity.getSerial() + 1);
    packet.receive();
    EXPECT_EQ(entity.hpHistory.currentIndex, 1);
}

TEST_F(PropertySync, ByteOrderOfAPeer)
{
    CPacket_CEntityProperty packet;
    // Swaps the two bytes by hand, so that 0x0012 becomes 0x1200 and swapEndian() has to bring the
    // real number back. The cast drops the bits shifted beyond 16.
    packet.slot = (u16)((entity.getSlot() >> 8) | (entity.getSlot() << 8));
    packet.serial = (u16)((entity.getSerial() >> 8) | (entity.getSerial() << 8));
    packet.propertyIndex = 0x0100;   // property 1, the vector
    const u8 floats[12] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    memcpy(packet.value, floats, 12);
    packet.swapEndian();
    EXPECT_EQ(packet.slot, entity.getSlot());
    EXPECT_EQ(packet.serial, entity.getSerial());
    EXPECT_EQ(packet.propertyIndex, 1);
    // The vector is turned around as three words of four bytes, 1 2 3 4 becoming 4 3 2 1, and not
    // as one run of twelve, which would also exchange x and z.
    const u8 expected[12] = { 4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9 };
    EXPECT_EQ(memcmp(packet.value, expected, 12), 0);

    EXPECT_STREQ(packet.getClassName(), "CPacket_CEntityProperty");
    packet.setPayloadSize(18);
    EXPECT_EQ(packet.getPayloadSize(), 18u);
}

TEST(PropertySyncDeathTest, ABadPropertyIndexIsFatal)
{
    CNetTester::initClass();
    // The statement runs in a child process, so it builds its own entity and packet. Their address
    // is valid, which leaves the index as the one thing wrong: the class has properties 0 to 8.
    EXPECT_DEATH(
        {
            CNetTester entity;
            CPacket_CEntityProperty packet;
            packet.slot = entity.getSlot();
            packet.serial = entity.getSerial();
            packet.propertyIndex = 20;
            packet.receive();
        },
        "CNetTester Property Index 20 Out of Bounds");
}

} // namespace
