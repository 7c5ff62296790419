#include "console/vi.h"

#include <string.h>

#include <atomic>
#include <mutex>

#include "console/gx.h"
#include "console/host.h"
#include "console/os.h"
#include "console/sound_output.h"

static std::atomic<u32> gRetraceCount;
static SVIState gVI = {
    VI_NTSC,    // tvFormat
    1,          // dtvStatus: a component cable is connected
    0, 0, 640, 480, 640, 480, VI_TVMODE_NTSC_INT, 0, nullptr, nullptr, nullptr, nullptr,
};
static bool gScanModeSet;
static u32 gScanMode;
// The frame buffers and callbacks are set by the main thread and read by
// whichever thread waits for the retrace.
static std::mutex gVIMutex;

const SVIState& viState()
{
    return gVI;
}

void viSetHostTvFormat(u32 tvFormat, u32 dtvStatus)
{
    gVI.tvFormat = tvFormat;
    gVI.dtvStatus = dtvStatus;
}

bool viTvOption(const char* value)
{
    static const struct { const char* name; u32 format; } kFormats[] = {
        { "ntsc", VI_NTSC }, { "pal", VI_PAL }, { "mpal", VI_MPAL }, { "eurgb60", VI_EURGB60 },
    };
    for (const auto& f : kFormats) {
        if (!strcmp(value, f.name)) {
            gVI.tvFormat = f.format;
            return true;
        }
    }
    return false;
}

void VIInit()
{
    gVI.black = 0;
    gVI.configured = 0;
}

void VIConfigure(const GXRenderModeObj* mode)
{
    std::lock_guard<std::mutex> lock(gVIMutex);
    gVI.configured = 1;
    gVI.viTVmode = mode->viTVmode;
    gVI.viWidth = mode->viWidth;
    gVI.viHeight = mode->viHeight;
    gVI.fbWidth = mode->fbWidth;
    gVI.xfbHeight = mode->xfbHeight;
    gScanModeSet = true;
    gScanMode = (mode->viTVmode & 3) == 2 ? VI_PROGRESSIVE : VI_INTERLACE;
}

void VISetBlack(BOOL black)
{
    gVI.black = black != FALSE;
}

BOOL VIGetBlack()
{
    return gVI.black;
}

void VIFlush()
{
    {
        std::lock_guard<std::mutex> lock(gVIMutex);
        if (gVI.nextFrameBuffer)
            gVI.currentFrameBuffer = gVI.nextFrameBuffer;
    }
    hostCountFrame();
}

void VIWaitForRetrace()
{
    OSTime now = OSGetTime();
    OSTime next = (now / VI_RETRACE_TICKS + 1) * VI_RETRACE_TICKS;
    if (hostOptions().clock == kHostClockVirtual)
        hostAdvanceClock(next - now);
    else {
        OSSleepTicks(next - now);
        // The real clock moves by itself: the sound catches up at each retrace.
        soundOutputAdvance(OSGetTime());
    }
    VIRetraceCallback pre, post;
    {
        std::lock_guard<std::mutex> lock(gVIMutex);
        pre = gVI.preRetrace;
        post = gVI.postRetrace;
    }
    if (pre)
        pre(gRetraceCount.load() + 1);
    gRetraceCount++;
    if (post)
        post(gRetraceCount.load());
}

u32 VIGetRetraceCount()
{
    return gRetraceCount.load();
}

VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback callback)
{
    std::lock_guard<std::mutex> lock(gVIMutex);
    VIRetraceCallback old = gVI.preRetrace;
    gVI.preRetrace = callback;
    return old;
}

VIRetraceCallback VISetPostRetraceCallback(VIRetraceCallback callback)
{
    std::lock_guard<std::mutex> lock(gVIMutex);
    VIRetraceCallback old = gVI.postRetrace;
    gVI.postRetrace = callback;
    return old;
}

void VISetNextFrameBuffer(void* xfb)
{
    std::lock_guard<std::mutex> lock(gVIMutex);
    gVI.nextFrameBuffer = xfb;
}

void* VIGetNextFrameBuffer()
{
    std::lock_guard<std::mutex> lock(gVIMutex);
    return gVI.nextFrameBuffer;
}

void* VIGetCurrentFrameBuffer()
{
    std::lock_guard<std::mutex> lock(gVIMutex);
    return gVI.currentFrameBuffer;
}

u32 VIGetTvFormat()
{
    return gVI.tvFormat;
}

// Before the program configures the video, the scan mode is the one the
// console started in: progressive when the host was asked for it.
u32 VIGetScanMode()
{
    std::lock_guard<std::mutex> lock(gVIMutex);
    if (gScanModeSet)
        return gScanMode;
    return hostOptions().progressive ? VI_PROGRESSIVE : VI_INTERLACE;
}

u32 VIGetDTVStatus()
{
    return gVI.dtvStatus;
}

u32 VIGetNextField()
{
    return (gRetraceCount.load() + 1) & 1 ? VI_FIELD_ABOVE : VI_FIELD_BELOW;
}

void VISetGamma(VIGamma gamma)
{
    gVI.gamma = gamma;
}
