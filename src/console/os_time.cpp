// The time base: a 64-bit count at the console's timer rate, read from the
// monotonic clock or from a virtual clock that only the frame flip and the
// main thread's sleeps advance.

#include <sched.h>
#include <time.h>

#include <atomic>

#include "console/dvd.h"
#include "console/host.h"
#include "console/os.h"

static std::atomic<s64> gVirtualTicks;

static s64 monotonicNanoseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (s64)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static s64 realTicks()
{
    static const s64 start = monotonicNanoseconds();
    __int128 ns = monotonicNanoseconds() - start;
    return (s64)(ns * OS_TIMER_CLOCK / 1000000000);
}

OSTime OSGetTime()
{
    if (hostOptions().clock == kHostClockVirtual)
        return gVirtualTicks.load();
    return realTicks();
}

OSTick OSGetTick()
{
    return (OSTick)OSGetTime();
}

void hostAdvanceClock(s64 ticks)
{
    if (ticks > 0) {
        s64 now = gVirtualTicks.fetch_add(ticks) + ticks;
        // The sound and the alarms follow the clock that counts.
        if (hostOptions().clock == kHostClockVirtual)
            hostRunInterrupts(now);
    }
}

static void sleepNanoseconds(s64 ns)
{
    if (ns <= 0) {
        sched_yield();
        return;
    }
    timespec ts = { (time_t)(ns / 1000000000), (long)(ns % 1000000000) };
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void OSSleepTicks(OSTime ticks)
{
    s64 ns = (s64)((__int128)(ticks > 0 ? ticks : 0) * 1000000000 / OS_TIMER_CLOCK);
    if (hostOptions().clock == kHostClockVirtual) {
        // Virtual time passes only on the main thread, whose steps are
        // reproducible; a short real sleep still lets other threads run.
        // The drive's reads land first, as at a retrace: a loop that sleeps
        // until a read is in goes round the same number of times however
        // loaded the host is.
        if (hostOnMainThread()) {
            DVDHostWaitUntilSettled();
            hostAdvanceClock(ticks);
        } else {
            sleepNanoseconds(ns);
            return;
        }
        sleepNanoseconds(ns < 1000000 ? ns : 1000000);
        return;
    }
    sleepNanoseconds(ns);
}

void hostWaitForThread(s64 ticks)
{
    if (hostOptions().clock != kHostClockVirtual) {
        OSSleepTicks(ticks);
        return;
    }
    // The console's time does not pass: how long the host takes to let the
    // other thread run is its scheduler's affair, which a reproducible run
    // must not show. A short real sleep, so the wait does not spin.
    const s64 ns = (s64)((__int128)(ticks > 0 ? ticks : 0) * 1000000000 / OS_TIMER_CLOCK);
    sleepNanoseconds(ns < 50000 ? ns : 50000);
}
