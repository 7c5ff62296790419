/*
 * Checks how entities are found through slot and serial handles, how a game base links its actors
 * in a list, and how script events bind to a function address. A new entity takes a slot from a
 * free list and the next serial, and gives the slot back when it dies, so old handles stop
 * matching. The slot table is shared by the whole process: tests that expect exact numbers rebuild
 * it first. The list tests put their own game in the global pointer and restore the old one
 * afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "actorbase/actor_base.h"
#include "framework/entity.h"
#include "framework/eventobj.h"
#include "actorbase/test_entities.h"
#include "gamebase/gamebase.h"
#include "support/game_base_support.h"

namespace {

// Steps on a fresh slot table: make an entity in a numbered place, or
// destroy the one there, and what the entity made then holds.
struct SHandleStep {
    bool make;
    int place;
    u16 slot;     // expected after a make
    u16 serial;
};

TEST(EntityHandles, SlotsAndSerialsFollowTheFreeList)
{
    const SHandleStep kSteps[] = {
        { true, 0, 1, 1 },    // the first entity ever: slot 1, serial 1
        { true, 1, 2, 2 },
        { true, 2, 3, 3 },
        { true, 3, 4, 4 },
        { true, 4, 5, 5 },
        { false, 4, 0, 0 },
        { true, 5, 5, 6 },    // slot 5 again, under a new serial
        { false, 1, 0, 0 },
        { false, 3, 0, 0 },
        { true, 6, 4, 7 },    // the slot freed last comes back first
        { true, 7, 2, 8 },
        { true, 8, 6, 9 },
    };
    CEntityHandleBase::rebuildTable();
    // Slots 2 and 4 are freed in that order, so the next entities get 4, then 2, then the unused
    // 6. Serials count up and are not given back: slot 5 returns with serial 6 instead of 5.
    std::unique_ptr<CEntity> places[9];
    std::vector<CEntityHandleBase> stale;
    for (const SHandleStep& s : kSteps) {
        if (s.make) {
            places[s.place] = std::make_unique<CPlainEntity>();
            EXPECT_EQ(places[s.place]->getSlot(), s.slot) << "place " << s.place;
            EXPECT_EQ(places[s.place]->getSerial(), s.serial) << "place " << s.place;
            EXPECT_EQ(CEntityHandleBase(places[s.place].get()).ptr(), places[s.place].get());
        } else {
            // The handle is taken while the entity still lives. All such handles are tried again
            // after each step, so reusing a slot must not bring an old one back to life.
            stale.push_back(CEntityHandleBase(places[s.place].get()));
            places[s.place].reset();
        }
        for (const CEntityHandleBase& h : stale)
            EXPECT_EQ(h.ptr(), nullptr) << "slot " << h.slot << " serial " << h.serial;
    }
}

// A forced handle: asked for a free slot (at the head, inside or at the end
// of the free list) and a serial, the next entity takes exactly those and
// the free list still hands out every other slot once; a taken slot, slot
// 0, a slot past the table or serial 0 are refused; a cleared request
// leaves the next entity its usual handle.
TEST(EntityHandles, TheNextHandleCanBeForcedOntoAFreeSlot)
{
    enum EOp { kMake, kDestroy, kForce, kClear };
    struct SStep {
        EOp op;
        int place;       // kMake, kDestroy
        u16 slot;        // kForce: asked; kMake: expected
        u16 serial;
        bool accepted;   // kForce
    } const kSteps[] = {
        { kMake, 0, 1, 1, false },   { kMake, 1, 2, 2, false },   { kMake, 2, 3, 3, false },
        { kMake, 3, 4, 4, false },   { kDestroy, 1, 0, 0, false }, { kDestroy, 3, 0, 0, false },
        // free list: 4, 2, 5, 6, ...
        { kForce, 0, 2, 700, true }, { kMake, 4, 2, 700, false }, // inside the list
        { kMake, 5, 4, 5, false },   { kMake, 6, 5, 6, false },   // the rest in order, serials untouched
        { kForce, 0, 3, 9, false },  { kForce, 0, 0, 9, false },
        { kForce, 0, kMaxEntitySlotEntries, 9, false }, { kForce, 0, 9, 0, false },
        { kMake, 7, 6, 7, false },   // refusals asked nothing
        { kForce, 0, 7, 40, true },  { kMake, 8, 7, 40, false },  // the head
        { kForce, 0, kMaxEntitySlotEntries - 1, 41, true },
        { kMake, 9, kMaxEntitySlotEntries - 1, 41, false },       // the tail
        { kMake, 10, 8, 8, false },
        { kForce, 0, 20, 50, true }, { kForce, 0, 30, 51, true }, { kMake, 11, 30, 51, false }, // the last request
        { kMake, 12, 9, 9, false },  { kForce, 0, 10, 60, true }, { kClear, 0, 0, 0, false },
        { kMake, 13, 10, 10, false }, { kMake, 14, 11, 11, false },
    };
    CEntityHandleBase::rebuildTable();
    std::unique_ptr<CEntity> places[15];
    // A forced serial does not move the counter: after slot 2 is taken with 700, slot 4 gets 5,
    // the number that was next anyway. A request is used up by the next make, and of two in a row,
    // slot 20 then 30, the later one counts.
    for (size_t i = 0; i < sizeof kSteps / sizeof kSteps[0]; i++) {
        const SStep& s = kSteps[i];
        if (s.op == kMake) {
            places[s.place] = std::make_unique<CPlainEntity>();
            EXPECT_EQ(s.slot, places[s.place]->getSlot()) << "step " << i;
            EXPECT_EQ(s.serial, places[s.place]->getSerial()) << "step " << i;
            CEntityHandleBase h;
            h.slot = s.slot;
            h.serial = s.serial;
            EXPECT_EQ(places[s.place].get(), h.ptr()) << "step " << i;
        } else if (s.op == kDestroy) {
            places[s.place].reset();
        } else if (s.op == kForce) {
            EXPECT_EQ(s.accepted, CEntityHandleBase::forceNextHandle(s.slot, s.serial)) << "step " << i;
        } else {
            CEntityHandleBase::clearForcedHandle();
        }
    }
    // Every slot came out once: the free list was never cut or looped.
    std::vector<u16> slots;
    for (const std::unique_ptr<CEntity>& e : places)
        if (e)
            slots.push_back(e->getSlot());
    std::sort(slots.begin(), slots.end());
    // After sorting, a slot held by two live entities would show up as equal neighbours.
    EXPECT_EQ(slots.end(), std::adjacent_find(slots.begin(), slots.end()));
}

TEST(EntityHandles, SerialWrapsFrom65535To1)
{
    CEntityHandleBase::rebuildTable();
    // Each entity dies at the end of its pass, so the table does not fill up while serials 1 to
    // 65534 are used. The next gets 65535, and the count then skips 0, since serial 0 names no
    // entity.
    for (int i = 1; i < 65535; i++)
        CPlainEntity passing;
    CPlainEntity last;
    EXPECT_EQ(last.getSerial(), 65535);
    CPlainEntity wrapped;
    EXPECT_EQ(wrapped.getSerial(), 1);
    EXPECT_EQ(CEntityHandleBase(&wrapped).ptr(), &wrapped);
}

TEST(EntityHandles, HandlesThatNameNoEntity)
{
    // The entity stays alive, so the cases that borrow its slot or serial fail through the other
    // number alone. The last valid slot is kMaxEntitySlotEntries - 1.
    CPlainEntity entity;
    struct SCase {
        u16 slot, serial;
    } const kCases[] = {
        { 0, 0 },
        { entity.getSlot(), 0 },
        { kMaxEntitySlotEntries, 1 },
        { 0xFFFF, entity.getSerial() },
        { entity.getSlot(), (u16)(entity.getSerial() + 1) },
    };
    for (const SCase& c : kCases) {
        CEntityHandleBase h;
        h.slot = c.slot;
        h.serial = c.serial;
        EXPECT_EQ(h.ptr(), nullptr) << c.slot << "/" << c.serial;
    }
    EXPECT_TRUE(CEntityHandleBase(nullptr).isNull());
}

TEST(EntityHandles, TypedHandleNamesItsActor)
{
    HActor h;
    {
        // Destroyed at the closing brace while h lives on: a handle does not keep its actor alive.
        CTriggerStandIn actor;
        h = HActor(&actor);
        CActor* resolved = h.ptr();
        EXPECT_EQ(resolved, &actor);
    }
    EXPECT_EQ(h.ptr(), nullptr);
}

TEST(EntityHandlesDeathTest, The8000thLiveEntityIsFatal)
{
    // Runs in a child process, so filling the table does not disturb other tests. Slot 0 is not
    // given out, so the table holds one entity fewer than its size. If the last slot is not the
    // expected one, the child exits without the message and the test fails.
    EXPECT_DEATH(
        {
            CEntityHandleBase::rebuildTable();
            std::vector<std::unique_ptr<CEntity>> all;
            for (int i = 1; i < kMaxEntitySlotEntries; i++)
                all.push_back(std::make_unique<CPlainEntity>());
            if (all.back()->getSlot() != kMaxEntitySlotEntries - 1)
                _exit(3);
            all.push_back(std::make_unique<CPlainEntity>());
        },
        "Out of handle slots - increase kMaxEntitySlotEntries");
}

TEST(Entities, TheGlobalEntityIsRegisteredAtStart)
{
    EXPECT_NE(theGlobals.getSlot(), 0);
    EXPECT_STREQ(theGlobals.getClassName(), "CGlobalEntity");
    EXPECT_TRUE(theGlobals.isOfType("CEntity"));
    EXPECT_EQ(theGlobals.getMemorySizeInBytes(), (int)sizeof(CGlobalEntity));
}

TEST(Entities, CastByClassNameHash)
{
    CTriggerStandIn trigger;
    CPlainEntity plain;
    const u32 actorHash = CActor::classType.getNameHash();
    EXPECT_EQ(CEntity::cast(&trigger, actorHash), &trigger);
    EXPECT_EQ(CEntity::cast(&plain, actorHash), nullptr);
    // The cast picks an overload, as there is one for const and one for plain pointers.
    EXPECT_EQ(CEntity::cast((CEntity*)nullptr, actorHash), nullptr);
    const CEntity* constTrigger = &trigger;
    EXPECT_EQ(CEntity::cast(constTrigger, CEntity::classType.getNameHash()), constTrigger);
    EXPECT_FALSE(trigger.isOfType(nullptr));
    EXPECT_FALSE(trigger.isOfType("CActor &"));   // a syntax error counts as false
}

class ActorList : public testing::Test {
protected:
    void SetUp() override
    {
        saved = gGameBase;
        game = std::make_unique<CTestGame>();
    }
    void TearDown() override
    {
        // The game goes first: its end sets gGameBase to null, which would wipe out the restored
        // pointer if the two lines were swapped.
        game.reset();
        gGameBase = saved;
    }
    CActor* make(const char* name)
    {
        // The vector owns the actor and the game's list just links it. Tests reset entries in
        // place, so an actor's index stays its order of making.
        actors.push_back(std::make_unique<CTriggerStandIn>());
        actors.back()->setName(name);
        game->addActorToList(actors.back().get());
        return actors.back().get();
    }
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

TEST_F(ActorList, TheGameBaseIsTheGlobalOneWhileItLives)
{
    EXPECT_EQ(gGameBase, game.get());
    game.reset();
    EXPECT_EQ(gGameBase, nullptr);
}

TEST_F(ActorList, FindsByNameIgnoringCase)
{
    EXPECT_EQ(game->findActorByName("Door"), nullptr);   // no level yet
    CActor* door = make("Door");
    CActor* lift = make("LIFT_02");
    EXPECT_EQ(game->findActorByName("door"), door);
    EXPECT_EQ(game->findActorByName("lift_02"), lift);
    EXPECT_EQ(game->findActorByName("Door2"), nullptr);
    EXPECT_EQ(game->findActorByName(nullptr), nullptr);
}

TEST_F(ActorList, NamesKeep31Characters)
{
    // Of the 36 characters the 26 letters and the first five digits are kept, 26 + 5 = 31, and the
    // actor is then found under the shortened name.
    CActor* a = make("abcdefghijklmnopqrstuvwxyz0123456789");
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

    // Tail, middle and head are removed in turn because each touches different links: the last
    // pointer, a neighbour, the first pointer.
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
    (void)b;
    (void)d;
}

TEST_F(ActorList, ReAddingMovesTheActorToTheEnd)
{
    CActor* a = make("a");
    CActor* b = make("b");
    // The actor is already linked, so it has to leave its old place first; appending alone would
    // leave it reachable from two places.
    game->addActorToList(a);
    EXPECT_EQ(listed(), (std::vector<const CActorBase*>{ b, a }));
    EXPECT_EQ(game->getLastActor(), a);
}

TEST_F(ActorList, GameGoneBeforeItsActors)
{
    CActor* a = make("a");
    make("b");
    // The game must clear its actors' links as it dies, or their destructors would later unlink
    // from a list that is gone.
    game.reset();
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

    command.setFunctionAddress(0x1234);
    EXPECT_EQ(command.getKind(), eEventScript);
    // New data drops the earlier binding: the address 0x1234 becomes 0 and the kind returns to
    // unbound.
    command.setData("void door_onBreak(@CActor actor)");
    EXPECT_STREQ(command.getData(), "void door_onBreak(@CActor actor)");
    EXPECT_EQ(command.getKind(), eEventUnbound);
    EXPECT_EQ(command.getFunction(), 0u);

    // Made with frame size 0, so the 4 found afterwards must have come with the assignment.
    CEventCommand copy("", 0);
    copy = command;
    EXPECT_STREQ(copy.getData(), command.getData());
    EXPECT_EQ(copy.getFrameSize(), 4);
}

TEST(ScriptEvents, BindingToAnAddress)
{
    // The address picks the kind. At 0 a command does nothing and a condition is false; 0x40 and
    // 0xFFFF are script, and 0x10000 is native, so the limit lies right after 0xFFFF.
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
        command.setData("f");
        condition.setData("g");
        // Binding also clears the data text, just as setData clears the address.
        command.setFunctionAddress(c.address);
        condition.setFunctionAddress(c.address);
        EXPECT_EQ(command.getKind(), c.commandKind) << c.address;
        EXPECT_EQ(condition.getKind(), c.conditionKind) << c.address;
        EXPECT_STREQ(command.getData(), "");
        EXPECT_EQ(command.getFunction(), c.address);
    }
}

} // namespace
