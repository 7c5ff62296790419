// The old pad channels. The host has no pads on these channels.
#pragma once

#include "console/types.h"

#define PAD_CHAN0_BIT 0x80000000u
#define PAD_CHAN1_BIT 0x40000000u
#define PAD_CHAN2_BIT 0x20000000u
#define PAD_CHAN3_BIT 0x10000000u

// Asks the pads on the given channels to recalibrate; answers TRUE once the
// request is taken (always, as no pad is attached).
BOOL PADRecalibrate(u32 mask);
