// Floating-point start-up and the bit patterns behind the engine's fast
// square-root approximations: sqrt(x) ~ float of (bits(x) / 2 + kSqrShift),
// 1 / sqrt(x) ~ float of (kInvShift - bits(x) / 2).
#pragma once

extern int OneAsInteger;   // 0x3F800000, the bits of 1.0f
extern int kSqrShift;      // OneAsInteger >> 1
extern int kInvShift;      // OneAsInteger + kSqrShift

void initFloat();   // nothing to do on this platform
void killFloat();
