// Memory reports and the build line.
#pragma once

class COutStream;

// The largest size, a multiple of 1024, that the first memory's heap can
// still give (ourMallocOnMem1: ourMalloc would fall back to the second
// memory); 0 when not even max(minimum, 1024) fits. Found by trial
// allocation.
int getLargestAvailableMemoryBlock(int minimum);
// The same bisection over any allocator, below upper bytes: each block
// allocate gives is handed straight back to release.
int findLargestBlockByTrial(int minimum, int upper, void* (*allocate)(int), void (*release)(void*));
// Lists the first memory's free blocks from the largest down, allocating
// each while the smaller ones are found; the heaps are unchanged afterwards.
void dumpMemoryFragmentationReport(COutStream& out, int minimum);
void dumpMemoryFragmentationReportRecursive(COutStream& out, int minimum);

// Bytes kept for the memory layer's allocation stack traces (none are kept).
extern int gStackTraceSizeInBytes;

// "run compiled <date> <time>\n"
void printRevisionInfo(COutStream& out);
const char* revisionLine();

