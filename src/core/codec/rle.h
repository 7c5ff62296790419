// Run-length coding in units of 1, 2 or 4 bytes.
//
// Stream format: blocks, each a header byte and its data, no stream header
// and no end mark. Header bit 7: 1 a run block (followed by one unit that
// stands for all its copies), 0 a literal block (followed by all its units);
// bits 0-6: the number of units minus 1 (1 to 128 units).
#pragma once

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

class CRLEDecompress : public CCodec {
public:
    CRLEDecompress(int unitSize);   // the unit buffer is allocated here (fatal "Out of memory")
    ~CRLEDecompress() override;
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;
    int convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int finish) override;
    // With drops set, end drops a block cut short instead of failing: in a
    // chain behind a bit-packed decoder, symbols decoded from the padding of
    // the last byte (other encoders pad with zero bits) start such a block.
    void setDropsCutBlock(bool drops) { dropsCutBlock = drops ? 1 : 0; }

private:
    // Writes what is left of the held unit; 1 done, 2 full, 0 error.
    int writeHeldUnit(COutStream& out);
    // Writes the rest of a run in one go; 1 done, 2 full, 0 error.
    int writeRun(COutStream& out);

    int unitSize;
    u8* unit;
    int remaining;    // bytes of the current block still to produce
    u8 runFlag;
    u8 unitHeld;
    int unitWritten;  // bytes of the held unit already written (an output may take part of it)
    int unitRead;     // bytes of a literal unit read so far
    u8 dropsCutBlock;
};
