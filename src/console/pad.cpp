/*
 * Answers pad reads from the host's input records and keeps the last motor command of each
 * channel. The motor table is touched only under the host input lock, which PADRead also holds
 * while it copies the records.
 */
#include "console/pad.h"

#include <string.h>

#include "console/host_input.h"

static u32 gMotor[PAD_MAX_CONTROLLERS];

static u32 channelBit(int channel)
{
    // Channel 0 has the top bit; channel 2 gives 0x80000000 >> 2 = 0x20000000.
    return PAD_CHAN0_BIT >> channel;
}

BOOL PADInit()
{
    hostInputLock();
    memset(gMotor, 0, sizeof gMotor);
    hostInputUnlock();
    return TRUE;
}

u32 PADRead(PADStatus* status)
{
    hostInputUpdate();
    u32 read = 0;
    hostInputLock();
    for (int c = 0; c < PAD_MAX_CONTROLLERS; c++) {
        PADStatus& s = status[c];
        // Clearing first leaves err at PAD_ERR_NONE for a connected pad and the fields not copied
        // below at 0.
        memset(&s, 0, sizeof s);
        const SHostPad& pad = hostInputPad(c);
        if (!pad.connected) {
            s.err = PAD_ERR_NO_CONTROLLER;
            continue;
        }
        s.button = pad.buttons;
        s.stickX = pad.stick[0];
        s.stickY = pad.stick[1];
        read |= channelBit(c);
    }
    hostInputUnlock();
    return read;
}

BOOL PADReset(u32 mask)
{
    hostInputLock();
    for (int c = 0; c < PAD_MAX_CONTROLLERS; c++)
        if (mask & channelBit(c))
            gMotor[c] = PAD_MOTOR_STOP;
    hostInputUnlock();
    return TRUE;
}

BOOL PADRecalibrate(u32 mask)
{
    // Going through PADReset, this also stops the motors of the masked channels.
    return PADReset(mask);
}

void PADControlMotor(s32 channel, u32 command)
{
    if (channel < 0 || channel >= PAD_MAX_CONTROLLERS)
        return;
    hostInputLock();
    gMotor[channel] = command;
    hostInputUnlock();
}

u32 PADHostMotor(s32 channel)
{
    if (channel < 0 || channel >= PAD_MAX_CONTROLLERS)
        return PAD_MOTOR_STOP;
    hostInputLock();
    u32 motor = gMotor[channel];
    hostInputUnlock();
    return motor;
}
