/*
 * Brings the console up, turns the host's options into program arguments and runs the game's
 * program, then serves it with reset and power handling, threads, mutexes and a clock. The power
 * callback only raises a flag; checkTheDamnResetButton2 acts on it, so that has to be called
 * regularly. Threads live in a fixed table: createThread claims a slot and idleCheck gives it back
 * once the thread has terminated.
 */
#include "platform/gcrun.h"

#include <pthread.h>
#include <stdio.h>

#include <new>

#include "console/host.h"
#include "console/os.h"
#include "console/pad.h"
#include "console/sc.h"
#include "console/vi.h"
#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/run.h"
#include "core/memory/woxiheap.h"
#include "platform/asyncload.h"
#include "platform/gcutil.h"
#include "platform/gx/wiirend.h"
#include "platform/sound_control.h"
#include "platform/system.h"
#include "platform/wiicont.h"

std::atomic<bool> shouldPowerOff;
std::atomic<bool> gDisableTheDamnResetButton;
u32 gResetCode;
std::atomic<bool> mainProgramStarted;
int gLargestAvailableMemoryBlockAtProgramStartup;
int gLargestAvailableMemoryBlockAtProgramStartupMem2;
std::atomic<bool> dvdCheckDisk;
std::atomic<bool> dvdCheckDiskFlag;

static int argc;
// The program name, two options with their values, a switch and the end.
static char* argvStorage[8];
static char** argv = argvStorage;

// ---- Start-up ------------------------------------------------------------------

int platformMain(ProgramFunction program)
{
    setDebugDetailShown(hostOptions().verbose != 0);
    OSReport("Starting up the application...\n");
    gLargestAvailableMemoryBlockAtProgramStartup = getLargestAvailableMemoryBlock(32768);
    debugPrintf("WIIRUN: Largest available memory block: %.1fK\n",
                gLargestAvailableMemoryBlockAtProgramStartup / 1024.0);
    gLargestAvailableMemoryBlockAtProgramStartupMem2 = getLargestAvailableMemoryBlockOnMem2(32768);
    debugPrintf("WIIRUN: Largest available memory block (MEM2): %.1fK\n",
                gLargestAvailableMemoryBlockAtProgramStartupMem2 / 1024.0);
    int staticUsage = 0x1800000 - gLargestAvailableMemoryBlockAtProgramStartup;
    // A block larger than 0x1800000 makes this negative, and the total is then taken as 0x4000000:
    // a block of 0x2000000 gives -0x800000, corrected to 0x2000000.
    if (staticUsage < 0)
        staticUsage += 0x2800000;
    debugPrintf("WIIRUN: Static memory usage: %.1fK\n", staticUsage / 1024.0);

    OSInit();
    DVDInit();
    VIInit();
    // The console loads its quantisation registers here; the host has none.
    debugPrintf("Host I/O must be rewritten for HIO2\n");
    setupScreen();

    gRandomNumber = getTime();
    OSSetResetCallback(resetButtonPressedCallback);
    OSSetPowerCallback(powerButtonPressedCallback);

    // The program's arguments, as a development console passes them: the
    // level the host was asked to load.
    static char programName[] = "ruvu";
    static char levelOption[] = "--level";
    static char collisionOption[] = "--collision";
    static char collisionMode[12];
    static char effectsListOption[] = "--effects-list";
    static char physicsDebugOption[] = "--physics-debug";
    // With every option set there are 1 + 2 + 2 + 1 + 1 = 7 arguments, and the closing null takes
    // the eighth and last entry of argvStorage. A further option needs a larger array.
    argc = 0;
    argv[argc++] = programName;
    if (hostOptions().level[0]) {
        argv[argc++] = levelOption;
        argv[argc++] = hostOptions().level;
    }
    // Zero passes no option, so the program can't tell it from an absent one. The 12 bytes hold
    // the longest 32-bit number, "-2147483648", with its terminator.
    if (hostOptions().collision) {
        snprintf(collisionMode, sizeof collisionMode, "%d", hostOptions().collision);
        argv[argc++] = collisionOption;
        argv[argc++] = collisionMode;
    }
    if (hostOptions().effectsList)
        argv[argc++] = effectsListOption;
    if (hostOptions().physicsDebug)
        argv[argc++] = physicsDebugOption;
    argv[argc] = nullptr;
    mainProgramStarted = true;
    program(argc, argv);
    return 0;
}

int runFrameNumber()
{
    // Counts from 1: while the host has counted no frame yet, this is frame 1.
    return hostFrameCount() + 1;
}

void refuseProgramArguments(const char* reason)
{
    fprintf(stderr, "ruvu: %s\n", reason);
    hostExit(kHostExitUsage);
}

// ---- Reset and power -------------------------------------------------------------

void resetButtonPressedCallback()
{
}

void powerButtonPressedCallback()
{
    // Shutting down is left to the next checkTheDamnResetButton2, which runs on the polling thread
    // and can stop the sound first.
    shouldPowerOff = true;
}

void DVDCheckDiskAsyncCallback(s32 result, DVDCommandBlock*)
{
    // The result is stored before the flag: restart reads dvdCheckDisk as soon as it sees
    // dvdCheckDiskFlag.
    dvdCheckDisk = result == 1;
    dvdCheckDiskFlag = true;
}

[[noreturn]] static void restart()
{
    debugPrintf("I'm resetting now, biatch.");
    // Both flags are cleared before the command is issued; a flag left from an earlier check would
    // end the wait below at once.
    dvdCheckDisk = false;
    dvdCheckDiskFlag = false;
    static DVDCommandBlock block;
    DVDCheckDiskAsync(&block, DVDCheckDiskAsyncCallback);
    // The black setting takes hold at the retrace after the flush, so the wait makes sure the
    // picture is dark before the restart.
    VISetBlack(TRUE);
    VIFlush();
    VIWaitForRetrace();
    PADRecalibrate(PAD_CHAN0_BIT | PAD_CHAN1_BIT | PAD_CHAN2_BIT | PAD_CHAN3_BIT);
    while (!dvdCheckDiskFlag)
        OSSleepTicks(OSMillisecondsToTicks(100));
    // The reset code survives only if the disc check answered 1; otherwise the restart passes 0.
    if (!dvdCheckDisk)
        gResetCode = 0;
    OSRestart(gResetCode);
}

[[noreturn]] static void shutDown()
{
    VISetBlack(TRUE);
    VIFlush();
    VIWaitForRetrace();
    OSShutdownSystem();
}

void checkTheDamnResetButton2()
{
    // gDisableTheDamnResetButton holds back the reset button only; a power-off request is still
    // obeyed. Neither branch returns to the caller.
    if (!gDisableTheDamnResetButton && OSGetResetButtonState()) {
        stopSoundAtOnce();
        restart();
    }
    if (shouldPowerOff) {
        debugPrintf("Shutting power down.");
        stopSoundAtOnce();
        shutDown();
    }
}

// Does nothing: callers that must react to reset or power use checkTheDamnResetButton2.
void checkTheDamnResetButton()
{
}

void gameCubeReset()
{
    // Restarts whatever gDisableTheDamnResetButton says, and does not stop the sound itself.
    restart();
}

void wiiPowerOff()
{
    debugPrintf("Shutting power down.");
    stopSoundAtOnce();
    shutDown();
}

// ---- Threads -----------------------------------------------------------------------

namespace {

// One entry of the thread table. A non-null stack marks it as taken, from createThread until
// idleCheck frees the stack. pendingStart is the start handshake: set by the creator, cleared by
// the new thread.
struct SThreadData {
    OSThread thread;
    void* stack;                                        // null marks a free slot
    std::atomic<const SCreateThreadInfo*> pendingStart;
};

SThreadData threadList[kMaxThreads];

// Console priorities, lower more urgent; the main thread runs at 16.
OSPriority creationPriority(int priorityClass)
{
    static const OSPriority kTable[4] = { 24, 16, 8, 0 };
    return priorityClass >= 0 && priorityClass < 4 ? kTable[priorityClass] : 16;
}

// Used for later changes, in a narrower band around the main thread than at creation: class 2 is
// created at 8 but set to 15 here. Class 1, and any class out of range, gets 16 in both tables.
OSPriority runningPriority(int priorityClass)
{
    static const OSPriority kTable[4] = { 17, 16, 15, 14 };
    return priorityClass >= 0 && priorityClass < 4 ? kTable[priorityClass] : 16;
}

void* wiiThreadFunc(void* argument)
{
    SThreadData* slot = (SThreadData*)argument;
    const SCreateThreadInfo* info = slot->pendingStart.load();
    profileNotifyThreadStarted();
    // Both fields are copied out before pendingStart is cleared, because info may be a local
    // variable of the creator.
    int (*entry)(void*) = info->entry;
    void* entryArgument = info->argument;
    slot->pendingStart = nullptr;   // releases the creator; info may be gone from here on
    // The entry function's return value is dropped.
    entry(entryArgument);
    profileNotifyThreadEnding();
    return nullptr;
}

} // namespace

void* createThread(const SCreateThreadInfo& info)
{
    SThreadData* slot = nullptr;
    for (SThreadData& s : threadList) {
        if (!s.stack) {
            slot = &s;
            break;
        }
    }
    if (!slot)
        GTFO("No free threads! Incrase kMaxThreads in gcrun!");
    // A stack size of zero or less means the default of 16384 bytes.
    int size = info.stackSize > 0 ? info.stackSize : 16384;
    slot->stack = ourMalloc(size);
    if (!slot->stack)
        GTFO("Out of memory allocating stack for thread");
    slot->pendingStart = &info;
    // The stack grows downwards, so the thread is given the address just past its end, while
    // slot->stack keeps the start for ourFree.
    if (!OSCreateThread(&slot->thread, wiiThreadFunc, slot, (u8*)slot->stack + size, (u32)size,
                        creationPriority(info.priority), OS_THREAD_ATTR_DETACH))
        GTFO("Failed to create thread");
    // A new thread is created suspended. It has to be resumed before the wait below, which only
    // the thread itself can end.
    OSResumeThread(&slot->thread);
    while (slot->pendingStart.load())
        hostWaitForThread(10);
    return &slot->thread;
}

void* createThread(int (*function)(void*), void* argument)
{
    SCreateThreadInfo info = {};
    info.entry = function;
    info.argument = argument;
    info.stackSize = 131072;
    info.priority = eThreadPriorityNormal;
    // The local info is good enough, since createThread returns only after the new thread has
    // copied what it needs.
    return createThread(info);
}

void setThreadPriority(void* thread, EThreadPriority priority)
{
    OSSetThreadPriority((OSThread*)thread, runningPriority(priority));
}

void* createMutex()
{
    OSMutex* mutex = new (std::nothrow) OSMutex;
    if (!mutex)
        GTFO("Out of memory allocating a mutex");
    OSInitMutex(mutex);
    return mutex;
}

bool lockMutex(void* mutex)
{
    OSLockMutex((OSMutex*)mutex);
    // The lock call waits until the mutex is free, so there is no failure to report.
    return true;
}

void unlockMutex(void* mutex)
{
    OSUnlockMutex((OSMutex*)mutex);
}

void* getCurrentThread()
{
    return OSGetCurrentThread();
}

void sleepThread(double seconds)
{
    // The fraction of a tick is cut off, so a time shorter than one tick becomes 0.
    OSSleepTicks((OSTime)(u64)(seconds * OS_TIMER_CLOCK));
}

static ProfileTag gPollControlsTag("pollControls");

void idleCheck()
{
    PROFILE_ENTER(gPollControlsTag);
    pollControls(false);
    PROFILE_EXIT(gPollControlsTag);
    // The load manager must exist before the first call.
    gAsyncLoadManager->process();
    OSCheckActiveThreads();
    for (SThreadData& slot : threadList) {
        // A thread cannot free the stack it runs on, so its memory is released here after it has
        // ended. The stack is tested first, as a free slot has no thread to ask about. Without
        // regular calls, finished threads keep their slots and createThread runs out of them.
        if (slot.stack && OSIsThreadTerminated(&slot.thread)) {
            ourFree(slot.stack);
            slot.stack = nullptr;
        }
    }
}

// ---- Clock and language ------------------------------------------------------------

u32 getTime()
{
    // Units of roughly 1.2 million a second. The 32-bit result wraps after about an hour, so
    // compare two times by their unsigned difference, not by which is larger.
    return (u32)(OSGetTime() / (OS_TIMER_CLOCK / 1180000));
}

void initInt() {}
void killInt() {}
