#include "console/ai.h"

#include <string.h>

#include <mutex>

namespace {

std::mutex gMutex;
AIDCallback gCallback;
const void* gBlock;
u32 gLength;
bool gRunning;

} // namespace

AIDCallback AIRegisterDMACallback(AIDCallback callback)
{
    std::lock_guard<std::mutex> lock(gMutex);
    AIDCallback old = gCallback;
    gCallback = callback;
    return old;
}

void AIInitDMA(void* start, u32 length)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gBlock = start;
    gLength = start ? length & ~31u : 0;
}

void AIStartDMA()
{
    std::lock_guard<std::mutex> lock(gMutex);
    gRunning = true;
}

void AIStopDMA()
{
    std::lock_guard<std::mutex> lock(gMutex);
    gRunning = false;
}

u32 AIHostTakeDMA(void* out, u32 capacity)
{
    AIDCallback callback;
    u32 n;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (!gRunning || !gBlock)
            return 0;
        n = gLength < capacity ? gLength : capacity;
        memcpy(out, gBlock, n);
        callback = gCallback;
    }
    // The callback queues the next block with AIInitDMA: it runs outside the
    // lock, as an interrupt handler would run outside the caller.
    if (callback)
        callback();
    return n;
}

BOOL AIHostDMARunning()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gRunning;
}
