#include "console/os.h"
#include "core/memory/woxiheap.h"
#include "platform/gcutil.h"
#include "platform/system.h"
#include "support/test_support.h"

namespace {

TEST(PlatformHeap, SetUpHappensOnceAndTakesBothArenas)
{
    SHeap before1 = gOurHeap;
    SHeap before2 = gOurMem2Heap;
    initPlatformHeap();
    EXPECT_EQ(before1.memory, gOurHeap.memory);
    EXPECT_EQ(before2.memory, gOurMem2Heap.memory);
    EXPECT_EQ(before1.usedBlocks, gOurHeap.usedBlocks);
    // Nothing else can take arena memory.
    EXPECT_EQ(OSGetMEM1ArenaLo(), OSGetMEM1ArenaHi());
    EXPECT_EQ(OSGetMEM2ArenaLo(), OSGetMEM2ArenaHi());
    EXPECT_EQ(0u, (uintptr_t)fifoBuffer % 32);
    EXPECT_EQ(mem2Size, (int)(gOurMem2Heap.end - gOurMem2Heap.memory));
    // The OS heap keeps its 256 KB for the console libraries.
    void* os = OSAllocFromHeap(__OSCurrHeap, 0x30000);
    EXPECT_NE(nullptr, os);
    OSFreeToHeap(__OSCurrHeap, os);
}

TEST(PlatformHeap, Mem2SearchAnswersMultiplesOf1024)
{
    int largest = getLargestAvailableMemoryBlockOnMem2(32768);
    EXPECT_GE(largest, 1024);
    EXPECT_EQ(0, largest % 1024);
    EXPECT_LE(largest, mem2Size);
    // A minimum above the top of the search makes no probe.
    EXPECT_EQ(0, getLargestAvailableMemoryBlockOnMem2(mem2Size - 1000));
}

TEST(PlatformHeap, RuntimeHooksUseHeapOne)
{
    void* p = __sys_alloc(100);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(&gOurHeap, ourHeapOf(p));
    EXPECT_EQ(0u, (uintptr_t)p % 32);
    __sys_free(p);
    EXPECT_EQ(1, heapCheck(&gOurHeap));
}

} // namespace
