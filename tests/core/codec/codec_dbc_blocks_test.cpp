// The block decoders of DBC streams: one spare decoder is kept between
// blocks and streams and restarted for each block, so blocks of mixed types,
// interleaved streams and a block that failed before must decode as with a
// new decoder each; the spare never makes the codec heap run out.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/codec_support.h"
#include "core/codec/dbc.h"
#include "core/io/woxstream_memory.h"

namespace {

struct SBlock {
    int type;
    std::string data;
};

// A DBC stream of the blocks, each payload written by its type's encoder.
std::string dbcStream(const std::vector<SBlock>& blocks)
{
    std::string stream;
    for (const SBlock& b : blocks) {
        CCodec* encoder = getCompressor((ECompressionType)b.type, true);
        std::string payload = b.type == eCompressionNone ? b.data : runWhole(encoder, b.data).output;
        releaseCodec(encoder);
        EXPECT_LE(payload.size(), b.data.size()) << "a block must not grow";
        for (int v : {b.type, (int)payload.size(), (int)b.data.size()}) {
            for (int i = 0; i < 4; i++)
                stream += (char)((u32)v >> (8 * i));
        }
        stream += payload;
    }
    return stream;
}

// Bytes of 0 to 3, which Fibonacci codes make smaller.
std::string smallValues(int n)
{
    std::string s = randomBytes(n, 5);
    for (char& c : s)
        c &= 3;
    return s;
}

std::string joined(const std::vector<SBlock>& blocks)
{
    std::string all;
    for (const SBlock& b : blocks)
        all += b.data;
    return all;
}

// Blocks of every type a DBC block may hold, a type coming back after others.
std::vector<SBlock> mixedBlocks()
{
    return {
        {eCompressionLZW, textBytes(8192)},
        {eCompressionRLE, runBytes(5000)},
        {eCompressionHuffman, textBytes(3000)},
        {eCompressionLZW, assetBytes(8192)},
        {eCompressionFibonacci, smallValues(700)},
        {eCompressionRLE2, runBytes(4000)},
        {eCompressionNone, randomBytes(100, 6)},
        {eCompressionRLE4, runBytes(4096)},
        {eCompressionLZW, runBytes(8192)},
    };
}

} // namespace

TEST(CodecDBCBlocks, MixedTypesDecodeThroughTheStreamAndTheBufferPaths)
{
    std::vector<SBlock> blocks = mixedBlocks();
    expectDecodesEveryWay(makeType<3>, dbcStream(blocks), joined(blocks), 500, 300);
}

TEST(CodecDBCBlocks, InterleavedStreamsAndAFailedBlockLeaveTheNextBlocksRight)
{
    // A block whose LZW payload stops short fails midway, leaving the spare
    // decoder where it stopped; the block before it still comes out.
    std::vector<SBlock> good = {{eCompressionLZW, assetBytes(8192)}};
    std::string shortBlock = dbcStream({{eCompressionLZW, textBytes(8192)}});
    std::string header = shortBlock.substr(0, kDBCHeaderSize);
    int payloadSize = (int)shortBlock.size() - kDBCHeaderSize - 50;
    for (int i = 0; i < 4; i++)
        header[4 + i] = (char)((u32)payloadSize >> (8 * i));
    std::string failing = dbcStream(good) + header + shortBlock.substr(kDBCHeaderSize, payloadSize);
    SCodecRun bad = decodeWhole(makeType<3>, failing);
    EXPECT_EQ(bad.result, 0);
    EXPECT_TRUE(bad.output == joined(good));

    std::vector<SBlock> first = mixedBlocks();
    std::vector<SBlock> second = {{eCompressionLZW, textBytes(7000)}, {eCompressionHuffman, runBytes(2000)},
                                  {eCompressionLZW, textBytes(6000)}};
    std::string whole = dbcStream(second);
    // Three streams: the second one cut inside its last payload, whose
    // block is then left out.
    const std::string inputs[3] = {dbcStream(first), whole, whole.substr(0, whole.size() - 100)};
    const std::string expected[3] = {joined(first), joined(second), joined(second).substr(0, 7000 + 2000)};
    CCodec* decoders[3];
    COutStreamMemory outs[3];
    size_t at[3] = {0, 0, 0};
    int results[3] = {1, 1, 1};
    for (int i = 0; i < 3; i++) {
        decoders[i] = makeType<3>(false);
        decoders[i]->start();
    }
    // Each stream is given its input 600 bytes at a time, in turn, so the
    // streams' blocks alternate on the one spare decoder.
    for (int round = 0; round < 100; round++) {
        for (int i = 0; i < 3; i++) {
            if (results[i] != 1 || at[i] == inputs[i].size())
                continue;
            CInStreamMemory piece(inputs[i].data() + at[i], (int)std::min<size_t>(600, inputs[i].size() - at[i]));
            results[i] = decoders[i]->convertData(piece, outs[i]);
            at[i] += piece.tell();
        }
    }
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i], 1);
        EXPECT_EQ(decoders[i]->end(outs[i]), 1);
        std::string got(outs[i].tell(), 0);
        CInStreamMemory written;
        outs[i].detachToInStreamMemory(written);
        if (!got.empty())
            written.read(&got[0], (int)got.size());
        EXPECT_TRUE(got == expected[i]) << got.size() << " bytes of " << expected[i].size();
        releaseCodec(decoders[i]);
    }
}

TEST(CodecDBCBlocks, TheSpareGoesBackWhenTheHeapIsFullAndWithTheLastStream)
{
    int before = codecHeapUsedBytes();
    // An open DBC decoder keeps the spare alive after another stream's
    // blocks have used it.
    CCodec* open = makeType<3>(false);
    std::vector<SBlock> blocks = {{eCompressionLZW, textBytes(8192)}, {eCompressionLZW, assetBytes(4000)}};
    SCodecRun run = decodeWhole(makeType<3>, dbcStream(blocks));
    EXPECT_EQ(run.result, 1);
    EXPECT_TRUE(run.output == joined(blocks));
    int withSpare = codecHeapUsedBytes();
    EXPECT_GT(withSpare, before + 65536);

    // More than is free beside the spare: only its return makes room.
    int want = kCodecHeapSize - withSpare + 16384;
    void* big = codecAlloc(want);
    ASSERT_NE(big, nullptr);
    EXPECT_LE(codecHeapUsedBytes(), kCodecHeapSize);
    codecFree(big);

    // Used again, then released with the last DBC decoder.
    run = decodeWhole(makeType<3>, dbcStream(blocks));
    EXPECT_TRUE(run.output == joined(blocks));
    EXPECT_EQ(codecHeapUsedBytes(), withSpare);
    releaseCodec(open);
    EXPECT_EQ(codecHeapUsedBytes(), before);
}
