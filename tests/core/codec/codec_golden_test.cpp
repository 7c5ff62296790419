// The worked examples of each stream format: the exact bytes an encoder
// writes for a small input, and the decoder taking them back.
#include <gtest/gtest.h>

#include "support/codec_support.h"
#include "core/codec/armour.h"
#include "core/codec/huffman.h"
#include "core/io/woxstream_memory.h"

namespace {

struct SGolden {
    const char* name;
    CodecMaker make;
    std::string input;
    std::string encoded;
};

} // namespace

TEST(CodecGolden, EncodersWriteTheDocumentedBytesAndDecodersReadThemBack)
{
    const SGolden cases[] = {
        // Run-length: runs of at least two units, literal blocks, 128-unit cuts.
        {"RLE aaab", makeType<2>, "aaab", bytes({0x82, 'a', 0x00, 'b'})},
        {"RLE abcc", makeType<2>, "abcc", bytes({0x01, 'a', 'b', 0x81, 'c'})},
        {"RLE 200 equal", makeType<2>, std::string(200, 'a'), bytes({0xff, 'a', 0xc7, 'a'})},
        {"RLE single", makeType<2>, "a", bytes({0x00, 'a'})},
        {"RLE2 units", makeType<6>, "abababcd", bytes({0x82, 'a', 'b', 0x00, 'c', 'd'})},
        {"RLE4 run", makeType<7>, "wxyzwxyz", bytes({0x81, 'w', 'x', 'y', 'z'})},
        // Burrows-Wheeler: length n + 1, the last column, first and last rows.
        {"BW x", makeKind<3>, "x", bytes({0, 0, 0, 2, '?', 'x', 0, 0, 0, 1, 0, 0, 0, 0})},
        {"BW equal bytes", makeKind<3>, "aaa", bytes({0, 0, 0, 4, '?', 'a', 'a', 'a', 0, 0, 0, 1, 0, 0, 0, 0})},
        {"BW ab", makeKind<3>, "ab", bytes({0, 0, 0, 3, '?', 'a', 'b', 0, 0, 0, 1, 0, 0, 0, 0})},
        // Move-to-front: a run gives its index once, then zeros.
        {"MTF run", makeKind<4>, "ccc", bytes({0x63, 0, 0})},
        {"MTF abab", makeKind<4>, "abab", bytes({0x61, 0x62, 1, 1})},
        // Text armour: 6 bits a character, low bits first.
        {"armour zeros", makeKind<5>, bytes({0, 0, 0}), "!!!!"},
        {"armour ff", makeKind<5>, bytes({0xff}), "z*"},
        // Fibonacci: byte 0 is the bits 1, 1; byte 255 (256 = 233 + 21 + 2) 13 bits.
        {"Fibonacci 0", makeType<5>, bytes({0}), bytes({0x03})},
        {"Fibonacci 1", makeType<5>, bytes({1}), bytes({0x06})},
        {"Fibonacci 255", makeType<5>, bytes({255}), bytes({0x42, 0x18})},
        {"Fibonacci 0 255", makeType<5>, bytes({0, 255}), bytes({0x0b, 0x61})},
        // Adaptive Huffman: the first byte plain; a repeat is the bit 1; a new
        // byte the escape bit 0 and its 8 bits. "ab" pads with the escape's
        // path (1, 0), where zero bits would have decoded into an extra "a".
        {"Huffman one byte", makeType<4>, "a", "a"},
        {"Huffman repeat", makeType<4>, "aa", bytes({'a', 0x01})},
        {"Huffman new byte", makeType<4>, "ab", bytes({'a', 0xc4, 0x02})},
        // LZW: codes go most significant bit first into a stream packed low
        // bit first, so 'a' (0x61) appears as 0x86. The first two codes take
        // 8 bits; then max = 256: code 256 is one bit, 97 is 0 and 8 bits.
        {"LZW one byte", makeType<1>, "a", bytes({0x86})},
        {"LZW two equal", makeType<1>, "aa", bytes({0x86, 0x86})},
        {"LZW three equal", makeType<1>, "aaa", bytes({0x86, 0x86, 0x0c, 0x01})},
        {"LZW four equal", makeType<1>, "aaaa", bytes({0x86, 0x86, 0x01})},
        // DBC: the smallest trial wins; here run-length.
        {"DBC run", makeType<3>, std::string(16, 'a'),
         bytes({2, 0, 0, 0, 2, 0, 0, 0, 16, 0, 0, 0, 0x8f, 'a'})},
        {"DBC empty", makeType<3>, "", ""},
    };
    for (const SGolden& c : cases) {
        SCOPED_TRACE(c.name);
        SCodecRun encoded = encodeWhole(c.make, c.input);
        EXPECT_EQ(encoded.result, 1);
        EXPECT_EQ(hexOf(encoded.output), hexOf(c.encoded));
        SCodecRun decoded = decodeWhole(c.make, c.encoded);
        EXPECT_EQ(decoded.result, 1);
        EXPECT_EQ(hexOf(decoded.output), hexOf(c.input));
    }
}

TEST(CodecGolden, IncompressibleDBCBlocksAreStoredWithTwelveBytesOfHeader)
{
    std::string input = randomBytes(8192 + 100, 3);
    SCodecRun encoded = encodeWhole(makeType<3>, input);
    ASSERT_EQ(encoded.result, 1);
    ASSERT_EQ(encoded.output.size(), input.size() + 24);
    EXPECT_EQ(hexOf(encoded.output.substr(0, 12)), hexOf(bytes({0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0x20, 0, 0})));
    EXPECT_EQ(hexOf(encoded.output.substr(8204, 12)), hexOf(bytes({0, 0, 0, 0, 100, 0, 0, 0, 100, 0, 0, 0})));
}

TEST(CodecGolden, ScramblerRestoresWithTheSameStartingStateAlsoThroughAFullOutput)
{
    std::string input = textBytes(500);
    SCodecRun scrambled = encodeWhole(makeKind<7>, input);
    ASSERT_EQ(scrambled.result, 1);
    EXPECT_NE(scrambled.output, input);
    CCodec* unscrambler = getCodec(eCodecCheesyCipher, false);
    SCodecRun restored = runPieces(unscrambler, scrambled.output, 7, 2);
    releaseCodec(unscrambler);
    EXPECT_EQ(restored.result, 1);
    EXPECT_EQ(restored.output, input);
}

TEST(CodecGolden, ArmourDecoderSkipsLineBreaksAndReadsLookalikes)
{
    SCodecRun decoded = decodeWhole(makeKind<5>, "!!\n!!");
    EXPECT_EQ(hexOf(decoded.output), hexOf(bytes({0, 0, 0})));
    // "O" reads as "0", "I" and "l" as "1".
    EXPECT_EQ(decodeWhole(makeKind<5>, "OOOO").output, decodeWhole(makeKind<5>, "0000").output);
    EXPECT_EQ(decodeWhole(makeKind<5>, "IlI1").output, decodeWhole(makeKind<5>, "1111").output);
    EXPECT_EQ(lookupArmorChar(' '), -1);
}

TEST(CodecGolden, HuffmanTreeStaysSoundAndDropsTheEscapeAfterAllByteValues)
{
    CHuffmanCompress* encoder = (CHuffmanCompress*)getCodec(eCodecHuffman, true);
    encoder->start();
    COutStreamCount sink(-1);
    std::string input = textBytes(3000) + randomBytes(3000, 5) + runBytes(3000);
    for (int v = 0; v < 256; v++)
        input += (char)v;
    input += textBytes(2000);
    bool sound = true;
    for (size_t i = 0; i < input.size() && sound; i++) {
        CInStreamMemory in(&input[i], 1);
        ASSERT_EQ(encoder->convertData(in, sink), 1);
        sound = encoder->treeIsSound();
    }
    EXPECT_TRUE(sound);
    EXPECT_EQ(encoder->escape, 0);
    releaseCodec(encoder);
}
