// The stream contracts every loader and writer of the engine goes through.
//
// Status values of stream operations: 0-255 a byte, -1 end of data (or tell
// of a stream that is not open), -2 an error (not open, a failed read, or an
// operation the kind does not support). Boolean results are 1 or 0. Seek
// origins: 0 from the start, 1 from the position, 2 from the end.
#pragma once

#include <stdarg.h>

#include "console/types.h"

class CInStream {
public:
    virtual ~CInStream() {}
    virtual int close() = 0;                 // releases what the stream holds; 1
    virtual int getChar() = 0;               // the byte at the position, then advances
    virtual int getCharAt(int pos) = 0;      // the byte at an absolute position
    virtual int ungetChar(int c) { return 0; }   // steps back one byte; c is not checked
    virtual int peek() = 0;
    virtual int read(void* buf, int n) = 0;  // count copied, -1 at the end, -2 not open
    virtual int seek(int offset, int origin) { return 0; }
    virtual int tell() { return -1; }
    virtual int ok() = 0;                    // 1 while open
    virtual int eof() = 0;                   // -1 not open, 1 at or past the end, else 0
};

class COutStream {
public:
    virtual ~COutStream() {}
    virtual int putChar(unsigned char c) = 0;          // 0, -1 when full, -2 on error
    virtual int write(const void* buf, int n) = 0;     // count written or a negative status
    virtual int seek(int offset, int origin) { return 0; }
    virtual int tell() { return -1; }

    // Formatted output: bytes written, or the failing status of the stream.
    int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int vprintf(const char* format, va_list args);
};

// Reverses the four bytes of a value read from a little-endian file into the
// console's order, or back. The host is little-endian like the files, so the
// loaders' calls leave values as they are; see FixBytes.
template <typename T>
inline void SwapBytes(T& value)
{
    static_assert(sizeof(T) == 4, "SwapBytes works on 4-byte values");
    u8* b = (u8*)&value;
    u8 t = b[0]; b[0] = b[3]; b[3] = t;
    t = b[1]; b[1] = b[2]; b[2] = t;
}

// Converts a 4-byte field just read from a little-endian file into the host's
// order. On a little-endian host this is nothing.
template <typename T>
inline void FixBytes(T& value)
{
    static_assert(sizeof(T) == 4, "FixBytes works on 4-byte values");
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    SwapBytes(value);
#else
    (void)value;
#endif
}
