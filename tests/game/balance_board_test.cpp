// The balance board reader over the scripted board: connection, the
// sampling window and the frames it accepts, the overweight ratio, the zero
// point and its timing, and the operations check.

#include <string>

#include "console/host_input.h"
#include "console/os.h"
#include "core/text/text_depot.h"
#include "game/BalanceBoard.h"
#include "game/RoomGameplay.h"
#include "game/hud/RuvuHUD.h"
#include "room_fixture.h"
#include "support/input_support.h"

namespace {

const float kFrame = 1.0f / 30.0f;

class BalanceBoard : public RoomWorld {
protected:
    // The board connected and ready, measuring with a window of the given length.
    void measure(float window)
    {
        inputLine("board connect");
        boardFrames(1);
        ASSERT_EQ(board->state, (u32)BLC_READY);
        board->SetSamplingRate(window);
        board->StartMeasuring();
        ASSERT_EQ(board->state, (u32)BLC_MEASURING);
    }
    void weights(float tr, float br, float tl, float bl) { inputLinef("board weights %g %g %g %g", tr, br, tl, bl); }
};

TEST_F(BalanceBoard, ConnectingTheBoardMakesItReadyAndTellsTheRoom)
{
    gOneShotFlagForZero = gOneShotFlagForLoadCheck = true;
    boardFrames(1);
    EXPECT_EQ(board->state, (u32)BLC_NONE);
    EXPECT_FALSE(board->IsReady());
    EXPECT_EQ(board->batteryLevel, CBalanceBoard::kBatteryUnknown);

    inputLine("board connect");
    inputLine("board battery 3");
    boardFrames(2);
    EXPECT_EQ(board->state, (u32)BLC_READY);
    EXPECT_TRUE(board->IsConnected());
    EXPECT_EQ(board->batteryLevel, 3u);
    EXPECT_FALSE(gOneShotFlagForZero || gOneShotFlagForLoadCheck);

    inputLine("board disconnect");
    boardFrames(1);
    EXPECT_EQ(board->state, (u32)BLC_NONE);
    EXPECT_EQ(board->batteryLevel, CBalanceBoard::kBatteryUnknown);
}

// Frame by frame: the sensors' weights, then what the window holds after it.
TEST_F(BalanceBoard, TheWindowAcceptsSteadyLoadedFramesOnly)
{
    struct SStep {
        float w[4];
        u32 frames;          // accepted in the window so far
        bool loadApplied;
    };
    struct SCase {
        const char* what;
        SStep steps[4];
        int count;
    };
    const SCase kCases[] = {
        { "the first loaded frame is only the reference; the next one within 1.5 kg counts",
          { { { 15, 15, 15, 15 }, 0, true }, { { 15, 15, 15, 15.5f }, 1, true }, { { 15, 15, 15, 16 }, 2, true } },
          3 },
        { "a jump of more than 1.5 kg is skipped but becomes the reference",
          { { { 15, 15, 15, 15 }, 0, true }, { { 15, 15, 15, 15 }, 1, true }, { { 15, 15, 15, 16.6f }, 1, true },
            { { 15, 15, 15, 16.6f }, 2, true } },
          4 },
        { "a total under 2 kg empties the window and the readings",
          { { { 15, 15, 15, 15 }, 0, true }, { { 15, 15, 15, 15 }, 1, true }, { { 0.4f, 0.4f, 0.4f, 0.4f }, 0, false } },
          3 },
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.what);
        measure(10.0f);
        for (int i = 0; i < c.count; i++) {
            const SStep& s = c.steps[i];
            weights(s.w[0], s.w[1], s.w[2], s.w[3]);
            boardFrames(1);
            EXPECT_EQ(board->numFrames, s.frames) << "frame " << i;
            EXPECT_EQ(board->IsLoadApplied(), s.loadApplied) << "frame " << i;
        }
        inputLine("board disconnect");
        boardFrames(1);
        weights(0, 0, 0, 0);
    }
    // Under 2 kg everything of the window reads 0.
    measure(0.1f);
    weights(15, 15, 15, 15);
    boardFrames(8);
    ASSERT_GT(board->GetWeight(), 0.0);
    weights(0.3f, 0.3f, 0.3f, 0.3f);
    boardFrames(1);
    EXPECT_EQ(board->GetWeight(), 0.0);
    EXPECT_EQ(board->GetSensor(SENSOR_ALL), 0.0);
    EXPECT_EQ(board->sampleCounter, board->window);
    EXPECT_FALSE(board->IsDataValid());
    EXPECT_FALSE(board->IsLoadApplied());
}

TEST_F(BalanceBoard, AWindowCompletesAfterItsLengthOfAcceptedFrames)
{
    measure(0.1f);
    weights(10, 20, 12, 18);
    boardFrames(1);   // the reference
    int frames = 0;
    while (!board->IsDataValid() && frames < 20) {
        boardFrames(1);
        frames++;
    }
    // Three accepted frames reach 0.1 s; the fourth completes the window.
    EXPECT_EQ(frames, 4);
    EXPECT_DOUBLE_EQ(board->GetSensor(SENSOR_TOP_RIGHT), 10.0);
    EXPECT_DOUBLE_EQ(board->GetSensor(SENSOR_BOTTOM_LEFT), 18.0);
    EXPECT_DOUBLE_EQ(board->GetSensor(SENSOR_LEFT), 30.0);
    EXPECT_DOUBLE_EQ(board->GetSensor(SENSOR_TOP), 22.0);
    EXPECT_DOUBLE_EQ(board->GetSensor(SENSOR_ALL), 60.0);
    EXPECT_EQ(board->GetSensor(9), 0.0);
    EXPECT_DOUBLE_EQ(board->GetWeight(), 60.0);
}

TEST_F(BalanceBoard, ThreeOfFourFramesAbove150KilogramsGiveARatioOfThreeQuarters)
{
    measure(4 * kFrame - 0.001f);
    // 149.6 kg is the reference; of the four accepted totals after it,
    // 150.4, 151.2 and 151.0 exceed 150 kg and 149.9 does not.
    const float kTotals[] = { 149.6f, 150.4f, 149.9f, 151.2f, 151.0f };
    for (float t : kTotals) {
        weights(t / 4, t / 4, t / 4, t / 4);
        boardFrames(1);
    }
    ASSERT_EQ(board->numFrames, 4u);
    weights(151.0f / 4, 151.0f / 4, 151.0f / 4, 151.0f / 4);
    boardFrames(1);
    ASSERT_TRUE(board->IsDataValid());
    EXPECT_FLOAT_EQ(board->overweightRatio, 0.75f);
}

TEST_F(BalanceBoard, TheZeroPointTakesTwoSecondsTwoHundredMillisecondsAndTwoSeconds)
{
    addTexture("nohome");
    inputLine("board connect");
    boardFrames(1);
    board->SetZeroPoint();
    EXPECT_EQ(board->state, (u32)BLC_UPDATING_ZERO);
    EXPECT_TRUE(gDisabledHome);

    int frames = 0;
    while (!board->IsZeroPointSet() && frames < 1000) {
        boardFrames(1, 0.125f);
        frames++;
    }
    // 2.0 s to the command; its completion at the next poll, where the 0.2 s
    // of settling begin (over two frames); then 2.0 s.
    EXPECT_EQ(frames, 16 + 2 + 16);
    EXPECT_EQ(board->state, (u32)BLC_READY);
    EXPECT_FALSE(gDisabledHome);
    EXPECT_EQ(board->window, 0.1f);

    // Refused while measuring or zeroing.
    board->StartMeasuring();
    board->SetZeroPoint();
    EXPECT_EQ(board->state, (u32)BLC_MEASURING);
}

// The board's 200 ms of settling pass over the frames, each as long as the
// frame's own time: no frame waits for it.
TEST_F(BalanceBoard, TheZeroPointSettlesOverFramesWithoutStallingOne)
{
    addTexture("nohome");
    inputLine("board connect");
    boardFrames(1);
    board->SetZeroPoint();
    boardFrames(16, 0.125f);   // the command goes out
    struct SStep {
        bool zeroTaken;   // after this frame of 0.05 s
    } const steps[] = { { false }, { false }, { false }, { false }, { true } };
    for (const SStep& step : steps) {
        const OSTime before = OSGetTime();
        boardFrames(1, 0.05f);
        EXPECT_LT(OSTicksToMilliseconds(OSGetTime() - before), 100);
        EXPECT_EQ(step.zeroTaken, gWaitingAfterZero);
    }
}

TEST_F(BalanceBoard, DisconnectingDuringTheZeroingForgetsItAndGivesTheHomeButtonBack)
{
    addTexture("nohome");
    inputLine("board connect");
    boardFrames(1);
    board->SetZeroPoint();
    boardFrames(5);
    inputLine("board disconnect");
    boardFrames(1);
    EXPECT_EQ(board->state, (u32)BLC_NONE);
    EXPECT_FALSE(gSettingZeroPoint || readyToSetZeroPoint || gWaitingAfterZero || gZeroPointSet);
    EXPECT_FALSE(gDisabledHome);
}

// The operations check, step by step, through the HUD's dialogue.
class OperationsCheck : public BalanceBoard {
protected:
    void SetUp() override
    {
        BalanceBoard::SetUp();
        CRuvuHUD::Create();
        addTexture("nohome");
    }
    void TearDown() override
    {
        CRuvuHUD::Destroy();
        BalanceBoard::TearDown();
    }
    std::string shown() const
    {
        CRuvuHUD* hud = CRuvuHUD::GetInstance();
        return hud->isMessageOpen() ? hud->getMessageText() : "";
    }
    // A frame with the A button held (the room's key repeat let through).
    void pressA()
    {
        inputLine("remote press a");
        aTime = 0.0f;
        boardFrames(1);
        inputLine("remote release all");
    }
    std::string text(const char* id) { return (const char*)theTextDepot.translate(id); }
    // Switched on, zeroed with nobody on the board: step 2.
    void zeroed()
    {
        inputLine("remote connect");
        board->PerformOperationsCheck();
        inputLine("board connect");
        boardFrames(2);
        ASSERT_EQ(board->opCheckStep, 1u);
        pressA();
        boardFrames(50, 0.1f);
        ASSERT_EQ(board->opCheckStep, 2u);
    }
};

TEST_F(OperationsCheck, WaitsForTheBoardThenTakesTheZeroPointOnA)
{
    inputLine("remote connect");
    board->PerformOperationsCheck();
    boardFrames(3);
    EXPECT_EQ(board->opCheckStep, 0u);
    EXPECT_EQ(shown(), text("BLC_OPCHECK_SWITCHON"));
    inputLine("board connect");
    boardFrames(2);
    EXPECT_EQ(board->opCheckStep, 1u);
    EXPECT_EQ(shown(), text("BLC_OPCHECK_STEPOFF"));
    pressA();
    EXPECT_EQ(board->state, (u32)BLC_UPDATING_ZERO);
    boardFrames(10, 0.1f);
    EXPECT_EQ(shown(), text("BLC_OPCHECK_WAIT"));
    int frames = 10;
    while (board->opCheckStep == 1 && frames < 100) {
        boardFrames(1, 0.1f);
        frames++;
    }
    // A little over 4 s of zeroing, then the step-on time starts.
    EXPECT_GE(frames, 42);
    EXPECT_LE(frames, 44);
    EXPECT_EQ(board->opCheckStep, 2u);
    EXPECT_EQ(board->stepOnTimer, 10.0f);
    EXPECT_EQ(board->window, 0.05f);
}

TEST_F(OperationsCheck, JudgesTheFourSensors)
{
    struct SCase {
        const char* what;
        float w[4];
        const char* result;
    };
    const SCase kCases[] = {
        { "every sensor carries 2 kg or more", { 15, 15, 15, 15 }, "BLC_OPCHECK_SUCCESS" },
        { "a player on one side only", { 30, 30, 0.5f, 0.5f }, "BLC_OPCHECK_FAILURE" },
        { "more than half the frames above 150 kg", { 40, 40, 40, 40 }, "BLC_OPCHECK_LOADEXCEED" },
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.what);
        zeroed();
        inputLinef("board weights %g %g %g %g", c.w[0], c.w[1], c.w[2], c.w[3]);
        boardFrames(80);
        EXPECT_EQ(board->opCheckStep, 6u);
        EXPECT_EQ(shown().rfind(text(c.result), 0), 0u) << shown();
        pressA();
        EXPECT_FALSE(board->opCheckActive);
        inputLine("board weights 0 0 0 0");
        inputLine("board disconnect");
        boardFrames(2);
    }
}

TEST_F(OperationsCheck, ThreeMissedStepOnsEndInFailure)
{
    zeroed();
    for (int miss = 1; miss <= 3; miss++) {
        boardFrames(101, 0.1f);
        EXPECT_EQ(shown(), text("BLC_OPCHECK_NOTDETECTED")) << miss;
        pressA();
        if (miss < 3) {
            EXPECT_EQ(board->opCheckStep, 1u);
            EXPECT_EQ(board->failedAttempts, (u32)miss);
            pressA();
            boardFrames(50, 0.1f);
            ASSERT_EQ(board->opCheckStep, 2u);
        }
    }
    EXPECT_EQ(board->opCheckStep, 6u);
    EXPECT_EQ(shown(), text("BLC_OPCHECK_FAILURE"));
}

TEST_F(OperationsCheck, AnEmptyBatteryShowsTheBatteryText)
{
    zeroed();
    inputLine("board battery 0");
    boardFrames(2);
    EXPECT_EQ(board->opCheckStep, 6u);
    EXPECT_EQ(shown(), text("BLC_OPCHECK_BATT_LOW") + " " + text("BLC_OPCHECK_TRYLATER"));
}

} // namespace
