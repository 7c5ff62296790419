// Fast strings against std::string (making a 40-character name, copying
// it), and the engine's file stream against the C library's stdio on the
// same 1 MB disc file (a byte at a time, and in 4 KB reads).

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "console/host.h"
#include "core/io/woxstream_file.h"
#include "core/text/woxstring.h"
#include "ratio.h"
#include "scratch.h"

namespace {

// Each escaped backslash is one character, so the name is 40 characters long.
const char* const kName = "world\\levels\\Training_Plough_Variant.lvl";   // past any small-string buffer
const int kFileSize = 1 << 20;

void BM_FastString_create(benchmark::State& state)
{
    for (auto _ : state) {
        FastString s = kName;
        benchmark::DoNotOptimize(s.text);
    }
}

void BM_std_string_create(benchmark::State& state)
{
    // Destroying the string at the end of each pass is timed along with making it; handing its
    // text to DoNotOptimize keeps the compiler from dropping the unused string.
    for (auto _ : state) {
        std::string s = kName;
        benchmark::DoNotOptimize(s.data());
    }
}

void BM_FastString_copy(benchmark::State& state)
{
    // Built before the loop, so that only the copy and its destruction are timed.
    FastString original = kName;
    for (auto _ : state) {
        FastString copy = original;
        benchmark::DoNotOptimize(copy.text);
    }
}

void BM_std_string_copy(benchmark::State& state)
{
    std::string original = kName;
    for (auto _ : state) {
        std::string copy = original;
        benchmark::DoNotOptimize(copy.data());
    }
}

// A disc made once for the run: one file of 1 MB.
const std::string& discFile()
{
    // Also the mark that the disc is made: while it is empty the next call makes the file, and
    // later calls return the same path. Callers ask for it before their timed loop, so that the
    // writing isn't measured.
    static std::string path;
    if (path.empty()) {
        const std::string dir = makeBenchScratch("ruvu-bench");
        if (dir.empty())
            abort();
        // The stream benchmarks open the bare name "data.bin", so the host's disc root has to be
        // this directory; the stdio ones use the full path returned here.
        snprintf(hostOptions().discRoot, sizeof hostOptions().discRoot, "%s", dir.c_str());
        path = dir + "/data.bin";
        FILE* f = fopen(path.c_str(), "wb");
        // As 31 is odd, the bytes run through all 256 values before repeating: i = 9 gives 279 &
        // 0xFF = 23.
        for (int i = 0; i < kFileSize; i++)
            fputc((i * 31) & 0xFF, f);
        fclose(f);
    }
    return path;
}

void BM_stream_getChar(benchmark::State& state)
{
    discFile();
    for (auto _ : state) {
        // Opened anew in each pass, as the stdio loop does with fopen, so both sides pay for
        // opening.
        CInStreamFile in;
        if (!in.open("data.bin", eFileModeBinary))
            abort();
        long sum = 0;
        // Only a negative value ends the loop, so the 0xFF bytes in the file have to come back as
        // 255, not -1.
        for (int c = in.getChar(); c >= 0; c = in.getChar())
            sum += c;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)kFileSize);
}

void BM_stdio_fgetc(benchmark::State& state)
{
    const std::string& path = discFile();
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "rb");
        long sum = 0;
        // c is an int so that a 0xFF byte stays distinct from EOF.
        for (int c = fgetc(f); c != EOF; c = fgetc(f))
            sum += c;
        fclose(f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)kFileSize);
}

void BM_stream_read(benchmark::State& state)
{
    discFile();
    static char buffer[4096];
    for (auto _ : state) {
        CInStreamFile in;
        if (!in.open("data.bin", eFileModeBinary))
            abort();
        long total = 0;
        // The total is 1048576 bytes, or 256 reads when each fills the buffer; a result of zero or
        // less ends the loop.
        for (int n = in.read(buffer, sizeof buffer); n > 0; n = in.read(buffer, sizeof buffer))
            total += n;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)kFileSize);
}

void BM_stdio_fread(benchmark::State& state)
{
    const std::string& path = discFile();
    static char buffer[4096];
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "rb");
        long total = 0;
        // fread returns a size_t, so zero is the one value that ends the loop, at the end of the
        // file or on an error.
        for (size_t n = fread(buffer, 1, sizeof buffer, f); n > 0; n = fread(buffer, 1, sizeof buffer, f))
            total += (long)n;
        fclose(f);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)kFileSize);
}

} // namespace

BENCHMARK(BM_FastString_create);
BENCHMARK(BM_std_string_create);
BENCHMARK(BM_FastString_copy);
BENCHMARK(BM_std_string_copy);
BENCHMARK(BM_stream_getChar);
BENCHMARK(BM_stdio_fgetc);
BENCHMARK(BM_stream_read);
BENCHMARK(BM_stdio_fread);

// Each pair names the engine's benchmark first and its reference second; the strings have to match
// the functions registered above.
RUVU_BENCH_MAIN({
    { "BM_FastString_create", "BM_std_string_create" },
    { "BM_FastString_copy", "BM_std_string_copy" },
    { "BM_stream_getChar", "BM_stdio_fgetc" },
    { "BM_stream_read", "BM_stdio_fread" },
})
