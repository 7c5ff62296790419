#include "core/memory/scratch.h"

#include <stdint.h>
#include <string.h>

#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"

void* gScratchMemoryAlloc;
u8* gScratchMemory;
u8* gScratchMemoryStackPtr;

namespace {

const u32 kGuard = 0xDEADBEEF;

long long roundUp16(int size)
{
    return ((long long)size + 15) & ~15LL;
}

// Bytes between the bottom and the top; 0 before the stack exists.
long long scratchUsed()
{
    return gScratchMemory ? gScratchMemoryStackPtr - gScratchMemory : 0;
}

bool guardIntact(const u8* top)
{
    u32 words[4];
    memcpy(words, top - kScratchGuardBytes, sizeof words);
    return words[0] == kGuard && words[1] == kGuard && words[2] == kGuard && words[3] == kGuard;
}

} // namespace

void initScratchMemory()
{
    gScratchMemoryAlloc = ourMalloc(kScratchMemorySize + 16);
    if (!gScratchMemoryAlloc)
        GTFO("out of memory");
    gScratchMemory = (u8*)(((uintptr_t)gScratchMemoryAlloc + 15) & ~(uintptr_t)15);
    gScratchMemoryStackPtr = gScratchMemory;
}

void killScratchMemory()
{
    ourFree(gScratchMemoryAlloc);
    gScratchMemoryAlloc = nullptr;
    gScratchMemory = nullptr;
    gScratchMemoryStackPtr = nullptr;
}

void* pushScratchMemoryFunction(int size, const char* file, int line)
{
    u8* block = gScratchMemoryStackPtr;
    long long n = roundUp16(size);
    // A negative size would move the top down over live blocks; a push before
    // the stack exists has no room at all.
    if (size < 0 || scratchUsed() + n + kScratchGuardBytes > (gScratchMemory ? kScratchMemorySize : 0)) {
        debugPrintf("pushScratchMemory(%lld) from %s, line %d\n", n, file, line);
        GTFO("pushScratchMemory - stack overflow");
    }
    gScratchMemoryStackPtr = block + n + kScratchGuardBytes;
    const u32 guard[4] = { kGuard, kGuard, kGuard, kGuard };
    memcpy(gScratchMemoryStackPtr - kScratchGuardBytes, guard, sizeof guard);
    return block;
}

int scratchMemoryFree()
{
    const long long left = (gScratchMemory ? kScratchMemorySize : 0) - scratchUsed() - kScratchGuardBytes;
    return left > 0 ? (int)left : 0;
}

void* popScratchMemoryFunction(int size, const char* file, int line)
{
    long long n = roundUp16(size);
    // With nothing on the stack there are no guard words to look at, and
    // reading below the bottom would leave the stack's memory.
    if (scratchUsed() < kScratchGuardBytes) {
        debugPrintf("popScratchMemory(%lld) from %s, line %d\n", n, file, line);
        GTFO("popScratchMemory - stack imbalance");
    }
    if (!guardIntact(gScratchMemoryStackPtr)) {
        debugPrintf("popScratchMemory(%lld) from %s, line %d\n", n, file, line);
        GTFO("popScratchMemory - Overrun detected");
    }
    if (size < 0 || n + kScratchGuardBytes > scratchUsed()) {
        debugPrintf("popScratchMemory(%lld) from %s, line %d\n", n, file, line);
        GTFO("popScratchMemory - stack imbalance");
    }
    gScratchMemoryStackPtr -= n + kScratchGuardBytes;
    return gScratchMemoryStackPtr;
}
