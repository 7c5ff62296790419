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
    CUnMoveToFront() { start(); }
    void start() override;

protected:
    int decodeChunk() override;

private:
    // The table is slots[16] on; the 16 bytes before it let a shift move
    // whole 16-byte blocks down to the front.
    u8 slots[16 + 256];
};
