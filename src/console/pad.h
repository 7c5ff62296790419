// The old pads on channels 0 to 3, as the input records of host_input.h
// describe them (none is attached unless the input says so).
#pragma once

#include "console/types.h"

#define PAD_CHAN0_BIT 0x80000000u
#define PAD_CHAN1_BIT 0x40000000u
#define PAD_CHAN2_BIT 0x20000000u
#define PAD_CHAN3_BIT 0x10000000u

enum {
    PAD_MAX_CONTROLLERS = 4,
};

enum {
    PAD_ERR_NONE = 0,
    PAD_ERR_NO_CONTROLLER = -1,
};

enum {
    PAD_MOTOR_STOP = 0,
    PAD_MOTOR_RUMBLE = 1,
    PAD_MOTOR_STOP_HARD = 2,
};

struct PADStatus {
    u16 button;          // pad bits (host_input.h)
    s8 stickX, stickY;
    s8 substickX, substickY;
    u8 triggerL, triggerR;
    u8 analogA, analogB;
    s8 err;              // PAD_ERR_*
};

BOOL PADInit();
// Fills the four records; answers the PAD_CHANn_BIT bits of the pads read.
u32  PADRead(PADStatus* status);
// Resets the pads on the channels of the mask; TRUE once the request is taken.
BOOL PADReset(u32 mask);
// Asks the pads on the given channels to recalibrate; TRUE once the request
// is taken.
BOOL PADRecalibrate(u32 mask);
void PADControlMotor(s32 channel, u32 command);

// ---- Host side -----------------------------------------------------------------
// The motor command last given to a pad (PAD_MOTOR_*).
u32 PADHostMotor(s32 channel);
