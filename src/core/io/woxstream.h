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
    // The bytes between the position and the end, for a stream that knows
    // its length without reading or seeking; -1 otherwise. Loaders check a
    // count read from a file against it before they allocate for the count.
    virtual int bytesLeft() { return -1; }

    // Formatted input with the engine's own scanner (not the C library's):
    // the number of values stored, or -1 when the data ended (or failed)
    // before anything matched. Conversions c s [ d D u U o O x X i p P e E f
    // g G n; modifiers * width h l L (F and N are accepted and ignored). With
    // l an integer is stored into a long and a number into a double. The
    // scanner cannot know a buffer's size: s and [ conversions into fixed
    // buffers must carry a width ("%63[^=]").
    int scanf(const char* format, ...);
    int vscanf(const char* format, va_list args);
    // Reads one line into buffer (size bytes, always terminated when size is
    // at least 1). Carriage returns are dropped; the line feed ends the line
    // and is not stored; characters beyond size - 1 are read and dropped.
    // The number stored; -1 when the data ended before anything was stored;
    // -2 on a stream error.
    int getLine(char* buffer, int size);
    // Reads and discards n lines: n, -1 when the data ends first, -2 on an error.
    int skipLine(int n);
};

class COutStream {
public:
    virtual ~COutStream() {}
    virtual int putChar(unsigned char c) = 0;          // 0, -1 when full, -2 on error
    virtual int write(const void* buf, int n) = 0;     // count written or a negative status
    virtual int seek(int offset, int origin) { return 0; }
    virtual int tell() { return -1; }

    // Formatted output, directive by directive (each at most 2047 characters
    // of text): bytes written, or the failing status of the stream. D and O
    // are d and o. A length modifier the writer cannot honour at the
    // argument's width (hh, z, t and L with n; L with integers; any with p
    // and C; an unknown combination) is a bad conversion: -2, with nothing
    // of that directive written or stored.
    int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int vprintf(const char* format, va_list args);
};

// The position a seek asks for, counted from the start (origin 0), from the
// position (1) or from the end (2); false for any other origin.
inline bool seekTarget(int offset, int origin, int position, int end, long long* target)
{
    switch (origin) {
    case 0: *target = offset; return true;
    case 1: *target = (long long)position + offset; return true;
    case 2: *target = (long long)end + offset; return true;
    }
    return false;
}

// The stream module's start-up and shut-down, called by the game base.
void initStreams();
void killStreams();

// The scanner's number converter: [-]digits[.digits][(e|E)[-]digits].
double atof_local(const char* text);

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

// One 4-byte value of a little-endian file into the host's order: false,
// with the value left as it was, when fewer than 4 bytes could be read.
bool readBinary(CInStream& in, s32* value);
bool readBinary(CInStream& in, u32* value);
bool readBinary(CInStream& in, f32* value);
