// The console's mixing helper (MIX): a channel for each voice handed to it,
// of input level and fader (tenths of a decibel), pan (0 left, 64 centre, 127
// right) and span (0 behind, 127 ahead), which MIXUpdateSettings turns into
// the voice's main bus volumes (console/ax.h) by the sound mode: mono (both
// sides alike, as a centred voice), stereo (an equal-power pan; the span does
// not matter) or surround (the pan, and the span's share behind the listener
// on the surround channel).
//
// Decibels here count in tenths, and every 60 tenths (6.0 dB) halve or double
// a volume exactly, so that a step of -6.0 dB halves a sample to the last
// bit; -90.4 dB (-904) and below are silence.
#pragma once

#include "console/ax.h"
#include "console/types.h"

enum {
    MIX_SOUND_MODE_MONO = 0,
    MIX_SOUND_MODE_STEREO = 1,
    MIX_SOUND_MODE_SURROUND = 2,
};

enum { MIX_PAN_CENTRE = 64, MIX_SPAN_FRONT = 127, MIX_SILENCE_DB10 = -904 };

void MIXInit();
void MIXQuit();
void MIXSetSoundMode(u32 mode);
u32  MIXGetSoundMode();

// A channel for the voice: its settings, then every change reaches the voice
// at the next MIXUpdateSettings.
void MIXInitChannel(AXVPB* voice, s32 input, u32 pan, u32 span, s32 fader);
void MIXReleaseChannel(AXVPB* voice);
void MIXSetInput(AXVPB* voice, s32 db10);
void MIXSetPan(AXVPB* voice, u32 pan);
void MIXSetSPan(AXVPB* voice, u32 span);
void MIXSetFader(AXVPB* voice, s32 db10);
// Hands each changed channel's bus volumes to its voice (every channel after
// a change of mode). The program calls it once a frame.
void MIXUpdateSettings();

// The 1.15 volume of an attenuation: 0 gives 0x8000, +60 and more 0xFFFF,
// -904 and less 0.
u16 MIXDbToVolume(s32 db10);
