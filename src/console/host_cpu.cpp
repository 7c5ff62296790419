#include "console/host_cpu.h"

RUVU_RUNS_BEFORE_SANITIZERS bool hostRunsX86V3()
{
    __builtin_cpu_init();
#if defined(__clang__)
    // This compiler names no architecture levels here; these features are
    // the ones the copies' code can use.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2");
#else
    return __builtin_cpu_supports("x86-64-v3");
#endif
}
