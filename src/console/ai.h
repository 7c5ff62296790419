// The audio interface: plays blocks of interleaved stereo 16-bit samples at
// 48 kHz by DMA, and calls back when a block has started so that the program
// can queue the next.
//
// On the host nothing plays by itself: the sound output (a window's audio or
// a WAV writer) plays the DMA with AIHostPlay as the clock moves on, which
// takes each block with AIHostTakeDMA and so runs the DMA callback as the
// console's interrupt would. Without a sound output the blocks are simply
// never taken.
//
// Byte order: the program fills its blocks with 16-bit samples stored as its
// own words, left then right. On the console those words are big-endian, and
// that is what its DMA reads; here the program's words are the host's, so the
// stand-in reads the blocks as host-order words. Whoever writes them out
// (a WAV file is little-endian) converts from the host's order.
#pragma once

#include "console/types.h"

typedef void (*AIDCallback)();

enum { kAISampleRate = 48000 };

// Starts the interface (the stack is the console's and unused here); a
// second call changes nothing.
void AIInit(u8* stack);
// Stops the DMA and forgets the callback and the queued block.
void AIReset();
// Installs the callback run at each DMA start, as an interrupt (with
// interrupts disabled, console/os.h); answers the one it replaces.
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
// Plays the next sampleFrames stereo sample frames of the running DMA into
// out (host-order words, left then right): the rest of the block in play,
// then each following block, taken with AIHostTakeDMA so that the callback
// runs at each block's start. A stopped DMA, or one with nothing queued,
// plays silence; a stop drops the block in play, so a new start begins with
// the queued block.
void AIHostPlay(s16* out, u32 sampleFrames);
