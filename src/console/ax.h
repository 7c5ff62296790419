// The console's voice mixer (AX): 96 voices, each reading DSP-ADPCM or 16-bit
// samples from memory at its own rate, mixed in frames of 3 ms (96 samples at
// 32000 Hz) into the main output, which the audio interface's DMA plays at
// 48 kHz, and into the four remotes' outputs at 6000 Hz, which the program
// takes (AXRmtGetSamples) and streams to the remotes' speakers.
//
// On the host the sound processor's work runs in the audio DMA's callback
// (console/ai.h), which AX installs: at each DMA start it runs the
// audio-frame callback, mixes the next frame and queues it. The mix is
// integer arithmetic throughout, so every build writes the same samples. Every
// function here may be called from any thread; each disables interrupts
// (console/os.h) while it works, so none interleaves with the mix.
//
// Addresses are the sound processor's, physical ones (OSCachedToPhysical):
// in nibbles (twice the byte address) for ADPCM, in 16-bit words for PCM16.
// ADPCM data is a run of 8-byte frames, each a header byte (the index of a
// coefficient pair in the high nibble, a scale in the low one) and 14 nibbles,
// one sample each; the first two nibble addresses of a frame are its header.
// A voice plays from its current address to its end address (both included)
// and then goes on at its loop address or stops by itself.
//
// Volumes are 1.15 fixed point: 0x8000 is unity, 0xFFFF just under twice it.
// A voice's output is its sample times its volume (ve) times each bus's
// volume; a change of volume ramps over the next frame so that it never
// clicks. Sums saturate; they never wrap.
//
// Pitch: a voice's sample-rate converter ratio (16.16) is the number of its
// samples consumed per 32 kHz output sample, at most 16.0; between two samples
// the output is interpolated linearly.
//
// The processor's load: a frame costs 10,000 cycles, and each running voice
// 1,200 more, with 300 for ADPCM decoding, 400 for each started step of its
// ratio above 1.0 and 500 when it sends to the remotes. A frame may take
// 243,000 cycles (3 ms of an 81 MHz processor); a frame that takes more is
// reported to the exceed callback (96 voices at a ratio of 4 are).
#pragma once

#include "console/types.h"

enum {
    AX_MAX_VOICES = 96,
    AX_SAMPLE_RATE = 32000,
    AX_IN_SAMPLES_PER_FRAME = 96,    // 3 ms at 32 kHz
    AX_OUT_SAMPLES_PER_FRAME = 144,  // the same 3 ms at the DMA's 48 kHz
    AX_RMT_SAMPLES_PER_FRAME = 18,   // ... at the remotes' 6 kHz
    AX_MAX_REMOTES = 4,
    AX_MAX_DSP_CYCLES = 243000,
};

enum { AX_PB_STATE_STOP = 0, AX_PB_STATE_RUN = 1 };
// A stream voice keeps its ADPCM history at its loop (the data goes on); a
// normal voice takes the history of its loop context.
enum { AX_PB_TYPE_NORMAL = 0, AX_PB_TYPE_STREAM = 1 };
enum { AX_PB_FORMAT_ADPCM = 0x00, AX_PB_FORMAT_PCM16 = 0x0A };
enum { AX_PB_LOOP_OFF = 0, AX_PB_LOOP_ON = 1 };
// Priorities: 0 marks a free voice; a voice of a higher priority may take
// the voice of a lower one; 31 is never taken.
enum { AX_PRIORITY_FREE = 0, AX_PRIORITY_LOWEST = 1, AX_PRIORITY_NODROP = 31 };
// Output modes: stereo (left, right), or surround (left, right and a
// surround channel, which the host folds into left and right).
enum { AX_MODE_STEREO = 0, AX_MODE_SURROUND = 1 };

struct AXPBADDR {
    u16 loopFlag;
    u16 format;
    u32 loopAddress;
    u32 endAddress;
    u32 currentAddress;
};

struct AXPBADPCM {
    u16 a[8][2];      // eight coefficient pairs, signed 5.11
    u16 gain;         // unused
    u16 pred_scale;   // the header byte of the frame being decoded
    u16 yn1;          // the last two samples decoded (signed)
    u16 yn2;
};

struct AXPBADPCMLOOP {
    u16 loop_pred_scale;
    u16 loop_yn1;
    u16 loop_yn2;
};

// Main bus volumes.
struct AXPBMIX {
    u16 vL;
    u16 vR;
    u16 vS;   // surround
};

// Volumes of the four remotes' outputs; the auxiliary sends are kept and
// not mixed.
struct AXPBRMTMIX {
    u16 vMain0, vAux0, vMain1, vAux1, vMain2, vAux2, vMain3, vAux3;
};

struct AXVPB;
// Called, with the voice, when a voice of a higher priority takes it away.
typedef void (*AXVoiceCallback)(AXVPB* voice);
// The audio-frame callback: at each frame, before the frame is mixed.
typedef void (*AXUserCallback)();
// With the cycles of a frame that took more than AX_MAX_DSP_CYCLES.
typedef void (*AXExceedCallback)(u32 cycles);

// A voice. Its owner reads the first fields (with interrupts disabled) and
// changes it only through the functions below.
struct AXVPB {
    u32 index;                 // 0 .. AX_MAX_VOICES - 1
    u32 priority;              // AX_PRIORITY_FREE while free
    AXVoiceCallback callback;
    uintptr_t userContext;     // the owner's
    u16 state;                 // AX_PB_STATE_*; becomes STOP when the voice ends by itself
    u16 type;                  // AX_PB_TYPE_*
    AXPBADDR addr;             // currentAddress follows the play
    AXPBADPCM adpcm;           // pred_scale, yn1 and yn2 follow the play
    AXPBADPCMLOOP adpcmLoop;
    u32 srcRatio;              // 16.16
    u16 ve;                    // the volume of the main output
    u16 rmtVe;                 // ... of the remotes' outputs
    AXPBMIX mix;
    u16 rmtOn;
    AXPBRMTMIX rmtMix;

    // The processor's own.
    u32 acquired;              // order of acquisition (the oldest low voice is taken first)
    u32 srcFraction;           // 16.16 position between the two samples held
    s16 held[2];               // the samples on either side of the position
    u16 primed;                // the held samples have been read
    u16 ending;                // the end was read: 1, 2, then the voice stops
    u16 mixed;                 // mixed in the last frame: its volumes ramp from there
    u16 lastGain[3 + AX_MAX_REMOTES];
};

// Starts the mixer with every voice free and the DMA running; the memory is
// the sound processor's work memory on the console, which the host's mixer
// does not need (null is allowed).
void AXInit();
void AXInitSpecifyMem(u32 voices, void* memory);
void AXQuit();
// Bytes of work memory the console's mixer needs for the voices.
u32  AXGetMemorySize(u32 voices);
BOOL AXIsInit();

void AXSetMode(u32 mode);
u32  AXGetMode();
AXUserCallback AXRegisterCallback(AXUserCallback callback);
AXExceedCallback AXRegisterExceedCallback(AXExceedCallback callback);
u32  AXGetDspCycles();      // the last frame's
u32  AXGetMaxDspCycles();

// A free voice, else the oldest voice of the lowest priority below the one
// asked for (its callback is told first), else null. The voice comes stopped,
// normal, silent, at ratio 1.0.
AXVPB* AXAcquireVoice(u32 priority, AXVoiceCallback callback, uintptr_t userContext);
void AXFreeVoice(AXVPB* voice);

void AXSetVoiceAddr(AXVPB* voice, const AXPBADDR* addr);
void AXSetVoiceAdpcm(AXVPB* voice, const AXPBADPCM* adpcm);
void AXSetVoiceAdpcmLoop(AXVPB* voice, const AXPBADPCMLOOP* loop);
void AXSetVoiceType(AXVPB* voice, u16 type);
void AXSetVoiceState(AXVPB* voice, u16 state);
void AXSetVoiceLoop(AXVPB* voice, u16 loop);
void AXSetVoiceLoopAddr(AXVPB* voice, u32 address);
void AXSetVoiceEndAddr(AXVPB* voice, u32 address);
u32  AXGetVoiceCurrentAddr(const AXVPB* voice);
// The ratio as a factor (1.0 plays at 32 kHz), kept within 0 .. 16.
void AXSetVoiceSrcRatio(AXVPB* voice, f32 ratio);
void AXSetVoiceVe(AXVPB* voice, u16 volume);
void AXSetVoiceRmtVe(AXVPB* voice, u16 volume);
void AXSetVoiceMix(AXVPB* voice, const AXPBMIX* mix);
void AXSetVoiceRmtOn(AXVPB* voice, u16 on);
void AXSetVoiceRmtMix(AXVPB* voice, const AXPBRMTMIX* mix);

// The remotes' outputs: samples mixed and not yet taken (the same for all
// four), a copy of the next ones of one remote (answers how many), and
// taking them from all four. Samples not taken for a third of a second are
// dropped, oldest first.
s32 AXRmtGetSamplesLeft();
s32 AXRmtGetSamples(s32 remote, s16* buffer, s32 samples);
s32 AXRmtAdvancePtr(s32 samples);

// ---- Host side -------------------------------------------------------------------
// Mixes one frame of the voices as the DMA callback does: runs the
// audio-frame callback, then writes AX_OUT_SAMPLES_PER_FRAME stereo sample
// frames (host-order words, left then right) to out. The benchmark drives the
// mixer this way.
void AXHostMixFrame(s16* out);
