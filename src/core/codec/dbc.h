// The DBC block container: the data cut into blocks of at most 8192 bytes,
// each stored with whichever simple compression type makes it smallest.
//
// Stream format: blocks, each a 12-byte header and its payload; no stream
// header, no end mark. Header words, 32-bit little-endian:
//   compressionType   the payload's type, below 8 (the encoder writes 0, 1,
//                     2, 4, 5, 6 and 7)
//   blockSize         payload bytes that follow
//   uncompressedSize  bytes the payload decodes to, at least blockSize
// Each payload is encoded by a freshly started codec, so blocks decode
// independently, and a skip passes over whole blocks without decoding them.
#pragma once

#include "core/codec/codec.h"
#include "core/io/woxstream_memory.h"

enum {
    kDBCHeaderSize = 12,
    kDBCBlockSize = 8192,
    kDBCTypes = 8,
    // Largest block a decoder accepts. The encoder's blocks are far smaller;
    // the bound keeps a corrupt header from claiming the codec heap.
    kDBCMaxBlock = 65536,
};

class CDBCCompress : public CCodec {
public:
    CDBCCompress(int blockSize);   // fatal "CDBCCompress - out of memory"
    ~CDBCCompress() override;
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;

private:
    void encodeBlock(int n);

    int blockSize;
    CInStreamMemory blockInput;
    u8* blockBuffer;
    CCodec* trialCodecs[kDBCTypes];
    COutStreamMemory trialOutputs[kDBCTypes];
    u8* trialBuffers[kDBCTypes];
    CInStreamMemory stagingInput;
};

class CDBCDecompress : public CCodec {
public:
    CDBCDecompress();
    ~CDBCDecompress() override;
    void start() override;
    int skipData(CInStream& in, int count, bool finish) override;
    int convertData(CInStream& in, COutStream& out) override;
    // 1 (or 2 while the output is full); data that ended inside a block
    // leaves that block out.
    int end(COutStream& out) override;
    int convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int finish) override;
    // 2 a complete valid header, 1 not complete yet (nothing consumed),
    // 0 invalid (nothing consumed) or an input error.
    int readBlockHeader(CInStream& in, int& type, int& size, int& uncompressed);

private:
    // Decodes the payload into the decoded buffer; 1 or 0.
    int decodeBlock();
    // Writes the decoded bytes of the block; 1 none left, 2 full, 0 error.
    int writePending(COutStream& out);
    // A buffer of at least size bytes, grown when it is smaller.
    static void reserve(u8*& buffer, int& capacity, int size);

    u8* payload;          // the block as stored
    int payloadCapacity;
    u8* decoded;          // the block decoded (a stored block is written from payload)
    int decodedCapacity;
    int blockType;
    int pending;     // decoded bytes still to write
    int pendingAt;   // where they start
    int toRead;      // payload bytes still to read; 0 when a header is expected
    int bytesRead;
    int skipTarget;  // set only while skipData runs
};

// True when a header's fields describe a block this decoder can take.
bool dbcHeaderIsValid(int type, int size, int uncompressed);
