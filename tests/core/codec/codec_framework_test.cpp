// The default codec operations, the bit packer, the factories' fatal exits
// and the memory fast paths.
#include <gtest/gtest.h>

#include "support/codec_support.h"
#include "console/host.h"
#include "core/codec/bitstream.h"
#include "core/io/woxstream_memory.h"
#include "support/disc_support.h"
#include "support/test_support.h"

// Drives codecs by hand through their stream, memory and file entry points and checks result
// codes, byte counts and output. A codec comes from getCodec or getCompressor and goes back
// through releaseCodec; where a decoder is driven directly, start comes before each run. The
// memory calls take their sizes by reference: the caller passes in what is available and gets back
// what is left, so the tests derive consumed and written bytes by subtraction. The bit packer is
// tested alone, since its leftover bits must survive from one call to the next.
TEST(CodecFramework, CopyingCodecStopsOnAFullOutputWithTheRefusedByteUnread)
{
    for (int kind : {eCodecCopy, eCodecPipe}) {
        CCodec* codec = getCodec((ECodec)kind, false);
        CInStreamMemory in("abcdef", 6);
        u8 room[4];
        COutStreamMemory out(room, sizeof room);
        EXPECT_EQ(codec->convertData(in, out), 2);
        EXPECT_EQ(in.tell(), 4);
        EXPECT_EQ(std::string((char*)room, 4), "abcd");
        releaseCodec(codec);
    }
}

// The size arguments work both ways, so they must be set again before each call; a stale 0 from a
// full buffer would offer no room at all.
TEST(CodecFramework, BufferOperationsReportTheRoomLeftAndTheUnconsumedRest)
{
    std::string input = textBytes(300);
    std::string stored = encodeWhole([](bool c) { return getCompressor(eCompressionLZW, c); }, input).output;
    CCodec* decoder = getCompressor(eCompressionLZW, false);

    // Too small a buffer: 0 and no room left.
    char small[100];
    int size = sizeof small;
    CInStreamMemory in(stored.data(), (int)stored.size());
    decoder->start();
    EXPECT_EQ(decoder->convertToBuffer(in, small, size, 1), 0);
    EXPECT_EQ(size, 0);

    // Big enough: 1 and the room left; through the generic memory path of
    // the copying codec too.
    char big[1000];
    size = sizeof big;
    CInStreamMemory again(stored.data(), (int)stored.size());
    // The first decode stopped partway on a full buffer, so the decoder is restarted before it
    // reads the same stream from its beginning.
    decoder->start();
    EXPECT_EQ(decoder->convertToBuffer(again, big, size, 1), 1);
    EXPECT_EQ(size, 1000 - 300);
    EXPECT_EQ(std::string(big, 300), input);

    CCodec* copier = getCodec(eCodecCopy, false);
    int srcSize = 300, dstSize = 1000;
    EXPECT_EQ(copier->convertBufferToBuffer(input.data(), srcSize, big, dstSize, 1), 1);
    EXPECT_EQ(srcSize, 0);
    EXPECT_EQ(dstSize, 700);
    srcSize = 300;
    dstSize = 120;
    // With 300 bytes offered and room for 120, the call fills the buffer, returns 0 and leaves 300
    // - 120 = 180 source bytes for the caller to offer again.
    EXPECT_EQ(copier->convertBufferToBuffer(input.data(), srcSize, big, dstSize, 1), 0);
    EXPECT_EQ(srcSize, 180);
    EXPECT_EQ(dstSize, 0);
    CCaptureOutStream sink;
    int fromSize = 50;
    EXPECT_EQ(copier->convertFromBuffer(input.data(), fromSize, sink), 1);
    EXPECT_EQ(fromSize, 0);
    EXPECT_EQ(sink.text, input.substr(0, 50));
    int endRoom = 10;
    // The copying codec holds nothing back, so ending it writes nothing and the room stays at 10.
    EXPECT_EQ(copier->endToBuffer(big, endRoom), 1);
    EXPECT_EQ(endRoom, 10);
    releaseCodec(copier);
    releaseCodec(decoder);
}

TEST(CodecFramework, SkipDataCountsDecodedBytesAndKeepsTheRestPending)
{
    // Compared again at the end: every codec made in between, including the one that fails, must
    // give its memory back.
    int usedBefore = codecHeapUsedBytes();
    std::string input = textBytes(5000);
    for (int type : {eCompressionLZW, eCompressionHuffman, eCompressionDBC, eCompressionBZipFibonacci}) {
        SCOPED_TRACE(getCompressionTypeName(type));
        CCodec* encoder = getCompressor((ECompressionType)type, true);
        std::string stored = runWhole(encoder, input).output;
        releaseCodec(encoder);
        CCodec* decoder = getCompressor((ECompressionType)type, false);
        decoder->start();
        CInStreamMemory in(stored.data(), (int)stored.size());
        // These decoders may produce more than 1234 bytes at once; the surplus must come out of
        // the next convertData, which together with end yields the other 3766.
        EXPECT_EQ(decoder->skipData(in, 1234, false), 1234);
        COutStreamMemory out;
        EXPECT_EQ(decoder->convertData(in, out), 1);
        EXPECT_EQ(decoder->end(out), 1);
        EXPECT_EQ(out.tell(), 5000 - 1234);
        // More than the data: the decoded size.
        decoder->start();
        CInStreamMemory whole(stored.data(), (int)stored.size());
        EXPECT_EQ(decoder->skipData(whole, 1 << 30, true), 5000);
        releaseCodec(decoder);
    }
    // A failure is -1.
    CCodec* rle = getCompressor(eCompressionRLE, false);
    rle->start();
    // The control byte 5 announces 6 literal bytes but only 2 follow. The literal is split because
    // "\x05ab" would be read as one long hex escape.
    CInStreamMemory cut("\x05" "ab", 3);
    EXPECT_EQ(rle->skipData(cut, 100, true), -1);
    releaseCodec(rle);
    EXPECT_EQ(codecHeapUsedBytes(), usedBefore);
}

TEST(CodecFramework, BitStreamKeepsAnIncompleteReadForTheNextCall)
{
    CBitStream bits;
    u8 first = 0xa5;
    CInStreamMemory in(&first, 1);
    // Bits come out lowest first: 0xa5 is 1010 0101, so 5 bits give 00101 and 101 stays behind.
    EXPECT_EQ(bits.get(5, in), 0x05);
    EXPECT_EQ(bits.get(8, in), -1);   // only 3 bits left
    EXPECT_EQ(bits.bitCount, 3);
    u8 second = 0x3c;
    CInStreamMemory more(&second, 1);
    // The 3 kept bits (101) become the low end and the new byte goes above them: 0x1e0 | 5, cut to
    // 8 bits, is 0xe5. The top 3 bits of 0x3c, value 1, remain.
    EXPECT_EQ(bits.get(8, more), (0x3c << 3 | 0x5) & 0xff);
    EXPECT_EQ(bits.get(3, more), 0x3c >> 5);

    // put: a full output takes the bits and reports it; a flush pads with zeros.
    CBitStream writer;
    u8 room[1];
    COutStreamMemory out(room, 1);
    // The low 8 bits of 0xabc fill the only byte of room, and the 4 bits of 0xa wait in the
    // writer.
    EXPECT_EQ(writer.put(12, 0xabc, out), 0);
    EXPECT_EQ(room[0], 0xbc);
    EXPECT_EQ(writer.bitCount, 4);
    // Despite the -2 the bits are held, as 0x12 << 4 | 0xa = 0x12a in 12 bits, so the caller must
    // not put them again. The failed flush keeps them too, and the next one writes 0x2a, then
    // 0x01.
    EXPECT_EQ(writer.put(8, 0x12, out), -2);
    EXPECT_EQ(writer.bitCount, 12);
    EXPECT_EQ(writer.flush(out), -1);
    u8 rest[2];
    out.open(rest, 2);
    EXPECT_EQ(writer.flush(out), 0);
    EXPECT_EQ(rest[0], 0x2a);
    EXPECT_EQ(rest[1], 0x01);
}

TEST(CodecFramework, FactoriesRefuseUnknownKindsAndNameTheTypes)
{
    EXPECT_STREQ(getCompressionTypeName(0), "None");
    EXPECT_STREQ(getCompressionTypeName(8), "BZip-Huffman");
    EXPECT_STREQ(getCompressionTypeName(10), "BZip-Fibonacci");
    EXPECT_EQ(getCompressionTypeName(11), nullptr);
    // EXPECT_EXIT runs the call in a child process, so the fatal exit does not end the test
    // program, and matches the message against its error output.
    EXPECT_EXIT(getCodec((ECodec)11, false), testing::ExitedWithCode(kHostExitFatal),
                "Invalid codec type specified for getCodec");
    EXPECT_EXIT(getCompressor((ECompressionType)-1, false), testing::ExitedWithCode(kHostExitFatal),
                "Invalid compression type specified for getCompressor");
}

TEST(CodecFramework, FastPathsDecodeLikeTheStreamsAndResumeInSmallPieces)
{
    // 30000 divides by 2 and by 4, so the run-length types with wider units get whole units.
    std::string input = assetBytes(30000);
    for (int type : {eCompressionLZW, eCompressionRLE, eCompressionHuffman, eCompressionFibonacci, eCompressionRLE2,
                     eCompressionRLE4, eCompressionDBC}) {
        SCOPED_TRACE(getCompressionTypeName(type));
        CCodec* encoder = getCompressor((ECompressionType)type, true);
        std::string stored = runWhole(encoder, input).output;
        releaseCodec(encoder);

        CCodec* decoder = getCompressor((ECompressionType)type, false);
        decoder->start();
        std::string out(input.size(), 0);
        int srcSize = (int)stored.size(), dstSize = (int)out.size();
        int r = decoder->convertBufferToBuffer(stored.data(), srcSize, &out[0], dstSize, 1);
        EXPECT_NE(r, 0);
        EXPECT_EQ(dstSize, 0);
        EXPECT_TRUE(out == input);

        // Pieces of 1000 source bytes into small windows, passing on what
        // each call left unconsumed. The run-length path needs room for a
        // whole block (128 units); DBC decodes whole blocks only.
        if (type == eCompressionDBC) {
            releaseCodec(decoder);
            continue;
        }
        decoder->start();
        std::string pieces;
        size_t offset = 0;
        // The cap on rounds makes a decoder that stops advancing fail the comparison below instead
        // of looping forever.
        for (int rounds = 0; rounds < 100000 && pieces.size() < input.size(); rounds++) {
            int available = (int)std::min<size_t>(1000, stored.size() - offset);
            int src = available;
            char window[512];
            // 128 units of 4 bytes, the widest run-length case, need 512 bytes; the other types
            // get a window of 100.
            int room = type == eCompressionRLE || type == eCompressionRLE2 || type == eCompressionRLE4 ? 512 : 100;
            int dst = room;
            r = decoder->convertBufferToBuffer(stored.data() + offset, src, window, dst, 1);
            ASSERT_NE(r, 0);
            pieces.append(window, room - dst);
            // Only consumed bytes move the offset: if 1000 were offered and 900 come back, it
            // advances by 100 and the rest is offered again.
            offset += available - src;
            // Source used up and an empty window together mean nothing more will come; either one
            // alone can still be followed by output.
            if (r == 1 && offset == stored.size() && dst == room)
                break;
        }
        EXPECT_TRUE(pieces == input);
        releaseCodec(decoder);
    }
}

namespace {

TEST(CodecFramework, ConvertsADiscFileIntoAnOutputFile)
{
    CScopedDiscRoot disc;
    CScopedOutputDir out;
    std::string plain = textBytes(5000);
    disc.addFile("data/plain.txt", plain);
    CCodec* encoder = getCompressor(eCompressionLZW, true);
    // The backslash path must find the file added as "data/plain.txt". The missing source returns
    // 0, and the same encoder serves both calls.
    EXPECT_EQ(1, encoder->convertFileToFile("data\\plain.txt", "plain.lzw"));
    EXPECT_EQ(0, encoder->convertFileToFile("data\\missing.txt", "missing.lzw"));
    releaseCodec(encoder);
    std::string packed = readHostFile(out.file("plain.lzw"));
    // Decoding in memory checks the file's contents independently of the file path that wrote it.
    SCodecRun decoded = decodeWhole([](bool c) { return getCompressor(eCompressionLZW, c); }, packed);
    EXPECT_EQ(1, decoded.result);
    EXPECT_EQ(plain, decoded.output);
}

} // namespace
