// The places the AI uses: an AI node takes a character of its class and
// name (a hero by its flag alone) while no other character crowds it,
// rests after use, hands out its animations and keeps its animation list
// in the level text; an AI spline path times each key by the length of its
// segment and is never occupied.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/character_fixture.h"
#include "characters/ai_spline_path.h"
#include "characters/ainode.h"
#include "core/io/woxstream_memory.h"
#include "core/script_binding.h"
#include "core/text/reader_writer.h"
#include "core/text/strlist.h"
#include "framework/dromel.h"
#include "game/game.h"
#include "gamebase/gamebase.h"
#include "support/class_registry_support.h"
#include "support/script_support.h"

namespace {

// Tests drive AI nodes and spline paths directly, without running a level: they set fields, call
// set-up, then ask, release or advance the object. The fixture supplies nodes listed in the game
// and a hand-filled list of characters, which is what a node looks at to tell whether it is
// crowded. That list, the hero list and the recorded completions are shared state, so the tests
// empty or overwrite them between cases. The tests that go through scripts restart the script
// machine and register the classes before they create objects.
class AIPlacesTest : public CharacterTest {
protected:
    // The slots and the hero list hold plain pointers to this test's characters. They are emptied
    // through game, so this has to come before the base class takes down its own set-up.
    void TearDown() override
    {
        clearSlots();
        gHeroList[0] = nullptr;
        CharacterTest::TearDown();
    }
    // Clears every slot of the array, not only those below the count, so no old pointer stays
    // behind the new end.
    void clearSlots()
    {
        for (CGameBase::SCharacterSlot& slot : game->characterSlots)
            slot = { nullptr, 0.0f };
        game->characterSlotCount = 0;
    }
    // At most two characters go in between two calls of clearSlots: the one asking and one other.
    void list(CCharacter* c) { game->characterSlots[game->characterSlotCount++] = { c, 0.0f }; }
    // Runs the set-up itself, so fields that set-up reads, such as an event or a context tag,
    // cannot be given through it in time. Tests that need those build their node by hand.
    CAINode* makeNode(const char* name = "Node")
    {
        CAINode* node = new CAINode;
        node->setName(name);
        game->addActorToList(node);
        DynamicString error;
        CStrList warnings;
        EXPECT_TRUE(node->setup(error, warnings)) << (const char*)error;
        return node;
    }
};

// The rows at 3.9, 4 and 4.1 pin the crowding limit: a character at exactly 4 units still blocks
// the node. In a class expression one matching name is enough, so "CBoxActor | CCharacter" accepts
// a character. The flag lets a hero past both filters, here a wrong class and the name "Nobody",
// but not past the crowding check, as the row with another character at 2 shows.
TEST_F(AIPlacesTest, ANodeTakesItsClassAndNameUncrowdedAndAHeroByItsFlag)
{
    // The node stands at the origin; the character asking stands 1 unit
    // off (its own nearness never crowds it), another may stand at a
    // distance along z.
    const struct {
        const char* what;
        const char* classes;
        const char* filter;
        bool heroFlag;
        bool hero;
        const char* name;
        float otherAt;    // 0: no other character
        bool resting;
        bool available;
    } kCases[] = {
        { "any class, any name", "*", "*", false, false, "Visitor", 0, false, true },
        { "any class, any name, another at 3.9", "*", "*", false, false, "Visitor", 3.9f, false, false },
        { "any class, any name, another at exactly 4", "*", "*", false, false, "Visitor", 4.0f, false, false },
        { "any class, any name, another at 4.1", "*", "*", false, false, "Visitor", 4.1f, false, true },
        { "the default class", "CCharacter", "*", false, false, "Visitor", 0, false, true },
        { "a class expression it is of", "CBoxActor | CCharacter", "*", false, false, "Visitor", 0, false, true },
        { "a class it is not of", "CBoxActor", "*", false, false, "Visitor", 0, false, false },
        { "a name that matches, any letter case", "*", "stranger*", false, false, "Stranger_1", 0, false, true },
        { "a name that does not", "*", "Stranger*", false, false, "Guide", 0, false, false },
        { "a hero with the flag passes class and name", "CBoxActor", "Nobody", true, true, "Player", 0, false, true },
        { "a hero with the flag is still crowded", "CBoxActor", "Nobody", true, true, "Player", 2.0f, false, false },
        { "a hero without the flag is filtered", "CBoxActor", "*", false, true, "Player", 0, false, false },
        { "the flag does nothing for others", "CBoxActor", "*", true, false, "Visitor", 0, false, false },
        { "a resting node", "*", "*", false, false, "Visitor", 0, true, false },
    };
    for (const auto& c : kCases) {
        // A new node for each case, so the rest given to one node cannot reach the next case.
        CAINode* node = makeNode();
        node->allowedClasses = c.classes;
        node->filterBaseName = c.filter;
        node->heroCanUseMeFlag = c.heroFlag;
        CTestCharacter* asking = makeCharacter(c.name, CVector(1, 0, 0));
        list(asking);
        if (c.otherAt > 0.0f)
            list(makeCharacter("Other", CVector(0, 0, c.otherAt)));
        // Written in every case, with null when the asker is no hero, so the hero of an earlier
        // case does not linger.
        gHeroList[0] = c.hero ? asking : nullptr;
        if (c.resting)
            node->release(true);
        EXPECT_EQ(node->isAvailable(asking), c.available) << c.what;
        // Asking for nobody is refused even where the node would accept the character, as in the
        // first case.
        EXPECT_FALSE(node->isAvailable(nullptr)) << c.what;
        clearSlots();
    }
}

TEST_F(AIPlacesTest, ANodeRestsForItsIdleTimeAndHandsOutItsAnimationsInTurn)
{
    CAINode* node = makeNode();
    node->idleTime = 0.5f;
    EXPECT_EQ(node->getNextAni(), -1) << "a fresh node has no animation";
    // Released with rest, it is free again once the idle time has run out.
    const struct {
        // The steps add up to 0.2, 0.4 and 0.6 against an idle time of 0.5, so only the third one
        // ends the rest.
        float dt;
        int state;
    } kSteps[] = { { 0.2f, CAINode::eStateResting }, { 0.2f, CAINode::eStateResting }, { 0.2f, CAINode::eStateFree } };
    node->release(true);
    for (const auto& s : kSteps) {
        node->process(s.dt);
        EXPECT_EQ(node->getState(), s.state);
    }
    // The last step overshoots by 0.1, yet the timer stops at zero and does not go negative.
    EXPECT_FLOAT_EQ(node->getRestTimer(), 0.0f);
    node->release(true);
    // Follows a release with rest at once, so it shows that a rest under way is cut short.
    node->release(false);
    EXPECT_EQ(node->getState(), CAINode::eStateFree) << "a release without rest frees it at once";

    // The cursor runs over all seven entries, whatever the count.
    for (int i = 0; i < CAINode::kMaxAnimations; i++)
        node->animationIndices[i] = 10 + i;
    // Any count above zero would do for the calls below; 2 is chosen to differ from the number of
    // entries, so that a cursor wrapping at the count would be seen.
    node->numAnis = 2;
    std::vector<int> handed;
    for (int i = 0; i < 9; i++)
        handed.push_back(node->getNextAni());
    // The entries hold 10 to 16. The first call hands out entry 1, which is 11, and entry 0 comes
    // up only on the seventh call, after 16. Wrapping at the count of 2 would have given 10 and 11
    // in turn.
    EXPECT_EQ(handed, (std::vector<int>{ 11, 12, 13, 14, 15, 16, 10, 11, 12 }));
}

TEST_F(AIPlacesTest, TheAnimationListIsWrittenAsAnimationListAndReadBackUnderEitherCase)
{
    // Stands on the stack and never joins the game: writing and reading text needs neither a level
    // nor a set-up.
    CAINode node;
    node.setName("Node0");
    node.numAnis = 2;
    // The three names are spread over the first and last rows and over different columns, so that
    // swapped or shifted indices would show when they are read back.
    node.animationNames[0][0] = "sit_down";
    node.animationNames[0][3] = "sit_idle";
    node.animationNames[6][2] = "stand_up";
    COutStreamMemory out;
    DynamicString error;
    {
        CWriter writer(out);
        ASSERT_TRUE(writer.beginBlock("actor", error));
        ASSERT_TRUE(node.writeText(writer, error)) << (const char*)error;
        ASSERT_TRUE(writer.endBlock(error));
    }
    const std::string written((const char*)out.getBuffer(), out.getSize());
    EXPECT_NE(written.find("<Animation_list>"), std::string::npos) << written;
    // The entry with the highest indices, 6 and 3, was never given a name. Finding it shows that
    // unset entries are written as well.
    EXPECT_NE(written.find("animationNames_6_3"), std::string::npos) << "all 28 names are written";

    const struct {
        const char* what;
        std::string text;
        bool reads;
    } kCases[] = {
        { "as written", written, true },
        { "under the reading name", [&] {
             std::string t = written;
             // Changes the opening and the closing tag alike. The search respects letter case, so
             // a replaced name no longer matches and the loop ends. Both spellings are 14
             // characters long.
             for (size_t at; (at = t.find("Animation_list")) != std::string::npos;)
                 t.replace(at, 14, "Animation_List");
             return t;
         }(), true },
        { "a name missing", [&] {
             std::string t = written;
             const size_t from = t.find("\t\tanimationNames_3_1");
             // Removes the whole line, from its tabs up to and including the newline. The removed
             // entry was never given a name, so the case shows that reading needs all the entries,
             // not only those in use.
             t.erase(from, t.find('\n', from) + 1 - from);
             return t;
         }(), false },
    };
    for (const auto& c : kCases) {
        CAINode back;
        CInStreamMemory in(c.text.data(), (int)c.text.size());
        CReader reader(in);
        DynamicString why;
        const bool read = reader.beginBlock("actor", why) && back.readText(reader, why) && reader.endBlock(why);
        EXPECT_EQ(read, c.reads) << c.what << ": " << (const char*)why;
        // After a failed read the node may be partly filled, so its fields are not compared.
        if (!c.reads)
            continue;
        EXPECT_EQ(back.numAnis, 2) << c.what;
        EXPECT_STREQ(back.animationNames[0][0].text, "sit_down") << c.what;
        EXPECT_STREQ(back.animationNames[0][3].text, "sit_idle") << c.what;
        EXPECT_STREQ(back.animationNames[6][2].text, "stand_up") << c.what;
        EXPECT_STREQ(back.animationNames[1][1].text, "") << c.what;
    }
}

TEST_F(AIPlacesTest, AnUnknownContextTagOnlyWarnsAndABadEventFailsTheSetUp)
{
    // Built by hand because the tag has to be in place before the set-up that looks it up.
    CAINode* tagged = new CAINode;
    tagged->setName("Tagged");
    tagged->contextDisplayTag = "NO_SUCH_TAG";
    game->addActorToList(tagged);
    DynamicString error;
    CStrList warnings;
    EXPECT_TRUE(tagged->setup(error, warnings)) << (const char*)error;
    // Stops the test if there is no warning, since the next line reads the first one.
    ASSERT_EQ(warnings.n(), 1);
    EXPECT_STREQ(warnings[0], "Tagged - Undefined context display tag 'NO_SUCH_TAG'");
    EXPECT_EQ(tagged->getContextEntry(), nullptr);
    // Set-up leaves the node neither drawn nor colliding: it marks a place and is no visible
    // object.
    EXPECT_EQ(tagged->flags & (kActorFlag_Drawn | kActorFlag_Collides), 0u);
    // The point lies 4 units up and 2 along z from a node left where it was created.
    const CVector look = tagged->getLookAtPoint();
    EXPECT_TRUE(look == CVector(0, 4, 2)) << look.x << " " << look.y << " " << look.z;

    CAINode* broken = new CAINode;
    broken->setName("Broken");
    broken->completionEvent.setData("void noSuchFunction(@CAINode aiNode, @CCharacter triggerActor)");
    game->addActorToList(broken);
    // The variable is used again, so it is emptied first; the text compared below then comes from
    // this set-up alone.
    error = "";
    // As a level loads: an event must name a function.
    const bool late = CEventBase::allowLateBinding;
    // The setting is shared by the whole program. It is put back right after the call, with no
    // assertion in between that could leave the test early and carry the change into other tests.
    CEventBase::allowLateBinding = false;
    EXPECT_FALSE(broken->setup(error, warnings));
    CEventBase::allowLateBinding = late;
    EXPECT_STREQ(error.text, "Function 'void noSuchFunction(@CAINode aiNode, @CCharacter triggerActor)' not found");
}

// What the node's completion event saw when it ran: the node, the
// character, and whether the character still used a node.
struct SCompletion {
    CAINode* node;
    CCharacter* character;
    bool stillInNode;
};
// Global because the native is exported as a plain function, which has no other way to reach the
// test's own data.
std::vector<SCompletion> gCompletions;

// Reads its arguments in the order of the declaration, the node in 0 and the character in 1.
// Whether the character still uses a node has to be asked here, while the event runs: once
// releaseNode has returned the answer is false in any case.
void completionRecorder(void* block)
{
    CScriptArgs args(block);
    CCharacter* character = static_cast<CCharacter*>(args.getPointer(1));
    gCompletions.push_back({ static_cast<CAINode*>(args.getPointer(0)), character,
                             character && character->inNodeInteractionMode() });
}

TEST_F(AIPlacesTest, ACharacterLetsItsNodeGoTellingItOnlyOfACompletedUse)
{
    CScopedGameClassRegistry classes;
    DromelVirtualMachine::kill();
    DromelVirtualMachine::init();
    // Comes before the export below, whose declaration names CAINode and CCharacter as argument
    // types.
    CGame::registerClasses();
    const char* declaration = "void nodeDone(@CAINode aiNode, @CCharacter triggerActor)";
    DromelVirtualMachine::exportNativeFunction(nullptr, declaration, completionRecorder);
    char text[256];
    // The event is given the normalized form of the declaration, so that its text agrees with the
    // form the machine uses to find the function.
    ASSERT_TRUE(DromelVirtualMachine::normalizeNativeDeclaration(nullptr, declaration, text, sizeof text, nullptr));

    const struct {
        const char* what;
        bool hasNode;
        bool completed;
        // How many completions are recorded: one for a finished use, none when the use is broken
        // off or there was no node.
        int notified;
        int state;
    } kCases[] = {
        { "a completed use", true, true, 1, CAINode::eStateResting },
        { "a broken-off use", true, false, 0, CAINode::eStateFree },
        { "no node", false, true, 0, CAINode::eStateFree },
    };
    for (const auto& c : kCases) {
        CAINode* node = makeNode();
        node->idleTime = 2.0f;
        node->completionEvent.setData(text);
        DynamicString error;
        // Sets up the event alone, because makeNode has already run the node's own set-up while
        // the event was still without a function.
        ASSERT_TRUE(node->completionEvent.setup(error)) << (const char*)error;
        CTestCharacter* user = makeCharacter("User", CVector(1, 0, 0));
        if (c.hasNode)
            user->setAINode(node, 3, 1.5f);
        EXPECT_EQ(user->inNodeInteractionMode(), c.hasNode) << c.what;
        // Emptied for each case, so the counts below belong to this case's release and not to an
        // earlier one.
        gCompletions.clear();
        user->releaseNode(c.completed);
        EXPECT_FALSE(user->inNodeInteractionMode()) << c.what;
        EXPECT_EQ(user->getAINodeValue(), 0) << c.what;
        EXPECT_EQ(user->getAINodeTime(), 0.0f) << c.what;
        // Fatal, because the checks below read the first entry.
        ASSERT_EQ((int)gCompletions.size(), c.notified) << c.what;
        if (c.notified) {
            EXPECT_EQ(gCompletions[0].node, node) << c.what;
            EXPECT_EQ(gCompletions[0].character, user) << c.what;
            EXPECT_FALSE(gCompletions[0].stillInNode) << "the node is forgotten before it is told";
        }
        // The last case creates a node but never gives it to the character, so that node has to
        // stay free.
        EXPECT_EQ(node->getState(), c.state) << c.what;
        // Released once, a second release reaches no node.
        user->releaseNode(true);
        EXPECT_EQ((int)gCompletions.size(), c.notified) << c.what;
    }

    // A node that goes while held is no longer used, and letting go of it
    // reaches nothing.
    CAINode* gone = makeNode("Gone");
    CTestCharacter* user = makeCharacter("Left", CVector(0, 0, 5));
    user->setAINode(gone, 1, 0.0f);
    gone->deleteThis();
    EXPECT_EQ(user->getAINode(), nullptr);
    user->releaseNode(true);
    EXPECT_FALSE(user->inNodeInteractionMode());
    DromelVirtualMachine::kill();
}

// A path of two keys joined by a straight line, and one along a bend.
TEST_F(AIPlacesTest, APathKeyLastsAsLongAsItsSegment)
{
    const struct {
        const char* what;
        std::vector<CVector> keys;
        int tangentMode;
        float length;       // of the first segment; 0: only longer than its chord
    } kCases[] = {
        { "a straight key of 10", { CVector(0, 0, 0), CVector(10, 0, 0) }, CSplinePath::eTangentsModeLine, 10.0f },
        { "a straight key of 37.5", { CVector(2, 1, 3), CVector(2, 1, 40.5f) }, CSplinePath::eTangentsModeLine, 37.5f },
        { "a bend", { CVector(0, 0, 0), CVector(10, 0, 0), CVector(10, 0, 10) }, CSplinePath::eTangentsModeSmooth, 0.0f },
    };
    for (const auto& c : kCases) {
        CAiSplinePath* path = new CAiSplinePath;
        path->setName("Path");
        game->addActorToList(path);
        path->setKeyCount((int)c.keys.size());
        for (size_t i = 0; i < c.keys.size(); i++) {
            path->getKey((int)i)->position = c.keys[i];
            // A placeholder that differs from the expected results, so a set-up that left the
            // durations alone would fail: the first row has to turn 1 into 10.
            path->getKey((int)i)->duration = 1.0f;
            path->getKey((int)i)->tangentMode = c.tangentMode;
        }
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(path->setup(error, warnings)) << (const char*)error;
        // The straight distance between the first two keys, 10 for the bend. Its curved segment
        // has to come out longer than that, above 10.01, without an exact length being fixed.
        const float chord = (c.keys[1] - c.keys[0]).length();
        const float first = path->getKey(0)->duration;
        // Straight segments may be off by one percent, so 10 allows 0.1 either way and 37.5 allows
        // 0.375.
        if (c.length > 0.0f)
            EXPECT_NEAR(first, c.length, 0.01f * c.length) << c.what;
        else
            EXPECT_GT(first, chord * 1.001f) << c.what;
        // The first key starts at 0, so the second starts when the first one's duration is over.
        EXPECT_FLOAT_EQ(path->getKey(1)->startTime, first) << c.what << ": the start times follow";
        // No segment follows the last key, so its duration drops from 1 to 0.
        EXPECT_EQ(path->getKey((int)c.keys.size() - 1)->duration, 0.0f) << c.what;
        EXPECT_FALSE(path->isOccupied()) << c.what;
        EXPECT_EQ(path->flags & (kActorFlag_Drawn | kActorFlag_Collides | kActorFlag_Processes), 0u) << c.what;
        path->deleteThis();
    }
}

TEST_F(AIPlacesTest, TheScriptAsksAPathWhetherItIsOccupied)
{
    CScopedGameClassRegistry classes;
    DromelVirtualMachine::kill();
    DromelVirtualMachine::init();
    CGame::registerClasses();
    // Created after the registration, so the class and its script functions are already known to
    // the machine.
    CAiSplinePath* path = new CAiSplinePath;
    path->setName("Path");
    game->addActorToList(path);
    const struct {
        const char* what;
        CAiSplinePath* object;
        bool raises;
        const char* message;
    } kCases[] = {
        { "a path", path, false, "" },
        { "no path", nullptr, true, "CAiSplinePath::isOccupied - called on a NULL object" },
    };
    for (const auto& c : kCases) {
        // Room for two slots of four bytes: the return value in slot 0 and, after it, the object
        // in slot 1. A native without a return value would find its object in slot 0.
        u8 block[8];
        CScriptArgs args(block);
        // Filled with true, the opposite of the expected answer, so a native that never wrote its
        // result would be noticed.
        args.setBool(0, true);
        args.setPointer(1, c.object);
        std::string error;
        EXPECT_EQ(callScriptNative("CAiSplinePath", "bool isOccupied()", block, &error), !c.raises) << c.what;
        // After a raised error there is no answer to check, so only the message is looked at.
        if (c.raises)
            EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        else
            EXPECT_FALSE(args.getBool(0)) << c.what;
    }
    path->deleteThis();
    DromelVirtualMachine::kill();
}

} // namespace
