// Lempel-Ziv-Welch coding of bytes with a dictionary of 8192 codes.
//
// Stream format: codes packed least significant bit first, no header and no
// end code, the last byte padded with zero bits. Each code is written most
// significant bit first as a truncated binary number bounded by the largest
// code that can occur (max = next code - 1): while the code's bits so far
// equal max's, a position where max has 0 is not written (the bit must be 0);
// once a written bit is 0 every lower bit is written. The encoder adds each
// string one code later than textbook LZW, exactly when the decoder can, so
// the decoder never meets a code it does not know yet. The first add that
// finds the dictionary full resets it instead.
#pragma once

#include "core/codec/bitstream.h"
#include "core/codec/codec.h"

class CLZWDictionary {
public:
    struct SEntry {
        int symbol;       // last symbol of the entry's string
        int parent;       // the string without its last symbol, -1 for a root
        int firstChild;   // children newest first, -1 none
        int nextSibling;
    };

    CLZWDictionary();
    ~CLZWDictionary();

    // Allocates the table once (fatal when it cannot) and empties it.
    void init(int capacity, int rootBits);
    void clear();
    // 0 added, 1 the dictionary was full and has been reset instead.
    int add(unsigned int symbol, int parent);
    int findChild(int code, int symbol) const;
    // A code, or a negative stream status with every bit of it put back.
    int readCode(CBitStream& bits, CInStream& in);
    // A code from raw memory at the bit index; -1 when the source ends
    // inside it (nothing consumed then). pos counts whole bytes consumed.
    int readCodeUnsafe(const unsigned char* src, int srcSize, int& pos);
    // 0, -2 taken but the output filled, -1 nothing taken, -3 an error.
    int writeCode(int code, CBitStream& bits, COutStream& out);
    // Writes the string of code from symbol index `from` (0: its root) on;
    // answers the first symbol of the string, or -1 (full; *refused holds the
    // index of the refused symbol) or -3 (error).
    int expandWord(int code, int from, COutStream& out, int* refused);
    // The string of code into dst, at most room bytes from index `from`;
    // answers the symbols written.
    int expandWordUnsafe(int code, int from, unsigned char* dst, int room);
    int stringLength(int code) const;
    int firstSymbol(int code) const;

    int capacity;
    int rootBits;
    int codeWidth;
    int nextCode;
    SEntry* entries;
    u8 bitIndex;      // position inside the current byte, memory decoding only
};

class CLZWCompress : public CCodec {
public:
    CLZWCompress(int capacity, int symbolBits);
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;

private:
    // Writes the pending code and moves on to the string it ended with.
    int flushPendingWrite(COutStream& out);

    CLZWDictionary dictionary;
    CBitStream bits;
    int capacityParameter;
    int symbolBits;
    int symbolMask;
    int headSymbol;
    int currentCode;
    int writePending;
    int previousCode;
    int pendingSymbol;
};

class CLZWDecompress : public CCodec {
public:
    CLZWDecompress(int capacity, int symbolBits);
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;
    int convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int finish) override;

private:
    // After the current code's string is written: the add of the step.
    void finishCode(int first);

    CLZWDictionary dictionary;
    CBitStream bits;
    int capacityParameter;
    int symbolBits;
    int previousCode;
    int currentCode;
    int resumeIndex;    // symbol index of the current string to write next, -1 none
};
