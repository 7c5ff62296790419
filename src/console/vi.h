// The video interface: the retrace, the black-out switch and the register
// flush at the end of each frame.
#pragma once

#include "console/os.h"
#include "console/types.h"

// Ticks of the time base between two retraces (60 Hz).
#define VI_RETRACE_TICKS (OS_TIMER_CLOCK / 60)

void VIInit();
void VISetBlack(BOOL black);
BOOL VIGetBlack();
// Commits the frame's video settings; the host counts one frame per flush.
void VIFlush();
// Waits for the next retrace: real time on the real clock, an advance of the
// virtual clock to the next retrace otherwise.
void VIWaitForRetrace();
u32  VIGetRetraceCount();
