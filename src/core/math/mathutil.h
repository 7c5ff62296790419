// Mathematics utilities.
#pragma once

#include "console/types.h"

// The engine's one 31-bit random state; every random function advances it.
// Program entry seeds it from the clock.
extern u32 gRandomNumber;
