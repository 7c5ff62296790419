// The humanoid layer: getting up among others, the lying direction, its
// signals and inventory, and the locomotion that turns a movement request
// into quadrant classes, a walk/run blend and phase-matched animations.
#include <gtest/gtest.h>

#include <math.h>

#include <memory>
#include <string>
#include <vector>

#include "actorbase/damage_info.h"
#include "animation/skeleton.h"
#include "character_fixture.h"
#include "characters/ai_controller_base.h"
#include "characters/ainode.h"
#include "characters/human.h"
#include "core/math/quat.h"
#include "core/memory/woxiheap.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "core/text/userdata.h"
#include "physics/core/collision_kernel.h"
#include "framework/dromel.h"
#include "game/game.h"
#include "gamebase/gamebase.h"
#include "support/class_registry_support.h"
#include "support/script_support.h"
#include "support/skeleton_support.h"
#include "support/test_support.h"

namespace {

// A humanoid whose kind finds every part and bone it asks for.
class CTestHuman : public CHuman {
public:
    // Both lookups report success without looking, so a one-bone rig with no named parts passes
    // for a complete humanoid.
    bool findParts(String&) override { return true; }
    bool findBones(char*) override { return true; }
    // The ragdoll's set-up from the model's ".sbs" is the character's, tested
    // with the character; these rigs have none.
    bool needsSoftBody() const override { return false; }
};

// Humans on a one-bone skeleton whose animations load no file: "bind" (0),
// "stand" (1), "fwd" (2, 21 frames), "back" (3, 31 frames), "getup" (4),
// "lying" (5).
class HumanTest : public CharacterTest {
protected:
    // The base fixture comes up first. The skeleton must then be loaded before the model is named,
    // because the model is handed a pointer to it.
    void SetUp() override
    {
        CharacterTest::SetUp();
        SSkeletonSource source;
        source.bones = { { "root", -1 } };
        // A position in this list is the animation number used in the tests below. The last frame
        // is one less than the count, so "fwd" ends at frame 20 and "back" at 30, which the stride
        // phase test relies on.
        source.animations = { fileLessAnimation("bind", 1),   fileLessAnimation("stand", 31),
                              fileLessAnimation("fwd", 21),   fileLessAnimation("back", 31),
                              fileLessAnimation("getup", 31), fileLessAnimation("lying", 31) };
        // The single range name sits at index 0, and animation 4 refers to it over frames 0 to 30,
        // the whole of its 31 frames. "getup" therefore counts as getting up from its first frame.
        source.rangeNames = { "getupAni" };
        source.animations[4].ranges = { { 0, 0.0f, 30.0f } };
        loadSkeletonSource(skeleton, source, "human.skb");
        nameTestModel(model, "human.dfm", &skeleton);
    }
    // The model is a member of the fixture and not the humans' own, so those in the list let go of
    // it before the base teardown runs.
    void TearDown() override
    {
        for (CTestHuman* h : made)
            h->modelInstance.setModelPtr(nullptr);
        CharacterTest::TearDown();
    }
    // A listed human on the skeleton, standing at the point.
    CTestHuman* makeHuman(const char* name, const CVector& at)
    {
        // The animation numbers are filled in by hand in place of a character's own data, and
        // match the order of the skeleton's animations. The ranges are looked up last, once the
        // human has both its model and its animation set.
        CTestHuman* h = make<CTestHuman>(name, at);
        h->modelInstance.setModelName("human.dfm");
        h->modelInstance.setModelPtr(&model);
        h->animSet[CAnimSet::eStand] = 1;
        h->animSet[CAnimSet::eMoveForward] = 2;
        h->animSet[CAnimSet::eMoveBack] = 3;
        h->animSet[CAnimSet::eGetupBack] = 4;
        h->animSet[CAnimSet::eGetupBackIdle] = 5;
        h->findAniRanges();
        made.push_back(h);
        return h;
    }

    // Declared before the model that points at it, so that it is destroyed after the model.
    CSkeleton skeleton;
    CDeformableModel model;
    // Humans from makeHuman whose model pointer has to be cleared at teardown. The list deletes
    // none of them.
    std::vector<CTestHuman*> made;
};

// Two characters lying close together must not rise into each other, nor wait for each other for
// ever. A living neighbour nearer than 2 units holds the get-up, except when it comes later in the
// list and is already getting up; then the earlier one goes ahead. A neighbour at exactly 2 units,
// or a dead one, holds nothing.
TEST_F(HumanTest, AnotherLivingCharacterCloseByHoldsTheGetUp)
{
    const struct {
        const char* what;
        bool otherFirst;         // the other comes earlier in the list
        float distance;
        bool otherGettingUp;
        bool otherDead;
        bool gotUp;
    } kCases[] = {
        { "alone", false, 10.0f, false, false, true },
        { "earlier and near", true, 1.5f, false, false, false },
        { "earlier, near and getting up", true, 1.5f, true, false, false },
        { "later and near", false, 1.5f, false, false, false },
        { "later, near, getting up", false, 1.5f, true, false, true },
        { "earlier at 2 units", true, 2.0f, false, false, true },
        { "earlier, near, dead", true, 1.5f, false, true, true },
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.what);
        made.clear();
        CTestHuman* self = makeHuman("Lying", CVector(0, 0, 0));
        CTestHuman* other = makeHuman("Other", CVector(k.distance, 0, 0));
        // Animation 4 carries the get-up range and 1 is plain standing. The assertion below makes
        // sure that the range was found, since without it the "getting up" rows would test the
        // wrong case.
        other->setAnimation(k.otherGettingUp ? 4 : 1, 0.0f, 0.0f, 0);
        other->setDeadState(k.otherDead ? 1 : 0);
        self->setAnimation(5, 0.0f, 0.0f, 0);
        ASSERT_EQ(other->isPlayingGetUpAni(), k.otherGettingUp);
        // List order is part of the rule, so the slots are emptied and the pair is put into slots
        // 0 and 1 by hand. This also drops the humans of earlier rows, which stand at the same
        // points and would hold the get-up.
        for (auto& slot : game->characterSlots)
            slot.character = nullptr;
        game->characterSlots[k.otherFirst ? 0 : 1].character = other;
        game->characterSlots[k.otherFirst ? 1 : 0].character = self;
        self->processGetUp();
        // Animation 5 is the lying idle that was set above; a get-up that was allowed has replaced
        // it with 4.
        EXPECT_EQ(self->modelInstance.getCurrentAnimation(0), k.gotUp ? 4 : 5);
    }
}

// The answers are 0 for face down, 1 for face up, 2 for the right side and 3 for the left. Upright
// has no answer of its own and comes out as 3. A turn of 1.2 about x is past the pitch limit of a
// quarter of pi, about 0.785, while a turn about y leaves the body on a side.
TEST(HumanGetUp, TheLyingDirectionFromTheRootBone)
{
    const struct {
        const char* what;
        CVector axis;
        float angle;
        int direction;
    } kCases[] = {
        { "upright", CVector(1, 0, 0), 0.0f, 3 },
        { "rolled right", CVector(0, 1, 0), 0.5f, 2 },
        { "rolled left", CVector(0, 1, 0), -0.5f, 3 },
        { "face up", CVector(1, 0, 0), -1.2f, 1 },
        { "face down", CVector(1, 0, 0), 1.2f, 0 },
    };
    for (const auto& k : kCases) {
        const CQuat q = quatRotAxis(k.angle, k.axis);
        EXPECT_EQ(CHuman::getupDirectionFromRootOrient(q), k.direction) << k.what;
    }
    // Pitched exactly a quarter of pi the body still lies on a side.
    const struct {
        // The first two pitches are pi/4 as a float holds it, so they sit on the limit itself, and
        // d picks the side. A factor of 1.0001 goes past the limit, and the sign of the pitch
        // decides instead: positive gives 1, negative gives 0. Face up, a turn of -1.2 about x in
        // the table above, is thus a positive pitch here.
        float pitch;
        CVector d;
        int direction;
    } kPitches[] = {
        { 0.7853981852531433f, CVector(0.5f, 0.7f, 0.5f), 2 },
        { -0.7853981852531433f, CVector(-0.5f, -0.7f, 0.5f), 3 },
        { 0.7853982f * 1.0001f, CVector(0.5f, 0.7f, 0.5f), 1 },
        { -0.7853982f * 1.0001f, CVector(0.5f, -0.7f, 0.5f), 0 },
    };
    for (const auto& k : kPitches)
        EXPECT_EQ(CHuman::getupDirection(k.pitch, k.d), k.direction) << k.pitch;
}

TEST_F(HumanTest, FootstepSignalsSetWhichFootIsPlantedAndTheInventoryIsBounded)
{
    // The steps run on one human, so each starts from the foot the last one left. Code 1 plants
    // the left foot and 7 lifts it; 800 is neither and must keep the true set by the step before
    // it.
    CTestHuman* h = makeHuman("Walker", CVector(0, 0, 0));
    const struct {
        int code;
        bool leftPlanted;
    } kSteps[] = { { 1, true }, { 7, false }, { 1, true }, { 800, true }, { 7, false } };
    for (const auto& k : kSteps) {
        SAnimationEvent e;
        e.kind = SAnimationEvent::eSignal;
        e.value = k.code;
        captureReport([&] { h->processAnimationSignal(&e); });
        EXPECT_EQ(h->leftFootPlanted, k.leftPlanted) << k.code;
    }

    // Slot 0 takes precedence over itemIndex: while it is equipped the answer is eInventoryNothing
    // although itemIndex is 5, and once its state is cleared the 5 comes through.
    h->inventory[0].state = CHuman::kEquipped;
    h->itemIndex = 5;
    EXPECT_EQ(h->getEquippedItem(), eInventoryNothing);
    h->inventory[0].state = 0;
    EXPECT_EQ(h->getEquippedItem(), 5);
    h->inventory[0].state = CHuman::kEquipped;
    // Slot 0 is equipped again for these queries. An index below zero or far past the inventory
    // must answer false and not read outside the array.
    const struct {
        int item;
        bool equipped;
    } kItems[] = { { 0, true }, { 1, false }, { -1, false }, { 1000000, false } };
    for (const auto& k : kItems)
        EXPECT_EQ(h->isEquipped(k.item), k.equipped) << k.item;
}

// What a node's events saw: "done" for its completion, else the signal's
// text.
std::vector<std::string> gNodeCalls;

// A native function gets nothing but its argument block, so both recorders write to the global
// list, which the test clears before its steps.
void nodeDoneRecorder(void*)
{
    gNodeCalls.push_back("done");
}

// Arguments are numbered in the order of the declaration: 0 is the node, 1 the triggering actor
// and 2 the text.
void nodeSignalRecorder(void* block)
{
    CScriptArgs args(block);
    gNodeCalls.push_back(args.getString(2));
}

// Signal 400 moves the node's use along: the first leaves the human in animation 2, the second in
// 3, and the third finds no more animations, ends the use and fires the completion event. Signal
// 410 passes its "eventName" to the node's signal event and leaves the animation alone.
TEST_F(HumanTest, NodeSignalsPlayTheNodesAnimationsInTurnThenCompleteItsUse)
{
    // The virtual machine is started afresh and the game's classes are registered before any
    // native is exported, because the declarations below name @CAINode and @CCharacter as
    // parameter types.
    CScopedGameClassRegistry classes;
    DromelVirtualMachine::kill();
    DromelVirtualMachine::init();
    CGame::registerClasses();
    const struct {
        const char* declaration;
        ScriptNativeFunction native;
    } kNatives[] = {
        { "void nodeDone(@CAINode aiNode, @CCharacter triggerActor)", nodeDoneRecorder },
        { "void nodeSignal(@CAINode aiNode, @CCharacter triggerActor, string text)", nodeSignalRecorder },
    };
    char texts[2][256];
    for (int i = 0; i < 2; i++) {
        DromelVirtualMachine::exportNativeFunction(nullptr, kNatives[i].declaration, kNatives[i].native);
        // The events are given the normalised form of the same declaration that was just exported,
        // so that each finds its recorder.
        ASSERT_TRUE(DromelVirtualMachine::normalizeNativeDeclaration(nullptr, kNatives[i].declaration, texts[i],
                                                                     sizeof texts[i], nullptr));
    }
    CAINode* node = new CAINode;
    node->setName("Bench");
    node->completionEvent.setData(texts[0]);
    node->animationSignalEvent.setData(texts[1]);
    game->addActorToList(node);
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(node->setup(error, warnings)) << (const char*)error;
    node->idleTime = 3.0f;
    // Two animations are set, which is why the third 400 completes the use.
    node->animationIndices[0] = 2;
    node->animationIndices[1] = 3;

    CTestHuman* h = makeHuman("Sitter", CVector(0, 0, 0));
    h->setAnimation(1, 0.0f, 0.0f, 0);
    std::string longName(300, 'n');
    gNodeCalls.clear();
    // Each step: the signal, the "eventName" it carries (null: none), then
    // the animation on channel 0, whether the node is still in use, and the
    // node's calls so far.
    const struct {
        int code;
        const char* eventName;
        int animation;
        bool inNode;
        std::vector<std::string> calls;
    } kSteps[] = {
        { 400, nullptr, 2, true, {} },
        { 410, "sat_down", 2, true, { "sat_down" } },
        { 410, nullptr, 2, true, { "sat_down" } },
        { 410, longName.c_str(), 2, true, { "sat_down", std::string(255, 'n') } },
        { 400, nullptr, 3, true, { "sat_down", std::string(255, 'n') } },
        { 400, nullptr, 3, false, { "sat_down", std::string(255, 'n'), "done" } },
        // Without a node both signals do nothing.
        { 400, nullptr, 3, false, { "sat_down", std::string(255, 'n'), "done" } },
        { 410, "late", 3, false, { "sat_down", std::string(255, 'n'), "done" } },
    };
    // The node is taken once, before the loop. The steps depend on each other and must keep their
    // order: each row lists all the calls since the start, and the last two rows need the use to
    // have ended.
    h->setAINode(node, 0, 0.0f);
    for (const auto& k : kSteps) {
        SAnimationEvent e;
        e.kind = SAnimationEvent::eSignal;
        e.value = k.code;
        // With no name the event keeps empty user data, and the 410 must then call nothing. The
        // 300-letter name arrives at the recorder cut to 255 letters.
        if (k.eventName) {
            e.userData.n(1);
            // User data is keyed by a hash that ignores case, so the entry carries the hash of
            // "eventName" and not the word.
            e.userData[0].hash = computeStringHashIgnoreCase("eventName", 0);
            e.userData[0].type = eUserDataString;
            const int size = (int)strlen(k.eventName) + 1;
            // The entry holds a writable char pointer, so the constant text is copied into a heap
            // block, with its terminator counted in the size.
            e.userData[0].text = (char*)ourMalloc(size);
            memcpy(e.userData[0].text, k.eventName, size);
        }
        h->processAnimationSignal(&e);
        EXPECT_EQ(h->modelInstance.getCurrentAnimation(0), k.animation) << k.code;
        EXPECT_EQ(h->inNodeInteractionMode(), k.inNode) << k.code;
        EXPECT_EQ(gNodeCalls, k.calls) << k.code;
    }
    EXPECT_EQ(node->getState(), CAINode::eStateResting);
    DromelVirtualMachine::kill();
}

// This human goes through the full set-up and finds its model by name among the cached ones. It is
// therefore made directly and not by makeHuman, which would hand it the fixture's model and fill
// its animation set.
TEST_F(HumanTest, SetUpAddsTheChannelsAndADisabledBallOnTheBody)
{
    ASSERT_NO_FATAL_FAILURE(loadFloor({}));
    SSkeletonSource source;
    source.bones = { { "root", -1 } };
    source.animations = { fileLessAnimation("bind", 1), fileLessAnimation("stand", 31) };
    cacheTestModel(source, "standing.skb", "standing.dfm", { "body" });
    CTestHuman* h = make<CTestHuman>("Standing", CVector(0, 0, 0));
    h->charInfoFilename = "";
    h->modelInstance.setModelName("standing.dfm");
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(h->setupGracefully(error, warnings)) << (const char*)error;
    EXPECT_FALSE(h->mainModel);
    EXPECT_EQ(h->modelInstance.channel(h->upperBodyChannel).name, std::string("Upper Body"));
    EXPECT_EQ(h->modelInstance.channel(h->reactionChannel).name, std::string("Reaction"));
    ASSERT_NE(h->ballGeom, nullptr);
    // The ball already hangs on the human's body but takes no part in collisions until something
    // enables it.
    EXPECT_FALSE(GeomIsEnabled(h->ballGeom));
    EXPECT_EQ(GeomGetBody(h->ballGeom), h->body);
    // The level goes first, because assets still held by something in it would not count as
    // unused.
    game->unloadLevel();
    removeUnusedSkeletalAssets();
}

// Damage a human does to itself is refused, while damage from another or from nobody is taken. The
// answer is given twice, as the return value and in flags[1], and the two must agree. The flag
// starts false in each row, so a true can come only from the call.
TEST_F(HumanTest, DamageFromOthersIsMarkedTakenByAHuman)
{
    CTestHuman* h = makeHuman("Hurt", CVector(0, 0, 0));
    CTestHuman* other = makeHuman("Hitter", CVector(3, 0, 0));
    const struct {
        CActor* from;
        bool taken;
    } kCases[] = { { h, false }, { other, true }, { nullptr, true } };
    for (const auto& k : kCases) {
        SDamageInfo damage;
        damage.strength = 5.0f;
        damage.whoFired = HActor(k.from);
        damage.flags[1] = false;
        EXPECT_EQ(h->getHurt(damage), k.taken);
        EXPECT_EQ(damage.flags[1], k.taken);
    }
}

TEST_F(HumanTest, TheScriptFunctionsOfTheHumanClass)
{
    DromelVirtualMachine::init();
    CTestHuman* h = makeHuman("Scripted", CVector(0, 0, 0));
    h->inventory[0].state = CHuman::kEquipped;
    // The virtual machine has to be running before the class is initialised, since that is what
    // makes the natives called below available.
    CHuman::initClass(gActorClassRegistry);
    const u32 self = (u32)(uintptr_t)h;
    // A block for a function that returns nothing starts with the object, followed by the
    // arguments. Here the flag is 1, and the same block serves both switches.
    u32 block[3] = { self, 1, 0 };
    ASSERT_TRUE(callScriptNative("CHuman", "void blockGetUp(bool flag)", block));
    EXPECT_TRUE(h->blockGetUp);
    ASSERT_TRUE(callScriptNative("CHuman", "void enableTrotMode(bool flag)", block));
    EXPECT_TRUE(h->trotMode);
    const struct {
        s32 item;
        u32 answer;
    } kItems[] = { { 0, 1 }, { 1, 0 }, { -7, 0 }, { 0x7fffffff, 0 } };
    for (const auto& k : kItems) {
        // A function with a result has its slot in front, which moves the object to 1 and the item
        // to 2. The 9 is neither answer, so a call that wrote nothing would fail the check. Items
        // -7 and 0x7fffffff must answer 0.
        u32 query[3] = { 9, self, (u32)k.item };
        ASSERT_TRUE(callScriptNative("CHuman", "bool isEquipped(EInventoryItem which)", query));
        EXPECT_EQ(query[0], k.answer) << k.item;
    }
    std::string error;
    // A zero object must make the call fail with an error naming the class and the function, and
    // not reach the human code.
    u32 none[2] = { 0, 1 };
    EXPECT_FALSE(callScriptNative("CHuman", "void blockGetUp(bool flag)", none, &error));
    EXPECT_EQ(error, "CHuman::blockGetUp - called on NULL object");
    DromelVirtualMachine::kill();
}

// ---- Locomotion -----------------------------------------------------------------------------

TEST(HumanLocomotion, AnglesBoundariesAndTheSquareOnTheDisc)
{
    // The arguments are x and z. Zero lies along +z and angles grow toward +x, so straight back is
    // pi and -x is minus half pi. A vector of no length has no direction and gives 0.
    EXPECT_FLOAT_EQ(CHuman::horizontalAngle(0.0f, -1.0f), kPi);
    EXPECT_FLOAT_EQ(CHuman::horizontalAngle(-1.0f, 0.0f), -kPiOver2);
    EXPECT_FLOAT_EQ(CHuman::horizontalAngle(0.0f, 0.0f), 0.0f);

    // Points on the edge of the square land on the unit circle with their direction kept: (-1,
    // 0.5) has length 1.118, and dividing by it gives (-0.894, 0.447). A point on an axis stays
    // where it is, and (0, 0) must come through without a division by zero.
    const struct {
        float x, y, ex, ey;
    } kSquare[] = { { 1, 1, 0.70710677f, 0.70710677f }, { 0.5f, 0, 0.5f, 0 }, { 0, 0, 0, 0 }, { -1, 0.5f, -0.8944272f, 0.4472136f } };
    for (const auto& k : kSquare) {
        float x = k.x, y = k.y;
        projectSquareToCircle(x, y);
        EXPECT_NEAR(x, k.ex, 1e-5f);
        EXPECT_NEAR(y, k.ey, 1e-5f);
    }
    // Negative zero counts as positive, so the sign is taken by comparison with zero and not from
    // the sign bit.
    EXPECT_EQ(Sign(-0.0f), 1.0f);
    EXPECT_EQ(Sign(-2.0f), -1.0f);
}

// Front and back meet at 90 degrees, but a class is kept for 22.5 degrees beyond that: front right
// holds up to 112.5 and back right down to 67.5. Without this margin a request wavering about 90
// would switch animations back and forth.
TEST_F(HumanTest, QuadrantClassesHoldWithHysteresis)
{
    CTestHuman* h = makeHuman("Strafer", CVector(0, 0, 0));
    const float deg = kPi / 180.0f;
    const struct {
        const char* what;
        int start;
        float angle;   // radians of the request; exactly straight back for pi
        int expected;
    } kCases[] = {
        { "straight back", CCharacter::eNavForwardRight, kPi, CCharacter::eNavBackRight },
        { "straight back from the left", CCharacter::eNavBackLeft, kPi, CCharacter::eNavBackRight },
        { "class 4 holds to 112.5", CCharacter::eNavForwardRight, 112.0f * deg, CCharacter::eNavForwardRight },
        { "class 4 switches past 112.5", CCharacter::eNavForwardRight, 113.0f * deg, CCharacter::eNavBackRight },
        { "class 6 holds at 68", CCharacter::eNavBackRight, 68.0f * deg, CCharacter::eNavBackRight },
        { "class 6 returns below 67.5", CCharacter::eNavBackRight, 67.0f * deg, CCharacter::eNavForwardRight },
        { "forward left", CCharacter::eNavForwardRight, -30.0f * deg, CCharacter::eNavForwardLeft },
        { "back left", CCharacter::eNavForwardRight, -150.0f * deg, CCharacter::eNavBackLeft },
    };
    for (const auto& k : kCases) {
        h->navClass = k.start;
        // Straight back is written out as a vector because sinf(kPi) is not quite zero: it is a
        // tiny negative number, which would put the request on the left.
        h->movementRequest = k.angle == kPi ? CVector(0, 0, -1) : CVector(sinf(k.angle), 0, cosf(k.angle));
        // The lagged request is made equal to the request, so that a lag between them cannot
        // affect the class chosen.
        h->laggedMovementRequest = h->movementRequest;
        h->filterStrafeHistory(0.0f);
        EXPECT_EQ(h->navClass, k.expected) << k.what;
        // The previous class is checked on a change alone; in the other rows it may still hold
        // what an earlier row left.
        if (k.expected != k.start) {
            EXPECT_EQ(h->previousNavClass, k.start) << k.what;
        }
    }
}

// The cap depends on the request: 0.6 straight back, 0.5 when trotting, and otherwise 1. Thirty
// steps of 0.1 make 3 seconds, while at 4.0 a second even the full way from 0 to 1 takes a quarter
// of a second.
TEST_F(HumanTest, TheWalkRunBlendIsCappedBackwardsAndMovesAtItsRate)
{
    CTestHuman* h = makeHuman("Runner", CVector(0, 0, 0));
    const struct {
        const char* what;
        CVector request;
        bool trot;
        float cap;
    } kCases[] = {
        { "straight back", CVector(0, 0, -1), false, 0.6f },
        { "sideways", CVector(1, 0, 0), false, 1.0f },
        { "forward", CVector(0, 0, 1), false, 1.0f },
        { "trotting", CVector(0, 0, 1), true, 0.5f },
    };
    for (const auto& k : kCases) {
        h->trotMode = k.trot;
        h->navClass = CCharacter::eNavForwardRight;
        h->walkRunPct = 0.0f;
        h->movementRequest = k.request;
        h->laggedMovementRequest = k.request;
        // Long enough for the blend to settle at its cap.
        for (int i = 0; i < 30; i++)
            h->filterWalkRunPct(0.1f);
        EXPECT_NEAR(h->walkRunPct, k.cap, 1e-5f) << k.what;
    }
    // The last row leaves trotting on, so it is switched off to bring the cap back to 1. One step
    // of 0.1 seconds then covers 4.0 * 0.1 = 0.4.
    h->trotMode = false;
    h->walkRunPct = 0.0f;
    h->movementRequest = CVector(0, 0, 1);
    h->filterWalkRunPct(0.1f);
    EXPECT_NEAR(h->walkRunPct, 0.4f, 1e-5f) << "at most 4.0 a second";
}

// An AI-driven human with nowhere to go eases its walk/run blend down at
// the blend's rate instead of keeping the stride it had; frozen, it keeps it.
TEST_F(HumanTest, AnAiHumanWithNowhereToGoEasesOutOfItsStride)
{
    CTestHuman* h = makeHuman("Idler", CVector(0, 0, 0));
    // From 1.0 the blend loses 0.4 a frame: 0.6, then 0.2, and after four frames it is held at 0
    // where the plain sum would be -0.6. The lagged request does not ease: it is zero after the
    // first frame.
    const struct {
        bool freeze;
        int frames;
        float pct;
    } kCases[] = {
        { false, 1, 0.6f },
        { false, 2, 0.2f },
        { false, 4, 0.0f },
        { true, 2, 1.0f },
    };
    for (const auto& k : kCases) {
        CAiControllerBase ai(h);
        ai.setup();
        ai.navigationMethod = CAiControllerBase::kNavMethodNone;
        // The switch belongs to the game and not to the controller, so it is put back after the
        // frames and does not reach beyond this row.
        game->setDeveloperSwitch(CGameBase::eSwitchFreezeEnemies, k.freeze ? 1 : 0);
        h->walkRunPct = 1.0f;
        h->movementRequest = CVector(0, 0, 0);
        h->laggedMovementRequest = CVector(0, 0, 1);
        for (int i = 0; i < k.frames; i++)
            ai.process(0.1f);
        game->setDeveloperSwitch(CGameBase::eSwitchFreezeEnemies, 0);
        EXPECT_NE(ai.navigationState, CAiControllerBase::kNavInRoute);
        EXPECT_NEAR(h->walkRunPct, k.pct, 1e-5f) << k.frames << " frames, frozen " << k.freeze;
        EXPECT_EQ(h->laggedMovementRequest.z, k.freeze ? 1.0f : 0.0f) << k.frames;
    }
}

// An AI-driven human on its way eases into its stride: each step toward the
// steering target lags its request and raises the walk/run blend at the
// blend's rate, so that its navigation animation becomes a move whose root
// motion carries it (a request left unlagged keeps it standing, stuck).
TEST_F(HumanTest, AnAiHumanOnItsWayEasesIntoItsStride)
{
    CTestHuman* h = makeHuman("Walker", CVector(0, 0, 0));
    // The blend climbs by 0.4 a frame and stops at 1, where four frames would add up to 1.6. The
    // lagged request reaches unit length in the first frame although the target is 10 away. When
    // strafing it points along +x, toward the target, and not along the facing.
    const struct {
        bool strafe;
        CVector target;   // from the human, which faces +z
        int frames;
        float pct;
        float laggedX, laggedZ;
    } kCases[] = {
        { false, CVector(0, 0, 10), 1, 0.4f, 0.0f, 1.0f },
        { false, CVector(0, 0, 10), 2, 0.8f, 0.0f, 1.0f },
        { false, CVector(0, 0, 10), 4, 1.0f, 0.0f, 1.0f },
        { true, CVector(10, 0, 0), 1, 0.4f, 1.0f, 0.0f },
    };
    for (const auto& k : kCases) {
        CAiControllerBase ai(h);
        h->walkRunPct = 0.0f;
        h->movementRequest = CVector(0, 0, 0);
        h->laggedMovementRequest = CVector(0, 0, 0);
        ai.steeringTarget = h->getPos() + k.target;
        for (int i = 0; i < k.frames; i++) {
            // The turning limit is given afresh before each step: a tenth of pi for a step of 0.1
            // seconds, or half a turn a second.
            h->headingRateLimit = kPi * 0.1f;
            ai.computeMovementFromPathFind(0.1f, k.strafe);
        }
        EXPECT_NEAR(h->walkRunPct, k.pct, 1e-5f) << k.frames << " frames, strafing " << k.strafe;
        EXPECT_NEAR(h->laggedMovementRequest.x, k.laggedX, 1e-5f) << k.frames << " frames, strafing " << k.strafe;
        EXPECT_NEAR(h->laggedMovementRequest.z, k.laggedZ, 1e-5f) << k.frames << " frames, strafing " << k.strafe;
    }
}

// For the main model the blend is a fraction, with 0 at -65 degrees, 1/3 at 0, 2/3 at 90 and 1 at
// 135. Headings outside that span are not clamped to the ends: -90 degrees gives 1/3, as 0 does,
// and 180 gives 2/3, as 90 does. For other models the result stays an angle: 0.3 passes unchanged,
// and three quarters of pi either way come to a quarter of pi with the sign kept.
TEST_F(HumanTest, HeadingsAsBlendParameters)
{
    CTestHuman* h = makeHuman("Blender", CVector(0, 0, 0));
    const struct {
        bool mainModel;
        float heading;
        float blend;
    } kCases[] = {
        { true, 0.0f, 1.0f / 3.0f },        { true, kPiOver2, 2.0f / 3.0f }, { true, -kPiOver2, 1.0f / 3.0f },
        { true, kPi, 2.0f / 3.0f },         { true, -1.1344640254974365f, 0.0f },
        { true, 2.356194496154785f, 1.0f }, { false, 3.0f * kPi / 4.0f, kPi / 4.0f },
        { false, -3.0f * kPi / 4.0f, -kPi / 4.0f }, { false, 0.3f, 0.3f },
    };
    for (const auto& k : kCases) {
        h->mainModel = k.mainModel;
        EXPECT_NEAR(h->interpretHeadingForAniBlend(k.heading), k.blend, 1e-5f) << k.heading;
    }
}

TEST_F(HumanTest, ADirectionSwitchCarriesTheStridePhaseOver)
{
    CTestHuman* h = makeHuman("Mover", CVector(0, 0, 0));
    // Frame 10 of an animation ending at frame 20 is half a stride. The phase is turned round
    // between forward and back and scaled to the new length, which ends at frame 30.
    h->setAnimation(2, 10.0f, 0.0f, 0);
    ASSERT_EQ(h->modelInstance.getCurrentFrame(0), 10.0f);
    // The class is set by hand because filterStrafeHistory, which would choose it from the
    // request, is not run here.
    h->navClass = CCharacter::eNavBackRight;
    h->movementRequest = CVector(0, 0, -1);
    h->laggedMovementRequest = CVector(0, 0, -1);
    h->applyNavAnimation();
    EXPECT_EQ(h->modelInstance.getCurrentAnimation(0), 3);
    EXPECT_FLOAT_EQ(h->modelInstance.getCurrentFrame(0), 15.0f) << "(1 - 10/20) * 30";

    // From standing the move starts at its own beginning.
    h->setAnimation(1, 12.0f, 0.0f, 0);
    h->navClass = CCharacter::eNavForwardRight;
    h->movementRequest = CVector(0, 0, 1);
    // The lagged request starts well short of the request, so finding the full (0, 0, 1)
    // afterwards shows that it was replaced outright and not eased toward it.
    h->laggedMovementRequest = CVector(0, 0, 0.2f);
    h->applyNavAnimation();
    EXPECT_EQ(h->modelInstance.getCurrentAnimation(0), 2);
    EXPECT_EQ(h->laggedMovementRequest, CVector(0, 0, 1)) << "a new move takes the request as it is";
}

} // namespace
