// Staging buffers that let a decoder work on memory rather than a byte at a
// time through the stream calls: its input is read a chunk at a time, its
// output made into memory and written a chunk at a time. What a decoder has
// read stays its own until it is used; what the output stream does not take
// waits for the next call.
#pragma once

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

// A decoder that works a chunk at a time. It decodes what it holds into its
// output chunk, writes the chunk, and reads more input only when what it
// holds is used up; end decodes everything still held before finish.
class CChunkDecoder : public CCodec {
public:
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;

protected:
    enum { kStalled = 1, kDone = 2 };
    // Decodes held input into the output's room, until the room is full or
    // the input runs short (kStalled) or the stream can hold no more
    // (kDone); 0 on bad data.
    virtual int decodeChunk() = 0;
    // After the last input is decoded and written: 1, 2 the output is
    // full (call again), 0 a failure.
    virtual int finish(COutStream& out) { return 1; }

    SChunkInput input;
    SChunkOutput output;
    u8 failed;   // the data went bad; what was decoded before still goes out
};
