// The engine heaps against the C library's malloc and free, on one mixed
// trace: mostly small objects with some blocks of 64 KB and more, freed in
// random order.

#include <stdlib.h>

#include <vector>

#include "core/memory/woxiheap.h"
#include "ratio.h"

namespace {

struct SOp {
    int size;    // > 0: allocate into slot; 0: free slot
    int slot;
};

std::vector<SOp> makeTrace()
{
    const int kSlots = 2000;
    const int kOps = 20000;
    std::vector<SOp> trace;
    std::vector<bool> live(kSlots, false);
    unsigned seed = 12345;
    auto next = [&seed] { seed = seed * 1103515245 + 12345; return (seed >> 8) & 0xFFFFFF; };
    for (int i = 0; i < kOps; i++) {
        int slot = next() % kSlots;
        if (live[slot]) {
            trace.push_back({ 0, slot });
            live[slot] = false;
            continue;
        }
        int kind = next() % 100;
        int size = kind < 90 ? 8 + next() % 248 : kind < 98 ? 256 + next() % 4000 : 65536 + next() % 200000;
        trace.push_back({ size, slot });
        live[slot] = true;
    }
    for (int slot = 0; slot < kSlots; slot++) {
        if (live[slot])
            trace.push_back({ 0, slot });
    }
    return trace;
}

const std::vector<SOp>& trace()
{
    static const std::vector<SOp> t = makeTrace();
    return t;
}

template <void* (*Alloc)(int), void (*Free)(void*)>
void runTrace(benchmark::State& state)
{
    std::vector<void*> slots(2000, nullptr);
    for (auto _ : state) {
        for (const SOp& op : trace()) {
            if (op.size) {
                slots[op.slot] = Alloc(op.size);
                benchmark::DoNotOptimize(slots[op.slot]);
            } else {
                Free(slots[op.slot]);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)trace().size());
}

void* libcAlloc(int size) { return malloc(size); }
void  libcFree(void* p)   { free(p); }

void BM_engine_heap(benchmark::State& state) { runTrace<ourMalloc, ourFree>(state); }
void BM_libc_malloc(benchmark::State& state) { runTrace<libcAlloc, libcFree>(state); }

} // namespace

BENCHMARK(BM_engine_heap);
BENCHMARK(BM_libc_malloc);

RUVU_BENCH_MAIN({ { "BM_engine_heap", "BM_libc_malloc" } })
