// The Burrows-Wheeler transform in blocks of up to 2048 bytes.
//
// Record format, one per block of n bytes (1 to 2048), words big-endian:
//   length  4 bytes  L = n + 1
//   buffer  L bytes  the last column: for each row of the sorted suffixes,
//                    the byte before the suffix; 63 ('?') in the row of the
//                    suffix starting at 0, in place of the end marker
//   first   4 bytes  row of the suffix starting at 1
//   last    4 bytes  row of the suffix starting at 0
// The rows are the n + 1 suffixes (the empty one included), the block's end
// counting as a symbol above every byte: when one suffix is a prefix of
// another, the longer comes first, and the empty suffix is the last row.
#pragma once

#include "core/codec/chunks.h"
#include "core/codec/codec.h"

enum {
    kBurrowsWheelerBlock = 2048,
};

// The suffix order over the block being sorted (shared statics: one sort
// at a time in the program).
int bounded_compare(const unsigned int* a, const unsigned int* b);

class CBurrowsWheeler : public CCodec {
public:
    CBurrowsWheeler(int blockSize);   // buffers allocated here (fatal "Out of memory!")
    ~CBurrowsWheeler() override;
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;

private:
    int writeWord(u32 value, COutStream& out, const char* what);

    int blockSize;
    int blockLength;    // bytes in the current block, 0 when none
    u8* block;
    u32* index;         // blockSize + 1 sorted suffix starts
    int outputPosition; // -1 until the length word is written
    int first;
    int last;
    int wordBytes;      // bytes of the word being written that are out
};

class CUnBurrowsWheeler : public CChunkDecoder {
public:
    CUnBurrowsWheeler(int maxBlock);   // buffers allocated here (fatal "Out of memory")
    ~CUnBurrowsWheeler() override;
    void start() override;

protected:
    int decodeChunk() override;
    // Data that ends inside a record is the tail other encoders leave
    // (symbols decoded from the padding of a last byte): it is dropped.
    int finish(COutStream& out) override;

private:
    // Takes what is missing of the record from the input; 1 complete, -1
    // wait for input, 0 bad.
    int readRecord();
    // Builds the walk's tables for a complete record and walks it.
    void buildVector();
    // Makes the record's block in text.
    void walkRecord();
    // Writes the block into the output's room; forgets the record once all
    // of it is out.
    void writeRecord();
    void clearRecord();
    bool recordComplete() const { return recordLength > 0 && received == 12 + recordLength; }

    int maxBlock;
    int recordLength;   // L
    int received;       // bytes of the current record
    u8* column;         // maxBlock + 1
    u32* vector;        // maxBlock + 1: the next row << 8 | that row's byte
    u32* back;          // maxBlock + 1: the row before
    u8* text;           // maxBlock: the record's block
    int counts[257][4];   // by symbol and group of rows, see buildVector
    int starts[257][4];
    int outputCount;    // bytes of text written
    int first;
    int last;
    u8 word[4];
};
