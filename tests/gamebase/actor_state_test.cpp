/*
 * Saves actors into a record of 128 bytes and loads them back, makes actors from a class name, and
 * follows warps and replicated placements down to setPos. The record tests go through save and
 * load of ActorState, which put the actor's own calls on memory streams, so that a test can edit
 * or cut the bytes in between. Links to other actors are kept in the record by name, so an actor
 * named there has to exist when the record is loaded. The warp test raises the global host count
 * for a while and puts it back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "framework/network.h"
#include "support/actor_support.h"
#include "support/test_support.h"

namespace {

// Counts its moves, to see which warps reach setPos.
class CCountingActor : public CLevelActor {
public:
    void setPos(const CVector* p, const CMatrix* m) override
    {
        calls++;
        lastHadPos = p != nullptr;
        lastHadMat = m != nullptr;
        CLevelActor::setPos(p, m);
    }
    int calls = 0;
    bool lastHadPos = false;
    bool lastHadMat = false;
};

class ActorState : public ActorTest {
protected:
    static std::string save(CActorBase* a)
    {
        COutStreamMemory out;
        a->saveState(out);
        // The record holds zero bytes, so the string is built with an explicit length; it is a
        // copy that outlives the stream.
        return std::string((const char*)out.getBuffer(), out.getSize());
    }
    static bool load(CActorBase* a, const std::string& bytes, String& error)
    {
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        return a->loadState(in, error);
    }
};

TEST_F(ActorState, AnActorAloneSavesEmptyNames)
{
    CLevelActor* a = make("alone");
    const CVector p(1, 2, 3);
    a->setPos(&p, nullptr);
    const std::string bytes = save(a);
    // 4 bytes of status, 12 of position, 12 of orientation, three names of 32 bytes and 4 of rest
    // part: 4 + 24 + 96 + 4 = 128.
    ASSERT_EQ(bytes.size(), 128u);
    EXPECT_EQ(a->getSaveStateSize(), 128);
    u32 status;
    memcpy(&status, bytes.data(), 4);
    EXPECT_EQ(status, (u32)kActorStatusEnabled);
    float x;
    memcpy(&x, bytes.data() + 4, 4);
    EXPECT_EQ(x, 1.0f);
    // The three name fields are zero over their full width, not just at their first byte, so equal
    // states give equal bytes.
    EXPECT_EQ(bytes.substr(28, 96), std::string(96, '\0'));
    s32 part;
    memcpy(&part, bytes.data() + 124, 4);
    // -1 marks an actor that rests on nothing; 0 is a part that can be rested on.
    EXPECT_EQ(part, -1);
}

TEST_F(ActorState, LinksRoundTripByName)
{
    CTaggedActor* parent = make<CTaggedActor>("Parent");
    CLevelActor* host = make("Host");
    CLevelActor* a = make("Saved");
    CLevelActor* b = make("Loaded");
    parent->attachActorToTag(a, "hand", true);
    const CEulerAngles angles(0.1f, 0.2f, 0.3f);
    const CVector p(4, 5, 6);
    b->restOnActor(host, 7);
    b->setPosEulerAngles(&p, &angles);
    b->createStatus = kActorStatusDisabled;
    // A record with the parent and tag of one actor and the host of another.
    std::string bytes = save(a);
    const std::string rest = save(b);
    // Bytes 0 to 27 bring the disabled status, position and orientation of b. The parent and tag
    // names of a, at 28 to 91, stay, and bytes 92 to 127 bring the host name and rest part of b.
    bytes.replace(0, 28, rest.substr(0, 28));
    bytes.replace(92, 36, rest.substr(92, 36));

    CLevelActor* c = make("Fresh");
    DynamicString error;
    ASSERT_TRUE(load(c, bytes, error)) << (const char*)error;
    EXPECT_FALSE(c->isEnabled());
    EXPECT_EQ(c->getAttachParent(), parent);
    EXPECT_STREQ(c->getAttachTag(), "hand");
    EXPECT_EQ(c->getRestHost(), nullptr) << "an attached actor does not rest";
    // The record says (4, 5, 6), so a position of zero shows that attaching has the last word over
    // the saved placement.
    EXPECT_EQ(c->getPos(), CVector(0, 0, 0)) << "warped onto the parent's tag";

    // Onto an actor that is already attached and already rests, the saved
    // links are ignored.
    CLevelActor* d = make("Busy");
    CLevelActor* other = make("Other");
    other->attachActor(d);
    ASSERT_TRUE(load(d, bytes, error));
    EXPECT_EQ(d->getAttachParent(), other);

    CLevelActor* e = make("Rests");
    e->restOnActor(other, 1);
    // (Enabled: a disabled record would end the resting as it disables.)
    std::string hostOnly = rest;
    const u32 enabled = kActorStatusEnabled;
    memcpy(&hostOnly[0], &enabled, 4);
    ASSERT_TRUE(load(e, hostOnly, error));
    EXPECT_EQ(e->getRestHost(), other);
    // The counterpart to the busy actors: with no links of its own, it takes the host, the part
    // and the position from the same record.
    CLevelActor* f = make("Free");
    ASSERT_TRUE(load(f, hostOnly, error));
    EXPECT_EQ(f->getRestHost(), host);
    EXPECT_EQ(f->restPart, 7);
    EXPECT_EQ(f->getPos(), p);
}

// Loading applies the fields as it reads them and does not roll back: a record cut inside a field
// fails with that field's name, and what came before the cut stays in force.
TEST_F(ActorState, ShortRecordsFailAtTheirField)
{
    CLevelActor* source = make("Source");
    CLevelActor* parent = make("P");
    parent->attachActor(source);
    const std::string full = save(source);
    struct SCase {
        size_t length;
        const char* message;
        // The status word needs its 4 bytes: lengths 0 and 3 leave the actor as it was, while 10
        // already enables it.
        bool enabledApplied;
    } const kCases[] = {
        { 0, "CActorBase::loadState - error reading ct", false },
        { 3, "CActorBase::loadState - error reading ct", false },
        { 10, "CActorBase::loadState - error reading p", true },
        { 20, "CActorBase::loadState - error reading o", true },
        { 40, "CActorBase::loadState - error reading attachParentName", true },
        { 70, "CActorBase::loadState - error reading attachedToTagName", true },
        { 100, "CActorBase::loadState - error reading restingOnActorName", true },
        { 126, "CActorBase::loadState - error reading restPart", true },
    };
    for (const SCase& c : kCases) {
        CLevelActor* a = make("Target");
        // The source was saved enabled, so the target starts disabled to make the applied status
        // visible.
        a->createStatus = kActorStatusDisabled;
        DynamicString error;
        EXPECT_FALSE(load(a, full.substr(0, c.length), error)) << c.length;
        EXPECT_STREQ(error, c.message) << c.length;
        EXPECT_EQ(a->isEnabled(), c.enabledApplied) << c.length;
        // The parent is attached once its name and the tag name are both read, which takes 28 + 32
        // + 32 = 92 bytes: a cut at 70 leaves no parent, one at 100 has it.
        EXPECT_EQ(a->getAttachParent(), c.length >= 92 ? parent : nullptr) << c.length;
        a->deleteThis();
    }
}

TEST_F(ActorState, AnyOtherStateWordDisables)
{
    CLevelActor* a = make("a");
    std::string bytes = save(a);
    const u32 odd = 0x12345678;
    memcpy(&bytes[0], &odd, 4);
    DynamicString error;
    ASSERT_TRUE(load(a, bytes, error));
    // The word read is not stored as it came: whatever differs from the enabled value becomes the
    // disabled one.
    EXPECT_EQ(a->createStatus, (u32)kActorStatusDisabled);
}

TEST_F(ActorState, ANameWithoutItsTerminatorIsCut)
{
    CLevelActor* a = make("a");
    // 31 letters are the longest name that fits a field of 32 bytes with its terminator, so the
    // cut name finds this actor.
    make(std::string(31, 'h').c_str());
    std::string bytes = save(a);
    memset(&bytes[92], 'h', 32);   // no terminator in the field
    DynamicString error;
    ASSERT_TRUE(load(a, bytes, error));
    ASSERT_NE(a->getRestHost(), nullptr);
    EXPECT_EQ(std::string(a->getRestHost()->getName()), std::string(31, 'h'));
}

TEST_F(ActorState, MissingActorsAreFatal)
{
    // The block runs in a child process, so its actors do not exist in this one and the next block
    // can use the name "a" again. The link is undone and the target deleted after saving, which
    // leaves the record naming an actor that is gone.
    EXPECT_DEATH(
        {
            CLevelActor* a = make("a");
            CLevelActor* p = make("Gone");
            p->attachActor(a);
            const std::string bytes = save(a);
            a->detachMe();
            p->deleteThis();
            DynamicString error;
            load(a, bytes, error);
        },
        "Unable to find actor Gone to attach to actor a");
    EXPECT_DEATH(
        {
            CLevelActor* a = make("a");
            CLevelActor* h = make("Away");
            a->restOnActor(h, 0);
            const std::string bytes = save(a);
            a->stopRestingOnActor();
            h->deleteThis();
            DynamicString error;
            load(a, bytes, error);
        },
        "Unable to find actor Away to rest actor a on");
}

TEST_F(ActorState, CreationByClassName)
{
    // Four ways to fail: an abstract class, an unknown one, one that is not an actor, and an actor
    // whose setup fails after it was made.
    const std::string report = captureReport([&] {
        EXPECT_EQ(createActorOfType("CActorBase", CVector(0, 0, 0)), nullptr);
        EXPECT_EQ(createActorOfType("CNoSuchClass", CVector(0, 0, 0)), nullptr);
        EXPECT_EQ(createActorOfType("CPlainEntity", CVector(0, 0, 0)), nullptr);
        EXPECT_EQ(createActorOfType("CFailingActor", CVector(0, 0, 0)), nullptr);
    });
    EXPECT_NE(report.find("Can't create instance of abstract type CActorBase"), std::string::npos) << report;
    EXPECT_NE(report.find("Can't create entity of unknown class type: CNoSuchClass"), std::string::npos);
    EXPECT_NE(report.find("Can't create actor of class type CPlainEntity: it is not an actor"), std::string::npos);
    EXPECT_NE(report.find("Can't setup actor.  no model"), std::string::npos);
    EXPECT_EQ(game->getFirstActor(), nullptr) << "the half-made actor is gone";

    CActor* made = nullptr;
    const std::string created = captureReport([&] { made = createActorOfType("CLevelActor", CVector(1, 2, 3)); });
    ASSERT_NE(made, nullptr);
    // The name is the class name without its leading C, followed by a number.
    EXPECT_STREQ(made->getName(), "LevelActor0");
    EXPECT_EQ(made->getPos(), CVector(1, 2, 3));
    EXPECT_EQ(made->getOrient().heading, 0.0f);
    EXPECT_TRUE(made->isEnabled());
    EXPECT_EQ(made->setupState, CActorBase::eSetUp);
    EXPECT_EQ(game->findActorByName("LevelActor0"), made);
    EXPECT_NE(created.find("Created actor 'LevelActor0' of class 'CLevelActor"), std::string::npos) << created;

    char errorText[kCreateActorErrorSize];
    // This overload stops after construction. The actor is in no list, so the caller owns it and
    // deletes it directly.
    CActor* bare = createActorOfType("CLevelActor", errorText);
    ASSERT_NE(bare, nullptr);
    EXPECT_STREQ(errorText, "");
    EXPECT_STREQ(bare->getName(), "") << "neither named, listed nor set up";
    EXPECT_EQ(bare->getLink(), nullptr);
    EXPECT_EQ(bare->setupState, CActorBase::eNotSetUp);
    delete bare;
    const std::string longName(2000, 'Q');
    EXPECT_EQ(createActorOfType(longName.c_str(), errorText), nullptr);
    EXPECT_EQ(strlen(errorText), (size_t)kCreateActorErrorSize - 1) << "the registry's text is cut to the buffer";
}

TEST_F(ActorState, WarpsAreReplicatedOnlyAmongSeveralHosts)
{
    CCountingActor* a = make<CCountingActor>("a");
    const int warpIndex = CActorBase::CRPC_warpTo::propertyIndex;
    // A marker value: if the warp were recorded, its x of 1 would replace it.
    a->warpRPC.arguments[0] = 99.0f;
    ASSERT_LE(gNetwork->hostCount, 1);
    a->warpTo(CVector(1, 2, 3), a->getDirMat());
    EXPECT_FALSE(a->isPropertyDirty(warpIndex));
    EXPECT_EQ(a->warpRPC.arguments[0], 99.0f) << "the record keeps what it held";

    const int savedHosts = gNetwork->hostCount;
    // Up to the restore there are EXPECTs but no ASSERTs, so a failed check cannot return early
    // and leave the count at 2 for later tests.
    gNetwork->hostCount = 2;
    CMatrix turned;
    turned.genMatrix(CEulerAngles(0, 1.0f, 0));
    a->warpTo(CVector(4, 5, 6), turned);
    EXPECT_TRUE(a->isPropertyDirty(warpIndex));
    EXPECT_EQ(a->warpRPC.arguments[0], 4.0f);
    // The arguments are three floats of position and then the matrix, so element 2 of the matrix
    // is argument 5.
    EXPECT_EQ(a->warpRPC.arguments[3 + 2], turned.m[2]);

    // A received warp with the same position and another matrix moves by
    // the matrix alone and is not recorded again.
    a->setPropertyDirty(warpIndex, false);
    float block[12] = { 4, 5, 6 };
    CMatrix back;
    back.identity();
    memcpy(&block[3], back.m, sizeof back.m);
    a->calls = 0;
    // The host count is still 2, so the property stays unmarked because the warp was received, not
    // for want of other hosts.
    a->warpRPC.unpack_exec_local(block);
    gNetwork->hostCount = savedHosts;
    EXPECT_EQ(a->calls, 1);
    EXPECT_FALSE(a->lastHadPos);
    EXPECT_TRUE(a->lastHadMat);
    EXPECT_TRUE(a->getDirMat() == back);
    EXPECT_FALSE(a->isPropertyDirty(warpIndex));
    // Each lock taken while the received warp ran has been released; one left over would show here
    // as a count above zero.
    EXPECT_EQ(CReplicationLock::lockCount, 0);
}

TEST_F(ActorState, ReplicasTakeTheNewestPlacement)
{
    CCountingActor* a = make<CCountingActor>("replica");
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(a->setupGracefully(error, warnings));
    const CVector newest(7, 8, 9);
    a->posHistory.push(&newest, sizeof newest);
    const CEulerAngles angles(0, 0.5f, 0);
    a->orientHistory.push(&angles, sizeof angles);
    a->processInterpolation(0.1f);
    EXPECT_EQ(a->getPos(), newest);
    EXPECT_EQ(a->getOrient().heading, 0.5f);

    // The send and reckoning functions keep the seconds since the last send.
    const CEntityProperty* pos = CLevelActor::classType.getPropertyByIndex(CActorBase::CNetVar_pos::propertyIndex);
    EXPECT_TRUE(pos->reckon(a, pos, 0.25f));
    EXPECT_TRUE(pos->reckon(a, pos, 0.25f));
    // 0.25 + 0.25 is exact in binary floating point, so plain equality will do.
    EXPECT_EQ(a->posHistory.secondsSinceSend, 0.5f);
    pos->send(a, pos, &newest);
    EXPECT_EQ(a->posHistory.secondsSinceSend, 0.0f);

    // A class without network properties interpolates nothing.
    class CUnlisted : public CCountingActor {
    public:
        // Without this override the object would answer with an inherited class type, and the test
        // would not see a class that lists no network properties.
        const CEntityClassType* getClassType() const override { return &type; }
        CEntityClassType type{ "CUnlisted", nullptr, nullptr, 1, &CActor::classType, sizeof(CUnlisted) };
    } unlisted;
    unlisted.processInterpolation(0.1f);
    EXPECT_EQ(unlisted.calls, 0);
}

} // namespace
