// The video interface: the TV format and scan mode, the render mode it is
// configured with, the retrace and its callbacks, the frame buffer it shows,
// the black-out switch and the register flush at the end of each frame.
#pragma once

#include "console/os.h"
#include "console/types.h"

struct GXRenderModeObj;


// TV formats (VIGetTvFormat).
enum {
    VI_NTSC = 0,
    VI_PAL = 1,
    VI_MPAL = 2,
    VI_DEBUG = 3,
    VI_DEBUG_PAL = 4,
    VI_EURGB60 = 5,
};

// Scan modes (VIGetScanMode).
enum {
    VI_INTERLACE = 0,
    VI_NON_INTERLACE = 1,
    VI_PROGRESSIVE = 2,
};

// Fields (VIGetNextField).
enum {
    VI_FIELD_ABOVE = 1,
    VI_FIELD_BELOW = 0,
};

// Display gamma (VISetGamma): a code of the console's library, recorded
// and not applied to the host's pictures.
typedef u32 VIGamma;

typedef void (*VIRetraceCallback)(u32 retraceCount);

// Retraces follow the time base, at the TV format's rate: 50 a second for
// PAL, 60 for NTSC, MPAL and EURGB60. The retrace count is the number of
// retraces whose time has come, whether or not anyone waited for them.

void VIInit();
void VIConfigure(const GXRenderModeObj* mode);
void VISetBlack(BOOL black);
BOOL VIGetBlack();
// Commits the frame's video settings: a frame buffer set since the last flush
// becomes the one shown. (The host counts frames at the display copy.)
void VIFlush();
// Waits for the next retrace: real time on the real clock, an advance of the
// virtual clock to the next retrace otherwise. At the retrace the pre-retrace
// callback runs, then the post-retrace callback, each given the retrace's
// number. Retraces that passed while nobody waited are counted but run no
// callbacks: a frame made ready meanwhile is shown at the next wait.
void VIWaitForRetrace();
u32  VIGetRetraceCount();

VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback callback);
VIRetraceCallback VISetPostRetraceCallback(VIRetraceCallback callback);

// The external frame buffer to show from the next flush on.
void  VISetNextFrameBuffer(void* xfb);
void* VIGetNextFrameBuffer();
void* VIGetCurrentFrameBuffer();   // the one shown

u32  VIGetTvFormat();      // from the host's options: NTSC unless told otherwise
u32  VIGetScanMode();      // VI_PROGRESSIVE when the last VIConfigure chose a progressive mode
u32  VIGetDTVStatus();     // 1: a cable that carries progressive scan is connected
u32  VIGetNextField();     // alternates with each retrace in interlaced modes
void VISetGamma(VIGamma gamma);

// ---- Host side ------------------------------------------------------------------

struct SVIState {
    u32 tvFormat;
    u32 dtvStatus;
    u32 gamma;
    u8  configured;
    u16 viWidth, viHeight, fbWidth, xfbHeight;
    u32 viTVmode;
    u8  black;
    void* nextFrameBuffer;
    void* currentFrameBuffer;
    VIRetraceCallback preRetrace, postRetrace;
};
const SVIState& viState();
// Ticks of the time base between two retraces for the TV format.
s64 viRetraceTicksOf(u32 tvFormat);
// The same for the current TV format.
s64 viRetraceTicks();
// The host's TV format and cable (tests and the command line); the retraces
// go on from the current time at the new format's rate.
void viSetHostTvFormat(u32 tvFormat, u32 dtvStatus);
// The --tv option: ntsc, pal, mpal or eurgb60.
bool viTvOption(const char* value);
