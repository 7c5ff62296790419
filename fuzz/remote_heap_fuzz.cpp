// Drives a remote heap with an arbitrary sequence of allocations and
// releases, and checks after every step that its records and trees are sound,
// that every block lies inside the range, that no two live blocks overlap and
// that the heap's idea of each block's size is the one it handed out.

#include <stdlib.h>

#include "core/memory/debug_print.h"
#include "core/memory/remheap.h"
#include "fuzz_support.h"

namespace {

const unsigned kBase = 0x1000;   // never touched by the heap
const int kSize = 1 << 16;
const int kSlots = 64;

struct SSlot {
    unsigned address;
    int size;
};

bool overlaps(const SSlot& a, const SSlot& b)
{
    return a.address < b.address + b.size && b.address < a.address + a.size;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size < 2)
        return 0;
    // Running out of records prints a line each time; keep the run quiet.
    setChannelStatus(DEBUG_CHANNEL_GENERAL, 0);
    // The first two bytes choose the granularity and the number of records,
    // so that running out of records happens too.
    int granularity = (data[0] % 5 == 0) ? -1 : 1 << (data[0] % 6);
    int maxBlocks = 2 + data[1] % 100;
    CRemoteHeap heap;
    heap.init(kBase, kSize, granularity, maxBlocks);
    SSlot slots[kSlots] = {};

    for (size_t i = 2; i + 3 < size; i += 4) {
        SSlot& s = slots[data[i] % kSlots];
        int request = (data[i + 2] | data[i + 3] << 8) - 64;
        if (s.address)
            heap.freeMemory(s.address);
        s = {};
        if (data[i + 1] & 1) {
            unsigned address = heap.allocMemory(request);
            if (address) {
                int need = request;
                if (granularity > 1)
                    need = (request + granularity - 1) / granularity * granularity;
                if (request <= 0 || address < kBase || address + need > kBase + kSize)
                    abort();
                if (heap.getMemorySize(address) != need)
                    abort();
                s = { address, need };
            }
        } else if (data[i + 1] & 2) {
            // Releases of addresses that start no used block change nothing.
            int used = heap.getUsedBlocks();
            heap.freeMemory(kBase + (request & 0xFFFF));
            heap.freeMemory(0);
            bool owned = false;
            for (const SSlot& other : slots)
                owned = owned || (other.address && other.address == kBase + (unsigned)(request & 0xFFFF));
            if (!owned && heap.getUsedBlocks() != used)
                abort();
            if (owned) {
                for (SSlot& other : slots) {
                    if (other.address == kBase + (unsigned)(request & 0xFFFF))
                        other = {};
                }
            }
        }
        if (!heap.sanityCheck())
            abort();
        for (int a = 0; a < kSlots; a++) {
            for (int b = a + 1; b < kSlots; b++) {
                if (slots[a].address && slots[b].address && overlaps(slots[a], slots[b]))
                    abort();
            }
        }
    }
    for (SSlot& s : slots)
        heap.freeMemory(s.address);
    if (!heap.sanityCheck() || heap.getUsedBlocks() != 0 || heap.getFreeBlocks() != 1 ||
        heap.getFreeBytes() != kSize)
        abort();
    return 0;
}
