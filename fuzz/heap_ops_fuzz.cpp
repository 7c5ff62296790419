// Drives one engine heap with an arbitrary sequence of allocations, aligned
// allocations, reallocations and releases, and checks after every step that
// the heap's structure and the blocks' contents are sound.

#include <stdlib.h>
#include <string.h>

#include "core/memory/woxiheap.h"

namespace {

const int kArenaSize = 1 << 18;
const int kSlots = 64;
alignas(128) u8 gArena[kArenaSize];

struct SSlot {
    u8* block;
    int size;
    u8 fill;
};

bool intact(const SSlot& s)
{
    for (int i = 0; i < s.size; i++) {
        if (s.block[i] != s.fill)
            return false;
    }
    return true;
}

} // namespace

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
            u8* moved = (u8*)heapRealloc(&heap, s.block, request);
            if (moved) {
                int kept = s.size < request ? s.size : request;
                for (int k = 0; k < kept; k++) {
                    if (moved[k] != s.fill)
                        abort();
                }
                s.block = moved;
                s.size = request;
            } else if (request == 0) {
                // A size of 0 releases the block; a negative one fails and keeps it.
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
        if (!heapCheck(&heap))
            abort();
        for (const SSlot& other : slots) {
            if (other.block && !intact(other))
                abort();
        }
    }
    for (SSlot& s : slots)
        heapFree(&heap, s.block);
    if (!heapCheck(&heap) || heap.usedBlocks != 0 || heap.totalBlocks != 2)
        abort();
    return 0;
}
