// Bad data is a decode failure, never a crash: DBC headers and payloads,
// Burrows-Wheeler records, Fibonacci codes and cut run-length blocks. A
// Burrows-Wheeler record that is whole but walks wrong decodes as it walks.
#include <gtest/gtest.h>

#include "support/codec_support.h"
#include "core/codec/dbc.h"
#include "core/io/woxstream_memory.h"
#include "support/test_support.h"

namespace {

std::string dbcHeader(int type, int size, int uncompressed)
{
    std::string h;
    for (int v : {type, size, uncompressed}) {
        for (int i = 0; i < 4; i++)
            h += (char)((u32)v >> (8 * i));
    }
    return h;
}

int decodeResult(CCodec* decoder, const std::string& data, std::string* output = nullptr, int* unread = nullptr)
{
    CInStreamMemory in(data.data(), (int)data.size());
    COutStreamMemory out;
    decoder->start();
    int r = decoder->convertData(in, out);
    if (r == 1)
        r = decoder->end(out);
    if (unread)
        *unread = (int)data.size() - in.tell();
    if (output) {
        CInStreamMemory written;
        int n = out.tell();
        out.detachToInStreamMemory(written);
        output->resize(n);
        if (n)
            written.read(&(*output)[0], n);
    }
    return r;
}

} // namespace

TEST(CodecCorrupt, InvalidDBCHeadersAreRefusedAndLeftUnread)
{
    struct {
        const char* name;
        int type, size, uncompressed;
    } cases[] = {
        {"type 8", 8, 4, 4},
        {"negative size", 1, -1, 4},
        {"uncompressed below size", 1, 10, 4},
        {"nested container", 3, 4, 4},
        {"stored block claiming more than it holds", 0, 4, 100},
        {"beyond the largest block", 1, 4, kDBCMaxBlock + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string data = dbcHeader(c.type, c.size, c.uncompressed) + "abcd";
        CCodec* decoder = getCompressor(eCompressionDBC, false);
        int unread = 0;
        std::string report = captureReport([&] { EXPECT_EQ(decodeResult(decoder, data, nullptr, &unread), 0); });
        EXPECT_NE(report.find("Invalid DBC Header!\ncompressionType = " + std::to_string(c.type)), std::string::npos);
        EXPECT_EQ(unread, (int)data.size());
        int srcSize = (int)data.size(), dstSize = 1000;
        char out[1000];
        EXPECT_EQ(decoder->convertBufferToBuffer(data.data(), srcSize, out, dstSize, 1), 0);
        releaseCodec(decoder);
    }
}

TEST(CodecCorrupt, DBCPayloadsThatDecodeToTheWrongSizeOrStopShortFail)
{
    struct {
        const char* name;
        std::string data;
    } cases[] = {
        {"decodes short", dbcHeader(2, 2, 5) + bytes({0x81, 'a'})},
        {"decodes long", dbcHeader(2, 2, 2) + bytes({0x82, 'a'})},
        {"payload that fails", dbcHeader(2, 2, 6) + bytes({0x05, 'a'})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCodec* decoder = getCompressor(eCompressionDBC, false);
        EXPECT_EQ(decodeResult(decoder, c.data), 0);
        int srcSize = (int)c.data.size(), dstSize = 100;
        char out[100];
        decoder->start();
        EXPECT_EQ(decoder->convertBufferToBuffer(c.data.data(), srcSize, out, dstSize, 1), 0);
        releaseCodec(decoder);
    }
}

TEST(CodecCorrupt, DBCSkipPassesOverWholeBlocksWithoutDecodingThem)
{
    // Two blocks whose payloads would fail to decode, then a stored one.
    std::string bad = dbcHeader(2, 2, 8192) + bytes({0x05, 'a'});
    std::string data = bad + bad + dbcHeader(0, 11, 11) + "hello world";
    CCodec* decoder = getCompressor(eCompressionDBC, false);
    decoder->start();
    CInStreamMemory in(data.data(), (int)data.size());
    EXPECT_EQ(decoder->skipData(in, 2 * 8192 + 3, false), 2 * 8192 + 3);
    COutStreamMemory out;
    EXPECT_EQ(decoder->convertData(in, out), 1);
    EXPECT_EQ(decoder->end(out), 1);
    EXPECT_EQ(out.tell(), 8);
    releaseCodec(decoder);
}

TEST(CodecCorrupt, BadBurrowsWheelerRecordsFail)
{
    struct {
        const char* name;
        std::string data;
        const char* message;
    } cases[] = {
        {"negative first", bigEndian(2) + "?x" + bigEndian(-1) + bigEndian(0), "outside"},
        {"first past the rows", bigEndian(2) + "?x" + bigEndian(2) + bigEndian(0), "outside"},
        {"negative last", bigEndian(2) + "?x" + bigEndian(1) + bigEndian(-5), "outside"},
        {"length too large", bigEndian(2050), "2050 (4 bytes) > 2049 (4 bytes)"},
        {"length zero", bigEndian(0), "Burrows-Wheeler block length of 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCodec* decoder = getCodec(eCodecBurrowsWheeler, false);
        std::string report = captureReport([&] { EXPECT_EQ(decodeResult(decoder, c.data), 0); });
        EXPECT_NE(report.find(c.message), std::string::npos);
        releaseCodec(decoder);
    }
}

TEST(CodecCorrupt, ABurrowsWheelerRecordStartedOnAnotherRowDecodesAsTheWalkFromThatRow)
{
    // Started on the row of the whole block (the marker '?') in place of
    // the row of the suffix at 1, the walk reads the marker and then the
    // block without its last byte; it cannot end on the block's last byte.
    // Blocks of odd and even length, as the record itself decodes.
    for (const std::string& block : {std::string("hello"), std::string("banana"), textBytes(1001), textBytes(2048)}) {
        SCOPED_TRACE(block.size());
        SCodecRun record = encodeWhole(makeKind<3>, block);
        ASSERT_EQ(record.result, 1);
        std::string moved = record.output;
        moved.replace(moved.size() - 8, 4, moved.substr(moved.size() - 4));
        expectDecodesEveryWay(makeKind<3>, record.output, block, 7, 5);
        expectDecodesEveryWay(makeKind<3>, moved, "?" + block.substr(0, block.size() - 1), 7, 5);
    }
}

TEST(CodecCorrupt, FibonacciCodesAboveAByteOrTooLongFail)
{
    // Digits 89 and 233 and the closing bit: 322 - 1 is above 255.
    std::string tooLarge = bytes({0x00, 0x1a});
    // Fourteen zero bits never close a code.
    std::string tooLong = bytes({0x00, 0x00});
    for (const std::string& data : {tooLarge, tooLong}) {
        CCodec* decoder = getCompressor(eCompressionFibonacci, false);
        EXPECT_EQ(decodeResult(decoder, data), 0);
        int srcSize = 2, dstSize = 10;
        char out[10];
        decoder->start();
        EXPECT_EQ(decoder->convertBufferToBuffer(data.data(), srcSize, out, dstSize, 1), 0);
        releaseCodec(decoder);
    }
    // Up to seven zero bits after the last code are padding, not a failure.
    CCodec* decoder = getCompressor(eCompressionFibonacci, false);
    std::string output;
    EXPECT_EQ(decodeResult(decoder, bytes({0x03}), &output), 1);
    EXPECT_EQ(hexOf(output), "00");
    releaseCodec(decoder);
}

TEST(CodecCorrupt, RunLengthBlocksCutShortFail)
{
    CCodec* decoder = getCompressor(eCompressionRLE, false);
    EXPECT_EQ(decodeResult(decoder, bytes({0x03, 'a', 'b'})), 0);   // literal of 4 with 2 units
    EXPECT_EQ(decodeResult(decoder, bytes({0x83})), 0);             // run whose unit never came
    releaseCodec(decoder);

    // The 2-byte-unit encoder fails on an odd length, leaving the last byte.
    CCodec* encoder = getCompressor(eCompressionRLE2, true);
    CInStreamMemory in("abc", 3);
    COutStreamMemory out;
    encoder->start();
    EXPECT_EQ(encoder->convertData(in, out), 0);
    EXPECT_EQ(in.tell(), 2);
    releaseCodec(encoder);
}

TEST(CodecCorrupt, DamagedStreamsOfEveryTypeEndInOutputOrAFailure)
{
    int usedBefore = codecHeapUsedBytes();
    std::string input = textBytes(3000) + assetBytes(5000);
    for (int type = 0; type < kCompressionTypeCount; type++) {
        SCOPED_TRACE(getCompressionTypeName(type));
        CCodec* encoder = getCompressor((ECompressionType)type, true);
        std::string stored = runWhole(encoder, input).output;
        releaseCodec(encoder);
        int failures = 0;
        for (int trial = 0; trial < 40; trial++) {
            std::string damaged = stored;
            std::string noise = randomBytes(6, trial);
            for (int i = 0; i < 3; i++)
                damaged[((u8)noise[2 * i] * 131 + trial * 977) % damaged.size()] ^= (char)(noise[2 * i + 1] | 1);
            CCodec* decoder = getCompressor((ECompressionType)type, false);
            std::string output;
            int r = 0;
            captureReport([&] { r = decodeResult(decoder, damaged, &output); });   // keeps the messages quiet
            EXPECT_TRUE(r == 0 || r == 1);
            failures += r == 0;
            EXPECT_LT(output.size(), 64u * input.size());
            std::string window(20000, 0);
            int srcSize = (int)damaged.size(), dstSize = (int)window.size();
            decoder->start();
            captureReport([&] { r = decoder->convertBufferToBuffer(damaged.data(), srcSize, &window[0], dstSize, 1); });
            EXPECT_TRUE(r >= 0 && r <= 2);
            EXPECT_TRUE(srcSize >= 0 && dstSize >= 0);
            releaseCodec(decoder);
        }
        // Formats with structure notice most damage; the plain ones cannot.
        if (type == eCompressionDBC || type == eCompressionBZipHuffman || type == eCompressionBZipFibonacci) {
            EXPECT_GT(failures, 0);
        }
    }
    EXPECT_EQ(codecHeapUsedBytes(), usedBefore);
}
