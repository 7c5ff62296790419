// The remote library: channels 0 to 3, each holding a remote or (channel 3)
// the balance board, as the input records of host_input.h describe them.
//
// Callbacks (connection, extension, command completion) are delivered at the
// start of the next library call of any thread, never while the library
// holds its lock; a callback may call the library. So a whole session,
// driven by an input script, runs the same way every time.
#pragma once

#include "console/types.h"

enum {
    WPAD_MAX_CHANNELS = 4,
};

// Device types reported by WPADProbe and in the status records.
enum {
    WPAD_DEV_CORE = 0,        // a remote alone
    WPAD_DEV_NUNCHUK = 1,     // a remote with a nunchuk
    WPAD_DEV_CLASSIC = 2,     // a remote with a classic controller
    WPAD_DEV_BOARD = 3,       // the balance board
    WPAD_DEV_NOT_FOUND = 253,
};

// Results.
enum {
    WPAD_ERR_NONE = 0,
    WPAD_ERR_NO_CONTROLLER = -1,
    WPAD_ERR_BUSY = -2,
    WPAD_ERR_TRANSFER = -3,
    WPAD_ERR_INVALID = -4,
};

enum {
    WPAD_MOTOR_STOP = 0,
    WPAD_MOTOR_RUMBLE = 1,
};

enum {
    WPAD_SPEAKER_OFF = 0,
    WPAD_SPEAKER_ON = 1,
    WPAD_SPEAKER_PLAY = 4,
};

enum {
    WPAD_DPD_OFF = 0,
    WPAD_DPD_ON = 1,
};

typedef void* (*WPADAlloc)(u32 size);
typedef u8 (*WPADFree)(void* block);               // answers 0
typedef void (*WPADCallback)(s32 channel, s32 result);

// The raw status of a channel. The board's sensor values are kilograms; its
// battery byte is the level 0-4 and its temperature byte degrees Celsius,
// 127 and -128 meaning out of the sensor's range.
struct WPADStatus {
    u16 buttons;
    s8 err;            // WPAD_ERR_NONE or WPAD_ERR_NO_CONTROLLER
    u8 devType;
    u8 battery;
    s8 temperature;
    f32 weights[4];    // board: top right, bottom right, top left, bottom left
};

// The library takes its work memory from the registered allocator (or from
// its own static storage when none is registered) in WPADInit and gives it
// back in WPADShutdown. Before WPADInit every channel reads as empty.
void WPADRegisterAllocator(WPADAlloc alloc, WPADFree free);
void WPADInit();
void WPADShutdown();

// WPAD_ERR_NONE with the device type, or WPAD_ERR_NO_CONTROLLER with
// WPAD_DEV_NOT_FOUND.
s32  WPADProbe(s32 channel, u32* type);
void WPADRead(s32 channel, WPADStatus* status);
// Ends the connection: the device is gone until it connects again.
void WPADDisconnect(s32 channel);
void WPADControlMotor(s32 channel, u32 command);
// The speaker: WPAD_SPEAKER_ON powers it (its decoder starts afresh),
// WPAD_SPEAKER_PLAY lets it play what is streamed to it, WPAD_SPEAKER_OFF
// stops it and drops what it had not played.
s32  WPADControlSpeaker(s32 channel, u32 command, WPADCallback callback);
// TRUE when the channel's speaker plays and has room for another block of
// stream data (its 6000 Hz samples, 4-bit encoded by WENC, console/wenc.h).
BOOL WPADCanSendStreamData(s32 channel);
// Sends a block of encoded speaker data; WPAD_ERR_BUSY when the speaker
// cannot take it now, WPAD_ERR_NO_CONTROLLER when nothing plays it.
s32  WPADSendStreamData(s32 channel, const void* data, u16 length);
s32  WPADControlDpd(s32 channel, u32 command, WPADCallback callback);
// A command to the balance board; the callback gets WPAD_ERR_NONE once done.
s32  WPADControlBLC(s32 channel, u8 command, WPADCallback callback);
s32  WPADSetDataFormat(s32 channel, u32 format);
// Non-zero once a balance board was paired with the console.
BOOL WPADIsRegisteredBLC();
// Result 0 when a device connects, -1 when it goes. Answer the old callback.
// The first callback set on a channel that already holds a device hears of
// its connection (and its extension) at the next delivery.
WPADCallback WPADSetConnectCallback(s32 channel, WPADCallback callback);
// Result is the new device type, after a connection and on every change.
WPADCallback WPADSetExtensionCallback(s32 channel, WPADCallback callback);

// ---- Host side -----------------------------------------------------------------
// Applies the input script's due events, notes connections and extension
// changes, and delivers pending callbacks. Every library call runs it.
void WPADHostPump();

// What the library last did with a channel, for tests and the window.
struct SWpadHostChannel {
    bool motorOn;
    int motorStarts;         // times the motor went from off to on
    bool dpdOn;
    u32 speaker;
    u32 dataFormat;
    s32 lastBLCCommand;      // -1 none
};
// False when the library is not initialised.
bool WPADHostChannel(s32 channel, SWpadHostChannel* out);

// The speaker plays what it was sent at 6000 Hz: takes up to count of its
// decoded samples, oldest first, into out and answers how many it had. The
// remotes' output (console/remote_output.h) plays them in step with the clock.
enum { kWpadSpeakerRate = 6000, kWpadSpeakerQueue = 480 };
u32 WPADHostTakeSpeakerSamples(s32 channel, s16* out, u32 count);
