/*
 * Serves the runtime library's allocations from gOurHeap and sizes heap 2 by trial.
 */
#include "platform/gcutil.h"

#include "core/memory/run.h"
#include "core/memory/woxiheap.h"

void* __sys_alloc(size_t size)
{
    initPlatformHeap();
    // A larger size would turn negative in the int cast below.
    if (size > 0x7FFFFFFF)
        return nullptr;
    return heapAllocAligned(&gOurHeap, (int)size, 8);
}

void __sys_free(void* block)
{
    initPlatformHeap();
    heapFree(&gOurHeap, block);
}

int getLargestAvailableMemoryBlockOnMem2(int minimum)
{
    CHeapPeaksKept kept;
    return findLargestBlockByTrial(minimum, mem2Size, ourMalloc2, ourFree2);
}
