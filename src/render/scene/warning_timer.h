// The pacing of a warning that can repeat every frame: it is printed at most
// once a second of the engine clock (getTime, kClockUnitsPerSecond units a second) and
// never at its first occurrence of a run. The first occurrence only starts
// the clock; a later one a second or more after the last stamp prints and
// stamps again; a clock reading earlier than the stamp moves the stamp back.
#pragma once

#include "console/types.h"
#include "platform/system.h"

class CWarningTimer {
public:
    enum : u32 { kOneSecond = kClockUnitsPerSecond };

    // True when the warning is to be printed now.
    bool due();

private:
    bool started = false;
    u32 stamp = 0;
};
