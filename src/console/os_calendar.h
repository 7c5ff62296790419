// The console's calendar: the time base counts from the start of the year
// 2000. On the host the virtual clock starts there (so a run writes the same
// dates every time); the real clock starts at the host's local time.
#pragma once

#include "console/os.h"

struct OSCalendarTime {
    int sec;    // 0-59
    int min;    // 0-59
    int hour;   // 0-23
    int mday;   // 1-31
    int mon;    // 0-11
    int year;   // e.g. 2000
    int wday;   // 0 Sunday to 6
    int yday;   // 0-365
    int msec;
    int usec;
};

void OSTicksToCalendarTime(OSTime ticks, OSCalendarTime* calendar);
