/*
 * Runs codecs over strings, either in one go or in small pieces, and makes the input strings to
 * feed them. Each run follows the same order: start, then convertData until the input is used up,
 * then end, with the last result code and the output returned together. The generators at the end
 * work from fixed or given seeds, so the same arguments give the same bytes on each run.
 */
#include "support/codec_support.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <vector>

#include "core/codec/bitstream.h"
#include "core/codec/huffman.h"
#include "core/io/woxstream_memory.h"

// end is called only after convertData answered 1; any other result is returned as it is, with the
// output written so far.
SCodecRun runWhole(CCodec* codec, const std::string& input)
{
    SCodecRun run;
    CInStreamMemory in(input.data(), (int)input.size());
    COutStreamMemory out;
    codec->start();
    run.result = codec->convertData(in, out);
    if (run.result == 1)
        run.result = codec->end(out);
    CInStreamMemory written;
    // The size is read before the buffer is handed over to the input stream.
    int size = out.tell();
    out.detachToInStreamMemory(written);
    run.output.resize(size);
    if (size > 0)
        written.read(&run.output[0], size);
    return run;
}

namespace {

// Moves what was written to the collected output and opens the stream on the same room again, so a
// position above 0 after the next call means new output.
void drain(u8* room, COutStreamMemory& out, int outRoom, std::string& output)
{
    output.append((const char*)room, out.tell());
    out.open(room, outRoom);
}

} // namespace

// Empty input skips the loop and goes straight from start to end.
SCodecRun runPieces(CCodec* codec, const std::string& input, int inPiece, int outRoom)
{
    SCodecRun run;
    std::vector<u8> room(outRoom);
    COutStreamMemory out(room.data(), outRoom);
    std::string available;
    size_t next = 0;
    codec->start();
    run.result = 1;
    // Every round offers one more piece; a round that makes no progress at
    // all ends the run as a failure instead of spinning.
    while (next < input.size() || !available.empty()) {
        // The last piece is whatever remains, and after that the size is 0: 5 bytes with an
        // inPiece of 2 are offered as 2, 2 and 1.
        size_t take = input.size() - next < (size_t)inPiece ? input.size() - next : (size_t)inPiece;
        available.append(input, next, take);
        next += take;
        CInStreamMemory in(available.data(), (int)available.size());
        int r;
        int idle = 0;
        do {
            int before = in.tell();
            r = codec->convertData(in, out);
            bool moved = out.tell() > 0 || in.tell() != before;
            drain(room.data(), out, outRoom, run.output);
            // Result 2 asks for another call with the room emptied. Three such calls in a row that
            // neither read nor write end the loop with r still 2, which is turned into -1 below.
            idle = moved ? 0 : idle + 1;
        } while (r == 2 && idle < 3);
        // Bytes the codec left unread stay at the front, and the next piece is added behind them.
        available.erase(0, in.tell());
        if (r != 1) {
            run.result = r == 2 ? -1 : r;
            return run;
        }
        if (take == 0)
            break;   // all input offered; what is left is for end
    }
    int r;
    // The limit keeps an end that answers 2 forever from hanging the test; in that case 2 is
    // returned as the result.
    int rounds = 0;
    do {
        r = codec->end(out);
        drain(room.data(), out, outRoom, run.output);
    } while (r == 2 && ++rounds < 1 << 24);
    run.result = r;
    return run;
}

SCodecRun encodeWhole(CodecMaker make, const std::string& input)
{
    CCodec* codec = make(true);
    SCodecRun run = runWhole(codec, input);
    releaseCodec(codec);
    return run;
}

SCodecRun decodeWhole(CodecMaker make, const std::string& encoded)
{
    CCodec* codec = make(false);
    SCodecRun run = runWhole(codec, encoded);
    releaseCodec(codec);
    return run;
}

void expectDecodesEveryWay(CodecMaker make, const std::string& stored, const std::string& expected, int inPiece,
                           int outRoom)
{
    SCodecRun whole = decodeWhole(make, stored);
    EXPECT_EQ(whole.result, 1);
    EXPECT_TRUE(whole.output == expected) << "whole: " << whole.output.size() << " of " << expected.size();
    // One decoder serves both the run in pieces and the buffer conversion, so this also checks
    // that start makes a used codec ready again.
    CCodec* decoder = make(false);
    SCodecRun pieces = runPieces(decoder, stored, inPiece, outRoom);
    EXPECT_EQ(pieces.result, 1);
    EXPECT_TRUE(pieces.output == expected) << "pieces: " << pieces.output.size() << " of " << expected.size();
    // The buffer is exactly as large as the expected output, and dstSize must come back as 0,
    // meaning no room is left over.
    std::vector<char> out(expected.size());
    int srcSize = (int)stored.size(), dstSize = (int)out.size();
    decoder->start();
    EXPECT_NE(decoder->convertBufferToBuffer(stored.data(), srcSize, out.data(), dstSize, 1), 0);
    EXPECT_EQ(dstSize, 0);
    EXPECT_TRUE(std::string(out.data(), out.size()) == expected);
    releaseCodec(decoder);
}

std::string readAll(CInStream& in)
{
    std::string out;
    char chunk[777];
    int n;
    // A read of zero or less ends the loop, so an error looks the same as the end of the stream.
    while ((n = in.read(chunk, sizeof chunk)) > 0)
        out.append(chunk, n);
    return out;
}

namespace {

// Remembers the node the tree reports for each symbol. A 0 in leaves means the symbol has not been
// added yet.
class CZeroPaddingHuffman : public CHuffmanTree {
public:
    CZeroPaddingHuffman() { memset(leaves, 0, sizeof leaves); }
    void setValNode(unsigned char symbol, unsigned short node) override { leaves[symbol] = node; }
    u16 leaves[256];
};

} // namespace

std::string zeroPaddedHuffman(const std::string& input)
{
    CZeroPaddingHuffman tree;
    CBitStream bits;
    COutStreamMemory out;
    for (unsigned char c : input) {
        // A symbol's first appearance is written as the escape code followed by its 8 plain bits,
        // later ones by the code of its leaf. For "aa" the second letter needs no plain bits. The
        // code is fetched before the tree changes, because a decoder has only seen the symbols
        // before this one.
        u16 node = tree.leaves[c] ? tree.leaves[c] : tree.escape;
        unsigned int code;
        unsigned short length;
        tree.getCode(node, code, length);
        if (length)
            bits.put(length, code, out);
        if (!tree.leaves[c]) {
            bits.put(8, c, out);
            node = tree.add(c);
        }
        tree.increment(node);
    }
    bits.flush(out);
    return std::string((const char*)out.getBuffer(), out.tell());
}

std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += (char)v;
    return s;
}

// The most significant byte comes first: 258 gives 00 00 01 02. The shifts are done on the
// unsigned value, so negative numbers work as well, and -2 gives ff ff ff fe.
std::string bigEndian(int v)
{
    return bytes({(int)((u32)v >> 24 & 0xff), (int)((u32)v >> 16 & 0xff), (int)((u32)v >> 8 & 0xff), v & 0xff});
}

std::string hexOf(const std::string& data)
{
    std::string s;
    // Just enough for a space, two digits and the terminator. Bytes 10 and 255 come out as "0a
    // ff".
    char t[4];
    for (unsigned char c : data) {
        snprintf(t, sizeof t, "%s%02x", s.empty() ? "" : " ", c);
        s += t;
    }
    return s;
}

std::string randomBytes(int n, u32 seed)
{
    std::string s(n, 0);
    // The added 1 gives seed 0 a state other than zero; from a zero state the shifts below would
    // produce nothing but zeros.
    u32 x = seed * 2654435761u + 1;
    for (int i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = (char)(x >> 24);
    }
    return s;
}

// The word and the separator are taken from different bits of the same state. The final resize may
// cut a word short, and a shorter text is always the beginning of a longer one.
std::string textBytes(int n)
{
    static const char* const words[] = {
        "the", "pose", "room", "breathe", "slowly", "and", "hold", "your", "balance", "for", "five",
        "counts", "then", "lower", "arms", "while", "standing", "on", "board", "guide", "walks", "hall",
    };
    std::string s;
    u32 x = 12345;
    while ((int)s.size() < n) {
        x = x * 1103515245 + 12345;
        s += words[(x >> 16) % (sizeof words / sizeof words[0])];
        s += (x >> 8) % 11 == 0 ? ".\n" : " ";
    }
    s.resize(n);
    return s;
}

std::string runBytes(int n)
{
    std::string s;
    u32 x = 777;
    while ((int)s.size() < n) {
        x = x * 1664525 + 1013904223;
        // Runs are 1 to 300 bytes long, and the last one is cut to fit n.
        int length = 1 + (x >> 20) % 300;
        s.append(length, (char)(x >> 8));
    }
    s.resize(n);
    return s;
}

// Strings together blocks of four kinds, chosen by two high bits of the state, until n bytes are
// reached. Numbers are copied as they lie in memory, so their byte order is the host's.
std::string assetBytes(int n)
{
    std::string s;
    u32 x = 4242;
    while ((int)s.size() < n) {
        x = x * 1664525 + 1013904223;
        switch ((x >> 28) % 4) {
        case 0: {   // a header: version, counts, a name padded with zeros
            char header[64] = {};
            int words[4] = {19, (int)(x >> 16 & 0xff), 3, (int)(x & 0xfff)};
            memcpy(header, words, sizeof words);
            snprintf(header + 16, 48, "models\\ruvu_%u.smb", (unsigned)(x % 97));
            s.append(header, sizeof header);
            break;
        }
        case 1: {   // vertex positions: smooth floats
            float base = (float)(x % 1000) * 0.01f;
            for (int i = 0; i < 96; i++) {
                // The last term makes the values rise and fall around a slope: from base the first
                // offsets are 0, 1.125, 2.25, 0.875 and 2.
                float f = base + 0.125f * (float)i + 0.5f * (float)((i * 7) % 5);
                s.append((const char*)&f, 4);
            }
            break;
        }
        case 2: {   // triangle indices
            for (int i = 0; i < 120; i++) {
                // Each triangle starts one index after the one before, so neighbours share two:
                // from 10 come 10 11 12, then 11 12 13.
                u16 index = (u16)((x >> 4) % 500 + i / 3 + (i % 3));
                s.append((const char*)&index, 2);
            }
            break;
        }
        default:    // alignment padding
            s.append(32 + (x >> 8) % 200, 0);
            break;
        }
    }
    s.resize(n);
    return s;
}
