// The platform layer's system services: threads, mutexes, sleeping, the
// clock, the file functions behind the output file stream and the
// asynchronous disc reads. (The heap set-up, the report output and the
// start-up language are the core's; the core reaches the fatal screen, the
// checked disc read and the output files through core/core_hooks.h.)
#pragma once

#include "core/io/output_file.h"

#include "console/types.h"

// ---- The fatal screen ---------------------------------------------------------
// Shows the text on the console's fatal screen once the HOME menu's thread
// has let go of the screen; never returns. The fatal exit ends here
// (reportError, core/core_hooks.h).
[[noreturn]] void showFatalScreen(const char* text);

// ---- Threads -----------------------------------------------------------------
enum EThreadPriority : int {
    eThreadPriorityLow     = 0,
    eThreadPriorityNormal  = 1,
    eThreadPriorityHigh    = 2,
    eThreadPriorityHighest = 3,
};

struct SCreateThreadInfo {
    int (*entry)(void*);
    void* argument;
    int stackSize;              // bytes; 0 or less means 16384
    EThreadPriority priority;
    int reserved[4];            // zero; not read
};

// Starts a thread and waits until it has taken its start information, so the
// request may live on the caller's stack. Answers the thread's handle; a full
// thread table is fatal.
void* createThread(const SCreateThreadInfo& info);
// Starts a worker with a 128 KB stack at normal priority; answers its handle.
void* createThread(int (*function)(void*), void* argument);
void  setThreadPriority(void* thread, EThreadPriority priority);
void* createMutex();            // never destroyed
bool  lockMutex(void* mutex);   // always true
void  unlockMutex(void* mutex);
void* getCurrentThread();
void  sleepThread(double seconds);
// Housekeeping of the waiting loops: controls, background loads, and the
// stacks of ended threads.
void  idleCheck();

// ---- Clock and interrupts ----------------------------------------------------
// The time base in units of 1/1180000 s or so (the timer clock divided by the
// integer quotient of the timer clock by 1180000), cut to 32 bits; it wraps,
// so users take differences of unsigned values.
u32 getTime();
// getTime's units in one second of the engine's clock (18 x 65536): the
// one rate every timer, pacer and frame clock of the engine divides by.
constexpr u32 kClockUnitsPerSecond = 1179648;
void initInt();
void killInt();

// ---- Files written by the program -------------------------------------------
// (osFileOpen and the rest: core/io/output_file.h.)

// ---- Asynchronous disc reads -----------------------------------------------------
// Reads of a byte range of a looked-up file that run in the background. The
// caller starts a read, polls its status until it is complete or failed, and
// closes it in either case. Disc problems met while polling are shown to the
// player and the read is started again.
struct SFileInfo;

enum EAsyncReadStatus {
    eAsyncReadFailed   = -1,
    eAsyncReadFree     = 0,   // no such read (never started, closed, or a restart failed)
    eAsyncReadBusy     = 2,
    eAsyncReadComplete = 3,   // the bytes are in the destination
};

void initAsyncIO();
void killAsyncIO();   // closes every read
// Starts reading size bytes at offset (within the file's data) into
// destination; the read's handle 1 to 15, or 0 when no read was started.
int  asyncLoadBegin(const SFileInfo& file, int offset, int size, void* destination);
int  asyncLoadGetStatus(int handle);   // EAsyncReadStatus
void asyncLoadClose(int handle);
