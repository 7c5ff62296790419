/*
 * Keeps one mixing channel for each voice slot and turns its levels and positions into the voice's
 * bus volumes through tables of 1.15 factors. The setters record a value and mark the channel;
 * MIXUpdateSettings later does the arithmetic for the marked channels and passes the result to the
 * voice. The setters ignore a voice until MIXInitChannel has given it a channel. All of this
 * shares gMix, which is changed with interrupts off.
 */
#include "console/mix.h"

#include <math.h>
#include <string.h>

#include "console/os.h"

namespace {

// +6.0 dB would be 2.0, or 0x10000 in 1.15, one more than a u16 holds, so this end of the range
// saturates at 0xFFFF.
const s32 kMaxDb10 = 60;
const s32 kTableSize = kMaxDb10 - MIX_SILENCE_DB10 + 1;

struct SChannel {
    AXVPB* voice;   // null: no channel
    bool changed;
    s32 input;
    s32 fader;
    u32 pan;
    u32 span;
};

struct SMix {
    u32 mode;
    bool modeChanged;
    SChannel channels[AX_MAX_VOICES];
};

SMix gMix = { MIX_SOUND_MODE_STEREO, false, {} };

struct STables {
    u16 volume[kTableSize];   // by decibels from MIX_SILENCE_DB10 up
    u16 left[128];            // equal-power pan: the left side's share by pan
    u16 right[128];
};

// A position 0 .. 127 with 64 exactly in the middle, as a fraction 0 .. 1.
double positionFraction(int p)
{
    // There are 64 steps below the middle but 63 above it, hence two scales: 64 gives 0.5 and 127
    // gives 0.5 + 63/126 = 1.
    return p <= 64 ? p / 128.0 : 0.5 + (p - 64) / 126.0;
}

u16 fixedVolume(double v)
{
    // Clamped before the cast, as 2.0 gives 65536 and would wrap to 0.
    long f = lround(v * 32768.0);
    return (u16)(f > 0xFFFF ? 0xFFFF : f < 0 ? 0 : f);
}

// Made once, the first time a volume is asked for; the arithmetic is the C
// library's, the same in every build.
const STables& tables()
{
    static const STables t = [] {
        STables m;
        // Set by hand because rounding would not reach silence: 2^(-904/60) * 32768 is about 0.95,
        // which rounds to 1.
        m.volume[0] = 0;
        for (s32 i = 1; i < kTableSize; i++)
            m.volume[i] = fixedVolume(exp2((i + MIX_SILENCE_DB10) / 60.0));
        for (int p = 0; p < 128; p++) {
            // The squares of cosine and sine add up to 1, so the power stays level across the pan;
            // at 64 both sides get about 0.707, or 23170.
            const double angle = positionFraction(p) * M_PI / 2.0;
            m.left[p] = fixedVolume(cos(angle));
            m.right[p] = fixedVolume(sin(angle));
        }
        return m;
    }();
    return t;
}

u32 clampPosition(u32 p)
{
    return p > 127 ? 127 : p;
}

// Puts back the level it found rather than turning interrupts on, so it may be used where they are
// already off.
struct SInterruptsOff {
    BOOL level;
    SInterruptsOff() : level(OSDisableInterrupts()) {}
    ~SInterruptsOff() { OSRestoreInterrupts(level); }
};

SChannel* channelOf(AXVPB* voice)
{
    if (!voice || voice->index >= AX_MAX_VOICES)
        return nullptr;
    SChannel& c = gMix.channels[voice->index];
    // The slot may belong to another voice object by now, so the pointer must match as well as the
    // index.
    return c.voice == voice ? &c : nullptr;
}

AXPBMIX busVolumes(const SChannel& c)
{
    const STables& t = tables();
    // Adding decibels multiplies volumes: -60 and -60 make -120, or 0x2000. The products below fit
    // in 32 bits, since the level is at most 0xFFFF and a share at most 0x8000.
    const u32 level = MIXDbToVolume(c.input + c.fader);
    AXPBMIX m = {};
    switch (gMix.mode) {
    case MIX_SOUND_MODE_MONO:
        m.vL = m.vR = (u16)((level * t.left[MIX_PAN_CENTRE]) >> 15);
        break;
    case MIX_SOUND_MODE_SURROUND: {
        // The pan tables serve for the span too: 127 puts everything in front, 0 everything
        // behind.
        const u32 front = t.right[c.span], rear = t.left[c.span];
        m.vL = (u16)((((level * t.left[c.pan]) >> 15) * front) >> 15);
        m.vR = (u16)((((level * t.right[c.pan]) >> 15) * front) >> 15);
        m.vS = (u16)((level * rear) >> 15);
        break;
    }
    default:
        m.vL = (u16)((level * t.left[c.pan]) >> 15);
        m.vR = (u16)((level * t.right[c.pan]) >> 15);
        break;
    }
    return m;
}

} // namespace

u16 MIXDbToVolume(s32 db10)
{
    if (db10 <= MIX_SILENCE_DB10)
        return 0;
    if (db10 >= kMaxDb10)
        return 0xFFFF;
    return tables().volume[db10 - MIX_SILENCE_DB10];
}

void MIXInit()
{
    SInterruptsOff off;
    tables();
    memset(gMix.channels, 0, sizeof gMix.channels);
    gMix.mode = MIX_SOUND_MODE_STEREO;
    gMix.modeChanged = false;
}

void MIXQuit()
{
    SInterruptsOff off;
    memset(gMix.channels, 0, sizeof gMix.channels);
}

void MIXSetSoundMode(u32 mode)
{
    SInterruptsOff off;
    const u32 m = mode <= MIX_SOUND_MODE_SURROUND ? mode : (u32)MIX_SOUND_MODE_STEREO;
    // Stays set until the next update, even if the mode is switched back before then.
    gMix.modeChanged = gMix.modeChanged || m != gMix.mode;
    gMix.mode = m;
}

u32 MIXGetSoundMode()
{
    return gMix.mode;
}

void MIXInitChannel(AXVPB* voice, s32 input, u32 pan, u32 span, s32 fader)
{
    SInterruptsOff off;
    if (!voice || voice->index >= AX_MAX_VOICES)
        return;
    SChannel& c = gMix.channels[voice->index];
    c.voice = voice;
    // Makes the next update write the volumes whatever the slot held before.
    c.changed = true;
    c.input = input;
    c.fader = fader;
    c.pan = clampPosition(pan);
    c.span = clampPosition(span);
}

void MIXReleaseChannel(AXVPB* voice)
{
    SInterruptsOff off;
    if (SChannel* c = channelOf(voice))
        memset(c, 0, sizeof *c);
}

void MIXSetInput(AXVPB* voice, s32 db10)
{
    SInterruptsOff off;
    if (SChannel* c = channelOf(voice); c && c->input != db10) {
        c->input = db10;
        c->changed = true;
    }
}

void MIXSetPan(AXVPB* voice, u32 pan)
{
    SInterruptsOff off;
    if (SChannel* c = channelOf(voice); c && c->pan != clampPosition(pan)) {
        c->pan = clampPosition(pan);
        c->changed = true;
    }
}

void MIXSetSPan(AXVPB* voice, u32 span)
{
    SInterruptsOff off;
    if (SChannel* c = channelOf(voice); c && c->span != clampPosition(span)) {
        c->span = clampPosition(span);
        c->changed = true;
    }
}

void MIXSetFader(AXVPB* voice, s32 db10)
{
    SInterruptsOff off;
    if (SChannel* c = channelOf(voice); c && c->fader != db10) {
        c->fader = db10;
        c->changed = true;
    }
}

void MIXUpdateSettings()
{
    SInterruptsOff off;
    for (SChannel& c : gMix.channels) {
        if (!c.voice || !(c.changed || gMix.modeChanged))
            continue;
        const AXPBMIX m = busVolumes(c);
        AXSetVoiceMix(c.voice, &m);
        c.changed = false;
    }
    // Cleared after the loop, because every channel has to see it.
    gMix.modeChanged = false;
}
