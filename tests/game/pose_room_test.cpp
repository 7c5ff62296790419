// The ruvu router's level kinds and previous level, the pose feedback's
// numbers, the guru's pose modes, the pose room's states and its fatal
// exits, and the room's script functions.

#include <string.h>

#include <string>

#include "animation/dfm_model.h"
#include "animation/skeleton.h"
#include "animation/skeleton_cache.h"
#include "console/host.h"
#include "console/wpad.h"
#include "core/script_binding.h"
#include "core/text/strutil.h"
#include "core/text/text_depot.h"
#include "framework/dromel.h"
#include "game/RoomGameplay.h"
#include "game/hud/RuvuHUD.h"
#include "game/RuvuGame.h"
#include "game/RuvuGuru.h"
#include "game/game.h"
#include "platform/wiicont.h"
#include "render/resources/model_cache.h"
#include "room_fixture.h"
#include "support/input_support.h"
#include "support/script_support.h"
#include "support/skeleton_support.h"

namespace {

TEST(RuvuRouter, TheLevelsNameChoosesItsLogic)
{
    struct SCase {
        const char* name;
        CRuvuGame::ELevelKind kind;
    };
    const SCase kCases[] = {
        { "Training_Plough", CRuvuGame::eLevelRoom },
        { "Room_Tree", CRuvuGame::eLevelRoom },
        { "Routine_Backache", CRuvuGame::eLevelRoutine },
        { "Floor_1_Entrance", CRuvuGame::eLevelEntrance },
        { "Floor_2_Hall", CRuvuGame::eLevelHall },
        { "Credits", CRuvuGame::eLevelOther },
        { "", CRuvuGame::eLevelOther },
        // ROOM is looked for before Routine, and the words in any case.
        { "Routine_BedRoom", CRuvuGame::eLevelRoom },
        { "floor_3_hall", CRuvuGame::eLevelHall },
        { "Hall_Entrance", CRuvuGame::eLevelEntrance },
    };
    for (const SCase& c : kCases)
        EXPECT_EQ(CRuvuGame::levelKind(c.name), c.kind) << c.name;
}

TEST(RuvuRouter, ThePreviousLevelIsANameWithItsExtension)
{
    CRuvuGame* router = CRuvuGame::GetInstance() ? CRuvuGame::GetInstance() : CRuvuGame::Create();
    ASSERT_NE(router, nullptr);
    EXPECT_EQ(CRuvuGame::Create(), nullptr);   // one router only
    router->setPrevLvl("");
    EXPECT_STREQ(router->getPrevLvl(), ".lvl");
    router->setPrevLvl("Floor_2_Hall");
    EXPECT_STREQ(router->getPrevLvl(), "Floor_2_Hall.lvl");
    router->addToRoomVisitedList("Room_Tree");
    EXPECT_GE(router->getRoomsVisited().find("room_tree"), 0);
    CRuvuGame::Release();
    EXPECT_EQ(CRuvuGame::GetInstance(), nullptr);
    EXPECT_EQ(CRuvuHUD::GetInstance(), nullptr);
}

TEST(RuvuRouter, SteadinessStartsAgainAtTheEndOfItsPeriod)
{
    // Player 0's remote at rest: nothing moves, nothing to report.
    EXPECT_EQ(CRuvuGame::GetWiiMoteSteadinessCoef(1.0f, 0.5f, 250.0f, 35.0f, 3.5f), 0.0f);
    // Within the period the smoothed values hold what came before; a time
    // at or past it takes the current readings afresh (all zero here).
    EXPECT_EQ(CRuvuGame::GetWiiMoteSteadinessCoef(0.1f, 0.5f, 250.0f, 35.0f, 3.5f), 0.0f);
    // A negative offset is answered as it is when the weights give nothing.
    EXPECT_NEAR(CRuvuGame::GetWiiMoteSteadinessCoef(1.0f, 0.5f, 0.0f, 0.0f, -2.0f), 2.0f, 1e-6f);
}

TEST(PoseFeedback, TheQuadrantImageIsSixteenTimesTheShareOfTheRecordedWeight)
{
    struct SCase {
        float base;
        float current;
        int low, high;   // the index, or the range float rounding allows
    };
    const SCase kCases[] = {
        { 15.0f, 15.0f, 16, 16 },   // the weight at step-on
        { 15.0f, 7.5f, 7, 8 },      // half of it
        { 15.0f, 30.0f, 31, 31 },   // twice it
        { 15.0f, 90.0f, 31, 31 },
        { 15.0f, 0.0f, 0, 0 },      // nothing
        { 0.0f, 1.0f, 16, 16 },     // never recorded: 1.0 kg stands in
        { 0.0f, 2.0f, 31, 31 },
        { 0.5f, 0.5f, 8, 8 },       // under 1 kg counts as 1 kg
    };
    for (const SCase& c : kCases) {
        const float base[4] = { c.base, c.base, c.base, c.base };
        for (int sensor = 0; sensor < 4; sensor++) {
            const int index = CRoomGameplay::quadrantIndex(base, sensor, c.current);
            EXPECT_GE(index, c.low) << c.base << " " << c.current;
            EXPECT_LE(index, c.high) << c.base << " " << c.current;
        }
    }
    // Each quadrant against its own recorded weight.
    const float base[4] = { 10.0f, 20.0f, 30.0f, 40.0f };
    EXPECT_EQ(CRoomGameplay::quadrantIndex(base, 1, 10.0f), 8);
    EXPECT_EQ(CRoomGameplay::quadrantIndex(base, 3, 40.0f), 16);
}

// A pose room level with its guru, a model of the given number of
// animations (one second each, a rest of two) and the room's pictures.
class PoseRoom : public RoomWorld {
protected:
    void SetUp() override
    {
        RoomWorld::SetUp();
        // The gurus' shared state outlives a guru (a routine an earlier test
        // started is still marked as playing): each test starts it afresh.
        inTryPose = routine = false;
        m_waitDuration = 0.0f;
        kPoseName = "";
        addRoomTextures();
        addTexture("ui/icons/Tree");
        addTexture("ui/icons/Tree_BB");
        addTexture("ui/icons/Tree_WR");
        CRuvuHUD::Create();
        strcpy(gGame->levelName, "Room_Tree");
        // No profile chosen: the first, which uses the remote and the board.
        gGame->currentProfile = -1;
        gGame->saveInfos.profiles[0].setDefaults();
        inputLine("remote connect");
        poll();
    }
    void TearDown() override
    {
        if (guru) {
            gGame->forgetActor(guru);
            delete guru;
        }
        CRuvuHUD::Destroy();
        gGame->levelName[0] = 0;
        gRoomState = ROOM_STATE_NONE;
        removeUnusedSkeletalAssets();
        RoomWorld::TearDown();
    }
    void poll()
    {
        WPADHostPump();
        pollControls(true);
    }
    // The guru set up.
    CRuvuGuru* makeGuru(int animations, float holdSeconds)
    {
        SSkeletonSource source;
        source.animations = { fileLessAnimation("bind", 1), fileLessAnimation("rest", 61) };
        for (int i = 2; i < animations; i++)
            source.animations.push_back(fileLessAnimation(i % 3 == 0 ? "hold" : "move", 31));
        source.bones = { { "root", -1 } };
        cacheTestModel(source, "guru.skb", "guru.dfm", { "body", "c_shadow" });

        guru = new CRuvuGuru;
        guru->setName("RuvuGuru0");
        guru->modelInstance.setModelName("guru.dfm");
        guru->TryPoseDuration = holdSeconds;
        gGame->addActorToList(guru);
        CStrList warnings;
        const bool ready = guru->setup(setupError, warnings);
        EXPECT_TRUE(ready) << (const char*)setupError;
        return ready ? guru : nullptr;
    }
    // Frames of the room: the input, the board, the guru and the room.
    void frames(int n, float dt = 1.0f / 30.0f)
    {
        for (int i = 0; i < n; i++) {
            poll();
            board->Process(dt);
            if (guru)
                guru->process(dt);
            gRoomGameplay->Process(dt);
            CRuvuHUD::GetInstance()->processInput();
            hostCountFrame();   // the frame ends: what was read in it has been seen
        }
    }
    void press(const char* button)
    {
        inputLinef("remote press %s", button);
        frames(1);
        inputLine("remote release all");
        frames(8);
    }
    std::string shown() const
    {
        CRuvuHUD* hud = CRuvuHUD::GetInstance();
        return hud->isMessageOpen() ? hud->getMessageText() : "";
    }
    std::string text(const char* id) { return (const char*)theTextDepot.translate(id); }

    CRuvuGuru* guru = nullptr;
    DynamicString setupError;
};

TEST_F(PoseRoom, ARoomWithoutItsGuruIsFatal)
{
    EXPECT_EXIT(gRoomGameplay->Process(1.0f / 30.0f), testing::ExitedWithCode(1),
                "RUVU: All Ruvu rooms should have a Guru!");
}

TEST_F(PoseRoom, ARoutineLevelWithoutARoutineNameIsAnError)
{
    makeGuru(5, 2.0f);
    strcpy(gGame->levelName, "RoutineBack");
    EXPECT_EXIT(gRoomGameplay->ProcessRoutines(1.0f / 30.0f), testing::ExitedWithCode(1),
                "RUVU: Routine level 'RoutineBack' has no routine name after a '_'");
}

TEST_F(PoseRoom, ARoutineLevelAsksToStartItsRoutine)
{
    makeGuru(5, 2.0f);
    strcpy(gGame->levelName, "Routine_Back");
    gRoomGameplay->ProcessRoutines(1.0f / 30.0f);
    CRuvuHUD* hud = CRuvuHUD::GetInstance();
    EXPECT_EQ(shown(), text("Back"));
    EXPECT_EQ(hud->buttonCount(), 2);
    inputLine("remote press a");
    poll();
    gRoomGameplay->ProcessRoutines(1.0f / 30.0f);
    EXPECT_EQ(guru->getPoseMode(), CRuvuGuru::ePoseRoutine);
}

TEST_F(PoseRoom, TheGuruRefusesTryWhileViewingAndViewWhileTrying)
{
    makeGuru(5, 2.0f);
    EXPECT_EQ(guru->getPoseMode(), CRuvuGuru::ePoseWait);
    EXPECT_EQ(m_totalStates, 4);
    EXPECT_FALSE(guru->modelInstance.getPartStatus(1));   // "c_" parts are off
    EXPECT_TRUE(guru->modelInstance.getPartStatus(0));
    guru->setPoseMode("View");
    guru->setPoseMode("Try");
    EXPECT_EQ(guru->getPoseMode(), CRuvuGuru::ePoseView);
    guru->setPoseMode("Wait");
    guru->setPoseMode("try");
    EXPECT_EQ(guru->getPoseMode(), CRuvuGuru::ePoseTry);
    guru->setPoseMode("View");
    EXPECT_EQ(guru->getPoseMode(), CRuvuGuru::ePoseTry);
    guru->setPoseMode("Abort");
    EXPECT_EQ(guru->getPoseMode(), CRuvuGuru::ePoseWait);
}

TEST_F(PoseRoom, ATryHoldsThePoseForItsDurationOnceOrOnEachSide)
{
    struct SCase {
        int animations;
        int holds;   // feedback loops of the try
    };
    for (const SCase c : { SCase{ 5, 1 }, SCase{ 8, 2 } }) {
        SCOPED_TRACE(c.animations);
        makeGuru(c.animations, 2.0f);
        guru->setPoseMode("Try");
        int holds = 0, heldFrames = 0;
        bool wasHolding = false;
        for (int i = 0; i < 600 && guru->getPoseMode() == CRuvuGuru::ePoseTry; i++) {
            guru->process(1.0f / 30.0f);
            if (guru->inFeedbackLoop()) {
                heldFrames++;
                if (!wasHolding)
                    holds++;
            }
            wasHolding = guru->inFeedbackLoop();
        }
        EXPECT_EQ(guru->getPoseMode(), CRuvuGuru::ePoseWait);
        EXPECT_EQ(holds, c.holds);
        EXPECT_NEAR(heldFrames, 60 * c.holds, c.holds);
        gGame->forgetActor(guru);
        delete guru;
        guru = nullptr;
        removeUnusedSkeletalAssets();
    }
}

TEST_F(PoseRoom, WithNoHoldTimeTheFeedbackLoopEndsAsItStarts)
{
    makeGuru(5, 0.0f);
    guru->setPoseMode("Try");
    bool held = false;
    for (int i = 0; i < 300 && guru->getPoseMode() == CRuvuGuru::ePoseTry; i++) {
        guru->process(1.0f / 30.0f);
        held = held || guru->inFeedbackLoop();
    }
    EXPECT_FALSE(held);
    EXPECT_EQ(guru->getPoseMode(), CRuvuGuru::ePoseWait);
}

TEST_F(PoseRoom, WithoutBoardOrRemoteFeedbackTheTryNeedsNoDialogue)
{
    makeGuru(5, 1.0f);
    initializePoseRoom(ROOM_FEEDBACK_NONE);
    gRoomGameplay->remoteFeedbackEnabled = false;
    frames(1);
    EXPECT_EQ(gRoomState, ROOM_STATE_WELCOME);
    EXPECT_EQ(shown(), text("ROOM_DLG_WELCOME_QUERY"));
    EXPECT_EQ(CRuvuHUD::GetInstance()->buttonCount(), 3);
    press("down");
    press("a");
    // With one way to try it, the try starts at once.
    EXPECT_EQ(gRoomState, ROOM_STATE_TRY);
    EXPECT_EQ(guru->getPoseMode(), CRuvuGuru::ePoseTry);
    frames(300);
    EXPECT_EQ(gRoomState, ROOM_STATE_WELCOME);   // the try ended: welcome again
}

TEST_F(PoseRoom, WithAVideoTheWelcomeOffersItAndGoingBackLeavesToTheMenus)
{
    makeGuru(5, 1.0f);
    initializePoseRoom(ROOM_FEEDBACK_NONE);
    setPoseVideo("tree");
    frames(1);
    EXPECT_EQ(CRuvuHUD::GetInstance()->buttonCount(), 4);
    EXPECT_STREQ(CRuvuHUD::GetInstance()->getOption(2), text("ROOM_DLG_POSEINFO").c_str());
    CRuvuGame* router = CRuvuGame::Create();
    router->setPrevLvl("");
    gGame->leaveLevel = false;
    press("down");
    press("down");
    press("down");
    press("a");
    EXPECT_EQ(gRoomState, ROOM_STATE_EXIT);
    frames(1);
    EXPECT_TRUE(gGame->leaveLevel);
    EXPECT_TRUE(gPoseVideoFilename.isEmpty());   // released with the room
    gGame->leaveLevel = false;
    CRuvuGame::Release();
    CRuvuHUD::Create();
}

TEST_F(PoseRoom, AHeldChoiceDoesNotChooseAgainInTheMenuThatFollows)
{
    makeGuru(5, 1.0f);
    initializePoseRoom(ROOM_FEEDBACK_NONE);
    frames(1);
    ASSERT_EQ(gRoomState, ROOM_STATE_WELCOME);
    // A held for a key press's length in a window: the first frame chooses
    // "view the pose".
    inputLine("remote press a");
    frames(1);
    ASSERT_EQ(gRoomState, ROOM_STATE_VIEW);
    ASSERT_EQ(guru->getPoseMode(), CRuvuGuru::ePoseView);
    // The demonstration ends while A is still down: the welcome comes back
    // and stays, however long the button is held past the key repeat.
    guru->setPoseMode("Abort");
    frames(20);
    EXPECT_EQ(gRoomState, ROOM_STATE_WELCOME);
    EXPECT_EQ(guru->getPoseMode(), CRuvuGuru::ePoseWait);
    // A new press chooses again.
    inputLine("remote release all");
    frames(2);
    EXPECT_EQ(gRoomState, ROOM_STATE_WELCOME);
    press("a");
    EXPECT_EQ(gRoomState, ROOM_STATE_VIEW);
}

TEST_F(PoseRoom, TheGuruTakesTheAnswerToItsLineAndTheMenuWaitsForItsOwn)
{
    makeGuru(5, 1.0f);
    initializePoseRoom(ROOM_FEEDBACK_NONE);
    frames(1);
    // The guru waits for A after a line; the press that answers it is its
    // own, and the welcome that follows does not take it, however long A
    // stays down.
    guru->animationRunning = false;
    m_waitDuration = 0.0f;
    inputLine("remote press a");
    poll();
    guru->process(1.0f / 30.0f);
    EXPECT_TRUE(guru->animationRunning);
    aTime = 0.0f;
    frames(20);
    EXPECT_EQ(gRoomState, ROOM_STATE_WELCOME);
    EXPECT_EQ(guru->getPoseMode(), CRuvuGuru::ePoseWait);
    inputLine("remote release all");
    frames(2);
}

TEST_F(PoseRoom, LeavingARoomEnteredFromAHallChainsBackToIt)
{
    makeGuru(5, 1.0f);
    CRuvuGame* router = CRuvuGame::Create();
    router->setPrevLvl("Floor_1_Hall");
    initializePoseRoom(ROOM_FEEDBACK_NONE);
    gRoomState = ROOM_STATE_EXIT;
    gGame->chainToLevel = false;
    frames(1);
    EXPECT_TRUE(gGame->chainToLevel);
    EXPECT_STREQ(gLevelToLoad, "Floor_1_Hall.lvl");
    EXPECT_STREQ(router->getPrevLvl(), "Room_Tree.lvl");
    gGame->chainToLevel = false;
    gLevelToLoad[0] = 0;
    CRuvuGame::Release();
    CRuvuHUD::Create();
}

TEST_F(PoseRoom, TheBoardTryRecordsTheWeightAtStepOnAndShowsTheQuadrants)
{
    makeGuru(5, 6.0f);
    initializePoseRoom(ROOM_FEEDBACK_FOOT_BOTH);
    setPoseIcon("Tree");
    frames(1);
    press("down");
    press("a");
    ASSERT_EQ(gRoomState, ROOM_STATE_PICK_ACCESSORY);
    frames(1);
    // On my own, the board, the board's check (the remote feedback is off).
    ASSERT_EQ(CRuvuHUD::GetInstance()->buttonCount(), 3);
    press("down");
    press("a");
    ASSERT_EQ(gRoomState, ROOM_STATE_TRY_BLC_SETUP);
    EXPECT_EQ(shown(), text("ROOM_DLG_BLC_SWITCHON"));
    inputLine("board connect");
    frames(2);
    EXPECT_EQ(shown(), text("ROOM_DLG_BLC_STEPOFF"));
    press("a");
    EXPECT_EQ(shown(), text("BLC_OPCHECK_WAIT"));
    frames(140);
    EXPECT_TRUE(board->IsZeroPointSet());
    EXPECT_EQ(shown(), text("BLC_OPCHECK_STEPON"));
    inputLine("board weights 15 15 15 15");
    frames(2);
    press("a");
    EXPECT_EQ(gRoomState, ROOM_STATE_TRY_BLC_LOAD_CHECK);
    frames(70);
    ASSERT_EQ(gRoomState, ROOM_STATE_TRY_BLC);
    // The step-on prompt shows for the 5 s the welcome left; meanwhile the
    // guru goes into the pose (2 s of rest, 1 s into it) and holds it.
    frames(160);
    ASSERT_TRUE(gOneShotFlagForStepOn);
    ASSERT_TRUE(gOneShotFlagForWeight);
    ASSERT_TRUE(guru->inFeedbackLoop());
    for (double w : gBaseWeight)
        EXPECT_DOUBLE_EQ(w, 15.0);
    // Leaning forward and to the left.
    inputLine("board weights 15 7.5 30 0");
    frames(3);
    // Stored in the sensor order 2, 3, 0, 1.
    EXPECT_EQ(gRoomGameplay->quadrantIndices[0], 31);
    EXPECT_EQ(gRoomGameplay->quadrantIndices[1], 0);
    EXPECT_EQ(gRoomGameplay->quadrantIndices[2], 16);
    EXPECT_GE(gRoomGameplay->quadrantIndices[3], 7);
    EXPECT_LE(gRoomGameplay->quadrantIndices[3], 8);
}

TEST_F(PoseRoom, TheScriptFunctionsReachTheRoom)
{
    DromelVirtualMachine::init();
    RoomGameplayGlobals::initClass();
    EXPECT_EQ(DromelVirtualMachine::findExport("ERoomState ROOM_STATE_EXIT") != nullptr ||
                  DromelVirtualMachine::findExport("ROOM_STATE_EXIT") != nullptr,
              true);
    u32 block[2] = {};
    block[0] = 1;
    ASSERT_TRUE(callScriptNative(nullptr, "void setWiiMoteFeedback(bool aFlag)", block));
    EXPECT_TRUE(gRoomGameplay->remoteFeedbackEnabled);
    block[0] = 0;
    ASSERT_TRUE(callScriptNative(nullptr, "bool isWiiMoteFeedbackEnabled()", block));
    EXPECT_EQ(block[0], 1u);
    // An unknown state is stored as it is; the room then does nothing.
    block[0] = 13;
    ASSERT_TRUE(callScriptNative(nullptr, "void setPoseRoomState(ERoomState aState)", block));
    block[0] = 0;
    ASSERT_TRUE(callScriptNative(nullptr, "ERoomState getPoseRoomState()", block));
    EXPECT_EQ(block[0], 13u);
    float rates[2] = { 0.5f, 0.25f };
    ASSERT_TRUE(callScriptNative(nullptr, "void setPoseBreathingSpeed(float aInhale, float aExhale)", rates));
    EXPECT_EQ(gRoomGameplay->inhaleRate, 0.5f);
    EXPECT_EQ(gRoomGameplay->exhaleRate, 0.25f);
    // The script and the room share one key repeat: the first caller of a
    // frame takes the key.
    inputLine("remote press a");
    poll();
    aTime = 0.0f;
    block[0] = 0;
    ASSERT_TRUE(callScriptNative(nullptr, "ERoomKey getUserInputForPoseRoom()", block));
    EXPECT_EQ(block[0], (u32)ROOM_KEY_A);
    EXPECT_EQ(getUserInputForPoseRoom(), ROOM_KEY_NONE);
    DromelVirtualMachine::kill();
}

} // namespace
