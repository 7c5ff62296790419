#include "console/vi.h"

#include <string.h>

#include <mutex>

#include "console/dvd.h"
#include "console/gx.h"
#include "console/host.h"
#include "console/host_window.h"
#include "console/os.h"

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

// The retraces: one every period ticks from originTime on, originCount of
// them having come by then. A change of TV format starts a new origin at the
// time of the change, so the count never goes back.
struct SRetraceClock {
    OSTime originTime;
    u32 originCount;
    s64 period;
};
static SRetraceClock gRetraces = { 0, 0, OS_TIMER_CLOCK / 60 };

s64 viRetraceTicksOf(u32 tvFormat)
{
    const bool fiftyHertz = tvFormat == VI_PAL || tvFormat == VI_DEBUG_PAL;
    return OS_TIMER_CLOCK / (fiftyHertz ? 50 : 60);
}

s64 viRetraceTicks()
{
    std::lock_guard<std::mutex> lock(gVIMutex);
    return gRetraces.period;
}

// With gVIMutex held: the retraces that have come by time now. A time before
// the origin means the other clock was chosen (tests do): the retraces go on
// from now.
static s64 retracesSinceOrigin(OSTime now)
{
    if (now < gRetraces.originTime)
        gRetraces.originTime = now;
    return (now - gRetraces.originTime) / gRetraces.period;
}

const SVIState& viState()
{
    return gVI;
}

static void setTvFormat(u32 tvFormat)
{
    OSTime now = OSGetTime();
    std::lock_guard<std::mutex> lock(gVIMutex);
    gRetraces.originCount += (u32)retracesSinceOrigin(now);
    gRetraces.originTime = now;
    gRetraces.period = viRetraceTicksOf(tvFormat);
    gVI.tvFormat = tvFormat;
}

void viSetHostTvFormat(u32 tvFormat, u32 dtvStatus)
{
    setTvFormat(tvFormat);
    gVI.dtvStatus = dtvStatus;
}

bool viTvOption(const char* value)
{
    static const struct { const char* name; u32 format; } kFormats[] = {
        { "ntsc", VI_NTSC }, { "pal", VI_PAL }, { "mpal", VI_MPAL }, { "eurgb60", VI_EURGB60 },
    };
    for (const auto& f : kFormats) {
        if (!strcmp(value, f.name)) {
            setTvFormat(f.format);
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
    std::lock_guard<std::mutex> lock(gVIMutex);
    if (gVI.nextFrameBuffer)
        gVI.currentFrameBuffer = gVI.nextFrameBuffer;
}

void VIWaitForRetrace()
{
    OSTime now = OSGetTime();
    OSTime next;
    u32 number;
    VIRetraceCallback pre, post;
    {
        std::lock_guard<std::mutex> lock(gVIMutex);
        s64 passed = retracesSinceOrigin(now) + 1;
        next = gRetraces.originTime + passed * gRetraces.period;
        number = gRetraces.originCount + (u32)passed;
    }
    if (hostOptions().clock == kHostClockVirtual) {
        // The drive's reads land before the retrace, not whenever the
        // host's scheduler lets its thread run: a reproducible run.
        DVDHostWaitUntilSettled();
        hostAdvanceClock(next - now);
    } else {
        // A sleep may end a little early; the retrace has not come before its time.
        while (now < next) {
            OSSleepTicks(next - now);
            now = OSGetTime();
        }
        // The real clock moves by itself: the sound and the alarms catch up
        // at each retrace.
        hostRunInterrupts(now);
    }
    // A window shows the picture on display and takes the player's input.
    hostWindowRetrace();
    {
        std::lock_guard<std::mutex> lock(gVIMutex);
        pre = gVI.preRetrace;
        post = gVI.postRetrace;
    }
    if (pre)
        pre(number);
    if (post)
        post(number);
}

u32 VIGetRetraceCount()
{
    OSTime now = OSGetTime();
    std::lock_guard<std::mutex> lock(gVIMutex);
    return gRetraces.originCount + (u32)retracesSinceOrigin(now);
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
    return (VIGetRetraceCount() + 1) & 1 ? VI_FIELD_ABOVE : VI_FIELD_BELOW;
}

void VISetGamma(VIGamma gamma)
{
    gVI.gamma = gamma;
}
