#include "console/sound_output.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "console/ai.h"
#include "console/host.h"
#include "console/wav_writer.h"

namespace {

std::mutex gMutex;
std::atomic<bool> gActive;       // a file is open, or waits for the first move
CWavWriter gWav;
char gPendingName[1024];         // the --wav name, opened at the first move
s64 gNextFrame;                  // the next sample frame to write
bool gExitHookAdded;
std::atomic<SoundOutputSink> gSink;
// The DMA callback runs inside a play; should it move the clock itself,
// the inner move leaves its samples to the next one.
thread_local bool tInsidePlay;

void finishAtExit()
{
    // A fatal exit from inside a play holds the lock: the header already
    // matches what was written, so there is nothing to finish then.
    if (!gMutex.try_lock())
        return;
    gWav.close();
    gActive = false;
    gMutex.unlock();
}

void addExitHook()
{
    if (!gExitHookAdded) {
        gExitHookAdded = true;
        hostAddExitHook(finishAtExit);
    }
}

// With the lock held.
bool openLocked(const char* name, s64 firstFrame, char* reason, int reasonSize)
{
    gWav.close();
    gActive = false;
    char path[2048];
    char why[1200];
    if (!hostOutputPathWithReason(name, path, sizeof path, why, sizeof why)) {
        snprintf(reason, reasonSize, "the WAV file %s: %s", name, why);
        return false;
    }
    if (!gWav.open(path, kAISampleRate, 2, reason, reasonSize))
        return false;
    gNextFrame = firstFrame;
    gActive = true;
    addExitHook();
    return true;
}

} // namespace

s64 soundOutputFrameAt(OSTime time)
{
    return (s64)((__int128)time * kAISampleRate / OS_TIMER_CLOCK);
}

bool soundOutputWavOption(const char* name)
{
    if (!hostOutputNameAllowed(name) || strlen(name) >= sizeof gPendingName)
        return false;
    std::lock_guard<std::mutex> lock(gMutex);
    strcpy(gPendingName, name);
    gActive = true;
    addExitHook();
    return true;
}

bool soundOutputStart(const char* name, char* reason, int reasonSize)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gPendingName[0] = 0;
    return openLocked(name, soundOutputFrameAt(OSGetTime()), reason, reasonSize);
}

void soundOutputSetSink(SoundOutputSink sink)
{
    std::lock_guard<std::mutex> lock(gMutex);
    // Samples before the listener came are nobody's when no file takes them.
    if (sink && !gSink.load() && !gWav.isOpen() && !gPendingName[0])
        gNextFrame = soundOutputFrameAt(OSGetTime());
    gSink = sink;
}

void soundOutputAdvance(OSTime now)
{
    if ((!gActive.load() && !gSink.load()) || tInsidePlay)
        return;
    std::lock_guard<std::mutex> lock(gMutex);
    if (gPendingName[0]) {
        char reason[1200];
        bool ok = openLocked(gPendingName, 0, reason, sizeof reason);
        gPendingName[0] = 0;
        if (!ok) {
            fprintf(stderr, "ruvu: no sound is written: %s\n", reason);
            return;
        }
    }
    SoundOutputSink sink = gSink.load();
    if (!gWav.isOpen() && !sink)
        return;
    s64 end = soundOutputFrameAt(now);
    tInsidePlay = true;
    s16 block[2 * 1024];
    while (gNextFrame < end) {
        u32 n = end - gNextFrame < 1024 ? (u32)(end - gNextFrame) : 1024;
        AIHostPlay(block, n);
        if (gWav.isOpen() && !gWav.write(block, n)) {
            fprintf(stderr, "ruvu: the WAV file is full or cannot be written; the sound stops here\n");
            gWav.close();
            gActive = false;
            if (!sink)
                break;
        }
        if (sink)
            sink(block, n);
        gNextFrame += n;
    }
    tInsidePlay = false;
}

void soundOutputStop()
{
    std::lock_guard<std::mutex> lock(gMutex);
    gPendingName[0] = 0;
    gWav.close();
    gActive = false;
}

bool soundOutputActive()
{
    return gActive.load();
}

u32 soundOutputFrames()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gWav.dataBytes() / 4;
}
