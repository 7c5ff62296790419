// The audio interface: plays blocks of interleaved stereo 16-bit samples at
// 48 kHz by DMA, and calls back when a block has started so that the program
// can queue the next.
//
// On the host nothing plays by itself: the sound output (a window's audio or
// a WAV writer) takes the queued block with AIHostTakeDMA, which also runs the
// DMA callback as the console's interrupt would. Without a sound output the
// blocks are simply never taken.
#pragma once

#include "console/types.h"

typedef void (*AIDCallback)();

enum { kAISampleRate = 48000 };

// Installs the callback run at each DMA start; answers the one it replaces.
AIDCallback AIRegisterDMACallback(AIDCallback callback);
// Queues the block the next DMA plays: a 32-byte aligned address and a
// multiple of 32 bytes.
void AIInitDMA(void* start, u32 length);
void AIStartDMA();
void AIStopDMA();

// ---- Host side -------------------------------------------------------------
// Copies the queued block into out (at most capacity bytes) and runs the DMA
// callback; answers the bytes copied, 0 when DMA is stopped or nothing is
// queued.
u32  AIHostTakeDMA(void* out, u32 capacity);
BOOL AIHostDMARunning();
