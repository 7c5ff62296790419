// Screenshots of the frames the program copies out for display: every Nth
// one, and the last one when the program ends, as PNG files in the output
// directory ("frames/frame_NNNNNN.png" by copy number, "last_frame.png").
#pragma once

// Command-line options (console/host.cpp's table): --png-every N, --png-last.
bool frameWriterEveryOption(const char* value);
bool frameWriterLastOption(const char* value);

// Writes the picture on display (the latest display copy, or the fatal
// screen) as "last_frame.png"; false when nothing was shown yet or the file
// cannot be written.
bool frameWriterWriteLast();
