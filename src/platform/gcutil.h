// Carving the console's two memory arenas into the engine heaps.
#pragma once

#include <stddef.h>

extern void* fifoBuffer;   // the 2 MB graphics FIFO, 32-byte aligned
extern int mem2Size;       // bytes of heap 2

// (initPlatformHeap is declared in core/system.h.)

// The runtime library's pool memory: heap 1 directly, outside the heap mutex.
void* __sys_alloc(size_t size);
void  __sys_free(void* block);

// The largest block either heap can give, bounded by the size of heap 2; a
// multiple of 1024, or 0.
int getLargestAvailableMemoryBlockOnMem2(int minimum);
