/*
 * Turns the balance board's four load sensors into averages and a weight over a window of some
 * seconds. The connect and extension callbacks bring the state up to ready, StartMeasuring or
 * SetZeroPoint then picks the work, and Process does it frame by frame. Taking the zero point
 * spans many frames, and its flags are shared between the controller callbacks and Process. The
 * callbacks are static and reach the object through m_pInstance, so they test it for null first.
 */
#include "game/BalanceBoard.h"

#include <math.h>
#include <new>

#include "console/kpad.h"
#include "console/os.h"
#include "console/wbc.h"
#include "console/wpad.h"
#include "core/memory/debug_print.h"
#include "game/RuvuTexture.h"
#include "game/game.h"
#include "platform/gcflags.h"

CBalanceBoard* CBalanceBoard::m_pInstance;

bool gSettingZeroPoint;
bool readyToSetZeroPoint;
bool gWaitingAfterZero;
bool gZeroPointSet;
double gZeroPointValues[4];
bool gDataValid;
bool gDisabledHome;
bool gDisplayHomeDisabled;
textureStruct noHomeiconTexture;

// ---- Life ------------------------------------------------------------------------------------

CBalanceBoard* CBalanceBoard::Create()
{
    // A failed allocation gives null, and the next call tries again. GetInstance comes here too,
    // so using it after Release makes a new object.
    if (!m_pInstance)
        m_pInstance = new (std::nothrow) CBalanceBoard;
    return m_pInstance;
}

CBalanceBoard* CBalanceBoard::GetInstance()
{
    return Create();
}

void CBalanceBoard::Release()
{
    if (!m_pInstance)
        return;
    // The callback is taken off before the object goes, so that it is not left registered for a
    // deleted board.
    KPADSetConnectCallback(kChannel, nullptr);
    delete m_pInstance;
    m_pInstance = nullptr;
}

bool CBalanceBoard::Initialize()
{
    KPADSetConnectCallback(kChannel, wiiConnectCallback);
    return true;
}

void CBalanceBoard::Shutdown()
{
    KPADSetConnectCallback(kChannel, nullptr);
}

// ---- Presence and connection ------------------------------------------------------------------

bool isBalanceBoardPresent()
{
    // The probe's result is not looked at: the type starts as not found, so a probe that writes
    // nothing counts as no board.
    u32 type = WPAD_DEV_NOT_FOUND;
    WPADProbe(CBalanceBoard::kChannel, &type);
    return type == WPAD_DEV_BOARD && WPADIsRegisteredBLC() != 0;
}

bool CBalanceBoard::IsConnected() const
{
    return isBalanceBoardPresent();
}

void giveHomeButtonBack()
{
    // Does nothing unless SetZeroPoint has taken the HOME button, so Process may call it on every
    // frame without a board.
    if (!gDisabledHome)
        return;
    if (!gDisplayHomeDisabled) {
        gDisablePause = false;
        inHomeMenu = false;
        enableWiiHomeButtonThreaded = true;
    }
    gDisabledHome = false;
}

void CBalanceBoard::wiiConnectCallback(s32 channel, s32 result)
{
    OSReport("MORVA: wiiConnectCallback: CHANNEL %i: CODE=%i\n", (int)channel, (int)result);
    CBalanceBoard* board = m_pInstance;
    if (!board)
        return;
    if (result == WPAD_ERR_NONE) {
        u32 type = WPAD_DEV_NOT_FOUND;
        WPADProbe(channel, &type);
        // Calibration is set up only for a board on the expected channel. If it fails, the state
        // stays as it was and no extension callback is asked for. Success leads only to
        // initializing; the extension callback makes the board ready.
        if (channel == kChannel && type == WPAD_DEV_BOARD && WBCSetupCalibration()) {
            board->state = BLC_INITIALIZING;
            WPADSetExtensionCallback(channel, wiiExtensionCallback);
            OSReport("MORVA: Channel%d is connected.\n", (int)channel);
        }
    } else if (result == WPAD_ERR_NO_CONTROLLER && channel == kChannel) {
        // The state changes before the listener is told, so a listener that asks sees the board
        // gone.
        board->state = BLC_NONE;
        OSReport("MORVA: wiiConnectCallback: Channel%d is disconnected.\n", (int)channel);
        if (board->listener)
            board->listener->BLCDisconnected();
    }
}

void CBalanceBoard::wiiExtensionCallback(s32 channel, s32 type)
{
    CBalanceBoard* board = m_pInstance;
    if (!board || type != WPAD_DEV_BOARD)
        return;
    WPADControlDpd(channel, WPAD_DPD_OFF, nullptr);
    WPADSetDataFormat(channel, 12);
    WPADControlBLC(channel, 0xAA, nullptr);
    // The library's zero point and weight are reset before the state says ready, so measuring
    // cannot start ahead of the reset.
    KPADResetWbcZeroPoint();
    KPADResetWbcTgcWeight();
    board->state = BLC_READY;
    OSReport("MORVA: wiiExtensionCallback: Balance Wii board initialized on channel%d.\n", (int)channel);
    if (board->listener)
        board->listener->BLCConnected();
}

// ---- The window -------------------------------------------------------------------------------

void CBalanceBoard::resetWindow(float seconds)
{
    window = seconds;
    // The counter runs down from the window's length, and reaching zero closes the window.
    sampleCounter = window;
    numFrames = numOverWeight = 0;
    overweightRatio = 0.0f;
    previousTotal = 0.0;
    for (int i = 0; i < 4; i++)
        sums[i] = averages[i] = 0.0;
    weight = 0.0;
    gDataValid = false;
}

void CBalanceBoard::SetSamplingRate(float seconds)
{
    // The argument is the window's length in seconds, not a rate. Zero or less becomes 0.1, since
    // such a window would close before taking a sample.
    resetWindow(seconds <= 0.0f ? 0.1f : seconds);
}

void CBalanceBoard::StartMeasuring()
{
    // The comparison relies on the order of the states: those up to initializing have no usable
    // board. A measurement already running is not restarted, and a zero point being taken is not
    // disturbed.
    if (state <= BLC_INITIALIZING || state == BLC_MEASURING || state == BLC_UPDATING_TEMP ||
        state == BLC_UPDATING_ZERO)
        return;
    state = BLC_MEASURING;
    numFrames = numOverWeight = 0;
    overweightRatio = 0.0f;
    previousTotal = 0.0;
    for (int i = 0; i < 4; i++)
        sums[i] = averages[i] = 0.0;
    gDataValid = false;
}

void CBalanceBoard::StopMeasuring()
{
    if (state <= BLC_READY || state == BLC_UPDATING_TEMP || state == BLC_UPDATING_ZERO)
        return;
    state = BLC_READY;
    // Keeps the window's length but clears the averages and the weight, so results must be read
    // before stopping.
    SetSamplingRate(window);
}

double CBalanceBoard::GetSensor(int index) const
{
    // The answers come from the last closed window, not the latest reading. With averages 20, 15,
    // 25 and 10, the left and right sides are 35 each, the top 45, the bottom 25 and the whole 70.
    const double* a = averages;
    switch (index) {
    case SENSOR_TOP_RIGHT: return a[0];
    case SENSOR_BOTTOM_RIGHT: return a[1];
    case SENSOR_TOP_LEFT: return a[2];
    case SENSOR_BOTTOM_LEFT: return a[3];
    case SENSOR_LEFT: return a[2] + a[3];
    case SENSOR_RIGHT: return a[0] + a[1];
    case SENSOR_TOP: return a[0] + a[2];
    case SENSOR_BOTTOM: return a[1] + a[3];
    case SENSOR_ALL: return ((a[0] + a[1]) + a[2]) + a[3];
    default: return 0.0;
    }
}

bool CBalanceBoard::IsLoadApplied() const
{
    // This looks at the latest reading, so it can answer before a window has closed.
    return fabs(raw[0] + raw[1] + raw[2] + raw[3]) > 0.0;
}

bool CBalanceBoard::IsDataValid() const
{
    return gDataValid;
}

// ---- Reading ----------------------------------------------------------------------------------

bool CBalanceBoard::ReadBoard(float dt, bool zeroing)
{
    if (!WPADIsRegisteredBLC())
        return false;
    u32 type = WPAD_DEV_NOT_FOUND;
    if (WPADProbe(kChannel, &type) != WPAD_ERR_NONE || type != WPAD_DEV_BOARD)
        return false;
    WPADStatus status = {};
    WPADRead(kChannel, &status);
    if (status.err != WPAD_ERR_NONE)
        return false;

    s32 r = WBCRead(&status, raw, 4);
    double total = zeroing ? 0.0 : ((raw[0] + raw[1]) + raw[2]) + raw[3];
    if (r == WBC_ERR_BUSY) {
        debugPrint("BOARD: WBC_ERR_BUSY\n");
        return false;
    }
    if (r == WBC_ERR_WRONG_PARAM) {
        debugPrint("BOARD: WBC_ERR_WRONG_PARAM\n");
        return false;
    }
    // When measuring, four readings of 0.4 total 1.6 and count as an empty board. The readings are
    // zeroed too, so IsLoadApplied turns false.
    if (r == WBC_ERR_NONE && total < 2.0) {
        // Nobody on the board: everything of the window starts again.
        resetWindow(window);
        for (double& v : raw)
            v = 0.0;
        return false;
    }

    // The call that closes the window adds no sample of its own. With a window of 0.1 and frames
    // of 0.03, four accepted samples bring the counter below zero and the fifth call averages
    // them.
    if (sampleCounter <= 0.0f) {
        // Guards the divisions against a window that closes without any accepted sample.
        if (numFrames > 0) {
            for (int i = 0; i < 4; i++)
                averages[i] = sums[i] / (double)numFrames;
            overweightRatio = (float)numOverWeight / (float)numFrames;
        } else {
            for (double& a : averages)
                a = 0.0;
            overweightRatio = 0.0f;
        }
        r = WBCGetTGCWeight(((averages[0] + averages[1]) + averages[2]) + averages[3], &weight, &status);
        // An early return here leaves the counter at or below zero and the sums untouched, so the
        // next call tries to close the same window again.
        if (r == WBC_ERR_BUSY) {
            debugPrint("BOARD: WBCGetTGCWeight: WBC_ERR_BUSY\n");
            return false;
        }
        if (r == WBC_ERR_WRONG_PARAM) {
            debugPrint("BOARD: WBCGetTGCWeight: WBC_ERR_WRONG_PARAM\n");
            return false;
        }
        if (r == WBC_ERR_WRONG_TEMP) {
            debugPrint("BOARD: WBCGetTGCWeight: WBC_ERR_WRONG_TEMP\n");
            WPADControlBLC(kChannel, 0x00, nullptr);
            // The zero point counts as unset from here on, so IsZeroPointSet answers false until
            // SetZeroPoint has run through again.
            ResetZeroPoint();
            return false;
        }
        // Every window's and every frame's readings: routine, for --verbose.
        debugDetail(DEBUG_CHANNEL_GENERAL, "BOARD: [%.2f][%.2f][%.2f][%.2f] [weight=%f]\n", averages[0], averages[1],
                    averages[2], averages[3], weight);
        debugDetail(DEBUG_CHANNEL_GENERAL, "BOARD: [numFrames=%u][sampleCounter=%f][numOverWeight=%d(%.2f)]\n",
                    numFrames, sampleCounter, (int)numOverWeight, overweightRatio);
        // Only the sums start again; the averages and the weight stay readable through the next
        // window. True is returned on this closing call alone, so gDataValid holds for one frame.
        sampleCounter = window;
        numFrames = numOverWeight = 0;
        previousTotal = 0.0;
        for (double& s : sums)
            s = 0.0;
        return true;
    }

    total = ((raw[0] + raw[1]) + raw[2]) + raw[3];
    // A sample counts only when the load has settled, within 1.5 of the one before. Each window
    // starts from a previous total of 0, so a first reading of 60 is skipped and a following 60.5
    // is accepted. Skipped samples do not run the counter down, so a restless load makes the
    // window last longer.
    const bool accepted = fabs(previousTotal - total) <= 1.5;
    if (accepted) {
        for (int i = 0; i < 4; i++)
            sums[i] += raw[i];
        sampleCounter -= dt;
        numFrames++;
        // The ratio is the share of samples above 150: 3 of 12 give 0.25.
        if (total > 150.0)
            numOverWeight++;
    }
    // Skipped totals are remembered as well; otherwise a steady load would be compared with 0 for
    // ever and never be accepted.
    previousTotal = total;
    debugDetail(DEBUG_CHANNEL_GENERAL, "BOARD: RAW: [%.2f][%.2f][%.2f][%.2f]\t(%.1f) [%s]\n", raw[0], raw[1], raw[2],
                raw[3], total, accepted ? "Ok" : "Skipped");
    return false;
}

// ---- The frame --------------------------------------------------------------------------------

void CBalanceBoard::Process(float dt)
{
    if (state != BLC_NONE) {
        WPADStatus status = {};
        WPADRead(kChannel, &status);
        batteryLevel = status.err == WPAD_ERR_NONE ? WBCGetBatteryLevel(status.battery) : kBatteryUnknown;
    } else {
        batteryLevel = kBatteryUnknown;
    }

    if (opCheckActive) {
        // The reading comes later in this method, so the check sees the validity left by the
        // previous frame. While it runs, the two branches below, for a missing board and for a
        // restart, are passed over.
        ProcessOpCheck(dt, gDataValid);
    } else if (!isBalanceBoardPresent()) {
        weight = 0.0;
        stepOnTimer = 10.0f;
        checkSavedWindow = 0.1f;
        afterZeroTimer = zeroingCountdown = 0.0f;
        batteryLevel = kBatteryUnknown;
        state = BLC_NONE;
        opCheckActive = false;
        opCheckStep = 0;
        failedAttempts = 0;
        ResetZeroPoint();
        ResetOperationsCheck();
        SetSamplingRate(window);
        // Without this, a board lost while its zero point is taken would leave the HOME button
        // held off.
        giveHomeButtonBack();
        return;
    } else if (state == BLC_NONE && (OSGetResetCode() & 0x80000000u)) {
        // Restarted with the board connected: no connect callback comes.
        state = BLC_READY;
        ResetZeroPoint();
        giveHomeButtonBack();
        return;
    }

    if (state == BLC_MEASURING) {
        gDataValid = ReadBoard(dt, false);
    } else if (state == BLC_UPDATING_ZERO) {
        gDataValid = ReadBoard(dt, true);
        // The step follows the read, so it sees the averages of a window that closed in this same
        // frame.
        stepZeroPoint(dt);
    }
}

// ---- The zero point ---------------------------------------------------------------------------

bool CBalanceBoard::IsZeroPointSet() const
{
    return gZeroPointSet;
}

void CBalanceBoard::ResetZeroPoint()
{
    // With all the flags down, stepZeroPoint does nothing, even if it is called later in the same
    // frame.
    gSettingZeroPoint = readyToSetZeroPoint = gWaitingAfterZero = gZeroPointSet = false;
    KPADResetWbcZeroPoint();
    KPADResetWbcTgcWeight();
    // Without a board the state is left alone, as Process sets it to none itself.
    if (isBalanceBoardPresent() && state == BLC_UPDATING_ZERO)
        state = BLC_READY;
}

void CBalanceBoard::SetZeroPoint()
{
    // A measurement must be stopped first: any state but ready makes the call do nothing.
    if (state != BLC_READY)
        return;
    state = BLC_UPDATING_ZERO;
    cacheTextureByName(noHomeiconTexture, "nohome.tga");
    // The HOME-button menu may not open while the board takes its zero point.
    gDisablePause = true;
    waitForHomeButtonThreadIdle();
    // Marks that the HOME button was taken here, which giveHomeButtonBack needs before it will
    // release it.
    gDisabledHome = true;
    inHomeMenu = true;
    // The length is saved before SetSamplingRate overwrites it, and is put back when the zero
    // point is done.
    zeroSavedWindow = window;
    SetSamplingRate(2.0f);
    zeroingCountdown = 2.0f;
    KPADResetWbcZeroPoint();
    KPADResetWbcTgcWeight();
    gSettingZeroPoint = true;
    readyToSetZeroPoint = gWaitingAfterZero = gZeroPointSet = false;
}

// Runs as a controller callback and leaves the zero point itself to stepZeroPoint. A temperature
// at either end of the signed byte's range sends the command once more; the second callback goes
// on without testing it again, so there is one repeat at most.
void CBalanceBoard::ZeroSetStart(s32, s32)
{
    WPADStatus status = {};
    WPADRead(kChannel, &status);
    if (status.temperature == 127 || status.temperature == -128)
        WPADControlBLC(kChannel, 0x00, ZeroSetStart2);
    else
        readyToSetZeroPoint = true;
}

void CBalanceBoard::ZeroSetStart2(s32, s32)
{
    readyToSetZeroPoint = true;
}

// The board settles for 200 ms after its command before the zero point is
// taken. The wait is counted in the frames' time: the game goes on drawing
// meanwhile, where a wait in one frame would stall it for as long.
static const float kZeroSettleSeconds = 0.2f;

void CBalanceBoard::stepZeroPoint(float dt)
{
    // The flags pick one of three stages. Between sending the command and its callback no flag is
    // up, so the frames pass without effect. The countdown of 2 s, the settling of 0.2 s and the
    // final 2 s make at least 4.2 s in all.
    if (gSettingZeroPoint) {
        zeroingCountdown -= dt;
        if (zeroingCountdown <= 0.0f) {
            // The timer is set before the command goes out, because the callback may raise the
            // flag that starts it running.
            zeroSettleTimer = kZeroSettleSeconds;
            WPADControlBLC(kChannel, 0x00, ZeroSetStart);
            gSettingZeroPoint = false;
        }
    } else if (readyToSetZeroPoint) {
        zeroSettleTimer -= dt;
        if (zeroSettleTimer > 0.0f)
            return;
        for (int i = 0; i < 4; i++)
            gZeroPointValues[i] = averages[i];
        OSReport("MORVA: ZERO: [%f][%f][%f][%f]\n", gZeroPointValues[0], gZeroPointValues[1], gZeroPointValues[2],
                 gZeroPointValues[3]);
        WBCSetZEROPoint(gZeroPointValues, 4);
        readyToSetZeroPoint = false;
        gWaitingAfterZero = true;
        afterZeroTimer = 2.0f;
    } else if (gWaitingAfterZero) {
        afterZeroTimer -= dt;
        if (afterZeroTimer <= 0.0f) {
            // The zero point counts as set only after the last wait, though the library received
            // it 2 s earlier.
            gZeroPointSet = true;
            // Besides restoring the length, this clears the averages gathered while zeroing, so
            // they are not taken for a measurement.
            SetSamplingRate(zeroSavedWindow);
            state = BLC_READY;
            giveHomeButtonBack();
        }
    }
}
