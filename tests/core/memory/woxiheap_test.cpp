#include "core/memory/woxiheap.h"

#include "core/memory/sanitizer.h"

#include <string.h>

#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace {

const int kArenaSize = 1 << 20;
alignas(4096) u8 gArena[kArenaSize];

// A heap of its own over a static buffer, so the counts are exact.
class HeapTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(1, initHeap(&heap, kArenaSize, gArena)); }
    void TearDown() override { EXPECT_EQ(1, heapCheck(&heap)); }
    void* alloc(int size, int alignment = 8) { return heapAllocAligned(&heap, size, alignment); }
    SHeap heap;
};

TEST_F(HeapTest, LayingTheHeapOverCallerMemory)
{
    // The first payload sits on the first 128-byte boundary past the start;
    // the arena ends exactly at the end of the memory given.
    EXPECT_EQ(gArena + 120, heap.firstBlock);
    EXPECT_EQ(0, heap.ownsMemory);
    EXPECT_EQ(1048448 - 8, heap.freeBytes);   // an arena of 1048448 bytes less the first header
    EXPECT_EQ(16, heap.overheadBytes);
    EXPECT_EQ(2, heap.totalBlocks);
    EXPECT_EQ(0, heap.usedBlocks);
    EXPECT_EQ(gArena + kArenaSize, heap.end);
}

TEST_F(HeapTest, RequestSizesTakeWholeBlocks)
{
    struct Case { int request; int block; };
    const Case cases[] = {
        { 1, 56 }, { 8, 56 }, { 32, 56 }, { 56, 56 }, { 57, 88 }, { 64, 88 }, { 88, 88 },
        { 89, 120 }, { 100, 120 }, { 1000, 1016 }, { 4096, 4120 },
    };
    for (const Case& c : cases) {
        void* p = alloc(c.request);
        ASSERT_NE(nullptr, p) << c.request;
        EXPECT_EQ(0u, (uintptr_t)p % 32) << c.request;
        EXPECT_EQ(c.block, heapBlockSize(p)) << c.request;
        EXPECT_EQ(1, heapCheck(&heap)) << c.request;
    }
}

TEST_F(HeapTest, SizesBelowOneAreRefusedAndChangeNothing)
{
    SHeap before = heap;
    EXPECT_EQ(nullptr, alloc(0));
    EXPECT_EQ(nullptr, alloc(-5));
    EXPECT_EQ(nullptr, alloc(kArenaSize));   // no block is that large
    EXPECT_EQ(0, memcmp(&before, &heap, sizeof heap));
}

TEST_F(HeapTest, SmallRemainderStaysInsideTheBlock)
{
    void* a = alloc(120);
    void* guard = alloc(8);
    ASSERT_EQ(120, heapBlockSize(a));
    heapFree(&heap, a);
    int blocks = heap.totalBlocks;
    // 88 bytes would leave 24: too small for a block of its own.
    void* b = alloc(88);
    EXPECT_EQ(a, b);
    EXPECT_EQ(120, heapBlockSize(b));
    EXPECT_EQ(blocks, heap.totalBlocks);
    heapFree(&heap, guard);
}

TEST_F(HeapTest, EqualSizesTakeTheBlockNearestTheListHead)
{
    void* a = alloc(100);
    void* g1 = alloc(8);
    void* b = alloc(100);
    void* g2 = alloc(8);
    heapFree(&heap, a);
    heapFree(&heap, b);   // freed last: at the head of the list
    EXPECT_EQ(b, alloc(100));
    EXPECT_EQ(a, alloc(100));
    (void)g1;
    (void)g2;
}

TEST_F(HeapTest, FreeingBetweenTwoFreeBlocksMergesAllThree)
{
    void* a = alloc(100);
    void* b = alloc(100);
    void* c = alloc(100);
    void* guard = alloc(100);
    heapFree(&heap, a);
    heapFree(&heap, c);
    int blocks = heap.totalBlocks;
    int overhead = heap.overheadBytes;
    heapFree(&heap, b);
    EXPECT_EQ(blocks - 2, heap.totalBlocks);
    EXPECT_EQ(overhead - 16, heap.overheadBytes);
    // The merged block serves a request for all three.
    EXPECT_EQ(a, alloc(3 * 120 + 16));
    (void)guard;
}

TEST_F(HeapTest, ReleasingEverythingRestoresTheHeap)
{
    int freeBytes = heap.freeBytes;
    std::vector<void*> blocks;
    for (int i = 0; i < 200; i++)
        blocks.push_back(alloc(1 + (i * 37) % 3000));
    for (size_t i = 0; i < blocks.size(); i += 2)
        heapFree(&heap, blocks[i]);
    for (size_t i = 1; i < blocks.size(); i += 2)
        heapFree(&heap, blocks[i]);
    EXPECT_EQ(freeBytes, heap.freeBytes);
    EXPECT_EQ(0, heap.usedBlocks);
    EXPECT_EQ(0, heap.usedBytes);
    EXPECT_EQ(2, heap.totalBlocks);
    EXPECT_EQ(200, heap.peakUsedBlocks);
}

TEST_F(HeapTest, AlignedRequestsPadIntoTheBlockBefore)
{
    void* first = alloc(8);
    void* p = alloc(100, 4096);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0u, (uintptr_t)p % 4096);
    // The padding belongs to the block before, which stays allocated.
    EXPECT_GT(heapBlockSize(first), 56);
    EXPECT_EQ(heapBlockSize(first) + heapBlockSize(p), heap.usedBytes);
}

TEST_F(HeapTest, TheFirstBlockIsNeverPadded)
{
    // The only free block is the heap's first; its payload is 128-aligned,
    // not 4096-aligned, and there is no block before to take the padding.
    EXPECT_EQ(nullptr, alloc(8, 4096));
}

TEST_F(HeapTest, ReallocMovesAndKeepsTheData)
{
    u8* p = (u8*)heapRealloc(&heap, nullptr, 40);
    ASSERT_NE(nullptr, p);
    for (int i = 0; i < 40; i++)
        p[i] = (u8)i;
    u8* q = (u8*)heapRealloc(&heap, p, 5000);
    ASSERT_NE(nullptr, q);
    EXPECT_NE(p, q);   // never grown in place
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(i, q[i]);
    u8* r = (u8*)heapRealloc(&heap, q, 10);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(i, r[i]);
    EXPECT_EQ(nullptr, heapRealloc(&heap, r, 0));
    EXPECT_EQ(0, heap.usedBlocks);
    EXPECT_EQ(nullptr, heapRealloc(&heap, nullptr, 0));
}

TEST_F(HeapTest, FailedReallocKeepsTheOldBlock)
{
    u8* p = (u8*)alloc(64);
    memset(p, 0x5A, 64);
    SHeap before = heap;
    // Too large for the heap, and sizes below 0, which fail as requests.
    for (int size : { kArenaSize, -1, -64, -0x7FFFFFFF - 1 }) {
        EXPECT_EQ(nullptr, heapRealloc(&heap, p, size)) << size;
        EXPECT_EQ(0, memcmp(&before, &heap, sizeof heap)) << size;
        EXPECT_EQ(0x5A, p[63]) << size;
    }
    EXPECT_EQ(nullptr, heapRealloc(&heap, nullptr, -1));
    EXPECT_EQ(0, memcmp(&before, &heap, sizeof heap));
}

TEST_F(HeapTest, StatsReport)
{
    alloc(100);
    CCaptureOutStream out;
    dumpHeapStats(&heap, kHeapStatsSummary, &out);
    char expected[512];
    snprintf(expected, sizeof expected,
             "USED: 1 blocks, 120 bytes\n"
             "FREE: 1 blocks, %d bytes, largest block is %d bytes\n"
             "OVER: 24 bytes overhead\n"
             "MAX: 1 blocks allocated, 120 bytes allocated\n",
             heap.freeBytes, heap.freeBytes);
    EXPECT_EQ(expected, out.text);

    CCaptureOutStream walk;
    std::string report = captureReport([&] { dumpHeapStats(&heap, kHeapStatsUsed | kHeapStatsFree, &walk); });
    EXPECT_NE(std::string::npos, report.find("SLOW HEAP WALK FOLLOWS"));
    EXPECT_NE(std::string::npos, walk.text.find(": USED      120 bytes\n"));
    EXPECT_NE(std::string::npos, walk.text.find(": FREE"));
}

// ---- The global entry points, over the program's own heaps -----------------------

TEST(OurHeaps, SizeChoosesTheHeap)
{
    void* small = ourMalloc(65535);
    void* large = ourMalloc(65536);
    EXPECT_EQ(&gOurHeap, ourHeapOf(small));
    EXPECT_EQ(&gOurMem2Heap, ourHeapOf(large));
    ourFree(small);
    ourFree(large);
    EXPECT_EQ(&gOurHeap, ourHeapOf(nullptr));
}

TEST(OurHeaps, EngineAddressesFitIn32Bits)
{
    void* p = ourMalloc(100);
    void* q = ourMalloc(1 << 20);
    int* object = new int(7);
    int* quiet = new (std::nothrow) int(8);
    EXPECT_EQ(&gOurHeap, ourHeapOf(quiet));
    EXPECT_LT((uintptr_t)quiet, 0x80000000u);
    delete quiet;
    EXPECT_LT((uintptr_t)p, 0x80000000u);
    EXPECT_LT((uintptr_t)q, 0x80000000u);
    EXPECT_LT((uintptr_t)object, 0x80000000u);
    EXPECT_EQ(&gOurHeap, ourHeapOf(object));
    delete object;
    ourFree(p);
    ourFree(q);
}

TEST(OurHeaps, FullHeapFallsBackToTheOther)
{
    // Fill heap 1 with blocks just below the 64 KB line until one comes from heap 2.
    std::vector<void*> blocks;
    blocks.reserve(1000);
    void* p;
    do {
        p = ourMalloc(60000);
        ASSERT_NE(nullptr, p);
        blocks.push_back(p);
    } while (ourHeapOf(p) == &gOurHeap && blocks.size() < 1000);
    EXPECT_EQ(&gOurMem2Heap, ourHeapOf(p));
    for (void* b : blocks)
        ourFree(b);
    EXPECT_EQ(1, heapCheck(&gOurHeap));
    EXPECT_EQ(1, heapCheck(&gOurMem2Heap));
}

TEST(OurHeaps, ReallocAcrossHeapsKeepsTheData)
{
    u8* p = (u8*)ourMalloc(100000);
    ASSERT_EQ(&gOurMem2Heap, ourHeapOf(p));
    for (int i = 0; i < 100000; i++)
        p[i] = (u8)(i * 7);
    // Fill heap 2 so that it cannot give the larger block.
    std::vector<void*> fillers;
    fillers.reserve(4096);
    for (int chunk : { 4 << 20, 256 << 10, 16 << 10, 1 << 10, 32 }) {
        while (void* f = heapAllocAligned(&gOurMem2Heap, chunk, 8))
            fillers.push_back(f);
    }
    u8* q = (u8*)ourRealloc(p, 200000);
    ASSERT_NE(nullptr, q);
    EXPECT_EQ(&gOurHeap, ourHeapOf(q));
    bool same = true;
    for (int i = 0; i < 100000; i++)
        same = same && q[i] == (u8)(i * 7);
    EXPECT_TRUE(same);
    ourFree(q);
    for (void* f : fillers)
        heapFree(&gOurMem2Heap, f);
    EXPECT_EQ(1, heapCheck(&gOurMem2Heap));
}

// The second heap's blocks counted by the use they were taken under: nested
// uses, blocks of heap 1 and blocks taken outside a use left out, a moved
// block keeping its use, and many blocks freed out of order (the table's
// slots shift back without losing a later block).
TEST(OurHeaps, TheSecondHeapsBlocksAreCountedByTheirUse)
{
    auto figure = [](const char* use) {
        SHeapUseFigure figures[64];
        const int n = heapUsesOfMem2(figures, 64);
        for (int i = 0; i < n; i++)
            if (strcmp(figures[i].use, use) == 0)
                return std::pair<int, int>(figures[i].blocks, figures[i].bytes);
        return std::pair<int, int>(0, 0);
    };
    void* a;
    void* c;
    void* small;
    {
        CHeapUse textures("test textures");
        a = ourMalloc(100000);
        small = ourMalloc(200);
        {
            CHeapUse sound("test sound");
            c = ourMalloc(300000);
        }
    }
    void* outside = ourMalloc(100000);
    ASSERT_EQ(&gOurMem2Heap, ourHeapOf(a));
    ASSERT_EQ(&gOurHeap, ourHeapOf(small));
    EXPECT_EQ(figure("test textures"), std::make_pair(1, heapBlockSize(a)));
    EXPECT_EQ(figure("test sound"), std::make_pair(1, heapBlockSize(c)));
    // Grown outside any use, and moved by it, the block is still a texture's.
    void* grown = ourRealloc(a, 400000);
    ASSERT_NE(nullptr, grown);
    EXPECT_EQ(figure("test textures"), std::make_pair(1, heapBlockSize(grown)));
    ourFree(c);
    EXPECT_EQ(figure("test sound"), std::make_pair(0, 0));
    ourFree(grown);
    ourFree(small);
    ourFree(outside);
    EXPECT_EQ(figure("test textures"), std::make_pair(0, 0));

    const int kBlocks = 200;
    std::vector<void*> many(kBlocks);
    {
        CHeapUse use("test many");
        for (void*& p : many)
            p = ourMalloc(65536 + 8 * (int)(&p - many.data()));
    }
    int bytes = 0;
    for (int i = 0; i < kBlocks; i++) {
        ASSERT_EQ(&gOurMem2Heap, ourHeapOf(many[i])) << i;
        bytes += heapBlockSize(many[i]);
    }
    EXPECT_EQ(figure("test many"), std::make_pair(kBlocks, bytes));
    for (int i = 0; i < kBlocks; i += 2) {
        bytes -= heapBlockSize(many[i]);
        ourFree(many[i]);
    }
    EXPECT_EQ(figure("test many"), std::make_pair(kBlocks / 2, bytes));
    for (int i = kBlocks - 1; i > 0; i -= 2)
        ourFree(many[i]);
    EXPECT_EQ(figure("test many"), std::make_pair(0, 0));
}

// Threads allocating and freeing at once: each fills its blocks with its own
// pattern and must find it whole when it frees them (two threads handed
// overlapping blocks would spoil each other's), and now and then holds the
// heaps as the memory report does and allocates under its own hold.
TEST(OurHeaps, ThreadsShareTheHeapsWithoutOverlap)
{
    const int kThreads = 4, kRounds = 20000;
    const size_t kLive = 64;
    std::atomic<int> spoiled{ 0 };
    auto intact = [](const u8* p, int n, int id) {
        for (int k = 0; k < n; k++)
            if (p[k] != (u8)(id * 31 + k))
                return false;
        return true;
    };
    auto work = [&](int id) {
        std::vector<std::pair<u8*, int>> live;
        live.reserve(kLive);
        unsigned seed = 7919u * (unsigned)id + 1;
        for (int round = 0; round < kRounds; round++) {
            seed = seed * 1103515245u + 12345u;
            if (round % 1000 == 999) {
                CHeapPeaksKept hold;
                void* p = ourMalloc(100 + id);
                if (!p)
                    spoiled++;
                ourFree(p);
            }
            if (live.size() == kLive || (!live.empty() && ((seed >> 16) & 1))) {
                size_t i = (seed >> 8) % live.size();
                if (!intact(live[i].first, live[i].second, id))
                    spoiled++;
                ourFree(live[i].first);
                live[i] = live.back();
                live.pop_back();
            } else {
                int n = 1 + (int)((seed >> 4) % 3000);
                u8* p = (u8*)ourMalloc(n);
                if (!p) {
                    spoiled++;
                    continue;
                }
                for (int k = 0; k < n; k++)
                    p[k] = (u8)(id * 31 + k);
                live.push_back({ p, n });
            }
        }
        for (auto& [p, n] : live) {
            if (!intact(p, n, id))
                spoiled++;
            ourFree(p);
        }
    };
    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; id++)
        threads.emplace_back(work, id + 1);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(0, spoiled.load());
    EXPECT_EQ(1, heapCheck(&gOurHeap));
    EXPECT_EQ(1, heapCheck(&gOurMem2Heap));
}

TEST(OurHeaps, FailedAllocationsAnswerNullAndChangeNothing)
{
    SHeap before1 = gOurHeap;
    SHeap before2 = gOurMem2Heap;
    EXPECT_EQ(nullptr, ourMalloc(0x7FFFFF00));
    EXPECT_EQ(nullptr, ourMalloc(0));
    EXPECT_EQ(0, memcmp(&before1, &gOurHeap, sizeof before1));
    EXPECT_EQ(0, memcmp(&before2, &gOurMem2Heap, sizeof before2));
    void* p = ourMalloc(64);
    const int header = ((int*)p)[-2];   // the size word, with the allocated bit
    for (int size : { 0x7FFFFF00, -1 }) {
        int usedBlocks = gOurHeap.usedBlocks;
        EXPECT_EQ(nullptr, ourRealloc(p, size)) << size;
        EXPECT_EQ(usedBlocks, gOurHeap.usedBlocks) << size;
        EXPECT_EQ(header, ((int*)p)[-2]) << size;   // still the allocated block it was
    }
    ourFree(p);
}

TEST(OurHeaps, AlignedEntryPoints)
{
    for (int alignment : { 32, 64, 512, 4096 }) {
        void* p = ourMemAlign(alignment, 300);
        void* q = ourMemAlign2(alignment, 70000);
        EXPECT_EQ(0u, (uintptr_t)p % alignment);
        EXPECT_EQ(0u, (uintptr_t)q % alignment);
        ourFree(p);
        ourFree2(q);
    }
}

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer the engine heaps poison what is not handed out.
TEST(OurHeaps, SanitizerSeesFreedAndSlackMemory)
{
    EXPECT_DEATH(
        {
            volatile u8* p = (u8*)ourMalloc(100);
            ourFree((void*)p);
            p[50] = 1;
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            volatile u8* p = (u8*)ourMalloc(100);
            p[100] = 1;   // the block holds 120 bytes; the 20 behind the request are slack
        },
        "use-after-poison");
}

// After any mix of allocations and frees, every byte of the heap is
// addressable or poisoned as its block says: a block's header words (its
// links too while it is free) and a used block's request are addressable,
// everything else is poisoned. Byte by byte over the whole arena, after each
// step of sequences that split, pad, and merge with the block before, the
// block after and both.
class HeapPoisonTest : public HeapTest {
protected:
    struct Step { int slot; int size; int alignment; };   // size 0 frees the slot, -1 reallocates it to `alignment` bytes

    void* slots[8] = {};
    int asked[8] = {};

    // The first byte that breaks the rule, or null.
    const u8* firstWrongByte() const
    {
        const u8* b = heap.firstBlock;
        while (b < heap.end - 8) {
            u32 word = *(const u32*)b;
            u32 size = word & 0x7FFFFFFFu;
            bool used = (word & 0x80000000u) != 0;
            u32 addressable = 32;
            if (used) {
                addressable = 8;
                for (int i = 0; i < 8; i++)
                    if (slots[i] == b + 8)
                        addressable = 8 + (u32)asked[i];
            }
            for (u32 i = 0; i < size + 8; i++)
                if ((__asan_address_is_poisoned(b + i) != 0) != (i >= addressable))
                    return b + i;
            b += size + 8;
        }
        return nullptr;
    }
};

TEST_F(HeapPoisonTest, EveryByteFollowsItsBlock)
{
    const std::vector<std::vector<Step>> sequences = {
        // Splits off the rest, then frees into the free tail, so merging
        // with the block after.
        { { 0, 100, 8 }, { 1, 3000, 8 }, { 1, 0, 0 }, { 0, 0, 0 } },
        // Frees the first block, then the one after it: merges with the block before.
        { { 0, 40, 8 }, { 1, 200, 8 }, { 2, 64, 8 }, { 0, 0, 0 }, { 1, 0, 0 }, { 2, 0, 0 } },
        // A hole between two free blocks: merges with both.
        { { 0, 500, 8 }, { 1, 24, 8 }, { 2, 900, 8 }, { 3, 8, 8 }, { 0, 0, 0 }, { 2, 0, 0 }, { 1, 0, 0 }, { 3, 0, 0 } },
        // Aligned requests pad into the used block before them.
        { { 0, 72, 8 }, { 1, 300, 4096 }, { 2, 33, 512 }, { 0, 0, 0 }, { 1, 0, 0 }, { 2, 0, 0 } },
        // Refills a freed hole exactly and in part; reallocations that grow and shrink.
        { { 0, 256, 8 }, { 1, 64, 8 }, { 0, 0, 0 }, { 2, 256, 8 }, { 2, 0, 0 }, { 3, 100, 8 }, { 3, -1, 5000 },
          { 1, -1, 10 }, { 1, 0, 0 }, { 3, 0, 0 } },
    };
    for (size_t n = 0; n < sequences.size(); n++) {
        SCOPED_TRACE("sequence " + std::to_string(n));
        ASSERT_EQ(1, initHeap(&heap, kArenaSize, gArena));
        for (auto& slot : slots)
            slot = nullptr;
        ASSERT_EQ(nullptr, firstWrongByte());
        for (size_t i = 0; i < sequences[n].size(); i++) {
            const Step& step = sequences[n][i];
            SCOPED_TRACE("step " + std::to_string(i));
            if (step.size > 0) {
                slots[step.slot] = heapAllocAligned(&heap, step.size, step.alignment);
                ASSERT_NE(nullptr, slots[step.slot]);
                asked[step.slot] = step.size;
            } else if (step.size < 0) {
                slots[step.slot] = heapRealloc(&heap, slots[step.slot], step.alignment);
                ASSERT_NE(nullptr, slots[step.slot]);
                asked[step.slot] = step.alignment;
            } else {
                heapFree(&heap, slots[step.slot]);
                slots[step.slot] = nullptr;
            }
            ASSERT_EQ(1, heapCheck(&heap));
            EXPECT_EQ(nullptr, firstWrongByte());
        }
    }
    // The arena is given back to the fixture's heap whole.
    ASSERT_EQ(1, initHeap(&heap, kArenaSize, gArena));
}
#endif

} // namespace
