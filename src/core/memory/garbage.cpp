/*
 * Serves blocks of varying size out of one address range from a flat table of records, where each
 * block starts where the one before it ends. The public allocate and free calls wrap allocBlock
 * and freeBlock in profiler events, and those two edit the table through insertRecord,
 * removeRecord and findRecord. Splitting on allocation and merging on release keep the whole range
 * covered. An address handed out holds only until garbageCollect, which moves the data and reports
 * each move. init must run before a block can be had.
 */
#include "core/memory/garbage.h"

#include <stdint.h>
#include <string.h>

#include <new>

#include "core/containers/sorted_search.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"

static ProfileTag gTagGarbageAlloc("CGarbageHeap_allocMemory");
static ProfileTag gTagGarbageFree("CGarbageHeap_freeMemory");
static ProfileTag gTagGarbageSanity("CGarbageHeap_sanityCheck");

CGarbageHeap::CGarbageHeap()
    : alignment(1), maxBlocks(0), numBlocks(0), base(0), size(0), blocks(nullptr)
{
}

CGarbageHeap::~CGarbageHeap()
{
    kill();
}

void CGarbageHeap::kill()
{
    delete[] blocks;
    alignment = 1;
    maxBlocks = 0;
    numBlocks = 0;
    base = 0;
    size = 0;
    blocks = nullptr;
}

void CGarbageHeap::init(unsigned heapBase, int heapSize, int heapAlignment, int heapMaxBlocks)
{
    kill();
    if (heapMaxBlocks > 0) {
        blocks = new (std::nothrow) SGarbageBlock[heapMaxBlocks];
        if (!blocks)
            GTFO("out of memory");
        maxBlocks = heapMaxBlocks;
    }
    alignment = heapAlignment;
    base = heapBase;
    // A size of zero or less leaves the table without a block, and allocBlock then refuses any
    // request.
    size = heapSize > 0 ? heapSize : 0;
    if (size > 0 && maxBlocks > 0) {
        blocks[0].address = base;
        // An int size is at most 0x7FFFFFFF, so bit 31 is free to carry the flag.
        blocks[0].size = (u32)size | kFreeFlag;
        numBlocks = 1;
    }
}

unsigned CGarbageHeap::allocMemory(int request)
{
    PROFILE_ENTER(gTagGarbageAlloc);
    unsigned address = allocBlock(request);
    PROFILE_EXIT(gTagGarbageAlloc);
    return address;
}

unsigned CGarbageHeap::allocBlock(int request)
{
    if (request < 1 || request > size)
        return 0;
    // 64 bits: rounding a request near the range's size must not wrap.
    unsigned long long need = (unsigned long long)request;
    // With alignment 32 a request of 33 becomes (33 + 31) / 32 * 32 = 64. An alignment of 1 or
    // below skips the rounding.
    if (alignment > 1)
        need = (need + alignment - 1) / alignment * alignment;

    int best = -1;
    unsigned long long bestSize = ~0ull;
    for (int i = 0; i < numBlocks; i++) {
        u32 blockSize = sizeOf(blocks[i]);
        // The strict comparison with bestSize keeps the lowest address among blocks of equal size.
        if (isFree(blocks[i]) && blockSize >= need && blockSize < bestSize) {
            best = i;
            bestSize = blockSize;
            if (blockSize == need)
                break;
        }
    }
    if (best < 0)
        return 0;

    // What the request leaves over becomes a free block right behind it: 64 bytes out of 256 leave
    // 192 at address + 64. An exact fit needs no new record and so works with a full table too.
    u32 rest = (u32)(bestSize - need);
    if (rest > 0) {
        if (best + 1 < numBlocks && isFree(blocks[best + 1])) {
            blocks[best + 1].address -= rest;
            blocks[best + 1].size += rest;
        } else if (numBlocks == maxBlocks) {
            // Nothing has been changed at this point, so the refusal leaves the heap as it was.
            debugPrintf("CGarbageHeap::allocMemory - out of blocks\n");
            return 0;
        } else {
            insertRecord(best + 1, blocks[best].address + (u32)need, rest | kFreeFlag);
        }
    }
    // Storing the plain size also clears the free flag.
    blocks[best].size = (u32)need;
    return blocks[best].address;
}

void CGarbageHeap::freeMemory(unsigned address)
{
    PROFILE_ENTER(gTagGarbageFree);
    freeBlock(address);
    PROFILE_EXIT(gTagGarbageFree);
}

void CGarbageHeap::freeBlock(unsigned address)
{
    if (address == 0)
        return;
    int i = findRecord(address);
    if (i < 0 || isFree(blocks[i]))
        return;
    u32 freed = sizeOf(blocks[i]);
    // The block behind is merged first, because removing record i + 1 leaves index i valid. A
    // 64-byte block between free blocks of 32 and 128 first grows to 192, then the block before it
    // grows to 224 and two records are gone.
    if (i + 1 < numBlocks && isFree(blocks[i + 1])) {
        freed += sizeOf(blocks[i + 1]);
        removeRecord(i + 1);
    }
    if (i > 0 && isFree(blocks[i - 1])) {
        blocks[i - 1].size += freed;
        removeRecord(i);
    } else {
        blocks[i].size = freed | kFreeFlag;
    }
}

int CGarbageHeap::totalFreeBytes() const
{
    int total = 0;
    for (int i = 0; i < numBlocks; i++) {
        if (isFree(blocks[i]))
            total += (int)sizeOf(blocks[i]);
    }
    return total;
}

// Each pass takes the lowest free block and slides the used blocks above it down by its size, up
// to the next free block, which absorbs the gap. Used 64, free 32, used 64, free 96 becomes used
// 64, used 64, free 128.
void CGarbageHeap::garbageCollect(void (*moved)(unsigned newAddress, unsigned oldAddress))
{
    for (;;) {
        int hole = -1;
        // The last record is left out: free space there is already where it belongs, and the loop
        // ends.
        for (int i = 0; i + 1 < numBlocks; i++) {
            if (isFree(blocks[i])) {
                hole = i;
                break;
            }
        }
        if (hole < 0)
            return;

        u32 gap = sizeOf(blocks[hole]);
        bool filled = false;
        for (int j = hole + 1; j < numBlocks; j++) {
            SGarbageBlock& b = blocks[j];
            if (isFree(b)) {
                b.address -= gap;
                b.size += gap;
                filled = true;
                break;
            }
            u32 oldAddress = b.address;
            b.address -= gap;
            // The two areas overlap when the gap is smaller than the block, hence memmove. The
            // size can be used as it stands, since a used block carries no flag.
            memmove((void*)(uintptr_t)b.address, (const void*)(uintptr_t)oldAddress, b.size);
            if (moved)
                moved(b.address, oldAddress);
        }
        // The hole's record goes before the free space is added at the end, so
        // a full table never stops the compaction.
        removeRecord(hole);
        // No free block followed, so the used blocks now end one gap short of the range's end.
        if (!filled)
            insertRecord(numBlocks, base + (u32)size - gap, gap | kFreeFlag);
    }
}

bool CGarbageHeap::sanityCheck() const
{
    PROFILE_ENTER(gTagGarbageSanity);
    const char* fault = nullptr;
    int at = -1;
    // The address at which the next block must start; it grows by each block's size.
    u32 expected = base;
    if (numBlocks < 0 || numBlocks > maxBlocks) {
        fault = "block count out of range";
    } else if (numBlocks == 0 && size > 0 && maxBlocks > 0) {
        fault = "no block covers the range";
    }
    for (int i = 0; !fault && i < numBlocks; i++) {
        at = i;
        if (blocks[i].address != expected)
            fault = "block does not follow the one before";
        else if (sizeOf(blocks[i]) == 0)
            fault = "empty block";
        else if (i > 0 && isFree(blocks[i]) && isFree(blocks[i - 1]))
            fault = "two free blocks side by side";
        expected += sizeOf(blocks[i]);
    }
    if (!fault && numBlocks > 0 && expected != base + (u32)size) {
        fault = "blocks do not end at the end of the range";
    }
    if (fault && at >= 0)
        debugText(DEBUG_CHANNEL_SYSTEM, "CGarbageHeap::sanityCheck - %s (block %d)\n", fault, at);
    else if (fault)
        debugText(DEBUG_CHANNEL_SYSTEM, "CGarbageHeap::sanityCheck - %s\n", fault);
    PROFILE_EXIT(gTagGarbageSanity);
    return fault == nullptr;
}

void CGarbageHeap::insertRecord(int index, u32 address, u32 blockSize)
{
    if (index < numBlocks)
        memmove(&blocks[index + 1], &blocks[index], (numBlocks - index) * sizeof(SGarbageBlock));
    blocks[index].address = address;
    blocks[index].size = blockSize;
    numBlocks++;
}

void CGarbageHeap::removeRecord(int index)
{
    if (index + 1 < numBlocks)
        memmove(&blocks[index], &blocks[index + 1], (numBlocks - index - 1) * sizeof(SGarbageBlock));
    numBlocks--;
}

int CGarbageHeap::findRecord(unsigned address) const
{
    // The binary search depends on ascending addresses, so an insertion at a wrong index would
    // make blocks impossible to find.
    return findSorted(numBlocks, [&](int i) { return compareNumbers<u32>(blocks[i].address, address); });
}
