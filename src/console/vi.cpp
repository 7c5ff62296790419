#include "console/vi.h"

#include <atomic>

#include "console/host.h"
#include "console/os.h"

static std::atomic<u32> gRetraceCount;
static std::atomic<bool> gBlack;

void VIInit()
{
    gBlack = false;
}

void VISetBlack(BOOL black)
{
    gBlack = black != FALSE;
}

BOOL VIGetBlack()
{
    return gBlack.load();
}

void VIFlush()
{
    hostCountFrame();
}

void VIWaitForRetrace()
{
    OSTime now = OSGetTime();
    OSTime next = (now / VI_RETRACE_TICKS + 1) * VI_RETRACE_TICKS;
    if (hostOptions().clock == kHostClockVirtual)
        hostAdvanceClock(next - now);
    else
        OSSleepTicks(next - now);
    gRetraceCount++;
}

u32 VIGetRetraceCount()
{
    return gRetraceCount.load();
}
