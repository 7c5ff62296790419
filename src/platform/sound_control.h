// The sound engine's pause and stop as the platform's screens and its reset
// and power buttons call them (gSoundControl, platform/platform_hooks.h).
#pragma once

#include "platform/platform_hooks.h"

// Through the seam; false (not paused before) and nothing without it.
bool pauseSoundEngine(bool pause, bool all);
void stopSoundAtOnce();
