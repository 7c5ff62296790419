// The script class "CCharacter", the walk record and the global pairing
// functions, called through the export table with the argument blocks
// scripts pass.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <memory>
#include <string>

#include "characters/ai_controller_base.h"
#include "characters/ai_goals.h"
#include "characters/character_script.h"
#include "support/character_fixture.h"
#include "framework/dromel.h"
#include "support/script_support.h"
#include "support/skeleton_support.h"
#include "animation/skeleton.h"
#include "support/test_support.h"

namespace {

// The last code a native raised, recorded on its way to the machine.
int gLastCode;
// The table that was installed before the recording one; the recorder passes each exception on to
// it, and TearDown puts it back.
const SScriptMachineCalls* gMachineCalls;
// A full copy with one entry replaced, so the other calls behave as before. It is global because
// the machine keeps using it after SetUp returns, and the replacement has no captures to reach
// fixture members with.
SScriptMachineCalls gRecordingCalls;

// The controller records the commands it is given, then takes them.
class CCommandSpy : public CAiControllerBase {
public:
    explicit CCommandSpy(CCharacter* owner) : CAiControllerBase(owner) {}
    void setCommand(SCommand& command) override
    {
        // Copied before the base class runs, because the base takes the command by a reference it
        // could write through; the tests then see what the native passed.
        last = command;
        commands++;
        CAiControllerBase::setCommand(command);
    }
    SCommand last;
    int commands = 0;
};

// Gives the commands somewhere to go. The character owns its controller, and getAiController()
// answers null until makeDriven() has filled the pointer in.
class CDrivenCharacter : public CTestCharacter {
public:
    CAiControllerBase* getAiController() override { return ai.get(); }
    std::unique_ptr<CCommandSpy> ai;
};

class CharacterScript : public CharacterTest {
protected:
    // The order matters: the machine must be up before its call table is copied and before the
    // classes register their natives. The recorder goes in ahead of the registrations and stays in
    // place for the whole test.
    void SetUp() override
    {
        CharacterTest::SetUp();
        DromelVirtualMachine::init();
        gMachineCalls = gScriptMachine.get();
        gRecordingCalls = *gMachineCalls;
        gRecordingCalls.nativeFunctionException = [](const char* message, int code) {
            gLastCode = code;
            gMachineCalls->nativeFunctionException(message, code);
        };
        gScriptMachine.install(&gRecordingCalls);
        scriptExportClass("CCharacter", nullptr, -1);
        CCharacter::initClass_IMPL();
        CharacterGlobals::initClass();
        CharacterTypesGlobals::initClass();
        SScriptWalkInfo::initClass();
        gLastCode = 0;
    }
    void TearDown() override
    {
        // The original table goes back before the machine is shut down, so the recorder is out of
        // the way by the time the next test copies the installed table.
        gScriptMachine.install(gMachineCalls);
        DromelVirtualMachine::kill();
        CharacterTest::TearDown();
    }
    // Argument blocks are made of 32-bit words, so an object is passed as the low 32 bits of its
    // address; this works while objects live within that range.
    static u32 word(const void* p) { return (u32)(uintptr_t)p; }
    // Passes the float's bits and not its value: 1.5 becomes 0x3FC00000, where a plain cast would
    // give 1.
    static u32 floatWord(float f)
    {
        u32 w;
        memcpy(&w, &f, 4);
        return w;
    }
    // A listed character with a controller holding the standard goals.
    CDrivenCharacter* makeDriven(const char* name)
    {
        // The controller needs its owner to be constructed, so the character comes first; setup()
        // then has to run before any command is sent.
        CDrivenCharacter* c = make<CDrivenCharacter>(name);
        c->ai = std::make_unique<CCommandSpy>(c);
        c->ai->setup();
        return c;
    }
};

TEST_F(CharacterScript, NullObjectsAndNonPlayersRaiseTheirTexts)
{
    CTestCharacter* npc = make<CTestCharacter>("Npc");
    const u32 self = word(npc);
    struct SCase {
        const char* declaration;
        // A native with a result has it in word 0 and its object in word 1; a void native has its
        // object in word 0.
        int selfSlot;   // 1 after a result slot
        // Three kinds of bad object: 0 for null, 0x100 for an address that is not null but holds
        // no live object, and the character that is no player.
        u32 object;
        const char* error;
    } const kCases[] = {
        { "void stopTalking(bool now)", 0, 0, "CCharacter::stopTalking - called on NULL object" },
        { "float startTalking(String dbEntryTag)", 1, 0, "CCharacter::dromel_startTalking - called on NULL object" },
        { "bool isTalking()", 1, 0, "CCharacter::dromel_isTalking - called on NULL object" },
        { "void setAnimation(String animationName, bool useSkelFileExit = false)", 0, 0,
          "CCharacter::dromel_setAnimation - called on NULL object" },
        { "int canSeeActor(@CActor actorToSee)", 1, 0, "CCharacter::dromel_canSeeActor - called on NULL object" },
        { "@CCharacter getSyncSlavePtr()", 1, 0, "CCharacter::getSyncSlavePtr - called on NULL object" },
        { "void setSimEnable(int flag)", 0, 0x100, "CCharacter::setSimEnable - called on an invalid object" },
        { "bool isPressed(ELogicalControl button)", 1, self,
          "CCharacter::isPressed - called on non-player character\n" },
        { "bool debounce(ELogicalControl button)", 1, self, "CCharacter::debounce - called on non-player character\n" },
        { "bool justReleased(ELogicalControl button)", 1, self,
          "CCharacter::justReleased - called on non-player character\n" },
        { "bool justPressed(ELogicalControl button)", 1, self,
          "CCharacter::justPressed - called on non-player character\n" },
    };
    for (const SCase& k : kCases) {
        SCOPED_TRACE(k.declaration);
        // The 7 in the result word makes a written 0 visible. The object's word is overwritten on
        // the next line, whichever of the first two it is.
        u32 block[8] = { 7, 7, 0, 0, 0, 0, 0, 0 };
        block[k.selfSlot] = k.object;
        // Every case expects the same -10, so the code is cleared first; otherwise one left by the
        // case before could pass for a new one.
        gLastCode = 0;
        std::string error;
        EXPECT_FALSE(callScriptNative("CCharacter", k.declaration, block, &error));
        EXPECT_EQ(error, k.error);
        EXPECT_EQ(gLastCode, -10);
        // The result is checked just for the non-player cases, where the object is valid and word
        // 0 is the result word.
        if (k.object == self) {
            EXPECT_EQ(block[0], 0u) << "a non-player answers false";
        }
    }
}

TEST_F(CharacterScript, BodyAndAnswersOfAPlainCharacter)
{
    CTestCharacter* c = makeCharacter("Walker", CVector(0, 0, 0));
    const u32 self = word(c);
    // Any flag but 0 lets the physics drive the body.
    const struct {
        // The order makes the mode flip at each step after the first, so a call that did nothing
        // would be noticed.
        int flag;
        EPhysicsMode mode;
    } kSim[] = { { 5, ePhysicsModeSimulated }, { 0, ePhysicsModeLocked }, { -1, ePhysicsModeSimulated } };
    for (const auto& k : kSim) {
        u32 block[2] = { self, (u32)k.flag };
        ASSERT_TRUE(callScriptNative("CCharacter", "void setSimEnable(int flag)", block));
        EXPECT_EQ(c->getPhysicsMode(), k.mode) << k.flag;
    }

    // A vector takes three words, so the block is the result, the object, x, y, z and then the
    // tolerance.
    u32 facing[6] = { 0, self, floatWord(1), floatWord(2), floatWord(3), floatWord(0.5f) };
    ASSERT_TRUE(callScriptNative("CCharacter", "int isFacing(vector posToCheck, float tolerance)", facing));
    // The result word is unsigned, so it is read back as signed to compare with -1, the answer of
    // a plain character.
    EXPECT_EQ((s32)facing[0], -1);

    // A walk is never queued: the character stays put and says so.
    SScriptWalkInfo* info = new SScriptWalkInfo;
    info->wDest = CVector(10, 0, 0);
    // Both natives end in the same queue, so one expected text serves for both. The call still
    // succeeds: a full queue is a warning, not a script exception.
    for (const char* declaration : { "void beginWalkTo(@SScriptWalkInfo info)", "void queueWalkTo(@SScriptWalkInfo info)" }) {
        u32 block[2] = { self, word(info) };
        const std::string report = captureReport([&] { EXPECT_TRUE(callScriptNative("CCharacter", declaration, block)); });
        EXPECT_EQ(report, "WARNING: CCharacter::queueScriptWalkInfo() Queue is full\n");
        EXPECT_EQ(c->getPos(), CVector(0, 0, 0));
    }
    // The natives were handed just the record's address and the test has used it for two calls, so
    // freeing it stays with the test.
    delete info;

    // Talking: nothing sets the talk time, so no line is spoken; stopping
    // brings the process radius back to 250.
    c->talkTime = 2.0f;
    // Any radius other than 250 would do here; it makes the reset by stopTalking() visible.
    c->setProcessRadius(40.0f);
    u32 talking[2] = { 0, self };
    ASSERT_TRUE(callScriptNative("CCharacter", "bool isTalking()", talking));
    EXPECT_EQ(talking[0], 1u);
    u32 stop[2] = { self, 1 };
    ASSERT_TRUE(callScriptNative("CCharacter", "void stopTalking(bool now)", stop));
    EXPECT_EQ(c->talkTime, 0.0f);
    EXPECT_EQ(c->processRadius, 250.0f);
    // The block still holds the 1 from the first call, so the 0 expected next must have been
    // written by this one.
    ASSERT_TRUE(callScriptNative("CCharacter", "bool isTalking()", talking));
    EXPECT_EQ(talking[0], 0u);
}

TEST_F(CharacterScript, CommandsReachTheControllerWithTheirFlagsAndTolerances)
{
    CDrivenCharacter* c = makeDriven("Guard");
    CTestCharacter* leader = make<CTestCharacter>("Leader", CVector(4, 0, 4));
    const u32 self = word(c);
    // Only the value 1 counts as true for run and canAttack.
    const struct {
        // Passing 2 tells a test for exactly 1 from a test for not zero: run = 2 and canAttack = 2
        // both arrive as false.
        int run, canAttack;
        bool expectRun, expectAttack;
    } kFollow[] = { { 2, 2, false, false }, { 1, 1, true, true }, { 0, 1, false, true } };
    for (const auto& k : kFollow) {
        // The words follow the declaration: object, actor, posture, the two offsets, run,
        // canAttack, squad. The floats go in as bits.
        u32 block[8] = { self, word(leader), 1, floatWord(1.5f), floatWord(-2.0f), (u32)k.run, (u32)k.canAttack, 3 };
        ASSERT_TRUE(callScriptNative("CCharacter",
                                     "void setCommandFollowActor(@CActor actorToFollow, ECommandPosture posture, "
                                     "float xOffset, float zOffset, int run, int canAttack, int squad)",
                                     block));
        // A reference to the spy's copy, which each command overwrites, so it must be read before
        // the next call.
        const CAiControllerBase::SCommand& got = c->ai->last;
        EXPECT_EQ(got.type, eGoalFollowActor);
        EXPECT_EQ(got.run, k.expectRun) << k.run;
        EXPECT_EQ(got.canAttack, k.expectAttack) << k.canAttack;
        EXPECT_EQ(got.actor, leader);
        EXPECT_EQ(got.squad, 3);
        EXPECT_EQ(got.followPosture, 1);
        EXPECT_EQ(got.xOffset, 1.5f);
        EXPECT_EQ(got.zOffset, -2.0f);
        EXPECT_TRUE(got.fromScript);
    }

    // The record's facing tolerance is in radians; the goal ends with the
    // same angle, and "never face" (1e30) stays never face.
    const struct {
        // One angle at three stages: radians in the script's record, degrees in the command,
        // radians again in the goal. A right angle goes from 1.5708 to 90 and back.
        float radians;
        float degrees;
        // For the record's 1e30 the goal must hold kNoFacing. Converting that value like an angle
        // would give about 5.7e31 degrees, so it has to pass through unscaled.
        float goal;
    } kGoTo[] = {
        { 1.0000000150e30f, 1.0000000150e30f, CGoToPointGoal::kNoFacing },
        { kPiOver2, 90.0f, kPiOver2 },
        { 0.0f, 0.0f, 0.0f },
    };
    for (const auto& k : kGoTo) {
        SScriptWalkInfo* info = new SScriptWalkInfo;
        info->wDest = CVector(3, 0, 9);
        info->atDestTol = 2.0f;
        info->facingTolInRadians = k.radians;
        info->eventFunction = 0x40;
        u32 block[3] = { self, word(info), 2 };
        ASSERT_TRUE(callScriptNative("CCharacter", "void setCommandGoToPoint(@SScriptWalkInfo info, ECommandPosture posture)",
                                     block));
        const CAiControllerBase::SCommand& got = c->ai->last;
        EXPECT_EQ(got.type, eGoalGoToPoint);
        // The tolerance scales with the expected value: 90 may be off by 0.00009, while 0 must be
        // met exactly.
        EXPECT_NEAR(got.facingToleranceDegrees, k.degrees, k.degrees * 1e-6f);
        EXPECT_EQ(got.destination, CVector(3, 0, 9));
        EXPECT_EQ(got.arrivalTolerance, 2.0f);
        EXPECT_EQ(got.posture, 2);
        // The follow commands before this one named the leader; a command to a point must arrive
        // without an actor.
        EXPECT_EQ(got.actor, nullptr);
        // findGoal() looks the goal up by its type, and the cast relies on eGoalGoToPoint being
        // held by a CGoToPointGoal.
        const CGoToPointGoal* goal = (const CGoToPointGoal*)c->ai->findGoal(eGoalGoToPoint);
        ASSERT_NE(goal, nullptr);
        EXPECT_NEAR(goal->facingTolerance, k.goal, fabsf(k.goal) * 1e-6f) << k.radians;
        // The script function in the record does not travel in the command; it is left on the
        // character, in this event.
        EXPECT_EQ(c->rallyPointByNameEvent.getFunction(), 0x40u);
        delete info;
    }

    // A character without a controller is told so and nothing happens.
    CTestCharacter* alone = make<CTestCharacter>("Alone");
    u32 idle[1] = { word(alone) };
    const std::string report =
        captureReport([&] { EXPECT_TRUE(callScriptNative("CCharacter", "void setCommandIdle()", idle)); });
    // The whole report is compared, so nothing else may be printed, and the native still returns
    // success to the script.
    EXPECT_EQ(report, "CCharacter::setCommandIdle - Alone has no AI controller\n");
    // The controller has already taken the commands above, so the idle one is counted from here
    // and not from zero.
    const int before = c->ai->commands;
    idle[0] = self;
    ASSERT_TRUE(callScriptNative("CCharacter", "void setCommandIdle()", idle));
    EXPECT_EQ(c->ai->commands, before + 1);
    EXPECT_EQ(c->ai->last.type, eGoalIdle);
}

TEST_F(CharacterScript, TheWalkRecordAsScriptsSeeIt)
{
    const struct {
        const char* member;
        // Byte offsets that scripts use directly: two vectors of 12 bytes, then words of 4 from
        // offset 24, and the bool at 44. Moving a field in the record breaks every script access
        // to it.
        int offset;
    } kMembers[] = {
        { "vector SScriptWalkInfo::wDest", 0 },
        { "vector SScriptWalkInfo::orient", 12 },
        { "@CActor SScriptWalkInfo::destActor", 24 },
        { "float SScriptWalkInfo::atDestTol", 28 },
        { "float SScriptWalkInfo::runDistTol", 32 },
        { "float SScriptWalkInfo::facingTolInRadians", 36 },
        { "(void(@CCharacter,String)) SScriptWalkInfo::eventFunction", 40 },
        { "bool SScriptWalkInfo::cancelScriptControl", 44 },
    };
    for (const auto& k : kMembers) {
        const DromelExport* e = DromelVirtualMachine::findExport(k.member);
        ASSERT_NE(e, nullptr) << k.member;
        EXPECT_EQ(e->value, k.offset) << k.member;
    }

    // The constructor writes the defaults at those offsets.
    u8* record = new u8[48];
    // The fill makes any field the constructor skips stand out, since fresh memory might happen to
    // be zero.
    memset(record, 0xAB, 48);
    u32 block[1] = { word(record) };
    ASSERT_TRUE(callScriptNative("SScriptWalkInfo", "void constructor()", block));
    float f[12];
    memcpy(f, record, 48);
    // Words 0 to 5 are wDest and orient. For the later checks the index is the offset over 4:
    // destActor 24 / 4 = 6, atDestTol 28 / 4 = 7, eventFunction 40 / 4 = 10.
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(f[i], 0.0f) << i;
    u32 w[12];
    memcpy(w, record, 48);
    EXPECT_EQ(w[6], 0u);
    EXPECT_EQ(f[7], 3.0f);
    EXPECT_EQ(f[8], 1.0000000150e30f);
    EXPECT_EQ(f[9], 1.0000000150e30f);
    EXPECT_EQ(w[10], 0u);
    // The bool fills a single byte, so it is read as one. The three bytes after it are padding,
    // and their content is not checked.
    EXPECT_EQ(record[44], 0);
    delete[] record;

    // A destination that is no live actor reads as none.
    CTestCharacter* c = make<CTestCharacter>("Target");
    SScriptWalkInfo info;
    info.setDestActor(c);
    EXPECT_EQ(info.getDestActor(), c);
    // The field is a plain word that scripts can fill with anything, so the getter has to match it
    // against live actors before handing out a pointer.
    info.destActor = 0x1000;
    EXPECT_EQ(info.getDestActor(), nullptr);

    // Enum constants are exported under their type and name together, so the lookup needs both.
    const DromelExport* items = DromelVirtualMachine::findExport("EInventoryItem kMaxInventoryItems");
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->value, 1);
}

TEST_F(CharacterScript, LookAtAndSyncPartnersThroughScripts)
{
    CTestCharacter* a = make<CTestCharacter>("Ann");
    CTestCharacter* b = make<CTestCharacter>("Bob");
    u32 look[2] = { word(a), word(b) };
    ASSERT_TRUE(callScriptNative("CCharacter", "void lookAt(@CActor target)", look));
    EXPECT_EQ(a->getLookAtTarget(), b);
    // A null target is a valid argument here: it ends the look and raises no error, unlike a null
    // object.
    look[1] = 0;
    ASSERT_TRUE(callScriptNative("CCharacter", "void lookAt(@CActor target)", look));
    EXPECT_EQ(a->getLookAtTarget(), nullptr);

    std::string error;
    u32 start[3] = { word(a), 0, 0 };
    // The null class name selects the global functions. Starting with a master but no slave is
    // refused, although stopping accepts a missing side.
    EXPECT_FALSE(callScriptNative(nullptr,
                                  "void startSyncingAnimation(@CCharacter master, @CCharacter slave, string animationName)",
                                  start, &error));
    EXPECT_EQ(error, "CCharacter::startSyncingAnimation - called on a NULL object");

    // Stopping takes the slave from the master and releases the slave; a
    // null side is no error.
    a->syncSlave = b;
    // The pair is linked by hand, so the test depends on no animation and can check the two
    // pointers one at a time.
    b->syncMaster = a;
    u32 stop[2] = { word(a), 0 };
    ASSERT_TRUE(callScriptNative(nullptr, "void stopSyncingAnimation(@CCharacter master, @CCharacter slave)", stop));
    EXPECT_EQ(a->syncSlave, nullptr);
    // Naming the master alone clears just its own pointer; the slave still points back until a
    // call names it. Undoing a pair completely takes both sides, in one call or two.
    EXPECT_EQ(b->syncMaster, a);
    u32 master[2] = { 0, word(b) };
    ASSERT_TRUE(callScriptNative("CCharacter", "@CCharacter getSyncMasterPtr()", master));
    EXPECT_EQ(master[0], word(a));
    stop[0] = 0;
    stop[1] = word(b);
    ASSERT_TRUE(callScriptNative(nullptr, "void stopSyncingAnimation(@CCharacter master, @CCharacter slave)", stop));
    EXPECT_EQ(b->syncMaster, nullptr);
}

} // namespace

namespace {

// A character on a one-bone skeleton whose animations load no file:
// "bind" (0), "stand" (1, 31 frames at 30 a second), "walk" (2).
class AnimatedScript : public CharacterScript {
protected:
    // The animations get their indices from their order in the source, and the tests count on bind
    // 0, stand 1 and walk 2. The character is given both the model's name and its pointer, since
    // nothing is loaded from a disc.
    void SetUp() override
    {
        CharacterScript::SetUp();
        SSkeletonSource source;
        source.bones = { { "root", -1 } };
        source.animations = { fileLessAnimation("bind", 1), fileLessAnimation("stand", 31),
                              fileLessAnimation("walk", 31) };
        loadSkeletonSource(skeleton, source, "script.skb");
        nameTestModel(model, "script.dfm", &skeleton);
        c = std::make_unique<CTestCharacter>();
        c->modelInstance.setModelName("script.dfm");
        c->modelInstance.setModelPtr(&model);
        name = 0;
    }
    void TearDown() override
    {
        // The string goes back while the machine still runs, as the base TearDown shuts it down.
        // The character also lets go of the model first, because the model belongs to the fixture.
        scriptStringRelease(&name);
        c->modelInstance.setModelPtr(nullptr);
        c.reset();
        CharacterScript::TearDown();
    }
    // Holds one string at a time: the next call replaces it, so a word returned earlier must not
    // be used after that. The walk block below is reused before another name is asked for.
    u32 named(const char* text)
    {
        EXPECT_TRUE(scriptStringAssign(&name, text));
        return name;
    }

    CSkeleton skeleton;
    CDeformableModel model;
    std::unique_ptr<CTestCharacter> c;
    // Set to 0 in SetUp, so that the first assignment and the release find an empty handle even if
    // a test names nothing.
    u32 name;
};

TEST_F(AnimatedScript, AnimationsByNameAndTheirLengths)
{
    const struct {
        const char* animation;
        // The length counts the steps between frames: 31 frames at 30 a second make 30 / 30 = 1
        // second, and a single frame makes 0. An unknown name also answers 0 and raises nothing.
        float seconds;
    } kLengths[] = { { "stand", 1.0f }, { "bind", 0.0f }, { "run", 0.0f } };
    for (const auto& k : kLengths) {
        u32 block[3] = { 7, word(c.get()), named(k.animation) };
        ASSERT_TRUE(callScriptNative("CCharacter", "float getAnimationLength(string animationName)", block));
        float seconds;
        memcpy(&seconds, &block[0], 4);
        EXPECT_NEAR(seconds, k.seconds, 1e-6f) << k.animation;
    }

    // Starting the animation the channel already plays keeps its frame.
    const char* kSet = "void setAnimation(String animationName, bool useSkelFileExit = false)";
    u32 walk[3] = { word(c.get()), named("walk"), 1 };
    ASSERT_TRUE(callScriptNative("CCharacter", kSet, walk));
    EXPECT_EQ(c->modelInstance.getCurrentAnimation(0), 2);
    EXPECT_EQ(c->scriptAnimation, 2);
    EXPECT_EQ(c->skeletonExitFlag, 1);
    EXPECT_EQ(c->processControlOverride(0.0f), CCharacter::eControlScriptAnimation);
    // Moves the walk off its first frame; at frame 0 a restart and a continued animation would
    // look the same. The assertion on the frame guards this.
    c->modelInstance.advance(0.3f);
    const float frame = c->modelInstance.getCurrentFrame(0);
    ASSERT_GT(frame, 0.0f);
    walk[2] = 0;
    ASSERT_TRUE(callScriptNative("CCharacter", kSet, walk));
    EXPECT_EQ(c->modelInstance.getCurrentFrame(0), frame);
    // Although the animation is left running, the exit flag is taken from the second call.
    EXPECT_EQ(c->skeletonExitFlag, 0);

    u32 missing[3] = { word(c.get()), named("run"), 0 };
    // An unknown animation gives a message and no exception, and the character keeps the walk it
    // was set to before.
    const std::string report = captureReport([&] { EXPECT_TRUE(callScriptNative("CCharacter", kSet, missing)); });
    EXPECT_NE(report.find("Model script.dfm does not have animation run\n"), std::string::npos) << report;
    EXPECT_EQ(c->scriptAnimation, 2);

    u32 byDefault[1] = { word(c.get()) };
    ASSERT_TRUE(callScriptNative("CCharacter", "void setDefaultAnimation()", byDefault));
    // Here -1 means that no script animation is set; 0 could not serve, as it is the index of
    // "bind".
    EXPECT_EQ(c->scriptAnimation, -1);
}

} // namespace
