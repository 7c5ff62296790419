// Every compression type, and the codec kinds reachable only through
// getCodec, over one set of inputs: the decoder must give back the input
// whole, fed at once or one byte a call into a tiny output; the encoder
// must give the same stream fed in pieces into a small output.
#include <gtest/gtest.h>

#include "support/codec_support.h"

namespace {

struct SCodecCase {
    const char* name;
    CodecMaker make;
    int unit;   // encoder input must come in whole units of this size
};

const SCodecCase kCodecs[] = {
    {"type 0 None", makeType<0>, 1},
    {"type 1 LZW", makeType<1>, 1},
    {"type 2 RLE", makeType<2>, 1},
    {"type 3 DBC", makeType<3>, 1},
    {"type 4 Huffman", makeType<4>, 1},
    {"type 5 Fibonacci", makeType<5>, 1},
    {"type 6 RLE2", makeType<6>, 2},
    {"type 7 RLE4", makeType<7>, 4},
    {"type 8 BZip-Huffman", makeType<8>, 1},
    {"type 9 BZip-LZW", makeType<9>, 1},
    {"type 10 BZip-Fibonacci", makeType<10>, 1},
    {"kind 3 Burrows-Wheeler", makeKind<3>, 1},
    {"kind 4 move-to-front", makeKind<4>, 1},
    {"kind 5 text armour", makeKind<5>, 1},
    {"kind 6 empty chain", makeKind<6>, 1},
    {"kind 7 scrambler", makeKind<7>, 1},
};

struct SInputCase {
    const char* name;
    std::string data;
};

std::vector<SInputCase> inputs()
{
    std::string lastInLiteral = randomBytes(2048 * 2 + 1, 9);
    return {
        {"empty", ""},
        {"one byte", "x"},
        {"two different bytes", "ab"},
        {"long runs", runBytes(20000)},
        {"text", textBytes(30000)},
        {"random bytes", randomBytes(20000, 1)},
        // Sizes 2048k + 1 that end in a literal run-length block: the file
        // pipe's buffer fills just as the last stage holds the last byte.
        {"2049 text bytes", textBytes(2049)},
        {"4097 random bytes", lastInLiteral},
        {"6145 asset bytes", assetBytes(6145)},
        {"1 MB asset-like file", assetBytes(1 << 20)},
    };
}

bool isLarge(const SInputCase& input)
{
    return input.data.size() > 100000;
}

} // namespace

TEST(CodecRoundTrip, EveryTypeAndInputDecodesToTheInputWholeAndInPieces)
{
    int usedBefore = codecHeapUsedBytes();
    for (const SInputCase& input : inputs()) {
        for (const SCodecCase& c : kCodecs) {
            SCOPED_TRACE(std::string(c.name) + ", " + input.name);
            if (input.data.size() % c.unit != 0)
                continue;
            SCodecRun encoded = encodeWhole(c.make, input.data);
            ASSERT_EQ(encoded.result, 1);

            SCodecRun decoded = decodeWhole(c.make, encoded.output);
            ASSERT_EQ(decoded.result, 1);
            ASSERT_TRUE(decoded.output == input.data) << "decoded " << decoded.output.size() << " of "
                                                      << input.data.size() << " bytes";

            // One byte a call into a 3-byte output (the 1 MB file in 64-byte
            // pieces, to keep the run short).
            CCodec* decoder = c.make(false);
            SCodecRun pieces = runPieces(decoder, encoded.output, isLarge(input) ? 64 : 1, 3);
            releaseCodec(decoder);
            ASSERT_EQ(pieces.result, 1);
            ASSERT_TRUE(pieces.output == decoded.output);

            // The encoder fed in small pieces into a small output writes a
            // stream that decodes to the same bytes.
            CCodec* encoder = c.make(true);
            SCodecRun piecewise = runPieces(encoder, input.data, isLarge(input) ? 4096 : 4 * c.unit, 600);
            releaseCodec(encoder);
            ASSERT_EQ(piecewise.result, 1);
            SCodecRun again = decodeWhole(c.make, piecewise.output);
            ASSERT_EQ(again.result, 1);
            ASSERT_TRUE(again.output == input.data);
        }
    }
    EXPECT_EQ(codecHeapUsedBytes(), usedBefore) << "codec heap blocks leaked";
}
