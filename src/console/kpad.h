// The remote library's processed reading: buttons with their presses and
// releases, acceleration, the pointer on the screen and the extension's
// sticks, one sample per read, over the raw library of wpad.h.
#pragma once

#include "console/types.h"
#include "console/wpad.h"

struct KPADVec2 {
    f32 x, y;
};

struct KPADVec3 {
    f32 x, y, z;
};

struct KPADNunchukStatus {
    KPADVec2 stick;      // -1 to 1, up is +y
    KPADVec3 acc;        // g
    f32 accValue;        // length of acc
    f32 accSpeed;        // length of the change of acc since the previous sample
};

struct KPADClassicStatus {
    u32 hold, trig, release;   // classic controller bits (host_input.h)
    KPADVec2 lstick, rstick;   // -1 to 1, up is +y
};

struct KPADStatus {
    u32 hold, trig, release;   // remote bits (host_input.h), nunchuk C and Z included
    KPADVec3 acc;              // g
    f32 accValue;              // length of acc
    f32 accSpeed;              // length of the change of acc since the previous sample
    KPADVec2 pos;              // the pointer, -1 to 1 across the screen
    f32 dist;                  // metres from the screen
    s8 dpdValid;               // 0 no pointer, 2 both marks seen
    u8 devType;                // WPAD_DEV_*
    s8 wpadErr;                // WPAD_ERR_*
    KPADNunchukStatus nunchuk; // valid when devType is WPAD_DEV_NUNCHUK
    KPADClassicStatus classic; // valid when devType is WPAD_DEV_CLASSIC
};

void KPADInit();
// Reads at most count samples (one per call on the host) into samples;
// answers how many were read, 0 when nothing is on the channel.
s32  KPADRead(s32 channel, KPADStatus* samples, u32 count);
// Forgets the previous samples: the next read reports presses afresh.
void KPADReset();
// The pointer's camera; the pointer is valid only while it is on.
void KPADEnableDPD(s32 channel);
void KPADDisableDPD(s32 channel);
void KPADEnableAimingMode(s32 channel);
// Smoothing of acceleration and pointer. The host's readings are exact, so
// they are kept for the caller but change nothing.
void KPADSetAccParam(s32 channel, f32 playRadius, f32 sensitivity);
void KPADSetPosParam(s32 channel, f32 playRadius, f32 sensitivity);
void KPADGetAccParam(s32 channel, f32* playRadius, f32* sensitivity);
void KPADGetPosParam(s32 channel, f32* playRadius, f32* sensitivity);
bool KPADIsAimingMode(s32 channel);
WPADCallback KPADSetConnectCallback(s32 channel, WPADCallback callback);
// The balance board's zero point back to nothing, and its temperature and
// gravity correction back to its start (the host's board has none).
void KPADResetWbcZeroPoint();
void KPADResetWbcTgcWeight();
