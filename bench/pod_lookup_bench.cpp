// Looking a name up among 10,000 archive entries (a binary search over the
// sorted directory, in name mode and in hash mode) against std::unordered_map
// holding the same names.

#include <stdio.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "core/io/pod.h"
#include "core/io/pod_writer.h"
#include "core/io/woxstream_memory.h"
#include "ratio.h"

namespace {

const int kEntries = 10000;

// Names as an asset build makes them: a directory, a level or kind, a file.
const std::vector<std::string>& names()
{
    static std::vector<std::string> list;
    if (list.empty()) {
        static const char* const dirs[] = { "art", "models", "world", "sound", "package", "materials" };
        for (int i = 0; i < kEntries; i++) {
            char name[128];
            snprintf(name, sizeof name, "%s\\Floor%d\\Room_%03d_part%d.dat", dirs[i % 6], i % 4, (i * 7919) % 1000, i);
            list.push_back(name);
        }
    }
    return list;
}

// The order the lookups ask in: every name once, scattered.
const std::vector<int>& askOrder()
{
    static std::vector<int> order;
    if (order.empty()) {
        for (int i = 0; i < kEntries; i++)
            order.push_back((int)((i * 7307LL) % kEntries));
    }
    return order;
}

const std::string& archiveBytes()
{
    static std::string bytes;
    if (bytes.empty()) {
        CPodWriter writer(4);
        std::string error;
        for (const std::string& name : names()) {
            if (!writer.addFile(name.c_str(), "x", 1, 0, error)) {
                fprintf(stderr, "%s\n", error.c_str());
                abort();
            }
        }
        bytes = writer.bytes();
    }
    return bytes;
}

void mountFromMemory(CPodFile& pod, bool hashed)
{
    pod.setHashMode(hashed);
    CInStreamMemory in(archiveBytes().data(), (int)archiveBytes().size());
    char error[kPodErrorSize];
    if (!pod.readDirectory(in, (int)archiveBytes().size(), error)) {
        fprintf(stderr, "%s\n", error);
        abort();
    }
}

void lookUpInArchive(benchmark::State& state, bool hashed)
{
    CPodFile pod;
    mountFromMemory(pod, hashed);
    const std::vector<std::string>& list = names();
    const std::vector<int>& order = askOrder();
    size_t next = 0;
    for (auto _ : state) {
        int found = pod.find(list[order[next]].c_str());
        benchmark::DoNotOptimize(found);
        if (++next == order.size())
            next = 0;
    }
}

void BM_PodFile_find(benchmark::State& state)
{
    lookUpInArchive(state, false);
}

void BM_PodFile_find_hashed(benchmark::State& state)
{
    lookUpInArchive(state, true);
}

void BM_unordered_map_find(benchmark::State& state)
{
    std::unordered_map<std::string, int> map;
    const std::vector<std::string>& list = names();
    for (int i = 0; i < kEntries; i++)
        map[list[i]] = i;
    const std::vector<int>& order = askOrder();
    size_t next = 0;
    for (auto _ : state) {
        // The lookups take a C string, as the file lookup has.
        auto it = map.find(list[order[next]].c_str());
        benchmark::DoNotOptimize(it);
        if (++next == order.size())
            next = 0;
    }
}

} // namespace

BENCHMARK(BM_PodFile_find);
BENCHMARK(BM_PodFile_find_hashed);
BENCHMARK(BM_unordered_map_find);

RUVU_BENCH_MAIN({ { "BM_PodFile_find", "BM_unordered_map_find" },
                  { "BM_PodFile_find_hashed", "BM_unordered_map_find" } })
