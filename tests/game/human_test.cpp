// The humanoid layer: getting up among others, the lying direction, its
// signals and inventory, and the locomotion that turns a movement request
// into quadrant classes, a walk/run blend and phase-matched animations.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "actorbase/damage_info.h"
#include "animation/skeleton.h"
#include "support/character_fixture.h"
#include "characters/ai_controller_base.h"
#include "animation/character_info_variant.h"
#include "characters/ainode.h"
#include "collision/collision_info.h"
#include "characters/human.h"
#include "core/math/quat.h"
#include "core/math/xform.h"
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
#include "support/tree_support.h"

namespace {

// A humanoid whose kind finds every part and bone it asks for.
class CTestHuman : public CHuman {
public:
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
    // The fixture's base is set up first, then the skeleton is loaded, and the model is named last
    // because it takes the skeleton's address. The animations' order here fixes the plain indices
    // 0 to 5 used throughout the tests, so a new one belongs at the end.
    void SetUp() override
    {
        CharacterTest::SetUp();
        SSkeletonSource source;
        source.bones = { { "root", -1 } };
        source.animations = { fileLessAnimation("bind", 1),   fileLessAnimation("stand", 31),
                              fileLessAnimation("fwd", 21),   fileLessAnimation("back", 31),
                              fileLessAnimation("getup", 31), fileLessAnimation("lying", 31) };
        source.rangeNames = { "getupAni" };
        // Only animation 4 gets a range, frames 0 to 30 of its 31. findAniRanges in makeHuman runs
        // against this, and isPlayingGetUpAni is then expected to be true on animation 4 and false
        // on animation 1.
        source.animations[4].ranges = { { 0, 0.0f, 30.0f } };
        loadSkeletonSource(skeleton, source, "human.skb");
        nameTestModel(model, "human.dfm", &skeleton);
    }
    void TearDown() override
    {
        // The model is a member of the fixture and not a loaded asset, so the instances let go of
        // it before the base tears the actors down. This loop dereferences each entry, so a test
        // that destroys its humans early must keep them out of the list or clear it.
        for (CTestHuman* h : made)
            h->modelInstance.setModelPtr(nullptr);
        CharacterTest::TearDown();
    }
    // A listed human on the skeleton, standing at the point.
    CTestHuman* makeHuman(const char* name, const CVector& at)
    {
        // The model pointer is set by hand because there is no file behind the name. findAniRanges
        // comes after it, since the ranges are those of the model's skeleton. The animSet entries
        // are indices into that skeleton's animations.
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

    CSkeleton skeleton;
    CDeformableModel model;
    // Holds plain pointers for TearDown and does not own the humans.
    std::vector<CTestHuman*> made;
};

// Sets a lying human beside another and reads off the animation whether processGetUp let it rise.
// The other holds it back when alive and nearer than 2 units, with one exception: of two humans
// close together, the one earlier in the slots goes on getting up although the later has begun.
// Without such an order two neighbours could wait for each other.
TEST_F(HumanTest, AnotherLivingCharacterCloseByHoldsTheGetUp)
{
    const struct {
        const char* what;
        bool otherFirst;         // the other comes earlier in the list
        // Distance along x. At 1.5 the other is in the way; at exactly 2.0 it no longer is, so the
        // limit itself counts as clear. The "alone" case simply puts the other 10 units off.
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
        // Animation 4 carries the get-up range and 1 is plain standing; the assertion below
        // confirms that the range was found before the result is trusted to mean something.
        other->setAnimation(k.otherGettingUp ? 4 : 1, 0.0f, 0.0f, 0);
        other->setDeadState(k.otherDead ? 1 : 0);
        self->setAnimation(5, 0.0f, 0.0f, 0);
        ASSERT_EQ(other->isPlayingGetUpAni(), k.otherGettingUp);
        // Slots are emptied first so that humans from the earlier cases cannot hold this one back.
        for (auto& slot : game->characterSlots)
            slot.character = nullptr;
        // The slot index is what makes the other "earlier" or "later" in the list.
        game->characterSlots[k.otherFirst ? 0 : 1].character = other;
        game->characterSlots[k.otherFirst ? 1 : 0].character = self;
        self->processGetUp();
        // 4 is the get-up from the back and 5 the lying idle it started in, so a human that was
        // held is still on 5.
        EXPECT_EQ(self->modelInstance.getCurrentAnimation(0), k.gotUp ? 4 : 5);
    }
}

// Checks the direction twice: from a whole root orientation, then from a pitch and a direction
// vector, where the limit can be hit exactly. The answers are 0 face down, 1 face up, 2 on the
// right side and 3 on the left.
TEST(HumanGetUp, TheLyingDirectionFromTheRootBone)
{
    const struct {
        const char* what;
        CVector axis;
        // Radians about the axis. A turn of 1.2 about x is beyond a quarter of pi (0.785), so the
        // body counts as face up or face down; 0.5 about y leaves the pitch at zero and the roll
        // decides. With no turn at all the answer is 3, the same as rolled left.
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
        // The limit is strict: the float nearest a quarter of pi still gives a side, and 1.0001
        // times that (about 0.78548) gives 1 or 0 by the pitch's sign. A positive pitch here means
        // face up, which is the opposite sign to the turn about x in the table above. The vector d
        // settles the side only while the pitch is within the limit.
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
    CTestHuman* h = makeHuman("Walker", CVector(0, 0, 0));
    const struct {
        // The steps share one human, so each starts from the state the last one left. Code 1
        // plants the left foot and 7 the right; 800 follows a 1 to show that it leaves the planted
        // foot alone.
        int code;
        bool leftPlanted;
    } kSteps[] = { { 1, true }, { 7, false }, { 1, true }, { 800, true }, { 7, false } };
    for (const auto& k : kSteps) {
        SAnimationEvent e;
        e.kind = SAnimationEvent::eSignal;
        e.value = k.code;
        // The report is captured only to keep it out of the test's output; its text is not looked
        // at.
        captureReport([&] { h->processAnimationSignal(&e); });
        EXPECT_EQ(h->leftFootPlanted, k.leftPlanted) << k.code;
    }

    // While slot 0 is marked equipped the answer is eInventoryNothing even though itemIndex says
    // 5; once slot 0 is cleared itemIndex comes through.
    h->inventory[0].state = CHuman::kEquipped;
    h->itemIndex = 5;
    EXPECT_EQ(h->getEquippedItem(), eInventoryNothing);
    h->inventory[0].state = 0;
    EXPECT_EQ(h->getEquippedItem(), 5);
    h->inventory[0].state = CHuman::kEquipped;
    const struct {
        // An index below zero or past the inventory's end must answer false instead of reading
        // outside the array.
        int item;
        bool equipped;
    } kItems[] = { { 0, true }, { 1, false }, { -1, false }, { 1000000, false } };
    for (const auto& k : kItems)
        EXPECT_EQ(h->isEquipped(k.item), k.equipped) << k.item;
}

// What a node's events saw: "done" for its completion, else the signal's
// text.
std::vector<std::string> gNodeCalls;

// Takes no arguments from the block; only the fact and the order of the call matter.
void nodeDoneRecorder(void*)
{
    gNodeCalls.push_back("done");
}

void nodeSignalRecorder(void* block)
{
    // Arguments count from 0 in the order of the declaration: the node, the triggering actor, then
    // the text at 2.
    CScriptArgs args(block);
    gNodeCalls.push_back(args.getString(2));
}

// Drives a human through a node with animation signals alone. Signal 400 steps to the node's next
// animation and, when there is none left, fires the completion event and frees the human. Signal
// 410 passes the event's "eventName" text to the node's signal script and leaves the animation as
// it is.
TEST_F(HumanTest, NodeSignalsPlayTheNodesAnimationsInTurnThenCompleteItsUse)
{
    CScopedGameClassRegistry classes;
    // Any virtual machine left from before is dropped so that this one starts empty. The game's
    // classes are registered before the natives are exported, because the declarations below name
    // CAINode and CCharacter.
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
        // The node's events hold the normalized form of a declaration and not the text as written,
        // so each is converted here and stored in the node further down. The assertion matters: a
        // failed conversion would leave the buffer without a usable name.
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
    // Two animations, so the first signal 400 plays 2, the second plays 3 and the third finds
    // nothing more and completes the use.
    node->animationIndices[0] = 2;
    node->animationIndices[1] = 3;

    CTestHuman* h = makeHuman("Sitter", CVector(0, 0, 0));
    h->setAnimation(1, 0.0f, 0.0f, 0);
    // Longer than the 255 characters that reach the script, so the 300 are expected to arrive cut
    // to 255.
    std::string longName(300, 'n');
    // The list is global and would otherwise keep calls from an earlier run of the recorders.
    gNodeCalls.clear();
    // Each step: the signal, the "eventName" it carries (null: none), then
    // the animation on channel 0, whether the node is still in use, and the
    // node's calls so far.
    const struct {
        // The steps run on one human and one node, so their order is part of the test and the
        // calls listed are cumulative. A 410 without "eventName" adds no call, and the last two
        // steps come after the node was left.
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
    h->setAINode(node, 0, 0.0f);
    for (const auto& k : kSteps) {
        SAnimationEvent e;
        e.kind = SAnimationEvent::eSignal;
        e.value = k.code;
        // Without a name the event keeps empty user data, which is the case of a signal 410 that
        // carries nothing.
        if (k.eventName) {
            e.userData.n(1);
            // User data is found by the hash of its key, computed without regard to case, so this
            // must be hashed the same way as the lookup does it.
            e.userData[0].hash = computeStringHashIgnoreCase("eventName", 0);
            e.userData[0].type = eUserDataString;
            const int size = (int)strlen(k.eventName) + 1;
            // The text is a heap copy with its terminator counted in the size. It comes from
            // ourMalloc and is handed to the event's user data; the test itself does not free it.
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

// Runs the real set-up in place of makeHuman's hand-made one. The human is created with make
// directly and so stays out of the list that TearDown walks, which is needed because the level is
// unloaded inside the test.
TEST_F(HumanTest, SetUpAddsTheChannelsAndADisabledBallOnTheBody)
{
    // An ASSERT inside a helper only returns from the helper, so the wrapper is what stops the
    // test when the floor fails to load.
    ASSERT_NO_FATAL_FAILURE(loadFloor({}));
    SSkeletonSource source;
    source.bones = { { "root", -1 } };
    source.animations = { fileLessAnimation("bind", 1), fileLessAnimation("stand", 31) };
    // The model is put in the cache under its name because set-up looks it up by name; no pointer
    // is given to the instance here.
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
    // The ball is attached to the body but switched off, so it exists from set-up on without
    // taking part in collisions until something enables it.
    EXPECT_FALSE(GeomIsEnabled(h->ballGeom));
    EXPECT_EQ(GeomGetBody(h->ballGeom), h->body);
    // The level goes first so that the human has released the cached model by the time unused
    // assets are removed.
    game->unloadLevel();
    removeUnusedSkeletalAssets();
}

// Only damage whose source is the human itself is turned down. Damage with no source at all counts
// as coming from someone else.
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
        // Cleared beforehand so that a true afterwards can only have been set by getHurt.
        damage.flags[1] = false;
        EXPECT_EQ(h->getHurt(damage), k.taken);
        EXPECT_EQ(damage.flags[1], k.taken);
    }
}

// Calls the class's script natives through raw argument blocks, laid out as the script side would
// pass them. For a void method the block starts with the object, then the arguments; for one that
// returns a value, slot 0 takes the answer and the rest moves up by one.
TEST_F(HumanTest, TheScriptFunctionsOfTheHumanClass)
{
    DromelVirtualMachine::init();
    CTestHuman* h = makeHuman("Scripted", CVector(0, 0, 0));
    h->inventory[0].state = CHuman::kEquipped;
    CHuman::initClass(gActorClassRegistry);
    // The block is made of 32-bit words, so the object's address is narrowed to fit one.
    const u32 self = (u32)(uintptr_t)h;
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
        // The 9 is neither answer, so a 0 read back shows that the native wrote its result.
        u32 query[3] = { 9, self, (u32)k.item };
        ASSERT_TRUE(callScriptNative("CHuman", "bool isEquipped(EInventoryItem which)", query));
        EXPECT_EQ(query[0], k.answer) << k.item;
    }
    std::string error;
    // A null object must be refused with an error that names the class and method, before the flag
    // is applied to anything.
    u32 none[2] = { 0, 1 };
    EXPECT_FALSE(callScriptNative("CHuman", "void blockGetUp(bool flag)", none, &error));
    EXPECT_EQ(error, "CHuman::blockGetUp - called on NULL object");
    DromelVirtualMachine::kill();
}

// ---- Locomotion -----------------------------------------------------------------------------

TEST(HumanLocomotion, AnglesBoundariesAndTheSquareOnTheDisc)
{
    // The arguments are x and z. The angle is measured from +z, positive toward +x: straight back
    // is pi and -x is minus a quarter turn. Zero input gives 0 and not an undefined angle.
    EXPECT_FLOAT_EQ(CHuman::horizontalAngle(0.0f, -1.0f), kPi);
    EXPECT_FLOAT_EQ(CHuman::horizontalAngle(-1.0f, 0.0f), -kPiOver2);
    EXPECT_FLOAT_EQ(CHuman::horizontalAngle(0.0f, 0.0f), 0.0f);

    const struct {
        // Points of the square that lie outside the unit circle are drawn in to it: (-1, 0.5) has
        // length 1.118, which gives (-0.894, 0.447) of length 1. A point such as (0.5, 0) stays,
        // and (0, 0) must come through without a division by zero.
        float x, y, ex, ey;
    } kSquare[] = { { 1, 1, 0.70710677f, 0.70710677f }, { 0.5f, 0, 0.5f, 0 }, { 0, 0, 0, 0 }, { -1, 0.5f, -0.8944272f, 0.4472136f } };
    for (const auto& k : kSquare) {
        float x = k.x, y = k.y;
        projectSquareToCircle(x, y);
        EXPECT_NEAR(x, k.ex, 1e-5f);
        EXPECT_NEAR(y, k.ey, 1e-5f);
    }
    // Zero has a positive sign here, negative zero included, so the result is never 0 and can be
    // multiplied with.
    EXPECT_EQ(Sign(-0.0f), 1.0f);
    EXPECT_EQ(Sign(-2.0f), -1.0f);
}

// The switch between forward and back classes has a dead band of 22.5 degrees on both sides of 90.
// A forward class is held up to 112.5 and a back class down to 67.5, so a request that wavers
// around sideways does not flip the animation back and forth.
TEST_F(HumanTest, QuadrantClassesHoldWithHysteresis)
{
    CTestHuman* h = makeHuman("Strafer", CVector(0, 0, 0));
    const float deg = kPi / 180.0f;
    const struct {
        const char* what;
        int start;
        // With the band at 67.5 to 112.5, the same angle can give two answers: at 68 degrees a
        // human already in the back class stays there, while one in the forward class would stay
        // forward. That is why every case sets its starting class.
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
        // Straight back is written out because sinf of the float nearest pi is not 0 but a tiny
        // negative number, which would put the request on the left. With x exactly 0 it belongs to
        // the right, whichever side it came from.
        h->movementRequest = k.angle == kPi ? CVector(0, 0, -1) : CVector(sinf(k.angle), 0, cosf(k.angle));
        // The lagged request is set equal so that only the class decision is under test, with no
        // lag in between.
        h->laggedMovementRequest = h->movementRequest;
        h->filterStrafeHistory(0.0f);
        EXPECT_EQ(h->navClass, k.expected) << k.what;
        // The previous class is recorded only on a switch, so a held class has nothing to check
        // here.
        if (k.expected != k.start) {
            EXPECT_EQ(h->previousNavClass, k.start) << k.what;
        }
    }
}

// The blend has a ceiling that depends on the request: 0.6 straight back, 0.5 in trot mode and 1
// otherwise. It approaches that ceiling at a limited rate, which the last step measures by itself.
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
        // Starting from 0, 30 steps of 0.1 are 3 seconds, while even the highest cap needs only
        // 0.25 seconds at 4.0 a second. What remains is the cap alone.
        h->walkRunPct = 0.0f;
        h->movementRequest = k.request;
        h->laggedMovementRequest = k.request;
        // Long enough for the blend to settle at its cap.
        for (int i = 0; i < 30; i++)
            h->filterWalkRunPct(0.1f);
        EXPECT_NEAR(h->walkRunPct, k.cap, 1e-5f) << k.what;
    }
    // Trot mode was left on by the last case and would cap the blend at 0.5, so it is turned off
    // before the rate is measured.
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
    const struct {
        bool freeze;
        int frames;
        // From 1.0 the blend falls by 4.0 * 0.1 = 0.4 a frame: 0.6 after one, 0.2 after two, and
        // after four it stops at 0 and does not go to -0.6.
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
        game->setDeveloperSwitch(CGameBase::eSwitchFreezeEnemies, k.freeze ? 1 : 0);
        h->walkRunPct = 1.0f;
        h->movementRequest = CVector(0, 0, 0);
        // A lagged request left over from moving: easing out must clear it to 0, and freezing must
        // keep it at 1.
        h->laggedMovementRequest = CVector(0, 0, 1);
        for (int i = 0; i < k.frames; i++)
            ai.process(0.1f);
        // The switch belongs to the game and not to the case, so it is put back before the next
        // one.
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
    const struct {
        bool strafe;
        CVector target;   // from the human, which faces +z
        int frames;
        // The blend starts at 0 and gains 0.4 a frame: 0.4, 0.8, then held at 1.0. Strafing toward
        // +x keeps the human's facing, so its lagged request points sideways, (1, 0), where the
        // others have (0, 1).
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
        // Set once per case from the position at its start; the steps below all steer toward the
        // same point.
        ai.steeringTarget = h->getPos() + k.target;
        for (int i = 0; i < k.frames; i++) {
            // Given anew for each step: half a turn a second over 0.1 seconds, which is 18
            // degrees.
            h->headingRateLimit = kPi * 0.1f;
            ai.computeMovementFromPathFind(0.1f, k.strafe);
        }
        EXPECT_NEAR(h->walkRunPct, k.pct, 1e-5f) << k.frames << " frames, strafing " << k.strafe;
        EXPECT_NEAR(h->laggedMovementRequest.x, k.laggedX, 1e-5f) << k.frames << " frames, strafing " << k.strafe;
        EXPECT_NEAR(h->laggedMovementRequest.z, k.laggedZ, 1e-5f) << k.frames << " frames, strafing " << k.strafe;
    }
}

// The main model maps a heading to a blend between 0 and 1, other models to an angle within a
// quarter turn of straight ahead.
TEST_F(HumanTest, HeadingsAsBlendParameters)
{
    CTestHuman* h = makeHuman("Blender", CVector(0, 0, 0));
    const struct {
        bool mainModel;
        // For the main model -65 degrees (-1.1345) gives 0 and 135 degrees (2.3562) gives 1, but
        // the mapping does not simply rise: -90 degrees gives 1/3 just as 0 does, and 180 gives
        // 2/3 just as 90 does. For other models 135 degrees comes back as 45 with its sign kept,
        // and small headings are unchanged.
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

// When one move replaces another, the new one starts at a frame that matches the stride of the old
// instead of at its beginning, so the feet do not jump.
TEST_F(HumanTest, ADirectionSwitchCarriesTheStridePhaseOver)
{
    CTestHuman* h = makeHuman("Mover", CVector(0, 0, 0));
    // "fwd" has 21 frames, so its last is 20 and frame 10 is half way. "back" ends at frame 30,
    // which puts the matching point at 15.
    h->setAnimation(2, 10.0f, 0.0f, 0);
    ASSERT_EQ(h->modelInstance.getCurrentFrame(0), 10.0f);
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
    // Deliberately short of the request, so that the check below can tell a lagged value that was
    // replaced from one that was left.
    h->laggedMovementRequest = CVector(0, 0, 0.2f);
    h->applyNavAnimation();
    EXPECT_EQ(h->modelInstance.getCurrentAnimation(0), 2);
    EXPECT_EQ(h->laggedMovementRequest, CVector(0, 0, 1)) << "a new move takes the request as it is";
}

// ---- Falling limp, looking about and the feet on the ground --------------------------------

// A humanoid that keeps what it was handed to look at.
class CLookingHuman : public CTestHuman {
public:
    void findSomethingToLookAt(float, const CVector* target, CActor*) override
    {
        looks++;
        handed = target;
        // The look-away target is a marker recognized by its address, so it is not recorded as a
        // point. A real target is copied at once, because the pointer may refer to something that
        // lives only for the length of the call.
        if (target && target != lookAwayTarget())
            point = *target;
    }
    int looks = 0;
    // Kept to compare addresses afterwards; the value is read from the copy in point.
    const CVector* handed = nullptr;
    CVector point{ 0, 0, 0 };
};

// Bones of the legged figure, in the skeleton's order.
enum {
    // The order is relied on in several places: it must match the bones and origins listed in the
    // fixture, the six leg bones must stay together, and each leg must run thigh, calf, foot so
    // that leg + 1 and leg + 2 are the next joints.
    kRoot,
    kRightThigh,
    kRightCalf,
    kRightFoot,
    kLeftThigh,
    kLeftCalf,
    kLeftFoot,
    kLeftArm,
    kRightArm,
    // The number of bones, also used as an index just past the last valid bone.
    kFigureBones,
};

// Humans on a legged figure posed by hand (body space, facing +z, right is
// +x): hips 3 up, each leg a thigh of 1.4 and a calf of 1.1 straight down
// to a foot 0.5 up; the upper arms at (-1, 5, 0) and (1, 5, 0). Two rigs of
// it: the legs' bones run down their own z axis, or (as the sample's figure
// rig has them) every bone has the body's axes, down the leg its -y.
// Animations "bind", "stand" (inside "standAni") and "walk".
class HumanFigureTest : public CharacterTest {
protected:
    void SetUp() override
    {
        CharacterTest::SetUp();
        SSkeletonSource source;
        // The leg bones' z axis down the leg, y to the figure's right.
        const float legAxes[9] = { 0, 1, 0, 0, 0, -1, -1, 0, 0 };
        // The numbers are parent indices into this same list, so a calf at 2 hangs from the thigh
        // at 1.
        source.bones = { { "root", -1 },       { "bone_R_Thigh", 0 }, { "bone_R_Calf", 1 },
                         { "bone_R_Foot", 2 }, { "bone_L_Thigh", 0 }, { "bone_L_Calf", 4 },
                         { "bone_L_Foot", 5 }, { "L_UpperArm", 0 },   { "R_UpperArm", 0 } };
        // The axes are the columns of the matrix: the third, (0, -1, 0), is z down the leg, the
        // second, (1, 0, 0), is y to the right, and the first, (0, 0, -1), is x pointing back.
        for (int b = kRightThigh; b <= kLeftFoot; b++)
            memcpy(source.bones[b].trackAxis, legAxes, sizeof legAxes);
        source.animations = { fileLessAnimation("bind", 1), fileLessAnimation("stand", 31),
                              fileLessAnimation("walk", 31) };
        source.rangeNames = { "standAni" };
        source.animations[1].ranges = { { 0, 0.0f, 30.0f } };
        loadSkeletonSource(skeleton, source, "legged.skb");
        nameTestModel(model, "legged.dfm", &skeleton);
        // The same source is reused for the second rig, with only the leg axes changed. This has
        // to follow the loading of the first skeleton.
        for (int b = kRightThigh; b <= kLeftFoot; b++)
            memcpy(source.bones[b].trackAxis, kAxesOfTheBody, sizeof kAxesOfTheBody);
        loadSkeletonSource(plainSkeleton, source, "plainlegs.skb");
        nameTestModel(plainModel, "plainlegs.dfm", &plainSkeleton);
    }
    void TearDown() override
    {
        for (CTestHuman* h : made)
            h->modelInstance.setModelPtr(nullptr);
        CharacterTest::TearDown();
    }
    template <class T = CTestHuman> T* makeFigure(const char* name, bool plainRig = false)
    {
        T* h = make<T>(name, CVector(0, 0, 0));
        h->modelInstance.setModelName(plainRig ? "plainlegs.dfm" : "legged.dfm");
        h->modelInstance.setModelPtr(plainRig ? &plainModel : &model);
        // The bones are assigned by index because findBones is overridden to succeed without
        // looking for any. The head is not assigned here.
        h->bones[CHuman::eBoneRightFoot] = kRightFoot;
        h->bones[CHuman::eBoneLeftFoot] = kLeftFoot;
        h->bones[CHuman::eBoneLeftUpperArm] = kLeftArm;
        h->bones[CHuman::eBoneRightUpperArm] = kRightArm;
        h->findAniRanges();
        h->setAnimation(1, 0.0f, 0.0f, 0);
        // Posed last, once model and animation are in place, so that the bones the tests read are
        // these.
        pose(h);
        made.push_back(h);
        return h;
    }
    static void pose(CHuman* h)
    {
        // Listed in the enum's order. The joint heights give the lengths the tests check: 3 - 1.6
        // = 1.4 for a thigh and 1.6 - 0.5 = 1.1 for a calf, which makes a straight leg 2.5 long.
        const CVector origins[kFigureBones] = { { 0, 3, 0 },    { 0.5f, 3, 0 },  { 0.5f, 1.6f, 0 },
                                                { 0.5f, 0.5f, 0 }, { -0.5f, 3, 0 }, { -0.5f, 1.6f, 0 },
                                                { -0.5f, 0.5f, 0 }, { -1, 5, 0 },   { 1, 5, 0 } };
        for (int b = 0; b < kFigureBones; b++) {
            // The quaternion is written w first, so this is no rotation.
            h->modelInstance.setBoneOrientInBodySpace(b, CQuat(1, 0, 0, 0));
            h->modelInstance.setBoneOrgInBodySpace(b, origins[b]);
        }
    }
    static CVector at(CHuman* h, int bone) { return h->modelInstance.getBoneOrgInBodySpace(bone); }
    // The axis of a leg bone that runs down the leg at rest, in body space
    // now.
    static CVector downTheLeg(CHuman* h, int bone, bool plainRig)
    {
        // With a zero position and an identity matrix for the body, the "world" of the result is
        // body space.
        const CXForm frame = h->modelInstance.getCanonicalToWorldTransform(bone, CVector(0, 0, 0), kMatrixIdentity);
        // Elements 4 to 6 hold the frame's y axis; the plain rig has the leg along -y, so it is
        // negated.
        return plainRig ? CVector(-frame.e[4], -frame.e[5], -frame.e[6]) : frame.getZAxis_L2P();
    }
    static constexpr float kAxesOfTheBody[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };

    CSkeleton skeleton, plainSkeleton;
    CDeformableModel model, plainModel;
    std::vector<CTestHuman*> made;
};

// Signal 200 asks for the ragdoll with a velocity along the root motion, 210 with none.
TEST_F(HumanFigureTest, FallSignalsAskForTheRagdollWithTheStridesSpeedOrNone)
{
    CTestHuman* h = makeFigure("Stumbler");
    const struct {
        int code;
        // Only the direction of the root motion counts; the speed is 20. (3, 0, 4) has length 5
        // and becomes (12, 0, 16), and a motion of only 0.1 downward becomes (0, -20, 0). Zero
        // motion has no direction and must give zero velocity.
        CVector rootMotion;
        CVector velocity;
    } kCases[] = {
        { 200, CVector(3, 0, 4), CVector(12, 0, 16) },
        { 200, CVector(0, -0.1f, 0), CVector(0, -20, 0) },
        { 200, CVector(0, 0, 0), CVector(0, 0, 0) },
        { 210, CVector(3, 0, 4), CVector(0, 0, 0) },
    };
    for (const auto& k : kCases) {
        h->ragdollStartRequest = false;
        // A value none of the cases expects, so a velocity that was not written shows up.
        h->ragdollRequestVelocity = CVector(9, 9, 9);
        h->modelInstance.rootTranslation = k.rootMotion;
        SAnimationEvent e;
        e.kind = SAnimationEvent::eSignal;
        e.value = k.code;
        h->processAnimationSignal(&e);
        EXPECT_TRUE(h->ragdollStartRequest) << k.code;
        EXPECT_NEAR((h->ragdollRequestVelocity - k.velocity).length(), 0.0f, 1e-4f) << k.code;
    }
}

TEST_F(HumanFigureTest, DyingPushesTheBodyBackAtAnUpperArmChosenByADraw)
{
    CTestHuman* h = makeFigure("Dying");
    const struct {
        // Low draws take the left arm and high ones the right; of those tried, 0.2496 is still
        // left and 0.5139 already right. The arms' points are the upper arm bones at (-1, 5, 0)
        // and (1, 5, 0).
        u32 seed;             // the generator's state before the death
        bool alreadyFalling;  // a fall was asked for before
        CVector point;
        CVector velocity;
    } kCases[] = {
        { 0, false, CVector(-1, 5, 0), CVector(0, 0, 5) },    // draws 0.000006: the left arm
        { 18, false, CVector(-1, 5, 0), CVector(0, 0, 5) },   // 0.2496
        { 1, false, CVector(1, 5, 0), CVector(0, 0, 5) },     // 0.5139: the right arm
        { 19, false, CVector(1, 5, 0), CVector(0, 0, 5) },    // 0.7634
        { 1, true, CVector(7, 7, 7), CVector(0, 0, 0) },      // left as it was asked
    };
    for (const auto& k : kCases) {
        // A gun poise in progress, so that its being dropped by the death can be seen in every
        // case, also when a fall was already asked for.
        h->gunPoiseStage = 2;
        h->gunPoiseTimer = 1.0f;
        h->ragdollStartRequest = k.alreadyFalling;
        h->ragdollRequestImpulsePoint = CVector(7, 7, 7);
        h->ragdollRequestImpulseVelocity = CVector(0, 0, 0);
        // Seeded directly before the call, since another draw in between would move the sequence
        // on and could change the arm.
        gRandomNumber = k.seed;
        h->dieNow();
        EXPECT_EQ(h->gunPoiseStage, 0);
        EXPECT_EQ(h->gunPoiseTimer, 0.0f);
        EXPECT_TRUE(h->ragdollStartRequest);
        EXPECT_NEAR((h->ragdollRequestImpulsePoint - k.point).length(), 0.0f, 1e-5f) << k.seed;
        EXPECT_EQ(h->ragdollRequestImpulseVelocity, k.velocity) << k.seed;
    }
}

// The cases fix an order of precedence. A hero is not asked at all; a ragdoll or a cinematic makes
// the character look away; then an AI-driven one follows its AI, even when that looks at nothing
// and the character is aiming; aiming counts only for one that is not AI-driven.
TEST_F(HumanFigureTest, WhatANonHeroLooksAt)
{
    CLookingHuman* h = makeFigure<CLookingHuman>("Looker");
    CAiControllerBase ai(h);
    ai.lookAtPoint = CVector(2, 3, 4);
    const CVector* const away = CHuman::lookAwayTarget();
    enum { kNone, kAway, kPoint };
    const struct {
        const char* what;
        bool hero, cinematic, ragdolled, aiDriven, aiLooks, aimMode;
        int looks;   // 0: not asked at all
        int handed;
        // The aiming case expects a point 30 units along the aim direction (1, 0, 0) from the eye,
        // which is 5.5 above the feet: (30, 5.5, 0).
        CVector point;
    } kCases[] = {
        { "a hero looks where its player does", true, true, true, true, true, true, 0, kNone, CVector(0, 0, 0) },
        { "idle", false, false, false, false, false, false, 1, kNone, CVector(0, 0, 0) },
        { "after a ragdoll", false, false, true, true, true, true, 1, kAway, CVector(0, 0, 0) },
        { "under a cinematic", false, true, false, true, true, true, 1, kAway, CVector(0, 0, 0) },
        { "the AI's point", false, false, false, true, true, true, 1, kPoint, CVector(2, 3, 4) },
        { "the AI looks at nothing", false, false, false, true, false, true, 1, kNone, CVector(0, 0, 0) },
        { "aiming", false, false, false, false, true, true, 1, kPoint, CVector(30, 5.5f, 0) },
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.what);
        gHeroList[0] = k.hero ? h : nullptr;
        h->flags = k.cinematic ? (h->flags | kActorFlag_CinematControl) : (h->flags & ~kActorFlag_CinematControl);
        h->ragdollHappened = k.ragdolled ? 1 : 0;
        h->aiDriven = k.aiDriven;
        // The controller is attached in every case, so it is aiDriven alone that decides whether
        // its point is used.
        h->aiController = &ai;
        ai.lookAtPriority = k.aiLooks ? 1 : 0;
        h->setAimMode(k.aimMode);
        h->setAimDir(CVector(1, 0, 0), nullptr);
        h->looks = 0;
        h->handed = nullptr;
        h->point = CVector(0, 0, 0);
        h->processLookAt(0.1f);
        EXPECT_EQ(h->looks, k.looks);
        // The marker has to be told apart by address before anything else is taken for a point.
        const int handed = !h->handed ? kNone : h->handed == away ? kAway : kPoint;
        EXPECT_EQ(handed, k.handed);
        if (k.handed == kPoint) {
            EXPECT_NEAR((h->point - k.point).length(), 0.0f, 1e-4f);
        }
        if (k.cinematic && !k.hero) {
            EXPECT_EQ(h->ragdollHappened, 1) << "a cinematic marks the character as one to look away";
        }
    }
    gHeroList[0] = nullptr;
    // The controller is a local of this test, so the human drops it before it goes out of scope.
    // The hero list is global and is cleared for the same reason of outliving the test.
    h->aiController = nullptr;
    h->flags &= ~kActorFlag_CinematControl;
    // The pass after posing looks about each frame.
    h->looks = 0;
    h->processPresentationPostPose(0.1f);
    EXPECT_EQ(h->looks, 1);

    // Back under the AI, a character that was limp looks about again; a
    // player's does not clear it.
    const struct {
        // -1 means no local player, which leaves the character to the AI.
        int player;
        int ragdollHappened;
    } kControls[] = { { -1, 0 }, { 0, 1 } };
    for (const auto& k : kControls) {
        h->ragdollHappened = 1;
        h->setLocalPlayerIndex(k.player);
        h->processControls(0.1f);
        EXPECT_EQ(h->ragdollHappened, k.ragdollHappened) << k.player;
    }
    h->setLocalPlayerIndex(-1);
}

// Every case runs on both rigs and expects each foot at its own ground plus the ankle height,
// whichever foot is planted. A straight leg reaches 2.5 down from the hips, so a foot can go lower
// than 0.5 only if the hips come down too, while a foot held higher needs its knee bent.
TEST_F(HumanFigureTest, FeetStandOnTheirOwnGroundWithTheLegsBent)
{
    const float a = CHuman::kAnkleHeight;
    const struct {
        const char* what;
        // The floor is split at x = 0, and the feet stand at x = 0.5 and -0.5, so each has a half
        // to itself.
        float rightGround, leftGround;   // the floor's height under each half
        bool leftPlanted;
        CVector rightFoot, leftFoot;     // body space after the adjustment
    } kCases[] = {
        { "flat", 0.0f, 0.0f, false, CVector(0.5f, a, 0), CVector(-0.5f, a, 0) },
        { "the other foot on a step", 0.0f, 0.6f, false, CVector(0.5f, a, 0), CVector(-0.5f, 0.6f + a, 0) },
        { "the other foot lower", 0.0f, -0.3f, false, CVector(0.5f, a, 0), CVector(-0.5f, -0.3f + a, 0) },
        { "the left planted, the right on a step", 0.6f, 0.0f, true, CVector(0.5f, 0.6f + a, 0),
          CVector(-0.5f, a, 0) },
        { "planted on a step, the other lower", 0.0f, 0.8f, true, CVector(0.5f, a, 0), CVector(-0.5f, 0.8f + a, 0) },
    };
    // A switch shared by all humans, turned off again at the end.
    CHuman::ikFeetToGround = true;
    for (bool plainRig : { false, true })
        for (const auto& k : kCases) {
            SCOPED_TRACE(k.what);
            SCOPED_TRACE(plainRig ? "bones with the body's axes" : "bones down their z axis");
            std::vector<STreeTri> tris;
            addFloor(tris, 0, -40, 40, 40, k.rightGround);
            addFloor(tris, -40, -40, 0, 40, k.leftGround);
            ASSERT_NO_FATAL_FAILURE(loadFloor(tris));
            CTestHuman* h = makeFigure("Stander", plainRig);
            h->leftFootPlanted = k.leftPlanted;
            // Full weight, so a single call brings the feet all the way and nothing is left to
            // fade in.
            h->feetAdjustWeight = 1.0f;
            // Confirms that the rig starts with the leg straight down along the axis the checks
            // below follow.
            ASSERT_NEAR((downTheLeg(h, kLeftThigh, plainRig) - CVector(0, -1, 0)).length(), 0.0f, 1e-5f);
            h->adjustFeetToGround(0.1f);
            EXPECT_NEAR((at(h, kRightFoot) - k.rightFoot).length(), 0.0f, 1e-3f) << at(h, kRightFoot).y;
            EXPECT_NEAR((at(h, kLeftFoot) - k.leftFoot).length(), 0.0f, 1e-3f) << at(h, kLeftFoot).y;
            // The bones keep their lengths, and each leg's bones swing with
            // it: what ran down the leg still runs to the next joint.
            for (int leg : { kRightThigh, kLeftThigh }) {
                EXPECT_NEAR((at(h, leg + 1) - at(h, leg)).length(), 1.4f, 1e-3f) << leg;
                EXPECT_NEAR((at(h, leg + 2) - at(h, leg + 1)).length(), 1.1f, 1e-3f) << leg;
                for (int bone : { leg, leg + 1 }) {
                    CVector along = at(h, bone + 1) - at(h, bone);
                    along.normalize();
                    EXPECT_NEAR((downTheLeg(h, bone, plainRig) - along).length(), 0.0f, 1e-3f) << bone;
                }
                // The foot is turned back against the swing of its leg, so its own axis still
                // points straight down.
                EXPECT_NEAR((downTheLeg(h, leg + 2, plainRig) - CVector(0, -1, 0)).length(), 0.0f, 1e-4f)
                    << "the foot keeps its turn";
            }
            // A bent knee comes forward, never back.
            EXPECT_GE(at(h, kRightCalf).z, -1e-4f);
            EXPECT_GE(at(h, kLeftCalf).z, -1e-4f);
            // The level takes its actors with it: none is left to tear down.
            game->unloadLevel();
            made.clear();
        }
    CHuman::ikFeetToGround = false;
}

// The weight moves by 4.0 a second, here 0.5 in a step of 0.125, up while a standing animation
// plays and down otherwise. The feet are then placed with the weight as it is after that change.
TEST_F(HumanFigureTest, FeetAdjustOnlyWhileStandingFadingInAndOut)
{
    const float a = CHuman::kAnkleHeight;
    const struct {
        const char* what;
        bool on;
        bool standing;
        float weight;          // before
        bool floorUnderRight;
        int rightFootBone;
        float weightAfter;
        // With weight w the foot ends at 0.5 - w * (0.5 - a). Fading in from 0 gives w = 0.5 and
        // the middle of the way; fading out from 0.75 gives 0.25. From 0.25 the weight stops at 0
        // and does not go negative, so the pose is untouched.
        float rightFootY;
        const char* message;
    } kCases[] = {
        { "switched off", false, true, 1.0f, true, kRightFoot, 1.0f, 0.5f, "" },
        { "standing", true, true, 1.0f, true, kRightFoot, 1.0f, a, "" },
        { "fading in", true, true, 0.0f, true, kRightFoot, 0.5f, (0.5f + a) / 2, "" },
        { "walking, fading out", true, false, 0.75f, true, kRightFoot, 0.25f, 0.5f - 0.25f * (0.5f - a), "" },
        { "walking, faded out", true, false, 0.25f, true, kRightFoot, 0.0f, 0.5f, "" },
        { "no ground under the right foot", true, true, 1.0f, false, kRightFoot, 1.0f, 0.5f,
          "r foot off of ground\n" },
        { "no right foot", true, true, 1.0f, true, -1, 1.0f, 0.5f, "" },
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.what);
        std::vector<STreeTri> tris;
        // Leaving out this half puts nothing under the right foot: it keeps its posed height and
        // the miss is reported, but the weight stays at 1.
        if (k.floorUnderRight)
            addFloor(tris, 0, -40, 40, 40, 0.0f);
        addFloor(tris, -40, -40, 0, 40, 0.0f);
        ASSERT_NO_FATAL_FAILURE(loadFloor(tris));
        CTestHuman* h = makeFigure("Fader");
        h->bones[CHuman::eBoneRightFoot] = k.rightFootBone;
        h->feetAdjustWeight = k.weight;
        // Animation 2 has no standing range, so it counts as walking. The pose is applied again
        // after the change of animation.
        h->setAnimation(k.standing ? 1 : 2, 0.0f, 0.0f, 0);
        pose(h);
        CHuman::ikFeetToGround = k.on;
        const std::string said = captureReport([&] { h->adjustFeetToGround(0.125f); });
        CHuman::ikFeetToGround = false;
        EXPECT_NEAR(h->feetAdjustWeight, k.weightAfter, 1e-5f);
        EXPECT_NEAR(at(h, kRightFoot).y, k.rightFootY, 1e-3f);
        // An empty message stands for a case that must report nothing. The search on the next line
        // would find an empty string in any text, so this comparison is what catches an unexpected
        // report.
        EXPECT_EQ(said.find("foot off of ground") != std::string::npos, k.message[0] != 0) << said;
        EXPECT_NE(said.find(k.message), std::string::npos) << said;
        game->unloadLevel();
        made.clear();
    }
}

TEST_F(HumanFigureTest, ALegBendsOnlyForARiseWorthIt)
{
    const struct {
        // A rise below 0.01 is ignored: 0.009 leaves the foot at 0.5, while 0.01 lifts it to 0.51.
        // At 2.0 the foot ends 0.5 below the hip, still more than the 1.4 - 1.1 = 0.3 that a fully
        // folded leg needs, so the height is reached exactly.
        float height;
        float footY;
    } kCases[] = { { 0.009f, 0.5f }, { 0.01f, 0.51f }, { 0.8f, 1.3f }, { 2.0f, 2.5f } };
    for (const auto& k : kCases) {
        made.clear();
        CTestHuman* h = makeFigure("Bender");
        CHuman::rotateThighToMoveFootUp(h, kRightThigh, kRightCalf, kRightFoot, k.height);
        // The foot goes straight up: its x and z must stay as they were although the knee moves.
        EXPECT_NEAR((at(h, kRightFoot) - CVector(0.5f, k.footY, 0)).length(), 0.0f, 1e-3f) << k.height;
        EXPECT_NEAR((at(h, kRightCalf) - at(h, kRightThigh)).length(), 1.4f, 1e-3f) << k.height;
        EXPECT_NEAR((at(h, kRightFoot) - at(h, kRightCalf)).length(), 1.1f, 1e-3f) << k.height;
        EXPECT_EQ(at(h, kLeftFoot), CVector(-0.5f, 0.5f, 0)) << "the other leg stays";
    }
}

TEST_F(HumanFigureTest, TheEyeTheClothAndTheGroundTypeOthersAreTold)
{
    CTestHuman* h = makeFigure("Asked");
    const CVector at(10, 0, 20);
    CMatrix turned;
    turned.genMatrix(CEulerAngles(0.0f, kPiOver2, 0.0f));   // facing +x, its right -z
    h->setPos(&at, &turned);
    const struct {
        int headBone;
        // A head bone of -1 or one past the last bone falls back to the character's own eye, 5.5
        // above its position. For a valid bone, (1, 5, 0) in the body is one unit to its right,
        // which after the turn is -z: 20 - 1 = 19.
        CVector eye;
    } kEyes[] = {
        { -1, CVector(10, 5.5f, 20) },        // the character's eye
        { kRightArm, CVector(10, 5, 19) },    // (1, 5, 0) of the body, turned
        { kFigureBones, CVector(10, 5.5f, 20) },
    };
    for (const auto& k : kEyes) {
        h->bones[CHuman::eBoneHead] = k.headBone;
        EXPECT_NEAR((h->getEyeWPos() - k.eye).length(), 0.0f, 1e-4f) << k.headBone;
    }

    CCharacterInfoVariant cloth;
    cloth.clothFidelity = 3;
    const struct {
        // Without a variant the cloth fidelity is 0 and no variant is read.
        CCharacterInfoVariant* variant;
        int fidelity;
    } kCloth[] = { { nullptr, 0 }, { &cloth, 3 } };
    for (const auto& k : kCloth) {
        h->variant = k.variant;
        EXPECT_EQ(h->getClothFidelity(), k.fidelity);
    }
    // The variant is a local of this test and must not stay attached to the human.
    h->variant = nullptr;

    // A sphere swept through the body: the hit is the human's ground type
    // whatever the query carried, and the query carries none after.
    for (int carried : { 0, 7 }) {
        CCollisionInfo query;
        query.setDefaults();
        // The sphere starts 10 units to the side of the human at its hip height and moves 20 along
        // x, so its path runs right through the body.
        query.setupMovingSphere(CVector(0, 3, 20), 0.5f, CVector(20, 0, 0));
        query.context.groundType = carried;
        ASSERT_TRUE(h->collideWithMe(query)) << carried;
        EXPECT_EQ(query.getResult().context.groundType, (int)CCharacter::kCharacterGroundType) << carried;
        // The ground type goes into the result only; the query is cleared, even of the 7 it came
        // with, so that it does not pass to whatever is tested next with the same query.
        EXPECT_EQ(query.context.groundType, 0);
    }
}

} // namespace
