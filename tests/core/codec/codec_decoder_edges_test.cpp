// Edges of the decoders' fast paths: LZW strings that have left the
// decoder's history and are rebuilt from the dictionary's links, both
// copies of the move-to-front decoder, and Fibonacci codes found many at a
// time, checked against a reading of one bit at a time.
#include <gtest/gtest.h>

#include "core/codec/fibonacci.h"
#include "core/codec/move_to_front.h"
#include "support/codec_support.h"

namespace {

// Fibonacci codes read a bit at a time: the digits up to the first two 1
// bits side by side; more than 13 bits, or a value above a byte, fails.
// Bits after the last whole code are padding.
SCodecRun fibonacciOneBitAtATime(const std::string& stored)
{
    static const int fib[12] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};
    SCodecRun run = {1, ""};
    int length = 0, sum = 0, last = 0;
    for (unsigned char byte : stored) {
        for (int b = 0; b < 8; b++) {
            int bit = (byte >> b) & 1;
            if (bit && last) {
                if (sum > 256) {
                    run.result = 0;
                    return run;
                }
                run.output += (char)(sum - 1);
                length = sum = last = 0;
                continue;
            }
            if (++length == 13) {
                run.result = 0;
                return run;
            }
            if (bit)
                sum += fib[length - 1];
            last = bit;
        }
    }
    return run;
}

} // namespace

TEST(CodecDecoderEdges, LZWStringsOlderThanTheHistoryAreRebuilt)
{
    // Long text and long runs keep a dictionary long enough for its early
    // strings to leave the decoder's history before they are used again.
    const struct {
        const char* name;
        std::string data;
    } cases[] = {
        {"text", textBytes(600000)},
        {"runs", runBytes(600000)},
    };
    for (const auto& c : cases) {
        for (int type : {eCompressionLZW, eCompressionBZipLZW}) {
            SCOPED_TRACE(std::string(c.name) + ", " + getCompressionTypeName(type));
            CodecMaker make = type == eCompressionLZW ? makeType<1> : makeType<9>;
            std::string stored = encodeWhole(make, c.data).output;
            SCodecRun whole = decodeWhole(make, stored);
            EXPECT_EQ(whole.result, 1);
            EXPECT_TRUE(whole.output == c.data);
            CCodec* decoder = make(false);
            SCodecRun pieces = runPieces(decoder, stored, 333, 1000);
            releaseCodec(decoder);
            EXPECT_EQ(pieces.result, 1);
            EXPECT_TRUE(pieces.output == c.data);
        }
    }
}

TEST(CodecDecoderEdges, LZWStringsCopiedFromJustBehindThemselves)
{
    // A pattern repeated with a period below, at and above the 16 bytes the
    // decoder copies at once: strings grow past 16 and 32 bytes, and each
    // is copied from as close behind it as the period, overlapping its own
    // copy's reach.
    for (int period : {1, 2, 3, 5, 7, 15, 16, 17, 31, 32, 33, 40}) {
        SCOPED_TRACE(period);
        std::string unit = randomBytes(period, period);
        std::string data;
        while (data.size() < 20000)
            data += unit;
        data += textBytes(3000);
        // The buffer path writes into exactly the decoded size: the
        // copies' reach stays in the decoder's own memory.
        expectDecodesEveryWay(makeType<1>, encodeWhole(makeType<1>, data).output, data, 5, 7);
    }
}

TEST(CodecDecoderEdges, MoveToFrontCopiesDecodeAlike)
{
    // Random bytes reach deep into the table, text and assets keep to its
    // front; each copy of the decoder, fed in pieces, gives back the input.
    const std::string kInputs[] = {randomBytes(6000, 4), textBytes(6000), assetBytes(20000)};
    for (const std::string& input : kInputs) {
        std::string stored = encodeWhole(makeKind<4>, input).output;
        for (bool shuffles : {false, true}) {
            SCOPED_TRACE(shuffles);
            CUnMoveToFront* decoder = (CUnMoveToFront*)makeKind<4>(false);
            decoder->takeShuffleCopy(shuffles);
            SCodecRun run = runPieces(decoder, stored, 37, 23);
            releaseCodec(decoder);
            EXPECT_EQ(run.result, 1);
            EXPECT_TRUE(run.output == input);
        }
    }
}

TEST(CodecDecoderEdges, FibonacciCodesDecodeAsReadOneBitAtATime)
{
    // Valid streams, streams with damage and plain noise, whose bits hold
    // codes that fail (no close within 13 bits, values above a byte).
    std::vector<std::string> streams;
    for (int n : {1, 7, 64, 1000, 5000})
        streams.push_back(encodeWhole(makeType<5>, randomBytes(n, n)).output);
    std::string damaged = encodeWhole(makeType<5>, textBytes(3000)).output;
    for (size_t i = 100; i < damaged.size(); i += 401)
        damaged[i] = 0;
    streams.push_back(damaged);
    for (u32 seed = 1; seed <= 40; seed++) {
        // Dense 1 bits close codes often; sparse ones leave long gaps.
        std::string noise = randomBytes(200 + seed * 37, seed);
        std::string other = randomBytes((int)noise.size(), seed + 1000);
        for (size_t i = 0; i < noise.size(); i++)
            noise[i] = (char)(seed % 2 ? noise[i] | other[i] : noise[i] & other[i]);
        streams.push_back(noise);
    }
    // Each copy of the decoder (the one for hosts with the newer bit
    // instructions and the portable one).
    for (size_t i = 0; i < 2 * streams.size(); i++) {
        bool bitCopy = i >= streams.size();
        SCOPED_TRACE(bitCopy);
        SCOPED_TRACE(i % streams.size());
        const std::string& stream = streams[i % streams.size()];
        SCodecRun expected = fibonacciOneBitAtATime(stream);
        CFiboDecompress* decoder = (CFiboDecompress*)makeType<5>(false);
        decoder->takeBitCopy(bitCopy);
        SCodecRun whole = runWhole(decoder, stream);
        // Before a failure, every code before the bad one comes out.
        EXPECT_EQ(whole.result, expected.result);
        EXPECT_EQ(hexOf(whole.output), hexOf(expected.output));
        if (expected.result == 1) {
            SCodecRun pieces = runPieces(decoder, stream, 3, 5);
            EXPECT_EQ(pieces.result, 1);
            EXPECT_TRUE(pieces.output == expected.output);
            std::string out(expected.output.size() + 8, 0);
            int srcSize = (int)stream.size(), dstSize = (int)out.size();
            decoder->start();
            EXPECT_EQ(decoder->convertBufferToBuffer(stream.data(), srcSize, &out[0], dstSize, 1), 1);
            EXPECT_EQ(out.substr(0, out.size() - dstSize), expected.output);
        }
        releaseCodec(decoder);
    }
}
