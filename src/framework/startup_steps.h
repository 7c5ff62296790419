// Start-up and shut-down as tables of named steps, run in order. Each step
// is announced before it runs, so a test can record the order through the
// hook; the program leaves the hook null.
#pragma once

extern void (*gStartupStepHook)(const char* step);

template <typename T>
struct SStartupStep {
    const char* name;
    void (*run)(T& object);
};

// Tells the hook, if any, that the step is about to run.
void announceStartupStep(const char* name);

template <typename T, int N>
void runStartupSteps(T& object, const SStartupStep<T> (&steps)[N])
{
    for (const SStartupStep<T>& step : steps) {
        announceStartupStep(step.name);
        step.run(object);
    }
}
