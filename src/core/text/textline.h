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

// readTextLine over any source of bytes whose get() answers a character, -1
// at the end or below -1 on an error, as CInStream::getChar does.
template <class TBytes>
int readTextLineFrom(TBytes& src, char* buf, int size)
{
    int n = 0;
    bool overflow = false;
    bool any = false;
    for (;;) {
        int c = src.get();
        if (c == -1) {
            if (!any) {
                buf[0] = 0;
                return kTextLineEnd;
            }
            break;
        }
        if (c < 0) {
            buf[n] = 0;
            return kTextLineError;
        }
        any = true;
        if (c == '\r')
            continue;
        if (c == '\n')
            break;
        if (n < size - 1)
            buf[n++] = (char)c;
        else
            overflow = true;
    }
    buf[n] = 0;
    return overflow ? kTextLineTooLong : n;
}
