// The balance board's weight library: sensor weights from a board status,
// the zero point, the temperature and gravity corrected total, the battery.
#pragma once

#include "console/types.h"
#include "console/wpad.h"

enum {
    WBC_ERR_NONE = 0,
    WBC_ERR_BUSY = -2,
    WBC_ERR_WRONG_TEMP = -3,    // the board's temperature is out of its sensor's range
    WBC_ERR_WRONG_PARAM = -4,
};

// Non-zero when the board on channel 3 gave its calibration.
s32 WBCSetupCalibration();
// The four sensor weights of a board status, in kilograms, less the zero
// point. count must be 4.
s32 WBCRead(const WPADStatus* status, f64* weights, int count);
// The total corrected for temperature and gravity. The host's board does not
// drift, so the corrected total is the total.
s32 WBCGetTGCWeight(f64 total, f64* weight, const WPADStatus* status);
// The weights that read as zero from now on. count must be 4.
s32 WBCSetZEROPoint(const f64* values, int count);
// The battery level (0 empty to 4 full) of a status's battery byte.
u8  WBCGetBatteryLevel(u8 battery);
