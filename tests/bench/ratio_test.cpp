// The ratio line of the benchmark programs, fed with the runs Google
// Benchmark reports in its different modes.

#include "ratio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef benchmark::BenchmarkReporter::Run SRun;

// A run of `iterations` taking `seconds` in all, of processor time and of
// real time alike.
SRun iterationRun(const char* name, double seconds, benchmark::TimeUnit unit = benchmark::kNanosecond)
{
    SRun run;
    run.run_name.function_name = name;
    run.iterations = 10;
    run.real_accumulated_time = seconds;
    run.cpu_accumulated_time = seconds;
    run.time_unit = unit;
    return run;
}

// A run whose processor time and real time differ: `timeType` names the
// one it measures ("" for processor time, "real_time" for UseRealTime).
SRun timedRun(const char* name, double cpu, double real, const char* timeType)
{
    SRun run = iterationRun(name, cpu);
    run.real_accumulated_time = real;
    run.run_name.time_type = timeType;
    return run;
}

SRun aggregateRun(const char* name, const char* aggregate, double seconds)
{
    SRun run = iterationRun(name, seconds);
    run.run_type = SRun::RT_Aggregate;
    run.aggregate_name = aggregate;
    return run;
}

// The ratio printed for the pair, or "" when it has no line.
std::string ratioOf(const std::vector<SRun>& runs, const char* engine, const char* reference)
{
    CRatioReporter reporter;
    reporter.record(runs);
    std::string table = ratioTable(reporter, { { engine, reference } });
    std::string label = std::string(engine) + " / " + reference;
    size_t at = table.find(label);
    if (at == std::string::npos)
        return "";
    size_t end = table.find('\n', at);
    std::string line = table.substr(at + label.size(), end - at - label.size());
    return line.substr(line.find_first_not_of(' '));
}

TEST(BenchRatio, EveryReportingMode)
{
    SRun repeated = iterationRun("BM_a", 1.0);
    repeated.run_name.repetitions = "repeats:3";
    SRun failed = iterationRun("BM_b", 9.0);
    failed.error_occurred = true;
    struct SCase {
        const char* what;
        std::vector<SRun> runs;
        const char* ratio;
        // A benchmark that measures real time has it in its name.
        const char* engine = "BM_a";
        const char* reference = "BM_b";
    };
    const SCase cases[] = {
        { "one run each", { iterationRun("BM_a", 2.0), iterationRun("BM_b", 1.0) }, "2.000" },
        // The median, which one slow repetition does not move.
        { "repetitions and their aggregates",
          { iterationRun("BM_a", 1.0), iterationRun("BM_a", 5.0), iterationRun("BM_a", 1.0),
            aggregateRun("BM_a", "mean", 7.0 / 3.0), aggregateRun("BM_a", "median", 1.0),
            aggregateRun("BM_a", "stddev", 2.0), iterationRun("BM_b", 2.0), iterationRun("BM_b", 2.0),
            aggregateRun("BM_b", "mean", 2.0), aggregateRun("BM_b", "median", 2.0) },
          "0.500" },
        { "aggregates only",
          { aggregateRun("BM_a", "mean", 3.0), aggregateRun("BM_a", "median", 9.0), aggregateRun("BM_a", "cv", 0.5),
            aggregateRun("BM_b", "stddev", 0.1), aggregateRun("BM_b", "median", 4.5), aggregateRun("BM_b", "mean", 1.0) },
          "2.000" },
        { "a mean aggregate alone", { aggregateRun("BM_a", "mean", 3.0), aggregateRun("BM_b", "mean", 2.0) }, "1.500" },
        { "repetitions without aggregates, an odd count",
          { iterationRun("BM_a", 8.0), iterationRun("BM_a", 1.0), iterationRun("BM_a", 3.0), iterationRun("BM_b", 4.0) },
          "0.750" },
        { "repetitions without aggregates, an even count",
          { iterationRun("BM_a", 1.0), iterationRun("BM_a", 3.0), iterationRun("BM_a", 9.0), iterationRun("BM_a", 5.0),
            iterationRun("BM_b", 4.0) },
          "1.000" },
        { "different time units",
          { iterationRun("BM_a", 1.0, benchmark::kMillisecond), iterationRun("BM_b", 1.0, benchmark::kNanosecond) },
          "1.000" },
        { "repetitions set in the code", { repeated, iterationRun("BM_b", 4.0) }, "0.250" },
        { "processor time unless real time is measured",
          { timedRun("BM_a", 2.0, 6.0, ""), timedRun("BM_b", 8.0, 3.0, "real_time") }, "0.667", "BM_a",
          "BM_b/real_time" },
        { "real time on both sides",
          { timedRun("BM_a", 2.0, 6.0, "real_time"), timedRun("BM_b", 8.0, 3.0, "real_time") }, "2.000",
          "BM_a/real_time", "BM_b/real_time" },
        { "a reference that failed", { iterationRun("BM_a", 1.0), failed }, "" },
        { "a reference that did not run", { iterationRun("BM_a", 1.0) }, "" },
    };
    for (const SCase& c : cases)
        EXPECT_EQ(ratioOf(c.runs, c.engine, c.reference), c.ratio) << c.what;
}

// The defaults come after the program's name and before the command line's
// own arguments, which the library reads later and so let win (a user's
// --benchmark_repetitions=1 must not be undone by the default of three).
TEST(BenchRatio, DefaultsGoAheadOfTheCommandLine)
{
    char program[] = "some_bench", filter[] = "--benchmark_filter=pose", once[] = "--benchmark_repetitions=1";
    char* argv[] = { program, filter, once, nullptr };
    const std::vector<char*> args = ratioArguments(3, argv);
    ASSERT_EQ(args.size(), 7u);
    EXPECT_EQ(args[0], program);
    EXPECT_STREQ(args[1], "--benchmark_repetitions=3");
    EXPECT_STREQ(args[2], "--benchmark_enable_random_interleaving=true");
    EXPECT_STREQ(args[3], "--benchmark_report_aggregates_only=true");
    EXPECT_EQ(args[4], filter);
    EXPECT_EQ(args[5], once);
    EXPECT_EQ(args[6], nullptr);
}

// The host line's account of the copies the engine runs: the features it
// reads off CPUID and the processor's answer the engine asks must agree, or a
// leaf, register or bit in its table is wrong and the line would blame a
// feature the host has. (An operating system that leaves AVX's registers
// off makes the engine decline features CPUID still reports, so on a host
// without the copies only the line's words are checked.)
TEST(BenchHost, MissingFlagsAgreeWithTheEngine)
{
    const std::string missing = hostMissingX86V3Flags();
    const std::string copies = hostEngineCopies();
    if (hostRunsX86V3()) {
#if !defined(__clang__)
        // GCC's question is the whole level; clang's the four flags below.
        EXPECT_EQ(missing, "");
#endif
        for (const char* flag : { " avx2 ", " fma ", " bmi1 ", " bmi2 " })
            EXPECT_EQ((missing + " ").find(flag), std::string::npos) << flag;
        EXPECT_EQ(copies, "the engine's x86-64-v3 copies");
    } else {
        EXPECT_NE(copies.find("baseline"), std::string::npos);
    }
}

// A field of /proc/cpuinfo is found by its whole name: "model" is the
// processor's model number, not the "model name" line above it.
TEST(BenchHost, CpuInfoFieldsByTheirWholeName)
{
    const std::string number = hostCpuInfo("model"), name = hostCpuInfo("model name");
    ASSERT_FALSE(number.empty());
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
    EXPECT_EQ(hostCpuModel().compare(0, name.size(), name), 0);
    EXPECT_EQ(hostCpuInfo("no such field"), "");
}

} // namespace
