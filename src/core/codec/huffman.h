// One-pass adaptive Huffman coding of bytes. Encoder and decoder start from a
// tree that holds only an escape node and update it identically after every
// symbol; a symbol not yet in the tree is sent as the escape node's code
// followed by the symbol's 8 bits.
//
// Stream format: for each byte the code of its leaf, the root's decision
// first, bits packed least significant first; no header and no end mark.
// The bits that fill the last byte follow a path that ends on no symbol
// (see CHuffmanCompress::end), so they never decode into extra bytes.
#pragma once

#include "core/codec/bitstream.h"
#include "core/codec/chunks.h"
#include "core/codec/codec.h"

enum {
    kHuffmanNodes = 512,
    kHuffmanRoot = 511,
};

// The tree both codecs keep. Node 511 is the root; node 0 stands for no
// node. Weights are twice a node's count, plus 1 for an internal node, and
// never decrease with the node number. The codecs update it through a
// template in huffman.cpp that calls their hooks directly; add and increment
// here go through the virtual hooks.
class CHuffmanTree {
public:
    struct SNode {
        u32 weight;
        u16 parent;   // 0 for the root
        u16 child;    // internal: the child coded as 1 (the other is child - 1); leaf: the symbol
    };

    CHuffmanTree() { clearTree(); }
    virtual ~CHuffmanTree() {}
    // Records where a symbol's leaf now is.
    virtual void setValNode(unsigned char symbol, unsigned short node) {}
    // A node took other contents (an internal node or a leaf moved there,
    // or the escape node split): the shape below it changed.
    virtual void nodeReshaped(unsigned short node) {}

    void clearTree();
    // Splits the escape node: the new leaf, 0 when the tree is full.
    unsigned short add(unsigned char symbol);
    // The code of a node, root decision in bit 0; 0 when longer than 32 bits.
    int getCode(unsigned short node, unsigned int& code, unsigned short& length) const;
    // Counts one more occurrence of the leaf's symbol and restores the order.
    void increment(unsigned short node);
    // increment for a leaf whose internal ancestors are known, path[0] the
    // root to path[depth - 1] its parent (as a decoder walks them): the
    // same result without climbing the parent links.
    void incrementWalked(unsigned short leaf, const unsigned short* path, int depth);
    // Checks the links and the weight order; for tests.
    bool treeIsSound() const;

    SNode nodes[kHuffmanNodes];
    u16 escape;   // 511 in an empty tree, 0 once all 256 symbols are in it
};

class CHuffmanCompress final : public CCodec, public CHuffmanTree {
public:
    CHuffmanCompress();
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;
    void setValNode(unsigned char symbol, unsigned short node) override { symbolMap[symbol] = node; }

private:
    int outputCode(COutStream& out);
    // The bits that complete the last byte without completing a symbol.
    u32 paddingPath() const;

    CBitStream bits;
    u32 pendingCode;
    s16 pendingLiteral;
    u16 pendingCodeLength;
    u16 symbolMap[256];
    u8 padded;   // the padding of the last byte is in the bit stream
};

class CHuffmanDecompress final : public CChunkDecoder, public CHuffmanTree {
public:
    CHuffmanDecompress();
    void start() override;
    void nodeReshaped(unsigned short node) override;
    int convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int finish) override;
    // Decoding stops after this many symbols; -1 for no limit.
    void setRemainingSymbols(int count) { remaining = count; }

protected:
    // Decodes symbols from the bits and src into dst while both last and
    // symbols remain; kStalled, kDone (no symbol remains) or 0.
    int decodeSpan(const u8*& src, const u8* srcEnd, u8*& dst, u8* dstEnd) override;

private:
    enum { kLookupBits = 8 };
    // Where the next kLookupBits bits lead from the root: the internal
    // nodes passed, root first, and the node reached, a leaf or the node at
    // that depth (the code goes on from there). Leaves are kept as nodes,
    // not symbols, so swapping two leaves' symbols leaves the table as it is;
    // nodeReshaped refreshes the entries whose walk passes a reshaped node.
    struct SLookup {
        u16 path[kLookupBits];
        u16 node;
        u16 length;   // bits used, the number of nodes in path
    };
    // Writes the entries of the codes that begin with bits (depth bits, the
    // path to node, whose ancestors path holds) from node's shape.
    void fillLookup(u16 node, int depth, u32 bits, u16* path);

    SLookup lookup[1 << kLookupBits];
    // Set for every node less than kLookupBits deep, and perhaps for some
    // that were and no longer are: a reshaped node that is not set needs no
    // look for its depth.
    u8 shallow[kHuffmanNodes];
    u64 bitBuffer;   // bits read and not used, the oldest in bit 0
    int bitCount;
    u16 current;     // the node a code has reached so far
    int remaining;
};
