// The adaptive Huffman stream over inputs drawn from skewed alphabets whose
// favourite symbols change as the input goes on: the nodes near the root
// keep moving, so the decoder's look-up table is refreshed often, and the
// codes reach well past its 8 bits.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/codec/huffman.h"
#include "support/codec_support.h"

namespace {

struct SSkewCase {
    const char* name;
    int size;
    int alphabet;   // distinct byte values drawn from
    int ratio;      // in 16ths: each value this much as likely as the one before
    int phase;      // bytes between reshuffles of which values are likely
};

// Bytes where value k of the current order comes with probability
// proportional to (ratio / 16)^k; the order is reshuffled every phase bytes.
std::string skewedBytes(const SSkewCase& c, u32 seed)
{
    std::vector<u8> order(256);
    for (int i = 0; i < 256; i++)
        order[i] = (u8)i;
    std::vector<u32> cumulative(c.alphabet);
    u32 total = 0;
    u32 weight = 1u << 20;
    for (int k = 0; k < c.alphabet; k++) {
        total += weight > 0 ? weight : 1;
        cumulative[k] = total;
        weight = weight * (u32)c.ratio / 16;
    }
    std::string noise = randomBytes(4 * c.size + 4 * 256 * (c.size / c.phase + 1), seed);
    size_t pos = 0;
    auto next = [&] {
        u32 v = 0;
        for (int i = 0; i < 4; i++)
            v = v << 8 | (u8)noise[pos++];
        return v;
    };
    std::string s(c.size, 0);
    for (int i = 0; i < c.size; i++) {
        if (i % c.phase == 0) {
            for (int j = 255; j > 0; j--)
                std::swap(order[j], order[next() % (j + 1)]);
        }
        u32 pick = next() % total;
        int k = 0;
        while (cumulative[k] <= pick)
            k++;
        s[i] = (char)order[k];
    }
    return s;
}

const SSkewCase kSkewCases[] = {
    {"two values, one rare", 3000, 2, 1, 1000},
    {"a few values, halving", 20000, 5, 8, 1500},
    {"every value, halving", 70000, 256, 8, 4096},
    {"every value, gently falling", 50000, 256, 15, 700},
    {"every value, steeply falling, short phases", 30000, 256, 4, 97},
    {"forty values, nearly flat", 9000, 40, 16, 2500},
    {"one byte", 1, 256, 8, 1},
    {"a byte of each kind once and a run", 300, 256, 16, 300},
};

} // namespace

TEST(CodecHuffman, SkewedShiftingInputsRoundTripWholeInPiecesAndMemoryToMemory)
{
    for (const SSkewCase& c : kSkewCases) {
        SCOPED_TRACE(c.name);
        std::string input = skewedBytes(c, (u32)c.size);
        SCodecRun encoded = encodeWhole(makeType<eCompressionHuffman>, input);
        ASSERT_EQ(encoded.result, 1);
        // The encoder fed a few bytes at a time into a small output writes the
        // same stream.
        CCodec* encoder = makeType<eCompressionHuffman>(true);
        SCodecRun piecewise = runPieces(encoder, input, 7, 5);
        releaseCodec(encoder);
        ASSERT_EQ(piecewise.result, 1);
        EXPECT_TRUE(piecewise.output == encoded.output);
        // Odd input pieces split codes and literals across calls.
        expectDecodesEveryWay(makeType<eCompressionHuffman>, encoded.output, input, 3, 11);
    }
}

TEST(CodecHuffman, SkewedInputsShrinkTowardsTheirEntropy)
{
    // Halving probabilities carry 2 bits a byte, which a prefix code reaches
    // (0.25 of the input); at 1/8 a value 7 bytes in 8 are one value, whose
    // 1-bit code puts the best prefix code near 0.14. A code that did not
    // follow the counts would spend about 8 bits a byte.
    struct SShrink {
        SSkewCase input;
        double most;   // compressed size over input size
    };
    const SShrink cases[] = {
        {{"halving", 60000, 256, 8, 60000}, 0.30},
        {{"steep", 60000, 256, 2, 60000}, 0.20},
    };
    for (const SShrink& c : cases) {
        SCOPED_TRACE(c.input.name);
        std::string input = skewedBytes(c.input, 77);
        SCodecRun encoded = encodeWhole(makeType<eCompressionHuffman>, input);
        ASSERT_EQ(encoded.result, 1);
        EXPECT_LT((double)encoded.output.size(), c.most * (double)input.size());
        EXPECT_TRUE(decodeWhole(makeType<eCompressionHuffman>, encoded.output).output == input);
    }
}

namespace {

// A tree that records where each symbol's leaf is, as the coders do.
class CLeafTrackingTree : public CHuffmanTree {
public:
    CLeafTrackingTree() { memset(leaves, 0, sizeof leaves); }
    void setValNode(unsigned char symbol, unsigned short node) override { leaves[symbol] = node; }
    u16 leaves[256];
};

} // namespace

TEST(CodecHuffman, IncrementingAWalkedPathLeavesTheTreeTheClimbLeaves)
{
    // The decoder raises the nodes it walked instead of climbing the parent
    // links; both must give the same tree after every symbol, through the
    // leader swaps and slides the shifting inputs cause.
    for (const SSkewCase& c : kSkewCases) {
        SCOPED_TRACE(c.name);
        std::string input = skewedBytes(c, (u32)c.size + 1);
        CLeafTrackingTree climbed, walked;
        for (size_t i = 0; i < input.size(); i++) {
            u8 symbol = (u8)input[i];
            u16 leaf = climbed.leaves[symbol];
            ASSERT_EQ(leaf, walked.leaves[symbol]);
            if (!leaf) {
                leaf = climbed.add(symbol);
                ASSERT_EQ(leaf, walked.add(symbol));
                climbed.increment(leaf);
                walked.increment(leaf);
            } else {
                u16 path[kHuffmanNodes];
                int depth = 0;
                for (u16 n = walked.nodes[leaf].parent; n != 0; n = walked.nodes[n].parent)
                    path[depth++] = n;
                std::reverse(path, path + depth);
                ASSERT_EQ(path[0], kHuffmanRoot);
                climbed.increment(leaf);
                walked.incrementWalked(leaf, path, depth);
            }
            ASSERT_EQ(0, memcmp(climbed.nodes, walked.nodes, sizeof climbed.nodes)) << "after byte " << i;
        }
        EXPECT_TRUE(walked.treeIsSound());
    }
}
