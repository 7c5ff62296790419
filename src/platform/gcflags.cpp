#include "platform/gcflags.h"

#include <condition_variable>
#include <mutex>

#include "console/host.h"
#include "console/os.h"

std::atomic<bool> enableWiiHomeButtonThreaded;
std::atomic<bool> inWiiHomeButtonThreaded;
std::atomic<bool> wiiHBMThreadloadingScreen;
std::atomic<bool> inHomeMenu;
std::atomic<bool> inDiscError;
std::atomic<bool> inFatalError;

namespace {

// The turns of the HOME-button thread on a virtual clock.
struct SHomeButtonTurns {
    std::mutex mutex;
    std::condition_variable changed;
    bool takesTurns = false;
    bool turnGiven = false;     // given by the main thread, not yet taken
    bool anyGiven = false;
    OSTime lastTurn = 0;
};
SHomeButtonTurns gTurns;

const int kHomeButtonPeriodMs = 5;

bool onVirtualClock()
{
    return hostOptions().clock == kHostClockVirtual;
}

} // namespace

void setHomeButtonThreadTakesTurns(bool takes)
{
    std::lock_guard<std::mutex> lock(gTurns.mutex);
    gTurns.takesTurns = takes;
}

void waitForHomeButtonThreadTurn()
{
    if (!onVirtualClock()) {
        OSSleepTicks(OSMillisecondsToTicks(kHomeButtonPeriodMs));
        return;
    }
    std::unique_lock<std::mutex> lock(gTurns.mutex);
    gTurns.changed.wait(lock, [] { return gTurns.turnGiven; });
    // Busy before the turn counts as taken: the main thread then waits for
    // the turn's end as for any of the thread's work.
    inWiiHomeButtonThreaded = true;
    gTurns.turnGiven = false;
    gTurns.changed.notify_all();
}

void giveHomeButtonThreadItsTurn()
{
    if (!onVirtualClock() || !enableWiiHomeButtonThreaded || inFatalError)
        return;
    std::unique_lock<std::mutex> lock(gTurns.mutex);
    if (!gTurns.takesTurns)
        return;
    const OSTime now = OSGetTime();
    if (gTurns.anyGiven && now - gTurns.lastTurn < OSMillisecondsToTicks(kHomeButtonPeriodMs))
        return;
    gTurns.anyGiven = true;
    gTurns.lastTurn = now;
    gTurns.turnGiven = true;
    gTurns.changed.notify_all();
    gTurns.changed.wait(lock, [] { return !gTurns.turnGiven; });
}

void waitForHomeButtonThreadIdle()
{
    giveHomeButtonThreadItsTurn();
    enableWiiHomeButtonThreaded = false;
    // Waiting on the other thread: no console time passes for it.
    while (inWiiHomeButtonThreaded)
        hostWaitForThread(OSMillisecondsToTicks(1));
}
