// The script class "CActorGroup": a script builds a group of its own in its
// data, by value, and uses it and the level's groups through the member
// natives; each native called on a null group raises its own message.

#include <string.h>

#include <memory>
#include <string>

#include "actorbase/actor_base_globals.h"
#include "framework/dromel_fixture.h"
#include "gamebase/actor_group.h"
#include "support/actor_support.h"
#include "support/script_support.h"
#include "support/test_support.h"

namespace {

// Shared setup of the group tests. The actors and the level's group are made in C++ and exported
// under declarations such as "CActor gNear", so that the assembled programs reach them by the same
// text through global(). The program's own group lives in the script's data instead.
class ActorGroupScript : public DromelMachine {
protected:
    void SetUp() override
    {
        registerActorTestClasses();
        DromelMachine::SetUp();
        CActorGroup::initClass();
        // The global game pointer is kept before the test game is made, and TearDown puts it back
        // once that game is gone.
        saved = gGameBase;
        game = std::make_unique<CTestGame>();
        const struct {
            const char* name;
            CVector pos;
        } kActors[] = { { "Near", CVector(1, 0, 0) }, { "Far", CVector(9, 0, 0) }, { "Mid", CVector(0, 4, 0) } };
        // From the origin the three lie at distances 1, 9 and 4. Nearest first is therefore Near,
        // Mid, Far, which is neither the order they are made in nor the order the tests add them
        // in, so a sort that did nothing would show.
        for (const auto& k : kActors) {
            CActor* a = new CLevelActor;
            a->setName(k.name);
            a->setPos(&k.pos, nullptr);
            game->addActorToList(a);
            char declaration[64];
            snprintf(declaration, sizeof declaration, "CActor g%s", k.name);
            DromelVirtualMachine::exportGlobalVariable(declaration, a, nullptr, nullptr);
        }
        // One member only, so that its count of 1 can't be mistaken for the script group's 3. It
        // is handed to the game's list, and no test deletes it.
        level = new CActorGroup;
        level->setName("Lamps");
        level->add(actor("Far"));
        game->actorGroups.add(level);
        DromelVirtualMachine::exportGlobalVariable("CActorGroup gLamps", level, nullptr, nullptr);
    }
    void TearDown() override
    {
        // The level is unloaded while the game still exists and is still the global one. Only then
        // is the game destroyed, the old pointer restored and the script machine taken down.
        game->unloadLevel();
        game.reset();
        gGameBase = saved;
        DromelMachine::TearDown();
    }
    CActor* actor(const char* name) { return game->findActorByName(name); }
    // The program's own group, in its data.
    CActorGroup* scriptGroup() { return (CActorGroup*)variable("CActorGroup gGroup"); }

    CGameBase* saved = nullptr;
    std::unique_ptr<CTestGame> game;
    CActorGroup* level = nullptr;
};

// A call of a member native on the exported group, with one word argument
// when given; a native's result (its first slot) goes to the variable
// `into` when given.
std::string call(const char* native, const char* group, const char* argument = nullptr, const char* into = nullptr)
{
    // strncmp gives nonzero for a native that returns something. Such a native has its result slot
    // at fp+8, which pushes the group to fp+12 and the argument to fp+16. A void native has no
    // result slot, so they sit at fp+8 and fp+12.
    const int self = strncmp(native, "void ", 5) ? 12 : 8;
    std::string s = "  MOVI [fp+" + std::to_string(self) + "], global(\"CActorGroup " + group + "\")\n";
    if (argument)
        s += "  MOVI [fp+" + std::to_string(self + 4) + "], " + argument + "\n";
    s += std::string("  CALL native(\"") + native + "\"), zero, 8\n";
    // The result has to be copied out straight after the call, because the next call writes its
    // own group or result to the same slot.
    if (into)
        s += std::string("  MOVI [") + into + "], [fp+8]\n";
    return s;
}

// Runs one program in three steps, build, sortAndRemove and empty, and looks at the group from C++
// between them. Each step works on what the one before left in the script's data, so their order
// matters.
TEST_F(ActorGroupScript, AScriptBuildsUsesAndSortsAGroupOfItsOwn)
{
    // The members go in as Far, Mid, Near and get the indices 0, 1, 2. The third add thus answers
    // 2, and the repeated Far answers 0, the index it already has. The 1068 bytes reserved for the
    // group must match the exported size of the class, which the last test checks.
    const std::string source =
        "var group 1068 \"CActorGroup gGroup\"\n"
        "var added 4 \"int gAdded\"\n"
        "var again 4 \"int gAgain\"\n"
        "var count 4 \"int gCount\"\n"
        "var found 4 \"int gFound\"\n"
        "var member 4 \"int gMember\"\n"
        "var missing 4 \"int gMissing\"\n"
        "var removed 4 \"int gRemoved\"\n"
        "var levelCount 4 \"int gLevelCount\"\n"
        "func \"void __t_init()\"\n  RET\n"
        "func \"void build()\"\n" +
        call("void CActorGroup::constructor()", "gGroup") +
        call("int CActorGroup::add(@CActor actor)", "gGroup", "global(\"CActor gFar\")") +
        call("int CActorGroup::add(@CActor actor)", "gGroup", "global(\"CActor gMid\")") +
        call("int CActorGroup::add(@CActor actor)", "gGroup", "global(\"CActor gNear\")", "added") +
        call("int CActorGroup::add(@CActor actor)", "gGroup", "global(\"CActor gFar\")", "again") +
        call("int CActorGroup::n()", "gGroup", nullptr, "count") +
        call("int CActorGroup::find(@CActor actor)", "gGroup", "global(\"CActor gMid\")", "found") +
        call("@CActor CActorGroup::get(int index)", "gGroup", "2", "member") +
        call("@CActor CActorGroup::get(int index)", "gGroup", "3", "missing") +
        call("int CActorGroup::n()", "gLamps", nullptr, "levelCount") +
        "  RET\n"
        "func \"void sortAndRemove()\"\n"
        "  MOVI [fp+8], global(\"CActorGroup gGroup\")\n"
        "  MOVI [fp+12], 0.0\n  MOVI [fp+16], 0.0\n  MOVI [fp+20], 0.0\n"
        "  CALL native(\"void CActorGroup::sortByDistanceToPoint(vector point)\"), zero, 8\n" +
        call("bool CActorGroup::removeByPointer(@CActor actor)", "gGroup", "global(\"CActor gMid\")", "removed") +
        call("void CActorGroup::removeByIndex(int index)", "gGroup", "5") +
        "  RET\n"
        "func \"void empty()\"\n" +
        call("void CActorGroup::removeAll()", "gGroup") + call("void CActorGroup::destructor()", "gGroup") +
        "  RET\n";
    load("t", source);

    std::string error;
    ASSERT_EQ(eProcessTickCompleted, runFunction("void build()", &error, 64)) << error;
    EXPECT_EQ(2, intVariable("int gAdded"));
    EXPECT_EQ(0, intVariable("int gAgain")) << "a member is listed once";
    EXPECT_EQ(3, intVariable("int gCount"));
    EXPECT_EQ(1, intVariable("int gFound"));
    // A script variable is one 32-bit word, so the actor's address is cut to the same width before
    // the two are compared.
    EXPECT_EQ((u32)(uintptr_t)actor("Near"), (u32)intVariable("int gMember"));
    EXPECT_EQ(0, intVariable("int gMissing")) << "an index outside the group answers null";
    EXPECT_EQ(1, intVariable("int gLevelCount")) << "the level's own group answers too";
    // This points into the program's own data, so the same pointer shows what the later script
    // functions do to the group.
    CActorGroup* group = scriptGroup();
    ASSERT_NE(nullptr, group);
    EXPECT_EQ(3, group->n());
    EXPECT_EQ(actor("Far"), group->get(0));

    // The sort about the origin gives Near, Mid, Far, and taking out Mid leaves two. Index 5 is
    // then out of range, which is reported but neither stops the script nor removes a member. The
    // name in the report is empty because the script never names its group.
    std::string report = captureReport([&] {
        ASSERT_EQ(eProcessTickCompleted, runFunction("void sortAndRemove()", &error, 64)) << error;
    });
    EXPECT_EQ(1, intVariable("int gRemoved"));
    ASSERT_EQ(2, group->n());
    EXPECT_EQ(actor("Near"), group->get(0)) << "sorted nearest first";
    EXPECT_EQ(actor("Far"), group->get(1));
    EXPECT_NE(std::string::npos,
              report.find("CActorGroup::removeByIndex - invalid index 5 used on actor group '', which contains 2 actors"))
        << report;

    ASSERT_EQ(eProcessTickCompleted, runFunction("void empty()", &error, 64)) << error;
    EXPECT_EQ(0, group->n());
    EXPECT_EQ(1, level->n()) << "the level's group is not the script's";
}

TEST_F(ActorGroupScript, AMemberTheLevelRemovedIsSortedLastAndNeverRead)
{
    CActorGroup* group = new CActorGroup;
    group->add(actor("Far"));
    group->add(actor("Mid"));
    group->add(actor("Near"));
    DromelVirtualMachine::exportGlobalVariable("CActorGroup gMine", group, nullptr, nullptr);
    CActor* mid = actor("Mid");
    // From here on the pointer serves only as an address to compare with.
    mid->deleteThis();
    // The native is void, so the group takes slot 0 with no result slot before it. Three zero
    // words read as the floats of the point (0, 0, 0).
    u32 args[4] = { (u32)(uintptr_t)group, 0, 0, 0 };   // the group, and the origin
    ASSERT_TRUE(callScriptNative("CActorGroup", "void sortByDistanceToPoint(vector point)", args));
    ASSERT_EQ(3, group->n());
    // By distance alone Mid, at 4, would come before Far, at 9. Being removed puts it behind both.
    EXPECT_EQ(actor("Near"), group->get(0));
    EXPECT_EQ(actor("Far"), group->get(1));
    EXPECT_EQ(mid, group->get(2)) << "the removed member keeps its address, last";
    // Adding checks its actor: an address that is no actor's is refused.
    u32 add[3] = { 0, (u32)(uintptr_t)group, (u32)(uintptr_t)level };
    std::string error;
    // The block has the result slot first, then the group, then the argument. The argument is the
    // level's group, a live object that is no actor, so the call fails and the count stays at 3.
    EXPECT_FALSE(callScriptNative("CActorGroup", "int add(@CActor actor)", add, &error));
    EXPECT_EQ("CActorGroup::add - called on an invalid object", error);
    EXPECT_EQ(3, group->n());
    // This group was never given to the game's list, so the test has to delete it.
    delete group;
}

TEST_F(ActorGroupScript, EachNativeOnANullGroupRaisesItsOwnMessage)
{
    struct SCase {
        const char* declaration;
        // Index of the word that holds the group: 0 for a void native, 1 when the result comes
        // first. Four words are enough for the longest case, a group and the three floats of a
        // point.
        int selfSlot;
        const char* message;   // null: ignored
    };
    // Two of the messages say dromel_get and dromel_removeByIndex, so a message can't be worked
    // out from its declaration and is written out in full. The constructor and destructor accept a
    // null group without an error.
    const SCase cases[] = {
        { "void constructor()", 0, nullptr },
        { "void destructor()", 0, nullptr },
        { "int n()", 1, "CActorGroup::n - called on NULL object" },
        { "@CActor get(int index)", 1, "CActorGroup::dromel_get - called on NULL object" },
        { "int find(@CActor actor)", 1, "CActorGroup::find - called on NULL object" },
        { "int add(@CActor actor)", 1, "CActorGroup::add - called on NULL object" },
        { "void removeByIndex(int index)", 0, "CActorGroup::dromel_removeByIndex - called on NULL object" },
        { "bool removeByPointer(@CActor actor)", 1, "CActorGroup::removeByPointer - called on NULL object" },
        { "void removeAll()", 0, "CActorGroup::removeAll - called on NULL object" },
        { "void sortByDistanceToPoint(vector point)", 0,
          "CActorGroup::sortByDistanceToPoint - called on NULL object" },
    };
    for (const SCase& c : cases) {
        // The filler is nonzero, so the group is the only null word and the error can't be due to
        // a null argument.
        u32 block[4] = { 0x7777, 0x7777, 0x7777, 0x7777 };
        block[c.selfSlot] = 0;
        std::string error;
        const bool ok = callScriptNative("CActorGroup", c.declaration, block, &error);
        if (c.message) {
            EXPECT_FALSE(ok) << c.declaration;
            EXPECT_EQ(c.message, error) << c.declaration;
        } else {
            EXPECT_TRUE(ok) << c.declaration << ": " << error;
        }
    }
    // An address outside the memory scripts reach is no group either.
    u32 stray[2] = { 0, 16 };
    std::string error;
    // The address 16 is not null, so it passes the null check and gets the other message.
    EXPECT_FALSE(callScriptNative("CActorGroup", "int n()", stray, &error));
    EXPECT_EQ("CActorGroup::n - called on an invalid object", error);
    // The class is the record's size, as scripts allocate it.
    const DromelExport* size = DromelVirtualMachine::findExport("sizeof(CActorGroup)");
    ASSERT_NE(nullptr, size);
    EXPECT_EQ(1068, size->value);
}

} // namespace
