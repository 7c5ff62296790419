/*
 * Turns balance board statuses into weights less a stored zero point, which WBCSetZEROPoint
 * replaces and WBCRead subtracts under the input lock, so a reading does not mix old and new
 * values.
 */
#include "console/wbc.h"

#include "console/host_input.h"

static f64 gZeroPoint[4];

static bool isBoardStatus(const WPADStatus* status)
{
    return status && status->err == WPAD_ERR_NONE && status->devType == WPAD_DEV_BOARD;
}

s32 WBCSetupCalibration()
{
    u32 type;
    return WPADProbe(3, &type) == WPAD_ERR_NONE && type == WPAD_DEV_BOARD;
}

s32 WBCRead(const WPADStatus* status, f64* weights, int count)
{
    if (!isBoardStatus(status) || !weights || count != 4)
        return WBC_ERR_WRONG_PARAM;
    hostInputLock();
    for (int i = 0; i < 4; i++)
        weights[i] = (f64)status->weights[i] - gZeroPoint[i];
    hostInputUnlock();
    return WBC_ERR_NONE;
}

s32 WBCGetTGCWeight(f64 total, f64* weight, const WPADStatus* status)
{
    if (!isBoardStatus(status) || !weight)
        return WBC_ERR_WRONG_PARAM;
    // temperatureByte in wpad.cpp clamps to these two ends, so either may stand for a temperature
    // beyond the range; weight is then left untouched.
    if (status->temperature == 127 || status->temperature == -128)
        return WBC_ERR_WRONG_TEMP;
    *weight = total;
    return WBC_ERR_NONE;
}

s32 WBCSetZEROPoint(const f64* values, int count)
{
    if (!values || count != 4)
        return WBC_ERR_WRONG_PARAM;
    hostInputLock();
    for (int i = 0; i < 4; i++)
        gZeroPoint[i] = values[i];
    hostInputUnlock();
    return WBC_ERR_NONE;
}

u8 WBCGetBatteryLevel(u8 battery)
{
    // Levels above 4 count as full.
    return battery > 4 ? 4 : battery;
}
