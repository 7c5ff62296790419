// The platform's uses of the engine heaps (core/memory/woxiheap.h, whose
// initPlatformHeap carves the console's arenas into them).
#pragma once

#include <stddef.h>

// The runtime library's pool memory: heap 1 directly, outside the heap mutex.
void* __sys_alloc(size_t size);
void  __sys_free(void* block);

// The largest block either heap can give, bounded by the size of heap 2; a
// multiple of 1024, or 0.
int getLargestAvailableMemoryBlockOnMem2(int minimum);
