// Decoding speed and compression ratio of every compression type on one
// asset-like corpus (text, vertex floats, index lists, padding), beside zlib
// (inflate) and bzip2 (decompress) on the same bytes. The engine decodes as
// the file stream does, through the decoding stream's 2048-byte buffer, and
// inflate through a window of the same size; every result is compared with
// the corpus (a cost the same for all three).
//
// The adaptive Huffman stream is also timed in two halves, so the output
// shows what its format costs beside inflate: the same symbols coded with
// the final tree's codes and decoded by the same kind of walk with the tree
// frozen (no updates), and the tree's updates for those symbols with no
// bits read.

#include <bzlib.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "core/codec/chunks.h"
#include "core/codec/codec.h"
#include "core/codec/huffman.h"
#include "core/codec/pipe.h"
#include "core/io/woxstream_memory.h"
#include "ratio.h"

namespace {

const int kCorpusSize = 1 << 20;

// Set when a benchmark's answer differs from the corpus: the program then
// fails, so the suite's start-up run of every benchmark catches it.
bool gAnswerDiffers;

void answerDiffers(benchmark::State& state, const char* what)
{
    gAnswerDiffers = true;
    state.SkipWithError(what);
}

std::string makeCorpus()
{
    static const char* const lines[] = {
        "actor-list\n", "\tname = guru_idle_loop\n", "\tposition = 0.000 1.250 -3.500\n",
        "hold the pose and breathe out slowly\n", "world\\en\\RoomGameplay.txt\n",
    };
    std::string s;
    unsigned seed = 2024;
    auto next = [&seed] { seed = seed * 1664525 + 1013904223; return seed >> 8; };
    while ((int)s.size() < kCorpusSize) {
        switch (next() % 4) {
        case 0:
            for (int i = 0; i < 20; i++)
                s += lines[next() % 5];
            break;
        case 1:
            for (int i = 0; i < 128; i++) {
                float f = (float)(next() % 512) * 0.03125f;
                s.append((const char*)&f, 4);
            }
            break;
        case 2:
            for (int i = 0; i < 96; i++) {
                unsigned short index = (unsigned short)(i / 3 + next() % 8);
                s.append((const char*)&index, 2);
            }
            break;
        default:
            s.append(16 + next() % 240, 0);
            break;
        }
    }
    s.resize(kCorpusSize);
    return s;
}

const std::string& corpus()
{
    static const std::string c = makeCorpus();
    return c;
}

std::string encode(int type)
{
    CCodec* encoder = getCompressor((ECompressionType)type, true);
    CInStreamMemory in(corpus().data(), (int)corpus().size());
    COutStreamMemory out;
    encoder->start();
    if (encoder->convertData(in, out) != 1 || encoder->end(out) != 1) {
        fprintf(stderr, "encoding type %d failed\n", type);
        exit(1);
    }
    releaseCodec(encoder);
    int size = out.tell();
    CInStreamMemory written;
    out.detachToInStreamMemory(written);
    std::string s(size, 0);
    written.read(&s[0], size);
    return s;
}

const std::string& encoded(int type)
{
    static std::vector<std::string> streams(kCompressionTypeCount);
    if (streams[type].empty())
        streams[type] = encode(type);
    return streams[type];
}

const std::string& zlibStream()
{
    static std::string s;
    if (s.empty()) {
        uLongf size = compressBound(corpus().size());
        s.resize(size);
        compress2((Bytef*)&s[0], &size, (const Bytef*)corpus().data(), corpus().size(), 9);
        s.resize(size);
    }
    return s;
}

const std::string& bzip2Stream()
{
    static std::string s;
    if (s.empty()) {
        unsigned size = (unsigned)corpus().size() * 2;
        s.resize(size);
        BZ2_bzBuffToBuffCompress(&s[0], &size, (char*)corpus().data(), (unsigned)corpus().size(), 9, 0, 0);
        s.resize(size);
    }
    return s;
}

void BM_engine_decode(benchmark::State& state)
{
    int type = (int)state.range(0);
    const std::string& stored = encoded(type);
    static char out[kCorpusSize];
    for (auto _ : state) {
        CInStreamMemory* source = new CInStreamMemory(stored.data(), (int)stored.size());
        CInStreamPipe pipe;
        pipe.open(getCompressor((ECompressionType)type, false), source, 1, kPipeBufferSize);
        pipe.setLogicalSize(kCorpusSize);
        if (pipe.read(out, kCorpusSize) != kCorpusSize || memcmp(out, corpus().data(), kCorpusSize) != 0)
            answerDiffers(state, "decoded data differs");
        pipe.close();
    }
    state.SetBytesProcessed(state.iterations() * kCorpusSize);
    state.counters["ratio"] = (double)stored.size() / kCorpusSize;
}
BENCHMARK(BM_engine_decode)->DenseRange(1, 10)->Unit(benchmark::kMillisecond);

// Inflate as the engine decodes: the stream in memory, the output through a
// 2048-byte window copied out as it fills.
void BM_zlib_inflate(benchmark::State& state)
{
    static char out[kCorpusSize];
    for (auto _ : state) {
        z_stream z = {};
        inflateInit(&z);
        z.next_in = (Bytef*)zlibStream().data();
        z.avail_in = (uInt)zlibStream().size();
        Bytef window[kPipeBufferSize];
        int total = 0;
        int r = Z_OK;
        while (r == Z_OK) {
            z.next_out = window;
            z.avail_out = sizeof window;
            r = inflate(&z, Z_NO_FLUSH);
            int made = (int)(sizeof window - z.avail_out);
            if (total + made > kCorpusSize)
                break;
            memcpy(out + total, window, made);
            total += made;
        }
        inflateEnd(&z);
        if (r != Z_STREAM_END || total != kCorpusSize || memcmp(out, corpus().data(), kCorpusSize) != 0)
            answerDiffers(state, "inflate failed");
    }
    state.SetBytesProcessed(state.iterations() * kCorpusSize);
    state.counters["ratio"] = (double)zlibStream().size() / kCorpusSize;
}
BENCHMARK(BM_zlib_inflate)->Unit(benchmark::kMillisecond);

void BM_bzip2_decompress(benchmark::State& state)
{
    static char out[kCorpusSize];
    for (auto _ : state) {
        unsigned size = kCorpusSize;
        if (BZ2_bzBuffToBuffDecompress(out, &size, (char*)bzip2Stream().data(), (unsigned)bzip2Stream().size(), 0,
                                       0) != BZ_OK || memcmp(out, corpus().data(), kCorpusSize) != 0)
            answerDiffers(state, "bzip2 failed");
    }
    state.SetBytesProcessed(state.iterations() * kCorpusSize);
    state.counters["ratio"] = (double)bzip2Stream().size() / kCorpusSize;
}
BENCHMARK(BM_bzip2_decompress)->Unit(benchmark::kMillisecond);

// ---- The adaptive Huffman stream in two halves ----------------------------------

// The tree the adaptive decoder holds after the whole corpus.
const CHuffmanTree& finalHuffmanTree()
{
    static CHuffmanTree tree;
    static bool made = false;
    if (!made) {
        CHuffmanDecompress* decoder = (CHuffmanDecompress*)getCompressor(eCompressionHuffman, false);
        static char out[kCorpusSize];
        const std::string& stored = encoded(eCompressionHuffman);
        int srcSize = (int)stored.size();
        int dstSize = kCorpusSize;
        decoder->setRemainingSymbols(kCorpusSize);
        if (!decoder->convertBufferToBuffer(stored.data(), srcSize, out, dstSize, 1) || dstSize != 0 ||
            memcmp(out, corpus().data(), kCorpusSize) != 0) {
            fprintf(stderr, "the adaptive Huffman stream did not decode to the corpus\n");
            exit(1);
        }
        memcpy(tree.nodes, decoder->nodes, sizeof tree.nodes);
        tree.escape = decoder->escape;
        releaseCodec(decoder);
        made = true;
    }
    return tree;
}

// The final tree frozen: its codes, and where the first 8 bits of a code
// lead from the root (as in the adaptive decoder's table).
struct SFrozenHuffman {
    enum { kTableBits = 8 };
    struct SEntry {
        u16 node;     // a leaf, or the node at depth 8 the code goes on from
        u16 length;   // bits used
    };
    CHuffmanTree::SNode nodes[kHuffmanNodes];
    SEntry table[1 << kTableBits];
    std::string coded;   // the corpus in the frozen codes, padded with 8 zero bytes

    void fill(u16 node, int depth, u32 bits)
    {
        if (depth == kTableBits || !(nodes[node].weight & 1)) {
            for (u32 rest = 0; rest < 1u << (kTableBits - depth); rest++)
                table[bits | rest << depth] = {node, (u16)depth};
            return;
        }
        u16 one = nodes[node].child;
        fill((u16)(one - 1), depth + 1, bits);
        fill(one, depth + 1, bits | 1u << depth);
    }

    SFrozenHuffman()
    {
        const CHuffmanTree& tree = finalHuffmanTree();
        memcpy(nodes, tree.nodes, sizeof nodes);
        fill(kHuffmanRoot, 0, 0);
        // Each symbol's leaf and code, root decision in bit 0.
        u32 codes[256] = {};
        u16 lengths[256] = {};
        for (int node = 1; node < kHuffmanRoot; node++) {
            if ((nodes[node].weight & 1) || node == tree.escape)
                continue;
            int symbol = nodes[node].child & 255;
            if (!tree.getCode((u16)node, codes[symbol], lengths[symbol])) {
                fprintf(stderr, "a frozen Huffman code is longer than 32 bits\n");
                exit(1);
            }
        }
        u64 acc = 0;
        int held = 0;
        for (unsigned char c : corpus()) {
            if (lengths[c] == 0) {
                fprintf(stderr, "byte %d has no leaf in the final tree\n", c);
                exit(1);
            }
            acc |= (u64)codes[c] << held;
            held += lengths[c];
            while (held >= 8) {
                coded += (char)(u8)acc;
                acc >>= 8;
                held -= 8;
            }
        }
        if (held > 0)
            coded += (char)(u8)acc;
        coded.append(8, 0);
    }
};

const SFrozenHuffman& frozenHuffman()
{
    static const SFrozenHuffman* frozen = new SFrozenHuffman;
    return *frozen;
}

// The walk alone: the adaptive decoder's walk (the 8-bit table, then a bit
// a step) over the frozen tree, writing as many symbols as the corpus has.
void decodeFrozen(const SFrozenHuffman& f, u8* out)
{
    const u8* src = (const u8*)f.coded.data();
    const u8* srcEnd = src + f.coded.size();
    const CHuffmanTree::SNode* nodes = f.nodes;
    u64 buffer = 0;
    int count = 0;
    for (u8* dst = out; dst < out + kCorpusSize; dst++) {
        if (count < 32)
            refillBits(buffer, count, src, srcEnd);
        const SFrozenHuffman::SEntry& entry = f.table[buffer & ((1u << SFrozenHuffman::kTableBits) - 1)];
        u16 node = entry.node;
        buffer >>= entry.length;
        count -= entry.length;
        while (nodes[node].weight & 1) {
            node = (u16)(nodes[node].child - 1 + (u16)(buffer & 1));
            buffer >>= 1;
            count--;
        }
        *dst = (u8)nodes[node].child;
    }
}

void BM_huffman_frozen_walk(benchmark::State& state)
{
    const SFrozenHuffman& frozen = frozenHuffman();
    static u8 out[kCorpusSize];
    for (auto _ : state) {
        decodeFrozen(frozen, out);
        if (memcmp(out, corpus().data(), kCorpusSize) != 0)
            answerDiffers(state, "the frozen walk decoded other bytes");
    }
    state.SetBytesProcessed(state.iterations() * kCorpusSize);
    state.counters["ratio"] = (double)(frozen.coded.size() - 8) / kCorpusSize;
}
BENCHMARK(BM_huffman_frozen_walk)->Unit(benchmark::kMillisecond);

// The updates alone: the tree's updates for every symbol of the corpus as
// the adaptive decoder makes them (a new symbol's leaf added and climbed
// from, any other raised along the path its code walked), with no bits read
// and no decoding table kept. The paths are recorded beforehand from a tree
// updated by climbing, which ends the same.
class CLeafTrackingTree : public CHuffmanTree {
public:
    CLeafTrackingTree() { memset(leaves, 0, sizeof leaves); }
    void setValNode(unsigned char symbol, unsigned short node) override { leaves[symbol] = node; }
    u16 leaves[256];
};

// For each symbol: the depth of its leaf and the leaf, then the path from
// the root; a depth of 0 is a symbol not in the tree yet, followed by it.
const std::vector<u16>& walkedPaths()
{
    static std::vector<u16> trace;
    if (trace.empty()) {
        CLeafTrackingTree tree;
        u16 path[kHuffmanNodes];
        for (unsigned char c : corpus()) {
            u16 leaf = tree.leaves[c];
            if (!leaf) {
                trace.push_back(0);
                trace.push_back(c);
                tree.increment(tree.add(c));
                continue;
            }
            int depth = 0;
            for (u16 n = tree.nodes[leaf].parent; n != 0; n = tree.nodes[n].parent)
                path[depth++] = n;
            trace.push_back((u16)depth);
            trace.push_back(leaf);
            for (int k = depth - 1; k >= 0; k--)
                trace.push_back(path[k]);
            tree.increment(leaf);
        }
    }
    return trace;
}

void BM_huffman_updates(benchmark::State& state)
{
    static CHuffmanTree tree;
    const std::vector<u16>& trace = walkedPaths();
    const CHuffmanTree& adaptive = finalHuffmanTree();
    for (auto _ : state) {
        tree.clearTree();
        for (const u16* t = trace.data(); t < trace.data() + trace.size();) {
            int depth = *t++;
            if (depth == 0) {
                tree.increment(tree.add((u8)*t++));
            } else {
                u16 leaf = *t++;
                tree.incrementWalked(leaf, t, depth);
                t += depth;
            }
        }
        // The same updates leave the same tree as the decoder's.
        if (memcmp(tree.nodes, adaptive.nodes, sizeof tree.nodes) != 0 || tree.escape != adaptive.escape)
            answerDiffers(state, "the updates alone left another tree");
    }
    state.SetBytesProcessed(state.iterations() * kCorpusSize);
}
BENCHMARK(BM_huffman_updates)->Unit(benchmark::kMillisecond);

void printSizes()
{
    printf("%-16s %10s %8s %10s %10s\n", "type", "bytes", "ratio", "/ zlib", "/ bzip2");
    double zlibSize = (double)zlibStream().size();
    double bzip2Size = (double)bzip2Stream().size();
    for (int type = 1; type < kCompressionTypeCount; type++) {
        double size = (double)encoded(type).size();
        printf("%-16s %10.0f %8.3f %10.3f %10.3f\n", getCompressionTypeName(type), size, size / kCorpusSize,
               size / zlibSize, size / bzip2Size);
    }
    printf("%-16s %10.0f %8.3f\n", "zlib -9", zlibSize, zlibSize / kCorpusSize);
    printf("%-16s %10.0f %8.3f\n\n", "bzip2 -9", bzip2Size, bzip2Size / kCorpusSize);
}

} // namespace

int main(int argc, char** argv)
{
    printf("Compressed size of a %d-byte asset-like corpus (ratio: compressed / original;\n"
           "/ zlib and / bzip2: the type's size over theirs, below 1 the type is smaller)\n", kCorpusSize);
    printSizes();
    // The single codecs against inflate, the block-sorting chains against bzip2.
    std::vector<SBenchPair> pairs;
    static std::vector<std::string> names;
    for (int type = 1; type < kCompressionTypeCount; type++)
        names.push_back("BM_engine_decode/" + std::to_string(type));
    for (int type = 1; type < kCompressionTypeCount; type++)
        pairs.push_back({names[type - 1].c_str(), type < eCompressionBZipHuffman ? "BM_zlib_inflate" : "BM_bzip2_decompress"});
    // The adaptive Huffman stream's two halves against inflate: what the
    // walk alone and the updates alone cost of its ratio.
    pairs.push_back({"BM_huffman_frozen_walk", "BM_zlib_inflate"});
    pairs.push_back({"BM_huffman_updates", "BM_zlib_inflate"});
    int r = runWithRatios(argc, argv, pairs);
    return gAnswerDiffers ? 1 : r;
}
