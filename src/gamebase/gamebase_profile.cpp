// The frame-rate spike watch and profiler captures: each frame's rate is
// compared with the previous frame's, and a sudden drop is reported (and,
// while capturing spikes, the profiler's record of that frame is saved);
// scripts and developer keys can ask for one capture of the next frame.

#include "core/memory/debug_print.h"
#include "core/memory/profile.h"
#include "gamebase/gamebase.h"
#include "world/portal_set.h"

namespace {

const int kSpikeSettleFrames = 5;
const float kSpikeRateLimit = 200.0f;

} // namespace

bool isFrameRateSpike(float previousRate, float currentRate)
{
    return previousRate > 0.0f && previousRate < kSpikeRateLimit && currentRate < kSpikeRateLimit &&
           currentRate * 2.0f < previousRate;
}

void CGameBase::restartSpikeWatch()
{
    previousFramesPerSecond = 0.0f;
    spikeCountdown = kSpikeSettleFrames;
}

void CGameBase::processProfiling()
{
    if (profileRunning) {
        PROFILE_DUMP();
        PROFILE_RESET();
        profileRunning = false;
        previousFramesPerSecond = 0.0f;
    }
    if (settleFrames != 0 || gPortalSet->streamingRefresh)
        spikeCountdown = kSpikeSettleFrames;
    if (spikeCountdown <= 0 && clampedFrameSeconds > 0.0f) {
        const float rate = 1.0f / rawFrameSeconds;
        if (isFrameRateSpike(previousFramesPerSecond, rate)) {
            debugPrintf("** FRAME RATE SPIKE ** %.1fms to %1.fms (%.1f fps to %.1f fps).\n",
                        1000.0f / previousFramesPerSecond, 1000.0f / rate, previousFramesPerSecond, rate);
            if (captureSpikeProfile) {
                // Whether the profiler held the frame is known before the reset.
                const bool held = gProfileStatus != eProfileIdle;
                PROFILE_DUMP();
                PROFILE_RESET();
                if (held)
                    captureSpikeProfile = false;
                else
                    debugPrint("**WANRING** Profile buffer empty, can't save profile of spike.\n");
            }
            spikeCountdown = kSpikeSettleFrames;
        } else if (captureSpikeProfile) {
            // The buffer always holds the latest frame.
            PROFILE_RESET();
            PROFILE_START();
        }
        previousFramesPerSecond = rate;
    } else {
        spikeCountdown = spikeCountdown > 0 ? spikeCountdown - 1 : 0;
        previousFramesPerSecond = 0.0f;
    }
    processRequestProfile();
    if (profileRequest) {
        PROFILE_RESET();
        PROFILE_START();
        profileRequest = false;
        profileRunning = true;
    }
}
