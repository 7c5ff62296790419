/*
 * Drains the remotes' speaker queues in step with the clock and, while a WAV file is open, writes
 * them to it as interleaved channels. A name given as an option waits for the next advance to open
 * it; remoteOutputStart opens at once and drops a waiting name. One mutex guards the writer, the
 * name and the play position.
 */
#include "console/remote_output.h"

#include <stdio.h>
#include <string.h>

#include <mutex>

#include "console/host.h"
#include "console/wav_writer.h"
#include "console/wpad.h"

namespace {

std::mutex gMutex;
CWavWriter gWav;
char gPendingName[1024];   // the --wav-remotes name, opened at the first move
s64 gNextFrame;            // the next speaker sample frame to play
bool gExitHookAdded;

void finishAtExit()
{
    // A blocking lock could hang the exit if the leaving thread already holds gMutex; when the
    // lock is taken, the file is not closed here.
    if (!gMutex.try_lock())
        return;
    gWav.close();
    gMutex.unlock();
}

// With the lock held.
bool openLocked(const char* name, char* reason, int reasonSize)
{
    if (!gExitHookAdded) {
        gExitHookAdded = true;
        hostAddExitHook(finishAtExit);
    }
    return gWav.openOutput(name, kWpadSpeakerRate, WPAD_MAX_CHANNELS, reason, reasonSize);
}

} // namespace

s64 remoteOutputFrameAt(OSTime time)
{
    return (s64)((__int128)time * kWpadSpeakerRate / OS_TIMER_CLOCK);
}

bool remoteOutputWavOption(const char* name)
{
    if (!hostOutputNameAllowed(name) || strlen(name) >= sizeof gPendingName)
        return false;
    std::lock_guard<std::mutex> lock(gMutex);
    strcpy(gPendingName, name);
    return true;
}

bool remoteOutputStart(const char* name, char* reason, int reasonSize)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gPendingName[0] = 0;
    return openLocked(name, reason, reasonSize);
}

void remoteOutputStop()
{
    std::lock_guard<std::mutex> lock(gMutex);
    gPendingName[0] = 0;
    gWav.close();
}

void remoteOutputAdvance(OSTime now)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (gPendingName[0]) {
        char reason[1200];
        if (!openLocked(gPendingName, reason, sizeof reason))
            fprintf(stderr, "ruvu: the remotes' sound is not written: %s\n", reason);
        // Cleared even when the open failed, so the failure is reported once and not retried at
        // each advance.
        gPendingName[0] = 0;
    }
    s64 end = remoteOutputFrameAt(now);
    if (end < gNextFrame)
        gNextFrame = end;   // a test changed clocks
    // Every speaker plays its queue as the time passes, heard or not.
    while (gNextFrame < end) {
        constexpr u32 kBlock = 256;
        // With 600 frames due, the blocks are 256, 256 and 88.
        const u32 n = end - gNextFrame < kBlock ? (u32)(end - gNextFrame) : kBlock;
        // Starts as silence, so a channel that yields fewer than n samples is padded with zeros
        // and the channels stay aligned.
        s16 frames[kBlock * WPAD_MAX_CHANNELS] = {};
        for (s32 c = 0; c < WPAD_MAX_CHANNELS; c++) {
            s16 played[kBlock];
            const u32 got = WPADHostTakeSpeakerSamples(c, played, n);
            for (u32 i = 0; i < got; i++)
                frames[i * WPAD_MAX_CHANNELS + c] = played[i];
        }
        if (gWav.isOpen() && !gWav.write(frames, n)) {
            fprintf(stderr, "ruvu: the remotes' WAV file is full or cannot be written; it stops here\n");
            gWav.close();
        }
        gNextFrame += n;
    }
}
