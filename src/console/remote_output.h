// The remotes' speakers on the host: each speaker plays what the program
// streamed to it (WPADSendStreamData, decoded as the speaker does) at 6000 Hz,
// in step with the time base, whether or not anything listens; `--wav-remotes
// FILE` writes the four speakers into a WAV file in the output directory,
// 16-bit at 6000 Hz with four channels, channel i being remote i + 1's, and
// silence where a speaker had nothing to play.
#pragma once

#include "console/os.h"
#include "console/types.h"

// The --wav-remotes FILE option: the file starts at the time base's origin
// and opens at the first move of the clock. The name is checked as every
// output name is.
bool remoteOutputWavOption(const char* name);
// Starts writing the file (a name in the output directory) from the next
// sample frame on, replacing one being written; false with a reason.
bool remoteOutputStart(const char* name, char* reason, int reasonSize);
// Plays the speakers up to time now (the interrupts' work calls this as the
// clock moves on, console/host.h).
void remoteOutputAdvance(OSTime now);
void remoteOutputStop();

// The speakers' sample frame that sounds at a time of the time base.
s64 remoteOutputFrameAt(OSTime time);
