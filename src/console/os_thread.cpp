// Threads and mutexes over pthreads. A console thread is created suspended
// and starts at its first resume; priorities are kept for the engine's
// bookkeeping (only their order matters on the host).

#include <pthread.h>
#include <sched.h>
#include <stdio.h>

#include <atomic>

#include "console/host.h"
#include "console/os.h"

enum {
    kThreadUnused  = 0,
    kThreadCreated = 1,
    kThreadRunning = 2,
    kThreadEnded   = 3,
};

// The program's first thread, at the console's main-thread priority.
static OSThread gMainThread;
static std::atomic<bool> gMainThreadClaimed;
static thread_local OSThread* tCurrentThread;
static std::atomic<s32> gLiveThreads;   // created and not yet ended, the main thread excluded

// The first thread to ask is the main thread; static initialisation below
// makes sure that happens before any other thread exists.
static OSThread* currentThread()
{
    if (!tCurrentThread && !gMainThreadClaimed.exchange(true)) {
        gMainThread.handle = pthread_self();
        gMainThread.priority = 16;
        gMainThread.state = kThreadRunning;
        tCurrentThread = &gMainThread;
    }
    return tCurrentThread;
}
static OSThread* const gMainThreadAtStart = currentThread();

bool hostOnMainThread()
{
    return currentThread() == &gMainThread;
}

static void* threadStart(void* argument)
{
    OSThread* thread = (OSThread*)argument;
    tCurrentThread = thread;
    thread->entry(thread->parameter);
    thread->state = kThreadEnded;
    gLiveThreads--;
    return nullptr;
}

BOOL OSCreateThread(OSThread* thread, void* (*entry)(void*), void* parameter,
                    void* stackTop, u32 stackSize, OSPriority priority, u16 attributes)
{
    if (!thread || !entry || priority < OS_PRIORITY_MIN || priority > OS_PRIORITY_MAX)
        return FALSE;
    thread->entry = entry;
    thread->parameter = parameter;
    thread->stackTop = stackTop;
    thread->stackSize = stackSize;
    thread->priority = priority;
    thread->attributes = attributes;
    thread->state = kThreadCreated;
    gLiveThreads++;
    return TRUE;
}

s32 OSResumeThread(OSThread* thread)
{
    int expected = kThreadCreated;
    if (!thread->state.compare_exchange_strong(expected, kThreadRunning))
        return 0;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (thread->attributes & OS_THREAD_ATTR_DETACH)
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int error = pthread_create(&thread->handle, &attr, threadStart, thread);
    pthread_attr_destroy(&attr);
    if (error) {
        OSReport("OSResumeThread: the host cannot start a thread (%d)\n", error);
        thread->state = kThreadEnded;
        gLiveThreads--;
    }
    return 1;   // the suspend count before the resume
}

BOOL OSIsThreadTerminated(OSThread* thread)
{
    return thread->state.load() == kThreadEnded;
}

OSThread* OSGetCurrentThread()
{
    (void)gMainThreadAtStart;
    return currentThread();
}

BOOL OSSetThreadPriority(OSThread* thread, OSPriority priority)
{
    if (priority < OS_PRIORITY_MIN || priority > OS_PRIORITY_MAX)
        return FALSE;
    thread->priority = priority;
    return TRUE;
}

OSPriority OSGetThreadPriority(OSThread* thread)
{
    return thread->priority.load();
}

s32 OSCheckActiveThreads()
{
    return gLiveThreads.load() + 1;
}

void OSYieldThread()
{
    sched_yield();
}

void OSInitMutex(OSMutex* mutex)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

void OSLockMutex(OSMutex* mutex)
{
    pthread_mutex_lock(&mutex->mutex);
}

void OSUnlockMutex(OSMutex* mutex)
{
    pthread_mutex_unlock(&mutex->mutex);
}

BOOL OSTryLockMutex(OSMutex* mutex)
{
    return pthread_mutex_trylock(&mutex->mutex) == 0;
}

// The interrupt lock: one recursive mutex for the whole program, and the
// depth to which the calling thread holds it.
static pthread_mutex_t gInterruptLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
static thread_local int tInterruptDepth;

BOOL OSDisableInterrupts()
{
    pthread_mutex_lock(&gInterruptLock);
    return tInterruptDepth++ == 0;
}

BOOL OSRestoreInterrupts(BOOL)
{
    if (tInterruptDepth == 0)
        OSPanic(__FILE__, __LINE__, "OSRestoreInterrupts without OSDisableInterrupts");
    tInterruptDepth--;
    pthread_mutex_unlock(&gInterruptLock);
    return tInterruptDepth > 0;
}

BOOL OSInterruptsDisabledHere()
{
    return tInterruptDepth > 0;
}
