// The host's processor, asked by the code that keeps a second copy of its
// hot loops built for a newer instruction set.
#pragma once

// Functions the dynamic loader runs while it picks a copy run before the
// sanitizers' run-time is set up: they and what they call must not be
// instrumented.
#define RUVU_RUNS_BEFORE_SANITIZERS __attribute__((no_sanitize("address", "undefined")))

// Whether the host runs x86-64-v3 code (AVX2, FMA and the bit
// instructions); safe to ask before constructors have run.
RUVU_RUNS_BEFORE_SANITIZERS bool hostRunsX86V3();

// Whether code that keeps a copy of a loop for such hosts takes it: when
// asked (tests run both copies) and when the host runs it.
inline bool hostTakesX86V3Copy(bool asked)
{
#if defined(__x86_64__)
    return asked && hostRunsX86V3();
#else
    (void)asked;
    return false;
#endif
}
