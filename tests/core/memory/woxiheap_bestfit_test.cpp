// The heap's best fit, found through its bins, chooses the blocks that a walk
// of the whole free list chooses: a small model of that walk runs beside the
// heap over the engine's recorded heap trace and over mixed workloads, and
// every allocation must land at the same address.
#include "core/memory/woxiheap.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "support/golden_support.h"
#include "support/test_support.h"

namespace {

const int kBestFitArenaSize = 24 << 20;
alignas(4096) u8 gBestFitArena[kBestFitArenaSize];

u64 roundUp(u64 v, u64 a) { return (v + a - 1) / a * a; }

// The heap as a walk of the free list finds its blocks: blocks by header
// address, the free list head first.
class CLinearBestFit {
public:
    CLinearBestFit(u64 first, u32 size) : first(first)
    {
        blocks[first] = { size, true };
        push(first);
    }

    u64 alloc(int size, int alignment)
    {
        if (size < 1)
            return 0;
        u64 align = alignment < 32 ? 32 : (u64)alignment;
        u64 need = roundUp((u64)size, 8) < 32 ? 32 : roundUp((u64)size, 8);
        u64 best = 0, bestSize = ~0ull, bestPad = 0;
        for (u64 h : freeList) {
            u64 s = blocks[h].size;
            if (s < need || s >= bestSize)
                continue;
            u64 pad = roundUp(h + 8, align) - (h + 8);
            if (pad == 0 || (h != first && s >= need + pad)) {
                best = h;
                bestSize = s;
                bestPad = pad;
            }
        }
        if (!best)
            return 0;
        unlink(best);
        u64 h = best;
        u64 blockEnd = h + 8 + blocks[h].size;
        if (bestPad) {
            std::prev(blocks.find(h))->second.size += (u32)bestPad;   // the block before takes the padding
            blocks.erase(h);
            h += bestPad;
        }
        u64 restPayload = roundUp(h + 16 + need, 32);
        if (blockEnd >= restPayload + 32) {
            blocks[restPayload - 8] = { (u32)(blockEnd - restPayload), true };
            push(restPayload - 8);
            blockEnd = restPayload - 8;
        }
        blocks[h] = { (u32)(blockEnd - h - 8), false };
        return h + 8;
    }

    void release(u64 payload)
    {
        if (!payload)
            return;
        auto b = blocks.find(payload - 8);
        b->second.free = true;
        auto next = std::next(b);
        if (next != blocks.end() && next->second.free) {
            b->second.size += next->second.size + 8;
            unlink(next->first);
            blocks.erase(next);
        }
        if (b != blocks.begin() && std::prev(b)->second.free) {
            std::prev(b)->second.size += b->second.size + 8;   // keeps its place in the list
            blocks.erase(b);
        } else {
            push(b->first);
        }
    }

private:
    void push(u64 h)
    {
        freeList.push_front(h);
        listed[h] = freeList.begin();
    }
    void unlink(u64 h)
    {
        freeList.erase(listed[h]);
        listed.erase(h);
    }

    struct SBlock {
        u32 size;
        bool free;
    };
    u64 first;
    std::map<u64, SBlock> blocks;
    std::list<u64> freeList;
    std::map<u64, std::list<u64>::iterator> listed;
};

// The heap and the model side by side; every allocation must agree.
class CPair {
public:
    CPair()
    {
        EXPECT_EQ(1, initHeap(&heap, kBestFitArenaSize, gBestFitArena));
        model = new CLinearBestFit((uintptr_t)heap.firstBlock, (u32)heap.freeBytes);
    }
    ~CPair() { delete model; }

    void* alloc(int size, int alignment)
    {
        void* p = heapAllocAligned(&heap, size, alignment);
        u64 expected = model->alloc(size, alignment);
        if ((uintptr_t)p != expected && mismatches++ == 0)
            ADD_FAILURE() << "allocation " << allocations << " of " << size << " bytes (alignment " << alignment
                          << "): the heap gives " << p << ", the walk " << (void*)expected;
        allocations++;
        return p;
    }
    void release(void* p)
    {
        heapFree(&heap, p);
        model->release((uintptr_t)p);
    }
    void* realloc(void* p, int size)
    {
        if (!p)
            return alloc(size, 8);
        // Always a move: a new block, then the old one goes.
        void* moved = heapRealloc(&heap, p, size);
        u64 expected = model->alloc(size, 8);
        if ((uintptr_t)moved != expected && mismatches++ == 0)
            ADD_FAILURE() << "reallocation " << allocations << " to " << size << " bytes: the heap gives " << moved
                          << ", the walk " << (void*)expected;
        allocations++;
        if (moved)
            model->release((uintptr_t)p);
        return moved;
    }

    SHeap heap;
    CLinearBestFit* model;
    int allocations = 0;
    int mismatches = 0;
};

// The engine's recorded trace, found beside the benchmark that replays it.
struct STraceOp {
    char kind;
    int id, newId, size, alignment;
};

std::vector<STraceOp> readTrace()
{
    std::string path = testSourcePath(__FILE__);
    path = path.substr(0, path.rfind("/tests/")) + "/bench/heap_trace.txt";
    std::vector<STraceOp> ops;
    FILE* f = fopen(path.c_str(), "r");
    if (!f)
        return ops;
    char line[128];
    while (fgets(line, sizeof line, f)) {
        STraceOp op = { line[0], 0, 0, 0, 8 };
        if ((op.kind == 'a' && sscanf(line + 1, "%d %d %d", &op.id, &op.size, &op.alignment) == 3) ||
            (op.kind == 'f' && sscanf(line + 1, "%d", &op.id) == 1) ||
            (op.kind == 'r' && sscanf(line + 1, "%d %d %d", &op.id, &op.newId, &op.size) == 3))
            ops.push_back(op);
    }
    fclose(f);
    return ops;
}

} // namespace

TEST(HeapBestFit, TheRecordedTraceLandsWhereTheListWalkPutsIt)
{
    std::vector<STraceOp> ops = readTrace();
    ASSERT_GT(ops.size(), 100u) << "bench/heap_trace.txt";
    int ids = 0;
    for (const STraceOp& op : ops)
        ids = std::max(ids, std::max(op.id, op.newId) + 1);

    // Pass after pass, as the benchmark replays it: the objects a pass keeps
    // stay, its buffers (64 KB and more) go at its end, and past 2000 objects
    // one picked at random goes. The start-up's largest-block search fails or
    // succeeds alike in both.
    CPair pair;
    std::vector<void*> kept;
    u32 seed = 99;
    for (int pass = 0; pass < 300; pass++) {
        std::vector<void*> blocks(ids, nullptr);
        std::vector<int> sizes(ids, 0);
        for (const STraceOp& op : ops) {
            if (op.kind == 'a') {
                blocks[op.id] = pair.alloc(op.size, op.alignment);
                sizes[op.id] = op.size;
            } else if (op.kind == 'r') {
                blocks[op.newId] = pair.realloc(blocks[op.id], op.size);
                sizes[op.newId] = op.size;
                blocks[op.id] = nullptr;
            } else {
                pair.release(blocks[op.id]);
                blocks[op.id] = nullptr;
            }
        }
        for (int id = 0; id < ids; id++) {
            if (blocks[id] && sizes[id] < 65536)
                kept.push_back(blocks[id]);
            else if (blocks[id])
                pair.release(blocks[id]);
        }
        while (kept.size() > 2000) {
            seed = seed * 1103515245 + 12345;
            size_t victim = (seed >> 8) % kept.size();
            pair.release(kept[victim]);
            kept[victim] = kept.back();
            kept.pop_back();
        }
        ASSERT_EQ(1, heapCheck(&pair.heap)) << "pass " << pass;
    }
    EXPECT_EQ(0, pair.mismatches);
    EXPECT_GT(pair.allocations, 10000);
}

TEST(HeapBestFit, MixedWorkloadsLandWhereTheListWalkPutsThem)
{
    // Sizes a request may have, by workload: few sizes make many equal
    // blocks (the list order decides), wide ones reach the bins of ranges.
    const struct {
        const char* name;
        std::vector<int> sizes;   // the request is one of these, or up to it with a 0 before
        int alignmentEvery;       // one request in this many asks for a large alignment
    } cases[] = {
        { "three sizes", { 40, 100, 3000 }, 0 },
        { "small objects", { 0, 700 }, 0 },
        { "objects and buffers", { 0, 700, 0, 20000, 0, 300000 }, 0 },
        { "aligned buffers", { 0, 2000, 0, 70000 }, 3 },
        { "everything", { 0, 100, 0, 9000, 0, 40000, 24, 8216, 8217, 1 << 20 }, 7 },
    };
    const int alignments[] = { 64, 128, 512, 4096, 32768 };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPair pair;
        std::vector<void*> slots(1500, nullptr);
        u32 x = 2024;
        auto next = [&x] { x ^= x << 13; x ^= x >> 17; x ^= x << 5; return x; };
        for (int step = 0; step < 40000 && pair.mismatches == 0; step++) {
            void*& slot = slots[next() % slots.size()];
            u32 r = next();
            size_t pick = r % c.sizes.size();
            int size = c.sizes[pick];
            if (size == 0)
                size = 1 + (int)(next() % (u32)c.sizes[pick + 1]);
            if (slot && r % 5 == 0) {
                slot = pair.realloc(slot, size);
            } else if (slot) {
                pair.release(slot);
                slot = nullptr;
            } else {
                int alignment = c.alignmentEvery && r % c.alignmentEvery == 0 ? alignments[next() % 5] : 8;
                slot = pair.alloc(size, alignment);
            }
        }
        EXPECT_EQ(1, heapCheck(&pair.heap));
        EXPECT_EQ(0, pair.mismatches);
    }
}
