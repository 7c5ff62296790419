// Line reading for the text formats, which must tell a line that does not
// fit their buffer from one that does (CInStream::getLine drops the rest).
#pragma once

class CInStream;

enum {
    kTextLineEnd = -1,        // the data ended before anything was read
    kTextLineError = -2,      // a stream error
    kTextLineTooLong = -3,    // the line did not fit; the rest of it was consumed
};

// Reads one line into buf (size bytes, always terminated). A line feed ends
// the line and is not stored; carriage returns are dropped. The number of
// characters stored, or one of the codes above.
int readTextLine(CInStream& in, char* buf, int size);
