// Alarms and the host's interrupts: the work the console's hardware
// interrupts the program for runs here as the clock moves, in time order:
// each alarm at its time, with the sound and the remotes' speakers played up
// to that time first, so that what an alarm hands on is heard when it was
// handed on, whichever clock runs and however far it moves at once.

#include <mutex>

#include "console/host.h"
#include "console/os.h"
#include "console/remote_output.h"
#include "console/sound_output.h"

namespace {

// The queue of set alarms, earliest first (equal times in the order set).
std::mutex gAlarmMutex;
OSAlarm* gQueue;
thread_local bool tRunning;

// With gAlarmMutex held.
void unlink(OSAlarm* alarm)
{
    for (OSAlarm** p = &gQueue; *p; p = &(*p)->next) {
        if (*p == alarm) {
            *p = alarm->next;
            break;
        }
    }
    alarm->next = nullptr;
}

// With gAlarmMutex held.
void insert(OSAlarm* alarm)
{
    OSAlarm** p = &gQueue;
    while (*p && (*p)->fire <= alarm->fire)
        p = &(*p)->next;
    alarm->next = *p;
    *p = alarm;
}

void set(OSAlarm* alarm, OSTime fire, OSTime period, OSAlarmHandler handler)
{
    std::lock_guard<std::mutex> lock(gAlarmMutex);
    unlink(alarm);
    alarm->handler = handler;
    alarm->fire = fire;
    alarm->period = period > 0 ? period : 0;
    if (handler)
        insert(alarm);
}

// The earliest alarm due by now, taken off the queue (a periodic one goes
// back at its next time first); its handler, or null when none is due.
OSAlarmHandler takeDue(OSTime now, OSAlarm** out, OSTime* when)
{
    std::lock_guard<std::mutex> lock(gAlarmMutex);
    OSAlarm* alarm = gQueue;
    if (!alarm || alarm->fire > now)
        return nullptr;
    gQueue = alarm->next;
    alarm->next = nullptr;
    OSAlarmHandler handler = alarm->handler;
    *when = alarm->fire;
    if (alarm->period > 0) {
        alarm->fire += alarm->period;
        insert(alarm);
    } else {
        alarm->handler = nullptr;
    }
    *out = alarm;
    return handler;
}

// The played outputs follow the clock up to a time.
void playUntil(OSTime time)
{
    soundOutputAdvance(time);
    remoteOutputAdvance(time);
}

} // namespace

void OSCreateAlarm(OSAlarm* alarm)
{
    alarm->handler = nullptr;
    alarm->fire = 0;
    alarm->period = 0;
    alarm->next = nullptr;
    alarm->userData = nullptr;
}

void OSSetAlarm(OSAlarm* alarm, OSTime tick, OSAlarmHandler handler)
{
    set(alarm, OSGetTime() + tick, 0, handler);
}

void OSSetPeriodicAlarm(OSAlarm* alarm, OSTime start, OSTime period, OSAlarmHandler handler)
{
    // A period of nothing would go off for ever at one time.
    set(alarm, start, period > 0 ? period : 1, handler);
}

void OSCancelAlarm(OSAlarm* alarm)
{
    std::lock_guard<std::mutex> lock(gAlarmMutex);
    unlink(alarm);
    alarm->handler = nullptr;
}

void hostRunInterrupts(OSTime now)
{
    // An interrupt's own work never runs the interrupts again.
    if (tRunning)
        return;
    BOOL level = OSDisableInterrupts();
    tRunning = true;
    OSAlarm* alarm;
    OSTime when;
    while (OSAlarmHandler handler = takeDue(now, &alarm, &when)) {
        playUntil(when);
        handler(alarm, nullptr);
    }
    playUntil(now);
    tRunning = false;
    OSRestoreInterrupts(level);
}
