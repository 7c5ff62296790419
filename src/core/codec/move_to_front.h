// Move-to-front: each byte is replaced by its index in a table of the byte
// values, and moved to the table's front, so recent bytes get small indices.
#pragma once

#include "core/codec/chunks.h"
#include "core/codec/codec.h"

class CMoveToFront : public CCodec {
public:
    CMoveToFront() { start(); }
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;

private:
    u8 table[256];
};

class CUnMoveToFront : public CChunkDecoder {
public:
    CUnMoveToFront();
    void start() override;
    // Whether the copy for hosts with byte shuffles decodes (when the host
    // has them; tests run both copies). It does unless told otherwise.
    void takeShuffleCopy(bool asked);

protected:
    int decodeChunk() override;

private:
    // Most indices after a block sort are small, so while decoding the
    // table's first 16 entries live in one vector: moving one of them to
    // the front is one byte shuffle (a shift and a masked merge on hosts
    // without shuffles). They are kept here between calls (as bytes: codec
    // memory is only 8-byte aligned). Entries 16 on are tail[16] on; the 16
    // bytes before them let a shift move whole 16-byte blocks.
    u8 front[16];
    u8 tail[16 + 240];
    bool shuffles;
};
