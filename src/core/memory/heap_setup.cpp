// The engine heaps over the console's two memory arenas.
#include "console/host.h"
#include "console/os.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"

void* fifoBuffer;
int mem2Size;

static const u32 kFifoSize = 0x200000;
static const u32 kOSHeapReserve = 0x40000;   // left to the console libraries

// Both helpers need a power of two for a: with 32, 0x1001 rounds up to 0x1020 and 0x103F rounds
// down to 0x1020.
static uintptr_t roundUp(uintptr_t v, uintptr_t a)   { return (v + a - 1) & ~(a - 1); }
static uintptr_t roundDown(uintptr_t v, uintptr_t a) { return v & ~(a - 1); }

void initPlatformHeap()
{
    static bool done;
    // Later calls do nothing, since a second pass would take the arenas again.
    if (done)
        return;
    done = true;

    u8* lo = (u8*)OSGetMEM1ArenaLo();
    u8* hi = (u8*)OSGetMEM1ArenaHi();
    // The console's allocator places its own bookkeeping at the start of the arena and returns the
    // first address behind it.
    lo = (u8*)OSInitAlloc(lo, hi, 1);
    OSSetMEM1ArenaLo(lo);
    fifoBuffer = (void*)roundUp((uintptr_t)lo, 32);

    // The console heap starts behind the 2 MB of the FIFO buffer and runs to the arena's end.
    OSHeapHandle heap = OSCreateHeap((void*)roundUp((uintptr_t)fifoBuffer + kFifoSize, 32),
                                     (void*)roundDown((uintptr_t)hi, 32));
    OSSetCurrentHeap(heap);
    long freeBytes = OSCheckHeap(heap);
    // Moving the low end up to the high end marks the arena as used up.
    OSSetMEM1ArenaLo((void*)roundDown((uintptr_t)hi, 32));

    // The engine heap lives inside the console heap and takes all but 256 KB of it. With no more
    // than that free, the pointer stays null and start-up ends in the fatal exit.
    void* mem1 = freeBytes > (long)kOSHeapReserve
        ? OSAllocFromHeap(__OSCurrHeap, (u32)(freeBytes - kOSHeapReserve)) : nullptr;
    if (!mem1)
        GTFO("Couldn't allocate heap for mem1!");
    initHeap(&gOurHeap, (int)(freeBytes - kOSHeapReserve), mem1);

    u8* lo2 = (u8*)roundUp((uintptr_t)OSGetMEM2ArenaLo(), 64);
    u8* hi2 = (u8*)roundDown((uintptr_t)OSGetMEM2ArenaHi(), 64);
    mem2Size = (int)(hi2 - lo2);
    OSSetMEM2ArenaLo(hi2);
    initHeap(&gOurMem2Heap, mem2Size, lo2);
}

// The heaps exist before main runs, whatever allocates first.
static struct SPlatformHeapSetUp {
    SPlatformHeapSetUp()
    {
        initPlatformHeap();
        hostAddExitHook(debugPrintFlush);
    }
} gPlatformHeapSetUp;
