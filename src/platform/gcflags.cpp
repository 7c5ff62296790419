#include "platform/gcflags.h"

#include "console/os.h"

std::atomic<bool> enableWiiHomeButtonThreaded;
std::atomic<bool> inWiiHomeButtonThreaded;
std::atomic<bool> wiiHBMThreadloadingScreen;
std::atomic<bool> inHomeMenu;
std::atomic<bool> inDiscError;
std::atomic<bool> inFatalError;

void waitForHomeButtonThreadIdle()
{
    enableWiiHomeButtonThreaded = false;
    while (inWiiHomeButtonThreaded)
        OSSleepTicks(OSMillisecondsToTicks(1));
}
