/*
 * Holds the hook and passes each step's name to it.
 */
#include "framework/startup_steps.h"

void (*gStartupStepHook)(const char* step);

void announceStartupStep(const char* name)
{
    if (gStartupStepHook)
        gStartupStepHook(name);
}
