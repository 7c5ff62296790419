/*
 * Turns the host's input state into the samples a game reads through KPAD. KPADRead takes the
 * remote's current state under the input lock and compares it with what the channel's entry in
 * gChannels kept from the read before, which gives the newly pressed and released buttons and the
 * change in acceleration. KPADInit clears those entries, and KPADReset clears just the held
 * buttons. Pointer control and the connect callback are passed on to WPAD, and the tuning values
 * are stored for their getters.
 */
#include "console/kpad.h"

#include <math.h>
#include <string.h>

#include "console/host_input.h"
#include "console/wbc.h"

namespace {

struct SKpadChannel {
    f32 accParam[2];
    f32 posParam[2];
    bool aiming;
    // Buttons held at the previous read, the reference for trig and release.
    u32 prevHold;
    u32 prevClassicHold;
    KPADVec3 prevAcc;
    KPADVec3 prevNunchukAcc;
};

SKpadChannel gChannels[WPAD_MAX_CHANNELS];

// Guards the index into gChannels; callers pass channel numbers unchecked.
bool validChannel(s32 channel)
{
    return channel >= 0 && channel < WPAD_MAX_CHANNELS;
}

f32 length(const KPADVec3& v)
{
    return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The length of the difference, so a change of direction counts even when the strength stays the
// same.
f32 distance(const KPADVec3& a, const KPADVec3& b)
{
    KPADVec3 d = { a.x - b.x, a.y - b.y, a.z - b.z };
    return length(d);
}

} // namespace

void KPADInit()
{
    WPADInit();
    hostInputLock();
    // With the previous values at zero, the first read reports each held button as newly pressed
    // and measures accSpeed from zero.
    memset(gChannels, 0, sizeof gChannels);
    hostInputUnlock();
}

// Fills one sample at most, whatever count allows, and returns how many it filled. On 0 the
// samples are left untouched.
s32 KPADRead(s32 channel, KPADStatus* samples, u32 count)
{
    u32 type;
    if (!validChannel(channel) || !samples || count < 1 || WPADProbe(channel, &type) != WPAD_ERR_NONE)
        return 0;
    SWpadHostChannel library;
    if (!WPADHostChannel(channel, &library))
        return 0;
    KPADStatus& s = samples[0];
    // Whatever the branches below do not fill reads as zero, such as the buttons and pointer of a
    // balance board.
    memset(&s, 0, sizeof s);
    s.devType = (u8)type;
    s.wpadErr = WPAD_ERR_NONE;
    hostInputLock();
    SKpadChannel& k = gChannels[channel];
    if (type != WPAD_DEV_BOARD) {
        hostInputRemoteRead(channel);
        const SHostRemote& r = hostInputRemote(channel);
        // C and Z sit on the nunchuk, so they are masked out for any other device type.
        s.hold = r.hold & ~(type == WPAD_DEV_NUNCHUK ? 0u : (u32)(kRemoteC | kRemoteZ));
        s.acc = { r.acc[0], r.acc[1], r.acc[2] };
        s.accValue = length(s.acc);
        s.accSpeed = distance(s.acc, k.prevAcc);
        k.prevAcc = s.acc;
        // The pointer needs both: the game must have turned it on and the remote must point at the
        // screen. Otherwise dpdValid stays 0.
        if (library.dpdOn && r.pointerOn) {
            s.dpdValid = 2;
            s.pos = { r.pointer[0], r.pointer[1] };
            s.dist = r.pointerDistance;
        }
        if (type == WPAD_DEV_NUNCHUK) {
            KPADNunchukStatus& n = s.nunchuk;
            n.stick = { r.nunchukStick[0], r.nunchukStick[1] };
            n.acc = { r.nunchukAcc[0], r.nunchukAcc[1], r.nunchukAcc[2] };
            n.accValue = length(n.acc);
            n.accSpeed = distance(n.acc, k.prevNunchukAcc);
            k.prevNunchukAcc = n.acc;
        } else if (type == WPAD_DEV_CLASSIC) {
            KPADClassicStatus& c = s.classic;
            c.hold = r.classicHold;
            c.trig = c.hold & ~k.prevClassicHold;
            c.release = k.prevClassicHold & ~c.hold;
            c.lstick = { r.classicLeft[0], r.classicLeft[1] };
            c.rstick = { r.classicRight[0], r.classicRight[1] };
        }
    }
    // If A was held and now A and B are, trig is B and release is empty; if A is then let go,
    // release is A. Each read becomes the next one's reference, so a press shows in trig once.
    s.trig = s.hold & ~k.prevHold;
    s.release = k.prevHold & ~s.hold;
    k.prevHold = s.hold;
    k.prevClassicHold = s.classic.hold;
    hostInputUnlock();
    return 1;
}

// Forgets the held buttons, so one still down shows in trig again at the next read. The previous
// accelerations are kept.
void KPADReset()
{
    hostInputLock();
    for (SKpadChannel& k : gChannels) {
        k.prevHold = 0;
        k.prevClassicHold = 0;
    }
    hostInputUnlock();
}

void KPADEnableDPD(s32 channel)
{
    WPADControlDpd(channel, WPAD_DPD_ON, nullptr);
}

void KPADDisableDPD(s32 channel)
{
    WPADControlDpd(channel, WPAD_DPD_OFF, nullptr);
}

void KPADEnableAimingMode(s32 channel)
{
    if (validChannel(channel))
        gChannels[channel].aiming = true;
}

bool KPADIsAimingMode(s32 channel)
{
    return validChannel(channel) && gChannels[channel].aiming;
}

// A channel out of range is ignored here and reads back as zeros from the getter.
void KPADSetAccParam(s32 channel, f32 playRadius, f32 sensitivity)
{
    if (validChannel(channel)) {
        gChannels[channel].accParam[0] = playRadius;
        gChannels[channel].accParam[1] = sensitivity;
    }
}

void KPADSetPosParam(s32 channel, f32 playRadius, f32 sensitivity)
{
    if (validChannel(channel)) {
        gChannels[channel].posParam[0] = playRadius;
        gChannels[channel].posParam[1] = sensitivity;
    }
}

void KPADGetAccParam(s32 channel, f32* playRadius, f32* sensitivity)
{
    *playRadius = validChannel(channel) ? gChannels[channel].accParam[0] : 0.0f;
    *sensitivity = validChannel(channel) ? gChannels[channel].accParam[1] : 0.0f;
}

void KPADGetPosParam(s32 channel, f32* playRadius, f32* sensitivity)
{
    *playRadius = validChannel(channel) ? gChannels[channel].posParam[0] : 0.0f;
    *sensitivity = validChannel(channel) ? gChannels[channel].posParam[1] : 0.0f;
}

WPADCallback KPADSetConnectCallback(s32 channel, WPADCallback callback)
{
    return WPADSetConnectCallback(channel, callback);
}

void KPADResetWbcZeroPoint()
{
    static const f64 kNoZero[4] = { 0.0, 0.0, 0.0, 0.0 };
    WBCSetZEROPoint(kNoZero, 4);
}

void KPADResetWbcTgcWeight()
{
    // The host's board neither drifts with temperature nor feels gravity
    // change, so WBCGetTGCWeight keeps no correction state to start again.
}
