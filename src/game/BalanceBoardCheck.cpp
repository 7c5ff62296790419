// The board's operations check: a guided test of the four sensors. The
// player switches the board on, steps off so that the zero point can be
// taken, steps on within 10 s and stands still while the board judges
// whether each sensor carries at least 2.0 kg above its zero point. It runs
// inside CBalanceBoard::Process and talks through the HUD's dialogue.
//
// Steps: 0 switch on, 1 step off (A takes the zero point), 2 step on, 3
// stand still, 4 overload, 5 board gone or battery empty, 6 the result
// shown until A.

#include "core/memory/debug_print.h"
#include "core/text/text_depot.h"
#include "game/BalanceBoard.h"
#include "game/RoomGameplay.h"
#include "game/hud/RuvuHUD.h"

namespace {

const float kStepOnTime = 10.0f;
const float kWaitTime = 6.0f;
// The short window lets a step onto the board show within a few frames; the longer one below
// averages out swaying before the sensors are judged.
const float kStepOnWindow = 0.05f;
const float kJudgingWindow = 2.0f;
const double kStepOnThreshold = 2.0;    // kg above the zero point in total
const double kSensorThreshold = 2.0;    // kg above its zero point on every sensor
const float kOverloadRatio = 0.5f;
const u32 kMaxMisses = 3;

void closeDialogue()
{
    if (CRuvuHUD* hud = CRuvuHUD::GetInstance())
        hud->HideMessage();
}

} // namespace

void CBalanceBoard::showCheckText(const char* id, bool withTryLater)
{
    CRuvuHUD* hud = CRuvuHUD::GetInstance();
    if (!hud)
        return;
    DynamicString text(theTextDepot.translate(id));
    if (withTryLater) {
        text += " ";
        text += theTextDepot.translate("BLC_OPCHECK_TRYLATER");
    }
    hud->DisplayMessage({ (const char*)text }, true);
}

// Starts the check from step 0. Step 1 moves on as soon as gZeroPointSet is true, so the old zero
// point is dropped here and a new one has to be taken.
void CBalanceBoard::PerformOperationsCheck()
{
    opCheckActive = true;
    opCheckStep = 0;
    stepOnTimer = kStepOnTime;
    failedAttempts = 0;
    ResetZeroPoint();
}

void CBalanceBoard::ResetOperationsCheck()
{
    opCheckActive = false;
    opCheckStep = 0;
    stepOnTimer = kStepOnTime;
    checkWaitTimer = kWaitTime;
    failedAttempts = 0;
}

// Ends the measurement by setting the state back to BLC_READY and restores the window length that
// step 1 saved before it shortened it.
void CBalanceBoard::endCheckMeasurement(u32 step)
{
    if (state == BLC_MEASURING) {
        state = BLC_READY;
        SetSamplingRate(window);
    }
    SetSamplingRate(checkSavedWindow);
    failedAttempts = 0;
    opCheckStep = step;
}

void CBalanceBoard::ProcessOpCheck(float dt, bool dataValid)
{
    // Step 0 returns before the presence test below, so a board that is not switched on yet keeps
    // its prompt and does not count as lost.
    if (opCheckStep == 0) {
        if (state == BLC_NONE)
            showCheckText("BLC_OPCHECK_SWITCHON", false);
        else
            opCheckStep = 1;
        return;
    }
    // Returning here keeps the timers of steps 2 and 3 from running while the board is busy. It
    // also shows the wait text after A in step 1, until the zero point is done.
    if (opCheckStep >= 1 && opCheckStep <= 3 &&
        (state == BLC_INITIALIZING || state == BLC_UPDATING_TEMP || state == BLC_UPDATING_ZERO)) {
        showCheckText("BLC_OPCHECK_WAIT", false);
        return;
    }
    // Step 6 is left out, or a missing board would replace the result on every frame and A could
    // not close it. An unread battery holds kBatteryUnknown, which is not 0, and passes.
    if (opCheckStep != 6 && (!isBalanceBoardPresent() || batteryLevel == 0))
        opCheckStep = 5;

    switch (opCheckStep) {
    case 1:
        showCheckText("BLC_OPCHECK_STEPOFF", false);
        if (IsLoadApplied())
            ResetZeroPoint();
        if (gZeroPointSet) {
            checkSavedWindow = window;
            SetSamplingRate(kStepOnWindow);
            if (state == BLC_READY)
                StartMeasuring();
            opCheckStep = 2;
            stepOnTimer = kStepOnTime;
            closeDialogue();
        } else if (getUserInputForPoseRoom() == ROOM_KEY_A) {
            SetZeroPoint();
        }
        break;
    case 2:
        showCheckText("BLC_OPCHECK_STEPON", false);
        stepOnTimer -= dt;
        // Once run out, the timer stays at or below zero, so the notice remains until A. The first
        // two misses go back to step 1; the third makes failedAttempts 3 and ends the check.
        if (stepOnTimer <= 0.0f) {
            showCheckText("BLC_OPCHECK_NOTDETECTED", false);
            if (getUserInputForPoseRoom() == ROOM_KEY_A) {
                StopMeasuring();
                ResetZeroPoint();
                opCheckStep = 1;
                failedAttempts++;
                stepOnTimer = kStepOnTime;
                closeDialogue();
                if (failedAttempts >= kMaxMisses) {
                    // Shown after closeDialogue, which would otherwise hide it.
                    showCheckText("BLC_OPCHECK_FAILURE", false);
                    endCheckMeasurement(6);
                }
            }
        } else if (dataValid) {
            // Only the total counts here: zero points adding up to 1.0 kg need a load of at least
            // 3.0 kg.
            const double load = averages[0] + averages[1] + averages[2] + averages[3];
            const double zero = gZeroPointValues[0] + gZeroPointValues[1] + gZeroPointValues[2] + gZeroPointValues[3];
            if (load - zero >= kStepOnThreshold) {
                SetSamplingRate(kJudgingWindow);
                opCheckStep = 3;
                checkWaitTimer = kWaitTime;
                closeDialogue();
            }
        }
        break;
    case 3: {
        showCheckText("BLC_OPCHECK_WAIT", false);
        checkWaitTimer -= dt;
        // Judges at the first completed window, or after 6 s with the averages as they stand.
        if (checkWaitTimer > 0.0f && !dataValid)
            break;
        // Tested before the sensors, so an overload gets its own message instead of a pass or a
        // failure.
        if (overweightRatio >= kOverloadRatio) {
            debugPrintf("MORVA: OVERLOAD WEIGHT: %f\n", weight);
            opCheckStep = 4;
            break;
        }
        double d[4];
        bool every = true;
        // Each sensor is held against its own zero point: differences of 12, 11, 1.5 and 14 kg
        // fail because of the third, however large the total.
        for (int i = 0; i < 4; i++) {
            d[i] = averages[i] - gZeroPointValues[i];
            if (d[i] < kSensorThreshold)
                every = false;
        }
        debugPrintf("OPCHECK: Difference: %.3f, %.3f, %.3f, %.3f\n", d[0], d[1], d[2], d[3]);
        if (every) {
            debugPrintf("MORVA: CURRENT WEIGHT: %f\n", weight);
            showCheckText("BLC_OPCHECK_SUCCESS", false);
        } else {
            showCheckText("BLC_OPCHECK_FAILURE", false);
        }
        endCheckMeasurement(6);
        break;
    }
    case 4:
        showCheckText("BLC_OPCHECK_LOADEXCEED", true);
        endCheckMeasurement(6);
        break;
    case 5:
        showCheckText("BLC_OPCHECK_BATT_LOW", true);
        endCheckMeasurement(6);
        break;
    case 6:
        if (getUserInputForPoseRoom() == ROOM_KEY_A) {
            ResetOperationsCheck();
            closeDialogue();
        }
        break;
    }
}
