// Screenshots of the frames the program copies out for display: every Nth
// one and the ones listed, and the last one when the program ends, as PNG
// files in the output directory ("frames/frame_NNNNNN.png" by the run's
// frame number, never reset; "last_frame.png"). Frames are encoded beside
// the game.
#pragma once

// Command-line options (console/host.cpp's table): --png-every N,
// --png-at N,N,... (those frames too; up to 64), --png-last.
bool frameWriterEveryOption(const char* value);
bool frameWriterAtOption(const char* value);
bool frameWriterLastOption(const char* value);

// Whether the run writes any frame numbered first to last (any at all when
// it keeps its last frame, whose number only its end tells).
bool frameWriterWritesBetween(int first, int last);

// Writes the picture on display (the latest display copy, or the fatal
// screen) as "last_frame.png"; false when nothing was shown yet or the file
// cannot be written.
bool frameWriterWriteLast();

// Waits for the frames being written beside the game. A frame that could
// not be written was reported once with its reason, and ends the run
// (kHostExitFatal); the next display copy ends it too.
void frameWriterFlush();
