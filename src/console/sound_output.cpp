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

// With the lock held. The file starts at the next sample frame to play.
bool openLocked(const char* name, char* reason, int reasonSize)
{
    gActive = false;
    if (!gWav.openOutput(name, kAISampleRate, 2, reason, reasonSize))
        return false;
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
    return openLocked(name, reason, reasonSize);
}

void soundOutputSetSink(SoundOutputSink sink)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gSink = sink;
}

void soundOutputAdvance(OSTime now)
{
    if (tInsidePlay)
        return;
    std::lock_guard<std::mutex> lock(gMutex);
    if (gPendingName[0]) {
        char reason[1200];
        bool ok = openLocked(gPendingName, reason, sizeof reason);
        gPendingName[0] = 0;
        if (!ok)
            fprintf(stderr, "ruvu: no sound is written: %s\n", reason);
    }
    // The DMA plays whether or not anyone listens, so that what the
    // program's sound does (a voice ending, a film's ring draining) happens
    // at the same time in every run.
    SoundOutputSink sink = gSink.load();
    s64 end = soundOutputFrameAt(now);
    // Only a test that changes clocks makes time go back: the sound goes
    // on from there.
    if (end < gNextFrame)
        gNextFrame = end;
    tInsidePlay = true;
    s16 block[2 * 1024];
    while (gNextFrame < end) {
        u32 n = end - gNextFrame < 1024 ? (u32)(end - gNextFrame) : 1024;
        AIHostPlay(block, n);
        if (gWav.isOpen() && !gWav.write(block, n)) {
            fprintf(stderr, "ruvu: the WAV file is full or cannot be written; the sound stops here\n");
            gWav.close();
            gActive = false;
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
