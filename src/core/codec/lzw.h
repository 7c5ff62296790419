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
#include "core/codec/chunks.h"
#include "core/codec/codec.h"

// The encoder's dictionary: each code's string as its last symbol and the
// code of the rest, with the children of each code for the longest match.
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
    // 0, -2 taken but the output filled, -1 nothing taken, -3 an error.
    int writeCode(int code, CBitStream& bits, COutStream& out);

    int capacity;
    int rootBits;
    int codeWidth;
    int nextCode;
    SEntry* entries;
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

// The decoder keeps the output it made in a history, and each code's string
// as the place where it was last written there, so a code's string is copied
// whole; a string older than the history is rebuilt from the code's links.
class CLZWDecompress : public CCodec {
public:
    // At most 8192 codes; tables allocated here (fatal when they cannot be).
    CLZWDecompress(int capacity, int symbolBits);
    ~CLZWDecompress() override;
    void start() override;
    int convertData(CInStream& in, COutStream& out) override { return drive(&in, out); }
    int end(COutStream& out) override { return drive(nullptr, out); }
    int convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int finish) override;

private:
    enum {
        kHistoryKept = 32768,   // bytes of history a slide keeps
        kSlack = 16,            // for copies a whole 16 bytes at a time
    };
    void clearDictionary();
    // Decodes codes from the bits and src into the history until `want`
    // bytes wait there or the input ends inside a code.
    void decode(const u8*& src, const u8* srcEnd, int want);
    // Makes room for the longest string at the end of the history.
    void slideHistory();
    // Points the roots' places at history[0], always inside the history, so
    // a root never counts as a string gone from it (its byte is written
    // from its first symbol, not taken from there).
    void placeRoots();
    // Writes what waits in the history: 1 all of it went, 2 full, 0 an error.
    int flush(COutStream& out);
    // Decodes and writes while there is input, reading more from in; with
    // no in (the end), until what is held is decoded and written.
    int drive(CInStream* in, COutStream& out);

    int capacity;
    int rootBits;
    int nextCode;
    int previousCode;     // -1 none
    u32 previousPlace;    // where the previous code's string was written
    u32 dictionaryStart;  // every string of the dictionary was written at or after this place
    u32* links;           // by code: the code of the string without its last symbol << 8 | that symbol
    // By code: where its string was last written, counted from the stream's
    // start (bits 0-31; a root's is historyBase), its length (32-47) and
    // its first symbol (48-55).
    u64* strings;
    u8* history;
    int historySize;
    u32 historyBase;      // the stream position of history[0]
    int historyEnd;
    int written;          // history bytes the output has taken
    u64 bitBuffer;        // bits read and not used, the oldest in bit 0
    int bitCount;
    SChunkInput input;
    bool rootsPlaced;     // the roots' entries hold rootsBase
    u32 rootsBase;
};
