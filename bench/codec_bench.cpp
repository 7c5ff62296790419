// Decoding speed and compression ratio of every compression type on one
// asset-like corpus (text, vertex floats, index lists, padding), beside zlib
// (inflate) and bzip2 (decompress) on the same bytes. The engine decodes as
// the file stream does, through the decoding stream's 2048-byte buffer, and
// inflate through a window of the same size; every result is compared with
// the corpus (a cost the same for all three).

#include <bzlib.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "core/codec/codec.h"
#include "core/codec/pipe.h"
#include "core/io/woxstream_memory.h"
#include "ratio.h"

namespace {

const int kCorpusSize = 1 << 20;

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
            state.SkipWithError("decoded data differs");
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
            state.SkipWithError("inflate failed");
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
            state.SkipWithError("bzip2 failed");
    }
    state.SetBytesProcessed(state.iterations() * kCorpusSize);
    state.counters["ratio"] = (double)bzip2Stream().size() / kCorpusSize;
}
BENCHMARK(BM_bzip2_decompress)->Unit(benchmark::kMillisecond);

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
    return runWithRatios(argc, argv, pairs);
}
