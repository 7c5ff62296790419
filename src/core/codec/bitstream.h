// The bit packer of the bit-oriented codecs. Bits are packed least
// significant first: the first bit of a byte is its bit 0, and a multi-bit
// value is read and written low bit first. The valid bits are the low bits of
// the buffer, bit 0 the oldest.
#pragma once

#include "core/io/woxstream.h"

class CBitStream {
public:
    CBitStream() : bitCount(0), bitBuffer(0) {}

    void reset() { bitCount = 0; bitBuffer = 0; }
    // The next n bits (1 to 24) as an unsigned value, or a negative stream
    // status; on a status every bit gathered goes back, so the same call made
    // after more input arrives answers the same value.
    int get(int n, CInStream& in);
    // Puts n bits (oldest first in the low bits) back in front of the buffer;
    // bitCount + n must stay within 32.
    void unget(int n, u32 bits);
    // Appends the low n bits (1 to 32) of value: 0 written as far as whole
    // bytes, -2 taken but the output is full (the rest is buffered), -1 not
    // taken (output full and no room to buffer), -3 an output error.
    int put(int n, u32 value, COutStream& out);
    // Writes every whole byte held: 0, -1 the output is full, -3 an error.
    int putWholeBytes(COutStream& out);
    // Writes every bit held, the last byte padded with zero bits:
    // 0, -1 the output is full (call again), -3 an error.
    int flush(COutStream& out);

    int bitCount;     // valid bits held
    u32 bitBuffer;
};
