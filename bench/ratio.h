// Runs the registered benchmarks and prints, for each named pair, how the
// engine's time compares with the outside reference's.
//
//     BENCHMARK(BM_engine_heap); BENCHMARK(BM_malloc);
//     RUVU_BENCH_MAIN({ "BM_engine_heap", "BM_malloc" });
//
// With --benchmark_repetitions the ratio is taken from the mean of the
// repetitions (the "mean" aggregate, or the repetitions themselves when only
// they are reported), so it prints with --benchmark_report_aggregates_only
// too. Times are compared in seconds whatever unit each benchmark reports in:
// the processor time of a benchmark's thread, or its real (or manual) time
// when it measures that (UseRealTime, UseManualTime).
#pragma once

#include <benchmark/benchmark.h>
#include <stdio.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host.h"

class CRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        record(runs);
        ConsoleReporter::ReportRuns(runs);
    }

    // Keeps the time of each run under its benchmark's plain name.
    void record(const std::vector<Run>& runs)
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            benchmark::BenchmarkName name = run.run_name;
            name.repetitions.clear();
            STimes& t = times[name.str()];
            // A benchmark that measures real (or manual) time says so in its
            // name; the others are compared by the processor time of their
            // thread, which other work on a busy machine does not stretch.
            const double time = name.time_type.empty() ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
            double seconds = time / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "mean") {
                    t.mean = seconds;
                    t.hasMean = true;
                }
            } else {
                t.sum += seconds;
                t.count++;
            }
        }
    }

    // The mean time of a benchmark in seconds; false when it has not run.
    bool seconds(const std::string& name, double* out) const
    {
        auto found = times.find(name);
        if (found == times.end())
            return false;
        const STimes& t = found->second;
        if (t.hasMean)
            *out = t.mean;
        else if (t.count > 0)
            *out = t.sum / t.count;
        else
            return false;
        return true;
    }

private:
    struct STimes {
        double sum = 0;      // of the repetitions reported one by one
        int count = 0;
        double mean = 0;     // the "mean" aggregate
        bool hasMean = false;
    };
    std::map<std::string, STimes> times;
};

typedef std::pair<const char*, const char*> SBenchPair;   // engine, reference

// The table of ratios for the pairs whose both benchmarks ran, under the
// line that says what host they ran on.
inline std::string ratioTable(const CRatioReporter& reporter, const std::vector<SBenchPair>& pairs)
{
    char line[256];
    snprintf(line, sizeof line, "\n%-40s %s\n", "engine / reference", "time ratio (below 1: the engine is faster)");
    std::string table = "\n" + hostLine() + line;
    for (const SBenchPair& pair : pairs) {
        double engine, reference;
        if (!reporter.seconds(pair.first, &engine) || !reporter.seconds(pair.second, &reference) || reference <= 0)
            continue;
        snprintf(line, sizeof line, "%-40s %.3f\n", (std::string(pair.first) + " / " + pair.second).c_str(),
                 engine / reference);
        table += line;
    }
    return table;
}

inline int runWithRatios(int argc, char** argv, const std::vector<SBenchPair>& pairs)
{
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fputs(ratioTable(reporter, pairs).c_str(), stdout);
    benchmark::Shutdown();
    return 0;
}

#define RUVU_BENCH_MAIN(...) \
    int main(int argc, char** argv) { return runWithRatios(argc, argv, __VA_ARGS__); }
