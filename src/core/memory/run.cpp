/*
 * Maps the first heap's free space by allocating from it: a bisection finds the largest block that
 * fits, and the report holds each one while it searches for the next.
 */
#include "core/memory/run.h"

#include <stdio.h>

#include "core/io/woxstream.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"

int findLargestBlockByTrial(int minimum, int upper, void* (*allocate)(int), void (*release)(void*))
{
    // In 64 bits: a minimum near the top of the int range must not wrap.
    long long lower = minimum > 1024 ? minimum : 1024;
    int result = 0;
    while (lower + 1024 < upper) {
        // Rounds to the nearest 1024: bounds 1024 and 8192 meet at 4608, so 5120 is tried. The
        // loop test keeps mid strictly between the bounds, so each pass narrows them.
        int mid = (int)((((lower + upper) / 2 + 512) / 1024) * 1024);
        if (void* block = allocate(mid)) {
            release(block);
            lower = result = mid;
        } else {
            upper = mid;
        }
    }
    return result;
}

int gStackTraceSizeInBytes;

int getLargestAvailableMemoryBlock(int minimum)
{
    CHeapPeaksKept kept;
    return findLargestBlockByTrial(minimum, 0x20000000, ourMallocOnMem1, ourFree);
}

void dumpMemoryFragmentationReportRecursive(COutStream& out, int minimum)
{
    int size = getLargestAvailableMemoryBlock(minimum);
    // With a minimum of 0 or less, only the zero test ends the recursion.
    if (size < minimum || size == 0)
        return;
    void* block = ourMallocOnMem1(size);
    if (!block) {
        GTFO("getLargestAvailableMemoryBlock returned block size, but now I can't allocate a block of that size");
    }
    out.printf("%9dK   %p\n", size / 1024, block);
    dumpMemoryFragmentationReportRecursive(out, minimum);
    ourFree(block);
}

void dumpMemoryFragmentationReport(COutStream& out, int minimum)
{
    // Keeps the heaps locked throughout, so no other thread takes a block between a search and its
    // allocation.
    CHeapPeaksKept kept;
    out.printf("Largest available memory blocks:\n\n");
    out.printf("-- Size --   Address\n");
    dumpMemoryFragmentationReportRecursive(out, minimum);
    out.printf("----------   --------\n");
}

const char* revisionLine()
{
    // Filled on the first call, while its first byte is still zero.
    static char line[96];
    if (!line[0])
        snprintf(line, sizeof line, "%s compiled %s %s\n", "run", __DATE__, __TIME__);
    return line;
}

void printRevisionInfo(COutStream& out)
{
    out.printf("%s", revisionLine());
}
