// Prints, for each named benchmark, how its time compares with a budget of
// the console's frame (a frame must fit in 33.3 ms).
//
//     static const SBenchBudget kBudgets[] = { { "BM_frame", 33.3 } };
//     fputs(budgetTable(reporter, kBudgets).c_str(), stdout);
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "ratio.h"

struct SBenchBudget {
    const char* name;
    double milliseconds;
};

// The table of ratios to the budgets of the benchmarks that ran, under the
// line that says what host they ran on.
inline std::string budgetTable(const CRatioReporter& reporter, const std::vector<SBenchBudget>& budgets)
{
    char line[256];
    snprintf(line, sizeof line, "\n%-60s %s\n", "engine / budget", "time ratio (below 1: within the budget)");
    std::string table = "\n" + hostLine() + line;
    for (const SBenchBudget& budget : budgets) {
        double seconds;
        if (!reporter.seconds(budget.name, &seconds))
            continue;
        char label[160];
        snprintf(label, sizeof label, "%s / %.1f ms", budget.name, budget.milliseconds);
        snprintf(line, sizeof line, "%-60s %.3f\n", label, seconds * 1000.0 / budget.milliseconds);
        table += line;
    }
    return table;
}
