/*
 * Writes a text trace of heap calls to the file RUVU_HEAP_RECORDER names: "a" for an allocation,
 * "f" for a free, "r" for a move. Blocks appear by serial number, not address, so a table maps
 * each live address to its number and a free or move looks it up there. None of this state has a
 * lock, so calls must not overlap.
 */
#include "core/memory/woxiheap_recorder.h"

#ifdef RUVU_HEAP_RECORDER

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "console/host.h"

namespace {

// The numbers of the live blocks by address, in an open-addressed table of
// the C library's memory: the recorder must not allocate from the heaps it
// watches.
struct SLiveBlock {
    uintptr_t address;   // 0 empty, 1 a removed entry
    int id;
};

const uintptr_t kRemoved = 1;

FILE* gTrace;
SLiveBlock* gTable;
size_t gTableSize;
size_t gTableUsed;   // entries that are not empty, removed ones included
int gNextId;

void closeTrace()
{
    if (gTrace)
        fclose(gTrace);
    gTrace = nullptr;
}

bool openTrace()
{
    if (gTrace)
        return true;
    gTrace = fopen(RUVU_HEAP_RECORDER, "w");
    if (!gTrace) {
        fprintf(stderr, "heap recorder: can't write %s\n", RUVU_HEAP_RECORDER);
        abort();
    }
    hostAddExitHook(closeTrace);
    return true;
}

size_t slotOf(uintptr_t address, size_t size)
{
    // The shift drops five bits that are zero in 32-byte aligned addresses; the mask needs size to
    // be a power of two.
    return (size_t)((address >> 5) * 0x9E3779B97F4A7C15ull >> 20) & (size - 1);
}

void insertLive(uintptr_t address, int id);

void growTable()
{
    SLiveBlock* old = gTable;
    size_t oldSize = gTableSize;
    gTableSize = oldSize ? oldSize * 2 : 1 << 16;
    gTable = (SLiveBlock*)calloc(gTableSize, sizeof *gTable);
    if (!gTable)
        abort();
    // Reinserting recounts the live entries and leaves the removed ones behind.
    gTableUsed = 0;
    for (size_t i = 0; i < oldSize; i++) {
        if (old[i].address > kRemoved)
            insertLive(old[i].address, old[i].id);
    }
    free(old);
}

void insertLive(uintptr_t address, int id)
{
    // At least half the slots stay empty, so every probe ends. With 65536 slots, the insert that
    // finds 32768 used doubles the table; the first insert of all creates it.
    if ((gTableUsed + 1) * 2 > gTableSize)
        growTable();
    size_t i = slotOf(address, gTableSize);
    while (gTable[i].address > kRemoved)
        i = (i + 1) & (gTableSize - 1);
    // A reused removed slot is already counted.
    if (gTable[i].address == 0)
        gTableUsed++;
    gTable[i].address = address;
    gTable[i].id = id;
}

// The block's number, forgotten; -1 for an address no recorded block has.
int takeLive(uintptr_t address)
{
    if (!gTable)
        return -1;
    for (size_t i = slotOf(address, gTableSize); gTable[i].address != 0; i = (i + 1) & (gTableSize - 1)) {
        if (gTable[i].address == address) {
            // Not set to 0, which would cut off entries that probed past this slot.
            gTable[i].address = kRemoved;
            return gTable[i].id;
        }
    }
    return -1;
}

int newLive(const void* block)
{
    int id = gNextId++;
    insertLive((uintptr_t)block, id);
    return id;
}

} // namespace

void recordHeapAlloc(const void* block, int size, int alignment)
{
    if (!block || !openTrace())
        return;
    fprintf(gTrace, "a %d %d %d\n", newLive(block), size, alignment);
}

void recordHeapFree(const void* block)
{
    if (!block || !openTrace())
        return;
    int id = takeLive((uintptr_t)block);
    if (id >= 0)
        fprintf(gTrace, "f %d\n", id);
}

void recordHeapRealloc(const void* block, const void* moved, int size)
{
    if (!block) {
        recordHeapAlloc(moved, size, 8);
        return;
    }
    if (size == 0) {
        recordHeapFree(block);
        return;
    }
    // A failed move leaves the old block live under its number.
    if (!moved || !openTrace())
        return;
    int id = takeLive((uintptr_t)block);
    // A block with no number is traced as a new allocation.
    if (id >= 0)
        fprintf(gTrace, "r %d %d %d\n", id, newLive(moved), size);
    else
        fprintf(gTrace, "a %d %d %d\n", newLive(moved), size, 8);
}

#endif
