// Streams that end inside a unit: the last Huffman byte filled with zero bits
// as other encoders write it (its padding may decode into extra symbols),
// block-sorting records and container blocks that the data cuts off. What a
// complete unit held comes out; the incomplete tail is dropped, not a failure.
#include <gtest/gtest.h>

#include "support/codec_support.h"
#include "core/codec/pipe.h"
#include "core/io/woxstream_memory.h"

namespace {

// The stages of the block-sorting Huffman chain before its entropy coder.
std::string blockSortingFront(const std::string& input)
{
    CPipeCodec* chain = (CPipeCodec*)getCodec(eCodecPipe, true);
    chain->setCodecs(4, eCodecRLE, 1, eCodecBurrowsWheeler, 1, eCodecMoveToFront, 1, eCodecRLE, 1);
    SCodecRun run = runWhole(chain, input);
    releaseCodec(chain);
    EXPECT_EQ(run.result, 1);
    return run.output;
}

std::string dbcBlock(int type, const std::string& payload, int uncompressed)
{
    std::string h;
    for (int v : {type, (int)payload.size(), uncompressed}) {
        for (int i = 0; i < 4; i++)
            h += (char)((u32)v >> (8 * i));
    }
    return h + payload;
}

} // namespace

TEST(CodecPadding, ZeroPaddedBlockSortingStreamsDecodeToTheirInput)
{
    // Each input's padding decodes into extra symbols: a run-length block cut
    // short, or a whole one that starts a record cut short.
    const struct {
        const char* name;
        std::string input;
    } cases[] = {
        {"short text: a record cut short", textBytes(3)},
        {"runs: a record cut short", runBytes(3250)},
        {"text: a run-length block cut short", textBytes(3001)},
        {"asset data: a run-length block cut short", assetBytes(3000)},
        {"random bytes: a run-length block cut short", randomBytes(3026, 3026)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string front = blockSortingFront(c.input);
        std::string stored = zeroPaddedHuffman(front);
        ASSERT_GT(decodeWhole(makeType<4>, stored).output.size(), front.size());

        SCodecRun whole = decodeWhole(makeType<8>, stored);
        EXPECT_EQ(whole.result, 1);
        EXPECT_TRUE(whole.output == c.input);
        CCodec* decoder = getCompressor(eCompressionBZipHuffman, false);
        SCodecRun pieces = runPieces(decoder, stored, 5, 7);
        releaseCodec(decoder);
        EXPECT_EQ(pieces.result, 1);
        EXPECT_TRUE(pieces.output == c.input);
    }
}

TEST(CodecPadding, ZeroPaddedHuffmanStreamsReachTheirEndAtTheLogicalSize)
{
    // Sizes whose padding decodes into extra symbols.
    for (int n : {1003, 1005, 1008, 1010}) {
        SCOPED_TRACE(n);
        std::string input = textBytes(n);
        std::string stored = zeroPaddedHuffman(input);
        ASSERT_GT(decodeWhole(makeType<4>, stored).output.size(), input.size());
        CInStreamPipe pipe;
        pipe.open(getCompressor(eCompressionHuffman, false), new CInStreamMemory(stored.data(), (int)stored.size()),
                  1, kPipeBufferSize);
        pipe.setLogicalSize(n);
        EXPECT_TRUE(readAll(pipe) == input);
        EXPECT_EQ(pipe.eof(), 1);
        EXPECT_EQ(pipe.getChar(), -1);
        ASSERT_EQ(pipe.seek(n - 1, 0), 1);
        EXPECT_EQ(pipe.eof(), 0);
        EXPECT_EQ(pipe.getChar(), (u8)input[n - 1]);
        EXPECT_EQ(pipe.eof(), 1);
    }
}

TEST(CodecPadding, ABurrowsWheelerRecordCutShortIsDropped)
{
    // "ab": the sorted suffixes "ab", "b" and the empty one give the last
    // column "?ab"; the suffix at 1 is row 1, the one at 0 row 0.
    std::string record = bigEndian(3) + "?ab" + bigEndian(1) + bigEndian(0);
    SCodecRun complete = decodeWhole(makeKind<3>, record);
    ASSERT_EQ(complete.result, 1);
    ASSERT_EQ(complete.output, "ab");
    const struct {
        const char* name;
        std::string tail;
    } cases[] = {
        {"in the length word", bigEndian(3).substr(0, 2)},
        {"in the column", bigEndian(3) + "?a"},
        {"in the first row", bigEndian(3) + "?ab" + bigEndian(1).substr(0, 3)},
        {"in the last row", bigEndian(3) + "?ab" + bigEndian(1) + bigEndian(0).substr(0, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SCodecRun run = decodeWhole(makeKind<3>, record + c.tail);
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.output, "ab");
        CCodec* decoder = getCodec(eCodecBurrowsWheeler, false);
        SCodecRun pieces = runPieces(decoder, record + c.tail, 3, 1);
        releaseCodec(decoder);
        EXPECT_EQ(pieces.result, 1);
        EXPECT_EQ(pieces.output, "ab");
    }
}

TEST(CodecPadding, ADBCBlockCutShortIsDropped)
{
    std::string first = dbcBlock(2, bytes({0x84, 'z'}), 5);
    std::string second = dbcBlock(0, "hello", 5);
    const struct {
        const char* name;
        int cut;   // bytes of the second block that are there
    } cases[] = {
        {"in the header", 7},
        {"after the header", 12},
        {"in the payload", 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string data = first + second.substr(0, c.cut);
        SCodecRun whole = decodeWhole(makeType<3>, data);
        EXPECT_EQ(whole.result, 1);
        EXPECT_EQ(whole.output, "zzzzz");
        CCodec* decoder = getCompressor(eCompressionDBC, false);
        SCodecRun pieces = runPieces(decoder, data, 4, 3);
        EXPECT_EQ(pieces.result, 1);
        EXPECT_EQ(pieces.output, "zzzzz");

        // In memory the cut block is left unread, as the rest of a source is.
        char out[20];
        int srcSize = (int)data.size(), dstSize = (int)sizeof out;
        decoder->start();
        EXPECT_EQ(decoder->convertBufferToBuffer(data.data(), srcSize, out, dstSize, 1), 1);
        EXPECT_EQ(srcSize, c.cut);
        EXPECT_EQ(std::string(out, sizeof out - dstSize), "zzzzz");
        releaseCodec(decoder);
    }
}
