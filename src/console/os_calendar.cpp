/*
 * Converts time-base ticks to calendar fields by moving them onto Unix seconds and letting
 * gmtime_r split the date.
 */
#include "console/os_calendar.h"

#include <time.h>

#include "console/host.h"

// Seconds from 2000-01-01 00:00 to the start of the time base.
static s64 calendarOrigin()
{
    if (hostOptions().clock == kHostClockVirtual)
        return 0;
    static const s64 origin = [] {
        time_t now = time(nullptr);
        tm local;
        localtime_r(&now, &local);
        // The zone offset is added here, so the later gmtime_r call yields local time; the origin
        // is computed once and keeps that offset for the whole run.
        s64 localSeconds = (s64)now + local.tm_gmtoff;
        s64 since2000 = localSeconds - 946684800;   // 2000-01-01 00:00 UTC
        return since2000 - OSGetTime() / OS_TIMER_CLOCK;
    }();
    return origin;
}

void OSTicksToCalendarTime(OSTime ticks, OSCalendarTime* calendar)
{
    s64 seconds = ticks / OS_TIMER_CLOCK;
    s64 fraction = ticks % OS_TIMER_CLOCK;
    // Division truncates toward zero, so a count of -1 leaves seconds 0 and fraction -1; the
    // borrow makes it the last tick of second -1.
    if (fraction < 0) {
        fraction += OS_TIMER_CLOCK;
        seconds--;
    }
    time_t t = (time_t)(946684800 + calendarOrigin() + seconds);
    tm utc;
    gmtime_r(&t, &utc);
    calendar->sec = utc.tm_sec;
    calendar->min = utc.tm_min;
    calendar->hour = utc.tm_hour;
    calendar->mday = utc.tm_mday;
    calendar->mon = utc.tm_mon;
    calendar->year = utc.tm_year + 1900;
    calendar->wday = utc.tm_wday;
    calendar->yday = utc.tm_yday;
    s64 microseconds = fraction * 1000000 / OS_TIMER_CLOCK;
    calendar->msec = (int)(microseconds / 1000);
    calendar->usec = (int)(microseconds % 1000);
}
