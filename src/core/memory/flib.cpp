/*
 * Derives two integer constants from the bits of 1.0f.
 */
#include "core/memory/flib.h"

int OneAsInteger = 0x3F800000;
int kSqrShift = OneAsInteger >> 1;
int kInvShift = OneAsInteger + kSqrShift;

void initFloat() {}
void killFloat() {}
