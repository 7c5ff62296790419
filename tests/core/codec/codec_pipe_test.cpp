// The decoding input stream over every compression type, with reads and
// seeks, and the chain codec's edges.
#include <gtest/gtest.h>

#include "support/codec_support.h"
#include "core/codec/pipe.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/gtfo.h"
#include "console/host.h"

namespace {

std::string encodeType(int type, const std::string& input)
{
    CCodec* encoder = getCompressor((ECompressionType)type, true);
    SCodecRun run = runWhole(encoder, input);
    releaseCodec(encoder);
    EXPECT_EQ(run.result, 1);
    return run.output;
}

// A pipe over encoded bytes, as the file stream opens one: owning the
// decoder and the source, 2048-byte buffer, the logical size set.
struct SPipe {
    SPipe(int type, const std::string& stored, int logicalSize = -1)
        : source(stored)
    {
        pipe.open(getCompressor((ECompressionType)type, false), new CInStreamMemory(source.data(), (int)source.size()),
                  1, kPipeBufferSize);
        pipe.setLogicalSize(logicalSize);
    }
    std::string readAll() { return ::readAll(pipe); }
    std::string source;
    CInStreamPipe pipe;
};

} // namespace

TEST(CodecPipe, EveryTypeReadsBackThroughTheFileBufferWithAndWithoutTheLogicalSize)
{
    // 2048k + 1 sizes whose last byte sits in a literal run-length block, and
    // short inputs whose Huffman padding once decoded into extra symbols.
    const std::string inputs[] = {
        "a", "ab", "xyz", textBytes(2049), randomBytes(4097, 11), randomBytes(6145, 12),
        assetBytes(2048 * 5 + 1), textBytes(40000),
    };
    for (int type = 0; type < kCompressionTypeCount; type++) {
        for (const std::string& input : inputs) {
            SCOPED_TRACE(std::string(getCompressionTypeName(type)) + ", " + std::to_string(input.size()) + " bytes");
            if (input.size() % (type == 6 ? 2 : type == 7 ? 4 : 1))
                continue;
            std::string stored = encodeType(type, input);
            SPipe known(type, stored, (int)input.size());
            EXPECT_TRUE(known.readAll() == input);
            EXPECT_EQ(known.pipe.eof(), 1);
            SPipe unknown(type, stored);
            EXPECT_TRUE(unknown.readAll() == input);
            EXPECT_EQ(unknown.pipe.eof(), 1);
        }
    }
}

TEST(CodecPipe, SeeksLandOnTheRightByteForEveryType)
{
    std::string input = assetBytes(20000);
    const int targets[] = {0, 1, 2047, 2048, 2049, 9000, 8999, 100, 19999, 5000, 5001, 4999, 20000, 0};
    for (int type = 0; type < kCompressionTypeCount; type++) {
        SCOPED_TRACE(getCompressionTypeName(type));
        SPipe p(type, encodeType(type, input), (int)input.size());
        for (int target : targets) {
            ASSERT_EQ(p.pipe.seek(target, 0), 1) << target;
            EXPECT_EQ(p.pipe.tell(), target);
            int expected = target < (int)input.size() ? (u8)input[target] : -1;
            ASSERT_EQ(p.pipe.getChar(), expected) << target;
        }
        // Relative and from-the-end seeks, and a step back inside the buffer.
        ASSERT_EQ(p.pipe.seek(-10, 2), 1);
        EXPECT_EQ(p.pipe.getChar(), (u8)input[19990]);
        ASSERT_EQ(p.pipe.seek(-1, 1), 1);
        EXPECT_EQ(p.pipe.getChar(), (u8)input[19990]);
        EXPECT_EQ(p.pipe.getCharAt(3), (u8)input[3]);
        EXPECT_EQ(p.pipe.tell(), 19991);
    }
}

TEST(CodecPipe, ReadingAndSeekingEdges)
{
    std::string input = textBytes(10000);
    SPipe p(eCompressionLZW, encodeType(eCompressionLZW, input), (int)input.size());
    // read(null, n) advances without copying.
    EXPECT_EQ(p.pipe.read(nullptr, 3000), 3000);
    EXPECT_EQ(p.pipe.tell(), 3000);
    EXPECT_EQ(p.pipe.getChar(), (u8)input[3000]);
    // The logical size is a hard end: exactly it succeeds, one beyond fails.
    EXPECT_EQ(p.pipe.seek(10000, 0), 1);
    EXPECT_EQ(p.pipe.getChar(), -1);
    EXPECT_EQ(p.pipe.eof(), 1);
    EXPECT_EQ(p.pipe.seek(10001, 0), 0);
    // A negative target fails and leaves the position alone.
    EXPECT_EQ(p.pipe.seek(-1, 0), 0);
    EXPECT_EQ(p.pipe.seek(-20000, 1), 0);
    EXPECT_EQ(p.pipe.tell(), 10000);
    // ungetChar steps back inside the buffer.
    ASSERT_EQ(p.pipe.seek(50, 0), 1);
    EXPECT_EQ(p.pipe.getChar(), (u8)input[50]);
    EXPECT_EQ(p.pipe.ungetChar('?'), 1);
    EXPECT_EQ(p.pipe.getChar(), (u8)input[50]);
}

TEST(CodecPipe, ASeekPastTheEndOfAnUnsizedStreamFailsAndKeepsTheOldData)
{
    std::string input = randomBytes(7000, 21);
    SPipe p(eCompressionBZipHuffman, encodeType(eCompressionBZipHuffman, input));
    ASSERT_EQ(p.pipe.seek(5000, 0), 1);
    EXPECT_EQ(p.pipe.getChar(), (u8)input[5000]);
    EXPECT_EQ(p.pipe.seek(9000, 0), 0);
    EXPECT_EQ(p.pipe.tell(), 5001);
    EXPECT_EQ(p.pipe.getChar(), (u8)input[5001]);
    EXPECT_EQ(p.pipe.read(nullptr, 100000), 7000 - 5002);
}

TEST(CodecPipe, EmptySourceEndsAtOnce)
{
    for (int type = 0; type < kCompressionTypeCount; type++) {
        SCOPED_TRACE(getCompressionTypeName(type));
        SPipe p(type, "");
        EXPECT_EQ(p.pipe.eof(), 0);
        EXPECT_EQ(p.pipe.getChar(), -1);
        EXPECT_EQ(p.pipe.eof(), 1);
        EXPECT_EQ(p.pipe.read(nullptr, 10), -1);
    }
}

TEST(CodecPipe, ClosedPipeAnswersErrors)
{
    CInStreamPipe pipe;
    EXPECT_EQ(pipe.getChar(), -2);
    EXPECT_EQ(pipe.read(nullptr, 1), -2);
    EXPECT_EQ(pipe.ok(), 0);
    EXPECT_EQ(pipe.eof(), -1);
    EXPECT_EQ(pipe.seek(0, 0), 0);
}

TEST(CodecPipe, SeekFromTheEndNeedsTheLogicalSize)
{
    SPipe p(eCompressionNone, "abc");
    EXPECT_EXIT(p.pipe.seek(0, 2), testing::ExitedWithCode(kHostExitFatal),
                "Tried to SEEK_END on a CInStreamPipe without giving it the logical file size");
}

TEST(CodecPipe, CorruptDataIsTheCodecFailureExit)
{
    std::string stored = encodeType(eCompressionRLE, textBytes(100));
    stored.resize(stored.size() - 1);   // cuts the last literal block short
    SPipe p(eCompressionRLE, stored);
    EXPECT_EXIT(p.readAll(), testing::ExitedWithCode(kHostExitFatal), "Codec failure in CInStreamPipe");
}

TEST(CodecChain, OneStageIsThatStageAndNoStageCopies)
{
    std::string input = textBytes(5000);
    CPipeCodec* chain = (CPipeCodec*)getCodec(eCodecPipe, true);
    SCodecRun copied = runPieces(chain, input, 100, 50);
    EXPECT_EQ(copied.result, 1);
    EXPECT_EQ(copied.output, input);

    chain->setCodecs(1, eCodecLZW, 1);
    SCodecRun alone = encodeWhole([](bool c) { return getCodec(eCodecLZW, c); }, input);
    SCodecRun staged = runWhole(chain, input);
    EXPECT_EQ(staged.result, 1);
    EXPECT_EQ(staged.output, alone.output);

    // A chain of two made by hand: run-length then LZW, and back.
    chain->setCodecs(2, eCodecRLE, 1, eCodecLZW, 1);
    SCodecRun encoded = runWhole(chain, runBytes(30000));
    chain->setCodecs(2, eCodecLZW, 0, eCodecRLE, 0);
    SCodecRun decoded = runPieces(chain, encoded.output, 5, 9);
    EXPECT_EQ(decoded.result, 1);
    EXPECT_TRUE(decoded.output == runBytes(30000));
    releaseCodec(chain);
}
