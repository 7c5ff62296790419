// The console operating system's services, as the engine calls them: arenas
// and the OS heap, the time base, threads and mutexes, reset and power, the
// report output and the fatal screen.
#pragma once

#include <pthread.h>
#include <string.h>
#include <atomic>

#include "console/gx_types.h"
#include "console/types.h"

// ---- Clock -----------------------------------------------------------------
// The time base counts at a quarter of the bus clock.
#define OS_BUS_CLOCK   243000000u
#define OS_TIMER_CLOCK (OS_BUS_CLOCK / 4)
#define OS_CORE_CLOCK  (OS_BUS_CLOCK * 3)

typedef s64 OSTime;
typedef u32 OSTick;

#define OSSecondsToTicks(s)      ((OSTime)(s) * OS_TIMER_CLOCK)
#define OSMillisecondsToTicks(m) ((OSTime)(m) * (OS_TIMER_CLOCK / 1000))
#define OSTicksToMilliseconds(t) ((t) / (OS_TIMER_CLOCK / 1000))

OSTime OSGetTime();   // 64-bit time base since start-up
OSTick OSGetTick();   // its low 32 bits

// ---- Start-up and report output -------------------------------------------
void OSInit();
void OSReport(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Shows the text in the foreground colour on the background over the whole
// screen and halts. On the host the screen becomes the displayed picture
// (so the last frame written is it), the exit hooks run, the text goes to
// the report output and the process ends with the fatal exit status.
[[noreturn]] void OSFatal(GXColor foreground, GXColor background, const char* text);
// Stops the program with a message naming the source position; on the host
// the fatal exit status.
[[noreturn]] void OSPanic(const char* file, int line, const char* message);

// ---- Arenas and the OS heap -----------------------------------------------
// The two memory arenas. Both lie below 2 GB so that every engine address fits
// in 32 bits.
void* OSGetMEM1ArenaLo();
void* OSGetMEM1ArenaHi();
void  OSSetMEM1ArenaLo(void* lo);
void  OSSetMEM1ArenaHi(void* hi);
void* OSGetMEM2ArenaLo();
void* OSGetMEM2ArenaHi();
void  OSSetMEM2ArenaLo(void* lo);
void  OSSetMEM2ArenaHi(void* hi);
// Host seam: the second arena's size, the console's 64 MB unless the program
// defines its own (a host tool that needs more; nothing the game runs does).
u32 hostMem2ArenaSize();

typedef int OSHeapHandle;

// Prepares the OS allocator's bookkeeping for maxHeaps heaps in [lo, hi);
// answers the new low bound (past the bookkeeping).
void*        OSInitAlloc(void* lo, void* hi, int maxHeaps);
OSHeapHandle OSCreateHeap(void* start, void* end);  // -1 when no heap record is free
OSHeapHandle OSSetCurrentHeap(OSHeapHandle heap);   // answers the previous one
extern volatile OSHeapHandle __OSCurrHeap;
void* OSAllocFromHeap(OSHeapHandle heap, u32 size); // 32-byte aligned, null when full
void  OSFreeToHeap(OSHeapHandle heap, void* block);
long  OSCheckHeap(OSHeapHandle heap);               // free bytes, -1 for a bad heap

// ---- Threads ---------------------------------------------------------------
typedef s32 OSPriority;     // 0 most urgent .. 31 least
#define OS_PRIORITY_MIN 0
#define OS_PRIORITY_MAX 31
#define OS_THREAD_ATTR_DETACH 0x0001u

struct OSThread {
    pthread_t handle;
    void* (*entry)(void*);
    void* parameter;
    void* stackTop;           // the stack the caller gave; see OSCreateThread
    u32 stackSize;
    std::atomic<OSPriority> priority;
    std::atomic<int> state;   // 0 unused, 1 created, 2 running, 3 ended
    u16 attributes;
};

// The host thread runs on a stack of its own: host code needs deeper stacks
// than the console's, so the caller's block is kept only for its bookkeeping.
BOOL      OSCreateThread(OSThread* thread, void* (*entry)(void*), void* parameter,
                         void* stackTop, u32 stackSize, OSPriority priority, u16 attributes);
s32       OSResumeThread(OSThread* thread);
BOOL      OSIsThreadTerminated(OSThread* thread);
OSThread* OSGetCurrentThread();   // null for a thread the OS did not create but the first
BOOL      OSSetThreadPriority(OSThread* thread, OSPriority priority);
OSPriority OSGetThreadPriority(OSThread* thread);
s32       OSCheckActiveThreads(); // number of threads not yet ended
void      OSYieldThread();
void      OSSleepTicks(OSTime ticks);

// ---- Mutexes ---------------------------------------------------------------
// Recursive: the thread that holds a mutex may lock it again.
struct OSMutex {
    pthread_mutex_t mutex;
};
void OSInitMutex(OSMutex* mutex);
void OSLockMutex(OSMutex* mutex);
void OSUnlockMutex(OSMutex* mutex);
BOOL OSTryLockMutex(OSMutex* mutex);

// ---- Interrupts ------------------------------------------------------------
// The host's interrupts are the work the console's hardware would interrupt
// the program for: the audio DMA (with the sound it mixes) and the alarms.
// That work runs as the clock moves (hostRunInterrupts, console/host.h), on
// whichever thread moves it, holding one recursive lock; disabling interrupts
// takes the same lock, so code that changes what the work reads waits for it
// and is never interleaved with it. Calls nest: each OSRestoreInterrupts
// undoes the OSDisableInterrupts whose answer it is given, and a thread that
// holds no level may not restore one.
BOOL OSDisableInterrupts();            // TRUE when this thread held no level before
BOOL OSRestoreInterrupts(BOOL level);  // answers whether the thread still holds a level
// True while the calling thread has interrupts disabled (or runs their work).
BOOL OSInterruptsDisabledHere();

// ---- Alarms ----------------------------------------------------------------
// An alarm calls its handler once at a time of the time base, or every period
// from a start; the handler runs as an interrupt does (see above), with the
// alarm it belongs to. A handler may set or cancel alarms, its own included.
struct OSContext;
struct OSAlarm;
typedef void (*OSAlarmHandler)(OSAlarm* alarm, OSContext* context);
struct OSAlarm {
    OSAlarmHandler handler;   // null while the alarm is not set
    OSTime fire;              // the time it goes off next
    OSTime period;            // 0 for a one-time alarm
    OSAlarm* next;            // the queue of set alarms, earliest first
    void* userData;           // the owner's
};
#define OSNanosecondsToTicks(n) ((OSTime)(n) * (OS_TIMER_CLOCK / 125000) / 8000)

void OSCreateAlarm(OSAlarm* alarm);
void OSSetAlarm(OSAlarm* alarm, OSTime tick, OSAlarmHandler handler);
// First at start (a time of the time base), then every period ticks.
void OSSetPeriodicAlarm(OSAlarm* alarm, OSTime start, OSTime period, OSAlarmHandler handler);
void OSCancelAlarm(OSAlarm* alarm);

// ---- Memory seen by the console's other processors ---------------------------
// The sound processor reads sample data by physical address. On the host the
// engine's memory lies below 2 GB, so its addresses stand for the physical ones
// as they are, and a nibble address (twice a byte address) fits in 32 bits.
inline u32 OSCachedToPhysical(const void* address) { return (u32)(uintptr_t)address; }
inline void* OSPhysicalToCached(u32 address) { return (void*)(uintptr_t)address; }
// The host shares one memory with itself: there is no data cache to write
// back or drop, and these keep the callers' pattern.
inline void DCFlushRange(void*, u32) {}
inline void DCStoreRange(void*, u32) {}
inline void DCInvalidateRange(void*, u32) {}
// Zeroes whole cache lines without reading them first on the console; a
// plain clear here.
inline void DCZeroRange(void* address, u32 bytes) { memset(address, 0, bytes); }

// ---- Reset, power and leaving the program ----------------------------------
typedef void (*OSResetCallback)();
typedef void (*OSPowerCallback)();

// Callbacks run in signal context on the host: they may only store flags.
OSResetCallback OSSetResetCallback(OSResetCallback callback);
// A power press made while no power callback was installed is kept and
// handed to the next callback installed.
OSPowerCallback OSSetPowerCallback(OSPowerCallback callback);
BOOL OSGetResetButtonState();   // true while the reset button is held

[[noreturn]] void OSRestart(u32 resetCode);
// The reset code of the start that ran this program: bit 31 set after a
// restart by OSRestart. A host program always starts cold, so 0.
u32 OSGetResetCode();
[[noreturn]] void OSShutdownSystem();
[[noreturn]] void OSReturnToMenu();
[[noreturn]] void OSReturnToDataManager();
