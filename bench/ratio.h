// Runs the registered benchmarks and prints, for each named pair, how the
// engine's time compares with the outside reference's.
//
//     BENCHMARK(BM_engine_heap); BENCHMARK(BM_malloc);
//     RUVU_BENCH_MAIN({ "BM_engine_heap", "BM_malloc" });
#pragma once

#include <benchmark/benchmark.h>
#include <stdio.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

class CRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

typedef std::pair<const char*, const char*> SBenchPair;   // engine, reference

inline int runWithRatios(int argc, char** argv, const std::vector<SBenchPair>& pairs)
{
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\n%-40s %s\n", "engine / reference", "time ratio (below 1: the engine is faster)");
    for (const SBenchPair& pair : pairs) {
        auto engine = reporter.times.find(pair.first);
        auto reference = reporter.times.find(pair.second);
        if (engine == reporter.times.end() || reference == reporter.times.end() || reference->second <= 0)
            continue;
        printf("%-40s %.3f\n", (std::string(pair.first) + " / " + pair.second).c_str(),
               engine->second / reference->second);
    }
    benchmark::Shutdown();
    return 0;
}

#define RUVU_BENCH_MAIN(...) \
    int main(int argc, char** argv) { return runWithRatios(argc, argv, __VA_ARGS__); }
