#include "console/ax.h"

#include <string.h>

#include "console/ai.h"
#include "console/os.h"

namespace {

// Sums are kept with 8 bits below the sample's unit until the last step, so
// that a volume's rounding never shows twice.
const int kBusShift = 8;
const s32 kBusMax = 32767 << kBusShift;
const s32 kBusMin = -32768 << kBusShift;
const u32 kMaxRatio = 16u << 16;
// Remote samples the ring keeps for the program: a third of a second.
const s32 kRmtRing = 2048;
const u32 kUnity = 0x8000;

enum { kBusL, kBusR, kBusS, kBusRemote0, kBusCount = kBusRemote0 + AX_MAX_REMOTES };

struct SMixer {
    bool initialised;
    u32 mode;
    AXUserCallback frameCallback;
    AXExceedCallback exceedCallback;
    u32 cycles;
    u32 acquisitions;
    AXVPB voices[AX_MAX_VOICES];
    // The main output's last sample of the previous frame, for the 48 kHz
    // interpolation, in bus units.
    s32 lastOut[2];
    // The DMA's two blocks: one plays while the other is mixed.
    alignas(32) s16 blocks[2][AX_OUT_SAMPLES_PER_FRAME * 2];
    int block;
    // The remotes' outputs.
    s16 rmt[AX_MAX_REMOTES][kRmtRing];
    s64 rmtWritten;
    s64 rmtRead;
};

SMixer gAx;

// Interrupts are disabled for the lifetime of one of these.
struct SInterruptsOff {
    BOOL level;
    SInterruptsOff() : level(OSDisableInterrupts()) {}
    ~SInterruptsOff() { OSRestoreInterrupts(level); }
};

s32 clampBus(s32 v)
{
    return v > kBusMax ? kBusMax : v < kBusMin ? kBusMin : v;
}

s16 clamp16(s32 v)
{
    return (s16)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// Division that rounds towards minus infinity.
s32 floorDiv(s32 a, s32 b)
{
    s32 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

u16 product(u32 a, u32 b)
{
    u32 v = (a * b) >> 15;
    return (u16)(v > 0xFFFF ? 0xFFFF : v);
}

void resetVoice(AXVPB& v, u32 index)
{
    memset(&v, 0, sizeof v);
    v.index = index;
    v.srcRatio = 1u << 16;
}

// ---- Reading samples --------------------------------------------------------------

const u8* byteAt(u32 nibble)
{
    return (const u8*)OSPhysicalToCached(nibble >> 1);
}

void readFrameHeader(AXVPB& v, u32 nibble)
{
    v.adpcm.pred_scale = *byteAt(nibble & ~15u);
}

s16 decodeAdpcm(AXVPB& v, u32 nibble)
{
    const u8 byte = *byteAt(nibble);
    s32 n = (nibble & 1) ? (byte & 15) : (byte >> 4);
    if (n >= 8)
        n -= 16;
    const u32 ps = v.adpcm.pred_scale;
    const s32 c1 = (s16)v.adpcm.a[(ps >> 4) & 7][0];
    const s32 c2 = (s16)v.adpcm.a[(ps >> 4) & 7][1];
    const s64 yn1 = (s16)v.adpcm.yn1, yn2 = (s16)v.adpcm.yn2;
    // The two products can pass 32 bits together.
    const s64 sum = ((s64)n << (ps & 15) << 11) + 1024 + c1 * yn1 + c2 * yn2;
    const s32 sample = clamp16((s32)(sum >> 11 > 32767 ? 32767 : sum >> 11 < -32768 ? -32768 : sum >> 11));
    v.adpcm.yn2 = v.adpcm.yn1;
    v.adpcm.yn1 = (u16)sample;
    return (s16)sample;
}

// Goes to an address by a jump (a loop): an ADPCM voice takes the header of
// the frame it lands in, and a header nibble means the frame's first sample.
void jumpTo(AXVPB& v, u32 address)
{
    if (v.addr.format == AX_PB_FORMAT_ADPCM) {
        if ((address & 15) < 2)
            address = (address & ~15u) + 2;
        readFrameHeader(v, address);
    }
    v.addr.currentAddress = address;
}

// The voice's next sample, 0 once its end has been read.
s16 nextSample(AXVPB& v)
{
    if (v.ending)
        return 0;
    const u32 address = v.addr.currentAddress;
    s16 sample;
    if (v.addr.format == AX_PB_FORMAT_ADPCM)
        sample = decodeAdpcm(v, address);
    else
        sample = *(const s16*)OSPhysicalToCached(address * 2);
    if (address == v.addr.endAddress) {
        if (v.addr.loopFlag) {
            if (v.type == AX_PB_TYPE_NORMAL && v.addr.format == AX_PB_FORMAT_ADPCM) {
                v.adpcm.yn1 = v.adpcmLoop.loop_yn1;
                v.adpcm.yn2 = v.adpcmLoop.loop_yn2;
            }
            jumpTo(v, v.addr.loopAddress);
        } else {
            v.ending = 1;
        }
    } else if (v.addr.format == AX_PB_FORMAT_ADPCM && ((address + 1) & 15) == 0) {
        readFrameHeader(v, address + 1);
        v.addr.currentAddress = address + 3;
    } else {
        v.addr.currentAddress = address + 1;
    }
    return sample;
}

// Moves the held pair one sample on; the voice stops once the end has left
// it (ending counts 1 when the end is read, 2 when it is the sample played).
void shift(AXVPB& v)
{
    const bool ending = v.ending != 0;
    v.held[0] = v.held[1];
    v.held[1] = nextSample(v);
    if (ending && ++v.ending > 2)
        v.state = AX_PB_STATE_STOP;
}

// The voice's next AX_IN_SAMPLES_PER_FRAME samples at 32 kHz; after its end
// (it stops in the frame) zeros.
void render(AXVPB& v, s32* out)
{
    if (!v.primed) {
        if (v.addr.format == AX_PB_FORMAT_ADPCM && (v.addr.currentAddress & 15) < 2)
            jumpTo(v, v.addr.currentAddress);
        v.held[0] = nextSample(v);
        const bool endFirst = v.ending != 0;
        v.held[1] = nextSample(v);
        if (endFirst)
            v.ending = 2;
        v.srcFraction = 0;
        v.primed = 1;
    }
    for (int i = 0; i < AX_IN_SAMPLES_PER_FRAME; i++) {
        if (v.state != AX_PB_STATE_RUN) {
            out[i] = 0;
            continue;
        }
        const s32 a = v.held[0], b = v.held[1];
        out[i] = a + (((b - a) * (s32)(v.srcFraction >> 1)) >> 15);
        v.srcFraction += v.srcRatio;
        while (v.srcFraction >= 0x10000 && v.state == AX_PB_STATE_RUN) {
            v.srcFraction -= 0x10000;
            shift(v);
        }
    }
}

// ---- Mixing ---------------------------------------------------------------------

// Adds the voice's samples times a gain that ramps from last to now over the
// frame (bus units).
void addToBus(const s32* samples, s32* bus, u32 last, u32 now)
{
    if (last == now) {
        if (now == 0)
            return;
        for (int i = 0; i < AX_IN_SAMPLES_PER_FRAME; i++)
            bus[i] += (samples[i] * (s32)now) >> (15 - kBusShift);
        return;
    }
    // The gain in 24.8 steps from the last frame's to this one's.
    s32 gain = (s32)last << 8;
    const s32 step = (((s32)now - (s32)last) << 8) / AX_IN_SAMPLES_PER_FRAME;
    for (int i = 0; i < AX_IN_SAMPLES_PER_FRAME; i++) {
        gain += step;
        const s32 g = i == AX_IN_SAMPLES_PER_FRAME - 1 ? (s32)now : gain >> 8;
        bus[i] += (samples[i] * g) >> (15 - kBusShift);
    }
}

u32 voiceCycles(const AXVPB& v)
{
    u32 c = 1200;
    if (v.addr.format == AX_PB_FORMAT_ADPCM)
        c += 300;
    // Each started step of the ratio above 1.0 reads another sample.
    if (v.srcRatio > 0x10000)
        c += 400 * ((v.srcRatio - 0x10000 + 0xFFFF) >> 16);
    if (v.rmtOn)
        c += 500;
    return c;
}

void mixVoice(AXVPB& v, s32 buses[kBusCount][AX_IN_SAMPLES_PER_FRAME])
{
    s32 samples[AX_IN_SAMPLES_PER_FRAME];
    render(v, samples);
    const u16* rmt = &v.rmtMix.vMain0;
    u16 gains[kBusCount];
    gains[kBusL] = product(v.ve, v.mix.vL);
    gains[kBusR] = product(v.ve, v.mix.vR);
    gains[kBusS] = gAx.mode == AX_MODE_SURROUND ? product(v.ve, v.mix.vS) : 0;
    for (int r = 0; r < AX_MAX_REMOTES; r++)
        gains[kBusRemote0 + r] = v.rmtOn ? product(v.rmtVe, rmt[2 * r]) : 0;
    if (!v.mixed)
        memcpy(v.lastGain, gains, sizeof gains);
    for (int b = 0; b < kBusCount; b++)
        addToBus(samples, buses[b], v.lastGain[b], gains[b]);
    memcpy(v.lastGain, gains, sizeof gains);
    v.mixed = 1;
}

// 96 samples at 32 kHz become 144 at 48 kHz: output sample k lies at input
// position 2k/3, one input sample late, so that every output needs only
// samples already mixed.
void writeMainOutput(s32 buses[kBusCount][AX_IN_SAMPLES_PER_FRAME], s16* out)
{
    s32 in[2][AX_IN_SAMPLES_PER_FRAME];
    for (int i = 0; i < AX_IN_SAMPLES_PER_FRAME; i++) {
        s32 l = buses[kBusL][i], r = buses[kBusR][i];
        if (gAx.mode == AX_MODE_SURROUND) {
            // The host plays stereo: the surround channel goes to both sides.
            const s32 s = (clampBus(buses[kBusS][i]) * 0x5A82) >> 15;
            l = clampBus(l) + s;
            r = clampBus(r) + s;
        }
        in[0][i] = clampBus(l);
        in[1][i] = clampBus(r);
    }
    for (int k = 0; k < AX_OUT_SAMPLES_PER_FRAME; k++) {
        const int i = 2 * k / 3, part = 2 * k % 3;
        for (int c = 0; c < 2; c++) {
            const s32 a = i == 0 ? gAx.lastOut[c] : in[c][i - 1];
            const s32 b = in[c][i];
            const s32 v = floorDiv(a * (3 - part) + b * part + (3 << kBusShift) / 2, 3 << kBusShift);
            out[2 * k + c] = clamp16(v);
        }
    }
    gAx.lastOut[0] = in[0][AX_IN_SAMPLES_PER_FRAME - 1];
    gAx.lastOut[1] = in[1][AX_IN_SAMPLES_PER_FRAME - 1];
}

// 96 samples at 32 kHz become 18 at 6 kHz: each the mean of the input
// samples of its sixth of a millisecond (five or six).
void writeRemoteOutputs(s32 buses[kBusCount][AX_IN_SAMPLES_PER_FRAME])
{
    for (int j = 0; j < AX_RMT_SAMPLES_PER_FRAME; j++) {
        const int from = 16 * j / 3, to = 16 * (j + 1) / 3;
        const s64 at = (gAx.rmtWritten + j) % kRmtRing;
        for (int r = 0; r < AX_MAX_REMOTES; r++) {
            s32 sum = 0;
            for (int i = from; i < to; i++)
                sum += clampBus(buses[kBusRemote0 + r][i]) >> 4;
            const s32 n = (to - from) << (kBusShift - 4);
            gAx.rmt[r][at] = clamp16(floorDiv(sum + n / 2, n));
        }
    }
    gAx.rmtWritten += AX_RMT_SAMPLES_PER_FRAME;
    if (gAx.rmtWritten - gAx.rmtRead > kRmtRing)
        gAx.rmtRead = gAx.rmtWritten - kRmtRing;
}

void mixFrame(s16* out)
{
    if (gAx.frameCallback)
        gAx.frameCallback();
    static s32 buses[kBusCount][AX_IN_SAMPLES_PER_FRAME];
    memset(buses, 0, sizeof buses);
    u32 cycles = 10000;
    for (AXVPB& v : gAx.voices) {
        if (v.priority == AX_PRIORITY_FREE || v.state != AX_PB_STATE_RUN) {
            v.mixed = 0;
            continue;
        }
        cycles += voiceCycles(v);
        mixVoice(v, buses);
    }
    writeMainOutput(buses, out);
    writeRemoteOutputs(buses);
    gAx.cycles = cycles;
    if (cycles > AX_MAX_DSP_CYCLES && gAx.exceedCallback)
        gAx.exceedCallback(cycles);
}

// The DMA callback: the block just started plays; the next is mixed and queued.
void dmaCallback()
{
    gAx.block ^= 1;
    s16* block = gAx.blocks[gAx.block];
    mixFrame(block);
    AIInitDMA(block, sizeof gAx.blocks[0]);
}

} // namespace

// ---- The mixer --------------------------------------------------------------------

void AXInit()
{
    AXInitSpecifyMem(AX_MAX_VOICES, nullptr);
}

void AXInitSpecifyMem(u32, void*)
{
    SInterruptsOff off;
    gAx.mode = AX_MODE_STEREO;
    gAx.frameCallback = nullptr;
    gAx.exceedCallback = nullptr;
    gAx.cycles = 0;
    gAx.acquisitions = 0;
    for (u32 i = 0; i < AX_MAX_VOICES; i++)
        resetVoice(gAx.voices[i], i);
    gAx.lastOut[0] = gAx.lastOut[1] = 0;
    memset(gAx.blocks, 0, sizeof gAx.blocks);
    gAx.block = 0;
    memset(gAx.rmt, 0, sizeof gAx.rmt);
    gAx.rmtWritten = gAx.rmtRead = 0;
    gAx.initialised = true;
    AIRegisterDMACallback(dmaCallback);
    AIInitDMA(gAx.blocks[0], sizeof gAx.blocks[0]);
    AIStartDMA();
}

void AXQuit()
{
    SInterruptsOff off;
    if (!gAx.initialised)
        return;
    AIStopDMA();
    AIRegisterDMACallback(nullptr);
    for (u32 i = 0; i < AX_MAX_VOICES; i++)
        resetVoice(gAx.voices[i], i);
    gAx.initialised = false;
}

u32 AXGetMemorySize(u32 voices)
{
    // What the console's mixer keeps of each voice, 744 bytes.
    return voices * 744;
}

BOOL AXIsInit()
{
    return gAx.initialised;
}

void AXSetMode(u32 mode)
{
    SInterruptsOff off;
    gAx.mode = mode == AX_MODE_SURROUND ? AX_MODE_SURROUND : AX_MODE_STEREO;
}

u32 AXGetMode()
{
    return gAx.mode;
}

AXUserCallback AXRegisterCallback(AXUserCallback callback)
{
    SInterruptsOff off;
    AXUserCallback old = gAx.frameCallback;
    gAx.frameCallback = callback;
    return old;
}

AXExceedCallback AXRegisterExceedCallback(AXExceedCallback callback)
{
    SInterruptsOff off;
    AXExceedCallback old = gAx.exceedCallback;
    gAx.exceedCallback = callback;
    return old;
}

u32 AXGetDspCycles()
{
    return gAx.cycles;
}

u32 AXGetMaxDspCycles()
{
    return AX_MAX_DSP_CYCLES;
}

void AXHostMixFrame(s16* out)
{
    SInterruptsOff off;
    mixFrame(out);
}

// ---- Voices ---------------------------------------------------------------------

AXVPB* AXAcquireVoice(u32 priority, AXVoiceCallback callback, uintptr_t userContext)
{
    SInterruptsOff off;
    if (!gAx.initialised || priority == AX_PRIORITY_FREE)
        return nullptr;
    if (priority > AX_PRIORITY_NODROP)
        priority = AX_PRIORITY_NODROP;
    AXVPB* chosen = nullptr;
    for (AXVPB& v : gAx.voices) {
        if (v.priority == AX_PRIORITY_FREE) {
            chosen = &v;
            break;
        }
    }
    if (!chosen) {
        for (AXVPB& v : gAx.voices) {
            if (v.priority >= priority || v.priority == AX_PRIORITY_NODROP)
                continue;
            if (!chosen || v.priority < chosen->priority ||
                (v.priority == chosen->priority && v.acquired < chosen->acquired))
                chosen = &v;
        }
        if (!chosen)
            return nullptr;
        if (chosen->callback)
            chosen->callback(chosen);
    }
    resetVoice(*chosen, chosen->index);
    chosen->priority = priority;
    chosen->callback = callback;
    chosen->userContext = userContext;
    chosen->acquired = ++gAx.acquisitions;
    return chosen;
}

void AXFreeVoice(AXVPB* voice)
{
    SInterruptsOff off;
    if (voice)
        resetVoice(*voice, voice->index);
}

void AXSetVoiceAddr(AXVPB* voice, const AXPBADDR* addr)
{
    SInterruptsOff off;
    voice->addr = *addr;
    voice->primed = 0;
    voice->ending = 0;
}

void AXSetVoiceAdpcm(AXVPB* voice, const AXPBADPCM* adpcm)
{
    SInterruptsOff off;
    voice->adpcm = *adpcm;
}

void AXSetVoiceAdpcmLoop(AXVPB* voice, const AXPBADPCMLOOP* loop)
{
    SInterruptsOff off;
    voice->adpcmLoop = *loop;
}

void AXSetVoiceType(AXVPB* voice, u16 type)
{
    SInterruptsOff off;
    voice->type = type;
}

void AXSetVoiceState(AXVPB* voice, u16 state)
{
    SInterruptsOff off;
    voice->state = state == AX_PB_STATE_RUN ? AX_PB_STATE_RUN : AX_PB_STATE_STOP;
}

void AXSetVoiceLoop(AXVPB* voice, u16 loop)
{
    SInterruptsOff off;
    voice->addr.loopFlag = loop;
}

void AXSetVoiceLoopAddr(AXVPB* voice, u32 address)
{
    SInterruptsOff off;
    voice->addr.loopAddress = address;
}

void AXSetVoiceEndAddr(AXVPB* voice, u32 address)
{
    SInterruptsOff off;
    voice->addr.endAddress = address;
}

u32 AXGetVoiceCurrentAddr(const AXVPB* voice)
{
    SInterruptsOff off;
    return voice->addr.currentAddress;
}

void AXSetVoiceSrcRatio(AXVPB* voice, f32 ratio)
{
    SInterruptsOff off;
    u32 fixed = ratio <= 0.0f ? 0 : ratio >= 16.0f ? kMaxRatio : (u32)(ratio * 65536.0f + 0.5f);
    voice->srcRatio = fixed;
}

void AXSetVoiceVe(AXVPB* voice, u16 volume)
{
    SInterruptsOff off;
    voice->ve = volume;
}

void AXSetVoiceRmtVe(AXVPB* voice, u16 volume)
{
    SInterruptsOff off;
    voice->rmtVe = volume;
}

void AXSetVoiceMix(AXVPB* voice, const AXPBMIX* mix)
{
    SInterruptsOff off;
    voice->mix = *mix;
}

void AXSetVoiceRmtOn(AXVPB* voice, u16 on)
{
    SInterruptsOff off;
    voice->rmtOn = on;
}

void AXSetVoiceRmtMix(AXVPB* voice, const AXPBRMTMIX* mix)
{
    SInterruptsOff off;
    voice->rmtMix = *mix;
}

// ---- The remotes' outputs ---------------------------------------------------------

s32 AXRmtGetSamplesLeft()
{
    SInterruptsOff off;
    return (s32)(gAx.rmtWritten - gAx.rmtRead);
}

s32 AXRmtGetSamples(s32 remote, s16* buffer, s32 samples)
{
    SInterruptsOff off;
    if (remote < 0 || remote >= AX_MAX_REMOTES || samples <= 0)
        return 0;
    const s32 left = (s32)(gAx.rmtWritten - gAx.rmtRead);
    const s32 n = samples < left ? samples : left;
    for (s32 i = 0; i < n; i++)
        buffer[i] = gAx.rmt[remote][(gAx.rmtRead + i) % kRmtRing];
    return n;
}

s32 AXRmtAdvancePtr(s32 samples)
{
    SInterruptsOff off;
    const s32 left = (s32)(gAx.rmtWritten - gAx.rmtRead);
    const s32 n = samples <= 0 ? 0 : samples < left ? samples : left;
    gAx.rmtRead += n;
    return n;
}
