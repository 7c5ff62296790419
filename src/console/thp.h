// The THP film player: opens a film (the container of thp_film.h) on the
// disc, reads its frame records ahead into a ring of read buffers, decodes
// one frame a call (the picture into an RGB image, the audio of one track
// into a ring the audio interface's callback drains) and draws the picture.
// The sound of the frames read ahead goes to the ring a little before their
// pictures are decoded (about a frame's worth at 30 frames a second), so that
// the callback, draining it at a steady rate, never finds it short while
// frames remain.
//
// One film plays at a time; every call but THPSimpleAudioOutput belongs to
// the thread that opened it. Reads are made when the player needs them:
// PreLoad fills the ring and each Decode refills it, so a read the drive
// fails is tried again at the next Decode while the frames already read keep
// playing.
#pragma once

#include "console/dvd.h"
#include "console/types.h"

struct GXRenderModeObj;

struct THPVideoInfo {
    u32 xSize;
    u32 ySize;
    u32 videoType;   // 0: progressive frames
};

// Results of THPSimpleDecode.
enum {
    kTHPDecodeOK           = 0,
    kTHPDecodeFailed       = 1,  // the frame's record or picture is corrupt
    kTHPDecodeNoReadBuffer = 2,  // the next frame has not been read (loading stopped, or the film ended)
    kTHPDecodeReadError    = 3,  // the drive failed the next frame's read; it is tried again next call
};

enum { kTHPReadBuffers = 8 };

BOOL THPSimpleInit();
void THPSimpleQuit();
// Opens the film at a disc path and reads its header and frame table.
BOOL THPSimpleOpen(const char* path);
BOOL THPSimpleClose();
// Bytes of work memory the open film needs; THPSimpleSetBuffer hands it over
// (32-byte aligned, kept until the film is closed).
u32  THPSimpleCalcNeedMemory();
BOOL THPSimpleSetBuffer(u8* buffer);
// Fills the read buffers from the first frame; with loop set the film starts
// over after its last frame.
BOOL THPSimplePreLoad(BOOL loop);
// Stops reading and drops the frames read ahead.
void THPSimpleLoadStop();
// Decodes the next frame; the audio of track audioTrack goes to the audio
// ring, with that of the frames read after it up to the lead.
s32  THPSimpleDecode(s32 audioTrack);
// Draws the last decoded picture through GX as a quad covering (x, y) to
// (x + width, y + height) of a frame of the render mode's size; answers the
// picture's frame number, -1 when there is none yet. Leaves GX state of its
// own behind: the caller sets up its drawing again afterwards.
s32  THPSimpleDrawCurrentFrame(const GXRenderModeObj* mode, u32 x, u32 y, u32 width, u32 height);
BOOL THPSimpleGetVideoInfo(THPVideoInfo* info);
f32  THPSimpleGetFrameRate();
u32  THPSimpleGetTotalFrame();
// Audio is taken from the ring only while started; stopping empties it.
BOOL THPSimpleAudioStart();
BOOL THPSimpleAudioStop();
// Adds up to sampleFrames stereo sample frames of film audio, scaled by
// volume (0..127), into buffer (interleaved s16, saturating); answers the
// sample frames added. Safe from the audio interface's callback.
u32  THPSimpleAudioOutput(s16* buffer, u32 sampleFrames, s32 volume);
// The sample frames of film audio waiting in the ring for the callback; 0
// while the audio is stopped. Safe from any thread.
u32  THPSimpleAudioQueued();

// ---- Host side -------------------------------------------------------------
// The read the player's disc reads go through (the platform installs its
// checked read); null restores the drive's own read. Answers the bytes read
// or a negative number.
typedef s32 (*THPReadFunction)(DVDFileInfo* file, void* buffer, s32 length, s32 offset);
void THPSimpleSetReadFunction(THPReadFunction read);
// Why the last open, preload or decode failed ("" when nothing failed).
const char* THPSimpleGetLastError();
// The last decoded picture: width × height RGB pixels, rows top to bottom;
// null before the first decode. *frame gets its frame number.
const u8* THPSimpleGetCurrentPicture(s32* frame);
