// The console's sound output on the host: the audio interface's DMA played
// at 48 kHz, in step with the time base, whether or not a WAV file in the
// output directory or a listener (a window's audio) takes what it plays.
//
// Each time the clock moves on, exactly the sample frames the new time covers
// are played (sample frame n sounds at time n / 48000 s of the time base), so
// that the file follows the virtual clock sample for sample and stays in time
// with the frames; a stopped DMA plays silence. The header's sizes are
// written after every append and again when the program ends (an exit hook).
#pragma once

#include "console/os.h"
#include "console/types.h"

// The --wav FILE option: the file starts at the time base's origin and opens
// at the first move of the clock. The name is checked as every output name is.
bool soundOutputWavOption(const char* name);

// Starts writing a WAV file (a name in the output directory) from the next
// sample frame to play on, replacing one being written; false with a reason.
bool soundOutputStart(const char* name, char* reason, int reasonSize);
// Plays the samples up to time now (the interrupts' work calls this as the
// clock moves on, console/host.h).
void soundOutputAdvance(OSTime now);
// A listener of the played samples besides the file (a window's audio
// device): from the call on, every sample frame played goes to it too,
// whether or not a file is written; null removes it. It runs inside the
// play, with the output's lock held.
typedef void (*SoundOutputSink)(const s16* samples, u32 sampleFrames);
void soundOutputSetSink(SoundOutputSink sink);
// Finishes the file being written.
void soundOutputStop();
bool soundOutputActive();
// Sample frames written to the file so far.
u32  soundOutputFrames();

// The sample frame that sounds at a time of the time base.
s64  soundOutputFrameAt(OSTime time);
