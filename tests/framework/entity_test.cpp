/*
 * Checks how entities are named, listed and bound to script events. A handle is a slot and a
 * serial and resolves only while its entity lives, so it can outlast the entity. The game base
 * keeps its actors in a linked list, which an actor leaves when destroyed and which is taken apart
 * when the game goes first. Event commands and conditions derive their kind from the function
 * address they are given. The list tests work on a game that the fixture installs as gGameBase and
 * removes again afterwards.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/actor_base.h"
#include "framework/entity.h"
#include "framework/eventobj.h"
#include "framework/gamebase.h"

namespace {

TEST(EntityHandles, ResolveUntilTheEntityIsGone)
{
    EXPECT_EQ(CEntityHandleBase().ptr(), nullptr);
    CEntityHandleBase fromNull(nullptr);
    EXPECT_TRUE(fromNull.isNull());
    EXPECT_EQ(fromNull.ptr(), nullptr);

    auto first = std::make_unique<CEntity>();
    CEntityHandleBase h(first.get());
    // A registered entity has neither part zero. The last check of this test shows the other side:
    // serial 0 does not resolve even with a valid slot.
    EXPECT_NE(h.slot, 0);
    EXPECT_NE(h.serial, 0);
    EXPECT_EQ(h.ptr(), first.get());
    u16 slot = h.slot;

    first.reset();
    EXPECT_EQ(h.ptr(), nullptr);

    // The slot just freed is reused first, under a new serial: the old
    // handle stays stale.
    CEntity second;
    EXPECT_EQ(second.getSlot(), slot);
    EXPECT_NE(second.getSerial(), h.serial);
    EXPECT_EQ(h.ptr(), nullptr);
    EXPECT_EQ(CEntityHandleBase(&second).ptr(), &second);

    // Handles that name no registered slot.
    CEntityHandleBase forged;
    // The first number beyond the table, which ptr() has to refuse by range before it looks
    // anything up.
    forged.slot = kMaxEntitySlotEntries;
    forged.serial = 1;
    EXPECT_EQ(forged.ptr(), nullptr);
    forged.slot = second.getSlot();
    forged.serial = 0;
    EXPECT_EQ(forged.ptr(), nullptr);
}

TEST(EntityHandles, TypedHandleNamesItsActor)
{
    // Declared outside the block so that it outlives the actor and can be asked again once the
    // actor is gone.
    HActor h;
    {
        CActor actor;
        h = HActor(&actor);
        CActor* resolved = h.ptr();
        EXPECT_EQ(resolved, &actor);
    }
    EXPECT_EQ(h.ptr(), nullptr);
}

TEST(EntityHandlesDeathTest, FullTableIsFatal)
{
    // Exactly as many entities as the constant says are enough to fail, so at least one of the
    // slots is not available to them. The entities are kept in a vector because a destroyed one
    // would give its slot back.
    EXPECT_DEATH(
        {
            std::vector<std::unique_ptr<CEntity>> all;
            for (int i = 0; i < kMaxEntitySlotEntries; i++)
                all.push_back(std::make_unique<CEntity>());
        },
        "Out of handle slots - increase kMaxEntitySlotEntries");
}

// The smallest game that can be created: the tests need only the actor list of the base class, so
// the game loop does nothing.
class CTestGame : public CGameBase {
public:
    int init() override { return 1; }
    int run() override { return 0; }
    void kill() override {}
};

class ActorList : public testing::Test {
protected:
    void SetUp() override
    {
        saved = gGameBase;
        game = std::make_unique<CTestGame>();
        gGameBase = game.get();
    }
    void TearDown() override
    {
        // The game goes while gGameBase still points at it, and the former pointer is put back
        // afterwards. The actors are destroyed later, with the fixture.
        game.reset();
        gGameBase = saved;
    }
    // Creates a named actor and appends it to the list. Its position in the actors vector is its
    // order of creation, which tests use to destroy a particular one.
    CActor* make(const char* name)
    {
        actors.push_back(std::make_unique<CActor>());
        actors.back()->setName(name);
        game->addActorToList(actors.back().get());
        return actors.back().get();
    }
    // Follows the links from the first actor, so a comparison with the result checks the order as
    // well as the members.
    std::vector<const CActorBase*> listed() const
    {
        std::vector<const CActorBase*> out;
        for (CActorBase* a = game->getFirstActor(); a; a = a->getNextInList())
            out.push_back(a);
        return out;
    }

    CGameBase* saved = nullptr;
    std::vector<std::unique_ptr<CActor>> actors;   // outlive the game, which TearDown releases
    std::unique_ptr<CTestGame> game;
};

TEST_F(ActorList, FindsByNameIgnoringCase)
{
    EXPECT_EQ(game->findActorByName("Door"), nullptr);   // no level yet
    CActor* door = make("Door");
    CActor* lift = make("LIFT_02");
    EXPECT_EQ(game->findActorByName("door"), door);
    EXPECT_EQ(game->findActorByName("lift_02"), lift);
    // "Door" is only the beginning of this name: whole names are compared, not prefixes.
    EXPECT_EQ(game->findActorByName("Door2"), nullptr);
    EXPECT_EQ(game->findActorByName(nullptr), nullptr);
}

TEST_F(ActorList, NamesKeep31Characters)
{
    CActor* a = make("abcdefghijklmnopqrstuvwxyz0123456789");
    // The name passed in has 36 characters; the 26 letters and the first five digits make up the
    // 31 that are kept. The lookup has to use the shortened form.
    EXPECT_STREQ(a->getName(), "abcdefghijklmnopqrstuvwxyz01234");
    EXPECT_EQ(game->findActorByName("abcdefghijklmnopqrstuvwxyz01234"), a);
}

TEST_F(ActorList, ActorsLeaveTheListWhenDestroyed)
{
    CActor* a = make("a");
    CActor* b = make("b");
    CActor* c = make("c");
    CActor* d = make("d");
    EXPECT_EQ(listed(), (std::vector<const CActorBase*>{ a, b, c, d }));

    // Destroying the actor is what takes it off the list. The emptied pointer stays in the vector,
    // so the other positions still hold. Tail, middle and head go in turn, as each changes
    // different links.
    actors[3].reset();   // the tail
    EXPECT_EQ(game->getLastActor(), c);
    actors[1].reset();   // the middle
    EXPECT_EQ(listed(), (std::vector<const CActorBase*>{ a, c }));
    EXPECT_EQ(game->findActorByName("b"), nullptr);
    actors[0].reset();   // the head
    EXPECT_EQ(listed(), (std::vector<const CActorBase*>{ c }));
    EXPECT_EQ(game->getLastActor(), c);

    // Appending after removals links onto the right tail.
    CActor* e = make("e");
    EXPECT_EQ(listed(), (std::vector<const CActorBase*>{ c, e }));
    actors[2].reset();
    actors.back().reset();
    EXPECT_EQ(game->getFirstActor(), nullptr);
    EXPECT_EQ(game->getLastActor(), nullptr);
    (void)e;
}

TEST_F(ActorList, ReAddingMovesTheActorToTheEnd)
{
    CActor* a = make("a");
    CActor* b = make("b");
    // The actor is already listed, so it has to be unlinked before it is appended; otherwise it
    // would be linked in twice and the walk in listed() might never end.
    game->addActorToList(a);
    EXPECT_EQ(listed(), (std::vector<const CActorBase*>{ b, a }));
    EXPECT_EQ(game->getLastActor(), a);
}

TEST_F(ActorList, GameGoneBeforeItsActors)
{
    CActor* a = make("a");
    make("b");
    game.reset();
    // Now no game is left to consult. The links of the actors must already have been cleared when
    // the game was destroyed, as the next two checks show.
    gGameBase = nullptr;
    EXPECT_EQ(a->getLink(), nullptr);
    EXPECT_EQ(a->getNextInList(), nullptr);
    actors.clear();   // must not touch the game's memory
}

TEST(ScriptEvents, SetDataUnbinds)
{
    CEventCommand command("void <actor>_onBreak(@CActor actor)", 4);
    EXPECT_STREQ(command.getData(), "");
    EXPECT_EQ(command.getKind(), eEventUnbound);
    EXPECT_EQ(command.getFrameSize(), 4);

    // An address below 0x10000 is one in the virtual machine, which makes the command a script
    // event.
    command.setFunctionAddress(0x1234);
    EXPECT_EQ(command.getKind(), eEventScript);
    // The address belonged to the old text, so new text drops it: the function goes back to 0 and
    // the kind to unbound until the command is bound again.
    command.setData("void door_onBreak(@CActor actor)");
    EXPECT_STREQ(command.getData(), "void door_onBreak(@CActor actor)");
    EXPECT_EQ(command.getKind(), eEventUnbound);
    EXPECT_EQ(command.getFunction(), 0u);

    CEventCommand copy("", 0);
    copy = command;
    EXPECT_STREQ(copy.getData(), command.getData());
    EXPECT_EQ(copy.getFrameSize(), 4);
}

TEST(ScriptEvents, BindingToAnAddress)
{
    // Address 0 binds to nothing, which for a condition means constantly false. Addresses up to
    // 0xFFFF are script functions and those from 0x10000 are native; the last two cases sit on
    // either side of that border.
    struct SCase {
        unsigned int address;
        int commandKind;
        int conditionKind;
    } const kCases[] = {
        { 0, eEventNothing, eEventConstantFalse },
        { 0x40, eEventScript, eEventScript },
        { 0xFFFF, eEventScript, eEventScript },
        { 0x10000, eEventNative, eEventNative },
    };
    for (const SCase& c : kCases) {
        CEventCommand command("", 4);
        CEventCondition condition("", 8);
        // Some text is needed first, so that the check for an empty one below shows that binding
        // removed it.
        command.setData("f");
        condition.setData("g");
        command.setFunctionAddress(c.address);
        condition.setFunctionAddress(c.address);
        EXPECT_EQ(command.getKind(), c.commandKind) << c.address;
        EXPECT_EQ(condition.getKind(), c.conditionKind) << c.address;
        EXPECT_STREQ(command.getData(), "");
        EXPECT_EQ(command.getFunction(), c.address);
    }
}

} // namespace
