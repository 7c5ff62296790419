// Staging buffers that let a decoder work on memory rather than a byte at a
// time through the stream calls: its input is read a chunk at a time, its
// output made into memory and written a chunk at a time. What a decoder has
// read stays its own until it is used; what the output stream does not take
// waits for the next call.
#pragma once

#include <string.h>

#include "core/codec/codec.h"

enum {
    kCodecChunk = 2048,
};

struct SChunkInput {
    u8 bytes[kCodecChunk];
    int pos;   // first byte not used yet
    int end;   // one past the last byte read

    void reset() { pos = end = 0; }
    int available() const { return end - pos; }
    // Keeps the bytes not used yet and reads more behind them: 1 more came,
    // -1 the stream has none now (or the buffer is full), 0 a stream error.
    int refill(CInStream& in);
};

struct SChunkOutput {
    u8 bytes[kCodecChunk];
    int start;   // first byte not written yet
    int end;     // one past the last byte made

    void reset() { start = end = 0; }
    int room() const { return kCodecChunk - end; }
    // Writes what waits: 1 all of it went, 2 the stream is full, 0 an error.
    int flush(COutStream& out);
};

// Tops up a bit buffer (the oldest bit in bit 0, count bits held) with
// whole bytes from src, to 56 bits or more while src lasts; never more than
// 63 are held, so the top bit and the bits above those held stay 0.
inline void refillBits(u64& bits, int& count, const u8*& src, const u8* srcEnd)
{
    if (srcEnd - src >= 8) {
        int bytes = (63 - count) >> 3;
        u64 word;
        memcpy(&word, src, 8);
        bits |= (word & ((1ull << (8 * bytes)) - 1)) << count;
        src += bytes;
        count += 8 * bytes;
    } else {
        while (count <= 55 && src < srcEnd) {
            bits |= (u64)*src++ << count;
            count += 8;
        }
    }
}

// A decoder that works a chunk at a time. It decodes what it holds into its
// output chunk, writes the chunk, and reads more input only when what it
// holds is used up; end decodes everything still held before finish.
class CChunkDecoder : public CCodec {
public:
    void start() override;
    int convertData(CInStream& in, COutStream& out) override { return drive(&in, out); }
    int end(COutStream& out) override { return drive(nullptr, out); }

protected:
    enum { kStalled = 1, kDone = 2 };
    // Decodes held input into the output's room, until the room is full or
    // the input runs short (kStalled) or the stream can hold no more
    // (kDone); 0 on bad data. By default decodeSpan over the chunks.
    virtual int decodeChunk();
    // Decodes from src into dst the same way, moving both on; for decoders
    // that work on any memory (the others override decodeChunk).
    virtual int decodeSpan(const u8*& src, const u8* srcEnd, u8*& dst, u8* dstEnd) { return 0; }
    // decodeSpan from memory to memory; srcSize and dstSize come back as
    // what is left of each.
    int decodeBuffer(const void* src, int& srcSize, void* dst, int& dstSize);
    // After the last input is decoded and written: 1, 2 the output is
    // full (call again), 0 a failure.
    virtual int finish(COutStream& out) { return 1; }

    SChunkInput input;
    SChunkOutput output;
    u8 failed;   // the data went bad; what was decoded before still goes out

private:
    // Decodes and writes while there is input, reading more from in; with
    // no in (the end), finishes once what is held is decoded.
    int drive(CInStream* in, COutStream& out);
};
