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
#include "core/codec/chunks.h"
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

class CFiboDecompress : public CChunkDecoder {
public:
    CFiboDecompress();
    void start() override;
    // Whether the copy built for hosts with the newer bit instructions
    // decodes (when the host runs it); tests run both.
    void takeBitCopy(bool asked);
    int convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int finish) override;

protected:
    // Decodes codes from src into dst while both last; kStalled or 0.
    int decodeSpan(const u8*& src, const u8* srcEnd, u8*& dst, u8* dstEnd) override;

private:

    u64 bitBuffer;   // bits read and not used, the oldest in bit 0
    int bitCount;
    bool bitCopy;
};
