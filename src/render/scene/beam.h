// The colour functions of the light-shaft effect: blends and sums of packed
// ARGB words (alpha in the top byte), each channel on its own.
#pragma once

#include "console/types.h"

// Each channel a + t (b - a), truncated toward zero and clamped to 0..255.
u32 lerpARGB(u32 a, u32 b, float t);
// Each channel a + b (add) or a - b, clamped to 0..255.
u32 modifyARGB(u32 a, u32 b, bool add);
