#include "console/ai.h"

#include <string.h>

#include <mutex>
#include <vector>

#include "console/os.h"

namespace {

std::mutex gMutex;
AIDCallback gCallback;
const void* gBlock;
u32 gLength;
bool gRunning;
// Set by a stop: the block in play is dropped at the next play.
bool gDropPlaying;

// The block in play, copied at its start; only the sound output (AIHostPlay,
// which its caller serialises) touches these.
std::vector<s16> gPlaying;
u32 gPlayingAt;   // words of gPlaying already played

} // namespace

void AIInit(u8*)
{
}

void AIReset()
{
    std::lock_guard<std::mutex> lock(gMutex);
    gRunning = false;
    gDropPlaying = true;
    gCallback = nullptr;
    gBlock = nullptr;
    gLength = 0;
}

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
    gDropPlaying = true;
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
    // lock, as an interrupt handler does, with interrupts disabled.
    if (callback) {
        BOOL level = OSDisableInterrupts();
        callback();
        OSRestoreInterrupts(level);
    }
    return n;
}

BOOL AIHostDMARunning()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gRunning;
}

// Takes the queued block into gPlaying (running the callback); false when
// there is none to play.
static bool startNextBlock()
{
    u32 length;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        length = gRunning && gBlock ? gLength : 0;
    }
    if (length < 4)
        return false;
    gPlaying.resize(length / 2);
    gPlayingAt = 0;
    // Another thread may queue a different block between the two locks:
    // keep what was really copied.
    u32 got = AIHostTakeDMA(gPlaying.data(), length);
    gPlaying.resize(got / 4 * 2);
    return !gPlaying.empty();
}

void AIHostPlay(s16* out, u32 sampleFrames)
{
    u32 words = sampleFrames * 2;
    u32 done = 0;
    while (done < words) {
        bool running;
        {
            std::lock_guard<std::mutex> lock(gMutex);
            running = gRunning;
            if (gDropPlaying) {
                gDropPlaying = false;
                gPlaying.clear();
                gPlayingAt = 0;
            }
        }
        if (!running)
            break;
        if (gPlayingAt == gPlaying.size() && !startNextBlock())
            break;
        u32 n = (u32)gPlaying.size() - gPlayingAt;
        if (n > words - done)
            n = words - done;
        memcpy(out + done, gPlaying.data() + gPlayingAt, n * sizeof(s16));
        gPlayingAt += n;
        done += n;
    }
    memset(out + done, 0, (words - done) * sizeof(s16));
}
