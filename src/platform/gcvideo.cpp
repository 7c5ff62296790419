#include "platform/gcvideo.h"

#include <string.h>

#include "console/ai.h"
#include "console/gx.h"
#include "console/os.h"
#include "console/thp.h"
#include "console/vi.h"
#include "core/io/dosio.h"
#include "core/io/woxstream_file.h"
#include "platform/gcdvd.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "platform/gx/wiirend.h"

int gTHPForceNumFramesSmooth;

namespace {

// Each sound buffer holds 240 stereo sample frames of 16 bits: 5 ms at 48 kHz.
const u32 kSoundFrames = 240;
const u32 kSoundBytes = kSoundFrames * 4;

void* gWorkBuffer;
AIDCallback pcb;
bool gAudioInstalled;    // the film's callback replaced pcb
alignas(32) s16 gSoundBuffers[2][kSoundFrames * 2];
int gSoundIndex;
float videoVolume = 1.0f;
// The render mode the film is drawn for, taken from the back end when playing starts.
GXRenderModeObj* rmode;

// Runs at each audio DMA start: queues the other buffer, filled with the
// film's sound.
void audioCallback()
{
    BOOL level = OSDisableInterrupts();
    gSoundIndex ^= 1;
    s16* buffer = gSoundBuffers[gSoundIndex];
    memset(buffer, 0, kSoundBytes);
    THPSimpleAudioOutput(buffer, kSoundFrames, (s32)(127 * videoVolume));
    AIInitDMA(buffer, kSoundBytes);
    OSRestoreInterrupts(level);
}

} // namespace

int thpFramePeriod(float frameRate)
{
    int microseconds = (int)(0.5 + 1000000.0 * (1.0 / frameRate));
    return (int)((OS_TIMER_CLOCK / 125000) * (u32)microseconds / 8);
}

CTHPVideo::CTHPVideo()
    : opened(false), playing(false), preloaded(false), currentFrame(-1), bufferSize(0), lastFrame(0),
      frameInterval(0), nextFrameTime(0), savedLockTo30Hz(false), audioTrack(0), lastRetrace(0),
      dueFrameTime(0), dueRetrace(0), draining(false), drainDeadline(0), undecodable(false)
{
}

CTHPVideo::~CTHPVideo()
{
    close();
}

bool CTHPVideo::open(const char* name, String& error, CStrList& warnings)
{
    // Opening again without a close first releases the film already open,
    // so that its work memory and the audio callback it replaced are not lost.
    if (opened || gWorkBuffer || gAudioInstalled)
        close();
    opened = playing = preloaded = undecodable = false;
    gWorkBuffer = nullptr;
    bool guard = gShouldNotHitTheDisk;
    gShouldNotHitTheDisk = false;

    THPSimpleInit();
    THPSimpleSetReadFunction(errorCheckDVDRead);
    pcb = AIRegisterDMACallback(audioCallback);
    gAudioInstalled = true;
    memset(gSoundBuffers[gSoundIndex], 0, kSoundBytes);
    AIInitDMA(gSoundBuffers[gSoundIndex], kSoundBytes);
    AIStartDMA();

    DynamicString path(name ? name : "");
    for (char* p = path.text; *p; p++)
        if (*p == '\\')
            *p = '/';

    if (!THPSimpleOpen(path.text)) {
        error.printf("could not open video %s\n", path.text);
        warnings.add(THPSimpleGetLastError());
        gShouldNotHitTheDisk = guard;
        return false;
    }
    opened = true;
    THPVideoInfo info;
    THPSimpleGetVideoInfo(&info);
    bufferSize = (int)THPSimpleCalcNeedMemory();
    gWorkBuffer = ourMemAlign2(64, bufferSize);
    if (!gWorkBuffer) {
        error.printf("Can't allocate the memory\n");
        gShouldNotHitTheDisk = guard;
        return false;
    }
    THPSimpleSetBuffer((u8*)gWorkBuffer);
    if (!THPSimplePreLoad(FALSE)) {
        error.printf("THPSimplePreLoad fail\n");
        warnings.add(THPSimpleGetLastError());
        gShouldNotHitTheDisk = guard;
        return false;
    }
    preloaded = true;
    lastFrame = (int)THPSimpleGetTotalFrame() - 1;
    // No frame has been drawn yet; with 0 here a film of one frame would end
    // before its frame was ever shown.
    currentFrame = -1;
    frameInterval = thpFramePeriod(THPSimpleGetFrameRate());
    draining = false;
    nextFrameTime = OSGetTick();
    lastRetrace = VIGetRetraceCount();
    gShouldNotHitTheDisk = guard;
    return true;
}

void CTHPVideo::stopPlaying()
{
    gLockTo30Hz = savedLockTo30Hz;
    THPSimpleAudioStop();
    playing = false;
}

// Signed differences, so that the 32-bit tick count may wrap, and so that a
// frame time set in the future (fixTiming) waits instead of being due at once.
bool CTHPVideo::dueByClock()
{
    if (gTHPForceNumFramesSmooth > 0) {
        u32 retrace = VIGetRetraceCount();
        if ((s32)(retrace - lastRetrace) < gTHPForceNumFramesSmooth)
            return false;
        dueFrameTime = nextFrameTime;
        dueRetrace = lastRetrace;
        lastRetrace = retrace;
        return true;
    }
    if ((s32)(OSGetTick() - nextFrameTime) <= frameInterval)
        return false;
    dueFrameTime = nextFrameTime;
    dueRetrace = lastRetrace;
    nextFrameTime += (u32)frameInterval;
    return true;
}

// At the last frame: true while the film's sound is still waiting in the
// player's ring for the callback. The wait is bounded by the time that sound
// takes to play plus a frame period, so that a DMA nobody plays (no sound
// output, or the callback given away) cannot hold the film open.
bool CTHPVideo::lastSoundQueued()
{
    const u32 queued = THPSimpleAudioQueued();
    if (queued == 0)
        return false;
    const u32 now = OSGetTick();
    if (!draining) {
        draining = true;
        drainDeadline = now + (u32)((u64)queued * OS_TIMER_CLOCK / kAISampleRate) + (u32)frameInterval;
    }
    return (s32)(now - drainDeadline) < 0;
}

int CTHPVideo::process()
{
    if (!isValid())
        return -1;
    if (!playing && preloaded && !undecodable) {
        rmode = getGXRenderModeObj();
        savedLockTo30Hz = gLockTo30Hz;
        gLockTo30Hz = false;
        THPSimpleAudioStart();
        playing = true;
    }
    if (currentFrame != lastFrame && !undecodable)
        return dueByClock() ? 1 : 2;
    // The last frame is shown but its sound has only begun: stopping the
    // audio now would empty the ring and cut it. The film ends once the
    // callback has handed all of it to the DMA. A film that stopped on a
    // frame it could not decode ends at once.
    if (playing && !undecodable && lastSoundQueued())
        return 2;
    draining = false;
    if (playing)
        stopPlaying();
    if (preloaded) {
        THPSimpleLoadStop();
        preloaded = false;
    }
    VIWaitForRetrace();
    wiiReInit(false);
    return 0;
}

bool CTHPVideo::render()
{
    const u32 tick = OSGetTick();
    const u32 retrace = VIGetRetraceCount();
    const bool forced = gTHPForceNumFramesSmooth > 0;
    if (!rmode)
        rmode = getGXRenderModeObj();
    if (undecodable)
        return false;
    s32 result = kTHPDecodeOK;
    bool first = true;
    bool decoded = false;
    // Late frames are decoded in turn (their sound must reach the ring) but
    // only the last one is drawn: drawing is what takes the time.
    for (;;) {
        if (!first) {
            dueFrameTime = nextFrameTime;
            dueRetrace = lastRetrace;
            nextFrameTime += (u32)frameInterval;
            if (forced)
                lastRetrace += (u32)gTHPForceNumFramesSmooth;
        }
        first = false;
        result = THPSimpleDecode(audioTrack);
        if (result == kTHPDecodeNoReadBuffer || result == kTHPDecodeReadError) {
            debugPrintf("No Read buffer\n");
            // The frame was not shown: its time slot is given back, so that
            // playback is late by it and catches up once frames can be read
            // again, instead of staying behind the clock for the rest of the
            // film.
            nextFrameTime = dueFrameTime;
            lastRetrace = dueRetrace;
            break;
        }
        if (result == kTHPDecodeFailed) {
            // Damaged bytes inside the film: like a film that does not open,
            // it is skipped, with the reason, rather than stopping the game.
            debugPrintf("Fail to decode video data: %s.  Skipping the rest of the video.\n",
                        THPSimpleGetLastError());
            undecodable = true;
            return false;
        }
        decoded = true;
        s32 frame = -1;
        THPSimpleGetCurrentPicture(&frame);
        if (frame == lastFrame)
            break;
        bool late = forced ? (s32)(retrace - lastRetrace) > gTHPForceNumFramesSmooth
                           : (s32)(tick - nextFrameTime) > frameInterval;
        if (!late)
            break;
    }
    if (!decoded)
        return false;
    currentFrame = THPSimpleDrawCurrentFrame(rmode, 0, 0, rmode->fbWidth, rmode->efbHeight);
    GXDrawDone();
    return true;
}

void CTHPVideo::close()
{
    if (playing) {
        stopPlaying();
        wiiReInit(false);
    }
    if (preloaded) {
        THPSimpleLoadStop();
        preloaded = false;
    }
    if (opened) {
        THPSimpleClose();
        opened = false;
    }
    if (gWorkBuffer) {
        ourFree2(gWorkBuffer);
        gWorkBuffer = nullptr;
    }
    if (gAudioInstalled) {
        // The DMA plays the block queued last again until someone queues
        // another: without a callback to take over, that would be the film's
        // sound over and over, so both blocks become silence first.
        BOOL level = OSDisableInterrupts();
        memset(gSoundBuffers, 0, sizeof gSoundBuffers);
        OSRestoreInterrupts(level);
        AIRegisterDMACallback(pcb);
        pcb = nullptr;
        gAudioInstalled = false;
    }
    THPSimpleQuit();
}
