// The two memory arenas, reserved once below 2 GB so that every engine
// address fits in 32 bits, as it does on the console.

#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include "console/host.h"
#include "console/os.h"

// Sizes of the console's two memories.
static const u32 kMem1Size = 24 * 1024 * 1024;
static const u32 kMem2Size = 64 * 1024 * 1024;

// The second memory's size. A host tool that is not the game (the disc
// builder holds whole archives in memory) defines its own, larger size; the
// game and its tests keep the console's.
__attribute__((weak)) u32 hostMem2ArenaSize()
{
    return kMem2Size;
}

struct SArena {
    u8* lo;
    u8* hi;
};

static SArena gMem1, gMem2;

static u8* reserveLow(u32 size)
{
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED || (uintptr_t)p + size > 0x80000000u) {
        // No engine code can run without its memory; nothing else is set up yet.
        static const char kMessage[] = "console: cannot reserve the memory arenas below 2 GB\n";
        ssize_t ignored = write(2, kMessage, sizeof kMessage - 1);
        (void)ignored;
        _exit(kHostExitFatal);
    }
    return (u8*)p;
}

// The first query reserves both arenas; it happens during static
// initialisation, on the one thread that exists then.
static void reserveArenas()
{
    static bool reserved;
    if (reserved)
        return;
    reserved = true;
    gMem1.lo = reserveLow(kMem1Size);
    gMem1.hi = gMem1.lo + kMem1Size;
    const u32 mem2Size = hostMem2ArenaSize();
    gMem2.lo = reserveLow(mem2Size);
    gMem2.hi = gMem2.lo + mem2Size;
}

void* OSGetMEM1ArenaLo() { reserveArenas(); return gMem1.lo; }
void* OSGetMEM1ArenaHi() { reserveArenas(); return gMem1.hi; }
void  OSSetMEM1ArenaLo(void* lo) { reserveArenas(); gMem1.lo = (u8*)lo; }
void  OSSetMEM1ArenaHi(void* hi) { reserveArenas(); gMem1.hi = (u8*)hi; }
void* OSGetMEM2ArenaLo() { reserveArenas(); return gMem2.lo; }
void* OSGetMEM2ArenaHi() { reserveArenas(); return gMem2.hi; }
void  OSSetMEM2ArenaLo(void* lo) { reserveArenas(); gMem2.lo = (u8*)lo; }
void  OSSetMEM2ArenaHi(void* hi) { reserveArenas(); gMem2.hi = (u8*)hi; }
