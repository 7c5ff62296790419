/*
 * Presents the host's remotes and balance board as the console's controller library. Calls that
 * name a channel, other than the speaker stream functions, go through withChannel, which first
 * pumps: the host input is updated, noteChanges compares each channel with what was last seen and
 * queues callbacks, and deliver runs them with the input lock released. Then the call's own body
 * works on the channel's record under that lock, which also guards the library pointer and the
 * queue. WPADInit must come first; before it a probe finds no controller.
 */
#include "console/wpad.h"

#include <math.h>
#include <string.h>

#include <atomic>

#include "console/host_input.h"
#include "console/wenc.h"

namespace {

// What the speaker received and has not played yet, decoded.
struct SSpeaker {
    WENCInfo decoder;
    bool started;    // its first block decoded
    s16 queue[kWpadSpeakerQueue];
    // The queue is a ring: head is the oldest sample's index, and the next free slot is (head +
    // count) % kWpadSpeakerQueue.
    u32 head, count;
};

struct SChannel {
    WPADCallback connectCallback;
    WPADCallback extensionCallback;
    // What noteChanges saw at the last pump, kept to tell a change from a steady state.
    bool seenConnected;
    u32 seenType;
    SWpadHostChannel state;
    SSpeaker speaker;
};

struct SLibrary {
    SChannel channel[WPAD_MAX_CHANNELS];
};

// A callback waiting for delivery. Connection and extension callbacks are
// looked up when delivered, so one registered by an earlier callback of the
// same pump still hears of the event.
enum EPendingKind : u8 { kPendingConnect, kPendingExtension, kPendingCommand };

struct SPending {
    EPendingKind kind;
    s32 channel;
    s32 result;
    WPADCallback callback;   // commands only
};

enum { kMaxPending = 64 };

WPADAlloc gAlloc;
WPADFree gFree;
SLibrary* gLibrary;
SLibrary gStaticLibrary;
// Tells WPADShutdown whether gLibrary may go to gFree; the static library must not.
bool gLibraryFromAllocator;

SPending gPending[kMaxPending];
int gPendingHead, gPendingCount;
std::atomic<bool> gDelivering;

bool validChannel(s32 channel)
{
    return channel >= 0 && channel < WPAD_MAX_CHANNELS;
}

// What is on a channel now; the lock is held.
bool deviceOn(s32 channel, u32* type)
{
    // A connected board hides a remote on channel 3.
    if (channel == 3 && hostInputBoard().connected) {
        *type = WPAD_DEV_BOARD;
        return true;
    }
    const SHostRemote& r = hostInputRemote(channel);
    if (!r.connected) {
        *type = WPAD_DEV_NOT_FOUND;
        return false;
    }
    *type = r.extension == kHostExtensionNunchuk ? WPAD_DEV_NUNCHUK
          : r.extension == kHostExtensionClassic ? WPAD_DEV_CLASSIC
          : WPAD_DEV_CORE;
    return true;
}

void queue(EPendingKind kind, s32 channel, s32 result, WPADCallback callback)
{
    if (gPendingCount == kMaxPending)
        return;   // a burst no caller waits for; the oldest stay queued
    // With head 62 and 3 waiting, the new entry goes to slot 65 % 64 = 1.
    gPending[(gPendingHead + gPendingCount++) % kMaxPending] = { kind, channel, result, callback };
}

// Compares each channel with the last pump's picture; the lock is held. A device that goes and
// comes back with the same type between two pumps raises nothing, and a swap of one connected type
// for another raises only the extension callback.
void noteChanges()
{
    if (!gLibrary)
        return;
    for (s32 c = 0; c < WPAD_MAX_CHANNELS; c++) {
        SChannel& ch = gLibrary->channel[c];
        u32 type;
        bool connected = deviceOn(c, &type);
        if (connected && !ch.seenConnected) {
            queue(kPendingConnect, c, WPAD_ERR_NONE, nullptr);
            queue(kPendingExtension, c, (s32)type, nullptr);
        } else if (!connected && ch.seenConnected) {
            queue(kPendingConnect, c, WPAD_ERR_NO_CONTROLLER, nullptr);
            ch.state.motorOn = false;
        } else if (connected && type != ch.seenType) {
            queue(kPendingExtension, c, (s32)type, nullptr);
        }
        ch.seenConnected = connected;
        ch.seenType = type;
    }
}

void deliver()
{
    if (gDelivering.exchange(true))
        return;   // the thread already delivering takes the new ones too
    for (;;) {
        hostInputLock();
        // A callback may have shut the library down; whatever is still queued is then thrown away.
        if (gPendingCount == 0 || !gLibrary) {
            gPendingCount = 0;
            hostInputUnlock();
            break;
        }
        SPending p = gPending[gPendingHead];
        gPendingHead = (gPendingHead + 1) % kMaxPending;
        gPendingCount--;
        WPADCallback callback = p.callback;
        if (p.kind == kPendingConnect)
            callback = gLibrary->channel[p.channel].connectCallback;
        else if (p.kind == kPendingExtension)
            callback = gLibrary->channel[p.channel].extensionCallback;
        // Released before the call, so the callback may use the library itself. A pump nested in
        // it can queue events but leaves their delivery to this loop.
        hostInputUnlock();
        if (callback)
            callback(p.channel, p.result);
    }
    gDelivering = false;
}

// Runs the pump, then the body under the lock with the channel's record;
// answers fallback when the library is down or the channel is bad.
template <typename R, typename F>
R withChannel(s32 channel, R fallback, F body)
{
    // Pumped before the lock is taken, since deliver runs callbacks without it. This happens for a
    // bad channel too.
    WPADHostPump();
    if (!validChannel(channel))
        return fallback;
    hostInputLock();
    R result = gLibrary ? body(gLibrary->channel[channel]) : fallback;
    hostInputUnlock();
    return result;
}

// Rounds to nearest and clamps before the cast: 36.5 gives 37, and 200 gives 127, which
// WBCGetTGCWeight refuses.
s8 temperatureByte(f32 celsius)
{
    long t = lroundf(celsius);
    return (s8)(t > 127 ? 127 : t < -128 ? -128 : t);
}

} // namespace

void WPADRegisterAllocator(WPADAlloc alloc, WPADFree free)
{
    hostInputLock();
    gAlloc = alloc;
    gFree = free;
    hostInputUnlock();
}

void WPADInit()
{
    hostInputLock();
    // A second call while the library is up changes nothing, so registered callbacks survive it.
    if (!gLibrary) {
        SLibrary* library = gAlloc ? (SLibrary*)gAlloc(sizeof(SLibrary)) : nullptr;
        gLibraryFromAllocator = library != nullptr;
        gLibrary = library ? library : &gStaticLibrary;
        // The static library needs this too, as it still holds the old callbacks after a shutdown.
        // With seenConnected zeroed, devices already there count as new at the next pump.
        memset(gLibrary, 0, sizeof *gLibrary);
        for (SChannel& ch : gLibrary->channel) {
            ch.seenType = WPAD_DEV_NOT_FOUND;
            ch.state.lastBLCCommand = -1;
        }
        gPendingCount = 0;
    }
    hostInputUnlock();
}

void WPADShutdown()
{
    hostInputLock();
    if (gLibrary && gLibraryFromAllocator && gFree)
        gFree(gLibrary);
    gLibrary = nullptr;
    gPendingCount = 0;
    hostInputUnlock();
}

void WPADHostPump()
{
    hostInputUpdate();
    hostInputLock();
    noteChanges();
    hostInputUnlock();
    deliver();
}

s32 WPADProbe(s32 channel, u32* type)
{
    u32 found = WPAD_DEV_NOT_FOUND;
    s32 result = withChannel(channel, (s32)WPAD_ERR_NO_CONTROLLER, [&](SChannel&) {
        return deviceOn(channel, &found) ? (s32)WPAD_ERR_NONE : (s32)WPAD_ERR_NO_CONTROLLER;
    });
    // Written on failure too, as WPAD_DEV_NOT_FOUND.
    if (type)
        *type = found;
    return result;
}

void WPADRead(s32 channel, WPADStatus* status)
{
    if (!status)
        return;
    // Filled in as no controller first, so a bad channel or an empty one still leaves a complete
    // status. Fields the device type does not fill stay 0.
    memset(status, 0, sizeof *status);
    status->err = WPAD_ERR_NO_CONTROLLER;
    status->devType = WPAD_DEV_NOT_FOUND;
    withChannel(channel, 0, [&](SChannel&) {
        u32 type;
        if (!deviceOn(channel, &type))
            return 0;
        status->err = WPAD_ERR_NONE;
        status->devType = (u8)type;
        if (type == WPAD_DEV_BOARD) {
            const SHostBoard& b = hostInputBoard();
            status->battery = b.battery;
            status->temperature = temperatureByte(b.temperature);
            memcpy(status->weights, b.weights, sizeof status->weights);
        } else {
            hostInputRemoteRead(channel);
            const SHostRemote& r = hostInputRemote(channel);
            status->buttons = (u16)r.hold;
            status->battery = r.battery;
        }
        return 0;
    });
}

void WPADDisconnect(s32 channel)
{
    // The connect callback does not hear of it here: a later pump queues that once noteChanges
    // finds the device gone.
    withChannel(channel, 0, [&](SChannel&) {
        SHostInputEvent e = {};
        e.command = kHostCmdDisconnect;
        e.device = channel == 3 && hostInputBoard().connected ? (u8)kHostInputBoard : (u8)channel;
        hostInputApply(e);
        return 0;
    });
}

void WPADControlMotor(s32 channel, u32 command)
{
    withChannel(channel, 0, [&](SChannel& ch) {
        u32 type;
        bool on = command == WPAD_MOTOR_RUMBLE && deviceOn(channel, &type);
        // Counts only changes from off to on: rumble, rumble, stop, rumble makes two starts.
        if (on && !ch.state.motorOn)
            ch.state.motorStarts++;
        ch.state.motorOn = on;
        return 0;
    });
}

// Applies a setting to a connected device and queues the callback for a later delivery instead of
// calling it here. Without a device nothing is applied and the callback is not queued. apply is a
// plain function pointer, so the lambdas passed in cannot capture and get their argument through
// value.
static s32 command(s32 channel, WPADCallback callback, void (*apply)(SChannel&, u32), u32 value)
{
    s32 result = withChannel(channel, (s32)WPAD_ERR_NO_CONTROLLER, [&](SChannel& ch) {
        u32 type;
        if (!deviceOn(channel, &type))
            return (s32)WPAD_ERR_NO_CONTROLLER;
        apply(ch, value);
        if (callback)
            queue(kPendingCommand, channel, WPAD_ERR_NONE, callback);
        return (s32)WPAD_ERR_NONE;
    });
    return result;
}

s32 WPADControlSpeaker(s32 channel, u32 cmd, WPADCallback callback)
{
    return command(channel, callback, [](SChannel& ch, u32 v) {
        ch.state.speaker = v;
        // Powering the speaker starts its decoder afresh; switching it off
        // drops what it had not played.
        if (v == WPAD_SPEAKER_ON || v == WPAD_SPEAKER_OFF) {
            // With started false, the next block is decoded as the first of a stream.
            ch.speaker.started = false;
            ch.speaker.head = ch.speaker.count = 0;
        }
    }, cmd);
}

// The stream data functions run in the sound's interrupt work: they touch
// only the speaker, under the lock, and never run the pump, so that the
// input script's events reach the program at the same calls in every run.
BOOL WPADCanSendStreamData(s32 channel)
{
    if (!validChannel(channel))
        return FALSE;
    hostInputLock();
    u32 type;
    BOOL can = gLibrary && deviceOn(channel, &type) && gLibrary->channel[channel].state.speaker == WPAD_SPEAKER_PLAY;
    if (can) {
        const SSpeaker& sp = gLibrary->channel[channel].speaker;
        // Each byte decodes to two samples, so this asks for room for 20 bytes.
        can = sp.count + 40 <= kWpadSpeakerQueue;
    }
    hostInputUnlock();
    return can;
}

s32 WPADSendStreamData(s32 channel, const void* data, u16 length)
{
    if (!validChannel(channel) || !data)
        return WPAD_ERR_INVALID;
    hostInputLock();
    s32 result = WPAD_ERR_NONE;
    u32 type;
    if (!gLibrary || !deviceOn(channel, &type) || gLibrary->channel[channel].state.speaker != WPAD_SPEAKER_PLAY) {
        result = WPAD_ERR_NO_CONTROLLER;
    } else {
        SSpeaker& sp = gLibrary->channel[channel].speaker;
        // A block is taken whole or refused, because the decoder's state has to follow each byte
        // once and in order.
        if (sp.count + 2u * length > kWpadSpeakerQueue) {
            result = WPAD_ERR_BUSY;
        } else {
            // The queue's room bounds the block: 2 * length samples fit.
            s16 decoded[kWpadSpeakerQueue];
            WENCHostDecode(&sp.decoder, sp.started ? WENC_FLAG_CONT : WENC_FLAG_FIRST, (const u8*)data, length,
                           decoded);
            sp.started = true;
            for (u32 i = 0; i < 2u * length; i++)
                sp.queue[(sp.head + sp.count++) % kWpadSpeakerQueue] = decoded[i];
        }
    }
    hostInputUnlock();
    return result;
}

u32 WPADHostTakeSpeakerSamples(s32 channel, s16* out, u32 count)
{
    if (!validChannel(channel))
        return 0;
    hostInputLock();
    u32 n = 0;
    if (gLibrary) {
        SSpeaker& sp = gLibrary->channel[channel].speaker;
        // Hands out the oldest samples first, and fewer than count when the queue runs short; the
        // rest of out is not written.
        n = count < sp.count ? count : sp.count;
        for (u32 i = 0; i < n; i++)
            out[i] = sp.queue[(sp.head + i) % kWpadSpeakerQueue];
        sp.head = (sp.head + n) % kWpadSpeakerQueue;
        sp.count -= n;
    }
    hostInputUnlock();
    return n;
}

s32 WPADControlDpd(s32 channel, u32 cmd, WPADCallback callback)
{
    return command(channel, callback, [](SChannel& ch, u32 v) { ch.state.dpdOn = v != WPAD_DPD_OFF; }, cmd);
}

// A command byte is 0 to 255, so the -1 set by WPADInit cannot be mistaken for one.
s32 WPADControlBLC(s32 channel, u8 cmd, WPADCallback callback)
{
    return command(channel, callback, [](SChannel& ch, u32 v) { ch.state.lastBLCCommand = (s32)v; }, cmd);
}

s32 WPADSetDataFormat(s32 channel, u32 format)
{
    return command(channel, nullptr, [](SChannel& ch, u32 v) { ch.state.dataFormat = v; }, format);
}

BOOL WPADIsRegisteredBLC()
{
    // Pairing belongs to no channel, so this pumps and locks by itself instead of using
    // withChannel.
    WPADHostPump();
    hostInputLock();
    BOOL paired = gLibrary && hostInputBoard().paired;
    hostInputUnlock();
    return paired;
}

WPADCallback WPADSetConnectCallback(s32 channel, WPADCallback callback)
{
    return withChannel(channel, (WPADCallback) nullptr, [&](SChannel& ch) {
        WPADCallback old = ch.connectCallback;
        ch.connectCallback = callback;
        // A device that connected while nobody listened on the channel (the
        // window's board, there from the start) connects, for the first
        // listener, at the next delivery, as a console's device finishes
        // connecting after the program has set its callbacks.
        if (callback && !old && ch.seenConnected) {
            queue(kPendingConnect, channel, WPAD_ERR_NONE, nullptr);
            queue(kPendingExtension, channel, (s32)ch.seenType, nullptr);
        }
        return old;
    });
}

// Outside a callback, the pump runs before the new callback is stored, so events already waiting
// go to the old one. Unlike WPADSetConnectCallback, this replays nothing for a device already
// there.
WPADCallback WPADSetExtensionCallback(s32 channel, WPADCallback callback)
{
    return withChannel(channel, (WPADCallback) nullptr, [&](SChannel& ch) {
        WPADCallback old = ch.extensionCallback;
        ch.extensionCallback = callback;
        return old;
    });
}

// Copies the state under the lock, so the caller gets a consistent snapshot; on false, out is
// untouched.
bool WPADHostChannel(s32 channel, SWpadHostChannel* out)
{
    return withChannel(channel, false, [&](SChannel& ch) {
        *out = ch.state;
        return true;
    });
}
