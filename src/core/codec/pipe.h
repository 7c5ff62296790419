// Two adapters of the codec framework: a chain of codecs that is itself a
// codec, and an input stream that reads a source through a decoder.
#pragma once

#include "core/codec/codec.h"

enum {
    kPipeBufferSize = 2048,   // between two stages of a chain, and a file's decoding buffer
};

// Runs a chain of codecs one after another, each feeding the next through a
// 2048-byte buffer. Stage 0 reads the chain's input, the last stage writes
// the chain's output. With no stage it copies.
class CPipeCodec : public CCodec {
public:
    CPipeCodec();
    ~CPipeCodec() override;
    // A stage count, then that many pairs (ECodec kind, int compress), stage
    // 0 first. 0 releases everything.
    void setCodecs(int count, ...);
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;
    // Moves data down the chain; finishing ends the stages in order once
    // their input is used up. 0, 1 or 2; *moved tells whether anything moved.
    int pipeData(COutStream& out, bool finishing, bool* moved = nullptr);
    // Stage i (0 the first), null outside the chain.
    CCodec* getStage(int i) const { return i >= 0 && i < stageCount ? codecs[i] : nullptr; }

private:
    // Runs stage i's convertData over the buffer before it (empty or not, so
    // output a stage still holds comes out); what it read leaves the buffer.
    int runStage(int i, COutStream& out, bool* progress);
    void releaseStages();

    int stageCount;
    CCodec** codecs;
    u8** buffers;     // stageCount - 1 buffers of kPipeBufferSize bytes
    int* fills;
    int endedCount;   // stages 0 to endedCount - 1 have finished their end
};

// Hands out the decoded bytes of a source read through a decoder, with
// seeking: forward seeks decode and count, backward seeks past the buffer
// restart the decoder from the source's start.
class CInStreamPipe : public CInStream {
public:
    CInStreamPipe();
    ~CInStreamPipe() override;

    // With owns set, close releases the codec and deletes the source. The
    // buffer comes from the codec heap (fatal when it cannot).
    void open(CCodec* codec, CInStream* source, int owns, int bufferSize);
    // The decoded size of the whole stream, -1 unknown; nothing is read past it.
    void setLogicalSize(int size) { logicalSize = size; }
    int getLogicalSize() const { return logicalSize; }

    int close() override;
    int getChar() override;
    int getCharAt(int pos) override;
    int ungetChar(int c) override;
    int peek() override;
    int read(void* data, int n) override;   // null data skips
    int seek(int offset, int origin) override;
    int tell() override { return position; }
    // Known once the logical size is given.
    int bytesLeft() override { return logicalSize >= 0 ? logicalSize - position : -1; }
    int ok() override;
    int eof() override;

private:
    int fillBuffer();
    // Decodes from the source's start up to the target; 1 when it got there.
    int decodeTo(int target);

    CCodec* codec;
    CInStream* source;
    int owns;
    u8* buffer;
    int bufferSize;
    int count;
    int readIndex;
    int position;
    int ended;
    int logicalSize;
};
