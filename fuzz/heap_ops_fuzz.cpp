// Drives one engine heap with an arbitrary sequence of allocations, aligned
// allocations, reallocations and releases, and checks that the heap's
// structure and the blocks' contents are sound: the block a step touched at
// once, the whole heap every kCheckEvery steps and at the end. (A walk and a
// look at every block after every step cost far more than the steps
// themselves; a fault found some steps late is still found, and the input
// that shows it is the same.)

#include <stdlib.h>
#include <string.h>

#include "core/memory/woxiheap.h"
#include "fuzz_support.h"

namespace {

const int kArenaSize = 1 << 18;
const int kSlots = 64;
const int kCheckEvery = 256;
alignas(128) u8 gArena[kArenaSize];

struct SSlot {
    u8* block;
    int size;
    u8 fill;
};

// Every byte of the block still holds its fill: the first does, and each
// equals the next (one library compare, not a compare a byte).
bool intact(const SSlot& s)
{
    return s.size <= 0 || (s.block[0] == s.fill && memcmp(s.block, s.block + 1, s.size - 1) == 0);
}

void checkWhole(const SHeap& heap, const SSlot* slots)
{
    if (!heapCheck(&heap))
        abort();
    for (int i = 0; i < kSlots; i++) {
        if (slots[i].block && !intact(slots[i]))
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    SHeap heap;
    if (!initHeap(&heap, kArenaSize, gArena))
        abort();
    SSlot slots[kSlots] = {};
    for (size_t i = 0; i + 3 < size; i += 4) {
        SSlot& s = slots[data[i] % kSlots];
        int request = (data[i + 2] | data[i + 3] << 8) % 20000 - 16;
        switch (data[i + 1] % 4) {
        case 0:
        case 1: {
            if (s.block)
                heapFree(&heap, s.block);
            int alignment = data[i + 1] % 4 == 1 ? 32 << (data[i + 2] % 6) : 8;
            s.block = (u8*)heapAllocAligned(&heap, request, alignment);
            if (s.block && ((uintptr_t)s.block % alignment) != 0)
                abort();
            s.size = s.block ? request : 0;
            break;
        }
        case 2: {
            int usedBlocks = heap.usedBlocks;
            u8* moved = (u8*)heapRealloc(&heap, s.block, request);
            if (moved) {
                // What the block held comes along.
                SSlot kept = { moved, s.size < request ? s.size : request, s.fill };
                if (!intact(kept))
                    abort();
                s.block = moved;
                s.size = request;
            } else if (s.block && heap.usedBlocks < usedBlocks) {
                // Released (a size of 0); a failed request keeps the block.
                if (request != 0)
                    abort();
                s.block = nullptr;
                s.size = 0;
            }
            break;
        }
        case 3:
            heapFree(&heap, s.block);
            s.block = nullptr;
            s.size = 0;
            break;
        }
        if (s.block) {
            s.fill = data[i];
            memset(s.block, s.fill, s.size);
        }
        if ((i / 4) % kCheckEvery == kCheckEvery - 1)
            checkWhole(heap, slots);
    }
    checkWhole(heap, slots);
    for (SSlot& s : slots)
        heapFree(&heap, s.block);
    if (!heapCheck(&heap) || heap.usedBlocks != 0 || heap.totalBlocks != 2)
        abort();
    return 0;
}
