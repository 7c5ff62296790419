/*
 * Runs threads, priorities and mutexes of the platform layer against the console's thread calls.
 * Waiter threads loop in waitForRelease until gRelease names their id or is -1, so the test body
 * decides which one ends and when. Once a waiter has ended, idleCheck must run before its slot in
 * the thread table can be used again.
 */
#include <atomic>

#include "console/host.h"
#include "console/os.h"
#include "platform/gcrun.h"
#include "platform/system.h"
#include "support/test_support.h"

namespace {

std::atomic<int> gRelease;
std::atomic<int> gRunning;

// Ids are 1 or more, so a gRelease of 0 holds all waiters; -1 lets all of them go.
int waitForRelease(void* argument)
{
    gRunning++;
    int me = (int)(intptr_t)argument;
    while (gRelease.load() != me && gRelease.load() != -1)
        OSSleepTicks(OSMillisecondsToTicks(1));
    gRunning--;
    return 0;
}

void* startWaiter(int id, int stackSize = 0)
{
    SCreateThreadInfo info = {};
    info.entry = waitForRelease;
    info.argument = (void*)(intptr_t)id;
    info.stackSize = stackSize;
    info.priority = eThreadPriorityNormal;
    return createThread(info);
}

void waitUntilEnded(void* thread)
{
    while (!OSIsThreadTerminated((OSThread*)thread))
        OSSleepTicks(OSMillisecondsToTicks(1));
}

TEST(Threads, TheTableHoldsEightAndFreesEndedSlots)
{
    gRelease = 0;
    void* threads[kMaxThreads];
    for (int i = 0; i < kMaxThreads; i++)
        threads[i] = startWaiter(i + 1);
    for (int i = 1; i < kMaxThreads; i++)
        EXPECT_NE(threads[i - 1], threads[i]);

    // An ended thread keeps its slot until idleCheck has seen it end.
    gRelease = 3;
    waitUntilEnded(threads[2]);
    // Reset only once the thread has ended: a waiter looks about once a millisecond and could miss
    // a shorter release.
    gRelease = 0;
    idleCheck();
    void* again = startWaiter(100);
    EXPECT_EQ(threads[2], again);   // the lowest free slot

    gRelease = -1;
    // Slot 2 now holds the replacement with id 100, so this loop waits for it too.
    for (int i = 0; i < kMaxThreads; i++)
        waitUntilEnded(threads[i]);
    idleCheck();
    EXPECT_EQ(0, gRunning.load());
}

TEST(Threads, ANinthThreadIsFatal)
{
    // The loop runs in the death test's child, so the blocked waiters vanish with that process.
    EXPECT_EXIT(
        {
            gRelease = 0;
            for (int i = 0; i < kMaxThreads + 1; i++)
                startWaiter(i + 1);
        },
        testing::ExitedWithCode(kHostExitFatal), "Msg: No free threads! Incrase kMaxThreads in gcrun!\nFile: gcrun.cpp");
}

TEST(Threads, StackSizes)
{
    // A request for 0 or fewer bytes takes a 16 KB stack from the engine heap.
    struct Case { int asked; u32 given; };
    const Case cases[] = { { 0, 16384 }, { -5, 16384 }, { 40000, 40000 } };
    for (const Case& c : cases) {
        gRelease = 0;
        OSThread* t = (OSThread*)startWaiter(7, c.asked);
        EXPECT_EQ(c.given, t->stackSize);
        gRelease = 7;
        waitUntilEnded(t);
        idleCheck();
    }
}

TEST(Threads, PriorityClassesMapInOrder)
{
    struct Case { EThreadPriority priority; OSPriority running; };
    // A smaller number runs first; the value 9 lies outside the named classes and falls back to
    // normal, 16.
    const Case cases[] = {
        { eThreadPriorityLow, 17 }, { eThreadPriorityNormal, 16 },
        { eThreadPriorityHigh, 15 }, { eThreadPriorityHighest, 14 }, { (EThreadPriority)9, 16 },
    };
    OSThread* self = OSGetCurrentThread();
    OSPriority saved = OSGetThreadPriority(self);
    for (const Case& c : cases) {
        setThreadPriority(self, c.priority);
        EXPECT_EQ(c.running, OSGetThreadPriority(self));
    }
    OSSetThreadPriority(self, saved);
}

TEST(Mutexes, AreRecursiveAndExclusive)
{
    void* mutex = createMutex();
    ASSERT_TRUE(lockMutex(mutex));
    ASSERT_TRUE(lockMutex(mutex));
    std::atomic<int> taken{ 0 };
    std::atomic<int> trying{ 0 };
    struct Arg { void* mutex; std::atomic<int>* taken; std::atomic<int>* trying; } arg = { mutex, &taken, &trying };
    SCreateThreadInfo info = {};
    info.entry = [](void* a) -> int {
        Arg* arg = (Arg*)a;
        *arg->trying = 1;
        lockMutex(arg->mutex);
        *arg->taken = 1;
        unlockMutex(arg->mutex);
        return 0;
    };
    info.argument = &arg;
    void* t = createThread(info);
    while (!trying.load())
        OSSleepTicks(OSMillisecondsToTicks(1));
    // trying is set just before the lock call; the pause gives the worker time to block in it.
    OSSleepTicks(OSMillisecondsToTicks(20));
    EXPECT_EQ(0, taken.load());
    unlockMutex(mutex);
    // Two locks need two unlocks, so the mutex is still held here.
    EXPECT_EQ(0, taken.load());
    unlockMutex(mutex);
    waitUntilEnded(t);
    EXPECT_EQ(1, taken.load());
    idleCheck();
}

} // namespace
