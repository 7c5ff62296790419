// Run-length coding in units of 1, 2 or 4 bytes.
//
// Stream format: blocks, each a header byte and its data, no stream header
// and no end mark. Header bit 7: 1 a run block (followed by one unit that
// stands for all its copies), 0 a literal block (followed by all its units);
// bits 0-6: the number of units minus 1 (1 to 128 units).
#pragma once

#include "core/codec/chunks.h"
#include "core/codec/codec.h"

enum {
    kRLEMaxUnits = 128,
};

class CRLECompress : public CCodec {
public:
    CRLECompress(int unitSize);   // the block buffer is allocated here (fatal "Out of memory!")
    ~CRLECompress() override;
    void start() override;
    // The output must be able to take a whole block (1 + 128 units) at once;
    // an input that ends inside a unit is a failure.
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;

private:
    bool newestUnitsEqual() const;

    int unitSize;
    u8* block;       // kRLEMaxUnits units
    int heldBytes;
    u8 runFlag;
};

class CRLEDecompress : public CChunkDecoder {
public:
    CRLEDecompress(int unitSize);
    void start() override;
    int convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int finish) override;
    // With drops set, end drops a block cut short instead of failing: in a
    // chain behind a bit-packed decoder, symbols decoded from the padding of
    // the last byte (other encoders pad with zero bits) start such a block.
    void setDropsCutBlock(bool drops) { dropsCutBlock = drops ? 1 : 0; }

protected:
    int decodeChunk() override;
    // A literal block cut short, or a run whose unit never came, is lost
    // data, unless the block is known to be padding.
    int finish(COutStream& out) override;

private:
    // Writes the held unit from byte unitWritten on into dst; the bytes written.
    int writeHeldUnit(u8* dst, int room);

    int unitSize;
    u8 unit[4];
    int remaining;    // bytes of the current block still to produce
    u8 runFlag;
    u8 unitHeld;      // unit holds a whole unit: a run's, or a literal one being written
    u8 dropsCutBlock;
    int unitWritten;  // bytes of the held unit written (of a run: its phase)
    int unitRead;     // bytes of the unit read so far
};
