// Runs the registered benchmarks and prints, for each named pair, how the
// engine's time compares with the outside reference's.
//
//     BENCHMARK(BM_engine_heap); BENCHMARK(BM_malloc);
//     RUVU_BENCH_MAIN({ "BM_engine_heap", "BM_malloc" });
//
// The programs run their benchmarks three times, interleaved, unless the
// command line says otherwise (ratioArguments). With repetitions the ratio is
// taken from their medians (the "median" aggregate, or the repetitions
// themselves when only they are reported), whichever of them are printed.
// Times are compared in seconds whatever unit each benchmark reports in: the
// processor time of a benchmark's thread, or its real (or manual) time when
// it measures that (UseRealTime, UseManualTime).
#pragma once

#include <benchmark/benchmark.h>
#include <stdio.h>

#include <algorithm>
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
                if (run.aggregate_name == "median") {
                    t.median = seconds;
                    t.hasMedian = true;
                } else if (run.aggregate_name == "mean") {
                    t.mean = seconds;
                    t.hasMean = true;
                }
            } else {
                t.repetitions.push_back(seconds);
            }
        }
    }

    // The median time of a benchmark's repetitions in seconds (the "median"
    // aggregate, else the median of the repetitions reported one by one,
    // else the "mean" aggregate); false when it has not run. A slow spell of
    // the host that falls on one repetition in three moves the mean by a
    // third of its size, and the median not at all.
    bool seconds(const std::string& name, double* out) const
    {
        auto found = times.find(name);
        if (found == times.end())
            return false;
        const STimes& t = found->second;
        if (t.hasMedian) {
            *out = t.median;
        } else if (!t.repetitions.empty()) {
            std::vector<double> sorted = t.repetitions;
            std::sort(sorted.begin(), sorted.end());
            const size_t half = sorted.size() / 2;
            *out = sorted.size() % 2 ? sorted[half] : (sorted[half - 1] + sorted[half]) / 2;
        } else if (t.hasMean) {
            *out = t.mean;
        } else {
            return false;
        }
        return true;
    }

private:
    struct STimes {
        std::vector<double> repetitions;   // reported one by one
        double median = 0;                 // the "median" aggregate
        bool hasMedian = false;
        double mean = 0;                   // the "mean" aggregate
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

// The command line a ratio program hands to Google Benchmark: its own
// arguments, with defaults put ahead of them so that a flag given there comes
// later and wins. A ratio of two times taken minutes apart says as much of the
// host as of the code: a virtual machine's speed drifts by a sixth or more as
// its neighbours' work starts and ends. So each benchmark runs three times,
// the repetitions of all of them interleaved in a random order, and the ratio
// is taken from their medians (the repetitions' own lines are left out of the
// table above it); an engine's benchmark and its reference's then take turns
// and a drift slows both alike.
inline std::vector<char*> ratioArguments(int argc, char** argv)
{
    static char repetitions[] = "--benchmark_repetitions=3";
    static char interleaved[] = "--benchmark_enable_random_interleaving=true";
    static char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
    std::vector<char*> args;
    args.push_back(argc > 0 ? argv[0] : nullptr);
    args.push_back(repetitions);
    args.push_back(interleaved);
    args.push_back(aggregatesOnly);
    for (int i = 1; i < argc; i++)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    return args;
}

// Google Benchmark's start with a ratio program's defaults (ratioArguments).
// The arguments are kept for the program's life, as the library may read
// them after it starts.
inline void initializeForRatios(int argc, char** argv)
{
    static std::vector<char*> args;
    args = ratioArguments(argc, argv);
    int count = (int)args.size() - 1;
    benchmark::Initialize(&count, args.data());
}

inline int runWithRatios(int argc, char** argv, const std::vector<SBenchPair>& pairs)
{
    initializeForRatios(argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fputs(ratioTable(reporter, pairs).c_str(), stdout);
    benchmark::Shutdown();
    return 0;
}

#define RUVU_BENCH_MAIN(...) \
    int main(int argc, char** argv) { return runWithRatios(argc, argv, __VA_ARGS__); }
