// The skeleton of a level's life and of one frame: the game loop's start,
// go and stop, the base bodies of the frame stages, the script tick and the
// level script's set-up, the report of script exceptions, and the frame
// clock.

#include <string.h>

#include "actorbase/actor_base.h"
#include "core/io/dosio.h"
#include "core/memory/debug_print.h"
#include "core/memory/profile.h"
#include "core/text/woxstring.h"
#include "framework/dromel.h"
#include "framework/network.h"
#include "gamebase/cinemat.h"
#include "gamebase/cinemat_stream.h"
#include "gamebase/gamebase.h"
#include "physics/world/physics.h"
#include "platform/controls.h"
#include "platform/system.h"
#include "render/resources/material.h"

namespace {

ProfileTag gTagProcessScript("CGameBase_processScript");
ProfileTag gTagGameLoopStart("CGameBase_gameLoopStart");
ProfileTag gTagGameLoopGo("CGameBase_gameLoopGo");
ProfileTag gTagComputeFrameTime("CGameBase_computeFrameTime");
ProfileTag gTagSimBeginFrame("CGameBase_simBeginFrame");

// Steps are counted in 65536ths of a second, as computeFrameTime divides by 65536 to get seconds:
// 65536 / 30 = 2184.5, cut to 2184.
const int kStartDeltaT = 2184;                    // 1/30 s
const int kMovieCaptureDeltaT = 2186;

} // namespace

// ---- Frame stages ------------------------------------------------------------------------

void CGameBase::simBeginFrame()
{
    PROFILE_ENTER(gTagSimBeginFrame);
    PROFILE_EXIT(gTagSimBeginFrame);
}

void CGameBase::simStepPostPhysics()
{
    // The game's own post-physics work (its post-processing) follows in
    // CGame::simStepPostPhysics.
    buildActiveSetActorList();
}

void CGameBase::processScript()
{
    PROFILE_ENTER(gTagProcessScript);
    // Scripts advance by frameSeconds, so computeFrameTime has to run earlier in the frame;
    // otherwise they move by the previous frame's step.
    DromelVirtualMachine::beginTick(frameSeconds);
    DynamicString error;
    // A negative result costs only the thread that is current when processTick returns; the frame
    // itself goes on.
    if (DromelVirtualMachine::processTick(error) < 0)
        DromelVirtualMachine::killThread(DromelVirtualMachine::getCurrentThreadIndex());
    PROFILE_EXIT(gTagProcessScript);
}

void CGameBase::reportScriptException(String& text)
{
    // Only the first exception is kept. Later ones are dropped until gameLoopStart clears the
    // flag, so follow-on errors can't replace the original text.
    if (scriptExceptionReported)
        return;
    scriptExceptionReported = true;
    scriptExceptionText = (const char*)text;
}

// Runs setupLevel() to its end before the first frame, then creates the main() thread, which
// processScript ticks from then on. A level with no setupLevel() still succeeds; false means that
// its thread could not be created or that it failed while running.
bool CGameBase::scriptInitializeLevel(String& error)
{
    debugPrint("Executing script to initialize level...\n");
    debugPrintIndent(1);
    DromelVirtualMachine::killAllThreads();
    bool ok = true;
    const DromelExport* setup = DromelVirtualMachine::findExport("void setupLevel()");
    if (setup && setup->kind == DromelExport::eCode) {
        // The export carries a program id, not an index, so the loaded programs are searched for
        // it; program stays null if none matches.
        DromelProgram* program = nullptr;
        for (int i = 0; i < DromelVirtualMachine::getProgramCount(); i++)
            if (DromelVirtualMachine::getProgram(i)->getId() == setup->programId)
                program = DromelVirtualMachine::getProgram(i);
        const int thread = DromelVirtualMachine::createThread(setup->value, 0, program, error);
        if (thread < 0) {
            ok = false;
        } else {
            // No frames run yet, so each pass hands the thread a pretend frame of 1/30 s. A
            // setupLevel() that yields is resumed with the next slice, and the loop ends only when
            // it completes or fails.
            for (;;) {
                *DromelVirtualMachine::getThread(thread)->timeSlice = 1.0f / 30.0f;
                const int result = DromelVirtualMachine::processThreadSynchronously(thread, error);
                if (result == eProcessTickCompleted)
                    break;
                if (result != eProcessTickYielded) {
                    DromelVirtualMachine::killThread(thread);
                    ok = false;
                    break;
                }
            }
            // A completed thread can still be live. It is removed here so that the per-frame ticks
            // don't pick it up beside main().
            if (ok && DromelVirtualMachine::isThreadLive(thread))
                DromelVirtualMachine::killThread(thread);
        }
    } else {
        debugPrint("setupLevel() not found.  No script initialization.\n");
    }
    // main() is taken from program index 1, hence the need for two programs. Failing to start it
    // is only printed: its message goes to why, and the level still counts as initialized.
    if (ok && DromelVirtualMachine::getProgramCount() >= 2) {
        DynamicString why;
        if (DromelVirtualMachine::createThread("void main()", 0, DromelVirtualMachine::getProgram(1), why) < 0)
            debugPrintf("SCRIPT: Can't begin main() thread.  %s\n", (const char*)why);
    }
    debugPrintIndent(-1);
    return ok;
}

// ---- The game loop ---------------------------------------------------------------------------

bool CGameBase::gameLoopStart(bool, String& error)
{
    PROFILE_ENTER(gTagGameLoopStart);
    queuedVideoCount = 0;
    // The script set-up comes first because it alone can refuse the start: on failure
    // gameLoopRunning is not set and the network is not told that the game is ready.
    if (!scriptInitializeLevel(error)) {
        PROFILE_EXIT(gTagGameLoopStart);
        return false;
    }
    buildActiveSetActorList();
    // Cleared after the set-up, so the first exception raised during play is the one recorded.
    scriptExceptionReported = false;
    scriptExceptionText.empty();
    resetCollisionNotifyQueue();
    gameLoopRunning = true;
    if (gNetwork)
        gNetwork->gameReady();
    PROFILE_EXIT(gTagGameLoopStart);
    return true;
}

void CGameBase::gameLoopGo(bool, bool)
{
    PROFILE_ENTER(gTagGameLoopGo);
    resetIdleControlTimers();
    setMenuControlMode(0);
    profileRequest = profileRunning = captureSpikeProfile = false;
    previousFramesPerSecond = 0.0f;
    spikeCountdown = 5;
    PROFILE_EXIT(gTagGameLoopGo);
}

void CGameBase::gameLoopStop(bool)
{
    gPhysics->stop();
    gameLoopRunning = false;
    gShouldNotHitTheDisk = false;
    // The menus take the keys again, with nothing left over from play.
    gKey.allowExtendedKeys(0);
    setMenuControlMode(1);
    gKey.clear();
    stopStreamingCinemats();
    characterSlotCount = 0;
    for (SCharacterSlot& slot : characterSlots)
        slot = { nullptr, 1.0e30f };
    // The count is reset only after the loop, which depends on it. An error from end() is dropped,
    // as the level is closing anyway.
    for (int i = 0; i < activeCinematCount; i++) {
        DynamicString error;
        activeCinemats[i]->end(error);
        activeCinemats[i] = nullptr;
    }
    activeCinematCount = 0;
}

// ---- The frame clock ------------------------------------------------------------------------

void CGameBase::initFrameTime()
{
    // The first computeFrameTime measures from this stamp, so time spent before this call isn't
    // counted as part of a frame.
    lastFrameTimeStamp = getTime();
    deltaT = kStartDeltaT;
    prevDeltaT = clipDeltaT;
    videoDeltaT = frameSeconds = rawFrameSeconds = clampedFrameSeconds = 1.0f / 30.0f;
    processTime = 1.0f / 15.0f;
}

// Waits until the frame has lasted at least 1 / framesPerSecond, then turns the measured time into
// the step the rest of the frame uses. framesPerSecond must be above zero, as it is a divisor.
float CGameBase::computeFrameTime(float framesPerSecond)
{
    PROFILE_ENTER(gTagComputeFrameTime);
    const s32 minimumPeriod = (s32)(kClockUnitsPerSecond / framesPerSecond);
    prevDeltaT = deltaT;
    u32 now;
    s32 elapsed;
    for (;;) {
        now = getTime();
        // The unsigned difference is right even when the counter rolls past zero: from 0xFFFFFFF0
        // to 0x10 is 32. It turns negative only if now lies behind the stamp or 2^31 units or more
        // ahead.
        elapsed = (s32)(now - lastFrameTimeStamp);
        if (elapsed < 0) {
            // The clock wrapped: start counting from now.
            lastFrameTimeStamp = now;
            elapsed = 0;
        }
        if (elapsed >= minimumPeriod)
            break;
        // The rest of the period is slept rather than spun, which a virtual
        // clock (advanced only by sleeps and flips) needs to move on at all.
        sleepThread((minimumPeriod - elapsed) / (double)kClockUnitsPerSecond);
    }
    lastFrameTimeStamp = now;
    rawFrameSeconds = elapsed / (float)kClockUnitsPerSecond;
    // Eighteen clock units make one step unit: 39312 elapsed units give 2184, or about 0.0333 s.
    deltaT = elapsed / 18;
    // A long stall is cut to clipDeltaT so that it doesn't reach the game as one huge step;
    // rawFrameSeconds keeps the uncut time.
    if (deltaT > clipDeltaT)
        deltaT = clipDeltaT;
    // This comes after the clip and overrides it: while capturing, each frame advances by 2186 /
    // 65536, about 0.03336 s, however long it really took.
    if (movieCapture)
        deltaT = kMovieCaptureDeltaT;
    frameSeconds = clampedFrameSeconds = videoDeltaT = deltaT / 65536.0f;
    unscaledFrameTime = frameSeconds;
    // The clock of material animation (texture transforms) follows the frames.
    CMaterial::currentTime += frameSeconds;
    PROFILE_EXIT(gTagComputeFrameTime);
    return frameSeconds;
}
