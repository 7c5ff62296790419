// Fibonacci coding of bytes: each byte b is sent as the Fibonacci code of
// b + 1 (1 to 256), which suits the small values move-to-front produces.
//
// Stream format: bits packed least significant first; a code is the
// Zeckendorf digits of b + 1 over 1, 2, 3, 5, ..., 233, lowest first,
// followed by one extra 1 bit, so each code ends with the only two adjacent 1
// bits it holds (2 to 13 bits). The last byte is padded with zero bits,
// which never complete a code.
#pragma once

#include "core/codec/bitstream.h"
#include "core/codec/codec.h"

extern const u16 fibonacciNums[12];

class CFiboCompress : public CCodec {
public:
    void start() override { bits.reset(); }
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;

private:
    CBitStream bits;
};

class CFiboDecompress : public CCodec {
public:
    CFiboDecompress() : codeBits(0), bitCount(0), pendingValue(-1), bitIndex(0) {}
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;
    int convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int finish) override;

private:
    // Adds one bit to the code: 1 the code goes on, 2 it is complete (value
    // in *value), 0 it can never be valid.
    int addBit(int bit, int* value);

    CBitStream bits;
    u32 codeBits;    // the code being read, the first bit read highest
    int bitCount;
    int pendingValue;  // a complete code's byte not written yet, -1 none
    u8 bitIndex;     // position inside the first source byte, memory decoding only
};
